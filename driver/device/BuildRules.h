// The rules in which the builds of the driver differ, fixed when a library is linked: each is one
// condition of a function every build shares.
#pragma once

#include <cstdint>

struct HvBuildRules {
    const char* name;
    // The log start reads the USB reset configuration before the log writer.
    bool readsUsbResetConfiguration;
    // General operation: read tag 32 and send tag 0x4015 (data type 0x20F) exist.
    bool wideDataTypeTags;
    // General operation: read tag 30 below 9 bytes, send tag 0x4011 below 2 bytes and a long-page list
    // (read tag 28) outside the stored inquiry are refused (-2005).
    bool boundedTagCounts;
    // Non-volatile data: the last tag, and the offset of the last version-2 member the driver
    // converts and logs; record bytes from `nvmZeroFrom` on go to the device as zeros (0: none).
    int lastNvmTag;
    int lastNvmMemberOffset;
    uint32_t nvmZeroFrom;
    // Ability: ScannerCapability2 bits 24 and 25 (inquiry byte 102 bits 1 and 0) and Reserved1
    // bytes 2-3 (inquiry bytes 123-124) are filled.
    bool abilityFeederBits;
    bool abilityReservedTail;
    // Hardware image processing: the caller's colour-matrix byte is logged, counted and sent.
    bool hwProcessColorMatrix;
    // Paper sensor, item type 0: a flatbed-only device answers 1 before the job test and the lock.
    bool sensorFlatbedFirst;
    // Reading thread: a failed page-end media check is handled at that page's end (else at the
    // next page's start).
    bool mediaCheckAtPageEnd;
    // JPEG decoding: a page closed with a multiple feed is decoded when ExtParam0 bits 4-5 are 01,
    // without the conditions on the page's earlier packets.
    bool multifeedPageByExtParamOnly;
    // Delivery: a padded page's line count is LineNum also when the page may change size.
    bool paddedPageIgnoresSizeChange;
    // Transfer size: 524288 at XRes 1200 in the modes with top byte 3 to 7.
    bool fixedTransferAt1200;
    // CModelAA's resolution rounding has a 1200-dpi step.
    bool modelAA1200Step;
};

// The rules of the build the library was linked for. The canonical definition is weak: a build's
// own rules object (device/branch/) replaces it in the libraries of that build.
const HvBuildRules& HvBuild();

// The canonical build's rules and the branch build's, for tests that show both.
extern const HvBuildRules kCanonicalBuildRules;
extern const HvBuildRules kBranchBuildRules;

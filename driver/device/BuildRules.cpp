// The rules of each build and the canonical build's choice of them.
#include "device/BuildRules.h"

namespace {

// The fields in the order of HvBuildRules.
constexpr HvBuildRules Rules(const char* name, bool branch) {
    return {name,
            branch,            // readsUsbResetConfiguration
            !branch,           // wideDataTypeTags
            branch,            // boundedTagCounts
            branch ? 16 : 20,  // lastNvmTag
            branch ? 153 : 167,
            branch ? 249u : 0u,
            !branch,   // abilityFeederBits
            !branch,   // abilityReservedTail
            !branch,   // hwProcessColorMatrix
            !branch,   // sensorFlatbedFirst
            branch,    // mediaCheckAtPageEnd
            branch,    // multifeedPageByExtParamOnly
            branch,    // paddedPageIgnoresSizeChange
            !branch,   // fixedTransferAt1200
            !branch};  // modelAA1200Step
}

}  // namespace

const HvBuildRules kCanonicalBuildRules = Rules("canonical", false);
const HvBuildRules kBranchBuildRules = Rules("branch", true);

__attribute__((weak)) const HvBuildRules& HvBuild() {
    return kCanonicalBuildRules;
}

// The patch-code interface: argument checks, the cores' results as return codes and statuses, the type
// table (code -1024 - label; bar pattern bits 3..0 for bars 1..4, 1 wide) and the busy flag.
#include "patchcode/PCRPatchCode.h"

#include <climits>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "include/Lumetra.h"
#include "patchcode/PCRPatchCodeLib.h"

namespace {

// Checks a request, converts it to the depth, channel and stride form the cores take, and turns
// the core's answer into a return code plus a status. A null pStatus ends either entry point at
// once; otherwise a ladder of checks runs in which the first failure sets the result, and the
// outputs are written at one shared exit. For reading, the status doubles as the answer, since it
// carries the type found. Drawing works through a block holder that remembers whether the memory
// was allocated here, because only such a block may be whitened or freed afterwards. Neither entry
// point touches the busy flag.
constexpr uint32_t kLevelTrace = 0x80000002;
constexpr long kDefaultResolution = 200;

// Bar pattern by label number 1..10.
constexpr int32_t kPatternOfLabel[11] = {0, 12, 9, 10, 6, 5, 3, 14, 13, 11, 7};

struct Mapped {
    long result, status;
};

// A core's negative result as return code and status.
Mapped MapFailure(int32_t core) {
    // -2 and -10 share the return code ERR_BADVALUE and differ only in the status. Both callers
    // come here with negative values only, so a core result of 0 is not treated as a failure.
    switch (core) {
        case -2:
            return {ERR_BADVALUE, SS_ILLEGALDATA};
        case -3:
            return {ERR_MODULEFAIL, SS_UNKNOWN};
        case -4:
            return {ERR_NOTSUPPORT, SS_NOTSUPPORT};
        case -9:
            return {ERR_LOWMEMORY, SS_LOWMEMORY};
        case -10:
            return {ERR_BADVALUE, SS_BADARGUMENT};
        default:
            return {ERR_UNKNOWN, SS_ILLEGALDATA};
    }
}

// One "In:" line of an argument.
void TraceValue(const char* function, const char* name, long value) {
    // The function name is an argument because __func__ would name this helper here. The cast
    // matches %d, so where long has 64 bits a larger value shows only its low 32 bits.
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In: %s=%d\n", __FILE_NAME__, __LINE__, function, name,
         static_cast<int>(value));
}

bool SupportedBits(long bits) {
    return bits == 1 || bits == 8 || bits == 24 || bits == 32;
}

// The checks both functions share after their own: sizes that the cores can take.
bool FitsCore(long width, long height) {
    // Must hold before the casts to int32_t further down: with a 64-bit long, a width of
    // 4294967297 would otherwise reach the core as 1.
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX;
}

int32_t CoreResolution(long resolution) {
    // Zero and negative values become 200, but a small positive one is passed on: 30 stays 30, and
    // the cores refuse it with -4 because they need at least 50.
    if (resolution <= 0) return kDefaultResolution;
    return resolution > INT32_MAX ? INT32_MAX : static_cast<int32_t>(resolution);
}

}  // namespace

PcrBusyFlag& pcrBusyFlag() {
    // Built on the first call, so the flag also works when another file's static initialiser asks
    // for it.
    static PcrBusyFlag flag;
    return flag;
}

void pcrSetBusyFlag() {
    pcrBusyFlag().Set();
}

void pcrClearBusyFlag() {
    pcrBusyFlag().Clear();
}

int32_t pcrPatternOfType(long type) {
    // -1030 gives label 6 and pattern 3, so bars 3 and 4 are wide. The range test has to come
    // before the lookup because the label is the index; -1024 gives label 0 and is turned away.
    const long label = -1024 - type;
    return label >= 1 && label <= 10 ? kPatternOfLabel[label] : 0;
}

long pcrTypeOfPattern(int32_t pattern) {
    // Starts at 1 because slot 0 holds 0: from there, an undecided pattern 0 would come back as
    // -1024 instead of 0. The ten entries are exactly the patterns pcrValidPattern accepts, so
    // every decided pattern has a type.
    for (long label = 1; label <= 10; ++label)
        if (kPatternOfLabel[label] == pattern) return -1024 - label;
    return 0;
}

long pcrPatchCodeReader(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                        long lBytesPerLine, long lXResolution, long lYResolution, long* pStatus) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In: pSrc=%p\n", LM_HERE, static_cast<const void*>(pSrc));
    TraceValue(__func__, "lBitsPerPixel", lBitsPerPixel);
    TraceValue(__func__, "lChannelSeq", lChannelSeq);
    TraceValue(__func__, "lWidth", lWidth);
    TraceValue(__func__, "lHeight", lHeight);
    TraceValue(__func__, "lBytesPerLine", lBytesPerLine);
    TraceValue(__func__, "lXResolution", lXResolution);
    TraceValue(__func__, "lYResolution", lYResolution);
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In: pStatus=%p\n", LM_HERE, static_cast<void*>(pStatus));
    if (pStatus == nullptr) return ERR_BADVALUE;
    Mapped out{0, 0};
    // Worked out early, but looked at only once the bit count is known to be supported. FitsCore
    // must stand first so that lWidth is in range when it is cast for RowBytes. At 1700 pixels of
    // 24 bits a line needs 5100 bytes.
    const bool sized = FitsCore(lWidth, lHeight) && lBytesPerLine <= INT32_MAX &&
                       lBytesPerLine >= static_cast<long>(RowBytes(static_cast<uint32_t>(lWidth),
                                                                   static_cast<uint16_t>(lBitsPerPixel)));
    if (pSrc == nullptr) {
        out = {ERR_BADVALUE, SS_BADARGUMENT};
    } else if (!SupportedBits(lBitsPerPixel)) {
        out = {ERR_NOTSUPPORT, SS_BADMODE};
    } else if (!sized) {
        // Size is judged before channel sequence, so a call with both wrong reports
        // SS_ILLEGALDATA.
        out = {ERR_BADVALUE, SS_ILLEGALDATA};
    } else if (lChannelSeq < 0 || lChannelSeq > 5) {
        out = {ERR_NOTSUPPORT, SS_BADMODE};
    } else {
        // 24 bits become depth 8 with 3 channels, and 32 bits depth 8 with 4; only 1-bit pages
        // have depth 1.
        const int32_t depth = lBitsPerPixel == 1 ? 1 : 8;
        const int32_t channels = lBitsPerPixel == 1 ? 1 : static_cast<int32_t>(lBitsPerPixel / 8);
        // Has to start at 0: the core leaves it unwritten when it stops with 0 or less, and a
        // result of 0 still takes the lookup branch below, where it then means no type.
        int32_t pattern = 0;
        const int32_t core = LMPCRPatchCodeReader(
            &pattern, pSrc, depth, channels, static_cast<int32_t>(lChannelSeq), static_cast<int32_t>(lWidth),
            static_cast<int32_t>(lHeight), static_cast<int32_t>(lBytesPerLine), CoreResolution(lXResolution),
            CoreResolution(lYResolution));
        if (core == 2) {
            out = {0, SS_NOTHINGDONE};
        } else if (core >= 0) {
            out = {0, pcrTypeOfPattern(pattern)};
        } else {
            out = MapFailure(core);
        }
    }
    *pStatus = out.status;
    MDBG(kLevelTrace, "", "", "[%s:%d] %s Out: *pStatus=%d\n", LM_HERE, static_cast<int>(*pStatus));
    MDBG(kLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, static_cast<int>(out.result));
    return out.result;
}

namespace {

// The destination of a sheet: the caller's block, or one of the allocator's, released again on failure.
class SheetBlock {
  public:
    // Holds the address of the caller's pointer, so Provide and Release change what the caller
    // sees. There is no destructor: without a call to Release, an allocated block passes to the
    // caller.
    explicit SheetBlock(uint8_t** pDst) : pDst_(pDst) {}
    bool Provide(uint64_t size) {
        // A caller's block is used as it is and its size cannot be checked here, so it must hold
        // height rows of the packed length.
        if (*pDst_ != nullptr) return true;
        *pDst_ = static_cast<uint8_t*>(pcrAllocateMemory(nullptr, size));
        owned_ = *pDst_ != nullptr;
        return owned_;
    }
    bool Owned() const { return owned_; }
    void Release() {
        // Leaves a caller's own block alone and makes a second call do nothing.
        if (!owned_) return;
        FreeMemory(*pDst_);
        *pDst_ = nullptr;
        owned_ = false;
    }

  private:
    uint8_t** pDst_;
    bool owned_ = false;
};

}  // namespace

long pcrPatchCodeCreator(long lType, uint8_t** pDst, long* plBytesPerLine, long lBitsPerPixel,
                         long lChannelSeq, long lWidth, long lHeight, long lXResolution, long lYResolution,
                         long* pStatus) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    TraceValue(__func__, "lType", lType);
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In: pDst=%p\n", LM_HERE, static_cast<void*>(pDst));
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In: plBytesPerLine=%p\n", LM_HERE,
         static_cast<void*>(plBytesPerLine));
    TraceValue(__func__, "lBitsPerPixel", lBitsPerPixel);
    TraceValue(__func__, "lChannelSeq", lChannelSeq);
    TraceValue(__func__, "lWidth", lWidth);
    TraceValue(__func__, "lHeight", lHeight);
    TraceValue(__func__, "lXResolution", lXResolution);
    TraceValue(__func__, "lYResolution", lYResolution);
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In: pStatus=%p\n", LM_HERE, static_cast<void*>(pStatus));
    const int32_t pattern = pcrPatternOfType(lType);
    if (pStatus == nullptr) return ERR_BADVALUE;
    Mapped out{0, 0};
    // Stays 0 when an argument check fails, and that 0 is then what the caller gets as the line
    // length.
    uint64_t row = 0;
    if (pDst == nullptr || plBytesPerLine == nullptr) {
        out = {ERR_BADVALUE, SS_BADARGUMENT};
    } else if (!SupportedBits(lBitsPerPixel)) {
        out = {ERR_NOTSUPPORT, SS_BADMODE};
    } else if (pattern == 0 || !FitsCore(lWidth, lHeight)) {
        out = {ERR_BADVALUE, SS_ILLEGALDATA};
    } else if (lChannelSeq < 0 || lChannelSeq > 5) {
        out = {ERR_NOTSUPPORT, SS_BADMODE};
    } else {
        row = RowBytes(static_cast<uint32_t>(lWidth), static_cast<uint16_t>(lBitsPerPixel));
        uint64_t size = 0;
        SheetBlock block(pDst);
        // The order matters: the row must fit the core's int32_t stride, and the product must be
        // known to fit, before anything is allocated. 1700 x 2200 pixels of 24 bits need 5100 x
        // 2200 = 11220000 bytes.
        if (row > INT32_MAX || !MulSize(row, static_cast<uint64_t>(lHeight), &size) || !block.Provide(size)) {
            out = {ERR_LOWMEMORY, SS_LOWMEMORY};
        } else {
            const int32_t width = static_cast<int32_t>(lWidth), height = static_cast<int32_t>(lHeight);
            const int32_t xRes = CoreResolution(lXResolution), yRes = CoreResolution(lYResolution);
            const int32_t depth = lBitsPerPixel == 1 ? 1 : 8;
            const int32_t channels = lBitsPerPixel == 1 ? 1 : static_cast<int32_t>(lBitsPerPixel / 8);
            const int32_t core =
                LMPCRPatchCodeCreator(pattern, *pDst, depth, channels, static_cast<int32_t>(lChannelSeq),
                                      width, height, static_cast<int32_t>(row), xRes, yRes);
            if (core == 2) {
                // Too small to draw: a block of ours goes back white, never with its old bytes.
                if (block.Owned())
                    pcrFillWhiteSheet(*pDst, depth, channels, static_cast<int32_t>(lChannelSeq), width,
                                      height, static_cast<int32_t>(row));
                // Counts as success, so a block allocated here stays with the caller, who has to
                // free it.
                out = {0, SS_NOTHINGDONE};
            } else if (core >= 0) {
                out = {0, 0};
            } else {
                out = MapFailure(core);
                block.Release();
            }
        }
    }
    // The failed pointer check also ends up here, so both output pointers are tested again before
    // use.
    if (plBytesPerLine != nullptr) *plBytesPerLine = static_cast<long>(row);
    *pStatus = out.status;
    if (pDst != nullptr)
        MDBG(kLevelTrace, "", "", "[%s:%d] %s Out: *pDst=%p\n", LM_HERE, static_cast<void*>(*pDst));
    // Prints row instead of reading through plBytesPerLine, which may be null at this point.
    MDBG(kLevelTrace, "", "", "[%s:%d] %s Out: *plBytesPerLine=%d\n", LM_HERE, static_cast<int>(row));
    MDBG(kLevelTrace, "", "", "[%s:%d] %s Out: *pStatus=%d\n", LM_HERE, static_cast<int>(*pStatus));
    MDBG(kLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, static_cast<int>(out.result));
    return out.result;
}

// The validating entries of the background modules: colour detection (the colours handed out as BGP_COLOR
// records) and background processing (the page into the caller's or a new buffer); each checks and logs
// its arguments, runs its core and maps the core's result to the library's return and status codes.
#include <algorithm>
#include <cstring>

#include "colour/BGPBackground.h"
#include "colour/BGPColorDetection.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {

// MDBG levels used here: failures, argument and result lines, and the listing of each colour
// handed out.
constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelArgs = 0x80000002;
constexpr uint32_t kLevelColours = 0x80000003;

// What one core result means to a caller: the return code, the status code, and whether the
// colours the core found may be copied out. Colour detection reads handOut; background processing
// ignores it.
struct Codes {
    int64_t ret;
    int64_t status;
    bool handOut;
};

// The library codes for a core result; 2 is a page under one inch.
Codes MapCoreResult(int32_t core) {
    // The return code is coarser than the status: -10 and -2 both return -4003, and the status
    // (-1013 or -1007) tells them apart.
    switch (core) {
        case -10:
            return {-4003, -1013, false};
        case -9:
            return {-4001, -1012, false};
        case -4:
            return {-4002, -1014, false};
        case -3:
            return {-4004, -1015, false};
        case -2:
            return {-4003, -1007, false};
        // A page under one inch counts as success, so the return code is 0 and the page size shows
        // up in the status alone, as -1024.
        case 2:
            return {0, -1024, true};
        default:
            break;
    }
    // Negative results without a case of their own end here, among them the dynamic threshold's
    // -7. They return -4000, yet handOut stays true, so colour detection still copies out whatever
    // the core counted.
    if (core < 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Unknown.\n", LM_HERE);
        return {-4000, -1007, true};
    }
    // Zero and positive results other than 2 are plain success; the core may return the positive
    // result of its last step, so the test must not be for 1 alone.
    return {0, 0, true};
}

// Copies one core record into the caller's record. RGB narrows to bytes and is clamped first,
// since a bare cast would wrap: 260 would become 4 instead of 255. The LCC values and their ranges
// widen to 64 bits and need no clamp.
void HandOut(const BGP_COLORINFO& c, BGP_COLOR* o) {
    o->lIndex = c.lIndex;
    o->lColorIndex = c.lColorIndex;
    o->lFeatureType = c.lFeatureType;
    o->lRegionSizeRatio = c.lRegionSizeRatio;
    o->lC1C2Ratio = c.lC1C2Ratio;
    for (int i = 0; i < 3; ++i) {
        o->byRGB[i] = static_cast<uint8_t>(std::clamp(c.lRGB[i], 0, 255));
        o->lLCC[i] = c.lLCC[i];
        o->lLCCRangeL[i] = c.lLCCRangeL[i];
        o->lLCCRangeH[i] = c.lLCCRangeH[i];
    }
}

// Logs a record after it was handed out, so the log shows the clamped values the caller receives.
// The casts to int match "%d", because passing a 64-bit value for it through a variable argument
// list is undefined.
void LogColour(int64_t k, const BGP_COLOR& o) {
    MDBG(kLevelColours, "", "", "[%s:%d] %s \tColor Count: ID=%d\n", LM_HERE, static_cast<int>(k));
    MDBG(kLevelColours, "", "", "[%s:%d] %s \t\tlIndex=%d, lColorIndex=%d, lFeatureType=%d\n", LM_HERE,
         static_cast<int>(o.lIndex), static_cast<int>(o.lColorIndex), static_cast<int>(o.lFeatureType));
    MDBG(kLevelColours, "", "", "[%s:%d] %s \t\tlRegionSizeRatio=%d, lC1C2Ratio=%d\n", LM_HERE,
         static_cast<int>(o.lRegionSizeRatio), static_cast<int>(o.lC1C2Ratio));
    MDBG(kLevelColours, "", "", "[%s:%d] %s \t\tRGB=(%d, %d, %d)\n", LM_HERE, o.byRGB[0], o.byRGB[1],
         o.byRGB[2]);
    // The three 64-bit triples share one format line; the byte triple RGB has another element type
    // and is logged separately above.
    const struct {
        const char* name;
        const int64_t* v;
    } triples[] = {{"LCC", o.lLCC}, {"lLCCRangeL", o.lLCCRangeL}, {"lLCCRangeH", o.lLCCRangeH}};
    for (const auto& t : triples)
        MDBG(kLevelColours, "", "", "[%s:%d] %s \t\t%s=(%d, %d, %d)\n", LM_HERE, t.name,
             static_cast<int>(t.v[0]), static_cast<int>(t.v[1]), static_cast<int>(t.v[2]));
}

// One argument line: pointers (and the detection's ROI stride) with "%p", numbers with "%d".
struct ArgLine {
    const char* name;
    // Chooses the member that is printed: p when true, v when false. The other one is a filler in
    // the tables below.
    bool pointer;
    const void* p;
    int64_t v;
};

// The array's length is deduced from the table, so a line can be added to a table without keeping
// a count or an end marker in step.
template <size_t N>
void LogArguments(const ArgLine (&args)[N]) {
    for (const ArgLine& a : args) {
        if (a.pointer)
            MDBG(kLevelArgs, "", "", "[%s:%d] %s In: %s=%p\n", LM_HERE, a.name, a.p);
        else
            MDBG(kLevelArgs, "", "", "[%s:%d] %s In: %s=%d\n", LM_HERE, a.name, static_cast<int>(a.v));
    }
}

// Logs the refusal, stores the status and returns the code, so a check can refuse in a single
// return statement. Int is deduced from the status variable, which is int64_t in colour detection
// and long in background processing.
template <typename Int>
Int Wrong(int ret, int status, Int* statusOut) {
    MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    *statusOut = status;
    return ret;
}

}  // namespace

// Runs colour detection in three stages: log the arguments, then check them and call the core
// inside a lambda, then write the count and status. A return inside the lambda leaves only the
// lambda, so refused calls also reach the common end and get their outputs written.
int64_t bgpColorDetection(const BGPColorDetectionArgs& a) {
    MDBG(kLevelArgs, "", "", "[%s:%d] %s In\n", LM_HERE);
    const ArgLine args[] = {{"plColorCount", true, a.plColorCount, 0},
                            {"MaxColorCount", false, nullptr, a.MaxColorCount},
                            {"pColor", true, a.pColor, 0},
                            {"pSrc", true, a.pSrc, 0},
                            {"lBitsPerPixel", false, nullptr, a.lBitsPerPixel},
                            {"lChannelSeq", false, nullptr, a.lChannelSeq},
                            {"lWidth", false, nullptr, a.lWidth},
                            {"lHeight", false, nullptr, a.lHeight},
                            {"lBytesPerLine", false, nullptr, a.lBytesPerLine},
                            {"lXResolution", false, nullptr, a.lXResolution},
                            {"lYResolution", false, nullptr, a.lYResolution},
                            {"lHasColorCorrection", false, nullptr, a.lHasColorCorrection},
                            {"DetectResolution", false, nullptr, a.DetectResolution},
                            {"lMode", false, nullptr, a.lMode},
                            {"lDetectForegroundOnly", false, nullptr, a.lDetectForegroundOnly},
                            {"lPerformanceMode", false, nullptr, a.lPerformanceMode},
                            {"byThreshold", false, nullptr, a.byThreshold},
                            {"byForegroundSensitivity", false, nullptr, a.byForegroundSensitivity},
                            {"lColorDetectRange", false, nullptr, a.lColorDetectRange},
                            {"lErosionIterations", false, nullptr, a.lErosionIterations},
                            {"pMaskROI", true, a.pMaskROI, 0},
                            {"lROIBytesPerLine", true,
                             reinterpret_cast<const void*>(static_cast<intptr_t>(a.lROIBytesPerLine)), 0},
                            {"pStatus", true, a.pStatus, 0}};
    // Logging comes before the checks, so a refused call still leaves its arguments in the log.
    LogArguments(args);
    int64_t ret = 0;
    int64_t status = 0;
    int32_t coreCount = 0;
    // A caller asking for no colours gets return code 0, count 0 and status 0. The other arguments
    // are not checked in that case, not even for null.
    if (a.MaxColorCount > 0) {
        ret = [&]() -> int64_t {
            // Without pStatus there is nowhere to report a status, so this check comes first and
            // sets none; the end of the function tests the pointer again before writing.
            if (a.pStatus == nullptr) return -4003;
            if (a.pColor == nullptr || a.plColorCount == nullptr || a.pSrc == nullptr)
                return Wrong(-4003, -1013, &status);
            if (a.lBitsPerPixel != 8 && a.lBitsPerPixel != 24 && a.lBitsPerPixel != 32)
                return Wrong(-4002, -1006, &status);
            // The line length must cover the pixels of a row, rounded up to whole bytes: 100
            // pixels of 24 bits need (2400 + 7) / 8 = 300 bytes. A longer, padded line is
            // accepted.
            if (a.lHeight < 1 || a.lWidth < 1 || a.lBytesPerLine < (a.lWidth * a.lBitsPerPixel + 7) / 8 ||
                a.lErosionIterations < 0)
                return Wrong(-4003, -1007, &status);
            // A resolution of zero or less is taken as 200, separately for each axis, so an
            // unknown resolution is not an error.
            const int64_t xRes = a.lXResolution <= 0 ? 200 : a.lXResolution;
            const int64_t yRes = a.lYResolution <= 0 ? 200 : a.lYResolution;
            if (a.lMode < 0 || a.lMode > 5 || a.byForegroundSensitivity > 20)
                return Wrong(-4003, -1007, &status);
            // For foreground-only detection the mask and its stride must agree. With a width of
            // 1000, a mask needs a stride of at least 1000, while a null mask needs one below
            // 1000, for example 0. When the switch is off the pair goes to the core without this
            // check.
            if (a.lDetectForegroundOnly != 0 && ((a.pMaskROI != nullptr && a.lROIBytesPerLine < a.lWidth) ||
                                                 (a.pMaskROI == nullptr && a.lROIBytesPerLine >= a.lWidth)))
                return Wrong(-4003, -1007, &status);
            // An unknown channel order gives the same codes as an unsupported pixel depth, but
            // writes no error line.
            if (a.lChannelSeq < 0 || a.lChannelSeq > 5) {
                status = -1006;
                return -4002;
            }
            // Room for the 16 records that the request to the core is capped at below; the two
            // sizes must change together.
            BGP_COLORINFO found[16];
            std::memset(found, 0, sizeof(found));
            BGP_DETECTPARAM param;
            std::memset(&param, 0, sizeof(param));
            if (a.lPerformanceMode < 0 || a.lPerformanceMode > 2) return Wrong(-4003, -1007, &status);
            // The core takes 32-bit numbers. Refusing larger values here keeps the casts below
            // from changing them; the checks above already ruled out negative sizes and erosion
            // counts.
            if (a.lWidth > INT32_MAX || a.lHeight > INT32_MAX || a.lBytesPerLine > INT32_MAX ||
                xRes > INT32_MAX || yRes > INT32_MAX || a.lErosionIterations > INT32_MAX ||
                a.lROIBytesPerLine > INT32_MAX)
                return Wrong(-4003, -1007, &status);
            // Modes 0..5 of this entry become 3..8 in the parameter record, where background
            // processing uses 0 and 1. The range check above keeps the two sets apart.
            param.lMode = static_cast<int32_t>(a.lMode + 3);
            param.lPerformanceMode = static_cast<int32_t>(a.lPerformanceMode);
            param.byThreshold = a.byThreshold;
            param.lHasColorCorrection = a.lHasColorCorrection != 0 ? 1 : 0;
            param.byForegroundSensitivity = a.byForegroundSensitivity;
            param.lColorDetectRange = a.lColorDetectRange;
            param.lErosionIterations = static_cast<int32_t>(a.lErosionIterations);
            // The core is never asked for more than found can hold: a request for 40 becomes 16, a
            // request for 5 stays 5.
            const int32_t asked = static_cast<int32_t>(std::min<int64_t>(a.MaxColorCount, 16));
            BGPDetectionCoreArgs detect{};
            detect.pParam = &param;
            detect.plColorCount = &coreCount;
            detect.MaxColorCount = asked;
            detect.pColorInfo = found;
            detect.pSrc = a.pSrc;
            detect.lBitsPerChannel = 8;
            // With 8 bits per channel, the accepted depths 8, 24 and 32 give 1, 3 and 4 channels.
            detect.lChannels = static_cast<int32_t>(a.lBitsPerPixel / 8);
            detect.lChannelSeq = static_cast<uint32_t>(a.lChannelSeq);
            detect.lWidth = static_cast<int32_t>(a.lWidth);
            detect.lHeight = static_cast<int32_t>(a.lHeight);
            detect.lBytesPerLine = static_cast<int32_t>(a.lBytesPerLine);
            detect.lXResolution = static_cast<int32_t>(xRes);
            detect.lYResolution = static_cast<int32_t>(yRes);
            detect.DetectResolution = a.DetectResolution;
            detect.lHasForegroundMask = 0;
            detect.pForegroundMask = nullptr;
            detect.lForegroundBytesPerLine = 0;
            detect.lDetectForegroundOnly = a.lDetectForegroundOnly != 0 ? 1 : 0;
            detect.pMaskROI = a.pMaskROI;
            // The upper limit was checked above, but a negative stride can get this far. Raising
            // it to INT32_MIN keeps the cast from wrapping a very negative value into a positive
            // stride.
            detect.lROIBytesPerLine = static_cast<int32_t>(std::max<int64_t>(a.lROIBytesPerLine, INT32_MIN));
            const int32_t core = LMBGPColorDetection(detect);
            const Codes codes = MapCoreResult(core);
            status = codes.status;
            // The core writes its count straight into coreCount, so the count is reset on failure;
            // otherwise the caller would be told of colours that were not copied. The caller's
            // array stays untouched on this path.
            if (!codes.handOut) {
                coreCount = 0;
                return codes.ret;
            }
            // Clears the whole array, not just the part that gets filled, so pColor must really
            // hold MaxColorCount records. With 40 asked for and 3 found, records 3 to 39 read as
            // zero.
            std::memset(a.pColor, 0, sizeof(BGP_COLOR) * static_cast<size_t>(a.MaxColorCount));
            // Bounds the core's count before it serves as an index, so the loop stays inside both
            // found and the caller's array.
            coreCount = std::clamp(coreCount, 0, asked);
            for (int32_t k = 0; k < coreCount; ++k) {
                HandOut(found[k], &a.pColor[k]);
                LogColour(k, a.pColor[k]);
            }
            return codes.ret;
        }();
    }
    // Reached from success and refusal alike, so each output pointer is tested here again. A
    // refused call reports a count of 0.
    if (a.plColorCount != nullptr) *a.plColorCount = coreCount;
    if (a.pStatus != nullptr) {
        *a.pStatus = status;
        MDBG(kLevelArgs, "", "", "[%s:%d] %s Out: *pStatus=%d\n", LM_HERE, static_cast<int>(status));
    }
    MDBG(kLevelArgs, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, static_cast<int>(ret));
    return ret;
}

// Same detection with positional arguments: they are packed by name into the argument record, and
// the single-argument overload does the work. A new parameter has to be added to the record, to
// this list and to the log table.
int64_t bgpColorDetection(int64_t* plColorCount, int64_t MaxColorCount, BGP_COLOR* pColor,
                          const uint8_t* pSrc, int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth,
                          int64_t lHeight, int64_t lBytesPerLine, int64_t lXResolution, int64_t lYResolution,
                          int64_t lHasColorCorrection, int32_t DetectResolution, int64_t lMode,
                          int64_t lDetectForegroundOnly, int64_t lPerformanceMode, uint8_t byThreshold,
                          uint8_t byForegroundSensitivity, int32_t lColorDetectRange,
                          int64_t lErosionIterations, uint8_t* pMaskROI, int64_t lROIBytesPerLine,
                          int64_t* pStatus) {
    BGPColorDetectionArgs a{};
    a.plColorCount = plColorCount;
    a.MaxColorCount = MaxColorCount;
    a.pColor = pColor;
    a.pSrc = pSrc;
    a.lBitsPerPixel = lBitsPerPixel;
    a.lChannelSeq = lChannelSeq;
    a.lWidth = lWidth;
    a.lHeight = lHeight;
    a.lBytesPerLine = lBytesPerLine;
    a.lXResolution = lXResolution;
    a.lYResolution = lYResolution;
    a.lHasColorCorrection = lHasColorCorrection;
    a.DetectResolution = DetectResolution;
    a.lMode = lMode;
    a.lDetectForegroundOnly = lDetectForegroundOnly;
    a.lPerformanceMode = lPerformanceMode;
    a.byThreshold = byThreshold;
    a.byForegroundSensitivity = byForegroundSensitivity;
    a.lColorDetectRange = lColorDetectRange;
    a.lErosionIterations = lErosionIterations;
    a.pMaskROI = pMaskROI;
    a.lROIBytesPerLine = lROIBytesPerLine;
    a.pStatus = pStatus;
    return bgpColorDetection(a);
}

// Background processing with the same shape as colour detection: log, check and run inside a
// lambda, then finish in one place. Here the common end also releases the output page if it was
// allocated by this call and something failed afterwards.
long bgpBackgroundProcess(const BGPBackgroundArgs& a) {
    MDBG(kLevelArgs, "", "", "[%s:%d] %s In\n", LM_HERE);
    const ArgLine args[] = {{"pSrc", true, a.pSrc, 0},
                            {"pDst", true, a.pDst, 0},
                            {"lBitsPerPixel", false, nullptr, a.lBitsPerPixel},
                            {"lChannelSeq", false, nullptr, a.lChannelSeq},
                            {"lWidth", false, nullptr, a.lWidth},
                            {"lHeight", false, nullptr, a.lHeight},
                            {"lBytesPerLine", false, nullptr, a.lBytesPerLine},
                            {"lXResolution", false, nullptr, a.lXResolution},
                            {"lYResolution", false, nullptr, a.lYResolution},
                            {"lHasColorCorrection", false, nullptr, a.lHasColorCorrection},
                            {"lMode", false, nullptr, a.lMode},
                            {"lDoRemoveAll", false, nullptr, a.lDoRemoveAll},
                            {"lPadWithBG", false, nullptr, a.lPadWithBG},
                            {"lDisableHatchRemoval", false, nullptr, a.lDisableHatchRemoval},
                            {"lPerformanceMode", false, nullptr, a.lPerformanceMode},
                            {"byThreshold", false, nullptr, a.byThreshold},
                            {"lRegionSize100In2", false, nullptr, a.lRegionSize100In2},
                            {"byForegroundSensitivity", false, nullptr, a.byForegroundSensitivity},
                            {"byBackgroundSensitivity", false, nullptr, a.byBackgroundSensitivity},
                            {"byFillR", false, nullptr, a.byFillR},
                            {"byFillG", false, nullptr, a.byFillG},
                            {"byFillB", false, nullptr, a.byFillB},
                            {"pStatus", true, a.pStatus, 0}};
    LogArguments(args);
    // Leaves before the lambda, which lets the end of the function write *pStatus without a test.
    if (a.pStatus == nullptr) return -4003;
    // A starting value only: each return path of the lambda stores its own status.
    long status = -1007;
    // Records who owns *pDst. It turns true only when the page is allocated here, so a buffer
    // supplied by the caller is never freed.
    bool allocated = false;
    const long ret = [&]() -> long {
        if (a.pDst == nullptr || a.pSrc == nullptr) return Wrong(-4003, -1013, &status);
        if (a.lBitsPerPixel != 8 && a.lBitsPerPixel != 24 && a.lBitsPerPixel != 32)
            return Wrong(-4002, -1006, &status);
        // The shift binds tighter than the comparison, so this tests the line length against the
        // rounded-up row size: 100 pixels of 32 bits need (3200 + 7) >> 3 = 400 bytes.
        if (a.lHeight <= 0 || a.lWidth <= 0 || a.lBytesPerLine < (a.lBitsPerPixel * a.lWidth + 7) >> 3)
            return Wrong(-4003, -1007, &status);
        const long xRes = a.lXResolution <= 0 ? 200 : a.lXResolution;
        const long yRes = a.lYResolution <= 0 ? 200 : a.lYResolution;
        // The region size has a lower limit of 50 except in mode 0, where a smaller value passes
        // and still goes to the core.
        if ((a.lRegionSize100In2 < 50 && a.lMode != 0) || a.lDoRemoveAll > 2 ||
            a.byBackgroundSensitivity > 20 || a.byForegroundSensitivity > 20)
            return Wrong(-4003, -1007, &status);
        // Sizes the core's 32-bit arguments cannot carry.
        if (a.lWidth > INT32_MAX || a.lHeight > INT32_MAX || a.lBytesPerLine > INT32_MAX ||
            xRes > INT32_MAX || yRes > INT32_MAX || a.lRegionSize100In2 > INT32_MAX ||
            a.lRegionSize100In2 < INT32_MIN)
            return Wrong(-4003, -1007, &status);
        // A null *pDst asks for a new page. Otherwise the caller's buffer is used as it is, and it
        // must hold lHeight lines of lBytesPerLine bytes, because the result has the same line
        // length as the source.
        if (*a.pDst == nullptr) {
            // Both factors are widened before multiplying, since long has 32 bits on some
            // platforms and a large page would overflow it.
            const uint64_t size = uint64_t(a.lHeight) * uint64_t(a.lBytesPerLine);
            *a.pDst = AllocateMemory(nullptr, size, 0);
            if (*a.pDst == nullptr) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%d\n",
                     LM_HERE, static_cast<int>(size));
                // The same pair of codes that MapCoreResult gives for the core's own lack of
                // memory, so a caller handles both alike.
                status = -1012;
                return -4001;
            }
            // From here on a failing return relies on the end of the function to free the page.
            // That covers the channel order and mode checks below as well as a failure of the
            // core.
            allocated = true;
        }
        if (a.lChannelSeq < 0 || a.lChannelSeq > 5) {
            status = -1006;
            return -4002;
        }
        BGP_DETECTPARAM param;
        // Zeroing matters for mode 0, which sets neither the mode nor the removal fields below and
        // relies on their being 0.
        std::memset(&param, 0, sizeof(param));
        if (a.lMode == 1) {
            param.lMode = 1;
            param.lDoRemoveAll = static_cast<int32_t>(a.lDoRemoveAll);
            // Padding with the background goes together with removal: lPadWithBG 1 with
            // lDoRemoveAll 0 is passed on as 0.
            param.lPadWithBG = a.lPadWithBG != 0 && a.lDoRemoveAll != 0 ? 1 : 0;
        }
        param.lDisableHatchRemoval = a.lDisableHatchRemoval != 0 ? 1 : 0;
        param.lHasColorCorrection = a.lHasColorCorrection != 0 ? 1 : 0;
        param.byThreshold = a.byThreshold;
        // The fill colour is stored in the order R, G, B whatever lChannelSeq says; the channel
        // order travels to the core as a separate argument.
        param.lFillColor[0] = a.byFillR;
        param.lFillColor[1] = a.byFillG;
        param.lFillColor[2] = a.byFillB;
        param.lRegionSize100In2 = static_cast<int32_t>(a.lRegionSize100In2);
        param.byForegroundSensitivity = a.byForegroundSensitivity;
        param.byBackgroundSensitivity = a.byBackgroundSensitivity;
        // Modes other than 0 and 1 are refused only here, after the page may have been allocated.
        if (a.lPerformanceMode < 0 || a.lPerformanceMode > 2 || (a.lMode != 0 && a.lMode != 1))
            return Wrong(-4003, -1007, &status);
        param.lPerformanceMode = static_cast<int32_t>(a.lPerformanceMode);
        // lBytesPerLine is passed twice, as source and as destination line length, which matches
        // the size allocated above.
        const int32_t core = LMBGPBackgroundProcessing(
            &param, a.pSrc, static_cast<uint8_t*>(*a.pDst), 8, static_cast<int32_t>(a.lBitsPerPixel / 8),
            static_cast<uint32_t>(a.lChannelSeq), static_cast<int32_t>(a.lWidth),
            static_cast<int32_t>(a.lHeight), static_cast<int32_t>(a.lBytesPerLine),
            static_cast<int32_t>(a.lBytesPerLine), static_cast<int32_t>(xRes), static_cast<int32_t>(yRes));
        // For a page under one inch the return code is 0, so the page, which the core copied
        // unchanged, is kept and the status -1024 tells the caller that nothing was processed.
        const Codes codes = MapCoreResult(core);
        status = codes.status;
        return static_cast<long>(codes.ret);
    }();
    // On failure a page allocated here is freed and *pDst goes back to null, so the caller is not
    // left with a dangling pointer and can repeat the call. A caller's own buffer stays in place.
    if (ret != 0) {
        if (allocated) {
            FreeMemory(*a.pDst);
            *a.pDst = nullptr;
        }
        // A null pDst is itself one of the failures that lead here, so it is tested before being
        // read for the log.
        if (a.pDst != nullptr) MDBG(kLevelArgs, "", "", "[%s:%d] %s Out: *pDst=%p\n", LM_HERE, *a.pDst);
    }
    *a.pStatus = status;
    MDBG(kLevelArgs, "", "", "[%s:%d] %s Out: *pStatus=%d\n", LM_HERE, static_cast<int>(status));
    MDBG(kLevelArgs, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, static_cast<int>(ret));
    return ret;
}

// Positional form of the same entry: it fills the argument record by name and hands it to the
// overload above, so checks, logging and clean-up exist once.
long bgpBackgroundProcess(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
                          long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                          long lHasColorCorrection, long lMode, long lDoRemoveAll, long lPadWithBG,
                          long lDisableHatchRemoval, long lPerformanceMode, uint8_t byThreshold,
                          long lRegionSize100In2, uint8_t byForegroundSensitivity,
                          uint8_t byBackgroundSensitivity, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB,
                          long* pStatus) {
    BGPBackgroundArgs a{};
    a.pSrc = pSrc;
    a.pDst = pDst;
    a.lBitsPerPixel = lBitsPerPixel;
    a.lChannelSeq = lChannelSeq;
    a.lWidth = lWidth;
    a.lHeight = lHeight;
    a.lBytesPerLine = lBytesPerLine;
    a.lXResolution = lXResolution;
    a.lYResolution = lYResolution;
    a.lHasColorCorrection = lHasColorCorrection;
    a.lMode = lMode;
    a.lDoRemoveAll = lDoRemoveAll;
    a.lPadWithBG = lPadWithBG;
    a.lDisableHatchRemoval = lDisableHatchRemoval;
    a.lPerformanceMode = lPerformanceMode;
    a.byThreshold = byThreshold;
    a.lRegionSize100In2 = lRegionSize100In2;
    a.byForegroundSensitivity = byForegroundSensitivity;
    a.byBackgroundSensitivity = byBackgroundSensitivity;
    a.byFillR = byFillR;
    a.byFillG = byFillG;
    a.byFillB = byFillB;
    a.pStatus = pStatus;
    return bgpBackgroundProcess(a);
}

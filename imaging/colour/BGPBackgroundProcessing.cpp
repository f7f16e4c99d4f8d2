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

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelArgs = 0x80000002;
constexpr uint32_t kLevelColours = 0x80000003;

struct Codes {
    int64_t ret;
    int64_t status;
    bool handOut;
};

// The library codes for a core result; 2 is a page under one inch.
Codes MapCoreResult(int32_t core) {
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
        case 2:
            return {0, -1024, true};
        default:
            break;
    }
    if (core < 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Unknown.\n", LM_HERE);
        return {-4000, -1007, true};
    }
    return {0, 0, true};
}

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

void LogColour(int64_t k, const BGP_COLOR& o) {
    MDBG(kLevelColours, "", "", "[%s:%d] %s \tColor Count: ID=%d\n", LM_HERE, static_cast<int>(k));
    MDBG(kLevelColours, "", "", "[%s:%d] %s \t\tlIndex=%d, lColorIndex=%d, lFeatureType=%d\n", LM_HERE,
         static_cast<int>(o.lIndex), static_cast<int>(o.lColorIndex), static_cast<int>(o.lFeatureType));
    MDBG(kLevelColours, "", "", "[%s:%d] %s \t\tlRegionSizeRatio=%d, lC1C2Ratio=%d\n", LM_HERE,
         static_cast<int>(o.lRegionSizeRatio), static_cast<int>(o.lC1C2Ratio));
    MDBG(kLevelColours, "", "", "[%s:%d] %s \t\tRGB=(%d, %d, %d)\n", LM_HERE, o.byRGB[0], o.byRGB[1],
         o.byRGB[2]);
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
    bool pointer;
    const void* p;
    int64_t v;
};

template <size_t N>
void LogArguments(const ArgLine (&args)[N]) {
    for (const ArgLine& a : args) {
        if (a.pointer)
            MDBG(kLevelArgs, "", "", "[%s:%d] %s In: %s=%p\n", LM_HERE, a.name, a.p);
        else
            MDBG(kLevelArgs, "", "", "[%s:%d] %s In: %s=%d\n", LM_HERE, a.name, static_cast<int>(a.v));
    }
}

template <typename Int>
Int Wrong(int ret, int status, Int* statusOut) {
    MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    *statusOut = status;
    return ret;
}

}  // namespace

int64_t bgpColorDetection(int64_t* plColorCount, int64_t MaxColorCount, BGP_COLOR* pColor,
                          const uint8_t* pSrc, int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth,
                          int64_t lHeight, int64_t lBytesPerLine, int64_t lXResolution, int64_t lYResolution,
                          int64_t lHasColorCorrection, int32_t DetectResolution, int64_t lMode,
                          int64_t lDetectForegroundOnly, int64_t lPerformanceMode, uint8_t byThreshold,
                          uint8_t byForegroundSensitivity, int32_t lColorDetectRange,
                          int64_t lErosionIterations, uint8_t* pMaskROI, int64_t lROIBytesPerLine,
                          int64_t* pStatus) {
    MDBG(kLevelArgs, "", "", "[%s:%d] %s In\n", LM_HERE);
    const ArgLine args[] = {
        {"plColorCount", true, plColorCount, 0},
        {"MaxColorCount", false, nullptr, MaxColorCount},
        {"pColor", true, pColor, 0},
        {"pSrc", true, pSrc, 0},
        {"lBitsPerPixel", false, nullptr, lBitsPerPixel},
        {"lChannelSeq", false, nullptr, lChannelSeq},
        {"lWidth", false, nullptr, lWidth},
        {"lHeight", false, nullptr, lHeight},
        {"lBytesPerLine", false, nullptr, lBytesPerLine},
        {"lXResolution", false, nullptr, lXResolution},
        {"lYResolution", false, nullptr, lYResolution},
        {"lHasColorCorrection", false, nullptr, lHasColorCorrection},
        {"DetectResolution", false, nullptr, DetectResolution},
        {"lMode", false, nullptr, lMode},
        {"lDetectForegroundOnly", false, nullptr, lDetectForegroundOnly},
        {"lPerformanceMode", false, nullptr, lPerformanceMode},
        {"byThreshold", false, nullptr, byThreshold},
        {"byForegroundSensitivity", false, nullptr, byForegroundSensitivity},
        {"lColorDetectRange", false, nullptr, lColorDetectRange},
        {"lErosionIterations", false, nullptr, lErosionIterations},
        {"pMaskROI", true, pMaskROI, 0},
        {"lROIBytesPerLine", true, reinterpret_cast<const void*>(static_cast<intptr_t>(lROIBytesPerLine)), 0},
        {"pStatus", true, pStatus, 0}};
    LogArguments(args);
    int64_t ret = 0;
    int64_t status = 0;
    int32_t coreCount = 0;
    if (MaxColorCount > 0) {
        ret = [&]() -> int64_t {
            if (pStatus == nullptr) return -4003;
            if (pColor == nullptr || plColorCount == nullptr || pSrc == nullptr)
                return Wrong(-4003, -1013, &status);
            if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32)
                return Wrong(-4002, -1006, &status);
            if (lHeight < 1 || lWidth < 1 || lBytesPerLine < (lWidth * lBitsPerPixel + 7) / 8 ||
                lErosionIterations < 0)
                return Wrong(-4003, -1007, &status);
            const int64_t xRes = lXResolution <= 0 ? 200 : lXResolution;
            const int64_t yRes = lYResolution <= 0 ? 200 : lYResolution;
            if (lMode < 0 || lMode > 5 || byForegroundSensitivity > 20) return Wrong(-4003, -1007, &status);
            if (lDetectForegroundOnly != 0 && ((pMaskROI != nullptr && lROIBytesPerLine < lWidth) ||
                                               (pMaskROI == nullptr && lROIBytesPerLine >= lWidth)))
                return Wrong(-4003, -1007, &status);
            if (lChannelSeq < 0 || lChannelSeq > 5) {
                status = -1006;
                return -4002;
            }
            BGP_COLORINFO found[16];
            std::memset(found, 0, sizeof(found));
            BGP_DETECTPARAM param;
            std::memset(&param, 0, sizeof(param));
            if (lPerformanceMode < 0 || lPerformanceMode > 2) return Wrong(-4003, -1007, &status);
            if (lWidth > INT32_MAX || lHeight > INT32_MAX || lBytesPerLine > INT32_MAX || xRes > INT32_MAX ||
                yRes > INT32_MAX || lErosionIterations > INT32_MAX || lROIBytesPerLine > INT32_MAX)
                return Wrong(-4003, -1007, &status);
            param.lMode = static_cast<int32_t>(lMode + 3);
            param.lPerformanceMode = static_cast<int32_t>(lPerformanceMode);
            param.byThreshold = byThreshold;
            param.lHasColorCorrection = lHasColorCorrection != 0 ? 1 : 0;
            param.byForegroundSensitivity = byForegroundSensitivity;
            param.lColorDetectRange = lColorDetectRange;
            param.lErosionIterations = static_cast<int32_t>(lErosionIterations);
            const int32_t asked = static_cast<int32_t>(std::min<int64_t>(MaxColorCount, 16));
            const int32_t core = LMBGPColorDetection(
                &param, &coreCount, asked, found, pSrc, 8, static_cast<int32_t>(lBitsPerPixel / 8),
                static_cast<uint32_t>(lChannelSeq), static_cast<int32_t>(lWidth),
                static_cast<int32_t>(lHeight), static_cast<int32_t>(lBytesPerLine),
                static_cast<int32_t>(xRes), static_cast<int32_t>(yRes), DetectResolution, 0, nullptr, 0,
                lDetectForegroundOnly != 0 ? 1 : 0, pMaskROI,
                static_cast<int32_t>(std::max<int64_t>(lROIBytesPerLine, INT32_MIN)));
            const Codes codes = MapCoreResult(core);
            status = codes.status;
            if (!codes.handOut) {
                coreCount = 0;
                return codes.ret;
            }
            std::memset(pColor, 0, sizeof(BGP_COLOR) * static_cast<size_t>(MaxColorCount));
            coreCount = std::clamp(coreCount, 0, asked);
            for (int32_t k = 0; k < coreCount; ++k) {
                HandOut(found[k], &pColor[k]);
                LogColour(k, pColor[k]);
            }
            return codes.ret;
        }();
    }
    if (plColorCount != nullptr) *plColorCount = coreCount;
    if (pStatus != nullptr) {
        *pStatus = status;
        MDBG(kLevelArgs, "", "", "[%s:%d] %s Out: *pStatus=%d\n", LM_HERE, static_cast<int>(status));
    }
    MDBG(kLevelArgs, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, static_cast<int>(ret));
    return ret;
}

long bgpBackgroundProcess(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
                          long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                          long lHasColorCorrection, long lMode, long lDoRemoveAll, long lPadWithBG,
                          long lDisableHatchRemoval, long lPerformanceMode, uint8_t byThreshold,
                          long lRegionSize100In2, uint8_t byForegroundSensitivity,
                          uint8_t byBackgroundSensitivity, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB,
                          long* pStatus) {
    MDBG(kLevelArgs, "", "", "[%s:%d] %s In\n", LM_HERE);
    const ArgLine args[] = {{"pSrc", true, pSrc, 0},
                            {"pDst", true, pDst, 0},
                            {"lBitsPerPixel", false, nullptr, lBitsPerPixel},
                            {"lChannelSeq", false, nullptr, lChannelSeq},
                            {"lWidth", false, nullptr, lWidth},
                            {"lHeight", false, nullptr, lHeight},
                            {"lBytesPerLine", false, nullptr, lBytesPerLine},
                            {"lXResolution", false, nullptr, lXResolution},
                            {"lYResolution", false, nullptr, lYResolution},
                            {"lHasColorCorrection", false, nullptr, lHasColorCorrection},
                            {"lMode", false, nullptr, lMode},
                            {"lDoRemoveAll", false, nullptr, lDoRemoveAll},
                            {"lPadWithBG", false, nullptr, lPadWithBG},
                            {"lDisableHatchRemoval", false, nullptr, lDisableHatchRemoval},
                            {"lPerformanceMode", false, nullptr, lPerformanceMode},
                            {"byThreshold", false, nullptr, byThreshold},
                            {"lRegionSize100In2", false, nullptr, lRegionSize100In2},
                            {"byForegroundSensitivity", false, nullptr, byForegroundSensitivity},
                            {"byBackgroundSensitivity", false, nullptr, byBackgroundSensitivity},
                            {"byFillR", false, nullptr, byFillR},
                            {"byFillG", false, nullptr, byFillG},
                            {"byFillB", false, nullptr, byFillB},
                            {"pStatus", true, pStatus, 0}};
    LogArguments(args);
    if (pStatus == nullptr) return -4003;
    long status = -1007;
    bool allocated = false;
    const long ret = [&]() -> long {
        if (pDst == nullptr || pSrc == nullptr) return Wrong(-4003, -1013, &status);
        if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32)
            return Wrong(-4002, -1006, &status);
        if (lHeight <= 0 || lWidth <= 0 || lBytesPerLine < (lBitsPerPixel * lWidth + 7) >> 3)
            return Wrong(-4003, -1007, &status);
        const long xRes = lXResolution <= 0 ? 200 : lXResolution;
        const long yRes = lYResolution <= 0 ? 200 : lYResolution;
        if ((lRegionSize100In2 < 50 && lMode != 0) || lDoRemoveAll > 2 || byBackgroundSensitivity > 20 ||
            byForegroundSensitivity > 20)
            return Wrong(-4003, -1007, &status);
        // Sizes the core's 32-bit arguments cannot carry.
        if (lWidth > INT32_MAX || lHeight > INT32_MAX || lBytesPerLine > INT32_MAX || xRes > INT32_MAX ||
            yRes > INT32_MAX || lRegionSize100In2 > INT32_MAX || lRegionSize100In2 < INT32_MIN)
            return Wrong(-4003, -1007, &status);
        if (*pDst == nullptr) {
            const uint64_t size = uint64_t(lHeight) * uint64_t(lBytesPerLine);
            *pDst = AllocateMemory(nullptr, size, 0);
            if (*pDst == nullptr) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%d\n",
                     LM_HERE, static_cast<int>(size));
                status = -1012;
                return -4001;
            }
            allocated = true;
        }
        if (lChannelSeq < 0 || lChannelSeq > 5) {
            status = -1006;
            return -4002;
        }
        BGP_DETECTPARAM param;
        std::memset(&param, 0, sizeof(param));
        if (lMode == 1) {
            param.lMode = 1;
            param.lDoRemoveAll = static_cast<int32_t>(lDoRemoveAll);
            param.lPadWithBG = lPadWithBG != 0 && lDoRemoveAll != 0 ? 1 : 0;
        }
        param.lDisableHatchRemoval = lDisableHatchRemoval != 0 ? 1 : 0;
        param.lHasColorCorrection = lHasColorCorrection != 0 ? 1 : 0;
        param.byThreshold = byThreshold;
        param.lFillColor[0] = byFillR;
        param.lFillColor[1] = byFillG;
        param.lFillColor[2] = byFillB;
        param.lRegionSize100In2 = static_cast<int32_t>(lRegionSize100In2);
        param.byForegroundSensitivity = byForegroundSensitivity;
        param.byBackgroundSensitivity = byBackgroundSensitivity;
        if (lPerformanceMode < 0 || lPerformanceMode > 2 || (lMode != 0 && lMode != 1))
            return Wrong(-4003, -1007, &status);
        param.lPerformanceMode = static_cast<int32_t>(lPerformanceMode);
        const int32_t core = LMBGPBackgroundProcessing(
            &param, pSrc, static_cast<uint8_t*>(*pDst), 8, static_cast<int32_t>(lBitsPerPixel / 8),
            static_cast<uint32_t>(lChannelSeq), static_cast<int32_t>(lWidth), static_cast<int32_t>(lHeight),
            static_cast<int32_t>(lBytesPerLine), static_cast<int32_t>(lBytesPerLine),
            static_cast<int32_t>(xRes), static_cast<int32_t>(yRes));
        const Codes codes = MapCoreResult(core);
        status = codes.status;
        return static_cast<long>(codes.ret);
    }();
    if (ret != 0) {
        if (allocated) {
            FreeMemory(*pDst);
            *pDst = nullptr;
        }
        if (pDst != nullptr) MDBG(kLevelArgs, "", "", "[%s:%d] %s Out: *pDst=%p\n", LM_HERE, *pDst);
    }
    *pStatus = status;
    MDBG(kLevelArgs, "", "", "[%s:%d] %s Out: *pStatus=%d\n", LM_HERE, static_cast<int>(status));
    MDBG(kLevelArgs, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, static_cast<int>(ret));
    return ret;
}

// The library-wide automatic document threshold: one gray level between a page's content and its paper,
// from a 100-per-inch sample grid of the luminance; and the background colour detection core.
#include <algorithm>
#include <cstring>

#include "Memory.h"
#include "colour/BGP.h"
#include "colour/BGPSteps.h"
#include "colour/BGPWork.h"
#include "debug.h"
#include "dump.h"

namespace {
constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelTrace = 0x80000003;
constexpr uint32_t kLevelDetail = 0x80000004;
// Foreground threshold of the dynamic-threshold mask for a sensitivity 0..20.
int32_t ForegroundThreshold(int32_t sensitivity) {
    const int32_t k = 20 - sensitivity;
    if (k <= 10) return static_cast<int32_t>(k * 2.1 + 0.5) + 2;
    if (k <= 15) return static_cast<int32_t>((k - 10) * 4.5 + 0.5) + 23;
    return static_cast<int32_t>((k - 15) * 7.5 + 0.5) + 46;
}

void CopyMask(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, int32_t width,
              int32_t height) {
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(dst + y * dstStride, src + y * srcStride, static_cast<size_t>(width));
}

struct DetectArgs {
    const BGP_DETECTPARAM& p;
    const uint8_t* src;
    int32_t channels;
    uint32_t order;
    int32_t width, height, bytesPerLine, xRes, yRes, detectRes;
    int32_t hasForegroundMask;
    const uint8_t* foregroundMask;
    int32_t foregroundStride;
    int32_t foregroundOnly;
    uint8_t* roi;
    int32_t roiStride;
};

// Checks of the core in their order: 1 when the call may go on.
int32_t CheckDetectArgs(const DetectArgs& a) {
    const BGP_DETECTPARAM& p = a.p;
    if (a.width < 1 || a.height < 1 || int64_t{a.bytesPerLine} < int64_t{a.channels} * a.width)
        return bgpWrongParameters(LM_HERE);
    if (a.hasForegroundMask != 0 && ((a.foregroundMask != nullptr && a.foregroundStride < a.width) ||
                                     (a.foregroundMask == nullptr && a.foregroundStride >= a.width)))
        return bgpWrongParameters(LM_HERE);
    if (a.foregroundOnly != 0) {
        if (a.hasForegroundMask == 0 && p.byForegroundSensitivity > 20) return bgpWrongParameters(LM_HERE);
        if ((a.roi != nullptr && a.roiStride < a.width) || (a.roi == nullptr && a.roiStride >= a.width))
            return bgpWrongParameters(LM_HERE);
    }
    if (p.lMode < 3 || p.lMode > 8) return bgpWrongParameters(LM_HERE);
    if (p.lMode >= 4 && (p.lColorDetectRange < 0 || p.lColorDetectRange > 255)) return bgpWrongParameters(LM_HERE);
    if (p.lPerformanceMode < 0 || p.lPerformanceMode > 2 || p.lRegionSize100In2 < 0)
        return bgpWrongParameters(LM_HERE);
    if (a.width < static_cast<int>(a.xRes + 0.5) || a.height < static_cast<int>(a.yRes + 0.5) || a.width > 65535 ||
        a.height > 65535) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Too small document.\n", LM_HERE);
        return 2;
    }
    return 1;
}

// Fills the detection mask: the caller's foreground, the page's dark pixels, or every pixel.
int32_t FillMask(const DetectArgs& a, uint8_t* mask, int32_t maskStride) {
    const BGP_DETECTPARAM& p = a.p;
    if (a.hasForegroundMask != 0) {
        // A missing mask is never read: detection then runs over an empty mask.
        if (a.foregroundMask != nullptr) {
            CopyMask(a.foregroundMask, a.foregroundStride, mask, maskStride, a.width, a.height);
            if (a.foregroundOnly != 0 && a.roi != nullptr)
                CopyMask(mask, maskStride, a.roi, a.roiStride, a.width, a.height);
        }
        return 1;
    }
    if (a.foregroundOnly == 0) {
        for (int64_t y = 0; y < a.height; ++y) std::memset(mask + y * maskStride, 255, static_cast<size_t>(a.width));
        return 1;
    }
    int32_t result = 1;
    if (p.lPerformanceMode != 0) {
        uint8_t threshold = p.byThreshold;
        if (p.lPerformanceMode == 2) {
            const bool cc = p.lHasColorCorrection != 0;
            int32_t found = 0;
            uint8_t level = threshold;
            result = bgpDetectDocThreshold(p.lMode == 8 ? 1 : 0, p.lColorDetectRange, a.src, 8, a.channels, a.order,
                                           0.2, a.width, a.height, a.bytesPerLine, a.xRes, a.yRes, 100, threshold,
                                           cc ? 256 : 224, cc ? 64 : 48, cc ? 56 : 32, 16, &found, &level);
            if (result < 1) return result;
            if (found != 0) threshold = level;
        }
        MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpThreshold\n", LM_HERE);
        result = bgpThreshold(a.src, mask, 8, a.channels, a.order, a.width, a.height, a.bytesPerLine, a.xRes,
                              a.yRes, a.width, a.height, maskStride, a.xRes, 0, 255, threshold);
    } else {
        MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpExtractForegroundDT\n", LM_HERE);
        const int32_t t = std::min(ForegroundThreshold(p.byForegroundSensitivity), 100);
        result = bgpExtractForegroundDT(a.src, mask, 8, a.channels, static_cast<int32_t>(a.order), a.width,
                                        a.height, a.bytesPerLine, a.xRes, a.yRes, a.width, a.height, maskStride,
                                        a.xRes, 0, 255, static_cast<uint8_t>(t), 127);
    }
    if (result < 1) return result;
    if (a.roi != nullptr) CopyMask(mask, maskStride, a.roi, a.roiStride, a.width, a.height);
    return 1;
}

// Mask, sampling, clustering and copy-out; `count` holds the colours written.
int32_t Detect(const DetectArgs& a, int32_t limit, BGP_COLORINFO* out, int32_t* count) {
    const BGP_DETECTPARAM& p = a.p;
    BGPPlaneBlock mask(a.width, a.height, 1);
    if (!mask.ok()) return bgpNoMemory(LM_HERE, mask.bytes());
    int32_t result = FillMask(a, mask.origin(), mask.stride());
    if (result < 1) return result;
    MDBG_IMG(5, mask.origin(), a.width + 16, a.height, mask.stride(), 2, a.xRes, a.xRes, "LMBGP_A_ForeROI.tif");
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpPatternErosion\n", LM_HERE);
    result = bgpPatternErosion(mask.origin(), mask.origin(), a.width, a.height, mask.stride(), mask.stride(), 0, 255,
                               std::max(p.lErosionIterations, 0));
    if (result < 1) return result;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpCheckImageCOI\n", LM_HERE);
    result = bgpCheckImageCOI(a.src, mask.origin(), 8, a.channels, a.order, a.width, a.height, a.bytesPerLine,
                              a.width, a.height, mask.stride(), p.lMode, 0, 255, p.lColorDetectRange);
    if (result < 1) return result;
    const int64_t sw = int64_t{a.detectRes} * a.width / a.xRes, sh = int64_t{a.detectRes} * a.height / a.yRes;
    if (sw < 1 || sh < 1) return bgpWrongParameters(LM_HERE);
    BGPPlaneBlock rgb(sw, sh, 3);
    if (!rgb.ok()) return bgpNoMemory(LM_HERE, rgb.bytes());
    BGPPlaneBlock lcc(sw, sh, 3);
    if (!lcc.ok()) return bgpNoMemory(LM_HERE, lcc.bytes());
    BGPPlaneBlock label(sw, sh, 1);
    if (!label.ok()) return bgpNoMemory(LM_HERE, label.bytes());
    const BGPPlanes rgbPlanes = rgb.planes(), lccPlanes = lcc.planes();
    const int32_t w = static_cast<int32_t>(sw), h = static_cast<int32_t>(sh);
    int32_t counted = 0;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpScaleToRGBLCC\n", LM_HERE);
    result = bgpScaleToRGBLCC(a.src, mask.origin(), &rgbPlanes, &lccPlanes, label.origin(), &counted, 8, a.channels,
                              static_cast<int32_t>(a.order), a.width, a.height, a.bytesPerLine, a.xRes, a.yRes,
                              a.width, a.height, mask.stride(), a.xRes, w, h, rgb.stride(), label.stride(),
                              a.detectRes, 0, 1, 2, 1, 80);
    if (result < 1) return result;
    const float share = static_cast<float>(counted) / static_cast<float>(sw * sh);
    const int64_t area = int64_t{a.detectRes} * a.detectRes * p.lRegionSize100In2 / 100;
    const int32_t minimum =
        std::max(static_cast<int32_t>(static_cast<float>(area) * share + 0.5f), 1);
    BGP_COLORINFO table[17];
    std::memset(table, 0, sizeof(table));
    int32_t found = 0;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpColorDetect\n", LM_HERE);
    const BGPClusterSettings s =
        bgpDetectionSettings(a.channels == 1 ? 1 : 3, w, h, a.detectRes, minimum, limit);
    result = bgpColorDetect(&rgbPlanes, &lccPlanes, label.origin(), s, &found, table, &counted);
    if (result < 1) return result;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpSetColor\n", LM_HERE);
    result = bgpSetColor(found, count, limit, table, out);
    if (result < 1) return result;
    if (a.roi != nullptr && a.foregroundOnly != 0) {
        MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpMarkROIColor\n", LM_HERE);
        result = bgpMarkROIColor(*count, label.origin(), w, h, label.stride(), a.detectRes, a.roi, a.width,
                                 a.height, a.roiStride, a.xRes, a.yRes);
    }
    return result;
}
}  // namespace

int32_t LMBGPColorDetection(const BGP_DETECTPARAM* pParam, int32_t* plColorCount, int32_t MaxColorCount,
                            BGP_COLORINFO* pColorInfo, const uint8_t* pSrc, int32_t lBitsPerChannel,
                            int32_t lChannels, uint32_t lChannelSeq, int32_t lWidth, int32_t lHeight,
                            int32_t lBytesPerLine, int32_t lXResolution, int32_t lYResolution,
                            int32_t DetectResolution, int32_t lHasForegroundMask, const uint8_t* pForegroundMask,
                            int32_t lForegroundBytesPerLine, int32_t lDetectForegroundOnly, uint8_t* pMaskROI,
                            int32_t lROIBytesPerLine) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    const int32_t limit = std::clamp(MaxColorCount, 0, 16);
    if (pColorInfo != nullptr && MaxColorCount > 0)
        std::memset(pColorInfo, 0, sizeof(BGP_COLORINFO) * static_cast<size_t>(MaxColorCount));
    int32_t result = 1;
    if (plColorCount == nullptr || pParam == nullptr || pColorInfo == nullptr || pSrc == nullptr ||
        MaxColorCount < 1 || lYResolution <= 0 || lXResolution <= 0 || DetectResolution < 50) {
        result = bgpWrongParameters(LM_HERE);
    } else if (lBitsPerChannel != 8 || (lChannels != 1 && lChannels != 3 && lChannels != 4) || lXResolution < 50 ||
               lChannelSeq > 5 || lYResolution < 50) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support mode.\n", LM_HERE);
        result = -4;
    } else {
        *plColorCount = 0;
        const DetectArgs a{*pParam,          pSrc,         lChannels,           lChannelSeq,          lWidth,
                           lHeight,          lBytesPerLine, lXResolution,       lYResolution,         DetectResolution,
                           lHasForegroundMask, pForegroundMask, lForegroundBytesPerLine, lDetectForegroundOnly,
                           pMaskROI,         lROIBytesPerLine};
        result = CheckDetectArgs(a);
        if (result == 1) result = Detect(a, limit, pColorInfo, plColorCount);
    }
    return bgpOut(kLevelTrace, LM_HERE, result);
}

int32_t LMBGPAutoThreshold(const uint8_t* image, int32_t bits, int32_t channels, uint32_t order,
                           int32_t width, int32_t height, int32_t bytesPerLine, int32_t xRes, int32_t yRes,
                           int32_t ignoreDark, int32_t ignoreLevel, int32_t* found, int32_t* threshold) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    int32_t result = 1;
    if (threshold == nullptr || found == nullptr || image == nullptr || xRes <= 0 || yRes <= 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = -2;
    } else if (bits != 8 || (channels != 1 && channels != 3 && channels != 4) || xRes < 50 || yRes < 50 ||
               order > 5) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support mode.\n", LM_HERE);
        result = -4;
    } else if (height < 1 || width < 1 || ((int64_t{channels} * 8 * width) >> 3) > bytesPerLine ||
               (ignoreDark != 0 && (ignoreLevel < 0 || ignoreLevel > 255))) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = -2;
    } else if (width < static_cast<int>(static_cast<float>(xRes) + 0.5f) ||
               height < static_cast<int>(static_cast<float>(yRes) + 0.5f) || width > 65535 ||
               height > 65535) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Too small document.\n", LM_HERE);
        result = 2;
    } else {
        int32_t got = 0;
        uint8_t level = 127;
        result =
            bgpDetectDocThreshold(ignoreDark, ignoreLevel, image, bits, channels, order, 0.2, width, height,
                                  bytesPerLine, xRes, yRes, 100, 127, 256, 0, 0, 0, &got, &level);
        if (result == 1) {
            *found = got != 0 ? 1 : 0;
            MDBG(kLevelDetail, "", "", "[%s:%d] %s Do get threshold: %d\n", LM_HERE, *found);
            *threshold = level;
            MDBG(kLevelDetail, "", "", "[%s:%d] %s Threshold: %d\n", LM_HERE, *threshold);
        }
    }
    MDBG(kLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// The library-wide automatic document threshold: one gray level between a page's content and its paper,
// from a 100-per-inch sample grid of the luminance; and the background colour detection core.
#include <algorithm>
#include <cstring>

#include "colour/BGP.h"
#include "colour/BGPBackground.h"
#include "colour/BGPSteps.h"
#include "colour/BGPWork.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"

namespace {
// Severity tags given as the first argument of MDBG. Rejected calls are logged at the error level,
// entry and exit at the trace level, and the steps in between at the detail level.
constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelTrace = 0x80000003;
constexpr uint32_t kLevelDetail = 0x80000004;
// Foreground threshold of the dynamic-threshold mask for a sensitivity 0..20.
int32_t ForegroundThreshold(int32_t sensitivity) {
    // The scale runs backwards: a higher sensitivity gives a lower threshold. Sensitivity 20 gives
    // k = 0 and a result of 2, while sensitivity 0 gives k = 20 and 38 + 46 = 84.
    const int32_t k = 20 - sensitivity;
    // The three straight pieces meet at their ends: k = 10 gives 21 + 2 = 23, the base of the next
    // piece, and k = 15 gives 23 + 23 = 46, the base of the last. Changing one slope means moving
    // the offsets after it, or the threshold jumps between neighbouring sensitivities.
    if (k <= 10) return static_cast<int32_t>(k * 2.1 + 0.5) + 2;
    if (k <= 15) return static_cast<int32_t>((k - 10) * 4.5 + 0.5) + 23;
    return static_cast<int32_t>((k - 15) * 7.5 + 0.5) + 46;
}

// Copies row by row because the two strides may differ. Just `width` bytes of a row are written,
// so padding in the destination keeps its content. The buffers must not overlap, since memcpy does
// the work.
void CopyMask(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, int32_t width,
              int32_t height) {
    // The 64-bit row counter makes y * stride a 64-bit product, so offsets into large masks do not
    // overflow.
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(dst + y * dstStride, src + y * srcStride, static_cast<size_t>(width));
}

// A page the mask steps read.
struct PageRef {
    const uint8_t* src;
    int32_t channels;
    uint32_t order;
    int32_t width, height, stride, xRes, yRes;
};

// The fixed (performance mode 1) or automatic document (mode 2) threshold into a full-resolution mask:
// `light` at or above the threshold, `dark` below.
int32_t ThresholdMask(const PageRef& pg, const BGP_DETECTPARAM& p, int32_t ignoreDark, int32_t ignoreLevel,
                      uint8_t light, uint8_t dark, uint8_t* mask, int32_t maskStride) {
    // Mode 1 uses this value as it stands. In mode 2 it is both the starting level and the
    // fallback, and it gives way only when a level is reported as found.
    uint8_t threshold = p.byThreshold;
    if (p.lPerformanceMode == 2) {
        const bool cc = p.lHasColorCorrection != 0;
        int32_t found = 0;
        uint8_t level = threshold;
        BGPDocThresholdArgs docThr{};
        docThr.ignoreDark = ignoreDark;
        docThr.ignoreLevel = ignoreLevel;
        docThr.image = pg.src;
        docThr.bits = 8;
        docThr.channels = pg.channels;
        docThr.order = pg.order;
        docThr.ratio = 0.2;
        docThr.width = pg.width;
        docThr.height = pg.height;
        docThr.bytesPerLine = pg.stride;
        docThr.xRes = pg.xRes;
        docThr.yRes = pg.yRes;
        docThr.histRes = 100;
        docThr.fallback = threshold;
        // These limits depend on the colour correction flag: 48 to 224 without it, 64 to 256 with
        // it. LMBGPAutoThreshold passes the open range 0 to 256 with both foot values at 0, so the
        // two callers can get different levels for the same page.
        docThr.upper = cc ? 256 : 224;
        docThr.lower = cc ? 64 : 48;
        docThr.footA = cc ? 56 : 32;
        docThr.footB = 16;
        docThr.found = &found;
        docThr.threshold = &level;
        const int32_t r = bgpDetectDocThreshold(docThr);
        // A failed search leaves before bgpThreshold runs, so the mask has not been written at
        // this point.
        if (r < 1) return r;
        if (found != 0) threshold = level;
    }
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpThreshold\n", LM_HERE);
    // The mask is given the page's own width, height and xRes, so it has one byte for each page
    // pixel and no rescaling is asked for.
    return bgpThreshold(pg.src, mask, 8, pg.channels, pg.order, pg.width, pg.height, pg.stride, pg.xRes,
                        pg.yRes, pg.width, pg.height, maskStride, pg.xRes, light, dark, threshold);
}

// The dynamic-threshold foreground of `pg` into a mask of width x height at `maskRes`.
int32_t DynamicMask(const PageRef& pg, uint8_t sensitivity, uint8_t light, uint8_t dark, uint8_t* mask,
                    int32_t width, int32_t height, int32_t maskStride, int32_t maskRes) {
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpExtractForegroundDT\n", LM_HERE);
    // For sensitivities 0 to 20 the threshold lies between 2 and 84, so the cap at 100 does not
    // change it and the value fits the byte. Both argument checks reject sensitivities above 20
    // before a call can get here.
    const uint8_t t = static_cast<uint8_t>(std::min(ForegroundThreshold(sensitivity), 100));
    // Source and mask sizes are separate arguments because BackgroundMask may pass the reduced
    // working image as the source while still asking for a mask of full page size.
    return bgpExtractForegroundDT(pg.src, mask, 8, pg.channels, static_cast<int32_t>(pg.order), pg.width,
                                  pg.height, pg.stride, pg.xRes, pg.yRes, width, height, maskStride, maskRes,
                                  light, dark, t, 127);
}

// Carries one detection call through the checks, the mask and the clustering. The parameters are
// held by reference, so the caller's block must be non-null and outlive the call;
// LMBGPColorDetection tests the pointer before it builds this.
struct DetectArgs {
    const BGP_DETECTPARAM& p;
    const uint8_t* src;
    int32_t channels;
    uint32_t order;
    int32_t width, height, bytesPerLine, xRes, yRes, detectRes;
    // This flag, not the pointer beside it, decides where the mask comes from. It may be set while
    // foregroundMask is null.
    int32_t hasForegroundMask;
    const uint8_t* foregroundMask;
    int32_t foregroundStride;
    int32_t foregroundOnly;
    // Output at page size: FillMask writes the foreground into it, and bgpMarkROIColor works on it
    // after the colours are known.
    uint8_t* roi;
    int32_t roiStride;
};

// Checks of the core in their order: 1 when the call may go on.
int32_t CheckDetectArgs(const DetectArgs& a) {
    const BGP_DETECTPARAM& p = a.p;
    // The row length is compared in 64 bits, so a huge width cannot wrap round and pass. The
    // channel count has already been limited to 1, 3 or 4 by the caller.
    if (a.width < 1 || a.height < 1 || int64_t{a.bytesPerLine} < int64_t{a.channels} * a.width)
        return bgpWrongParameters(LM_HERE);
    // Pointer and stride must agree. A null mask with stride 0 is accepted, but a null mask whose
    // stride could hold a full row is rejected, as is a real mask whose stride is too short.
    if (a.hasForegroundMask != 0 && ((a.foregroundMask != nullptr && a.foregroundStride < a.width) ||
                                     (a.foregroundMask == nullptr && a.foregroundStride >= a.width)))
        return bgpWrongParameters(LM_HERE);
    if (a.foregroundOnly != 0) {
        // The sensitivity matters only when the foreground has to be computed here, so a caller
        // who brings a mask may leave any value in it. The limit of 20 is the range
        // ForegroundThreshold is built for.
        if (a.hasForegroundMask == 0 && p.byForegroundSensitivity > 20) return bgpWrongParameters(LM_HERE);
        if ((a.roi != nullptr && a.roiStride < a.width) || (a.roi == nullptr && a.roiStride >= a.width))
            return bgpWrongParameters(LM_HERE);
    }
    if (p.lMode < 3 || p.lMode > 8) return bgpWrongParameters(LM_HERE);
    // Mode 3 skips this test, so its detect range may hold anything.
    if (p.lMode >= 4 && (p.lColorDetectRange < 0 || p.lColorDetectRange > 255))
        return bgpWrongParameters(LM_HERE);
    if (p.lPerformanceMode < 0 || p.lPerformanceMode > 2 || p.lRegionSize100In2 < 0)
        return bgpWrongParameters(LM_HERE);
    // The page must measure at least one inch each way: at 300 per inch it needs 300 by 300
    // pixels. Adding 0.5 to a whole resolution and truncating gives the same number back.
    if (a.width < static_cast<int>(a.xRes + 0.5) || a.height < static_cast<int>(a.yRes + 0.5) ||
        a.width > 65535 || a.height > 65535) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Too small document.\n", LM_HERE);
        // The value 2 is neither success nor a negative error. The caller goes on only when the
        // result is exactly 1, so such a page ends with a colour count of 0.
        return 2;
    }
    return 1;
}

// Fills the detection mask: the caller's foreground, the page's dark pixels, or every pixel.
int32_t FillMask(const DetectArgs& a, uint8_t* mask, int32_t maskStride) {
    const BGP_DETECTPARAM& p = a.p;
    // The caller's mask takes precedence; neither foreground threshold is computed when the flag
    // is set.
    if (a.hasForegroundMask != 0) {
        // A missing mask is never read: detection then runs over an empty mask.
        if (a.foregroundMask != nullptr) {
            // Working on a copy matters because the mask is eroded in place later, and the
            // caller's foreground must stay as it was.
            CopyMask(a.foregroundMask, a.foregroundStride, mask, maskStride, a.width, a.height);
            if (a.foregroundOnly != 0 && a.roi != nullptr)
                CopyMask(mask, maskStride, a.roi, a.roiStride, a.width, a.height);
        }
        return 1;
    }
    // With no restriction to the foreground, the whole page takes part. Rows are filled one at a
    // time, so bytes between the width and the stride are left alone.
    if (a.foregroundOnly == 0) {
        for (int64_t y = 0; y < a.height; ++y)
            std::memset(mask + y * maskStride, 255, static_cast<size_t>(a.width));
        return 1;
    }
    const PageRef pg{a.src, a.channels, a.order, a.width, a.height, a.bytesPerLine, a.xRes, a.yRes};
    // Light pixels become 0 and dark ones 255, so content is what gets sampled. BackgroundMask
    // asks for the opposite polarity from the same two helpers.
    const int32_t result =
        p.lPerformanceMode != 0
            ? ThresholdMask(pg, p, p.lMode == 8 ? 1 : 0, p.lColorDetectRange, 0, 255, mask, maskStride)
            : DynamicMask(pg, p.byForegroundSensitivity, 0, 255, mask, a.width, a.height, maskStride, a.xRes);
    if (result < 1) return result;
    // The region output receives the mask before erosion, so it shows the full foreground even
    // where sampling later uses a thinner one.
    if (a.roi != nullptr) CopyMask(mask, maskStride, a.roi, a.roiStride, a.width, a.height);
    return 1;
}

// Mask, sampling, clustering and copy-out; `count` holds the colours written.
int32_t Detect(const DetectArgs& a, int32_t limit, BGP_COLORINFO* out, int32_t* count) {
    // The stages depend on their order: the mask is filled, then eroded, then checked against the
    // page, and only then used to pick samples. Each stage returns at once on a result below 1,
    // and `out` is not touched until bgpSetColor.
    const BGP_DETECTPARAM& p = a.p;
    BGPPlaneBlock mask(a.width, a.height, 1);
    if (!mask.ok()) return bgpNoMemory(LM_HERE, mask.bytes());
    int32_t result = FillMask(a, mask.origin(), mask.stride());
    if (result < 1) return result;
    MDBG_IMG(5, mask.origin(), a.width + 16, a.height, mask.stride(), 2, a.xRes, a.xRes,
             "LMBGP_A_ForeROI.tif");
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpPatternErosion\n", LM_HERE);
    // Source and destination are the same buffer. A negative iteration count is treated as 0.
    result = bgpPatternErosion(mask.origin(), mask.origin(), a.width, a.height, mask.stride(), mask.stride(),
                               0, 255, std::max(p.lErosionIterations, 0));
    if (result < 1) return result;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpCheckImageCOI\n", LM_HERE);
    result = bgpCheckImageCOI(a.src, mask.origin(), 8, a.channels, a.order, a.width, a.height, a.bytesPerLine,
                              a.width, a.height, mask.stride(), p.lMode, 0, 255, p.lColorDetectRange);
    if (result < 1) return result;
    // Scales the page to the detection grid, with each axis using its own resolution. A page of
    // 2550 by 3300 at 300 per inch and a detectRes of 100 gives 850 by 1100. The products are
    // formed in 64 bits before the division.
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
    BGPScaleArgs scale{};
    scale.src = a.src;
    scale.mask = mask.origin();
    scale.rgb = &rgbPlanes;
    scale.lcc = &lccPlanes;
    scale.label = label.origin();
    scale.sampleCount = &counted;
    scale.bits = 8;
    scale.channels = a.channels;
    scale.order = static_cast<int32_t>(a.order);
    scale.width = a.width;
    scale.height = a.height;
    scale.stride = a.bytesPerLine;
    scale.xRes = a.xRes;
    scale.yRes = a.yRes;
    // The mask still has page size and page resolution here; only the colour planes and the labels
    // are on the detection grid.
    scale.maskWidth = a.width;
    scale.maskHeight = a.height;
    scale.maskStride = mask.stride();
    scale.maskRes = a.xRes;
    scale.dstWidth = w;
    scale.dstHeight = h;
    scale.planeStride = rgb.stride();
    scale.labelStride = label.stride();
    scale.dstRes = a.detectRes;
    scale.replace = 0;
    scale.steps = 1;
    scale.blurKind = 2;
    scale.blurSize = 1;
    scale.blurStrength = 80;
    result = bgpScaleToRGBLCC(scale);
    if (result < 1) return result;
    // The part of the grid that was counted as samples. Half of an 850 by 1100 grid counted gives
    // 0.5, and an empty mask gives 0.
    const float share = static_cast<float>(counted) / static_cast<float>(sw * sh);
    // The region size is in hundredths of a square inch, converted here to grid samples. At 100
    // per inch a size of 50 gives 100 * 100 * 50 / 100 = 5000, which is half a square inch.
    const int64_t area = int64_t{a.detectRes} * a.detectRes * p.lRegionSize100In2 / 100;
    // The minimum region shrinks with the share of the grid in use, so sparse foreground can still
    // yield colours: 5000 samples at a share of 0.5 become 2500. The floor of 1 covers an empty
    // mask or a region size of 0.
    const int32_t minimum = std::max(static_cast<int32_t>(static_cast<float>(area) * share + 0.5f), 1);
    // Seventeen entries hold the 16 colours that `limit` can reach plus entry 0. Background takes
    // its first colour from entry 1, so keep the extra slot if the limit changes.
    BGP_COLORINFO table[17];
    std::memset(table, 0, sizeof(table));
    int32_t found = 0;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpColorDetect\n", LM_HERE);
    // Gray pages are clustered on one plane. Pages with 3 or 4 channels both use three.
    const BGPClusterSettings s =
        bgpDetectionSettings(a.channels == 1 ? 1 : 3, w, h, a.detectRes, minimum, limit);
    result = bgpColorDetect(&rgbPlanes, &lccPlanes, label.origin(), s, &found, table, &counted);
    if (result < 1) return result;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpSetColor\n", LM_HERE);
    // The caller's array and count are first written here. A failure in an earlier stage therefore
    // leaves the zeros set by LMBGPColorDetection in place.
    result = bgpSetColor(found, count, limit, table, out);
    if (result < 1) return result;
    // Both conditions are needed, because CheckDetectArgs looks at the stride of the region output
    // only when foregroundOnly is set.
    if (a.roi != nullptr && a.foregroundOnly != 0) {
        MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpMarkROIColor\n", LM_HERE);
        // The labels are on the detection grid while the region output has page size, so both sets
        // of resolutions are passed to relate them.
        result = bgpMarkROIColor(*count, label.origin(), w, h, label.stride(), a.detectRes, a.roi, a.width,
                                 a.height, a.roiStride, a.xRes, a.yRes);
    }
    return result;
}
}  // namespace

// Checks pointers and format here, then leaves sizes and modes to CheckDetectArgs and the work to
// Detect. The result is 1 on success, 2 for a page outside the size limits, and otherwise what the
// failing check or stage returned.
int32_t LMBGPColorDetection(const BGPDetectionCoreArgs& args) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    // Sixteen is the most colours the fixed table in Detect can take, whatever the caller asks
    // for.
    const int32_t limit = std::clamp(args.MaxColorCount, 0, 16);
    // Clears the array before any check, so rejected calls also leave zeros in it. The full
    // MaxColorCount is cleared, not the clamped limit: with 20 entries all 20 are zeroed, though
    // 16 is the most that is requested. The array must really have that many entries.
    if (args.pColorInfo != nullptr && args.MaxColorCount > 0)
        std::memset(args.pColorInfo, 0, sizeof(BGP_COLORINFO) * static_cast<size_t>(args.MaxColorCount));
    int32_t result = 1;
    // A resolution of 0 or below counts as a wrong parameter, while 1 to 49 falls through to the
    // next branch and is reported as unsupported with -4.
    if (args.plColorCount == nullptr || args.pParam == nullptr || args.pColorInfo == nullptr ||
        args.pSrc == nullptr || args.MaxColorCount < 1 || args.lYResolution <= 0 || args.lXResolution <= 0 ||
        args.DetectResolution < 50) {
        result = bgpWrongParameters(LM_HERE);
    } else if (args.lBitsPerChannel != 8 ||
               (args.lChannels != 1 && args.lChannels != 3 && args.lChannels != 4) ||
               args.lXResolution < 50 || args.lChannelSeq > 5 || args.lYResolution < 50) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support mode.\n", LM_HERE);
        result = -4;
    } else {
        *args.plColorCount = 0;
        // The initialisers are matched by position with the fields of DetectArgs. Many neighbours
        // are plain int32_t, so two swapped entries would still compile; change both lists
        // together.
        const DetectArgs a{*args.pParam,
                           args.pSrc,
                           args.lChannels,
                           args.lChannelSeq,
                           args.lWidth,
                           args.lHeight,
                           args.lBytesPerLine,
                           args.lXResolution,
                           args.lYResolution,
                           args.DetectResolution,
                           args.lHasForegroundMask,
                           args.pForegroundMask,
                           args.lForegroundBytesPerLine,
                           args.lDetectForegroundOnly,
                           args.pMaskROI,
                           args.lROIBytesPerLine};
        result = CheckDetectArgs(a);
        if (result == 1) result = Detect(a, limit, args.pColorInfo, args.plColorCount);
    }
    return bgpOut(kLevelTrace, LM_HERE, result);
}

// Flat form of the call above. It tests nothing itself: null pointers and bad sizes are passed on
// and caught by the structure form.
int32_t LMBGPColorDetection(const BGP_DETECTPARAM* pParam, int32_t* plColorCount, int32_t MaxColorCount,
                            BGP_COLORINFO* pColorInfo, const uint8_t* pSrc, int32_t lBitsPerChannel,
                            int32_t lChannels, uint32_t lChannelSeq, int32_t lWidth, int32_t lHeight,
                            int32_t lBytesPerLine, int32_t lXResolution, int32_t lYResolution,
                            int32_t DetectResolution, int32_t lHasForegroundMask,
                            const uint8_t* pForegroundMask, int32_t lForegroundBytesPerLine,
                            int32_t lDetectForegroundOnly, uint8_t* pMaskROI, int32_t lROIBytesPerLine) {
    // Starts from zeroed fields and assigns by name, so the order of members in the structure does
    // not matter here.
    BGPDetectionCoreArgs a{};
    a.pParam = pParam;
    a.plColorCount = plColorCount;
    a.MaxColorCount = MaxColorCount;
    a.pColorInfo = pColorInfo;
    a.pSrc = pSrc;
    a.lBitsPerChannel = lBitsPerChannel;
    a.lChannels = lChannels;
    a.lChannelSeq = lChannelSeq;
    a.lWidth = lWidth;
    a.lHeight = lHeight;
    a.lBytesPerLine = lBytesPerLine;
    a.lXResolution = lXResolution;
    a.lYResolution = lYResolution;
    a.DetectResolution = DetectResolution;
    a.lHasForegroundMask = lHasForegroundMask;
    a.pForegroundMask = pForegroundMask;
    a.lForegroundBytesPerLine = lForegroundBytesPerLine;
    a.lDetectForegroundOnly = lDetectForegroundOnly;
    a.pMaskROI = pMaskROI;
    a.lROIBytesPerLine = lROIBytesPerLine;
    return LMBGPColorDetection(a);
}

// Gives the document threshold without building a mask. The checks run from pointers to format,
// then sizes, then the one-inch minimum, and the first that fails fixes the result. Both outputs
// are written only when the result is 1.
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
        // As in colour detection, a page under one inch or over 65535 pixels gives 2. The outputs
        // then keep whatever the caller had in them.
        result = 2;
    } else {
        int32_t got = 0;
        // Starts at the same value as the fallback, 127, so the level is defined even if the
        // search does not replace it.
        uint8_t level = 127;
        BGPDocThresholdArgs docThr{};
        docThr.ignoreDark = ignoreDark;
        docThr.ignoreLevel = ignoreLevel;
        docThr.image = image;
        docThr.bits = bits;
        docThr.channels = channels;
        docThr.order = order;
        docThr.ratio = 0.2;
        docThr.width = width;
        docThr.height = height;
        docThr.bytesPerLine = bytesPerLine;
        docThr.xRes = xRes;
        docThr.yRes = yRes;
        docThr.histRes = 100;
        docThr.fallback = 127;
        docThr.upper = 256;
        docThr.lower = 0;
        docThr.footA = 0;
        docThr.footB = 0;
        docThr.found = &got;
        docThr.threshold = &level;
        result = bgpDetectDocThreshold(docThr);
        // The level is handed out even when nothing was found. A caller that must tell a detected
        // level from a default has to read *found, which is reduced to 0 or 1.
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

namespace {

// State shared by the background steps. `src` is the caller's page, or a packed copy of it when
// source and destination are the same buffer, so srcStride need not be the stride the caller gave.
struct BackgroundArgs {
    const BGP_DETECTPARAM& p;
    const uint8_t* src;
    uint8_t* dst;
    int32_t channels;
    uint32_t order;
    int32_t width, height, srcStride, dstStride, xRes, yRes;
};

// Runs before any pixel is written, so a call rejected here leaves the destination untouched.
// Returns 1 when processing may start.
int32_t CheckBackgroundArgs(const BGP_DETECTPARAM* p, const uint8_t* src, const uint8_t* dst, int32_t bits,
                            int32_t channels, uint32_t order, int32_t width, int32_t height,
                            int32_t srcStride, int32_t dstStride, int32_t xRes, int32_t yRes) {
    // The null test has to come first, since the checks further down read through p.
    if (src == nullptr || p == nullptr || dst == nullptr || xRes <= 0 || yRes <= 0)
        return bgpWrongParameters(LM_HERE);
    if (bits != 8 || (channels != 1 && channels != 3 && channels != 4) || xRes < 50 || yRes < 50 ||
        order > 5) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support mode.\n", LM_HERE);
        return -4;
    }
    // A row of pixels must fit both strides. The product is formed in 64 bits, and a negative
    // width that slips past the comparison is caught by the width test.
    const int64_t rowBytes = (int64_t{channels} * 8 * width) >> 3;
    if (width < 1 || height < 1 || rowBytes > srcStride || rowBytes > dstStride)
        return bgpWrongParameters(LM_HERE);
    bool fillOk = true;
    // The result counts only for modes other than 0, so a fill value of -1 is accepted in mode 0
    // and refused in modes 1 and 2.
    for (const int32_t f : p->lFillColor) fillOk = fillOk && f >= 0 && f <= 255;
    // Removing everything and padding with the background colour are accepted in mode 1 alone. The
    // region size starts at 50, half a square inch, and the bound of 20 on both sensitivities
    // keeps the formulas built on them in range.
    if (p->byForegroundSensitivity > 20 || p->byBackgroundSensitivity > 20 || p->lMode < 0 || p->lMode > 2 ||
        (p->lMode != 0 && !fillOk) || ((p->lDoRemoveAll != 0 || p->lPadWithBG != 0) && p->lMode != 1) ||
        p->lPerformanceMode < 0 || p->lPerformanceMode > 2 || p->lRegionSize100In2 < 50 ||
        p->lDoRemoveAll < 0 || p->lDoRemoveAll > 2)
        return bgpWrongParameters(LM_HERE);
    return 1;
}

// Full-resolution foreground mask: 255 background candidate, 0 content.
int32_t BackgroundMask(const BackgroundArgs& a, const uint8_t* work, int32_t workChannels, int32_t workStride,
                       int32_t w150, int32_t h150, int32_t res, uint8_t* mask, int32_t maskStride) {
    const BGP_DETECTPARAM& p = a.p;
    const PageRef page{a.src, a.channels, a.order, a.width, a.height, a.srcStride, a.xRes, a.yRes};
    // The performance modes threshold the original page and do not use the working image for the
    // mask.
    if (p.lPerformanceMode != 0) return ThresholdMask(page, p, 0, 0, 255, 0, mask, maskStride);
    // Hatch removal thresholds the working image.
    const PageRef working{work, workChannels, workChannels == 1 ? 0u : 1u, w150, h150, workStride, res, res};
    return DynamicMask(p.lDisableHatchRemoval != 0 ? page : working, p.byForegroundSensitivity, 255, 0, mask,
                       a.width, a.height, maskStride, a.xRes);
}

BGPClusterSettings BackgroundSettings(int32_t planeCount, int32_t w50, int32_t h50,
                                      const BGP_DETECTPARAM& p) {
    // The grid is always 50 per inch here. The 1 passed as minimum is a placeholder that
    // minimumRegion replaces below.
    BGPClusterSettings s = bgpDetectionSettings(planeCount, w50, h50, 50, 1, 6);
    s.peakFraction = 0.05;
    s.floorFraction = 0.01;
    s.groupMinimum = 5;
    // Turns hundredths of a square inch into samples at 50 per inch, less 12 percent. The smallest
    // allowed size, 50, gives 50 * 0.88 * 2500 / 100 = 1100 samples, where the exact area would be
    // 1250.
    s.minimumRegion = static_cast<int32_t>(p.lRegionSize100In2 * 0.88 * 50 * 50 / 100);
    // Falls as sensitivity rises: 0 gives 28 + 86 = 114, 10 gives 100 and 20 gives 86.
    s.widthScale = static_cast<int32_t>((20 - p.byBackgroundSensitivity) * 1.4 + 0.5) + 86;
    s.limitNotMerged = 4;
    return s;
}

// Makes a working image and a page-size mask, clusters the colours on a grid of 50 per inch,
// adjusts the colour table and labels, then writes the destination by full removal or by snapping.
// The destination must already hold a copy of the page, because the return for no colours writes
// nothing.
int32_t Background(const BackgroundArgs& a) {
    const BGP_DETECTPARAM& p = a.p;
    // Integer scaling by 10/8: sensitivity 20 gives 25, 10 gives 12 and 0 gives 0.
    // bgpSetPaddingColor gets its address, so the value reaching the snap step may differ.
    int32_t step = (10 * p.byBackgroundSensitivity) >> 3;
    // Full removal works at the page's own horizontal resolution, other cases at 150 per inch. A
    // page of 2550 by 3300 at 300 per inch then becomes 1275 by 1650.
    const int32_t res = p.lDoRemoveAll == 2 && p.lMode == 1 ? a.xRes : 150;
    const int32_t n = a.channels == 1 ? 1 : 3;
    const int64_t w150 = int64_t{a.width} * res / a.xRes, h150 = int64_t{a.height} * res / a.yRes;
    const int64_t w50 = int64_t{a.width} * 50 / a.xRes, h50 = int64_t{a.height} * 50 / a.yRes;
    // The performance modes put a margin of 8 pixels on all four sides of the working image; mode
    // 0 has none.
    const int64_t m = p.lPerformanceMode != 0 ? 8 : 0;
    // A row holds the image and both margins. With 1275 pixels, three channels and a margin of 8
    // this is (1275 + 16) * 3 = 3873 bytes.
    const int64_t workStride = (w150 + 2 * m) * n;
    // The steps below take strides as int32_t, so a longer row is reported as out of memory before
    // the narrowing casts.
    if (workStride > INT32_MAX) return bgpNoMemory(LM_HERE, uint64_t(workStride) * uint64_t(h150 + 2 * m));
    BGPWorkBlock work(uint64_t(workStride) * uint64_t(h150 + 2 * m), false);
    if (work.get() == nullptr) return bgpNoMemory(LM_HERE, work.bytes());
    // Skips the top margin rows and the left margin pixels, so `image` is the first real pixel and
    // the margin lies at negative offsets from it. Without a margin it is the start of the block.
    uint8_t* image = work.get() + m * workStride + m * n;
    BGPPlaneBlock mask(a.width, a.height, 1);
    if (!mask.ok()) return bgpNoMemory(LM_HERE, mask.bytes());
    const int32_t ws = static_cast<int32_t>(workStride), ww = static_cast<int32_t>(w150),
                  wh = static_cast<int32_t>(h150);
    int32_t r = bgpScaleRGB(a.src, image, 8, a.channels, a.order, a.width, a.height, a.srcStride, a.xRes,
                            a.yRes, n, n == 1 ? 0 : 1, ww, wh, ws, res, p.lDisableHatchRemoval);
    if (r <= 0) return r;
    r = BackgroundMask(a, image, n, ws, ww, wh, res, mask.origin(), mask.stride());
    if (r <= 0) return r;
    MDBG_IMG(5, mask.origin(), a.width, a.height, mask.stride(), 2, a.xRes, a.xRes, "LMBGP_A_ForeROI.tif");
    // Declared outside the inner block because the padding, enclosed-colour, dilation and snapping
    // steps still need the labels. The large colour planes serve the clustering alone and stay
    // inside it.
    BGPPlaneBlock label(w50, h50, 1);
    BGP_COLORINFO table[17];
    std::memset(table, 0, sizeof(table));
    int32_t count = 0;
    const int32_t lw = static_cast<int32_t>(w50), lh = static_cast<int32_t>(h50);
    {
        BGPPlaneBlock rgb(w50, h50, 3);
        if (!rgb.ok()) return bgpNoMemory(LM_HERE, rgb.bytes());
        BGPPlaneBlock lcc(w50, h50, 3);
        if (!lcc.ok()) return bgpNoMemory(LM_HERE, lcc.bytes());
        if (!label.ok()) return bgpNoMemory(LM_HERE, label.bytes());
        const BGPPlanes rgbPlanes = rgb.planes(), lccPlanes = lcc.planes();
        int32_t counted = 0;
        MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpScaleToRGBLCC\n", LM_HERE);
        BGPScaleArgs scale{};
        // Samples come from the working image, while the mask that selects them is still at page
        // size, hence the two sets of dimensions.
        scale.src = image;
        scale.mask = mask.origin();
        scale.rgb = &rgbPlanes;
        scale.lcc = &lccPlanes;
        scale.label = label.origin();
        scale.sampleCount = &counted;
        scale.bits = 8;
        scale.channels = n;
        scale.order = n == 1 ? 0 : 1;
        scale.width = ww;
        scale.height = wh;
        scale.stride = ws;
        scale.xRes = res;
        scale.yRes = res;
        scale.maskWidth = a.width;
        scale.maskHeight = a.height;
        scale.maskStride = mask.stride();
        scale.maskRes = a.xRes;
        scale.dstWidth = lw;
        scale.dstHeight = lh;
        scale.planeStride = rgb.stride();
        scale.labelStride = label.stride();
        scale.dstRes = 50;
        scale.replace = 1;
        scale.steps = 1;
        scale.blurKind = 2;
        scale.blurSize = 1;
        scale.blurStrength = 80;
        r = bgpScaleToRGBLCC(scale);
        if (r <= 0) return r;
        MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpColorDetect\n", LM_HERE);
        r = bgpColorDetect(&rgbPlanes, &lccPlanes, label.origin(), BackgroundSettings(n, lw, lh, p), &count,
                           table, &counted);
        // No colours found is not an error: the positive result is returned and the destination
        // keeps the plain copy made by LMBGPBackgroundProcessing.
        if (r <= 0 || count == 0) return r;
    }
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpSetPaddingColor\n", LM_HERE);
    static const int32_t kLimits[3] = {90, 80, 0}, kChanges[3] = {-4, -2, 0}, kUnread[3] = {16, 4, 4};
    (void)kUnread;
    // The count, the table, the step and the labels are all passed for update, so this must run
    // before the steps that use them.
    r = bgpSetPaddingColor(p.lMode, p.lDoRemoveAll, 1, 1, p.lPadWithBG, p.lFillColor, &count, table, &step,
                           label.origin(), lw, lh, label.stride(), 1, kLimits, kChanges);
    if (r <= 0) return r;
    // A picture's flat part, which the threshold leaves as background, keeps its pixels.
    const BGPGrid workGrid{image, n, ww, wh, ws, res};
    r = bgpKeepEnclosedColours(&count, table, label.origin(), lw, lh, label.stride(), workGrid, mask.origin(),
                               a.width, a.height, mask.stride(), a.xRes, a.yRes);
    if (r <= 0) return r;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpMaskDilation\n", LM_HERE);
    // Both dilations come after bgpKeepEnclosedColours, which is thus given the mask and labels as
    // thresholding and clustering left them.
    r = bgpMaskDilation(mask.origin(), a.width, a.height, mask.stride(), 0);
    if (r <= 0) return r;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpMaskDilation\n", LM_HERE);
    r = bgpMaskDilation(label.origin(), lw, lh, label.stride(), 0);
    if (r <= 0) return r;
    const BGPPage page{a.channels, a.order, a.width, a.height, a.srcStride, a.xRes, a.yRes};
    const BGPGrid maskGrid{mask.origin(), 1, a.width, a.height, mask.stride(), a.xRes};
    if (p.lDoRemoveAll == 2 && p.lMode == 1) {
        int32_t colour[3] = {p.lFillColor[0], p.lFillColor[1], p.lFillColor[2]};
        // The fill colour is the default, and the first detected colour replaces it on request.
        // The count is tested again because two steps have had its address since the earlier test
        // for 0.
        if (p.lPadWithBG != 0 && count >= 1)
            for (int c = 0; c < 3; ++c) colour[c] = table[1].lRGB[c];
        MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpRemoveAllRegion\n", LM_HERE);
        // Full removal ends here. It works from the page and the mask and does not use the labels.
        return bgpRemoveAllRegion(colour, 8, a.src, a.dst, page, a.dstStride, maskGrid);
    }
    // Each grid carries its own resolution: 50 for the labels, `res` for the working image and the
    // page's xRes for the mask. That lets the snap step relate them to one page position.
    const BGPGrid labelGrid{label.origin(), 1, lw, lh, label.stride(), 50};
    BGPSnapSettings s{};
    s.edgeInches = 0.8f;
    s.chromaLevel = 6;
    s.neutral = 2;
    s.step = step;
    const int32_t inner[3] = {16, 4, 4}, edge[3] = {24, 4, 4};
    for (int c = 0; c < 3; ++c) s.inner[c] = inner[c], s.edge[c] = edge[c];
    s.distance = 64;
    s.hue = 6;
    // Smoothing is on in mode 0 only, the mode in which fill colours are not checked.
    s.smoothing = p.lMode == 0;
    MDBG(kLevelDetail, "", "", "[%s:%d] %s bgpColorSnap\n", LM_HERE);
    return bgpColorSnap(count, table, a.src, a.dst, page, a.dstStride, workGrid, maskGrid, labelGrid, s);
}

}  // namespace

// Validates, copies the page to the destination and then lets Background change it. Because the
// copy comes first, a page outside the size limits or one without detected colours still leaves a
// complete image in the destination.
int32_t LMBGPBackgroundProcessing(const BGP_DETECTPARAM* pParam, const uint8_t* pSrc, uint8_t* pDst,
                                  int32_t lBitsPerChannel, int32_t lChannels, uint32_t lChannelSeq,
                                  int32_t lWidth, int32_t lHeight, int32_t lSrcBytesPerLine,
                                  int32_t lDstBytesPerLine, int32_t lXResolution, int32_t lYResolution) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    int32_t result =
        CheckBackgroundArgs(pParam, pSrc, pDst, lBitsPerChannel, lChannels, lChannelSeq, lWidth, lHeight,
                            lSrcBytesPerLine, lDstBytesPerLine, lXResolution, lYResolution);
    if (result != 1) return bgpOut(kLevelTrace, LM_HERE, result);
    const size_t rowBytes = static_cast<size_t>(lChannels) * static_cast<size_t>(lWidth);
    // Skipped in place, where the destination already is the page. Only the pixel bytes of a row
    // are copied, so padding in the destination is unchanged.
    if (pDst != pSrc)
        for (int64_t y = 0; y < lHeight; ++y)
            std::memmove(pDst + y * lDstBytesPerLine, pSrc + y * lSrcBytesPerLine, rowBytes);
    // This test follows the copy on purpose of order: with result 2 the destination already holds
    // the unprocessed page.
    if (lWidth < static_cast<int>(static_cast<float>(lXResolution) + 0.5f) ||
        lHeight < static_cast<int>(static_cast<float>(lYResolution) + 0.5f) || lWidth > 65535 ||
        lHeight > 65535) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Too small document.\n", LM_HERE);
        return bgpOut(kLevelTrace, LM_HERE, 2);
    }
    // In place: the page is read from a packed copy.
    const uint8_t* src = pSrc;
    int32_t srcStride = lSrcBytesPerLine;
    // Sized 0 when the buffers differ, and then neither tested nor read. In place it holds the
    // whole page, so later steps read original pixels while the destination is being overwritten.
    BGPWorkBlock copy(pDst == pSrc ? uint64_t(rowBytes) * uint64_t(lHeight) : 0, false);
    if (pDst == pSrc) {
        if (copy.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, copy.bytes()));
        for (int64_t y = 0; y < lHeight; ++y)
            std::memcpy(copy.get() + y * int64_t(rowBytes), pSrc + y * lSrcBytesPerLine, rowBytes);
        src = copy.get();
        // The packed copy has no padding, so its stride is the row length. That fits an int32_t,
        // since the width is at most 65535 here and there are at most 4 channels.
        srcStride = static_cast<int32_t>(rowBytes);
    }
    // Matched by position with BackgroundArgs, and it takes the local src and srcStride, which may
    // point to the copy, instead of the caller's values.
    const BackgroundArgs a{*pParam,          src,          pDst,        lChannels,
                           lChannelSeq,      lWidth,       lHeight,     srcStride,
                           lDstBytesPerLine, lXResolution, lYResolution};
    result = Background(a);
    return bgpOut(kLevelTrace, LM_HERE, result);
}

#include "crop/CDCCropDeskewCont.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewContLib.h"

namespace {
std::atomic_flag gBusy = ATOMIC_FLAG_INIT;
std::atomic<bool> gBusyView{false};  // what cdcIsRunning reports

int gPageMode = 0;
int gSwitchBgMode = 0;
std::atomic<int> gCarrierSheet{0};
int gBadPixelsAdaptiveMode[2] = {};
uint8_t gBadPixelsSetRegionThr[2] = {};

int gInstance = 0;
CDCBackgroundInfo gBg[2];
CDCInputInfo gIn[2];
CDCInfo gInfo[2];
CDCDocInfo gDoc[2];
CDCOutputInfo gOut[2];

// The page background level for the ID-card detector: set by the strip driver, read by the detector,
// also from the edge clean-up that runs outside the engine's run.
class IDCardBackground {
  public:
    int get(int* out) const {
        std::lock_guard<std::mutex> hold(lock_);
        if (out != nullptr && found_) *out = value_;
        return found_;
    }
    void set(int found, int value) {
        std::lock_guard<std::mutex> hold(lock_);
        found_ = found;
        value_ = value;
    }

  private:
    mutable std::mutex lock_;
    int found_ = 0, value_ = 0;
};
IDCardBackground gIDCardBg;
int gCurWBCbStep = 0;
int gCurWBCrStep = 0;
}  // namespace

void cdcRun() {
    if (gBusy.test_and_set(std::memory_order_acquire)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Waiting...\n", LM_HERE);
        while (gBusy.test_and_set(std::memory_order_acquire)) usleep(10);
    }
    gBusyView.store(true);
}

void cdcEndRun() {
    gBusyView.store(false);
    gBusy.clear(std::memory_order_release);
}

bool cdcIsRunning() {
    return gBusyView.load();
}

void cdcSetPageMode(int mode) {
    gPageMode = mode != 0;
}
int cdcGetPageMode() {
    return gPageMode;
}
void cdcSetSwitchBgMode(int mode) {
    gSwitchBgMode = mode != 0;
}
int cdcGetSwitchBgMode() {
    return gSwitchBgMode;
}
void cdcSetCarrierSheet(int isCarrierSheet) {
    gCarrierSheet.store(isCarrierSheet != 0);
}
int cdcIsCarrierSheet() {
    return gCarrierSheet.load();
}

void cdcStoreBadPixelsSettings(int side, int adaptive, int thr) {
    const int s = side != 0;
    gBadPixelsAdaptiveMode[s] = adaptive != 0;
    gBadPixelsSetRegionThr[s] = static_cast<uint8_t>(thr & 0xFF);
}

void cdcSetBadPixelsSettings(int nIsRearSide, int nAdaptiveMode, int nRegionThr) {
    cdcStoreBadPixelsSettings(nIsRearSide, nAdaptiveMode, nRegionThr);
}

int cdcGetBadPixelsAdaptiveMode(int side) {
    return gBadPixelsAdaptiveMode[side != 0];
}
uint8_t cdcGetBadPixelsRegionThr(int side) {
    return gBadPixelsSetRegionThr[side != 0];
}

void cdcAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                         int nBlackLumVDiffStep, int nChrDiffStep) {
    LMCDCAdjustBgSettings(nIsRearSide != 0, nLumDiffStep, nLumVDiffStep, nBlackLumDiffStep,
                          nBlackLumVDiffStep, nChrDiffStep);
}

void cdcResetCDC() {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    LMResetCDC();
    cdcResetIDCardBackground();
    cdcResetWBSteps();
    cdcStoreBadPixelsSettings(0, 0, 0);
    cdcStoreBadPixelsSettings(1, 0, 0);
    gPageMode = 0;
    gSwitchBgMode = 0;
    gCarrierSheet.store(0);
    cdcAdjustBgSettings(0, 0, 0, 0, 0, 0);
    cdcAdjustBgSettings(1, 0, 0, 0, 0, 0);
    MDBG(0x80000002, "", "", "[%s:%d] %s Out\n", LM_HERE);
}

void cdcSelectInstance(int instance) {
    gInstance = instance != 0;
}
int cdcSelectedInstance() {
    return gInstance;
}
CDCBackgroundInfo* cdcGetBackgroundInfo() {
    return &gBg[gInstance];
}
CDCInputInfo* cdcGetInputInfo() {
    return &gIn[gInstance];
}
CDCInfo* cdcGetCDCInfo() {
    return &gInfo[gInstance];
}
CDCDocInfo* cdcGetDocInfo() {
    return &gDoc[gInstance];
}
CDCOutputInfo* cdcGetOutputInfo() {
    return &gOut[gInstance];
}

int cdcGetIDCardBackground(int* out) {
    return gIDCardBg.get(out);
}
void cdcSetIDCardBackground(int flag, int value) {
    gIDCardBg.set(flag != 0, flag != 0 ? value : 0);
}
void cdcResetIDCardBackground() {
    gIDCardBg.set(0, 0);
}
void cdcGetWBSteps(int* cb, int* cr) {
    if (cb != nullptr) *cb = gCurWBCbStep;
    if (cr != nullptr) *cr = gCurWBCrStep;
}
void cdcSetWBSteps(int cb, int cr) {
    gCurWBCbStep = cb;
    gCurWBCrStep = cr;
}
void cdcResetWBSteps() {
    gCurWBCbStep = 0;
    gCurWBCrStep = 0;
}

// ---------------------------------------------------------------------------------------------------
// The continuous step.

namespace {
int64_t lCDCDstWidth = 0;
int64_t lCDCDstHeight = 0;
}  // namespace

int64_t cdcDstWidth() {
    return lCDCDstWidth;
}
int64_t cdcDstHeight() {
    return lCDCDstHeight;
}
void cdcSetDstSize(int64_t width, int64_t height) {
    lCDCDstWidth = width;
    lCDCDstHeight = height;
}

int64_t cdcContFlags(int nDoCropping, int nDoCropWithinImage, int nDoDeskewing, int nDoKeepShadow,
                     int nDoSwitchBackground, int nIsPageMode, int nDoUseBackgroundLum,
                     int nDoUseBackgroundChr, int nDoFillBadPixels, int nDoErodeDarkBorder,
                     int nDoCropReferFront, int nDisableCropWithCornersT, int nDisableCropWithCornersB,
                     int nDoDeskewReferFront) {
    int64_t f = nDoCropping;
    if (nDoCropWithinImage && (nDoCropping & 0xFF) != 0 && !nDoDeskewing) f |= 0x800001;
    if (nDoDeskewing) f |= 2;
    if (nDoKeepShadow) f |= 4;
    if (gSwitchBgMode || nDoSwitchBackground) f |= 8;
    if (gPageMode || nIsPageMode) f |= 0x10;
    if (nDoUseBackgroundLum) f |= 0x20;
    if (nDoUseBackgroundChr) f |= 0x40;
    if (nDoFillBadPixels) f |= 0x4000;
    switch (nDoErodeDarkBorder) {
        case 1:
            f |= 0x10001000;
            break;
        case 3:
            f |= 0x10009000;
            break;
        case 4:
            f |= 0x10401000;
            break;
        case 5:
            f |= 0x30001000;
            break;
        default:
            f |= 0x10000000;
            break;
    }
    if (nDoCropReferFront) f |= 0x10000;
    if (nDisableCropWithCornersT) f |= 0x100000;
    if (nDisableCropWithCornersB) f |= 0x200000;
    if (nDoDeskewReferFront) f |= 0x100;
    return f;
}

int64_t cdcAdjustEdgeFill(int64_t fill, int64_t extra, int64_t shadow, double k, int64_t unit) {
    const int64_t m = static_cast<int64_t>(0.02 * static_cast<double>(unit));
    const int64_t sum = extra + shadow;
    if (fill > m && sum < 0 && sum <= -static_cast<int64_t>(k * static_cast<double>(unit)))
        return std::max(fill - m, m);
    return fill;
}

int cdcDocTypeOf(int nDetectDocType) {
    return (nDetectDocType & 3) == 3 ? 3 : (nDetectDocType & 1) ? 1 : 0;
}

bool cdcMapResult(int result, long* ret, int64_t* status) {
    struct Row {
        int result;
        long ret;
        int64_t status;
    };
    static const Row kRows[] = {
        {-2, -4003, -1007}, {-3, -4004, -1015}, {-4, -4002, -1014}, {-9, -4001, -1012}, {-10, -4003, -1013}};
    if (result == 2) {
        *ret = 0;
        *status = -1024;
        return false;
    }
    if (result >= 0) {
        *ret = 0;
        *status = 0;
        return false;
    }
    for (const Row& r : kRows)
        if (r.result == result) {
            *ret = r.ret;
            *status = r.status;
            return true;
        }
    *ret = -4000;
    *status = -1007;
    return true;
}

long cdcCropDeskewCont(uint16_t wVID, uint16_t wPID, const uint8_t* pSrc, int nIsRearSide,
                       int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                       int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                       int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                       int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor,
                       int nDoFillBadPixels, int nDoErodeDarkBorder, int nDetectDocType, int nIsPageMode,
                       int nEnableBGColor, int nBGColor, int nDoUseBackgroundLum, int nDoUseBackgroundChr,
                       int64_t lSrcBitsPerPixel, int64_t lSrcChannelSeq, int64_t lSrcWidth,
                       int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution,
                       int64_t lYResolution, int64_t lEOPGap, int64_t lResolutionUnit, int64_t lExtraCrop_Top,
                       int64_t lExtraCrop_Bottom, int64_t lExtraCrop_Left, int64_t lExtraCrop_Right,
                       int64_t lShadow_Top, int64_t lShadow_Bottom, int64_t lShadow_Left,
                       int64_t lShadow_Right, int64_t lEdgeFill_Top, int64_t lEdgeFill_Bottom,
                       int64_t lEdgeFill_Left, int64_t lEdgeFill_Right, int64_t lDetectSideRange,
                       int64_t lOrientationAngle, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB,
                       int64_t* plBadPixelsCount, float* pfSkewedAngle, int64_t* plSrcRequestLines,
                       int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plStatus) {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(0x80000002, "", "", "[%s:%d] %s In: wVID=0x%4x\n", LM_HERE, wVID);
    MDBG(0x80000002, "", "", "[%s:%d] %s In: wPID=0x%4x\n", LM_HERE, wPID);
    MDBG(0x80000002, "", "", "[%s:%d] %s In: pSrc=%p\n", LM_HERE, static_cast<const void*>(pSrc));
    const struct {
        const char* name;
        long value;
    } ints[] = {{"nIsRearSide", nIsRearSide},
                {"nDoInternalSettings", nDoInternalSettings},
                {"nAdaptiveMode", nAdaptiveMode},
                {"nIsFirstDoc", nIsFirstDoc},
                {"nDoCropping", nDoCropping},
                {"nDoCropReferFront", nDoCropReferFront},
                {"nDoCropWithinImage", nDoCropWithinImage},
                {"nDisableCropWithCornersT", nDisableCropWithCornersT},
                {"nDisableCropWithCornersB", nDisableCropWithCornersB},
                {"nDoDeskewing", nDoDeskewing},
                {"nDoDeskewReferFront", nDoDeskewReferFront},
                {"nDoKeepShadow", nDoKeepShadow},
                {"nDoSwitchBackground", nDoSwitchBackground},
                {"nDoSetPaddedColor", nDoSetPaddedColor},
                {"nDoFillBadPixels", nDoFillBadPixels},
                {"nDoErodeDarkBorder", nDoErodeDarkBorder},
                {"nDetectDocType", nDetectDocType},
                {"nIsPageMode", nIsPageMode},
                {"nEnableBGColor", nEnableBGColor},
                {"nBGColor", nBGColor},
                {"nDoUseBackgroundLum", nDoUseBackgroundLum},
                {"nDoUseBackgroundChr", nDoUseBackgroundChr},
                {"lSrcBitsPerPixel", static_cast<long>(lSrcBitsPerPixel)},
                {"lSrcChannelSeq", static_cast<long>(lSrcChannelSeq)},
                {"lSrcWidth", static_cast<long>(lSrcWidth)},
                {"lSrcHeight", static_cast<long>(lSrcHeight)},
                {"lSrcBytesPerLine", static_cast<long>(lSrcBytesPerLine)},
                {"lXResolution", static_cast<long>(lXResolution)},
                {"lYResolution", static_cast<long>(lYResolution)},
                {"lEOPGap", static_cast<long>(lEOPGap)},
                {"lResolutionUnit", static_cast<long>(lResolutionUnit)},
                {"lExtraCrop_Top", static_cast<long>(lExtraCrop_Top)},
                {"lExtraCrop_Bottom", static_cast<long>(lExtraCrop_Bottom)},
                {"lExtraCrop_Left", static_cast<long>(lExtraCrop_Left)},
                {"lExtraCrop_Right", static_cast<long>(lExtraCrop_Right)},
                {"lShadow_Top", static_cast<long>(lShadow_Top)},
                {"lShadow_Bottom", static_cast<long>(lShadow_Bottom)},
                {"lShadow_Left", static_cast<long>(lShadow_Left)},
                {"lShadow_Right", static_cast<long>(lShadow_Right)},
                {"lEdgeFill_Top", static_cast<long>(lEdgeFill_Top)},
                {"lEdgeFill_Bottom", static_cast<long>(lEdgeFill_Bottom)},
                {"lEdgeFill_Left", static_cast<long>(lEdgeFill_Left)},
                {"lEdgeFill_Right", static_cast<long>(lEdgeFill_Right)},
                {"lDetectSideRange", static_cast<long>(lDetectSideRange)},
                {"lOrientationAngle", static_cast<long>(lOrientationAngle)},
                {"byFillR", byFillR},
                {"byFillG", byFillG},
                {"byFillB", byFillB},
                {"nSwitchBgMode", gSwitchBgMode},
                {"nCDCPageMode", gPageMode}};
    for (const auto& v : ints) MDBG(0x80000002, "", "", "[%s:%d] %s In: %s=%ld\n", LM_HERE, v.name, v.value);
    lCDCDstWidth = 0;
    lCDCDstHeight = 0;
    CDCScanParam param{};
    CDCShadowParam shadow{};
    CDCResultInfo work{};
    work.Words[0] = 1;

    if (plStatus == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return -4003;
    }
    long ret = 0;
    int64_t status = 0;
    auto wrong = [&](long r, int64_t s, bool log) {
        if (log) MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        ret = r;
        status = s;
    };
    auto above = [](int v, unsigned limit) { return static_cast<unsigned>(v) > limit; };
    if (plSrcRequestLines == nullptr || pSrc == nullptr || plDstHeight == nullptr || plDstWidth == nullptr) {
        wrong(-4003, -1013, true);
    } else if (above(nIsRearSide, 1) || above(nDoCropping, 1) || above(nDoDeskewing, 1) ||
               above(nDoKeepShadow, 1) || above(nDoSwitchBackground, 1) || above(nDoSetPaddedColor, 2) ||
               above(nDoFillBadPixels, 1) || above(nIsFirstDoc, 1)) {
        wrong(-4003, -1007, true);
    } else if (lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32) {
        wrong(-4002, -1006, true);
    } else if (lSrcHeight <= 0 || lSrcWidth <= 0 || lXResolution <= 0 ||
               lSrcBytesPerLine < (lSrcBitsPerPixel * lSrcWidth + 7) / 8 || lYResolution <= 0) {
        wrong(-4003, -1007, true);
    } else if (lSrcChannelSeq > 5 || lSrcChannelSeq < 0) {
        wrong(-4002, -1006, false);
    }
    long dstW = 0, dstH = 0, request = 0;
    float angle = 0;
    if (ret == 0) {
        param.wVID = wVID;
        param.wPID = wPID;
        param.DoInternalSettings = nDoInternalSettings != 0;
        param.AdaptiveMode = nAdaptiveMode != 0;
        param.IsFirstDoc = nIsFirstDoc;
        param.Flags = cdcContFlags(nDoCropping, nDoCropWithinImage, nDoDeskewing, nDoKeepShadow,
                                   nDoSwitchBackground, nIsPageMode, nDoUseBackgroundLum, nDoUseBackgroundChr,
                                   nDoFillBadPixels, nDoErodeDarkBorder, nDoCropReferFront,
                                   nDisableCropWithCornersT, nDisableCropWithCornersB, nDoDeskewReferFront);
        param.ResolutionUnit = lResolutionUnit;
        param.EOPGap = static_cast<int64_t>(0.0333 * static_cast<double>(lResolutionUnit) + 0.5);
        param.DoPadColor = nDoSetPaddedColor;
        param.PaddedColorR = byFillR;
        param.PaddedColorG = byFillG;
        param.PaddedColorB = byFillB;
        param.OrientationAngle = lOrientationAngle;
        param.ExtraCropT = lExtraCrop_Top;
        param.ExtraCropL = lExtraCrop_Left;
        param.ExtraCropR = lExtraCrop_Right;
        param.ExtraCropB = lExtraCrop_Bottom;
        struct Fill {
            int64_t fill, extra, shadow;
            double k;
            const char* name;
            int64_t* out;
        } fills[4] = {
            {lEdgeFill_Top, lExtraCrop_Top, lShadow_Top, 0.06, "lEdgeFill_Top", &param.EdgeFillT},
            {lEdgeFill_Left, lExtraCrop_Left, lShadow_Left, 0.04, "lEdgeFill_Left", &param.EdgeFillL},
            {lEdgeFill_Right, lExtraCrop_Right, lShadow_Right, 0.04, "lEdgeFill_Right", &param.EdgeFillR},
            {lEdgeFill_Bottom, lExtraCrop_Bottom, lShadow_Bottom, 0.06, "lEdgeFill_Bottom",
             &param.EdgeFillB}};
        for (Fill& f : fills) {
            *f.out = cdcAdjustEdgeFill(f.fill, f.extra, f.shadow, f.k, lResolutionUnit);
            if (*f.out != f.fill)
                MDBG(0x80000002, "", "", "[%s:%d] %s In: Adjust EdgeFill range: %s=%d\n", LM_HERE, f.name,
                     static_cast<int>(*f.out));
        }
        param.DetectDocType = cdcDocTypeOf(nDetectDocType);
        shadow.IsRearSide = nIsRearSide;
        shadow.ShadowT = lShadow_Top;
        shadow.ShadowL = lShadow_Left;
        shadow.ShadowR = lShadow_Right;
        shadow.ShadowB = lShadow_Bottom;
        shadow.DetectSideRange = lDetectSideRange;
        LMCDCSetDefaultBackgroundColor(8, nEnableBGColor, nBGColor);
        const int result = LMCropDeskewCont(
            &param, &shadow, pSrc, 8, static_cast<int>(lSrcBitsPerPixel / 8),
            static_cast<int>(lSrcChannelSeq), static_cast<long>(lSrcWidth), static_cast<long>(lSrcHeight),
            static_cast<long>(lSrcBytesPerLine), static_cast<long>(lXResolution),
            static_cast<long>(lYResolution), &work, &angle, &request, nullptr, nullptr, &dstW, &dstH);
        const bool reset = cdcMapResult(result, &ret, &status);
        lCDCDstWidth = dstW;
        lCDCDstHeight = dstH;
        if (plBadPixelsCount != nullptr) *plBadPixelsCount = work.Words[1];
        if (pfSkewedAngle != nullptr) *pfSkewedAngle = angle;
        if (reset) {
            MDBG(0x80000002, "", "", "[%s:%d] %s Reset CDC function.\n", LM_HERE);
        }
        *plSrcRequestLines = request;
        *plDstWidth = dstW;
        *plDstHeight = dstH;
        if (reset) LMResetCDC();
    } else {
        if (plBadPixelsCount != nullptr) *plBadPixelsCount = 0;
        if (pfSkewedAngle != nullptr) *pfSkewedAngle = 0;
        if (plSrcRequestLines != nullptr) *plSrcRequestLines = 0;
        if (plDstWidth != nullptr) *plDstWidth = 0;
        if (plDstHeight != nullptr) *plDstHeight = 0;
    }
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plDstWidth=%d\n", LM_HERE, static_cast<int>(dstW));
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plDstHeight=%d\n", LM_HERE, static_cast<int>(dstH));
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plSrcRequestLines=%d\n", LM_HERE, static_cast<int>(request));
    *plStatus = status;
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plStatus=%d\n", LM_HERE, static_cast<int>(status));
    gSwitchBgMode = 0;
    gPageMode = 0;
    MDBG(0x80000002, "", "", "[%s:%d] %s MSGOut: %ld\n", LM_HERE, ret);
    return ret;
}

namespace {

// The core's kind for a caller's request: both low bits the ID card with border, else bit 0.
int LfsKind(long lType) {
    return (lType & 3) == 3 ? 3 : static_cast<int>(lType & 1);
}

// The checks both wrappers make on the source: 0 when it passes, else the return code (status written).
long LfsCheckSource(const uint8_t* pSrc, long bits, long seq, long width, long height, long bpl, long xRes,
                    long yRes, long* plStatus) {
    if (pSrc == nullptr) return cdcRefuse(plStatus, -4003, -1013);
    if ((bits != 8 && bits != 24 && bits != 32) || seq < 0 || seq > 5)
        return cdcRefuse(plStatus, -4002, -1006);
    if (width < 1 || height < 1 || xRes < 1 || yRes < 1 || width > INT_MAX / 4 || height > INT_MAX ||
        bpl < (static_cast<int64_t>(width) * bits + 7) / 8)
        return cdcRefuse(plStatus, -4003, -1007);
    return 0;
}

// The library's codes of a core result. `whole` is set when the whole image is to be taken.
long LfsMapResult(int result, int64_t sizeX, int64_t sizeY, int64_t* status, bool* whole) {
    *whole = false;
    *status = 0;
    if (result == 2 || result == 102 || result == -102 ||
        (result >= 0 && result != 106 && (sizeX <= 0 || sizeY <= 0))) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Unprocessed\n", LM_HERE);
        *status = -1024;
        *whole = true;
        return 0;
    }
    if (result == 106) {
        *whole = true;
        return 0;
    }
    long ret = 0;
    cdcMapResult(result, &ret, status);
    return ret;
}

}  // namespace

long cdcLaminatorFixedSize(const uint8_t* pSrc, void** pDst, long lSrcBitsPerPixel, long lSrcChannelSeq,
                           long lSrcWidth, long lSrcHeight, double dDocLong, double dDocShort,
                           double dDetectBorderL, double dDetectBorderS, long lSrcBytesPerLine,
                           long lDstChannelSeq, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine,
                           long* plDstWidth, long* plDstHeight, long lResolutionX, long lResolutionY,
                           long lType, long lDoSetSize, long lSetWidth, long lSetHeight, long* plStatus) {
    MDBG(0x80000001, "", "",
         "[%s:%d] %s In: pSrc=%p, lSrcBitsPerPixel=%ld, lSrcChannelSeq=%ld, lSrcWidth=%ld, lSrcHeight=%ld, "
         "lSrcBytesPerLine=%ld, lDstChannelSeq=%ld, lDoSetDstBytesPerLine=%ld, lSetDstBytesPerLine=%ld, "
         "lResolutionX=%ld, lResolutionY=%ld, lType=%ld, lDoSetSize=%ld, lSetWidth=%ld, lSetHeight=%ld, "
         "dDocLong=%f, dDocShort=%f, dDetectBorderL=%f, dDetectBorderS=%f\n",
         LM_HERE, static_cast<const void*>(pSrc), lSrcBitsPerPixel, lSrcChannelSeq, lSrcWidth, lSrcHeight,
         lSrcBytesPerLine, lDstChannelSeq, lDoSetDstBytesPerLine, lSetDstBytesPerLine, lResolutionX,
         lResolutionY, lType, lDoSetSize, lSetWidth, lSetHeight, dDocLong, dDocShort, dDetectBorderL,
         dDetectBorderS);
    if (plStatus == nullptr) return -4003;
    *plStatus = 0;
    if (pDst == nullptr || plDstWidth == nullptr || plDstHeight == nullptr)
        return cdcRefuse(plStatus, -4003, -1013);
    auto argumentFailure = [&](long ret) {
        *plDstWidth = lSrcWidth;
        *plDstHeight = lSrcHeight;
        return ret;
    };
    const long bits = lSrcBitsPerPixel;
    if (const long r = LfsCheckSource(pSrc, bits, lSrcChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine,
                                      lResolutionX, lResolutionY, plStatus))
        return argumentFailure(r);
    const int64_t srcRow = (static_cast<int64_t>(lSrcWidth) * bits + 7) / 8;
    if (lDoSetDstBytesPerLine && lSetDstBytesPerLine < srcRow)
        return argumentFailure(cdcRefuse(plStatus, -4003, -1007));
    const long outBits = cdcOutputBits(bits, lDstChannelSeq);
    if (outBits == 0) return argumentFailure(cdcRefuse(plStatus, -4002, -1006));
    const int srcBpp = static_cast<int>(bits / 8), outBpp = static_cast<int>(outBits / 8);
    if (lDoSetSize && (lSetWidth < 1 || lSetWidth > lSrcWidth || lSetHeight < 1 || lSetHeight > lSrcHeight)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Wrong size. Disable the mode to set size.\n", LM_HERE);
        lDoSetSize = 0;
    }
    int64_t doc = 0, type = 0, X = 0, Y = 0, SX = lSrcWidth, SY = lSrcHeight;
    const int core =
        LMLaminatorFixedSize(pSrc, 8, srcBpp, static_cast<int>(lSrcChannelSeq), lSrcWidth, lSrcHeight,
                             dDocLong, dDocShort, dDetectBorderL, dDetectBorderS, lSrcBytesPerLine,
                             lResolutionX, lResolutionY, 0, &doc, &type, &X, &Y, &SX, &SY, 0, LfsKind(lType));
    int64_t status = 0;
    bool whole = false;
    const long mapped = LfsMapResult(core, SX, SY, &status, &whole);
    if (mapped != 0) {
        *plDstWidth = 0;
        *plDstHeight = 0;
        *plStatus = status;
        return mapped;
    }
    // The part of the reported rectangle inside the image.
    int64_t left = 0, top = 0, right = lSrcWidth, bottom = lSrcHeight;
    if (!whole) {
        left = std::max<int64_t>(X, 0);
        right = std::min<int64_t>(X + SX, lSrcWidth);
        top = std::max<int64_t>(Y, 0);
        bottom = std::min<int64_t>(Y + SY, lSrcHeight);
        if (right <= left || bottom <= top) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Unprocessed\n", LM_HERE);
            status = -1024;
            left = top = 0;
            right = lSrcWidth;
            bottom = lSrcHeight;
        }
    }
    int64_t sizeX = right - left, sizeY = bottom - top;
    if (lDoSetSize) {
        const int64_t dx = (lSetWidth - sizeX) / 2, dy = (lSetHeight - sizeY) / 2;
        const int64_t nl = std::max<int64_t>(left - dx, 0), nt = top - std::min(dy, top);
        if (nl + lSetWidth > lSrcWidth || nt + lSetHeight > lSrcHeight) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Wrong size. Disable the mode to set size.\n",
                 LM_HERE);
        } else {
            left = nl;
            top = nt;
            sizeX = lSetWidth;
            sizeY = lSetHeight;
        }
    }
    const int64_t outRow = outBits * sizeX / 8;
    const int64_t stride = lDoSetDstBytesPerLine ? lSetDstBytesPerLine : outRow;
    uint64_t size = 0;
    // A given stride must hold an output row; in place, a larger pixel or row would overwrite source
    // pixels not yet read.
    if (stride < outRow || !MulSize(static_cast<uint64_t>(stride), static_cast<uint64_t>(sizeY), &size))
        return argumentFailure(cdcRefuse(plStatus, -4003, -1007));
    const uint8_t* cut = pSrc + top * lSrcBytesPerLine + left * srcBpp;
    if (*pDst != nullptr && cdcCopyOverwritesSource(cut, static_cast<const uint8_t*>(*pDst), srcBpp, outBpp,
                                                    sizeX, sizeY, lSrcBytesPerLine, stride)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! The output is larger than the source in place.\n",
             LM_HERE);
        return argumentFailure(cdcRefuse(plStatus, -4002, -1006));
    }
    bool owned = false;
    if (*pDst == nullptr) {
        *pDst = cdcAllocateOutput(size);
        if (*pDst == nullptr) {
            *plDstWidth = 0;
            *plDstHeight = 0;
            *plStatus = -1012;
            return -4001;
        }
        owned = true;
    }
    auto* dst = static_cast<uint8_t*>(*pDst);
    if (cdcCopyPixels(cut, dst, srcBpp, static_cast<int>(lSrcChannelSeq), outBpp,
                      static_cast<int>(lDstChannelSeq), sizeX, sizeY, lSrcBytesPerLine, stride) != kCdcOk) {
        if (owned) {
            MDBG(0x80000001, "", "", "[%s:%d] %s In: Free memory-*pDst=%p\n", LM_HERE, *pDst);
            FreeMemory(*pDst);
            *pDst = nullptr;
        }
        *plDstWidth = 0;
        *plDstHeight = 0;
        return cdcRefuse(plStatus, -4003, -1007);
    }
    *plDstWidth = static_cast<long>(sizeX);
    *plDstHeight = static_cast<long>(sizeY);
    *plStatus = static_cast<long>(status);
    MDBG(0x80000001, "", "", "[%s:%d] %s Out: DocType=%ld, DstWidth=%ld, DstHeight=%ld\n", LM_HERE,
         static_cast<long>(type), *plDstWidth, *plDstHeight);
    MDBG(0x80000001, "", "", "[%s:%d] %s MSGOut: 0, status=%ld\n", LM_HERE, *plStatus);
    return 0;
}

long cdcGetLaminatorFixedSize(const uint8_t* pSrc, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth,
                              long lSrcHeight, long lSrcBytesPerLine, int64_t* plDoGetDoc, int64_t* plDstX,
                              int64_t* plDstY, int64_t* plDstSizeX, int64_t* plDstSizeY, long lResolutionX,
                              long lResolutionY, double dDocLong, double dDocShort, double dDetectBorderL,
                              double dDetectBorderS, long lDoClip, long lType, long* plStatus) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In: pSrc=%p, lType=%ld, lDoClip=%ld\n", LM_HERE,
         static_cast<const void*>(pSrc), lType, lDoClip);
    if (plStatus == nullptr) return -4003;
    *plStatus = 0;
    if (plDstX == nullptr || plDstSizeX == nullptr || plDstSizeY == nullptr)
        return cdcRefuse(plStatus, -4003, -1013);
    if (const long r = LfsCheckSource(pSrc, lSrcBitsPerPixel, lSrcChannelSeq, lSrcWidth, lSrcHeight,
                                      lSrcBytesPerLine, lResolutionX, lResolutionY, plStatus))
        return r;
    // With lDoClip the core hands back the rectangle cut to the image.
    int64_t doc = 0, X = 0, Y = 0, SX = lSrcWidth, SY = lSrcHeight;
    const int core = LMLaminatorFixedSize(
        pSrc, 8, static_cast<int>(lSrcBitsPerPixel / 8), static_cast<int>(lSrcChannelSeq), lSrcWidth,
        lSrcHeight, dDocLong, dDocShort, dDetectBorderL, dDetectBorderS, lSrcBytesPerLine, lResolutionX,
        lResolutionY, 0, &doc, nullptr, &X, &Y, &SX, &SY, lDoClip != 0, LfsKind(lType));
    int64_t status = 0;
    bool whole = false;
    const long ret = LfsMapResult(core, SX, SY, &status, &whole);
    if (ret != 0) {
        doc = X = Y = SX = SY = 0;
    } else if (whole) {
        X = Y = 0;
        SX = lSrcWidth;
        SY = lSrcHeight;
    }
    if (plDoGetDoc != nullptr) *plDoGetDoc = doc != 0 ? 1 : 0;
    *plDstX = X;
    if (plDstY != nullptr) *plDstY = Y;
    *plDstSizeX = SX;
    *plDstSizeY = SY;
    *plStatus = static_cast<long>(status);
    MDBG(0x80000001, "", "", "[%s:%d] %s MSGOut: %ld, status=%ld\n", LM_HERE, ret, *plStatus);
    return ret;
}

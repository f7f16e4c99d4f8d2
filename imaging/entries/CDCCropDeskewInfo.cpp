// Detection-only analysis: one page through the strip driver in page mode (or the carrier-sheet engine),
// optionally read for its cut corners; angle in degrees, window and sizes in pixels of the page.
#include "entries/CDCCropDeskewInfo.h"

#include "carrier/CarrierSheet.h"
#include "carrier/CarrierState.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCReadImage.h"

namespace {

// What the analysis found, written to the outputs a caller gave.
struct Detected {
    int64_t docType = 0, ox = 0, oy = 0, w = 0, h = 0;
    float angle = 0;
    void Write(int64_t* plDetectedDocType, float* pfSkewedAngle, int64_t* plOriginX, int64_t* plOriginY,
               int64_t* plDstWidth, int64_t* plDstHeight) const {
        if (plDetectedDocType != nullptr) *plDetectedDocType = docType;
        if (pfSkewedAngle != nullptr) *pfSkewedAngle = angle;
        if (plOriginX != nullptr) *plOriginX = ox;
        if (plOriginY != nullptr) *plOriginY = oy;
        if (plDstWidth != nullptr) *plDstWidth = w;
        if (plDstHeight != nullptr) *plDstHeight = h;
    }
};

}  // namespace

int LMCropDeskewInfo(int64_t lCarrierSheet, int64_t lEnableBGColor, int64_t lBGColor, int64_t lBGThreshold,
                     int64_t lDoDetectCutCorners, const uint8_t* pSrcImage, int64_t lDepth, int64_t nChannels,
                     int64_t lChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine,
                     int64_t lSrcResolutionX, int64_t lSrcResolutionY, CDCResultInfo* pResult,
                     int64_t* plDetectedDocType, float* pfSkewedAngle, int64_t* plOriginX, int64_t* plOriginY,
                     int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plHaveCorners) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    CDCResultInfo local{};
    CDCResultInfo* res = pResult != nullptr ? pResult : &local;
    res->Words[0] = 1;
    int result = kCdcOk;
    float angle = 0;
    long ox = 0, oy = 0, w = 0, h = 0;
    int64_t docType = 0, corners = 0;
    const bool carrier = lCarrierSheet != 0;
    const int ch = static_cast<int>(nChannels);
    if (lDepth != 8 || pSrcImage == nullptr || (ch != 1 && ch != 3 && ch != 4) || lSrcHeight <= 0 ||
        lSrcWidth <= 0 || lSrcResolutionX <= 0 || lSrcBytesPerLine <= 0 || lSrcResolutionY <= 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = kCdcWrongParam;
    } else {
        CDCScanParam param{};
        param.DoInternalSettings = 1;
        param.IsFirstDoc = 1;
        param.ResolutionUnit = 300;
        param.Flags = 0x4053 | (lEnableBGColor ? 0x20 : 0) | (carrier ? 0x200 : 0) |
                      (lDoDetectCutCorners ? 0x8000000 : 0x80);
        CDCShadowParam shadow{};
        MDBG(0x80000003, "", "", "[%s:%d] %s cdcDefaultBackgroundColor\n", LM_HERE);
        cdcDefaultBackgroundColor(1, 8, static_cast<int>(lEnableBGColor), static_cast<int>(lBGColor),
                                  nullptr);
        MDBG(0x80000003, "", "", "[%s:%d] %s cdcDefaultBackgroundLumDiff\n", LM_HERE);
        cdcDefaultBackgroundLumDiff(1, 8, static_cast<int>(lBGThreshold));
        if (carrier) {
            CSParam cs{};
            cs.Fields[2] = m2sSetCarrierSheetType(0, 0);
            MDBG(0x80000003, "", "", "[%s:%d] %s LMCarrierSheet\n", LM_HERE);
            result = LMCarrierSheet(&cs, &param, &shadow, pSrcImage, static_cast<long>(lSrcWidth),
                                    static_cast<long>(lSrcHeight), static_cast<long>(lSrcBytesPerLine), 8, ch,
                                    static_cast<int>(lChannelSeq), static_cast<long>(lSrcResolutionX),
                                    static_cast<long>(lSrcResolutionY), nullptr, res, &angle, nullptr, &ox,
                                    &oy, &w, &h);
        } else {
            MDBG(0x80000003, "", "", "[%s:%d] %s LMCropDeskewCont\n", LM_HERE);
            result =
                LMCropDeskewCont(&param, &shadow, pSrcImage, 8, ch, static_cast<int>(lChannelSeq),
                                 static_cast<long>(lSrcWidth), static_cast<long>(lSrcHeight),
                                 static_cast<long>(lSrcBytesPerLine), static_cast<long>(lSrcResolutionX),
                                 static_cast<long>(lSrcResolutionY), res, &angle, nullptr, &ox, &oy, &w, &h);
        }
        if (result == kCdcOk) {
            // The read draws the analysed window, so the buffer is sized from it.
            if (carrier) cdcSelectInstance(1);
            const int64_t ow = cdcGetOutputInfo()->OutWidth, oh = cdcGetOutputInfo()->OutHeight;
            cdcSelectInstance(0);
            CdcBlock<uint8_t> buffer(
                lDoDetectCutCorners && ow > 0 && oh > 0 ? static_cast<uint64_t>(ch * ow * oh) : 0,
                "pDstImage");
            if (lDoDetectCutCorners && ow > 0 && oh > 0 && buffer.p == nullptr) {
                MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                     static_cast<unsigned>(ch * ow * oh));
                result = kCdcNoMemory;
            } else {
                int64_t rw = 0, rh = 0;
                const int seq = static_cast<int>(lChannelSeq);
                if (carrier) {
                    MDBG(0x80000003, "", "", "[%s:%d] %s LMReadCDCSImage\n", LM_HERE);
                    result = LMReadCDCSImage(pSrcImage, nullptr, buffer.p, 8, ch, seq, seq, lSrcWidth,
                                             lSrcHeight, 0, lSrcBytesPerLine,
                                             buffer.p != nullptr ? ch * ow : 0, &docType, &rw, &rh, &corners);
                } else {
                    MDBG(0x80000003, "", "", "[%s:%d] %s LMReadCDCImage\n", LM_HERE);
                    result = LMReadCDCImage(pSrcImage, nullptr, buffer.p, 8, ch, seq, seq, lSrcWidth,
                                            lSrcHeight, 0, lSrcBytesPerLine,
                                            buffer.p != nullptr ? ch * ow : 0, &docType, &rw, &rh, &corners);
                }
                if (result == kCdcOk && buffer.p != nullptr) {
                    w = static_cast<long>(rw);
                    h = static_cast<long>(rh);
                }
            }
        }
    }
    cdcDefaultBackgroundColor(1, 8, 0, 255, nullptr);
    cdcDefaultBackgroundLumDiff(1, 8, 18);
    LMResetCDC();
    Detected d;
    d.docType = docType;
    d.angle = angle;
    d.ox = ox;
    d.oy = oy;
    d.w = w;
    d.h = h;
    d.Write(plDetectedDocType, pfSkewedAngle, plOriginX, plOriginY, plDstWidth, plDstHeight);
    if (plHaveCorners != nullptr) *plHaveCorners = corners != 0;
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

long cdcCropDeskewInfo(int64_t lCarrierSheet, int64_t lEnableBGColor, int64_t lBGColor, int64_t lBGThreshold,
                       int64_t lDoDetectCutCorners, const uint8_t* pSrcImage, int64_t lDepth,
                       int64_t nChannels, int64_t lChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                       int64_t lSrcBytesPerLine, int64_t lSrcResolutionX, int64_t lSrcResolutionY,
                       int64_t* plBadPixelsCount, int64_t* plDetectedDocType, float* pfSkewedAngle,
                       int64_t* plOriginX, int64_t* plOriginY, int64_t* plDstWidth, int64_t* plDstHeight,
                       int64_t* plHaveCorners, int64_t* plStatus) {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    const struct {
        const char* name;
        int64_t value;
    } args[] = {{"lCarrierSheet", lCarrierSheet},
                {"lEnableBGColor", lEnableBGColor},
                {"lBGColor", lBGColor},
                {"lBGThreshold", lBGThreshold},
                {"lDoDetectCutCorners", lDoDetectCutCorners},
                {"lDepth", lDepth},
                {"nChannels", nChannels},
                {"lChannelSeq", lChannelSeq},
                {"lSrcWidth", lSrcWidth},
                {"lSrcHeight", lSrcHeight},
                {"lSrcBytesPerLine", lSrcBytesPerLine},
                {"lSrcResolutionX", lSrcResolutionX},
                {"lSrcResolutionY", lSrcResolutionY}};
    for (const auto& a : args)
        MDBG(0x80000002, "", "", "[%s:%d] %s In: %s=%d\n", LM_HERE, a.name, static_cast<int>(a.value));
    CDCResultInfo res{};
    res.Words[0] = 1;
    if (plStatus == nullptr) return -4003;
    long ret = 0;
    int64_t status = 0;
    int64_t docType = 0, ox = 0, oy = 0, w = 0, h = 0, corners = 0;
    float angle = 0;
    auto bgOut = [](int64_t v) { return v < 0 || v > 255; };
    if (pfSkewedAngle == nullptr || pSrcImage == nullptr || plOriginY == nullptr || plOriginX == nullptr ||
        plDstHeight == nullptr || plDstWidth == nullptr) {
        ret = -4003;
        status = -1013;
    } else if (lDepth != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || lChannelSeq > 5) {
        ret = -4002;
        status = -1008;
    } else if (lSrcHeight < 1 || lSrcWidth < 1 || lSrcResolutionX < 1 ||
               lSrcBytesPerLine < nChannels * lSrcWidth || lSrcResolutionY < 1 || lEnableBGColor > 1 ||
               lEnableBGColor < 0 || (lEnableBGColor == 1 && (bgOut(lBGColor) || bgOut(lBGThreshold)))) {
        ret = -4003;
        status = -1007;
    } else if (lChannelSeq <= 0 && nChannels != 1) {
        ret = -4002;
        status = -1008;
    }
    if (ret != 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    } else {
        const int result = LMCropDeskewInfo(
            lCarrierSheet, lEnableBGColor != 0, lBGColor, lBGThreshold, lDoDetectCutCorners, pSrcImage,
            lDepth, nChannels, lChannelSeq, lSrcWidth, lSrcHeight, lSrcBytesPerLine, lSrcResolutionX,
            lSrcResolutionY, &res, &docType, &angle, &ox, &oy, &w, &h, &corners);
        cdcMapResult(result, &ret, &status);
    }
    if (plBadPixelsCount != nullptr) *plBadPixelsCount = res.Words[1];
    const Detected d{docType, ox, oy, w, h, angle};
    d.Write(plDetectedDocType, pfSkewedAngle, plOriginX, plOriginY, plDstWidth, plDstHeight);
    if (plHaveCorners != nullptr && lDoDetectCutCorners) *plHaveCorners = corners;
    MDBG(0x80000002, "", "",
         "[%s:%d] %s Out: SkewedAngle=%f, OriginX=%d, OriginY=%d, DstWidth=%d, DstHeight=%d\n", LM_HERE,
         static_cast<double>(angle), static_cast<int>(ox), static_cast<int>(oy), static_cast<int>(w),
         static_cast<int>(h));
    *plStatus = status;
    MDBG(0x80000002, "", "", "[%s:%d] %s MSGOut: %ld\n", LM_HERE, ret);
    return ret;
}

// Detection-only analysis: one page through the strip driver in page mode (or the carrier-sheet engine),
// optionally read for its cut corners; angle in degrees, window and sizes in pixels of the page.
#include "entries/CDCCropDeskewInfo.h"

#include "carriersheet/CDCSCarrierSheet.h"
#include "carriersheet/CDCSMergeTwoSides.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCReadImage.h"

namespace {

// What the analysis found, written to the outputs a caller gave.
struct Detected {
    // Zero defaults make a step that was not reached report zeros. cdcCropDeskewInfo fills this
    // struct by position (docType, ox, oy, w, h, angle), so a reordered or inserted field changes
    // what that initialiser means.
    int64_t docType = 0, ox = 0, oy = 0, w = 0, h = 0;
    float angle = 0;
    // Tests each pointer by itself, so a caller may leave out any output without losing the
    // others.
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

// The core works in three steps: check the arguments, analyse the page through one of two engines,
// then read it for document type and corners. A failure skips the later steps but still runs
// through the common ending, which restores the engine's defaults and writes the outputs; there is
// no early return.
int LMCropDeskewInfo(const CDCCropInfoArgs& args) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    // Stands in when the caller gave no result block, so both engines can be handed a valid
    // pointer.
    CDCResultInfo local{};
    CDCResultInfo* res = args.pResult != nullptr ? args.pResult : &local;
    // Set before the argument check, so a caller's block is changed even when the arguments are
    // refused.
    res->Words[0] = 1;
    int result = kCdcOk;
    float angle = 0;
    long ox = 0, oy = 0, w = 0, h = 0;
    int64_t docType = 0, corners = 0;
    const bool carrier = args.lCarrierSheet != 0;
    const int ch = static_cast<int>(args.nChannels);
    // The stride is tested here just for being positive, and the channel order not at all.
    // cdcCropDeskewInfo compares the stride with channels times width before it calls; a direct
    // caller has to ensure that itself.
    if (args.lDepth != 8 || args.pSrcImage == nullptr || (ch != 1 && ch != 3 && ch != 4) ||
        args.lSrcHeight <= 0 || args.lSrcWidth <= 0 || args.lSrcResolutionX <= 0 ||
        args.lSrcBytesPerLine <= 0 || args.lSrcResolutionY <= 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = kCdcWrongParam;
    } else {
        CDCScanParam param{};
        param.DoInternalSettings = 1;
        param.IsFirstDoc = 1;
        param.ResolutionUnit = 300;
        // Cut-corner detection swaps bit 0x80 for 0x8000000; the two are never set together. With
        // a background colour, no carrier sheet and no corners the flags are 0x4053 | 0x20 | 0x80
        // = 0x40F3; a carrier sheet with corners and no background colour gives 0x8004253.
        param.Flags = 0x4053 | (args.lEnableBGColor ? 0x20 : 0) | (carrier ? 0x200 : 0) |
                      (args.lDoDetectCutCorners ? 0x8000000 : 0x80);
        CDCShadowParam shadow{};
        MDBG(0x80000003, "", "", "[%s:%d] %s cdcDefaultBackgroundColor\n", LM_HERE);
        // The background colour and threshold go into engine-wide defaults, not into param, so
        // they must be set before the analysis starts and put back at the end of this function.
        cdcDefaultBackgroundColor(1, 8, static_cast<int>(args.lEnableBGColor),
                                  static_cast<int>(args.lBGColor), nullptr);
        MDBG(0x80000003, "", "", "[%s:%d] %s cdcDefaultBackgroundLumDiff\n", LM_HERE);
        cdcDefaultBackgroundLumDiff(1, 8, static_cast<int>(args.lBGThreshold));
        if (carrier) {
            M2SSheetParam cs{};
            cs.CarrierSheetType = m2sSetCarrierSheetType(0, 0);
            MDBG(0x80000003, "", "", "[%s:%d] %s LMCarrierSheet\n", LM_HERE);
            long ready = 0;
            // The two engines take the same facts in a different order: this one wants width,
            // height and stride before depth and channels, LMCropDeskewCont wants them after. Many
            // of these arguments are plain integers, so the compiler won't notice a swap.
            result = LMCarrierSheet(
                &cs, &param, &shadow, args.pSrcImage, static_cast<long>(args.lSrcWidth),
                static_cast<long>(args.lSrcHeight), static_cast<long>(args.lSrcBytesPerLine), 8, ch,
                static_cast<long>(args.lChannelSeq), static_cast<long>(args.lSrcResolutionX),
                static_cast<long>(args.lSrcResolutionY), &ready, res, &angle, nullptr, &ox, &oy, &w, &h);
        } else {
            MDBG(0x80000003, "", "", "[%s:%d] %s LMCropDeskewCont\n", LM_HERE);
            result = LMCropDeskewCont(
                &param, &shadow, args.pSrcImage, 8, ch, static_cast<int>(args.lChannelSeq),
                static_cast<long>(args.lSrcWidth), static_cast<long>(args.lSrcHeight),
                static_cast<long>(args.lSrcBytesPerLine), static_cast<long>(args.lSrcResolutionX),
                static_cast<long>(args.lSrcResolutionY), res, &angle, nullptr, &ox, &oy, &w, &h);
        }
        if (result == kCdcOk) {
            // The read draws the analysed window, so the buffer is sized from it.
            if (carrier) cdcSelectInstance(1);
            // On the carrier road the window is taken from instance 1. Both numbers are fetched
            // before the selection goes back to instance 0.
            const int64_t ow = cdcGetOutputInfo()->OutWidth, oh = cdcGetOutputInfo()->OutHeight;
            cdcSelectInstance(0);
            // Sized for packed rows of ch * ow bytes: a window of 2480 x 3508 pixels in 3 channels
            // needs 26099520 bytes. The product is formed in 64 bits because ow and oh are
            // int64_t. The size is 0 when no corners are wanted or the window is empty.
            CdcBlock<uint8_t> buffer(
                args.lDoDetectCutCorners && ow > 0 && oh > 0 ? static_cast<uint64_t>(ch * ow * oh) : 0,
                "pDstImage");
            // Repeats the condition used for the size, because a null buffer means a failed
            // allocation just when one was asked for.
            if (args.lDoDetectCutCorners && ow > 0 && oh > 0 && buffer.p == nullptr) {
                MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                     static_cast<unsigned>(ch * ow * oh));
                result = kCdcNoMemory;
            } else {
                // The read runs even without a buffer, then with a null destination and a row
                // length of 0, because docType and corners get their values from it and from
                // nothing else in this function.
                int64_t rw = 0, rh = 0;
                const int seq = static_cast<int>(args.lChannelSeq);
                if (carrier) {
                    MDBG(0x80000003, "", "", "[%s:%d] %s LMReadCDCSImage\n", LM_HERE);
                    result = LMReadCDCSImage(args.pSrcImage, nullptr, buffer.p, 8, ch, seq, seq,
                                             args.lSrcWidth, args.lSrcHeight, 0, args.lSrcBytesPerLine,
                                             buffer.p != nullptr ? ch * ow : 0, &docType, &rw, &rh, &corners);
                } else {
                    MDBG(0x80000003, "", "", "[%s:%d] %s LMReadCDCImage\n", LM_HERE);
                    result = LMReadCDCImage(args.pSrcImage, nullptr, buffer.p, 8, ch, seq, seq,
                                            args.lSrcWidth, args.lSrcHeight, 0, args.lSrcBytesPerLine,
                                            buffer.p != nullptr ? ch * ow : 0, &docType, &rw, &rh, &corners);
                }
                // A page that was drawn reports the size the read returned. Without a buffer, the
                // size found by the analysis stands.
                if (result == kCdcOk && buffer.p != nullptr) {
                    w = static_cast<long>(rw);
                    h = static_cast<long>(rh);
                }
            }
        }
    }
    // Undoes the two settings made before the analysis. This also runs after refused arguments, so
    // a call leaves these defaults at 0, 255 and 18 whatever they were before it.
    cdcDefaultBackgroundColor(1, 8, 0, 255, nullptr);
    cdcDefaultBackgroundLumDiff(1, 8, 18);
    // The reset has to follow the read, which still draws from the state the analysis left in the
    // engine.
    LMResetCDC();
    // The outputs are written on failure too: zeros after refused arguments, otherwise whatever
    // the completed steps had found.
    Detected d;
    d.docType = docType;
    d.angle = angle;
    d.ox = ox;
    d.oy = oy;
    d.w = w;
    d.h = h;
    d.Write(args.plDetectedDocType, args.pfSkewedAngle, args.plOriginX, args.plOriginY, args.plDstWidth,
            args.plDstHeight);
    // Brought down to 0 or 1. It's written even when no corner detection was asked for, and is
    // then 0 unless the read reports corners anyway.
    if (args.plHaveCorners != nullptr) *args.plHaveCorners = corners != 0;
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// Positional form of the same call. plBadPixelsCount and plStatus stay null in the request, as
// this signature has no place for them.
int LMCropDeskewInfo(int64_t lCarrierSheet, int64_t lEnableBGColor, int64_t lBGColor, int64_t lBGThreshold,
                     int64_t lDoDetectCutCorners, const uint8_t* pSrcImage, int64_t lDepth, int64_t nChannels,
                     int64_t lChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine,
                     int64_t lSrcResolutionX, int64_t lSrcResolutionY, CDCResultInfo* pResult,
                     int64_t* plDetectedDocType, float* pfSkewedAngle, int64_t* plOriginX, int64_t* plOriginY,
                     int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plHaveCorners) {
    CDCCropInfoArgs a{};
    a.lCarrierSheet = lCarrierSheet;
    a.lEnableBGColor = lEnableBGColor;
    a.lBGColor = lBGColor;
    a.lBGThreshold = lBGThreshold;
    a.lDoDetectCutCorners = lDoDetectCutCorners;
    a.pSrcImage = pSrcImage;
    a.lDepth = lDepth;
    a.nChannels = nChannels;
    a.lChannelSeq = lChannelSeq;
    a.lSrcWidth = lSrcWidth;
    a.lSrcHeight = lSrcHeight;
    a.lSrcBytesPerLine = lSrcBytesPerLine;
    a.lSrcResolutionX = lSrcResolutionX;
    a.lSrcResolutionY = lSrcResolutionY;
    a.pResult = pResult;
    a.plDetectedDocType = plDetectedDocType;
    a.pfSkewedAngle = pfSkewedAngle;
    a.plOriginX = plOriginX;
    a.plOriginY = plOriginY;
    a.plDstWidth = plDstWidth;
    a.plDstHeight = plDstHeight;
    a.plHaveCorners = plHaveCorners;
    return LMCropDeskewInfo(a);
}

// Checks the arguments more finely than the core, runs the core on local outputs, and turns its
// raw result into a return code and a status through cdcMapResult. The caller's outputs are
// written at the end, on success and failure alike.
long cdcCropDeskewInfo(const CDCCropInfoArgs& a) {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    // A table of names and values lets one loop log the numeric inputs. The values are cut to int
    // for the %d format, so a larger one shows wrongly in the log but is still checked in full.
    const struct {
        const char* name;
        int64_t value;
    } args[] = {{"lCarrierSheet", a.lCarrierSheet},
                {"lEnableBGColor", a.lEnableBGColor},
                {"lBGColor", a.lBGColor},
                {"lBGThreshold", a.lBGThreshold},
                {"lDoDetectCutCorners", a.lDoDetectCutCorners},
                {"lDepth", a.lDepth},
                {"nChannels", a.nChannels},
                {"lChannelSeq", a.lChannelSeq},
                {"lSrcWidth", a.lSrcWidth},
                {"lSrcHeight", a.lSrcHeight},
                {"lSrcBytesPerLine", a.lSrcBytesPerLine},
                {"lSrcResolutionX", a.lSrcResolutionX},
                {"lSrcResolutionY", a.lSrcResolutionY}};
    for (const auto& v : args)
        MDBG(0x80000002, "", "", "[%s:%d] %s In: %s=%d\n", LM_HERE, v.name, static_cast<int>(v.value));
    CDCResultInfo res{};
    res.Words[0] = 1;
    // Without a place for the status the call ends here, and none of the caller's other outputs is
    // touched.
    if (a.plStatus == nullptr) return -4003;
    long ret = 0;
    int64_t status = 0;
    int64_t docType = 0, ox = 0, oy = 0, w = 0, h = 0, corners = 0;
    float angle = 0;
    auto bgOut = [](int64_t v) { return v < 0 || v > 255; };
    // The checks form one chain and the first failure decides the codes. The document type, bad
    // pixel count and corner outputs are optional and so are not tested.
    if (a.pfSkewedAngle == nullptr || a.pSrcImage == nullptr || a.plOriginY == nullptr ||
        a.plOriginX == nullptr || a.plDstHeight == nullptr || a.plDstWidth == nullptr) {
        ret = -4003;
        status = -1013;
    } else if (a.lDepth != 8 || (a.nChannels != 1 && a.nChannels != 3 && a.nChannels != 4) ||
               a.lChannelSeq > 5) {
        ret = -4002;
        status = -1008;
    } else if (a.lSrcHeight < 1 || a.lSrcWidth < 1 || a.lSrcResolutionX < 1 ||
               a.lSrcBytesPerLine < a.nChannels * a.lSrcWidth || a.lSrcResolutionY < 1 ||
               a.lEnableBGColor > 1 || a.lEnableBGColor < 0 ||
               (a.lEnableBGColor == 1 && (bgOut(a.lBGColor) || bgOut(a.lBGThreshold)))) {
        // The stride must hold a full row: 1000 pixels in 3 channels need at least 3000 bytes, and
        // 2999 is refused. Colour and threshold must lie in 0 to 255 just when the background
        // switch is 1; with the switch at 0 their values are ignored.
        ret = -4003;
        status = -1007;
    } else if (a.lChannelSeq <= 0 && a.nChannels != 1) {
        // Colour images need a channel order from 1 to 5, while a one-channel image passes with 0
        // or less. As this test comes last, a bad size together with order 0 reports -1007, not
        // -1008.
        ret = -4002;
        status = -1008;
    }
    if (ret != 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    } else {
        // The copy points the outputs at locals, which lets the caller's values stay as they were
        // until the result has been mapped.
        CDCCropInfoArgs core = a;
        core.lEnableBGColor = a.lEnableBGColor != 0;
        core.pResult = &res;
        core.plDetectedDocType = &docType;
        core.pfSkewedAngle = &angle;
        core.plOriginX = &ox;
        core.plOriginY = &oy;
        core.plDstWidth = &w;
        core.plDstHeight = &h;
        core.plHaveCorners = &corners;
        const int result = LMCropDeskewInfo(core);
        cdcMapResult(result, &ret, &status);
    }
    // Refused arguments give 0 here, because res was cleared and the core never ran.
    if (a.plBadPixelsCount != nullptr) *a.plBadPixelsCount = res.Words[1];
    const Detected d{docType, ox, oy, w, h, angle};
    d.Write(a.plDetectedDocType, a.pfSkewedAngle, a.plOriginX, a.plOriginY, a.plDstWidth, a.plDstHeight);
    // With corner detection off the caller's value is left as it was, unlike in the core, which
    // writes it regardless.
    if (a.plHaveCorners != nullptr && a.lDoDetectCutCorners) *a.plHaveCorners = corners;
    MDBG(0x80000002, "", "",
         "[%s:%d] %s Out: SkewedAngle=%f, OriginX=%d, OriginY=%d, DstWidth=%d, DstHeight=%d\n", LM_HERE,
         static_cast<double>(angle), static_cast<int>(ox), static_cast<int>(oy), static_cast<int>(w),
         static_cast<int>(h));
    *a.plStatus = status;
    MDBG(0x80000002, "", "", "[%s:%d] %s MSGOut: %ld\n", LM_HERE, ret);
    return ret;
}

// Positional form of the wrapper. pResult stays null because the wrapper supplies a result block
// of its own.
long cdcCropDeskewInfo(int64_t lCarrierSheet, int64_t lEnableBGColor, int64_t lBGColor, int64_t lBGThreshold,
                       int64_t lDoDetectCutCorners, const uint8_t* pSrcImage, int64_t lDepth,
                       int64_t nChannels, int64_t lChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                       int64_t lSrcBytesPerLine, int64_t lSrcResolutionX, int64_t lSrcResolutionY,
                       int64_t* plBadPixelsCount, int64_t* plDetectedDocType, float* pfSkewedAngle,
                       int64_t* plOriginX, int64_t* plOriginY, int64_t* plDstWidth, int64_t* plDstHeight,
                       int64_t* plHaveCorners, int64_t* plStatus) {
    CDCCropInfoArgs a{};
    a.lCarrierSheet = lCarrierSheet;
    a.lEnableBGColor = lEnableBGColor;
    a.lBGColor = lBGColor;
    a.lBGThreshold = lBGThreshold;
    a.lDoDetectCutCorners = lDoDetectCutCorners;
    a.pSrcImage = pSrcImage;
    a.lDepth = lDepth;
    a.nChannels = nChannels;
    a.lChannelSeq = lChannelSeq;
    a.lSrcWidth = lSrcWidth;
    a.lSrcHeight = lSrcHeight;
    a.lSrcBytesPerLine = lSrcBytesPerLine;
    a.lSrcResolutionX = lSrcResolutionX;
    a.lSrcResolutionY = lSrcResolutionY;
    a.plBadPixelsCount = plBadPixelsCount;
    a.plDetectedDocType = plDetectedDocType;
    a.pfSkewedAngle = pfSkewedAngle;
    a.plOriginX = plOriginX;
    a.plOriginY = plOriginY;
    a.plDstWidth = plDstWidth;
    a.plDstHeight = plDstHeight;
    a.plHaveCorners = plHaveCorners;
    a.plStatus = plStatus;
    return cdcCropDeskewInfo(a);
}

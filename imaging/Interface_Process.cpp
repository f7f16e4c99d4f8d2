// The processing entry points: blank-page detection, despeckle and the barcode hand-off. The other
// processing entry points come with their modules.
#include "BPblankmain.h"
#include "Barcode.h"
#include "DespeckleBW.h"
#include "InterfaceFrame.h"
#include "Interface_INT.h"
#include "debug.h"
#include "include/Lumetra.h"

namespace {

constexpr uint32_t kLevelModule = 1;

// Bit depth handed to the blank-page decision for a colour mode; other modes pass unchanged.
uint8_t BlankPageDepth(uint8_t scanMode) {
    switch (scanMode) {
        case LM_MODE_GRAY:
            return 8;
        case LM_MODE_RGB:
            return 24;
        case LM_MODE_RGBX:
        case LM_MODE_XRGB:
            return 32;
        default:
            // Black and white arrives as mode value 1, which is also its depth in bits, so it
            // needs no case of its own.
            return scanMode;
    }
}

// Common exit of BarcodeDetection: stores the status if the caller gave a place for it, logs, and
// hands `result` back unchanged. `line` is the line of the return statement, so the log tells
// which exit was taken.
long BarcodeDone(long result, long status, long* plStatus, int line) {
    if (plStatus != nullptr) *plStatus = status;
    MDBG(kLevelModule, "", "", "[%s:%d] %s out\n", "Interface", line, "BarcodeDetection");
    return result;
}

}  // namespace

extern "C" {

// The page is only judged, so `pDes` is logged and otherwise left alone. The source is checked
// before the block: when both are null the caller gets the input buffer error. Blank and not blank
// both set result 0, so a caller has to tell them apart by the status, SS_BLANKPAGE or 0.
LUMETRA_API long BlankPageDetection(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    EntryFrame frame(__LINE__, __func__);
    frame.LogIn();
    frame.LogPointers(pSrc, pDes, pNi);
    if (pSrc == nullptr) {
        frame.SetResult(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
        return frame.Finish(plStatus, pNi, nullptr);
    }
    if (pNi == nullptr) {
        frame.SetResult(ERR_BADVALUE, SS_ILLEGALDATA);
        // Finish gets null in place of the block because there is none to work on.
        return frame.Finish(plStatus, nullptr, nullptr);
    }
    NIDATA& ni = *pNi;
    MDBG(kLevelModule, "", "", "[%s:%d] %s in(new): TH= %d \n", "Interface", __LINE__, __func__,
         ni.OutImage.BlankThreshold);
    DumpInput(pSrc, ni, "Blank_in.tif");
    if (plStatus != nullptr) *plStatus = 0;
    const NIINIMAGE& in = ni.InImage;
    const int result =
        blank_page2(static_cast<const unsigned char*>(pSrc), static_cast<int>(in.BytesPerLine),
                    static_cast<int>(in.Pixel), static_cast<int>(in.Line), in.XRes,
                    BlankPageDepth(in.ScanMode), static_cast<double>(ni.OutImage.BlankThreshold), pNi);
    // The output size is the input size whatever the decision was, and it is stored even when the
    // detection failed.
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    // blank_page2 answers 1 for blank, 0 for not blank and 2 for lack of memory; any other value
    // is reported as unknown.
    if (result == 1) {
        MDBG(kLevelModule, "", "", "[%s:%d] %s out(Success-blank) \n", "Interface", __LINE__, __func__);
        frame.SetResult(0, SS_BLANKPAGE);
    } else if (result == 2) {
        MDBG(kLevelModule, "", "", "[%s:%d] %s out(Fail-low memory) \n", "Interface", __LINE__, __func__);
        frame.SetResult(ERR_LOWMEMORY, 0);
    } else if (result != 0) {
        MDBG(kLevelModule, "", "", "[%s:%d] %s out(Fail-unknow) \n", "Interface", __LINE__, __func__);
        frame.SetResult(ERR_UNKNOWN, 0);
    } else {
        MDBG(kLevelModule, "", "", "[%s:%d] %s out(Success-Not blank) \n", "Interface", __LINE__, __func__);
        frame.SetResult(0, 0);
    }
    return frame.Finish(plStatus, pNi, nullptr);
}

// The checks run in a fixed order, buffers, block, then depth, and the first that fails ends the
// call. Until CheckBlock has passed, Finish is given null for the block, and `pDes` reaches it
// only once the filter has run.
LUMETRA_API long DoDespeckle(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    EntryFrame frame(__LINE__, __func__);
    frame.LogIn();
    frame.LogPointers(pSrc, pDes, pNi);
    if (plStatus != nullptr) *plStatus = 0;
    if (!frame.CheckBuffers(pSrc, pDes)) return frame.Finish(plStatus, nullptr, nullptr);
    if (!frame.CheckBlock(pNi)) return frame.Finish(plStatus, nullptr, nullptr);
    NIDATA& ni = *pNi;
    // Only modes below LM_MODE_GRAY meet the condition, as the filter works on 1-bit pages; others
    // are to be refused with the BadValue kind of failure.
    if (!frame.CheckDepth(ni, ni.InImage.ScanMode < LM_MODE_GRAY, EntryFrame::DepthFailure::BadValue)) {
        return frame.Finish(plStatus, pNi, nullptr);
    }
    MDBG(kLevelModule, "", "", "[%s:%d] %s DoDespeckle in\n", "Interface", __LINE__, __func__);
    const NIINIMAGE& in = ni.InImage;
    const int result = DespeckleBW(static_cast<unsigned char*>(pSrc), reinterpret_cast<unsigned char**>(pDes),
                                   in.Pixel, in.Line, ni.OutImage.Noise.ratio, ni.OutImage.Noise.dotsNumber,
                                   'b', ni.OutImage.Noise.isZeroBlack != 0);
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    // Rows of 1-bit pixels are rounded up to whole bytes: 1653 pixels give 1660 / 8 = 207. The sum
    // is made in 64 bits so that adding 7 cannot wrap for a width near the 32-bit limit.
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((uint64_t{in.Pixel} + 7) / 8);
    MDBG(kLevelModule, "", "", "[%s:%d] %s DoDespeckle out\n", "Interface", __LINE__, __func__);
    if (result == -2) {
        frame.SetResult(ERR_LOWMEMORY, SS_LOWMEMORY);
    } else if (result == -3) {
        frame.SetResult(ERR_NOTSUPPORT, SS_NOTSUPPORT);
    } else if (result == -4) {
        frame.SetResult(ERR_ILLEGALDATA, SS_ILLEGALDATA);
    } else {
        frame.SetResult(0, 0);
    }
    return frame.Finish(plStatus, pNi, pDes);
}

LUMETRA_API long BarcodeDetection(void* pSrc, void** pDes, NIDATA* pNi, void* pRequest, long* plStatus) {
    MDBG(kLevelModule, "", "", "[%s:%d] %s in\n", "Interface", __LINE__, "BarcodeDetection");
    if (pSrc == nullptr)
        return BarcodeDone(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, plStatus, __LINE__);
    // One answer serves all three pointers, so the caller cannot tell from it which one was null.
    if (pNi == nullptr || pRequest == nullptr || pDes == nullptr)
        return BarcodeDone(ERR_BADVALUE, SS_BADARGUMENT, plStatus, __LINE__);
    auto* request = static_cast<BarcodeRequest*>(pRequest);
    const NIINIMAGE& in = pNi->InImage;
    // A request size of -1 passes without a check against the page; otherwise it must lie between
    // 0 and the page size, limits included. On a page 600 pixels wide 600 passes, while 601 and -2
    // are refused. The sign is tested before the cast, so the unsigned comparison sees no negative
    // value.
    const bool wide =
        request->Pixel != -1 && (request->Pixel < 0 || static_cast<uint32_t>(request->Pixel) > in.Pixel);
    const bool tall =
        request->Line != -1 && (request->Line < 0 || static_cast<uint32_t>(request->Line) > in.Line);
    if (wide || tall) return BarcodeDone(ERR_BADVALUE, SS_ILLEGALDATA, plStatus, __LINE__);
    // A local status gives BarcodeRecognize a valid place to write even when `plStatus` is null,
    // and it stays 0 if nothing is written.
    long status = 0;
    const long result = BarcodeRecognize(pSrc, pDes, pNi, request, &status);
    return BarcodeDone(result, status, plStatus, __LINE__);
}

// The fourth argument is dropped: null is passed on whatever the caller gave.
LUMETRA_API long lThreshold(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* plStatus) {
    return INT_lThreshold(pSrc, pDes, pNi, nullptr, plStatus);
}

}  // extern "C"

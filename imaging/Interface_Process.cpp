// The processing entry points.
#include "Barcode.h"
#include "debug.h"
#include "include/Lumetra.h"

namespace {

constexpr uint32_t kLevelBarcode = 1;

long BarcodeDone(long result, long status, long* plStatus, int line) {
    if (plStatus != nullptr) *plStatus = status;
    MDBG(kLevelBarcode, "", "", "[%s:%d] %s out\n", "Interface", line, "BarcodeDetection");
    return result;
}

}  // namespace

extern "C" {

LUMETRA_API long BarcodeDetection(void* pSrc, void** pDes, NIDATA* pNi, void* pRequest, long* plStatus) {
    MDBG(kLevelBarcode, "", "", "[%s:%d] %s in\n", "Interface", __LINE__, "BarcodeDetection");
    if (pSrc == nullptr)
        return BarcodeDone(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, plStatus, __LINE__);
    if (pNi == nullptr || pRequest == nullptr || pDes == nullptr)
        return BarcodeDone(ERR_BADVALUE, SS_BADARGUMENT, plStatus, __LINE__);
    auto* request = static_cast<BarcodeRequest*>(pRequest);
    const NIINIMAGE& in = pNi->InImage;
    const bool wide =
        request->Pixel != -1 && (request->Pixel < 0 || static_cast<uint32_t>(request->Pixel) > in.Pixel);
    const bool tall =
        request->Line != -1 && (request->Line < 0 || static_cast<uint32_t>(request->Line) > in.Line);
    if (wide || tall) return BarcodeDone(ERR_BADVALUE, SS_ILLEGALDATA, plStatus, __LINE__);
    long status = 0;
    const long result = BarcodeRecognize(pSrc, pDes, pNi, request, &status);
    return BarcodeDone(result, status, plStatus, __LINE__);
}

}  // extern "C"

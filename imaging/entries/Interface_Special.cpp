// The special-paper entry points: PatchCode reads the patch code of a separator sheet or draws a sheet of
// a patch-code type. The patch-code busy flag is held for the call.
#include <cstdint>

#include "core/debug.h"
#include "entries/InterfaceFrame.h"
#include "include/Lumetra.h"
#include "patchcode/PCRPatchCode.h"

namespace {

#define LM_IF "Interface", __LINE__, __func__

// The busy flag of one PatchCode call, cleared on every way out.
class PatchCodeBusy {
  public:
    PatchCodeBusy() { pcrSetBusyFlag(); }
    ~PatchCodeBusy() { pcrClearBusyFlag(); }
    PatchCodeBusy(const PatchCodeBusy&) = delete;
    PatchCodeBusy& operator=(const PatchCodeBusy&) = delete;
};

bool IsPatchCodeType(long type) {
    return type >= PATCH_CODE_10 && type <= PATCH_CODE_1;
}

void LogCreateExit(long type, const NIDATA& ni) {
    MDBG(kLevelFrame, "", "",
         "[%s:%d] %s Out: CreateType=%d, OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", LM_IF,
         static_cast<int>(type), static_cast<int>(ni.OutImage.ImageWidth),
         static_cast<int>(ni.OutImage.ImageHeight));
}

// Draws the sheet of `type` into *pDes.
long CreatePatchSheet(long type, void** pDes, NIDATA& ni, long seq, long* status) {
    DefaultOutMode(ni);
    const NIINIMAGE& in = ni.InImage;
    long bytesPerLine = 0;
    const long result =
        pcrPatchCodeCreator(type, reinterpret_cast<uint8_t**>(pDes), &bytesPerLine, in.BitsPerPixel, seq,
                            in.Pixel, in.Line, in.XRes, in.YRes, status);
    if (in.BitsPerPixel == 1 && !WriteBackSize(ni, in.Pixel, in.Line, 1)) {
        MDBG(kLevelFrame, "", "", "[%s:%d] %s Row of %ld bytes does not fit OutImage.BW.BytesPerLine\n",
             LM_IF, bytesPerLine);
    }
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    LogCreateExit(type, ni);
    if (*status >= PATCH_CODE_10 && *status <= PATCH_CODE_1) {
        MDBG(kLevelFrame, "", "", "[%s:%d] %s Out: *pDes=%p\n", LM_IF, *pDes);
    }
    if (result >= 0 && *pDes != nullptr) {
        DumpOutput(*pDes, ni, static_cast<uint8_t>(ni.OutImage.OutMode & LM_MODE_MASK),
                   PageDumpName("LMPCR_", in.CurPages, "_pDes.tif").c_str(),
                   static_cast<uint64_t>(bytesPerLine));
    }
    return result;
}

}  // namespace

extern "C" {

LUMETRA_API long PatchCode(void* pSrc, void** pDes, NIDATA* pNi, long* plCreateType, long* plStatus) {
    PatchCodeBusy busy;
    MDBG(kLevelFrame, "", "", "[%s:%d] %s In\n", LM_IF);
    MDBG(kLevelFrame, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, plCreateType=%p\n", LM_IF, pSrc,
         static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(plCreateType));
    long result = 0, status = 0;
    if (pNi == nullptr) {
        MDBG(kLevelFrame, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p\n", LM_IF, static_cast<void*>(pNi));
        result = ERR_BADVALUE;
        status = SS_BADARGUMENT;
    } else {
        NIDATA& ni = *pNi;
        const NIINIMAGE& in = ni.InImage;
        if (pSrc != nullptr) DumpInput(pSrc, ni, PageDumpName("LMPCR_", in.CurPages, "_pSrc.tif").c_str());
        MDBG(kLevelMembers, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n",
             LM_IF, in.ScanType, in.ScanMode);
        MDBG(kLevelMembers, "", "", "[%s:%d] %s In: pNi->InImage.CurPages=%d\n", LM_IF, in.CurPages);
        const bool create = plCreateType != nullptr && IsPatchCodeType(*plCreateType);
        const long seq = ChannelSequence(in.ScanMode & LM_MODE_MASK);
        if (create && pDes == nullptr) {
            MDBG(kLevelFrame, "", "", "[%s:%d] %s Error!!Illegal input buffer: pDes=%p\n", LM_IF,
                 static_cast<void*>(pDes));
            result = ERR_ILLEGALINPUTBUFFER;
            status = SS_ILLEGALINPUTBUFFER;
            LogCreateExit(*plCreateType, ni);
        } else if (create) {
            result = CreatePatchSheet(*plCreateType, pDes, ni, seq, &status);
        } else if (pSrc == nullptr) {
            MDBG(kLevelFrame, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p\n", LM_IF, pSrc);
            result = ERR_ILLEGALINPUTBUFFER;
            status = SS_ILLEGALINPUTBUFFER;
        } else {
            result = pcrPatchCodeReader(RegionStart(pSrc, in), in.BitsPerPixel, seq, in.Pixel, in.Line,
                                        static_cast<long>(RegionStride(in)), in.XRes, in.YRes, &status);
            MDBG(kLevelFrame, "", "", "[%s:%d] %s Out: PatchCodeType=%d\n", LM_IF, static_cast<int>(status));
        }
    }
    if (plStatus != nullptr) *plStatus = status;
    MDBG(kLevelFrame, "", "", "[%s:%d] %s Out: Msg=%d, Status=%d\n", LM_IF, static_cast<int>(result),
         static_cast<int>(status));
    return result;
}

}  // extern "C"

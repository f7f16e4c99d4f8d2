// The punch-hole entry points: checks of the block and buffers, dumps, and the workers called with the
// block's size, resolution, colour mode, the background gray as fill for all three channels and
// sensitivity 50; a worker's failure is returned with the status -1015.
#include "core/ImageSize.h"
#include "entries/InterfaceFrame.h"
#include "include/Lumetra.h"
#include "punchhole/PHRPunchHole.h"

namespace {

constexpr int32_t kSensitivity = 50;

enum class PunchEntry { Removal, Detection, Repair };

// The checks of all three in their order; false with the frame's result set. A source whose rows are not
// packed, whose mode needs another depth, or whose size does not fit the workers is refused as a bad depth.
bool Admit(EntryFrame& frame, void* pSrc, void** pDes, NIDATA* pNi, long* plStatus) {
    if (plStatus == nullptr) {
        frame.SetResult(ERR_BADVALUE, 0);
        return false;
    }
    if (!frame.CheckBlock(pNi) || !frame.CheckBuffers(pSrc, pDes)) return false;
    const NIINIMAGE& in = pNi->InImage;
    const uint8_t mode = in.ScanMode & LM_MODE_MASK;
    if (!frame.CheckScanMode(*pNi, mode > 1)) return false;
    const bool depth = in.BitsPerPixel == 8 || in.BitsPerPixel == 24;
    const bool matching = (mode == LM_MODE_GRAY) == (in.BitsPerPixel == 8) &&
                          (mode != LM_MODE_RGB || in.BitsPerPixel == 24) && mode != LM_MODE_RGBX &&
                          mode != LM_MODE_XRGB;
    const uint64_t packed = RowBytes(in.Pixel, in.BitsPerPixel);
    const bool rows = in.BytesPerLine == 0 || in.BytesPerLine == packed;
    const bool size = in.Pixel <= uint32_t(INT32_MAX) && in.Line <= uint32_t(INT32_MAX);
    return frame.CheckDepth(*pNi, depth && matching && rows && size, EntryFrame::DepthFailure::BadValue);
}

long PunchHoleEntry(PunchEntry entry, int line, const char* name, void* pSrc, void** pDes, NIDATA* pNi,
                    PunchHoleList* list, long* plStatus) {
    EntryFrame frame(line, name);
    frame.LogIn();
    frame.LogPointers(pSrc, pDes, pNi);
    if (!Admit(frame, pSrc, pDes, pNi, plStatus)) return frame.Finish(plStatus, pNi, nullptr);
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    frame.LogMembers(ni, entry != PunchEntry::Detection);
    DumpInput(pSrc, ni, entry == PunchEntry::Repair ? "PunchHoleRepair_in.tif" : "PunchHole_in.tif");
    const auto* src = static_cast<const uint8_t*>(pSrc);
    auto** des = reinterpret_cast<uint8_t**>(pDes);
    const auto w = static_cast<int32_t>(in.Pixel), h = static_cast<int32_t>(in.Line);
    const uint8_t mode = in.ScanMode & LM_MODE_MASK, fill = in.BackgroundColor;
    int32_t r = 0;
    switch (entry) {
        case PunchEntry::Removal:
            r = PHRPunchHoleRemoval(src, w, h, in.XRes, mode, fill, fill, fill, kSensitivity, des);
            break;
        case PunchEntry::Detection:
            r = PHRPunchHoleDetection(src, w, h, in.XRes, mode, fill, fill, fill, kSensitivity, list);
            break;
        case PunchEntry::Repair:
            r = PHRPunchHoleRepair(src, w, h, in.XRes, mode, fill, fill, fill, kSensitivity, list, des);
            break;
    }
    if (r != 0) {
        frame.SetResult(r, SS_UNKNOWN);
        return frame.Finish(plStatus, pNi, nullptr);
    }
    frame.SetResult(0, 0);
    if (entry == PunchEntry::Detection) return frame.Finish(plStatus, nullptr, nullptr);
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    DumpOutput(*pDes, ni, static_cast<uint8_t>(ni.OutImage.OutMode & LM_MODE_MASK),
               entry == PunchEntry::Repair ? "PunchHoleRepair_out.tif" : "PunchHole_out.tif");
    return frame.Finish(plStatus, pNi, pDes);
}

}  // namespace

LUMETRA_API long PunchHoleRemoval(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* pStatus) {
    return PunchHoleEntry(PunchEntry::Removal, __LINE__, __func__, pSrc, pDes, pNi, nullptr, pStatus);
}

LUMETRA_API long PunchHoleDetection(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* pStatus,
                                    PunchHoleList* pList) {
    return PunchHoleEntry(PunchEntry::Detection, __LINE__, __func__, pSrc, pDes, pNi, pList, pStatus);
}

LUMETRA_API long PunchHoleRepair(void* pSrc, void** pDes, NIDATA* pNi, void* /*unused*/, long* pStatus,
                                 PunchHoleList* pList) {
    return PunchHoleEntry(PunchEntry::Repair, __LINE__, __func__, pSrc, pDes, pNi, pList, pStatus);
}

// The backend's wrappers of the image library's operations: each fills the parameter block for its one
// operation and calls it when it is bound.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "ScanRoad.h"

namespace {

// Returned in place of a library result when the operation is not bound. It equals
// ERR_ILLEGALDATA, so a caller cannot tell the two apart by the code.
constexpr long kNotBound = ERR_ILLEGALDATA;

// One processing call without its fourth argument, through the pointer type of its declaration (a
// record pointer for the crop calls).
template <typename Op>
long Call(Op op, void* in, void** out, NIDATA* ni, long* status) {
    if (op == nullptr) return kNotBound;
    return op(in, out, ni, nullptr, status);
}

// Wipes the output settings a former operation left in the same block, while InImage stays. It has
// to run before the new fields are set, and before SameMode, or it would erase them.
void ClearOut(NIDATA* ni) {
    std::memset(&ni->OutImage, 0, sizeof ni->OutImage);
}

// The output keeps the input's colour mode.
void SameMode(NIDATA* ni) {
    ni->OutImage.OutMode = ni->InImage.ScanMode;
}

void SetBackgrounds(NIDATA* ni, uint8_t colour) {
    ni->OutImage.Gray.BackgroundColor = colour;
    ni->OutImage.Color.BackgroundColorR = colour;
    ni->OutImage.Color.BackgroundColorG = colour;
    ni->OutImage.Color.BackgroundColorB = colour;
}

// Modes 1 to 3 pass unchanged; any other number becomes 0.
uint8_t DropFilter(int dropMode) {
    return dropMode >= 1 && dropMode <= 3 ? static_cast<uint8_t>(dropMode) : 0;
}

// `advDrop`: 0x41 asks AdvColorDrop2 for its fast road; AdvColorDrop takes 1, the chosen colour dropped.
static_assert(std::is_same_v<AdvColorDropProc, AdvColorDrop2Proc>,
              "both drop-out calls take the same arguments");
// targetBits picks the output: 8 fills the gray settings, 1 the black and white ones. Any other
// value leaves OutImage zeroed, and the operation is still called.
long AdvColorDropWith(AdvColorDropProc op, void* in, void** out, NIDATA* ni, int targetBits, int dropMode,
                      uint8_t advDrop, long* status) {
    if (op == nullptr) return kNotBound;
    ClearOut(ni);
    NIOUTIMAGE& o = ni->OutImage;
    if (targetBits == 8) {
        o.OutMode = 2;
        o.Gray.Mode = 2;
        o.Gray.AdvDrop = advDrop;
        o.Gray.ColorFilter = DropFilter(dropMode);
        o.Gray.DropThreshold = 10;
        o.Gray.BackgroundLevel = 247;
        o.Gray.BackgroundColor = 255;
    } else if (targetBits == 1) {
        o.OutMode = 1;
        o.BW.Mode = 0;
        o.BW.AdvDrop = advDrop;
        o.BW.ColorFilter = DropFilter(dropMode);
        o.BW.DropThreshold = 10;
        o.BW.BackgroundColor = 255;
        o.BW.BWThreshold = 128;
    }
    return op(in, out, ni, nullptr, status);
}

}  // namespace

// Goes to the library's own release function, not std::free. Unbound, it frees nothing and reports
// kNotBound.
long LM_FreeMemory(void* block) {
    return g_Lm.FreeMemory != nullptr ? g_Lm.FreeMemory(block) : kNotBound;
}

// The binding is tested before ClearOut, although Call tests it again, so that a call that cannot
// be made leaves the caller's block as it was.
long LM_GrayQuality(void* in, void** out, NIDATA* ni, int mode, long* status) {
    if (g_Lm.GrayQuality == nullptr) return kNotBound;
    ClearOut(ni);
    ni->OutImage.OutMode = 2;
    ni->OutImage.Gray.Mode = static_cast<uint8_t>(mode);
    ni->OutImage.Gray.BackgroundColor = 255;
    ni->OutImage.Gray.BackgroundLevel = 230;
    return Call(g_Lm.GrayQuality, in, out, ni, status);
}

// Asks for no output image, so out is null. The threshold is cut to a byte and has to lie in 0 to
// 255; 256 would arrive as 0.
long LM_BlankPageDetection(void* in, NIDATA* ni, int threshold, long* status) {
    if (g_Lm.BlankPageDetection == nullptr) return kNotBound;
    ClearOut(ni);
    ni->OutImage.BlankThreshold = static_cast<uint8_t>(threshold);
    ni->OutImage.RefBlankSize = 0;
    return Call(g_Lm.BlankPageDetection, in, nullptr, ni, status);
}

long LM_PunchHoleRemoval(void* in, void** out, NIDATA* ni, long* status) {
    if (g_Lm.PunchHoleRemoval == nullptr) return kNotBound;
    ClearOut(ni);
    ni->OutImage.HoleRemoval = 1;
    SameMode(ni);
    return Call(g_Lm.PunchHoleRemoval, in, out, ni, status);
}

long LM_AutoOrientation(void* in, void** out, NIDATA* ni, int aoMode, long* status) {
    if (g_Lm.AutoOrientation == nullptr) return kNotBound;
    ClearOut(ni);
    ni->OutImage.AO.AOMode = static_cast<uint8_t>(aoMode);
    SameMode(ni);
    return Call(g_Lm.AutoOrientation, in, out, ni, status);
}

// Deskew, crop, rotation and orientation go to the library in one call. The backgrounds take the
// input's own colour, so InImage.BackgroundColor has to be set before it.
long LM_DeskewCrop(void* in, void** out, NIDATA* ni, int rotate, int aoMode, const NIADJCROP& adjust,
                   long* status) {
    if (g_Lm.DeskewCrop == nullptr) return kNotBound;
    ClearOut(ni);
    NIOUTIMAGE& o = ni->OutImage;
    SameMode(ni);
    o.AutoCrop = ni->InImage.ScanType == 0 ? 0x21 : ni->InImage.ScanType == 2 ? 0x41 : 0x01;
    o.Rotate = static_cast<uint8_t>(rotate);
    o.AO.AOMode = static_cast<uint8_t>(aoMode);
    o.AdjCrop = adjust;
    SetBackgrounds(ni, ni->InImage.BackgroundColor);
    return Call(g_Lm.DeskewCrop, in, out, ni, status);
}

long LM_DoDespeckle(void* in, void** out, NIDATA* ni, int ratio, int dots, long* status) {
    if (g_Lm.DoDespeckle == nullptr) return kNotBound;
    ClearOut(ni);
    ni->OutImage.Noise.isZeroBlack = 1;
    ni->OutImage.Noise.ratio = static_cast<uint8_t>(ratio);
    ni->OutImage.Noise.dotsNumber = static_cast<uint8_t>(dots);
    SameMode(ni);
    return Call(g_Lm.DoDespeckle, in, out, ni, status);
}

// Has its own binding, apart from that of LM_AdvColorDrop2, so one of the two can work while the
// other returns kNotBound.
long LM_AdvColorDrop(void* in, void** out, NIDATA* ni, int targetBits, int dropMode, long* status) {
    return AdvColorDropWith(g_Lm.AdvColorDrop, in, out, ni, targetBits, dropMode, 1, status);
}

long LM_AdvColorDrop2(void* in, void** out, NIDATA* ni, int targetBits, int dropMode, long* status) {
    return AdvColorDropWith(g_Lm.AdvColorDrop2, in, out, ni, targetBits, dropMode, 0x41, status);
}

// Does not call ClearOut: only the fields below are written, and the rest of OutImage reaches the
// library as the caller left it.
long LM_lThreshold(void* in, void** out, NIDATA* ni, int sensitivity, long* status) {
    if (g_Lm.lThreshold == nullptr) return kNotBound;
    NIOUTIMAGE& o = ni->OutImage;
    o.OutMode = 1;
    o.BW.Mode = 1;
    o.BW.DyThreshold = static_cast<uint8_t>(sensitivity);
    o.BW.ColorFilter = 0;
    o.BW.BWThreshold = 128;
    // One bit per pixel: 2480 pixels make 310 bytes.
    o.BW.BytesPerLine = static_cast<uint16_t>(static_cast<uint16_t>(ni->InImage.Pixel) / 8);
    return Call(g_Lm.lThreshold, in, out, ni, status);
}

// HV_BG_PROCESS_MODE_NONE returns kNotBound like an unbound operation, with the block untouched.
// Otherwise InImage.BackgroundColor becomes 255 and is not set back here, so a later LM_DeskewCrop
// on the same block would take it as its background colour.
long LM_BackgroundProcess(void* in, void** out, NIDATA* ni, int type, int sensitivity, int mode, int fill,
                          long* status) {
    if (g_Lm.BackgroundProcess == nullptr || type == HV_BG_PROCESS_MODE_NONE) return kNotBound;
    ClearOut(ni);
    ni->InImage.BackgroundColor = 255;
    ni->OutImage.Mask.BackgroundSensitivity = static_cast<uint8_t>(sensitivity);
    SetBackgrounds(ni, 255);
    SameMode(ni);
    // mode counts only for smoothing, fill only for removal: removal with fill 1 gives 0xF3, with
    // any other fill 0xF1.
    if (type == HV_BG_PROCESS_MODE_SMOOTH) {
        ni->OutImage.BackgroundSmooth = mode == 1 ? 0x31 : 0x30;
    } else if (type == HV_BG_PROCESS_MODE_REMOVAL) {
        ni->OutImage.BackgroundSmooth = fill == 1 ? 0xF3 : 0xF1;
    }
    return Call(g_Lm.BackgroundProcess, in, out, ni, status);
}

long LM_SwitchBackground(void* in, void** out, NIDATA* ni, int colour, long* status) {
    if (g_Lm.SwitchBackground == nullptr) return kNotBound;
    ClearOut(ni);
    SetBackgrounds(ni, static_cast<uint8_t>(colour));
    SameMode(ni);
    return Call(g_Lm.SwitchBackground, in, out, ni, status);
}

long LM_AutoColorDetection(void* in, NIDATA* ni, int sensitivity, int modeFlag, long* status) {
    if (g_Lm.AutoColorDetection == nullptr) return kNotBound;
    ClearOut(ni);
    ni->OutImage.OutMode = modeFlag == 1 ? 0xC000 : 0x8000;
    // Keeps the threshold in 1 to 99 before it becomes a byte: 0 turns into 1, 150 into 99.
    ni->OutImage.ACThreshold = static_cast<uint8_t>(std::clamp(sensitivity, 1, 99));
    return Call(g_Lm.AutoColorDetection, in, nullptr, ni, status);
}

long LM_EdgeCleanup(void* in, void** out, NIDATA* ni, long* status) {
    if (g_Lm.EdgeCleanup == nullptr) return kNotBound;
    ClearOut(ni);
    NIOUTIMAGE& o = ni->OutImage;
    o.EdgeCleanup = 1;
    SetBackgrounds(ni, 255);
    // SetBackgrounds covers gray and colour only, so the black and white value is set here.
    o.BW.BackgroundColor = 255;
    o.Edge = NIEDGE{5, 5, 5, 5};
    SameMode(ni);
    return Call(g_Lm.EdgeCleanup, in, out, ni, status);
}

// Builds its own zeroed block from raw and takes none from the caller. Only nBPP 24 counts as
// colour; any other depth is described to the decoder as 8-bit gray.
long LM_JpegDecoder(void* data, uint32_t size, void** out, const JPEGRAWINFO& raw, long* status) {
    if (g_Lm.JpegDecoder == nullptr) return kNotBound;
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    const bool colour = raw.nBPP == 24;
    ni.InImage.ScanMode = colour ? 4 : 2;
    ni.InImage.BitsPerPixel = colour ? 24 : 8;
    ni.InImage.SamplePerPixel = colour ? 3 : 1;
    ni.InImage.Pixel = raw.nWidth;
    ni.InImage.Line = raw.nHeight;
    ni.InImage.BytesPerLine = raw.nJPEGBytesPerLine;
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(raw.nDPI);
    // The decoder takes the size by pointer; with a local copy, a value it writes back does not
    // reach the caller.
    unsigned long compressed = size;
    return g_Lm.JpegDecoder(data, out, &ni, &compressed, status);
}

// The special-paper entry points: Merge2Side (the two whole sides of a folded carrier-sheet document
// merged in one call, the block and the per-model keys turned into the merge module's switches, lengths
// in 300-dpi units), ContFormPaper (continuous form paper cut into pages, strip by strip, per side) and
// PatchCode (the patch code of a separator sheet read, or a sheet of a patch-code type drawn; the
// patch-code busy flag is held for the call).
#include "entries/Interface_Special.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "contform/CFPContFormPaper.h"
#include "core/Config.h"
#include "core/debug.h"
#include "crop/CDCCropDeskewCont.h"
#include "entries/CarrierSwitches.h"
#include "entries/InterfaceFrame.h"
#include "entries/Interface_INTKeys.h"
#include "entries/Interface_Start.h"
#include "include/Lumetra.h"
#include "orientation/AOMain.h"
#include "patchcode/PCRPatchCode.h"

namespace {

// Checks the caller's block for three kinds of special paper, turns its bits and the per-model
// settings into arguments, calls the worker module and hands size and status back. Merge2Side goes
// through MergeSides, where MergeAngles has to run before MergeLayout because the second adds half
// turns to the angles of the first. Its globals carry keys and settings from page to page, and a
// CurPages below 3 renews the keys. ContFormPaper feeds a run that lives on between calls, one per
// side, while PatchCode draws a sheet or reads one, depending on *plCreateType.
constexpr uint32_t kLevelIn = 0x80000001;
constexpr uint32_t kLevelBlock = 0x80000003;

// Merge2Side ------------------------------------------------------------------------------------------

// Process-wide, never reset by TerminateLib.
ModelKeys gMergeKeys("M2SResetSettings", "CDCAdaptiveMode");
// Set at the end of a Merge2Side call whether it worked or not; MergeSides reads it to tell the
// first call of the process from later ones.
bool gMergeRan = false;
// Makes the stored sheet type go to the merge module once per process, so the model of the first
// call to reach MergeSides decides it.
bool gMergeTypeSet = false;
// Zero until a merge gets past the checks in MergeSides; later merges overwrite it.
M2SMergeArgs gLastMerge{};

// The length is bounded by the array, so a model text that fills the field without a terminator is
// still read correctly.
std::string ModelOf(const NIDATA& ni) {
    return std::string(ni.Model, strnlen(ni.Model, sizeof ni.Model));
}

// The destination channel sequence of a block: the source's for 8 bits, else by OutMode.
int64_t DestinationSequence(const NIDATA& ni, int64_t source) {
    // Gray data has no channels to reorder, so OutMode is ignored. For 24 bits with OutMode 16 the
    // result is 5; an OutMode not listed below keeps the source's order.
    if (ni.InImage.BitsPerPixel == 8) return source;
    switch (ni.OutImage.OutMode & LM_MODE_MASK) {
        case 8:
            return 2;
        case 16:
            return 5;
        case 4:
            return 1;
        default:
            return source;
    }
}

// The orientation hook on one side: -((a / 128) mod 360) degrees, false when it fails or is negative.
bool HookAngle(const void* src, const NIDATA& ni, int* angle) {
    const NIINIMAGE& in = ni.InImage;
    const NIAO& ao = ni.OutImage.AO;
    MDBG(0x80000002, "", "", "[%s:%d] %s DetectAngle In\n", LM_HERE);
    long a = 0;
    // The hook gets the orientation mode and the search area from the block's AO part. Its answer
    // counts 128 steps to the degree, so a = 11520 gives 11520 / 128 = 90 and an angle of -90, and
    // a = 46080 gives 360, which the modulo turns into 0.
    const long r = g_pfnDetectAngle(static_cast<const uint8_t*>(src), &a, in.BitsPerPixel, in.Pixel, in.Line,
                                    in.BytesPerLine, in.XRes, nullptr, nullptr, 1, ao.AOMode, ao.AreaLeft,
                                    ao.AreaTop, ao.AreaRight, ao.AreaBottom);
    MDBG(0x80000002, "", "", "[%s:%d] %s DetectAngle Out\n", LM_HERE);
    // *angle stays untouched here, so a caller may use it only after a true result.
    if (r != 0 || a < 0) return false;
    *angle = -static_cast<int>((a / 128) % 360);
    return true;
}

// The angles and the deskew switch of Rotate and Merge2Side bits 1, 2 and 5; false when Rotate 1 comes
// without both sides.
bool MergeAngles(const void* front, const void* rear, const NIDATA& ni, M2SMergeArgs& a) {
    const NIOUTIMAGE& o = ni.OutImage;
    const bool toFront = (o.Merge2Side & 0x20) != 0;
    static const int kPreset[4] = {0, 90, 270, 180};
    // Bits 1 and 2 form an index from 0 to 3: a Merge2Side of 0x05 gives (5 >> 1) & 3 = 2 and so
    // 270 degrees for the rear. Detection on the rear side may replace this preset further down.
    a.nRearRotateAngle = kPreset[(o.Merge2Side >> 1) & 3];
    switch (o.Rotate) {
        case 1:
            a.nDoDeskew = 1;
            // The deskew switch is already set at this point, but a false result makes MergeSides
            // drop the whole argument block.
            return ni.InImage.ScanType == 2;
        case 2:
        case 6: {
            // Rotate 2 and 6 differ only here: both detect the orientation, but 6 leaves the
            // deskew off.
            a.nDoDeskew = o.Rotate == 2;
            // Without an installed hook the merge goes on with the preset angles, and
            // nGetRotateAngle stays 0.
            if (g_pfnDetectAngle == nullptr) break;
            int angle = 0;
            if (HookAngle(front, ni, &angle)) {
                // Set only once an angle was really found; MergeLayout tests it before it turns
                // nRotateAngle. With bit 5 clear the one angle found goes to nRotateAngle, with
                // bit 5 set each side keeps its own.
                a.nGetRotateAngle = 1;
                (toFront ? a.nFrontRotateAngle : a.nRotateAngle) = angle;
            }
            // The rear is examined only when bit 5 asks for angles per side. A failure here leaves
            // the preset rear angle and the front's result in place.
            if (toFront && HookAngle(rear, ni, &angle)) {
                a.nGetRotateAngle = 1;
                a.nRearRotateAngle = angle;
            }
            break;
        }
        case 3:
        case 4:
        case 5:
            a.nDoDeskew = 1;
            a.nGetRotateAngle = 1;
            (toFront ? a.nFrontRotateAngle : a.nRotateAngle) = o.Rotate == 3 ? 90 : o.Rotate == 4 ? 270 : 180;
            break;
        default:
            a.nDoDeskew = 0;
            break;
    }
    return true;
}

// Merge2Side bits 3, 4, 6 and 7: side recognition and the vertical merge.
void MergeLayout(const NIDATA& ni, M2SMergeArgs& a) {
    // Needs the results of MergeAngles, since it adds to the angles rather than setting them.
    const uint8_t m = ni.OutImage.Merge2Side;
    a.nDoVerticalMerge = (m >> 7) & 1;
    a.nFrontVerticalNoFlip = 0;
    if (a.nDoVerticalMerge) {
        // Bit 5 is tested before bit 6, so with both set the choice of bit 5 applies, and
        // nRotateAngle then turns only if AutoCrop bit 4 is set as well.
        if (m & 0x20) {
            a.nFrontVerticalNoFlip = 1;
            if ((ni.OutImage.AutoCrop & 0x10) && a.nGetRotateAngle == 1) a.nRotateAngle += 180;
        } else if (m & 0x40) {
            if (a.nGetRotateAngle == 1) a.nRotateAngle += 180;
            a.nFrontVerticalNoFlip = 1;
        } else {
            // With neither bit set both sides take a half turn. Sums are not brought back below
            // 360 here: Merge2Side 0x85 gives a rear preset of 270, which becomes 450, while the
            // front goes from 0 to 180.
            a.nFrontRotateAngle += 180;
            a.nRearRotateAngle += 180;
            if (a.nGetRotateAngle == 1) a.nRotateAngle += 180;
        }
    }
    a.nDisableSideRecognize = (m >> 3) & 1;
    // Inverting the sides by bit 4 counts only while recognition is disabled by bit 3; otherwise
    // the bit is ignored.
    a.nDoSideInvert = a.nDisableSideRecognize ? (m >> 4) & 1 : 0;
}

// Picks the fill by the depth of the source, not by OutMode. One-bit and gray sources spread their
// single value over all three channels, and a depth other than 1, 8 or 24 keeps white.
void FillColour(const NIDATA& ni, M2SMergeArgs& a) {
    const NIOUTIMAGE& o = ni.OutImage;
    uint8_t fill[3] = {255, 255, 255};
    switch (ni.InImage.BitsPerPixel) {
        case 1:
            fill[0] = fill[1] = fill[2] = o.BW.BackgroundColor;
            break;
        case 8:
            fill[0] = fill[1] = fill[2] = o.Gray.BackgroundColor;
            break;
        case 24:
            fill[0] = o.Color.BackgroundColorR, fill[1] = o.Color.BackgroundColorG,
            fill[2] = o.Color.BackgroundColorB;
            break;
        default:
            break;
    }
    a.byFillR = fill[0], a.byFillG = fill[1], a.byFillB = fill[2];
}

// A call past its first checks: the carrier-sheet type, the switches and the merge; the result with *status
// set and the output width, height and bytes per line in size.
long MergeSides(void* pSrc, void** pDes, NIDATA& ni, void* pSrc2, int64_t* status, int64_t size[3]) {
    const NIINIMAGE& in = ni.InImage;
    NIOUTIMAGE& o = ni.OutImage;
    const std::string model = ModelOf(ni);
    if (!gMergeTypeSet) {
        int32_t saved = 0;
        // A setting that cannot be read counts as type 0. This step comes before the check of bit
        // 0, so even a call that is refused next has passed the type on and used up the one
        // chance.
        if (ReadPersistentSetting(model.c_str(), "M2SSHEETTYPE", &saved, nullptr, sizeof saved) != 0)
            saved = 0;
        m2sSetCarrierSheetType(1, unsigned(saved));
        gMergeTypeSet = true;
    }
    // Bit 0 is the main switch of the merge; without it the call is refused and no argument is
    // filled in.
    if ((o.Merge2Side & 1) == 0) {
        *status = -1007;
        return -4002;
    }
    M2SMergeArgs a{};
    const uint8_t mode = in.ScanMode & LM_MODE_MASK;
    a.lSrcChannelSeq = ChannelSequence(mode);
    // Written into the caller's block, and before the next line, so that DestinationSequence and
    // the later dump work with the scan mode instead of 0.
    if (o.OutMode == 0) o.OutMode = mode;
    a.lDstChannelSeq = DestinationSequence(ni, a.lSrcChannelSeq);
    // Background values from 0 to 23 switch the feature on and are passed on for both sides: 23
    // gives switch 1 and colour 23, while 24 gives switch 0 and colour 0.
    a.nEnableBGColor = in.BackgroundColor <= 23;
    a.nBGColorA = a.nBGColorB = a.nEnableBGColor ? in.BackgroundColor : 0;
    // The model text holds the wPID part at its start and the wVID part from its fifth character
    // on.
    a.wVID = Hex4(ni.Model + 4);
    a.wPID = Hex4(ni.Model);
    // A ScanType other than 2 is refused for all values of Rotate, as the merge needs both sides
    // in one call.
    if (!MergeAngles(pSrc, pSrc2, ni, a) || in.ScanType != 2) {
        *status = -1007;
        return -4002;
    }
    // True on the first call of the process, while the library's start count is 0, and for pages
    // below 3. A call for page 3 therefore goes on with the keys of the pages before it, provided
    // a call has run and the library is initialized.
    const bool first = !(gMergeRan && GetInitializeStatus() > 0) || in.CurPages < 3;
    MergeLayout(ni, a);
    // Keys are kept between pages, so a change in the settings file takes effect at the next first
    // page.
    if (first || !gMergeRan) gMergeKeys.Read(model.c_str());
    const ModelKeys& k = gMergeKeys;
    // Cropping within the image is given up as soon as any Rotate value is set.
    a.nDoCropWithinImage = (o.AutoCrop & 2) && o.Rotate == 0;
    // Bit 7 of AutoCrop forces the switch on; with the bit clear the model's key decides.
    a.nIsNotTopAlignedDoc = (o.AutoCrop & 0x80) ? 1 : k.csNotTopAligned;
    const EdgeSwitches edge = EdgeSwitchesOf(o.EdgeCleanup, k);
    a.nDoSetPaddedColor = edge.padColor;
    a.nDoErodeDarkBorder = edge.erode;
    a.nDoDetectDocType = edge.docType;
    CropMargins(ni, k, a.lExtraCrop, a.lEdgeFill);
    FillColour(ni, a);
    if (!gMergeRan || first || k.reset) ApplyEngineSettings(k);
    // A set reset key makes each page count as a first scan, and the line above then applies the
    // engine settings again for each page too.
    a.nIsFirstScan = k.reset ? 1 : first;
    a.pSrcA = static_cast<const uint8_t*>(pSrc);
    a.pSrcB = static_cast<const uint8_t*>(pSrc2);
    a.pDst = reinterpret_cast<uint8_t**>(pDes);
    a.nAdaptiveMode = k.adaptive;
    a.nDoCrop = o.AutoCrop & 1;
    a.nDoCropReferFront = (o.AutoCrop & 0x40) == 0;
    a.nDisableCropWithCornersT_F = k.cornersT[0];
    a.nDisableCropWithCornersB_F = k.cornersB[0];
    a.nDisableCropWithCornersT_R = k.cornersT[1];
    a.nDisableCropWithCornersB_R = k.cornersB[1];
    a.nDoDeskewReferFront = 0;
    const CarrierSwitches carrier = CarrierSwitchesOf(o.AutoCrop);
    a.nIsA5Sheet = carrier.a5;
    a.nCheckCarrierSheet = carrier.carrier;
    a.nDoSwitchBackground = k.switchBg;
    a.nDoFillBadPixels = k.fillBad;
    a.nIsPageMode = 1;
    a.nDoUseBgLum = k.useLum;
    a.nKeepShadow = 0;
    for (int s = 0; s < 2; ++s) {
        int64_t* sh = s ? a.lShadow_R : a.lShadow_F;
        const int* key = k.shadow[s];  // top, left, right, bottom
        // The merge module wants top, bottom, left, right, so keys of 1, 2, 3, 4 are stored as 1,
        // 4, 2, 3.
        sh[0] = key[0], sh[1] = key[3], sh[2] = key[1], sh[3] = key[2];
    }
    a.lDetectSideRange_F = k.sideRange[0];
    a.lDetectSideRange_R = k.sideRange[1];
    a.lBitsPerPixel = in.BitsPerPixel;
    a.lWidth = in.Pixel;
    a.lHeight = in.Line;
    a.lBytesPerLine = int64_t(RegionStride(in));
    a.lXResolution = in.XRes;
    a.lYResolution = in.YRes;
    a.lResolutionUnit = 300;
    // The worker needs somewhere to put these counts; they are not passed on to the caller.
    int64_t badA = 0, badB = 0;
    a.plBadPixelsCountA = &badA;
    a.plBadPixelsCountB = &badB;
    a.plDstWidth = &size[0];
    a.plDstHeight = &size[1];
    a.plDstBytesPerLine = &size[2];
    a.plStatus = status;
    // Taken before the merge, so the arguments can be looked at even when it fails. The copy also
    // holds pointers to this call's locals and buffers: after the return only its plain values may
    // be used.
    gLastMerge = a;
    return m2sMergeTwoSides(a);
}

// ContFormPaper ---------------------------------------------------------------------------------------

// The disable-cutting flag of each side, read from "CFPDisableCutting" when a side starts a run.
int gDisableCutting[2] = {0, 0};

// For ScanType 2 the page number tells the side, odd for front and even for rear: page 3 gives 0
// and page 4 gives 1. Otherwise ScanType 3 means rear and the rest front. The result indexes
// gDisableCutting, so it has to stay 0 or 1.
int SideOf(const NIINIMAGE& in) {
    if (in.ScanType == 2) return in.CurPages % 2 == 0 ? 1 : 0;
    return in.ScanType == 3 ? 1 : 0;
}

}  // namespace

// Returns a reference to the live record, so its contents change with the next merge.
const M2SMergeArgs& IntLastMergeArgs() {
    return gLastMerge;
}

// A side other than 1 is read as the front, which keeps the index within the array.
int IntContFormDisableCutting(int side) {
    return gDisableCutting[side == 1 ? 1 : 0];
}

// Merges two sides under an EngineHold that lasts until the return. Sizes go into the block only
// for result 0, *plStatus is written if given, and a negative result, a null block included,
// resets the crop and merge modules before the call ends.
LUMETRA_API long Merge2Side(void* pSrc, void** pDes, NIDATA* pNi, void* pSrc2, long* plStatus) {
    EngineHold hold;
    MDBG(kLevelIn, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pSrc2=%p\n", LM_HERE, pSrc,
         static_cast<void*>(pDes), static_cast<void*>(pNi), pSrc2);
    long result = 0;
    int64_t status = 0;
    int64_t size[3] = {0, 0, 0};
    if (pNi == nullptr) {
        result = -4003;
        status = -1013;
    } else {
        NIDATA& ni = *pNi;
        const NIINIMAGE& in = ni.InImage;
        if (pSrc != nullptr) DumpInput(pSrc, ni, PageDumpName("LMM2S_", in.CurPages, "_pSrc1.tif").c_str());
        if (pSrc2 != nullptr) DumpInput(pSrc2, ni, PageDumpName("LMM2S_", in.CurPages, "_pSrc2.tif").c_str());
        MDBG(kLevelBlock, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n",
             LM_HERE, in.ScanType, in.ScanMode);
        MDBG(kLevelBlock, "", "",
             "[%s:%d] %s In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d\n", LM_HERE,
             in.CurPages, in.BackgroundColor);
        // pSrc2 is not tested here and goes on to MergeSides as it is.
        if (pSrc == nullptr || pDes == nullptr) {
            result = -4007;
            status = -1018;
        } else if ((in.ScanMode & LM_MODE_MASK) <= 1) {
            result = -4003;
            status = -1006;
        } else {
            result = MergeSides(pSrc, pDes, ni, pSrc2, &status, size);
        }
        // A positive result leaves the size fields as they were, though the image may still be
        // dumped below.
        if (result == 0) {
            if (in.BitsPerPixel == 1) ni.OutImage.BW.BytesPerLine = uint16_t(size[2]);
            ni.OutImage.ImageWidth = uint32_t(size[0]);
            ni.OutImage.ImageHeight = uint32_t(size[1]);
        }
        MDBG(kLevelIn, "", "", "[%s:%d] %s Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d, *pDes=%p\n",
             LM_HERE, int(size[0]), int(size[1]), pDes != nullptr ? *pDes : nullptr);
        if (result >= 0 && pDes != nullptr && *pDes != nullptr)
            DumpOutput(*pDes, ni, uint8_t(ni.OutImage.OutMode & LM_MODE_MASK),
                       PageDumpName("LMM2S_", in.CurPages, ".tif").c_str(), uint64_t(size[2]));
    }
    if (plStatus != nullptr) *plStatus = long(status);
    // State from the failed page must not reach the next one, so both modules are put back to
    // their start.
    if (result < 0) {
        MDBG(kLevelIn, "", "", "[%s:%d] %s Reset.\n", LM_HERE);
        cdcResetCDC();
        m2sResetM2S();
    }
    gMergeRan = true;
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: Msg=%ld, Status=%ld\n", LM_HERE, result, long(status));
    return result;
}

// The pointers select the action: a null pNi resets both sides, null pDes and pSrc reset the side
// of this page, and a given pDes feeds a strip to the run. With pDes null but pSrc given the
// worker is not called and the result stays 0.
LUMETRA_API long ContFormPaper(void* pSrc, void** pDes, NIDATA* pNi, void** plDoGetImage, long* plStatus,
                               long lFinished, float fPaperLength, long lHolesNum, float fOverlappedT,
                               float fOverlappedB) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, plDoGetImage=%p\n", LM_HERE, pSrc,
         static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(plDoGetImage));
    long result = 0;
    int64_t status = 0;
    if (pNi == nullptr) {
        MDBG(kLevelIn, "", "", "[%s:%d] %s Reset both side.\n", LM_HERE);
        cfpReset(0, &status);
        // Only the result of the rear reset is returned; the front's is dropped.
        result = cfpReset(1, &status);
    } else {
        NIDATA& ni = *pNi;
        const NIINIMAGE& in = ni.InImage;
        MDBG(kLevelIn, "", "",
             "[%s:%d] %s In: lFinished=%ld, fPaperLength=%f, lHolesNum=%ld, fOverlappedT=%f, "
             "fOverlappedB=%f\n",
             LM_HERE, lFinished, double(fPaperLength), lHolesNum, double(fOverlappedT), double(fOverlappedB));
        MDBG(kLevelBlock, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n",
             LM_HERE, in.ScanType, in.ScanMode);
        // Cleared up front, so a strip that completes no page leaves size 0 and a null
        // *plDoGetImage for the caller to test.
        ni.OutImage.ImageWidth = ni.OutImage.ImageHeight = 0;
        if (plDoGetImage != nullptr) *plDoGetImage = nullptr;
        const int side = SideOf(in);
        if (in.ScanMode & 0x80) {
            MDBG(kLevelIn, "", "", "[%s:%d] %s Unsupported mode! \n", LM_HERE);
            result = -4002;
            status = -1007;
        } else {
            // The flag is looked up only while the side has no image in progress, so it cannot
            // change in the middle of a run. If the read fails, the side keeps its earlier value.
            if (cfpCheckImage(side) == 0) {
                int32_t v = 0;
                int length = 4;
                if (ReadScannerSettings(kIniFileName, ModelOf(ni).c_str(), "CFPDisableCutting", &v, &length,
                                        'i') == 0)
                    gDisableCutting[side] = v != 0;
            }
            if (pDes == nullptr) {
                if (pSrc == nullptr) {
                    MDBG(kLevelIn, "", "", "[%s:%d] %s Function resets. lIsRearSide=%d\n", LM_HERE, side);
                    result = cfpReset(side, &status);
                }
            } else {
                const uint8_t mode = in.ScanMode & LM_MODE_MASK;
                const int64_t seq = in.BitsPerPixel == 8 ? 0 : mode == 8 ? 2 : mode == 16 ? 5 : 1;
                // Has to come before DestinationSequence below, which reads OutMode.
                if (ni.OutImage.OutMode == 0) ni.OutImage.OutMode = mode;
                int64_t got = 0, w = 0, h = 0, bpl = 0;
                result = cfpContFormPaper(
                    side, lFinished, ni.OutImage.AutoCrop & 1, gDisableCutting[side],
                    static_cast<const uint8_t*>(pSrc), reinterpret_cast<uint8_t**>(pDes), in.BitsPerPixel,
                    seq, DestinationSequence(ni, seq), in.Pixel, in.Line, in.BytesPerLine, in.XRes, in.YRes,
                    &got, &w, &h, &bpl, fPaperLength, lHolesNum, fOverlappedT, fOverlappedB, &status);
                // A page is reported only if the buffer, the worker's answer and all three sizes
                // are there. The answer is a number carried in the pointer slot and must not be
                // dereferenced. A caller without plDoGetImage gets no size either.
                if (plDoGetImage != nullptr && *pDes != nullptr && got && w > 0 && h > 0 && bpl > 0) {
                    *plDoGetImage = reinterpret_cast<void*>(intptr_t(got));
                    ni.OutImage.ImageWidth = uint32_t(w);
                    ni.OutImage.ImageHeight = uint32_t(h);
                }
            }
        }
    }
    if (plStatus != nullptr) *plStatus = long(status);
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: Msg=%ld, Status=%ld\n", LM_HERE, result, long(status));
    return result;
}

// PatchCode ------------------------------------------------------------------------------------------

#define LM_IF "Interface", __LINE__, __func__

namespace {

// The busy flag of one PatchCode call, cleared on every way out.
class PatchCodeBusy {
  public:
    PatchCodeBusy() { pcrSetBusyFlag(); }
    ~PatchCodeBusy() { pcrClearBusyFlag(); }
    // A copy would clear the flag when destroyed, while the call that set it is still running.
    PatchCodeBusy(const PatchCodeBusy&) = delete;
    PatchCodeBusy& operator=(const PatchCodeBusy&) = delete;
};

// Works by numeric order, with PATCH_CODE_10 as the lowest and PATCH_CODE_1 as the highest value;
// a type added outside these bounds would be taken as a request to read.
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
    // Runs before the worker and the dump, which reads OutMode at the end.
    DefaultOutMode(ni);
    const NIINIMAGE& in = ni.InImage;
    long bytesPerLine = 0;
    const long result =
        pcrPatchCodeCreator(type, reinterpret_cast<uint8_t**>(pDes), &bytesPerLine, in.BitsPerPixel, seq,
                            in.Pixel, in.Line, in.XRes, in.YRes, status);
    // Only one-bit sheets store their row length in the block. If it does not fit, that is logged
    // and the sheet is still handed over.
    if (in.BitsPerPixel == 1 && !WriteBackSize(ni, in.Pixel, in.Line, 1)) {
        MDBG(kLevelFrame, "", "", "[%s:%d] %s Row of %ld bytes does not fit OutImage.BW.BytesPerLine\n",
             LM_IF, bytesPerLine);
    }
    // The sheet is drawn at the size the block asks for, so input and output size are the same;
    // they are set whatever the result.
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

// The status has two uses: an error code when the arguments are refused, and otherwise what the
// worker put there, which for reading is logged as the patch code type.
LUMETRA_API long PatchCode(void* pSrc, void** pDes, NIDATA* pNi, long* plCreateType, long* plStatus) {
    // Declared first, so it is destroyed last and the flag still stands during the final log
    // lines.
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
        // A null pointer or a value outside the patch code types means reading. Drawing needs pDes
        // but no pSrc; reading needs pSrc and does not touch pDes.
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
            // Start and stride come from the block's region, so the reader may get a part of a
            // larger image.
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

// Carrier-sheet interface: flat argument lists into the core's records and flag word, the core's results
// into the library's return and status codes. Lengths at lResolutionUnit dpi; sizes in pixels.
#include "carriersheet/CDCSMergeTwoSides.h"

#include <cstring>

#include "carriersheet/CDCSCarrierSheet.h"
#include "core/Memory.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCReadImage.h"

namespace {

// Translates argument lists into the core's records and one flag word, runs the core and turns its
// results into return and status codes. The sheet step stores the output size and whether the
// plain step's result stands; m2sCSReadImage follows that choice, and both reads size their
// buffers from the stored values. The two-side merge runs both sides and reads the result in one
// call, without touching the stored size. This state is file-wide, so a step must come before its
// read, and another step in between replaces what the read would use.
int gType = 0;
// Output size in pixels announced by the last sheet step and updated by the reads to what was
// delivered. Zero means there is nothing to read, and both sheet reads refuse then.
int64_t gStoredW = 0, gStoredH = 0;
// The side read by the plain crop (instance 0): no sheet was recognised on it.
bool gPlainSide = true;

// Clears the engine's one-shot modes on every exit.
class OneShotGuard {
  public:
    OneShotGuard() = default;
    ~OneShotGuard() {
        cdcSetSwitchBgMode(0);
        cdcSetPageMode(0);
    }
    // Copying is barred because a copy would clear the modes when it ends, perhaps before the call
    // that still needs them.
    OneShotGuard(const OneShotGuard&) = delete;
    OneShotGuard& operator=(const OneShotGuard&) = delete;
};

// Folds any nonzero switch, such as -1 or 2, to 1, so the record fields it fills hold just 0 or 1.
int B(int v) {
    return v != 0 ? 1 : 0;
}

// The switches of the flag word, as both processing calls name them.
struct FlagSwitches {
    // Both users fill this by position, so the order here must match the brace lists in
    // m2sCarrierFlags and m2sMergeTwoSides. Every member is an int, so a swapped pair would still
    // compile and quietly set the wrong bits.
    int crop, within, deskew, keepShadow, switchBg, pageMode, useLum, useChr, deskewRefer, recognise, merge,
        vertical, a5, fillBad, cropRefer, mergeOnlySheet, noSides, sideInvert, cornersT, cornersB, notTop,
        erode;
};

// The type is taken from gType at this moment, so m2sSetCarrierSheetType has to be called before
// the step it is meant for.
M2SSheetParam SheetRecord(int duplex, int noFlip, int frontAngle, int rearAngle) {
    M2SSheetParam sheet{};
    sheet.nIsDuplex = B(duplex);
    sheet.nFrontVerticalNoFlip = B(noFlip);
    sheet.nFrontRotateAngle = frontAngle;
    sheet.nRearRotateAngle = rearAngle;
    sheet.CarrierSheetType = gType;
    return sheet;
}

// Starts from a base bit that is set in every word and adds the bits of each switch. For example
// crop, deskew, useLum and erode mode 1 give 0x10000000 | 0x1 | 0x2 | 0x20 | 0x1000 = 0x10001023.
int64_t FlagWord(const FlagSwitches& s) {
    int64_t f = 0x10000000;
    if (s.crop) f |= 0x1;
    // Cropping within the image counts only when cropping is on and deskewing is off; otherwise
    // the request is dropped without an error.
    if (s.crop && s.within && !s.deskew) f |= 0x800001;
    if (s.deskew) f |= 0x2;
    if (s.keepShadow) f |= 0x4;
    // A mode set in the engine beforehand works like the argument, so either source turns the bit
    // on. The word must therefore be built before a OneShotGuard clears the modes.
    if (s.switchBg || cdcGetSwitchBgMode()) f |= 0x8;
    if (s.pageMode || cdcGetPageMode()) f |= 0x10;
    if (s.useLum) f |= 0x20;
    if (s.useChr) f |= 0x40;
    if (s.deskewRefer) f |= 0x100;
    if (s.recognise) f |= 0x200;
    if (s.merge) f |= 0x400;
    if (s.vertical) f |= 0x800;
    if (s.a5) f |= 0x2000;
    if (s.fillBad) f |= 0x4000;
    if (s.cropRefer) f |= 0x10000;
    if (s.mergeOnlySheet) f |= 0x20000;
    if (s.noSides) f |= 0x40000;
    // The inversion depends on noSides; asked for alone it sets nothing.
    if (s.noSides && s.sideInvert) f |= 0x80000;
    if (s.cornersT) f |= 0x100000;
    if (s.cornersB) f |= 0x200000;
    // Sets 0x4000000, 0x2000000 and 0x20 together. The last is the useLum bit, so background
    // luminance is on for such a document even when the caller left it off.
    if (s.notTop) f |= 0x6000020;
    // Indexed by the erode mode. Modes 0 and 2 add no bit; modes 3, 4 and 5 keep the 0x1000 of
    // mode 1 and add 0x8000, 0x400000 or 0x20000000 to it.
    static const int64_t kErode[6] = {0, 0x1000, 0, 0x9000, 0x401000, 0x20001000};
    // The range test protects the table index; a mode outside 0 to 5 behaves like mode 0.
    if (s.erode >= 0 && s.erode <= 5) f |= kErode[s.erode];
    return f;
}

// Bit 1 counts only together with bit 0, and higher bits are dropped: 3 and 7 give 3, 1 and 5 give
// 1, while 2 gives 0.
int DocTypeFlags(int v) {
    return (v & 3) == 3 ? 3 : (v & 1);
}

// Output bits of the destination sequence: 8-bit sources only to 0; else 0 -> 8, 1/3 -> 24, 2/4/5 -> 32.
int OutBits(int64_t srcBits, int64_t seq) {
    // Zero is the refusal, which callers must test before sizing rows with it. Source depths other
    // than 8 are not checked here, so 16 would get an answer too; the callers validate the depth
    // themselves.
    if (seq < 0 || seq > 5) return 0;
    if (srcBits == 8) return seq == 0 ? 8 : 0;
    return seq == 0 ? 8 : (seq == 1 || seq == 3) ? 24 : 32;
}

// Product of a row and a count in 64 bits; false on overflow.
bool Product(uint64_t a, uint64_t b, uint64_t* out) {
    // Divides because the product itself would already have wrapped; a of 0 is let through first
    // to avoid a division by zero. On false *out keeps its old value.
    if (a != 0 && b > UINT64_MAX / a) return false;
    *out = a * b;
    return true;
}

// Accepts a null status pointer, so a refusal about that very pointer can still return its code
// through here.
long Answer(int64_t* plStatus, long ret, int64_t status) {
    if (plStatus != nullptr) *plStatus = status;
    return ret;
}

// Codes for a read. They differ from m2sMapResult: -4 gives status -1014 here and -1006 there, and
// a result of 0 ends as 0 and 0 here but as an error there. Positive results other than 2 and 102
// also give 0 and 0.
void ReadMap(int r, bool delivered, long* ret, int64_t* status) {
    *ret = 0;
    *status = 0;
    // A 2 is a success with a remark: the return stays 0 and just the status shows it.
    if (r == 2) {
        *status = -1024;
    } else if (r == 102 || r == -102) {
        // With an image of positive size 102 passes as a plain success. A -102 cannot get there,
        // because ReadOut sets delivered only for results above 0.
        if (!delivered) {
            // Without a size the next sheet read is refused at its first size check.
            gStoredW = gStoredH = 0;
            *ret = -4005;
            *status = -1015;
        }
    } else if (r == -10) {
        *ret = -4003, *status = -1013;
    } else if (r == -9) {
        *ret = -4001, *status = -1012;
    } else if (r == -4) {
        *ret = -4002, *status = -1014;
    } else if (r == -3) {
        *ret = -4004, *status = -1015;
    } else if (r == -2) {
        *ret = -4003, *status = -1007;
    } else if (r < 0) {
        // A failure not listed above also drops the stored size; the listed codes leave it alone.
        gStoredW = gStoredH = 0;
        *ret = -4000, *status = -1007;
    }
}

// Resets the core but not the stored size or gPlainSide, so a refusal can reset first and still
// report the last size.
void ResetCDCS() {
    MDBG(0x80000001, "", "", "[%s:%d] %s Reset CDCS function.\n", LM_HERE);
    cdcsResetCDCS();
}

// Packs rows of `from` bytes to rows of `to` bytes in place.
void Compact(uint8_t* p, int64_t rows, int64_t from, int64_t to) {
    // Rows that already have the wanted length, or a missing buffer, need no move.
    if (from == to || p == nullptr) return;
    // Row 0 is in place already, and the rest move to lower addresses in rising order, which needs
    // `to` to be no larger than `from`; widening would overwrite rows not yet moved. A row may
    // overlap its own target, hence memmove: from 12 to 9 bytes, row 1 goes from offset 12 to 9
    // and shares bytes 12 to 17.
    for (int64_t i = 1; i < rows; ++i) std::memmove(p + i * to, p + i * from, size_t(to));
}

// All three arrays must keep one order, or a side would be paired with another side's factor and
// extra crop. At a unit of 300 the factors amount to 18 for top and bottom and 12 for left and
// right.
void Edges(int64_t unit, const int64_t extra[4], const int64_t in[4], int64_t out[4]) {
    // top, bottom, left, right
    static const double kK[4] = {0.06, 0.06, 0.04, 0.04};
    for (int i = 0; i < 4; ++i) out[i] = m2sAdjustEdgeFill(in[i], extra[i], kK[i], unit);
}

}  // namespace

// Setter and getter in one: with nSet at 0 or below nothing changes and the current type comes
// back. A type of 64 or more becomes 0, which makes m2sCarrierSheet skip the sheet step.
int m2sSetCarrierSheetType(int nSet, unsigned int nType) {
    if (nSet > 0) gType = nType >= 64u ? 0 : int(nType);
    MDBG(0x80000002, "", "", "[%s:%d] %s : CarrierSheetType=%d\n", LM_HERE, gType);
    return gType;
}

// Passes on the core's answer and not gPlainSide. The two can differ in merge mode, where
// gPlainSide is false even without a sheet.
int m2sIsCarrierSheet() {
    const int v = cdcsIsCarrierSheet();
    MDBG(0x80000002, "", "", "[%s:%d] %s : IsSheet=%d\n", LM_HERE, v);
    return v;
}

// Clears the core, the white balance steps, both one-shot modes and the stored size, and routes
// reads back to the plain step. gType is kept, so the chosen sheet type outlives a reset.
void m2sResetM2S() {
    MDBG(0x80000006, "", "", "[%s:%d] %s In\n", LM_HERE);
    cdcsResetCDCS();
    cdcResetWBSteps();
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    gStoredW = gStoredH = 0;
    gPlainSide = true;
    MDBG(0x80000006, "", "", "[%s:%d] %s Out\n", LM_HERE);
}

// Shortens the edge fill of a side whose extra crop is negative enough. At a unit of 300 with k
// 0.04, t is 6 and the crop must be -12 or lower: a fill of 20 then becomes 14, and a fill of 8
// becomes 6, since the result does not drop below t. A fill of 6 or less, or a crop of -11, leaves
// the fill unchanged.
int64_t m2sAdjustEdgeFill(int64_t fill, int64_t extra, double k, int64_t unit) {
    const double u = double(unit);
    const int64_t t = int64_t(0.02 * u);
    // The separate test for a negative crop matters with small units: at 10, k * u truncates to 0,
    // and a crop of 0 would pass the last comparison.
    if (t < fill && extra < 0 && extra <= -int64_t(k * u)) {
        const int64_t v = std::max(fill - t, t);
        MDBG(0x80000002, "", "", "[%s:%d] %s In: Adjust EdgeFill range: lEdgeFill=%d\n", LM_HERE, int(v));
        return v;
    }
    return fill;
}

// Codes for a processing step. The merge switch alters one case: 102 gives status -1024 for a
// single side but 0 for a merge. Zero is no success here; like -1 and results below -10 it falls
// to the last branch, -4003 with -1007.
void m2sMapResult(int r, bool merge, long* ret, int64_t* status) {
    *ret = 0;
    *status = 0;
    if (r == 2 || (!merge && r == 102))
        *status = -1024;
    else if (r > 0)
        *status = 0;
    else if (r == -2 || (r >= -8 && r <= -5))
        *ret = -4003, *status = -1007;
    else if (r == -3)
        *ret = -4004, *status = -1015;
    else if (r == -4)
        *ret = -4002, *status = -1006;
    else if (r == -9)
        *ret = -4001, *status = -1012;
    else if (r == -10)
        *ret = -4003, *status = -1013;
    else
        *ret = -4003, *status = -1007;
}

int64_t m2sCarrierFlags(const M2SCarrierStepArgs& a) {
    const CDCContStepArgs& s = a.Step;
    const int merge = a.nIsMergeMode;
    // Filled by position in the order of FlagSwitches. Recognition is fixed at 1 in this step. The
    // merge switch fills two places, so 0x400 and 0x20000 come together, and vertical merge,
    // noSides and inversion count only when it is set.
    return FlagWord({s.nDoCropping,
                     s.nDoCropWithinImage,
                     s.nDoDeskewing,
                     s.nDoKeepShadow,
                     s.nDoSwitchBackground,
                     s.nIsPageMode,
                     s.nDoUseBackgroundLum,
                     s.nDoUseBackgroundChr,
                     s.nDoDeskewReferFront,
                     1,
                     merge,
                     merge && a.nIsVerticalMerge,
                     a.nIsA5Sheet,
                     s.nDoFillBadPixels,
                     s.nDoCropReferFront,
                     merge,
                     merge && a.nDisableSideRecognize,
                     merge && a.nDoSideInvert,
                     s.nDisableCropWithCornersT,
                     s.nDisableCropWithCornersB,
                     a.nIsNotTopAlignedDoc,
                     s.nDoErodeDarkBorder});
}

namespace {

// The step through the carrier-sheet core.
long CarrierStep(const M2SCarrierStepArgs& a) {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    const CDCContStepArgs& s = a.Step;
    MDBG(0x80000002, "", "", "[%s:%d] %s In: nSwitchBgMode=%d nCDCPageMode=%d CarrierSheetType=%d\n", LM_HERE,
         cdcGetSwitchBgMode(), cdcGetPageMode(), gType);
    // Taken before the argument checks, which is harmless because it just gathers values into a
    // local record.
    const M2SSheetParam sheet =
        SheetRecord(a.nIsDuplex, a.nFrontVerticalNoFlip, a.nFrontRotateAngle, a.nRearRotateAngle);
    CDCScanParam p{};
    p.wVID = s.wVID;
    p.wPID = s.wPID;
    p.DoInternalSettings = B(s.nDoInternalSettings);
    p.AdaptiveMode = B(s.nAdaptiveMode);
    p.IsFirstDoc = B(s.nIsFirstDoc);
    p.Flags = m2sCarrierFlags(a);
    p.ResolutionUnit = s.lResolutionUnit;
    p.DoPadColor = s.nDoSetPaddedColor;
    p.PaddedColorR = s.byFillR;
    p.PaddedColorG = s.byFillG;
    p.PaddedColorB = s.byFillB;
    p.OrientationAngle = s.lOrientationAngle;
    p.ExtraCropT = s.lExtraCrop_Top;
    p.ExtraCropL = s.lExtraCrop_Left;
    p.ExtraCropR = s.lExtraCrop_Right;
    p.ExtraCropB = s.lExtraCrop_Bottom;
    // Edges wants top, bottom, left, right, which is not the order in which the record's crop
    // fields are filled above.
    const int64_t extra[4] = {s.lExtraCrop_Top, s.lExtraCrop_Bottom, s.lExtraCrop_Left, s.lExtraCrop_Right};
    const int64_t fills[4] = {s.lEdgeFill_Top, s.lEdgeFill_Bottom, s.lEdgeFill_Left, s.lEdgeFill_Right};
    int64_t adj[4];
    Edges(s.lResolutionUnit, extra, fills, adj);
    p.EdgeFillT = adj[0];
    p.EdgeFillB = adj[1];
    p.EdgeFillL = adj[2];
    p.EdgeFillR = adj[3];
    p.DetectDocType = DocTypeFlags(s.nDetectDocType);
    // Cleared ahead of the checks, so after a refused step a sheet read finds no size and is
    // turned away and cannot use that of an earlier page.
    gStoredW = gStoredH = 0;
    long width = 0, height = 0, request = 0, ready = 0;
    float angle = 0;
    CDCResultInfo bad{};
    // Word 0 goes in as 1; word 1 is handed out below as the bad-pixel count and stays 0 when the
    // core is not reached.
    bad.Words[0] = 1;
    long ret = 0;
    int64_t status = 0;
    // The unsigned cast tests both ends at once: -1 turns into a huge number and fails just like
    // 6.
    if (uint64_t(s.lSrcChannelSeq) > 5) {
        ret = -4002, status = -1006;
    } else if (s.plStatus == nullptr || s.pSrc == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Null pointers.\n", LM_HERE);
        ret = -4003, status = -1007;
    } else if (s.lSrcBitsPerPixel != 8 && s.lSrcBitsPerPixel != 24 && s.lSrcBitsPerPixel != 32) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        ret = -4002, status = -1006;
    } else if (s.lSrcHeight <= 0 || s.lSrcWidth <= 0 || s.lXResolution <= 0 ||
               s.lSrcBytesPerLine < (s.lSrcBitsPerPixel * s.lSrcWidth + 7) >> 3 || s.lYResolution <= 0 ||
               s.lSrcWidth > INT32_MAX / 4 || s.lSrcHeight > INT32_MAX) {
        // Reached when a size or resolution is not positive or the stride is too short; 1001
        // pixels at 24 bits need 3003 bytes. The width limit of INT32_MAX / 4 keeps a row of
        // four-byte pixels within 32 bits.
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        ret = -4003, status = -1007;
    } else {
        CDCShadowParam sh{};
        sh.IsRearSide = B(s.nIsRearSide);
        sh.ShadowT = s.lShadow_Top;
        sh.ShadowL = s.lShadow_Left;
        sh.ShadowR = s.lShadow_Right;
        sh.ShadowB = s.lShadow_Bottom;
        sh.DetectSideRange = s.lDetectSideRange;
        // The default background is not put into p but set through its own call, which has to come
        // before LMCarrierSheet.
        LMCDCSetDefaultBackgroundColor(8, s.nEnableBGColor, s.nBGColor);
        MDBG(0x80000003, "", "", "[%s:%d] %s LMCarrierSheet\n", LM_HERE);
        const int r = LMCarrierSheet(&sheet, &p, &sh, s.pSrc, long(s.lSrcWidth), long(s.lSrcHeight),
                                     long(s.lSrcBytesPerLine), 8, long(s.lSrcBitsPerPixel / 8),
                                     long(s.lSrcChannelSeq), long(s.lXResolution), long(s.lYResolution),
                                     &ready, &bad, &angle, &request, nullptr, nullptr, &width, &height);
        // Merge is passed as false even when the step runs in merge mode, so a 102 is reported
        // here with status -1024.
        m2sMapResult(r, false, &ret, &status);
        // Drops whatever sizes a failing call may have written, so the stored size becomes 0 and
        // the reads stay closed.
        if (r <= 0) width = height = request = 0;
        gStoredW = width;
        gStoredH = height;
    }
    // Refused calls come through here as well, so each output the caller asked for is written on
    // every path, with zeros where nothing was found.
    if (s.plBadPixelsCount != nullptr) *s.plBadPixelsCount = bad.Words[1];
    if (s.pfSkewedAngle != nullptr) *s.pfSkewedAngle = angle;
    if (s.plSrcRequestLines != nullptr) *s.plSrcRequestLines = request;
    if (s.plDstWidth != nullptr) *s.plDstWidth = width;
    if (s.plDstHeight != nullptr) *s.plDstHeight = height;
    if (s.plStatus != nullptr) *s.plStatus = status;
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plDstWidth=%ld\n", LM_HERE, width);
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plDstHeight=%ld\n", LM_HERE, height);
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *pfSkewedAngle=%f\n", LM_HERE, double(angle));
    MDBG(0x80000002, "", "", "[%s:%d] %s MSGOut: %ld\n", LM_HERE, ret);
    return ret;
}

}  // namespace

long m2sCarrierSheet(const M2SCarrierStepArgs& a) {
    // The modes are cleared when this call returns, not at this point, so they can still be read
    // and set again below.
    OneShotGuard guard;
    // Every strip also goes through the plain step on instance 0, so that a side without a sheet is cut
    // as any page; with no type admitted that is all.
    const int switchBg = cdcGetSwitchBgMode(), pageMode = cdcGetPageMode();
    // The plain step gets a copy whose output pointers lead to locals, so nothing of it reaches
    // the caller until it is known which step's result stands.
    CDCContStepArgs plain = a.Step;
    plain.lEOPGap = 0;
    int64_t bad = 0, request = 0, w = 0, h = 0, status = 0;
    float angle = 0;
    plain.plBadPixelsCount = &bad;
    plain.pfSkewedAngle = &angle;
    plain.plSrcRequestLines = &request;
    plain.plDstWidth = &w;
    plain.plDstHeight = &h;
    // A null pointer stays null, so the plain step judges the argument as the caller gave it and
    // is not handed a valid local in its place.
    plain.plStatus = a.Step.plStatus != nullptr ? &status : nullptr;
    cdcSetCarrierSheet(0);
    const long plainRet = cdcCropDeskewCont(plain);
    long ret = plainRet;
    // Stays true when no sheet type is set, because the sheet step is then skipped.
    gPlainSide = true;
    if (gType != 0) {
        // The plain step may have used up the one-shot modes, so the values saved at entry are set
        // again for FlagWord to see.
        cdcSetSwitchBgMode(switchBg);
        cdcSetPageMode(pageMode);
        ret = CarrierStep(a);
        // A side is plain only if the core saw no sheet and is not merging. While merging, the
        // reads go to the core even for a side without a sheet.
        gPlainSide = cdcsIsCarrierSheet() == 0 && !cdcsState()->IsMergeMode;
    }
    // A side cut by the sheet step, or a failing sheet step, has its own outputs; otherwise the plain
    // step's go back, its refusal's status included.
    if (!gPlainSide || (gType != 0 && ret != 0)) return ret;
    const CDCContStepArgs& s = a.Step;
    // Reached when the sheet step did not run, or ran without error on a side that stays plain; in
    // the second case these lines overwrite what CarrierStep already wrote.
    if (s.plBadPixelsCount != nullptr) *s.plBadPixelsCount = bad;
    if (s.pfSkewedAngle != nullptr) *s.pfSkewedAngle = angle;
    if (s.plSrcRequestLines != nullptr) *s.plSrcRequestLines = request;
    if (s.plDstWidth != nullptr) *s.plDstWidth = w;
    if (s.plDstHeight != nullptr) *s.plDstHeight = h;
    if (s.plStatus != nullptr) *s.plStatus = status;
    // The plain step's own code has to go back, because ret may hold the sheet step's 0 while the
    // plain step refused.
    return plainRet;
}

// Flat form of the call above: it packs the arguments, passes them on and checks nothing itself.
long m2sCarrierSheet(uint16_t wVID, uint16_t wPID, const uint8_t* pSrc, int nIsDuplex, int nIsRearSide,
                     int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                     int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                     int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                     int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels,
                     int nDoErodeDarkBorder, int nDoDetectDocType, int nIsPageMode, int nEnableBGColor,
                     int nBGColor, int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nIsA5Sheet,
                     int nIsMergeMode, int nIsVerticalMerge, int nDisableSideRecognize, int nDoSideInvert,
                     int nIsNotTopAlignedDoc, int nFrontRotateAngle, int nRearRotateAngle,
                     int nFrontVerticalNoFlip, int64_t lSrcBitsPerPixel, int64_t lSrcChannelSeq,
                     int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution,
                     int64_t lYResolution, int64_t lResolutionUnit, int64_t lExtraCrop_Top,
                     int64_t lExtraCrop_Bottom, int64_t lExtraCrop_Left, int64_t lExtraCrop_Right,
                     int64_t lShadow_Top, int64_t lShadow_Bottom, int64_t lShadow_Left, int64_t lShadow_Right,
                     int64_t lEdgeFill_Top, int64_t lEdgeFill_Bottom, int64_t lEdgeFill_Left,
                     int64_t lEdgeFill_Right, int64_t lDetectSideRange, int64_t lOrientationAngle,
                     uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, int64_t* plBadPixelsCount,
                     float* pfSkewedAngle, int64_t* plSrcRequestLines, int64_t* plDstWidth,
                     int64_t* plDstHeight, int64_t* plStatus) {
    M2SCarrierStepArgs a{};
    CDCContStepArgs& s = a.Step;
    // A positional list that must follow the member order of CDCContStepArgs. Long runs of
    // neighbouring members share a type, so two swapped entries would compile. The lone 0 fills a
    // member for which this interface has no argument.
    s = {wVID,
         wPID,
         pSrc,
         nIsRearSide,
         nDoInternalSettings,
         nAdaptiveMode,
         nIsFirstDoc,
         nDoCropping,
         nDoCropReferFront,
         nDoCropWithinImage,
         nDisableCropWithCornersT,
         nDisableCropWithCornersB,
         nDoDeskewing,
         nDoDeskewReferFront,
         nDoKeepShadow,
         nDoSwitchBackground,
         nDoSetPaddedColor,
         nDoFillBadPixels,
         nDoErodeDarkBorder,
         nDoDetectDocType,
         nIsPageMode,
         nEnableBGColor,
         nBGColor,
         nDoUseBackgroundLum,
         nDoUseBackgroundChr,
         lSrcBitsPerPixel,
         lSrcChannelSeq,
         lSrcWidth,
         lSrcHeight,
         lSrcBytesPerLine,
         lXResolution,
         lYResolution,
         0,
         lResolutionUnit,
         lExtraCrop_Top,
         lExtraCrop_Bottom,
         lExtraCrop_Left,
         lExtraCrop_Right,
         lShadow_Top,
         lShadow_Bottom,
         lShadow_Left,
         lShadow_Right,
         lEdgeFill_Top,
         lEdgeFill_Bottom,
         lEdgeFill_Left,
         lEdgeFill_Right,
         lDetectSideRange,
         lOrientationAngle,
         byFillR,
         byFillG,
         byFillB,
         plBadPixelsCount,
         pfSkewedAngle,
         plSrcRequestLines,
         plDstWidth,
         plDstHeight,
         plStatus};
    a.nIsDuplex = nIsDuplex;
    a.nIsA5Sheet = nIsA5Sheet;
    a.nIsMergeMode = nIsMergeMode;
    a.nIsVerticalMerge = nIsVerticalMerge;
    a.nDisableSideRecognize = nDisableSideRecognize;
    a.nDoSideInvert = nDoSideInvert;
    a.nIsNotTopAlignedDoc = nIsNotTopAlignedDoc;
    a.nFrontRotateAngle = nFrontRotateAngle;
    a.nRearRotateAngle = nRearRotateAngle;
    a.nFrontVerticalNoFlip = nFrontVerticalNoFlip;
    return m2sCarrierSheet(a);
}

// Takes front and rear through the core, reads the merged picture into *pDst and packs its rows.
// If *pDst is null a buffer is allocated, which belongs to the caller on success. A buffer
// supplied by the caller must be big enough for the size the core announces, as its capacity is
// not passed in and cannot be checked.
long m2sMergeTwoSides(const M2SMergeArgs& a) {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    OneShotGuard guard;
    MDBG(0x80000002, "", "", "[%s:%d] %s In: nSwitchBgMode=%d nCDCPageMode=%d CarrierSheetType=%d\n", LM_HERE,
         cdcGetSwitchBgMode(), cdcGetPageMode(), gType);
    // Duplex is fixed at 1, since a merge needs both sides.
    const M2SSheetParam sheet =
        SheetRecord(1, a.nFrontVerticalNoFlip, a.nFrontRotateAngle, a.nRearRotateAngle);
    // Shared by both sides; the loop copies it and adds just the corner bits of the side.
    CDCScanParam t{};
    t.wVID = a.wVID;
    t.wPID = a.wPID;
    t.DoInternalSettings = 1;
    t.AdaptiveMode = B(a.nAdaptiveMode);
    t.IsFirstDoc = B(a.nIsFirstScan);
    // Positional like the list in m2sCarrierFlags. useChr and merge are fixed at 1, while
    // recognition follows nCheckCarrierSheet. The two corner places are 0 because these switches
    // differ by side and are added in the loop. An unaligned document counts only when a sheet is
    // looked for.
    t.Flags = FlagWord({a.nDoCrop,
                        a.nDoCropWithinImage,
                        a.nDoDeskew,
                        a.nKeepShadow,
                        a.nDoSwitchBackground,
                        a.nIsPageMode,
                        a.nDoUseBgLum,
                        1,
                        a.nDoDeskewReferFront,
                        a.nCheckCarrierSheet,
                        1,
                        a.nDoVerticalMerge,
                        a.nIsA5Sheet,
                        a.nDoFillBadPixels,
                        a.nDoCropReferFront,
                        0,
                        a.nDisableSideRecognize,
                        a.nDoSideInvert,
                        0,
                        0,
                        a.nIsNotTopAlignedDoc && a.nCheckCarrierSheet,
                        a.nDoErodeDarkBorder});
    t.ResolutionUnit = a.lResolutionUnit;
    t.DoPadColor = a.nDoSetPaddedColor;
    t.PaddedColorR = a.byFillR;
    t.PaddedColorG = a.byFillG;
    t.PaddedColorB = a.byFillB;
    t.nCSOption = a.nGetRotateAngle;
    t.OrientationAngle = a.nRotateAngle;
    t.ExtraCropT = a.lExtraCrop[0];
    t.ExtraCropB = a.lExtraCrop[1];
    t.ExtraCropL = a.lExtraCrop[2];
    t.ExtraCropR = a.lExtraCrop[3];
    int64_t adj[4];
    // lExtraCrop and lEdgeFill already run top, bottom, left, right, so they can be passed on as
    // they are.
    Edges(a.lResolutionUnit, a.lExtraCrop, a.lEdgeFill, adj);
    t.EdgeFillT = adj[0];
    t.EdgeFillB = adj[1];
    t.EdgeFillL = adj[2];
    t.EdgeFillR = adj[3];
    t.DetectDocType = DocTypeFlags(a.nDoDetectDocType);
    CDCResultInfo bad[2]{};
    bad[0].Words[0] = bad[1].Words[0] = 1;
    long ret = 0, width = 0, height = 0, bpl = 0;
    int64_t status = 0;
    const int bits = OutBits(a.lBitsPerPixel, a.lDstChannelSeq);
    bool allocated = false;
    auto fail = [&](long r, int64_t st) {
        ret = r;
        status = st;
    };
    // A known depth without output bits means that the sequence does not suit it, such as 8-bit
    // rows to sequence 1. An unknown depth may give 0 as well, but is left to the branch below
    // that answers -4002.
    if (bits == 0 && (a.lBitsPerPixel == 8 || a.lBitsPerPixel == 24 || a.lBitsPerPixel == 32)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        fail(-4003, -1007);
    } else if (a.plStatus == nullptr || a.pSrcA == nullptr || a.pDst == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Null pointers.\n", LM_HERE);
        fail(-4003, -1007);
    } else if (a.pSrcB == nullptr) {
        // A missing rear has its own pair of codes, so a caller can tell it from the other null
        // pointers.
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No rear image.\n", LM_HERE);
        fail(-4007, -1018);
    } else if (a.lBitsPerPixel != 8 && a.lBitsPerPixel != 24 && a.lBitsPerPixel != 32) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        fail(-4002, -1006);
    } else if (a.lHeight <= 0 || a.lWidth <= 0 || a.lXResolution <= 0 ||
               a.lBytesPerLine < (a.lBitsPerPixel * a.lWidth + 7) >> 3 || a.lYResolution <= 0 ||
               a.lWidth > INT32_MAX / 4 || a.lHeight > INT32_MAX || uint64_t(a.lSrcChannelSeq) > 5) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        fail(-4003, -1007);
    } else {
        long ready = 0, request = 0;
        // Starts at 1 to let the loop begin with the front.
        int r = 1;
        // A result below 1 for the front ends the loop, and the rear is not handed over; 2 or 102
        // lets it go on. Afterwards r, ready, width and height are those of the last side
        // processed.
        for (int side = 0; side < 2 && r >= 1; ++side) {
            // A fresh copy for each side, so that the front's corner bits do not reach the rear.
            CDCScanParam p = t;
            const int cornersT = side ? a.nDisableCropWithCornersT_R : a.nDisableCropWithCornersT_F;
            const int cornersB = side ? a.nDisableCropWithCornersB_R : a.nDisableCropWithCornersB_F;
            if (cornersT) p.Flags |= 0x100000;
            if (cornersB) p.Flags |= 0x200000;
            // The four shadow values run top, bottom, left, right.
            const int64_t* sh = side ? a.lShadow_R : a.lShadow_F;
            CDCShadowParam s{};
            s.IsRearSide = side;
            s.ShadowT = sh[0];
            s.ShadowB = sh[1];
            s.ShadowL = sh[2];
            s.ShadowR = sh[3];
            s.DetectSideRange = side ? a.lDetectSideRange_R : a.lDetectSideRange_F;
            LMCDCSetDefaultBackgroundColor(8, a.nEnableBGColor, side ? a.nBGColorB : a.nBGColorA);
            MDBG(0x80000003, "", "", "[%s:%d] %s LMCarrierSheet\n", LM_HERE);
            r = LMCarrierSheet(&sheet, &p, &s, side ? a.pSrcB : a.pSrcA, long(a.lWidth), long(a.lHeight),
                               long(a.lBytesPerLine), 8, long(a.lBitsPerPixel / 8), long(a.lSrcChannelSeq),
                               long(a.lXResolution), long(a.lYResolution), &ready, &bad[side], nullptr,
                               &request, nullptr, nullptr, &width, &height);
        }
        // The order of these tests counts: failures first, then the 2 with its own status, then
        // the remaining results above 1. Only a result of exactly 1 with ready set goes on to the
        // size check and the read.
        if (r <= 0) {
            m2sMapResult(r, true, &ret, &status);
        } else if (r == 2) {
            status = -1024;
            width = height = 0;
        } else if (r > 1 || !ready) {
            // Ends with return 0, status 0 and a size of 0, and leaves *pDst as it came. The
            // caller must look at the size to see that nothing was delivered.
            width = height = 0;
        } else if (width < 1 || height <= 0) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No output image.\n", LM_HERE);
            // Feeds in -7 to get the codes of that range, -4003 and -1007.
            m2sMapResult(-7, true, &ret, &status);
        } else {
            // Multiplied in 64 bits, since long has just 32 on some platforms. The shift loses
            // nothing, as bits is 8, 24 or 32 here: 1000 pixels at 24 bits give 3000 bytes.
            bpl = long((int64_t(bits) * width) >> 3);
            uint64_t size = 0;
            if (!Product(uint64_t(bpl), uint64_t(height), &size)) {
                fail(-4003, -1007);
            } else if (*a.pDst == nullptr) {
                *a.pDst = static_cast<uint8_t*>(cdcAllocateMemory(nullptr, size));
                if (*a.pDst == nullptr) {
                    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n",
                         LM_HERE, static_cast<unsigned>(size));
                    fail(-4001, -1012);
                } else {
                    // Remembered so that the failure path frees just a buffer made here and not
                    // one supplied by the caller.
                    allocated = true;
                }
            }
            if (ret == 0) {
                // The read gets the announced size through these copies and may change them; width
                // and height take the new values only once it has succeeded.
                long w = width, h = height;
                MDBG(0x80000003, "", "", "[%s:%d] %s LMReadCDCSMergeImage\n", LM_HERE);
                const int rr = LMReadCDCSMergeImage(*a.pDst, long(a.lDstChannelSeq), bpl, &w, &h);
                if (rr <= 0) {
                    m2sMapResult(rr, true, &ret, &status);
                } else {
                    // The rows were written at the announced stride. If the width came back as 990
                    // where 1000 was announced, 24-bit rows shrink from 3000 to 2970 bytes and are
                    // pushed together.
                    const long nb = long((int64_t(bits) * w) >> 3);
                    Compact(*a.pDst, h, bpl, nb);
                    width = w;
                    height = h;
                    bpl = nb;
                    // The image is kept and the return stays 0; just the status tells the caller
                    // about this result.
                    if (rr == 2) status = -1024;
                }
            }
        }
    }
    if (ret != 0) {
        // *pDst becomes null after any failure. A buffer supplied by the caller is not freed, so
        // the caller needs its own copy of that pointer to release it.
        if (a.pDst != nullptr) {
            if (allocated) {
                MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-*pDst\n", LM_HERE);
                FreeMemory(*a.pDst);
            }
            *a.pDst = nullptr;
        }
        width = height = bpl = 0;
    }
    // Success and failure both end here. After a failure the size outputs are 0, while the
    // bad-pixel counts keep what the core reported for the sides it reached.
    if (a.plBadPixelsCountA != nullptr) *a.plBadPixelsCountA = bad[0].Words[1];
    if (a.plBadPixelsCountB != nullptr) *a.plBadPixelsCountB = bad[1].Words[1];
    if (a.plDstWidth != nullptr) *a.plDstWidth = width;
    if (a.plDstHeight != nullptr) *a.plDstHeight = height;
    if (a.plDstBytesPerLine != nullptr) *a.plDstBytesPerLine = bpl;
    if (a.plStatus != nullptr) *a.plStatus = status;
    MDBG(0x80000002, "", "", "[%s:%d] %s MSGOut: %ld\n", LM_HERE, ret);
    return ret;
}

// Flat form of the merge: it loads the arguments into the record by name and passes them on,
// leaving the checks to the call above.
long m2sMergeTwoSides(
    uint16_t wVID, uint16_t wPID, const uint8_t* pSrcA, const uint8_t* pSrcB, uint8_t** pDst,
    int nAdaptiveMode, int nIsFirstScan, int nDoCrop, int nDoCropReferFront, int nDoCropWithinImage,
    int nDisableCropWithCornersT_F, int nDisableCropWithCornersB_F, int nDisableCropWithCornersT_R,
    int nDisableCropWithCornersB_R, int nDoDeskew, int nDoDeskewReferFront, int nCheckCarrierSheet,
    int nIsA5Sheet, int nDoVerticalMerge, int nDisableSideRecognize, int nDoSideInvert,
    int nIsNotTopAlignedDoc, int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels,
    int nDoErodeDarkBorder, int nDoDetectDocType, int nIsPageMode, int nEnableBGColor, int nBGColorA,
    int nBGColorB, int nDoUseBgLum, int nKeepShadow, int nFrontRotateAngle, int nRearRotateAngle,
    int nFrontVerticalNoFlip, int nGetRotateAngle, int nRotateAngle, int64_t lShadow_F_Top,
    int64_t lShadow_F_Bottom, int64_t lShadow_F_Left, int64_t lShadow_F_Right, int64_t lShadow_R_Top,
    int64_t lShadow_R_Bottom, int64_t lShadow_R_Left, int64_t lShadow_R_Right, int64_t lDetectSideRange_F,
    int64_t lDetectSideRange_R, int64_t lBitsPerPixel, int64_t lSrcChannelSeq, int64_t lDstChannelSeq,
    int64_t lWidth, int64_t lHeight, int64_t lBytesPerLine, int64_t lXResolution, int64_t lYResolution,
    int64_t lResolutionUnit, int64_t lExtraCrop_Top, int64_t lExtraCrop_Bottom, int64_t lExtraCrop_Left,
    int64_t lExtraCrop_Right, int64_t lEdgeFill_Top, int64_t lEdgeFill_Bottom, int64_t lEdgeFill_Left,
    int64_t lEdgeFill_Right, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, int64_t* plBadPixelsCountA,
    int64_t* plBadPixelsCountB, int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plDstBytesPerLine,
    int64_t* plStatus) {
    M2SMergeArgs a{};
    a.wVID = wVID, a.wPID = wPID, a.pSrcA = pSrcA, a.pSrcB = pSrcB, a.pDst = pDst;
    a.nAdaptiveMode = nAdaptiveMode, a.nIsFirstScan = nIsFirstScan;
    a.nDoCrop = nDoCrop, a.nDoCropReferFront = nDoCropReferFront, a.nDoCropWithinImage = nDoCropWithinImage;
    a.nDisableCropWithCornersT_F = nDisableCropWithCornersT_F;
    a.nDisableCropWithCornersB_F = nDisableCropWithCornersB_F;
    a.nDisableCropWithCornersT_R = nDisableCropWithCornersT_R;
    a.nDisableCropWithCornersB_R = nDisableCropWithCornersB_R;
    a.nDoDeskew = nDoDeskew, a.nDoDeskewReferFront = nDoDeskewReferFront;
    a.nCheckCarrierSheet = nCheckCarrierSheet, a.nIsA5Sheet = nIsA5Sheet,
    a.nDoVerticalMerge = nDoVerticalMerge;
    a.nDisableSideRecognize = nDisableSideRecognize, a.nDoSideInvert = nDoSideInvert;
    a.nIsNotTopAlignedDoc = nIsNotTopAlignedDoc, a.nDoSwitchBackground = nDoSwitchBackground;
    a.nDoSetPaddedColor = nDoSetPaddedColor, a.nDoFillBadPixels = nDoFillBadPixels;
    a.nDoErodeDarkBorder = nDoErodeDarkBorder, a.nDoDetectDocType = nDoDetectDocType,
    a.nIsPageMode = nIsPageMode;
    a.nEnableBGColor = nEnableBGColor, a.nBGColorA = nBGColorA, a.nBGColorB = nBGColorB;
    a.nDoUseBgLum = nDoUseBgLum, a.nKeepShadow = nKeepShadow;
    a.nFrontRotateAngle = nFrontRotateAngle, a.nRearRotateAngle = nRearRotateAngle;
    a.nFrontVerticalNoFlip = nFrontVerticalNoFlip, a.nGetRotateAngle = nGetRotateAngle,
    a.nRotateAngle = nRotateAngle;
    // The arrays must be filled top, bottom, left, right, because Edges and the shadow set-up pick
    // the sides by index.
    a.lShadow_F[0] = lShadow_F_Top, a.lShadow_F[1] = lShadow_F_Bottom;
    a.lShadow_F[2] = lShadow_F_Left, a.lShadow_F[3] = lShadow_F_Right;
    a.lShadow_R[0] = lShadow_R_Top, a.lShadow_R[1] = lShadow_R_Bottom;
    a.lShadow_R[2] = lShadow_R_Left, a.lShadow_R[3] = lShadow_R_Right;
    a.lDetectSideRange_F = lDetectSideRange_F, a.lDetectSideRange_R = lDetectSideRange_R;
    a.lBitsPerPixel = lBitsPerPixel, a.lSrcChannelSeq = lSrcChannelSeq, a.lDstChannelSeq = lDstChannelSeq;
    a.lWidth = lWidth, a.lHeight = lHeight, a.lBytesPerLine = lBytesPerLine;
    a.lXResolution = lXResolution, a.lYResolution = lYResolution, a.lResolutionUnit = lResolutionUnit;
    a.lExtraCrop[0] = lExtraCrop_Top, a.lExtraCrop[1] = lExtraCrop_Bottom;
    a.lExtraCrop[2] = lExtraCrop_Left, a.lExtraCrop[3] = lExtraCrop_Right;
    a.lEdgeFill[0] = lEdgeFill_Top, a.lEdgeFill[1] = lEdgeFill_Bottom;
    a.lEdgeFill[2] = lEdgeFill_Left, a.lEdgeFill[3] = lEdgeFill_Right;
    a.byFillR = byFillR, a.byFillG = byFillG, a.byFillB = byFillB;
    a.plBadPixelsCountA = plBadPixelsCountA, a.plBadPixelsCountB = plBadPixelsCountB;
    a.plDstWidth = plDstWidth, a.plDstHeight = plDstHeight, a.plDstBytesPerLine = plDstBytesPerLine;
    a.plStatus = plStatus;
    return m2sMergeTwoSides(a);
}

namespace {

// The shared tail of the two reads: destination, read, codes, packing, freeing and the reset.
template <typename Read>
long ReadOut(uint8_t** pDst, int bits, int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plStatus,
             Read read) {
    // Based on the announced width and rounded up to whole bytes. The read may change gStoredW, so
    // the packed length is worked out anew after it.
    const int64_t bpl = (int64_t(bits) * gStoredW + 7) >> 3;
    uint64_t size = 0;
    bool allocated = false;
    long ret = 0;
    int64_t status = 0;
    // The casts to unsigned rely on both stored sizes being positive, which the two callers check
    // first.
    if (!Product(uint64_t(bpl), uint64_t(gStoredH), &size)) {
        ret = -4003, status = -1007;
    } else if (*pDst == nullptr) {
        *pDst = static_cast<uint8_t*>(cdcAllocateMemory(nullptr, size));
        if (*pDst == nullptr) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                 static_cast<unsigned>(size));
            ret = -4001, status = -1012;
        } else {
            allocated = true;
        }
    }
    if (ret == 0) {
        // Both callers' read functions can update gStoredW and gStoredH, so the lines after this
        // one work with the delivered size.
        const int r = read(*pDst, bpl);
        // Matters just for a result of 102, which ReadMap accepts only when an image of positive
        // size has arrived.
        const bool delivered = r > 0 && gStoredW > 0 && gStoredH > 0;
        ReadMap(r, delivered, &ret, &status);
        if (ret == 0) Compact(*pDst, gStoredH, bpl, (int64_t(bits) * gStoredW + 7) >> 3);
        // A result of 0 or less resets the core; a positive one leaves its state in place for the
        // calls that follow.
        if (r <= 0) ResetCDCS();
    } else {
        ResetCDCS();
    }
    // As in the merge, a buffer made here is freed, while one supplied by the caller is only
    // dropped from *pDst and remains the caller's to release.
    if (ret != 0) {
        if (allocated) {
            MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-*pDst\n", LM_HERE);
            FreeMemory(*pDst);
        }
        *pDst = nullptr;
    }
    // Written after failures too, so a failed allocation can report the announced size next to a
    // null image. The return code has to be looked at before the size.
    if (plDstWidth != nullptr) *plDstWidth = gStoredW;
    if (plDstHeight != nullptr) *plDstHeight = gStoredH;
    return Answer(plStatus, ret, status);
}

}  // namespace

// Reads the side handled by the last m2sCarrierSheet. A plain side goes whole to cdcReadImage,
// which does its own checks and fills the outputs; any other side is checked here and read from
// the core through ReadOut.
long m2sCSReadImage(const uint8_t* pSrc, const uint8_t* pSrcReq, uint8_t** pDst, int64_t lSrcBitsPerPixel,
                    int64_t lSrcChannelSeq, int64_t lDstChannelSeq, int64_t lSrcWidth, int64_t lSrcHeight,
                    int64_t lSrcHeightReq, int64_t lSrcBytesPerLine, int64_t lXResolution,
                    int64_t lYResolution, int64_t* plDetectedDocType, int64_t* plDstWidth,
                    int64_t* plDstHeight, int64_t* plStatus) {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    // Returns before the guard exists, so on this path the one-shot modes are not cleared here.
    if (gPlainSide)
        return cdcReadImage(pSrc, pSrcReq, pDst, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lSrcWidth,
                            lSrcHeight, lSrcHeightReq, lSrcBytesPerLine, lXResolution, lYResolution,
                            plDetectedDocType, plDstWidth, plDstHeight, plStatus);
    OneShotGuard guard;
    int64_t docType = 0;
    // Shared exit of the refusals: it resets the core, nulls *pDst without freeing it and reports
    // the stored size. After a refusal the side cannot simply be read again; a new step is needed.
    auto refuse = [&](const char* text, long ret, int64_t status) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! %s\n", LM_HERE, text);
        ResetCDCS();
        if (pDst != nullptr) *pDst = nullptr;
        if (plDetectedDocType != nullptr) *plDetectedDocType = 0;
        if (plDstWidth != nullptr) *plDstWidth = gStoredW;
        if (plDstHeight != nullptr) *plDstHeight = gStoredH;
        return Answer(plStatus, ret, status);
    };
    if (plStatus == nullptr) return refuse("Wrong parameters - Null pointers.", -4003, -1007);
    // True before the first sheet step, after m2sResetM2S and after a failed step.
    if (gStoredW <= 0 || gStoredH <= 0) return refuse("No output image.", -4000, -1015);
    // An empty strip is no error: both codes are 0, the core keeps its state, and *pDst, the size
    // and the document type are not written.
    if (lSrcHeight <= 0) return Answer(plStatus, 0, 0);
    if (pDst == nullptr || pSrc == nullptr) return refuse("Wrong parameters - Null pointers.", -4003, -1013);
    // The requested rows are optional. A pointer without rows, or rows without a pointer, counts
    // as none, so the core does not get half of the pair.
    if (pSrcReq == nullptr || lSrcHeightReq <= 0) {
        pSrcReq = nullptr;
        lSrcHeightReq = 0;
    }
    if (lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32)
        return refuse("Wrong parameters.", -4002, -1006);
    if (lSrcWidth <= 0 || lXResolution <= 0 || lSrcBytesPerLine < (lSrcBitsPerPixel * lSrcWidth + 7) >> 3 ||
        lYResolution <= 0)
        return refuse("Wrong parameters.", -4003, -1007);
    const int bits = OutBits(lSrcBitsPerPixel, lDstChannelSeq);
    // Refuses a destination sequence outside 0 to 5 and an 8-bit source with a sequence other than
    // 0.
    if (bits == 0) return refuse("Wrong parameters.", -4002, -1006);
    const long r = ReadOut(pDst, bits, plDstWidth, plDstHeight, plStatus, [&](uint8_t* dst, int64_t bpl) {
        MDBG(0x80000003, "", "", "[%s:%d] %s LMReadCDCSImage\n", LM_HERE);
        // The stored size goes in by address, so the core can put the delivered size straight
        // where ReadOut looks for it.
        return LMReadCDCSImage(pSrc, pSrcReq, dst, 8, long(lSrcBitsPerPixel / 8), long(lSrcChannelSeq),
                               long(lDstChannelSeq), long(lSrcWidth), long(lSrcHeight), long(lSrcHeightReq),
                               long(lSrcBytesPerLine), long(bpl), &docType, &gStoredW, &gStoredH, nullptr);
    });
    // Has to wait for the read, which fills docType; it is 0 when ReadOut gave up before reading.
    if (plDetectedDocType != nullptr) *plDetectedDocType = docType;
    MDBG(0x80000002, "", "", "[%s:%d] %s MSGOut: %ld\n", LM_HERE, r);
    return r;
}

// Reads the merged picture into a buffer sized from the stored values, without source rows and
// without looking at gPlainSide. The depth sizes the rows while the sequence goes to the core, and
// the two are not compared, so the caller must pass a matching pair, such as 24 bits with sequence
// 1.
long m2sCSReadMergedImage(uint8_t** pDst, int64_t lDstBitsPerPixel, int64_t lDstChannelSeq,
                          int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plStatus) {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    OneShotGuard guard;
    // The same exit as in m2sCSReadImage, without a document type to clear.
    auto refuse = [&](const char* text, long ret, int64_t status) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! %s\n", LM_HERE, text);
        ResetCDCS();
        if (pDst != nullptr) *pDst = nullptr;
        if (plDstWidth != nullptr) *plDstWidth = gStoredW;
        if (plDstHeight != nullptr) *plDstHeight = gStoredH;
        return Answer(plStatus, ret, status);
    };
    if (plStatus == nullptr) return refuse("Wrong parameters - Null pointers.", -4003, -1007);
    if (gStoredW <= 0 || gStoredH <= 0) return refuse("No output image.", -4000, -1015);
    if (pDst == nullptr) return refuse("Wrong parameters - Null pointers.", -4003, -1013);
    if (lDstBitsPerPixel != 8 && lDstBitsPerPixel != 24 && lDstBitsPerPixel != 32)
        return refuse("Wrong parameters.", -4002, -1006);
    const long r = ReadOut(
        pDst, int(lDstBitsPerPixel), plDstWidth, plDstHeight, plStatus, [&](uint8_t* dst, int64_t bpl) {
            // The core wants pointers to long while the stored size is int64_t, and these differ
            // in width on some platforms. The values therefore travel through locals and are
            // written back, whatever the result, before ReadOut uses them.
            long w = long(gStoredW), h = long(gStoredH);
            MDBG(0x80000003, "", "", "[%s:%d] %s LMReadCDCSMergeImage\n", LM_HERE);
            const int rr = LMReadCDCSMergeImage(dst, long(lDstChannelSeq), long(bpl), &w, &h);
            gStoredW = w;
            gStoredH = h;
            return rr;
        });
    MDBG(0x80000002, "", "", "[%s:%d] %s MSGOut: %ld\n", LM_HERE, r);
    return r;
}

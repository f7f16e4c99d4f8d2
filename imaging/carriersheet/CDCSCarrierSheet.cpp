// Carrier-sheet core: a side (or strip) of a carrier sheet through engine instance 1. Positions of the
// recognised marks in pixels of the engine's sampled image; angles in degrees (snapped to quarter turns
// for rotation and orientation); margins, fills and pattern height in inches.
#include "carriersheet/CDCSCarrierSheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "carriersheet/CDCSCropDeskew.h"
#include "carriersheet/CDCSInfoSettings.h"
#include "carriersheet/CDCSReadData.h"
#include "carriersheet/CDCSRecognition.h"
#include "core/Memory.h"
#include "core/dump.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCEdgeClean.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCReadImage.h"

namespace {

// These globals outlive a call on purpose: the front call leaves its sheet type, marks, angles and
// picture here, the rear call continues from them, and LMReadCDCSMergeImage takes the two pictures
// and the layout later. The calls for one sheet must therefore come in the order front, rear,
// read, with no other sheet between them.
CSState gState{};
CSSideImage gSides[2]{};
CSMergeLayout gLayout{};
// Columns and rows cut from each side at each edge (the side margin), what the alignment may give back.
int gCut[2][2] = {{0, 0}, {0, 0}};

// The bit of CDCScanParam::Flags that asks for front and rear in one picture.
constexpr int kMerge = 0x400;

// Gives a bool, so a high bit of the 64-bit flags is not lost when the answer is stored in an int
// field.
bool Bit(int64_t f, int64_t b) {
    return (f & b) != 0;
}

// Rounds halves up for values from zero on: 2.5 gives 3. The cast cuts toward zero, so negative
// values are not rounded to the nearest: -0.7 gives 0.
int Round(double v) {
    return static_cast<int>(v + 0.5);
}

// Selects instance 1 for the length of a call and instance 0 again on every exit.
class Instance1 {
  public:
    Instance1() { cdcSelectInstance(1); }
    // Goes back to instance 0 whatever was selected before, so holders must not be nested.
    ~Instance1() { cdcSelectInstance(0); }
    Instance1(const Instance1&) = delete;
    Instance1& operator=(const Instance1&) = delete;
};

// Clears what a new sheet starts without.
void StartSheet() {
    // The angles, fill colours and pattern height stay in gState; only marks, sheet type, side
    // pictures, layout and cuts go. Run calls this for a front or a single side, and the rear of a
    // duplex sheet must not pass here, since it needs the front's marks and picture.
    gState.IsSheet = gState.IsCSInvert = 0;
    gState.CSLeftX = gState.CSLeftY = gState.CSRightX = gState.CSRightY = gState.CSRearShiftX = 0;
    cdcsResetCSImage(&gSides[0]);
    cdcsResetCSImage(&gSides[1]);
    gLayout = CSMergeLayout{};
    gCut[0][0] = gCut[0][1] = gCut[1][0] = gCut[1][1] = 0;
}

// One call of LMCarrierSheet: the steps of the core on the current side.
class CarrierSide {
  public:
    // Keeps the pointers without copying what they point to, so the records and the source must
    // stay alive until Run has returned.
    CarrierSide(const M2SSheetParam* sheet, const CDCScanParam* param, const CDCShadowParam* shadow,
                const uint8_t* src, long w, long h, long bpl, long depth, long bpp, long seq, long xdpi,
                long ydpi)
        : sheet_(sheet),
          param_(param),
          shadow_(shadow),
          src_(src),
          w_(w),
          h_(h),
          bpl_(bpl),
          depth_(depth),
          bpp_(bpp),
          seq_(seq),
          xdpi_(xdpi),
          ydpi_(ydpi) {}

    int Run(CDCResultInfo* bad);

    // Results of Run that LMCarrierSheet reads afterwards. They start at zero, so an early error
    // return leaves no half-set output.
    long request = 0, outW = 0, outH = 0, startX = 0, startY = 0;
    float angle = 0;

  private:
    int Checks() const;
    void Settings();
    int EngineRun(CDCResultInfo* bad);
    int Analyse();
    int Recognise(int* type, int* invert, int marks[4], double* ptn, int* black);
    void StoreRecognition(int type, int invert, const int marks[4], double ptn);
    int OutputSize();
    int KeepSide();
    void PassThrough();
    void StartPoint();
    int MergeSize();

    const M2SSheetParam* sheet_;
    const CDCScanParam* param_;
    const CDCShadowParam* shadow_;
    const uint8_t* src_;
    long w_, h_, bpl_, depth_, bpp_, seq_, xdpi_, ydpi_;
    // rear_ is also the index into gSides and gCut and must be exactly 0 or 1. within_, vertical_
    // and the others are derived from the flags in Settings.
    int rear_ = 0, duplex_ = 0, vertical_ = 0, noSides_ = 0, sideInvert_ = 0, within_ = 0, mask_ = 0;
    int erode_ = 0, skipT3T4_ = 0, engineResult_ = 0, cutCols_ = 0, cutRows_ = 0;
    long docW_ = 0, docH_ = 0;
    // sideMargin_ and sideRange_ are in inches, angleRead_ in degrees.
    double sideMargin_ = 0, sideRange_ = 0, angleRead_ = 0;
    // The bottom-left and bottom positions that the engine reports for this side, held here until
    // OutputSize writes them back.
    int64_t bottom_[2] = {0, 0};
    // Set at the very end of Analyse; without it StartPoint reports no start.
    bool analysed_ = false;
};

// Returns 1 or a negative code. Run calls it before anything else, and the later steps use the
// pointers, the resolution and the unit without testing them again.
int CarrierSide::Checks() const {
    if (param_ == nullptr || sheet_ == nullptr || shadow_ == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Bad CDCInfo or bad output.\n",
             LM_HERE);
        return -2;
    }
    // A row must hold at least its pixels: 1000 pixels of 3 bytes need 3000 bytes a line, and
    // padding beyond that is allowed.
    if (w_ <= 0 || src_ == nullptr || bpl_ <= 0 || h_ <= 0 || bpl_ < w_ * bpp_) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Bad srcImage.\n", LM_HERE);
        return -2;
    }
    if (depth_ != 8 || (bpp_ != 1 && bpp_ != 3 && bpp_ != 4) || seq_ < 0 || seq_ > 5 || xdpi_ < 50 ||
        ydpi_ < 50) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return -4;
    }
    // Merging excludes flag 0x80 and needs both sides of the sheet, so the next test demands
    // duplex.
    if (Bit(param_->Flags, kMerge) && Bit(param_->Flags, 0x80)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Wrong settings.\n", LM_HERE);
        return -4;
    }
    if (Bit(param_->Flags, kMerge) && sheet_->nIsDuplex != 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Wrong settings.\n", LM_HERE);
        return -2;
    }
    // The unit is the divisor for the fills and the side range in Settings.
    if (param_->ResolutionUnit < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return -2;
    }
    return 1;
}

// Turns the flags and records into gState and the members used by later steps. rear_ must be set
// first, and for a front or single side StartSheet must have run, because the merge branch below
// looks at gState.IsSheet.
void CarrierSide::Settings() {
    const int64_t f = param_->Flags;
    gState.IsMergeMode = Bit(f, kMerge);
    // Needs both 0x1 and 0x800000, and 0x2 must be off; document type bit 1 then still switches it
    // off.
    within_ = Bit(f, 0x1) && Bit(f, 0x800000) && !Bit(f, 0x2);
    if (within_ && (param_->DetectDocType & 1)) {
        MDBG(0x80000001, "", "",
             "[%s:%d] %s Warning!! Disable DoCropWithinImage mode because of Taiwan ID card recognition.\n",
             LM_HERE);
        within_ = 0;
    }
    // Counts only together with 0x200, the flag that also turns recognition on in Analyse.
    gState.IsNotTopAlignedDoc = Bit(f, 0x200) ? Bit(f, 0x2000000) : 0;
    // The type field is a set of six bits, one or more admitted sheet types. A value outside 0 to
    // 63 becomes 0, and with a mask of 0 Analyse skips recognition.
    mask_ =
        sheet_->CarrierSheetType >= 0 && sheet_->CarrierSheetType < 64 ? int(sheet_->CarrierSheetType) : 0;
    erode_ = cdcErodeMode(f);
    // Modes 1, 2 and 5 are remembered here because LMReadCDCSMergeImage applies them later, on the
    // merged picture and not on the single sides.
    gState.EdgeCleanMode = erode_ == 1 || erode_ == 2 || erode_ == 5 ? erode_ : 0;
    if (gState.IsMergeMode) {
        vertical_ = Bit(f, 0x800);
        noSides_ = Bit(f, 0x40000);
        // The given order of the sides has a meaning only when their recognition is switched off
        // by 0x40000.
        sideInvert_ = Bit(f, 0x40000) && Bit(f, 0x80000);
    }
    gState.BytesPerPixel = int(bpp_);
    gState.ChannelSeq = int(seq_);
    gState.XResolution = int(xdpi_);
    gState.YResolution = int(ydpi_);
    gState.Depth = 8;
    // The rear of a merged sheet keeps the front's orientation: Analyse may have set it to 0 or
    // turned it by 180 degrees for the front, and reading the parameter again would undo that.
    if (!gState.IsMergeMode || !rear_) {
        gState.OrientationAngle = cdcsSnapAngle(param_->OrientationAngle);
        gState.FrontRotateAngle = cdcsSnapAngle(sheet_->nFrontRotateAngle);
        gState.RearRotateAngle = cdcsSnapAngle(sheet_->nRearRotateAngle);
    } else {
        // IsSheet still holds the front's result here, as StartSheet is skipped for a duplex rear.
        if (Bit(f, 0x20000) && gState.IsSheet != 0) gState.OrientationAngle = 0;
        gState.RearRotateAngle = cdcsSnapAngle(sheet_->nRearRotateAngle);
    }
    gState.FrontVerticalNoFlip = sheet_->nFrontVerticalNoFlip != 0;
    gState.PaddedColorMode = int(param_->DoPadColor);
    if (gState.PaddedColorMode == 1) {
        gState.FillR = int(param_->PaddedColorR);
        gState.FillG = int(param_->PaddedColorG);
        gState.FillB = int(param_->PaddedColorB);
    }
    // Taken as a double so the divisions keep their fraction: with a unit of 1000 a fill of 250
    // becomes 0.25 inch, where integer division would give 0.
    const double unit = double(param_->ResolutionUnit);
    gState.EdgeFillT = param_->EdgeFillT / unit;
    gState.EdgeFillL = param_->EdgeFillL / unit;
    gState.EdgeFillR = param_->EdgeFillR / unit;
    gState.EdgeFillB = param_->EdgeFillB / unit;
    // A merged side is cropped with 2 inches extra at each edge, unless 0x8 is set. KeepSide cuts
    // them off again, and MergeSize may take part of them back to make the two sides equally
    // large.
    sideMargin_ = gState.IsMergeMode && !Bit(f, 0x8) ? 2.0 : 0.0;
    // At least 0.06 inch, also when the record asks for none.
    sideRange_ = std::max(0.06, shadow_->DetectSideRange / unit);
    int series = 0;
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCheckSeries\n", LM_HERE);
    cdcCheckSeries(param_->wVID, param_->wPID, &series);
    // The mask goes in and out through this variable: cdcCheckModelCS may change the admitted
    // types for a model, and the result is cut to six bits again below.
    unsigned type = unsigned(mask_);
    double gapMin = 0, gapMax = 0;
    int passCrop = 0;
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCheckModelCS\n", LM_HERE);
    cdcCheckModelCS(int(param_->DoInternalSettings), param_->wVID, param_->wPID, series, &type, &gapMin,
                    &gapMax, &passCrop);
    mask_ = int(type & 63);
}

// Runs the plain crop step on this side with reduced flags and collects what the later steps need:
// the document size, angle, bottom positions and background level. Returns the engine's code, of
// which Run takes only 1 with a non-empty document as ground for Analyse.
int CarrierSide::EngineRun(CDCResultInfo* bad) {
    const int64_t f = param_->Flags;
    // Mask 5 (1 and 4 together) or any mask with 8 skips the T3T4 recogniser; mask 4 alone does
    // not. The background level below can lift this again.
    skipT3T4_ = ((mask_ & 0x1) && (mask_ & 0x4)) ? 1 : Bit(mask_, 0x8);
    // A copy, as the caller's record is const and is read again by the later steps.
    CDCScanParam p = *param_;
    p.DoInternalSettings = 1;
    static const int64_t kPassed = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x4000 |
                                   0x10000 | 0x100000 | 0x200000 | 0x8000000 | 0x10000000;
    // Only the listed bits reach the engine. Those for merging (0x400, 0x800), recognition (0x200)
    // and side order (0x40000, 0x80000) are handled in this class and held back; the next lines
    // put a few others back under conditions of their own.
    p.Flags = f & kPassed;
    if (Bit(f, 0x4000000) && gState.IsNotTopAlignedDoc && Bit(f, 0x20)) p.Flags |= 0x4000000;
    if (erode_ == 1) p.Flags |= 0x1000;
    if (erode_ == 5) p.Flags |= 0x20001000;
    // One thirtieth of an inch in the caller's unit, rounded: a unit of 1000 gives 33.3 + 0.5, cut
    // to 33.
    p.EOPGap = static_cast<int64_t>(0.0333 * double(param_->ResolutionUnit) + 0.5);
    p.nCSOption = 0;
    // The engine measures the side unturned; the orientation is applied in OutputSize, from
    // gState.OrientationAngle.
    p.OrientationAngle = 0;
    p.DoRoughCrop = 0;
    p.DoRoughCropForCS = skipT3T4_;
    MDBG(0x80000004, "", "", "[%s:%d] %s LMCropDeskewCont\n", LM_HERE);
    long req = 0, ox = 0, oy = 0;
    // A merged side is read whole, without next rows; only the dark-border cut reads the sampled original.
    cdcSetSampleOriginalUnused(gState.IsMergeMode && erode_ != 3 && erode_ != 4);
    engineResult_ = LMCropDeskewCont(&p, shadow_, src_, 8, int(bpp_), int(seq_), w_, h_, bpl_, xdpi_, ydpi_,
                                     bad, nullptr, &req, &ox, &oy, &docW_, &docH_);
    // Cleared at once, so the setting holds for this one engine step and does not leak into later
    // ones.
    cdcSetSampleOriginalUnused(0);
    request = req;
    const CDCInfo* info = cdcGetCDCInfo();
    // Saved now, because OutputSize restores these values after it has reset the side's terminate
    // state.
    angleRead_ = rear_ ? info->dSkewAngleB : info->dSkewAngleA;
    bottom_[0] = rear_ ? info->nLastImageBottomLeftPosB : info->nLastImageBottomLeftPosA;
    bottom_[1] = rear_ ? info->nLastImageBottomPosB : info->nLastImageBottomPosA;
    angle = static_cast<float>(angleRead_);
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcsGetCSParameters\n", LM_HERE);
    // Fills the background fields of this side, which the test below and Analyse read.
    cdcsGetCSParameters(rear_, &gState);
    const int found = rear_ ? gState.IsBgFoundB : gState.IsBgFoundA;
    const int level = rear_ ? gState.BgValueB : gState.BgValueA;
    // A background that was found and is brighter than level 33 lets T3T4 run whatever the mask
    // said.
    if (found && level > 33) skipT3T4_ = 0;
    return engineResult_;
}

// Tries the recognisers from T6 down to T1T2; type is both input and output. A 0 means undecided
// and lets the next one try, while a type known from the front limits the rear to its own: 17 goes
// straight to T5, 1 or 2 straight to T1T2. For a type that none of the conditions names, the marks
// stay as they were passed in. A code of 0 or less ends the search as an error, so "nothing
// recognised" is type 0 with a return of 1.
int CarrierSide::Recognise(int* type, int* invert, int m[4], double* ptn, int* black) {
    const int d = duplex_;
    int r = 1;
    bool ranT6 = false;
    if (*type == 0 || *type == 32) {
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcsCSRecognition_T6\n", LM_HERE);
        // The document size is handed over in inches: 2550 pixels at 300 dpi are 8.5.
        r = cdcsCSRecognition_T6(0, rear_, d, mask_, type, invert, double(docW_) / xdpi_,
                                 double(docH_) / ydpi_, black, &m[0], &m[1], &m[2], &m[3], ptn);
        if (r <= 0) return r;
        ranT6 = true;
    }
    // Also reached when T6 has just put the type back to 0.
    if (*type == 17 || (ranT6 && *type == 0)) {
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcsCSRecognition_T5\n", LM_HERE);
        r = cdcsCSRecognition_T5(0, rear_, d, mask_, type, invert, &m[0], &m[1], &m[2], &m[3], ptn);
        if (r <= 0) return r;
    }
    if (*type == 0 && !skipT3T4_) {
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcsCSRecognition_T3T4\n", LM_HERE);
        r = cdcsCSRecognition_T3T4(rear_, d, mask_, type, invert, &m[0], &m[1], &m[2], &m[3], ptn);
        if (r <= 0) return r;
    }
    if (*type == 0 || *type == 1 || *type == 2) {
        // Masks up to 2 pass unchanged, larger ones are reduced to their lowest bit: 5 is odd and
        // gives 1, 6 is even and gives 2.
        const int selector = mask_ <= 2 ? mask_ : 2 - (mask_ & 1);
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcsCSRecognition_T1T2\n", LM_HERE);
        r = cdcsCSRecognition_T1T2(0, rear_, d, selector, type, invert, &m[0], &m[1], &m[2], &m[3], ptn);
        if (r <= 0) return r;
    }
    return 1;
}

// A front or single side stores its own result. A duplex rear leaves the front's type and marks
// alone, except when bit 0x20 is admitted and the type is 0 or 32; then its marks replace them,
// converted to the front's view.
void CarrierSide::StoreRecognition(int type, int invert, const int m[4], double ptn) {
    const int W = int(cdcGetCDCInfo()->SampleWidth);
    if (!rear_ || !duplex_) {
        gState.IsSheet = type;
        if (gState.IsMergeMode) gState.IsCSInvert = invert;
        gState.CSLeftX = m[0];
        gState.CSLeftY = m[1];
        gState.CSRightX = m[2];
        gState.CSRightY = m[3];
    } else if ((mask_ & 0x20) && (type == 0 || type == 32)) {
        gState.IsSheet = type;
        // Seen from the front, the rear is mirrored, so left and right change places. With W 1000,
        // a shift of 10 and rear marks at x 100 and 900, the right mark becomes 910 and the left
        // one 110.
        gState.CSRightX = W + gState.CSRearShiftX - m[0];
        gState.CSRightY = m[1];
        gState.CSLeftX = W + gState.CSRearShiftX - m[2];
        gState.CSLeftY = m[3];
    }
    // Without a sheet the earlier pattern height stays.
    if (gState.IsSheet != 0) gState.CSPtnHeight = ptn;
}

// Recognises the sheet, stores the result, crops to the document inside it and hands the geometry
// to the engine. EngineRun must have gone before, since the recognisers and the crop use this
// side's engine data. A return of 0 or less is an error and leaves analysed_ false.
int CarrierSide::Analyse() {
    const int64_t f = param_->Flags;
    // For a front these are the zeros from StartSheet; for a duplex rear they are the front's
    // results, which steer Recognise.
    int type = gState.IsSheet, invert = gState.IsCSInvert, black = 0;
    int m[4] = {gState.CSLeftX, gState.CSLeftY, gState.CSRightX, gState.CSRightY};
    double ptn = Bit(f, 0x200) ? gState.CSPtnHeight : 0.835;
    // Kept apart, as StoreRecognition may overwrite IsSheet before the front's type is last
    // needed.
    const int frontSheet = gState.IsSheet;
    // No admitted type: no recognition (T1T2 would take a mask of 0 for type 1).
    if (Bit(f, 0x200) && mask_ != 0) {
        const int r = Recognise(&type, &invert, m, &ptn, &black);
        if (r <= 0) return r;
    }
    const int W = int(cdcGetCDCInfo()->SampleWidth);
    // Half the distance between the rear marks and the mirrored front marks, rounded by the added
    // 1. With W 1000, front marks at 100 and 880 mirror to 900 and 120; rear marks at 124 and 904
    // give (1028 + 1 - 1020) >> 1 = 4. It must come before StoreRecognition, which may replace the
    // front marks and already uses the new shift.
    if (rear_ && duplex_ && frontSheet != 0 && type != 0 && !(type == 32 && black))
        gState.CSRearShiftX = (m[0] + m[2] + 1 - (W - gState.CSLeftX) - (W - gState.CSRightX)) >> 1;
    // Type 32 passes its black flag to the crop; the other types pass the A5 choice from 0x2000
    // instead, never both.
    int blackFlag = 0, a5 = 0;
    if (type == 32)
        blackFlag = black;
    else
        a5 = Bit(f, 0x2000);
    StoreRecognition(type, invert, m, ptn);
    // With 0x20000 the merge depends on the result: without a sheet the side becomes a plain
    // single output, and Run then skips MergeSize as well. With a sheet the front drops its
    // orientation, and Settings does the same for the rear.
    if (Bit(f, 0x20000)) {
        if (gState.IsSheet == 0) {
            gState.IsMergeMode = 0;
            vertical_ = 0;
        } else if (!rear_) {
            gState.OrientationAngle = 0;
        }
    }
    // Replaces the recognised order of the sides by the one from the settings.
    if (gState.IsMergeMode && noSides_) gState.IsCSInvert = sideInvert_;
    // Half a turn more, with 360 added to keep the sum positive: 90 gives 630 % 360 = 270.
    if (gState.IsMergeMode && !rear_ && vertical_ && param_->nCSOption != 0 && gState.IsCSInvert == 0)
        gState.OrientationAngle = (gState.OrientationAngle + 540) % 360;
    cdcSetCarrierSheet(gState.IsSheet);
    CDCInfo* info = cdcGetCDCInfo();
    // No sheet: the borders are widened to cover those of the side stage too, so the crop does not
    // lose what lay between the two.
    if (gState.IsSheet == 0) {
        info->nBorderPos_L_X = std::min(info->nBorderPos_L_X, info->nSideStageBorderPos_L_X);
        info->nBorderPos_R_X = std::max(info->nBorderPos_R_X, info->nSideStageBorderPos_R_X);
    } else {
        const int found = rear_ ? gState.IsBgFoundB : gState.IsBgFoundA;
        const int level = rear_ ? gState.BgValueB : gState.BgValueA;
        // A background that was found and is no brighter than 23 cancels the A5 choice.
        if (found && level <= 23) a5 = 0;
        double margin = 0;
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcsCSCropDeskew\n", LM_HERE);
        const int r =
            cdcsCSCropDeskew(&margin, rear_, duplex_, a5, sideRange_, gState.CSPtnHeight, gState.IsMergeMode,
                             gState.IsSheet, blackFlag, gState.IsNotTopAlignedDoc, gState.CSLeftX,
                             gState.CSLeftY, gState.CSRightX, gState.CSRightY, gState.CSRearShiftX);
        if (r <= 0) return r;
        // The output is the document: the sheet below it is not kept around it.
        (rear_ ? info->dOutMarginB : info->dOutMarginA) = 0;
        // The bottom positions move down by the crop margin and a further 0.2 inch. At 300 dpi a
        // margin of 0.1 adds 30 + 60 = 90 rows; with 0x10 the margin is left out and 60 remain.
        const int64_t add = (Bit(f, 0x10) ? 0 : Round(margin * ydpi_)) + Round(0.2 * ydpi_);
        bottom_[0] += add;
        bottom_[1] += add;
    }
    // One entry for an edge without shadow, in the order top, left, right, bottom.
    const int off[4] = {shadow_->ShadowT == 0, shadow_->ShadowL == 0, shadow_->ShadowR == 0,
                        shadow_->ShadowB == 0};
    int req = 0;
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcsSetCSParameters\n", LM_HERE);
    cdcsSetCSParameters(sideMargin_, rear_, gState.IsSheet, gState.IsCSInvert, gState.IsMergeMode, erode_,
                        off, int(w_), int(h_), &req);
    // Takes the place of the row request that EngineRun stored.
    request = req;
    analysed_ = true;
    return 1;
}

// Falls back to the source as it is. Sheet type and marks are cleared, so a rear that follows does
// not build on them. A single side then reports the source's size, and LMReadCDCSImage sees
// IsPassThrough and resets the page instead of cropping it.
void CarrierSide::PassThrough() {
    gState.IsPassThrough = 1;
    gState.IsSheet = gState.IsCSInvert = 0;
    gState.CSLeftX = gState.CSLeftY = gState.CSRightX = gState.CSRightY = gState.CSRearShiftX = 0;
    request = 0;
    outW = outH = 0;
    if (gState.IsMergeMode) {
        // No margin was added to this picture, so MergeSize must find none to take back.
        gCut[rear_][0] = gCut[rear_][1] = 0;
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcsSetCSImage\n", LM_HERE);
        // A failure goes into engineResult_, which the callers return after this call.
        const int r = cdcsSetCSImage(&gSides[rear_], src_, int(bpp_), int(w_), int(h_), int(bpl_));
        if (r <= 0) engineResult_ = r;
    } else {
        outW = w_;
        outH = h_;
    }
}

namespace {

// Keeps columns [x0, x1) and rows [y0, y1) of a side's block: the rows moved to its front and the rest of the
// block given back; pData names the same pixel afterwards.
void KeepBlockRect(CSSideImage& side, int bpp, int x0, int y0, int x1, int y1) {
    // The position of pData is worked out in columns and rows before the block changes, since its
    // line length is about to change.
    const int64_t bpl = side.nBytesPerLine, at = side.pData - side.pBuffer;
    const int64_t px = (at % bpl) / bpp, py = at / bpl;
    const int64_t nb = int64_t(x1 - x0) * bpp;
    // Rows are moved from the top down. The new line is no longer than the old one, so a target
    // never lies beyond its source and no row is overwritten before it has been moved; memmove
    // covers the overlap within a row.
    for (int64_t y = y0; y < y1; ++y)
        std::memmove(side.pBuffer + (y - y0) * nb, side.pBuffer + y * bpl + int64_t(x0) * bpp, size_t(nb));
    // Shrinking may move the block, so the old pointers are dead after this line and pData is
    // computed from the new address. A pixel at column 60, row 100 of a rectangle kept from (50,
    // 100) lands in row 0, column 10.
    side.pBuffer = static_cast<uint8_t*>(ShrinkMemory(side.pBuffer, uint64_t(nb) * uint64_t(y1 - y0)));
    side.pData = side.pBuffer + (py - y0) * nb + (px - x0) * bpp;
    side.nBytesPerLine = int(nb);
}

// Only the side's own rectangle stays in its block.
void KeepSideRect(CSSideImage& side, int bpp) {
    // The corner comes from pData and not from the stored cuts, so it is also right after
    // MergeSize has moved pData to the left.
    const int64_t at = side.pData - side.pBuffer;
    const int x0 = int((at % side.nBytesPerLine) / bpp), y0 = int(at / side.nBytesPerLine);
    KeepBlockRect(side, bpp, x0, y0, x0 + side.nWidth, y0 + side.nHeight);
}

}  // namespace

// Reads the cropped side into a block of its own for the later merge, then removes the 2-inch
// margin. The earlier picture is dropped first, so an error leaves this side empty and not with
// stale pixels.
int CarrierSide::KeepSide() {
    CSSideImage& side = gSides[rear_];
    cdcsResetCSImage(&side);
    const uint64_t size = uint64_t(outW) * uint64_t(bpp_) * uint64_t(outH);
    // Width, height and bytes per line are stored as int; dividing the limit by the pixel size
    // covers the line length without overflowing.
    if (outW > INT32_MAX / bpp_ || outH > INT32_MAX) return -9;
    // The read below, of a whole side without next rows, does not look at the sampled images: they go
    // before the side's block comes.
    cdcReleaseSampleImages(cdcGetCDCInfo());
    auto* buffer = static_cast<uint8_t*>(cdcAllocateMemoryInternal(nullptr, size));
    if (buffer == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(size));
        return -9;
    }
    side.pBuffer = side.pData = buffer;
    side.nWidth = int(outW);
    side.nHeight = int(outH);
    side.nBytesPerLine = int(outW * bpp_);
    CDCInfo* info = cdcGetCDCInfo();
    // Border clean-up of modes 1, 2 and 5 is switched off for this read, as the merged picture
    // gets it once in LMReadCDCSMergeImage. The engine's setting is put back before the result is
    // tested, so an error does not leave it off.
    const int savedErode = info->DoErodeDarkBorder;
    if (savedErode == 1 || savedErode == 2 || savedErode == 5) info->DoErodeDarkBorder = 0;
    int64_t rw = 0, rh = 0;
    MDBG(0x80000004, "", "", "[%s:%d] %s LMReadCDCImage\n", LM_HERE);
    const int r = LMReadCDCImage(src_, nullptr, side.pData, 8, int(bpp_), int(seq_), int(seq_), w_, h_, 0,
                                 bpl_, side.nBytesPerLine, nullptr, &rw, &rh, nullptr);
    info->DoErodeDarkBorder = savedErode;
    if (r <= 0) {
        cdcsResetCSImage(&side);
        return r;
    }
    // The read may yield less than the block was made for; the line length stays that of the
    // block.
    side.nWidth = int(std::min<int64_t>(rw, side.nWidth));
    side.nHeight = int(std::min<int64_t>(rh, side.nHeight));
    side.nIsReady = 1;
    if (bpp_ != 4)
        MDBG_IMG(1, side.pData, side.nWidth, side.nHeight, side.nBytesPerLine, bpp_ == 1 ? 2 : 4, xdpi_,
                 ydpi_, rear_ ? "LMM2S_0002_pOutputSide.tif" : "LMM2S_0001_pOutputSide.tif");
    if (sideMargin_ > 0) {
        // At 300 dpi 2 inches are 600 pixels. The limit keeps at least one pixel: a width of 1001
        // allows a cut of 500 at each side, which leaves 1.
        cutCols_ = int(xdpi_ * sideMargin_);
        cutRows_ = int(ydpi_ * sideMargin_);
        // Only what was really added around the document is cut.
        cutCols_ = std::max(0, std::min(cutCols_, (side.nWidth - 1) / 2));
        cutRows_ = std::max(0, std::min(cutRows_, (side.nHeight - 1) / 2));
        // The cut moves only the pointer and the size; the margin's pixels are still in the block
        // until KeepBlockRect runs.
        side.pData += int64_t(cutRows_) * side.nBytesPerLine + int64_t(cutCols_) * bpp_;
        side.nWidth -= 2 * cutCols_;
        side.nHeight -= 2 * cutRows_;
    }
    gCut[rear_][0] = cutCols_;
    gCut[rear_][1] = cutRows_;
    if (sideMargin_ > 0) {
        // Only the margin the merge may take back stays: the columns when stacked, else the rows below.
        const int blockW = side.nBytesPerLine / int(bpp_), blockH = side.nHeight + 2 * cutRows_;
        // Stacked sides must agree in width, so left and right margins stay and the rows go. Side
        // by side they must agree in height, and only the rows below stay. The cut that can no
        // longer be undone is set to 0, so MergeSize does not reach outside the block.
        if (vertical_) {
            KeepBlockRect(side, int(bpp_), 0, cutRows_, blockW, cutRows_ + side.nHeight);
            gCut[rear_][1] = 0;
        } else {
            KeepBlockRect(side, int(bpp_), cutCols_, cutRows_, cutCols_ + side.nWidth, blockH);
            gCut[rear_][0] = 0;
        }
    }
    return 1;
}

// Asks the engine for the output size under the sheet's geometry. A single side returns with that
// size; a merged one is read at once by KeepSide, as its pixels are needed after the other side
// has been through the engine.
int CarrierSide::OutputSize() {
    CDCInfo* info = cdcGetCDCInfo();
    double& m = rear_ ? info->dOutMarginB : info->dOutMarginA;
    // Written as a negated comparison so that NaN becomes 0 as well as a negative margin.
    if (!(m > 0)) m = 0;
    int ow = 0, oh = 0;
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcGetCSOutputImageSize\n", LM_HERE);
    cdcGetCSOutputImageSize(gState.IsMergeMode != 0, int(w_), int(h_), within_, gState.OrientationAngle, &ow,
                            &oh);
    // Must come before the three assignments below, which put back the angle and bottom positions
    // saved from this side.
    cdcSetCSTerminateState(rear_);
    (rear_ ? info->dSkewAngleB : info->dSkewAngleA) = angleRead_;
    (rear_ ? info->nLastImageBottomLeftPosB : info->nLastImageBottomLeftPosA) = bottom_[0];
    (rear_ ? info->nLastImageBottomPosB : info->nLastImageBottomPosA) = bottom_[1];
    // No usable size is not an error: the source passes through. engineResult_ is positive here
    // unless storing the source failed.
    if (ow <= 0 || oh <= 0) {
        PassThrough();
        return engineResult_;
    }
    outW = ow;
    outH = oh;
    if (!gState.IsMergeMode) return 1;
    const int r = KeepSide();
    // A merged side has no output size of its own; MergeSize sets the common one.
    outW = outH = 0;
    return r;
}

// Turns the crop's top-left corner by the negative skew angle. For 1 degree and a corner at (1000,
// 500) the start is (1009, 482). Merged, passed-through and unanalysed sides keep 0.
void CarrierSide::StartPoint() {
    if (gState.IsMergeMode || !analysed_ || gState.IsPassThrough) return;
    const double th = angleRead_ * -0.01745329;
    const CDCOutputInfo* o = cdcGetOutputInfo();
    const double X = double(o->CropPosX_Beg), Y = double(o->CropPosY_Beg);
    startX = long(X * std::cos(th) - Y * std::sin(th) + 0.5);
    startY = long(X * std::sin(th) + Y * std::cos(th) + 0.5);
}

// Evens out the two sides and computes the merged size. Returns 1 with outW and outH set, or the
// code of cdcsGetCSSize; Run lets 104 pass as a result without size. When the order is inverted,
// the rear comes first.
int CarrierSide::MergeSize() {
    CSSideImage* first = &gSides[gState.IsCSInvert ? 1 : 0];
    CSSideImage* second = &gSides[gState.IsCSInvert ? 0 : 1];
    if (!Bit(param_->Flags, 0x8) && first->nIsReady && second->nIsReady) {
        // A side is widened only into the margin that was cut from it.
        const int firstSide = gState.IsCSInvert ? 1 : 0;
        if (vertical_) {
            // The narrower side grows by the difference, but not beyond its own cut. The first
            // side grows to the left, so its pData moves back, and the second to the right. A
            // first side of 2400 against 2500 gains 100 columns if its cut was at least 100.
            const bool firstWider = first->nWidth > second->nWidth;
            const int grow = firstWider ? 1 - firstSide : firstSide;
            const int d = std::min(std::abs(first->nWidth - second->nWidth), gCut[grow][0]);
            gSides[grow].nWidth += d;
            if (!firstWider) first->pData -= int64_t(d) * gState.BytesPerPixel;
        } else {
            // The lower side grows downward into the rows kept below it, so pData stays.
            const bool firstLower = first->nHeight < second->nHeight;
            const int grow = firstLower ? firstSide : 1 - firstSide;
            const int d = std::min(std::abs(first->nHeight - second->nHeight), gCut[grow][1]);
            gSides[grow].nHeight += d;
        }
    }
    // Only once both are there: after a front alone the margins must survive until the rear's size
    // is known.
    if (first->nIsReady && second->nIsReady) {
        KeepSideRect(*first, gState.BytesPerPixel);
        KeepSideRect(*second, gState.BytesPerPixel);
        gCut[0][0] = gCut[0][1] = gCut[1][0] = gCut[1][1] = 0;  // the margins are gone
    }
    const int r = cdcsGetCSSize(&gState, first, second, &gLayout, vertical_);
    if (r != 1) return r;
    outW = gLayout.nWidth;
    outH = gLayout.nHeight;
    return 1;
}

// Takes one side through checks, settings, engine step, analysis and output size, then through the
// merge. The order is fixed, as each step reads what the one before left in gState or the engine.
// Returns a positive code on success; with a merged front, success may come without a size.
int CarrierSide::Run(CDCResultInfo* bad) {
    // A first word of 1 marks a record already in use, which keeps its content; any other is
    // cleared and marked.
    if (bad != nullptr && bad->Words[0] != 1) {
        *bad = CDCResultInfo{};
        bad->Words[0] = 1;
    }
    gState.IsPassThrough = 0;
    int result = Checks();
    if (result < 1) return result;
    rear_ = shadow_->IsRearSide != 0;
    duplex_ = sheet_->nIsDuplex == 1;
    // A front or single side begins a new sheet. A duplex rear skips this and works on with the
    // front's state.
    if (!duplex_ || !rear_) {
        if (param_->IsFirstDoc) {
            MDBG(0x80000003, "", "", "[%s:%d] %s Reset CDCS function.\n", LM_HERE);
            result = cdcsResetCDCS();
            if (result < 1) return result;
            // cdcsResetCDCS ends with instance 0 selected, while the rest of this call needs
            // instance 1.
            cdcSelectInstance(1);
        }
        StartSheet();
    }
    Settings();
    const int64_t f = param_->Flags;
    // With none of the three bits set the engine step is skipped, and the 1 stored here stands for
    // its result.
    if (!Bit(f, 0x8) && !Bit(f, 0x1) && !Bit(f, 0x2)) {
        (rear_ ? cdcGetCDCInfo()->dOutMarginB : cdcGetCDCInfo()->dOutMarginA) = 0;
        engineResult_ = 1;
        PassThrough();
        result = engineResult_;
    } else {
        result = EngineRun(bad);
        if (result == 1 && docW_ > 0 && docH_ > 0) {
            result = Analyse();
            if (result <= 0) return result;
            result = OutputSize();
            if (result <= 0) return result;
        } else {
            (rear_ ? cdcGetCDCInfo()->dOutMarginB : cdcGetCDCInfo()->dOutMarginA) = 0;
            if (result <= 0) {
                // Set also on an engine failure, so a read that still follows takes the page reset
                // and not a crop from half-made state.
                gState.IsPassThrough = 1;
                return result;
            }
            PassThrough();
            if (engineResult_ <= 0) return engineResult_;
        }
    }
    StartPoint();
    // Tested again here because Analyse may have given up merging for this sheet.
    if (gState.IsMergeMode) {
        const int r = MergeSize();
        if (r != 1) {
            outW = outH = 0;
            // 104 is passed on with an empty size; LMCarrierSheet accepts that for the front of a
            // merged sheet and otherwise turns it into -102.
            if (r != 104) return r;
            result = r;
        }
    }
    return result;
}

}  // namespace

CSState* cdcsState() {
    return &gState;
}
CSSideImage* cdcsSide(int rear) {
    return &gSides[rear != 0];
}
CSMergeLayout* cdcsLayout() {
    return &gLayout;
}

// Snaps to the nearest quarter turn by 45-degree sectors, halves going up: 44 gives 0, 45 gives
// 90, 315 gives 0. Negative angles are first brought into range: -450 becomes -90, then 270.
int cdcsSnapAngle(int64_t a) {
    static const int kTable[8] = {0, 90, 90, 180, 180, 270, 270, 0};
    int64_t b = (a + 360) % 360;
    if (b < 0)
        b += ((360 - b) / 360) * 360;
    else
        b += 360;
    b %= 360;
    return kTable[b / 45];
}

// Returns the type of the last sheet and not just 0 or 1; the value lasts until a new sheet starts
// or the core is reset.
int cdcsIsCarrierSheet() {
    return gState.IsSheet;
}

// Only the fields of the given side are written, so the front's background survives the rear's
// call.
void cdcsGetCSParameters(int rear, CSState* st) {
    const CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
    if (rear) {
        st->IsBgFoundB = bg->DoGetBackgroundB;
        st->BgValueB = bg->BackgroundValB;
    } else {
        st->IsBgFoundA = bg->DoGetBackgroundA;
        st->BgValueA = bg->BackgroundValA;
    }
}

// Resets engine instance 1 together with the state of this core, and returns the engine's code. It
// leaves instance 0 selected, so a caller that holds instance 1 must select it again.
int cdcsResetCDCS() {
    cdcSelectInstance(1);
    const int r = LMResetCDC();
    // Selected again so that the next call acts on instance 1 whatever LMResetCDC left selected.
    cdcSelectInstance(1);
    cdcSetCarrierSheet(0);
    gState = CSState{};
    cdcsResetCSCrop();
    StartSheet();
    cdcSelectInstance(0);
    return r;
}

// Wraps Run: holds the instance, tests the two required outputs and turns the side's results into
// the caller's values. The size pointers must be given; the other outputs may be null.
int LMCarrierSheet(const M2SSheetParam* pSheet, const CDCScanParam* pParam, const CDCShadowParam* pShadow,
                   const uint8_t* pSrc, long lSrcWidth, long lSrcHeight, long lSrcBytesPerLine, long lDepth,
                   long lBytesPerPixel, long lChannelSeq, long lXRes, long lYRes, long* plReady,
                   CDCResultInfo* pBadPixels, float* pfSkewAngle, long* plRequestLines, long* plStartX,
                   long* plStartY, long* plOutWidth, long* plOutHeight) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    Instance1 hold;
    CarrierSide side(pSheet, pParam, pShadow, pSrc, lSrcWidth, lSrcHeight, lSrcBytesPerLine, lDepth,
                     lBytesPerPixel, lChannelSeq, lXRes, lYRes);
    int result = (plOutWidth == nullptr || plOutHeight == nullptr) ? -2 : side.Run(pBadPixels);
    if (result == -2 && (plOutWidth == nullptr || plOutHeight == nullptr))
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters - Bad CDCInfo or bad output.\n",
             LM_HERE);
    // Done for failed calls too, so the next side does not start from this one's terminate state.
    if (pShadow != nullptr) cdcSetCSTerminateState(pShadow->IsRearSide != 0);
    // The front of a merged duplex sheet has no picture to report until the rear has come, so an
    // empty size is no error for it.
    const bool frontOfMerge = pSheet != nullptr && pShadow != nullptr && gState.IsMergeMode &&
                              pSheet->nIsDuplex == 1 && pShadow->IsRearSide == 0;
    // On failure nothing from a half-finished run reaches the caller.
    if (result <= 0) {
        side.outW = side.outH = side.startX = side.startY = side.request = 0;
    }
    // More rows are not asked for with 0x10, nor when there is no output they could belong to.
    if (pParam != nullptr && Bit(pParam->Flags, 0x10)) side.request = 0;
    if (side.outW <= 0 || side.outH <= 0) side.request = 0;
    const long ready = side.outW > 0 && side.outH > 0;
    if (!ready && !frontOfMerge && result > 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No output image.\n", LM_HERE);
        result = -102;
    }
    if (plReady != nullptr) *plReady = ready;
    if (pfSkewAngle != nullptr) *pfSkewAngle = result > 0 ? side.angle : 0;
    if (plRequestLines != nullptr) *plRequestLines = side.request;
    if (plStartX != nullptr) *plStartX = side.startX;
    if (plStartY != nullptr) *plStartY = side.startY;
    if (plOutWidth != nullptr) *plOutWidth = ready ? side.outW : 0;
    if (plOutHeight != nullptr) *plOutHeight = ready ? side.outH : 0;
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// Reads a single side after LMCarrierSheet, from the state that call left behind. The outputs are
// written only when LMReadCDCImage succeeds; on the other paths the caller's variables keep their
// values.
int LMReadCDCSImage(const uint8_t* pSrc, const uint8_t* pSrcRequest, uint8_t* pDst, long lDepth,
                    long lBytesPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                    long lRequestedHeight, long lSrcBytesPerLine, long lDstBytesPerLine, int64_t* plDocType,
                    int64_t* plOutWidth, int64_t* plOutHeight, int64_t* plFlag) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    Instance1 hold;
    int result = 1;
    // A merged sheet is read with LMReadCDCSMergeImage, so this call is out of sequence.
    if (gState.IsMergeMode) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong calling sequence.\n", LM_HERE);
        result = -6;
    } else if (lDepth != 8 || (lBytesPerPixel != 1 && lBytesPerPixel != 3 && lBytesPerPixel != 4) ||
               lSrcChannelSeq < 0 || lSrcChannelSeq > 5 || lDstChannelSeq < 0 || lDstChannelSeq > 5) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = -4;
    } else if (!cdcGetCDCInfo()->IsNoOutput && (pDst == nullptr || lDstBytesPerLine < 1)) {
        // Only a warning: nothing is read, and the result stays 1.
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! No output image buffer.\n", LM_HERE);
    } else if (gState.IsPassThrough) {
        result = cdcResetCDCPage(pSrc, pDst, 8, int(lBytesPerPixel), int(lSrcChannelSeq), int(lDstChannelSeq),
                                 lWidth, lHeight, lSrcBytesPerLine, lDstBytesPerLine);
    } else {
        int64_t type = 0, w = 0, h = 0, flag = 0;
        result = LMReadCDCImage(pSrc, pSrcRequest, pDst, int(lDepth), int(lBytesPerPixel),
                                int(lSrcChannelSeq), int(lDstChannelSeq), lWidth, lHeight, lRequestedHeight,
                                lSrcBytesPerLine, lDstBytesPerLine, &type, &w, &h, &flag);
        if (result > 0) {
            if (plDocType != nullptr) *plDocType = type;
            if (plOutWidth != nullptr) *plOutWidth = w;
            if (plOutHeight != nullptr) *plOutHeight = h;
            if (plFlag != nullptr) *plFlag = flag != 0;
        }
    }
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// Joins the two stored sides into the caller's buffer, which must hold the merged size reported by
// LMCarrierSheet for the rear. The size is handed back on errors too.
int LMReadCDCSMergeImage(uint8_t* pDst, long lDstChannelSeq, long lDstBytesPerLine, long* plDstWidth,
                         long* plDstHeight) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    Instance1 hold;
    // K is the bytes per pixel of the output, derived from the channel order: 2, 4 and 5 take 4
    // bytes, 1 and 3 take 3, and gray sides accept only 0. It stays 0 for a combination that does
    // not fit, which gives -4.
    const int32_t mw = gLayout.nWidth, mh = gLayout.nHeight;
    int result = 1, K = 0;
    if (!gState.IsMergeMode) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong calling sequence.\n", LM_HERE);
        result = -6;
    } else if (gState.BytesPerPixel == 1) {
        K = lDstChannelSeq == 0 ? 1 : 0;
    } else {
        K = lDstChannelSeq == 2 || lDstChannelSeq == 4 || lDstChannelSeq == 5 ? 4
            : lDstChannelSeq == 1 || lDstChannelSeq == 3                      ? 3
                                                                              : 0;
    }
    if (result == 1 && K == 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = -4;
    } else if (result == 1 && (lDstBytesPerLine < 1 || pDst == nullptr)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result = -2;
    } else if (result == 1 && (!gSides[0].nIsReady || !gSides[1].nIsReady)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No output image.\n", LM_HERE);
        result = -102;
    } else if (result == 1) {
        // The same order as in MergeSize, on which the layout was computed.
        const CSSideImage* first = &gSides[gState.IsCSInvert ? 1 : 0];
        const CSSideImage* second = &gSides[gState.IsCSInvert ? 0 : 1];
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcsGetCSMergeImage\n", LM_HERE);
        result = cdcsGetCSMergeImage(pDst, K, int(lDstChannelSeq), lDstBytesPerLine, &gState, first, second,
                                     &gLayout);
        // Both side pictures are dropped whether or not the merge succeeded, so their memory is
        // not held until the next sheet.
        cdcsResetCSImage(&gSides[0]);
        cdcsResetCSImage(&gSides[1]);
        // The border clean-up that was held back while the sides were read, now once over the
        // joined picture and only if the merge succeeded.
        const int m = gState.EdgeCleanMode;
        if (result >= 1 && (m == 1 || m == 2 || m == 5)) {
            result = LMEdgeClean(cdcGetCDCInfo()->AdaptiveMode, m == 5, pDst, 8, K, int(lDstChannelSeq),
                                 gState.EdgeFillT, gState.EdgeFillL, gState.EdgeFillR, gState.EdgeFillB, mw,
                                 mh, lDstBytesPerLine, gState.XResolution, gState.YResolution);
        }
    }
    if (plDstWidth != nullptr) *plDstWidth = mw;
    if (plDstHeight != nullptr) *plDstHeight = mh;
    MDBG(0x80000003, "", "", "[%s:%d] %s DstWidth=%d\n", LM_HERE, mw);
    MDBG(0x80000003, "", "", "[%s:%d] %s DstHeight=%d\n", LM_HERE, mh);
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

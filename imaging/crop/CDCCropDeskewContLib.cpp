/*
 * Works out where a document lies on a scanned strip or page and how large its cropped, deskewed
 * output is, and finds fixed-size documents in a finished image. The strip path validates the
 * call, turns flags and lengths into switches, samples the background when the side needs it,
 * analyses the strip, searches the borders and derives the output window. State between calls
 * lives in the records of the selected instance, so the background, failure marks and front size
 * of one call steer later ones. With front reference on, the front must be processed before the
 * rear. No output pixels are written here; callers get sizes, an origin, an angle and a request
 * for more lines.
 */
#include "crop/CDCCropDeskewContLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskew.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCFixedSize.h"
#include "crop/CDCGetBackground.h"
#include "crop/CDCIDCard.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCReadData.h"
#include "crop/CDCRefineBorders.h"

namespace {

// The front's output size kept for the rear: the normal and the carrier-sheet pair of fields.
struct FrontSize {
    // The pointers lead into the engine's output record, so a kept size outlasts this short-lived
    // helper, and keep can be const although it writes through them.
    int* upright;
    int64_t* width;
    int64_t* height;
    void keep(const CDCOutputInfo& o) const {
        *upright = o.nOutRotate % 180 == 0;
        *width = o.OutWidth;
        *height = o.OutHeight;
    }
    // The rear takes the kept size, turned when its orientation differs; the window's ends follow (its
    // columns make the output's rows after a quarter turn).
    void give(CDCOutputInfo* o, int* outW, int* outH) const {
        // Example: an upright front of 1000 x 1400 and a rear with a quarter turn give same =
        // false, so the rear becomes 1400 x 1000. Were its OutHeight 980, CropPosX_End would grow
        // by 1000 - 980 = 20.
        const bool quarter = o->nOutRotate % 180 != 0;
        const bool same = !quarter == (*upright != 0);
        const int64_t kw = same ? *width : *height;
        const int64_t kh = same ? *height : *width;
        // Both window ends need the rear's own OutWidth and OutHeight, so they are moved before
        // those two fields are overwritten.
        o->CropPosX_End += quarter ? kh - o->OutHeight : kw - o->OutWidth;
        o->CropPosY_End += quarter ? kw - o->OutWidth : kh - o->OutHeight;
        o->OutWidth = kw;
        o->OutHeight = kh;
        *outW = static_cast<int>(kw);
        *outH = static_cast<int>(kh);
    }
};

}  // namespace

namespace {
// The black steps hold their start values until the first reset.
CDCBgSteps gSteps[2] = {{0, 0, 12, 16, 0}, {0, 0, 12, 16, 0}};

// The limit holds in both directions: with a limit of 16, 20 becomes 16, -20 becomes -16 and -5
// stays. The call goes on with the clamped value after a warning.
int ClampStep(int value, int limit, const char* name) {
    if (value > limit || value < -limit) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!!%s is too big. Set with the maximum vlaue=%d\n",
             LM_HERE, name, limit);
        return value < 0 ? -limit : limit;
    }
    return value;
}
}  // namespace

// Clears both sides of the instance selected on entry, puts back the defaults that are not zero,
// and returns 1 on its single path.
int LMResetCDC() {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    // The records are fetched before instance 0 is selected below. Selecting first would reset
    // instance 0 instead of the one in use.
    CDCBackgroundInfo* pBg = cdcGetBackgroundInfo();
    CDCInputInfo* pIn = cdcGetInputInfo();
    CDCInfo* pInfo = cdcGetCDCInfo();
    CDCDocInfo* pDoc = cdcGetDocInfo();
    CDCOutputInfo* pOut = cdcGetOutputInfo();
    cdcResetInfo(1, pBg, pIn, pInfo, pDoc, pOut);
    cdcResetInfo(0, pBg, pIn, pInfo, pDoc, pOut);
    pBg->DoUseBackgroundLum = 1;
    pBg->DoUseBackgroundChr = 1;
    pBg->doGetBackgroundRegionEdge = 0;
    pIn->IsPageMode = 0;
    // Inches; the same value readSwitches takes when the caller gives no end-of-page gap.
    pIn->SzEOPGap = 0.04;
    pOut->IsFrontSizeKept = 0;
    pOut->nFrontReadWidth = 0;
    pOut->nFrontReadHeight = 0;
    cdcSelectInstance(0);
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return 1;
}

// Replaces the stored steps of one side; repeated calls do not add up. They take effect when
// backgroundSteps next runs, which is on a first document or after a failed call, so a change in
// the middle of a document leaves its thresholds alone.
void LMCDCAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                           int nBlackLumVDiffStep, int nChrDiffStep) {
    const int side = nIsRearSide != 0;
    MDBG(0x80000003, "", "",
         "[%s:%d] %s In: IsRearSide=%d nLumDiffStep=%d nLumVDiffStep=%d nBlackLumDiffStep=%d "
         "nBlackLumVDiffStep=%d nChrDiffStep=%d\n",
         LM_HERE, side, nLumDiffStep, nLumVDiffStep, nBlackLumDiffStep, nBlackLumVDiffStep, nChrDiffStep);
    CDCBgSteps& s = gSteps[side];
    s.nLumDiffStep = ClampStep(nLumDiffStep, 16, "nLumDiffStep");
    s.nLumVDiffStep = ClampStep(nLumVDiffStep, 16, "nLumVDiffStep");
    s.nBlackLumDiffStep = ClampStep(nBlackLumDiffStep, 48, "nBlackLumDiffStep");
    s.nBlackLumVDiffStep = ClampStep(nBlackLumVDiffStep, 48, "nBlackLumVDiffStep");
    s.nChrDiffStep = ClampStep(nChrDiffStep, 12, "nChrDiffStep");
}

// Gives a reference to the live table, so a later adjustment shows through it. Any value but 0
// selects the rear.
const CDCBgSteps& cdcGetBgSteps(int side) {
    return gSteps[side != 0];
}

void LMCDCSetDefaultBackgroundColor(int nDepth, int nEnableBGColor, int nBGColor) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In: nDepth=%d nEnableBGColor=%d nBGColor=%d\n", LM_HERE, nDepth,
         nEnableBGColor, nBGColor);
    // The leading 1 goes with the values to keep; backgroundSteps calls the same function with 0
    // and an enable pointer to get the colour back.
    cdcDefaultBackgroundColor(1, nDepth, nEnableBGColor, nBGColor, nullptr);
}

// The side comes from the input record of the selected instance, so the answer belongs to the side
// that record describes. The angle is in degrees.
double LMGetSkewedAngle() {
    const CDCInfo* pInfo = cdcGetCDCInfo();
    const double angle = cdcGetInputInfo()->IsRearSide ? pInfo->dSkewAngleB : pInfo->dSkewAngleA;
    MDBG(0x80000003, "", "", "[%s:%d] %s pCDCInfo->dAngleLast: %f\n", LM_HERE,
         static_cast<double>(static_cast<float>(angle)));
    return angle;
}

namespace {

// Pi / 180, cut to eight decimals.
constexpr double kDegToRad = 0.01745329;

inline bool Bit(int64_t flags, int64_t bit) {
    return (flags & bit) != 0;
}

}  // namespace

// Eroding needs its own bit 0x1000 together with cropping (1) and deskewing (2); without all three
// the mode is 0. Of the variant bits the first match wins: 0x9003 gives 3, even if 0x400000 is set
// too, and 0x1003 gives 1.
int cdcErodeMode(int64_t f) {
    if (!Bit(f, 0x1000) || !Bit(f, 1) || !Bit(f, 2)) return 0;
    if (Bit(f, 0x8000)) return 3;
    if (Bit(f, 0x400000)) return 4;
    if (Bit(f, 0x20000000)) return 5;
    return 1;
}

namespace {

// One call of the strip driver on the selected instance.
class StripDriver {
  public:
    // Only stores the arguments: the parameter blocks and the pixels are borrowed and must outlive
    // run. Nothing is checked until run calls checks.
    StripDriver(const CDCScanParam* param, const CDCShadowParam* shadow, const uint8_t* src, int depth,
                int ch, int seq, long w, long h, long bpl, long xres, long yres)
        : P_(param),
          S_(shadow),
          src_(src),
          depth_(depth),
          ch_(ch),
          seq_(seq),
          w_(w),
          h_(h),
          bpl_(bpl),
          xres_(static_cast<int>(xres)),
          yres_(static_cast<int>(yres)) {}
    // Covers the returns that leave the sample buffer allocated, such as an error inside the
    // background search.
    ~StripDriver() { freeBackground(); }
    // The driver owns bgBuf_ through a raw pointer, so a copy would free the same block twice.
    StripDriver(const StripDriver&) = delete;
    StripDriver& operator=(const StripDriver&) = delete;

    int run(CDCResultInfo* pResult, long* plRequest, long* plOX, long* plOY, long* plW, long* plH,
            double* angle);

  private:
    int checks(long* plW, long* plH) const;
    void resetRecords();
    void readSwitches();
    void scanAreaAndBackground();
    CDCScanOptions scanOptions() const;
    void analyse();
    void cropCore();
    void outputSize();
    void closeOut(long* plRequest, long* plOX, long* plOY, long* plW, long* plH, double* angle);
    int background(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int side, CDCModelSwitches& sw);
    CDCBackgroundSampleArgs sampleArgs(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int side,
                                       const CDCModelSwitches& sw, const int pad[3]) const;
    int sampleBackground(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int side, const CDCModelSwitches& sw,
                         int64_t L, int* dark);
    void backgroundSteps(CDCBackgroundInfo* pBg, int side, int dark) const;
    int searchSample(int64_t L, int* pnLines, bool* full, int* dark, const uint8_t** window,
                     int64_t* winWidth);
    // May be called repeatedly: the pointer is cleared after the release, so run and the
    // destructor can both call it after background has done so.
    void freeBackground() {
        if (bgBuf_ == nullptr) return;
        MDBG(0x80000004, "", "", "[%s:%d] %s In: Free memory-pBackground=%p\n", LM_HERE,
             static_cast<void*>(bgBuf_));
        FreeMemoryInternal(bgBuf_);
        bgBuf_ = nullptr;
    }

    const CDCScanParam* P_;
    const CDCShadowParam* S_;
    const uint8_t* src_;
    int depth_, ch_, seq_;
    long w_, h_, bpl_;
    int xres_, yres_;
    // Number of lines actually analysed: the detected scan height, or h_ when the detection fails.
    // It must be set before the background is sampled.
    int64_t scanH_ = 0;
    int series_ = 0;
    // Two blocks of equal size in one allocation: the copied lines first, then the work area the
    // sample is read from.
    uint8_t* bgBuf_ = nullptr;
    // The engine's records, the side and path of the call, and what it gives back.
    CDCResultInfo* pResult_ = nullptr;
    CDCBackgroundInfo* pBg_ = nullptr;
    CDCInputInfo* pIn_ = nullptr;
    CDCInfo* pInfo_ = nullptr;
    CDCDocInfo* pDoc_ = nullptr;
    CDCOutputInfo* pOut_ = nullptr;
    int side_ = 0, instance_ = 0;
    bool rear_ = false;
    // A result_ of 0 or less stops the processing, while a positive one other than kCdcOk still
    // reaches outputSize. An outW_ or outH_ below 1 tells closeOut that there is no output.
    int result_ = kCdcOk, outW_ = 0, outH_ = 0, request_ = 0;
    long originX_ = 0, originY_ = 0;
    // The switches read from the parameters (lengths in inches).
    CDCModelSwitches sw_{};
    int rotation_ = 0, cropWithin_ = 0, erode_ = 0;
    double unit_ = 1, eop_ = 0;
    // Order top, left, right, bottom, as scanOptions reads it.
    int noShadow_[4] = {};
    // True only when the scan height was detected; analyse needs to tell that apart from the
    // fallback to h_.
    bool scanArea_ = false;
};

// Runs before any parameter is dereferenced. Null pointers and empty sizes give kCdcWrongParam,
// while formats the engine does not take give kCdcUnsupported.
int StripDriver::checks(long* plW, long* plH) const {
    // Only the two size outputs are required; closeOut tests each of the other long outputs for
    // null before writing it.
    if (P_ == nullptr || S_ == nullptr || w_ < 1 || src_ == nullptr || bpl_ < 1 || h_ < 1 || plW == nullptr ||
        plH == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    // One byte per sample, with channel orders 0 to 5.
    if (depth_ != 8 || seq_ < 0 || seq_ > 5) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcUnsupported;
    }
    if (ch_ != 1 && ch_ != 3 && ch_ != 4) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcUnsupported;
    }
    if (xres_ < 50 || yres_ < 50) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcUnsupported;
    }
    return kCdcOk;
}

// Step 8.5: the full-line searches, then the two partial ones. 1 with a sample, 103 when none.
int StripDriver::searchSample(int64_t L, int* pnLines, bool* full, int* dark, const uint8_t** window,
                              int64_t* winWidth) {
    // Eight lines more than the L asked for, as far as the scan has them. At 300 dpi L is 90, so
    // 98 lines are copied and the buffer holds 196.
    const int64_t lines = std::min<int64_t>(L + 8, scanH_);
    const uint64_t bytes = static_cast<uint64_t>(lines) * 2 * static_cast<uint64_t>(bpl_);
    bgBuf_ = static_cast<uint8_t*>(cdcAllocateMemoryInternal(nullptr, bytes));
    if (bgBuf_ == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(bytes));
        return kCdcNoMemory;
    }
    uint8_t* top = bgBuf_;
    // sampleBackground computes this same offset again for pSample, so the line count here and
    // there must stay equal.
    uint8_t* work = bgBuf_ + lines * bpl_;
    const int lumDiff = cdcDefaultBackgroundLumDiff(0, 0, 0);
    auto copyTop = [&]() { std::memcpy(top, src_, static_cast<size_t>(lines * bpl_)); };
    copyTop();
    *full = true;
    *window = top;
    *winWidth = w_;
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcGetBackground : Full line - Top\n", LM_HERE);
    int d = 0;
    int r = cdcGetBackground(top, work, w_, lines, depth_, ch_, seq_, bpl_, xres_, yres_, L, bpl_, lumDiff,
                             pnLines, &d);
    *dark |= d;
    if (r != kCdcNoBackground) return r;
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcGetBackground : Full line - Bottom\n", LM_HERE);
    // The bottom lines are stored in reverse, the last scanned line first, so the search meets the
    // outer edge first, as it does at the top.
    for (int64_t i = 0; i < lines; ++i)
        std::memcpy(top + i * bpl_, src_ + (scanH_ - 1 - i) * bpl_, static_cast<size_t>(bpl_));
    d = 0;
    r = cdcGetBackground(top, work, w_, lines, depth_, ch_, seq_, bpl_, xres_, yres_, L, bpl_, lumDiff,
                         pnLines, &d);
    *dark |= d;
    if (r != kCdcNoBackground) return r;
    // The bottom try overwrote the copy, and the partial windows below are cut from the top lines.
    copyTop();
    *full = false;
    // Two windows up to one inch wide lie on either side of a half-inch gap in the middle. Example
    // at 300 dpi and 2550 pixels: S = 150, U = 300 and the starts are 900 and 1350, so the columns
    // are 900 to 1199 and 1350 to 1649.
    const int64_t S = static_cast<int64_t>(0.5 * xres_ + 0.5);
    const int64_t U = std::min<int64_t>(static_cast<int64_t>(xres_ + 0.5), (w_ - S) / 2);
    // A strip hardly wider than the gap leaves no room for a window, which counts as no background
    // and not as an error.
    if (U < 1 || U >= w_) return kCdcNoBackground;
    // 0.04 inch of lines, 12 at 300 dpi, and never more than were copied.
    const int64_t plines = std::min<int64_t>(static_cast<int64_t>(0.04 * yres_ + 0.5), lines);
    const int64_t starts[2] = {(w_ - S) / 2 - U, (w_ - S) / 2 + S};
    const char* names[2] = {"Top-left", "Top-right"};
    for (int i = 0; i < 2; ++i) {
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcGetBackground : Partial line - %s\n", LM_HERE, names[i]);
        const uint8_t* win = top + starts[i] * ch_;
        // No dark flag is asked for here, so only the full-width tries can lead to the default
        // dark colour.
        r = cdcGetBackground(win, work, U, plines, depth_, ch_, seq_, bpl_, xres_, yres_, L, bpl_, lumDiff,
                             pnLines, nullptr);
        if (r != kCdcNoBackground) {
            *window = win;
            *winWidth = U;
            return r;
        }
    }
    return kCdcNoBackground;
}

// Step 8.6: the sample's arguments: the whole width (line pairs and full lines) or a partial window.
CDCBackgroundSampleArgs StripDriver::sampleArgs(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int side,
                                                const CDCModelSwitches& sw, const int pad[3]) const {
    // Fills what both kinds of sample share. The window, the sample, their width and line count,
    // and the side switches are left zero for sampleBackground to set.
    CDCBackgroundSampleArgs sample{};
    sample.pBg = pBg;
    sample.pIn = pIn;
    sample.IsRearSide = side;
    sample.DoUseBackgroundLum = sw.DoUseBackgroundLum;
    sample.DoUseBackgroundChr = sw.DoUseBackgroundChr;
    sample.nDepth = depth_;
    sample.nChannels = ch_;
    sample.nChannelSeq = seq_;
    sample.nWidthStep = bpl_;
    sample.nSampleStep = bpl_;
    sample.nXRes = xres_;
    sample.nYRes = yres_;
    sample.DoPadColor = static_cast<int>(P_->DoPadColor);
    // Points at the caller's array, so the returned arguments may be used only while that array is
    // alive.
    sample.pnPadColor = pad;
    return sample;
}

// Step 8.7: the background's colour from the sample, or the padding colour when none is found; the
// engine's records cleared after a failure.
int StripDriver::sampleBackground(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int side,
                                  const CDCModelSwitches& sw, int64_t L, int* dark) {
    // Picks one of two sources: a line-pair strip is sampled in place, any other goes through
    // searchSample and its buffer. A missing background is not an error here, since the padding
    // colour stands in for it.
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcIsLinePairsBGImage\n", LM_HERE);
    int linePair = 0;
    int r = cdcIsLinePairsBGImage(src_, depth_, ch_, seq_, w_, L, bpl_, xres_, yres_, &linePair);
    if (r < 1) return r;
    const int pad[3] = {static_cast<int>(P_->PaddedColorR), static_cast<int>(P_->PaddedColorG),
                        static_cast<int>(P_->PaddedColorB)};
    bool notFound = false;
    CDCBackgroundSampleArgs sample = sampleArgs(pBg, pIn, side, sw, pad);
    if (linePair) {
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcFindBackgroundColor\n", LM_HERE);
        sample.IsFullWidth = 1;
        sample.DoDetectSide = 1;
        sample.IsLinePair = 1;
        // Window and sample are both the source itself, so this branch allocates no buffer.
        sample.pWindow = src_;
        sample.pSample = src_;
        sample.nWidth = w_;
        sample.LineSize = w_;
        sample.nLines = L;
        r = cdcFindBackgroundColor(sample);
    } else {
        int lines = 0;
        bool full = true;
        const uint8_t* window = nullptr;
        int64_t winWidth = 0;
        r = searchSample(L, &lines, &full, dark, &window, &winWidth);
        if (r < 1) return r;
        if (r == kCdcNoBackground) {
            notFound = true;
        } else {
            MDBG(0x80000004, "", "", "[%s:%d] %s cdcFindBackgroundColor\n", LM_HERE);
            // The sides can be compared only if the sample spans the full width; a partial window
            // from the middle does not contain them.
            sample.IsFullWidth = full;
            sample.DoDetectSide = full ? 1 : 0;
            sample.IsLinePair = 0;
            sample.pWindow = window;
            // Start of the work half of the buffer, past the same number of lines that
            // searchSample copied.
            sample.pSample = bgBuf_ + std::min<int64_t>(L + 8, scanH_) * bpl_;
            sample.nWidth = winWidth;
            sample.LineSize = winWidth;
            sample.nLines = lines;
            r = cdcFindBackgroundColor(sample);
        }
    }
    // Only errors of 0 or less end up here. The background record is left alone, while the other
    // four are emptied before the code goes back to run.
    if (!notFound && r < 1) {
        cdcDeleteInputInfo(pIn);
        cdcDeleteCDCInfo(cdcGetCDCInfo());
        cdcDeleteDocInfo(cdcGetDocInfo());
        cdcDeleteOutputInfo(cdcGetOutputInfo());
        return r;
    }
    // Reached from both sides: the search found no window, or the colour search had a window and
    // still reported no background.
    if (notFound || r == kCdcNoBackground) {
        MDBG(0x80000004, "", "", "[%s:%d] %s cdcSetPaddingInfo\n", LM_HERE);
        cdcSetPaddingInfo(pBg, static_cast<int>(P_->DoPadColor), static_cast<uint8_t>(P_->PaddedColorR),
                          static_cast<uint8_t>(P_->PaddedColorG), static_cast<uint8_t>(P_->PaddedColorB));
    }
    // Plain success even when the padding colour was used, so the strip is still analysed and
    // cropped.
    return kCdcOk;
}

// Step 8.8: the diff steps and their floors, the side band's switch, the model's adjustment, and the
// default colour of a dark background not found.
void StripDriver::backgroundSteps(CDCBackgroundInfo* pBg, int side, int dark) const {
    // The references below name the fields of the side in the engine's record, so each change
    // lands there and stays for the following strips.
    const CDCBgSteps& st = cdcGetBgSteps(side);
    const bool rear = side != 0;
    int& found = rear ? pBg->DoGetBackgroundB : pBg->DoGetBackgroundA;
    int& val = rear ? pBg->BackgroundValB : pBg->BackgroundValA;
    int& lum = rear ? pBg->BackgroundLumDiffB : pBg->BackgroundLumDiffA;
    int& lumV = rear ? pBg->BackgroundLumVDiffB : pBg->BackgroundLumVDiffA;
    int& chr = rear ? pBg->BackgroundChrDiffB : pBg->BackgroundChrDiffA;
    // A found background of 64 or darker takes the black steps; 65 and above, or none found, takes
    // the normal ones. With black steps of 12 and 16, a value of 30 raises the two luminance
    // thresholds by 12 and 16.
    if (val <= 64 && found) {
        lum += st.nBlackLumDiffStep;
        lumV += st.nBlackLumVDiffStep;
    } else {
        lum += st.nLumDiffStep;
        lumV += st.nLumVDiffStep;
    }
    chr += st.nChrDiffStep;
    // Keeps negative steps from pushing a threshold too low: for the luminance a sum of 5 becomes
    // 8, while 9 stays as it is.
    auto floor = [&](int& v, int below, int to, const char* name) {
        if (v >= below) return;
        v = to;
        MDBG(0x80000001, "", "",
             "[%s:%d] %s Warning!!%s is too small. Set with the default minimum vlaue. IsRearSide=%d, "
             "BackgroundLumDiff=%d\n",
             LM_HERE, name, side, v);
    };
    floor(lum, 9, 8, "BackgroundLumDiff");
    floor(lumV, 11, 10, "BackgroundLumVDiff");
    floor(chr, 7, 6, "BackgroundChrDiff");
    // The range is at least 0.06 inch. With a unit of 300, a setting of 30 makes 0.1 and switches
    // the side comparison off, while 12 makes 0.04, is raised to 0.06 and leaves it on.
    const double range =
        std::max(0.06, static_cast<double>(S_->DetectSideRange) / static_cast<double>(P_->ResolutionUnit));
    if (range > 0.06) {
        MDBG(0x80000001, "", "",
             "[%s:%d] %s Warning!!dDetectSideRange is bigger than default value. Set not to detect SideDiff. "
             "IsRearSide=%d\n",
             LM_HERE, side);
        (rear ? pBg->DoDetectSideDiffB : pBg->DoDetectSideDiffA) = 0;
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCheckModelBgAdjust\n", LM_HERE);
    // Comes after the floors, so they do not bound what the model's adjustment sets.
    cdcCheckModelBgAdjust(side, static_cast<int>(P_->DoInternalSettings), P_->wVID, P_->wPID, series_,
                          static_cast<int>(P_->DoRoughCrop), static_cast<int>(P_->DoRoughCropForCS), pBg);
    // Reads through the reference, so a flag changed by the model's adjustment counts. The default
    // is taken only if a full-width search saw a dark background and the stored colour is enabled
    // and below 24; centre, left and right then share it.
    if (!found) {
        int enable = 0;
        const int colour = cdcDefaultBackgroundColor(0, 0, 0, 0, &enable);
        if (dark && colour < 24 && enable) {
            found = 1;
            val = colour;
            (rear ? pBg->BackgroundValLB : pBg->BackgroundValLA) = colour;
            (rear ? pBg->BackgroundValRB : pBg->BackgroundValRA) = colour;
        }
    }
}

// Step 8: the background of the side on its first document or after a failure.
int StripDriver::background(CDCBackgroundInfo* pBg, CDCInputInfo* pIn, int side, CDCModelSwitches& sw) {
    // The order is fixed: the model settles the luminance and colour switches, the side's old
    // records are reset, and only then is the new sample taken and its thresholds adjusted.
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCheckModelBg\n", LM_HERE);
    cdcCheckModelBg(static_cast<int>(P_->DoInternalSettings), P_->wVID, P_->wPID, series_,
                    &sw.DoUseBackgroundLum, &sw.DoUseBackgroundChr);
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcResetInfo\n", LM_HERE);
    cdcResetInfo(side, pBg, pIn, cdcGetCDCInfo(), cdcGetDocInfo(), cdcGetOutputInfo());
    // These two engine-wide values belong to the former background; analyse sets them again from
    // the record on its way to the crop.
    cdcResetIDCardBackground();
    cdcResetWBSteps();
    // 0.3 inch of lines, 90 at 300 dpi, or the whole scan when it is shorter.
    const int64_t L = std::min<int64_t>(scanH_, static_cast<int64_t>(0.3 * yres_ + 0.5));
    int dark = 0;
    const int r = sampleBackground(pBg, pIn, side, sw, L, &dark);
    if (r < 1) return r;
    // Released now so that the buffer is not held during the analysis. On the error return above,
    // run releases it.
    freeBackground();
    backgroundSteps(pBg, side, dark);
    return kCdcOk;
}

// The caller's result words and the engine's records of the strip before cleared.
void StripDriver::resetRecords() {
    // Words[0] equal to 1 marks a structure already in use, so its contents survive from strip to
    // strip. Any other value gets it zeroed and marked once.
    if (pResult_ != nullptr && pResult_->Words[0] != 1) {
        std::memset(pResult_, 0, sizeof *pResult_);
        pResult_->Words[0] = 1;
    }
}

// The switches of the parameters' flags, and the lengths in inches.
void StripDriver::readSwitches() {
    const int64_t f = P_->Flags;
    rotation_ = cdcOutRotation(P_->OrientationAngle);
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCheckSeries\n", LM_HERE);
    cdcCheckSeries(P_->wVID, P_->wPID, &series_);
    // The method goes on with a unit of 1 so that the divisions below stay defined; run sees the
    // error in result_ and stops afterwards.
    if (P_->ResolutionUnit < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        result_ = kCdcWrongParam;
    }
    const double unit = static_cast<double>(std::max<int64_t>(P_->ResolutionUnit, 1));
    unit_ = unit;
    CDCModelSwitches& sw = sw_;
    sw.DoCrop = Bit(f, 1);
    sw.DoDeskew = Bit(f, 2);
    // Needs the crop bit and 0x800000 together, with deskewing off: 0x800001 turns it on, 0x800003
    // does not.
    cropWithin_ = !sw.DoDeskew && (f & 0x800001) == 0x800001;
    // Odd document types, 1 and 3, are the ID card searches.
    if (cropWithin_ && (P_->DetectDocType & 1)) {
        MDBG(0x80000001, "", "",
             "[%s:%d] %s Warning!! Disable DoCropWithinImage mode because of Taiwan ID card "
             "recognition.\n",
             LM_HERE);
        cropWithin_ = 0;
    }
    sw.DoKeepShadow = Bit(f, 4);
    sw.DoSwitchBackground = Bit(f, 8);
    sw.IsPageMode = Bit(f, 0x10);
    sw.DoUseBackgroundLum = Bit(f, 0x20);
    sw.DoUseBackgroundChr = Bit(f, 0x40);
    sw.DoFillBadPixels = Bit(f, 0x4000);
    // Bits 0x100000 and 0x200000 disable the corners, so a clear bit means detection is on.
    sw.DoDetectCornerTop = !Bit(f, 0x100000);
    sw.DoDetectCornerBottom = !Bit(f, 0x200000);
    // Starting values without a flag of their own; cdcCheckModel receives the switches later and
    // may change them.
    sw.DisableDetectBadPixels = 0;
    sw.DoDetectScanArea = 1;
    erode_ = cdcErodeMode(f);
    // A gap below 1 means not given and takes 0.04 inch; with a unit of 300, 15 becomes 0.05.
    eop_ = P_->EOPGap < 1 ? 0.04 : P_->EOPGap / unit;
    sw.ExtraCropT = P_->ExtraCropT / unit;
    sw.ExtraCropL = P_->ExtraCropL / unit;
    sw.ExtraCropR = P_->ExtraCropR / unit;
    sw.ExtraCropB = P_->ExtraCropB / unit;
    sw.ShadowT = S_->ShadowT / unit;
    sw.ShadowL = S_->ShadowL / unit;
    sw.ShadowR = S_->ShadowR / unit;
    sw.ShadowB = S_->ShadowB / unit;
    sw.DetectSideRange = std::max(0.06, S_->DetectSideRange / unit);
    // Taken from the raw settings, so the marks keep the caller's zeros even if the model changes
    // the shadow lengths later.
    const int noShadow[4] = {S_->ShadowT == 0, S_->ShadowL == 0, S_->ShadowR == 0, S_->ShadowB == 0};
    std::copy(noShadow, noShadow + 4, noShadow_);
}

// The scanned height of a page (the strip's own when not found), and the background of a first
// document or after a failed one.
void StripDriver::scanAreaAndBackground() {
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcDetectScanArea\n", LM_HERE);
    // The detected height replaces h_ for the sampling and the analysis, while outputSize still
    // works with h_.
    int64_t detected = h_;
    if (cdcDetectScanArea(src_, depth_, ch_, seq_, w_, h_, bpl_, static_cast<int64_t>(2.0 * yres_ + 0.5),
                          &detected) == kCdcOk) {
        scanH_ = detected;
        scanArea_ = true;
        MDBG(0x80000004, "", "", "[%s:%d] %s nDetectScanAreaHeight=%d\n", LM_HERE,
             static_cast<int>(detected));
    } else {
        MDBG(0x80000004, "", "",
             "[%s:%d] %s Detect the height of scan area failed. Use the original height.\n", LM_HERE);
        scanH_ = h_;
    }
    // Otherwise the background of an earlier call is used again. closeOut sets the failure mark of
    // the side, so a failed strip makes the next call on that side sample anew.
    if (P_->IsFirstDoc || (rear_ ? pInfo_->IsFailedB : pInfo_->IsFailedA))
        result_ = background(pBg_, pIn_, side_, sw_);
}

// The engine's options of the strip, from the switches as the model left them.
CDCScanOptions StripDriver::scanOptions() const {
    const int64_t f = P_->Flags;
    const double unit = unit_;
    // Inches held between 0.02 and 0.5: with a unit of 300, 3 (0.01) becomes 0.02 and 300 (1.0)
    // becomes 0.5. Even an edge fill of 0 therefore becomes 0.02.
    auto fill = [&](int64_t v) { return std::min(0.5, std::max(0.02, v / unit)); };
    const CDCModelSwitches& sw = sw_;
    CDCScanOptions o{};
    o.IsRearSide = side_;
    o.AdaptiveMode = static_cast<int>(P_->AdaptiveMode);
    o.DoCrop = sw.DoCrop;
    o.nDoCropWithinImage = cropWithin_;
    o.DoDeskew = sw.DoDeskew;
    o.DoSwitchBackground = sw.DoSwitchBackground;
    o.SzEOPGap = eop_;
    o.ExtraCropT = sw.ExtraCropT;
    o.ExtraCropL = sw.ExtraCropL;
    o.ExtraCropR = sw.ExtraCropR;
    o.ExtraCropB = sw.ExtraCropB;
    o.ShadowT = sw.ShadowT;
    o.ShadowL = sw.ShadowL;
    o.ShadowR = sw.ShadowR;
    o.ShadowB = sw.ShadowB;
    o.EdgeFillT = fill(P_->EdgeFillT);
    o.EdgeFillL = fill(P_->EdgeFillL);
    o.EdgeFillR = fill(P_->EdgeFillR);
    o.EdgeFillB = fill(P_->EdgeFillB);
    o.DoKeepShadow = sw.DoKeepShadow;
    o.IsPageMode = sw.IsPageMode;
    o.DoUseBackgroundLum = sw.DoUseBackgroundLum;
    o.DoUseBackgroundChr = sw.DoUseBackgroundChr;
    // These switches come straight from the flags, since the model's check has no say in them;
    // those read from sw may differ from what the caller asked.
    o.doGetBackgroundRegionEdge = Bit(f, 0x4000000);
    o.doDetectDocCutCorners = Bit(f, 0x8000000);
    o.IsNoOutput = Bit(f, 0x80);
    o.DoCropReferFront = Bit(f, 0x10000);
    o.DoDeskewReferFront = Bit(f, 0x100);
    o.DisableDetectBadPixels = sw.DisableDetectBadPixels;
    o.DoFillBadPixels = sw.DoFillBadPixels;
    o.DoFillCalibrationLine = Bit(f, 0x10000000);
    o.DoErodeDarkBorder = erode_;
    o.IsNoShadowT = noShadow_[0];
    o.IsNoShadowL = noShadow_[1];
    o.IsNoShadowR = noShadow_[2];
    o.IsNoShadowB = noShadow_[3];
    o.Width = w_;
    o.WidthStep = bpl_;
    o.XResolution = xres_;
    o.YResolution = yres_;
    o.DetectDocType = static_cast<int>(P_->DetectDocType);
    o.DetectDocLong = P_->DetectDocLong;
    o.DetectDocShort = P_->DetectDocShort;
    o.DetectDocBorderL = P_->DetectDocBorderL;
    o.DetectDocBorderS = P_->DetectDocBorderS;
    return o;
}

// The model's switches, the scan's records, the strip's analysis and the crop core.
void StripDriver::analyse() {
    CDCBackgroundInfo* pBg = pBg_;
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCheckModel\n", LM_HERE);
    // Must come before scanOptions, which copies the switches as this call leaves them.
    cdcCheckModel(static_cast<int>(P_->DoInternalSettings), P_->wVID, P_->wPID, series_,
                  static_cast<int>(P_->IsFirstDoc), side_, pBg, depth_, ch_, xres_, yres_,
                  static_cast<int>(P_->DoRoughCrop), static_cast<int>(P_->DoRoughCropForCS), &sw_);
    // Done on each strip, since these values are engine-wide and the strip before may have been of
    // the other side or have reset them.
    cdcSetIDCardBackground(rear_ ? pBg->DoGetBackgroundB : pBg->DoGetBackgroundA,
                           rear_ ? pBg->BackgroundValB : pBg->BackgroundValA);
    cdcSetWBSteps(rear_ ? pBg->backgroundWBCbStepB : pBg->backgroundWBCbStepA,
                  rear_ ? pBg->backgroundWBCrStepB : pBg->backgroundWBCrStepA);
    const CDCScanOptions o = scanOptions();
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcSetScanInfo\n", LM_HERE);
    // The height is recorded even if this fails; the return comes after it.
    result_ = cdcSetScanInfo(o, pBg, pIn_, pInfo_);
    pIn_->nScannedHeight = h_;
    if (result_ != kCdcOk) return;
    // Only a whole page takes the detected height into the record. A strip keeps h_ there,
    // although the calls below still receive scanH_ lines.
    if (scanArea_ && sw_.DoDetectScanArea && sw_.IsPageMode) {
        pIn_->nScannedHeight = scanH_;
        MDBG(0x80000004, "", "", "[%s:%d] %s pCDCIn->nScannedHeight=%d\n", LM_HERE, static_cast<int>(scanH_));
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcSetTopExImageNext\n", LM_HERE);
    cdcSetTopExImageNext(pIn_, src_, w_, scanH_, bpl_);
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcPreprocessing\n", LM_HERE);
    int words[2] = {0, 0};
    result_ = cdcPreprocessing(words, pBg, pIn_, pInfo_, cdcGetBadPixelsAdaptiveMode(side_),
                               cdcGetBadPixelsRegionThr(side_), sw_.DetectSideRange, src_, depth_, ch_, seq_,
                               w_, scanH_, bpl_);
    // Handed out before the result is tested, so the caller gets the word on a failure too.
    if (pResult_ != nullptr) pResult_->Words[1] = words[1];
    // A positive code other than kCdcOk skips the border search and asks for no more lines, but
    // run still goes on to outputSize with the borders as they stand.
    if (result_ == kCdcOk)
        cropCore();
    else if (result_ > 0)
        request_ = 0;
}

// The crop core on the analysed strip, with the strip itself for the edges at its own resolution.
void StripDriver::cropCore() {
    CDCBackgroundInfo* pBg = pBg_;
    CDCInputInfo* pIn = pIn_;
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcCropDeskew\n", LM_HERE);
    const int horizontal = rear_ ? pBg->DoDetectHorizontalB : pBg->DoDetectHorizontalA;
    const int sideDetect = rear_ ? pBg->DoDetectSideB : pBg->DoDetectSideA;
    // Comparing the two sides means something only while side detection is on, so it is forced to
    // 0 without it.
    const int sidesAgree = sideDetect ? (rear_ ? pBg->DoDetectSideDiffB : pBg->DoDetectSideDiffA) : 0;
    CDCSourceView view;
    view.px = src_;
    view.bytes = ch_;
    view.seq = seq_;
    view.width = w_;
    view.height = scanH_;
    view.stride = bpl_;
    view.xres = xres_;
    view.yres = yres_;
    // Only the page path gives the core the strip at full resolution. The view is a local, so the
    // pointer is cleared right after the call; left in the record it would dangle.
    if (instance_ == 0 && depth_ == 8) pInfo_->pSourceView = &view;
    result_ = cdcCropDeskew(rear_ ? pBg->DoGetBackgroundB : pBg->DoGetBackgroundA,
                            rear_ ? pBg->BackgroundValB : pBg->BackgroundValA, instance_,
                            sw_.DoDetectCornerTop, sw_.DoDetectCornerBottom, pIn->IsFirstStrip, pIn->SzEOPGap,
                            side_, pIn->IsPageMode, horizontal, sideDetect, sidesAgree, noShadow_, pInfo_,
                            &request_, static_cast<int>(w_), static_cast<int>(scanH_));
    pInfo_->pSourceView = nullptr;
    // A page is complete in one call, so there are no further lines to ask for.
    if (pIn->IsPageMode) request_ = 0;
}

// The output's size and window from the borders found (input pixels on the carrier-sheet path for
// the call), the front's size kept or given, and the window's origin turned by the angle.
void StripDriver::outputSize() {
    CDCInfo* pInfo = pInfo_;
    CDCOutputInfo* pOut = pOut_;
    // A reference, so the raised margin stays in the record and is the one the size calculation
    // sees.
    double& margin = rear_ ? pInfo->dOutMarginB : pInfo->dOutMarginA;
    int saved[8] = {};
    int* pts[8] = {&pInfo->nBorderPos_T_X, &pInfo->nBorderPos_T_Y, &pInfo->nBorderPos_L_X,
                   &pInfo->nBorderPos_L_Y, &pInfo->nBorderPos_R_X, &pInfo->nBorderPos_R_Y,
                   &pInfo->nBorderPos_B_X, &pInfo->nBorderPos_B_Y};
    if (instance_ == 0) {
        // The minimum grows with the type: 1 gives at least 0.04 inch and 3 at least 0.1, since it
        // passes both tests. Any other type only has a negative margin raised to 0.
        if (pInfo->DetectDocType & 1) margin = std::max(margin, 0.04);
        if (pInfo->DetectDocType == 3) margin = std::max(margin, 0.1);
        margin = std::max(margin, 0.0);
    } else {
        // The carrier-sheet borders are in sample pixels. X is scaled; Y first loses the extra
        // lines on top. With 8 extra lines and scales of 2, (100, 108) becomes (200, 200).
        for (int i = 0; i < 8; ++i) {
            saved[i] = *pts[i];
            *pts[i] = i % 2 == 0
                          ? static_cast<int>(*pts[i] * pInfo->fSampleScaleX + 0.5)
                          : static_cast<int>((*pts[i] - pInfo->nSmpTopExLines) * pInfo->fSampleScaleY + 0.5);
        }
    }
    MDBG(0x80000004, "", "", "[%s:%d] %s cdcGetOutputImageSize\n", LM_HERE);
    const int r = cdcGetOutputImageSize(side_, pIn_, pInfo, pDoc_, pOut, rotation_, static_cast<int>(w_),
                                        static_cast<int>(h_), &outW_, &outH_);
    // Zero sizes make closeOut mark the side as failed and give back the whole strip.
    if (r < 1) {
        outW_ = outH_ = 0;
        result_ = r;
        cdcDeleteInputInfo(pIn_);
        cdcDeleteCDCInfo(pInfo);
    } else {
        // A front call stores its size, and a rear call takes it over only while the front's
        // reference is still valid. This must come after the size calculation, whose result it
        // replaces.
        const bool refer = pInfo->DoCropReferFront != 0;
        FrontSize kept{&pOut->IsFrontUpright, &pOut->nFrontOutWidth, &pOut->nFrontOutHeight};
        if (refer && !rear_)
            kept.keep(*pOut);
        else if (refer && rear_ && pInfo->IsFrontRefInvalid == 0)
            kept.give(pOut, &outW_, &outH_);
        // Turns the window's start by the negative skew angle. Example: a skew of 10 degrees and a
        // start of (100, 200) give 133.2 and 179.6, rounded to the origin (133, 180).
        const double th = -(rear_ ? pInfo->dSkewAngleB : pInfo->dSkewAngleA) * kDegToRad;
        const double X = static_cast<double>(pOut->CropPosX_Beg), Y = static_cast<double>(pOut->CropPosY_Beg);
        originX_ = static_cast<long>(X * std::cos(th) - Y * std::sin(th) + 0.5);
        originY_ = static_cast<long>(X * std::sin(th) + Y * std::cos(th) + 0.5);
    }
    // Puts the sample coordinates back, so that the record does not stay in input pixels once the
    // size is known.
    if (instance_ == 1)
        for (int i = 0; i < 8; ++i) *pts[i] = saved[i];
}

// Step 17: the front's reference marked, the whole strip given when there is no output, the results.
void StripDriver::closeOut(long* plRequest, long* plOX, long* plOY, long* plW, long* plH, double* angle) {
    CDCInfo* pInfo = pInfo_;
    // A front call writes 0, which lets the rear take its size; a rear call writes 1, marking that
    // size as used. outputSize reads the mark, so it must have run before.
    if (P_ != nullptr && S_ != nullptr && (Bit(P_->Flags, 0x10000) || Bit(P_->Flags, 0x100)))
        pInfo->IsFrontRefInvalid = side_;
    // Without a usable size the caller gets the full input at origin (0, 0) and no line request,
    // so it can pass the strip on uncropped.
    if (outW_ < 1 || outH_ < 1) {
        if (S_ != nullptr) (rear_ ? pInfo->IsFailedB : pInfo->IsFailedA) = 1;
        outW_ = static_cast<int>(w_);
        outH_ = static_cast<int>(h_);
        originX_ = originY_ = 0;
        request_ = 0;
        // Success without an output is turned into an error, while an earlier code, negative or
        // positive, is kept.
        if (result_ == kCdcOk) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No output image.\n", LM_HERE);
            result_ = -102;
        }
    }
    *angle = rear_ ? pInfo->dSkewAngleB : pInfo->dSkewAngleA;
    if (plRequest != nullptr) *plRequest = request_;
    if (plOX != nullptr) *plOX = originX_;
    if (plOY != nullptr) *plOY = originY_;
    if (plW != nullptr) *plW = outW_;
    if (plH != nullptr) *plH = outH_;
}

int StripDriver::run(CDCResultInfo* pResult, long* plRequest, long* plOX, long* plOY, long* plW, long* plH,
                     double* angle) {
    // The records of the selected instance are looked up once per call, so the instance must not
    // be changed while run is working.
    pResult_ = pResult;
    pBg_ = cdcGetBackgroundInfo();
    pIn_ = cdcGetInputInfo();
    pInfo_ = cdcGetCDCInfo();
    pDoc_ = cdcGetDocInfo();
    pOut_ = cdcGetOutputInfo();
    resetRecords();
    *angle = 0;
    // What the previous call left is dropped before the parameters are checked, so a rejected call
    // empties the records as well. The background record is not among them, because later strips
    // rely on it.
    cdcDeleteInputInfo(pIn_);
    cdcDeleteCDCInfo(pInfo_);
    cdcDeleteDocInfo(pDoc_);
    cdcDeleteOutputInfo(pOut_);
    result_ = checks(plW, plH);
    // Exactly 1 means the rear here; any other value, or a missing block, counts as the front.
    side_ = S_ != nullptr && S_->IsRearSide == 1 ? 1 : 0;
    rear_ = side_ != 0;
    instance_ = cdcSelectedInstance();
    if (result_ == kCdcOk) {
        readSwitches();
        if (result_ == kCdcOk) scanAreaAndBackground();
        // A failed background leaves a result_ of 0 or less and so skips the analysis. The test
        // after it catches failures of both steps.
        if (result_ >= 1) analyse();
        if (result_ <= 0) {
            cdcDeleteInputInfo(pIn_);
            cdcDeleteCDCInfo(pInfo_);
        } else {
            outputSize();
        }
    }
    closeOut(plRequest, plOX, plOY, plW, plH, angle);
    freeBackground();
    return result_;
}

}  // namespace

// The driver lives for this one call; everything a following strip needs stays in the selected
// instance's records. A null pfAngle is allowed, and the angle is narrowed to float only here.
int LMCropDeskewCont(const CDCScanParam* pParam, const CDCShadowParam* pShadow, const uint8_t* pSrc,
                     int nDepth, int nChannels, int nChannelSeq, long lWidth, long lHeight,
                     long lBytesPerLine, long lXRes, long lYRes, CDCResultInfo* pResult, float* pfAngle,
                     long* plRequestLines, long* plOriginX, long* plOriginY, long* plDstWidth,
                     long* plDstHeight) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    StripDriver d(pParam, pShadow, pSrc, nDepth, nChannels, nChannelSeq, lWidth, lHeight, lBytesPerLine,
                  lXRes, lYRes);
    double angle = 0;
    const int result = d.run(pResult, plRequestLines, plOriginX, plOriginY, plDstWidth, plDstHeight, &angle);
    if (pfAngle != nullptr) *pfAngle = static_cast<float>(angle);
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// Computes the carrier-sheet output size from the selected instance's records, with its own
// crop-within switch and, if noRotate is set, without rotation.
int cdcGetCSOutputImageSize(bool noRotate, int width, int height, int cropWithin, int rotation, int* outWidth,
                            int* outHeight) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In\n", LM_HERE);
    CDCInputInfo* pIn = cdcGetInputInfo();
    CDCInfo* pInfo = cdcGetCDCInfo();
    CDCOutputInfo* pOut = cdcGetOutputInfo();
    const int rear = pIn->IsRearSide;
    const int within = pInfo->nDoCropWithinImage;
    // Swapped in for the one call below, which reads it from the record, and put back straight
    // after so that the strip path keeps its own setting.
    pInfo->nDoCropWithinImage = cropWithin;
    const int r = cdcGetOutputImageSize(rear, pIn, pInfo, cdcGetDocInfo(), pOut, noRotate ? 0 : rotation,
                                        width, height, outWidth, outHeight);
    pInfo->nDoCropWithinImage = within;
    if (pInfo->DoCropReferFront) {
        // A separate pair of fields, so a carrier sheet's front size does not overwrite the one
        // outputSize keeps for ordinary pages.
        const FrontSize kept{&pOut->IsCSFrontUpright, &pOut->nCSFrontOutWidth, &pOut->nCSFrontOutHeight};
        if (!rear)
            kept.keep(*pOut);
        else if (pInfo->nCSTerminateState == 0)
            kept.give(pOut, outWidth, outHeight);
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    return r;
}

namespace {

// Clips [pos, pos + size) to [0, extent); false when nothing of it is left.
bool ClipSpan(int64_t* pos, int64_t* size, int64_t extent) {
    // Works on the first and last pixel, both included. Example: position -10, size 50 and extent
    // 100 give first 0 and last 39, so the span becomes 0 with size 40.
    const int64_t first = std::min(std::max<int64_t>(*pos, 0), extent - 1);
    const int64_t last = std::min(std::max<int64_t>(*pos + *size - 1, 0), extent - 1);
    *pos = first;
    *size = last - first + 1;
    return *size > 0 && *size <= extent;
}

}  // namespace

// Validates the request, runs the finder that fits the document type, clips its rectangle and
// writes it out. The outputs stay untouched when a check fails.
int LMLaminatorFixedSize(const CDCFixedSizeCoreArgs& args) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In: nBytes=%d, nChannelSeq=%d, W=%ld, H=%ld, DetectDocType=%d\n",
         LM_HERE, args.nBytes, args.nChannelSeq, static_cast<long>(args.nWidth),
         static_cast<long>(args.nHeight), args.DetectDocType);
    if (args.nBitsPerSample != 8 || args.nChannelSeq < 0 || args.nChannelSeq > 5)
        return cdcFail("Wrong parameters.", -4);
    if (args.nBytes != 1 && args.nBytes != 3 && args.nBytes != 4) return cdcFail("Not support.", -4);
    // DocType is the one output that may be null. The size limit is there because the finders
    // report their rectangle in 32-bit values.
    if (args.nWidth <= 0 || args.nHeight <= 0 || args.pSrc == nullptr || args.nStride <= 0 ||
        args.DoGetDoc == nullptr || args.X == nullptr || args.Y == nullptr || args.SizeX == nullptr ||
        args.SizeY == nullptr || args.nWidth > INT32_MAX || args.nHeight > INT32_MAX)
        return cdcFail("Wrong parameters.", kCdcWrongParam);
    if (args.lResolutionX < 50 || args.lResolutionY < 50 || args.lResolutionX > INT32_MAX ||
        args.lResolutionY > INT32_MAX)
        return cdcFail("Not support.", kCdcUnsupported);
    if (args.DetectDocType < 0 || args.DetectDocType > 3) return cdcFail("Wrong parameters.", kCdcWrongParam);
    // The rectangle starts as the whole image, so a path that finds nothing still has a valid one.
    int32_t doc = 0, type = 0, x = 0, y = 0, sx = static_cast<int32_t>(args.nWidth),
            sy = static_cast<int32_t>(args.nHeight);
    const int rx = static_cast<int>(args.lResolutionX), ry = static_cast<int>(args.lResolutionY);
    int result = kCdcOk;
    // Type 0 looks for the size given in inches, 1 and 3 look for an ID card, with 3 passing the
    // border switch. Type 2 runs neither and returns the whole image with DoGetDoc 0.
    if (args.DetectDocType == 0) {
        result =
            cdcBoundaryRemoveFixedSize(0, args.pSrc, args.nBytes, args.nChannelSeq, args.nWidth, args.nHeight,
                                       args.dDocLong, args.dDocShort, args.dDetectBorderL,
                                       args.dDetectBorderS, args.nStride, rx, ry, &doc, &x, &y, &sx, &sy);
    } else if (args.DetectDocType != 2) {
        result =
            cdcTaiwanIDCard(args.pSrc, args.nBytes, args.nChannelSeq, args.nWidth, args.nHeight, args.nStride,
                            rx, ry, args.DetectDocType == 3 ? 1 : 0, &doc, &type, &x, &y, &sx, &sy);
    }
    *args.DoGetDoc = doc;
    if (args.DocType != nullptr) *args.DocType = type;
    int64_t X0 = x, Y0 = y, SX = sx, SY = sy;
    // A given size is clipped in any case; an ID card only on request, so without lDoClip its
    // rectangle may reach past the image.
    if (result > 0 && (args.DetectDocType == 0 || args.lDoClip)) {
        // The single & is deliberate: && would skip the vertical clip whenever the horizontal one
        // fails.
        const bool inside = ClipSpan(&X0, &SX, args.nWidth) & ClipSpan(&Y0, &SY, args.nHeight);
        if (!inside) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Warning!!Wrong image size, msg=%d\n", LM_HERE, 106);
            result = 106;
        }
    }
    // Any other code, positive ones such as 106 included, falls back to the whole image. DoGetDoc
    // and DocType keep what the finder reported, so callers must look at the result too.
    if (result != kCdcOk) {
        X0 = Y0 = 0;
        SX = args.nWidth;
        SY = args.nHeight;
    }
    *args.X = X0;
    *args.Y = Y0;
    *args.SizeX = SX;
    *args.SizeY = SY;
    MDBG(0x80000003, "", "", "[%s:%d] %s Out: DoGetDoc=%d, DocType=%d, X=%ld, Y=%ld, SizeX=%ld, SizeY=%ld\n",
         LM_HERE, doc, type, static_cast<long>(X0), static_cast<long>(Y0), static_cast<long>(SX),
         static_cast<long>(SY));
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// Packs separate arguments into the request structure and leaves all checks to the overload above;
// the pointers are passed on as they are, so the same rules on null apply.
int LMLaminatorFixedSize(const uint8_t* pSrc, int nBitsPerSample, int nBytes, int nChannelSeq, int64_t nWidth,
                         int64_t nHeight, double dDocLong, double dDocShort, double dDetectBorderL,
                         double dDetectBorderS, int64_t nStride, int64_t lResolutionX, int64_t lResolutionY,
                         int nUnused, int64_t* DoGetDoc, int64_t* DocType, int64_t* X, int64_t* Y,
                         int64_t* SizeX, int64_t* SizeY, int lDoClip, int DetectDocType) {
    CDCFixedSizeCoreArgs a{};
    a.pSrc = pSrc;
    a.nBitsPerSample = nBitsPerSample;
    a.nBytes = nBytes;
    a.nChannelSeq = nChannelSeq;
    a.nWidth = nWidth;
    a.nHeight = nHeight;
    a.dDocLong = dDocLong;
    a.dDocShort = dDocShort;
    a.dDetectBorderL = dDetectBorderL;
    a.dDetectBorderS = dDetectBorderS;
    a.nStride = nStride;
    a.lResolutionX = lResolutionX;
    a.lResolutionY = lResolutionY;
    a.nUnused = nUnused;
    a.DoGetDoc = DoGetDoc;
    a.DocType = DocType;
    a.X = X;
    a.Y = Y;
    a.SizeX = SizeX;
    a.SizeY = SizeY;
    a.lDoClip = lDoClip;
    a.DetectDocType = DetectDocType;
    return LMLaminatorFixedSize(a);
}

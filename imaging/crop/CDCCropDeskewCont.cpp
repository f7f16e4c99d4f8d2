/*
 * Wraps the crop-and-deskew engine: a run lock, process-wide settings, one set of records per
 * instance, and two jobs built on the engine. The continuous step checks the caller's record,
 * turns it into flags and lengths, runs the strip driver and translates its result into a return
 * code and a status. The fixed-size functions ask a core for the document's rectangle, then either
 * copy those pixels out or only report the rectangle. The entry points do not call cdcRun
 * themselves. The switch-background and page modes must be set before the step they are meant for,
 * because a step clears both on its way out.
 */
#include "crop/CDCCropDeskewCont.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewContLib.h"

namespace {
// The lock itself. A flag taken with test_and_set cannot be queried that way without also setting
// it, so gBusyView carries the readable copy.
std::atomic_flag gBusy = ATOMIC_FLAG_INIT;
std::atomic<bool> gBusyView{false};  // what cdcIsRunning reports

// Page mode and switch-background mode are one-step requests: cdcContFlags merges them with the
// step's own arguments, and ContStep::run() sets both back to 0.
int gPageMode = 0;
int gSwitchBgMode = 0;
// Unlike the two modes above, these two stay as set after a step; in this code the setters and
// cdcResetCDC write them.
std::atomic<int> gCarrierSheet{0};
std::atomic<int> gSampleOriginalUnused{0};
// Both arrays are indexed by side, 0 or 1, with 1 for the rear. The accessors reduce any nonzero
// side to 1, so the index cannot leave the array.
int gBadPixelsAdaptiveMode[2] = {};
uint8_t gBadPixelsSetRegionThr[2] = {};

// Picks the element of the five arrays below that the cdcGet...Info functions return. It is held
// to 0 or 1 by cdcSelectInstance.
int gInstance = 0;
CDCBackgroundInfo gBg[2];
CDCInputInfo gIn[2];
CDCInfo gInfo[2];
CDCDocInfo gDoc[2];
CDCOutputInfo gOut[2];

// The page background level for the ID-card detector: set by the strip driver, read by the detector,
// also from the edge clean-up that runs outside the engine's run.
class IDCardBackground {
  public:
    // Writes the level only when one has been set and otherwise leaves *out as it was, so a caller
    // must test the return value or give *out a starting value. A null out is accepted and just
    // asks whether a level exists.
    int get(int* out) const {
        std::lock_guard<std::mutex> hold(lock_);
        if (out != nullptr && found_) *out = value_;
        return found_;
    }
    // Flag and value change under one lock, so a reader cannot pair a new flag with an old level.
    void set(int found, int value) {
        std::lock_guard<std::mutex> hold(lock_);
        found_ = found;
        value_ = value;
    }

  private:
    // Mutable so that the const get() can lock it.
    mutable std::mutex lock_;
    int found_ = 0, value_ = 0;
};
IDCardBackground gIDCardBg;
int gCurWBCbStep = 0;
int gCurWBCrStep = 0;
}  // namespace

// Takes the engine lock, sleeping 10 microseconds between attempts while another holder has it.
// The lock does not count nested calls: a thread that already holds it and calls again waits
// forever. Each successful call needs one cdcEndRun, on error paths too.
void cdcRun() {
    // The first attempt stands apart from the loop so that a wait is logged once and not at each
    // retry. Acquire ordering pairs with the release in cdcEndRun, which makes the previous
    // holder's writes visible here.
    if (gBusy.test_and_set(std::memory_order_acquire)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Waiting...\n", LM_HERE);
        while (gBusy.test_and_set(std::memory_order_acquire)) usleep(10);
    }
    // Set only once the lock is held, so a thread that is merely waiting does not raise the view.
    gBusyView.store(true);
}

void cdcEndRun() {
    // The view must drop before the flag is released. In the other order the next thread could
    // take the lock and raise the view, only to have this store lower it during that thread's run.
    gBusyView.store(false);
    gBusy.clear(std::memory_order_release);
}

// A snapshot for information: the state may change right after the load, so a false result does
// not reserve the engine. Only cdcRun does that.
bool cdcIsRunning() {
    return gBusyView.load();
}

// Any nonzero mode is stored as 1. The stored mode can only add the page-mode flag to the next
// step; storing 0 does not override a step that asks for it through nIsPageMode.
void cdcSetPageMode(int mode) {
    gPageMode = mode != 0;
}
int cdcGetPageMode() {
    return gPageMode;
}
void cdcSetSwitchBgMode(int mode) {
    gSwitchBgMode = mode != 0;
}
int cdcGetSwitchBgMode() {
    return gSwitchBgMode;
}
void cdcSetCarrierSheet(int isCarrierSheet) {
    gCarrierSheet.store(isCarrierSheet != 0);
}
int cdcIsCarrierSheet() {
    return gCarrierSheet.load();
}
void cdcSetSampleOriginalUnused(int unused) {
    gSampleOriginalUnused.store(unused != 0);
}
int cdcIsSampleOriginalUnused() {
    return gSampleOriginalUnused.load();
}

// Only the low 8 bits of the threshold survive the cast: 300 is stored as 44 and -1 as 255. Values
// outside 0 to 255 therefore wrap and are not clamped.
void cdcStoreBadPixelsSettings(int side, int adaptive, int thr) {
    const int s = side != 0;
    gBadPixelsAdaptiveMode[s] = adaptive != 0;
    gBadPixelsSetRegionThr[s] = static_cast<uint8_t>(thr & 0xFF);
}

void cdcSetBadPixelsSettings(int nIsRearSide, int nAdaptiveMode, int nRegionThr) {
    cdcStoreBadPixelsSettings(nIsRearSide, nAdaptiveMode, nRegionThr);
}

int cdcGetBadPixelsAdaptiveMode(int side) {
    return gBadPixelsAdaptiveMode[side != 0];
}
uint8_t cdcGetBadPixelsRegionThr(int side) {
    return gBadPixelsSetRegionThr[side != 0];
}

// Only the side is reduced to 0 or 1; the five steps are passed on without a range check.
void cdcAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                         int nBlackLumVDiffStep, int nChrDiffStep) {
    LMCDCAdjustBgSettings(nIsRearSide != 0, nLumDiffStep, nLumVDiffStep, nBlackLumDiffStep,
                          nBlackLumVDiffStep, nChrDiffStep);
}

// Returns the library and the settings kept here to their starting values: ID-card level,
// white-balance steps, bad-pixel settings, modes and the background steps of both sides. It does
// not itself change the selected instance, the five info records or the remembered output size. A
// failed continuous step calls LMResetCDC directly and not this function.
void cdcResetCDC() {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    LMResetCDC();
    cdcResetIDCardBackground();
    cdcResetWBSteps();
    cdcStoreBadPixelsSettings(0, 0, 0);
    cdcStoreBadPixelsSettings(1, 0, 0);
    gPageMode = 0;
    gSwitchBgMode = 0;
    gCarrierSheet.store(0);
    gSampleOriginalUnused.store(0);
    cdcAdjustBgSettings(0, 0, 0, 0, 0, 0);
    cdcAdjustBgSettings(1, 0, 0, 0, 0, 0);
    MDBG(0x80000002, "", "", "[%s:%d] %s Out\n", LM_HERE);
}

// Affects later cdcGet...Info calls only. A pointer fetched earlier keeps pointing at the instance
// that was selected at that time, so select first and fetch afterwards.
void cdcSelectInstance(int instance) {
    gInstance = instance != 0;
}
int cdcSelectedInstance() {
    return gInstance;
}
// This getter and the four below return addresses in static storage: the pointer is not null, must
// not be freed, and leads to the same record for each caller using that instance.
CDCBackgroundInfo* cdcGetBackgroundInfo() {
    return &gBg[gInstance];
}
CDCInputInfo* cdcGetInputInfo() {
    return &gIn[gInstance];
}
CDCInfo* cdcGetCDCInfo() {
    return &gInfo[gInstance];
}
CDCDocInfo* cdcGetDocInfo() {
    return &gDoc[gInstance];
}
CDCOutputInfo* cdcGetOutputInfo() {
    return &gOut[gInstance];
}

int cdcGetIDCardBackground(int* out) {
    return gIDCardBg.get(out);
}
// Clearing the flag also stores 0 as the value, whatever was passed, so no old level stays behind
// an unset flag.
void cdcSetIDCardBackground(int flag, int value) {
    gIDCardBg.set(flag != 0, flag != 0 ? value : 0);
}
void cdcResetIDCardBackground() {
    gIDCardBg.set(0, 0);
}
// Either pointer may be null when the caller wants just one of the steps.
void cdcGetWBSteps(int* cb, int* cr) {
    if (cb != nullptr) *cb = gCurWBCbStep;
    if (cr != nullptr) *cr = gCurWBCrStep;
}
void cdcSetWBSteps(int cb, int cr) {
    gCurWBCbStep = cb;
    gCurWBCrStep = cr;
}
void cdcResetWBSteps() {
    gCurWBCbStep = 0;
    gCurWBCrStep = 0;
}

// ---------------------------------------------------------------------------------------------------
// The continuous step.

namespace {
// Output size of the latest continuous step. ContStep::run() zeroes it first and drive() fills it
// in, so after refused arguments it reads 0 by 0.
int64_t lCDCDstWidth = 0;
int64_t lCDCDstHeight = 0;
}  // namespace

int64_t cdcDstWidth() {
    return lCDCDstWidth;
}
int64_t cdcDstHeight() {
    return lCDCDstHeight;
}
void cdcSetDstSize(int64_t width, int64_t height) {
    lCDCDstWidth = width;
    lCDCDstHeight = height;
}

// Packs the separate switches into the strip driver's flag word. Example: cropping 1, deskewing 1,
// page mode 1 and erode mode 1 with the rest 0 and no stored mode give 1 | 2 | 0x10 | 0x10001000 =
// 0x10001013.
int64_t cdcContFlags(int nDoCropping, int nDoCropWithinImage, int nDoDeskewing, int nDoKeepShadow,
                     int nDoSwitchBackground, int nIsPageMode, int nDoUseBackgroundLum,
                     int nDoUseBackgroundChr, int nDoFillBadPixels, int nDoErodeDarkBorder,
                     int nDoCropReferFront, int nDisableCropWithCornersT, int nDisableCropWithCornersB,
                     int nDoDeskewReferFront) {
    // The cropping value goes in whole, not as a yes or no. ContStep::check() limits it to 0 or 1;
    // a direct caller passing more would set further bits of the word.
    int64_t f = nDoCropping;
    // Cropping within the image is honoured only with cropping on and deskewing off; with
    // deskewing on the request is dropped silently. The constant carries bit 0 as well, so plain
    // cropping is set along with it.
    if (nDoCropWithinImage && (nDoCropping & 0xFF) != 0 && !nDoDeskewing) f |= 0x800001;
    if (nDoDeskewing) f |= 2;
    if (nDoKeepShadow) f |= 4;
    // The stored mode or the argument is enough to set the flag, here and for page mode on the
    // next line.
    if (gSwitchBgMode || nDoSwitchBackground) f |= 8;
    if (gPageMode || nIsPageMode) f |= 0x10;
    if (nDoUseBackgroundLum) f |= 0x20;
    if (nDoUseBackgroundChr) f |= 0x40;
    if (nDoFillBadPixels) f |= 0x4000;
    // Each branch sets 0x10000000, and the four listed modes also set 0x1000. Mode 3 adds 0x8000,
    // mode 4 adds 0x400000 and mode 5 adds 0x20000000 to that. The step does not range-check this
    // argument, so 0, 2 and unknown values end in the default branch.
    switch (nDoErodeDarkBorder) {
        case 1:
            f |= 0x10001000;
            break;
        case 3:
            f |= 0x10009000;
            break;
        case 4:
            f |= 0x10401000;
            break;
        case 5:
            f |= 0x30001000;
            break;
        default:
            f |= 0x10000000;
            break;
    }
    if (nDoCropReferFront) f |= 0x10000;
    if (nDisableCropWithCornersT) f |= 0x100000;
    if (nDisableCropWithCornersB) f |= 0x200000;
    if (nDoDeskewReferFront) f |= 0x100;
    return f;
}

// Shrinks an edge fill when extra crop and shadow together are negative enough. With unit 300 and
// k 0.06 the step m is 6 and the threshold 18: extra -12 and shadow -8 sum to -20, so a fill of 20
// becomes 14 and a fill of 8 becomes 6, held up by the floor m. A fill of 6 or less is returned
// unchanged, because it does not exceed m.
int64_t cdcAdjustEdgeFill(int64_t fill, int64_t extra, int64_t shadow, double k, int64_t unit) {
    const int64_t m = static_cast<int64_t>(0.02 * static_cast<double>(unit));
    const int64_t sum = extra + shadow;
    // The separate test for a negative sum matters with small units: at unit 10 and k 0.06 the
    // threshold truncates to 0, and a sum of 0 would otherwise count as low enough.
    if (fill > m && sum < 0 && sum <= -static_cast<int64_t>(k * static_cast<double>(unit)))
        return std::max(fill - m, m);
    return fill;
}

// Looks at the two low bits only: 3 and 7 give 3, 1 and 5 give 1, and 0 and 2 give 0, because the
// second bit means nothing without the first.
int cdcDocTypeOf(int nDetectDocType) {
    return (nDetectDocType & 3) == 3 ? 3 : (nDetectDocType & 1) ? 1 : 0;
}

// Translates an engine result into a return code and a status, and returns true only for a
// failure. ContStep::drive() uses that answer to decide whether to reset the engine. Example: -9
// gives return code -4001, status -1012 and true.
bool cdcMapResult(int result, long* ret, int64_t* status) {
    struct Row {
        int result;
        long ret;
        int64_t status;
    };
    static const Row kRows[] = {
        {-2, -4003, -1007}, {-3, -4004, -1015}, {-4, -4002, -1014}, {-9, -4001, -1012}, {-10, -4003, -1013}};
    // Has to come before the test for non-negative results, which would otherwise turn 2 into a
    // plain success. The return code is 0 here too, so only the status -1024 tells the caller that
    // the strip was not processed.
    if (result == 2) {
        *ret = 0;
        *status = -1024;
        return false;
    }
    if (result >= 0) {
        *ret = 0;
        *status = 0;
        return false;
    }
    // A negative result without a row, such as -1, falls through to the general code -4000 with
    // status -1007 and still counts as a failure.
    for (const Row& r : kRows)
        if (r.result == result) {
            *ret = r.ret;
            *status = r.status;
            return true;
        }
    *ret = -4000;
    *status = -1007;
    return true;
}

namespace {

// One continuous step: the caller's arguments checked, the engine's parameters made from them, the
// strip driver run and its results given back.
class ContStep {
  public:
    // Keeps a reference and not a copy, so the argument record must outlive the object. Both users
    // create the step and run it within one call.
    explicit ContStep(const CDCContStepArgs& a) : a_(a) {}
    long run();

  private:
    void logArgs() const;
    void check();
    CDCScanParam scanParam() const;
    CDCShadowParam shadowParam() const;
    void drive();
    void zeroOutputs() const;
    // Only records the refusal; it neither returns early for the caller nor writes outputs. A
    // nonzero ret_ is what makes run() skip the driver and zero the outputs.
    void wrong(long r, int64_t s, bool log) {
        if (log) MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        ret_ = r;
        status_ = s;
    }

    const CDCContStepArgs& a_;
    long ret_ = 0;
    int64_t status_ = 0;
    // The driver writes its results here first, and drive() then copies them to the caller. After
    // refused arguments they are still 0, which is what the closing log lines print.
    long dstW_ = 0, dstH_ = 0, request_ = 0;
    float angle_ = 0;
};

// Runs before any check, so it must not follow a pointer from the record: pSrc is printed as an
// address only. The two stored modes are logged with the arguments because they also shape the
// flags and are cleared at the end of the step.
void ContStep::logArgs() const {
    const CDCContStepArgs& a = a_;
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(0x80000002, "", "", "[%s:%d] %s In: wVID=0x%4x\n", LM_HERE, a.wVID);
    MDBG(0x80000002, "", "", "[%s:%d] %s In: wPID=0x%4x\n", LM_HERE, a.wPID);
    MDBG(0x80000002, "", "", "[%s:%d] %s In: pSrc=%p\n", LM_HERE, static_cast<const void*>(a.pSrc));
    const struct {
        const char* name;
        long value;
    } ints[] = {{"nIsRearSide", a.nIsRearSide},
                {"nDoInternalSettings", a.nDoInternalSettings},
                {"nAdaptiveMode", a.nAdaptiveMode},
                {"nIsFirstDoc", a.nIsFirstDoc},
                {"nDoCropping", a.nDoCropping},
                {"nDoCropReferFront", a.nDoCropReferFront},
                {"nDoCropWithinImage", a.nDoCropWithinImage},
                {"nDisableCropWithCornersT", a.nDisableCropWithCornersT},
                {"nDisableCropWithCornersB", a.nDisableCropWithCornersB},
                {"nDoDeskewing", a.nDoDeskewing},
                {"nDoDeskewReferFront", a.nDoDeskewReferFront},
                {"nDoKeepShadow", a.nDoKeepShadow},
                {"nDoSwitchBackground", a.nDoSwitchBackground},
                {"nDoSetPaddedColor", a.nDoSetPaddedColor},
                {"nDoFillBadPixels", a.nDoFillBadPixels},
                {"nDoErodeDarkBorder", a.nDoErodeDarkBorder},
                {"nDetectDocType", a.nDetectDocType},
                {"nIsPageMode", a.nIsPageMode},
                {"nEnableBGColor", a.nEnableBGColor},
                {"nBGColor", a.nBGColor},
                {"nDoUseBackgroundLum", a.nDoUseBackgroundLum},
                {"nDoUseBackgroundChr", a.nDoUseBackgroundChr},
                {"lSrcBitsPerPixel", static_cast<long>(a.lSrcBitsPerPixel)},
                {"lSrcChannelSeq", static_cast<long>(a.lSrcChannelSeq)},
                {"lSrcWidth", static_cast<long>(a.lSrcWidth)},
                {"lSrcHeight", static_cast<long>(a.lSrcHeight)},
                {"lSrcBytesPerLine", static_cast<long>(a.lSrcBytesPerLine)},
                {"lXResolution", static_cast<long>(a.lXResolution)},
                {"lYResolution", static_cast<long>(a.lYResolution)},
                {"lEOPGap", static_cast<long>(a.lEOPGap)},
                {"lResolutionUnit", static_cast<long>(a.lResolutionUnit)},
                {"lExtraCrop_Top", static_cast<long>(a.lExtraCrop_Top)},
                {"lExtraCrop_Bottom", static_cast<long>(a.lExtraCrop_Bottom)},
                {"lExtraCrop_Left", static_cast<long>(a.lExtraCrop_Left)},
                {"lExtraCrop_Right", static_cast<long>(a.lExtraCrop_Right)},
                {"lShadow_Top", static_cast<long>(a.lShadow_Top)},
                {"lShadow_Bottom", static_cast<long>(a.lShadow_Bottom)},
                {"lShadow_Left", static_cast<long>(a.lShadow_Left)},
                {"lShadow_Right", static_cast<long>(a.lShadow_Right)},
                {"lEdgeFill_Top", static_cast<long>(a.lEdgeFill_Top)},
                {"lEdgeFill_Bottom", static_cast<long>(a.lEdgeFill_Bottom)},
                {"lEdgeFill_Left", static_cast<long>(a.lEdgeFill_Left)},
                {"lEdgeFill_Right", static_cast<long>(a.lEdgeFill_Right)},
                {"lDetectSideRange", static_cast<long>(a.lDetectSideRange)},
                {"lOrientationAngle", static_cast<long>(a.lOrientationAngle)},
                {"byFillR", a.byFillR},
                {"byFillG", a.byFillG},
                {"byFillB", a.byFillB},
                {"nSwitchBgMode", gSwitchBgMode},
                {"nCDCPageMode", gPageMode}};
    for (const auto& v : ints) MDBG(0x80000002, "", "", "[%s:%d] %s In: %s=%ld\n", LM_HERE, v.name, v.value);
}

// The arguments the step refuses: their return code and status.
void ContStep::check() {
    // The tests form one chain, so the first that matches decides the code: missing pointers, then
    // switches out of range, pixel depth, dimensions and channel order. Later tests can rely on
    // the earlier ones; the row length, for example, is computed from a depth already known to be
    // 8, 24 or 32.
    const CDCContStepArgs& a = a_;
    // The cast turns a negative number into a very large one, so a single comparison rejects both
    // ends: -1 becomes the largest unsigned value and exceeds any limit used here.
    auto above = [](int v, unsigned limit) { return static_cast<unsigned>(v) > limit; };
    // Only the pointers that drive() writes without a test are required. plBadPixelsCount and
    // pfSkewedAngle may be null.
    if (a.plSrcRequestLines == nullptr || a.pSrc == nullptr || a.plDstHeight == nullptr ||
        a.plDstWidth == nullptr) {
        wrong(-4003, -1013, true);
    } else if (above(a.nIsRearSide, 1) || above(a.nDoCropping, 1) || above(a.nDoDeskewing, 1) ||
               above(a.nDoKeepShadow, 1) || above(a.nDoSwitchBackground, 1) ||
               above(a.nDoSetPaddedColor, 2) || above(a.nDoFillBadPixels, 1) || above(a.nIsFirstDoc, 1)) {
        wrong(-4003, -1007, true);
    } else if (a.lSrcBitsPerPixel != 8 && a.lSrcBitsPerPixel != 24 && a.lSrcBitsPerPixel != 32) {
        wrong(-4002, -1006, true);
    } else if (a.lSrcHeight <= 0 || a.lSrcWidth <= 0 || a.lXResolution <= 0 ||
               a.lSrcBytesPerLine < (a.lSrcBitsPerPixel * a.lSrcWidth + 7) / 8 || a.lYResolution <= 0) {
        // The row length must hold a full row rounded up to whole bytes: 100 pixels of 24 bits
        // need 300, so 299 is refused. Padding beyond that is allowed.
        wrong(-4003, -1007, true);
    } else if (a.lSrcChannelSeq > 5 || a.lSrcChannelSeq < 0) {
        wrong(-4002, -1006, false);
    }
}

// The strip driver's parameters: the flags, lengths in the caller's unit, the edge fills adjusted.
CDCScanParam ContStep::scanParam() const {
    const CDCContStepArgs& a = a_;
    // Zero-initialised, so a field of the record that is not assigned below reaches the driver as
    // 0.
    CDCScanParam param{};
    param.wVID = a.wVID;
    param.wPID = a.wPID;
    param.DoInternalSettings = a.nDoInternalSettings != 0;
    param.AdaptiveMode = a.nAdaptiveMode != 0;
    param.IsFirstDoc = a.nIsFirstDoc;
    param.Flags = cdcContFlags(
        a.nDoCropping, a.nDoCropWithinImage, a.nDoDeskewing, a.nDoKeepShadow, a.nDoSwitchBackground,
        a.nIsPageMode, a.nDoUseBackgroundLum, a.nDoUseBackgroundChr, a.nDoFillBadPixels, a.nDoErodeDarkBorder,
        a.nDoCropReferFront, a.nDisableCropWithCornersT, a.nDisableCropWithCornersB, a.nDoDeskewReferFront);
    param.ResolutionUnit = a.lResolutionUnit;
    // The gap is 3.33% of the resolution unit, rounded to the nearest whole number by adding one
    // half before truncation: a unit of 300 gives 9.99 + 0.5, hence 10.
    param.EOPGap = static_cast<int64_t>(0.0333 * static_cast<double>(a.lResolutionUnit) + 0.5);
    param.DoPadColor = a.nDoSetPaddedColor;
    param.PaddedColorR = a.byFillR;
    param.PaddedColorG = a.byFillG;
    param.PaddedColorB = a.byFillB;
    param.OrientationAngle = a.lOrientationAngle;
    param.ExtraCropT = a.lExtraCrop_Top;
    param.ExtraCropL = a.lExtraCrop_Left;
    param.ExtraCropR = a.lExtraCrop_Right;
    param.ExtraCropB = a.lExtraCrop_Bottom;
    // One row for each edge; `out` points into the local param, so the loop below fills the record
    // directly. Top and bottom use the factor 0.06, left and right 0.04. With unit 300 the
    // thresholds are 18 and 12, so a sum of -15 reduces a left fill of 20 to 14 but leaves a top
    // fill of 20 alone.
    struct Fill {
        int64_t fill, extra, shadow;
        double k;
        const char* name;
        int64_t* out;
    } fills[4] = {
        {a.lEdgeFill_Top, a.lExtraCrop_Top, a.lShadow_Top, 0.06, "lEdgeFill_Top", &param.EdgeFillT},
        {a.lEdgeFill_Left, a.lExtraCrop_Left, a.lShadow_Left, 0.04, "lEdgeFill_Left", &param.EdgeFillL},
        {a.lEdgeFill_Right, a.lExtraCrop_Right, a.lShadow_Right, 0.04, "lEdgeFill_Right", &param.EdgeFillR},
        {a.lEdgeFill_Bottom, a.lExtraCrop_Bottom, a.lShadow_Bottom, 0.06, "lEdgeFill_Bottom",
         &param.EdgeFillB}};
    for (Fill& f : fills) {
        *f.out = cdcAdjustEdgeFill(f.fill, f.extra, f.shadow, f.k, a.lResolutionUnit);
        if (*f.out != f.fill)
            MDBG(0x80000002, "", "", "[%s:%d] %s In: Adjust EdgeFill range: %s=%d\n", LM_HERE, f.name,
                 static_cast<int>(*f.out));
    }
    param.DetectDocType = cdcDocTypeOf(a.nDetectDocType);
    return param;
}

// The shadow lengths go to the driver unmodified. The same values have also been weighed in
// scanParam(), where they influence the edge fills.
CDCShadowParam ContStep::shadowParam() const {
    CDCShadowParam shadow{};
    shadow.IsRearSide = a_.nIsRearSide;
    shadow.ShadowT = a_.lShadow_Top;
    shadow.ShadowL = a_.lShadow_Left;
    shadow.ShadowR = a_.lShadow_Right;
    shadow.ShadowB = a_.lShadow_Bottom;
    shadow.DetectSideRange = a_.lDetectSideRange;
    return shadow;
}

// The strip driver on the strip, its results given back; the engine reset after a failure.
void ContStep::drive() {
    // Relies on check() having passed: the source and the three required output pointers are
    // written or passed on below without another test.
    const CDCContStepArgs& a = a_;
    CDCScanParam param = scanParam();
    CDCShadowParam shadow = shadowParam();
    CDCResultInfo work{};
    // The first word is an input to the driver; the second is read back after the call as the
    // count of bad pixels.
    work.Words[0] = 1;
    LMCDCSetDefaultBackgroundColor(8, a.nEnableBGColor, a.nBGColor);
    // The division gives 1, 3 or 4 bytes per pixel, since check() lets only 8, 24 and 32 bits
    // through. The two null arguments are outputs this step does not ask for.
    const int result = LMCropDeskewCont(
        &param, &shadow, a.pSrc, 8, static_cast<int>(a.lSrcBitsPerPixel / 8),
        static_cast<int>(a.lSrcChannelSeq), static_cast<long>(a.lSrcWidth), static_cast<long>(a.lSrcHeight),
        static_cast<long>(a.lSrcBytesPerLine), static_cast<long>(a.lXResolution),
        static_cast<long>(a.lYResolution), &work, &angle_, &request_, nullptr, nullptr, &dstW_, &dstH_);
    // Only remembered at this point; the reset waits until the results have been handed over. The
    // caller therefore receives whatever the driver left in the result fields even after a
    // failure, whereas refused arguments give zeros.
    const bool reset = cdcMapResult(result, &ret_, &status_);
    lCDCDstWidth = dstW_;
    lCDCDstHeight = dstH_;
    if (a.plBadPixelsCount != nullptr) *a.plBadPixelsCount = work.Words[1];
    if (a.pfSkewedAngle != nullptr) *a.pfSkewedAngle = angle_;
    if (reset) {
        MDBG(0x80000002, "", "", "[%s:%d] %s Reset CDC function.\n", LM_HERE);
    }
    *a.plSrcRequestLines = request_;
    *a.plDstWidth = dstW_;
    *a.plDstHeight = dstH_;
    // Done for failures alone. Result 2 makes cdcMapResult return false, so an unprocessed strip
    // keeps the engine's state for the next call.
    if (reset) LMResetCDC();
}

// Tests each pointer because a null among them can be the very reason for the refusal. The status
// is left out, as run() writes it on both paths.
void ContStep::zeroOutputs() const {
    const CDCContStepArgs& a = a_;
    if (a.plBadPixelsCount != nullptr) *a.plBadPixelsCount = 0;
    if (a.pfSkewedAngle != nullptr) *a.pfSkewedAngle = 0;
    if (a.plSrcRequestLines != nullptr) *a.plSrcRequestLines = 0;
    if (a.plDstWidth != nullptr) *a.plDstWidth = 0;
    if (a.plDstHeight != nullptr) *a.plDstHeight = 0;
}

long ContStep::run() {
    logArgs();
    // Cleared before the first possible return, so that cdcDstWidth() and cdcDstHeight() cannot
    // report the previous step's size after a refusal.
    lCDCDstWidth = 0;
    lCDCDstHeight = 0;
    // Without a place for the status the step ends here: no output is written, and the two
    // one-step modes below are not cleared.
    if (a_.plStatus == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return -4003;
    }
    check();
    if (ret_ == 0)
        drive();
    else
        zeroOutputs();
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plDstWidth=%d\n", LM_HERE, static_cast<int>(dstW_));
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plDstHeight=%d\n", LM_HERE, static_cast<int>(dstH_));
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plSrcRequestLines=%d\n", LM_HERE, static_cast<int>(request_));
    *a_.plStatus = status_;
    MDBG(0x80000002, "", "", "[%s:%d] %s Out: *plStatus=%d\n", LM_HERE, static_cast<int>(status_));
    // Must follow drive(), because cdcContFlags reads both modes. They are cleared after refused
    // arguments as well, so a caller that repeats the step has to set them again.
    gSwitchBgMode = 0;
    gPageMode = 0;
    MDBG(0x80000002, "", "", "[%s:%d] %s MSGOut: %ld\n", LM_HERE, ret_);
    return ret_;
}

}  // namespace

long cdcCropDeskewCont(const CDCContStepArgs& a) {
    ContStep step(a);
    return step.run();
}

// Same step for callers that pass each value separately. Long runs of neighbouring parameters
// share a type, so two swapped arguments compile without complaint; keep declaration and calls in
// the same order.
long cdcCropDeskewCont(uint16_t wVID, uint16_t wPID, const uint8_t* pSrc, int nIsRearSide,
                       int nDoInternalSettings, int nAdaptiveMode, int nIsFirstDoc, int nDoCropping,
                       int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT,
                       int nDisableCropWithCornersB, int nDoDeskewing, int nDoDeskewReferFront,
                       int nDoKeepShadow, int nDoSwitchBackground, int nDoSetPaddedColor,
                       int nDoFillBadPixels, int nDoErodeDarkBorder, int nDetectDocType, int nIsPageMode,
                       int nEnableBGColor, int nBGColor, int nDoUseBackgroundLum, int nDoUseBackgroundChr,
                       int64_t lSrcBitsPerPixel, int64_t lSrcChannelSeq, int64_t lSrcWidth,
                       int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution,
                       int64_t lYResolution, int64_t lEOPGap, int64_t lResolutionUnit, int64_t lExtraCrop_Top,
                       int64_t lExtraCrop_Bottom, int64_t lExtraCrop_Left, int64_t lExtraCrop_Right,
                       int64_t lShadow_Top, int64_t lShadow_Bottom, int64_t lShadow_Left,
                       int64_t lShadow_Right, int64_t lEdgeFill_Top, int64_t lEdgeFill_Bottom,
                       int64_t lEdgeFill_Left, int64_t lEdgeFill_Right, int64_t lDetectSideRange,
                       int64_t lOrientationAngle, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB,
                       int64_t* plBadPixelsCount, float* pfSkewedAngle, int64_t* plSrcRequestLines,
                       int64_t* plDstWidth, int64_t* plDstHeight, int64_t* plStatus) {
    // Starts from zero, so a field added to the record stays 0 for callers of this form until it
    // gets a parameter and an assignment here.
    CDCContStepArgs a{};
    a.wVID = wVID;
    a.wPID = wPID;
    a.pSrc = pSrc;
    a.nIsRearSide = nIsRearSide;
    a.nDoInternalSettings = nDoInternalSettings;
    a.nAdaptiveMode = nAdaptiveMode;
    a.nIsFirstDoc = nIsFirstDoc;
    a.nDoCropping = nDoCropping;
    a.nDoCropReferFront = nDoCropReferFront;
    a.nDoCropWithinImage = nDoCropWithinImage;
    a.nDisableCropWithCornersT = nDisableCropWithCornersT;
    a.nDisableCropWithCornersB = nDisableCropWithCornersB;
    a.nDoDeskewing = nDoDeskewing;
    a.nDoDeskewReferFront = nDoDeskewReferFront;
    a.nDoKeepShadow = nDoKeepShadow;
    a.nDoSwitchBackground = nDoSwitchBackground;
    a.nDoSetPaddedColor = nDoSetPaddedColor;
    a.nDoFillBadPixels = nDoFillBadPixels;
    a.nDoErodeDarkBorder = nDoErodeDarkBorder;
    a.nDetectDocType = nDetectDocType;
    a.nIsPageMode = nIsPageMode;
    a.nEnableBGColor = nEnableBGColor;
    a.nBGColor = nBGColor;
    a.nDoUseBackgroundLum = nDoUseBackgroundLum;
    a.nDoUseBackgroundChr = nDoUseBackgroundChr;
    a.lSrcBitsPerPixel = lSrcBitsPerPixel;
    a.lSrcChannelSeq = lSrcChannelSeq;
    a.lSrcWidth = lSrcWidth;
    a.lSrcHeight = lSrcHeight;
    a.lSrcBytesPerLine = lSrcBytesPerLine;
    a.lXResolution = lXResolution;
    a.lYResolution = lYResolution;
    a.lEOPGap = lEOPGap;
    a.lResolutionUnit = lResolutionUnit;
    a.lExtraCrop_Top = lExtraCrop_Top;
    a.lExtraCrop_Bottom = lExtraCrop_Bottom;
    a.lExtraCrop_Left = lExtraCrop_Left;
    a.lExtraCrop_Right = lExtraCrop_Right;
    a.lShadow_Top = lShadow_Top;
    a.lShadow_Bottom = lShadow_Bottom;
    a.lShadow_Left = lShadow_Left;
    a.lShadow_Right = lShadow_Right;
    a.lEdgeFill_Top = lEdgeFill_Top;
    a.lEdgeFill_Bottom = lEdgeFill_Bottom;
    a.lEdgeFill_Left = lEdgeFill_Left;
    a.lEdgeFill_Right = lEdgeFill_Right;
    a.lDetectSideRange = lDetectSideRange;
    a.lOrientationAngle = lOrientationAngle;
    a.byFillR = byFillR;
    a.byFillG = byFillG;
    a.byFillB = byFillB;
    a.plBadPixelsCount = plBadPixelsCount;
    a.pfSkewedAngle = pfSkewedAngle;
    a.plSrcRequestLines = plSrcRequestLines;
    a.plDstWidth = plDstWidth;
    a.plDstHeight = plDstHeight;
    a.plStatus = plStatus;
    return cdcCropDeskewCont(a);
}

namespace {

// The core's kind for a caller's request: both low bits the ID card with border, else bit 0.
int LfsKind(long lType) {
    // The second bit counts only together with the first: 3 gives 3, 1 gives 1 and 2 gives 0.
    return (lType & 3) == 3 ? 3 : static_cast<int>(lType & 1);
}

// The checks both wrappers make on the source: 0 when it passes, else the return code (status written).
long LfsCheckSource(const uint8_t* pSrc, long bits, long seq, long width, long height, long bpl, long xRes,
                    long yRes, long* plStatus) {
    if (pSrc == nullptr) return cdcRefuse(plStatus, -4003, -1013);
    if ((bits != 8 && bits != 24 && bits != 32) || seq < 0 || seq > 5)
        return cdcRefuse(plStatus, -4002, -1006);
    // The width limit keeps width times 4, the largest pixel size in bytes, within an int. The row
    // length is computed in 64 bits because width times 32 bits could overflow a 32-bit long. At
    // 2550 pixels of 24 bits the stride must be at least 7650.
    if (width < 1 || height < 1 || xRes < 1 || yRes < 1 || width > INT_MAX / 4 || height > INT_MAX ||
        bpl < (static_cast<int64_t>(width) * bits + 7) / 8)
        return cdcRefuse(plStatus, -4003, -1007);
    return 0;
}

// The core's request from either wrapper's record (fields of the same names); the rectangle into the
// given slots, no document type, no clip.
template <class Request>
CDCFixedSizeCoreArgs LfsCoreRequest(const Request& a, int64_t* doc, int64_t* X, int64_t* Y, int64_t* SX,
                                    int64_t* SY) {
    // The record stores the addresses of the caller's slots, so these must stay alive until the
    // core has returned. DocType and lDoClip remain zero here; each wrapper sets the one it needs
    // afterwards.
    CDCFixedSizeCoreArgs core{};
    core.pSrc = a.pSrc;
    core.nBitsPerSample = 8;
    core.nBytes = static_cast<int>(a.lSrcBitsPerPixel / 8);
    core.nChannelSeq = static_cast<int>(a.lSrcChannelSeq);
    core.nWidth = a.lSrcWidth;
    core.nHeight = a.lSrcHeight;
    core.dDocLong = a.dDocLong;
    core.dDocShort = a.dDocShort;
    core.dDetectBorderL = a.dDetectBorderL;
    core.dDetectBorderS = a.dDetectBorderS;
    core.nStride = a.lSrcBytesPerLine;
    core.lResolutionX = a.lResolutionX;
    core.lResolutionY = a.lResolutionY;
    core.DoGetDoc = doc;
    core.X = X;
    core.Y = Y;
    core.SizeX = SX;
    core.SizeY = SY;
    core.DetectDocType = LfsKind(a.lType);
    return core;
}

// The library's codes of a core result. `whole` is set when the whole image is to be taken.
long LfsMapResult(int result, int64_t sizeX, int64_t sizeY, int64_t* status, bool* whole) {
    *whole = false;
    *status = 0;
    // Collects the outcomes that count as unprocessed but not as failed, including a non-negative
    // result with an empty rectangle. It has to run before cdcMapResult, which would turn -102
    // into the general failure -4000. Result 106 is kept out of the empty-rectangle test so that
    // it reaches its own branch.
    if (result == 2 || result == 102 || result == -102 ||
        (result >= 0 && result != 106 && (sizeX <= 0 || sizeY <= 0))) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Unprocessed\n", LM_HERE);
        *status = -1024;
        *whole = true;
        return 0;
    }
    // Also takes the whole image, but leaves the status at 0, so the caller sees an ordinary
    // success.
    if (result == 106) {
        *whole = true;
        return 0;
    }
    long ret = 0;
    // The returned bool is ignored: unlike the continuous step, this path does not reset the
    // engine after a failure.
    cdcMapResult(result, &ret, status);
    return ret;
}

}  // namespace

namespace {

// The fixed-size cut: the arguments checked, the core's rectangle of the document (or the whole image),
// the set size centred on it, and the rectangle copied into the output block.
class FixedSizeCut {
  public:
    // Holds a reference for the length of one call. run() must go through its pointer tests before
    // any other method writes through the record.
    explicit FixedSizeCut(const CDCFixedSizeArgs& a) : a_(a) {}
    long run();

  private:
    // Passes the code through and reports the source size as the output size. Failures of the
    // core, the allocation or the copy report 0 by 0 instead. Both size pointers must already be
    // known to be set.
    long argumentFailure(long ret) const {
        *a_.plDstWidth = a_.lSrcWidth;
        *a_.plDstHeight = a_.lSrcHeight;
        return ret;
    }
    long check();
    void inside(bool whole);
    void setSize();
    long copyOut();

    const CDCFixedSizeArgs& a_;
    // A private copy of the request, because the argument record is const and check() may switch
    // the set size off.
    long outBits_ = 0, doSetSize_ = 0;
    int srcBpp_ = 0, outBpp_ = 0;
    // X_, Y_, SX_ and SY_ receive the core's rectangle, which may reach outside the image. left_,
    // top_, sizeX_ and sizeY_ hold the rectangle that is really cut.
    int64_t doc_ = 0, type_ = 0, X_ = 0, Y_ = 0, SX_ = 0, SY_ = 0, status_ = 0;
    int64_t left_ = 0, top_ = 0, sizeX_ = 0, sizeY_ = 0;
};

// The refusals of the arguments (0 when they pass); a set size that does not fit the image is dropped.
long FixedSizeCut::check() {
    const CDCFixedSizeArgs& a = a_;
    const long bits = a.lSrcBitsPerPixel;
    if (const long r = LfsCheckSource(a.pSrc, bits, a.lSrcChannelSeq, a.lSrcWidth, a.lSrcHeight,
                                      a.lSrcBytesPerLine, a.lResolutionX, a.lResolutionY, a.plStatus))
        return argumentFailure(r);
    const int64_t srcRow = (static_cast<int64_t>(a.lSrcWidth) * bits + 7) / 8;
    // A given output stride is measured against the full source row here and against the cut's own
    // output row in copyOut(), so it must satisfy both. For a source of 100 pixels at 24 bits it
    // must be at least 300, even when the cut turns out narrower.
    if (a.lDoSetDstBytesPerLine && a.lSetDstBytesPerLine < srcRow)
        return argumentFailure(cdcRefuse(a.plStatus, -4003, -1007));
    outBits_ = cdcOutputBits(bits, a.lDstChannelSeq);
    if (outBits_ == 0) return argumentFailure(cdcRefuse(a.plStatus, -4002, -1006));
    srcBpp_ = static_cast<int>(bits / 8);
    outBpp_ = static_cast<int>(outBits_ / 8);
    doSetSize_ = a.lDoSetSize;
    // An unusable set size is not an error: the cut goes on with the detected size, and only the
    // log tells of it.
    if (doSetSize_ &&
        (a.lSetWidth < 1 || a.lSetWidth > a.lSrcWidth || a.lSetHeight < 1 || a.lSetHeight > a.lSrcHeight)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Wrong size. Disable the mode to set size.\n", LM_HERE);
        doSetSize_ = 0;
    }
    return 0;
}

// The part of the reported rectangle inside the image (the whole image when none is).
void FixedSizeCut::inside(bool whole) {
    const CDCFixedSizeArgs& a = a_;
    int64_t left = 0, top = 0, right = a.lSrcWidth, bottom = a.lSrcHeight;
    // Works with edges, the right and bottom ones exclusive. In an image 150 wide, X_ = -10 with
    // SX_ = 200 gives left 0 and right min(190, 150) = 150. Whatever the core reported, the result
    // is a non-empty rectangle inside the image, which copyOut() depends on when it computes
    // addresses.
    if (!whole) {
        left = std::max<int64_t>(X_, 0);
        right = std::min<int64_t>(X_ + SX_, a.lSrcWidth);
        top = std::max<int64_t>(Y_, 0);
        bottom = std::min<int64_t>(Y_ + SY_, a.lSrcHeight);
        // Reached when the rectangle lies wholly outside, for example X_ = 160 in an image 150
        // wide. The whole image is taken and the status says unprocessed, while the return code
        // remains 0.
        if (right <= left || bottom <= top) {
            MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Unprocessed\n", LM_HERE);
            status_ = -1024;
            left = top = 0;
            right = a.lSrcWidth;
            bottom = a.lSrcHeight;
        }
    }
    left_ = left;
    top_ = top;
    sizeX_ = right - left;
    sizeY_ = bottom - top;
}

// The set size centred on the rectangle, kept only when it fits the image.
void FixedSizeCut::setSize() {
    const CDCFixedSizeArgs& a = a_;
    // Half the difference moves each start edge: left 100 and width 200 with a set width of 260
    // give dx 30 and a new left of 70. A smaller set size makes dx negative and moves the edge
    // inwards. An odd difference is truncated towards zero, so the spare pixel falls on one side.
    const int64_t dx = (a.lSetWidth - sizeX_) / 2, dy = (a.lSetHeight - sizeY_) / 2;
    // Both expressions stop at 0, so near the left or top edge the cut is no longer centred but
    // starts at the border.
    const int64_t nl = std::max<int64_t>(left_ - dx, 0), nt = top_ - std::min(dy, top_);
    // No such shift is made at the right and bottom. In an image 1000 wide, left 800 and width 200
    // with a set width of 300 give a new left of 750 and an end of 1050, so the set size is
    // dropped in both directions and the detected rectangle stays.
    if (nl + a.lSetWidth > a.lSrcWidth || nt + a.lSetHeight > a.lSrcHeight) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Wrong size. Disable the mode to set size.\n", LM_HERE);
        return;
    }
    left_ = nl;
    top_ = nt;
    sizeX_ = a.lSetWidth;
    sizeY_ = a.lSetHeight;
}

// The rectangle's pixels into the caller's block (or a new one) in the output's channel order.
long FixedSizeCut::copyOut() {
    const CDCFixedSizeArgs& a = a_;
    // Uses the output's depth, which may differ from the source's, and only the width of the cut:
    // 100 pixels of 24 bits take 300 bytes.
    const int64_t outRow = outBits_ * sizeX_ / 8;
    const int64_t stride = a.lDoSetDstBytesPerLine ? a.lSetDstBytesPerLine : outRow;
    uint64_t size = 0;
    // A given stride must hold an output row; in place, a larger pixel or row would overwrite source
    // pixels not yet read.
    if (stride < outRow || !MulSize(static_cast<uint64_t>(stride), static_cast<uint64_t>(sizeY_), &size))
        return argumentFailure(cdcRefuse(a.plStatus, -4003, -1007));
    // Address of the cut's first pixel. With top 10, a stride of 7650, left 20 and 3 bytes per
    // pixel the offset is 76500 + 60 = 76560.
    const uint8_t* cut = a.pSrc + top_ * a.lSrcBytesPerLine + left_ * srcBpp_;
    // Asked only for a block supplied by the caller, since that one may share memory with the
    // source; a newly allocated block cannot.
    if (*a.pDst != nullptr && cdcCopyOverwritesSource(cut, static_cast<const uint8_t*>(*a.pDst), srcBpp_,
                                                      outBpp_, sizeX_, sizeY_, a.lSrcBytesPerLine, stride)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! The output is larger than the source in place.\n",
             LM_HERE);
        return argumentFailure(cdcRefuse(a.plStatus, -4002, -1006));
    }
    // Tells the failure path below who allocated the block, so that a block supplied by the caller
    // is not freed here.
    bool owned = false;
    // On success the new block stays in *pDst and passes to the caller, who then has to release
    // it.
    if (*a.pDst == nullptr) {
        *a.pDst = cdcAllocateOutput(size);
        if (*a.pDst == nullptr) {
            *a.plDstWidth = 0;
            *a.plDstHeight = 0;
            *a.plStatus = -1012;
            return -4001;
        }
        owned = true;
    }
    auto* dst = static_cast<uint8_t*>(*a.pDst);
    if (cdcCopyPixels(cut, dst, srcBpp_, static_cast<int>(a.lSrcChannelSeq), outBpp_,
                      static_cast<int>(a.lDstChannelSeq), sizeX_, sizeY_, a.lSrcBytesPerLine,
                      stride) != kCdcOk) {
        // Clearing *pDst after the release keeps the caller from using or freeing the block a
        // second time.
        if (owned) {
            MDBG(0x80000001, "", "", "[%s:%d] %s In: Free memory-*pDst=%p\n", LM_HERE, *a.pDst);
            FreeMemory(*a.pDst);
            *a.pDst = nullptr;
        }
        *a.plDstWidth = 0;
        *a.plDstHeight = 0;
        return cdcRefuse(a.plStatus, -4003, -1007);
    }
    *a.plDstWidth = static_cast<long>(sizeX_);
    *a.plDstHeight = static_cast<long>(sizeY_);
    *a.plStatus = static_cast<long>(status_);
    MDBG(0x80000001, "", "", "[%s:%d] %s Out: DocType=%ld, DstWidth=%ld, DstHeight=%ld\n", LM_HERE,
         static_cast<long>(type_), *a.plDstWidth, *a.plDstHeight);
    MDBG(0x80000001, "", "", "[%s:%d] %s MSGOut: 0, status=%ld\n", LM_HERE, *a.plStatus);
    return 0;
}

long FixedSizeCut::run() {
    const CDCFixedSizeArgs& a = a_;
    // With nowhere to write a status, the function leaves at once and touches no other output.
    if (a.plStatus == nullptr) return -4003;
    *a.plStatus = 0;
    // Must come before check(), whose refusals write the source size through these pointers.
    if (a.pDst == nullptr || a.plDstWidth == nullptr || a.plDstHeight == nullptr)
        return cdcRefuse(a.plStatus, -4003, -1013);
    if (const long r = check()) return r;
    // Starting from the source size means that slots the core leaves untouched describe the whole
    // image and not an empty rectangle, which would be read as unprocessed.
    SX_ = a.lSrcWidth;
    SY_ = a.lSrcHeight;
    CDCFixedSizeCoreArgs fixed = LfsCoreRequest(a, &doc_, &X_, &Y_, &SX_, &SY_);
    fixed.DocType = &type_;
    const int core = LMLaminatorFixedSize(fixed);
    bool whole = false;
    const long mapped = LfsMapResult(core, SX_, SY_, &status_, &whole);
    // The core's failures report an output of 0 by 0, and no block has been allocated yet.
    if (mapped != 0) {
        *a.plDstWidth = 0;
        *a.plDstHeight = 0;
        *a.plStatus = status_;
        return mapped;
    }
    inside(whole);
    // Comes after inside() because the centring works on the rectangle already limited to the
    // image.
    if (doSetSize_) setSize();
    return copyOut();
}

}  // namespace

// Logs before the checks and prints pSrc as an address only, so a null pointer in the record does
// no harm at this point.
long cdcLaminatorFixedSize(const CDCFixedSizeArgs& a) {
    MDBG(0x80000001, "", "",
         "[%s:%d] %s In: pSrc=%p, lSrcBitsPerPixel=%ld, lSrcChannelSeq=%ld, lSrcWidth=%ld, lSrcHeight=%ld, "
         "lSrcBytesPerLine=%ld, lDstChannelSeq=%ld, lDoSetDstBytesPerLine=%ld, lSetDstBytesPerLine=%ld, "
         "lResolutionX=%ld, lResolutionY=%ld, lType=%ld, lDoSetSize=%ld, lSetWidth=%ld, lSetHeight=%ld, "
         "dDocLong=%f, dDocShort=%f, dDetectBorderL=%f, dDetectBorderS=%f\n",
         LM_HERE, static_cast<const void*>(a.pSrc), a.lSrcBitsPerPixel, a.lSrcChannelSeq, a.lSrcWidth,
         a.lSrcHeight, a.lSrcBytesPerLine, a.lDstChannelSeq, a.lDoSetDstBytesPerLine, a.lSetDstBytesPerLine,
         a.lResolutionX, a.lResolutionY, a.lType, a.lDoSetSize, a.lSetWidth, a.lSetHeight, a.dDocLong,
         a.dDocShort, a.dDetectBorderL, a.dDetectBorderS);
    FixedSizeCut cut(a);
    return cut.run();
}

// Form with separate values. The order of the parameters differs from that of the log line above,
// so match them by name when changing either.
long cdcLaminatorFixedSize(const uint8_t* pSrc, void** pDst, long lSrcBitsPerPixel, long lSrcChannelSeq,
                           long lSrcWidth, long lSrcHeight, double dDocLong, double dDocShort,
                           double dDetectBorderL, double dDetectBorderS, long lSrcBytesPerLine,
                           long lDstChannelSeq, long lDoSetDstBytesPerLine, long lSetDstBytesPerLine,
                           long* plDstWidth, long* plDstHeight, long lResolutionX, long lResolutionY,
                           long lType, long lDoSetSize, long lSetWidth, long lSetHeight, long* plStatus) {
    CDCFixedSizeArgs a{};
    a.pSrc = pSrc;
    a.pDst = pDst;
    a.lSrcBitsPerPixel = lSrcBitsPerPixel;
    a.lSrcChannelSeq = lSrcChannelSeq;
    a.lSrcWidth = lSrcWidth;
    a.lSrcHeight = lSrcHeight;
    a.dDocLong = dDocLong;
    a.dDocShort = dDocShort;
    a.dDetectBorderL = dDetectBorderL;
    a.dDetectBorderS = dDetectBorderS;
    a.lSrcBytesPerLine = lSrcBytesPerLine;
    a.lDstChannelSeq = lDstChannelSeq;
    a.lDoSetDstBytesPerLine = lDoSetDstBytesPerLine;
    a.lSetDstBytesPerLine = lSetDstBytesPerLine;
    a.plDstWidth = plDstWidth;
    a.plDstHeight = plDstHeight;
    a.lResolutionX = lResolutionX;
    a.lResolutionY = lResolutionY;
    a.lType = lType;
    a.lDoSetSize = lDoSetSize;
    a.lSetWidth = lSetWidth;
    a.lSetHeight = lSetHeight;
    a.plStatus = plStatus;
    return cdcLaminatorFixedSize(a);
}

// Finds the rectangle without copying pixels. plDoGetDoc and plDstY are optional; the other
// outputs are required. A refused argument writes only the status and leaves the rectangle's slots
// as they were.
long cdcGetLaminatorFixedSize(const CDCFixedSizeRectArgs& a) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In: pSrc=%p, lType=%ld, lDoClip=%ld\n", LM_HERE,
         static_cast<const void*>(a.pSrc), a.lType, a.lDoClip);
    if (a.plStatus == nullptr) return -4003;
    *a.plStatus = 0;
    if (a.plDstX == nullptr || a.plDstSizeX == nullptr || a.plDstSizeY == nullptr)
        return cdcRefuse(a.plStatus, -4003, -1013);
    if (const long r = LfsCheckSource(a.pSrc, a.lSrcBitsPerPixel, a.lSrcChannelSeq, a.lSrcWidth, a.lSrcHeight,
                                      a.lSrcBytesPerLine, a.lResolutionX, a.lResolutionY, a.plStatus))
        return r;
    // With lDoClip the core hands back the rectangle cut to the image.
    int64_t doc = 0, X = 0, Y = 0, SX = a.lSrcWidth, SY = a.lSrcHeight;
    CDCFixedSizeCoreArgs fixed = LfsCoreRequest(a, &doc, &X, &Y, &SX, &SY);
    // Without the clip request the rectangle is reported as the core gave it, since this function
    // does not cut it to the image the way FixedSizeCut::inside() does.
    fixed.lDoClip = a.lDoClip != 0;
    const int core = LMLaminatorFixedSize(fixed);
    int64_t status = 0;
    bool whole = false;
    const long ret = LfsMapResult(core, SX, SY, &status, &whole);
    // After a failure the locals are zeroed, so the common writes below hand out an empty
    // rectangle and no partial result.
    if (ret != 0) {
        doc = X = Y = SX = SY = 0;
    } else if (whole) {
        // Replaces only the rectangle; the core's document answer in `doc` is kept and still
        // reported.
        X = Y = 0;
        SX = a.lSrcWidth;
        SY = a.lSrcHeight;
    }
    // The core's value is reduced to 0 or 1 for the caller.
    if (a.plDoGetDoc != nullptr) *a.plDoGetDoc = doc != 0 ? 1 : 0;
    *a.plDstX = X;
    if (a.plDstY != nullptr) *a.plDstY = Y;
    *a.plDstSizeX = SX;
    *a.plDstSizeY = SY;
    *a.plStatus = static_cast<long>(status);
    MDBG(0x80000001, "", "", "[%s:%d] %s MSGOut: %ld, status=%ld\n", LM_HERE, ret, *a.plStatus);
    return ret;
}

// Form with separate values. Null output pointers are simply carried over; the record form decides
// which of them are allowed.
long cdcGetLaminatorFixedSize(const uint8_t* pSrc, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth,
                              long lSrcHeight, long lSrcBytesPerLine, int64_t* plDoGetDoc, int64_t* plDstX,
                              int64_t* plDstY, int64_t* plDstSizeX, int64_t* plDstSizeY, long lResolutionX,
                              long lResolutionY, double dDocLong, double dDocShort, double dDetectBorderL,
                              double dDetectBorderS, long lDoClip, long lType, long* plStatus) {
    CDCFixedSizeRectArgs a{};
    a.pSrc = pSrc;
    a.lSrcBitsPerPixel = lSrcBitsPerPixel;
    a.lSrcChannelSeq = lSrcChannelSeq;
    a.lSrcWidth = lSrcWidth;
    a.lSrcHeight = lSrcHeight;
    a.lSrcBytesPerLine = lSrcBytesPerLine;
    a.plDoGetDoc = plDoGetDoc;
    a.plDstX = plDstX;
    a.plDstY = plDstY;
    a.plDstSizeX = plDstSizeX;
    a.plDstSizeY = plDstSizeY;
    a.lResolutionX = lResolutionX;
    a.lResolutionY = lResolutionY;
    a.dDocLong = dDocLong;
    a.dDocShort = dDocShort;
    a.dDetectBorderL = dDetectBorderL;
    a.dDetectBorderS = dDetectBorderS;
    a.lDoClip = lDoClip;
    a.lType = lType;
    a.plStatus = plStatus;
    return cdcGetLaminatorFixedSize(a);
}

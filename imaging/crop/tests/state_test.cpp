/*
 * Drives the process-wide crop state through its entry functions and reads the result back through
 * the getters, which return the structures of the selected instance. A test plants fields or
 * carried line blocks there, passes one strip's options to cdcSetScanInfo through the fixture and
 * checks what the call derived, kept or cleared. The fixture resets the state before a test and
 * both instances after it, since the structures outlive a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCInfoSettings.h"

namespace {

class State : public ::testing::Test {
  protected:
    State() { cdcResetCDC(); }
    ~State() override {
        cdcFailInternalAllocation(0);
        // LMResetCDC clears the selected instance and then selects instance 0. Starting from 1,
        // the first call clears 1 and the second clears 0; a single call would leave the other
        // instance's fields to the next test.
        cdcSelectInstance(1);
        LMResetCDC();
        LMResetCDC();
    }

    // The block is handed to the input info, which takes it over, so no test frees it. Line l is
    // filled with first + l: with first = 101, five lines read 101 to 105 and any byte tells its
    // line.
    static uint8_t* Lines(int64_t lines, int64_t step, uint8_t first) {
        auto* p =
            static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, static_cast<uint64_t>(lines * step), 0));
        for (int64_t l = 0; l < lines; ++l) std::memset(p + l * step, first + l, static_cast<size_t>(step));
        return p;
    }

    // Three bytes per pixel: a width of 10 gives a step of 30, the step the tests pass to Lines.
    // Both background uses are asked for, so a 0 read back later was set by the call.
    static CDCScanOptions Options(int rear, int64_t width) {
        CDCScanOptions o{};
        o.IsRearSide = rear;
        o.Width = width;
        o.WidthStep = width * 3;
        o.XResolution = o.YResolution = 300;
        o.DoUseBackgroundLum = 1;
        o.DoUseBackgroundChr = 1;
        return o;
    }

    int SetScan(const CDCScanOptions& o) {
        return cdcSetScanInfo(o, cdcGetBackgroundInfo(), cdcGetInputInfo(), cdcGetCDCInfo());
    }
};

TEST_F(State, ResetOnInstanceOneSelectsZero) {
    cdcSelectInstance(0);
    CDCInfo* zero = cdcGetCDCInfo();
    cdcSelectInstance(1);
    CDCInfo* one = cdcGetCDCInfo();
    ASSERT_NE(zero, one);
    one->DoCrop = 1;
    EXPECT_EQ(LMResetCDC(), 1);
    EXPECT_EQ(cdcSelectedInstance(), 0);
    EXPECT_EQ(cdcGetCDCInfo(), zero);
    EXPECT_EQ(one->DoCrop, 0) << "the reset cleared the instance selected at the call";
    EXPECT_EQ(cdcGetBackgroundInfo()->DoUseBackgroundLum, 1);
    EXPECT_DOUBLE_EQ(cdcGetInputInfo()->SzEOPGap, 0.04);
    EXPECT_EQ(cdcGetInputInfo()->IsNewPageA, 1);
    EXPECT_EQ(cdcGetBackgroundInfo()->BackgroundLumDiffB, 18);
    EXPECT_EQ(cdcGetBackgroundInfo()->BackgroundChrDiffA, 128);
    EXPECT_EQ(cdcGetCDCInfo()->nDocPos_Left, -1);
    EXPECT_FLOAT_EQ(cdcGetCDCInfo()->fSampleScaleX, 1.0f);
}

// A carrier sheet left flagged would keep the renderer from the line-pair correction on later pages.
TEST_F(State, ResetClearsTheCarrierSheetFlag) {
    cdcSetCarrierSheet(5);
    EXPECT_EQ(cdcIsCarrierSheet(), 1);
    cdcResetCDC();
    EXPECT_EQ(cdcIsCarrierSheet(), 0);
}

TEST_F(State, SideResetLeavesTheOtherSide) {
    CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
    bg->DoGetBackgroundA = bg->DoGetBackgroundB = 1;
    bg->BackgroundValA = 40;
    bg->BackgroundValB = 50;
    cdcGetCDCInfo()->dSkewAngleA = 2.5;
    // Side 1 is B: its request flag and level drop to 0, while A keeps level 40 and angle 2.5.
    cdcResetInfo(1, bg, cdcGetInputInfo(), cdcGetCDCInfo(), cdcGetDocInfo(), cdcGetOutputInfo());
    EXPECT_EQ(bg->DoGetBackgroundA, 1);
    EXPECT_EQ(bg->BackgroundValA, 40);
    EXPECT_EQ(bg->DoGetBackgroundB, 0);
    EXPECT_EQ(bg->BackgroundValB, 0);
    EXPECT_DOUBLE_EQ(cdcGetCDCInfo()->dSkewAngleA, 2.5);
}

TEST_F(State, RearCarriesExtendedLinesFirst) {
    const int64_t width = 10, step = 30;
    CDCInputInfo* in = cdcGetInputInfo();
    in->pTopExImageBNext = Lines(3, step, 1);
    in->nTopExImageBNextLines = 3;
    in->pTopImageBNext = Lines(5, step, 101);
    in->nTopImageBNextLines = 5;
    ASSERT_EQ(SetScan(Options(1, width)), 1);
    ASSERT_NE(in->pTopExImageB, nullptr);
    EXPECT_EQ(in->nTopExImageBLines, 8);
    // The height counts the 5 kept lines and leaves out the 3 extended ones, although the merged
    // block holds 8.
    EXPECT_EQ(in->nTopImageHeight, 5);
    const uint8_t firsts[8] = {1, 2, 3, 101, 102, 103, 104, 105};
    // Reads the last byte of each line, offset l * 30 + 29, so a line copied too short or to a
    // wrong offset shows up.
    for (int l = 0; l < 8; ++l) EXPECT_EQ(in->pTopExImageB[l * step + step - 1], firsts[l]) << "line " << l;
    EXPECT_EQ(in->pTopImageBNext, nullptr);
    EXPECT_EQ(in->pTopExImageBNext, nullptr);
    EXPECT_EQ(in->IsFirstStrip, 1);
    EXPECT_EQ(in->IsNewPageB, 0);
    EXPECT_EQ(in->IsRearSide, 1);
}

TEST_F(State, KeptLinesAloneBecomeTheExtendedImage) {
    CDCInputInfo* in = cdcGetInputInfo();
    uint8_t* kept = Lines(4, 30, 9);
    in->pTopImageANext = kept;
    in->nTopImageANextLines = 4;
    ASSERT_EQ(SetScan(Options(0, 10)), 1);
    // Same pointer: with no extended lines to put in front, the block moves to the other field
    // without a copy.
    EXPECT_EQ(in->pTopExImageA, kept);
    EXPECT_EQ(in->nTopExImageALines, 4);
    EXPECT_EQ(in->nTopImageHeight, 4);
}

struct LevelCase {
    int val, valL, valR, lumDiff, linePair, switchBg;
    int useLum, switchOn;
};

TEST_F(State, SideLevelsAndSwitching) {
    // Rows 1 and 3 exceed the side limit on the left and on the right (50 and 55), so one side is
    // enough to turn the luminance use off. Row 4 has the levels of row 1 with line pairs on and
    // keeps it. The last two rows bracket the switching level: 64 switches, 65 does not.
    const LevelCase cases[] = {
        {40, 90, 40, 30, 0, 1, 0, 0},                                // 50 > 41
        {40, 81, 40, 30, 0, 1, 1, 1},                                // 41 is not above 41
        {40, 40, 95, 30, 0, 0, 0, 0}, {40, 90, 40, 30, 1, 1, 1, 1},  // line pairs skip the side check
        {65, 65, 65, 18, 0, 1, 1, 0}, {64, 64, 64, 18, 0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        cdcResetCDC();
        CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
        bg->DoGetBackgroundA = 1;
        bg->BackgroundValA = c.val;
        bg->BackgroundValLA = c.valL;
        bg->BackgroundValRA = c.valR;
        bg->BackgroundLumDiffA = c.lumDiff;
        bg->IsLinePairA = c.linePair;
        CDCScanOptions o = Options(0, 8);
        o.DoSwitchBackground = c.switchBg;
        ASSERT_EQ(SetScan(o), 1);
        EXPECT_EQ(bg->DoUseBackgroundLum, c.useLum) << c.val << "/" << c.valL << "/" << c.valR;
        EXPECT_EQ(cdcGetCDCInfo()->IsSwitchBackgroundOn, c.switchOn) << c.val << "/" << c.valL;
        ASSERT_NE(bg->pBgPixelCompA, nullptr);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(bg->pBgPixelCompA[i], 0);
    }
}

TEST_F(State, CompensationLineCoversEveryColumnOfTheStrip) {
    // The background found on a window narrower than the page (the partial searches), then strips of the
    // page and of a wider one: the line keeps its values and reads 0 on the columns beyond the window.
    cdcResetCDC();
    CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
    const int32_t window[3] = {5, 6, 7};
    ASSERT_EQ(cdcSetBackgroundInfo(0, 0, 1, 1, window, 3, 0, nullptr, 0, bg, cdcGetInputInfo(), 20, 12, 12, 0,
                                   0, 128, 20, 20, 0, 0, 0, 0),
              1);
    // The order matters: 8 columns, then 4, then 20, so values left from an earlier width would
    // show as something other than 0 past column 2.
    for (const int64_t width : {8, 4, 20}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(SetScan(Options(0, width)), 1);
        ASSERT_NE(bg->pBgPixelCompA, nullptr);
        for (int64_t i = 0; i < width; ++i) EXPECT_EQ(bg->pBgPixelCompA[i], i < 3 ? window[i] : 0) << i;
    }
}

TEST_F(State, OptionsOfTheStrip) {
    CDCScanOptions o = Options(0, 8);
    o.DoDeskew = 1;
    o.nDoCropWithinImage = 1;
    o.DisableDetectBadPixels = 1;
    o.DoFillBadPixels = 1;
    o.SzEOPGap = 0.02;
    ASSERT_EQ(SetScan(o), 1);
    EXPECT_EQ(cdcGetCDCInfo()->nDoCropWithinImage, 0);
    EXPECT_EQ(cdcGetCDCInfo()->DoFillBadPixels, 0);
    // The requested 0.02 is not stored as given: it reads 0.08 here and 0.0 for the same options
    // in page mode.
    EXPECT_DOUBLE_EQ(cdcGetInputInfo()->SzEOPGap, 0.08);
    o.IsPageMode = 1;
    ASSERT_EQ(SetScan(o), 1);
    EXPECT_DOUBLE_EQ(cdcGetInputInfo()->SzEOPGap, 0.0);
}

TEST_F(State, EachFailedAllocationGivesNoMemoryAndMarksTheSide) {
    // The strip that needs both allocations: a fresh compensation line and merged carried lines.
    auto prepare = [](int rear) {
        cdcResetCDC();
        CDCInputInfo* in = cdcGetInputInfo();
        uint8_t*& ex = rear ? in->pTopExImageBNext : in->pTopExImageANext;
        uint8_t*& top = rear ? in->pTopImageBNext : in->pTopImageANext;
        ex = Lines(2, 30, 1);
        (rear ? in->nTopExImageBNextLines : in->nTopExImageANextLines) = 2;
        top = Lines(3, 30, 50);
        (rear ? in->nTopImageBNextLines : in->nTopImageANextLines) = 3;
    };
    for (int rear = 0; rear < 2; ++rear) {
        int failures = 0;
        // Fails the first allocation, then the second, and so on until a run gets through. With
        // two allocations, nth = 1 and 2 return -9 and nth = 3 finds nothing left to fail, which
        // leaves failures at 2.
        for (int nth = 1;; ++nth) {
            prepare(rear);
            // Armed after prepare, so that the blocks Lines takes are not the ones refused.
            cdcFailInternalAllocation(nth);
            const int r = SetScan(Options(rear, 10));
            cdcFailInternalAllocation(0);
            if (r == 1) break;
            ++failures;
            EXPECT_EQ(r, -9) << "allocation " << nth;
            EXPECT_EQ(rear ? cdcGetCDCInfo()->IsFailedB : cdcGetCDCInfo()->IsFailedA, 1)
                << "allocation " << nth;
            EXPECT_EQ(rear ? cdcGetCDCInfo()->IsFailedA : cdcGetCDCInfo()->IsFailedB, 0);
        }
        EXPECT_EQ(failures, 2) << "side " << rear;
    }
    // What the failed calls held is released by the reset (LeakSanitizer checks at exit).
}

TEST_F(State, OversizedWidthFailsWithoutAllocating) {
    CDCScanOptions o = Options(0, 8);
    // At four bytes a column, 2^62 columns make 2^64 bytes, which wraps to 0 in a 64-bit size, so
    // the width itself has to be refused.
    o.Width = int64_t{1} << 62;
    EXPECT_EQ(SetScan(o), -9);
    EXPECT_EQ(cdcGetCDCInfo()->IsFailedA, 1);
}

TEST_F(State, TerminateStateOnlyWithReferFront) {
    CDCInfo* info = cdcGetCDCInfo();
    EXPECT_EQ(info->nCSTerminateState, 1);
    cdcSetCSTerminateState(0);
    EXPECT_EQ(info->nCSTerminateState, 1);
    info->DoCropReferFront = 1;
    cdcSetCSTerminateState(0);
    EXPECT_EQ(info->nCSTerminateState, 0);
}

TEST_F(State, PaddingColourOnlyInModeOne) {
    CDCBackgroundInfo* bg = cdcGetBackgroundInfo();
    cdcSetPaddingInfo(bg, 2, 1, 2, 3);
    EXPECT_EQ(bg->DoPadColor, 2);
    // Mode 2 is stored, but the colour passed with it is not; in mode 1 the last argument becomes
    // the blue value.
    EXPECT_EQ(bg->PaddedColorR, 0);
    cdcSetPaddingInfo(bg, 1, 1, 2, 3);
    EXPECT_EQ(bg->PaddedColorB, 3);
}

}  // namespace

/*
 * Runs cdcPreprocessing on strips drawn from simple level functions and checks what it leaves in
 * the records: the 100 dpi sample images, the edge map with its frame, the column and region
 * masks, the rows carried from a previous strip, and the result codes. Records supplies the three
 * records, Preprocess passes them on, and the tests then read the fields directly. Each run gets
 * new Records, since the call fills them with buffers that the destructor releases. The forced
 * allocation failure is a global switch and is turned off right after each run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "StripImage.h"
#include "crop/CDCCommon.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCInfoSettings.h"

namespace {

// The records of one instance prepared for a front strip at `dpi`, with a measured plain background.
struct Records {
    CDCBackgroundInfo bg{};
    CDCInputInfo in{};
    CDCInfo info{};
    // Left, right and overall level are equal, as on a plain background. The sample scale of 1 is
    // only a start value: the call replaces it, for example with 3 when 300 dpi go down to 100.
    explicit Records(int dpi, int level = 200) {
        in.XResolution = in.YResolution = dpi;
        in.IsFirstStrip = 1;
        info.fSampleScaleX = info.fSampleScaleY = 1.0f;
        bg.DoGetBackgroundA = 1;
        bg.DoDetectHorizontalA = 1;
        bg.BackgroundValA = bg.BackgroundValLA = bg.BackgroundValRA = level;
        bg.BackgroundLumDiffA = 12;
        bg.BackgroundLumVDiffA = 15;
        bg.BackgroundChrDiffA = 20;
    }
    // Runs after every outcome, so the delete calls must cope with records that were filled only
    // in part, as after a refused strip.
    ~Records() {
        in.pTopExImageA = nullptr;  // owned by the test
        cdcDeleteInputInfo(&in);
        cdcDeleteCDCInfo(&info);
    }
    // A copy would hold the same buffer pointers, and both destructors would release them.
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
};

// The words may be left out; where they are given, words[1] receives the bad-pixel count.
int Preprocess(Records& r, const Strip& s, int* words = nullptr) {
    return cdcPreprocessing(words, &r.bg, &r.in, &r.info, 0, 0, 0.06, s.px.data(), 8, static_cast<int>(s.ch),
                            0, s.w, s.h, s.step);
}

// The least side is 0.8 in at the strip's own resolution: 240 px at 300 dpi, 160 px at 200. A side
// of 65536 is refused too, but with a different code.
TEST(PreprocessTest, StripSizes) {
    struct Case {
        int64_t w, h;
        int dpi;
        int result;
    } cases[] = {
        {239, 400, 300, kCdcTooSmall},  // 0.797 in
        {400, 239, 300, kCdcTooSmall},
        {240, 240, 300, kCdcNoEdge},  // 0.8 in passes; a blank strip has
                                      // no border
        {159, 300, 200, kCdcTooSmall},
        {160, 160, 200, kCdcNoEdge},
        {240, 65536, 300, kCdcUnsupported},
        {65536, 240, 300, kCdcUnsupported},
    };
    for (const Case& k : cases) {
        // Packs both sides into one number: 239 x 400 shows as 23900400.
        SCOPED_TRACE(k.w * 100000 + k.h);
        Records r(k.dpi);
        const Strip s(k.w, k.h, 1, [](int64_t, int64_t) { return 200; });
        EXPECT_EQ(Preprocess(r, s), k.result);
        if (k.result != kCdcNoEdge) {
            EXPECT_EQ(r.info.pEdge, nullptr) << "nothing analysed";
            EXPECT_EQ(r.in.pPOI, nullptr);
        }
    }
    // A missing image gets the code for a strip that is too small, although 600 x 600 would pass.
    Records r(300);
    EXPECT_EQ(cdcPreprocessing(nullptr, &r.bg, &r.in, &r.info, 0, 0, 0.06, nullptr, 8, 1, 0, 600, 600, 600),
              kCdcTooSmall);
}

TEST(PreprocessTest, EmptyEdgeMapGivesTheWholeFrame) {
    for (int ch : {1, 3}) {
        Records r(300);
        r.bg.DoUseBackgroundChr = 1;
        // At 300 dpi this becomes a sample of about 300 x 200; the ranges below allow one column
        // or row less.
        const Strip s(900, 600, ch, [](int64_t, int64_t) { return 200; });
        int words[2] = {-7, -7};
        ASSERT_EQ(Preprocess(r, s, words), kCdcNoEdge);
        const CDCInfo& i = r.info;
        const int64_t W = i.SampleWidth, H = i.SampleHeight;
        EXPECT_GE(W, 299);
        EXPECT_LE(W, 300);
        EXPECT_GE(H, 199);
        EXPECT_LE(H, 200);
        EXPECT_EQ(i.nDocPos_Top, 1);
        EXPECT_EQ(i.nDocPos_Left, 1);
        EXPECT_EQ(i.nDocPos_Right, W - 1);
        EXPECT_EQ(i.nDocPos_Bottom, H - 1);
        EXPECT_EQ(r.info.IsFailedA, 0) << "no border is not a failure";
        // For W = 300 these are 150 rows below the sample, which must stay zero as checked further
        // down.
        EXPECT_EQ(i.SmpHeightExtra, W / 2);
        EXPECT_EQ(i.SampleWidthStep, W);
        EXPECT_EQ(i.SampleResolution, 100);
        EXPECT_EQ(i.EdgeWidthStep, W + 32);
        // The map has a frame of 16 cells on every side, so its origin lies 16 rows down and 16
        // cells in: 16 * 332 + 16 = 5328 for W = 300.
        EXPECT_EQ(i.EdgeOriginOffset, (W + 33) * 16);
        // The height counts the sample, the extra rows and both frames: 332 * (200 + 150 + 32) =
        // 126824 for a sample of 300 x 200.
        EXPECT_EQ(i.EdgeBufferSize, (W + 32) * (H + W / 2 + 32));
        EXPECT_EQ(i.pEdgeOrigin, i.pEdge + i.EdgeOriginOffset);
        EXPECT_FLOAT_EQ(i.fSampleScaleX, 3.0f);
        EXPECT_EQ(i.nSmpTopExLines, 0);
        EXPECT_EQ(words[1], 0) << "the bad-pixel count of a clean strip";
        // Colour may be one level off, while gray must come through exactly.
        for (int64_t y = 0; y < H; ++y)
            for (int64_t x = 0; x < W; ++x) ASSERT_NEAR(i.pSmpImageLum[y * W + x], 200, ch == 3 ? 1 : 0);
        for (int64_t y = H; y < H + i.SmpHeightExtra; ++y)
            for (int64_t x = 0; x < W; ++x) {
                ASSERT_EQ(i.pSmpImageOrg[y * W + x], 0) << "the extra rows are zero";
                ASSERT_EQ(i.pSmpImageLum[y * W + x], 0);
            }
        for (int64_t c = 0; c < s.w; ++c) {
            ASSERT_EQ(r.in.pbyPOI[c], 0xFF);
            ASSERT_EQ(r.in.pnPOIPos[c], c);
        }
        // Both arrays have a guard entry at each end, so the indexes -1 and s.w are valid. The
        // position guards repeat the nearest column, 0 and 899, and the mask guards are 0.
        EXPECT_EQ(r.in.pnPOIPos[-1], 0);
        EXPECT_EQ(r.in.pnPOIPos[s.w], s.w - 1);
        EXPECT_EQ(r.in.pbyPOI[-1], 0);
        EXPECT_EQ(r.in.pbyPOI[s.w], 0);
    }
}

TEST(PreprocessTest, RegionMaskFramesTheSample) {
    Records r(300);
    // This switch makes the call build the region mask.
    r.info.IsSwitchBackgroundOn = 1;
    const Strip s(600, 600, 1, [](int64_t, int64_t) { return 200; });
    ASSERT_EQ(Preprocess(r, s), kCdcNoEdge);
    const CDCInfo& i = r.info;
    ASSERT_NE(i.pROI, nullptr);
    EXPECT_EQ(i.ROIWidthStep, i.EdgeWidthStep);
    // The mask shares the row step of the edge map, and its origin lies inside the same frame,
    // which is why the indexes down to -16 below are valid.
    const int64_t W = i.SampleWidth, H = i.SampleHeight, S = i.EdgeWidthStep;
    for (int64_t y = -16; y < H + 16; ++y)
        for (int64_t x = -16; x < W + 16; ++x) {
            const bool inside = x >= 0 && x < W && y >= 0 && y < H;
            ASSERT_EQ(i.pROIOrigin[y * S + x], inside ? 0xFF : 0) << x << "," << y;
        }
}

TEST(PreprocessTest, CarriedRowsAndThePreviousLowerEdge) {
    // 200 carried rows at 0 degrees: 120 used, 40 working rows at 300 dpi.
    Records r(300);
    r.in.IsFirstStrip = 0;
    std::vector<uint8_t> carried(605 * 200, 200);
    r.in.pTopExImageA = carried.data();
    r.in.nTopExImageALines = 200;
    r.info.nLastImageBottomLeftPosA = r.info.nLastImageBottomPosA = -30;
    const Strip s(600, 600, 1, [](int64_t, int64_t) { return 200; });
    ASSERT_EQ(Preprocess(r, s), kCdcNoEdge);
    // Of the 200 carried rows 120 are used, and they become 40 at 100 dpi. Together with the 600
    // rows of the strip that makes 720, or 240 in the sample.
    EXPECT_EQ(r.in.nTopExLines, 120);
    EXPECT_EQ(r.info.nSmpTopExLines, 40);
    EXPECT_EQ(r.info.IsNotFirstStrip, 1);
    EXPECT_GE(r.info.SampleHeight, 239);
    int64_t left = 0, row = 0;
    double margin = 0;
    // The -30 of the last strip is -10 at 100 dpi. The rounding turns it into -9, hence 40 - 9 =
    // 31.
    ASSERT_EQ(cdcLastEdgeRows(&r.in, &r.info, 0.0, &left, &row, &margin), 1);
    EXPECT_EQ(row, 31) << "40 + round(-10), rounding toward zero";
    EXPECT_EQ(left, 31);
    EXPECT_DOUBLE_EQ(margin, 0.33);

    // Outside page mode the previous edge applies only to a later strip with carried rows; page
    // mode takes it without them.
    struct Case {
        int page, first;
        int64_t topEx;
        double angle;
        int applies;
        int64_t row;
        double margin;
    } cases[] = {
        {0, 1, 120, 0.0, 0, 0, 0},       // first strip of a page
        {0, 0, 0, 0.0, 0, 0, 0},         // nothing carried
        {1, 0, 0, 0.5, 1, -29, 0.0},     // page mode: 40 - 60 - 9, nearly straight
        {1, 0, 0, 3.0, 1, -29, 0.15},    // page mode, skewed
        {0, 0, 120, -4.0, 1, 31, 0.33},  // continuous
    };
    for (const Case& k : cases) {
        CDCInputInfo in{};
        CDCInfo info{};
        in.IsPageMode = k.page;
        in.IsFirstStrip = k.first;
        in.nTopExLines = k.topEx;
        info.nSmpTopExLines = 40;
        info.SampleResolution = 100;
        // These records never go through preprocessing, so the scale and the 40 rows it would work
        // out are set by hand.
        info.fSampleScaleY = 3.0f;
        info.nLastImageBottomPosA = info.nLastImageBottomLeftPosA = -30;
        // Start values that no case expects, so an output left unwritten shows up where the edge
        // applies.
        left = row = -99;
        margin = -1;
        EXPECT_EQ(cdcLastEdgeRows(&in, &info, k.angle, &left, &row, &margin), k.applies);
        if (k.applies) {
            EXPECT_EQ(row, k.row);
            EXPECT_DOUBLE_EQ(margin, k.margin);
        }
    }
}

TEST(PreprocessTest, LinePairBackgroundRunsNeitherDetector) {
    // A dark background would run the calibration-line search, any plain one the bad-pixel search.
    for (int linePair : {0, 1}) {
        SCOPED_TRACE(linePair);
        Records r(300, 40);
        // One buffer serves the line and its copy: entries 0 to 599, then 600 to 1199.
        std::vector<int32_t> line(2 * 600);
        for (int64_t x = 0; x < 600; ++x) line[x] = line[600 + x] = x % 2 ? 50 : 30;
        if (linePair) {
            r.bg.IsLinePairA = 1;
            r.bg.DoDetectHorizontalA = 0;
            r.bg.pBgLineA = line.data();
            r.bg.pBgLineCopyA = line.data() + 600;
        }
        // A stuck bright sensor column at 300 on the dark background.
        const Strip s(600, 600, 1, [](int64_t x, int64_t) { return x == 300 ? 250 : x % 2 ? 50 : 30; });
        // -7 cannot be a count, so it tells a word that was not written from a count of 0.
        int words[2] = {-7, -7};
        const int res = Preprocess(r, s, words);
        EXPECT_TRUE(res == 1 || res == kCdcNoEdge) << res;
        if (linePair) {
            EXPECT_EQ(words[1], -7) << "the bad-pixel count is not written";
            for (int64_t c = 0; c < 600; ++c) ASSERT_EQ(r.in.pbyPOI[c], 0xFF);
            ASSERT_NE(r.info.pnSmpLineBg, nullptr);
            ASSERT_NE(r.info.pnSmpLineComBg, nullptr);
        } else {
            EXPECT_GE(words[1], 0);
            EXPECT_EQ(r.info.pnSmpLineBg, nullptr);
        }
        // r was declared before line and is destroyed after it, so its pointers into the buffer
        // are taken out first.
        r.bg.pBgLineA = r.bg.pBgLineCopyA = nullptr;
    }
}

TEST(PreprocessTest, EveryFailedAllocationGivesMinus9) {
    const Strip s(600, 600, 3, [](int64_t x, int64_t y) { return x > 100 && x < 500 && y > 100 ? 90 : 200; });
    // Turns on the region mask and the colour differences, so that the work behind them is covered
    // by the failures too.
    auto prepare = [](Records& r) {
        r.info.IsSwitchBackgroundOn = 1;
        r.bg.DoUseBackgroundChr = 1;
    };
    Records clean(300);
    prepare(clean);
    // The result without a forced failure is the reference for runs that survive one.
    const int expected = Preprocess(clean, s);
    ASSERT_TRUE(expected == 1 || expected == kCdcNoEdge) << expected;
    // Failures inside the detectors and the box search degrade instead; every other one gives -9.
    int failures = 0;
    // Once nth is greater than the number of allocations nothing fails any more, and the run must
    // give a normal result.
    for (int64_t nth = 1; nth < 80; ++nth) {
        Records r(300);
        prepare(r);
        cdcFailInternalAllocation(nth);
        const int res = Preprocess(r, s);
        // Turned off before the checks and before the records are destroyed.
        cdcFailInternalAllocation(0);
        if (res != kCdcNoMemory) {
            EXPECT_TRUE(res == expected || res == 1 || res == kCdcNoEdge) << nth << " " << res;
            continue;
        }
        // Images and edge map released; only the box search's hit list leaves the side unflagged.
        failures += r.info.IsFailedA;
        // The pointers must be null after a failure, because the destructor still hands the same
        // record to the delete call.
        EXPECT_EQ(r.info.pEdge, nullptr) << nth;
        EXPECT_EQ(r.info.pSmpImageLum, nullptr);
        EXPECT_EQ(r.info.pSmpImageOrg, nullptr);
        EXPECT_EQ(r.info.SampleWidth, 0);
    }
    // Keeps the loop from passing when hardly any failure was hit: at least eight must give -9 and
    // flag the side.
    EXPECT_GE(failures, 8);
}

}  // namespace

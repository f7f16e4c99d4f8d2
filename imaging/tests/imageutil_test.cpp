/*
 * Checks the image helpers against inputs small enough to work out by hand: centroids,
 * trigonometry in degrees, histogram spread, smoothing and peaks, and 3x3 morphology on binary
 * images. The tests share no state and can run in any order. PeakSpread, Pixels and OneBlackPixel
 * build the inputs or wrap the calls, and outputs are often preset to a value the function would
 * not produce, so that an output left unwritten shows up.
 */
#include "core/ImageUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/Lumetra.h"

namespace {

TEST(CompareIntAscending, NeverAnswersEqual) {
    const int32_t a = 3, b = 5;
    EXPECT_EQ(CompareIntAscending(&a, &b), -1);
    EXPECT_EQ(CompareIntAscending(&b, &a), 1);
    // Equal values give 1 rather than 0, so a caller can't use the result to detect equality.
    EXPECT_EQ(CompareIntAscending(&a, &a), 1);
}

TEST(Centroid, ArrayAndList) {
    const int32_t points[] = {0, 0, 1, 3};
    Centroid c{-1, -1};
    // On success the return value is the number of points: (0,0) and (1,3) sum to (1,3), and half
    // of that is (0.5,1.5).
    EXPECT_EQ(GetPointArrayCentroid(points, 2, &c), 2);
    EXPECT_DOUBLE_EQ(c.x, 0.5);
    EXPECT_DOUBLE_EQ(c.y, 1.5);
    // A count of zero has its own error code, apart from the one for null pointers.
    EXPECT_EQ(GetPointArrayCentroid(points, 0, &c), SS_ILLEGALDATA);
    EXPECT_EQ(GetPointArrayCentroid(nullptr, 2, &c), SS_BADARGUMENT);
    EXPECT_EQ(GetPointArrayCentroid(points, 2, nullptr), SS_BADARGUMENT);

    // The nodes are declared last to first because each one takes the address of its successor.
    // The sums are 0+1-4 = -3 and 0+3+9 = 12, so the centroid of the three is (-1,4).
    PointNode third{-4, 9, nullptr}, second{1, 3, &third}, first{0, 0, &second};
    EXPECT_EQ(GetNodeListCentroid(&first, &c), 3);
    EXPECT_DOUBLE_EQ(c.x, -1.0);
    EXPECT_DOUBLE_EQ(c.y, 4.0);
    EXPECT_EQ(GetNodeListCentroid(nullptr, &c), SS_BADARGUMENT);
    EXPECT_EQ(GetNodeListCentroid(&first, nullptr), SS_BADARGUMENT);
}

TEST(Trigonometry, InDegrees) {
    EXPECT_NEAR(TanDeg(45), 1.0, 1e-12);
    EXPECT_NEAR(SinDeg(30), 0.5, 1e-12);
    EXPECT_NEAR(CosDeg(60), 0.5, 1e-12);
    EXPECT_NEAR(SinDeg(-90), -1.0, 1e-12);
}

struct Spread {
    int flag, right, left;
};

// The spreads go in with the caller's values and come back through the same variables, so a test
// can see whether the function wrote them.
Spread PeakSpread(const std::vector<int32_t>& h, int32_t total, int right = -5, int left = -5) {
    Spread s{-1, right, left};
    EXPECT_EQ(HistogramPeakSpread(h.data(), total, &s.flag, &s.right, &s.left), 0);
    return s;
}

TEST(HistogramPeakSpread, SingleSpike) {
    std::vector<int32_t> h(256, 0);
    h[100] = 500;
    const Spread s = PeakSpread(h, 1000000);
    // The right spread is the distance from the peak to the first low level, 101 - 100 = 1. The
    // left one counts one more than the distance, 100 + 1 - 99 = 2.
    EXPECT_EQ(s.right, 1);
    EXPECT_EQ(s.left, 2);
    EXPECT_EQ(s.flag, 1);
}

TEST(HistogramPeakSpread, OnlyRisingAcceptsNoPeak) {
    std::vector<int32_t> h(256);
    for (int i = 0; i < 256; ++i) h[i] = i + 1;
    // P stays 0: the left spread keeps the caller's value; no level is below small (= 0) on the right.
    const Spread s = PeakSpread(h, 100, -5, 77);
    EXPECT_EQ(s.left, 77);
    // 255 is the distance from level 0 to the last level, the furthest a search to the right can
    // go.
    EXPECT_EQ(s.right, 255);
    EXPECT_EQ(s.flag, 0);
}

TEST(HistogramPeakSpread, WidePeakAndHigherSecondPeakWins) {
    std::vector<int32_t> h(256, 0);
    // A small peak at 40 and a higher, wide one around 150 (140..160), each followed by ten falls.
    for (int i = 35; i <= 45; ++i) h[i] = 100 - 10 * std::abs(i - 40);
    for (int i = 140; i <= 160; ++i) h[i] = 5000 - 200 * std::abs(i - 150);
    // small = 1000000 x 0.0027 = 2700; the peak's sides stay above it up to 10 levels away (3000).
    const Spread s = PeakSpread(h, 1000000);
    // Level 160 still holds 3000, above 2700, and level 161 holds 0, so the right spread is 11. On
    // the other side 139 is the first low level, which gives 12.
    EXPECT_EQ(s.right, 161 - 150);
    EXPECT_EQ(s.left, 150 + 1 - 139);
    EXPECT_EQ(s.flag, 1);
}

// The weights are 1, 4, 6, 4, 1 over 16, so a spike of 16 shows them directly. The array is
// smoothed in place and the result is still symmetric, so each level must be computed from its
// neighbours' old values, not from ones already smoothed.
TEST(SmoothHistogram256, Kernel) {
    std::vector<int32_t> h(256, 0);
    h[100] = 16;
    h[0] = 16;
    h[255] = 32;
    SmoothHistogram256(h.data());
    EXPECT_EQ(std::vector<int32_t>(h.begin() + 97, h.begin() + 104),
              (std::vector<int32_t>{0, 1, 4, 6, 4, 1, 0}));
    // Nothing is added for levels outside the range. If the end level were repeated outwards,
    // level 0 would get 6 + 4 + 1 = 11 instead of 6.
    EXPECT_EQ(h[0], 6);
    EXPECT_EQ(h[1], 4);
    EXPECT_EQ(h[2], 1);
    EXPECT_EQ(h[255], 12);
    EXPECT_EQ(h[254], 8);
    EXPECT_EQ(h[253], 2);
}

// Packed 3-byte pixels whose three channels follow the given per-channel level lists.
std::vector<uint8_t> Pixels(const std::vector<std::vector<uint8_t>>& levels) {
    std::vector<uint8_t> out;
    // The first list sets the number of pixels, so the other two must be at least as long.
    for (size_t i = 0; i < levels[0].size(); ++i) {
        for (int c = 0; c < 3; ++c) out.push_back(levels[static_cast<size_t>(c)][i]);
    }
    return out;
}

TEST(GetRGBHistogramPeaks, ExtremeLevelsNeverFirstPeak) {
    // Mostly 255 and 10, a few 200: the first peak is 200, not 255 or 10; no edge is found, so the output is
    // the first peak.
    std::vector<uint8_t> channel;
    for (int i = 0; i < 50; ++i) channel.push_back(255);
    for (int i = 0; i < 30; ++i) channel.push_back(10);
    for (int i = 0; i < 3; ++i) channel.push_back(200);
    const std::vector<uint8_t> px = Pixels({channel, channel, channel});
    int o[3] = {-1, -1, -1};
    EXPECT_EQ(GetRGBHistogramPeaks(px.data(), static_cast<int>(channel.size()), 1, &o[0], &o[1], &o[2]), 0);
    EXPECT_EQ(o[0], 200);
    EXPECT_EQ(o[1], 200);
    EXPECT_EQ(o[2], 200);
}

TEST(GetRGBHistogramPeaks, EqualCountsFirstReachedWins) {
    // Levels 90 and 60 both reach 2 counts; 90 got there first in pixel order.
    const std::vector<uint8_t> c0 = {90, 60, 90, 60};
    // The middle channel swaps the order, so neither "the higher level wins" nor "the lower level
    // wins" would pass for all three channels.
    const std::vector<uint8_t> c1 = {60, 90, 60, 90};
    const std::vector<uint8_t> px = Pixels({c0, c1, c0});
    int o[3];
    GetRGBHistogramPeaks(px.data(), 2, 2, &o[0], &o[1], &o[2]);
    // The edge scan finds nothing, so the first peaks stand.
    EXPECT_EQ(o[0], 90);
    EXPECT_EQ(o[1], 60);
    EXPECT_EQ(o[2], 90);
}

TEST(GetRGBHistogramPeaks, BrightPaperEdgeOfASmoothPeak) {
    // A smooth paper peak around 230 in every channel: the scan from the top finds the peak's upper rise.
    std::vector<uint8_t> channel;
    for (int level = 200; level <= 250; ++level) {
        // The count is 400 at level 230 and drops by 15 per level. Level 204 still gets 10 pixels,
        // while level 203 would get -5 and is clamped to none.
        const int n = 400 - 15 * std::abs(level - 230);
        for (int i = 0; i < std::max(n, 0); ++i) channel.push_back(static_cast<uint8_t>(level));
    }
    const std::vector<uint8_t> px = Pixels({channel, channel, channel});
    int o[3];
    GetRGBHistogramPeaks(px.data(), static_cast<int>(channel.size()), 1, &o[0], &o[1], &o[2]);
    EXPECT_EQ(o[0], 230);
    EXPECT_EQ(o[1], 230);
    EXPECT_EQ(o[2], 230);
}

std::vector<uint8_t> OneBlackPixel() {
    std::vector<uint8_t> img(25, 255);
    // Index 12 is row 2, column 2, the centre of the 5x5 image, so the whole 3x3 neighbourhood
    // fits inside.
    img[12] = 0;
    return img;
}

TEST(BinaryMorphology, ErodeAndDilate) {
    const std::vector<uint8_t> src = OneBlackPixel();
    // The fill of 7 appears in no expected result, so a pixel the function skips, at the border
    // for example, fails the comparison.
    std::vector<uint8_t> out(25, 7);
    EXPECT_EQ(BinaryErode3x3(src.data(), 5, 5, out.data(), 5, 5, 255), 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The corners count as neighbours too: one black pixel becomes a full 3x3 block, not a
            // plus sign.
            const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
            EXPECT_EQ(out[static_cast<size_t>(y * 5 + x)], near ? 0 : 255) << x << "," << y;
        }
    }
    EXPECT_EQ(src, OneBlackPixel());

    // With background 255 the lone black pixel has white neighbours and vanishes.
    EXPECT_EQ(BinaryDilate3x3(src.data(), 5, 5, out.data(), 5, 5, 255), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(25, 255));

    // Background 0: the black background grows by one pixel.
    EXPECT_EQ(BinaryDilate3x3(src.data(), 5, 5, out.data(), 5, 5, 0), 0);
    for (int i = 0; i < 25; ++i) {
        const int x = i % 5, y = i / 5;
        EXPECT_EQ(out[static_cast<size_t>(i)], std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1 ? 0 : 255) << i;
    }
}

TEST(BinaryMorphology, OtherValuesAreCopiedAndCountAsNeither) {
    std::vector<uint8_t> src(9, 255);
    src[4] = 128;
    std::vector<uint8_t> out(9);
    EXPECT_EQ(BinaryErode3x3(src.data(), 3, 3, out.data(), 3, 3, 255), 0);
    // Had 128 counted as black, its eight neighbours would have turned 0 as in ErodeAndDilate.
    EXPECT_EQ(out, src);
}

TEST(BinaryMorphology, BadBackgroundFillsThenFails) {
    const std::vector<uint8_t> src = OneBlackPixel();
    std::vector<uint8_t> out(25, 7);
    EXPECT_EQ(BinaryErode3x3(src.data(), 5, 5, out.data(), 5, 5, 128), ERR_NOTSUPPORT);
    // The destination is overwritten with the refused value even though the call fails, so its old
    // contents are gone after the error.
    EXPECT_EQ(out, std::vector<uint8_t>(25, 128));
    EXPECT_EQ(BinaryDilate3x3(src.data(), 5, 5, out.data(), 5, 5, 1), ERR_NOTSUPPORT);
}

}  // namespace

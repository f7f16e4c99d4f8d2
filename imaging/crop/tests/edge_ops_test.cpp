/*
 * Checks the edge-map operations one at a time on images small enough to work out by hand, then
 * chains them on random data. The tables mostly pair inputs that lie on either side of a
 * threshold, so an off-by-one in a comparison fails a case. Detectors read an image and add mark
 * bits to a map, the region filter and the removers take marks away again, and the mask functions
 * set or replace the bits the caller names. Where a function returns a code, 1 means done,
 * including when there was nothing to do, and -2 means refused arguments.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EdgeTestMap.h"
#include "crop/CDCEdgeProcessing.h"

namespace {

TEST(EdgeChroma, VotesOfTheNeighbours) {
    // Threshold 10: above-and-below give one vote together, the adjacent columns one each.
    struct Case {
        const char* what;
        // The inner cases fit a need for three votes: (3,1) with (3,3) gives one, and (2,2) and
        // (4,2) add one each, which makes three and a mark. (2,1) and (4,3) alone give two and no
        // mark.
        std::vector<std::pair<int, int>> lit;  // pixels at 20 besides the candidate
        int x, y;
        // The two functions differ at the border of the image: the document version also judges
        // the outer columns and rows, the other one leaves them unmarked.
        bool doc, interior;  // cdcGetDocEdgesChrominance, cdcGetEdgesChrominance
    } cases[] = {
        {"above and below only", {{3, 1}, {3, 3}}, 3, 2, false, false},
        {"above, below and both sides", {{3, 1}, {3, 3}, {2, 2}, {4, 2}}, 3, 2, true, true},
        {"three pixels of the side columns", {{2, 1}, {2, 2}, {4, 3}}, 3, 2, true, true},
        {"two side pixels", {{2, 1}, {4, 3}}, 3, 2, false, false},
        {"outer column, above and one side pixel", {{0, 1}, {1, 2}}, 0, 2, true, false},
        {"outer column, above only", {{0, 1}}, 0, 2, false, false},
        {"top row sees itself above", {{2, 0}, {4, 0}}, 3, 0, true, false},
    };
    for (const auto& c : cases) {
        Map chr(7, 5), doc(7, 5), in(7, 5);
        // The candidate itself is above the threshold of 10 in all cases, so only its neighbours
        // decide the result.
        chr.at(c.x, c.y) = 20;
        for (auto [x, y] : c.lit) chr.at(x, y) = 20;
        ASSERT_EQ(cdcGetDocEdgesChrominance(chr.px.data(), 7, 5, chr.step, doc.px.data(), 7, 5, doc.step, 10),
                  1);
        ASSERT_EQ(cdcGetEdgesChrominance(chr.px.data(), in.px.data(), 7, 5, chr.step, in.step, 10), 1);
        EXPECT_EQ(doc.at(c.x, c.y), c.doc ? kEdgeChroma : 0) << c.what;
        EXPECT_EQ(in.at(c.x, c.y), c.interior ? kEdgeChroma : 0) << c.what;
    }
    // Background detection leaves pixels that carry a mark alone.
    Map chr(7, 5, 20), in(7, 5);
    in.at(3, 2) = kEdgeWeak;
    ASSERT_EQ(cdcGetEdgesChrominance(chr.px.data(), in.px.data(), 7, 5, chr.step, in.step, 10), 1);
    EXPECT_EQ(in.at(3, 2), kEdgeWeak);
    EXPECT_EQ(in.at(2, 2), kEdgeChroma);
    EXPECT_EQ(cdcGetDocEdgesChrominance(chr.px.data(), 7, 5, chr.step, in.px.data(), 6, 5, in.step, 10), -2)
        << "a map narrower than the image";
}

TEST(EdgeSmall, GradientFloorAndSideValues) {
    // Rows 1 and 3 differ by 8 in columns 4, 6 and 8 only: at column 6 |V3| = 8 and |V5| = 24.
    struct Case {
        int level;
        bool marked;  // level 10: F = 12 stops it; level 3: F = -1, E = 8, |V5| > E marks it
    } cases[] = {{10, false}, {3, true}};
    for (const auto& c : cases) {
        Map img(13, 5, 100), map(13, 5);
        // With only every second column lit, the narrow sum sees one difference of 8 and the wide
        // sum three of them. At level 10 the wide sum of 24 is above E = 22, so it is the floor F
        // = 12 against |V3| = 8 that prevents the mark.
        for (int64_t x : {4, 6, 8}) img.at(x, 3) = 108;
        ASSERT_EQ(cdcGetEdges(0, 0, img.px.data(), map.px.data(), 13, 5, img.step, map.step, c.level, 0, 0),
                  1);
        EXPECT_EQ(map.at(6, 2), c.marked ? kEdgeWeak : 0) << c.level;
    }
    // |V3| = 24 against E = 22 at level 10; the side values mark column 0 rows 1..H-2 only.
    Map img(12, 5, 100), map(12, 5);
    for (int64_t x = 0; x < 12; ++x) img.at(x, 3) = 108;
    // The left side value 20 is far from the image's 100 and gives level marks in column 0, while
    // the right value 100 equals the image and gives none.
    ASSERT_EQ(cdcGetEdges(1, 0, img.px.data(), map.px.data(), 12, 5, img.step, map.step, 10, 20, 100), 1);
    EXPECT_EQ(map.at(1, 2), kEdgeWeak);
    EXPECT_EQ(map.at(6, 2), kEdgeWeak);
    EXPECT_EQ(map.at(0, 1), kEdgeLevel);
    EXPECT_EQ(map.at(0, 0), 0);
    EXPECT_EQ(map.at(11, 1), 0) << "the right value is the image's";
    for (int64_t x = 0; x < 12; ++x) EXPECT_EQ(map.at(x, 4), 0) << "no marks in the last row";
    Map vert(12, 5, 100), hmap(12, 5), vmap(12, 5);
    // Columns 5 and 7 differ by 30 in every row and the rows do not differ at all, so only the run
    // with the second switch on can find this edge.
    vert.fill(6, 0, 12, 5, 130);
    ASSERT_EQ(cdcGetEdges(0, 0, vert.px.data(), vmap.px.data(), 12, 5, vert.step, vmap.step, 10, 0, 0), 1);
    ASSERT_EQ(cdcGetEdges(0, 1, vert.px.data(), hmap.px.data(), 12, 5, vert.step, hmap.step, 10, 0, 0), 1);
    EXPECT_EQ(vmap.at(6, 2), 0);
    EXPECT_EQ(hmap.at(6, 2), kEdgeWeak) << "a vertical edge with the horizontal switch";
    // Even a step of 30 per row gets the weak mark only from this function.
    EXPECT_EQ(hmap.at(6, 2) & kEdgeStrong, 0);
}

TEST(EdgeBlack, LevelsOfADocumentOnADarkBackground) {
    // B < 24: N = min(20 + LD, 56); 24 <= B <= 72: N = min(12 + LD, 56); the mark bits are the caller's.
    struct Case {
        // The mark needs a level strictly above B + N: 20 + 24 = 44 stays clear and 45 is marked,
        // 24 + 16 = 40 stays clear and 41 is marked. Backgrounds 24 and 72 are the two ends of the
        // second range and use the same N = 16.
        int bg, ld, doc;
        bool marked;
    } cases[] = {{20, 4, 44, false}, {20, 4, 45, true},  {24, 4, 40, false},
                 {24, 4, 41, true},  {72, 4, 88, false}, {72, 4, 89, true}};
    for (const auto& c : cases) {
        Map img(20, 12, static_cast<uint8_t>(c.bg)), map(20, 12);
        img.fill(6, 3, 14, 9, static_cast<uint8_t>(c.doc));
        // A mark from an earlier detector is already there, so the result shows that the caller's
        // bit is added to it and does not replace it.
        map.at(10, 6) = kEdgeWeak;
        ASSERT_EQ(cdcGetBlackBackgroundEdge(0, 0, img.px.data(), map.px.data(), 20, 12, img.step, map.step,
                                            c.bg, c.ld, 0x01),
                  1);
        EXPECT_EQ(map.at(10, 6), c.marked ? kEdgeWeak | 0x01 : kEdgeWeak) << c.bg << " " << c.doc;
        EXPECT_EQ(map.at(2, 6), 0) << c.bg;
    }
    // The background level is tested before the pointers and sizes, so null images with a
    // background of 73 return 1, while the same null pointers with a background of 20 return -2.
    EXPECT_EQ(cdcGetBlackBackgroundEdge(0, 0, nullptr, nullptr, 0, 0, 0, 0, 73, 4, 0x01), 1)
        << "a light background is nothing to do";
    EXPECT_EQ(cdcGetBlackBackgroundEdge(0, 0, nullptr, nullptr, 10, 10, 10, 10, 20, 4, 0x01), -2);
}

TEST(EdgeRegion, GradientMarksNeedBackgroundDifferencesBeside) {
    // Ranges 50, inner windows 8, ratios 0.7: 35 marks needed in one direction, one of them within 0..7.
    struct Case {
        const char* what;
        // 50 * 0.7 = 35 is the number needed. Distances 8 to 50 hold 43 marks and still fail,
        // because none lies within 0..7; distances 7 to 41 hold just 35 and pass, because the
        // first one does.
        int from, count;  // background-difference marks at distances from .. from + count - 1
        bool vertical;
        bool kept;
    } cases[] = {
        {"35 to the right", 1, 35, false, true},
        {"34 to the right", 1, 34, false, false},
        {"35 below", 1, 35, true, true},
        {"43 beyond the inner window", 8, 43, false, false},
        {"35 from distance 7", 7, 35, false, true},
        {"the pixel itself and 34", 0, 35, true, true},
    };
    for (const auto& c : cases) {
        // At 130 x 130 a range of 50 around (60, 60) covers 10 to 110, so the border of the map
        // does not shorten any count.
        Map map(130, 130), out(130, 130);
        map.at(60, 60) = kEdgeStrong | 0x01;
        for (int d = c.from; d < c.from + c.count; ++d) {
            if (c.vertical)
                map.at(60, 60 + d) |= kEdgeLevel;
            else
                map.at(60 + d, 60) |= kEdgeChroma;
        }
        // Taken after the marks are set, because the case that starts at distance 0 also puts
        // kEdgeLevel on the pixel itself.
        const uint8_t self = map.at(60, 60);
        ASSERT_EQ(cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, 130, 130, 0.7, 0.7, map.px.data(), map.step,
                                             out.px.data(), out.step),
                  1);
        // A rejected pixel loses its two top bits only; the 0x01 it carried stays, and so do the
        // marks of its neighbours.
        EXPECT_EQ(out.at(60, 60), c.kept ? self : (self & 0x3F)) << c.what;
        EXPECT_EQ(out.at(61, 60), map.at(61, 60)) << c.what;
        // In place gives the same.
        ASSERT_EQ(cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, 130, 130, 0.7, 0.7, map.px.data(), map.step,
                                             map.px.data(), map.step),
                  1);
        EXPECT_EQ(map.px, out.px) << c.what;
    }
    // There are no background differences here and the ranges exceed the map, yet with both ratios
    // 0 the count needed is 0 and the marks stay.
    Map map(20, 20, kEdgeStrong), out(20, 20);
    ASSERT_EQ(cdcGetDocBGRegionEdgesOnly(50, 8, 50, 8, 20, 20, 0.0, 0.0, map.px.data(), map.step,
                                         out.px.data(), out.step),
              1);
    for (int64_t y = 0; y < 20; ++y)
        for (int64_t x = 0; x < 20; ++x) EXPECT_EQ(out.at(x, y), kEdgeStrong) << "ratios 0 copy";
}

TEST(EdgeRemove, BottomBelowTheFirstCleanWindow) {
    // Rows 40.. busy in every block; a window of 5 rows above them is clean from t = 35: Y0 = 35 - 8.
    // At 45 degrees s = round(4096 tan -45 deg) = -4095.
    struct Case {
        const char* what;
        double angle;
        int64_t depth, column, row;
        // From this row down the column must be empty, and above it untouched. In the third case
        // the line passes through (10, 45) and rises to the right by 4095/4096 of a row per
        // column: 45 + 10 gives 55 at column 0, and 45 - 37 gives 8 at column 47.
        int64_t firstCleared[3];  // in columns 0, 10, 47
    } cases[] = {
        {"clean window found", 0.0, 30, 10, 45, {27, 27, 27}},
        {"search too shallow: the row given", 0.0, 10, 10, 45, {45, 45, 45}},
        {"45 degrees through the column given", 45.0, 10, 10, 45, {55, 45, 8}},
    };
    for (const auto& c : cases) {
        // Above: three marks in every 12 columns, below the pixel limit of 4.
        Map map(48, 60);
        for (int64_t y = 0; y < 40; ++y)
            for (int64_t x = 0; x < 48; ++x)
                if (x % 12 == 0 || x % 12 >= 10) map.at(x, y) = kEdgeLevel;
        map.fill(0, 40, 48, 60, kEdgeStrong);
        cdcSeekAndRemoveEdgeBottom(map.px.data(), 48, 60, map.step, c.column, c.row, c.angle, c.depth, 12, 5,
                                   0, 4);
        // These columns all carry marks above row 40 (0 % 12 = 0, 10 % 12 = 10, 47 % 12 = 11), so
        // a zero there can only come from the clearing.
        const int64_t cols[3] = {0, 10, 47};
        for (int i = 0; i < 3; ++i)
            for (int64_t y = 0; y < 60; ++y)
                EXPECT_EQ(map.at(cols[i], y) == 0, y >= c.firstCleared[i])
                    << c.what << " x " << cols[i] << " y " << y;
    }
    Map map(48, 60, kEdgeLevel);
    // The depth of 5 equals the 5 window rows, which is the largest depth that still changes
    // nothing.
    cdcSeekAndRemoveEdgeBottom(map.px.data(), 48, 60, map.step, 10, 45, 0.0, 5, 12, 5, 0, 4);
    EXPECT_EQ(map.at(0, 59), kEdgeLevel) << "a depth not above the window rows does nothing";
}

// Clears the map from the top down to the sloped bottom line of the previous document, but not at
// or below a limit row. The margin times the resolution of 100 gives m: 0.15 is 15 rows, so the
// first case clears up to min(5 + 15, 3 + 15, 60) = 18, with row 17 the last one cleared.
TEST(EdgeRemove, LastDocumentBottom) {
    struct Case {
        const char* what;
        // leftRow is where the line meets column 0, row is the limit. At 10 degrees the line
        // climbs 49 * 0.176 = 8.6 rows by column 49, from 20 to about 11, so row 10 is cleared
        // there and row 11 kept. At -10 degrees it would fall to about 28, but the limit of 22
        // stops it.
        int64_t W, leftRow, row;
        double angle, margin;
        // Pixels just on either side of the expected boundary. At -30 degrees the line falls 0.577
        // rows per column and meets the limit of 40 at column 69.3; the perpendicular from there
        // moves 23.1 columns right on its way up to row 0, so 91 is cleared and 92 kept.
        std::vector<std::pair<int64_t, int64_t>> cleared, kept;
    } cases[] = {
        {"half a degree: whole rows to min(left row + m, row + m, H)",
         50,
         5,
         3,
         0.5,
         0.15,
         {{0, 0}, {49, 17}},
         {{0, 18}, {49, 18}}},
        {"10 degrees rises to the right", 50, 20, 30, 10.0, 0.0, {{0, 19}, {49, 10}}, {{0, 20}, {49, 11}}},
        {"-10 degrees falls, never at or below the limit",
         50,
         20,
         22,
         -10.0,
         0.0,
         {{0, 19}, {49, 21}},
         {{0, 20}, {49, 22}}},
        {"20 degrees, the line below the limit at the left",
         60,
         40,
         20,
         20.0,
         0.0,
         {{0, 19}, {35, 19}},
         {{0, 20}}},
        {"30 degrees is bounded by the perpendicular",
         60,
         40,
         20,
         30.0,
         0.0,
         {{35, 19}, {0, 5}},
         {{0, 19}, {32, 19}, {0, 20}}},
        {"-20 degrees", 120, 0, 40, -20.0, 0.0, {{100, 0}, {50, 0}}, {{0, 0}}},
        {"-30 degrees: right of the perpendicular kept",
         120,
         0,
         40,
         -30.0,
         0.0,
         {{50, 0}, {91, 0}},
         {{0, 0}, {92, 0}, {100, 0}}},
    };
    for (const auto& c : cases) {
        Map map(c.W, 60, 0xF0);
        cdcRemoveLastEdgeBottom(map.px.data(), c.W, 60, map.step, 100, c.leftRow, c.angle, c.margin, c.row);
        for (auto [x, y] : c.cleared) EXPECT_EQ(map.at(x, y), 0) << c.what << " " << x << "," << y;
        for (auto [x, y] : c.kept) EXPECT_EQ(map.at(x, y), 0xF0) << c.what << " " << x << "," << y;
        // The limits used here lie well above row 59, so the last row has to come through whole.
        for (int64_t x = 0; x < c.W; ++x) EXPECT_EQ(map.at(x, 59), 0xF0) << c.what;
    }
}

TEST(EdgeMask, ColourAndDominantChannel) {
    struct Case {
        uint8_t c0, c1, c2;
        // Selector 0 marks a pixel by colour or by brightness. For 10, 20, 30 the differences
        // between channels add up to 10 + 10 + 20 = 40, which reaches 40 but not 41. A gray of 100
        // is marked when it is below low or not below high, so high = 100 marks it and 101 does
        // not. Selectors 1 to 3 take twice the chosen channel less the other two: 200 - 50 - 60 =
        // 90.
        int selector, threshold, low, high;
        bool marked;
    } cases[] = {
        {10, 20, 30, 0, 40, 0, 256, true},     {10, 20, 30, 0, 41, 0, 256, false},
        {100, 100, 100, 0, 1, 0, 100, true},   {100, 100, 100, 0, 1, 0, 101, false},
        {100, 100, 100, 0, 1, 101, 200, true}, {100, 50, 60, 1, 90, 0, 0, true},
        {100, 50, 60, 1, 91, 0, 0, false},     {50, 100, 60, 2, 90, 0, 0, true},
        {50, 60, 100, 3, 90, 0, 0, true},      {50, 60, 100, 1, 0, 0, 0, false},
    };
    for (const auto& c : cases)
        for (int bytes : {3, 4}) {
            std::vector<uint8_t> px(static_cast<size_t>(2 * bytes), 0);
            px[0] = c.c0;
            px[1] = c.c1;
            px[2] = c.c2;
            // The 0x40 set beforehand must survive, so a mark reads 0x43 and an unmarked pixel
            // 0x40.
            Map mask(2, 1, 0x40);
            ASSERT_EQ(cdcGetRGBChEdges(px.data(), mask.px.data(), bytes, 1, 1, 2 * bytes, mask.step,
                                       c.selector, 0x03, c.threshold, c.low, c.high),
                      1);
            EXPECT_EQ(mask.at(0, 0), c.marked ? 0x43 : 0x40)
                << int(c.c0) << "," << int(c.c1) << "," << int(c.c2) << " selector " << c.selector;
        }
    std::vector<uint8_t> gray(4, 255);
    Map mask(4, 1);
    EXPECT_EQ(cdcGetRGBChEdges(gray.data(), mask.px.data(), 1, 4, 1, 4, mask.step, 0, 1, 0, 0, 10), 1);
    EXPECT_EQ(mask.at(0, 0), 0) << "gray images are not marked";
    // Selector 4 is past the last one, and in the next call low = 11 lies above high = 10; both
    // are refused.
    EXPECT_EQ(cdcGetRGBChEdges(gray.data(), mask.px.data(), 3, 1, 1, 4, mask.step, 4, 1, 0, 0, 10), -2);
    EXPECT_EQ(cdcGetRGBChEdges(gray.data(), mask.px.data(), 3, 1, 1, 4, mask.step, 0, 1, 0, 11, 10), -2);
}

TEST(EdgeMask, RunsFromTheBorder) {
    // Column 3 whole, row 2 from column 0 to 4, and an inner pixel.
    Map src(6, 5);
    for (int64_t y = 0; y < 5; ++y) src.at(3, y) = 0x02;
    for (int64_t x = 0; x < 5; ++x) src.at(x, 2) = 0x02;
    // This pixel has the bit but touches row 2 only from above. Runs go straight in from a border
    // and do not turn, so it keeps its value.
    src.at(1, 1) = 0x06;
    Map copy(6, 5);
    // The copying call has to come first, because the call after it overwrites src.
    ASSERT_EQ(cdcRemoveImageBorder(src.px.data(), copy.px.data(), 6, 5, src.step, copy.step, 0x02, 0x80), 1);
    ASSERT_EQ(cdcRemoveImageBorder(src.px.data(), src.px.data(), 6, 5, src.step, src.step, 0x02, 0x80), 1);
    for (int64_t y = 0; y < 5; ++y) EXPECT_EQ(copy.at(3, y), 0x80) << y;
    EXPECT_EQ(copy.at(0, 2), 0x80);
    EXPECT_EQ(copy.at(4, 2), 0x80) << "read from the source, the run goes on past column 3";
    // The columns are filled before the rows. In place, (3, 2) already holds 0x80 without the 0x02
    // bit when the run along row 2 arrives, so it ends there.
    EXPECT_EQ(src.at(4, 2), 0x02) << "in place, the filled column stops it";
    EXPECT_EQ(src.at(2, 2), 0x80);
    EXPECT_EQ(copy.at(1, 1), 0x06);
    EXPECT_EQ(src.at(1, 1), 0x06);
}

// Random sizes, strides and arguments: every access stays inside (ASan/UBSan).
TEST(EdgeOps, RandomGeometries) {
    // The fixed seed repeats the same sequence of numbers, so a failing run can be repeated.
    std::mt19937 rng(1108);
    for (int round = 0; round < 300; ++round) {
        const int64_t w = 1 + rng() % 40, h = 1 + rng() % 30;
        Map img(w, h), map(w, h), out(w, h);
        for (auto& b : img.px) b = static_cast<uint8_t>(rng());
        // The map is not cleared between the calls of a round, so later functions work on marks
        // left by earlier ones mixed with random bits.
        for (auto& b : map.px) b = static_cast<uint8_t>(rng());
        const int thr = static_cast<int>(rng() % 60);
        ASSERT_EQ(
            cdcGetDocEdgesChrominance(img.px.data(), w, h, img.step, map.px.data(), w, h, map.step, thr), 1);
        ASSERT_EQ(cdcGetEdgesChrominance(img.px.data(), map.px.data(), w, h, img.step, map.step, thr), 1);
        ASSERT_EQ(cdcGetEdges(static_cast<int>(rng() % 2), static_cast<int>(rng() % 2), img.px.data(),
                              map.px.data(), w, h, img.step, map.step, thr, 30, 40),
                  1);
        ASSERT_EQ(cdcGetBlackBackgroundEdge(static_cast<int>(rng() % 2), static_cast<int>(rng() % 12),
                                            img.px.data(), map.px.data(), w, h, img.step, map.step,
                                            static_cast<int>(rng() % 80), 6, 0x01),
                  1);
        ASSERT_EQ(cdcGetDocBGRegionEdgesOnly(static_cast<int>(rng() % 20), static_cast<int>(rng() % 6),
                                             static_cast<int>(rng() % 20), static_cast<int>(rng() % 6), w, h,
                                             0.7, 0.5, map.px.data(), map.step, out.px.data(), out.step),
                  1);
        const double angle = static_cast<double>(rng() % 120) - 60.0;
        // Columns run from -10 to 49 and rows from 0 to 39 on maps of at most 40 x 30, so many
        // start points lie outside the map and the function has to clip them itself.
        cdcSeekAndRemoveEdgeBottom(out.px.data(), w, h, out.step, static_cast<int64_t>(rng() % 60) - 10,
                                   static_cast<int64_t>(rng() % 40), angle, 1 + rng() % 30, 1 + rng() % 14,
                                   rng() % 6, 1, 4);
        cdcRemoveLastEdgeBottom(map.px.data(), w, h, map.step, 100, static_cast<int64_t>(rng() % 40) - 5,
                                angle, 0.33, static_cast<int64_t>(rng() % 40) - 5);
        const int bytes = 3 + static_cast<int>(rng() % 2);
        std::vector<uint8_t> rgb(static_cast<size_t>(w * h * bytes + 5));
        for (auto& b : rgb) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(cdcGetRGBChEdges(rgb.data(), map.px.data(), bytes, w, h, w * bytes, map.step,
                                   static_cast<int>(rng() % 4), 0x02, thr, 20, 230),
                  1);
        ASSERT_EQ(cdcRemoveImageBorder(map.px.data(), map.px.data(), w, h, map.step, map.step, 0x02, 0), 1);
    }
}

}  // namespace

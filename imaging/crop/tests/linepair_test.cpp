/*
 * Checks four calls on line-pair backgrounds with small strips whose levels come from a function
 * of column and line: finding the pattern, averaging it into one value per column, letting a copy
 * of that line follow a brighter background, and working out the difference to a target level.
 * Result codes and outputs are checked separately, since a call can succeed and still report no
 * line pairs. The tests share only the switch that makes an internal allocation fail, which is set
 * back to 0 after use.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "StripImage.h"
#include "crop/CDCCommon.h"
#include "crop/CDCGetBackground.h"

namespace {

// Even columns get low, odd ones high, and the second argument is ignored. Passing x + y as the
// column gives a checkerboard, whose columns change from line to line.
int Alternating(int64_t x, int64_t, int low, int high) {
    return x % 2 ? high : low;
}

TEST(LinePairTest, ColumnsThatAlternateAndStaySteady) {
    struct Case {
        const char* what;
        int64_t ch, lines;
        std::function<int(int64_t, int64_t)> level;
        // A result of 1 means that the check ran, and flag is its answer. 12 lines are 0.04 in at
        // 300 dpi and enough; 11 give 103.
        int result, flag;
    } cases[] = {
        {"columns of 100 and 130", 1, 20, [](int64_t x, int64_t y) { return Alternating(x, y, 100, 130); }, 1,
         1},
        {"the same in colour", 3, 20, [](int64_t x, int64_t y) { return Alternating(x, y, 100, 130); }, 1, 1},
        {"uniform", 1, 20, [](int64_t, int64_t) { return 120; }, 1, 0},
        {"too little contrast", 1, 20, [](int64_t x, int64_t y) { return Alternating(x, y, 100, 113); }, 1,
         0},
        {"changing down the page", 1, 20,
         [](int64_t x, int64_t y) { return Alternating(x + y, 0, 100, 130); }, 1, 0},
        {"12 lines at 300 dpi", 1, 12, [](int64_t x, int64_t y) { return Alternating(x, y, 100, 130); }, 1,
         1},
        {"11 lines at 300 dpi", 1, 11, [](int64_t x, int64_t y) { return Alternating(x, y, 100, 130); }, 103,
         0},
    };
    for (const auto& c : cases) {
        Strip s(100, c.lines, c.ch, c.level);
        // A start value that is neither 0 nor 1 shows that the flag is written, even when the
        // result is 103.
        int flag = 7;
        EXPECT_EQ(cdcIsLinePairsBGImage(s.px.data(), 8, static_cast<int>(c.ch), 0, s.w, s.h, s.step, 300, 300,
                                        &flag),
                  c.result)
            << c.what;
        EXPECT_EQ(flag, c.flag) << c.what;
    }
    Strip s(100, 20, 3, [](int64_t x, int64_t y) { return Alternating(x, y, 100, 130); });
    int flag = 7;
    // A depth of 16 bits is refused with -4, and the flag is still cleared from 7 to 0.
    EXPECT_EQ(cdcIsLinePairsBGImage(s.px.data(), 16, 3, 0, s.w, s.h, s.step, 300, 300, &flag), -4);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(cdcIsLinePairsBGImage(s.px.data(), 8, 3, 6, s.w, s.h, s.step, 300, 300, &flag), -4);
    EXPECT_EQ(cdcIsLinePairsBGImage(s.px.data(), 8, 3, 5, s.w, s.h, s.step, 300, 300, &flag), -2)
        << "channel code 5 needs four bytes";
    // One column has no neighbour to alternate with. The next call has a step of 299 bytes, one
    // short of a row of 100 colour pixels.
    EXPECT_EQ(cdcIsLinePairsBGImage(s.px.data(), 8, 3, 0, 1, s.h, s.step, 300, 300, &flag), -2);
    EXPECT_EQ(cdcIsLinePairsBGImage(s.px.data(), 8, 3, 0, s.w, s.h, s.w * 3 - 1, 300, 300, &flag), -2);
    // Makes the first allocation inside the call fail; the 0 afterwards ends this before other
    // tests run.
    cdcFailInternalAllocation(1);
    EXPECT_EQ(cdcIsLinePairsBGImage(s.px.data(), 8, 3, 0, s.w, s.h, s.step, 300, 300, &flag), -9);
    cdcFailInternalAllocation(0);
}

TEST(LinePairLine, RoundedMeansAddedIntoTheLine) {
    // Column 0 holds 10, 11, 11 over three lines; at 50 dpi two lines are enough.
    Strip s(4, 3, 1, [](int64_t x, int64_t y) { return static_cast<int>(10 * x + (y > 0 ? 11 : 10)); });
    std::vector<int32_t> line(4, 0);
    ASSERT_EQ(cdcGetLinePairsBackground(line.data(), 4, s.px.data(), 8, 1, 0, 3, s.step, 50, 50, 0, 3), 1);
    // Column 0 sums to 32, and (32 + 1) / 3 gives 11; column 3 sums to 122, and 123 / 3 gives 41.
    EXPECT_EQ(line, (std::vector<int32_t>{11, 21, 31, 41}));
    std::vector<int32_t> pre(4, 3);
    // The old value counts in the sum but not in the divisor, so a caller that wants plain means
    // must zero the line first.
    ASSERT_EQ(cdcGetLinePairsBackground(pre.data(), 4, s.px.data(), 8, 1, 0, 3, s.step, 50, 50, 0, 3), 1);
    EXPECT_EQ(pre[0], 12) << "(3 + 32 + 1) / 3";
    std::vector<int32_t> tail(4, 0);
    // The end of 10 is cut to the 3 lines of the strip: (11 + 11 + 1) / 2 gives 11.
    ASSERT_EQ(cdcGetLinePairsBackground(tail.data(), 4, s.px.data(), 8, 1, 0, 3, s.step, 50, 50, 1, 10), 1);
    EXPECT_EQ(tail[0], 11) << "lines 1 and 2 only";
    EXPECT_EQ(cdcGetLinePairsBackground(tail.data(), 4, s.px.data(), 8, 1, 0, 3, s.step, 50, 50, 2, 10), 103);
    // 49 dpi in one direction is enough for -2, while 50 passes above.
    EXPECT_EQ(cdcGetLinePairsBackground(tail.data(), 4, s.px.data(), 8, 1, 0, 3, s.step, 50, 49, 0, 3), -2);
    EXPECT_EQ(cdcGetLinePairsBackground(tail.data(), 4, s.px.data(), 8, 2, 0, 3, s.step, 50, 50, 0, 3), -4);
    // Colour: (77R + 150G + 29B + 128) >> 8 of a pure red 200 is 60.
    std::vector<uint8_t> red = {200, 0, 0, 200, 0, 0};
    std::vector<int32_t> one(1, 0);
    ASSERT_EQ(cdcGetLinePairsBackground(one.data(), 1, red.data(), 8, 3, 0, 2, 3, 50, 50, 0, 2), 1);
    EXPECT_EQ(one[0], 60);
    one[0] = 0;
    // The 200 now weighs 29 instead of 77: (5800 + 128) >> 8 = 23.
    ASSERT_EQ(cdcGetLinePairsBackground(one.data(), 1, red.data(), 8, 3, 3, 2, 3, 50, 50, 0, 2), 1);
    EXPECT_EQ(one[0], 23) << "channel order 3: the first byte is blue";
}

TEST(LinePairFollow, TheCopyFollowsAShiftedBackground) {
    // 200 columns at 100 dpi: D = 40 busy columns stop, E = 20 differing columns start a run, runs of
    // w = 20 lines are measured over 8 lines; colour runs start G = 6 lines later.
    std::vector<int32_t> bg(200);
    for (int64_t x = 0; x < 200; ++x) bg[static_cast<size_t>(x)] = Alternating(x, 0, 100, 130);
    // A fixed seed gives the same noise on every run.
    std::mt19937 rng(126);
    struct Case {
        const char* what;
        int64_t ch;
        std::function<int(int64_t, int64_t)> level;
        int shift;  // of the copy against the line; -1: the copy is the line
    } cases[] = {
        {"the same background", 1, [](int64_t x, int64_t y) { return Alternating(x, y, 100, 130); }, 0},
        {"the background 20 brighter", 1, [](int64_t x, int64_t y) { return Alternating(x, y, 120, 150); },
         20},
        {"the same in colour", 3, [](int64_t x, int64_t y) { return Alternating(x, y, 120, 150); }, 20},
        {"a document from the top", 1, [&](int64_t, int64_t) { return static_cast<int>(rng() % 256); }, 0},
    };
    for (const auto& c : cases) {
        Strip s(200, 60, c.ch, c.level);
        // -1 is none of the expected levels, so a column left unwritten fails the comparison.
        std::vector<int32_t> copy(200, -1);
        EXPECT_EQ(cdcCompensateLinePairsBg(bg.data(), copy.data(), s.px.data(), 8, static_cast<int>(c.ch), 0,
                                           s.w, s.h, s.step, 100, 100, 8, 11),
                  1)
            << c.what;
        // With a shift of 20 the copy must read 120 and 150 in turn. Noise is not taken for
        // background and leaves the copy at 100 and 130.
        for (int64_t x = 0; x < 200; ++x)
            ASSERT_EQ(copy[static_cast<size_t>(x)], bg[static_cast<size_t>(x)] + c.shift)
                << c.what << " column " << x;
        EXPECT_EQ(bg[1], 130) << "the line itself stays";
    }
    Strip s(200, 7, 1, [](int64_t x, int64_t y) { return Alternating(x, y, 120, 150); });
    std::vector<int32_t> copy(200, -1);
    EXPECT_EQ(cdcCompensateLinePairsBg(bg.data(), copy.data(), s.px.data(), 8, 1, 0, s.w, s.h, s.step, 100,
                                       100, 8, 11),
              103)
        << "fewer lines than the measuring lines";
    // Four measuring lines fit into the 7 lines of the strip, so here it is the missing copy that
    // gives 103.
    EXPECT_EQ(
        cdcCompensateLinePairsBg(bg.data(), nullptr, s.px.data(), 8, 1, 0, s.w, s.h, s.step, 100, 100, 4, 11),
        103);
    EXPECT_EQ(cdcCompensateLinePairsBg(bg.data(), copy.data(), s.px.data(), 8, 1, 0, s.w, s.h, s.step, 49,
                                       100, 4, 11),
              -2);
    Strip big(200, 60, 1, [](int64_t x, int64_t y) { return Alternating(x, y, 120, 150); });
    // Fails the first, second and third allocation in turn; each of them must end the call with
    // -9.
    for (int nth = 1; nth <= 3; ++nth) {
        cdcFailInternalAllocation(nth);
        EXPECT_EQ(cdcCompensateLinePairsBg(bg.data(), copy.data(), big.px.data(), 8, 1, 0, big.w, big.h,
                                           big.step, 100, 100, 8, 11),
                  -9)
            << nth;
        cdcFailInternalAllocation(0);
    }
}

TEST(LinePairCompensation, SideAndCentralRangesWithTheirFades) {
    // 600 columns at 300 dpi: sides 0 .. 209 and 390 .. 599, centre 225 .. 374; level 100, target 120.
    Strip s(600, 4, 1, [](int64_t, int64_t) { return 100; });
    // 99 is not among the expected values, so the zeros in the gaps show that the line is
    // overwritten and not added to.
    std::vector<int32_t> line(600, 99);
    // The value is target minus level, 120 - 100 = 20. Each side range fades towards the centre
    // over 63 columns: column 147 gets 20 * 62 / 63, cut to 19, and column 209 gets 0. The central
    // range has the full 20 at both of its ends.
    ASSERT_EQ(cdcGetBgCompensatedLine(line.data(), 600, s.px.data(), 8, 1, 0, 4, s.step, 300, 300, 120), 1);
    const struct {
        int64_t x;
        int32_t value;
    } expect[] = {{0, 20},   {146, 20}, {147, 19}, {209, 0}, {210, 0},  {224, 0},  {225, 20},
                  {374, 20}, {375, 0},  {389, 0},  {390, 0}, {452, 19}, {453, 20}, {599, 20}};
    for (const auto& e : expect) EXPECT_EQ(line[static_cast<size_t>(e.x)], e.value) << e.x;
    EXPECT_EQ(cdcGetBgCompensatedLine(line.data(), 600, s.px.data(), 16, 1, 0, 4, s.step, 300, 300, 120), -4);
    EXPECT_EQ(cdcGetBgCompensatedLine(nullptr, 600, s.px.data(), 8, 1, 0, 4, s.step, 300, 300, 120), -2);
}

}  // namespace

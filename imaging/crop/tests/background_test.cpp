/*
 * Checks the background measurement of the crop engine on small images whose right answers are
 * known beforehand. Most tests fill an Image from a per-pixel function, call one cdc function on
 * it and compare the levels, flags or result codes with values derived from that function. Outputs
 * often start at odd numbers such as 99, 7 or -1, so a test can tell a written result from an
 * untouched one. The sample-search tests go through Search, which runs the search while it is
 * constructed. Tests that let the engine allocate side buffers must release them with FreeSide.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "core/Memory.h"
#include "crop/CDCCommon.h"
#include "crop/CDCGetBackground.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCResizeImage.h"

namespace {

// w x h pixels of `ch` bytes; pixel(x, y, c) gives each byte.
struct Image {
    // step exceeds the used row by three bytes that stay 0, so code that took w * ch for the row
    // distance would drift into the padding.
    int64_t w, h, ch, step;
    std::vector<uint8_t> px;
    // The function is only called during construction, so lambdas that capture locals by reference
    // are fine here.
    Image(int64_t w_, int64_t h_, int64_t ch_, const std::function<int(int64_t, int64_t, int64_t)>& pixel)
        : w(w_), h(h_), ch(ch_), step(w_ * ch_ + 3), px(static_cast<size_t>((w_ * ch_ + 3) * h_), 0) {
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                for (int64_t c = 0; c < ch; ++c)
                    px[static_cast<size_t>(y * step + x * ch + c)] = static_cast<uint8_t>(pixel(x, y, c));
    }
    const uint8_t* data() const { return px.data(); }
    int at(int64_t x, int64_t y, int64_t c = 0) const {
        return px[static_cast<size_t>(y * step + x * ch + c)];
    }
};

// Deterministic noise in [-a, a] for pixel (x, y, c).
int Noise(int64_t x, int64_t y, int64_t c, int a) {
    // The channel enters as c + 1 so that channel 0 also contributes to the hash. The arithmetic
    // is done in 64 bits and then cut to 32, which gives the same value on every run.
    uint32_t v = static_cast<uint32_t>(x * 73856093 ^ y * 19349663 ^ (c + 1) * 83492791);
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    // The modulus has 2a + 1 values: a = 2 gives 0 to 4, shifted to -2 to 2. Both signs are
    // possible, so a level with noise added still averages close to that level.
    return a == 0 ? 0 : static_cast<int>(v % static_cast<uint32_t>(2 * a + 1)) - a;
}

// Limits the value before Image narrows it to uint8_t, where 260 would otherwise wrap to 4.
int Clamp(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Releases the buffers of both sides and clears the pointers, so a second call does nothing. The
// line copy is not in the list because it points into the same block as the line itself, as
// StoredSide checks.
void FreeSide(CDCBackgroundInfo& bg) {
    for (int32_t** p : {&bg.pBgPixelCompA, &bg.pBgLineA, &bg.pBgPixelCompB, &bg.pBgLineB}) {
        if (*p != nullptr) FreeMemoryInternal(*p);
        *p = nullptr;
    }
}

// The expected levels follow from the bands: 5 of 50 columns at 250 over 200 average 205, and over
// 150 they would average 160, so a result of 150 shows that the bands were left out.
TEST(BackgroundTest, LevelOfGeneratedSamples) {
    struct Case {
        const char* what;
        std::function<int(int64_t, int64_t, int64_t)> pixel;
        int level, tolerance;
        bool plainSides;  // side levels are plain means of the outer columns
    } cases[] = {
        {"uniform 200", [](int64_t, int64_t, int64_t) { return 200; }, 200, 0, true},
        {"200 with bright bands keeps the plain mean (no outlier pass above 160)",
         [](int64_t x, int64_t, int64_t) { return x % 50 < 5 ? 250 : 200; }, 205, 1, false},
        {"150 with bright bands drops them",
         [](int64_t x, int64_t, int64_t) { return x % 50 < 5 ? 250 : 150; }, 150, 0, false},
        {"noisy 120", [](int64_t x, int64_t y, int64_t c) { return 120 + Noise(x, y, c, 12); }, 120, 2, true},
        {"noisy 230", [](int64_t x, int64_t y, int64_t c) { return Clamp(230 + Noise(x, y, c, 12)); }, 230, 2,
         true},
        {"noisy 20", [](int64_t x, int64_t y, int64_t c) { return 20 + Noise(x, y, c, 8); }, 20, 2, true},
    };
    for (const Case& k : cases)
        for (int ch : {1, 3}) {
            SCOPED_TRACE(k.what);
            SCOPED_TRACE(ch);
            const Image s(600, 40, ch, k.pixel);
            CDCBgLevel lv{};
            // The same image is passed as both picture arguments, each with its own width and
            // step.
            const int r = cdcGetBackgroundValue(s.data(), s.data(), 8, ch, 0, s.w, s.step, s.w, s.step, s.h,
                                                300, 300, 1, 0, 1, 0, 0, &lv);
            // Either code is accepted, since this test is about the levels, which have to be
            // filled in both cases.
            EXPECT_TRUE(r == 1 || r == kCdcNoBackground) << r;
            EXPECT_EQ(lv.DoGetBackground, 1);
            // The colour luminance (10-bit weights summing to 1023) may lose one level.
            const int tol = k.tolerance + (ch == 3);
            EXPECT_NEAR(lv.BackgroundVal, k.level, tol);
            if (k.plainSides) {
                // The side levels get one more level of tolerance than the overall level.
                EXPECT_NEAR(lv.BackgroundValL, k.level, tol + 1);
                EXPECT_NEAR(lv.BackgroundValR, k.level, tol + 1);
            } else {
                // Columns 0 to 4 belong to a bright band, so a plain mean at the left end lies
                // above the overall level.
                EXPECT_GT(lv.BackgroundValL, lv.BackgroundVal) << "no outlier pass for the sides";
            }
        }
}

TEST(BackgroundTest, FlatSampleGetsASmallLuminanceDifference) {
    // Noise of at most 2 around 180 makes a nearly flat sample, so the difference has to come out
    // small but not below 8.
    const Image s(600, 40, 1, [](int64_t x, int64_t y, int64_t c) { return 180 + Noise(x, y, c, 2); });
    CDCBgLevel lv{};
    ASSERT_EQ(cdcGetBackgroundValue(s.data(), s.data(), 8, 1, 0, s.w, s.step, s.w, s.step, s.h, 300, 300, 1,
                                    0, 1, 0, 0, &lv),
              1);
    EXPECT_GE(lv.BackgroundLumDiff, 8);
    EXPECT_LE(lv.BackgroundLumDiff, 20);
    EXPECT_EQ(lv.BackgroundLumVDiff - lv.BackgroundLumDiff, 3) << "with side detection the diff is P itself";
}

// The two border levels, 20 and 30, lie on either side of the 24 passed to the check, and noise of
// 2 moves neither across it.
TEST(BackgroundTest, BlackBorderBands) {
    struct Case {
        int band;
        int black;
    } cases[] = {{20, 1}, {30, 0}};
    for (const Case& k : cases)
        for (int ch : {1, 3}) {
            SCOPED_TRACE(k.band);
            // The border is exactly as wide as the inspected band: 0.02 in x 300 dpi = 6 pixels.
            const int64_t w = 600, h = 300, b = 6;  // 0.02 in at 300 dpi
            const Image s(w, h, ch, [&](int64_t x, int64_t y, int64_t c) {
                const bool border = x < b || y < b || x >= w - b || y >= h - b;
                return border ? k.band + Noise(x, y, c, 2) : 200;
            });
            // 99 cannot come from a band near 20 or 30, so it reveals whether the levels were
            // written.
            int got = -1, v = 99, l = 99, r = 99;
            ASSERT_EQ(cdcCheckBlackBackground(s.data(), 8, ch, 0, w, h, s.step, 300, 300, 0.02, 0.6, 24, 9,
                                              &got, &v, &l, &r),
                      1);
            EXPECT_EQ(got, k.black);
            if (k.black) {
                EXPECT_NEAR(v, k.band, 1);
                EXPECT_EQ(l, v);
                EXPECT_EQ(r, v);
            } else {
                EXPECT_EQ(v, 99) << "levels stay when not black";
            }
        }
    int got = 0, v = 0, l = 0, r = 0;
    const Image s(100, 100, 1, [](int64_t, int64_t, int64_t) { return 0; });
    // At 40 dpi the 0.02 in band is only 0.8 pixel wide, and the call is expected to refuse with
    // -2.
    EXPECT_EQ(cdcCheckBlackBackground(s.data(), 8, 1, 0, 100, 100, s.step, 40, 300, 0.02, 0.6, 24, 9, &got,
                                      &v, &l, &r),
              -2);
    EXPECT_EQ(cdcCheckBlackBackground(nullptr, 8, 1, 0, 100, 100, s.step, 300, 300, 0.02, 0.6, 24, 9, &got,
                                      &v, &l, &r),
              -2);
}

// The steps are offsets to add to the colour differences, so difference + 128 + step has to land
// within 2 of the neutral 128. The last case is already gray and needs steps near 0.
TEST(BackgroundTest, WhiteBalanceStepsNeutraliseACast) {
    struct Case {
        int r, g, b;
    } cases[] = {{200, 190, 160}, {170, 190, 220}, {220, 200, 205}, {128, 128, 128}};
    for (const Case& k : cases) {
        // Packs the colour into one readable number: 200, 190, 160 becomes 200190160.
        SCOPED_TRACE(k.r * 1000000 + k.g * 1000 + k.b);
        const int rgb[3] = {k.r, k.g, k.b};
        // Channel order 0 is R, G, B.
        const Image s(900, 60, 3,
                      [&](int64_t x, int64_t y, int64_t c) { return Clamp(rgb[c] + Noise(x, y, c, 3)); });
        int cb = 99, cr = 99;
        ASSERT_EQ(cdcGetWBPoint(s.data(), 8, 3, 0, s.w, s.h, s.step, 300, 300, &cb, &cr), 1);
        EXPECT_NEAR(cdcBlueDiff(k.r, k.g, k.b) + 128 + cb, 128, 2);
        EXPECT_NEAR(cdcRedDiff(k.r, k.g, k.b) + 128 + cr, 128, 2);
    }
    // One colour only: the first of the five equal windows wins, two bins below.
    const Image one(900, 10, 3, [](int64_t, int64_t, int64_t c) { return c == 2 ? 160 : 200; });
    int cb = 0, cr = 0;
    ASSERT_EQ(cdcGetWBPoint(one.data(), 8, 3, 0, one.w, one.h, one.step, 300, 300, &cb, &cr), 1);
    // The window starts two bins below the colour's own bin, so the step is 2 minus the
    // difference, and applying it gives 130 rather than 128.
    EXPECT_EQ(cb, 128 - (cdcBlueDiff(200, 200, 160) + 128 - 2));
    EXPECT_EQ(cr, 128 - (cdcRedDiff(200, 200, 160) + 128 - 2));
    const Image gray(900, 10, 1, [](int64_t, int64_t, int64_t) { return 90; });
    // Starting from 99 shows that a gray image sets both steps to 0 instead of leaving them alone.
    cb = cr = 99;
    EXPECT_EQ(cdcGetWBPoint(gray.data(), 8, 1, 0, gray.w, gray.h, gray.step, 300, 300, &cb, &cr), 1);
    EXPECT_EQ(cb, 0);
    EXPECT_EQ(cr, 0);
    // A null output pointer and a width of 0 are both answered with -2.
    EXPECT_EQ(cdcGetWBPoint(gray.data(), 8, 1, 0, gray.w, gray.h, gray.step, 300, 300, nullptr, &cr), -2);
    EXPECT_EQ(cdcGetWBPoint(gray.data(), 8, 1, 0, 0, gray.h, gray.step, 300, 300, &cb, &cr), -2);
}

// Runs the whole measurement for one side and checks where the results are stored. A level of -1
// marks cases whose level is not compared.
TEST(BackgroundTest, StoredSide) {
    struct Case {
        const char* what;
        int rear, ch, linePair, chroma;
        std::function<int(int64_t, int64_t, int64_t)> pixel;
        int level;
    } cases[] = {
        {"gray 200, front", 0, 1, 0, 0, [](int64_t, int64_t, int64_t) { return 200; }, 200},
        {"colour cast, rear", 1, 3, 0, 1,
         [](int64_t x, int64_t y, int64_t c) { return Clamp((c == 2 ? 170 : 210) + Noise(x, y, c, 2)); }, -1},
        {"vertical line pairs", 0, 1, 1, 0, [](int64_t x, int64_t, int64_t) { return x % 2 ? 130 : 100; },
         -1},
    };
    // The values are wider than a byte on purpose: only the low eight bits are kept, so 0x1FF
    // becomes 0xFF and 0x17F becomes 0x7F.
    const int pad[3] = {0x1FF, 0x180, 0x17F};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Image s(900, 40, k.ch, k.pixel);
        // Zeroed structures make a flag of 1 the work of this call, and a 0 on the other side
        // proof that it was not touched.
        CDCBackgroundInfo bg{};
        CDCInputInfo in{};
        const int r =
            cdcFindBackgroundColor(&bg, &in, 1, k.rear, 1, k.chroma, 1, k.linePair, s.data(), s.data(), 8,
                                   k.ch, 0, s.w, s.step, s.w, s.step, s.h, 300, 300, 1, pad);
        ASSERT_EQ(r, 1);
        const int got = k.rear ? bg.DoGetBackgroundB : bg.DoGetBackgroundA;
        EXPECT_EQ(got, 1);
        EXPECT_EQ(k.rear ? in.IsNewPageB : in.IsNewPageA, 1);
        EXPECT_EQ(k.rear ? in.IsNewPageA : in.IsNewPageB, 0) << "the other side is left alone";
        EXPECT_EQ(bg.PaddedColorR, 0xFF);
        EXPECT_EQ(bg.PaddedColorG, 0x80);
        EXPECT_EQ(bg.PaddedColorB, 0x7F);
        const int32_t* comp = k.rear ? bg.pBgPixelCompB : bg.pBgPixelCompA;
        ASSERT_NE(comp, nullptr);
        // The per-column compensation has to exist for the full width and be zero throughout.
        for (int64_t x = 0; x < s.w; ++x) ASSERT_EQ(comp[x], 0);
        if (k.level >= 0) {
            EXPECT_EQ(k.rear ? bg.BackgroundValB : bg.BackgroundValA, k.level);
        }
        if (k.chroma) {
            // Only the rear case asks for chroma, so the B steps are read. Its cast has blue at
            // 170 against 210 in the other channels.
            const int cb = cdcBlueDiff(210, 210, 170) + 128 + bg.backgroundWBCbStepB;
            const int cr = cdcRedDiff(210, 210, 170) + 128 + bg.backgroundWBCrStepB;
            EXPECT_NEAR(cb, 128, 2);
            EXPECT_NEAR(cr, 128, 2);
        }
        if (k.linePair) {
            EXPECT_EQ(bg.IsLinePairA, 1);
            EXPECT_EQ(bg.DoDetectHorizontalA, 0);
            ASSERT_NE(bg.pBgLineA, nullptr);
            // Line and copy share one block of 2 x w entries, so the copy must not be freed
            // separately.
            EXPECT_EQ(bg.pBgLineCopyA, bg.pBgLineA + s.w);
            // Columns alternate between 100 and 130 and are constant down the strip, so each entry
            // must equal its own column's level, not the mean of 115.
            for (int64_t x = 0; x < s.w; ++x) {
                ASSERT_EQ(bg.pBgLineA[x], x % 2 ? 130 : 100) << x;
                ASSERT_EQ(bg.pBgLineCopyA[x], bg.pBgLineA[x]) << x;
            }
        } else {
            EXPECT_EQ(k.rear ? bg.IsLinePairB : bg.IsLinePairA, 0);
            EXPECT_EQ(k.rear ? bg.pBgLineB : bg.pBgLineA, nullptr);
        }
        FreeSide(bg);
    }
}

TEST(BackgroundTest, WrongInputsStoreNothing) {
    const Image s(900, 40, 1, [](int64_t, int64_t, int64_t) { return 200; });
    const int pad[3] = {0, 0, 0};
    // All four calls share these structures, so the checks at the end cover every one of them.
    CDCBackgroundInfo bg{};
    CDCInputInfo in{};
    EXPECT_EQ(cdcFindBackgroundColor(&bg, &in, 1, 0, 1, 0, 1, 0, s.data(), nullptr, 8, 1, 0, s.w, s.step, s.w,
                                     s.step, s.h, 300, 300, 0, pad),
              kCdcNoBackground);
    // A step of w - 1 is shorter than a row of w one-byte pixels.
    EXPECT_EQ(cdcFindBackgroundColor(&bg, &in, 1, 0, 1, 0, 1, 0, s.data(), s.data(), 8, 1, 0, s.w, s.w - 1,
                                     s.w, s.step, s.h, 300, 300, 0, pad),
              kCdcNoBackground);
    EXPECT_EQ(cdcFindBackgroundColor(&bg, &in, 1, 0, 1, 0, 1, 0, s.data(), s.data(), 8, 1, 0, s.w, s.step,
                                     s.w, s.step, s.h, 300, 300, 0, nullptr),
              kCdcNoBackground);
    EXPECT_EQ(cdcFindBackgroundColor(&bg, &in, 1, 0, 1, 0, 1, 0, s.data(), s.data(), 16, 1, 0, s.w, s.step,
                                     s.w, s.step, s.h, 300, 300, 0, pad),
              kCdcUnsupported);
    EXPECT_EQ(bg.DoGetBackgroundA, 0);
    EXPECT_EQ(bg.pBgPixelCompA, nullptr);
    EXPECT_EQ(in.IsNewPageA, 0);
}

// Fails the first allocation, then the second and so on, until a call makes fewer than nth
// allocations and succeeds. Chroma and line pairs are both switched on so that their buffers are
// included.
TEST(BackgroundTest, EveryFailedAllocationGivesMinus9) {
    const Image s(900, 40, 3,
                  [](int64_t x, int64_t, int64_t c) { return c == 1 ? 180 : (x % 2 ? 130 : 100); });
    const int pad[3] = {0, 0, 0};
    int failures = 0;
    for (int64_t nth = 1; nth < 40; ++nth) {
        CDCBackgroundInfo bg{};
        CDCInputInfo in{};
        cdcFailInternalAllocation(nth);
        const int r = cdcFindBackgroundColor(&bg, &in, 1, 0, 1, 1, 1, 1, s.data(), s.data(), 8, 3, 0, s.w,
                                             s.step, s.w, s.step, s.h, 300, 300, 0, pad);
        // The injected failure is switched off before anything else runs, so it cannot reach a
        // later allocation.
        cdcFailInternalAllocation(0);
        // Runs before the break because the successful call also leaves buffers behind. After a
        // failure it releases whatever was stored up to then.
        FreeSide(bg);
        if (r == 1) break;
        EXPECT_EQ(r, kCdcNoMemory) << nth;
        ++failures;
    }
    // Guards against a loop that succeeds at once and so tests nothing.
    EXPECT_GE(failures, 5) << "the measurement allocates several blocks";
}

// Sample search at 300 dpi: background 200 + x % 7 above a document of level 60 starting at `start(x)`.
struct Search {
    // Must stay declared before sample, whose size is computed from img.w.
    Image img;
    // Packed rows without the padding of img, with room for 120 lines.
    std::vector<uint8_t> sample;
    int lines = -1, dark = 7, result = 0;
    explicit Search(const std::function<int64_t(int64_t)>& start, int bg = 200, int doc = 60, int ch = 1)
        : img(300, 200, ch,
              [&](int64_t x, int64_t y, int64_t) {
                  return y < start(x) ? bg + static_cast<int>(x % 7) : doc;
              }),
          sample(static_cast<size_t>(img.w * ch * 120), 0) {
        // Source and sample have different row distances: img.step includes three padding bytes,
        // while the sample uses img.w * ch.
        result = cdcGetBackground(img.data(), sample.data(), img.w, img.h, 8, ch, 0, img.step, 300, 300, 100,
                                  img.w * ch, 18, &lines, &dark);
    }
    // Reads the first channel only, which is enough because the generator gives all channels the
    // same value.
    int at(int64_t x, int64_t y) const {
        return sample[static_cast<size_t>(y * img.w * img.ch + x * img.ch)];
    }
};

TEST(BackgroundSampleTest, AnEarlyColumnAloneIsRepairedFromItsLeftNeighbour) {
    // A step at row s is found at pBgPosY = s - 10 (lines dy = 4 apart, r0 = 6 back).
    for (int ch : {1, 3}) {
        // The other columns start at 60 to 64 and are found at 50 to 54, so the sample has 50
        // lines. Column 100 would be found at 5 and must not shorten it.
        const Search s([](int64_t x) { return x == 100 ? 15 : 60 + x % 5; }, 200, 60, ch);
        ASSERT_EQ(s.result, 1);
        EXPECT_EQ(s.lines, 50);
        EXPECT_EQ(s.dark, 7);
        for (int64_t y = 0; y < s.lines; ++y) {
            // Neighbours differ through x % 7: columns 99, 100 and 101 hold 201, 202 and 203, so
            // this tells the left neighbour from the right one.
            ASSERT_EQ(s.at(100, y), s.img.at(99, y)) << y;
            ASSERT_EQ(s.at(101, y), s.img.at(101, y)) << y;
        }
    }
    // The same at column 0 takes the first usable column.
    const Search z([](int64_t x) { return x == 0 ? 15 : 60; });
    ASSERT_EQ(z.result, 1);
    // Column 0 has no left neighbour, so it takes 201 from column 1 instead of its own 200.
    for (int64_t y = 0; y < z.lines; ++y) ASSERT_EQ(z.at(0, y), z.img.at(1, y));
}

TEST(BackgroundSampleTest, ShortTopIsMirroredToTheMinimum) {
    // Column 0 sets the first top (50); the others, starting at 18, lower it to 8 < M = 12.
    const Search s([](int64_t x) { return x == 0 ? 60 : 18; });
    ASSERT_EQ(s.result, 1);
    EXPECT_EQ(s.lines, 12);
    for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(s.at(5, 8 + i), s.img.at(5, 7 - i));
}

TEST(BackgroundSampleTest, Failures) {
    // Every third column early: a third of the columns excluded.
    const Search many([](int64_t x) { return x % 3 == 0 ? 15 : 60; });
    EXPECT_EQ(many.result, kCdcNoBackground);
    EXPECT_EQ(many.lines, 0);
    // Every start within the first M = 12 lines: top 0, the dark candidate is left alone.
    const Search all([](int64_t) { return 14; }, 20, 200);
    EXPECT_EQ(all.result, kCdcNoBackground);
    // The background of 20 is dark, yet the flag keeps its 7, because no usable line is left to
    // average.
    EXPECT_EQ(all.dark, 7);
    // A top of 1 to 5 lines: dark exactly when their mean is below 64.
    for (int top = 1; top <= 5; ++top)
        for (int level : {30, 63, 64, 120}) {
            SCOPED_TRACE(top * 1000 + level);
            // Column 0 sets a first top of 50 and the others lower it to the wanted value: a start
            // of top + 10 is found at top.
            Image img(300, 200, 1, [&](int64_t x, int64_t y, int64_t) {
                const int64_t start = x == 0 ? 60 : top + 10;
                return y < start ? level : level + 100;
            });
            std::vector<uint8_t> sample(300 * 120);
            int lines = -1, dark = 7;
            EXPECT_EQ(cdcGetBackground(img.data(), sample.data(), 300, 200, 8, 1, 0, img.step, 300, 300, 100,
                                       300, 18, &lines, &dark),
                      kCdcNoBackground);
            // 63 and 64 pin the limit from both sides: 63 sets the flag, 64 clears it.
            EXPECT_EQ(dark, level < 64 ? 1 : 0);
            EXPECT_EQ(lines, 0);
        }
    std::vector<uint8_t> sample(300 * 120);
    int lines = -1;
    const Image img(300, 200, 1, [](int64_t, int64_t, int64_t) { return 200; });
    EXPECT_EQ(cdcGetBackground(img.data(), sample.data(), 300, 200, 16, 1, 0, img.step, 300, 300, 100, 300,
                               18, &lines, nullptr),
              kCdcUnsupported);
    // Eight lines are below the minimum of 0.04 in x 300 dpi = 12.
    EXPECT_EQ(cdcGetBackground(img.data(), sample.data(), 300, 8, 8, 1, 0, img.step, 300, 300, 100, 300, 18,
                               &lines, nullptr),
              kCdcNoBackground)
        << "fewer lines than 0.04 in";
}

}  // namespace

// The stroke module's own tools on random planes, strokes and windows (clean under ASan and UBSan, every
// written point inside its plane), and with each allocation failing in turn: nothing is held afterwards,
// results and outputs are those of a skipped step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "DebugWord.h"
#include "FailingAllocations.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "orientation/AOstrokeTools.h"

namespace {

// The memset runs after the vector has built its elements, so each record ends as plain zero bytes
// whatever its constructor set: count 0, ori 0 and no points until a test fills it.
std::vector<AOStroke> Records(size_t n) {
    std::vector<AOStroke> r(n);
    std::memset(r.data(), 0, sizeof(AOStroke) * n);
    return r;
}

// Fails allocation k = 1, 2, ... of `run` until a run meets no failure; `check` sees each failed run.
template <typename Run, typename Check>
int EachAllocationFailing(Run run, Check check) {
    // A run that makes four allocations fails for k = 1 to 4; at k = 5 the counter stops at 4, no
    // failure was met, and 4 is returned. The returned number is therefore the number of
    // allocations `run` makes, provided each failure is met at the same place again.
    int failures = 0;
    // The bound ends the loop even if `run` never gets through without a failure; the largest
    // possible result is 63.
    for (int k = 1; k < 64; ++k) {
        // nFailAt counts from this reset, so the counter has to go back to 0 before each run.
        nAllocations = 0;
        nFailAt = k;
        run();
        // Read before anything else can allocate and move the counter.
        const bool failed = nAllocations >= k;
        // Switched off before `check` and before the return, so neither the checks nor the code
        // after the loop meets an injected failure.
        nFailAt = 0;
        if (!failed) break;
        ++failures;
        check(k);
    }
    return failures;
}

TEST(StrokeToolsAllocations, WindowHelpersReleaseEverything) {
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        // The window below has rows -2 to 3 and columns 1 to 8, which is 6 x 8 pixels; the factor
        // 3 makes both buffers large enough for 24 bits, and the 8-bit pass uses a third of them.
        std::vector<uint8_t> src(20 * 10 * 3, 9), out(8 * 6 * 3, 0xAB);
        const int failures = EachAllocationFailing(
            [&] {
                const int r =
                    RotateWindowBilinear(src.data(), out.data(), bits, 20, 10, -2, 12.0, 4, 1, 9, 0);
                // nFailAt is still set inside `run`, so this holds just when the failure was met.
                // The last, undisturbed run skips the check because it returns success.
                if (nAllocations >= nFailAt) {
                    EXPECT_EQ(r, -1000);
                }
            },
            [&](int) {
                EXPECT_EQ(nLive, 0);
                // The fill pattern must survive each failed run, so the helper has to obtain its
                // tables before it writes a pixel. The comparison stays valid over the rounds
                // because the run that does write comes last and is not followed by a check.
                EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xAB));
            });
        // An exact count also proves that the loop reached each allocation: 24 bits needs one more
        // than 8.
        EXPECT_EQ(failures, bits == 8 ? 4 : 5);
        EXPECT_EQ(nLive, 0);
    }
    uint8_t* image = nullptr;
    int64_t w = -1, h = -1;
    nAllocations = 0;
    nFailAt = 1;
    // A failed allocation returns -1001 and leaves the three outputs alone, so the caller still
    // sees a null image and its own -1 in the width.
    EXPECT_EQ(AllocWindowImage(&image, &w, &h, 8, 0, 4, 0, 4), -1001);
    nFailAt = 0;
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(nLive, 0);
}

TEST(StrokeToolsAllocations, AnalysisAndImagesSkipWithoutTheirPlanes) {
    TempDir dir;
    // The dump flag is on so that the image-writing branches run too and their allocations are
    // among those made to fail.
    ScopedDebugWord word(kDebugImageDump | 5, dir.path().c_str());
    std::vector<uint8_t> image(24 * 20, 0), output(24 * 20, 7);
    // Columns 2 to 19 of row 5 form a run that touches no border; a run reaching the border would
    // leave the output unchanged and the comparison after the loop could not succeed.
    for (int c = 2; c < 20; ++c) image[static_cast<size_t>(5 * 24 + c)] = 255;
    auto strokes = Records(2);
    for (int i = 0; i < 6; ++i) {
        // Points (2,12) to (7,7) go down and to the left, which is class 4. The second record
        // stays empty, so integration also meets a stroke without points.
        strokes[0].list_x[i] = static_cast<uint8_t>(2 + i);
        strokes[0].list_y[i] = static_cast<uint8_t>(12 - i);
    }
    strokes[0].count = 6;
    strokes[0].ori = 4;
    std::vector<AOStrokeCode> codes(3);
    const std::vector<uint8_t> before = output;
    EachAllocationFailing([&] { StrokeAnalysis(image.data(), output.data(), 24, 20, 24); },
                          [&](int) {
                              EXPECT_EQ(nLive, 0);
                              EXPECT_EQ(output, before);
                          });
    // The loop ends with a run that met no failure, so the output must have changed by now;
    // without this, a function that did nothing would pass.
    EXPECT_NE(output, before);
    EXPECT_EQ(nLive, 0);
    int n = 2, count = -1;
    const int integrate = EachAllocationFailing(
        [&] { StrokeIntegrate(image.data(), strokes.data(), &n, codes.data(), &count, 24, 20); },
        [&](int) {
            EXPECT_EQ(nLive, 0);
            // count starts at -1, so 0 here shows that the skipped step still sets its result.
            EXPECT_EQ(count, 0);
        });
    EXPECT_GE(integrate, 2);
    // Written by the last, complete run.
    EXPECT_TRUE(std::filesystem::exists(dir.file("strokeSection.tif")));
    const int sketch = EachAllocationFailing(
        [&] {
            DrawStrokeSketch(image.data(), strokes.data(), 1, 24, 20, 24, 5, 0);
            // Mode 1 releases the canvas that the first call keeps between calls. Without it nLive
            // would not return to 0, and the next round would find a canvas and skip the
            // allocation under test.
            DrawStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 5, 1);
        },
        [&](int) { EXPECT_EQ(nLive, 0); });
    EXPECT_GE(sketch, 1);
    const int boxes = EachAllocationFailing(
        [&] {
            DrawMatchBox(image.data(), 1, 1, 5, 5, 24, 20, 24, 0, 1);
            // The first call collects a box on a kept canvas; this one, with mode 1, finishes the
            // image and releases it, again so that the next round starts from nothing.
            DrawMatchBox(image.data(), 0, 0, 0, 0, 24, 20, 24, 1, 0);
        },
        [&](int) { EXPECT_EQ(nLive, 0); });
    EXPECT_GE(boxes, 1);
    EXPECT_EQ(nLive, 0);
}

TEST(StrokeToolsAllocations, SketchCanvasIsKeptUntilReleased) {
    // Sized for the largest call below, 16 columns by 13 rows; the smaller calls read its first
    // bytes with a shorter stride.
    std::vector<uint8_t> image(16 * 13, 50);
    auto strokes = Records(1);
    ScopedDebugWord word(0);
    nAllocations = 0;
    DrawStrokeSketch(image.data(), strokes.data(), 1, 16, 12, 16, 1, 0);
    // The canvas is allocated even with the debug word at 0; dumping decides about the file, not
    // about the canvas.
    EXPECT_EQ(nAllocations, 1);
    DrawStrokeSketch(image.data(), strokes.data(), 1, 10, 8, 10, 1, 0);  // fits: no new canvas
    EXPECT_EQ(nAllocations, 1);
    DrawStrokeSketch(image.data(), strokes.data(), 1, 16, 13, 16, 1, 0);  // taller: a new one
    EXPECT_EQ(nAllocations, 2);
    DrawStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(nLive, 0);
    DrawStrokeSketch(image.data(), strokes.data(), 1, 10, 8, 10, 1, 0);  // starts anew
    EXPECT_EQ(nAllocations, 3);
    DrawStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(nLive, 0);
}

// ---- Random inputs ----

struct Random {
    // The fixed seed replays the same inputs on each run with one standard library. The engine's
    // sequence is standardised but that of uniform_int_distribution is not, so another library may
    // draw other inputs.
    std::mt19937 gen{20261219};
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    // Sizes 1..256, small ones more often.
    int Size() { return Int(0, 3) == 0 ? Int(1, 256) : Int(1, 40); }
};

// rows and cols are exclusive limits; list_x holds rows and list_y columns. A failed ASSERT leaves
// this helper but not the calling test.
void ExpectPointsInside(const AOStroke& s, int rows, int cols) {
    ASSERT_GE(s.count, 0);
    ASSERT_LE(s.count, kAOStrokePoints);
    for (int i = 0; i < s.count; ++i) {
        EXPECT_LT(s.list_x[i], rows);
        EXPECT_LT(s.list_y[i], cols);
    }
}

TEST(StrokeToolsRandom, ConnectionWalks) {
    Random rnd;
    auto stroke = Records(1);
    for (int round = 0; round < 300; ++round) {
        // The walk takes w and h as the last usable column and row, not as sizes, so the plane is
        // one larger in both directions: w = 5 gives a stride of 6 and columns 0 to 5.
        const int h = rnd.Size(), w = rnd.Size(), stride = w + 1;
        std::vector<uint8_t> plane(static_cast<size_t>((h + 1) * stride));
        const int density = rnd.Int(1, 9);
        // Density 3 gives ink with probability 3/10; of the remaining pixels one in six is 128,
        // the mark of ink that an earlier walk has taken.
        for (auto& v : plane) v = rnd.Int(0, 9) < density ? 255 : rnd.Int(0, 5) == 0 ? 128 : 0;
        const int x0 = rnd.Int(0, h), y0 = rnd.Int(0, w);
        uint8_t* start = plane.data() + x0 * stride + y0;
        *start = 255;
        const int r = strokeConnectByUnClock(start, x0, y0, w, h, stride, stroke.data());
        EXPECT_TRUE(r >= 0 && r <= 2);
        ExpectPointsInside(stroke[0], h + 1, w + 1);
        // Result 0 means no stroke was made, so class and points are checked for 1 and 2 only.
        if (r != 0) {
            EXPECT_GE(stroke[0].count, 1);
            EXPECT_TRUE(stroke[0].ori == 1 || stroke[0].ori == 2 || stroke[0].ori == 4 || stroke[0].ori == 8);
            for (int k = 0; k < stroke[0].count; ++k) {
                const int v = strokePointCheck(stroke.data(), k);
                EXPECT_TRUE(v == 0 || v == 1);
            }
        }
    }
}

TEST(StrokeToolsRandom, DecompositionAndRuns) {
    Random rnd;
    auto strokes = Records(kAOStrokeCapacity);
    AOWord word{};
    for (int round = 0; round < 60; ++round) {
        // Up to three padding bytes per row separate the stride from the width, so code that
        // confuses the two goes wrong here.
        const int h = rnd.Size(), w = rnd.Size(), stride = w + rnd.Int(0, 3);
        std::vector<uint8_t> region(static_cast<size_t>(h * stride)), plane(region.size()),
            out(region.size());
        const int density = rnd.Int(1, 9);
        for (size_t i = 0; i < plane.size(); ++i) {
            plane[i] = rnd.Int(0, 9) < density ? 255 : 0;
            // Four in five bytes are 1 outright and the rest draw 0, 1 or 2, so about 2 in 15
            // differ from the usual 1 and interrupt the region.
            region[i] = static_cast<uint8_t>(rnd.Int(0, 4) == 0 ? rnd.Int(0, 2) : 1);
            out[i] = static_cast<uint8_t>(rnd.Int(0, 255));
        }
        // The decomposition writes its marks into the plane, so the run analysis below needs the
        // copy taken here, which still has plain 0 and 255.
        const std::vector<uint8_t> image = plane, before = out;
        int32_t count = -1;
        StrokeDecomposeMaxDist(region.data(), plane.data(), strokes.data(), &count, &word, w, h, stride);
        ASSERT_GE(count, 0);
        ASSERT_LE(count, kAOStrokeCapacity);
        for (int i = 0; i < count; ++i) {
            EXPECT_GT(strokes[static_cast<size_t>(i)].count, 1);
            ExpectPointsInside(strokes[static_cast<size_t>(i)], h, w);
        }
        // 0 and 255 are untouched background and ink, 128 is walked ink, 60 the start of a stroke
        // and 20 a start that gave none.
        for (uint8_t v : plane) EXPECT_TRUE(v == 0 || v == 255 || v == 128 || v == 60 || v == 20) << int(v);
        StrokeAnalysis(image.data(), out.data(), w, h, stride);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const size_t at = static_cast<size_t>(r * stride + c);
                const bool border = r == 0 || c == 0 || r == h - 1 || c == w - 1;
                if (border || image[at] != 255) {
                    EXPECT_EQ(out[at], before[at]) << r << "," << c;
                }
            }
    }
}

TEST(StrokeToolsRandom, StrokeOperations) {
    Random rnd;
    auto strokes = Records(40);
    // One more than the largest number of strokes, because integration closes its list with an
    // extra entry.
    std::vector<AOStrokeCode> codes(41);
    // Coordinates are bytes, so 256 x 256 with stride 256 holds each point a record can name.
    std::vector<uint8_t> ink(256 * 256), tail(256 * 256);
    ScopedDebugWord word(0);
    for (auto& v : ink) v = rnd.Int(0, 1) ? 255 : 0;
    for (int round = 0; round < 200; ++round) {
        const int n = rnd.Int(1, 40);
        for (int i = 0; i < n; ++i) {
            AOStroke& s = strokes[static_cast<size_t>(i)];
            s.count = rnd.Int(0, kAOStrokePoints);
            int x = rnd.Int(0, 255), y = rnd.Int(0, 255);
            // The walk fills the whole list and not just the first count points, so reads past
            // count still see coordinates in range. Steps of at most one keep neighbouring points
            // adjacent.
            for (int k = 0; k < kAOStrokePoints; ++k) {
                x = std::clamp(x + rnd.Int(-1, 1), 0, 255);
                y = std::clamp(y + rnd.Int(-1, 1), 0, 255);
                s.list_x[k] = static_cast<uint8_t>(x);
                s.list_y[k] = static_cast<uint8_t>(y);
            }
            s.index = i;
            s.ori = static_cast<uint8_t>(
                std::vector<int>{0, 1, 2, 4, 8, 0xFF}[static_cast<size_t>(rnd.Int(0, 5))]);
            s.slant = rnd.Int(-3000, 3000) / 100.0;
            // The box comes from four independent draws in the order maxX, maxY, minX, minY. It
            // need not enclose the points, and its maximum may lie below its minimum.
            AssignStroke(&s, rnd.Int(0, 255), rnd.Int(0, 255), rnd.Int(0, 255), rnd.Int(0, 255), s.count, 0);
            if (s.count > 0) {
                EXPECT_TRUE(s.ori == 1 || s.ori == 2 || s.ori == 4 || s.ori == 8);
            }
            int32_t far = -1;
            strokeAnalysis(&s, &far);
            strokeAnalysisEx(&s, &far, rnd.Int(-2, 210));
            for (int k = 0; k < s.count; k += 7) strokePointCheck(&s, k);
            int32_t index = rnd.Int(-5, 205);
            SplitStrokeTail(ink.data(), tail.data(), &s, 256, &index);
        }
        AOWord w{};
        InitialAOWord(&w);
        const int a = rnd.Int(0, n - 1), b = rnd.Int(0, n - 1);
        auto copy = Records(1);
        // Start and end may be negative, beyond the list or in reverse order.
        const int start = rnd.Int(-3, 203), end = rnd.Int(-3, 203);
        CopyStrokeEx(copy.data(), &strokes[static_cast<size_t>(a)], start, end);
        CopyStroke(copy.data(), &strokes[static_cast<size_t>(b)]);
        IsStrokeParallel(&strokes[static_cast<size_t>(a)], &strokes[static_cast<size_t>(b)]);
        CheckOverlap(&strokes[static_cast<size_t>(a)], &strokes[static_cast<size_t>(b)]);
        int count = n, entries = -1;
        OnlyStrokeIntegrate(strokes.data(), &count, codes.data(), &entries, rnd.Int(1, 256), rnd.Int(1, 256));
        EXPECT_TRUE(entries >= 0 && entries <= n);
        int32_t votes[4] = {};
        CrossTemplate(codes.data(), entries, rnd.Int(0, 3), votes);
        for (int i = 0; i < n; ++i)
            MeasureStrokeSection(&strokes[static_cast<size_t>(i)], rnd.Int(-2, 205), rnd.Int(-2, 205), 9, 9,
                                 0, 0, rnd.Int(-1, 200), &w);
        FindVerticalRisingJoint(strokes.data(), &w, n);
        // Both sets are the same array, the second one shorter; the function just compares them,
        // and the returned pointer is not needed.
        PickLongerDiagonalSet(strokes.data(), n, strokes.data(), n / 2);
        DrawStrokeSketch(ink.data(), strokes.data(), n, rnd.Int(1, 256), rnd.Int(1, 256), 256, 1,
                         rnd.Int(0, 2));
        DrawMatchBox(ink.data(), rnd.Int(-10, 260), rnd.Int(-10, 260), rnd.Int(-10, 260), rnd.Int(-10, 260),
                     256, 256, 256, rnd.Int(0, 2), rnd.Int(0, 5));
        FirstCheckConnectOri(rnd.Int(INT32_MIN, INT32_MAX), rnd.Int(INT32_MIN, INT32_MAX), 3, 4,
                             rnd.Int(INT32_MIN, INT32_MAX), 5, 0.5, rnd.Int(INT32_MIN, INT32_MAX), 7);
        TwiceTriangleArea(rnd.Int(-1000, 1000), 2, 3, rnd.Int(-1000, 1000), 5, 6);
    }
    // The last random mode may have left a canvas behind, so both are released before the live
    // count is compared.
    DrawStrokeSketch(nullptr, nullptr, 0, 0, 0, 0, 1, 1);
    DrawMatchBox(ink.data(), 0, 0, 0, 0, 256, 256, 256, 1, 0);
    EXPECT_EQ(nLive, 0);
}

TEST(StrokeToolsRandom, Windows) {
    Random rnd;
    for (int round = 0; round < 200; ++round) {
        const int bits = rnd.Int(0, 1) ? 8 : 24, bpp = bits / 8;
        const int w = rnd.Int(1, 40), h = rnd.Int(1, 40);
        std::vector<uint8_t> src(static_cast<size_t>(w * h * bpp));
        for (auto& v : src) v = static_cast<uint8_t>(rnd.Int(0, 255));
        // The end may lie before the start, which makes an empty window; that case stays in the
        // draw on purpose, with a null output below.
        const int r0 = rnd.Int(-40, 40), r1 = rnd.Int(-40, 60), c0 = rnd.Int(-40, 40), c1 = rnd.Int(-40, 60);
        const size_t pixels = r1 > r0 && c1 > c0 ? static_cast<size_t>((r1 - r0) * (c1 - c0)) : 0;
        // The extra last byte is a guard: a write one past the window would change its 0xCD.
        std::vector<uint8_t> out(pixels * static_cast<size_t>(bpp) + 1, 0xCD);
        const int r = RotateWindowBilinear(src.data(), pixels ? out.data() : nullptr, bits, w, h, r0,
                                           rnd.Int(-36000, 36000) / 100.0, r1, c0, c1, 1);
        // The reach is the larger window end, at least 0. With r0 = -30, r1 = 10 and c1 = 20 it is
        // 20, and 30 > 20 refuses the window with -1. An empty window returns 0 before that rule
        // matters.
        const int reach = std::max({r1, c1, 0});
        const bool refused = pixels && (-r0 > reach || -c0 > reach);
        EXPECT_EQ(r, refused ? -1 : 0);
        EXPECT_EQ(out.back(), 0xCD);
        std::vector<uint8_t> margins = src;
        EXPECT_EQ(FillRowMargins(margins.data(), bits, w, h, static_cast<uint8_t>(rnd.Int(0, 255))), 0);
        uint8_t* image = nullptr;
        int64_t iw = 0, ih = 0;
        // An empty window makes this call return an error and gives no image, so there is
        // something to free on success only.
        if (AllocWindowImage(&image, &iw, &ih, bits, r0, r1, c0, c1) == 0) {
            EXPECT_EQ(iw * ih, static_cast<int64_t>(pixels));
            FreeMemory(image);
        }
    }
    EXPECT_EQ(nLive, 0);
}

}  // namespace

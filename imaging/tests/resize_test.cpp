/*
 * Tests ResizeImage in three ways: hand-worked examples, a uniform image that must stay uniform,
 * and random images compared with a plain version of the interpolation formula. Further tests
 * cover equal sizes, where rows are copied, the 32-bit pixel modes and refused arguments. Most
 * calls go through Resize, which lets the function allocate the destination, copies the result
 * into a vector and frees the block.
 */
#include "core/Resize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Out {
    long result;
    Bytes data;
};

Out Resize(const Bytes& src, long sw, long sh, long sbpl, int smode, long dw, long dh, long dbpl, int dmode,
           int bits) {
    uint8_t* dst = nullptr;
    Out out{ResizeImage(src.data(), sw, sh, sbpl, smode, &dst, dw, dh, dbpl, dmode, bits, 3), {}};
    // After a refused call the pointer is still null and the data stays empty, which the tests use
    // to see that nothing was allocated.
    if (dst != nullptr) out.data.assign(dst, dst + dh * dbpl);
    FreeMemory(dst);
    return out;
}

// Shorthand for 8-bit images whose rows have no padding, so the row length equals the width.
Out Gray(const Bytes& src, long sw, long sh, long dw, long dh) {
    return Resize(src, sw, sh, sw, 2, dw, dh, dw, 2, 8);
}

TEST(ResizeImage, Examples) {
    // In growingTakesTheLastPixel, three pixels become four. Position 1 maps to 3/4 of the way
    // from 0 to 100, giving 75; positions 2 and 3 lie in the tail and take the last pixel, 200.
    // Shrinking picks positions and does not average the skipped pixels: halving 10, 20, 30, 40
    // gives 10 and 30.
    struct Case {
        const char* name;
        Bytes src;
        long sw, sh, dw, dh;
        Bytes expected;
    } cases[] = {
        {"halving", {10, 20, 30, 40}, 4, 1, 2, 1, {10, 30}},
        {"growingTakesTheLastPixel", {0, 100, 200}, 3, 1, 4, 1, {0, 75, 200, 200}},
        {"twoByTwoToFourByFour",
         {0, 100, 200, 40},
         2,
         2,
         4,
         4,
         {0, 50, 100, 100, /**/ 100, 85, 70, 70, /**/ 200, 120, 40, 40, /**/ 200, 120, 40, 40}},
        {"singleColumnRepeated", {9, 77}, 1, 2, 5, 2, {9, 9, 9, 9, 9, 77, 77, 77, 77, 77}},
        {"singlePixel", {123}, 1, 1, 3, 2, {123, 123, 123, 123, 123, 123}},
        {"columnShrinks", {0, 10, 20, 30, 40, 50}, 1, 6, 1, 4, {0, 15, 30, 45}},
    };
    for (const Case& c : cases) {
        const Out out = Gray(c.src, c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(out.result, 0) << c.name;
        EXPECT_EQ(out.data, c.expected) << c.name;
    }
}

TEST(ResizeImage, UniformStaysUniform) {
    const long sizes[][2] = {{1, 1}, {2, 3}, {17, 5}, {40, 40}, {63, 129}};
    for (int bits : {8, 24, 32}) {
        const long bpp = bits / 8;
        const Bytes src(static_cast<size_t>(23 * 31 * bpp), 200);
        for (const auto& size : sizes) {
            const Out out = Resize(src, 23, 31, 23 * bpp, 2, size[0], size[1], size[0] * bpp, 2, bits);
            ASSERT_EQ(out.result, 0);
            // The two weights on each axis add up to 2048, so the four products sum to 200 x 2^22
            // and the shift returns exactly 200. Weights that fell short by one would show as 199.
            EXPECT_EQ(out.data, Bytes(out.data.size(), 200))
                << bits << " bits to " << size[0] << "x" << size[1];
        }
    }
}

// The per-pixel formula with the mappings computed by division, for comparing against the table-driven code.
uint8_t Reference(const Bytes& src, long sw, long sh, long sbpl, long bpp, long dw, long dh, long x, long y,
                  long ch) {
    // Turns destination position k into a source index l and a weight f of 0 to 2048 for the next
    // pixel. When growing, the tail from d*(s-1)/s on gets index s-2 with full weight, which is
    // the last pixel. With 6 to 4, position 3 gives 18/4: index 4, remainder 2, weight 1024.
    auto map = [](long s, long d, long k, long* l, long* f) {
        if (d == s) {
            *l = k, *f = 0;
        } else if (d > s && k >= d * (s - 1) / s) {
            *l = s >= 2 ? s - 2 : 0, *f = s >= 2 ? 2048 : 0;
        } else {
            *l = k * s / d, *f = 2048 * ((k * s) % d) / d;
        }
    };
    long lx, fx, ly, fy;
    map(sw, dw, x, &lx, &fx);
    map(sh, dh, y, &ly, &fy);
    // The clamp keeps the read inside the image for the last pixel of an unchanged axis and for an
    // axis of length 1. The weight is 0 there, so the repeated pixel adds nothing.
    const long lx1 = lx + 1 < sw ? lx + 1 : lx;
    const long ly1 = ly + 1 < sh ? ly + 1 : ly;
    auto at = [&](long px, long py) {
        return static_cast<long>(src[static_cast<size_t>(py * sbpl + px * bpp + ch)]);
    };
    const long a = at(lx, ly), b = at(lx1, ly), c = at(lx, ly1), d = at(lx1, ly1);
    // Each axis contributes a factor of 2048, or 11 bits, so the shift by 22 removes both. The
    // fraction is cut off, not rounded.
    return static_cast<uint8_t>(
        ((a * (2048 - fy) + c * fy) * (2048 - fx) + (b * (2048 - fy) + d * fy) * fx) >> 22);
}

TEST(ResizeImage, MatchesTheFormulaEverywhere) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 gen(17);
    // The sizes mix growing and shrinking, leave one axis unchanged in two cases, and include
    // sources with a single row or a single column.
    const long sizes[][4] = {{7, 5, 3, 2}, {7, 5, 7, 9}, {7, 5, 15, 5},   {5, 7, 12, 13},
                             {9, 1, 4, 3}, {1, 9, 6, 2}, {30, 20, 11, 7}, {11, 7, 30, 20}};
    for (int bits : {8, 24, 32}) {
        const long bpp = bits / 8;
        for (const auto& s : sizes) {
            // Source and destination rows get different amounts of padding, so code that took the
            // width for the row length, or mixed the two lengths up, would read or write the wrong
            // pixels.
            const long sbpl = s[0] * bpp + 3, dbpl = s[2] * bpp + 1;
            Bytes src(static_cast<size_t>(s[1] * sbpl));
            for (auto& v : src) v = static_cast<uint8_t>(gen());
            const Out out = Resize(src, s[0], s[1], sbpl, 2, s[2], s[3], dbpl, 2, bits);
            ASSERT_EQ(out.result, 0);
            for (long y = 0; y < s[3]; ++y) {
                for (long x = 0; x < s[2]; ++x) {
                    for (long ch = 0; ch < bpp; ++ch) {
                        ASSERT_EQ(out.data[static_cast<size_t>(y * dbpl + x * bpp + ch)],
                                  Reference(src, s[0], s[1], sbpl, bpp, s[2], s[3], x, y, ch))
                            << bits << " bits " << s[0] << "x" << s[1] << " to " << s[2] << "x" << s[3]
                            << " at " << x << "," << y << " channel " << ch;
                    }
                }
                // Bytes past the pixels of a row are left as allocated.
                ASSERT_EQ(out.data[static_cast<size_t>(y * dbpl + dbpl - 1)], 0);
            }
        }
    }
}

TEST(ResizeImage, SameSizeCopiesRowsAndKeepsTheRest) {
    const Bytes src = {1, 2, 3, 0xAA, 4, 5, 6, 0xAA};
    Bytes block(2 * 5, 0xEE);
    // A non-null pointer makes the function write into the caller's block. This one belongs to the
    // vector and must not go to FreeMemory.
    uint8_t* dst = block.data();
    ASSERT_EQ(ResizeImage(src.data(), 3, 2, 4, 2, &dst, 3, 2, 5, 2, 8, 3), 0);
    EXPECT_EQ(dst, block.data());
    // Only the three pixel bytes of each row are copied: the source padding 0xAA does not arrive
    // and the old 0xEE stays.
    EXPECT_EQ(block, (Bytes{1, 2, 3, 0xEE, 0xEE, 4, 5, 6, 0xEE, 0xEE}));

    const Out allocated = Resize(src, 3, 2, 4, 2, 3, 2, 5, 2, 8);
    EXPECT_EQ(allocated.data, (Bytes{1, 2, 3, 0, 0, 4, 5, 6, 0, 0}));
    const Out equalRows = Resize(src, 3, 2, 4, 2, 3, 2, 4, 2, 8);
    // With equal row lengths the padding is copied too, so the result equals the source byte for
    // byte.
    EXPECT_EQ(equalRows.data, src);
}

TEST(ResizeImage, ThirtyTwoBitModes) {
    // Two pixels: mode 8 is R G B filler, mode 16 filler R G B.
    const Bytes src = {10, 20, 30, 99, 40, 50, 60, 99};
    // Destination mode 4 with 6 bytes per row packs two pixels of three bytes. From mode 8 the
    // last byte of each pixel is dropped, from mode 16 the first. The final two mode pairs are
    // refused.
    struct Case {
        int smode, dmode;
        long dbpl;
        long result;
        Bytes expected;
    } cases[] = {
        {8, 4, 6, 0, {10, 20, 30, 40, 50, 60}},
        {16, 4, 6, 0, {20, 30, 99, 50, 60, 99}},
        {8, 8, 8, 0, {10, 20, 30, 99, 40, 50, 60, 99}},
        {4, 4, 8, 0, {10, 20, 30, 99, 40, 50, 60, 99}},
        {8, 2, 8, SS_ILLEGALDATA, {}},
        {16, 8, 8, SS_ILLEGALDATA, {}},
    };
    for (const Case& c : cases) {
        // Same size (the copy road) and twice the height (the interpolating road) convert alike.
        for (long dh : {1L, 2L}) {
            const Out out = Resize(src, 2, 1, 8, c.smode, 2, dh, c.dbpl, c.dmode, 32);
            EXPECT_EQ(out.result, c.result) << c.smode << "->" << c.dmode;
            if (c.result != 0) {
                EXPECT_TRUE(out.data.empty());
                continue;
            }
            Bytes expected = c.expected;
            // The source has one row, so both rows of the taller result must equal it.
            if (dh == 2) expected.insert(expected.end(), c.expected.begin(), c.expected.end());
            EXPECT_EQ(out.data, expected) << c.smode << "->" << c.dmode << " height " << dh;
        }
    }
}

TEST(ResizeImage, RefusedArguments) {
    // No case gets as far as reading pixels, so the contents don't matter.
    const Bytes src(64, 1);
    struct Case {
        const char* name;
        long sw, sh, sbpl, dw, dh, dbpl;
        int bits;
        long result;
    } cases[] = {
        {"sixteenBits", 4, 4, 8, 2, 2, 4, 16, SS_BADMODE},
        {"oneBit", 4, 4, 1, 2, 2, 1, 1, SS_BADMODE},
        {"shortSourceRows", 4, 4, 3, 2, 2, 2, 8, SS_BADARGUMENT},
        {"shortDestinationRows", 4, 4, 4, 2, 2, 5, 24, SS_BADARGUMENT},
        {"zeroWidth", 0, 4, 4, 2, 2, 2, 8, SS_BADARGUMENT},
        {"negativeHeight", 4, 4, 4, 2, -2, 2, 8, SS_BADARGUMENT},
    };
    for (const Case& c : cases) {
        uint8_t* dst = nullptr;
        EXPECT_EQ(ResizeImage(src.data(), c.sw, c.sh, c.sbpl, 2, &dst, c.dw, c.dh, c.dbpl, 2, c.bits, 3),
                  c.result)
            << c.name;
        // A refusal leaves the caller's pointer null, so there is nothing to free afterwards.
        EXPECT_EQ(dst, nullptr) << c.name;
    }
}

}  // namespace

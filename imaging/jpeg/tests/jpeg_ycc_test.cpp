// Colour conversion of pixel rows: known colours, and the SSE2 and AVX2 converters against the scalar one on
// every layout, chroma rate and width.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "jpeg/JPGYcc.h"

namespace {

// Checks the row and block colour converters in two ways: fixed colours against worked results,
// and random or extreme samples against the scalar converter's bytes. Each test walks kLayouts,
// and the same (pixelBytes, red) pair selects both the converter under test and its scalar
// reference. Outputs start filled with kGuard, so comparing whole buffers also covers bytes past a
// row's pixels. The generators have fixed seeds, so a failing case comes back with the same
// samples.
constexpr uint8_t kGuard = 0xA5;

// pixelBytes and red go to the selectors, while r, g, b and fill tell the test where to read. red
// and r must agree: {4, 1, 1, 2, 3, 0} puts the fill byte first and red at offset 1.
struct Layout {
    int pixelBytes, red;
    int r, g, b, fill;  // offsets; fill -1 without a fourth byte
} const kLayouts[] = {
    {3, 0, 0, 1, 2, -1}, {3, 2, 2, 1, 0, -1}, {4, 0, 0, 1, 2, 3}, {4, 2, 2, 1, 0, 3}, {4, 1, 1, 2, 3, 0}};

// The row converted into a buffer one pixel longer than the row, filled with kGuard.
std::vector<uint8_t> Convert(JpgYccRow row, const Layout& layout, const std::vector<uint8_t>& y,
                             const std::vector<uint8_t>& cb, const std::vector<uint8_t>& cr, int shift) {
    const int width = static_cast<int>(y.size());
    // The spare pixel catches a converter that stores past the row: 16 pixels of 3 bytes give 51
    // bytes, of which the last 3 must stay kGuard.
    std::vector<uint8_t> out(static_cast<size_t>((width + 1) * layout.pixelBytes), kGuard);
    row(y.data(), cb.data(), cr.data(), shift, width, out.data());
    return out;
}

TEST(YccRow, KnownColoursLandAtTheLayoutsOffsets) {
    struct Colour {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    } const colours[] = {
        {128, 128, 128, 128, 128, 128},  // gray: no chroma terms
        {0, 128, 128, 0, 0, 0},         {255, 128, 128, 255, 255, 255},
        {76, 85, 255, 254, 0, 0},   // 76 + 178, 76 + floor(-75.9), 76 - 77 held to 0
        {29, 255, 107, 0, 0, 254},  // 29 - 30 held to 0, 29 + floor(-28.7), 29 + 225
        {255, 0, 0, 75, 255, 28},   // 255 - 180, 255 + 135 held to 255, 255 - 227
    };
    for (const Layout& layout : kLayouts) {
        // The AVX2 converter is absent here because it needs a run-time check of the processor;
        // the comparison test below covers it.
        for (JpgYccRow row : {
                 jpgYccRowScalar(layout.pixelBytes, layout.red)
#if defined(__SSE2__)
                     ,
                     jpgYccRowSse2(layout.pixelBytes, layout.red)
#endif
             }) {
            for (const Colour& c : colours) {
                // Sixteen equal samples must give sixteen equal pixels, so a wrong lane in a
                // vector converter shows up at its own x.
                const std::vector<uint8_t> y(16, c.y), cb(16, c.cb), cr(16, c.cr);
                const std::vector<uint8_t> out = Convert(row, layout, y, cb, cr, 0);
                for (int x = 0; x < 16; ++x) {
                    const uint8_t* p = out.data() + x * layout.pixelBytes;
                    ASSERT_EQ(p[layout.r], c.r) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
                    ASSERT_EQ(p[layout.g], c.g) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
                    ASSERT_EQ(p[layout.b], c.b) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
                    if (layout.fill >= 0) {
                        ASSERT_EQ(p[layout.fill], 0xFF);
                    }
                }
                for (int i = 16 * layout.pixelBytes; i < 17 * layout.pixelBytes; ++i)
                    ASSERT_EQ(out[i], kGuard);
            }
        }
    }
}

#if defined(__SSE2__)
TEST(YccRow, WideConvertersGiveTheScalarPixels) {
    struct Wide {
        const char* name;
        JpgYccRow (*select)(int, int);
        // Being compiled in does not mean the processor can run it: calling an AVX2 converter
        // without this check could stop the test with an illegal instruction.
        bool present;
    } const wides[] = {
        {"sse2", jpgYccRowSse2, true},
        {"avx2", jpgYccRowAvx2, __builtin_cpu_supports("avx2") != 0},
    };
    std::mt19937 random(3);
    std::uniform_int_distribution<int> sample(0, 255);
    for (const Wide& w : wides) {
        if (!w.present) continue;
        for (const Layout& layout : kLayouts) {
            const JpgYccRow scalar = jpgYccRowScalar(layout.pixelBytes, layout.red);
            const JpgYccRow wide = w.select(layout.pixelBytes, layout.red);
            for (int shift = 0; shift <= 1; ++shift) {
                // Widths on and beside multiples of 8 and 16 exercise whole vectors as well as
                // leftovers: 47 is 32 + 15, and 1 is all leftover.
                for (int width : {1, 7, 8, 15, 16, 29, 32, 47}) {
                    for (int n = 0; n < 50; ++n) {
                        std::vector<uint8_t> y(static_cast<size_t>(width)), cb(static_cast<size_t>(width)),
                            cr(static_cast<size_t>(width));
                        for (int x = 0; x < width; ++x) {
                            // Every fifth row of tests at the extremes, where the sums saturate.
                            const bool extreme = n % 5 == 0;
                            // Bits 0, 1 and 2 of x choose the extremes of y, cb and cr, so eight
                            // neighbouring samples hold all eight combinations. At x = 5 they are
                            // 255, 0 and 255.
                            y[x] = static_cast<uint8_t>(extreme ? (x & 1) * 255 : sample(random));
                            cb[x] = static_cast<uint8_t>(extreme ? (x & 2) / 2 * 255 : sample(random));
                            cr[x] = static_cast<uint8_t>(extreme ? (x & 4) / 4 * 255 : sample(random));
                        }
                        ASSERT_EQ(Convert(wide, layout, y, cb, cr, shift),
                                  Convert(scalar, layout, y, cb, cr, shift))
                            << w.name << ", " << layout.pixelBytes << " bytes, red at " << layout.red
                            << ", shift " << shift << ", width " << width;
                    }
                }
            }
        }
    }
}
#endif

// The block converter gives, row by row, the scalar row converter's pixels: luma at the full rate and
// chroma at half or full rate across and down, rows of the output wider than the pixels.
TEST(YccBlock, RowsAsTheScalarRowConverter) {
    std::mt19937 random(5);
    for (const Layout& layout : kLayouts) {
        const JpgYccBlock block = jpgYccBlock(layout.pixelBytes, layout.red);
        const JpgYccRow scalar = jpgYccRowScalar(layout.pixelBytes, layout.red);
        for (int shiftX = 0; shiftX <= 1; ++shiftX) {
            for (int shiftY = 0; shiftY <= 1; ++shiftY) {
                // The five extra bytes make a row of 3-byte pixels 53 bytes apart instead of 48;
                // they keep kGuard in both buffers, so a write between rows fails the comparison.
                const int width = 16, height = 16, outStride = width * layout.pixelBytes + 5;
                std::vector<uint8_t> planes[3];
                for (auto& p : planes) {
                    p.resize(16 * 16);
                    for (uint8_t& v : p) v = uint8_t(random());
                }
                const JpgYccBlockIn in{{planes[0].data(), planes[1].data(), planes[2].data()},
                                       {16, 16, 16},
                                       {0, shiftY, shiftY},
                                       shiftX};
                std::vector<uint8_t> got(size_t(outStride) * height, kGuard), want = got;
                block(in, width, height, got.data(), outStride);
                // The expected rows pick their chroma row by shifting j: with shiftY 1, output
                // rows 6 and 7 both read chroma row 3, while luma still advances each row.
                for (int j = 0; j < height; ++j)
                    scalar(planes[0].data() + j * 16, planes[1].data() + (j >> shiftY) * 16,
                           planes[2].data() + (j >> shiftY) * 16, shiftX, width, want.data() + j * outStride);
                ASSERT_EQ(got, want) << layout.pixelBytes << " " << layout.red << " " << shiftX << shiftY;
            }
        }
    }
}

}  // namespace

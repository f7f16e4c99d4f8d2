// The encoder through the id layer: quantisation tables, coefficients as libjpeg reads them back, strip
// coding, stream layout and the refusals of set-up and strips.
#include <gtest/gtest.h>
// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstring>
#include <vector>

#include "EncodeSupport.h"
#include "JpegTestSupport.h"
#include "TempDir.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGEncoder.h"
#include "jpeg/JPGJpegLib.h"

using namespace jpegtest;
using namespace enctest;

namespace {

// Random texture on the left, a gradient in the middle, flat blocks of neighbouring levels on the
// right (small DC steps, long zero runs).
Image TestPicture(int width, int height, int channels) {
    // The seed is fixed, so every run gets the same picture. The generator steps once per channel
    // sample, also in the gradient and flat parts, so the texture of a later row depends on the
    // width.
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.pixels.resize(static_cast<size_t>(width) * height * channels);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                int v;
                if (x < width / 3) {
                    // The top byte is taken because the low bits of a power-of-two congruential
                    // generator repeat after short periods.
                    v = static_cast<int>(state >> 24);
                } else if (x < 2 * width / 3) {
                    // The sum can leave the byte range in a large picture, hence the clamp at the
                    // store: x = 100, y = 40, c = 2 gives 40 + 200 + 40 + 60 = 340, stored as 255.
                    v = 40 + x * 2 + y + c * 30;
                } else {
                    // The level changes only at multiples of 8 in x and y, so a full-resolution
                    // block wholly inside this part is constant and has no AC terms. Neighbouring
                    // blocks run 120, 121, 122, 120 in the first channel.
                    v = 120 + ((x / 8 + y / 8) % 3) - c;
                }
                img.pixels[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
    return img;
}

// Smooth colour fields, where the decoded picture shows whether the colour form is right.
Image SmoothPicture(int width, int height, int channels) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The amplitude of 90 around 128 keeps values between 38 and 218, so the cast
                // needs no clamp.
                img.pixels.push_back(
                    static_cast<uint8_t>(128 + 90 * std::sin(x * 0.09 + c * 2.1) * std::cos(y * 0.07 - c)));
            }
        }
    }
    return img;
}

// What libjpeg reads back: per component the blocks in natural order and the quantisation table.
struct Coefficients {
    // Set as the very last step of ReadCoefficients, so a libjpeg error at any earlier point
    // leaves it false.
    bool ok = false;
    int warnings = 0;
    int components = 0;
    int h[3] = {}, v[3] = {};
    int widthBlocks[3] = {}, heightBlocks[3] = {};
    // Blocks lie row by row with 64 coefficients apiece: block (bx, by) starts at (by *
    // widthBlocks + bx) * 64.
    std::vector<int16_t> blocks[3];
    uint16_t quant[3][64] = {};
};

// The manager must stay the first member: libjpeg holds only a pointer to it, and JumpOnError
// casts that pointer back to the whole structure to reach the jump buffer.
struct ErrorJump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// turns a broken stream into a failed expectation instead of a dead test run.
void JumpOnError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

Coefficients ReadCoefficients(const Bytes& jpeg) {
    Coefficients out;
    jpeg_decompress_struct cinfo{};
    ErrorJump error{};
    cinfo.err = jpeg_std_error(&error.manager);
    // jpeg_std_error fills in all the handlers, so the replacement has to come after it.
    error.manager.error_exit = JumpOnError;
    jpeg_create_decompress(&cinfo);
    // setjmp gives 0 on the direct pass and 1 when JumpOnError comes back here. The second way
    // frees the decoder and returns with ok still false.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return out;
    }
    // libjpeg reads straight from this memory without copying it, so the stream has to outlive the
    // decoding.
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // This undoes only the entropy coding. There is no dequantisation or inverse transform, so the
    // values are the integers the encoder wrote and can be compared exactly.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    out.components = cinfo.num_components;
    // The arrays of the result hold three components. The count itself is stored uncapped, so a
    // caller can still notice a wrong number.
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        out.h[c] = comp.h_samp_factor;
        out.v[c] = comp.v_samp_factor;
        // Dummy blocks that only fill up the last MCU are not counted. A width of 37 under 4:2:0
        // gives 5 luma blocks here, although 6 are coded.
        out.widthBlocks[c] = static_cast<int>(comp.width_in_blocks);
        out.heightBlocks[c] = static_cast<int>(comp.height_in_blocks);
        // libjpeg keeps quantval in natural order, the same as the coefficients, so one index
        // serves both.
        for (int k = 0; k < 64; ++k) out.quant[c][k] = comp.quant_table->quantval[k];
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            // One block row is requested at a time, read-only. The pointer holds only until the
            // next access, and the arrays go away with jpeg_finish_decompress, so the coefficients
            // are copied out at once.
            JBLOCKARRAY row = (cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                              arrays[c], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx) {
                out.blocks[c].insert(out.blocks[c].end(), row[0][bx], row[0][bx] + 64);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    // Corrupt data that libjpeg can work around raises a warning and does not reach error_exit, so
    // ok alone does not prove a clean stream. The count is read after finishing, to include
    // whatever that step reports.
    out.warnings = static_cast<int>(error.manager.num_warnings);
    jpeg_destroy_decompress(&cinfo);
    out.ok = true;
    return out;
}

// The scaled integer transform written out plainly: rows, then columns, division toward zero by
// the table entry times its AAN factor at 3 fraction bits.
void ReferenceQuantised(const int32_t samples[64], const uint16_t quant[64], int16_t out[64]) {
    // One eight-point pass, in place: step 1 walks a row, step 8 a column. All eight inputs are
    // folded into t0 to t7 before the first store, so the writes cannot disturb a later read.
    auto pass = [](int32_t* x, int step) {
        // The multipliers have 8 fraction bits, for example 181 / 256 = 0.707. The shift rounds
        // down and not toward zero: m(-1, 181) is -181 >> 8 = -1. Exact equality with the encoder
        // depends on this rounding.
        auto m = [](int32_t a, int32_t k) { return (a * k) >> 8; };
        const int32_t t0 = x[0] + x[7 * step], t7 = x[0] - x[7 * step];
        const int32_t t1 = x[step] + x[6 * step], t6 = x[step] - x[6 * step];
        const int32_t t2 = x[2 * step] + x[5 * step], t5 = x[2 * step] - x[5 * step];
        const int32_t t3 = x[3 * step] + x[4 * step], t4 = x[3 * step] - x[4 * step];
        const int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
        x[0] = t10 + t11;
        x[4 * step] = t10 - t11;
        const int32_t z1 = m(t12 + t13, 181);
        x[2 * step] = t13 + z1;
        x[6 * step] = t13 - z1;
        const int32_t o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
        // z5 is rounded once and shared by z2 and z4. Merging the products before the shift would
        // be the same algebra but could change the last bit.
        const int32_t z5 = m(o10 - o12, 98);
        const int32_t z2 = m(o10, 139) + z5, z4 = m(o12, 334) + z5, z3 = m(o11, 181);
        const int32_t z11 = t7 + z3, z13 = t7 - z3;
        x[5 * step] = z13 + z2;
        x[3 * step] = z13 - z2;
        x[step] = z11 + z4;
        x[7 * step] = z11 - z4;
    };
    int32_t t[64];
    memcpy(t, samples, sizeof t);
    // Because m rounds inside both passes, doing columns first could give slightly different
    // results. The order is part of what is being compared.
    for (int r = 0; r < 8; ++r) pass(t + r * 8, 1);
    for (int c = 0; c < 8; ++c) pass(t + c, 8);
    for (int i = 0; i < 64; ++i) {
        // The transform leaves term (row, column) scaled by these two factors. The divisor takes
        // them up, so quantising and unscaling are a single division.
        const double s[2] = {i / 8 == 0 ? 1.0 : std::sqrt(2.0) * std::cos((i / 8) * M_PI / 16),
                             i % 8 == 0 ? 1.0 : std::sqrt(2.0) * std::cos((i % 8) * M_PI / 16)};
        // 14 fraction bits: position 0 gives 16384 and position 9 gives 31521.
        const int32_t aan = static_cast<int32_t>(std::lround(16384 * s[0] * s[1]));
        // Shifting by 11 out of 14 leaves 3 bits, the factor 8 that the two passes gain. A flat
        // block of 127 sums to 8128; with entry 16 the divisor is (262144 + 1024) >> 11 = 128 and
        // the result 63. Entries must be at least 1: at position 63 that still gives (1247 + 1024)
        // >> 11 = 1, while 0 would give a zero divisor.
        const int32_t divisor = (quant[i] * aan + 1024) >> 11;
        out[i] = static_cast<int16_t>(t[i] / divisor);
    }
}

// Level-shifted samples of one block of component c, for gray or untransformed R, G, B input with
// the first component at full resolution and the others taking the top-left pixel of each group.
void BlockSamples(const Image& img, int c, int rx, int ry, int bx, int by, int32_t out[64]) {
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) {
            // rx and ry are the subsampling ratios. With rx = 2, column 3 of block 1 reads pixel
            // (8 + 3) * 2 = 22.
            int x = (bx * 8 + k) * rx, y = (by * 8 + r) * ry;
            // Positions beyond the picture repeat its last column and row. At width 37 and rx = 2,
            // column 3 of block 2 asks for pixel 38 and gets 36.
            x = x < img.width ? x : img.width - 1;
            y = y < img.height ? y : img.height - 1;
            out[r * 8 + k] = img.pixels[(static_cast<size_t>(y) * img.width + x) * img.channels + c] - 128;
        }
    }
}

TEST(EncoderTables, QualityCurve) {
    struct Case {
        int quality;
        int table;
        std::vector<int> firstRow;  // empty: not checked
        int minEntry, maxEntry;     // over the whole table
    } cases[] = {
        {0, 0, {}, 255, 255},
        {0, 1, {}, 255, 255},
        {100, 0, {}, 1, 2},
        {50, 0, {14, 9, 9, 15, 21, 33, 43, 54}, 1, 255},
    };
    for (const Case& c : cases) {
        // Fresh zeroed tables for each case: an entry left unwritten stays 0 and fails the lower
        // bound of 1.
        JpgQuantTable tables[2] = {};
        JpgQuantTable* pair[2] = {&tables[0], &tables[1]};
        ASSERT_EQ(jpgInitBaselineDCTQuantTb(pair, c.quality), JPGMsg_Ok);
        const JpgQuantTable& t = tables[c.table];
        for (size_t i = 0; i < c.firstRow.size(); ++i)
            EXPECT_EQ(t.value[i], c.firstRow[i]) << c.quality << " " << i;
        for (int i = 0; i < 64; ++i) {
            EXPECT_GE(t.value[i], c.minEntry) << c.quality << " " << i;
            EXPECT_LE(t.value[i], c.maxEntry) << c.quality << " " << i;
        }
    }
    // The curve is not monotonic at its first seam: quality 49 quantises more finely than 50.
    JpgQuantTable q49{}, q50{};
    // A null second pointer is accepted and only the first table is filled. With both null, as at
    // the end of this test, the call is refused.
    JpgQuantTable* p49[2] = {&q49, nullptr};
    JpgQuantTable* p50[2] = {&q50, nullptr};
    ASSERT_EQ(jpgInitBaselineDCTQuantTb(p49, 49), JPGMsg_Ok);
    ASSERT_EQ(jpgInitBaselineDCTQuantTb(p50, 50), JPGMsg_Ok);
    EXPECT_LT(q49.value[63], q50.value[63]);
    JpgQuantTable* none[2] = {nullptr, nullptr};
    EXPECT_EQ(jpgInitBaselineDCTQuantTb(none, 50), JPGMsg_BadParameter);
}

// Every quantised coefficient read back by libjpeg equals the plain transform of the input block:
// negative values, DC differences, long zero runs, terms at position 63, subsampled components.
TEST(EncoderCoefficients, MatchLibjpegReadback) {
    struct Case {
        const char* name;
        int bits;
        // 0x20 halves the second and third components across, 0x10 halves them down, 0x30 does
        // both, and 0 keeps full resolution.
        int sampling;
        int quality;
        int width, height;
    } cases[] = {
        {"gray q0", 8, 0, 0, 37, 29},
        {"gray q50", 8, 0, 50, 64, 16},
        {"gray q100", 8, 0, 100, 37, 29},
        {"rgb 4:4:4 q50", 24, 0, 50, 37, 29},
        {"rgb 4:2:0 q100", 24, 0x30, 100, 37, 29},
        {"rgb 4:2:2 q0", 24, 0x20, 0, 40, 17},
        {"rgb 1x2 q75", 24, 0x10, 75, 23, 35},
    };
    for (const Case& c : cases) {
        const Image img = TestPicture(c.width, c.height, c.bits == 8 ? 1 : 3);
        // Order 0 codes 24-bit pixels as R, G, B without a colour transform, so BlockSamples can
        // take the expected samples directly from the picture.
        const EncodeResult r = EncodeStrips(img.pixels, c.width, c.height, c.bits, 0, c.sampling, c.quality,
                                            {}, static_cast<int64_t>(c.width) * img.channels);
        ASSERT_EQ(r.result, JPGMsg_Ok) << c.name;
        const Coefficients k = ReadCoefficients(r.stream);
        ASSERT_TRUE(k.ok) << c.name;
        EXPECT_EQ(k.warnings, 0) << c.name;
        ASSERT_EQ(k.components, img.channels) << c.name;
        // The first component has the largest factors, so dividing by a component's own gives its
        // reduction: 2 / 1 = 2 for the others under 4:2:0.
        const int maxH = k.h[0], maxV = k.v[0];
        int mismatches = 0;
        for (int comp = 0; comp < k.components; ++comp) {
            const int rx = maxH / k.h[comp], ry = maxV / k.v[comp];
            for (int by = 0; by < k.heightBlocks[comp]; ++by) {
                for (int bx = 0; bx < k.widthBlocks[comp]; ++bx) {
                    int32_t samples[64];
                    int16_t expected[64];
                    BlockSamples(img, comp, rx, ry, bx, by, samples);
                    // The table comes from the stream itself. This test therefore checks transform
                    // and division, while wrong table contents are left to QualityCurve.
                    ReferenceQuantised(samples, k.quant[comp], expected);
                    const int16_t* got =
                        &k.blocks[comp][(static_cast<size_t>(by) * k.widthBlocks[comp] + bx) * 64];
                    for (int i = 0; i < 64; ++i) {
                        // The counter moves only on a difference, since && skips the increment
                        // otherwise. The first five are described and the rest are just counted
                        // for the final check.
                        if (got[i] != expected[i] && ++mismatches <= 5) {
                            ADD_FAILURE() << c.name << " component " << comp << " block " << bx << "," << by
                                          << " coefficient " << i << ": " << got[i] << " != " << expected[i];
                        }
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << c.name;
    }
}

// The AVX2 transform (where the processor has it) gives the scalar one's coefficients: random blocks,
// blocks at -128 and 127 and a checkerboard of both, under both tables of every quality; and whole
// streams of every sampling are the same bytes.
TEST(EncoderCoefficients, Avx2TransformEqualsScalar) {
    uint32_t state = 106;
    std::vector<std::vector<int32_t>> blocks;
    for (int b = 0; b < 40; ++b) {
        std::vector<int32_t> block(64);
        for (int32_t& v : block) {
            state = state * 1664525u + 1013904223u;
            // Values cover -128 to 127, the range of level-shifted bytes.
            v = static_cast<int32_t>(state >> 24) - 128;
        }
        blocks.push_back(block);
    }
    blocks.push_back(std::vector<int32_t>(64, -128));
    blocks.push_back(std::vector<int32_t>(64, 127));
    std::vector<int32_t> checker(64);
    for (int i = 0; i < 64; ++i) checker[size_t(i)] = ((i / 8 + i % 8) % 2) != 0 ? 127 : -128;
    blocks.push_back(checker);
    // 101 qualities, 2 tables and 43 blocks make 8686 comparisons.
    for (int quality = 0; quality <= 100; ++quality) {
        JpgQuantTable tables[2] = {};
        JpgQuantTable* pair[2] = {&tables[0], &tables[1]};
        ASSERT_EQ(jpgInitBaselineDCTQuantTb(pair, quality), JPGMsg_Ok);
        for (const JpgQuantTable& table : tables) {
            for (const std::vector<int32_t>& block : blocks) {
                int16_t scalar[64], wide[64];
                // The switch stays as set for later calls, so it is set before both runs. The
                // assertion comes after it is back to true, so a failure does not leave later
                // tests on the scalar path. The stream comparisons below keep the same order.
                jpgAllowAvx2(false);
                jpgForwardDctQuantise(block.data(), table, scalar);
                jpgAllowAvx2(true);
                jpgForwardDctQuantise(block.data(), table, wide);
                ASSERT_EQ(std::vector<int16_t>(wide, wide + 64), std::vector<int16_t>(scalar, scalar + 64))
                    << "quality " << quality;
            }
        }
    }
    const struct {
        int bits, sampling, quality;
    } streams[] = {{8, 0, 77}, {24, 0, 50}, {24, 0x20, 77}, {24, 0x30, 92}, {24, 0x10, 100}};
    for (const auto& c : streams) {
        // Neither 61 nor 37 is a multiple of 8, so the streams also include padded edge blocks.
        const Image img = TestPicture(61, 37, c.bits == 8 ? 1 : 3);
        jpgAllowAvx2(false);
        const EncodeResult scalar = EncodeStrips(img.pixels, 61, 37, c.bits, 0, c.sampling, c.quality, {},
                                                 int64_t{61} * img.channels);
        jpgAllowAvx2(true);
        const EncodeResult wide = EncodeStrips(img.pixels, 61, 37, c.bits, 0, c.sampling, c.quality, {},
                                               int64_t{61} * img.channels);
        ASSERT_EQ(scalar.result, JPGMsg_Ok);
        ASSERT_EQ(wide.result, JPGMsg_Ok);
        EXPECT_EQ(wide.stream, scalar.stream) << "sampling " << c.sampling << " quality " << c.quality;
    }
}

// The AVX2 colour conversion gives the scalar one's stream for every pixel layout and sampling, at
// widths with and without a tail of fewer than 16 pixels; the first rows hold every mix of 0 and 255.
TEST(EncoderCoefficients, Avx2ColourConversionEqualsScalar) {
    const struct { int bits, order; } layouts[] = {{24, 1}, {24, 3}, {32, 2}, {32, 4}, {32, 5}};
    // 47 leaves a tail of 15 pixels and 61 one of 13, while 64 divides evenly by 16.
    for (const int width : {47, 61, 64}) {
        Image img = TestPicture(width, 37, 3);
        // Channel c follows bit c of x + y, so x + y = 5 gives 255, 0, 255. Eight rows take every
        // column through all eight mixes, the tail columns included.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    img.pixels[(static_cast<size_t>(y) * width + x) * 3 + c] =
                        ((x + y) >> c) % 2 != 0 ? 255 : 0;
        for (const auto& l : layouts) {
            int32_t offsets[4] = {};
            ASSERT_EQ(jpgGetRGBChannelSequence(l.bits / 8, l.order, offsets), JPGMsg_Ok);
            const int off[3] = {offsets[0], offsets[1], offsets[2]};
            const Bytes rows = Layout(img, l.bits / 8, off);
            for (const int sampling : {0, 0x10, 0x20, 0x30}) {
                const int64_t stride = int64_t{width} * (l.bits / 8);
                jpgAllowAvx2(false);
                const EncodeResult scalar =
                    EncodeStrips(rows, width, 37, l.bits, l.order, sampling, 90, {}, stride);
                jpgAllowAvx2(true);
                const EncodeResult wide =
                    EncodeStrips(rows, width, 37, l.bits, l.order, sampling, 90, {}, stride);
                ASSERT_EQ(scalar.result, JPGMsg_Ok);
                ASSERT_EQ(wide.result, JPGMsg_Ok);
                EXPECT_EQ(wide.stream, scalar.stream) << "width " << width << " bits " << l.bits << " order "
                                                      << l.order << " sampling " << sampling;
            }
        }
    }
}

// Strips of 16, 32 and 7 lines code the same stream as one call of 55 lines, for every sampling and
// pixel layout; rows may be longer than the pixels.
TEST(EncoderStrips, SameStreamAsOneCall) {
    struct Case {
        const char* name;
        int bits, order, sampling;
    } cases[] = {
        {"gray", 8, 0, 0},          {"ycc 4:4:4", 24, 1, 0},  {"ycc 4:2:2", 24, 1, 0x20},
        {"ycc 4:2:0", 24, 3, 0x30}, {"ycc 1x2", 32, 5, 0x10}, {"rgb 4:2:0", 24, 0, 0x30},
    };
    // The height is the sum of the strips, 16 + 32 + 7. Inner strips are multiples of 16, the MCU
    // height when luma has a vertical factor of 2, and only the last may be shorter.
    const int width = 45, height = 55, padding = 3;
    for (const Case& c : cases) {
        const Image img = TestPicture(width, height, c.bits == 8 ? 1 : 3);
        int32_t offsets[4] = {};
        ASSERT_EQ(jpgGetRGBChannelSequence(c.bits / 8, c.order, offsets), JPGMsg_Ok);
        const int off[3] = {offsets[0], offsets[1], offsets[2]};
        const Bytes rows = Layout(img, c.bits / 8, off, padding);
        // The stride counts bytes: 45 * 3 + 3 = 138 for 24-bit rows. An encoder that took the
        // width for the row length would drift by 3 bytes per line.
        const int64_t stride = static_cast<int64_t>(width) * (c.bits / 8) + padding;
        const EncodeResult whole =
            EncodeStrips(rows, width, height, c.bits, c.order, c.sampling, 82, {55}, stride);
        const EncodeResult strips =
            EncodeStrips(rows, width, height, c.bits, c.order, c.sampling, 82, {16, 32, 7}, stride);
        ASSERT_EQ(whole.result, JPGMsg_Ok) << c.name;
        ASSERT_EQ(strips.result, JPGMsg_Ok) << c.name;
        // Equality here means that the DC predictions and any unfinished byte of entropy code
        // carry over from one strip to the next.
        EXPECT_EQ(strips.stream, whole.stream) << c.name;
        TempDir dir;
        const Image decoded = Djpeg(whole.stream, dir.path().string());
        EXPECT_EQ(decoded.width, width) << c.name;
        EXPECT_EQ(decoded.height, height) << c.name;
    }
}

// Header segments: Adobe without transform for 24-bit order 0, JFIF with the density otherwise; the
// frame's sampling factors; no restart markers.
TEST(EncoderStream, HeaderSegments) {
    struct Case {
        const char* name;
        int bits, order, sampling;
        bool adobe;
        // The high four bits are the horizontal factor and the low four the vertical one, so 0x21
        // is 2 across and 1 down. Gray expects 0x11 even with sampling 0x30, because one component
        // has nothing to subsample.
        uint8_t lumaFactors;
    } cases[] = {
        {"rgb order 0", 24, 0, 0x20, true, 0x21},
        {"ycc order 1", 24, 1, 0x30, false, 0x22},
        {"ycc order 3", 24, 3, 0x10, false, 0x12},
        {"gray", 8, 0, 0x30, false, 0x11},
    };
    for (const Case& c : cases) {
        const Image img = SmoothPicture(48, 40, c.bits == 8 ? 1 : 3);
        const int bgr[3] = {2, 1, 0};
        // Order 3 takes blue first, so the rows are rearranged while img stays in R, G, B for the
        // comparison at the end.
        const Bytes rows = c.order == 3 ? Layout(img, 3, bgr) : img.pixels;
        const EncodeResult r =
            EncodeStrips(rows, 48, 40, c.bits, c.order, c.sampling, 60, {}, 48 * img.channels, 300, 200);
        ASSERT_EQ(r.result, JPGMsg_Ok) << c.name;
        const Bytes& s = r.stream;
        // Positions point at the 0xFF byte, and an absent marker gives -1. Position 0 belongs to
        // the start-of-image marker, so a found segment is greater than 0.
        const long app14 = FindMarker(s, 0xEE), app0 = FindMarker(s, 0xE0), sof = FindMarker(s, 0xC0);
        EXPECT_EQ(app14 > 0, c.adobe) << c.name;
        EXPECT_EQ(app0 > 0, !c.adobe) << c.name;
        if (app0 > 0) {
            const size_t p = static_cast<size_t>(app0);
            EXPECT_EQ(memcmp(&s[p + 4], "JFIF", 5), 0) << c.name;
            // After marker, length, the five identifier bytes and two version bytes comes the
            // unit, where 1 means dots per inch. The densities follow high byte first: 300 is
            // stored as 1, 44.
            EXPECT_EQ(s[p + 11], 1) << c.name;
            EXPECT_EQ((s[p + 12] << 8) | s[p + 13], 300) << c.name;
            EXPECT_EQ((s[p + 14] << 8) | s[p + 15], 200) << c.name;
        }
        if (app14 > 0) {
            // Byte 15 of the Adobe segment is the transform code; 0 tells decoders to take the
            // three components as they are.
            EXPECT_EQ(s[static_cast<size_t>(app14) + 15], 0) << c.name;
        }
        ASSERT_GT(sof, 0) << c.name;
        // Marker, length, precision, height, width, component count and the first identifier take
        // 11 bytes, which puts the luma factors at offset 11.
        EXPECT_EQ(s[static_cast<size_t>(sof) + 11], c.lumaFactors) << c.name;
        EXPECT_GT(FindMarker(s, 0xFE), 0) << c.name;
        EXPECT_EQ(FindMarker(s, 0xDD), -1) << c.name;
        EXPECT_EQ(s[s.size() - 2], 0xFF);
        EXPECT_EQ(s[s.size() - 1], 0xD9);
        // Our decoder sees the same resolution and the right colour form.
        uint64_t x = 0, y = 0, bpp = 0;
        ASSERT_EQ(LMJPGWriteJFIF(nullptr, s.data(), s.size(), 1, &bpp, nullptr, nullptr, &x, &y, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
                  JPGMsg_Ok);
        EXPECT_EQ(bpp, static_cast<uint64_t>(c.bits == 8 ? 8 : 24)) << c.name;
        EXPECT_EQ(x, c.adobe ? 0u : 300u) << c.name;
        TempDir dir;
        // The colour fields differ in phase between channels, so swapped channels or a wrong
        // colour transform would cost far more than quantisation does at quality 60.
        const Difference d = Compare(img, Djpeg(s, dir.path().string()));
        EXPECT_GT(d.psnr, 30) << c.name << " " << d.psnr;
    }
}

// One pixel, and a width that is not a multiple of 16 under 4:2:0: the padding repeats the edge.
TEST(EncoderStream, EdgePadding) {
    struct Case {
        int width, height, channels, sampling;
    } cases[] = {{1, 1, 1, 0}, {1, 1, 3, 0x30}, {17, 9, 3, 0x30}, {33, 3, 1, 0}};
    for (const Case& c : cases) {
        // Only the dimensions of this picture are used. The new pixels run from 90 to 96 and are
        // equal in all channels, so chroma is neutral and subsampling loses nothing.
        Image img = TestPicture(c.width, c.height, c.channels);
        // A smooth picture, so that what the decoder sees at the edge is the edge itself.
        for (size_t i = 0; i < img.pixels.size(); ++i)
            img.pixels[i] = static_cast<uint8_t>(90 + (i / img.channels) % 7);
        const EncodeResult r = EncodeStrips(img.pixels, c.width, c.height, c.channels * 8, 1, c.sampling, 98,
                                            {}, c.width * c.channels);
        ASSERT_EQ(r.result, JPGMsg_Ok) << c.width << "x" << c.height;
        TempDir dir;
        const Difference d = Compare(img, Djpeg(r.stream, dir.path().string()));
        EXPECT_LE(d.maxAbs, 6) << c.width << "x" << c.height;
    }
}

// Set-up refuses what it can judge alone; pixel order against pixel size, band height and stride
// come out only at the first strip. Either way the caller must end with id 0 and nothing left to
// release.
TEST(EncoderCalls, RefusedArgumentsReleaseTheId) {
    const Image img = TestPicture(40, 40, 3);
    struct Case {
        const char* name;
        int bits, order, sampling, quality, width, height;
        int64_t stride;
        std::vector<int> strips;
        int setUp, strip;  // expected results
    } cases[] = {
        {"16-bit", 16, 1, 0, 50, 40, 40, 120, {40}, JPGMsg_NotSupported, 0},
        {"sampling 8", 24, 1, 8, 50, 40, 40, 120, {40}, JPGMsg_BadParameter, 0},
        {"quality 101", 24, 1, 0, 101, 40, 40, 120, {40}, JPGMsg_BadParameter, 0},
        {"width 0", 24, 1, 0, 50, 0, 40, 120, {40}, JPGMsg_BadParameter, 0},
        {"width 65536", 24, 1, 0, 50, 65536, 40, 120, {40}, JPGMsg_NotSupported, 0},
        {"order 6", 24, 6, 0, 50, 40, 40, 120, {40}, JPGMsg_NotSupported, 0},
        {"order 5 of 3 bytes", 24, 5, 0, 50, 40, 40, 120, {40}, JPGMsg_Ok, JPGMsg_BadParameter},
        {"20-line band", 24, 1, 0, 50, 40, 40, 120, {20, 20}, JPGMsg_Ok, JPGMsg_BadParameter},
        {"short rows", 24, 1, 0, 50, 40, 40, 119, {40}, JPGMsg_Ok, JPGMsg_BadParameter},
        {"band past the height", 24, 1, 0, 50, 40, 40, 120, {48}, JPGMsg_Ok, JPGMsg_BadParameter},
    };
    for (const Case& c : cases) {
        int32_t id = 0;
        const int setUp =
            LMJPGJpegEncoder(&id, 0, c.sampling, c.quality, c.bits, c.order, c.width, c.height, 0, 0);
        EXPECT_EQ(setUp, c.setUp) << c.name;
        if (setUp < 0) {
            EXPECT_EQ(id, 0) << c.name;
            continue;
        }
        // The failing call clears id, so the number is kept to check that the state behind it is
        // gone too.
        const int held = id;
        // A value other than 0 shows that a refused strip really writes the size.
        uint64_t size = 77;
        int result = JPGMsg_Ok;
        int y = 0;
        for (int lines : c.strips) {
            // The band past the height must be refused before any row is read: 48 lines of 120
            // bytes are 5760, and the picture holds 4800.
            result = LMJPGWriteStrip(&id, img.pixels.data(), y, lines, c.stride, &size);
            if (result < 0) break;
            y += lines;
        }
        EXPECT_EQ(result, c.strip) << c.name;
        EXPECT_EQ(id, 0) << c.name;
        EXPECT_EQ(jpgStateOfId(held), nullptr) << c.name;
        EXPECT_EQ(size, 0u) << c.name;
    }
}

// Strips follow each other from the top; a gap or a repeat is refused, and a stream is fetched
// only once it is finished.
TEST(EncoderCalls, StripSequence) {
    const Image img = TestPicture(24, 48, 1);
    int32_t id = 0;
    uint64_t size = 0;
    ASSERT_EQ(LMJPGJpegEncoder(&id, 0, 0, 50, 8, 0, 24, 48, 0, 0), JPGMsg_Ok);
    ASSERT_EQ(LMJPGWriteStrip(&id, img.pixels.data(), 0, 16, 24, &size), JPGMsg_Ok);
    EXPECT_EQ(size, 0u);
    Bytes out(100000);
    // The call works on a copy, so id keeps the old number for the look-up that shows the early
    // fetch released the state.
    int32_t copy = id;
    EXPECT_EQ(LMJPGReadJFIF(&copy, out.data(), out.size()), JPGMsg_WrongSequence);
    EXPECT_EQ(jpgStateOfId(id), nullptr);

    ASSERT_EQ(LMJPGJpegEncoder(&id, 0, 0, 50, 8, 0, 24, 48, 0, 0), JPGMsg_Ok);
    ASSERT_EQ(LMJPGWriteStrip(&id, img.pixels.data(), 0, 16, 24, &size), JPGMsg_Ok);
    EXPECT_EQ(LMJPGWriteStrip(&id, img.pixels.data() + 32 * 24, 32, 16, 24, &size), JPGMsg_WrongSequence);
    EXPECT_EQ(id, 0);

    ASSERT_EQ(LMJPGJpegEncoder(&id, 0, 0, 50, 8, 0, 24, 48, 0, 0), JPGMsg_Ok);
    ASSERT_EQ(LMJPGWriteImage(&id, img.pixels.data(), 24, &size), JPGMsg_Ok);
    ASSERT_GT(size, 0u);
    // A buffer one byte short is refused, and this too releases the id. The finished stream is
    // lost, so a caller cannot retry with a larger buffer.
    EXPECT_EQ(LMJPGReadJFIF(&id, out.data(), size - 1), JPGMsg_BadParameter);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(LMJPGWriteImage(&id, img.pixels.data(), 24, &size), JPGMsg_WrongSequence);
}

// A noisy page at the finest quality outgrows the first 2 MiB of the entropy buffer.
TEST(EncoderStream, EntropyBufferGrows) {
    const int width = 1600, height = 800;
    Image img;
    img.width = width;
    img.height = height;
    img.channels = 3;
    img.pixels.resize(static_cast<size_t>(width) * height * 3);
    uint32_t state = 7;
    for (uint8_t& p : img.pixels) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<uint8_t>(state >> 24);
    }
    const EncodeResult r = EncodeStrips(img.pixels, width, height, 24, 1, 0, 100, {}, width * 3);
    ASSERT_EQ(r.result, JPGMsg_Ok);
    // Over 4 MiB from 3,840,000 samples is more than a byte per sample, well beyond the initial
    // buffer.
    EXPECT_GT(r.stream.size(), 4u << 20);
    // Bytes lost or misplaced while the buffer grew would corrupt the entropy code, which libjpeg
    // reports as an error or a warning.
    const Coefficients k = ReadCoefficients(r.stream);
    ASSERT_TRUE(k.ok);
    EXPECT_EQ(k.warnings, 0);
}

}  // namespace

namespace {

// Height 0 is coded as 65535 lines: the stream is finished only by the strip that reaches that row.
TEST(EncoderCalls, HeightZeroMeansTheLongestImage) {
    // A level of 128 becomes 0 after the level shift, so all coefficients are 0 and the decoded
    // picture can be expected to match exactly even at quality 50.
    const Bytes rows(static_cast<size_t>(8) * 65535, 0x80);
    int32_t id = 0;
    uint64_t size = 1;
    ASSERT_EQ(LMJPGJpegEncoder(&id, 0, 0, 50, 8, 0, 8, 0, 0, 0), JPGMsg_Ok);
    // 65520 is 4095 * 16, the last multiple of 16 below 65535. The remaining 15 lines are allowed
    // as a short strip only because they end the picture.
    ASSERT_EQ(LMJPGWriteStrip(&id, rows.data(), 0, 65520, 8, &size), JPGMsg_Ok);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(LMJPGWriteStrip(&id, rows.data() + 8 * 65520, 65520, 15, 8, &size), JPGMsg_Ok);
    ASSERT_GT(size, 0u);
    Bytes stream(size);
    ASSERT_EQ(LMJPGReadJFIF(&id, stream.data(), size), JPGMsg_Ok);
    const long sof = FindMarker(stream, 0xC0);
    ASSERT_GT(sof, 0);
    // The frame height sits at offsets 5 and 6, high byte first, and holds the number of lines
    // coded, not the 0 given to set-up.
    EXPECT_EQ((stream[static_cast<size_t>(sof) + 5] << 8) | stream[static_cast<size_t>(sof) + 6], 65535);
    const Image decoded = DecodeOurs(stream, 8, 0, 0);
    EXPECT_EQ(decoded.height, 65535);
    EXPECT_EQ(Compare(decoded, Image{8, 65535, 1, rows}).maxAbs, 0);
}

}  // namespace

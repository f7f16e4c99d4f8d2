/*
 * Checks the pixel conversions: gray and colour to black and white, colour to gray, the gamma
 * table, and rotation. Expected values come from small hand-worked rows, from a plain per-pixel
 * loop written in the test, or from the pamflip tool. The rotation tests go through one helper
 * that runs RotateImage either into a new block or in place and returns a copy of the result, so
 * both ways can be compared alike. Random sources use fixed seeds, which keeps a failure
 * repeatable.
 */
#include "core/Convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "Pnm.h"
#include "RandomBytes.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Black and white. ----

TEST(Gray2BW, PartialLastByteTakesTheFillBit) {
    // At threshold 128 the first eight pixels give 10101010, or 0xAA. The last four give 1010, and
    // the free low half of the byte is filled with ones or zeros, hence 0xAF or 0xA0.
    const Bytes row = {200, 10, 128, 127, 255, 0, 130, 1, /**/ 129, 5, 250, 0};
    struct Case {
        uint8_t fill;
        uint8_t second;
    } cases[] = {{255, 0xA0 | 0x0F}, {0, 0xA0}};
    for (const Case& c : cases) {
        // The preset 0x55 is the opposite of 0xAA, so bits that are only added and never cleared
        // would show.
        uint8_t out[2] = {0x55, 0x55};
        EXPECT_EQ(Gray2BW(out, row.data(), 1, 12, 2, 128, c.fill), 0);
        EXPECT_EQ(out[0], 0xAA) << "fill " << int{c.fill};
        EXPECT_EQ(out[1], c.second) << "fill " << int{c.fill};
    }
}

TEST(Gray2BW, DumpsItsOutputOnlyWhenDumpsAreOn) {
    const Bytes row(16, 200);
    for (uint32_t word : {0u, 0x40000000u}) {
        // Each pass gets its own folder, so a dump from one setting cannot be mistaken for the
        // other's.
        TempDir dir;
        ScopedDebugWord debug(word, dir.path().c_str());
        uint8_t out[2] = {};
        Gray2BW(out, row.data(), 1, 16, 2, 128, 0);
        EXPECT_EQ(std::filesystem::exists(dir.file("dropbw_out.tif")), word != 0) << std::hex << word;
    }
}

TEST(Gray2BW, ThresholdsCompareAtLeast) {
    // The values sit on both sides of the thresholds. At 100 the row gives 01101101, or 0x6D: 100
    // itself counts as white and 99 does not. Threshold 0 makes even a 0 pixel white.
    const Bytes row = {99, 100, 101, 0, 255, 100, 99, 200};
    struct Case {
        uint8_t threshold;
        uint8_t expected;
    } cases[] = {{100, 0x6D}, {128, 0x09}, {1, 0xEF}, {0, 0xFF}, {255, 0x08}};
    for (const Case& c : cases) {
        uint8_t out = 0;
        Gray2BW(&out, row.data(), 1, 8, 1, c.threshold, 0);
        EXPECT_EQ(out, c.expected) << "threshold " << int{c.threshold};
    }
}

TEST(Gray2BW, InPlaceEqualsSeparate) {
    // 21 pixels fill 2 bytes and 5 bits. Output row r starts at 3r and its input at 21r, so a
    // conversion that runs from front to back does not overwrite pixels it has yet to read.
    const long lines = 5, inbytes = 21, outbytes = 3;
    Bytes src = RandomBytes(lines * inbytes, 7);
    Bytes separate(lines * outbytes);
    // This call has to come first, because the in-place call destroys the source.
    Gray2BW(separate.data(), src.data(), lines, inbytes, outbytes, 128, 255);
    Gray2BW(src.data(), src.data(), lines, inbytes, outbytes, 128, 255);
    EXPECT_EQ(Bytes(src.begin(), src.begin() + lines * outbytes), separate);
}

TEST(Color2BW, FilterPicksTheChannelAndExtraBytesTakeTheFill) {
    // 9 pixels of which channel 0, 1 or 2 alone is bright, row of 27 bytes, 5 output bytes.
    Bytes row;
    // Pixel p is bright in channel p % 3 only, so the output reveals which channel was read.
    // Channel 0 gives 10010010 (0x92), channel 1 gives 0x49 and channel 2 gives 0x24. Pixel 8
    // belongs to channel 2, so only filter 3 sets the first bit of the second byte.
    for (int p = 0; p < 9; ++p) {
        row.push_back(p % 3 == 0 ? 200 : 0);
        row.push_back(p % 3 == 1 ? 200 : 0);
        row.push_back(p % 3 == 2 ? 200 : 0);
    }
    struct Case {
        uint8_t filter;
        uint8_t first;
        uint8_t second;  // pixel 8, then 7 fill bits (fill 0xC8 >= 100)
    } cases[] = {{1, 0x92, 0x7F}, {0, 0x92, 0x7F}, {9, 0x92, 0x7F}, {2, 0x49, 0x7F}, {3, 0x24, 0xFF}};
    for (const Case& c : cases) {
        uint8_t out[5];
        memset(out, 0x11, sizeof out);
        EXPECT_EQ(Color2BW(out, row.data(), 1, 27, 5, 100, 0xC8, c.filter), 0);
        EXPECT_EQ(out[0], c.first) << "filter " << int{c.filter};
        EXPECT_EQ(out[1], c.second) << "filter " << int{c.filter};
        // Bytes past the last pixel take the fill value itself. Only the free bits of a shared
        // byte take it as black or white, by comparing it with the threshold.
        EXPECT_EQ(out[2], 0xC8);
        EXPECT_EQ(out[4], 0xC8);
    }
}

TEST(Color2BW, Threshold128MatchesTheGeneralComparison) {
    // 75 bytes are 25 pixels, one more than three full output bytes hold, so the partly filled
    // last byte is covered too.
    Bytes src = RandomBytes(4 * 75, 3);
    Bytes at128(4 * 4), general(4 * 4);
    Color2BW(at128.data(), src.data(), 4, 75, 4, 128, 255, 2);
    // The top-bit shortcut against a plain per-pixel comparison of channel 1.
    for (long r = 0; r < 4; ++r) {
        for (long p = 0; p < 25; ++p) {
            const bool white = src[r * 75 + 3 * p + 1] >= 128;
            // Works because `general` starts as zeros, so only white pixels need setting. Pixel
            // 10, for example, is bit 0x20 of byte 1.
            if (white) general[r * 4 + p / 8] |= static_cast<uint8_t>(0x80 >> (p % 8));
        }
        general[r * 4 + 3] |= 0x7F;  // pixel 24 is the first bit of byte 3, the rest fill bits
    }
    EXPECT_EQ(at128, general);
}

// ---- Gray. ----

TEST(Color2Gray, FiltersAndMix) {
    // Three different channels make each filter's choice visible. The mix of 155 fits weights of
    // 3, 6 and 1 tenths: 30 + 120 + 5. Filter 4 gives the same value as filter 1.
    const uint8_t pixel[3] = {100, 200, 50};
    struct Case {
        uint8_t filter;
        uint8_t gray;
    } cases[] = {{0, 155}, {1, 100}, {2, 200}, {3, 50}, {4, 100}};
    for (const Case& c : cases) {
        uint8_t out = 0;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(Color2GrayImage(&out, pixel, 24, 1, 1, c.filter, &w, &h), 0);
        EXPECT_EQ(out, c.gray) << "filter " << int{c.filter};
        EXPECT_EQ(w, 1u);
        EXPECT_EQ(h, 1u);
    }
}

TEST(Color2Gray, ArgumentBlockDescribesPackedRows) {
    // Two rows of two pixels, packed: no row padding is consulted.
    const uint8_t src[12] = {100, 200, 50, 0, 0, 0, 255, 255, 255, 30, 60, 90};
    NIDATA ni{};
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = 2;
    ni.InImage.Line = 2;
    // Deliberately wrong for a row of 6 bytes: stepping by 100 would put the second row outside
    // the 12-byte source.
    ni.InImage.BytesPerLine = 100;
    ni.OutImage.Gray.ColorFilter = 0;
    uint8_t out[4] = {};
    EXPECT_EQ(Color2Gray(out, src, &ni), 0);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{155, 0, 255, 54}));
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 2u);  // packed: compare a copy
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, 2u);
}

TEST(Color2Gray, EightBitInputIsCopied) {
    const Bytes src = {1, 2, 3, 4, 5, 6};
    Bytes out(6);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(Color2GrayImage(out.data(), src.data(), 8, 3, 2, 0, &w, &h), 0);
    EXPECT_EQ(out, src);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    // With 8-bit input a null output is accepted and the call still returns 0.
    EXPECT_EQ(Color2GrayImage(nullptr, src.data(), 8, 3, 2, 0, &w, &h), 0);
}

// ---- Gamma table. ----

struct GammaCase {
    // The neutral settings are 100, 100, 255, 0 and 100, as in the "identity" case; the other
    // cases move away from them to isolate one effect at a time.
    const char* name;
    int brightness, contrast, highlight, shadow;
    uint16_t gamma;
    bool invert;
    // Expected entries at levels 0, 1, 64, 128, 254, 255.
    uint8_t at[6];
};

TEST(MakeGammaTable, Cases) {
    const int levels[6] = {0, 1, 64, 128, 254, 255};
    // Full brightness adds 127 and clips, so 64 becomes 191 and 128 becomes 255; the lowest
    // subtracts 127, so 128 becomes 1. Inverting gives 255 - v, but a gamma of 0 yields zeros with
    // or without it. With levels 64 to 191, input 128 becomes (128 - 64) * 255 / 127 = 128.5,
    // stored as 128.
    const GammaCase cases[] = {
        {"identity", 100, 100, 255, 0, 100, false, {0, 1, 64, 128, 254, 255}},
        {"gamma0", 100, 100, 255, 0, 0, false, {0, 0, 0, 0, 0, 0}},
        {"gamma0Invert", 100, 100, 255, 0, 0, true, {0, 0, 0, 0, 0, 0}},
        {"invert", 100, 100, 255, 0, 100, true, {255, 254, 191, 127, 1, 0}},
        {"brightnessMax", 200, 100, 255, 0, 100, false, {127, 128, 191, 255, 255, 255}},
        {"brightnessMin", 0, 100, 255, 0, 100, false, {0, 0, 0, 1, 127, 128}},
        // C = -127 squeezes everything to 127..128.
        {"contrastMin", 100, 0, 255, 0, 100, false, {127, 127, 127, 127, 127, 128}},
        // C = 127: d = 127, lo = 127, hi = 127, D = 1.
        {"contrastMax", 100, 200, 255, 0, 100, false, {0, 0, 0, 255, 255, 255}},
        // Levels 64..191: lo = 64, hi = 64, D = 127.
        {"levels", 100, 100, 191, 64, 100, false, {0, 0, 0, 128, 255, 255}},
        // Gamma 2.0: 255 (v / 255)^0.5 + 0.5.
        {"gamma200", 100, 100, 255, 0, 200, false, {0, 16, 128, 181, 254, 255}},
    };
    for (const GammaCase& c : cases) {
        uint8_t table[256];
        // The filler exposes entries that the function fails to write.
        memset(table, 0x33, sizeof table);
        MakeGammaTable(table, c.brightness, c.contrast, c.highlight, c.shadow, c.gamma, c.invert);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(table[levels[i]], c.at[i]) << c.name << " at " << levels[i];
    }
    uint8_t identity[256];
    MakeGammaTable(identity, 100, 100, 255, 0, 100, false);
    // The cases above look at six levels only; here the neutral table is checked in full.
    for (int v = 0; v < 256; ++v) ASSERT_EQ(identity[v], v);
}

// ---- Rotation. ----

struct Rotated {
    // The sizes start at -1 and the data stays empty, so a refused turn cannot pass for a real
    // result.
    long result;
    Bytes data;
    int64_t bpl = -1, width = -1, height = -1;
};

// `src` is taken by value, so an in-place turn changes a private copy and the caller can use its
// source again.
Rotated Rotate(Bytes src, int bits, long w, long h, long bpl, long angle, bool inPlace = false) {
    Rotated r;
    // A null pointer asks RotateImage to allocate the output; pointing it at the source asks for a
    // turn in place.
    uint8_t* des = inPlace ? src.data() : nullptr;
    r.result = RotateImage(src.data(), &des, bits, w, h, bpl, &r.bpl, &r.width, &r.height, angle);
    if (r.result == 0) {
        const uint8_t* out = inPlace ? src.data() : des;
        r.data.assign(out, out + r.bpl * r.height);
    }
    // In place, `des` points into the vector, which frees its own memory.
    if (!inPlace) FreeMemory(des);
    return r;
}

TEST(RotateImage, QuarterTurnOfThreeByTwo) {
    // 1 2 3 / 4 5 6 turned counter-clockwise: 3 6 / 2 5 / 1 4.
    const Rotated r = Rotate({1, 2, 3, 4, 5, 6}, 8, 3, 2, 3, kAngle90);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 3);
    EXPECT_EQ(r.bpl, 2);
    EXPECT_EQ(r.data, (Bytes{3, 6, 2, 5, 1, 4}));
}

// `kind` is the digit of the PNM type: 4 for bits, 5 for gray, 6 for colour. `angle` and `flag`
// must describe the same turn, since nothing else ties the library's call to the tool's.
struct PamflipCase {
    char kind;  // PNM kind
    long width, height;
    long angle;
    const char* flag;
};

std::ostream& operator<<(std::ostream& os, const PamflipCase& c) {
    return os << "P" << c.kind << " " << c.width << "x" << c.height << " " << c.flag;
}

class RotateMatchesPamflip : public ::testing::TestWithParam<PamflipCase> {};

TEST_P(RotateMatchesPamflip, ByteForByte) {
    const PamflipCase& c = GetParam();
    TempDir dir;
    PnmImage in;
    in.kind = c.kind;
    in.width = c.width;
    in.height = c.height;
    // The seed depends on width and angle, so a given case sees the same pixels in every run.
    in.data =
        RandomBytes(static_cast<size_t>(in.RowBytes() * in.height), static_cast<unsigned>(c.width * c.angle));
    ASSERT_TRUE(WritePnm(dir.file("in.pnm"), in));
    const std::string command =
        std::string("pamflip ") + c.flag + " " + dir.file("in.pnm") + " > " + dir.file("out.pnm");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    PnmImage expected;
    ASSERT_TRUE(ReadPnm(dir.file("out.pnm"), &expected));

    // PBM has 1 = black, the library 1 = white.
    const bool bits = c.kind == '4';
    Bytes source = in.data;
    if (bits) {
        // Inverted on the way in and again on the way out. The 1-bit widths are multiples of 8, so
        // there are no padding bits for this to disturb.
        for (auto& b : source) b = static_cast<uint8_t>(~b);
    }
    const int depth = bits ? 1 : c.kind == '5' ? 8 : 24;
    // A packed image needs the same space after a quarter turn, which lets it fit in place: in
    // colour, 11 by 5 is 33 * 5 = 165 bytes, and turned it is 15 * 11 = 165.
    for (bool inPlace : {false, true}) {
        const Rotated r = Rotate(source, depth, c.width, c.height, in.RowBytes(), c.angle, inPlace);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.width, expected.width);
        EXPECT_EQ(r.height, expected.height);
        EXPECT_EQ(r.bpl, expected.RowBytes());
        Bytes got = r.data;
        if (bits) {
            for (auto& b : got) b = static_cast<uint8_t>(~b);
        }
        EXPECT_TRUE(got == expected.data) << (inPlace ? "in place" : "separate");
    }
}

// The 1-bit sizes are multiples of 8 both ways, because other sizes follow rules of the library's
// own, which the next test covers without pamflip.
INSTANTIATE_TEST_SUITE_P(
    Netpbm, RotateMatchesPamflip,
    ::testing::Values(
        PamflipCase{'5', 13, 7, kAngle90, "-r90"}, PamflipCase{'5', 13, 7, kAngle270, "-r270"},
        PamflipCase{'5', 13, 7, kAngle180, "-r180"}, PamflipCase{'5', 130, 67, kAngle90, "-r90"},
        PamflipCase{'6', 11, 5, kAngle90, "-r90"}, PamflipCase{'6', 11, 5, kAngle270, "-r270"},
        PamflipCase{'6', 11, 5, kAngle180, "-r180"}, PamflipCase{'6', 70, 129, kAngle270, "-r270"},
        PamflipCase{'4', 16, 24, kAngle90, "-r90"}, PamflipCase{'4', 16, 24, kAngle270, "-r270"},
        PamflipCase{'4', 16, 24, kAngle180, "-r180"}, PamflipCase{'4', 72, 40, kAngle90, "-r90"},
        PamflipCase{'4', 72, 40, kAngle270, "-r270"}, PamflipCase{'4', 72, 40, kAngle180, "-r180"}));

// Other 1-bit sizes: the padded width is content, H mod 8 rows are dropped (last ones at 11520, first at
// 34560).
bool Bit(const Bytes& d, long bpl, long x, long y) {
    // The leftmost pixel is the top bit of its byte: x = 10 is read from byte 1 with a shift of 5.
    return (d[y * bpl + x / 8] >> (7 - x % 8)) & 1;
}

TEST(RotateImage, OneBitOddSizesFollowThePaddedWidth) {
    // Two bytes per row make the 13 pixels count as 16, and a quarter turn keeps 8 of the 11 rows,
    // so its output is 8 wide and 16 high. The half turn keeps all 11 rows.
    const long w = 13, h = 11, bpl = 2, wp = 16, h8 = 8;
    const Bytes src = RandomBytes(bpl * h, 99);
    struct Case {
        long angle;
        int64_t width, height, outBpl;
    } cases[] = {{kAngle90, h8, wp, 1}, {kAngle270, h8, wp, 1}, {kAngle180, wp, h, bpl}};
    for (const Case& c : cases) {
        const Rotated r = Rotate(src, 1, w, h, bpl, c.angle);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.bpl, c.outBpl);
        // Walks the output and looks up the source pixel for each position, so no output bit goes
        // unchecked.
        for (long y = 0; y < r.height; ++y) {
            for (long x = 0; x < r.width; ++x) {
                long sx, sy;
                if (c.angle == kAngle90) {  // out(y, Wp - 1 - x) = src(x, y)
                    // Here x runs from 0 to 7 and is the source row, so rows 8 to 10 are the ones
                    // left out.
                    sx = wp - 1 - y, sy = x;
                } else if (c.angle == kAngle270) {  // out(H - 1 - y, x) = src(x, y), y >= H mod 8
                    // With x from 0 to 7 the source row runs from 10 down to 3, so rows 0 to 2 are
                    // left out.
                    sx = y, sy = h - 1 - x;
                } else {
                    sx = wp - 1 - x, sy = h - 1 - y;
                }
                ASSERT_EQ(Bit(r.data, r.bpl, x, y), Bit(src, bpl, sx, sy))
                    << c.angle << " at " << x << "," << y;
            }
        }
    }
}

TEST(RotateImage, TwoHalfTurnsGiveTheSourceBack) {
    const Bytes src = RandomBytes(3 * 9, 5);
    // 24 pixels fill 3 bytes exactly, so padding cannot shift the image. With 9 rows the middle
    // one stays where it is and is only mirrored, a case the in-place turn must handle separately
    // from swapping pairs of rows.
    const Rotated once = Rotate(src, 1, 24, 9, 3, kAngle180);
    const Rotated twice = Rotate(once.data, 1, 24, 9, 3, kAngle180);
    EXPECT_EQ(twice.data, src);
    const Rotated inPlace = Rotate(src, 1, 24, 9, 3, kAngle180, true);
    EXPECT_EQ(inPlace.data, once.data);
}

TEST(RotateImage, AngleZeroCopies) {
    const Bytes src = RandomBytes(4 * 6, 8);
    const Rotated r = Rotate(src, 8, 4, 6, 4, 0);
    EXPECT_EQ(r.data, src);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 6);
    // Source and destination are the same memory here, and the pixels must survive the copy.
    const Rotated same = Rotate(src, 8, 4, 6, 4, 0, true);
    EXPECT_EQ(same.data, src);
}

// Turned, the image is 2 pixels wide and 5 high: 6 bytes a row and 30 in all, well within the 4096
// on offer. The pointer must not change, and the block remains the caller's to free.
TEST(RotateImage, ReusesALargeEnoughCallerBlock) {
    Bytes src = RandomBytes(30, 1);
    auto* block = static_cast<uint8_t*>(AllocateMemory(nullptr, 4096, 0));
    uint8_t* des = block;
    int64_t bpl = 0, w = 0, h = 0;
    ASSERT_EQ(RotateImage(src.data(), &des, 24, 5, 2, 15, &bpl, &w, &h, kAngle270), 0);
    EXPECT_EQ(des, block);
    EXPECT_EQ(bpl, 6);
    FreeMemory(des);
}

TEST(RotateImage, RefusesWhatItCannotTurn) {
    Bytes src(64, 1);
    // The rows refused with SS_BADARGUMENT are one byte short or have an empty or negative side: 4
    // colour pixels need 12 bytes, not 11, and 17 bits need 3 bytes, not 2. Other depths and
    // angles, a negative quarter turn included, give SS_NOTSUPPORT.
    struct Case {
        int bits;
        long w, h, bpl, angle;
        long result;
    } cases[] = {
        {16, 4, 4, 8, kAngle90, SS_NOTSUPPORT},  {32, 4, 4, 16, kAngle180, SS_NOTSUPPORT},
        {8, 4, 4, 4, 100, SS_NOTSUPPORT},        {8, 4, 4, 4, -kAngle90, SS_NOTSUPPORT},
        {8, 4, 4, 3, kAngle90, SS_BADARGUMENT},  {24, 4, 4, 11, kAngle180, SS_BADARGUMENT},
        {1, 17, 2, 2, kAngle90, SS_BADARGUMENT}, {8, 0, 4, 4, kAngle90, SS_BADARGUMENT},
        {8, 4, -1, 4, kAngle90, SS_BADARGUMENT},
    };
    for (const Case& c : cases) {
        uint8_t* des = nullptr;
        // A refusal must come before anything is written, so the sizes keep their -7 and no block
        // is allocated.
        int64_t bpl = -7, w = -7, h = -7;
        EXPECT_EQ(RotateImage(src.data(), &des, c.bits, c.w, c.h, c.bpl, &bpl, &w, &h, c.angle), c.result)
            << c.bits << " bits, angle " << c.angle;
        EXPECT_EQ(des, nullptr);
        EXPECT_EQ(bpl, -7);
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
    }
}

}  // namespace

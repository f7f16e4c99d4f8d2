// The G4 coder against the code tables, a T.6 decoder (fax2tiff) and a TIFF reader (tiffcp); the size
// estimate against the coder; SaveBWToG4Tiff's block, size bytes and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BWPages.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "blankpage/BPG4Coder.h"
#include "blankpage/BPT4Codes.h"
#include "blankpage/BPstatistics.h"
#include "core/Memory.h"

namespace {

// What one coder call gave back. The result starts at -1, so a Coded that was never filled in
// cannot pass for a success, which is 0.
struct Coded {
    long result = -1;
    std::vector<uint8_t> stream;
    uint64_t bits = 0;
};

// Copies the coder's output into a vector and frees the coder's block at once, so callers own no
// raw memory. The block is read and freed only when the result is 0; after a failure the stream
// stays empty, and callers check the result before they use it.
Coded Encode(const BWPage& page) {
    Coded c;
    unsigned char* stream = nullptr;
    uint64_t bytes = 0;
    c.result = G4EncodePage(page.bytes.data(), page.height, page.rowBytes(), &stream, &bytes, &c.bits);
    if (c.result == 0) {
        c.stream.assign(stream, stream + bytes);
        FreeMemory(stream);
    }
    return c;
}

// Writes each byte as two digits and a space, the last one too, so expected literals need a
// trailing space as in "99 8A 00 20 02 ". The buffer of 4 holds the two digits, the space and the
// terminator.
std::string Hex(const std::vector<uint8_t>& v) {
    std::string s;
    char b[4];
    for (uint8_t x : v) {
        snprintf(b, sizeof b, "%02X ", x);
        s += b;
    }
    return s;
}

// A failed ASSERT leaves only this function: the test is marked as failed, but the caller goes on
// to its next line.
void WriteFile(const std::string& path, const void* data, size_t n) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(data, 1, n, f), n);
    fclose(f);
}

// Compares whole bytes, padding bits included, which works because the widths in DecodeCases are
// all multiples of 8. The decoded image may have more rows or longer rows than the page; only the
// page's own rows and bytes are looked at.
void ExpectSameBits(const BWPage& page, const TiffImage& image, const std::string& what) {
    ASSERT_TRUE(image.ok) << what;
    ASSERT_GE(image.rows.size(), page.height) << what;
    for (uint32_t y = 0; y < page.height; ++y) {
        const std::vector<uint8_t>& row = image.rows[y];
        ASSERT_GE(row.size(), page.rowBytes()) << what;
        ASSERT_EQ(0, std::memcmp(row.data(), &page.bytes[y * page.rowBytes()], page.rowBytes()))
            << what << " row " << y;
    }
}

// At two bytes a row, byte 3 is the right half of the second row, and cleared bits are black. The
// code is V0 for the white row (1), then H (3), white 8 (5) and black 8 (6): 15 bits, and 39 with
// the 24 closing bits.
BWPage Row16x2(bool secondHalfBlack) {
    BWPage p = WhitePage(16, 2);
    if (secondHalfBlack) p.bytes[3] = 0x00;
    return p;
}

// Each run is a pair of first pixel and length, not first and last. Runs are not clipped, so they
// must end within w. With firstOnly the rows below the first stay white.
BWPage Rows(uint32_t w, const std::vector<std::pair<uint32_t, uint32_t>>& blackRuns, uint32_t h,
            bool firstOnly) {
    BWPage p = WhitePage(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        if (firstOnly && y > 0) break;
        for (const auto& run : blackRuns) {
            for (uint32_t x = run.first; x < run.first + run.second; ++x) p.set(x, y, false);
        }
    }
    return p;
}

// The bit count includes the 24 bits of the two end-of-line codes that close each stream; that is
// why the page of height 0 still has 24.
struct VectorCase {
    const char* name;
    BWPage page;
    uint64_t bits;
    std::vector<uint8_t> bytes;  // empty: only the bit count is fixed
};

class G4Vectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(G4Vectors, CodesExactly) {
    const VectorCase& c = GetParam();
    const Coded coded = Encode(c.page);
    ASSERT_EQ(coded.result, 0);
    EXPECT_EQ(coded.bits, c.bits);
    // The last byte is filled up, so the stream length is the bit count rounded up to whole bytes:
    // 39 bits take 5 bytes.
    EXPECT_EQ(coded.stream.size(), (c.bits + 7) / 8);
    if (!c.bytes.empty()) {
        EXPECT_EQ(Hex(coded.stream), Hex(c.bytes));
    }
}

// Last row below a white row: VL3 then V0.
BWPage VL3Page() {
    BWPage p = WhitePage(32, 2);
    // Pixels 29 to 31 are black. The white row above has its next colour change only at the edge,
    // 32, so the change at 29 lies 3 to the left, the furthest a vertical mode reaches.
    for (uint32_t x = 29; x < 32; ++x) p.set(x, 1, false);
    return p;
}

// Expected counts are summed by hand from the code tables. For black_7_then_white_1 the first row
// is H (3), white 16 (6), black 7 (5) and V0 (1); the second row repeats it with three V0. That
// makes 15 + 3, and 42 with the closing 24.
INSTANTIATE_TEST_SUITE_P(
    Pages, G4Vectors,
    ::testing::Values(VectorCase{"white16x2", WhitePage(16, 2), 26, {0xC0, 0x04, 0x00, 0x40}},
                      VectorCase{"half_black_second_row", Row16x2(true), 39, {0x99, 0x8A, 0x00, 0x20, 0x02}},
                      VectorCase{"height0", WhitePage(16, 0), 24, {0x00, 0x10, 0x01}},
                      VectorCase{"black_7_then_white_1",
                                 Rows(24, {{16, 7}}, 2, false),
                                 42,
                                 {0x35, 0x0F, 0xC0, 0x04, 0x00, 0x40}},
                      // H(3) white 29 (8) black 3 (2), no V0 after a pair that ends at the edge.
                      VectorCase{"first_row_pair_to_edge", Rows(32, {{29, 3}}, 1, true), 13 + 24, {}},
                      // V0, then VL3 (7) and V0.
                      VectorCase{"later_row_vl3", VL3Page(), 1 + 7 + 1 + 24, {}},
                      // H(3) white 0 (8) black 1 (3), then V0 for the white rest.
                      VectorCase{"row_starts_black", Rows(16, {{0, 1}}, 1, true), 3 + 8 + 3 + 1 + 24, {}},
                      // H(3) white 1 (6) black 1 (3), eight times.
                      VectorCase{"alternating_first_row", CheckerPage(16, 1), 96 + 24, {}}),
    [](const auto& i) { return std::string(i.param.name); });

// Records code words and row ends, and packs the bits as G4EncodePage does.
struct CodeLog {
    // Code words as pairs of bits and length. A row end goes in as the row number with length 0,
    // which no code word has, so comparing two logs also compares where each row stops.
    std::vector<std::pair<uint16_t, uint8_t>> codes;
    std::vector<uint8_t> packed;
    uint64_t bits = 0;

    void Put(const T4Code& code) {
        codes.emplace_back(code.bits, code.length);
        // Bits go out from the highest of the code word down, into each byte from its high bit. A
        // new zero byte is opened when the count reaches a multiple of 8, so only 1 bits need to
        // be set.
        for (int i = code.length - 1; i >= 0; --i, ++bits) {
            if (bits % 8 == 0) packed.push_back(0);
            if ((code.bits >> i) & 1) packed.back() = uint8_t(packed.back() | (0x80 >> (bits % 8)));
        }
    }
    bool RowEnd(uint32_t y) {
        codes.emplace_back(uint16_t(y), 0);
        return true;
    }
};

// Pages of runs of random length (short runs, long runs, both), each row a copy of the row above with
// some runs moved, so that every mode occurs: the packed rows give the codes of the plane of one byte a
// cell, and G4EncodePage their bits.
TEST(G4Rows, PackedRowsCodeAsThePlane) {
    // The fixed seed gives the same pages on each run. The values are reduced with % because the
    // standard fixes the output of mt19937 but not that of its distributions. An added or removed
    // call to random() changes all pages after it.
    std::mt19937 random(12106);
    const uint32_t widths[] = {8, 16, 56, 64, 72, 128, 200, 1728};
    for (uint32_t width : widths) {
        for (int density = 0; density < 4; ++density) {
            const uint32_t height = 1 + random() % 40;
            BWPage page = WhitePage(width, height);
            // The longest run decides which codes turn up: up to 3 or 20 gives terminating codes
            // alone, 300 brings in make-up codes, and 3000 can fill a row of 1728. A run that
            // passes the right edge is clipped there.
            const uint32_t longest = density == 0 ? 3 : density == 1 ? 20 : density == 2 ? 300 : 3000;
            for (uint32_t y = 0; y < height; ++y) {
                bool white = random() % 2 == 0;
                for (uint32_t x = 0; x < width;) {
                    const uint32_t run = 1 + random() % longest;
                    for (uint32_t i = x; i < std::min(width, x + run); ++i) page.set(i, y, white);
                    x += run;
                    white = !white;
                }
                if (y > 0 && random() % 3 != 0) {
                    // Mostly the row above, shifted by up to 4 cells.
                    const int shift = int(random() % 9) - 4;
                    // The shift runs from -4 to 4, one beyond the 3 pixels a vertical mode can
                    // express, so changes just out of its reach occur as well. Source cells
                    // outside the row are clamped to the edge cell. About one cell in 50 keeps its
                    // own random colour, which breaks up runs.
                    for (uint32_t x = 0; x < width; ++x) {
                        const int from = std::clamp(int(x) + shift, 0, int(width) - 1);
                        if (random() % 50 != 0) page.set(x, y, page.white(uint32_t(from), y - 1));
                    }
                }
            }
            // The plane holds 1 for black, the reverse of the packed page, where a set bit is
            // white.
            std::vector<uint8_t> plane(size_t(width) * height);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) plane[size_t(y) * width + x] = page.white(x, y) ? 0 : 1;
            CodeLog fromPlane, fromPacked;
            g4::CodePlane(plane.data(), width, height, fromPlane);
            g4::CodeRows<g4::PackedRows>(page.bytes.data(), page.rowBytes(), width, height, fromPacked);
            ASSERT_EQ(fromPacked.codes, fromPlane.codes)
                << width << " x " << height << " density " << density;
            // CodePlane logs the rows alone, while G4EncodePage also closes the stream. The two
            // end-of-line codes are therefore added by hand, and only after the two logs have been
            // compared, since neither holds them at that point.
            fromPlane.Put(kT4EndOfLine);
            fromPlane.Put(kT4EndOfLine);
            const Coded coded = Encode(page);
            ASSERT_EQ(coded.result, 0);
            EXPECT_EQ(coded.bits, fromPlane.bits);
            EXPECT_EQ(coded.stream, fromPlane.packed) << width << " x " << height << " density " << density;
        }
    }
}

// Returns the lengths of the code words for one run, in the order they are put out. Colour 0 is
// white and 1 is black; the lengths are enough here to tell which table a code came from.
std::vector<int> RunLengths(uint32_t n, int colour) {
    std::vector<int> lengths;
    PutT4Run(n, colour, [&](const T4Code& c) { lengths.push_back(c.length); });
    return lengths;
}

TEST(G4Runs, LongRunsUseTheExtendedMakeUpCodes) {
    // 2560: make-up 2560 (12) + terminating 0 (white 8, black 10).
    EXPECT_EQ(RunLengths(2560, 0), (std::vector<int>{12, 8}));
    EXPECT_EQ(RunLengths(2561, 0), (std::vector<int>{12, 6}));
    // The 2560 code is repeated as long as it fits, and a terminating code always closes the run,
    // even for a rest of 0: 5120 black gives 12, 12 and then the 10 bits of black 0.
    EXPECT_EQ(RunLengths(5120, 1), (std::vector<int>{12, 12, 10}));
    // 2652 white: 2560 (12), make-up 64 (5), terminating 28 (7).
    EXPECT_EQ(RunLengths(2652, 0), (std::vector<int>{12, 5, 7}));
    // The colour's own make-up table up to 1728, the shared one from 1792.
    EXPECT_EQ(RunLengths(1728, 1), (std::vector<int>{13, 10}));
    EXPECT_EQ(RunLengths(1792, 1), (std::vector<int>{11, 10}));
}

TEST(G4Runs, CodeTablesArePrefixFree) {
    // A terminating or make-up code of one colour never starts another of the same colour.
    for (int colour = 0; colour < 2; ++colour) {
        // The codes follow each other with no separator, so a decoder can split them only if none
        // is the start of another. The extended make-up codes serve both colours and are checked
        // against each colour's set.
        std::vector<T4Code> all(std::begin(kT4Terminating[colour]), std::end(kT4Terminating[colour]));
        all.insert(all.end(), std::begin(kT4MakeUp[colour]), std::end(kT4MakeUp[colour]));
        all.insert(all.end(), std::begin(kT4ExtendedMakeUp), std::end(kT4ExtendedMakeUp));
        for (size_t i = 0; i < all.size(); ++i) {
            for (size_t j = 0; j < all.size(); ++j) {
                if (i == j || all[i].length > all[j].length) continue;
                // The shift leaves the leading bits of the longer code, as many as the shorter one
                // has: for lengths 5 and 8 the lower 3 bits drop out. Equal lengths give a shift
                // of 0, so duplicates are found too. Pairs with the longer code first are skipped,
                // as they come up again in the other order.
                const int shift = all[j].length - all[i].length;
                EXPECT_NE(all[j].bits >> shift, all[i].bits) << colour << " " << i << " " << j;
            }
        }
    }
}

struct DecodeCase {
    std::string name;
    BWPage page;
};

std::vector<DecodeCase> DecodeCases() {
    std::vector<DecodeCase> cases;
    const uint32_t widths[] = {8, 16, 24, 64, 200, 1000, 1728, 2560, 2568, 4096};
    const uint32_t heights[] = {1, 2, 7, 100, 300};
    unsigned seed = 1;
    for (uint32_t w : widths) {
        for (uint32_t h : heights) {
            // Of these sizes only 4096x300 is over a million pixels. It is skipped before the seed
            // moves on, so it does not disturb the cycle of page kinds.
            if (uint64_t{w} * h > 1000000) continue;
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            // Five kinds over five heights tie each height to one kind: 1 row is text, 2 checker,
            // 7 white, 100 black and 300 random. Adding or removing a height changes this pairing.
            // The seed has already moved on when it reaches the page maker.
            switch (seed++ % 5) {
                case 0:
                    cases.push_back({"random_" + size, RandomPage(w, h, seed)});
                    break;
                case 1:
                    cases.push_back({"text_" + size, TextPage(w, h, seed)});
                    break;
                case 2:
                    cases.push_back({"checker_" + size, CheckerPage(w, h)});
                    break;
                case 3:
                    cases.push_back({"white_" + size, WhitePage(w, h)});
                    break;
                default:
                    cases.push_back({"black_" + size, BlackPage(w, h)});
                    break;
            }
        }
    }
    // Neither name can clash with one from the loop, which skips 4096x300 and has no height of
    // 200. Test names must be unique.
    cases.push_back({"text_4096x300", TextPage(4096, 300, 77)});
    cases.push_back({"random_4096x200", RandomPage(4096, 200, 78)});
    return cases;
}

class G4Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(G4Decode, BareStreamDecodesToThePage) {
    const BWPage& page = GetParam().page;
    const Coded coded = Encode(page);
    ASSERT_EQ(coded.result, 0);
    TempDir dir;
    WriteFile(dir.file("page.g4"), coded.stream.data(), coded.stream.size());
    // A bare stream carries no dimensions, so the width has to be given with -X; the number of
    // rows comes from the closing code. -4 selects G4 and -M says that bytes are filled from the
    // high bit, as the coder does.
    const std::string command = std::string(FAX2TIFF) + " -4 -M -z -X " + std::to_string(page.width) +
                                " -o '" + dir.file("decoded.tif") + "' '" + dir.file("page.g4") +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ExpectSameBits(page, ReadTiff(dir.file("decoded.tif")), "fax2tiff");
}

TEST_P(G4Decode, TiffFormDecodesToThePage) {
    const BWPage& page = GetParam().page;
    NIDATA ni{};
    // 1 asks for the stream inside a TIFF, 2 for the bare stream.
    ni.OutImage.BW.Compression = 1;
    std::vector<uint8_t> copy = page.bytes;
    // The call swaps this block for its output through the last argument, so it has to come from
    // AllocateMemory, and whatever the pointer holds afterwards is released with FreeMemory.
    void* block = AllocateMemory(nullptr, copy.size(), 0);
    std::memcpy(block, copy.data(), copy.size());
    const uint32_t w = page.width, h = page.height;
    ASSERT_EQ(
        SaveBWToG4Tiff(static_cast<unsigned char*>(block), &w, &h, page.rowBytes(), 300, 200, &ni, &block),
        0);
    const uint32_t length = uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16 |
                            uint32_t{ni.OutImage.BW.G4SizeMedianByte} << 8 | ni.OutImage.BW.G4SizeLowByte;
    TempDir dir;
    WriteFile(dir.file("page.tif"), block, length);
    FreeMemory(block);
    // tiffcp rewrites the file uncompressed, so the decoding under test is the TIFF library's. The
    // resolutions 300 and 200 differ so that swapped axes would show.
    const std::string command = std::string(TIFFCP) + " -c none '" + dir.file("page.tif") + "' '" +
                                dir.file("plain.tif") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const TiffImage image = ReadTiff(dir.file("plain.tif"));
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    EXPECT_FLOAT_EQ(image.xRes, 300.0f);
    EXPECT_FLOAT_EQ(image.yRes, 200.0f);
    ExpectSameBits(page, image, "tiffcp");
}

// The estimate of the size verdict is (coder bits + 24) / 8 + 187, the coder's bits without the EOFB:
// a reference of the estimate is not blank, one more is.
TEST_P(G4Decode, SizeEstimateFollowsTheCoder) {
    const BWPage& page = GetParam().page;
    const Coded coded = Encode(page);
    ASSERT_EQ(coded.result, 0);
    // The 24 bits taken off for the closing codes and the 24 added by the estimate cancel, which
    // leaves the full bit count. White 16x2 has 26 bits: 26 / 8 = 3, and 3 + 187 = 190. The
    // division drops the remainder.
    const uint64_t estimate = coded.bits / 8 + 187;
    NIDATA ni{};
    ni.InImage.BytesPerLine = page.rowBytes();
    const uint32_t w = page.width, h = page.height;
    ni.OutImage.RefBlankSize = static_cast<uint32_t>(estimate);
    EXPECT_EQ(statistics2(page.bytes.data(), &w, &h, 300, 1, &ni), 0);
    ni.OutImage.RefBlankSize = static_cast<uint32_t>(estimate + 1);
    EXPECT_EQ(statistics2(page.bytes.data(), &w, &h, 300, 1, &ni), 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, G4Decode, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& i) { return i.param.name; });

std::vector<uint8_t> Gray(uint32_t w, uint32_t h, uint8_t value) {
    return std::vector<uint8_t>(size_t{w} * h, value);
}

struct EstimateCase {
    const char* name;
    uint32_t width, height;
    std::vector<uint8_t> gray;
    uint32_t reference;
    int blank;
};

// Only the first row alternates, white on even and black on odd pixels; the others are white. It
// writes to row 0 without a check, so rows must be at least 1.
std::vector<uint8_t> AlternatingFirstRow(uint32_t rows) {
    std::vector<uint8_t> g = Gray(16, rows, 255);
    for (uint32_t x = 1; x < 16; x += 2) g[x] = 0;
    return g;
}

class SizeVerdict : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(SizeVerdict, ComparesTheEstimateWithTheReference) {
    const EstimateCase& c = GetParam();
    NIDATA ni{};
    ni.OutImage.RefBlankSize = c.reference;
    EXPECT_EQ(statistics2(c.gray.data(), &c.width, &c.height, 200, 8, &ni), c.blank);
}

// In the alternating pages the white second row passes the black pixels 1, 3 and so on to 13,
// seven passes of 4 bits. The last black pixel starts at 15 and the row ends at 16, one to the
// right, which is VR1 with 3 bits. The third row is a single V0.
INSTANTIATE_TEST_SUITE_P(Pages, SizeVerdict,
                         ::testing::Values(
                             // 16 x 2 white: B = 2, E = 190.
                             EstimateCase{"white16x2_191", 16, 2, Gray(16, 2, 255), 191, 1},
                             EstimateCase{"white16x2_190", 16, 2, Gray(16, 2, 255), 190, 0},
                             // 200 x 100 white: B = 100, E = 202.
                             EstimateCase{"white200x100_203", 200, 100, Gray(200, 100, 255), 203, 1},
                             EstimateCase{"white200x100_202", 200, 100, Gray(200, 100, 255), 202, 0},
                             // A reference of 186 or less is never reached.
                             EstimateCase{"reference186", 16, 2, Gray(16, 2, 255), 186, 0},
                             // Height 0: E = 190.
                             EstimateCase{"height0_191", 16, 0, {}, 191, 1},
                             // The alternating row stops the count after the first row; E = 202 either way.
                             EstimateCase{"alternating16x3_190", 16, 3, AlternatingFirstRow(3), 190, 0},
                             // Counted in full: 96 + 7 passes and VR1 (31) + V0, E = (152) / 8 + 187 = 206.
                             EstimateCase{"alternating16x3_206", 16, 3, AlternatingFirstRow(3), 206, 0},
                             EstimateCase{"alternating16x3_207", 16, 3, AlternatingFirstRow(3), 207, 1},
                             EstimateCase{"alternating16x1_202", 16, 1, AlternatingFirstRow(1), 202, 0},
                             EstimateCase{"alternating16x1_203", 16, 1, AlternatingFirstRow(1), 203, 1},
                             // 127 is black, 128 white.
                             EstimateCase{"gray127", 16, 2, Gray(16, 2, 127), 191, 0},
                             EstimateCase{"gray128", 16, 2, Gray(16, 2, 128), 191, 1}),
                         [](const auto& i) { return std::string(i.param.name); });

// A 1-bit page 203 wide takes 3 pixels from the high bits of each row's 26th byte; its low bits are not read.
TEST(SizeVerdict, PartialLastByteOfOneBitRows) {
    const uint32_t w = 203, h = 120;
    BWPage page = TextPage(w, h, 5);
    std::vector<uint8_t> gray(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
        // 203 is 25 whole bytes and 3 pixels, so 0x1F sets just the five bits past the edge.
        page.bytes[y * 26 + 25] |= 0x1F;
        for (uint32_t x = 0; x < w; ++x) gray[y * w + x] = page.white(x, y) ? 255 : 0;
    }
    NIDATA ni{};
    ni.InImage.BytesPerLine = 26;
    uint32_t lowest = 0;
    // Finds the smallest reference that makes the gray copy blank, one more than its estimate. The
    // 1-bit page must change its verdict at the same value, which shows that both depths give the
    // same estimate.
    for (uint32_t ref = 187; ref < 20000 && lowest == 0; ++ref) {
        ni.OutImage.RefBlankSize = ref;
        if (statistics2(gray.data(), &w, &h, 200, 8, &ni) == 1) lowest = ref;
    }
    ASSERT_NE(lowest, 0u);
    ni.OutImage.RefBlankSize = lowest;
    EXPECT_EQ(statistics2(page.bytes.data(), &w, &h, 200, 1, &ni), 1);
    ni.OutImage.RefBlankSize = lowest - 1;
    EXPECT_EQ(statistics2(page.bytes.data(), &w, &h, 200, 1, &ni), 0);
}

uint32_t SizeBytes(const NIDATA& ni) {
    return uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16 | uint32_t{ni.OutImage.BW.G4SizeMedianByte} << 8 |
           ni.OutImage.BW.G4SizeLowByte;
}

void* BlockOf(const BWPage& page) {
    // An empty page still gets a block of one byte, so the refusal cases have a pointer to hand
    // over and compare.
    void* block = AllocateMemory(nullptr, page.bytes.empty() ? 1 : page.bytes.size(), 0);
    if (!page.bytes.empty()) std::memcpy(block, page.bytes.data(), page.bytes.size());
    return block;
}

// The 16 x 2 page of the coder's vectors at 200 x 300 dpi; null when the call fails.
void* Save16x2(uint8_t compression, NIDATA* ni) {
    void* block = BlockOf(Row16x2(true));
    ni->OutImage.BW.Compression = compression;
    const uint32_t w = 16, h = 2;
    // On success the block is the new output and belongs to the caller. After a failure it is
    // still the input block, which is freed here.
    if (SaveBWToG4Tiff(static_cast<unsigned char*>(block), &w, &h, 2, 200, 300, ni, &block) == 0)
        return block;
    FreeMemory(block);
    return nullptr;
}

TEST(SaveBWToG4Tiff, BareStreamOf16x2) {
    NIDATA ni{};
    void* block = Save16x2(2, &ni);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(SizeBytes(ni), 5u);
    const auto* b = static_cast<const uint8_t*>(block);
    EXPECT_EQ(Hex(std::vector<uint8_t>(b, b + 5)), "99 8A 00 20 02 ");
    FreeMemory(block);
}

TEST(SaveBWToG4Tiff, TiffFormOf16x2) {
    NIDATA ni{};
    void* block = Save16x2(1, &ni);
    ASSERT_NE(block, nullptr);
    // The stream of 5 bytes starts at offset 168, after the header, the directory and its values.
    ASSERT_EQ(SizeBytes(ni), 173u);
    const auto* b = static_cast<const uint8_t*>(block);
    EXPECT_EQ(Hex(std::vector<uint8_t>(b, b + 10)), "49 49 2A 00 08 00 00 00 0B 00 ");
    // StripByteCounts is the ninth entry.
    uint32_t stripBytes = 0;
    // Entries start at byte 10, after the 8-byte header and the 2-byte count, and take 12 bytes
    // each with the value in the last 4. The ninth value is thus at 10 + 96 + 8 = 114. memcpy is
    // used because that offset is not a multiple of 4; it reads the little-endian file as is on a
    // little-endian host.
    std::memcpy(&stripBytes, b + 10 + 8 * 12 + 8, 4);
    EXPECT_EQ(stripBytes, 5u);
    uint32_t res[4];
    // Two fractions of numerator and denominator, x before y: 200/1 and 300/1.
    std::memcpy(res, b + 146, sizeof res);
    EXPECT_EQ(res[0], 200u);
    EXPECT_EQ(res[1], 1u);
    EXPECT_EQ(res[2], 300u);
    EXPECT_EQ(res[3], 1u);
    EXPECT_EQ(Hex(std::vector<uint8_t>(b + 168, b + 173)), "99 8A 00 20 02 ");
    FreeMemory(block);
}

TEST(SaveBWToG4Tiff, SizeBytesAreBigEndian) {
    const BWPage page = RandomPage(2048, 300, 9);
    NIDATA ni{};
    ni.OutImage.BW.Compression = 2;
    void* block = BlockOf(page);
    const uint32_t w = page.width, h = page.height;
    ASSERT_EQ(
        SaveBWToG4Tiff(static_cast<unsigned char*>(block), &w, &h, page.rowBytes(), 200, 200, &ni, &block),
        0);
    const Coded coded = Encode(page);
    // Beyond 65535 bytes the high size byte is not 0, without which its check below would prove
    // nothing.
    ASSERT_GT(coded.stream.size(), 65536u);
    EXPECT_EQ(ni.OutImage.BW.G4SizeHighByte, (coded.stream.size() >> 16) & 0xFF);
    EXPECT_EQ(ni.OutImage.BW.G4SizeMedianByte, (coded.stream.size() >> 8) & 0xFF);
    EXPECT_EQ(ni.OutImage.BW.G4SizeLowByte, coded.stream.size() & 0xFF);
    EXPECT_EQ(0, std::memcmp(block, coded.stream.data(), coded.stream.size()));
    FreeMemory(block);
}

struct RefusalCase {
    const char* name;
    uint8_t compression;
    uint32_t width, height;
    long result;
};

class SaveRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SaveRefusal, LeavesBlockAndSizeBytes) {
    const RefusalCase& c = GetParam();
    NIDATA ni{};
    ni.OutImage.BW.Compression = c.compression;
    // Marker values that a refused call must leave alone; read back together they are 0x010203.
    ni.OutImage.BW.G4SizeHighByte = 1;
    ni.OutImage.BW.G4SizeMedianByte = 2;
    ni.OutImage.BW.G4SizeLowByte = 3;
    const BWPage page = WhitePage(c.width, c.height);
    void* block = BlockOf(page);
    void* const original = block;
    EXPECT_EQ(SaveBWToG4Tiff(static_cast<unsigned char*>(block), &c.width, &c.height, page.rowBytes(), 200,
                             200, &ni, &block),
              c.result);
    // A refusal leaves ownership where it was, so the test frees the block it passed in.
    EXPECT_EQ(block, original);
    EXPECT_EQ(SizeBytes(ni), 0x010203u);
    FreeMemory(block);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveRefusal,
                         ::testing::Values(RefusalCase{"compression0", 0, 16, 2, ERR_NOTSUPPORT},
                                           RefusalCase{"compression3", 3, 16, 2, ERR_NOTSUPPORT},
                                           RefusalCase{"tiff_height0", 1, 16, 0, ERR_BADVALUE},
                                           RefusalCase{"tiff_width0", 1, 0, 2, ERR_BADVALUE}),
                         [](const auto& i) { return std::string(i.param.name); });

// A checkerboard costs about 3 bits per pixel: 4096 x 11000 pixels need more than the three size bytes hold.
TEST(SaveBWToG4Tiff, OutputOf16MiBOrMoreIsRefused) {
    // 4096 x 11000 x 3 / 8 is about 16.9 million bytes, just over the limit of 16777216. The
    // margin is under one percent: with 10900 rows the output would fit and the call would not be
    // refused for its size.
    const BWPage page = CheckerPage(4096, 11000);
    NIDATA ni{};
    ni.OutImage.BW.Compression = 2;
    void* block = BlockOf(page);
    void* const original = block;
    const uint32_t w = page.width, h = page.height;
    EXPECT_EQ(
        SaveBWToG4Tiff(static_cast<unsigned char*>(block), &w, &h, page.rowBytes(), 200, 200, &ni, &block),
        ERR_UNKNOWN);
    EXPECT_EQ(block, original);
    // The pixels must survive as well as the pointer, so a caller can still use the page after the
    // refusal.
    EXPECT_EQ(0, std::memcmp(block, page.bytes.data(), page.bytes.size()));
    FreeMemory(block);
}

}  // namespace

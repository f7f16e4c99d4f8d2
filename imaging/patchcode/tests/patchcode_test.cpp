// Patch codes on plain arguments: the strip runs and their decode, the reader's strips and votes, the sheet
// drawing's rows and columns, sizes and refused requests, and drawn sheets read back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "PatchSheet.h"
#include "include/Lumetra.h"
#include "patchcode/PCRPatchCode.h"
#include "patchcode/PCRPatchCodeLib.h"

namespace {

// Runs of a strip decoded with the reader's limits.
int32_t Decode(std::vector<int32_t> runs, long* result = nullptr) {
    runs.resize(kPcrSamples, 0);
    int32_t pattern = -1;
    const int32_t r = pcrCheckPatchCode(&pattern, runs.data(), kPcrSamples, kPcrRate, kPcrMinNarrow,
                                        kPcrMaxNarrow, kPcrPitchTolerance, kPcrWidthTolerance);
    if (result != nullptr) *result = r;
    return pattern;
}

TEST(PatchCheck, BarRunsDecodeOrAreRefused) {
    struct Case {
        const char* name;
        std::vector<int32_t> runs;
        int32_t pattern;
    };
    const Case cases[] = {
        {"W W N N", {-50, 25, -13, 25, -13, 13, -25, 13, -50}, 12},
        {"N W N W", {-50, 13, -25, 25, -13, 13, -25, 25, -50}, 5},
        {"N W W W, dark lead", {80, -50, 13, -25, 25, -13, 25, -13, 25, -50}, 7},
        {"narrow 10 wide 20", {-10, 10, -20, 20, -10, 20, -10, 10, -10}, 6},
        {"narrow 15 wide 30", {-60, 30, -15, 15, -30, 30, -15, 15, -60}, 10},
        {"narrow 9: refused", {-50, 9, -18, 18, -9, 9, -18, 9, -50}, 0},
        {"narrow 16: refused", {-50, 16, -32, 32, -16, 16, -32, 16, -50}, 0},
        {"light margin 9 before", {-9, 25, -13, 25, -13, 13, -25, 13, -50}, 0},
        {"light 9 after the fourth bar", {-50, 25, -13, 25, -13, 13, -25, 13, -9, 40}, 0},
        {"third pitch 7 over the mean", {-50, 25, -13, 25, -13, 13, -35, 13, -50}, 0},
        {"third pitch 6 over the mean", {-50, 25, -13, 25, -13, 13, -34, 13, -50}, 12},
        {"fourth bar between", {-50, 25, -13, 25, -13, 13, -25, 40, -50}, 0},
        {"a bar without gaps", {-50, 200, -50}, 0},
        {"the code after noise", {-3, 2, -60, 4, -50, 13, -25, 13, -25, 25, -13, 25, -50}, 3},
    };
    for (const Case& c : cases) {
        long r = 0;
        EXPECT_EQ(Decode(c.runs, &r), c.pattern) << c.name;
        EXPECT_EQ(r, 1) << c.name;
    }
    int32_t pattern = -1;
    const int32_t runs[kPcrSamples] = {-50, 25};
    EXPECT_EQ(pcrCheckPatchCode(&pattern, runs, 0, 200, 10, 15, 6, 12), 2);
    EXPECT_EQ(pattern, 0);
    EXPECT_EQ(pcrCheckPatchCode(&pattern, runs, kPcrSamples, 0, 10, 15, 6, 12), 2);
    EXPECT_EQ(pcrCheckPatchCode(nullptr, runs, kPcrSamples, 200, 10, 15, 6, 12), -10);
}

// One 8-bit column: white with dark rows [top, top + rows).
std::vector<int32_t> ProjectColumn(long height, long top, long rows, int32_t yRes, int32_t* result) {
    SheetImage s = WhitePage(8, height);
    Band(s, 0, 8, top, rows);
    std::vector<int32_t> runs(kPcrSamples, 7);
    *result = pcrGetLineProjectData(3, runs.data(), kPcrSamples, kPcrLead, s.px.data(), 8, 1, 0, 8,
                                    static_cast<int32_t>(height), 8, yRes, kPcrRate, kPcrEdgeThreshold, 80);
    return runs;
}

TEST(PatchProjection, RunsFromTheLeadBeforeTheFirstEdge) {
    int32_t r = 0;
    // Edge after row 149; the strip starts 120 samples before it and ends at the page's foot.
    auto runs = ProjectColumn(300, 150, 13, 200, &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(runs[0], -121);
    EXPECT_EQ(runs[1], 13);
    EXPECT_EQ(runs[2], -137);
    EXPECT_EQ(runs[3], 0);
    // An edge near the top: the strip starts at row 0.
    runs = ProjectColumn(300, 40, 20, 200, &r);
    EXPECT_EQ(runs[0], -40);
    EXPECT_EQ(runs[1], 20);
    // At 400 dpi two rows a sample: 26 rows are 13 samples; the page is 460 samples.
    runs = ProjectColumn(2000, 600, 26, 400, &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(runs[0], -121);
    EXPECT_EQ(runs[1], 13);
    // A long page: 920 samples and no more.
    runs = ProjectColumn(3000, 1000, 13, 200, &r);
    EXPECT_EQ(runs[0] + -runs[1] + runs[2], -920);
    // White: no edge. At 150 dpi the last samples would lie past the foot and are not taken.
    runs = ProjectColumn(300, 0, 0, 200, &r);
    EXPECT_EQ(r, 601);
    // At 75 dpi the last sample of a 300-row page would be row 300: it is not taken.
    runs = ProjectColumn(300, 100, 200, 75, &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(runs[0], -123);
    EXPECT_EQ(runs[1], 533);
    EXPECT_EQ(runs[2], 0);
}

TEST(PatchProjection, OneBitHasNoLeadAndRefusedArguments) {
    // 1-bit: black rows 150..162 read from row 0 with no edge search.
    const long h = 300;
    std::vector<uint8_t> px(static_cast<size_t>(h), 0xFF);
    for (long y = 150; y < 163; ++y) px[y] = 0x00;
    std::vector<int32_t> runs(kPcrSamples, 0);
    ASSERT_EQ(pcrGetLineProjectData(2, runs.data(), kPcrSamples, kPcrLead, px.data(), 1, 1, 0, 8, h, 1, 200,
                                    200, 24, 80),
              1);
    EXPECT_EQ(runs[0], -150);
    EXPECT_EQ(runs[1], 13);
    EXPECT_EQ(runs[2], -137);
    struct Case {
        int32_t x, depth, channels, seq, result;
    };
    const Case cases[] = {
        {-1, 8, 1, 0, -2}, {8, 8, 1, 0, -2}, {0, 8, 2, 0, -4}, {0, 16, 1, 0, -4}, {0, 8, 3, 6, -4}};
    for (const Case& c : cases) {
        EXPECT_EQ(pcrGetLineProjectData(c.x, runs.data(), kPcrSamples, kPcrLead, px.data(), c.depth,
                                        c.channels, c.seq, 8, h, 1, 200, 200, 24, 80),
                  c.result)
            << c.x << " " << c.depth << " " << c.channels << " " << c.seq;
    }
    EXPECT_EQ(pcrGetLineProjectData(0, runs.data(), kPcrSamples, kPcrLead, px.data(), 1, 1, 0, 8, h, 1, 200,
                                    0, 24, 80),
              -2);
}

// The reader's strips lie at 160 + 80 j on a 1700-pixel page at 200 dpi; a bar set per strip.
constexpr long kStripPage = 1700;
long StripColumn(int j) {
    return 160 + 80 * j;
}

TEST(PatchReader, StripVotes) {
    struct Case {
        const char* name;
        std::vector<int> strips;  // pattern per strip; 0 a mark that is no code, -1 nothing
        long status;
    };
    const Case cases[] = {
        {"two strips agree", {10, 10}, -1027},
        {"5 and 6 alternating: 5 has four votes first", {5, 6, 5, 6, 5, 6, 5, 6, 6, 6}, -1029},
        {"5, 6, 5, 6, then 6 twice in a row", {5, 6, 5, 6, 6, 5, 5, 5}, -1028},
        {"strips 0 and 1 no code: the rest of the group is skipped", {0, 0, 9, 9, 7, 7}, -1034},
        {"strip 1 no code after a valid strip 0", {9, 0, 9, 7, 7}, -1026},
        {"no code on the first strip only", {0, 14, 14}, -1031},
        {"patterns 4 and 8 are no code", {4, 4, 8, 8}, 0},
        {"one vote only", {11}, 0},
        {"white page", {}, 0},
    };
    for (const Case& c : cases) {
        SheetImage s = WhitePage(kStripPage, 1200);
        for (size_t j = 0; j < c.strips.size(); ++j) {
            const long x = StripColumn(static_cast<int>(j));
            if (c.strips[j] > 0) BarSet(s, c.strips[j], x - 6, x + 6, 300, 13);
            if (c.strips[j] == 0) Band(s, x - 6, x + 6, 300, 60);
        }
        const Read r = ReadSheet(s, 0, 200, 200);
        EXPECT_EQ(r.ret, 0) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

TEST(PatchReader, PagesWithoutStripsAndRefusedArguments) {
    struct Case {
        const char* name;
        long width, height, bits, seq, stride, xRes;
        long ret, status;
    };
    const Case cases[] = {
        {"0.9 in wide", 180, 2200, 8, 0, 180, 200, 0, -1024},
        {"2 in wide at 200 dpi: no strip", 400, 2200, 8, 0, 400, 200, 0, -1024},
        {"0.9 in high", 1700, 180, 8, 0, 1700, 200, 0, -1024},
        {"2.5 in wide: four strips", 500, 600, 8, 0, 500, 200, 0, 0},
        {"16 bits", 400, 400, 16, 0, 800, 200, -4002, -1006},
        {"stride short", 400, 400, 24, 0, 1199, 200, -4003, -1007},
        {"width 0", 0, 400, 8, 0, 400, 200, -4003, -1007},
        {"sequence 6", 400, 400, 24, 6, 1200, 200, -4002, -1006},
        {"resolution 40", 400, 400, 8, 0, 400, 40, -4002, -1014},
        {"resolution 0 is 200", 400, 2200, 8, 0, 400, 0, 0, -1024},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> px(static_cast<size_t>(std::max<long>(c.stride, 1) * c.height), 255);
        long status = 1;
        EXPECT_EQ(pcrPatchCodeReader(px.data(), c.bits, c.seq, c.width, c.height, c.stride, c.xRes, c.xRes,
                                     &status),
                  c.ret)
            << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    long status = 1;
    EXPECT_EQ(pcrPatchCodeReader(nullptr, 8, 0, 400, 400, 400, 200, 200, &status), -4003);
    EXPECT_EQ(status, -1013);
    uint8_t px[16] = {};
    EXPECT_EQ(pcrPatchCodeReader(px, 8, 0, 4, 4, 4, 200, 200, nullptr), -4003);
}

// The ink rows of a column of a drawn sheet.
std::vector<long> InkRows(const SheetImage& s, long x, long from, long to) {
    std::vector<long> rows;
    for (long y = from; y < to; ++y)
        if (s.Ink(x, y)) rows.push_back(y);
    return rows;
}

std::vector<long> Span(long first, long last) {
    std::vector<long> v;
    for (long y = first; y <= last; ++y) v.push_back(y);
    return v;
}

std::vector<long> Join(std::initializer_list<std::vector<long>> parts) {
    std::vector<long> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(PatchSheet, Code1025At200DpiRowsAndColumns) {
    const Drawn d = DrawSheet(-1025, 8, 0, 1700, 2200, 200, 200);
    ASSERT_EQ(d.ret, 0);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.bytesPerLine, 1700);
    // The middle column crosses only the horizontal bars.
    EXPECT_EQ(InkRows(d.image, 850, 0, 2200),
              Join({Span(145, 169), Span(183, 207), Span(221, 233), Span(259, 271), Span(1928, 1940),
                    Span(1966, 1978), Span(1992, 2016), Span(2030, 2054)}));
    // The first left bar (wide) runs down the side band from row 345 to row 1854.
    EXPECT_EQ(InkRows(d.image, 150, 272, 1928), Span(345, 1854));
    // Across the band: left bars W W N N from column 145 at a pitch of 38, their mirrors from the right.
    std::vector<long> columns;
    for (long x = 0; x < 1700; ++x)
        if (d.image.Ink(x, 1000)) columns.push_back(x);
    EXPECT_EQ(columns, Join({Span(145, 169), Span(183, 207), Span(221, 233), Span(259, 271), Span(1427, 1439),
                             Span(1465, 1477), Span(1491, 1515), Span(1529, 1553)}));
    // The label lies in rows 38..117 from column 145; nothing above it.
    long labelInk = 0;
    for (long y = 0; y < 145; ++y)
        for (long x = 0; x < 1700; ++x)
            if (d.image.Ink(x, y)) {
                EXPECT_TRUE(y >= 38 && y < 118 && x >= 145) << x << "," << y;
                ++labelInk;
            }
    EXPECT_GT(labelInk, 500);
}

TEST(PatchSheet, SizesFormatsAndRefusedRequests) {
    // 3 x 3 in: nothing drawn; a caller's block keeps its bytes, a block of ours comes back white.
    std::vector<uint8_t> mine(600 * 600, 0x5A);
    uint8_t* block = mine.data();
    long bpl = -1, status = 1;
    EXPECT_EQ(pcrPatchCodeCreator(-1025, &block, &bpl, 8, 0, 600, 600, 200, 200, &status), 0);
    EXPECT_EQ(status, -1024);
    EXPECT_EQ(block, mine.data());
    EXPECT_EQ(std::count(mine.begin(), mine.end(), 0x5A), 600 * 600);
    const Drawn small = DrawSheet(-1025, 24, 0, 600, 600, 200, 200);
    EXPECT_EQ(small.status, -1024);
    ASSERT_EQ(small.image.px.size(), 600u * 600 * 3);
    EXPECT_EQ(std::count(small.image.px.begin(), small.image.px.end(), 255), 600 * 600 * 3);

    struct Refused {
        long type, bits, seq, width;
        long ret, status;
    };
    const Refused refused[] = {{-1024, 8, 0, 800, -4003, -1007},
                               {-1035, 8, 0, 800, -4003, -1007},
                               {-1025, 16, 0, 800, -4002, -1006},
                               {-1025, 8, 6, 800, -4002, -1006},
                               {-1025, 8, 0, 0, -4003, -1007}};
    for (const Refused& r : refused) {
        uint8_t* none = nullptr;
        bpl = -1;
        EXPECT_EQ(pcrPatchCodeCreator(r.type, &none, &bpl, r.bits, r.seq, r.width, 800, 200, 200, &status),
                  r.ret)
            << r.type;
        EXPECT_EQ(status, r.status) << r.type;
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(bpl, 0);
    }
    EXPECT_EQ(pcrPatchCodeCreator(-1025, nullptr, &bpl, 8, 0, 800, 800, 200, 200, &status), -4003);
    EXPECT_EQ(status, -1013);
    EXPECT_EQ(pcrPatchCodeCreator(-1025, &block, &bpl, 8, 0, 800, 800, 200, 200, nullptr), -4003);

    // 1-bit, 1697 pixels: 213 bytes a line, the last byte carries one pixel (its top bit).
    const Drawn bw = DrawSheet(-1027, 1, 0, 1697, 2200, 200, 200);
    ASSERT_EQ(bw.status, 0);
    EXPECT_EQ(bw.bytesPerLine, 213);
    EXPECT_EQ(bw.image.Row(0)[212], 0x80);
    EXPECT_EQ(bw.image.Row(1000)[212], 0x80);

    // 24 bits with sequence 1: horizontal bars and label, no vertical bars; sequence 0 has them.
    const Drawn seq1 = DrawSheet(-1027, 24, 1, 1700, 2200, 200, 200);
    const Drawn seq0 = DrawSheet(-1027, 24, 0, 1700, 2200, 200, 200);
    ASSERT_EQ(seq1.status, 0);
    auto inkIn = [](const SheetImage& s, long y) {
        long n = 0;
        for (long x = 0; x < s.width; ++x) n += s.Ink(x, y) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(inkIn(seq1.image, 1000), 0);
    EXPECT_GT(inkIn(seq0.image, 1000), 0);
    EXPECT_EQ(inkIn(seq1.image, 150), inkIn(seq0.image, 150));
    EXPECT_EQ(inkIn(seq1.image, 60), inkIn(seq0.image, 60));
    // 4-byte pixels with sequence 2 have a pad byte 0 on the white page.
    const Drawn rgbx = DrawSheet(-1027, 32, 2, 700, 700, 200, 200);
    EXPECT_EQ(rgbx.image.Row(5)[3], 0);
    EXPECT_EQ(rgbx.image.Row(5)[0], 255);
    EXPECT_GT(inkIn(rgbx.image, 350), 0);
}

TEST(PatchSheet, DrawnSheetsReadBackAsTheirType) {
    struct Format {
        long bits, seq;
    };
    const Format formats[] = {{1, 0}, {8, 0}, {24, 0}, {24, 3}, {32, 2}, {32, 5}};
    const long resolutions[] = {150, 200, 300};
    for (long type = -1034; type <= -1025; ++type) {
        const Format& f = formats[(type + 1034) % 6];
        const long dpi = resolutions[(type + 1034) % 3];
        const Drawn d = DrawSheet(type, f.bits, f.seq, dpi * 7 / 2, dpi * 4, dpi, dpi);
        ASSERT_EQ(d.status, 0) << type;
        const Read r = ReadSheet(d.image, f.seq, dpi, dpi);
        EXPECT_EQ(r.ret, 0) << type;
        EXPECT_EQ(r.status, type) << type << " at " << f.bits << " bits, " << dpi << " dpi";
    }
}

}  // namespace

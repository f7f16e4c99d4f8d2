// Gray rendering: the document mapping on its examples and on synthetic documents with known truth, the
// photo steps on their tables, the sizing extremes and random pages.
#include "grayquality/GrayQuality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "TempDir.h"
#include "core/debug.h"
#include "entries/Interface_INT.h"

namespace {

// Checks document and photo rendering against worked numbers, synthetic pages and seeded random
// ones. Block describes a page for direct GrayDocument calls, and small builders make pages whose
// pixel counts sit around the percent limits. The photo helpers get table and histogram arrays
// directly and change them in place, so arrays are refilled between checks that must not affect
// one another. CaseOf runs PhotoGray with logging on and reads the chosen case from the log.
NIDATA Block(uint32_t w, uint32_t h, uint8_t bits = 8, uint8_t scanMode = LM_MODE_GRAY) {
    NIDATA ni{};
    ni.InImage.ScanMode = scanMode;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(bits / 8);
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = w * (bits / 8);
    ni.OutImage.Gray.BackgroundLevel = 230;
    return ni;
}

// --- GrayDocument

struct DocCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint32_t>> levels;  // level, pixel count (the rest of the page follows)
    uint8_t background;
    int percent;
    // Levels named here must occur in the page, because the test looks up their first pixel.
    std::vector<std::pair<uint8_t, uint8_t>> want;  // input level, output level
};

// Writes just the listed runs in their order, so the counts have to add up to the whole page of
// 10000.
std::vector<uint8_t> Page(const DocCase& c) {
    std::vector<uint8_t> page;
    for (const auto& [level, count] : c.levels) page.insert(page.end(), count, level);
    return page;
}

TEST(GrayDocument, Examples) {
    const DocCase cases[] = {
        {"text on paper", {{30, 500}, {230, 9500}}, 230, 100, {{30, 0}, {230, 255}}},
        {"white pixels not counted",
         {{255, 200}, {250, 100}, {200, 9700}},
         230,
         100,
         {{200, 247}, {250, 255}, {255, 255}}},
        {"background 0 caps at 230", {{255, 200}, {250, 100}, {200, 9700}}, 0, 100, {{200, 247}, {250, 255}}},
        {"all white", {{255, 10000}}, 230, 100, {{255, 255}}},
        {"all black", {{0, 10000}}, 230, 100, {{0, 0}}},
        {"percent 0 is 100", {{30, 500}, {230, 9500}}, 230, 0, {{30, 0}, {230, 255}}},
        {"percent 10000 is 100", {{30, 500}, {230, 9500}}, 230, 10000, {{30, 0}, {230, 255}}},
        // Fewer than 1 % below white: the highlight stays at 254, the signature keeps its ink.
        {"signature on clean paper", {{40, 60}, {255, 9940}}, 230, 100, {{40, 11}, {255, 255}}},
    };
    for (const DocCase& c : cases) {
        const std::vector<uint8_t> page = Page(c);
        ASSERT_EQ(page.size(), 10000u) << c.name;
        NIDATA ni = Block(100, 100);
        ni.OutImage.Gray.BackgroundLevel = c.background;
        // The filler 77 is not an expected output, so a pixel left unwritten shows up.
        std::vector<uint8_t> out(page.size(), 77);
        EXPECT_EQ(GrayDocument(page.data(), out.data(), &ni, c.percent, 100, 100, 100), 0) << c.name;
        EXPECT_EQ(+ni.OutImage.ImageWidth, 100u) << c.name;
        EXPECT_EQ(+ni.OutImage.ImageHeight, 100u) << c.name;
        for (const auto& [in, want] : c.want) {
            // The first pixel of a level is enough to read its output. A level absent from the
            // page would give index 10000, past the end of out.
            const auto at = std::find(page.begin(), page.end(), in) - page.begin();
            EXPECT_EQ(int{out[static_cast<size_t>(at)]}, int{want}) << c.name << " level " << int{in};
        }
    }
}

// A dark page of 100 x 1000 pixels (u 1000, T 100) whose highlight is 63 and whose mean lies near it: a
// main peak at 50 whose descent never meets a valley before 163, after (optionally) a complete pair
// with its peak at 30 and its valley at 34.
std::vector<uint8_t> DarkPage(bool completePair) {
    std::vector<uint8_t> page;
    auto add = [&page](int level, uint32_t n) { page.insert(page.end(), n, static_cast<uint8_t>(level)); };
    if (completePair) {
        // Counts for levels 30 to 36: they fall from 8000 to 150 at 34 and rise again to 250,
        // which makes the peak and its valley.
        const uint32_t first[] = {8000, 3000, 1000, 300, 150, 200, 250};
        for (int i = 0; i < 7; ++i) add(30 + i, first[i]);
        // A flat stretch joins the pair to the main peak without another valley.
        for (int level = 37; level <= 49; ++level) add(level, 300);
    }
    // Falls from 3000 at 51 to 1800 at 63. Only 102 pixels lie above 63, under the 1000 that make
    // one percent, so the highlight is reached at 63.
    for (int level = 51; level <= 63; ++level) add(level, static_cast<uint32_t>(3000 - 100 * (level - 51)));
    // One pixel at each level keeps the counts level, with no rise that would end a valley.
    for (int level = 64; level <= 165; ++level) add(level, 1);
    // Must come last, since it fills the page up to 100000: 68698 pixels without the pair, 51898
    // with it.
    add(50, static_cast<uint32_t>(100000 - page.size()));
    return page;
}

TEST(GrayDocument, DarkPages) {
    for (bool pair : {true, false}) {
        const std::vector<uint8_t> page = DarkPage(pair);
        ASSERT_EQ(page.size(), 100000u);
        NIDATA ni = Block(100, 1000);
        std::vector<uint8_t> out(page.size(), 77);
        EXPECT_EQ(GrayDocument(page.data(), out.data(), &ni, 100, 100, 100, 100), 0);
        const bool black = std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; });
        // The pair alone decides the outcome: without it the whole page must come out black, with
        // it at least one pixel must not.
        EXPECT_EQ(black, !pair) << (pair ? "one complete pair" : "no complete pair");
        EXPECT_EQ(+ni.OutImage.ImageWidth, 100u);
    }
}

TEST(GrayDocument, ColourFiltersAndLayouts) {
    // Pixel bytes 10, 100, 200 (after a lead byte 250 for 32-bit pages with bit 4 of the mode).
    struct Case {
        uint8_t bits, scanMode, filter;
        bool lead;
        // For filter 0 the weights are 3, 6 and 1 tenths, so 10, 100 and 200 give 83.
        int want;  // gray level before the mapping
    } cases[] = {{24, LM_MODE_RGB, 0, false, (30 + 600 + 200) / 10},
                 {24, LM_MODE_RGB, 1, false, 10},
                 {24, LM_MODE_RGB, 2, false, 100},
                 {24, LM_MODE_RGB, 3, false, 200},
                 {24, LM_MODE_RGB, 4, false, 200},
                 {32, 16, 1, true, 10},
                 {32, 8, 1, false, 10}};
    for (const Case& c : cases) {
        const uint32_t w = 50, h = 40;
        // The 32-bit modes 8 and 16 both take four bytes a pixel, with or without a lead byte.
        const int bpp = c.scanMode == LM_MODE_RGB ? 3 : 4;
        std::vector<uint8_t> src(uint64_t{w} * h * bpp);
        std::vector<uint8_t> gray(uint64_t{w} * h);
        for (uint64_t k = 0; k < uint64_t{w} * h; ++k) {
            uint8_t* p = &src[k * bpp];
            // Half of the page is paper (all bytes 240).
            const bool paper = k % 2 == 0;
            // With a lead byte the three colours move up by one place, so reading them from the
            // wrong offset would give a different gray.
            const uint8_t bytes[4] = {static_cast<uint8_t>(c.lead ? 250 : 10),
                                      static_cast<uint8_t>(c.lead ? 10 : 100),
                                      static_cast<uint8_t>(c.lead ? 100 : 200), 200};
            for (int b = 0; b < bpp; ++b) p[b] = paper ? 240 : bytes[b];
            // A lead byte unlike the paper's 240 shows up if it is mistaken for a colour.
            if (paper && c.lead) p[0] = 250;
            // Equal colour bytes give 240 under each filter, so the paper is the same in all
            // cases.
            gray[k] = paper ? 240 : static_cast<uint8_t>(c.want);
        }
        NIDATA ni = Block(w, h, c.bits, c.scanMode);
        ni.OutImage.Gray.ColorFilter = c.filter;
        std::vector<uint8_t> got(gray.size()), want(gray.size());
        const std::vector<uint8_t> before = src;
        ASSERT_EQ(GrayDocument(src.data(), got.data(), &ni, 100, 100, 100, 100), 0);
        // The expected gray levels go through the same mapping as an 8-bit page. Equal results
        // then mean the colour conversion gave the same levels, with no need to know the mapped
        // values.
        NIDATA g = Block(w, h);
        ASSERT_EQ(GrayDocument(gray.data(), want.data(), &g, 100, 100, 100, 100), 0);
        EXPECT_EQ(got, want) << int{c.bits} << "/" << int{c.scanMode} << "/" << int{c.filter};
        // The conversion must not write into the source page.
        EXPECT_EQ(src, before);
    }
}

TEST(GrayDocument, InPlaceAndEmpty) {
    std::vector<uint8_t> page(10000, 230);
    std::fill(page.begin(), page.begin() + 500, 30);
    std::vector<uint8_t> copy(page.size());
    NIDATA ni = Block(100, 100);
    // The two-buffer call has to run first, because the next one overwrites the page.
    ASSERT_EQ(GrayDocument(page.data(), copy.data(), &ni, 100, 100, 100, 100), 0);
    ASSERT_EQ(GrayDocument(page.data(), page.data(), &ni, 100, 100, 100, 100), 0);
    EXPECT_EQ(page, copy);
    // One zero side is enough for an empty page: the call succeeds, leaves the byte alone and
    // still reports the sizes.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 10}, {10, 0}}) {
        NIDATA e = Block(w, h);
        uint8_t byte = 5;
        EXPECT_EQ(GrayDocument(&byte, &byte, &e, 100, 100, 100, 100), 0);
        EXPECT_EQ(byte, 5);
        EXPECT_EQ(+e.OutImage.ImageWidth, w);
        EXPECT_EQ(+e.OutImage.ImageHeight, h);
    }
}

// The page has 48,000,000 pixels; times a percent of 100 that is 4,800,000,000, more than 32 bits
// can hold.
TEST(GrayDocument, LargePageCountsBeyond32Bits) {
    // 8000 x 6000: u = 480000; 470000 pixels of ink at 30 stay under the clip count, so the shadow is
    // found above them at the 20000 pixels at 60 (with 32-bit products it would be wrong).
    const uint32_t w = 8000, h = 6000;
    std::vector<uint8_t> page(uint64_t{w} * h, 220);
    std::fill(page.begin(), page.begin() + 470000, 30);
    // These 20000 pixels bring the count from 470000 to 490000, past the 480000 that make one
    // percent.
    std::fill(page.begin() + 470000, page.begin() + 490000, 60);
    NIDATA ni = Block(w, h);
    std::vector<uint8_t> out(page.size());
    ASSERT_EQ(GrayDocument(page.data(), out.data(), &ni, 100, 100, 100, 100), 0);
    // g = 30 (count beyond v = 240000), s = 60 (count reaches u), so the shadow is g = 30.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out.back(), 255);
    // 60 maps to (60 - 30) * 255 / (220 - 30) = 40, curve 10.
    EXPECT_EQ(out[470000], 10);
}

// Synthetic documents: ink 20 to 80, paper 190 to 240, with and without noise and slow shading. Clean
// paper comes out 255, and so does noisy paper above the highlight cap; below it noisy paper comes
// out near white (its brightest percent marks the highlight).
TEST(GrayDocument, SyntheticDocumentsWithKnownTruth) {
    // The fixed seed makes the sixteen pages the same on each run. A further draw or a changed
    // order would alter the pages after it.
    std::mt19937 rng(37);
    for (int doc = 0; doc < 16; ++doc) {
        // Even pages have neither noise nor shading, odd ones have both.
        const bool clean = doc % 2 == 0;
        const uint32_t w = 400, h = 300;
        // The remainder runs from 0 to 60, so ink lies between 20 and 80; paper below is drawn the
        // same way from 190 to 240.
        const int ink = 20 + static_cast<int>(rng() % 61);
        const int paper = 190 + static_cast<int>(rng() % 51);
        std::vector<uint8_t> page(uint64_t{w} * h);
        std::vector<uint8_t> isInk(page.size());
        // Made anew for each page, so no value kept inside the distribution carries over to the
        // next.
        std::normal_distribution<double> noise(0.0, 2.0);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                // Ink covers four of seven columns in four of twenty rows, about a ninth of the
                // text area, and stays off the top and bottom edges.
                const bool text = y % 20 < 4 && x % 7 < 4 && y > 20 && y < h - 20;
                // Darkens the paper by almost 4 levels at the right edge.
                const double shade = clean ? 0.0 : -4.0 * x / w;  // slow shading toward the right
                const double level = (text ? ink : paper + shade) + (clean ? 0.0 : noise(rng));
                // Clamped before the cast, since a double outside the byte range has no defined
                // conversion.
                page[uint64_t{y} * w + x] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
                isInk[uint64_t{y} * w + x] = text;
            }
        }
        NIDATA ni = Block(w, h);
        std::vector<uint8_t> out(page.size());
        ASSERT_EQ(GrayDocument(page.data(), out.data(), &ni, 100, 100, 100, 100), 0);
        int mapped[256];
        // A value of -1 marks levels not seen yet; outputs are 0 to 255 and cannot be mistaken for
        // it.
        std::fill(std::begin(mapped), std::end(mapped), -1);
        uint64_t paperPixels = 0;
        uint64_t paperWhite = 0;
        for (size_t k = 0; k < page.size(); ++k) {
            // Pixels of equal level must get equal output wherever they lie on the page.
            ASSERT_TRUE(mapped[page[k]] == -1 || mapped[page[k]] == out[k]) << "one function of the level";
            mapped[page[k]] = out[k];
            if (isInk[k]) {
                // Ink may end slightly above black, which leaves room for the noise around its
                // level.
                ASSERT_LE(out[k], 5) << "doc " << doc << " ink " << ink;
            } else {
                ++paperPixels;
                paperWhite += out[k] == 255 ? 1 : 0;
                if (clean) {
                    ASSERT_EQ(out[k], 255) << "doc " << doc << " paper " << paper;
                }
                ASSERT_GE(out[k], 240) << "doc " << doc << " paper " << paper << " level " << int{page[k]};
                // Paper at or above the highlight cap of 230 is white whatever its noise.
                if (page[k] >= 230) {
                    ASSERT_EQ(out[k], 255) << "doc " << doc << " level " << int{page[k]};
                }
            }
        }
        // Noisy paper need not be white throughout, but some of it has to be.
        EXPECT_GT(paperWhite, 0u) << "doc " << doc;
        int last = 0;
        for (int v : mapped) {
            // Levels absent from the page are skipped, so the order is checked between the levels
            // that occur.
            if (v < 0) continue;
            EXPECT_GE(v, last);
            last = v;
        }
    }
}

TEST(GrayDocument, ThroughTheLayer) {
    std::vector<uint8_t> page(10000, 230);
    std::fill(page.begin(), page.begin() + 500, 30);
    NIDATA ni = Block(100, 100);
    std::vector<uint8_t> out(page.size(), 1);
    // The layer takes the address of the output pointer, so it needs a variable of its own.
    void* pOut = out.data();
    // Starts at 5 so that a status left unwritten would not pass as 0.
    long status = 5;
    EXPECT_EQ(INT_GrayQuality(page.data(), &pOut, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[9999], 255);
}

// --- Photo steps

TEST(PhotoGray, Sizing) {
    struct Case {
        uint64_t w, h;
        int times;
        uint64_t nw, nh;
    } cases[] = {{3000, 2000, 3, 1000, 666}, {1999, 1000, 1, 1999, 1000}, {800, 600, -3, 2400, 1800},
                 {500, 400, -4, 2000, 1600}, {2, 3000, 3, 1, 1000},       {5, 3000, 3, 1, 1000},
                 {1, 1, -2000, 2000, 2000}};
    for (const Case& c : cases) {
        // The cases cover both directions and the limits: 1999 divided by 1000 is 1 and keeps the
        // size, 2 x 3000 has a width of 2 / 3 = 0 that is lifted to 1, and a single pixel is
        // enlarged 2000 times.
        const PhotoGraySizing s = PhotoGraySize(c.w, c.h);
        EXPECT_EQ(s.times, c.times) << c.w << "x" << c.h;
        EXPECT_EQ(s.new_w, c.nw) << c.w << "x" << c.h;
        EXPECT_EQ(s.new_h, c.nh) << c.w << "x" << c.h;
    }
    // Neighbouring widths such as 1351 and 1352, or 6086 and 6087, sit on either side of a step
    // and pin down the divisor and the rounding.
    const std::pair<uint64_t, int> displacement[] = {{999, 0},  {1351, 0}, {1352, 1}, {1826, 2}, {2467, 3},
                                                     {3334, 4}, {4505, 5}, {6086, 5}, {6087, 6}};
    for (auto [w, d] : displacement) EXPECT_EQ(PhotoGrayDisplacement(w), d) << w;
}

TEST(PhotoGray, ReduceEnlarge) {
    // Enlargement by 3 of 10, 20.
    const uint8_t two[2] = {10, 20};
    std::vector<uint8_t> big(18);
    // A factor of -3 turns each pixel into a 3 x 3 block, so the 2 x 1 page fills 6 x 3.
    ReduceEnlarge(two, big.data(), 2, 1, 6, 3, -3);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::vector<uint8_t>(big.begin() + 6 * y, big.begin() + 6 * y + 6),
                  (std::vector<uint8_t>{10, 10, 10, 20, 20, 20}));
    // times 1: borders kept, an interior 255 among 0 becomes 127 and a 0 among 255 too.
    for (auto [centre, around] : {std::pair<uint8_t, uint8_t>{255, 0}, {0, 255}}) {
        std::vector<uint8_t> page(25, around);
        // Index 12 is the middle of the 5 x 5 page, the pixel farthest from the border.
        page[12] = centre;
        std::vector<uint8_t> copy(25);
        ReduceEnlarge(page.data(), copy.data(), 5, 5, 5, 5, 1);
        EXPECT_EQ(copy[12], 127);
        EXPECT_EQ(copy[0], around);
    }
    // 5 x 3000 by 3: one column, the page's column 0.
    std::vector<uint8_t> tall(5 * 3000);
    // Column 0 carries its row number modulo 251 and the other columns are 255, so mixing in a
    // neighbour or taking the wrong row would change the value.
    for (size_t i = 0; i < tall.size(); ++i) tall[i] = static_cast<uint8_t>(i % 5 == 0 ? (i / 5) % 251 : 255);
    std::vector<uint8_t> column(1000);
    ReduceEnlarge(tall.data(), column.data(), 5, 3000, 1, 1000, 3);
    // Row r of the copy comes from page row 3r, which starts at byte r * 3 * 5.
    for (uint64_t r = 0; r < 1000; ++r) ASSERT_EQ(column[r], tall[r * 3 * 5]) << r;
}

TEST(PhotoGray, HistogramHelpers) {
    uint8_t table[256];
    uint64_t nr[256];
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i);
        // Each level has its own count, so a moved count tells which level it came from.
        nr[i] = static_cast<uint64_t>(i + 1);
    }
    // Raising from 200 adds 55 to the lower entries and sends the rest to 255.
    highlight_up(table, nr, 200, 0);
    EXPECT_EQ(table[0], 55);
    EXPECT_EQ(table[200], 255);
    EXPECT_EQ(table[201], 255);
    EXPECT_EQ(nr[55], 1u);
    // Level 199 moves to 254 and brings its count of 200 along.
    EXPECT_EQ(nr[254], 200u);
    uint64_t rest = 0;
    // Levels from 200 upward are gathered at white, 12796 pixels in all.
    for (int i = 200; i < 256; ++i) rest += static_cast<uint64_t>(i + 1);
    EXPECT_EQ(nr[255], rest);
    // Nothing maps below 55, so the old counts there must have been cleared.
    EXPECT_EQ(nr[10], 0u);

    // Dip at 230 between falling 224..230 and rising 230..236.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    std::fill(nr, nr + 256, 0);
    // Sets the dip threshold to 1000 / 100 = 10, far below the counts around the dip.
    nr[200] = 1000;
    for (int i = 201; i <= 224; ++i) nr[i] = 1000;
    // Falls by 100 a level from 1000 to 400 at 230. The next loop climbs back to 1000 at 236,
    // which gives five falling and five rising levels around the dip.
    for (int i = 224; i <= 230; ++i) nr[i] = static_cast<uint64_t>(1000 - 100 * (i - 224));
    for (int i = 231; i <= 236; ++i) nr[i] = static_cast<uint64_t>(400 + 100 * (i - 230));
    for (int i = 237; i < 256; ++i) nr[i] = 1000;
    // Option 1 shifts from the dip at 230, not from 200, so entry 0 becomes 25 and not 55.
    highlight_up(table, nr, 200, 1);
    EXPECT_EQ(table[0], 25);
    EXPECT_EQ(table[230], 255);
    EXPECT_EQ(table[231], 255);

    // Starting values that must survive the first search, where only level 255 has pixels and is
    // not looked at.
    uint8_t top = 7, th = 9;
    std::fill(nr, nr + 256, 0);
    nr[255] = 100;
    FindMax(nr, &top, &th);
    EXPECT_EQ(top, 7);
    EXPECT_EQ(th, 9);
    // A tie goes to the lower level, so 120 is expected. The highlight peak is searched from 174
    // and ends at 200 despite its smaller count.
    nr[120] = nr[140] = 50;
    nr[200] = 20;
    FindMax(nr, &top, &th);
    EXPECT_EQ(top, 120);
    EXPECT_EQ(th, 200);
    int64_t sum = -1, total = -1;
    ScaleSum(nr, &sum, &total);
    // Levels 120 and 140 add up to 100; the total also takes in 20 at level 200 and 100 at level
    // 255.
    EXPECT_EQ(sum, 100);
    EXPECT_EQ(total, 220);
    uint8_t byte = 3;
    // With size 0 the byte stays as it is, and the null working copy does no harm because it is
    // only logged.
    FinalColor(&byte, &byte, nullptr, table, 0, 0, 0);
    EXPECT_EQ(byte, 3);
}

TEST(PhotoGray, MarkTable) {
    struct Case {
        const char* name;
        int point, low, top, white;
    };
    // Clears the white mark before the call, so a 1 seen afterwards comes from that call.
    auto run = [](const uint64_t* nr, uint8_t th, uint8_t top, int* low, int* markTop, int* white) {
        *white = 0;
        return MarkOnIt(nr, low, markTop, white, th, top);
    };
    uint64_t nr[256] = {};
    // A hill of 1000 at 200 that falls by 50 a level and reaches 0 at 180 and 220.
    for (int i = 180; i <= 220; ++i) nr[i] = static_cast<uint64_t>(1000 - 50 * std::abs(i - 200));
    // A second, separate hill with its top of 300 at 240 and a width of 19 levels; its top is the
    // level to return.
    for (int i = 230; i <= 250; ++i) nr[i] += static_cast<uint64_t>(300 - 30 * std::abs(i - 240));
    int low = 0, top = 0, white = 0;
    EXPECT_EQ(run(nr, 200, 200, &low, &top, &white), 240);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(low, 0);
    std::fill(nr, nr + 256, 0);
    for (int i = 180; i <= 220; ++i) nr[i] = static_cast<uint64_t>(1000 - 50 * std::abs(i - 200));
    // The same height at 240 but only five levels wide: it gives no level to raise and sets the
    // white mark instead.
    for (int i = 237; i <= 243; ++i) nr[i] += static_cast<uint64_t>(300 - 100 * std::abs(i - 240));
    EXPECT_EQ(run(nr, 200, 200, &low, &top, &white), 0);
    EXPECT_EQ(top + low, 0);
    EXPECT_EQ(white, 1);
    std::fill(nr, nr + 256, 0);
    for (int i = 160; i <= 190; ++i) nr[i] = static_cast<uint64_t>(200 + 27 * (i - 160));
    // Falls from the peak at 190 to 200 at level 235. The next loop rises again up to 255, so the
    // level returned is the valley, reported through the low mark.
    for (int i = 191; i <= 235; ++i) nr[i] = static_cast<uint64_t>(1010 - 18 * (i - 190));
    for (int i = 236; i <= 255; ++i) nr[i] = static_cast<uint64_t>(200 + 10 * (i - 235));
    EXPECT_EQ(run(nr, 190, 190, &low, &top, &white), 235);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(top, 0);
    std::fill(nr, nr + 256, 0);
    // All pixels white and both peaks at 255: there is no room above the peak, and no mark may be
    // set.
    nr[255] = 5;
    EXPECT_EQ(run(nr, 255, 255, &low, &top, &white), 0);
    EXPECT_EQ(low + top, 0);
}

TEST(PhotoGray, InitialAnalysis) {
    uint8_t table[256];
    uint64_t nr[256];
    // Six pixels at 100, two at 200 and a second row of black; the main peak is still expected at
    // 100.
    uint8_t img[16] = {100, 100, 100, 100, 100, 100, 200, 200, 0, 0, 0, 0, 0, 0, 0, 0};
    // The starting values differ from the expected results, so each output must really be written.
    uint8_t top = 0, th = 255, beg = 255, end = 0, oth = 0, ot = 0;
    uint64_t insert = 0;
    Initial(table, nr, img, 8, 2, &top, &th, &beg, &end, &oth, &ot, &insert, 1);
    EXPECT_EQ(top, 100);
    EXPECT_EQ(ot, 100);
    EXPECT_EQ(th, 200);
    EXPECT_EQ(oth, 200);
    EXPECT_EQ(beg, 100);
    EXPECT_EQ(end, 255);
    // The histogram is not a plain count: level 99 receives pixels although the image has none
    // there.
    EXPECT_EQ(nr[99], 4u);
    EXPECT_EQ(nr[100], 3u);
    EXPECT_EQ(nr[101], 0u);
    EXPECT_EQ(nr[199], 1u);
    EXPECT_EQ(nr[200], 1u);
    // The table comes back as the identity, which is why Reanalyse maps the page before it
    // analyses again.
    EXPECT_EQ(table[77], 77);
    // A bottom band of 20 black rows on a 20-wide copy.
    std::vector<uint8_t> copy(20 * 50, 120);
    // Rows 30 to 49 turn black, which is the height expected in insert.
    std::fill(copy.begin() + 20 * 30, copy.end(), 0);
    // The variables still hold the results of the first call and are set back.
    top = 0, th = 255, beg = 255, end = 0, oth = 0, ot = 0, insert = 0;
    Initial(table, nr, copy.data(), 20, 50, &top, &th, &beg, &end, &oth, &ot, &insert, 0);
    EXPECT_EQ(insert, 20u);
    // The band is turned white in the copy itself, so the image passed in is changed.
    EXPECT_EQ(copy.back(), 255);
    EXPECT_EQ(top, 120);
}

TEST(PhotoGray, Corners) {
    const uint64_t w = 10, h = 8;
    std::vector<uint8_t> img(w * h, 128);
    uint64_t corner[8];
    // A white top row touches corners A and B, whose bits 1 and 2 add up to 3.
    std::fill(img.begin(), img.begin() + w, 255);
    EXPECT_EQ(CutCorner(img.data(), corner, h, w), 3);
    // Each corner has two entries, the vertical run and then the horizontal one: A and B both run
    // along the full row of 10 but only one pixel down.
    EXPECT_EQ(corner[1], w);
    EXPECT_EQ(corner[3], w);
    EXPECT_EQ(corner[0], 1u);
    std::fill(img.begin(), img.end(), 128);
    // Mid-gray corners count neither as white nor as black.
    EXPECT_EQ(CutCorner(img.data(), corner, h, w), 0);
    EXPECT_EQ(CutCornerBlack(img.data(), corner, h, w), 0);
    // Black corner B: a run of 3 down and 3 left, rectangle 3 x 3 with exactly 3 black pixels, then 4.
    img[w - 1] = img[w - 2] = img[w - 3] = 0;
    img[w + w - 1] = img[2 * w + w - 1] = 0;
    std::fill(corner, corner + 8, 0);
    EXPECT_EQ(CutCornerBlack(img.data(), corner, h, w), 2);  // 5 black > 3
    // Starts from plain gray again, as the call above may have changed the image.
    std::fill(img.begin(), img.end(), 128);
    img[w - 1] = 0;
    img[w + w - 1] = 0;
    img[w - 2] = 0;
    // v = 2, r = 2: 3 black pixels in the 2 x 2 rectangle, more than 1.
    EXPECT_EQ(CutCornerBlack(img.data(), corner, h, w), 2);
    img[0] = 0;  // corner A is accepted whatever its surroundings
    // Corner B still reports its own bit, so the mask looks at A alone.
    EXPECT_EQ(CutCornerBlack(img.data(), corner, h, w) & 1, 1);
}

TEST(PhotoGray, EdgeAndWordChecks) {
    // Inner values 100, 100, 100, 50: MainColor 100.
    const uint64_t w = 80, h = 80;
    std::vector<uint8_t> img(w * h, 100);
    // The right quarter of the page is darker, which must not move the main colour away from 100.
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = w - 20; x < w; ++x) img[y * w + x] = 50;
    uint64_t s[4];
    uint8_t main = 0, marked = 0;
    CheckEdge(img.data(), h, w, &s[0], &s[1], &s[2], &s[3], &main, &marked);
    EXPECT_EQ(main, 100);
    EXPECT_EQ(marked, 100);
    // Tiny pages do not read outside.
    for (uint64_t side : {1, 2, 3, 5}) {
        std::vector<uint8_t> tiny(side * 3, 90);
        CheckEdge(tiny.data(), 3, side, &s[0], &s[1], &s[2], &s[3], &main, &marked);
        EXPECT_EQ(s[0], 0u);
    }
    // Flat page: no busy block.
    std::vector<uint8_t> flat(300 * 200, 180);
    EXPECT_EQ(CheckWord(flat.data(), 300, 200, 0, 250, 0), 0);
    // An inserted height equal to the page height leaves no rows to look at, and the answer must
    // still be 0.
    EXPECT_EQ(CheckWord(flat.data(), 300, 200, 200, 250, 0), 0);
    // Text lines across the page: text-like.
    std::vector<uint8_t> text(300 * 200, 235);
    // Ink fills four of twelve rows and three of six columns, a regular pattern of strong edges.
    for (uint64_t y = 0; y < 200; ++y)
        for (uint64_t x = 0; x < 300; ++x)
            if ((y / 4) % 3 == 0 && (x / 3) % 2 == 0) text[y * 300 + x] = 20;
    EXPECT_EQ(CheckWord(text.data(), 300, 200, 0, 250, 0), 1);
    // A last band reaching below the page (203 rows, blocks of 10).
    std::vector<uint8_t> odd(300 * 203, 235);
    // Both pages are 300 wide, so the rows line up and the three extra ones stay paper.
    std::copy(text.begin(), text.end(), odd.begin());
    EXPECT_EQ(CheckWord(odd.data(), 300, 203, 0, 250, -1), 1);
}

TEST(PhotoGray, LevelAdjustment) {
    uint8_t table[256];
    uint64_t nr[256];
    auto reset = [&] {
        for (int i = 0; i < 256; ++i) {
            table[i] = static_cast<uint8_t>(i);
            // The 151 levels from 50 to 200 hold 1000 pixels each, which matches the 151000 passed
            // as the size.
            nr[i] = i >= 50 && i <= 200 ? 1000 : 0;
        }
    };
    reset();
    // A current top of 10 makes the call leave the table alone; the histogram and the other peaks
    // are those of the later successful call.
    auto_level(151000, table, nr, 100, 200, 10, 200, 0, 0);  // top 10: nothing changes
    EXPECT_EQ(table[100], 100);
    reset();
    auto_level(151000, table, nr, 100, 200, 100, 200, 3, 0);  // option 3: nothing changes
    EXPECT_EQ(table[100], 100);
    reset();
    // Level 50 alone has 1000 pixels, more than the 755 needed, so the stretch starts right there.
    auto_level(151000, table, nr, 100, 200, 100, 200, 2, 0);
    // Begin reaches half a percent (755 pixels) at 50, end at 200.
    EXPECT_EQ(table[50], 0);
    EXPECT_EQ(table[200], 255);
    // Gives 75 * 255 / 150 = 127 after the integer division.
    EXPECT_EQ(table[125], (125 - 50) * 255 / 150);
    // The counts move with their levels: those of 50 arrive at 0 and those of 200 at 255.
    EXPECT_EQ(nr[0], 1000u);
    EXPECT_EQ(nr[255], 1000u + 0u);
    uint64_t total = 0;
    for (uint64_t c : nr) total += c;
    // Levels that fall together may not add pixels to the histogram.
    EXPECT_LE(total, 151000u);
}

// --- PhotoGray

std::string CaseOf(const std::vector<uint8_t>& page, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
    // Declared before the debug word, so the directory is removed after logging has been switched
    // back.
    TempDir dir;
    // The case name is logged at level 8, so a lower debug word would leave the result empty.
    ScopedDebugWord debug(8, dir.path().c_str());
    out->assign(page.size(), 0);
    EXPECT_EQ(PhotoGray(page.data(), out->data(), w, h), 0);
    const std::string log = ReadFile(dir.file("DebugLog.Log"));
    const auto at = log.find("] Case ");
    if (at == std::string::npos) return "";
    // Skips the seven characters of the search text and takes the rest of the line.
    return log.substr(at + 7, log.find('\n', at) - at - 7);
}

TEST(PhotoGray, CasesAndBuffers) {
    const uint32_t w = 1200, h = 900;
    struct Page {
        const char* name;
        std::vector<uint8_t> pixels;
    };
    std::mt19937 rng(12);
    std::vector<Page> pages;
    {
        // A photograph: a smooth gradient over mid-tones with a light sky.
        std::vector<uint8_t> p(uint64_t{w} * h);
        // The upper third holds levels 200 to 229 and the rest 40 to 179, which gives a light and
        // a mid-tone group.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                p[uint64_t{y} * w + x] =
                    static_cast<uint8_t>(y < h / 3 ? 200 + (x % 30) : 40 + (x + y) % 140);
        pages.push_back({"gradient", p});
    }
    {
        // A single level, the extreme case of one peak.
        std::vector<uint8_t> p(uint64_t{w} * h, 180);
        pages.push_back({"flat", p});
    }
    {
        std::vector<uint8_t> p(uint64_t{w} * h);
        for (auto& v : p) v = static_cast<uint8_t>(rng());
        pages.push_back({"noise", p});
    }
    for (const Page& page : pages) {
        std::vector<uint8_t> two;
        const std::string name = CaseOf(page.pixels, w, h, &two);
        EXPECT_FALSE(name.empty()) << page.name;
        // One buffer gives the same result in place; two buffers leave the input as it was.
        std::vector<uint8_t> one = page.pixels;
        // The same buffer serves as input and output, so the page is mapped over itself.
        ASSERT_EQ(PhotoGray(one.data(), one.data(), w, h), 0);
        EXPECT_EQ(one, two) << page.name << " " << name;
        // The result is one non-decreasing function of the input level.
        int mapped[256];
        std::fill(std::begin(mapped), std::end(mapped), -1);
        for (size_t k = 0; k < one.size(); ++k) {
            // A level must get the same output throughout the page, because the mapping is one
            // table and takes no account of position.
            ASSERT_TRUE(mapped[page.pixels[k]] == -1 || mapped[page.pixels[k]] == one[k]) << page.name;
            mapped[page.pixels[k]] = one[k];
        }
    }
}

TEST(PhotoGray, RandomSizesAndExtremes) {
    std::mt19937 rng(5);
    // Thin pages in both directions, where a reduced side would fall to 0, and 999 x 1, which is
    // enlarged by 3.
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{1, 1},    {2, 3000}, {5, 3000},
                                                        {3000, 5}, {3000, 2}, {999, 1}};
    for (int i = 0; i < 12; ++i) sizes.emplace_back(1 + rng() % 3000, 1 + rng() % 5);
    // Both sides up to 60 force strong enlargement, at least 34 times.
    for (int i = 0; i < 6; ++i) sizes.emplace_back(1 + rng() % 60, 1 + rng() % 60);
    for (auto [w, h] : sizes) {
        std::vector<uint8_t> page(uint64_t{w} * h);
        for (auto& v : page) v = static_cast<uint8_t>(rng());
        std::vector<uint8_t> out(page.size());
        const std::vector<uint8_t> before = page;
        EXPECT_EQ(PhotoGray(page.data(), out.data(), w, h), 0) << w << "x" << h;
        // With two buffers the input has to stay untouched at each size.
        EXPECT_EQ(page, before);
    }
    uint8_t byte = 9;
    // A page without pixels returns before any memory is taken and leaves the byte as it was.
    EXPECT_EQ(PhotoGray(&byte, &byte, 0, 7), 0);
    EXPECT_EQ(byte, 9);
}

}  // namespace

// Layout driver, line repair and line geometry on hand-made pages and line lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "MainProcess.h"

namespace {

// A gray page with rows of dark blocks: each row a text line of block "characters".
std::vector<unsigned char> BlockPage(int width, int height, const std::vector<RECT>& rows, int block_w,
                                     int gap) {
    std::vector<unsigned char> page(static_cast<size_t>(width) * height, 235);
    for (const RECT& r : rows) {
        // Only whole blocks are drawn, so the ink may stop short of r.right. With 22-pixel blocks
        // and gaps of 6, a row from 40 to 560 has 18 blocks and ends at 538.
        for (long x = r.left; x + block_w <= r.right; x += block_w + gap) {
            // Right and bottom are exclusive here: a row from 60 to 92 has its last ink in pixel
            // row 91.
            for (long y = r.top; y < r.bottom; ++y)
                for (long k = x; k < x + block_w; ++k) page[static_cast<size_t>(y * width + k)] = 10;
        }
    }
    return page;
}

REGION_INFO Line(long l, long t, long r, long b, std::vector<RECT> blocks = {}) {
    // A line given without blocks gets its own rectangle as its single block, so arr_blks is not
    // empty in lines made here.
    if (blocks.empty()) blocks.push_back(RECT{l, t, r, b});
    return REGION_INFO{RECT{l, t, r, b}, 0, blocks};
}

class LayoutCases : public ::testing::Test {
  protected:
    MainProcess engine;
    // A fatal assertion in a helper only leaves the helper, so a test carries on after a failed
    // load. The pixel buffer also ends with this call, while the tests go on using the engine.
    void Page(int width, int height, const std::vector<RECT>& rows = {}) {
        const std::vector<unsigned char> page = BlockPage(width, height, rows, 22, 6);
        ASSERT_TRUE(engine.set_image(page.data(), width, height, 8, width, 0));
    }
};

TEST_F(LayoutCases, BlankPagesAndLanguage) {
    Page(400, 300);
    EXPECT_EQ(engine.run_layout(), 0);
    EXPECT_EQ(engine.auto_layout(), 0);
    // With no lines found, recognize answers 2 and the result is an empty string, not a null
    // pointer.
    EXPECT_EQ(engine.recognize(), 2);
    EXPECT_EQ(engine.get_lines_num(), 0);
    EXPECT_STREQ(engine.get_result(), "");
    Page(600, 300, {{40, 60, 560, 92}, {40, 160, 560, 192}});
    EXPECT_EQ(engine.run_layout(), 2);
    // With language 1 the page that has just given two lines gives none, and the lines of the
    // earlier run are dropped. A region covering the page does not change that.
    engine.set_language(1);
    EXPECT_EQ(engine.run_layout(), 0);
    EXPECT_TRUE(engine._line_info.empty());
    engine.set_region(0, 0, 600, 300);
    EXPECT_EQ(engine.run_layout(), 0);
    EXPECT_EQ(engine.recognize(), 2);
}

TEST_F(LayoutCases, LinesOfBlockRowsAndRegions) {
    Page(600, 300, {{40, 60, 560, 92}, {40, 160, 560, 192}});
    ASSERT_EQ(engine.auto_layout(), 2);
    long l = 0, t = 0, r = 0, b = 0;
    // Neither -1 nor the zeros above would pass for a found line, so the values checked next must
    // come from get_layoutinfo.
    int attrib = -1;
    ASSERT_TRUE(engine.get_layoutinfo(0, l, t, r, b, attrib));
    EXPECT_EQ(attrib, 0);
    // The line may have margins but must cover the ink, which lies in rows 60 to 91. The last
    // block ends at 538, so a right edge of at least 530 takes it in.
    EXPECT_LE(t, 60);
    EXPECT_GE(b, 91);
    EXPECT_LE(l, 40);
    EXPECT_GE(r, 530);
    ASSERT_TRUE(engine.get_layoutinfo(1, l, t, r, b, attrib));
    EXPECT_LE(t, 160);
    EXPECT_FALSE(engine.get_layoutinfo(2, l, t, r, b, attrib));
    EXPECT_FALSE(engine.get_layoutinfo(-1, l, t, r, b, attrib));
    // Each region gives its line; a region outside the page and a degenerate one add nothing.
    const RECT regions[] = {{0, 40, 600, 110}, {700, 0, 900, 100}, {50, 50, 50, 80}};
    engine.set_regions(regions, 3);
    ASSERT_EQ(engine.run_layout(), 1);
    EXPECT_LT(engine._line_info[0].region.top, 110);
    // Each region frames one of the two rows, so the count is the sum over the regions.
    const RECT both[] = {{0, 40, 600, 110}, {0, 140, 600, 210}};
    engine.set_regions(both, 2);
    EXPECT_EQ(engine.run_layout(), 2);
    // A region reaching past the page is clipped to it.
    engine.set_region(-100, -100, 5000, 5000);
    EXPECT_EQ(engine.run_layout(), 2);
}

TEST_F(LayoutCases, LaterRegionsLinesFirst) {
    Page(600, 300, {{40, 60, 560, 92}, {40, 160, 560, 192}});
    // The third region starts at row 400 of a 300-row page and adds nothing.
    const RECT regions[] = {{0, 40, 600, 110}, {0, 140, 600, 210}, {0, 400, 600, 500}};
    engine.set_regions(regions, 3);
    std::vector<REGION_INFO> lines;
    // Calling the collecting step directly shows its raw order: lines of a later region stand
    // before those of an earlier one. Code that needs reading order has to sort them.
    engine.collect_region_lines(engine._image_bin, lines);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GE(lines.front().region.top, 140) << "the second region's lines first";
    EXPECT_LT(lines.back().region.top, 110);
    engine.set_language(1);
    lines.clear();
    engine.collect_region_lines(engine._image_bin, lines);
    EXPECT_TRUE(lines.empty());
}

// A row of 40-pixel blocks `height` high below the page's top third (out of the big-line search).
// Above the fixed height limits (100 and 250 pixels) a row of glyph-shaped blocks is large type and stays
// a line in both layouts; a row of bars does not.
TEST_F(LayoutCases, TallLinesKeptWhenLargeType) {
    struct Row {
        int block_width, height;
        bool kept;
    };
    // The heights sit on and just above both limits: 100 and 101, then 251. The last row has the
    // height of the third but blocks only 40 wide, less than a sixth of their height, so shape and
    // not height decides.
    for (const Row& row : {Row{40, 100, true}, Row{60, 101, true}, Row{150, 251, true}, Row{200, 320, true},
                           Row{40, 251, false}}) {
        SCOPED_TRACE(std::to_string(row.block_width) + " x " + std::to_string(row.height));
        const int w = 1500, h = 1200, top = 400;
        std::vector<unsigned char> gray(static_cast<size_t>(w) * h, 235);
        std::vector<unsigned char> bits(static_cast<size_t>((w + 7) / 8) * h, 0);
        // The gap grows with the block, 10 pixels for 40 and 40 for 200, so wide blocks stay
        // spaced like letters. The 200-pixel row still has six of them.
        const int gap = std::max(10, row.block_width / 5);
        for (int x0 = 40; x0 + row.block_width <= w - 40; x0 += row.block_width + gap) {
            for (int y = top; y < top + row.height; ++y) {
                for (int x = x0; x < x0 + row.block_width; ++x) {
                    gray[static_cast<size_t>(y * w + x)] = 10;
                    // The same blocks go into a 1-bit page with 188 bytes a row, 1500 pixels
                    // rounded up, so both layout calls see the same shapes.
                    bits[static_cast<size_t>(y * ((w + 7) / 8) + x / 8)] |=
                        static_cast<unsigned char>(0x80 >> (x % 8));
                }
            }
        }
        ASSERT_TRUE(engine.set_image(gray.data(), w, h, 8, w, 0));
        EXPECT_EQ(engine.run_layout(), row.kept ? 1 : 0);
        double angle = 7.0;
        // run_layout_ex works on the bits passed in, not on the loaded page, and has to reach the
        // same verdict. The angle starts at 7 to show that it is overwritten even when no slope is
        // found.
        EXPECT_EQ(engine.run_layout_ex(bits.data(), w, h, 1, (w + 7) / 8, angle), row.kept ? 1 : 0);
        EXPECT_EQ(angle, 0.0) << "one line gives no slope";
    }
}

TEST_F(LayoutCases, RegionCallsKeepOrDropLines) {
    Page(600, 300, {{40, 60, 560, 92}});
    ASSERT_EQ(engine.run_layout(), 1);
    engine.set_region(0, 0, 600, 300);
    EXPECT_EQ(engine._line_info.size(), 1u);
    const RECT region{0, 0, 600, 300};
    // The rectangle is the same as in the set_region call above, yet the lines go. After
    // set_regions the layout has to run again before lines are read.
    engine.set_regions(&region, 1);
    EXPECT_TRUE(engine._line_info.empty());
}

TEST_F(LayoutCases, BigLineSearchNeedsRoom) {
    // Two 200-pixel blocks near the top make a big line on a tall page, none on a 60-pixel one.
    std::vector<unsigned char> page(600 * 900, 235);
    for (int x0 : {60, 160})
        for (int y = 40; y < 240; ++y)
            for (int x = x0; x < x0 + 50; ++x) page[static_cast<size_t>(y * 600 + x)] = 10;
    ASSERT_TRUE(engine.set_image(page.data(), 600, 900, 8, 600, 0));
    std::vector<REGION_INFO> big;
    EXPECT_TRUE(engine.detect_big_lines(big));
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].arr_blks.size(), 2u);
    // The blocks start at 60, so the line's box lies 20 pixels outside them on the left.
    EXPECT_EQ(big[0].region.left, 40);
    std::vector<unsigned char> low(600 * 60, 235);
    ASSERT_TRUE(engine.set_image(low.data(), 600, 60, 8, 600, 0));
    big.clear();
    EXPECT_FALSE(engine.detect_big_lines(big));
}

TEST_F(LayoutCases, AnalyserLinesByHeight) {
    dslay::Layout layout;
    // A picture: a tall line of specks.
    std::vector<RECT> specks;
    // This gives 225 specks of 6 x 6 pixels in a box 300 high: no block comes near the height of
    // the line, which sets it apart from large type.
    for (long y = 0; y < 300; y += 20)
        for (long x = 0; x < 300; x += 20) specks.push_back(RECT{x, y, x + 6, y + 6});
    // The entries test the limits in pairs: 101 and 100 high, then 4 x 4, which is dropped, and 5
    // x 4, which stays. The fifth is 101 high like the first, but its only block is 20 wide.
    layout._vecTextLines = {
        {{0, 0, 50, 101}, 4, {{0, 0, 50, 101}}, 0.0}, {{0, 0, 50, 100}, 4, {{0, 0, 50, 100}}, 0.0},
        {{0, 0, 4, 4}, 7, {{0, 0, 4, 4}}, 0.0},       {{0, 0, 5, 4}, 7, {{0, 0, 5, 4}}, 0.0},
        {{0, 0, 40, 101}, 2, {{0, 0, 20, 101}}, 0.0}, {{0, 0, 300, 300}, 1, specks, 0.0}};
    std::vector<REGION_INFO> lines;
    // The call is static and needs no page. Lines that stay keep their input order and their
    // attrib, which the checks by index rely on.
    MainProcess::convert_layout_region(layout, lines);
    ASSERT_EQ(lines.size(), 3u) << "a glyph above 100 pixels stays; a bar and a picture do not";
    EXPECT_EQ(lines[0].region.bottom, 101);
    EXPECT_EQ(lines[1].region.bottom, 100);
    EXPECT_EQ(lines[1].attrib, 4);
    EXPECT_EQ(lines[2].region.right, 5);
}

TEST(ReadingOrder, RuleAndPermutations) {
    // Overlap exactly half the smaller height: same row, by left.
    EXPECT_TRUE(MainProcess::sort_text_line(Line(0, 0, 10, 9), Line(20, 5, 30, 14)));
    // Swapping the arguments must give the opposite answer; if both orders were true, a sort could
    // not use the rule.
    EXPECT_FALSE(MainProcess::sort_text_line(Line(20, 5, 30, 14), Line(0, 0, 10, 9)));
    // Here only rows 6 to 9 are shared, less than half, so the top decides and the line further
    // right comes first.
    EXPECT_TRUE(MainProcess::sort_text_line(Line(50, 0, 60, 9), Line(0, 6, 10, 15)));
    // Three lines that compare in a circle, then random sets and degenerate rectangles.
    std::vector<std::vector<REGION_INFO>> sets = {
        {Line(100, 0, 110, 20), Line(0, 12, 10, 32), Line(50, 24, 60, 44)}};
    std::mt19937 random(7);
    for (int k = 0; k < 200; ++k) {
        std::vector<REGION_INFO> set;
        const int n = static_cast<int>(random() % 30);
        for (int i = 0; i < n; ++i) {
            const long l = random() % 500, t = random() % 500;
            // Widths run from -20 to 179 and heights from -10 to 49, so some rectangles are
            // inverted or empty.
            set.push_back(Line(l, t, l + static_cast<long>(random() % 200) - 20,
                               t + static_cast<long>(random() % 60) - 10));
        }
        sets.push_back(set);
    }
    for (std::vector<REGION_INFO> set : sets) {
        // attrib serves as an identity tag. The loop takes each set by value, so the tags do not
        // reach the stored sets.
        for (size_t i = 0; i < set.size(); ++i) set[i].attrib = static_cast<int>(i);
        // Comparing by shared rows need not be transitive: one line can share a row with two
        // others that share none with each other. std::sort requires a consistent ordering, so the
        // sort has to cope with such sets. Only completeness is checked: each line comes back
        // exactly once, in whatever order.
        MainProcess::sort_reading_order(set);
        std::vector<int> seen;
        for (const REGION_INFO& l : set) seen.push_back(l.attrib);
        std::sort(seen.begin(), seen.end());
        std::vector<int> all(set.size());
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(seen, all);
    }
}

TEST(LineGeometry, FitsAndBands) {
    // The fit is y = a * x + b.
    struct FitCase {
        std::vector<int32_t> x, y;
        float a, b;
    };
    // Points with one x have no defined slope; the answer is then slope 0 and the mean of y, here
    // (1 + 2 + 6) / 3 = 3.
    const std::vector<FitCase> fits = {{{0, 10, 20}, {0, 1, 2}, 0.1f, 0.0f},
                                       {{5, 5, 5}, {1, 2, 6}, 0.0f, 3.0f}};
    for (const FitCase& c : fits) {
        float a = 9, b = 9;
        ASSERT_EQ(MainProcess::fit_line(c.x.data(), c.y.data(), 3, a, b), 0);
        EXPECT_NEAR(a, c.a, 1e-6);
        EXPECT_NEAR(b, c.b, 1e-5);
    }
    float a = 9, b = 9;
    // Without points the fit returns -1 and leaves the outputs as they were.
    EXPECT_EQ(MainProcess::fit_line(nullptr, nullptr, 0, a, b), -1);
    EXPECT_EQ(a, 9);
    float a2[2], b2[2];
    EXPECT_FALSE(MainProcess::least_square_line({}, a2, b2, 0));
    // Bands of 90 rows count, 89 do not, one that runs to the last row never does.
    struct BandCase {
        int from, to, height;
        size_t bands;
    };
    for (const BandCase& c :
         std::vector<BandCase>{{100, 190, 300, 1}, {100, 189, 300, 0}, {100, 300, 300, 0}}) {
        // The profile has one value for each page row, and a band is a run of non-zero rows.
        std::vector<double> profile(static_cast<size_t>(c.height), 0.0);
        for (int j = c.from; j < c.to; ++j) profile[static_cast<size_t>(j)] = 1.0;
        std::vector<RECT> bands;
        MainProcess::get_text_lines(profile, c.height, 400, bands);
        ASSERT_EQ(bands.size(), c.bands) << c.from << ".." << c.to;
        if (c.bands) {
            EXPECT_EQ(bands[0].top, c.from);
            // The bottom of a band is the first row after it, while its right edge is the last
            // column: 399 for a width of 400.
            EXPECT_EQ(bands[0].bottom, c.to);
            EXPECT_EQ(bands[0].right, 399);
        }
    }
    // Three lines of six blocks falling 1 in 10: the slope; two lines give none.
    std::vector<REGION_INFO> lines;
    for (int row = 0; row < 3; ++row) {
        std::vector<RECT> blocks;
        for (int k = 0; k < 6; ++k) {
            // Each block lies 20 further right and 2 lower than the one before, which is the slope
            // of 0.1 expected below.
            const long x = 20 * k, y = 100 * row + 2 * k;
            blocks.push_back(RECT{x, y, x + 10, y + 20});
        }
        lines.push_back(REGION_INFO{RECT{0, 100 * row, 110, 100 * row + 30}, 0, blocks});
    }
    // The first call gets a copy, so the second starts from untouched lines with only the last one
    // taken off.
    std::vector<REGION_INFO> copy = lines;
    bool found = false;
    EXPECT_NEAR(MainProcess::line_slope(copy, &found), 0.1, 1e-6);
    EXPECT_TRUE(found);
    lines.pop_back();
    // A slope of 0.0 is also what level lines would give; found is what tells a level page from
    // one with too few lines.
    EXPECT_EQ(MainProcess::line_slope(lines, &found), 0.0);
    EXPECT_FALSE(found);
}

class LineRepair : public ::testing::Test {
  protected:
    MainProcess engine;
    void SetUp() override {
        // The repair tests write _line_info by hand, so the page is blank. Its size still matters,
        // as it bounds a refitted line.
        std::vector<unsigned char> page(1000 * 600, 235);
        ASSERT_TRUE(engine.set_image(page.data(), 1000, 600, 8, 1000, 0));
    }
};

TEST_F(LineRepair, NeighboursJoinByGapAndHeight) {
    struct Case {
        long gap, height;
        size_t lines;
    };
    // At 15 high a gap of 40 joins and one of 60 does not. The gap of 60 does join at 21 high but
    // not at 20, so the allowed gap depends on the height and changes just above 20.
    for (const Case& c : std::vector<Case>{{40, 15, 1}, {60, 15, 2}, {60, 21, 1}, {60, 20, 2}}) {
        // The right-hand piece comes first in the list, so joining must not depend on the pieces
        // being stored from left to right.
        engine._line_info = {Line(400, 100, 500, 100 + c.height),
                             Line(100, 100, 400 - c.gap, 100 + c.height)};
        engine.merge_neighbor();
        EXPECT_EQ(engine._line_info.size(), c.lines) << c.gap << " " << c.height;
        if (c.lines == 1) {
            EXPECT_EQ(engine._line_info[0].region.left, 100);
            EXPECT_EQ(engine._line_info[0].region.right, 500);
            // The joined line keeps the blocks of both pieces; losing one would leave later steps
            // that work from blocks with half a line.
            EXPECT_EQ(engine._line_info[0].arr_blks.size(), 2u);
        }
    }
}

// Rows of two columns 100 apart, 40 high: left pieces 100 to 500, right pieces 600 to 900.
std::vector<REGION_INFO> Columns(int rows) {
    std::vector<REGION_INFO> lines;
    // Rows start 60 apart and are 40 high, so 20 clear pixel rows lie between them.
    for (int k = 0; k < rows; ++k) {
        lines.push_back(Line(100, 100 + 60 * k, 500, 140 + 60 * k));
        lines.push_back(Line(600, 100 + 60 * k, 900, 140 + 60 * k));
    }
    return lines;
}

TEST_F(LineRepair, NeighboursOfOneRowNotAcrossColumns) {
    struct Case {
        const char* name;
        std::vector<REGION_INFO> lines;
        // This is the number of lines left after merging, so 8 for four rows of two columns means
        // that nothing was joined.
        size_t joined;
    };
    std::vector<REGION_INFO> titled = Columns(4);
    // The title spans 100 to 900 and its second block covers the gap between the columns. One line
    // across the gap must not make the columns below it join: 8 pieces and the title stay 9.
    titled.push_back(Line(100, 20, 900, 90, {{100, 20, 400, 90}, {450, 20, 900, 90}}));
    // The same gap of 100 is joined in a single row and kept in four, so the verdict rests on the
    // other lines and not on the pair alone.
    const std::vector<Case> cases = {
        {"a word without ascenders or descenders beside a full piece",
         {Line(100, 100, 300, 137), Line(320, 108, 400, 130)},
         1},
        {"one row 100 apart", Columns(1), 1},
        {"four rows of two columns", Columns(4), 8},
        {"two columns under a title across them", titled, 9},
    };
    for (const Case& c : cases) {
        engine._line_info = c.lines;
        engine.merge_neighbor();
        EXPECT_EQ(engine._line_info.size(), c.joined) << c.name;
    }
    // A comma after a left line stays in its column.
    engine._line_info = Columns(3);
    // The comma begins 5 pixels after the left column ends and 85 before the right one starts, at
    // the height of the first row.
    engine._line_info.push_back(Line(505, 125, 515, 138));
    // The pass for left ends runs first and must leave the comma alone, still 7 lines. The pass
    // for right ends then adds it to the left column, leaving 6.
    engine.resize_left_pos();
    ASSERT_EQ(engine._line_info.size(), 7u);
    engine.resize_right_pos();
    ASSERT_EQ(engine._line_info.size(), 6u);
    for (const REGION_INFO& l : engine._line_info) {
        // Only the first row is examined, as the comma lies beside it. Its left line grows to 515
        // and gains a block, while the right line stays as it was.
        if (l.region.top != 100) continue;
        const bool left_column = l.region.left == 100;
        EXPECT_TRUE(left_column || l.region.left == 600) << l.region.left;
        EXPECT_EQ(l.region.right, left_column ? 515 : 900);
        EXPECT_EQ(l.arr_blks.size(), left_column ? 2u : 1u);
    }
}

TEST_F(LineRepair, ContainedLinesAndPunctuation) {
    // Besides the contained line there are two identical ones. Each contains the other, and
    // exactly one must survive.
    std::vector<REGION_INFO> lines = {Line(10, 10, 20, 20), Line(0, 0, 100, 30), Line(0, 0, 100, 30)};
    engine.resize_lines(engine._image, lines, 50);
    ASSERT_EQ(lines.size(), 1u);
    // A 6 x 6 full stop below the middle of the line, within its height of its end.
    engine._line_info = {Line(100, 100, 400, 140), Line(404, 130, 410, 136)};
    engine.merge_last_pun();
    ASSERT_EQ(engine._line_info.size(), 1u);
    EXPECT_EQ(engine._line_info[0].region.right, 410);
    // An opening bracket before a line.
    engine._line_info = {Line(100, 100, 400, 140), Line(80, 98, 92, 142)};
    // The bracket reaches 2 pixels above and below the line and ends 8 before it, so it need not
    // fit within the line's height to be joined.
    engine.merge_first_pun();
    ASSERT_EQ(engine._line_info.size(), 1u);
    EXPECT_EQ(engine._line_info[0].region.left, 80);
    engine._line_info = {Line(100, 100, 400, 140), Line(150, 110, 180, 130)};
    // The return value is 0 although a line was absorbed, so it cannot be read as a count of
    // merges; the size of the list tells.
    EXPECT_EQ(engine.merge_contain_line(), 0);
    EXPECT_EQ(engine._line_info.size(), 1u);
}

TEST_F(LineRepair, RebuiltLinesAndRefit) {
    // A group of three rectangles 9 high gives no line; a 5-wide, 20-high one is not added.
    engine._line_info = {
        Line(100, 100, 400, 109, {{100, 100, 110, 109}, {200, 100, 210, 109}, {300, 100, 400, 109}}),
        Line(600, 300, 603, 320)};
    engine.merger_near_lines();
    EXPECT_TRUE(engine._line_info.empty());
    // Seven blocks of one height: a line with margins around their box.
    std::vector<RECT> blocks;
    // The blocks start 40 apart and are 30 wide, so the last one ends at 370, the right edge given
    // to the line.
    for (int k = 0; k < 7; ++k) blocks.push_back(RECT{100 + 40 * k, 200, 130 + 40 * k, 240});
    engine._line_info = {REGION_INFO{RECT{100, 200, 370, 240}, 0, blocks}};
    engine.merger_near_lines();
    ASSERT_EQ(engine._line_info.size(), 1u);
    const RECT& r = engine._line_info[0].region;
    // Left, right and bottom must move outwards, while the top may stay at 200.
    EXPECT_LT(r.left, 100);
    EXPECT_GT(r.right, 370);
    EXPECT_LE(r.top, 200);
    EXPECT_GT(r.bottom, 240);
    // A row of letters: x-height, ascenders and descenders. The fitted top runs through the middle of the
    // ascenders and descenders' tops, the refit bottom through the descenders: the line still holds the
    // ink of every letter, but not of a block joining two rows.
    struct Row {
        const char* name;
        bool joined_block;
    };
    for (const Row& row : {Row{"letters", false}, Row{"letters and a block of two rows", true}}) {
        blocks.clear();
        for (int k = 0; k < 12; ++k) {
            // The kinds take turns: 0 spans 108 to 130, 1 rises to 100, and 2 drops to 138. A line
            // that holds all the ink therefore has to reach from 100 to 138.
            const long x = 100 + 30 * k, kind = k % 3;
            blocks.push_back(RECT{x, kind == 1 ? 100L : 108L, x + 20, kind == 2 ? 138L : 130L});
        }
        // This block is 90 high beside letters of 22 to 30 and ends 52 below the descenders.
        // Taking it in would stretch the line over the next row.
        if (row.joined_block) blocks.push_back(RECT{470, 100, 490, 190});
        engine._line_info = {REGION_INFO{RECT{100, 100, 490, 138}, 0, blocks}};
        engine.merger_near_lines();
        // The refit works on the line that merger_near_lines has just rebuilt, so the bounds below
        // hold for the two steps in this order.
        engine.resize_layout_regions();
        ASSERT_EQ(engine._line_info.size(), 1u) << row.name;
        const RECT& line = engine._line_info[0].region;
        EXPECT_LE(line.top, 100) << row.name;
        EXPECT_GE(line.bottom, 138) << row.name;
        EXPECT_LT(line.bottom, 190) << row.name;
    }
    // A bottom refitted beyond the page ends at its last row.
    blocks.clear();
    // The blocks end at 600, the exclusive edge of a 600-row page, so a bottom fitted to them
    // would lie one past the last valid row.
    for (int k = 0; k < 7; ++k) blocks.push_back(RECT{100 + 40 * k, 560, 130 + 40 * k, 600});
    engine._line_info = {REGION_INFO{RECT{100, 560, 370, 599}, 0, blocks}};
    engine.resize_layout_regions();
    EXPECT_EQ(engine._line_info[0].region.bottom, 599);
}

}  // namespace

namespace {

TEST(LayoutRobustness, RandomPagesAndRegions) {
    std::mt19937 random(45);
    for (int round = 0; round < 12; ++round) {
        const int w = 30 + static_cast<int>(random() % 500), h = 30 + static_cast<int>(random() % 400);
        std::vector<unsigned char> page(static_cast<size_t>(w) * h);
        // Between 1 and 60 percent of the pixels are black, from scattered specks to solid noise.
        const unsigned density = 1 + random() % 60;
        for (unsigned char& p : page) p = random() % 100 < density ? 0 : 240;
        MainProcess engine;
        ASSERT_TRUE(engine.set_image(page.data(), w, h, 8, w, 0));
        EXPECT_GE(engine.auto_layout(), 0);
        // The edges of a line are used as pixel positions, so right and bottom must stay below the
        // width and height and not merely reach them.
        for (const REGION_INFO& l : engine._line_info) {
            EXPECT_GE(l.region.left, 0);
            EXPECT_GE(l.region.top, 0);
            EXPECT_LT(l.region.right, w);
            EXPECT_LT(l.region.bottom, h);
        }
        engine.get_skewangle();
        // The regions are in turn partly off the page, wholly off it, inverted, empty and larger
        // than the page.
        const RECT regions[] = {{-50, -50, w / 2, h / 2},
                                {w + 10, 0, w + 90, h},
                                {20, 20, 10, 10},
                                {5, 5, 5, 5},
                                {0, 0, w * 3, h * 3}};
        engine.set_regions(regions, 5);
        EXPECT_GE(engine.run_layout(), 0);
        std::vector<unsigned char> bits(static_cast<size_t>((w + 7) / 8) * h);
        // A byte gets random bits with a chance of density * 4 in 256 and is otherwise blank: a
        // density of 10 fills about one byte in six.
        for (unsigned char& b : bits)
            b = static_cast<unsigned char>(random() % 256 < density * 4 ? random() : 0);
        double angle = 5.0;
        EXPECT_GE(engine.run_layout_ex(bits.data(), w, h, 1, (w + 7) / 8, angle), 0);
        // Depth 8 gives no lines here, and the lines left by the call before are cleared too, so a
        // caller does not go on with old ones.
        EXPECT_EQ(engine.run_layout_ex(bits.data(), w, h, 8, (w + 7) / 8, angle), 0);
        EXPECT_TRUE(engine._line_info.empty());
    }
}

}  // namespace

// Layout scale of large type: the character size of a page, its reduced copy, lines scaled back, and
// rows of large split glyphs found whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LayoutScale.h"
#include "MainProcess.h"

namespace {

MImage Bilevel(int width, int height, const std::vector<RECT>& ink) {
    MImage page;
    EXPECT_TRUE(page.Init(width, height, 1, 300));
    for (const RECT& r : ink)
        for (long y = r.top; y < r.bottom; ++y)
            for (long x = r.left; x < r.right; ++x)
                page.m_lpLine[y][x / 8] = static_cast<uint8_t>(page.m_lpLine[y][x / 8] | (0x80 >> (x % 8)));
    return page;
}

bool Inked(const MImage& page, long x, long y) {
    return page.m_lpLine[y][x / 8] & (0x80 >> (x % 8));
}

TEST(LayoutScale, ReducedCellsInkedWhenAnyPixelIs) {
    struct Case {
        int width, height, factor;
        RECT ink;  // one pixel or a block
        int reduced_width, reduced_height;
        RECT reduced;  // the cells that must be inked, and no other
    };
    const Case cases[] = {
        {10, 5, 2, {9, 4, 10, 5}, 5, 3, {4, 2, 5, 3}},  // last pixel of an odd page: a cell of its own
        {10, 5, 3, {0, 0, 1, 1}, 4, 2, {0, 0, 1, 1}},   // first pixel
        {17, 9, 3, {5, 2, 7, 4}, 6, 3, {1, 0, 3, 2}},   // a block across four cells
        {16, 8, 1, {3, 3, 9, 5}, 16, 8, {3, 3, 9, 5}},  // factor 1 is the page itself
        {40, 12, 4, {15, 11, 16, 12}, 10, 3, {3, 2, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " / " +
                     std::to_string(c.factor));
        const MImage reduced = LayoutScale::Reduce(Bilevel(c.width, c.height, {c.ink}), c.factor);
        ASSERT_EQ(reduced.GetWidth(), c.reduced_width);
        ASSERT_EQ(reduced.GetHeight(), c.reduced_height);
        for (long y = 0; y < c.reduced_height; ++y)
            for (long x = 0; x < c.reduced_width; ++x) {
                const bool want =
                    x >= c.reduced.left && x < c.reduced.right && y >= c.reduced.top && y < c.reduced.bottom;
                EXPECT_EQ(Inked(reduced, x, y), want) << x << "," << y;
            }
    }
}

// Rows of `count` glyph blocks w x h; `extra` more rectangles (rules, a title).
MImage GlyphPage(int w, int h, int count, const std::vector<RECT>& extra = {}) {
    std::vector<RECT> ink = extra;
    for (int k = 0; k < count; ++k) {
        const long x = 20 + (k % 20) * (w + w / 4), y = 20 + (k / 20) * (h + h / 2);
        ink.push_back(RECT{x, y, x + w, y + h});
    }
    long right = 0, bottom = 0;
    for (const RECT& r : ink) right = std::max(right, r.right), bottom = std::max(bottom, r.bottom);
    return Bilevel(static_cast<int>(right + 20), static_cast<int>(bottom + 20), ink);
}

TEST(LayoutScale, FactorFromTheCharacterSize) {
    struct Case {
        const char* name;
        MImage page;
        long size;
        int factor;
    };
    const Case cases[] = {
        {"body text", GlyphPage(30, 40, 60), 40, 1},
        {"at the largest size", GlyphPage(90, 120, 20), 120, 1},
        {"just above", GlyphPage(90, 121, 20), 121, 2},
        {"72 pt at 300 dpi", GlyphPage(270, 280, 12), 280, 3},
        {"36 pt at 600 dpi, wide", GlyphPage(300, 250, 12), 300, 3},
        // A rule and a few title glyphs among body text leave the body's size.
        {"body with a title and a rule", GlyphPage(30, 40, 60, {{20, 900, 1500, 904}, {20, 1000, 300, 1300}}),
         40, 1},
        {"no ink", Bilevel(200, 100, {}), 0, 1},
        {"bars only", GlyphPage(20, 200, 10), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LayoutScale::CharacterSize(c.page), c.size);
        EXPECT_EQ(LayoutScale::Of(c.page), c.factor);
    }
}

TEST(LayoutScale, LinesScaledBackWithinThePage) {
    std::vector<REGION_INFO> lines = {
        REGION_INFO{RECT{2, 3, 10, 6}, 4, {RECT{2, 3, 5, 6}, RECT{7, 3, 10, 6}}},
        REGION_INFO{RECT{0, 0, 33, 20}, 0, {RECT{30, 18, 33, 20}}}};
    LayoutScale::Enlarge(lines, 3, 100, 60);
    EXPECT_EQ(lines[0].region.left, 6);
    EXPECT_EQ(lines[0].region.top, 9);
    EXPECT_EQ(lines[0].region.right, 32);
    EXPECT_EQ(lines[0].region.bottom, 20);
    EXPECT_EQ(lines[0].arr_blks[1].left, 21);
    EXPECT_EQ(lines[0].arr_blks[1].right, 32);
    EXPECT_EQ(lines[0].attrib, 4);
    EXPECT_EQ(lines[1].region.right, 99) << "clipped to the page";
    EXPECT_EQ(lines[1].region.bottom, 59);
    EXPECT_EQ(lines[1].arr_blks[0].bottom, 59);
}

// Two rows of glyphs 280 pixels high, each of two halves 6 pixels apart (an ideograph of two parts at
// 72 pt and 300 dpi): each row is one line across its glyphs.
TEST(LayoutScale, SplitLargeGlyphsMakeWholeLines) {
    const int w = 2200, h = 1000, glyph = 280, gap = 6, half = (glyph - gap) / 2;
    std::vector<unsigned char> gray(static_cast<size_t>(w) * h, 235);
    const long tops[] = {200, 620};
    for (long top : tops)
        for (long x0 = 60; x0 + glyph <= w - 60; x0 += glyph + 60)
            for (long y = top; y < top + glyph; ++y)
                for (long x = x0; x < x0 + glyph; ++x)
                    if (x < x0 + half || x >= x0 + half + gap) gray[static_cast<size_t>(y * w + x)] = 10;
    MainProcess engine;
    ASSERT_TRUE(engine.set_image(gray.data(), w, h, 8, w, 0));
    ASSERT_EQ(engine.run_layout(), 2) << [&] {
        std::string lines;
        for (const REGION_INFO& l : engine._line_info)
            lines += std::to_string(l.region.left) + "," + std::to_string(l.region.top) + "," +
                     std::to_string(l.region.right) + "," + std::to_string(l.region.bottom) + " ";
        return lines;
    }();
    std::vector<RECT> found = {engine._line_info[0].region, engine._line_info[1].region};
    std::sort(found.begin(), found.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
    for (size_t i = 0; i < 2; ++i) {
        const RECT& r = found[i];
        SCOPED_TRACE(i);
        EXPECT_LE(r.left, 60);
        EXPECT_GE(r.right, 60 + 6 * (glyph + 60) - 60 - 1);
        EXPECT_LE(r.top, tops[i]);
        EXPECT_GE(r.bottom, tops[i] + glyph - 1);
        EXPECT_LT(r.bottom - r.top, 2 * glyph);
    }
}

}  // namespace

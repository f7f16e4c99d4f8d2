// Erasure of detected lines: thresholds, strokes crossing a line, thick runs by overlap type, thin runs
// kept inside character spans, end caps.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FormlineBitmap.h"

namespace {

using namespace dsline;
using formline_test::Bitmap;
using formline_test::Detector;

// The only line of b, with inChar (one entry a column) as its InChar table; none when b has another
// number of lines.
std::unique_ptr<RawLine> OnlyLine(Bitmap& b, std::vector<BYTE>& inChar) {
    auto d = formline_test::DetectHorizontal(b);
    if (d == nullptr || d->m_nLine != 1) return nullptr;
    d->InChar = inChar.data();
    d->m_nInChar = static_cast<int>(inChar.size());
    return d;
}

// Every chain of line i's group through EraseChain.
void EraseChains(RawLine& d, MDIB& image, int i, int type) {
    const LINE_CHAINS& G = d.m_pChains[static_cast<size_t>(d.m_pLine[static_cast<size_t>(i)].nIndex)];
    for (int c = G.pHead; c >= 0; c = d.m_pChain[static_cast<size_t>(c)].pRight) {
        EXPECT_EQ(d.EraseChain(image, c, i, 0, type), 0);
        if (c == G.pTail) break;
    }
}

TEST(RawLineErase, ThresholdsByWidth) {
    const std::vector<std::pair<double, int>> cases = {{0, 2}, {0.9, 2}, {1, 3}, {2, 4},   {3.7, 4},
                                                       {4, 5}, {4.9, 5}, {5, 7}, {10, 13}, {12, 16}};
    for (const auto& [w, t] : cases) EXPECT_EQ(RawLine::GetEraseThreshold(w), t) << w;
    auto d = Detector(true);
    Bitmap b(10, 10);
    EXPECT_EQ(d->EraseChain(b.img, -1, 0, 0, 1), 1);
}

TEST(RawLineErase, StrokeCrossingTheLineStays) {
    // A 2 px rule crossed by a stroke 6 px wide: the stroke's columns (runs of 60) stay, every other run
    // of the rule goes, by the cell-line erasure and by the complete-line erasure alike.
    for (const bool complete : {false, true}) {
        Bitmap b(1200, 300);
        b.Fill(100, 150, 1000, 2);
        b.Fill(500, 120, 6, 60);
        auto d = formline_test::DetectHorizontal(b);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->m_nLine, 1);
        if (complete) {
            ASSERT_GE(d->m_pLine[0].Q, 0.92);
            EXPECT_EQ(d->EraseCompleteLine(b.img), 0);
        } else {
            // A line bounding no cell is left alone.
            EXPECT_EQ(d->EraseLine(b.img), 0);
            EXPECT_TRUE(b.At(300, 150) && b.At(1099, 151));
            d->m_pLine[0].nUseType = 1;
            EXPECT_EQ(d->EraseLine(b.img), 0);
        }
        int left = 0;
        for (int x = 90; x < 1110; ++x)
            for (int y = 147; y < 155; ++y)
                if ((x < 500 || x > 505) && b.At(x, y)) ++left;
        EXPECT_EQ(left, 0) << complete;
        int stroke = 0;
        for (int x = 500; x < 506; ++x)
            for (int y = 120; y < 180; ++y) stroke += b.At(x, y) ? 1 : 0;
        EXPECT_EQ(stroke, 6 * 60) << complete;
    }
}

TEST(RawLineErase, OverlapTypeThreeErasesRunsUpToFourMore) {
    // Width 3 gives threshold 4: with overlap type 3 runs up to 8 go, 9 stay; type 1 keeps both bumps.
    for (const int type : {3, 1}) {
        Bitmap b(1000, 300);
        b.Fill(100, 150, 800, 3);
        b.Fill(300, 150, 3, 8);
        b.Fill(600, 150, 3, 9);
        auto d = formline_test::DetectHorizontal(b);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->m_nLine, 1);
        ASSERT_EQ(RawLine::GetEraseThreshold(d->m_pLine[0].Width), 4);
        EraseChains(*d, b.img, 0, type);
        EXPECT_EQ(b.At(301, 155), type == 1) << type;
        EXPECT_TRUE(b.At(601, 155)) << type;
        EXPECT_TRUE(b.At(601, 150)) << type;
        EXPECT_FALSE(b.At(200, 151)) << type;
        EXPECT_FALSE(b.At(800, 151)) << type;
    }
}

TEST(RawLineErase, ThinRunsBetweenStrokesOfOneCharacter) {
    // A 2 px rule (rows 100-101) with two strokes crossing it at 400-403 and 420-423. Characters touch the
    // line from one side (type 0 at larger y, type 2 at smaller y). Between the strokes lies the rule
    // alone, or over some columns a bar one row thicker reaching to the other side. The rule alone goes,
    // inside a marked span too (between two legs of a character). A bar as long as the gap stays, marked
    // or not. A bump shorter than a bar stays only inside a marked span where strokes are met both
    // leftwards and rightwards inside the span.
    struct Case {
        std::string name;
        int barFrom, barTo;  // columns of the bar, none when barTo < barFrom
        int from, to;        // marked positions
        int kept;            // columns kept between the strokes
    };
    for (const Case& c : {Case{"rule alone, span over both strokes", 0, -1, 395, 430, 0},
                          Case{"rule alone, no span", 0, -1, 0, -1, 0},
                          Case{"bar, span over both strokes", 404, 419, 395, 430, 16},
                          Case{"bar, no span", 404, 419, 0, -1, 16},
                          Case{"bump, span over both strokes", 410, 415, 395, 430, 6},
                          Case{"bump, span begins between the strokes", 410, 415, 410, 430, 0},
                          Case{"bump, span ends between the strokes", 410, 415, 395, 415, 0},
                          Case{"bump, no span", 410, 415, 0, -1, 0}}) {
        for (const int type : {0, 2}) {
            Bitmap b(1000, 300);
            b.Fill(100, 100, 800, 2);
            b.Fill(400, 90, 4, 24);
            b.Fill(420, 90, 4, 24);
            if (c.barTo >= c.barFrom) b.Fill(c.barFrom, type == 0 ? 99 : 100, c.barTo - c.barFrom + 1, 3);
            std::vector<BYTE> inChar(1000);
            for (int x = c.from; x <= c.to; ++x) inChar[static_cast<size_t>(x)] = 1;
            auto d = OnlyLine(b, inChar);
            ASSERT_NE(d, nullptr) << c.name;
            EraseChains(*d, b.img, 0, type);
            int between = 0;
            for (int x = 404; x < 420; ++x) between += b.At(x, 100) && b.At(x, 101) ? 1 : 0;
            EXPECT_EQ(between, c.kept) << c.name << " type " << type;
            EXPECT_FALSE(b.At(300, 100)) << c.name;
            EXPECT_FALSE(b.At(500, 101)) << c.name;
            EXPECT_TRUE(b.At(401, 100) && b.At(421, 101)) << c.name;
            d->InChar = nullptr;
        }
    }
}

TEST(RawLineErase, EndCaps) {
    struct Case {
        bool horizontal;
        POINT st, ed;
        int width;
        // painted blocks: along from..to, across from..to
        std::vector<std::vector<int>> blocks;
    };
    for (const Case& c : {Case{true, {3, 50}, {60, 50}, 4, {{0, 3, 47, 52}, {60, 64, 47, 52}}},
                          Case{false, {100, 50}, {104, 400}, 2, {{48, 50, 98, 101}, {400, 402, 102, 105}}}}) {
        const int W = 200, H = 500;
        Bitmap b(W, H);
        b.Fill(0, 0, W, H);
        auto d = Detector(c.horizontal);
        EXPECT_EQ(d->ErasePixelsInLineSeg(b.img, LINESEG{0, c.st, c.ed, 0}, c.width), 0);
        int white = 0, expected = 0;
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                const int a = c.horizontal ? x : y, k = c.horizontal ? y : x;
                bool inBlock = false;
                for (const auto& bl : c.blocks)
                    inBlock = inBlock || (a >= bl[0] && a <= bl[1] && k >= bl[2] && k <= bl[3]);
                white += b.At(x, y) ? 0 : 1;
                expected += inBlock ? 1 : 0;
                if (inBlock) {
                    EXPECT_FALSE(b.At(x, y)) << x << "," << y;
                }
            }
        EXPECT_EQ(white, expected) << c.horizontal;
    }
}

}  // namespace

// A 3 px rule along rows 150-152 from 100 to 1099 with glyphs of 20 x 30 px (two stems and a bar) every
// 45 columns from 150; above (larger y) or below the rule, or both.
struct GlyphRule {
    Bitmap b{1200, 400};
    std::vector<int> lefts;
    GlyphRule(bool above, bool below, int count = 12) {
        b.Fill(100, 150, 1000, 3);
        for (int k = 0; k < count; ++k) {
            const int x = 150 + 45 * k;
            lefts.push_back(x);
            for (const int y : {above ? 153 : -1, below ? 120 : -1}) {
                if (y < 0) continue;
                b.Fill(x, y, 4, 30);
                b.Fill(x + 16, y, 4, 30);
                b.Fill(x, y + 12, 20, 3);
            }
        }
    }
};

// The detector's only line erased from end to end.
int EraseOnlyLine(RawLine& d, Bitmap& b, BOOL cut) {
    const FORMLINE& l = d.m_pLine[0];
    return d.EraseLineSeg(b.img, LINESEG{0, l.StPnt, l.EdPnt, l.Angle}, 0, cut);
}

TEST(CharProtect, OverlapTypes) {
    struct Case {
        std::string name;
        bool above, below;
        int type;
    };
    for (const Case& c :
         {Case{"clean rule", false, false, 3}, Case{"glyphs at larger y", true, false, 0},
          Case{"glyphs at smaller y", false, true, 2}, Case{"glyphs on both sides", true, true, 1}}) {
        GlyphRule g(c.above, c.below);
        auto d = Detector(true);
        int up = -1, down = -1;
        EXPECT_EQ(d->GetHorLineOverLapType(g.b.img, POINT{100, 151}, POINT{1099, 151}, 3, up, down), c.type)
            << c.name;
        // Each side counts the line's own row; glyphs add their 30 rows.
        EXPECT_EQ(up, c.below ? 32 : 2) << c.name;
        EXPECT_EQ(down, c.above ? 32 : 2) << c.name;
    }
    // The same turned a quarter for the vertical test: a clean vertical rule.
    Bitmap v(400, 1200);
    v.Fill(150, 100, 3, 1000);
    auto d = Detector(false);
    int left = -1, right = -1;
    EXPECT_EQ(d->GetVerLineOverLapType(v.img, POINT{151, 100}, POINT{151, 1099}, 3, left, right), 3);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 2);
}

TEST(CharProtect, GlyphsStandingOnARuleAreMarked) {
    struct Case {
        std::string name;
        int gapAfterSecond;  // columns between the second and third glyph (45 - 20 otherwise)
        int narrowThird;     // width of the third glyph's only stem, 0 for a normal glyph
        int width = 20;      // of a normal glyph
    };
    // Glyphs 40 px wide: wider than 1.2 x their height above the rows cleared round the line, not wider
    // than 1.2 x their height from the line.
    for (const Case& c : {Case{"spaced glyphs", 25, 0}, Case{"touching glyphs", 1, 0},
                          Case{"narrow glyph", 25, 8}, Case{"wide glyphs", 25, 0, 40}}) {
        Bitmap b(1200, 400);
        b.Fill(100, 150, 1000, 3);
        std::vector<std::pair<int, int>> glyphs;  // left, width
        for (int k = 0, x = 150; k < 8; ++k) {
            const int w = k == 2 && c.narrowThird > 0 ? c.narrowThird : c.width;
            glyphs.emplace_back(x, w);
            if (w == c.width) {
                b.Fill(x, 153, 4, 30);
                b.Fill(x + w - 4, 153, 4, 30);
                b.Fill(x, 165, w, 3);
            } else {
                b.Fill(x, 153, w, 30);
            }
            x += w + (k == 1 ? c.gapAfterSecond : 25);
        }
        auto d = Detector(true);
        std::vector<BYTE> inChar(1200, 7);
        d->InChar = inChar.data();
        d->m_nInChar = 1200;
        EXPECT_EQ(d->HorLineMask(b.img, POINT{100, 151}, POINT{1099, 151}, 2, 32, 3), 0);
        ASSERT_EQ(d->m_nRecog, 8) << c.name;
        std::vector<BYTE> want(1200, 0);
        for (size_t k = 0; k < glyphs.size(); ++k) {
            const int l = glyphs[k].first, r = l + glyphs[k].second;  // boxes end one past the ink
            EXPECT_EQ(d->m_recogResult[k].rcBlock.left, l) << c.name << " box " << k;
            EXPECT_EQ(d->m_recogResult[k].rcBlock.right, r) << c.name << " box " << k;
            for (int x = l; x <= r; ++x) want[static_cast<size_t>(x)] = 1;
        }
        if (c.gapAfterSecond < 3)
            want[static_cast<size_t>(glyphs[1].first + 19)] =
                want[static_cast<size_t>(glyphs[1].first + 20)] = 0;
        if (c.narrowThird > 0) {
            const int l = glyphs[2].first, r = l + c.narrowThird;
            for (int x = l - 5; x < l; ++x) want[static_cast<size_t>(x)] = 1;
            for (int x = r + 1; x <= r + 5; ++x) want[static_cast<size_t>(x)] = 1;
        }
        int wrong = 0;
        for (int x = 0; x < 1200; ++x)
            wrong += inChar[static_cast<size_t>(x)] != want[static_cast<size_t>(x)] ? 1 : 0;
        EXPECT_EQ(wrong, 0) << c.name;
        d->InChar = nullptr;
    }
}

TEST(CharProtect, CellLineSpanKeepsTheGlyphsBars) {
    // Glyphs standing on the rule (rows 150-152), with a bottom bar over the rule and one row beyond it on
    // the other side (149-152), or with the rule alone between their stems. With the marks (bCut) the
    // bar stays with the glyph; the rule alone between the stems goes, and without the marks every thin
    // run goes. The stems stay either way; the rule between glyphs goes.
    for (const bool bar : {true, false})
        for (const BOOL cut : {TRUE, FALSE}) {
            GlyphRule g(true, false);
            if (bar)
                for (const int x : g.lefts) g.b.Fill(x, 149, 20, 4);
            std::vector<BYTE> inChar(1200);
            auto d = OnlyLine(g.b, inChar);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(EraseOnlyLine(*d, g.b, cut), 0);
            for (const int x : g.lefts) {
                EXPECT_EQ(g.b.At(x + 8, 151), bar && cut == TRUE) << x << " bar " << bar;
                EXPECT_TRUE(g.b.At(x + 1, 151) && g.b.At(x + 17, 170)) << x;
                EXPECT_FALSE(g.b.At(x + 32, 151)) << x;
            }
            EXPECT_FALSE(g.b.At(120, 151));
            EXPECT_FALSE(g.b.At(1050, 151));
            d->InChar = nullptr;
        }
}

namespace {

BYTE* NoCutBuffer(size_t) {
    return nullptr;
}

}  // namespace

TEST(CharProtect, CutterWithoutItsResultBufferLeavesNoMarks) {
    // Glyphs standing on the rule (type 0): without the cutter's buffer the span gets no boxes and no
    // marks, so the rule's thin runs between a glyph's stems go as on a span without characters.
    GlyphRule g(true, false);
    std::vector<BYTE> inChar(1200, 7);
    auto d = OnlyLine(g.b, inChar);
    ASSERT_NE(d, nullptr);
    d->m_cutBuffer = NoCutBuffer;
    d->m_nRecog = 5;
    EXPECT_EQ(d->HorLineMask(g.b.img, POINT{100, 151}, POINT{1099, 151}, 2, 32, 3), 0);
    EXPECT_EQ(d->m_nRecog, 0);
    EXPECT_EQ(std::count(inChar.begin(), inChar.end(), 0), 1200);
    EXPECT_EQ(EraseOnlyLine(*d, g.b, TRUE), 0);
    for (const int x : g.lefts) {
        EXPECT_FALSE(g.b.At(x + 8, 151)) << x;
        EXPECT_TRUE(g.b.At(x + 1, 151) && g.b.At(x + 17, 170)) << x;
    }
    d->InChar = nullptr;
    // The cutter itself reports the missing buffer.
    std::vector<BYTE> bits(4 * 40, 0xFF);
    std::vector<LPBYTE> rows;
    for (int j = 0; j < 40; ++j) rows.push_back(bits.data() + 4 * j);
    RECOGIMAGE ri;
    ri.nWidth = 32;
    ri.nHeight = 40;
    ri.lpLine = rows.data();
    ri.rgnRecog.rcBound = RECT{0, 0, 31, 39};
    ri.rgnRecog.iAttribute = 0;
    std::vector<dsline::OCR_CHAR> boxes;
    EXPECT_EQ(CutOneLine(&ri, boxes, NoCutBuffer), ERR_NOMEMORY);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(CutOneLine(&ri, boxes), ERR_NONE);
}

TEST(CharProtect, BarLyingOnTheLineBesideOneStrokeStays) {
    // Glyphs standing on a 3 px rule (rows 150-152) with a bar over the rule and one row beyond it
    // (150-153) and a single stem in the middle: the bar's runs meet a stroke on one side only, but they
    // reach beyond the rule's rows on the glyphs' side, so they stay whole; the rule between the glyphs
    // goes.
    Bitmap b(1200, 400);
    b.Fill(100, 150, 1000, 3);
    std::vector<int> lefts;
    for (int k = 0; k < 12; ++k) {
        const int x = 150 + 60 * k;
        lefts.push_back(x);
        b.Fill(x, 150, 32, 4);
        b.Fill(x + 14, 154, 4, 30);
        b.Fill(x + 4, 170, 24, 3);
    }
    std::vector<BYTE> inChar(1200);
    auto d = OnlyLine(b, inChar);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(EraseOnlyLine(*d, b, TRUE), 0);
    for (const int x : lefts) {
        for (const int dx : {6, 10, 20, 26}) {
            EXPECT_TRUE(b.At(x + dx, 153)) << x + dx;
            EXPECT_TRUE(b.At(x + dx, 150)) << x + dx;
        }
        EXPECT_TRUE(b.At(x + 15, 151) && b.At(x + 15, 160)) << x;
        EXPECT_FALSE(b.At(x + 45, 151)) << x;
    }
    d->InChar = nullptr;
}

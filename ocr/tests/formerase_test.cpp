// Erasure of detected lines: thresholds, strokes crossing a line, thick runs by overlap type, thin runs
// kept inside character spans, end caps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormlineBitmap.h"

namespace {

using namespace dsline;
using formline_test::Bitmap;
using formline_test::Detector;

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
    // A 2 px rule with two strokes crossing it at 400-403 and 420-423. Characters touch the line from one
    // side (type 0): a thin run inside a marked span stays only when strokes are met both leftwards and
    // rightwards inside the span.
    struct Case {
        std::string name;
        int from, to;  // marked positions
        bool kept;     // the runs between the strokes
    };
    for (const Case& c :
         {Case{"span over both strokes", 395, 430, true},
          Case{"span begins between the strokes", 410, 430, false},
          Case{"span ends between the strokes", 395, 415, false}, Case{"no span", 0, -1, false}}) {
        Bitmap b(1000, 300);
        b.Fill(100, 100, 800, 2);
        b.Fill(400, 90, 4, 24);
        b.Fill(420, 90, 4, 24);
        auto d = formline_test::DetectHorizontal(b);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->m_nLine, 1) << c.name;
        std::vector<BYTE> inChar(1000);
        for (int x = c.from; x <= c.to; ++x) inChar[static_cast<size_t>(x)] = 1;
        d->InChar = inChar.data();
        d->m_nInChar = 1000;
        for (const int type : {0, 2}) {
            Bitmap e(1000, 300);
            e.img.Copy(b.img);
            EraseChains(*d, e.img, 0, type);
            int between = 0;
            for (int x = 404; x < 420; ++x) between += e.At(x, 100) && e.At(x, 101) ? 1 : 0;
            EXPECT_EQ(between, c.kept ? 16 : 0) << c.name << " type " << type;
            EXPECT_FALSE(e.At(300, 100)) << c.name;
            EXPECT_FALSE(e.At(500, 101)) << c.name;
            EXPECT_TRUE(e.At(401, 100) && e.At(421, 101)) << c.name;
        }
        d->InChar = nullptr;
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

// Connected components of 1-bit pages against Leptonica's 8-connected components, and the small cases.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdint>
#include <random>
#include <vector>

#include "CCNAnalyzer.h"

namespace {

// A 1-bit page in the engine's layout: MSB leftmost, set bit = ink, rows padded to 4 bytes.
struct Bitmap {
    int width, height, stride;
    std::vector<uint8_t> bits;
    std::vector<uint8_t*> rows;
    // The stride rounds up to whole 32-bit words: width 32 takes 4 bytes and 33 takes 8. The rows
    // point into bits, so pass a Bitmap by reference; the rows of a copy would still point at the
    // original's pixels.
    Bitmap(int w, int h) : width(w), height(h), stride((w + 31) / 32 * 4), bits(stride * h, 0), rows(h) {
        for (int y = 0; y < h; ++y) rows[y] = bits.data() + y * stride;
    }
    // No range check, so x and y must lie on the page. x = 10 sets 0x20 in byte 1.
    void Set(int x, int y) { rows[y][x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7)); }
    bool Get(int x, int y) const { return (rows[y][x >> 3] & (0x80u >> (x & 7))) != 0; }
};

std::vector<BlockConnect> Components(const Bitmap& b, RECT bound) {
    // A new analyser for each call, because Analyse adds to the records it already holds.
    CCCNAnalyzer analyser;
    EXPECT_TRUE(analyser.Analyse(b.rows.data(), b.width, b.height, 1, bound));
    return analyser.m_vecBlock;
}

// Holds a corner plus width and height, whereas BlockConnect holds edges with right and bottom
// exclusive.
struct LeptComponent {
    l_int32 x, y, w, h, pixels;
};

// Leptonica's components of the bitmap at 2 x 2 and above, in its order.
std::vector<LeptComponent> Leptonica(const Bitmap& b) {
    PIX* pix = pixCreate(b.width, b.height, 1);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.Get(x, y)) pixSetPixel(pix, x, y, 1);
    // Boxes from pixConnCompBB; pixel counts from the images of pixConnComp, the same components in order.
    BOXA* boxa = pixConnCompBB(pix, 8);
    PIXA* pixa = nullptr;
    // The second pass is needed for the component images. Counting in those leaves out pixels of a
    // neighbour that reaches into the same box.
    BOXA* counted = pixConnComp(pix, &pixa, 8);
    EXPECT_EQ(boxaGetCount(boxa), boxaGetCount(counted));
    std::vector<LeptComponent> out;
    for (l_int32 i = 0; i < boxaGetCount(boxa) && i < boxaGetCount(counted); ++i) {
        LeptComponent c{}, same{};
        boxaGetBoxGeometry(boxa, i, &c.x, &c.y, &c.w, &c.h);
        boxaGetBoxGeometry(counted, i, &same.x, &same.y, &same.w, &same.h);
        // The boxes and images are paired by index alone, so this checks that both passes list the
        // components in the same order.
        EXPECT_TRUE(c.x == same.x && c.y == same.y && c.w == same.w && c.h == same.h) << "component " << i;
        // The analyser keeps no component narrower or lower than two pixels, so these must go
        // before the lists are compared.
        if (c.w < 2 || c.h < 2) continue;
        // The clone holds its own reference, so it is destroyed here and the array still owns the
        // image.
        PIX* part = pixaGetPix(pixa, i, L_CLONE);
        pixCountPixels(part, &c.pixels, nullptr);
        pixDestroy(&part);
        out.push_back(c);
    }
    boxaDestroy(&boxa);
    boxaDestroy(&counted);
    pixaDestroy(&pixa);
    pixDestroy(&pix);
    return out;
}

TEST(Components, EqualLeptonicaOnRandomBitmaps) {
    // The fixed seed makes the draws repeat from run to run, so a reported round can be looked at
    // again.
    std::mt19937 random(45);
    for (int round = 0; round < 60; ++round) {
        // Sizes start at 1, which brings in pages too thin to hold any kept component and strides
        // with unused bits at the row end.
        const int w = 1 + static_cast<int>(random() % 300), h = 1 + static_cast<int>(random() % 200);
        // Ink density runs from 0.05 to 0.545, from scattered specks to large merged shapes.
        const double density = 0.05 + 0.5 * (random() % 100) / 100.0;
        Bitmap b(w, h);
        std::bernoulli_distribution ink(density);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (ink(random)) b.Set(x, y);
        const std::vector<BlockConnect> ours = Components(b, RECT{0, 0, w, h});
        const std::vector<LeptComponent> theirs = Leptonica(b);
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(ours.size(), theirs.size()) << "round " << round << " " << w << "x" << h;
        for (size_t i = 0; i < ours.size(); ++i) {
            const BlockConnect& o = ours[i];
            const LeptComponent& t = theirs[i];
            SCOPED_TRACE(testing::Message() << "round " << round << " component " << i);
            EXPECT_EQ(o.rc.left, t.x);
            EXPECT_EQ(o.rc.top, t.y);
            EXPECT_EQ(o.rc.right, t.x + t.w);
            EXPECT_EQ(o.rc.bottom, t.y + t.h);
            EXPECT_EQ(o.nPixel, t.pixels);
            EXPECT_EQ(o.nAttr, BLOCK_UNKNOW);
            // Seeds are ink on the top row, in raster order like Leptonica's components.
            EXPECT_EQ(o.nSeedY, o.rc.top);
            EXPECT_TRUE(b.Get(o.nSeedX, o.nSeedY));
            if (i > 0) {
                const BlockConnect& p = ours[i - 1];
                // Compares raster positions, y times width plus x. The strict order also rules out
                // two records with the same seed.
                EXPECT_LT(static_cast<long>(p.nSeedY) * w + p.nSeedX,
                          static_cast<long>(o.nSeedY) * w + o.nSeedX);
            }
        }
    }
}

struct Case {
    const char* name;
    std::vector<std::pair<int, int>> ink;
    RECT bound;
    std::vector<BlockConnect> expected;  // rectangle, pixels, seed compared
};

TEST(Components, SmallCases) {
    // The expected records list rectangle, pixel count, attribute, seed x and seed y. Single
    // pixels and one-pixel lines leave nothing, while two diagonal pixels fill a 2 x 2 box and
    // stay. In the cut case the bound starts at column 2, so the left block shrinks to one column
    // and is dropped. An empty bound still counts as success, with no records.
    const std::vector<Case> cases = {
        {"single pixel", {{3, 3}}, {0, 0, 10, 10}, {}},
        {"one-pixel vertical line", {{2, 1}, {2, 2}, {2, 3}, {2, 4}}, {0, 0, 10, 10}, {}},
        {"one-row horizontal line", {{1, 2}, {2, 2}, {3, 2}}, {0, 0, 10, 10}, {}},
        {"diagonal neighbours", {{1, 1}, {2, 2}}, {0, 0, 10, 10}, {{{1, 1, 3, 3}, 2, 0, 1, 1}}},
        // Arms at columns 1 and 5 meet at the bottom: the first arm's record survives with its seed.
        {"V shape", {{1, 0}, {5, 0}, {2, 1}, {4, 1}, {3, 2}}, {0, 0, 10, 10}, {{{1, 0, 6, 3}, 5, 0, 1, 0}}},
        // The V's later arm starts further left than the first one's record.
        {"merge into the left-starting arm",
         {{6, 0}, {7, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 1}},
         {0, 0, 10, 10},
         {{{1, 0, 8, 3}, 7, 0, 6, 0}}},
        {"bound cuts a block",
         {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {6, 6}, {7, 7}},
         {2, 0, 10, 10},
         {{{6, 6, 8, 8}, 2, 0, 6, 6}}},
        {"empty bound", {{1, 1}, {2, 2}}, {5, 5, 5, 9}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is 10 x 10 in each case, so ink coordinates must stay within 0 to 9.
        Bitmap b(10, 10);
        for (const auto& p : c.ink) b.Set(p.first, p.second);
        const std::vector<BlockConnect> got = Components(b, c.bound);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rc.left, c.expected[i].rc.left);
            EXPECT_EQ(got[i].rc.top, c.expected[i].rc.top);
            EXPECT_EQ(got[i].rc.right, c.expected[i].rc.right);
            EXPECT_EQ(got[i].rc.bottom, c.expected[i].rc.bottom);
            EXPECT_EQ(got[i].nPixel, c.expected[i].nPixel);
            EXPECT_EQ(got[i].nSeedX, c.expected[i].nSeedX);
            EXPECT_EQ(got[i].nSeedY, c.expected[i].nSeedY);
        }
    }
}

// Refused calls must leave the list empty, and a repeated analysis of the same page must add its
// one component again.
TEST(Components, RefusalsAndAppending) {
    Bitmap b(10, 10);
    b.Set(1, 1);
    b.Set(2, 2);
    CCCNAnalyzer analyser;
    EXPECT_FALSE(analyser.Analyse(b.rows.data(), 10, 10, 8, RECT{0, 0, 10, 10}));
    EXPECT_FALSE(analyser.Analyse(nullptr, 10, 10, 1, RECT{0, 0, 10, 10}));
    EXPECT_TRUE(analyser.m_vecBlock.empty());
    EXPECT_TRUE(analyser.Analyse(b.rows.data(), 10, 10, 1, RECT{0, 0, 10, 10}));
    EXPECT_TRUE(analyser.Analyse(b.rows.data(), 10, 10, 1, RECT{0, 0, 10, 10}));
    EXPECT_EQ(analyser.m_vecBlock.size(), 2u);
    // Only narrow or low records go when no record is marked.
    analyser.m_vecBlock.push_back(BlockConnect{{0, 0, 1, 5}, 5, 0, 0, 0});
    analyser.m_vecBlock.push_back(BlockConnect{{0, 0, 4, 4}, 16, 1, 0, 0});
    // Drops the 1 x 5 record only: the two diagonal components, 2 x 2 each, and the 4 x 4 record
    // stay.
    analyser.RemoveBlock(BLOCK_SMALL);
    ASSERT_EQ(analyser.m_vecBlock.size(), 3u);
    EXPECT_EQ(analyser.m_vecBlock[2].nAttr, 1);
    // Now the record with attribute 1 goes, whatever its size, and the two unmarked components
    // remain.
    analyser.RemoveBlock(BLOCK_GRAPH);
    EXPECT_EQ(analyser.m_vecBlock.size(), 2u);
}

}  // namespace

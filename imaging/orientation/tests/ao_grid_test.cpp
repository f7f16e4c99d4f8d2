// Block grid, order, status and bands; binarisation gate; contour tracing on small fixtures; the
// partition of eleven-value records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "TempDir.h"
#include "core/Memory.h"
#include "orientation/AOPreprocess.h"

namespace {

// Owns the block array a grid builder hands back through &blocks and releases it in the
// destructor, so an early return from a failed ASSERT still frees it. Use one Grid per build and
// don't copy it: two copies would free the same array.
struct Grid {
    AOPBlock* blocks = nullptr;
    int32_t count = 0, step = 0;
    ~Grid() { FreeMemory(blocks); }
};

TEST(AOGrid, PlainAndOverlappedGridsAtTwoResolutions) {
    struct Case {
        int32_t w, h, dpi;
        bool overlapped;
        int32_t count, step, firstX, firstY;
    };
    // At 300 dpi a block is 600 page pixels wide: 2480 x 3508 needs 5 x 6 = 30 plain blocks, and
    // centres half a block apart give 9 x 11 = 99. The first block is the one whose centre lies
    // nearest the page's centre (1240, 1754): 1500 beats 900 in x, while the overlapped grid
    // offers 1200. At 1200 dpi a single block of 2400 pixels covers the small page, so its centre
    // falls outside the page.
    const Case cases[] = {
        {2480, 3508, 300, false, 30, 1, 1500, 1500}, {2480, 3508, 300, true, 99, 1, 1200, 1800},
        {4960, 7016, 600, false, 30, 2, 3000, 3000}, {4960, 7016, 600, true, 99, 2, 2400, 3600},
        {1000, 700, 1200, false, 1, 4, 1200, 1200},  {1000, 700, 400, false, 4, 1, 300, 300}};
    for (const Case& c : cases) {
        Grid g;
        const int32_t r = c.overlapped ? AOBuildOverlappedBlockGrid(c.w, c.h, c.dpi, 0, 0, c.w - 1, c.h - 1,
                                                                    0, 0, 0, 0, &g.step, &g.blocks, &g.count)
                                       : AOBuildBlockGrid(c.w, c.h, c.dpi, 0, 0, c.w - 1, c.h - 1, 0, 0, 0, 0,
                                                          &g.step, &g.blocks, &g.count);
        // Fatal on purpose: the lines below read blocks[0], which needs a successful build.
        ASSERT_EQ(r, 0);
        EXPECT_EQ(g.count, c.count) << c.w << " " << c.overlapped;
        EXPECT_EQ(g.step, c.step);
        EXPECT_EQ(g.blocks[0].iCenterX, c.firstX) << c.w << " " << c.overlapped;
        EXPECT_EQ(g.blocks[0].iCenterY, c.firstY) << c.w << " " << c.overlapped;
        // A block spans 600 samples taken step page pixels apart, so 600 dpi gives 1200 page
        // pixels. Blocks at the page's edge keep this full size and may reach beyond it; iRight is
        // inclusive, hence the + 1 below.
        const int32_t m = 600 * c.step;
        int32_t seams[4] = {};
        for (int32_t i = 0; i < g.count; ++i) {
            const AOPBlock& b = g.blocks[i];
            EXPECT_EQ(b.iRight - b.iLeft + 1, m);
            EXPECT_EQ(b.iCenterX - b.iLeft, m / 2);
            // Indexing with iSeam relies on its values staying within 0..3.
            ++seams[b.iSeam];
        }
        if (c.overlapped) {
            // Seam 0 marks as many blocks as the plain grid has, 5 x 6 = 30 at both resolutions;
            // the other 69 of the 99 carry a nonzero seam.
            EXPECT_EQ(seams[0], 30) << c.w;
        }
    }
}

// Checks the first five positions of the order. The outer anchors do not pick the outermost blocks
// in every direction: the last row is centred on 3300 and the last column on 2700, yet bottom
// middle expects 2700 and right middle 2100.
TEST(AOGrid, OrderFollowsTheNineAnchors) {
    Grid g;
    ASSERT_EQ(AOBuildBlockGrid(2480, 3508, 300, 0, 0, 2479, 3507, 0, 0, 0, 0, &g.step, &g.blocks, &g.count),
              0);
    // centre, top middle, bottom middle, left middle, right middle.
    const int32_t want[5][2] = {{1500, 1500}, {1500, 300}, {1500, 2700}, {300, 1500}, {2100, 1500}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.blocks[i].iCenterX, want[i][0]) << i;
        EXPECT_EQ(g.blocks[i].iCenterY, want[i][1]) << i;
    }
}

TEST(AOGrid, StatusAgainstSearchAndExcludedAreas) {
    struct Case {
        const char* what;
        int32_t s[4], e[4];
        int32_t status;  // of the block 600..1199 x 600..1199
    };
    // Status 0 means the whole block is usable, 1 part of it, 2 none of it. Edges are inclusive,
    // so an excluded area of {0, 0, 0, 0} is the one pixel (0, 0), outside this block. A search
    // area ending at 500 stops short of 600 and gives 2; one ending at 900 cuts the block and
    // gives 1.
    const Case cases[] = {
        {"inside, excluded pixel elsewhere", {0, 0, 1799, 1799}, {0, 0, 0, 0}, 0},
        {"search area left of it", {0, 0, 500, 1799}, {0, 0, 0, 0}, 2},
        {"search area cuts it", {0, 0, 900, 1799}, {0, 0, 0, 0}, 1},
        {"excluded corner", {0, 0, 1799, 1799}, {1100, 1100, 1500, 1500}, 1},
        {"excluded all of it", {0, 0, 1799, 1799}, {500, 500, 1300, 1300}, 2},
    };
    for (const Case& c : cases) {
        Grid g;
        ASSERT_EQ(AOBuildBlockGrid(1800, 1800, 300, c.s[0], c.s[1], c.s[2], c.s[3], c.e[0], c.e[1], c.e[2],
                                   c.e[3], &g.step, &g.blocks, &g.count),
                  0);
        // The expected statuses hold for the middle block of the 3 x 3 grid, so this confirms that
        // the order puts it first.
        EXPECT_EQ(g.blocks[0].iCenterX, 900);
        EXPECT_EQ(g.blocks[0].iStatus, c.status) << c.what;
    }
}

// The driver's step 3 (search area) and step 4 (excluded area), on a page of 2000 x 3000.
TEST(AODriverAreas, SearchAreaClampedExcludedAreaOnlyOrdered) {
    struct Case {
        const char* what;
        int32_t mode;
        int32_t s[4], e[4];
        int32_t search[4], exclude[4];
    };
    // Bit 2 of the mode enables the search area and bit 4 the excluded one. Each axis is treated
    // on its own, and a search axis whose edges are equal or reversed becomes the full page range.
    // Clamping comes before that check: 2500..3000 looks ordered but lies right of the page, and
    // must end as 0..1999. The excluded area is never clamped, and equal edges such as 7 and 7
    // stay; a reversed pair becomes 0 and 0.
    const Case cases[] = {
        {"no bit 2: the page whatever the area",
         1,
         {10, 20, 30, 40},
         {1, 2, 3, 4},
         {0, 0, 1999, 2999},
         {0, 0, 0, 0}},
        {"area kept", 2, {10, 20, 300, 400}, {1, 2, 3, 4}, {10, 20, 300, 400}, {0, 0, 0, 0}},
        {"left right of right: whole width, rows kept", 2, {500, 100, 100, 900}, {}, {0, 100, 1999, 900}, {}},
        {"left equal to right", 2, {700, 100, 700, 900}, {}, {0, 100, 1999, 900}, {}},
        {"top below bottom: whole height", 2, {10, 900, 300, 100}, {}, {10, 0, 300, 2999}, {}},
        {"right beyond the page", 2, {10, 20, 100000, 400}, {}, {10, 20, 1999, 400}, {}},
        {"bottom on the page's height", 2, {10, 20, 300, 3000}, {}, {10, 20, 300, 2999}, {}},
        {"negative left and top", 3, {-50, -1, 300, 400}, {}, {0, 0, 300, 400}, {}},
        {"both left of the page", 2, {-50, 20, -10, 400}, {}, {0, 20, 1999, 400}, {}},
        {"both right of the page", 2, {2500, 20, 3000, 400}, {}, {0, 20, 1999, 400}, {}},
        {"both below the page", 2, {10, 3100, 300, 3200}, {}, {10, 0, 300, 2999}, {}},
        {"excluded: left over right zeroes both",
         4,
         {},
         {300, 100, 200, 900},
         {0, 0, 1999, 2999},
         {0, 100, 0, 900}},
        {"excluded: top over bottom zeroes both",
         5,
         {},
         {300, 900, 400, 100},
         {0, 0, 1999, 2999},
         {300, 0, 400, 0}},
        {"excluded: equal edges and no clamping",
         4,
         {},
         {-5, 7, 99999, 7},
         {0, 0, 1999, 2999},
         {-5, 7, 99999, 7}},
        {"both areas (mode 6)", 6, {500, 20, 100, 40}, {1, 2, 3, 4}, {0, 20, 1999, 40}, {1, 2, 3, 4}},
        {"no bit 4: no excluded area", 8, {}, {1, 2, 3, 4}, {0, 0, 1999, 2999}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // No case expects -7, so an output that AOClampAreas leaves unwritten fails the
        // comparison.
        int32_t search[4] = {-7, -7, -7, -7}, exclude[4] = {-7, -7, -7, -7};
        AOClampAreas(c.mode, 2000, 3000, c.s, c.e, search, exclude);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(search[i], c.search[i]) << c.what << " search " << i;
            EXPECT_EQ(exclude[i], c.exclude[i]) << c.what << " exclude " << i;
        }
    }
}

TEST(AOPrepare, OneBitBandsAndUnknownCode) {
    struct Case {
        int32_t blackSamples;  // 0 bits among 1 bits, or 1 bits among 0 bits when negative
        int32_t low, high;
    };
    // The rarer bit value is taken as the foreground: 30 zeros among 70 ones give the band around
    // 0, and 30 ones among 70 zeros the band around 255.
    const Case cases[] = {{30, -1, 128}, {-30, 128, 256}};
    for (const Case& c : cases) {
        const int32_t w = 10, h = 10, bpl = 2;
        // Ten pixels take two bytes per row, which leaves six padding bits that share the fill
        // value. The histogram total of 100 below shows that neither they nor the part of the
        // block beyond the page are counted.
        std::vector<uint8_t> page(bpl * h, c.blackSamples > 0 ? 0xFF : 0x00);
        const int32_t n = c.blackSamples > 0 ? c.blackSamples : -c.blackSamples;
        // Flips the first n pixels in row order, the leftmost pixel being the highest bit of its
        // byte. For i = 13 that is row 1, column 3: byte 2, mask 0x10. XOR serves both fill
        // values.
        for (int32_t i = 0; i < n; ++i)
            page[(i / w) * bpl + (i % w) / 8] ^= static_cast<uint8_t>(0x80 >> (i % w % 8));
        AOPBlock b{};
        b.iLeft = 0, b.iTop = 0, b.iRight = 599, b.iBottom = 599;
        int32_t low = 0, high = 0;
        ASSERT_EQ(AOPrepareBlock(page.data(), w, h, 1, bpl, 1, b, b.aiHistogram, &low, &high), 0);
        EXPECT_EQ(b.aiHistogram[0] + b.aiHistogram[255], 100);
        EXPECT_EQ(low, c.low) << c.blackSamples;
        EXPECT_EQ(high, c.high) << c.blackSamples;
    }
    // Equal counts: the 0 bits are the foreground.
    std::vector<uint8_t> half = {0xFF, 0x00};
    // One row of 16 pixels, eight ones followed by eight zeros, makes the tie.
    AOPBlock b{};
    b.iRight = b.iBottom = 599;
    int32_t low = 0, high = 0;
    ASSERT_EQ(AOPrepareBlock(half.data(), 16, 1, 1, 2, 1, b, b.aiHistogram, &low, &high), 0);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, 128);
    // A fresh block has a zeroed histogram, so a sum of 0 after the rejected pixel code 3 shows
    // that nothing was counted before the refusal.
    AOPBlock untouched{};
    EXPECT_EQ(AOPrepareBlock(half.data(), 16, 1, 3, 2, 1, untouched, untouched.aiHistogram, &low, &high), -1);
    EXPECT_EQ(untouched.aiHistogram[0] + untouched.aiHistogram[255], 0);
}

TEST(AOBinarize, GateNeedsTenOfEach) {
    struct Case {
        int32_t inBand, outBand;
        uint8_t invert;
        int32_t result;
    };
    // Both counts must reach ten; nine on either side returns 3. The last two rows show that
    // inverting leaves this gate unchanged.
    const Case cases[] = {{10, 10, 0, 0}, {9, 100, 0, 3}, {100, 9, 0, 3}, {10, 10, 1, 0}, {100, 9, 1, 3}};
    std::vector<uint8_t> page(64 * 64, 200);
    // Prefilled with 7, which is neither 0 nor 255, so a pixel that was not written shows up in
    // the checks below.
    std::vector<uint8_t> img(kAOWorkPixels, 7);
    for (const Case& c : cases) {
        int32_t hist[256] = {};
        // The counts are set by hand and do not match the page, whose pixels are all 200: bin 50
        // lies inside the band -1..128 and bin 200 outside it. The gate is thus driven by the
        // histogram alone.
        hist[50] = c.inBand;
        hist[200] = c.outBand;
        EXPECT_EQ(AOBinarizeBlock(page.data(), 64, 64, 2, 64, 1, 0, 0, 599, 599, img.data(), -1, 128, hist,
                                  c.invert),
                  c.result)
            << c.inBand << " " << c.outBand << " " << int(c.invert);
        // A block refused by the gate has no image result to check.
        if (c.result == 3) continue;
        // Light page: nothing in band; inverted, everything in the sampled region is foreground.
        EXPECT_EQ(img[30 * 600 + 30], c.invert ? 255 : 0);
        // Column 0 stays background even when inverted, unlike the sampled pixel at (30, 30).
        EXPECT_EQ(img[30 * 600 + 0], 0);
        EXPECT_EQ(img[300 * 600 + 300], c.invert ? 255 : 0)
            << "fill beyond the page keeps the inverted value";
    }
}

// A work image with the given foreground rectangles (x, y, w, h), later ones toggling earlier ones.
std::vector<uint8_t> Work(std::initializer_list<std::array<int, 4>> rects) {
    // Rectangles are applied with XOR, so a smaller one inside a larger one cuts a hole: 5 x 5
    // with 1 x 1 inside leaves 24 pixels. Callers must keep them within 0..599, as nothing is
    // clipped here.
    std::vector<uint8_t> img(kAOWorkPixels, 0);
    for (const auto& r : rects)
        for (int y = r[1]; y < r[1] + r[3]; ++y)
            for (int x = r[0]; x < r[0] + r[2]; ++x) img[y * 600 + x] ^= 255;
    return img;
}

// Runs the block tracer over an image and keeps its results. The vectors must be declared before
// the lists, because members are initialised in declaration order and the lists take the vectors'
// data pointers. A copy's lists would still point into the original's vectors.
struct Traced {
    std::vector<AOPoint> points = std::vector<AOPoint>(kAOPointCapacity);
    std::vector<AOContour> outer = std::vector<AOContour>(kAOContourCapacity);
    std::vector<AOContour> inner = std::vector<AOContour>(kAOContourCapacity);
    AOPList p{points.data(), 0, kAOPointCapacity}, o{outer.data(), 0, kAOContourCapacity},
        i{inner.data(), 0, kAOContourCapacity};
    explicit Traced(const std::vector<uint8_t>& img) {
        // Each run needs a zeroed visited map; marks from an earlier trace would affect the next
        // one.
        std::vector<uint8_t> visited(kAOWorkPixels, 0);
        AOTraceBlockContours(img.data(), visited.data(), kAONeighbourOffsets, &p, &o, &i);
    }
};

TEST(AOTrace, SmallFixtures) {
    struct Case {
        const char* what;
        std::vector<uint8_t> img;
        int32_t outer, inner, firstPoints;
        AOPoint start;
    };
    // Point counts include the start pixel again at the end: the 5 x 5 ring has 16 border pixels,
    // so 17 points, the 7 x 7 ring 24 + 1 = 25 and the bar 8 + 1 = 9. The five-point traces of the
    // 2 x 2 square and of the 1 x 1 hole are too short to be filed.
    const Case cases[] = {
        {"isolated pixel", Work({{{10, 10, 1, 1}}}), 0, 0, 0, {0, 0}},
        {"2x2 square", Work({{{10, 10, 2, 2}}}), 0, 0, 0, {0, 0}},
        {"ring 5x5 with a 1x1 hole: inner trace of 5 points",
         Work({{{10, 10, 5, 5}}, {{12, 12, 1, 1}}}),
         1,
         0,
         17,
         {10, 10}},
        {"ring 7x7 with a 3x3 hole", Work({{{10, 10, 7, 7}}, {{12, 12, 3, 3}}}), 1, 1, 25, {10, 10}},
        {"bar 4x2", Work({{{10, 10, 4, 2}}}), 1, 0, 9, {10, 10}},
    };
    for (const Case& c : cases) {
        Traced t(c.img);
        EXPECT_EQ(t.o.iCount, c.outer) << c.what;
        EXPECT_EQ(t.i.iCount, c.inner) << c.what;
        // With no contour filed, outer[0] holds no points to look at.
        if (c.outer == 0) continue;
        const AOContour& k = t.outer[0];
        EXPECT_EQ(k.iPointCount, c.firstPoints) << c.what;
        EXPECT_EQ(k.pPoints[0].x, c.start.x) << c.what;
        EXPECT_EQ(k.pPoints[0].y, c.start.y) << c.what;
        EXPECT_EQ(k.pPoints[k.iPointCount - 1].x, c.start.x) << c.what << ": closed";
        EXPECT_EQ(k.pPoints[k.iPointCount - 1].y, c.start.y) << c.what << ": closed";
    }
    // The square traced by hand: 5 points, first and last the top-left pixel.
    const auto square = Work({{{10, 10, 2, 2}}});
    std::vector<uint8_t> visited(kAOWorkPixels, 0);
    std::vector<AOPoint> pts(16);
    AOPList store{pts.data(), 0, 16};
    // Calling the single-contour tracer directly shows the five points that the block tracer drops
    // for this square.
    ASSERT_EQ(AOTraceContour(10, 10, square.data(), 0, kAONeighbourOffsets, visited.data(), &store), 5);
    const AOPoint want[5] = {{10, 10}, {11, 10}, {11, 11}, {10, 11}, {10, 10}};
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(pts[i].x == want[i].x && pts[i].y == want[i].y) << i;
    // An inner trace starts at the ring pixel above the hole and runs round it.
    const auto ring = Work({{{10, 10, 5, 5}}, {{12, 12, 1, 1}}});
    std::fill(visited.begin(), visited.end(), 0);
    // Resetting the count makes the second trace write from pts[0] again, where the comparison
    // below reads it.
    store.iCount = 0;
    ASSERT_EQ(AOTraceContour(12, 11, ring.data(), 4, kAONeighbourOffsets, visited.data(), &store), 5);
    // The path joins the four pixels that share a side with the hole by diagonal steps, so the
    // ring's corner pixels next to the hole are not visited: 4 + 1 = 5 points.
    const AOPoint round[5] = {{12, 11}, {11, 12}, {12, 13}, {13, 12}, {12, 11}};
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(pts[i].x == round[i].x && pts[i].y == round[i].y) << i;
    Traced wide(Work({{{10, 10, 7, 7}}, {{12, 12, 3, 3}}}));
    ASSERT_EQ(wide.i.iCount, 1);
    EXPECT_EQ(wide.inner[0].pPoints[0].x, 12);
    EXPECT_EQ(wide.inner[0].pPoints[0].y, 11);
}

TEST(AOTrace, StoreIsNeverOverrun) {
    // A frame contour of about 2,000 points into a store with room for 100: not written, not filed.
    const auto img = Work({{{10, 10, 500, 500}}});
    std::vector<uint8_t> visited(kAOWorkPixels, 0);
    std::vector<AOPoint> pts(100);
    AOPList store{pts.data(), 0, 100};
    // The outline has 4 x 499 = 1996 pixels, 1997 points with the repeated start. A trace that
    // does not fit returns 0, not a partial count.
    EXPECT_EQ(AOTraceContour(10, 10, img.data(), 0, kAONeighbourOffsets, visited.data(), &store), 0);
    Traced big(img);
    EXPECT_EQ(big.o.iCount, 0) << "1000 points or more are not filed";
}

TEST(AOTrace, ContoursEqualOpenCvOnTheSameWorkImage) {
    // Rings, bars, blobs with notches and diagonal strokes.
    std::vector<uint8_t> img(kAOWorkPixels, 0);
    // The fixed seed yields the same shapes on every run, so a mismatch can be reproduced.
    std::mt19937 gen(7);
    for (int i = 0; i < 120; ++i) {
        const int x = 5 + static_cast<int>(gen() % 560), y = 5 + static_cast<int>(gen() % 560);
        const int w = 3 + static_cast<int>(gen() % 30), h = 3 + static_cast<int>(gen() % 30);
        const int kind = static_cast<int>(gen() % 3);
        // Clipping at 595, with starts from 5 up, leaves five clear pixels along each side of the
        // image.
        for (int dy = 0; dy < h && y + dy < 595; ++dy)
            for (int dx = 0; dx < w && x + dx < 595; ++dx) {
                // True for the interior, not the frame: kind 0 draws where this is false, a frame
                // two pixels thick. A shape less than five pixels wide or high has no interior and
                // comes out solid.
                const bool ring = dx > 1 && dy > 1 && dx < w - 2 && dy < h - 2;
                const bool diagonal = std::abs(dx - dy) <= 1;
                // Kind 1 draws a diagonal band three pixels wide; kind 2 fills the box except for
                // every seventh antidiagonal. Pixels are only ever set, so a later shape can fill
                // the holes of an earlier one.
                if ((kind == 0 && !ring) || (kind == 1 && diagonal) || (kind == 2 && (dx + dy) % 7 != 0))
                    img[(y + dy) * 600 + x + dx] = 255;
            }
    }
    Traced t(img);
    TempDir dir;
    const std::string pgm = dir.file("work.pgm"), listing = dir.file("contours.txt");
    FILE* f = std::fopen(pgm.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Binary PGM: this text header, then one byte per pixel in row order, which is how the work
    // image is already laid out.
    std::fprintf(f, "P5\n600 600\n255\n");
    std::fwrite(img.data(), 1, img.size(), f);
    std::fclose(f);
    f = std::fopen(listing.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Writes one line per contour: its kind, then its points as x,y pairs in traced order,
    // including the repeated start.
    for (const auto& [kind, list, count] :
         {std::tuple{"outer", &t.outer, t.o.iCount}, std::tuple{"inner", &t.inner, t.i.iCount}}) {
        for (int32_t i = 0; i < count; ++i) {
            const AOContour& c = (*list)[i];
            std::fprintf(f, "%s", kind);
            for (int32_t k = 0; k < c.iPointCount; ++k)
                std::fprintf(f, " %d,%d", c.pPoints[k].x, c.pPoints[k].y);
            std::fprintf(f, "\n");
        }
    }
    // Must be closed before the script starts, or buffered lines might not be in the file yet.
    std::fclose(f);
    const std::string cmd = std::string(PYTHON3) + " " + CONTOURS_OPENCV + " " + pgm + " " + listing;
    // The comparison itself happens in the script; an exit status of 0 counts as agreement.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Records named by a letter, with their ninth and eighth values; every value travels with its record.
TEST(AOPartitionRecords, SixGroupsThenTheRest) {
    struct Row {
        const char* name;
        std::vector<std::array<int32_t, 3>> in;  // letter, ninth, eighth
        int32_t count;                           // iCount before
        std::string order;
        int32_t placed;
    };
    // Ninth values sit on both sides of the group bounds: 16 and 17, 48 and 49, 179 and 180, 384
    // and 385, 0 and 1. C and H share 49 and differ in the eighth value, 50 against 49, which
    // separates the first two groups.
    const std::vector<std::array<int32_t, 3>> mixed = {
        {'A', 16, 0},  {'B', 200, 0}, {'C', 49, 50}, {'D', 0, 0},  {'E', 179, 179},
        {'F', 48, 0},  {'G', 385, 0}, {'H', 49, 49}, {'I', -3, 0}, {'J', 17, 0},
        {'K', 384, 0}, {'L', 1, 0},   {'M', 180, 0}};
    // One forward pass per group, swapping each match to the front of what is left, reproduces
    // these orders. In the first row E swaps with A and H with B, giving EHCDAFGBIJKLM before the
    // second group. With four counted, C swaps with A, then B and A are already in place: CBAD,
    // three placed, and the records from E on stay put.
    const Row rows[] = {
        // E, H (49..179 at or above the eighth), C (below it), F, J (17..48), B, K, M (180..384), G (over
        // 384), A, L (the rest above 0); I and D behind, in the order the swaps leave them.
        {"every group and its bounds", mixed, 13, "EHCFJBKMGALID", 11},
        {"only the first four counted", mixed, 4, "CBADEFGHIJKLM", 3},
        {"nothing above 0", {{'P', 0, 0}, {'Q', -1, 5}}, 2, "PQ", 0},
        {"an empty list", {{'P', 60, 0}}, 0, "P", 0},
        {"a negative count", {{'P', 60, 0}}, -2, "P", -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<AOElevenValues> r(row.in.size());
        for (size_t i = 0; i < r.size(); ++i) {
            // Each value encodes its record and position: 'A' is 65, so its values run from 6500
            // to 6510. Slots 8 and 7 are then overwritten with the sort keys, while slot 0 keeps
            // the letter recoverable as 6500 / 100.
            for (int32_t k = 0; k < 11; ++k) r[i].v[k] = row.in[i][0] * 100 + k;
            r[i].v[8] = row.in[i][1];
            r[i].v[7] = row.in[i][2];
        }
        AOPList list{r.data(), row.count, int32_t(r.size())};
        EXPECT_EQ(AOPartitionRecords(&list), 0);
        EXPECT_EQ(list.iCount, row.placed);
        std::string order;
        // Walks the whole vector, not just the placed records, so those behind the new count and
        // those never counted are checked too.
        for (const AOElevenValues& e : r) {
            const int32_t letter = e.v[0] / 100;
            order += char(letter);
            const auto from = std::find_if(row.in.begin(), row.in.end(),
                                           [&](const std::array<int32_t, 3>& x) { return x[0] == letter; });
            ASSERT_NE(from, row.in.end());
            // A swap that moved just the keys or part of a record would leave values of another
            // letter here.
            for (int32_t k = 0; k < 11; ++k)
                EXPECT_EQ(e.v[k], k == 8 ? (*from)[1] : k == 7 ? (*from)[2] : letter * 100 + k) << order;
        }
        EXPECT_EQ(order, row.order);
    }
    // A null list is accepted and reported as success.
    EXPECT_EQ(AOPartitionRecords(nullptr), 0);
}

}  // namespace

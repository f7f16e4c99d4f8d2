// The record pool, the contour-list tracer on its worked cases and against the contour sets' tracer on random
// masks, and the records' removal, boxes and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <utility>

#include "PythonReference.h"
#include "contour/SCSketchContour.h"
#include "toolkit/ikToolkit.h"

namespace {

// Checks the block allocator, then contour tracing on small drawn masks, and last the outer
// contours of random masks against a second tracer. Lists holds one IKContourLists for the length
// of a test, and tracing into it again replaces the previous mask's contours. Records hang on two
// linked lists, outer and holes, which the tests walk from oldest through newer. Contours from the
// two tracers are compared as sets of points, so start point, direction and repeated points do not
// matter.
TEST(ToolkitPool, Cases) {
    IKPool pool{};
    // A size of 0 selects the default block size, and no block exists until the first allocation.
    ikPoolInit(&pool, 0);
    EXPECT_EQ(pool.blockSize, 26214400);
    EXPECT_EQ(pool.head, nullptr);
    ikPoolInit(&pool, 100);
    EXPECT_EQ(pool.blockSize, 100);

    // 60 + 39 fit strictly below 100; one more byte than the room left starts a new block.
    uint8_t* a = static_cast<uint8_t*>(ikPoolAlloc(&pool, 60));
    // Allocations are packed without padding, so b starts right at offset 60.
    uint8_t* b = static_cast<uint8_t*>(ikPoolAlloc(&pool, 39));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 60);
    EXPECT_EQ(pool.head, pool.tail);
    uint8_t* c = static_cast<uint8_t*>(ikPoolAlloc(&pool, 1));  // exactly the room left: 99 + 1 == 100
    EXPECT_NE(pool.head, pool.tail);
    EXPECT_EQ(c, pool.tail->data);
    // A request larger than the block size gets a block of its own size.
    ASSERT_NE(ikPoolAlloc(&pool, 500), nullptr);
    EXPECT_EQ(pool.tail->capacity, 500);

    // Releasing the last live allocation of a block frees the whole block for reuse.
    ikPoolRelease(&pool, a);
    // Releasing a lowers the live count alone; used stays at 99 because b still lies in the block.
    EXPECT_EQ(pool.head->live, 1);
    EXPECT_EQ(pool.head->used, 99);
    // The block is found by address range, so the last byte of b, offset 98, serves as well as its
    // start. With nothing live, used falls back to 0.
    ikPoolRelease(&pool, b + 38);
    EXPECT_EQ(pool.head->live, 0);
    EXPECT_EQ(pool.head->used, 0);
    // Null and an address outside the blocks are ignored, so c's block still counts one live
    // allocation.
    ikPoolRelease(&pool, nullptr);
    int outside = 0;
    ikPoolRelease(&pool, &outside);
    EXPECT_EQ(pool.head->next->live, 1);
    // With the tail full, an earlier block with room serves.
    EXPECT_EQ(ikPoolAlloc(&pool, 10), a);

    ASSERT_EQ(ikPoolAddBlock(&pool, 64), 0);
    EXPECT_EQ(pool.tail->capacity, 64);
    EXPECT_EQ(pool.tail->used, 0);
    ikPoolReset(&pool);
    // A reset empties the blocks but keeps them on the list for later allocations.
    for (IKPoolBlock* k = pool.head; k != nullptr; k = k->next) EXPECT_EQ(k->used + k->live, 0);
    ikPoolFree(&pool);
}

struct Lists {
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow. The destructor frees the lists even when an ASSERT ends the test early.
    Lists() { EXPECT_EQ(ikInitContourLists(&s, 16, 4, 4), 0); }
    ~Lists() { ikFreeContourLists(&s); }
    IKContourLists s{};
};

std::set<std::pair<int32_t, int32_t>> PointsOf(const IKPoint* p, int64_t n) {
    std::set<std::pair<int32_t, int32_t>> out;
    for (int64_t i = 0; i < n; ++i) out.insert({p[i].x, p[i].y});
    return out;
}

TEST(ToolkitContourLists, FollowAndWorkedTraces) {
    // An isolated pixel: one point, and its eight neighbours carry bit 1.
    Bytes flags(25, 0);
    flags[12] = 1;
    int32_t offsets[8];
    ikNeighbourOffsets(5, offsets);
    IKPoint out[8];
    EXPECT_EQ(ikFollowContour(2, 2, 1, flags.data(), 5, offsets, out), 1);
    for (int i = 0; i < 25; ++i) {
        // Index i is column i % 5 and row i / 5, so 12 is the centre (2, 2); index 6 at (1, 1) is
        // a neighbour and gets 2, while index 0 stays 0.
        const bool neighbour = i != 12 && std::abs(i % 5 - 2) <= 1 && std::abs(i / 5 - 2) <= 1;
        EXPECT_EQ(flags[size_t(i)], i == 12 ? 1 : neighbour ? 2 : 0) << i;
    }

    struct Case {
        const char* name;
        int32_t w, h;
        std::vector<std::array<int32_t, 5>> fills;  // x0, y0, x1, y1, value
        // Bits that make a pixel foreground in these cases; 0 traces the zero pixels instead. The
        // ring's background is then two regions, the surround and the 4 × 4 centre, and the ring
        // itself is the one hole.
        uint8_t bits;
        int32_t outer, holes;
    } cases[] = {
        {"filled rectangle", 9, 7, {{1, 1, 6, 4, 255}}, 0x80, 1, 0},
        {"rectangle at the edges", 6, 5, {{0, 0, 5, 4, 255}}, 0x80, 1, 0},
        {"background of a ring", 10, 10, {{1, 1, 8, 8, 255}, {3, 3, 6, 6, 0}}, 0, 2, 1},
        {"ring", 10, 10, {{1, 1, 8, 8, 255}, {3, 3, 6, 6, 0}}, 0xFF, 1, 1},
    };
    Lists l;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes mask(size_t(c.w * c.h), 0);
        for (const auto& f : c.fills)
            for (int32_t y = f[1]; y <= f[3]; ++y)
                for (int32_t x = f[0]; x <= f[2]; ++x) mask[size_t(y * c.w + x)] = uint8_t(f[4]);
        ASSERT_EQ(ikTraceContours(mask.data(), c.w, c.h, c.bits, &l.s), 0);
        EXPECT_EQ(l.s.outer.count, c.outer);
        EXPECT_EQ(l.s.holes.count, c.holes);
        // The points of the filed records must add up to pointsUsed, so no points stay reserved
        // for a contour that was not filed.
        int32_t filed = 0;
        for (const IKContourList* list : {&l.s.outer, &l.s.holes})
            for (const IKContourRecord* r = list->oldest; r != nullptr; r = r->newer) filed += r->pointCount;
        EXPECT_EQ(filed, l.s.pointsUsed);
    }
    // The ring's hole runs along the inner edge of the ring.
    const IKContourRecord* hole = l.s.holes.oldest;
    // The ring is the last case, so the lists still hold its contours here.
    ASSERT_NE(hole, nullptr);
    for (int32_t i = 0; i < hole->pointCount; ++i) {
        const IKPoint& p = hole->points[i];
        EXPECT_TRUE(p.x >= 2 && p.x <= 7 && p.y >= 2 && p.y <= 7) << p.x << "," << p.y;
    }
}

TEST(ToolkitContourLists, RemoveBoundsAndDraw) {
    // Three blocks, filed oldest to newest in raster order of their first pixel.
    const int32_t w = 16, h = 6;
    Bytes mask(size_t(w * h), 0);
    // Left, top, right and bottom, all inclusive; the middle block is the single pixel (6, 1).
    const int32_t blocks[3][4] = {{1, 1, 3, 2}, {6, 1, 6, 1}, {9, 2, 14, 4}};
    for (const auto& b : blocks)
        for (int32_t y = b[1]; y <= b[3]; ++y)
            for (int32_t x = b[0]; x <= b[2]; ++x) mask[size_t(y * w + x)] = 1;
    Lists l;
    ASSERT_EQ(ikTraceContours(mask.data(), w, h, 1, &l.s), 0);
    ASSERT_EQ(l.s.outer.count, 3);
    ikContourRecordBounds(&l.s);
    int k = 0;
    for (const IKContourRecord* r = l.s.outer.oldest; r != nullptr; r = r->newer, ++k) {
        EXPECT_EQ(r->kind, 1);
        EXPECT_EQ(r->left, blocks[k][0]);
        EXPECT_EQ(r->top, blocks[k][1]);
        EXPECT_EQ(r->right, blocks[k][2]);
        EXPECT_EQ(r->bottom, blocks[k][3]);
        EXPECT_EQ(r->width, blocks[k][2] - blocks[k][0] + 1);
        EXPECT_EQ(r->height, blocks[k][3] - blocks[k][1] + 1);
        // The centre rounds down: for the third block (9 + 14) >> 1 = 11.
        EXPECT_EQ(r->centreX, (blocks[k][0] + blocks[k][2]) >> 1);
    }
    Bytes rgb(size_t(w * h * 3), 0x01);
    const uint8_t first[3] = {0x10, 0x20, 0x40}, second[3] = {0x80, 0x80, 0x80};
    ikDrawContourLists(rgb.data(), w, h, first, second, &l.s);
    // The first colour goes to outer contours and joins the 0x01 already there instead of
    // replacing it: 0x10 gives 0x11 and 0x40 gives 0x41.
    EXPECT_EQ(rgb[size_t((1 * w + 6) * 3)], 0x11);
    EXPECT_EQ(rgb[size_t((1 * w + 6) * 3 + 2)], 0x41);
    EXPECT_EQ(rgb[size_t((3 * w + 11) * 3)], 0x01) << "inside a block";

    // Removing the middle, then the newest, then the oldest record.
    IKContourRecord* oldest = l.s.outer.oldest;
    // The pointers are taken before the first removal, since a removed record's links must not be
    // followed. The three removals cover joining two neighbours, moving the newest end, and
    // emptying the list.
    IKContourRecord* middle = oldest->newer;
    IKContourRecord* newest = l.s.outer.newest;
    ikRemoveContourRecord(middle, &l.s);
    EXPECT_EQ(oldest->newer, newest);
    EXPECT_EQ(newest->older, oldest);
    EXPECT_EQ(l.s.outer.count, 2);
    ikRemoveContourRecord(newest, &l.s);
    EXPECT_EQ(l.s.outer.newest, oldest);
    EXPECT_EQ(oldest->newer, nullptr);
    ikRemoveContourRecord(oldest, &l.s);
    EXPECT_EQ(l.s.outer.oldest, nullptr);
    EXPECT_EQ(l.s.outer.newest, nullptr);
    EXPECT_EQ(l.s.outer.count, 0);
    EXPECT_EQ(l.s.pool.head->used, 0) << "the last release empties the block";
}

TEST(ToolkitContourLists, OuterContoursMatchTheContourSets) {
    std::mt19937 gen(119);
    Lists l;
    int holesSeen = 0;
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(testing::Message() << "mask " << i);
        // Sizes run from 6 × 6 to 65 × 55, with 15 to 74 percent of the inner pixels set.
        const int32_t w = 6 + int32_t(gen() % 60), h = 6 + int32_t(gen() % 50);
        Bytes mask(size_t(w * h), 0);
        const unsigned density = 15 + gen() % 60;
        // The frame stays clear: the contour sets' tracer clears it.
        for (int32_t y = 1; y + 1 < h; ++y)
            for (int32_t x = 1; x + 1 < w; ++x)
                if (gen() % 100 < density) mask[size_t(y * w + x)] = uint8_t(1 + gen() % 255);
        // Set pixels hold 1 to 255, so with all eight bits selected any of them is foreground.
        ASSERT_EQ(ikTraceContours(mask.data(), w, h, 0xFF, &l.s), 0);
        SCContourSet set{};
        // The set is made anew for each mask because its point capacity, four per pixel, depends
        // on the size.
        ASSERT_EQ(SCInitContourSet(&set, int64_t(w) * h * 4, 64, 64), 0);
        ASSERT_EQ(SCTraceContours(mask.data(), w, h, true, &set), 0);
        // The outer multiset ignores the order in which contours were filed but still counts two
        // contours with equal points separately.
        std::multiset<std::set<std::pair<int32_t, int32_t>>> ours, theirs;
        for (const IKContourRecord* r = l.s.outer.oldest; r != nullptr; r = r->newer)
            ours.insert(PointsOf(r->points, r->pointCount));
        for (int64_t k = 0; k < set.outerCount; ++k) {
            std::set<std::pair<int32_t, int32_t>> p;
            for (int64_t j = 0; j < set.outer[k].pointCount; ++j)
                p.insert({set.outer[k].points[j].x, set.outer[k].points[j].y});
            theirs.insert(p);
        }
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(l.s.outer.count, set.outerCount);
        // Holes are not compared with the other tracer; the total just proves that the random
        // masks contained some.
        holesSeen += l.s.holes.count;
        SCFreeContourSet(&set);
    }
    EXPECT_GT(holesSeen, 10);
}

}  // namespace

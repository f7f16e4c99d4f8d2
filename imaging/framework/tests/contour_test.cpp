/*
 * Checks contour tracing and grouping on two drawn shapes and on random rasters, where Leptonica
 * supplies the expected components and holes. Trace runs the tracer into a Traced, which owns the
 * resulting arrays, and Closed then tests that a contour is an unbroken loop of unit steps. The
 * remaining tests cover text formatting with doubled percent signs, point lists, channel
 * histograms and the setting of owner keys.
 */
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "framework/gxContour.h"
#include "framework/gxPools.h"

namespace {

// Owns the result of one trace: the destructor frees both arrays with their counts. Contours
// referred to from a Traced, including those passed on to gx_GroupContours, are valid only while
// it lives.
struct Traced {
    GX_CONTOUR* outers = nullptr;
    GX_CONTOUR* holes = nullptr;
    int32_t outerCount = 0, holeCount = 0, largestOuter = -1, largestHole = -1;
    int status = 0;
    ~Traced() {
        gx_FreeContours(outers, outerCount);
        gx_FreeContours(holes, holeCount);
    }
};

void Trace(const std::vector<uint8_t>& raster, int32_t width, int32_t height, Traced* t) {
    t->status = gx_TraceContours(raster.data(), width, height, &t->outers, &t->outerCount, &t->holes,
                                 &t->holeCount, &t->largestOuter, &t->largestHole);
}

// The rows are joined without padding, so they must be equally long and match the width and height
// given to Trace.
std::vector<uint8_t> Draw(const std::vector<const char*>& rows) {
    std::vector<uint8_t> raster;
    for (const char* row : rows) {
        for (const char* p = row; *p != 0; ++p) raster.push_back(*p == '#' ? 255 : 0);
    }
    return raster;
}

// Every step between consecutive points (the last back to the first) is one corner to the next.
bool Closed(const GX_CONTOUR& c) {
    // The modulo pairs the last point with the first. A distance of 1 in |dx| + |dy| rules out
    // diagonal steps, repeated points and gaps alike.
    for (int32_t i = 0; i < c.count; ++i) {
        const int32_t j = (i + 1) % c.count;
        if (std::abs(c.xs[i] - c.xs[j]) + std::abs(c.ys[i] - c.ys[j]) != 1) return false;
    }
    // Four corners around a single pixel make the shortest loop. The test also rejects an empty
    // contour, for which the loop above never runs.
    return c.count >= 4;
}

TEST(Contours, SquareAndRing) {
    Traced square;
    Trace(Draw({"......", ".###..", ".###..", ".###..", "......"}), 6, 5, &square);
    ASSERT_EQ(square.status, 0);
    ASSERT_EQ(square.outerCount, 1);
    EXPECT_EQ(square.holeCount, 0);
    const GX_CONTOUR& s = square.outers[0];
    EXPECT_EQ(s.kind, 1);
    // The box is in inclusive pixel coordinates, not corners: columns 1 to 3 give a width of 3 - 1
    // + 1 = 3.
    EXPECT_EQ(std::make_tuple(s.minX, s.maxX, s.minY, s.maxY, s.width, s.height),
              std::make_tuple(1, 3, 1, 3, 3, 3));
    // The points are pixel corners one unit apart, so a 3 x 3 square has 4 x 3 = 12 of them.
    EXPECT_EQ(s.count, 12);
    EXPECT_TRUE(Closed(s));
    EXPECT_EQ(square.largestOuter, 0);
    // Without a hole the index of the largest stays -1.
    EXPECT_EQ(square.largestHole, -1);

    Traced ring;
    Trace(Draw({"#####.", "#...#.", "#...#.", "#####.", "....##"}), 6, 5, &ring);
    ASSERT_EQ(ring.status, 0);
    ASSERT_EQ(ring.outerCount, 1) << "the corner-touching tail belongs to the ring";
    ASSERT_EQ(ring.holeCount, 1);
    const GX_CONTOUR& outer = ring.outers[0];
    const GX_CONTOUR& hole = ring.holes[0];
    EXPECT_EQ(hole.kind, 0);
    // The box of a hole spans the enclosed background, columns 1 to 3 and rows 1 to 2, and not the
    // ring's pixels around it.
    EXPECT_EQ(std::make_tuple(hole.minX, hole.maxX, hole.minY, hole.maxY), std::make_tuple(1, 3, 1, 2));
    EXPECT_EQ(std::make_tuple(outer.minX, outer.maxX, outer.minY, outer.maxY), std::make_tuple(0, 5, 0, 4));
    EXPECT_TRUE(Closed(outer));
    EXPECT_TRUE(Closed(hole));

    GX_CONTOURGROUP* groups = nullptr;
    int32_t groupCount = 0;
    ASSERT_EQ(
        gx_GroupContours(GX_POOL_AO, &groups, &groupCount, ring.outers, 1, 100, 100, ring.holes, 1, 100, 100),
        0);
    ASSERT_EQ(groupCount, 1);
    EXPECT_EQ(groups[0].holesCounted, 1);
    ASSERT_EQ(groups[0].holesStored, 1);
    EXPECT_EQ(groups[0].holes[0]->count, hole.count);
    // A group keeps its points as interleaved x, y values, while a contour has separate xs and ys
    // arrays.
    EXPECT_EQ(groups[0].outer->points[0], outer.xs[0]);
    EXPECT_EQ(groups[0].outer->points[1], outer.ys[0]);
    gx_FreeContourGroups(&groups, groupCount);
    EXPECT_EQ(groups, nullptr);
    // The ring is 6 wide and the limit is now 4. Dropping the last outer contour is still a
    // success, with a null list and a count of 0.
    ASSERT_EQ(
        gx_GroupContours(GX_POOL_AO, &groups, &groupCount, ring.outers, 1, 4, 100, ring.holes, 1, 100, 100),
        0);
    EXPECT_EQ(groupCount, 0) << "wider than the limit";
    EXPECT_EQ(groups, nullptr);
    EXPECT_EQ(gx_GroupContours(GX_POOL_AO, &groups, &groupCount, nullptr, 0, 4, 4, nullptr, 0, 4, 4),
              GX_ERR_ARGUMENT);
    EXPECT_TRUE(gx_PoolEmpty(GX_POOL_AO) || gx_CountBlocks(GX_POOL_AO, GX_OWNER_THREAD) == 0);
}

// Random blobs: as many outer contours as Leptonica's 8-connected components, with their boxes, and as
// many holes as enclosed 4-connected background regions.
TEST(Contours, RandomBlobsAgainstLeptonica) {
    // The fixed seed makes the rasters the same on every run, so a failing size and density can be
    // reproduced.
    std::mt19937 random(123);
    int64_t allHoles = 0;
    for (int round = 0; round < 60; ++round) {
        const int32_t width = 1 + int32_t(random() % 70), height = 1 + int32_t(random() % 50);
        const unsigned density = 20 + random() % 60;
        std::vector<uint8_t> raster(size_t(width) * height, 0);
        PIX* pix = pixCreate(width, height, 1);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (random() % 100 < density) {
                    // The values run from 1 to 255, so the tracer has to take any nonzero byte as
                    // foreground.
                    raster[size_t(y) * width + x] = uint8_t(1 + random() % 255);
                    pixSetPixel(pix, x, y, 1);
                }
            }
        }
        BOXA* boxes = pixConnCompBB(pix, 8);
        std::vector<std::tuple<int, int, int, int>> expected;
        for (int i = 0; i < boxaGetCount(boxes); ++i) {
            l_int32 bx, by, bw, bh;
            boxaGetBoxGeometry(boxes, i, &bx, &by, &bw, &bh);
            // Leptonica gives origin and size, the contours inclusive limits: a box at 5 of width
            // 3 becomes 5 to 7.
            expected.emplace_back(bx, bx + bw - 1, by, by + bh - 1);
        }
        // Background must be 4-connected where the foreground is 8-connected; otherwise a hole
        // could leak out between two pixels that touch at a corner.
        PIX* filled = pixHolesByFilling(pix, 4);
        l_int32 holes = 0;
        pixCountConnComp(filled, 4, &holes);
        // Everything from Leptonica is released before the first ASSERT, which would leave the
        // test at once on failure.
        boxaDestroy(&boxes);
        pixDestroy(&filled);
        pixDestroy(&pix);

        Traced t;
        Trace(raster, width, height, &t);
        ASSERT_EQ(t.status, 0);
        ASSERT_EQ(t.outerCount, int32_t(expected.size()))
            << width << " x " << height << " density " << density;
        ASSERT_EQ(t.holeCount, holes) << width << " x " << height << " density " << density;
        allHoles += holes;
        std::vector<std::tuple<int, int, int, int>> found;
        int64_t largest = -1;
        for (int32_t i = 0; i < t.outerCount; ++i) {
            const GX_CONTOUR& c = t.outers[i];
            EXPECT_EQ(c.kind, 1);
            ASSERT_TRUE(Closed(c)) << i;
            found.emplace_back(c.minX, c.maxX, c.minY, c.maxY);
            largest = std::max<int64_t>(largest, int64_t(c.width) * c.height);
        }
        for (int32_t i = 0; i < t.holeCount; ++i) {
            EXPECT_EQ(t.holes[i].kind, 0);
            ASSERT_TRUE(Closed(t.holes[i])) << i;
        }
        // The two sides may list the components in different orders, so both are sorted before the
        // comparison.
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        if (t.outerCount > 0) {
            // Areas are compared instead of indices because several contours can share the largest
            // box.
            const GX_CONTOUR& big = t.outers[t.largestOuter];
            EXPECT_EQ(int64_t(big.width) * big.height, largest);
        }
    }
    // Keeps the comparison of hole counts from passing merely because the rasters had none.
    EXPECT_GT(allHoles, 100) << "the blobs have holes to find";
}

TEST(Contours, FormatDoublesPercentSigns) {
    char buffer[64];
    EXPECT_STREQ(gx_Format(buffer, sizeof buffer, "%s_Result.tif", "50%"), "50%%_Result.tif");
    // Two bytes hold one character and the terminator. The doubled sign needs two characters, so
    // it is dropped whole and not cut to a single one.
    EXPECT_STREQ(gx_Format(buffer, 2, "%s", "%abc"), "") << "no room for a doubled percent sign";
    // The format yields a%b, which doubles to four characters; with room for three, the text ends
    // after the complete pair.
    EXPECT_STREQ(gx_Format(buffer, 4, "a%%b"), "a%%");
    EXPECT_STREQ(gx_Format(buffer, 3, "abcdef"), "ab");
    EXPECT_EQ(gx_Format(buffer, 0, "x"), nullptr);
    char wide[400];
    const std::string long_(300, 'z');
    // The text stops at 255 characters although the destination has room for 400, so the limit
    // does not come from the buffer size passed in.
    EXPECT_EQ(std::string(gx_Format(wide, sizeof wide, "%s", long_.c_str())), std::string(255, 'z'));
    wchar_t w[16];
    EXPECT_STREQ(gx_FormatWide(w, 16, L"%d%%", 7), L"7%%");
    EXPECT_EQ(gx_FormatWide(w, 0, L"x"), nullptr);
}

TEST(Contours, PointListsHistogramsAndOwners) {
    EXPECT_EQ(gx_PointListFromPairs(nullptr, 0), nullptr);
    const int32_t pairs[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(gx_PointListFromPairs(pairs, 0), nullptr);
    GX_NODE* list = gx_PointListFromPairs(pairs, 3);
    std::vector<int32_t> walked;
    for (GX_NODE* n = list; n != nullptr; n = n->next) {
        walked.push_back(n->x);
        walked.push_back(n->y);
    }
    // The list must keep the order of the pairs, not reverse it.
    EXPECT_EQ(walked, std::vector<int32_t>(pairs, pairs + 6));
    gx_FreePointList(&list);
    EXPECT_EQ(list, nullptr);

    uint8_t pixels[] = {1, 2, 3, 1, 5, 6};
    GX_IMAGE colour{pixels, 2, 1, 300, 300, 24, 6, 0, 0, {}};
    int32_t h0[256] = {}, h2[256] = {}, shortOne[10] = {};
    // One histogram with fewer than 256 entries is enough to refuse the call, even beside a large
    // enough one.
    EXPECT_EQ(gx_ChannelHistograms(&colour, h0, 256, shortOne, 10, nullptr, 0), GX_ERR_BUFFER_SMALL);
    ASSERT_EQ(gx_ChannelHistograms(&colour, h0, 256, nullptr, 0, h2, 256), 0);
    // The two pixels are 1, 2, 3 and 1, 5, 6: the first channel holds 1 twice, the third 3 and 6
    // once each.
    EXPECT_EQ(h0[1], 2);
    EXPECT_EQ(h2[3], 1);
    EXPECT_EQ(h2[6], 1);
    GX_IMAGE gray{pixels, 6, 1, 300, 300, 8, 6, 0, 0, {}};
    // An 8-bit image has no second channel to count.
    EXPECT_EQ(gx_ChannelHistograms(&gray, nullptr, 0, h2, 256, nullptr, 0), GX_ERR_ARGUMENT);

    GX_IMAGE image{};
    // Owner and mode must reach the embedded storage buffer as well, since that buffer carries its
    // own pair.
    gx_InitImageOwner(&image, 77, GX_MODE_HEAP);
    EXPECT_EQ(image.owner, 77u);
    EXPECT_EQ(image.storage.owner, 77u);
    EXPECT_EQ(image.mode, GX_MODE_HEAP);
    EXPECT_EQ(image.storage.mode, GX_MODE_HEAP);
    GX_BUF buffer{};
    gx_InitBufOwner(&buffer, 9, GX_MODE_POOL);
    EXPECT_EQ(buffer.owner, 9u);
    EXPECT_EQ(buffer.mode, GX_MODE_POOL);
}

}  // namespace

// Every allocation of a toolkit operation failing in turn: the memory answer, nothing left held, and the
// documented state of the outputs.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "FailingAllocations.h"
#include "contour/SCSketchContour.h"
#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs `op` with allocation 1, 2, … failing until one run needs no failing allocation; each failing run must
// answer -4001 and hold nothing afterwards (`release` frees what a successful run hands out).
void EveryFailure(const char* name, const std::function<int32_t()>& op,
                  const std::function<void()>& release) {
    // The trace adds the operation's name to a failed expectation below, since the loop itself
    // only knows the allocation number.
    SCOPED_TRACE(name);
    // For an operation that makes two allocations, k = 1 fails the first, k = 2 fails the second,
    // and k = 3 finds only two requests, so that run must succeed and ends the loop.
    for (int k = 1;; ++k) {
        nFailAt = k;
        // Both counters restart for each run, so nFailAt counts from the operation's own first
        // request and nLive shows only what this run left behind.
        nAllocations = 0;
        nLive = 0;
        const int32_t r = op();
        // Read before release() runs, so that only requests made by the operation itself are
        // compared with k.
        const int used = nAllocations;
        // Fewer than k requests means the failing one was never reached, so this is the successful
        // run.
        if (used < k) {
            EXPECT_EQ(r, 0);
            release();
            EXPECT_EQ(nLive, 0);
            // An operation that allocates nothing would succeed at k = 1 without any failure
            // having been tried; this catches it.
            EXPECT_GT(k, 1) << "no allocation at all";
            break;
        }
        EXPECT_EQ(r, -4001) << "allocation " << k;
        // The release also runs after a failed operation, so it has to cope with outputs that were
        // never handed out.
        release();
        EXPECT_EQ(nLive, 0) << "allocation " << k;
    }
    // Requests are counted from 1, so 0 switches the failure off for whatever the test does next.
    nFailAt = 0;
}

TEST(ToolkitRobust, EveryFailedAllocation) {
    Bytes rgb(12 * 9 * 3, 0);
    // The values wrap at 256, for example byte 37 holds 259 - 256 = 3, which gives the pixels
    // varied contents.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    uint8_t* out = nullptr;
    auto freeOut = [&] {
        FreeMemory(out);
        // Without the reset the next run would start with a stale pointer in out, and the
        // toolkit's calls take a non-null one as the caller's own buffer.
        out = nullptr;
    };
    EveryFailure(
        "ikRGBToGray", [&] { return ikRGBToGray(rgb.data(), 12, 9, &out); }, freeOut);
    EveryFailure(
        "ikResizeNearest", [&] { return ikResizeNearest(rgb.data(), 12, 9, 4, 7, 5, 2, &out); }, freeOut);
    EveryFailure(
        "ikResizeBilinear", [&] { return ikResizeBilinear(rgb.data(), 12, 9, 4, 20, 30, 8, &out); }, freeOut);
    Bytes mask(12 * 9, 0);
    for (size_t i = 0; i < mask.size(); i += 3) mask[i] = 1;
    // This call hands out no buffer, so the release is empty and the live count must already be
    // zero when the operation returns.
    EveryFailure(
        "ikFillMaskedPixels", [&] { return ikFillMaskedPixels(rgb.data(), mask.data(), 12, 9, 4); }, [] {});
    EveryFailure(
        "ikErodeBitPlane", [&] { return ikErodeBitPlane(mask.data(), 12, 9, 1, 1, 1, nullptr); }, [] {});
    EveryFailure(
        "ikDilateBitPlaneMargins",
        [&] { return ikDilateBitPlaneMargins(mask.data(), 12, 9, 1, 1, 1, &out, 2, 6, 2, 9); }, freeOut);
    int32_t histogram[256] = {};
    histogram[30] = 5;
    EveryFailure(
        "ikPlotHistogram", [&] { return ikPlotHistogram(histogram, "plot.tif"); }, [] {});
    IKRegionMap map{};
    // Turns the set bytes into 255, the value that the labelling call below is given.
    for (uint8_t& v : mask) v = v ? 255 : 0;
    EveryFailure(
        "ikLabelRegions", [&] { return ikLabelRegions(mask.data(), 12, 9, 255, &map); },
        [&] { ikFreeRegionMap(&map); });
    // Uses the same map as the labelling above, which works because each run there ends with
    // ikFreeRegionMap.
    EveryFailure(
        "ikInitRegionMap", [&] { return ikInitRegionMap(&map, 12, 9); }, [&] { ikFreeRegionMap(&map); });

    std::vector<int16_t> plane(12 * 9, 300);
    // The plane holds a single value, which smoothing keeps, so repeated runs in place do not
    // change the input of later ones.
    EveryFailure(
        "ikSmoothImage in place", [&] { return ikSmoothImage(plane.data(), 12, 9, 3, 2, nullptr); }, [] {});
    EveryFailure(
        "ikSmoothImage new", [&] { return ikSmoothImage(plane.data(), 12, 9, 2, 2, &out); }, freeOut);
    EveryFailure(
        "ikRotateLeft new", [&] { return ikRotateLeft(rgb.data(), 12, 9, 4, 16, &out); }, freeOut);
    EveryFailure(
        "ikRotate180 in place", [&] { return ikRotate180(rgb.data(), 12, 9, 4, 4, nullptr); }, [] {});
    EveryFailure(
        "ikMaskGrayRange new", [&] { return ikMaskGrayRange(mask.data(), 12, 9, 1, 200, 2, &out); }, freeOut);
    EveryFailure(
        "ikBytesToBits new", [&] { return ikBytesToBits(mask.data(), 12, 9, 1, &out); }, freeOut);
    EveryFailure(
        "ikBitsToBytes new", [&] { return ikBitsToBytes(rgb.data(), 12, 9, 2, 0, &out); }, freeOut);
    // Rows longer than the expanded rows: in place through a copy.
    Bytes bits(40 * 3, 0xA5);
    EveryFailure(
        "ikBitsToBytes padded in place", [&] { return ikBitsToBytes(bits.data(), 3, 3, 40, 1, nullptr); },
        [] {});
    IKContourLists lists{};
    EveryFailure(
        "ikInitContourLists", [&] { return ikInitContourLists(&lists, 64, 12, 9); },
        [&] { ikFreeContourLists(&lists); });
    EveryFailure(
        "ikTraceContours",
        [&] {
            // The failing request may fall in either call. An error from the initialisation is
            // returned as it is, and tracing starts only on lists that were set up.
            const int32_t r = ikInitContourLists(&lists, 0, 0, 0);
            return r != 0 ? r : ikTraceContours(mask.data(), 12, 9, 0xFF, &lists);
        },
        [&] { ikFreeContourLists(&lists); });
}

TEST(ToolkitRobust, ContourSetExtras) {
    // A ring with a dot: nesting needs its buckets and its buffer.
    Bytes ring(14 * 14, 0);
    // The ring covers columns and rows 2 to 11 and is two pixels thick, leaving a 6 × 6 hole from
    // 4 to 9; the dot at (7, 7) then lies inside that hole.
    for (int y = 2; y <= 11; ++y)
        for (int x = 2; x <= 11; ++x) ring[size_t(y * 14 + x)] = (x < 4 || x > 9 || y < 4 || y > 9) ? 255 : 0;
    ring[size_t(7 * 14 + 7)] = 255;
    SCContourSet set{};
    auto release = [&] {
        SCFreeContourSet(&set);
        // Clears the whole structure so that every run starts from the same empty set.
        set = SCContourSet{};
    };
    EveryFailure(
        "SCBuildContourNesting",
        [&] {
            int64_t r = SCInitContourSet(&set, 4096, 8, 8);
            // Each step runs only if the one before returned 0, so the first error is the one that
            // reaches EveryFailure.
            if (r == 0) r = SCTraceContours(ring.data(), 14, 14, true, &set);
            if (r == 0) r = SCBuildContourNesting(&set);
            if (r != 0) {
                // A failed nesting leaves no nesting behind.
                EXPECT_EQ(set.nesting, nullptr);
                // The checks here also run when the initialisation or the tracing failed, so the
                // set must show no nesting after those failures too.
                EXPECT_EQ(set.nestingCount, 0);
                for (int64_t k = 0; k < set.outerCount; ++k) EXPECT_EQ(set.outer[k].outerInsideCount, 0);
            }
            return int32_t(r);
        },
        release);
    SCPoint* list = nullptr;
    int64_t count = 0, capacity = 0;
    EveryFailure(
        "SCTraceBoundary",
        [&] {
            // The trace starts at (2, 2), the ring's top left pixel. A result of zero or more
            // counts as success and is folded to 0, the only success value EveryFailure accepts.
            const int64_t r = SCTraceBoundary(2, 2, ring.data(), 14, 14, 1, &list, &count, &capacity, true);
            return r < 0 ? int32_t(r) : 0;
        },
        [&] {
            FreeMemory(list);
            list = nullptr;
            // The capacity describes the freed list, so it goes back to zero together with the
            // pointer.
            capacity = 0;
        });
}

TEST(ToolkitRobust, RefusalsAllocateNothing) {
    Bytes image(4 * 3 * 4, 1);
    // No failure is armed here; the counter alone shows that bad arguments are turned down before
    // any memory is requested.
    nAllocations = 0;
    EXPECT_EQ(ikRotateLeft(image.data(), 4, 3, 8, 16, nullptr), -4003);
    EXPECT_EQ(ikRotateRight(image.data(), 4, 3, 2, 4, nullptr), -4003);
    EXPECT_EQ(ikSmoothImage(image.data(), 4, 3, 1, 7, nullptr), -4003);
    EXPECT_EQ(nAllocations, 0);
}

TEST(ToolkitRobust, FailedDestinationLeavesOutNull) {
    const Bytes rgb(3 * 4, 5);
    // The operations take a non-const pointer, so they work on a copy that is compared with rgb at
    // the end.
    Bytes source = rgb;
    nAllocations = 0;
    nFailAt = 1;
    uint8_t* out = nullptr;
    EXPECT_EQ(ikRGBToXRGB(source.data(), 2, 2, &out), -4001);
    EXPECT_EQ(out, nullptr);
    // The count has to restart, because the next failure number is relative to this call.
    nAllocations = 0;
    nFailAt = 2;  // the resize's table came, the destination did not
    EXPECT_EQ(ikResizeNearest(source.data(), 2, 2, 4, 2, 2, 4, &out), -4001);
    EXPECT_EQ(out, nullptr);
    nFailAt = 0;
    EXPECT_EQ(source, rgb);
}

}  // namespace

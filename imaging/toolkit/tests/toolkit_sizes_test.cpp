// The newer toolkit operations on random sizes from 1 × 1 up, with properties that hold for any input: round
// trips, smoothing staying within the plane's range, warps and traces staying inside their buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "PythonReference.h"
#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

TEST(ToolkitSizes, RandomSizesKeepTheirProperties) {
    std::mt19937 rng(4711);
    IKContourLists lists{};
    ASSERT_EQ(ikInitContourLists(&lists, 0, 0, 0), 0);
    for (int i = 0; i < 150; ++i) {
        const int32_t w = 1 + int32_t(rng() % 41), h = 1 + int32_t(rng() % 37);
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const size_t n = size_t(w * h);
        Bytes gray(n);
        for (uint8_t& v : gray) v = (rng() % 3 == 0) ? 0 : uint8_t(rng());

        // Packing and unpacking, and a quarter turn each way.
        Bytes bytes = gray;
        for (uint8_t& v : bytes) v = v ? 255 : 0;
        uint8_t* packed = nullptr;
        ASSERT_EQ(ikBytesToBits(bytes.data(), w, h, 0, &packed), 0);
        uint8_t* unpacked = nullptr;
        ASSERT_EQ(ikBitsToBytes(packed, w, h, (w + 7) / 8, 0, &unpacked), 0);
        EXPECT_EQ(Bytes(unpacked, unpacked + n), bytes);
        FreeMemory(packed);
        FreeMemory(unpacked);
        Bytes rgb(n * 3);
        for (uint8_t& v : rgb) v = uint8_t(rng());
        uint8_t* turned = nullptr;
        ASSERT_EQ(ikRotateLeft(rgb.data(), w, h, 4, 8, &turned), 0);
        uint8_t* back = nullptr;
        ASSERT_EQ(ikRotateRight(turned, h, w, 8, 4, &back), 0);
        EXPECT_EQ(Bytes(back, back + rgb.size()), rgb);
        FreeMemory(turned);
        FreeMemory(back);

        // Smoothing: every result lies within the plane's range.
        if (w >= 2 && h >= 2) {
            Bytes plane = gray;
            ASSERT_EQ(ikSmoothImage(plane.data(), w, h, int32_t(rng() % 4), 0x10000001, nullptr), 0);
            const auto range = std::minmax_element(gray.begin(), gray.end());
            for (uint8_t v : plane) {
                EXPECT_GE(v, *range.first);
                EXPECT_LE(v, *range.second);
            }
        }

        // A random quadrilateral inside the picture onto one whose lowest corner ends the destination.
        int32_t c[16];
        for (int k = 0; k < 16; ++k) c[k] = int32_t(rng() % uint32_t(k % 2 ? h : w));
        const int32_t rows = 1 + std::max({c[9], c[11], c[13], c[15]});
        Bytes dst(size_t(w * rows * 3), 0);
        uint8_t* d = dst.data();
        ASSERT_EQ(ikWarpQuadToQuad(rgb.data(), w, h, 4, 0, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                                   c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15], &d, w),
                  0);

        // Traced points are object pixels of the mask.
        ASSERT_EQ(ikTraceContours(gray.data(), w, h, 0xFF, &lists), 0);
        for (const IKContourList* list : {&lists.outer, &lists.holes}) {
            for (const IKContourRecord* r = list->oldest; r != nullptr; r = r->newer) {
                for (int32_t k = 0; k < r->pointCount; ++k) {
                    const IKPoint& p = r->points[k];
                    ASSERT_TRUE(p.x >= 0 && p.x < w && p.y >= 0 && p.y < h);
                    EXPECT_NE(gray[size_t(p.y * w + p.x)], 0);
                }
            }
        }
    }
    ikFreeContourLists(&lists);
}

}  // namespace

// A page through AOChineseProc as the recognition pass would hand it over: the page is cut into
// 600-pixel blocks, each block binarised at 128 (ink = 255 in the block image; its outermost rows and
// columns stay paper, as the tracer needs) and traced at step 1, and
// the block's outer contours go to AOChineseProc with the block's top-left as row and column offset.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "AOSynthPage.h"
#include "orientation/AOChineseProc.h"
#include "orientation/AOPreprocess.h"

// Gray level of pixel (x, y) of a scanned page (1-bit pages: 0 = black).
inline uint8_t AOPageGray(const AOScannedPage& s, long x, long y) {
    const uint8_t* row = s.px.data() + static_cast<size_t>(y) * s.bytes;
    if (s.bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    if (s.bits == 8) return row[x];
    const uint8_t* p = row + 3 * x;
    return static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
}

inline int AOPageColourCode(const AOScannedPage& s) {
    return s.bits == 1 ? 1 : s.bits == 24 ? 4 : 8;
}

// Runs every block of the page; returns the last AOChineseProc result.
inline int AOChineseOnPage(AOScannedPage& s, double angle, int32_t* bins) {
    std::vector<uint8_t> block(kAOWorkPixels), visited(kAOWorkPixels);
    std::vector<AOPoint> pts(kAOPointCapacity);
    std::vector<AOContour> outer(kAOContourCapacity), inner(kAOContourCapacity);
    int result = 0;
    for (long top = 0; top < s.h; top += kAOWorkSide)
        for (long left = 0; left < s.w; left += kAOWorkSide) {
            std::fill(block.begin(), block.end(), 0);
            std::fill(visited.begin(), visited.end(), 0);
            for (long y = top + 1; y < std::min(s.h, top + kAOWorkSide - 1); ++y)
                for (long x = left + 1; x < std::min(s.w, left + kAOWorkSide - 1); ++x)
                    if (AOPageGray(s, x, y) < 128) block[(y - top) * kAOWorkSide + (x - left)] = 255;
            AOPList p{pts.data(), 0, kAOPointCapacity}, o{outer.data(), 0, kAOContourCapacity},
                in{inner.data(), 0, kAOContourCapacity};
            AOTraceBlockContours(block.data(), visited.data(), kAONeighbourOffsets, &p, &o, &in);
            if (o.iCount == 0) continue;
            result = AOChineseProc(s.px.data(), static_cast<int>(top), static_cast<int>(left), nullptr, &o,
                                   static_cast<int>(s.w), angle, static_cast<int>(s.h),
                                   static_cast<int>(s.bytes), AOPageColourCode(s), 0, bins);
        }
    return result;
}

// Regions from an edge image: the top-hat edge - close(4) then erode(2) keeps thin structures; its non-zero
// pixels are grouped by 8-neighbourhood into boxes (x0, y0 inclusive, x1, y1 exclusive), filtered by size and
// density (pixels x 1024 / area), merged when closer than the merge distance, widened and clipped.
#include "com/COMImageAnalysis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/COMCodes.h"
#include "com/COMImageProcess.h"
#include "com/COMProject.h"
#include "core/debug.h"
#include "core/dump.h"

namespace {

struct Region {
    std::vector<int> xs, ys;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(int x, int y) {
        if (xs.empty()) {
            x0 = x, y0 = y, x1 = x + 1, y1 = y + 1;
        } else {
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
        xs.push_back(x);
        ys.push_back(y);
    }
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
    // A pixel of the region within d in x and in y, searched from the most recent one.
    bool near(int x, int y, int d) const {
        for (size_t k = xs.size(); k-- > 0;)
            if (std::abs(xs[k] - x) <= d && std::abs(ys[k] - y) <= d) return true;
        return false;
    }
};

std::vector<Region> Group(const uint8_t* img, int width, int height) {
    std::vector<Region> regions;
    regions.reserve(512);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (img[static_cast<size_t>(y) * width + x] == 0) continue;
            Region* home = nullptr;
            for (size_t r = regions.size(); r-- > 0 && home == nullptr;) {
                Region& g = regions[r];
                if (x >= g.x0 - 1 && x <= g.x1 && y >= g.y0 - 1 && y <= g.y1 && g.near(x, y, 1)) home = &g;
            }
            if (home == nullptr) {
                regions.emplace_back();
                home = &regions.back();
            }
            home->add(x, y);
        }
    return regions;
}

bool Touches(const Region& a, const Region& b, int d) {
    auto in = [](int v, int lo, int hi) { return v >= lo && v < hi; };
    const bool xs = in(a.x0, b.x0 - d, b.x1 + d) || in(a.x1 - 1, b.x0 - d, b.x1 + d);
    const bool ys = in(a.y0, b.y0 - d, b.y1 + d) || in(a.y1 - 1, b.y0 - d, b.y1 + d);
    if (!xs || !ys) return false;
    for (size_t k = 0; k < a.xs.size(); ++k)
        if (b.near(a.xs[k], a.ys[k], d)) return true;
    return false;
}

}  // namespace

int comGetROIFromEdge_C1M(int* count, int** regions, int maxCount, const uint8_t* edge, uint8_t* copy,
                          int width, float mergeDistance, float expansion, float minSide, float maxSide,
                          float maxArea, int height, int stride, int copyStride, int resolution,
                          int minDensity) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (width < 1 || height < 1 || stride < 1 || edge == nullptr || resolution < 50) return kCdcWrongParam;
    if (count != nullptr) *count = 0;
    const float res = static_cast<float>(resolution);
    auto px = [res](float v) { return static_cast<int>(v * res + 0.5f); };
    const int d = px(mergeDistance), grow = px(expansion), lo = px(minSide), hi = px(maxSide);
    const float area = maxArea * res * res + 0.5f;
    const ComBlock work(static_cast<uint64_t>(width) * height);
    uint8_t* w = work.get();
    if (w == nullptr) return kCdcNoMemory;
    int r = comClose3x3_C1M(edge, w, nullptr, width, height, stride, width, 0, 4);
    if (r == kCdcOk) r = comErode3x3_C1M(w, w, nullptr, width, height, width, width, 0, 2);
    if (r == kCdcOk) r = comSub_M(edge, w, nullptr, w, 1, width, height, stride, width, 0, width);
    if (r != kCdcOk) return r;
    MDBG_IMG(10, w, width, height, width, 2, resolution, resolution, "LMCOM_ROIEdge.tif");
    std::vector<Region> all = Group(w, width, height);
    std::vector<Region> kept;
    for (Region& g : all) {
        const int64_t density = static_cast<int64_t>(g.xs.size()) * 1024 / g.w() / g.h();
        if (g.w() >= hi || g.h() >= hi || density < minDensity) continue;
        kept.push_back(std::move(g));
    }
    for (size_t k = kept.size(); k-- > 1;)
        for (size_t e = k; e-- > 0;) {
            if (!Touches(kept[k], kept[e], d)) continue;
            Region& into = kept[e];
            for (size_t q = 0; q < kept[k].xs.size(); ++q) into.add(kept[k].xs[q], kept[k].ys[q]);
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
    std::vector<Region*> boxes;
    for (Region& g : kept)
        if (g.w() >= lo && g.w() < hi && g.h() >= lo && g.h() < hi &&
            static_cast<float>(g.w()) * g.h() < area)
            boxes.push_back(&g);
    if (copy != nullptr && copyStride > 0)
        for (const Region* g : boxes)
            for (int y = g->y0; y < g->y1; ++y)
                std::memcpy(copy + static_cast<int64_t>(y) * copyStride + g->x0,
                            edge + static_cast<int64_t>(y) * stride + g->x0, static_cast<size_t>(g->w()));
    if (count != nullptr && regions != nullptr && !boxes.empty()) {
        int n = static_cast<int>(boxes.size());
        if (maxCount > 0) n = std::min(n, maxCount);
        if (*regions == nullptr) {
            *regions = static_cast<int*>(
                comAllocateMemoryInternal(nullptr, static_cast<uint64_t>(n) * 4 * sizeof(int)));
            if (*regions == nullptr) {
                MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
                     static_cast<unsigned>(n * 4 * sizeof(int)));
                return kCdcNoMemory;
            }
        }
        for (int b = 0; b < n; ++b) {
            const Region& g = *boxes[static_cast<size_t>(b)];
            const int x0 = std::max(0, g.x0 - grow), y0 = std::max(0, g.y0 - grow);
            const int x1 = std::min(width, g.x1 + grow), y1 = std::min(height, g.y1 + grow);
            int* out = *regions + 4 * b;
            out[0] = x0, out[1] = y0, out[2] = x1 - x0, out[3] = y1 - y0;
        }
        *count = n;
    }
    MDBG(0x80000001, "", "", "[%s:%d] %s MSGOut: 1\n", LM_HERE);
    return kCdcOk;
}

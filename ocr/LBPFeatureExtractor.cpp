// Gradient feature of a normalised 48 x 48 character (ink bright): Sobel-like gradients with weights 10
// and 3, each pixel's |gx| + |gy| in one of eight direction planes (45-degree sectors, angle measured
// from +x towards +y, rows downward), 4 x 4 block sums, a 4 x 4 Gaussian kernel over 6 x 6 cells, and
// (v / 10000)^0.4 truncated. Value d * 36 + i * 6 + j is direction d, cell row i, cell column j.
#include "LBPFeatureExtractor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ds {

namespace {

// Row stride of a plane; extractLBP fills and reads only the top left 48 x 48 cells.
constexpr int kPlaneSide = 64;
constexpr int kBlocks = 12;
constexpr int kCells = 6;
constexpr uint32_t kKernel[4][4] = {
    {122, 420, 420, 122}, {420, 1443, 1443, 420}, {420, 1443, 1443, 420}, {122, 420, 420, 122}};

uint64_t Pow5(uint64_t r) {
    return r * r * r * r * r;
}

// The caller must skip a zero gradient, which would land in plane 6. Axes and diagonals are
// settled on integers first, because a truncated float angle could put an exact 45 degrees into
// the sector below.
int Plane(int gx, int gy) {
    if (gx == 0) return gy > 0 ? 2 : 6;
    if (gy == 0) return gx > 0 ? 0 : 4;
    if (gx == gy) return gx > 0 ? 1 : 5;
    if (gx == -gy) return gx > 0 ? 7 : 3;
    int theta = static_cast<int>(std::atan(static_cast<float>(gy) / static_cast<float>(gx)) * 57.29578f);
    if (gx < 0)
        theta += 180;
    else if (gy < 0)
        theta += 360;
    // The remainder matters just below the +x axis: gx = 100, gy = -1 gives an angle truncated to
    // 0, then 360, and 360 / 45 = 8 must become plane 0.
    return (theta / 45) % 8;
}

}  // namespace

LBPFeatureExtractor::LBPFeatureExtractor()
    : m_ppFeatureImage(nullptr),
      planes_(static_cast<size_t>(kFeatureDirections) * kPlaneSide * kPlaneSide, 0),
      plane_table_(kFeatureDirections) {
    // The table points into planes_, so planes_ must not be resized afterwards, and a copied
    // object would keep pointing at the source's planes.
    for (int d = 0; d < kFeatureDirections; ++d)
        plane_table_[static_cast<size_t>(d)] = &planes_[static_cast<size_t>(d) * kPlaneSide * kPlaneSide];
    m_ppFeatureImage = plane_table_.data();
}

LBPFeatureExtractor::~LBPFeatureExtractor() = default;

uint16_t LBPFeatureExtractor::Compress(uint32_t v) {
    const uint64_t q = v / 10000u;
    const uint64_t q2 = q * q;
    // The floating-point power is only a first guess; the loops settle it on integers, as r^5 <=
    // q^2 is the same as r <= q^0.4. For v = 320000, q is 32 and 4^5 = 1024 = 32^2, so the result
    // is 4 even if pow gives 3.999.
    uint64_t r = static_cast<uint64_t>(std::pow(static_cast<double>(q), 0.4));
    while (Pow5(r + 1) <= q2) ++r;
    while (r > 0 && Pow5(r) > q2) --r;
    return static_cast<uint16_t>(r);
}

bool LBPFeatureExtractor::extractLBP(const uint8_t* const* rows, int width, int height, int directions,
                                     uint16_t* feature) {
    if (!rows || !feature || directions != kFeatureDirections || width < kFeatureSide ||
        height < kFeatureSide)
        return false;
    // Pixels without a gradient are skipped below, so values of the previous character would
    // otherwise remain.
    std::fill(planes_.begin(), planes_.end(), 0u);
    for (int y = 1; y <= kFeatureSide - 2; ++y) {
        const uint8_t* up = rows[y - 1];
        const uint8_t* row = rows[y];
        const uint8_t* down = rows[y + 1];
        for (int x = 1; x <= kFeatureSide - 2; ++x) {
            const int gx = 10 * (row[x + 1] - row[x - 1]) + 3 * (up[x + 1] - up[x - 1]) +
                           3 * (down[x + 1] - down[x - 1]);
            const int gy =
                10 * (down[x] - up[x]) + 3 * (down[x - 1] - up[x - 1]) + 3 * (down[x + 1] - up[x + 1]);
            if (gx == 0 && gy == 0) continue;
            m_ppFeatureImage[Plane(gx, gy)][y * kPlaneSide + x] =
                static_cast<uint32_t>(std::abs(gx) + std::abs(gy));
        }
    }
    for (int d = 0; d < kFeatureDirections; ++d) {
        const uint32_t* plane = m_ppFeatureImage[d];
        uint32_t blocks[kBlocks][kBlocks] = {};
        for (int y = 0; y < kFeatureSide; ++y)
            for (int x = 0; x < kFeatureSide; ++x) blocks[y / 4][x / 4] += plane[y * kPlaneSide + x];
        for (int i = 0; i < kCells; ++i) {
            for (int j = 0; j < kCells; ++j) {
                uint32_t s = 0;
                for (int u = 0; u < 4; ++u) {
                    // Cell i takes block rows 2i - 1 to 2i + 2, so neighbouring cells share two
                    // rows. Cells 0 and 5 reach one row outside, which adds nothing.
                    const int by = 2 * i - 1 + u;
                    if (by < 0 || by >= kBlocks) continue;
                    for (int v = 0; v < 4; ++v) {
                        const int bx = 2 * j - 1 + v;
                        if (bx < 0 || bx >= kBlocks) continue;
                        // The sum fits in 32 bits: |gx| + |gy| is at most 26 * 255 = 6630, a block
                        // at most 106080, and the weights times 4 add up to 38480, about 4.08e9 in
                        // all.
                        s += 4u * kKernel[u][v] * blocks[by][bx];
                    }
                }
                feature[d * kCells * kCells + i * kCells + j] = Compress(s);
            }
        }
    }
    return true;
}

}  // namespace ds

// Block binarisation: a 7 x 7 smoothing (weights scaled to 2^15, or the 25 even taps to 2^14) gives each
// 8 x 8 block its darkest and lightest value; blocks with more than 40 levels of contrast get the mid
// value as threshold, the thresholds are smoothed and spread into blocks without contrast (128 where
// none arrives), and a 3 x 3 blur of each pixel (weights 1 2 1 / 2 4 2 / 1 2 1) is compared with 16 times
// its block's threshold.
#include "MBlockBinary.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Rows of the kernel for column offsets 0 to 3; columns 4 to 6 mirror 2 to 0.
constexpr int kHalf[7][4] = {{23, 117, 211, 234},     {117, 540, 915, 1056},  {211, 915, 1549, 1807},
                             {234, 1056, 1807, 2113}, {211, 915, 1549, 1807}, {117, 540, 915, 1056},
                             {23, 117, 211, 234}};

inline int K(int r, int c) {
    return kHalf[r][c <= 3 ? c : 6 - c];
}

}  // namespace

void MBlockBinary::SetGrayImgBuf(int width, int height, uint8_t** lines) {
    m_nWidth = width;
    m_nHeight = height;
    m_lpGrayLine = lines;
}

void MBlockBinary::SetBzImgBuf(int width, int height, uint8_t** lines) {
    m_nWidth = width;
    m_nHeight = height;
    m_lpBzLine = lines;
}

bool MBlockBinary::Binarize() {
    const int w = m_nWidth, h = m_nHeight;
    if (w <= 0 || h <= 0 || !m_lpGrayLine || !m_lpBzLine) return true;
    const size_t grayRow = (static_cast<size_t>(w) + 3) / 4 * 4;
    const size_t bitRow = (static_cast<size_t>(w) + 31) / 32 * 4;

    if (w <= 7 || h <= 7) {
        for (int y = 0; y < h; ++y) {
            uint8_t* out = m_lpBzLine[y];
            std::memset(out, 0, bitRow);
            for (int x = 0; x < w; ++x) {
                if (m_lpGrayLine[y][x] < 128)
                    out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
            }
        }
        return true;
    }

    std::vector<uint8_t> gray(grayRow * h);
    for (int y = 0; y < h; ++y) std::memcpy(&gray[y * grayRow], m_lpGrayLine[y], grayRow);
    auto g = [&](int x, int y) { return static_cast<int>(gray[static_cast<size_t>(y) * grayRow + x]); };
    std::vector<uint8_t> bits(bitRow * h, 0);

    const int tw = (w + 7) / 8, th = (h + 7) / 8;
    const size_t blocks = static_cast<size_t>(tw) * th;
    std::vector<uint8_t> lo(blocks, 255), hi(blocks, 0);

    // Interior columns take the 25 even taps. Kernel row r takes the columns c of r's parity and rows 4 to 6
    // mirror 2 to 0, so each gray row gives its four horizontal sums once (a ring of the last seven rows)
    // and an output row adds seven of them.
    const size_t wide = static_cast<size_t>(w);
    std::vector<int> ring(7 * 4 * wide, 0);
    const auto sums = [&](int y, int k) { return &ring[(static_cast<size_t>(y % 7) * 4 + k) * wide]; };
    const int a0 = K(0, 0), b0 = K(0, 2), a1 = K(1, 1), b1 = K(1, 3), a2 = K(2, 0), b2 = K(2, 2),
              a3 = K(3, 1), b3 = K(3, 3);
    const auto rowSums = [&](int y) {
        const uint8_t* p = &gray[static_cast<size_t>(y) * grayRow];
        int *s0 = sums(y, 0), *s1 = sums(y, 1), *s2 = sums(y, 2), *s3 = sums(y, 3);
        for (int x = 3; x <= w - 4; ++x) {
            const int outer = p[x - 3] + p[x + 3], inner = p[x - 1] + p[x + 1], odd = p[x - 2] + p[x + 2];
            s0[x] = a0 * outer + b0 * inner;
            s1[x] = a1 * odd + b1 * p[x];
            s2[x] = a2 * outer + b2 * inner;
            s3[x] = a3 * odd + b3 * p[x];
        }
    };
    for (int y = 0; y < 6 && y < h; ++y) rowSums(y);
    std::vector<bool> seenRow(static_cast<size_t>(th), false);
    for (int t = 0; t + 7 <= h; ++t) {
        rowSums(t + 6);
        const size_t blockRow = static_cast<size_t>(t / 8) * tw;
        seenRow[static_cast<size_t>(t / 8)] = true;
        const int *r0 = sums(t, 0), *r1 = sums(t + 1, 1), *r2 = sums(t + 2, 2), *r3 = sums(t + 3, 3),
                  *r4 = sums(t + 4, 2), *r5 = sums(t + 5, 1), *r6 = sums(t + 6, 0);
        for (int x = 0; x < w; ++x) {
            int s;
            if (x < 3 || x > w - 4) {
                long sum = 0;
                for (int r = 0; r < 7; ++r) {
                    for (int c = 0; c < 7; ++c) {
                        const int col = std::clamp(x - 3 + c, 0, w - 1);
                        sum += static_cast<long>(K(r, c)) * g(col, t + r);
                    }
                }
                s = static_cast<int>(sum >> 15);
            } else {
                s = (r0[x] + r1[x] + r2[x] + r3[x] + r4[x] + r5[x] + r6[x]) >> 14;
            }
            const size_t b = blockRow + static_cast<size_t>(x / 8);
            const auto v = static_cast<uint8_t>(std::clamp(s, 0, 255));
            lo[b] = std::min(lo[b], v);
            hi[b] = std::max(hi[b], v);
        }
    }

    std::vector<uint8_t> planeA(blocks), planeB(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        const bool seen = seenRow[b / static_cast<size_t>(tw)];
        const int mn = seen ? lo[b] : 0, mx = seen ? hi[b] : 0;
        planeA[b] = mx - mn <= 40 ? 0 : static_cast<uint8_t>((mx + mn) >> 1);
    }

    // A block's smoothed value: the rounded mean of the non-zero values of it and its neighbours, when
    // there are at least two.
    const auto smoothed = [&](const std::vector<uint8_t>& plane, size_t b, uint8_t* out) {
        const int by = static_cast<int>(b / static_cast<size_t>(tw)),
                  bx = static_cast<int>(b % static_cast<size_t>(tw));
        int k = 0, sum = 0;
        for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, th - 1); ++ny) {
            for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, tw - 1); ++nx) {
                const uint8_t v = plane[static_cast<size_t>(ny) * tw + nx];
                if (v) {
                    ++k;
                    sum += v;
                }
            }
        }
        if (k < 2) return false;
        *out = static_cast<uint8_t>((sum + k / 2) / k);
        return true;
    };
    // Passes 1 and 2 smooth every block; passes 3 to 100 fill only blocks still at 0 (a filled block is
    // never 0 again), each from the plane before its pass, until a pass fills none. A block's count of
    // non-zero neighbours grows only when one of them is filled: after pass 3 only the empty neighbours
    // of the blocks filled in the pass before are looked at.
    std::vector<uint8_t>& thresholds = planeA;
    bool settled = false;
    int pass = 1;
    for (; pass <= 2 && !settled; ++pass) {
        settled = true;
        for (size_t b = 0; b < blocks; ++b) {
            planeB[b] = planeA[b];
            if (smoothed(planeA, b, &planeB[b])) settled = false;
        }
        planeA.swap(planeB);
    }
    std::vector<size_t> candidates;
    for (size_t b = 0; b < blocks && !settled; ++b) {
        if (planeA[b] == 0) candidates.push_back(b);
    }
    std::vector<bool> queued(settled ? 0 : blocks, false);
    std::vector<std::pair<size_t, uint8_t>> filled;
    for (; pass <= 100 && !settled; ++pass) {
        filled.clear();
        for (const size_t b : candidates) {
            uint8_t v = 0;
            queued[b] = false;
            if (smoothed(planeA, b, &v)) filled.emplace_back(b, v);
        }
        for (const auto& [b, v] : filled) planeA[b] = v;
        candidates.clear();
        for (const auto& [b, v] : filled) {
            const int by = static_cast<int>(b / static_cast<size_t>(tw)),
                      bx = static_cast<int>(b % static_cast<size_t>(tw));
            for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, th - 1); ++ny) {
                for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, tw - 1); ++nx) {
                    const size_t n = static_cast<size_t>(ny) * tw + nx;
                    if (planeA[n] == 0 && !queued[n]) {
                        queued[n] = true;
                        candidates.push_back(n);
                    }
                }
            }
        }
        settled = filled.empty();
    }
    for (auto& v : thresholds) {
        if (v == 0) v = 128;
    }

    // The 3 x 3 blur as column sums (1 2 1 down) added across (1 2 1); the edge columns take their own
    // column and its neighbour twice.
    std::vector<int> column(wide);
    for (int y = 1; y + 1 < h; ++y) {
        uint8_t* out = &bits[static_cast<size_t>(y) * bitRow];
        const size_t blockRow = static_cast<size_t>(y / 8) * tw;
        const uint8_t *up = &gray[static_cast<size_t>(y - 1) * grayRow], *mid = up + grayRow,
                      *down = mid + grayRow;
        for (int x = 0; x < w; ++x) column[static_cast<size_t>(x)] = up[x] + 2 * mid[x] + down[x];
        for (int x = 0; x < w; ++x) {
            int b;
            if (x == 0 || x == w - 1) {
                const int c0 = x == 0 ? 0 : w - 2;
                b = 2 * (column[static_cast<size_t>(c0)] + column[static_cast<size_t>(c0) + 1]);
            } else {
                b = column[static_cast<size_t>(x) - 1] + 2 * column[static_cast<size_t>(x)] +
                    column[static_cast<size_t>(x) + 1];
            }
            if (b < 16 * thresholds[blockRow + static_cast<size_t>(x / 8)]) {
                out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
    for (int y = 0; y < h; ++y) std::memcpy(m_lpBzLine[y], &bits[static_cast<size_t>(y) * bitRow], bitRow);
    return true;
}

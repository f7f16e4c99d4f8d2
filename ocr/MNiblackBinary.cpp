/*
 * Marks a pixel black when it is darker than a threshold drawn from the mean and spread of the
 * gray levels around it. Binarize first builds running sums of levels and squares, so that a
 * window of any size costs four lookups, and WindowThreshold turns those sums into a limit capped
 * by m_Threshold. Very small pages use a fixed limit and somewhat larger ones a single page-wide
 * limit. The row tables must be set before the call.
 */
#include "MNiblackBinary.h"

#include <algorithm>
#include <cmath>
#include <vector>

uint8_t MNiblackBinary::WindowThreshold(int64_t sum, int64_t squares, int64_t n) const {
    n = std::max<int64_t>(n, 1);
    const uint8_t mean = static_cast<uint8_t>(static_cast<uint64_t>(sum) / static_cast<uint64_t>(n));
    // The squares were stored divided by 256, hence the factor. Truncation can push the difference
    // below zero, so fabs guards the root: a flat window of level 100 gives 39 * 256 - 10000 =
    // -16, deviation 4 and threshold 100, and its pixels stay white.
    const double deviation =
        std::sqrt(std::fabs(static_cast<double>(squares) * 256.0 / static_cast<double>(n) -
                            static_cast<double>(static_cast<float>(mean) * static_cast<float>(mean))));
    const uint8_t t = static_cast<uint8_t>(mean - static_cast<int>(m_Factor * deviation));
    return std::min(t, m_Threshold);
}

bool MNiblackBinary::Binarize() {
    if (!m_lpGrayLine || !m_lpBzLine || m_nWidth <= 0 || m_nHeight <= 0) return true;
    const int W = m_nWidth, H = m_nHeight;
    uint8_t** g = m_lpGrayLine;
    if (H < 8 || W < 8) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ds::SetBit(m_lpBzLine[y], x, g[y][x] < 128);
        return true;
    }
    // The radius shrinks until the window fits the summed area: width 12 gives 11 / 2 - 1 = 4, a
    // window of 9 columns.
    int r = 7;
    if (W - 1 < 16) r = (W - 1) / 2 - 1;
    if (H - 1 < 2 * (r + 1)) r = (H - 1) / 2 - 1;
    // Running sums over rows 0..H-2 and columns 0..W-2: P[y][x] covers rows < y and columns < x.
    const size_t sw = static_cast<size_t>(W);
    std::vector<int64_t> S(sw * static_cast<size_t>(H), 0), Q(sw * static_cast<size_t>(H), 0);
    for (int y = 0; y < H - 1; ++y) {
        int64_t rs = 0, rq = 0;
        for (int x = 0; x < W - 1; ++x) {
            rs += g[y][x];
            rq += (g[y][x] * g[y][x]) / 256;
            const size_t at = static_cast<size_t>(y + 1) * sw + static_cast<size_t>(x + 1);
            S[at] = S[at - sw] + rs;
            Q[at] = Q[at - sw] + rq;
        }
    }
    // Lower bounds are inclusive and upper ones exclusive, so y1 and x1 may reach H - 1 and W - 1.
    auto box = [&](const std::vector<int64_t>& P, int y0, int x0, int y1, int x1) {
        return P[static_cast<size_t>(y1) * sw + static_cast<size_t>(x1)] -
               P[static_cast<size_t>(y0) * sw + static_cast<size_t>(x1)] -
               P[static_cast<size_t>(y1) * sw + static_cast<size_t>(x0)] +
               P[static_cast<size_t>(y0) * sw + static_cast<size_t>(x0)];
    };
    if (r < 3 || static_cast<int64_t>(W - 1) * (H - 1) <= 499) {
        const int64_t s = box(S, 0, 0, H - 1, W - 1), q = box(Q, 0, 0, H - 1, W - 1);
        const uint8_t mean = static_cast<uint8_t>(static_cast<uint64_t>(s) / static_cast<uint64_t>(H) /
                                                  static_cast<uint64_t>(W));
        const double deviation =
            std::sqrt(std::fabs(static_cast<double>(q) * 256.0 / H / W -
                                static_cast<double>(static_cast<float>(mean) * static_cast<float>(mean))));
        const uint8_t t =
            std::min(static_cast<uint8_t>(mean - static_cast<int>(m_Factor * deviation)), m_Threshold);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ds::SetBit(m_lpBzLine[y], x, g[y][x] < t);
        return true;
    }
    const int64_t n = static_cast<int64_t>(2 * r + 1) * (2 * r + 1);
    for (int y = 0; y < H; ++y) {
        // Near an edge the window is shifted inwards, not cut, so n stays right for each pixel.
        // With H = 100 and r = 7 the centre runs from 8 to 91, and the last box ends at index 99.
        const int cy = std::min(std::max(y, r + 1), H - 2 - r);
        for (int x = 0; x < W; ++x) {
            const int cx = std::min(std::max(x, r + 1), W - 2 - r);
            const uint8_t t = WindowThreshold(box(S, cy - r, cx - r, cy + r + 1, cx + r + 1),
                                              box(Q, cy - r, cx - r, cy + r + 1, cx + r + 1), n);
            // Just black bits are written here, so the destination rows must start out zeroed.
            if (g[y][x] < t) ds::SetBit(m_lpBzLine[y], x, true);
        }
    }
    return true;
}

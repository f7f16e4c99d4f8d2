// Edge maps and the mark map of the thumbnail: 3 x 3 and spaced 5 x 5 gradient sums pushed to the darker
// side, normalised to 0..255, thresholds from their histograms, and per cell a mark: 77 strong edge, 129
// weak edge, 254 none. Isolated marks are cleaned in a trailing 5 x 5 window.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/debug.h"
#include "threshold/ScanEye2.h"

namespace {

// Unsigned 16-bit accumulators at any byte offset.
uint16_t Load16(const uint8_t* base, uint64_t cell) {
    uint16_t v;
    std::memcpy(&v, base + 2 * cell, 2);
    return v;
}
void Store16(uint8_t* base, uint64_t cell, uint32_t v) {
    const auto u = static_cast<uint16_t>(v);
    std::memcpy(base + 2 * cell, &u, 2);
}
void Add16(uint8_t* base, uint64_t cell, uint32_t v, int* max) {
    const uint16_t sum = static_cast<uint16_t>(Load16(base, cell) + v);
    Store16(base, cell, sum);
    *max = std::max(*max, static_cast<int>(sum));
}

struct Thumb {
    const uint8_t* p;
    int64_t w;
    int At(int64_t x, int64_t y) const { return p[y * w + x]; }
};

// Both accumulators must be zero on entry because pushes add to them. The rectangle needs two
// cells of thumbnail on every side, since the spaced kernel reads and writes two cells away; x1 is
// exclusive, lastRow inclusive.
void EdgePass(const Thumb& th, uint8_t* a33, uint8_t* a55, const CellRect& r, int64_t lastRow, int* max33,
              int* max55) {
    const int64_t w = th.w;
    for (int64_t y = r.y0; y <= lastRow; ++y) {
        for (int64_t x = r.x0; x < r.x1; ++x) {
            auto P = [&](int dx, int dy) { return th.At(x + dx, y + dy); };
            const int lc = P(-1, -1) + 2 * P(-1, 0) + P(-1, 1);
            const int mc = P(0, -1) + 2 * P(0, 0) + P(0, 1);
            const int rc = P(1, -1) + 2 * P(1, 0) + P(1, 1);
            const int tr = P(-1, -1) + 2 * P(0, -1) + P(1, -1);
            const int mr = P(-1, 0) + 2 * P(0, 0) + P(1, 0);
            const int br = P(-1, 1) + 2 * P(0, 1) + P(1, 1);
            // A negative gx means the right column is darker, a negative gy the lower row. With lc
            // = 800 and rc = 400, 400 goes to the right neighbour.
            const int gx = rc - lc;
            const int gy = br - tr;
            const uint64_t c = static_cast<uint64_t>(y * w + x);
            Add16(a33, gy < 0 ? c + w : c - w, static_cast<uint32_t>(std::abs(gy)), max33);
            Add16(a33, gx < 0 ? c + 1 : c - 1, static_cast<uint32_t>(std::abs(gx)), max33);
            const uint32_t own =
                static_cast<uint32_t>(std::abs(gx) + std::abs(gy) + std::abs(mc - lc) + std::abs(tr - mr));
            // Store, not add: pushes from the cells above and to the left are replaced here, so a
            // cell ends with its own sum plus the pushes of its right and lower neighbours.
            Store16(a33, c, own);
            *max33 = std::max(*max33, static_cast<int>(Load16(a33, c)));

            auto Q = [&](int i, int j) { return th.At(x + 2 * i, y + 2 * j); };
            const int gx2 = (Q(1, -1) + 2 * Q(1, 0) + Q(1, 1)) - (Q(-1, -1) + 2 * Q(-1, 0) + Q(-1, 1));
            const int gy2 = (Q(-1, 1) + 2 * Q(0, 1) + Q(1, 1)) - (Q(-1, -1) + 2 * Q(0, -1) + Q(1, -1));
            const int64_t sx = gx2 < 0 ? 2 : -2;
            const int64_t sy = gy2 < 0 ? 2 : -2;
            const int64_t cA = (y + sy) * w + x;
            const int64_t cB = y * w + x + sx;
            const int64_t cD = (y + sy) * w + x + sx;
            const int64_t cC = y * w + x;
            // Picks the darkest of u, the diagonal cell and the centre, so the gradient lands on
            // the dark side; a tie between u and the diagonal goes to the diagonal.
            auto darker = [&](int64_t u) {
                const int64_t side = th.p[u] < th.p[cD] ? u : cD;
                return th.p[cC] < th.p[side] ? cC : side;
            };
            const int64_t toY = darker(cA);
            const int64_t toX = darker(cB);
            Add16(a55, static_cast<uint64_t>(toY), static_cast<uint32_t>(std::abs(gy2)), max55);
            Add16(a55, static_cast<uint64_t>(toX), static_cast<uint32_t>(std::abs(gx2)), max55);
            for (int64_t cell : {cC, cA, cB, cD})
                *max55 = std::max(*max55, static_cast<int>(Load16(a55, cell)));
        }
    }
}

// Byte map over the accumulators, cell by cell; the histogram and sum of the values.
void Normalise(uint8_t* acc, int64_t w, const CellRect& r, int64_t lastRow, int max, uint32_t* hist,
               uint64_t* sum) {
    // The bytes go into the same plane as the accumulators. Cell c is read from bytes 2c and 2c +
    // 1 and written to byte c, so only ascending order keeps unread sums intact: cell 10 writes
    // byte 10, which belonged to cell 5.
    for (int64_t y = r.y0; y <= lastRow; ++y) {
        for (int64_t x = r.x0; x < r.x1; ++x) {
            const uint64_t c = static_cast<uint64_t>(y * w + x);
            // max starts at 255 and follows every stored sum, so it is never zero and v stays
            // within 255. With max = 1020, a sum of 400 becomes 100.
            const uint32_t v = static_cast<uint32_t>(Load16(acc, c)) * 255u / static_cast<uint32_t>(max);
            Store16(acc, c, 0);
            acc[c] = static_cast<uint8_t>(v);
            ++hist[v];
            *sum += v;
        }
    }
}

// Zero outside the rectangle of a byte map (rows 0 .. height - 1).
void ClearOutside(uint8_t* map, int64_t w, int64_t h, const CellRect& r, int64_t lastRow) {
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            if (y < r.y0 || y > lastRow || x < r.x0 || x >= r.x1) map[y * w + x] = 0;
        }
    }
}

// The strong mark 77 and the weak mark 129 are odd and the empty mark 254 is even, so bit 0 alone
// tells a marked cell.
bool Marked(const uint8_t* marks, int64_t w, const CellRect& r, int64_t x, int64_t y) {
    if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return false;
    return (marks[y * w + x] & 1) != 0;
}

// marks enters as the 3 x 3 map and leaves as the mark map. The cleaning also writes two cells
// left of and above the rectangle, so those must exist.
void MarkCells(const Thumb& th, uint8_t* marks, const uint8_t* e55, const CellRect& r, int ml33, int ml55) {
    const int64_t w = th.w;
    for (int64_t y = r.y0; y < r.y1; ++y) {
        for (int64_t x = r.x0; x < r.x1; ++x) {
            const int64_t c = y * w + x;
            const int e33 = marks[c];
            uint8_t mark;
            if (e33 >= ml33) {
                // A bright cell must clear the level by more than 4: with ml33 = 40 a pixel of 128
                // or more is strong from 45 on, a darker one from 40.
                mark = th.p[c] >= 128 && e33 <= ml33 + 4 ? kMarkNone : kMarkStrong;
            } else {
                mark = e55[c] < ml55 ? kMarkNone : kMarkWeak;
            }
            marks[c] = mark;
            // (x, y) is the last cell of the window centred two back, so all 25 cells are decided
            // by now. The last two rows and columns of the rectangle never become a centre and
            // keep their marks.
            const int64_t cx = x - 2;
            const int64_t cy = y - 2;
            const bool centre = Marked(marks, w, r, cx, cy);
            int others = 0;
            if (centre) {
                for (int64_t yy = y - 4; yy <= y && others < 2; ++yy) {
                    for (int64_t xx = x - 4; xx <= x; ++xx) {
                        if ((xx != cx || yy != cy) && Marked(marks, w, r, xx, yy)) ++others;
                    }
                }
            }
            // A marked centre needs two other marks to survive. Removal is in place, so a cell
            // dropped here no longer supports later centres.
            if (!centre || others <= 1) marks[cy * w + cx] = kMarkNone;
        }
    }
}

}  // namespace

void SmoothEdgeHistogram(uint32_t* hist, uint64_t n) {
    const auto t = static_cast<uint64_t>(static_cast<double>(n) * 0.007);
    int passes = 1;
    int first = -1;
    // The extrema between the first well-filled pair of bins and the next sparse pair set the
    // number of passes, 1 to 9: the more ragged the histogram, the stronger the smoothing.
    for (int i = 1; i <= 127; ++i) {
        if (hist[i] > t && hist[i + 1] > t) {
            first = i;
            break;
        }
    }
    if (first >= 0) {
        int extrema = 0;
        for (int c = first; c <= 128 && !(hist[c] < t && hist[c + 1] < t); ++c) {
            const bool low = hist[c] < hist[c - 1] && hist[c] < hist[c + 1];
            const bool high = hist[c] > hist[c - 1] && hist[c] > hist[c + 1];
            if (low || high) ++extrema;
        }
        passes = extrema == 0 ? 1 : std::min(extrema, 9);
    }
    for (int p = 0; p < passes; ++p) {
        // Smoothing runs in place, so the two bins on the left already hold values of this pass.
        for (int c = 3; c <= 124; ++c)
            hist[c] = (hist[c - 2] + hist[c - 1] + hist[c] + hist[c + 1] + hist[c + 2]) / 5;
    }
}

int EdgeThreshold(uint32_t* hist, uint64_t sum, uint64_t n, bool peakRelative) {
    SmoothEdgeHistogram(hist, n);
    int x = 3;
    for (int b = 4; b <= 127; ++b) {
        if (hist[b] > hist[x]) x = b;
    }
    const double base = peakRelative ? static_cast<double>(hist[x]) : static_cast<double>(n);
    const auto low = static_cast<uint64_t>(base * (peakRelative ? 0.1 : 0.006));
    const auto step = static_cast<uint64_t>(base * (peakRelative ? 0.005 : 0.0003));
    int v = 254;
    // The valley is the first bin right of the peak that is below low and drops by less than step
    // to the next bin. With peakRelative and a peak of 1000, low is 100 and step 5: 80 followed by
    // 78 stops, 80 followed by 60 goes on.
    for (int b = x + 1; b <= 253; ++b) {
        if (hist[b] < low && hist[b] < hist[b + 1] + step) {
            v = b;
            break;
        }
    }
    // A mean that reaches the valley pulls the threshold up halfway: m = 30 and v = 20 give 25.
    const int m = static_cast<uint8_t>(sum / n + 1);
    return m < v ? v : (m + v) / 2;
}

// A t of 20 is neutral: threshold 40 stays 40, while t = 25 gives 45. Threshold 5 with t = 10
// gives 0.
int MarkLevel(int thr, int t) {
    return thr + t < 20 ? 0 : std::min(255, thr + t - 20);
}

// On return edge33 holds the marks and edge55 its normalised byte map. Both planes need two bytes
// per thumbnail cell, zeroed by the caller, and valleys at least ten entries.
EdgeResult BuildEdgeMaps(const uint8_t* thumbnail, uint8_t* edge33, uint8_t* edge55, uint64_t thumbWidth,
                         uint64_t thumbHeight, const CellRect& rect, int t, const int* valleys) {
    const Thumb th{thumbnail, static_cast<int64_t>(thumbWidth)};
    const int64_t w = static_cast<int64_t>(thumbWidth);
    const int64_t h = static_cast<int64_t>(thumbHeight);
    int max33 = 255;
    int max55 = 255;
    uint32_t hist33[256] = {};
    uint32_t hist55[256] = {};
    uint64_t sum33 = 1;
    uint64_t sum55 = 1;
    uint64_t n = 1;
    const bool rows = rect.y0 < h && rect.y0 <= rect.y1;
    const int64_t lastRow = std::min(rect.y1, h - 1);
    if (rows) {
        EdgePass(th, edge33, edge55, rect, lastRow, &max33, &max55);
        Normalise(edge33, w, rect, lastRow, max33, hist33, &sum33);
        Normalise(edge55, w, rect, lastRow, max55, hist55, &sum55);
        n = static_cast<uint64_t>(std::max<int64_t>(1, rect.x1 * (lastRow + 1)));
    }
    ClearOutside(edge33, w, h, rect, rows ? lastRow : -1);
    ClearOutside(edge55, w, h, rect, rows ? lastRow : -1);
    EdgeResult r{};
    r.thr33 = EdgeThreshold(hist33, sum33, n, false);
    r.thr55 = EdgeThreshold(hist55, sum55, n, true);
    if (r.thr33 >= 40 && valleys[9] <= 63 && valleys[1] >= 128) {
        MDBG(1, "", "",
             "####################################### processmethod = 0x0x80000001 "
             "#######################################\n");
        r.oneLevel = true;
    }
    r.markLevel33 = MarkLevel(r.thr33, t);
    r.markLevel55 = MarkLevel(r.thr55, t);
    if (rect.y0 < rect.y1) MarkCells(th, edge33, edge55, rect, r.markLevel33, r.markLevel55);
    return r;
}

// Text-like structure on the photo working copy: busy blocks and their weighted dark pixels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Array2D.h"
#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {

// Decides whether a page looks like text by cutting it into small square blocks and keeping those
// with strong contrast. In each busy block the pixels darker than the block's mean are counted and
// weighted by Weight, which favours the middle of the page. The running totals can settle the
// answer early; otherwise they are judged after the last block. All reading is done on a private
// copy, so the input image stays unchanged.
constexpr const char* kPrefix = "      ";

// H is the height without the insert_h rows, w9 is the side margin, and q1 to q4 are one to four
// ninths of h.
struct Geometry {
    int64_t w, h, H, w9, q1, q2, q3, q4;
    bool Central(int64_t x) const { return w9 < x && x < w - w9; }
};

// Weight of a dark pixel and whether it is central.
int Weight(const Geometry& g, int64_t y, int64_t x, bool* central) {
    *central = false;
    // Blocks overhanging the right edge produce such columns. They are weighted by row alone and
    // never count as central.
    if (x >= g.w) {
        if (y < g.q1 || y > g.H - g.q1) return 1;
        if (y < g.q2 || y > g.H - g.q2) return 6;
        if (y < g.q3 || y > g.H - g.q3) return 11;
        if (y < g.q4 || y > g.H - g.q4) return 16;
        return 21;
    }
    // With w = h = 900, no inserted rows and x = 450, rows 50, 150, 250, 350 and 450 weigh 1, 6,
    // 11, 16 and 21. The outermost band is not central even in the middle columns.
    if (y < g.q1 || y > g.H - g.q1) return 1;
    const bool c = g.Central(x);
    if ((y < g.q2 || y > g.h - g.q2) && c) {
        *central = true;
        return 6;
    }
    if ((y < g.q3 || y > g.h - g.q3) && c) {
        *central = true;
        return 11;
    }
    if ((y < g.q4 || y > g.h - g.q4) && c) {
        *central = true;
        return 16;
    }
    *central = c && !(y < g.q4 || y > g.h - g.q4);
    return 21;
}

}  // namespace

int CheckWord(const uint8_t* image, uint64_t w, uint64_t h, uint64_t insert_h, uint8_t top_highlight,
              int option) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    MDBG(6, "", kPrefix,
         "[%s:%d] _output[128]= %d\n%25sw= %ld\n%25sh= %ld\n%21s\t\t\t\t\t   insert_h= "
         "%ld\n%25stop_highlight= "
         "%d\n%25soption= %d\n",
         __FILE_NAME__, __LINE__, w * h > 128 ? image[128] : 0, kPrefix, static_cast<long>(w), kPrefix,
         static_cast<long>(h), kPrefix, static_cast<long>(insert_h), kPrefix, top_highlight, kPrefix, option);
    const uint64_t m = std::min(w, h);
    // The block side is 10 up to a shorter side of 1000, then a 150th of it, so 3000 gives 20. It
    // is never larger than the shorter side.
    const uint64_t b = std::min<uint64_t>(m <= 1000 ? 10 : m / 150, m);
    char* scratch = nullptr;
    if (Alloc1D_Char(h * w, &scratch) == 0) {
        MDBG(3, "", kPrefix, "<-[%s:%d] %s out(low memory)\n", LM_HERE);
        return -1;
    }
    char* block = nullptr;
    // The first buffer has to be released here, since this exit skips the cleanup at the end.
    if (Alloc1D_Char(b * b, &block) == 0) {
        Free1D_Char(&scratch);
        MDBG(3, "", kPrefix, "<-[%s:%d] %s out(low memory) \n\n", LM_HERE);
        return -1;
    }
    auto* copy = reinterpret_cast<uint8_t*>(scratch);
    auto* t = reinterpret_cast<uint8_t*>(block);
    // Level 0 is turned into 255, so fully black pixels are never counted as dark.
    for (uint64_t i = 0; i < h * w; ++i) copy[i] = image[i] == 0 ? 255 : image[i];

    Geometry g{};
    g.w = static_cast<int64_t>(w);
    g.h = static_cast<int64_t>(h);
    g.H = static_cast<int64_t>(h - insert_h);
    g.w9 = w <= 8 ? 1 : g.w / 9;
    const int64_t q = g.h / 9;
    // For 8 rows or fewer a ninth would round to 0 and the bands would vanish, so fixed limits of
    // 1 to 4 rows are used.
    g.q1 = h <= 8 ? 1 : q;
    g.q2 = h <= 8 ? 2 : 2 * q;
    g.q3 = h <= 8 ? 3 : 3 * q;
    g.q4 = h <= 8 ? 4 : 4 * q;
    const uint64_t n = b * b;
    uint64_t countall = 0;
    uint64_t sum = 0;
    uint64_t central = 0;
    // -2 means undecided. Both block loops test it, so a positive answer ends the whole scan.
    int answer = -2;
    for (int64_t y0 = 0; y0 < g.H && answer == -2; y0 += static_cast<int64_t>(b)) {
        if (y0 == g.H - 1) continue;
        for (int64_t x0 = 0; x0 < g.w && answer == -2; x0 += static_cast<int64_t>(b)) {
            // Rows below the page repeat the last row, columns beyond it the last pixel of the row.
            uint64_t total = 0;
            uint64_t levels[256] = {};
            for (uint64_t dy = 0; dy < b; ++dy) {
                const int64_t y = std::min<int64_t>(y0 + static_cast<int64_t>(dy), g.h - 1);
                const uint8_t* row = copy + y * g.w;
                for (uint64_t dx = 0; dx < b; ++dx) {
                    const int64_t x = std::min<int64_t>(x0 + static_cast<int64_t>(dx), g.w - 1);
                    t[dy * b + dx] = row[x];
                    total += row[x];
                    ++levels[row[x]];
                }
            }
            const uint64_t mu = total / n;
            double var = 0;
            uint8_t hi = 0;
            uint8_t lo = 255;
            for (uint64_t k = 0; k < n; ++k) {
                const double d = static_cast<double>(t[k]) - static_cast<double>(mu);
                var += d * d;
                hi = std::max(hi, t[k]);
                lo = std::min(lo, t[k]);
            }
            const double sigma = std::sqrt(var / static_cast<double>(n));
            // Lower and upper quartile levels, read from the cumulative counts. In a block of 100
            // pixels they are the levels where 25 and 75 pixels are reached.
            int p25 = 255;
            int p75 = 255;
            uint64_t cumulative = levels[0];
            bool have25 = false;
            for (int d = 1; d < 256; ++d) {
                cumulative += levels[d];
                if (!have25 && cumulative >= n / 4) {
                    p25 = d;
                    have25 = true;
                }
                if (cumulative >= 3 * n / 4) {
                    p75 = d;
                    break;
                }
            }
            // A spread above 10 is enough alone. Between 5 and 10 the block also needs a wide
            // range, such as 95 plus a quartile distance of 10, or a brightest pixel no more than
            // one level below top_highlight.
            const bool busy =
                sigma > 10 ||
                (sigma > 5 && ((hi - lo) + p75 - p25 > 100 || int{hi} + 1 >= int{top_highlight}));
            if (!busy) continue;
            for (uint64_t dy = 0; dy < b; ++dy) {
                for (uint64_t dx = 0; dx < b; ++dx) {
                    if (t[dy * b + dx] >= mu) continue;
                    bool c = false;
                    const int weight =
                        Weight(g, y0 + static_cast<int64_t>(dy), x0 + static_cast<int64_t>(dx), &c);
                    ++countall;
                    sum += static_cast<uint64_t>(weight);
                    if (c) ++central;
                }
            }
            // Early yes, tested after each busy block. For a 1000 x 1000 page it takes a weighted
            // sum of 40000, 20000 dark pixels, a block starting above row 778, and more than a
            // third of the dark pixels being central.
            if (sum >= 20 * (w + h) && countall >= w * h / 50 && y0 < g.h - g.q2 && central > countall / 3) {
                answer = 1;
            }
        }
    }
    if (answer == -2) {
        MDBG(9, "", kPrefix, "[%s:%d] sum=%d, countall=%d\n", __FILE_NAME__, __LINE__, static_cast<int>(sum),
             static_cast<int>(countall));
        // The final test asks for half the early sum but for at least half the dark pixels being
        // central. Failing that, only a very large sum counts, above 400000 on a 1000 x 1000 page.
        // With no busy block the sum is 0 and so is the answer.
        if (sum >= 10 * (w + h) && central >= countall / 2) {
            answer = 1;
        } else {
            answer = sum > 200 * (w + h) ? 1 : 0;
        }
    }
    Free1D_Char(&block);
    Free1D_Char(&scratch);
    MDBG(3, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
    return answer;
}

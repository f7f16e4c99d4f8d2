// Numeric, geometric and histogram helpers of the toolkit: Gauss-Jordan solving, integer lines through two
// points (a·x + b·y + c = 0), peaks and valleys of 256-bin histograms (bin = gray level), direction codes
// (0 north-west, clockwise, y downward; 8 the centre) and comparisons of 15-limb integers.
#include <cstdlib>

#include "toolkit/ikToolkit.h"

namespace {

// 32-bit products and differences that wrap instead of overflowing.
int32_t Wrap(int64_t v) {
    // Going through unsigned keeps the low 32 bits: 65536 · 65536 gives 0.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// The sign tells which way v turns from u: (10, 0) and (5, 5) give 50, clockwise with y downward.
// Each product wraps on its own, so the sign is meaningful only while the products and their
// difference fit 32 bits.
int32_t Cross(int32_t ux, int32_t uy, int32_t vx, int32_t vy) {
    return Wrap(int64_t{Wrap(int64_t{ux} * vy)} - Wrap(int64_t{uy} * vx));
}

}  // namespace

// The matrix is n × n, row by row. Both arrays are overwritten and the solution ends up in rhs.
// The result is 0 for singular systems too; those show as a zero left on the diagonal of m.
int32_t ikSolveLinearSystem(double* m, double* rhs, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // Takes the first nonzero entry at or below the diagonal. For 0x + y = 3 and 2x = 4 the
        // rows are swapped, and rhs ends as 2, 3.
        int32_t k = i;
        while (k < n && !(m[k * n + i] != 0.0)) ++k;
        if (k == n) continue;
        if (k != i) {
            for (int32_t c = 0; c < n; ++c) {
                const double t = m[i * n + c];
                m[i * n + c] = m[k * n + c];
                m[k * n + c] = t;
            }
            const double t = rhs[i];
            rhs[i] = rhs[k];
            rhs[k] = t;
        }
        // Clearing the column above the pivot as well as below makes back substitution
        // unnecessary. Column i is set to exactly 0 instead of being computed, so no rounding
        // residue remains.
        for (int32_t l = 0; l < n; ++l) {
            if (l == i || !(m[l * n + i] != 0.0)) continue;
            const double f = m[l * n + i] / m[i * n + i];
            for (int32_t c = i + 1; c < n; ++c) m[l * n + c] -= m[i * n + c] * f;
            rhs[l] -= rhs[i] * f;
            m[l * n + i] = 0.0;
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        // An unknown without a pivot keeps its reduced right side, which avoids a division by
        // zero.
        if (m[j * n + j] != 0.0) rhs[j] /= m[j * n + j];
    }
    return 0;
}

// Dividing by the common divisor gives the smallest integer coefficients. Points (1, 1) and (5, 3)
// give dy -2, dx 4 and divisor 2, so a = -1, b = 2, c = -1 and steep = 0.
void ikLineThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, IKLine* line) {
    const int32_t dy = Wrap(int64_t{y1} - y2);
    const int32_t dx = Wrap(int64_t{x2} - x1);
    // Widening before the negation matters for -2^31, whose magnitude fits uint32_t but not
    // int32_t.
    const uint32_t ady = static_cast<uint32_t>(dy < 0 ? -int64_t{dy} : dy);
    const uint32_t adx = static_cast<uint32_t>(dx < 0 ? -int64_t{dx} : dx);
    const uint32_t g = ikGcd(ady, adx);
    if (g == 0) {
        // Two equal points: no line.
        *line = IKLine{0, 0, 0, 1};
        return;
    }
    const int32_t a = static_cast<int32_t>(int64_t{dy} / g);
    const int32_t b = static_cast<int32_t>(int64_t{dx} / g);
    line->a = a;
    line->b = b;
    line->c = Wrap(-int64_t{Wrap(int64_t{a} * x1)} - Wrap(int64_t{b} * y1));
    line->steep = std::llabs(a) >= std::llabs(b) ? 1 : 0;
}

// The caller's peaks array needs room for 128 entries, since two peaks cannot start in adjacent
// bins. highest may be null, and it is left unwritten when there is no peak.
void ikHistogramPeaks(const int32_t* h, int32_t* peaks, int32_t* peakCount, int32_t* highest) {
    enum { kNone, kRising, kFalling } state = kNone;
    int32_t previous = 0;
    int32_t count = 0;
    int32_t best = 0;
    for (int32_t bin = 0; bin < 256; ++bin) {
        if (h[bin] > previous) {
            // Equal bins take neither branch, so this entry keeps the first bin of a plateau until
            // the fall.
            peaks[count] = bin;
            state = kRising;
            previous = h[bin];
        } else if (h[bin] < previous) {
            if (state == kRising) {
                if (highest != nullptr && previous > best) {
                    *highest = peaks[count];
                    best = previous;
                }
                // A peak is the middle of its plateau: bins 10 to 12 at one height with a fall at
                // 13 give (10 + 12) >> 1 = 11. highest was taken before this step, so it gets 10.
                peaks[count] = (peaks[count] + bin - 1) >> 1;
                ++count;
            }
            state = kFalling;
            previous = h[bin];
        }
    }
    // A rise with no fall after it ends at the last bin, and 255 is recorded even for a plateau
    // that began earlier.
    if (state == kRising) {
        if (highest != nullptr && h[255] > best) *highest = 255;
        peaks[count++] = 255;
    }
    *peakCount = count;
}

// Walks down from the peak until the counts climb again, then returns the middle of the flat
// bottom. With the bottom at bins 18 and 17 and a climb at 16, the result is (18 + 17) >> 1 = 17.
int32_t ikValleyLeft(const int32_t* h, int32_t peak) {
    int32_t value = h[peak];
    int32_t result = peak;
    for (int32_t n = peak - 1; n >= 0; --n) {
        if (h[n] < value) {
            result = n;
            value = h[n];
        } else if (h[n] > value) {
            return (result + n + 1) >> 1;
        }
    }
    // Without a climb, the result is the bin nearest the peak at the lowest level reached, or the
    // peak itself.
    return result;
}

int32_t ikValleyRight(const int32_t* h, int32_t peak) {
    int32_t value = h[peak];
    int32_t result = peak;
    for (int32_t n = peak + 1; n < 256; ++n) {
        if (h[n] < value) {
            result = n;
            value = h[n];
        } else if (h[n] > value) {
            return (result + n - 1) >> 1;
        }
    }
    return result;
}

// Ties go to the lowest bin, and a histogram with no positive bin gives 0.
int32_t ikHistogramArgMax(const int32_t* h) {
    int32_t at = 0;
    int32_t best = 0;
    for (int32_t bin = 0; bin < 256; ++bin) {
        if (h[bin] > best) {
            best = h[bin];
            at = bin;
        }
    }
    return at;
}

void ikHistogramRange(const int32_t* h, int32_t* first, int32_t* last) {
    int32_t lo = 0;
    while (lo < 256 && h[lo] == 0) ++lo;
    // An empty histogram leaves both outputs untouched, so callers set them beforehand. Past this
    // point a nonzero bin exists, which stops the downward search.
    if (lo == 256) return;
    int32_t hi = 255;
    while (h[hi] == 0) --hi;
    *first = lo;
    *last = hi;
}

// If one argument is 0 the other is returned; two zeros give 0, which ikLineThroughPoints uses to
// detect equal points.
uint32_t ikGcd(uint32_t a, uint32_t b) {
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Returns 1 outside, 0 on an edge and -1 strictly inside, for either winding. For (0, 0), (10, 0),
// (0, 10) and point (2, 2) the products are 20, 60 and 20, all of one sign, so the result is -1.
int32_t ikPointInTriangle(int32_t px, int32_t py, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx,
                          int32_t cy) {
    auto d = [](int32_t u, int32_t v) { return Wrap(int64_t{u} - v); };
    const int32_t c[3] = {Cross(d(bx, ax), d(by, ay), d(px, ax), d(py, ay)),
                          Cross(d(cx, bx), d(cy, by), d(px, bx), d(py, by)),
                          Cross(d(ax, cx), d(ay, cy), d(px, cx), d(py, cy))};
    bool positive = false, negative = false, zero = false;
    for (int32_t v : c) {
        positive |= v > 0;
        negative |= v < 0;
        zero |= v == 0;
    }
    if (positive && negative) return 1;
    return zero ? 0 : -1;
}

// Solves y = a·x² + b·x + c at the three points. The x values must differ from one another, and
// their squares must fit 32 bits.
int32_t ikParabolaThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                                double* a, double* b, double* c) {
    const int32_t xs[3] = {x1, x2, x3};
    double m[9];
    double rhs[3] = {double(y1), double(y2), double(y3)};
    for (int r = 0; r < 3; ++r) {
        m[r * 3] = double(Wrap(int64_t{xs[r]} * xs[r]));
        m[r * 3 + 1] = double(xs[r]);
        m[r * 3 + 2] = 1.0;
    }
    ikSolveLinearSystem(m, rhs, 3);
    *a = rhs[0];
    *b = rhs[1];
    *c = rhs[2];
    return 0;
}

int32_t ikDirectionOfOffset(int32_t dx, int32_t dy) {
    // Rows stand for dy -1 to 1 and columns for dx -1 to 1, so both must stay in that range. dx 1,
    // dy -1 reads index 2, code 2.
    static const int32_t kCodes[9] = {0, 1, 2, 7, 8, 3, 6, 5, 4};
    return kCodes[(dy + 1) * 3 + (dx + 1)];
}

void ikNeighbourOffsets(int32_t n, int32_t* offsets) {
    // The order matches the direction codes, with n as the distance between rows: for n = 100,
    // code 0 is -101 and code 4 is 101.
    const int32_t v[8] = {-n - 1, -n, 1 - n, 1, n + 1, n, n - 1, -1};
    for (int i = 0; i < 8; ++i) offsets[i] = v[i];
}

int32_t ikBigToInt(const IKBigInt* value) {
    uint32_t v = 0;
    // Limbs are base 32768 with the most significant first, so final limbs 1 and 2 give 32770.
    // Larger values keep only their low 32 bits.
    for (uint32_t limb : value->limb) v = v * 32768u + limb;
    return static_cast<int32_t>(value->sign != 0 ? 0u - v : v);
}

int32_t ikBigCompareMag(const IKBigInt* a, const IKBigInt* b) {
    for (int i = 0; i < 15; ++i) {
        if (a->limb[i] != b->limb[i]) return a->limb[i] < b->limb[i] ? -1 : 1;
    }
    return 0;
}

int32_t ikBigCompare(const IKBigInt* a, const IKBigInt* b) {
    const bool an = a->sign != 0, bn = b->sign != 0;
    if (an && !bn) return -1;
    if (bn && !an) return 1;
    // For two negative values the larger magnitude is the smaller number, hence the negation
    // below.
    const int32_t mag = ikBigCompareMag(a, b);
    return an ? -mag : mag;
}

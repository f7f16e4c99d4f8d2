// Rotated contour-template matching: each glyph candidate's outer contour (work-image pixels) is turned by
// the text-line angle with fixed-point factors (scale 1024), scaled to 0..99, resampled to unit steps and
// profiled from its four sides; ordered rules by hole count pick the template to walk, upright or turned.
#include "orientation/AOanalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orientation/AOContourPositionRecognition.h"

// Sorts a side by its eleven depth samples, where p[5] is the middle one. The order of the tests
// matters: depths 20, 12, then 5 for p[2] to p[8], then 12, 20 give 256, although p[2] to p[8]
// alone would also satisfy the test for 48. The value 48 contains bit 16, so code that tests this
// bit accepts both 48 and 16.
int32_t AOSideCode(const int32_t* p) {
    if (p[5] > 50) return 1;
    // A middle depth of 31 to 50 counts only when it is strictly deeper than both samples at each
    // end. Above 50 the ends no longer matter.
    if (p[5] >= 31 && p[5] > p[0] && p[5] > p[10] && p[5] > p[1] && p[5] > p[9]) return 1;
    if (p[5] <= 9 && p[5] < p[0] && p[5] < p[10] && p[5] < p[1] && p[5] < p[9]) return 256;
    if (std::all_of(p + 2, p + 9, [](int32_t v) { return v <= 9; })) return 48;
    if (std::all_of(p + 1, p + 10, [](int32_t v) { return v <= 29; })) return 16;
    return 0;
}

// Turns the contour, stretches it to 0..99 on both axes, resamples it and measures its four side
// profiles. The buffers rx and ry take one entry per contour point, at most 1000, while wx and wy
// take up to kAOResampleCapacity entries. The outline is written only after the last check, so a
// false return leaves it untouched.
bool AOPrepareOutline(const AOContour& c, int32_t C, int32_t S, int32_t* rx, int32_t* ry, int32_t* wx,
                      int32_t* wy, AOOutline* o) {
    const int32_t n = c.iPointCount;
    if (n > 1000 || n <= 0) return false;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = c.pPoints[i].x, y = c.pPoints[i].y;
        // C and S carry the factor 1024, which is not divided out here. It cancels later, when the
        // coordinates are divided by the spans W and H, which carry it too.
        rx[i] = x * C - y * S;
        ry[i] = y * C + x * S;
        minX = i == 0 ? rx[i] : std::min(minX, rx[i]);
        maxX = i == 0 ? rx[i] : std::max(maxX, rx[i]);
        minY = i == 0 ? ry[i] : std::min(minY, ry[i]);
        maxY = i == 0 ? ry[i] : std::max(maxY, ry[i]);
    }
    // A span of zero is replaced by 1 so that the divisions below are defined.
    const int32_t W = maxX - minX > 0 ? maxX - minX : 1, H = maxY - minY > 0 ? maxY - minY : 1;
    // The stretch below discards the proportions, so elongated contours have to be dropped first.
    // With W at 90 units, a height of 29 is rejected and a height of 30 passes.
    if (H < W / 3 || W < H / 3) return false;
    for (int32_t i = 0; i < n; ++i) {
        rx[i] = static_cast<int32_t>(static_cast<int64_t>(rx[i] - minX) * 99 / W);
        ry[i] = static_cast<int32_t>(static_cast<int64_t>(ry[i] - minY) * 99 / H);
    }
    // Gives 99 for any contour with an extent on this axis and 0 for one without, because W was
    // raised to 1 only as a divisor.
    const int32_t w = static_cast<int32_t>(static_cast<int64_t>(maxX - minX) * 99 / W);
    const int32_t h = static_cast<int32_t>(static_cast<int64_t>(maxY - minY) * 99 / H);
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = (i + 1) % n;
        const int32_t dx = rx[j] - rx[i], dy = ry[j] - ry[i];
        // The longer axis sets the number of steps, so neither coordinate moves by more than one
        // unit per step. The profile code relies on this: it compares coordinates for equality
        // with the grid and would miss columns if steps were larger.
        const int32_t d = std::max(std::abs(dx), std::abs(dy));
        if (m + d > kAOResampleCapacity) return false;
        // The end point is left out because the next edge starts with it. From (0,0) to (3,1), d
        // is 3 and the points are (0,0), (1,0) and (2,0). Two equal neighbours give d = 0, so
        // nothing is written and nothing is divided by zero.
        for (int32_t k = 0; k < d; ++k, ++m) {
            wx[m] = rx[i] + k * dx / d;
            wy[m] = ry[i] + k * dy / d;
        }
    }
    o->n = m;
    int32_t gx[11], gy[11];
    for (int32_t k = 0; k <= 10; ++k) {
        // With a span of 99 the grid lies at 0, 9, 19, 29 and so on up to 89 and 99.
        gx[k] = k * w / 10;
        gy[k] = k * h / 10;
        // Each profile starts at the value farthest from its own side, so the first outline point
        // found on a grid line replaces it or equals it.
        o->T[k] = h, o->B[k] = 0, o->L[k] = w, o->R[k] = 0;
    }
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t k = 0; k <= 10; ++k) {
            if (wx[i] == gx[k]) {
                o->T[k] = std::min(o->T[k], wy[i]);
                // B and L are filled with reversed indices, so that the four profiles run
                // clockwise: T from left to right, R downward, B from right to left and L upward.
                // L[0] is therefore the bottom row and L[10] the top row.
                o->B[10 - k] = std::max(o->B[10 - k], wy[i]);
            }
            if (wy[i] == gy[k]) {
                o->L[10 - k] = std::min(o->L[10 - k], wx[i]);
                o->R[k] = std::max(o->R[k], wx[i]);
            }
        }
    }
    for (int32_t k = 0; k <= 10; ++k) {
        // Turns the largest coordinates into depths measured from the bottom and right sides. This
        // must precede AOSideCode, which expects 0 to mean that the outline touches the side.
        o->B[k] = h - o->B[k];
        o->R[k] = w - o->R[k];
    }
    o->sT = AOSideCode(o->T), o->sR = AOSideCode(o->R), o->sB = AOSideCode(o->B), o->sL = AOSideCode(o->L);
    return true;
}

// Walks the closed outline once, in index order, through the numbered boxes of a template. Rows 0
// to 3 of the set hold the exclusive limits of each box (low x, high x, low y, high y), rows 4 to
// 7 the inclusive limits allowed on the way to it. Point order matters, since the boxes must be
// met in sequence.
int32_t AOFollowTemplatePath(const int32_t* x, const int32_t* y, int32_t n, const int32_t (*set)[22]) {
    const int32_t cx = (set[0][0] + set[1][0]) >> 1, cy = (set[2][0] + set[3][0]) >> 1;
    if (n <= 0) return 0;
    // Starting at 201 with a strict comparison admits a start only within a squared distance of
    // 200 from the first box's centre. A point 10 off on both axes qualifies, one 10 and 11 off
    // gives 221 and does not.
    int32_t s = -1, best = 201;
    for (int32_t i = 0; i < n; i += 2) {
        const int32_t d = (x[i] - cx) * (x[i] - cx) + (y[i] - cy) * (y[i] - cy);
        if (d < best) best = d, s = i;
    }
    if (s < 0) return 0;
    int32_t j = 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = (s + k) % n;
        // A point inside the awaited box advances the walk by one box and skips the corridor test.
        // Any other point must lie in the corridor, and a single one outside ends the match.
        if (set[0][j] < x[i] && x[i] < set[1][j] && set[2][j] < y[i] && y[i] < set[3][j]) {
            ++j;
            continue;
        }
        if (x[i] < set[4][j] || x[i] > set[5][j] || y[i] < set[6][j] || y[i] > set[7][j]) return 0;
    }
    // The whole lap is walked before this test, so points that follow the 21st box still have to
    // satisfy the limits of the next column.
    return j >= 21 ? 1 : 0;
}

namespace {

// The five-landmark walk; `top` selects the top-edge variant, the other is the bottom-edge one.
class LandmarkWalk {
  public:
    LandmarkWalk(const int32_t* x, const int32_t* y, int32_t n, bool top) : x_(x), y_(y), n_(n), top_(top) {}
    int32_t Run() const {
        // An empty outline would make the modulo below divide by zero, and a single point leaves
        // no range to search.
        if (n_ <= 1) return 0;
        // The index e is the point just before the start and serves as an exclusive end, so the
        // searches wrap around the array but do not examine that last point.
        const int32_t a = Start(), e = (a + n_ - 1) % n_;
        const int32_t l1 = Monotone(a, e, true, -1);
        if (l1 < 0) return 0;
        // The second chain begins at landmark 1 itself and runs in the opposite direction, so it
        // yields landmark 1 again when no later zone point goes back on both axes.
        int32_t l2 = Monotone(l1, e, false, 0);
        // Landmark 3 takes no part in the final comparison; it only fixes where the search for
        // landmark 4 begins.
        const int32_t l3 = Extreme(
            l2, e, [&](int32_t i) { return top_ ? x_[i] < 10 && y_[i] > 50 : x_[i] > 90 && y_[i] < 50; },
            [&](int32_t i, int32_t b) { return top_ ? x_[i] < x_[b] : x_[i] > x_[b]; });
        const int32_t l4 = Extreme(
            l3, e, [&](int32_t i) { return x_[i] == 50 && y_[i] > 30 && y_[i] < 70; },
            [&](int32_t i, int32_t b) { return top_ ? y_[i] < y_[b] : y_[i] > y_[b]; });
        const int32_t l5 = Extreme(
            l4, e, [&](int32_t i) { return top_ ? y_[i] >= 21 && y_[i] <= 69 : y_[i] >= 31 && y_[i] <= 79; },
            [&](int32_t i, int32_t b) { return top_ ? x_[i] < x_[b] : x_[i] > x_[b]; });
        if (top_) return x_[l2] < x_[l1] && y_[l2] < y_[l1] && x_[l5] < x_[l4] && y_[l5] < y_[l4] ? 1 : 0;
        return x_[l2] > x_[l1] && y_[l2] > y_[l1] && x_[l5] > x_[l4] && y_[l5] > y_[l4] ? 1 : 0;
    }

  private:
    // Picks the leftmost point on the top edge, or for the bottom variant the rightmost point on
    // the bottom edge, and falls back to index 0 when the edge holds none.
    int32_t Start() const {
        int32_t a = -1;
        for (int32_t i = 0; i < n_; ++i) {
            if (y_[i] != (top_ ? 0 : 99)) continue;
            if (a < 0 || (top_ ? x_[i] < x_[a] : x_[i] > x_[a])) a = i;
        }
        return a < 0 ? 0 : a;
    }
    bool Zone(int32_t i) const { return top_ ? x_[i] > 50 && y_[i] < 40 : x_[i] < 50 && y_[i] > 60; }
    // Landmarks 1 and 2: the last of a chain of zone points each beyond the one before, growing when `grow`
    // (top variant; the bottom one runs the other way). `missing` is returned when none is taken.
    int32_t Monotone(int32_t from, int32_t e, bool first, int32_t missing) const {
        const bool grow = top_ == first;
        int32_t lx = grow ? -1 : 100, ly = lx, last = missing;
        for (int32_t i = from; i != e; i = (i + 1) % n_) {
            if (!Zone(i)) continue;
            const bool beyond = grow ? x_[i] > lx && y_[i] > ly : x_[i] < lx && y_[i] < ly;
            if (beyond) lx = x_[i], ly = y_[i], last = i;
        }
        return last;
    }
    // Ties keep the earlier point. When nothing is accepted the result is index 0, so the caller
    // then goes on with point 0 instead of failing.
    template <typename Accept, typename Better>
    int32_t Extreme(int32_t from, int32_t e, Accept accept, Better better) const {
        int32_t b = -1;
        for (int32_t i = from; i != e; i = (i + 1) % n_)
            if (accept(i) && (b < 0 || better(i, b))) b = i;
        return b < 0 ? 0 : b;
    }
    const int32_t *x_, *y_;
    int32_t n_;
    bool top_;
};

}  // namespace

int32_t AOCheckTopLandmarks(const int32_t* x, const int32_t* y, int32_t n) {
    return LandmarkWalk(x, y, n, true).Run();
}

int32_t AOCheckBottomLandmarks(const int32_t* x, const int32_t* y, int32_t n) {
    return LandmarkWalk(x, y, n, false).Run();
}

namespace {

// Profiles as seen by a rule: mirrored exchanges T with B and L with R (the half-turned view).
struct View {
    const int32_t *T, *R, *B, *L;
    int32_t sT, sR, sB, sL;
    bool turned;
};

// Because all profiles run clockwise, a half turn needs only this exchange and no reversal of
// indices: column k of the turned top is column 10 - k of the bottom, which is already stored as
// B[k]. The view points into the outline and must not outlive it.
View MakeView(const AOOutline& o, bool turned) {
    if (!turned) return {o.T, o.R, o.B, o.L, o.sT, o.sR, o.sB, o.sL, false};
    return {o.B, o.L, o.T, o.R, o.sB, o.sL, o.sT, o.sR, true};
}

// True for the codes 16 and 48, which both carry this bit.
bool Flat(int32_t code) {
    return (code & 16) != 0;
}

// Strict, and p[to] is included through the last comparison, so the range 0 to 5 checks six
// samples.
bool Decreasing(const int32_t* p, int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k)
        if (!(p[k] > p[k + 1])) return false;
    return true;
}
bool Increasing(const int32_t* p, int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k)
        if (!(p[k] < p[k + 1])) return false;
    return true;
}
bool AllAtMost(const int32_t* p, int32_t from, int32_t to, int32_t limit) {
    for (int32_t k = from; k <= to; ++k)
        if (p[k] > limit) return false;
    return true;
}
bool AllAbove(const int32_t* p, int32_t from, int32_t to, int32_t limit) {
    for (int32_t k = from; k <= to; ++k)
        if (p[k] <= limit) return false;
    return true;
}

// One condition on the profiles guards two template records, which are tried in the order given.
struct GlyphRule {
    int32_t arial, times;
    bool (*condition)(const View& v, const int32_t* x, const int32_t* y, int32_t n);
};

// The lambda captures nothing, which lets it convert to the plain function pointer of the rule
// tables. The void casts keep rules that ignore some profiles free of unused-variable warnings. A
// comma in the body must stand inside parentheses, or the preprocessor would split the argument.
#define AO_RULE(body)                                                          \
    [](const View& v, const int32_t* x, const int32_t* y, int32_t n) -> bool { \
        (void)x, (void)y, (void)n;                                             \
        const int32_t *T = v.T, *R = v.R, *B = v.B, *L = v.L;                  \
        (void)T, (void)R, (void)B, (void)L;                                    \
        return body;                                                           \
    }

// Order is significant, as the first rule whose condition and path both hold wins: the strict rule
// for record 21 stands before the looser ones for 22 and 29. The rule for record 3 wants the
// landmark pattern to be absent. It picks the bottom check when turned because a view exchanges
// only profiles, while x and y stay upright. The caller passes the table's length as a literal, so
// adding a rule means changing it there too.
const GlyphRule kNoHoleRules[] = {
    {0, 5, AO_RULE(v.sB == 48 && v.sT == 256)},
    {1, 6, AO_RULE(v.sT == 256 && B[5] < B[0])},
    {3, 8,
     AO_RULE(T[5] <= 9 && B[5] < B[0] && L[8] <= 19 && R[8] <= 19 &&
             (v.turned ? AOCheckBottomLandmarks(x, y, n) : AOCheckTopLandmarks(x, y, n)) == 0)},
    {4, 9, AO_RULE(v.sT == 48 && L[0] < L[6] && R[1] < R[4] && R[4] < R[9])},
    {20, 32, AO_RULE(v.sR == 1 && v.sL == 256 && T[5] < T[0] && B[5] < B[10])},
    {21, 33, AO_RULE(v.sT == 48 && v.sB == 48 && Flat(v.sL))},
    {22, 34, AO_RULE(v.sT == 48 && Flat(v.sL))},
    {23, 35, AO_RULE(v.sL == 256 && T[5] < T[0] && B[5] < B[10])},
    {24, 36, AO_RULE(L[5] > L[0])},
    {25, 37, AO_RULE(v.sR == 1 && Flat(v.sL))},
    {26, 38, AO_RULE(v.sB == 48 && Flat(v.sL))},
    {27, 39, AO_RULE(v.sT == 1 && Flat(v.sL) && Flat(v.sR))},
    {29, 41, AO_RULE(v.sT == 48)},
    {30, 42, AO_RULE(R[5] > R[1] && R[5] < R[10] && L[5] < L[0] && L[5] > L[9])},
    {45, 54, AO_RULE(R[0] < R[6])},
    {46, 55, AO_RULE(Flat(v.sL) && R[0] > R[6] && R[0] > R[9])},
    {47, 56, AO_RULE(Flat(v.sL) && R[5] < R[0] && R[0] > R[9])},
    {48, 57, AO_RULE(Flat(v.sL) && Flat(v.sR) && B[5] <= 9)},
    {49, 58, AO_RULE(R[5] > R[0])},
    {50, 59, AO_RULE(B[10] > 50)},
    {51, 60, AO_RULE(R[5] > R[1] && R[5] < R[10] && L[5] > L[10])},
};

const GlyphRule kOneHoleRules[] = {
    {2, 7, AO_RULE(Decreasing(T, 0, 5) && Increasing(L, 5, 10))},
    {19, 31, AO_RULE(R[5]<R[0] && R[5]> R[9] && L[5] < L[10] && L[5] > L[1])},
    {28, 40, AO_RULE(Flat(v.sL) && AllAtMost(T, 1, 4, 9))},
    {43, 52, AO_RULE(T[5] <= 9 && T[10] > 50 && (B[0] <= 19 || R[10] <= 19) && AllAbove(R, 0, 8, 10))},
    {44, 53, AO_RULE(v.sT == 256 && v.sB == 256 && v.sL == 256 && B[10] <= 79)},
};

// A MICR rule: the upright condition on the upright view and the turned one on the mirrored view; rules
// whose turned condition is "the same" test the upright view again.
struct MicrRule {
    int32_t record;
    bool sameWhenTurned;
    bool (*condition)(const View& v, const int32_t* x, const int32_t* y, int32_t n);
};

// The conditions marked true read the same after T and B, and L and R, are exchanged, so the
// upright view answers for both orientations.
const MicrRule kNoHoleMicr[] = {
    {10, false, AO_RULE(B[5] <= 9 && R[0] > R[9])},
    {11, true, AO_RULE(T[5] <= 9 && B[5] <= 9 && R[2] < R[8] && L[2] < L[8])},
    {12, false, AO_RULE(T[5] <= 9 && B[5] <= 9 && R[8] <= 9)},
    {13, true, AO_RULE(R[0] > R[10] && L[0] > L[10])},
    {14, true, AO_RULE(T[5] <= 9 && B[5] <= 9 && R[2] > R[8] && L[2] > L[8])},
    {16, false, AO_RULE(T[5] <= 9 && R[1] < R[10] && L[0] > L[9])},
};
const MicrRule kOneHoleMicr[] = {
    {15, false, AO_RULE(B[5] <= 9 && R[3] > R[9] && L[5] <= 9)},
    {18, false, AO_RULE(T[5] <= 9 && R[5] <= 9 && L[0] > L[9])},
};
const MicrRule kTwoHoleMicr[] = {
    {17, false, AO_RULE(R[0] > R[9] && L[10] > L[1])},
};

#undef AO_RULE

class TemplateMatcher {
  public:
    TemplateMatcher(int32_t up, int32_t turn, int32_t threshold, const AOContourTemplate* t, int32_t* votes)
        : up_(up), turn_(turn), threshold_(threshold), t_(t), votes_(votes) {}

    // 1: matched and a bin passed the threshold (stop the call); 0: matched; -1: no glyph rule matched.
    int32_t Glyphs(const GlyphRule* rules, int32_t count, const AOOutline& o, const int32_t* x,
                   const int32_t* y) {
        for (int32_t r = 0; r < count; ++r) {
            // Upright is tried before turned within each rule, and the first path that fits casts
            // this outline's single vote.
            for (const bool turned : {false, true}) {
                if (!rules[r].condition(MakeView(o, turned), x, y, o.n)) continue;
                for (const int32_t rec : {rules[r].arial, rules[r].times}) {
                    if (!Path(rec, turned, x, y, o.n)) continue;
                    votes_[turned ? turn_ : up_] += t_[rec].iWeight;
                    return votes_[up_] > threshold_ || votes_[turn_] > threshold_ ? 1 : 0;
                }
            }
        }
        return -1;
    }
    void Micr(const MicrRule* rules, int32_t count, const AOOutline& o, const int32_t* x, const int32_t* y) {
        for (int32_t r = 0; r < count; ++r) {
            for (const bool turned : {false, true}) {
                // Only the condition may reuse the upright view; the path below is still checked
                // against the turned bounds.
                const View v = MakeView(o, turned && !rules[r].sameWhenTurned);
                if (nMicr_ >= 100 || !rules[r].condition(v, x, y, o.n)) continue;
                // Unlike the glyph rules, a match does not end the search, so one outline can add
                // several entries. They are only collected here, up to 100, and change no votes
                // until ApplyMicr.
                if (Path(rules[r].record, turned, x, y, o.n))
                    micr_[nMicr_++] = {turned ? turn_ : up_, rules[r].record};
            }
        }
    }
    // All or nothing: at least four matches are needed, with a total weight above the threshold,
    // counted over both bins together. At a threshold of 60, four matches of weight 15 total 60
    // and add nothing.
    bool ApplyMicr() {
        int32_t sum = 0;
        for (int32_t i = 0; i < nMicr_; ++i) sum += t_[micr_[i].record].iWeight;
        if (nMicr_ <= 3 || sum <= threshold_) return false;
        for (int32_t i = 0; i < nMicr_; ++i) votes_[micr_[i].bin] += t_[micr_[i].record].iWeight;
        return true;
    }

  private:
    bool Path(int32_t rec, bool turned, const int32_t* x, const int32_t* y, int32_t n) const {
        // Rows 0 to 7 of a record's bounds describe the upright path and the rows from 8 on the
        // half-turned one, so the outline points themselves need no second rotation.
        return AOFollowTemplatePath(x, y, n, t_[rec].iBounds + (turned ? 8 : 0)) == 1;
    }
    struct MicrMatch {
        int32_t bin, record;
    };
    int32_t up_, turn_, threshold_;
    const AOContourTemplate* t_;
    int32_t* votes_;
    MicrMatch micr_[100] = {};
    int32_t nMicr_ = 0;
};

}  // namespace

// Adds votes to the caller's two bins and returns 0 when something matched, 1 when nothing did.
// Existing votes in those bins count towards the threshold. The four work arrays are overwritten
// for each candidate.
int32_t AOMatchContourTemplates(int32_t iAngle, int32_t iUpBin, int32_t iTurnBin,
                                const AOGlyphCandidate* cands, int32_t count, int32_t threshold,
                                int32_t* workX, int32_t* workY, int32_t* rotX, int32_t* rotY,
                                const AOContourTemplate* templates, int32_t* votes) {
    const double rad = iAngle * 3.141592653589793 / 180;
    // The cast truncates towards zero: at 30 degrees the cosine gives 886.8 and C becomes 886.
    const int32_t C = static_cast<int32_t>(std::cos(rad) * 1024),
                  S = static_cast<int32_t>(std::sin(rad) * 1024);
    int32_t result = 1;
    if (count <= 0) return 1;
    TemplateMatcher m(iUpBin, iTurnBin, threshold, templates, votes);
    for (int32_t i = 0; i < count; ++i) {
        AOOutline o;
        if (!AOPrepareOutline(*cands[i].pContour, C, S, rotX, rotY, workX, workY, &o)) continue;
        int32_t r = -1;
        switch (cands[i].iHoles) {
            case 0:
                r = m.Glyphs(kNoHoleRules, 21, o, workX, workY);
                // The MICR rules see only outlines that no glyph rule could place.
                if (r < 0) m.Micr(kNoHoleMicr, 6, o, workX, workY);
                break;
            case 1:
                r = m.Glyphs(kOneHoleRules, 5, o, workX, workY);
                if (r < 0) m.Micr(kOneHoleMicr, 2, o, workX, workY);
                break;
            case 2:
                // This test treats top and bottom alike, so it can be made once for both
                // orientations.
                if (o.T[5] <= 9 && o.B[5] <= 9) m.Micr(kTwoHoleMicr, 1, o, workX, workY);
                break;
            default:
                break;
        }
        // Passing the threshold ends the call at once, and MICR matches collected so far are
        // dropped without a vote.
        if (r == 1) return 0;
        if (r == 0) result = 0;
    }
    if (m.ApplyMicr()) result = 0;
    return result;
}

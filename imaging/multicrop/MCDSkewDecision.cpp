// Skew decision of one document: from the four side angles (radians), their fit errors and the slope
// products at the corners, the document's angle by a fixed rule set (two angles agree below 0.007 rad),
// and its four final side lines in gray pixels: an exact rectangle at that angle through the edge points,
// or, when no angle can be trusted, the axis-parallel box through them (slopes 0, 1000, 0, 1000), whose
// sides are then moved in from strips of background along the glass edges.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "core/debug.h"
#include "multicrop/MCDEdgeMeasure.h"
#include "multicrop/MCDLeastSquare.h"

namespace mcd {
namespace {

// Picks one angle for a document from its four fitted sides and rewrites the measurement in place
// with the final lines. Unless the measurement already asks for the axis box, Decide counts the
// perpendicular corners and passes on to rules that try groups of agreeing sides before a single
// side. A non-zero angle leads to Rectangle; the other outcomes clear `usable` and end in
// BorderStrips, with AxisBox before it when the box was chosen. The steps share the EdgeMeasure:
// the decision marks the sides it used in flagRight, and Rectangle takes its reference side from
// there, so deciding must come first.
constexpr double kAgree = 0.007;

// ZeroKept differs from AxisBox in that the slopes and intercepts stay as they came in; only
// BorderStrips may still move an intercept.
enum class Outcome { Angle, AxisBox, ZeroKept };

struct Decision {
    Outcome outcome = Outcome::ZeroKept;
    double angle = 0;
};

// t_ and e_ point into the measurement itself, so the errors that Mean raises are seen by every
// later read through e_.
class SkewDecision {
  public:
    explicit SkewDecision(EdgeMeasure& m) : m_(m), t_(m.theta), e_(m.error) {}

    void Run() {
        const Decision dec = m_.axisBox ? Box() : Decide();
        if (dec.outcome == Outcome::Angle && dec.angle != 0.0) {
            Rectangle(dec.angle);
        } else {
            if (dec.outcome == Outcome::AxisBox) AxisBox();
            m_.usable = false;
            BorderStrips();
        }
        const double a = m_.usable ? dec.angle : 0.0;
        MDBG(3, "", "\t\t", "\n  [%s:%d]  \n  angle(%d): %f (%f)\n", __FILE_NAME__, __LINE__, m_.i, a,
             a * 180 / 3.1415926);
        for (int s = 0; s < 4; ++s)
            MDBG(3, "", "\t\t", "slope[%d]: %f\nintercept[%d]: %f\nflag_theta_is_right[%d]: %d\n", s,
                 m_.slope[s], s, m_.intercept[s], s, m_.flagRight[s]);
    }

  private:
    double Diff(int a, int b) const { return std::fabs(t_[a] - t_[b]); }
    // The limit is strict: a difference of exactly 0.007 does not agree.
    bool Agree(int a, int b) const { return Diff(a, b) < kAgree; }
    bool AllAgree(std::initializer_list<int> s) const {
        for (int a : s)
            for (int b : s)
                if (a < b && !Agree(a, b)) return false;
        return true;
    }
    bool ErrorsBelow(std::initializer_list<int> s, double limit) const {
        return std::all_of(s.begin(), s.end(), [&](int a) { return e_[a] < limit; });
    }
    // An angle of exactly 0 has no sign and makes the whole group fail.
    bool SameSign(std::initializer_list<int> s) const {
        return std::all_of(s.begin(), s.end(), [&](int a) { return t_[a] > 0; }) ||
               std::all_of(s.begin(), s.end(), [&](int a) { return t_[a] < 0; });
    }
    // The slopes of perpendicular lines multiply to -1; the window allows 0.21 either way. Corner
    // k lies between sides k and k + 1, counted modulo 4.
    bool Perpendicular(int k) const { return m_.multi[k] > -1.21 && m_.multi[k] < -0.79; }

    // The error-weighted mean over `s` (errors of 0.5 or less count as 0.5 from now on).
    Decision Mean(std::initializer_list<int> s) {
        // The floor keeps the divisions below from meeting a zero error and limits the weight of
        // one side to 2. Angles 0.010 and 0.015 with errors 0.2 and 2 get weights 2 and 0.5, which
        // gives 0.011.
        for (double& e : m_.error) e = std::max(e, 0.5);
        double num = 0, den = 0;
        for (int a : s) {
            num += t_[a] / e_[a];
            den += 1 / e_[a];
            m_.flagRight[a] = 1;
        }
        return Of(num / den);
    }
    Decision Side(int a) {
        m_.flagRight[a] = 1;
        return Of(t_[a]);
    }
    // An angle of exactly 0 never becomes Outcome::Angle, because Rectangle divides by its
    // tangent.
    static Decision Of(double angle) { return {angle == 0.0 ? Outcome::ZeroKept : Outcome::Angle, angle}; }
    static Decision Box() { return {Outcome::AxisBox, 0}; }

    // Sides that disagree are not averaged: the one with the smaller error wins, `a` on a tie,
    // unless both errors reach 17.
    Decision Pair(int a, int b) {
        if (Agree(a, b)) return Mean({a, b});
        if (e_[a] >= 17 && e_[b] >= 17) return Box();
        return Side(e_[b] < e_[a] ? b : a);
    }

    // The side with the smallest non-zero error (the lowest on ties), or none.
    int SmallestError() const {
        // The result is -1 only when all four errors are 0; the callers then keep angle 0.
        int best = -1;
        for (int s = 0; s < 4; ++s)
            if (e_[s] != 0.0 && (best < 0 || e_[s] < e_[best])) best = s;
        return best;
    }

    Decision Decide() {
        if (std::all_of(e_, e_ + 4, [](double e) { return e > 45; })) return Box();
        const int zeros = int(std::count(t_, t_ + 4, 0.0));
        if (zeros >= 3) return Box();
        // With two exact zeros the other two sides may decide alone if both errors are below 45
        // and their signs match. Neighbouring sides must also both exceed 0.005 rad. If this
        // fails, the corner rules below still apply.
        if (zeros == 2) {
            int a = -1, b = -1;
            for (int s = 0; s < 4; ++s)
                if (t_[s] != 0.0) (a < 0 ? a : b) = s;
            const bool neighbours = b - a == 1 || (a == 0 && b == 3);
            if (e_[a] < 45 && e_[b] < 45 && t_[a] * t_[b] > 0 &&
                (!neighbours || (std::fabs(t_[a]) > 0.005 && std::fabs(t_[b]) > 0.005)))
                return Pair(a, b);
        }
        bool perp[4];
        int count = 0;
        for (int k = 0; k < 4; ++k) count += (perp[k] = Perpendicular(k)) ? 1 : 0;
        // Any three of the four corners are consecutive around the rectangle, so three or four
        // perpendicular ones always end here and at most two remain below.
        for (int k = 0; k < 4; ++k)
            if (perp[k] && perp[(k + 1) % 4] && perp[(k + 2) % 4]) return Full(k == 0);
        if (count == 2)
            for (int k = 0; k < 4; ++k)
                if (perp[k] && perp[(k + 1) % 4]) return ThreeSides(k, (k + 1) % 4, (k + 2) % 4, (k + 3) % 4);
        // Two corners left at this point are opposite ones, so no side touches both. The pairs are
        // tried in table order and the first that passes wins, so the order matters.
        if (count == 2) {
            static const int kPairs[6][2] = {{0, 1}, {2, 3}, {1, 2}, {0, 3}, {1, 3}, {0, 2}};
            for (const auto& p : kPairs)
                if (Agree(p[0], p[1]) && t_[p[0]] * t_[p[1]] > 0 && (e_[p[0]] < 17 || e_[p[1]] < 17))
                    return Mean({p[0], p[1]});
            return NoCorners();
        }
        if (count == 1) {
            const int k = int(std::find(perp, perp + 4, true) - perp), n = (k + 1) % 4;
            // A product of exactly -0.79 or -1.21 is neither perpendicular nor clearly off; one
            // such corner sends the decision to NoCorners.
            bool others = true;
            for (int j = 0; j < 4; ++j)
                if (j != k && !(m_.multi[j] > -0.79 || m_.multi[j] < -1.21)) others = false;
            if (others && (e_[k] < 17 || e_[n] < 17)) {
                if (Agree(k, n)) return Mean({k, n});
                return Side(e_[n] < e_[k] ? n : k);
            }
        }
        return NoCorners();
    }

    // Three consecutive perpendicular corners; `first` when they are corners 0, 1 and 2.
    Decision Full(bool first) {
        // Larger groups come first, so a pair is used only when no four or three sides agree with
        // errors below 45.
        auto qualifies = [&](std::initializer_list<int> s) { return AllAgree(s) && ErrorsBelow(s, 45); };
        for (auto s : {std::initializer_list<int>{0, 1, 2, 3}, {0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}})
            if (qualifies(s)) return Mean(s);
        // Both pairs of opposite sides agree within themselves, so the closer pair is taken:
        // differences of 0.002 for sides 1 and 3 and 0.004 for 0 and 2 give the mean of 1 and 3.
        if (Agree(0, 2) && Agree(1, 3) && ErrorsBelow({1, 2, 3}, 45) && e_[0] < (first ? 50 : 45))
            return Diff(1, 3) <= Diff(0, 2) ? Mean({1, 3}) : Mean({0, 2});
        for (auto s : {std::initializer_list<int>{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}})
            if (qualifies(s)) return Mean(s);
        bool none = true;
        for (int s = 0; s < 4; ++s)
            if (e_[s] < 8 && t_[s] != 0.0) none = false;
        if (none) return Box();
        // The side with the smallest error may itself have angle 0, which then ends as ZeroKept.
        const int s = SmallestError();
        return s < 0 ? Of(0) : Side(s);
    }

    // Two neighbouring perpendicular corners: sides a, b, c (b touches both), d left out.
    Decision ThreeSides(int a, int b, int c, int d) {
        // Two sides are averaged only when they agree and the third is off. Three sides that all
        // agree pass both tests by and are settled by their errors below.
        auto good = [&](int s) { return e_[s] < 50; };
        if (Agree(a, b) && Diff(b, c) > kAgree && good(a) && good(b)) return Mean({a, b});
        if (Diff(a, b) > kAgree) {
            if (Agree(b, c) && good(b) && good(c)) return Mean({b, c});
            if (Agree(a, c) && good(a) && good(c)) return Mean({a, c});
        }
        const int sides[3] = {a, b, c};
        bool any = false;
        for (int s : sides) any = any || (e_[s] < 8 && t_[s] != 0.0);
        if (!any) return Mean({a, b, c});
        double v = 0;
        bool found = false;
        // A side whose error equals that of the left-out side d is skipped, as is one with error
        // 0. If nothing remains, angle 0 is kept.
        for (int s : sides)
            if (e_[s] != 0.0 && e_[s] != e_[d] && (!found || e_[s] < v)) {
                v = e_[s];
                found = true;
            }
        for (int s = 0; s < 4 && found; ++s)
            if (s != d && e_[s] == v) return Side(s);
        return Of(0);
    }

    // No perpendicular corner to go by.
    Decision NoCorners() {
        if (AllAgree({0, 1, 2, 3}) && ErrorsBelow({0, 1, 2, 3}, 17) && SameSign({0, 1, 2, 3}))
            return Mean({0, 1, 2, 3});
        // Sides 0, 1 and 2 are accepted with errors up to 50, while the other groups here need
        // errors below 17.
        if (AllAgree({0, 1, 2}) && ErrorsBelow({0, 1, 2}, 50) && SameSign({0, 1, 2})) return Mean({0, 1, 2});
        for (auto s : {std::initializer_list<int>{1, 2, 3}, {0, 2, 3}, {0, 1, 3}})
            if (AllAgree(s) && ErrorsBelow(s, 17) && SameSign(s)) return Mean(s);
        for (auto s : {std::initializer_list<int>{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}}) {
            const int a = *s.begin(), b = *(s.begin() + 1);
            // A pair with identical angle and identical error is passed over and left to the rules
            // further down.
            const bool repeated = t_[a] == t_[b] && e_[a] == e_[b];
            if (AllAgree(s) && ErrorsBelow(s, 17) && SameSign(s) && !repeated) return Mean(s);
        }
        bool none = true;
        for (int s = 0; s < 4; ++s)
            if (e_[s] < 20 && t_[s] != 0.0) none = false;
        if (none) return Box();
        // From here on no group of sides has agreed, so whatever is returned is marked as
        // doubtful.
        m_.angleMaybeWrong = 1;
        std::vector<int> zero, other;
        for (int s = 0; s < 4; ++s) (t_[s] == 0.0 ? zero : other).push_back(s);
        // Two sides are exactly 0 and the other two differ by more than about half a degree, so
        // the zero sides win over either of them.
        if (zero.size() == 2 && Diff(other[0], other[1]) > 0.0087) {
            m_.flagRight[zero[1]] = 1;
            return Of(0);
        }
        const int s = SmallestError();
        return s < 0 ? Of(0) : Side(s);
    }

    double C(const EdgePoint& p, double slope) const { return p.y - slope * p.x; }

    // The exact rectangle at angle `theta` through the edge points.
    void Rectangle(double theta) {
        double a = std::tan(theta);
        // The first marked side is the reference; the modulo turns "none marked" into side 0.
        const int r = int(std::find(m_.flagRight, m_.flagRight + 4, 1) - m_.flagRight) % 4;
        const double mr = m_.slope[r];
        const bool sameSign = (a > 0 && mr > 0) || (a < 0 && mr < 0);
        double along = 0, across = 0;
        // A reference slope clearly steeper than the angle means that side r runs across it and
        // gets -1/a. The sign of `a` is chosen so that side r keeps the sign of its fitted slope:
        // theta 0.02 with slope 50 turns `a` to about -0.02 and gives side r about 50 again.
        if (std::fabs(mr) - std::fabs(a) >= 0.04) {
            if (sameSign) a = -a;
            along = -1 / a;  // sides r and r + 2
            across = a;
        } else {
            if (!sameSign) a = -a;
            along = a;
            across = -1 / a;
        }
        for (int k = 0; k < 4; ++k) m_.slope[(r + k) % 4] = k % 2 == 0 ? along : across;
        m_.d->theta[m_.i] = theta;
        const EdgePoint* P = m_.pt;
        const EdgePoint* Q = m_.pt2;
        const double at = std::fabs(theta);
        // In this band of angles each line goes through one extreme edge point: the smallest
        // intercept on sides 0 and 1, the largest on sides 2 and 3.
        if (at > 0.002 && at < 0.026) {
            const std::vector<std::vector<const EdgePoint*>> sets = {{&P[3], &Q[3], &Q[0], &P[0]},
                                                                     {&P[0], &Q[0], &Q[1], &P[1]},
                                                                     {&P[2], &Q[2], &Q[1]},
                                                                     {&P[1], &Q[1], &P[3], &Q[3], &Q[2]}};
            for (int s = 0; s < 4; ++s) {
                double best = C(*sets[size_t(s)][0], m_.slope[s]);
                for (const EdgePoint* p : sets[size_t(s)])
                    best = s < 2 ? std::min(best, C(*p, m_.slope[s])) : std::max(best, C(*p, m_.slope[s]));
                m_.intercept[s] = best;
            }
        } else {
            // The tolerance is 2 mm in pixels, 23 at 300 dpi. Each base point belongs to the
            // opposite side, so the candidates are compared by their distance across the document.
            const int tol = int(m_.resY * 2 / 25.4);
            const EdgePoint* base[4] = {&P[2], &P[3], &P[0], &P[1]};
            const EdgePoint* flat[4][3] = {
                {&P[0], &Q[0], &Q[3]}, {&P[1], &Q[1], &Q[0]}, {&P[2], &Q[2], &Q[1]}, {&P[3], &Q[3], &Q[2]}};
            const EdgePoint* steep[4][3] = {
                {&P[0], &P[3], &Q[3]}, {&P[1], &Q[1], &Q[0]}, {&P[2], &P[1], &Q[1]}, {&P[3], &Q[3], &Q[2]}};
            for (int s = 0; s < 4; ++s)
                m_.intercept[s] = Intercept(s, *base[s], flat[s], steep[s], theta, tol);
        }
        m_.usable = true;
    }

    double Intercept(int s, const EdgePoint& b, const EdgePoint* const flat[3],
                     const EdgePoint* const steep[3], double theta, int tol) const {
        const double m = m_.slope[s];
        int u[3];
        // Slopes below 130 are compared by y-intercept. Steeper ones, which arise here at angles
        // up to 0.002 rad, are compared by x, and the value returned is then an x position in the
        // turned frame instead of a y-intercept.
        if (std::fabs(m) < 130) {
            for (int k = 0; k < 3; ++k) u[k] = int(std::fabs(C(*flat[k], m) - C(b, m)));
            const int v = MCDPickOfThree(u[0], u[1], u[2], tol);
            for (int k = 0; k < 3; ++k)
                if (u[k] == v) return C(*flat[k], m);
            return C(*flat[0], m);
        }
        for (int k = 0; k < 3; ++k) u[k] = std::abs(steep[k]->x - b.x);
        const int v = MCDPickOfThree(u[0], u[1], u[2], tol);
        auto r = [&](double x, double y) { return x * std::cos(theta) + y * std::sin(-theta); };
        for (int k = 0; k < 3; ++k) {
            if (u[k] != v) continue;
            for (int j = 0; j < 3; ++j) {
                // Another candidate 6 to 9 pixels from the picked distance is averaged in:
                // distances 100 and 107 give the midpoint of the two points, 100 and 105 the
                // picked point alone.
                const int off = std::abs(u[j] - v);
                if (j != k && off >= 6 && off <= 9)
                    return r((steep[k]->x + steep[j]->x) / 2.0, (steep[k]->y + steep[j]->y) / 2.0);
            }
            return r(steep[k]->x, steep[k]->y);
        }
        return r(steep[0]->x, steep[0]->y);
    }

    void AxisBox() {
        m_.d->theta[m_.i] = 0;
        const EdgePoint* P = m_.pt;
        const EdgePoint* Q = m_.pt2;
        const double slopes[4] = {0, kVerticalSlope, 0, kVerticalSlope};
        std::copy(slopes, slopes + 4, m_.slope);
        // For the two horizontal sides the intercept is a y position, for the two vertical ones an
        // x position.
        m_.intercept[0] = MCDExtremeOfThree(P[0].y, Q[0].y, P[1].y, 0, 0);
        m_.intercept[1] = MCDExtremeOfThree(P[1].x, Q[1].x, P[2].x, 0, 1);
        m_.intercept[2] = MCDExtremeOfThree(P[2].y, Q[2].y, P[3].y, 0, 1);
        m_.intercept[3] = MCDExtremeOfThree(P[3].x, Q[3].x, P[0].x, 0, 0);
    }

    // Mean gray value of the line at `across` (a column when `column`) over [from, to); -1 when empty.
    int LineMean(bool column, int across, int from, int to) const {
        const int n = column ? m_.H : m_.W;
        // The span is cut to the image, but a line outside the image is refused, not moved in.
        from = std::clamp(from, 0, n);
        to = std::clamp(to, 0, n);
        if (from >= to || across < 0 || across >= (column ? m_.W : m_.H)) return -1;
        int64_t sum = 0;
        for (int k = from; k < to; ++k) sum += column ? m_.P(across, k) : m_.P(k, across);
        return int(sum / (to - from));
    }

    // Whether the strip between e1 and e2 along a side (vertical when `column`) is background.
    bool BackgroundStrip(bool column, const EdgePoint& e1, const EdgePoint& e2) const {
        const int a1 = column ? e1.x : e1.y, a2 = column ? e2.x : e2.y;
        const int lo = std::min(a1, a2), hi = std::max(a1, a2);
        // Leaving out 40 pixels at both ends keeps the corners out of the means. A side of 80
        // pixels or less has nothing left and is never background, and e1 must come before e2
        // along the side.
        const int from = (column ? e1.y : e1.x) + 40, to = (column ? e2.y : e2.x) - 40;
        const int mid = LineMean(column, (a1 + a2) / 2, from, to);
        const int quarter = LineMean(column, lo + (hi - lo) / 4, from, to);
        const int three = LineMean(column, lo + 3 * (hi - lo) / 4, from, to);
        if (mid < 0 || quarter < 0 || three < 0) return false;
        const int bg = m_.in.background_in;
        // With no background level given, a fixed limit of 30 applies; a level of 40 allows means
        // up to 59, and one of 200 or more never passes.
        if (bg == 0) return mid < 30 && quarter < 30 && three < 30;
        return bg < 200 && mid <= bg + 19 && quarter <= bg + 19;
    }

    // Sides along the glass edges moved onto the inner end point where the strip outside is background.
    void BorderStrips() {
        EdgePoint* P = m_.pt;
        EdgePoint* Q = m_.pt2;
        const int mx3 = int(m_.resX * 3 / 25.4), my3 = int(m_.resY * 3 / 25.4);
        struct StripSide {
            int side;
            EdgePoint* e1;
            EdgePoint* e2;
            bool column;
            bool test1, test2;
            EdgePoint* moved[4];
        };
        // The edge tests are worked out here, before any point moves. The strips in the loop read
        // the points through pointers and so see what earlier sides have moved.
        const StripSide sides[4] = {
            {1, &Q[0], &P[2], true, Q[0].y<my3, P[2].y> m_.H - my3, {&Q[0], &P[1], &Q[1], &P[2]}},
            {3, &P[0], &Q[2], true, P[0].y<my3, Q[2].y> m_.H - my3, {&P[0], &P[3], &Q[3], &Q[2]}},
            {2, &P[3], &Q[1], false, P[3].x<mx3, Q[1].x> m_.W - mx3, {&Q[1], &Q[2], &P[2], &P[3]}},
            {0, &Q[3], &P[1], false, Q[3].x<mx3, P[1].x> m_.W - mx3, {&P[0], &Q[0], &P[1], &Q[3]}},
        };
        for (const StripSide& s : sides) {
            const double ratio = s.column ? m_.sx : m_.sy;
            const int tol = int((s.column ? m_.resX : m_.resY) * 0.8 / 25.4);
            // A side still within 0.8 mm of its fitted position, 9 pixels at 300 dpi, is left
            // alone. The fitted value is scaled to gray pixels first.
            if (std::abs(int(m_.intercept[s.side] - m_.fitted[s.side] * ratio)) <= tol) continue;
            // One passing test is enough. After a move e1 and e2 share the same coordinate, so a
            // second passing test sets the same value again.
            for (bool test : {s.test1, s.test2}) {
                if (!test || !BackgroundStrip(s.column, *s.e1, *s.e2)) continue;
                const int a1 = s.column ? s.e1->x : s.e1->y, a2 = s.column ? s.e2->x : s.e2->y;
                // Inwards means the smaller coordinate for sides 1 and 2 and the larger one for
                // sides 0 and 3.
                const int inner = s.side == 1 || s.side == 2 ? std::min(a1, a2) : std::max(a1, a2);
                m_.intercept[s.side] = inner;
                // The edge points follow the line, so that points and intercept still describe the
                // same side.
                for (EdgePoint* p : s.moved) (s.column ? p->x : p->y) = inner;
            }
        }
    }

    EdgeMeasure& m_;
    const double* t_;
    const double* e_;
};

}  // namespace

// Angles, errors, corner products, slopes and edge points must be filled in before the call.
// flagRight is only ever set to 1 here, so it must come in cleared, or Rectangle may take a side
// that this decision did not use.
void DecideSkew(EdgeMeasure& m) {
    SkewDecision(m).Run();
}

}  // namespace mcd

// Skew refinement of one document: its outline sampled again on the gray image (gray pixels) from rows
// and columns scanned inward from a window around it, the rotation a (radians, step 0.001, within 0.03
// of the corner stage's angle negated) under which most samples line up on four sides, the rectangle of
// those sides in the frame v = x cos a - y sin a, u = x sin a + y cos a, and the write-back: always in
// single-document mode, else only where the document meets the reduce margins. The document's angle is
// then -a (MCDEdgeMeasure.h gives the signs).
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/debug.h"
#include "multicrop/MCDEdgeMeasure.h"

namespace mcd {
namespace {

constexpr int kRoom = 450;
constexpr double kSidesAgree = 0.004;  // radians between the sides' own directions
constexpr double kNearOld = 0.002;     // a fitted angle this near the old one keeps it

using Rect = SideRect;

// One candidate's side positions, score and extreme samples (left, right, top, bottom).
struct Candidate {
    Rect r{};
    int score = 0;
    int extreme[4] = {};  // v, v, u, u
    EdgePoint sample[4];  // gray pixels before rotation
    int minV = 0, maxV = 0, minU = 0, maxU = 0;
};

class SkewRefinement {
  public:
    explicit SkewRefinement(EdgeMeasure& m) : m_(m), i_(m.i), W_(m.W), H_(m.H) {
        if (m.darkBacking) {
            const int level = m.in.background_level;
            D_ = level > kDarkLevel ? level + 20 : level >= 26 ? level : 40;
            U_ = 0;
        } else {
            D_ = m.in.mean_background_lower;
            U_ = m.in.mean_background_upper;
            MDBG(3, "", "\t\t", "Diff_gradient_upper=%d\nDiff_gradient=%d\n", U_, D_);
        }
        MDBG(3, "", "\t\t", "pNi->InImage.BackgroundColor=%d\n", m.darkBacking ? 0 : 1);
        old_ = {m.d->str_x[i_], m.d->str_y[i_], m.d->end_x[i_], m.d->end_y[i_]};
        theta_ = m.d->theta[i_];
    }

    void Run() {
        if (W_ < 1 || H_ < 1) return;
        SourceWindow();
        Sample();
        Search();
        IdCardSize();
        MDBG(3, "", "\t\t", "-angle=%f\nOriStrX=%d\nOriStrY=%d\nOriEndX=%d\nOriEndY=%d\n", -angle_, ori_.strX,
             ori_.strY, ori_.endX, ori_.endY);
        MDBG(2, "", "", "\n[%s]\n", "DetectEdge in (L16050)");
        if (n_ == 0) return;  // nothing sampled measures nothing: the old angle and rectangle stay
        // A searched rectangle that leaves more of the outline outside than the old one is not taken.
        const bool taken = Outside(angle_, ori_) <= Outside(-theta_, old_);
        if (taken) {
            BorderInput b;
            b.D = D_;
            b.U = U_;
            b.angle = angle_;
            std::copy(rememberedAt_, rememberedAt_ + 4, b.extreme);
            b.old = old_;
            CorrectBorders(m_, b, &ori_);
            Choose();
        } else {
            MDBG(3, "", "\t\t", "the new rectangle leaves out the outline: kept\n");
        }
        Enclose();
    }

  private:
    bool Low() const { return m_.in.resolution_X <= 100; }
    // Gray value, 0 outside the image.
    int P(int x, int y) const { return m_.InImage(x, y) ? m_.P(x, y) : 0; }
    // Counts as document edge: bright above D on the dark backing, outside [D, U] on another.
    bool Counts(int x, int y) const {
        if (!m_.InImage(x, y)) return false;
        const int p = m_.P(x, y);
        return m_.darkBacking ? p > D_ : p < D_ || p > U_;
    }

    // Mean of the lines [from, to) across (rows when `rows`), 0 when empty.
    int Mean(bool rows, int from, int to) const {
        int64_t sum = 0, n = 0;
        for (int a = std::max(0, from); a < std::min(rows ? H_ : W_, to); ++a)
            for (int b = 0; b < (rows ? W_ : H_); ++b, ++n) sum += rows ? m_.P(b, a) : m_.P(a, b);
        return n > 0 ? int(sum / n) : 0;
    }

    void SourceWindow() {
        const EdgeMeasure& m = m_;
        const double sx = m.sx, sy = m.sy;
        int s[4] = {int((m.wx0 - 5) * sx - m.left * sx), int((m.wy0 - 5) * sy - m.top * sy),
                    int((m.wx1 + 5) * sx + m.right * sx), int((m.wy1 + 5) * sy + m.bottom * sy)};
        bool clamped[4] = {};
        const bool low = Low();
        const int startTo = low ? 0 : 2, startIf = low ? 1 : 2;
        const int endX = low ? W_ - 1 : W_ - 2, endY = low ? H_ - 1 : H_ - 2;
        for (int k = 0; k < 2; ++k)
            if (s[k] <= startIf) s[k] = startTo, clamped[k] = true;
        if (s[2] >= W_ - 2) s[2] = endX, clamped[2] = true;
        if (s[3] >= (low ? H_ - 1 : H_ - 2)) s[3] = endY, clamped[3] = true;
        if (m.wx0 < 2) s[0] = startTo;
        if (m.wy0 < 2) s[1] = startTo;
        if (m.wx1 > int(m.in.label_width) - 3) s[2] = endX;
        if (m.wy1 > int(m.in.label_height) - 3) s[3] = endY;
        bool darkLine[4] = {};
        const bool farX = std::abs(std::abs(old_.strX - old_.endX) - W_) > W_ / 4;
        const bool farY = std::abs(std::abs(old_.strY - old_.endY) - H_) > H_ / 4;
        const bool ruleB = !low && !m.darkBacking;
        // Sides: left, top, right, bottom.
        const bool rows[4] = {false, true, false, true};
        const int margin[4] = {int(m.left * sx), int(m.top * sy), int((W_ - 1) - m.right * sx),
                               int((H_ - 1) - m.bottom * sy)};
        for (int k = 0; k < 4; ++k) {
            if (!clamped[k] || !(rows[k] ? farX : farY)) continue;
            const int n = rows[k] ? H_ : W_;
            const bool start = k < 2;
            if ((start ? Mean(rows[k], 0, 3) : Mean(rows[k], n - 3, n)) <= 128) continue;
            s[k] = margin[k];
            if (!ruleB) continue;
            for (int l = start ? 3 : n - 4; start ? l < margin[k] : l > margin[k]; l += start ? 1 : -1)
                if (Mean(rows[k], l, l + 1) < 128) {
                    s[k] = l;
                    darkLine[k] = true;
                    break;
                }
        }
        if (!low)
            for (int k = 0; k < 4; ++k)
                if (!darkLine[k]) s[k] += k < 2 ? 4 : -4;
        win_ = {s[0], s[1], s[2], s[3]};
        gapX_ = SampleGap(win_.strX, win_.endX);
        gapY_ = SampleGap(win_.strY, win_.endY);
        if (!low)
            MDBG(3, "", "\t\t", "SrcStrX=%d\nSrcStrY=%d\nSrcEndX=%d\nSrcEndY=%d\nGapX=%d\nGapY=%d\n",
                 win_.strX, win_.strY, win_.endX, win_.endY, gapX_, gapY_);
        MDBG(2, "", "", "\n[%s]\n", "DetectEdge in (L15472)");
    }

    void Add(int x, int y) {
        if (n_ < kRoom) xs_[n_] = x, ys_[n_] = y, ++n_;
    }

    // The dark-backing (or other-backing) test of a scan step at (x, y) looking along (dx, dy), with the
    // two pixels of the neighbouring line at (x + ax, y + ay) and (x + bx, y + by).
    bool Qualifies(int x, int y, int dx, int dy, int ax, int ay, int bx, int by, bool shortTest) const {
        const int jump = m_.darkBacking ? D_ : 40;
        const bool gradient =
            m_.InImage(x, y) && m_.InImage(x + dx, y + dy) && std::abs(P(x, y) - P(x + dx, y + dy)) > jump;
        if (shortTest) return (Counts(x + dx, y + dy) && Counts(x + 2 * dx, y + 2 * dy)) || gradient;
        bool four = true;
        for (int k = 1; k <= 4; ++k) four = four && Counts(x + k * dx, y + k * dy);
        return four && ((Counts(x + ax, y + ay) && Counts(x + bx, y + by)) || gradient);
    }

    // Inside (D, U) on another backing, for the left border point.
    bool Between(int x, int y) const {
        const int p = P(x, y);
        return p > D_ && p < U_;
    }

    // At 100 dpi or less: the first document pixel from each end of [from, to] along row (or column) `at`.
    void LowScan(bool row, int at, int from, int to) {
        const int n = row ? W_ : H_;
        auto hit = [&](int k) {
            const int x = row ? k : at, y = row ? at : k;
            return m_.darkBacking ? P(x, y) > std::max(40, D_) : Between(x, y);
        };
        auto add = [&](int k) { row ? Add(k, at) : Add(at, k); };
        for (int k = std::max(0, from); k <= std::min(n - 1, to); ++k)
            if (hit(k)) {
                add(k);
                break;
            }
        for (int k = std::min(n - 1, to); k >= std::max(0, from); --k)
            if (hit(k)) {
                add(k);
                break;
            }
    }

    void ScanRow(int y) {
        if (y < 0 || y >= H_) return;
        const EdgeMeasure& m = m_;
        if (Low()) return LowScan(true, y, win_.strX, win_.endX);
        for (int x = win_.strX - 4; x <= win_.endX; ++x) {
            if (!Qualifies(x, y, 1, 0, 1, 1, 2, 1, x + 4 >= W_)) continue;
            const bool border =
                x < m.left * m.sx && (m.darkBacking ? P(0, y) > std::max(40, D_) : Between(0, y));
            Add(border ? 0 : x + 1, y);
            break;
        }
        for (int x = win_.endX + 4; x >= win_.strX; --x) {
            if (!Qualifies(x, y, -1, 0, -1, -1, -2, -1, x < 4)) continue;
            const bool border = x > W_ - m.right * m.sx && Counts(W_ - 1, y);
            Add(border ? W_ - 1 : x - 1, y);
            break;
        }
    }

    void ScanColumn(int x) {
        if (x < 0 || x >= W_) return;
        const EdgeMeasure& m = m_;
        if (Low()) return LowScan(false, x, win_.strY, win_.endY);
        for (int y = win_.strY - 4; y <= win_.endY; ++y) {
            if (!Qualifies(x, y, 0, 1, 1, 1, 2, 1, y + 4 >= H_)) continue;
            const bool border =
                y < m.top * m.sy && (m.darkBacking ? P(x, 0) > std::max(40, D_) : Counts(x, 0));
            Add(x, border ? 0 : y + 1);
            break;
        }
        for (int y = win_.endY + 4; y >= win_.strY; --y) {
            if (!Qualifies(x, y, 0, -1, -1, -1, -1, -2, y < 4)) continue;
            const bool border = y > H_ - m.bottom * m.sy && Counts(x, H_ - 1);
            Add(x, border ? H_ - 1 : y - 1);
            break;
        }
    }

    void Sample() {
        for (int y : SampleSchedule(win_.strY, win_.endY, gapY_)) ScanRow(y);
        for (int x : SampleSchedule(win_.strX, win_.endX, gapX_)) ScanColumn(x);
    }

    // Side position walking from one end of [lo, hi] of the histogram towards its middle.
    static int Walk(const std::vector<int>& hist, int base, int from, int step, int middle, int start) {
        int best = 0, at = start;
        for (int v = from; step > 0 ? v < middle : v > middle; v += step) {
            const int c = hist[size_t(v - base)];
            if (c == 1 || c <= best) continue;
            at = v;
            if (c > 25) break;
            best = c;
        }
        return at;
    }

    Candidate Evaluate(double a, const Rect& start) {
        Candidate c;
        const double s = std::sin(a), co = std::cos(a);
        for (int k = 0; k < n_; ++k) {
            us_[k] = int(xs_[k] * s + ys_[k] * co);
            vs_[k] = int(xs_[k] * co - ys_[k] * s);
        }
        if (n_ == 0) {
            c.r = start;
            return c;
        }
        c.minV = *std::min_element(vs_, vs_ + n_);
        c.maxV = *std::max_element(vs_, vs_ + n_);
        c.minU = *std::min_element(us_, us_ + n_);
        c.maxU = *std::max_element(us_, us_ + n_);
        // Extreme samples: running values from max v, 0, max u, 0.
        int run[4] = {c.maxV, 0, c.maxU, 0};
        for (int k = 0; k < n_; ++k) {
            const int val[4] = {vs_[k], vs_[k], us_[k], us_[k]};
            for (int side = 0; side < 4; ++side) {
                const bool further = side % 2 == 0 ? val[side] < run[side] : val[side] > run[side];
                if (!further) continue;
                run[side] = val[side];
                c.extreme[side] = val[side];
                c.sample[side] = {xs_[k], ys_[k]};
                if (remembered_[side] == 0) {
                    remembered_[side] = val[side];
                    rememberedAt_[side] = {xs_[k], ys_[k]};
                }
            }
        }
        std::vector<int> hv(size_t(c.maxV - c.minV + 1)), hu(size_t(c.maxU - c.minU + 1));
        for (int k = 0; k < n_; ++k) {
            ++hv[size_t(vs_[k] - c.minV)];
            ++hu[size_t(us_[k] - c.minU)];
        }
        const int midV = (c.minV + c.maxV) / 2, midU = (c.minU + c.maxU) / 2;
        c.r.strX = Walk(hv, c.minV, c.minV, 1, midV, start.strX);
        c.r.endX = Walk(hv, c.minV, c.maxV, -1, midV, start.endX);
        c.r.strY = Walk(hu, c.minU, c.minU, 1, midU, start.strY);
        c.r.endY = Walk(hu, c.minU, c.maxU, -1, midU, start.endY);
        for (int k = 0; k < n_; ++k)
            c.score += (std::abs(vs_[k] - c.r.strX) <= 2) + (std::abs(vs_[k] - c.r.endX) <= 2) +
                       (std::abs(us_[k] - c.r.strY) <= 2) + (std::abs(us_[k] - c.r.endY) <= 2);
        return c;
    }

    // Remembered extremes moved out to the candidate's where its own lie further out.
    void Widen(const Candidate& c) {
        for (int side = 0; side < 4; ++side) {
            if (remembered_[side] == 0) continue;
            const bool further =
                side % 2 == 0 ? c.extreme[side] < remembered_[side] : c.extreme[side] > remembered_[side];
            if (!further) continue;
            remembered_[side] = c.extreme[side];
            rememberedAt_[side] = c.sample[side];
        }
    }

    // The candidate's rectangle, widened towards the old one where samples crowd the window's borders.
    Rect Widened(const Candidate& c, int qx, int qy) const {
        Rect r = c.r;
        int zl = 0, zr = 0, zt = 0, zb = 0, nr = 0, nb = 0;
        for (int k = 0; k < n_; ++k) {
            const int x = xs_[k], y = ys_[k];
            nb += y >= H_ - 3 && y <= H_ - 1;
            nr += x >= W_ - 3 && x <= W_ - 1;
            zr += x >= win_.endX - qx && x < win_.endX;
            zb += y >= win_.endY - qy && y < win_.endY;
            zl += x >= 0 && x <= win_.strX + qx;
            zt += y >= 0 && y <= win_.strY + qy;
        }
        if (zl > 10 && std::abs(c.r.strX - old_.strX) > qx) r.strX = std::min(c.r.strX, old_.strX);
        if ((nr > 25 && std::abs(c.r.endX - old_.endX) > (c.maxV - c.minV) / 20) ||
            (zr > 10 && std::abs(c.r.endX - old_.endX) > qx))
            r.endX = std::max(c.r.endX, old_.endX);
        if (zt > 10 && std::abs(c.r.strY - old_.strY) > qy) r.strY = std::min(c.r.strY, old_.strY);
        if ((nb > 25 && std::abs(c.r.endY - old_.endY) > (c.maxU - c.minU) / 20) ||
            (zb > 10 && std::abs(c.r.endY - old_.endY) > qy))
            r.endY = std::max(c.r.endY, old_.endY);
        return r;
    }

    void Search() {
        double from = -0.03 - theta_, to = 0.03 - theta_;
        MDBG(3, "", "\t\t", "theta_final[serial_num]=%f\nRotateAngleStr=%f\nRotateAngleEnd=%f\n", theta_,
             from, to);
        MDBG(3, "", "\t\t", "AngleMaybeWrong=%d\nIsIDCard=%d\n", m_.angleMaybeWrong, m_.in.IsIDCard);
        if (m_.in.IsIDCard == 1 && (from >= 0) == (to >= 0))
            (std::fabs(from) < std::fabs(to) ? from : to) = 0;
        const int qx = std::abs(win_.strX - win_.endX) / 4, qy = std::abs(win_.strY - win_.endY) / 4;
        int best = 0, highest = 0;
        bool lock = false;
        ori_ = old_;
        std::vector<int> scores;
        int chosen = -1;
        for (int step = 0; from + step * 0.001 <= to; ++step) {
            const double a = from + step * 0.001;
            const Candidate c = Evaluate(a, old_);
            scores.push_back(c.score);
            const double d = std::fabs(a + theta_);
            bool accept = false;
            if (c.score >= best && !lock) {
                accept = true;
            } else if (d < 0.001 && m_.in.IsIDCard == 0 && c.score >= highest - 1) {
                accept = true;
                lock = true;
            } else if (c.score >= best - 49) {
                Widen(c);
            }
            if (!accept) continue;
            chosen = step;
            best = c.score;
            highest = std::max(highest, c.score);
            angle_ = a;
            for (int side = 0; side < 4; ++side) {
                remembered_[side] = c.extreme[side];
                rememberedAt_[side] = c.sample[side];
            }
            ori_ = d < 0.1 ? Widened(c, qx, qy) : c.r;
        }
        // The candidates around the chosen one that score within 1 % of it line the samples up as well
        // (the side tolerance of 2 px makes a plateau): the old angle is kept when it lies on it, else its
        // middle is taken, not the last of it. Off the old angle, and where its lock holds (which can keep
        // a document half a degree askew), the sides' own directions decide.
        if (chosen >= 0) {
            double a = angle_;
            bool onOld = false;
            if (!lock) {
                const int tol = std::max(1, best / 100);
                int first = chosen, last = chosen;
                while (first > 0 && scores[size_t(first - 1)] >= best - tol) --first;
                while (last + 1 < int(scores.size()) && scores[size_t(last + 1)] >= best - tol) ++last;
                int mid = (first + last) / 2;
                for (int k = first; k <= last; ++k)
                    if (std::fabs(from + k * 0.001 + theta_) < 0.0005) mid = k, onOld = true;
                a = from + mid * 0.001;
            }
            if (!onOld) {
                // Twice: the second pass takes its samples along the sides of the first.
                for (int pass = 0; pass < 2; ++pass) {
                    bool fitted = false;
                    a = FittedAngle(a, Evaluate(a, old_).r, &fitted);
                    fitted_ = fitted_ || fitted;
                }
                if (std::fabs(a + theta_) < kNearOld) a = -theta_, fitted_ = false;
            }
            if (a != angle_) {
                const Candidate c = Evaluate(a, old_);
                angle_ = a;
                ori_ = std::fabs(a + theta_) < 0.1 ? Widened(c, qx, qy) : c.r;
            }
        }
        lock_ = lock;
        best_ = best;
        MDBG(3, "", "\t\t", "angle=%f\n", angle_);
        if (std::fabs(angle_) < 1e-9) angle_ = 0;
    }

    // The rotation that lines up the samples within 3 px of the sides of rectangle r (frame of angle a) by
    // a least-squares line through each side: a side drawn at angle a* shows in the frame of a as
    // v = c - (a - a*) u (left, right) or u = c + (a - a*) v (top, bottom). Sides are weighted by the
    // spread of their samples along them; a when fewer than two sides have 8 samples, when the sides
    // disagree or when the result lies more than 0.03 (the search's reach) from a.
    double FittedAngle(double a, const Rect& r, bool* fitted) const {
        *fitted = false;
        const double s = std::sin(a), c = std::cos(a);
        double sumW = 0, sumE = 0, lo = 1, hi = -1;
        int sides = 0;
        for (int side = 0; side < 4; ++side) {
            double n = 0, sa = 0, sb = 0, saa = 0, sab = 0;
            const int at = side == 0 ? r.strX : side == 1 ? r.endX : side == 2 ? r.strY : r.endY;
            for (int k = 0; k < n_; ++k) {
                const double u = xs_[k] * s + ys_[k] * c, v = xs_[k] * c - ys_[k] * s;
                const double across = side < 2 ? v : u, along = side < 2 ? u : v;
                if (std::fabs(across - at) > 3) continue;
                n += 1, sa += along, sb += across, saa += along * along, sab += along * across;
            }
            if (n < 8) continue;
            const double spread = saa - sa * sa / n;
            if (spread <= 0) continue;
            const double slope = (sab - sa * sb / n) / spread;  // d(across) / d(along)
            const double e = side < 2 ? slope : -slope;
            sumE += spread * e;
            sumW += spread;
            lo = std::min(lo, e), hi = std::max(hi, e);
            ++sides;
        }
        // Sides that disagree are no rectangle's (documents united into one): no fit.
        if (sides < 2 || sumW <= 0 || hi - lo > kSidesAgree) return a;
        const double angle = a + sumE / sumW;
        if (std::fabs(angle - a) > 0.03) return a;
        *fitted = true;
        return angle;
    }

    // A card-sized rectangle stays; otherwise it becomes the remembered extremes or the samples' extent.
    void IdCardSize() {
        if (m_.in.IsIDCard != 1) return;
        const int w = std::abs(ori_.endX - ori_.strX), h = std::abs(ori_.endY - ori_.strY);
        const int s56 = int(m_.resX * 56 / 25.4), s84 = int(m_.resY * 84 / 25.4),
                  s88 = int(m_.resY * 88 / 25.4);
        const int longer = w > h ? w : h, shorter = w > h ? h : w;
        if (longer > s84 && longer < s88 && shorter < s56) return;
        const Candidate c = Evaluate(angle_, old_);
        if (c.score < best_ || lock_) {
            if (c.score >= best_ - 49) Widen(c);
            ori_ = {remembered_[0], remembered_[2], remembered_[1], remembered_[3]};
        } else if (n_ > 0) {
            ori_ = {c.minV, c.minU, c.maxV, c.maxU};
        }
    }

    // Samples more than 2 px outside rectangle r of the frame turned by a.
    int Outside(double a, const Rect& r) const {
        const double s = std::sin(a), c = std::cos(a);
        int n = 0;
        for (int k = 0; k < n_; ++k) {
            const int u = int(xs_[k] * s + ys_[k] * c), v = int(xs_[k] * c - ys_[k] * s);
            n += v < r.strX - 2 || v > r.endX + 2 || u < r.strY - 2 || u > r.endY + 2;
        }
        return n;
    }

    // The searched rectangle and angle replace the old ones: always in single-document mode, else where the
    // document meets the reduce margins.
    void Choose() {
        MCDDocumentLists& d = *m_.d;
        MDBG(3, "", "\t\t", "theta_final[serial_num]=%f -angle=%f\n", d.theta[i_], -angle_);
        MDBG(3, "", "\t\t", "str_x[serial_num]=%d OriStrX=%d\nstr_y[serial_num]=%d OriStrY=%d\n", d.str_x[i_],
             ori_.strX, d.str_y[i_], ori_.strY);
        MDBG(3, "", "\t\t", "end_x[serial_num]=%d OriEndX=%d\nend_y[serial_num]=%d OriEndY=%d\n", d.end_x[i_],
             ori_.endX, d.end_y[i_], ori_.endY);
        if (m_.modeValue == 1 || m_.modeValue == 2) {
            Corners(ori_, -angle_, true);
            return Replace();
        }
        const double ZL = 2 * m_.left * m_.sx, ZT = 2 * m_.top * m_.sy;
        const double ZR = W_ - 2 * m_.right * m_.sx, ZB = H_ - 2 * m_.bottom * m_.sy;
        const int sx = d.str_x[i_], sy = d.str_y[i_], ex = d.end_x[i_], ey = d.end_y[i_];
        const Rect& o = ori_;
        const bool tests[8] = {
            sx < ZL && o.strX < ZL && o.strX > sx,
            sy < ZT && o.strY < ZT && o.strY > sy,
            ex > ZR && o.endX > ZR && o.endX<ex, ey> ZB && o.endY > ZB && o.endY < ey,
            o.strX <= 1 && sx < ZL && o.strX < sx,
            o.strY <= 1 && sy < ZT && o.strY<sy, ex> ZR && o.endX > ZR && o.endX > ex,
            ey > ZB && o.endY > ZB && o.endY > ey,
        };
        if (std::find(tests, tests + 8, true) != tests + 8) return Replace();
        // The sides' own directions put the document off the old angle (its side lines strayed, as near a
        // page edge): the searched rectangle and angle replace it.
        if (fitted_) {
            Corners(ori_, -angle_, true);
            Replace();
        }
    }

    // Corners and box of rectangle r of the frame turned by phi, in the page (corners truncated when
    // `whole`).
    void Corners(const Rect& r, double phi, bool whole) {
        MCDDocumentLists& d = *m_.d;
        const double c = std::cos(phi), s = std::sin(phi);
        const int X[4] = {r.strX, r.strX, r.endX, r.endX};
        const int Y[4] = {r.strY, r.endY, r.strY, r.endY};
        for (int k = 0; k < 4; ++k) {
            const double x = X[k] * c - Y[k] * s, y = X[k] * s + Y[k] * c;
            d.point_x[4 * i_ + k] = whole ? std::trunc(x) : x;
            d.point_y[4 * i_ + k] = whole ? std::trunc(y) : y;
        }
        const double* px = d.point_x + 4 * i_;
        const double* py = d.point_y + 4 * i_;
        d.min_x[i_] = int(*std::min_element(px, px + 4));
        d.max_x[i_] = int(*std::max_element(px, px + 4));
        d.min_y[i_] = int(*std::min_element(py, py + 4));
        d.max_y[i_] = int(*std::max_element(py, py + 4));
    }

    // The kept rectangle moved out, side by side, to the third outermost outline sample in its frame, so
    // that a side placed inside the document's edge does not cut it.
    void Enclose() {
        if (n_ < 12) return;
        MCDDocumentLists& d = *m_.d;
        const double a = -d.theta[i_], s = std::sin(a), c = std::cos(a);
        std::vector<int> u(static_cast<size_t>(n_)), v(static_cast<size_t>(n_));
        for (int k = 0; k < n_; ++k) {
            u[size_t(k)] = int(xs_[k] * s + ys_[k] * c);
            v[size_t(k)] = int(xs_[k] * c - ys_[k] * s);
        }
        std::sort(u.begin(), u.end());
        std::sort(v.begin(), v.end());
        const size_t last = size_t(n_) - 3;
        // A side moves only when it lies more than 2 px inside (the samples' own spread).
        auto out = [](int side, int sample, int dir) { return (sample - side) * dir > 2 ? sample : side; };
        const Rect r{out(d.str_x[i_], v[2], -1), out(d.str_y[i_], u[2], -1), out(d.end_x[i_], v[last] + 1, 1),
                     out(d.end_y[i_], u[last] + 1, 1)};
        const bool same =
            r.strX == d.str_x[i_] && r.strY == d.str_y[i_] && r.endX == d.end_x[i_] && r.endY == d.end_y[i_];
        if (same && !CornersStray(r, d.theta[i_])) return;
        d.str_x[i_] = r.strX;
        d.str_y[i_] = r.strY;
        d.end_x[i_] = r.endX;
        d.end_y[i_] = r.endY;
        Corners(r, d.theta[i_], false);
    }

    // The top-left-most corner of the side lines lies more than 3 px from that of rectangle r (frame
    // turned by phi): the corners are then the rectangle's.
    bool CornersStray(const Rect& r, double phi) const {
        const MCDDocumentLists& d = *m_.d;
        const double c = std::cos(phi), s = std::sin(phi);
        const int X[4] = {r.strX, r.strX, r.endX, r.endX}, Y[4] = {r.strY, r.endY, r.strY, r.endY};
        double bx = 0, by = 0, px = 0, py = 0, best = 1e300, bestP = 1e300;
        for (int k = 0; k < 4; ++k) {
            const double x = X[k] * c - Y[k] * s, y = X[k] * s + Y[k] * c;
            if (x + y < best) best = x + y, bx = x, by = y;
            const double qx = d.point_x[4 * i_ + k], qy = d.point_y[4 * i_ + k];
            if (qx + qy < bestP) bestP = qx + qy, px = qx, py = qy;
        }
        return std::hypot(bx - px, by - py) > 3;
    }

    // The searched rectangle and angle written back; its right and bottom sides are the last document
    // column and row, so the ends, which are exclusive, lie one further.
    void Replace() {
        MCDDocumentLists& d = *m_.d;
        ++ori_.endX;
        ++ori_.endY;
        d.str_x[i_] = ori_.strX;
        d.str_y[i_] = ori_.strY;
        d.end_x[i_] = ori_.endX;
        d.end_y[i_] = ori_.endY;
        d.theta[i_] = -angle_;
    }

    EdgeMeasure& m_;
    int i_, W_, H_;
    int D_ = 40, U_ = 0;
    Rect old_{}, win_{}, ori_{};
    double theta_ = 0, angle_ = 0;
    int gapX_ = 1, gapY_ = 1;
    int xs_[kRoom] = {}, ys_[kRoom] = {}, us_[kRoom] = {}, vs_[kRoom] = {};
    int n_ = 0;
    int remembered_[4] = {};
    EdgePoint rememberedAt_[4];
    bool lock_ = false;
    bool fitted_ = false;  // the angle is the sides' own, away from the old one
    int best_ = 0;
};

}  // namespace

int SampleGap(int from, int to) {
    return (to - from + 1) / 100 + 1;
}

std::vector<int> SampleSchedule(int from, int to, int gap) {
    const int half = std::max(1, gap / 2);
    const int tail = std::abs(to - std::abs(to - 15 * gap));
    std::vector<int> at;
    int counter = -11;
    for (int r = from; r <= to; r += gap, ++counter) {
        if (half != 1) {
            if (counter >= -10 && counter <= -1)
                r -= half;
            else if (counter >= 0 && counter <= 59 && r + half < to)
                r += half;
            else if (r > tail)
                r -= half;
        }
        at.push_back(r);
        if (at.size() > 4096) break;
    }
    return at;
}

void RefineSkew(EdgeMeasure& m) {
    SkewRefinement(m).Run();
}

}  // namespace mcd

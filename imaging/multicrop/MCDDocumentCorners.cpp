// Corners and range of one document: the four corners (gray pixels) where its side lines meet (a side
// with |slope| >= 130 is never intersected: the corner takes the x of one of its edge points), the box
// carried from label to gray pixels and tightened on the gray image (the first line inward with more than
// five non-background pixels in a row), the angle negated into the sign used from here on, and the
// document's rectangle in the frame turned by that angle (start inclusive, end exclusive).
#include <algorithm>
#include <cmath>

#include "core/debug.h"
#include "multicrop/MCDEdgeMeasure.h"

namespace mcd {
namespace {

constexpr double kSteep = 130;

class DocumentCorners {
  public:
    explicit DocumentCorners(EdgeMeasure& m)
        : m_(m), cx_(m.d->point_x + 4 * m.i), cy_(m.d->point_y + 4 * m.i) {}

    void Run() {
        bool inRange = false;
        if (m_.usable) {
            Corners();
            inRange = InRange();
        }
        BoxToGray();
        Tighten(false);
        double& angle = m_.d->theta[m_.i];
        if (!m_.usable || !inRange) {
            angle = 0;
            const int* b = box_;
            const double x[4] = {double(b[1]), double(b[1]), double(b[0]), double(b[0])};
            const double y[4] = {double(b[2]), double(b[3]), double(b[3]), double(b[2])};
            std::copy(x, x + 4, cx_);
            std::copy(y, y + 4, cy_);
        } else if (m_.in.option == 2) {
            Tighten(true);
        }
        m_.d->min_x[m_.i] = box_[0];
        m_.d->max_x[m_.i] = box_[1];
        m_.d->min_y[m_.i] = box_[2];
        m_.d->max_y[m_.i] = box_[3];
        angle = angle == 0.0 ? 0.0 : -angle;
        Range(angle);
        for (int s = 0; s < 4; ++s) {
            m_.d->slope[4 * m_.i + s] = m_.slope[s];
            m_.d->intercept[4 * m_.i + s] = m_.intercept[s];
        }
    }

  private:
    bool Steep(int s) const { return std::fabs(m_.slope[s]) >= kSteep; }

    // The x of an edge point of the steep side `s` by its slope: 1000, below 0, above 0.
    int SteepX(int s, int vertical, int negative, int positive, bool absolute) const {
        const double m = m_.slope[s];
        if ((absolute ? std::fabs(m) : m) == kVerticalSlope) return vertical;
        return m < 0 ? negative : positive;
    }

    void Corners() {
        const double* s = m_.slope;
        const double* b = m_.intercept;
        const EdgePoint* P = m_.pt;
        const EdgePoint* Q = m_.pt2;
        for (int k = 0; k < 4; ++k) {
            const int n = (k + 1) % 4;
            double x = 0;
            int line = k;
            if (!Steep(k) && !Steep(n)) {
                x = (b[n] - b[k]) / (s[k] - s[n]);
            } else if (k == 0) {
                if (!Steep(0))
                    x = SteepX(1, P[1].x, P[1].x, Q[0].x, false), line = 0;
                else
                    x = SteepX(0, P[0].x, P[0].x, Q[3].x, false), line = 1;
            } else if (k == 1) {
                if (!Steep(1))
                    x = SteepX(2, P[1].x, P[1].x, Q[0].x, false), line = 1;
                else
                    x = SteepX(1, P[1].x, P[2].x, Q[1].x, false), line = 2;
            } else if (k == 2) {
                if (!Steep(2))
                    x = SteepX(3, P[3].x, P[3].x, Q[2].x, false), line = 2;
                else
                    x = SteepX(2, P[1].x, P[2].x, Q[1].x, false), line = 3;
            } else {
                if (!Steep(3))
                    x = SteepX(0, P[0].x, P[3].x, Q[2].x, true), line = 3;
                else
                    x = SteepX(3, P[3].x, P[0].x, Q[3].x, false), line = 0;
            }
            cx_[k] = x;
            cy_[k] = s[line] * x + b[line];
        }
        static const char* kNames[4] = {"01", "12", "23", "30"};
        MDBG(3, "", "\t\t", "four intersection point:\n");
        for (int k = 0; k < 4; ++k)
            MDBG(3, "", "\t\t", "%s_(x,y) : ( %f , %f )\n", kNames[k], cx_[k], cy_[k]);
    }

    bool InRange() const {
        for (int k = 0; k < 4; ++k)
            if (!(cx_[k] >= -1000 && cx_[k] <= m_.W + 1000 && cy_[k] >= -1000 && cy_[k] <= m_.H + 1000))
                return false;
        return true;
    }

    void BoxToGray() {
        t_[0] = int((m_.wx0 + m_.left) * m_.sx);
        t_[1] = int((m_.wx1 + m_.left) * m_.sx);
        t_[2] = int((m_.wy0 + m_.top) * m_.sy);
        t_[3] = int((m_.wy1 + m_.top) * m_.sy);
        std::copy(t_, t_ + 4, box_);
    }

    // Not background at (x, y) against (x + dx, y + dy), nor at the second pixel (x + ox, y + oy) against its
    // own neighbour; outside the image counts as background.
    bool Edge(int x, int y, int dx, int dy, int ox, int oy) const {
        return !m_.Background(x, y, x + dx, y + dy) && m_.InImage(x, y) && m_.InImage(x + dx, y + dy) &&
               !m_.Background(x + ox, y + oy, x + ox + dx, y + oy + dy) && m_.InImage(x + ox, y + oy) &&
               m_.InImage(x + ox + dx, y + oy + dy);
    }

    // Lines o from `from` (step `step`) up to `to` excluded, each walking n in [n0, n1]; the first line with
    // six edge positions in a row, or `keep`.
    template <typename Test>
    int Scan(int from, int to, int step, int n0, int n1, int keep, Test edge) const {
        for (int o = from; step > 0 ? o < to : o > to; o += step) {
            int run = 0;
            for (int n = n0; n <= n1; ++n) {
                run = edge(o, n) ? run + 1 : 0;
                if (run > 5) return o;
            }
        }
        return keep;
    }

    // The box tightened from the carried one; `sides` limits each scan to its side's stretch (option 2).
    void Tighten(bool sides) {
        const int W = m_.W, H = m_.H;
        const int mx = int(m_.resX / 25.4), my = int(m_.resY / 25.4);
        const int* t = t_;
        const EdgePoint* P = m_.pt;
        const EdgePoint* Q = m_.pt2;
        auto right = [&](int u, int v) { return Edge(u, v, 0, 1, -1, 0); };
        auto bottom = [&](int r, int c) { return Edge(c, r, 1, 0, 0, -1); };
        auto leftE = [&](int c, int r) { return Edge(c, r, 0, 1, 1, 0); };
        auto topE = [&](int r, int c) { return Edge(c, r, 1, 0, 0, 1); };
        if (!sides) {
            const int r0 = t[1] + mx >= W ? W - 1 : t[1] + mx;
            box_[1] = Scan(r0, std::max(1, t[1] - mx), -1, t[2], t[3] - 2, t[1], right);
            const int b0 = t[3] + my >= H ? H - 1 : t[3] + my;
            box_[3] = Scan(b0, std::max(1, t[3] - my), -1, t[0], box_[1] - 2, t[3], bottom);
            box_[0] =
                Scan(std::max(0, t[0] - mx), std::min(W - 2, t[0] + mx), 1, t[2], box_[3] - 2, t[0], leftE);
            box_[2] =
                Scan(std::max(0, t[2] - my), std::min(H - 2, t[2] + my), 1, box_[0], box_[1] - 2, t[2], topE);
            return;
        }
        auto limW = [&](int v) { return v >= W - 1 ? W - 2 : v; };
        auto limH = [&](int v) { return v >= H - 1 ? H - 2 : v; };
        box_[1] = Scan(limW(t[1] + mx), std::max(1, t[1] - mx), -1, std::max(1, P[1].y - 3 * my),
                       limH(Q[1].y + 3 * my) - 1, t[1], right);
        box_[3] = Scan(limH(t[3] + my), std::max(1, t[3] - my), -1, std::max(1, Q[2].x - 3 * mx),
                       limW(P[2].x + 3 * mx) - 1, t[3], bottom);
        box_[0] = Scan(std::max(1, t[0] - mx), limW(t[0] + mx), 1, std::max(1, Q[3].y - 3 * my),
                       limH(P[3].y + 3 * my) - 1, t[0], leftE);
        box_[2] = Scan(std::max(1, t[2] - my), limH(t[2] + my), 1, std::max(1, P[0].x - 3 * mx),
                       limW(Q[0].x + 3 * mx) - 2, t[2], topE);
    }

    // Start and end along one axis from the four turned corners; a belongs to corner 3.
    static void StartEnd(double a, double b, double c, double d, int T, double* start, double* end) {
        auto agree = [](double p, double q) { return std::fabs(p - q) < 5; };
        auto disagree = [](double p, double q) { return std::fabs(p - q) > 5; };
        struct Pairing {
            double p1, p2, q1, q2;  // {p1 = a, p2} and {q1, q2}
        };
        const Pairing pairings[3] = {{a, b, c, d}, {a, c, b, d}, {a, d, b, c}};
        // The pairing's start and end when its pairs agree (or disagree) as asked.
        auto take = [&](const Pairing& p, bool firstAgrees, bool secondAgrees) {
            const bool ok1 = firstAgrees ? agree(p.p1, p.p2) : disagree(p.p1, p.p2);
            const bool ok2 = secondAgrees ? agree(p.q1, p.q2) : disagree(p.q1, p.q2);
            if (!ok1 || !ok2) return false;
            const bool otherLower = p.q1 <= p.p1;
            auto value = [&](double x, double y, bool lower) {
                if (agree(x, y)) return (x + y) / 2;
                return lower ? std::min(x, y) : std::max(x, y);
            };
            const double withA = value(p.p1, p.p2, !otherLower), without = value(p.q1, p.q2, otherLower);
            *start = otherLower ? without : withA;
            *end = otherLower ? withA : without;
            return true;
        };
        if (take(pairings[0], true, true) || take(pairings[1], true, true) ||
            take(pairings[0], true, false) || take(pairings[0], false, true) ||
            take(pairings[1], true, false) || take(pairings[1], false, true) ||
            take(pairings[2], true, true) || take(pairings[2], true, false) || take(pairings[2], false, true))
            return;
        double v[4] = {a, b, c, d};
        std::sort(v, v + 4);
        *start = int(std::fabs(v[1] - v[0])) <= T ? v[1] : v[0];
        *end = int(std::fabs(v[3] - v[2])) <= T ? v[2] : v[3];
    }

    static int RoundStart(double v) {
        const double t = std::trunc(v);
        return int(t) + (v - t >= 0.5 ? 1 : 0);
    }
    static int RoundEnd(double v, int last) {
        const double t = std::trunc(v);
        if (v - t >= 0.5) return int(t) + 2;
        return int(t) == last ? last : int(t) + 1;
    }

    void Range(double a) {
        double X[4], Y[4];
        const double c = std::cos(a), s = std::sin(a);
        for (int k = 0; k < 4; ++k) {
            X[k] = a == 0.0 ? cx_[k] : c * cx_[k] + s * cy_[k];
            Y[k] = a == 0.0 ? cy_[k] : c * cy_[k] - s * cx_[k];
        }
        const int T = int(m_.resY * 1.3 / 25.4);
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        StartEnd(X[3], X[2], X[1], X[0], T, &x0, &x1);
        StartEnd(Y[3], Y[0], Y[1], Y[2], T, &y0, &y1);
        const int i = m_.i;
        m_.d->str_x[i] = RoundStart(x0);
        m_.d->end_x[i] = RoundEnd(x1, m_.W - 1);
        m_.d->str_y[i] = RoundStart(y0);
        m_.d->end_y[i] = RoundEnd(y1, m_.H - 1);
        MDBG(3, "", "\t\t", "after translation range:\nstr_x :  %d\nend_x :  %d\nsrt_y :  %d\nend_y :  %d\n",
             m_.d->str_x[i], m_.d->end_x[i], m_.d->str_y[i], m_.d->end_y[i]);
    }

    EdgeMeasure& m_;
    double* cx_;
    double* cy_;
    int t_[4] = {};    // carried box: min_x, max_x, min_y, max_y
    int box_[4] = {};  // tightened
};

}  // namespace

void FindCorners(EdgeMeasure& m) {
    DocumentCorners(m).Run();
}

}  // namespace mcd

// Border corrections of a searched document rectangle (turned frame of angle a, radians, gray pixels,
// sides inclusive), applied only below 0.006 rad: a side moved out to its outermost sample where the
// document protrudes there, or to the image edge where the document lies against it (single-document
// mode); then each side inside a reduce margin set to the image edge, or back to the old rectangle, by the
// brightness of the image's edge line along the document and beyond it. The backing is dark (bright
// means above D) or another (background means strictly between D and U).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/debug.h"
#include "multicrop/MCDEdgeMeasure.h"

namespace mcd {
namespace {

constexpr double kSmallAngle = 0.006;
enum Side { kLeft, kRight, kTop, kBottom };

class BorderCorrection {
  public:
    BorderCorrection(const EdgeMeasure& m, const BorderInput& b, SideRect* ori)
        : m_(m), b_(b), r_(*ori), W_(m.W), H_(m.H) {}

    void Run() {
        if (std::fabs(b_.angle) >= kSmallAngle) return;
        if (m_.modeValue == 1 || m_.modeValue == 2) {
            Protrusions();
            BorderContact();
            Log();
        }
        MDBG(2, "", "", "\n[%s]\n", "DetectEdge in (L16220)");
        if (Arbitrate()) Log();
        MDBG(2, "", "", "\n[%s]\n", "DetectEdge in (L16641)");
    }

  private:
    bool Dark() const { return m_.darkBacking; }
    // A mean that counts: above `threshold` on the dark backing, strictly inside (D, U) on another.
    bool Counts(double mean, int threshold) const {
        return Dark() ? mean > std::max(threshold, b_.D) : mean > b_.D && mean < b_.U;
    }
    // Outside [D, U]: not background on another backing.
    bool Foreign(double mean) const { return mean < b_.D || mean > b_.U; }

    // Mean of columns [x0, x1) by rows [y0, y1), both clipped to the image's far ends; false when a first
    // line is negative or nothing is left.
    bool Mean(int x0, int x1, int y0, int y1, double* mean) const {
        if (x0 < 0 || y0 < 0) return false;
        x1 = std::min(x1, W_);
        y1 = std::min(y1, H_);
        if (x1 <= x0 || y1 <= y0) return false;
        int64_t sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += m_.P(x, y);
        *mean = double(sum) / (double(x1 - x0) * double(y1 - y0));
        return true;
    }

    // The sample's 10 pixels along (dx, dy) inward and the 5 x 5 block 6 to 10 pixels in, beside them.
    double Patch(int x, int y, int dx, int dy) const {
        int64_t sum = 0;
        for (int k = 1; k <= 10; ++k) sum += m_.P(x + k * dx, y + k * dy);
        for (int a = 6; a <= 10; ++a)
            for (int c = 0; c < 5; ++c) sum += dx != 0 ? m_.P(x + a * dx, y + c) : m_.P(x + c, y + a * dy);
        return double(sum) / 35.0;
    }

    // Allowance for a side against its outermost sample: the drift of the turned side over the length
    // across it on the dark backing; on another one, 10 px.
    int Allowance(int across) const {
        return Dark() ? std::abs(int(std::abs(across) * std::tan(b_.angle))) + 2 : 10;
    }

    // One side moved out to its sample where the sample lies beyond it and its patch counts.
    void Protrude(Side s, int allowance) {
        const EdgePoint p = b_.extreme[s];
        const int xk = p.x, yk = p.y;
        int* side = s == kLeft ? &r_.strX : s == kRight ? &r_.endX : s == kTop ? &r_.strY : &r_.endY;
        const int at = s == kLeft || s == kRight ? xk : yk;
        const int dist = std::abs(at - *side);
        if (dist <= allowance || !m_.InImage(xk, yk) || m_.P(xk, yk) < 41) return;
        bool room = false, beyond = false;
        double patch = 0;
        switch (s) {
            case kLeft:
                room = xk != 0 && yk < H_ - 6 && xk < W_ - 12;
                beyond = xk < *side;
                if (room) patch = Patch(xk, yk, 1, 0);
                break;
            case kRight:
                room = xk != 0 && yk < H_ - 6 && xk >= 11;
                beyond = xk > *side;
                if (room) patch = Patch(xk, yk, -1, 0);
                break;
            case kTop:
                room = yk != 0 && yk < H_ - 12 && xk < W_ - 6;
                beyond = yk < *side;
                if (room) patch = Patch(xk, yk, 0, 1);
                break;
            case kBottom:
                room = yk > 10 && xk < W_ - 6;
                beyond = yk > *side;
                if (room) patch = Patch(xk, yk, 0, -1);
                break;
        }
        if (!room || !beyond || !Counts(patch, dist > 100 ? 30 : 80)) return;
        *side = at;
        flag_[s] = true;
    }

    void Protrusions() {
        const int devV = Allowance(r_.endY - r_.strY);
        Protrude(kLeft, devV);
        Protrude(kRight, devV);
        const int devH = Allowance(r_.endX - r_.strX);
        Protrude(kTop, devH);
        Protrude(kBottom, devH);
    }

    // Near the image edge: within the allowance on the dark backing, within 10 px on another.
    bool Near(int gap, int allowance) const { return Dark() ? gap <= allowance : gap <= 10; }

    void BorderContact() {
        const int devV = Allowance(r_.endY - r_.strY), devH = Allowance(r_.endX - r_.strX);
        const double s = std::sin(b_.angle), c = std::cos(b_.angle);
        double mean = 0;
        const EdgePoint l = b_.extreme[kLeft], rt = b_.extreme[kRight];
        const EdgePoint t = b_.extreme[kTop], bt = b_.extreme[kBottom];
        if (l.x == 0 && r_.strX > 0 && Near(r_.strX, devV) && Mean(0, r_.strX, r_.strY, r_.endY, &mean) &&
            Counts(mean, 80)) {
            r_.strX = int(-l.y * s);
            flag_[kLeft] = true;
        }
        if (rt.x == W_ - 1 && r_.endX < W_ - 1 && Near(W_ - 1 - r_.endX, devV) &&
            Mean(r_.endX, W_ - 1, r_.strY, r_.endY, &mean) && Counts(mean, 80)) {
            r_.endX = int((W_ - 1) * c - rt.y * s);
            flag_[kRight] = true;
        }
        if (t.y == 0 && r_.strY > 0 && Near(r_.strY, devH) && Mean(r_.strX, r_.endX, 0, r_.strY, &mean) &&
            Counts(mean, 80)) {
            r_.strY = int(t.x * s);
            flag_[kTop] = true;
        }
        if (bt.y == H_ - 1 && r_.endY < H_ - 1 && Near(H_ - 1 - r_.endY, devH) &&
            Mean(r_.strX, r_.endX, r_.endY, H_ - 1, &mean) && Counts(mean, 80)) {
            r_.endY = int(bt.x * s + (H_ - 1) * c);
            flag_[kBottom] = true;
        }
    }

    // Mean of the image's edge line of side s along [from, to), and over the longer part outside it.
    bool EdgeMeans(Side s, int from, int to, double* in, double* out) const {
        const bool column = s == kLeft || s == kRight;
        const int n = column ? H_ : W_;
        const int line = s == kLeft || s == kTop ? 0 : (column ? W_ : H_) - 1;
        auto mean = [&](int a, int b, double* m) {
            return column ? Mean(line, line + 1, a, b, m) : Mean(a, b, line, line + 1, m);
        };
        if (!mean(from, to, in)) return false;
        return from >= n - to ? mean(0, from, out) : mean(to, n, out);
    }

    // Mean of column (or row) `line` over the old rectangle's span, when the line is in the image.
    bool LineMean(bool column, int line, int from, int to, double* mean) const {
        if (line < 0 || line >= (column ? W_ : H_)) return false;
        return column ? Mean(line, line + 1, from, to, mean) : Mean(from, to, line, line + 1, mean);
    }

    bool Arbitrate() {
        const SideRect& o = b_.old;
        const double phi = -b_.angle, c = std::cos(phi), s = std::sin(phi);
        const int x1 = int(o.strX * c - o.strY * s), y1 = int(o.strX * s + o.strY * c);
        const int x2 = int(o.endX * c - o.endY * s), y2 = int(o.endX * s + o.endY * c);
        if (!(0 < x1 && x1 < x2 && x2 < W_ && 0 < y1 && y1 < y2 && y2 < H_)) return false;
        const double L = m_.left * m_.sx, T = m_.top * m_.sy, R = W_ - m_.right * m_.sx,
                     B = H_ - m_.bottom * m_.sy;
        const int xo = int(r_.strX * c - r_.strY * s), yo = int(r_.strX * s + r_.strY * c);
        const int xo2 = int(r_.endX * c - r_.endY * s), yo2 = int(r_.endX * s + r_.endY * c);
        const bool inside[4] = {xo <= L && x1 <= L, xo2 >= R && x2 >= R, yo <= T && y1 <= T,
                                yo2 >= B && y2 >= B};
        const int spanFrom[4] = {y1, y1, x1, x1}, spanTo[4] = {y2, y2, x2, x2};
        const bool awayX = x1 > L || W_ - x2 > L, awayY = y1 > T || H_ - y2 > T;
        bool keepOld[4] = {};
        for (int k = 0; k < 4; ++k) {
            const Side side = Side(k);
            double in = 0, out = 0;
            if (!inside[k] || !EdgeMeans(side, spanFrom[k], spanTo[k], &in, &out)) continue;
            if (Dark()) {
                if (in >= 66 && out >= 66 && (k < 2 ? awayY : awayX)) keepOld[k] = true;
                if (out < 65 && in >= 66 && !flag_[k]) ToEdge(side);
            } else if (Foreign(in) && out > b_.D && out < b_.U && !flag_[k]) {
                ToEdge(side);
                Log();
            }
        }
        if (!Dark()) return false;
        // Second pass: a side brought in from the old one, past a dark line two thirds of the way.
        double mean = 0;
        if (xo <= L && x1 >= L && LineMean(true, int(2 * std::abs(x1 - xo) / 3), y1, y2, &mean) && mean < 65)
            r_.strX = o.strX;
        if (yo <= T && y1 >= T && LineMean(false, int(2 * std::abs(y1 - yo) / 3), x1, x2, &mean) && mean < 65)
            r_.strY = o.strY;
        if (xo2 >= R && x2 <= R && LineMean(true, W_ - int(2 * std::abs(x2 - xo2) / 3), y1, y2, &mean) &&
            mean < 65)
            r_.endX = o.endX;
        if (yo2 >= B && y2 <= B && LineMean(false, H_ - int(2 * std::abs(y2 - yo2) / 3), x1, x2, &mean) &&
            mean < 65)
            r_.endY = o.endY;
        if (keepOld[kLeft]) r_.strX = o.strX;
        if (keepOld[kRight]) r_.endX = o.endX;
        if (keepOld[kTop]) r_.strY = o.strY;
        if (keepOld[kBottom]) r_.endY = o.endY;
        return true;
    }

    void ToEdge(Side s) {
        switch (s) {
            case kLeft:
                r_.strX = 0;
                break;
            case kRight:
                r_.endX = W_ - 1;
                break;
            case kTop:
                r_.strY = 0;
                break;
            case kBottom:
                r_.endY = H_ - 1;
                break;
        }
    }

    void Log() const {
        MDBG(3, "", "\t\t", "-angle=%f\nOriStrX=%d\nOriStrY=%d\nOriEndX=%d\nOriEndY=%d\n", -b_.angle, r_.strX,
             r_.strY, r_.endX, r_.endY);
    }

    const EdgeMeasure& m_;
    const BorderInput& b_;
    SideRect& r_;
    int W_, H_;
    bool flag_[4] = {};
};

}  // namespace

void CorrectBorders(const EdgeMeasure& m, const BorderInput& b, SideRect* ori) {
    if (m.W < 1 || m.H < 1) return;
    BorderCorrection(m, b, ori).Run();
}

}  // namespace mcd

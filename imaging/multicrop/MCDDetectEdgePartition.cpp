// Measurement of one found document on its own edges, first stage: from its outline in the label image
// (label pixels, x right, y down) the eight points where it touches its box, a side line fitted to a
// stretch near each box corner (y = slope x + intercept, slope 1000 for x = intercept), the edge points
// carried into the gray image (gray pixels) and refined there, the sides' angles (radians, atan(-slope),
// folded into [-pi/4, pi/4]) and the products of neighbouring slopes. The later stages decide the angle,
// find the corners and range, and refine the angle (MCDEdgeMeasure.h gives the signs).
#include "multicrop/MCDDetectEdgePartition.h"

#include <algorithm>
#include <cmath>

#include "core/debug.h"
#include "multicrop/MCDEdgeMeasure.h"
#include "multicrop/MCDLeastSquare.h"
#include "multicrop/MCDOwnership.h"

namespace mcd {

// Turns the outline of one document into four side lines with their angles, all kept in one
// EdgeMeasure that the later stages go on working with. The constructor settles what counts as
// background and copies the label box; SideMeasure then finds the contact points, picks a stretch
// per side, fits it, and only afterwards moves the points to gray pixels. MCDDetectEdgePartition
// runs the stages in a fixed order, because each builds on what the previous one left in the
// shared object. A missing contact point ends the measurement before any line is fitted.
EdgeMeasure::EdgeMeasure(const MCDBoundaryInput& input, MCDDocumentLists* lists, int serial, int mode)
    : in(input),
      d(lists),
      i(serial),
      modeValue(mode),
      resX(input.IsScaled300dpi == 1 ? 600 : input.resolution_X),
      resY(input.IsScaled300dpi == 1 ? 600 : input.resolution_Y),
      W(int(input.xsize)),
      H(int(input.ysize)),
      sx(input.ScaleRatio_X),
      sy(input.ScaleRatio_Y),
      left(input.left_reduce_px),
      top(input.up_reduce_px),
      right(input.right_reduce_px),
      bottom(input.down_reduce_px) {
    darkBacking = input.pNi == nullptr || input.pNi->InImage.BackgroundColor == 0;
    // On a backing that is not dark the background is a band around the measured level: level 200
    // accepts 180 to 220. On a dark one only the upper limit moves, and only when the level
    // exceeds kDarkLevel.
    if (!darkBacking) {
        lo = input.background_level - 20;
        hi = input.background_level + 20;
    } else if (input.background_level > kDarkLevel) {
        hi = input.background_level + 20;  // a lid lighter than the dark window is still background
    }
    ownLabel = lists->area_color != nullptr ? lists->area_color[serial] : 0;
    // Copied because FindCorners later overwrites the box in the lists with gray pixels, while the
    // scans here need label pixels.
    wx0 = lists->min_x[serial];
    wx1 = lists->max_x[serial];
    wy0 = lists->min_y[serial];
    wy1 = lists->max_y[serial];
}

// Needs in.owners to be set. Owner 0 means that no document holds the pixel, so it is not foreign;
// with ownLabel 0, a pixel of any owner is.
bool EdgeMeasure::Foreign(int64_t x, int64_t y) const {
    const int owner = in.owners->OwnerOfGray(x, y);
    return owner != 0 && owner != ownLabel;
}

// The difference is signed: only a pixel more than 36 levels brighter than its neighbour is
// refused. In a band of 180 to 220, 215 beside 170 is not background, but 185 beside 215 is.
// Positions off the image give false, so a caller that wants them treated as background must test
// InImage itself.
bool EdgeMeasure::Background(int64_t x, int64_t y, int64_t qx, int64_t qy) const {
    if (!InImage(x, y) || !InImage(qx, qy)) return false;
    const int p = P(x, y);
    return p >= lo && p <= hi && p - P(qx, qy) <= 36;
}

namespace {

// One line of a scan: `count` positions from (x, y) in steps (dx, dy).
struct ScanLine {
    int x, y, dx, dy, count;
};

class SideMeasure {
  public:
    explicit SideMeasure(EdgeMeasure& m) : m_(m) {}

    // The widths and fits come before ToGray because they compare the points with the label box;
    // once the points are in gray pixels the two no longer share a scale.
    bool Run() {
        if (!EdgePoints()) return false;
        EdgeWidths();
        for (int s = 0; s < 4; ++s) FitSide(s);
        for (int k = 0; k < 4; ++k) {
            m_.pt[k] = ToGray(m_.pt[k], k, false);
            m_.pt2[k] = ToGray(m_.pt2[k], k, true);
        }
        Angles();
        return true;
    }

  private:
    // Modes 1 and 2 take every label except 255 as the document; mode 0 takes only this document's
    // own label, so a neighbour reaching into the box is passed over.
    bool Doc(int x, int y) const {
        if (x < 0 || y < 0 || uint64_t(x) >= m_.in.label_width || uint64_t(y) >= m_.in.label_height)
            return false;
        const int v = m_.in.label_image[uint64_t(y) * m_.in.label_width + uint64_t(x)];
        return m_.modeValue == 1 || m_.modeValue == 2 ? v != 255 : v == m_.d->area_color[m_.i];
    }

    // The first document pixel of the line, if any.
    bool First(const ScanLine& r, EdgePoint* p) const {
        for (int k = 0, x = r.x, y = r.y; k < r.count; ++k, x += r.dx, y += r.dy)
            if (Doc(x, y)) {
                *p = {x, y};
                return true;
            }
        return false;
    }

    // Lines across the box from (x, y) on, each `n` long in steps (dx, dy), moving by (ox, oy) while
    // `more` holds for the line's position along the move.
    template <typename More>
    bool Search(int x, int y, int ox, int oy, int dx, int dy, int n, More more, EdgePoint* p) const {
        for (; more(ox != 0 ? x : y); x += ox, y += oy)
            if (First({x, y, dx, dy, n}, p)) return true;
        return false;
    }

    // The points run clockwise: pt[0] and pt2[0] are the left and right ends of the top contact,
    // pt[1] and pt2[1] the upper and lower ends of the right one, pt[2] and pt2[2] the right and
    // left ends of the bottom one, pt[3] and pt2[3] the lower and upper ends of the left one. Each
    // search stops at the middle of the box. A box under three pixels wide or high fails: for y0 =
    // 10, y1 = 11 the middle is 10 and no row lies above it.
    bool EdgePoints() {
        const int x0 = m_.wx0, x1 = m_.wx1, y0 = m_.wy0, y1 = m_.wy1;
        const int midX = int((x1 - x0) * 0.5 + x0), midY = int((y1 - y0) * 0.5 + y0);
        const int nx = x1 - x0 + 1, ny = y1 - y0 + 1;
        auto below = [](int lim) { return [lim](int v) { return v < lim; }; };
        auto above = [](int lim) { return [lim](int v) { return v > lim; }; };
        EdgePoint* pt = m_.pt;
        EdgePoint* pt2 = m_.pt2;
        const struct {
            bool found;
            const char* name;
        } points[8] = {
            {Search(x0, y0, 0, 1, 1, 0, nx, below(midY), &pt[0]), "pt_x[0]"},
            {Search(x1, y0, 0, 1, -1, 0, nx, below(midY), &pt2[0]), "pt2_x[0]"},
            {Search(x1, y0, -1, 0, 0, 1, ny, above(midX), &pt[1]), "pt_x[1]"},
            {Search(x1, y1, -1, 0, 0, -1, ny, above(midX), &pt2[1]), "pt2_x[1]"},
            {Search(x1, y1, 0, -1, -1, 0, nx, above(midY), &pt[2]), "pt_x[2]"},
            {Search(x0, y1, 0, -1, 1, 0, nx, above(midY), &pt2[2]), "pt2_x[2]"},
            {Search(x0, y1, 1, 0, 0, -1, ny, below(midX), &pt[3]), "pt_x[3]"},
            {Search(x0, y0, 1, 0, 0, 1, ny, below(midX), &pt2[3]), "pt2_x[3]"},
        };
        for (const auto& p : points)
            if (!p.found) {
                MDBG(3, "", "\t\t", "\n  [%s:%d]  \n  Didn't find out %s point!\n", __FILE_NAME__, __LINE__,
                     p.name);
                return false;
            }
        return true;
    }

    // Splits the box outline at the eight points, clockwise from the upper left corner: two legs
    // at each corner (0-1, 3-4, 6-7, 9-10) and the contact on each side (2, 5, 8, 11). An upright
    // document has long contacts and legs near 0; a turned one has long legs and short contacts.
    void EdgeWidths() {
        const EdgePoint* pt = m_.pt;
        const EdgePoint* pt2 = m_.pt2;
        const int w[12] = {pt2[3].y - m_.wy0,  pt[0].x - m_.wx0,   pt2[0].x - pt[0].x, m_.wx1 - pt2[0].x,
                           pt[1].y - m_.wy0,   pt2[1].y - pt[1].y, m_.wy1 - pt2[1].y,  m_.wx1 - pt[2].x,
                           pt[2].x - pt2[2].x, pt2[2].x - m_.wx0,  m_.wy1 - pt[3].y,   pt[3].y - pt2[3].y};
        std::copy(w, w + 12, m_.edgeWidth);
        for (int k = 0; k < 8; ++k)
            MDBG(3, "", "\t\t",
                 "( pt_x[%d]  , pt_y[%d]  ) : ( %d , %d ) ( pt2_x[%d]  , pt2_y[%d]  ) : ( %d , %d )\n", k % 4,
                 k % 4, pt[k % 4].x, pt[k % 4].y, k % 4, k % 4, pt2[k % 4].x, pt2[k % 4].y);
        for (int k = 0; k < 12; ++k) MDBG(3, "", "\t\t", "edge_width[%d]  : %d\n", k, w[k]);
    }

    // A stretch of the outline: positions along x (rows false) or y, [start, end), length L, scanned from
    // the box side inward; the end points next to its first and last samples.
    struct Stretch {
        // Place on the box outline. Both legs of the upper right corner carry 3 and both of the
        // lower left carry 8, so the direction has to be read from alongY.
        int flag;
        bool alongY;
        int start, end, length;
        bool fromFar;  // the scan starts at the box's far side (right or bottom)
        EdgePoint* first;
        EdgePoint* last;
    };

    // Each side first tries the corner it starts from, then the contact that follows, then the
    // next corner, and needs more than 40 pixels. Of a corner's two legs the longer one wins: e[0]
    // = 200 and e[1] = 30 select tlRows, sampled along y, since the outline there is steep and
    // rows cross it cleanly.
    Stretch Choose(int s) {
        const int* e = m_.edgeWidth;
        EdgePoint* pt = m_.pt;
        EdgePoint* pt2 = m_.pt2;
        const int x0 = m_.wx0, x1 = m_.wx1, y0 = m_.wy0, y1 = m_.wy1;
        const Stretch tlRows{0, true, y0, pt2[3].y, e[0], false, &pt[0], &pt2[3]};
        const Stretch tlCols{1, false, x0, pt[0].x, e[1], false, &pt2[3], &pt[0]};
        const Stretch top{2, false, pt[0].x, pt2[0].x, e[2], false, &pt[0], &pt2[0]};
        const Stretch trCols{3, false, pt2[0].x, x1, e[3], false, &pt2[0], &pt[1]};
        const Stretch trRows{3, true, y0, pt[1].y, e[4], true, &pt2[0], &pt[1]};
        const Stretch rightC{4, true, pt[1].y, pt2[1].y, e[5], true, &pt[1], &pt2[1]};
        const Stretch brRows{5, true, pt2[1].y, y1, e[6], true, &pt2[1], &pt[2]};
        const Stretch brCols{6, false, pt[2].x, x1, e[7], true, &pt[2], &pt2[1]};
        const Stretch bottomC{7, false, pt2[2].x, pt[2].x, e[8], true, &pt2[2], &pt[2]};
        const Stretch blCols{8, false, x0, pt2[2].x, e[9], true, &pt[3], &pt2[2]};
        const Stretch blRows{8, true, pt[3].y, y1, e[10], false, &pt[3], &pt2[2]};
        const Stretch leftC{9, true, pt2[3].y, pt[3].y, e[11], false, &pt2[3], &pt[3]};
        auto usable = [&](int a, int b) { return e[a] > 40 || e[b] > 40; };
        // A claim lasts for one side only. It keeps the next side from fitting the same corner
        // again and sends it on to its contact.
        const bool wasClaimed = claimed_;
        claimed_ = false;
        switch (s) {
            case 0:
                if (usable(0, 1)) return e[0] > 40 && e[1] < e[0] ? tlRows : tlCols;
                if (e[2] > 40) return top;
                if (usable(3, 4)) return claimed_ = true, (e[3] > 40 && e[3] > e[4] ? trCols : trRows);
                break;
            case 1:
                if (!wasClaimed && usable(3, 4)) return e[3] < e[4] ? trRows : trCols;
                if (e[5] > 40) return rightC;
                if (usable(6, 7)) return claimed_ = true, (e[6] > 40 && e[7] < e[6] ? brRows : brCols);
                break;
            case 2:
                if (!wasClaimed && usable(6, 7)) return e[6] < e[7] ? brCols : brRows;
                if (e[8] > 40) return bottomC;
                if (usable(9, 10)) return claimed_ = true, (e[9] > 40 && e[10] < e[9] ? blCols : blRows);
                break;
            default:
                if (!wasClaimed && usable(9, 10)) return e[9] < e[10] ? blRows : blCols;
                if (e[11] > 40) return leftC;
                if (usable(0, 1)) return e[0] > 40 && e[1] < e[0] ? tlRows : tlCols;
                break;
        }
        // No usable stretch: no samples; sides 0 and 3 pass the end points of the first stretch.
        Stretch none = tlRows;
        // Length 0 keeps FitSide from sampling; the flag stays 0 and the direction stays along y,
        // as copied from tlRows.
        none.length = 0;
        if (s == 1 || s == 2) none.first = none.last = nullptr;
        return none;
    }

    // Samples the stretch at steps of a twentieth of its length, leaving out one step at either
    // end, where the corner would bend the line. A length of 59 gives step 2 and 28 positions,
    // from 2 to 56; with room for 22 the sampling ends at 44 if every line hits. Lines that meet
    // no document pixel use up no room.
    void FitSide(int s) {
        const Stretch st = Choose(s);
        int vx[35] = {}, vy[35] = {};
        int n = 0;
        const int room = st.flag == 0 && s == 0 ? 35 : 22;
        const int step = int(0.05 * st.length);
        const int x0 = m_.wx0, x1 = m_.wx1, y0 = m_.wy0, y1 = m_.wy1;
        for (int p = st.start + step; st.length > 0 && step > 0 && p < st.end - step && n < room; p += step) {
            ScanLine r{};
            if (st.alongY)
                r = st.fromFar ? ScanLine{x1, p, -1, 0, x1 - x0 + 1} : ScanLine{x0, p, 1, 0, x1 - x0 + 1};
            else
                r = st.fromFar ? ScanLine{p, y1, 0, -1, y1 - y0 + 1} : ScanLine{p, y0, 0, 1, y1 - y0 + 1};
            EdgePoint q;
            if (First(r, &q)) {
                vx[n] = q.x;
                vy[n] = q.y;
                ++n;
            }
        }
        MDBG(3, "", "\t\t", "\n  [%s:%d]  \n  flag_pt : %d\n", __FILE_NAME__, __LINE__, st.flag);
        m_.flagPt[s] = st.flag;
        m_.byRows[s] = st.alongY;
        m_.samples[s] = std::min(n, 28);
        int zero[4] = {};
        int* ends[4] = {&zero[0], &zero[1], &zero[2], &zero[3]};
        if (st.first != nullptr) {
            ends[0] = &st.first->x;
            ends[1] = &st.first->y;
            ends[2] = &st.last->x;
            ends[3] = &st.last->y;
        }
        m_.slope[s] = MCDLeastSquare(vx, vy, std::min(n, 28), &m_.intercept[s], &m_.error[s], ends[0],
                                     ends[1], ends[2], ends[3]);
    }

    // Point k (second of the side when `second`) from analysis to gray pixels, then refined there.
    EdgePoint ToGray(EdgePoint p, int k, bool second) const {
        const auto lw = int64_t(m_.in.label_width), lh = int64_t(m_.in.label_height);
        // A point within a few pixels of the analysis image's border is taken to continue to the
        // page border, so the cut margin is added outwards. With left = 8 and scale 2, x = 1
        // becomes -7 and maps to 2; unmoved it would map to 18.
        if (p.x <= 2) p.x -= int(m_.left);
        if (p.y <= 2) p.y -= int(m_.top);
        if (p.x >= lw - 3) p.x += int(m_.right);
        if (p.y >= lh - 3) p.y += int(m_.bottom);
        const int X = std::clamp(int((p.x + m_.left) * m_.sx), 0, std::max(0, m_.W - 1));
        const int Y = std::clamp(int((p.y + m_.top) * m_.sy), 0, std::max(0, m_.H - 1));
        return Refine(X, Y, k, second);
    }

    // The refinement window of point k: outer lines (rows when `rows`) from the outside of the document
    // inward, the inner scan along each also from the outside.
    struct Window {
        bool rows;
        int outerFrom, outerTo, innerFrom, innerTo;  // to: excluded
    };

    Window WindowOf(int X, int Y, int k, bool second) const {
        // About one millimetre either way: 11 pixels at 300 dpi. A `from` larger than its `to`
        // makes the scan run backwards, which is how each case starts outside the document.
        const int mx = int(m_.resX / 25.4), my = int(m_.resY / 25.4);
        switch (k * 2 + (second ? 1 : 0)) {
            case 0:
                return {true, Y - my, Y + my, X - mx, X + mx};
            case 1:
                return {true, Y - my, Y + my, X + mx, X - mx};
            case 2:
                return {false, X + mx, X - mx, Y - my, Y + my};
            case 3:
                return {false, X + mx, X - mx, Y + my, Y - my};
            case 4:
                return {true, Y + my, Y - my, X + mx, X - mx};
            case 5:
                return {true, Y + my, Y - my, X - mx, X + mx};
            case 6:
                return {false, X - mx, X + mx, Y + my, Y - my};
            default:
                return {false, X - mx, X + mx, Y - my, Y + my};
        }
    }

    // Moves a mapped point onto the edge seen in the gray image: the first line from outside that
    // shows enough non-background decides, and without one the mapped point is kept.
    EdgePoint Refine(int X, int Y, int k, bool second) const {
        Window w = WindowOf(X, Y, k, second);
        const int outerMax = (w.rows ? m_.H : m_.W) - 1, innerMax = (w.rows ? m_.W : m_.H) - 2;
        if (innerMax < 1 || outerMax < 0) return {X, Y};
        // These limits keep the neighbours read below inside the image: n - id needs one spare
        // pixel at both ends, and o + od goes no further than outerTo. Background returns false
        // off the image, which would pass for document.
        w.outerFrom = std::clamp(w.outerFrom, 0, outerMax);
        w.outerTo = std::clamp(w.outerTo, 0, outerMax);
        w.innerFrom = std::clamp(w.innerFrom, 1, innerMax);
        w.innerTo = std::clamp(w.innerTo, 1, innerMax);
        const int od = w.outerTo >= w.outerFrom ? 1 : -1, id = w.innerTo >= w.innerFrom ? 1 : -1;
        const int lim = w.rows ? int(m_.resY * 1.5 / 25.4 + 1 + m_.top * m_.sy)
                               : int(m_.resX * 1.5 / 25.4 + 1 + m_.left * m_.sx);
        const int mapped = w.rows ? Y : X;
        auto at = [&](int o, int n) { return w.rows ? EdgePoint{n, o} : EdgePoint{o, n}; };
        // Background at (o, n) against the previous pixel of the inner scan, or the pixel one line inward.
        auto background = [&](int o, int n) {
            // A pixel counts as document only when both tests fail, so a mark one line thick does
            // not stop the search.
            const EdgePoint p = at(o, n), q = at(o, n - id), p2 = at(o + od, n), q2 = at(o + od, n - id);
            return m_.Background(p.x, p.y, q.x, q.y) || m_.Background(p2.x, p2.y, q2.x, q2.y);
        };
        // The left end of the bottom contact is judged by the total on a line instead of by a run.
        // At 300 dpi 9 pixels are enough, or more than 2 above a non-empty previous line: 4 then 7
        // is accepted, 4 then 6 is not.
        const bool counting = k == 2 && second;
        const int enough = int(m_.resX * 3 / 100);
        int previous = 0;
        for (int o = w.outerFrom; o != w.outerTo; o += od) {
            int run = 0, count = 0, candidate = -1;
            for (int n = w.innerFrom; n != w.innerTo; n += id) {
                if (background(o, n)) {
                    run = 0;
                    continue;
                }
                if (candidate < 0) candidate = n;
                ++count;
                // The sixth pixel of the run is returned, not its first: a run that begins at 100
                // going right gives 105.
                if (!counting && ++run == 6) return std::abs(o - mapped) < lim ? at(o, n) : EdgePoint{X, Y};
            }
            if (counting && (count >= enough || (previous != 0 && count > previous + 2)))
                return candidate >= 0 && std::abs(o - mapped) < lim ? at(o, candidate) : EdgePoint{X, Y};
            previous = count;
        }
        return {X, Y};
    }

    void Angles() {
        for (int s = 0; s < 4; ++s) {
            // Folding makes all four sides comparable: slope 0.1 and its perpendicular -10 both
            // give about -0.0997. The vertical marker 1000 folds to just under 0.001 and so
            // becomes exactly 0.
            double t = std::atan(-m_.slope[s]);
            if (t > M_PI / 4) t -= M_PI / 2;
            if (t < -M_PI / 4) t += M_PI / 2;
            m_.theta[s] = std::fabs(t) < 0.001 ? 0.0 : t;
        }
        for (int k = 0; k < 4; ++k) {
            // A product near -1 means that neighbouring sides are perpendicular; entry 3 pairs
            // side 3 with side 0. The vertical marker would spoil this, as 1000 x 0.005 is 5, so a
            // vertical beside a nearly level side is set to -1 directly.
            const double a = m_.slope[k], b = m_.slope[(k + 1) % 4];
            const bool crossed = (a == kVerticalSlope && std::fabs(b) < 0.006) ||
                                 (b == kVerticalSlope && std::fabs(a) < 0.006);
            m_.multi[k] = crossed ? -1.0 : a * b;
        }
        // Keeps the intercepts as fitted, in label pixels.
        std::copy(m_.intercept, m_.intercept + 4, m_.fitted);
        for (int s = 0; s < 4; ++s)
            MDBG(3, "", "\t\t", "multi[%d]: %f\ntheta[%d]: %f\nslope[%d]: %f\nerror[%d]: %f\n", s,
                 m_.multi[s], s, m_.theta[s], s, m_.slope[s], s, m_.error[s]);
    }

    EdgeMeasure& m_;
    // Carries state from one side to the next, so Choose must be called once per side, in the
    // order 0 to 3.
    bool claimed_ = false;
};

}  // namespace

// On false the slopes and angles have not been computed, so the later stages must not run.
bool MeasureSides(EdgeMeasure& m) {
    return SideMeasure(m).Run();
}

}  // namespace mcd

int MCDDetectEdgePartition(const MCDBoundaryInput& in, MCDDocumentLists* docs, int serial_num, int modeValue,
                           bool axisBox) {
    uint64_t start = 0;
    MGetTickCount(&start);
    MDBG(3, "", "\t\t", "\n  =>In %s <MCDDetect> \n  [%s:%d]  \n", __func__, __FILE_NAME__, __LINE__);
    MDBG(3, "", "\t\t", "\n  [%s:%d]  \n  (serial_num) : %d\n", __FILE_NAME__, __LINE__, serial_num);
    MDBG(2, "", "", "\n[%s]\n", "DetectEdge in");
    mcd::EdgeMeasure m(in, docs, serial_num, modeValue);
    m.axisBox = axisBox;
    if (!mcd::MeasureSides(m)) {
        // Start lies beyond end, which marks the range as empty; the box in the lists still holds
        // label pixels.
        docs->str_x[serial_num] = docs->str_y[serial_num] = -1000;
        docs->end_x[serial_num] = docs->end_y[serial_num] = -10000;
        MDBG(3, "", "\t\t", "\n  <=Out %s <MCDDetect> \n [%s:%d]  \n", __func__, __FILE_NAME__, __LINE__);
        uint64_t end = start;
        MGetTickCount(&end);
        MDBG(kLevelTiming, "", "\t\t", "\n[%s:%d] Time=%ld ms\n", __FILE_NAME__, __LINE__, long(end - start));
        return -1;
    }
    // FindCorners intersects the side lines, then stores the box in gray pixels and flips the sign
    // of the angle, so RefineSkew has to come after it. An axis-parallel box stays unturned and
    // skips the refinement.
    mcd::DecideSkew(m);
    mcd::FindCorners(m);
    if (!axisBox) mcd::RefineSkew(m);
    MDBG(3, "", "\t\t", "\n  <=Out %s <MCDDetect> \n [%s:%d]  \n", __func__, __FILE_NAME__, __LINE__);
    MDBG(2, "", "", "\n[%s]\n", "DetectEdge out");
    return 0;
}

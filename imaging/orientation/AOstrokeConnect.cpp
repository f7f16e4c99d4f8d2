// Stroke connection by direction: one stroke walked anticlockwise (left, below-left, below, below-right,
// right) through a stroke plane from a start pixel, its shape classed from per-row and per-column point
// histograms, cut where two strokes meet (the points behind the cut handed back as 255) and completed by
// AssignStroke. x is the row, y the column; coordinates and the walk stay below 50 and 200 points.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "orientation/AOstrokeLog.h"
#include "orientation/AOstrokeTools.h"

using aostroke::Box;
using aostroke::LogIn;
using aostroke::LogOut;

namespace {

constexpr int kBins = 50;
// Marks written into the plane. The walk steps on kFree pixels only, so each other value blocks
// it; kTaken is a walked pixel, kStarted the pixel a walk began on, and kDead a start that gave no
// stroke.
constexpr uint8_t kFree = 255, kTaken = 128, kStarted = 60, kDead = 20;

bool Near(int v) {
    return v >= -1 && v <= 1;
}

// One axis of the stroke's points: rows (x) or columns (y).
struct Axis {
    // Lets GlobalVariant and EndTest be written once and run on either coordinate list.
    const uint8_t* v;
    int operator[](int i) const { return v[i]; }
};

// The row variant of the global test with `a` the tested axis.
int GlobalVariant(Axis a, int k, int n) {
    if (k <= 3) return 1;
    if (a[n - 1] == a[n - 2] && a[0] == a[1]) return 1;
    if (a[k] == a[k + 1]) return a[k] == a[k - 1] || a[k - 2] == a[k - 1] ? 1 : a[0] == a[1];
    if (a[k] == a[k - 1]) return a[k + 2] == a[k + 1] ? 1 : a[n - 1] == a[n - 2];
    return 0;
}

// Compares the directions from point k to the second point and to the last but one; the outermost
// points are left out. Returns 1 when the stroke runs on through k, 0 when it bends there.
int GlobalTest(const AOStroke& s, int k, int n) {
    const int xk = s.list_x[k], yk = s.list_y[k];
    const int ax = s.list_x[1] - xk, ay = s.list_y[1] - yk;
    const int bx = s.list_x[n - 2] - xk, by = s.list_y[n - 2] - yk;
    // One arm along a row and the other along a column is a right angle, hence a bend.
    if ((ax == 0 && by == 0) || (ay == 0 && bx == 0)) return 0;
    const int pa = ax * ay, pb = bx * by;
    if (pa != 0 && pb != 0) {
        // Arms of (-3, -2) and (4, 3) have products 6 and 12 of equal sign, so they lie on one
        // slanting line. With opposite signs the stroke passes only if both arms stay within one
        // row, or both within one column, of k.
        if ((pa > 0) == (pb > 0)) return 1;
        return (std::abs(ax) <= 1 && std::abs(bx) <= 1) || (std::abs(ay) <= 1 && std::abs(by) <= 1) ? 1 : 0;
    }
    // Right angles were returned above, so two zero products now mean that both arms share one row
    // or one column.
    if (pa == 0 && pb == 0) return 1;
    if (ax == 0 || bx == 0) return GlobalVariant(Axis{s.list_x}, k, n);
    return GlobalVariant(Axis{s.list_y}, k, n);
}

// The end test of one axis: both ends run along it.
int EndTest(const AOStroke& s, Axis a, int k, int n) {
    return a[0] == a[1] && a[n - 1] == a[n - 2] ? GlobalTest(s, k, n) : 0;
}

}  // namespace

// Tells whether the stroke may run on through point k (1) or should be cut there (0); CrossScan
// and AfterSplit act on the answer. The default is 1, kept for points too close to an end for two
// neighbours on each side.
int strokePointCheck(const AOStroke* s, int k) {
    LogIn(1, __LINE__, "strokePointCheck");
    const int n = aostroke::Points(*s);
    int result = 1;
    // The differences are signed: a stroke that starts in column 20 and ends in column 12 gives -8
    // and passes untested, as does one gaining fewer than two rows.
    if (n >= 1 && k > 1 && k < n - 2 && s->list_x[n - 1] - s->list_x[0] > 1 &&
        s->list_y[n - 1] - s->list_y[0] > 1) {
        const Axis x{s->list_x}, y{s->list_y};
        if (x[k - 1] == x[k + 1] || y[k - 1] == y[k + 1]) {
            result = GlobalTest(*s, k, n);
        } else {
            // Within a walk a straight step measures 1 and a diagonal one 2, so dPrev < dNext
            // means a straight step into k and a diagonal one out of it.
            const int dPrev = std::abs(y[k] - y[k - 1]) + std::abs(x[k] - x[k - 1]);
            const int dNext = std::abs(y[k] - y[k + 1]) + std::abs(x[k] - x[k + 1]);
            if (dPrev < dNext) {
                // With a run on both sides of the step, the part before k may be at most twice the
                // part after it: columns 0, 8 and 12 give 8 <= 8 and go to GlobalTest, while 0, 8
                // and 11 give 8 > 6 and return 0.
                if (x[k] == x[k - 1])
                    result = x[k + 2] == x[k + 1]
                                 ? (y[k] - y[0] <= 2 * (y[n - 1] - y[k]) ? GlobalTest(*s, k, n) : 0)
                                 : EndTest(*s, x, k, n);
                else if (y[k] == y[k - 1])
                    result = y[k + 2] == y[k + 1]
                                 ? (x[k] - x[0] <= 2 * (x[n - 1] - x[k]) ? GlobalTest(*s, k, n) : 0)
                                 : EndTest(*s, y, k, n);
                else
                    result = 0;
            } else if (x[k] == x[k + 1]) {
                // The mirrored case, a straight step out of k, has no such length condition.
                result = x[k - 2] == x[k - 1] ? GlobalTest(*s, k, n) : EndTest(*s, x, k, n);
            } else if (y[k] == y[k + 1]) {
                result = y[k - 2] == y[k - 1] ? GlobalTest(*s, k, n) : EndTest(*s, y, k, n);
            } else {
                result = 0;
            }
        }
    }
    LogOut(1, __LINE__, "strokePointCheck");
    return result;
}

namespace {

// The per-axis counts of a walk and their peak.
struct Histogram {
    int bins[kBins] = {};
    int repeated = 0;
    int peak = 0, peakPoint = 0;
    void Count(int v, int point, bool first) {
        const int c = ++bins[v];
        // Tested at exactly 2, so a line is counted once however many points it collects.
        if (c == 2) ++repeated;
        // The start point fills its bin but cannot set the peak. The comparison is strict, so on a
        // tie the line that got there first keeps peakPoint, the index of the point that brought
        // its count to the peak.
        if (!first && c > peak) {
            peak = c;
            peakPoint = point;
        }
    }
    // The counts in descending order.
    void Sorted(int* out) const {
        std::copy(bins, bins + kBins, out);
        std::sort(out, out + kBins, std::greater<int>());
    }
};

// Serves one stroke only: point count, histograms and box build up from construction and are not
// reset, so each start pixel needs a new object.
class ConnectWalk {
  public:
    // Clipping to 49 keeps the histograms in range: a step starts below the limit and moves by at
    // most one, so the highest bin reached is 49.
    ConnectWalk(uint8_t* start, int x0, int y0, int width, int height, int stride, AOStroke* s)
        : start_(start),
          x0_(x0),
          y0_(y0),
          width_(std::min(width, kBins - 1)),
          height_(std::min(height, kBins - 1)),
          stride_(stride),
          s_(s) {}

    int Run() {
        const int startColumn = MoveStart();
        // InitialStroke has to come before the first Append, which writes straight into the lists
        // of the stroke.
        InitialStroke(s_, 200);
        Append(x0_, startColumn, true);
        // Marked before the walk so that the walk cannot step back onto its own start.
        at(x0_, startColumn) = kStarted;
        Walk();
        const int steps = n_ - 1;
        if (steps == 0) {
            at(x0_, startColumn) = kDead;
            return 0;
        }
        // Two points are too few for a stroke, so the second pixel is freed again for another
        // walk.
        if (steps == 1) {
            at(s_->list_x[1], s_->list_y[1]) = kFree;
            *start_ = kDead;
            return 0;
        }
        // strokePointCheck finds the end of the stroke through count, so it must be set before
        // Treat runs.
        s_->count = n_;
        const int cls = Classify();
        Treat();
        return cls;
    }

    // Whether the start lies in the plane, and within the histograms.
    static bool InPlane(int x0, int y0, int width, int height) {
        // Both limits are inclusive: width and height are the last column and row index, not
        // sizes.
        return x0 >= 0 && y0 >= 0 && x0 <= height && y0 <= width;
    }
    static bool Usable(int x0, int y0) { return x0 < kBins && y0 < kBins; }

  private:
    uint8_t* start_;
    int x0_, y0_, width_, height_, stride_;
    AOStroke* s_;
    Histogram rows_, cols_;
    Box box_;
    int n_ = 0;
    bool flag_ = false;
    int rowSpan_ = 0, colSpan_ = 0;
    int sortedRows_[kBins] = {}, sortedCols_[kBins] = {};

    // Addresses are relative to the start pixel, so start_ must point at (x0_, y0_) in the plane.
    // The method is const but hands out a writable pixel.
    uint8_t& at(int x, int y) const { return start_[static_cast<long>(x - x0_) * stride_ + (y - y0_)]; }
    int X(int i) const { return s_->list_x[i]; }
    int Y(int i) const { return s_->list_y[i]; }

    // Step 1: a start on a run with free ink below-left moves to the run's last pixel.
    int MoveStart() const {
        int y = y0_;
        // For a start at (5, 10) with free pixels up to column 14 and (6, 9) free, the walk starts
        // at column 14. As left is tried first, it can take the run backwards and go on below-left
        // in one stroke.
        if (y0_ > 0 && x0_ < height_ && y0_ < width_ && at(x0_ + 1, y0_ - 1) == kFree &&
            at(x0_, y0_ + 1) == kFree)
            while (y < width_ && at(x0_, y + 1) == kFree) ++y;
        return y;
    }

    void Append(int x, int y, bool first) {
        s_->list_x[n_] = static_cast<uint8_t>(x);
        s_->list_y[n_] = static_cast<uint8_t>(y);
        rows_.Count(x, n_, first);
        cols_.Count(y, n_, first);
        box_.Cover(x, y);
        ++n_;
    }

    // Step 2: the anticlockwise walk.
    void Walk() {
        // The order is the priority: the first free neighbour wins. No step goes up, so rows never
        // decrease along a stroke, which HandBack and RowSplit rely on.
        static constexpr int kSteps[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
        while (n_ < kAOStrokePoints) {
            const int x = X(n_ - 1), y = Y(n_ - 1);
            // The walk ends on the border, so its neighbours stay inside the plane. A start in row
            // or column 0 therefore makes no step and Run returns 0.
            if (!(y > 0 && y < width_ && x > 0 && x < height_)) return;
            bool stepped = false;
            for (const auto& d : kSteps) {
                uint8_t& p = at(x + d[0], y + d[1]);
                if (p != kFree) continue;
                p = kTaken;
                Append(x + d[0], y + d[1], false);
                stepped = true;
                break;
            }
            if (!stepped) return;
        }
    }

    // Step 4: the shape class and the corner flag.
    int Classify() {
        rowSpan_ = box_.maxX - box_.minX;
        colSpan_ = box_.maxY - box_.minY;
        rows_.Sorted(sortedRows_);
        cols_.Sorted(sortedCols_);
        const int last = n_ - 1;
        const bool topLeft = X(0) == box_.minX && Y(0) == box_.minY;
        const bool bottomRight = X(0) == box_.maxX && Y(0) == box_.maxY;
        const bool lastBottomRight = X(last) == box_.maxX && Y(last) == box_.maxY;
        const bool lastTopLeft = X(last) == box_.minX && Y(last) == box_.minY;
        if ((topLeft && !lastBottomRight) || (!topLeft && bottomRight && !lastTopLeft)) {
            flag_ = true;
            return 1;
        }
        const int p = sortedRows_[0], q = sortedCols_[0];
        // Spans of 20 by 20 give 400 against 5 * 3 * 4 = 60 for peaks 3 and 4: a slanting stroke
        // without long runs, class 1. Long runs in a small box go on to the corner test.
        if (rowSpan_ * colSpan_ >= 5 * p * q) return 1;
        const int xp = X(rows_.peakPoint), yp = Y(rows_.peakPoint);
        const int xq = X(cols_.peakPoint), yq = Y(cols_.peakPoint);
        // The flag asks whether the longest row run and column run meet at their ends, within one
        // pixel. Column 5 over rows 4 to 10, then row 10 over columns 5 to 10: xp - xq = 0 and (10
        // - 6 + 1) - 5 = 0, so it is set.
        flag_ = (Near(xp - (xq - q + 1)) || Near(xp - xq)) && (Near((yp - p + 1) - yq) || Near(yp - yq));
        return 2;
    }

    // Step 5: the cross scan, a split or the whole walk.
    void Treat() {
        const bool rowSide = flag_ || rowSpan_ >= colSpan_;
        if (rows_.repeated >= 2 && cols_.repeated >= 2) return CrossScan(rowSide);
        if (rowSide) {
            // Steps move by at most one row, so each row of the box holds a point and exactly
            // rowSpan_ + 1 bins are filled. Index rowSpan_ is thus the smallest filled count; the
            // same holds for columns.
            const int peak = sortedRows_[0], least = sortedRows_[rowSpan_];
            // Counts such as 2, 1, 1 are even enough to keep the whole walk; 5, 1, 1 or 3, 2, 2
            // are examined for a split.
            if (peak - least > 1 || least > 1) return RowSplit();
        } else {
            const int peak = sortedCols_[0], least = sortedCols_[colSpan_];
            if (peak - least > 1 || least > 1) return ColumnSplit();
        }
        AssignStroke(s_, box_.maxX, box_.maxY, box_.minX, box_.minY, n_, 0);
    }

    bool SameLine(bool rowSide, int i, int j) const { return rowSide ? X(i) == X(j) : Y(i) == Y(j); }

    // Step 6.7: the points after `kept` - 1 go back to the plane along a cursor.
    void HandBack(int kept) {
        int cx = X(kept - 1), cy = Y(kept - 1);
        for (int i = kept; i < n_; ++i) {
            if (X(i) > cx) ++cx;
            if (Y(i) != cy) cy += Y(i) > cy ? 1 : -1;
            at(cx, cy) = kFree;
        }
    }

    void CrossScan(bool rowSide) {
        const Histogram& line = rowSide ? rows_ : cols_;
        // -1 matches no coordinate, so the third case below stays off until a point has passed the
        // check and set a line to watch.
        int watched = -1;
        Box kept;
        int count = n_;
        for (int k = 0; k < n_; ++k) {
            // Covered before the exit test, so an uncut stroke includes its last point and a cut
            // one ends at point k.
            kept.Cover(X(k), Y(k));
            if (k == n_ - 1) break;
            const int a = cols_.bins[Y(k)], b = rows_.bins[X(k + 1)];
            const int c = rows_.bins[X(k)], d = cols_.bins[Y(k + 1)];
            bool check = false;
            // At a change between a column run and a row run the check is due when one count is
            // more than twice the other: 7 against 3 is, 6 against 3 is not.
            if (a > 1 && b > 1) {
                check = a > 2 * b || b > 2 * a;
            } else if (c > 1 && d > 1) {
                check = c > 2 * d || d > 2 * c;
            } else if ((rowSide ? X(k) : Y(k)) == watched) {
                if ((k > 0 && SameLine(rowSide, k - 1, k)) || SameLine(rowSide, k + 1, k)) {
                    check = true;
                } else {
                    const int from = rowSide ? X(k) : Y(k);
                    watched = -1;
                    for (int m = from; m < kBins; ++m)
                        if (line.bins[m] > 1) {
                            watched = m;
                            break;
                        }
                }
            }
            if (!check) continue;
            // Passing strokePointCheck is not enough: the next point must also lie on the same
            // line, or the stroke is cut after k.
            if (strokePointCheck(s_, k) == 1 && SameLine(rowSide, k + 1, k)) {
                watched = rowSide ? X(k + 1) : Y(k + 1);
                continue;
            }
            count = k + 1;
            HandBack(count);
            break;
        }
        s_->count = count;
        AssignStroke(s_, kept.maxX, kept.maxY, kept.minX, kept.minY, count, 0);
    }

    // The split line of step 7 over one histogram; -1 when none.
    int SplitLine(const Histogram& h, int mid) const {
        int split = -1;
        bool marked = false;
        for (int j = 0; j < kBins; ++j) {
            const int c = h.bins[j];
            if (c < 1 || c - mid < 2) continue;
            const bool lonely = (j > 0 && h.bins[j - 1] == 1) || (j + 1 < kBins && h.bins[j + 1] == 1);
            if (lonely && c - mid >= 3) return j;
            split = j;
            marked = lonely;
        }
        return marked ? split : -1;
    }

    void RowSplit() {
        // The middle of the filled counts: a span of 6 has seven filled rows and takes index 3.
        const int j = SplitLine(rows_, sortedRows_[(rowSpan_ + 1) >> 1]);
        if (j < 0) return AssignStroke(s_, box_.maxX, box_.maxY, box_.minX, box_.minY, n_, 0);
        // The split row stays with the longer remainder's opposite side: in rows 2 to 10, a split
        // at row 4 keeps rows up to 4, and one at row 8 keeps only the rows before it.
        const bool throughRow = j - box_.minX < box_.maxX - j;
        int kept = 0;
        while (kept < n_ && (throughRow ? X(kept) <= j : X(kept) < j)) ++kept;
        AfterSplit(kept);
    }

    void ColumnSplit() {
        const int least = sortedCols_[colSpan_];
        int j = -1;
        if (least == 1) {
            j = SplitLine(cols_, sortedCols_[(colSpan_ + 1) >> 1]);
        } else {
            for (int c = 0; c < kBins && j < 0; ++c) {
                const int v = cols_.bins[c];
                if (v == 0 || v == least) continue;
                if ((c > 0 && cols_.bins[c - 1] > 1) || (c + 1 < kBins && cols_.bins[c + 1] > 1)) continue;
                j = c;
            }
        }
        if (j < 0) return AssignStroke(s_, box_.maxX, box_.maxY, box_.minX, box_.minY, n_, 0);
        int first = -1, last = -1;
        for (int i = 0; i < n_; ++i)
            if (Y(i) == j) {
                if (first < 0) first = i;
                last = i;
            }
        if (first < 0) return AssignStroke(s_, box_.maxX, box_.maxY, box_.minX, box_.minY, n_, 0);
        const int mid = X(n_ >> 1);
        // A column may be crossed more than once, so the cut takes its first or last point,
        // whichever is nearer in row to the middle point. With rows 3 and 12 and the middle at 11,
        // it is 12; a tie takes the last.
        const int cutRow = std::abs(X(first) - mid) < std::abs(X(last) - mid) ? X(first) : X(last);
        int kept = 0;
        while (!(X(kept) == cutRow && Y(kept) == j)) ++kept;
        // The loop is sure to stop, as cutRow came from a point in column j; the added 1 keeps the
        // cut point itself.
        AfterSplit(kept + 1);
    }

    // Step 9: the cut is withdrawn when the stroke runs on through the first point after it.
    void AfterSplit(int kept) {
        // RowSplit can arrive with no kept points, and HandBack needs one to start from.
        kept = std::max(kept, 1);
        Box box;
        for (int i = 0; i < kept; ++i) box.Cover(X(i), Y(i));
        int count = kept;
        if (kept < n_) {
            // strokePointCheck measures up to the end of the stroke, so count has to span the
            // whole walk here, not just the kept points.
            s_->count = n_;
            if (strokePointCheck(s_, kept) == 1) {
                count = n_;
            } else {
                HandBack(kept);
            }
        }
        s_->count = count;
        AssignStroke(s_, box.maxX, box.maxY, box.minX, box.minY, count, 0);
    }
};

}  // namespace

// Returns the shape class 1 or 2 once a stroke of at least three points is stored, else 0.
// startPixel must be the plane's pixel at (x0, y0). Null pointers or a start outside the plane
// change nothing.
int strokeConnectByUnClock(uint8_t* startPixel, int x0, int y0, int width, int height, int stride,
                           AOStroke* stroke) {
    LogIn(1, __LINE__, "strokeConnectByUnClock");
    if (startPixel == nullptr || stroke == nullptr || !ConnectWalk::InPlane(x0, y0, width, height)) return 0;
    // A start beyond the histograms is marked dead and the stroke reset.
    if (!ConnectWalk::Usable(x0, y0)) {
        InitialStroke(stroke, 200);
        *startPixel = kDead;
        return 0;
    }
    ConnectWalk walk(startPixel, x0, y0, width, height, stride, stroke);
    const int cls = walk.Run();
    if (cls != 0) LogOut(1, __LINE__, "strokeConnectByUnClock");
    return cls;
}

// Stroke tracing of one character frame (W columns by H rows, rows `stride` bytes apart; 0 ink, 255
// paper, 128 outside the page): five edge planes and four run planes (run value = run length - 1, capped
// at 255), vertical, horizontal and bottom-edge tracers with stretch trackers, rising and falling
// diagonal tracers with their end context, and the zone and margin counts of the character record.
#include <algorithm>
#include <cstring>

#include "orientation/AOstroke.h"

namespace {

// Finds the strokes of one character image by walking along ink edges. BuildPlanes derives edge
// and run planes, then the straight tracers run over the whole frame, then the diagonal tracers.
// That order matters: straight tracers overwrite points in the diagonal start planes, and the
// number of straight strokes must be known when a diagonal's ends are checked. Traced points feed
// three stretch trackers that decide which part of a straight trace becomes a stroke. Accepted
// records fill the caller's array from the front, and CountZones tallies them at the end.
constexpr uint8_t kInk = 0, kPaper = 255, kEdge = 255, kUsed = 128;
// Written over the diagonal start planes by the straight tracers; being unlike kEdge, they keep a
// diagonal from starting on or stepping to such a point.
constexpr uint8_t kByVertical = 20, kByHorizontal = 21, kByBottom = 22;

// The first five follow the neighbour order of kNb in BuildPlanes and the four run planes are
// contiguous, because both groups are reached by counting.
enum Plane { kLeft, kTop, kBottom, kLowerLeft, kUpperLeft, kRunH, kRunV, kRunRise, kRunFall, kPlanes };

// A stretch tracker of one class (start, end, value; -1 absent).
struct Tracker {
    int s = -1, e = -1, v = 0;
    // An absent stretch counts as 0, so it cannot outweigh another class in Feed.
    int value() const { return s == -1 ? 0 : v; }
};

bool Adjacent(int later, int earlier) {
    // Without the -1 checks an absent stretch would pass as the neighbour of point 0.
    return later != -1 && earlier != -1 && later - earlier == 1;
}

class StrokeTracer {
  public:
    StrokeTracer(uint8_t* image, uint8_t* work, AOStroke* strokes, uint32_t capacity, AOWord* word, int W,
                 int H, int stride, int n)
        : img_(image),
          strokes_(strokes),
          capacity_(std::min<uint32_t>(capacity, kAOStrokeCapacity)),
          word_(word),
          W_(W),
          H_(H),
          stride_(stride),
          n_(n),
          g_(2 * n) {
        // The work block holds nine planes of H * stride bytes one after another, and the grid for
        // CheckStrokeEnd follows them.
        for (int p = 0; p < kPlanes; ++p) plane_[p] = work + static_cast<size_t>(p) * H * stride;
        grid_ = work + static_cast<size_t>(kPlanes) * H * stride;
    }

    uint32_t Run() {
        ClearRecord(0);
        if (H_ >= 1 && W_ >= 1) {
            BuildPlanes();
            TraceStraight();
            TraceDiagonals();
        }
        // Runs for an empty frame too, so that the counts of the record are reset.
        CountZones();
        return accepted_;
    }

  private:
    uint8_t* img_;
    AOStroke* strokes_;
    uint32_t capacity_;
    AOWord* word_;
    int W_, H_, stride_, n_, g_;
    uint8_t* plane_[kPlanes];
    uint8_t* grid_;
    uint32_t accepted_ = 0;
    // Number of straight strokes, which occupy the front of strokes_; set once the straight
    // tracing is over.
    int nHV_ = 0;

    bool inside(int r, int c) const { return r >= 0 && r < H_ && c >= 0 && c < W_; }
    uint8_t px(int r, int c) const { return img_[static_cast<size_t>(r) * stride_ + c]; }
    bool ink(int r, int c) const { return inside(r, c) && px(r, c) == kInk; }
    bool paper(int r, int c) const { return inside(r, c) && px(r, c) == kPaper; }
    uint8_t& at(Plane p, int r, int c) { return plane_[p][static_cast<size_t>(r) * stride_ + c]; }
    int run(Plane p, int r, int c) const {
        return inside(r, c) ? plane_[p][static_cast<size_t>(r) * stride_ + c] : 0;
    }

    // Step 1: edge bytes against five neighbours, run values in four directions.
    void BuildPlanes() {
        // Run values are written at ink pixels alone, so the other pixels need this 0.
        for (int p = kRunH; p <= kRunFall; ++p)
            for (int r = 0; r < H_; ++r) std::memset(plane_[p] + static_cast<size_t>(r) * stride_, 0, W_);
        struct Dir {
            Plane plane;
            int dr, dc;  // predecessor in scan order; the run runs along (dr, dc)
        };
        constexpr int kNb[5][2] = {{0, -1}, {-1, 0}, {1, 0}, {1, -1}, {-1, -1}};
        const Dir dirs[4] = {{kRunH, 0, -1}, {kRunV, -1, 0}, {kRunRise, -1, 1}, {kRunFall, -1, -1}};
        for (int r = 0; r < H_; ++r)
            for (int c = 0; c < W_; ++c) {
                const uint8_t p = px(r, c);
                for (int k = 0; k < 5; ++k) {
                    const int nr = r + kNb[k][0], nc = c + kNb[k][1];
                    // An outside neighbour copies p, and a byte ANDed with its complement is 0, so
                    // the frame border makes no edge.
                    const uint8_t q = inside(nr, nc) ? px(nr, nc) : p;
                    // Ink beside paper gives 255 & 255 = 255, an edge; ink beside 128 gives 128,
                    // which the tracers do not follow.
                    at(static_cast<Plane>(k), r, c) = static_cast<uint8_t>((255 - p) & q);
                }
                if (p != kInk) continue;
                for (const Dir& d : dirs) {
                    const int pr = r + d.dr, pc = c + d.dc;
                    const int pred = run(d.plane, pr, pc);
                    // Pixels of one run share its value. A predecessor of 0 means the run begins
                    // here, since an ink pixel with an ink neighbour in that direction holds at
                    // least 1.
                    at(d.plane, r, c) = static_cast<uint8_t>(pred != 0 ? pred : Measure(r, c, d.dr, d.dc));
                }
            }
    }

    // Counts the ink on both sides without the pixel itself: a run of 5 pixels gives 4. Each side
    // ends at the first pixel that is not ink or after stride_ steps.
    int Measure(int r, int c, int dr, int dc) const {
        int count = 0;
        bool fwd = true, back = true;
        for (int k = 1; k <= stride_ && (fwd || back); ++k) {
            if (fwd) {
                if (ink(r + k * dr, c + k * dc))
                    ++count;
                else
                    fwd = false;
            }
            if (back) {
                if (ink(r - k * dr, c - k * dc))
                    ++count;
                else
                    back = false;
            }
        }
        return std::min(count, 255);
    }

    // Step 2: vertical, horizontal and bottom-edge traces in scan order.
    void TraceStraight() {
        for (int r = 0; r < H_; ++r)
            for (int c = 0; c < W_; ++c) {
                if (at(kLeft, r, c) == kEdge) TraceVertical(r, c);
                if (at(kTop, r, c) == kEdge) TraceHorizontal(r, c, kTop);
                if (at(kBottom, r, c) == kEdge) TraceHorizontal(r, c, kBottom);
            }
        nHV_ = static_cast<int>(accepted_);
    }

    void TraceDiagonals() {
        for (int r = 0; r < H_; ++r)
            for (int c = 0; c < W_; ++c) {
                if (at(kUpperLeft, r, c) == kEdge) TraceDiagonal(r, c, 4);
                if (at(kLowerLeft, r, c) == kEdge) TraceDiagonal(r, c, 8);
            }
    }

    // Records 0..accepted_ are always defined (the block need not be zero-filled): the one after the
    // accepted strokes is cleared, and a trace starts from a cleared record.
    void ClearRecord(uint32_t i) {
        if (i < capacity_) std::memset(static_cast<void*>(&strokes_[i]), 0, sizeof(AOStroke));
    }

    void Accept() { ClearRecord(++accepted_); }

    AOStroke* FreeRecord() {
        // With a full array the straight tracers still walk and mark the planes, while the
        // diagonal tracer returns at once.
        if (accepted_ >= capacity_) return nullptr;
        ClearRecord(accepted_);
        AOStroke* s = &strokes_[accepted_];
        InitialStroke(s, 200);
        return s;
    }

    // Step 3: feeds point l of class `t` with value x; false ends the trace. `matches` tells a value match.
    template <typename Match>
    bool Feed(Tracker& t, int l, int x, int other1, int other2, bool along, Match matches) {
        // The first point of a class fixes s and v, and a directly following one sets or extends e
        // unchecked. After a gap the value has to match v, or the trace ends. A matching point
        // bridges the gap unless another class holds a larger value; then the stretch restarts at
        // l.
        const bool smaller = t.v < other1 || t.v < other2;
        if (t.s == -1) {
            t.s = l;
            t.v = x;
        } else if (t.e == -1) {
            if (t.s == l - 1) {
                t.e = l;
            } else {
                if (!matches(t.v)) return false;
                if (smaller)
                    t.s = l;
                else
                    t.e = l;
            }
        } else if (t.e == l - 1) {
            t.e = l;
        } else {
            if (!matches(t.v)) return false;
            if (smaller) {
                // A long stretch of the along class is neither restarted nor extended here. With
                // g_ = 6, stretch 0 to 4 restarts at point 8, while 0 to 6 stays as it is.
                if (!along || t.e - t.s < g_) {
                    t.s = l;
                    t.e = -1;
                }
            } else {
                t.e = l;
            }
        }
        return true;
    }

    struct Classes {
        Tracker along, cross, diag;
    };

    // Feeds one classified point: cls 0 along, 1 cross, 2 diagonal, -1 none.
    bool FeedPoint(Classes& k, int l, int cls, int x, int matchX, int a, int b) {
        auto eq = [matchX](int v) { return matchX == v; };
        switch (cls) {
            case 0:
                return Feed(k.along, l, x, k.cross.value(), k.diag.value(), true, eq);
            case 1:
                return Feed(k.cross, l, x, k.along.value(), k.diag.value(), false, eq);
            case 2:
                // The larger diagonal run becomes the kept value, but either run may match it
                // later.
                return Feed(k.diag, l, std::max(a, b), k.along.value(), k.cross.value(), false,
                            [a, b](int v) { return a == v || b == v; });
            default:
                // An unclassified point changes nothing and leaves a gap in the point numbers,
                // which Feed then has to bridge.
                return true;
        }
    }

    // Largest run values of three planes over a column or row range.
    void MaxOver(int r0, int c0, int r1, int c1, int* rise, int* fall, int* horiz) const {
        *rise = *fall = *horiz = 0;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                *rise = std::max(*rise, run(kRunRise, r, c));
                *fall = std::max(*fall, run(kRunFall, r, c));
                *horiz = std::max(*horiz, run(kRunH, r, c));
            }
    }

    // Step 4.
    void TraceVertical(int r0, int c0) {
        AOStroke* s = FreeRecord();
        // Coordinates are kept as bytes, as in the record, so rows and columns have to stay below
        // 256.
        uint8_t rows[kAOStrokePoints], cols[kAOStrokePoints];
        // Running counts of the moves up to a point: [0] straight down, [1] down-left, [2]
        // down-right.
        int steps[kAOStrokePoints][3] = {};
        Classes k;
        int r = r0, c = c0, l = 0;
        while (true) {
            rows[l] = static_cast<uint8_t>(r);
            cols[l] = static_cast<uint8_t>(c);
            // The diagonals are taken over the next n_ columns too, as the longest one may pass
            // beside the left edge being followed.
            const int K = std::min(n_, W_ - 1 - c);
            int aStar, bStar, unused;
            MaxOver(r, c, r, c + K, &aStar, &bStar, &unused);
            int vp = run(kRunV, r, c);
            // The right neighbour's run replaces that of the edge pixel if it is longer by more
            // than g_: with g_ = 6, 11 replaces 4 but 10 does not.
            if (c < W_ - 1 && run(kRunV, r, c + 1) > vp + g_) vp = run(kRunV, r, c + 1);
            const int hr = run(kRunH, r, c), a = run(kRunRise, r, c), b = run(kRunFall, r, c);
            int cls = -1, x = 0;
            if (vp >= aStar && vp >= hr && vp > n_ && vp >= bStar) {
                cls = 0;
                x = vp;
            } else if (hr > vp && hr >= aStar && hr >= bStar && hr > n_) {
                cls = 1;
                x = hr;
            } else if (a > n_ || b > n_) {
                cls = 2;
            }
            if (cls == 0 || cls == 1) at(kLowerLeft, r, c) = at(kUpperLeft, r, c) = kByVertical;
            if (!FeedPoint(k, l, cls, x, x, a, b)) break;
            if (l + 1 >= kAOStrokePoints || r + 1 >= H_) break;
            int step = -1;
            // Straight down is preferred to down-left, and that to down-right.
            if (at(kLeft, r + 1, c) == kEdge)
                step = 0;
            else if (c >= 1 && at(kLeft, r + 1, c - 1) == kEdge)
                step = 1;
            else if (c + 1 < W_ && at(kLeft, r + 1, c + 1) == kEdge)
                step = 2;
            if (step < 0) break;
            if (l == 0) at(kLeft, r0, c0) = kUsed;
            r += 1;
            c += step == 1 ? -1 : step == 2 ? 1 : 0;
            at(kLeft, r, c) = kUsed;
            for (int q = 0; q < 3; ++q) steps[l + 1][q] = steps[l][q];
            ++steps[l + 1][step];
            ++l;
        }
        Tracker& A = k.along;
        const Tracker& D = k.diag;
        if (D.s != -1) {
            if (D.e != -1) {
                // A diagonal stretch that begins and ends in one column goes with the vertical
                // edge, so it may lengthen the along stretch.
                if (cols[D.s] == cols[D.e]) MergeDiagonal(A, D.s, D.e);
            } else {
                MergeDiagonal(A, D.s, D.s);
            }
        }
        Accept(s, A, rows, cols, steps, 2);
    }

    // The merge of a diagonal stretch [ds, de] into the along stretch.
    static void MergeDiagonal(Tracker& A, int ds, int de) {
        // Touching at the front: 3 to 4 joined to 5 to 20 gives 3 to 20. A one-point stretch needs
        // its end set before its start moves.
        if (Adjacent(A.s, de)) {
            if (A.e == -1) A.e = A.s;
            A.s = ds;
        } else if (A.e != -1 && Adjacent(ds, A.e)) {
            A.e = de;
        }
    }

    void Accept(AOStroke* s, const Tracker& A, const uint8_t* rows, const uint8_t* cols,
                const int (*steps)[3], int ori) {
        // Three points are enough, or two when the run value exceeds g_; a stretch without an end
        // is refused.
        if (!s || A.s == -1 || A.e == -1 || !(A.e - A.s >= 2 || A.v > g_)) return;
        const int count = A.e - A.s + 1;
        if (count > kAOStrokePoints - 1) return;
        int maxX = 0, maxY = 0, minX = 255, minY = 255;
        for (int i = 0; i < count; ++i) {
            const int p = A.s + i;
            s->list_x[i] = rows[p];
            s->list_y[i] = cols[p];
            if (ori == 2) {
                // Subtracting the entry before the stretch makes the counts begin with the step
                // onto its first point.
                const int* base = A.s > 0 ? steps[A.s - 1] : nullptr;
                s->stepsStraight[i] = steps[p][0] - (base ? base[0] : 0);
                s->stepsDownLeft[i] = steps[p][1] - (base ? base[1] : 0);
                s->stepsDownRight[i] = steps[p][2] - (base ? base[2] : 0);
            }
            maxX = std::max<int>(maxX, rows[p]);
            maxY = std::max<int>(maxY, cols[p]);
            minX = std::min<int>(minX, rows[p]);
            minY = std::min<int>(minY, cols[p]);
        }
        s->ori = static_cast<uint8_t>(ori);
        // Taken before Accept() raises accepted_, so the record carries its own position.
        s->index = static_cast<int32_t>(accepted_);
        s->length = A.v;
        s->count = count;
        MeasureStroke(s, maxX, maxY, minX, minY, count, 0, word_, W_, n_);
        Accept();
    }

    // Steps 5 and 6: the top-edge tracer (type 1) and the bottom-edge tracer, which accepts nothing.
    void TraceHorizontal(int r0, int c0, Plane edge) {
        // The bottom trace stores no points; its effect is the marks it leaves in the bottom and
        // lower-left planes.
        const bool top = edge == kTop;
        AOStroke* s = top ? FreeRecord() : nullptr;
        uint8_t rows[kAOStrokePoints], cols[kAOStrokePoints];
        int d = 1;
        // Scan order meets the left end of an edge row first. If the edge goes on to the lower
        // left, the trace starts from the right end and runs leftwards, taking in both parts.
        if (r0 + 1 < H_ && c0 >= 1 && at(edge, r0 + 1, c0 - 1) == kEdge) {
            while (c0 + 1 < W_ - 1 && at(edge, r0, c0 + 1) == kEdge) ++c0;
            d = -1;
        }
        Classes k;
        int r = r0, c = c0, l = 0;
        while (true) {
            if (top) {
                rows[l] = static_cast<uint8_t>(r);
                cols[l] = static_cast<uint8_t>(c);
            }
            const int vr = run(kRunV, r, c), hr = run(kRunH, r, c);
            const int a = run(kRunRise, r, c), b = run(kRunFall, r, c);
            int aStar, bStar, hMax, cls = -1, x = 0, matchX = 0;
            if (top) {
                MaxOver(r, c, r + std::min(n_, H_ - 1 - r), c, &aStar, &bStar, &hMax);
                if (r < H_ - 1 && run(kRunV, r + 1, c) > hMax + g_) hMax = run(kRunV, r + 1, c);
            } else {
                // Near the top the window stops at row 1, and for row 0 it is empty, which leaves
                // both maxima 0.
                const int K = r >= n_ ? n_ : r - 1;
                int unused;
                MaxOver(r - K, c, r, c, &aStar, &bStar, &unused);
                hMax = hr;
                if (r >= 1 && run(kRunV, r - 1, c) > hMax + g_) hMax = run(kRunV, r - 1, c);
            }
            if (vr >= hr && vr >= aStar && vr >= bStar && vr > n_) {
                cls = 1;
                x = matchX = vr;
            } else if (vr < hMax && hMax >= aStar && hMax >= bStar && hMax > n_) {
                cls = 0;
                x = matchX = hMax;
                if (!top && k.along.s != -1 && k.along.e != -1 && k.along.e != l - 1) matchX = hr;
            } else if (a > n_ || b > n_) {
                cls = 2;
            }
            // The top edge closes starts of rising traces, the bottom edge those of falling ones.
            if (cls == 0 || cls == 1)
                at(top ? kUpperLeft : kLowerLeft, r, c) = top ? kByHorizontal : kByBottom;
            if (!FeedPoint(k, l, cls, x, matchX, a, b)) break;
            if ((top && l + 1 >= kAOStrokePoints) || c + d < 0 || c + d >= W_) break;
            int nr = -1;
            // The same row is preferred, then the row below, then the one above.
            if (at(edge, r, c + d) == kEdge)
                nr = r;
            else if (r + 1 < H_ && at(edge, r + 1, c + d) == kEdge)
                nr = r + 1;
            else if (r >= 1 && at(edge, r - 1, c + d) == kEdge)
                nr = r - 1;
            if (nr < 0) break;
            if (l == 0) at(edge, r0, c0) = kUsed;
            r = nr;
            c += d;
            at(edge, r, c) = kUsed;
            ++l;
        }
        if (!top) return;
        Tracker& A = k.along;
        const Tracker &C = k.cross, &D = k.diag;
        if (D.s != -1) {
            if (D.e == -1) {
                // A lone diagonal point next to the cross stretch is left to that stretch and not
                // merged.
                if (!Adjacent(C.s, D.s) && !Adjacent(D.s, C.e)) MergeDiagonal(A, D.s, D.s);
            } else if (cols[D.s] == cols[D.e] && !Adjacent(C.s, D.e) && !Adjacent(D.s, C.e)) {
                MergeDiagonal(A, D.s, D.e);
            }
        }
        static const int kNoSteps[kAOStrokePoints][3] = {};
        Accept(s, A, rows, cols, kNoSteps, 1);
    }

    // Step 7: rising (type 4) and falling (type 8) traces.
    void TraceDiagonal(int r0, int c0, int ori) {
        AOStroke* s = FreeRecord();
        if (!s) return;
        const bool rising = ori == 4;
        const Plane start = rising ? kUpperLeft : kLowerLeft;
        const Plane runPlane = rising ? kRunRise : kRunFall;
        const int side = rising ? -1 : 1;  // column step of the diagonal move
        const int inkCap = 4 * (n_ + 1);
        int r = r0, c = c0, l = 0, widest = 0;
        int maxX = 0, maxY = 0, minX = 255, minY = 255;
        s->leftArea[0] = c0;
        s->rightArea[0] = W_ - 1 - c0;
        // Row 0 and column 0 are excluded, so a start there yields a count of 0 and is dropped
        // below.
        while (r >= 1 && c >= 1 && inside(r, c)) {
            s->list_x[l] = static_cast<uint8_t>(r);
            s->list_y[l] = static_cast<uint8_t>(c);
            maxX = std::max(maxX, r);
            maxY = std::max(maxY, c);
            minX = std::min(minX, r);
            minY = std::min(minY, c);
            s->length = std::max(s->length, run(runPlane, r, c));
            if (ink(r, c)) {
                int cnt = 0;
                for (int cc = c; cc < W_ && cnt < inkCap && px(r, cc) == kInk; ++cc) ++cnt;
                s->inkRight[l] = cnt;
                if (cnt > n_ && cnt > widest) s->widestIndex = l;
                widest = std::max(widest, cnt);
            }
            if (l + 1 >= kAOStrokePoints) break;
            // Moves in order: diagonal, sideways, down.
            const int moves[3][2] = {{1, side}, {0, side}, {1, 0}};
            int m = -1;
            for (int q = 0; q < 3 && m < 0; ++q) {
                const int nr = r + moves[q][0], nc = c + moves[q][1];
                if (inside(nr, nc) && at(start, nr, nc) == kEdge) m = q;
            }
            if (m < 0) break;
            const int nr = r + moves[m][0], nc = c + moves[m][1];
            at(start, nr, nc) = kUsed;
            if (nr < 1 || nc < 1) break;
            int* diag = rising ? s->stepsDownLeft : s->stepsDownRight;
            diag[l + 1] = diag[l] + (m == 0);
            s->stepsStraight[l + 1] = s->stepsStraight[l] + (m != 0);
            s->list_x[l + 1] = static_cast<uint8_t>(nr);
            if (nr != r) {
                // The areas sum, over the rows passed, the columns left and right of the edge; a
                // new row adds its share.
                s->leftArea[l + 1] = s->leftArea[l] + nc;
                s->rightArea[l + 1] = s->rightArea[l] + (W_ - 1 - nc);
            } else {
                s->leftArea[l + 1] = s->leftArea[l];
                s->rightArea[l + 1] = s->rightArea[l];
                if (m == 1) {
                    int* area = rising ? s->leftArea : s->rightArea;
                    // A sideways move shrinks the row's share by one column, so the points already
                    // stored in that row are corrected as well: a left area of 40 at column 10
                    // becomes 39 for both points after a step to column 9.
                    for (int i = l + 1; i >= 0 && s->list_x[i] == nr; --i) --area[i];
                }
            }
            r = nr;
            c = nc;
            ++l;
        }
        const int count = r0 >= 1 && c0 >= 1 ? l + 1 : 0;
        // With n_ = 3 this asks for at least 5 points and a box of at least 3 rows and 3 columns.
        if (!(count > n_ + 1 && count <= kAOStrokePoints - 1 && maxX - minX + 1 >= n_ &&
              maxY - minY + 1 >= n_))
            return;
        s->ori = static_cast<uint8_t>(ori);
        s->index = static_cast<int32_t>(accepted_);
        s->count = count;
        MeasureStroke(s, maxX, maxY, minX, minY, count, 0, word_, W_, n_);
        Accept();
        EndContext(s, true);
        EndContext(s, false);
    }

    // The tip of one end of a diagonal and its window, then CheckStrokeEnd.
    void EndContext(AOStroke* s, bool first) {
        const bool rising = s->ori == 4;
        const int last = s->count - 1;
        int r = first ? s->list_x[0] : s->list_x[last];
        int c = first ? s->list_y[0] : s->list_y[last];
        // The traced edge ends on one side of the stroke. Rising crosses the ink to the right,
        // falling goes up through it; a walk passing the first point's column or row is undone.
        if (!first) {
            int tr = r, tc = c;
            if (rising) {
                while (ink(tr, tc + 1)) ++tc;
                if (tc > s->list_y[0]) tc = c;
            } else {
                while (ink(tr - 1, tc)) --tr;
                if (tr < s->list_x[0]) tr = r;
            }
            r = tr;
            c = tc;
        }
        // Follows the outline to the tip. For a given end and direction the moves go one way in
        // row and column, so the loop cannot circle.
        while (true) {
            int dr = 0, dc = 0;
            if (first && rising) {
                if (ink(r - 1, c + 1) && paper(r - 1, c))
                    dr = -1, dc = 1;
                else if (ink(r - 1, c) && paper(r - 1, c - 1))
                    dr = -1;
                else if (paper(r - 1, c) && ink(r, c + 1))
                    dc = 1;
            } else if (first) {
                if (ink(r - 1, c - 1) && paper(r, c - 1))
                    dr = -1, dc = -1;
                else if (ink(r, c - 1) && paper(r + 1, c - 1))
                    dc = -1;
                else if (ink(r - 1, c) && paper(r, c - 1))
                    dr = -1;
            } else if (rising) {
                if (ink(r + 1, c - 1) && paper(r + 1, c))
                    dr = 1, dc = -1;
                else if (ink(r + 1, c) && paper(r + 1, c + 1))
                    dr = 1;
            } else {
                if (ink(r + 1, c + 1) && paper(r, c + 1))
                    dr = 1, dc = 1;
                else if (ink(r, c + 1) && paper(r - 1, c + 1))
                    dc = 1;
            }
            if (dr == 0 && dc == 0) break;
            r += dr;
            c += dc;
        }
        uint8_t* flags = first ? &s->startFlags : &s->endFlags;
        *flags = 0;
        if (r <= 0 || c <= 0) return;
        const int b = n_ + 1;
        // The window is lopsided in columns and clipped to the frame. For n_ = 3 and a first tip
        // at (20, 30) it covers rows 16 to 24 and columns 26 to 38, passed as top 16, left 26 and
        // extents 8 and 12.
        const int top = std::max(0, r - b), bottom = std::min(H_ - 1, r + b);
        const int left = std::max(0, c - (first ? b : 3 * b)),
                  right = std::min(W_ - 1, c + (first ? 2 * b : b));
        CheckStrokeEnd(img_, plane_[kRunH], plane_[kRunV], plane_[kRunRise], plane_[kRunFall], stride_, W_,
                       H_, strokes_, nHV_, s, r, c, top, left, bottom - top, right - left, flags, grid_);
    }

    // Step 8.
    void CountZones() {
        std::memset(word_->cellCounts, 0, sizeof(word_->cellCounts));
        std::memset(word_->sideCounts, 0, sizeof(word_->sideCounts));
        for (uint32_t i = 0; i < accepted_; ++i) {
            const AOStroke& s = strokes_[i];
            const int slot = s.ori == 1 ? 0 : s.ori == 2 ? 1 : s.ori == 4 ? 2 : 3;
            // A stroke is zoned by its middle point, and a row cut belongs to the zone after it.
            const int mr = s.list_x[s.count / 2], mc = s.list_y[s.count / 2];
            const int rz = mr < word_->rowCut1 ? 0 : mr < word_->rowCut2 ? 1 : 2;
            const int cz =
                mc < word_->colCut1 ? (mc < word_->colCut2 ? 0 : 2) : (mc < word_->colCut2 ? 1 : 2);
            if (s.length >= 3 * n_) ++word_->cellCounts[rz][cz][slot];
            if (s.length <= n_) continue;
            // Sides are top, bottom, left, right, and a stroke can count for several. With H_ = 48
            // the bottom asks for minX below 40 and maxX of at least 39.
            if (rz <= 1 && s.minX < 8 && s.maxX > 6) ++word_->sideCounts[0][slot];
            if (rz >= 1 && s.minX < H_ - 8 && s.maxX >= H_ - 9) ++word_->sideCounts[1][slot];
            if (cz <= 1 && s.minY < 8 && s.maxY > 6) ++word_->sideCounts[2][slot];
            if (cz >= 1 && s.minY < W_ - 8 && s.maxY >= W_ - 9) ++word_->sideCounts[3][slot];
        }
    }
};

}  // namespace

// The count argument carries the array's capacity in and the number of accepted strokes out; the
// return value is 0 in any case.
int TraceStrokes(uint8_t* image, uint8_t* work, AOStroke* strokes, uint32_t* count, AOWord* word, int W,
                 int H, int stride, int penWidth, int) {
    *count = StrokeTracer(image, work, strokes, *count, word, W, H, stride, penWidth).Run();
    return 0;
}

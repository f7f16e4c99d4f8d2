// Punch-hole classification in 200-dpi working pixels: rows of equal, evenly spaced holes along an edge,
// then single contours as square, circle, ellipse (slot) or double-punch holes; a hole stays when its score
// (1/1024), raised by similar holes aligned with it, reaches the threshold of the sensitivity.
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "punchhole/PHRPunchHole.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
// Bits set in the page mask itself. The row bit keeps a contour from being gathered into another
// row but leaves it open to the single classification; the hole bit closes it to both.
constexpr uint8_t kClaimedHole = 2;
constexpr uint8_t kClaimedRow = 4;

// The first eight values go to the fitting functions; accept, strong, bonus and final are compared
// with or added to the scores. ParametersFor fills the members by position, so their order must
// match its two lists.
struct Parameters {
    int32_t squareFrame, squareInner, circleRing, circleInner, doubleOutline, doubleInner, ellipseOutline,
        ellipseInner, accept, strong, bonus, final;
};

// The sensitivity scales the three thresholds but not the bonus. With s = 50 and lb above 100,
// accept is 614, strong 512 and final 1024, so a hole fitted at 614 needs four supporters of 128
// each to stay (614 + 512 = 1126). With lb up to 100 a hole at 819 needs four of 64.
Parameters ParametersFor(uint8_t lb, int32_t s) {
    if (lb > 100)
        return {1382, 1638, 1382,         1638,         1382, 1638,
                1382, 1638, s * 614 / 50, s * 512 / 50, 128,  s * 1024 / 50};
    return {1536, 5120, 1536, 5120, 1536, 5120, 1689, 3276, s * 819 / 50, s * 716 / 50, 64, s * 1024 / 50};
}

// The centre is halved by a shift and so rounds down: 10 and 13 give 11.
int32_t Cx(const HoleCandidate& b) {
    return (b.left + b.right) >> 1;
}
int32_t Cy(const HoleCandidate& b) {
    return (b.top + b.bottom) >> 1;
}
// Edges are inclusive, hence the added 1; HoleRow and the size limits below count on it.
int32_t W(const HoleCandidate& b) {
    return b.right - b.left + 1;
}
int32_t H(const HoleCandidate& b) {
    return b.bottom - b.top + 1;
}

// Width and height are compared separately, each with a tolerance of 19 pixels; position plays no
// part.
bool Similar(const HoleCandidate& a, const HoleCandidate& b) {
    return std::abs(W(a) - W(b)) <= 19 && std::abs(H(a) - H(b)) <= 19;
}

// The smallest box around both punches, carrying the score of the pair, so that a double punch can
// be compared with single holes in the support stage.
HoleCandidate Union(const DoubleHoleCandidate& d) {
    return {d.left1 < d.left2 ? d.left1 : d.left2, d.top1 < d.top2 ? d.top1 : d.top2,
            d.right1 > d.right2 ? d.right1 : d.right2, d.bottom1 > d.bottom2 ? d.bottom1 : d.bottom2,
            d.score};
}

HoleCandidate BoxOf(const SCContour& c) {
    return {int32_t(c.left), int32_t(c.top), int32_t(c.right), int32_t(c.bottom), 0};
}

// One run of the classifier over the contours of a page.
class HoleClassifier {
  public:
    HoleClassifier(const PHRImage& im, const Parameters& p, const SCContourSet* contours,
                   HoleCandidate* scratch, PHRHoleLists* lists, int32_t top, int32_t bottom, int32_t left,
                   int32_t right)
        : im_(im),
          p_(p),
          contours_(contours),
          scratch_(scratch),
          lists_(lists),
          top_(top),
          bottom_(bottom),
          left_(left),
          right_(right) {}

    // The order is fixed: support must see the lists before weak holes are removed, and the
    // penalty must follow support, or bonuses could make up for it.
    void Run() {
        FindRows();
        for (int side = 0; side < 4; ++side) ClassifyRow(rows_[side], rowCount_[side]);
        ClassifySingles();
        SupportPairs();
        PenaliseOverlappingEllipses();
        Prune();
    }

  private:
    uint8_t At(int32_t x, int32_t y) const { return im_.mask[int64_t{y} * im_.w + x]; }

    // Fitted boxes may reach beyond the page, so the box is cut to it before the mask is written.
    void Claim(const HoleCandidate& b, uint8_t bit) {
        const HoleCandidate clipped{b.left < 0 ? 0 : b.left, b.top < 0 ? 0 : b.top,
                                    b.right >= im_.w ? im_.w - 1 : b.right,
                                    b.bottom >= im_.h ? im_.h - 1 : b.bottom, 0};
        PHRSetMaskBits(im_.mask, im_.w, clipped, bit);
    }

    // Only the centre pixel is looked at, so a contour counts as claimed when its centre falls in
    // a claimed box, even if the two merely overlap. The centre must lie on the page, as no
    // clipping is done.
    bool Claimed(const HoleCandidate& b, uint8_t bits) const { return (At(Cx(b), Cy(b)) & bits) != 0; }

    bool InSideBand(int32_t cx) const { return cx < left_ || cx > right_; }
    bool InTopBottomBand(int32_t cy) const { return cy < top_ || cy > bottom_; }

    // Phase 1: rows of holes; rows_ 0 top, 1 bottom, 2 left, 3 right.
    void FindRows() {
        // Outer and inner contours are gathered separately; a row never mixes the two lists.
        for (int list = 0; list < 2; ++list) {
            const SCContour* records = list == 0 ? contours_->outer : contours_->inner;
            const int64_t count = list == 0 ? contours_->outerCount : contours_->innerCount;
            for (int64_t i = 0; i < count; ++i) {
                const HoleCandidate c = BoxOf(records[i]);
                if (Claimed(c, kClaimedHole | kClaimedRow)) continue;
                // A contour in a corner lies in both kinds of band and is tried as the start of a
                // side row and of a top or bottom row.
                if (InSideBand(Cx(c))) GatherRow(records, count, i, true);
                if (InTopBottomBand(Cy(c))) GatherRow(records, count, i, false);
            }
        }
    }

    // Collects the unclaimed contours that resemble contour `self` and lie in line with it, has
    // the group checked and completed, and keeps it as the row of its side. A group that fails the
    // check leaves no trace, so its contours can still join a row begun from another one.
    void GatherRow(const SCContour* records, int64_t count, int64_t self, bool alongColumns) {
        HoleCandidate* group = scratch_;
        const HoleCandidate c = BoxOf(records[self]);
        int32_t n = 0;
        group[n++] = c;
        for (int64_t j = 0; j < count && n < kPHRMaxHoles; ++j) {
            if (j == self) continue;
            const HoleCandidate o = BoxOf(records[j]);
            const bool band = alongColumns ? InSideBand(Cx(o)) : InTopBottomBand(Cy(o));
            // The distance is measured across the row: centres of a side row may differ by 24
            // columns, those of a top or bottom row by 24 lines. This also separates opposite
            // edges, which the band test alone lets through together.
            const int32_t delta = alongColumns ? Cx(o) - Cx(c) : Cy(o) - Cy(c);
            if (!band || Claimed(o, kClaimedHole | kClaimedRow) || std::abs(delta) > 24 || !Similar(o, c))
                continue;
            group[n++] = o;
        }
        // The check edits the group in place: n may shrink by dropped strays or grow by boxes
        // filled into gaps.
        if (!PHRCheckHoleRow(im_.w, im_.h, alongColumns, group, &n)) return;
        const int side = alongColumns ? (Cx(c) < left_ ? 2 : 3) : (Cy(c) < top_ ? 0 : 1);
        // The group area is reused by the next contour, so the row is copied to the slot of its
        // side. Each slot holds 128 candidates, which kPHRMaxHoles must not exceed. A later row on
        // the same side replaces this one.
        HoleCandidate* row = scratch_ + 128 * (side + 1);
        std::memcpy(row, group, sizeof(HoleCandidate) * size_t(n));
        rows_[side] = row;
        rowCount_[side] = n;
        for (int32_t k = 0; k < n; ++k) Claim(row[k], kClaimedRow);
    }

    // Phase 2: a row becomes squares or circles when enough of its boxes fit strongly.
    void ClassifyRow(const HoleCandidate* row, int32_t n) {
        if (row == nullptr) return;
        // The rows occupy candidates 128 to 639, so these two areas do not touch them.
        HoleCandidate* squares = scratch_;
        HoleCandidate* circles = scratch_ + 640;
        int32_t nSquares = 0, nCircles = 0, strongSquares = 0, strongCircles = 0;
        int64_t squareSum = 0, circleSum = 0;
        for (int32_t k = 0; k < n; ++k) {
            const HoleCandidate& b = row[k];
            if (Claimed(b, kClaimedHole)) continue;
            HoleCandidate fit{};
            if (W(b) >= 15 && W(b) <= 90 && H(b) >= 15 && H(b) <= 90 &&
                PHRFitSquare(b, im_, p_.squareFrame, p_.squareInner, &fit) >= 1 && PHRCheckSquare(fit)) {
                squares[nSquares++] = fit;
                squareSum += fit.score;
                strongSquares += fit.score >= p_.strong ? 1 : 0;
            }
            if (W(b) >= 20 && W(b) <= 90 && H(b) >= 20 && H(b) <= 90 && W(b) <= 2 * H(b) &&
                H(b) <= 2 * W(b) && PHRFitCircle(b, 30, 80, im_, p_.circleRing, p_.circleInner, &fit) >= 1 &&
                PHRCheckCircle(fit, im_)) {
                circles[nCircles++] = fit;
                circleSum += fit.score;
                strongCircles += fit.score >= p_.strong ? 1 : 0;
            }
        }
        const int32_t s = strongSquares, c = strongCircles;
        // 716/1024 is just under 70 percent, taken of all n boxes, including those filled in by
        // the row check and those skipped as claimed. Of 5 boxes 4 must be strong (4096 against
        // 3580; 3 give 3072); of 10 boxes 7 suffice.
        const bool enough = int64_t{s > c ? s : c} * 1024 >= int64_t{n} * 716;
        bool takeSquares = false, takeCircles = false;
        if (s != c) {
            takeSquares = s > c && enough;
            takeCircles = c > s && enough;
        } else if (enough) {
            // With as many strong squares as circles the larger score sum decides, and equal sums
            // go to the squares.
            takeSquares = squareSum >= circleSum;
            takeCircles = !takeSquares;
        }
        // All fits of the winning shape are taken, not just the strong ones.
        if (takeSquares) Take(squares, nSquares, lists_->squares, &lists_->nSquares);
        if (takeCircles) Take(circles, nCircles, lists_->circles, &lists_->nCircles);
    }

    // The box is claimed even when the list was full and the hole dropped, so it is not classified
    // again.
    void Take(const HoleCandidate* from, int32_t n, HoleCandidate* list, int32_t* count) {
        for (int32_t k = 0; k < n; ++k) {
            PHRAppendHole(list, count, from[k]);
            Claim(from[k], kClaimedHole);
        }
    }

    // Phase 3: single contours; the ellipse wins ties, then the double punch, then the circle. A square
    // (the square fit of phase 2) is taken only where it scores above all three: holes too few for a row
    // are squares too.
    void ClassifySingles() {
        for (int list = 0; list < 2; ++list) {
            const SCContour* records = list == 0 ? contours_->outer : contours_->inner;
            const int64_t count = list == 0 ? contours_->outerCount : contours_->innerCount;
            // Outer contours come first, so an inner contour centred in a hole already found is
            // skipped.
            for (int64_t i = 0; i < count; ++i) ClassifySingle(BoxOf(records[i]));
        }
    }

    // Fits every shape whose size limits the box meets, then files at most one. A shape outside
    // its limits keeps the score 0 and so cannot be chosen. A contour of a row that was not taken
    // still arrives here, because only the hole bit is tested.
    void ClassifySingle(const HoleCandidate& c) {
        if (Claimed(c, kClaimedHole)) return;
        const int32_t w = W(c), h = H(c);
        int32_t E = 0, D = 0, C = 0;
        HoleCandidate ellipse{}, circle{};
        DoubleHoleCandidate pair{};
        if (w >= 30 && w <= 120 && h >= 30 && h <= 120)
            E = PHRFitEllipse(c, im_, p_.ellipseOutline, p_.ellipseInner, &ellipse);
        if (w >= 30 && w <= 130 && h >= 30 && h <= 130)
            D = PHRFitDoublePunch(c, im_, p_.doubleOutline, p_.doubleInner, &pair);
        if (w >= 30 && w <= 90 && h >= 30 && h <= 90 && w <= 2 * h && h <= 2 * w)
            C = PHRFitCircle(c, 40, 80, im_, p_.circleRing, p_.circleInner, &circle);
        HoleCandidate square{};
        const int32_t S = w >= 15 && w <= 90 && h >= 15 && h <= 90
                              ? PHRFitSquare(c, im_, p_.squareFrame, p_.squareInner, &square)
                              : 0;
        // The square must beat the others strictly. If it scores highest but fails its check, the
        // code falls through and the other three shapes still get their chance.
        if (S > 0 && S >= p_.accept && S > E && S > D && S > C && PHRCheckSquare(square)) {
            PHRAppendHole(lists_->squares, &lists_->nSquares, square);
            Claim(square, kClaimedHole);
            return;
        }
        // A candidate needs a score above 0 (with sensitivity 0 every threshold is 0).
        const PHRSingleKind kind = PHRPickSingle(
            E, D, C, p_.accept, [&] { return PHRCheckEllipse(ellipse, im_); },
            [&] { return PHRCheckDoublePunch(pair, im_); }, [&] { return PHRCheckCircle(circle, im_); });
        if (kind == kPHREllipse) {
            PHRAppendHole(lists_->ellipses, &lists_->nEllipses, ellipse);
            Claim(ellipse, kClaimedHole);
        } else if (kind == kPHRDouble) {
            PHRAppendDouble(lists_->doubles, &lists_->nDoubles, pair);
            // The two punches are claimed one by one and not as their union, so corners of the
            // union that belong to neither stay open to other contours.
            Claim({pair.left1, pair.top1, pair.right1, pair.bottom1, 0}, kClaimedHole);
            Claim({pair.left2, pair.top2, pair.right2, pair.bottom2, 0}, kClaimedHole);
        } else if (kind == kPHRCircle) {
            PHRAppendHole(lists_->circles, &lists_->nCircles, circle);
            Claim(circle, kClaimedHole);
        }
    }

    // Both holes must be in the band of the same edge, and their centres may differ by at most 24
    // pixels across that edge. Two holes in the left band at x = 40 and 60 are aligned; one at the
    // left and one at the right edge are not, nor are two in the middle of the page.
    bool Aligned(const HoleCandidate& a, const HoleCandidate& b) const {
        const int32_t ax = Cx(a), bx = Cx(b), ay = Cy(a), by = Cy(b);
        const bool columns =
            ((ax < left_ && bx < left_) || (ax > right_ && bx > right_)) && std::abs(ax - bx) <= 24;
        const bool rows =
            ((ay < top_ && by < top_) || (ay > bottom_ && by > bottom_)) && std::abs(ay - by) <= 24;
        return columns || rows;
    }

    // Raises `score` of `hole` by the bonus for every similar aligned box of `others` until it reaches U.
    template <typename BoxAt>
    void Support(const HoleCandidate& hole, int32_t* score, int32_t n, BoxAt boxAt, int32_t self) const {
        for (int32_t k = 0; k < n && *score < p_.final; ++k) {
            if (k == self) continue;
            const HoleCandidate other = boxAt(k);
            if (Similar(hole, other) && Aligned(hole, other)) *score += p_.bonus;
        }
    }

    HoleCandidate DoubleBox(int32_t k) const { return Union(lists_->doubles[k]); }

    // Phases 4 and 5: ellipses and double punches support each other.
    void SupportPairs() {
        auto ellipseAt = [&](int32_t k) { return lists_->ellipses[k]; };
        auto doubleAt = [&](int32_t k) { return DoubleBox(k); };
        for (int32_t i = 0; i < lists_->nEllipses; ++i) {
            HoleCandidate& e = lists_->ellipses[i];
            if (e.score >= p_.final) continue;
            Support(e, &e.score, lists_->nEllipses, ellipseAt, i);
            // The other list is consulted only when the hole's own kind was not enough. The union
            // box of each double punch stands in for it here.
            if (e.score < p_.final) Support(e, &e.score, lists_->nDoubles, doubleAt, -1);
        }
        for (int32_t i = 0; i < lists_->nDoubles; ++i) {
            DoubleHoleCandidate& d = lists_->doubles[i];
            if (d.score >= p_.final) continue;
            const HoleCandidate box = DoubleBox(i);
            Support(box, &d.score, lists_->nDoubles, doubleAt, i);
            if (d.score < p_.final) Support(box, &d.score, lists_->nEllipses, ellipseAt, -1);
        }
    }

    // Phase 6: two nearly equal slots that overlap along one edge both lose twice the bonus.
    void PenaliseOverlappingEllipses() {
        for (int32_t i = 0; i < lists_->nEllipses; ++i) {
            for (int32_t j = i + 1; j < lists_->nEllipses; ++j) {
                HoleCandidate& a = lists_->ellipses[i];
                HoleCandidate& b = lists_->ellipses[j];
                if (std::abs(W(a) - W(b)) > 9 || std::abs(H(a) - H(b)) > 9) continue;
                // Left and right edges agree within 9 while one slot is shifted down or up against
                // the other. Two boxes with identical top and bottom do not count as shifted here.
                const bool vertical =
                    std::abs(a.left - b.left) <= 9 && std::abs(a.right - b.right) <= 9 &&
                    ((a.top < b.top && b.top <= a.bottom) || (a.top <= b.bottom && b.bottom < a.bottom));
                const bool horizontal =
                    std::abs(a.top - b.top) <= 9 && std::abs(a.bottom - b.bottom) <= 9 &&
                    ((a.left < b.left && b.left <= a.right) || (a.left <= b.right && b.right < a.right));
                if (vertical || horizontal) {
                    a.score -= 2 * p_.bonus;
                    b.score -= 2 * p_.bonus;
                }
            }
        }
    }

    template <typename T>
    void RemoveBelow(T* list, int32_t* count) const {
        for (int32_t i = 0; i < *count;) {
            if (list[i].score < p_.final) {
                // The last entry fills the gap and `i` stays put, because the moved entry has not
                // been tested yet. The list does not keep its order.
                list[i] = list[--*count];
            } else {
                ++i;
            }
        }
    }

    // Circles support only circles and squares only squares. All scores are raised before the
    // first removal, so even a hole about to be dropped has helped its neighbours.
    void SupportAndPrune(HoleCandidate* list, int32_t* count) {
        auto at = [&](int32_t k) { return list[k]; };
        for (int32_t i = 0; i < *count; ++i) {
            if (list[i].score < p_.final) Support(list[i], &list[i].score, *count, at, i);
        }
        RemoveBelow(list, count);
    }

    // Phase 7.
    void Prune() {
        // Ellipses and double punches had their support earlier and are only filtered here.
        RemoveBelow(lists_->ellipses, &lists_->nEllipses);
        RemoveBelow(lists_->doubles, &lists_->nDoubles);
        SupportAndPrune(lists_->circles, &lists_->nCircles);
        SupportAndPrune(lists_->squares, &lists_->nSquares);
    }

    // Held by reference: the image description has to live until Run returns, whereas the
    // parameters are copied.
    const PHRImage& im_;
    Parameters p_;
    const SCContourSet* contours_;
    HoleCandidate* scratch_;
    PHRHoleLists* lists_;
    int32_t top_, bottom_, left_, right_;
    HoleCandidate* rows_[4] = {};
    int32_t rowCount_[4] = {};
};

// Row checking described along rows; a row down a side edge is checked with x and y exchanged.
class HoleRow {
  public:
    HoleRow(HoleCandidate* row, int32_t* count, int32_t pageWidth, int32_t pageHeight)
        : row_(row), count_(count), pageW_(pageWidth), pageH_(pageHeight) {}

    bool Check() {
        int32_t& n = *count_;
        if (n < 5 || !RemoveDuplicates() || n < 5) return false;
        SortByLeft();
        // The row must span about 70 percent of the page along its direction: on a page 1700 wide
        // that is 1189 pixels from the first left to the last right edge.
        if (int64_t{row_[n - 1].right - row_[0].left} * 1024 < int64_t{pageW_} * 716) return false;
        int32_t gap = 0;
        if (!CommonGap(&gap)) return false;
        if (!KeepMarked(gap)) return false;
        int32_t mw = 0, mt = 0, mh = 0;
        for (int32_t i = 0; i < n; ++i) mw += W(row_[i]), mt += row_[i].top, mh += H(row_[i]);
        mw /= n, mt /= n, mh /= n;
        // If a box of mean size would leave the page across the row nothing is filled in, and the
        // row is judged by the boxes it has.
        if (mt < 0 || mt + mh > pageH_) return n > 4;
        Complete(gap, mw, mt, mh);
        return n > 4;
    }

  private:
    // Right and bottom are excluded here, although the boxes are inclusive elsewhere.
    static bool Inside(const HoleCandidate& b, int32_t x, int32_t y) {
        return b.left <= x && x < b.right && b.top <= y && y < b.bottom;
    }

    // Two boxes are duplicates when the centre of either lies in the other. The smaller one goes,
    // or the first when the areas are equal.
    bool RemoveDuplicates() {
        int32_t& n = *count_;
        for (bool again = true; again;) {
            again = false;
            for (int32_t a = 0; a < n && !again; ++a) {
                for (int32_t b = a + 1; b < n && !again; ++b) {
                    if (!Inside(row_[b], Cx(row_[a]), Cy(row_[a])) &&
                        !Inside(row_[a], Cx(row_[b]), Cy(row_[b])))
                        continue;
                    const int64_t areaA = int64_t{W(row_[a])} * H(row_[a]),
                                  areaB = int64_t{W(row_[b])} * H(row_[b]);
                    const int32_t gone = areaB < areaA ? b : a;
                    // Moving the last box changes what the indices refer to, so the search starts
                    // over. Each round shortens the row by one, which ends the loop.
                    row_[gone] = row_[--n];
                    again = true;
                }
            }
        }
        return true;
    }

    void SortByLeft() {
        const int32_t n = *count_;
        for (int32_t i = 0; i < n; ++i) {
            int32_t m = i;
            for (int32_t j = i + 1; j < n; ++j)
                if (row_[j].left < row_[m].left) m = j;
            if (m != i) {
                const HoleCandidate t = row_[i];
                row_[i] = row_[m];
                row_[m] = t;
            }
            // KeepMarked uses the score as its mark and needs it to start at 0.
            row_[i].score = 0;
        }
    }

    // The distance from the right edge of box i to the left edge of the next; it is negative where
    // sorted boxes overlap.
    int32_t Gap(int32_t i) const { return row_[i + 1].left - row_[i].right; }

    // Each gap serves once as reference and collects the gaps within 19 of it; the mean of the
    // largest collection is the common gap. Gaps of 60, 62, 61, 160, 60 and 59 give a collection
    // of 5 with the sum 302, so the common gap is 60.
    bool CommonGap(int32_t* common) const {
        const int32_t n = *count_;
        int32_t bestCount = 0;
        int64_t bestSum = 0;
        for (int32_t r = 0; r + 1 < n; ++r) {
            int32_t c = 0;
            int64_t sum = 0;
            for (int32_t i = 0; i + 1 < n; ++i) {
                if (std::abs(Gap(i) - Gap(r)) <= 19) ++c, sum += Gap(i);
            }
            if (c > bestCount) bestCount = c, bestSum = sum;
        }
        if (bestCount < 4) return false;
        *common = int32_t(bestSum / bestCount);
        // Three quarters of all gaps must agree: 5 of 6 pass (5120 against 4608), 4 of 6 do not
        // (4096).
        return *common >= 20 && int64_t{bestCount} * 1024 >= int64_t{n - 1} * 768;
    }

    bool KeepMarked(int32_t B) {
        int32_t& n = *count_;
        // Double and triple gaps are accepted too, so single missing holes do not cost the boxes
        // beside them their mark.
        auto near = [&](int32_t g) {
            return std::abs(g - B) < 20 || std::abs(g - 2 * B) < 20 || std::abs(g - 3 * B) < 20;
        };
        for (int32_t i = 0; i + 1 < n; ++i) {
            if (near(Gap(i))) row_[i].score = row_[i + 1].score = 1;
        }
        // Looks past the box in between: when its neighbours are one common gap apart, they are
        // marked and it is not, so a stray mark between two real holes drops out unless another
        // gap marks it.
        for (int32_t i = 2; i < n; ++i) {
            if (std::abs(row_[i].left - row_[i - 2].right - B) < 20) row_[i].score = row_[i - 2].score = 1;
        }
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i)
            if (row_[i].score != 0) row_[kept++] = row_[i];
        n = kept;
        // Complete reads the first and last box and the gaps between them, so an almost empty row
        // must stop here.
        return n >= 2;
    }

    // The caller checks for room first; the boxes are shifted from the end so that none is
    // overwritten.
    void Insert(int32_t at, const HoleCandidate& b) {
        int32_t& n = *count_;
        for (int32_t i = n; i > at; --i) row_[i] = row_[i - 1];
        row_[at] = b;
        ++n;
    }

    void Complete(int32_t B, int32_t mw, int32_t mt, int32_t mh) {
        int32_t& n = *count_;
        // Boxes filled in have the mean width, top and height of the row and are placed by their
        // right edge. They are proposals only: ClassifyRow still has to fit them to the picture.
        auto box = [&](int32_t right) { return HoleCandidate{right - mw + 1, mt, right, mt + mh - 1, 0}; };
        while (n < kPHRMaxHoles && row_[0].left - B - mw + 1 >= 0) Insert(0, box(row_[0].left - B));
        // Running from the right end keeps the smaller indices valid while boxes are inserted.
        // With B = 60 and mw = 40 a gap of 160 gets one box ending 60 before the next hole; 61
        // remain to its left, below the limit of 80, and the loop moves on.
        for (int32_t i = n - 2; i >= 0; --i) {
            while (n < kPHRMaxHoles && Gap(i) >= B + 20) Insert(i + 1, box(row_[i + 1].left - B));
        }
        while (n < kPHRMaxHoles && row_[n - 1].right + B + mw - 1 < pageW_) {
            // The loop condition already made sure that the new right edge, left + mw - 1, is
            // still on the page.
            const int32_t left = row_[n - 1].right + B;
            Insert(n, HoleCandidate{left, mt, left + mw - 1, mt + mh - 1, 0});
        }
    }

    HoleCandidate* row_;
    int32_t* count_;
    int32_t pageW_, pageH_;
};

// Exchanges x and y of each box; applied twice it restores the original.
void Transpose(HoleCandidate* row, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        row[i] = {row[i].top, row[i].left, row[i].bottom, row[i].right, row[i].score};
}

}  // namespace

namespace {

// Shared by both hole types. A full list stays unchanged and the caller learns of the loss by the
// return value.
template <typename Hole>
bool AppendTo(Hole* list, int32_t* count, const Hole& hole) {
    if (*count >= kPHRMaxHoles) {
        MDBG(kLevelError, "", "", "[%s:%d] Warning! Hole list is full, hole dropped.\n", __FILE_NAME__,
             __LINE__);
        return false;
    }
    list[(*count)++] = hole;
    return true;
}

}  // namespace

bool PHRAppendHole(HoleCandidate* list, int32_t* count, const HoleCandidate& hole) {
    return AppendTo(list, count, hole);
}

bool PHRAppendDouble(DoubleHoleCandidate* list, int32_t* count, const DoubleHoleCandidate& hole) {
    return AppendTo(list, count, hole);
}

bool PHRCheckHoleRow(int32_t w, int32_t h, bool alongColumns, HoleCandidate* row, int32_t* count) {
    if (!alongColumns) return HoleRow(row, count, w, h).Check();
    // Page width and height are exchanged along with the boxes. The way back uses the count as
    // changed by the check and is taken for rejected rows too, so the caller gets page coordinates
    // in either case.
    Transpose(row, *count);
    const bool accepted = HoleRow(row, count, h, w).Check();
    Transpose(row, *count);
    return accepted;
}

int32_t PHRDetectHoles(const uint8_t* gray, uint8_t* mask, int32_t w, int32_t h, uint8_t backgroundLuma,
                       int32_t sensitivity, int32_t top, int32_t bottom, int32_t left, int32_t right,
                       const SCContourSet* contours, const HoleTemplateTable* table, PHRHoleLists* lists) {
    // The counts are cleared before anything can fail, so after an error the caller finds empty
    // lists. The mask should come in with bits 2 and 4 clear, since contours centred on set bits
    // are skipped, and it keeps the claims made here.
    lists->nCircles = lists->nSquares = lists->nDoubles = lists->nEllipses = 0;
    // Six areas of 128 candidates. The block is requested without zero filling; each area is
    // written before it is read.
    auto* scratch = static_cast<HoleCandidate*>(AllocateMemory(nullptr, 768 * sizeof(HoleCandidate), 0));
    if (scratch == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] Error! Allocate memory fail.\n", "PHRHoleDetect", __LINE__);
        return -4001;
    }
    const PHRImage im{mask, gray, w, h, table};
    HoleClassifier(im, ParametersFor(backgroundLuma, sensitivity), contours, scratch, lists, top, bottom,
                   left, right)
        .Run();
    FreeMemory(scratch);
    return 0;
}

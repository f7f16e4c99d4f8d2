// End context of one end of a diagonal stroke: the ink connected to the end's tip inside a window is
// grown in four quadrant passes, its longest horizontal and vertical runs are matched against the
// horizontal and vertical strokes traced before, and four bits tell which of them meet the end (0x10 a
// horizontal on the left, 0x01 on the right, 0x40 a vertical below, 0x04 above). Rows and columns of the
// frame; plane values are run lengths - 1.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "orientation/AOstroke.h"

namespace {

// Decides for one stroke tip which neighbouring strokes meet it, with one EndContext per call of
// CheckStrokeEnd. Run depends on its order: Grow marks the grid and sets the bounds, LongestRuns
// reads the marks to fix hRow_ and vCol_, Consider measures the strokes against those and keeps
// one candidate per side, and Mirror may supply a horizontal side that found none. Bits then
// confirms the candidates against the run planes. Candidates begin at image corners that mean
// "none", so the first real one is compared in the same way as later ones.
constexpr uint8_t kMark = 120;

struct Candidate {
    int col, row;
};
struct VerticalCandidate {
    int row, col, val, first;
};

class EndContext {
  public:
    EndContext(const uint8_t* image, const uint8_t* H5, const uint8_t* V6, const uint8_t* D7,
               const uint8_t* D8, int stride, int W, int H, const AOStroke* strokes, int nHV,
               const AOStroke& cur, int tipR, int tipC, int winTop, int winLeft, int winH, int winW,
               uint8_t* grid)
        : img_(image),
          h5_(H5),
          v6_(V6),
          own_(cur.ori == 4 ? D7 : D8),
          stride_(stride),
          W_(W),
          H_(H),
          strokes_(strokes),
          nHV_(nHV),
          cur_(cur),
          tr_(tipR),
          tc_(tipC),
          wt_(winTop),
          wl_(winLeft),
          wh_(winH),
          ww_(winW),
          grid_(grid) {}

    uint8_t Run() {
        // Right and below start at the far corner, left and above at 0. Bits takes these values
        // for "no candidate", so they must be in place before Consider runs.
        R_ = {W_ - 1, H_ - 1};
        below_.row = H_ - 1;
        below_.col = W_ - 1;
        Grow();
        LongestRuns();
        half_ = std::max(ww_, wh_) / 2;
        big_ = std::max(ww_, wh_);
        for (int i = 0; i < nHV_; ++i) Consider(strokes_[i]);
        if (nHV_ > 0) Mirror();
        return Bits();
    }

  private:
    const uint8_t *img_, *h5_, *v6_, *own_;
    int stride_, W_, H_;
    const AOStroke* strokes_;
    int nHV_;
    const AOStroke& cur_;
    int tr_, tc_, wt_, wl_, wh_, ww_;
    uint8_t* grid_;
    int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
    int hMax_ = 0, hRow_ = 0, vMax_ = 0, vCol_ = 0, half_ = 0, big_ = 0;
    Candidate L_{0, 0}, R_{0, 0};
    int jMin_ = -1, kMax_ = -1;
    VerticalCandidate below_{0, 0, 0, -1}, above_{0, 0, 0, -1};

    bool inImage(int r, int c) const { return r >= 0 && r < H_ && c >= 0 && c < W_; }
    int plane(const uint8_t* p, int r, int c) const {
        return inImage(r, c) ? p[static_cast<size_t>(r) * stride_ + c] : 0;
    }
    bool ink(int r, int c) const { return inImage(r, c) && img_[static_cast<size_t>(r) * stride_ + c] == 0; }
    // The window includes both of its borders, so it spans wh_ + 1 rows and ww_ + 1 columns; the
    // indexing in cell and the clearing in Grow follow the same rule.
    bool inWindow(int r, int c) const { return r >= wt_ && r <= wt_ + wh_ && c >= wl_ && c <= wl_ + ww_; }
    uint8_t& cell(int r, int c) { return grid_[static_cast<size_t>(r - wt_) * (ww_ + 1) + (c - wl_)]; }
    bool marked(int r, int c) { return inWindow(r, c) && cell(r, c) == kMark; }

    // One quadrant pass: rows step dr and columns step dc away from the tip; the two neighbours towards
    // the tip are (r - dr, c) and (r, c - dc).
    void Pass(int dr, int dc, int* maxDr, int* maxDc) {
        *maxDr = *maxDc = 0;
        const int rEnd = dr < 0 ? wt_ : wt_ + wh_, cEnd = dc < 0 ? wl_ : wl_ + ww_;
        // Moving away from the tip means both neighbours towards it are settled before a cell is
        // looked at, so one sweep is enough. Ink connects through a side, not through a corner,
        // and a branch that turns back towards the tip is not followed within the pass.
        for (int r = tr_; dr < 0 ? r >= rEnd : r <= rEnd; r += dr)
            for (int c = tc_; dc < 0 ? c >= cEnd : c <= cEnd; c += dc) {
                if (!ink(r, c)) continue;
                if (!(marked(r, c) || marked(r - dr, c) || marked(r, c - dc))) continue;
                cell(r, c) = kMark;
                *maxDr = std::max(*maxDr, std::abs(r - tr_));
                *maxDc = std::max(*maxDc, std::abs(c - tc_));
            }
    }

    // Steps 2 to 4.
    void Grow() {
        std::memset(grid_, 0, static_cast<size_t>(wh_ + 1) * (ww_ + 1));
        // The seed is set whether or not the tip is ink, as Pass tests neighbours by their mark
        // alone. The tip must lie inside the window, because cell checks no range.
        cell(tr_, tc_) = kMark;
        int drA, dcA, drB, dcB, drC, dcC, drD, dcD;
        Pass(-1, 1, &drA, &dcA);
        Pass(-1, -1, &drB, &dcB);
        Pass(1, -1, &drC, &dcC);
        Pass(1, 1, &drD, &dcD);
        const int up = tr_ - wt_, down = wt_ + wh_ - tr_, lft = tc_ - wl_, rgt = wl_ + ww_ - tc_;
        // Growth that stops short of the window border gives a bound; growth that reaches it opens
        // the bound to the image border. With the tip at row 40 and the window top at 30, reaches
        // of 6 and 3 give 34, while a reach of 10 in either upward pass gives 0.
        top_ = drA < up ? tr_ - drA : 0;
        top_ = drB < up ? std::min(top_, tr_ - drB) : 0;
        right_ = dcA < rgt ? tc_ + dcA : W_ - 1;
        right_ = dcD < rgt ? std::max(right_, tc_ + dcD) : W_ - 1;
        left_ = dcB < lft ? tc_ - dcB : 0;
        left_ = dcC < lft ? std::min(left_, tc_ - dcC) : 0;
        bottom_ = drC < down ? tr_ + drC : H_ - 1;
        bottom_ = drD < down ? std::max(bottom_, tr_ + drD) : H_ - 1;
    }

    // Step 5; without a qualifying cell the row is the tip row and the column the tip column.
    void LongestRuns() {
        hRow_ = tr_;
        vCol_ = tc_;
        for (int r = wt_; r <= wt_ + wh_; ++r)
            for (int c = wl_; c <= wl_ + ww_; ++c) {
                if (cell(r, c) != kMark) continue;
                const int own = plane(own_, r, c), h = plane(h5_, r, c), v = plane(v6_, r, c);
                // A run counts only where it is longer than the diagonal run through the same
                // cell, which keeps the stroke's own thickness from being taken for a neighbour.
                // Among equal maxima the first cell in raster order stays.
                if (h > own && h > hMax_) {
                    hMax_ = h;
                    hRow_ = r;
                }
                if (std::abs(c - tc_) <= wh_ && v > own && v > vMax_) {
                    vMax_ = v;
                    vCol_ = c;
                }
            }
    }

    // Step 7.
    void Consider(const AOStroke& s) {
        const int xm = AOXM(s), ym = AOYM(s);
        if (!(top_ <= xm && xm <= bottom_ && left_ <= ym && ym <= right_)) return;
        const double a = std::fabs(s.slant);
        // A horizontal stroke qualifies by a slant below 0.6 or from 4.0 up, or by lying on hRow_
        // or one row above it. The two distance limits apply in each case.
        if ((a < 0.6 || xm == hRow_ || s.slant >= 4.0 || xm + 1 == hRow_) && s.ori == 1 &&
            std::abs(hRow_ - xm) <= half_ && std::abs(tr_ - xm) <= wh_) {
            Horizontal(s, xm, ym);
            return;
        }
        if (s.ori == 2 && std::abs(vCol_ - ym) <= half_ && std::abs(tc_ - ym) <= wh_) Vertical(s, xm, ym, a);
    }

    void Horizontal(const AOStroke& s, int xm, int ym) {
        // Rows tell which end of the current stroke the tip belongs to, a tie going to the last
        // point. The first point of s must be strictly nearer to that same end.
        const bool nearLast = std::abs(tr_ - AOX0(cur_)) >= std::abs(tr_ - AOXL(cur_));
        const int toLast = std::abs(AOXL(cur_) - AOX0(s)), toFirst = std::abs(AOX0(cur_) - AOX0(s));
        if (nearLast ? !(toLast < toFirst) : !(toFirst < toLast)) return;
        // The smaller sum of row and column distance wins. For a tip at row 50, column 40, the
        // left start value is 90 away, so a stroke at row 48, column 30, which is 12 away,
        // replaces it. A stroke in the tip's own column counts as left.
        Candidate& side = tc_ < ym ? R_ : L_;
        if (!(std::abs(tc_ - ym) + std::abs(tr_ - xm) < std::abs(tc_ - side.col) + std::abs(tr_ - side.row) &&
              std::abs(xm - tr_) < big_))
            return;
        side = {ym, xm};
        const int lo = std::min(AOY0(s), AOYL(s)), hi = std::max(AOY0(s), AOYL(s));
        // The column span grows over each accepted horizontal of either side, even one that is
        // replaced later; -1 means none so far.
        jMin_ = jMin_ == -1 ? lo : std::min(jMin_, lo);
        kMax_ = std::max(kMax_, hi);
    }

    void Vertical(const AOStroke& s, int xm, int ym, double a) {
        const int dFirst = std::abs(AOX0(cur_) - tr_), dLast = std::abs(AOXL(cur_) - tr_);
        // At its first point, a stroke of ori 8 accepts verticals at or left of the tip, and at
        // its last point those at or right of it; the other orientation is mirrored. A tip equally
        // many rows from both ends accepts none.
        const bool sideOk = cur_.ori == 8 ? (ym <= tc_ && dFirst < dLast) || (dLast < dFirst && tc_ <= ym)
                                          : (ym >= tc_ && dLast > dFirst) || (dFirst > dLast && ym <= tc_);
        if (!sideOk) return;
        // The largest of three adjacent columns is used, so a middle column lying one or two to
        // the left of the longest run still finds it.
        const int t = std::max({plane(v6_, xm, ym), plane(v6_, xm, ym + 1), plane(v6_, xm, ym + 2)});
        if (xm < hRow_) {
            if ((tr_ < t || a < 0.3) && tr_ - xm < t && AOX0(s) <= AOXQ(cur_) && Closer(above_, ym, t))
                above_ = {xm, ym, t, AOY0(s)};
        } else if (xm > hRow_) {
            if ((a < 0.3 || H_ - tr_ < t) && xm - tr_ < t && AOXQ(cur_) <= AOXL(s) && Closer(below_, ym, t)) {
                below_ = {xm, ym, t, AOY0(s)};
                // Ink directly left of the vertical's box, in both tested rows of the current
                // stroke, sets the candidate's position back to "none".
                if (cur_.ori == 4 && ym >= AOYL(cur_) && ink(AOXM(cur_), s.minY - 1) &&
                    ink(AOXL(cur_), s.minY - 1)) {
                    below_.row = H_ - 1;
                    below_.col = W_ - 1;
                }
            }
        }
    }

    // A vertical candidate at column ym with run value t beats the kept one.
    bool Closer(const VerticalCandidate& kept, int ym, int t) const {
        // With vMax_ = 30, a kept value of 24 is 6 off, so t = 33 wins and t = 36 does not. The
        // column may be equally far from vCol_, but the value must be strictly nearer.
        return std::abs(ym - vCol_) <= std::abs(kept.col - vCol_) &&
               std::abs(vMax_ - t) < std::abs(vMax_ - kept.val) && std::abs(ym - tc_) < big_;
    }

    // Step 8.
    void Mirror() {
        // When only one side was found near the tip, the other is placed opposite it in the same
        // row. With tc_ = 40, half_ = 10, hMax_ = 20 and R_.col = 52, e is 2, 4 is below 10, and
        // the left candidate goes to column 30. A column beyond the image border fails the range
        // tests in Bits.
        if (L_.col == 0 && R_.col != W_ - 1) {
            const int e = std::abs(R_.col - tc_ - half_);
            if (2 * e < hMax_ / 2) {
                const int col = tc_ - std::max(e, half_);
                if (!(col <= AOY0(cur_) - AOYL(cur_))) L_ = {col, R_.row};
            }
        } else if (L_.col != 0 && R_.col == W_ - 1) {
            const int e = std::abs(L_.col - tc_);
            if (2 * e < hMax_ / 2) R_ = {tc_ + half_ + std::max(e, half_), L_.row};
        }
    }

    // Step 9.
    uint8_t Bits() const {
        uint8_t bits = 0;
        // The longest run must exceed the row extent of the current stroke. A side then counts
        // only if the run value in hRow_ at its column equals hMax_, which also puts mirrored
        // candidates to the test.
        if (hMax_ > 0 && hMax_ > AOXL(cur_) - AOX0(cur_)) {
            if (L_.col >= 1 && plane(h5_, hRow_, L_.col) == hMax_ && plane(h5_, L_.row, L_.col) < 3 * hMax_)
                bits |= kAOHLeft;
            if (R_.col < W_ - 1 && plane(h5_, hRow_, R_.col) == hMax_ &&
                plane(h5_, R_.row, R_.col) < 3 * hMax_)
                bits |= kAOHRight;
        }
        if (vMax_ > 0) {
            // If both horizontal bits are set, the vertical below must start strictly between the
            // outermost columns of the accepted horizontals; otherwise its column is not
            // restricted.
            if (below_.row < H_ - 1 && plane(v6_, below_.row, vCol_) == vMax_ &&
                ((jMin_ < below_.first && below_.first < kMax_) || bits != 0x11))
                bits |= kAOVBelow;
            if (above_.row != 0 && plane(v6_, above_.row, vCol_) == vMax_ &&
                ((jMin_ < above_.first && above_.first < kMax_) || bits != 0x11))
                bits |= kAOVAbove;
        }
        return bits;
    }
};

}  // namespace

// The tip must lie inside the window, and grid must hold (winH + 1) * (winW + 1) bytes, which are
// cleared on each call. *flags is overwritten, with 0 when nothing meets the end.
void CheckStrokeEnd(const uint8_t* image, const uint8_t* H5, const uint8_t* V6, const uint8_t* D7,
                    const uint8_t* D8, int stride, int W, int H, const AOStroke* strokes, int nHV,
                    const AOStroke* cur, int tipR, int tipC, int winTop, int winLeft, int winH, int winW,
                    uint8_t* flags, uint8_t* grid) {
    *flags = EndContext(image, H5, V6, D7, D8, stride, W, H, strokes, nHV, *cur, tipR, tipC, winTop, winLeft,
                        winH, winW, grid)
                 .Run();
}

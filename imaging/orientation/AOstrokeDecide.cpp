// The upright decision of one copy of a character from its strokes and its word statistics: a junction
// scan over the rising strokes leads to the junction blocks, else the rising/falling pair whose ends
// spread most is judged by its end flags. Outcome: decided (1) with the angle 0, 90, 180 or 270 by which
// the copy reads as turned, or undecided (0). Integer arithmetic on frame rows and columns.
#include <algorithm>
#include <cstdlib>

#include "orientation/AOstroke.h"

namespace {

// The values index the last dimension of cellCounts and sideCounts, so their order must match the
// way those tables are filled.
enum Slot { kH = 0, kV = 1, kR = 2, kF = 3 };

// The patterns are the four ways of choosing three bits out of 0x55, so the test asks for at least
// three of those four bits. 0x55 passes, 0x11 does not, and bits outside 0x55 make no difference.
bool Junction(uint8_t f) {
    constexpr uint8_t kPatterns[4] = {0x15, 0x54, 0x51, 0x45};
    return std::any_of(kPatterns, kPatterns + 4, [f](uint8_t p) { return (f & p) == p; });
}

// Works on references into the caller's strokes and word, so it must not outlive them, and the
// three longest indexes of the word must name real strokes. a_ measures columns and b_ rows.
class WordJudge {
  public:
    WordJudge(const AOStroke* strokes, const AOWord& w, int a, int b, int* angle)
        : st_(strokes),
          w_(w),
          a_(a),
          b_(b),
          angle_(angle),
          nR1_(w.risingType1Count),
          nF1_(w.fallingType1Count),
          nR2_(w.risingOtherCount),
          nF2_(w.fallingOtherCount),
          L_(strokes[w.longest]),
          H_(strokes[w.longestH]),
          V_(strokes[w.longestV]) {}

    // The angle is cleared first, and rules that return 1 without calling decide leave it as it
    // stands. PairAnalysis may set an angle and still return 0, so a caller has to look at the
    // result before using the angle.
    int Run() {
        *angle_ = 0;
        int block = JunctionScan();
        if (block < 0) return 0;
        if (block > 0) return RunBlock(block);
        return PairAnalysis();
    }

  private:
    const AOStroke* st_;
    const AOWord& w_;
    int a_, b_;
    int* angle_;
    int nR1_, nF1_, nR2_, nF2_;
    const AOStroke& L_;
    const AOStroke& H_;
    const AOStroke& V_;
    const AOStroke* s_ = nullptr;

    int nR() const { return nR1_ + nR2_; }
    int nF() const { return nF1_ + nF2_; }
    int halfRows() const { return b_ >> 1; }
    int halfCols() const { return a_ >> 1; }
    int tenth() const { return std::max(a_, b_) / 10; }
    int eighthRows() const { return b_ >> 3; }
    int quarterCols() const { return a_ >> 2; }
    int cell(int r, int c, Slot k) const { return w_.cellCounts[r][c][k]; }
    int top(Slot k) const { return w_.sideCounts[0][k]; }
    // Compares with bottomFalling: two cells from the left of the top row against two from the
    // right of the bottom row.
    int topFalling() const { return cell(0, 0, kF) + cell(0, 1, kF); }
    int bottomFalling() const { return cell(2, 1, kF) + cell(2, 2, kF); }
    bool upper(const AOStroke& s) const { return AOX0(s) < halfRows(); }
    // Sets the angle and returns 1, so that a rule can end with one return statement.
    int decide(int d) {
        *angle_ = d;
        return 1;
    }

    // Visits the falling strokes, fallingType1 then fallingOther.
    template <typename F>
    void EachFalling(F f) const {
        // The order matters to BlockA, where the last stroke visited can win.
        for (int k = 0; k < nF1_; ++k) f(st_[w_.fallingType1[k]]);
        for (int k = 0; k < nF2_; ++k) f(st_[w_.fallingOther[k]]);
    }
    template <typename F>
    void EachRising(F f) const {
        for (int k = 0; k < nR1_; ++k) f(st_[w_.risingType1[k]]);
        for (int k = 0; k < nR2_; ++k) f(st_[w_.risingOther[k]]);
    }
    static void KeepMost(const AOStroke*& best, const AOStroke& s) {
        // Strictly greater, so among equal counts the first one visited stays.
        if (!best || s.count > best->count) best = &s;
    }
    // Returns null when the word has no falling stroke; the callers test for it.
    const AOStroke* LongestFalling() const {
        const AOStroke* m = nullptr;
        EachFalling([&](const AOStroke& s) { KeepMost(m, s); });
        return m;
    }

    // Step 2: 0 no block, -1 undecided, else 1 A1, 2 A2, 3 B1, 4 B2.
    int JunctionScan() {
        if (nR() <= 0) return 0;
        bool seen = false;
        const AOStroke* last = nullptr;
        for (int k = 0; k < nR(); ++k) {
            const bool type1 = k < nR1_;
            const AOStroke& s = st_[type1 ? w_.risingType1[k] : w_.risingOther[k - nR1_]];
            last = &s;
            if (Junction(s.startFlags) || Junction(s.endFlags)) seen = true;
            // Stored before the returns, as the blocks work on the stroke that stopped the scan.
            s_ = &s;
            // The exact match must come before the masked one, which would also accept it. In
            // risingType1, 0x15 gives 1 and 0x55 gives 3; in risingOther they give 2 and 4.
            if (s.startFlags == 0x15) return type1 ? 1 : 2;
            if ((s.startFlags & 0x15) == 0x15) return type1 ? 3 : 4;
        }
        // A junction that led to no block leaves the word undecided unless the last stroke scanned
        // has all of 0x51 in its startFlags. With startFlags 0 and endFlags 0x54 on a single
        // stroke the result is -1.
        if (seen && (last->startFlags & 0x51) != 0x51) return -1;
        return 0;
    }

    int RunBlock(int block) {
        switch (block) {
            case 1:
                return BlockA(false);
            case 2:
                return BlockA(true);
            case 3:
                return BlockB(false);
            default:
                return BlockB(true);
        }
    }

    int PairAnalysis() {
        if (nR1_ == 1 && nF1_ == 1 && nR2_ == 0 && nF2_ == 0) return 0;
        if (nF() < 1 || nR() < 1) return 0;
        const AOStroke *R = nullptr, *F = nullptr;
        FindPair(&R, &F);
        // FindPair sets both pointers together, so testing R covers F as well.
        if (!R) return 0;
        if (std::abs(AOYL(*R) - AOYL(*F)) <= std::abs(AOY0(*R) - AOY0(*F))) return 0;
        // The branches below only propose an angle, 0 if none applies; FinalCheck then says
        // whether it counts.
        const bool starts0 = R->startFlags == 0 && F->startFlags == 0;
        if (starts0 && (((R->endFlags & kAOHRight) && (F->endFlags & kAOHLeft)) ||
                        (AOX0(*R) < halfRows() && AOX0(*F) < halfRows()))) {
            *angle_ = 180;
        } else if (!(R->endFlags & kAOVAbove)) {
            if (starts0 && (F->endFlags & kAOVAbove)) {
                if ((F->endFlags & kAOHRight) && H_.length > a_ / 3)
                    *angle_ = 0;
                else if (cell(2, 2, kH) == 0 || cell(2, 2, kF) == 0)
                    *angle_ = 90;
                else
                    *angle_ = 0;
            }
        } else if (starts0) {
            *angle_ = AOXL(*R) < AOXM(V_) ? 180 : 270;
        }
        return FinalCheck(*R, *F);
    }

    void FindPair(const AOStroke** bestR, const AOStroke** bestF) const {
        int best = 0;
        auto consider = [&](const AOStroke& r, const AOStroke& f) {
            // The pair should lie further apart in columns at AOYL than at AOY0: distances of 16
            // and 2 give a spread of 14. The next line drops the spread to 0 when the row
            // difference is at least as large, which rules the pair out.
            int spread = std::abs(AOYL(r) - AOYL(f)) - std::abs(AOY0(r) - AOY0(f));
            if (spread <= std::abs(AOX0(r) - AOXL(f)) - std::abs(AOXL(r) - AOX0(f))) spread = 0;
            const int xs = std::max(r.maxX, f.maxX) - std::min(r.minX, f.minX);
            const int ys = std::max(r.maxY, f.maxY) - std::min(r.minY, f.minY);
            const int64_t ends = 10LL * (std::abs(AOYL(r) - AOYL(f)) * std::abs(AOXL(r) - AOXL(f)) +
                                         std::abs(AOY0(r) - AOY0(f)) * std::abs(AOX0(r) - AOX0(f)));
            // The two end rectangles together must cover less than half the common box: 32 + 2 =
            // 34 passes against 20 * 20 = 400. Equal spreads keep the earlier pair.
            if (ends < 5LL * xs * ys && spread > best) {
                best = spread;
                *bestR = &r;
                *bestF = &f;
            }
        };
        auto withFalling = [&](const AOStroke& r) {
            for (int k = 0; k < std::max(nF1_, nF2_); ++k) {
                if (k < nF1_) consider(r, st_[w_.fallingType1[k]]);
                // Strokes of the other lists take part only above a tenth of the larger side: with
                // 40 by 60 they need at least 7 points. Type 1 strokes have no such limit.
                if (k < nF2_ && st_[w_.fallingOther[k]].count > tenth()) consider(r, st_[w_.fallingOther[k]]);
            }
        };
        for (int j = 0; j < std::max(nR1_, nR2_); ++j) {
            if (j < nR1_) withFalling(st_[w_.risingType1[j]]);
            if (j < nR2_ && st_[w_.risingOther[j]].count > tenth()) withFalling(st_[w_.risingOther[j]]);
        }
    }

    // Each 0 is a veto on the angle proposed by PairAnalysis.
    int FinalCheck(const AOStroke& R, const AOStroke& F) const {
        // The longest horizontal stroke has a say only if it has more than half as many points as
        // R.
        if (H_.ori == 1 && H_.count > (R.count >> 1)) {
            if (AOX0(H_) > AOX0(R) && AOYM(F) > AOYM(H_) && AOX0(H_) - AOX0(R) < halfRows()) return 0;
            // With 20 points in H_, F must end at least 12 columns to the right of R.
            if (10 * (AOYL(F) - AOYL(R)) < 6 * H_.count) return 0;
        }
        if (V_.ori == 2 && R.startFlags == 0 && R.endFlags == kAOVAbove && AOY0(V_) < halfCols() &&
            AOXM(V_) < AOXL(F))
            return 0;
        if (R.bulgeOffset < -1) return 0;
        if ((F.endFlags & kAOVAbove) && (F.endFlags & kAOVBelow)) return 0;
        // A falling stroke longer than the rising one is accepted only if R starts no lower than
        // the middle row.
        if (F.count <= R.count) return 1;
        return AOX0(R) <= halfRows() ? 1 : 0;
    }

    // True when the top side holds vertical strokes only, the middle row has none at its left and
    // right, and V_ is long enough: for b_ = 50, 10 * length >= 289 asks for 29.
    bool TopUndivided() const {
        return top(kH) == 0 && top(kV) != 0 && top(kR) == 0 && top(kF) == 0 && cell(1, 0, kV) == 0 &&
               cell(1, 2, kV) == 0 && 10 * V_.length >= 6 * b_ - 11;
    }

    // Blocks A1 (other = false) and A2.
    int BlockA(bool other) {
        const AOStroke& s = *s_;
        if (top(kR) != 0 && top(kF) != 0) {
            // A single rising stroke or at most one falling stroke cannot supply both an upper and
            // a lower pair, so the comparison is skipped and the rules from the falling count on
            // decide.
            if (!(nR() == 1 || nF() <= 1)) {
                const AOStroke *U = nullptr, *Fu = nullptr, *Fl = nullptr;
                if (!other) {
                    // A1 takes the first upper rising stroke, risingOther first, and the last
                    // falling stroke of each half; A2 takes the one with the most points each
                    // time.
                    for (int k = 0; k < nR2_ && !U; ++k)
                        if (upper(st_[w_.risingOther[k]])) U = &st_[w_.risingOther[k]];
                    for (int k = 0; k < nR1_ && !U; ++k)
                        if (upper(st_[w_.risingType1[k]])) U = &st_[w_.risingType1[k]];
                    EachFalling([&](const AOStroke& f) { (upper(f) ? Fu : Fl) = &f; });
                } else {
                    EachRising([&](const AOStroke& r) {
                        if (upper(r)) KeepMost(U, r);
                    });
                    EachFalling([&](const AOStroke& f) { KeepMost(upper(f) ? Fu : Fl, f); });
                }
                // The lower pair must have at least as many points as the upper one: 12 + 10
                // against 15 + 9 is undecided.
                if (!U || !Fu || !Fl || Fl->count + s.count < Fu->count + U->count) return 0;
                return CellRules(other);
            }
        } else if (TopUndivided()) {
            if (!other)
                *angle_ = L_.ori == 1 && 5 * L_.length >= 4 * a_ - 8 && 2 * AOX0(L_) > b_ ? 0 : 180;
            else
                *angle_ = L_.ori == 2 && 5 * L_.length > 4 * b_ - 8 && 5 * H_.length > 4 * (a_ - 2) &&
                                  std::abs(AOX0(H_) - AOX0(s)) < eighthRows() &&
                                  std::abs((a_ - 2) - AOY0(s)) < quarterCols()
                              ? 270
                              : 180;
        }
        if (nF() > 0) return CellRules(other);
        return LastLine(1);
    }

    int LastLine(int result) {
        // The 270 needs a long horizontal stroke below the middle, close in row to the junction
        // stroke; otherwise the angle already set remains.
        if (L_.ori == 1 && AOX0(L_) > halfRows() && 4 * L_.length >= 3 * a_ - 5 &&
            std::abs(AOX0(L_) - AOX0(*s_)) < eighthRows())
            *angle_ = 270;
        return result;
    }

    // The closed form has vertical strokes in both top corners and a horizontal one between them;
    // one missing count makes it open.
    bool TopRowOpen() const { return cell(0, 0, kV) == 0 || cell(0, 1, kH) == 0 || cell(0, 2, kV) == 0; }

    // Gives 180 only if L_ is long and all six cells of the top and bottom rows hold vertical
    // strokes. In other cases the earlier angle is kept and still counts as decided.
    int FrameTest() {
        if (5 * L_.length < 4 * a_ - 8) return 1;
        for (int r : {0, 2})
            for (int c = 0; c < 3; ++c)
                if (cell(r, c, kV) == 0) return 1;
        return decide(180);
    }

    // Cell rules C1 (other = false) and C2.
    int CellRules(bool other) {
        const AOStroke& s = *s_;
        if (bottomFalling() < topFalling()) {
            if (L_.ori == 1)
                return decide(5 * L_.length >= 4 * a_ - 8 && cell(0, 0, kF) >= 2 && cell(0, 1, kV) != 0 ? 0
                                                                                                        : 90);
            if (L_.ori == 2 && L_.length > halfRows() && AOX0(s) > AOXL(L_)) {
                if (!other) return decide(180);
                // The short side in thousandths of the long one, with the divisor kept at 1 or
                // more. Nearer to 500 than to 1000 means 750 or less: 40 by 60 gives 666 and 180
                // degrees, 55 by 60 gives 916 and 90.
                const int aspect = std::min(a_, b_) * 1000 / std::max(std::max(a_, b_), 1);
                return decide(std::abs(500 - aspect) <= std::abs(1000 - aspect) ? 180 : 90);
            }
            return decide(90);
        }
        if (nR() < 3 || nF() < 2) {
            if (nF() > 0 && L_.ori == 1 && AOYL(s) > halfCols()) return FrameTest();
        } else if (L_.ori == 1) {
            if (3 * L_.length < 2 * a_ - 4 || TopRowOpen()) return 1;
            return decide(180);
        }
        const AOStroke* M = LongestFalling();
        // Returning 1 here keeps the angle set before, which is 0 unless BlockA chose one.
        if (M && (AOX0(s) <= AOXL(*M) || AOYM(s) <= AOY0(*M))) return 1;
        if (!other) return decide(90);
        if (L_.ori == 2)
            return decide(AOY0(L_) > halfCols() && 5 * L_.length > 4 * b_ - 8 && 2 * H_.length >= a_ - 1 &&
                                  std::abs(halfRows() - AOX0(H_)) < eighthRows()
                              ? 180
                              : 90);
        if (L_.ori == 1)
            return decide(5 * L_.length > 4 * a_ - 8 && std::abs(b_ - AOX0(L_) - 2) < (b_ >> 2) ? 180 : 90);
        return decide(90);
    }

    // Blocks B1 (other = false) and B2.
    int BlockB(bool other) {
        const AOStroke& s = *s_;
        if (nF() < 1) return 1;
        bool toStep3 = false;
        if (nR() > 2) {
            if (nF() > 5 && L_.ori == 1) return decide(AOX0(s) >= halfRows() ? 270 : 90);
            if (nR() >= 6 && nF() >= 3 && L_.ori == 2) return decide(AOX0(s) < halfRows() ? 0 : 180);
            // A lone falling stroke bypasses the rules for a horizontal L_ and goes straight to
            // the comparison of the cells.
            if ((nR() < 6 || nF() < 3) && nF() == 1) toStep3 = true;
            if (!toStep3 && L_.ori == 1) {
                if (!other) {
                    if (3 * L_.length < 2 * a_ - 4 || TopRowOpen()) return 1;
                    return decide(180);
                }
                const int A = a_ - 2;
                // For a_ = 50, A is 48 and L_ needs a length of 32. B2 has two further chances
                // after this one, where B1 gives up with angle 0.
                if (3 * L_.length >= 2 * A && !TopRowOpen()) return decide(180);
                if (AOX0(L_) > halfRows() && 3 * L_.length > 2 * A && std::abs(A - AOY0(s)) < quarterCols())
                    return decide(180);
                if (5 * L_.length <= 4 * A || 5 * V_.length <= 4 * b_ - 8 ||
                    AOY0(s) <= std::abs(a_ - AOY0(s)))
                    return 1;
                return decide(90);
            }
        }
        if (topFalling() > bottomFalling()) return decide(90);
        const AOStroke* M = LongestFalling();
        if (M && (AOX0(s) <= AOXL(*M) || AOYM(s) <= AOY0(*M))) return 1;
        // The two variants look at opposite halves: B1 wants the long vertical stroke right of the
        // middle for 180, B2 left of it for 0. Whatever matches neither ends at 90.
        if (!other && L_.ori == 2 && AOY0(L_) > halfCols() && 5 * L_.length > 4 * b_ - 8 &&
            2 * H_.length >= a_ - 1 && std::abs(halfRows() - AOX0(H_)) < eighthRows())
            return decide(180);
        if (other && L_.ori == 2 && AOY0(L_) < halfCols() && 5 * L_.length > 2 * b_ - 4 &&
            std::abs(a_ - AOY0(s)) < quarterCols())
            return decide(0);
        return decide(90);
    }
};

}  // namespace

// *angle is written on every call, but it carries a decision only when the result is 1.
int DecideWordOrientation(const AOStroke* strokes, const AOWord* word, int, int a, int b, int, int* angle) {
    return WordJudge(strokes, *word, a, b, angle).Run();
}

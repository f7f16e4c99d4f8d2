// Crop-and-deskew engine: ID-card recognition. The card image is resampled to 100 dpi; colour masks are
// reduced to data lines along the card's long side and matched against weighted templates of the print,
// and the outline is placed with the edge counts of the edge map.
#include "crop/CDCIDCard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/dump.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCEdgeProcessing.h"
#include "crop/CDCResizeImage.h"

namespace {

// Returned for a pixel format the search does not take and for a page whose size cannot be that of
// a card. Argument errors have their own results, so a caller can tell the two cases apart.
constexpr int kNotThisImage = 106;
// The card searches work in inches times this value, but the mask sizes in CardDetector (5 and 4,
// 10 and 7) and searches such as start + 4 to start - 4 are plain pixel counts. They do not follow
// a change of this constant.
constexpr int kWorkDpi = 100;

// Halves go up for values from zero on. The cast cuts toward zero, so a negative value is not
// rounded to the nearest: -1.2 gives 0.
int Round(double v) {
    return static_cast<int>(v + 0.5);
}

int WrongParameters() {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    return kCdcWrongParam;
}

int NotSupported() {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Not support.\n", LM_HERE);
    return kCdcUnsupported;
}

// A found (or whole-image) rectangle and its flag.
struct CardRect {
    // found stays 0 for the whole-image rectangle, so w and h alone do not tell whether a card was
    // seen.
    int32_t found = 0, x = 0, y = 0, w = 0, h = 0;
};

// Null outputs are skipped one by one. RunCheck depends on this, because it stores the whole-image
// result even when Validate failed on a missing output pointer.
void Store(const CardRect& r, int32_t* flag, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY) {
    if (flag != nullptr) *flag = r.found;
    if (X != nullptr) *X = r.x;
    if (Y != nullptr) *Y = r.y;
    if (SizeX != nullptr) *SizeX = r.w;
    if (SizeY != nullptr) *SizeY = r.h;
}

// The image seen with the card's long axis left to right: line position x (0 .. L - 1) and distance d from
// the view's top edge (0 .. n - 1). View 1 of a landscape image is the image itself, view 2 the image turned
// by 180 degrees; a portrait image's view 1 has its right edge on top, view 2 its left edge.
class CardView {
  public:
    // A view is three numbers: the pixel at line position x and distance d lies at origin + x *
    // pixel + d * line. The scans use the same code for all four orientations, and nothing is
    // copied or turned.
    CardView(bool landscape, bool second, int W, int H, int64_t step)
        : second_(second), L_(landscape ? W : H), n_(landscape ? H : W) {
        if (landscape) {
            origin_ = second ? (H - 1) * step + (W - 1) : 0;
            pixel_ = second ? -1 : 1;
            line_ = second ? -step : step;
        } else {
            // Portrait view 1 runs down the image with d counted from the right edge. With W = 189
            // and a step of 341, x = 2 and d = 3 give 188 + 2 * 341 - 3 = 867, which is row 2,
            // column 185.
            origin_ = second ? (H - 1) * step : W - 1;
            pixel_ = second ? -step : step;
            line_ = second ? 1 : -1;
        }
    }
    int Long() const { return L_; }
    int Short() const { return n_; }
    bool Second() const { return second_; }
    int64_t Origin() const { return origin_; }
    int64_t PixelStep() const { return pixel_; }
    int64_t LineStep() const { return line_; }
    // The image's count of line position x along the long axis.
    int32_t Count(const int32_t* counts, int x) const { return counts[second_ ? L_ - 1 - x : x]; }
    // Image-order interval of the view's [s, e].
    int ImageStart(int s, int e) const { return second_ ? L_ - 1 - e : s; }
    // Turning the view swaps the ends of an interval. With L_ = 320 the view's [10, 100] in view 2
    // is [219, 309] in the image, both ends included.
    int ImageEnd(int s, int e) const { return second_ ? L_ - 1 - s : e; }

  private:
    bool second_;
    int L_, n_;
    int64_t origin_ = 0, pixel_ = 1, line_ = 1;
};

// One data line of a view: for a band of lines, per line position the balance of marked and unmarked pixels.
// Lines beyond the image count as unmarked.
class DataLine {
  public:
    // The length is that of the image's long side, not of the card, so a template can be slid
    // along it. Check Ok() before Read, which writes without testing the pointer.
    explicit DataLine(int length) : values_(static_cast<uint64_t>(length), "pnDataLine"), length_(length) {}
    bool Ok() const { return values_.p != nullptr; }
    // Each value ends as marked minus unmarked lines, so it lies in -lines .. lines. The line is
    // cleared first because cdcGetDataLine only adds to what it finds.
    int Read(const uint8_t* plane, const CardView& v, int first, int lines, uint8_t bit) {
        std::fill(values_.p, values_.p + length_, 0);
        const int lo = std::max(first, 0), hi = std::min(first + lines, v.Short());
        const int outside = lines - std::max(hi - lo, 0);
        for (int x = 0; x < length_; ++x) values_.p[x] -= outside;
        if (hi <= lo) return kCdcOk;
        return cdcGetDataLine(values_.p, length_, plane + v.Origin(), lo, length_, hi - lo, v.PixelStep(),
                              v.LineStep(), bit);
    }
    // Positions off the line give 0, which is neutral in a correlation, whereas a missing line of
    // a band counts against a mark.
    int32_t At(int x) const { return x >= 0 && x < length_ ? values_.p[x] : 0; }
    int Length() const { return length_; }
    // First x with dl[x] <= -t and the next `rising` values >= t; -1 if none.
    int FirstRise(int t, int rising) const {
        // The result is the last unmarked position before the print, not the first marked one. For
        // t = 2, one rising value and the line -4, -4, 2, 4 it is 1.
        for (int x = 0; x + rising < length_; ++x) {
            bool ok = values_.p[x] <= -t;
            for (int k = 1; ok && k <= rising; ++k) ok = values_.p[x + k] >= t;
            if (ok) return x;
        }
        return -1;
    }
    // Scanning from the end, the first x with dl[x] <= -t and the `falling` values before it >= t; -1 if
    // none.
    int LastFall(int t, int falling) const {
        for (int x = length_ - 1; x - falling >= 0; --x) {
            bool ok = values_.p[x] <= -t;
            for (int k = 1; ok && k <= falling; ++k) ok = values_.p[x - k] >= t;
            if (ok) return x;
        }
        return -1;
    }

  private:
    CdcBlock<int32_t> values_;
    int length_;
};

// Weights over line positions; C(s) correlates them with a data line shifted by s.
class Template {
  public:
    struct Run {
        double from, to;  // inches
        int weight;
    };
    // Runs are turned into half-open pixel ranges and cut to the template's length, so
    // neighbouring runs meet without overlap: at 100 dpi, 0.32 to 0.56 in covers 32 .. 55. Gaps
    // between runs are not written here, so the weights rely on the block starting at zero.
    Template(int length, int u, std::initializer_list<Run> runs)
        : w_(static_cast<uint64_t>(length), "pnTemplate"), length_(length) {
        if (w_.p == nullptr) return;
        for (const Run& r : runs) {
            const int a = std::max(Round(r.from * u), 0), b = std::min(Round(r.to * u), length);
            for (int k = a; k < b; ++k) w_.p[k] = r.weight;
        }
    }
    bool Ok() const { return w_.p != nullptr; }
    // Acceptance threshold: a share of the best correlation of a band of b lines.
    int Threshold(double share, int b) const {
        // A data line value is at most b in size, so b times the sum of the absolute weights is
        // the highest score possible. T0 at 100 dpi sums to 22 + 96 + 48 + 34 + 62 = 262; with b =
        // 4 and a share of 0.75 the threshold is 786.
        int sum = 0;
        for (int k = 0; k < length_; ++k) sum += std::abs(w_.p[k]);
        return Round(share * b * sum);
    }
    int Correlate(const DataLine& dl, int s) const {
        int sum = 0;
        // The limits keep s + k inside the data line. A template hanging over either end scores
        // only with its overlapping part, and one with no overlap scores 0.
        const int k0 = std::max(0, -s), k1 = std::min(length_, dl.Length() - s);
        for (int k = k0; k < k1; ++k) sum += w_.p[k] * dl.At(s + k);
        return sum;
    }

  private:
    CdcBlock<int32_t> w_;
    int length_;
};

// The record of the two checks with the helpers they share.
struct CheckArgs : CDCIDCardCheckArgs {
    // Copies the record but not what it points to, so results stored through this copy reach the
    // caller's variables.
    explicit CheckArgs(const CDCIDCardCheckArgs& r) : CDCIDCardCheckArgs(r) {}

    int Validate() const {
        // Null pointers and impossible dimensions count as wrong parameters; the limits on card
        // size, resolution and border below give the "not supported" result instead. The scans
        // rely on this check and test none of these pointers again.
        if (edge == nullptr || mask == nullptr || colStrong == nullptr || rowStrong == nullptr ||
            colChroma == nullptr || rowChroma == nullptr || W <= 0 || H <= 0 || step <= 0 || step < W ||
            isCard == nullptr || X == nullptr || Y == nullptr || SizeX == nullptr || SizeY == nullptr)
            return WrongParameters();
        // At 100 dpi either side of the card must measure at least 80 pixels.
        const int minSize = Round(0.8 * u);
        if (sizeX < minSize || sizeY < minSize || u < 50 || borderPxX < 0 || borderPxY < 0 || ext < 0)
            return NotSupported();
        return kCdcOk;
    }
    int SizeLong() const { return landscape ? sizeX : sizeY; }
    int BorderLong() const { return landscape ? borderPxX : borderPxY; }
    int BorderShort() const { return landscape ? borderPxY : borderPxX; }
    // Counts indexed by column belong to the horizontal axis. A landscape card's long side is
    // horizontal, so its long-axis positions index the column counts, and a portrait card's index
    // the row counts.
    const int32_t* StrongLong() const { return landscape ? colStrong : rowStrong; }
    const int32_t* StrongShort() const { return landscape ? rowStrong : colStrong; }
    const int32_t* ChromaLong() const { return landscape ? colChroma : rowChroma; }
    const int32_t* ChromaShort() const { return landscape ? rowChroma : colChroma; }
    int Px(double inches) const { return Round(inches * u); }
    // The rectangle of a card spanning [ls, le) along the long axis and [ss, se) along the short one.
    CardRect Rect(int ls, int le, int ss, int se) const {
        // Both ends are exclusive at the far side, so callers holding a last marked position pass
        // it plus one.
        CardRect r;
        r.found = 1;
        if (landscape)
            r.x = ls, r.w = le - ls, r.y = ss, r.h = se - ss;
        else
            r.y = ls, r.h = le - ls, r.x = ss, r.w = se - ss;
        return r;
    }
    CardRect Whole() const {
        CardRect r;
        r.w = W, r.h = H;
        return r;
    }
    // Also used when no card was found; the outputs then receive the whole image with the flag 0.
    void Finish(const CardRect& r) const {
        Store(r, isCard, X, Y, SizeX, SizeY);
        MDBG(0x80000003, "", "", "[%s:%d] %s Out: nIsIDCard=%d\n", LM_HERE, static_cast<int>(r.found));
        MDBG(0x80000003, "", "", "[%s:%d] %s Out: X=%d Y=%d SizeX=%d SizeY=%d\n", LM_HERE,
             static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w), static_cast<int>(r.h));
    }
};

// The first position in [from, to] (stepping by dir, kept inside 0 .. size - 1) whose count exceeds limit;
// -1 if none.
int FirstAbove(const int32_t* counts, int size, int from, int to, int dir, int limit) {
    // Positions outside the array are passed over and do not end the search, so a range may begin
    // before 0 or beyond the last entry. A count equal to the limit does not qualify.
    for (int p = from; dir > 0 ? p <= to : p >= to; p += dir)
        if (p >= 0 && p < size && counts[p] > limit) return p;
    return -1;
}

// Candidate search of a run of counts from one end (`dir` +1 from `start` upward, -1 downward), over
// `window` positions: the run is kept by counts above `keep` (at least `keep` with keepAtLeast), the
// candidate is the run's first count above `cand`; done when a candidate exists and the run exceeds `run`.
int RunCandidate(const int32_t* c, int size, int start, int dir, int window, int keep, int cand, int run) {
    int length = 0, found = -1;
    for (int k = 0; k < window; ++k) {
        const int i = start + dir * k;
        if (i < 0 || i >= size) break;
        // A count equal to `keep` also breaks the run and drops the candidate, so the position
        // finally returned always belongs to the run that was long enough.
        if (c[i] <= keep) {
            length = 0, found = -1;
            continue;
        }
        ++length;
        if (found < 0 && c[i] > cand) found = i;
        // The run must be longer than `run`, not equal to it: with 8, the ninth position in a row
        // is the earliest that can succeed. A candidate that first appears later in the run is
        // returned at once.
        if (found >= 0 && length > run) return found;
    }
    return -1;
}

// The front check: templates T0..T2 over one view, then the outline. Returns false when a template stage
// fails (the next view is tried); true with *result when the final step was reached.
class FrontScan {
  public:
    // The templates are as long as the card and the data line as long as the image, and the shift
    // s of Correlate is the card's start on that line.
    explicit FrontScan(const CheckArgs& a)
        : a_(a),
          t0_(a.SizeLong(), a.u,
              {{0.10, 0.32, -1}, {0.32, 0.56, 4}, {0.56, 1.04, -1}, {1.04, 1.38, 1}, {1.38, 2.00, -1}}),
          t1_(a.SizeLong(), a.u, {{0.10, 0.56, 4}, {0.56, 1.04, -1}, {1.38, 2.00, -1}}),
          t2_(a.SizeLong(), a.u, {{0.20, 2.19, -1}, {2.19, 2.90, 2}}),
          dl_(a.landscape ? a.W : a.H) {}
    bool Ok() const { return t0_.Ok() && t1_.Ok() && t2_.Ok() && dl_.Ok(); }

    // Stage1 finds a start, an end and a row offset J; Stage2 refines the start and Stage3 the
    // end, both placing their bands relative to J. A stage without a match leaves *decided false
    // with kCdcOk, so the other view gets its turn. Once Outline is reached the answer is final,
    // even if it is "no card".
    int Run(const CardView& v, bool* decided, CardRect* rect) {
        *decided = false;
        int S = 0, E = 0, J = 0;
        int r = Stage1(v, &S, &E, &J);
        if (r != kCdcOk || S == kNone) return r;
        r = Stage2(v, J, &S);
        if (r != kCdcOk || S == kNone) return r;
        r = Stage3(v, J, S, &E);
        if (r != kCdcOk || E == kNone) return r;
        *decided = true;
        *rect = Outline(v.ImageStart(S, E), v.ImageEnd(S, E));
        return kCdcOk;
    }

  private:
    // A start may be negative when the card begins off the image, so -1 cannot stand for "none".
    static constexpr int kNone = -0x7FFFFFFF;

    // The front reads bit2 of the mask, the mark FrontMask leaves; the rear scan reads bit1.
    int Band(const CardView& v, int first) { return dl_.Read(a_.mask, v, first, B(), a_.bit2); }
    int B() const { return std::max(a_.Px(0.04), 1); }
    // Half the band as a balance means three lines in four: with B() = 4, a value of 2 needs three
    // marked lines and one unmarked.
    int T() const { return B() >= 2 ? B() / 2 : 1; }
    int StrongAt(const CardView& v, int x) const { return v.Count(a_.StrongLong(), x); }

    // Tries each row offset within the short-side border and each shift within the long-side
    // border, and keeps the best score of T0.
    int Stage1(const CardView& v, int* S, int* E, int* J) {
        const int top = a_.Px(0.2), lead = a_.Px(0.31), bLong = Round(a_.u * LongBorderInches());
        const int bl = a_.BorderLong();
        // The best score starts at the threshold, so one comparison both rejects weak matches and
        // finds the maximum. Equal scores replace the earlier one, so the last of several equal
        // matches wins.
        int best = t0_.Threshold(0.75, B());
        *S = kNone;
        for (int j = 0; j < a_.BorderShort(); ++j) {
            const int r = Band(v, top + j);
            if (r != kCdcOk) return r;
            // The print's own start is read once per band and does not depend on the shift. T0's
            // heavy run begins 0.32 in from the card's edge, so the last unmarked pixel before it
            // lies 0.31 in inside. At 100 dpi z = 45 gives a start of 14, while z = 70 gives 39,
            // beyond the 32-pixel border, and the shift s is used.
            const int z = dl_.FirstRise(T(), 1);
            for (int s = -bl; s < bl; ++s) {
                const int c = t0_.Correlate(dl_, s);
                if (c < best) continue;
                best = c;
                *S = (z >= 0 && z - lead < bLong) ? z - lead : s;
                *J = j;
                *E = *S + a_.SizeLong();
            }
        }
        return kCdcOk;
    }

    int Stage2(const CardView& v, int J, int* S) {
        // S0 keeps Stage1's start while *S is overwritten, so every band is searched around the
        // same place and the result cannot drift from band to band.
        const int S0 = *S, L = v.Long(), bLong = Round(a_.u * LongBorderInches());
        const int first = a_.Px(0.2) + J + a_.Px(0.12), near = a_.Px(0.16), edge = Round(1.4 * a_.u);
        int best = t1_.Threshold(0.55, B());
        bool any = false;
        for (int i = 0; i < 16 + a_.ext; ++i) {
            const int r = Band(v, first + i);
            if (r != kCdcOk) return r;
            // This band's candidate start, independent of the shift.
            const int x = dl_.FirstRise(T(), 2);
            // A is the start judged from the print and Y the start judged from the edge map.
            // Either counts only when it lies less than 0.16 in from S0.
            const int A = x >= 0 ? x - a_.Px(0.05) : S0;
            const bool nearA = x >= 0 && std::abs(S0 - A) < near;
            int Y = x >= 0 ? x + a_.Px(0.06) : S0 + bLong;
            bool accepted = false, edgeOK = false;
            int cand = S0;
            // The search for a strong column begins just inside the print's start and moves
            // outward to the first column with more than 1.4 in of strong marks. At 100 dpi with
            // S0 = 14 and x = 22, A is 17 and the search starts at 28; an edge at 15 gives the
            // start max(15, 17) = 17.
            if (Y >= 0) {
                Y = std::min(Y, L - 1);
                while (Y >= 0 && StrongAt(v, Y) <= edge) --Y;
                if (Y >= 0 && std::abs(S0 - Y) < near) {
                    if (Y < bLong) {
                        cand = (nearA && A < bLong) ? std::max(Y, A) : Y;
                        accepted = true;
                    } else {
                        edgeOK = true;
                    }
                }
            }
            // Order of trust: an edge within the border, then the print, then Stage1's start when
            // an edge is near but too far inside. A band with none of these is skipped, however
            // well it would match.
            if (!accepted && nearA) {
                cand = A;
                accepted = true;
            } else if (!accepted && edgeOK) {
                accepted = true;
            }
            if (!accepted) continue;
            // With ext = 4 the shifts run from S0 - 12 to S0 + 11. The shift only scores the band;
            // the start stored is the band's candidate.
            for (int s = S0 - 8 - a_.ext; s <= S0 + 7 + a_.ext; ++s) {
                const int c = t1_.Correlate(dl_, s);
                if (c < best) continue;
                best = c;
                *S = cand;
                any = true;
            }
        }
        // *S came in with Stage1's value, so without a match it must be reset, or Run would go on
        // with an unconfirmed start.
        if (!any) *S = kNone;
        return kCdcOk;
    }

    // Works like Stage2 at the other end of the card, with bands 1.44 in further down, the last
    // fall of the print and an edge search that moves toward the line's end.
    int Stage3(const CardView& v, int J, int S, int* E) {
        const int E0 = *E, L = v.Long(), bLong = Round(a_.u * LongBorderInches());
        const int first = a_.Px(0.2) + J + Round(1.44 * a_.u), near = a_.Px(0.2), edge = Round(1.4 * a_.u);
        // An end counts as lying in the border when it is at or beyond this position, for example
        // 308 for L = 340 and a border of 32.
        const int limit = L - bLong;
        int best = t2_.Threshold(0.55, B());
        bool any = false;
        for (int i = 0; i < 32 + a_.ext; ++i) {
            const int r = Band(v, first + i);
            if (r != kCdcOk) return r;
            const int x = dl_.LastFall(T(), 2);
            const int A = x >= 0 ? x + a_.Px(0.08) : E0;
            const bool nearA = x >= 0 && std::abs(E0 - A) < near;
            int Y = x >= 0 ? x - a_.Px(0.06) : E0 - bLong;
            bool accepted = false, edgeOK = false;
            int cand = E0;
            // E0 is a start plus the card's length and may lie past the image, so the edge search
            // is skipped when its first position is already outside.
            if (Y < L) {
                Y = std::max(Y, 0);
                while (Y < L && StrongAt(v, Y) <= edge) ++Y;
                if (Y < L && std::abs(E0 - Y) < near) {
                    // Here the print is tested first. With a limit of 308, A = 320 and an edge at
                    // 316 give 316; an edge at 300, before the limit, leaves A = 320.
                    if (nearA && A >= limit) {
                        cand = Y < limit ? A : std::min(A, Y);
                        accepted = true;
                    } else if (Y >= limit) {
                        cand = Y;
                        accepted = true;
                    } else {
                        edgeOK = true;
                    }
                }
            }
            // The shifts are centred on the start S, not on the end, because T2's weights are also
            // measured from the card's start.
            const int s0 = S - 16 - a_.ext, s1 = S + 15 + a_.ext;
            for (int s = s0; s <= s1; ++s) {
                const int c = t2_.Correlate(dl_, s);
                if (c < best) continue;
                int e = cand;
                // Without an accepted candidate the end may depend on the shift, so it is chosen
                // inside this loop: the print's end if it is near, else the shift plus the card's
                // length if an edge was near. Otherwise the shift is dropped before it can raise
                // the best score.
                if (!accepted) {
                    if (nearA)
                        e = A;
                    else if (edgeOK)
                        e = s + a_.SizeLong();
                    else
                        continue;
                }
                best = c;
                *E = e;
                any = true;
            }
        }
        if (!any) *E = kNone;
        return kCdcOk;
    }

    // The plain border in inches. BorderLong() is in pixels and, as TaiwanCard fills it, holds 4
    // or 10 pixels more; it sets how far to search, while this one decides whether a start or end
    // lies in the border.
    double LongBorderInches() const { return a_.landscape ? a_.borderX : a_.borderY; }

    // The short-axis edges from the chroma and strong counts, the long-axis edges refined on the strong
    // counts; no card when an edge cannot be placed.
    CardRect Outline(int start, int end) const {
        // Takes image-order positions, as the count arrays are indexed by image column or row and
        // not by view.
        const int n = a_.landscape ? a_.H : a_.W, L = a_.landscape ? a_.W : a_.H;
        const int32_t* c = a_.ChromaShort();
        const int32_t* g = a_.StrongShort();
        // At 100 dpi with a border of 36 pixels the window is 52 positions from each end; an edge
        // of the short axis further inside is not looked for.
        const int w = std::max(a_.BorderShort() + a_.Px(0.16), a_.Px(0.3));
        const int keep = a_.Px(0.5), cand = a_.Px(0.8), runOK = a_.Px(0.16), runMax = a_.Px(0.3);
        const int gEdge = Round(1.8 * a_.u);
        int near = -1;
        {
            int run = 0, candidate = -1, top = -1;
            for (int i = 0; i < w && i < n; ++i) {
                if (c[i] < keep) {
                    run = 0, candidate = -1, top = -1;
                    continue;
                }
                ++run;
                if (candidate < 0 && c[i] >= cand) candidate = i;
                if (top < 0 || c[i] > c[top]) top = i;
                // The edge is the first position with a high count, but only once the run of kept
                // counts is long enough. At 100 dpi, counts of 50 or more from position 5 on and
                // the first 80 at position 9 are accepted at position 20, and near becomes 9.
                if (candidate >= 0 && run >= runOK) {
                    near = candidate;
                    break;
                }
                // Reached only without a candidate, since a candidate would have ended the loop at
                // the shorter length. A long run of moderate counts then gives its strongest
                // position, the first one on ties.
                if (run >= runMax) {
                    near = top;
                    break;
                }
            }
        }
        if (near < 0) return a_.Whole();
        // The strong counts can only move the edge inward, by 1 to 6 pixels, and the innermost
        // line above 1.8 in wins. Without one the position from the chroma counts stands.
        const int nearEdge = FirstAbove(g, n, near + 6, near + 1, -1, gEdge);
        if (nearEdge >= 0) near = nearEdge;

        int far = -1;
        {
            // The far edge tolerates gaps: only a count below 0.1 in ends the run, and those
            // between 0.1 and 0.5 in are tallied as weak. At 100 dpi 14 strong and 10 weak
            // positions pass, as together they reach 24 and the weak ones stay below 12.
            const int clear = a_.Px(0.1), weakRun = a_.Px(0.24), weakMax = a_.Px(0.12);
            int strong = 0, weak = 0, candidate = -1, top = -1;
            for (int i = n - 1; i >= n - w && i >= 0; --i) {
                if (c[i] < clear) {
                    strong = 0, weak = 0, candidate = -1, top = -1;
                    continue;
                }
                if (c[i] >= keep)
                    ++strong;
                else
                    ++weak;
                if (candidate < 0 && c[i] >= cand) candidate = i;
                if (top < 0 || c[i] > c[top]) top = i;
                if (candidate >= 0 && (strong >= runOK || (strong + weak >= weakRun && weak < weakMax))) {
                    far = candidate;
                    break;
                }
                // As at the near edge, this is the way out when no count in a long run reached the
                // candidate level.
                if (strong >= runMax) {
                    far = top;
                    break;
                }
            }
        }
        if (far < 0) return a_.Whole();
        const int farEdge = FirstAbove(g, n, far - 6, far - 1, 1, gEdge);
        if (farEdge >= 0) far = farEdge;

        const int32_t* s = a_.StrongLong();
        const int longEdge = Round(1.2 * a_.u);
        // An edge marks the columns on both sides of it; searched from inside, the first marked column is the
        // card's first (start) or last one (so the exclusive end lies one past it).
        const int first = FirstAbove(s, L, start + 4, start - 4, -1, longEdge);
        // If no column within 4 pixels passes 1.2 in of strong marks, the start from the template
        // stages is kept; the end below is handled the same way.
        if (first >= 0) start = first;
        int stop = end + 1;
        const int last = FirstAbove(s, L, end + 1 - 4, end + 1 + 4, 1, longEdge);
        if (last >= 0) stop = last + 1;
        return a_.Rect(start, stop, near, far + 1);
    }

    // Held by reference, so the CheckArgs given to the constructor must outlive the scan.
    const CheckArgs& a_;
    const Template t0_, t1_, t2_;
    DataLine dl_;
};

// The rear check: templates R0 and R1 along the view's bottom edge, then the outline from the chroma counts.
class RearScan {
  public:
    // Both templates share the weights up to 1.87 in. Beyond that R0 expects print again from 2.06
    // in, while R1 counts every mark there against the match, so the two fit different heights
    // above the card's bottom edge.
    explicit RearScan(const CheckArgs& a)
        : a_(a),
          r0_(a.SizeLong(), a.u, {{0.10, 0.26, -1}, {0.26, 1.87, 2}, {1.87, 2.06, -4}, {2.06, 2.80, 2}}),
          r1_(a.SizeLong(), a.u, {{0.10, 0.26, -1}, {0.26, 1.87, 2}, {1.87, 2.80, -4}}),
          dl_(a.landscape ? a.W : a.H) {}
    bool Ok() const { return r0_.Ok() && r1_.Ok() && dl_.Ok(); }

    // Both templates must hit in enough bands of the same view. At 100 dpi base is 12 and bands
    // are 2 pixels apart; R0 needs Round(4.8) / 2 = 2 hits and R1 needs Round(7.8) / 2 = 4.
    int Run(const CardView& v, bool* decided, CardRect* rect) {
        *decided = false;
        const int step = std::max(a_.Px(0.02), 1), base = a_.Px(0.12);
        bool hit = false;
        const int thr0 = r0_.Threshold(0.7, B());
        int r = Hits(v, r0_, a_.Px(0.12), step, base + a_.BorderShort(), thr0, Round(0.4 * base) / 2, &hit);
        if (r != kCdcOk || !hit) return r;
        const int thr1 = r1_.Threshold(0.7, B());
        r = Hits(v, r1_, a_.Px(0.18), step, a_.Px(0.28) + a_.BorderShort(), thr1, Round(0.65 * base) / 2,
                 &hit);
        if (r != kCdcOk || !hit) return r;
        *decided = true;
        *rect = Outline();
        return kCdcOk;
    }

  private:
    int B() const { return std::max(a_.Px(0.04), 1); }

    // Bands at distances d .. d - 3 from the view's bottom edge, d = d0 + step * i while step * i < reach;
    // a band hits with its first shift reaching thr; *hit once `need` bands hit.
    int Hits(const CardView& v, const Template& t, int d0, int step, int reach, int thr, int need,
             bool* hit) {
        *hit = false;
        int hits = 0;
        // Shifts reach 11 pixels further to the right than to the left, and the border taken here
        // already includes the margin added in pixels.
        const int bl = a_.BorderLong();
        for (int i = 0; step * i < reach; ++i) {
            const int d = d0 + step * i;
            // The band starts at its most distant line and runs toward the bottom edge, since the
            // view's lines are counted from its top.
            const int r = dl_.Read(a_.mask, v, v.Short() - 1 - d, B(), a_.bit1);
            if (r != kCdcOk) return r;
            for (int s = -bl; s <= bl + 11; ++s) {
                if (t.Correlate(dl_, s) < thr) continue;
                ++hits;
                // A band counts once, however many shifts would match. The hits of one call need
                // not come from neighbouring bands or agree on a shift.
                break;
            }
            if (hits >= need) {
                *hit = true;
                return kCdcOk;
            }
        }
        return kCdcOk;
    }

    // Uses neither the view nor the matched shifts: each edge is sought inward from its end of the
    // image, so both views would give the same rectangle.
    CardRect Outline() const {
        const int L = a_.landscape ? a_.W : a_.H, n = a_.landscape ? a_.H : a_.W, over = a_.Px(0.08);
        const int32_t* cl = a_.ChromaLong();
        const int32_t* cs = a_.ChromaShort();
        const int wl = a_.BorderLong() + over, ws = a_.BorderShort() + over;
        const int lk = a_.Px(0.8), lc = Round(1.2 * a_.u), sk = a_.Px(0.5), sc = a_.Px(0.9);
        const int ls = RunCandidate(cl, L, 0, 1, wl, lk, lc, over);
        const int le = RunCandidate(cl, L, L - 1, -1, wl, lk, lc, over);
        const int ss = RunCandidate(cs, n, 0, 1, ws, sk, sc, over);
        const int se = RunCandidate(cs, n, n - 1, -1, ws, sk, sc, over);
        // All four edges are needed. If one is missing the scan still counts as decided, and the
        // other view is not tried.
        if (ls < 0 || le < 0 || ss < 0 || se < 0) return a_.Whole();
        return a_.Rect(ls, le + 1, ss, se + 1);
    }

    const CheckArgs& a_;
    const Template r0_, r1_;
    DataLine dl_;
};

// Both checks: validation, views in turn, outputs.
template <typename Scan>
int RunCheck(const CheckArgs& a) {
    // The path shared by front and rear: a Scan type supplies its templates through its
    // constructor and its search through Ok() and Run().
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    const CardRect whole = a.Whole();
    const int v = a.Validate();
    // Must come before the scan is built, whose constructor already allocates by SizeLong() and
    // scales by u.
    if (v != kCdcOk) {
        Store(whole, a.isCard, a.X, a.Y, a.SizeX, a.SizeY);
        return v;
    }
    CardRect rect = whole;
    Scan scan(a);
    int r = scan.Ok() ? kCdcOk : kCdcNoMemory;
    bool decided = false;
    // View 2 is tried only when view 1 succeeded without a decision. A failing step ends the loop,
    // and the whole image is reported.
    for (int k = 0; k < 2 && r == kCdcOk && !decided; ++k)
        r = scan.Run(CardView(a.landscape != 0, k == 1, a.W, a.H, a.step), &decided, &rect);
    if (r != kCdcOk) rect = whole;
    a.Finish(rect);
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    // kCdcOk means only that the check ran to its end. Whether there is a card is told by the
    // isCard output.
    return r;
}

}  // namespace

// Kinds 1 and 3 have fixed dimensions and ignore the four size arguments; kinds 0 and 2 take
// theirs from the caller. Sizes are in inches.
int cdcGetLFSDocSize(int nKind, int* pnCount, double* pdLong, double* pdShort, double* pdBorderL,
                     double* pdBorderS, double dDocLong, double dDocShort, double dDetectBorderL,
                     double dDetectBorderS) {
    if (pdLong == nullptr || pdShort == nullptr || pdBorderL == nullptr || pdBorderS == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong arg.\n", LM_HERE);
        return kCdcWrongParam;
    }
    if (nKind < 0 || nKind > 3) return WrongParameters();
    // Set before the sizes are checked, so the count is 1 even when the call then fails on a side
    // below 1 in.
    if (pnCount != nullptr) *pnCount = 1;
    if (nKind == 1 || nKind == 3) {
        *pdLong = 3.14, *pdShort = 1.89, *pdBorderL = 0.32, *pdBorderS = 0.32;
        return kCdcOk;
    }
    // Written as a negated comparison so that NaN is rejected along with sides that are too short.
    if (!(dDocLong >= 1.0) || !(dDocShort >= 1.0)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcUnsupported;
    }
    *pdLong = dDocLong, *pdShort = dDocShort;
    *pdBorderL = dDetectBorderL < 0.04 ? 0.0 : dDetectBorderL;
    *pdBorderS = dDetectBorderS < 0.04 ? 0.0 : dDetectBorderS;
    return kCdcOk;
}

// Allows 4 pixels less than the card's size and less than 8 pixels more than the card with a
// border on both sides. For a size of 314 and a border of 36 the extents 310 .. 393 fit. A border
// of 0 removes the upper limit.
bool cdcFitsDocSize(int64_t extent, int size, int border) {
    if (extent < size - 4) return false;
    return !(border > 0 && extent >= size + 2 * border + 8);
}

// Adds to pnData and does not clear it, so several calls can build up one line; DataLine::Read
// clears it first. Steps may be negative, with pPlane pointing at the view's first pixel.
int cdcGetDataLine(int32_t* pnData, int nCount, const uint8_t* pPlane, int nFirstLine, int nLength,
                   int nLines, int64_t nPixelStep, int64_t nLineStep, uint8_t bit) {
    if (pnData == nullptr || pPlane == nullptr) return WrongParameters();
    const int count = std::min(nCount, nLength);
    // Nothing to read is not an error: the data stays as it was.
    if (count <= 0 || nLines <= 0) return kCdcOk;
    for (int k = 0; k < nLines; ++k) {
        // The line offset is computed in 64 bits, because in a landscape view the line step is a
        // whole image row.
        const uint8_t* p = pPlane + (static_cast<int64_t>(nFirstLine) + k) * nLineStep;
        for (int i = 0; i < count; ++i, p += nPixelStep) pnData[i] += (*p & bit) ? 1 : -1;
    }
    return kCdcOk;
}

// The copy lives until the check returns, which the scans need because they keep a reference to
// it.
int cdcCheckTaiwanIDCard(const CDCIDCardCheckArgs& args, bool rear) {
    const CheckArgs a(args);
    return rear ? RunCheck<RearScan>(a) : RunCheck<FrontScan>(a);
}

namespace {
// The two checks' arguments in their record.
CDCIDCardCheckArgs IDCardCheck(int nIsLandscape, int W, int H, int64_t nStep, int u, const uint8_t* pMask,
                               double dDocLong, double dDocShort, double dBorderX, double dBorderY,
                               const uint8_t* pEdge, const int32_t* pnColStrong, const int32_t* pnRowStrong,
                               const int32_t* pnColChroma, const int32_t* pnRowChroma, uint8_t bit1,
                               uint8_t bit2, int nExtend, int sizeX, int sizeY, int borderX, int borderY,
                               int32_t* nIsIDCard, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY) {
    // Pointers are passed on untested, as Validate checks them later. The results go directly to
    // the caller's variables.
    CDCIDCardCheckArgs a{};
    a.landscape = nIsLandscape;
    a.W = W;
    a.H = H;
    a.step = nStep;
    a.u = u;
    a.mask = pMask;
    a.docLong = dDocLong;
    a.docShort = dDocShort;
    a.borderX = dBorderX;
    a.borderY = dBorderY;
    a.edge = pEdge;
    a.colStrong = pnColStrong;
    a.rowStrong = pnRowStrong;
    a.colChroma = pnColChroma;
    a.rowChroma = pnRowChroma;
    a.bit1 = bit1;
    a.bit2 = bit2;
    a.ext = nExtend;
    a.sizeX = sizeX;
    a.sizeY = sizeY;
    a.borderPxX = borderX;
    a.borderPxY = borderY;
    a.isCard = nIsIDCard;
    a.X = X;
    a.Y = Y;
    a.SizeX = SizeX;
    a.SizeY = SizeY;
    return a;
}
}  // namespace

// Differs from the rear form only in the last argument, but that also decides which mark counts:
// the front reads bit2 of pMask and the rear bit1.
int cdcCheckTaiwanIDCardFront(int nIsLandscape, int W, int H, int64_t nStep, int u, const uint8_t* pMask,
                              double dDocLong, double dDocShort, double dBorderX, double dBorderY,
                              const uint8_t* pEdge, const int32_t* pnColStrong, const int32_t* pnRowStrong,
                              const int32_t* pnColChroma, const int32_t* pnRowChroma, uint8_t bit1,
                              uint8_t bit2, int nExtend, int sizeX, int sizeY, int borderX, int borderY,
                              int32_t* nIsIDCard, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY) {
    return cdcCheckTaiwanIDCard(
        IDCardCheck(nIsLandscape, W, H, nStep, u, pMask, dDocLong, dDocShort, dBorderX, dBorderY, pEdge,
                    pnColStrong, pnRowStrong, pnColChroma, pnRowChroma, bit1, bit2, nExtend, sizeX, sizeY,
                    borderX, borderY, nIsIDCard, X, Y, SizeX, SizeY),
        false);
}

// The mask must carry bit1, since bit2 is not read on this path.
int cdcCheckTaiwanIDCardRear(int nIsLandscape, int W, int H, int64_t nStep, int u, const uint8_t* pMask,
                             double dDocLong, double dDocShort, double dBorderX, double dBorderY,
                             const uint8_t* pEdge, const int32_t* pnColStrong, const int32_t* pnRowStrong,
                             const int32_t* pnColChroma, const int32_t* pnRowChroma, uint8_t bit1,
                             uint8_t bit2, int nExtend, int sizeX, int sizeY, int borderX, int borderY,
                             int32_t* nIsIDCard, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY) {
    return cdcCheckTaiwanIDCard(
        IDCardCheck(nIsLandscape, W, H, nStep, u, pMask, dDocLong, dDocShort, dBorderX, dBorderY, pEdge,
                    pnColStrong, pnRowStrong, pnColChroma, pnRowChroma, bit1, bit2, nExtend, sizeX, sizeY,
                    borderX, borderY, nIsIDCard, X, Y, SizeX, SizeY),
        true);
}

namespace {

// The detector's working planes at 100 dpi, each with a margin of kPad pixels on every side: RGB in one
// block; luminance, chrominance, edge map, pattern source and pattern in the other.
class CardPlanes {
  public:
    // The integer division makes this 9 * 8 + 4 = 76 pixels.
    static constexpr int64_t kPad = ((64 + 15) / 8) * 8 + 4;

    // Each block asks for no memory once the one before it failed, so Ok() needs to look only at
    // the last. For an image of 314 x 189 the step is 466 and there are 341 rows.
    CardPlanes(int64_t W, int64_t H)
        : W_(W),
          H_(H),
          step_(W + 2 * kPad),
          rows_(H + 2 * kPad),
          rgb_(static_cast<uint64_t>(3 * step_ * rows_), "pbyScaledRGB"),
          planes_(rgb_.p != nullptr ? static_cast<uint64_t>(kPlanes * step_ * rows_) : 0, "pbyScaledPlanes"),
          counts_(planes_.p != nullptr ? static_cast<uint64_t>(2 * (W + H)) : 0, "pnEdgeCounts") {}
    bool Ok() const { return counts_.p != nullptr; }
    int64_t Step() const { return step_; }
    int64_t RgbStep() const { return 3 * step_; }
    // The first image pixel, past 76 rows and 76 pixels of 3 bytes. The margin is reached with
    // negative offsets from here.
    uint8_t* Rgb() const { return rgb_.p + kPad * RgbStep() + 3 * kPad; }
    uint8_t* Lum() const { return Plane(0); }
    uint8_t* Chr() const { return Plane(1); }
    uint8_t* Edge() const { return Plane(2); }
    uint8_t* Source() const { return Plane(3); }
    uint8_t* Pattern() const { return Plane(4); }
    // Takes a pointer as the plane accessors return it and goes back to the start of the block, so
    // the margin is cleared as well. It does not fit the RGB image, which has another step.
    void Clear(uint8_t* plane) const {
        std::memset(plane - kPad * step_ - kPad, 0, static_cast<size_t>(step_ * rows_));
    }
    // One block holds four arrays in the order W column strong, W column chroma, H row strong, H
    // row chroma.
    int32_t* ColStrong() const { return counts_.p; }
    int32_t* ColChroma() const { return counts_.p + W_; }
    int32_t* RowStrong() const { return counts_.p + 2 * W_; }
    int32_t* RowChroma() const { return counts_.p + 2 * W_ + H_; }
    // The strong (0x40) and chroma (0x10) marks per column and row.
    void Count() const {
        // Only adds, so it relies on the counts starting at zero and must run once per image. A
        // pixel carrying both marks is counted in both sets.
        for (int64_t y = 0; y < H_; ++y) {
            const uint8_t* row = Edge() + y * step_;
            for (int64_t x = 0; x < W_; ++x) {
                const int s = (row[x] & kEdgeStrong) != 0, c = (row[x] & kEdgeChroma) != 0;
                ColStrong()[x] += s, RowStrong()[y] += s, ColChroma()[x] += c, RowChroma()[y] += c;
            }
        }
    }
    void Dump(const uint8_t* plane, const char* name) const {
        MDBG_IMG(0x80000005, plane, static_cast<long>(W_), static_cast<long>(H_), static_cast<long>(step_), 2,
                 kWorkDpi, kWorkDpi, name);
    }

  private:
    static constexpr int64_t kPlanes = 5;
    uint8_t* Plane(int k) const { return planes_.p + k * step_ * rows_ + kPad * step_ + kPad; }

    // Members are initialised in the order they are declared, so the sizes have to stay ahead of
    // the blocks that are allocated from them.
    int64_t W_, H_, step_, rows_;
    CdcBlock<uint8_t> rgb_, planes_;
    CdcBlock<int32_t> counts_;
};

// The detector's stages on its working planes; each returns the first failing step's result.
class CardDetector {
  public:
    CardDetector(const CardPlanes& p, int64_t W, int64_t H) : p_(p), W_(W), H_(H) {}

    // Must run first: the edge step reads the luminance and chrominance planes filled here, and
    // the colour masks read the RGB image. The factors are page pixels per working pixel, 3.0 for
    // 300 dpi.
    int Resample(const uint8_t* src, int nBytes, int seq, int64_t width, int64_t height, int64_t stride,
                 float fx, float fy) const {
        int r = cdcResizeRGB(src, nullptr, p_.Rgb(), 8, nBytes, seq, fx, fy, width, height, stride, W_, H_,
                             p_.RgbStep(), kWorkDpi);
        if (r != kCdcOk) return r;
        CDCResizeInputs in{};
        in.DoChroma = 1;
        in.pStrip = src;
        // One plane serves as both pOrg and pLum, as CardPlanes has room for a single luminance
        // image.
        in.pOrg = p_.Lum();
        in.pLum = p_.Lum();
        in.pChr = p_.Chr();
        in.fx = fx, in.fy = fy;
        in.nBits = 8, in.nBytes = nBytes, in.nChannelSeq = seq;
        in.nSrcWidth = width, in.nStripHeight = height, in.nSrcStep = stride;
        in.nDstWidth = W_, in.nDstHeight = H_, in.nDstStep = p_.Step();
        in.nDpi = kWorkDpi;
        r = cdcResizeFromTwoInputs(in);
        if (r != kCdcOk) return r;
        MDBG_IMG(0x80000005, p_.Rgb(), static_cast<long>(W_), static_cast<long>(H_),
                 static_cast<long>(p_.RgbStep()), 4, kWorkDpi, kWorkDpi, "LMCDC_LFS_ScaledImageRGB.tif");
        p_.Dump(p_.Lum(), "LMCDC_LFS_ScaledImageLum.tif");
        p_.Dump(p_.Chr(), "LMCDC_LFS_ScaledImageChr.tif");
        return kCdcOk;
    }

    int Edges() const {
        CDCDocEdgesArgs edges{};
        edges.DoUseBackgroundLum = 0;
        edges.DoDetectHorizontal = 1;
        edges.nSideConsistent = 0;
        edges.nSideBand = 0;
        edges.src = p_.Lum();
        edges.nSrcWidth = W_;
        edges.nSrcHeight = H_;
        edges.nSrcStep = p_.Step();
        edges.dst = p_.Edge();
        edges.W = W_;
        edges.H = H_;
        edges.nDstStep = p_.Step();
        // No background level is measured for this image, so the flag is 0 and the two luminance
        // differences are fixed at 12.
        edges.IsBgFound = 0;
        edges.BackgroundVal = 0;
        edges.BackgroundLumDiff = 12;
        edges.BackgroundLumVDiff = 12;
        edges.BackgroundValL = 0;
        edges.BackgroundValR = 0;
        edges.IsLinePair = 0;
        edges.pnSmpLineBg = nullptr;
        edges.pnSmpLineComBg = nullptr;
        int r = cdcGetDocEdges(edges);
        if (r != kCdcOk) return r;
        int bg = 0;
        // A known background below 64 lowers the chrominance threshold to 6. A level of exactly
        // 64, or no known level, gives 10.
        const int threshold = (cdcGetIDCardBackground(&bg) != 0 && bg < 64) ? 6 : 10;
        MDBG(0x80000003, "", "", "[%s:%d] %s Chrominance threshold=%d\n", LM_HERE, threshold);
        r = cdcGetDocEdgesChrominance(p_.Chr(), W_, H_, p_.Step(), p_.Edge(), W_, H_, p_.Step(), threshold);
        if (r != kCdcOk) return r;
        p_.Dump(p_.Edge(), "LMCDC_LFS_edge.tif");
        // Counting comes after both edge passes, because the outlines need the strong and the
        // chroma marks together.
        p_.Count();
        return kCdcOk;
    }

    // Red print on the pattern plane, mark 0x10.
    int FrontMask() const {
        uint8_t* m = p_.Pattern();
        int r = Colour(m, 1, kEdgeChroma, 80, 0, 255);
        // Dilating before eroding joins nearby strokes into solid areas; the other order would
        // first remove the thin ones. The erosion is one smaller, so the areas stay slightly
        // larger than the print.
        if (r == kCdcOk) r = cdcDilateMask(m, m, W_, H_, p_.Step(), p_.Step(), kEdgeChroma, 5);
        if (r == kCdcOk) r = cdcErodeMask(m, m, W_, H_, p_.Step(), p_.Step(), kEdgeChroma, 4);
        if (r == kCdcOk) p_.Dump(m, "LMCDC_LFS_Red.tif");
        return r;
    }

    // Dark and green print on the pattern-source plane, mark 0x40, inside the region of the pattern plane.
    int RearMask() const {
        uint8_t* src = p_.Source();
        uint8_t* pat = p_.Pattern();
        const int64_t st = p_.Step();
        // FrontMask has left its marks on the pattern plane, so that plane must be cleared before
        // it is used as the region here.
        p_.Clear(src);
        p_.Clear(pat);
        int r = Colour(src, 0, kEdgeStrong, 60, 0, 56);
        if (r != kCdcOk) return r;
        for (int64_t y = 0; y < H_; ++y)
            for (int64_t x = 0; x < W_; ++x) {
                uint8_t& b = src[y * st + x];
                // Inverts the strong mark and drops any other bit of the pixel. The loop covers
                // the image only, so the margin is not inverted.
                b = (b & kEdgeStrong) ? 0 : kEdgeStrong;
            }
        // The eroded copy goes to the pattern plane, while the source plane keeps the inverted
        // marks for the colour step further down.
        r = cdcErodeMask(src, pat, W_, H_, st, st, kEdgeStrong, 1);
        if (r == kCdcOk) r = cdcRemoveImageBorder(pat, pat, W_, H_, st, st, kEdgeStrong, 0);
        if (r == kCdcOk) r = Colour(pat, 2, kEdgeStrong, 36, 0, 255);
        // The dilation is larger than the erosion, 10 against 7, so the region ends wider than a
        // plain closing would leave it and print at its rim is kept.
        if (r == kCdcOk) r = cdcDilateMask(pat, pat, W_, H_, st, st, kEdgeStrong, 10);
        if (r == kCdcOk) r = cdcErodeMask(pat, pat, W_, H_, st, st, kEdgeStrong, 7);
        if (r != kCdcOk) return r;
        p_.Dump(pat, "LMCDC_LFS_Blk.tif");
        r = Colour(src, 2, kEdgeStrong, 36, 0, 255);
        if (r != kCdcOk) return r;
        // Clears the source plane outside the region, before the dilation below could join marks
        // outside the region with the print.
        for (int64_t y = 0; y < H_; ++y)
            for (int64_t x = 0; x < W_; ++x)
                if (!(pat[y * st + x] & kEdgeStrong)) src[y * st + x] = 0;
        r = cdcDilateMask(src, src, W_, H_, st, st, kEdgeStrong, 7);
        if (r == kCdcOk) r = cdcErodeMask(src, src, W_, H_, st, st, kEdgeStrong, 7);
        if (r == kCdcOk) p_.Dump(src, "LMCDC_LFS_BlkOut.tif");
        return r;
    }

  private:
    // The image and the mask have different steps, as the image holds three bytes per pixel and
    // the mask one.
    int Colour(uint8_t* mask, int selector, uint8_t bits, int threshold, int low, int high) const {
        return cdcGetRGBChEdges(p_.Rgb(), mask, 3, W_, H_, p_.RgbStep(), p_.Step(), selector, bits, threshold,
                                low, high);
    }

    const CardPlanes& p_;
    int64_t W_, H_;
};

}  // namespace

namespace {

// The ID card on a page: the card's size at the working resolution, the planes resampled and masked,
// the front pattern and then the rear looked for, and the card's rectangle in page pixels.
class TaiwanCard {
  public:
    // Calls go in the order size, detect, place, type. size sets the dimensions from which detect
    // allocates its planes, and place needs the result that detect leaves behind.
    TaiwanCard(int lResolutionX, int lResolutionY, int nBorder)
        : resX_(lResolutionX),
          resY_(lResolutionY),
          border_(nBorder),
          fx_(static_cast<float>(lResolutionX) / kWorkDpi),
          fy_(static_cast<float>(lResolutionY) / kWorkDpi) {}

    int size(int64_t nWidth, int64_t nHeight);
    int detect(const uint8_t* pSrc, int nBytes, int nChannelSeq, int64_t nWidth, int64_t nHeight,
               int64_t nStride);
    CardRect place(const CardRect& whole);
    int type() const { return type_; }
    // Separates a failure to get the planes, after which the caller returns at once, from a
    // failing step, after which the rectangle is still placed as the whole page.
    bool noPlanes() const { return noPlanes_; }

  private:
    CDCIDCardCheckArgs checkArgs(const CardPlanes& planes);

    const int resX_, resY_, border_;
    const float fx_, fy_;
    double docLong_ = 0, docShort_ = 0, borderL_ = 0, borderS_ = 0;
    int64_t W_ = 0, H_ = 0;
    bool landscape_ = false;
    int sizeX_ = 0, sizeY_ = 0, borderX_ = 0, borderY_ = 0;
    // The checks write here through pointers handed out by checkArgs, so the object must stay in
    // place while a check runs.
    CardRect found_;
    int type_ = 0, result_ = kCdcOk;
    bool noPlanes_ = false;
};

// The card's size and border band at the working resolution, turned with the page; kNotThisImage when
// the page cannot hold it.
int TaiwanCard::size(int64_t nWidth, int64_t nHeight) {
    // Kind 1 has fixed dimensions, so the zero sizes passed here are not used.
    int r = cdcGetLFSDocSize(1, nullptr, &docLong_, &docShort_, &borderL_, &borderS_, 0, 0, 0, 0);
    if (r != kCdcOk) return r;
    r = cdcGetResizeInfo(nWidth, nHeight, 0, &W_, &H_, nullptr, fx_, fy_);
    if (r != kCdcOk) return r;
    // A square page counts as landscape.
    landscape_ = W_ >= H_;
    // The margin widens the search beyond the nominal border: 0.32 in becomes 36 pixels, or 42
    // when a border is asked for.
    const int margin = border_ ? 10 : 4;
    const int sizeLong = Round(kWorkDpi * docLong_), sizeShort = Round(kWorkDpi * docShort_);
    sizeX_ = landscape_ ? sizeLong : sizeShort;
    sizeY_ = landscape_ ? sizeShort : sizeLong;
    borderX_ = Round(kWorkDpi * (landscape_ ? borderL_ : borderS_)) + margin;
    borderY_ = Round(kWorkDpi * (landscape_ ? borderS_ : borderL_)) + margin;
    // Both axes must fit. Without the extra border a landscape page has to measure 310 .. 393 by
    // 185 .. 268 working pixels, so larger pages are turned away before anything is allocated.
    if (!cdcFitsDocSize(W_, sizeX_, borderX_) || !cdcFitsDocSize(H_, sizeY_, borderY_)) return kNotThisImage;
    return kCdcOk;
}

CDCIDCardCheckArgs TaiwanCard::checkArgs(const CardPlanes& planes) {
    // The mask is left null here; detect sets it for each check, and Validate would reject the
    // record without it.
    CDCIDCardCheckArgs card{};
    card.landscape = landscape_ ? 1 : 0;
    card.W = static_cast<int>(W_);
    card.H = static_cast<int>(H_);
    card.step = planes.Step();
    card.u = kWorkDpi;
    card.docLong = docLong_;
    card.docShort = docShort_;
    // Borders are given per image axis, so they swap with the orientation and the scans get the
    // long-side border back for the long side.
    card.borderX = landscape_ ? borderL_ : borderS_;
    card.borderY = landscape_ ? borderS_ : borderL_;
    card.edge = planes.Edge();
    card.colStrong = planes.ColStrong();
    card.rowStrong = planes.RowStrong();
    card.colChroma = planes.ColChroma();
    card.rowChroma = planes.RowChroma();
    // These have to match the marks the masks are built with: RearMask marks with kEdgeStrong and
    // FrontMask with kEdgeChroma.
    card.bit1 = kEdgeStrong;
    card.bit2 = kEdgeChroma;
    // Extends Stage2 from 16 to 20 bands and Stage3 from 32 to 36, and widens their shift ranges
    // by 4 on each side.
    card.ext = 4;
    card.sizeX = sizeX_;
    card.sizeY = sizeY_;
    card.borderPxX = borderX_;
    card.borderPxY = borderY_;
    card.isCard = &found_.found;
    card.X = &found_.x;
    card.Y = &found_.y;
    card.SizeX = &found_.w;
    card.SizeY = &found_.h;
    return card;
}

// The front's pattern, then the rear's source mask, checked for a card (type 1 front, 2 rear).
int TaiwanCard::detect(const uint8_t* pSrc, int nBytes, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                       int64_t nStride) {
    // The planes live only as long as this call. What remains afterwards is found_, type_ and
    // result_.
    const CardPlanes planes(W_, H_);
    if (!planes.Ok()) {
        noPlanes_ = true;
        return kCdcNoMemory;
    }
    const CardDetector det(planes, W_, H_);
    int r = det.Resample(pSrc, nBytes, nChannelSeq, nWidth, nHeight, nStride, fx_, fy_);
    if (r == kCdcOk) r = det.Edges();
    if (r == kCdcOk) r = det.FrontMask();
    CDCIDCardCheckArgs card = checkArgs(planes);
    auto check = [&](bool rear, const uint8_t* mask) {
        card.mask = mask;
        return cdcCheckTaiwanIDCard(card, rear);
    };
    if (r == kCdcOk) {
        r = check(false, planes.Pattern());
        if (r > 0 && found_.found) type_ = 1;
    }
    // The rear is tried only when the front gave no card. Its mask reuses the pattern plane, and
    // its check overwrites found_, so the front's data is gone from here on.
    if (r > 0 && type_ == 0) {
        r = det.RearMask();
        if (r == kCdcOk) r = check(true, planes.Source());
        if (r > 0 && found_.found) type_ = 2;
    }
    result_ = r;
    return r;
}

// The card's rectangle in page pixels (0.1 in more each way with the border); the whole page without one.
CardRect TaiwanCard::place(const CardRect& whole) {
    CardRect out = whole;
    // A failing step or no match gives the whole page and sets the type back to 0, so type() has
    // to be read after this call.
    if (result_ != kCdcOk || type_ == 0) {
        type_ = 0;
        return out;
    }
    out.found = 1;
    // Position and size are scaled and rounded separately. At 300 dpi x = 12 becomes 36 and w =
    // 314 becomes 942.
    out.x = static_cast<int32_t>(static_cast<float>(found_.x) * fx_ + 0.5f);
    out.w = static_cast<int32_t>(static_cast<float>(found_.w) * fx_ + 0.5f);
    out.y = static_cast<int32_t>(static_cast<float>(found_.y) * fy_ + 0.5f);
    out.h = static_cast<int32_t>(static_cast<float>(found_.h) * fy_ + 0.5f);
    if (border_) {
        // At 300 dpi this adds 30 pixels on each side, so x = 36 and w = 942 become 6 and 1002.
        // The result is not clipped to the page, and x or y can be negative.
        const int mx = Round(0.1 * resX_), my = Round(0.1 * resY_);
        out.x -= mx, out.y -= my, out.w += 2 * mx, out.h += 2 * my;
    }
    return out;
}

}  // namespace

int cdcTaiwanIDCard(const uint8_t* pSrc, int nBytes, int nChannelSeq, int64_t nWidth, int64_t nHeight,
                    int64_t nStride, int lResolutionX, int lResolutionY, int nBorder, int32_t* DoGetDoc,
                    int32_t* DocType, int32_t* X, int32_t* Y, int32_t* SizeX, int32_t* SizeY) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In: nBytes=%d nChannelSeq=%d nWidth=%lld nHeight=%lld nBorder=%d\n",
         LM_HERE, nBytes, nChannelSeq, static_cast<long long>(nWidth), static_cast<long long>(nHeight),
         nBorder);
    CardRect whole;
    // The outputs are filled before any check, so each early return leaves the whole page with the
    // flag 0. The clamp keeps a size that is rejected further down within 32 bits.
    whole.w = static_cast<int32_t>(std::clamp<int64_t>(nWidth, 0, INT32_MAX));
    whole.h = static_cast<int32_t>(std::clamp<int64_t>(nHeight, 0, INT32_MAX));
    Store(whole, DoGetDoc, X, Y, SizeX, SizeY);
    if (DocType != nullptr) *DocType = 0;
    if (nChannelSeq <= 0 || nChannelSeq > 5 || (nBytes != 3 && nBytes != 4)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! Wrong parameters.\n", LM_HERE);
        return kNotThisImage;
    }
    // The width is limited to INT32_MAX before it is multiplied, so the 64-bit product with 3 or 4
    // bytes cannot overflow. The order of these tests matters.
    if (nWidth <= 0 || nHeight <= 0 || nStride <= 0 || nWidth > INT32_MAX || nHeight > INT32_MAX ||
        nStride < nWidth * nBytes || pSrc == nullptr || DoGetDoc == nullptr || X == nullptr || Y == nullptr ||
        SizeX == nullptr || SizeY == nullptr)
        return WrongParameters();
    if (lResolutionX < 50 || lResolutionY < 50) return NotSupported();
    TaiwanCard card(lResolutionX, lResolutionY, nBorder);
    int r = card.size(nWidth, nHeight);
    // The page cannot be a card or the sizing failed; the whole-page outputs stored above stay in
    // place.
    if (r != kCdcOk) return r;
    r = card.detect(pSrc, nBytes, nChannelSeq, nWidth, nHeight, nStride);
    if (card.noPlanes()) return kCdcNoMemory;
    // place comes before type() because it resets the type when no card is reported.
    const CardRect out = card.place(whole);
    const int type = card.type();
    Store(out, DoGetDoc, X, Y, SizeX, SizeY);
    if (DocType != nullptr) *DocType = type;
    MDBG(0x80000003, "", "", "[%s:%d] %s Out: DoGetDoc=%d DocType=%d\n", LM_HERE, static_cast<int>(out.found),
         type);
    MDBG(0x80000003, "", "", "[%s:%d] %s Out: X=%d Y=%d SizeX=%d SizeY=%d\n", LM_HERE,
         static_cast<int>(out.x), static_cast<int>(out.y), static_cast<int>(out.w), static_cast<int>(out.h));
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    // kCdcOk is also returned for a page without a card, so the caller has to look at DoGetDoc.
    return r;
}

// Shape fits of punch-hole classification in 200-dpi working pixels: ring and disc templates of diameters
// 20 to 90, scores of squares, circles, double punches and slots on the hole mask's bit 0 (1/1024, larger is
// better, 0 no fit), the searches around a contour box, and smooth-interior checks on the gray image.
#include <cstdlib>

#include "core/Memory.h"
#include "punchhole/PHRPunchHole.h"

namespace {

// Counts hole-mask pixels under precomputed lists of pixel offsets, so scoring a shape at a
// position needs no geometry. PHRBuildHoleTemplates must run first, with the width of the image to
// be searched, because the offsets contain it. The searches step through sizes and positions near
// a contour box, rank them by score and write their output when a candidate beats zero. The
// double-punch score and check borrow mask bits 8 and 16 and clear them before returning, so the
// mask is shared working state as well as input.
constexpr int64_t kTemplateEntries = 686059;
// The largest square box both ways, working pixels.
constexpr int32_t kSquareBoth = 64;

// Which pixels of a k × k box a template holds, with r² = (2x − k + 1)² + (2y − k + 1)².
bool InTemplate(int kind, int32_t k, int32_t x, int32_t y) {
    // Coordinates are doubled because the centre of an even box lies between pixels. For k = 20
    // the pixel (0, 9) has ex = -19 and ey = -1, so r² = 362, inside the ring's range 196 < r² ≤
    // 400.
    const int32_t ex = 2 * x - k + 1, ey = 2 * y - k + 1;
    const int32_t r2 = ex * ex + ey * ey;
    const bool ring = kind < kDiscWhole;
    // A ring of diameter k and a disc of k - 6 placed 3 pixels further in share a centre and meet
    // at r² = (k - 6)², so no pixel counts for both. The scores rely on this.
    if (ring ? !((k - 6) * (k - 6) < r2 && r2 <= k * k) : r2 > k * k) return false;
    // Disc kinds must follow kDiscWhole in the same order as the ring kinds. With odd k the middle
    // row or column belongs to both halves: for k = 21, row 10 passes 20 ≤ 20 and 20 ≥ 20.
    switch (ring ? kind : kind - kDiscWhole) {
        case kRingUpper:
            return 2 * y <= k - 1;
        case kRingLower:
            return 2 * y >= k - 1;
        case kRingLeft:
            return 2 * x <= k - 1;
        case kRingRight:
            return 2 * x >= k - 1;
        default:
            return true;
    }
}

bool BottomRightAnchored(int kind) {
    return kind == kRingLower || kind == kRingRight || kind == kDiscLower || kind == kDiscRight;
}

bool ColumnByColumn(int kind) {
    return kind == kRingLeft || kind == kRingRight || kind == kDiscLeft || kind == kDiscRight;
}

// Out-of-range diameters give an empty template, so callers may pass d - 6 or d - 12 unchecked.
// Diameters below kPHRMinDiameter have count 0 too, because the build does not fill them.
const HoleTemplate& Template(const PHRImage& im, int32_t d, int kind) {
    static const HoleTemplate kEmpty{nullptr, nullptr, 0};
    if (d < 0 || d > kPHRMaxDiameter) return kEmpty;
    return im.table->entry[d][kind];
}

// Set bit-0 pixels of a template placed with its anchor at (x, y).
int32_t CountSet(const PHRImage& im, const HoleTemplate& t, int32_t x, int32_t y) {
    // No bounds are tested: the caller must place the template wholly inside the image.
    const uint8_t* base = im.mask + int64_t{y} * im.w + x;
    int32_t n = 0;
    for (int32_t i = 0; i < t.count; ++i) n += base[t.offsets[i]] & 1;
    return n;
}

// The set pixels of a placed template when there are at least `needed` of them, else -1 (counting stops as
// soon as the rest cannot reach it).
int32_t CountSetAtLeast(const PHRImage& im, const HoleTemplate& t, int32_t x, int32_t y, int64_t needed) {
    const uint8_t* base = im.mask + int64_t{y} * im.w + x;
    int32_t n = 0;
    for (int32_t i = 0; i < t.count; ++i) {
        // With 100 entries and 50 needed, 9 hits among the first 60 can reach at most 9 + 40 = 49,
        // so the position is given up there.
        if (n + int64_t{t.count - i} < needed) return -1;
        n += base[t.offsets[i]] & 1;
    }
    return n >= needed ? n : -1;
}

// The set pixels of a placed template when there are at most `limit` of them, else -1.
int32_t CountSetAtMost(const PHRImage& im, const HoleTemplate& t, int32_t x, int32_t y, int64_t limit) {
    const uint8_t* base = im.mask + int64_t{y} * im.w + x;
    int32_t n = 0;
    for (int32_t i = 0; i < t.count; ++i) {
        n += base[t.offsets[i]] & 1;
        if (n > limit) return -1;
    }
    return n;
}

// OR `bits` into (or clear them from) the pixels of a placed template.
void MarkTemplate(const PHRImage& im, const HoleTemplate& t, int32_t x, int32_t y, uint8_t bits, bool set) {
    // The mask is writable through a const image because it is a pointer. The bits must be free on
    // entry, since clearing drops them whatever their earlier state, and must not include bit 0,
    // the hole mask itself.
    uint8_t* base = im.mask + int64_t{y} * im.w + x;
    for (int32_t i = 0; i < t.count; ++i) {
        if (set) {
            base[t.offsets[i]] |= bits;
        } else {
            base[t.offsets[i]] &= static_cast<uint8_t>(~bits);
        }
    }
}

// Rounds towards zero: weight 1024 with 3 of 4 gives 768. An empty area gives 0 instead of a
// division by zero.
int32_t Ratio(int64_t weight, int64_t n, int64_t size) {
    return size > 0 ? static_cast<int32_t>(weight * n / size) : 0;
}

// A search window: the box grown by `margin`, clipped to the image.
struct Window {
    int32_t x0, y0, x1, y1;
    int32_t Width() const { return x1 - x0 + 1; }
    int32_t Height() const { return y1 - y0 + 1; }
};

// Clipping can leave the box off centre: a left edge at 4 with margin 15 starts at 0. A template
// box kept inside the window is inside the image too.
Window Around(const HoleCandidate& b, int32_t margin, const PHRImage& im) {
    return {b.left - margin < 0 ? 0 : b.left - margin, b.top - margin < 0 ? 0 : b.top - margin,
            b.right + margin >= im.w ? im.w - 1 : b.right + margin,
            b.bottom + margin >= im.h ? im.h - 1 : b.bottom + margin};
}

int32_t BoxWidth(const HoleCandidate& b) {
    return b.right - b.left + 1;
}
int32_t BoxHeight(const HoleCandidate& b) {
    return b.bottom - b.top + 1;
}

// Gray pixel p textured: a step above 50 to its right or lower neighbour.
bool Textured(const PHRImage& im, int64_t p) {
    const int64_t n = int64_t{im.w} * im.h;
    if (p + 1 < n && std::abs(int(im.gray[p]) - int(im.gray[p + 1])) > 50) return true;
    return p + im.w < n && std::abs(int(im.gray[p]) - int(im.gray[p + im.w])) > 50;
}

int32_t CountTextured(const PHRImage& im, const HoleTemplate& t, int32_t x, int32_t y, uint8_t skipBits) {
    const int64_t base = int64_t{y} * im.w + x;
    int32_t n = 0;
    for (int32_t i = 0; i < t.count; ++i) {
        if (skipBits != 0 && (im.mask[base + t.offsets[i]] & skipBits) != 0) continue;
        n += Textured(im, base + t.offsets[i]) ? 1 : 0;
    }
    return n;
}

// Set pixels of bit 0 over rows [y0, y1] and columns [x0, x1].
int32_t CountRect(const PHRImage& im, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* row = im.mask + int64_t{y} * im.w;
        for (int32_t x = x0; x <= x1; ++x) n += row[x] & 1;
    }
    return n;
}

// Edge refinement of the square fit: the first dense three-line band moving inwards from the window's edge.
class DenseEdges {
  public:
    DenseEdges(const PHRImage& im, const Window& w) : im_(im), w_(w) {}

    int32_t Top(int32_t keep) const { return Scan(keep, true, true); }
    int32_t Bottom(int32_t keep) const { return Scan(keep, true, false); }
    int32_t Left(int32_t keep) const { return Scan(keep, false, true); }
    int32_t Right(int32_t keep) const { return Scan(keep, false, false); }

  private:
    // A band is dense when more than half of its three lines is set: in a window 100 wide, more
    // than 150 of the 300 pixels.
    bool Dense(bool rows, int32_t first) const {
        if (rows)
            return int64_t{CountRect(im_, w_.x0, first, w_.x1, first + 2)} * 1024 >
                   int64_t{w_.Width()} * 1536;
        return int64_t{CountRect(im_, first, w_.y0, first + 2, w_.y1)} * 1024 > int64_t{w_.Height()} * 1536;
    }

    int32_t Scan(int32_t keep, bool rows, bool fromStart) const {
        const int32_t lo = rows ? w_.y0 : w_.x0, hi = rows ? w_.y1 : w_.x1;
        // Scans from opposite sides stop before they meet. With lo = 0 and hi = 59 the middle is
        // 29, so s runs from 1 to 26 and e from 58 down to 32.
        const int32_t mid = (lo + hi) >> 1;
        if (fromStart) {
            // A window under three lines has no band to test, and one dense at its very border
            // shows no gap before the edge; both keep the contour's own value.
            if (hi - lo + 1 < 3 || Dense(rows, lo)) return keep;
            for (int32_t s = lo + 1; s <= mid - 3; ++s)
                if (Dense(rows, s)) return s;
        } else {
            if (hi - lo + 1 < 3 || Dense(rows, hi - 2)) return keep;
            for (int32_t e = hi - 1; e >= mid + 3; --e)
                if (Dense(rows, e - 2)) return e;
        }
        return keep;
    }

    const PHRImage& im_;
    Window w_;
};

}  // namespace

// Packs the templates one after another into two shared buffers, with entry[k][kind] pointing at
// its slice, so slices are not freed singly. The offsets fit images of width w and no other.
// Failure frees both buffers and returns -4001; after success the caller ends with
// PHRFreeHoleTemplates.
int32_t PHRBuildHoleTemplates(HoleTemplateTable* table, int32_t w) {
    *table = HoleTemplateTable{};
    table->offsetBuffer = static_cast<int32_t*>(AllocateMemory(nullptr, kTemplateEntries * 4, 0));
    table->pointBuffer = static_cast<int32_t*>(AllocateMemory(nullptr, kTemplateEntries * 8, 0));
    if (table->offsetBuffer == nullptr || table->pointBuffer == nullptr) {
        PHRFreeHoleTemplates(table);
        return -4001;
    }
    int64_t at = 0;
    for (int32_t k = kPHRMinDiameter; k <= kPHRMaxDiameter; ++k) {
        for (int kind = 0; kind < kTemplateKinds; ++kind) {
            HoleTemplate& t = table->entry[k][kind];
            t.offsets = table->offsetBuffer + at;
            t.points = table->pointBuffer + 2 * at;
            const int32_t shift = BottomRightAnchored(kind) ? k - 1 : 0;
            for (int32_t a = 0; a < k; ++a) {
                for (int32_t b = 0; b < k; ++b) {
                    const int32_t x = ColumnByColumn(kind) ? a : b, y = ColumnByColumn(kind) ? b : a;
                    if (!InTemplate(kind, k, x, y) || at >= kTemplateEntries) continue;
                    const int32_t dx = x - shift, dy = y - shift;
                    // One addition replaces a step in two dimensions: dx = -3, dy = -2 at width
                    // 1654 is -3311.
                    table->offsetBuffer[at] = dy * w + dx;
                    table->pointBuffer[2 * at] = dx;
                    table->pointBuffer[2 * at + 1] = dy;
                    ++at;
                    ++t.count;
                }
            }
        }
    }
    return 0;
}

void PHRFreeHoleTemplates(HoleTemplateTable* table) {
    FreeMemory(table->offsetBuffer);
    FreeMemory(table->pointBuffer);
    *table = HoleTemplateTable{};
}

// Weighs a frame 3 pixels thick against the area inside it. A 40 × 40 box has 1156 inner and 444
// frame pixels and needs 222 frame hits; with 400 frame hits, 100 inner hits and both weights 1024
// it scores 922 - 88 = 834. A filled interior can bring the score to zero or below.
int32_t PHRSquareScore(const HoleCandidate& b, const PHRImage& im, int32_t wFrame, int32_t wInner) {
    const int64_t size = int64_t{BoxWidth(b)} * BoxHeight(b);
    const int64_t interiorSize = int64_t{BoxWidth(b) - 6} * (BoxHeight(b) - 6);
    const int64_t frameSize = size - interiorSize;
    const int32_t i = CountRect(im, b.left + 3, b.top + 3, b.right - 3, b.bottom - 3);
    const int32_t f = CountRect(im, b.left, b.top, b.right, b.bottom) - i;
    if (int64_t{f} * 1024 < frameSize * 512) return 0;
    return Ratio(wFrame, f, frameSize) - Ratio(wInner, i, interiorSize);
}

// Moves the contour's edges to dense lines found in a wider window, then shifts each by up to one
// pixel, 81 boxes in all. Candidates are ranked with equal weights and the winner is rescored with
// the caller's, so the result may be zero or negative although a box was written.
int32_t PHRFitSquare(const HoleCandidate& c, const PHRImage& im, int32_t wFrame, int32_t wInner,
                     HoleCandidate* out) {
    const Window win = Around(c, 15, im);
    const DenseEdges edges(im, win);
    const int32_t L = edges.Left(c.left), R = edges.Right(c.right), T = edges.Top(c.top),
                  B = edges.Bottom(c.bottom);
    int32_t best = 0;
    for (int32_t l = L - 1; l <= L + 1; ++l) {
        for (int32_t r = R - 1; r <= R + 1; ++r) {
            for (int32_t t = T - 1; t <= T + 1; ++t) {
                for (int32_t b = B - 1; b <= B + 1; ++b) {
                    if (l < 0 || r > im.w - 1 || t < 0 || b > im.h - 1) continue;
                    const int32_t bw = r - l + 1, bh = b - t + 1;
                    if (bw < 18 || bw > 80 || bh < 18 || bh > 80) continue;
                    // A short side is accepted if the other reaches 30: 25 × 35 passes, 25 × 28
                    // does not.
                    if (bw < 30 && bh < 30) continue;
                    // Up to 64 both ways: an 8 mm square, or a 6 mm one ringed by the rim a light backing
                    // shows, is a square too.
                    if (bw > kSquareBoth && bh > kSquareBoth) continue;
                    const HoleCandidate box{l, t, r, b, 0};
                    const int32_t s = PHRSquareScore(box, im, 1024, 1024);
                    if (s > best) {
                        best = s;
                        *out = box;
                    }
                }
            }
        }
    }
    if (best <= 0) return 0;
    out->score = PHRSquareScore(*out, im, wFrame, wInner);
    return out->score;
}

// Places the ring with its box's top-left pixel at (x, y) and the inner disc 3 pixels further in.
// The ring is counted first because its hits set the limit for the interior. A rejected position
// gives 0; an accepted one may also score 0 or less.
int32_t PHRCircleScore(int32_t x, int32_t y, int32_t d, const PHRImage& im, int32_t ringMin, int32_t innerMax,
                       int32_t wRing, int32_t wInner) {
    const HoleTemplate& ring = Template(im, d, kRingWhole);
    if (ring.count == 0) return 0;
    // r · 1024 ≥ ringMin · count, then r · 1024 ≥ innerMax · i, or no fit.
    const int32_t r = CountSetAtLeast(im, ring, x, y, (int64_t{ringMin} * ring.count + 1023) / 1024);
    if (r < 0) return 0;
    const HoleTemplate& disc = Template(im, d - 6, kDiscWhole);
    // innerMax 1024 allows as many inner hits as ring hits, 512 twice as many; 0 or less switches
    // the limit off and avoids the division.
    const int32_t i = innerMax > 0 ? CountSetAtMost(im, disc, x + 3, y + 3, int64_t{r} * 1024 / innerMax)
                                   : CountSet(im, disc, x + 3, y + 3);
    if (i < 0) return 0;
    return Ratio(wRing, r, ring.count) - Ratio(wInner, i, disc.count);
}

// Tries the positions in a window 10 pixels larger than the contour box. A 40 × 44 box gives
// diameters from 49 down to 35 if dMin and dMax allow. Going downwards lets the larger diameter
// keep a tie. Ranking uses equal weights, the returned score the caller's.
int32_t PHRFitCircle(const HoleCandidate& c, int32_t dMin, int32_t dMax, const PHRImage& im, int32_t wRing,
                     int32_t wInner, HoleCandidate* out) {
    const Window win = Around(c, 10, im);
    const int32_t cw = BoxWidth(c), ch = BoxHeight(c);
    const int32_t s = cw < ch ? cw : ch, l = cw < ch ? ch : cw;
    const int32_t dHigh = dMax < l + 5 ? dMax : l + 5, dLow = dMin > s - 5 ? dMin : s - 5;
    int32_t best = 0;
    for (int32_t d = dHigh; d >= dLow; --d) {
        if (d > win.Width() || d > win.Height()) continue;
        for (int32_t y = win.y0; y + d - 1 <= win.y1; ++y) {
            for (int32_t x = win.x0; x + d - 1 <= win.x1; ++x) {
                const int32_t score = PHRCircleScore(x, y, d, im, 512, 1024, 1024, 1024);
                if (score > best) {
                    best = score;
                    *out = HoleCandidate{x, y, x + d - 1, y + d - 1, 0};
                }
            }
        }
    }
    if (best <= 0) return 0;
    out->score = PHRCircleScore(out->left, out->top, BoxWidth(*out), im, 512, 1024, wRing, wInner);
    return out->score;
}

// Scores the outline of two joined discs of equal size against their joined interiors. Bit 8 marks
// the whole first disc and bit 16 the second interior, so shared pixels count once. Both discs
// must lie inside the image.
int32_t PHRDoubleScore(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t d, const PHRImage& im,
                       int32_t wOutline, int32_t wInner) {
    const HoleTemplate& disc = Template(im, d, kDiscWhole);
    const HoleTemplate& inner = Template(im, d - 6, kDiscWhole);
    const HoleTemplate& ring = Template(im, d, kRingWhole);
    MarkTemplate(im, disc, x1, y1, 8, true);
    MarkTemplate(im, inner, x2 + 3, y2 + 3, 16, true);
    int32_t o = 0, excluded = 0;
    // Excluded pixels also leave the reference size: two rings of 400 with 100 excluded make an
    // outline of 700, which needs 350 hits.
    auto outline = [&](int32_t x, int32_t y, uint8_t exclude) {
        const uint8_t* base = im.mask + int64_t{y} * im.w + x;
        for (int32_t i = 0; i < ring.count; ++i) {
            const uint8_t v = base[ring.offsets[i]];
            if ((v & exclude) != 0) {
                ++excluded;
            } else {
                o += v & 1;
            }
        }
    };
    // The first ring loses what lies in the second interior. The second loses what lies anywhere
    // in the first disc, including shared ring pixels, which the first call has already counted.
    outline(x1, y1, 16);
    outline(x2, y2, 8);
    int32_t i = CountSet(im, inner, x2 + 3, y2 + 3), shared = 0;
    const uint8_t* base = im.mask + int64_t{y1 + 3} * im.w + x1 + 3;
    for (int32_t k = 0; k < inner.count; ++k) {
        const uint8_t v = base[inner.offsets[k]];
        if ((v & 16) != 0) {
            ++shared;
        } else {
            i += v & 1;
        }
    }
    // The marks go before the threshold test, because leftovers from an early return would spoil
    // the next score.
    MarkTemplate(im, disc, x1, y1, 8, false);
    MarkTemplate(im, inner, x2 + 3, y2 + 3, 16, false);
    const int64_t outlineSize = 2 * int64_t{ring.count} - excluded;
    const int64_t interiorSize = 2 * int64_t{inner.count} - shared;
    if (int64_t{o} * 1024 < outlineSize * 512) return 0;
    return Ratio(wOutline, o, outlineSize) - Ratio(wInner, i, interiorSize);
}

// Works greedily per diameter: the best disc near the top or left end, then its best partner, then
// the score of the pair. A 60 × 100 window gives diameters from 60 down to max(40, 100 / 2 - 5) =
// 45. With no pair above 0, out is untouched.
int32_t PHRFitDoublePunch(const HoleCandidate& c, const PHRImage& im, int32_t wOutline, int32_t wInner,
                          DoubleHoleCandidate* out) {
    const Window win = Around(c, 5, im);
    const int32_t ww = win.Width(), wh = win.Height();
    const int32_t s = ww < wh ? ww : wh, l = ww < wh ? wh : ww;
    const int32_t dLow = (l >> 1) - 5 > 40 ? (l >> 1) - 5 : 40;
    if (dLow > ww || dLow > wh) return 0;
    const bool stacked = ww < wh;
    int32_t bestPair = 0;
    for (int32_t d = s + 5 < 60 ? s + 5 : 60; d >= dLow; --d) {
        if (d > (stacked ? ww : wh)) continue;
        // The first disc near the top (or left) end.
        const int32_t endY = stacked ? (c.top + d + 5 < im.h - 1 ? c.top + d + 5 : im.h - 1) : win.y1;
        const int32_t endX = stacked ? win.x1 : (c.left + d + 5 < im.w - 1 ? c.left + d + 5 : im.w - 1);
        if ((stacked ? endY - win.y0 + 1 : endX - win.x0 + 1) < d) continue;
        int32_t best1 = 0, fx = 0, fy = 0;
        for (int32_t y = win.y0; y + d - 1 <= endY; ++y)
            for (int32_t x = win.x0; x + d - 1 <= endX; ++x) {
                // Weaker limits than for a single circle, a quarter of the ring and twice as many
                // inner hits, since part of the ring falls inside the partner.
                const int32_t score = PHRCircleScore(x, y, d, im, 256, 512, 1024, 1024);
                if (score > best1) best1 = score, fx = x, fy = y;
            }
        if (best1 < 256) continue;
        int32_t best2 = 0, sx = 0, sy = 0;
        for (int32_t y = win.y0; y + d - 1 <= win.y1; ++y) {
            if (std::abs(y - fy) > d) continue;
            for (int32_t x = win.x0; x + d - 1 <= win.x1; ++x) {
                const int64_t dist = int64_t{x - fx} * (x - fx) + int64_t{y - fy} * (y - fy);
                // With equal diameters the distance between corners is that between centres. It
                // must be at least 10 and below d - 1: for d = 50 a shift of (0, 30) gives 900,
                // which is allowed, as 2401 is the first value refused.
                if (dist < 100 || dist >= int64_t{d - 1} * (d - 1)) continue;
                const int32_t score = PHRCircleScore(x, y, d, im, 256, 512, 1024, 1024);
                if (score > best2) best2 = score, sx = x, sy = y;
            }
        }
        if (best2 < 256) continue;
        const int32_t pair = PHRDoubleScore(fx, fy, sx, sy, d, im, wOutline, wInner);
        if (pair > bestPair) {
            bestPair = pair;
            *out = DoubleHoleCandidate{fx, fy, fx + d - 1, fy + d - 1, sx, sy, sx + d - 1, sy + d - 1, pair};
        }
    }
    return bestPair;
}

// Circle score for a half disc. capKind 1 to 4 means upper, lower, left and right and is added to
// the whole kinds, so it depends on their order. For 2 and 4, (x, y) is the bottom-right pixel and
// inwards is negative.
int32_t PHRCapScore(int32_t x, int32_t y, int32_t d, int32_t capKind, const PHRImage& im, int32_t wRing,
                    int32_t wInner) {
    const int ringKind = kRingWhole + capKind, discKind = kDiscWhole + capKind;
    const HoleTemplate& ring = Template(im, d, ringKind);
    const HoleTemplate& disc = Template(im, d - 6, discKind);
    if (ring.count == 0) return 0;
    const int32_t r = CountSetAtLeast(im, ring, x, y, (int64_t{ring.count} * 512 + 1023) / 1024);
    if (r < 0) return 0;
    const int32_t shift = capKind == 2 || capKind == 4 ? -3 : 3;
    const int32_t i = CountSet(im, disc, x + shift, y + shift);
    return Ratio(wRing, r, ring.count) - Ratio(wInner, i, disc.count);
}

// Treats a slot as two half rings joined by straight sides. A box with equal sides counts as lying
// and has no straight part.
int32_t PHRSlotScore(const HoleCandidate& b, const PHRImage& im, int32_t wOutline, int32_t wInner) {
    const int32_t bw = BoxWidth(b), bh = BoxHeight(b);
    const bool lying = bw >= bh;
    const int32_t D = lying ? bh : bw;
    const HoleTemplate& cap1 = Template(im, D, lying ? kRingLeft : kRingUpper);
    const HoleTemplate& cap2 = Template(im, D, lying ? kRingRight : kRingLower);
    const int32_t c = CountSet(im, cap1, b.left, b.top) + CountSet(im, cap2, b.right, b.bottom);
    const int64_t C = int64_t{cap1.count} + cap2.count;
    if (C == 0 || int64_t{c} * 1024 < C * 256) return 0;
    const int32_t q = (D + 1) >> 1;
    int32_t s = 0, n = 0;
    // Returns 1 if one of six pixels across the edge is set, so a side may waver slightly. Lines
    // outside the image are replaced by the edge line, which keeps the reads in bounds.
    auto hit = [&](int32_t along, int32_t from, int32_t to, int32_t edge) {
        for (int32_t v = from; v <= to; ++v) {
            const int32_t limit = lying ? im.h : im.w;
            const int32_t at = v < 0 || v >= limit ? edge : v;
            const uint8_t px =
                lying ? im.mask[int64_t{at} * im.w + along] : im.mask[int64_t{along} * im.w + at];
            if ((px & 1) != 0) return 1;
        }
        return 0;
    };
    // The straight part lies between the caps: a slot 100 long and 40 wide has q = 20 and leaves
    // 60 positions.
    const int32_t first = lying ? b.left + q : b.top + q, last = lying ? b.right - q : b.bottom - q;
    const int32_t near = lying ? b.top : b.left, far = lying ? b.bottom : b.right;
    for (int32_t a = first; a <= last; ++a, ++n) {
        s += hit(a, near - 2, near + 3, near);
        s += hit(a, far - 3, far + 2, far);
    }
    // A hit stands for the ring's thickness of 3, so two sides add 6 per position. With C = 200, c
    // = 150, n = 60 and s = 100, o is 450 of O = 560, above the half required.
    const int64_t o = c + 3 * int64_t{s}, O = C + 6 * int64_t{n};
    if (o * 1024 < O * 512) return 0;
    const HoleTemplate& half1 = Template(im, D - 6, lying ? kDiscLeft : kDiscUpper);
    const HoleTemplate& half2 = Template(im, D - 6, lying ? kDiscRight : kDiscLower);
    int64_t i = CountSet(im, half1, b.left + 3, b.top + 3) + CountSet(im, half2, b.right - 3, b.bottom - 3);
    if (n > 0) {
        i += lying ? CountRect(im, first, b.top + 3, last, b.bottom - 3)
                   : CountRect(im, b.left + 3, first, b.right - 3, last);
    }
    const int64_t I = int64_t{half1.count} + half2.count + int64_t{D - 6} * n;
    return Ratio(wOutline, o, O) - Ratio(wInner, i, I);
}

// Finds the end caps first, then the length. Cap diameters stay within 5 of the contour's short
// side, between 40 and 60, and inside the window. The better cap fixes the slot's width and one
// end while the other end slides.
int32_t PHRFitEllipse(const HoleCandidate& c, const PHRImage& im, int32_t wOutline, int32_t wInner,
                      HoleCandidate* out) {
    const Window win = Around(c, 5, im);
    const int32_t ww = win.Width(), wh = win.Height();
    const bool standing = ww < wh;
    const int32_t across = standing ? ww : wh, size = standing ? BoxWidth(c) : BoxHeight(c);
    int32_t dHigh = size + 5 < 60 ? size + 5 : 60;
    if (across < dHigh) dHigh = across;
    const int32_t dLow = size - 5 > 40 ? size - 5 : 40;
    if (across < dLow) return 0;
    int32_t a = 0, b = 0;
    HoleCandidate cap1{}, cap2{};
    for (int32_t d = dHigh; d >= dLow; --d) {
        // Cap boxes: the first in the window's first `across` rows (or columns), the second in its last.
        for (int pass = 0; pass < 2; ++pass) {
            const int32_t ys = standing && pass == 1 ? win.y1 - across + 1 : win.y0;
            const int32_t ye = standing && pass == 0 ? win.y0 + across - 1 : win.y1;
            const int32_t xs = !standing && pass == 1 ? win.x1 - across + 1 : win.x0;
            const int32_t xe = !standing && pass == 0 ? win.x0 + across - 1 : win.x1;
            const int32_t kind = standing ? (pass == 0 ? 1 : 2) : (pass == 0 ? 3 : 4);
            for (int32_t y = ys; y + d - 1 <= ye; ++y) {
                for (int32_t x = xs; x + d - 1 <= xe; ++x) {
                    const bool anchoredLow = kind == 2 || kind == 4;
                    const int32_t score = PHRCapScore(anchoredLow ? x + d - 1 : x,
                                                      anchoredLow ? y + d - 1 : y, d, kind, im, 1024, 1024);
                    // Each best runs over all diameters, so the two caps may differ in size; only
                    // the better one is used.
                    int32_t& best = pass == 0 ? a : b;
                    if (score > best) {
                        best = score;
                        (pass == 0 ? cap1 : cap2) = HoleCandidate{x, y, x + d - 1, y + d - 1, 0};
                    }
                }
            }
        }
    }
    int32_t best = 0;
    auto tryBox = [&](const HoleCandidate& box) {
        const int32_t score = PHRSlotScore(box, im, wOutline, wInner);
        if (score > best) {
            best = score;
            *out = box;
            out->score = score;
        }
    };
    if (a >= b && a >= 1) {
        if (standing) {
            // The slot must be 10 longer than its cap and end at most 5 inside the contour: cap
            // bottom 60 and contour bottom 90 give stop 85. Starting from the window's end lets
            // the longer slot keep a tie.
            const int32_t stop = c.bottom - 5 > cap1.bottom + 10 ? c.bottom - 5 : cap1.bottom + 10;
            for (int32_t e = win.y1; e >= stop; --e) tryBox({cap1.left, cap1.top, cap1.right, e, 0});
        } else {
            const int32_t stop = c.right - 5 > cap1.right + 10 ? c.right - 5 : cap1.right + 10;
            for (int32_t e = win.x1; e >= stop; --e) tryBox({cap1.left, cap1.top, e, cap1.bottom, 0});
        }
    } else if (b >= a && b >= 1) {
        if (standing) {
            const int32_t stop = c.top + 5 < cap2.top - 10 ? c.top + 5 : cap2.top - 10;
            for (int32_t e = win.y0; e <= stop; ++e) tryBox({cap2.left, e, cap2.right, cap2.bottom, 0});
        } else {
            const int32_t stop = c.left + 5 < cap2.left - 10 ? c.left + 5 : cap2.left - 10;
            for (int32_t e = win.x0; e <= stop; ++e) tryBox({e, cap2.top, cap2.right, cap2.bottom, 0});
        }
    }
    return best;
}

// Asks that something is left after taking 6 pixels off each side. Boxes from PHRFitSquare measure
// at least 18 both ways and pass.
bool PHRCheckSquare(const HoleCandidate& b) {
    return int64_t{BoxWidth(b) - 12} * (BoxHeight(b) - 12) > 0;
}

// Looks 6 pixels inside the hole, clear of its edge, and accepts less than 28 / 1024 textured
// pixels: 27 in a disc of 1000. An empty template fails, since 0 < 0 is false.
bool PHRCheckCircle(const HoleCandidate& b, const PHRImage& im) {
    const HoleTemplate& disc = Template(im, BoxWidth(b) - 12, kDiscWhole);
    const int32_t textured = CountTextured(im, disc, b.left + 6, b.top + 6, 0);
    return int64_t{textured} * 1024 < 28 * int64_t{disc.count};
}

// Uses the first box's diameter for both discs. Bit 8 marks the first interior so the overlap
// counts once: 1000 pixels each with 300 shared make 1700, which allows 46 textured ones.
bool PHRCheckDoublePunch(const DoubleHoleCandidate& p, const PHRImage& im) {
    const HoleTemplate& disc = Template(im, p.right1 - p.left1 + 1 - 12, kDiscWhole);
    MarkTemplate(im, disc, p.left1 + 6, p.top1 + 6, 8, true);
    const int32_t base = int32_t(int64_t{p.top2 + 6} * im.w + p.left2 + 6);
    int32_t overlap = 0;
    for (int32_t i = 0; i < disc.count; ++i) overlap += (im.mask[base + disc.offsets[i]] & 8) != 0 ? 1 : 0;
    const int32_t textured = CountTextured(im, disc, p.left1 + 6, p.top1 + 6, 0) +
                             CountTextured(im, disc, p.left2 + 6, p.top2 + 6, 8);
    MarkTemplate(im, disc, p.left1 + 6, p.top1 + 6, 8, false);
    return int64_t{textured} * 1024 < 28 * (2 * int64_t{disc.count} - overlap);
}

// Follows the slot score in taking equal sides as lying. The second half is anchored at its
// bottom-right pixel, so its inset of 6 is subtracted.
bool PHRCheckEllipse(const HoleCandidate& b, const PHRImage& im) {
    const int32_t bw = BoxWidth(b), bh = BoxHeight(b);
    const bool standing = bw < bh;
    const int32_t d = (standing ? bw : bh) - 12;
    const HoleTemplate& half1 = Template(im, d, standing ? kDiscUpper : kDiscLeft);
    const HoleTemplate& half2 = Template(im, d, standing ? kDiscLower : kDiscRight);
    const int64_t middle = standing ? int64_t{bw - 12} * (bh - 2 * ((bw + 1) >> 1))
                                    : int64_t{bw - 2 * ((bh + 1) >> 1)} * (bh - 12);
    const int64_t area = int64_t{half1.count} + half2.count + middle;
    const int32_t textured = CountTextured(im, half1, b.left + 6, b.top + 6, 0) +
                             CountTextured(im, half2, b.right - 6, b.bottom - 6, 0);
    // With the 1024 scale of the other checks (as written the test would always pass).
    return int64_t{textured} * 1024 < 28 * area;
}

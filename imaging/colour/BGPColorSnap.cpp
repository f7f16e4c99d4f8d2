// Repainting the background: pixels outside the content that match a detected colour take its painting
// colour (decided once per working-image pixel), or every pixel outside the content takes one colour.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colour/BGPSteps.h"
#include "colour/BGPWork.h"
#include "core/debug.h"

namespace {

constexpr uint32_t kLevelTrace = 0x80000004;
// Every position table carries this many spare entries before its first and after its last, so two
// tables for a w by h page need w + h + 32 entries.
constexpr int kMargin = 8;

// The order limit of 5 and the channel counts match what bgpGetRGBChannelSequence accepts, and the
// resolution must be positive because bgpGetPosition divides by it. The callers below ignore the
// results of both, so this check has to come first.
bool PageShape(const BGPPage& p) {
    return (p.channels == 1 || p.channels == 3 || p.channels == 4) && p.order <= 5 && p.width >= 1 &&
           p.height >= 1 && p.stride >= 1 && p.xRes >= 1 && p.yRes >= 1;
}

// A grid that passes also satisfies bgpGetPosition, which needs a positive resolution and at least
// one column and row to clamp to.
bool GridShape(const BGPGrid& g) {
    return g.data != nullptr && g.width >= 1 && g.height >= 1 && g.stride >= 1 && g.resolution >= 1;
}

// Byte positions of R, G and B in a page pixel (a gray pixel has one).
struct PixelBytes {
    // n counts the colour bytes to write and size is the step to the next pixel. A four-channel
    // page has n 3 and size 4, so its fourth byte is stepped over.
    explicit PixelBytes(const BGPPage& p) : n(p.channels == 1 ? 1 : 3), size(p.channels) {
        int32_t seq[4] = {0, 1, 2, 0};
        bgpGetRGBChannelSequence(p.channels, p.order, seq);
        for (int i = 0; i < 3; ++i) at[i] = seq[i];
    }
    // Moves the colour bytes and leaves the fourth byte of a four-channel pixel in the target as
    // it was.
    void Copy(const uint8_t* from, uint8_t* to) const {
        for (int i = 0; i < n; ++i) to[at[i]] = from[at[i]];
    }
    int n, size;
    int32_t at[3];
};

// Position tables page -> grid with 8 margin entries.
struct Positions {
    // Both pointers sit past their leading margin, so index 0 is page column or row 0.
    int32_t* cols;
    int32_t* rows;
};

// Distance of a chroma value from the neutral 128, in percent of 128. For 192, 19200 >> 7 is 150
// and the result is 50; 64 gives 50 as well, and 128 gives 0.
int32_t Chroma(int32_t c) {
    const int32_t a = (c * 100) >> 7;
    return c * 100 >= 12800 ? a - 100 : 100 - a;
}

// One working-image pixel against the colours of the table: the slot whose painting colour it takes, or 0.
class SnapDecider {
  public:
    // Prepares what stays the same for the whole page. The table is read from slot 1, so it must
    // hold count + 1 records, and count may not exceed 16 because of paints_. Table and settings
    // are kept by pointer and reference and must outlive the decider.
    SnapDecider(int32_t count, const BGP_COLORINFO* table, const BGPSnapSettings& s)
        : count_(count), t_(table), s_(s) {
        // The hue tolerance grows as step falls: step 11 adds 2, step 17 adds nothing, step 20
        // takes 1 away. It is held at 0 or more.
        hue_ = std::max(0, s.hue + (17 - s.step) / 3);
        mid_ = (s.chromaLevel + s.neutral) >> 1;
        for (int32_t k = 1; k <= count; ++k) {
            int32_t paint[3];
            bgpRGBToLCC(table[k].lRGB, paint);
            // Compares the lightness of the painting colour with the lightness the slot was
            // detected at. With inner[0] at 4, a gap of 12 still paints and 13 does not.
            paints_[k] = !s.smoothing || std::abs(paint[0] - table[k].lLCC[0]) <= 3 * s.inner[0];
            const int32_t l = table[k].lIndex;
            // The first slot with a given lIndex keeps it. A slot whose lIndex lies outside 1..127
            // can't be reached by label, though the distance search still considers it.
            if (l >= 1 && l <= 127 && slotOf_[l] == 0) slotOf_[l] = k;
        }
    }

    // The slot a label names by its lIndex (0 when none).
    int32_t Slot(uint8_t label) const { return label >= 1 && label <= 127 ? slotOf_[label] : 0; }

    // Finds the slot nearest in lightness, then tests that one slot against its range. If it
    // fails, the pixel stays unpainted; there is no second choice.
    int32_t Gray(int32_t v, uint8_t label, bool edge) const {
        const int32_t t0 = edge ? s_.edge[0] : s_.inner[0];
        int32_t best = Slot(label);
        // A labelled slot starts as the favourite, and a rival has to come closer than about 80%
        // of the normal distance. With distance 20, 20 * 52429 >> 16 gives 16, so a rival at 16
        // loses and one at 15 wins.
        int32_t budget = best != 0 ? (s_.distance * 52429) >> 16 : s_.distance;
        for (int32_t k = 1; k <= count_; ++k) {
            const int32_t d = std::abs(v - t_[k].lLCC[0]);
            // The strict comparison leaves ties with the slot found first.
            if (d < budget) budget = d, best = k;
        }
        if (best != 0 && t_[best].lLCCRangeL[0] - t0 <= v && v <= t0 + t_[best].lLCCRangeH[0] &&
            Smooths(best))
            return best;
        return 0;
    }

    // Needs SetLabel for the same pixel beforehand. The search state lives in a temporary, so
    // nothing carries over from one pixel to the next except the label.
    int32_t Colour(const uint8_t* px, bool edge) const { return ColourMatch(*this, px, edge).Slot(); }

    void SetLabel(uint8_t l) { pxLabel_ = l; }

  private:
    // One pixel's search of the table: its class (1 chromatic, 2 neutral, 0 neither), then every slot
    // weighed against the best so far, then the best slot's ranges with the tolerances chosen.
    class ColourMatch {
      public:
        // The final range test starts with the edge or inner tolerances of this pixel; weighing
        // the slots may swap in others.
        ColourMatch(const SnapDecider& d, const uint8_t* px, bool edge)
            : d_(d), s_(d.s_), T_(edge ? d.s_.edge : d.s_.inner), chosen_(T_) {
            const int32_t in[3] = {px[0], px[1], px[2]};
            bgpRGBToLCC(in, lcc_);
            L_ = lcc_[0], C1_ = lcc_[1], C2_ = lcc_[2];
            // Ratio of the two chroma values in percent, 100 for a neutral pixel at 128/128. A
            // zero C2 gets a ratio far off any normal one instead of a division by zero.
            P_ = C2_ == 0 ? 9999 : C1_ * 100 / C2_;
            const int32_t O = C2_ == 0 ? 9899 : std::abs(100 - P_);
            const int32_t a1 = Chroma(C1_), a2 = Chroma(C2_);
            const int32_t E = s_.chromaLevel, F = s_.neutral;
            // The ratio alone misses colours whose two chroma values shift together: 150/150 still
            // gives 100. The second clause catches these by asking both distances to reach
            // chromaLevel. Neutral needs both distances and the ratio's offset within s.neutral,
            // and what falls between stays 0.
            if (((a1 >= d.mid_ || a2 >= d.mid_) && O >= d.mid_) || (a1 >= E && a2 >= E))
                V_ = 1;
            else if (a1 <= F && a2 <= F && O <= F)
                V_ = 2;
            best_ = d.Slot(d.pxLabel_);
            labelled_ = best_ != 0;
            // The distance budget shrinks to about 80% for a labelled pixel, so other slots must
            // be clearly nearer to displace the label's. With distance 32, the budget is 40
            // without a label and 32 with one.
            Y_ = labelled_ ? ((s_.distance + 8) * 52429) >> 16 : s_.distance + 8;
            // The same 80% applied to hue_ + 4, since 209716 is 3.2 in 1/65536 units. With hue_ at
            // 6, the budget is 10 without a label and 8 with one.
            hueBudget_ = labelled_ ? (d.hue_ * 52429 + 209716) >> 16 : d.hue_ + 4;
        }

        // Runs once per object, because weighing changes the budgets. The label's slot can win
        // without any slot being taken, but it still has to pass the checks below.
        int32_t Slot() {
            for (int32_t k = 1; k <= d_.count_; ++k) Weigh(k);
            if (best_ == 0 || !d_.Smooths(best_)) return 0;
            const BGP_COLORINFO& c = d_.t_[best_];
            // All three channels must lie in the slot's range, widened by the tolerances that came
            // with the choice. These are zero for some matches between differing classes, which
            // then have to fit the bare range.
            for (int i = 0; i < 3; ++i)
                if (lcc_[i] < c.lLCCRangeL[i] - chosen_[i] || lcc_[i] > chosen_[i] + c.lLCCRangeH[i])
                    return 0;
            // Uses the full hue tolerance, not the narrowed budget, so a slot kept from the label
            // is tested here for the first time.
            return std::abs(P_ - c.lC1C2Ratio) <= d_.hue_ ? best_ : 0;
        }

      private:
        // Chooses the rule by the classes of slot and pixel. d is the summed difference over the
        // three channels and h the difference of the chroma ratios.
        void Weigh(int32_t k) {
            const BGP_COLORINFO& c = d_.t_[k];
            const int32_t W = c.lFeatureType;
            const int32_t d =
                std::abs(L_ - c.lLCC[0]) + std::abs(C1_ - c.lLCC[1]) + std::abs(C2_ - c.lLCC[2]);
            const int32_t h = std::abs(P_ - c.lC1C2Ratio);
            if (W == 1 && V_ == 1) {
                // Both chroma values must lie in the slot's range without tolerance. The slack of
                // inner[1] lets a later slot win while slightly farther away: with Y_ at 10 and
                // inner[1] at 4, a distance of 13 still takes over.
                if (h <= d_.hue_ && c.lLCCRangeL[1] <= C1_ && C1_ <= c.lLCCRangeH[1] &&
                    c.lLCCRangeL[2] <= C2_ && C2_ <= c.lLCCRangeH[2] && d < Y_ + s_.inner[1])
                    Take(k, T_, d, h);
            } else if (W == 2 && V_ == 2) {
                // Neutral colours are told apart by lightness, so the range test covers L alone.
                // The match hands on the edge tolerances even for a pixel inside the page.
                if (d < Y_ + T_[0] && c.lLCCRangeL[0] - T_[0] <= L_ && L_ <= c.lLCCRangeH[0] + T_[0])
                    Take(k, s_.edge, d, h);
            } else if (!found_) {
                // Once a class match is found, slots of a differing class are no longer weighed,
                // however near they are.
                WeighUnmatched(k, W, d, h);
            }
        }

        // A slot whose class differs from the pixel's, before any class match is found.
        void WeighUnmatched(int32_t k, int32_t W, int32_t d, int32_t h) {
            // Static because chosen_ keeps pointing at it after this method returns.
            static const int32_t kZero[3] = {0, 0, 0};
            // Two undecided classes count as a plain match here and keep the pixel's tolerances.
            if (V_ == 0 && W == 0 && d < Y_ && h <= d_.hue_) {
                // The distance budget drops to this slot's, so later slots are measured against
                // it.
                best_ = k, chosen_ = T_, Y_ = d, hueBudget_ = std::min(hueBudget_, h);
            } else if (d < s_.inner[0] + Y_ && (!labelled_ || V_ == 0 || W == 0)) {
                // A sum of 2 means one side undecided and the other neutral, since two chromatic
                // sides are handled in Weigh. The outer condition keeps a labelled pixel from
                // crossing between chromatic and neutral.
                if (V_ + W == 2 && h <= s_.neutral) {
                    best_ = k, chosen_ = kZero, Y_ = std::min(Y_, d), hueBudget_ = std::min(hueBudget_, h);
                } else if ((V_ == 1 || V_ == W) && h <= hueBudget_) {
                    // Reached by a chromatic pixel against an undecided or neutral slot, or by two
                    // undecided sides that missed the test above. The hue budget falls to h, so a
                    // later slot needs an equal or better ratio. Unequal classes get zero
                    // tolerance.
                    best_ = k, chosen_ = V_ == W ? T_ : kZero, hueBudget_ = h, Y_ = std::min(Y_, d);
                }
            }
        }

        // A class match: it stays the best unless a closer class match follows.
        void Take(int32_t k, const int32_t* tolerances, int32_t d, int32_t h) {
            // Setting found_ shuts out WeighUnmatched for the remaining slots. The budgets never
            // widen here, even if this slot was accepted through the slack.
            best_ = k, found_ = true, chosen_ = tolerances, Y_ = std::min(Y_, d),
            hueBudget_ = std::min(hueBudget_, h);
        }

        const SnapDecider& d_;
        const BGPSnapSettings& s_;
        const int32_t* T_;
        // Tolerances for the final range test; points into the settings or at the static zeros.
        const int32_t* chosen_;
        int32_t lcc_[3] = {};
        int32_t L_ = 0, C1_ = 0, C2_ = 0, P_ = 0, V_ = 0;
        // Best slot so far, with the distance and hue budgets that a later slot is measured
        // against.
        int32_t best_ = 0, Y_ = 0, hueBudget_ = 0;
        bool labelled_ = false, found_ = false;
    };

    // Smoothing evens the paper out and repaints nothing: only a colour painted within three inner
    // tolerances of its own lightness paints (a shaded paper's colours take their group's). On textured
    // paper a photo's flat part joins the paper's group and would take the paper's colour.
    bool Smooths(int32_t slot) const { return !s_.smoothing || paints_[slot]; }

    int32_t count_;
    const BGP_COLORINFO* t_;
    const BGPSnapSettings& s_;
    int32_t hue_ = 0, mid_ = 0;
    // Label to slot, with 0 for a label no slot carries; entry 0 stays unused.
    int32_t slotOf_[128] = {};
    // Indexed by slot 1..16, which is why bgpColorSnap caps the count.
    bool paints_[17] = {};
    uint8_t pxLabel_ = 0;
};

}  // namespace

// Builds position tables from the page to the three grids, decides at the first page pixel of a
// working pixel and repeats that decision over its neighbours. Content pixels are copied from src.
// A background pixel without a matching slot isn't written, so dst must already hold the picture
// on entry.
int32_t bgpColorSnap(int32_t count, const BGP_COLORINFO* table, const uint8_t* src, uint8_t* dst,
                     const BGPPage& page, int32_t dstStride, const BGPGrid& work, const BGPGrid& mask,
                     const BGPGrid& label, const BGPSnapSettings& s) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    // An empty table is a success with dst untouched, and it comes before the pointer checks, so a
    // null table is fine here.
    if (count < 1) return bgpOut(kLevelTrace, LM_HERE, 1);
    if (!PageShape(page) || (work.channels != 1 && work.channels != 3) || table == nullptr ||
        src == nullptr || dst == nullptr || dstStride < 1 || !GridShape(work) || !GridShape(mask) ||
        !GridShape(label))
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    // Extra slots are ignored, which keeps the decider's 17-entry array within bounds.
    count = std::min(count, 16);
    const int64_t w = page.width, h = page.height;
    // Three pairs of tables, then one flag byte per column. For a 100 by 50 page each pair takes
    // 116 + 66 = 182 entries, 546 in all.
    const uint64_t entries = uint64_t((w + h + 32) * 3);
    BGPWorkBlock block(entries * sizeof(int32_t) + uint64_t(w));
    if (block.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, block.bytes()));
    int32_t* base = block.as<int32_t>();
    Positions toWork{}, toMask{}, toLabel{};
    Positions* all[3] = {&toWork, &toMask, &toLabel};
    const BGPGrid* grids[3] = {&work, &mask, &label};
    for (int g = 0; g < 3; ++g) {
        all[g]->cols = base + (w + h + 32) * g + kMargin;
        // Skips the page columns, their trailing margin and the leading margin of the rows.
        all[g]->rows = all[g]->cols + w + 2 * kMargin;
        bgpGetPosition(all[g]->cols, page.xRes, grids[g]->resolution, page.width, grids[g]->width, kMargin,
                       12);
        bgpGetPosition(all[g]->rows, page.yRes, grids[g]->resolution, page.height, grids[g]->height, kMargin,
                       12);
    }
    // Bytes follow the integers, so the tables keep their alignment. A flag of 255 marks a column
    // painted in the current working row.
    uint8_t* flags = block.get() + entries * sizeof(int32_t);
    // Width of the page's edge zone in pixels, rounded; 0.1 inch at 300 dpi gives 30.
    const int32_t ex = static_cast<int32_t>(static_cast<float>(page.xRes) * s.edgeInches + 0.5f);
    const int32_t ey = static_cast<int32_t>(static_cast<float>(page.yRes) * s.edgeInches + 0.5f);
    const PixelBytes bytes(page);
    SnapDecider decide(count, table, s);
    for (int64_t j = 0; j < h; ++j) {
        const uint8_t* in = src + j * page.stride;
        uint8_t* out = dst + j * dstStride;
        const uint8_t* maskRow = mask.data + int64_t{toMask.rows[j]} * mask.stride;
        // This page row falls on the same working row as the one above, so the painting decisions
        // are reused. The mask is still read afresh because its grid may have another resolution.
        if (j > 0 && toWork.rows[j] == toWork.rows[j - 1]) {
            const uint8_t* above = out - dstStride;
            for (int64_t i = 0; i < w; ++i) {
                const int64_t at = i * bytes.size;
                if (maskRow[toMask.cols[i]] == 0)
                    bytes.Copy(in + at, out + at);
                else if (flags[i] != 0)
                    bytes.Copy(above + at, out + at);
            }
            continue;
        }
        // Clears the decisions of the previous working row; without this they would carry over
        // into this one.
        std::memset(flags, 0, static_cast<size_t>(w));
        const uint8_t* workRow = work.data + int64_t{toWork.rows[j]} * work.stride;
        const uint8_t* labelRow = label.data + int64_t{toLabel.rows[j]} * label.stride;
        // With 100 rows and ey 10, rows 0..9 and 90..99 use the edge tolerances.
        const bool edgeRow = j < ey || h - j <= ey;
        for (int64_t i = 0; i < w; ++i) {
            const int64_t at = i * bytes.size;
            if (maskRow[toMask.cols[i]] == 0) {
                bytes.Copy(in + at, out + at);
                continue;
            }
            // Same working column as the left neighbour: take over its flag and painted bytes
            // rather than search again.
            if (i > 0 && toWork.cols[i] == toWork.cols[i - 1]) {
                if (flags[i - 1] != 0) {
                    flags[i] = 255;
                    bytes.Copy(out + at - bytes.size, out + at);
                }
                continue;
            }
            const bool edge = edgeRow || i < ex || w - i <= ex;
            const uint8_t l = labelRow[toLabel.cols[i]];
            const uint8_t* wp = workRow + int64_t{toWork.cols[i]} * work.channels;
            int32_t slot;
            if (work.channels == 1) {
                slot = decide.Gray(wp[0], l, edge);
            } else {
                // Colour reads the label from the decider, so this must come first.
                decide.SetLabel(l);
                slot = decide.Colour(wp, edge);
            }
            if (slot == 0) continue;
            flags[i] = 255;
            for (int c = 0; c < bytes.n; ++c)
                out[at + bytes.at[c]] = static_cast<uint8_t>(std::clamp(table[slot].lRGB[c], 0, 255));
        }
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

// Paints the whole page first and puts the content back afterwards. src and dst must therefore be
// separate buffers, or the content would be gone before it is copied.
int32_t bgpRemoveAllRegion(const int32_t* colour, int32_t bits, const uint8_t* src, uint8_t* dst,
                           const BGPPage& page, int32_t dstStride, const BGPGrid& mask) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (bits != 8 || !PageShape(page) || colour == nullptr || src == nullptr || dst == nullptr ||
        dstStride < 1 || !GridShape(mask))
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    const int64_t w = page.width, h = page.height;
    BGPWorkBlock block(uint64_t(w + h + 32) * sizeof(int32_t));
    if (block.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, block.bytes()));
    int32_t* cols = block.as<int32_t>() + kMargin;
    int32_t* rows = cols + w + 2 * kMargin;
    bgpGetPosition(cols, page.xRes, mask.resolution, page.width, mask.width, kMargin, 12);
    bgpGetPosition(rows, page.yRes, mask.resolution, page.height, mask.height, kMargin, 12);
    const PixelBytes bytes(page);
    // Covers the pixels without the row padding, so padding bytes in dst stay as they are.
    const size_t rowBytes = static_cast<size_t>(w * page.channels);
    for (int64_t i = 0; i < w; ++i)
        for (int c = 0; c < bytes.n; ++c)
            dst[i * bytes.size + bytes.at[c]] = static_cast<uint8_t>(std::clamp(colour[c], 0, 255));
    // Each row is copied from the one just filled above it, so the order must run downwards from
    // row 1.
    for (int64_t j = 1; j < h; ++j) std::memmove(dst + j * dstStride, dst + (j - 1) * dstStride, rowBytes);
    for (int64_t j = 0; j < h; ++j) {
        const uint8_t* m = mask.data + int64_t{rows[j]} * mask.stride;
        const uint8_t* in = src + j * page.stride;
        uint8_t* out = dst + j * dstStride;
        for (int64_t i = 0; i < w; ++i)
            if (m[cols[i]] == 0) bytes.Copy(in + i * bytes.size, out + i * bytes.size);
    }
    return bgpOut(kLevelTrace, LM_HERE, 1);
}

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
constexpr int kMargin = 8;

bool PageShape(const BGPPage& p) {
    return (p.channels == 1 || p.channels == 3 || p.channels == 4) && p.order <= 5 && p.width >= 1 &&
           p.height >= 1 && p.stride >= 1 && p.xRes >= 1 && p.yRes >= 1;
}

bool GridShape(const BGPGrid& g) {
    return g.data != nullptr && g.width >= 1 && g.height >= 1 && g.stride >= 1 && g.resolution >= 1;
}

// Byte positions of R, G and B in a page pixel (a gray pixel has one).
struct PixelBytes {
    explicit PixelBytes(const BGPPage& p) : n(p.channels == 1 ? 1 : 3), size(p.channels) {
        int32_t seq[4] = {0, 1, 2, 0};
        bgpGetRGBChannelSequence(p.channels, p.order, seq);
        for (int i = 0; i < 3; ++i) at[i] = seq[i];
    }
    void Copy(const uint8_t* from, uint8_t* to) const {
        for (int i = 0; i < n; ++i) to[at[i]] = from[at[i]];
    }
    int n, size;
    int32_t at[3];
};

// Position tables page -> grid with 8 margin entries.
struct Positions {
    int32_t* cols;
    int32_t* rows;
};

int32_t Chroma(int32_t c) {
    const int32_t a = (c * 100) >> 7;
    return c * 100 >= 12800 ? a - 100 : 100 - a;
}

// One working-image pixel against the colours of the table: the slot whose painting colour it takes, or 0.
class SnapDecider {
  public:
    SnapDecider(int32_t count, const BGP_COLORINFO* table, const BGPSnapSettings& s)
        : count_(count), t_(table), s_(s) {
        hue_ = std::max(0, s.hue + (17 - s.step) / 3);
        mid_ = (s.chromaLevel + s.neutral) >> 1;
        for (int32_t k = 1; k <= count; ++k) {
            int32_t paint[3];
            bgpRGBToLCC(table[k].lRGB, paint);
            paints_[k] = !s.smoothing || std::abs(paint[0] - table[k].lLCC[0]) <= 3 * s.inner[0];
            const int32_t l = table[k].lIndex;
            if (l >= 1 && l <= 127 && slotOf_[l] == 0) slotOf_[l] = k;
        }
    }

    // The slot a label names by its lIndex (0 when none).
    int32_t Slot(uint8_t label) const { return label >= 1 && label <= 127 ? slotOf_[label] : 0; }

    int32_t Gray(int32_t v, uint8_t label, bool edge) const {
        const int32_t t0 = edge ? s_.edge[0] : s_.inner[0];
        int32_t best = Slot(label);
        int32_t budget = best != 0 ? (s_.distance * 52429) >> 16 : s_.distance;
        for (int32_t k = 1; k <= count_; ++k) {
            const int32_t d = std::abs(v - t_[k].lLCC[0]);
            if (d < budget) budget = d, best = k;
        }
        if (best != 0 && t_[best].lLCCRangeL[0] - t0 <= v && v <= t0 + t_[best].lLCCRangeH[0] &&
            Smooths(best))
            return best;
        return 0;
    }

    int32_t Colour(const uint8_t* px, bool edge) const {
        static const int32_t kZero[3] = {0, 0, 0};
        const int32_t* T = edge ? s_.edge : s_.inner;
        const int32_t in[3] = {px[0], px[1], px[2]};
        int32_t lcc[3];
        bgpRGBToLCC(in, lcc);
        const int32_t L = lcc[0], C1 = lcc[1], C2 = lcc[2];
        const int32_t P = C2 == 0 ? 9999 : C1 * 100 / C2;
        const int32_t O = C2 == 0 ? 9899 : std::abs(100 - P);
        const int32_t a1 = Chroma(C1), a2 = Chroma(C2);
        const int32_t E = s_.chromaLevel, F = s_.neutral;
        int32_t V = 0;
        if (((a1 >= mid_ || a2 >= mid_) && O >= mid_) || (a1 >= E && a2 >= E))
            V = 1;
        else if (a1 <= F && a2 <= F && O <= F)
            V = 2;
        int32_t best = Slot(pxLabel_);
        const bool labelled = best != 0;
        int32_t Y = labelled ? ((s_.distance + 8) * 52429) >> 16 : s_.distance + 8;
        int32_t hueBudget = labelled ? (hue_ * 52429 + 209716) >> 16 : hue_ + 4;
        bool found = false;
        const int32_t* chosen = T;
        for (int32_t k = 1; k <= count_; ++k) {
            const BGP_COLORINFO& c = t_[k];
            const int32_t W = c.lFeatureType;
            const int32_t d = std::abs(L - c.lLCC[0]) + std::abs(C1 - c.lLCC[1]) + std::abs(C2 - c.lLCC[2]);
            const int32_t h = std::abs(P - c.lC1C2Ratio);
            if (W == 1 && V == 1) {
                if (h <= hue_ && c.lLCCRangeL[1] <= C1 && C1 <= c.lLCCRangeH[1] && c.lLCCRangeL[2] <= C2 &&
                    C2 <= c.lLCCRangeH[2] && d < Y + s_.inner[1]) {
                    best = k, found = true, chosen = T, Y = std::min(Y, d),
                    hueBudget = std::min(hueBudget, h);
                }
            } else if (W == 2 && V == 2) {
                if (d < Y + T[0] && c.lLCCRangeL[0] - T[0] <= L && L <= c.lLCCRangeH[0] + T[0]) {
                    best = k, found = true, chosen = s_.edge, Y = std::min(Y, d),
                    hueBudget = std::min(hueBudget, h);
                }
            } else if (!found) {
                if (V == 0 && W == 0 && d < Y && h <= hue_) {
                    best = k, chosen = T, Y = d, hueBudget = std::min(hueBudget, h);
                } else if (d < s_.inner[0] + Y && (!labelled || V == 0 || W == 0)) {
                    if (V + W == 2 && h <= F) {
                        best = k, chosen = kZero, Y = std::min(Y, d), hueBudget = std::min(hueBudget, h);
                    } else if ((V == 1 || V == W) && h <= hueBudget) {
                        best = k, chosen = V == W ? T : kZero, hueBudget = h, Y = std::min(Y, d);
                    }
                }
            }
        }
        if (best == 0 || !Smooths(best)) return 0;
        const BGP_COLORINFO& c = t_[best];
        for (int i = 0; i < 3; ++i)
            if (lcc[i] < c.lLCCRangeL[i] - chosen[i] || lcc[i] > chosen[i] + c.lLCCRangeH[i]) return 0;
        return std::abs(P - c.lC1C2Ratio) <= hue_ ? best : 0;
    }

    void SetLabel(uint8_t l) { pxLabel_ = l; }

  private:
    // Smoothing evens the paper out and repaints nothing: only a colour painted within three inner
    // tolerances of its own lightness paints (a shaded paper's colours take their group's). On textured
    // paper a photo's flat part joins the paper's group and would take the paper's colour.
    bool Smooths(int32_t slot) const { return !s_.smoothing || paints_[slot]; }

    int32_t count_;
    const BGP_COLORINFO* t_;
    const BGPSnapSettings& s_;
    int32_t hue_ = 0, mid_ = 0;
    int32_t slotOf_[128] = {};
    bool paints_[17] = {};
    uint8_t pxLabel_ = 0;
};

}  // namespace

int32_t bgpColorSnap(int32_t count, const BGP_COLORINFO* table, const uint8_t* src, uint8_t* dst,
                     const BGPPage& page, int32_t dstStride, const BGPGrid& work, const BGPGrid& mask,
                     const BGPGrid& label, const BGPSnapSettings& s) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (count < 1) return bgpOut(kLevelTrace, LM_HERE, 1);
    if (!PageShape(page) || (work.channels != 1 && work.channels != 3) || table == nullptr ||
        src == nullptr || dst == nullptr || dstStride < 1 || !GridShape(work) || !GridShape(mask) ||
        !GridShape(label))
        return bgpOut(kLevelTrace, LM_HERE, bgpWrongParameters(LM_HERE));
    count = std::min(count, 16);
    const int64_t w = page.width, h = page.height;
    const uint64_t entries = uint64_t((w + h + 32) * 3);
    BGPWorkBlock block(entries * sizeof(int32_t) + uint64_t(w));
    if (block.get() == nullptr) return bgpOut(kLevelTrace, LM_HERE, bgpNoMemory(LM_HERE, block.bytes()));
    int32_t* base = block.as<int32_t>();
    Positions toWork{}, toMask{}, toLabel{};
    Positions* all[3] = {&toWork, &toMask, &toLabel};
    const BGPGrid* grids[3] = {&work, &mask, &label};
    for (int g = 0; g < 3; ++g) {
        all[g]->cols = base + (w + h + 32) * g + kMargin;
        all[g]->rows = all[g]->cols + w + 2 * kMargin;
        bgpGetPosition(all[g]->cols, page.xRes, grids[g]->resolution, page.width, grids[g]->width, kMargin,
                       12);
        bgpGetPosition(all[g]->rows, page.yRes, grids[g]->resolution, page.height, grids[g]->height, kMargin,
                       12);
    }
    uint8_t* flags = block.get() + entries * sizeof(int32_t);
    const int32_t ex = static_cast<int32_t>(static_cast<float>(page.xRes) * s.edgeInches + 0.5f);
    const int32_t ey = static_cast<int32_t>(static_cast<float>(page.yRes) * s.edgeInches + 0.5f);
    const PixelBytes bytes(page);
    SnapDecider decide(count, table, s);
    for (int64_t j = 0; j < h; ++j) {
        const uint8_t* in = src + j * page.stride;
        uint8_t* out = dst + j * dstStride;
        const uint8_t* maskRow = mask.data + int64_t{toMask.rows[j]} * mask.stride;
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
        std::memset(flags, 0, static_cast<size_t>(w));
        const uint8_t* workRow = work.data + int64_t{toWork.rows[j]} * work.stride;
        const uint8_t* labelRow = label.data + int64_t{toLabel.rows[j]} * label.stride;
        const bool edgeRow = j < ey || h - j <= ey;
        for (int64_t i = 0; i < w; ++i) {
            const int64_t at = i * bytes.size;
            if (maskRow[toMask.cols[i]] == 0) {
                bytes.Copy(in + at, out + at);
                continue;
            }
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
    const size_t rowBytes = static_cast<size_t>(w * page.channels);
    for (int64_t i = 0; i < w; ++i)
        for (int c = 0; c < bytes.n; ++c)
            dst[i * bytes.size + bytes.at[c]] = static_cast<uint8_t>(std::clamp(colour[c], 0, 255));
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

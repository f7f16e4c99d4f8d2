// Layout scale of a bilevel page (pixels; rows top-down, set bit = ink): the character size from its
// components, the OR-reduced page and the enlargement of line and block rectangles back to the page.
#include "LayoutScale.h"

#include <algorithm>

#include "CCNAnalyzer.h"

// An empty page, a failed analysis and a page without glyph-shaped components all give 0, which
// FactorFor turns into 1, so such a page is not reduced.
long LayoutScale::CharacterSize(const MImage& bin) {
    if (bin.IsEmpty()) return 0;
    CCCNAnalyzer analyser;
    const long w = bin.GetWidth(), h = bin.GetHeight();
    if (!analyser.Analyse(bin.m_lpLine, w, h, 1, RECT{0, 0, w, h})) return 0;
    std::vector<long> sizes;
    for (const BlockConnect& b : analyser.m_vecBlock) {
        const long bw = b.rc.right - b.rc.left, bh = b.rc.bottom - b.rc.top;
        const long lo = std::min(bw, bh), hi = std::max(bw, bh);
        if (hi < 8 || lo <= 0 || hi > 5 * lo || (2 * bw > w && 2 * bh > h)) continue;
        sizes.push_back(hi);
    }
    if (sizes.empty()) return 0;
    // For a non-empty list the index stays below the size: 10 sizes give index 9, 20 give 18.
    const size_t at = sizes.size() * 9 / 10;
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<long>(at), sizes.end());
    return sizes[at];
}

int LayoutScale::Of(const MImage& bin) {
    return FactorFor(CharacterSize(bin));
}

int LayoutScale::FactorFor(long size) {
    // Rounds up: size 120 gives 1, 121 and 240 give 2, 241 gives 3.
    return size <= kLargestSize ? 1 : static_cast<int>((size + kLargestSize - 1) / kLargestSize);
}

MImage LayoutScale::Reduce(const MImage& bin, int factor) {
    MImage out;
    // Rounded up so that a partial last cell keeps its pixel: 101 columns at factor 2 become 51.
    const int w = (bin.GetWidth() + factor - 1) / factor, h = (bin.GetHeight() + factor - 1) / factor;
    if (!out.Init(w, h, 1, bin.m_nResolutionX / factor)) return out;
    for (int y = 0; y < bin.GetHeight(); ++y) {
        const uint8_t* src = bin.m_lpLine[y];
        uint8_t* dst = out.m_lpLine[y / factor];
        for (int x = 0; x < bin.GetWidth(); ++x) {
            if (!(src[x >> 3] & (0x80 >> (x & 7)))) continue;
            const int rx = x / factor;
            dst[rx >> 3] = static_cast<uint8_t>(dst[rx >> 3] | (0x80 >> (rx & 7)));
        }
    }
    return out;
}

void LayoutScale::Enlarge(std::vector<REGION_INFO>& lines, int factor, long width, long height) {
    auto up = [&](RECT& r) {
        // The last pixel of a cell is its index times the factor plus factor - 1: right 10 at
        // factor 3 becomes 32. The page limit cuts a partial last cell.
        r = RECT{r.left * factor, r.top * factor, std::min(width - 1, r.right * factor + factor - 1),
                 std::min(height - 1, r.bottom * factor + factor - 1)};
    };
    for (REGION_INFO& l : lines) {
        up(l.region);
        for (RECT& b : l.arr_blks) up(b);
    }
}

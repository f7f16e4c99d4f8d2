// Bars of a patch-code sheet, laid out in inches at `dpi` (see Patch.h).
#include "Patch.h"

namespace synth {

int PatchPattern(int label) {
    // Each entry is four bits read from bit 3 down: label 2 gives 9, binary 1001, so the first and
    // last bars are wide.
    static const int kPatterns[11] = {0, 12, 9, 10, 6, 5, 3, 14, 13, 11, 7};
    // Entry 0 is unused padding; 0 doubles as "no pattern", on which PatchBars returns no bars.
    return label >= 1 && label <= 10 ? kPatterns[label] : 0;
}

std::vector<PatchBar> PatchBars(const Content& c, double fw, double fh, double dpi) {
    std::vector<PatchBar> bars;
    const int pattern = PatchPattern(c.patch);
    if (pattern == 0) return bars;
    const double n = c.patchBar * dpi, inset = 2 * n + 0.6 * dpi, band = inset + dpi;
    // The highest bit is the bar nearest the edge. With n = 16 at 200 dpi, inset is 152 and band
    // 352, so the second bar starts at 200.
    for (int k = 0; k < 4; ++k) {
        const bool wide = ((pattern >> (3 - k)) & 1) != 0;
        const double a = inset + k * 3 * n, b = a + (wide ? 2 * n : n);
        bars.push_back({'t', k, wide, {inset, a, fw - inset, b}});
        bars.push_back({'b', k, wide, {inset, fh - b, fw - inset, fh - a}});
        bars.push_back({'l', k, wide, {a, band, b, fh - band}});
        bars.push_back({'r', k, wide, {fw - b, band, fw - a, fh - band}});
    }
    return bars;
}

}  // namespace synth

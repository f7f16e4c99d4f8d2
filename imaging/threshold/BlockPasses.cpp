// Block threshold passes: every block of the page is decided by its mark and mean, marked blocks by a
// pixel kernel of the edge regime, blocks of a flat area by the ink level off the flat areas (gray levels
// 0..255); the border strips that the block rows do not reach follow.
#include <algorithm>

#include "threshold/DynamicThreshold.h"

namespace {

enum class Regime { Low, Middle, High };

Regime RegimeOf(int edgeRegime) {
    if (edgeRegime <= 5) return Regime::Low;
    if (edgeRegime <= 36) return Regime::Middle;
    return Regime::High;
}

struct Pass {
    const uint8_t* reduced;
    const uint8_t* marks;
    uint8_t* out;
    const uint8_t* gray;
    int64_t a;
    int64_t b;
    int64_t pixel;
    int64_t line;
    int n;
    int global;
    int ink;        // dark level of the ink off the flat areas
    uint8_t* flat;  // FlatAreaEdge of each reduced pixel of rows 3 to b - 4
};

// Strip level of column group k from the level row: maxBlack + 15 (at most 255), or minWhite - 20 when
// that lies clearly above the black samples.
int StripLevel(const Pass& p, int64_t levelRow, int64_t k) {
    const int64_t c0 = std::max<int64_t>(0, k * p.n - 2);
    const int64_t c1 = std::min<int64_t>(p.pixel - 1, k * p.n + 2);
    int maxBlack = 0;
    int minWhite = 255;
    for (int64_t c = c0; c <= c1; ++c) {
        const int64_t i = levelRow * p.pixel + c;
        const int g = p.gray[i];
        if (p.out[i] == 0) {
            maxBlack = std::max(maxBlack, g);
        } else {
            minWhite = std::min(minWhite, g);
        }
    }
    int t = std::min(maxBlack + 15, 255);
    if (minWhite != 255 && maxBlack + 14 < minWhite - 20) t = minWhite - 20;
    return t;
}

void BlackenBelow(const Pass& p, int64_t r0, int64_t r1, int64_t c0, int64_t c1, int t) {
    for (int64_t r = r0; r < r1; ++r) {
        for (int64_t c = c0; c < c1; ++c) {
            const int64_t i = r * p.pixel + c;
            if (p.gray[i] < t) p.out[i] = 0;
        }
    }
}

void Strip(const Pass& p, int64_t r0, int64_t h, int64_t levelRow) {
    const int64_t r1 = std::min(r0 + h, p.line);
    if (r0 >= r1 || p.pixel == 0) return;
    levelRow = std::clamp<int64_t>(levelRow, 0, p.line - 1);
    int t = 0;
    const int64_t groups = std::max<int64_t>(p.a, 1);
    for (int64_t k = 0; k < groups; ++k) {
        t = StripLevel(p, levelRow, k);
        if (k < p.a) BlackenBelow(p, r0, r1, k * p.n, k * p.n + p.n, t);
    }
    BlackenBelow(p, r0, r1, p.a * p.n, p.pixel, t);
}

// Reduced pixels that continue the level of (x, y) in steps (dx, dy), at most kFlatRun: none lighter by more
// than `tolerance` (darker ones are ink on the area).
constexpr int kFlatRun = 4;
int FlatRun(const Pass& p, int64_t x, int64_t y, int dx, int dy, int tolerance) {
    const int level = p.reduced[y * p.a + x];
    int run = 0;
    for (int k = 1; k <= kFlatRun; ++k) {
        const int64_t cx = x + k * dx, cy = y + k * dy;
        if (cx < 0 || cy < 0 || cx >= p.a || cy > p.b) break;
        if (p.reduced[cy * p.a + cx] > level + tolerance) break;
        ++run;
    }
    return run;
}

// A block on the dark side of a step into a flat area (a shaded cell, a tinted block): it or a darker
// neighbour continues its level for kFlatRun reduced pixels across and down. Ink strokes are thinner in
// one of the two directions; a flat area takes the global level, so its border is no frame of ink.
bool FlatAreaEdge(const Pass& p, int64_t x, int64_t y) {
    const int tolerance = std::max(6, g_nDyThreshold / 2);
    const int level = p.reduced[y * p.a + x];
    static constexpr int kAt[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& at : kAt) {
        const int64_t cx = x + at[0], cy = y + at[1];
        if (cx < 0 || cy < 0 || cx >= p.a || cy > p.b || p.reduced[cy * p.a + cx] > level) continue;
        const bool across =
            std::max(FlatRun(p, cx, cy, 1, 0, tolerance), FlatRun(p, cx, cy, -1, 0, tolerance)) == kFlatRun;
        const bool down =
            std::max(FlatRun(p, cx, cy, 0, 1, tolerance), FlatRun(p, cx, cy, 0, -1, tolerance)) == kFlatRun;
        if (across && down) return true;
    }
    return false;
}

// Level of the ink off the flat areas: the dark percentile (1 % plus 1) of the reduced pixels of the visited
// rows that lie in no flat area, so a shaded cell does not pass for ink; 255 when every pixel is flat. Each
// pixel's flat-area test is kept in p.flat for the block pass.
int InkLevel(const Pass& p) {
    uint64_t histogram[256] = {};
    uint64_t count = 0;
    for (int64_t y = 3; y <= p.b - 4; ++y) {
        for (int64_t x = 0; x < p.a; ++x) {
            const bool flat = FlatAreaEdge(p, x, y);
            p.flat[y * p.a + x] = flat ? 1 : 0;
            if (flat) continue;
            ++histogram[p.reduced[y * p.a + x]];
            ++count;
        }
    }
    const uint64_t limit = count / 100;
    uint64_t total = 0;
    for (int i = 0; i < 256; ++i) {
        total += histogram[i];
        if (count != 0 && total > limit) return std::min(i + 1, 255);
    }
    return 255;
}

// Level of a block in a flat area: the shade around it is the lightest of the block and its four
// neighbours. A shade clearly above the global level, or a dark fill (below kDarkFill), takes the global
// level; a shade near or below it is paper to the ink on it: black is what lies below the middle of ink and
// shade, and at least T/4 above the ink level, never above the global level.
constexpr int kDarkFill = 96;
int FlatLevel(const Pass& p, int64_t x, int64_t y) {
    int area = p.reduced[y * p.a + x];
    if (x > 0) area = std::max<int>(area, p.reduced[y * p.a + x - 1]);
    if (x + 1 < p.a) area = std::max<int>(area, p.reduced[y * p.a + x + 1]);
    if (y > 0) area = std::max<int>(area, p.reduced[(y - 1) * p.a + x]);
    if (y < p.b) area = std::max<int>(area, p.reduced[(y + 1) * p.a + x]);
    if (area < kDarkFill || area >= p.global + g_nDyThreshold / 4) return p.global;
    return std::min(p.global, std::max(p.ink + g_nDyThreshold / 4, (p.ink + area) / 2));
}

void Block(const Pass& p, Regime regime, int64_t x, int64_t y, LevelSlots* slots) {
    const int64_t mi = y * p.a + x;
    const int64_t pi = y * p.n * p.pixel + x * p.n;
    const BlockView v{p.gray + pi,     p.out + pi, p.reduced + mi, p.marks, mi,
                      p.a * (p.b + 1), p.a,        p.pixel,        p.n};
    const bool unmarked = p.marks[mi] == 0;
    if (unmarked && p.reduced[mi] >= p.global) return;  // no level of an unmarked block lies above it
    const bool flat = p.flat[mi] != 0;
    if (unmarked || flat) {
        const int level = flat ? FlatLevel(p, x, y) : p.global;
        if (p.reduced[mi] < level) BlackenBelow(p, y * p.n, y * p.n + p.n, x * p.n, x * p.n + p.n, level);
        return;
    }
    const int side = x < 3 ? 0 : (x >= std::max<int64_t>(3, p.a - 3) ? 1 : -1);
    const KernelKind kind = regime == Regime::Low      ? KernelKind::MarkPair
                            : regime == Regime::Middle ? KernelKind::MarkCluster
                                                       : KernelKind::StrongMark;
    ThresholdKernel(kind, v, slots, side);
}

void RunPass(const uint8_t* reduced, const uint8_t* marks, uint8_t* flat, uint8_t* outMap,
             const uint8_t* grayWork, int64_t a, int64_t b, const NIDATA* pNi, int64_t globalLevel,
             int edgeRegime, int n) {
    Pass p{reduced,
           marks,
           outMap,
           grayWork,
           a,
           b,
           pNi->InImage.Pixel,
           pNi->InImage.Line,
           n,
           static_cast<int>(std::clamp<int64_t>(globalLevel, 0, 255)),
           0,
           flat};
    p.ink = InkLevel(p);
    const Regime regime = RegimeOf(edgeRegime);
    bool visited = false;
    if (pNi->OutImage.BW.DyThreshold < 128 && b > 6) {
        LevelSlots slots{};
        for (int64_t y = 3; y <= b - 4; ++y) {
            for (int64_t x = 0; x < a; ++x) Block(p, regime, x, y, &slots);
            BlackenBelow(p, y * n, y * n + n, a * n, p.pixel, p.global);
        }
        visited = true;
    }
    const int64_t h = p.line - (b - 3) * n;
    const int64_t r0 = visited ? (b - 3) * n : 3 * n;
    Strip(p, r0, h, r0 - 1);
    Strip(p, 0, h, 3 * n);
}

}  // namespace

void ThresholdBlocks200dpi(const uint8_t* reduced, const uint8_t* marks, uint8_t* flat, uint8_t* outMap,
                           const uint8_t* grayWork, int64_t reducedWidth, int64_t reducedHeight,
                           const NIDATA* pNi, int64_t globalLevel, int edgeRegime) {
    RunPass(reduced, marks, flat, outMap, grayWork, reducedWidth, reducedHeight, pNi, globalLevel, edgeRegime,
            2);
}

void ThresholdBlocks300dpi(const uint8_t* reduced, const uint8_t* marks, uint8_t* flat, uint8_t* outMap,
                           const uint8_t* grayWork, int64_t reducedWidth, int64_t reducedHeight,
                           const NIDATA* pNi, int64_t globalLevel, int edgeRegime) {
    RunPass(reduced, marks, flat, outMap, grayWork, reducedWidth, reducedHeight, pNi, globalLevel, edgeRegime,
            3);
}

void ThresholdBlocks600dpi(const uint8_t* reduced, const uint8_t* marks, uint8_t* flat, uint8_t* outMap,
                           const uint8_t* grayWork, int64_t reducedWidth, int64_t reducedHeight,
                           const NIDATA* pNi, int64_t globalLevel, int edgeRegime) {
    RunPass(reduced, marks, flat, outMap, grayWork, reducedWidth, reducedHeight, pNi, globalLevel, edgeRegime,
            4);
}

void ThresholdBlocksNdpi(const uint8_t* reduced, const uint8_t* marks, uint8_t* flat, uint8_t* outMap,
                         const uint8_t* grayWork, int64_t reducedWidth, int64_t reducedHeight,
                         const NIDATA* pNi, int64_t globalLevel, int edgeRegime, int n) {
    RunPass(reduced, marks, flat, outMap, grayWork, reducedWidth, reducedHeight, pNi, globalLevel, edgeRegime,
            n < 1 ? 1 : n);
}

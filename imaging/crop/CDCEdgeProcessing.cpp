/*
 * Builds and edits maps with one byte per pixel, in which single bits stand for kinds of edge. The
 * detectors read luminance, chrominance or RGB data and only add bits, so several passes can be
 * stacked on one map and the caller decides what it holds at the start. Other functions thin,
 * grow, filter or blank the marks afterwards. Nothing is kept between calls except the map itself,
 * and working buffers are released before returning. Order matters where a pass skips pixels that
 * already carry certain bits.
 */
#include "crop/CDCEdgeProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCommon.h"

namespace {

int Round(double v) {
    return static_cast<int>(v + 0.5);
}

int WrongParameters() {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    return kCdcWrongParam;
}

// Returns null both when MulSize rejects the product and when the allocator delivers nothing, so
// callers have one case to test. They release the block with FreeMemoryInternal.
void* Allocate(uint64_t count, uint64_t unit) {
    uint64_t size = 0;
    void* p = MulSize(count, unit, &size) ? cdcAllocateMemoryInternal(nullptr, size) : nullptr;
    if (p == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(std::min<uint64_t>(size, 0xFFFFFFFFu)));
    }
    return p;
}

// The background-level pass without line pairs: row 0 and H - 1 from two-row blocks, the side bands
// against their side levels, the main band against the centre level with 3 of 8 neighbours.
void LevelMarks(const uint8_t* src, int64_t sstep, uint8_t* dst, int64_t dstep, int64_t W, int64_t H,
                int64_t b, int bg, int bgL, int bgR, int lb, int n, uint8_t mark, uint8_t skipBits) {
    auto L = [&](int64_t x, int64_t y) { return static_cast<int>(src[y * sstep + x]); };
    // Sum of a block 3 wide and 2 high. Six samples are compared with six times the level, so lb
    // is six times the allowed mean difference and no division is needed.
    auto rowBlock = [&](int64_t x, int64_t y0) {
        int s = 0;
        for (int64_t r = y0; r < y0 + 2; ++r)
            for (int64_t c = x - 1; c <= x + 1; ++c) s += L(c, r);
        return s;
    };
    // The same six samples turned upright, 2 wide and 3 high, because a block 3 wide would leave
    // the image at the outermost column.
    auto colBlock = [&](int64_t x0, int64_t y) {
        int s = 0;
        for (int64_t r = y - 1; r <= y + 1; ++r) s += L(x0, r) + L(x0 + 1, r);
        return s;
    };
    if (H >= 2) {
        // The block reads x - 1 and x + 1, so the first and last column are excluded even for a
        // tiny b. The b columns at each end of these two rows get no mark from this pass.
        for (int64_t x = std::max<int64_t>(b, 1); x < std::min(W - b, W - 1); ++x) {
            if (std::abs(6 * bg - rowBlock(x, 0)) > lb) dst[x] |= mark;
            if (std::abs(6 * bg - rowBlock(x, H - 2)) > lb) dst[(H - 1) * dstep + x] |= mark;
        }
    }
    if (W < 2) return;
    for (int64_t y = 1; y + 1 < H; ++y) {
        uint8_t* row = dst + y * dstep;
        // The left block covers x and x + 1, the right one x - 1 and x, so both stay inside the
        // image down to a width of 2.
        for (int64_t x = 0; x < std::min(b, W - 1); ++x)
            if (std::abs(6 * bgL - colBlock(x, y)) > lb) row[x] |= mark;
        for (int64_t x = std::max<int64_t>(W - b, 1); x < W; ++x)
            if (std::abs(6 * bgR - colBlock(x - 1, y)) > lb) row[x] |= mark;
        for (int64_t x = std::max<int64_t>(b, 1); x < std::min(W - b, W - 1); ++x) {
            // The skip mask counts only in the main band. Side bands and the outer rows are tested
            // whatever the map already holds.
            if (row[x] & skipBits) continue;
            if (std::abs(bg - L(x, y)) <= n) continue;
            int count = 0;
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx)
                    if ((dx != 0 || dy != 0) && std::abs(bg - L(x + dx, y + dy)) > n) ++count;
            // At least four of the eight neighbours must leave the level too, so a lone speck is
            // ignored. Both directions count: with bg 60 and n 29, levels of 30 and 90 each
            // qualify.
            if (count > 3) row[x] |= mark;
        }
    }
}

// Copies src to dst, then runs the passes on dst itself, with three buffered rows holding the
// values from before the pass. Erosion clears the given bits from a pixel unless all eight
// neighbours carry at least one of them; dilation sets all of them on an unmarked pixel with a
// marked neighbour. Other bits in the byte are preserved.
template <bool Erode>
int Morph(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep, int64_t dstStep,
          uint8_t bits, int passes) {
    if (src == nullptr || dst == nullptr || W <= 0 || H <= 0 || srcStep < W || dstStep < W)
        return WrongParameters();
    if (src != dst)
        for (int64_t y = 0; y < H; ++y)
            std::memcpy(dst + y * dstStep, src + y * srcStep, static_cast<size_t>(W));
    if (passes <= 0) return kCdcOk;
    auto* rows = static_cast<uint8_t*>(Allocate(3, static_cast<uint64_t>(W) + 2));
    if (rows == nullptr) return kCdcNoMemory;
    const int64_t rw = W + 2;
    // Repeats the outermost pixels beyond the image, rows by clamping and columns through one
    // spare cell at each end. The inner loop then needs no bounds test, and the image limit erodes
    // nothing: a fully marked map stays full.
    auto load = [&](uint8_t* into, int64_t y) {
        const uint8_t* s = dst + std::clamp<int64_t>(y, 0, H - 1) * dstStep;
        std::memcpy(into + 1, s, static_cast<size_t>(W));
        into[0] = s[0];
        into[W + 1] = s[W - 1];
    };
    for (int p = 0; p < passes; ++p) {
        uint8_t* prev = rows;
        uint8_t* cur = rows + rw;
        uint8_t* next = rows + 2 * rw;
        load(prev, -1);
        load(cur, 0);
        for (int64_t y = 0; y < H; ++y) {
            // Row y + 1 has to be buffered before row y is written, and row y itself was buffered
            // one round earlier. Without this the neighbours would be read after their change, and
            // marks would spread or vanish across the map in one pass.
            load(next, y + 1);
            uint8_t* out = dst + y * dstStep;
            for (int64_t x = 0; x < W; ++x) {
                const uint8_t c = cur[x + 1];
                int marked = 0;
                for (int64_t dx = 0; dx < 3; ++dx) {
                    marked += (prev[x + dx] & bits) != 0;
                    marked += (next[x + dx] & bits) != 0;
                    if (dx != 1) marked += (cur[x + dx] & bits) != 0;
                }
                if (Erode) {
                    if ((c & bits) && marked < 8) out[x] = static_cast<uint8_t>(c & ~bits);
                } else if (!(c & bits) && marked > 0) {
                    out[x] = static_cast<uint8_t>(c | bits);
                }
            }
            // Rotates the pointers instead of copying rows; the oldest buffer becomes next and is
            // overwritten by the following load.
            std::swap(prev, cur);
            std::swap(cur, next);
        }
    }
    FreeMemoryInternal(rows);
    return kCdcOk;
}

// The loops run over the map; the source must cover it.
bool Valid(const CDCDocEdgesArgs& args) {
    // The two line arrays are required just for a line-pair background. Each must then hold W
    // entries, which cannot be checked here.
    return !(args.src == nullptr || args.dst == nullptr || args.nSrcWidth <= 0 || args.nSrcHeight <= 0 ||
             args.nSrcStep <= 0 || args.W <= 0 || args.H <= 0 || args.nDstStep < args.W ||
             args.nSrcWidth < args.W || args.nSrcHeight < args.H || args.nSrcStep < args.nSrcWidth ||
             (args.IsLinePair && (args.pnSmpLineBg == nullptr || args.pnSmpLineComBg == nullptr)));
}

// Level marks where the luminance leaves the background's level (band b at the sides), or on a
// line-pair background where a row pair leaves both of its lines.
void LevelEdges(const CDCDocEdgesArgs& args, int64_t b) {
    const int ld = args.BackgroundLumDiff;
    auto L = [&](int64_t x, int64_t y) { return static_cast<int>(args.src[y * args.nSrcStep + x]); };
    if (!args.IsLinePair) {
        // Backgrounds up to 87 get the wider tolerance. Level 60 with a difference of 5 gives a
        // block limit of 6 * 35 = 210 and a pixel limit of 29; the caps of 48 and 56 keep a large
        // difference from raising them further.
        const int a = (args.BackgroundVal <= 87) ? 30 : 26;
        const int lb = 6 * std::min(ld + a, 48);
        const int n = std::min(ld + 24, 56);
        // Mask 0xF0 makes the main band skip pixels that already have a bit in the upper half of
        // the byte.
        LevelMarks(args.src, args.nSrcStep, args.dst, args.nDstStep, args.W, args.H, b, args.BackgroundVal,
                   args.BackgroundValL, args.BackgroundValR, lb, n, kEdgeLevel, 0xF0);
    } else {
        // Two rows are summed, so the tolerance is doubled as well: a difference of 6 gives k =
        // 20, ten levels per row.
        const int k = 2 * std::min(ld + 4, 56);
        for (int64_t y = 0; y < args.H; ++y)
            for (int64_t x = 0; x < args.W; ++x) {
                // Row 0 has no row above it and uses row 1 instead. In a map one row high that row
                // counts twice, so the sum keeps its scale.
                const int s = y == 0 ? L(x, 0) + (args.H > 1 ? L(x, 1) : L(x, 0)) : L(x, y - 1) + L(x, y);
                // Either line value may be the background in this column, so a pixel is marked
                // only when it is away from both.
                if (std::abs(s - 2 * args.pnSmpLineBg[x]) > k && std::abs(s - 2 * args.pnSmpLineComBg[x]) > k)
                    args.dst[y * args.nDstStep + x] |= kEdgeLevel;
            }
    }
}

}  // namespace

// Marks edges in two passes that add bits to dst and clear none. The first compares the rows above
// and below each inner row and, where that finds nothing, may look at left-right differences. The
// second, LevelEdges, runs only for a known background, and it alone can mark rows 0 and H - 1.
int cdcGetDocEdges(const CDCDocEdgesArgs& args) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: srcImage=%p dstImage=%p\n", LM_HERE,
         static_cast<const void*>(args.src), static_cast<void*>(args.dst));
    if (!Valid(args)) return WrongParameters();
    const int ld = args.BackgroundLumDiff, vd = args.BackgroundLumVDiff;
    // Limits for sums of three differences. With ld = 10 the strong limit is 29, the weak one 20
    // and the early-exit one 11; an ld of 4 or less makes the last one 0. The left-right limits
    // use vd and a larger factor: vd = 4 gives 26, 13 and 0.
    const int sv = Round(1.8 * (ld + 6)), wv = Round(1.8 * (ld + 1)), fv = ld > 4 ? Round(1.8 * (ld - 4)) : 0;
    const int sh = Round(2.6 * (vd + 6)), wh = Round(2.6 * (vd + 1)), fh = vd > 4 ? Round(2.6 * (vd - 4)) : 0;
    // The band is at least 2 wide, and consistent sides reduce it to that minimum.
    const int64_t b = (args.nSideConsistent || args.nSideBand < 2) ? 2 : args.nSideBand;
    auto L = [&](int64_t x, int64_t y) { return static_cast<int>(args.src[y * args.nSrcStep + x]); };

    // Horizontal differences H3 of three rows, kept in a rolling buffer.
    auto* lines = static_cast<int32_t*>(Allocate(3 * static_cast<uint64_t>(args.W), sizeof(int32_t)));
    if (lines == nullptr) return kCdcNoMemory;
    MDBG(0x80000009, "", "", "[%s:%d] %s pLinePtV=%p\n", LM_HERE, static_cast<void*>(lines));
    auto rowDiff = [&](int64_t y, int32_t* into) {
        for (int64_t x = 0; x < args.W; ++x)
            into[x] = (x >= 1 && x + 1 < args.W) ? L(x + 1, y) - L(x - 1, y) : 0;
    };
    // The loop loads only row y + 1, so rows 0 and 1 have to be in the buffer before it starts.
    if (args.H >= 3) {
        rowDiff(0, lines);
        rowDiff(1, lines + args.W);
    }
    for (int64_t y = 1; y + 1 < args.H; ++y) {
        // Row y sits in slot y % 3, so each newly loaded row replaces row y - 2, which is no
        // longer needed.
        int32_t* r0 = lines + ((y - 1) % 3) * args.W;
        int32_t* r1 = lines + (y % 3) * args.W;
        int32_t* r2 = lines + ((y + 1) % 3) * args.W;
        rowDiff(y + 1, r2);
        auto D = [&](int64_t x) { return L(x, y - 1) - L(x, y + 1); };
        uint8_t* row = args.dst + y * args.nDstStep;
        for (int64_t x = 0; x < args.W; ++x) {
            if (x == 0 || x == args.W - 1) {
                // An outer column has a single neighbour. Counting the column itself twice keeps
                // the sum at three differences, so it can be compared with sv; weak marks are not
                // given here.
                const int64_t nb = x == 0 ? 1 : args.W - 2;
                const int v = args.W >= 2 ? 2 * D(x) + D(nb) : 2 * D(x);
                if (std::abs(v) > sv) row[x] |= kEdgeStrong;
                continue;
            }
            const int v3 = D(x - 1) + D(x) + D(x + 1);
            // One column further in, x - 2 or x + 2 would leave the image, so the wide sum is
            // unavailable and only a strong edge counts.
            if (x == 1 || x == args.W - 2) {
                if (std::abs(v3) > sv) row[x] |= kEdgeStrong;
                continue;
            }
            const int v5 = D(x - 2) + D(x) + D(x + 2);
            bool set = false;
            // With ld = 10, a v3 of 15 passes the first limit of 11 but is no edge by itself; a v5
            // of 22 over the wider columns exceeds 20 and gives a weak mark. With v3 at 11 or
            // less, v5 is ignored.
            if (std::abs(v3) > fv) {
                if (std::abs(v3) > sv) {
                    row[x] |= kEdgeStrong;
                    set = true;
                } else if (std::abs(v3) > wv || std::abs(v5) > wv) {
                    row[x] |= kEdgeWeak;
                    set = true;
                }
            }
            const bool mainBand = x >= b && x < args.W - b;
            // The left-right test is a fallback for pixels that got no mark from the row
            // comparison, and it stays out of the side bands.
            if (!set && mainBand && args.DoDetectHorizontal) {
                const int h3 = r0[x] + r1[x] + r2[x];
                if (std::abs(h3) > fh) {
                    const int h5 = (L(x + 2, y - 1) - L(x - 2, y - 1)) + (L(x + 2, y) - L(x - 2, y)) +
                                   (L(x + 2, y + 1) - L(x - 2, y + 1));
                    if (std::abs(h3) > sh) {
                        row[x] |= kEdgeStrong;
                    } else if (std::abs(h3) > wh || std::abs(h5) > wh) {
                        row[x] |= kEdgeWeak;
                    }
                }
            }
        }
    }
    FreeMemoryInternal(lines);

    if (args.DoUseBackgroundLum && args.IsBgFound) LevelEdges(args, b);
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Packs its arguments into the structure and calls the version above, so checks and results are
// the same for both.
int cdcGetDocEdges(int DoUseBackgroundLum, int DoDetectHorizontal, int nSideConsistent, int nSideBand,
                   const uint8_t* src, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep, uint8_t* dst,
                   int64_t W, int64_t H, int64_t nDstStep, int IsBgFound, int BackgroundVal,
                   int BackgroundLumDiff, int BackgroundLumVDiff, int BackgroundValL, int BackgroundValR,
                   int IsLinePair, const int32_t* pnSmpLineBg, const int32_t* pnSmpLineComBg) {
    CDCDocEdgesArgs a{};
    a.DoUseBackgroundLum = DoUseBackgroundLum;
    a.DoDetectHorizontal = DoDetectHorizontal;
    a.nSideConsistent = nSideConsistent;
    a.nSideBand = nSideBand;
    a.src = src;
    a.nSrcWidth = nSrcWidth;
    a.nSrcHeight = nSrcHeight;
    a.nSrcStep = nSrcStep;
    a.dst = dst;
    a.W = W;
    a.H = H;
    a.nDstStep = nDstStep;
    a.IsBgFound = IsBgFound;
    a.BackgroundVal = BackgroundVal;
    a.BackgroundLumDiff = BackgroundLumDiff;
    a.BackgroundLumVDiff = BackgroundLumVDiff;
    a.BackgroundValL = BackgroundValL;
    a.BackgroundValR = BackgroundValR;
    a.IsLinePair = IsLinePair;
    a.pnSmpLineBg = pnSmpLineBg;
    a.pnSmpLineComBg = pnSmpLineComBg;
    return cdcGetDocEdges(a);
}

// Lighter variant that looks at one column at a time and compares just the pixels above and below.
// A single difference replaces the sum of three, so the limits are lower: ld = 10 gives 14 for
// strong and 10 for weak. Rows 0 and H - 1 are left alone.
int cdcGetDocEdgesV(const uint8_t* src, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep, uint8_t* dst,
                    int64_t W, int64_t H, int64_t nDstStep, int IsBgFound, int BackgroundVal,
                    int BackgroundLumDiff, int IsLinePair) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: srcImage=%p dstImage=%p\n", LM_HERE,
         static_cast<const void*>(src), static_cast<void*>(dst));
    if (src == nullptr || dst == nullptr || W <= 0 || H <= 0 || nDstStep < W || nSrcWidth < W ||
        nSrcHeight < H || nSrcStep < nSrcWidth)
        return WrongParameters();
    const int ld = BackgroundLumDiff;
    const int strong = Round(0.9 * (ld + 6)), weak = Round(0.9 * (ld + 1));
    // Works out as the larger of BackgroundVal + ld and 52, plus 26, so it is never below 78:
    // level 60 with ld = 10 gives 96. The test is one-sided, and only pixels brighter than this
    // get the level mark.
    const int t = BackgroundVal + ld > 52 ? BackgroundVal + ld + 26 : 78;
    for (int64_t y = 1; y + 1 < H; ++y) {
        uint8_t* row = dst + y * nDstStep;
        for (int64_t x = 0; x < W; ++x) {
            const int d = std::abs(src[(y - 1) * nSrcStep + x] - src[(y + 1) * nSrcStep + x]);
            if (d > strong) {
                row[x] |= kEdgeStrong;
            } else if (d > weak) {
                row[x] |= kEdgeWeak;
            }
            if (IsBgFound && !IsLinePair && src[y * nSrcStep + x] > t) row[x] |= kEdgeLevel;
        }
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Blanks the map on one side of a slanted line through (column, row). A positive angle in degrees
// clears from the left side up to the line, zero or a negative one from the line to the right
// side. Whole bytes are cleared, not single bits.
void cdcRemoveEdgeSide(uint8_t* map, int64_t W, int64_t H, int64_t step, int64_t column, int64_t row,
                       double angle) {
    if (map == nullptr || W <= 0 || H <= 0 || step < W) return;
    const double t = std::tan(angle * 0.01745329);
    // Slope in 1/4096 pixel per row, rounded to nearest for either sign. At 5 degrees s is 358.
    const int64_t s = static_cast<int64_t>(4096.0 * t + (t >= 0 ? 0.5 : -0.5));
    const double x0d = static_cast<double>(column) - t * static_cast<double>(row);
    // Column where the line crosses row 0. For column 100, row 200 and 5 degrees it is 83, and row
    // 200 then yields 83 + 17 = 100 again.
    const int64_t x0 = static_cast<int64_t>(x0d + (x0d >= 0 ? 0.5 : -0.5));
    for (int64_t r = 0; r < H; ++r) {
        const int64_t p = x0 + ((2048 + r * s) >> 12);
        uint8_t* line = map + r * step;
        // One rule for every side: the pixel on the line goes with those beyond it.
        if (angle > 0) {
            // A p left of the image clears nothing, and one beyond the right side clears the whole
            // row because W caps the count.
            if (p >= 0) std::memset(line, 0, static_cast<size_t>(std::min(p + 1, W)));
        } else if (p < W) {
            const int64_t from = std::max<int64_t>(p, 0);
            std::memset(line + from, 0, static_cast<size_t>(W - from));
        }
    }
}

// The source and destination may be the same map, since Morph buffers the rows it reads. Each pass
// takes one pixel off the rim of a marked area.
int cdcErodeMask(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep, int64_t dstStep,
                 uint8_t bits, int passes) {
    return Morph<true>(src, dst, W, H, srcStep, dstStep, bits, passes);
}

// Each pass grows the marks by one pixel in all eight directions and gives new pixels every bit of
// the mask, even if the neighbour had only one of them.
int cdcDilateMask(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep, int64_t dstStep,
                  uint8_t bits, int passes) {
    return Morph<false>(src, dst, W, H, srcStep, dstStep, bits, passes);
}

namespace {

int64_t Round64(double v) {
    return static_cast<int64_t>(v + 0.5);
}

// Votes of a chrominance candidate: one for the pixels above and below together, one for each pixel
// of the adjacent columns in rows y - 1 .. y + 1 (rows clamped to the image).
int ChromaVotes(const uint8_t* chr, int64_t step, int64_t W, int64_t H, int64_t x, int64_t y, int thr) {
    auto C = [&](int64_t cx, int64_t cy) {
        return static_cast<int>(chr[std::clamp<int64_t>(cy, 0, H - 1) * step + cx]);
    };
    // Above and below share one vote, so the highest total is 1 + 6 = 7, or 4 in the first and
    // last column, where one side is missing.
    int votes = (C(x, y - 1) > thr || C(x, y + 1) > thr) ? 1 : 0;
    for (int64_t dx = -1; dx <= 1; dx += 2) {
        if (x + dx < 0 || x + dx >= W) continue;
        for (int64_t dy = -1; dy <= 1; ++dy) votes += C(x + dx, y + dy) > thr;
    }
    return votes;
}

}  // namespace

// Adds the chroma bit to pixels above the threshold that enough neighbours support. Three votes
// are needed, but two in the outer columns, where fewer can be reached. Other bits already in the
// map do not stop the test.
int cdcGetDocEdgesChrominance(const uint8_t* chr, int64_t nWidth, int64_t nHeight, int64_t nStep,
                              uint8_t* map, int64_t W, int64_t H, int64_t nMapStep, int threshold) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: srcImage=%p dstImage=%p\n", LM_HERE,
         static_cast<const void*>(chr), static_cast<void*>(map));
    // The loops run over the image; the map must cover it.
    if (chr == nullptr || map == nullptr || nWidth <= 0 || nHeight <= 0 || nStep < nWidth || W < nWidth ||
        H < nHeight || nMapStep < W)
        return WrongParameters();
    for (int64_t y = 0; y < nHeight; ++y)
        for (int64_t x = 0; x < nWidth; ++x) {
            uint8_t& m = map[y * nMapStep + x];
            if ((m & kEdgeChroma) || chr[y * nStep + x] <= threshold) continue;
            // In row 0 the clamped row above is the candidate's own row, so the vertical vote is
            // certain and a side neighbour in that row counts twice: 1 + 2 = 3 is enough for a
            // mark.
            const bool outer = x == 0 || x == nWidth - 1;
            if (ChromaVotes(chr, nStep, nWidth, nHeight, x, y, threshold) >= (outer ? 2 : 3))
                m |= kEdgeChroma;
        }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Variant for inner pixels only; the outermost rows and columns stay untouched. A pixel with some
// bit of 0xF0 set is passed over, so the result depends on which passes have marked the map
// before.
int cdcGetEdgesChrominance(const uint8_t* chr, uint8_t* map, int64_t W, int64_t H, int64_t nStep,
                           int64_t nMapStep, int threshold) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: srcImage=%p dstImage=%p\n", LM_HERE,
         static_cast<const void*>(chr), static_cast<void*>(map));
    if (chr == nullptr || map == nullptr || W <= 0 || H <= 0 || nStep < W || nMapStep < W)
        return WrongParameters();
    for (int64_t y = 1; y + 1 < H; ++y)
        for (int64_t x = 1; x + 1 < W; ++x) {
            uint8_t& m = map[y * nMapStep + x];
            if ((m & 0xF0) || chr[y * nStep + x] <= threshold) continue;
            if (ChromaVotes(chr, nStep, W, H, x, y, threshold) >= 3) m |= kEdgeChroma;
        }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Gives weak marks for differences between rows and, on request, between columns. Level marks come
// only in the two outermost columns, from comparing a block there with the given side values. The
// first and last row are not marked.
int cdcGetEdges(int DoUseSideValues, int DoDetectHorizontal, const uint8_t* img, uint8_t* map, int64_t W,
                int64_t H, int64_t nStep, int64_t nMapStep, int level, int leftValue, int rightValue) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: srcImage=%p dstImage=%p\n", LM_HERE,
         static_cast<const void*>(img), static_cast<void*>(map));
    if (img == nullptr || map == nullptr || W <= 0 || H <= 0 || nStep < W || nMapStep < W)
        return WrongParameters();
    // For level 10 the limits are e = 22, f = 12 and ls = 132, the last one standing for a mean
    // difference of 22 over six pixels.
    const int e = 2 * (level + 1);
    // Below level 4 this is negative and the early exit on f never applies, as g is an absolute
    // value.
    const int f = Round(2.0 * (level - 4));
    const int ls = 6 * std::min(level + 12, 84);
    auto L = [&](int64_t x, int64_t y) { return static_cast<int>(img[y * nStep + x]); };
    auto D = [&](int64_t x, int64_t y) { return L(x, y - 1) - L(x, y + 1); };
    auto Hd = [&](int64_t x, int64_t y, int64_t d) {
        return (L(x + d, y - 1) - L(x - d, y - 1)) + (L(x + d, y) - L(x - d, y)) +
               (L(x + d, y + 1) - L(x - d, y + 1));
    };
    for (int64_t y = 1; y + 1 < H; ++y) {
        uint8_t* row = map + y * nMapStep;
        if (DoUseSideValues && W >= 2) {
            auto block = [&](int64_t x0) {
                int s = 0;
                for (int64_t r = y - 1; r <= y + 1; ++r) s += L(x0, r) + L(x0 + 1, r);
                return s;
            };
            if (std::abs(6 * leftValue - block(0)) > ls) row[0] |= kEdgeLevel;
            if (std::abs(6 * rightValue - block(W - 2)) > ls) row[W - 1] |= kEdgeLevel;
        }
        for (int64_t x = 1; x + 1 < W; ++x) {
            const int v3 = std::abs(D(x - 1, y) + D(x, y) + D(x + 1, y));
            const int g = DoDetectHorizontal ? std::max(v3, std::abs(Hd(x, y, 1))) : v3;
            // The wide differences need x - 2 and x + 2, so the second column from each side is
            // decided by the narrow ones alone.
            if (x == 1 || x == W - 2) {
                if (g > e) row[x] |= kEdgeWeak;
                continue;
            }
            if (g <= f) continue;
            // The wide differences are worked out only when the narrow result lies above f without
            // exceeding e, which spares the extra reads on flat areas and clear edges.
            if (g > e || std::abs(D(x - 2, y) + D(x, y) + D(x + 2, y)) > e ||
                (DoDetectHorizontal && std::abs(Hd(x, y, 2)) > e))
                row[x] |= kEdgeWeak;
        }
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Runs LevelMarks with one level for the main band and both sides. The given bits serve as mark
// and as skip mask, so main-band pixels that already have one are not tested again. A background
// brighter than 72 counts as success with the map unchanged, before the pointers are looked at.
int cdcGetBlackBackgroundEdge(int nNarrowBand, int nSideBand, const uint8_t* pLumImage, uint8_t* pEdge,
                              int64_t W, int64_t H, int64_t nStep, int64_t nMapStep, int BackgroundVal,
                              int BackgroundLumDiff, uint8_t bits) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: pLumImage=%p pEdge=%p\n", LM_HERE,
         static_cast<const void*>(pLumImage), static_cast<void*>(pEdge));
    if (BackgroundVal > 72) return kCdcOk;
    // The strides are the caller's; only the pointers and the size are checked.
    if (pLumImage == nullptr || pEdge == nullptr || W <= 0 || H <= 0) return WrongParameters();
    // Backgrounds below 24 get the wider tolerance: level 20 with a difference of 10 gives 6 * 34
    // = 204 for a block and 30 for a pixel.
    const int h = BackgroundVal < 24 ? 24 : 16;
    const int lb = 6 * std::min(h + BackgroundLumDiff, 48);
    const int n = std::min(h - 4 + BackgroundLumDiff, 56);
    const int64_t b = (nNarrowBand || nSideBand < 2) ? 2 : nSideBand;
    LevelMarks(pLumImage, nStep, pEdge, nMapStep, W, H, b, BackgroundVal, BackgroundVal, BackgroundVal, lb, n,
               bits, bits);
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Keeps marks in the two top bits only where enough pixels with a 0x30 bit lie to the right, left,
// below or above; one direction is enough. Failing marks lose just those two bits, and everything
// else is copied as it is.
int cdcGetDocBGRegionEdgesOnly(int nHRange, int nHInner, int nVRange, int nVInner, int64_t W, int64_t H,
                               double dHRatio, double dVRatio, const uint8_t* src, int64_t nSrcStep,
                               uint8_t* dst, int64_t nDstStep) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: srcImage=%p dstImage=%p\n", LM_HERE,
         static_cast<const void*>(src), static_cast<void*>(dst));
    if (src == nullptr || dst == nullptr || W <= 0 || H <= 0 || nSrcStep < W || nDstStep < W || nHRange < 0 ||
        nVRange < 0)
        return WrongParameters();
    // The ratios turn the ranges into the number of hits needed: range 10 with ratio 0.4 needs 4.
    // If only one result is zero, its test passes everywhere and the marks all stay.
    const int64_t nX = Round64(nHRange * dHRatio), nY = Round64(nVRange * dVRatio);
    if (nX <= 0 && nY <= 0) {
        if (src != dst)
            for (int64_t y = 0; y < H; ++y)
                std::memcpy(dst + y * nDstStep, src + y * nSrcStep, static_cast<size_t>(W));
        return kCdcOk;
    }
    // A zero frame of range + 1 pixels lets every window reach past the image.
    const int64_t padX = nHRange + 1, padY = nVRange + 1;
    const int64_t ww = W + 2 * padX, wh = H + 2 * padY;
    // The counting reads only this copy, so dst may be the same map as src.
    auto* work = static_cast<uint8_t*>(Allocate(static_cast<uint64_t>(ww), static_cast<uint64_t>(wh)));
    if (work == nullptr) return kCdcNoMemory;
    std::memset(work, 0, static_cast<size_t>(ww * wh));
    for (int64_t y = 0; y < H; ++y)
        std::memcpy(work + (y + padY) * ww + padX, src + y * nSrcStep, static_cast<size_t>(W));
    auto count = [&](const uint8_t* p, int64_t stride, int range, int inner) {
        int64_t in = 0, out = 0;
        for (int64_t d = 0; d <= range; ++d) {
            const bool mark = (p[d * stride] & 0x30) != 0;
            (d < inner ? in : out) += mark;
        }
        // The window holds range + 1 pixels, the candidate included. If an inner zone is requested
        // but has no hit, the outer hits are worth nothing: with inner = 3 one of the first three
        // pixels must be marked.
        return (inner > 0 && in == 0) ? int64_t{0} : in + out;
    };
    for (int64_t y = 0; y < H; ++y) {
        const uint8_t* wrow = work + (y + padY) * ww + padX;
        uint8_t* drow = dst + y * nDstStep;
        for (int64_t x = 0; x < W; ++x) {
            const uint8_t v = wrow[x];
            drow[x] = v;
            if (!(v & 0xC0)) continue;
            const uint8_t* p = wrow + x;
            const bool keep = count(p, 1, nHRange, nHInner) >= nX || count(p, -1, nHRange, nHInner) >= nX ||
                              count(p, ww, nVRange, nVInner) >= nY || count(p, -ww, nVRange, nVInner) >= nY;
            if (!keep) drow[x] = static_cast<uint8_t>(v & 0x3F);
        }
    }
    FreeMemoryInternal(work);
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Searches upwards from the bottom for the first slanted window with few marks, then blanks the
// map from a little above it down to the last row. If no window qualifies, or the counters cannot
// be allocated, the line through (column, row) is used as given.
void cdcSeekAndRemoveEdgeBottom(uint8_t* map, int64_t W, int64_t H, int64_t step, int64_t column, int64_t row,
                                double angle, int64_t depth, int64_t blockWidth, int64_t windowRows,
                                int busyLimit, int pixelLimit) {
    // With a depth no larger than windowRows the search would have no window to try; the call then
    // leaves the map as it is.
    if (map == nullptr || W <= 0 || H <= 0 || step < W || depth <= windowRows || blockWidth <= 0 ||
        windowRows < 0)
        return;
    const int64_t s = Round64(4096.0 * std::tan(-angle * 0.01745329));
    auto lineRow = [&](int64_t y0, int64_t x) { return y0 + ((2048 + (x - column) * s) >> 12); };
    int64_t y0 = row;
    // Each counted block lies wholly inside the row; 100 columns in blocks of 10 give 9.
    const int64_t n = (W + 1 - blockWidth) / blockWidth;
    auto* busy = n > 0 ? static_cast<int32_t*>(Allocate(static_cast<uint64_t>(n), sizeof(int32_t))) : nullptr;
    if (busy != nullptr) {
        MDBG(0x80000009, "", "", "[%s:%d] %s pCount=%p\n", LM_HERE, static_cast<void*>(busy));
        for (int64_t t = H - 1 - windowRows; t >= std::max<int64_t>(H - depth, 0); --t) {
            std::fill(busy, busy + n, 0);
            for (int64_t i = 0; i < windowRows; ++i)
                for (int64_t j = 0; j < n; ++j) {
                    // The window follows the slope of the line, with t as its top row at the
                    // reference column. Parts outside the image are not counted as busy.
                    const int64_t r = t + i + ((2048 + (j * blockWidth - column) * s) >> 12);
                    if (r < 0 || r >= H) continue;
                    const uint8_t* p = map + r * step + j * blockWidth;
                    int pixels = 0;
                    // A value of 16 or more means that one of the upper four bits is set; marks in
                    // the lower half do not count.
                    for (int64_t k = 0; k < blockWidth; ++k) pixels += p[k] >= 16;
                    if (pixels > pixelLimit) ++busy[j];
                }
            const int most = *std::max_element(busy, busy + n);
            if (most <= busyLimit) {
                // Starts 8 rows above the window and one more for each busy row of its worst
                // block: t = 960 with most = 2 gives 950.
                y0 = std::max<int64_t>(t - 8 - most, 0);
                break;
            }
        }
        FreeMemoryInternal(busy);
    }
    // The start is clamped to H - 1, so each column loses at least its last row, even where the
    // line runs below the image.
    for (int64_t x = 0; x < W; ++x)
        for (int64_t y = std::clamp<int64_t>(lineRow(y0, x), 0, H - 1); y < H; ++y) map[y * step + x] = 0;
}

// Blanks the map from row 0 down to a line that meets column 0 at leftRow plus the margin and
// tilts by the angle, but not beyond row plus the margin. Flat, moderate and steep lines are
// handled separately.
void cdcRemoveLastEdgeBottom(uint8_t* map, int64_t W, int64_t H, int64_t step, int resolution,
                             int64_t leftRow, double angle, double margin, int64_t row) {
    if (map == nullptr || W <= 0 || H <= 0 || step < W) return;
    // The fraction is cut off: a resolution of 300 with a margin of 0.125 gives 37 rows.
    const auto m = static_cast<int64_t>(resolution * margin);
    const int64_t limit = std::min(H, row + m);
    const int64_t b = leftRow + m;
    // Both ranges exclude their end and are clipped here, so the branches below may pass ranges
    // that are empty or reach outside the map.
    auto clearRows = [&](int64_t from, int64_t to, int64_t x0, int64_t x1) {
        x0 = std::max<int64_t>(x0, 0);
        x1 = std::min(x1, W);
        if (x1 <= x0) return;
        for (int64_t y = std::max<int64_t>(from, 0); y < std::min(to, limit); ++y)
            std::memset(map + y * step + x0, 0, static_cast<size_t>(x1 - x0));
    };
    // Under one degree the tilt is ignored and whole rows are cleared.
    if (angle > -1 && angle < 1) {
        clearRows(0, std::min(b, limit), 0, W);
        return;
    }
    const double t = std::tan(-angle * 0.01745329);
    const int64_t s = Round64(4096.0 * t);
    auto lineRow = [&](int64_t x) { return std::clamp<int64_t>(b + ((2048 + x * s) >> 12), 0, limit); };
    if (angle > -25 && angle < 25) {
        for (int64_t x = 0; x < W; ++x) clearRows(0, lineRow(x), x, x + 1);
        return;
    }
    // Steep lines: bounded by the perpendicular through the point where the line reaches row `limit`.
    const auto o = static_cast<int64_t>(static_cast<double>(limit - b) / t);
    // 1 / cos² equals 1 + tan², which turns the column distance from o into the horizontal run
    // between the line and the perpendicular. At 45 degrees r is 8192, so 10 columns give a run of
    // 20.
    const double c = std::cos(angle * 0.01745329);
    const int64_t r = Round64(4096.0 / (c * c));
    if (angle > 0) {
        // For a positive angle the line rises to the right, so its topmost row is at the last
        // column and the rows above that can go at full width.
        clearRows(0, lineRow(W - 1), 0, W);
        for (int64_t i = 1; i < W; ++i) {
            // Each step takes the rows the line crosses between two columns and clears n pixels to
            // the left of it. Left of o the value is negative and is clamped to an empty run.
            const int64_t n = std::clamp<int64_t>(((i - o) * r + 2048) >> 12, 0, i);
            clearRows(lineRow(i), lineRow(i - 1), i - n, i);
        }
    } else {
        // Mirror case: the line falls to the right, so column 0 has the topmost row and the runs
        // extend to the right.
        clearRows(0, lineRow(0), 0, W);
        for (int64_t k = 1; k < W; ++k) {
            const int64_t n = std::clamp<int64_t>(((o - k) * r + 2048) >> 12, 0, W - k);
            clearRows(lineRow(k - 1), lineRow(k), k, k + n);
        }
    }
}

// Sets the given bits by colour, pixel by pixel. Selector 0 marks pixels that are strongly
// coloured or have a channel outside low to high; 1 to 3 mark pixels dominated by that channel in
// memory order and ignore both bounds. A fourth byte is not read.
int cdcGetRGBChEdges(const uint8_t* rgb, uint8_t* mask, int nBytes, int64_t W, int64_t H, int64_t nStep,
                     int64_t nMaskStep, int selector, uint8_t bits, int threshold, int low, int high) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: srcImage=%p dstImage=%p\n", LM_HERE,
         static_cast<const void*>(rgb), static_cast<void*>(mask));
    if (rgb == nullptr || mask == nullptr || W <= 0 || H <= 0 || nStep <= 0 || nMaskStep < W || low > high ||
        selector < 0 || selector > 3)
        return WrongParameters();
    // Other pixel sizes are reported as success with the mask unchanged, so the result does not
    // tell whether anything was tested.
    if (nBytes != 3 && nBytes != 4) {
        MDBG(0x80000005, "", "", "[%s:%d] %s Warnign!! Only support RGB/RGBA images.\n", LM_HERE);
        return kCdcOk;
    }
    if (nStep < W * nBytes) return WrongParameters();
    for (int64_t y = 0; y < H; ++y) {
        const uint8_t* p = rgb + y * nStep;
        uint8_t* out = mask + y * nMaskStep;
        for (int64_t x = 0; x < W; ++x, p += nBytes) {
            const int c[3] = {p[0], p[1], p[2]};
            bool mark;
            if (selector == 0) {
                // The three differences add up to twice the spread between the largest and
                // smallest channel: 200, 180 and 170 give 20 + 10 + 30 = 60.
                mark = std::abs(c[0] - c[1]) + std::abs(c[1] - c[2]) + std::abs(c[2] - c[0]) >= threshold;
                for (int v : c) mark = mark || v < low || v >= high;
            } else {
                // The modulo picks the two other channels: selector 2 compares c[1] with c[2] and
                // c[0]. Values of 100, 160 and 120 give 320 - 220 = 100. A tie for the largest
                // channel still passes.
                const int mi = c[selector - 1], o1 = c[selector % 3], o2 = c[(selector + 1) % 3];
                mark = mi >= o1 && mi >= o2 && 2 * mi - o1 - o2 >= threshold;
            }
            if (mark) out[x] |= bits;
        }
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

// Replaces marked pixels that are joined to the image border by an unbroken straight run along a
// row or column. Marks that can be reached only round a corner stay. The whole byte becomes fill,
// not just the tested bits.
int cdcRemoveImageBorder(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep,
                         int64_t dstStep, uint8_t bits, uint8_t fill) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: srcImage=%p dstImage=%p\n", LM_HERE,
         static_cast<const void*>(src), static_cast<void*>(dst));
    if (src == nullptr || dst == nullptr || W <= 0 || H <= 0 || srcStep < W || dstStep < W)
        return WrongParameters();
    if (src != dst)
        for (int64_t y = 0; y < H; ++y)
            std::memcpy(dst + y * dstStep, src + y * srcStep, static_cast<size_t>(W));
    // A run from (x, y) in steps of (dx, dy) while the source carries a mark bit.
    auto run = [&](int64_t x, int64_t y, int64_t dx, int64_t dy) {
        // The test reads src while the writes go to dst, so with two separate maps the scans from
        // the four sides do not influence one another.
        for (; x >= 0 && x < W && y >= 0 && y < H && (src[y * srcStep + x] & bits); x += dx, y += dy)
            dst[y * dstStep + x] = fill;
    };
    for (int64_t x = 0; x < W; ++x) {
        run(x, 0, 0, 1);
        run(x, H - 1, 0, -1);
    }
    for (int64_t y = 0; y < H; ++y) {
        run(0, y, 1, 0);
        run(W - 1, y, -1, 0);
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

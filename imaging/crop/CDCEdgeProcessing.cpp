#include "crop/CDCEdgeProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ImageSize.h"
#include "Memory.h"
#include "crop/CDCCommon.h"
#include "debug.h"

namespace {

int Round(double v) {
    return static_cast<int>(v + 0.5);
}

int WrongParameters() {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    return kCdcWrongParam;
}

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
    auto rowBlock = [&](int64_t x, int64_t y0) {
        int s = 0;
        for (int64_t r = y0; r < y0 + 2; ++r)
            for (int64_t c = x - 1; c <= x + 1; ++c) s += L(c, r);
        return s;
    };
    auto colBlock = [&](int64_t x0, int64_t y) {
        int s = 0;
        for (int64_t r = y - 1; r <= y + 1; ++r) s += L(x0, r) + L(x0 + 1, r);
        return s;
    };
    if (H >= 2) {
        for (int64_t x = std::max<int64_t>(b, 1); x < std::min(W - b, W - 1); ++x) {
            if (std::abs(6 * bg - rowBlock(x, 0)) > lb) dst[x] |= mark;
            if (std::abs(6 * bg - rowBlock(x, H - 2)) > lb) dst[(H - 1) * dstep + x] |= mark;
        }
    }
    if (W < 2) return;
    for (int64_t y = 1; y + 1 < H; ++y) {
        uint8_t* row = dst + y * dstep;
        for (int64_t x = 0; x < std::min(b, W - 1); ++x)
            if (std::abs(6 * bgL - colBlock(x, y)) > lb) row[x] |= mark;
        for (int64_t x = std::max<int64_t>(W - b, 1); x < W; ++x)
            if (std::abs(6 * bgR - colBlock(x - 1, y)) > lb) row[x] |= mark;
        for (int64_t x = std::max<int64_t>(b, 1); x < std::min(W - b, W - 1); ++x) {
            if (row[x] & skipBits) continue;
            if (std::abs(bg - L(x, y)) <= n) continue;
            int count = 0;
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx)
                    if ((dx != 0 || dy != 0) && std::abs(bg - L(x + dx, y + dy)) > n) ++count;
            if (count > 3) row[x] |= mark;
        }
    }
}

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
            std::swap(prev, cur);
            std::swap(cur, next);
        }
    }
    FreeMemoryInternal(rows);
    return kCdcOk;
}

}  // namespace

int cdcGetDocEdges(int DoUseBackgroundLum, int DoDetectHorizontal, int nSideConsistent, int nSideBand,
                   const uint8_t* src, int64_t nSrcWidth, int64_t nSrcHeight, int64_t nSrcStep, uint8_t* dst,
                   int64_t W, int64_t H, int64_t nDstStep, int IsBgFound, int BackgroundVal,
                   int BackgroundLumDiff, int BackgroundLumVDiff, int BackgroundValL, int BackgroundValR,
                   int IsLinePair, const int32_t* pnSmpLineBg, const int32_t* pnSmpLineComBg) {
    MDBG(0x80000005, "", "", "[%s:%d] %s In: srcImage=%p dstImage=%p\n", LM_HERE,
         static_cast<const void*>(src), static_cast<void*>(dst));
    // The loops run over the map; the source must cover it.
    if (src == nullptr || dst == nullptr || nSrcWidth <= 0 || nSrcHeight <= 0 || nSrcStep <= 0 || W <= 0 ||
        H <= 0 || nDstStep < W || nSrcWidth < W || nSrcHeight < H || nSrcStep < nSrcWidth ||
        (IsLinePair && (pnSmpLineBg == nullptr || pnSmpLineComBg == nullptr)))
        return WrongParameters();
    const int ld = BackgroundLumDiff, vd = BackgroundLumVDiff;
    const int sv = Round(1.8 * (ld + 6)), wv = Round(1.8 * (ld + 1)), fv = ld > 4 ? Round(1.8 * (ld - 4)) : 0;
    const int sh = Round(2.6 * (vd + 6)), wh = Round(2.6 * (vd + 1)), fh = vd > 4 ? Round(2.6 * (vd - 4)) : 0;
    const int64_t b = (nSideConsistent || nSideBand < 2) ? 2 : nSideBand;
    auto L = [&](int64_t x, int64_t y) { return static_cast<int>(src[y * nSrcStep + x]); };

    // Horizontal differences H3 of three rows, kept in a rolling buffer.
    auto* lines = static_cast<int32_t*>(Allocate(3 * static_cast<uint64_t>(W), sizeof(int32_t)));
    if (lines == nullptr) return kCdcNoMemory;
    MDBG(0x80000009, "", "", "[%s:%d] %s pLinePtV=%p\n", LM_HERE, static_cast<void*>(lines));
    auto rowDiff = [&](int64_t y, int32_t* into) {
        for (int64_t x = 0; x < W; ++x) into[x] = (x >= 1 && x + 1 < W) ? L(x + 1, y) - L(x - 1, y) : 0;
    };
    if (H >= 3) {
        rowDiff(0, lines);
        rowDiff(1, lines + W);
    }
    for (int64_t y = 1; y + 1 < H; ++y) {
        int32_t* r0 = lines + ((y - 1) % 3) * W;
        int32_t* r1 = lines + (y % 3) * W;
        int32_t* r2 = lines + ((y + 1) % 3) * W;
        rowDiff(y + 1, r2);
        auto D = [&](int64_t x) { return L(x, y - 1) - L(x, y + 1); };
        uint8_t* row = dst + y * nDstStep;
        for (int64_t x = 0; x < W; ++x) {
            if (x == 0 || x == W - 1) {
                const int64_t nb = x == 0 ? 1 : W - 2;
                const int v = W >= 2 ? 2 * D(x) + D(nb) : 2 * D(x);
                if (std::abs(v) > sv) row[x] |= kEdgeStrong;
                continue;
            }
            const int v3 = D(x - 1) + D(x) + D(x + 1);
            if (x == 1 || x == W - 2) {
                if (std::abs(v3) > sv) row[x] |= kEdgeStrong;
                continue;
            }
            const int v5 = D(x - 2) + D(x) + D(x + 2);
            bool set = false;
            if (std::abs(v3) > fv) {
                if (std::abs(v3) > sv) {
                    row[x] |= kEdgeStrong;
                    set = true;
                } else if (std::abs(v3) > wv || std::abs(v5) > wv) {
                    row[x] |= kEdgeWeak;
                    set = true;
                }
            }
            const bool mainBand = x >= b && x < W - b;
            if (!set && mainBand && DoDetectHorizontal) {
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

    if (DoUseBackgroundLum && IsBgFound) {
        if (!IsLinePair) {
            const int a = (BackgroundVal <= 87) ? 30 : 26;
            const int lb = 6 * std::min(ld + a, 48);
            const int n = std::min(ld + 24, 56);
            LevelMarks(src, nSrcStep, dst, nDstStep, W, H, b, BackgroundVal, BackgroundValL, BackgroundValR,
                       lb, n, kEdgeLevel, 0xF0);
        } else {
            const int k = 2 * std::min(ld + 4, 56);
            for (int64_t y = 0; y < H; ++y)
                for (int64_t x = 0; x < W; ++x) {
                    const int s = y == 0 ? L(x, 0) + (H > 1 ? L(x, 1) : L(x, 0)) : L(x, y - 1) + L(x, y);
                    if (std::abs(s - 2 * pnSmpLineBg[x]) > k && std::abs(s - 2 * pnSmpLineComBg[x]) > k)
                        dst[y * nDstStep + x] |= kEdgeLevel;
                }
        }
    }
    MDBG(0x80000005, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, 1);
    return kCdcOk;
}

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

void cdcRemoveEdgeSide(uint8_t* map, int64_t W, int64_t H, int64_t step, int64_t column, int64_t row,
                       double angle) {
    if (map == nullptr || W <= 0 || H <= 0 || step < W) return;
    const double t = std::tan(angle * 0.01745329);
    const int64_t s = static_cast<int64_t>(4096.0 * t + (t >= 0 ? 0.5 : -0.5));
    const double x0d = static_cast<double>(column) - t * static_cast<double>(row);
    const int64_t x0 = static_cast<int64_t>(x0d + (x0d >= 0 ? 0.5 : -0.5));
    for (int64_t r = 0; r < H; ++r) {
        const int64_t p = x0 + ((2048 + r * s) >> 12);
        uint8_t* line = map + r * step;
        // One rule for every side: the pixel on the line goes with those beyond it.
        if (angle > 0) {
            if (p >= 0) std::memset(line, 0, static_cast<size_t>(std::min(p + 1, W)));
        } else if (p < W) {
            const int64_t from = std::max<int64_t>(p, 0);
            std::memset(line + from, 0, static_cast<size_t>(W - from));
        }
    }
}

int cdcErodeMask(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep, int64_t dstStep,
                 uint8_t bits, int passes) {
    return Morph<true>(src, dst, W, H, srcStep, dstStep, bits, passes);
}

int cdcDilateMask(const uint8_t* src, uint8_t* dst, int64_t W, int64_t H, int64_t srcStep, int64_t dstStep,
                  uint8_t bits, int passes) {
    return Morph<false>(src, dst, W, H, srcStep, dstStep, bits, passes);
}

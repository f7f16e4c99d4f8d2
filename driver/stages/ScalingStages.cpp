// Scaling stages: nearest neighbour, bilinear and pixel-repeating enlargement.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "driver/stages/CImageProcess.h"
#include "driver/stages/StageSupport.h"

using namespace stages;

namespace {

// Chosen so that a sample of 255 times the full weight, 255 * 2^23, still fits in 32 unsigned
// bits.
constexpr uint32_t kOne = 1u << 23;  // 1.0 of the bilinear weights

using Scale = CImageProcess_Parameter_Scale;

// Line lengths in bytes; a one-bit line ends on a whole byte.
uint64_t LineBytes(uint32_t pixels, uint32_t bits) {
    return (static_cast<uint64_t>(pixels) * bits + 7) / 8;
}

// Running totals since the last Reset. OutputLines uses them only when the page length is known,
// not with a rate fraction.
struct Counters {
    uint32_t dwInputLines;
    uint32_t dwOutputLines;
};

// Output lines for a block of `lines` source lines, the page's total coming out exact.
uint32_t OutputLines(const Scale& p, Counters* c, uint32_t lines) {
    // Without a page length each block is rounded down by itself: 33 lines at 3/2 give 49. Blocks
    // that are a multiple of the denominator come out exact.
    if (p.blYRateFraction)
        return static_cast<uint32_t>(static_cast<uint64_t>(lines) * p.dwYRateFraction[0] /
                                     p.dwYRateFraction[1]);
    c->dwInputLines += lines;
    uint64_t target = static_cast<uint64_t>(c->dwInputLines) * p.dwDestLength / p.dwSrcLength;
    // A page that has delivered any line gets at least one output line, even if the reduction
    // would round it to none.
    if (lines > 0 && target == 0) target = 1;
    // The line made up front counts against the page's total.
    target = std::max<uint64_t>(target, c->dwOutputLines);
    const uint32_t out = static_cast<uint32_t>(target - c->dwOutputLines);
    c->dwOutputLines = static_cast<uint32_t>(target);
    return out;
}

// Checks only the vertical values of the mode in use, each of which ends up as a divisor. `oneBit`
// lets 1-bit data through, which only the nearest-neighbour stage can handle.
bool UsableScale(const Scale& p, bool oneBit) {
    if (p.dwSrcWidth == 0 || p.dwDestWidth == 0) return false;
    if (p.blYRateFraction ? p.dwYRateFraction[0] == 0 || p.dwYRateFraction[1] == 0
                          : p.dwSrcLength == 0 || p.dwDestLength == 0)
        return false;
    return p.dwBitsPerPixel == 8 || p.dwBitsPerPixel == 24 || (oneBit && p.dwBitsPerPixel == 1);
}

struct NearestState {
    Counters counters;
    uint32_t dwMapEntries;
    // For 8 and 24 bits, the source byte of each output byte; for 1 bit, the source pixel of each
    // output pixel.
    int32_t* pMap;
};

struct Tap {
    uint32_t dwIndex;  // source byte (horizontal) or line (vertical, negative in the history)
    uint32_t dwWeight;
};

struct BiLinearState {
    Counters counters;
    // How many source lines before the start of the coming block the next output line lies; a
    // positive value means that it needs the history.
    double dPhase;
    uint32_t dwSamples;       // output bytes per line
    uint32_t dwHistoryLines;  // H
    uint32_t dwHistoryFilled;
    Tap* pHorizontal;  // two per output sample
    // Two per output line of the block. Negative numbers count back into the history, -1 being the
    // line just before the block.
    int64_t* pVerticalLine;
    uint32_t* pVerticalWeight;  // two per output line of the block
    uint32_t dwVerticalCapacity;
    // The last H source lines of earlier blocks, oldest first, so the newest is always in the last
    // place.
    uint8_t* pHistory;
    uint32_t* pRow;
    uint32_t* pAccumulator;
};

// Taps m and m + 1 around position a (a <= last), or `last` alone past it (then true).
bool Taps(double a, int64_t last, int64_t* first, uint32_t* w0, uint32_t* w1) {
    if (a > static_cast<double>(last)) {
        *first = last;
        *w0 = kOne;
        *w1 = 0;
        return true;
    }
    // Must round down rather than towards zero, since vertical positions can be negative: -0.25
    // belongs between lines -1 and 0.
    const double m = std::floor(a);
    *first = static_cast<int64_t>(m);
    *w0 = static_cast<uint32_t>((1.0 - (a - m)) * kOne);
    *w1 = static_cast<uint32_t>((a - m) * kOne);
    return false;
}

}  // namespace

// NearestScale.

void CImageProcess::InitNearestScale(CImageProcess_StageInformation* stage) {
    const Scale& p = Parameter<Scale>(stage);
    if (!UsableScale(p, true)) return Refuse(stage);
    auto* s = AllocatePrivate<NearestState>(stage);
    if (s == nullptr) return;
    const uint32_t channels = p.dwBitsPerPixel == 24 ? 3 : 1;
    // Keeps the width times three channels within the int32_t entries of the map.
    if (p.dwDestWidth > INT32_MAX / 3 || p.dwSrcWidth > INT32_MAX / 3) {
        stage->lError = kNoMemory;
        return;
    }
    s->dwMapEntries = p.dwDestWidth * channels;
    s->pMap = new (std::nothrow) int32_t[s->dwMapEntries];
    if (s->pMap == nullptr) {
        stage->lError = kNoMemory;
        return;
    }
    const float ratio = static_cast<float>(static_cast<double>(p.dwSrcWidth) / p.dwDestWidth);
    for (uint32_t x = 0; x < p.dwDestWidth; ++x) {
        // Rounding may pass the last source pixel when enlarging.
        const uint32_t src =
            std::min(static_cast<uint32_t>(static_cast<float>(x) * ratio + 0.5f), p.dwSrcWidth - 1);
        for (uint32_t c = 0; c < channels; ++c)
            s->pMap[x * channels + c] = static_cast<int32_t>(src * channels + c);
    }
}

void CImageProcess::ResetNearestScale(CImageProcess_StageInformation* stage) {
    // Needed before each page, because the totals are measured against that page's length.
    Private<NearestState>(stage)->counters = Counters{};
}

void CImageProcess::TerminateNearestScale(CImageProcess_StageInformation* stage) {
    auto* s = Private<NearestState>(stage);
    if (s == nullptr) return;
    delete[] s->pMap;
    s->pMap = nullptr;
}

void CImageProcess::DoNearestScale(CImageProcess_StageInformation* stage) {
    const Scale& p = Parameter<Scale>(stage);
    auto* s = Private<NearestState>(stage);
    const uint64_t inLine = LineBytes(p.dwSrcWidth, p.dwBitsPerPixel);
    const uint64_t outLine = LineBytes(p.dwDestWidth, p.dwBitsPerPixel);
    const uint32_t lines = static_cast<uint32_t>(stage->dwInputSize / inLine);
    const uint32_t outLines = OutputLines(p, &s->counters, lines);
    uint8_t* out = Output(stage, outLine * outLines);
    // A block without input lines also yields no output lines and leaves here, which keeps `lines
    // - 1` below from wrapping around.
    if (out == nullptr || outLines == 0) return;
    const bool enlarge = lines < outLines;
    const double ratio = p.blYRateFraction ? static_cast<double>(p.dwYRateFraction[1]) / p.dwYRateFraction[0]
                                           : static_cast<double>(p.dwSrcLength) / p.dwDestLength;
    uint64_t previous = UINT64_MAX;
    for (uint32_t k = 0; k < outLines; ++k) {
        // Enlarging spreads the block's own lines evenly over its output: 4 lines to 6 take 0, 0,
        // 1, 2, 2, 3. Otherwise the position is rounded to the nearest line by the page ratio,
        // counted from the start of the block.
        uint64_t src = enlarge ? static_cast<uint64_t>(k) * lines / outLines
                               : static_cast<uint64_t>(static_cast<double>(k) * ratio + 0.5);
        src = std::min<uint64_t>(src, lines - 1);
        uint8_t* to = out + k * outLine;
        // A repeated source line is copied from the output line above. `previous` starts at a
        // value no line can have, so the first line is always built from the input.
        if (enlarge && src == previous) {
            memcpy(to, to - outLine, outLine);
            continue;
        }
        previous = src;
        const uint8_t* from = stage->pInput + src * inLine;
        if (p.dwBitsPerPixel == 1) {
            // The loop only sets bits, so the line has to start at zero; this also leaves the
            // unused bits of the last byte at 0.
            memset(to, 0, outLine);
            for (uint32_t x = 0; x < p.dwDestWidth; ++x) {
                const uint32_t b = static_cast<uint32_t>(s->pMap[x]);
                if ((from[b / 8] >> (7 - b % 8)) & 1) to[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            }
        } else {
            for (uint32_t i = 0; i < s->dwMapEntries; ++i) to[i] = from[s->pMap[i]];
        }
    }
}

// BiLinearScale.

void CImageProcess::InitBiLinearScale(CImageProcess_StageInformation* stage) {
    const Scale& p = Parameter<Scale>(stage);
    // The vertical step divides by the output lines less one.
    if (!UsableScale(p, false) || (!p.blYRateFraction && p.dwDestLength < 2)) return Refuse(stage);
    // The vertical arrays and their capacity are not set in this method; DoBiLinearScale creates
    // them on demand and so relies on this state starting out cleared.
    auto* s = AllocatePrivate<BiLinearState>(stage);
    if (s == nullptr) return;
    const uint32_t bpp = p.dwBitsPerPixel / 8;
    const uint64_t samples = static_cast<uint64_t>(p.dwDestWidth) * bpp;
    const uint64_t inLine = static_cast<uint64_t>(p.dwSrcWidth) * bpp;
    const double ratio = p.blYRateFraction ? static_cast<double>(p.dwYRateFraction[1]) / p.dwYRateFraction[0]
                                           : static_cast<double>(p.dwSrcLength) / p.dwDestLength;
    if (samples > UINT32_MAX / 2 || ratio > 65536) {
        stage->lError = kNoMemory;
        return;
    }
    s->dwSamples = static_cast<uint32_t>(samples);
    // One line more than the whole lines in a vertical step: a ratio of 2.5 keeps 3.
    s->dwHistoryLines = static_cast<uint32_t>(ratio) + 1;
    s->pHorizontal = new (std::nothrow) Tap[2 * samples];
    s->pHistory = new (std::nothrow) uint8_t[s->dwHistoryLines * inLine]();
    s->pRow = new (std::nothrow) uint32_t[samples];
    s->pAccumulator = new (std::nothrow) uint32_t[samples];
    // Buffers that were obtained stay in the state, and TerminateBiLinearScale frees them.
    if (s->pHorizontal == nullptr || s->pHistory == nullptr || s->pRow == nullptr ||
        s->pAccumulator == nullptr) {
        stage->lError = kNoMemory;
        return;
    }
    const double step = static_cast<double>(p.dwSrcWidth) / p.dwDestWidth;
    for (uint32_t x = 0; x < p.dwDestWidth; ++x) {
        int64_t first;
        uint32_t w0, w1;
        // Enlarging 4 pixels to 8 has a step of 0.5: x = 3 lies at 1.5 and mixes pixels 1 and 2
        // equally, while x = 7 lies at 3.5, past the end, and takes pixel 3 alone.
        Taps(x * step, static_cast<int64_t>(p.dwSrcWidth) - 1, &first, &w0, &w1);
        const uint64_t m = static_cast<uint64_t>(first);
        const uint64_t m1 = std::min<uint64_t>(m + 1, p.dwSrcWidth - 1);  // weight 0 at the last pixel
        for (uint32_t c = 0; c < bpp; ++c) {
            Tap* t = s->pHorizontal + 2 * (static_cast<uint64_t>(x) * bpp + c);
            t[0] = {static_cast<uint32_t>(m * bpp + c), w0};
            t[1] = {static_cast<uint32_t>(m1 * bpp + c), w1};
        }
    }
}

void CImageProcess::ResetBiLinearScale(CImageProcess_StageInformation* stage) {
    auto* s = Private<BiLinearState>(stage);
    s->counters = Counters{};
    s->dPhase = 0;
    s->dwHistoryFilled = 0;
}

void CImageProcess::TerminateBiLinearScale(CImageProcess_StageInformation* stage) {
    auto* s = Private<BiLinearState>(stage);
    if (s == nullptr) return;
    delete[] s->pHorizontal;
    delete[] s->pVerticalLine;
    delete[] s->pVerticalWeight;
    delete[] s->pHistory;
    delete[] s->pRow;
    delete[] s->pAccumulator;
    *s = BiLinearState{};
}

void CImageProcess::DoBiLinearScale(CImageProcess_StageInformation* stage) {
    const Scale& p = Parameter<Scale>(stage);
    auto* s = Private<BiLinearState>(stage);
    const uint32_t bpp = p.dwBitsPerPixel / 8;
    const uint64_t inLine = static_cast<uint64_t>(p.dwSrcWidth) * bpp;
    const uint32_t lines = static_cast<uint32_t>(stage->dwInputSize / inLine);
    const uint32_t outLines = OutputLines(p, &s->counters, lines);
    uint8_t* out = Output(stage, static_cast<uint64_t>(s->dwSamples) * outLines);
    if (out == nullptr) return;
    // The arrays only ever grow. Their old contents need not be carried over, as the taps are
    // worked out anew for each block. After a failed allocation the capacity returns to 0, so that
    // the next block tries again.
    if (outLines > s->dwVerticalCapacity) {
        delete[] s->pVerticalLine;
        delete[] s->pVerticalWeight;
        s->pVerticalLine = new (std::nothrow) int64_t[2ull * outLines];
        s->pVerticalWeight = new (std::nothrow) uint32_t[2ull * outLines];
        s->dwVerticalCapacity = outLines;
        if (s->pVerticalLine == nullptr || s->pVerticalWeight == nullptr) {
            s->dwVerticalCapacity = 0;
            stage->lError = kNoMemory;
            return;
        }
    }
    if (lines == 0) return;
    // With a known length the step runs from first line to last, so the first and last output
    // lines fall on the first and last source lines.
    const double step = p.blYRateFraction ? static_cast<double>(p.dwYRateFraction[1]) / p.dwYRateFraction[0]
                                          : static_cast<double>(p.dwSrcLength - 1) / (p.dwDestLength - 1);
    // Vertical taps; lines before the block come from the history, as far as it reaches.
    const int64_t oldest = -static_cast<int64_t>(std::min(s->dwHistoryFilled, s->dwHistoryLines));
    bool passed = false;
    for (uint32_t k = 0; k < outLines; ++k) {
        const double a = std::max(-s->dPhase + k * step, static_cast<double>(oldest));
        int64_t first;
        uint32_t w0, w1;
        if (Taps(a, static_cast<int64_t>(lines) - 1, &first, &w0, &w1)) passed = true;
        s->pVerticalLine[2 * k] = first;
        s->pVerticalLine[2 * k + 1] = std::min<int64_t>(first + 1, lines - 1);  // weight 0 at the last line
        s->pVerticalWeight[2 * k] = w0;
        s->pVerticalWeight[2 * k + 1] = w1;
    }
    const double next = -s->dPhase + static_cast<double>(outLines) * step;
    s->dPhase = passed ? 0.0 : lines - next;

    for (uint32_t k = 0; k < outLines; ++k) {
        memset(s->pAccumulator, 0, s->dwSamples * sizeof(uint32_t));
        int64_t rowLine = INT64_MIN;
        for (int t = 0; t < 2; ++t) {
            const uint32_t wv = s->pVerticalWeight[2 * k + t];
            if (wv == 0) continue;
            const int64_t line = s->pVerticalLine[2 * k + t];
            if (line != rowLine) {
                const uint8_t* src = line < 0 ? s->pHistory + (s->dwHistoryLines + line) * inLine
                                              : stage->pInput + static_cast<uint64_t>(line) * inLine;
                for (uint32_t i = 0; i < s->dwSamples; ++i) {
                    const Tap* h = s->pHorizontal + 2 * static_cast<uint64_t>(i);
                    s->pRow[i] = src[h[0].dwIndex] * h[0].dwWeight + src[h[1].dwIndex] * h[1].dwWeight;
                }
                rowLine = line;
            }
            // The horizontal result is cut back to 0 to 255 before the vertical weight is applied,
            // as otherwise the product would not fit in 32 bits. Fractions are dropped: 100 and
            // 103 mixed equally give 101.
            for (uint32_t i = 0; i < s->dwSamples; ++i) s->pAccumulator[i] += (s->pRow[i] >> 23) * wv;
        }
        uint8_t* to = out + static_cast<uint64_t>(k) * s->dwSamples;
        for (uint32_t i = 0; i < s->dwSamples; ++i)
            to[i] = static_cast<uint8_t>(std::min(s->pAccumulator[i] >> 23, 255u));
    }

    // The last H lines become the history, the older ones moving up when the block is shorter.
    const uint32_t keep = std::min(lines, s->dwHistoryLines);
    const uint64_t moved = static_cast<uint64_t>(s->dwHistoryLines - keep) * inLine;
    memmove(s->pHistory, s->pHistory + keep * inLine, moved);
    memcpy(s->pHistory + moved, stage->pInput + (lines - keep) * inLine, keep * inLine);
    s->dwHistoryFilled = std::min(s->dwHistoryFilled + lines, s->dwHistoryLines);
}

// HighQualityScaleUp.

void CImageProcess::InitHighQualityScaleUp(CImageProcess_StageInformation* stage) {
    const Scale& p = Parameter<Scale>(stage);
    // This stage works from the two lengths alone and does not look at the rate fraction, so both
    // must be nonzero.
    if (p.dwSrcWidth == 0 || p.dwDestWidth == 0 || p.dwSrcLength == 0 || p.dwDestLength == 0 ||
        (p.dwBitsPerPixel != 8 && p.dwBitsPerPixel != 24))
        Refuse(stage);
}

void CImageProcess::ResetHighQualityScaleUp(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}

void CImageProcess::DoHighQualityScaleUp(CImageProcess_StageInformation* stage) {
    const Scale& p = Parameter<Scale>(stage);
    const uint32_t bpp = p.dwBitsPerPixel / 8;
    const uint64_t inLine = static_cast<uint64_t>(p.dwSrcWidth) * bpp;
    const uint64_t outLine = static_cast<uint64_t>(p.dwDestWidth) * bpp;
    const uint64_t lines = stage->dwInputSize / inLine;
    // Each block is scaled by itself and rounded down: 10 lines at 200 to 300 give 15. No position
    // is carried over to the next block, which is why Reset has nothing to do.
    const uint64_t outLines = lines * p.dwDestLength / p.dwSrcLength;
    uint8_t* out = Output(stage, outLine * outLines);
    if (out == nullptr) return;
    // Exact integer ratios, so that whole-number enlargements never fall a pixel short.
    for (uint64_t i = 0; i < outLines; ++i) {
        const uint64_t src = std::min<uint64_t>(i * p.dwSrcLength / p.dwDestLength, lines - 1);
        const uint8_t* from = stage->pInput + src * inLine;
        uint8_t* to = out + i * outLine;
        for (uint64_t x = 0; x < p.dwDestWidth; ++x) {
            // Enlarging 3 pixels to 9 takes x = 7 to 7 * 3 / 9 = 2, so each source pixel is
            // repeated exactly three times.
            const uint64_t sx = std::min<uint64_t>(x * p.dwSrcWidth / p.dwDestWidth, p.dwSrcWidth - 1);
            memcpy(to + x * bpp, from + sx * bpp, bpp);
        }
    }
}

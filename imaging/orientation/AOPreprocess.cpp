// The orientation driver: from one page (pixels, pixel code, stride, dpi), the search and excluded areas
// in page pixels and the mode word, the page angle in whole degrees 0..359 that turns the page upright
// counter-clockwise, or -1. Blocks of 600 x step page pixels are sampled into 600 x 600 two-level work
// images, traced, and their glyphs vote into 360 one-degree bins.
#include "orientation/AOPreprocess.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "orientation/AOContourPositionRecognition.h"
#include "orientation/AOanalysis.h"
#include "orientation/shape/AOShapeAnalysis.h"

namespace {

// Finds a page's orientation by letting glyphs vote, block by block, until one direction is clear.
// AOPProc holds the module lock and hands the page to an OrientationRun, which allocates the
// buffers, builds the block grid, measures a gray band for each block and then sweeps the blocks
// in one or more passes. For a block, BlockPass binarises, traces contours, estimates the
// text-line angle, and matches first templates and then shapes. The votes stay in one array across
// blocks and passes, so later blocks build on earlier ones. The first block that leaves a clear
// result ends the run; otherwise the gathered votes are judged once more at the end.
constexpr uint32_t kAOLog = 0x80000001;

// One log line "[AOPreprocess:line] text".
__attribute__((format(printf, 2, 3))) void AOLogLine(int line, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off, so a long message cannot overrun the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    MDBG(kAOLog, "", "", "[%s:%d] %s", "AOPreprocess", line, text);
}
// A macro, so that __LINE__ is the line of the logging call and not that of AOLogLine.
#define AO_LOG(...) AOLogLine(__LINE__, __VA_ARGS__)

// Codes 8 and 16 both take four bytes and differ in where the colour bytes start. A 1-bit or
// unknown code gives 0, which makes AORowStride fall back on the given stride.
int32_t BytesPerPixel(int32_t code) {
    switch (code) {
        case 2:
            return 1;
        case 4:
            return 3;
        case 8:
        case 16:
            return 4;
        default:
            return 0;
    }
}

// Gray level of pixel x of a row of an 8-, 24- or 32-bit page of pixel code Code.
template <int32_t Code>
inline int32_t GrayOf(const uint8_t* row, int32_t x) {
    if (Code == 2) return row[x];
    if (Code == 4) {
        const uint8_t* p = row + 3 * x;
        // The weights add up to 32, so the shift by 5 keeps the result in 0..255: three bytes of
        // 255 give 255 again.
        return (10 * p[0] + 19 * p[1] + 3 * p[2]) >> 5;
    }
    const uint8_t* p = row + 4 * x;
    if (Code == 8) return (10 * p[0] + 19 * p[1] + 3 * p[2]) >> 5;
    // Code 16 has its three weighted bytes at 1..3 and passes over byte 0.
    return (10 * p[1] + 19 * p[2] + 3 * p[3]) >> 5;
}

// Picks the code at run time for the sparse histogram samples. Code 16 is the default branch, so
// other codes must be turned away beforehand, as AOPrepareBlock does.
int32_t GrayAt(const uint8_t* row, int32_t x, int32_t code) {
    switch (code) {
        case 2:
            return GrayOf<2>(row, x);
        case 4:
            return GrayOf<4>(row, x);
        case 8:
            return GrayOf<8>(row, x);
        default:
            return GrayOf<16>(row, x);
    }
}

inline int32_t BitAt(const uint8_t* row, int32_t x) {
    // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 5.
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

// The work image's marks: sampled pixel (x, y) of the block, at page pixel (l + x step, t + y step), is
// marked when it is black (1-bit page) or its gray lies strictly inside the band. One loop a pixel code,
// so that the code is not looked at for every pixel.
template <int32_t Code>
void MarkBand(const uint8_t* src, int32_t stride, int32_t l, int32_t t, int32_t step, int32_t cols,
              int32_t rows, int32_t bandLow, int32_t bandHigh, uint8_t mark, uint8_t* img) {
    for (int32_t y = 0; y < rows; ++y) {
        // The row offset is formed in 64 bits, since row times stride can pass the int32 range on
        // a large page.
        const uint8_t* row = src + static_cast<int64_t>(t + y * step) * stride;
        uint8_t* out = img + y * kAOWorkSide;
        for (int32_t x = 0; x < cols; ++x) {
            const int32_t px = l + x * step;
            bool in;
            if (Code == 1) {
                in = BitAt(row, px) == 0;
            } else {
                const int32_t g = GrayOf<Code>(row, px);
                in = g > bandLow && g < bandHigh;
            }
            // Pixels out of the band keep the fill that AOBinarizeBlock laid down first.
            if (in) out[x] = mark;
        }
    }
}

}  // namespace

// Steps to the eight neighbours in a 600-wide image, clockwise from the upper left: even indexes
// are diagonal, odd ones straight. The order must match kDx and kDy, because the tracer moves its
// index and its coordinates by the same direction number.
const int32_t kAONeighbourOffsets[8] = {-601, -600, -599, 1, 601, 600, 599, -1};

int32_t AORowStride(int32_t pixelCode, int32_t width, int32_t bytesPerLine) {
    if (pixelCode == 1) return bytesPerLine;
    const int64_t packed = static_cast<int64_t>(width) * BytesPerPixel(pixelCode);
    // A given stride shorter than the packed row is replaced: a 24-bit page 100 wide with a stride
    // of 0 gets 300, with 304 it keeps 304.
    return bytesPerLine >= packed ? bytesPerLine : static_cast<int32_t>(packed);
}

// Returns the votes of the winning bin and stores its angle, or 0 and -1 when no bin holds a vote.
// The tallest bin wins unless a second one, more than 6 degrees away, has the heavier
// surroundings. With 70 votes at 90 alone and 30, 65, 30 at 269..271, the seven-bin sums are 70
// and 125, so 270 wins with 65.
int32_t AODecideAngle(const int32_t* v, int32_t* piAngle) {
    int32_t best = -1, bestCount = 0, bestSum = 0;
    int32_t second = -1, secondCount = 0, secondSum = 0;
    int32_t total = 0;
    for (int32_t i = 0; i < 360; ++i) {
        if (v[i] == 0) continue;
        total += v[i];
        int32_t s = 0;
        // The window of seven bins wraps round the circle, so votes at 359 and 1 support each
        // other.
        for (int32_t k = -3; k <= 3; ++k) s += v[(i + k + 360) % 360];
        if (s < bestSum) continue;
        if (v[i] > bestCount) {
            best = i;
            bestCount = v[i];
            bestSum = s;
        } else if (s >= secondSum && v[i] > secondCount) {
            second = i;
            secondCount = v[i];
            secondSum = s;
        }
    }
    if (second >= 0) {
        // A best bin with over 40 percent of the votes and over twice the second's count is kept
        // whatever the sums say.
        const bool dominant = bestCount > 0.4 * total && bestCount > 2 * secondCount;
        const int32_t d = std::abs(best - second);
        // Both distances are tested because the bins form a circle: 358 and 2 differ by 356 but
        // lie 4 degrees apart, and count as the same direction.
        if (!dominant && d > 6 && 360 - d > 6 && secondCount >= 60 && secondSum > bestSum) {
            *piAngle = second;
            // Callers ask for more than 60 votes, so a second bin accepted with exactly 60 reports
            // 61 to get past that test.
            return secondCount == 60 ? 61 : secondCount;
        }
    }
    *piAngle = best;
    return bestCount;
}

// Compares the votes within 5 degrees of the angle with those round the other three quarter turns.
// With times above 0 the angle needs that multiple of the strongest other quarter; with 0 or less
// the others must be empty. In both cases it must also lead by 60, so 90 against 30 passes for
// times 3 and 50 against 0 fails. An undecided angle of -1 is refused.
bool AOQuarterDominates(const int32_t* v, int32_t angle, int32_t times) {
    constexpr int32_t kAOClearLead = 60;
    if (angle < 0 || angle >= 360) return false;
    int32_t q[4] = {};
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t d = -5; d <= 5; ++d) q[k] += v[((angle + 90 * k + d) % 360 + 360) % 360];
    const int32_t other = std::max({q[1], q[2], q[3]});
    const bool leads = times > 0 ? int64_t{q[0]} >= int64_t{times} * other : other == 0;
    return leads && q[0] - other >= kAOClearLead;
}

// ---- block grid ----

namespace {

// Cuts the page into square blocks, optionally with further blocks centred on the seams between
// them, and orders them so that an early decision rests on samples from across the page.
class BlockGrid {
  public:
    BlockGrid(int32_t w, int32_t h, int32_t dpi) : w_(w), h_(h) {
        // Brings high resolutions down to 300 dpi or a little above: 600 dpi gives step 2 and
        // blocks of 1200 page pixels, while 450 dpi still gives step 1.
        step_ = dpi > 300 ? dpi / 300 : 1;
        m_ = 600 * step_;
        half_ = m_ / 2;
        // Rounded up, so the last column and row may reach past the page: a width of 2480 with
        // blocks of 600 gives 5 columns.
        cols_ = (w + m_ - 1) / m_;
        rows_ = (h + m_ - 1) / m_;
    }
    int32_t Build(bool overlapped, const int32_t* search, const int32_t* exclude, int32_t* piStep,
                  AOPBlock** ppBlocks, int32_t* piCount) {
        *piStep = step_;
        // Overlapped centres lie half a block apart, from half a block in to half a block before
        // the end, hence 2n - 1 on an axis. A grid of 5 by 7 becomes 9 by 13, or 117 blocks. The
        // count must agree with the loops below, which fill the array without a bounds test.
        const int32_t n = overlapped ? (2 * cols_ - 1) * (2 * rows_ - 1) : cols_ * rows_;
        *ppBlocks = nullptr;
        *piCount = 0;
        auto* blocks = static_cast<AOPBlock*>(
            AllocateMemory(nullptr, static_cast<uint64_t>(std::max(n, 1)) * sizeof(AOPBlock), 0x40));
        if (blocks == nullptr) {
            AO_LOG("Error! Allocate memory failed.\n");
            return -4001;
        }
        int32_t k = 0;
        const int32_t stride = overlapped ? half_ : m_;
        for (int32_t j = 0, y = half_; y < rows_ * m_; ++j, y += stride) {
            for (int32_t i = 0, x = half_; x < cols_ * m_; ++i, x += stride) {
                blocks[k].iCenterX = x;
                blocks[k].iCenterY = y;
                // An odd index puts the centre on a border of the plain grid: 1 marks a vertical
                // seam, 2 a horizontal one, 3 a crossing of both. SeamPasses uses this to keep a
                // glyph from being counted again in neighbouring blocks.
                blocks[k].iSeam = overlapped ? (i % 2) + 2 * (j % 2) : 0;
                ++k;
            }
        }
        OrderAndClassify(blocks, k, search, exclude);
        *ppBlocks = blocks;
        *piCount = k;
        // The array now belongs to the caller; OrientationRun frees it in Release.
        return 0;
    }

  private:
    // Orders the blocks and then gives them their box and status. Place p takes the remaining
    // block nearest to anchor p % 9; the anchors run centre, middle of top, bottom, left and
    // right, then the corners. A run that ends early has thus seen spread-out parts of the page.
    void OrderAndClassify(AOPBlock* b, int32_t n, const int32_t* s, const int32_t* e) const {
        const int32_t ax[9] = {w_ / 2, w_ / 2,     w_ / 2,     w_ / 6, 5 * w_ / 6,
                               w_ / 6, 5 * w_ / 6, 5 * w_ / 6, w_ / 6};
        const int32_t ay[9] = {h_ / 2, h_ / 6,     5 * h_ / 6, h_ / 2,    h_ / 2,
                               h_ / 6, 5 * h_ / 6, h_ / 6,     5 * h_ / 6};
        for (int32_t p = 0; p < n; ++p) {
            const int32_t a = p % 9;
            int32_t pick = p;
            int64_t bestD = -1;
            for (int32_t q = p; q < n; ++q) {
                // Held in 64 bits because the squared distances of large pages do not fit in 32.
                const int64_t dx = b[q].iCenterX - ax[a], dy = b[q].iCenterY - ay[a];
                const int64_t d = dx * dx + dy * dy;
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    pick = q;
                }
            }
            // Swapping these three fields is enough, as the box and status are derived after the
            // block has its final place. A field set in Build needs a swap here as well.
            std::swap(b[p].iCenterX, b[pick].iCenterX);
            std::swap(b[p].iCenterY, b[pick].iCenterY);
            std::swap(b[p].iSeam, b[pick].iSeam);
            AOPBlock& k = b[p];
            k.iLeft = k.iCenterX - half_;
            k.iTop = k.iCenterY - half_;
            // Right and bottom are inclusive, here and in the tests below.
            k.iRight = k.iLeft + m_ - 1;
            k.iBottom = k.iTop + m_ - 1;
            const bool inside = k.iLeft >= s[0] && k.iRight <= s[2] && k.iTop >= s[1] && k.iBottom <= s[3];
            const bool clear = k.iLeft > e[2] || k.iRight < e[0] || k.iTop > e[3] || k.iBottom < e[1];
            const bool outside = k.iLeft > s[2] || k.iRight < s[0] || k.iTop > s[3] || k.iBottom < s[1];
            const bool covered = k.iLeft >= e[0] && k.iRight <= e[2] && k.iTop >= e[1] && k.iBottom <= e[3];
            // Status 0 needs no area test for its contours, 1 needs one for each, and 2 is
            // skipped. A block reaching past the page gets 1 even when the whole page is searched:
            // 2400..2999 does not fit in 0..2479.
            k.iStatus = inside && clear ? 0 : (outside || covered) ? 2 : 1;
        }
    }
    int32_t w_, h_, step_, m_, half_, cols_, rows_;
};

}  // namespace

int32_t AOBuildBlockGrid(int32_t w, int32_t h, int32_t dpi, int32_t sl, int32_t st, int32_t sr, int32_t sb,
                         int32_t el, int32_t et, int32_t er, int32_t eb, int32_t* piStep, AOPBlock** ppBlocks,
                         int32_t* piCount) {
    const int32_t s[4] = {sl, st, sr, sb}, e[4] = {el, et, er, eb};
    return BlockGrid(w, h, dpi).Build(false, s, e, piStep, ppBlocks, piCount);
}

int32_t AOBuildOverlappedBlockGrid(int32_t w, int32_t h, int32_t dpi, int32_t sl, int32_t st, int32_t sr,
                                   int32_t sb, int32_t el, int32_t et, int32_t er, int32_t eb,
                                   int32_t* piStep, AOPBlock** ppBlocks, int32_t* piCount) {
    // The overlapped grid serves mode bits 1 and 8; the arguments are otherwise those of the plain
    // grid.
    const int32_t s[4] = {sl, st, sr, sb}, e[4] = {el, et, er, eb};
    return BlockGrid(w, h, dpi).Build(true, s, e, piStep, ppBlocks, piCount);
}

// ---- block preparation ----

int32_t AOSmoothHistogram(int32_t* bins) {
    int32_t work[256];
    auto sweep = [](const int32_t* in, int32_t* out) {
        // The end bins have one neighbour, so they are weighted 2 to 1 over 3 in place of 1, 2, 1
        // over 4.
        out[0] = (2 * in[0] + in[1]) / 3;
        out[255] = (2 * in[255] + in[254]) / 3;
        for (int32_t i = 1; i < 255; ++i) out[i] = (in[i - 1] + 2 * in[i] + in[i + 1]) / 4;
    };
    // Twenty sweeps in all, done in pairs so that the result ends up in bins. Integer division
    // rounds down, so thinly filled bins fade: a lone count of 1 becomes 2 / 4 = 0 in the first
    // sweep.
    for (int32_t r = 0; r < 10; ++r) {
        sweep(bins, work);
        sweep(work, bins);
    }
    return 0;
}

namespace {

struct Peaks {
    int32_t valleys[256];
    int32_t nValleys = 0;
    // Stays -1 when no peak above 0 is found, as when smoothing has emptied the bins.
    int32_t highest = -1;
};

// Valleys and the highest peak of the smoothed bins.
void FindPeaks(const int32_t* b, Peaks* out) {
    // The state is 1 while rising, -1 while falling and 0 at the start; q is where the current
    // level stretch began. A turn is placed in the middle of its stretch: in 5, 2, 2, 2, 7 the
    // valley falls on bin (1 + 3) / 2 = 2.
    int32_t state = 0, q = 0, height = 0;
    auto peak = [&](int32_t at) {
        // The strict comparison keeps the leftmost of equally high peaks.
        if (b[at] > height) out->highest = at, height = b[at];
    };
    for (int32_t i = 0; i < 254; ++i) {
        if (b[i] < b[i + 1]) {
            if (state != 1) {
                out->valleys[out->nValleys++] = (q + i) / 2;
                state = 1;
            }
            q = i + 1;
        } else if (b[i] > b[i + 1]) {
            if (state != -1) {
                peak((q + i) / 2);
                state = -1;
            }
            q = i + 1;
        }
    }
    // The last pair is settled apart from the loop, because a level stretch can reach bin 255 with
    // no later change to close it. After a fall that turns level at bin 200, the valley is put at
    // 227.
    if (b[254] > b[255]) {
        if (state != 1) out->valleys[out->nValleys++] = (q + 255) / 2;
    } else {
        if (state != -1) peak((q + 255) / 2);
        if (b[254] == b[255] && state != 1) out->valleys[out->nValleys++] = (q + 255) / 2;
    }
}

// Finds where the peak at p ends on both sides. From p it walks outwards to the first empty bin,
// the last bin before a rise, or a level stretch below half the peak's height.
void PeakExtent(const int32_t* b, const Peaks& pk, int32_t p, int32_t* pl, int32_t* pr) {
    const int32_t half = b[p] / 2;
    int32_t l = 0, r = 255;
    // Stops at 2 because the plateau test reads two bins further out; the walk to the right stops
    // at 253 for the same reason.
    for (int32_t c = p; c >= 2; --c) {
        if (b[c - 1] == 0) {
            l = c - 1;
            break;
        }
        if (b[c - 1] > b[c]) {
            l = c;
            break;
        }
        if (b[c] < half && b[c - 1] == b[c] && b[c - 1] <= b[c - 2]) {
            l = c;
            break;
        }
    }
    for (int32_t c = p; c <= 253; ++c) {
        if (b[c + 1] == 0) {
            r = c + 1;
            break;
        }
        if (b[c + 1] > b[c]) {
            r = c;
            break;
        }
        if (b[c] < half && b[c + 1] == b[c] && b[c + 1] <= b[c + 2]) {
            r = c;
            break;
        }
    }
    int32_t vl = 0, vr = 255;
    for (int32_t i = 0; i < pk.nValleys; ++i) {
        const int32_t v = pk.valleys[i];
        if (v < p) vl = std::max(vl, v);
        if (v > p) vr = std::min(vr, v);
    }
    // An edge that is not an empty bin moves halfway to the nearest valley on its side: 80 with a
    // valley at 60 becomes 70. With no valley on that side, bin 0 or 255 takes its place.
    if (b[l] != 0) l = (l + vl) / 2;
    if (b[r] != 0) r = (r + vr) / 2;
    *pl = l;
    *pr = r;
}

}  // namespace

int32_t AOPrepareBlock(const uint8_t* src, int32_t w, int32_t h, int32_t code, int32_t bpl, int32_t s,
                       const AOPBlock& box, int32_t* hist, int32_t* low, int32_t* high) {
    // Turns unknown codes away before GrayAt, whose default branch would read them as four-byte
    // pixels.
    if (code != 1 && code != 2 && code != 4 && code != 8 && code != 16) return -1;
    const int32_t xs = std::max(box.iLeft, 0), ys = std::max(box.iTop, 0);
    const int32_t xe = std::min(box.iRight, w - 1), ye = std::min(box.iBottom, h - 1);
    const int32_t n = ye - ys + 1, k = xe - xs + 1;
    const int32_t stride = AORowStride(code, w, bpl);
    if (code == 1) {
        for (int32_t dy = 0; dy < n; dy += s) {
            const uint8_t* row = src + static_cast<int64_t>(ys + dy) * stride;
            // The histogram is added to and not cleared, so it must hold zeros on entry. A 1-bit
            // page fills just bins 0 and 255.
            for (int32_t x = xs; x <= xe; x += s) hist[255 * BitAt(row, x)] += 1;
        }
        // The band takes in the rarer of the two values. On a 1-bit page it feeds just the count
        // test in AOBinarizeBlock, since MarkBand goes by the bit itself.
        if (hist[0] > hist[255])
            *low = 128, *high = 256;
        else
            *low = -1, *high = 128;
        return 0;
    }
    // One sample in nine of the work image's pixels is enough for a histogram.
    for (int32_t dy = 0; dy < n; dy += 3 * s) {
        const uint8_t* row = src + static_cast<int64_t>(ys + dy) * stride;
        for (int32_t dx = 0; dx < k; dx += 3 * s) hist[GrayAt(row, xs + dx, code)] += 1;
    }
    int32_t b[256];
    // The smoothing works on a copy, because AOBinarizeBlock later needs the real counts.
    std::memcpy(b, hist, sizeof b);
    AOSmoothHistogram(b);
    Peaks pk;
    FindPeaks(b, &pk);
    int32_t t = 128, lowCount = 0, highCount = 0;
    // Moves the threshold ten times to the midpoint between the mean grays on its two sides. With
    // equal groups at 40 and 200 it goes from 128 to 120 and stays there. An empty side counts as
    // mean 0.
    for (int32_t it = 0; it < 10; ++it) {
        int64_t ls = 0, hs = 0;
        lowCount = highCount = 0;
        for (int32_t i = 0; i < 256; ++i) {
            if (i < t)
                lowCount += b[i], ls += static_cast<int64_t>(i) * b[i];
            else
                highCount += b[i], hs += static_cast<int64_t>(i) * b[i];
        }
        const int64_t lm = lowCount > 0 ? ls / lowCount : 0, hm = highCount > 0 ? hs / highCount : 0;
        t = static_cast<int32_t>((lm + hm) / 2);
    }
    int32_t pl = 0, pr = 0;
    if (pk.highest >= 0) PeakExtent(b, pk, pk.highest, &pl, &pr);
    // More than nine tenths below the threshold means a dark page with light glyphs, so the band
    // is taken from the upper end instead of the lower.
    const bool dark = lowCount > 0.9 * (lowCount + highCount);
    // A threshold inside the highest peak would cut through the background, so the band stops at
    // the peak's edge. With a peak over 150..240 and a threshold of 170 on a light page, the band
    // is -1 to 150 and marks grays 0..149. Both ends are exclusive, which is why -1 and 256 appear
    // as limits.
    if (pl < t && t < pr) {
        if (dark)
            *low = pr, *high = 256;
        else
            *low = -1, *high = pl;
    } else {
        if (dark)
            *low = t, *high = 256;
        else
            *low = -1, *high = t;
    }
    return 0;
}

// ---- binarisation ----

int32_t AOBinarizeBlock(const uint8_t* src, int32_t w, int32_t h, int32_t code, int32_t bpl, int32_t step,
                        int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t* img,
                        int32_t bandLow, int32_t bandHigh, const int32_t* hist, uint8_t invert) {
    int32_t total = 0, band = 0;
    for (int32_t i = 0; i < 256; ++i) {
        total += hist[i];
        const bool in = i > bandLow && i < bandHigh;
        if (invert ? !in : in) band += hist[i];
    }
    // With at most nine samples in the band or outside it there is nothing to trace. The block is
    // given up on its histogram alone, before the work image is touched.
    if (band <= 9 || total - band <= 9) return 3;
    // Inverting swaps the two values, so that what lies outside the band becomes foreground for
    // the tracer.
    const uint8_t fill = invert ? 255 : 0, marked = invert ? 0 : 255;
    std::memset(img, fill, kAOWorkPixels);
    const int32_t l = std::max(left, 0), t = std::max(top, 0);
    const int32_t r = std::min(right, w - 1), b = std::min(bottom, h - 1);
    // At the page's edge fewer samples exist: columns 2400..2479 at step 1 give 80, and the rest
    // of the work image keeps the fill.
    const int32_t cols = std::min((r - l + 1) / step, kAOWorkSide),
                  rows = std::min((b - t + 1) / step, kAOWorkSide);
    const int32_t stride = AORowStride(code, w, bpl);
    const auto mark = code == 1    ? MarkBand<1>
                      : code == 2  ? MarkBand<2>
                      : code == 4  ? MarkBand<4>
                      : code == 8  ? MarkBand<8>
                      : code == 16 ? MarkBand<16>
                                   : nullptr;
    if (mark != nullptr) mark(src, stride, l, t, step, cols, rows, bandLow, bandHigh, marked, img);
    // The outermost frame is cleared after marking, also in an inverted image. The tracer reads
    // eight neighbours without a bounds test and relies on this frame to keep it inside.
    for (int32_t i = 0; i < kAOWorkSide; ++i) {
        img[i] = img[(kAOWorkSide - 1) * kAOWorkSide + i] = 0;
        img[i * kAOWorkSide] = img[i * kAOWorkSide + kAOWorkSide - 1] = 0;
    }
    return 0;
}

// ---- contour tracing ----

namespace {

const int32_t kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
const int32_t kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

int32_t NextDirection(int32_t b) {
    // Given the direction back to the previous pixel, returns where the clockwise scan resumes:
    // one further after a diagonal step, two after a straight one. A step to the right (3) leaves
    // the previous pixel at 7, so the scan goes on at 1, upwards.
    return (b % 2 == 0 ? b + 1 : b + 2) % 8;
}

// First foreground neighbour of pixel p clockwise from direction s, or -1.
int32_t FirstForeground(const uint8_t* img, int32_t p, int32_t s, const int32_t* off) {
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t d = (s + i) % 8;
        if (img[p + off[d]] != 0) return d;
    }
    return -1;
}

}  // namespace

// Follows one border and writes its points behind those already in the store, without raising the
// store's count; the caller does that if it keeps the contour. Returns the number of points, 1 for
// a lone pixel, or 0 when the store is full. The start point is written again at the end, so a
// blob of two pixels gives 3 points. Marks in visited remain even if the contour is dropped.
int32_t AOTraceContour(int32_t x0, int32_t y0, const uint8_t* img, int32_t d0, const int32_t* off,
                       uint8_t* visited, AOPList* store) {
    auto* pts = static_cast<AOPoint*>(store->pItems) + store->iCount;
    const int32_t room = store->iCapacity - store->iCount;
    if (room < 1) return 0;
    const int32_t start = y0 * kAOWorkSide + x0;
    int32_t n = 0;
    pts[n++] = {x0, y0};
    const int32_t f = FirstForeground(img, start, (d0 + 1) % 8, off);
    visited[start] = 1;
    if (f < 0) return 1;
    int32_t s = NextDirection(d0);
    int32_t p = start, x = x0, y = y0;
    for (;;) {
        // This finds a neighbour, since a pixel that was stepped onto has at least the one it was
        // reached from.
        const int32_t k = FirstForeground(img, p, s, off);
        p += off[k];
        x += kDx[k];
        y += kDy[k];
        if (n >= room) return 0;
        pts[n++] = {x, y};
        visited[p] = 1;
        s = NextDirection((k + 4) % 8);
        // Being back at the start is not enough: a shape that narrows to one pixel there passes it
        // more than once. The trace ends when the next step would also repeat the first one.
        if (p == start && FirstForeground(img, p, s, off) == f) break;
    }
    return n;
}

void AOGetContourBox(const AOPoint* pts, int32_t count, AOContour* c) {
    // Reads the first point unasked, so count must be at least 1.
    c->iMinX = c->iMaxX = pts[0].x;
    c->iMinY = c->iMaxY = pts[0].y;
    for (int32_t i = 1; i < count; ++i) {
        c->iMinX = std::min(c->iMinX, pts[i].x);
        c->iMaxX = std::max(c->iMaxX, pts[i].x);
        c->iMinY = std::min(c->iMinY, pts[i].y);
        c->iMaxY = std::max(c->iMaxY, pts[i].y);
    }
    // The bounds are inclusive and the centre rounds down: 10..15 gives centre 12 and width 6.
    c->iCenterX = (c->iMinX + c->iMaxX) / 2;
    c->iCenterY = (c->iMinY + c->iMaxY) / 2;
    c->iWidth = c->iMaxX - c->iMinX + 1;
    c->iHeight = c->iMaxY - c->iMinY + 1;
}

namespace {

// Whether one of the eight bytes of v is 0.
inline bool HasZeroByte(uint64_t v) {
    // Subtracting 1 sets the top bit of a zero byte, and ~v cancels bytes that had it set already,
    // such as 255. A borrow can flag a neighbouring byte too, but only beside a real zero, so the
    // yes or no is right.
    return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) != 0;
}

// Scans a work image row by row, starts a trace at border pixels not yet visited, and sorts the
// contours into outer ones and holes.
class ContourScanner {
  public:
    ContourScanner(const uint8_t* img, uint8_t* visited, const int32_t* off, AOPList* pts, AOPList* outer,
                   AOPList* inner, const AOTraceArea* area)
        : img_(img), visited_(visited), off_(off), pts_(pts), outer_(outer), inner_(inner) {
        if (area != nullptr) {
            const int32_t s = area->step;
            auto cx = [&](int32_t v) { return (v - area->blockLeft) / s; };
            auto cy = [&](int32_t v) { return (v - area->blockTop) / s; };
            hasArea_ = true;
            // The areas are turned from page pixels into this block's work pixels: at step 2 with
            // the block starting at 1200, page column 1799 becomes 299.
            a_[0] = cx(area->sl), a_[1] = cy(area->st), a_[2] = cx(area->sr), a_[3] = cy(area->sb);
            a_[4] = cx(area->el), a_[5] = cy(area->et), a_[6] = cx(area->er), a_[7] = cy(area->eb);
        }
    }
    void Run() {
        const uint8_t* img = img_;
        // Row and column 0 and 599 are the cleared frame, so no contour starts there.
        for (int32_t y = 1; y <= 598; ++y) {
            for (int32_t x = 1; x <= 598; ++x) {
                const int32_t p = y * kAOWorkSide + x;
                // Eight pixels at a time where none can start a contour: all background, or no background
                // above or below any of them.
                if (x + 8 <= 599) {
                    uint64_t at = 0, up = 0, down = 0;
                    std::memcpy(&at, img + p, 8);
                    std::memcpy(&up, img + p - kAOWorkSide, 8);
                    std::memcpy(&down, img + p + kAOWorkSide, 8);
                    if (at == 0 || (!HasZeroByte(up) && !HasZeroByte(down))) {
                        // The loop's own increment adds the eighth pixel.
                        x += 7;
                        continue;
                    }
                }
                if (img[p] == 0 || visited_[p] != 0) continue;
                // Background above marks a top edge, so the trace starts with the upper
                // neighbours. Otherwise background below marks the upper rim of a hole, and
                // direction 4 starts the trace with the lower ones.
                if (img[p - kAOWorkSide] == 0) {
                    Trace(x, y, 0, false);
                } else if (img[p + kAOWorkSide] == 0 && inner_->iCount < inner_->iCapacity) {
                    Trace(x, y, 4, true);
                }
            }
        }
    }

  private:
    void Trace(int32_t x, int32_t y, int32_t d0, bool innerOnly) {
        const int32_t n = AOTraceContour(x, y, img_, d0, off_, visited_, pts_);
        // Returning before the store's count is raised lets the next trace overwrite these points.
        // This drops specks, very long borders, and traces that found the store full and returned
        // 0.
        if (n < 6 || n > 999) return;
        AOContour c{};
        c.pPoints = static_cast<AOPoint*>(pts_->pItems) + pts_->iCount;
        c.iPointCount = n;
        AOGetContourBox(c.pPoints, n, &c);
        if (!InArea(c)) return;
        // The scan runs downwards, so it meets an outer border first on its topmost row. A trace
        // that reaches above its starting row began on the lower rim of a hole and goes to the
        // inner list.
        AOPList* list = innerOnly || c.iMinY != y ? inner_ : outer_;
        if (list->iCount >= list->iCapacity) return;
        static_cast<AOContour*>(list->pItems)[list->iCount++] = c;
        // The points are claimed last, once the contour is really in a list; its pPoints refers to
        // this stretch of the store.
        pts_->iCount += n;
    }
    bool InArea(const AOContour& c) const {
        if (!hasArea_) return true;
        // The contour must lie wholly in the search area and must not touch the excluded one.
        const bool inside = c.iMinX >= a_[0] && c.iMaxX <= a_[2] && c.iMinY >= a_[1] && c.iMaxY <= a_[3];
        const bool clear = a_[6] < c.iMinX || c.iMaxX < a_[4] || a_[7] < c.iMinY || c.iMaxY < a_[5];
        return inside && clear;
    }
    const uint8_t* img_;
    uint8_t* visited_;
    const int32_t* off_;
    AOPList *pts_, *outer_, *inner_;
    bool hasArea_ = false;
    int32_t a_[8] = {};
};

}  // namespace

int32_t AOTraceBlockContours(const uint8_t* img, uint8_t* visited, const int32_t* off, AOPList* pts,
                             AOPList* outer, AOPList* inner) {
    // The lists are appended to and visited is respected, so both must be reset beforehand, as
    // BlockPass does.
    ContourScanner(img, visited, off, pts, outer, inner, nullptr).Run();
    return 0;
}

int32_t AOTraceBlockContoursInArea(const uint8_t* img, uint8_t* visited, const int32_t* off, AOPList* pts,
                                   AOPList* outer, AOPList* inner, const AOTraceArea& area) {
    ContourScanner(img, visited, off, pts, outer, inner, &area).Run();
    return 0;
}

// ---- text-line direction ----

namespace {

bool CentreOutside(const AOGlyphCandidate& a, const AOGlyphCandidate& b) {
    return a.iCenterX < b.iMinX || a.iCenterX > b.iMaxX || a.iCenterY < b.iMinY || a.iCenterY > b.iMaxY;
}

// Rates how well the glyph centres fall into separate lines when the text runs at theta. Empty
// gaps, a high peak and many changes between line and gap raise the score.
int32_t ScoreProjection(const AOGlyphCandidate* c, int32_t n, int32_t theta, int32_t* v, int32_t* profile,
                        int32_t profileLength) {
    const double r = theta * 0.017453292519943295;
    const int32_t C = static_cast<int32_t>(std::cos(r) * 1024), S = static_cast<int32_t>(std::sin(r) * 1024);
    int32_t lo = 0, hi = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Centres on one line at angle theta share this value, their distance across the line, in
        // fixed point with 10 fraction bits.
        v[i] = (C * c[i].iCenterY + S * c[i].iCenterX) >> 10;
        lo = i == 0 ? v[i] : std::min(lo, v[i]);
        hi = i == 0 ? v[i] : std::max(hi, v[i]);
    }
    // Centres in a 600 x 600 image spread over fewer than 860 values, so the base of 1000 below
    // keeps the score above 0, which the caller's first comparison needs.
    const int32_t span = std::min(hi - lo + 10, profileLength - 1);
    std::memset(profile, 0, sizeof(int32_t) * profileLength);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k <= 10; ++k) profile[std::min(v[i] - lo + k, profileLength - 1)] += 1;
    int32_t gaps = 0, lines = 0, peak = 0;
    bool flag = true;
    for (int32_t i = 0; i < span; ++i) {
        if (profile[i] == 0) {
            ++gaps;
            if (flag) ++lines, flag = false;
        } else {
            peak = std::max(peak, profile[i]);
            // A new line needs three overlapping glyphs, so that a stray mark in a gap does not
            // count as one.
            if (!flag && profile[i] >= 3) ++lines, flag = true;
        }
    }
    return gaps + 1000 + peak - span + 2 * lines;
}

}  // namespace

// Lets pairs of similar, nearby glyphs vote for the direction between them, then tests the
// strongest direction and its perpendicular by projection. Fewer than three candidates return 1
// and leave the angle as the caller set it.
int32_t AOEstimateLineAngle(const AOGlyphCandidate* c, int32_t n, int32_t* values, int32_t* profile,
                            int32_t profileLength, int32_t* piLineAngle) {
    if (n < 3) return 1;
    // Limits the work on full blocks: 50 candidates give a stride of 2, so about 25 of them look
    // for partners.
    const int32_t stride = n <= 20 ? 1 : n / 20;
    int32_t hgram[361] = {};
    for (int32_t i = 0; i < n;) {
        const AOGlyphCandidate& a = c[i];
        // Long thin shapes, over three times as long as wide, say little about the line and make
        // way for the very next candidate.
        if (3 * a.iHeight < a.iWidth || 3 * a.iWidth < a.iHeight) {
            ++i;
            continue;
        }
        // A partner may lie up to twice the sum of width and height away, 140 pixels for a 30 x 40
        // glyph.
        const int64_t reach = 2 * (a.iWidth + a.iHeight);
        const int64_t area = static_cast<int64_t>(a.iWidth) * a.iHeight;
        for (int32_t j = 0; j < n; ++j) {
            const AOGlyphCandidate& b = c[j];
            const int64_t ba = static_cast<int64_t>(b.iWidth) * b.iHeight;
            // The partner's area must be between half and double this one's.
            if (j == i || ba < (area >> 1) || ba > 2 * area || b.iWidth > 3 * b.iHeight ||
                b.iHeight > 3 * b.iWidth)
                continue;
            // Skips pairs where one box holds the other's centre, such as a mark within a larger
            // glyph.
            if (!CentreOutside(a, b) || !CentreOutside(b, a)) continue;
            const int32_t dx = a.iCenterX - b.iCenterX, dy = a.iCenterY - b.iCenterY;
            if (static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy > reach * reach) continue;
            int32_t bin;
            if (dx == 0) {
                bin = dy == 0 ? 0 : dy < 0 ? 90 : 270;
            } else {
                // The sign is flipped because image rows grow downwards: dx 10 with dy -10 gives
                // 45. The arc tangent covers half a circle, so the bins used are 0..90 and
                // 270..359.
                const int32_t deg =
                    -static_cast<int32_t>(std::atan(static_cast<double>(dy) / dx) * 57.29577951308232);
                bin = deg >= 0 ? deg : deg + 360;
            }
            hgram[bin] += 1;
        }
        i += stride;
    }
    hgram[0] += hgram[360];
    hgram[360] = 0;
    auto smooth = [&](int32_t k) { return hgram[(k + 359) % 360] + 2 * hgram[k] + hgram[(k + 1) % 360]; };
    int32_t t1 = 0, best = smooth(0);
    if (smooth(359) > best) t1 = 359, best = smooth(359);
    for (int32_t k = 1; k <= 90; ++k)
        if (smooth(k) > best) t1 = k, best = smooth(k);
    for (int32_t k = 270; k <= 358; ++k)
        if (smooth(k) > best) t1 = k, best = smooth(k);
    // The closest glyphs may sit across the lines and not along them, so the perpendicular is
    // tried as well: 5 pairs with 275, 300 with 30. On equal scores the voted direction stays.
    const int32_t t2 = t1 < 90 ? t1 + 270 : t1 == 90 ? 0 : t1 - 270;
    int32_t bestScore = 0;
    for (const int32_t theta : {t1, t2}) {
        const int32_t score = ScoreProjection(c, n, theta, values, profile, profileLength);
        if (score > bestScore) {
            bestScore = score;
            *piLineAngle = theta;
        }
    }
    return 0;
}

// ---- recognition pass ----

namespace {

// One block under one band. Run returns 0 when the angle is settled, -4005 when the block leaves
// it open, and -4001 when memory ran out.
class BlockPass {
  public:
    explicit BlockPass(AOPWorkState* ws) : ws_(ws), b_(ws->pBlocks[ws->iBlockIndex]) {}

    int32_t Run() {
        if (b_.iStatus >= 2) return -4005;
        if (AOBinarizeBlock(ws_->pSrc, ws_->iWidth, ws_->iHeight, ws_->iPixelCode, ws_->iBytesPerLine,
                            ws_->iStep, b_.iLeft, b_.iTop, b_.iRight, b_.iBottom, ws_->pBlockImage,
                            ws_->iBandLow, ws_->iBandHigh, b_.aiHistogram, ws_->bInvert) != 0)
            return -4005;
        Trace();
        // The block's centre in work pixels, where the seam of an overlapped block lies.
        d_ = (b_.iCenterX - b_.iLeft) / ws_->iStep;
        e_ = (b_.iCenterY - b_.iTop) / ws_->iStep;
        const int32_t n = CollectCandidates();
        // Reset first, because the estimate leaves the value alone when there are too few
        // candidates, and an old block's angle would be taken for this one's.
        ws_->iLineAngle = -1;
        AOEstimateLineAngle(ws_->pCandidates, n, ws_->piLineValues, ws_->piLineProfile,
                            ws_->iLineProfileLength, &ws_->iLineAngle);
        if (n > 0 && ws_->iLineAngle >= 0 && TemplateStage(n)) return 0;
        return DecideAfterShapes();
    }

  private:
    void Trace() {
        // The buffers are shared by the blocks, so candidates and shape entries, which point into
        // the outer contours, hold good just until the next block is traced.
        ws_->pPointStore->iCount = ws_->pOuterContours->iCount = ws_->pInnerContours->iCount = 0;
        std::memset(ws_->pVisited, 0, kAOWorkPixels);
        // A block wholly inside the allowed area can skip the test on each contour.
        if (b_.iStatus == 0) {
            AOTraceBlockContours(ws_->pBlockImage, ws_->pVisited, ws_->piNeighbourOffsets, ws_->pPointStore,
                                 ws_->pOuterContours, ws_->pInnerContours);
        } else {
            const AOTraceArea area{b_.iLeft,           b_.iTop,
                                   ws_->iStep,         ws_->iSearchLeft,
                                   ws_->iSearchTop,    ws_->iSearchRight,
                                   ws_->iSearchBottom, ws_->iExcludeLeft,
                                   ws_->iExcludeTop,   ws_->iExcludeRight,
                                   ws_->iExcludeBottom};
            AOTraceBlockContoursInArea(ws_->pBlockImage, ws_->pVisited, ws_->piNeighbourOffsets,
                                       ws_->pPointStore, ws_->pOuterContours, ws_->pInnerContours, area);
        }
    }
    bool SeamPasses(const AOContour& c) const {
        switch (b_.iSeam) {
            case 1:
                // The contour must cross the seam or come within 2 pixels of it: with the seam at
                // 300, 280..298 passes and 280..297 does not. A crossing block takes just glyphs
                // whose box contains the crossing.
                return c.iMinX <= d_ + 2 && c.iMaxX >= d_ - 2;
            case 2:
                return c.iMinY <= e_ + 2 && c.iMaxY >= e_ - 2;
            case 3:
                return c.iMinX <= d_ && d_ <= c.iMaxX && c.iMinY <= e_ && e_ <= c.iMaxY;
            default:
                return true;
        }
    }
    static bool BorderPasses(const AOContour& c) {
        // Columns and rows 1 and 598 are the outermost that can be traced, so a contour touching
        // them may be cut off by the block's edge.
        return c.iMinX != 1 && c.iMaxX != 598 && c.iMinY != 1 && c.iMaxY != 598;
    }
    int32_t Holes(const AOContour& c) const {
        const auto* inner = static_cast<const AOContour*>(ws_->pInnerContours->pItems);
        int32_t holes = 0;
        for (int32_t i = 0; i < ws_->pInnerContours->iCount; ++i) {
            const AOContour& h = inner[i];
            // Containment is judged by boxes alone, so a hole of another shape inside this box
            // counts too.
            if (h.iMinX >= c.iMinX && h.iMaxX <= c.iMaxX && h.iMinY >= c.iMinY && h.iMaxY <= c.iMaxY) ++holes;
        }
        return holes;
    }
    int32_t CollectCandidates() {
        const auto* outer = static_cast<const AOContour*>(ws_->pOuterContours->pItems);
        // Candidates are about 1 to 15 mm in both directions, in work pixels: 11 to 177 at 300
        // dpi, and the same at 600 dpi with step 2. A dpi of 0 makes the upper limit 0, so nothing
        // qualifies.
        const int32_t lo = ws_->iPixelsPerMm / ws_->iStep, hi = ws_->iPixelsPer15Mm / ws_->iStep;
        int32_t n = 0;
        for (int32_t i = 0; i < ws_->pOuterContours->iCount && n < kAOCandidateCapacity; ++i) {
            const AOContour& c = outer[i];
            if (c.iWidth < lo || c.iWidth > hi || c.iHeight < lo || c.iHeight > hi) continue;
            if (!BorderPasses(c) || !SeamPasses(c)) continue;
            const int32_t holes = Holes(c);
            if (holes > 20) continue;
            ws_->pCandidates[n++] = {&c,      holes,   c.iWidth, c.iHeight,  c.iMinX,
                                     c.iMaxX, c.iMinY, c.iMaxY,  c.iCenterX, c.iCenterY};
        }
        return n;
    }
    // The lead a quarter needs over each other one. The band sweeps count the same glyphs again in every
    // band, so a quarter that a few shapes favour wrongly gathers any lead in the end (a one-line page of
    // Han turned by a half turn with 120 votes to 30): there no other quarter may hold a vote.
    int32_t Times() const { return ws_->iPass >= 2 ? kAOAlone : kAOLeadTimes; }
    // The template votes settle the page only where their quarter clearly leads the run's votes: a
    // one-line page of Han casts a few dozen template votes for a half turn as readily as for none.
    bool Settle(int32_t bin, const char* tag) {
        int32_t angle = -1;
        AODecideAngle(ws_->piVotes, &angle);
        // The template's bin must also be the overall winner of the votes gathered so far.
        if (angle != bin || !AOQuarterDominates(ws_->piVotes, bin, Times())) return false;
        AO_LOG("Recognition success. #%s\n", tag);
        *ws_->pdAODegree = bin;
        *ws_->piDecided = 1;
        return true;
    }
    bool TemplateStage(int32_t n) {
        // A line at 5 degrees is righted by a turn of 355, or by 175 if the text stands on its
        // head. The templates vote between these two.
        const int32_t h = ws_->iLineAngle, u = (360 - h) % 360, t = (u + 180) % 360;
        if (AOMatchContourTemplates(h, u, t, ws_->pCandidates, n, ws_->iVoteThreshold, ws_->piWorkX,
                                    ws_->piWorkY, ws_->piRotX, ws_->piRotY, ws_->pTemplates,
                                    ws_->piVotes) != 0)
            return false;
        if (ws_->piVotes[u] > ws_->iVoteThreshold && Settle(u, "QGDSUJNYYGPZODJE")) return true;
        return ws_->piVotes[t] > ws_->iVoteThreshold && Settle(t, "EOJDKSNJUGXPLWUF");
    }
    // Shape entries: every outer contour that passes the border and seam tests and holds at most 20 holes.
    int32_t CollectShapeEntries() {
        const auto* outer = static_cast<const AOContour*>(ws_->pOuterContours->pItems);
        int32_t n = 0;
        for (int32_t i = 0; i < ws_->pOuterContours->iCount && n < kAOCandidateCapacity; ++i) {
            const AOContour& c = outer[i];
            if (!BorderPasses(c) || !SeamPasses(c)) continue;
            const int32_t holes = Holes(c);
            if (holes > 20) continue;
            ws_->pShapeEntries[n++] = {&c, holes};
        }
        return n;
    }
    // 0 when the shapes settled the angle, -4005 when they did not, -4001 when an allocation failed.
    int32_t DecideAfterShapes() {
        // Unlike the candidates, shape entries have no size limits, so a block without candidates
        // can still add votes here.
        const int32_t n = CollectShapeEntries();
        if (AOAnalyzeShapes(static_cast<double>(ws_->iLineAngle), ws_->pShapeEntries, n, ws_->piVotes,
                            ws_->iVoteThreshold) == -4001)
            return -4001;
        int32_t angle = -1;
        // The votes of earlier blocks count as well. In mode bit 1 the threshold is out of
        // practical reach, so the run goes on through the blocks and is judged at its end.
        if (AODecideAngle(ws_->piVotes, &angle) <= ws_->iVoteThreshold) return -4005;
        if (!AOQuarterDominates(ws_->piVotes, angle, Times())) return -4005;
        AO_LOG("Recognition success. #FTJHSKMUHSTRKSBVKSPK\n");
        *ws_->pdAODegree = angle;
        *ws_->piDecided = 2;
        return 0;
    }

    AOPWorkState* ws_;
    const AOPBlock& b_;
    int32_t d_ = 0, e_ = 0;
};

}  // namespace

int32_t AORecognizeBlock(AOPWorkState* ws) {
    // Expects the block index, band and inversion in the work state, which Sweep sets before the
    // call.
    return BlockPass(ws).Run();
}

// Reorders the records in place into six groups by v[8], the first two split by comparison with
// v[7], and cuts the count to those that fit a group. Values 200, 60 (with v[7] = 50), 10 and 0
// end up as 60, 200, 10 with a count of 3. Swapping does not keep the order within a group.
int32_t AOPartitionRecords(AOPList* list) {
    if (list == nullptr || list->iCount <= 0 || list->pItems == nullptr) return 0;
    auto* r = static_cast<AOElevenValues*>(list->pItems);
    const int32_t n = list->iCount;
    using Group = bool (*)(int32_t nine, int32_t eight);
    static const Group groups[6] = {
        [](int32_t v, int32_t e) { return v > 48 && v < 180 && v >= e; },
        [](int32_t v, int32_t e) { return v > 48 && v < 180 && v < e; },
        [](int32_t v, int32_t) { return v > 16 && v <= 48; },
        [](int32_t v, int32_t) { return v >= 180 && v <= 384; },
        [](int32_t v, int32_t) { return v > 384; },
        [](int32_t v, int32_t) { return v > 0; },
    };
    list->iCount = 0;
    // Each group starts behind the records already placed, so the order of the tests matters: the
    // last one, v > 0, is left with 1..16.
    for (const Group in : groups)
        for (int32_t i = list->iCount; i < n; ++i)
            if (in(r[i].v[8], r[i].v[7])) std::swap(r[i], r[list->iCount++]);
    return 0;
}

// ---- driver ----

void AOClampAreas(int32_t mode, int32_t w, int32_t h, const int32_t* search, const int32_t* exclude,
                  int32_t* outSearch, int32_t* outExclude) {
    int32_t l = 0, t = 0, r = w - 1, b = h - 1;
    if (mode & 2) {
        l = search[0], t = search[1], r = search[2], b = search[3];
        // The axes are treated separately, and reversed or empty bounds give the full span. The
        // order is tested before the page limits: on a width of 1000, 500..2000 becomes 500..999
        // and 1200..1500 becomes 0..999.
        if (l >= r) l = 0, r = w - 1;
        if (t >= b) t = 0, b = h - 1;
        if (l < 0 || l >= w) l = 0;
        if (r < 0 || r >= w) r = w - 1;
        if (t < 0 || t >= h) t = 0;
        if (b < 0 || b >= h) b = h - 1;
    }
    outSearch[0] = l, outSearch[1] = t, outSearch[2] = r, outSearch[3] = b;
    for (int32_t i = 0; i < 4; ++i) outExclude[i] = (mode & 4) ? exclude[i] : 0;
    // A reversed axis of the excluded area shrinks to 0..0. Its bounds are not cut to the page,
    // which the comparisons do not need.
    if (outExclude[0] > outExclude[2]) outExclude[0] = outExclude[2] = 0;
    if (outExclude[1] > outExclude[3]) outExclude[1] = outExclude[3] = 0;
}

namespace {

// Holds the buffers, votes and work state of one page. The work state points into the object
// itself and the destructor frees the buffers, so it must not be copied or moved.
class OrientationRun {
  public:
    static constexpr int32_t kQuickVotes = 60;

    OrientationRun(const uint8_t* src, int32_t w, int32_t h, int32_t dpi, int32_t code, int32_t bpl,
                   int32_t mode, double* degree)
        : src_(src), w_(w), h_(h), dpi_(dpi), code_(code), bpl_(bpl), mode_(mode), degree_(degree) {}
    ~OrientationRun() { Release(); }

    int64_t Run(int32_t reserved, const int32_t* search, const int32_t* exclude) {
        AO_LOG("AOP Start.\n");
        AO_LOG("AOP mode: %d\n", mode_);
        *degree_ = 0;
        // Mode bit 1 sets a threshold that keeps blocks from ending the run early, so the whole
        // page votes.
        const int32_t threshold = (mode_ & 1) ? 10000000 : kQuickVotes;
        AOClampAreas(mode_, w_, h_, search, exclude, s_, e_);
        int64_t result = Allocate();
        if (result == 0) {
            Fill(reserved, threshold);
            Passes();
            // A failed run reports 0 degrees together with -4001, so the return value has to be
            // looked at first. When a block has decided, the degree was already written through
            // pdAODegree.
            if (failed_) {
                result = Failed();
                *degree_ = 0;
            } else if (decided_ == 0) {
                // The run's votes decide only as many as the quick road needs: the letter templates cast a
                // few dozen votes on Chinese text, as often for a wrong turn as for the right one, and
                // Latin text casts well over a hundred.
                int32_t angle = -1;
                const bool strong = AODecideAngle(votes_, &angle) > kQuickVotes;
                // After band sweeps (mode bit 8) the votes hold the sweeps' repeated counts: as there, no
                // other quarter may hold a vote.
                const int32_t times = (mode_ & 8) && code_ != 1 ? kAOAlone : kAOLeadTimes;
                *degree_ = strong && AOQuarterDominates(votes_, angle, times) ? angle : -1.0;
            }
        }
        Release();
        AO_LOG("AODegree = %f\n", *degree_);
        AO_LOG("AOP End.\n\n");
        return result;
    }

  private:
    template <typename T>
    T* Take(T** slot, uint64_t bytes) {
        *slot = static_cast<T*>(AllocateMemory(nullptr, bytes, 0x40));
        return *slot;
    }
    int64_t Failed() {
        AO_LOG("Allocate memory failed.\n");
        return -4001;
    }
    int64_t Allocate() {
        if (!Take(&image_, kAOWorkPixels) || !Take(&visited_, kAOWorkPixels) ||
            !Take(&points_, sizeof(AOPoint) * kAOPointCapacity) ||
            !Take(&outer_, sizeof(AOContour) * kAOContourCapacity) ||
            !Take(&inner_, sizeof(AOContour) * kAOContourCapacity) || !Take(&reserved_, 4000) ||
            !Take(&lineValues_, 4000) || !Take(&lineProfile_, 4 * kAOLineProfileLength))
            return Failed();
        // The lists describe fixed buffers and do not grow, which keeps the point and contour
        // pointers valid during a block.
        lists_[0] = {points_, 0, kAOPointCapacity};
        lists_[1] = {outer_, 0, kAOContourCapacity};
        lists_[2] = {inner_, 0, kAOContourCapacity};
        const bool overlapped = (mode_ & 1) || (mode_ & 8);
        const int32_t r = overlapped
                              ? AOBuildOverlappedBlockGrid(w_, h_, dpi_, s_[0], s_[1], s_[2], s_[3], e_[0],
                                                           e_[1], e_[2], e_[3], &step_, &blocks_, &nBlocks_)
                              : AOBuildBlockGrid(w_, h_, dpi_, s_[0], s_[1], s_[2], s_[3], e_[0], e_[1],
                                                 e_[2], e_[3], &step_, &blocks_, &nBlocks_);
        if (r != 0) return Failed();
        // The table belongs to the module and outlives the run, so it is missing from Release.
        // After any failure here, what was already allocated is left to Release.
        templates_ = AOContourTemplateTable(0);
        if (templates_ == nullptr || !Take(&candidates_, sizeof(AOGlyphCandidate) * kAOCandidateCapacity) ||
            !Take(&rotX_, 4000) || !Take(&rotY_, 4000) || !Take(&workX_, 4 * kAOResampleCapacity) ||
            !Take(&workY_, 4 * kAOResampleCapacity))
            return Failed();
        if (!Take(&entries_, sizeof(AOShapeEntry) * kAOCandidateCapacity)) return Failed();
        AOClearShapeHits();
        return 0;
    }
    void Fill(int32_t reserved, int32_t threshold) {
        AOPWorkState& w = ws_;
        // Starts from a blank state, after Allocate, because it copies the buffer pointers and the
        // grid's step.
        w = AOPWorkState{};
        w.pSrc = src_, w.iWidth = w_, w.iHeight = h_, w.iBytesPerLine = bpl_, w.iXRes = dpi_;
        w.iPixelCode = code_, w.iStep = step_;
        w.iSearchLeft = s_[0], w.iSearchTop = s_[1], w.iSearchRight = s_[2], w.iSearchBottom = s_[3];
        w.iExcludeLeft = e_[0], w.iExcludeTop = e_[1], w.iExcludeRight = e_[2], w.iExcludeBottom = e_[3];
        // Rounded down: 300 dpi gives 11 pixels, and 177 for 15 mm.
        w.iPixelsPerMm = static_cast<int32_t>(dpi_ / 25.4);
        w.iPixelsPer15Mm = static_cast<int32_t>(dpi_ * 15 / 25.4);
        w.iVoteThreshold = threshold;
        w.pPointStore = &lists_[0], w.pOuterContours = &lists_[1], w.pInnerContours = &lists_[2];
        w.pVisited = visited_, w.piNeighbourOffsets = kAONeighbourOffsets, w.pBlockImage = image_;
        w.iLineAngle = -1, w.pCandidates = candidates_, w.piReserved = reserved_;
        w.piLineValues = lineValues_, w.piLineProfile = lineProfile_,
        w.iLineProfileLength = kAOLineProfileLength;
        w.pTemplates = templates_, w.piWorkX = workX_, w.piWorkY = workY_, w.piRotX = rotX_, w.piRotY = rotY_;
        w.pShapeEntries = entries_, w.piVotes = votes_, w.pdAODegree = degree_, w.piDecided = &decided_;
        w.iReserved = std::max(reserved, 0), w.iPass = 0, w.pBlocks = blocks_, w.iBlockCount = nBlocks_;
    }
    // Runs the pass on every block; true when it settled the angle or an allocation failed (failed_).
    bool Sweep(int32_t low, int32_t high, uint8_t invert) {
        for (int32_t i = 0; i < nBlocks_; ++i) {
            ws_.iBlockIndex = i;
            // Values below -1 ask for the block's own band; -1 itself is a real lower limit that
            // lets gray 0 in.
            ws_.iBandLow = low < -1 ? blocks_[i].iBandLow : low;
            ws_.iBandHigh = high < -1 ? blocks_[i].iBandHigh : high;
            ws_.bInvert = invert;
            const int32_t r = AORecognizeBlock(&ws_);
            failed_ = r == -4001;
            if (r == 0 || failed_) return true;
        }
        return false;
    }
    void Passes() {
        constexpr int32_t kOwnBand = -2;
        // The bands are measured once for the whole run, since the passes reuse the histograms,
        // which must not be filled twice.
        for (int32_t i = 0; i < nBlocks_; ++i) {
            AOPBlock& b = blocks_[i];
            AOPrepareBlock(src_, w_, h_, code_, bpl_, step_, b, b.aiHistogram, &b.iBandLow, &b.iBandHigh);
        }
        if (nBlocks_ > 0) {
            // Glyphs are first sought in the block's own band, then in its complement. The votes
            // are not cleared in between.
            if (Sweep(kOwnBand, kOwnBand, 0)) return;
            ++ws_.iPass;
            if (Sweep(kOwnBand, kOwnBand, 1)) return;
        } else {
            ws_.iPass = 1;
        }
        // A 1-bit page has no grays to sweep. From 300 dpi on, 26 upper limits from 8 to 208 are
        // tried, below that 51 from 6 to 256; the pass number is then 2, which makes Times ask for
        // the stricter lead.
        if ((mode_ & 8) && code_ != 1) {
            const bool fine = dpi_ >= 300;
            ++ws_.iPass;
            for (int32_t v = fine ? 8 : 6; v <= (fine ? 208 : 256); v += fine ? 8 : 5)
                if (Sweep(-1, v, 0)) return;
            ++ws_.iPass;
            // The reverse sweep seeks light glyphs, lowering the lower limit from 212 to 12 or
            // from 247 to 2.
            for (int32_t v = fine ? 212 : 247; v >= (fine ? 12 : 2); v -= fine ? 8 : 5)
                if (Sweep(v, 256, 0)) return;
        }
        AO_LOG("All process done. #NEIFJSOFKUEJFHDL\n");
    }
    void Release() {
        // A new buffer must be added to this list to be freed. Pointers are set to null, so the
        // destructor's second call after Run does nothing.
        for (void** p : {reinterpret_cast<void**>(&image_), reinterpret_cast<void**>(&visited_),
                         reinterpret_cast<void**>(&points_), reinterpret_cast<void**>(&outer_),
                         reinterpret_cast<void**>(&inner_), reinterpret_cast<void**>(&reserved_),
                         reinterpret_cast<void**>(&lineValues_), reinterpret_cast<void**>(&lineProfile_),
                         reinterpret_cast<void**>(&blocks_), reinterpret_cast<void**>(&candidates_),
                         reinterpret_cast<void**>(&rotX_), reinterpret_cast<void**>(&rotY_),
                         reinterpret_cast<void**>(&workX_), reinterpret_cast<void**>(&workY_),
                         reinterpret_cast<void**>(&entries_)}) {
            if (*p != nullptr) FreeMemory(*p);
            *p = nullptr;
        }
    }

    const uint8_t* src_;
    int32_t w_, h_, dpi_, code_, bpl_, mode_;
    double* degree_;
    int32_t s_[4] = {}, e_[4] = {};
    // Votes per degree, added up over the blocks and passes of the run.
    int32_t votes_[360] = {};
    // Here decided_ is 0 while open, 1 when the templates settled the angle and 2 when the shapes
    // did.
    int32_t decided_ = 0, step_ = 1, nBlocks_ = 0;
    bool failed_ = false;
    AOPList lists_[3] = {};
    AOPWorkState ws_{};
    const AOContourTemplate* templates_ = nullptr;
    uint8_t *image_ = nullptr, *visited_ = nullptr;
    AOPoint* points_ = nullptr;
    AOContour *outer_ = nullptr, *inner_ = nullptr;
    int32_t *reserved_ = nullptr, *lineValues_ = nullptr, *lineProfile_ = nullptr;
    AOPBlock* blocks_ = nullptr;
    AOGlyphCandidate* candidates_ = nullptr;
    int32_t *rotX_ = nullptr, *rotY_ = nullptr, *workX_ = nullptr, *workY_ = nullptr;
    AOShapeEntry* entries_ = nullptr;
};

}  // namespace

int64_t AOPProc(const uint8_t* pSrc, int32_t iWidth, int32_t iHeight, int32_t iXRes, int32_t iPixelCode,
                int32_t iBytesPerLine, int32_t iReserved, int32_t iMode, int32_t iSearchLeft,
                int32_t iSearchTop, int32_t iSearchRight, int32_t iSearchBottom, int32_t iExcludeLeft,
                int32_t iExcludeTop, int32_t iExcludeRight, int32_t iExcludeBottom, double* pdAODegree) {
    // Held until the run is over, because the template table is shared between calls.
    AOModuleLock lock;
    // An empty page is no error: it is reported as undecided before the grid would divide it into
    // no blocks. The degree pointer is written without a test and must be valid.
    if (iWidth <= 0 || iHeight <= 0) {
        *pdAODegree = -1;
        return 0;
    }
    const int32_t search[4] = {iSearchLeft, iSearchTop, iSearchRight, iSearchBottom};
    const int32_t exclude[4] = {iExcludeLeft, iExcludeTop, iExcludeRight, iExcludeBottom};
    return OrientationRun(pSrc, iWidth, iHeight, iXRes, iPixelCode, iBytesPerLine, iMode, pdAODegree)
        .Run(iReserved, search, exclude);
}

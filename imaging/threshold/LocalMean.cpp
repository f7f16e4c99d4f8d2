// Local-mean pixel classification: each page pixel is classified by its thumbnail cell's region level and
// mark and, on edge cells, against the mean of the block around it (summed-area strips of 32-bit sums,
// modulo 2^32). Codes 0, 32, 64 are dark, 129, 164, 255 light; background cells pass the gray through.
#include <algorithm>
#include <cstring>

#include "core/debug.h"
#include "threshold/ScanEye2.h"

namespace {

constexpr uint8_t kBack = 128;
constexpr uint8_t kDiscarded = 254;

// Tabulates the block mean scaled by a factor that falls as t grows, so the pixel loop needs no
// float work. With t = 30, a mean of 200 gives strong = 200 * 269 / 300 = 179 and weak = 171, so a
// pixel must be darker to turn black on a weak mark. A t from 0 to 287 keeps both factors between
// 0 and 1 and the entries within a byte.
struct ScaleTables {
    uint8_t strong[256];
    uint8_t weak[256];
    explicit ScaleTables(int t) {
        const auto fs = static_cast<float>((299.0 - t) / 300.0);
        const auto fw = static_cast<float>((287.0 - t) / 300.0);
        for (int i = 0; i < 256; ++i) {
            strong[i] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(i) * fs));
            weak[i] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(i) * fw));
        }
    }
};

// Marked cells are tested against the scaled mean before the region level, so a dark stroke in a
// 255 cell can still become 0, while an unmarked 255 cell turns wholly light. For c = 127 the
// level is 96: unmarked, gray 90 gives 64 and gray 100 gives 164.
uint8_t Classify(int gray, int c, int k, int mean, const ScaleTables& s) {
    if (c == kBack || c == kDiscarded) return static_cast<uint8_t>(gray);
    const int level = c == 127 ? 96 : c;
    if (k == kMarkNone) {
        if (c == 255) return 255;
        return gray < level ? 64 : 164;
    }
    const int t = k == kMarkStrong ? s.strong[mean] : s.weak[mean];
    if (gray < t) return 0;
    if (c == 255) return 255;
    return gray < level ? 32 : 129;
}

// A dark output pixel whose eight neighbours are all light becomes light; reads before the plane are light.
void ClearIsolated(uint8_t* out, int64_t w0, int64_t y, int64_t x) {
    if (y < 0) return;
    const int64_t c = y * w0 + x;
    if (out[c] >= 128) return;
    for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dx = -1; dx <= 1; ++dx) {
            const int64_t n = c + dy * w0 + dx;
            if ((dy != 0 || dx != 0) && n >= 0 && out[n] < 128) return;
        }
    }
    out[c] = 255;
}

}  // namespace

void ClassifyPixels(const uint8_t* buffer, const uint8_t* region, const uint8_t* marks, uint8_t* out,
                    uint32_t* longArea, uint64_t longBytes, const ScanEye2Geometry& g, const PaperArea& area,
                    int t) {
    const int64_t w = static_cast<int64_t>(g.width);
    const int64_t w0 = static_cast<int64_t>(g.w0);
    const int64_t h0 = static_cast<int64_t>(g.h0);
    const int64_t m = g.margin;
    const int64_t b = 2 * m;
    const int64_t f = g.factor;
    const int64_t tw = static_cast<int64_t>(g.thumbWidth);
    auto copyRow = [&](int64_t y) {
        std::memcpy(out + y * w0, buffer + (y + m) * w + m, static_cast<size_t>(w0));
    };
    for (int64_t y = 0; y < area.top; ++y) copyRow(y);
    const ScaleTables scale(t);
    // A strip of n rows needs n + b table rows of w sums. With 100 rows of room, b = 16 and f = 4,
    // 100 - 17 = 83 is cut to 80. The minimum of f means longArea must hold f + b rows however
    // small longBytes is.
    int64_t n = static_cast<int64_t>(longBytes / static_cast<uint64_t>(w)) / 4 - b - 1;
    n -= n % f;
    n = std::max(n, f);
    const int64_t left = area.left;
    const int64_t right = std::min(area.right, w0);
    for (int64_t s = area.top; s < area.bottom; s += n) {
        const int64_t len = std::min(n, area.bottom - s);
        MDBG(1, "", "", "%s in - loopLine:%d\n", "AroundPixelValue", static_cast<int>(n));
        // Table row k: sums of padded rows s .. s + k and padded columns 0 .. c.
        for (int64_t k = 0; k < len + b; ++k) {
            uint32_t* row = longArea + k * w;
            const uint32_t* above = k == 0 ? nullptr : row - w;
            const uint8_t* px = buffer + (s + k) * w;
            uint32_t run = 0;
            for (int64_t c = 0; c < w; ++c) {
                run += px[c];
                row[c] = run + (above == nullptr ? 0u : above[c]);
            }
        }
        // Means of row i over table row i, which no later row reads.
        const auto area2 = static_cast<uint32_t>(b * b);
        for (int64_t i = 0; i < len; ++i) {
            uint32_t* lo = longArea + i * w;
            const uint32_t* hi = longArea + (i + b) * w;
            for (int64_t c = b; c < w; ++c) {
                // Four corners give the b x b block over page rows y - m + 1 .. y + m and columns
                // x - m + 1 .. x + m. Wrapped sums still subtract exactly while the block's own
                // sum fits 32 bits.
                const uint32_t sum = hi[c] - lo[c] - hi[c - b] + lo[c - b];
                // Stored at page column c - b, after its last read: later columns read only
                // entries further right.
                lo[c - b] = sum / area2;
            }
        }
        MDBG(1, "", "", "%s out\n", "AroundPixelValue");
        MDBG(1, "", "", "%s in - length:%d\n", "ProcessThresholdFast", static_cast<int>(n));
        for (int64_t i = 0; i < len; ++i) {
            const int64_t y = s + i;
            const uint8_t* gray = buffer + (y + m) * w + m;
            uint8_t* o = out + y * w0;
            const uint32_t* mean = longArea + i * w;
            std::memcpy(o, gray, static_cast<size_t>(std::clamp<int64_t>(left, 0, w0)));
            if (left < w0 && left < right) {
                const int64_t cellRow = (m + y / f) * tw + m;
                for (int64_t x = left; x < right; ++x) {
                    const int64_t cell = cellRow + x / f;
                    o[x] = Classify(gray[x], region[cell], marks[cell], static_cast<int>(mean[x]), scale);
                    // Pixel (y, x) is the last of the eight neighbours of (y - 1, x - 1) to be
                    // written, so that one can be judged only now.
                    if (x > left) ClearIsolated(out, w0, y - 1, x - 1);
                }
            }
            if (right < w0) std::memcpy(o + right, gray + right, static_cast<size_t>(w0 - right));
        }
        MDBG(1, "", "", "%s out\n", "ProcessThresholdFast");
    }
    for (int64_t y = std::max<int64_t>(area.bottom, area.top); y < h0; ++y) copyRow(y);
}

// 256-bin histograms (bin = gray level): [1 2 1] / 4 smoothing passes, and a 256 × 256 RGB debug plot with
// bars from the bottom row and crosses at each peak (red) and its left (green) and right (cyan) valleys.
#include "core/Memory.h"
#include "core/dump.h"
#include "toolkit/ikToolkit.h"

// Smooths a 256-bin histogram in place, and draws one with its peaks and valleys into a debug
// picture. The plot scales its heights so that the highest peak fills the full 256 rows, then
// draws the bars first and the crosses over them. Plotting leaves the histogram unchanged.
void ikSmoothHistogram(int32_t* h, int32_t passes) {
    for (int32_t pass = 0; pass < passes; ++pass) {
        int32_t next[256];
        // The end bins have a single neighbour, so their weights 2 and 1 are divided by 3. Results
        // go to next because the neighbours' values from before the pass are still needed.
        next[0] = (2 * h[0] + h[1]) / 3;
        next[255] = (2 * h[255] + h[254]) / 3;
        for (int k = 1; k < 255; ++k) next[k] = (h[k - 1] + 2 * h[k] + h[k + 1]) >> 2;
        for (int k = 0; k < 256; ++k) h[k] = next[k];
    }
}

namespace {

constexpr int kSide = 256;

class HistogramPlot {
  public:
    explicit HistogramPlot(uint8_t* picture) : picture_(picture) {}

    void Bar(int column, int height) {
        for (int row = kSide - 1; row >= kSide - height && row >= 0; --row) Put(column, row, 255, 255, 255);
    }

    void Cross(int bin, int height, uint8_t r, uint8_t g, uint8_t b) {
        // The cross centres on row 256 - height, the top of the bar: height 64 gives rows 189 to
        // 195 around 192. Put clips the rest.
        for (int row = 253 - height; row <= 259 - height; ++row) Put(bin, row, r, g, b);
        if (height >= 1 && height <= 256) {
            for (int column = bin - 3; column <= bin + 3; ++column) Put(column, 256 - height, r, g, b);
        }
    }

  private:
    void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= kSide || y >= kSide) return;
        uint8_t* p = picture_ + (y * kSide + x) * 3;
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }

    uint8_t* picture_;
};

}  // namespace

int32_t ikPlotHistogram(const int32_t* h, const char* dumpName) {
    auto* picture = static_cast<uint8_t*>(AllocateMemory(nullptr, kSide * kSide * 3, kAllocZeroFill));
    if (picture == nullptr) return kIKNoMemory;
    int32_t peaks[128];
    int32_t count = 0;
    int32_t highest = -1;
    ikHistogramPeaks(h, peaks, &count, &highest);
    // Without a peak there is nothing to scale by: the plot stays black.
    const int64_t max = highest >= 0 ? h[highest] : 0;
    if (max > 0) {
        HistogramPlot plot(picture);
        // Widened because a count of 8388608 times 256 overflows 32 bits. A bin of 50 with max 200
        // gets height 64.
        auto height = [&](int bin) { return static_cast<int>(int64_t{h[bin]} * 256 / max); };
        for (int k = 0; k < kSide; ++k) plot.Bar(k, height(k));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t p = peaks[i];
            const int32_t left = ikValleyLeft(h, p), right = ikValleyRight(h, p);
            plot.Cross(p, height(p), 255, 0, 0);
            plot.Cross(left, height(left), 0, 255, 0);
            plot.Cross(right, height(right), 0, 255, 255);
        }
    }
    MDBG_IMG(0, picture, kSide, kSide, kSide * 3, 4, 200, 200, dumpName);
    FreeMemory(picture);
    return kIKOk;
}

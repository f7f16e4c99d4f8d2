// Direction run coding of a stroke image: for every inner 0xFF pixel the vertical position in its run
// (from the top), the whole horizontal run length, and the rising and falling diagonal positions (from
// the upper end) as bytes; a dominant direction above its limit writes 30, 60, 90 or 120 into the output,
// one below it copies the output's column 1 of the row. x is the row, y the column.
#include <cstring>

#include "core/Array2D.h"
#include "core/ImageSize.h"
#include "orientation/AOstrokeLog.h"
#include "orientation/AOstrokeTools.h"

namespace {

constexpr uint8_t kMarked = 0xFF;
enum Direction { kV, kH, kR, kF, kRuns };

class RunCoder {
  public:
    RunCoder(const uint8_t* image, uint8_t* output, int width, int height, int stride, uint8_t* planes)
        : img_(image), out_(output), w_(width), h_(height), stride_(stride) {
        for (int p = 0; p < kRuns; ++p) plane_[p] = planes + static_cast<size_t>(p) * h_ * stride_;
    }

    void Run() {
        for (int x = 1; x <= h_ - 2; ++x)
            for (int y = 1; y <= w_ - 2; ++y)
                if (Marked(x, y)) Measure(x, y);
        for (int x = 1; x <= h_ - 2; ++x)
            for (int y = 1; y <= w_ - 2; ++y) Classify(x, y);
    }

  private:
    const uint8_t* img_;
    uint8_t* out_;
    int w_, h_, stride_;
    uint8_t* plane_[kRuns];

    size_t At(int x, int y) const { return static_cast<size_t>(x) * stride_ + y; }
    bool Marked(int x, int y) const { return img_[At(x, y)] == kMarked; }
    uint8_t& P(Direction r, int x, int y) { return plane_[r][At(x, y)]; }

    // Marked pixels from (x, y) along (dx, dy) until an unmarked one; 0 when the run leaves the top row
    // (or, sideways, the last column) while still marked.
    int CountAlong(int x, int y, int dx, int dy, bool zeroAtColumnLimit) const {
        int n = 0;
        for (;; x += dx, y += dy) {
            if (x < 0) return 0;
            if (y < 0 || y >= w_) return zeroAtColumnLimit ? 0 : n;
            if (!Marked(x, y)) return n;
            ++n;
        }
    }

    void Measure(int x, int y) {
        const uint8_t up = P(kV, x - 1, y);
        P(kV, x, y) =
            up != 0 ? static_cast<uint8_t>(up + 1) : static_cast<uint8_t>(CountAlong(x, y, -1, 0, false));
        const uint8_t left = P(kH, x, y - 1);
        P(kH, x, y) = left != 0 ? left : static_cast<uint8_t>(CountAlong(x, y, 0, 1, true));
        const uint8_t upRight = P(kR, x - 1, y + 1);
        P(kR, x, y) = upRight != 0 ? static_cast<uint8_t>(upRight + 1)
                                   : static_cast<uint8_t>(CountAlong(x, y, -1, 1, false));
        const uint8_t upLeft = P(kF, x - 1, y - 1);
        P(kF, x, y) = upLeft != 0 ? static_cast<uint8_t>(upLeft + 1)
                                  : static_cast<uint8_t>(CountAlong(x, y, -1, -1, false));
    }

    void Classify(int x, int y) {
        static constexpr uint8_t kCode[kRuns] = {30, 60, 90, 120};
        static constexpr int kLimit[kRuns] = {9, 9, 5, 5};
        const int v[kRuns] = {P(kV, x, y), P(kH, x, y), P(kR, x, y), P(kF, x, y)};
        for (int d = 0; d < kRuns; ++d) {
            bool dominant = v[d] > 3;
            for (int o = 0; o < kRuns && dominant; ++o) dominant = o == d || v[d] > v[o];
            if (!dominant) continue;
            out_[At(x, y)] = v[d] >= kLimit[d] ? kCode[d] : out_[At(x, 1)];
            return;
        }
    }
};

}  // namespace

void StrokeAnalysis(const uint8_t* image, uint8_t* output, int width, int height, int stride) {
    aostroke::LogIn(1, 8322, "StrokeAnalysis");
    uint64_t plane = 0, all = 0;
    uint8_t* planes = nullptr;
    if (image != nullptr && output != nullptr && width > 2 && height > 2 && width <= stride &&
        MulSize(static_cast<uint64_t>(height), static_cast<uint64_t>(stride), &plane) &&
        MulSize(plane, kRuns, &all) && Alloc1D_UChar(all, &planes)) {
        RunCoder(image, output, width, height, stride, planes).Run();
        Free1D_UChar(&planes);
    }
    aostroke::LogOut(1, 8591, "StrokeAnalysis");
}

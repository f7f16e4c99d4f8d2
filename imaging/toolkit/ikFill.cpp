// Fill of masked pixels (mask byte non-zero) from the nearest valid pixel up, down, left and right in their
// row and column: with S the sum of the distances, each direction at distance d weighs S − d.
#include "core/Memory.h"
#include "toolkit/ikPixels.h"
#include "toolkit/ikToolkit.h"

namespace {

// Distances to the nearest valid pixel in the four directions, 0 where there is none.
class DirectionDistances {
  public:
    enum { kUp, kDown, kLeft, kRight };

    DirectionDistances(uint32_t* maps, const uint8_t* mask, int32_t width, int32_t height)
        : maps_(maps), mask_(mask), width_(width), height_(height), n_(uint64_t(width) * uint64_t(height)) {}

    void Measure() {
        for (int32_t y = 0; y < height_; ++y) {
            const uint64_t row = uint64_t(y) * uint64_t(width_);
            Scan(kLeft, row, 1, width_);
            Scan(kRight, row + uint64_t(width_ - 1), -1, width_);
        }
        for (int32_t x = 0; x < width_; ++x) {
            Scan(kUp, uint64_t(x), width_, height_);
            Scan(kDown, uint64_t(height_ - 1) * uint64_t(width_) + uint64_t(x), -int64_t{width_}, height_);
        }
    }

    uint32_t At(int direction, uint64_t i) const { return maps_[uint64_t(direction) * n_ + i]; }

  private:
    void Scan(int direction, uint64_t start, int64_t step, int32_t length) {
        uint32_t counter = 0;
        uint64_t i = start;
        for (int32_t k = 0; k < length; ++k, i = uint64_t(int64_t(i) + step)) {
            if (mask_[i] == 0) {
                counter = 1;
            } else if (counter != 0) {
                maps_[uint64_t(direction) * n_ + i] = counter++;
            }
        }
    }

    uint32_t* maps_;
    const uint8_t* mask_;
    int32_t width_, height_;
    uint64_t n_;
};

}  // namespace

int32_t ikFillMaskedPixels(uint8_t* image, const uint8_t* mask, int32_t width, int32_t height,
                           int32_t layoutCode) {
    IKLayout layout{};
    if (!ikLayoutOf(layoutCode, &layout) || width <= 0 || height <= 0) return kIKBadArgument;
    const uint64_t n = ikPixelCount(width, height);
    auto* maps = static_cast<uint32_t*>(AllocateMemory(nullptr, n * 16, kAllocZeroFill));
    if (maps == nullptr) return kIKNoMemory;
    DirectionDistances distances(maps, mask, width, height);
    distances.Measure();
    const int64_t step[4] = {-int64_t{width}, int64_t{width}, -1, 1};
    const int channels = layout.bytes == 1 ? 1 : 3;
    const int32_t at[3] = {layout.r, layout.g, layout.b};
    for (uint64_t i = 0; i < n; ++i) {
        if (mask[i] == 0) continue;
        uint32_t d[4];
        uint64_t sum = 0;
        int directions = 0;
        for (int k = 0; k < 4; ++k) {
            d[k] = distances.At(k, i);
            sum += d[k];
            directions += d[k] != 0 ? 1 : 0;
        }
        if (directions == 0) continue;  // no valid pixel in its row or column: kept
        for (int c = 0; c < channels; ++c) {
            uint64_t weighted = 0, weights = 0;
            for (int k = 0; k < 4; ++k) {
                if (d[k] == 0) continue;
                const uint64_t source = uint64_t(int64_t(i) + step[k] * int64_t{d[k]});
                // One direction alone weighs S − d = 0: it gives its value.
                const uint64_t weight = directions == 1 ? 1 : sum - d[k];
                weighted += weight * image[source * uint64_t(layout.bytes) + uint64_t(at[c])];
                weights += weight;
            }
            image[i * uint64_t(layout.bytes) + uint64_t(at[c])] = static_cast<uint8_t>(weighted / weights);
        }
    }
    FreeMemory(maps);
    return kIKOk;
}

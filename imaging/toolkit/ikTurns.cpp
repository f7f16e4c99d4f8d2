// Quarter turns (counter-clockwise: ikRotateLeft, clockwise: ikRotateRight) and the half turn of a packed
// image, converting each pixel between the layouts 2, 4, 8 and 16 as it is placed. A quarter turn gives an
// image height wide and width high.
#include <cstring>

#include "core/Memory.h"
#include "core/QuarterTurn.h"
#include "toolkit/ikPixels.h"
#include "toolkit/ikToolkit.h"

namespace {

enum class Turn { kLeft, kHalf, kRight };

// One turn of one image, from its layouts to the destination the out-pointer rule names.
class Turner {
  public:
    Turner(const uint8_t* src, int32_t width, int32_t height, const IKLayout& from, const IKLayout& to)
        : src_(src), w_(width), h_(height), from_(from), to_(to) {}

    void Into(uint8_t* dst, Turn turn) const {
        if (turn == Turn::kHalf) {
            const int64_t n = int64_t(ikPixelCount(w_, h_));
            for (int64_t k = 0; k < n; ++k) Place(n - 1 - k, dst + k * to_.bytes);
            return;
        }
        // The turned image is h_ pixels wide.
        const int64_t outRow = int64_t(h_) * to_.bytes;
        WalkQuarterTurn(w_, h_, turn == Turn::kLeft, [&](int64_t x, int64_t y, int64_t row, int64_t column) {
            Place(y * w_ + x, dst + row * outRow + column * to_.bytes);
        });
    }

  private:
    void Place(int64_t sourcePixel, uint8_t* d) const {
        ikConvertPixel(src_ + sourcePixel * from_.bytes, d, from_, to_, true);
    }

    const uint8_t* src_;
    int32_t w_, h_;
    IKLayout from_, to_;
};

int32_t TurnImage(uint8_t* src, int32_t width, int32_t height, int32_t fromLayout, int32_t toLayout,
                  uint8_t** out, Turn turn) {
    IKLayout from{}, to{};
    // A gray source has no colour to give to a colour layout.
    if (!ikLayoutOf(fromLayout, &from) || !ikLayoutOf(toLayout, &to) || (from.bytes == 1 && to.bytes != 1))
        return kIKBadArgument;
    const bool inPlace = out == nullptr;
    if (inPlace && fromLayout != toLayout) return kIKBadArgument;
    const uint64_t bytes = ikPixelCount(width, height) * uint64_t(to.bytes);
    const Turner turner(src, width, height, from, to);
    if (inPlace) {
        uint8_t* scratch = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
        if (scratch == nullptr) return kIKNoMemory;
        turner.Into(scratch, turn);
        if (bytes != 0) std::memcpy(src, scratch, bytes);
        FreeMemory(scratch);
        return kIKOk;
    }
    if (*out == nullptr) {
        *out = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
        if (*out == nullptr) return kIKNoMemory;
    }
    turner.Into(*out, turn);
    return kIKOk;
}

}  // namespace

int32_t ikRotateLeft(uint8_t* src, int32_t width, int32_t height, int32_t fromLayout, int32_t toLayout,
                     uint8_t** out) {
    return TurnImage(src, width, height, fromLayout, toLayout, out, Turn::kLeft);
}

int32_t ikRotate180(uint8_t* src, int32_t width, int32_t height, int32_t fromLayout, int32_t toLayout,
                    uint8_t** out) {
    return TurnImage(src, width, height, fromLayout, toLayout, out, Turn::kHalf);
}

int32_t ikRotateRight(uint8_t* src, int32_t width, int32_t height, int32_t fromLayout, int32_t toLayout,
                      uint8_t** out) {
    return TurnImage(src, width, height, fromLayout, toLayout, out, Turn::kRight);
}

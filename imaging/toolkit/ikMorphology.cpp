// Erosion and dilation of the pixels of a byte mask that carry any of the selected bits, over a
// (2·rx + 1) × (2·ry + 1) window clipped to the image: an acting unmarked pixel clears the bits in its
// window (erosion), an acting marked pixel sets them (dilation). The margin forms act from the edge bands
// only.
#include <cstring>

#include "core/Memory.h"
#include "toolkit/ikPixels.h"
#include "toolkit/ikToolkit.h"

namespace {

// Each entry point builds a BitPlaneMorphology and calls Run, which decides where the result goes
// and starts it as a copy of the mask. Triggering pixels are read from source_ while changes go to
// result_, so with separate buffers a changed pixel cannot trigger more changes. ActOn scans rows
// for triggers, merges their column ranges and passes each merged run to Apply, which clears or
// sets the bits over the window's rows. Bands limit which pixels may act, not which are written.
enum class Operation { Erode, Dilate };

// topRows and leftColumns are counts, while bottomAfter and rightAfter are the last index before
// the far band. With height 100 and bottomAfter 89, rows 90 to 99 act.
struct Bands {
    int32_t topRows, bottomAfter, leftColumns, rightAfter;
};

class BitPlaneMorphology {
  public:
    BitPlaneMorphology(int32_t width, int32_t height, int32_t rx, int32_t ry, uint8_t bits, Operation op)
        : width_(width), height_(height), rx_(rx), ry_(ry), bits_(bits), op_(op) {}

    int32_t Run(uint8_t* mask, uint8_t** out, const Bands* bands) {
        // Radii of 0 are valid. Erosion then changes nothing, while dilation with bits 0x03 still
        // turns 0x01 into 0x03, because one selected bit is enough to mark a pixel.
        if (width_ <= 0 || height_ <= 0 || rx_ < 0 || ry_ < 0) return kIKBadArgument;
        const uint64_t n = ikPixelCount(width_, height_);
        uint8_t* scratch = nullptr;
        // In place, the mask becomes the result, so the decisions need an untouched copy to read
        // from.
        if (out == nullptr) {
            scratch = static_cast<uint8_t*>(AllocateMemory(nullptr, n, 0));
            if (scratch == nullptr) return kIKNoMemory;
            std::memcpy(scratch, mask, n);
            source_ = scratch;
            result_ = mask;
        } else {
            // A buffer allocated here passes to the caller. One supplied by the caller must hold n
            // bytes and be separate from the mask.
            if (*out == nullptr) {
                *out = static_cast<uint8_t*>(AllocateMemory(nullptr, n, 0));
                if (*out == nullptr) return kIKNoMemory;
            }
            std::memcpy(*out, mask, n);
            source_ = mask;
            result_ = *out;
        }
        if (bands == nullptr) {
            ActOn(0, height_, 0, width_);
        } else {
            ActOnBands(*bands);
        }
        FreeMemory(scratch);
        return kIKOk;
    }

  private:
    void ActOnBands(const Bands& b) {
        const int32_t left = Clip(b.leftColumns, width_), rightFrom = Clip(b.rightAfter + 1, width_);
        const int32_t top = Clip(b.topRows, height_), bottomFrom = Clip(b.bottomAfter + 1, height_);
        // The four bands overlap in the corners. Acting twice there does no harm, since clearing
        // or setting the same bits again changes nothing.
        ActOn(0, height_, 0, left);
        ActOn(0, height_, rightFrom, width_);
        ActOn(0, top, 0, width_);
        ActOn(bottomFrom, height_, 0, width_);
    }

    static int32_t Clip(int32_t v, int32_t limit) { return v < 0 ? 0 : (v > limit ? limit : v); }

    // Source pixels of rows [y0, y1) and columns [x0, x1). The windows of neighbouring triggering pixels of
    // one row overlap; they are applied merged, as one run of columns per window row.
    void ActOn(int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* row = source_ + uint64_t(y) * uint64_t(width_);
            // An end of -1 means no run is open; 0 would not do, as column 0 is a real end.
            int32_t runStart = 0, runEnd = -1;
            for (int32_t x = x0; x < x1; ++x) {
                const bool marked = (row[x] & bits_) != 0;
                // Erosion is triggered by unmarked pixels and dilation by marked ones, so this one
                // comparison skips the pixels that do not act.
                if (marked != (op_ == Operation::Dilate)) continue;
                const int32_t from = x - rx_ < 0 ? 0 : x - rx_;
                const int32_t to = x + rx_ >= width_ ? width_ - 1 : x + rx_;
                // Ranges that only touch are merged too. With rx 2, triggers at columns 5 and 10
                // give [3, 7] and [8, 12], which become [3, 12]. As x grows, the new end is never
                // below the old one, so no maximum is needed.
                if (runEnd >= 0 && from <= runEnd + 1) {
                    runEnd = to;
                    continue;
                }
                if (runEnd >= 0) Apply(runStart, runEnd, y);
                runStart = from;
                runEnd = to;
            }
            // The last run of a row has no later trigger to close it.
            if (runEnd >= 0) Apply(runStart, runEnd, y);
        }
    }

    // Columns [left, right] of the window rows of source row y.
    void Apply(int32_t left, int32_t right, int32_t y) {
        const int32_t top = y - ry_ < 0 ? 0 : y - ry_;
        const int32_t bottom = y + ry_ >= height_ ? height_ - 1 : y + ry_;
        // For bits 0x04 this is 0xFB, so the other bits of the byte survive erosion.
        const auto keep = static_cast<uint8_t>(~bits_);
        for (int32_t v = top; v <= bottom; ++v) {
            uint8_t* run = result_ + uint64_t(v) * uint64_t(width_);
            if (op_ == Operation::Erode) {
                for (int32_t u = left; u <= right; ++u) run[u] &= keep;
            } else {
                for (int32_t u = left; u <= right; ++u) run[u] |= bits_;
            }
        }
    }

    int32_t width_, height_, rx_, ry_;
    uint8_t bits_;
    Operation op_;
    const uint8_t* source_ = nullptr;
    uint8_t* result_ = nullptr;
};

}  // namespace

int32_t ikErodeBitPlane(uint8_t* mask, int32_t w, int32_t h, int32_t rx, int32_t ry, uint8_t bits,
                        uint8_t** out) {
    return BitPlaneMorphology(w, h, rx, ry, bits, Operation::Erode).Run(mask, out, nullptr);
}

int32_t ikDilateBitPlane(uint8_t* mask, int32_t w, int32_t h, int32_t rx, int32_t ry, uint8_t bits,
                         uint8_t** out) {
    return BitPlaneMorphology(w, h, rx, ry, bits, Operation::Dilate).Run(mask, out, nullptr);
}

int32_t ikErodeBitPlaneMargins(uint8_t* mask, int32_t w, int32_t h, int32_t rx, int32_t ry, uint8_t bits,
                               uint8_t** out, int32_t topRows, int32_t bottomAfter, int32_t leftColumns,
                               int32_t rightAfter) {
    const Bands bands{topRows, bottomAfter, leftColumns, rightAfter};
    return BitPlaneMorphology(w, h, rx, ry, bits, Operation::Erode).Run(mask, out, &bands);
}

int32_t ikDilateBitPlaneMargins(uint8_t* mask, int32_t w, int32_t h, int32_t rx, int32_t ry, uint8_t bits,
                                uint8_t** out, int32_t topRows, int32_t bottomAfter, int32_t leftColumns,
                                int32_t rightAfter) {
    const Bands bands{topRows, bottomAfter, leftColumns, rightAfter};
    return BitPlaneMorphology(w, h, rx, ry, bits, Operation::Dilate).Run(mask, out, &bands);
}

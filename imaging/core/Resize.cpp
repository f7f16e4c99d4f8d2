#include "core/Resize.h"

#include <cstring>
#include <utility>

#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

constexpr int32_t kOne = 2048;  // weight 1.0
constexpr long kMaxSide = 1L << 28;

// Source index L(k) and weight f(k) of the next index, for each destination index k of one axis.
void MapAxis(long source, long dest, int32_t* left, int32_t* weight) {
    if (dest == source) {
        for (long k = 0; k < dest; ++k) {
            left[k] = static_cast<int32_t>(k);
            weight[k] = 0;
        }
        return;
    }
    // L = floor(k S / D) and f = floor(2048 ((k S) mod D) / D), carried incrementally; when growing, the
    // indices from floor(D (S - 1) / S) on take the last source sample.
    long l = 0;
    long remainder = 0;
    const long limit = dest > source ? dest * (source - 1) / source : dest;
    for (long k = 0; k < dest; ++k) {
        if (k >= limit) {
            left[k] = static_cast<int32_t>(source >= 2 ? source - 2 : 0);
            weight[k] = source >= 2 ? kOne : 0;
        } else {
            left[k] = static_cast<int32_t>(l);
            weight[k] = static_cast<int32_t>(kOne * remainder / dest);
        }
        remainder += source;
        l += remainder / dest;
        remainder %= dest;
    }
}

// Pixel layout: bytes per source pixel, bytes (channels) per destination pixel, offset of the first channel.
struct Layout {
    int srcBytes;
    int dstBytes;
    int firstChannel;
};

class Resizer {
  public:
    Resizer(const uint8_t* src, long sw, long sh, long sbpl, uint8_t* dst, long dw, long dh, long dbpl,
            Layout layout)
        : src_(src),
          sw_(sw),
          sh_(sh),
          sbpl_(sbpl),
          dst_(dst),
          dw_(dw),
          dh_(dh),
          dbpl_(dbpl),
          layout_(layout),
          samples_(dw * layout.dstBytes) {}
    ~Resizer() { FreeMemoryInternal(block_); }
    Resizer(const Resizer&) = delete;
    Resizer& operator=(const Resizer&) = delete;

    // Work tables first, so that a failure leaves the destination untouched.
    bool Prepare() {
        // Columns: offset of L, offset of L + 1, weight; rows: L, weight; two interpolated rows.
        const uint64_t entries = 3 * static_cast<uint64_t>(dw_) + 2 * static_cast<uint64_t>(dh_) +
                                 2 * static_cast<uint64_t>(samples_);
        block_ = static_cast<int32_t*>(AllocateMemoryInternal(nullptr, entries * sizeof(int32_t), 0));
        if (block_ == nullptr) return false;
        colOffset_ = block_;
        colNext_ = colOffset_ + dw_;
        colWeight_ = colNext_ + dw_;
        rowLeft_ = colWeight_ + dw_;
        rowWeight_ = rowLeft_ + dh_;
        upper_ = rowWeight_ + dh_;
        lower_ = upper_ + samples_;

        MapAxis(sw_, dw_, colOffset_, colWeight_);
        MapAxis(sh_, dh_, rowLeft_, rowWeight_);
        for (long k = 0; k < dw_; ++k) {
            const long l = colOffset_[k];
            const long next = l + 1 < sw_ ? l + 1 : l;
            colOffset_[k] = static_cast<int32_t>(l * layout_.srcBytes + layout_.firstChannel);
            colNext_[k] = static_cast<int32_t>(next * layout_.srcBytes + layout_.firstChannel);
        }
        return true;
    }

    // Every destination sample is ((a (2048 - fy) + c fy) (2048 - fx) + (b (2048 - fy) + d fy) fx) >> 22,
    // computed as the same exact sum: rows are interpolated across first, without truncation, and kept while
    // the next destination row maps to the same source rows.
    void Run() {
        long upperRow = -1;
        long lowerRow = -1;
        for (long i = 0; i < dh_; ++i) {
            const long l = rowLeft_[i];
            const long next = l + 1 < sh_ ? l + 1 : l;
            if (l != upperRow) {
                if (l == lowerRow) {
                    std::swap(upper_, lower_);
                } else {
                    Across(l, upper_);
                }
                upperRow = l;
                lowerRow = -1;
            }
            if (next != lowerRow) {
                if (next == upperRow) {
                    memcpy(lower_, upper_, static_cast<size_t>(samples_) * sizeof(int32_t));
                } else {
                    Across(next, lower_);
                }
                lowerRow = next;
            }
            const int32_t fy = rowWeight_[i];
            uint8_t* out = dst_ + i * dbpl_;
            for (long s = 0; s < samples_; ++s) {
                out[s] = static_cast<uint8_t>((upper_[s] * (kOne - fy) + lower_[s] * fy) >> 22);
            }
        }
    }

  private:
    // One source row interpolated across to the destination width, in 1/2048 units (at most 255 x 2048).
    void Across(long row, int32_t* out) const {
        const uint8_t* line = src_ + row * sbpl_;
        const int channels = layout_.dstBytes;
        for (long k = 0; k < dw_; ++k) {
            const int32_t fx = colWeight_[k];
            const uint8_t* p = line + colOffset_[k];
            const uint8_t* q = line + colNext_[k];
            int32_t* o = out + k * channels;
            for (int ch = 0; ch < channels; ++ch) o[ch] = p[ch] * (kOne - fx) + q[ch] * fx;
        }
    }

    const uint8_t* src_;
    long sw_, sh_, sbpl_;
    uint8_t* dst_;
    long dw_, dh_, dbpl_;
    Layout layout_;
    long samples_;
    int32_t* block_ = nullptr;
    int32_t* colOffset_ = nullptr;
    int32_t* colNext_ = nullptr;
    int32_t* colWeight_ = nullptr;
    int32_t* rowLeft_ = nullptr;
    int32_t* rowWeight_ = nullptr;
    int32_t* upper_ = nullptr;
    int32_t* lower_ = nullptr;
};

// Same size: rows copied, converting 32-bit pixels to three bytes where asked.
void Copy(const uint8_t* src, long w, long h, long sbpl, uint8_t* dst, long dbpl, Layout layout) {
    const bool convert = layout.srcBytes != layout.dstBytes;
    if (!convert && sbpl == dbpl) {
        memcpy(dst, src, static_cast<size_t>(h * sbpl));
        return;
    }
    for (long y = 0; y < h; ++y) {
        const uint8_t* s = src + y * sbpl;
        uint8_t* d = dst + y * dbpl;
        if (!convert) {
            memcpy(d, s, static_cast<size_t>(w * layout.srcBytes));
            continue;
        }
        for (long x = 0; x < w; ++x) memcpy(d + 3 * x, s + 4 * x + layout.firstChannel, 3);
    }
}

}  // namespace

long ResizeImage(const uint8_t* src, long srcWidth, long srcHeight, long srcBytesPerLine, int srcMode,
                 uint8_t** pDst, long dstWidth, long dstHeight, long dstBytesPerLine, int dstMode,
                 int bitsPerPixel, int /*method*/) {
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return SS_BADMODE;
    if (bitsPerPixel == 32 && dstMode != 4 && srcMode != dstMode) return SS_ILLEGALDATA;

    Layout layout{bitsPerPixel / 8, bitsPerPixel / 8, 0};
    if (bitsPerPixel == 32 && dstMode == 4 && (srcMode == 8 || srcMode == 16)) {
        layout.dstBytes = 3;
        layout.firstChannel = srcMode == 16 ? 1 : 0;
    }
    const bool sizesFit =
        src != nullptr && pDst != nullptr && srcWidth > 0 && srcHeight > 0 && dstWidth > 0 && dstHeight > 0 &&
        srcWidth <= kMaxSide && srcHeight <= kMaxSide && dstWidth <= kMaxSide && dstHeight <= kMaxSide &&
        srcBytesPerLine >= srcWidth * layout.srcBytes && dstBytesPerLine >= dstWidth * layout.dstBytes &&
        dstBytesPerLine <= kMaxSide * 4 && srcBytesPerLine <= kMaxSide * 4;
    if (!sizesFit) return SS_BADARGUMENT;

    const bool allocated = *pDst == nullptr;
    if (allocated) {
        const uint64_t size = static_cast<uint64_t>(dstHeight) * static_cast<uint64_t>(dstBytesPerLine);
        *pDst = static_cast<uint8_t*>(AllocateMemory(nullptr, size, kAllocZeroFill));
        if (*pDst == nullptr) return SS_LOWMEMORY;
    }
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        Copy(src, srcWidth, srcHeight, srcBytesPerLine, *pDst, dstBytesPerLine, layout);
        return 0;
    }
    Resizer resizer(src, srcWidth, srcHeight, srcBytesPerLine, *pDst, dstWidth, dstHeight, dstBytesPerLine,
                    layout);
    if (!resizer.Prepare()) {
        if (allocated) {
            FreeMemory(*pDst);
            *pDst = nullptr;
        }
        return SS_LOWMEMORY;
    }
    resizer.Run();
    return 0;
}

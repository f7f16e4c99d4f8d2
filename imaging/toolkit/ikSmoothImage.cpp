// Passes of the 3 × 3 binomial kernel (1 2 1 / 2 4 2 / 1 2 1) over a plane of one of ten element types.
// Sums are 32-bit signed integers: the interior divides by 16 with an arithmetic shift (toward minus
// infinity), edges by 12 and corners by 9 (toward zero), over the taps inside the plane.
#include <cstdint>
#include <cstring>

#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

// How an element enters the sums and how a 32-bit result is stored back.
template <typename T>
struct Integer {
    using Element = T;
    static int32_t Load(T v) { return int32_t(v); }
    static T Store(int32_t v) { return T(v); }
};

// 32- and 64-bit integers enter with their low 32 bits read as a signed value.
template <typename T>
struct LowWord {
    using Element = T;
    static int32_t Load(T v) { return int32_t(uint32_t(uint64_t(v))); }
    static T Store(int32_t v) { return T(int64_t(v)); }
};

// Fractions are dropped toward zero; values beyond the 32-bit range (unspecified) are clamped, not numbers
// give 0.
template <typename T>
struct Floating {
    using Element = T;
    static int32_t Load(T v) {
        if (!(v == v)) return 0;
        if (v >= T(2147483647.0)) return INT32_MAX;
        if (v <= T(-2147483648.0)) return INT32_MIN;
        return int32_t(v);
    }
    static T Store(int32_t v) { return T(v); }
};

// The 32-bit sum of the taps; wraps (as the 32-bit accumulator does) rather than overflowing.
inline int32_t Sum(int64_t s) {
    return int32_t(uint32_t(uint64_t(s)));
}

// One pass from `r` into `w` (distinct planes of width × height ≥ 2 × 2).
template <typename Traits>
class SmoothPass {
  public:
    using T = typename Traits::Element;

    SmoothPass(int64_t width, int64_t height) : w_(width), h_(height) {}

    void Run(const T* r, T* w) const {
        Interior(r, w);
        Rows(r, w);
        Columns(r, w);
        Corners(r, w);
    }

  private:
    int64_t V(const T* r, int64_t x, int64_t y) const { return Traits::Load(r[y * w_ + x]); }

    void Interior(const T* r, T* w) const {
        for (int64_t y = 1; y + 1 < h_; ++y) {
            for (int64_t x = 1; x + 1 < w_; ++x) {
                const int64_t cross = V(r, x, y - 1) + V(r, x, y + 1) + V(r, x - 1, y) + V(r, x + 1, y);
                const int64_t diagonal =
                    V(r, x - 1, y - 1) + V(r, x + 1, y - 1) + V(r, x - 1, y + 1) + V(r, x + 1, y + 1);
                const int64_t c = V(r, x, y);
                const int32_t s = Sum(4 * c + 2 * cross + diagonal);
                w[y * w_ + x] = Traits::Store(s >> 4);
            }
        }
    }

    // Top row (inner row 1) and bottom row (inner row h − 2).
    void Rows(const T* r, T* w) const {
        const int64_t rows[2][2] = {{0, 1}, {h_ - 1, h_ - 2}};
        for (const auto& row : rows) {
            const int64_t y = row[0], in = row[1];
            for (int64_t x = 1; x + 1 < w_; ++x) {
                const int64_t c = V(r, x, y), along = V(r, x - 1, y) + V(r, x + 1, y), inner = V(r, x, in);
                const int32_t s = Sum(4 * c + 2 * along + 2 * inner + V(r, x - 1, in) + V(r, x + 1, in));
                w[y * w_ + x] = Traits::Store(s / 12);
            }
        }
    }

    // Left column (inner column 1) and right column (inner column w − 2).
    void Columns(const T* r, T* w) const {
        const int64_t columns[2][2] = {{0, 1}, {w_ - 1, w_ - 2}};
        for (const auto& column : columns) {
            const int64_t x = column[0], in = column[1];
            for (int64_t y = 1; y + 1 < h_; ++y) {
                const int64_t c = V(r, x, y), along = V(r, x, y - 1) + V(r, x, y + 1), inner = V(r, in, y);
                const int32_t s = Sum(4 * c + 2 * along + 2 * inner + V(r, in, y - 1) + V(r, in, y + 1));
                w[y * w_ + x] = Traits::Store(s / 12);
            }
        }
    }

    void Corners(const T* r, T* w) const {
        const int64_t corners[4][4] = {
            {0, 0, 1, 1}, {w_ - 1, 0, w_ - 2, 1}, {0, h_ - 1, 1, h_ - 2}, {w_ - 1, h_ - 1, w_ - 2, h_ - 2}};
        for (const auto& k : corners) {
            const int64_t x = k[0], y = k[1], nx = k[2], ny = k[3];
            const int32_t s = Sum(4 * V(r, x, y) + 2 * V(r, nx, y) + 2 * V(r, x, ny) + V(r, nx, ny));
            w[y * w_ + x] = Traits::Store(s / 9);
        }
    }

    int64_t w_, h_;
};

// Routes the passes between the source, the working buffer and the destination by the out-pointer rule,
// with at most one whole-plane copy.
template <typename Traits>
class SmoothRouting {
  public:
    using T = typename Traits::Element;

    SmoothRouting(int64_t width, int64_t height, int32_t passes)
        : pass_(width, height), bytes_(uint64_t(width) * uint64_t(height) * sizeof(T)), passes_(passes) {}

    int32_t Run(T* src, uint8_t** out) const {
        T* work = static_cast<T*>(AllocateMemory(nullptr, bytes_, 0));
        if (work == nullptr) return kIKNoMemory;
        const int32_t pairs = passes_ >> 1;
        const bool odd = (passes_ & 1) != 0;
        if (out == nullptr || *out == reinterpret_cast<uint8_t*>(src)) {
            Pairs(src, work, pairs);
            if (odd) {
                pass_.Run(src, work);
                std::memcpy(src, work, bytes_);
            }
            FreeMemory(work);
        } else if (*out == nullptr) {
            Pairs(src, work, pairs);
            if (odd) {
                pass_.Run(src, work);
            } else {
                std::memcpy(work, src, bytes_);
            }
            *out = reinterpret_cast<uint8_t*>(work);
        } else {
            T* d = reinterpret_cast<T*>(*out);
            if (odd) {
                std::memcpy(work, src, bytes_);
                Pairs(work, d, pairs);
                pass_.Run(work, d);
            } else {
                std::memcpy(d, src, bytes_);
                Pairs(d, work, pairs);
            }
            FreeMemory(work);
        }
        return kIKOk;
    }

  private:
    // Each pair runs home → other → home.
    void Pairs(T* home, T* other, int32_t pairs) const {
        for (int32_t i = 0; i < pairs; ++i) {
            pass_.Run(home, other);
            pass_.Run(other, home);
        }
    }

    SmoothPass<Traits> pass_;
    uint64_t bytes_;
    int32_t passes_;
};

template <typename Traits>
int32_t Smooth(void* src, int32_t width, int32_t height, int32_t passes, uint8_t** out) {
    return SmoothRouting<Traits>(width, height, passes).Run(static_cast<typename Traits::Element*>(src), out);
}

constexpr int32_t kUnsigned = 0x10000000;

}  // namespace

int32_t ikSmoothImage(void* src, int32_t width, int32_t height, int32_t passes, int32_t elementType,
                      uint8_t** out) {
    if (src == nullptr || width < 2 || height < 2 || passes < 0) return kIKBadArgument;
    switch (elementType) {
        case 1:
            return Smooth<Integer<int8_t>>(src, width, height, passes, out);
        case kUnsigned | 1:
            return Smooth<Integer<uint8_t>>(src, width, height, passes, out);
        case 2:
            return Smooth<Integer<int16_t>>(src, width, height, passes, out);
        case kUnsigned | 2:
            return Smooth<Integer<uint16_t>>(src, width, height, passes, out);
        case 3:
            return Smooth<LowWord<int32_t>>(src, width, height, passes, out);
        case kUnsigned | 3:
            return Smooth<LowWord<uint32_t>>(src, width, height, passes, out);
        case 4:
            return Smooth<LowWord<int64_t>>(src, width, height, passes, out);
        case kUnsigned | 4:
            return Smooth<LowWord<uint64_t>>(src, width, height, passes, out);
        case 5:
            return Smooth<Floating<float>>(src, width, height, passes, out);
        case 6:
            return Smooth<Floating<double>>(src, width, height, passes, out);
        default:
            return kIKBadArgument;
    }
}

// Image window helpers on unpadded 8-bit gray and 24-bit colour images: row margins painted from both
// ends up to a pixel of a value, blank window images, and windows turned by an angle in degrees with
// bilinear interpolation in fixed point (11 fraction bits) through step and product tables. Output pixel
// (r, q) samples source column q cos a - r sin a and row q sin a + r cos a.
#include <algorithm>
#include <cmath>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "orientation/AOstrokeTools.h"

namespace {

constexpr int kFraction = 11;
// Blend weights run from 0 to kUnit inclusive, so the product table in Build has kUnit + 1 rows of
// kLevels entries.
constexpr int64_t kUnit = 1 << kFraction;
constexpr int kLevels = 256;

// The tables of one turn; each is released with the object.
class TurnTables {
  public:
    ~TurnTables() {
        for (int64_t* t : {c_, s_, rows_, x3_, product_})
            if (t != nullptr) FreeMemory(t);
    }

    // Fills the tables for coordinates of magnitude 0 to n - 1. On false some tables may already
    // exist; the destructor frees those that do.
    bool Build(int bits, int64_t width, int64_t height, int64_t n, double c, double s) {
        if (!Make(&c_, n) || !Make(&s_, n) || !Make(&rows_, height + 1) ||
            (bits == 24 && !Make(&x3_, width)) || !Make(&product_, (kUnit + 1) * kLevels))
            return false;
        // Truncation is toward zero: cos 30 degrees gives 1773 from 1773.6. Each coordinate's
        // product is then an exact multiple of this integer, so the rounding error grows with the
        // distance from the origin.
        const int64_t cu = static_cast<int64_t>(std::trunc(static_cast<double>(kUnit) * c));
        const int64_t su = static_cast<int64_t>(std::trunc(static_cast<double>(kUnit) * s));
        const int64_t pitch = bits == 8 ? width : 3 * width;
        for (int64_t k = 0; k < n; ++k) {
            c_[k] = k * cu;
            s_[k] = k * su;
        }
        // The entry beyond the last row also keeps the table from being empty when height is 0,
        // which Make would refuse.
        for (int64_t k = 0; k <= height; ++k) rows_[k] = k * pitch;
        for (int64_t k = 0; bits == 24 && k < width; ++k) x3_[k] = 3 * k;
        for (int64_t w = 0; w <= kUnit; ++w)
            for (int v = 0; v < kLevels; ++v) product_[w * kLevels + v] = w * v;
        return true;
    }

    // The tables hold non-negative coordinates; a negative one uses the mirrored entry with its
    // sign changed. The magnitude of k must stay below n, which RotateWindowBilinear checks before
    // rendering.
    int64_t C(int64_t k) const { return k < 0 ? -c_[-k] : c_[k]; }
    int64_t S(int64_t k) const { return k < 0 ? -s_[-k] : s_[k]; }
    int64_t Row(int64_t k) const { return rows_[k]; }
    int64_t X3(int64_t k) const { return x3_[k]; }
    int64_t P(int64_t w, uint8_t v) const { return product_[w * kLevels + v]; }

  private:
    int64_t *c_ = nullptr, *s_ = nullptr, *rows_ = nullptr, *x3_ = nullptr, *product_ = nullptr;

    static bool Make(int64_t** table, int64_t entries) {
        uint64_t size = 0;
        if (entries <= 0 || !MulSize(static_cast<uint64_t>(entries), sizeof(int64_t), &size)) return false;
        *table = static_cast<int64_t*>(AllocateMemory(nullptr, size, 0));
        return *table != nullptr;
    }
};

// One turned window: the tables, the source and the output cursor.
class WindowTurn {
  public:
    WindowTurn(const TurnTables& t, const uint8_t* src, int bits, int64_t width, int64_t height, uint8_t fill)
        : t_(t), src_(src), bytes_(bits == 8 ? 1 : 3), width_(width), height_(height), fill_(fill) {}

    // The output is written without row padding, so out must hold (rowEnd - rowStart) * (colEnd -
    // colStart) pixels. Coordinates may be negative; the first pixel written is always (rowStart,
    // colStart).
    void Render(uint8_t* out, int rowStart, int rowEnd, int colStart, int colEnd) const {
        for (int64_t r = rowStart; r < rowEnd; ++r)
            for (int64_t q = colStart; q < colEnd; ++q, out += bytes_) Sample(out, r, q);
    }

  private:
    const TurnTables& t_;
    const uint8_t* src_;
    int bytes_;
    int64_t width_, height_;
    uint8_t fill_;

    void Sample(uint8_t* out, int64_t r, int64_t q) const {
        // The sine table is built for the negated angle, so adding S(r) subtracts r sin a, and
        // subtracting S(q) adds q sin a.
        const int64_t u = t_.C(q) + t_.S(r), v = t_.C(r) - t_.S(q);
        // The shift rounds down, so u = -1 gives x = -1 and the pixel is filled. A division would
        // give 0 and accept a position outside the source.
        const int64_t x = u >> kFraction, y = v >> kFraction;
        // Blending reads the right and lower neighbours, so x may reach width - 2 and y height - 2
        // at most. A source one pixel wide or high therefore yields nothing but fill.
        if (x > width_ - 2 || y > height_ - 2 || x < 0 || y < 0) {
            for (int b = 0; b < bytes_; ++b) out[b] = fill_;
            return;
        }
        const int64_t fx = u - kUnit * x, fy = v - kUnit * y;
        const int64_t col = bytes_ == 1 ? x : t_.X3(x);
        const uint8_t* row0 = src_ + t_.Row(y) + col;
        const uint8_t* row1 = src_ + t_.Row(y + 1) + col;
        for (int b = 0; b < bytes_; ++b) {
            const uint8_t p00 = row0[b], p01 = row0[b + bytes_], p10 = row1[b], p11 = row1[b + bytes_];
            const int64_t lower = t_.P(fx, p11) + t_.P(kUnit - fx, p10);
            const int64_t upper = t_.P(fx, p01) + t_.P(kUnit - fx, p00);
            // The weights in each direction add up to 2048, so the sum carries 22 fraction bits
            // and stays within 255 after the shift. With fy = 0, fx = 512 and upper pixels 100 and
            // 200, upper is 256000 and the result is 125.
            out[b] = static_cast<uint8_t>((lower * fy + upper * (kUnit - fy)) >> (2 * kFraction));
        }
    }
};

}  // namespace

int FillRowMargins(uint8_t* image, int bits, int64_t width, int64_t rows, uint8_t value) {
    if (bits != 8 && bits != 24) return -1;
    const int64_t bytes = bits == 8 ? 1 : 3;
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t* row = image + r * width * bytes;
        // Paints one pixel and returns true, or returns false at a stop pixel. A colour pixel is
        // judged by its first byte alone, though all three bytes are painted.
        auto paint = [&](int64_t c) {
            if (row[c * bytes] == value) return false;
            for (int64_t b = 0; b < bytes; ++b) row[c * bytes + b] = value;
            return true;
        };
        for (int64_t c = 0; c < width && paint(c); ++c) {
        }
        // If the row held no stop pixel, the first pass has painted it whole and this one ends at
        // once on the last pixel.
        for (int64_t c = width - 1; c >= 0 && paint(c); --c) {
        }
    }
    return 0;
}

// The bottom and right edges are exclusive. The outputs are written on success alone, and the
// zero-filled block then belongs to the caller.
int AllocWindowImage(uint8_t** image, int64_t* width, int64_t* height, int bits, int top, int bottom,
                     int left, int right) {
    if (right <= left || bottom <= top) return -1002;
    // Widening before the subtraction keeps a window from a large negative left to a large
    // positive right from overflowing int.
    const uint64_t w = static_cast<uint64_t>(static_cast<int64_t>(right) - left);
    const uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(bottom) - top);
    uint64_t row = 0, size = 0;
    if (!MulSize(w, bits == 8 ? 1 : 3, &row) || !MulSize(row, h, &size)) return -1001;
    auto* block = static_cast<uint8_t*>(AllocateMemory(nullptr, size, kAllocZeroFill));
    if (block == nullptr) return -1001;
    *image = block;
    *width = static_cast<int64_t>(w);
    *height = static_cast<int64_t>(h);
    return 0;
}

int RotateWindowBilinear(const uint8_t* source, uint8_t* output, int bits, int64_t width, int64_t height,
                         int rowStart, double angle, int rowEnd, int colStart, int colEnd, uint8_t fill) {
    const double turn = -angle * M_PI / 180.0;
    const double c = std::cos(turn), s = std::sin(turn);
    if (bits != 8 && bits != 24) return -1;
    // One table length serves rows and columns. With rowEnd = 10 and colEnd = 20, n is 21, so
    // starts down to -20 are accepted and -21 is refused.
    const int64_t n = std::max<int64_t>(std::max(rowEnd, colEnd), 0) + 1;
    const bool rows = rowEnd > rowStart, cols = colEnd > colStart;
    if (rows && cols && (-static_cast<int64_t>(rowStart) >= n || -static_cast<int64_t>(colStart) >= n))
        return -1;
    TurnTables tables;
    // The sizes are raised here just to keep the tables non-empty. WindowTurn gets the real ones,
    // so an empty source produces fill, and an empty window returns 0 with nothing written.
    if (!tables.Build(bits, std::max<int64_t>(width, 1), std::max<int64_t>(height, 0), n, c, s)) return -1000;
    if (rows && cols)
        WindowTurn(tables, source, bits, width, height, fill)
            .Render(output, rowStart, rowEnd, colStart, colEnd);
    return 0;
}

/*
 * Allocates zero-filled arrays, builds row-pointer views over images and converts image pixels
 * into 0/1 cells or 8-bit values. New blocks are obtained through ZeroBlock, and a successful call
 * hands the block to the caller through its out pointer. The 0/1 converters go through SampleTo2D,
 * which allocates the array and passes the cells to a fill callback; the byte converters fill a
 * flat block directly. Source formats are mostly expressed as small lambdas returning the level of
 * pixel (x, y), so the sampling loops are shared. Two grids are in use: FillFromBottomRight counts
 * back from the last pixel, while thresholding and the 1-bit to byte conversions count from the
 * top-left.
 */
#include "core/Array2D.h"

#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"

namespace {

// Steps serve as divisors and as loop increments, so a zero would divide by zero in the samplers
// and never advance the loops in AutoThreshold. The public functions pass their steps through here
// before either use.
uint16_t AtLeastOne(uint16_t step) {
    return step == 0 ? 1 : step;
}

// A zero-filled block of `count` cells of `cellSize` bytes, or null.
void* ZeroBlock(uint64_t count, uint64_t cellSize, uint64_t extra = 0) {
    uint64_t size = 0;
    // The order matters: the product and the sum must both succeed before the size is compared,
    // since a wrapped value could look small enough to pass the limit. `extra` is a byte count,
    // not a cell count; Alloc2D uses it for its row table.
    if (!MulSize(count, cellSize, &size) || !AddSize(size, extra, &size) || size > kMaxBlockSize)
        return nullptr;
    return AllocateMemory(nullptr, size, kAllocZeroFill);
}

// Fills rows x cols cells from the bottom-right: cell (rows-1-m, cols-1-k) takes level(x, y) of pixel
// (width-1-k*xStep, height-1-m*yStep).
template <typename Level>
void FillFromBottomRight(unsigned char* cells, uint64_t rows, uint64_t cols, uint32_t width, uint32_t height,
                         uint16_t yStep, uint16_t xStep, Level level) {
    // Requires rows <= height / yStep and cols <= width / xStep, which keeps the unsigned
    // subtractions from wrapping. With width 10 and xStep 3 there are 3 columns, read from pixels
    // 9, 6 and 3 into cells 2, 1 and 0, so the remainder is dropped at the left and, likewise, at
    // the top.
    for (uint64_t m = 0; m < rows; ++m) {
        const uint64_t y = height - 1 - m * yStep;
        unsigned char* row = cells + (rows - 1 - m) * cols;
        for (uint64_t k = 0; k < cols; ++k) row[cols - 1 - k] = level(width - 1 - k * xStep, y);
    }
}

// A two-dimensional byte array of (height / yStep) x (width / xStep) cells filled by fill(cells, rows, cols).
template <typename Fill>
int SampleTo2D(unsigned char*** out, uint32_t width, uint32_t height, uint16_t yStep, uint16_t xStep,
               Fill fill) {
    // Integer division drops a partial step, and a step larger than the dimension gives zero rows
    // or columns.
    const uint64_t rows = height / yStep;
    const uint64_t cols = width / xStep;
    unsigned char** table = nullptr;
    if (!Alloc2D(rows, cols, &table)) return 0;
    // The cells of all rows are contiguous from table[0], so fill can treat them as one flat
    // row-major buffer. With zero rows the table has no entry to read, hence the null.
    fill(rows == 0 ? nullptr : table[0], rows, cols);
    *out = table;
    return 1;
}

// Samples from the top-left, unlike FillFromBottomRight: with width 10 and xStep 3 the columns
// come from pixels 0, 3 and 6. The comparison is strict, so a level equal to the threshold gives
// 0.
template <typename Level>
int ThresholdTo2D(unsigned char*** out, uint32_t width, uint32_t height, int threshold, uint16_t yStep,
                  uint16_t xStep, Level level) {
    return SampleTo2D(out, width, height, yStep, xStep,
                      [&](unsigned char* cells, uint64_t rows, uint64_t cols) {
                          for (uint64_t i = 0; i < rows; ++i)
                              for (uint64_t j = 0; j < cols; ++j)
                                  cells[i * cols + j] = level(j * xStep, i * yStep) > threshold ? 1 : 0;
                      });
}

// Threshold from a histogram of the sampled levels; `colour` selects the 24-bit band limits.
template <typename Level>
int AutoThreshold(uint32_t width, uint32_t height, uint16_t yStep, uint16_t xStep, bool colour, Level level) {
    // `level` must return 0..255, as it indexes this table directly.
    uint64_t histogram[256] = {};
    uint64_t samples = 0;
    // Both steps must be nonzero here. The loops run to the image edge, so they can visit one more
    // row or column than the 0/1 array holds: width 10 with step 3 counts pixels 0, 3, 6 and 9,
    // though the array has only 3 columns.
    for (uint64_t y = 0; y < height; y += yStep)
        for (uint64_t x = 0; x < width; x += xStep) {
            ++histogram[level(x, y)];
            ++samples;
        }
    constexpr int kA = 0;
    constexpr int kB = 1;
    constexpr int kC = 2;
    constexpr int kD = 3;
    uint64_t count[4] = {};
    uint64_t sum[4] = {};
    for (int v = 0; v < 256; ++v) {
        int band = v < 64 ? kA : v < 128 ? kB : v < 192 ? kC : kD;
        // For colour sources level 128 counts in the second band instead of the third, which
        // affects both the choice of the dominant band and that band's mean.
        if (colour && v == 128) band = kB;
        count[band] += histogram[v];
        sum[band] += histogram[v] * static_cast<uint64_t>(v);
    }
    // An image with no pixels gets a fixed level, which also keeps the divisions below away from
    // zero.
    if (samples == 0) return 64;
    const double n = static_cast<double>(samples);
    constexpr double kShare = 0.0016;
    // The band with the most samples decides the search direction, and ties go to the darker band.
    // Once samples exist, a band that wins here cannot be empty, so the division by its count is
    // valid.
    if (count[kA] >= count[kB] && count[kA] >= count[kC] && count[kA] >= count[kD]) {
        const uint64_t mean = sum[kA] / count[kA];
        // Cumulative shares from the bottom; the first level at or above the mean with a small share.
        uint64_t cumulative = 0;
        double previous = 0;
        for (int j = 0; j < 256; ++j) {
            cumulative += histogram[j];
            const double share = static_cast<double>(cumulative) / n;
            // The difference of two cumulative shares is the share of level j alone, so an unused
            // level always qualifies. If all samples have level 10, the mean is 10, level 10
            // itself holds everything, and 11 is returned; those pixels then fall below the
            // threshold and become 0.
            if (static_cast<uint64_t>(j) >= mean && share - previous < kShare) return j;
            previous = share;
        }
        return 64;
    }
    int band;
    int fallback;
    // The first band needs no comparison here: having lost above, it is smaller than at least one
    // of the other three, so the largest of those is also nonempty.
    if (count[kB] >= count[kC] && count[kB] >= count[kD]) {
        // The fallback is the level just below the chosen band's nominal lower limit, used when no
        // level from the mean downwards has a small share.
        band = kB, fallback = 63;
    } else if (count[kC] < count[kD]) {
        band = kD, fallback = 191;
    } else {
        band = kC, fallback = 127;
    }
    const uint64_t mean = sum[band] / count[band];
    // Cumulative shares from the top; the first level at or below the mean with a small share.
    uint64_t cumulative = 0;
    double previous = 0;
    for (int j = 255; j >= 0; --j) {
        cumulative += histogram[j];
        const double share = static_cast<double>(cumulative) / n;
        // Mirror of the dark case. If all samples have level 200, level 200 holds everything and
        // 199 is returned, so those pixels lie above the threshold and become 1.
        if (static_cast<uint64_t>(j) <= mean && share - previous < kShare) return j;
        previous = share;
    }
    return fallback;
}

// Describes where the three colour bytes sit in a pixel; green and blue follow red directly. {4,
// 1} means four bytes per pixel with the colour starting at the second.
struct RgbLayout {
    uint32_t pixelBytes;
    uint32_t first;  // offset of the red byte
};

int GraySubsampleOf(const unsigned char* image, unsigned char** out, uint32_t width, uint32_t height,
                    uint32_t* outCols, uint32_t* outRows, uint16_t step, RgbLayout layout) {
    step = AtLeastOne(step);
    const uint64_t rows = height / step;
    const uint64_t cols = width / step;
    auto* cells = static_cast<unsigned char*>(ZeroBlock(rows, cols));
    if (cells == nullptr) return 0;
    // Rows are taken as packed, with no padding between them, and the product is widened to 64
    // bits first.
    const uint64_t stride = uint64_t{width} * layout.pixelBytes;
    FillFromBottomRight(cells, rows, cols, width, height, step, step, [&](uint64_t x, uint64_t y) {
        const unsigned char* p = image + y * stride + x * layout.pixelBytes + layout.first;
        return GrayOf(p[0], p[1], p[2]);
    });
    *out = cells;
    *outCols = static_cast<uint32_t>(cols);
    *outRows = static_cast<uint32_t>(rows);
    return 1;
}

// The leftmost pixel is the most significant bit of its byte: x = 10 reads byte 1 and shifts it
// right by 5.
unsigned Bit(const unsigned char* row, uint64_t x) {
    return (row[x / 8] >> (7 - x % 8)) & 1u;
}

}  // namespace

template <typename T>
int Alloc1D(uint64_t n, T** out) {
    void* block = ZeroBlock(n, sizeof(T));
    if (block == nullptr) return 0;
    *out = static_cast<T*>(block);
    return 1;
}

template <typename T>
int Alloc2D(uint64_t rows, uint64_t cols, T*** out) {
    uint64_t cells = 0;
    uint64_t table = 0;
    // Cell count and table size are checked separately before ZeroBlock combines them, so no
    // unchecked product reaches the allocation.
    if (!MulSize(rows, cols, &cells) || !MulSize(rows, sizeof(T*), &table)) return 0;
    void* block = ZeroBlock(cells, sizeof(T), table);
    if (block == nullptr) return 0;
    auto** rowTable = static_cast<T**>(block);
    // Cells start right behind the row table. With 8-byte pointers, 3 rows and 5 columns of
    // int64_t, the table takes 24 bytes and row 2 starts at byte 24 + 2 * 5 * 8 = 104.
    T* first = reinterpret_cast<T*>(static_cast<unsigned char*>(block) + table);
    for (uint64_t i = 0; i < rows; ++i) rowTable[i] = first + i * cols;
    *out = rowTable;
    return 1;
}

// Only the pointer table is allocated; the rows still point into the caller's image, which must
// outlive the view. Writes through the view change that image, and freeing the table leaves it
// alone.
template <typename T>
int Make2DView(T* base, uint64_t imageRows, uint64_t stride, T*** out, uint64_t viewRows, uint64_t viewCols,
               uint64_t top, uint64_t left) {
    uint64_t bottom = 0;
    uint64_t right = 0;
    // The additions are checked for overflow before the bounds, so a huge `top` or `left` cannot
    // wrap around to a position that seems to lie inside the image.
    if (!AddSize(top, viewRows, &bottom) || bottom > imageRows) return 0;
    if (!AddSize(left, viewCols, &right) || right > stride) return 0;
    auto** table = static_cast<T**>(ZeroBlock(viewRows, sizeof(T*)));
    if (table == nullptr) return 0;
    for (uint64_t i = 0; i < viewRows; ++i) table[i] = base + left + stride * (top + i);
    *out = table;
    return 1;
}

// The template bodies live in this source file, so other files can link only against the element
// types listed here. A wrapper in the header for a new type needs a matching line.
template int Alloc1D(uint64_t, uint64_t**);
template int Alloc1D(uint64_t, int64_t**);
template int Alloc1D(uint64_t, int16_t**);
template int Alloc1D(uint64_t, int32_t**);
template int Alloc1D(uint64_t, void***);
template int Alloc1D(uint64_t, unsigned char**);
template int Alloc1D(uint64_t, char**);
template int Alloc2D(uint64_t, uint64_t, uint64_t***);
template int Alloc2D(uint64_t, uint64_t, int64_t***);
template int Alloc2D(uint64_t, uint64_t, int32_t***);
template int Alloc2D(uint64_t, uint64_t, char***);
template int Alloc2D(uint64_t, uint64_t, unsigned char***);
template int Make2DView(unsigned char*, uint64_t, uint64_t, unsigned char***, uint64_t, uint64_t, uint64_t,
                        uint64_t);
template int Make2DView(int32_t*, uint64_t, uint64_t, int32_t***, uint64_t, uint64_t, uint64_t, uint64_t);
template int Make2DView(int64_t*, uint64_t, uint64_t, int64_t***, uint64_t, uint64_t, uint64_t, uint64_t);

int BWTo2DArray(const unsigned char* image, unsigned char*** out, uint32_t width, uint32_t height,
                uint16_t yStep, uint16_t xStep) {
    yStep = AtLeastOne(yStep);
    xStep = AtLeastOne(xStep);
    // Rows are padded to whole bytes: a width of 17 gives 3 bytes per row.
    const uint64_t stride = (uint64_t{width} + 7) / 8;
    return SampleTo2D(
        out, width, height, yStep, xStep, [&](unsigned char* cells, uint64_t rows, uint64_t cols) {
            FillFromBottomRight(cells, rows, cols, width, height, yStep, xStep, [&](uint64_t x, uint64_t y) {
                return static_cast<unsigned char>(Bit(image + y * stride, x));
            });
        });
}

int ColorAutoThreshold(const unsigned char* image, uint32_t width, uint32_t height, uint16_t yStep,
                       uint16_t xStep) {
    const uint64_t stride = uint64_t{width} * 3;
    return AutoThreshold(width, height, AtLeastOne(yStep), AtLeastOne(xStep), true,
                         [&](uint64_t x, uint64_t y) {
                             const unsigned char* p = image + y * stride + x * 3;
                             return (p[0] + p[1] + p[2]) / 3;
                         });
}

int GrayAutoThreshold(const unsigned char* image, uint32_t width, uint32_t height, uint16_t yStep,
                      uint16_t xStep) {
    return AutoThreshold(width, height, AtLeastOne(yStep), AtLeastOne(xStep), false,
                         [&](uint64_t x, uint64_t y) { return image[y * width + x]; });
}

int ColorTo2DArray(const unsigned char* image, unsigned char*** out, uint32_t width, uint32_t height,
                   int threshold, uint16_t yStep, uint16_t xStep) {
    yStep = AtLeastOne(yStep);
    xStep = AtLeastOne(xStep);
    // The steps are already normalised, so the histogram is taken with the same spacing as the
    // cells. Zero is the request for an automatic level and therefore cannot be used as a literal
    // threshold.
    if (threshold == 0) threshold = ColorAutoThreshold(image, width, height, yStep, xStep);
    const uint64_t stride = uint64_t{width} * 3;
    return ThresholdTo2D(out, width, height, threshold, yStep, xStep, [&](uint64_t x, uint64_t y) {
        const unsigned char* p = image + y * stride + x * 3;
        return (p[0] + p[1] + p[2]) / 3;
    });
}

int GrayTo2DArray(const unsigned char* image, unsigned char*** out, uint32_t width, uint32_t height,
                  int threshold, uint16_t yStep, uint16_t xStep) {
    yStep = AtLeastOne(yStep);
    xStep = AtLeastOne(xStep);
    if (threshold == 0) threshold = GrayAutoThreshold(image, width, height, yStep, xStep);
    return ThresholdTo2D(out, width, height, threshold, yStep, xStep,
                         [&](uint64_t x, uint64_t y) { return static_cast<int>(image[y * width + x]); });
}

int BWToByteArray(const unsigned char* image, unsigned char** out, uint32_t width, uint32_t height,
                  uint32_t bytesPerLine, uint32_t* outCols, uint32_t* outRows, uint16_t step) {
    step = AtLeastOne(step);
    // The width is first rounded down to a multiple of 8, so pixels in a last partial byte are
    // ignored: width 21 with step 2 gives 16 / 2 = 8 columns.
    const uint64_t cols = (width & ~7u) / step;
    const uint64_t rows = height / step;
    auto* cells = static_cast<unsigned char*>(ZeroBlock(rows, cols));
    if (cells == nullptr) return 0;
    for (uint64_t r = 0; r < rows; ++r) {
        const unsigned char* row = image + r * step * bytesPerLine;
        for (uint64_t c = 0; c < cols; ++c) cells[r * cols + c] = Bit(row, c * step) ? 255 : 0;
    }
    *out = cells;
    *outCols = static_cast<uint32_t>(cols);
    *outRows = static_cast<uint32_t>(rows);
    return 1;
}

int BWToGrayRows(const unsigned char* image, uint32_t bytesPerLine, unsigned char** out, uint32_t outWidth,
                 uint32_t rows) {
    auto* cells = static_cast<unsigned char*>(ZeroBlock(rows, outWidth));
    if (cells == nullptr) return 0;
    const uint64_t inRow = uint64_t{bytesPerLine} * 8;
    for (uint64_t r = 0; r < rows; ++r) {
        const unsigned char* row = image + r * bytesPerLine;
        unsigned char* dst = cells + r * outWidth;
        // The test on j comes first so that Bit never reads past the input row. With 2 bytes per
        // line and outWidth 20, columns 16 to 19 become 255. Set bits are dark here, the reverse
        // of BWToByteArray.
        for (uint64_t j = 0; j < outWidth; ++j) dst[j] = j < inRow && Bit(row, j) ? 0 : 255;
    }
    *out = cells;
    return 1;
}

// Has three kinds of result: 1 for success, 0 for a failed allocation and ERR_NOTSUPPORT for a
// missing block or another mode. Callers should compare with 1, as a plain nonzero test would
// accept the error code too.
long ColorToGraySubsample(const unsigned char* image, unsigned char** out, uint32_t width, uint32_t height,
                          uint32_t* outCols, uint32_t* outRows, uint16_t step, const NIDATA* ni) {
    if (ni == nullptr) return ERR_NOTSUPPORT;
    switch (ni->InImage.ScanMode) {
        case LM_MODE_RGB:
            return GraySubsampleOf(image, out, width, height, outCols, outRows, step, {3, 0});
        case LM_MODE_RGBX:
            return GraySubsampleOf(image, out, width, height, outCols, outRows, step, {4, 0});
        case LM_MODE_XRGB:
            return GraySubsampleOf(image, out, width, height, outCols, outRows, step, {4, 1});
        default:
            return ERR_NOTSUPPORT;
    }
}

int RGBToGraySubsample(const unsigned char* image, unsigned char** out, uint32_t width, uint32_t height,
                       uint32_t* outCols, uint32_t* outRows, uint16_t step) {
    return GraySubsampleOf(image, out, width, height, outCols, outRows, step, {3, 0});
}

int RGBLineToGray(const unsigned char* image, unsigned char** out, uint32_t width, uint32_t lines) {
    auto* cells = static_cast<unsigned char*>(ZeroBlock(width, lines));
    if (cells == nullptr) return 0;
    // Lines are treated as one continuous run of pixels, so the input must have no padding between
    // them.
    const uint64_t n = uint64_t{width} * lines;
    for (uint64_t i = 0; i < n; ++i) cells[i] = GrayOf(image[3 * i], image[3 * i + 1], image[3 * i + 2]);
    *out = cells;
    return 1;
}

// Takes height before width and outRows before outCols, the reverse of RGBToGraySubsample. The
// types are identical, so the compiler will not notice swapped arguments.
int GraySubsample(const unsigned char* image, uint32_t height, uint32_t width, unsigned char** out,
                  uint32_t* outRows, uint32_t* outCols, uint16_t step) {
    step = AtLeastOne(step);
    const uint64_t rows = height / step;
    const uint64_t cols = width / step;
    auto* cells = static_cast<unsigned char*>(ZeroBlock(rows, cols));
    if (cells == nullptr) return 0;
    FillFromBottomRight(cells, rows, cols, width, height, step, step,
                        [&](uint64_t x, uint64_t y) { return image[y * width + x]; });
    *out = cells;
    *outRows = static_cast<uint32_t>(rows);
    *outCols = static_cast<uint32_t>(cols);
    return 1;
}

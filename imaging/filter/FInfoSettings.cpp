// Filter kernels (square taps in 1/2^shift), convolution with a replicated image edge, and YCbCr
// conversion of colour pixels in 16-bit fixed point (ITU-R BT.601 coefficients, Cb/Cr offset 128).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/COMProject.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "filter/FConvolveWide.h"
#include "filter/FFilter.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelTrace = 0x80000004;
// Room for the 15 x 15 kernel of radius 7 plus a one-cell border, so the 3x3 pass never reads
// outside the grid. The centre is cell 8.
constexpr int kGrid = 17;

// Logs the caller's name and line and returns the code unchanged, so a check can refuse in a
// single return statement.
int Refuse(const char* func, int line, int code) {
    MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", __FILE_NAME__, line, func);
    return code;
}

int Out(const char* func, int line, int result) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, line, func, result);
    return result;
}

// Raw smooth kernel of radius 3..7: the 5x5 kernel grown by 3x3 binomial passes on a 17x17 grid.
void GrowSmoothKernel(int radius, std::vector<int32_t>& grid) {
    static const int32_t k5[5][5] = {
        {2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}, {7, 31, 52, 31, 7}, {2, 7, 12, 7, 2}};
    static const int32_t k3[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    grid.assign(kGrid * kGrid, 0);
    // The offset 6 puts the middle of the 5x5 table at cell 8 of the grid, the kGrid / 2 that
    // fGetFixedFilter cuts its window around. The two must move together.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) grid[(y + 6) * kGrid + x + 6] = k5[y][x];
    std::vector<int32_t> next(kGrid * kGrid, 0);
    // Each pass widens the kernel by one cell on every side. Radius 2 makes no pass and keeps the
    // table as it is; radius 7 makes five and fills cells 1..15, just inside the border.
    for (int pass = 0; pass < radius - 2; ++pass) {
        std::fill(next.begin(), next.end(), 0);
        int32_t largest = 0;
        for (int y = 1; y < kGrid - 1; ++y) {
            for (int x = 1; x < kGrid - 1; ++x) {
                int32_t v = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        v += grid[(y + dy) * kGrid + x + dx] * k3[dy + 1][dx + 1];
                next[y * kGrid + x] = v;
                largest = std::max(largest, v);
            }
        }
        // Halves the whole grid until its peak is at most 1024, which keeps the numbers small from
        // pass to pass. The first pass peaks at 127*4 + 4*52*2 + 4*31 = 1048, halved to 524. The
        // scale is lost, but the caller divides by the sum anyway.
        while (largest > 1024) {
            largest = 0;
            for (int y = 1; y < kGrid - 1; ++y) {
                for (int x = 1; x < kGrid - 1; ++x) {
                    int32_t& v = next[y * kGrid + x];
                    // Rounding up keeps a 1 at 1, so the small outer taps never vanish, while 0
                    // stays 0 and the kernel grows no wider.
                    v = (v + 1) >> 1;
                    largest = std::max(largest, v);
                }
            }
        }
        grid.swap(next);
    }
}

// Positions of R, G, B in a source pixel for the conversion to YCbCr.
void SourceOrder(long seq, int pos[3]) {
    // Orders 3 and 4 have blue first, 5 starts at the second byte, and any other value, 0
    // included, means red first.
    if (seq == 3 || seq == 4) {
        pos[0] = 2, pos[1] = 1, pos[2] = 0;
    } else if (seq == 5) {
        pos[0] = 1, pos[1] = 2, pos[2] = 3;
    } else {
        pos[0] = 0, pos[1] = 1, pos[2] = 2;
    }
}

// The cast truncates toward zero. At shift 16 the Y weights become 19595, 38469 and 7471, which
// sum to 65535, one short of 65536; with the rounding term, white still yields Y = 255.
int32_t Coefficient(double c, int shift) {
    return static_cast<int32_t>(c * static_cast<double>(1 << shift));
}

// Clamping has to come before the narrowing, since a bare cast would turn 256 into 0.
uint8_t Clamp255(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// The refusals of the two conversions, empty pages and the one-byte copy: 0 when the conversion goes on,
// else its result.
int ConversionPrologue(const uint8_t* src, uint8_t* dst, int bits, int bytesPerPixel, int width, int height,
                       int srcStride, int dstStride, int shift, const char* func, int line) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", __FILE_NAME__, line, func);
    // func and line belong to the calling conversion, so the log names that function and not this
    // helper.
    if (src == nullptr || dst == nullptr) return Refuse(func, line, -10);
    if (bits != 8 || shift < 0 || shift > 16) return Refuse(func, line, -2);
    if (width > 0 && (int64_t{srcStride} < int64_t{width} * bytesPerPixel ||
                      int64_t{dstStride} < int64_t{width} * bytesPerPixel))
        return Refuse(func, line, -2);
    // An empty image counts as success, but only after the pointer and parameter checks: a null
    // pointer gives -10 even when there is nothing to convert.
    if (width <= 0 || height <= 0) return Out(func, line, 1);
    // A one-byte pixel has no colour to convert, so its rows are copied as they are and the caller
    // stops with 1.
    if (bytesPerPixel == 1) {
        if (src != dst)
            for (int y = 0; y < height; ++y)
                std::memmove(dst + int64_t{y} * dstStride, src + int64_t{y} * srcStride,
                             static_cast<size_t>(width));
        return Out(func, line, 1);
    }
    // 0 can serve as "go on" because the other results are 1 or negative.
    return 0;
}

}  // namespace

// Writes (2 * radius + 1) squared taps, so the caller's array must hold 225 for radius 7. The taps
// are scaled so that their sum is about 1 << shift, and the same shift has to be given to the
// convolution.
int fGetFixedFilter(int32_t* kernel, int32_t* kernelWidth, int32_t* kernelHeight, int32_t* taps, int type,
                    int radius, int shift) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (kernel == nullptr || kernelWidth == nullptr || kernelHeight == nullptr || taps == nullptr)
        return Refuse(__func__, __LINE__, -10);
    if (radius < 1 || radius > 7 || shift < 0 || shift > 12) {
        *kernelWidth = *kernelHeight = *taps = 0;
        return Refuse(__func__, __LINE__, -2);
    }
    const int side = 2 * radius + 1;
    *kernelWidth = *kernelHeight = side;
    *taps = side * side;
    // Checked after the sizes are stored: an unknown type returns -2 with width, height and taps
    // filled in but the kernel untouched, whereas a bad radius or shift sets them to 0.
    if (type != 1 && type != 2) return Refuse(__func__, __LINE__, -2);
    // Type 1 keeps these equal weights, a plain box average; type 2 replaces them with a kernel
    // that falls off from the centre.
    std::vector<int32_t> raw(static_cast<size_t>(side * side), 1);
    if (type == 2) {
        // Radius 1 needs its own table because the grown kernels start from 5x5.
        if (radius == 1) {
            static const int32_t k3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
            raw.assign(k3, k3 + 9);
        } else {
            std::vector<int32_t> grid;
            GrowSmoothKernel(radius, grid);
            const int c = kGrid / 2;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    raw[static_cast<size_t>(y * side + x)] = grid[(c - radius + y) * kGrid + c - radius + x];
        }
    }
    int64_t sum = 0;
    for (int32_t t : raw) sum += t;
    // Division truncates, so the sum can fall a little short of 1 << shift but never exceeds it.
    // At shift 12 the 3x3 box gets 4096 / 9 = 455 per tap, 4095 in all; the 1-2-1 kernel divides
    // evenly into 256, 512 and 1024.
    for (int i = 0; i < side * side; ++i)
        kernel[i] = static_cast<int32_t>((int64_t{1} << shift) * raw[static_cast<size_t>(i)] / sum);
    return Out(__func__, __LINE__, 1);
}

namespace {

// One output row at a time, tap by tap over the whole row so the inner loop runs over contiguous pixels.
template <typename Acc, bool PreShift>
void ConvolveRows(const uint8_t* padded, int64_t pw, uint8_t* dst, int dstStride, int step, int width,
                  int height, const std::vector<int64_t>& offsets, const std::vector<int32_t>& weights,
                  int finalShift) {
    // The half unit for rounding. It is left at 0 for finalShift 0, where shifting by -1 would be
    // undefined.
    const Acc rounding = finalShift > 0 ? Acc{1} << (finalShift - 1) : 0;
    std::vector<Acc> acc(static_cast<size_t>(width));
    for (int64_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), Acc{0});
        // The window of pixel (x, y) begins at padded[y * pw + x], because the border shifts the
        // image by half a kernel in each direction. So the offsets are all non-negative and need
        // no edge test.
        const uint8_t* base = padded + y * pw;
        for (size_t t = 0; t < offsets.size(); ++t) {
            const uint8_t* in = base + offsets[t];
            const Acc w = weights[t];
            Acc* a = acc.data();
            for (int x = 0; x < width; ++x) {
                const Acc product = Acc{in[x]} * w;
                // With PreShift each product is rounded and loses two bits before it is summed,
                // and finalShift is shorter by two to match. This is not the same as shifting the
                // sum: nine products of 3 add up to 9 this way, while their sum 27 would round to
                // 7. Moving the shift changes output bytes.
                a[x] += PreShift ? (product + 2) >> 2 : product;
            }
        }
        uint8_t* out = dst + y * dstStride;
        // Writes one byte every `step` bytes and leaves the rest, so RunWorker can fill three
        // interleaved channels of one buffer in turn.
        for (int x = 0; x < width; ++x)
            out[int64_t{x} * step] = Clamp255((acc[static_cast<size_t>(x)] + rounding) >> finalShift);
    }
}

}  // namespace

// Filters one channel of an image whose pixels are `step` bytes apart. `taps` may be smaller than
// the kernel area; then only the first taps in row order count. Returns 1, also for an empty
// image, or a negative code.
int fConvolveAtCenter_8u(const uint8_t* src, uint8_t* dst, const int32_t* kernel, int kernelWidth,
                         int kernelHeight, int taps, int bits, int step, int width, int height, int srcStride,
                         int dstStride, int shift) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (src == nullptr || dst == nullptr || kernel == nullptr) return Refuse(__func__, __LINE__, -10);
    if (kernelWidth < 1 || kernelHeight < 1 || bits != 8 || taps < 1 || step < 1 || shift < 0 || shift > 12 ||
        taps > kernelWidth * kernelHeight)
        return Refuse(__func__, __LINE__, -2);
    if (width <= 0 || height <= 0) return Out(__func__, __LINE__, 1);
    if (int64_t{srcStride} < int64_t{step} * width || int64_t{dstStride} < int64_t{step} * width)
        return Refuse(__func__, __LINE__, -2);
    // Tries the wide routine first; if either call returns false, the general code below does the
    // work.
    if (lumetra_filter::WideConvolutionFits(kernel, kernelWidth, kernelHeight, taps, shift) &&
        lumetra_filter::WideConvolve(src, srcStride, step, dst, dstStride, width, height, kernel, kernelWidth,
                                     shift))
        return Out(__func__, __LINE__, 1);
    // Half the kernel, rounded down. An even width of 4 gives bx = 2, so the window takes two
    // pixels to the left and one to the right.
    const int bx = kernelWidth >> 1;
    const int by = kernelHeight >> 1;
    // The filtered byte of each pixel, with the edge replicated.
    const int64_t pw = int64_t{width} + 2 * bx;
    const int64_t ph = int64_t{height} + 2 * by;
    auto* padded = static_cast<uint8_t*>(comAllocateMemoryInternal(nullptr, static_cast<uint64_t>(pw * ph)));
    if (padded == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!\n", LM_HERE);
        return -9;
    }
    // Gathers the channel into a tight plane with bx and by extra pixels around it, so the filter
    // loops need neither bounds checks nor the step. Clamping the row repeats the edge: with by =
    // 1, padded rows 0 and 1 both come from source row 0. dst is first written after this copy is
    // finished.
    for (int64_t y = 0; y < ph; ++y) {
        const int64_t sy = std::clamp<int64_t>(y - by, 0, height - 1);
        const uint8_t* row = src + sy * srcStride;
        uint8_t* out = padded + y * pw;
        std::memset(out, row[0], static_cast<size_t>(bx));
        if (step == 1)
            std::memcpy(out + bx, row, static_cast<size_t>(width));
        else
            for (int64_t x = 0; x < width; ++x) out[bx + x] = row[x * step];
        std::memset(out + bx + width, row[int64_t{width - 1} * step], static_cast<size_t>(bx));
    }
    std::vector<int64_t> offsets;
    std::vector<int32_t> weights;
    for (int ky = 0; ky < kernelHeight; ++ky) {
        for (int kx = 0; kx < kernelWidth; ++kx) {
            const int i = ky * kernelWidth + kx;
            if (i >= taps) break;
            offsets.push_back(int64_t{ky} * pw + kx);
            weights.push_back(kernel[i]);
        }
    }
    const bool preShift = shift > 8;
    const int finalShift = preShift ? shift - 2 : shift;
    int64_t reach = 0;
    // Upper bound for the absolute sum over any window, taken with all pixels at 255. Below 2^30 a
    // 32-bit accumulator has room for the rounding too, and it packs more pixels into a vector.
    // Kernels from fGetFixedFilter at shift 12 reach at most 4096 * 255 = 1044480; larger
    // caller-supplied weights go to 64 bits.
    for (const int32_t w : weights) reach += std::abs(int64_t{w}) * 255;
    if (reach < (int64_t{1} << 30)) {
        if (preShift)
            ConvolveRows<int32_t, true>(padded, pw, dst, dstStride, step, width, height, offsets, weights,
                                        finalShift);
        else
            ConvolveRows<int32_t, false>(padded, pw, dst, dstStride, step, width, height, offsets, weights,
                                         finalShift);
    } else {
        if (preShift)
            ConvolveRows<int64_t, true>(padded, pw, dst, dstStride, step, width, height, offsets, weights,
                                        finalShift);
        else
            ConvolveRows<int64_t, false>(padded, pw, dst, dstStride, step, width, height, offsets, weights,
                                         finalShift);
    }
    FreeMemoryInternal(padded);
    return Out(__func__, __LINE__, 1);
}

// Stores Y, Cb and Cr in bytes 0..2 whatever the source order; lChannelSeq affects only where R, G
// and B are read. A fourth byte in dst is not written.
int fConvertRGBToYCbCr_8u_C3(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                             int width, int height, int srcStride, int dstStride, int shift) {
    const int early = ConversionPrologue(src, dst, bits, bytesPerPixel, width, height, srcStride, dstStride,
                                         shift, __func__, __LINE__);
    if (early != 0) return early;
    int pos[3];
    SourceOrder(lChannelSeq, pos);
    static const double kC[3][3] = {
        {0.299, 0.587, 0.114}, {-0.16874, -0.33126, 0.5}, {0.5, -0.41869, -0.08131}};
    // Nine tables of 256 products, one per output and input channel, which replace the
    // multiplications in the pixel loop. Entry (o * 3 + c) * 256 + v holds v times the coefficient
    // of input c for output o.
    std::vector<int32_t> table(9 * 256);
    for (int o = 0; o < 3; ++o)
        for (int c = 0; c < 3; ++c) {
            const int32_t k = Coefficient(kC[o][c], shift);
            for (int v = 0; v < 256; ++v) table[static_cast<size_t>((o * 3 + c) * 256 + v)] = v * k;
        }
    // Added to Cb and Cr only, to move their signed range into a byte. For a gray pixel of 100 the
    // truncated Cb weights sum to 1, so Cb is (100 + offset + rounding) >> 16 = 128.
    const int64_t offset = int64_t{128} << shift;
    const int64_t rounding = shift > 0 ? int64_t{1} << (shift - 1) : 0;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        for (int64_t x = 0; x < width; ++x, in += bytesPerPixel, out += bytesPerPixel) {
            // All three inputs are read before anything is stored, so src and dst may be the same
            // buffer.
            const int r = in[pos[0]], g = in[pos[1]], b = in[pos[2]];
            int64_t v[3];
            for (int o = 0; o < 3; ++o) {
                v[o] = int64_t{table[static_cast<size_t>((o * 3) * 256 + r)]} +
                       table[static_cast<size_t>((o * 3 + 1) * 256 + g)] +
                       table[static_cast<size_t>((o * 3 + 2) * 256 + b)] + (o > 0 ? offset : 0);
            }
            // The clamp is really needed: pure blue at shift 16 gives 255 * 32768 + 128 * 65536 +
            // 32768 = 2^24, which shifts down to 256.
            for (int o = 0; o < 3; ++o) out[o] = Clamp255((v[o] + rounding) >> shift);
        }
    }
    return Out(__func__, __LINE__, 1);
}

// The inverse step: reads Y, Cb, Cr from bytes 0..2 and uses lChannelSeq only to place the output.
// Orders 0, 1 and unknown values write plain R, G, B without a pad byte.
int fConvertYCbCrToRGB_8u_C3(const uint8_t* src, uint8_t* dst, long lChannelSeq, int bits, int bytesPerPixel,
                             int width, int height, int srcStride, int dstStride, int shift) {
    const int early = ConversionPrologue(src, dst, bits, bytesPerPixel, width, height, srcStride, dstStride,
                                         shift, __func__, __LINE__);
    if (early != 0) return early;
    const int32_t crR = Coefficient(1.402, shift), crG = Coefficient(-0.71414, shift);
    const int32_t cbG = Coefficient(-0.34414, shift), cbB = Coefficient(1.772, shift);
    const int64_t rounding = shift >= 1 ? int64_t{1} << (shift - 1) : 0;
    // Byte positions of R, G, B and of a pad byte set to 0 (-1: none).
    int pos[3] = {0, 1, 2};
    int pad = -1;
    switch (lChannelSeq) {
        case 2:
            pad = 3;
            break;
        case 3:
            pos[0] = 2, pos[2] = 0;
            break;
        case 4:
            pos[0] = 2, pos[2] = 0, pad = 3;
            break;
        case 5:
            pos[0] = 1, pos[1] = 2, pos[2] = 3, pad = 0;
            break;
        default:
            break;
    }
    // Byte 3 of a three-byte pixel would be the first byte of the next one, so the pad is dropped.
    // The next line falls back to plain R, G, B for order 5 for the same reason.
    if (pad == 3 && bytesPerPixel < 4) pad = -1;
    if (lChannelSeq == 5 && bytesPerPixel < 4) pos[0] = 0, pos[1] = 1, pos[2] = 2, pad = -1;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        for (int64_t x = 0; x < width; ++x, in += bytesPerPixel, out += bytesPerPixel) {
            const int64_t yy = int64_t{in[0]} << shift;
            // Removes the offset of 128, leaving signed values from -128 to 127.
            const int cb = in[1] - 128, cr = in[2] - 128;
            // With Y = 100 and a Cr byte of 228 at shift 16: 6553600 + 100 * 91881 + 32768 =
            // 15774468, and >> 16 gives 240. With Y = 200 the sum passes 255 and is clamped.
            const uint8_t r = Clamp255((yy + int64_t{cr} * crR + rounding) >> shift);
            const uint8_t g = Clamp255((yy + int64_t{cb} * cbG + int64_t{cr} * crG + rounding) >> shift);
            const uint8_t b = Clamp255((yy + int64_t{cb} * cbB + rounding) >> shift);
            // Stores begin only once r, g and b are computed; RunWorker relies on this when it
            // passes dst as both source and destination.
            if (pad >= 0) out[pad] = 0;
            out[pos[0]] = r;
            out[pos[1]] = g;
            out[pos[2]] = b;
        }
    }
    return Out(__func__, __LINE__, 1);
}

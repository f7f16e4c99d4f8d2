/*
 * Turns a raw page buffer into a FreeImage bitmap and saves it as JPEG or TIFF. writePageFile
 * checks format and buffer first, since the row builders read without checks of their own, then
 * picks a builder by bit depth and hands the bitmap to NewFile::saveBitmap. The builders correct
 * samples through two global tables that computeCorrectionCurves fills, so it must run before a
 * page with a gamma mode is written and not during the writing.
 */
#include "PageWriter.h"

#include <FreeImage.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "NewFile.h"

// All zero until computeCorrectionCurves has run; a page sent through them before that would come
// out black.
int arrGamma_color[256];
int arrGamma_gray[256];

namespace {

int clamp255(int v) {
    return std::clamp(v, 0, 255);
}

struct BitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// Row bytes the page needs for its width and depth, or -1 when the depth is not one we write.
int64_t rowBytes(int width, int bits) {
    // Bits round up to whole bytes: a 1-bit row of 2550 pixels needs (2550 + 7) / 8 = 319. The
    // 64-bit arithmetic keeps width * 3 from overflowing an int.
    switch (bits) {
        case 1:
            return (static_cast<int64_t>(width) + 7) / 8;
        case 8:
            return width;
        case 24:
            return static_cast<int64_t>(width) * 3;
        default:
            return -1;
    }
}

// Guards every later read of the buffer. Each row, the last one too, must be there with its full
// bytesPerLine; the product of two positive ints can't overflow 64 bits.
bool pageFits(const PageImage& p) {
    if (!p.data || p.width <= 0 || p.height <= 0 || p.bytesPerLine <= 0) return false;
    const int64_t need = rowBytes(p.width, p.bits);
    if (need < 0 || p.bytesPerLine < need) return false;
    const uint64_t total = static_cast<uint64_t>(p.bytesPerLine) * static_cast<uint64_t>(p.height);
    return total <= p.size;
}

// Null means the samples pass unchanged. The mode alone decides, not the depth, so a gray page
// with mode 1 goes through the colour table.
const int* curveFor(int gammaMode) {
    if (gammaMode == 1) return arrGamma_color;
    if (gammaMode == 2) return arrGamma_gray;
    return nullptr;
}

// Row i counts from the top. With height 100 and m = 10, rows 0 to 9 and 91 to 99 are frame; m = 0
// gives no frame.
bool inFrameRow(int i, int height, int m) {
    return m > 0 && (i < m || i > height - m);
}

Bitmap buildBitonal(const PageImage& p, int m, unsigned char frame) {
    Bitmap bmp(FreeImage_Allocate(p.width, p.height, 1));
    if (!bmp) return bmp;
    RGBQUAD* pal = FreeImage_GetPalette(bmp.get());
    pal[0] = RGBQUAD{0, 0, 0, 0};
    pal[1] = RGBQUAD{255, 255, 255, 0};
    // A set SANE bit is black; in the bitmap bit 1 is white.
    const int bpl = p.bytesPerLine;
    const int copy = static_cast<int>(rowBytes(p.width, 1));
    for (int i = 0; i < p.height; ++i) {
        const unsigned char* src = p.data + static_cast<size_t>(i) * static_cast<size_t>(bpl);
        // FreeImage keeps the bottom row first, while the page starts at the top, hence the
        // flipped row number.
        BYTE* dst = FreeImage_GetScanLine(bmp.get(), p.height - 1 - i);
        for (int j = 0; j < copy; ++j) dst[j] = static_cast<BYTE>(~src[j]);
        if (inFrameRow(i, p.height, m)) {
            // One byte holds eight pixels, so 0xFF paints white and 0x00 black under the palette
            // above.
            std::memset(dst, frame, static_cast<size_t>(copy));
            continue;
        }
        // The side border is set in whole bytes: m = 20 gives 2, and below 8 pixels the sides get
        // no frame.
        const int side = m / 8;
        for (int j = 0; j < copy && m > 0; ++j)
            if (j < side || j > copy - side) dst[j] = frame;
    }
    return bmp;
}

// Gray pages get no frame; the border settings end at the other two builders. Curve values are
// clamped to 0 to 255, so the cast loses nothing.
Bitmap buildGray(const PageImage& p, const int* curve) {
    Bitmap bmp(FreeImage_Allocate(p.width, p.height, 8));
    if (!bmp) return bmp;
    for (int i = 0; i < p.height; ++i) {
        const unsigned char* src = p.data + static_cast<size_t>(i) * static_cast<size_t>(p.bytesPerLine);
        BYTE* dst = FreeImage_GetScanLine(bmp.get(), p.height - 1 - i);
        for (int x = 0; x < p.width; ++x) dst[x] = static_cast<BYTE>(curve ? curve[src[x]] : src[x]);
    }
    return bmp;
}

// One row of a colour page: SANE's RGB samples through the curve into FreeImage's order, the frame
// colour over the border. `dst` may be `src` itself. A frame row is filled whole, the side borders
// are filled apart, and the samples between them are turned with no per-pixel decision.
void colourRow(const unsigned char* src, BYTE* dst, int width, bool frameRow, const int* curve, int m,
               unsigned char frame) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    // When the two side borders overlap, as with width 100 and m = 60, no sample survives; leaving
    // here also keeps first below last in the code that follows.
    if (frameRow || (m > 0 && width - m < m)) {
        std::memset(dst, frame, rowBytes);
        return;
    }
    // Pixels [0, m) and (width - m, width) are border; [first, last) lies between them.
    const int first = m > 0 ? m : 0;
    // With width 100 and m = 10 this is 91: pixels 10 to 90 are kept, 91 to 99 are border.
    const int last = m > 0 ? width - m + 1 : width;
    if (curve) {
        for (int x = first; x < last; ++x) {
            const unsigned char* s = src + 3 * x;
            // All three samples are read before any is written: when dst is src and the channel
            // order differs, writing one would destroy another still to be read.
            const unsigned char r = s[0], g = s[1], b = s[2];
            BYTE* px = dst + 3 * x;
            px[FI_RGBA_RED] = static_cast<BYTE>(curve[r]);
            px[FI_RGBA_GREEN] = static_cast<BYTE>(curve[g]);
            px[FI_RGBA_BLUE] = static_cast<BYTE>(curve[b]);
        }
    } else {
        for (int x = first; x < last; ++x) {
            const unsigned char* s = src + 3 * x;
            const unsigned char r = s[0], g = s[1], b = s[2];
            BYTE* px = dst + 3 * x;
            px[FI_RGBA_RED] = r;
            px[FI_RGBA_GREEN] = g;
            px[FI_RGBA_BLUE] = b;
        }
    }
    if (first > 0) std::memset(dst, frame, static_cast<size_t>(first) * 3);
    if (last < width) std::memset(dst + 3 * last, frame, static_cast<size_t>(width - last) * 3);
}

Bitmap buildColour(const PageImage& p, const int* curve, int m, unsigned char frame) {
    // A page whose buffer is given up is coded in its own memory: no second page-sized bitmap.
    if (p.reusable) {
        for (int i = 0; i < p.height; ++i) {
            BYTE* row = p.reusable + static_cast<size_t>(i) * static_cast<size_t>(p.bytesPerLine);
            colourRow(row, row, p.width, inFrameRow(i, p.height, m), curve, m, frame);
        }
        // FALSE makes the bitmap use the caller's buffer without copying, so that buffer must
        // outlive the bitmap and is not freed with it; its samples have been overwritten by now.
        // The final TRUE says that the rows start at the top.
        return Bitmap(FreeImage_ConvertFromRawBitsEx(FALSE, p.reusable, FIT_BITMAP, p.width, p.height,
                                                     p.bytesPerLine, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                                     FI_RGBA_BLUE_MASK, TRUE));
    }
    Bitmap bmp(FreeImage_Allocate(p.width, p.height, 24));
    if (!bmp) return bmp;
    for (int i = 0; i < p.height; ++i) {
        const unsigned char* src = p.data + static_cast<size_t>(i) * static_cast<size_t>(p.bytesPerLine);
        colourRow(src, FreeImage_GetScanLine(bmp.get(), p.height - 1 - i), p.width,
                  inFrameRow(i, p.height, m), curve, m, frame);
    }
    return bmp;
}

}  // namespace

// Each entry is first shifted, then its contrast is stretched by 1.55 around 128. Colour sample
// 100 gives 95 and then 76; with brighten it gives 110, then 100, and 15 more makes 115. The gray
// table adds 15 before the stretch in either case, so 100 gives 107, or 122 with brighten.
void computeCorrectionCurves(bool brighten) {
    const int a = brighten ? 15 : 0;
    const float b = brighten ? 15.0f : 0.0f;
    for (int k = 0; k < 256; ++k) {
        const auto kf = static_cast<float>(k);
        const int u = clamp255(static_cast<int>((kf - 127.0f) * 0.1764706f + kf + b));
        arrGamma_color[k] = clamp255(static_cast<int>(static_cast<float>(u - 128) * 1.55f + 128.0f) + a);
        const int v = std::min(k + 15, 255);
        arrGamma_gray[k] = clamp255(static_cast<int>(static_cast<float>(v - 128) * 1.55f + 128.0f) + a);
    }
}

bool writePageFile(const char* path, const PageImage& page, const PageWriterSettings& s, int* error,
                   const char* writeTo) {
    int ignored = 0;
    int& err = error ? *error : ignored;
    // `err` is set ahead of each group of steps to the reason that a return from there would have.
    err = EINVAL;
    // The format comes from `path` even when `writeTo` is given, so the file written may carry
    // another extension.
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path);
    if ((fif != FIF_JPEG && fif != FIF_TIFF) || !pageFits(page)) return false;
    // Dots per millimetre: 300 dpi gives 11.81, so dpm is 11811 and a 5 mm border is 59 pixels.
    // Negative settings end as 0.
    const double x = s.resolution / 25.4;
    const auto dpm = static_cast<unsigned>(std::max(0.0, x * 1000));
    const int m = std::max(0, static_cast<int>(x * s.borderWidth));
    const unsigned char frame = s.whiteBorder ? 0xFF : 0x00;

    Bitmap bmp;
    if (page.bits == 1)
        bmp = buildBitonal(page, m, frame);
    else if (page.bits == 8)
        bmp = buildGray(page, curveFor(s.gammaMode));
    else
        bmp = buildColour(page, curveFor(s.gammaMode), m, frame);
    err = ENOMEM;
    if (!bmp) return false;

    int flags = 0;
    if (fif == FIF_JPEG) {
        flags = s.jpegFlags;
        if (page.bits == 1) {
            // JPEG has no 1-bit form. The conversion finishes before reset frees the old bitmap,
            // and a null result returns with ENOMEM still set.
            bmp.reset(FreeImage_ConvertTo24Bits(bmp.get()));
            if (!bmp) return false;
        }
    } else if (page.bits == 1) {
        flags = TIFF_CCITTFAX4;  // Group 4, as black-and-white pages are kept
    }
    // Set on the final bitmap, after any conversion has replaced it, so that the file carries the
    // scan resolution.
    FreeImage_SetDotsPerMeterX(bmp.get(), dpm);
    FreeImage_SetDotsPerMeterY(bmp.get(), dpm);
    return NewFile::saveBitmap(fif, bmp.get(), writeTo ? writeTo : path, flags, &err);
}

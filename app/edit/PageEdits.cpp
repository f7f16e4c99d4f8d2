/*
 * Loads, saves, turns and whitens page bitmaps. Rectangles count rows from the top; wipeWhite and
 * clearOutside clip them with correct_slide before changing a pixel, and rowTop maps each row to
 * FreeImage's bottom-up storage. wipeWhite changes the bitmap it is given, while rotate and
 * clearOutside return a new one and leave the page as it was. load, rotate and clearOutside return
 * null on failure, so callers must test the result.
 */
#include "PageEdits.h"

#include <QFile>
#include <algorithm>
#include <cstring>

#include "NewFile.h"
#include "PageLoader.h"

// Clips the rectangle in place, or returns 0 and leaves it unchanged when it lies outside or only
// touches an edge. The far edges are taken before x and y move: with W 100, x -10 and w 200, right
// is 190, w first becomes 190 and x 0, and then w ends as 100 - 0 = 100.
int correct_slide(int W, int H, int* x, int* y, int* w, int* h) {
    if (*x >= W || *y >= H || *x + *w <= 0 || *y + *h <= 0) return 0;
    const int right = *x + *w, bottom = *y + *h;
    if (*x < 0) {
        *w = *x + *w;
        *x = 0;
    }
    if (*y < 0) {
        *h = *y + *h;
        *y = 0;
    }
    if (right > W) *w = W - *x;
    if (bottom > H) *h = H - *y;
    return 1;
}

namespace {

bool inside(int i, int j, int x, int y, int w, int h) {
    return i >= x && i < x + w && j >= y && j < y + h;
}

BYTE* rowTop(FIBITMAP* b, int j) {
    return FreeImage_GetScanLine(b, static_cast<int>(FreeImage_GetHeight(b)) - 1 - j);
}

// The leftmost pixel is the highest bit: column 10 is bit 0x20 of byte 1.
void setBit(BYTE* row, int i, bool on) {
    if (on)
        row[i >> 3] |= static_cast<BYTE>(0x80 >> (i & 7));
    else
        row[i >> 3] &= static_cast<BYTE>(~(0x80 >> (i & 7)));
}

// The palette index that shows white in a 1-bit image.
bool whiteIsOne(FIBITMAP* b) {
    // Red alone decides; without a palette, or with equal reds, index 1 counts as white.
    const RGBQUAD* pal = FreeImage_GetPalette(b);
    return !pal || pal[1].rgbRed >= pal[0].rgbRed;
}

}  // namespace

void remove_blackboard(FIBITMAP* bitmap, int x, int y, int w, int h) {
    const int W = static_cast<int>(FreeImage_GetWidth(bitmap)),
              H = static_cast<int>(FreeImage_GetHeight(bitmap));
    const bool one = whiteIsOne(bitmap);
    for (int j = 0; j < H; ++j) {
        BYTE* row = rowTop(bitmap, j);
        for (int i = 0; i < W; ++i)
            if (!inside(i, j, x, y, w, h)) setBit(row, i, one);
    }
}

// Both bitmaps must share size and depth, since one byte offset serves both.
void remove_blackboard(FIBITMAP* from, FIBITMAP* to, int x, int y, int w, int h) {
    const int W = static_cast<int>(FreeImage_GetWidth(from)), H = static_cast<int>(FreeImage_GetHeight(from));
    const int bytes = static_cast<int>(FreeImage_GetBPP(from) / 8);
    for (int j = 0; j < H; ++j) {
        const BYTE* src = rowTop(from, j);
        BYTE* dst = rowTop(to, j);
        for (int i = 0; i < W; ++i) {
            if (inside(i, j, x, y, w, h))
                std::memcpy(dst + i * bytes, src + i * bytes, static_cast<size_t>(bytes));
            else
                std::memset(dst + i * bytes, 255, static_cast<size_t>(std::min(bytes, 3)));
            // Alpha comes from the source for whitened pixels too, so their transparency is kept.
            if (bytes == 4) dst[i * 4 + 3] = src[i * 4 + 3];
        }
    }
}

namespace PageEdits {

BitmapPtr load(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(name.constData());
    if (fif == FIF_UNKNOWN) return nullptr;
    return BitmapPtr(loadPageBitmap(name.constData(), fif, 0));
}

bool save(FIBITMAP* bitmap, const QString& path, FIBITMAP* like) {
    return saveAs(bitmap, path, FreeImage_GetFIFFromFilename(QFile::encodeName(path).constData()), like);
}

bool saveAs(FIBITMAP* bitmap, const QString& path, FREE_IMAGE_FORMAT fif, FIBITMAP* like) {
    const QByteArray name = QFile::encodeName(path);
    if (fif == FIF_UNKNOWN || !bitmap) return false;
    // This changes the bitmap itself, not just the file; with a null `like` it keeps its own
    // resolution.
    if (like) {
        FreeImage_SetDotsPerMeterX(bitmap, FreeImage_GetDotsPerMeterX(like));
        FreeImage_SetDotsPerMeterY(bitmap, FreeImage_GetDotsPerMeterY(like));
    }
    return NewFile::saveBitmap(fif, bitmap, name.constData(), 0);
}

BitmapPtr rotate(FIBITMAP* page, int degrees) {
    BitmapPtr turned;
    if (degrees % 90 == 0) {
        turned.reset(FreeImage_Rotate(page, degrees, nullptr));
    } else {
        const unsigned bpp = FreeImage_GetBPP(page);
        BitmapPtr colour;
        FIBITMAP* src = page;
        // FreeImage turns 1-bit images only by multiples of 90, so other angles go through 24
        // bits.
        if (bpp == 1) {
            colour.reset(FreeImage_ConvertTo24Bits(page));
            src = colour.get();
            if (!src) return nullptr;
        }
        // The canvas holds the whole turned page; nothing of it is cropped.
        RGBQUAD white{255, 255, 255, 255};
        // FreeImage counts positive angles counter-clockwise, so the minus makes positive degrees
        // turn clockwise here.
        turned.reset(FreeImage_Rotate(src, -degrees, &white));
        // Interpolation leaves grey edge pixels; those at 37 or above turn white and only darker
        // ones stay black.
        if (turned && bpp == 1) turned.reset(FreeImage_Threshold(turned.get(), 37));
    }
    if (!turned) return nullptr;
    // A quarter turn swaps the axes and so their resolutions. Adding 180 covers negative angles:
    // -90 % 180 is -90, which becomes 90, while 180 gives 0.
    const bool swap = ((degrees % 180) + 180) % 180 == 90;
    FreeImage_SetDotsPerMeterX(turned.get(),
                               swap ? FreeImage_GetDotsPerMeterY(page) : FreeImage_GetDotsPerMeterX(page));
    FreeImage_SetDotsPerMeterY(turned.get(),
                               swap ? FreeImage_GetDotsPerMeterX(page) : FreeImage_GetDotsPerMeterY(page));
    return turned;
}

bool wipeWhite(FIBITMAP* bitmap, int x, int y, int w, int h) {
    const int W = static_cast<int>(FreeImage_GetWidth(bitmap)),
              H = static_cast<int>(FreeImage_GetHeight(bitmap));
    if (!correct_slide(W, H, &x, &y, &w, &h)) return false;
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    const bool one = bpp == 1 && whiteIsOne(bitmap);
    for (int j = y; j < y + h; ++j) {
        BYTE* row = rowTop(bitmap, j);
        for (int i = x; i < x + w; ++i) {
            if (bpp == 1)
                setBit(row, i, one);
            else if (bpp == 8)
                row[i] = 255;
            else if (bpp >= 24)
                std::memset(row + i * (bpp / 8), 255, 3);
        }
    }
    return true;
}

BitmapPtr clearOutside(FIBITMAP* page, int x, int y, int w, int h) {
    const int W = static_cast<int>(FreeImage_GetWidth(page)), H = static_cast<int>(FreeImage_GetHeight(page));
    if (!correct_slide(W, H, &x, &y, &w, &h)) x = y = w = h = 0;  // nothing kept: all white
    // The 1-bit overload works in place and so gets a clone; the other reads the page and writes
    // to the clone.
    if (FreeImage_GetBPP(page) == 1) {
        BitmapPtr copy(FreeImage_Clone(page));
        if (copy) remove_blackboard(copy.get(), x, y, w, h);
        return copy;
    }
    BitmapPtr out(FreeImage_Clone(page));
    if (out) remove_blackboard(page, out.get(), x, y, w, h);
    return out;
}

}  // namespace PageEdits

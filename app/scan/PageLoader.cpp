#include "PageLoader.h"

#include <FreeImage.h>

#include <QFile>
#include <algorithm>
#include <optional>

#include "ReducedJpeg.h"

bool pageSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPageSide && height <= kMaxPageSide &&
           width * height <= kMaxPagePixels;
}

bool declaredPageSize(const char* path, FREE_IMAGE_FORMAT fif, int64_t& width, int64_t& height) {
    width = height = 0;
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsNoPixels(fif)) return false;
    FIBITMAP* head = FreeImage_Load(fif, path, FIF_LOAD_NOPIXELS);
    if (!head) return false;
    width = FreeImage_GetWidth(head);
    height = FreeImage_GetHeight(head);
    FreeImage_Unload(head);
    return true;
}

FIBITMAP* loadPageBitmap(const char* path, FREE_IMAGE_FORMAT fif, int flags, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    if (fif == FIF_UNKNOWN) return nullptr;
    int64_t w = 0, h = 0;
    // A format that can't give its size first (GIF) is decoded as it is: our pages are never one.
    if (declaredPageSize(path, fif, w, h) && !pageSizeAllowed(w, h)) {
        if (tooLarge) *tooLarge = true;
        return nullptr;
    }
    return FreeImage_Load(fif, path, flags);
}

bool pageFileTooLarge(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    int64_t w = 0, h = 0;
    return declaredPageSize(name.constData(), FreeImage_GetFileType(name.constData(), 0), w, h) &&
           !pageSizeAllowed(w, h);
}

QString pageTooLargeText() {
    return QStringLiteral("图像尺寸超出扫描仪所能产生的范围，已拒绝打开");
}

namespace {

// Opaque pages are RGB32: a smooth reduction of ARGB32 first makes a premultiplied copy of the
// page's own size.
QImage fromColourBitmap(FIBITMAP* bmp) {
    const int w = static_cast<int>(FreeImage_GetWidth(bmp));
    const int h = static_cast<int>(FreeImage_GetHeight(bmp));
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h && !image.isNull(); ++y) {
        const BYTE* src = FreeImage_GetScanLine(bmp, h - 1 - y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x, src += 3)
            dst[x] = qRgb(src[FI_RGBA_RED], src[FI_RGBA_GREEN], src[FI_RGBA_BLUE]);
    }
    return image;
}

QImage load(const QString& path, int jpegSize) {
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
    if (fif == FIF_UNKNOWN) return QImage();
    // A JPEG page goes straight into the image, with FreeImage's pixels, in a fraction of its time and
    // without its 24-bit page between; FreeImage reads what that decoder leaves.
    if (fif == FIF_JPEG) {
        QSize own;
        if (std::optional<QImage> image = decodeReducedJpeg(path, jpegSize, &own)) return *image;
    }
    // A JPEG decoder can reduce by 2, 4 or 8 while decoding; the flag's upper half asks for the
    // reduction that still leaves the larger side at least this long.
    FIBITMAP* loaded = loadPageBitmap(name.constData(), fif, fif == FIF_JPEG ? jpegSize << 16 : 0);
    if (!loaded) return QImage();
    const unsigned dpmX = FreeImage_GetDotsPerMeterX(loaded), dpmY = FreeImage_GetDotsPerMeterY(loaded);
    // A colour page goes straight into the image, without a third copy of 32-bit pixels between.
    if (FreeImage_GetImageType(loaded) == FIT_BITMAP && FreeImage_GetBPP(loaded) == 24) {
        QImage image = fromColourBitmap(loaded);
        FreeImage_Unload(loaded);
        if (!image.isNull() && dpmX > 0 && dpmY > 0) {
            image.setDotsPerMeterX(static_cast<int>(dpmX));
            image.setDotsPerMeterY(static_cast<int>(dpmY));
        }
        return image;
    }
    const bool opaque = !FreeImage_IsTransparent(loaded);
    FIBITMAP* bgra = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (!bgra) return QImage();
    const int w = static_cast<int>(FreeImage_GetWidth(bgra));
    const int h = static_cast<int>(FreeImage_GetHeight(bgra));
    QImage image(w, h, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    // The resolution goes with the pixels, so that a page written back from the view keeps it.
    if (!image.isNull() && dpmX > 0 && dpmY > 0) {
        image.setDotsPerMeterX(static_cast<int>(dpmX));
        image.setDotsPerMeterY(static_cast<int>(dpmY));
    }
    for (int y = 0; y < h && !image.isNull(); ++y)
        memcpy(image.scanLine(y), FreeImage_GetScanLine(bgra, h - 1 - y), static_cast<size_t>(w) * 4);
    FreeImage_Unload(bgra);
    return image;
}

}  // namespace

QImage loadPageImage(const QString& path) {
    return load(path, 0);
}

QImage loadPageThumbnail(const QString& path, int height, QSize* pageSize) {
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
    int jpegSize = 0;
    if (fif == FIF_JPEG) {
        FIBITMAP* head = FreeImage_Load(fif, name.constData(), FIF_LOAD_NOPIXELS);
        if (!head) return QImage();
        const qint64 w = FreeImage_GetWidth(head), h = FreeImage_GetHeight(head);
        FreeImage_Unload(head);
        if (!pageSizeAllowed(w, h)) return QImage();
        *pageSize = QSize(static_cast<int>(w), static_cast<int>(h));
        // The larger side that leaves the height at `height` or more; 0 (no reduction) when too long.
        const qint64 larger = (std::max(w, h) * height + h - 1) / h;
        jpegSize = larger < 0xFFFF ? static_cast<int>(larger) : 0;
    }
    QImage image = load(path, jpegSize);
    if (fif != FIF_JPEG) *pageSize = image.size();
    return image;
}

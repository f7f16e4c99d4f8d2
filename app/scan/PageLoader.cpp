#include "PageLoader.h"

#include <FreeImage.h>

#include <QFile>

QImage loadPageImage(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(name.constData(), 0);
    if (fif == FIF_UNKNOWN) return QImage();
    FIBITMAP* loaded = FreeImage_Load(fif, name.constData(), 0);
    if (!loaded) return QImage();
    FIBITMAP* bgra = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (!bgra) return QImage();
    const int w = static_cast<int>(FreeImage_GetWidth(bgra));
    const int h = static_cast<int>(FreeImage_GetHeight(bgra));
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h && !image.isNull(); ++y)
        memcpy(image.scanLine(y), FreeImage_GetScanLine(bgra, h - 1 - y), static_cast<size_t>(w) * 4);
    FreeImage_Unload(bgra);
    return image;
}

// Loads a page file for display, and any page file's pixels within the page size bound.
#pragma once

#include <FreeImage.h>

#include <QImage>
#include <QString>
#include <cstdint>

// The largest page the scanners give (a 600 dpi sheet of 12 by 30 inches is 130 million pixels),
// with a margin of two; a longer side than 65535 pixels no page file form holds.
constexpr int64_t kMaxPagePixels = int64_t(1) << 28;
constexpr int64_t kMaxPageSide = 65535;

// Whether a declared width and height lie within the bound.
bool pageSizeAllowed(int64_t width, int64_t height);
// Reads the file's declared size without its pixels; false when the format can't say.
bool declaredPageSize(const char* path, FREE_IMAGE_FORMAT fif, int64_t& width, int64_t& height);
// FreeImage_Load behind the bound: null without decoding when the declared size is out of it, and
// `tooLarge` (when given) is then set.
FIBITMAP* loadPageBitmap(const char* path, FREE_IMAGE_FORMAT fif, int flags, bool* tooLarge = nullptr);
// The message for a page refused by the bound.
QString pageTooLargeText();
// Whether the file declares a page larger than the bound.
bool pageFileTooLarge(const QString& path);

// The page as a 32-bit image; a null image when the file can't be read or is out of the bound.
QImage loadPageImage(const QString& path);
// The page reduced while it is decoded where its format allows, to no less than `height` rows;
// pageSize gets the page's own size. A null image when the file can't be read.
QImage loadPageThumbnail(const QString& path, int height, QSize* pageSize);

// Loads a page file for display.
#pragma once

#include <QImage>
#include <QString>

// The page as a 32-bit image; a null image when the file can't be read.
QImage loadPageImage(const QString& path);
// The page reduced while it is decoded where its format allows, to no less than `height` rows;
// pageSize gets the page's own size. A null image when the file can't be read.
QImage loadPageThumbnail(const QString& path, int height, QSize* pageSize);

// The pieces of the page list that the main window builds: thumbnail items and the status line.
#pragma once

#include <QIcon>
#include <QImage>
#include <QListWidgetItem>
#include <QString>

// Thumbnail height in pixels; the width follows the page's aspect.
constexpr int kThumbnailHeight = 200;
// Item data set on the stand-in of a page whose folder was not there at start-up.
constexpr int kAwayPageRole = Qt::UserRole + 7;

// A page's item: number "%05d", thumbnail icon, the page file in the tool tip, a square size hint of
// `side` pixels. The thumbnail is `page` (which may be reduced) scaled to the height, its width that
// of `pageSize` at that height.
QListWidgetItem* makePageItem(const QImage& page, QSize pageSize, const QString& path, int number, int side);
// The thumbnail icon of `page` (which may be reduced), as makePageItem makes it.
QIcon thumbnailIcon(const QImage& page, QSize pageSize);
// The thumbnail icon of a page file, made as at start (read reduced, then scaled); null when it does
// not load.
QIcon pageThumbnail(const QString& path);
// "文件名：…，宽：…，高：…，分辨率：…，文件大小：…" in decimal kilobytes up to 1000000 bytes, megabytes
// above.
QString pageStatusText(const QString& fileName, int width, int height, const QString& resolution,
                       qint64 bytes);

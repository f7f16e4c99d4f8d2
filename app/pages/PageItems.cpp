/*
 * Builds the thumbnail items and the status text of the page list. Both ways to an icon end in
 * thumbnailIcon, which needs the page's real size because the image handed in may be reduced.
 */
#include "PageItems.h"

#include "PageLoader.h"

// The page's height divides here, so it must not be zero; pageThumbnail checks this before
// calling.
QIcon thumbnailIcon(const QImage& page, QSize pageSize) {
    // A 2480 x 3508 page gives 2480 * 200 / 3508 = 141 pixels.
    const int w = static_cast<int>(qint64(pageSize.width()) * kThumbnailHeight / pageSize.height());
    const QImage thumb =
        page.scaled(std::max(w, 1), kThumbnailHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return QIcon(QPixmap::fromImage(thumb));
}

QIcon pageThumbnail(const QString& path) {
    QSize pageSize;
    const QImage page = loadPageThumbnail(path, kThumbnailHeight, &pageSize);
    if (page.isNull() || pageSize.isEmpty()) return QIcon();
    return thumbnailIcon(page, pageSize);
}

QListWidgetItem* makePageItem(const QImage& page, QSize pageSize, const QString& path, int number, int side) {
    auto* item = new QListWidgetItem(thumbnailIcon(page, pageSize), QString::asprintf("%05d", number));
    item->setToolTip(path);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    item->setSizeHint(QSize(side, side));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
    return item;
}

QString pageStatusText(const QString& fileName, int width, int height, const QString& resolution,
                       qint64 bytes) {
    // Exactly 1000000 bytes still reads "1000.0 KB"; one byte more gives "1.0 MB".
    const bool mega = bytes > 1000000;
    return QStringLiteral("文件名：%1，宽：%2，高：%3，分辨率：%4，文件大小：%5 %6（%7字节）")
        .arg(fileName)
        .arg(width)
        .arg(height)
        .arg(resolution)
        .arg(QString::number(static_cast<double>(bytes) / (mega ? 1000000.0 : 1000.0), 'f', 1))
        .arg(mega ? QStringLiteral("MB") : QStringLiteral("KB"))
        .arg(bytes);
}

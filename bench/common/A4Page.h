// A synthetic A4 page at 300 dpi for the benchmarks: text-like strokes, a photo-like block and colour
// patches; its number changes a band, so that the pages differ.
#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

constexpr int kA4Width = 2480, kA4Height = 3508;

inline QImage A4Page(int n) {
    QImage page(kA4Width, kA4Height, QImage::Format_RGB32);
    page.fill(qRgb(242, 240, 235));
    QPainter p(&page);
    QLinearGradient photo(240, 240, 1380, 1140);
    photo.setColorAt(0, QColor(40, 90, 160));
    photo.setColorAt(1, QColor(220, 170, 60));
    p.fillRect(240, 240, 1140, 900, photo);
    for (int y = 1260; y < 3060; y += 75)
        for (int x = 240; x < 2220; x += 270)
            p.fillRect(x, y, 200 - (x * 7 + y) % 60, 33, QColor(25, 25, 35));
    for (int k = 0; k < 8; ++k) p.fillRect(240 + k * 255, 3120, 230, 180, QColor::fromHsv(k * 45, 200, 210));
    p.fillRect(0, 3360, kA4Width * (n % 10 + 1) / 10, 60, QColor(120, 0, 0));
    return page;
}

// Loads a page file for display.
#pragma once

#include <QImage>
#include <QString>

// The page as a 32-bit image; a null image when the file can't be read.
QImage loadPageImage(const QString& path);

// A JPEG page file decoded reduced, read in large blocks.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// The page in `path` decoded with libjpeg's DCT scaling by the factor (2, 4 or 8, or none) FreeImage's
// reader takes for a longer side of at least `larger` pixels (0: none), with its IDCT, upsampling and
// resolution, so that the pixels equal FreeImage's reduced load; the file is read in blocks of 64 KiB
// (FreeImage's reader takes 4 KiB), which keeps libjpeg's entropy decoder on its fast path. `pageSize` gets
// the page's own size. Nothing when the file is no JPEG of gray, YCbCr or RGB samples, or does not decode
// (the caller then loads it through FreeImage); a null image when its declared size is out of the page bound.
std::optional<QImage> decodeReducedJpeg(const QString& path, int larger, QSize* pageSize);

// One colour page read on the calling thread for the preview tab, with the options put back after.
#pragma once

#include <sane/sane.h>

#include <QByteArray>
#include <QImage>
#include <QString>

namespace PreviewScan {

struct Result {
    QImage image;     // null when no page was converted
    int status = 0;   // of sane_start
    QString message;  // the notice for a failed start, empty when none is shown
};

// The notice for a failed start; cancel tells whether the scan is cancelled afterwards.
QString messageFor(int status, bool* cancel);
// 8-bit RGB rows into a 32-bit image; only the whole rows in bytes are converted.
QImage toImage(const QByteArray& bytes, int pixelsPerLine, int bytesPerLine);
// Scans in colour; afterwards mode and multistream are set back unless the colour entry was in use,
// and the cache mode is "Memory Size" again.
Result run(SANE_Handle handle, const QByteArray& mode, const QByteArray& multistream, bool colourInUse);

}  // namespace PreviewScan

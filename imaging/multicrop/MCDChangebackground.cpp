// A document's rectangle in the turned frame walked over the page; each walked source pixel and its right,
// lower and diagonal neighbours are copied unrotated into the destination page at their own offsets.
#include "multicrop/MCDChangebackground.h"

#include <cstring>

#include "multicrop/MCDRotation.h"
#include "multicrop/MCDStageLog.h"

int MCDChangeBackground(const unsigned char* source, int width, int height, int left, int top, int right,
                        double angle, int bottom, int /*count*/, unsigned char* destination, int /*index*/,
                        int pixelSize) {
    const MCDStageLog log(__func__, "MCDChangBack", __FILE_NAME__);
    const mcd::Rotation r(angle);
    const uint64_t px = uint64_t(pixelSize), row = uint64_t(width > 0 ? width : 0) * px;
    for (int64_t y = top; y < int64_t{bottom} - 1; ++y) {
        for (int64_t x = left; x < int64_t{right} - 1; ++x) {
            int64_t X = 0, Y = 0;
            r.At(x, y, &X, &Y);
            const int64_t sx = X >> mcd::kShift, sy = Y >> mcd::kShift;
            if (width <= 0 || height <= 0 || !mcd::Inside(sx, sy, uint64_t(width), uint64_t(height)))
                continue;
            const uint64_t at = uint64_t(sy) * row + uint64_t(sx) * px;
            for (uint64_t o : {at, at + row}) std::memcpy(destination + o, source + o, 2 * px);
        }
    }
    log.Out();
    return 0;
}

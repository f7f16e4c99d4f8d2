// The whole page turned by an angle (radians) into its rotated bounding box, shifted so that the box
// starts at output pixel (0, 0); the caller's background stays where no page pixel lands.
#include "multicrop/MCDDeskewOnly.h"

#include "multicrop/MCDRotation.h"
#include "multicrop/MCDStageLog.h"

int MCDDeskewOnly(const unsigned char* source, uint64_t width, uint64_t height, int left, int top, int right,
                  double angle, int bottom, unsigned char* destination, int channels, int shiftX, int shiftY,
                  NIDATA* pNi) {
    const MCDStageLog log(__func__, "MCDDesOnly", __FILE_NAME__);
    mcd::Rotation r(angle);
    r.zero = false;  // no exact-copy case: the callers never pass 0
    const mcd::Layout layout(pNi, channels);
    const int64_t step = layout.colour ? layout.outStep : 1;
    const int64_t n = int64_t{right} - left;
    for (int64_t y = int64_t{top} + shiftY; y < int64_t{bottom} + shiftY; ++y) {
        int64_t X = 0, Y = 0;
        r.At(int64_t{left} + shiftX, y, &X, &Y);
        for (int64_t x = int64_t{left} + shiftX; x < int64_t{right} + shiftX; ++x) {
            if (mcd::Inside(X >> mcd::kShift, Y >> mcd::kShift, width, height))
                mcd::Sample(source, width, layout, X, Y,
                            destination + ((y - top - shiftY) * n + (x - left - shiftX)) * step);
            X += r.C;
            Y += r.S;
        }
    }
    log.Out();
    return 0;
}

// Axis-parallel cut of a page rectangle (page pixels, end exclusive) into a packed buffer, without rotation.
#include "multicrop/MCDCropOnly.h"

#include <cstring>

#include "multicrop/MCDStageLog.h"

int MCDCropOnly(const unsigned char* source, uint32_t width, uint64_t /*height*/, int left, int top,
                int right, int bottom, int /*count*/, unsigned char* destination, int /*index*/,
                int pixelSize) {
    const MCDStageLog log(__func__, "MCDCropOnly", __FILE_NAME__);
    const int64_t n = int64_t{right} - left, m = int64_t{bottom} - top;
    if (n > 0 && m > 0 && (pixelSize == 1 || pixelSize == 3)) {
        const uint64_t rowBytes = uint64_t(n) * uint64_t(pixelSize);
        for (int64_t r = 0; r < m; ++r)
            std::memcpy(
                destination + uint64_t(r) * rowBytes,
                source + ((uint64_t(top) + uint64_t(r)) * width + uint64_t(left)) * uint64_t(pixelSize),
                rowBytes);
    }
    log.Out();
    return 0;
}

// White corners of the photo working copy.
#include "core/debug.h"
#include "grayquality/GrayQuality.h"
#include "grayquality/PGcorner.h"

// Measures the white run along both page edges from each corner, through MeasureCorner, and stores
// the vertical and horizontal lengths at Corner[2c] and Corner[2c + 1]. The result has bit c set
// for each white corner. Corner needs eight entries, and h and w must be at least 1.
int CutCorner(const uint8_t* image, uint64_t* Corner, uint64_t h, uint64_t w) {
    MDBG(3, "", kCornerPrefix, "->[%s:%d] %s in\n", LM_HERE);
    MDBG(6, "", kCornerPrefix, "[%s:%d]  _input[128]= %d\n%26sh= %ld\n%26sw= %ld\n", __FILE_NAME__, __LINE__,
         h * w > 128 ? image[128] : image[0], kCornerPrefix, static_cast<long>(h), kCornerPrefix,
         static_cast<long>(w));
    int mask = 0;
    for (int c = 0; c < 4; ++c) {
        const CornerRuns runs = MeasureCorner(image, h, w, c, 255);
        Corner[2 * c] = 0;
        Corner[2 * c + 1] = 0;
        if (!runs.matches) continue;
        MDBG(9, "", kCornerPrefix, "[%s:%d] Corner %c:\n", __FILE_NAME__, __LINE__, 'A' + c);
        Corner[2 * c] = runs.vertical;
        Corner[2 * c + 1] = runs.horizontal;
        // White at corners 0 and 3 gives 1 | 8 = 9.
        mask |= 1 << c;
    }
    LogCorners(Corner);
    MDBG(3, "", kCornerPrefix, "<-[%s:%d] %s out(return sum= %d)\n", LM_HERE, mask);
    return mask;
}

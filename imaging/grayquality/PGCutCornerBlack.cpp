// Black corners of the photo working copy, accepted when their rectangle is mostly black.
#include "core/debug.h"
#include "grayquality/GrayQuality.h"
#include "grayquality/PGcorner.h"

namespace {

// The ranges are half open, so an empty rectangle counts 0. Only the exact value 0 counts, not a
// near black.
uint64_t CountZeros(const uint8_t* image, uint64_t w, uint64_t y0, uint64_t y1, uint64_t x0, uint64_t x1) {
    uint64_t n = 0;
    for (uint64_t y = y0; y < y1; ++y)
        for (uint64_t x = x0; x < x1; ++x) n += image[y * w + x] == 0 ? 1 : 0;
    return n;
}

}  // namespace

// Corners 0 to 3 are top left, top right, bottom left and bottom right. Both runs follow the page
// edges and include the corner pixel itself, and nothing inside the page is looked at. Sides of 0
// would wrap h - 1 and w - 1.
CornerRuns MeasureCorner(const uint8_t* image, uint64_t h, uint64_t w, int corner, uint8_t x) {
    CornerRuns runs;
    const bool bottom = corner >= 2;
    const bool right = corner == 1 || corner == 3;
    const uint64_t row = bottom ? h - 1 : 0;
    const uint64_t column = right ? w - 1 : 0;
    if (image[row * w + column] != x) return runs;
    runs.matches = true;
    while (runs.vertical < h) {
        // For h = 100 and a bottom run of 3, rows 99, 98 and 97 match and row 96 ends it. The loop
        // bound keeps this subtraction from wrapping.
        const uint64_t y = bottom ? h - 1 - runs.vertical : runs.vertical;
        if (image[y * w + column] != x) break;
        ++runs.vertical;
    }
    while (runs.horizontal < w) {
        const uint64_t c = right ? w - 1 - runs.horizontal : runs.horizontal;
        if (image[row * w + c] != x) break;
        ++runs.horizontal;
    }
    return runs;
}

void LogCorners(const uint64_t* Corner) {
    MDBG(9, "", kCornerPrefix, "[%s:%d]\n", __FILE_NAME__, __LINE__);
    for (int i = 0; i < 2; ++i) {
        MDBG(9, "", "", "Corner[0][%d]= %ld\tCorner[1][%d]= %ld\tCorner[2][%d]= %ld\tCorner[3][%d]= %ld\n", i,
             static_cast<long>(Corner[i]), i, static_cast<long>(Corner[2 + i]), i,
             static_cast<long>(Corner[4 + i]), i, static_cast<long>(Corner[6 + i]));
    }
}

// Works like CutCorner for value 0, but corners 1 to 3 must also pass a count over their
// rectangle. Corner is written only when some corner pixel is 0; otherwise the caller's values
// stay and the result is 0.
int CutCornerBlack(const uint8_t* image, uint64_t* Corner, uint64_t h, uint64_t w) {
    MDBG(3, "", kCornerPrefix, "->[%s:%d] %s in \n", LM_HERE);
    MDBG(6, "", kCornerPrefix, "[%s:%d]  _input[128]= %d\n%31sh= %ld\n%31sw= %ld\n", __FILE_NAME__, __LINE__,
         h * w > 128 ? image[128] : image[0], kCornerPrefix, static_cast<long>(h), kCornerPrefix,
         static_cast<long>(w));
    const bool any = image[0] == 0 || image[w - 1] == 0 || image[(h - 1) * w] == 0 || image[h * w - 1] == 0;
    int mask = 0;
    if (any) {
        for (int c = 0; c < 4; ++c) {
            const CornerRuns runs = MeasureCorner(image, h, w, c, 0);
            Corner[2 * c] = 0;
            Corner[2 * c + 1] = 0;
            if (!runs.matches) continue;
            MDBG(9, "", kCornerPrefix, "[%s:%d] Corner %c:\n", __FILE_NAME__, __LINE__, 'A' + c);
            const uint64_t v = runs.vertical;
            const uint64_t r = runs.horizontal;
            // C and D take v + 1 rows up from the bottom (all rows when v is h), B exactly v rows.
            const uint64_t top = c < 2 ? 0 : (v >= h ? 0 : h - 1 - v);
            const uint64_t bottom = c < 2 ? v : h;
            const uint64_t left = c == 1 || c == 3 ? w - r : 0;
            const uint64_t right = c == 1 || c == 3 ? w : r;
            // Corner 0 needs no count. For the others, v = 10 and r = 20 give 200 / 3 = 66, so 67
            // zeros are needed; the two runs supply 29 and the other 38 must lie off them.
            const bool accepted = c == 0 || CountZeros(image, w, top, bottom, left, right) > v * r / 3;
            if (!accepted) continue;
            // A rejected corner skips this and keeps the zero pair written above, with its mask
            // bit clear.
            Corner[2 * c] = v;
            Corner[2 * c + 1] = r;
            mask |= 1 << c;
        }
    }
    LogCorners(Corner);
    MDBG(3, "", kCornerPrefix, "<-[%s:%d] %s out(return sum= %d) \n", LM_HERE, mask);
    return mask;
}

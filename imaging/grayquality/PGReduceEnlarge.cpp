// Working copy of a photo page: enlargement by pixel replication or reduction by blended samples.
#include <algorithm>

#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {
constexpr const char* kPrefix = "      ";
constexpr const char* kInner = "        ";
}  // namespace

// Takes one sample per step in each direction and packs the rows at the reduced width. Both steps
// must be nonzero. Sizes round down, so width 10 with step 3 gives 3 columns, from source columns
// 0, 3 and 6.
void ShrinkingOri(const uint8_t* pIn, uint8_t* pOut, int width, int height, int* outHeight, int* outWidth,
                  uint32_t rowStep, uint32_t columnStep, int reserve) {
    MDBG(4, "", kInner, "->[%s:%d] %s in\n", LM_HERE);
    MDBG(7, "", kInner, "[%s:%d] pIn[0]=%d\n%38sx=%d\n%38sy=%d\n%32sreserve=%d\n", __FILE_NAME__, __LINE__,
         pIn[0], kInner, rowStep, kInner, columnStep, kInner, reserve);
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    const uint64_t ow = w / columnStep;
    const uint64_t oh = h / rowStep;
    for (uint64_t r = 0; r < oh; ++r) {
        const uint64_t sy = r * rowStep;
        for (uint64_t c = 0; c < ow; ++c) {
            const uint64_t sx = c * columnStep;
            const uint8_t* p = pIn + sy * w + sx;
            uint8_t out = *p;
            // Pixels on the page border lack some of the eight neighbours and are copied as they
            // are.
            if (sx != 0 && sy != 0 && sy != h - 1 && sx != w - 1) {
                // The width is cast to a signed type before it is negated, because an unsigned
                // negation would wrap to a huge offset.
                const uint32_t sum = p[-static_cast<int64_t>(w) - 1] + p[-static_cast<int64_t>(w)] +
                                     p[-static_cast<int64_t>(w) + 1] + p[-1] + p[1] + p[w - 1] + p[w] +
                                     p[w + 1];
                // The centre weighs as much as its eight neighbours together: 200 among values of
                // 100 gives (100 + 200) / 2 = 150.
                out = static_cast<uint8_t>(((sum >> 3) + *p) >> 1);
            }
            pOut[r * ow + c] = out;
        }
    }
    *outHeight = static_cast<int>(oh);
    *outWidth = static_cast<int>(ow);
    MDBG(4, "", kInner, "<-[%s:%d] %s out \n", LM_HERE);
}

// The sign of times picks the direction: negative enlarges by its magnitude, while zero or more
// reduces by steps taken from the sizes alone. Reduction needs new_w and new_h nonzero and no
// larger than the input. The result is 0 on both paths.
int ReduceEnlarge(const uint8_t* input, uint8_t* output, uint64_t width, uint64_t height, uint64_t new_w,
                  uint64_t new_h, int times) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    MDBG(6, "", kPrefix,
         "[%s:%d] "
         "input[128]=%d\n%29swidth=%ld\n%29sheight=%ld\n%25s\tnew_w=%ld\n%29snew_h=%ld\n%29stimes=%d\n",
         __FILE_NAME__, __LINE__, width * height > 128 ? input[128] : input[0], kPrefix,
         static_cast<long>(width), kPrefix, static_cast<long>(height), kPrefix, static_cast<long>(new_w),
         kPrefix, static_cast<long>(new_h), kPrefix, times);
    if (times < 0) {
        // Widening before the negation keeps the smallest int representable.
        const uint64_t m = static_cast<uint64_t>(-static_cast<int64_t>(times));
        MDBG(9, "", kPrefix, "[%s:%d] Room out.\n", __FILE_NAME__, __LINE__);
        MDBG(10, "", kPrefix, "[%s:%d] times=%d,newh=%d, neww=%d\n", __FILE_NAME__, __LINE__,
             static_cast<int>(m), static_cast<int>(new_h), static_cast<int>(new_w));
        for (uint64_t y = 0; y < new_h; ++y) {
            // With m = 3, output rows 0 to 2 repeat source row 0. Only columns are clamped to the
            // source, so new_h must not exceed height * m.
            const uint8_t* row = input + (y / m) * width;
            uint8_t* out = output + y * new_w;
            for (uint64_t x = 0; x < new_w; ++x) out[x] = row[std::min(x / m, width - 1)];
        }
        MDBG(10, "", kPrefix, "[%s:%d] After assign data _output[].\n", __FILE_NAME__, __LINE__);
    } else {
        MDBG(9, "", kPrefix, "[%s:%d] Room in.\n", __FILE_NAME__, __LINE__);
        int oh = 0;
        int ow = 0;
        // The size reported in oh and ow stays here, so new_w and new_h describe the output only
        // when the whole steps lead back to them, as 1000 / 250 = 4 and 1000 / 4 = 250 do.
        ShrinkingOri(input, output, static_cast<int>(width), static_cast<int>(height), &oh, &ow,
                     static_cast<uint32_t>(height / new_h), static_cast<uint32_t>(width / new_w), 0);
    }
    MDBG(3, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
    return 0;
}

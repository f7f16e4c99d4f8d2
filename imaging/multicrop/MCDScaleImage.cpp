// Gray page to a smaller gray image: destination pixel (c, r) reads source block at
// ((c * trunc(ratio_x * 65536)) >> 16, (r * trunc(ratio_y * 65536)) >> 16); ratios are source pixels per
// destination pixel. Both ratios exactly 1.0 copy the bytes.
#include "multicrop/MCDScaleImage.h"

#include <cmath>
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "multicrop/MCDStageLog.h"

namespace {

// The pair of source indices a block spans at `s` along an axis of `length` pixels.
void BlockPair(uint64_t s, uint64_t length, uint64_t* first, uint64_t* second) {
    // The pair moves inwards at the far end: with length 10, s = 9 gives 8 and 9. An axis of one
    // pixel gives index 0 twice.
    if (s + 1 < length) {
        *first = s;
        *second = s + 1;
    } else if (s > 0) {
        *first = s - 1;
        *second = s;
    } else {
        *first = *second = s;
    }
}

// The destination of dstWidth x dstHeight bytes, allocated when *ppDst is null; counted in *pMemorySize.
unsigned char* Destination(unsigned char** ppDst, uint64_t dstWidth, uint64_t dstHeight,
                           int64_t* pMemorySize) {
    // A buffer passed in is used as it is, without a size check, so it must already hold dstWidth
    // x dstHeight bytes.
    if (*ppDst != nullptr) return *ppDst;
    uint64_t bytes = 0;
    // A size that MulSize refuses ends like a failed allocation: both callers turn the null into
    // kMCDNoMemory.
    if (!MulSize(dstWidth, dstHeight, &bytes)) return nullptr;
    *ppDst = static_cast<unsigned char*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
    // Only memory allocated here is added, so a reused buffer is not counted twice.
    if (*ppDst != nullptr && pMemorySize != nullptr) *pMemorySize += static_cast<int64_t>(bytes);
    return *ppDst;
}

}  // namespace

void MCDSample(const unsigned char* pSrc, uint64_t width, uint64_t height, unsigned char* pDst,
               uint64_t dstWidth, uint64_t dstHeight, double ratio_x, double ratio_y) {
    if (ratio_x == 1.0 && ratio_y == 1.0) {
        // The bytes are copied as one run, so dstWidth must equal width for the rows to line up,
        // and dstHeight may not exceed height.
        std::memcpy(pDst, pSrc, dstWidth * dstHeight);
        return;
    }
    // 64-bit products: the same values as the 32-bit steps wherever those do not overflow.
    const int64_t fx = static_cast<int32_t>(ratio_x * 65536);
    // Positions are multiplied out from the row or column number, so no rounding error builds up.
    // A ratio of 1.5 becomes 98304, and row 3 reads source row 294912 >> 16 = 4.
    const int64_t fy = static_cast<int32_t>(ratio_y * 65536);
    for (uint64_t r = 0; r < dstHeight; ++r) {
        // The clamp catches a last row that falls past the source after the size was rounded up.
        const uint64_t sy = std::min<uint64_t>((static_cast<int64_t>(r) * fy) >> 16, height - 1);
        uint64_t y0 = 0, y1 = 0;
        BlockPair(sy, height, &y0, &y1);
        const unsigned char* upper = pSrc + y0 * width;
        const unsigned char* lower = pSrc + y1 * width;
        unsigned char* out = pDst + r * dstWidth;
        for (uint64_t c = 0; c < dstWidth; ++c) {
            const uint64_t sx = std::min<uint64_t>((static_cast<int64_t>(c) * fx) >> 16, width - 1);
            // Only the bottom right corner of the source is taken as a single pixel; on the last
            // column or row alone the block is shifted inwards instead.
            if (sx + 1 >= width && sy + 1 >= height) {
                out[c] = pSrc[sy * width + sx];
                continue;
            }
            uint64_t x0 = 0, x1 = 0;
            BlockPair(sx, width, &x0, &x1);
            // Each halving truncates, so the result can lie one level below the true mean: 10, 11
            // over 11, 12 gives 10 and 11, then 10, not 11.
            const int top = (upper[x0] + upper[x1]) >> 1;
            const int bottom = (lower[x0] + lower[x1]) >> 1;
            out[c] = static_cast<unsigned char>((top + bottom) >> 1);
        }
    }
}

// The two resolutions are not read; the ratios and the destination size decide everything and must
// fit each other.
long MCDScaleImage_300dpi(const unsigned char* pSrc, uint64_t width, uint64_t height,
                          uint16_t /*resolution_X*/, uint16_t /*resolution_Y*/, unsigned char** ppDst,
                          double ratio_x, double ratio_y, uint64_t dstWidth, uint64_t dstHeight,
                          int64_t* pMemorySize) {
    const MCDStageLog log(__func__, "MCDScale", __FILE_NAME__);
    unsigned char* dst = Destination(ppDst, dstWidth, dstHeight, pMemorySize);
    if (dst == nullptr) return kMCDNoMemory;
    MCDSample(pSrc, width, height, dst, dstWidth, dstHeight, ratio_x, ratio_y);
    MDBG(2, "", "", "\n[%s:%d] \nRatio_X = %f\nRatio_Y = %f\n", __FILE_NAME__, __LINE__, ratio_x, ratio_y);
    log.Out();
    return 0;
}

long MCDScaleImage(const unsigned char* pGray, uint64_t width, uint64_t height, uint16_t resolution_X,
                   uint16_t resolution_Y, unsigned char** ppScale, int64_t* pScaleWidth,
                   int64_t* pScaleHeight, double* pRatioX, double* pRatioY, int64_t* pMemorySize) {
    const MCDStageLog log(__func__, "MCDScale", __FILE_NAME__);
    // A resolution of 100 or less gives ratio 1.0, so an axis is never enlarged; 300 gives 3.0.
    const double ratioX = resolution_X > 100 ? resolution_X / 100.0 : 1.0;
    const double ratioY = resolution_Y > 100 ? resolution_Y / 100.0 : 1.0;
    // Rounding up keeps a partial last block: 2551 pixels at ratio 3 give 851 columns, the last of
    // which starts at source column 2550 and averages columns 2549 and 2550.
    const int64_t scaleWidth = static_cast<int>(std::ceil(width / ratioX));
    const int64_t scaleHeight = static_cast<int>(std::ceil(height / ratioY));
    *pScaleWidth = scaleWidth;
    *pScaleHeight = scaleHeight;
    *pRatioX = ratioX;
    *pRatioY = ratioY;
    // Size and ratios are already stored here, so they are set even when kMCDNoMemory is returned;
    // the return value has to be checked, not the size.
    unsigned char* dst = Destination(ppScale, static_cast<uint64_t>(scaleWidth),
                                     static_cast<uint64_t>(scaleHeight), pMemorySize);
    if (dst == nullptr) return kMCDNoMemory;
    MCDSample(pGray, width, height, dst, static_cast<uint64_t>(scaleWidth),
              static_cast<uint64_t>(scaleHeight), ratioX, ratioY);
    MDBG(2, "", "", "\n[%s:%d] \nRatio_X = %f\nRatio_Y = %f\n", __FILE_NAME__, __LINE__, ratioX, ratioY);
    log.Out();
    return 0;
}

// Reduced test image: margins mm / 25.4 x resolution, rounded half up, cut off the analysis image
// (pixels of the analysis image; rows of the result Reduce_width bytes apart).
#include "multicrop/MCDReduceTestArea.h"

#include <cmath>
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "multicrop/MCDScaleImage.h"
#include "multicrop/MCDStageLog.h"

namespace {

double RoundMargin(double v) {
    const double n = std::trunc(v);
    return std::fabs(v - n) >= 0.5 ? n + 1 : n;
}

// trunc(a) + trunc(b), compared as unsigned 64-bit, fits below `length` - 1.
bool PairFits(double a, double b, uint64_t length) {
    const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(a) + static_cast<int64_t>(b));
    return length > 0 && sum <= length - 1;
}

}  // namespace

long MCDReduceTestArea(const unsigned char* pScale, uint64_t scale_Width, uint64_t scale_Height,
                       unsigned char** ppReduce, uint64_t* pReduceWidth, uint64_t* pReduceHeight, double up,
                       double down, double left, double right, double /*ratio_x*/, double /*ratio_y*/,
                       int resX, int resY, double* pLeftPx, double* pUpPx, double* pRightPx, double* pDownPx,
                       int64_t* /*pMemorySize*/) {
    const MCDStageLog log(__func__, "MCDReduce", __FILE_NAME__);
    const double vUp = up / 25.4 * resY;
    const double vDown = down / 25.4 * resY;
    const double vLeft = left / 25.4 * resX;
    const double vRight = right / 25.4 * resX;
    if (!PairFits(vUp, vDown, scale_Height) || !PairFits(vLeft, vRight, scale_Width)) return -1;
    const double leftPx = RoundMargin(vLeft);
    const double upPx = RoundMargin(vUp);
    const double rightPx = RoundMargin(vRight);
    const double downPx = RoundMargin(vDown);
    // Rounding up may take the last pixel: a pair that then leaves nothing is refused as well.
    if (leftPx + rightPx >= static_cast<double>(scale_Width) ||
        upPx + downPx >= static_cast<double>(scale_Height))
        return -1;
    const uint64_t width = scale_Width - static_cast<uint64_t>(leftPx) - static_cast<uint64_t>(rightPx);
    const uint64_t height = scale_Height - static_cast<uint64_t>(upPx) - static_cast<uint64_t>(downPx);
    if (*ppReduce == nullptr) {
        uint64_t bytes = 0;
        if (!MulSize(width + 2, height + 2, &bytes)) return kMCDNoMemory;
        *ppReduce = static_cast<unsigned char*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
        if (*ppReduce == nullptr) return kMCDNoMemory;
    }
    *pLeftPx = leftPx;
    *pUpPx = upPx;
    *pRightPx = rightPx;
    *pDownPx = downPx;
    *pReduceWidth = width;
    *pReduceHeight = height;
    for (uint64_t k = 0; k < height; ++k)
        std::memcpy(*ppReduce + k * width,
                    pScale + (static_cast<uint64_t>(upPx) + k) * scale_Width + static_cast<uint64_t>(leftPx),
                    width);
    log.Out();
    return 0;
}

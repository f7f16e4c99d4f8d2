/*
 * Builds a gamma table by looking up the source through a stretched, offset and gamma-curved
 * index. gamma must not be 0, and dst must not overlap src, whose entries are read out of order.
 */
#include "device/GammaAdjust.h"

#include <algorithm>
#include <cmath>

void MakeSpecialGammaTable(const uint8_t* src, uint8_t* dst, double gamma, int offset, int margin, int high,
                           int low) {
    const int span = 255 - 2 * margin;
    const int lo = margin + low * span / 255;
    const int cut = margin + (255 - high) * span / 255;
    const int between = 255 - lo - cut;
    const float exponent = static_cast<float>(1.0 / gamma);
    for (int i = 0; i < 256; ++i) {
        int m;
        if (i < lo) {
            m = 0;
        } else if (i >= 255 - cut || between <= 0) {
            m = 255;
        } else {
            // With margin 0, low 55 and high 200, between is 145 and i = 100 gives 45 * 255 / 145
            // = 79.
            m = (i - lo) * 255 / between;
        }
        if (offset != 0) m = std::clamp(m + offset, 0, 255);
        const float curved = std::pow(static_cast<float>(m) / 255.0f, exponent) * 255.0f + 0.5f;
        dst[i] = src[std::clamp(static_cast<int>(curved), 0, 255)];
    }
}

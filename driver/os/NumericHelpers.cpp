// The trimmed mean of calibration samples (16-bit samples in, their mean out) and the colour-matrix
// coefficient word (a double in, the 16-bit device word out, host order).
#include "driver/os/NumericHelpers.h"

#include <algorithm>
#include <cmath>

uint16_t BubbleSort(uint16_t* v, uint8_t count) {
    if (count == 0) return 0;
    const int e = count - 1;
    const int q = e / 3;
    for (int j = 0; j < q / 2; ++j) {
        for (int i = j + 1; i < e; ++i) {
            if (v[i] < v[j]) std::swap(v[i], v[j]);
        }
    }
    for (int j = q / 2; j < q; ++j) {
        for (int i = j + 1; i < e; ++i) {
            if (v[i] > v[j]) std::swap(v[i], v[j]);
        }
    }
    uint32_t sum = 0;
    for (int i = q; i < count; ++i) sum += v[i];
    return static_cast<uint16_t>(sum / static_cast<uint32_t>(count - q));
}

uint16_t ConvertDoubleToColorMatrixWord(double x) {
    const double magnitude = std::fabs(x);
    // Only two bits of the integer part are kept, so larger values wrap like the device does.
    const double kept = std::fmod(magnitude, 4.0);
    if (!(kept >= 0.0)) return 0;  // NaN
    const uint32_t thousandths = static_cast<uint32_t>(kept * 1000.0);
    uint16_t word = static_cast<uint16_t>((thousandths / 1000 & 3) << 10 | thousandths % 1000);
    if (x < 0) word |= 0x1000;
    return word;
}

// The table the backend applies to a job whose brightness, contrast and gamma vectors are left as
// they are: a gamma of 1.8.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> DefaultJobCurve() {
    std::vector<uint8_t> curve(256);
    for (int k = 0; k < 256; ++k) {
        const double v = std::pow(static_cast<double>(k) / 255.0, 100.0 / 180.0);
        curve[k] = static_cast<uint8_t>(static_cast<int>(v * 255 + 0.5));
    }
    return curve;
}

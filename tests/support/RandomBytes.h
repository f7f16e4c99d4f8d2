// Reproducible random test images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform.
inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(n);
    for (auto& v : b) v = static_cast<uint8_t>(gen());
    return b;
}

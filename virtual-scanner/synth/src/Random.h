// Counter-based random numbers: every value is a hash of the seed, a purpose and its coordinates, so a
// pixel's noise does not depend on the order or the bands in which pixels are made.
#pragma once

#include <cstdint>
#include <vector>

namespace synth {

inline uint64_t Mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

inline uint64_t Hash(uint64_t seed, uint64_t purpose, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
    return Mix(Mix(Mix(Mix(seed ^ (purpose << 40)) ^ a) ^ b) ^ c);
}

// Hash(seed, purpose, x, y) along rows of `width` pixels: the part that depends on x alone (Hash mixes x
// before y) is worked out once per column.
class ColumnHash {
  public:
    ColumnHash(uint64_t seed, uint64_t purpose, uint32_t width) : columns_(width) {
        const uint64_t start = Mix(seed ^ (purpose << 40));
        for (uint32_t x = 0; x < width; ++x) columns_[x] = Mix(start ^ x);
    }
    uint32_t Width() const { return uint32_t(columns_.size()); }
    uint64_t At(uint32_t x, uint64_t y) const { return Mix(Mix(columns_[x] ^ y) ^ 0); }

  private:
    std::vector<uint64_t> columns_;
};

// Uniform in [0, 1).
inline double Uniform(uint64_t h) {
    return double(h >> 11) * (1.0 / 9007199254740992.0);
}

// Near-gaussian, mean 0 and deviation 1: the sum of four uniforms from the four 16-bit parts of a hash
// (summed as integers: the sum of the four quotients by 65536 is exact, so it is the same number).
inline double Gauss(uint64_t h) {
    const uint64_t sum = (h & 0xffff) + ((h >> 16) & 0xffff) + ((h >> 32) & 0xffff) + (h >> 48);
    return (double(sum) / 65536.0 - 2.0) * 1.7320508075688772;  // 1 / sqrt(4 / 12)
}

enum Purpose : uint64_t {
    kBackgroundNoise = 1,
    kChroma,
    kPaperNoise,
    kTexture,
    kSpecks,
    kText,
    kPhoto,
    kForm,
    kEdges,
    kDrawing,
    kBleed,
    kBackdrop
};

}  // namespace synth

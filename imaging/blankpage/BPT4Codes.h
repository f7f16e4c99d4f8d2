// The code words of ITU-T T.4 as T.6 uses them: run-length codes of white and black runs and the
// two-dimensional mode codes. A code is `length` bits, the first bit the highest of `bits`.
#pragma once

#include <cstdint>

struct T4Code {
    uint16_t bits;
    uint8_t length;
};

// Terminating codes of runs 0..63; [0] white, [1] black.
extern const T4Code kT4Terminating[2][64];
// Make-up codes of runs 64 * (i + 1), i = 0..26 (64..1728); [0] white, [1] black.
extern const T4Code kT4MakeUp[2][27];
// Make-up codes shared by both colours, runs 1792 + 64 * i, i = 0..12 (1792..2560).
extern const T4Code kT4ExtendedMakeUp[13];

constexpr T4Code kT4Pass = {0b0001, 4};
constexpr T4Code kT4Horizontal = {0b001, 3};
// Vertical modes by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr T4Code kT4Vertical[7] = {{0b0000010, 7}, {0b000010, 6}, {0b010, 3},    {0b1, 1},
                                   {0b011, 3},     {0b000011, 6}, {0b0000011, 7}};
constexpr T4Code kT4EndOfLine = {0b000000000001, 12};

// Calls put(code) for each code word of a run of n pixels of `colour` (0 white, 1 black).
template <typename Put>
inline void PutT4Run(uint32_t n, int colour, Put&& put) {
    while (n > 2560) {
        put(kT4ExtendedMakeUp[12]);
        n -= 2560;
    }
    if (n >= 64) {
        const uint32_t k = n / 64;
        put(k <= 27 ? kT4MakeUp[colour][k - 1] : kT4ExtendedMakeUp[k - 28]);
        n %= 64;
    }
    put(kT4Terminating[colour][n]);
}

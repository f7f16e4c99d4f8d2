// The generator of the optimised page drawers: std::mt19937's sequence on 32-bit words, in its own
// instantiation, so that the unoptimised copy of std::mt19937 in the test programs is not the one called.
#pragma once

#include <cstdint>
#include <random>

using TestEngine = std::mersenne_twister_engine<uint32_t, 32, 624, 397, 31, 0x9908b0df, 11, 0xffffffff, 7,
                                                0x9d2c5680, 15, 0xefc60000, 18, 1812433253>;

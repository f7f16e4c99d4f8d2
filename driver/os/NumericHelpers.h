// Numeric helpers that the drivers' calibration and colour-matrix code share.
#pragma once

#include <cstdint>

// Trimmed mean of `count` values: about a sixth of the smallest and a sixth of the largest of all
// but the last are left out. Reorders `values`.
uint16_t BubbleSort(uint16_t* values, uint8_t count);

// 16-bit matrix word: bit 12 sign, bits 10-11 the low bits of the integer part, bits 0-9 thousandths.
uint16_t ConvertDoubleToColorMatrixWord(double x);

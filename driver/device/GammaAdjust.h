// Gamma tables changed for colour drop-out before they are sent.
#pragma once

#include <cstdint>

// dst[i] = src[map[i]], map a contrast stretch between low and high with an offset and a gamma.
void MakeSpecialGammaTable(const uint8_t* src, uint8_t* dst, double gamma, int offset, int margin, int high,
                           int low);

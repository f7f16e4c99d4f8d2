// Stand-in until the colour detection lands: every call is an unsupported image.
#include "colour/BGPColorDetection.h"

int32_t LMBGPColorDetection(BGP_DETECTPARAM*, int32_t* plColorCount, int32_t, BGP_COLORINFO*, const uint8_t*,
                            int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t, uint8_t*, int32_t, int32_t, uint8_t*, int32_t) {
    if (plColorCount != nullptr) *plColorCount = 0;
    return -4;
}

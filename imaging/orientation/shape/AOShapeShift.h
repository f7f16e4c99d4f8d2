// The alignment of a contour's samples to a template's start: 2 * (n >> 7) positions round the coarse
// index, each scored by one template byte against 16 samples spaced n >> 7 apart; shared by the double and
// the integer signal.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "orientation/shape/AOShapeModel.h"

template <typename Sample>
int32_t AORefineShift(const Sample* v, int32_t n, const AOShapeTemplate& t, int32_t a) {
    if (n <= 127 || v == nullptr) return a;
    const int32_t g = n >> 7;
    uint8_t q[16];
    for (int32_t i = 0; i < 8; ++i) q[i] = t.abSignature[120 + i], q[8 + i] = t.abSignature[i];
    int64_t bestPos = int64_t(a) + n - g, bestScore = -1;
    for (int32_t p = 0; p < 2 * g; ++p) {
        const int64_t pos = int64_t(a) + n - g + p;
        // Past 16 positions (contours of 1152 points and more) the last template byte stands in.
        const int64_t byte = q[p < 16 ? p : 15];
        int64_t score = 0;
        for (int32_t i = 0; i < 16; ++i) {
            const int64_t at = (((pos - 8 * int64_t(g) + int64_t(i) * g) % n) + n) % n;
            score += std::llabs(byte - static_cast<int64_t>(v[at]));
        }
        if (bestScore < 0 || score < bestScore) bestScore = score, bestPos = pos;
    }
    return static_cast<int32_t>(bestPos % n);
}

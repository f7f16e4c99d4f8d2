/*
 * Builds 256-entry byte lookup tables for image levels. BuildGammaTable applies contrast, then
 * brightness, then gamma to a straight line. BuildAPIGammaTable chains three tables: a level first
 * passes contrast and brightness, then an optional 1.8 gamma curve, and last the frontend's own
 * table, where a channel table wins over the intensity one.
 */
#include <algorithm>
#include <cmath>

#include "Backend.h"

void BuildGammaTable(uint8_t* t, int b, int c, int g) {
    int v[256];
    for (int k = 0; k < 256; ++k) v[k] = k;
    if (c > 0) {
        for (int k = 0; k < 256; ++k) {
            if (k < c) {
                v[k] = 0;
            } else if (k >= 255 - c) {
                v[k] = 255;
            } else {
                // Stretches the middle to the full range: with c = 50, k = 100 gives 50 * 255 /
                // 155 = 82. From c = 128 up this branch is never reached.
                v[k] = (k - c) * 255 / (255 - 2 * c);
            }
        }
    } else if (c < 0) {
        // Squeezes the range towards the middle: c = -50 maps 0 to 50 and 255 to 205.
        for (int k = 0; k < 256; ++k) v[k] = k * (2 * c + 255) / 255 - c;
    }
    if (b != 0) {
        // pow gives no number for a negative base with a fractional exponent, so the sum is
        // clamped before the gamma step.
        for (int k = 0; k < 256; ++k) v[k] = std::min(255, std::max(0, v[k] + b));
    }
    if (g > 0 && g != 100) {
        const float exponent = 100.0f / static_cast<float>(g);
        for (int k = 0; k < 256; ++k) {
            const float base = static_cast<float>(v[k]) / 255.0f;
            v[k] = static_cast<int>(std::pow(static_cast<double>(base), static_cast<double>(exponent)) * 255 +
                                    0.5);
        }
    }
    for (int k = 0; k < 256; ++k) t[k] = static_cast<uint8_t>(std::min(255, std::max(0, v[k])));
}

void BuildAPIGammaTable(uint8_t* out, int useDefault, const SANE_Int* intensity, const SANE_Int* channel,
                        int b, int c) {
    uint8_t frontend[256];
    for (int k = 0; k < 256; ++k) {
        SANE_Int value = k;
        if (g_bAPSetRGBGamma && channel != nullptr) {
            value = channel[k];
        } else if (g_bAPSetGamma && intensity != nullptr) {
            value = intensity[k];
        }
        frontend[k] = static_cast<uint8_t>(std::min(255, std::max(0, value)));
    }
    uint8_t curve[256];
    if (useDefault) {
        BuildGammaTable(curve, 0, 0, 180);
    } else {
        for (int k = 0; k < 256; ++k) curve[k] = static_cast<uint8_t>(k);
    }
    uint8_t levels[256];
    BuildGammaTable(levels, b, c, 100);
    for (int k = 0; k < 256; ++k) {
        out[k] = frontend[curve[levels[k]]];
        DBG(255, "gamma_out[%d] = %d\n", k, out[k]);
    }
}

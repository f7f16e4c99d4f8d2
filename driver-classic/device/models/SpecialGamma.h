// The gamma shaping of the drop-out-colour models: before a gamma table goes to the device, a
// monochrome scan with a drop-out colour stretches the input range up to a highlight level, adds a
// brightness offset and a gamma exponent, and applies that curve to the input side of the table.
// Levels are 8-bit; the curve never indexes outside the 256 entries.
#pragma once

#include <cstdint>

#include "ClassicInterface.h"

namespace classic {

struct ModelClass;

// dest[j] = source[T[j]], T the shaping curve of the five parameters (exponent 1 / fGamma).
void MakeSpecialGamma(const uint8_t* source, uint8_t* dest, double fGamma, int iBrightness, int iContrast,
                      int iHighlight, int iShadow);

struct SpecialGammaEntry {
    int iBrightness;
    int iHighlight;
    double fGamma;
};

// The shaping a class applies for the caller's mode and drop-out colour; null: the table stays.
const SpecialGammaEntry* SpecialGammaOf(const ModelClass& model, const SCANPARAMETER& caller);

}  // namespace classic

// The steps of the device parameter's derivation that the base rule and the model rules share
// (NewScanParameter.cpp): lengths in 1/300 inch, lines and pixels at the device's resolution.
#pragma once

#include <cstdint>

#include "driver-classic/device/Scanner.h"

namespace classic {

// The background-line variants: A needs inquiry byte 95 bit 2 and a feeder method, B a feeder
// method, C neither, D neither and sets 1 line for every mode but 6.
enum class BackgroundRule : uint8_t { A, B, C, D };

bool IsAdf(uint8_t method);
void MakeGray(SCANPARAMETER& n);
bool OpenLength(const SCANPARAMETER& p);
// The pixel boundary of a parameter's mode, from the inquiry block; with `jpegModes` the device JPEG
// modes 7 to 9 count as colour and 10, 11 as gray.
uint32_t PixelBoundaryOf(const SCANPARAMETER& p, bool jpegModes);
// The pixel boundary of the caller's mode.
uint32_t CallerPixelBoundary(const SCANPARAMETER& c);

// Step 1: the copy of the caller's parameter, counters cleared, lines and length from it.
void DeriveStart(CScanner& s);
void DeriveBackgroundLines(CScanner& s, BackgroundRule rule);
void DeriveRearThroughDuplex(CScanner& s);
// Colour transfer, simulated continuous scan, line boundary, the QX417 length (when `qx417`), YCC
// parity and the write-back of lines and length.
void DeriveTail(CScanner& s, bool qx417);

}  // namespace classic

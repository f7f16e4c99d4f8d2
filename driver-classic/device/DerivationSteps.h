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
// The non-volatile edge offsets, trusted only within their ranges (else the whole copy is cleared):
// the rear's side and leading-edge offsets against the front's (1/600 inch).
void DeriveEdgeOffsets(CScanner& s);
// The 75-dpi minimum of both resolutions (binary requests scanned gray); true when it changed them.
bool DeriveMinimumResolution(CScanner& s);
// A halftone request scanned gray with feature 31, or with feature 39 when the device lacks the
// pattern (`test39`); feature 44 makes every binary request gray. True when the mode changed.
bool DeriveHalftoneTests(CScanner& s, bool test39);
bool DeriveFeature44(CScanner& s);

// The recount's rounding of n = XRes x Width / 300 to the boundary b, and its scaling test against
// the caller's pixel count.
enum class Rounding : uint8_t { Up, Down, Next, Width };
enum class ScalingTest : uint8_t { Less, NotMore };
void DeriveRecount(CScanner& s, uint32_t b, Rounding rounding, ScalingTest test);
// The side margin of feature 33: one boundary of the caller's mode on each side.
void DeriveSideMargin(CScanner& s, uint32_t b);

// The QX417 length step: not run, as the base (skipped with feature 55), or without that exemption.
enum class Qx417Rule : uint8_t { None, Base, NoExemption };
// Colour transfer, simulated continuous scan, line boundary, the QX417 length, YCC parity and the
// write-back of lines and length.
// `colourTransfer`: the RGB24 / YCC 4:2:0 step; `parity12`: the parity step also for YCC 4:2:2.
void DeriveTail(CScanner& s, Qx417Rule qx417, bool colourTransfer = true, bool parity12 = false);
inline void DeriveTail(CScanner& s, bool qx417) {
    DeriveTail(s, qx417 ? Qx417Rule::Base : Qx417Rule::None);
}

}  // namespace classic

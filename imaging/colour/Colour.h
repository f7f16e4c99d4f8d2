// Colour keep and drop-out, and automatic colour detection, of 24-bit (or 32-bit) pages.
// HSV in integers: hue 0..360 degrees, saturation and value 0..100.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

struct HSV {
    int h;
    int s;
    int v;
};
// Hue, saturation and value of (r, g, b) by the workers' integer rules.
HSV RGBToHSV(int r, int g, int b);

// Colour drop-out / keep into `dst` by OutImage.OutMode (bit 1 gray, bit 0 black and white).
long DoAdvColorDrop(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus);
long DoAdvColorKeep(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus);
// Pixel workers: 8-bit rows of Pixel bytes, or 1-bit rows of BW.BytesPerLine bytes.
long DropOutGray(const uint8_t* src, uint8_t* dst, NIDATA* pNi);
long KeepOnGray(const uint8_t* src, uint8_t* dst, NIDATA* pNi);
long DropOutBW(const uint8_t* src, uint8_t* dst, NIDATA* pNi);
long KeepOnBW(const uint8_t* src, uint8_t* dst, NIDATA* pNi);

// Thresholds of the colour-like test of automatic colour detection.
struct ColourRule {
    int p;  // dominant hue
    int w;  // hue window
    int m;  // strong limit
    int Sb, Sq, Vc, Vr;

    // `roundCircle`: the hue distance taken round the circle (the pixel itself, not its neighbours).
    bool Like(const uint16_t* hsv, bool roundCircle) const;
};
// The adaptive set (OutMode bit 0x4000, unless the page is bright and pale) or the fixed set for T and the
// dominant colour p, q, r.
ColourRule MakeColourRule(int T, int p, int q, int r, uint16_t outMode);

// Colour decision: status -1002 colour (result 0) or -1001, then the conversion OutMode asks for into
// `dst` when it is given.
long AutoColor(const uint8_t* src, uint8_t* dst, NIDATA* pNi, int colorthreshold, long* plStatus);
// Fills the HSV buffer (three uint16 per pixel) and finds the dominant hue p, saturation q and value r.
void AutoColorHSV(const uint8_t* src, uint16_t* hsv, const NIDATA* pNi, int* p, int* q, int* r, int step);

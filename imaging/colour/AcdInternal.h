// Shared pieces of the automatic colour drop-out: the source layout, the background and the colour choice.
#pragma once

#include <cstdint>

#include "colour/AutoColorDropout.h"
#include "colour/BGPColorDetection.h"

// Bytes per pixel and offset of R by InImage.ScanMode & 0x7F: 4 RGB, 8 RGBX, 16 XRGB; 0 bytes for others.
struct AcdLayout {
    int bytes;
    int first;
};
AcdLayout AcdLayoutOf(uint8_t scanMode);

// |s| after an arithmetic shift by 10.
inline int32_t AcdShift10(int32_t s) {
    return s < 0 ? -(s >> 10) : s >> 10;
}

// Working scale factor d of a page: min(width, height) / 300, 1 for 0 and 10 above 20.
int AcdWorkingFactor(int width, int height);

// The black-and-white step: `gray` (width x InImage.Line) through the dynamic threshold into dst; the
// input members of the block describe the gray page afterwards.
long AcdBlackAndWhite(uint8_t* dst, const uint8_t* gray, int width, NIDATA* pNi, long* plStatus);

// The page background and the values derived from it.
struct AcdBackground {
    int r, g, b;
    int c1, c2;
    double rho;  // hue ratio
    int type;    // 0 neutral or none, 1 red, 2 green, 3 blue, 4 after test A on detected colours
    AcdBackground(int red, int green, int blue);
    bool Neutral() const;
    bool UsesTestA() const;
};

// An ACD_COLOR of a caller's colour with C1, C2 and the ratio.
ACD_COLOR AcdGivenColour(int r, int g, int b);

// The fixed table of a family (3 red, 4 green, 5 blue) and its keep colour.
const uint8_t (*AcdFixedTable(int family))[3];
void AcdKeepColour(int family, int keep[3]);

// The page's own print colour of a family (3 red, 4 green, 5 blue), sampled on every `rowStep`-th row of
// the page: of the pixels whose family channel leads both others by more than 12, with value 50 or more and
// saturation 30 or more, those leading by at least three quarters of the 90th percentile lead, and of them
// the median of each channel. False when fewer than 1 sampled pixel in 2000 qualifies. The fast road adds
// it to the family's fixed table, which reaches no light or bright print.
bool AcdPageColour(const uint8_t* page, int width, int height, AcdLayout layout, int rowStep, int family,
                   const AcdBackground& bg, ACD_COLOR* out);

// Background match and classification of given colours (family written into each record).
void AcdClassifyGiven(ACD_COLOR* colours, int count, const AcdBackground& bg);

// What the detected colours say: the drop list and how to drop it.
struct AcdSelection {
    ACD_COLOR list[6] = {};
    int count = 0;
    int family = kAcdNone;  // kAcdNone: nothing to drop (threshold path)
    int keep[3] = {0, 0, 0};
    int labelValue = 254;
    bool twoPass = true;
};
// `mode` 1..3 or 5; `colours` as bgpColorDetection hands them out (families overwritten).
AcdSelection AcdSelect(BGP_COLOR* colours, int count, int mode, AcdBackground& bg);

// The blank-page decision on one page: 1 blank, 0 not blank; 2 out of memory and 3 an unreadable mode on
// the reference-size road; -4007 an empty page or a resolution below 50; -4001 out of memory and -4000
// no usable histogram on the analysis road.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// mode: 1, 8, 24, 32 bits, or an unmapped InImage.ScanMode. threshold: OutImage.BlankThreshold.
int blank_page2(const unsigned char* image, int bytesPerLine, int width, int height, int resolution,
                uint8_t mode, double threshold, const NIDATA* pNi);

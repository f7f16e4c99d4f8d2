// The G4-size verdict of the blank-page decision, the CCITT G4 coder of 1-bit pages and its outputs
// (a bare T.6 stream or a single-strip TIFF file image).
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// Bytes of the TIFF header in front of the stream.
constexpr uint32_t kG4TiffHeaderSize = 168;

// Blank (1) when the estimated G4 size of the page is below OutImage.RefBlankSize, else 0; 2 when the
// working plane cannot be had. Mode 1: a 1-bit page (1 = white) with rows InImage.BytesPerLine apart;
// any other mode: width x height gray bytes.
int statistics2(const unsigned char* image, const uint32_t* width, const uint32_t* height, int resolution,
                uint16_t mode, const NIDATA* pNi);

// Codes `height` rows of 8 * bytesPerLine pixels (1 = white) as a T.6 stream ending with the EOFB.
// The stream goes into a new block *stream of *bytes bytes; *bits counts its code bits.
// 0, or -4001 when memory runs out (nothing is left allocated).
long G4EncodePage(const unsigned char* page, uint32_t height, uint64_t bytesPerLine, unsigned char** stream,
                  uint64_t* bytes, uint64_t* bits);

// Replaces *ppDes by the page coded as G4: OutImage.BW.Compression 2 the bare stream, 1 a TIFF file image.
// The output's length goes to the three G4 size bytes. 0, -4001 low memory, -4002 another compression,
// -4003 an empty page for the TIFF form, -4000 an output of 2^24 bytes or more; on failure *ppDes stays.
long SaveBWToG4Tiff(unsigned char* page, const uint32_t* width, const uint32_t* height,
                    unsigned long bytesPerLine, int xRes, int yRes, NIDATA* pNi, void** ppDes);

// The 168-byte header and the stream behind it into `destination`. 0, or -4003 for a null stream or a size
// below 1 (nothing written).
long SaveG4TiffBuffer(const unsigned char* stream, long width, long height, long bytesPerLine, int xRes,
                      int yRes, unsigned char* destination, uint64_t streamBytes);

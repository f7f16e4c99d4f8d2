// Automatic orientation: the hooks that start-up installs and the template table.
#pragma once

#include <cstdint>

// Orientation detector: angle type 0 gives 0, 11520, 23040 or 34560 (1/128 degree) or -1 when undecided;
// type 1 the exact angle x 128 or -1. 0 on success, -4003 bad depth, -4005 illegal data.
typedef long (*DetectAngleFunc)(const uint8_t* image, long* angle, long bitsPerPixel, long width, long height,
                                long bytesPerLine, long xResolution, long* resultWidth, long* resultHeight,
                                long angleType, long aoMode, long areaLeft, long areaTop, long areaRight,
                                long areaBottom);
typedef long (*DetectAngleStubFunc)();

// Null until the orientation module provides its detector.
extern DetectAngleFunc pDetectAngleFunc;
extern DetectAngleStubFunc pDetectAngleStubFunc;

// The character templates, built on first use; release != 0 frees them. Returns the table or null.
struct AoTemplateTable;
AoTemplateTable* aoTemplateTable(int release);

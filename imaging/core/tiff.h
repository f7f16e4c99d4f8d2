// Minimal uncompressed TIFF files for the debug dumps: one strip, no compression.
#pragma once

// Writes `height` rows of `stride` bytes as a TIFF file at `path` (created 0600 or truncated).
// Returns 0; -4003 for missing data or a size that is not positive or does not fit the file;
// -4002 for an unsupported depth (1, 8, 24) or sample count (1, 3); -4005 when the file cannot be
// created or fully written. A stride shorter than the width's row cuts the width to the stride.
long SaveTiffImage(const void* data, long width, long height, long stride, long bitsPerPixel,
                   long samplesPerPixel, long xRes, long yRes, const char* path);

// The same operation for the framework's dumps.
long SaveTiffBuffer(const void* data, long width, long height, long stride, long bitsPerPixel,
                    long samplesPerPixel, long xRes, long yRes, const char* path);

// Colour mode 1, 2 or 4 gives the depth and sample count; one resolution for x and y.
long SaveTiffImageByMode(const void* data, long width, long height, long stride, long colorMode,
                         long resolution, const char* path);

// Whether the host stores multi-byte values most significant byte first.
int IsBigEndian();

// Debug dumps of images and raw data into DebugPath (debug.h), as TIFF files or bytes unchanged.
#pragma once

#include <cstdint>

// Image dumps into DebugPath, written only while the debug word has kDebugImageDump and the low
// 16 bits of `level` do not exceed those of the debug word. Colour modes 1, 2 and 4 are dumped.
void MDBG_IMG(uint32_t level, const void* pixels, long width, long height, long bytesPerLine, long colorMode,
              long xRes, long yRes, const char* fileName);
// Whether MDBG_IMG at `level` writes its file.
bool ImageDumpsOn(uint32_t level);
// The same for an image held as a table of row pointers, each row `bytesPerRow` bytes long.
void MDBG_IMG2D(uint32_t level, unsigned char* const* rows, long width, long height, long bytesPerRow,
                long colorMode, long xRes, long yRes, const char* fileName);
// Writes `length` bytes unchanged; `level` is compared whole, so a time-stamped level is never written.
void MDBG_RAWLv(uint32_t level, const void* data, uint64_t length, const char* fileName);

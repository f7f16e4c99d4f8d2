// The barcode hand-off: the page as an in-memory device-independent bitmap, given to an outside
// barcode engine through one of two hook slots, and the engine's answer as result records.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

#pragma pack(push, 1)
// The barcode entry point's request: the search area, the type wanted and an engine parameter.
struct BarcodeRequest {
    int32_t X, Y, Pixel, Line, Type, Param;
};
// One found barcode; the result array begins with a 32-bit count.
struct BarcodeResult {
    int32_t x, y, width, height, type;
    char* text;  // zero-terminated, from the library allocator
};
#pragma pack(pop)
static_assert(sizeof(BarcodeResult) == 28, "a result record is 28 bytes");

// The engine's hooks. The scan hook returns a result block (released with FreeMemory) or null.
using BarcodeScanFunction = void* (*)(void* bitmap, long size, long zero, long left, long top, long right,
                                      long bottom, long type, long* sizeVariable, long quality,
                                      const char* first, const char* second, const char* engine, long count,
                                      const char* key);
using BarcodeRecognizeFunction = long (*)(void* bitmap, void** results, NIDATA* ni, BarcodeRequest* request,
                                          long* status);

// The slots: the library never fills them; only its tests, through the static archive.
extern BarcodeScanFunction pBarcodeScanFunction;
extern BarcodeRecognizeFunction pBarcodeRecognizeFunction;

// The bitmap of the source as InImage describes it, from the library allocator; null when it cannot
// be allocated. `size` receives its length.
uint8_t* BuildBarcodeBitmap(const void* src, const NIINIMAGE& in, uint64_t* size);

// 0, -4001 with status -1012 when a block cannot be allocated, or the recognise hook's result.
long BarcodeRecognize(const void* src, void** results, NIDATA* ni, BarcodeRequest* request, long* status);

// The classic JFIF header writer: the classic record (88 bytes) over the shared writer of
// driver/stages, which joins device JPEG strips and builds the header in front of them, with the
// classic 56-byte comment segment; the quantisation tables job start sends for device JPEG (the
// luminance table under its ceiling).
#pragma once

#include <cstddef>
#include <cstdint>

namespace classic {

constexpr int kJfifOk = 1;
constexpr int kJfifLowMemory = -5;

struct _JFIF {
    uint8_t* output;  // the file (after finishing: its first header byte)
    int32_t length;   // bytes at output
    int32_t capacity;
    int32_t bitsPerPixel;  // 1, 8 or 24
    int32_t width;
    int32_t height;
    int32_t stripHeight;
    int32_t resolutionX, resolutionY;  // dpi
    int32_t sampling;                  // 0 1x1, 1 2x1, 2 1x2, 3 2x2
    int32_t restartInterval;           // MCUs; 0 none; -1 from the strip geometry
    uint8_t* lumaTable;                // 64 values, natural order
    uint8_t* chromaTable;
    uint8_t* ownedBuffer;
    int32_t ownHeader;  // the first strip was a complete JPEG file
    int32_t stripCount;
    int32_t sofHeightPos;
    int32_t driPos;
};
static_assert(sizeof(_JFIF) == 88, "the classic _JFIF record is 88 bytes");
static_assert(offsetof(_JFIF, lumaTable) == 48 && offsetof(_JFIF, ownedBuffer) == 64 &&
                  offsetof(_JFIF, driPos) == 84,
              "the classic _JFIF layout");

// Appends `size` bytes (a bare strip or a complete JPEG strip), then, with `finish`, completes the
// file. 1, or the writer's error code (-1, -3, -4, -5, -8).
int HVJFIFWrite(_JFIF* record, uint8_t* data, int32_t size, int32_t finish);
void HVJFIFFree(_JFIF* record);
// The device JPEG tables for a level, components (1 or 3), sampling and page size in pixels.
int HVJFIFGetQuantTb(int32_t level, int32_t components, int32_t sampling, int32_t width, int32_t height,
                     uint8_t* luma, uint8_t* chroma);

// Tables by a quality of 0 to 100: the Annex K tables divided by a scale from the quality and the
// weight of the components and sampling (32-bit floating point, truncated, 4 to 255). 1, or -1 for a
// quality above 100 or a null table.
int HVJFIFGetQuantTbQuality(uint32_t quality, int32_t sampling, int32_t components, uint8_t* luma,
                            uint8_t* chroma);
// Tables by a level of 0 to 15 on the image library's quality scale, the first 16 zigzag positions
// eased (1 to 255). 1, or -1 for a level above 15 or a null table.
int HVJFIFGetQuantTbLM(uint32_t level, uint8_t* luma, uint8_t* chroma);

}  // namespace classic

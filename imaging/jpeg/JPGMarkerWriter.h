// Writers of the application and comment segments (JFIF, Adobe, COM, EXIF) and the copy of a stream
// with a new EXIF segment.
#pragma once

#include <cstdint>

#include "jpeg/JPGInfoSettings.h"

// Sizes of the segments as written, marker included.
constexpr uint32_t kJpgApp0Size = 18;
constexpr uint32_t kJpgApp14Size = 16;
constexpr uint32_t kJpgComSize = 61;
// An EXIF segment with both texts at their longest.
constexpr uint32_t kJpgExifMaxSize = 2 + 22 + 2 * (12 + 257);

// The texts of the caller's block as the codec layer takes them: the two fields and zeroed room behind.
struct JpgExifBlock {
    EXIFImageInfo info;
    uint8_t reserved[64];
};
static_assert(sizeof(JpgExifBlock) == 576, "the codec layer's EXIF block");

// Each writes its segment at out + *position and advances the position by its size.
void jpgWriteAPP0(uint8_t* out, uint64_t* position, int32_t xResolution, int32_t yResolution);
void jpgWriteAPP14(uint8_t* out, uint64_t* position);
void jpgWriteCOM(uint8_t* out, uint64_t* position);
// The EXIF segment with an entry for each non-empty text (at most 256 bytes of it), Software first.
// JPGMsg_BadParameter when an argument is missing.
int jpgWriteEXIFAPP1(const EXIFImageInfo* info, uint8_t* out, uint64_t* position);
// Size of the segment that jpgWriteEXIFAPP1 writes for `info`.
uint32_t jpgExifApp1Size(const EXIFImageInfo* info);

// Writes into pJFIFDst a copy of the source stream whose EXIF segment carries the texts of the block
// (a null block copies the stream unchanged). The destination may be the source; it must hold the
// source plus kJpgExifMaxSize bytes.
int LMJPGWriteEXIFImageInfo(const EXIFImageInfo* pEXIFImageInfo, const uint8_t* pJFIFSrc,
                            uint64_t ulJFIFSizeSrc, uint8_t* pJFIFDst, uint64_t* pulJFIFSizeDst);

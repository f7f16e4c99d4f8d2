// The packets that travel through the pipes of a scan job: a 28-byte header and dwSize payload
// bytes, and the image information that describes a page.
#pragma once

#include <cstddef>
#include <cstdint>

enum PipePacketType : uint32_t {
    kPacketImageData = 0,       // image bytes; with dwSize 0 only a status (an error report)
    kPacketPageEndEOF = 1,      // the device reported end of file
    kPacketPageEndSession = 2,  // the device reported the end of the scan session
    kPacketPageEnd = 3,         // end-of-page mark, or the reading thread closes the page
    kPacketSheetEnd = 4,        // closes a sheet; blJobFinished ends every thread after forwarding
    kPacketImageInfo = 6,       // PipeImageInformation follows
};

#pragma pack(push, 1)
struct PipePacketHeader {
    uint32_t dwType;
    uint8_t bADFStatus;  // bit 0: paper in the feeder
    uint8_t reserved1[3];
    uint32_t dwSize;
    uint32_t dwEffectiveSize;
    int32_t lStatusLong;
    int32_t lMessageStatusLong;
    uint8_t blJobFinished;
    uint8_t blLastImagePacket;
    uint8_t reserved2[2];
};

struct PipeImageInformation {
    uint32_t Width;
    uint32_t Height;
    uint32_t ImageSize;
    uint16_t JpegRestartInterval;
    uint32_t BytesPerLine;
    uint32_t ScanModeBits;
    uint8_t LumaTable[64];
    uint8_t ChromaTable[64];
};
#pragma pack(pop)

static_assert(sizeof(PipePacketHeader) == 28, "packet header size");
static_assert(offsetof(PipePacketHeader, bADFStatus) == 4, "bADFStatus");
static_assert(offsetof(PipePacketHeader, dwSize) == 8, "dwSize");
static_assert(offsetof(PipePacketHeader, dwEffectiveSize) == 12, "dwEffectiveSize");
static_assert(offsetof(PipePacketHeader, lStatusLong) == 16, "lStatusLong");
static_assert(offsetof(PipePacketHeader, lMessageStatusLong) == 20, "lMessageStatusLong");
static_assert(offsetof(PipePacketHeader, blJobFinished) == 24, "blJobFinished");
static_assert(offsetof(PipePacketHeader, blLastImagePacket) == 25, "blLastImagePacket");

static_assert(sizeof(PipeImageInformation) == 150, "image information size");
static_assert(offsetof(PipeImageInformation, ImageSize) == 8, "ImageSize");
static_assert(offsetof(PipeImageInformation, JpegRestartInterval) == 12, "JpegRestartInterval");
static_assert(offsetof(PipeImageInformation, BytesPerLine) == 14, "BytesPerLine");
static_assert(offsetof(PipeImageInformation, ScanModeBits) == 18, "ScanModeBits");
static_assert(offsetof(PipeImageInformation, LumaTable) == 22, "LumaTable");
static_assert(offsetof(PipeImageInformation, ChromaTable) == 86, "ChromaTable");

// Scan mode bits of the image information and of the page description.
enum PipeScanModeBit : uint32_t {
    kModeLineArt = 1,
    kModeHalftone = 2,
    kModeErrorDiffusion = 4,
    kModeGray4 = 8,
    kModeGray8 = 16,
    kModeGray16 = 32,
    kModeColor8 = 64,
    kModeColor24 = 128,
    kModeColor32 = 256,
    kModeColor48 = 512,
    kModeIR = 1024,
    kModeUV = 2048,
};

// Joins device JPEG strips (bare entropy data or small complete JPEG images) into one JFIF stream,
// and puts a JBIG header in front of device-compressed one-bit data.
#pragma once

#include <cstdint>

struct _JFIF_Internal {
    uint8_t* pJFIFMem;   // the writer's own allocation
    int32_t nHasHeader;  // the first strip was a complete JPEG whose header is kept
    int32_t nRSTCount;   // strips joined so far (with restart markers)
    int32_t nHeightPos;  // buffer position of the kept frame header's height
    int32_t nDRINumPos;  // buffer position of the kept restart interval value
};

// Cleared by the caller before first use and released with HVJFIFFree.
struct _JFIF {
    uint8_t* pJFIF;
    int32_t nJFIFSize;
    int32_t nJFIFMemSize;
    int32_t nBitPerPixel;  // 1, 8 or 24
    int32_t nWidth, nHeight;
    int32_t nHeightStrip;
    int32_t nResolutionX, nResolutionY;
    int32_t nSampling;  // 24 bits: 0 = 1x1, 1 = 2x1, 2 = 1x2, 3 = 2x2
    int32_t nDRI;       // restart interval in MCUs, 0 = none
    int32_t blZigZagOrder;
    uint8_t* pLumaTable;
    uint8_t* pChromaTable;
    int32_t blAdobe;
    _JFIF_Internal in;
};

enum HVJFIFResult : int {
    HVJFIF_OK = 1,
    HVJFIF_WRONG_PARAMETERS = -1,
    HVJFIF_NOT_SUPPORTED = -3,
    HVJFIF_WRONG_SEQUENCE = -4,
    HVJFIF_LOW_MEMORY = -5,
    HVJFIF_INVALID_MCU_COUNT = -8,
};

// Bytes reserved in front of the strips for the header.
constexpr int32_t kJFIFHeaderReserve = 1024;

int HVJFIFGetQuantTb(int nSize, int nChannels, int nSampling, int nDocWidth, int nDocHeight,
                     uint8_t* pLumaTable, uint8_t* pChromaTable);
int HVJFIFGetDRI(int nSampling, int nBitPerPixel, int nWidth, int nHeightStrip, int* pnDRI);
int HVJFIFWrite(_JFIF* pJFIF, uint8_t* pECSData, int nECSDataSize, int nDoWriteHeader);
// The payload of the comment segment a finished file carries: `text` zero-padded (or cut) to `size`
// bytes, at most 128.
struct HVJFIFComment {
    const char* text;
    int size;
};
// HVJFIFWrite with the caller's comment segment in place of the writer's.
int HVJFIFWriteCommented(_JFIF* pJFIF, uint8_t* pECSData, int nECSDataSize, int nDoWriteHeader,
                         const HVJFIFComment& comment);
void HVJFIFFree(_JFIF* pJFIF);
// The driver status of a writer result (0 for results that are not failures).
long AnalyzeHVJFIFWriterErr(int result);
void PutWordBuffer(uint16_t value, uint8_t* out);

// The JPEG Annex K tables, row by row, and the zigzag sequence.

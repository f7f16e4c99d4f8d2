// Records of the JPEG codec, their table builders and reset, entropy-segment lists, and the
// readers of markers and application segments (JFIF, Adobe, EXIF).
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// Bits of stream looked ahead by the Huffman tables: codes up to this length resolve in one step.
constexpr int kHuffLookBits = 10;

struct JpgHuffTable {
    int32_t numCodes;
    uint8_t bits[16];      // codes of length 1 to 16
    uint8_t huffval[256];  // symbols in code order
    uint16_t codes[256];
    uint8_t codeLength[256];
    uint8_t symbolIndex[256];  // encoder: entry of each symbol
    uint16_t firstIndex[17];   // first entry for each count of leading 1 bits
    int32_t shortCodeCount;    // codes of kHuffLookBits bits or fewer
    // Per value of the next kHuffLookBits bits: (code length << 8) | symbol, 0 for a longer code.
    uint16_t lookup[1 << kHuffLookBits];
    // AC tables, per value of the next kHuffLookBits bits: the code's length, the size of the value
    // behind it and the run of zeros before it (end of block as a run of 64).
    struct AcFast {
        uint8_t codeLength;  // 0 for a longer code
        uint8_t size;
        uint8_t run;
        uint8_t length;  // of code and value together
    } acFast[1 << kHuffLookBits];
};

struct JpgQuantTable {
    uint8_t value[64];  // natural order
    int32_t scale[64];  // decoder: multipliers with the IDCT scale folded in
};

struct JpgEcsRecord {
    // Decoder: entropy bytes with stuffing removed, at least kEcsPadding zero bytes behind them.
    // Encoder: the coded bytes, stuffed, `capacity` bytes allocated.
    uint8_t* data;
    uint32_t length;
    uint32_t capacity;
    uint32_t bytePos;
    int32_t bitPos;
    int32_t mcuCount;
    int32_t dcPred[4];
    JpgEcsRecord* next;
};

// Zero bytes behind every segment's data, so that the decoder's 8-byte bit window stays inside.
constexpr uint32_t kEcsPadding = 16;

struct JpgCodecState {
    uint8_t* outputBuffer;  // encoder
    uint32_t outputLength;
    uint32_t compactMode;
    JpgEcsRecord* firstSegment;
    JpgEcsRecord* currentSegment;
    int32_t segmentCount;
    int32_t segmentCursor;
    int32_t restartInterval;
    int32_t outBytesPerPixel;
    int32_t channelOrder;
    int32_t componentCount;
    int32_t precision;
    int32_t width;
    int32_t height;
    int32_t xResolution;
    int32_t yResolution;
    int32_t noTransform;
    int32_t frameMarker;
    uint8_t hFactor[4];
    uint8_t vFactor[4];
    uint8_t hReplicate[4];
    uint8_t vReplicate[4];
    int32_t mcuWidth;
    int32_t mcuHeight;
    uint8_t quantSelector[4];
    JpgQuantTable* quantTable[4];
    uint8_t dcSelector[4];
    JpgHuffTable* dcTable[4];
    uint8_t acSelector[4];
    JpgHuffTable* acTable[4];
    uint8_t* leadingOnes;
    // Decoder: the segments by index, and the next MCU that a band call must start at
    // (encoder: the next line that a strip must start at).
    JpgEcsRecord** segmentIndex;
    int64_t nextMcu;
};

// Assigns canonical codes and fills the lookahead tables. JPGMsg_DamagedHeader when the counts
// describe more codes than their lengths allow.
int jpgBuildHuffTb(JpgHuffTable* table, bool ac);
int jpgSortHuffTb(JpgHuffTable* table);
int jpgBuildZeroPositionTable(int flag, uint8_t* table);
int jpgBuildQuantTb(int flag, JpgQuantTable* table, int shift);

// Frees everything the state owns and returns it to the empty state.
void jpgResetJpeg(JpgCodecState* state);
void jpgFreeECS(JpgEcsRecord* first);

// The byte after the next 0xFF that is followed by something other than 0xFF (0 for a stuffed 0xFF 0x00);
// leaves *position after it. -1 when none lies before the end.
int jpgReadJpegTag(const uint8_t* data, uint64_t* position, uint64_t length);
// The next marker and, except for SOI and EOI, the 16-bit segment length at the new position.
int jpgReadJpegTagSize(const uint8_t* data, uint64_t* position, uint32_t* lengthOut, uint64_t dataLength);

// Segment readers used while a stream is parsed; `segment` starts at the length field and holds
// `size` bytes (the length's value). They return JPGMsg_Ok or a codec failure.
void jpgReadAPP0(JpgCodecState* state, const uint8_t* segment, uint32_t size);
void jpgReadAPP14(JpgCodecState* state, const uint8_t* segment, uint32_t size);
// Also JPGMsg_DamagedHeader with *notExif set when the segment is not an EXIF segment.
int jpgReadAPP1(JpgCodecState* state, const uint8_t* segment, uint32_t size, bool* notExif);

// Fills the Software and Artist fields from the first EXIF segment of a stream.
int jpgReadEXIFText(EXIFImageInfo* info, const uint8_t* jfif, uint64_t size);

// Position histograms of the strip-streaming crop: counts one band of decoded rows (`rows` at the band's
// first row) into one count per column and per row. A pixel counts when it differs from the page's
// reference row by more than 39, or from the pixel `rowDistance` rows below by more than 19. The
// reference row (one value per column, -1 for a column without one) is built from the first rows of
// the band that starts at row 0 and kept by the caller. Returns 1, or -2 for invalid arguments.
int jpgPositionHistogram(const uint8_t* rows, int bitsPerSample, int channels, int orderCode, int width,
                         int height, int64_t stride, double xScale, double yScale, int bandStart,
                         int bandRows, int rowDistance, int32_t* columnCounts, int32_t* rowCounts,
                         int32_t* reference);
// The range [*first, *end) of positions whose window sum (histogram[p - w] .. histogram[p + w]) reaches
// `threshold`; [0, n) when none does or the range is narrower than `minSpan`. The window reads w values
// beyond both ends of the histogram. Returns 1, or -2 for invalid arguments (with [0, n)).
int jpgGetPosition(const int32_t* histogram, int n, int halfWidth, int threshold, int minSpan, int* first,
                   int* end);

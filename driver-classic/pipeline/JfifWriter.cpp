// The classic record over the shared writer: fields copied in and out around each call (the shared
// record keeps the same state under other names); tables in natural order.
#include "driver-classic/pipeline/JfifWriter.h"

#include <algorithm>
#include <cstring>

#include "driver/stages/HVJFIFWriter.h"

namespace classic {

namespace {

// 54 bytes of comment text, zero padded.
const char kCommentText[] = "OrlixScan classic driver: device JPEG strips joined";
constexpr int kCommentSize = 54;
static_assert(sizeof kCommentText <= kCommentSize, "comment fits its segment");

// The ceiling of the luminance table, natural order.
constexpr uint8_t kLumaCeiling[64] = {
    48,  50,  54,  60,  68, 76,  84,  96,  50,  54,  60,  68,  76, 84,  96,  104, 54,  60,  68,  76, 84,  104,
    104, 104, 60,  68,  76, 84,  104, 112, 112, 112, 68,  76,  84, 104, 120, 120, 120, 120, 76,  84, 104, 120,
    120, 120, 128, 128, 84, 104, 104, 112, 120, 128, 128, 128, 96, 104, 104, 112, 120, 128, 128, 128};

::_JFIF SharedOf(const _JFIF& c) {
    ::_JFIF s;
    memset(&s, 0, sizeof s);
    s.pJFIF = c.output;
    s.nJFIFSize = c.length;
    s.nJFIFMemSize = c.capacity;
    s.nBitPerPixel = c.bitsPerPixel;
    s.nWidth = c.width;
    s.nHeight = c.height;
    s.nHeightStrip = c.stripHeight;
    s.nResolutionX = c.resolutionX;
    s.nResolutionY = c.resolutionY;
    s.nSampling = c.sampling;
    s.nDRI = c.restartInterval;
    s.pLumaTable = c.lumaTable;
    s.pChromaTable = c.chromaTable;
    s.in.pJFIFMem = c.ownedBuffer;
    s.in.nHasHeader = c.ownHeader;
    s.in.nRSTCount = c.stripCount;
    s.in.nHeightPos = c.sofHeightPos;
    s.in.nDRINumPos = c.driPos;
    return s;
}

void Keep(const ::_JFIF& s, _JFIF* c) {
    c->output = s.pJFIF;
    c->length = s.nJFIFSize;
    c->capacity = s.nJFIFMemSize;
    c->bitsPerPixel = s.nBitPerPixel;
    c->width = s.nWidth;
    c->height = s.nHeight;
    c->stripHeight = s.nHeightStrip;
    c->sampling = s.nSampling;
    c->restartInterval = s.nDRI;
    c->ownedBuffer = s.in.pJFIFMem;
    c->ownHeader = s.in.nHasHeader;
    c->stripCount = s.in.nRSTCount;
    c->sofHeightPos = s.in.nHeightPos;
    c->driPos = s.in.nDRINumPos;
}

}  // namespace

int HVJFIFWrite(_JFIF* record, uint8_t* data, int32_t size, int32_t finish) {
    if (record == nullptr) return HVJFIF_WRONG_PARAMETERS;
    ::_JFIF shared = SharedOf(*record);
    const int result = ::HVJFIFWriteCommented(&shared, data, size, finish, {kCommentText, kCommentSize});
    Keep(shared, record);
    return result;
}

void HVJFIFFree(_JFIF* record) {
    if (record == nullptr) return;
    ::_JFIF shared = SharedOf(*record);
    ::HVJFIFFree(&shared);
    memset(record, 0, sizeof *record);
}

int HVJFIFGetQuantTb(int32_t level, int32_t components, int32_t sampling, int32_t width, int32_t height,
                     uint8_t* luma, uint8_t* chroma) {
    const int result = ::HVJFIFGetQuantTb(level, components, sampling, width, height, luma, chroma);
    if (result != HVJFIF_OK) return result;
    for (int i = 0; i < 64; ++i) luma[i] = std::min(luma[i], kLumaCeiling[i]);
    return result;
}

}  // namespace classic

// The classic record over the shared writer: fields copied in and out around each call (the shared
// record keeps the same state under other names); tables in natural order.
#include "driver-classic/pipeline/JfifWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "JPGStandardTables.h"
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
    // Only the pointer is copied, so during a call both records name the same buffer, and the
    // classic one can be out of date until Keep or the final memset.
    s.in.pJFIFMem = c.ownedBuffer;
    s.in.nHasHeader = c.ownHeader;
    s.in.nRSTCount = c.stripCount;
    s.in.nHeightPos = c.sofHeightPos;
    s.in.nDRINumPos = c.driPos;
    return s;
}

// Resolution and the two table pointers are not taken back: they stay as the caller set them,
// while geometry, restart interval, buffer and counters follow the shared writer.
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
    // Clears the caller's settings along with the buffer pointers, so geometry and tables must be
    // set again before the record is reused.
    memset(record, 0, sizeof *record);
}

int HVJFIFGetQuantTb(int32_t level, int32_t components, int32_t sampling, int32_t width, int32_t height,
                     uint8_t* luma, uint8_t* chroma) {
    // Without the leading :: the name would find this function itself and recurse.
    const int result = ::HVJFIFGetQuantTb(level, components, sampling, width, height, luma, chroma);
    if (result != HVJFIF_OK) return result;
    // A first entry of 60 becomes 48 and one of 30 stays; chroma is left as the shared call filled
    // it.
    for (int i = 0; i < 64; ++i) luma[i] = std::min(luma[i], kLumaCeiling[i]);
    return result;
}

namespace {

// Each entry of the Annex K tables: floor((bias + base) / scale), clamped to [low, 255].
void ScaledTables(float scale, uint8_t low, uint8_t* luma, uint8_t* chroma) {
    // For a whole scale this bias turns truncation into rounding up: with scale 5 it is 4, and a
    // base of 16 gives 20 / 5 = 4 where 16 / 5 would give 3.
    const float bias = scale > 1.0f ? std::floor(scale) - 1.0f : 0.0f;
    uint8_t* out[2] = {luma, chroma};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 64; ++i) {
            const auto v = static_cast<int64_t>((bias + kJpegStdQuant[t][i]) / scale);
            out[t][i] = static_cast<uint8_t>(std::clamp<int64_t>(v, low, 255));
        }
}

}  // namespace

// Takes sampling before components, the reverse of HVJFIFGetQuantTb; both are int32_t, so swapped
// arguments still compile.
int HVJFIFGetQuantTbQuality(uint32_t quality, int32_t sampling, int32_t components, uint8_t* luma,
                            uint8_t* chroma) {
    if (quality > 100 || luma == nullptr || chroma == nullptr) return -1;
    const float weight = components != 3 ? 0.6f : sampling == 0 ? 0.25f : sampling == 3 ? 0.8f : 0.43f;
    const auto q = static_cast<float>(quality * 60 / 100);
    float e;
    // The four pieces meet at about 12, 22 and 30, so the scale has no jump between branches.
    // Quality 50 makes q 30 and e about 20, which three components with sampling 0 weigh down to
    // 5.
    if (q <= 10)
        e = std::floor((q + 40) * 0.22f * 100) / 100 + 1;
    else if (q <= 35)
        e = std::floor((q - 10) * 0.4f * 100) / 100 + 12;
    else if (q <= 50)
        e = std::floor((q - 35) * 0.53333336f * 100) / 100 + 22;
    else
        e = std::floor((q - 50) * 0.7f) + 30;
    ScaledTables(weight * e, 4, luma, chroma);
    return 1;
}

int HVJFIFGetQuantTbLM(uint32_t level, uint8_t* luma, uint8_t* chroma) {
    if (level > 15 || luma == nullptr || chroma == nullptr) return -1;
    // Integer division: levels 0 to 5 land in the first branch below, 6 to 10 in the second, 14
    // and 15 in the one from 70, and 11 to 13 in the last.
    const auto q = static_cast<float>(level * 78 / 15);
    float b;
    if (q < 30) {
        b = (q + 21) * 0.025f / 50 * 64;
        b *= b;
    } else if (q <= 54) {
        b = (q - 29) * 0.045f / 25 * 32 + 1;
    } else if (q >= 70) {
        b = (q - 69) * 6 / 10 * 12 + 31.44f;
    } else {
        b = (q - 54) * 1.5f / 15 * 20 + 1.44f;
    }
    const float c = b > 1.0f ? std::floor(b) - 1.0f : 0.0f;
    uint8_t* out[2] = {luma, chroma};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 64; ++i) {
            const uint8_t z = kJpegStdNaturalOrder[i];
            const float e = std::floor((c + kJpegStdQuant[t][i]) / b);
            // A z of 0 to 6 takes off 10 percent and 7 to 15 takes off 5, rounded to nearest. At
            // level 6 b is about 1.115, so a base of 16 gives 14, eased by 10 percent to 13.
            const float v = z < 7 ? std::floor(e * 0.9f + 0.5f) : z <= 15 ? std::floor(e * 0.95f + 0.5f) : e;
            // The upper bound is needed: at level 0 b is about 0.45, so a base of 121 comes to
            // 267.
            out[t][i] = static_cast<uint8_t>(std::clamp(v, 1.0f, 255.0f));
        }
    return 1;
}

}  // namespace classic

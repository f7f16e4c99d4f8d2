/*
 * Runs one input through the EXIF reader, a load without an id, a load under an id and, if that
 * succeeds on a small enough picture, the band decoder. The id from the second load ties the
 * decode calls together and is reset at the end.
 */
#include "JpegFuzz.h"

#include <algorithm>
#include <vector>

#include "jpeg/JPGCommon.h"
#include "jpeg/JPGJpegLib.h"

namespace {

constexpr uint64_t kMaxPixels = 1u << 22;

}  // namespace

JpegFuzzResult JpegFuzzOne(const uint8_t* data, size_t size) {
    // An empty input returns these values; decode stays JPGMsg_Ok when no band is decoded.
    JpegFuzzResult r{JPGMsg_BadParameter, JPGMsg_BadParameter, JPGMsg_Ok, JPGMsg_BadParameter};
    if (size == 0) return r;
    EXIFImageInfo exif{};
    r.exif = LMJPGReadEXIFImageInfo(&exif, data, size);

    uint64_t bpp = 0, width = 0, height = 0;
    r.info = LMJPGWriteJFIF(nullptr, data, size, 1, &bpp, &width, &height, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
    int32_t id = 0;
    r.load = LMJPGWriteJFIF(&id, data, size, 0, &bpp, &width, &height, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
    if (r.load < 0) return r;
    if (width * height > kMaxPixels) {
        LMJPGResetJpeg(&id);
        return r;
    }
    // Layout, padding and band height from the input, so that the fuzzer reaches all of them.
    const uint8_t pick = data[size / 2];
    // For a colour picture of 100 x 40, pick 0xDB gives 32 bits, order 1, one padding byte (stride
    // 401) and bands of 64 lines, cut to 40. Order 5 becomes 3 at 24 bits.
    const int bits = bpp == 8 ? 8 : ((pick & 1) != 0 ? 32 : 24);
    const int order = bits == 24 && (pick >> 1) % 6 == 5 ? 3 : (pick >> 1) % 6;
    const int64_t stride = static_cast<int64_t>(width) * (bits / 8) + ((pick >> 4) & 3);
    // Bands no taller than the image, as the stream layer asks for them.
    const int64_t lines = std::min<int64_t>(16 * (1 + ((pick >> 6) & 3)), static_cast<int64_t>(height));
    std::vector<uint8_t> band(static_cast<size_t>(stride * lines));
    // Also stops once the decoder has set the id to 0.
    for (int64_t y = 0; y < static_cast<int64_t>(height) && id != 0; y += lines) {
        r.decode = LMJPGJpegDecoderStrip(&id, band.data(), bits, order, y, lines, stride);
        if (r.decode < 0) break;
    }
    LMJPGResetJpeg(&id);
    return r;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JpegFuzzOne(data, size);
    return 0;
}

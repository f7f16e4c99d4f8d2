/*
 * Feeds the JFIF writer a run of strips cut from the input, then finishes the file. One _JFIF
 * record carries the state through the HVJFIFWrite calls; a result other than 1 stops the feeding
 * and skips the finish, and HVJFIFFree runs either way.
 */
#include "JfifFuzz.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver-classic/pipeline/JfifWriter.h"

int ClassicJfifFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    static const int32_t kBits[4] = {8, 24, 1, 16};
    classic::_JFIF j;
    memset(&j, 0, sizeof j);
    uint8_t luma[64], chroma[64];
    memset(luma, 4, sizeof luma);
    memset(chroma, 5, sizeof chroma);
    const uint8_t choice = data[0];
    j.bitsPerPixel = kBits[choice & 3];
    j.sampling = choice >> 2 & 3;
    j.restartInterval = (choice & 0x10) ? -1 : 0;
    j.width = 64 + (choice >> 5) * 100;
    j.height = 48;
    j.stripHeight = 16;
    j.resolutionX = j.resolutionY = 300;
    j.lumaTable = luma;
    j.chromaTable = chroma;
    int result = 1;
    // Each strip in a buffer of exactly its length: a read beyond one is a fault the sanitizer reports.
    for (size_t at = 1; at < size && result == 1;) {
        // A length byte of 2 asks for 17 bytes, cut to what follows it; a length byte at the
        // input's very end gives an empty strip.
        const size_t length = std::min<size_t>(size - at - 1, size_t{data[at]} * 8 + 1);
        ++at;
        std::vector<uint8_t> strip(data + at, data + at + length);
        result = classic::HVJFIFWrite(&j, strip.data(), static_cast<int32_t>(strip.size()), 0);
        at += length;
    }
    if (result == 1) result = classic::HVJFIFWrite(&j, nullptr, 0, 1);
    const int out = result == 1 ? j.length : result;
    classic::HVJFIFFree(&j);
    return out;
}

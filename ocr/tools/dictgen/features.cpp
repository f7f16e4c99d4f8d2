// Features of rendered glyphs for the dictionary generator, by the classifier's own extraction.
// Input records: width and height (16-bit little-endian), then width x height gray bytes; output: 288
// 16-bit little-endian values per record.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "TesseractEngine.h"

namespace {

bool ReadU16(std::FILE* in, uint16_t& v) {
    uint8_t b[2];
    if (std::fread(b, 1, 2, in) != 2) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dictgen-features GLYPHS FEATURES\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) {
        std::fprintf(stderr, "dictgen-features: cannot open the files\n");
        return 1;
    }
    ds::TesseractEngine engine;
    std::vector<uint8_t> pixels;
    uint16_t w = 0, h = 0;
    uint16_t feature[ds::kFeatureValues];
    uint8_t bytes[2 * ds::kFeatureValues];
    while (ReadU16(in, w) && ReadU16(in, h)) {
        pixels.resize(static_cast<size_t>(w) * h);
        if (std::fread(pixels.data(), 1, pixels.size(), in) != pixels.size()) {
            std::fprintf(stderr, "dictgen-features: short record\n");
            return 1;
        }
        engine.Tesseract_ExtractFeature(pixels.data(), w, h, feature);
        for (int i = 0; i < ds::kFeatureValues; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(feature[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(feature[i] >> 8);
        }
        if (std::fwrite(bytes, 1, sizeof bytes, out) != sizeof bytes) return 1;
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}

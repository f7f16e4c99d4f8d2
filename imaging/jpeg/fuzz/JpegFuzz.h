// Fuzz entry of the JPEG decoder and marker reader.
#pragma once

#include <cstddef>
#include <cstdint>

struct JpegFuzzResult {
    int info;    // header-only load
    int load;    // load under an id
    int decode;  // first failing band, or 1
    int exif;    // EXIF text reader
};

// Reads the stream's header and EXIF texts and, for pictures of up to 4 megapixels, decodes it
// band by band in a layout chosen from the input bytes.
JpegFuzzResult JpegFuzzOne(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Fuzz entry of the JPEG crop layer: outside JFIF stored as input strips and cropped as a whole page.
#pragma once

#include <cstddef>
#include <cstdint>

struct JpegCropFuzzResult {
    long input;   // first failing input strip, or 0
    long output;  // last output call of the stored page
    long whole;   // whole-page crop of the stream
};

// Stores the stream twice under a crop id and hands the page out strip by strip, then crops the stream
// as a whole page (pictures of up to 4 megapixels); output form, quality and crop flag come from the
// input bytes. Every crop id is free afterwards.
JpegCropFuzzResult JpegCropFuzzOne(const uint8_t* data, size_t size);

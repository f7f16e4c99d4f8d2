// libFuzzer's entry over the engine's JPEG page input.
#include "ImageFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageFileFuzzOne(data, size);
    return 0;
}

// The libFuzzer entry of the crop layer; libFuzzer supplies main().
#include "JpegCropFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JpegCropFuzzOne(data, size);
    return 0;
}

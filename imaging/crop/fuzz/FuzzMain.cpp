// libFuzzer's entry over the crop entry points.
#include "CropEntryFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CropEntryFuzzOne(data, size);
    return 0;
}

// libFuzzer's entry over the model-file parsers.
#include "ModelFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PocketModelFuzzOne(data, size);
    return 0;
}

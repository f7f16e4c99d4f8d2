// libFuzzer's entry over the classic JFIF writer's intake of device strips.
#include "JfifFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClassicJfifFuzzOne(data, size);
    return 0;
}

// libFuzzer's entry over the ability records and the window block.
#include "AbilityFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClassicAbilityFuzzOne(data, size);
    return 0;
}

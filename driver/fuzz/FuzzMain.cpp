// libFuzzer's entry over the lines of the USB reset configuration.
#include "ResetConfFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HvResetConfFuzzOne(data, size);
    return 0;
}

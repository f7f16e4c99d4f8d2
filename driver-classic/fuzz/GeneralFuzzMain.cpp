// libFuzzer's entry over the general operation's device answers by tag.
#include "GeneralFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClassicGeneralFuzzOne(data, size);
    return 0;
}

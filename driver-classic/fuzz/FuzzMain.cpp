// libFuzzer's entry over the classic command layer's parsing of device data.
#include "SenseFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClassicSenseFuzzOne(data, size);
    return 0;
}

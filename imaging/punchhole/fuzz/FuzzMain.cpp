// libFuzzer's entry over punch-hole repair.
#include "PunchHoleListFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PunchHoleListFuzzOne(data, size);
    return 0;
}

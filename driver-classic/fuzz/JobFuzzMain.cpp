// libFuzzer's entry over the scan job's reads of device answers.
#include "JobFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClassicJobFuzzOne(data, size);
    return 0;
}

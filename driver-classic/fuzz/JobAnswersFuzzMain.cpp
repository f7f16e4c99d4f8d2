// libFuzzer's entry over whole classic scan jobs against changed device answers.
#include "JobAnswersFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClassicJobAnswersFuzzOne(data, size);
    return 0;
}

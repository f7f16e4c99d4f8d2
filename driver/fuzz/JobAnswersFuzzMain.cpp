// libFuzzer's entry over whole scan jobs against device answers.
#include "JobAnswersFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HvJobAnswersFuzzOne(data, size);
    return 0;
}

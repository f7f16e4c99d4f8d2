// libFuzzer's entry over the template reader.
#include "OMRTemplateFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    OMRTemplateFuzzOne(data, size);
    return 0;
}

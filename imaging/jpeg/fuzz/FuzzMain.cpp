// libFuzzer supplies main() and calls LLVMFuzzerTestOneInput from the entry library; this unit
// only makes sure the entry is linked in.
#include "JpegFuzz.h"

namespace {
[[maybe_unused]] int (*const kEntry)(const uint8_t*, size_t) = LLVMFuzzerTestOneInput;
}

// The classifier's dictionary block, embedded in the library at build time.
#pragma once

#include <cstdint>

namespace ds {

const uint8_t* BuiltInDictionary();
uint32_t BuiltInDictionarySize();

}  // namespace ds

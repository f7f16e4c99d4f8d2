// The generated dictionary block (ocr/tools/dictgen), included as read-only bytes.
#include "Dictionary.h"

// The block's hash: a compiler cache does not see the included bytes, only this text.
#include DSENGINE_DICTIONARY_HASH

__asm__("# dictionary sha256 " DSENGINE_DICTIONARY_SHA256
        "\n"
        ".section .rodata\n"
        ".balign 16\n"
        ".hidden ds_szgeneralchncore\n"
        "ds_szgeneralchncore:\n"
        ".incbin \"" DSENGINE_DICTIONARY
        "\"\n"
        ".hidden ds_szgeneralchncore_end\n"
        "ds_szgeneralchncore_end:\n"
        ".previous\n");

extern "C" const uint8_t ds_szgeneralchncore[];
extern "C" const uint8_t ds_szgeneralchncore_end[];

namespace ds {

const uint8_t* BuiltInDictionary() {
    return ds_szgeneralchncore;
}

uint32_t BuiltInDictionarySize() {
    return static_cast<uint32_t>(ds_szgeneralchncore_end - ds_szgeneralchncore);
}

}  // namespace ds

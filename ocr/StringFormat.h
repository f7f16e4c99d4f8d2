// Text conversion between UTF-8, UTF-16 and wide characters that carry one UTF-16 unit each.
// Undecodable input becomes "?" (0x3F); a conversion never stops on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ds {

class StringFormat {
  public:
    // One code point from [*pos, end); -1 for an invalid or unfinished sequence.
    static int32_t decodeUtf8(const char*& pos, const char* end);
    // Appends the UTF-16 form of c at dst + len (dst may be null: only len advances).
    static void encodeUtf16(uint32_t c, uint16_t* dst, size_t& len);
    // Decodes up to the zero or `bytes` bytes; writes the zero unit. Returns the source bytes consumed
    // (with the zero) when dst is given, else the units the text needs.
    static size_t utf8toutf16(uint16_t* dst, const char* src, size_t bytes);
    // 0 when the text fits (its UTF-8 length + 1 <= capacity): dst is zero-filled and then written;
    // otherwise the needed count, dst untouched.
    static size_t utf8towchar(wchar_t* dst, const char* src, size_t capacity);

    static int32_t decodeUtf16(const uint16_t*& pos, const uint16_t* end);
    static void encodeUtf8(uint32_t c, char* dst, size_t& len);
    // Writes whole code points while they fit in capacity bytes, then a zero when there is room.
    // Returns the bytes written without the zero.
    static size_t utf16toutf8(char* dst, const uint16_t* src, size_t capacity);
    static size_t wchartoutf8(char* dst, const wchar_t* src, size_t capacity);

    static std::wstring strtowstr(const std::string& text);
    static std::string wstrtostr(const std::wstring& text);
    static double wstrtof(const std::wstring& text);
    static int wstrtoi(const std::wstring& text);
    static long wcstol(const std::wstring& text, int base);
    // Decimal text of value; any radix but 10 writes nothing and returns 0. Returns the length.
    static int _itostr(int value, char* dst, size_t capacity, int radix);
    static int _itowstr(int value, wchar_t* dst, size_t capacity, int radix);
};

}  // namespace ds

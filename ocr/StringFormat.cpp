// UTF-8 <-> UTF-16 conversions of the engine; wide characters hold UTF-16 units.
#include "StringFormat.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ds {

// Moves pos past the lead byte and each continuation byte it accepts. E4 B8 AD starts with 4,
// becomes 4 * 64 + 0x38 = 312 and then 312 * 64 + 0x2D = 0x4E2D.
int32_t StringFormat::decodeUtf8(const char*& pos, const char* end) {
    if (pos >= end) return -1;
    const auto lead = static_cast<uint8_t>(*pos++);
    if (lead < 0x80) return lead;
    int follow;
    uint32_t value;
    if (!(lead & 0x20)) {
        follow = 1;
        value = lead & 0x1F;
    } else if (!(lead & 0x10)) {
        follow = 2;
        value = lead & 0x0F;
    } else if (!(lead & 0x08)) {
        follow = 3;
        value = lead & 0x07;
    } else {
        return -1;
    }
    for (int i = 0; i < follow; ++i) {
        if (pos >= end) return -1;
        const auto byte = static_cast<uint8_t>(*pos);
        // The offending byte is not consumed, so decoding resumes with it: C3 41 gives -1 first
        // and then the letter 41.
        if (!(byte & 0x80)) return -1;
        ++pos;
        value = value * 64 + (byte & 0x3F);
    }
    return static_cast<int32_t>(value);
}

void StringFormat::encodeUtf16(uint32_t c, uint16_t* dst, size_t& len) {
    if (c > 0xFFFF) {
        if (dst) {
            // The ten high bits go into the first unit and the ten low bits into the second:
            // 0x1F600 becomes D83D DE00. Subtracting 0x10000 leaves the low ten bits unchanged, so
            // the second unit is taken straight from c.
            dst[len] = static_cast<uint16_t>(0xD800 | ((c - 0x10000) >> 10));
            dst[len + 1] = static_cast<uint16_t>(0xDC00 | (c & 0x3FF));
        }
        len += 2;
    } else {
        if (dst) dst[len] = static_cast<uint16_t>(c);
        len += 1;
    }
}

size_t StringFormat::utf8toutf16(uint16_t* dst, const char* src, size_t bytes) {
    const char* pos = src;
    const char* end = src + bytes;
    size_t units = 0;
    while (pos < end) {
        if (*pos == 0) {
            if (dst) dst[units] = 0;
            ++pos;
            return dst ? static_cast<size_t>(pos - src) : units;
        }
        int32_t c = decodeUtf8(pos, end);
        // decodeUtf8 has consumed at least the lead byte even when it fails, so the loop moves on
        // after each replacement.
        if (c < 0) c = 0x3F;
        encodeUtf16(static_cast<uint32_t>(c), dst, units);
    }
    return dst ? static_cast<size_t>(pos - src) : units;
}

size_t StringFormat::utf8towchar(wchar_t* dst, const char* src, size_t capacity) {
    const size_t k = std::strlen(src) + 1;
    // One unit per source byte is enough, since the longest sequence has four bytes and needs two
    // units.
    std::vector<uint16_t> temp(k, 0);
    const size_t m = utf8toutf16(temp.data(), src, k);
    if (m > capacity) return m;
    for (size_t i = 0; i < capacity; ++i) dst[i] = 0;
    // m counts source bytes including the zero, which can exceed the units written; the surplus
    // comes from the zero-filled part of temp. The two bytes C3 A9 give m = 3 and the units E9, 0,
    // 0.
    for (size_t i = 0; i < m; ++i) dst[i] = static_cast<wchar_t>(temp[i]);
    return 0;
}

int32_t StringFormat::decodeUtf16(const uint16_t*& pos, const uint16_t* end) {
    if (pos >= end) return -1;
    const uint16_t first = *pos++;
    if (first < 0xD800 || first > 0xDFFF) return first;
    // A first half at the end of the text or before a zero is unfinished; the zero is left in
    // place.
    if (pos >= end || *pos == 0) return -1;
    const uint16_t second = *pos++;
    // D83D DE00 gives (0x3D << 10 | 0x200) + 0x10000 = 0x1F600.
    return static_cast<int32_t>((((first & 0x3FFu) << 10) | (second & 0x3FFu)) + 0x10000u);
}

// The bytes are built locally, so a null dst merely measures the length. No terminator is added;
// 0x4E2D becomes E4 B8 AD.
void StringFormat::encodeUtf8(uint32_t c, char* dst, size_t& len) {
    char bytes[4];
    size_t n;
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | ((c >> 6) & 0x1F));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    if (dst) std::memcpy(dst + len, bytes, n);
    len += n;
}

size_t StringFormat::utf16toutf8(char* dst, const uint16_t* src, size_t capacity) {
    const uint16_t* end = src;
    while (*end) ++end;
    const uint16_t* pos = src;
    size_t len = 0;
    while (pos < end) {
        int32_t c = decodeUtf16(pos, end);
        if (c < 0) c = 0x3F;
        // A code point takes at most four bytes, so the exact length is worked out only near the
        // end of the buffer. It is measured before writing, which keeps a sequence from being cut
        // in half.
        if (capacity - len < 4) {
            size_t need = 0;
            encodeUtf8(static_cast<uint32_t>(c), nullptr, need);
            if (len + need > capacity) return len;
        }
        encodeUtf8(static_cast<uint32_t>(c), dst, len);
    }
    // Text that fills the buffer exactly gets no terminator, so callers should rely on the
    // returned length.
    if (len < capacity && dst) dst[len] = 0;
    return len;
}

size_t StringFormat::wchartoutf8(char* dst, const wchar_t* src, size_t capacity) {
    size_t n = 0;
    while (src[n]) ++n;
    // The extra zero unit ends the scan in utf16toutf8.
    std::vector<uint16_t> units(n + 1, 0);
    // A unit that reads back as zero ends the text there.
    for (size_t i = 0; i < n; ++i) units[i] = static_cast<uint16_t>(src[i]);
    return utf16toutf8(dst, units.data(), capacity);
}

// The buffer has one wide character per byte plus the zero, which utf8towchar accepts for any
// text. The result ends at the first zero byte in the string.
std::wstring StringFormat::strtowstr(const std::string& text) {
    std::vector<wchar_t> wide(text.size() + 1, 0);
    if (utf8towchar(wide.data(), text.c_str(), wide.size()) != 0) return std::wstring();
    return std::wstring(wide.data());
}

std::string StringFormat::wstrtostr(const std::wstring& text) {
    // Four bytes per character is ample: a single unit needs at most three, and a pair of units
    // needs four.
    std::vector<char> bytes(4 * text.size() + 1, 0);
    const size_t n = wchartoutf8(bytes.data(), text.c_str(), bytes.size());
    return std::string(bytes.data(), n);
}

// Follows strtod: text that does not start with a number gives 0, and characters after the number
// are ignored.
double StringFormat::wstrtof(const std::wstring& text) {
    return std::strtod(wstrtostr(text).c_str(), nullptr);
}

int StringFormat::wstrtoi(const std::wstring& text) {
    return static_cast<int>(std::strtol(wstrtostr(text).c_str(), nullptr, 10));
}

long StringFormat::wcstol(const std::wstring& text, int base) {
    return std::strtol(wstrtostr(text).c_str(), nullptr, base);
}

int StringFormat::_itostr(int value, char* dst, size_t capacity, int radix) {
    if (radix != 10) return 0;
    const std::string text = std::to_string(value);
    // The zero needs room too, so 12345 takes a capacity of 6. If it does not fit, dst stays
    // untouched; the result 0 is unambiguous because even the text of zero has length 1.
    if (text.size() + 1 > capacity) return 0;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int StringFormat::_itowstr(int value, wchar_t* dst, size_t capacity, int radix) {
    char temp[64];
    const int n = _itostr(value, temp, sizeof temp, radix);
    if (n == 0 || static_cast<size_t>(n) + 1 > capacity) return 0;
    // The loop runs to n inclusive to carry the terminator over.
    for (int i = 0; i <= n; ++i) dst[i] = static_cast<wchar_t>(temp[i]);
    return n;
}

}  // namespace ds

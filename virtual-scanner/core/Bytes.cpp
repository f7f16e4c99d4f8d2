/*
 * Turns bytes into hex text and back, reads bounded numbers and computes a 64-bit digest of a
 * buffer. Both parsers share one digit decoder and report bad text as nullopt rather than a
 * partial result. The functions keep no state, so they can be called in any order.
 */
#include "Bytes.h"

#include <cctype>
#include <cstring>

namespace vscan {

std::string ToHex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '\0');
    char* to = out.data();
    for (size_t i = 0; i < size; ++i, to += 2) {
        to[0] = kDigits[data[i] >> 4];
        to[1] = kDigits[data[i] & 15];
    }
    return out;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whitespace may stand between pairs but not inside one: "0a 1F" gives two bytes, while "0 a" and
// an odd last digit fail. Empty text gives an empty result, not nullopt.
std::optional<Bytes> FromHex(std::string_view text) {
    Bytes out;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return std::nullopt;
        int hi = HexDigit(text[i]);
        int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max) {
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        int d = HexDigit(c);
        // HexDigit also accepts letters, so this test is what refuses "1a" without the 0x prefix.
        if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
        v = v * base + static_cast<unsigned>(d);
        // Checking after each digit keeps v within 32 bits, so the next multiplication cannot
        // overflow the 64-bit value however long the text is.
        if (v > max) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

uint64_t Digest64(const uint8_t* data, size_t size) {
    constexpr uint64_t kPrime = 0x100000001b3ULL;
    // The multiplication carries changes only towards higher bits; the shift brings them back
    // down.
    auto mix = [](uint64_t h, uint64_t word) {
        h = (h ^ word) * kPrime;
        return h ^ (h >> 29);
    };
    auto word = [data](size_t at) {
        uint64_t w;
        // memcpy because data + at need not be aligned for a 64-bit load.
        std::memcpy(&w, data + at, 8);
        return w;
    };
    // Four independent chains over 32-byte pieces, so that the multiplies overlap; then the rest.
    uint64_t lanes[4];
    // The size and the lane number enter the seeds, so equal words in different lanes do not run
    // through equal chains.
    for (uint64_t k = 0; k < 4; ++k) lanes[k] = 0xcbf29ce484222325ULL ^ (size + k);
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (size_t k = 0; k < 4; ++k) lanes[k] = mix(lanes[k], word(i + 8 * k));
    // The order of folding is part of the digest. A buffer of 45 bytes takes one 32-byte piece,
    // the four lanes, one 8-byte word and five single bytes.
    uint64_t h = lanes[0];
    for (size_t k = 1; k < 4; ++k) h = mix(h, lanes[k]);
    for (; i + 8 <= size; i += 8) h = mix(h, word(i));
    for (; i < size; ++i) h = (h ^ data[i]) * kPrime;
    return h;
}

}  // namespace vscan

// Byte helpers of the virtual scanner: big-endian fields and hex text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vscan {

using Bytes = std::vector<uint8_t>;

inline uint32_t GetBE(const uint8_t* p, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

inline void PutBE(uint8_t* p, size_t width, uint32_t v) {
    for (size_t i = width; i-- > 0;) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

std::string ToHex(const uint8_t* data, size_t size);
inline std::string ToHex(const Bytes& b) {
    return ToHex(b.data(), b.size());
}

// Parses hex digits; whitespace between byte pairs is allowed. nullopt on bad text.
std::optional<Bytes> FromHex(std::string_view text);

// Parses a decimal or 0x-prefixed hexadecimal number no greater than max.
std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max = UINT32_MAX);

// The journal's digest of a data phase (FNV-1a style, four chains over 64-bit words; byte order of the
// host).
uint64_t Digest64(const uint8_t* data, size_t size);

}  // namespace vscan

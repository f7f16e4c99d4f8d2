// Reads of a device's stored inquiry bytes (numbers big-endian).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "HVInterface.h"

// Reads of the stored inquiry bytes; everything beyond the stored length reads as 0.
class InquiryReader {
  public:
    static constexpr size_t kListMax = 8;
    InquiryReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
    uint8_t Byte(size_t at) const { return at < length_ ? data_[at] : 0; }
    WORD Word(size_t at) const { return static_cast<WORD>(Byte(at) << 8 | Byte(at + 1)); }
    DWORD Number24(size_t at) const {
        return static_cast<DWORD>(Byte(at)) << 16 | static_cast<DWORD>(Byte(at + 1)) << 8 | Byte(at + 2);
    }
    DWORD Number32(size_t at) const { return static_cast<DWORD>(Word(at)) << 16 | Word(at + 2); }
    bool Bit(size_t at, int bit) const { return (Byte(at) >> bit & 1) != 0; }
    // The string that starts at the offset held in WORD `at`, cut at the end of the stored bytes.
    std::string StringAt(size_t at) const {
        std::string text;
        for (size_t i = Word(at); i < length_ && data_[i] != 0; ++i) text += static_cast<char>(data_[i]);
        return text;
    }
    // A counted list at the offset held in WORD `at`: count (at most 8, and no more entries than
    // are stored) and entries.
    BYTE List(size_t at, BYTE* entries) const {
        const WORD offset = Word(at);
        if (offset == 0 || offset >= length_) return 0;
        size_t count = Byte(offset) > kListMax ? kListMax : Byte(offset);
        count = std::min(count, length_ - offset - 1);
        for (size_t i = 0; i < count; ++i) entries[i] = Byte(offset + 1u + i);
        return static_cast<BYTE>(count);
    }
    BYTE ByteAtWordOffset(size_t at) const {
        const WORD offset = Word(at);
        return offset != 0 ? Byte(offset) : 0;
    }

  private:
    const uint8_t* data_;
    size_t length_;
};

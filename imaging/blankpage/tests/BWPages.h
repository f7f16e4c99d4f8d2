// 1-bit test pages (rows of (width + 7) / 8 bytes, leftmost pixel in bit 7, 1 = white) made by code.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct BWPage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;

    uint32_t rowBytes() const { return (width + 7) / 8; }
    bool white(uint32_t x, uint32_t y) const {
        return (bytes[y * rowBytes() + x / 8] & (0x80 >> (x % 8))) != 0;
    }
    void set(uint32_t x, uint32_t y, bool isWhite) {
        uint8_t& b = bytes[y * rowBytes() + x / 8];
        const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
        b = static_cast<uint8_t>(isWhite ? b | bit : b & ~bit);
    }
};

inline BWPage WhitePage(uint32_t w, uint32_t h) {
    BWPage p;
    p.width = w;
    p.height = h;
    p.bytes.assign(size_t{p.rowBytes()} * h, 0xFF);
    return p;
}

inline BWPage BlackPage(uint32_t w, uint32_t h) {
    BWPage p = WhitePage(w, h);
    std::fill(p.bytes.begin(), p.bytes.end(), 0);
    return p;
}

inline BWPage RandomPage(uint32_t w, uint32_t h, unsigned seed) {
    BWPage p = WhitePage(w, h);
    std::mt19937 gen(seed);
    for (auto& b : p.bytes) b = static_cast<uint8_t>(gen());
    return p;
}

// Black and white pixels alternating along rows and columns, (0, 0) white.
BWPage CheckerPage(uint32_t w, uint32_t h);

// Lines of word-like black blocks and strokes on white.
BWPage TextPage(uint32_t w, uint32_t h, unsigned seed);

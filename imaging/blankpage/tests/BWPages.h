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

inline BWPage CheckerPage(uint32_t w, uint32_t h) {
    BWPage p = WhitePage(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) p.set(x, y, (x + y) % 2 == 0);
    }
    return p;
}

// Lines of word-like black blocks and strokes on white.
inline BWPage TextPage(uint32_t w, uint32_t h, unsigned seed) {
    BWPage p = WhitePage(w, h);
    std::mt19937 gen(seed);
    for (uint32_t top = 4; top + 10 < h; top += 14) {
        uint32_t x = 3 + gen() % 8;
        while (x + 4 < w) {
            const uint32_t word = 3 + gen() % 40;
            for (uint32_t c = x; c < x + word && c < w; ++c) {
                if (gen() % 5 == 0) continue;
                const uint32_t y0 = top + gen() % 3;
                const uint32_t y1 = top + 6 + gen() % 4;
                for (uint32_t y = y0; y <= y1 && y < h; ++y) p.set(c, y, false);
            }
            x += word + 2 + gen() % 9;
        }
    }
    return p;
}

/*
 * Spreads a row of page pixels over a four-section contact sensor line. SensorLayoutOf turns
 * inquiry bytes into a layout, and SensorLine uses it to place the pixels. PagePixels gives the
 * width that the line loop and its mirroring rely on, so the page row must hold that many pixels.
 */
#include "ContactSensor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vscan {

namespace {

constexpr uint16_t kDefault300 = 4096, kDefault600 = 8064;
constexpr uint8_t kDead300[8] = {0, 24, 0, 24, 0, 42, 0, 24};
constexpr uint8_t kDead600[8] = {0, 48, 0, 48, 0, 84, 0, 48};

// Missing bytes read as 0, so an empty inquiry gets the default widths and dead pixels.
uint8_t At(const Bytes& b, size_t i) {
    return i < b.size() ? b[i] : 0;
}

}  // namespace

uint32_t SensorLayout::PagePixels() const {
    uint32_t total = 0;
    for (int s = 0; s < 4; ++s) {
        const uint32_t ends = uint32_t{dead[2 * s]} + dead[2 * s + 1];
        total += Section() > ends ? Section() - ends : 0;
    }
    return total;
}

SensorLayout SensorLayoutOf(const Bytes& inquiry, uint32_t dpi) {
    SensorLayout l;
    const uint32_t w300 = uint32_t{At(inquiry, 98)} << 8 | At(inquiry, 99);
    const uint32_t w600 = uint32_t{At(inquiry, 100)} << 8 | At(inquiry, 101);
    l.sensorPixels = dpi == 300 ? (w300 == 0 ? kDefault300 : w300) : (w600 == 0 ? kDefault600 : w600);
    const uint8_t flags = At(inquiry, 102);
    if (flags & 0x80) {
        // Two bits a slot, from the top: 0xC6 gives 3, 0, 1, 2.
        for (int i = 0; i < 4; ++i) l.order[i] = static_cast<uint8_t>(At(inquiry, 103) >> (6 - 2 * i) & 3);
        for (int i = 0; i < 8; ++i) l.dead[i] = At(inquiry, (dpi == 300 ? 104 : 112) + i);
        l.mirrorFlatbed = flags & 0x01;
        l.mirrorUpward = flags & 0x08;
        l.mirrorDownward = flags & 0x10;
    } else {
        std::memcpy(l.dead, dpi == 300 ? kDead300 : kDead600, 8);
    }
    return l;
}

void SensorLine(const SensorLayout& layout, uint32_t bytesPerPixel, bool mirror, const uint8_t* page,
                uint8_t* line) {
    const uint32_t n = layout.Section(), total = layout.PagePixels();
    std::fill_n(line, size_t{4} * n * bytesPerPixel, 0);
    uint32_t k = 0;
    for (int slot = 0; slot < 4; ++slot) {
        const uint32_t section = layout.order[slot] & 3;
        const uint32_t from = layout.dead[2 * section];
        const uint32_t to = n - std::min<uint32_t>(n, layout.dead[2 * section + 1]);
        // Stopping at total keeps the mirrored index from wrapping below 0 when the order names a
        // section twice.
        for (uint32_t px = from; px < to && k < total; ++px, ++k) {
            const uint32_t source = mirror ? total - 1 - k : k;
            // Unmirrored, the default 300 dpi layout puts page pixel 0 at line byte 3 and its
            // second colour at 4099.
            for (uint32_t b = 0; b < bytesPerPixel; ++b)
                line[4 * px + section + b * 4 * n] = page[size_t{source} * bytesPerPixel + b];
        }
    }
}

}  // namespace vscan

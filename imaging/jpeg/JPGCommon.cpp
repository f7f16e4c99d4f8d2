/*
 * Supplies the codec's shared low-level helpers: byte-order readers, memory wrappers, channel
 * offsets, the zig-zag table and the AVX2 switch. Two pieces of state are process-wide: the 16-bit
 * reader pointer, which replaces itself on first use, and the AVX2 permission, which can change at
 * run time. Header parsing reads its fields through that pointer, and the decoder builds its pixel
 * layout from the channel offsets.
 */
#include "jpeg/JPGCommon.h"

#include <atomic>

#include "core/Memory.h"
#include "core/debug.h"

int jpgIsBigEndian() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 0 ? 1 : 0;
}

uint16_t jpgGetWord_LittleEndian(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint16_t jpgGetWord_BigEndian(const uint8_t* p) {
    return static_cast<uint16_t>((p[1] << 8) | p[0]);
}

uint32_t jpgGetDWord_LittleEndian(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint32_t jpgGetDWord_BigEndian(const uint8_t* p) {
    return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

namespace {

// JPEG fields are big-endian: high byte first on a little-endian host, and the same bytes read
// "low byte first" in the host's sense on a big-endian one.
uint16_t SelectGetWord(const uint8_t* p) {
    // The pointer starts at this function and is overwritten here, so later calls go straight to
    // the chosen reader.
    jpgGetWord = jpgIsBigEndian() ? jpgGetWord_BigEndian : jpgGetWord_LittleEndian;
    return jpgGetWord(p);
}

}  // namespace

uint16_t (*jpgGetWord)(const uint8_t* p) = SelectGetWord;

void* jpgAllocateRetry(uint64_t size, bool zero) {
    return AllocateMemoryInternal(nullptr, size, zero ? kAllocZeroFill : 0);
}

void* jpgAllocateRetryExt(uint64_t size, bool zero) {
    return AllocateMemory(nullptr, size, zero ? kAllocZeroFill : 0);
}

void jpgFree(void* block) {
    if (block != nullptr) FreeMemoryInternal(block);
}

int jpgGetRGBChannelSequence(int channels, int code, int32_t offsets[4]) {
    if (offsets == nullptr || code < 0 || code > 5 || (channels != 1 && channels != 3 && channels != 4)) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return JPGMsg_BadParameter;
    }
    if (channels == 1) {
        offsets[0] = 0;
        return JPGMsg_Ok;
    }
    // Offsets are not checked against the pixel size: code 5 with 3 channels yields 1, 2, 3, and
    // offset 3 lies outside the pixel, so MakePlan makes that comparison itself.
    static constexpr int32_t kOrders[6][4] = {
        {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3}, {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0},
    };
    for (int i = 0; i < 4; ++i) offsets[i] = kOrders[code][i];
    return JPGMsg_Ok;
}

const uint8_t jpgNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {
std::atomic<bool> gAllowAvx2{true};
}  // namespace

bool jpgUseAvx2() {
    // The processor is queried once, but the permission is read anew, so a change applies from the
    // next call.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && gAllowAvx2.load(std::memory_order_relaxed);
}

void jpgAllowAvx2(bool allow) {
    gAllowAvx2.store(allow, std::memory_order_relaxed);
}

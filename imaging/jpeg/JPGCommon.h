// Shared pieces of the JPEG codec: result codes, byte order, allocation and channel orders.
#pragma once

#include <cstddef>
#include <cstdint>

// Codec results; any value of 0 or more counts as success.
constexpr int JPGMsg_Ok = 1;
constexpr int JPGMsg_BadParameter = -2;
constexpr int JPGMsg_ModuleFail = -3;
constexpr int JPGMsg_NotSupported = -4;
constexpr int JPGMsg_WrongSequence = -6;
constexpr int JPGMsg_Busy = -8;
constexpr int JPGMsg_LowMemory = -9;
constexpr int JPGMsg_NullPointer = -10;
constexpr int JPGMsg_DamagedData = -301;
constexpr int JPGMsg_DamagedHeader = -302;

// Log levels of the codec: errors, and the In/argument/MSGOut trace of the id layer.
constexpr uint32_t kJpgLevelError = 0x80000001;
constexpr uint32_t kJpgLevelTrace = 0x80000003;

// Arithmetic shift to the right (floor division by 2^n); implementation-defined for negative values
// before C++20, arithmetic on the supported compilers.
// cppcheck-suppress shiftNegativeLHS
inline int32_t jpgShiftRight(int32_t v, int n) {
    return v >> n;
}
inline uint8_t jpgClampByte(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Host byte order; always 0 on the supported hosts.
int jpgIsBigEndian();

// Readers of 16- and 32-bit values. The _LittleEndian variants read high byte first (the JPEG and "MM"
// order on a little-endian host), the _BigEndian variants low byte first ("II").
uint16_t jpgGetWord_LittleEndian(const uint8_t* p);
uint16_t jpgGetWord_BigEndian(const uint8_t* p);
uint32_t jpgGetDWord_LittleEndian(const uint8_t* p);
uint32_t jpgGetDWord_BigEndian(const uint8_t* p);

// The 16-bit reader for JPEG segment fields, chosen for the host on first use.
extern uint16_t (*jpgGetWord)(const uint8_t* p);

// Codec memory: library-internal blocks, and blocks that leave the library.
void* jpgAllocateRetry(uint64_t size, bool zero);
void* jpgAllocateRetryExt(uint64_t size, bool zero);
void jpgFree(void* block);

// Byte offsets of R, G, B and the fourth byte within a pixel of `channels` (1, 3 or 4) bytes for
// order code 0 to 5. Returns JPGMsg_Ok or JPGMsg_BadParameter.
int jpgGetRGBChannelSequence(int channels, int code, int32_t offsets[4]);

// Natural (row-major) position of each zig-zag index.
extern const uint8_t jpgNaturalOrder[64];

// Whether the codec takes its AVX2 paths: the processor has AVX2 and they are allowed.
bool jpgUseAvx2();
// false: the encoder and the decoder take their baseline paths even where the processor has AVX2 (both
// give the same bytes; for tests).
void jpgAllowAvx2(bool allow);

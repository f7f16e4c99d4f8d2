/*
 * Turns one fuzz input into a single general-operation call: five header bytes choose the call and
 * the offered features, and the rest feeds an InputDevice. The INQUIRY block and pIo are process
 * globals, so each run rebuilds the first and clears the second before the local device goes away.
 */
#include "GeneralFuzz.h"

#include <cstring>
#include <vector>

#include "InputDevice.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/GeneralOperation.h"

namespace {

constexpr uint16_t kTags[] = {11, 25, 27, 39,   51,     52,     53,     54,    55,
                              56, 57, 87, 0x77, 0x4012, 0x4017, 0x4019, 0x401B};
constexpr size_t kHeader = 5;
constexpr size_t kCanary = 16;

}  // namespace

int ClassicGeneralFuzzOne(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    const uint16_t tag = kTags[data[0] % (sizeof kTags / sizeof kTags[0])];
    const uint32_t type = data[1] % 17;
    const uint16_t count = static_cast<uint16_t>((data[2] << 8 | data[3]) % 2048);
    const uint8_t offers = data[4];
    uint8_t* q = classic::InquiryData;
    memset(q, 0, classic::kInquirySize);
    q[128] = (offers & 1) ? 0x08 : 0;
    q[159] = static_cast<uint8_t>(((offers & 2) ? 0x10 : 0) | ((offers & 4) ? 0x02 : 0));
    q[164] = (offers & 8) ? 0x20 : 0;
    q[92] = offers >> 4;
    q[87] = q[88] = 0xFF;
    InputDevice device(data + kHeader, size - kHeader);
    classic::pIo = &device;
    const size_t length = size_t{count} * classic::GeneralElementSize(type);
    // The caller's buffer of exactly `length` bytes, then bytes no call may touch.
    std::vector<uint8_t> buffer(length + kCanary, 0xA5);
    const uint8_t operation = tag >= 0x4000 ? 2 : 1;
    // The index wraps over the whole input, header included: with size 6, i = 0 reads data[5] and
    // i = 1 reads data[0].
    for (size_t i = 0; i < length; ++i) buffer[i] = data[(i + kHeader) % size];
    const int ok = classic::GeneralOperationOf(operation, tag, type, count, buffer.data()) ? 1 : 0;
    for (size_t i = length; i < buffer.size(); ++i) {
        // The trap turns a changed canary byte into a crash the fuzzer records.
        if (buffer[i] != 0xA5) __builtin_trap();
    }
    classic::pIo = nullptr;
    return ok;
}

// Shared helpers of the virtual-scanner tests.
#pragma once

#include <string>

#include "HvDevice.h"
#include "Journal.h"
#include "Scenario.h"

namespace vscan::test {

constexpr uint16_t kCtrlId = 0x1234;

// A command block with the control id in bytes 1-2.
inline Cdb Command(uint8_t opcode) {
    Cdb c{};
    c[0] = opcode;
    c[1] = kCtrlId >> 8;
    c[2] = kCtrlId & 0xFF;
    return c;
}

inline Cdb ReadCommand(uint16_t type, uint32_t length, uint8_t opcode = hv::kRead) {
    Cdb c = Command(opcode);
    PutBE(&c[3], 2, type);
    PutBE(&c[7], 4, length);
    return c;
}

// A 96-byte window: pixels per line, lines, image type (0x10 gray 8-bit, 0x80 RGB 24-bit) and
// scan method (1 front, 5 rear, 4 duplex).
inline Bytes Window(uint32_t pixels, uint32_t lines, uint32_t imageType = 0x10, uint16_t method = 1) {
    Bytes w(96, 0);
    PutBE(&w[0], 2, kCtrlId);
    PutBE(&w[27], 4, pixels);
    PutBE(&w[31], 4, lines);
    PutBE(&w[39], 4, imageType);
    PutBE(&w[43], 2, method);
    return w;
}

inline Cdb WindowCommand(uint32_t length = 96) {
    Cdb c = Command(hv::kSetWindow);
    PutBE(&c[8], 3, length);
    return c;
}

inline Cdb UnitCommand(uint8_t opcode, uint8_t argument) {
    Cdb c = Command(opcode);
    c[11] = argument;
    return c;
}

inline Cdb MediaCheckCommand() {
    Cdb c = Command(hv::kMediaCheck);
    c[10] = 5;
    return c;
}

inline Cdb SenseCommand() {
    Cdb c = Command(hv::kRequestSense);
    c[10] = hv::kSenseLength;
    return c;
}

inline Scenario Parse(const std::string& body) {
    return ParseScenario("model ModelDA\n" + body, "test");
}

// The HV personality of a scenario given by its statements, with its own journal.
struct Device {
    explicit Device(const std::string& body) : scenario(Parse(body)), hv(scenario, journal) {}
    Scenario scenario;
    Journal journal;
    HvDevice hv;
};

}  // namespace vscan::test

// Shared helpers of the virtual-scanner tests.
#pragma once

#include "HvDevice.h"
#include "Journal.h"
#include "Scenario.h"

#include <string>

namespace vscan::test {

constexpr uint16_t kCtrlId = 0x1234;

// A command block with the control id in bytes 1-2.
inline Cdb Command(uint8_t opcode)
{
    Cdb c{};
    c[0] = opcode;
    c[1] = kCtrlId >> 8;
    c[2] = kCtrlId & 0xFF;
    return c;
}

inline Cdb ReadCommand(uint16_t type, uint32_t length, uint8_t opcode = hv::kRead)
{
    Cdb c = Command(opcode);
    PutBE(&c[3], 2, type);
    PutBE(&c[7], 4, length);
    return c;
}

inline Scenario Parse(const std::string& body)
{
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

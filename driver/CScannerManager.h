// The scanner manager: its class-level control id, which every device command carries.
#pragma once

#include <cstdint>

class CScannerManager {
public:
    static uint16_t GetCtrlID() { return CtrlID; }
    static void SetCtrlID(uint32_t value) {
        CtrlID = static_cast<uint16_t>((value & 0xFFFF) != 0 ? value : value >> 16);
    }

    static uint16_t CtrlID;
};

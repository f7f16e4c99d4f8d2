// The control id that every device command and window carries: one per driver, set at driver start.
#pragma once

#include <cstdint>

class ControlId {
  public:
    static uint16_t Get() { return value_; }
    // The low word of the caller's id, or its high word when the low one is 0.
    static void Set(uint32_t value) {
        value_ = static_cast<uint16_t>((value & 0xFFFF) != 0 ? value : value >> 16);
    }

  private:
    static uint16_t value_;
};

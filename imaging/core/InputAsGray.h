// Describes a block's input as 8-bit gray rows for a call on a gray work image; restored on leaving.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

class InputAsGray {
  public:
    InputAsGray(NIINIMAGE& in, uint32_t bytesPerLine)
        : in_(in),
          mode_(in.ScanMode),
          bits_(in.BitsPerPixel),
          samples_(in.SamplePerPixel),
          stride_(in.BytesPerLine) {
        in.ScanMode = LM_MODE_GRAY;
        in.BitsPerPixel = 8;
        in.SamplePerPixel = 1;
        in.BytesPerLine = bytesPerLine;
    }
    ~InputAsGray() {
        in_.ScanMode = mode_;
        in_.BitsPerPixel = bits_;
        in_.SamplePerPixel = samples_;
        in_.BytesPerLine = stride_;
    }
    InputAsGray(const InputAsGray&) = delete;
    InputAsGray& operator=(const InputAsGray&) = delete;

  private:
    NIINIMAGE& in_;
    uint8_t mode_, bits_, samples_;
    uint32_t stride_;
};

// The fuzz entry of the USB reset configuration's lines.
#pragma once

#include <cstddef>
#include <cstdint>

// Parses `data` as the lines of a reset configuration file; 1 when it was taken, 0 when refused. A
// refused file must leave the defaults (no reset, no pause): anything else aborts.
int HvResetConfFuzzOne(const uint8_t* data, size_t size);

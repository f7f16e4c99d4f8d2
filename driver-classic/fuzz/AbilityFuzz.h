// Fuzz entry of the ability records and the window block: an INQUIRY block of the device's length
// (up to 165 bytes, the rest zero) read by a model class the first byte chooses.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns the extended record's capability word, so that the work is not optimised away.
uint32_t ClassicAbilityFuzzOne(const uint8_t* data, size_t size);

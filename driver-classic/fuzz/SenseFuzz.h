// Fuzz entry of the command layer's parsing of device data: sense data and INQUIRY blocks whose
// lengths the device chooses.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes are the device's answers in turn: a status byte, then the data of the exchange. Returns
// the number of commands that succeeded.
int ClassicSenseFuzzOne(const uint8_t* data, size_t size);

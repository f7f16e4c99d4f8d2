// Fuzz entry of the scan job's reads of device answers: the calibration status and data, and the
// image reads with their end-of-page sense folded by ReadImage.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes are the device's answers in turn (a status byte, then the data of the exchange); byte 0
// chooses the scan mode and the colour filter. Returns the number of steps that succeeded.
int ClassicJobFuzzOne(const uint8_t* data, size_t size);

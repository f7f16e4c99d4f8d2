// Fuzz entry of the classic JFIF writer's intake of device strips: bare entropy data and complete JPEG
// strips whose segment lengths, frame sizes and end markers the device chooses.
#pragma once

#include <cstddef>
#include <cstdint>

// The first byte chooses the record (bits per pixel, sampling, restart interval), the rest is cut into
// strips at the lengths its next bytes give; every strip is appended and the file finished. Returns the
// finished file's length, or a negative writer code.
int ClassicJfifFuzzOne(const uint8_t* data, size_t size);

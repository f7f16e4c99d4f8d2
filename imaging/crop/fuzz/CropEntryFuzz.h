// Fuzz entry of the crop entry points: a small page and a block made from the input bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs one entry point chosen by the bytes on a page drawn from them; returns its result. Traps when the
// engine is left busy or an output block is left behind.
long CropEntryFuzzOne(const uint8_t* data, size_t size);

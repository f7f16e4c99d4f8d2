// Fuzz entry of the line recogniser's model-file parsers.
#pragma once

#include <cstddef>
#include <cstdint>

// Feeds the bytes to the nc.param, nc.bin, nc.dic (words) and scripted answer parsers; returns how many
// of them took the bytes.
int PocketModelFuzzOne(const uint8_t* data, size_t size);

// Multistream output: a gray and a black-and-white copy of one page, held for GetMultipleImage.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// Builds the streams OutImage.OutMode asks for (24-bit: gray for bit 1, black and white for bit 0; 8-bit: one
// black-and-white stream). Streams of an earlier call not fetched yet are released first. 0 with the number
// of streams as status; -4001/-1012 when an image cannot be had; a conversion's result with -1011.
long DoMultiStream(const uint8_t* src, void* unused, NIDATA* pNi, long* plStatus);

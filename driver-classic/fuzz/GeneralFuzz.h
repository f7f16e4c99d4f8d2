// Fuzz entry of the general operation's device answers by tag: the tags that read the device (the
// IR sensor, the button list, LCD records, counters, the generic READ 0xD2) answered from the input.
#pragma once

#include <cstddef>
#include <cstdint>

// Byte 0 picks the tag, byte 1 the element type, bytes 2-3 the count (below 2048), byte 4 the
// INQUIRY bits that offer the values (general read, LCD, counters, buttons); the rest are the
// device's answers in turn. Returns the number of reads that succeeded.
int ClassicGeneralFuzzOne(const uint8_t* data, size_t size);

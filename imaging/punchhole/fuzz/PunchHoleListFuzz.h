// Fuzz entry of punch-hole repair: a small page and a hole list made from the input bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Hands a page and a list drawn from the bytes to PunchHoleRepair; returns its result. Traps when the page's
// output is not the page's size or an accepted list's arrays are left behind.
long PunchHoleListFuzzOne(const uint8_t* data, size_t size);

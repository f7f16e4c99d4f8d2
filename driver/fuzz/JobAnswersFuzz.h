// The fuzz entry of whole scan jobs against device answers: the HV entries and the real USB command
// exchange over a device whose every answer comes from the input.
#pragma once

#include <cstddef>
#include <cstdint>

// Input: [4 bytes of job choice][265 bytes XORed into a working inquiry][the device's answer stream,
// AnswerPipes.h]. Job choice: byte 0 the width (8 x (1 + low 5 bits) pixels); byte 1 the lines (1 + low
// 6 bits); byte 2 bit 0 colour, bits 1-2 the job's pages, bit 3 duplex, bit 4 continuous, bit 5
// flatbed, bit 6 device JPEG; byte 3 bits 0-1 the sheets asked for less one, bit 4 a cancel after 64
// bytes of a page, bits 5-7 the device's duplex mode (0: mode 4). Runs the device open, one job and the
// device's end; returns the number of pages that ended, or -1 when no job started. Every call must
// return: a wait that never ends is a finding.
int HvJobAnswersFuzzOne(const uint8_t* data, size_t size);

// Fuzz entry of whole classic scan jobs (calibration, window, the image reads of every delivery)
// against the in-process virtual scanner, whose every answer the input changes.
#pragma once

#include <cstddef>
#include <cstdint>

// Input: [scenario and mode byte][method and block byte][sheets byte][one change per exchange, in
// turn]. Byte 0: the scenario (mod 3: ModelAE raw, ModelAE device JPEG, ModelBI contact sensor with
// interleaved duplex), bits 2-3 the scan mode (gray, colour, binary, gray); byte 1 bit 0 duplex, bits
// 1-3 the caller's block (512 << n bytes); byte 2 bit 0 a second sheet. Change byte, low 3 bits: 0, 1
// as the device said; 2 XOR a run of the answer (at, length, bytes follow); 3 set one byte (at,
// value); 4 a failed transfer; 5 a check condition where it was good; 6 a big-endian word at a
// position; 7 the exchange's outcome reversed. After 20000 exchanges the device is gone. Returns the
// number of pages read to their end, or -1 when no job started. Every call must return: a wait that
// never ends is a finding.
int ClassicJobAnswersFuzzOne(const uint8_t* data, size_t size);

// Crop-and-deskew engine: channel orders and the engine's allocation forwarders.
#pragma once

#include <cstdint>

// Engine results.
constexpr int kCdcOk = 1;
constexpr int kCdcNothingDone = 2;
constexpr int kCdcWrongParam = -2;
constexpr int kCdcUnsupported = -4;
constexpr int kCdcNoMemory = -9;
constexpr int kCdcNullPointer = -10;

// Byte index of red, green, blue and the fourth byte within one pixel, for 1, 3 or 4 channels and
// channel-order code 0..5. Returns 1, or -2 on wrong parameters; code 5 needs 4 channels.
int cdcGetRGBChannelSequence(int nChannels, int lChannelSeq, int* pnIndex);

// Blocks that leave the library (released with FreeMemory); working blocks (FreeMemoryInternal).
// Neither zero-fills.
void* cdcAllocateMemory(void* old, uint64_t size);
void* cdcAllocateMemoryInternal(void* old, uint64_t size);
// A zero-filled working block of count x size bytes; logs the size asked for when it can't be had.
void* cdcAllocateZeroed(uint64_t count, uint64_t size);

// The engine's own pseudo-random generator (the caller's rand() is left alone): one sequence per seed,
// values 0 .. 0x7FFF.
void cdcSrand(uint32_t seed);
int cdcRand();

#ifdef LUMETRA_TEST_HOOKS
// Makes the nth internal allocation from now fail (1 = the next one); 0 switches it off.
void cdcFailInternalAllocation(int64_t nth);
#endif

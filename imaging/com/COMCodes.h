// The crop engine's result codes and channel orders, shared by the engine and the common helpers below it.
#pragma once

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

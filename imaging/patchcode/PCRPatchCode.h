// Patch codes: reading the type of a separator sheet from its four bars, and drawing a sheet of a type.
// Types are the status codes -1034..-1025 (label 10..1); a bar pattern is 4 bits, bit 3 the bar nearest
// the sheet's edge, 1 wide and 0 narrow.
#pragma once

#include <atomic>
#include <cstdint>

// Return code and status: the type found (-1034..-1025), 0 for none, or -1024 when nothing could be read.
long pcrPatchCodeReader(const uint8_t* pSrc, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
                        long lBytesPerLine, long lXResolution, long lYResolution, long* pStatus);
// Draws the sheet of lType into *pDst (allocated when null, released again on failure); *plBytesPerLine
// receives the packed row length. Status 0 drawn, -1024 too small (nothing drawn).
long pcrPatchCodeCreator(long lType, uint8_t** pDst, long* plBytesPerLine, long lBitsPerPixel,
                         long lChannelSeq, long lWidth, long lHeight, long lXResolution, long lYResolution,
                         long* pStatus);

// The patch-code busy flag: set and cleared by the export, cleared by start-up and shut-down.
class PcrBusyFlag {
  public:
    void Set() { busy_.store(true); }
    void Clear() { busy_.store(false); }
    bool Busy() const { return busy_.load(); }

  private:
    std::atomic<bool> busy_{false};
};
PcrBusyFlag& pcrBusyFlag();
void pcrSetBusyFlag();
void pcrClearBusyFlag();

// The bar pattern of a type code, 0 for any other value; the type code of a pattern, 0 for an invalid one.
int32_t pcrPatternOfType(long type);
long pcrTypeOfPattern(int32_t pattern);
// Patterns with two or three wide bars.
inline bool pcrValidPattern(int32_t pattern) {
    return pattern >= 0 && pattern < 15 && ((0x7EE8 >> pattern) & 1) != 0;
}

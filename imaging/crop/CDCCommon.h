// Crop-and-deskew engine: pixel copies and the engine's allocation forwarders; its result codes and
// channel orders are in com/COMCodes.h.
#pragma once

#include <cstdint>

#include "com/COMCodes.h"
#include "core/Memory.h"
#include "core/debug.h"

// Bits of an output pixel for a source depth and output channel order, 0 when refused: 8 bits keeps
// gray (order 0), a colour source becomes 24 (order 1 or 3) or 32 (2, 4 or 5).
long cdcOutputBits(long srcBits, long dstSeq);
// Logs "Error!! text" and returns code.
int cdcFail(const char* text, int code);
// A wrapper's refusal of its arguments: logs it, sets *plStatus to status and returns ret.
long cdcRefuse(long* plStatus, long ret, long status);

// Copies or converts width x height pixels of src (srcBpp bytes, order srcSeq) into dst (dstBpp, dstSeq),
// rows first to last and each pixel read whole before it is written, so dst may be src when its pixel
// and row are not larger. A 3-byte side's fourth byte is its first. 1, or -2 for a refused order.
int cdcCopyPixels(const uint8_t* src, uint8_t* dst, int srcBpp, int srcSeq, int dstBpp, int dstSeq,
                  int64_t width, int64_t height, int64_t srcBpl, int64_t dstBpl);
// True when cdcCopyPixels of width x height pixels from src to dst would write over source bytes it has
// not read yet: the two overlap and dst starts after src, or its pixel or row is larger.
bool cdcCopyOverwritesSource(const uint8_t* src, const uint8_t* dst, int srcBpp, int dstBpp, int64_t width,
                             int64_t height, int64_t srcBpl, int64_t dstBpl);

// Blocks that leave the library (released with FreeMemory); working blocks (FreeMemoryInternal).
// Neither zero-fills.
void* cdcAllocateMemory(void* old, uint64_t size);
void* cdcAllocateMemoryInternal(void* old, uint64_t size);
// An output block (FreeMemory) of `size` bytes; logs the size asked for when it can't be had.
void* cdcAllocateOutput(uint64_t size);
// A zero-filled working block of count x size bytes; logs the size asked for when it can't be had.
void* cdcAllocateZeroed(uint64_t count, uint64_t size);

// The engine's own pseudo-random generator (the caller's rand() is left alone): one sequence per seed,
// values 0 .. 0x7FFF.
void cdcSrand(uint32_t seed);
int cdcRand();

// A zero-filled working block of `count` T (none for 0), released with a log line naming it.
template <typename T>
struct CdcBlock {
    T* p = nullptr;
    const char* name;
    CdcBlock(uint64_t count, const char* name_) : name(name_) { allocate(count); }
    // Allocates the block if it has none yet; false when it can't be had.
    bool allocate(uint64_t count) {
        if (p == nullptr && count > 0) p = static_cast<T*>(cdcAllocateZeroed(count, sizeof(T)));
        return p != nullptr;
    }
    ~CdcBlock() {
        if (p == nullptr) return;
        MDBG(0x80000009, "", "", "[%s:%d] %s In: Free memory-%s=%p\n", LM_HERE, name, static_cast<void*>(p));
        FreeMemoryInternal(p);
    }
    CdcBlock(const CdcBlock&) = delete;
    CdcBlock& operator=(const CdcBlock&) = delete;
};

#ifdef LUMETRA_TEST_HOOKS
// Makes the nth internal allocation from now fail (1 = the next one); 0 switches it off.
void cdcFailInternalAllocation(int64_t nth);
// True while the allocation asked to fail has not come yet.
bool cdcFailInternalAllocationPending();
#endif

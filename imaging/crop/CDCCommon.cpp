/*
 * Holds the small services the crop engine shares: pixel copies between channel orders, the test
 * whether such a copy may run in place, logged failures, allocation forwarders and a seeded random
 * generator. Output blocks and working blocks come from different allocators and have to be
 * released by the matching call.
 */
#include "crop/CDCCommon.h"

#include <algorithm>
#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {
#ifdef LUMETRA_TEST_HOOKS
int64_t gFailCountdown = 0;
#endif
}  // namespace

long cdcOutputBits(long srcBits, long dstSeq) {
    if (srcBits == 8) return dstSeq == 0 ? 8 : 0;
    if (dstSeq == 1 || dstSeq == 3) return 24;
    if (dstSeq == 2 || dstSeq == 4 || dstSeq == 5) return 32;
    return 0;
}

int cdcFail(const char* text, int code) {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! %s\n", LM_HERE, text);
    return code;
}

long cdcRefuse(long* plStatus, long ret, long status) {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    *plStatus = status;
    return ret;
}

int cdcCopyPixels(const uint8_t* src, uint8_t* dst, int srcBpp, int srcSeq, int dstBpp, int dstSeq,
                  int64_t width, int64_t height, int64_t srcBpl, int64_t dstBpl) {
    if (srcBpp == dstBpp && (srcSeq == dstSeq || srcBpp == 1)) {
        // Same place and same layout: the pixels are already where they belong.
        if (src == dst && srcBpl == dstBpl) return kCdcOk;
        // memmove copes with overlap inside a row. Overlap between rows depends on the
        // first-to-last order, which is what cdcCopyOverwritesSource judges.
        for (int64_t y = 0; y < height; ++y)
            std::memmove(dst + y * dstBpl, src + y * srcBpl, static_cast<size_t>(width * srcBpp));
        return kCdcOk;
    }
    int s[4] = {0, 0, 0, 0}, d[4] = {0, 0, 0, 0};
    if (cdcGetRGBChannelSequence(srcBpp, srcSeq, s) != kCdcOk ||
        cdcGetRGBChannelSequence(dstBpp, dstSeq, d) != kCdcOk)
        return kCdcWrongParam;
    // A 3-byte pixel has no fourth byte: its first stands in.
    if (srcBpp == 3) s[3] = 0;
    if (dstBpp == 3) d[3] = 0;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = src + y * srcBpl;
        uint8_t* out = dst + y * dstBpl;
        for (int64_t x = 0; x < width; ++x, in += srcBpp, out += dstBpp) {
            // All four channels are read before the first write; swapping red and blue in place
            // would otherwise read a byte already replaced.
            const uint8_t px[4] = {in[s[0]], in[s[1]], in[s[2]], in[s[3]]};
            for (int c = 0; c < std::min(dstBpp, 4); ++c) out[d[c]] = px[c];
        }
    }
    return kCdcOk;
}

bool cdcCopyOverwritesSource(const uint8_t* src, const uint8_t* dst, int srcBpp, int dstBpp, int64_t width,
                             int64_t height, int64_t srcBpl, int64_t dstBpl) {
    if (width < 1 || height < 1) return false;
    const auto s = reinterpret_cast<uintptr_t>(src), d = reinterpret_cast<uintptr_t>(dst);
    // The last row counts with its pixels and not its stride: 3 rows of 90 bytes at stride 100 end
    // at 290.
    const auto srcEnd = s + static_cast<uintptr_t>((height - 1) * srcBpl + width * srcBpp);
    const auto dstEnd = d + static_cast<uintptr_t>((height - 1) * dstBpl + width * dstBpp);
    if (dstEnd <= s || srcEnd <= d) return false;
    return d > s || dstBpp > srcBpp || dstBpl > srcBpl;
}

namespace {
uint32_t gRandState = 1;
}  // namespace

void cdcSrand(uint32_t seed) {
    gRandState = seed;
}

int cdcRand() {
    // The product wraps modulo 2^32 and bits 16 to 30 are returned; seed 1 gives 16838 first. The
    // state is shared by all callers, so a repeatable run starts with cdcSrand.
    gRandState = gRandState * 1103515245u + 12345u;
    return static_cast<int>((gRandState >> 16) & 0x7FFF);
}

void* cdcAllocateMemory(void* old, uint64_t size) {
    return AllocateMemory(old, size, 0);
}

void* cdcAllocateOutput(uint64_t size) {
    void* p = cdcAllocateMemory(nullptr, size);
    if (p == nullptr)
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(std::min<uint64_t>(size, 0xFFFFFFFFu)));
    return p;
}

void* cdcAllocateMemoryInternal(void* old, uint64_t size) {
#ifdef LUMETRA_TEST_HOOKS
    // With a countdown of 2 the next call passes and the one after it returns null; at 0 the hook
    // is idle.
    if (gFailCountdown > 0 && --gFailCountdown == 0) return nullptr;
#endif
    return AllocateMemoryInternal(old, size, 0);
}

void* cdcAllocateZeroed(uint64_t count, uint64_t size) {
    uint64_t bytes = 0;
    void* p = nullptr;
    // An overflowing product and a size of zero both skip the allocation and end in the logged
    // null below.
    if (MulSize(count, size, &bytes) && bytes > 0) p = cdcAllocateMemoryInternal(nullptr, bytes);
    if (p == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(std::min<uint64_t>(bytes, 0xFFFFFFFFu)));
        return nullptr;
    }
    std::memset(p, 0, static_cast<size_t>(bytes));
    return p;
}

#ifdef LUMETRA_TEST_HOOKS
void cdcFailInternalAllocation(int64_t nth) {
    gFailCountdown = nth > 0 ? nth : 0;
}
bool cdcFailInternalAllocationPending() {
    return gFailCountdown > 0;
}
#endif

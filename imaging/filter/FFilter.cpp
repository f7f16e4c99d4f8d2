// Filter entry operations: argument checks, the kernel radius from the resolution, the strength from a
// level 0..15, the destination block and the mapping of the worker's code to the library's codes.
#include "filter/FFilter.h"

#include <cstring>

#include "com/COMProject.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "include/Lumetra.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelEntry = 0x80000002;

// Tells the shared code which worker pair to call, and whether level 0 means a plain copy (Blur,
// Sharpen) or still runs the worker (UnsharpMask).
enum class Entry { Blur, Sharpen, UnsharpMask };

// The caller's arguments, still as long. The entry functions fill this by position, so the field
// order must match their brace lists: swapping two long fields would still compile. Narrowing to
// int waits for CallWorker, after RunEntry has checked the ranges.
struct FilterArgs {
    const uint8_t* pSrc;
    // In and out: *pDst is either the caller's own block or null, in which case RunEntry stores a
    // new block there.
    void** pDst;
    long bits;
    long seq;
    long width;
    long height;
    long stride;
    long xRes;
    long yRes;
    uint8_t level;
};

// The line comes from the caller, so the log names the check that failed and not this helper. A
// null pStatus is accepted because RunEntry also reports that very case through here.
long Refuse(const char* name, int line, long* pStatus, long result, long status) {
    MDBG(kLevelError, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, line, name);
    if (pStatus != nullptr) *pStatus = status;
    return result;
}

// Workers return 1 on success, hence the test for >= 0 and not for 0. A negative code without a
// branch of its own becomes ERR_UNKNOWN.
void MapWorker(int code, long* result, long* status) {
    if (code >= 0) {
        *result = 0, *status = 0;
    } else if (code == -10) {
        *result = ERR_BADVALUE, *status = SS_BADARGUMENT;
    } else if (code == -9) {
        *result = ERR_LOWMEMORY, *status = SS_LOWMEMORY;
    } else if (code == -4) {
        *result = ERR_NOTSUPPORT, *status = SS_BADMODE;
    } else if (code == -3) {
        *result = ERR_MODULEFAIL, *status = SS_UNKNOWN;
    } else if (code == -2) {
        *result = ERR_BADVALUE, *status = SS_ILLEGALDATA;
    } else {
        *result = ERR_UNKNOWN, *status = SS_ILLEGALDATA;
    }
}

// Needs arguments that passed RunEntry's checks: the casts to int rely on those limits, and bpp is
// then 1, 3 or 4, so both 24 and 32 bits go to the C3 worker. The stride is passed twice because
// the destination has the source's row layout.
int CallWorker(Entry entry, const FilterArgs& a, uint8_t* dst, int radius) {
    const int bpp = static_cast<int>(a.bits / 8);
    const int w = static_cast<int>(a.width), h = static_cast<int>(a.height), s = static_cast<int>(a.stride);
    const int level = a.level;
    switch (entry) {
        // Levels 1 to 15 give strengths 16 to 100.
        case Entry::Blur:
            return (bpp == 1 ? LMFBlur_8u_C1 : LMFBlur_8u_C3)(a.pSrc, dst, a.seq, 8, bpp, w, h, s, s, 2,
                                                              radius, 6 * level + 10);
        // Levels 1 to 15 give strengths 25 to 375.
        case Entry::Sharpen:
            return (bpp == 1 ? LMFSharpen_8u_C1 : LMFSharpen_8u_C3)(a.pSrc, dst, a.seq, 8, bpp, w, h, s, s, 2,
                                                                    radius, 25 * level);
        // A higher level lowers the threshold, with the division truncated: level 0 gives 28,
        // level 2 gives 28 - 10/3 = 25, level 15 gives 3. The amount is 80 from level 1 on and 0
        // at level 0.
        case Entry::UnsharpMask:
            return (bpp == 1 ? LMFUnsharpMask_8u_C1 : LMFUnsharpMask_8u_C3)(
                a.pSrc, dst, a.seq, 8, bpp, w, h, s, s, 2, radius, 28 - (5 * level) / 3, level >= 1 ? 80 : 0);
    }
    return -2;
}

// Shared body of the three entry functions: trace, check, find or allocate the destination,
// filter, then report.
long RunEntry(Entry entry, const char* name, const FilterArgs& a, long* pStatus) {
    // Tracing comes before the checks so that refused calls show their arguments too; pointers are
    // printed, not followed.
    MDBG(kLevelEntry, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, name);
    MDBG(kLevelEntry, "", "", "[%s:%d] %s In: pSrc=%p\n", __FILE_NAME__, __LINE__, name,
         static_cast<const void*>(a.pSrc));
    MDBG(kLevelEntry, "", "", "[%s:%d] %s In: lBitsPerPixel=%ld\n", __FILE_NAME__, __LINE__, name, a.bits);
    MDBG(kLevelEntry, "", "", "[%s:%d] %s In: lChannelSeq=%ld\n", __FILE_NAME__, __LINE__, name, a.seq);
    MDBG(kLevelEntry, "", "", "[%s:%d] %s In: lWidth=%ld\n", __FILE_NAME__, __LINE__, name, a.width);
    MDBG(kLevelEntry, "", "", "[%s:%d] %s In: lHeight=%ld\n", __FILE_NAME__, __LINE__, name, a.height);
    MDBG(kLevelEntry, "", "", "[%s:%d] %s In: lBytesPerLine=%ld\n", __FILE_NAME__, __LINE__, name, a.stride);
    MDBG(kLevelEntry, "", "", "[%s:%d] %s In: lXResolution=%ld\n", __FILE_NAME__, __LINE__, name, a.xRes);
    MDBG(kLevelEntry, "", "", "[%s:%d] %s In: lYResolution=%ld\n", __FILE_NAME__, __LINE__, name, a.yRes);
    MDBG(kLevelEntry, "", "",
         entry == Entry::UnsharpMask ? "[%s:%d] %s In: bySensitivity=%d\n" : "[%s:%d] %s In: byFilter=%d\n",
         __FILE_NAME__, __LINE__, name, a.level);
    // Has to be the first check, since the later refusals write through pStatus.
    if (pStatus == nullptr) return Refuse(name, __LINE__, nullptr, ERR_BADVALUE, 0);
    if (a.pSrc == nullptr || a.pDst == nullptr)
        return Refuse(name, __LINE__, pStatus, ERR_BADVALUE, SS_BADARGUMENT);
    if (a.bits != 8 && a.bits != 24 && a.bits != 32)
        return Refuse(name, __LINE__, pStatus, ERR_NOTSUPPORT, SS_BADMODE);
    // The width limit keeps a row of 4-byte pixels within int. The stride must hold a whole row,
    // e.g. 101 pixels of 24 bits need 303 bytes; this also rules out zero and negative strides.
    if (a.height < 1 || a.width < 1 || a.width > INT32_MAX / 4 || a.height > INT32_MAX ||
        a.stride > INT32_MAX || a.stride < (a.bits * a.width + 7) / 8)
        return Refuse(name, __LINE__, pStatus, ERR_BADVALUE, SS_ILLEGALDATA);
    if (a.level > 15) return Refuse(name, __LINE__, pStatus, ERR_BADVALUE, SS_ILLEGALDATA);
    // Applies to 8-bit gray as well, so gray callers must also pass 0 to 5.
    if (a.seq < 0 || a.seq > 5) return Refuse(name, __LINE__, pStatus, ERR_NOTSUPPORT, SS_BADMODE);
    const int radius = fFilterRadius(a.xRes, a.yRes);
    // Multiplied in 64 bits, as height and stride may each reach INT32_MAX.
    const uint64_t bytes = uint64_t(a.height) * uint64_t(a.stride);
    bool allocated = false;
    // A block supplied by the caller is used as it is and must hold height * stride bytes; its
    // size cannot be checked here.
    if (*a.pDst == nullptr) {
        *a.pDst = comAllocateMemory(nullptr, bytes);
        if (*a.pDst == nullptr) return Refuse(name, __LINE__, pStatus, ERR_LOWMEMORY, SS_LOWMEMORY);
        allocated = true;
    }
    auto* dst = static_cast<uint8_t*>(*a.pDst);
    long result = 0, status = 0;
    // Level 0 must bypass the blur worker, whose strength would still be 10. The copy takes whole
    // rows, padding included, and memmove allows the two buffers to overlap.
    if (a.level == 0 && entry != Entry::UnsharpMask) {
        if (dst != a.pSrc) std::memmove(dst, a.pSrc, bytes);
    } else {
        MapWorker(CallWorker(entry, a, dst, radius), &result, &status);
    }
    // Only a block allocated in this call is released, and *pDst returns to null so the caller is
    // not left with a freed pointer. A caller's own block stays theirs.
    if (result != 0 && allocated) {
        FreeMemory(*a.pDst);
        *a.pDst = nullptr;
    }
    MDBG(kLevelEntry, "", "", "[%s:%d] %s Out: *pDst=%p\n", __FILE_NAME__, __LINE__, name, *a.pDst);
    *pStatus = status;
    MDBG(kLevelEntry, "", "", "[%s:%d] %s Out: *pStatus=%ld\n", __FILE_NAME__, __LINE__, name, status);
    MDBG(kLevelEntry, "", "", "[%s:%d] %s MSGOut: %ld\n", __FILE_NAME__, __LINE__, name, result);
    return result;
}

}  // namespace

// Averages the two resolutions, divides by 200 rounding up, and adds 2, capped at 7. For 300 x
// 300: (300 + 199) / 200 = 2, radius 4; averages above 800 give 7.
int fFilterRadius(long xRes, long yRes) {
    long m = (((xRes + yRes) >> 1) + 199) / 200;
    // An average of zero or less counts as the lowest step, so the radius is never below 3.
    if (m * 200 <= 0) m = 1;
    return static_cast<int>(m + 2 < 7 ? m + 2 : 7);
}

long fBlur(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight,
           long lBytesPerLine, long lXResolution, long lYResolution, uint8_t byFilter, long* pStatus) {
    // __func__ is taken here so that the log carries the public function's name, not RunEntry's.
    return RunEntry(Entry::Blur, __func__,
                    {pSrc, pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine, lXResolution,
                     lYResolution, byFilter},
                    pStatus);
}

long fSharpen(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
              long lHeight, long lBytesPerLine, long lXResolution, long lYResolution, uint8_t byFilter,
              long* pStatus) {
    return RunEntry(Entry::Sharpen, __func__,
                    {pSrc, pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine, lXResolution,
                     lYResolution, byFilter},
                    pStatus);
}

long fUnsharpMask(const uint8_t* pSrc, void** pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
                  long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                  uint8_t bySensitivity, long* pStatus) {
    return RunEntry(Entry::UnsharpMask, __func__,
                    {pSrc, pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine, lXResolution,
                     lYResolution, bySensitivity},
                    pStatus);
}

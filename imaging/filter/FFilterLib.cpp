// Filter workers: a blurred copy by convolution with a fixed kernel, combined with the source per pixel.
// Weights k = percent * 4096 / 100; colour pixels are filtered on Y of a YCbCr copy (lChannelSeq 1..5)
// or channel by channel (0). The dispatchers at the end pick the worker for a pixel size.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "com/COMProject.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "filter/FConvolveWide.h"
#include "filter/FFilter.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelTrace = 0x80000003;

// The two masks split pixels at the same threshold in opposite ways: UnsharpMask changes those
// that differ from the blur by at least the threshold, UnblurMask those that differ by less.
enum class Rule { Blur, Sharpen, UnsharpMask, UnblurMask };

// Each exported worker builds one of these and hands it by reference through Worker to RunWorker,
// so one body serves all eight. `name` is a bare pointer, filled there from __func__, whose static
// storage outlives the call.
struct WorkerCall {
    const char* name;
    Rule rule;
    bool colour;
    int threshold;  // masks only
    // RunWorker accepts 0..100 for Blur and 0..400 for the other rules, so k reaches 4096 or
    // 16384.
    int amount;     // strength or amount, percent
};

// Weighted mean of source and blur in 1/4096 units, with 2048 added to round to nearest. At 50
// percent k is 2048, so s = 100 and b = 60 give 329728 >> 12 = 80. There is no lower clamp: k must
// stay within 0..4096, where neither weight is negative.
int Blend(int k, int s, int b) {
    return std::min((k * b + (4096 - k) * s + 2048) >> 12, 255);
}

// Adds k/4096 of the difference from the blur back onto the source. At 200 percent k is 8192: s =
// 120, b = 100 gives 120 + 40 = 160, while s = 10, b = 30 gives 10 - 40, clamped to 0. Both clamps
// are needed because the result can overshoot at either end.
int Sharpen(int k, int s, int b) {
    return std::clamp(s + ((k * (s - b) + 2048) >> 12), 0, 255);
}

// The per-pixel rule; `below` is the threshold test of the masks.
int Apply(const WorkerCall& call, int k, int s, int b, bool below) {
    switch (call.rule) {
        case Rule::Blur:
            return Blend(k, s, b);
        case Rule::Sharpen:
            return Sharpen(k, s, b);
        case Rule::UnsharpMask:
            return below ? s : Sharpen(k, s, b);
        case Rule::UnblurMask:
            // Same formula as Blend but clamped on both sides: above 100 percent the source weight
            // 4096 - k turns negative and the result runs past the blur. With k = 8192, s = 40 and
            // b = 10 it comes to -20, which becomes 0.
            return below ? std::clamp((k * b + (4096 - k) * s + 2048) >> 12, 0, 255) : s;
    }
    // Reached only if the rule holds a value outside the enum; the pixel is then left unchanged.
    return s;
}

// The per-pixel rule over one-byte rows, a loop per rule that the compiler vectorises; compiled once for
// the baseline processor and once for AVX2, chosen at run time (integer arithmetic: the same bytes).
template <Rule R>
__attribute__((always_inline)) inline void CombineRowsBody(const uint8_t* src, const uint8_t* blurred,
                                                           uint8_t* dst, int width, int height, int srcStride,
                                                           int dstStride, int k, int threshold) {
    // The body has to be inlined into both wrappers below, since code is compiled for the
    // instruction set of the function it ends up in; an out-of-line copy would stay baseline even
    // when called from the AVX2 one. With R a compile-time constant, the switch in Apply folds to
    // one case and the loop carries no branch on the rule.
    const WorkerCall call{"", R, false, threshold, 0};
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* s = src + y * srcStride;
        // The blurred plane is stepped by srcStride because RunWorker allocates it with the row
        // layout of the source; dstStride applies to dst alone.
        const uint8_t* b = blurred + y * srcStride;
        uint8_t* d = dst + y * dstStride;
        for (int x = 0; x < width; ++x) {
            const int sv = s[x], bv = b[x];
            // The test is strict, so threshold 0 is below for no pixel and 256 for every pixel,
            // the largest byte difference being 255. Blur and Sharpen ignore it.
            d[x] = static_cast<uint8_t>(Apply(call, k, sv, bv, std::abs(sv - bv) < threshold));
        }
    }
}

template <Rule R>
void CombineRows(const uint8_t* src, const uint8_t* blurred, uint8_t* dst, int width, int height,
                 int srcStride, int dstStride, int k, int threshold) {
    CombineRowsBody<R>(src, blurred, dst, width, height, srcStride, dstStride, k, threshold);
}

// May run only on a processor with AVX2, as the compiler is free to use those instructions
// anywhere in it. CombineRule makes that choice; call it through there.
template <Rule R>
__attribute__((target("avx2"))) void CombineRowsAvx2(const uint8_t* src, const uint8_t* blurred, uint8_t* dst,
                                                     int width, int height, int srcStride, int dstStride,
                                                     int k, int threshold) {
    CombineRowsBody<R>(src, blurred, dst, width, height, srcStride, dstStride, k, threshold);
}

template <Rule R>
void CombineRule(const uint8_t* src, const uint8_t* blurred, uint8_t* dst, int width, int height,
                 int srcStride, int dstStride, int k, int threshold) {
    (lumetra_filter::UseAvx2() ? CombineRowsAvx2<R> : CombineRows<R>)(src, blurred, dst, width, height,
                                                                      srcStride, dstStride, k, threshold);
}

// Turns the run-time rule into a template argument once per image instead of once per pixel. Blur
// and Sharpen pass threshold 0 because Apply does not look at `below` for them.
void CombineGray(const WorkerCall& call, const uint8_t* src, const uint8_t* blurred, uint8_t* dst, int width,
                 int height, int srcStride, int dstStride) {
    // The integer division truncates: 33 percent gives 135168 / 100 = 1351, and 100 percent gives
    // exactly 4096, a full replacement by the blur in Blend. RunWorker computes the same k for
    // colour pixels, so change both together.
    const int k = call.amount * 4096 / 100;
    switch (call.rule) {
        case Rule::Blur:
            return CombineRule<Rule::Blur>(src, blurred, dst, width, height, srcStride, dstStride, k, 0);
        case Rule::Sharpen:
            return CombineRule<Rule::Sharpen>(src, blurred, dst, width, height, srcStride, dstStride, k, 0);
        case Rule::UnsharpMask:
            return CombineRule<Rule::UnsharpMask>(src, blurred, dst, width, height, srcStride, dstStride, k,
                                                  call.threshold);
        case Rule::UnblurMask:
            return CombineRule<Rule::UnblurMask>(src, blurred, dst, width, height, srcStride, dstStride, k,
                                                 call.threshold);
    }
}

// Logs a refusal and passes the code through, so that callers can return it in one statement. The
// line comes in as an argument because __LINE__ here would name this function instead of the
// failed check. Only the message text depends on the rule.
int Fail(const WorkerCall& call, int line, int code) {
    if (call.rule == Rule::Blur || (call.rule == Rule::UnblurMask && call.colour))
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", __FILE_NAME__, line, call.name);
    else
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, line, call.name);
    return code;
}

int NoMemory(const WorkerCall& call, int line) {
    if (call.rule == Rule::Blur && call.colour)
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Allocate memory failed!!\n", __FILE_NAME__, line,
             call.name);
    else
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, line, call.name);
    return -9;
}

// Checks everything first, then blurs into a private buffer, combines that with the source into
// dst, and for luminance converts dst back. Returns 1 on success, -10 for a null image, -2 for a
// bad parameter, -9 when a buffer cannot be had, or the failing helper's own code.
int RunWorker(const WorkerCall& call, const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp,
              int width, int height, int srcStride, int dstStride, int type, int radius) {
    const bool mask = call.rule == Rule::UnsharpMask || call.rule == Rule::UnblurMask;
    // Blur stops at 100 percent since Blend has no lower clamp; a larger k could go negative there
    // and wrap when cast to a byte.
    const int maxAmount = call.rule == Rule::Blur ? 100 : 400;
    if (src == nullptr || dst == nullptr) return Fail(call, __LINE__, -10);
    const bool bppOk = call.colour ? (bpp == 3 || bpp == 4) : bpp == 1;
    if (bits != 8 || !bppOk || width <= 0 || height <= 0 || srcStride <= 0 || dstStride <= 0)
        return Fail(call, __LINE__, -2);
    // Widened to 64 bits before multiplying so that a huge width cannot overflow and slip past the
    // check. Strides were already required to be positive, so bottom-up images are refused.
    if (int64_t{srcStride} < int64_t{width} * bpp || int64_t{dstStride} < int64_t{width} * bpp)
        return Fail(call, __LINE__, -2);
    // seq matters for colour pixels only; the one-byte workers accept whatever value they are
    // given.
    if (call.colour && (seq < 0 || seq > 5)) return Fail(call, __LINE__, -2);
    if (type != 1 && type != 2) return Fail(call, __LINE__, -2);
    if (radius < 1 || radius > 7) return Fail(call, __LINE__, -2);
    if (call.amount < 0 || call.amount > maxAmount) return Fail(call, __LINE__, -2);
    // The top value 256 lies one above the largest byte difference, so a caller can select every
    // pixel.
    if (mask && (call.threshold < 0 || call.threshold > 256)) return Fail(call, __LINE__, -2);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bpp);
    // With k = 0 each rule returns the source pixel, so a plain copy gives the result without
    // buffers or the rounding of a YCbCr round trip. Here all bpp bytes of a pixel are copied, and
    // bytes beyond rowBytes in a destination row are left alone.
    if (call.amount == 0) {
        if (src != dst)
            for (int64_t y = 0; y < height; ++y)
                std::memmove(dst + y * dstStride, src + y * srcStride, rowBytes);
        return 1;
    }
    // 225 is the 15 x 15 kernel of radius 7, the largest radius let through above. Raising that
    // limit means enlarging this array as well.
    int32_t kernel[225];
    int32_t kw = 0, kh = 0, taps = 0;
    const int made = fGetFixedFilter(kernel, &kw, &kh, &taps, type, radius, 12);
    if (made <= 0) return made;
    // Sized by srcStride, so a pixel has the same offset in the source, the YCbCr copy and the
    // blurred plane.
    const uint64_t bytes = uint64_t(height) * uint64_t(srcStride);
    auto* blurred = static_cast<uint8_t*>(comAllocateMemoryInternal(nullptr, bytes));
    if (blurred == nullptr) return NoMemory(call, __LINE__);
    const bool luminance = call.colour && seq >= 1;
    uint8_t* ycc = nullptr;
    // What the filter reads: the caller's pixels, or the YCbCr copy in luminance mode. The
    // combining loop takes its source bytes from here too, so in that mode dst first receives
    // YCbCr.
    const uint8_t* work = src;
    if (luminance) {
        ycc = static_cast<uint8_t*>(comAllocateMemoryInternal(nullptr, bytes));
        if (ycc == nullptr) {
            FreeMemoryInternal(blurred);
            return NoMemory(call, __LINE__);
        }
        const int converted =
            fConvertRGBToYCbCr_8u_C3(src, ycc, seq, 8, bpp, width, height, srcStride, srcStride, 16);
        if (converted <= 0) {
            FreeMemoryInternal(blurred);
            FreeMemoryInternal(ycc);
            return converted;
        }
        work = ycc;
    }
    const int channels = call.colour && !luminance ? 3 : 1;
    int result = 1;
    // Each pass filters one interleaved channel: the pointers start at byte c and the convolution
    // steps by bpp. Luminance and gray need a single pass over byte 0. The first failure ends the
    // loop, and dst is then never written.
    for (int c = 0; c < channels && result > 0; ++c)
        result = fConvolveAtCenter_8u(work + c, blurred + c, kernel, kw, kh, taps, 8, bpp, width, height,
                                      srcStride, srcStride, 12);
    if (result > 0 && !call.colour) {
        CombineGray(call, work, blurred, dst, width, height, srcStride, dstStride);
    } else if (result > 0) {
        const int k = call.amount * 4096 / 100;
        // The blur is complete in its own buffer before the first write to dst, so filtering in
        // place with equal strides still reads unmodified source pixels.
        for (int64_t y = 0; y < height; ++y) {
            const uint8_t* s = work + y * srcStride;
            const uint8_t* b = blurred + y * srcStride;
            uint8_t* d = dst + y * dstStride;
            for (int64_t x = 0; x < width; ++x, s += bpp, b += bpp, d += bpp) {
                bool below = false;
                if (mask) {
                    int diff = 0;
                    for (int c = 0; c < channels; ++c) diff += std::abs(s[c] - b[c]);
                    // Three separate channels share one decision, taken on the sum of their
                    // differences. At bpp 3 and threshold 10 the limit is 30: differences 12, 9
                    // and 8 sum to 29 and count as below for all three, though 12 alone exceeds
                    // 10.
                    below = diff < call.threshold * (channels == 3 ? bpp : 1);
                }
                uint8_t out[3];
                for (int c = 0; c < channels; ++c)
                    out[c] = static_cast<uint8_t>(Apply(call, k, s[c], b[c], below));
                // In luminance mode only Y was filtered, and bytes 1 and 2 of the blurred plane
                // were never filled. Cb and Cr therefore come unchanged from the YCbCr copy.
                for (int c = channels; c < (call.colour ? 3 : 1); ++c) out[c] = s[c];
                // Three bytes go out even when bpp is 4; this step does not touch the fourth byte
                // of dst.
                std::memcpy(d, out, call.colour ? 3 : 1);
            }
        }
        // Runs in place on dst, which works because the conversion reads a whole pixel before it
        // writes one. Its result becomes the worker's result.
        if (luminance)
            result = fConvertYCbCrToRGB_8u_C3(dst, dst, seq, 8, bpp, width, height, dstStride, dstStride, 16);
    }
    FreeMemoryInternal(blurred);
    FreeMemoryInternal(ycc);
    return result;
}

// Keeps the trace calls outside RunWorker, so each of its many early returns still gets its
// closing log entry with the result.
int Worker(const WorkerCall& call, const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width,
           int height, int srcStride, int dstStride, int type, int radius) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, call.name);
    const int result =
        RunWorker(call, src, dst, seq, bits, bpp, width, height, srcStride, dstStride, type, radius);
    MDBG(kLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, call.name, result);
    return result;
}

}  // namespace

// __func__ must be taken here rather than in Worker, as it is what puts this function's own name
// into the log. The 0 fills the threshold, which Blur does not use.
int LMFBlur_8u_C1(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                  int srcStride, int dstStride, int type, int radius, int strength) {
    return Worker({__func__, Rule::Blur, false, 0, strength}, src, dst, seq, bits, bpp, width, height,
                  srcStride, dstStride, type, radius);
}

int LMFSharpen_8u_C1(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                     int srcStride, int dstStride, int type, int radius, int strength) {
    return Worker({__func__, Rule::Sharpen, false, 0, strength}, src, dst, seq, bits, bpp, width, height,
                  srcStride, dstStride, type, radius);
}

// threshold comes before amount, and both are int, so swapped arguments compile without complaint.
// Amount may go up to 400, threshold up to 256.
int LMFUnsharpMask_8u_C1(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                         int srcStride, int dstStride, int type, int radius, int threshold, int amount) {
    return Worker({__func__, Rule::UnsharpMask, false, threshold, amount}, src, dst, seq, bits, bpp, width,
                  height, srcStride, dstStride, type, radius);
}

// Smooths small differences and keeps edges. With threshold 8 and amount 100, s = 100 and b = 95
// gives 95, while s = 100 and b = 80 stays 100.
int LMFUnblurMask_8u_C1(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                        int srcStride, int dstStride, int type, int radius, int threshold, int amount) {
    return Worker({__func__, Rule::UnblurMask, false, threshold, amount}, src, dst, seq, bits, bpp, width,
                  height, srcStride, dstStride, type, radius);
}

int LMFBlur_8u_C3(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                  int srcStride, int dstStride, int type, int radius, int strength) {
    return Worker({__func__, Rule::Blur, true, 0, strength}, src, dst, seq, bits, bpp, width, height,
                  srcStride, dstStride, type, radius);
}

// For seq 0 the three channels are sharpened independently; for 1..5 only Y changes, and Cb and Cr
// keep their converted values.
int LMFSharpen_8u_C3(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                     int srcStride, int dstStride, int type, int radius, int strength) {
    return Worker({__func__, Rule::Sharpen, true, 0, strength}, src, dst, seq, bits, bpp, width, height,
                  srcStride, dstStride, type, radius);
}

int LMFUnsharpMask_8u_C3(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                         int srcStride, int dstStride, int type, int radius, int threshold, int amount) {
    return Worker({__func__, Rule::UnsharpMask, true, threshold, amount}, src, dst, seq, bits, bpp, width,
                  height, srcStride, dstStride, type, radius);
}

int LMFUnblurMask_8u_C3(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                        int srcStride, int dstStride, int type, int radius, int threshold, int amount) {
    return Worker({__func__, Rule::UnblurMask, true, threshold, amount}, src, dst, seq, bits, bpp, width,
                  height, srcStride, dstStride, type, radius);
}

namespace {

// Signature shared by the workers up to radius; Tail holds what follows, one int for Blur and
// Sharpen and two for the masks.
template <typename... Tail>
using WorkerOf = int (*)(const uint8_t*, uint8_t*, long, int, int, int, int, int, int, int, int, Tail...);

// The dispatchers' common frame: log, refuse a layout no worker takes, else run the worker for the pixel
// size (`one` for one byte, `colour` for three or four) and return its result.
template <typename... Tail>
int Dispatch(const char* name, WorkerOf<Tail...> one, WorkerOf<Tail...> colour, const uint8_t* src,
             uint8_t* dst, long seq, int bits, int bpp, int width, int height, int srcStride, int dstStride,
             uint64_t handle, int32_t offset, int type, int radius, Tail... tail) {
    MDBG(kLevelTrace, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, name);
    int result = 0;
    // The offset counts only when handle is non-zero: with width 640, offset 639 passes and 640 is
    // refused. Neither value goes on to the worker. A refusal here gives -4, unlike the worker's
    // -2; null pointers, sizes and strides are left for the worker to check.
    if (bits != 8 || (bpp != 1 && bpp != 3 && bpp != 4) || (handle != 0 && offset >= width)) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, __LINE__, name);
        result = -4;
    } else {
        result = (bpp == 1 ? one : colour)(src, dst, seq, bits, bpp, width, height, srcStride, dstStride,
                                           type, radius, tail...);
    }
    MDBG(kLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, name, result);
    return result;
}

}  // namespace

// The <int> must list the parameters after radius in both workers; here that is strength alone.
int LMFBlur(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
            int srcStride, int dstStride, uint64_t handle, uint64_t /*unused*/, int32_t offset, int type,
            int radius, int strength) {
    return Dispatch<int>(__func__, LMFBlur_8u_C1, LMFBlur_8u_C3, src, dst, seq, bits, bpp, width, height,
                         srcStride, dstStride, handle, offset, type, radius, strength);
}

int LMFSharpen(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
               int srcStride, int dstStride, uint64_t handle, uint64_t /*unused*/, int32_t offset, int type,
               int radius, int strength) {
    return Dispatch<int>(__func__, LMFSharpen_8u_C1, LMFSharpen_8u_C3, src, dst, seq, bits, bpp, width,
                         height, srcStride, dstStride, handle, offset, type, radius, strength);
}

// Two ints in the tail, threshold then amount, in the order the mask workers declare them.
int LMFUnsharpMask(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                   int srcStride, int dstStride, uint64_t handle, uint64_t /*unused*/, int32_t offset,
                   int type, int radius, int threshold, int amount) {
    return Dispatch<int, int>(__func__, LMFUnsharpMask_8u_C1, LMFUnsharpMask_8u_C3, src, dst, seq, bits, bpp,
                              width, height, srcStride, dstStride, handle, offset, type, radius, threshold,
                              amount);
}

int LMFUnblurMask(const uint8_t* src, uint8_t* dst, long seq, int bits, int bpp, int width, int height,
                  int srcStride, int dstStride, uint64_t handle, uint64_t /*unused*/, int32_t offset,
                  int type, int radius, int threshold, int amount) {
    return Dispatch<int, int>(__func__, LMFUnblurMask_8u_C1, LMFUnblurMask_8u_C3, src, dst, seq, bits, bpp,
                              width, height, srcStride, dstStride, handle, offset, type, radius, threshold,
                              amount);
}

/*
 * Picks the output resolution from the page length, derives the scaled size, and resamples along
 * one path for each output mode. Black and white turns a 24-bit page to gray, resizes it and
 * thresholds last; gray output leaves out the threshold, and colour is resized directly. Size and
 * status are written before the mode is looked at, so a refused page still reports them.
 * Intermediate blocks are released here, while the block in *pDes is left to the caller.
 */
#include "ar/ARanalysis.h"

#include <cstring>

#include "core/Convert.h"
#include "core/Memory.h"
#include "core/Resize.h"

namespace {

constexpr int kResizeMethod = 3;
constexpr uint8_t kBwThreshold = 128;
constexpr uint8_t kBwWhite = 255;
constexpr uint32_t kZeroFill = 0x40;

// Gray copy of a 24-bit page in a new zero-filled block of width x lines bytes; null when memory fails.
uint8_t* GrayWork(const uint8_t* src, uint32_t width, uint32_t lines, NIDATA* pNi, long* result) {
    auto* work = static_cast<uint8_t*>(AllocateMemory(nullptr, uint64_t{width} * lines, kZeroFill));
    if (work == nullptr) {
        *result = ERR_LOWMEMORY;
        return nullptr;
    }
    // Works on a copy of the block, so the depth and size set for Color2Gray do not change the
    // caller's description of the page.
    NIDATA ni = *pNi;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = width;
    ni.InImage.Line = lines;
    *result = Color2Gray(work, src, &ni);
    // On failure the block is released here; the caller has to free it only when the return is not
    // null.
    if (*result != 0) {
        FreeMemory(work);
        return nullptr;
    }
    return work;
}

long MapResize(long result) {
    return result == -1012 ? long{ERR_LOWMEMORY} : result;
}

}  // namespace

long arAutoResolution(const uint8_t* src, uint32_t width, uint32_t lines, uint32_t resolution,
                      uint32_t bitsPerPixel, uint32_t /*pageNumber*/, void** pDes, uint32_t* outWidth,
                      uint32_t* outLines, uint16_t outMode, NIDATA* pNi, long* status) {
    pNi->OutImage.Option = 0;
    // Compares length with limit without dividing: at 300 dpi the limit is 300 * 157 = 47100, so
    // 1855 lines (47117) are long and 1854 (47091.6) are not.
    const bool longPage =
        static_cast<double>(lines) * 25.4 >= static_cast<double>(resolution) * kArLongPageMm;
    const uint32_t target = longPage ? 200 : 300;
    *status = target;
    // The product is made in 64 bits and the quotient truncated: 2480 pixels from 300 to 200 dpi
    // give 1653. `resolution` must not be 0.
    const uint32_t w = static_cast<uint32_t>(uint64_t{width} * target / resolution);
    const uint32_t h = static_cast<uint32_t>(uint64_t{lines} * target / resolution);
    *outWidth = w;
    *outLines = h;
    auto** dst = reinterpret_cast<uint8_t**>(pDes);
    const int mode = pNi->InImage.ScanMode & 0x7F;

    if (outMode == LM_MODE_BW) {
        if (bitsPerPixel != 8 && bitsPerPixel != 24) return ERR_NOTSUPPORT;
        long result = 0;
        uint8_t* work = nullptr;
        const uint8_t* gray = src;
        if (bitsPerPixel == 24) {
            work = GrayWork(src, width, lines, pNi, &result);
            if (work == nullptr) return result;
            gray = work;
        }
        uint8_t* resized = nullptr;
        result = ResizeImage(gray, width, lines, width, LM_MODE_GRAY, &resized, w, h, w, LM_MODE_GRAY, 8,
                             kResizeMethod);
        // Freed before the result is tested, so success and failure both release the gray copy.
        if (work != nullptr) FreeMemory(work);
        if (result != 0) return MapResize(result);
        const uint64_t rowBytes = (uint64_t{w} + 7) / 8;
        // A block supplied by the caller is used as it is and must hold rowBytes * h bytes.
        if (*dst == nullptr) {
            *dst = static_cast<uint8_t*>(AllocateMemory(nullptr, rowBytes * h, kZeroFill));
            if (*dst == nullptr) {
                FreeMemory(resized);
                return ERR_LOWMEMORY;
            }
        }
        result = Gray2BW(*dst, resized, h, w, static_cast<long>(rowBytes), kBwThreshold, kBwWhite);
        FreeMemory(resized);
        pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(rowBytes);
        return result;
    }
    if (outMode == LM_MODE_GRAY) {
        if (bitsPerPixel == 8) {
            return MapResize(ResizeImage(src, width, lines, width, LM_MODE_GRAY, dst, w, h, w, LM_MODE_GRAY,
                                         8, kResizeMethod));
        }
        if (bitsPerPixel != 24) return 0;
        long result = 0;
        uint8_t* work = GrayWork(src, width, lines, pNi, &result);
        if (work == nullptr) return result;
        result = ResizeImage(work, width, lines, width, LM_MODE_GRAY, dst, w, h, w, LM_MODE_GRAY, 8,
                             kResizeMethod);
        FreeMemory(work);
        return MapResize(result);
    }
    if (outMode == LM_MODE_RGB && bitsPerPixel == 24) {
        return MapResize(ResizeImage(src, width, lines, uint64_t{width} * 3, mode == 0 ? LM_MODE_RGB : mode,
                                     dst, w, h, uint64_t{w} * 3, LM_MODE_RGB, 24, kResizeMethod));
    }
    if (outMode == LM_MODE_RGB && bitsPerPixel == 8) {
        *outWidth = width;
        *outLines = lines;
        *status = 300;
        // The page keeps its size here, one byte per pixel, so the copy needs no factor of 3. The
        // block is filled although the call reports ERR_NOTSUPPORT, and the caller still has to
        // free it.
        const uint64_t size = uint64_t{width} * lines;
        if (*dst == nullptr) {
            *dst = static_cast<uint8_t*>(AllocateMemory(nullptr, size, 0));
            if (*dst == nullptr) return ERR_LOWMEMORY;
        }
        std::memcpy(*dst, src, size);
        return ERR_NOTSUPPORT;
    }
    return 0;
}

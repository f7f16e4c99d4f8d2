// What the image library's entry points and the drivers' JPEG-only edition share: the channel sequence
// of a colour mode, the region a raw image's InImage describes, and the exit line of a JPEG entry point.
#pragma once

#include <cstdint>

#include "core/ImageSize.h"
#include "core/debug.h"
#include "include/Lumetra.h"

// The compression byte of OutImage.Gray and OutImage.Color that asks JPEG.
constexpr uint8_t kJpegCompression = 2;
// Level of the JPEG entry points' reset lines.
constexpr uint32_t kLevelReset = 0x80000002;

// Entry and exit lines of the JPEG entry points name their source "Interface".
#define LM_IF "Interface", __LINE__, __func__

// The exit of a JPEG entry point: writes the status, runs the end hook (may be null) and logs the exit
// line of `function`.
inline long JpegEntryFinish(long result, long status, long* plStatus, void (*hook)(), int line,
                            const char* function) {
    if (plStatus != nullptr) *plStatus = status;
    if (hook != nullptr) hook();
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Msg=%d, Status=%d\n", "Interface", line, function,
         static_cast<int>(result), static_cast<int>(status));
    return result;
}

// Channel sequence code of a colour mode; `deepSource`: the source is known to be 24 or 32 bits.
inline long ChannelSequence(uint8_t mode, bool deepSource = false) {
    switch (mode) {
        case LM_MODE_RGB:
            return LM_SEQ_RGB;
        case LM_MODE_RGBX:
            return LM_SEQ_RGBX;
        case LM_MODE_XRGB:
            return LM_SEQ_XRGB;
        default:
            return deepSource ? LM_SEQ_RGB : LM_SEQ_ONE;
    }
}

// Row distance of the region entry points: the larger of BytesPerLine and the row of Pixel pixels.
inline uint64_t RegionStride(const NIINIMAGE& in) {
    const uint64_t packed = RowBytes(in.Pixel, in.BitsPerPixel);
    return in.BytesPerLine > packed ? in.BytesPerLine : packed;
}
// First byte of the region at (x, y).
inline const unsigned char* RegionStart(const void* src, const NIINIMAGE& in) {
    const uint64_t offset = uint64_t{in.y} * RegionStride(in) + RowBytes(in.x, in.BitsPerPixel);
    return static_cast<const unsigned char*>(src) + offset;
}

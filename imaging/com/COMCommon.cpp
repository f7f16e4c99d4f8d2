// Position tables (source index per destination index, fixed point with `shift` fraction bits), channel
// order lookup, gray (76 R + 150 G + 29 B + 128) >> 8 and its inverse, nearest-neighbour scaling.
#include "com/COMCommon.h"

#include <algorithm>

#include "com/COMCodes.h"
#include "com/COMProject.h"
#include "core/debug.h"

namespace {

int Wrong() {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
    return kCdcWrongParam;
}

// Shared precondition of the pixel routines. Only 8-bit samples and positive strides pass, so a
// bottom-up image cannot be given as a negative stride. The strides are not compared with the row
// size: the caller must see that each covers width times bytes per pixel.
bool BadGeometry(const uint8_t* src, const uint8_t* dst, int bits, int bpp, int order, int width, int height,
                 int srcStride, int dstStride) {
    return src == nullptr || dst == nullptr || bits != 8 || (bpp != 1 && bpp != 3 && bpp != 4) || order < 0 ||
           order > 5 || width < 1 || height < 1 || srcStride < 1 || dstStride < 1;
}

}  // namespace

// For 3 channels the lookup still writes a fourth entry, so pnIndex needs room for four ints, not
// three.
int comGetRGBChannelSequence(int nChannels, int lChannelSeq, int* pnIndex) {
    return cdcGetRGBChannelSequence(nChannels, lChannelSeq, pnIndex);
}

// `positions` points at entry 0, not at the start of the allocation: the caller must own `pad`
// more ints before it and after entry dstCount - 1.
int comGetPosition(int* positions, int dstRes, int srcRes, int dstCount, int srcCount, int pad, int shift) {
    if (dstCount < 1 || positions == nullptr || pad < 0 || srcCount < 1 || shift < 0 || shift > 30)
        return Wrong();
    if (dstRes == srcRes && dstRes != 0 && dstCount == srcCount) {
        for (int i = 0; i < dstCount; ++i) positions[i] = i;
    } else {
        const int64_t one = int64_t{1} << shift;
        // Source pixels per destination pixel; without both resolutions the ratio of the counts
        // stands in. At shift 12, from 300 to 200 dpi, the step is 4096 * 300 / 200 = 6144, and
        // with half = 2048 entries 0 to 3 become 0, 2, 3, 5.
        const int64_t step = dstRes == 0 || srcRes == 0 ? one * srcCount / dstCount : one * srcRes / dstRes;
        const int64_t half = shift > 0 ? one / 2 : 0;
        // The cap matters when rounding passes the end: 10 pixels at 100 dpi spread to 20 at 200
        // dpi give entry 19 = (2048 + 19 * 2048) >> 12 = 10, held at 9.
        for (int i = 0; i < dstCount; ++i)
            positions[i] = static_cast<int>(std::min<int64_t>((half + i * step) >> shift, srcCount - 1));
    }
    for (int p = 1; p <= pad; ++p) {
        positions[-p] = positions[0];
        positions[dstCount - 1 + p] = positions[dstCount - 1];
    }
    return kCdcOk;
}

int comConvertGraytoRGB(const uint8_t* src, uint8_t* dst, int bits, int dstBpp, int order, int width,
                        int height, int srcStride, int dstStride) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (BadGeometry(src, dst, bits, dstBpp, order, width, height, srcStride, dstStride)) return Wrong();
    int offs[4] = {0, 0, 0, 0};
    // BadGeometry lets order 5 through with 3-byte pixels; this lookup is what refuses it.
    const int r = comGetRGBChannelSequence(dstBpp, order, offs);
    if (r != kCdcOk) return r;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        if (dstBpp == 1) {
            if (in != out) std::copy(in, in + width, out);
            continue;
        }
        // Only the three colour bytes are written, so the fourth byte of a 4-byte pixel keeps what
        // dst held. Here dst must not be src: the first pixel written would overwrite gray values
        // not yet read.
        for (int64_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) out[x * dstBpp + offs[c]] = in[x];
    }
    MDBG(0x80000001, "", "", "[%s:%d] %s Out\n", LM_HERE);
    return kCdcOk;
}

int comConvertRGBtoGray(const uint8_t* src, uint8_t* dst, int bits, int srcBpp, int order, int width,
                        int height, int srcStride, int dstStride) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (BadGeometry(src, dst, bits, srcBpp, order, width, height, srcStride, dstStride)) return Wrong();
    int offs[4] = {0, 0, 0, 0};
    const int r = comGetRGBChannelSequence(srcBpp, order, offs);
    if (r != kCdcOk) return r;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        if (srcBpp == 1) {
            if (in != out) std::copy(in, in + width, out);
            continue;
        }
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t* p = in + x * srcBpp;
            // The weights sum to 255, so white gives (255 * 255 + 128) >> 8 = 254.
            const int g = (76 * p[offs[0]] + 150 * p[offs[1]] + 29 * p[offs[2]] + 128) >> 8;
            out[x] = static_cast<uint8_t>(std::clamp(g, 0, 255));
        }
    }
    MDBG(0x80000001, "", "", "[%s:%d] %s Out\n", LM_HERE);
    return kCdcOk;
}

int comScaleRGB(const uint8_t* src, uint8_t* dst, int bits, int srcBpp, int srcOrder, int srcWidth,
                int srcHeight, int srcStride, int srcXRes, int srcYRes, int dstBpp, int dstOrder,
                int dstWidth, int dstHeight, int dstStride, int dstXRes, int dstYRes) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (BadGeometry(src, dst, bits, srcBpp, srcOrder, srcWidth, srcHeight, srcStride, dstStride) ||
        (dstBpp != 1 && dstBpp != 3) || (dstOrder != 0 && dstOrder != 1) || dstWidth < 1 || dstHeight < 1)
        return Wrong();
    // The zeros count: for one channel the lookup sets entry 0 only, and the copy loop reads
    // three.
    int so[4] = {0, 0, 0, 0}, dof[4] = {0, 0, 0, 0};
    int r = comGetRGBChannelSequence(srcBpp, srcOrder, so);
    if (r == kCdcOk) r = comGetRGBChannelSequence(dstBpp, dstOrder, dof);
    if (r != kCdcOk) return r;
    constexpr int kPad = 16;
    // Each table takes its length plus 32 ints of padding. For a 100 x 50 destination ypos starts
    // at 148 and its last pad entry is 213, within the 278 or more ints reserved.
    const uint64_t count = static_cast<uint64_t>(srcWidth) + srcHeight + dstWidth + dstHeight + 128;
    const ComBlock block(count * sizeof(int));
    int* table = reinterpret_cast<int*>(block.get());
    if (table == nullptr) return kCdcNoMemory;
    int* xpos = table + kPad;
    int* ypos = xpos + dstWidth + 2 * kPad;
    r = comGetPosition(xpos, dstXRes, srcXRes, dstWidth, srcWidth, kPad, 12);
    if (r == kCdcOk) r = comGetPosition(ypos, dstYRes, srcYRes, dstHeight, srcHeight, kPad, 12);
    // A failed position table skips the copying, and its code is returned below.
    for (int64_t y = 0; r == kCdcOk && y < dstHeight; ++y) {
        const uint8_t* in = src + static_cast<int64_t>(ypos[y]) * srcStride;
        uint8_t* out = dst + y * dstStride;
        for (int64_t x = 0; x < dstWidth; ++x) {
            const uint8_t* p = in + static_cast<int64_t>(xpos[x]) * srcBpp;
            uint8_t* q = out + x * dstBpp;
            // A gray source gives its byte to every destination channel; a one-byte destination keeps blue.
            for (int c = 0; c < 3; ++c) q[dof[c]] = srcBpp == 1 ? p[0] : p[so[c]];
        }
    }
    MDBG(0x80000001, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, r);
    return r;
}

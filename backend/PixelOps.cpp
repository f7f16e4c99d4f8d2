// Rotations, mirroring, gray and black-and-white conversion, halftoning, descreening blur, sharpening
// and inversion of one image in place.
#include "PixelOps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/stages/HalftoneTable.h"

namespace {

long BytesPerPixel(const Image_Info* info) {
    return info->BitsPerPixel == 24 ? 3 : info->BitsPerPixel == 8 ? 1 : 0;
}

// Needed before narrowing: a plain cast wraps, so 260 would turn into 4 instead of 255.
uint8_t Clamp(long v) {
    return static_cast<uint8_t>(std::clamp(v, 0L, 255L));
}

// Rotates by 90 degrees through a work image; `clockwise` picks the direction.
long RotateQuarter(uint8_t* image, Image_Info* info, bool clockwise) {
    const long bpp = BytesPerPixel(info);
    if (bpp == 0) return kPixelOpsBadDepth;
    const long w = info->Width;
    const long h = info->Height;
    const size_t size = static_cast<size_t>(w * h * bpp);
    auto* work = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (work == nullptr) return kPixelOpsNoMemory;
    for (long r = 0; r < h; ++r) {
        const uint8_t* in = image + r * static_cast<long>(info->BytesPerLine);
        for (long c = 0; c < w; ++c) {
            const long line = clockwise ? c : w - 1 - c;
            const long column = clockwise ? h - 1 - r : r;
            std::memcpy(work + (line * h + column) * bpp, in + c * bpp, static_cast<size_t>(bpp));
        }
    }
    // The image and its description change only once the whole result exists, so a failed
    // allocation leaves both untouched.
    std::memcpy(image, work, size);
    std::free(work);
    info->Width = static_cast<uint32_t>(h);
    info->Height = static_cast<uint32_t>(w);
    info->BytesPerLine = static_cast<uint32_t>(h * bpp);
    return 0;
}

}  // namespace

long RotateCW90Image(uint8_t* image, Image_Info* info) {
    return RotateQuarter(image, info, true);
}

long RotateCCW90Image(uint8_t* image, Image_Info* info) {
    return RotateQuarter(image, info, false);
}

// Reverses the order of the lines, then lets MirrorImage reverse each line, which together make a
// half turn.
long Rotate180Image(uint8_t* image, Image_Info* info) {
    if (BytesPerPixel(info) == 0) return kPixelOpsBadDepth;
    const size_t bpl = info->BytesPerLine;
    auto* line = static_cast<uint8_t*>(std::malloc(bpl == 0 ? 1 : bpl));
    if (line == nullptr) return kPixelOpsNoMemory;
    // `bottom` is one past the lower line. Three lines swap 0 with 2 and leave the middle one in
    // place.
    for (size_t top = 0, bottom = info->Height; bottom > top + 1; ++top, --bottom) {
        uint8_t* a = image + top * bpl;
        uint8_t* b = image + (bottom - 1) * bpl;
        std::memcpy(line, a, bpl);
        std::memcpy(a, b, bpl);
        std::memcpy(b, line, bpl);
    }
    std::free(line);
    return MirrorImage(image, info);
}

long MirrorImage(uint8_t* image, Image_Info* info) {
    const long bpp = BytesPerPixel(info);
    if (bpp == 0) return kPixelOpsBadDepth;
    const long w = info->Width;
    for (uint32_t r = 0; r < info->Height; ++r) {
        uint8_t* line = image + size_t{r} * info->BytesPerLine;
        for (long c = 0; c < w / 2; ++c)
            std::swap_ranges(line + c * bpp, line + (c + 1) * bpp, line + (w - 1 - c) * bpp);
    }
    return 0;
}

long ColorToGray(uint8_t* image, Image_Info* info) {
    if (info->BitsPerPixel == 8) return 0;
    if (info->BitsPerPixel != 24) return kPixelOpsBadDepth;
    // Gray lines are written packed from the start of the image. The output takes one byte for
    // three read, so it never overtakes pixels still to be converted.
    uint8_t* out = image;
    for (uint32_t r = 0; r < info->Height; ++r) {
        const uint8_t* in = image + size_t{r} * info->BytesPerLine;
        // The weights add up to 10, so the result fits a byte: 100, 50, 200 gives (300 + 300 +
        // 200) / 10 = 80.
        for (uint32_t c = 0; c < info->Width; ++c, in += 3)
            *out++ = static_cast<uint8_t>((3 * in[0] + 6 * in[1] + in[2]) / 10);
    }
    info->BitsPerPixel = 8;
    info->BytesPerLine = info->Width;
    return 0;
}

long DropColorToGray(uint8_t* image, int mode, Image_Info* info) {
    if (info->BitsPerPixel != 24 || mode < 1 || mode > 3) return 0;
    uint8_t* out = image;
    for (uint32_t r = 0; r < info->Height; ++r) {
        const uint8_t* in = image + size_t{r} * info->BytesPerLine + (mode - 1);
        for (uint32_t c = 0; c < info->Width; ++c, in += 3) *out++ = *in;
    }
    info->BitsPerPixel = 8;
    info->BytesPerLine = info->Width;
    return 0;
}

long GrayToBW(uint8_t* image, int threshold, Image_Info* info) {
    if (info->BitsPerPixel != 8) return kPixelOpsBadDepth;
    const uint32_t outLine = (info->Width + 7) / 8;
    for (uint32_t r = 0; r < info->Height; ++r) {
        const uint8_t* in = image + size_t{r} * info->BytesPerLine;
        uint8_t* out = image + size_t{r} * outLine;
        // Each output byte gathers its eight pixels before it is stored, which lets the packing
        // run in place. A width of 10 takes 2 bytes, the last six bits left 0.
        for (uint32_t b = 0; b < outLine; ++b) {
            uint8_t bits = 0;
            for (uint32_t k = 0; k < 8 && 8 * b + k < info->Width; ++k) {
                if (in[8 * b + k] >= threshold) bits |= static_cast<uint8_t>(0x80 >> k);
            }
            out[b] = bits;
        }
    }
    info->BitsPerPixel = 1;
    info->BytesPerLine = outLine;
    return 0;
}

long DoHalftone(uint8_t* image, int pattern, Image_Info* info) {
    if (info->BitsPerPixel != 8) return kPixelOpsBadDepth;
    const long w = info->Width;
    const long h = info->Height;
    const long bpl = info->BytesPerLine;
    pattern = std::max(pattern, 0);
    if (pattern <= 15) {
        const uint8_t* table = CImageProcess_HalftoneTable[pattern];
        for (long r = 0; r < h; ++r) {
            uint8_t* line = image + r * bpl;
            // The 8 x 8 table tiles the page; a value equal to its entry turns 0.
            for (long c = 0; c < w; ++c) line[c] = line[c] > table[(r % 8) * 8 + c % 8] ? 255 : 0;
        }
    } else {
        auto spread = [&](long r, long c, long share) {
            if (r < h && c >= 0 && c < w) image[r * bpl + c] = Clamp(image[r * bpl + c] + share);
        };
        for (long r = 0; r < h; ++r) {
            for (long c = 0; c < w; ++c) {
                uint8_t& p = image[r * bpl + c];
                const long old = p;
                const long now = old >= 128 ? 255 : 0;
                p = static_cast<uint8_t>(now);
                // A value of 100 becomes 0 and passes on 43, 18, 31 and 6, each cut toward zero;
                // one of 200 becomes 255 and darkens its neighbours.
                const long e = old - now;
                spread(r, c + 1, e * 7 / 16);
                spread(r + 1, c - 1, e * 3 / 16);
                spread(r + 1, c, e * 5 / 16);
                spread(r + 1, c + 1, e * 1 / 16);
            }
        }
    }
    // Both branches leave only 0 and 255, so the middle threshold keeps each decision while
    // packing.
    return GrayToBW(image, 128, info);
}

// `destination` must not overlap `source`, as each line also reads the source lines above it.
// `intensity` has no effect.
long DoBlur(uint8_t* destination, const uint8_t* source, int /*intensity*/, const Image_Info* info) {
    const long bpp = BytesPerPixel(info);
    if (bpp == 0) return kPixelOpsBadDepth;
    const long w = info->Width;
    const long h = info->Height;
    const long bpl = info->BytesPerLine;
    // Columns past the right edge read W - 2 and W - 1; left of the edge reads column 0.
    auto column = [w](long c) {
        if (c < 0) return 0L;
        if (c == w) return std::max(w - 2, 0L);
        if (c > w) return w - 1;
        return c;
    };
    for (long r = 0; r < h; ++r) {
        uint8_t* out = destination + r * bpl;
        for (long c = 0; c < w; ++c) {
            for (long k = 0; k < bpp; ++k) {
                long sum = 0;
                for (long rr = r - 3; rr <= r; ++rr) {
                    const uint8_t* in = source + std::max(rr, 0L) * bpl;
                    for (long cc = c - 1; cc <= c + 2; ++cc) sum += in[column(cc) * bpp + k];
                }
                out[c * bpp + k] = static_cast<uint8_t>(sum >> 4);
            }
        }
    }
    return 0;
}

long DoImageSharpen(uint8_t* image, int power, const Image_Info* info) {
    const long bpp = BytesPerPixel(info);
    if (power == 0 || bpp == 0) return 0;
    const long w = info->Width;
    const long h = info->Height;
    const size_t bpl = info->BytesPerLine;
    // A higher power gives a smaller a and a stronger effect. The cap keeps the divisor a - 8 at 2
    // or more.
    const long a = 19 - std::min(power, 9);
    std::vector<uint8_t> lines;
    try {
        lines.resize(3 * bpl);
    } catch (const std::bad_alloc&) {
        return kPixelOpsNoMemory;
    }
    // These lines hold unsharpened pixels, because the image is overwritten while the next line
    // still needs the old values above it. The first line stands in for its own missing upper
    // neighbour.
    uint8_t* above = lines.data();
    uint8_t* centre = above + bpl;
    uint8_t* below = centre + bpl;
    std::memcpy(centre, image, bpl);
    std::memcpy(above, image, bpl);
    for (long r = 0; r + 1 < h; ++r) {
        std::memcpy(below, image + static_cast<size_t>(r + 1) * bpl, bpl);
        // The first line reads its next-to-last pixel past the right edge.
        const long right = r == 0 ? std::max(w - 2, 0L) : w - 1;
        uint8_t* out = image + static_cast<size_t>(r) * bpl;
        for (long c = 0; c < w; ++c) {
            const long left = c == 0 ? 0 : c - 1;
            const long next = c + 1 < w ? c + 1 : right;
            for (long k = 0; k < bpp; ++k) {
                long neighbours = 0;
                for (const uint8_t* line : {above, centre, below}) {
                    neighbours += line[left * bpp + k] + line[c * bpp + k] + line[next * bpp + k];
                }
                const long mid = centre[c * bpp + k];
                // With mid taken out eight neighbours remain, so the weights come to a - 8 and
                // flat areas keep their value. At power 9, a is 10: a pixel of 100 among 90s
                // becomes (1000 - 720) / 2 = 140.
                neighbours -= mid;
                out[c * bpp + k] = Clamp((a * mid - neighbours) / (a - 8));
            }
        }
        // Moves the window down one line by exchanging pointers; the old `above` buffer becomes
        // `below` and is refilled next round.
        std::swap(above, centre);
        std::swap(centre, below);
    }
    return 1;
}

// Works on bytes, not pixels, so it suits any depth; on 1-bit lines the unused trailing bits flip
// too.
long InvertImage(uint8_t* image, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) image[i] = static_cast<uint8_t>(~image[i]);
    return 0;
}

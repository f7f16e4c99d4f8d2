// Despeckle on two byte planes (0x80 white, 0x00 black): counts are taken on the unfiltered reference
// plane column by column with a running strip count, decisions go into the result plane.
#include "despeckle/DespeckleBW.h"

#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"

namespace {

constexpr unsigned char kWhite = 0x80;

// Black cells of `row` from x0 to x1 inclusive.
uint32_t StripCount(const unsigned char* row, uint32_t x0, uint32_t x1) {
    uint32_t n = 0;
    for (uint32_t x = x0; x <= x1; ++x) n += row[x] == 0 ? 1 : 0;
    return n;
}

// Both planes start equal, but Filter counts on the first and writes only the second, so a pixel
// already turned white still counts for its neighbours.
void Unpack(const unsigned char* source, uint64_t rowBytes, uint32_t pixel, uint32_t line, bool invert,
            unsigned char* reference, unsigned char* result) {
    const unsigned char flip = invert ? 0xFF : 0x00;
    for (uint32_t y = 0; y < line; ++y) {
        const unsigned char* row = source + y * rowBytes;
        const uint64_t base = uint64_t{y} * pixel;
        for (uint32_t x = 0; x < pixel; ++x) {
            // Pixel 10 is bit 0x20 of byte 1; flip makes a 1 bit black when the source is
            // inverted.
            const unsigned char cell = ((row[x >> 3] ^ flip) & (0x80 >> (x & 7))) != 0 ? kWhite : 0;
            reference[base + x] = cell;
            result[base + x] = cell;
        }
    }
}

void Filter(const unsigned char* reference, unsigned char* result, uint32_t pixel, uint32_t line, uint32_t r,
            uint32_t dots) {
    for (uint32_t x = 0; x < pixel; ++x) {
        const uint32_t x0 = x > r ? x - r : 0;
        // Compared without forming x + r, so a large reach cannot wrap. For 16 columns and r = 2,
        // x = 15 gives the window 13 to 15.
        const uint32_t x1 = pixel - 1 - x > r ? x + r : pixel - 1;
        uint32_t count = 0;
        for (uint32_t y = 0; y <= r && y < line; ++y)
            count += StripCount(reference + uint64_t{y} * pixel, x0, x1);
        for (uint32_t y = 0; y < line; ++y) {
            if (y > 0) {
                // With r = 1, going to y = 2 drops row 0 and adds row 3, leaving rows 1 to 3. The
                // tests against r and line keep out rows beyond the page.
                if (y > r) count -= StripCount(reference + uint64_t{y - r - 1} * pixel, x0, x1);
                if (uint64_t{y} + r < line)
                    count += StripCount(reference + (uint64_t{y} + r) * pixel, x0, x1);
            }
            const uint64_t at = uint64_t{y} * pixel + x;
            // The count includes the pixel itself, so a black one has at least 1 and dots = 0
            // removes nothing. White cells are set to white again, which changes nothing.
            if (count <= dots) result[at] = kWhite;
        }
    }
}

void Pack(const unsigned char* result, uint64_t rowBytes, uint32_t pixel, uint32_t line, unsigned char* out) {
    for (uint32_t y = 0; y < line; ++y) {
        unsigned char* row = out + y * rowBytes;
        // Clears the spare bits too: a white row of 13 pixels ends in 0xF8.
        std::memset(row, 0, rowBytes);
        const unsigned char* cells = result + uint64_t{y} * pixel;
        for (uint32_t x = 0; x < pixel; ++x) {
            if (cells[x] == kWhite) row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | (0x80 >> (x & 7)));
        }
    }
}

}  // namespace

int DespeckleBW(unsigned char* source, unsigned char** ppDes, uint32_t pixel, uint32_t line, uint8_t ratio,
                uint8_t dotsNumber, char kind, bool isZeroBlack) {
    if (kind != 'b') return -4;
    const uint64_t cells = uint64_t{pixel} * line;
    const uint64_t rowBytes = RowBytes(pixel, 1);
    const uint64_t outSize = rowBytes * line;
    if (cells > kMaxBlockSize) return -2;
    const bool inPlace = *ppDes == source;

    unsigned char* reference = static_cast<unsigned char*>(AllocateMemory(nullptr, cells, kAllocZeroFill));
    // An empty page may yield a null plane without being an error.
    if (reference == nullptr && cells != 0) return -2;
    unsigned char* result = static_cast<unsigned char*>(AllocateMemory(nullptr, cells, kAllocZeroFill));
    if (result == nullptr && cells != 0) {
        FreeMemory(reference);
        return -2;
    }
    // In place, the source itself is inverted and Unpack gets no flip; otherwise the caller's
    // source stays as it was.
    if (!isZeroBlack && inPlace) {
        for (uint64_t i = 0; i < outSize; ++i) source[i] = static_cast<unsigned char>(~source[i]);
    }
    Unpack(source, rowBytes, pixel, line, !isZeroBlack && !inPlace, reference, result);
    Filter(reference, result, pixel, line, ratio, dotsNumber);

    unsigned char* out = source;
    if (!inPlace) {
        // Taken only after the source has been filtered, and *ppDes is assigned only on success.
        out = static_cast<unsigned char*>(AllocateMemory(*ppDes, outSize, kAllocZeroFill));
        if (out == nullptr) {
            FreeMemory(reference);
            FreeMemory(result);
            return -2;
        }
        *ppDes = out;
    }
    Pack(result, rowBytes, pixel, line, out);
    FreeMemory(reference);
    FreeMemory(result);
    return 0;
}

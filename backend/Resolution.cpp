// Resolution conversion of the processed page: the line-weight table, the line pass into the
// destination and the pixel pass in place.
#include "Resolution.h"

#include <cstdlib>
#include <cstring>

#include "ScanRoad.h"

namespace {

// Shrinks a page in two passes driven by integer weights, where 1000000 stands for one whole
// output step. AlterImageResolution checks the request and hands the page to DeleteXYPixel, which
// has OpenScale build the weight table, DeleteYLines blend source lines into the destination and
// DeleteXPoints narrow those lines in place. The line buffers, the table and its reading position
// are globals, so only one conversion can run at a time, and the table serves a single line pass
// because that pass changes it.
constexpr long kOne = 1000000;

long OutputLines(int destinationRes, const IP_IMAGEINFO* info) {
    // Multiplied before dividing, then cut: 7 lines from 300 to 200 dpi give 1400 / 300 = 4.
    return static_cast<long>(destinationRes) * info->Length / info->YRes;
}

long SamplesPerPixel(const IP_IMAGEINFO* info) {
    return info->mode == 2 ? 3 : 1;
}

}  // namespace

uint8_t* g_pCurLineBuf = nullptr;
uint8_t* g_pPreLineBuf = nullptr;
long* g_pMultiPtr = nullptr;
long* g_pCurPtr = nullptr;

int OpenScale(int destinationRes, const IP_IMAGEINFO* info) {
    const long lines = info->Length;
    const auto line = static_cast<size_t>(info->BytesPerLine);
    g_pCurLineBuf = static_cast<uint8_t*>(std::malloc(line));
    g_pPreLineBuf = static_cast<uint8_t*>(std::malloc(line));
    g_pMultiPtr = static_cast<long*>(std::malloc(sizeof(long) * static_cast<size_t>(lines + 10)));
    if (g_pCurLineBuf == nullptr || g_pPreLineBuf == nullptr || g_pMultiPtr == nullptr) {
        CloseScale();
        return -1;
    }
    long* m = g_pMultiPtr;
    // Entry 0 is a whole step, so the first source line goes out with weight 0 for the
    // previous-line buffer, which holds no line yet.
    m[0] = kOne;
    // The loop below leaves entry lines - 1 at one, so the last source line also goes out
    // unblended.
    for (long c = 1; c < lines + 10; ++c) m[c] = kOne;
    if (lines >= 3) {
        const long outLines = OutputLines(destinationRes, info);
        const auto step =
            static_cast<long>(static_cast<double>(outLines - 1) * 1000000.0 / static_cast<double>(lines - 1));
        for (long c = 1; c <= lines - 2; ++c) {
            m[c] = m[c - 1] + step;
            // An entry of one or more emits a line, so its whole part is dropped before the next
            // entry carries on. Six lines to four give a step of 600000 and the entries 1000000,
            // 600000, 1200000, 800000, 1400000, 1000000, of which four emit.
            if (m[c] > kOne) m[c] -= m[c - 1] / kOne * kOne;
        }
    }
    g_pCurPtr = g_pMultiPtr;
    return 0;
}

void CloseScale() {
    std::free(g_pCurLineBuf);
    std::free(g_pPreLineBuf);
    std::free(g_pMultiPtr);
    g_pCurLineBuf = g_pPreLineBuf = nullptr;
    g_pMultiPtr = g_pCurPtr = nullptr;
}

long DeleteYLines(uint8_t* destination, const uint8_t* source, long lines, const IP_IMAGEINFO* info) {
    const long bpl = info->BytesPerLine;
    const auto line = static_cast<size_t>(bpl);
    std::memcpy(g_pCurLineBuf, source, line);
    long written = 0;
    long consumed = 0;
    uint8_t* out = destination;
    while (consumed < lines) {
        const long w = *g_pCurPtr;
        if (w < kOne) {
            std::memcpy(g_pPreLineBuf, g_pCurLineBuf, line);
            // The last source line has no next one to load; the check keeps the read inside
            // source.
            if (consumed + 1 < lines) std::memcpy(g_pCurLineBuf, source + (consumed + 1) * bpl, line);
            ++consumed;
            ++g_pCurPtr;
            continue;
        }
        // Writing the remainder back takes the entry below one, so the next round moves on to
        // another source line instead of emitting again. An entry of 1200000 leaves 200000: the
        // output takes 20% of the previous line and 80% of the current one.
        const long weight = w - kOne;
        *g_pCurPtr = weight;
        for (long i = 0; i < bpl; ++i) {
            out[i] =
                static_cast<uint8_t>((g_pCurLineBuf[i] * (kOne - weight) + g_pPreLineBuf[i] * weight) / kOne);
        }
        out += bpl;
        ++written;
    }
    if (written == 0) std::memcpy(destination, g_pPreLineBuf, line);
    return written;
}

void DeleteXPoints(uint8_t* destination, const uint8_t* source, int destinationRes, const IP_IMAGEINFO* info,
                   long lines) {
    const long width = info->Width;
    // The same cut as for the width in AlterImageResolution, which uses that width as the line
    // length when it repeats a line.
    const long outWidth = static_cast<long>(destinationRes) * width / info->XRes;
    if (outWidth <= 0 || width <= 0) return;
    const long spp = SamplesPerPixel(info);
    const auto step =
        static_cast<long>(static_cast<float>(outWidth) * 1000000.0f / static_cast<float>(width));
    for (long l = 0; l < lines; ++l) {
        const uint8_t* in = source + l * info->BytesPerLine;
        // Output lines are packed without padding, so they start no later than the source lines;
        // working from the first line on keeps unread lines intact when both pointers are the
        // same.
        uint8_t* out = destination + l * outWidth * spp;
        for (long k = 0; k < spp; ++k) out[k] = in[k];
        long written = 1;
        long a = step;
        long pos = 1;
        // The output never overtakes the source pixels it still reads.
        while (written < outWidth && pos < width) {
            while (a >= kOne && written < outWidth) {
                // What is left of a weights the previous pixel. Six pixels to four give a step of
                // 666666; at pos 2 a is 1333332 and leaves 333332, so output 1 is about a third of
                // pixel 1 and two thirds of pixel 2.
                a -= kOne;
                for (long k = 0; k < spp; ++k) {
                    const long previous = in[(pos - 1) * spp + k];
                    const long current = in[pos * spp + k];
                    out[written * spp + k] =
                        static_cast<uint8_t>((previous * a + current * (kOne - a)) / kOne);
                }
                ++written;
            }
            a += step;
            ++pos;
        }
        // A step rounded down can run out of source pixels: the last one fills the line.
        for (; written < outWidth; ++written) {
            for (long k = 0; k < spp; ++k) out[written * spp + k] = in[(width - 1) * spp + k];
        }
    }
}

long DeleteXYPixel(uint8_t* destination, const uint8_t* source, int destinationRes, long lines,
                   const IP_IMAGEINFO* info) {
    if (OpenScale(destinationRes, info) != 0) return -1;
    long written = 0;
    if (lines <= 1 || OutputLines(destinationRes, info) <= 1) {
        // A one-line source or result keeps the first line.
        std::memcpy(destination, source, static_cast<size_t>(info->BytesPerLine));
        written = 1;
    } else {
        written = DeleteYLines(destination, source, lines, info);
    }
    // Only the lines written are narrowed; they still have the source's BytesPerLine, which
    // DeleteXPoints steps by.
    DeleteXPoints(destination, destination, destinationRes, info, written);
    CloseScale();
    return written;
}

StatusCode AlterImageResolution(const uint8_t* source, uint8_t* destination, Image_Info* info,
                                unsigned destinationRes) {
    DBG(2, "=>AlterImageResolution(), Src : %d, Dest : %d\n", info->Resolution, destinationRes);
    LogImageInfo("[Before :]\n", *info);
    if (destinationRes > info->Resolution || (info->BitsPerPixel != 8 && info->BitsPerPixel != 24)) {
        DBG(1, "resolution conversion from %d to %u dpi at %d bits is not available\n", info->Resolution,
            destinationRes, info->BitsPerPixel);
        return SANE_STATUS_UNSUPPORTED;
    }
    IP_IMAGEINFO ip{};
    ip.Width = info->Width;
    ip.Length = info->Height;
    ip.mode = info->BitsPerPixel == 24 ? 2 : 1;
    ip.BitsPerPixel = static_cast<uint8_t>(info->BitsPerPixel);
    ip.XRes = ip.YRes = info->Resolution;
    ip.BytesPerLine = info->BytesPerLine;
    const unsigned width = destinationRes * info->Width / info->Resolution;
    const unsigned height = destinationRes * info->Height / info->Resolution;
    if (destinationRes < info->Resolution && info->Width != 0 && info->Height != 0) {
        long lines = DeleteXYPixel(destination, source, static_cast<int>(destinationRes), info->Height, &ip);
        if (lines < 0) {
            DBG(1, "no memory for the resolution conversion\n");
            return SANE_STATUS_NO_MEM;
        }
        // The line pass can end a line short of the count: the last line is repeated.
        const size_t outLine = size_t{width} * (info->BitsPerPixel / 8);
        for (; lines > 0 && lines < static_cast<long>(height); ++lines) {
            std::memmove(destination + static_cast<size_t>(lines) * outLine,
                         destination + static_cast<size_t>(lines - 1) * outLine, outLine);
        }
    }
    info->Width = width;
    info->Height = height;
    // The new lines are packed: 850 pixels at 24 bits take 2550 bytes.
    info->BytesPerLine = info->BitsPerPixel * width / 8;
    info->Resolution = static_cast<uint16_t>(destinationRes);
    LogImageInfo("[After :]\n", *info);
    return SANE_STATUS_GOOD;
}

/*
 * Writes a bitmap as an uncompressed single-strip TIFF in the host's byte order. The public calls
 * pass through WriteTiff, which checks the arguments, narrows the width if the stride is too
 * short, builds the 168-byte TiffHeader in memory and then writes header and rows to a file opened
 * for replacement. The pixel data starts right behind the header, so the constants for offsets,
 * the number of entries and the order of Entry calls depend on each other. A failed write leaves a
 * log line and an error code.
 */
#include "core/tiff.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "core/ImageSize.h"
#include "core/debug.h"
#include "include/Lumetra.h"
#include "safe-file/SafeFile.h"

namespace {

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
constexpr int kEntries = 11;
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kDirectoryOffset = 8;
// The value area follows the directory: the entry count sits at 8, 11 entries of 12 bytes run from
// 10 to 142, and the 4-byte next-directory offset ends at 146. Two 8-byte resolutions reach 162,
// and three 2-byte depths end at 168, where the pixels begin.
constexpr uint32_t kXResOffset = 146;
constexpr uint32_t kYResOffset = 154;
constexpr uint32_t kBitsOffset = 162;
constexpr uint32_t kPixelOffset = 168;

// The fixed header, directory and value area, in host byte order.
class TiffHeader {
  public:
    TiffHeader(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint32_t stripBytes,
               uint32_t xRes, uint32_t yRes) {
        memcpy(bytes_, IsBigEndian() ? "MM" : "II", 2);
        Put16(2, 42);
        Put32(4, kDirectoryOffset);
        Put16(8, kEntries);
        const bool rgb = bits == 24;
        // TIFF wants the entries in ascending tag order. A new tag goes in at its place, and
        // kEntries and the offsets behind the directory grow with it.
        Entry(254, kLong, 1, 0);
        Entry(256, kLong, 1, width);
        Entry(257, kLong, 1, height);
        if (rgb) {
            // Three SHORT values need 6 bytes and the value field holds 4, so the entry carries
            // their offset instead.
            Entry(258, kShort, 3, kBitsOffset);
        } else {
            ShortEntry(258, bits);
        }
        ShortEntry(259, 1);
        ShortEntry(262, rgb ? 2 : 1);
        Entry(273, kLong, 1, kPixelOffset);
        ShortEntry(277, samples);
        Entry(279, kLong, 1, stripBytes);
        Entry(282, kRational, 1, kXResOffset);
        Entry(283, kRational, 1, kYResOffset);
        Put32(10 + 12 * kEntries, 0);
        // A RATIONAL is a numerator and a denominator: 300 dpi is stored as 300 and 1.
        Put32(kXResOffset, xRes);
        Put32(kXResOffset + 4, 1);
        Put32(kYResOffset, yRes);
        Put32(kYResOffset + 4, 1);
        for (uint32_t i = 0; rgb && i < 3; ++i) Put16(kBitsOffset + 2 * i, 8);
    }

    const unsigned char* data() const { return bytes_; }

  private:
    void Put16(uint32_t at, uint16_t v) { memcpy(bytes_ + at, &v, 2); }
    void Put32(uint32_t at, uint32_t v) { memcpy(bytes_ + at, &v, 4); }
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        const uint32_t at = 10 + 12 * next_++;
        Put16(at, tag);
        Put16(at + 2, type);
        Put32(at + 4, count);
        Put32(at + 8, value);
    }
    // A SHORT value sits in the first two bytes of the value field.
    void ShortEntry(uint16_t tag, uint16_t value) {
        // The position is taken before Entry advances next_. Entry clears the field, and the value
        // is then written as 16 bits, because on a big-endian host a 32-bit write would put it in
        // the last two bytes.
        const uint32_t at = 10 + 12 * next_;
        Entry(tag, kShort, 1, 0);
        Put16(at + 8, value);
    }

    unsigned char bytes_[kPixelOffset] = {};
    uint32_t next_ = 0;
};

bool WriteRows(int fd, const unsigned char* rows, uint32_t height, uint64_t stride, uint64_t rowBytes) {
    // Rows are gathered into chunks to keep the number of writes small.
    constexpr uint64_t kChunk = 1 << 16;
    unsigned char chunk[kChunk];
    uint64_t used = 0;
    for (uint32_t r = 0; r < height; ++r) {
        const unsigned char* row = rows + r * stride;
        // A row larger than the chunk goes straight to the file, after whatever is gathered, to
        // keep the order. Smaller rows collect: with 1000-byte rows, 65 fit into 65536 bytes and
        // the 66th flushes them first.
        if (rowBytes > kChunk) {
            if (!WriteAll(fd, chunk, used) || !WriteAll(fd, row, rowBytes)) return false;
            used = 0;
            continue;
        }
        if (used + rowBytes > kChunk) {
            if (!WriteAll(fd, chunk, used)) return false;
            used = 0;
        }
        memcpy(chunk + used, row, rowBytes);
        used += rowBytes;
    }
    return WriteAll(fd, chunk, used);
}

long WriteTiff(const void* data, long width, long height, long stride, long bits, long samples, long xRes,
               long yRes, const char* path, int logLine) {
    if (data == nullptr || width <= 0 || height <= 0 || stride <= 0) return ERR_BADVALUE;
    if ((samples != 1 && samples != 3) || (bits != 1 && bits != 8 && bits != 24)) return ERR_NOTSUPPORT;
    if (width > UINT32_MAX || height > UINT32_MAX) return ERR_BADVALUE;

    const auto uStride = static_cast<uint64_t>(stride);
    const auto uBits = static_cast<uint16_t>(bits);
    uint64_t written = static_cast<uint64_t>(width);
    // The width shrinks to the whole pixels a short stride can hold: 40 pixels of 24 bits need 120
    // bytes, so a stride of 100 gives 800 / 24 = 33 pixels.
    if (uStride < RowBytes(static_cast<uint32_t>(width), uBits)) written = uStride * 8 / uBits;
    if (written == 0) return ERR_BADVALUE;
    const uint64_t rowBytes = RowBytes(static_cast<uint32_t>(written), uBits);
    // Sizes and offsets in the file are 32 bits wide, so header and strip together must stay
    // within UINT32_MAX.
    uint64_t stripBytes = 0;
    if (!MulSize(rowBytes, static_cast<uint64_t>(height), &stripBytes) ||
        stripBytes > UINT32_MAX - kPixelOffset)
        return ERR_BADVALUE;

    const TiffHeader header(static_cast<uint32_t>(written), static_cast<uint32_t>(height), uBits,
                            static_cast<uint16_t>(samples), static_cast<uint32_t>(stripBytes),
                            static_cast<uint32_t>(xRes), static_cast<uint32_t>(yRes));
    const int fd = path != nullptr ? OpenDebugFile(path, OwnFileMode::kReplace) : -1;
    bool ok = fd >= 0 && WriteAll(fd, header.data(), kHeaderSize) &&
              WriteAll(fd, header.data() + kHeaderSize, kPixelOffset - kHeaderSize) &&
              WriteRows(fd, static_cast<const unsigned char*>(data), static_cast<uint32_t>(height), uStride,
                        rowBytes);
    // An error may surface as late as the close, so a failing close counts as a failed save.
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (ok) return 0;
    MDBG(1, "", "", "[%s:%d] Save tiff file \"%s\" failed.\n", __FILE_NAME__, logLine,
         path != nullptr ? path : "");
    return ERR_ILLEGALDATA;
}

}  // namespace

long SaveTiffImage(const void* data, long width, long height, long stride, long bitsPerPixel,
                   long samplesPerPixel, long xRes, long yRes, const char* path) {
    // __LINE__ is passed down so that the log line names the public call that was used and not
    // WriteTiff.
    return WriteTiff(data, width, height, stride, bitsPerPixel, samplesPerPixel, xRes, yRes, path, __LINE__);
}

long SaveTiffBuffer(const void* data, long width, long height, long stride, long bitsPerPixel,
                    long samplesPerPixel, long xRes, long yRes, const char* path) {
    return WriteTiff(data, width, height, stride, bitsPerPixel, samplesPerPixel, xRes, yRes, path, __LINE__);
}

long SaveTiffImageByMode(const void* data, long width, long height, long stride, long colorMode,
                         long resolution, const char* path) {
    switch (colorMode) {
        case 1:
            return SaveTiffImage(data, width, height, stride, 1, 1, resolution, resolution, path);
        case 2:
            return SaveTiffImage(data, width, height, stride, 8, 1, resolution, resolution, path);
        case 4:
            return SaveTiffImage(data, width, height, stride, 24, 3, resolution, resolution, path);
        default:
            return ERR_BADVALUE;
    }
}

int IsBigEndian() {
    const uint16_t probe = 1;
    unsigned char first = 0;
    memcpy(&first, &probe, 1);
    return first == 0 ? 1 : 0;
}

/*
 * Joins image strips into one JPEG stream, or into one JBIG stream for 1-bit data, in a growing
 * buffer of its own or in one the caller supplies. HVJFIFWrite leaves kJFIFHeaderReserve bytes
 * free at the front, appends strip after strip behind them, and on a call with nDoWriteHeader set
 * places the finished header directly before the data. Between calls the state lives in the _JFIF
 * record: byte count, strip count and the offsets of fields patched at the end. A complete JPEG as
 * first strip supplies most of the header; otherwise it is built from the record's tables and
 * dimensions. HVJFIFFree releases the writer's own buffer.
 */
#include "HVJFIFWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "dbg.h"

// Stored row by row, not in zigzag order. HVJFIFGetQuantTb scales entry i into entry i, so its
// results have the same order, and HeaderBuilder::Table reorders them unless blZigZagOrder is set.
const uint8_t kJFIFStdLumaTable[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const uint8_t kJFIFStdChromaTable[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Entry j is the row-by-row index of the j-th coefficient in zigzag order: entry 2 is 8, which is
// row 1, column 0.
const uint8_t kJFIFZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// The standard Huffman tables: 16 code-length counts, then the values.
const uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The counts add up to 12, as those of the luma table do, so both DC tables can share kDcValues.
const uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The 16 counts must add up to the number of values written behind them, here 162. A reader takes
// the length of the value list from this sum.
const uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
    0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
    0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
    0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
    0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
    0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// 66 bytes, zero padded.
const char kComment[] = "OrlixScan HV driver JFIF writer: device JPEG strips joined";
constexpr int kCommentSize = 66;
// HeaderBuilder::Start copies sizeof kComment bytes, terminator included, into an array of
// kCommentSize bytes, so a longer text has to stop the build.
static_assert(sizeof kComment <= kCommentSize, "comment fits its segment");

// 64 bits wide, so that the size sums in EnsureRoom cannot wrap before they are compared with
// INT32_MAX.
constexpr int64_t MiB = 1024 * 1024;
// Bytes at the strip's end that are searched for the EOI. With 258, a strip may carry up to 256
// bytes of padding after its EOI.
constexpr int kEOISearch = 258;
constexpr int kHeaderScan = 1020;
constexpr int kAllocationAttempts = 99;

// The attribute lets the compiler check the arguments against the format string; the numbers are
// the positions of the format and of its first argument.
void JfifLog(int line, const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
void JfifLog(int line, const char* function, const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DbgPrintf(1, "[%s:%d] %s %s", "HVJFIFWriter", line, function, text);
}

// A macro, because __LINE__ and __func__ must be those of the calling function.
#define JFIF_LOG(...) JfifLog(__LINE__, __func__, __VA_ARGS__)

// Logs the result and hands it back unchanged, so that an exit can be written as return
// JFIF_OUT(code). Codes without a text of their own, success among them, get just the closing
// line.
int Out(int line, const char* function, int result) {
    switch (result) {
        case HVJFIF_WRONG_PARAMETERS:
            JfifLog(line, function, "Error!! Wrong parameters.");
            break;
        case HVJFIF_NOT_SUPPORTED:
            JfifLog(line, function, "Error!! Function not support!");
            break;
        case HVJFIF_WRONG_SEQUENCE:
            JfifLog(line, function, "Error!! Wrong calling sequence.");
            break;
        case HVJFIF_LOW_MEMORY:
            JfifLog(line, function, "Error!! Low memory!");
            break;
        case HVJFIF_INVALID_MCU_COUNT:
            JfifLog(line, function, "Error!! Invalid MCU count number.");
            break;
        default:
            break;
    }
    JfifLog(line, function, "Out: MSGOut: %d", result);
    return result;
}

#define JFIF_OUT(result) Out(__LINE__, __func__, (result))

// JPEG stores its 16-bit fields high byte first: 0x09 0xB0 gives 2480.
uint16_t ReadWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Returns null after 99 failed attempts with a pause of 10 microseconds after each one. The block
// comes from new[], so it has to be released with delete[].
uint8_t* AllocateWithRetry(int64_t size) {
    for (int attempt = 0; attempt < kAllocationAttempts; ++attempt) {
        uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
        if (block != nullptr) return block;
        usleep(10);
    }
    return nullptr;
}

// The header segments of a complete JPEG strip, each bounded by the strip.
struct StripHeader {
    int32_t sofPos = -1;  // SOF0 marker position in the strip
    int32_t driPos = -1;
    int32_t scanStart = 0;  // first byte after the SOS segment
    int32_t end = 0;        // after the EOI, or the strip end
    uint16_t width = 0, height = 0;
    uint8_t precision = 0, components = 0, sampling = 0;
};

// Wants an SOI followed by the 0xFF of another marker. Anything else, including a strip of three
// bytes or fewer, counts as bare entropy data and is stored as it is.
bool IsCompleteJpeg(const uint8_t* data, int size) {
    return size > 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// Walks the segments after the SOI up to the end of the SOS segment. Each segment start lies within
// the first kHeaderScan bytes after the SOI; nothing is read past the strip.
template <typename OnSegment>
bool ScanStripHeader(const uint8_t* data, int size, StripHeader* h, OnSegment onSegment) {
    // Limits where a segment may start, not where it may end; the end is checked against size
    // further down.
    const int scanLimit = std::min(size, 2 + kHeaderScan);
    int pos = 2;
    for (;;) {
        while (pos + 1 < scanLimit && data[pos] == 0xFF && data[pos + 1] == 0xFF) ++pos;  // fill bytes
        // Marker and length field take four bytes, which must lie inside the strip before they are
        // read.
        if (pos >= scanLimit || pos + 4 > size || data[pos] != 0xFF) return false;
        const uint8_t marker = data[pos + 1];
        const int length = ReadWord(data + pos + 2);
        // The length field counts its own two bytes but not the marker, so 2 is the smallest legal
        // value and the segment ends at pos + 2 + length.
        if (length < 2 || length > size - pos - 2) return false;
        if (marker == 0xC0) {
            // A length of 8 reaches up to pos + 9, the component count. The second check adds
            // three bytes per component, which makes the sampling byte at pos + 11 readable.
            if (length < 8) return false;
            h->sofPos = pos;
            h->precision = data[pos + 4];
            h->height = ReadWord(data + pos + 5);
            h->width = ReadWord(data + pos + 7);
            h->components = data[pos + 9];
            if (h->components == 0 || length < 8 + 3 * h->components) return false;
            h->sampling = data[pos + 11];
        } else if (marker == 0xDD) {
            if (length != 4) return false;
            h->driPos = pos;
        }
        // Called for the SOS segment too, before the loop ends, so a callback that copies segments
        // gets a header complete up to the entropy data.
        onSegment(marker, pos, 2 + length);
        pos += 2 + length;
        if (marker == 0xDA) break;
    }
    h->scanStart = pos;
    h->end = size;
    // Searches backwards, so the last EOI counts, and not below the scan start, so header bytes
    // cannot match. Without a hit the strip end stays in force and HVJFIFWrite adds the EOI.
    for (int p = size - 2; p >= std::max(pos, size - kEOISearch); --p) {
        if (data[p] == 0xFF && data[p + 1] == 0xD9) {
            h->end = p + 2;
            break;
        }
    }
    return true;
}

// The high half of the byte is the horizontal factor, the low half the vertical one. The codes
// index kSampling in WriteJpegHeader and select the MCU size in HVJFIFGetDRI; other factors, 0x11
// included, give 0.
int SamplingCode(uint8_t sampling) {
    switch (sampling) {
        case 0x21:
            return 1;
        case 0x12:
            return 2;
        case 0x22:
            return 3;
        default:
            return 0;
    }
}

bool EndsWithEOI(const uint8_t* data, int64_t size) {
    return size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

// Appends bytes to a header under construction.
class HeaderBuilder {
  public:
    // The caller has to keep the total within kJFIFHeaderReserve. The largest header, colour with
    // a restart interval, takes 699 bytes; greyscale with one takes 404.
    void Byte(uint8_t b) { bytes_[size_++] = b; }
    void Word(uint16_t w) {
        PutWordBuffer(w, bytes_ + size_);
        size_ += 2;
    }
    void Bytes(const void* data, int n) {
        memcpy(bytes_ + size_, data, static_cast<size_t>(n));
        size_ += n;
    }
    // The length covers its own two bytes and the payload but not the marker: a restart interval
    // segment has 2 + 2 = 4.
    void Marker(uint8_t marker, int length) {
        Byte(0xFF);
        Byte(marker);
        Word(static_cast<uint16_t>(length));
    }
    // The 67 bytes are the length field, the id and 64 entries. The segment must hold zigzag
    // order, so a table stored row by row is read through kJFIFZigZag.
    void Table(uint8_t id, const uint8_t* table, bool zigZagOrder) {
        Marker(0xDB, 67);
        Byte(id);
        for (int j = 0; j < 64; ++j) Byte(zigZagOrder ? table[j] : table[kJFIFZigZag[j]]);
    }
    // The high half of classAndId is 0 for DC and 1 for AC, the low half is the table number. With
    // 12 values the length is 31, with 162 it is 181.
    void Huffman(uint8_t classAndId, const uint8_t* bits, const uint8_t* values, int count) {
        Marker(0xC4, 2 + 1 + 16 + count);
        Byte(classAndId);
        Bytes(bits, 16);
        Bytes(values, count);
    }
    void Start(const _JFIF& j) {
        Byte(0xFF);
        Byte(0xD8);
        // One of the two application segments is written, not both. The Adobe one matters because
        // its colour transform byte, the last of the seven zeros, changes how readers interpret
        // three components.
        if (j.blAdobe) {
            Marker(0xEE, 14);
            Bytes("Adobe", 5);
            for (int i = 0; i < 7; ++i) Byte(0);
        } else {
            Marker(0xE0, 16);
            // Five bytes take in the terminator, which belongs to the identifier. Adobe's
            // identifier above has none.
            Bytes("JFIF", 5);
            Byte(1);
            Byte(0);
            // Density unit 1 stands for dots per inch and applies to the two resolutions that
            // follow.
            Byte(1);
            Word(static_cast<uint16_t>(j.nResolutionX));
            Word(static_cast<uint16_t>(j.nResolutionY));
            Byte(0);
            Byte(0);
        }
        Marker(0xFE, 2 + kCommentSize);
        uint8_t comment[kCommentSize] = {};
        memcpy(comment, kComment, sizeof kComment);
        Bytes(comment, kCommentSize);
    }
    const uint8_t* data() const { return bytes_; }
    int size() const { return size_; }

  private:
    uint8_t bytes_[kJFIFHeaderReserve];
    int size_ = 0;
};

// Puts `header` right in front of the collected strips and makes it the stream start.
void PlaceHeader(_JFIF* j, const uint8_t* header, int headerSize, int32_t dataStart) {
    // Expects headerSize to be at most dataStart. The strips stay where they are; the header goes
    // into the end of the reserve, and the unused bytes before it are taken off nJFIFSize.
    uint8_t* buffer = j->pJFIF;
    const int32_t start = dataStart - headerSize;
    memcpy(buffer + start, header, static_cast<size_t>(headerSize));
    j->nJFIFSize -= start;
    if (j->in.pJFIFMem != nullptr) {
        // From here on pJFIF points into the middle of the block, while in.pJFIFMem keeps the
        // address that must be passed to delete[].
        j->pJFIF = buffer + start;
    } else {
        // A caller buffer has to begin with the stream, so header and data move to its front. The
        // two ranges can overlap, hence memmove.
        memmove(buffer, buffer + start, static_cast<size_t>(j->nJFIFSize));
    }
}

// Makes room for `needed` bytes; the writer's own buffer grows, a caller buffer cannot.
int EnsureRoom(_JFIF* j, int64_t needed, int64_t dataSize) {
    // Allocates when there is neither an own nor a caller buffer. The size is a guess from the
    // first strip, meant to avoid later copying.
    if (j->in.pJFIFMem == nullptr && j->pJFIF == nullptr) {
        int64_t size;
        if (dataSize == 0) {
            size = 6 * MiB;
        } else {
            // A height outside 32 to 65535 is taken as unknown and replaced by 2048 for the
            // estimate.
            const int64_t height = j->nHeight >= 32 && j->nHeight < 65536 ? j->nHeight : 2048;
            const int64_t blocks = (static_cast<int64_t>(j->nWidth) + 7) / 8 * ((height + 7) / 8);
            // Larger pages get a larger multiple of the first strip: 2480 x 3508 pixels are 310 *
            // 439 = 136090 blocks, giving factor 2, so a 1 MiB strip leads to 2 + 2 = 4 MiB.
            const int64_t factor = j->nWidth < 1 ? 8 : blocks / 135000 + 1;
            size = dataSize * factor + 2 * MiB;
        }
        // The extra byte is needed because the room check below demands that needed be strictly
        // smaller than the buffer.
        size = std::max({size, 4 * MiB, needed + 1});
        if (size > INT32_MAX) return HVJFIF_LOW_MEMORY;
        uint8_t* block = AllocateWithRetry(size);
        if (block == nullptr) return HVJFIF_LOW_MEMORY;
        j->in.pJFIFMem = j->pJFIF = block;
        j->nJFIFMemSize = static_cast<int32_t>(size);
        j->nJFIFSize = 0;
    }
    if (needed < j->nJFIFMemSize) return HVJFIF_OK;
    if (j->in.pJFIFMem == nullptr) return HVJFIF_WRONG_SEQUENCE;
    const int64_t shortfall = needed - j->nJFIFMemSize;
    // Grows by at least 2 MiB, so that small strips do not cause a copy each time. With 4 MiB
    // present and 5 MiB needed, the result is 6 MiB and 2 bytes.
    const int64_t size = j->nJFIFMemSize + std::max(2 * MiB, shortfall + MiB + 2);
    if (size > INT32_MAX) return HVJFIF_LOW_MEMORY;
    uint8_t* block = AllocateWithRetry(size);
    if (block == nullptr) return HVJFIF_LOW_MEMORY;
    // The old block is released after the new one exists, so a failed allocation leaves the
    // collected data intact. Pointers into the old block are invalid afterwards; HVJFIFWrite
    // therefore reads pJFIF after this call.
    memcpy(block, j->in.pJFIFMem, static_cast<size_t>(j->nJFIFSize));
    delete[] j->in.pJFIFMem;
    j->in.pJFIFMem = j->pJFIF = block;
    j->nJFIFMemSize = static_cast<int32_t>(size);
    return HVJFIF_OK;
}

// The first strip: a complete JPEG keeps its header without the APP0, APP1, APP14 and COM segments.
// Returns the bytes stored at `out`, or -1 for a malformed strip.
int64_t StoreFirstStrip(_JFIF* j, const uint8_t* data, int size, uint8_t* out, int32_t outPos) {
    if (!IsCompleteJpeg(data, size)) {
        memcpy(out, data, static_cast<size_t>(size));
        return size;
    }
    StripHeader h;
    int64_t stored = 0;
    // Segments are copied one by one, which closes the gaps left by dropped ones. The SOI is not
    // copied either, since HeaderBuilder::Start writes its own.
    const bool ok = ScanStripHeader(data, size, &h, [&](uint8_t marker, int pos, int length) {
        if (marker == 0xE0 || marker == 0xE1 || marker == 0xFE) return;
        if (marker == 0xEE) {
            // The device's segment is dropped, but the flag makes HeaderBuilder::Start write an
            // APP14 instead of an APP0.
            j->blAdobe = 1;
            return;
        }
        // The height follows the marker, the length and the precision byte: 2 + 2 + 1 = 5. The
        // offset counts from the buffer start, so it survives a reallocation.
        if (marker == 0xC0) j->in.nHeightPos = static_cast<int32_t>(outPos + stored + 5);
        if (marker == 0xDD) j->in.nDRINumPos = static_cast<int32_t>(outPos + stored + 4);
        memcpy(out + stored, data + pos, static_cast<size_t>(length));
        stored += length;
    });
    // Without a baseline frame header there is no height field for WriteKeptHeader to patch.
    if (!ok || h.sofPos < 0) return -1;
    j->in.nHasHeader = 1;
    j->nBitPerPixel = h.components * h.precision;
    j->nSampling = SamplingCode(h.sampling);
    j->nWidth = h.width;
    j->nHeightStrip = h.height;
    // With restart intervals the page consists of several strips, so the caller's height stands
    // and StoreLaterStrip raises it where needed.
    if (j->nDRI == 0) j->nHeight = h.height;
    memcpy(out + stored, data + h.scanStart, static_cast<size_t>(h.end - h.scanStart));
    return stored + (h.end - h.scanStart);
}

// A later complete strip: only its entropy data (and EOI) is kept.
int64_t StoreLaterStrip(_JFIF* j, const uint8_t* data, int size, uint8_t* out) {
    if (!IsCompleteJpeg(data, size)) {
        memcpy(out, data, static_cast<size_t>(size));
        return size;
    }
    StripHeader h;
    if (!ScanStripHeader(data, size, &h, [](uint8_t, int, int) {})) return -1;
    // nRSTCount is the number of strips already stored. With strips of 128 lines, a third strip of
    // 100 lines gives 128 * 2 + 100 = 356.
    const int64_t height = static_cast<int64_t>(j->nHeightStrip) * j->in.nRSTCount + h.height;
    // The height can grow but not shrink, and stops at 65535, the most the 16-bit field of the
    // frame header can hold.
    j->nHeight = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(j->nHeight, height), 65535));
    memcpy(out, data + h.scanStart, static_cast<size_t>(h.end - h.scanStart));
    return h.end - h.scanStart;
}

// Takes the caller's result and returns it once the header is in place, so a failed interval
// calculation is reported although the stream has its header.
int WriteJpegHeader(_JFIF* j, int result) {
    const bool color = j->nBitPerPixel == 24;
    if (j->pLumaTable == nullptr || (color && j->pChromaTable == nullptr)) return HVJFIF_WRONG_PARAMETERS;
    HeaderBuilder h;
    h.Start(*j);
    h.Table(0, j->pLumaTable, j->blZigZagOrder != 0);
    if (color) h.Table(1, j->pChromaTable, j->blZigZagOrder != 0);
    h.Marker(0xC0, color ? 17 : 11);
    h.Byte(8);
    h.Word(static_cast<uint16_t>(j->nHeight));
    h.Word(static_cast<uint16_t>(j->nWidth));
    if (color) {
        static const uint8_t kSampling[4] = {0x11, 0x21, 0x12, 0x22};
        h.Byte(3);
        // Three bytes per component: id, sampling factors, quantisation table. Just the first
        // component carries the chosen sampling; the others stay at 0x11 and share table 1.
        const uint8_t components[9] = {1, kSampling[j->nSampling & 3], 0, 2, 0x11, 1, 3, 0x11, 1};
        h.Bytes(components, 9);
    } else {
        h.Byte(1);
        const uint8_t component[3] = {1, 0x11, 0};
        h.Bytes(component, 3);
    }
    h.Huffman(0x00, kDcLumaBits, kDcValues, 12);
    h.Huffman(0x10, kAcLumaBits, kAcLumaValues, 162);
    if (color) {
        h.Huffman(0x01, kDcChromaBits, kDcValues, 12);
        h.Huffman(0x11, kAcChromaBits, kAcChromaValues, 162);
    }
    if (j->nDRI > 0) {
        h.Marker(0xDD, 4);
        h.Word(static_cast<uint16_t>(j->nDRI));
    }
    if (color) {
        h.Marker(0xDA, 12);
        // Component 1 uses Huffman tables 0, components 2 and 3 use tables 1. The closing 0, 63, 0
        // is the full coefficient range that a baseline scan requires.
        const uint8_t scan[10] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
        h.Bytes(scan, 10);
    } else {
        h.Marker(0xDA, 8);
        const uint8_t scan[6] = {1, 1, 0x00, 0, 63, 0};
        h.Bytes(scan, 6);
    }
    PlaceHeader(j, h.data(), h.size(), kJFIFHeaderReserve);
    return result;
}

int WriteJbigHeader(_JFIF* j) {
    // HVJFIFWrite ends stored data with a JPEG EOI, which has no place in a JBIG stream. The
    // second condition keeps the cut from reaching into the reserve.
    if (EndsWithEOI(j->pJFIF, j->nJFIFSize) && j->nJFIFSize - 2 >= kJFIFHeaderReserve) j->nJFIFSize -= 2;
    uint8_t bih[20] = {0, 0, 1, 0};
    const uint32_t values[3] = {static_cast<uint32_t>(j->nWidth), static_cast<uint32_t>(j->nHeight), 128};
    // Width, height and 128 are written as 32-bit values, high byte first, at offsets 4, 8 and 12:
    // a width of 2480 becomes 00 00 09 B0.
    for (int i = 0; i < 3; ++i) {
        PutWordBuffer(static_cast<uint16_t>(values[i] >> 16), bih + 4 + 4 * i);
        PutWordBuffer(static_cast<uint16_t>(values[i]), bih + 6 + 4 * i);
    }
    bih[16] = 16;
    bih[17] = 0;
    bih[18] = 0;
    bih[19] = 0x40;
    PlaceHeader(j, bih, sizeof bih, kJFIFHeaderReserve);
    return HVJFIF_OK;
}

// The kept header of a complete first strip: its height, its restart interval, and the writer's
// own SOI, APP0 or APP14 and COM in front.
int WriteKeptHeader(_JFIF* j) {
    uint8_t* buffer = j->pJFIF;
    // The final height is known after the last strip. It must be patched before PlaceHeader, which
    // can move the data and make the stored offsets wrong.
    PutWordBuffer(static_cast<uint16_t>(j->nHeight), buffer + j->in.nHeightPos);
    int32_t dataStart = kJFIFHeaderReserve;
    // A single strip has no restart marker inside it, so its header needs no change here.
    if (j->nDRI != 0 && j->in.nRSTCount > 1) {
        int interval = 0;
        // The interval is recomputed from the strip size; if that fails, the caller's nDRI is
        // used, provided it lies in 1 to 65535.
        if (HVJFIFGetDRI(j->nSampling, j->nBitPerPixel, j->nWidth, j->nHeightStrip, &interval) != HVJFIF_OK)
            interval = j->nDRI;
        if (interval <= 0 || interval > 65535) return HVJFIF_INVALID_MCU_COUNT;
        if (j->in.nDRINumPos != 0) {
            PutWordBuffer(static_cast<uint16_t>(interval), buffer + j->in.nDRINumPos);
        } else {
            // The kept header has no DRI segment, so a six-byte one goes into the end of the
            // reserve, and the start segments are then placed before it.
            dataStart -= 6;
            buffer[dataStart] = 0xFF;
            buffer[dataStart + 1] = 0xDD;
            PutWordBuffer(4, buffer + dataStart + 2);
            PutWordBuffer(static_cast<uint16_t>(interval), buffer + dataStart + 4);
        }
    }
    HeaderBuilder h;
    h.Start(*j);
    PlaceHeader(j, h.data(), h.size(), dataStart);
    return HVJFIF_OK;
}

}  // namespace

void PutWordBuffer(uint16_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

int HVJFIFGetQuantTb(int nSize, int nChannels, int nSampling, int nDocWidth, int nDocHeight,
                     uint8_t* pLumaTable, uint8_t* pChromaTable) {
    JFIF_LOG("In");
    JFIF_LOG("nSize=%d nChannels=%d nSampling=%d nDocWidth=%d nDocHeight=%d", nSize, nChannels, nSampling,
             nDocWidth, nDocHeight);
    // Both tables are filled whatever the channel count, so pChromaTable is required for greyscale
    // as well.
    if (pLumaTable == nullptr || pChromaTable == nullptr || (nChannels != 1 && nChannels != 3) ||
        (nChannels == 3 && (nSampling < 0 || nSampling > 3)))
        return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    float a;
    if (nChannels == 1 || nSampling == 0) {
        a = 1215000.0f;
    } else if (nSampling == 1 || nSampling == 2) {
        a = 1944000.125f;
    } else {
        a = 3645000.0f;
    }
    int64_t blocks =
        ((static_cast<int64_t>(nDocWidth) + 7) / 8) * ((static_cast<int64_t>(nDocHeight) + 7) / 8);
    // The lower bound keeps small or empty dimensions from driving the quotient below towards
    // infinity.
    if (blocks < 40000) blocks = 40000;
    // The divisor for the table entries: it rises with nSize and falls with the page area.
    // Greyscale at 2480 x 3508 with nSize 6 gives 1215000 / 136090 * 6 / 6, about 8.93.
    const float b = a / static_cast<float>(blocks) * static_cast<float>(std::max(nSize, 1)) / 6.0f;
    float c;
    int d;
    if (b > 255.0f) {
        c = 255.0f;
        d = 254;
    } else if (b > 1.0f) {
        c = b;
        // Adding nearly one divisor before the division rounds roughly upwards. For 8.93 the
        // addend is 7, so the entry 99 becomes 106 / 8.93, cut to 11.
        d = static_cast<int>(b) - 1;
    } else {
        c = 1.0f;
        d = 0;
    }
    for (int i = 0; i < 64; ++i) {
        const int luma = static_cast<int>(static_cast<float>(d + kJFIFStdLumaTable[i]) / c);
        const int chroma = static_cast<int>(static_cast<float>(d + kJFIFStdChromaTable[i]) / c);
        // The entry 16 would become 23 / 8.93, cut to 2, and is raised to 4. The upper bound keeps
        // the value within a byte.
        pLumaTable[i] = static_cast<uint8_t>(std::clamp(luma, 4, 255));
        pChromaTable[i] = static_cast<uint8_t>(std::clamp(chroma, 4, 255));
    }
    return JFIF_OUT(HVJFIF_OK);
}

int HVJFIFGetDRI(int nSampling, int nBitPerPixel, int nWidth, int nHeightStrip, int* pnDRI) {
    JFIF_LOG("In");
    JFIF_LOG("nSampling=%d nBitPerPixel=%d nWidth=%d nHeightStrip=%d", nSampling, nBitPerPixel, nWidth,
             nHeightStrip);
    if (pnDRI == nullptr) return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    *pnDRI = 0;
    if (nBitPerPixel == 1) return JFIF_OUT(HVJFIF_NOT_SUPPORTED);
    int mcuWidth, mcuHeight;
    if (nBitPerPixel == 8 || (nBitPerPixel == 24 && nSampling == 0)) {
        mcuWidth = 8, mcuHeight = 8;
    } else if (nBitPerPixel == 24 && nSampling == 1) {
        mcuWidth = 16, mcuHeight = 8;
    } else if (nBitPerPixel == 24 && nSampling == 2) {
        mcuWidth = 8, mcuHeight = 16;
    } else if (nBitPerPixel == 24 && nSampling == 3) {
        mcuWidth = 16, mcuHeight = 16;
    } else {
        return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    }
    // A strip has to end on a whole MCU row, otherwise the restart marker that joins two strips
    // would not fall on an interval boundary.
    if (nWidth <= 0 || nHeightStrip <= 0 || nHeightStrip % mcuHeight != 0)
        return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    // MCUs per strip, with a partly filled column counted as whole. For width 2480, strip height
    // 128 and sampling 3 this is 155 * 8 = 1240.
    const int64_t interval =
        (static_cast<int64_t>(nWidth) + mcuWidth - 1) / mcuWidth * (nHeightStrip / mcuHeight);
    *pnDRI = static_cast<int>(std::min<int64_t>(interval, INT32_MAX));
    JFIF_LOG("DRI=%d", *pnDRI);
    // The DRI field has 16 bits. The computed number is still left in *pnDRI, so callers must go
    // by the result code.
    if (interval > 65535) return JFIF_OUT(HVJFIF_INVALID_MCU_COUNT);
    return JFIF_OUT(HVJFIF_OK);
}

int HVJFIFWrite(_JFIF* pJFIF, uint8_t* pECSData, int nECSDataSize, int nDoWriteHeader) {
    JFIF_LOG("In");
    if (pJFIF == nullptr || nDoWriteHeader < 0 || nECSDataSize < 0 ||
        (nECSDataSize > 0 && pECSData == nullptr))
        return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    _JFIF* j = pJFIF;
    JFIF_LOG("nECSDataSize=%d nDoWriteHeader=%d nJFIFSize=%d nWidth=%d nHeight=%d nDRI=%d nBitPerPixel=%d",
             nECSDataSize, nDoWriteHeader, j->nJFIFSize, j->nWidth, j->nHeight, j->nDRI, j->nBitPerPixel);
    const bool haveData = pECSData != nullptr && nECSDataSize > 0;
    // A header call without new data is fine once strips are stored, but not on an empty record.
    if (nDoWriteHeader != 0 && j->nJFIFSize == 0 && !haveData) return JFIF_OUT(HVJFIF_WRONG_SEQUENCE);
    if (j->nWidth < 0 || j->nWidth > 65535 || j->nHeight < 0 || j->nHeight > 65535)
        return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    // A negative nDRI, of which -1 alone is accepted, still switches restart handling on; the
    // interval is then worked out when the header is written.
    if (j->nDRI > 65535 || j->nDRI < -1) return JFIF_OUT(HVJFIF_INVALID_MCU_COUNT);
    // Collected data starts behind the reserve, and the reserve is counted in nJFIFSize, so a
    // smaller non-zero size cannot belong to a collection in progress.
    if (j->nJFIFSize < 0 || (j->nJFIFSize > 0 && j->nJFIFSize < kJFIFHeaderReserve))
        return JFIF_OUT(HVJFIF_WRONG_SEQUENCE);

    if (haveData || j->pJFIF == nullptr) {
        const int64_t base = j->nJFIFSize == 0 ? kJFIFHeaderReserve : j->nJFIFSize;
        // Two bytes are for the EOI that may be appended, one is spare. A call without data passes
        // 0 and gets the default buffer.
        const int room = EnsureRoom(j, base + nECSDataSize + 2 + 1, haveData ? nECSDataSize : 0);
        if (room != HVJFIF_OK) return JFIF_OUT(room);
    }

    if (haveData) {
        uint8_t* buffer = j->pJFIF;
        const bool first = j->nJFIFSize == 0;
        if (first) {
            j->nJFIFSize = kJFIFHeaderReserve;
            memset(buffer, 0, kJFIFHeaderReserve);
        }
        if (j->nJFIFSize > kJFIFHeaderReserve && EndsWithEOI(buffer, j->nJFIFSize)) {
            if (j->in.nRSTCount > 0 && j->nDRI != 0) {
                // Turns the EOI between two strips into a restart marker by changing its second
                // byte. The numbers cycle through eight: the second strip puts 0xD0 before itself,
                // the ninth 0xD7, the tenth 0xD0 again.
                buffer[j->nJFIFSize - 1] = static_cast<uint8_t>(0xD0 + (j->in.nRSTCount - 1) % 8);
            } else {
                // Without restart intervals the new bytes simply continue the old ones, so the EOI
                // in between is removed.
                j->nJFIFSize -= 2;
            }
        }
        uint8_t* out = buffer + j->nJFIFSize;
        const int64_t stored = first ? StoreFirstStrip(j, pECSData, nECSDataSize, out, j->nJFIFSize)
                                     : StoreLaterStrip(j, pECSData, nECSDataSize, out);
        if (stored < 0) return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
        j->nJFIFSize += static_cast<int32_t>(stored);
        // Keeps the rule that stored data ends with an EOI, which the next call replaces and the
        // JBIG header step removes.
        if (!EndsWithEOI(buffer, j->nJFIFSize)) {
            buffer[j->nJFIFSize++] = 0xFF;
            buffer[j->nJFIFSize++] = 0xD9;
        }
        if (j->nDRI != 0) ++j->in.nRSTCount;
    }

    if (nDoWriteHeader == 0) return JFIF_OUT(HVJFIF_OK);
    // A header taken from the first strip goes before the depth checks; its tables already fit the
    // data.
    if (j->in.nHasHeader) return JFIF_OUT(WriteKeptHeader(j));
    if (j->nJFIFSize < kJFIFHeaderReserve) return JFIF_OUT(HVJFIF_WRONG_SEQUENCE);
    if (j->nBitPerPixel == 1) return JFIF_OUT(WriteJbigHeader(j));
    if (j->nBitPerPixel != 8 && j->nBitPerPixel != 24) return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    int result = HVJFIF_OK;
    if (j->nDRI != 0 && j->nHeightStrip >= 1) {
        int interval = 0;
        const int r = HVJFIFGetDRI(j->nSampling, j->nBitPerPixel, j->nWidth, j->nHeightStrip, &interval);
        if (r == HVJFIF_OK) {
            j->nDRI = interval;
        } else if (j->nDRI < 0) {
            // With a negative nDRI there is no value to fall back on. A positive one from the
            // caller is kept, and the failure is returned after the header is written.
            return JFIF_OUT(r);
        } else {
            result = r;
        }
    }
    return JFIF_OUT(WriteJpegHeader(j, result));
}

// Deletes in.pJFIFMem and not pJFIF, which may point into the block. A caller buffer is left
// alone, because in.pJFIFMem is null for it. Clearing the record makes it ready for a new stream.
void HVJFIFFree(_JFIF* pJFIF) {
    JFIF_LOG("In");
    if (pJFIF == nullptr) return;
    delete[] pJFIF->in.pJFIFMem;
    memset(pJFIF, 0, sizeof *pJFIF);
    JFIF_LOG("Out: MSGOut: %d", HVJFIF_OK);
}

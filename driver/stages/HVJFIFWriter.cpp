/*
 * Joins compressed image strips into one stream in memory and puts a JPEG or JBIG header in front.
 * HVJFIFWriteCommented does this call by call on a _JFIF that holds the buffer, its sizes and the
 * strip count: strip data is appended behind a gap of kJFIFHeaderReserve bytes, and a nonzero
 * nDoWriteHeader then fills the end of that gap. The header is either the first strip's own,
 * patched for height and restart interval, or one built from the _JFIF settings. A _JFIF starts
 * zeroed apart from its settings, takes its strips in order, then the header once, and ends with
 * HVJFIFFree.
 */
#include "driver/stages/HVJFIFWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "JPGStandardTables.h"
#include "driver/log/dbg.h"

namespace {

// 66 bytes, zero padded.
const char kCommentText[] = "OrlixScan HV driver JFIF writer: device JPEG strips joined";
constexpr int kCommentSize = 66;
static_assert(sizeof kCommentText <= kCommentSize, "comment fits its segment");
constexpr HVJFIFComment kComment{kCommentText, kCommentSize};

constexpr int64_t MiB = 1024 * 1024;
// The EOI is looked for in this many bytes at the strip's end, so up to 256 bytes of padding
// behind it can be cut off.
constexpr int kEOISearch = 258;
constexpr int kHeaderScan = 1020;
constexpr int kAllocationAttempts = 99;

void JfifLog(int line, const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
void JfifLog(int line, const char* function, const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DbgPrintf(1, "[%s:%d] %s %s", "HVJFIFWriter", line, function, text);
}

#define JFIF_LOG(...) JfifLog(__LINE__, __func__, __VA_ARGS__)

// Returns result unchanged after logging it, so a return statement can wrap its exit code in
// JFIF_OUT.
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

uint16_t ReadWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Sleeps 10 microseconds after each failed try and gives nullptr after 99 of them. The block is
// uninitialised and must be released with delete[].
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

// Tells a strip with its own header from bare entropy data. Inside JPEG entropy data an FF is
// followed by 00 or a restart marker, so a bare strip does not start with FF D8.
bool IsCompleteJpeg(const uint8_t* data, int size) {
    return size > 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// Walks the segments after the SOI up to the end of the SOS segment. Each segment start lies within
// the first kHeaderScan bytes after the SOI; nothing is read past the strip.
template <typename OnSegment>
bool ScanStripHeader(const uint8_t* data, int size, StripHeader* h, OnSegment onSegment) {
    const int scanLimit = std::min(size, 2 + kHeaderScan);
    int pos = 2;
    // Leaves through the SOS segment or a malformed one. Each round moves pos by at least 4, so
    // the walk ends.
    for (;;) {
        while (pos + 1 < scanLimit && data[pos] == 0xFF && data[pos + 1] == 0xFF) ++pos;  // fill bytes
        // Marker and length, four bytes, must lie inside the strip before they are read. A header
        // whose SOS does not start within scanLimit counts as malformed.
        if (pos >= scanLimit || pos + 4 > size || data[pos] != 0xFF) return false;
        const uint8_t marker = data[pos + 1];
        const int length = ReadWord(data + pos + 2);
        // The length counts its own two bytes but not the marker, so a segment ends at pos + 2 +
        // length: an SOF0 at 2 with length 17 ends at 21, where the next one starts.
        if (length < 2 || length > size - pos - 2) return false;
        if (marker == 0xC0) {
            // A length of 8 covers the fields up to the component count at pos + 9. The later test
            // adds three bytes per component, which puts the first sampling byte at pos + 11
            // inside the segment too.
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
        onSegment(marker, pos, 2 + length);
        pos += 2 + length;
        if (marker == 0xDA) break;
    }
    h->scanStart = pos;
    h->end = size;
    // Searching backwards makes the last EOI win, and pos keeps the search out of the header. If
    // none is found, end stays at the strip end and HVJFIFWriteCommented appends an EOI.
    for (int p = size - 2; p >= std::max(pos, size - kEOISearch); --p) {
        if (data[p] == 0xFF && data[p + 1] == 0xD9) {
            h->end = p + 2;
            break;
        }
    }
    return true;
}

// Turns the first component's sampling byte into the nSampling code; any value not listed gives 0.
// kSampling in WriteJpegHeader is the reverse mapping, so the two must change together.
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
    void Byte(uint8_t b) { bytes_[size_++] = b; }
    void Word(uint16_t w) {
        PutWordBuffer(w, bytes_ + size_);
        size_ += 2;
    }
    void Bytes(const void* data, int n) {
        memcpy(bytes_ + size_, data, static_cast<size_t>(n));
        size_ += n;
    }
    // `length` is the value of the length field, which includes its own two bytes but not the two
    // marker bytes.
    void Marker(uint8_t marker, int length) {
        Byte(0xFF);
        Byte(marker);
        Word(static_cast<uint16_t>(length));
    }
    void Table(uint8_t id, const uint8_t* table, bool zigZagOrder) {
        Marker(0xDB, 67);
        Byte(id);
        // A DQT segment carries its 64 entries in zigzag order. A table already in that order is
        // copied as it is, any other is picked through kJpegStdNaturalOrder.
        for (int j = 0; j < 64; ++j) Byte(zigZagOrder ? table[j] : table[kJpegStdNaturalOrder[j]]);
    }
    void Huffman(uint8_t classAndId, const uint8_t* bits, const uint8_t* values, int count) {
        Marker(0xC4, 2 + 1 + 16 + count);
        Byte(classAndId);
        Bytes(bits, 16);
        Bytes(values, count);
    }
    void Start(const _JFIF& j, const HVJFIFComment& comment) {
        Byte(0xFF);
        Byte(0xD8);
        if (j.blAdobe) {
            Marker(0xEE, 14);
            Bytes("Adobe", 5);
            for (int i = 0; i < 7; ++i) Byte(0);
        } else {
            Marker(0xE0, 16);
            // Five bytes take in the terminating zero that belongs to the JFIF identifier; the
            // Adobe identifier above is five letters without one.
            Bytes("JFIF", 5);
            Byte(1);
            Byte(0);
            Byte(1);
            Word(static_cast<uint16_t>(j.nResolutionX));
            Word(static_cast<uint16_t>(j.nResolutionY));
            Byte(0);
            Byte(0);
        }
        // The segment has the requested size, limited to 128, whatever the text length: shorter
        // text is padded with zeros, longer text is cut, and null text gives only zeros.
        const int size = std::clamp(comment.size, 0, kMaxComment);
        Marker(0xFE, 2 + size);
        uint8_t text[kMaxComment] = {};
        if (comment.text != nullptr) memcpy(text, comment.text, std::min(strlen(comment.text), size_t(size)));
        Bytes(text, size);
    }
    const uint8_t* data() const { return bytes_; }
    int size() const { return size_; }

    static constexpr int kMaxComment = 128;

  private:
    uint8_t bytes_[kJFIFHeaderReserve];
    int size_ = 0;
};

// Puts `header` right in front of the collected strips and makes it the stream start.
void PlaceHeader(_JFIF* j, const uint8_t* header, int headerSize, int32_t dataStart) {
    uint8_t* buffer = j->pJFIF;
    const int32_t start = dataStart - headerSize;
    memcpy(buffer + start, header, static_cast<size_t>(headerSize));
    j->nJFIFSize -= start;
    // In the writer's own block only pJFIF moves, while in.pJFIFMem keeps the address needed for
    // delete[]. A caller's buffer must start with the stream, so the bytes are moved down instead;
    // the ranges can overlap, hence memmove.
    if (j->in.pJFIFMem != nullptr) {
        j->pJFIF = buffer + start;
    } else {
        memmove(buffer, buffer + start, static_cast<size_t>(j->nJFIFSize));
    }
}

// Makes room for `needed` bytes; the writer's own buffer grows, a caller buffer cannot.
int EnsureRoom(_JFIF* j, int64_t needed, int64_t dataSize) {
    if (j->in.pJFIFMem == nullptr && j->pJFIF == nullptr) {
        int64_t size;
        if (dataSize == 0) {
            size = 6 * MiB;
        } else {
            // Guesses the whole page from the first strip. A page of 2480 x 3508 has 310 * 439 =
            // 136090 blocks, so factor is 2; a strip of 100000 bytes then asks for 2297152 bytes,
            // which the minimum below raises to 4 MiB.
            const int64_t height = j->nHeight >= 32 && j->nHeight < 65536 ? j->nHeight : 2048;
            const int64_t blocks = (static_cast<int64_t>(j->nWidth) + 7) / 8 * ((height + 7) / 8);
            const int64_t factor = j->nWidth < 1 ? 8 : blocks / 135000 + 1;
            size = dataSize * factor + 2 * MiB;
        }
        size = std::max({size, 4 * MiB, needed + 1});
        if (size > INT32_MAX) return HVJFIF_LOW_MEMORY;
        uint8_t* block = AllocateWithRetry(size);
        if (block == nullptr) return HVJFIF_LOW_MEMORY;
        j->in.pJFIFMem = j->pJFIF = block;
        j->nJFIFMemSize = static_cast<int32_t>(size);
        j->nJFIFSize = 0;
    }
    // The comparison is strict, so at least one byte stays spare. Both size formulas end above
    // `needed` to satisfy it.
    if (needed < j->nJFIFMemSize) return HVJFIF_OK;
    if (j->in.pJFIFMem == nullptr) return HVJFIF_WRONG_SEQUENCE;
    const int64_t shortfall = needed - j->nJFIFMemSize;
    // Grows by at least 2 MiB so that small strips do not cause a copy each time. A shortfall of 3
    // MiB grows the block by 4 MiB + 2.
    const int64_t size = j->nJFIFMemSize + std::max(2 * MiB, shortfall + MiB + 2);
    if (size > INT32_MAX) return HVJFIF_LOW_MEMORY;
    uint8_t* block = AllocateWithRetry(size);
    if (block == nullptr) return HVJFIF_LOW_MEMORY;
    // Only the nJFIFSize bytes in use are copied, and the old block is freed after that. pJFIF has
    // to follow, since it pointed into the old block.
    memcpy(block, j->in.pJFIFMem, static_cast<size_t>(j->nJFIFSize));
    delete[] j->in.pJFIFMem;
    j->in.pJFIFMem = j->pJFIF = block;
    j->nJFIFMemSize = static_cast<int32_t>(size);
    return HVJFIF_OK;
}

// The first strip: a complete JPEG keeps its header without the APP0, APP1, APP14 and COM segments.
// Returns the bytes stored at `out`, or -1 for a malformed strip.
int64_t StoreFirstStrip(_JFIF* j, const uint8_t* data, int size, uint8_t* out, int32_t outPos) {
    // A bare strip sets no image fields, so the caller must supply the width, height, depth and
    // sampling that the built headers use.
    if (!IsCompleteJpeg(data, size)) {
        memcpy(out, data, static_cast<size_t>(size));
        return size;
    }
    StripHeader h;
    int64_t stored = 0;
    const bool ok = ScanStripHeader(data, size, &h, [&](uint8_t marker, int pos, int length) {
        if (marker == 0xE0 || marker == 0xE1 || marker == 0xFE) return;
        if (marker == 0xEE) {
            // Remembers that the strip had an APP14, so that HeaderBuilder::Start writes a new one
            // in place of an APP0.
            j->blAdobe = 1;
            return;
        }
        // Offsets from the buffer start, for WriteKeptHeader to patch: the height follows marker,
        // length and precision (2 + 2 + 1), the interval follows marker and length (2 + 2). They
        // count kept bytes only, as dropped segments do not advance `stored`.
        if (marker == 0xC0) j->in.nHeightPos = static_cast<int32_t>(outPos + stored + 5);
        if (marker == 0xDD) j->in.nDRINumPos = static_cast<int32_t>(outPos + stored + 4);
        memcpy(out + stored, data + pos, static_cast<size_t>(length));
        stored += length;
    });
    if (!ok || h.sofPos < 0) return -1;
    j->in.nHasHeader = 1;
    j->nBitPerPixel = h.components * h.precision;
    j->nSampling = SamplingCode(h.sampling);
    j->nWidth = h.width;
    j->nHeightStrip = h.height;
    // With restart intervals in use, the strip height is only a part of the page, so the caller's
    // nHeight stands until StoreLaterStrip exceeds it.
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
    // nRSTCount is the number of strips already stored. With strips of 128 lines, a third one of
    // 40 lines gives 128 * 2 + 40 = 296. The height never shrinks and stops at 65535, the most its
    // 16-bit field can hold.
    const int64_t height = static_cast<int64_t>(j->nHeightStrip) * j->in.nRSTCount + h.height;
    j->nHeight = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(j->nHeight, height), 65535));
    memcpy(out, data + h.scanStart, static_cast<size_t>(h.end - h.scanStart));
    return h.end - h.scanStart;
}

// Builds the full header for bare strips, whose entropy data must match the standard Huffman
// tables written here. `result` is handed back once the header is in place, so a code other than
// HVJFIF_OK can come with a finished stream.
int WriteJpegHeader(_JFIF* j, int result, const HVJFIFComment& comment) {
    const bool color = j->nBitPerPixel == 24;
    if (j->pLumaTable == nullptr || (color && j->pChromaTable == nullptr)) return HVJFIF_WRONG_PARAMETERS;
    HeaderBuilder h;
    h.Start(*j, comment);
    h.Table(0, j->pLumaTable, j->blZigZagOrder != 0);
    if (color) h.Table(1, j->pChromaTable, j->blZigZagOrder != 0);
    // Length is 8 plus 3 per component: 17 for colour, 11 for grey. The SOS length below is 6 plus
    // 2 per component: 12 or 8.
    h.Marker(0xC0, color ? 17 : 11);
    h.Byte(8);
    h.Word(static_cast<uint16_t>(j->nHeight));
    h.Word(static_cast<uint16_t>(j->nWidth));
    if (color) {
        static const uint8_t kSampling[4] = {0x11, 0x21, 0x12, 0x22};
        h.Byte(3);
        // Three bytes per component: id, sampling factors, quantisation table. Both chroma
        // components share table 1.
        const uint8_t components[9] = {1, kSampling[j->nSampling & 3], 0, 2, 0x11, 1, 3, 0x11, 1};
        h.Bytes(components, 9);
    } else {
        h.Byte(1);
        const uint8_t component[3] = {1, 0x11, 0};
        h.Bytes(component, 3);
    }
    h.Huffman(0x00, kJpegStdDc[0].bits, kJpegStdDc[0].values, kJpegStdDcSymbols);
    h.Huffman(0x10, kJpegStdAc[0].bits, kJpegStdAc[0].values, kJpegStdAcSymbols);
    if (color) {
        h.Huffman(0x01, kJpegStdDc[1].bits, kJpegStdDc[1].values, kJpegStdDcSymbols);
        h.Huffman(0x11, kJpegStdAc[1].bits, kJpegStdAc[1].values, kJpegStdAcSymbols);
    }
    if (j->nDRI > 0) {
        h.Marker(0xDD, 4);
        h.Word(static_cast<uint16_t>(j->nDRI));
    }
    if (color) {
        h.Marker(0xDA, 12);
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
    // Removes the EOI that was appended after the last strip, as it is a JPEG marker and no part
    // of the JBIG data.
    if (EndsWithEOI(j->pJFIF, j->nJFIFSize) && j->nJFIFSize - 2 >= kJFIFHeaderReserve) j->nJFIFSize -= 2;
    uint8_t bih[20] = {0, 0, 1, 0};
    const uint32_t values[3] = {static_cast<uint32_t>(j->nWidth), static_cast<uint32_t>(j->nHeight), 128};
    // Each value is stored as 32 bits, high byte first, in two 16-bit halves: a width of 2480
    // becomes 00 00 09 B0.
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
int WriteKeptHeader(_JFIF* j, const HVJFIFComment& comment) {
    uint8_t* buffer = j->pJFIF;
    // The offsets count from the unshifted buffer, so all patching has to happen before
    // PlaceHeader.
    PutWordBuffer(static_cast<uint16_t>(j->nHeight), buffer + j->in.nHeightPos);
    int32_t dataStart = kJFIFHeaderReserve;
    if (j->nDRI != 0 && j->in.nRSTCount > 1) {
        int interval = 0;
        if (HVJFIFGetDRI(j->nSampling, j->nBitPerPixel, j->nWidth, j->nHeightStrip, &interval) != HVJFIF_OK)
            interval = j->nDRI;
        if (interval <= 0 || interval > 65535) return HVJFIF_INVALID_MCU_COUNT;
        if (j->in.nDRINumPos != 0) {
            PutWordBuffer(static_cast<uint16_t>(interval), buffer + j->in.nDRINumPos);
        } else {
            // The kept header has no DRI segment, so a 6-byte one goes directly in front of the
            // kept segments, and the new header is then placed before it.
            dataStart -= 6;
            buffer[dataStart] = 0xFF;
            buffer[dataStart + 1] = 0xDD;
            PutWordBuffer(4, buffer + dataStart + 2);
            PutWordBuffer(static_cast<uint16_t>(interval), buffer + dataStart + 4);
        }
    }
    HeaderBuilder h;
    h.Start(*j, comment);
    PlaceHeader(j, h.data(), h.size(), dataStart);
    return HVJFIF_OK;
}

}  // namespace

// Folds the codes -1 to -8 into three values; any other input gives 0.
long AnalyzeHVJFIFWriterErr(int result) {
    switch (result) {
        case -1:
        case -3:
        case -8:
            return -2005;
        case -5:
        case -6:
            return -2006;
        case -2:
        case -4:
        case -7:
            return -2999;
        default:
            return 0;
    }
}

// Writes the high byte first, as JPEG and JBIG headers require: 3508 becomes 0D B4.
void PutWordBuffer(uint16_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

// Scales the standard tables so that a larger nSize per image block gives smaller entries, meaning
// finer quantisation and more data. Both tables are filled even for one channel, so both pointers
// are required.
int HVJFIFGetQuantTb(int nSize, int nChannels, int nSampling, int nDocWidth, int nDocHeight,
                     uint8_t* pLumaTable, uint8_t* pChromaTable) {
    JFIF_LOG("In");
    JFIF_LOG("nSize=%d nChannels=%d nSampling=%d nDocWidth=%d nDocHeight=%d", nSize, nChannels, nSampling,
             nDocWidth, nDocHeight);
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
    // Also keeps the divisor below from being zero when a document dimension is 0.
    if (blocks < 40000) blocks = 40000;
    const float b = a / static_cast<float>(blocks) * static_cast<float>(std::max(nSize, 1)) / 6.0f;
    float c;
    int d;
    if (b > 255.0f) {
        c = 255.0f;
        d = 254;
    } else if (b > 1.0f) {
        c = b;
        d = static_cast<int>(b) - 1;
    } else {
        c = 1.0f;
        d = 0;
    }
    // Adding d, about c - 1, before the truncating division makes it lean towards rounding up. One
    // channel, 2480 x 3508 and nSize 2 give b = 2.976 and d = 1, so an entry of 16 becomes 17 /
    // 2.976 = 5 and one of 99 becomes 33. Results below 4 are raised to 4.
    for (int i = 0; i < 64; ++i) {
        const int luma = static_cast<int>(static_cast<float>(d + kJpegStdQuant[0][i]) / c);
        const int chroma = static_cast<int>(static_cast<float>(d + kJpegStdQuant[1][i]) / c);
        pLumaTable[i] = static_cast<uint8_t>(std::clamp(luma, 4, 255));
        pChromaTable[i] = static_cast<uint8_t>(std::clamp(chroma, 4, 255));
    }
    return JFIF_OUT(HVJFIF_OK);
}

// Computes the number of MCUs in one strip, which is the restart interval when each strip ends at
// a restart marker. *pnDRI is 0 after an error, except for HVJFIF_INVALID_MCU_COUNT, where it
// holds the oversized count.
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
    // A strip must consist of whole MCU rows, or the marker at its end would fall inside an MCU.
    if (nWidth <= 0 || nHeightStrip <= 0 || nHeightStrip % mcuHeight != 0)
        return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    // A partly filled MCU at the right edge counts as a full one. Width 2550 and strip height 128
    // with 16 x 16 MCUs give 160 * 8 = 1280.
    const int64_t interval =
        (static_cast<int64_t>(nWidth) + mcuWidth - 1) / mcuWidth * (nHeightStrip / mcuHeight);
    *pnDRI = static_cast<int>(std::min<int64_t>(interval, INT32_MAX));
    JFIF_LOG("DRI=%d", *pnDRI);
    if (interval > 65535) return JFIF_OUT(HVJFIF_INVALID_MCU_COUNT);
    return JFIF_OUT(HVJFIF_OK);
}

int HVJFIFWrite(_JFIF* pJFIF, uint8_t* pECSData, int nECSDataSize, int nDoWriteHeader) {
    return HVJFIFWriteCommented(pJFIF, pECSData, nECSDataSize, nDoWriteHeader, kComment);
}

// Data and header can come in the same call or in separate ones. An nJFIFSize of 0 marks the first
// strip. A null pJFIF lets the writer allocate and grow its own block, while a caller's buffer
// needs nJFIFMemSize set and has to be large enough from the start.
int HVJFIFWriteCommented(_JFIF* pJFIF, uint8_t* pECSData, int nECSDataSize, int nDoWriteHeader,
                         const HVJFIFComment& comment) {
    JFIF_LOG("In");
    if (pJFIF == nullptr || nDoWriteHeader < 0 || nECSDataSize < 0 ||
        (nECSDataSize > 0 && pECSData == nullptr))
        return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    _JFIF* j = pJFIF;
    JFIF_LOG("nECSDataSize=%d nDoWriteHeader=%d nJFIFSize=%d nWidth=%d nHeight=%d nDRI=%d nBitPerPixel=%d",
             nECSDataSize, nDoWriteHeader, j->nJFIFSize, j->nWidth, j->nHeight, j->nDRI, j->nBitPerPixel);
    const bool haveData = pECSData != nullptr && nECSDataSize > 0;
    if (nDoWriteHeader != 0 && j->nJFIFSize == 0 && !haveData) return JFIF_OUT(HVJFIF_WRONG_SEQUENCE);
    if (j->nWidth < 0 || j->nWidth > 65535 || j->nHeight < 0 || j->nHeight > 65535)
        return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
    // -1 asks for restart markers with an interval worked out from the strip size; 0 means none.
    if (j->nDRI > 65535 || j->nDRI < -1) return JFIF_OUT(HVJFIF_INVALID_MCU_COUNT);
    if (j->nJFIFSize < 0 || (j->nJFIFSize > 0 && j->nJFIFSize < kJFIFHeaderReserve))
        return JFIF_OUT(HVJFIF_WRONG_SEQUENCE);

    // A call with neither data nor header on an empty _JFIF allocates the buffer in advance.
    if (haveData || j->pJFIF == nullptr) {
        const int64_t base = j->nJFIFSize == 0 ? kJFIFHeaderReserve : j->nJFIFSize;
        // A strip is stored in at most its own size; the 2 is for an EOI that may have to be
        // appended.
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
            // Each stored strip ends with an EOI, which must not stay in the middle of the stream.
            // With restarts its second byte becomes RST0 to RST7 in turn: D0 before the second
            // strip, D7 before the ninth, D0 again before the tenth. Without restarts the EOI is
            // dropped and the data simply continues.
            if (j->in.nRSTCount > 0 && j->nDRI != 0) {
                buffer[j->nJFIFSize - 1] = static_cast<uint8_t>(0xD0 + (j->in.nRSTCount - 1) % 8);
            } else {
                j->nJFIFSize -= 2;
            }
        }
        uint8_t* out = buffer + j->nJFIFSize;
        const int64_t stored = first ? StoreFirstStrip(j, pECSData, nECSDataSize, out, j->nJFIFSize)
                                     : StoreLaterStrip(j, pECSData, nECSDataSize, out);
        if (stored < 0) return JFIF_OUT(HVJFIF_WRONG_PARAMETERS);
        j->nJFIFSize += static_cast<int32_t>(stored);
        // Every strip is closed like a last one, so the stream is complete at any time and the
        // next call finds an EOI to replace.
        if (!EndsWithEOI(buffer, j->nJFIFSize)) {
            buffer[j->nJFIFSize++] = 0xFF;
            buffer[j->nJFIFSize++] = 0xD9;
        }
        if (j->nDRI != 0) ++j->in.nRSTCount;
    }

    if (nDoWriteHeader == 0) return JFIF_OUT(HVJFIF_OK);
    // A kept header takes precedence, so nBitPerPixel and the quantisation tables are not checked
    // on this path.
    if (j->in.nHasHeader) return JFIF_OUT(WriteKeptHeader(j, comment));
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
            // With -1 there is no interval to fall back on. A positive nDRI from the caller is
            // kept, the header is still written, and the error code is returned with it.
            return JFIF_OUT(r);
        } else {
            result = r;
        }
    }
    return JFIF_OUT(WriteJpegHeader(j, result, comment));
}

void HVJFIFFree(_JFIF* pJFIF) {
    JFIF_LOG("In");
    if (pJFIF == nullptr) return;
    // Frees through in.pJFIFMem because PlaceHeader may have moved pJFIF inside the block. It is
    // null for a caller's buffer, which stays with the caller.
    delete[] pJFIF->in.pJFIFMem;
    // Clears the settings as well, so they must be filled in again before the _JFIF is reused.
    memset(pJFIF, 0, sizeof *pJFIF);
    JFIF_LOG("Out: MSGOut: %d", HVJFIF_OK);
}

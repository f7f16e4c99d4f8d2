/*
 * Writes JPEG header segments byte by byte into a caller's buffer and rebuilds a stream around a
 * fresh EXIF segment. The small writers advance the caller's position, so consecutive calls append
 * one behind the other, and the caller must provide the room. An EXIF segment is sized and written
 * from the same list of non-empty texts, which keeps its length field and value offsets in
 * agreement. The copy function finds SOI, walks the header for the insertion point and an old EXIF
 * segment, and writes to the destination after that walk has succeeded.
 */
#include "jpeg/JPGMarkerWriter.h"

#include <cstring>

#include "core/debug.h"
#include "jpeg/JPGCommon.h"

namespace {

constexpr uint16_t kTagSoftware = 0x0131;
constexpr uint16_t kTagArtist = 0x013B;
constexpr uint16_t kTypeAscii = 2;
constexpr uint32_t kExifTextMax = 256;
// Values of up to four bytes sit in the entry itself, as TIFF readers expect.
constexpr uint32_t kInlineValueBytes = 4;

constexpr char kComText[] = "Lumetra baseline JPEG writer, standard Huffman tables    ";
static_assert(sizeof kComText - 1 == kJpgComSize - 4, "COM text of 57 bytes");

// Multi-byte values go out high byte first, as JPEG segments and the "MM" body both need. The
// position is the caller's own variable, so it has already moved on when a call returns.
class ByteOut {
  public:
    ByteOut(uint8_t* out, uint64_t* position) : out_(out), position_(position) {}
    void Byte(uint32_t v) { out_[(*position_)++] = static_cast<uint8_t>(v); }
    void Word(uint32_t v) {
        Byte(v >> 8);
        Byte(v);
    }
    void DWord(uint32_t v) {
        Word(v >> 16);
        Word(v & 0xFFFF);
    }
    void Bytes(const void* data, uint64_t n) {
        memcpy(out_ + *position_, data, n);
        *position_ += n;
    }

  private:
    uint8_t* out_;
    uint64_t* position_;
};

// The text pointer refers into the caller's block and has no terminator when all 256 bytes are
// used, so the length bounds each copy. Count adds the NUL that an ASCII value needs: three
// characters give 4 and stay in the entry, four give 5 and move to the tail.
struct ExifText {
    uint16_t tag;
    const char* text;
    uint32_t length;
    uint32_t Count() const { return length + 1; }
    uint32_t TailBytes() const { return Count() > kInlineValueBytes ? Count() : 0; }
};

// The non-empty texts, Software first.
int ExifTexts(const EXIFImageInfo* info, ExifText texts[2]) {
    int n = 0;
    const ExifText all[2] = {
        {kTagSoftware, info->Software, static_cast<uint32_t>(strnlen(info->Software, kExifTextMax))},
        {kTagArtist, info->Artist, static_cast<uint32_t>(strnlen(info->Artist, kExifTextMax))},
    };
    for (const ExifText& t : all) {
        if (t.length > 0) texts[n++] = t;
    }
    return n;
}

int Out(int result) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

// One segment of a stream's header.
struct HeaderSegment {
    uint64_t offset;  // of its 0xFF
    uint64_t size;    // marker included
    int marker;
};

// Other uses of APP1, such as XMP, carry a different identifier and are left alone. The size test
// comes first because the compare reaches into the segment's ninth byte.
bool IsExif(const uint8_t* data, const HeaderSegment& s) {
    return s.marker == 0xE1 && s.size >= 10 && memcmp(data + s.offset + 4, "Exif\0", 5) == 0;
}

// Walks the segments between SOI and the scan; false when one runs past the data.
class HeaderWalker {
  public:
    HeaderWalker(const uint8_t* data, uint64_t size, uint64_t start) : data_(data), size_(size), p_(start) {}

    // The next segment, or false at SOS, EOI, the end or on damage (Damaged() tells).
    bool Next(HeaderSegment* s) {
        while (p_ + 1 < size_ && data_[p_] == 0xFF && data_[p_ + 1] == 0xFF) ++p_;
        // Marker and length, four bytes, must be left to go on. A stop here, on short data or a
        // byte other than 0xFF, does not count as damage.
        if (p_ + 4 > size_ || data_[p_] != 0xFF) return false;
        const int marker = data_[p_ + 1];
        if (marker == 0xDA || marker == 0xD9) return false;
        const uint64_t length = jpgGetWord(data_ + p_ + 2);
        // The length counts its own two bytes but not the marker, so it is at least 2 and at most
        // what remains behind the marker. With 20 bytes left from the 0xFF on, 18 is the largest
        // valid length.
        if (length < 2 || length > size_ - p_ - 2) {
            damaged_ = true;
            return false;
        }
        *s = {p_, length + 2, marker};
        p_ += length + 2;
        return true;
    }
    bool Damaged() const { return damaged_; }

  private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t p_;
    bool damaged_ = false;
};

}  // namespace

void jpgWriteAPP0(uint8_t* out, uint64_t* position, int32_t xResolution, int32_t yResolution) {
    ByteOut o(out, position);
    o.Word(0xFFE0);
    o.Word(kJpgApp0Size - 2);
    o.Bytes("JFIF", 5);
    o.Word(0x0100);
    o.Byte(1);  // dots per inch
    // The field holds 16 bits, so higher bits are dropped: 65536 would be stored as 0.
    o.Word(static_cast<uint32_t>(xResolution) & 0xFFFF);
    o.Word(static_cast<uint32_t>(yResolution) & 0xFFFF);
    // Thumbnail width and height are 0, so no thumbnail data follows.
    o.Byte(0);
    o.Byte(0);
}

void jpgWriteAPP14(uint8_t* out, uint64_t* position) {
    ByteOut o(out, position);
    o.Word(0xFFEE);
    o.Word(kJpgApp14Size - 2);
    o.Bytes("Adobe", 5);
    // Version, flags and transform 0: the components are R, G and B.
    const uint8_t zeros[7] = {};
    o.Bytes(zeros, sizeof zeros);
}

void jpgWriteCOM(uint8_t* out, uint64_t* position) {
    ByteOut o(out, position);
    o.Word(0xFFFE);
    o.Word(kJpgComSize - 2);
    o.Bytes(kComText, kJpgComSize - 4);
}

uint32_t jpgExifApp1Size(const EXIFImageInfo* info) {
    ExifText texts[2];
    const int n = ExifTexts(info, texts);
    // Behind the marker's 2 bytes come 22 fixed ones: length 2, identifier 6, TIFF header 8, entry
    // count 2, next-directory offset 4. A Software text of 4 characters and an Artist of 3 give 24
    // + 24 + 5 = 53, since the second needs no tail.
    uint32_t size = 2 + 22 + 12u * static_cast<uint32_t>(n);
    for (int i = 0; i < n; ++i) size += texts[i].TailBytes();
    return size;
}

int jpgWriteEXIFAPP1(const EXIFImageInfo* info, uint8_t* out, uint64_t* position) {
    if (info == nullptr || out == nullptr || position == nullptr) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, JPGMsg_BadParameter);
        return JPGMsg_BadParameter;
    }
    ExifText texts[2];
    const int n = ExifTexts(info, texts);
    ByteOut o(out, position);
    o.Word(0xFFE1);
    o.Word(jpgExifApp1Size(info) - 2);
    // The literal's own terminator is the sixth byte, the second of the two zeros behind the name.
    o.Bytes("Exif\0", 6);
    // Big-endian TIFF body; its offsets count from the "MM".
    o.Bytes("MM", 2);
    o.Word(42);
    o.DWord(8);
    o.Word(static_cast<uint32_t>(n));
    // Tail values start behind the header (8), the count (2), the entries and the next-directory
    // offset (4). With two entries the first tail lies at 38, and a tail of 5 bytes puts the next
    // one at 43.
    uint32_t valueOffset = 8 + 2 + 12u * static_cast<uint32_t>(n) + 4;
    for (int i = 0; i < n; ++i) {
        o.Word(texts[i].tag);
        o.Word(kTypeAscii);
        o.DWord(texts[i].Count());
        if (texts[i].TailBytes() == 0) {
            // Short values are left-aligned, and the zero padding also supplies the NUL: "Bob"
            // becomes 42 6F 62 00.
            uint8_t inlineValue[kInlineValueBytes] = {};
            memcpy(inlineValue, texts[i].text, texts[i].length);
            o.Bytes(inlineValue, sizeof inlineValue);
        } else {
            o.DWord(valueOffset);
            valueOffset += texts[i].Count();
        }
    }
    // An offset of 0 ends the chain of directories.
    o.DWord(0);
    // Tails must follow in entry order, or the offsets stored above would point at the wrong text.
    // The NUL is written separately because a text of full length has none to copy.
    for (int i = 0; i < n; ++i) {
        if (texts[i].TailBytes() == 0) continue;
        o.Bytes(texts[i].text, texts[i].length);
        o.Byte(0);
    }
    return JPGMsg_Ok;
}

int LMJPGWriteEXIFImageInfo(const EXIFImageInfo* pEXIFImageInfo, const uint8_t* pJFIFSrc,
                            uint64_t ulJFIFSizeSrc, uint8_t* pJFIFDst, uint64_t* pulJFIFSizeDst) {
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pEXIFImageInfo=%p\n", LM_HERE,
         static_cast<const void*>(pEXIFImageInfo));
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s In: pJFIFSrc=%p, ulJFIFSizeSrc=%lu, pJFIFDst=%p\n", LM_HERE,
         static_cast<const void*>(pJFIFSrc), static_cast<unsigned long>(ulJFIFSizeSrc),
         static_cast<void*>(pJFIFDst));
    if (pJFIFSrc == nullptr || ulJFIFSizeSrc == 0 || pJFIFDst == nullptr || pulJFIFSizeDst == nullptr) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, JPGMsg_BadParameter);
        return Out(JPGMsg_BadParameter);
    }
    uint8_t* copy = nullptr;
    const uint8_t* src = pJFIFSrc;
    // Inserting a segment in place would overwrite source bytes not yet copied, so the source is
    // duplicated first. Buffers must be identical or fully apart, since the copies use memcpy.
    if (pJFIFSrc == pJFIFDst) {
        copy = static_cast<uint8_t*>(jpgAllocateRetry(ulJFIFSizeSrc, false));
        if (copy == nullptr) {
            MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d, Allocate size: %d\n", LM_HERE,
                 JPGMsg_LowMemory, static_cast<int>(ulJFIFSizeSrc));
            return Out(JPGMsg_LowMemory);
        }
        memcpy(copy, pJFIFSrc, ulJFIFSizeSrc);
        src = copy;
    }

    int result = JPGMsg_Ok;
    uint64_t soiEnd = 0;
    uint32_t length = 0;
    int marker;
    // Tags ahead of SOI are passed over; a negative marker ends the search as a damaged header.
    do {
        marker = jpgReadJpegTagSize(src, &soiEnd, &length, ulJFIFSizeSrc);
    } while (marker >= 0 && marker != 0xD8);
    if (marker < 0) result = JPGMsg_DamagedHeader;

    // The new segment follows the first JFIF or Adobe segment (else SOI); an old EXIF segment is dropped.
    uint64_t anchor = soiEnd;
    HeaderSegment oldExif{0, 0, 0};
    if (result == JPGMsg_Ok) {
        HeaderWalker walker(src, ulJFIFSizeSrc, soiEnd);
        HeaderSegment s{};
        bool anchored = false;
        while (walker.Next(&s)) {
            if (!anchored && (s.marker == 0xE0 || s.marker == 0xEE)) {
                anchor = s.offset + s.size;
                anchored = true;
            }
            // The walk goes on past the anchor because the old segment may stand on either side of
            // it. Size 0 means none has been found yet.
            if (oldExif.size == 0 && IsExif(src, s)) oldExif = s;
        }
        if (walker.Damaged()) result = JPGMsg_DamagedHeader;
    }
    if (result == JPGMsg_DamagedHeader) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, result);
    }

    if (result == JPGMsg_Ok) {
        uint64_t out = 0;
        // Copies [from, to) of the source without the old EXIF segment.
        auto copyRange = [&](uint64_t from, uint64_t to) {
            const uint64_t cutFrom = oldExif.size == 0 ? to : oldExif.offset;
            const uint64_t cutTo = oldExif.offset + oldExif.size;
            // The anchor is a segment boundary, so the old segment lies wholly in one of the two
            // ranges and is cut once. With APP0 at 2..20 and EXIF at 20..80, the range 0..20 is
            // copied whole and the second one resumes at 80.
            if (oldExif.size != 0 && from <= cutFrom && cutTo <= to) {
                memcpy(pJFIFDst + out, src + from, cutFrom - from);
                out += cutFrom - from;
                from = cutTo;
            }
            memcpy(pJFIFDst + out, src + from, to - from);
            out += to - from;
        };
        // Even the plain copy comes after the header check, so a damaged stream is refused for a
        // null block too.
        if (pEXIFImageInfo == nullptr) {
            memcpy(pJFIFDst, src, ulJFIFSizeSrc);
            out = ulJFIFSizeSrc;
        } else {
            copyRange(0, anchor);
            jpgWriteEXIFAPP1(pEXIFImageInfo, pJFIFDst, &out);
            copyRange(anchor, ulJFIFSizeSrc);
        }
        *pulJFIFSizeDst = out;
    }
    // Success and failure both pass here, so the duplicate is released either way. After a failure
    // the caller's size is unchanged.
    jpgFree(copy);
    return Out(result);
}

/*
 * Builds the Huffman and quantisation tables that a JPEG codec works from, frees and empties codec
 * state, reads JPEG markers and application segments, and finds the printed area of a page from
 * pixel counts. The two marker readers share a position that the caller keeps, and the EXIF text
 * reader runs on top of them. Both EXIF readers go through one TIFF view that has to accept its
 * header before anything else is read, and that reads values without checking, so a bounds test
 * comes first. The page search works in two stages: bands of rows are added to column and row
 * counts, the band at row 0 first because it sets up the reference row, and a sliding sum over the
 * finished counts then gives the first and last position.
 */
#include "jpeg/JPGInfoSettings.h"

#include <climits>
#include <cstring>

#include "core/debug.h"
#include "jpeg/JPGCommon.h"

namespace {

// AAN scale factors at 14 fraction bits: 16384 * s(u) * s(v), s(0) = 1, s(k) = sqrt(2) * cos(k * pi / 16).
constexpr int32_t kAanScales[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725,
    17855, 12299, 6270,  21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722,
    25172, 22654, 19266, 15137, 10426, 5315,  16384, 22725, 21407, 19266, 16384, 12873, 8867,
    4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,  8867,  12299, 11585, 10426,
    8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247,
};

// Counts the 1 bits from the top of a code of `length` bits: 110 with length 3 gives 2. The test
// on n stops an all-ones code at its own length.
int LeadingOnes(uint32_t code, int length) {
    int n = 0;
    while (n < length && (code & (1u << (length - 1 - n))) != 0) ++n;
    return n;
}

}  // namespace

// Canonical codes rise in value when lined up at the top bit, so their counts of leading 1 bits
// never fall and one pass finds where each count begins. Codes 00, 01, 10, 110, 1110 give
// firstIndex 0, 2, 3, 4 for counts 0 to 3. It needs codes, codeLength and numCodes filled in.
int jpgSortHuffTb(JpgHuffTable* table) {
    if (table == nullptr) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, JPGMsg_BadParameter);
        return JPGMsg_Ok;
    }
    table->firstIndex[0] = 0;
    // Counts that no code has keep numCodes, one past the last entry; in the five-code case above
    // that is 5 for counts 4 to 16.
    for (int k = 1; k <= 16; ++k) table->firstIndex[k] = static_cast<uint16_t>(table->numCodes);
    // No count equals -1, so the first entry is recorded too.
    int previous = -1;
    for (int i = 0; i < table->numCodes; ++i) {
        const int k = LeadingOnes(table->codes[i], table->codeLength[i]);
        if (k != previous) {
            table->firstIndex[k] = static_cast<uint16_t>(i);
            previous = k;
        }
    }
    return JPGMsg_Ok;
}

// The caller fills in bits and huffval first. When the counts are refused, numCodes and the lookup
// tables keep their earlier contents while codes and codeLength may be partly overwritten, so the
// table must not be used.
int jpgBuildHuffTb(JpgHuffTable* table, bool ac) {
    if (table == nullptr) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, JPGMsg_BadParameter);
        return JPGMsg_Ok;
    }
    // Canonical codes (JPEG Annex C); a count that overflows its length would index past the tables.
    int entry = 0;
    uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table->bits[length - 1]; ++i) {
            // The next code has to fit its length: three codes of length 1 would be 0, 1 and 2,
            // and 2 is refused. The second test keeps entry inside the 256-element arrays.
            if (code >= (1u << length) || entry >= 256) {
                MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!Damaged Jpeg header data. MSGOut: %d\n",
                     LM_HERE, JPGMsg_DamagedHeader);
                return JPGMsg_DamagedHeader;
            }
            table->codes[entry] = static_cast<uint16_t>(code);
            table->codeLength[entry] = static_cast<uint8_t>(length);
            ++entry;
            ++code;
        }
        // Moves on to the first code of the next length: after 00 and 01 code is 2, and doubling
        // gives 100 for length 3.
        code <<= 1;
    }
    table->numCodes = entry;
    // The sort reads numCodes, so it has to follow the assignment.
    jpgSortHuffTb(table);

    // An entry of 0 can serve as the mark for no short code, because a filled entry has a length
    // of at least 1 in its high byte.
    memset(table->lookup, 0, sizeof table->lookup);
    memset(table->acFast, 0, sizeof table->acFast);
    table->shortCodeCount = 0;
    for (int i = 0; i < table->numCodes; ++i) {
        const int length = table->codeLength[i];
        // Lengths rise with the entry index, so shortCodeCount ends up as the index of the first
        // code too long for the lookup.
        if (length > kHuffLookBits) continue;
        ++table->shortCodeCount;
        // Every window that begins with the code gets the same value. Code 101 of length 3 has
        // spread 7 and fills the 128 entries from 640 to 767; with symbol 0x21 each holds 0x0321.
        const int spread = kHuffLookBits - length;
        const uint32_t first = static_cast<uint32_t>(table->codes[i]) << spread;
        const uint16_t value = static_cast<uint16_t>((length << 8) | table->huffval[i]);
        for (uint32_t j = 0; j < (1u << spread); ++j) table->lookup[first + j] = value;
    }
    // For a DC table acFast stays zeroed.
    if (!ac) return JPGMsg_Ok;
    for (uint32_t window = 0; window < (1u << kHuffLookBits); ++window) {
        const int entryValue = table->lookup[window];
        if (entryValue == 0) continue;
        // The low four bits are the size and the high four the run: symbol 0x23 behind a 4-bit
        // code gives run 2, size 3 and a total length of 7. For symbol 0 the run of 64 carries any
        // coefficient index past the end of the block.
        const int symbol = entryValue & 0xFF;
        JpgHuffTable::AcFast& fast = table->acFast[window];
        fast.codeLength = static_cast<uint8_t>(entryValue >> 8);
        fast.size = static_cast<uint8_t>(symbol & 15);
        fast.run = static_cast<uint8_t>(symbol == 0 ? 64 : symbol >> 4);
        fast.length = static_cast<uint8_t>(fast.codeLength + fast.size);
    }
    return JPGMsg_Ok;
}

// Tabulates, for each byte value, the position of its first 0 bit from the top, so 0xE5 (11100101)
// gives 3. A flag other than 0 builds nothing and returns success before the table pointer is
// looked at.
int jpgBuildZeroPositionTable(int flag, uint8_t* table) {
    if (flag != 0) return JPGMsg_Ok;
    if (table == nullptr) return JPGMsg_BadParameter;
    for (int v = 0; v < 256; ++v) {
        int n = 0;
        while (n < 8 && (v & (0x80 >> n)) != 0) ++n;
        // 0xFF has no 0 bit, and 255 marks it apart from the positions 0 to 7.
        table[v] = static_cast<uint8_t>(n == 8 ? 255 : n);
    }
    return JPGMsg_Ok;
}

// Flag 0: the decoder's multipliers; flag 1: the encoder's divisors. Both are the entries scaled by
// the AAN factors.
int jpgBuildQuantTb(int flag, JpgQuantTable* table, int shift) {
    // The lower limit on shift keeps the shift count of `half` from being negative, the upper one
    // keeps `half` inside 32 bits.
    if (table == nullptr || (flag != 0 && flag != 1) || shift < 1 || shift > 30) return JPGMsg_BadParameter;
    const int32_t half = 1 << (shift - 1);
    // Adding half rounds to nearest: value 16 with factor 16384 and shift 12 is (262144 + 2048) >>
    // 12 = 64. The largest product, 255 * 31521, leaves room for half in 32 bits.
    for (int i = 0; i < 64; ++i) table->scale[i] = (table->value[i] * kAanScales[i] + half) >> shift;
    return JPGMsg_Ok;
}

void jpgFreeECS(JpgEcsRecord* first) {
    while (first != nullptr) {
        // Read now, because the record is gone two statements later.
        JpgEcsRecord* next = first->next;
        // The decoder keeps a record's data in the record's own block.
        if (first->data != reinterpret_cast<uint8_t*>(first + 1)) jpgFree(first->data);
        // This also releases data that lies in the record's own block.
        jpgFree(first);
        first = next;
    }
}

// Frees what the state points to but not the state itself, which stays usable as an empty one.
void jpgResetJpeg(JpgCodecState* state) {
    if (state == nullptr) return;
    jpgFree(state->outputBuffer);
    jpgFreeECS(state->firstSegment);
    for (int i = 0; i < 4; ++i) {
        jpgFree(state->quantTable[i]);
        jpgFree(state->dcTable[i]);
        jpgFree(state->acTable[i]);
    }
    jpgFree(state->leadingOnes);
    // Just the array of pointers; the records it points to went with the list above.
    jpgFree(state->segmentIndex);
    memset(state, 0, sizeof *state);
    // 0 would name a table slot, while 255 lies outside the slots 0 to 3.
    memset(state->quantSelector, 255, sizeof state->quantSelector);
    memset(state->dcSelector, 255, sizeof state->dcSelector);
    memset(state->acSelector, 255, sizeof state->acSelector);
    state->mcuWidth = 8;
    state->mcuHeight = 8;
}

// Scans for 0xFF instead of stepping from segment to segment, so bytes in between are passed over.
// From position 0 the bytes 12 FF FF D8 give 0xD8 and position 4.
int jpgReadJpegTag(const uint8_t* data, uint64_t* position, uint64_t length) {
    uint64_t p = *position;
    while (p < length) {
        const void* hit = memchr(data + p, 0xFF, length - p);
        if (hit == nullptr) break;
        uint64_t q = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data) + 1;
        while (q < length && data[q] == 0xFF) ++q;
        // The data ends inside a run of 0xFF, so no marker byte follows.
        if (q >= length) break;
        *position = q + 1;
        return data[q];
    }
    *position = length;
    return -1;
}

// On success *position is at the length field and not behind the segment; the caller moves on from
// there. Null or empty input returns -1 with *position untouched.
int jpgReadJpegTagSize(const uint8_t* data, uint64_t* position, uint32_t* lengthOut, uint64_t dataLength) {
    if (lengthOut != nullptr) *lengthOut = 0;
    if (data == nullptr || position == nullptr || dataLength == 0) return -1;
    const int marker = jpgReadJpegTag(data, position, dataLength);
    if (marker < 0) return -1;
    if (marker != 0xD8 && marker != 0xD9) {
        // Asks for the two length bytes and one more. On this failure *position has already moved
        // past the marker.
        if (*position + 3 > dataLength) return -1;
        if (lengthOut != nullptr) *lengthOut = jpgGetWord(data + *position);
    }
    return marker;
}

// The densities are 16-bit values at offsets 10 and 12, hence the minimum of 14 bytes. noTransform
// is cleared even when the segment is too short for them.
void jpgReadAPP0(JpgCodecState* state, const uint8_t* segment, uint32_t size) {
    state->noTransform = 0;
    if (size < 14) return;
    state->xResolution = jpgGetWord(segment + 10);
    state->yResolution = jpgGetWord(segment + 12);
}

// A zero word at offset 12 sets noTransform and any other value clears it; a segment under 14
// bytes leaves it as it was.
void jpgReadAPP14(JpgCodecState* state, const uint8_t* segment, uint32_t size) {
    if (size < 14) return;
    state->noTransform = jpgGetWord(segment + 12) == 0 ? 1 : 0;
}

namespace {

// A TIFF body inside an EXIF segment, every read bounded by its size.
class TiffBody {
  public:
    // Keeps a pointer into the caller's bytes, which have to outlive this object.
    TiffBody(const uint8_t* start, uint64_t size) : start_(start), size_(size) {}

    // Reads the byte order mark and 42; false for any other header.
    bool ReadHeader() {
        // Eight bytes cover the mark, the 42 and the offset of the first directory, so DWord(4)
        // needs no check after a true result.
        if (size_ < 8) return false;
        if (memcmp(start_, "MM\0\x2A", 4) == 0) {
            word_ = jpgGetWord_LittleEndian;
            dword_ = jpgGetDWord_LittleEndian;
            return true;
        }
        if (memcmp(start_, "II\x2A\0", 4) == 0) {
            word_ = jpgGetWord_BigEndian;
            dword_ = jpgGetDWord_BigEndian;
            return true;
        }
        return false;
    }
    // Subtracting from size_ avoids a sum that could wrap. With size 100, offset 96 and 8 bytes, 8
    // is more than the 4 left and the answer is false. Word, DWord and At do no check of their
    // own.
    bool Fits(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
    uint16_t Word(uint64_t offset) const { return word_(start_ + offset); }
    uint32_t DWord(uint64_t offset) const { return dword_(start_ + offset); }
    const uint8_t* At(uint64_t offset) const { return start_ + offset; }

  private:
    const uint8_t* start_;
    uint64_t size_;
    uint16_t (*word_)(const uint8_t*) = jpgGetWord_LittleEndian;
    uint32_t (*dword_)(const uint8_t*) = jpgGetDWord_LittleEndian;
};

constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagSoftware = 305;
constexpr uint16_t kTagArtist = 315;

// Drops the fraction, so 721/10 gives 72. A zero denominator gives the numerator, and anything
// above INT32_MAX is held there.
int32_t RationalToInt(uint32_t numerator, uint32_t denominator) {
    const uint32_t v = denominator == 0 ? numerator : numerator / denominator;
    return v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace

int jpgReadAPP1(JpgCodecState* state, const uint8_t* segment, uint32_t size, bool* notExif) {
    *notExif = false;
    // The identifier starts behind the 2-byte length. The byte after its zero may be 0x00 or 0xFF,
    // and the TIFF body starts at offset 8.
    if (size < 8 || memcmp(segment + 2, "Exif\0", 5) != 0 || (segment[7] != 0x00 && segment[7] != 0xFF)) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!Damaged Jpeg data. MSGOut: %d\n", LM_HERE,
             JPGMsg_DamagedHeader);
        *notExif = true;
        return JPGMsg_DamagedHeader;
    }
    TiffBody tiff(segment + 8, size - 8);
    if (!tiff.ReadHeader()) return JPGMsg_DamagedHeader;
    const uint64_t ifd = tiff.DWord(4);
    if (!tiff.Fits(ifd, 2)) return JPGMsg_DamagedHeader;
    const uint32_t count = tiff.Word(ifd);
    // One check covers all 12-byte entries, so the loop reads them without another; 10 entries
    // need 120 bytes.
    if (!tiff.Fits(ifd + 2, 12ull * count)) return JPGMsg_DamagedHeader;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = ifd + 2 + 12ull * i;
        const uint16_t tag = tiff.Word(entry);
        if (tag != kTagXResolution && tag != kTagYResolution) continue;
        const uint64_t value = tiff.DWord(entry + 8);
        // A resolution takes 8 bytes, too many for the entry's 4-byte value field, which therefore
        // holds an offset. A bad offset ends the call, but a resolution set by an earlier entry
        // stays.
        if (!tiff.Fits(value, 8)) return JPGMsg_DamagedHeader;
        const int32_t dpi = RationalToInt(tiff.DWord(value), tiff.DWord(value + 4));
        (tag == kTagXResolution ? state->xResolution : state->yResolution) = dpi;
    }
    return JPGMsg_Ok;
}

// Looks for the start marker, then for the first APP1. A stream without readable EXIF there is no
// failure: the call returns success and leaves info as it was.
int jpgReadEXIFText(EXIFImageInfo* info, const uint8_t* jfif, uint64_t size) {
    uint64_t position = 0;
    uint32_t length = 0;
    int marker;
    do {
        marker = jpgReadJpegTagSize(jfif, &position, &length, size);
    } while (marker >= 0 && marker != 0xD8);
    if (marker < 0) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!!MSGOut: %d\n", LM_HERE, JPGMsg_DamagedHeader);
        return JPGMsg_DamagedHeader;
    }
    do {
        marker = jpgReadJpegTagSize(jfif, &position, &length, size);
    } while (marker >= 0 && marker != 0xE1);
    // position is at the APP1 length field.
    if (marker < 0 || length <= 17 || position + length >= size) return JPGMsg_Ok;
    if (memcmp(jfif + position + 2, "Exif\0\0", 6) != 0) return JPGMsg_Ok;
    // Offsets count from the TIFF header; entries and values must lie within the stream.
    TiffBody tiff(jfif + position + 8, size - position - 8);
    if (!tiff.ReadHeader()) return JPGMsg_Ok;
    const uint64_t ifd = tiff.DWord(4);
    if (!tiff.Fits(ifd, 2)) return JPGMsg_DamagedHeader;
    const uint32_t count = tiff.Word(ifd);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = ifd + 2 + 12ull * i;
        // Checked entry by entry, so texts found before a cut-off directory are already stored
        // when this fails.
        if (!tiff.Fits(entry, 12)) return JPGMsg_DamagedHeader;
        const uint16_t tag = tiff.Word(entry);
        if (tag != kTagSoftware && tag != kTagArtist) continue;
        const uint32_t valueCount = tiff.DWord(entry + 4);
        // Values of up to 4 bytes sit in the entry itself.
        const uint64_t value = valueCount <= 4 ? entry + 8 : tiff.DWord(entry + 8);
        if (!tiff.Fits(value, valueCount)) return JPGMsg_DamagedHeader;
        char* field = tag == kTagSoftware ? info->Software : info->Artist;
        // Zeroing first ends a shorter text with a 0 byte. A text that fills the field has no
        // terminator, so readers must stop at the field size.
        memset(field, 0, sizeof info->Software);
        memcpy(field, tiff.At(value),
               valueCount < sizeof info->Software ? valueCount : sizeof info->Software);
    }
    return JPGMsg_Ok;
}

namespace {

// Pixel value of a histogram: the sample, or (R + B + 2 G) / 4.
struct PixelReader {
    int bytes;
    int32_t offsets[4];
    int operator()(const uint8_t* row, int x) const {
        const uint8_t* p = row + static_cast<int64_t>(x) * bytes;
        if (bytes == 1) return p[0];
        // Green counts twice: R 100, G 200 and B 40 give 540 >> 2 = 135.
        return (p[offsets[0]] + p[offsets[2]] + 2 * p[offsets[1]]) >> 2;
    }
};

int RoundedHalf(double v) {
    // Rounds correctly for values that are not negative, which is what the callers pass.
    return static_cast<int>(v + 0.5);
}

// Rounded mean level and spread (rounded mean squared deviation) of the means in [from, to).
void ZoneLevel(const int32_t* means, int from, int to, int* level, int* spread) {
    const int64_t n = to - from;
    int64_t sum = 0;
    for (int j = from; j < to; ++j) sum += means[j];
    *level = static_cast<int>((sum + n / 2) / n);
    int64_t squares = 0;
    for (int j = from; j < to; ++j) {
        const int64_t d = means[j] - *level;
        squares += d * d;
    }
    *spread = static_cast<int>((squares + n / 2) / n);
}

// Compared with a mean squared deviation, so 139 is a typical distance of about 11.8 levels. The
// three limits below are plain level differences.
constexpr int kQuietSpread = 139;
constexpr int kLevelTolerance = 23;
constexpr int kReferenceDifference = 39;
constexpr int kNeighbourDifference = 19;

// The reference row from the band's first rows; columns far from the background level are marked -1.
void BuildReference(const uint8_t* rows, const PixelReader& pixel, int width, int64_t stride, int lines,
                    double xScale, int32_t* reference) {
    for (int j = 0; j < width; ++j) {
        int64_t sum = 0;
        for (int i = 0; i < lines; ++i) sum += pixel(rows + i * stride, j);
        reference[j] = static_cast<int32_t>((sum + lines / 2) / lines);
    }
    // With xScale 300, m is 240 and k is 180. On a row 2480 wide the zones are [240, 1060) and
    // [1420, 2240), leaving out the page edges and the middle.
    const int m = RoundedHalf(0.8 * xScale);
    const int k = RoundedHalf(0.6 * xScale);
    // A narrower row returns with the plain means and no column marked.
    if (static_cast<int64_t>(width) <= 2 * (2 * static_cast<int64_t>(m) + k)) return;
    const int mid = width / 2;
    int left = 0, leftSpread = 0, right = 0, rightSpread = 0;
    ZoneLevel(reference, m, mid - k, &left, &leftSpread);
    ZoneLevel(reference, mid + k, width - m, &right, &rightSpread);
    const bool leftQuiet = leftSpread <= kQuietSpread;
    const bool rightQuiet = rightSpread <= kQuietSpread;
    int level = 0;
    // Two quiet zones that agree give their average; if they differ by more than the tolerance,
    // the left one decides. If neither is quiet, the means stay unmarked.
    if (leftQuiet && rightQuiet) {
        level =
            (left - right <= kLevelTolerance && right - left <= kLevelTolerance) ? (left + right) / 2 : left;
    } else if (leftQuiet) {
        level = left;
    } else if (rightQuiet) {
        level = right;
    } else {
        return;
    }
    for (int j = 0; j < width; ++j) {
        const int d = reference[j] - level;
        // Something other than background sits at the top of this column, so it is left to the
        // comparison with the row below.
        if (d > kLevelTolerance || d < -kLevelTolerance) reference[j] = -1;
    }
}

}  // namespace

// Adds to counts that the caller zeroes before the first band. Rows are counted at their page
// position, bandStart + i.
int jpgPositionHistogram(const uint8_t* rows, int bitsPerSample, int channels, int orderCode, int width,
                         int height, int64_t stride, double xScale, double yScale, int bandStart,
                         int bandRows, int rowDistance, int32_t* columnCounts, int32_t* rowCounts,
                         int32_t* reference) {
    // The offsets are filled by the last test below, once channels is known to be valid.
    PixelReader pixel{channels, {}};
    if (bitsPerSample != 8 || rows == nullptr || (channels != 1 && channels != 3 && channels != 4) ||
        height <= 0 || width <= 0 || !(xScale > 0) || stride < static_cast<int64_t>(width) * channels ||
        bandStart < 0 || !(yScale > 0) || rowDistance <= 0 || bandRows <= 0 || rowDistance >= bandRows ||
        columnCounts == nullptr || rowCounts == nullptr ||
        jpgGetRGBChannelSequence(channels, orderCode, pixel.offsets) != JPGMsg_Ok) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return JPGMsg_BadParameter;
    }
    // With height 1000 and distance 3, a band from row 997 on has no row with a partner and adds
    // nothing.
    if (bandStart >= height - rowDistance) return JPGMsg_Ok;
    const int lines = bandRows < height - bandStart ? bandRows : height - bandStart;
    // With yScale 300 the reference comes from 15 rows; below 10 it rounds to 0 and no reference
    // is used.
    const int r = RoundedHalf(0.05 * yScale);
    const bool withReference = reference != nullptr && r >= 1;
    if (withReference && bandStart == 0) {
        BuildReference(rows, pixel, width, stride, r < lines ? r : lines, xScale, reference);
    }
    for (int i = 0; i < lines; ++i) {
        // The last rowDistance rows have no partner inside the band, so they get the reference
        // test alone.
        const bool below = i < lines - rowDistance;
        if (!below && !withReference) continue;
        const uint8_t* row = rows + i * stride;
        const uint8_t* under = row + rowDistance * stride;
        int32_t& rowCount = rowCounts[bandStart + i];
        for (int j = 0; j < width; ++j) {
            const int v = pixel(row, j);
            bool counts = false;
            if (withReference && reference[j] >= 0) {
                const int d = v - reference[j];
                counts = d > kReferenceDifference || d < -kReferenceDifference;
            }
            // Runs just when the first test did not count the pixel, so a pixel adds at most 1 to
            // each histogram.
            if (!counts && below) {
                const int d = v - pixel(under, j);
                counts = d > kNeighbourDifference || d < -kNeighbourDifference;
            }
            if (counts) {
                ++columnCounts[j];
                ++rowCount;
            }
        }
    }
    return JPGMsg_Ok;
}

int jpgGetPosition(const int32_t* histogram, int n, int halfWidth, int threshold, int minSpan, int* first,
                   int* end) {
    // Set before the checks, so that a refused call still hands back the whole range.
    if (first != nullptr) *first = 0;
    if (end != nullptr) *end = n;
    if (n <= 0 || histogram == nullptr || threshold < 0 || halfWidth < 0 || minSpan <= 0 ||
        first == nullptr || end == nullptr) {
        MDBG(kJpgLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return JPGMsg_BadParameter;
    }
    int from = -1, to = -1;
    for (int p = 0; p < n; ++p) {
        int64_t sum = histogram[p];
        // The caller provides halfWidth readable values on both sides of the histogram, as p - k
        // and p + k run past its ends.
        for (int k = 1; k <= halfWidth; ++k) sum += int64_t{histogram[p - k]} + histogram[p + k];
        if (sum >= threshold) {
            // The first hit fixes the start and the latest one the end, so gaps between hits
            // belong to the range.
            if (from < 0) from = p;
            to = p + 1;
        }
    }
    *first = from < 0 ? 0 : from;
    *end = to < 0 ? n : to;
    // Also taken as a failed search: a range of 500 to 600 with minSpan 300 becomes the whole [0,
    // n).
    if (*end - *first < minSpan) {
        *first = 0;
        *end = n;
    }
    MDBG(kJpgLevelTrace, "", "", "[%s:%d] %s nPos1=%d, nPos2=%d\n", LM_HERE, *first, *end);
    return JPGMsg_Ok;
}

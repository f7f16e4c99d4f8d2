/*
 * Collects a scanned page that arrives in pieces, as JFIF streams or raw rows, and turns it, or a
 * page handed over complete, into cropped, converted or re-encoded output. Records in jpgCrop hold
 * a list of strips per id, in which JPEG pieces are joined by restart markers. The order of calls
 * is jpgLMAssignedImageId, jpgLMSetInput per piece, jpgLMFinishInput, then jpgLMJpegCropStrip
 * until its status is no longer SS_MORESTRIPS, and jpgLMReset to release the record. jpgLMJpegCrop
 * works without a record and also serves jpgLMJpegCropStrip, which tries it before going strip by
 * strip.
 */
#include "jpeg/JPGLMJpegCrop.h"

#include <cstring>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGJpegLib.h"

namespace {

constexpr uint32_t kLevelError = 0x80000001;
constexpr uint32_t kLevelIn = 0x80000002;
constexpr uint32_t kLevelTrace = 0x80000003;
// Bytes allocated behind each strip buffer beyond its capacity. They are not counted in capacity,
// so the room calculations never spend them.
constexpr uint64_t kStripSlack = 1024;
// The largest multiple of 16 that fits the 16-bit height field of a JPEG frame header: 4095 * 16 =
// 65520, while the field ends at 65535.
constexpr int kMaxStripLines = 65520;
// The restart interval in a DRI segment is a 16-bit count of MCUs, so a piece with more MCUs
// cannot serve as one interval.
constexpr int kMaxPieceMcus = 65535;
constexpr int kMinJfifSize = 256;
// Storage quality when no JPEG output is asked for: quality 92 without chroma subsampling.
constexpr uint8_t kStorageQuality = 30;
// Raw pages that reach this height in whole inches are encoded while they are collected. At 300
// lines per inch the limit is met at 9600 lines; 9599 / 300 gives 31 and the page stays raw.
constexpr int kRawInches = 32;

// Nonzero marks an id as handed out. The search for a free id starts at 1, so 0 can mean "no id"
// in the caller's byte, although slot 0 exists and is accepted as a record.
int32_t pnLMJpegId[kJpgMaxCropId + 1] = {};
JpgCropRecord jpgCrop[kJpgMaxCropId + 1] = {};

// Until the crop calls are registered (the drivers' edition has no crop engine), they refuse.
long Refuse(void* /*unused*/, void** /*unused*/, NIDATA* /*unused*/, long* plStatus) {
    // The output pointer is left untouched, so a caller that passed a null block still sees null
    // after the refusal.
    if (plStatus != nullptr) *plStatus = SS_NOTSUPPORT;
    return ERR_NOTSUPPORT;
}
long RefuseCrop(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* /*info*/, long* plStatus) {
    return Refuse(pSrc, pDes, pNi, plStatus);
}
long RefuseCropCont(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* /*info*/, long* plStatus,
                    long* /*lines*/) {
    return Refuse(pSrc, pDes, pNi, plStatus);
}
long RefuseContImage(void* pSrc, void** pDes, NIDATA* pNi, void* /*request*/, long* plStatus,
                     long /*lines*/) {
    return Refuse(pSrc, pDes, pNi, plStatus);
}
long RefuseEdge(void* pSrc, void** pDes, NIDATA* pNi, void* /*extra*/, long* plStatus) {
    return Refuse(pSrc, pDes, pNi, plStatus);
}

// The link is read before the strip is freed, since it lies inside the block being released. A
// null list is accepted and does nothing.
void FreeStrips(JpgCropStrip* strip) {
    while (strip != nullptr) {
        JpgCropStrip* next = strip->next;
        jpgFree(strip->buffer);
        jpgFree(strip);
        strip = next;
    }
}

// Frees the strips and the pending buffer before the record is overwritten with defaults; the
// other order would lose the only pointers to them. Pointers to strips of this id are dead
// afterwards, while the address of the record itself stays valid.
void ResetRecord(int id) {
    pnLMJpegId[id] = 0;
    JpgCropRecord& r = jpgCrop[id];
    FreeStrips(r.pFirst);
    jpgFree(r.pending);
    r = JpgCropRecord{};
}

// Size in 64 bits; false when it overflows or does not fit 32 bits.
bool Size32(uint64_t a, uint64_t b, uint64_t* out) {
    return MulSize(a, b, out) && *out <= kMaxBlockSize;
}

// Only result decides about failure. A status can be nonzero beside a zero result, as with
// SS_MORESTRIPS, SS_LOWMEMORYCROP or kJpgHeldForMerge, so testing status for errors would turn
// good pages into failures.
struct Outcome {
    long result = 0;
    long status = 0;
    bool failed() const { return result != 0; }
};
Outcome Fail(long result, long status) {
    return Outcome{result, status};
}

}  // namespace

JpgCropCalls jpgCropCalls = {RefuseCrop, RefuseCropCont, RefuseContImage, RefuseEdge};

// Replaces the whole table at once. The crop code calls through its entries without a null test,
// so an engine that lacks one of the calls has to pass a refusing function for it.
void jpgRegisterCropCalls(const JpgCropCalls& calls) {
    jpgCropCalls = calls;
}

// Accepts id 0 as well, unlike jpgCropIdBusy, which knows only ids that can be handed out. The
// pointer refers into the static array and must not be freed.
JpgCropRecord* jpgCropRecordOf(int id) {
    return id >= 0 && id <= kJpgMaxCropId ? &jpgCrop[id] : nullptr;
}

bool jpgCropIdBusy(int id) {
    return id >= 1 && id <= kJpgMaxCropId && pnLMJpegId[id] != 0;
}

// With all set, every record is cleared whatever the byte holds; otherwise only the record it
// names, and a value above kJpgMaxCropId clears none. In both cases the byte ends as 0, so it has
// to be read before that.
void jpgLMReset(uint8_t* pbyId, int all) {
    if (all != 0) {
        for (int id = 0; id <= kJpgMaxCropId; ++id) ResetRecord(id);
    } else if (pbyId != nullptr && *pbyId <= kJpgMaxCropId) {
        ResetRecord(*pbyId);
    }
    if (pbyId != nullptr) *pbyId = 0;
}

// Hands out the lowest free id. With ids 1 and 2 taken, the caller receives 3. When every id is
// taken, the call ends with ERR_UNKNOWN and the caller's byte at 0.
long jpgLMAssignedImageId(uint8_t* pbyId, long* pStatus) {
    long status = 0;
    long result = 0;
    if (pbyId == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal pointer=%p\n", LM_HERE,
             static_cast<void*>(pbyId));
        result = ERR_ILLEGALINPUTBUFFER;
        status = SS_BADARGUMENT;
    } else {
        // Releases the record the caller's byte still names, so a caller that asks again does not
        // keep two. The byte must therefore be initialised before the call, or a record in use
        // elsewhere could be cleared.
        jpgLMReset(pbyId, 0);
        // The outer loop ends as soon as an id has been stored, because the inner break leaves
        // only the search over the ids.
        for (int scan = 0; scan < 1000 && *pbyId == 0; ++scan) {
            for (int id = 1; id <= kJpgMaxCropId; ++id) {
                if (pnLMJpegId[id] == 0) {
                    ResetRecord(id);
                    pnLMJpegId[id] = 1;
                    *pbyId = static_cast<uint8_t>(id);
                    break;
                }
            }
        }
        if (*pbyId == 0) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Busy...\n", LM_HERE);
            result = ERR_UNKNOWN;
            status = SS_UNKNOWN;
        }
    }
    if (pStatus != nullptr) *pStatus = status;
    return result;
}

namespace {

// Positions found in the header of a JFIF piece.
struct JfifLayout {
    uint64_t sofHeight = 0;  // offset of SOF0's height field
    uint64_t driValue = 0;   // offset of DRI's interval (0: none)
    uint64_t sos = 0;        // offset of the SOS marker
    uint64_t headerEnd = 0;  // first byte of entropy-coded data
    uint64_t dataEnd = 0;    // end of entropy-coded data (before EOI)
};

// Parses the header segment by segment by its lengths, each bounded by the stream.
bool ParseJfif(const uint8_t* p, uint64_t size, JfifLayout* out) {
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    uint64_t pos = 2;
    bool haveSof = false;
    for (;;) {
        if (pos + 4 > size || p[pos] != 0xFF) return false;
        while (pos + 4 <= size && p[pos + 1] == 0xFF) ++pos;  // fill bytes
        // Skipping fill bytes may have moved pos to the end of the stream, so the room for marker
        // and length is tested again.
        if (pos + 4 > size) return false;
        const uint8_t marker = p[pos + 1];
        const uint64_t length = (uint64_t{p[pos + 2]} << 8) | p[pos + 3];
        // The length field counts its own two bytes, so less than 2 is malformed and would make
        // the walk read the same bytes as a new segment.
        if (length < 2 || pos + 2 + length > size) return false;
        // Only a baseline frame is accepted, and only one. A smaller length than 8 could not hold
        // the precision, height, width and component count.
        if (marker == 0xC0) {
            if (length < 8 || haveSof) return false;
            // FF C0, two length bytes and the precision byte come first, which puts the height at
            // the sixth byte of the segment.
            out->sofHeight = pos + 5;
            haveSof = true;
        } else if ((marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
                   marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) {
            // Other frame types, a second SOI, an EOI and restart markers are refused inside the
            // header. C4, C8 and CC lie in the same number range but are not frame headers, so
            // they are skipped by their length like other segments.
            return false;
        } else if (marker == 0xDD) {
            if (length != 4) return false;
            out->driValue = pos + 4;
        } else if (marker == 0xDA) {
            // A scan without a frame header before it has no height field to patch later.
            if (!haveSof) return false;
            out->sos = pos;
            out->headerEnd = pos + 2 + length;
            break;
        }
        pos += 2 + length;
    }
    out->dataEnd = size;
    // Bytes after the EOI, such as padding, are cut off by searching backwards through the last 64
    // bytes. In a stream of 1000 bytes with FF D9 at 990 and 991, dataEnd becomes 990. Without an
    // EOI in that range the data runs to the end of the stream, and AppendJfif adds the marker.
    const uint64_t from = size > 64 ? size - 64 : out->headerEnd;
    for (uint64_t i = size - 1; i > from && i >= out->headerEnd + 1; --i) {
        if (p[i - 1] == 0xFF && p[i] == 0xD9) {
            out->dataEnd = i - 1;
            break;
        }
    }
    return out->dataEnd >= out->headerEnd;
}

// JPEG header words are stored high byte first. Bits above 16 are dropped, so callers keep the
// value within 65535.
void PutWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// Walks the whole list, since the record keeps only its head. Returns null for an empty record.
JpgCropStrip* LastStrip(const JpgCropRecord& r) {
    JpgCropStrip* s = r.pFirst;
    while (s != nullptr && s->next != nullptr) s = s->next;
    return s;
}

}  // namespace

// A new strip record with `size` bytes of room, linked in front of `successor` (at the end when null).
JpgCropStrip* jpgLMCreateImage(int id, uint64_t size, JpgCropStrip* successor) {
    if (size == 0 || id < 0 || id > kJpgMaxCropId) return nullptr;
    // The buffer pointer, the line count and the other counters are used later without being set
    // here, so the record has to arrive zeroed.
    auto* strip = static_cast<JpgCropStrip*>(jpgAllocateRetry(sizeof(JpgCropStrip), true));
    if (strip == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Jpeg low memory. Size = %d.\n", LM_HERE,
             static_cast<int>(sizeof(JpgCropStrip)));
        return nullptr;
    }
    uint64_t total = 0;
    if (AddSize(size, kStripSlack, &total))
        strip->buffer = static_cast<uint8_t*>(jpgAllocateRetry(total, false));
    if (strip->buffer == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Low memory. Size = %d.\n", LM_HERE, static_cast<int>(size));
        jpgFree(strip);
        return nullptr;
    }
    // Only the requested size is recorded; the slack stays outside the accounting of
    // jpgLMDoJpegResize.
    strip->capacity = size;
    JpgCropRecord& r = jpgCrop[id];
    // Follows the address of each link instead of the strip, so inserting at the head needs no
    // special case. A successor that is not in the list leads to the end, the same as null.
    JpgCropStrip** link = &r.pFirst;
    while (*link != nullptr && *link != successor) link = &(*link)->next;
    strip->next = *link;
    *link = strip;
    return strip;
}

// Makes room for `extra` more bytes (with 0: trims the buffer to the used bytes). 1 or 0.
int jpgLMDoJpegResize(JpgCropStrip* strip, int64_t extra) {
    if (strip == nullptr || extra < 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Wrong parameters or input.\n", LM_HERE);
        return 0;
    }
    if (strip->used > strip->capacity) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Wrong size. nImageSize=%d, nMemorySize=%d\n", LM_HERE,
             static_cast<int>(strip->used), static_cast<int>(strip->capacity));
        return 0;
    }
    const uint64_t room = strip->capacity - strip->used;
    // An extra of 0 goes past this test even when there is room, because trimming always moves the
    // bytes into a smaller block.
    if (extra != 0 && room >= static_cast<uint64_t>(extra)) return 1;
    uint64_t capacity = 0, total = 0;
    uint8_t* buffer = nullptr;
    if (AddSize(strip->used, static_cast<uint64_t>(extra), &capacity) &&
        AddSize(capacity, kStripSlack, &total) && capacity <= kMaxBlockSize) {
        buffer = static_cast<uint8_t*>(jpgAllocateRetry(total, false));
    }
    if (buffer == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Memory allocated failed, use the original buffer.\n", LM_HERE);
        return 0;
    }
    // The old buffer is freed only after the new one exists and holds the data. Both are in memory
    // for a moment, and a failed allocation leaves the strip complete.
    memcpy(buffer, strip->buffer, strip->used);
    jpgFree(strip->buffer);
    strip->buffer = buffer;
    strip->capacity = capacity;
    return 1;
}

namespace {

// One piece to store: JFIF (layout parsed) or raw rows.
struct Piece {
    bool jpeg = false;
    const uint8_t* data = nullptr;
    // Read for JFIF pieces only; the size of raw pieces comes from widthStep and lines.
    uint64_t size = 0;  // JFIF bytes
    JfifLayout layout;
    // MCUs in the whole piece, written as the restart interval of a strip that begins with it.
    uint64_t mcuCount = 0;
    uint64_t stripCount = 0;
    int lines = 0;
    int64_t widthStep = 0;  // raw
};

// The strip that takes the piece: the last one, or a new one (chosen by the closing rules).
Outcome PlaceStrip(int id, const Piece& piece, uint64_t bytes, JpgCropStrip** target, bool* fresh,
                   bool* closeAfter) {
    JpgCropRecord& r = jpgCrop[id];
    JpgCropStrip* last = LastStrip(r);
    MDBG(kLevelTrace, "", "", "[%s:%d] %s Check if need to create a new image...\n", LM_HERE);
    bool start = last == nullptr || last->closed != 0 || (piece.jpeg && piece.mcuCount > kMaxPieceMcus);
    if (!start) {
        const int perPiece = last->pieces > 0 ? last->lines / last->pieces : 0;
        // The sum is tested before anything is written, since the total has to fit the height
        // field that AppendJfif rewrites.
        if (perPiece < piece.lines || last->lines + piece.lines > kMaxStripLines) {
            last->closed = 1;
            start = true;
        } else {
            *closeAfter = perPiece != piece.lines;
        }
    }
    // Without an MCU count that fits the interval field, or when the piece already consists of
    // several strips, the next piece could not follow as a single interval, so the strip ends
    // here.
    if (piece.jpeg && (piece.mcuCount < 1 || piece.mcuCount > kMaxPieceMcus || piece.stripCount > 1))
        *closeAfter = true;
    *fresh = start;
    // A new strip gets room for just this piece; each later piece makes room for itself through
    // the resize.
    if (start) {
        *target = jpgLMCreateImage(id, bytes, nullptr);
    } else {
        *target = jpgLMDoJpegResize(last, static_cast<int64_t>(bytes)) != 0 ? last : nullptr;
    }
    if (*target == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Low memory. Size = %d.\n", LM_HERE, static_cast<int>(bytes));
        return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    }
    return {};
}

// Appends a JFIF piece to a strip: a new strip copies the header (with a DRI of the piece's MCU count),
// an existing one turns its EOI into the next restart marker.
void AppendJfif(JpgCropStrip* s, const Piece& piece, bool fresh) {
    const uint8_t* p = piece.data;
    const JfifLayout& l = piece.layout;
    if (fresh) {
        const bool interval = piece.mcuCount >= 1 && piece.mcuCount <= kMaxPieceMcus;
        // Without a DRI in the source, six bytes go in directly before SOS. The frame header lies
        // before that point, so its height offset remains valid for the copy. A count of 10200 is
        // written as 27 D8.
        if (l.driValue == 0) {
            memcpy(s->buffer, p, l.sos);
            s->used = l.sos;
            if (interval) {
                const uint8_t dri[6] = {0xFF,
                                        0xDD,
                                        0x00,
                                        0x04,
                                        static_cast<uint8_t>(piece.mcuCount >> 8),
                                        static_cast<uint8_t>(piece.mcuCount)};
                memcpy(s->buffer + s->used, dri, sizeof dri);
                s->used += sizeof dri;
            }
            memcpy(s->buffer + s->used, p + l.sos, l.headerEnd - l.sos);
            s->used += l.headerEnd - l.sos;
        } else {
            memcpy(s->buffer, p, l.headerEnd);
            s->used = l.headerEnd;
            // An interval that is set and splits the piece into several strips is kept, because
            // its restart markers depend on it. An interval of 0, or one in a piece of a single
            // strip, is replaced by the MCU count so that further pieces can follow.
            const bool unset = p[l.driValue] == 0 && p[l.driValue + 1] == 0;
            if (interval && (unset || piece.stripCount <= 1))
                PutWord(s->buffer + l.driValue, static_cast<uint32_t>(piece.mcuCount));
        }
        s->sofHeightOffset = l.sofHeight;
        s->firstPieceLines = piece.lines;
    } else {
        // The strip ends in FF D9, and changing the last byte alone makes the marker a restart.
        // Numbers run from D0 to D7 and wrap: the second piece is preceded by D0, the ninth by D7
        // and the tenth by D0 again.
        s->buffer[s->used - 1] = static_cast<uint8_t>(0xD0 + ((s->pieces - 1) & 7));
    }
    const uint64_t data = l.dataEnd - l.headerEnd;
    memcpy(s->buffer + s->used, p + l.headerEnd, data);
    s->used += data;
    // Each append ends with an EOI, so the strip is a complete JFIF stream at all times and can be
    // handed out after any piece.
    s->buffer[s->used++] = 0xFF;
    s->buffer[s->used++] = 0xD9;
    s->lines += piece.lines;
    // The header must state the height of all pieces joined so far. After 1600 and 800 lines it
    // reads 2400.
    PutWord(s->buffer + s->sofHeightOffset, static_cast<uint32_t>(s->lines));
    ++s->pieces;
}

// Keeps the record's totals in step with its strips: nImageHeight grows by every piece,
// nImageStripNum only when a strip is opened. The totals change after the data is in place, so a
// failed allocation does not count lines that were not stored.
Outcome StorePiece(int id, const Piece& piece) {
    JpgCropRecord& r = jpgCrop[id];
    uint64_t bytes = 0;
    if (piece.jpeg) {
        // The extra 64 bytes cover the inserted DRI segment of six bytes and an EOI for a stream
        // that had none.
        bytes = piece.size + 64;
    } else if (!Size32(static_cast<uint64_t>(piece.widthStep), static_cast<uint64_t>(piece.lines), &bytes)) {
        return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    }
    if (r.nImageHeight + static_cast<int64_t>(piece.lines) > INT32_MAX)
        return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    JpgCropStrip* strip = nullptr;
    bool fresh = false, closeAfter = false;
    const Outcome placed = PlaceStrip(id, piece, bytes, &strip, &fresh, &closeAfter);
    if (placed.failed()) return placed;
    if (piece.jpeg) {
        AppendJfif(strip, piece, fresh);
    } else {
        // Copies full row steps, the last row included, so the source must hold widthStep bytes
        // for its final row too.
        memcpy(strip->buffer + strip->used, piece.data, bytes);
        strip->used += bytes;
        if (fresh) strip->firstPieceLines = piece.lines;
        strip->lines += piece.lines;
        ++strip->pieces;
    }
    // Set after the append, because closing only bars further pieces.
    if (closeAfter) strip->closed = 1;
    if (fresh) ++r.nImageStripNum;
    r.nImageHeight += piece.lines;
    return {};
}

// The record's description at its first data.
void Describe(JpgCropRecord& r, bool jpeg, bool direct, int channels, int seq, long xRes, long yRes,
              long width, long widthStep) {
    r.storedJpeg = jpeg ? 1 : 0;
    r.directOutput = direct ? 1 : 0;
    r.nChannels = channels;
    r.nDepth = 8;
    r.nChannelSeq = seq;
    r.nResolutionX = static_cast<int32_t>(xRes);
    r.nResolutionY = static_cast<int32_t>(yRes);
    r.nImageWidth = static_cast<int32_t>(width);
    r.nImageWidthStep = static_cast<int32_t>(widthStep);
}

// Encodes `lines` pending rows into a JFIF piece and stores it.
Outcome EncodePending(int id, uint8_t quality) {
    JpgCropRecord& r = jpgCrop[id];
    void* jfif = nullptr;
    unsigned long size = 0;
    long status = 0;
    const long result =
        jpgEncoder(r.pending, &jfif, 0, quality, r.pendingBits, r.pendingSeq, r.nImageWidth, r.pendingLines,
                   r.pendingRowBytes, r.nResolutionX, r.nResolutionY, &size, &status);
    if (result != 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Jpeg encoder failed: Out=%d, Status=%d\n", LM_HERE,
             static_cast<int>(result), static_cast<int>(status));
        FreeMemory(jfif);
        return Fail(result, status);
    }
    Piece piece;
    piece.jpeg = true;
    piece.data = static_cast<const uint8_t*>(jfif);
    piece.size = size;
    piece.lines = r.pendingLines;
    long mcus = 0, strips = 0;
    long infoStatus = 0;
    Outcome out;
    // The encoder's stream is parsed like foreign input, because joining needs its offsets and MCU
    // count.
    if (!ParseJfif(piece.data, size, &piece.layout) ||
        jpgGetJFIFImageInfo(piece.data, size, nullptr, nullptr, nullptr, nullptr, nullptr, &mcus, &strips,
                            nullptr, nullptr, nullptr, &infoStatus) != 0) {
        out = Fail(ERR_UNKNOWN, SS_ILLEGALDATA);
    } else {
        piece.mcuCount = static_cast<uint64_t>(mcus);
        piece.stripCount = static_cast<uint64_t>(strips);
        if (r.pFirst == nullptr) r.storedJpeg = 1;
        out = StorePiece(id, piece);
    }
    // StorePiece has copied the bytes by now, so the encoder's block can go whether storing
    // succeeded or not.
    FreeMemory(jfif);
    r.pendingLines = 0;
    return out;
}

// Raw rows into the pending buffer; every full chunk becomes a JFIF piece.
Outcome AppendPending(int id, const uint8_t* rows, int64_t stride, int lines, uint8_t quality) {
    JpgCropRecord& r = jpgCrop[id];
    for (int y = 0; y < lines; ++y) {
        memcpy(r.pending + static_cast<int64_t>(r.pendingLines) * r.pendingRowBytes, rows + y * stride,
               static_cast<size_t>(r.pendingRowBytes));
        // The test follows each row, which keeps pendingLines below chunkLines at the start of the
        // next copy.
        if (++r.pendingLines == r.chunkLines) {
            const Outcome out = EncodePending(id, quality);
            if (out.failed()) return out;
        }
    }
    return {};
}

// Lines per JFIF piece made from raw rows: within 65535 MCUs of 8 x 8 pixels, whole MCU rows of 16 lines.
int ChunkLines(long width) {
    const long blocks = (width + 7) / 8;
    const long lines = 65535 / blocks * 8 / 16 * 16;
    return static_cast<int>(lines < kMaxStripLines ? lines : kMaxStripLines);
}

// Opens the pending road: the pending buffer, and the raw strips stored so far go through it.
Outcome OpenPending(int id, long bits, long seq, long width, long xRes, long yRes, uint8_t quality,
                    bool direct) {
    JpgCropRecord& r = jpgCrop[id];
    // Once open, the buffer serves the following inputs. Their pixel size is not compared here but
    // by the caller.
    if (r.pending != nullptr) return {};
    // JPEG strips may stay as they are and get new pieces behind them; raw strips have to be
    // encoded first, as a record holds one kind only.
    const JpgCropStrip* old = r.storedJpeg == 0 ? r.pFirst : nullptr;
    // Step and channel order of the old rows are saved here, since Describe overwrites both before
    // the rows are read.
    const int64_t oldStep = r.nImageWidthStep;
    const int oldSeq = r.nChannelSeq;
    if (old != nullptr) {
        // Tested while the record still owns its strips, so the reset after the failure frees
        // them.
        if (r.nImageWidth != width || r.nChannels * 8 != bits) return Fail(ERR_BADVALUE, SS_ILLEGALDATA);
        // From here on the old list belongs to this function and has to be freed on every way out.
        // Height and strip count restart at 0 because the same lines are counted again as JPEG
        // pieces.
        r.pFirst = nullptr;
        r.nImageHeight = 0;
        r.nImageStripNum = 0;
    }
    const int chunk = ChunkLines(width);
    const uint64_t rowBytes = RowBytes(static_cast<uint32_t>(width), static_cast<uint16_t>(bits));
    uint64_t size = 0;
    if (chunk < 16 || !Size32(rowBytes, static_cast<uint64_t>(chunk) + 16, &size) ||
        (r.pending = static_cast<uint8_t*>(jpgAllocateRetry(size, false))) == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Low memory. Size = %d.\n", LM_HERE, static_cast<int>(size));
        FreeStrips(const_cast<JpgCropStrip*>(old));
        return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    }
    Describe(r, true, direct, bits == 8 ? 1 : 3, bits == 8 ? 0 : 1, xRes, yRes, width,
             width * (bits == 8 ? 1 : 3));
    r.chunkLines = chunk;
    r.pendingLines = 0;
    r.pendingBits = static_cast<int32_t>(bits);
    // Chunks filled from the old strips are encoded in the order those rows were stored with; the
    // caller sets the order of the new input afterwards.
    r.pendingSeq = static_cast<int32_t>(old != nullptr ? oldSeq : seq);
    r.pendingRowBytes = static_cast<int32_t>(rowBytes);
    Outcome out;
    for (const JpgCropStrip* s = old; s != nullptr && !out.failed(); s = s->next) {
        if (s->buffer == nullptr || s->lines < 1) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal input parameters.\n", LM_HERE);
            out = Fail(ERR_ILLEGALDATA, SS_NOIMAGE);
        } else {
            out = AppendPending(id, s->buffer, oldStep, s->lines, quality);
        }
    }
    FreeStrips(const_cast<JpgCropStrip*>(old));
    return out;
}

}  // namespace

// Adds one piece to the record named by *pbyId. The first input fixes width, channels and
// resolution; later ones must match in width and channels and only add lines. For JPEG input the
// geometry arguments are replaced by what the stream itself states.
long jpgLMSetInput(uint8_t* pbyId, long lIsRearSide, long lIsJpeg, long lDoDirectJpegOut, long lIsCompactMode,
                   long lIsJpegOut, uint8_t byJpegQuality, const void* pSrc, unsigned long ulSrcJFIFSize,
                   long lBitsPerPixel, long lChannelSeq, long lWidth, long lHeight, long lWidthStep,
                   long lResolutionX, long lResolutionY, long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pbyId=%p, lIsJpeg=%ld, pSrc=%p, ulSrcJFIFSize=%lu\n", LM_HERE,
         static_cast<void*>(pbyId), lIsJpeg, pSrc, ulSrcJFIFSize);
    Outcome out;
    bool accepted = false;
    if (pbyId == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal image Id address: pbyId=%p\n", LM_HERE,
             static_cast<void*>(pbyId));
        out = Fail(ERR_UNKNOWN, SS_UNKNOWN);
    } else if (*pbyId > kJpgMaxCropId) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal image Id: byId=%d\n", LM_HERE, *pbyId);
        out = Fail(ERR_UNKNOWN, SS_UNKNOWN);
    } else {
        accepted = true;
    }
    // A refused id falls back to slot 0 only to give the reference something valid. The outcome
    // has failed by then, so no step below writes to that record.
    const int id = accepted ? *pbyId : 0;
    JpgCropRecord& r = jpgCrop[id];
    const auto* src = static_cast<const uint8_t*>(pSrc);
    const uint8_t quality = lIsJpegOut != 0 ? byJpegQuality : kStorageQuality;
    Piece piece;
    // Caught before the header is read. The minimum size applies to JPEG input alone, since raw
    // input comes without a byte count.
    if (!out.failed() && (pSrc == nullptr || (lIsJpeg != 0 && ulSrcJFIFSize < kMinJfifSize))) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p, ulSrcJFIFSize=%u\n",
             LM_HERE, pSrc, static_cast<unsigned>(ulSrcJFIFSize));
        out = pSrc == nullptr ? Fail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER)
                              : Fail(ERR_BADVALUE, SS_ILLEGALDATA);
    }
    if (!out.failed() && lIsJpeg != 0) {
        long bits = 0, mcus = 0, strips = 0, status = 0;
        const long result =
            jpgGetJFIFImageInfo(src, ulSrcJFIFSize, &bits, &lWidth, &lHeight, &lResolutionX, &lResolutionY,
                                &mcus, &strips, nullptr, nullptr, nullptr, &status);
        if (result != 0) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Out=%d, Status=%d\n", LM_HERE,
                 static_cast<int>(result), static_cast<int>(status));
            out = Fail(result, status);
        } else if (bits != 8 && bits != 24 && bits != 32) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value: BitsPerPixel=%d\n", LM_HERE,
                 static_cast<int>(bits));
            out = Fail(ERR_NOTSUPPORT, SS_NOTSUPPORT);
        } else {
            lBitsPerPixel = bits;
            lWidthStep = bits * lWidth / 8;
            piece.mcuCount = static_cast<uint64_t>(mcus);
            piece.stripCount = static_cast<uint64_t>(strips);
        }
    } else if (!out.failed() && lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value: BitsPerPixel=0x%d\n", LM_HERE,
             static_cast<int>(lBitsPerPixel));
        out = Fail(ERR_NOTSUPPORT, SS_NOTSUPPORT);
    }
    // Bounds every value before it is narrowed to the record's 32-bit fields or used as a divisor,
    // as the resolution is below. Raw 24-bit rows may not name an order that belongs to four-byte
    // pixels. JPEG input is refused while rows are pending, since it would be stored ahead of
    // lines that came earlier.
    if (!out.failed() &&
        (lWidth < 1 || lHeight < 1 || lResolutionX < 1 || lResolutionY < 1 || lWidth > 65535 ||
         lHeight > (lIsJpeg != 0 ? kMaxStripLines : INT32_MAX / 2) || lResolutionX > 65535 ||
         lResolutionY > 65535 || lWidthStep < lBitsPerPixel * lWidth / 8 || lWidthStep > INT32_MAX ||
         (lIsJpeg == 0 && (lChannelSeq < 0 || lChannelSeq > 5)) ||
         (lIsJpeg == 0 && lBitsPerPixel == 24 &&
          (lChannelSeq == 2 || lChannelSeq == 4 || lChannelSeq == 5)) ||
         ((r.pFirst != nullptr || r.pending != nullptr) && r.nImageWidth != lWidth) ||
         (lIsJpeg != 0 && r.pending != nullptr))) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal input parameters.\n", LM_HERE);
        out = Fail(ERR_BADVALUE, SS_ILLEGALDATA);
    }
    if (!out.failed() && lIsJpeg != 0) {
        piece.jpeg = true;
        piece.data = src;
        piece.size = ulSrcJFIFSize;
        piece.lines = static_cast<int>(lHeight);
        if (!ParseJfif(src, ulSrcJFIFSize, &piece.layout)) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Unsupport Jpeg image format.\n", LM_HERE);
            // A record of raw strips cannot take JPEG pieces; the reverse works, because raw rows
            // can be encoded to match.
            out = Fail(ERR_NOTSUPPORT, SS_ILLEGALDATA);
        } else if (r.pFirst != nullptr && (r.storedJpeg == 0 || r.nChannels != lBitsPerPixel / 8)) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal input parameters.\n", LM_HERE);
            out = Fail(ERR_BADVALUE, SS_ILLEGALDATA);
        } else {
            if (r.pFirst == nullptr) {
                Describe(r, true, lDoDirectJpegOut != 0 || lIsCompactMode != 0,
                         static_cast<int>(lBitsPerPixel / 8), lBitsPerPixel == 8 ? 0 : 1, lResolutionX,
                         lResolutionY, lWidth, lWidthStep);
            }
            out = StorePiece(id, piece);
        }
    } else if (!out.failed()) {
        // Raw rows are encoded when the record already holds JPEG, when encoding has begun, when
        // compact mode is asked for, or when the page including this input reaches kRawInches. The
        // last case can arise in mid-page, and OpenPending then converts the raw strips stored so
        // far.
        const bool pendingRoad = (r.pFirst != nullptr && r.storedJpeg != 0) || r.pending != nullptr ||
                                 lIsCompactMode != 0 ||
                                 (r.nImageHeight + lHeight) / lResolutionY >= kRawInches;
        if (pendingRoad) {
            const bool direct = lIsJpegOut != 0 || lIsCompactMode != 0;
            out = OpenPending(id, lBitsPerPixel, lChannelSeq, lWidth, lResolutionX, lResolutionY, quality,
                              direct);
            // OpenPending returns at once for an open buffer, so a change of pixel size between
            // inputs is caught here, before rows of another length are copied.
            if (!out.failed() && r.pendingBits != lBitsPerPixel) out = Fail(ERR_BADVALUE, SS_ILLEGALDATA);
            if (!out.failed()) {
                r.pendingSeq = static_cast<int32_t>(lChannelSeq);
                out = AppendPending(id, src, lWidthStep, static_cast<int>(lHeight), quality);
            }
        } else {
            if (r.pFirst == nullptr) {
                Describe(r, false, lDoDirectJpegOut != 0, static_cast<int>(lBitsPerPixel / 8),
                         static_cast<int>(lChannelSeq), lResolutionX, lResolutionY, lWidth, lWidthStep);
            }
            // The record has one row step for all of its raw strips, so even a change of padding
            // between inputs is refused.
            if (r.nImageWidthStep != lWidthStep || r.nChannels != lBitsPerPixel / 8) {
                out = Fail(ERR_BADVALUE, SS_ILLEGALDATA);
            } else {
                piece.data = src;
                piece.lines = static_cast<int>(lHeight);
                piece.widthStep = lWidthStep;
                out = StorePiece(id, piece);
            }
        }
    }
    // A failure at any piece discards the whole collected page and sets the caller's id to 0; a
    // new id is needed to start over. An id that was refused at the start is left as it was
    // passed.
    if (out.failed()) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Reset JpegCrop: IsRearSide=%d, msg=%d, lStatus=%d\n", LM_HERE,
             static_cast<int>(lIsRearSide), static_cast<int>(out.result), static_cast<int>(out.status));
        if (accepted) jpgLMReset(pbyId, 0);
    }
    if (pStatus != nullptr) *pStatus = out.status;
    return out.result;
}

// Must follow the last jpgLMSetInput, because rows below a full chunk exist only in the pending
// buffer until now. The quality should be the one used for the input: the last piece may join a
// strip whose tables come from earlier pieces. Records without pending rows pass through
// unchanged.
long jpgLMFinishInput(uint8_t* pbyId, long lIsRearSide, long lIsJpegOut, uint8_t byJpegQuality,
                      long* pStatus) {
    Outcome out;
    if (pbyId == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal image Id: pbyId=%p\n", LM_HERE,
             static_cast<void*>(pbyId));
        out = Fail(ERR_UNKNOWN, SS_UNKNOWN);
    } else if (*pbyId > kJpgMaxCropId) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal image Id: byId=%d\n", LM_HERE, *pbyId);
        out = Fail(ERR_UNKNOWN, SS_UNKNOWN);
    } else {
        JpgCropRecord& r = jpgCrop[*pbyId];
        if (r.pending != nullptr && r.pendingLines > 0) {
            out = EncodePending(*pbyId, lIsJpegOut != 0 ? byJpegQuality : kStorageQuality);
            if (out.failed()) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Input failed: Out=%d, Status=%d\n", LM_HERE,
                     static_cast<int>(out.result), static_cast<int>(out.status));
            }
        }
        jpgFree(r.pending);
        // Cleared at once, since the reset below frees this pointer as well.
        r.pending = nullptr;
        r.pendingLines = 0;
        r.chunkLines = 0;
        if (out.failed()) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Reset JpegCrop: IsRearSide=%d, msg=%d, lStatus=%d\n",
                 LM_HERE, static_cast<int>(lIsRearSide), static_cast<int>(out.result),
                 static_cast<int>(out.status));
            jpgLMReset(pbyId, 0);
        }
    }
    if (pStatus != nullptr) *pStatus = out.status;
    return out.result;
}

namespace {

constexpr uint32_t kLevelCleanup = 0x80000004;
constexpr uint32_t kLevelCheck = 0x80000009;
constexpr int kLongPageInches = 42;
constexpr uint8_t kCompressionJpeg = 2;

// Lines of the next input that the previous continuous crop of a side already used, per crop id.
int64_t plSrcRequestLinesR[kJpgMaxCropId + 1] = {};
int64_t plSrcRequestLinesF[kJpgMaxCropId + 1] = {};

// Scan type 3 is rear throughout; type 2 alternates, with even page numbers at the back, so page 1
// is front and page 2 rear.
bool IsRearSide(const NIINIMAGE& in) {
    return in.ScanType == 3 || (in.ScanType == 2 && in.CurPages % 2 == 0);
}

// Returns a reference, so callers can read the count at the start of a page and store the new one
// at its end.
int64_t& RequestLines(int id, bool rear) {
    return rear ? plSrcRequestLinesR[id] : plSrcRequestLinesF[id];
}

// Changes the colour mode alone and keeps the flags outside the mask, such as the JPEG and compact
// bits.
void SetLowBits(NIDATA& ni, uint8_t mode) {
    ni.OutImage.OutMode = static_cast<uint16_t>((ni.OutImage.OutMode & ~LM_MODE_MASK) | mode);
}

// Bits per pixel with the channel order code: 0 for gray, 1 for three-byte colour, 2 and 5 for the
// two 32-bit orders.
struct Format {
    int bits;
    int code;
};

// Output format of the input format and OutMode; low bits of OutMode follow.
Format OutputFormat(const Format& input, NIDATA& ni) {
    if (input.bits == 8) {
        SetLowBits(ni, LM_MODE_GRAY);
        return {8, 0};
    }
    switch (ni.OutImage.OutMode & LM_MODE_MASK) {
        case LM_MODE_RGBX:
            return {32, 2};
        case LM_MODE_XRGB:
            return {32, 5};
        case LM_MODE_RGB:
            return {24, 1};
        default:
            SetLowBits(ni, LM_MODE_RGB);
            return input;
    }
}

// Converts rows between pixel formats: forwards when the pixel narrows or keeps its size, backwards when it
// widens, so that the source may be the destination.
void ConvertRows(const uint8_t* src, int64_t srcStride, const Format& from, uint8_t* dst, int64_t dstStride,
                 const Format& to, int width, int height) {
    const int sb = from.bits / 8, db = to.bits / 8;
    int32_t so[4] = {}, dof[4] = {};
    jpgGetRGBChannelSequence(sb, from.code, so);
    jpgGetRGBChannelSequence(db, to.code, dof);
    // Equal channel positions allow whole rows to be moved. For gray there are no positions to
    // compare.
    const bool same = sb == db && (sb == 1 || (so[0] == dof[0] && so[1] == dof[1] && so[2] == dof[2]));
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(sb < db ? sb : db);
    auto convertRow = [&](const uint8_t* s, uint8_t* d, bool backwards) {
        if (same) {
            memmove(d, s, rowBytes);
            return;
        }
        for (int i = 0; i < width; ++i) {
            const int x = backwards ? width - 1 - i : i;
            const uint8_t* p = s + static_cast<int64_t>(x) * sb;
            // All channels are read before the first write, as source and destination pixel may
            // overlap when converting in place.
            uint8_t v[3] = {p[so[0]], p[so[1]], p[so[2]]};
            // Gray spreads its single value over the three colour channels.
            if (sb == 1) v[1] = v[2] = v[0];
            uint8_t* q = d + static_cast<int64_t>(x) * db;
            if (db == 1) {
                q[0] = v[0];
            } else {
                for (int c = 0; c < 3; ++c) q[dof[c]] = v[c];
            }
        }
    };
    // When 24 bits become 32 in place, pixel x moves from 3x to 4x. Starting with the last pixel
    // of the last row, each write lands on bytes that have already been read. A larger row step at
    // equal pixel size needs the same order.
    const bool backwards = db > sb || (db == sb && dstStride > srcStride);
    for (int i = 0; i < height; ++i) {
        const int y = backwards ? height - 1 - i : i;
        convertRow(src + y * srcStride, dst + y * dstStride, backwards);
    }
}

// The block handed to edge cleanup, describing the output image.
NIDATA EdgeCleanupBlock(const NIDATA& ni, const Format& out, uint32_t width, uint32_t height) {
    NIDATA e{};
    memcpy(e.Model, ni.Model, sizeof e.Model);
    e.InImage.ScanType = ni.InImage.ScanType;
    e.InImage.CurPages = ni.InImage.CurPages;
    e.InImage.ScanTypeMaxWidth = ni.InImage.ScanTypeMaxWidth;
    e.InImage.XRes = ni.InImage.XRes;
    e.InImage.YRes = ni.InImage.YRes;
    e.InImage.BackgroundColor = ni.InImage.BackgroundColor;
    e.OutImage.BW.BackgroundColor = ni.OutImage.BW.BackgroundColor;
    e.OutImage.Gray.BackgroundColor = ni.OutImage.Gray.BackgroundColor;
    e.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorR;
    e.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorG;
    e.OutImage.Color.BackgroundColorB = ni.OutImage.Color.BackgroundColorB;
    e.OutImage.AutoCrop = ni.OutImage.AutoCrop;
    e.OutImage.EdgeCleanup = ni.OutImage.EdgeCleanup;
    e.OutImage.Edge = ni.OutImage.Edge;
    e.InImage.ScanMode = static_cast<uint8_t>(ni.OutImage.OutMode & LM_MODE_MASK);
    e.OutImage.OutMode = static_cast<uint16_t>(ni.OutImage.OutMode & LM_MODE_MASK);
    // These orders take four bytes per pixel, so the block describes 32 bits with four samples.
    const bool wide = out.bits > 8 && (out.code == 2 || out.code == 4 || out.code == 5);
    e.InImage.BitsPerPixel = static_cast<uint8_t>(wide ? 32 : out.bits);
    e.InImage.SamplePerPixel = static_cast<uint8_t>(wide ? 4 : (out.bits + 7) / 8);
    e.InImage.Pixel = width;
    e.InImage.Line = height;
    e.InImage.BytesPerLine = static_cast<uint32_t>(RowBytes(width, e.InImage.BitsPerPixel));
    return e;
}

// Works in place, with the output block as source and destination. The channel order and the size
// in ni must be final before the call.
Outcome RunEdgeCleanup(void** pDes, NIDATA& ni, const Format& out) {
    MDBG(kLevelCleanup, "", "", "[%s:%d] %s Call EdgeCleanup().\n", LM_HERE);
    NIDATA block = EdgeCleanupBlock(ni, out, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight);
    long status = 0;
    const long result = jpgCropCalls.edgeCleanup(*pDes, pDes, &block, nullptr, &status);
    if (result != 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Out=%d, Status=%d\n", LM_HERE, static_cast<int>(result),
             static_cast<int>(status));
        return Fail(result, status);
    }
    // A zero in either dimension means that no new size was reported, and the size from the crop
    // is kept.
    if (block.OutImage.ImageWidth != 0 && block.OutImage.ImageHeight != 0) {
        ni.OutImage.ImageWidth = block.OutImage.ImageWidth;
        ni.OutImage.ImageHeight = block.OutImage.ImageHeight;
    }
    return {};
}

// An output block: *pDes when given, else a new block of `size` bytes (zeroed at a high debug level).
void* OutputBlock(void** pDes, uint64_t size) {
    if (*pDes == nullptr) {
        if (size > kMaxBlockSize) return nullptr;
        *pDes = AllocateMemory(nullptr, size, 0);
    }
    if (*pDes != nullptr && (nDebugLevel & 0xFFFF) > 8) {
        MDBG(kLevelCheck, "", "", "[%s:%d] %s Check if pDes buffer was valid.\n", LM_HERE);
        memset(*pDes, 0, size);
    }
    return *pDes;
}

// Quality byte of JPEG output, or -1 without JPEG output.
int JpegOutputQuality(const NIDATA& ni, int bits) {
    // Gray and colour have separate settings, chosen by the pixel size.
    if (bits == 8)
        return ni.OutImage.Gray.Compression == kCompressionJpeg ? ni.OutImage.Gray.JPEGQuality : -1;
    return ni.OutImage.Color.Compression == kCompressionJpeg ? ni.OutImage.Color.JPEGQuality : -1;
}

// A block with a crop id of 0..8; otherwise false with the refusal and its status.
bool BlockCropId(const NIDATA* pNi, long* pStatus, long* result) {
    long status = 0;
    if (pNi == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p\n", LM_HERE,
             static_cast<const void*>(pNi));
        *result = ERR_BADVALUE;
        status = SS_BADARGUMENT;
    } else if (pNi->OutImage.InternalUse > kJpgMaxCropId) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal image Id: byId=%d\n", LM_HERE,
             pNi->OutImage.InternalUse);
        *result = ERR_UNKNOWN;
        status = SS_UNKNOWN;
    } else {
        return true;
    }
    if (pStatus != nullptr) *pStatus = status;
    return false;
}

// The exit lines of the output side; the status is written.
long LogOut(const Outcome& out, void** pDes, const unsigned long* pulDesJFIFSize, long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *pDes=%p\n", LM_HERE, pDes != nullptr ? *pDes : nullptr);
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *pulDesJFIFSize=%u\n", LM_HERE,
         pulDesJFIFSize != nullptr ? static_cast<unsigned>(*pulDesJFIFSize) : 0u);
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: msg=%d, lStatus=%d\n", LM_HERE, static_cast<int>(out.result),
         static_cast<int>(out.status));
    if (pStatus != nullptr) *pStatus = out.status;
    return out.result;
}

// One whole page through jpgLMJpegCrop: the input read, the output chosen, then one road (copied through,
// decoded in memory and cropped or converted, or cut in strips for a long page), then the clean-up.
class PageCrop {
  public:
    // The pixel format and size start from InImage; for JPEG input ReadJpegInput replaces them
    // with the values from the header.
    PageCrop(long isContScan, long doDirectJpegOutput, void* src, unsigned long srcSize, void* srcRequest,
             unsigned long srcRequestSize, long srcRequestLines, void** des, unsigned long* desSize,
             NIDATA& ni, DeskewCropDocInfo* docInfo)
        : isContScan_(isContScan),
          doDirectJpegOutput_(doDirectJpegOutput),
          pSrc_(src),
          srcSize_(srcSize),
          pSrcRequest_(srcRequest),
          srcRequestSize_(srcRequestSize),
          srcRequestLines_(srcRequestLines),
          pDes_(des),
          pDesSize_(desSize),
          pDocInfo_(docInfo),
          ni_(ni),
          in_(ni.InImage),
          id_(ni.OutImage.InternalUse),
          jpegIn_((in_.ScanMode & LM_MODE_JPEG) != 0),
          rear_(IsRearSide(in_)),
          input_{in_.BitsPerPixel, 0},
          output_(input_),
          width_(in_.Pixel),
          height_(in_.Line),
          xRes_(in_.XRes),
          yRes_(in_.YRes),
          bytesPerLine_(in_.BytesPerLine) {}

    Outcome Run() {
        CheckBuffers();
        // The first page of a scan has no predecessor, so lines counted for an earlier scan must
        // not be skipped on it.
        if (in_.CurPages < 2) plSrcRequestLinesR[id_] = plSrcRequestLinesF[id_] = 0;
        if (!out_.failed() && jpegIn_) {
            ReadJpegInput();
        } else if (!out_.failed()) {
            ReadRawInput();
        }
        // Runs after a failure too and then leaves JPEG output off, so that the later steps find
        // defined values.
        ChooseOutput();
        SizeOutput();
        if (!out_.failed() && PassesThrough()) {
            CopyThrough();
        } else if (!out_.failed() && height_ / (yRes_ > 0 ? yRes_ : 1) >= kLongPageInches) {
            stripRoad_ = true;
        } else if (!out_.failed()) {
            DecodeRoad();
        }
        // A separate test rather than another branch, because DecodeRoad may switch to the strips
        // when memory runs short.
        if (!out_.failed() && stripRoad_) StripRoad();
        if (!out_.failed() && cleanup_) out_ = RunEdgeCleanup(pDes_, ni_, output_);
        // Low memory is reported beside a successful result: the page exists but came from the
        // strip cropper. The held status comes last and wins over it.
        if (!out_.failed() && lowMemory_) out_.status = SS_LOWMEMORYCROP;
        if (!out_.failed() && heldFront_) out_.status = kJpgHeldForMerge;
        // The crop functions receive this block and could change the field; the caller needs its
        // id back.
        ni_.OutImage.InternalUse = id_;
        return out_;
    }

  private:
    void CheckBuffers() {
        if (pSrc_ != nullptr && pDes_ != nullptr) return;
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", LM_HERE,
             pSrc_, static_cast<void*>(pDes_));
        out_ = Fail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    }

    // The page's size, resolution and pixel format from its JFIF header, written into InImage.
    void ReadJpegInput() {
        long bits = 0, status = 0;
        // In a continuous scan the next page's stream needs a size as well, since its first lines
        // may be decoded for this page.
        if (srcSize_ == 0 || (isContScan_ != 0 && pSrcRequest_ != nullptr && srcRequestSize_ == 0)) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value: ulSrcJFIFSize=%u\n", LM_HERE,
                 static_cast<unsigned>(srcSize_));
            out_ = Fail(ERR_BADVALUE, SS_ILLEGALDATA);
            return;
        }
        const long result =
            jpgGetJFIFImageInfo(static_cast<const uint8_t*>(pSrc_), srcSize_, &bits, &width_, &height_,
                                &xRes_, &yRes_, nullptr, nullptr, nullptr, nullptr, nullptr, &status);
        if (result != 0) {
            out_ = Fail(result, status);
            return;
        }
        if (bits != 8 && bits != 24) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Unsupport: ScanMode=%d\n", LM_HERE, in_.ScanMode);
            out_ = Fail(ERR_NOTSUPPORT, SS_NOTSUPPORT);
            return;
        }
        in_.BitsPerPixel = static_cast<uint8_t>(bits);
        in_.Pixel = static_cast<uint32_t>(width_);
        in_.Line = static_cast<uint32_t>(height_);
        // A header without a resolution leaves the caller's value in force. Reading both back
        // keeps the members and InImage equal.
        if (xRes_ > 0) in_.XRes = static_cast<uint16_t>(xRes_);
        if (yRes_ > 0) in_.YRes = static_cast<uint16_t>(yRes_);
        xRes_ = in_.XRes;
        yRes_ = in_.YRes;
        in_.SamplePerPixel = static_cast<uint8_t>(bits / 8);
        // An origin applies to raw rows only; a JFIF page is taken from its first pixel.
        in_.x = in_.y = 0;
        in_.ScanMode =
            static_cast<uint8_t>((in_.ScanMode & LM_MODE_JPEG) | (bits == 8 ? LM_MODE_GRAY : LM_MODE_RGB));
        bytesPerLine_ =
            static_cast<int64_t>(RowBytes(static_cast<uint32_t>(width_), static_cast<uint16_t>(bits)));
        in_.BytesPerLine = static_cast<uint32_t>(bytesPerLine_);
        input_ = {static_cast<int>(bits), bits == 8 ? 0 : 1};
    }

    // The raw rows' pixel format from InImage: gray, RGB or one of the two 32-bit orders.
    void ReadRawInput() {
        const uint8_t mode = in_.ScanMode & LM_MODE_MASK;
        if (mode == LM_MODE_BW ||
            (in_.BitsPerPixel != 8 && in_.BitsPerPixel != 24 && in_.BitsPerPixel != 32)) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Unsupport: ScanMode=%d\n", LM_HERE, in_.ScanMode);
            out_ = Fail(ERR_NOTSUPPORT, SS_NOTSUPPORT);
            return;
        }
        // Gray ignores the mode bits, while colour takes its order from them. A 24-bit pixel with
        // a four-byte order is a contradiction and is refused on the next line.
        input_.code = in_.BitsPerPixel == 8 ? 0 : (mode == LM_MODE_RGBX ? 2 : (mode == LM_MODE_XRGB ? 5 : 1));
        if (input_.bits == 24 && input_.code != 1) out_ = Fail(ERR_NOTSUPPORT, SS_NOTSUPPORT);
    }

    // The output format and quality; raw rows shorter than their pixels are refused.
    void ChooseOutput() {
        output_ = input_;
        quality_ = out_.failed() ? -1 : JpegOutputQuality(ni_, input_.bits);
        jpegOut_ = quality_ >= 0;
        if (out_.failed()) return;
        output_ = OutputFormat(input_, ni_);
        if (jpegOut_) {
            // The encoder is fed gray or three-byte rows, so a request for 32-bit output gives way
            // once JPEG output is chosen.
            output_ = input_.bits == 8 ? Format{8, 0} : Format{24, 1};
            SetLowBits(ni_, input_.bits == 8 ? LM_MODE_GRAY : LM_MODE_RGB);
            // Tested here once, so the later steps may store the JPEG size without a test.
            if (pDesSize_ == nullptr) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad pointer: pulDesJFIFSize=%p\n", LM_HERE,
                     static_cast<void*>(pDesSize_));
                out_ = Fail(ERR_BADVALUE, SS_BADARGUMENT);
            }
        }
        // JPEG input is exempt because its row length was computed from the header. For raw rows a
        // shorter step would make each row run into the next.
        if (!jpegIn_ &&
            (width_ < 1 || height_ < 1 ||
             bytesPerLine_ < static_cast<int64_t>(RowBytes(static_cast<uint32_t>(width_),
                                                           static_cast<uint16_t>(input_.bits))))) {
            out_ = Fail(ERR_BADVALUE, SS_ILLEGALDATA);
        }
    }

    // The first raw pixel (InImage.x, y), the output row length and the whole output size.
    void SizeOutput() {
        page_ = static_cast<const uint8_t*>(pSrc_);
        if (!jpegIn_ && !out_.failed())
            page_ += uint64_t{in_.y} * static_cast<uint64_t>(bytesPerLine_) + RowBytes(in_.x, input_.bits);
        outBytesPerLine_ = static_cast<int64_t>(
            RowBytes(static_cast<uint32_t>(width_), static_cast<uint16_t>(output_.bits)));
        if (!out_.failed() &&
            !Size32(static_cast<uint64_t>(outBytesPerLine_), static_cast<uint64_t>(height_), &outSize_))
            out_ = Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
        crop_ = ni_.OutImage.AutoCrop != 0 || ni_.OutImage.Rotate != 0;
    }

    // No crop and no change of coding: the page is copied (JFIF) or converted row by row.
    bool PassesThrough() const {
        return !crop_ && jpegOut_ == jpegIn_ && (doDirectJpegOutput_ != 0 || !jpegIn_);
    }

    void CopyThrough() {
        if (jpegIn_) {
            uint64_t size = 0;
            // The headroom leaves space behind the stream in a block that is allocated here. Only
            // srcSize_ is reported as its length.
            if (!AddSize(srcSize_, kJpgExifHeadroom, &size) || OutputBlock(pDes_, size) == nullptr) {
                MDBG(kLevelError, "", "", "[%s:%d] %s Low memory. Size=%u\n", LM_HERE,
                     static_cast<unsigned>(size));
                out_ = Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
            } else {
                // Source and destination may be the same block or overlap. The size pointer was
                // verified in ChooseOutput, as this branch implies JPEG output.
                if (*pDes_ != pSrc_) memmove(*pDes_, pSrc_, srcSize_);
                *pDesSize_ = srcSize_;
                ni_.OutImage.OutMode |= LM_MODE_JPEG;
            }
        } else if (OutputBlock(pDes_, outSize_) == nullptr) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Low memory. Size=%u\n", LM_HERE,
                 static_cast<unsigned>(outSize_));
            out_ = Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
        } else if (!(*pDes_ == pSrc_ && input_.bits == output_.bits && input_.code == output_.code)) {
            // Skipped when the output block is the source block and the format does not change,
            // since the rows are then already in place.
            ConvertRows(page_, bytesPerLine_, input_, static_cast<uint8_t*>(*pDes_), outBytesPerLine_,
                        output_, static_cast<int>(width_), static_cast<int>(height_));
        }
        if (out_.failed()) return;
        ni_.OutImage.ImageWidth = static_cast<uint32_t>(width_);
        ni_.OutImage.ImageHeight = static_cast<uint32_t>(height_);
        cleanup_ = !jpegOut_ && ni_.OutImage.EdgeCleanup != 0;
    }

    // The whole page in memory, cropped by the crop functions or converted, then encoded. Low memory
    // turns to the strip road.
    void DecodeRoad() {
        whole_ = page_;
        wholeStride_ = bytesPerLine_;
        if (jpegIn_) DecodeWhole();
        // For JPEG output the raw rows go into an internal block that the encoder then reads. For
        // raw output the crop functions write through the caller's own pointer.
        target_ = jpegOut_ ? nullptr : *pDes_;
        targetRef_ = jpegOut_ ? &target_ : pDes_;
        if (!out_.failed() && !stripRoad_ && crop_) {
            CropWhole();
        } else if (!out_.failed() && !stripRoad_) {
            ConvertWhole();
        }
        if (!out_.failed() && !stripRoad_ && jpegOut_ && !heldFront_) EncodeWhole();
        // Only an internal block is freed; for raw output target_ names the caller's memory.
        if (jpegOut_ && target_ != nullptr) FreeMemoryInternal(target_);
        if (decoded_ != nullptr) FreeMemoryInternal(decoded_);
    }

    void DecodeWhole() {
        uint8_t stream = 0;
        void* buffer = nullptr;
        uint64_t size = 0;
        if (Size32(static_cast<uint64_t>(bytesPerLine_), static_cast<uint64_t>(height_), &size))
            buffer = AllocateMemoryInternal(nullptr, size, 0);
        MDBG(kLevelTrace, "", "", "[%s:%d] %s AllocateMemory. pSrcMem=%p, Size=%u.\n", LM_HERE, buffer,
             static_cast<unsigned>(size));
        long bits = 0, w = 0, h = 0, bpl = 0, status = 0;
        // A failed allocation is given the same code as a decoder short of memory, so both turn to
        // the strips instead of failing the page.
        const long result = buffer == nullptr ? static_cast<long>(ERR_LOWMEMORY)
                                              : jpgDecoder(&stream, static_cast<const uint8_t*>(pSrc_),
                                                           &buffer, srcSize_, 0, 0, input_.bits == 8 ? 0 : 1,
                                                           &bits, &w, &h, &bpl, nullptr, nullptr, &status);
        // Releases the decoder stream on every path, including the one where decoding never began.
        jpgReset(&stream, 0);
        decoded_ = static_cast<uint8_t*>(buffer);
        if (result == ERR_LOWMEMORY) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Low memory.\n", LM_HERE);
            lowMemory_ = stripRoad_ = true;
        } else if (result != 0) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Out=%d, Status=%d\n", LM_HERE,
                 static_cast<int>(result), static_cast<int>(status));
            out_ = Fail(result, status);
        }
        whole_ = decoded_;
        wholeStride_ = bytesPerLine_;
    }

    // The crop functions go to InImage's origin themselves: raw rows are handed from their first byte.
    void CropWhole() {
        long status = 0;
        long result = 0;
        uint8_t* const page = const_cast<uint8_t*>(jpegIn_ ? whole_ : static_cast<const uint8_t*>(pSrc_));
        // Without a scan type there is no side to carry lines for, so such pages are cropped
        // singly even in a continuous scan.
        if (isContScan_ != 0 && in_.ScanType != 0) {
            result = CropContinuous(page, &status);
        } else {
            result = jpgCropCalls.deskewCrop(page, targetRef_, &ni_, pDocInfo_, &status);
            // A single crop takes nothing from the next input, and a count left from an earlier
            // page would make that input lose lines.
            if (result >= 0 && isContScan_ != 0) RequestLines(id_, rear_) = 0;
        }
        // Tested before the sign, because low memory is recoverable. Positive results are not
        // treated as errors.
        if (result == ERR_LOWMEMORY) {
            lowMemory_ = stripRoad_ = true;
        } else if (result < 0) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Out=%d, Status=%d\n", LM_HERE,
                 static_cast<int>(result), static_cast<int>(status));
            out_ = Fail(result, status);
        }
    }

    // A continuous crop: the lines the previous page used are skipped, the document is found, then cut
    // with the next input's first lines (the request) where it runs over.
    long CropContinuous(uint8_t* page, long* status) {
        int64_t& used = RequestLines(id_, rear_);
        const int64_t skip = used < height_ ? used : 0;
        in_.Line = static_cast<uint32_t>(height_ - skip);
        void* cropSource = page + skip * wholeStride_;
        long requestLines = 0;
        long result =
            jpgCropCalls.deskewCropCont(cropSource, targetRef_, &ni_, pDocInfo_, status, &requestLines);
        // The first call reports how many lines it wants from the next input, the second builds
        // the image from both sources. The request is decoded only after the first has succeeded.
        if (result >= 0) {
            void* request = RequestRows(&requestLines);
            result = jpgCropCalls.getDeskewCropContImage(cropSource, targetRef_, &ni_, request, status,
                                                         requestLines);
            // The count RequestRows could supply, not the one first asked for, is what the next
            // page of this side skips. It stays unchanged on failure.
            if (result >= 0) used = requestLines;
            // Held means success without an image, so there is nothing to encode and no error to
            // report.
            heldFront_ = result >= 0 && *status == kJpgHeldForMerge && *targetRef_ == nullptr;
            // Only decoded rows belong to this method; a raw request is the caller's buffer.
            if (jpegIn_ && request != nullptr) FreeMemory(request);
        }
        // Undoes the shortened height on success and on failure, as the caller reads InImage after
        // the call.
        in_.Line = static_cast<uint32_t>(height_);
        return result;
    }

    // The request's rows (decoded from JFIF, to be freed, or the caller's raw rows), *lines cut to what
    // it holds; null with *lines 0 without one.
    void* RequestRows(long* lines) {
        void* request = nullptr;
        if (jpegIn_ && *lines > 0 && pSrcRequest_ != nullptr && srcRequestSize_ > 0) {
            NIDATA rq{};
            // Rounded up to whole rows of 16 lines: 100 lines become 112. The ceiling 0xFFF0 is
            // the largest multiple of 16 that fits the 16-bit field.
            const long decodeLines = (*lines + 15) / 16 * 16;
            rq.OutImage.Jpeg.JPEGDecodeLines =
                static_cast<uint16_t>(decodeLines > 0xFFF0 ? 0xFFF0 : decodeLines);
            unsigned long rqSize = srcRequestSize_;
            long rqStatus = 0;
            // A failed decode does not fail the page. The request becomes null with 0 lines, and
            // the document is cut without the next input.
            if (JpegDecoder(pSrcRequest_, &request, &rq, &rqSize, &rqStatus) != 0) request = nullptr;
            JpegDecoder(nullptr, nullptr, &rq, nullptr, &rqStatus);
            *lines = request == nullptr ? 0
                                        : (*lines < static_cast<long>(rq.OutImage.ImageHeight)
                                               ? *lines
                                               : static_cast<long>(rq.OutImage.ImageHeight));
        } else if (!jpegIn_ && pSrcRequest_ != nullptr && srcRequestLines_ >= 1 && *lines >= 1) {
            request = pSrcRequest_;
            if (*lines > srcRequestLines_) *lines = srcRequestLines_;
        } else {
            *lines = 0;
        }
        return request;
    }

    void ConvertWhole() {
        ni_.OutImage.ImageWidth = static_cast<uint32_t>(width_);
        ni_.OutImage.ImageHeight = static_cast<uint32_t>(height_);
        if (jpegOut_) {
            // Size and ownership differ by output kind: an internal block is freed at the end of
            // DecodeRoad, the other one is or becomes the caller's.
            target_ = AllocateMemoryInternal(nullptr, outSize_, 0);
        } else {
            target_ = OutputBlock(pDes_, outSize_);
        }
        if (target_ == nullptr) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Low memory. Size=%u\n", LM_HERE,
                 static_cast<unsigned>(outSize_));
            // Not an error yet; the strip cropper gets its turn with the same page.
            lowMemory_ = stripRoad_ = true;
        } else {
            ConvertRows(whole_, wholeStride_, input_, static_cast<uint8_t*>(target_), outBytesPerLine_,
                        output_, static_cast<int>(width_), static_cast<int>(height_));
        }
    }

    void EncodeWhole() {
        const int bits = output_.bits;
        unsigned long size = 0;
        long status = 0;
        const long result =
            jpgEncoder(target_, pDes_, (ni_.OutImage.OutMode & LM_OUTMODE_COMPACT) != 0 ? 1 : 0, quality_,
                       bits, bits == 8 ? 0 : 1, ni_.OutImage.ImageWidth, ni_.OutImage.ImageHeight,
                       static_cast<long>(RowBytes(ni_.OutImage.ImageWidth, static_cast<uint16_t>(bits))),
                       in_.XRes, in_.YRes, &size, &status);
        if (result != 0) {
            out_ = Fail(result, status);
            return;
        }
        *pDesSize_ = size;
        SetLowBits(ni_, bits == 8 ? LM_MODE_GRAY : LM_MODE_RGB);
        ni_.OutImage.OutMode |= LM_MODE_JPEG;
    }

    // A long page, or one that did not fit memory: cropped strip by strip by the strip cropper.
    void StripRoad() {
        long w = 0, h = 0, bpl = 0, status = 0;
        unsigned long size = 0;
        // The decoder must be started before the cropper and stopped on every path after it, which
        // is why the stop precedes the test of the result.
        jpgDecoderRun();
        JPGCropPageArgs held{};
        held.lNumThreads = 1;
        // Only the lowest bit of AutoCrop is passed on; a rotation is not part of these arguments.
        held.lDoCrop = ni_.OutImage.AutoCrop & 1;
        held.lDoInputJpeg = jpegIn_ ? 1 : 0;
        held.pSrc = jpegIn_ ? pSrc_ : page_;
        held.ulJpegSizeSrc = srcSize_;
        held.lBitsPerPixel = input_.bits;
        held.lChannelSeq = input_.code;
        held.lSrcWidth = width_;
        held.lSrcHeight = height_;
        held.lSrcBytesPerLine = static_cast<long>(bytesPerLine_);
        held.lXResolution = xRes_;
        held.lYResolution = yRes_;
        held.lDoOutputJpeg = jpegOut_ ? 1 : 0;
        held.lQuality = jpegOut_ ? quality_ : 0;
        held.pDes = pDes_;
        held.pulJpegSizeDes = &size;
        held.lDesRGBChannelSeq = output_.code;
        held.plDesWidth = &w;
        held.plDesHeight = &h;
        held.plDesBytesPerLine = &bpl;
        held.pStatus = &status;
        const long result = JPGHVJpegCrop(held);
        jpgDecoderStop();
        if (result != 0) {
            out_ = Fail(result, status);
            return;
        }
        if (jpegOut_) {
            ni_.OutImage.OutMode |= LM_MODE_JPEG;
            *pDesSize_ = size;
        }
        ni_.OutImage.ImageWidth = static_cast<uint32_t>(w);
        ni_.OutImage.ImageHeight = static_cast<uint32_t>(h);
        // No angle comes back from the strip cropper, so 0 is reported instead of a value left
        // from an earlier page.
        if (pDocInfo_ != nullptr) pDocInfo_->SkewAngle = 0;
        cleanup_ = !jpegOut_ && ni_.OutImage.EdgeCleanup != 0;
    }

    // The caller's arguments.
    const long isContScan_;
    const long doDirectJpegOutput_;
    void* const pSrc_;
    const unsigned long srcSize_;
    void* const pSrcRequest_;
    const unsigned long srcRequestSize_;
    const long srcRequestLines_;
    void** const pDes_;
    unsigned long* const pDesSize_;
    DeskewCropDocInfo* const pDocInfo_;
    NIDATA& ni_;
    // ni_ and in_ have to stay declared ahead of the members below, because those are initialised
    // from them and members are initialised in the order of declaration.
    NIINIMAGE& in_;
    const uint8_t id_;
    const bool jpegIn_;
    const bool rear_;

    // The page and its output.
    Format input_;
    Format output_;
    long width_, height_, xRes_, yRes_;
    int64_t bytesPerLine_;
    // Encoder quality, or -1 for raw output; jpegOut_ is derived from its sign.
    int quality_ = -1;
    bool jpegOut_ = false;
    const uint8_t* page_ = nullptr;
    int64_t outBytesPerLine_ = 0;
    uint64_t outSize_ = 0;
    bool crop_ = false;

    // The decode road's page in memory and its output rows.
    uint8_t* decoded_ = nullptr;
    // Borrowed: points at decoded_ for JPEG input and at the caller's rows otherwise, so it is not
    // freed.
    const uint8_t* whole_ = nullptr;
    int64_t wholeStride_ = 0;
    void* target_ = nullptr;
    void** targetRef_ = nullptr;

    // Where the page goes and how it ends.
    Outcome out_;
    bool lowMemory_ = false;
    bool stripRoad_ = false;
    bool cleanup_ = false;
    bool heldFront_ = false;  // the front of a merged carrier sheet: no image, it comes with the rear
};

}  // namespace

long jpgLMJpegCrop(long lIsContScan, long lDoDirectJpegOutput, void* pSrc, unsigned long ulSrcJFIFSize,
                   void* pSrcRequest, unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines, void** pDes,
                   unsigned long* pulDesJFIFSize, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: lIsContScan=%ld, lDoDirectJpegOutput=%ld, pSrc=%p, pDes=%p\n",
         LM_HERE, lIsContScan, lDoDirectJpegOutput, pSrc, static_cast<void*>(pDes));
    long refused = 0;
    // The class binds a reference to the block and indexes arrays with its id, so both must be
    // valid before it is built.
    if (!BlockCropId(pNi, pStatus, &refused)) return refused;
    PageCrop run(lIsContScan, lDoDirectJpegOutput, pSrc, ulSrcJFIFSize, pSrcRequest, ulSrcRequestJFIFSize,
                 lSrcRequestLines, pDes, pulDesJFIFSize, *pNi, pDocInfo);
    return LogOut(run.Run(), pDes, pulDesJFIFSize, pStatus);
}

namespace {

constexpr int kRoad1MaxLines = 32768;
constexpr long kJfifStripLines = 65520;

// The block of the collected page as the whole-page crop sees it.
NIDATA StoredPageBlock(const NIDATA& ni, const JpgCropRecord& r, bool raw) {
    NIDATA copy = ni;
    NIINIMAGE& in = copy.InImage;
    const bool gray = r.nChannels == 1;
    if (raw) {
        in.ScanMode =
            static_cast<uint8_t>((ni.InImage.ScanMode & 0x78) | (gray ? LM_MODE_GRAY : LM_MODE_RGB));
        in.BitsPerPixel = static_cast<uint8_t>(gray ? 8 : 24);
        in.SamplePerPixel = static_cast<uint8_t>(gray ? 1 : 3);
    } else {
        uint8_t mode = LM_MODE_RGB;
        if (gray) {
            mode = LM_MODE_GRAY;
        } else if (r.nChannelSeq == 2) {
            mode = LM_MODE_RGBX;
        } else if (r.nChannelSeq == 5) {
            mode = LM_MODE_XRGB;
        }
        in.ScanMode = static_cast<uint8_t>(mode | (r.storedJpeg != 0 ? LM_MODE_JPEG : 0));
        in.BitsPerPixel = static_cast<uint8_t>(r.nDepth * r.nChannels);
        in.SamplePerPixel = static_cast<uint8_t>(r.nChannels);
    }
    in.x = in.y = 0;
    in.Pixel = static_cast<uint32_t>(r.nImageWidth);
    in.Line = static_cast<uint32_t>(r.nImageHeight);
    in.BytesPerLine = static_cast<uint32_t>(r.nImageWidthStep);
    in.XRes = static_cast<uint16_t>(r.nResolutionX);
    in.YRes = static_cast<uint16_t>(r.nResolutionY);
    return copy;
}

// Leaves ScanMode, scan type and page number as the caller set them; the latter two are still
// needed to tell the side.
void TakeStoredDescription(NIINIMAGE& in, const JpgCropRecord& r) {
    in.x = in.y = 0;
    in.BitsPerPixel = static_cast<uint8_t>(r.nChannels * r.nDepth);
    in.SamplePerPixel = static_cast<uint8_t>(r.nChannels);
    in.Pixel = static_cast<uint32_t>(r.nImageWidth);
    in.Line = static_cast<uint32_t>(r.nImageHeight);
    in.BytesPerLine = static_cast<uint32_t>(r.nImageWidthStep);
    in.XRes = static_cast<uint16_t>(r.nResolutionX);
    in.YRes = static_cast<uint16_t>(r.nResolutionY);
}

// Road 1: the JFIF strips decoded into one raw page and cropped as a whole. False when the road is left.
bool WholeFromStrips(const JpgCropRecord& r, long lIsContScan, void* pSrcRequest, unsigned long ulRequestSize,
                     long lRequestLines, void** pDes, unsigned long* pulDesJFIFSize, long* plDesStripHeight,
                     NIDATA& ni, DeskewCropDocInfo* pDocInfo, Outcome* outcome) {
    uint64_t size = 0;
    // Rows are packed without padding. Colour is decoded to three bytes per pixel, also when the
    // record counts four channels.
    const int64_t step = static_cast<int64_t>(r.nImageWidth) * (r.nChannels == 1 ? 1 : 3);
    if (!Size32(static_cast<uint64_t>(step), static_cast<uint64_t>(r.nImageHeight), &size)) return false;
    auto* page = static_cast<uint8_t*>(AllocateMemoryInternal(nullptr, size, 0));
    MDBG(kLevelTrace, "", "", "[%s:%d] %s AllocateMemory. pSrcImageMem=%p, Size=%u.\n", LM_HERE,
         static_cast<void*>(page), static_cast<unsigned>(size));
    if (page == nullptr) return false;
    int64_t y = 0;
    bool decoded = true;
    for (const JpgCropStrip* s = r.pFirst; s != nullptr && decoded; s = s->next) {
        uint8_t stream = 0;
        void* rows = page + y * step;
        long bits = 0, w = 0, h = 0, bpl = 0, status = 0;
        // Each strip is a JFIF stream of its own with a fresh decoder stream, and lands directly
        // below the one before. Width, height and the remaining room must agree with the record,
        // since a wrong strip would shift all the lines that follow.
        decoded = s->buffer != nullptr &&
                  jpgDecoder(&stream, s->buffer, &rows, s->used, 0, 0, r.nChannels == 1 ? 0 : 1, &bits, &w,
                             &h, &bpl, nullptr, nullptr, &status) == 0 &&
                  w == r.nImageWidth && h == s->lines && y + h <= r.nImageHeight;
        jpgReset(&stream, 0);
        y += s->lines;
    }
    if (!decoded) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Jpeg failed! Don't support single cropping and deskewing.\n",
             LM_HERE);
        FreeMemoryInternal(page);
        return false;
    }
    NIDATA copy = StoredPageBlock(ni, r, true);
    // The copied description carries the step of the stored rows, which may differ from the packed
    // rows decoded here.
    copy.InImage.BytesPerLine = static_cast<uint32_t>(step);
    DeskewCropDocInfo local{};
    long status = 0;
    // The decoded page goes in as raw rows, hence the JFIF size of 0.
    const long result = jpgLMJpegCrop(lIsContScan, r.directOutput, page, 0, pSrcRequest, ulRequestSize,
                                      lRequestLines, pDes, pulDesJFIFSize, &copy, &local, &status);
    FreeMemoryInternal(page);
    if (result != 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Don't support single cropping and deskewing.\n", LM_HERE);
        return false;
    }
    ni.OutImage.OutMode = copy.OutImage.OutMode;
    ni.OutImage.ImageWidth = copy.OutImage.ImageWidth;
    ni.OutImage.ImageHeight = copy.OutImage.ImageHeight;
    *plDesStripHeight = ni.OutImage.ImageHeight;
    if (pDocInfo != nullptr) pDocInfo->SkewAngle = local.SkewAngle;
    *outcome = Outcome{0, status};
    return true;
}

// Road 2: the single stored strip as a whole page. False when the road is left.
bool WholeFromOneStrip(const JpgCropRecord& r, long lIsContScan, void* pSrcRequest,
                       unsigned long ulRequestSize, long lRequestLines, void** pDes,
                       unsigned long* pulDesJFIFSize, long* plDesStripHeight, NIDATA& ni,
                       DeskewCropDocInfo* pDocInfo, Outcome* outcome) {
    NIDATA copy = StoredPageBlock(ni, r, false);
    DeskewCropDocInfo local{};
    long status = 0;
    const long result = jpgLMJpegCrop(lIsContScan, r.directOutput, r.pFirst->buffer,
                                      static_cast<unsigned long>(r.pFirst->used), pSrcRequest, ulRequestSize,
                                      lRequestLines, pDes, pulDesJFIFSize, &copy, &local, &status);
    if (result != 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Don't support long page cropping on single strip.\n", LM_HERE);
        return false;
    }
    // The whole-page crop may have refined the input description from the JFIF header, so the
    // caller's block takes it from the copy once the crop has succeeded.
    NIINIMAGE& in = ni.InImage;
    const NIINIMAGE& c = copy.InImage;
    in.x = in.y = 0;
    in.ScanMode = static_cast<uint8_t>(in.ScanMode | (c.ScanMode & LM_MODE_MASK));
    in.BitsPerPixel = c.BitsPerPixel;
    in.SamplePerPixel = c.SamplePerPixel;
    in.Pixel = c.Pixel;
    in.Line = c.Line;
    in.BytesPerLine = c.BytesPerLine;
    in.XRes = c.XRes;
    in.YRes = c.YRes;
    ni.OutImage.OutMode = copy.OutImage.OutMode;
    ni.OutImage.ImageWidth = copy.OutImage.ImageWidth;
    ni.OutImage.ImageHeight = copy.OutImage.ImageHeight;
    *plDesStripHeight = ni.OutImage.ImageHeight;
    if (pDocInfo != nullptr) pDocInfo->SkewAngle = local.SkewAngle;
    *outcome = Outcome{0, status};
    return true;
}

// Road 3 without the worker: the stored strip that holds the next line, handed out as it is.
Outcome HandOutStored(JpgCropRecord& r, bool jpegOut, const Format& out, void** pDes,
                      unsigned long* pulDesJFIFSize, long* lines) {
    // The first strip fixes the output rectangle as the whole page, since nothing is cropped on
    // this way.
    if (r.nNowPosOfImage < 1) {
        r.top = r.left = 0;
        r.right = r.outWidth = r.nImageWidth;
        r.bottom = r.outHeight = r.nImageHeight;
        r.outBytesPerLine = r.nImageWidthStep;
    }
    int start = 0;
    const JpgCropStrip* s = r.pFirst;
    while (s != nullptr && r.nNowPosOfImage >= start + s->lines) {
        start += s->lines;
        s = s->next;
    }
    // The position must be the first line of a strip. One left within a strip would repeat or drop
    // lines, so it is refused.
    if (s == nullptr || s->buffer == nullptr || s->lines < 1 || start != r.nNowPosOfImage) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Out=%d, Status=%d\n", LM_HERE, ERR_BADVALUE,
             SS_ILLEGALDATA);
        return Fail(ERR_BADVALUE, SS_ILLEGALDATA);
    }
    if (jpegOut) {
        if (*pDes == nullptr) *pDes = AllocateMemory(nullptr, s->used + 4001024, 0);
        if (*pDes == nullptr) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Low memory!! Size=%u\n", LM_HERE,
                 static_cast<unsigned>(s->used + 4001024));
            return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
        }
        // No patching is needed: the stored strip has its own header, height and EOI.
        memcpy(*pDes, s->buffer, s->used);
        *pulDesJFIFSize = static_cast<unsigned long>(s->used);
    } else {
        const int64_t outStride = static_cast<int64_t>(
            RowBytes(static_cast<uint32_t>(r.nImageWidth), static_cast<uint16_t>(out.bits)));
        uint64_t size = 0;
        if (!Size32(static_cast<uint64_t>(outStride), static_cast<uint64_t>(s->lines) + 1, &size) ||
            OutputBlock(pDes, size) == nullptr) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Low memory!! Size=%u\n", LM_HERE,
                 static_cast<unsigned>(size));
            return Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
        }
        // Gray is given code 0 whatever order the record names, to match the codes of the output
        // format.
        const Format from{r.nChannels * 8, r.nChannels == 1 ? 0 : r.nChannelSeq};
        ConvertRows(s->buffer, r.nImageWidthStep, from, static_cast<uint8_t*>(*pDes), outStride, out,
                    r.nImageWidth, s->lines);
    }
    *lines = s->lines;
    r.nNowPosOfImage += s->lines;
    if (r.nNowPosOfImage < r.nImageHeight) return Outcome{0, SS_MORESTRIPS};
    r.nNowPosOfImage = r.nImageHeight;
    return {};
}

}  // namespace

// Tries the roads from best to plainest: the page rebuilt from its strips, the single strip as a
// page, then strip after strip. Only the last one is repeated by the caller, as long as the status
// is SS_MORESTRIPS. The record is not released here.
long jpgLMJpegCropStrip(long lIsContScan, void* pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                        long lSrcRequestLines, void** pDes, unsigned long* pulDesJFIFSize,
                        long* plDesStripHeight, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* pStatus) {
    MDBG(kLevelIn, "", "", "[%s:%d] %s In: pDes=%p, pulDesJFIFSize=%p, plDesStripHeight=%p, pNi=%p\n",
         LM_HERE, static_cast<void*>(pDes), static_cast<void*>(pulDesJFIFSize),
         static_cast<void*>(plDesStripHeight), static_cast<void*>(pNi));
    Outcome out;
    long refused = 0;
    if (!BlockCropId(pNi, pStatus, &refused)) return refused;
    NIDATA& ni = *pNi;
    const uint8_t id = ni.OutImage.InternalUse;
    JpgCropRecord& r = jpgCrop[id];
    const uint8_t scanType = ni.InImage.ScanType;
    if (scanType != 1 && scanType != 2 && scanType != 3 && (ni.OutImage.AutoCrop & 0x80) != 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Wrong parameters. Not support multiple FB cropping.\n",
             LM_HERE);
        out = Fail(ERR_NOTSUPPORT, SS_ILLEGALDATA);
    } else if (plDesStripHeight == nullptr || pDes == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Illegal input buffer: nImageStripNum=%d, pDes=%p\n",
             LM_HERE, r.nImageStripNum, static_cast<void*>(pDes));
        out = Fail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    } else if (r.pFirst == nullptr || r.nImageHeight < 1) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Out=%d, Status=%d\n", LM_HERE, ERR_BADVALUE,
             SS_ILLEGALDATA);
        out = Fail(ERR_BADVALUE, SS_ILLEGALDATA);
    }
    // Cleared before the work starts, so that a failure reports no lines.
    if (!out.failed()) *plDesStripHeight = 0;
    const bool crop = ni.OutImage.AutoCrop != 0 || ni.OutImage.Rotate != 0;
    bool done = false;
    // Needs a crop or rotation, JPEG strips and at least two of them; the line limit bounds the
    // size of the decoded page. If it fails, the outcome is untouched and the tests below go on.
    if (!out.failed() && crop && r.storedJpeg != 0 && r.nImageStripNum >= 2 &&
        r.nImageHeight <= kRoad1MaxLines) {
        done = WholeFromStrips(r, lIsContScan, pSrcRequest, ulSrcRequestJFIFSize, lSrcRequestLines, pDes,
                               pulDesJFIFSize, plDesStripHeight, ni, pDocInfo, &out);
    }
    // Also used without a crop. The position must be 0, because a page whose strips are already
    // being handed out cannot be restarted as a whole. The resolution is tested ahead of the
    // division.
    if (!out.failed() && !done && r.nImageStripNum == 1 && r.nNowPosOfImage == 0 && r.nResolutionY > 0 &&
        r.nImageHeight / r.nResolutionY < kLongPageInches) {
        done = WholeFromOneStrip(r, lIsContScan, pSrcRequest, ulSrcRequestJFIFSize, lSrcRequestLines, pDes,
                                 pulDesJFIFSize, plDesStripHeight, ni, pDocInfo, &out);
    }
    if (!out.failed() && !done) {
        TakeStoredDescription(ni.InImage, r);
        // The strip road takes no lines from the next input, so the following page of this side
        // starts at its top.
        RequestLines(id, IsRearSide(ni.InImage)) = 0;
        const bool gray = r.nChannels == 1;
        // A negative value stands for raw output, as in JpegOutputQuality, but the choice follows
        // the stored channels and not the input block.
        const int quality =
            gray ? (ni.OutImage.Gray.Compression == kCompressionJpeg ? ni.OutImage.Gray.JPEGQuality : -1)
                 : (ni.OutImage.Color.Compression == kCompressionJpeg ? ni.OutImage.Color.JPEGQuality : -1);
        const bool jpegOut = quality >= 0;
        Format format{8, 0};
        if (gray) {
            SetLowBits(ni, LM_MODE_GRAY);
        } else if (jpegOut) {
            format = {24, 1};
            SetLowBits(ni, LM_MODE_RGB);
        } else {
            switch (ni.OutImage.OutMode & LM_MODE_MASK) {
                case LM_MODE_RGBX:
                    format = {32, 2};
                    break;
                case LM_MODE_XRGB:
                    format = {32, 5};
                    break;
                default:
                    format = {24, 1};
                    SetLowBits(ni, LM_MODE_RGB);
            }
        }
        if (jpegOut && pulDesJFIFSize == nullptr) {
            MDBG(kLevelError, "", "", "[%s:%d] %s Error!!Bad value: pulDesJFIFSize=%p\n", LM_HERE,
                 static_cast<void*>(pulDesJFIFSize));
            out = Fail(ERR_BADVALUE, SS_BADARGUMENT);
        }
        const bool stored = r.storedJpeg != 0;
        const bool doCrop = (ni.OutImage.AutoCrop & 1) != 0;
        long lines = 0, w = r.nImageWidth, h = r.nImageHeight, bpl = 0;
        unsigned long size = 0;
        // The worker is needed when the coding changes, when a crop is wanted, or when stored JPEG
        // may not be passed on directly. Otherwise the strips can be handed out as they are.
        if (!out.failed() && (stored != jpegOut || doCrop || (stored && r.directOutput == 0))) {
            long status = 0;
            jpgDecoderRun();
            // Receives the record itself, and writes the strip's lines and the output size into
            // the locals. JPEG strips are limited to the height a frame header can hold; raw
            // output has no such limit.
            const long result = JPGHVJpegCropStrip(1, doCrop ? 1 : 0, stored ? 1 : 0, &r, jpegOut ? 1 : 0,
                                                   jpegOut ? kJfifStripLines : 0, jpegOut ? quality : 0, pDes,
                                                   &size, format.code, &lines, &w, &h, &bpl, &status);
            jpgDecoderStop();
            out = Outcome{result, status};
        } else if (!out.failed()) {
            out = HandOutStored(r, jpegOut, format, pDes, &size, &lines);
            w = r.outWidth;
            h = r.outHeight;
        }
        if (!out.failed()) {
            if (jpegOut) {
                // Output fields are changed only after success, so a failed call leaves the
                // caller's JPEG flag and size alone.
                ni.OutImage.OutMode |= LM_MODE_JPEG;
                *pulDesJFIFSize = size;
            }
            *plDesStripHeight = lines;
            ni.OutImage.ImageWidth = static_cast<uint32_t>(w);
            ni.OutImage.ImageHeight = static_cast<uint32_t>(h);
            if (pDocInfo != nullptr) pDocInfo->SkewAngle = 0;
            // Cleanup needs the complete image, so it runs only when this strip has all the lines
            // of the output. Pages delivered in several strips go without it.
            if (!jpegOut && ni.OutImage.EdgeCleanup != 0 && lines > 0 && lines == h)
                out = RunEdgeCleanup(pDes, ni, format);
        }
    }
    // Restored on every path that passed the id test, because the next call finds its record
    // through this field.
    ni.OutImage.InternalUse = id;
    MDBG(kLevelIn, "", "", "[%s:%d] %s Out: *plDesStripHeight=%d\n", LM_HERE,
         plDesStripHeight != nullptr ? static_cast<int>(*plDesStripHeight) : 0);
    return LogOut(out, pDes, pulDesJFIFSize, pStatus);
}

// G4 coding of black-and-white pages: the size estimate (code lengths only, in bytes with 187 bytes of
// overhead), the coder and the bare and TIFF outputs. The coder reads the packed rows and packs its bits
// as it goes; while image dumps are on it codes an unpacked plane into a store of one byte per code bit,
// which its dumps show.
#include "blankpage/BPstatistics.h"

#include <algorithm>
#include <cstring>

#include "blankpage/BPG4Coder.h"
#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"

namespace {

// Judges a page blank by how few G4 code bits it needs, and turns 1-bit pages into bare G4 streams
// or TIFF images. The g4 coder hands its codes to a sink through Put and RowEnd: statistics2 gives
// it a BitCounter, G4EncodePage a PackedBitStore or, with image dumps on, a BitStore. A store that
// runs out of room only clears its flag, so ok() has to be read after coding. SaveBWToG4Tiff
// builds on G4EncodePage and SaveG4TiffBuffer, and replaces the caller's block only after
// everything else has succeeded.
#define BP_HERE "BPstatistics", __LINE__

constexpr const char* kIndent = "      ";
constexpr uint32_t kEstimateOverhead = 187;
// The EOFB is two end-of-line codes of 12 bits. The encoders put them as codes, while statistics2
// just adds this number to its count.
constexpr uint32_t kEofbBits = 24;
// The output length is reported in three bytes, so it has to stay below 2^24.
constexpr uint64_t kSizeBytesLimit = 1u << 24;

// Byte `offset` of a page for the parameter lines, 0 for a shorter page.
int ByteAt(const unsigned char* image, uint64_t size, uint64_t offset) {
    return image != nullptr && size > offset ? image[offset] : 0;
}

// A plane of width x height cells, one byte each.
unsigned char* NewPlane(uint64_t width, uint64_t height) {
    uint64_t size = 0;
    // Null stands for a plane over the limit as well as for failed memory; callers treat both as
    // low memory. An empty page still gets one byte, so null keeps that single meaning.
    if (!MulSize(width, height, &size) || size > kMaxBlockSize) return nullptr;
    return static_cast<unsigned char*>(AllocateMemory(nullptr, size == 0 ? 1 : size, kAllocZeroFill));
}

// 255 for a set bit and 0 for a clear one, `width` pixels of each row, rows `stride` bytes apart.
void UnpackBits(const unsigned char* page, uint64_t stride, uint32_t width, uint32_t height,
                unsigned char* plane) {
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = page + y * stride;
        unsigned char* cells = plane + uint64_t{y} * width;
        // The leftmost pixel is the high bit of its byte: pixel 10 is read from byte 1 with mask
        // 0x20. Bits behind `width` in the last byte are not looked at.
        for (uint32_t x = 0; x < width; ++x) cells[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
    }
}

// 1 (black) for a value of 127 or less, else 0.
void Binarise(unsigned char* plane, uint64_t cells) {
    // This turns the polarity round: an unpacked white pixel (255) becomes 0 and a black one (0)
    // becomes 1. For gray pages the cut lies between 127 and 128.
    for (uint64_t i = 0; i < cells; ++i) plane[i] = plane[i] <= 127 ? 1 : 0;
}

void DumpPlanes(const unsigned char* plane, uint32_t width, uint32_t height, int resolution,
                const char* name) {
    MDBG_IMG(0, plane, width, height, width, 2, resolution, resolution, name);
}

// A sink that stores nothing and adds up code lengths. `height` and `reference` have no defaults
// and must be set before coding.
struct BitCounter {
    uint64_t bits = 0;
    uint32_t height;
    uint32_t reference;
    bool stopped = false;

    void Put(const T4Code& code) { bits += code.length; }
    bool RowEnd(uint32_t y) {
        // The count only grows, so once it passes the reference the page cannot turn out blank and
        // the rest need not be counted. With a reference of 1000 the limit is passed at 6512 bits,
        // as 6512 / 8 + 187 = 1001. The last row never sets `stopped`, since nothing is left to
        // save.
        if (y + 1 >= height || bits / 8 + kEstimateOverhead <= reference) return true;
        stopped = true;
        return false;
    }
};

// One byte per code bit, grown as it is written.
class BitStore {
  public:
    explicit BitStore(uint64_t initial) {
        // The first size is a guess held between 4096 and the block limit; Grow doubles it when
        // the codes need more.
        capacity_ = initial < 4096 ? 4096 : initial > kMaxBlockSize ? kMaxBlockSize : initial;
        bits_ = static_cast<unsigned char*>(AllocateMemory(nullptr, capacity_, kAllocZeroFill));
        ok_ = bits_ != nullptr;
    }
    ~BitStore() { FreeMemory(bits_); }
    // The store owns its block; a copy would free the same block a second time.
    BitStore(const BitStore&) = delete;
    BitStore& operator=(const BitStore&) = delete;

    bool ok() const { return ok_; }
    uint64_t count() const { return count_; }
    const unsigned char* bits() const { return bits_; }

    void Put(const T4Code& code) {
        // A failure is final: nothing sets ok_ again, so later codes are dropped and the caller
        // sees the failure in ok().
        if (!ok_ || (count_ + code.length > capacity_ && !Grow())) {
            ok_ = false;
            return;
        }
        // The highest of the `length` low bits goes first, the order in which the stream is read.
        for (int i = code.length - 1; i >= 0; --i) bits_[count_++] = (code.bits >> i) & 1;
    }
    bool RowEnd(uint32_t) const { return ok_; }

  private:
    bool Grow() {
        if (capacity_ >= kMaxBlockSize) return false;
        const uint64_t wanted = capacity_ * 2 > kMaxBlockSize ? kMaxBlockSize : capacity_ * 2;
        void* grown = AllocateMemory(bits_, wanted, 0);
        if (grown == nullptr) return false;
        // bits_ changes only when the larger block is there, so after a failure the destructor
        // still frees the one held.
        bits_ = static_cast<unsigned char*>(grown);
        capacity_ = wanted;
        return true;
    }

    unsigned char* bits_ = nullptr;
    uint64_t capacity_ = 0;
    uint64_t count_ = 0;
    bool ok_ = false;
};

// The code bits packed as they are written, the first in the high bit; the same limit of kMaxBlockSize
// bits as BitStore.
class PackedBitStore {
  public:
    explicit PackedBitStore(uint64_t initialBits) {
        // `initialBits` is held to the same range as in BitStore and then divided by 8, so the
        // smallest block has 512 bytes.
        capacity_ = (initialBits < 4096            ? 4096
                     : initialBits > kMaxBlockSize ? kMaxBlockSize
                                                   : initialBits) /
                    8;
        bytes_ = static_cast<unsigned char*>(AllocateMemory(nullptr, capacity_, 0));
        ok_ = bytes_ != nullptr;
    }
    ~PackedBitStore() { FreeMemory(bytes_); }
    PackedBitStore(const PackedBitStore&) = delete;
    PackedBitStore& operator=(const PackedBitStore&) = delete;

    bool ok() const { return ok_; }
    uint64_t count() const { return count_; }

    void Put(const T4Code& code) {
        // Three bytes are kept free for each code. At most 7 bits are pending and a T.6 code word
        // has at most 13, which makes 20 bits: two whole bytes written here and a third for the
        // rest, which Release writes without a check of its own.
        if (!ok_ || count_ + code.length > kMaxBlockSize || (written_ + 3 > capacity_ && !Grow())) {
            ok_ = false;
            return;
        }
        // Bits already written stay above the pending ones and are cut off by the cast to a byte.
        // For example, 101 pending and the 7-bit code 0000011 give 1010000011: the byte 0xA0 is
        // written and 11 stays pending.
        pending_ = (pending_ << code.length) | code.bits;
        pendingBits_ += code.length;
        count_ += code.length;
        while (pendingBits_ >= 8) {
            pendingBits_ -= 8;
            bytes_[written_++] = static_cast<unsigned char>(pending_ >> pendingBits_);
        }
    }
    bool RowEnd(uint32_t) const { return ok_; }

    // The packed bytes, the last one padded with 0 bits; the caller frees them with FreeMemory.
    unsigned char* Release(uint64_t* n) {
        // The leftover bits move to the high end of a last byte: 11 pending becomes 0xC0. Put has
        // kept room for this byte.
        if (pendingBits_ > 0) bytes_[written_++] = static_cast<unsigned char>(pending_ << (8 - pendingBits_));
        pendingBits_ = 0;
        *n = written_;
        unsigned char* bytes = bytes_;
        // The block now belongs to the caller, so the destructor must not see it. Clearing ok_
        // makes a later Put fail instead of writing through the null pointer.
        bytes_ = nullptr;
        ok_ = false;
        return bytes;
    }

  private:
    bool Grow() {
        void* grown = AllocateMemory(bytes_, capacity_ * 2, 0);
        if (grown == nullptr) return false;
        bytes_ = static_cast<unsigned char*>(grown);
        capacity_ *= 2;
        return true;
    }

    unsigned char* bytes_ = nullptr;
    uint64_t capacity_ = 0;  // bytes
    uint64_t written_ = 0;   // whole bytes written
    uint64_t count_ = 0;     // bits put
    uint64_t pending_ = 0;   // the last pendingBits_ bits not yet in a byte
    int pendingBits_ = 0;
    bool ok_ = false;
};

void PutLe16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// G4EncodePage without image dumps: the packed rows coded as they are, into packed bits.
long G4EncodePacked(const unsigned char* page, uint32_t height, uint64_t bytesPerLine, uint32_t width,
                    unsigned char** stream, uint64_t* bytes, uint64_t* bits) {
    uint64_t cells = 0;
    // The same limit as in NewPlane, so a page is refused for its size alike with and without
    // image dumps.
    if (!MulSize(width, height, &cells) || cells > kMaxBlockSize) return ERR_LOWMEMORY;
    // The first guess is one code bit for eight pixels: 1600 x 1000 pixels start with 200000 bits,
    // a block of 25000 bytes.
    PackedBitStore store(cells / 8);
    if (store.ok()) {
        g4::CodeRows<g4::PackedRows>(page, bytesPerLine, width, height, store);
        store.Put(kT4EndOfLine);
        store.Put(kT4EndOfLine);
    }
    // This has to come before Release, which clears ok_ even when all went well.
    if (!store.ok()) return ERR_LOWMEMORY;
    *bits = store.count();
    *stream = store.Release(bytes);
    return 0;
}

}  // namespace

// Brings the page to a plane of 1 for black and 0 for white, counts its code bits and compares the
// size estimate with the reference. A result of 2 is no verdict, so callers must not take every
// nonzero value for blank.
int statistics2(const unsigned char* image, const uint32_t* width, const uint32_t* height, int resolution,
                uint16_t mode, const NIDATA* pNi) {
    uint64_t start = 0;
    MGetTickCount(&start);
    const uint32_t w = *width;
    const uint32_t h = *height;
    // A BytesPerLine too small for `w` pixels is replaced by the packed row size. In the other
    // modes BytesPerLine plays no part in the layout, and rows must lie exactly `w` bytes apart.
    const uint64_t stride = mode == 1 ? std::max<uint64_t>(pNi->InImage.BytesPerLine, RowBytes(w, 1)) : w;
    const uint64_t sourceSize = stride * h;
    MDBG(3, "", kIndent, "->[%s:%d] %s in\n", BP_HERE, "statistics2");
    MDBG(6, "", kIndent, "[%s:%d] output[128]=%d\n%26sw=%ld\n%26sh=%ld\n%22s    resolution=%d\n%26smode=%d\n",
         BP_HERE, ByteAt(image, sourceSize, 128), kIndent, static_cast<long>(w), kIndent,
         static_cast<long>(h), kIndent, resolution, kIndent, mode);

    unsigned char* plane = NewPlane(w, h);
    if (plane == nullptr) {
        MDBG(2, "", kIndent, "<-[%s:%d] %s out(OutofMemory)\n", BP_HERE, "statistics2");
        return 2;
    }
    MDBG(6, "", kIndent,
         "[%s:%d] output[128]=%d\n%26sw=%ld\n%26sh=%ld\n%22s    resolution=%d\n%26smode=%d,BytesPerLine=%d\n",
         BP_HERE, ByteAt(image, sourceSize, 128), kIndent, static_cast<long>(w), kIndent,
         static_cast<long>(h), kIndent, resolution, kIndent, mode,
         static_cast<int>(pNi->InImage.BytesPerLine));
    const uint64_t cells = uint64_t{w} * h;
    if (mode == 1) {
        UnpackBits(image, stride, w, h, plane);
    } else if (cells != 0) {
        std::memcpy(plane, image, cells);
    }
    DumpPlanes(plane, w, h, resolution, "BP_BinaryImg.tif");
    Binarise(plane, cells);
    DumpPlanes(plane, w, h, resolution, "BP_BinaryImg2.tif");

    const uint32_t reference = pNi->OutImage.RefBlankSize;
    BitCounter counter;
    counter.height = h;
    counter.reference = reference;
    // The overhead alone already exceeds such a reference, so coding is skipped. The count stays
    // 0, the estimate below becomes 24 / 8 + 187 = 190, and the verdict is not blank.
    if (h != 0 && reference <= kEstimateOverhead - 1) {
        MDBG(1, "", "", "pNi->OutImage.RefBlankSize =%d \n", static_cast<int>(reference));
        MDBG(1, "", "", "Stop to Count Size!====================> g4Code/8 =%d , g4Code/8 + 187 = %d\n", 0,
             static_cast<int>(kEstimateOverhead));
    } else if (h != 0) {
        g4::CodePlane(plane, w, h, counter);
        if (counter.stopped) {
            MDBG(1, "", "", "pNi->OutImage.RefBlankSize =%d \n", static_cast<int>(reference));
            MDBG(1, "", "", "Stop to Count Size!====================> g4Code/8 =%d , g4Code/8 + 187 = %d\n",
                 static_cast<int>(counter.bits / 8), static_cast<int>(counter.bits / 8 + kEstimateOverhead));
        }
    }
    // After an early stop this covers only the rows counted so far, which is enough: it is already
    // above the reference. A page without rows comes to 190.
    const uint64_t estimate = (counter.bits + kEofbBits) / 8 + kEstimateOverhead;
    FreeMemory(plane);

    MDBG(9, "", kIndent, "[%s:%d] a1=%d,a2=%d,b1=%d,b2=%d,g4Code=%d\n", BP_HERE, -1, -1, -1, -1,
         static_cast<int>(counter.bits + kEofbBits));
    MDBG(1, "", "", "pNi->OutImage.RefBlankSize =%d \n", static_cast<int>(reference));
    MDBG(1, "", "", "====================> g4Code/8 =%d , g4Code/8 + 187 = %d\n",
         static_cast<int>((counter.bits + kEofbBits) / 8), static_cast<int>(estimate));
    // An estimate equal to the reference is not blank. With a reference of 1000 the page may have
    // up to 6479 code bits, since (6479 + 24) / 8 + 187 = 999.
    const bool blank = estimate < reference;
    MDBG(1, "", "", blank ? "<-[%s:%d] %s G4 out (It is Blank)\n" : "<-[%s:%d] %s G4 out (It is not Blank)\n",
         BP_HERE, "statistics2");
    MDBG(1, "BlankPage_G4Size.log", "",
         blank ? "G4Size =\t%d\tpNi->OutImage.RefBlankSize =\t%d\t(It is Blank)\t\n"
               : "G4Size =\t%d\tpNi->OutImage.RefBlankSize =\t%d\t(It is NOT Blank)\t\n",
         static_cast<int>(estimate), static_cast<int>(reference));
    uint64_t end = 0;
    MGetTickCount(&end);
    MDBG(kLevelTiming, "", kIndent, "[%s:%d] Time= %ld ms \n", BP_HERE, static_cast<long>(end - start));
    return blank ? 1 : 0;
}

long G4EncodePage(const unsigned char* page, uint32_t height, uint64_t bytesPerLine, unsigned char** stream,
                  uint64_t* bytes, uint64_t* bits) {
    uint64_t width64 = 0;
    // Whole bytes are coded, so padding bits at the end of a row count as pixels. The width must
    // fit the 32 bits the coder takes.
    if (!MulSize(bytesPerLine, 8, &width64) || width64 > UINT32_MAX) return ERR_LOWMEMORY;
    const auto width = static_cast<uint32_t>(width64);
    if (!ImageDumpsOn(0)) return G4EncodePacked(page, height, bytesPerLine, width, stream, bytes, bits);
    unsigned char* plane = NewPlane(width, height);
    if (plane == nullptr) return ERR_LOWMEMORY;
    UnpackBits(page, bytesPerLine, width, height, plane);
    DumpPlanes(plane, width, height, 200, "BP_BinaryImg.tif");
    const uint64_t cells = uint64_t{width} * height;
    Binarise(plane, cells);
    DumpPlanes(plane, width, height, 200, "BP_BinaryImg2.tif");

    BitStore store(cells / 8);
    if (store.ok()) {
        g4::CodePlane(plane, width, height, store);
        store.Put(kT4EndOfLine);
        store.Put(kT4EndOfLine);
    }
    // Freed before the store is tested, so the failure return leaves no plane behind; the store
    // frees its own block.
    FreeMemory(plane);
    if (!store.ok()) return ERR_LOWMEMORY;
    MDBG_IMG(0, store.bits(), width, height, width, 2, 200, 200, "BP_pGrayG4.tif");

    // Rounded up to whole bytes: 1001 code bits take 126 bytes.
    const uint64_t n = (store.count() + 7) / 8;
    auto* packed = static_cast<unsigned char*>(AllocateMemory(nullptr, n, kAllocZeroFill));
    if (packed == nullptr) return ERR_LOWMEMORY;
    const unsigned char* b = store.bits();
    for (uint64_t i = 0; i < store.count(); ++i) {
        // Only the 1 bits are written; the zero-filled block supplies the others and the padding,
        // as in PackedBitStore::Release.
        if (b[i] != 0) packed[i >> 3] = static_cast<unsigned char>(packed[i >> 3] | (0x80 >> (i & 7)));
    }
    MDBG_IMG(0, packed, width, height, static_cast<long>(bytesPerLine), 1, 200, 200, "BP_pBWG4.tif");
    *stream = packed;
    *bytes = n;
    *bits = store.count();
    return 0;
}

// Lays out a little-endian TIFF with one directory: 8 bytes of file header, the entry count at 8,
// eleven entries of 12 bytes from 10, the next-directory offset at 142, the two resolutions at 146
// and 154, and the stream at 168. `destination` must have room for the header and `streamBytes`
// more.
long SaveG4TiffBuffer(const unsigned char* stream, long width, long height, long bytesPerLine, int xRes,
                      int yRes, unsigned char* destination, uint64_t streamBytes) {
    if (stream == nullptr || width < 1 || height < 1 || bytesPerLine < 1) return ERR_BADVALUE;
    unsigned char* h = destination;
    std::memset(h, 0, kG4TiffHeaderSize);
    h[0] = 'I';
    h[1] = 'I';
    PutLe16(h + 2, 42);
    PutLe32(h + 4, 8);
    PutLe16(h + 8, 11);
    const uint64_t fullWidth = static_cast<uint64_t>(bytesPerLine) * 8;
    const uint32_t imageWidth = static_cast<uint32_t>(
        fullWidth < static_cast<uint64_t>(width) ? fullWidth : static_cast<uint64_t>(width));
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    // TIFF wants the entries in ascending tag order. Compression 4 is T.6, and photometric 0 means
    // that white is zero. The last two entries hold offsets into this header, because a rational
    // of 8 bytes does not fit the value field; moving the resolutions below means changing 146 and
    // 154 here.
    const Entry entries[11] = {{254, 4, 0},
                               {256, 4, imageWidth},
                               {257, 4, static_cast<uint32_t>(height)},
                               {258, 3, 1},
                               {259, 3, 4},
                               {262, 3, 0},
                               {273, 4, kG4TiffHeaderSize},
                               {277, 3, 1},
                               {279, 4, static_cast<uint32_t>(streamBytes)},
                               {282, 5, 146},
                               {283, 5, 154}};
    unsigned char* e = h + 10;
    for (const Entry& entry : entries) {
        PutLe16(e, entry.tag);
        PutLe16(e + 2, entry.type);
        PutLe32(e + 4, 1);
        // A 16-bit value fills the first two bytes of the 4-byte field; the memset has cleared the
        // other two.
        if (entry.type == 3) {
            PutLe16(e + 8, static_cast<uint16_t>(entry.value));
        } else {
            PutLe32(e + 8, entry.value);
        }
        e += 12;
    }
    // Zero marks the end of the directory list.
    PutLe32(h + 142, 0);
    // Each resolution is a rational, numerator first, here over 1.
    PutLe32(h + 146, static_cast<uint32_t>(xRes));
    PutLe32(h + 150, 1);
    PutLe32(h + 154, static_cast<uint32_t>(yRes));
    PutLe32(h + 158, 1);
    if (streamBytes != 0) std::memcpy(h + kG4TiffHeaderSize, stream, streamBytes);
    return 0;
}

long SaveBWToG4Tiff(unsigned char* page, const uint32_t* width, const uint32_t* height,
                    unsigned long bytesPerLine, int xRes, int yRes, NIDATA* pNi, void** ppDes) {
    const uint32_t w = *width;
    const uint32_t h = *height;
    const uint64_t pageSize = uint64_t{bytesPerLine} * h;
    MDBG(3, "", kIndent, "->[%s:%d] %s in\n", BP_HERE, "SaveBWToG4Tiff");
    MDBG(6, "", kIndent,
         "[%s:%d] SrcBWRawData[128]=%d\n%26sw=%ld\n%26sh=%ld\n%22s    Xresolution=%d\n%26smode=%d\n", BP_HERE,
         ByteAt(page, pageSize, 128), kIndent, static_cast<long>(w), kIndent, static_cast<long>(h), kIndent,
         xRes, kIndent, 1);
    const uint8_t compression = pNi->OutImage.BW.Compression;
    if (compression != 1 && compression != 2) return ERR_NOTSUPPORT;
    // Only the TIFF form turns an empty page away, because SaveG4TiffBuffer accepts no size below
    // 1 and its result is not looked at further down.
    if (compression == 1 && (w == 0 || h == 0 || bytesPerLine == 0)) return ERR_BADVALUE;

    unsigned char* stream = nullptr;
    uint64_t n = 0;
    uint64_t bits = 0;
    const long coded = G4EncodePage(page, h, bytesPerLine, &stream, &n, &bits);
    if (coded != 0) return coded;
    const uint64_t length = compression == 1 ? n + kG4TiffHeaderSize : n;
    // The header counts towards the limit in the TIFF form, since `length` is what the size bytes
    // report.
    if (length >= kSizeBytesLimit) {
        FreeMemory(stream);
        return ERR_UNKNOWN;
    }
    auto* block = static_cast<unsigned char*>(AllocateMemory(nullptr, length, kAllocZeroFill));
    if (block == nullptr) {
        FreeMemory(stream);
        return ERR_LOWMEMORY;
    }
    if (compression == 2) {
        std::memcpy(block, stream, n);
    } else {
        SaveG4TiffBuffer(stream, w, h, static_cast<long>(bytesPerLine), xRes, yRes, block, n);
    }
    FreeMemory(stream);
    NIBWSETTING& bw = pNi->OutImage.BW;
    // A stream of 300000 bytes with its header is 300168 long, stored as 4, 148 and 136: 4 * 65536
    // + 148 * 256 + 136.
    bw.G4SizeHighByte = static_cast<uint8_t>(length >> 16);
    bw.G4SizeMedianByte = static_cast<uint8_t>(length >> 8);
    bw.G4SizeLowByte = static_cast<uint8_t>(length);
    MDBG(6, "", kIndent,
         "[%s:%d] G4Size=%d\n\tpNi->OutImage.BW.G4SizeHighByte=%d\n\tpNi->OutImage.BW.G4SizeMedianByte=%d\n\t"
         "pNi->OutImage.BW.G4SizeLowByte=%d\n\tG4SizeWitheHeader=%d\n",
         BP_HERE, static_cast<int>(length), bw.G4SizeHighByte, bw.G4SizeMedianByte, bw.G4SizeLowByte,
         static_cast<int>(n + kG4TiffHeaderSize));
    // The old block goes only now, when no failure can follow and `page` is no longer read, so
    // `page` may itself lie in *ppDes.
    FreeMemory(*ppDes);
    *ppDes = block;
    MDBG(9, "", kIndent, "[%s:%d] a1=%d,a2=%d,b1=%d,b2=%d,g4Code=%d\n", BP_HERE, -1, -1, -1, -1,
         static_cast<int>(bits));
    return 0;
}

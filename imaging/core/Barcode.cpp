/*
 * Turns a page into an in-memory bitmap, hands it to a barcode engine through a hook and copies
 * the engine's answer into records for the caller. BarcodeRecognize drives the work: it calls
 * BuildBarcodeBitmap, then the scan hook if that slot is set, otherwise the recognise hook, and
 * frees the bitmap on each way out. A block from the scan hook is unpacked by TakeResults, while
 * the recognise hook gets the caller's results pointer itself. With both slots null the call
 * returns 0 and leaves the results as they were.
 */
#include "core/Barcode.h"

#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"

BarcodeScanFunction pBarcodeScanFunction = nullptr;
BarcodeRecognizeFunction pBarcodeRecognizeFunction = nullptr;

namespace {

constexpr uint32_t kLevel = 1;
constexpr uint32_t kHeaderSize = 40;
constexpr uint64_t kMaxBitmap = 0xFFFFFFFFull;

// Writes the low byte first whatever the host's byte order, and needs no alignment of the target.
void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

int32_t Get32(const uint8_t* at) {
    uint32_t v = 0;
    // Starts at the highest byte, so bytes 01 02 00 00 give 0x0201 = 513. Reading byte by byte
    // matters because texts of any length put later fields of the block at unaligned offsets.
    for (int i = 3; i >= 0; --i) v = v << 8 | at[i];
    return static_cast<int32_t>(v);
}

float GetFloat(const uint8_t* at) {
    float f;
    // Copied rather than read through a float pointer, since the position in the block may be
    // unaligned.
    memcpy(&f, at, sizeof f);
    return f;
}

bool ColourMode(uint8_t scanMode) {
    const uint8_t mode = scanMode & LM_MODE_MASK;
    return mode == LM_MODE_RGB || mode == LM_MODE_RGBX || mode == LM_MODE_XRGB;
}

// Colour-table entries of a non-colour page (none for depths above 8 bits).
uint32_t TableEntries(const NIINIMAGE& in) {
    if (ColourMode(in.ScanMode) || in.BitsPerPixel > 8) return 0;
    return 1u << in.BitsPerPixel;
}

// The engine's result block into the caller's result array; false when an allocation fails.
bool TakeResults(const uint8_t* block, void** results) {
    // A negative count is taken as 0, which still yields a valid array holding just its count.
    const int32_t count = Get32(block) > 0 ? Get32(block) : 0;
    int32_t previous = 0;
    // The old count tells how many records already hold a text pointer. A caller's first call must
    // therefore pass a null *results, not an uninitialised one.
    if (*results != nullptr) previous = Get32(static_cast<const uint8_t*>(*results));
    auto* array = static_cast<uint8_t*>(
        AllocateMemory(*results, 4 + sizeof(BarcodeResult) * static_cast<uint64_t>(count), 0));
    if (array == nullptr) return false;
    *results = array;
    auto* records = reinterpret_cast<BarcodeResult*>(array + 4);
    // Records beyond the old count are raw memory. Their text must be null before it is passed to
    // AllocateMemory below, and it stays null if a later allocation fails.
    for (int32_t i = previous < 0 ? 0 : previous; i < count; ++i) records[i].text = nullptr;
    Put32(array, static_cast<uint32_t>(count));
    const uint8_t* at = block + 4;
    for (int32_t i = 0; i < count; ++i) {
        BarcodeResult& r = records[i];
        r.type = Get32(at);
        const int32_t length = Get32(at + 4) > 0 ? Get32(at + 4) : 0;
        // The record's former text block is handed back to the allocator for reuse; the extra byte
        // holds the terminating zero.
        char* text = static_cast<char*>(AllocateMemory(r.text, static_cast<uint64_t>(length) + 1, 0));
        if (text == nullptr) return false;
        memcpy(text, at + 8, static_cast<size_t>(length));
        text[length] = '\0';
        r.text = text;
        // Steps over type, length and text, so a 5-character text moves on by 13 bytes to the
        // point count.
        at += 8 + length;
        const int32_t points = Get32(at) > 0 ? Get32(at) : 0;
        at += 4;
        r.x = r.y = r.width = r.height = 0;
        for (int32_t p = 0; p < points; ++p, at += 8) {
            const int32_t x = static_cast<int32_t>(GetFloat(at));
            const int32_t y = static_cast<int32_t>(GetFloat(at + 4));
            // The first point is the origin. A later point with the same x gives the height and
            // one with the same y gives the width: (10,20) (110,20) (110,60) (10,60) yields width
            // 100 from the second point and height 40 from the fourth.
            if (p == 0) {
                r.x = x;
                r.y = y;
                continue;
            }
            if (x == r.x) r.height = y - r.y;
            if (y == r.y) r.width = x - r.x;
        }
        MDBG(kLevel, "", "", "Barcode result: %d : %s, (%d, %d), width:%d, high:%d\n", r.type, r.text, r.x,
             r.y, r.width, r.height);
    }
    return true;
}

}  // namespace

uint8_t* BuildBarcodeBitmap(const void* src, const NIINIMAGE& in, uint64_t* size) {
    // Bitmap rows are padded to a multiple of four bytes: 10 source bytes become 12.
    const uint64_t stride = (uint64_t{in.BytesPerLine} + 3) / 4 * 4;
    const uint32_t entries = TableEntries(in);
    const uint64_t table = uint64_t{entries} * 4;
    const uint64_t pixels = uint64_t{in.Line} * stride;
    *size = kHeaderSize + table + pixels;
    // The header stores sizes in 32 bits, so a larger bitmap is refused; the caller reports this
    // null as low memory too.
    if (*size > kMaxBitmap) return nullptr;
    // The zero fill supplies the header fields that are not written below, the fourth byte of each
    // colour entry and the row padding.
    auto* bitmap = static_cast<uint8_t*>(AllocateMemory(nullptr, *size, kAllocZeroFill));
    if (bitmap == nullptr) return nullptr;
    Put32(bitmap, kHeaderSize);
    Put32(bitmap + 4, in.Pixel);
    Put32(bitmap + 8, in.Line);
    Put16(bitmap + 12, 1);
    Put16(bitmap + 14, in.BitsPerPixel);
    Put32(bitmap + 20, static_cast<uint32_t>(pixels));
    // Dots per inch become dots per metre, rounded to nearest: 200 gives 7874.
    Put32(bitmap + 24, static_cast<uint32_t>(static_cast<int>(in.XRes * 39.37 + 0.5)));
    Put32(bitmap + 28, static_cast<uint32_t>(static_cast<int>(in.YRes * 39.37 + 0.5)));
    uint8_t* colours = bitmap + kHeaderSize;
    if (in.BitsPerPixel == 8 && entries != 0) {
        Put32(bitmap + 32, 256);
        // A grey ramp: entry i has its three colour bytes set to i.
        for (uint32_t i = 0; i < 256; ++i) memset(colours + 4 * i, static_cast<int>(i), 3);
    } else if (in.BitsPerPixel == 1 && entries != 0) {
        Put32(bitmap + 32, 2);
        Put32(bitmap + 36, 2);
        // Entry 0 stays black from the zero fill and entry 1 becomes white, so a set bit is a
        // white pixel.
        memset(colours + 4, 255, 3);
    }
    uint8_t* rows = colours + table;
    const auto* source = static_cast<const uint8_t*>(src);
    for (uint64_t r = 0; r < in.Line; ++r) {
        const uint8_t* from = source + r * in.BytesPerLine;
        // A positive height in the header means bottom-up rows, so source row 0 is written last.
        uint8_t* to = rows + (in.Line - 1 - r) * stride;
        if (in.BitsPerPixel == 8 || in.BitsPerPixel == 1) {
            memcpy(to, from, in.BytesPerLine);
        } else if (in.BitsPerPixel == 24) {
            // Swaps the first and third byte of each pixel, because the bitmap keeps blue first.
            // The bound leaves out an incomplete pixel at the end of the row.
            for (uint64_t b = 0; b + 2 < in.BytesPerLine; b += 3) {
                to[b] = from[b + 2];
                to[b + 1] = from[b + 1];
                to[b + 2] = from[b];
            }
        }
    }
    return bitmap;
}

long BarcodeRecognize(const void* src, void** results, NIDATA* ni, BarcodeRequest* request, long* status) {
    MDBG(kLevel, "", "", "[%s:%d] In\n", "Barcode", __LINE__);
    MDBG(kLevel, "", "", "[line:%d] Recognize Barcode : Type=%d, X=%d, Y=%d, Pixel=%d, Line=%d, Param=%d\n",
         __LINE__, request->Type, request->X, request->Y, request->Pixel, request->Line, request->Param);
    const NIINIMAGE& in = ni->InImage;
    MDBG_IMG(0, src, in.Pixel, in.Line, in.BytesPerLine, in.ScanMode, in.XRes, in.YRes, "barcode_in.tif");
    uint64_t size = 0;
    uint8_t* bitmap = BuildBarcodeBitmap(src, in, &size);
    if (bitmap == nullptr) {
        *status = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    long result = 0;
    if (pBarcodeScanFunction != nullptr) {
        long sizeVariable = static_cast<long>(size);
        // The engine takes the search area as corners, so width and height are added to the
        // origin: X=100 with Pixel=50 gives right=150.
        void* block = pBarcodeScanFunction(bitmap, static_cast<long>(size), 0, request->X, request->Y,
                                           request->X + request->Pixel, request->Y + request->Line,
                                           request->Type, &sizeVariable, 240, "", "", "", 20, "");
        if (block != nullptr) {
            const bool taken = TakeResults(static_cast<const uint8_t*>(block), results);
            // The block belongs to this function once the hook returns. It is freed before the
            // outcome is checked, so both outcomes release it.
            FreeMemory(block);
            if (!taken) {
                FreeMemory(bitmap);
                *status = SS_LOWMEMORY;
                return ERR_LOWMEMORY;
            }
        }
    } else if (pBarcodeRecognizeFunction != nullptr) {
        // Here the hook's own return value and status go back to the caller; on the scan path the
        // result stays 0, even when the engine returns no block.
        result = pBarcodeRecognizeFunction(bitmap, results, ni, request, status);
    }
    FreeMemory(bitmap);
    MDBG(kLevel, "", "", "[%s:%d] out \n\n", "Barcode", __LINE__);
    return result;
}

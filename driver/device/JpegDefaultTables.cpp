/*
 * Recasts the standard's Huffman tables as fixed-size records and lays them out behind the
 * quantisation tables in one block.
 */
#include "device/JpegDefaultTables.h"

#include <cstring>

namespace {

constexpr JpegHuffmanTable ToRecord(const JpegStdHuffman& table) {
    // Zero initialisation leaves the value bytes past kJpegStdAcSymbols at 0.
    JpegHuffmanTable record{};
    for (int i = 0; i < 16; ++i) record.counts[i] = table.bits[i];
    for (int i = 0; i < kJpegStdAcSymbols; ++i) record.values[i] = table.values[i];
    return record;
}

}  // namespace

const JpegHuffmanTable kJpegLuminanceDC = ToRecord(kJpegStdDc[0]);
const JpegHuffmanTable kJpegChrominanceDC = ToRecord(kJpegStdDc[1]);
const JpegHuffmanTable kJpegLuminanceAC = ToRecord(kJpegStdAc[0]);
const JpegHuffmanTable kJpegChrominanceAC = ToRecord(kJpegStdAc[1]);

void FillDefaultJpegTables(uint8_t* block, size_t size) {
    const JpegHuffmanTable* tables[4] = {&kJpegLuminanceAC, &kJpegLuminanceDC, &kJpegChrominanceAC,
                                         &kJpegChrominanceDC};
    // The block takes 128 + 4 * 272 = 1216 bytes; a smaller one is left untouched, and the caller
    // gets no sign of it.
    if (size < 2 * size_t{64} + 4 * sizeof(JpegHuffmanTable)) return;
    memcpy(block, kJpegLuminanceQuantisation, 64);
    memcpy(block + 64, kJpegChrominanceQuantisation, 64);
    uint8_t* at = block + 128;
    for (const JpegHuffmanTable* t : tables) {
        memcpy(at, t, sizeof *t);
        at += sizeof *t;
    }
}

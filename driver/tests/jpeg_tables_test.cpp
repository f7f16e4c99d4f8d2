// The record's default JPEG tables equal those libjpeg writes for quality 50 without optimisation.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "LibjpegEncode.h"
#include "device/JpegDefaultTables.h"

namespace {

// Maps the position of a coefficient in the file's zigzag order to its index in row order. Entry 2
// is 8, so the third stored value belongs to row 1, column 0.
constexpr int kNaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::vector<uint8_t> EncodeWithLibjpeg() {
    // A flat grey image is enough: with optimisation off, the tables written do not depend on the
    // pixels.
    const std::vector<uint8_t> flat(16 * 16 * 3, 128);
    return jpegtest::LibjpegEncodeWith(flat.data(), 16, 16, 3, JCS_RGB, [](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, 50, TRUE);  // scale 100: the example tables unchanged
        c.optimize_coding = FALSE;
    });
}

struct Tables {
    std::map<int, std::vector<uint8_t>> quantisation;  // id -> row order
    std::map<int, JpegHuffmanTable> huffman;           // class << 4 | id
};

// Walks the marker segments from just after the two-byte start marker. It stops at 0xDA, since
// compressed data with no length of its own follows that header.
Tables ReadTables(const std::vector<uint8_t>& s) {
    Tables t;
    size_t at = 2;
    while (at + 4 <= s.size() && s[at] == 0xFF && s[at + 1] != 0xDA) {
        const uint8_t marker = s[at + 1];
        const size_t length = static_cast<size_t>(s[at + 2] << 8 | s[at + 3]);
        size_t p = at + 4;
        // The length counts its own two bytes but not the marker's two, hence the 2 added to it.
        const size_t end = at + 2 + length;
        if (marker == 0xDB) {
            // One segment may carry several tables, each taking an id byte and 64 values, 65 bytes
            // in all.
            while (p < end) {
                std::vector<uint8_t> table(64);
                for (int k = 0; k < 64; ++k) table[kNaturalOrder[k]] = s[p + 1 + k];
                t.quantisation[s[p] & 0x0F] = table;
                p += 65;
            }
        } else if (marker == 0xC4) {
            while (p < end) {
                // Zeroed first, because the test compares whole structures, including the value
                // slots beyond the n in use.
                JpegHuffmanTable h{};
                memcpy(h.counts, &s[p + 1], 16);
                // The 16 counts give the codes per length, so their sum is the number of value
                // bytes that follow.
                size_t n = 0;
                for (uint8_t count : h.counts) n += count;
                memcpy(h.values, &s[p + 17], n);
                t.huffman[s[p]] = h;
                p += 17 + n;
            }
        }
        at = end;
    }
    return t;
}

}  // namespace

TEST(JpegDefaultTables, EqualLibjpegsTablesAndSitInTheRecordsOrder) {
    const Tables t = ReadTables(EncodeWithLibjpeg());
    ASSERT_EQ(t.quantisation.size(), 2u);
    ASSERT_EQ(t.huffman.size(), 4u);
    EXPECT_EQ(memcmp(t.quantisation.at(0).data(), kJpegLuminanceQuantisation, 64), 0);
    EXPECT_EQ(memcmp(t.quantisation.at(1).data(), kJpegChrominanceQuantisation, 64), 0);
    EXPECT_EQ(memcmp(&t.huffman.at(0x00), &kJpegLuminanceDC, sizeof(JpegHuffmanTable)), 0);
    EXPECT_EQ(memcmp(&t.huffman.at(0x10), &kJpegLuminanceAC, sizeof(JpegHuffmanTable)), 0);
    EXPECT_EQ(memcmp(&t.huffman.at(0x01), &kJpegChrominanceDC, sizeof(JpegHuffmanTable)), 0);
    EXPECT_EQ(memcmp(&t.huffman.at(0x11), &kJpegChrominanceAC, sizeof(JpegHuffmanTable)), 0);

    // The 0xEE filling makes bytes that were not written differ from zeroed table entries.
    std::vector<uint8_t> block(64 + 64 + 4 * sizeof(JpegHuffmanTable), 0xEE);
    FillDefaultJpegTables(block.data(), block.size());
    // Two quantisation tables of 64 bytes come first. Luminance AC leads the Huffman tables and
    // chrominance DC is the fourth.
    const uint8_t* huffman = block.data() + 128;
    EXPECT_EQ(memcmp(block.data() + 64, kJpegChrominanceQuantisation, 64), 0);
    EXPECT_EQ(memcmp(huffman, &t.huffman.at(0x10), sizeof(JpegHuffmanTable)), 0);
    EXPECT_EQ(memcmp(huffman + 3 * sizeof(JpegHuffmanTable), &t.huffman.at(0x01), sizeof(JpegHuffmanTable)),
              0);
}

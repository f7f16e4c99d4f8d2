/*
 * Checks the writer that joins separately encoded strips into one JPEG or JBIG stream with a
 * header of its own. Strips are passed in one by one, the last call finishes the header, and the
 * caller frees the result. Where a real codec is needed, command line tools encode generated
 * images and decode the joined file, and its pixels must equal those of the strips decoded one by
 * one. Other tests feed tiny hand-made strips to check the exact bytes, the refused inputs, the
 * restart interval and the quantisation tables.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "JPGStandardTables.h"
#include "TempDir.h"
#include "stages/HVJFIFWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
    const std::string text = ReadFile(path);
    return Bytes(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Runs a command line built from fixed tool paths and temporary file names; returns its exit status.
int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // A tool ended by a signal has no exit status, so it gives -1, which cannot be taken for
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Contains(const Bytes& data, std::initializer_list<uint8_t> needle) {
    return std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
}

size_t Count(const Bytes& data, std::initializer_list<uint8_t> needle) {
    size_t n = 0;
    // Moves on by one byte after a hit, not by the needle's length, so overlapping matches count
    // too.
    for (auto it = data.begin();
         (it = std::search(it, data.end(), needle.begin(), needle.end())) != data.end(); ++it)
        ++n;
    return n;
}

// A test image with smooth and sharp content; channels 1 (PGM) or 3 (PPM).
std::string Netpbm(int width, int height, int channels, int firstRow) {
    std::string data =
        (channels == 3 ? "P6\n" : "P5\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = firstRow; y < firstRow + height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // A slope that differs per channel and wraps at 256; cells of 9 by 7 pixels picked
                // by the next line are inverted to add hard edges. firstRow shifts y, so strips
                // made one after another continue the same picture.
                int v = (x * 2 + y * 3 + c * 60) % 256;
                if (((x / 9) + (y / 7)) % 5 == 0) v = 255 - v;
                data += static_cast<char>(v);
            }
    return data;
}

// Segments of a JPEG file: the quantisation tables (file order = zigzag) and where the scan starts.
struct JpegParts {
    uint8_t luma[64] = {}, chroma[64] = {};
    size_t scanStart = 0, scanEnd = 0;
};

JpegParts Cut(const Bytes& jpeg) {
    JpegParts parts;
    // Starts behind the two-byte SOI and steps from segment to segment; a segment takes 2 marker
    // bytes plus its length, which counts its own two bytes.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        const uint8_t marker = jpeg[pos + 1];
        const size_t length = static_cast<size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        if (marker == 0xDB) {
            // One table takes 65 bytes: an id byte and 64 entries. A length of 67 holds one table
            // and 132 holds two. The low four bits of the id choose luma (0) or chroma.
            for (size_t p = pos + 4; p + 65 <= pos + 2 + length; p += 65)
                memcpy((jpeg[p] & 15) == 0 ? parts.luma : parts.chroma, &jpeg[p + 1], 64);
        }
        pos += 2 + length;
        // After the SOS header come the entropy bytes, which have no segment lengths, so the walk
        // ends here with pos at their start.
        if (marker == 0xDA) break;
    }
    parts.scanStart = pos;
    parts.scanEnd = jpeg.size() - 2;  // before the EOI
    return parts;
}

// The pixel bytes of a binary PBM, whatever the spacing of its header.
std::string PbmPixels(const std::string& pbm) {
    // Skips three fields (magic, width and height), then exactly one whitespace byte. Skipping
    // more could swallow pixel bytes that look like whitespace.
    size_t pos = 0;
    for (int field = 0; field < 3; ++field) {
        pos = pbm.find_first_not_of(" \t\r\n", pos);
        if (pos == std::string::npos) return "";
        pos = pbm.find_first_of(" \t\r\n", pos);
        if (pos == std::string::npos) return "";
    }
    return pbm.substr(pos + 1);
}

std::string Tool(const char* path) {
    // ADD_FAILURE marks the test as failed but does not leave the function; the path is returned
    // either way.
    if (path[0] == '\0') ADD_FAILURE() << "tool missing: run scripts/install-deps";
    return path;
}

// Three strips encoded by the reference encoder with its standard Huffman tables, cut to bare
// entropy data and joined with one restart marker per strip, decode without warnings to exactly
// the stacked decodes of the strips.
TEST(JfifWriter, JoinedEncoderStripsDecodeLikeTheStripsStacked) {
    struct Case {
        const char* name;
        int channels;
        const char* options;
        int bitPerPixel, sampling;
    } cases[] = {
        {"colour 4:2:0", 3, "-sample 2x2", 24, 3},
        {"colour 4:2:2", 3, "-sample 2x1", 24, 1},
        {"colour 4:4:4", 3, "-sample 1x1", 24, 0},
        {"gray", 1, "-grayscale", 8, 0},
    };
    // 32 lines are a whole number of MCU rows for each sampling used here, so no strip ends inside
    // an MCU. At 120 pixels, a 16 pixel wide MCU also leaves a half-filled one at the right edge.
    const int width = 120, strip = 32, strips = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        _JFIF jfif{};
        jfif.nBitPerPixel = c.bitPerPixel;
        jfif.nWidth = width;
        jfif.nHeight = strip * strips;
        jfif.nHeightStrip = strip;
        jfif.nResolutionX = jfif.nResolutionY = 300;
        jfif.nSampling = c.sampling;
        // The interval must equal the MCUs of one strip, since the decoder expects a restart
        // marker after exactly that many. At 4:2:0 this is 8 x 2 = 16, at 4:4:4 it is 15 x 4 = 60.
        ASSERT_EQ(HVJFIFGetDRI(c.sampling, c.bitPerPixel, width, strip, &jfif.nDRI), HVJFIF_OK);
        std::string stacked;
        std::vector<Bytes> kept;
        JpegParts parts;
        for (int s = 0; s < strips; ++s) {
            const std::string name = dir.file("strip" + std::to_string(s));
            std::ofstream(name + ".pnm", std::ios::binary) << Netpbm(width, strip, c.channels, s * strip);
            ASSERT_EQ(RunCommand(Tool(CJPEG) + " -quality 80 " + c.options + " -outfile " + name + ".jpg " +
                                 name + ".pnm"),
                      0);
            // -nosmooth matters for the comparison: smooth chroma upsampling also uses
            // neighbouring rows, so pixels at a joint would differ between a lone strip and the
            // joined image.
            ASSERT_EQ(RunCommand(Tool(DJPEG) + " -nosmooth -pnm -outfile " + name + ".out " + name + ".jpg"),
                      0);
            const std::string decoded = ReadFile(name + ".out");
            // Takes the pixel bytes from the end, which drops the header whatever its length.
            stacked += decoded.substr(decoded.size() - static_cast<size_t>(width * strip * c.channels));
            const Bytes jpeg = ReadBytes(name + ".jpg");
            // Overwritten by each strip. The last one's tables serve for all, because every strip
            // is encoded with the same quality.
            parts = Cut(jpeg);
            kept.emplace_back(jpeg.begin() + static_cast<long>(parts.scanStart),
                              jpeg.begin() + static_cast<long>(parts.scanEnd));
        }
        // The writer gets the strips' own tables, in the zigzag order of the file.
        jfif.pLumaTable = parts.luma;
        jfif.pChromaTable = parts.chroma;
        // The tables were cut from a file and are already in zigzag order, so the writer is told
        // so.
        jfif.blZigZagOrder = 1;
        for (int s = 0; s < strips; ++s)
            ASSERT_EQ(HVJFIFWrite(&jfif, kept[static_cast<size_t>(s)].data(),
                                  static_cast<int>(kept[static_cast<size_t>(s)].size()), s == strips - 1),
                      HVJFIF_OK);
        const std::string joined = dir.file("joined.jpg");
        WriteBytes(joined, jfif.pJFIF, static_cast<size_t>(jfif.nJFIFSize));
        const Bytes stream(jfif.pJFIF, jfif.pJFIF + jfif.nJFIFSize);
        // Three strips have two joints, marked D0 and D1. Inside entropy data an FF byte is
        // followed by 00, so these pairs cannot turn up there by chance.
        EXPECT_EQ(Count(stream, {0xFF, 0xD0}), 1u);
        EXPECT_EQ(Count(stream, {0xFF, 0xD1}), 1u);
        HVJFIFFree(&jfif);

        const std::string warnings = dir.file("djpeg.err");
        ASSERT_EQ(RunCommand(Tool(DJPEG) + " -nosmooth -pnm -outfile " + dir.file("joined.out") + " " +
                             joined + " 2>" + warnings),
                  0);
        // A marker in the wrong place may still decode, but djpeg then reports it on stderr, so
        // the output must be empty.
        EXPECT_EQ(ReadFile(warnings), "");
        const std::string decoded = ReadFile(dir.file("joined.out"));
        ASSERT_GE(decoded.size(), stacked.size());
        EXPECT_TRUE(decoded.compare(decoded.size() - stacked.size(), stacked.size(), stacked) == 0);
        const std::string report = dir.file("jpeginfo.txt");
        EXPECT_EQ(RunCommand(Tool(JPEGINFO) + " -c " + joined + " >" + report), 0);
        EXPECT_NE(ReadFile(report).find(" OK"), std::string::npos) << ReadFile(report);
    }
}

// One-bit data from the reference JBIG encoder, without its own header and in three pieces, gets our
// header and decodes back to the image.
TEST(JfifWriter, JbigDataWithOurHeaderDecodes) {
    TempDir dir;
    const int width = 203, height = 300;
    std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < (width + 7) / 8; ++x) {
            int byte = ((x * 37 + y * 11) % 7 == 0) ? 0xFF : (y % 13) * 17;
            // 203 pixels fill 25 bytes and 3 bits of a 26th. The mask 0xFF << 5 keeps the top 3
            // bits, so the final comparison does not depend on padding.
            if (x == width / 8) byte &= 0xFF << (8 - width % 8);  // padding bits are 0
            pbm += static_cast<char>(byte);
        }
    std::ofstream(dir.file("in.pbm"), std::ios::binary) << pbm;
    ASSERT_EQ(RunCommand(Tool(PBMTOJBG) + " -q -s 128 -m 16 -o 0 -p 64 " + dir.file("in.pbm") + " " +
                         dir.file("in.jbg")),
              0);
    const Bytes bie = ReadBytes(dir.file("in.jbg"));
    ASSERT_GT(bie.size(), 20u);

    _JFIF jfif{};
    jfif.nBitPerPixel = 1;
    jfif.nWidth = width;
    jfif.nHeight = height;
    // The first 20 bytes are the encoder's own header, which the writer has to produce again; only
    // what follows is passed in. The last piece also takes the remainder of the division by three.
    const size_t data = bie.size() - 20, third = data / 3;
    Bytes pieces[3] = {
        Bytes(bie.begin() + 20, bie.begin() + 20 + static_cast<long>(third)),
        Bytes(bie.begin() + 20 + static_cast<long>(third), bie.begin() + 20 + static_cast<long>(2 * third)),
        Bytes(bie.begin() + 20 + static_cast<long>(2 * third), bie.end())};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(HVJFIFWrite(&jfif, pieces[i].data(), static_cast<int>(pieces[i].size()), i == 2),
                  HVJFIF_OK);
    // The header must match the encoder's byte for byte, so the pbmtojbg options above are tied to
    // the values that the writer puts into it.
    EXPECT_EQ(Bytes(jfif.pJFIF, jfif.pJFIF + 20), Bytes(bie.begin(), bie.begin() + 20));
    ASSERT_EQ(jfif.nJFIFSize, static_cast<int32_t>(bie.size()));
    WriteBytes(dir.file("ours.jbg"), jfif.pJFIF, static_cast<size_t>(jfif.nJFIFSize));
    HVJFIFFree(&jfif);
    ASSERT_EQ(RunCommand(Tool(JBGTOPBM) + " " + dir.file("ours.jbg") + " " + dir.file("out.pbm")), 0);
    EXPECT_EQ(PbmPixels(ReadFile(dir.file("out.pbm"))), PbmPixels(pbm));
}

TEST(JfifWriter, BareStripsAreJoinedWithRestartMarkersOnlyWithAnInterval) {
    uint8_t luma[64], chroma[64];
    ASSERT_EQ(HVJFIFGetQuantTb(2, 1, 0, 800, 800, luma, chroma), HVJFIF_OK);
    // A nonzero interval puts a restart marker at each joint; with 0 the strips follow each other
    // directly.
    for (int dri : {100, 0}) {
        SCOPED_TRACE(dri);
        _JFIF jfif{};
        jfif.nBitPerPixel = 8;
        jfif.nWidth = 64;
        jfif.nHeight = 48;
        jfif.nDRI = dri;
        jfif.pLumaTable = luma;
        uint8_t strips[3][4] = {{0x11, 0x12, 0x13, 0x14}, {0x21, 0x22, 0x23, 0x24}, {0x31, 0x32, 0x33, 0x34}};
        // None of the strips starts with FF D8, so they count as bare entropy data. No call is
        // marked as the last, so the header is still missing after the loop.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(HVJFIFWrite(&jfif, strips[i], 4, 0), HVJFIF_OK);
        // The front of the buffer is reserved for the header, and the collected data follows it.
        // It already ends with FF D9 although no call was the last, and that end marker does not
        // appear between the strips.
        const Bytes collected(jfif.pJFIF + kJFIFHeaderReserve, jfif.pJFIF + jfif.nJFIFSize);
        const Bytes want = dri != 0 ? Bytes{0x11, 0x12, 0x13, 0x14, 0xFF, 0xD0, 0x21, 0x22, 0x23,
                                            0x24, 0xFF, 0xD1, 0x31, 0x32, 0x33, 0x34, 0xFF, 0xD9}
                                    : Bytes{0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23,
                                            0x24, 0x31, 0x32, 0x33, 0x34, 0xFF, 0xD9};
        EXPECT_EQ(collected, want);
        // An empty last call only finishes the stream: it adds the header and leaves the collected
        // bytes as they were.
        ASSERT_EQ(HVJFIFWrite(&jfif, nullptr, 0, 1), HVJFIF_OK);
        const Bytes stream(jfif.pJFIF, jfif.pJFIF + jfif.nJFIFSize);
        EXPECT_EQ(stream[0], 0xFF);
        EXPECT_EQ(stream[1], 0xD8);
        // The DRI segment: marker, length 4, then the interval 100 as a 16-bit number. It is
        // present only when there is an interval.
        EXPECT_EQ(Contains(stream, {0xFF, 0xDD, 0x00, 0x04, 0x00, 100}), dri != 0);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), stream.end() - static_cast<long>(want.size())));
        HVJFIFFree(&jfif);
        EXPECT_EQ(jfif.pJFIF, nullptr);
    }
}

TEST(JfifWriter, CallOrderAndParameterErrors) {
    // One structure goes through all the calls, and each step corrects the value that the step
    // before was refused for, so the order of the lines matters.
    _JFIF jfif{};
    jfif.nBitPerPixel = 8;
    EXPECT_EQ(HVJFIFWrite(&jfif, nullptr, 0, 1), HVJFIF_WRONG_SEQUENCE);  // header before any strip
    EXPECT_EQ(HVJFIFWrite(nullptr, nullptr, 0, 0), HVJFIF_WRONG_PARAMETERS);
    EXPECT_EQ(HVJFIFWrite(&jfif, nullptr, 0, -1), HVJFIF_WRONG_PARAMETERS);
    // Width and restart interval are 16-bit fields in a JPEG, so 65536 is the first value that
    // does not fit; each has its own error code.
    jfif.nWidth = 65536;
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(HVJFIFWrite(&jfif, data, 4, 0), HVJFIF_WRONG_PARAMETERS);
    jfif.nWidth = 10;
    jfif.nDRI = 65536;
    EXPECT_EQ(HVJFIFWrite(&jfif, data, 4, 0), HVJFIF_INVALID_MCU_COUNT);
    jfif.nDRI = 0;
    ASSERT_EQ(HVJFIFWrite(&jfif, data, 4, 0), HVJFIF_OK);
    // The missing table is noticed only here, because the quantisation tables are written with the
    // header on the last call.
    EXPECT_EQ(HVJFIFWrite(&jfif, nullptr, 0, 1), HVJFIF_WRONG_PARAMETERS);  // no luma table
    HVJFIFFree(&jfif);

    // A caller buffer cannot grow.
    uint8_t own[1100];
    _JFIF fixed{};
    fixed.pJFIF = own;
    fixed.nJFIFMemSize = sizeof own;
    fixed.nBitPerPixel = 8;
    Bytes strip(100, 0x55);
    // Behind the header reserve the array has room for the first 50 bytes but not for 100 more.
    // HVJFIFFree is not called, as the array belongs to the test.
    EXPECT_EQ(HVJFIFWrite(&fixed, strip.data(), 50, 0), HVJFIF_OK);
    EXPECT_EQ(HVJFIFWrite(&fixed, strip.data(), 100, 0), HVJFIF_WRONG_SEQUENCE);
}

// Segment lengths of a complete strip are bounded by the strip.
TEST(JfifWriter, MalformedStripHeadersAreRefused) {
    // Each case starts with FF D8 and is therefore parsed as a complete JPEG. In the first, SOF0
    // claims 0x40 = 64 bytes while the strip has only 7.
    const Bytes cases[] = {
        {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x40, 0x08},  // SOF0 longer than the strip
        {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x06, 0x08, 0x00, 0x10, 0x00, 0x10, 0xFF, 0xDA, 0x00,
         0x02},                                                        // short SOF0
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0x00, 0x00},              // length below 2
        {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0x12, 0x34},  // no SOS
    };
    for (const Bytes& c : cases) {
        _JFIF jfif{};
        Bytes strip = c;  // exact size, so that any read past it is caught
        EXPECT_EQ(HVJFIFWrite(&jfif, strip.data(), static_cast<int>(strip.size()), 0),
                  HVJFIF_WRONG_PARAMETERS);
        HVJFIFFree(&jfif);
    }
}

// A first strip that is a complete JPEG keeps its header without its APP0 and COM; the writer puts
// its own in front, and later complete strips join as entropy data.
TEST(JfifWriter, CompleteStripsKeepTheirFrameAndLoseTheirAppAndComment) {
    TempDir dir;
    const int width = 64, strip = 16;
    _JFIF jfif{};
    // Any nonzero value asks for restart markers here: 1 is not what gets written, as the DRI
    // check below expects 16, worked out from the strip's own frame.
    jfif.nDRI = 1;
    jfif.nResolutionX = jfif.nResolutionY = 200;
    std::string stacked;
    for (int s = 0; s < 2; ++s) {
        const std::string name = dir.file("s" + std::to_string(s));
        std::ofstream(name + ".pgm", std::ios::binary) << Netpbm(width, strip, 1, s * strip);
        ASSERT_EQ(RunCommand(Tool(CJPEG) + " -grayscale -outfile " + name + ".raw.jpg " + name + ".pgm"), 0);
        ASSERT_EQ(RunCommand(Tool(WRJPGCOM) + " -comment marker-text " + name + ".raw.jpg >" + name + ".jpg"),
                  0);
        ASSERT_EQ(RunCommand(Tool(DJPEG) + " -pnm -outfile " + name + ".out " + name + ".jpg"), 0);
        const std::string decoded = ReadFile(name + ".out");
        stacked += decoded.substr(decoded.size() - static_cast<size_t>(width * strip));
        Bytes jpeg = ReadBytes(name + ".jpg");
        // Proves that the comment is in the input, so its absence from the output below means that
        // the writer removed it.
        ASSERT_TRUE(Contains(jpeg, {'m', 'a', 'r', 'k', 'e', 'r'}));
        ASSERT_EQ(HVJFIFWrite(&jfif, jpeg.data(), static_cast<int>(jpeg.size()), s == 1), HVJFIF_OK);
    }
    // These fields were left at 0 and are filled in from the strip's frame header. The height
    // grows with each strip: 16 + 16 = 32.
    EXPECT_EQ(jfif.nBitPerPixel, 8);
    EXPECT_EQ(jfif.nWidth, width);
    EXPECT_EQ(jfif.nHeight, 2 * strip);
    const Bytes stream(jfif.pJFIF, jfif.pJFIF + jfif.nJFIFSize);
    EXPECT_FALSE(Contains(stream, {'m', 'a', 'r', 'k', 'e', 'r'}));
    // Just one APP0 and one COM remain, those of the writer; the segments of both strips are gone.
    EXPECT_EQ(Count(stream, {0xFF, 0xE0}), 1u);
    EXPECT_EQ(Count(stream, {0xFF, 0xFE}), 1u);
    EXPECT_TRUE(Contains(stream, {0xFF, 0xDD, 0x00, 0x04, 0x00, 16}));  // 8 MCUs x 2 rows
    WriteBytes(dir.file("joined.jpg"), stream.data(), stream.size());
    HVJFIFFree(&jfif);
    ASSERT_EQ(RunCommand(Tool(DJPEG) + " -pnm -outfile " + dir.file("joined.out") + " " +
                         dir.file("joined.jpg") + " 2>" + dir.file("err")),
              0);
    EXPECT_EQ(ReadFile(dir.file("err")), "");
    const std::string decoded = ReadFile(dir.file("joined.out"));
    ASSERT_GE(decoded.size(), stacked.size());
    EXPECT_TRUE(decoded.compare(decoded.size() - stacked.size(), stacked.size(), stacked) == 0);
}

// The interval is the MCUs per row, rounded up, times the MCU rows of the strip. 2550 pixels at
// 4:2:0 give 160 MCUs of 16, in one row; at 4:4:4 they give 319 MCUs of 8, in two rows. A strip
// height that is no multiple of the MCU height is refused, as 12 is for 8 lines.
TEST(JfifWriter, RestartIntervalIsTheMcuCountOfOneStrip) {
    struct Case {
        int sampling, bits, width, strip, result, dri;
    } cases[] = {
        {3, 24, 2550, 16, HVJFIF_OK, 160},
        {0, 24, 2550, 16, HVJFIF_OK, 319 * 2},
        {1, 24, 100, 8, HVJFIF_OK, 7},
        {2, 24, 100, 16, HVJFIF_OK, 13},
        {0, 8, 9, 24, HVJFIF_OK, 6},
        {0, 24, 100, 12, HVJFIF_WRONG_PARAMETERS, 0},
        {2, 24, 100, 8, HVJFIF_WRONG_PARAMETERS, 0},
        {0, 1, 100, 8, HVJFIF_NOT_SUPPORTED, 0},
        {0, 16, 100, 8, HVJFIF_WRONG_PARAMETERS, 0},
        {0, 8, 0, 8, HVJFIF_WRONG_PARAMETERS, 0},
        {0, 8, 65535, 80, HVJFIF_INVALID_MCU_COUNT, 8192 * 10},
    };
    for (const Case& c : cases) {
        // A start value that no case expects, so the check shows that failing calls write the
        // result too: 0 for bad parameters, but the full count of 81920 when it exceeds 16 bits.
        int dri = -7;
        EXPECT_EQ(HVJFIFGetDRI(c.sampling, c.bits, c.width, c.strip, &dri), c.result)
            << c.width << " " << c.strip;
        EXPECT_EQ(dri, c.dri) << c.width << " " << c.strip;
    }
    EXPECT_EQ(HVJFIFGetDRI(0, 8, 8, 8, nullptr), HVJFIF_WRONG_PARAMETERS);
}

TEST(JfifWriter, QuantisationTablesScaleWithThePageSize) {
    uint8_t luma[64], chroma[64];
    ASSERT_EQ(HVJFIFGetQuantTb(2, 1, 0, 2480, 3508, luma, chroma), HVJFIF_OK);
    EXPECT_EQ(Bytes(luma, luma + 8), (Bytes{5, 4, 4, 5, 8, 13, 17, 20}));
    // At this page size and a first argument of 1 the standard tables come out unchanged, which
    // fixes the scale for the other cases.
    ASSERT_EQ(HVJFIFGetQuantTb(1, 1, 0, 4960, 7016, luma, chroma), HVJFIF_OK);
    EXPECT_EQ(Bytes(luma, luma + 64), Bytes(kJpegStdQuant[0], kJpegStdQuant[0] + 64));
    EXPECT_EQ(Bytes(chroma, chroma + 64), Bytes(kJpegStdQuant[1], kJpegStdQuant[1] + 64));
    // Small pages: the divisor is capped at 255, so every entry is (254 + entry) / 255 -> at least 4.
    ASSERT_EQ(HVJFIFGetQuantTb(100, 3, 3, 8, 8, luma, chroma), HVJFIF_OK);
    // First and last entry stand for the whole table: the formula gives 1 for both, and the lower
    // bound lifts them to 4.
    EXPECT_EQ(luma[0], 4);
    EXPECT_EQ(luma[63], 4);
    EXPECT_EQ(HVJFIFGetQuantTb(2, 2, 0, 8, 8, luma, chroma), HVJFIF_WRONG_PARAMETERS);
    EXPECT_EQ(HVJFIFGetQuantTb(2, 3, 4, 8, 8, luma, chroma), HVJFIF_WRONG_PARAMETERS);
    EXPECT_EQ(HVJFIFGetQuantTb(2, 1, 0, 8, 8, nullptr, chroma), HVJFIF_WRONG_PARAMETERS);
}

}  // namespace

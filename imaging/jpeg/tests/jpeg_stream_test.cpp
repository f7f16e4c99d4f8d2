// Stream features: resolution and transform segments, EXIF texts, DNL, restart intervals,
// damaged entropy data, and the table builders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "JpegTestSupport.h"
#include "TempDir.h"
#include "include/Lumetra.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGDecoder.h"
#include "jpeg/JPGJpegLib.h"

using namespace jpegtest;

namespace {

// An 18-byte JFIF segment: its length field says 16 because the two marker bytes don't count. The
// unit is 1, dots per inch, and the densities are big-endian, so 300 is stored as 1, 44. The last
// two zeros mean no thumbnail.
Bytes App0(uint16_t x, uint16_t y) {
    return {0xFF,
            0xE0,
            0,
            16,
            'J',
            'F',
            'I',
            'F',
            0,
            1,
            1,
            1,
            static_cast<uint8_t>(x >> 8),
            static_cast<uint8_t>(x),
            static_cast<uint8_t>(y >> 8),
            static_cast<uint8_t>(y),
            0,
            0};
}

// Eight bytes, numerator before denominator, each in the byte order of the EXIF body it goes into.
// 200/1 in big-endian order is 0 0 0 200 0 0 0 1.
Bytes Rational(uint32_t n, uint32_t d, bool bigEndian) {
    Bytes b;
    for (uint32_t v : {n, d}) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
    }
    return b;
}

// The stream without its APP0 segment.
Bytes WithoutApp0(const Bytes& jpeg) {
    // A negative position means that the marker was not found, and the stream is returned as it
    // is.
    const long app0 = FindMarker(jpeg, 0xE0);
    if (app0 < 0) return jpeg;
    // The segment's big-endian length counts itself but not the marker, hence the 2 added: a
    // length of 16 removes 18 bytes.
    const size_t size = 2 + ((static_cast<size_t>(jpeg[static_cast<size_t>(app0) + 2]) << 8) |
                             jpeg[static_cast<size_t>(app0) + 3]);
    Bytes out(jpeg.begin(), jpeg.begin() + app0);
    out.insert(out.end(), jpeg.begin() + app0 + static_cast<long>(size), jpeg.end());
    return out;
}

// GoogleTest builds a new fixture for each test, so every test has its own temporary directory for
// the encoder and decoder runs.
class Streams : public ::testing::Test {
  protected:
    Bytes Make(int width, int height, int channels, const std::vector<std::string>& options = {}) {
        return Cjpeg(MakePage(width, height, channels), options, dir_.path().string());
    }
    TempDir dir_;
};

// The segment read last wins, for each axis separately. EXIF that gives only x after an APP0 of
// 300 x 300 yields 200 x 300, while the same two segments in the other order yield 300 x 300. A
// denominator of 0 leaves the numerator as the value, so 240/0 reads as 240.
TEST_F(Streams, ResolutionFromJfifAndExif) {
    const Bytes plain = WithoutApp0(Make(16, 16, 1, {"-grayscale"}));
    // Tags 282 and 283 are the x and y resolution and type 5 is a rational. A rational doesn't fit
    // in the entry, so the entry holds an offset to the tail; the second one lies 8 bytes after
    // the first.
    const std::vector<IfdEntry> xOnly{{282, 5, 1, ExifTailOffset(1)}};
    const std::vector<IfdEntry> both{{282, 5, 1, ExifTailOffset(2)}, {283, 5, 1, ExifTailOffset(2) + 8}};
    Bytes twoRationals = Rational(150, 1, false);
    const Bytes second = Rational(600, 2, false);
    twoRationals.insert(twoRationals.end(), second.begin(), second.end());
    struct Case {
        const char* name;
        Bytes headers;  // inserted after SOI
        uint64_t x, y;
    } cases[] = {
        {"none", {}, 0, 0},
        {"APP0 300 x 300", App0(300, 300), 300, 300},
        {"EXIF 200/1 after APP0",
         Insert(App0(300, 300), 18, ExifSegment(true, xOnly, Rational(200, 1, true))), 200, 300},
        {"APP0 after EXIF", Insert(App0(300, 300), 0, ExifSegment(true, xOnly, Rational(200, 1, true))), 300,
         300},
        {"denominator 0", ExifSegment(true, xOnly, Rational(240, 0, true)), 240, 0},
        {"II body, both", ExifSegment(false, both, twoRationals), 150, 300},
    };
    for (const Case& c : cases) {
        const Bytes jpeg = Insert(plain, 2, c.headers);
        // Neither 99 is an expected result, so the 0 x 0 of the case without headers shows that
        // the outputs were written.
        uint64_t x = 99, y = 99;
        ASSERT_EQ(LMJPGWriteJFIF(nullptr, jpeg.data(), jpeg.size(), 1, nullptr, nullptr, nullptr, &x, &y,
                                 nullptr, nullptr, nullptr, nullptr, nullptr),
                  JPGMsg_Ok)
            << c.name;
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
}

// An APP1 segment of another kind is skipped; it fails a header read only when the stream ends
// without EOI.
TEST_F(Streams, ForeignApp1) {
    const Bytes jpeg = Make(16, 16, 3);
    const char xmp[] = "http://ns.adobe.com/xap/1.0/";
    // `sizeof` includes the string's closing zero: 29 bytes of text give a length field of 31 and
    // a segment of 33 bytes. The high length byte stays 0 from the vector's initial fill.
    Bytes segment(4 + sizeof xmp);
    segment[0] = 0xFF;
    segment[1] = 0xE1;
    segment[3] = static_cast<uint8_t>(2 + sizeof xmp);
    memcpy(&segment[4], xmp, sizeof xmp);
    const Bytes withXmp = Insert(jpeg, 2, segment);
    // Drops the two bytes of the EOI marker and leaves the rest of the stream whole.
    const Bytes cut(withXmp.begin(), withXmp.end() - 2);
    EXPECT_EQ(LMJPGWriteJFIF(nullptr, withXmp.data(), withXmp.size(), 1, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              JPGMsg_Ok);
    EXPECT_EQ(LMJPGWriteJFIF(nullptr, cut.data(), cut.size(), 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
              JPGMsg_DamagedHeader);
    EXPECT_EQ(DecodeOurs(withXmp, 24, 1, 0).pixels, DecodeOurs(jpeg, 24, 1, 0).pixels);
}

// Whichever of APP0 and APP14 comes last decides between R, G, B and YCbCr components.
TEST_F(Streams, AdobeTransform) {
    const Bytes rgb = Make(32, 24, 3, {"-rgb"});
    const long app14 = FindMarker(rgb, 0xEE);
    ASSERT_GT(app14, 0);
    Bytes transform1 = rgb;
    // The transform byte follows the marker (2), length (2), identifier (5), version (2) and two
    // flag words (4), so it is at offset 15 and ends the 16-byte segment. The value 1 means YCbCr.
    transform1[static_cast<size_t>(app14) + 15] = 1;
    const size_t app14End = static_cast<size_t>(app14) + 16;
    const Bytes app0After = Insert(rgb, app14End, App0(1, 1));

    // The entropy data is the same in all three streams and only the header differs, so a change
    // in the pixels can come only from how the components are interpreted.
    const Image asRgb = DecodeOurs(rgb, 24, 1, 0);
    const Image asYcc = DecodeOurs(transform1, 24, 1, 0);
    EXPECT_NE(asRgb.pixels, asYcc.pixels);
    const Difference d = Compare(asYcc, Djpeg(transform1, dir_.path().string()));
    // Two independent decoders may round differently in the transform and colour conversion, so
    // small differences from djpeg are accepted. The APP0 variant below is compared within one
    // decoder and must match exactly.
    EXPECT_LE(d.maxAbs, 3);
    EXPECT_EQ(DecodeOurs(app0After, 24, 1, 0).pixels, asYcc.pixels);
}

// Height 0 in the frame header, given by a DNL segment after the scan.
TEST_F(Streams, HeightFromDnl) {
    const Bytes jpeg = Make(33, 41, 3, {"-sample", "2x1"});
    Bytes dnl = jpeg;
    const long sof = FindMarker(dnl, 0xC0);
    ASSERT_GT(sof, 0);
    // The height follows the marker, length and precision byte in the frame header, at offsets 5
    // and 6.
    dnl[static_cast<size_t>(sof) + 5] = 0;
    dnl[static_cast<size_t>(sof) + 6] = 0;
    // Inserted just before the two EOI bytes, so it follows the entropy data. The segment's length
    // is 4 and its height 41, the height the picture was encoded with.
    dnl = Insert(dnl, dnl.size() - 2, {0xFF, 0xDC, 0, 4, 0, 41});
    const Image expected = DecodeOurs(jpeg, 24, 1, 0);
    const Image got = DecodeOurs(dnl, 24, 1, 16);
    EXPECT_EQ(got.height, 41);
    EXPECT_EQ(got.pixels, expected.pixels);
}

// Restart markers without DRI: the segments are read in turn, DC prediction restarting in each.
// An empty interval (two markers in a row) opens no segment.
TEST_F(Streams, RestartMarkers) {
    // The encoder restarts after every MCU row. 40 rows make 3 MCU rows of 16 in the colour stream
    // and 5 of 8 in the gray one, which are the strip counts expected.
    struct Source {
        int channels;
        std::vector<std::string> options;
        uint64_t strips;
    } sources[] = {{3, {"-restart", "1"}, 3}, {1, {"-grayscale", "-restart", "1"}, 5}};
    for (const Source& source : sources) {
        SCOPED_TRACE(source.channels);
        const Bytes jpeg = Make(45, 40, source.channels, source.options);
        const Image expected = DecodeOurs(jpeg, 24, 1, 0);
        const long dri = FindMarker(jpeg, 0xDD);
        ASSERT_GT(dri, 0);
        Bytes noDri(jpeg.begin(), jpeg.begin() + dri);
        // Skips the 6 bytes of the DRI segment (marker, length and interval) and keeps the markers
        // in the scan, which are then the sole sign of the intervals.
        noDri.insert(noDri.end(), jpeg.begin() + dri + 6, jpeg.end());

        Bytes doubled = jpeg;
        // The search starts at the scan header so that bytes of earlier tables can't match. In
        // entropy data a 0xFF value is followed by a stuffed 0, so FF D0 there is a real marker.
        for (size_t i = static_cast<size_t>(FindMarker(jpeg, 0xDA)); i + 1 < doubled.size(); ++i) {
            if (doubled[i] == 0xFF && doubled[i + 1] == 0xD0) {
                // The added RST1 stands directly after RST0, so the next genuine marker repeats
                // its number. The strips must therefore be placed by their order and not by the
                // number in the marker.
                doubled = Insert(doubled, i + 2, {0xFF, 0xD1});
                break;
            }
        }
        // Guards against a scan in which no RST0 was found, where the doubled stream would equal
        // the original and prove nothing.
        ASSERT_GT(doubled.size(), jpeg.size());

        for (const Bytes* stream : {&noDri, &doubled}) {
            uint64_t strips = 0;
            ASSERT_EQ(LMJPGWriteJFIF(nullptr, stream->data(), stream->size(), 1, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, &strips, nullptr, nullptr, nullptr),
                      JPGMsg_Ok);
            EXPECT_EQ(strips, source.strips);
            EXPECT_EQ(DecodeOurs(*stream, 24, 1, 0).pixels, expected.pixels);
            EXPECT_EQ(DecodeOurs(*stream, 24, 1, 16).pixels, expected.pixels);
        }
    }
}

// Cut entropy data: the bands before the cut are exact, the failing band is reported as damaged
// data (success with status -1007 to the library's callers), rows it could not decode are gray,
// and every byte of the band is written (two buffers of different content come out the same).
TEST_F(Streams, DamagedEntropyDataKeepsTheRowsBefore) {
    const Bytes jpeg = Make(64, 200, 3);
    const Image full = DecodeOurs(jpeg, 32, 2, 16);
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    const size_t stride = 64 * 4;
    struct Run {
        // The starting values of -1 can't pass for results: `failedAt` stays -1 if no band fails,
        // and `idAfter` must become 0 to show the release.
        int failedAt = -1;
        int result = JPGMsg_Ok;
        int32_t idAfter = -1;
        std::vector<uint8_t> failedBand;
    };
    // Decodes bands until one fails and compares the good ones with the full picture. It returns a
    // value, so it uses EXPECT checks; GoogleTest's ASSERT macros need a function returning void.
    auto run = [&](uint8_t prefill) {
        Run r;
        int32_t id = 0;
        EXPECT_EQ(LMJPGWriteJFIF(&id, cut.data(), cut.size(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr),
                  JPGMsg_Ok);
        for (int y = 0; y < 200; y += 16) {
            std::vector<uint8_t> band(stride * 16, prefill);
            r.result = LMJPGJpegDecoderStrip(&id, band.data(), 32, 2, y, 16, static_cast<int64_t>(stride));
            // The band at row 192 has 8 rows of picture, so the rest of the buffer is cut off
            // before the bytes are compared or kept.
            const size_t rows = static_cast<size_t>(std::min(16, 200 - y));
            band.resize(rows * stride);
            if (r.result != JPGMsg_Ok) {
                r.failedAt = y;
                r.idAfter = id;
                r.failedBand = band;
                break;
            }
            EXPECT_EQ(0, memcmp(band.data(), &full.pixels[static_cast<size_t>(y) * stride], band.size()))
                << y;
        }
        return r;
    };
    // The two fills differ in every bit, so a byte that the failing call left unwritten would
    // differ between the runs.
    const Run a = run(0xA5), b = run(0x5A);
    // A failure at row 0 would leave no earlier band to check, so the cut must fall later.
    ASSERT_GT(a.failedAt, 0);
    EXPECT_EQ(a.failedAt, b.failedAt);
    EXPECT_EQ(a.result, JPGMsg_DamagedData);
    EXPECT_EQ(a.idAfter, 0);
    EXPECT_EQ(a.failedBand, b.failedBand);
    long status = 0;
    EXPECT_EQ(jpgGetLMMessage(a.result, &status), 0);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    // Every fourth byte is the filler of a 32-bit pixel and must be 0xFF throughout, in the rows
    // that could not be decoded too.
    for (size_t i = 3; i < a.failedBand.size(); i += 4) ASSERT_EQ(a.failedBand[i], 0xFF) << i;
    // The band's last pixel belongs to the last MCU, which the cut data never reached.
    const uint8_t* last = &a.failedBand[a.failedBand.size() - 4];
    EXPECT_EQ(last[0], 128);
    EXPECT_EQ(last[1], 128);
    EXPECT_EQ(last[2], 128);
}

// Tag 305 is the software and 315 the artist. A tag that is absent leaves its field as the caller
// had it, and so does a value that points outside the stream, although that one is reported as a
// damaged header.
TEST(EXIFText, ReadsSoftwareAndArtist) {
    TempDir dir;
    const Bytes plain = Cjpeg(MakePage(16, 16, 1), {"-grayscale"}, dir.path().string());
    const std::string software = "OrlixScan 1.0";
    const std::string longText(300, 'x');
    // The count of an EXIF text includes its closing zero: 13 characters are stored as 14 bytes.
    auto text = [](const std::string& s) {
        Bytes b(s.begin(), s.end());
        b.push_back(0);
        return b;
    };
    const uint32_t tail2 = ExifTailOffset(2);
    // Texts of up to 4 bytes sit in the entry itself, in the body's byte order: 0x4C616200 is
    // "Lab" and a zero in an MM body, and 0x00004241 is "AB" in an II body. The 300-character text
    // is cut to 256.
    struct Case {
        const char* name;
        Bytes segment;
        std::string software, artist;
        int result;
    } cases[] = {
        {"MM, Artist inline",
         ExifSegment(true, {{305, 2, 14, tail2}, {315, 2, 4, 0x4C616200}}, text(software)), software, "Lab",
         JPGMsg_Ok},
        {"II", ExifSegment(false, {{315, 2, 14, tail2}, {305, 2, 3, 0x00004241}}, text(software)), "AB",
         software, JPGMsg_Ok},
        {"300 characters", ExifSegment(true, {{305, 2, 301, ExifTailOffset(1)}}, text(longText)),
         std::string(256, 'x'), "old artist", JPGMsg_Ok},
        {"no EXIF", {}, "old software", "old artist", JPGMsg_Ok},
        {"value outside the stream", ExifSegment(true, {{305, 2, 20, 0x10000}}, {}), "old software",
         "old artist", JPGMsg_DamagedHeader},
    };
    for (const Case& c : cases) {
        const Bytes jpeg = Insert(plain, 2, c.segment);
        EXIFImageInfo info{};
        strcpy(info.Software, "old software");
        strcpy(info.Artist, "old artist");
        EXPECT_EQ(LMJPGReadEXIFImageInfo(&info, jpeg.data(), jpeg.size()), c.result) << c.name;
        // A text cut to 256 characters has no closing zero within them, so the length is bounded
        // here.
        EXPECT_EQ(std::string(info.Software, strnlen(info.Software, 256)), c.software) << c.name;
        EXPECT_EQ(std::string(info.Artist, strnlen(info.Artist, 256)), c.artist) << c.name;
    }
    EXIFImageInfo info{};
    EXPECT_EQ(LMJPGReadEXIFImageInfo(nullptr, plain.data(), plain.size()), JPGMsg_BadParameter);
    EXPECT_EQ(LMJPGReadEXIFImageInfo(&info, plain.data(), 0), JPGMsg_BadParameter);
}

// `bits[i]` counts the codes of length i + 1. The single 1-bit code is 0; the next value, 1, is
// shifted twice to pass the empty length 2, which makes the 3-bit code 100, or 4.
TEST(Tables, CanonicalHuffmanCodes) {
    JpgHuffTable table{};
    table.bits[0] = 1;  // one code of length 1, none of length 2, one of length 3
    table.bits[2] = 1;
    table.huffval[0] = 5;
    table.huffval[1] = 7;
    ASSERT_EQ(jpgBuildHuffTb(&table, false), JPGMsg_Ok);
    EXPECT_EQ(table.codes[0], 0u);
    EXPECT_EQ(table.codes[1], 4u);
    EXPECT_EQ(table.codeLength[1], 3u);
    for (int w = 0; w < (1 << kHuffLookBits); ++w) {
        const int top = w >> (kHuffLookBits - 3);
        // An entry holds the code length in the high byte and the symbol in the low one. Windows
        // starting with 0 give 256 + 5 = 261, those starting with 100 give 768 + 7 = 775, and the
        // unassigned prefixes 101 to 111 give 0.
        const uint16_t want = top < 4 ? (1 << 8) | 5 : (top == 4 ? (3 << 8) | 7 : 0);
        ASSERT_EQ(table.lookup[w], want) << w;
    }
    EXPECT_EQ(table.firstIndex[0], 0u);
    EXPECT_EQ(table.firstIndex[1], 1u);

    JpgHuffTable tooMany{};
    // One bit can tell just two codes apart, so three codes of length 1 can't form a table.
    tooMany.bits[0] = 3;
    EXPECT_EQ(jpgBuildHuffTb(&tooMany, false), JPGMsg_DamagedHeader);
}

// The scale is the product of the row and column factors in units of 1/16384, without the
// quantiser in it: entry 0 is 16384, entry 1 is 22725 and entry 9 is 31521.
TEST(Tables, AanScaleFactors) {
    JpgQuantTable table{};
    memset(table.value, 2, sizeof table.value);
    ASSERT_EQ(jpgBuildQuantTb(0, &table, 1), JPGMsg_Ok);
    const double pi = std::acos(-1.0);
    auto s = [pi](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * pi / 16); };
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(table.scale[i], std::lround(16384 * s(i / 8) * s(i % 8))) << i;
    }
}

// One channel gets offset 0, overwriting the 9 put there. A channel count of 2, order code 6 and a
// null output are each refused.
TEST(Tables, ChannelSequences) {
    int32_t off[4] = {9, 9, 9, 9};
    EXPECT_EQ(jpgGetRGBChannelSequence(1, 0, off), JPGMsg_Ok);
    EXPECT_EQ(off[0], 0);
    EXPECT_EQ(jpgGetRGBChannelSequence(2, 0, off), JPGMsg_BadParameter);
    EXPECT_EQ(jpgGetRGBChannelSequence(3, 6, off), JPGMsg_BadParameter);
    EXPECT_EQ(jpgGetRGBChannelSequence(3, 0, nullptr), JPGMsg_BadParameter);
}

}  // namespace

// The JPEG entry points over the stream layer: the quality byte, band decoding and its refusals,
// header-only reads, output layouts, the encoder's checks and write-back, and the start-up reset.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "CodecFixture.h"
#include "DebugWord.h"
#include "EncodeSupport.h"
#include "JpegTestSupport.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "include/Lumetra.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGEncoder.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGJpegLib.h"

using namespace jpegtest;
using namespace enctest;

namespace {

constexpr uint32_t kRecord = 24;  // what the usage account adds per block

class JpegEntry : public CodecFixture {};

// A block describing a raw page for the encoder.
NIDATA EncodeBlock(int width, int height, int bits, uint8_t mode, uint8_t quality) {
    // The block starts zeroed, so Jpeg.JPEGDecodeLines, InImage.x, InImage.y and OutMode stay 0
    // unless a test sets them afterwards.
    NIDATA ni{};
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    // Rows are packed without padding: 40 pixels of 24 bits give 120 bytes. A test whose rows lie
    // further apart must overwrite this, as the region test does with 64 * 3.
    ni.InImage.BytesPerLine = static_cast<uint32_t>(width * bits / 8);
    ni.InImage.XRes = 300;
    ni.InImage.YRes = 300;
    // Gray and colour get the same settings, so one block serves either scan mode. EncoderChecks
    // puts Gray.Compression back to 0 to have a gray page refused.
    ni.OutImage.Gray.Compression = 2;
    ni.OutImage.Color.Compression = 2;
    ni.OutImage.Gray.JPEGQuality = quality;
    ni.OutImage.Color.JPEGQuality = quality;
    return ni;
}

// The outcome of one JpegDecoder call. pixels owns a copy of the returned lines, so it outlives
// the decoder's buffer, and it stays empty when the call fails or hands out no buffer.
struct Decoded {
    long result = 0;
    long status = 0;
    Bytes pixels;  // band or header-only: empty
};

// Makes one decoder call and frees its buffer. The block belongs to the caller and keeps
// InternalUse between calls, which is how a run of bands finds its open stream again. size is a
// copy, so the caller's value is not touched.
Decoded DecodeCall(const Bytes& jpeg, NIDATA* ni, bool wantPixels, unsigned long size) {
    Decoded d;
    void* out = nullptr;
    d.result =
        JpegDecoder(const_cast<uint8_t*>(jpeg.data()), wantPixels ? &out : nullptr, ni, &size, &d.status);
    if (out != nullptr) {
        // Line is read after the call because the decoder fills it in. The last band is cut at the
        // bottom: at position 96 of 100 lines with bands of 16, min(16, 4) gives 4 lines. The
        // subtraction needs a position below the height, so the test at position 112 calls
        // JpegDecoder directly.
        const uint64_t lines = ni->OutImage.Jpeg.JPEGDecodeLines == 0
                                   ? ni->InImage.Line
                                   : std::min<uint64_t>(ni->OutImage.Jpeg.JPEGDecodeLines,
                                                        ni->InImage.Line - ni->OutImage.Jpeg.JPEGDecodePosY);
        if (d.result == 0) {
            const auto* p = static_cast<const uint8_t*>(out);
            d.pixels.assign(p, p + lines * ni->InImage.BytesPerLine);
        }
        // Freed whatever the result was, so callers that count memory find nothing left over from
        // this buffer.
        FreeMemory(out);
    }
    return d;
}

// Every quality byte without bit 6 gives a stream that jpeginfo accepts and djpeg decodes, at the
// step's quality and the selector's sampling; a byte with bit 6 set is refused.
TEST_F(JpegEntry, EveryQualityByte) {
    // The low four bits pick the expected quality and bits 4 and 5 the luma sampling, horizontal
    // factor in the high nibble. For example 0x1B gives quality 77 and factors 1 x 1, and 0x3F
    // gives quality 98 and 2 x 2.
    constexpr int kQuality[16] = {20, 25, 30, 35, 40, 46, 51, 56, 61, 66, 72, 77, 82, 87, 92, 98};
    constexpr uint8_t kLumaFactors[4] = {0x21, 0x11, 0x12, 0x22};
    const Image pages[2] = {MakePage(40, 24, 1), MakePage(40, 24, 3)};
    std::vector<std::string> files;
    // Bit 7 takes no part in the expected values, so 0x8B has to behave like 0x0B.
    for (int byte = 0; byte < 256; ++byte) {
        for (const Image& page : pages) {
            const int bits = page.channels * 8;
            void* out = nullptr;
            unsigned long size = 0;
            long status = 0;
            const long result =
                jpgEncoder(page.pixels.data(), &out, 0, byte, bits, bits == 8 ? 0 : 1, page.width,
                           page.height, page.width * page.channels, 300, 300, &size, &status);
            // The refusal must leave the output pointer null, so there is nothing to free before
            // going on to the next page.
            if ((byte & 0x40) != 0) {
                EXPECT_EQ(result, ERR_BADVALUE) << byte;
                EXPECT_EQ(status, SS_ILLEGALDATA) << byte;
                EXPECT_EQ(out, nullptr) << byte;
                continue;
            }
            ASSERT_EQ(result, 0) << byte;
            ASSERT_GT(size, 0u) << byte;
            const Bytes stream(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
            FreeMemory(out);

            const long sof = FindMarker(stream, 0xC0);
            ASSERT_GT(sof, 0);
            if (bits == 24) {
                // Counted from the 0xFF of the marker: marker 2 bytes, length 2, precision 1,
                // height 2, width 2, component count 1 and component id 1, so the first
                // component's sampling byte is at 11. Gray has one component and no chroma to
                // subsample, so it is left out.
                EXPECT_EQ(stream[static_cast<size_t>(sof) + 11], kLumaFactors[(byte >> 4) & 3]) << byte;
            }
            JpgQuantTable expected{};
            JpgQuantTable* pair[2] = {&expected, nullptr};
            ASSERT_EQ(jpgInitBaselineDCTQuantTb(pair, kQuality[byte & 15]), JPGMsg_Ok);
            const long dqt = FindMarker(stream, 0xDB);
            ASSERT_GT(dqt, 0);
            // The table values start at 5, after the marker, the length and the table id byte.
            // Only the first and the last value are compared: zigzag order leaves both of these in
            // place, so the check does not depend on the order in which expected.value is stored.
            EXPECT_EQ(stream[static_cast<size_t>(dqt) + 5], expected.value[0]) << byte;
            EXPECT_EQ(stream[static_cast<size_t>(dqt) + 5 + 63], expected.value[63]) << byte;

            const Image decoded = Djpeg(stream, dir_.path().string());
            EXPECT_EQ(decoded.width, page.width) << byte;
            EXPECT_EQ(decoded.height, page.height) << byte;
            // One low floor serves every step from quality 20 to 98 and all four samplings, so it
            // catches wrong geometry or channels rather than small losses.
            EXPECT_GT(Compare(decoded, page).psnr, 14) << byte;
            files.push_back(dir_.file("q" + std::to_string(byte) + "_" + std::to_string(bits) + ".jpg"));
            WriteBytes(files.back(), stream);
        }
    }
    // Half of the 256 bytes have bit 6 clear, and each of those 128 gives a gray and a colour
    // file. All of them go to a single jpeginfo run, whose lines with OK are then counted against
    // the same 256.
    ASSERT_EQ(files.size(), 256u);
    std::vector<std::string> argv{JPEGINFO_PROGRAM, "-c"};
    argv.insert(argv.end(), files.begin(), files.end());
    std::string output;
    EXPECT_EQ(RunCapture(argv, dir_.file("jpeginfo.txt"), &output), 0) << output;
    std::istringstream lines(output);
    std::string line;
    int ok = 0;
    while (std::getline(lines, line)) {
        if (line.find(" OK") != std::string::npos) ++ok;
    }
    EXPECT_EQ(ok, 256) << output;
}

// Bands of 16 lines from the top give the whole image; the stream is held until the last band.
TEST_F(JpegEntry, BandsFromTheTop) {
    const Bytes jpeg = Make(40, 100, 3);
    NIDATA whole{};
    whole.OutImage.OutMode = LM_MODE_RGB;
    const Decoded all = DecodeCall(jpeg, &whole, true, jpeg.size());
    ASSERT_EQ(all.result, 0);
    // A decode of the whole image keeps no stream open. The unary plus, here and below, turns the
    // small field into an int, so that a failure prints a number instead of a character and no
    // reference is bound to the block's member.
    EXPECT_EQ(+whole.OutImage.InternalUse, 0);

    NIDATA ni{};
    ni.OutImage.OutMode = LM_MODE_RGB;
    ni.OutImage.Jpeg.JPEGDecodeLines = 16;
    Bytes joined;
    // Seven calls share one block, and only the position changes between them. The bands start at
    // 0, 16 and so on up to 96, and the last holds 4 lines, after which InternalUse has to be 0
    // again.
    for (int y = 0; y < 100; y += 16) {
        ni.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(y);
        const Decoded band = DecodeCall(jpeg, &ni, true, jpeg.size());
        ASSERT_EQ(band.result, 0) << y;
        EXPECT_EQ(band.status, 0) << y;
        joined.insert(joined.end(), band.pixels.begin(), band.pixels.end());
        if (y < 96) {
            EXPECT_NE(+ni.OutImage.InternalUse, 0) << y;
        } else {
            EXPECT_EQ(+ni.OutImage.InternalUse, 0);
        }
    }
    EXPECT_EQ(joined, all.pixels);
    EXPECT_EQ(+ni.InImage.Line, 100u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 100u);
}

// Each case starts from a zeroed block, so no stream is open. A refusal must leave the output null
// and InternalUse 0, or the caller would be holding something it was never told about. The last
// case differs from a normal band only in that no earlier call opened the stream.
TEST_F(JpegEntry, BandProtocolRefusals) {
    const Bytes jpeg = Make(40, 100, 3);
    struct Case {
        const char* name;
        uint16_t posY, lines;
        unsigned long size;
        bool nullSize;
        long result, status;
    } cases[] = {
        {"24 lines", 0, 24, jpeg.size(), false, ERR_BADVALUE, SS_ILLEGALDATA},
        {"position 32 without lines", 32, 0, jpeg.size(), false, ERR_BADVALUE, SS_ILLEGALDATA},
        {"empty stream", 0, 0, 0, false, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"no size", 0, 0, 0, true, ERR_BADVALUE, SS_BADARGUMENT},
        {"band without an open stream", 16, 16, jpeg.size(), false, ERR_ILLEGALDATA, SS_UNKNOWN},
    };
    for (const Case& c : cases) {
        NIDATA ni{};
        ni.OutImage.Jpeg.JPEGDecodePosY = c.posY;
        ni.OutImage.Jpeg.JPEGDecodeLines = c.lines;
        void* out = nullptr;
        unsigned long size = c.size;
        long status = 0;
        EXPECT_EQ(
            JpegDecoder(const_cast<uint8_t*>(jpeg.data()), &out, &ni, c.nullSize ? nullptr : &size, &status),
            c.result)
            << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        EXPECT_EQ(+ni.OutImage.InternalUse, 0) << c.name;
    }
    long status = 0;
    // With no block there is no stream to reset, so this counts as a bad argument although both
    // buffers are null as in a reset.
    EXPECT_EQ(JpegDecoder(nullptr, nullptr, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BADARGUMENT);
}

// A position at or beyond the height decodes nothing, allocates nothing and keeps the stream; a
// reset (both buffers null) releases it.
TEST_F(JpegEntry, PositionBeyondTheImageAndReset) {
    const Bytes jpeg = Make(40, 100, 3);
    NIDATA ni{};
    ni.OutImage.OutMode = LM_MODE_RGB;
    ni.OutImage.Jpeg.JPEGDecodeLines = 16;
    ASSERT_EQ(DecodeCall(jpeg, &ni, true, jpeg.size()).result, 0);
    const uint8_t held = ni.OutImage.InternalUse;
    ASSERT_NE(held, 0);

    // Only the id survives the zeroing. This shows that the stream is found through InternalUse
    // alone, and that the size fields checked below are written by this very call.
    ni = NIDATA{};
    ni.OutImage.InternalUse = held;
    ni.OutImage.OutMode = LM_MODE_RGB;
    // 112 is a multiple of 16, so it passes the rule for positions, and it lies beyond the 100
    // lines of the image.
    ni.OutImage.Jpeg.JPEGDecodePosY = 112;
    ni.OutImage.Jpeg.JPEGDecodeLines = 16;
    void* out = nullptr;
    unsigned long size = jpeg.size();
    long status = -1;
    EXPECT_EQ(JpegDecoder(const_cast<uint8_t*>(jpeg.data()), &out, &ni, &size, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(+ni.InImage.Pixel, 40u);
    EXPECT_EQ(+ni.InImage.Line, 100u);
    EXPECT_EQ(+ni.InImage.BytesPerLine, 120u);
    EXPECT_EQ(+ni.OutImage.InternalUse, held);
    EXPECT_NE(jpgStateOfId(held), nullptr);

    EXPECT_EQ(JpegDecoder(nullptr, nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(+ni.OutImage.InternalUse, 0);
    EXPECT_EQ(jpgStateOfId(held), nullptr);
}

// Header only, and the layouts that the output mode asks for, with what the block reports.
TEST_F(JpegEntry, HeaderAndLayouts) {
    Bytes colour = Make(3, 20, 3);
    const long app0 = FindMarker(colour, 0xE0);
    ASSERT_GT(app0, 0);
    // Written over the JFIF density: unit 1 for dots per inch, then 200 across and 150 down, each
    // with the high byte first. The values differ so that swapped axes would show.
    const uint8_t density[5] = {1, 0, 200, 0, 150};
    memcpy(&colour[static_cast<size_t>(app0) + 11], density, sizeof density);
    const Bytes gray = Make(5, 20, 1, {"-grayscale"});
    struct Case {
        const char* name;
        const Bytes* jpeg;
        bool pixels;
        uint16_t outMode;
        uint8_t scanMode;
        int bits, samples, bytesPerLine;
        uint8_t mode;
    } cases[] = {
        {"header only", &colour, false, 0, 0x80, 24, 3, 9, 0x84},
        {"RGB", &colour, true, LM_MODE_RGB, 0, 24, 3, 9, LM_MODE_RGB},
        {"XRGB", &colour, true, LM_MODE_XRGB, 0, 32, 4, 12, LM_MODE_XRGB},
        {"RGBX", &colour, true, LM_MODE_RGBX, 0, 32, 4, 12, LM_MODE_RGBX},
        {"gray", &gray, true, LM_MODE_RGB, 0, 8, 1, 5, LM_MODE_GRAY},
    };
    const Bytes rgb = DecodeOurs(colour, 24, 1, 0).pixels;
    for (const Case& c : cases) {
        MemoryUsage_Reset();
        NIDATA ni{};
        ni.OutImage.OutMode = c.outMode;
        ni.InImage.ScanMode = c.scanMode;
        Decoded d;
        {
            // Accounting is on only for the decode, and the count is reset before and after so
            // that no case sees another's. A count of 0 means that the pixel buffer, the stream
            // and all working memory have been given back.
            ScopedDebugWord word(kDebugMemoryAccounting);
            d = DecodeCall(*c.jpeg, &ni, c.pixels, c.jpeg->size());
            EXPECT_EQ(MemoryUsage_Current(), 0u) << c.name;
        }
        MemoryUsage_Reset();
        ASSERT_EQ(d.result, 0) << c.name;
        EXPECT_EQ(+ni.InImage.BitsPerPixel, c.bits) << c.name;
        EXPECT_EQ(+ni.InImage.SamplePerPixel, c.samples) << c.name;
        EXPECT_EQ(+ni.InImage.BytesPerLine, static_cast<uint32_t>(c.bytesPerLine)) << c.name;
        EXPECT_EQ(+ni.InImage.ScanMode, c.mode) << c.name;
        EXPECT_EQ(+ni.OutImage.ImageWidth, ni.InImage.Pixel) << c.name;
        EXPECT_EQ(+ni.OutImage.ImageHeight, 20u) << c.name;
        if (c.jpeg == &colour) {
            EXPECT_EQ(+ni.InImage.XRes, 200) << c.name;
            EXPECT_EQ(+ni.InImage.YRes, 150) << c.name;
        }
        // The size test keeps the indexes inside the buffer: 3 x 20 pixels at 4 bytes each.
        // Comparing R at offset 1 and B at offset 3 would reveal a reversed channel order.
        if (c.outMode == LM_MODE_XRGB && d.pixels.size() == 4 * 60u) {
            // Fill byte, then R, G, B.
            for (size_t i = 0; i < 60; ++i) {
                EXPECT_EQ(d.pixels[4 * i + 1], rgb[3 * i]);
                EXPECT_EQ(d.pixels[4 * i + 3], rgb[3 * i + 2]);
            }
        }
    }
}

TEST_F(JpegEntry, EncoderChecks) {
    const Image page = MakePage(32, 16, 3);
    struct Case {
        const char* name;
        int bits;
        uint8_t mode;
        uint8_t grayCompression;
        uint8_t quality;
        bool nullSrc;
        long result, status;
    } cases[] = {
        {"gray without JPEG compression", 8, LM_MODE_GRAY, 0, 0x0B, false, ERR_BADVALUE, SS_BADMODE},
        {"1-bit", 1, LM_MODE_BW, 2, 0x0B, false, ERR_BADVALUE, SS_BADMODE},
        {"16-bit colour", 16, LM_MODE_RGB, 2, 0x0B, false, ERR_NOTSUPPORT, SS_NOTSUPPORT},
        {"bit 6", 24, LM_MODE_RGB, 2, 0x4F, false, ERR_BADVALUE, SS_ILLEGALDATA},
        {"24 bits in a 32-bit order", 24, LM_MODE_XRGB, 2, 0x0B, false, ERR_BADVALUE, SS_ILLEGALDATA},
        {"no source", 24, LM_MODE_RGB, 2, 0x0B, true, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
    };
    for (const Case& c : cases) {
        NIDATA ni = EncodeBlock(32, 16, c.bits, c.mode, c.quality);
        ni.OutImage.Gray.Compression = c.grayCompression;
        void* out = nullptr;
        // A length other than 0 and a real output pointer keep these cases away from the reset
        // road, even the one without a source. The refusal has to come from the field that the
        // case names.
        unsigned long size = 5;
        long status = 0;
        EXPECT_EQ(JpegEncoder(c.nullSrc ? nullptr : const_cast<uint8_t*>(page.pixels.data()), &out, &ni,
                              &size, &status),
                  c.result)
            << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // The reset road reports a length of 0 as a failure.
    NIDATA ni{};
    unsigned long size = 0;
    long status = 0;
    EXPECT_EQ(JpegEncoder(nullptr, nullptr, &ni, &size, &status), ERR_UNKNOWN);
    EXPECT_EQ(status, SS_UNKNOWN);
    size = 10;
    EXPECT_EQ(JpegEncoder(nullptr, nullptr, &ni, &size, &status), 0);
    EXPECT_EQ(JpegEncoder(nullptr, nullptr, nullptr, &size, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BADARGUMENT);
}

// A successful encode: the buffer it hands out has the EXIF headroom, the length and size go into the
// block and OutMode gets the JPEG bit; a region of a larger page encodes as that region alone.
TEST_F(JpegEntry, EncoderWriteBackAndRegion) {
    const Image page = MakePage(64, 48, 3);
    NIDATA ni = EncodeBlock(64, 48, 24, LM_MODE_RGB, 0x3F);
    // A bit set beforehand shows that the encoder adds its own bits to OutMode instead of
    // replacing it: 0x2000 becomes 0x2084.
    ni.OutImage.OutMode = 0x2000;
    void* out = nullptr;
    unsigned long size = 0;
    long status = -1;
    MemoryUsage_Reset();
    {
        ScopedDebugWord word(kDebugMemoryAccounting);
        ASSERT_EQ(JpegEncoder(const_cast<uint8_t*>(page.pixels.data()), &out, &ni, &size, &status), 0);
        // The allocation is larger than the reported size by the headroom. A single record in the
        // sum means that this buffer is the only block still alive after the encode.
        EXPECT_EQ(MemoryUsage_Current(), size + kJpgExifHeadroom + kRecord);
        FreeMemory(out);
    }
    MemoryUsage_Reset();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(+ni.OutImage.OutMode, 0x2000 | 0x84);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 64u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 48u);

    // The region 24 x 16 at (8, 20), as InImage describes it, against the same pixels packed.
    Image region;
    region.width = 24;
    region.height = 16;
    region.channels = 3;
    for (int y = 20; y < 36; ++y) {
        // The row starts at (y * 64 + 8) * 3, which is byte 3864 for y = 20, and 72 bytes are
        // taken from it.
        const uint8_t* row = &page.pixels[(static_cast<size_t>(y) * 64 + 8) * 3];
        region.pixels.insert(region.pixels.end(), row, row + 24 * 3);
    }
    NIDATA sub = EncodeBlock(24, 16, 24, LM_MODE_RGB, 0x0B);
    // The encoder gets the start of the whole page and must find the region itself from x, y and
    // the page's row length of 192 bytes. The packed block describes the same pixels with rows of
    // 72 bytes, so the two streams must match byte for byte.
    sub.InImage.x = 8;
    sub.InImage.y = 20;
    sub.InImage.BytesPerLine = 64 * 3;
    NIDATA packed = EncodeBlock(24, 16, 24, LM_MODE_RGB, 0x0B);
    void* a = nullptr;
    void* b = nullptr;
    unsigned long sizeA = 0, sizeB = 0;
    ASSERT_EQ(JpegEncoder(const_cast<uint8_t*>(page.pixels.data()), &a, &sub, &sizeA, &status), 0);
    ASSERT_EQ(JpegEncoder(region.pixels.data(), &b, &packed, &sizeB, &status), 0);
    ASSERT_EQ(sizeA, sizeB);
    EXPECT_EQ(memcmp(a, b, sizeA), 0);
    // Our decoder reads the region back.
    const Bytes stream(static_cast<uint8_t*>(a), static_cast<uint8_t*>(a) + sizeA);
    EXPECT_GT(Compare(DecodeOurs(stream, 24, 1, 0), region).psnr, 25);
    FreeMemory(a);
    FreeMemory(b);
}

// 32-bit pixels with the unused byte first encode as their R, G, B.
TEST_F(JpegEntry, EncoderReadsTheModesChannels) {
    const Image page = MakePage(40, 32, 3);
    // The byte offsets of R, G and B inside each 4-byte pixel. Equal streams below prove that byte
    // 0 never reaches the encoded picture.
    const int xrgb[3] = {1, 2, 3};
    const Bytes rows = Layout(page, 4, xrgb);
    NIDATA ni = EncodeBlock(40, 32, 32, LM_MODE_XRGB, 0x1F);
    NIDATA plain = EncodeBlock(40, 32, 24, LM_MODE_RGB, 0x1F);
    void* a = nullptr;
    void* b = nullptr;
    unsigned long sizeA = 0, sizeB = 0;
    long status = 0;
    ASSERT_EQ(JpegEncoder(const_cast<uint8_t*>(rows.data()), &a, &ni, &sizeA, &status), 0);
    ASSERT_EQ(JpegEncoder(const_cast<uint8_t*>(page.pixels.data()), &b, &plain, &sizeB, &status), 0);
    ASSERT_EQ(sizeA, sizeB);
    EXPECT_EQ(memcmp(a, b, sizeA), 0);
    FreeMemory(a);
    FreeMemory(b);
}

// Shut-down releases every stream that callers still hold.
TEST_F(JpegEntry, TerminateReleasesStreams) {
    const Bytes jpeg = Make(40, 100, 1, {"-grayscale"});
    InitializeLib(nullptr);
    NIDATA ni{};
    // 16 of 100 lines leave the stream open, so there is something for the shut-down to release.
    // The test never resets it itself.
    ni.OutImage.Jpeg.JPEGDecodeLines = 16;
    ASSERT_EQ(DecodeCall(jpeg, &ni, true, jpeg.size()).result, 0);
    const uint8_t held = ni.OutImage.InternalUse;
    ASSERT_NE(jpgStateOfId(held), nullptr);
    // A second user changes nothing; the last one to leave releases the streams.
    InitializeLib(nullptr);
    TerminateLib();
    EXPECT_NE(jpgStateOfId(held), nullptr);
    TerminateLib();
    EXPECT_EQ(jpgStateOfId(held), nullptr);
}

}  // namespace

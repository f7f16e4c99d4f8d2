// The edition's JPEG decoder: bands against a whole decode, the band-height check, the reset, and no
// dump files whatever the debug word says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LibjpegEncode.h"
#include "LumetraEdition.h"
#include "TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes a small gray gradient, decodes it through the edition and compares the outcome across
// band heights, with a bad band height and at a debug level with dumps asked for. Expected pixels
// come from the edition's own whole decode, not from the source gradient, so JPEG loss does not
// matter. The values stay within a byte for the sizes used here: 90 by 70 peaks at 89 * 2 + 69 =
// 247.
Bytes GrayJpeg(int width, int height) {
    Bytes pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x * 2 + y);
    return jpegtest::LibjpegEncode(pixels.data(), width, height, 1, JCS_GRAYSCALE, 90);
}

// The image in bands of `band` lines (0: whole), concatenated.
Bytes DecodeInBands(Bytes stream, uint16_t band, int height, int width) {
    // One block and one output pointer serve all bands: InternalUse must carry over from call to
    // call, and the buffer is freed once after the loop.
    NIDATA ni{};
    Bytes image;
    void* out = nullptr;
    // Band 0 steps by the full height, giving a single pass.
    for (int y = 0; y < height; y += band == 0 ? height : band) {
        ni.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(y);
        ni.OutImage.Jpeg.JPEGDecodeLines = band;
        unsigned long size = stream.size();
        long status = 0;
        EXPECT_EQ(JpegDecoder(stream.data(), &out, &ni, &size, &status), 0) << y;
        // The block reports the height of the full image even when only a band was decoded.
        EXPECT_EQ(ni.InImage.Line, static_cast<uint32_t>(height));
        EXPECT_EQ(ni.InImage.BytesPerLine, static_cast<uint32_t>(width));
        // The last band may be short: 70 lines in bands of 16 give 16, 16, 16, 16 and 6.
        const int lines = band == 0 ? height : std::min<int>(band, height - y);
        const uint8_t* rows = static_cast<const uint8_t*>(out);
        image.insert(image.end(), rows, rows + static_cast<size_t>(lines) * width);
    }
    FreeMemory(out);
    long status = 0;
    // With both pointers null this is the reset call, which must set the id back to 0.
    EXPECT_EQ(JpegDecoder(nullptr, nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
    return image;
}

TEST(EditionDecoder, BandsMatchTheWholeImage) {
    const Bytes stream = GrayJpeg(90, 70);
    const Bytes whole = DecodeInBands(stream, 0, 70, 90);
    ASSERT_EQ(whole.size(), 90u * 70u);
    for (uint16_t band : {16, 32, 64}) {
        SCOPED_TRACE(band);
        EXPECT_EQ(DecodeInBands(stream, band, 70, 90), whole);
    }
}

TEST(EditionDecoder, BandNotAMultipleOf16FailsBeforeDecoding) {
    Bytes stream = GrayJpeg(32, 32);
    NIDATA ni{};
    ni.OutImage.Jpeg.JPEGDecodeLines = 20;
    void* out = nullptr;
    unsigned long size = stream.size();
    long status = 0;
    // 20 leaves a remainder of 4 against 16. The untouched output pointer and id below show that
    // the call ended before the codec ran.
    EXPECT_EQ(JpegDecoder(stream.data(), &out, &ni, &size, &status), -4003);
    EXPECT_EQ(status, -1007);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
}

TEST(EditionDecoder, WritesNoDumpsAtTheImageDumpLevel) {
    TempDir dir;
    std::string folder = dir.path().string();
    ASSERT_EQ(SetDebugMode(0x40000000u | 0xFFu, folder.data()), 0);
    Bytes stream = GrayJpeg(48, 40);
    DecodeInBands(stream, 16, 40, 48);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string(), "LMJPGDebugLog.Log");
    std::string none;
    // Level 0 and an empty folder move the process-wide debug settings off this test's directory,
    // so later tests do not log into it.
    SetDebugMode(0, none.data());
}

}  // namespace

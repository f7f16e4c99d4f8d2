// The edition's crop entry points: strips joined and encoded with cropping, rotation and edge cleanup
// switched off for the call and restored after it, and a null block that releases every crop id.
#include <gtest/gtest.h>

#include <vector>

// The edition's interface first: the crop layer's header then sees the edition's start-up.
#include "LumetraEdition.h"
// clang-format off
#include "jpeg/JPGLMJpegCrop.h"
// clang-format on

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 240;
constexpr uint32_t kHeight = 100;

// A dark page with a light block in the middle: what an automatic crop would cut out.
Bytes Page() {
    Bytes p(kWidth * kHeight, 10);
    for (uint32_t y = 30; y < 70; ++y)
        for (uint32_t x = 80; x < 160; ++x) p[y * kWidth + x] = static_cast<uint8_t>(200 + (x + y) % 40);
    return p;
}

NIDATA GrayJpegOut() {
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = kWidth;
    ni.InImage.BytesPerLine = kWidth;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.OutImage.OutMode = LM_MODE_GRAY | 0x2000;
    ni.OutImage.Gray.Compression = 2;
    ni.OutImage.Gray.JPEGQuality = 10;
    return ni;
}

long AddStrip(NIDATA* ni, const uint8_t* lines, uint32_t count) {
    ni->InImage.Line = count;
    long status = 0;
    return JpegCrop(const_cast<uint8_t*>(lines), nullptr, ni, nullptr, &status, 0, nullptr);
}

TEST(EditionCrop, StripsJoinUncroppedAndTheSettingsComeBack) {
    ASSERT_EQ(InitializeLib(), 0);
    const Bytes page = Page();
    NIDATA ni = GrayJpegOut();
    ni.OutImage.AutoCrop = 0x81;
    ni.OutImage.Rotate = 3;
    ni.OutImage.EdgeCleanup = 0x5;
    for (uint32_t y = 0; y < kHeight; y += 30) {
        ASSERT_EQ(AddStrip(&ni, page.data() + y * kWidth, std::min(30u, kHeight - y)), 0) << y;
        EXPECT_EQ(ni.OutImage.AutoCrop, 0x81);
        EXPECT_EQ(ni.OutImage.Rotate, 3);
        EXPECT_EQ(ni.OutImage.EdgeCleanup, 0x5);
    }
    void* stream = nullptr;
    unsigned long size = 0;
    long height = 0;
    long status = 0;
    ASSERT_EQ(JpegCrop(nullptr, &stream, &ni, &size, &status, 0, &height), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ni.OutImage.AutoCrop, 0x81);
    EXPECT_EQ(ni.OutImage.Rotate, 3);
    EXPECT_EQ(ni.OutImage.EdgeCleanup, 0x5);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(height, static_cast<long>(kHeight));
    NIDATA out{};
    void* pixels = nullptr;
    unsigned long length = size;
    ASSERT_EQ(JpegDecoder(stream, &pixels, &out, &length, &status), 0);
    EXPECT_EQ(out.InImage.Pixel, kWidth);
    EXPECT_EQ(out.InImage.Line, kHeight);
    ASSERT_NE(pixels, nullptr);
    const auto* decoded = static_cast<const uint8_t*>(pixels);
    EXPECT_NEAR(decoded[0], 10, 6);
    EXPECT_NEAR(decoded[50 * kWidth + 120], page[50 * kWidth + 120], 12);
    FreeMemory(pixels);
    FreeMemory(stream);
    JpegDecoder(nullptr, nullptr, &out, nullptr, &status);
    EXPECT_EQ(TerminateLib(), 0);
}

TEST(EditionCrop, NullBlockReleasesEveryCropId) {
    ASSERT_EQ(InitializeLib(), 0);
    const Bytes page = Page();
    NIDATA first = GrayJpegOut(), second = GrayJpegOut();
    ASSERT_EQ(AddStrip(&first, page.data(), 16), 0);
    ASSERT_EQ(AddStrip(&second, page.data(), 16), 0);
    ASSERT_NE(first.OutImage.InternalUse, second.OutImage.InternalUse);
    EXPECT_TRUE(jpgCropIdBusy(first.OutImage.InternalUse));
    EXPECT_TRUE(jpgCropIdBusy(second.OutImage.InternalUse));
    long status = -1;
    EXPECT_EQ(JpegCrop(nullptr, nullptr, nullptr, nullptr, &status, 0, nullptr), 0);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(jpgCropIdBusy(first.OutImage.InternalUse));
    EXPECT_FALSE(jpgCropIdBusy(second.OutImage.InternalUse));
    // A block's own reset releases only its id.
    ASSERT_EQ(AddStrip(&first, page.data(), 16), 0);
    ASSERT_EQ(AddStrip(&second, page.data(), 16), 0);
    const uint8_t kept = second.OutImage.InternalUse;
    EXPECT_EQ(JpegCrop(nullptr, nullptr, &first, nullptr, &status, 0, nullptr), 0);
    EXPECT_EQ(first.OutImage.InternalUse, 0);
    EXPECT_TRUE(jpgCropIdBusy(kept));
    JpegCropEx(nullptr, nullptr, nullptr, nullptr, nullptr, &status, 0, nullptr);
    EXPECT_FALSE(jpgCropIdBusy(kept));
    EXPECT_EQ(TerminateLib(), 0);
}

}  // namespace

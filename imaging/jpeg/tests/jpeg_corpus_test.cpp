// Our decoder against libjpeg-turbo on streams that cjpeg makes at test time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "JpegTestSupport.h"
#include "TempDir.h"
#include "include/Lumetra.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGJpegLib.h"

using namespace jpegtest;

namespace {

// One page size with the cjpeg switches that encode it. `name` becomes the test's suffix through
// CaseName, so it must be unique and hold only letters, digits and underscores. `gray` picks a
// one-channel source page, so it is set in the rows that pass -grayscale.
struct CorpusCase {
    const char* name;
    int width, height;
    bool gray;
    std::vector<std::string> options;
};

// The sizes leave partial blocks at the right and bottom edges: 17 = 16 + 1, 33 = 2 * 16 + 1, 2481
// = 155 * 16 + 1 and 3509 = 219 * 16 + 5. In cjpeg, "-restart 1" counts rows of MCUs and "7B"
// counts MCUs. At 1x1 sampling a 2481-pixel row has 311 MCUs = 44 * 7 + 3, so the restart markers
// drift against the row starts.
const CorpusCase kCorpus[] = {
    {"gray_1x1px", 1, 1, true, {"-grayscale"}},
    {"gray_17x33", 17, 33, true, {"-grayscale"}},
    {"gray_2481x3509", 2481, 3509, true, {"-grayscale"}},
    {"s1x1_17x33", 17, 33, false, {"-sample", "1x1"}},
    {"s1x1_1x33", 1, 33, false, {"-sample", "1x1"}},
    {"s1x1_2481x1", 2481, 1, false, {"-sample", "1x1"}},
    {"s2x1_17x33", 17, 33, false, {"-sample", "2x1"}},
    {"s2x1_1x1", 1, 1, false, {"-sample", "2x1"}},
    {"s2x1_2481x33", 2481, 33, false, {"-sample", "2x1"}},
    {"s1x2_17x33", 17, 33, false, {"-sample", "1x2"}},
    {"s1x2_17x1", 17, 1, false, {"-sample", "1x2"}},
    {"s1x2_1x3509", 1, 3509, false, {"-sample", "1x2"}},
    {"s2x2_17x33", 17, 33, false, {"-sample", "2x2"}},
    {"s2x2_1x1", 1, 1, false, {"-sample", "2x2"}},
    {"s2x2_2481x3509", 2481, 3509, false, {"-sample", "2x2"}},
    {"restart1_17x33", 17, 33, false, {"-restart", "1"}},
    {"restart1_2481x33", 2481, 33, false, {"-restart", "1"}},
    {"restart1_gray_2481x33", 2481, 33, true, {"-grayscale", "-restart", "1"}},
    {"restart7B_17x33", 17, 33, false, {"-restart", "7B"}},
    {"restart7B_2481x33", 2481, 33, false, {"-restart", "7B"}},
    {"restart7B_1x1_2481x33", 2481, 33, false, {"-sample", "1x1", "-restart", "7B"}},
    {"rgb_17x33", 17, 33, false, {"-rgb"}},
    {"rgb_2481x33", 2481, 33, false, {"-rgb", "-restart", "7B"}},
    {"optimized_2x1_17x33", 17, 33, false, {"-optimize", "-sample", "2x1"}},
};

class Corpus : public ::testing::TestWithParam<CorpusCase> {
  protected:
    TempDir dir_;
};

TEST_P(Corpus, MatchesDjpegWholeAndInBands) {
    const CorpusCase& c = GetParam();
    const Image page = MakePage(c.width, c.height, c.gray ? 1 : 3, 3);
    const Bytes jpeg = Cjpeg(page, c.options, dir_.path().string());
    ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
    const Image reference = Djpeg(jpeg, dir_.path().string());
    ASSERT_EQ(reference.width, c.width);

    int result = 0;
    const Image whole = DecodeOurs(jpeg, 24, 1, 0, &result);
    ASSERT_EQ(result, JPGMsg_Ok);
    // Bands of 16 lines split a 33-line page into 16, 16 and 1, so decoder state has to survive
    // from call to call and the last band is short.
    const Image bands = DecodeOurs(jpeg, 24, 1, 16, &result);
    ASSERT_EQ(result, JPGMsg_Ok);
    // Exact equality is right here, since both passes run the same decoder; the tolerance further
    // down is for libjpeg's different rounding.
    EXPECT_EQ(whole.pixels, bands.pixels) << "whole and 16-line bands differ";

    const Difference d = Compare(whole, reference);
    printf("%-24s max |difference| %d, PSNR %.2f dB\n", c.name, d.maxAbs, d.psnr);
    // The two limits catch different errors. With a peak of 255, being off by 3 in every sample
    // would pass this line but give only about 38.6 dB, while a single badly wrong pixel could
    // leave the PSNR high.
    EXPECT_LE(d.maxAbs, 3);
    EXPECT_GE(d.psnr, 45.0);
}

// Without this function gtest would number the cases instead of naming them.
std::string CaseName(const ::testing::TestParamInfo<CorpusCase>& p) {
    return p.param.name;
}
INSTANTIATE_TEST_SUITE_P(Cjpeg, Corpus, ::testing::ValuesIn(kCorpus), CaseName);

// Every order code at 24 and 32 bits holds the same R, G, B as the RGB decode, the fill byte 0xFF.
TEST(ChannelOrders, PermuteTheRgbDecodeAndFillWithFF) {
    TempDir dir;
    const Bytes jpeg = Cjpeg(MakePage(45, 20, 3), {}, dir.path().string());
    ASSERT_FALSE(jpeg.empty());
    const Image rgb = DecodeOurs(jpeg, 24, 1, 0);
    struct Order {
        int bits, code;
        // Byte offsets inside one output pixel; a `fill` of -1 means the layout has no fourth
        // byte.
        int r, g, b, fill;
    };
    const Order orders[] = {
        {24, 0, 0, 1, 2, -1}, {24, 3, 2, 1, 0, -1}, {32, 2, 0, 1, 2, 3},
        {32, 4, 2, 1, 0, 3},  {32, 5, 1, 2, 3, 0},
    };
    for (const Order& o : orders) {
        const int bytes = o.bits / 8;
        // A padded stride: the bytes past each row stay as the buffer held them.
        const Image out =
            DecodeOurs(jpeg, o.bits, o.code, 16, nullptr, static_cast<int64_t>(rgb.width) * bytes + 3);
        // The loop below indexes pixels with no padding term, so it relies on DecodeOurs returning
        // packed rows although it decoded with 3 spare bytes per row.
        ASSERT_EQ(out.channels, bytes);
        for (size_t p = 0; p < static_cast<size_t>(rgb.width) * rgb.height; ++p) {
            const uint8_t* px = &out.pixels[p * bytes];
            ASSERT_EQ(px[o.r], rgb.pixels[p * 3]) << "code " << o.code << " pixel " << p;
            ASSERT_EQ(px[o.g], rgb.pixels[p * 3 + 1]);
            ASSERT_EQ(px[o.b], rgb.pixels[p * 3 + 2]);
            if (o.fill >= 0) {
                ASSERT_EQ(px[o.fill], 0xFF);
            }
        }
    }
}

// A gray stream asked for colour pixels and a colour stream asked for gray fail, and release the id.
TEST(ChannelOrders, LayoutMustMatchTheComponents) {
    TempDir dir;
    const Bytes gray = Cjpeg(MakePage(16, 16, 1), {"-grayscale"}, dir.path().string());
    const Bytes colour = Cjpeg(MakePage(16, 16, 3), {}, dir.path().string());
    struct Case {
        const Bytes* jpeg;
        int bits;
    } cases[] = {{&gray, 24}, {&gray, 32}, {&colour, 8}};
    for (const Case& c : cases) {
        int32_t id = 0;
        // Opening must succeed for each stream: the mismatch only exists once the strip call names
        // a pixel size.
        ASSERT_EQ(LMJPGWriteJFIF(&id, c.jpeg->data(), c.jpeg->size(), 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  JPGMsg_Ok);
        // Sized for the widest layout, 16 * 16 pixels of 4 bytes, so one buffer serves the three
        // cases.
        std::vector<uint8_t> buffer(16 * 16 * 4);
        EXPECT_EQ(LMJPGJpegDecoderStrip(&id, buffer.data(), c.bits, 1, 0, 16, 16 * 4), JPGMsg_NotSupported);
        EXPECT_EQ(id, 0);
    }
}

// Stream forms outside baseline 8-bit 1- or 3-component are refused, header-only and for decoding.
TEST(Refused, UnsupportedStreamForms) {
    TempDir dir;
    const std::string folder = dir.path().string();
    const Image page = MakePage(40, 24, 3);
    Bytes twelveBit = Cjpeg(page, {}, folder);
    const long sof = FindMarker(twelveBit, 0xC0);
    ASSERT_GT(sof, 0);
    // The frame header is two marker bytes, two length bytes, then the sample precision, hence
    // offset 4. Only this byte changes and the scan stays 8-bit, so the refusal has to come from
    // the header.
    twelveBit[static_cast<size_t>(sof) + 4] = 12;
    struct Case {
        const char* name;
        Bytes jpeg;
    } cases[] = {
        {"progressive", Cjpeg(page, {"-progressive"}, folder)},
        {"arithmetic", Cjpeg(page, {"-arithmetic"}, folder)},
        {"16-bit tables", Cjpeg(page, {"-quality", "1"}, folder)},
        {"CMYK", MakeCmykJpeg(40, 24)},
        {"12-bit", twelveBit},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.jpeg.empty()) << c.name;
        // A marker value, to show that a refused call writes nothing here.
        uint64_t bpp = 77;
        EXPECT_EQ(LMJPGWriteJFIF(nullptr, c.jpeg.data(), c.jpeg.size(), 1, &bpp, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  JPGMsg_NotSupported)
            << c.name;
        EXPECT_EQ(bpp, 77u) << "outputs are left alone on failure: " << c.name;
        // Starts as a stale non-zero id, so the zero checked below must have been written by the
        // failing call.
        int32_t id = 5;
        const int result = LMJPGWriteJFIF(&id, c.jpeg.data(), c.jpeg.size(), 0, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(result, JPGMsg_NotSupported) << c.name;
        EXPECT_EQ(id, 0) << c.name;
        long status = 0;
        EXPECT_EQ(jpgGetLMMessage(result, &status), ERR_NOTSUPPORT) << c.name;
        EXPECT_EQ(status, SS_ILLEGALDATA) << c.name;
    }
}

}  // namespace

/*
 * Checks the lowering of an image's resolution, both through AlterImageResolution and in the
 * DeleteXYPixel pass called directly. Convert hands over a copy of the pixels as the source and
 * lets the result overwrite the image; the description then gives the new size, and Packed cuts
 * out the bytes that belong to it. The scaling keeps its working buffers in global pointers, so
 * tests also look for null there after a conversion or a failed start, since anything left over
 * would reach the next one.
 */
#include "Resolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// An allocation the runtime cannot serve returns null under the sanitizers too, as it does without them.
extern "C" const char* __asan_default_options();
// The AddressSanitizer runtime looks this function up by its exact name at start-up, hence the C
// linkage. Without the option it would end the program at the huge request in
// NoWorkingMemoryWritesNothingAndReleasesTheState instead of returning null.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options();
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

// After a conversion only info shrinks; data keeps its old length, with stale bytes behind the
// result.
struct Image {
    Image_Info info{};
    std::vector<uint8_t> data;
};

Image Gray(uint32_t w, uint32_t h, unsigned res, const std::vector<uint8_t>& pixels) {
    Image image;
    image.info = Image_Info{w, h, w, 8, static_cast<uint16_t>(res)};
    image.data = pixels;
    return image;
}

// Converts like the page chain: the source is a copy of the image.
StatusCode Convert(Image* image, unsigned res) {
    // The result goes into the image's own buffer, so without the copy later lines could be read
    // after they were overwritten. The description is input and output at once.
    const std::vector<uint8_t> source = image->data;
    return AlterImageResolution(source.data(), image->data.data(), &image->info, res);
}

// Takes the length as long, unlike Gray, so that a test can describe more lines than any buffer
// holds.
IP_IMAGEINFO GrayScaleInfo(long w, long h, int res) {
    IP_IMAGEINFO ip{};
    ip.Width = w;
    ip.Length = h;
    ip.mode = 1;
    ip.BitsPerPixel = 8;
    ip.XRes = ip.YRes = res;
    ip.BytesPerLine = w;
    return ip;
}

std::vector<uint8_t> Packed(const Image& image) {
    const size_t bytes = size_t{image.info.Height} * image.info.BytesPerLine;
    return {image.data.begin(), image.data.begin() + static_cast<long>(bytes)};
}

// Three pixels at 300 dpi become 200 * 3 / 300 = 2. Across a line the second one mixes 90 and 180
// by one third and two thirds, 30 + 120 = 150; down the page the expected second line is the third
// source line, 180.
TEST(Resolution, SmallImagesFrom300To200) {
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    } cases[] = {
        {"columns 0 90 180", {0, 90, 180, 0, 90, 180, 0, 90, 180}, {0, 150, 0, 150}},
        {"lines 0 90 180", {0, 0, 0, 90, 90, 90, 180, 180, 180}, {0, 0, 180, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = Gray(3, 3, 300, c.in);
        ASSERT_EQ(Convert(&image, 200), SANE_STATUS_GOOD);
        EXPECT_EQ(image.info.Width, 2u);
        EXPECT_EQ(image.info.Height, 2u);
        EXPECT_EQ(image.info.BytesPerLine, 2u);
        EXPECT_EQ(image.info.BitsPerPixel, 8);
        EXPECT_EQ(image.info.Resolution, 200);
        EXPECT_EQ(Packed(image), c.out);
    }
}

TEST(Resolution, ColourChannelsStaySeparate) {
    // Red rises, green is flat, blue falls along each line; weights truncate (29.99 gives 29).
    std::vector<uint8_t> in;
    for (int line = 0; line < 3; ++line) {
        for (uint8_t red : {0, 90, 180}) {
            // Each line reads 0 40 180, 90 40 90, 180 40 0. The second result pixel gets red 150
            // and blue 90 / 3 + 0, which falls just short of 30; a step of one byte instead of
            // three would mix the channels.
            in.insert(in.end(), {red, 40, static_cast<uint8_t>(180 - red)});
        }
    }
    Image image;
    image.info = Image_Info{3, 3, 9, 24, 300};
    image.data = in;
    ASSERT_EQ(Convert(&image, 200), SANE_STATUS_GOOD);
    EXPECT_EQ(image.info.Width, 2u);
    EXPECT_EQ(image.info.BytesPerLine, 6u);
    EXPECT_EQ(Packed(image), (std::vector<uint8_t>{0, 40, 180, 150, 40, 29, 0, 40, 180, 150, 40, 29}));
}

TEST(Resolution, EqualResolutionKeepsImageAndDescription) {
    const std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6};
    Image image = Gray(3, 2, 300, pixels);
    ASSERT_EQ(Convert(&image, 300), SANE_STATUS_GOOD);
    EXPECT_EQ(image.data, pixels);
    EXPECT_EQ(image.info.Width, 3u);
    EXPECT_EQ(image.info.Height, 2u);
    EXPECT_EQ(image.info.BytesPerLine, 3u);
    EXPECT_EQ(image.info.Resolution, 300);
}

TEST(Resolution, LetterPageFrom300To200) {
    const uint32_t w = 2550, h = 3300;
    // Flat on the left half, lines numbered on the right half.
    std::vector<uint8_t> pixels(size_t{w} * h);
    // Dividing by 13 keeps the line number within a byte, 3299 / 13 = 253, so the values rise down
    // the whole page without wrapping.
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c)
            pixels[size_t{r} * w + c] = c < w / 2 ? 77 : static_cast<uint8_t>(r / 13);
    }
    Image image = Gray(w, h, 300, pixels);
    const IP_IMAGEINFO ip = GrayScaleInfo(w, h, 300);
    std::vector<uint8_t> direct(pixels.size());
    // The return value is the number of lines written, 200 * 3300 / 300 = 2200.
    EXPECT_EQ(DeleteXYPixel(direct.data(), pixels.data(), 200, h, &ip), 2200);
    EXPECT_EQ(g_pMultiPtr, nullptr);

    ASSERT_EQ(Convert(&image, 200), SANE_STATUS_GOOD);
    EXPECT_EQ(image.info.Width, 1700u);
    EXPECT_EQ(image.info.Height, 2200u);
    EXPECT_EQ(image.info.BytesPerLine, 1700u);
    const std::vector<uint8_t> out = Packed(image);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), direct.begin()));
    for (uint32_t r = 0; r < 2200; ++r) {
        const uint8_t* line = out.data() + size_t{r} * 1700;
        ASSERT_EQ(line[0], 77) << "line " << r;
        // Column 800 comes from about source column 1200, still left of the edge at 1275, so it
        // must be flat.
        ASSERT_EQ(line[800], 77) << "line " << r;
        // The numbered half follows the source line three halves further down, give or take one.
        const int expected = static_cast<int>(r * 3 / 2 / 13);
        ASSERT_NEAR(line[1699], expected, 1) << "line " << r;
    }
}

// Random sizes and resolution pairs, buffers of exactly the image's size: flat images stay flat,
// ramps stay ramps, the description gives the formula's size.
TEST(Resolution, RandomSizesStayInsideTheirBuffers) {
    std::mt19937 random(21);
    const unsigned pairs[][2] = {{300, 200}, {300, 150}, {600, 75},  {600, 599}, {300, 299},
                                 {400, 250}, {600, 200}, {300, 100}, {200, 150}};
    // Depth and pattern repeat every 4 rounds and the pairs every 9, so 36 rounds bring each pair
    // together with gray and colour, flat and ramp.
    for (int round = 0; round < 300; ++round) {
        const unsigned from = pairs[round % 9][0];
        const unsigned to = pairs[round % 9][1];
        const uint32_t w = 1 + random() % 257;
        const uint32_t h = 1 + random() % 263;
        const uint16_t bits = round % 2 ? 24 : 8;
        const uint32_t spp = bits / 8;
        SCOPED_TRACE(testing::Message() << w << "x" << h << " " << bits << " bits " << from << "->" << to);
        const bool flat = round % 4 < 2;
        const auto value = static_cast<uint8_t>(random());
        Image image;
        image.info = Image_Info{w, h, w * spp, bits, static_cast<uint16_t>(from)};
        // No spare bytes, so that a sanitizer notices a write past the image.
        image.data.resize(size_t{w} * h * spp);
        for (uint32_t r = 0; r < h; ++r) {
            for (uint32_t c = 0; c < w * spp; ++c) {
                // All channels of a pixel get the same value, which rises with the column and
                // stays below 255.
                image.data[size_t{r} * w * spp + c] = flat ? value : static_cast<uint8_t>(c / spp * 255 / w);
            }
        }
        ASSERT_EQ(Convert(&image, to), SANE_STATUS_GOOD);
        // Multiplied before dividing, and cut: 7 columns from 600 to 75 give 525 / 600 = 0. Such
        // an empty result still counts as good, and the loops below then have nothing to check.
        const uint32_t ow = to * w / from;
        const uint32_t oh = to * h / from;
        ASSERT_EQ(image.info.Width, ow);
        ASSERT_EQ(image.info.Height, oh);
        ASSERT_EQ(image.info.BytesPerLine, ow * spp);
        for (uint32_t r = 0; r < oh; ++r) {
            const uint8_t* line = image.data.data() + size_t{r} * ow * spp;
            for (uint32_t c = 0; c < ow * spp; ++c) {
                if (flat) {
                    ASSERT_EQ(line[c], value) << "line " << r << " byte " << c;
                } else if (c >= spp) {
                    // Compares with the same channel one pixel to the left. Equal values are
                    // allowed, as a wide ramp repeats some.
                    ASSERT_GE(line[c], line[c - spp]) << "line " << r << " byte " << c;
                }
            }
        }
        EXPECT_EQ(g_pCurLineBuf, nullptr);
    }
}

// Near-equal resolutions: the line weights fall one line short of the count, the last line is repeated.
TEST(Resolution, ShortLinePassRepeatsTheLastLine) {
    const uint32_t w = 6, h = 2066;
    std::vector<uint8_t> pixels(size_t{w} * h);
    for (uint32_t r = 0; r < h; ++r) std::memset(&pixels[size_t{r} * w], static_cast<int>(r * 255 / h), w);
    const IP_IMAGEINFO ip = GrayScaleInfo(w, h, 600);
    std::vector<uint8_t> direct(pixels.size());
    // The formula gives 599 * 2066 / 600 = 2062 lines, the pass writes 2061. The description below
    // says 2062, so the missing line has to be filled or it would show stale bytes.
    EXPECT_EQ(DeleteXYPixel(direct.data(), pixels.data(), 599, h, &ip), 2061);

    Image image = Gray(w, h, 600, pixels);
    ASSERT_EQ(Convert(&image, 599), SANE_STATUS_GOOD);
    ASSERT_EQ(image.info.Height, 2062u);
    ASSERT_EQ(image.info.Width, 5u);
    const std::vector<uint8_t> out = Packed(image);
    for (uint32_t r = 1; r < 2062; ++r) {
        for (uint32_t c = 0; c < 5; ++c) ASSERT_GE(out[r * 5 + c], out[(r - 1) * 5 + c]) << r;
    }
    EXPECT_TRUE(std::equal(out.end() - 5, out.end(), out.end() - 10));
    // The last source line holds 2065 * 255 / 2066, cut to 254, so the end of the page is not
    // lost.
    EXPECT_EQ(out.back(), 254);
}

TEST(Resolution, OneLineSourceOrResultIsCopied) {
    Image one = Gray(4, 1, 300, {10, 20, 30, 40});
    ASSERT_EQ(Convert(&one, 150), SANE_STATUS_GOOD);
    EXPECT_EQ(one.info.Width, 2u);
    // 150 * 1 / 300 is cut to 0 lines, yet the call succeeds. Packed would be empty here, so the
    // test reads the buffer directly.
    EXPECT_EQ(one.info.Height, 0u);
    EXPECT_EQ(one.data[0], 10);

    // Two lines at 300 dpi give one at 150: the first line, reduced.
    Image two = Gray(4, 2, 300, {10, 20, 30, 40, 90, 90, 90, 90});
    ASSERT_EQ(Convert(&two, 150), SANE_STATUS_GOOD);
    EXPECT_EQ(two.info.Height, 1u);
    EXPECT_EQ(two.data[0], 10);
    // Columns 0 and 2 of the first line are kept. The 90s of the second line leave no trace;
    // averaging both lines would give 50 in front.
    EXPECT_EQ(two.data[1], 30);
}

// A line-weight table no allocator can give (2^58 lines): no output, the destination untouched, the
// state released; the next conversion runs as usual.
TEST(Resolution, NoWorkingMemoryWritesNothingAndReleasesTheState) {
    const IP_IMAGEINFO huge = GrayScaleInfo(4, long{1} << 58, 300);
    const std::vector<uint8_t> source(8, 77);
    std::vector<uint8_t> destination(8, 5);
    EXPECT_EQ(OpenScale(200, &huge), -1);
    // The buffers really hold the 2 lines of 4 bytes passed here; only the Length in the
    // description is huge, and it sets the size of the table.
    EXPECT_EQ(DeleteXYPixel(destination.data(), source.data(), 200, 2, &huge), -1);
    EXPECT_EQ(destination, std::vector<uint8_t>(8, 5));
    EXPECT_EQ(g_pCurLineBuf, nullptr);
    EXPECT_EQ(g_pPreLineBuf, nullptr);
    EXPECT_EQ(g_pMultiPtr, nullptr);
    EXPECT_EQ(g_pCurPtr, nullptr);

    // The same input and result as the columns case above, now run after two failed starts.
    Image image = Gray(3, 3, 300, {0, 90, 180, 0, 90, 180, 0, 90, 180});
    ASSERT_EQ(Convert(&image, 200), SANE_STATUS_GOOD);
    EXPECT_EQ(Packed(image), (std::vector<uint8_t>{0, 150, 0, 150}));
}

TEST(Resolution, RaisingOrOneBitIsRefusedAndKeepsTheDescription) {
    // Raising would need 300 * 3 / 200 = 4 pixels a side, 16 bytes, where the image has 9.
    Image gray = Gray(3, 3, 200, std::vector<uint8_t>(9, 5));
    EXPECT_EQ(Convert(&gray, 300), SANE_STATUS_UNSUPPORTED);
    EXPECT_EQ(gray.info.Width, 3u);
    EXPECT_EQ(gray.info.Resolution, 200);
    Image bw;
    bw.info = Image_Info{16, 2, 2, 1, 300};
    bw.data.assign(4, 0xAA);
    // Here the resolution does go down; the depth alone is the reason for the refusal.
    EXPECT_EQ(Convert(&bw, 200), SANE_STATUS_UNSUPPORTED);
    EXPECT_EQ(bw.info.Width, 16u);
    EXPECT_EQ(bw.info.BytesPerLine, 2u);
}

}  // namespace

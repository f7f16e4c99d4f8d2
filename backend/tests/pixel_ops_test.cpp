/*
 * Checks the pixel operations on packed gray and colour images in three ways: small images with
 * results worked out by hand, the same picture put through pnmflip and ImageMagick, and random
 * sizes in buffers without spare bytes. Apart from DoBlur, which fills a second buffer, the
 * operations rewrite the pixels in place, and those that alter size or depth update the Image_Info
 * too, so a buffer and its description have to go together from one call to the next. A smaller
 * result lies packed at the front of the old buffer; the checks then compare only those first
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "PixelOps.h"
#include "Pnm.h"
#include "RandomBytes.h"
#include "TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Operation = long (*)(uint8_t*, Image_Info*);

// Fits whole-byte depths only: bits / 8 is 0 for one bit, so the tests write their 1-bit
// descriptions out by hand. The lines carry no padding.
Image_Info Info(uint32_t w, uint32_t h, uint16_t bits) {
    return Image_Info{w, h, w * (bits / 8), bits, 300};
}

TEST(PixelOps, FixedRotationsOfASmallImage) {
    struct Case {
        const char* name;
        Operation op;
        uint16_t bits;
        // Size after the operation. A quarter turn swaps the sides: the 3 x 2 gray image comes out
        // 2 x 3, with 4 1 as its first line when turned clockwise.
        uint32_t w, h;
        Bytes out;
    } cases[] = {
        {"clockwise", RotateCW90Image, 8, 2, 3, {4, 1, 5, 2, 6, 3}},
        {"counter-clockwise", RotateCCW90Image, 8, 2, 3, {3, 6, 2, 5, 1, 4}},
        {"half turn", Rotate180Image, 8, 3, 2, {6, 5, 4, 3, 2, 1}},
        {"mirror", MirrorImage, 8, 3, 2, {3, 2, 1, 6, 5, 4}},
        {"clockwise colour", RotateCW90Image, 24, 2, 1, {2, 20, 200, 1, 10, 100}},
        {"half turn colour", Rotate180Image, 24, 1, 2, {2, 20, 200, 1, 10, 100}},
        {"mirror colour", MirrorImage, 24, 1, 2, {1, 10, 100, 2, 20, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gray: two lines 1 2 3 / 4 5 6; colour: one column of two pixels.
        Bytes image = c.bits == 8 ? Bytes{1, 2, 3, 4, 5, 6} : Bytes{1, 10, 100, 2, 20, 200};
        Image_Info info = c.bits == 8 ? Info(3, 2, 8) : Info(1, 2, 24);
        ASSERT_EQ(c.op(image.data(), &info), 0);
        EXPECT_EQ(image, c.out);
        EXPECT_EQ(info.Width, c.w);
        EXPECT_EQ(info.Height, c.h);
        EXPECT_EQ(info.BytesPerLine, c.w * c.bits / 8);
        EXPECT_EQ(info.BitsPerPixel, c.bits);
    }
}

TEST(PixelOps, OneBitImagesAreNotRotated) {
    Bytes image{0xF0, 0x0F};
    Image_Info info{8, 2, 1, 1, 300};
    for (Operation op : {RotateCW90Image, RotateCCW90Image, Rotate180Image, MirrorImage}) {
        // The four operations share one buffer and one description, so the checks after the loop
        // see a change left by a refused call.
        EXPECT_EQ(op(image.data(), &info), kPixelOpsBadDepth);
    }
    EXPECT_EQ(image, (Bytes{0xF0, 0x0F}));
    EXPECT_EQ(info.Width, 8u);
}

// The expected grays agree with weights of 3, 6 and 1 tenths, cut to a whole number: (3 * 10 + 6 *
// 20 + 255) / 10 = 40.5 gives 40, and a red of 100 alone gives 30.
TEST(PixelOps, ColourToGray) {
    Bytes image{10, 20, 255, 255, 255, 255, 0, 0, 0, 100, 0, 0};
    Image_Info info = Info(2, 2, 24);
    ASSERT_EQ(ColorToGray(image.data(), &info), 0);
    EXPECT_EQ(info.BitsPerPixel, 8);
    EXPECT_EQ(info.BytesPerLine, 2u);
    // Four gray pixels now fill the first 4 of the 12 bytes; what follows them is no longer part
    // of the image.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{40, 255, 0, 30}));
}

TEST(PixelOps, DropColourKeepsOneChannel) {
    const Bytes colour{1, 2, 3, 4, 5, 6};
    struct Case {
        int mode;
        Bytes gray;
    } cases[] = {{1, {1, 4}}, {2, {2, 5}}, {3, {3, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Bytes image = colour;
        Image_Info info = Info(2, 1, 24);
        // Modes 1 to 3 keep byte mode - 1 of each three: mode 2 takes 2 and 5 from the pixels 1 2
        // 3 and 4 5 6.
        ASSERT_EQ(DropColorToGray(image.data(), c.mode, &info), 0);
        EXPECT_EQ(info.BitsPerPixel, 8);
        EXPECT_EQ(info.BytesPerLine, 2u);
        EXPECT_EQ(Bytes(image.begin(), image.begin() + 2), c.gray);
    }
    // Modes outside 1 to 3 also return 0 but change nothing, so a caller can tell from
    // BitsPerPixel, not from the return value, whether the image is gray now.
    for (int mode : {0, 4}) {
        Bytes image = colour;
        Image_Info info = Info(2, 1, 24);
        EXPECT_EQ(DropColorToGray(image.data(), mode, &info), 0);
        EXPECT_EQ(image, colour);
        EXPECT_EQ(info.BitsPerPixel, 24);
    }
}

TEST(PixelOps, GrayToBlackAndWhite) {
    // Ten pixels: two bytes, the last six bits 0; two lines packed one after the other.
    Bytes image{255, 0, 128, 127, 200, 0, 0, 129, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128};
    Image_Info info = Info(10, 2, 8);
    ASSERT_EQ(GrayToBW(image.data(), 128, &info), 0);
    EXPECT_EQ(info.BitsPerPixel, 1);
    EXPECT_EQ(info.BytesPerLine, 2u);
    // A pixel at the threshold counts as on: 255, 128, 200 and 129 set bits 0, 2, 4 and 7 from the
    // left, 1010 1001 = 0xA9, while 127 stays off. In the second line only the tenth pixel is on,
    // the second bit of its second byte, 0x40.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0xA9, 0xC0, 0x00, 0x40}));
}

// The caller gives the byte count because the vector keeps its gray size: a 16 x 16 result takes
// 32 bytes, and the other 224 would spoil the sum.
int OnBits(const Bytes& image, size_t bytes) {
    int n = 0;
    for (size_t i = 0; i < bytes; ++i) n += __builtin_popcount(image[i]);
    return n;
}

TEST(PixelOps, HalftonePatterns) {
    // Flat 128 through pattern 0: 34 of each 64 pixels lie above their threshold.
    Bytes image(16 * 16, 128);
    Image_Info info = Info(16, 16, 8);
    ASSERT_EQ(DoHalftone(image.data(), 0, &info), 0);
    EXPECT_EQ(info.BytesPerLine, 2u);
    // The 8 x 8 pattern fits four times into 16 x 16 pixels, hence 4 * 34 = 136 bits.
    EXPECT_EQ(OnBits(image, 32), 4 * 34);
    // A negative pattern is pattern 0.
    Bytes negative(16 * 16, 128);
    Image_Info negativeInfo = Info(16, 16, 8);
    ASSERT_EQ(DoHalftone(negative.data(), -3, &negativeInfo), 0);
    EXPECT_EQ(Bytes(negative.begin(), negative.begin() + 32), Bytes(image.begin(), image.begin() + 32));
    // Pattern 4 repeats a 4 x 4 cell: 124 137 97 110 / 29 151 83 16 / 43 164 70 56 / 191 178 218 205.
    Bytes cell(8 * 4, 100);
    Image_Info cellInfo = Info(8, 4, 8);
    ASSERT_EQ(DoHalftone(cell.data(), 4, &cellInfo), 0);
    // A pixel is on where 100 lies above the threshold. In the first line that is only 97, the
    // third of four, so 0010 twice gives 0x22; the next two lines give 1011, and the last has no
    // threshold below 100.
    EXPECT_EQ(Bytes(cell.begin(), cell.begin() + 4), (Bytes{0x22, 0xBB, 0xBB, 0x00}));
}

TEST(PixelOps, ErrorDiffusionOfFlatGray) {
    Bytes image(16, 64);
    Image_Info info = Info(4, 4, 8);
    ASSERT_EQ(DoHalftone(image.data(), 16, &info), 0);
    EXPECT_EQ(info.BytesPerLine, 1u);
    // One threshold for the whole image would turn flat gray all on or all off. Here 3 of 16
    // pixels are on, near the share 64 / 255: the second and fourth of line two (0x50) and the
    // second of line four (0x40). The low half of each byte is padding.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0x00, 0x50, 0x00, 0x40}));
}

// The return value tells whether the image was sharpened: 1 if it was, 0 if it was left alone.
// Flat images get 1 and still keep their bytes, because the weights add up to one: at power 4, (15
// * 100 - 8 * 100) / 7 = 100.
TEST(PixelOps, SharpenLeavesFlatImagesAndPowerZero) {
    for (uint8_t v : {0, 1, 100, 254, 255}) {
        Bytes image(5 * 4 * 3, v);
        Image_Info info = Info(5, 4, 24);
        EXPECT_EQ(DoImageSharpen(image.data(), 4, &info), 1);
        EXPECT_EQ(image, Bytes(5 * 4 * 3, v)) << int{v};
    }
    const Bytes random = RandomBytes(30, 4);
    Bytes image = random;
    Image_Info info = Info(6, 5, 8);
    EXPECT_EQ(DoImageSharpen(image.data(), 0, &info), 0);
    // The same 30 bytes described as 1-bit lines, 48 pixels in 6 bytes, five times. Sharpening
    // passes over this depth even with a power that works on gray.
    Image_Info bw{48, 5, 6, 1, 300};
    EXPECT_EQ(DoImageSharpen(image.data(), 4, &bw), 0);
    EXPECT_EQ(image, random);
}

TEST(PixelOps, SharpenEdges) {
    // Two lines 0 0 70: only the first is sharpened. Past its right edge it reads the next-to-last pixel:
    // (15 * 70 - (0 + 70 + 0 | 0 + 0 | 0 + 70 + 0)) / 7 = 130, and 0 - 210 / 7 becomes 0 in the middle.
    Bytes image{0, 0, 70, 0, 0, 70};
    Image_Info info = Info(3, 2, 8);
    ASSERT_EQ(DoImageSharpen(image.data(), 4, &info), 1);
    EXPECT_EQ(image, (Bytes{0, 0, 130, 0, 0, 70}));
    // Power above 9 counts as 9: a = 10.
    Bytes strong{10, 10, 10, 10, 50, 10, 10, 10, 10};
    Image_Info strongInfo = Info(3, 3, 8);
    ASSERT_EQ(DoImageSharpen(strong.data(), 30, &strongInfo), 1);
    // Gives 420 / 2 = 210, which needs the neighbours as they were before the call. The pixel left
    // of the centre borders on the 50, so its own result would be at most (100 - 120) / 2, cut to
    // 0; reading that instead of 10 would raise the centre.
    EXPECT_EQ(strong[4], (10 * 50 - 8 * 10) / 2);
}

TEST(PixelOps, InvertOddSize) {
    Bytes image{0, 1, 2, 3, 4, 5, 6, 200};
    // The size is in bytes and odd on purpose of the check: the seventh byte must be inverted and
    // the eighth, 200, must stay, so rounding the count either way fails.
    EXPECT_EQ(InvertImage(image.data(), 7), 0);
    EXPECT_EQ(image, (Bytes{255, 254, 253, 252, 251, 250, 249, 200}));
}

TEST(PixelOps, BlurEdges) {
    // One line 0 16 32 ... : the window reads columns c-1..c+2, the past-edge columns W-2 and W-1.
    Bytes source{0, 16, 32, 48};
    Bytes out(4);
    Image_Info info = Info(4, 1, 8);
    // The destination comes first. It has to be a separate buffer, since the window of a pixel
    // reaches back to column c - 1, which would already hold a blurred value.
    ASSERT_EQ(DoBlur(out.data(), source.data(), 7, &info), 0);
    // Four equal lines each: (0+0+16+32), (0+16+32+48), (16+32+48+32), (32+48+32+48), times 4, over 16.
    EXPECT_EQ(out, (Bytes{12, 24, 32, 40}));
}

// Outside tools over files in a temporary folder.
class PixelOpsAgainstTools : public testing::Test {
  protected:
    TempDir dir;

    // `command` reads IN and writes OUT.
    PnmImage Run(const PnmImage& in, std::string command) {
        // Each call overwrites the same two files, so a command has to end before the next call.
        // Only the first IN and the first OUT are replaced, and a command lacking either makes
        // replace throw.
        const std::string from = dir.file("in.pnm");
        const std::string to = dir.file("out.pnm");
        EXPECT_TRUE(WritePnm(from, in));
        command.replace(command.find("IN"), 2, from);
        command.replace(command.find("OUT"), 3, to);
        // The shell runs the command, which is what makes a redirection such as "> OUT" work.
        // EXPECT is used because ASSERT cannot leave a function that returns a value; after a
        // failure the caller gets whatever image there is, perhaps an empty one.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        PnmImage out;
        EXPECT_TRUE(ReadPnm(to, &out)) << command;
        return out;
    }
};

PnmImage RandomPnm(char kind, long w, long h, unsigned seed) {
    PnmImage image;
    image.kind = kind;
    image.width = w;
    image.height = h;
    // Kind, width and height must be set by now, as RowBytes works from them. Kind 5 is gray with
    // one byte a pixel, kind 6 colour with three.
    image.data = RandomBytes(static_cast<size_t>(image.RowBytes() * h), seed);
    return image;
}

TEST_F(PixelOpsAgainstTools, RotationsEqualPnmflip) {
    struct Case {
        Operation op;
        const char* flip;
    } cases[] = {{RotateCW90Image, "-cw"},
                 {Rotate180Image, "-r180"},
                 {RotateCCW90Image, "-ccw"},
                 {MirrorImage, "-lr"}};
    for (char kind : {'5', '6'}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.flip) + " P" + kind);
            // Two different odd sides: a mix-up of width and height, or a middle line or column
            // left out, shows in the comparison.
            const PnmImage in = RandomPnm(kind, 37, 23, 7);
            const PnmImage expected = Run(in, std::string("pnmflip ") + c.flip + " IN > OUT");
            Bytes image = in.data;
            Image_Info info = Info(37, 23, kind == '5' ? 8 : 24);
            ASSERT_EQ(c.op(image.data(), &info), 0);
            EXPECT_EQ(info.Width, static_cast<uint32_t>(expected.width));
            EXPECT_EQ(info.Height, static_cast<uint32_t>(expected.height));
            EXPECT_EQ(image, expected.data);
        }
    }
}

// Samples of `ours` and `theirs` more than one apart, away from `margin` lines and columns at each side.
int FarSamples(const Bytes& ours, const PnmImage& theirs, long spp, long top, long bottom, long left,
               long right) {
    int far = 0;
    for (long r = top; r < theirs.height - bottom; ++r) {
        for (long c = left * spp; c < (theirs.width - right) * spp; ++c) {
            const size_t i = static_cast<size_t>(r * theirs.width * spp + c);
            // A difference of one is let through for rounding. Both samples become int before the
            // subtraction, so it does not wrap below 0.
            if (std::abs(ours[i] - theirs.data[i]) > 1) ++far;
        }
    }
    return far;
}

TEST_F(PixelOpsAgainstTools, BlurAndSharpenFollowTheirConvolutionKernels) {
    // ImageMagick's Convolve reflects the kernel: origin +2+0 reads lines r-3..r and columns c-1..c+2.
    const std::string blur = "convert IN -morphology Convolve '4x4+2+0:" + [] {
        std::string k;
        for (int i = 0; i < 16; ++i) k += " 0.0625";
        return k;
    }() + "' -depth 8 pnm:OUT";
    // The kernel of power 4: 15 / 7 in the centre and -1 / 7 around it, which adds up to 1.
    const std::string sharpen =
        "convert IN -morphology Convolve '3x3: -0.142857142857 -0.142857142857 -0.142857142857 "
        "-0.142857142857 2.142857142857 -0.142857142857 -0.142857142857 -0.142857142857 -0.142857142857' "
        "-depth 8 pnm:OUT";
    for (char kind : {'5', '6'}) {
        SCOPED_TRACE(std::string("P") + kind);
        const long spp = kind == '5' ? 1 : 3;
        const PnmImage in = RandomPnm(kind, 41, 29, 11);
        const Image_Info info = Info(41, 29, kind == '5' ? 8 : 24);

        Bytes blurred(in.data.size());
        ASSERT_EQ(DoBlur(blurred.data(), in.data.data(), 7, &info), 0);
        const PnmImage theirBlur = Run(in, blur);
        // Stops here if the tool failed and gave no full image, before FarSamples uses one index
        // for both buffers.
        ASSERT_EQ(theirBlur.data.size(), blurred.size());
        // The margins are the reach of the window: three lines up, one column left, two columns
        // right. Inside them no pixel depends on how either side fills in past the edge.
        EXPECT_EQ(FarSamples(blurred, theirBlur, spp, 3, 0, 1, 2), 0);

        Bytes sharpened = in.data;
        ASSERT_EQ(DoImageSharpen(sharpened.data(), 4, &info), 1);
        const PnmImage theirSharpen = Run(in, sharpen);
        ASSERT_EQ(theirSharpen.data.size(), sharpened.size());
        // The bottom margin of 2 leaves out the last line, which is not sharpened, and the line
        // above it, which borders on it.
        EXPECT_EQ(FarSamples(sharpened, theirSharpen, spp, 1, 2, 1, 1), 0);
        // The last line is left as it was.
        const size_t last = static_cast<size_t>(28 * 41 * spp);
        EXPECT_TRUE(std::equal(sharpened.begin() + static_cast<long>(last), sharpened.end(),
                               in.data.begin() + static_cast<long>(last)));
    }
}

// Random sizes under the sanitizers: every operation stays inside a buffer of the image's size.
TEST(PixelOps, RandomSizesStayInsideTheirBuffers) {
    // A fixed seed gives the same sizes on each run, so a failing round can be repeated.
    std::mt19937 random(128);
    for (int round = 0; round < 200; ++round) {
        const uint32_t w = 1 + random() % 70;
        const uint32_t h = 1 + random() % 70;
        const uint16_t bits = round % 2 ? 24 : 8;
        SCOPED_TRACE(testing::Message() << w << "x" << h << " " << bits);
        const Bytes original = RandomBytes(size_t{w} * h * bits / 8, static_cast<unsigned>(round));
        // ColorToGray runs in the gray rounds as well and must return 0 there too.
        for (Operation op : {RotateCW90Image, RotateCCW90Image, Rotate180Image, MirrorImage, ColorToGray}) {
            Bytes image = original;
            Image_Info info = Info(w, h, bits);
            ASSERT_EQ(op(image.data(), &info), 0);
        }
        // Two half turns and four quarter turns give the image back.
        Bytes image = original;
        Image_Info info = Info(w, h, bits);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(Rotate180Image(image.data(), &info), 0);
        // The turns must share one description: each swaps Width and Height, and the next reads
        // its lines by them. After four the sides are back in place.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(RotateCW90Image(image.data(), &info), 0);
        EXPECT_EQ(image, original);
        Bytes blurred(original.size());
        ASSERT_EQ(DoBlur(blurred.data(), original.data(), 7, &info), 0);
        image = original;
        // Powers 0 to 11 take in the 0 that does nothing and values above the limit of 9, so both
        // 0 and 1 are good answers.
        EXPECT_GE(DoImageSharpen(image.data(), static_cast<int>(random() % 12), &info), 0);
        if (bits == 24) {
            for (int mode : {1, 2, 3}) {
                image = original;
                Image_Info colour = Info(w, h, 24);
                ASSERT_EQ(DropColorToGray(image.data(), mode, &colour), 0);
                ASSERT_EQ(colour.BytesPerLine, w);
                for (size_t i = 0; i < size_t{w} * h; ++i)
                    ASSERT_EQ(image[i], original[3 * i + static_cast<size_t>(mode) - 1]) << mode << " " << i;
            }
        }
        if (bits == 8) {
            for (int pattern : {0, 5, 15, 16}) {
                image = original;
                Image_Info gray = Info(w, h, 8);
                ASSERT_EQ(DoHalftone(image.data(), pattern, &gray), 0);
                // A started byte counts as a whole one: 70 pixels need (70 + 7) / 8 = 9 bytes.
                EXPECT_EQ(gray.BytesPerLine, (w + 7) / 8);
            }
        }
    }
}

}  // namespace

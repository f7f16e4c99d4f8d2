// Engine page images: JPEG files against libjpeg-turbo's tools, quarter turns against ImageMagick, and
// the conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "MImage.h"
#include "OcrTestPages.h"
#include "TempDir.h"

namespace {

// The three pages give 24, 8 and 1 bit images, the depths that Init accepts. The quarter turns run
// over all three; the JPEG tests use the first two, since SaveEx refuses a 1 bit image.
const char kColourPage[] =
    "dpi=100 size=2.3x1.7 mode=rgb8 doc=2x1.4 offset=0.1x0.1 text=latin lines=4 stamp=1";
const char kGrayPage[] = "dpi=100 size=2.1x1.3 mode=gray8 doc=1.9x1.1 offset=0.1x0.1 text=chinese lines=3";
const char kBitonalPage[] =
    "dpi=100 size=1.93x1.1 mode=bitonal doc=1.8x1 offset=0.05x0.05 text=latin lines=3";

TEST(MdibInit, RowLengthsAndReuse) {
    MDIB image;
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.m_nResolutionX, 300);
    struct Case {
        int bits, row;
    };
    // Rows are padded to a multiple of 4 bytes: 10 pixels need 2, 10 and 30 bytes at 1, 8 and 24
    // bits, which become 4, 12 and 32. The row pointers step through one contiguous buffer, top
    // row first.
    for (const Case& c : {Case{1, 4}, Case{8, 12}, Case{24, 32}}) {
        ASSERT_TRUE(image.Init(10, 5, c.bits, 200));
        EXPECT_EQ(image.m_nLineLength, c.row) << c.bits;
        EXPECT_EQ(image.m_lpLine[4], image.m_lpBuf + 4 * c.row);
        EXPECT_EQ(image.m_nResolutionY, 200);
    }
    // The loop's last case left a 10 x 5 image of 24 bits at 200 dpi. Initialising it again with
    // the same size and depth must keep the buffer but zero it, which this marked byte shows.
    image.m_lpLine[2][5] = 7;
    uint8_t* buffer = image.m_lpBuf;
    ASSERT_TRUE(image.Init(10, 5, 24, 100));
    EXPECT_EQ(image.m_lpBuf, buffer);
    EXPECT_EQ(image.m_lpLine[2][5], 0);
    EXPECT_EQ(image.m_nResolutionX, 200) << "a reused image keeps its resolution";
    // The first refusal empties the image that was still held; the later ones start from an empty
    // image and must leave it so.
    for (int bits : {0, 4, 16, 32}) {
        EXPECT_FALSE(image.Init(10, 5, bits, 300)) << bits;
        EXPECT_TRUE(image.IsEmpty());
    }
    EXPECT_FALSE(image.Init(0, 5, 8, 300));
    // The product is 10,000,000,000, more than a 32 bit int holds, so the cap has to be checked in
    // wider arithmetic.
    EXPECT_FALSE(image.Init(100000, 100000, 8, 300)) << "above the pixel cap";
    EXPECT_TRUE(image.IsEmpty());
}

TEST(MdibCopy, CopiesPixelsAndEmptiness) {
    MImage source;
    ASSERT_TRUE(source.Init(5, 3, 8, 150));
    source.m_lpLine[1][3] = 99;
    MImage copy(source);
    EXPECT_EQ(Pixels(copy), Pixels(source));
    EXPECT_EQ(copy.m_nResolutionX, 150);
    MImage empty;
    // Copying an empty image reports false, yet it still drops the pixels the destination held.
    EXPECT_FALSE(copy.Copy(empty));
    EXPECT_TRUE(copy.IsEmpty());
}

class JpegFiles : public ::testing::Test {
  protected:
    TempDir dir;
    // Makes a page and compresses it, returning the JPEG path. The options go into the shell
    // command unquoted so that several can be given at once. The checks are EXPECT because a gtest
    // ASSERT cannot be used in a function that returns a value. A repeated name overwrites the
    // earlier files.
    std::string Make(const char* keywords, const std::string& name,
                     const std::string& cjpeg = "-quality 90") {
        const std::string pnm = dir.file(name + ".pnm"), jpg = dir.file(name + ".jpg");
        EXPECT_TRUE(SynthPage(keywords, pnm));
        EXPECT_TRUE(RunTool("cjpeg " + cjpeg + " '" + pnm + "' > '" + jpg + "'"));
        return jpg;
    }
    // With -pnm, djpeg writes a gray file as P5 and a colour file as P6, so the reference also
    // tells which kind of JPEG it was.
    PnmImage Decoded(const std::string& jpg) {
        const std::string out = jpg + ".ref.pnm";
        EXPECT_TRUE(RunTool("djpeg -pnm '" + jpg + "' > '" + out + "'"));
        PnmImage image;
        EXPECT_TRUE(ReadPnm(out, &image));
        return image;
    }
};

TEST_F(JpegFiles, GrayAndColourLoadAsDjpegDecodes) {
    struct Case {
        const char* keywords;
        const char* options;
        int bits;
    };
    // By default cjpeg halves the chroma resolution both ways, so the plain colour case needs
    // upsampling and the 1x1 case does not. The progressive case spreads the coefficients over
    // several scans.
    for (const Case& c :
         {Case{kColourPage, "-quality 90", 24}, Case{kGrayPage, "-quality 75", 8},
          Case{kColourPage, "-quality 60 -sample 1x1", 24}, Case{kColourPage, "-progressive", 24},
          Case{kGrayPage, "-grayscale -optimize", 8}}) {
        SCOPED_TRACE(std::string(c.keywords) + " " + c.options);
        const std::string jpg = Make(c.keywords, "page", c.options);
        MDIB image;
        ASSERT_EQ(image.Load(jpg.c_str()), 0);
        const PnmImage ref = Decoded(jpg);
        EXPECT_EQ(image.m_nBitCount, c.bits);
        EXPECT_EQ(image.GetWidth(), ref.width);
        EXPECT_EQ(image.GetHeight(), ref.height);
        // The page is drawn at 100 dpi, but a PNM file carries no resolution, so the JPEG made
        // from it cannot pass that on; the loaded image reports 300.
        EXPECT_EQ(image.m_nResolutionX, 300);
        // The comparison is exact, so a change of the inverse transform, the upsampling or the
        // colour conversion would show here even if it moved values by one.
        EXPECT_TRUE(Pixels(image) == ref.data) << "pixels differ from djpeg's";
    }
}

TEST_F(JpegFiles, BadFilesAreRefusedAndTheProcessGoesOn) {
    const std::string good = Make(kColourPage, "good");
    const std::string bytes = ReadFile(good);
    const std::string cmyk = dir.file("cmyk.jpg");
    ASSERT_TRUE(RunTool("convert '" + good + "' -colorspace CMYK '" + cmyk + "'"));
    // The frame header (SOF0 of baseline files) and its length field.
    const size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    std::string broken = bytes;
    // The length is two bytes, high byte first, at sof + 2 and sof + 3. With three components it
    // is 8 + 3 * 3 = 17; 5 cannot hold even the fixed fields.
    broken[sof + 3] = 5;  // length shorter than the frame header
    std::string no_components = bytes;
    // The component count follows the marker (2 bytes), length (2), precision (1), height (2) and
    // width (2), hence offset 9.
    no_components[sof + 9] = 0;
    struct Case {
        const char* name;
        std::string content;  // "" = the file is not written
        int result;
    };
    // Results are -1 for a file that cannot be opened, -3 for CMYK and -2 for data that does not
    // decode. The 20 byte cut keeps just the start marker and the JFIF segment. For the cut in the
    // data libjpeg by itself only warns and fills in the rest, so Load has to turn that into a
    // failure.
    const std::vector<Case> cases = {
        {"missing", "", -1},
        {"CMYK", ReadFile(cmyk), -3},
        {"cut inside the header", bytes.substr(0, sof + 6), -2},
        {"cut after the markers", bytes.substr(0, 20), -2},
        {"broken frame header length", broken, -2},
        {"frame header without components", no_components, -2},
        {"not a JPEG file", std::string(500, 'x'), -2},
        {"empty file", std::string(), -2},
        {"cut in the data", bytes.substr(0, bytes.size() / 2), -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string("bad-") + std::to_string(&c - cases.data()) + ".jpg");
        // The expected result decides whether the file is written, not the content: the empty file
        // case also has no content but must exist. The temporary stream closes at the end of this
        // statement, so the bytes are on disk before Load.
        if (c.result != -1) std::ofstream(path, std::ios::binary) << c.content;
        MDIB image;
        // The image starts out filled so that the checks below show Load clearing it, not merely
        // leaving an empty one alone.
        ASSERT_TRUE(image.Init(3, 3, 8, 300));
        EXPECT_EQ(image.Load(path.c_str()), c.result);
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(image.GetWidth(), 0);
    }
    MDIB image;
    EXPECT_EQ(image.Load(good.c_str()), 0) << "the decoder still works after the failures";
    EXPECT_EQ(image.Load(static_cast<const char*>(nullptr)), -1);
    EXPECT_TRUE(image.IsEmpty()) << "a failed load leaves no image";
    EXPECT_EQ(image.Load(("/" + std::string(5000, 'a')).c_str()), -1) << "a path above PATH_MAX";
}

TEST_F(JpegFiles, SaveExWritesWhatDjpegDecodes) {
    for (const char* keywords : {kColourPage, kGrayPage}) {
        SCOPED_TRACE(keywords);
        const std::string pnm = dir.file("source.pnm");
        ASSERT_TRUE(SynthPage(keywords, pnm));
        PnmImage source;
        ASSERT_TRUE(ReadPnm(pnm, &source));
        MDIB image;
        ASSERT_TRUE(image.Init(static_cast<int>(source.width), static_cast<int>(source.height),
                               source.kind == '6' ? 24 : 8, 300));
        const size_t row = static_cast<size_t>(source.RowBytes());
        for (int y = 0; y < image.m_nHeight; ++y) {
            // Only the unpadded PNM bytes are copied; the padding at the end of each engine row
            // stays zero from Init.
            std::copy_n(&source.data[y * row], row, image.m_lpLine[y]);
        }
        const std::string jpg = dir.file("saved.jpg");
        // Widening byte by byte is right only for an ASCII path.
        const std::wstring wide(jpg.begin(), jpg.end());
        ASSERT_TRUE(image.SaveEx(wide.c_str(), 0));
        const PnmImage back = Decoded(jpg);
        ASSERT_EQ(back.kind, source.kind);
        ASSERT_EQ(back.data.size(), source.data.size());
        double error = 0;
        for (size_t i = 0; i < back.data.size(); ++i) error += std::abs(back.data[i] - source.data[i]);
        // This is the mean absolute difference per sample on the 0 to 255 scale; JPEG loses
        // detail, so equality cannot be asked.
        EXPECT_LT(error / back.data.size(), 4.0) << "quality 80 keeps the page";
        EXPECT_FALSE(image.Save(jpg.c_str(), 1));
        EXPECT_FALSE(image.Save(wide.c_str(), 1));
    }
    MDIB bilevel;
    ASSERT_TRUE(bilevel.Init(8, 8, 1, 300));
    EXPECT_FALSE(bilevel.SaveEx(L"/tmp/never-written.jpg", 0));
    MDIB gray;
    ASSERT_TRUE(gray.Init(8, 8, 8, 300));
    EXPECT_FALSE(gray.SaveEx(L"/nonexistent/folder/x.jpg", 0));
}

// The engine image of a PNM file, packed as the engine packs its rows.
MImage FromPnm(const PnmImage& pnm) {
    MImage image;
    // P4 is bilevel, P5 gray and P6 colour. PBM and the engine both use a set bit for black, so
    // the bits are copied without inverting.
    const int bits = pnm.kind == '4' ? 1 : pnm.kind == '5' ? 8 : 24;
    EXPECT_TRUE(image.Init(static_cast<int>(pnm.width), static_cast<int>(pnm.height), bits, 300));
    const size_t row = static_cast<size_t>(pnm.RowBytes());
    for (int y = 0; y < image.m_nHeight; ++y) std::copy_n(&pnm.data[y * row], row, image.m_lpLine[y]);
    return image;
}

TEST(QuarterTurns, EqualImageMagick) {
    TempDir dir;
    struct Turn {
        unsigned option;
        const char* degrees;  // ImageMagick turns clockwise
    };
    for (const char* keywords : {kColourPage, kGrayPage, kBitonalPage}) {
        const std::string pnm = dir.file("page.pnm");
        ASSERT_TRUE(SynthPage(keywords, pnm));
        PnmImage source;
        ASSERT_TRUE(ReadPnm(pnm, &source));
        for (const Turn& t : {Turn{1, "90"}, Turn{2, "180"}, Turn{3, "270"}}) {
            SCOPED_TRACE(std::string(keywords) + " option " + std::to_string(t.option));
            const std::string out = dir.file("turned.pnm");
            ASSERT_TRUE(RunTool("convert '" + pnm + "' -rotate " + t.degrees + " '" + out + "'"));
            PnmImage ref;
            ASSERT_TRUE(ReadPnm(out, &ref));
            // Built anew for each turn because the in-place call below replaces its pixels.
            MImage image = FromPnm(source);
            MImage turned;
            ASSERT_TRUE(image.Rotate(&turned, t.option, 0.0));
            ASSERT_EQ(turned.GetWidth(), ref.width);
            ASSERT_EQ(turned.GetHeight(), ref.height);
            EXPECT_TRUE((source.kind == '4' ? PbmRows(turned) : Pixels(turned)) == ref.data);
            // A null destination makes Rotate write the result back into the image itself, which
            // must then equal the separate result.
            ASSERT_TRUE(image.Rotate(nullptr, t.option, 0.0)) << "in place";
            EXPECT_EQ(Pixels(image), Pixels(turned));
        }
    }
}

TEST(QuarterTurns, SmallCasesAndRefusals) {
    MImage image;
    ASSERT_TRUE(image.Init(3, 2, 8, 300));
    const uint8_t values[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int y = 0; y < 2; ++y) std::copy_n(values[y], 3, image.m_lpLine[y]);
    MImage turned;
    // A clockwise turn sends source (x, y) to (height - 1 - y, x). With height 2, the 1 at (0, 0)
    // goes to (1, 0) and the 4 at (0, 1) goes to (0, 0).
    ASSERT_TRUE(image.Rotate(&turned, 1, 0.0));
    EXPECT_EQ(turned.GetWidth(), 2);
    EXPECT_EQ(turned.GetHeight(), 3);
    EXPECT_EQ(turned.m_lpLine[0][1], 1) << "source (0, 0) lands at (1, 0)";
    EXPECT_EQ(turned.m_lpLine[0][0], 4);
    EXPECT_FALSE(image.Rotate(&turned, 4, 0.0));
    EXPECT_FALSE(image.Rotate(&turned, 0, 0.0));
    MImage empty;
    EXPECT_FALSE(empty.Rotate(&turned, 2, 0.0));
}

TEST(ColourToGray, MethodsOnKnownPixels) {
    struct Case {
        int method;
        uint8_t b0, b1, b2;
        int gray;
    };
    // Method 0 weighs b0, b1, b2 by about 0.114, 0.587 and 0.299 and drops the fraction: (10, 200,
    // 60) gives 136.48, so 136. Methods 13 and -1 give that same gray. Methods 1, 2 and 3 take b2,
    // b1 and b0. For (100, 120, 140), methods 5 to 8 and 10 fall back to the weighted 123, while
    // their other rows expect a fixed 0, 245 or 255.
    const std::vector<Case> cases = {
        {0, 255, 0, 0, 29},       {0, 10, 200, 60, 136},   {13, 10, 200, 60, 136},   {-1, 100, 120, 140, 123},
        {1, 10, 200, 60, 60},     {2, 10, 200, 60, 200},   {3, 10, 200, 60, 10},     {4, 100, 120, 140, 100},
        {5, 10, 200, 60, 0},      {5, 100, 120, 140, 123}, {5, 200, 50, 40, 255},    {6, 10, 200, 60, 255},
        {6, 100, 120, 140, 123},  {7, 10, 200, 60, 0},     {7, 100, 120, 140, 123},  {8, 50, 100, 40, 245},
        {8, 100, 120, 140, 123},  {9, 100, 120, 140, 255}, {10, 255, 255, 255, 245}, {10, 100, 120, 140, 123},
        {11, 100, 120, 140, 100}, {12, 10, 200, 60, 255},  {12, 100, 120, 140, 170}, {12, 200, 10, 20, 0},
    };
    for (const Case& c : cases) {
        MImage image;
        // A single pixel keeps each case independent, which matters for method 4, whose result can
        // depend on earlier pixels.
        ASSERT_TRUE(image.Init(1, 1, 24, 300));
        image.m_lpLine[0][0] = c.b0;
        image.m_lpLine[0][1] = c.b1;
        image.m_lpLine[0][2] = c.b2;
        MImage gray;
        ASSERT_TRUE(image.TrueColorToGray(&gray, c.method));
        EXPECT_EQ(gray.m_lpLine[0][0], c.gray)
            << "method " << c.method << " (" << int(c.b0) << "," << int(c.b1) << "," << int(c.b2) << ")";
    }
}

TEST(ColourToGray, RunningMaximumOfMethod4) {
    MImage image;
    ASSERT_TRUE(image.Init(2, 1, 24, 300));
    // The first pixel sets the maximum to max(200, 210) = 210. The second has b2 = 5 below its own
    // 30, but the carried 210 is what gets written.
    const uint8_t pixels[6] = {200, 210, 10, 20, 30, 5};  // second pixel: b2 < max(b0, b1) = 30
    std::copy_n(pixels, 6, image.m_lpLine[0]);
    MImage gray;
    ASSERT_TRUE(image.TrueColorToGray(&gray, 4));
    EXPECT_EQ(gray.m_lpLine[0][0], 210);
    EXPECT_EQ(gray.m_lpLine[0][1], 210) << "the maximum runs over the pixels before";
}

TEST(Conversions, DepthsAndDestinations) {
    MImage gray;
    ASSERT_TRUE(gray.Init(20, 10, 8, 300));
    MImage bin;
    EXPECT_FALSE(gray.TrueColorToGray(&bin, 0));
    EXPECT_FALSE(gray.BinToGray(&bin));
    // An unaccepted method returns false but still sets up the destination: 20 x 10 at 1 bit, all
    // clear. Packed, a row of 20 pixels takes 3 bytes, so 10 rows make the 30 zeros below.
    EXPECT_FALSE(gray.GrayToBinary(&bin, 5));
    ASSERT_EQ(bin.GetWidth(), 20);
    EXPECT_TRUE(bin.IsBW());
    EXPECT_EQ(PbmRows(bin), std::vector<uint8_t>(30, 0)) << "a white destination of the right size";
    for (int method : {3, 7, 8}) EXPECT_TRUE(gray.GrayToBinary(&bin, method)) << method;
    for (int y = 0; y < 10; ++y) std::fill_n(gray.m_lpLine[y], 20, 200);
    ASSERT_TRUE(gray.GrayToBinary(&bin, 6));
    // Assigning the whole byte sets pixel 8 and clears 9 to 15. Pixel 7, the last bit of the byte
    // before, relies on method 6 having left the even gray of 200 white, so both neighbours of the
    // black pixel are checked.
    bin.m_lpLine[3][1] = 0x80;  // pixel (8, 3)
    MImage back;
    ASSERT_TRUE(bin.BinToGray(&back));
    EXPECT_EQ(back.m_lpLine[3][8], 0);
    EXPECT_EQ(back.m_lpLine[3][9], 255);
    EXPECT_EQ(back.m_lpLine[3][7], 255);
}

TEST(Crop, ClipsAndCopiesEachDepth) {
    for (int bits : {1, 8, 24}) {
        SCOPED_TRACE(bits);
        MImage image;
        ASSERT_TRUE(image.Init(40, 20, bits, 200));
        const int bytes = bits == 1 ? 1 : bits / 8;
        // Mark pixel (13, 7).
        if (bits == 1) {
            // Pixel 13 is bit 5 of byte 1, counted from the high bit: 0x80 >> 5 = 0x04.
            image.m_lpLine[7][1] = 0x04;
        } else {
            for (int k = 0; k < bytes; ++k) image.m_lpLine[7][13 * bytes + k] = 77;
        }
        MImage cut;
        // The arguments are left, top, right, bottom, with right and bottom exclusive. The right
        // edge 100 is clipped to 40, giving 40 - 10 = 30 columns and 9 - 5 = 4 rows.
        ASSERT_TRUE(image.CropImage(&cut, 10, 5, 100, 9));
        EXPECT_EQ(cut.GetWidth(), 30);
        EXPECT_EQ(cut.GetHeight(), 4);
        EXPECT_EQ(cut.m_nResolutionX, 200);
        if (bits == 1) {
            // The mark at (13, 7) moves to (3, 2), so its bit is 0x80 >> 3 = 0x10. As the left
            // edge 10 is not a multiple of 8, the bits must be shifted and not just copied by
            // bytes.
            EXPECT_EQ(cut.m_lpLine[2][0], 0x10) << "pixel (3, 2) from the first bit on";
        } else {
            EXPECT_EQ(cut.m_lpLine[2][3 * bytes], 77);
        }
        // The negative corner is clipped to (0, 0), so the width is 20 and not 25. Unlike
        // CropImage, which keeps the source's 200 dpi, Crop gives a result at 300.
        ASSERT_TRUE(image.Crop(&cut, tagRECT{-5, -5, 20, 8}));
        EXPECT_EQ(cut.GetWidth(), 20);
        EXPECT_EQ(cut.GetHeight(), 8);
        EXPECT_EQ(cut.m_nResolutionX, 300);
        // The left edge 30 lies beyond the right edge 20, so no columns remain and the call is
        // refused.
        EXPECT_FALSE(image.CropImage(&cut, 30, 5, 20, 9));
    }
}

}  // namespace

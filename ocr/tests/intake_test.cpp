// Page intake: caller rows of 1, 8 and 24 bits in, gray and bilevel pages out; refusals; and random
// sizes, strides and rectangles for the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "EngineTestSupport.h"
#include "MainProcess.h"
#include "OcrTestPages.h"

namespace {

// mode and bits must describe the same format: mode picks the synthesised page, bits is what
// set_image is told about its rows. The pairs used are rgb8 with 24, gray8 with 8 and bitonal with
// 1.
struct IntakeCase {
    const char* mode;
    int bits;
    long extra;  // line_bytes beyond the packed row
};

TEST(Intake, CallerRowsGiveTheGrayOfAnOutsideConversion) {
    TempDir dir;
    // A non-zero extra makes line_bytes differ from the packed row, so stepping by the packed
    // width would shear the page from its second row on. The last case repeats rgb8 with packed
    // rows.
    for (const IntakeCase& c : {IntakeCase{"rgb8", 24, 5}, IntakeCase{"gray8", 8, 3},
                                IntakeCase{"bitonal", 1, 9}, IntakeCase{"rgb8", 24, 0}}) {
        SCOPED_TRACE(c.mode);
        const std::string pnm = dir.file("page.pnm");
        // At 100 dpi a width of 2.37 gives 237 pixels, which is no multiple of 8: the bitonal row
        // ends in a byte with only five pixels in use.
        ASSERT_TRUE(SynthPage(std::string("dpi=100 size=2.37x1.5 mode=") + c.mode +
                                  " doc=2.2x1.3 offset=0.1x0.1 text=latin lines=4 stamp=1 logo=1",
                              pnm));
        PnmImage page;
        ASSERT_TRUE(ReadPnm(pnm, &page));
        const long line_bytes = page.RowBytes() + c.extra;
        const std::vector<unsigned char> rows = CallerRows(page, line_bytes);
        MainProcess engine;
        ASSERT_TRUE(engine.set_image(rows.data(), static_cast<int>(page.width), static_cast<int>(page.height),
                                     c.bits, static_cast<int>(line_bytes), 1));
        // The expected gray is worked out from the PNM page and not read back from the engine, so
        // the comparison has an outside reference.
        const std::vector<uint8_t> gray = GrayOf(page);
        ASSERT_TRUE(engine._image_gray.IsGray());
        EXPECT_TRUE(Pixels(engine._image_gray) == gray);
        // The colour page holds the gray in all three bytes, but paper white where frame-line erasure
        // cleared the bilevel page; the bilevel page has the same size.
        ASSERT_TRUE(engine._image.IsTrueColor());
        EXPECT_TRUE(engine._image_bin.IsBW());
        ASSERT_EQ(engine._image_bin.GetWidth(), page.width);
        const std::vector<uint8_t> colour = Pixels(engine._image);
        // Pixels yields three bytes a pixel without row padding. The loop indexes colour by 3 * i,
        // so a wrong size has to end the test here.
        ASSERT_EQ(colour.size(), 3 * gray.size());
        size_t whitened = 0, wrong = 0;
        for (size_t i = 0; i < gray.size(); ++i) {
            const uint8_t* px = &colour[3 * i];
            const long x = static_cast<long>(i % page.width), y = static_cast<long>(i / page.width);
            // Bilevel rows hold eight pixels a byte, leftmost in the high bit, and a set bit is
            // ink. Pixel x = 10 is byte 1 under mask 0x20.
            const bool ink = (engine._image_bin.m_lpLine[y][x >> 3] & (0x80 >> (x & 7))) != 0;
            // Equal pixels leave first, so paper that was 255 to begin with is not counted as
            // whitened.
            if (px[0] == gray[i] && px[1] == gray[i] && px[2] == gray[i]) continue;
            if (px[0] == 255 && px[1] == 255 && px[2] == 255 && !ink)
                ++whitened;
            else
                ++wrong;
        }
        // The number of whitened pixels is only reported. What must hold is that a pixel differing
        // from its gray is pure white and has no ink in the bilevel page.
        EXPECT_EQ(wrong, 0u) << whitened << " whitened";
        EXPECT_EQ(engine._skew_angle, 0.0);
    }
}

TEST(Intake, BilevelInputIsBinarisedAgainFromItsGray) {
    // A lone set bit in a white page: the gray page shows it, the bilevel page is the block method's.
    const int w = 40, h = 20, row = 8;
    // Forty pixels pack into 5 bytes, so each 8-byte row carries 3 bytes of padding.
    std::vector<unsigned char> rows(row * h, 0);
    // Byte 2 starts at pixel 16 and 0x10 is its fourth bit from the left, hence x = 19.
    rows[10 * row + 2] = 0x10;  // pixel (19, 10)
    MainProcess engine;
    ASSERT_TRUE(engine.set_image(rows.data(), w, h, 1, row, 0));
    // A set input bit becomes gray 0 and a clear one 255; the neighbour at 18 shows that the dot
    // has not spread or moved.
    EXPECT_EQ(engine._image_gray.m_lpLine[10][19], 0);
    EXPECT_EQ(engine._image_gray.m_lpLine[10][18], 255);
    MImage again;
    // The reference is the engine's own gray page binarised once more, not the caller's bits. If
    // intake changes its binarisation, this call and the one in the erasure test have to follow.
    ASSERT_TRUE(engine._image_gray.GrayToBinary(&again, 6));
    EXPECT_EQ(PbmRows(engine._image_bin), PbmRows(again));
}

// The pixels intake takes from the layout's page (ink of the binarised page that erasure cleared) against
// those it whitens in the recogniser's page, on pages whose frame lines are long, only short, or strokes of
// large characters: no pixel goes from one and stays in the other.
TEST(Intake, RecognisedAndLayoutPagesLoseTheSamePixels) {
    struct Page {
        const char* name;
        std::string keywords;
        bool erased;  // frame lines go from both pages
    };
    const std::string common = "dpi=300 offset=0x0 mode=gray8 ";
    const std::vector<Page> pages = {
        {"table of long rules",
         common + "size=4x2.5 doc=4x2.5 margin=0.3 text=latin font=DejaVuSans:10 form=table formrows=4 "
                  "formcols=2 rule=2px seed=3",
         true},
        {"table of short rules",
         common + "size=2.2x1.6 doc=2.2x1.6 margin=0.2 text=latin font=DejaVuSans:8 lines=4 form=table "
                  "formbox=0.3x0.3,0.9x0.8 formrows=3 formcols=2 rule=2px seed=4",
         false},
        // The detector takes strokes of these for short lines.
        {"ideographs at 36 pt",
         common + "size=7x3 doc=7x3 margin=0.3 text=chinese font=WenQuanYiZenHei:36 lines=2 seed=41", false},
    };
    TempDir dir;
    for (const Page& c : pages) {
        SCOPED_TRACE(c.name);
        const std::string pnm = dir.file("page.pgm");
        ASSERT_TRUE(SynthPage(c.keywords, pnm));
        PnmImage page;
        ASSERT_TRUE(ReadPnm(pnm, &page));
        MainProcess engine;
        ASSERT_TRUE(engine.set_image(page.data.data(), static_cast<int>(page.width),
                                     static_cast<int>(page.height), 8, static_cast<int>(page.width), 0));
        // Rebuilding the bilevel page from the gray one gives its state before erasure. Ink that
        // is here but not in _image_bin is what erasure took.
        MImage binarised;
        ASSERT_TRUE(engine._image_gray.GrayToBinary(&binarised, 6));
        const std::vector<uint8_t> gray = GrayOf(page), colour = Pixels(engine._image);
        ASSERT_EQ(colour.size(), 3 * gray.size());
        const auto ink = [](const MImage& b, long x, long y) {
            return (b.m_lpLine[y][x >> 3] & (0x80 >> (x & 7))) != 0;
        };
        size_t erased = 0, kept_in_recognised = 0, kept_in_layout = 0;
        for (size_t i = 0; i < gray.size(); ++i) {
            const long x = static_cast<long>(i % page.width), y = static_cast<long>(i / page.width);
            const bool white = colour[3 * i] == 255 && colour[3 * i + 1] == 255 && colour[3 * i + 2] == 255;
            // Pixels that came in as 255 are left out, since white in the recogniser's page says
            // nothing about them.
            const bool whitened = white && gray[i] != 255;
            if (ink(binarised, x, y) && !ink(engine._image_bin, x, y)) {
                ++erased;
                // The bool adds 0 or 1: it counts a pixel gone from the layout's page but still
                // visible to the recogniser.
                kept_in_recognised += !white;
            }
            // This is the opposite direction. A whitened pixel that never was ink, such as a pale
            // edge of a line, is allowed; one that is still ink in the layout's page is not.
            kept_in_layout += whitened && ink(engine._image_bin, x, y);
        }
        std::printf("%s: %zu pixels erased\n", c.name, erased);
        EXPECT_EQ(kept_in_recognised, 0u) << erased << " erased";
        EXPECT_EQ(kept_in_layout, 0u);
        // Without this check the two zero counts would also hold on a page where erasure did
        // nothing. It also pins that short rules and large strokes are left alone.
        EXPECT_EQ(erased > 0, c.erased);
    }
}

TEST(Intake, RefusalsLeaveNoPage) {
    // The buffer has 4096 bytes, while the capped case alone describes 20000 rows of 2500 bytes.
    // The refusal therefore has to come from the arguments, before pixels are read.
    std::vector<unsigned char> rows(64 * 64, 128);
    struct Case {
        const char* name;
        const unsigned char* buffer;
        int w, h, bits, line_bytes;
    };
    // Where only the depth is wrong, line_bytes is still the packed row for that depth: 8 pixels
    // give 16 bytes at 16 bits and 4 at 4 bits. A refusal there cannot be put down to the stride.
    const std::vector<Case> cases = {
        {"bitcount 16", rows.data(), 8, 8, 16, 16},
        {"bitcount 32", rows.data(), 8, 8, 32, 32},
        {"bitcount 4", rows.data(), 8, 8, 4, 4},
        {"width 0", rows.data(), 0, 8, 8, 8},
        {"height 0", rows.data(), 8, 0, 8, 8},
        {"negative width", rows.data(), -8, 8, 8, 8},
        {"line_bytes 0", rows.data(), 8, 8, 8, 0},
        {"negative line_bytes", rows.data(), 8, 8, 8, -8},
        {"null buffer", nullptr, 8, 8, 8, 8},
        {"above the pixel cap", rows.data(), 20000, 20000, 1, 2500},
        {"int-sized overflow", rows.data(), 1 << 30, 1 << 30, 24, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainProcess engine;
        std::vector<unsigned char> good(16 * 16, 200);
        // A good page and a region go in first, so the checks below show that a refusal clears the
        // old state instead of finding it already empty.
        ASSERT_TRUE(engine.set_image(good.data(), 16, 16, 8, 16, 0));
        engine.set_region(1, 2, 3, 4);
        EXPECT_FALSE(engine.set_image(c.buffer, c.w, c.h, c.bits, c.line_bytes, 1));
        EXPECT_TRUE(engine._image.IsEmpty());
        EXPECT_TRUE(engine._roi_regions.empty());
        EXPECT_STREQ(engine.recognize_line(0, 0, 16, 16), "");
        // Code 2 is also what the layout tests get for a page without lines, so a caller cannot
        // tell the two apart by it.
        EXPECT_EQ(engine.recognize(), 2);
        // Through the export: 1 for refused, 0 for accepted.
        EXPECT_EQ(ds_set_image_data(c.buffer, c.w, c.h, c.bits, c.line_bytes, 1), 1);
        // ds_set_image has the opposite sense to ds_set_image_data: it is true when the page is
        // accepted.
        EXPECT_FALSE(ds_set_image(c.buffer, c.w, c.h, c.bits, c.line_bytes));
    }
    // After all the refusals both exports still take a valid page.
    EXPECT_EQ(ds_set_image_data(rows.data(), 8, 8, 8, 8, 1), 0);
    EXPECT_TRUE(ds_set_image(rows.data(), 8, 8, 24, 24));
}

TEST(Intake, AFailedFileLoadLeavesNoPage) {
    TempDir dir;
    const std::string pnm = dir.file("page.pgm"), jpg = dir.file("page.jpg");
    ASSERT_TRUE(SynthPage("dpi=100 size=2x1 mode=gray8 doc=1.8x0.8 text=latin lines=2", pnm));
    // JPEG is lossy, so the checks on the loaded page cover pixel formats and width, not pixel
    // values. The width of 200 is 2 inches at 100 dpi.
    ASSERT_TRUE(RunTool("cjpeg '" + pnm + "' > '" + jpg + "'"));
    MainProcess engine;
    ASSERT_EQ(engine.load_image(jpg.c_str(), 1), 0);
    EXPECT_TRUE(engine._image.IsTrueColor());
    EXPECT_TRUE(engine._image_gray.IsGray());
    EXPECT_TRUE(engine._image_bin.IsBW());
    EXPECT_EQ(engine._image.GetWidth(), 200);
    // The cast gives both list entries the type const char*; a bare nullptr would stop the type of
    // the list from being deduced.
    for (const char* bad : {"/nonexistent.jpg", static_cast<const char*>(nullptr)}) {
        // The good page is loaded again in each round, so the null path also meets a loaded page
        // and a region.
        ASSERT_EQ(engine.load_image(jpg.c_str(), 0), 0);
        engine.set_region(0, 0, 5, 5);
        EXPECT_EQ(engine.load_image(bad, 0), 1);
        EXPECT_TRUE(engine._image.IsEmpty());
        EXPECT_TRUE(engine._image_gray.IsEmpty());
        EXPECT_TRUE(engine._image_bin.IsEmpty());
        EXPECT_TRUE(engine._roi_regions.empty());
        EXPECT_STREQ(engine.recognize_line(0, 0, 100, 100), "");
    }
}

TEST(Intake, RegionsOfInterest) {
    MainProcess engine;
    std::vector<unsigned char> rows(32 * 32, 200);
    ASSERT_TRUE(engine.set_image(rows.data(), 32, 32, 8, 32, 0));
    // No layout has run, so the line is put in by hand for get_layoutinfo to find.
    engine._line_info.push_back(REGION_INFO{RECT{1, 1, 20, 10}, 0, {}});
    engine.set_region(0, 0, 10, 10);
    ASSERT_EQ(engine._roi_regions.size(), 1u);
    EXPECT_EQ(engine._line_info.size(), 1u) << "set_region keeps the layout lines";
    long l, t, r, b;
    // Starting from 7 shows that the 0 read below was written by the call.
    int attrib = 7;
    EXPECT_TRUE(engine.get_layoutinfo(0, l, t, r, b, attrib));
    EXPECT_EQ(r, 20);
    EXPECT_EQ(attrib, 0);
    EXPECT_FALSE(engine.get_layoutinfo(1, l, t, r, b, attrib));
    EXPECT_FALSE(engine.get_layoutinfo(-1, l, t, r, b, attrib));
    // An inverted rectangle and one far outside the 32 x 32 page are both stored as given.
    // Clipping is left to the code that uses them, as run_layout does.
    const RECT regions[2] = {{5, 5, 1, 1}, {-3, 0, 900, 900}};
    engine.set_regions(regions, 2);
    ASSERT_EQ(engine._roi_regions.size(), 2u);
    EXPECT_EQ(engine._roi_regions[1].right, 900) << "used unchanged";
    // Unlike set_region, set_regions drops the layout lines.
    EXPECT_TRUE(engine._line_info.empty());
    engine.set_regions(nullptr, 0);
    EXPECT_TRUE(engine._roi_regions.empty());
    ASSERT_TRUE(engine.set_image(rows.data(), 32, 32, 8, 32, 0));
    EXPECT_TRUE(engine._roi_regions.empty());
}

// Random pages and rectangles through intake and a scripted recogniser that answers everywhere.
TEST(Intake, RandomSizesStridesDepthsAndRectangles) {
    // The script's rectangle reaches 100000 pixels each way and so holds every rectangle drawn
    // below. Empty text then comes from a rectangle that misses the page, not from a gap in the
    // script.
    EngineFolder folder(ScriptedLayer("full"), "-100000,-100000,100000,100000\tany 字\n");
    MainProcess engine;
    CaptureStdout([&] { ASSERT_EQ(engine.init_engine(folder.path().c_str()), 0); });
    std::mt19937 random(24);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 150; ++round) {
        const int bits = std::vector<int>{1, 8, 24}[pick(0, 2)];
        const int w = pick(1, 260), h = pick(1, 90);
        // One-bit rows round up to whole bytes: 9 pixels need 2.
        const int packed = bits == 1 ? (w + 7) / 8 : w * bits / 8;
        const int line_bytes = packed + pick(0, 13);
        // The buffer ends exactly with the last row's stride, so a read past it leaves the
        // allocation, where the address sanitizer can see it.
        std::vector<unsigned char> rows(static_cast<size_t>(line_bytes) * h);
        for (auto& v : rows) v = static_cast<unsigned char>(pick(0, 255));
        ASSERT_TRUE(engine.set_image(rows.data(), w, h, bits, line_bytes, pick(0, 1)));
        ASSERT_EQ(engine._image_gray.GetWidth(), w);
        for (int k = 0; k < 4; ++k) {
            const long l = pick(-50, w + 50), t = pick(-50, h + 50);
            // The right and bottom edges may fall up to 5 before the left and top ones, which
            // brings in empty and inverted rectangles.
            const long r = l + pick(-5, w + 60), b = t + pick(-5, h + 60);
            const std::string text = engine.recognize_line(l, t, r, b);
            // Text is expected only if the rectangle clipped to the page keeps a positive width
            // and height. On a page 100 wide, -10 to 5 keeps five columns and 100 to 120 keeps
            // none.
            const bool inside =
                std::min<long>(r, w) > std::max<long>(l, 0) && std::min<long>(b, h) > std::max<long>(t, 0);
            EXPECT_EQ(text, inside ? "any 字" : "")
                << l << "," << t << "," << r << "," << b << " on " << w << "x" << h;
        }
    }
    engine.uninit_engine();
}

}  // namespace

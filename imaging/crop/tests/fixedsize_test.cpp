// The fixed-size document cut: laminated cards of a given size found on generated pages, pages that do not
// fit, borders too thin to search, the set-size mode, channel conversions in and out of place, refused
// arguments, failed allocations and random layouts; the edge-profile helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ContStep.h"
#include "FailingAllocations.h"
#include "core/Memory.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCFixedSize.h"

namespace {

// A plain image of `bpp` bytes per pixel: background `bg` with a rectangle of `paper` at (x, y, w, h).
struct Image {
    // Width and height are pixels, stride is bytes. Stride exceeds width * bpp when rows carry
    // padding, so a row offset has to go through stride and never through width * bpp.
    int64_t width = 0, height = 0, stride = 0;
    int bpp = 1;
    std::vector<uint8_t> px;
    // Does no bounds check; x and y have to lie inside the image.
    const uint8_t* at(int64_t x, int64_t y) const { return px.data() + y * stride + x * bpp; }
};

// Channel k of the rectangle gets paper + 7 * k, so paper 235 becomes 235, 242, 249 and swapped
// channels would show in a byte comparison. The cast wraps above 255. The background has the same
// value in each channel, and padding bytes are filled with it too.
Image Plain(int64_t width, int64_t height, int bpp, uint8_t bg, int64_t x, int64_t y, int64_t w, int64_t h,
            uint8_t paper, int64_t pad = 0) {
    Image im;
    im.width = width;
    im.height = height;
    im.bpp = bpp;
    im.stride = width * bpp + pad;
    im.px.assign(static_cast<size_t>(im.stride * height), bg);
    // The rectangle is clipped at the right and bottom only, so x and y must not be negative. A
    // width or height of 0 draws nothing and leaves pure background.
    for (int64_t r = y; r < std::min(y + h, height); ++r)
        for (int64_t c = x; c < std::min(x + w, width); ++c)
            for (int k = 0; k < bpp; ++k)
                im.px[static_cast<size_t>(r * im.stride + c * bpp + k)] = static_cast<uint8_t>(paper + 7 * k);
    return im;
}

Image FromPage(const RenderedPage& p) {
    Image im;
    im.width = p.width;
    im.height = p.height;
    im.bpp = p.channels;
    im.stride = p.stride();
    im.px = p.px;
    return im;
}

// The sizes of one cut (inches) and its request.
struct Cut {
    // At 100 dpi the defaults describe a 337 x 213 px card with 30 px of border allowed on each
    // axis. The tests that pass a default Cut draw their card in exactly that size, so changing
    // these values means changing those images too.
    double docLong = 3.37, docShort = 2.13, borderL = 0.3, borderS = 0.3;
    long type = 0, doSetSize = 0, setWidth = 0, setHeight = 0;
    long dstSeq = -1;  // -1: the source's own
    int dpi = 100;
};

struct CutResult {
    // The starting values are ones a finished call does not leave behind, so a field the call
    // never wrote can be told from one it set to 0.
    long ret = 1, status = 1, width = -1, height = -1;
    void* out = nullptr;
};

// Gray is order 0, 3 bytes per pixel order 1, anything else order 2. RunCut also uses this as the
// output order when dstSeq is negative, which makes the default cut a conversion-free one.
long SourceSeq(const Image& im) {
    return im.bpp == 1 ? 0 : im.bpp == 3 ? 1 : 2;
}

// With `given` null the library allocates the output, and the caller has to release r.out with
// FreeMemory after a success. With `given` set, the block stays the caller's and must not be freed
// that way.
CutResult RunCut(const Image& im, const Cut& c, void* given = nullptr) {
    CutResult r;
    r.out = given;
    // The two zeros after the output order switch off a caller-chosen output row length, so output
    // rows come out packed. The one dpi value serves both axes.
    r.ret = cdcLaminatorFixedSize(im.px.data(), &r.out, im.bpp * 8, SourceSeq(im), im.width, im.height,
                                  c.docLong, c.docShort, c.borderL, c.borderS, im.stride,
                                  c.dstSeq < 0 ? SourceSeq(im) : c.dstSeq, 0, 0, &r.width, &r.height, c.dpi,
                                  c.dpi, c.type, c.doSetSize, c.setWidth, c.setHeight, &r.status);
    return r;
}

struct Rect {
    int64_t doc = -1, x = -1, y = -1, w = -1, h = -1;
    long ret = 1, status = 1;
};

// Runs the same search as RunCut without producing pixels, which lets a test compare the reported
// rectangle with the one actually cut. The -1 and 1 defaults again expose outputs that were not
// written.
Rect Locate(const Image& im, const Cut& c, long clip = 0) {
    Rect r;
    r.ret = cdcGetLaminatorFixedSize(im.px.data(), im.bpp * 8, SourceSeq(im), im.width, im.height, im.stride,
                                     &r.doc, &r.x, &r.y, &r.w, &r.h, c.dpi, c.dpi, c.docLong, c.docShort,
                                     c.borderL, c.borderS, clip, c.type, &r.status);
    return r;
}

// True when the output (rows `stride` apart) holds the source window (x, y, w, h) unchanged.
bool HoldsWindow(const CutResult& r, const Image& im, int64_t x, int64_t y) {
    const auto* o = static_cast<const uint8_t*>(r.out);
    // Output rows are read as packed, width * bpp bytes each, while im.at steps by the source's
    // own stride. The comparison therefore holds only for a cut that keeps the pixel layout, and
    // the window has to lie inside the source because nothing here checks it.
    const size_t row = static_cast<size_t>(r.width * im.bpp);
    for (int64_t j = 0; j < r.height; ++j)
        if (std::memcmp(o + static_cast<size_t>(j) * row, im.at(x, y + j), row) != 0) return false;
    return true;
}

TEST(FixedSizeCut, LaminatedCardOfAGivenSizeIsFoundOnBothBackgrounds) {
    struct Case {
        const char* background;
        const char* mode;
        int dpi;
        const char* card;  // laminated card and its turn
        double w, h;       // as it lies, inches
        double ox, oy;     // offset, inches
    } cases[] = {
        {"20", "gray8", 200, "laminated,3.37x2.13", 3.37, 2.13, 0.18, 0.2},
        {"250", "rgb8", 300, "laminated,3.37x2.13", 3.37, 2.13, 0.22, 0.12},
        {"20", "rgb8", 300, "laminated,3.37x2.13,90", 2.13, 3.37, 0.15, 0.2},
        {"250", "gray8", 200, "laminated,4x3,90", 3, 4, 0.2, 0.16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.background) + " " + c.mode + " " + c.card + " " + std::to_string(c.dpi));
        RenderedPage page;
        // The page is 0.4 in wider and 0.36 in taller than the card. With an offset of 0.18 in,
        // 0.22 in remain on the right; in each case all four margins stay below the 0.3 in border
        // that Cut allows.
        const std::string size = std::to_string(c.w + 0.4) + "x" + std::to_string(c.h + 0.36);
        const std::string offset = std::to_string(c.ox) + "x" + std::to_string(c.oy);
        ASSERT_TRUE(Render({"dpi=" + std::to_string(c.dpi), "size=" + size, std::string("mode=") + c.mode,
                            std::string("background=") + c.background, "paper=235",
                            std::string("card=") + c.card, "offset=" + offset, "seed=3"},
                           &page));
        const Image im = FromPage(page);
        Cut cut;
        // The document size is given as long and short side, however the card lies. The turned
        // card of 2.13 x 3.37 in still passes docLong 3.37, so the search has to find the
        // orientation by itself.
        cut.docLong = std::max(c.w, c.h);
        cut.docShort = std::min(c.w, c.h);
        cut.dpi = c.dpi;
        const double x = c.ox * c.dpi, y = c.oy * c.dpi, w = c.w * c.dpi, h = c.h * c.dpi;
        // The search runs at 100 dpi: 2 of its pixels.
        const double tolerance = 2 * c.dpi / 100.0;
        const Rect r = Locate(im, cut);
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.doc, 1);
        EXPECT_NEAR(r.x, x, tolerance);
        EXPECT_NEAR(r.y, y, tolerance);
        EXPECT_NEAR(r.w, w, tolerance);
        EXPECT_NEAR(r.h, h, tolerance);
        CutResult out = RunCut(im, cut);
        // This has to stop the test on failure, since the lines below read through out.out.
        ASSERT_EQ(out.ret, 0);
        EXPECT_EQ(out.status, 0);
        // Only the position on the page has a tolerance. The cut must use exactly the rectangle
        // Locate reported and copy its pixels unchanged.
        EXPECT_EQ(out.width, r.w);
        EXPECT_EQ(out.height, r.h);
        EXPECT_TRUE(HoldsWindow(out, im, r.x, r.y));
        FreeMemory(out.out);
    }
}

TEST(FixedSizeCut, PagesThatDoNotFitTheDocumentComeOutUnchanged) {
    // An A4 page is far beyond a card with its border; a page narrower than the card is below it.
    const struct {
        const char* name;
        Image im;
    } cases[] = {
        {"A4 page", Plain(827, 1169, 3, 20, 40, 40, 700, 1000, 235)},
        {"narrower than the card", Plain(300, 200, 1, 20, 10, 10, 280, 180, 235)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t doc = -1, type = -1, x = -1, y = -1, w = -1, h = -1;
        // With its borders the card spans at most 3.97 in, or 397 px at 100 dpi, against a page
        // 827 px wide; the other page has 300 px where the card needs 337. The core reports this
        // as 106 with the whole page as rectangle, while the cut below treats the same outcome as
        // success and copies the page.
        EXPECT_EQ(
            LMLaminatorFixedSize(c.im.px.data(), 8, c.im.bpp, SourceSeq(c.im), c.im.width, c.im.height, 3.37,
                                 2.13, 0.3, 0.3, c.im.stride, 100, 100, 0, &doc, &type, &x, &y, &w, &h, 0, 0),
            106);
        EXPECT_EQ(doc, 0);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(w, c.im.width);
        EXPECT_EQ(h, c.im.height);
        CutResult r = RunCut(c.im, Cut{});
        ASSERT_EQ(r.ret, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.width, c.im.width);
        EXPECT_EQ(r.height, c.im.height);
        EXPECT_TRUE(HoldsWindow(r, c.im, 0, 0));
        FreeMemory(r.out);
    }
}

TEST(FixedSizeCut, DetectionBorderBelowFourHundredthsIsNeverSearched) {
    // The card lies 3 px (0.03 in) from each edge; borders of 0.05 in find it, 0.03 in on either axis not.
    const Image im = Plain(350, 225, 1, 20, 3, 3, 344, 219, 235);
    // The card is 344 x 219 px on a 350 x 225 page, leaving 3 px on every side. Either axis below
    // 0.04 in is enough to stop the search, and 0.039 probes just under that limit.
    const struct {
        double borderL, borderS;
        int64_t found;
    } cases[] = {{0.05, 0.05, 1}, {0.03, 0.05, 0}, {0.05, 0.03, 0}, {0.039, 0.039, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.borderL);
        Cut cut;
        cut.docLong = 3.44;
        cut.docShort = 2.19;
        cut.borderL = c.borderL;
        cut.borderS = c.borderS;
        const Rect r = Locate(im, cut);
        // A search that is not made is no error: the call returns 0 with doc 0 and the full page
        // as rectangle.
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.doc, c.found);
        if (c.found) {
            EXPECT_NEAR(r.x, 3, 1);
            EXPECT_NEAR(r.w, 344, 2);
        } else {
            EXPECT_EQ(r.w, im.width);
            EXPECT_EQ(r.h, im.height);
        }
    }
}

TEST(FixedSizeCut, SetSizeCentresOnTheCardOrKeepsTheFoundRectangle) {
    // A card near the left edge, and one near the right edge that a wide set size pushes past the image.
    const Image left = Plain(380, 260, 3, 20, 20, 25, 337, 213, 235);
    const Image right = Plain(380, 260, 3, 20, 28, 25, 337, 213, 235);
    // A set size is used only if it is positive, no larger than the source and still inside it
    // after centring. For the last case, (370 - 337) / 2 = 16 moves x from 28 to 12, and 12 + 370
    // = 382 passes the 380 px width, so the found rectangle is kept.
    const struct {
        const char* name;
        const Image* im;
        long setW, setH;
        bool centred;
    } cases[] = {
        {"fits", &left, 345, 221, true},
        {"wider than the source", &left, 381, 221, false},
        {"zero height", &left, 345, 0, false},
        {"past the right edge once centred", &right, 370, 221, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect f = Locate(*c.im, Cut{});
        ASSERT_EQ(f.doc, 1);
        // The cases rely on the card being found near its drawn width. The last one passes the
        // right edge by only 2 px, so a badly wrong width would test something else.
        ASSERT_NEAR(f.w, 337, 4);
        Cut cut;
        cut.doSetSize = 1;
        cut.setWidth = c.setW;
        cut.setHeight = c.setH;
        CutResult r = RunCut(*c.im, cut);
        ASSERT_EQ(r.ret, 0);
        EXPECT_EQ(r.status, 0);
        // The set size grows evenly around the found card: 345 against 337 moves x left by 4, from
        // 20 to 16. The division truncates, so an odd difference puts the extra pixel on the right
        // or bottom. HoldsWindow compares exactly, so this rounding has to match the library's.
        const int64_t x = c.centred ? f.x - (c.setW - f.w) / 2 : f.x,
                      y = c.centred ? f.y - (c.setH - f.h) / 2 : f.y;
        EXPECT_EQ(r.width, c.centred ? c.setW : f.w);
        EXPECT_EQ(r.height, c.centred ? c.setH : f.h);
        EXPECT_TRUE(HoldsWindow(r, *c.im, x, y));
        FreeMemory(r.out);
    }
}

TEST(FixedSizeCut, ChannelConversions) {
    // Pixel bytes 10, 20, 30 (and 40): the output bytes for each source layout and output order.
    const struct {
        int bpp;
        long srcSeq, dstSeq;
        std::vector<uint8_t> pixel;
    } cases[] = {
        {3, 1, 2, {10, 20, 30, 10}},  // the fourth byte repeats the first
        {3, 2, 4, {30, 20, 10, 10}},  // a 4-byte order on 3 bytes: no byte read past the pixel
        {3, 1, 3, {30, 20, 10}},     {3, 3, 4, {10, 20, 30, 10}}, {4, 2, 1, {10, 20, 30}},
        {4, 2, 5, {40, 10, 20, 30}}, {4, 5, 2, {20, 30, 40, 10}}, {4, 4, 2, {30, 20, 10, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " " << c.srcSeq << " -> " << c.dstSeq);
        Image im;
        // The image has one uniform colour and so no card edges to find. It comes out whole, which
        // leaves the byte order as the only thing that can differ.
        im.width = 350;
        im.height = 220;
        im.bpp = c.bpp;
        im.stride = im.width * c.bpp;
        im.px.resize(static_cast<size_t>(im.stride * im.height));
        // The stride has no padding, so i % bpp is the channel number in every row. Three-byte
        // pixels become 10, 20, 30 and four-byte pixels 10, 20, 30, 40.
        for (size_t i = 0; i < im.px.size(); ++i) im.px[i] = static_cast<uint8_t>(10 * (i % c.bpp + 1));
        void* out = nullptr;
        long w = 0, h = 0, status = 1;
        ASSERT_EQ(
            cdcLaminatorFixedSize(im.px.data(), &out, c.bpp * 8, c.srcSeq, im.width, im.height, 3.37, 2.13,
                                  0.3, 0.3, im.stride, c.dstSeq, 0, 0, &w, &h, 100, 100, 0, 0, 0, 0, &status),
            0);
        ASSERT_EQ(w, im.width);
        ASSERT_EQ(h, im.height);
        const auto* o = static_cast<const uint8_t*>(out);
        // The expected pixel's length also gives the output's bytes per pixel, 3 or 4, and thereby
        // the step through the packed output.
        const size_t n = c.pixel.size();
        // Checking every 997th of the 77000 pixels takes 78 samples. As 997 is not a multiple of
        // the 350 px width, the samples fall in changing columns instead of running down one.
        for (int64_t i = 0; i < w * h; i += 997)
            EXPECT_EQ(std::vector<uint8_t>(o + i * n, o + (i + 1) * n), c.pixel) << i;
        FreeMemory(out);
    }
}

TEST(FixedSizeCut, InPlaceCutsUnlessTheOutputIsLarger) {
    Image im = Plain(380, 260, 3, 20, 20, 25, 337, 213, 235);
    // Rows that differ, too little to make edges.
    for (int64_t y = 0; y < im.height; ++y)
        for (int64_t x = 0; x < im.width; ++x)
            im.px[static_cast<size_t>(y * im.stride + x * 3 + 2)] += (x + 2 * y) % 3;
    // The in-place cut overwrites im, so the expected pixels and the expected rectangle both have
    // to come from this untouched copy.
    const Image before = im;
    // Same layout: the card moves to the top-left of the caller's own block.
    void* out = im.px.data();
    long w = 0, h = 0, status = 1;
    ASSERT_EQ(cdcLaminatorFixedSize(im.px.data(), &out, 24, 1, im.width, im.height, 3.37, 2.13, 0.3, 0.3,
                                    im.stride, 1, 0, 0, &w, &h, 100, 100, 0, 0, 0, 0, &status),
              0);
    EXPECT_EQ(out, im.px.data());
    const Rect f = Locate(before, Cut{});
    ASSERT_EQ(f.doc, 1);
    ASSERT_EQ(w, f.w);
    ASSERT_EQ(h, f.h);
    // The result is packed in the caller's block at w * 3 bytes per row, while the source rows
    // were 1140 bytes apart. For a card found at (20, 25) with width 337, row 1 moves from byte 26
    // * 1140 + 60 = 29700 to byte 1011.
    for (int64_t y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(im.px.data() + y * w * 3, before.at(f.x, f.y + y), static_cast<size_t>(w * 3)),
                  0)
            << y;
    // 24 to 32 bits in place would write over pixels not yet read: refused, the caller's block kept.
    im = before;
    // The pointer is taken again because assigning to the vector may move its storage.
    out = im.px.data();
    status = 1;
    // A 32-bit pixel 1 would fill bytes 4 to 7 while the 24-bit pixel 2 starts at byte 6. The
    // refusal has to come before anything is written, which the comparison of the whole block with
    // the copy confirms.
    EXPECT_EQ(cdcLaminatorFixedSize(im.px.data(), &out, 24, 1, im.width, im.height, 3.37, 2.13, 0.3, 0.3,
                                    im.stride, 2, 0, 0, &w, &h, 100, 100, 0, 0, 0, 0, &status),
              -4002);
    EXPECT_EQ(status, -1006);
    EXPECT_EQ(out, im.px.data());
    EXPECT_EQ(im.px, before.px);
    // The source a region of the caller's block below its start: the same layout moves up as a separate
    // output shows it, a larger pixel is refused as in place.
    for (const long dstSeq : {1L, 2L}) {
        SCOPED_TRACE(dstSeq);
        // The region starts two rows down and one pixel in, at byte 2 * 1140 + 3 = 2283. Being one
        // pixel narrower and two rows shorter with the stride kept, it ends exactly at the end of
        // the block. Each call overwrites the shared w, h and status.
        auto cut = [&](const uint8_t* region, void** to) {
            status = 1;
            return cdcLaminatorFixedSize(region, to, 24, 1, im.width - 1, im.height - 2, 3.37, 2.13, 0.3, 0.3,
                                         im.stride, dstSeq, 0, 0, &w, &h, 100, 100, 0, 0, 0, 0, &status);
        };
        // The same region is first cut from the copy into a separate block. These bytes are the
        // reference for the in-place run, and they are copied into a vector so that the library's
        // block can be released before it.
        void* apart = nullptr;
        ASSERT_EQ(cut(before.px.data() + 2 * before.stride + 3, &apart), 0);
        const std::vector<uint8_t> expected(static_cast<uint8_t*>(apart),
                                            static_cast<uint8_t*>(apart) + w * h * (dstSeq == 1 ? 3 : 4));
        FreeMemory(apart);
        im = before;
        out = im.px.data();
        const long r = cut(im.px.data() + 2 * im.stride + 3, &out);
        EXPECT_EQ(out, im.px.data());
        if (dstSeq == 1) {
            // Only the bytes the output occupies are compared; what remains in the block behind
            // them is not specified here.
            ASSERT_EQ(r, 0);
            EXPECT_EQ(std::vector<uint8_t>(im.px.data(), im.px.data() + expected.size()), expected);
        } else {
            EXPECT_EQ(r, -4002);
            EXPECT_EQ(status, -1006);
            EXPECT_EQ(im.px, before.px);
        }
    }
}

TEST(FixedSizeCut, RefusedArguments) {
    const Image im = Plain(380, 260, 1, 20, 20, 25, 337, 213, 235);
    // The cases fill these fields by position, so adding or reordering a field silently shifts the
    // values of every row in the table.
    struct Args {
        const uint8_t* src;
        bool nullDst, nullWidth;
        long bits, srcSeq, width, height, bpl, dstSeq, doSetBpl, setBpl, res;
    };
    const Args good{im.px.data(), false, false, 8, 0, 380, 260, 380, 0, 0, 0, 100};
    // Each row breaks one rule and keeps the others. The 24-bit rows use 126 px because 378 bytes
    // fit the 380-byte source rows, and the 16-bit row uses 190 px for the same reason. In the
    // last row 380 bytes are enough for the source, but 126 pixels of 4 bytes need 504.
    const struct {
        const char* name;
        Args a;
        long ret, status;
    } cases[] = {
        {"null source", {nullptr, false, false, 8, 0, 380, 260, 380, 0, 0, 0, 100}, -4003, -1013},
        {"null output address", {im.px.data(), true, false, 8, 0, 380, 260, 380, 0, 0, 0, 100}, -4003, -1013},
        {"null width out", {im.px.data(), false, true, 8, 0, 380, 260, 380, 0, 0, 0, 100}, -4003, -1013},
        {"16 bits", {im.px.data(), false, false, 16, 0, 190, 260, 380, 0, 0, 0, 100}, -4002, -1006},
        {"order 6", {im.px.data(), false, false, 8, 6, 380, 260, 380, 0, 0, 0, 100}, -4002, -1006},
        {"zero width", {im.px.data(), false, false, 8, 0, 0, 260, 380, 0, 0, 0, 100}, -4003, -1007},
        {"zero resolution", {im.px.data(), false, false, 8, 0, 380, 260, 380, 0, 0, 0, 0}, -4003, -1007},
        {"short source rows", {im.px.data(), false, false, 8, 0, 380, 260, 379, 0, 0, 0, 100}, -4003, -1007},
        {"short set rows", {im.px.data(), false, false, 8, 0, 380, 260, 380, 0, 1, 379, 100}, -4003, -1007},
        {"gray to colour", {im.px.data(), false, false, 8, 0, 380, 260, 380, 1, 0, 0, 100}, -4002, -1006},
        {"colour to gray", {im.px.data(), false, false, 24, 1, 126, 260, 380, 0, 0, 0, 100}, -4002, -1006},
        {"resolution 40", {im.px.data(), false, false, 8, 0, 380, 260, 380, 0, 0, 0, 40}, -4002, -1014},
        {"set rows too short for the output",
         {im.px.data(), false, false, 24, 1, 126, 260, 380, 2, 1, 380, 100},
         -4003,
         -1007},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Args& a = c.a;
        void* out = nullptr;
        // A status of 1 is none of the expected codes, so a refusal that forgot to set it would
        // show.
        long w = -1, h = -1, status = 1;
        const long r =
            cdcLaminatorFixedSize(a.src, a.nullDst ? nullptr : &out, a.bits, a.srcSeq, a.width, a.height,
                                  3.37, 2.13, 0.3, 0.3, a.bpl, a.dstSeq, a.doSetBpl, a.setBpl,
                                  a.nullWidth ? nullptr : &w, &h, a.res, a.res, 0, 0, 0, 0, &status);
        EXPECT_EQ(r, c.ret);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, nullptr);
    }
    // A null status pointer: -4003 and nothing else written.
    void* out = nullptr;
    long w = -1, h = -1;
    EXPECT_EQ(cdcLaminatorFixedSize(good.src, &out, 8, 0, 380, 260, 3.37, 2.13, 0.3, 0.3, 380, 0, 0, 0, &w,
                                    &h, 100, 100, 0, 0, 0, 0, nullptr),
              -4003);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    // A size below an inch is not a document the search takes.
    Cut small;
    small.docShort = 0.9;
    const CutResult r = RunCut(im, small);
    EXPECT_EQ(r.ret, -4002);
    EXPECT_EQ(r.status, -1014);
    EXPECT_EQ(r.out, nullptr);
    // RunCut starts the width at -1, so this refusal does write the size outputs, unlike the call
    // with a null status pointer above.
    EXPECT_EQ(r.width, 0);
}

TEST(FixedSizeCut, CoreKindsAndChecks) {
    const Image im = Plain(380, 260, 3, 20, 20, 25, 337, 213, 235);
    // The single res value is passed for both axes. nullX withholds one required output, whereas
    // the document type output is null in every case of this test and is accepted so.
    struct Args {
        int bitsPerSample, bytes, seq;
        int64_t width, stride, res;
        bool nullX;
        int kind;
    };
    const struct {
        const char* name;
        Args a;
        int result;
        int64_t doc;
    } cases[] = {
        {"kind 0", {8, 3, 1, 380, 1140, 100, false, 0}, 1, 1},
        {"kind 2: nothing searched", {8, 3, 1, 380, 1140, 100, false, 2}, 1, 0},
        {"kind 4", {8, 3, 1, 380, 1140, 100, false, 4}, -2, 0},
        {"16-bit samples", {16, 3, 1, 380, 1140, 100, false, 0}, -4, 0},
        {"order 6", {8, 3, 6, 380, 1140, 100, false, 0}, -4, 0},
        {"2 bytes per pixel", {8, 2, 1, 380, 1140, 100, false, 0}, -4, 0},
        {"zero width", {8, 3, 1, 0, 1140, 100, false, 0}, -2, 0},
        {"zero stride", {8, 3, 1, 380, 0, 100, false, 0}, -2, 0},
        {"null X", {8, 3, 1, 380, 1140, 100, true, 0}, -2, 0},
        {"resolution 49", {8, 3, 1, 380, 1140, 49, false, 0}, -4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Args& a = c.a;
        int64_t doc = -1, x = -1, y = -1, w = -1, h = -1;
        const int r = LMLaminatorFixedSize(im.px.data(), a.bitsPerSample, a.bytes, a.seq, a.width, 260, 3.37,
                                           2.13, 0.3, 0.3, a.stride, a.res, a.res, 0, &doc, nullptr,
                                           a.nullX ? nullptr : &x, &y, &w, &h, 0, a.kind);
        EXPECT_EQ(r, c.result);
        // The outputs are checked only after result 1; the refusals -2 and -4 promise nothing here
        // about doc or the rectangle.
        if (r != 1) continue;
        EXPECT_EQ(doc, c.doc);
        if (c.doc == 0) {
            EXPECT_EQ(x, 0);
            EXPECT_EQ(w, 380);
            EXPECT_EQ(h, 260);
        } else {
            EXPECT_NEAR(x, 20, 2);
            EXPECT_NEAR(y, 25, 2);
        }
    }
}

TEST(FixedSizeCut, EveryAllocationFailingInTurnLeavesNothing) {
    const Image im = Plain(380, 260, 3, 20, 20, 25, 337, 213, 235);
    // Working blocks of the search.
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        // Makes the nth working allocation fail, with nth rising by one each round. The loop ends
        // in the first round where the cut finishes without reaching its nth allocation.
        cdcFailInternalAllocation(nth);
        CutResult r = RunCut(im, Cut{});
        // The pending state has to be read before the next line disarms the failure. Without
        // disarming, a failure not yet used up would strike a later allocation.
        const bool failed = !cdcFailInternalAllocationPending();
        cdcFailInternalAllocation(0);
        if (!failed) {
            EXPECT_EQ(r.ret, 0);
            // The first successful round is one past the number of allocations made, so nth above
            // 3 means at least three of them were made to fail in turn.
            EXPECT_GT(nth, 3) << "the search allocates its planes and counts";
            FreeMemory(r.out);
            break;
        }
        EXPECT_EQ(r.ret, -4001);
        EXPECT_EQ(r.status, -1012);
        EXPECT_EQ(r.out, nullptr);
        EXPECT_EQ(r.width, 0);
    }
    // The output block.
    nAllocations = 0;
    // Fails the first allocation on the output side, after the search itself has succeeded. The
    // live count taken before the call must be unchanged afterwards, so nothing may stay
    // allocated.
    nFailAt = 1;
    const int live = nLive;
    CutResult r = RunCut(im, Cut{});
    nFailAt = 0;
    EXPECT_EQ(r.ret, -4001);
    EXPECT_EQ(r.status, -1012);
    EXPECT_EQ(r.out, nullptr);
    EXPECT_EQ(nLive, live);
    // A caller's block stays where it is when the search fails.
    std::vector<uint8_t> mine(static_cast<size_t>(im.stride * im.height));
    cdcFailInternalAllocation(1);
    r = RunCut(im, Cut{}, mine.data());
    cdcFailInternalAllocation(0);
    EXPECT_EQ(r.ret, -4001);
    // The block belongs to the vector, so the failure path may neither release it nor clear the
    // pointer, whereas a null output stays null.
    EXPECT_EQ(r.out, mine.data());
}

TEST(FixedSizeCut, RandomLayoutsStayInsideTheirBlocks) {
    // The fixed seed repeats the run with one standard library. Another may map the distribution
    // differently, and the order in which several picks within one call are evaluated is not fixed
    // either, so a failing round may not recur elsewhere.
    std::mt19937 rng(40);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int bytes[3] = {1, 3, 4};
    for (int i = 0; i < 60; ++i) {
        const int bpp = bytes[pick(0, 2)];
        const int64_t w = pick(1, 500), h = pick(1, 400), pad = pick(0, 9);
        // The rectangle starts inside the image and may be empty or run over its edges, where
        // Plain clips it. The page itself can be as small as 1 x 1.
        Image im = Plain(w, h, bpp, static_cast<uint8_t>(pick(0, 255)), pick(0, static_cast<int>(w) - 1),
                         pick(0, static_cast<int>(h) - 1), pick(0, static_cast<int>(w) / 2),
                         pick(0, static_cast<int>(h) / 2), static_cast<uint8_t>(pick(0, 255)), pad);
        // An exact-size copy, so that any read past the last row is caught (a shrinking resize keeps
        // the larger block).
        im.px = std::vector<uint8_t>(im.px.begin(), im.px.begin() + (im.stride * (h - 1) + w * bpp));
        // Gray keeps order 0 on both sides because conversions between gray and colour are
        // refused. Order 5 is drawn as a source only for 4-byte pixels, but as an output for
        // 3-byte ones too.
        const long srcSeq = bpp == 1 ? 0 : bpp == 3 ? pick(1, 4) : pick(1, 5);
        const long dstSeq = bpp == 1 ? 0 : pick(1, 5);
        const long types[3] = {0, 1, 3};
        const long type = types[pick(0, 2)];
        // Starts at 50 because CoreKindsAndChecks shows 49 being refused, so the rounds are not
        // spent on that refusal.
        const int dpi = pick(50, 320);
        SCOPED_TRACE(testing::Message() << i << ": " << w << "x" << h << " bpp " << bpp << " seq " << srcSeq
                                        << "->" << dstSeq << " type " << type << " dpi " << dpi);
        void* out = nullptr;
        long ow = -1, oh = -1, status = 1;
        // The draws cross the limits on purpose: the short side may exceed the long one, borders
        // run from 0 to 0.4 in around the 0.04 in limit, and set sizes may be negative, zero or
        // larger than the page.
        const long r = cdcLaminatorFixedSize(
            im.px.data(), &out, bpp * 8, srcSeq, w, h, pick(100, 400) / 100.0, pick(100, 300) / 100.0,
            pick(0, 40) / 100.0, pick(0, 40) / 100.0, im.stride, dstSeq, 0, 0, &ow, &oh, dpi, dpi, type,
            pick(0, 1), pick(-5, 500), pick(-5, 400), &status);
        if (r == 0) {
            EXPECT_GE(ow, 1);
            // Holds for set sizes too, since one larger than the source is ignored and the output
            // is never padded beyond the page.
            EXPECT_LE(ow, w);
            EXPECT_GE(oh, 1);
            EXPECT_LE(oh, h);
            EXPECT_NE(out, nullptr);
            FreeMemory(out);
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
}

TEST(FixedSizeProfiles, DocumentPatternEnds) {
    // Filled with 9 so that an element the call leaves unwritten is told from a written 0.
    std::vector<int32_t> a(8, 9), b(5, 9);
    // The ends follow the other array's length times the ratio: 5 * 20 = 100 for a and 8 * 20 =
    // 160 for b. Everything between them is zero.
    EXPECT_EQ(cdcSetLFSDocPattern(0, 7, a.data(), 8, b.data(), 5, 20.0, 50), 1);
    EXPECT_EQ(a, (std::vector<int32_t>{100, 0, 0, 0, 0, 0, 0, 100}));
    EXPECT_EQ(b, (std::vector<int32_t>{160, 0, 0, 0, 160}));
    EXPECT_EQ(cdcSetLFSDocPattern(3, 0, a.data(), 8, b.data(), 5, 1.0, 50), 1);
    // With ratio 1.0 the product is only 5, so the end is raised to 50.
    EXPECT_EQ(a.front(), 50);  // the minimum
    const struct {
        int kind, lengthA, minimum;
        double ratio;
    } refused[] = {{4, 8, 50, 1.0}, {0, 0, 50, 1.0}, {0, 8, 49, 1.0}, {0, 8, 50, -0.1}};
    for (const auto& c : refused)
        EXPECT_EQ(cdcSetLFSDocPattern(c.kind, 0, a.data(), c.lengthA, b.data(), 5, c.ratio, c.minimum), -2)
            << c.kind;
    EXPECT_EQ(cdcSetLFSDocPattern(0, 0, nullptr, 8, b.data(), 5, 1.0, 50), -2);
}

TEST(FixedSizeProfiles, HistogramPosition) {
    // A profile with borders of 60 and 80 at 12 and 31: a pattern of length 20 with ends of 50 sits at shift
    // 12 forwards; read reversed, at 40 - 1 - 31 = 8.
    std::vector<int32_t> profile(40, 1);
    profile[12] = 60;
    profile[31] = 80;
    std::vector<int32_t> pattern(20, 0);
    pattern.front() = pattern.back() = 50;
    // A border matches when it reaches the pattern's end value. The left border of 60 fails 70,
    // and 90 is above both borders in either direction. Adding the profile to itself gives 120 and
    // 160, which reach 110. Direction 0 may match either way and reports the forward one here.
    const struct {
        int direction;
        const int32_t* b;
        int32_t endValue;
        int found, dir, position;
    } cases[] = {
        {1, nullptr, 50, 1, 1, 12},         {-1, nullptr, 50, 1, -1, 8}, {0, nullptr, 50, 1, 1, 12},
        {1, nullptr, 70, 0, 0, 0},           // the left border does not reach the pattern's value
        {0, nullptr, 90, 0, 0, 0},           // nor either way
        {1, profile.data(), 110, 1, 1, 12},  // with B added the profile is doubled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.endValue);
        // The ends are set anew for each case, replacing the 50 from above.
        pattern.front() = pattern.back() = c.endValue;
        int found = -1, dir = -9, pos = -99, size = -1;
        ASSERT_EQ(cdcDetectHistPosition(profile.data(), c.b, 40, c.direction, pattern.data(), 20, 0, 0, 100,
                                        &found, &dir, &pos, &size),
                  1);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(pos, c.position);
        // The size is the pattern's length even when nothing was found, while direction and
        // position are then 0.
        EXPECT_EQ(size, 20);
    }
    // A shift limit below the border's shift leaves it unseen.
    int found = -1, dir = 0, pos = 0, size = 0;
    pattern.front() = pattern.back() = 50;
    // The limit of 11 stops just short of the border at 12. The cases above pass 0 and still find
    // shift 12, so 0 does not restrict the search. Not finding the pattern is still result 1; only
    // found tells the difference.
    EXPECT_EQ(cdcDetectHistPosition(profile.data(), nullptr, 40, 1, pattern.data(), 20, 11, 0, 100, &found,
                                    &dir, &pos, &size),
              1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(cdcDetectHistPosition(profile.data(), nullptr, 40, 2, pattern.data(), 20, 0, 0, 100, &found,
                                    &dir, &pos, &size),
              -2);
    // A profile of 10 cannot hold a pattern of 20, so this is refused with -2 instead of being
    // reported as not found.
    EXPECT_EQ(cdcDetectHistPosition(profile.data(), nullptr, 10, 1, pattern.data(), 20, 0, 0, 100, &found,
                                    &dir, &pos, &size),
              -2);
    EXPECT_EQ(cdcDetectHistPosition(profile.data(), nullptr, 40, 1, pattern.data(), 20, 0, 0, 40, &found,
                                    &dir, &pos, &size),
              -2);
}

}  // namespace

// ID-card recognition on generated cards (front and rear, four orientations, 200 and 300 dpi, with and
// without the clear border), the images it refuses, the background's chrominance threshold, the data lines,
// the size table, failing working allocations and random layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "SynthPage.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "core/Memory.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCIDCard.h"
#include "crop/CDCResizeImage.h"

#define FAILING_ALLOCATIONS_INTERNAL
#include "FailingAllocations.h"
#include "TestRegex.h"

namespace {

// Sides are doubles because the generated corners need not fall on whole pixels. x1 and y1 are the
// far edges, so the tests compare them with x + w and y + h.
struct Box {
    double x0, y0, x1, y1;
};

// An RGB page and the bounding box of its card's corners (page pixels).
struct CardPage {
    int width = 0, height = 0, dpi = 0;
    std::vector<uint8_t> rgb;
    Box card{};
};

// Pulls four [x, y] pairs that follow `key` out of the truth text and keeps only their extremes.
// The order of the corners therefore does not matter, and a turned card needs no special handling.
// The coordinates sit at m[1 + 2i] and m[2 + 2i], because m[0] is not one of them.
Box CornersBox(const std::string& truth, const std::string& key) {
    const std::string num = "\\s*(-?[0-9.eE+-]+)\\s*";
    const std::string pt = "\\[" + num + "," + num + "\\]";
    const std::vector<std::string> m =
        orlix_test::RegexGroups(truth, "\"" + key + "\"\\s*:\\s*\\[\\s*" + pt + "\\s*,\\s*" + pt +
                                           "\\s*,\\s*" + pt + "\\s*,\\s*" + pt);
    // The box starts inverted so that the first corner replaces all four sides. It is also what
    // comes back when the key is not matched, and then every position check against it fails by a
    // wide margin.
    Box b{1e9, 1e9, -1e9, -1e9};
    if (m.empty()) return b;
    for (int i = 0; i < 4; ++i) {
        const double x = std::stod(m[1 + 2 * i]), y = std::stod(m[2 + 2 * i]);
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x),
        b.y1 = std::max(b.y1, y);
    }
    return b;
}

// A generated page with an ID card `margin` inches from each edge on a dark scanner background.
CardPage RenderCard(bool rear, int turn, int dpi, bool border, double margin = 0.1,
                    const std::string& paper = "235,228,200", std::vector<std::string> extra = {}) {
    // The clear border adds 0.1 inch on each side of the 3.14 x 1.89 inch card. With the default
    // margin the page is 3.34 x 2.09 inches without it and 3.54 x 2.29 with it, which at the 100
    // dpi working scale is about 334 x 209 and 354 x 229, inside the limits checked in
    // SizeWindowLimits.
    const double rim = border ? 0.1 : 0.0;
    double w = 3.14 + 2 * rim + 2 * margin, h = 1.89 + 2 * rim + 2 * margin;
    // A quarter turn stands the card upright, so the page must swap its sides as well or the card
    // would not fit.
    if (turn == 90 || turn == 270) std::swap(w, h);
    char size[64], offset[64];
    std::snprintf(size, sizeof size, "size=%.4fx%.4f", w, h);
    std::snprintf(offset, sizeof offset, "offset=%.4fx%.4f", margin, margin);
    std::string card = std::string("card=id,") + (rear ? "rear" : "front") + "," + std::to_string(turn);
    if (border) card += ",border";
    std::vector<std::string> k = {
        "dpi=" + std::to_string(dpi), size, "mode=rgb8", "background=20", "paper=" + paper, card, offset};
    k.insert(k.end(), extra.begin(), extra.end());
    auto page = synth::Page::FromKeywords(k);
    CardPage p;
    p.width = static_cast<int>(page->geometry().width);
    p.height = static_cast<int>(page->geometry().height);
    p.dpi = dpi;
    p.rgb.resize(size_t(p.width) * p.height * 3);
    // This has to be EXPECT, since the ASSERT macros return without a value and cannot be used in
    // a function that returns a page.
    EXPECT_TRUE(page->ReadRows(static_cast<uint32_t>(p.height), p.rgb.data()));
    p.card = CornersBox(page->TruthJson(), "card_corners");
    return p;
}

// The page in another layout: 3 or 4 bytes per pixel, channel order code 1..5, padded rows.
std::vector<uint8_t> Layout(const CardPage& p, int bytes, int seq, int stride) {
    // Row `seq` gives the byte offsets of red, green and blue within a pixel. Codes 1 and 2 are
    // RGB, 3 and 4 are BGR, and 5 leaves the first byte unused. Code 5 writes to offset 3, so it
    // needs 4 bytes per pixel. Row 0 only fills the place so that the code can be used as the
    // index.
    static const int order[6][3] = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {2, 1, 0}, {2, 1, 0}, {1, 2, 3}};
    // Row padding and the unused fourth byte keep the value 0x5A. A detector that read them as
    // colour would see something other than the original page.
    std::vector<uint8_t> out(size_t(stride) * p.height, 0x5A);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                out[size_t(y) * stride + size_t(x) * bytes + order[seq][c]] =
                    p.rgb[(size_t(y) * p.width + x) * 3 + c];
    return out;
}

// Outputs start at -1, a value that ExpectWhole rejects in each field, so an output the call did
// not write shows up as a failure.
struct Found {
    int result = 0;
    int32_t doc = -1, type = -1, x = -1, y = -1, w = -1, h = -1;
};

// Uses one resolution for both axes. RefusedArguments calls the function directly where the two
// must differ.
Found Detect(const uint8_t* px, int bytes, int seq, int width, int height, int stride, int dpi, int border) {
    Found f;
    f.result = cdcTaiwanIDCard(px, bytes, seq, width, height, stride, dpi, dpi, border, &f.doc, &f.type, &f.x,
                               &f.y, &f.w, &f.h);
    return f;
}

Found Detect(const CardPage& p, int border) {
    return Detect(p.rgb.data(), 3, 1, p.width, p.height, p.width * 3, p.dpi, border);
}

// What the caller gets whenever no card is reported: doc 0 and a rectangle covering the full
// source image, in source pixels. The result code is left to the caller, because this holds both
// for refused images and for examined ones without a card.
void ExpectWhole(const Found& f, int width, int height) {
    EXPECT_EQ(f.doc, 0);
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    EXPECT_EQ(f.w, width);
    EXPECT_EQ(f.h, height);
}

// The scanner background set with cdcSetIDCardBackground stays in force between calls. Resetting
// it on both sides of each test keeps a value from one test out of the next, even when a failed
// ASSERT leaves the test early.
class IdCard : public ::testing::Test {
  protected:
    void SetUp() override { cdcResetIDCardBackground(); }
    void TearDown() override { cdcResetIDCardBackground(); }
};

TEST_F(IdCard, CardsOfEitherSideInEveryOrientationAndResolution) {
    for (bool rear : {false, true})
        for (int turn : {0, 90, 180, 270})
            for (int dpi : {200, 300})
                for (bool border : {false, true}) {
                    SCOPED_TRACE(std::string(rear ? "rear" : "front") + " turn " + std::to_string(turn) +
                                 " dpi " + std::to_string(dpi) + (border ? " border" : ""));
                    const CardPage p = RenderCard(rear, turn, dpi, border);
                    const Found f = Detect(p, border ? 1 : 0);
                    ASSERT_EQ(f.result, 1);
                    EXPECT_EQ(f.doc, 1);
                    // Type 1 is the front and type 2 the rear; type 0 goes with the refusals in
                    // the tests below.
                    EXPECT_EQ(f.type, rear ? 2 : 1);
                    EXPECT_NEAR(f.x, p.card.x0, 2);
                    EXPECT_NEAR(f.y, p.card.y0, 2);
                    // The far edge is compared rather than the width, so the tolerance of 2 pixels
                    // applies to each edge by itself and does not add up.
                    EXPECT_NEAR(f.x + f.w, p.card.x1, 2);
                    EXPECT_NEAR(f.y + f.h, p.card.y1, 2);
                }
}

// The page ends 0.05 inch outside the card while the border option widens the result by 0.1 inch.
// At 200 dpi that is 20 pixels of border against about 10 of margin, so x comes out near -10. The
// rectangle is not clipped to the image, and callers have to expect negative origins and extents
// past the far edge.
TEST_F(IdCard, BorderOptionReachesPastAnEdgeCloseToTheCard) {
    for (int dpi : {200, 300}) {
        SCOPED_TRACE(dpi);
        const CardPage p = RenderCard(false, 0, dpi, false, 0.05);
        const Found f = Detect(p, 1);
        ASSERT_EQ(f.result, 1);
        ASSERT_EQ(f.doc, 1);
        const double m = 0.1 * dpi;
        EXPECT_NEAR(f.x, p.card.x0 - m, 2);
        EXPECT_NEAR(f.y, p.card.y0 - m, 2);
        EXPECT_NEAR(f.x + f.w, p.card.x1 + m, 2);
        EXPECT_NEAR(f.y + f.h, p.card.y1 + m, 2);
        EXPECT_LT(f.x, 0);
    }
}

TEST_F(IdCard, ImagesItDoesNotTakeComeBackWhole) {
    const CardPage p = RenderCard(false, 0, 200, false);
    std::vector<uint8_t> gray(size_t(p.width) * p.height);
    // Takes the green channel as the gray value, which gives a one-byte image of the same size.
    // Only the pixel format then differs from a page that is accepted.
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = p.rgb[3 * i + 1];
    const CardPage a4 = [] {
        auto page = synth::Page::FromKeywords({"dpi=100", "size=a4", "mode=rgb8", "background=20", "doc=a4"});
        CardPage q;
        q.width = static_cast<int>(page->geometry().width);
        q.height = static_cast<int>(page->geometry().height);
        q.dpi = 100;
        q.rgb.resize(size_t(q.width) * q.height * 3);
        EXPECT_TRUE(page->ReadRows(static_cast<uint32_t>(q.height), q.rgb.data()));
        return q;
    }();
    // Each row breaks one condition: bytes per pixel other than 3 or 4, a channel order outside
    // 1..5, or a page size far from that of a card. The 2-byte case keeps the 3-byte stride, so
    // its rows are long enough and the format alone is the reason for refusal.
    struct Case {
        const char* name;
        const uint8_t* px;
        int bytes, seq, width, height, stride, dpi;
    } cases[] = {
        {"gray", gray.data(), 1, 1, p.width, p.height, p.width, 200},
        {"order 0", p.rgb.data(), 3, 0, p.width, p.height, p.width * 3, 200},
        {"order 6", p.rgb.data(), 3, 6, p.width, p.height, p.width * 3, 200},
        {"order -1", p.rgb.data(), 3, -1, p.width, p.height, p.width * 3, 200},
        {"2 bytes", p.rgb.data(), 2, 1, p.width, p.height, p.width * 3, 200},
        {"A4 page", a4.rgb.data(), 3, 1, a4.width, a4.height, a4.width * 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found f = Detect(c.px, c.bytes, c.seq, c.width, c.height, c.stride, c.dpi, 0);
        // 106 is a positive code, unlike the negative argument errors: the image is merely not one
        // to be examined, and the outputs still describe it as a whole.
        EXPECT_EQ(f.result, 106);
        EXPECT_EQ(f.type, 0);
        ExpectWhole(f, c.width, c.height);
    }
}

TEST_F(IdCard, RefusedArguments) {
    const CardPage p = RenderCard(true, 0, 200, false);
    const uint8_t* px = p.rgb.data();
    int32_t d = 0, t = 0, x = 0, y = 0, w = 0, h = 0;
    // Only the x output can be swapped for null here; the other outputs go to the shared locals,
    // which keep their values between calls.
    auto call = [&](const uint8_t* src, int width, int height, int stride, int xres, int yres, int32_t* px0) {
        return cdcTaiwanIDCard(src, 3, 1, width, height, stride, xres, yres, 0, &d, &t, px0, &y, &w, &h);
    };
    EXPECT_EQ(call(nullptr, p.width, p.height, p.width * 3, 200, 200, &x), -2);
    EXPECT_EQ(call(px, p.width, p.height, p.width * 3, 200, 200, nullptr), -2);
    EXPECT_EQ(call(px, 0, p.height, p.width * 3, 200, 200, &x), -2);
    EXPECT_EQ(call(px, p.width, -1, p.width * 3, 200, 200, &x), -2);
    // A stride one byte shorter than the pixels of a row is already refused.
    EXPECT_EQ(call(px, p.width, p.height, p.width * 3 - 1, 200, 200, &x), -2);
    // Either resolution below 50 gives -4, so the two axes are tried separately.
    EXPECT_EQ(call(px, p.width, p.height, p.width * 3, 49, 200, &x), -4);
    EXPECT_EQ(call(px, p.width, p.height, p.width * 3, 200, 49, &x), -4);
    // w and h began at 0, so these values show that a refused call still fills in the size of the
    // image.
    EXPECT_EQ(w, p.width);
    EXPECT_EQ(h, p.height);
    // Without a place for the side the card is still found.
    EXPECT_EQ(
        cdcTaiwanIDCard(px, 3, 1, p.width, p.height, p.width * 3, 200, 200, 0, &d, nullptr, &x, &y, &w, &h),
        1);
    EXPECT_EQ(d, 1);
    EXPECT_NEAR(x, p.card.x0, 2);
}

// The working width (or height) of n source pixels at 100 dpi.
int64_t Working(int64_t n) {
    // The last two arguments are the reduction from source to working scale, that is dpi / 100.
    // They are 1.0 here and 2.0 for the 200 dpi page in the dump test.
    int64_t w = 0, h = 0;
    EXPECT_EQ(cdcGetResizeInfo(n, n, 0, &w, &h, nullptr, 1.0f, 1.0f), 1);
    return w;
}

// The source extent whose working extent is `target`.
int Source(int64_t target) {
    // The working extent can differ from the source extent by a few pixels, so the neighbours are
    // searched instead of inverting the calculation. SizeWindowLimits can then state its limits in
    // working pixels.
    for (int64_t n = target - 4; n <= target + 4; ++n)
        if (Working(n) == target) return static_cast<int>(n);
    ADD_FAILURE() << "no source extent for " << target;
    return static_cast<int>(target);
}

TEST_F(IdCard, SizeWindowLimits) {
    // A plain sheet at 100 dpi: inside the window it is examined (no card), outside refused.
    struct Case {
        // Without the border option the long side must be 310 to 393 and the short side 185 to
        // 268. With it the upper limits grow by 12, to 405 and 280. The last row shows that the
        // limits follow the long and short side, not width and height: 269 x 350 is refused
        // because its short side is 269.
        int64_t w, h;
        int border, result;
    } cases[] = {
        {310, 200, 0, 1}, {309, 200, 0, 106}, {393, 200, 0, 1},   {394, 200, 0, 106},
        {350, 185, 0, 1}, {350, 184, 0, 106}, {350, 268, 0, 1},   {350, 269, 0, 106},
        {405, 200, 1, 1}, {406, 200, 1, 106}, {350, 280, 1, 1},   {350, 281, 1, 106},
        {200, 310, 0, 1}, {200, 309, 0, 106}, {269, 350, 0, 106}, {268, 393, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " border " +
                     std::to_string(c.border));
        const int w = Source(c.w), h = Source(c.h);
        // An even sheet holds no card, so the rectangle is the whole image in both outcomes, and
        // only the result code tells examined from refused.
        const std::vector<uint8_t> sheet(size_t(w) * h * 3, 230);
        const Found f = Detect(sheet.data(), 3, 1, w, h, w * 3, 100, c.border);
        EXPECT_EQ(f.result, c.result);
        ExpectWhole(f, w, h);
    }
}

TEST_F(IdCard, DarkBackgroundLowersTheChrominanceThreshold) {
    // Paper of chrominance 8: marked against threshold 6 only, so the front's outline is found only then.
    const CardPage p = RenderCard(false, 0, 300, false, 0.1, "234,232,218");
    // The background counts as dark up to 63; from 64 on the higher threshold applies. In the last
    // row the value 10 would be dark, but known is 0, so it is ignored.
    struct Case {
        int known, value, found;
    } cases[] = {{1, 63, 1}, {1, 0, 1}, {1, 64, 0}, {1, 200, 0}, {0, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.known) + "/" + std::to_string(c.value));
        cdcSetIDCardBackground(c.known, c.value);
        const Found f = Detect(p, 0);
        // Not finding a card is still a success: the result stays 1 and only doc changes.
        EXPECT_EQ(f.result, 1);
        EXPECT_EQ(f.doc, c.found);
        if (c.found) {
            EXPECT_NEAR(f.x, p.card.x0, 2);
        }
    }
    cdcResetIDCardBackground();
    // After the reset the background is unknown again and the page behaves as in the row with
    // known 0.
    EXPECT_EQ(Detect(p, 0).doc, 0);
}

TEST_F(IdCard, ChannelOrdersAndPaddedRowsGiveTheSameCard) {
    for (bool rear : {false, true}) {
        const CardPage p = RenderCard(rear, rear ? 90 : 180, 200, false);
        const Found ref = Detect(p, 0);
        ASSERT_EQ(ref.doc, 1);
        // Order 5 appears only with 4 bytes, since its last channel lies at offset 3.
        const int layouts[][2] = {{3, 3}, {4, 2}, {4, 4}, {4, 5}, {4, 1}};
        for (const auto& l : layouts) {
            SCOPED_TRACE(std::to_string(l[0]) + " bytes, order " + std::to_string(l[1]));
            // The 13 extra bytes make the stride differ from the packed row length, so code that
            // stepped by width * bytes would drift further with each row.
            const int stride = p.width * l[0] + 13;
            const std::vector<uint8_t> px = Layout(p, l[0], l[1], stride);
            const Found f = Detect(px.data(), l[0], l[1], p.width, p.height, stride, 200, 0);
            EXPECT_EQ(f.result, 1);
            EXPECT_EQ(f.type, ref.type);
            // Equality is exact, without the usual tolerance, because the colours are identical
            // and only their places in memory differ.
            EXPECT_EQ(f.x, ref.x);
            EXPECT_EQ(f.y, ref.y);
            EXPECT_EQ(f.w, ref.w);
            EXPECT_EQ(f.h, ref.h);
        }
    }
}

// Each entry gains 1 for a marked pixel and loses 1 for an unmarked one over the lines of the
// band. In "rows down", column 0 holds 0x10, 0x10, 0x00 and gives 2 - 1 = 1, while column 3 is
// marked only in the last row and gives 1 - 2 = -1. That last pixel is 0x13, which shows that the
// mask is tested as a bit and not as an equal value.
TEST(IdCardDataLine, SumsBandsAlongEitherDirection) {
    // 4 x 3 plane, marks 0x10 on the diagonal-ish pattern below.
    const uint8_t plane[3][4] = {
        {0x10, 0x00, 0x10, 0x00}, {0x10, 0x10, 0x00, 0x00}, {0x00, 0x10, 0x10, 0x13}};
    const uint8_t* base = &plane[0][0];
    // `pixel` is the step from one entry to the next and `line` the step from one line of the band
    // to the next, so rows or columns can be summed in either direction. `first` skips lines, not
    // entries: with first 1 the sum starts at the second row. The entries written are limited by
    // the smaller of count and length, and an empty or negative extent succeeds without touching
    // the array.
    struct Case {
        const char* name;
        const uint8_t* start;
        int count, first, length, lines;
        int64_t pixel, line;
        std::vector<int32_t> want;
        int result;
    } cases[] = {
        {"rows down", base, 4, 0, 4, 3, 1, 4, {1, 1, 1, -1}, 1},
        {"rows up from the last", base + 8, 4, 0, 4, 2, 1, -4, {0, 2, 0, 0}, 1},
        {"rows from the second", base, 4, 1, 4, 2, 1, 4, {0, 2, 0, 0}, 1},
        {"columns leftward", base + 3, 3, 0, 3, 2, 4, -1, {0, -2, 2, 0}, 1},
        {"count limits", base, 2, 1, 4, 1, 1, 4, {1, 1, 0, 0}, 1},
        {"length limits", base, 4, 1, 1, 1, 1, 4, {1, 0, 0, 0}, 1},
        {"no lines", base, 4, 0, 4, 0, 1, 4, {0, 0, 0, 0}, 1},
        {"negative lines", base, 4, 0, 4, -2, 1, 4, {0, 0, 0, 0}, 1},
        {"zero count", base, 0, 0, 4, 3, 1, 4, {0, 0, 0, 0}, 1},
        {"negative length", base, 4, 0, -1, 3, 1, 4, {0, 0, 0, 0}, 1},
        {"null plane", nullptr, 4, 0, 4, 3, 1, 4, {0, 0, 0, 0}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> dl(4, 0);
        EXPECT_EQ(
            cdcGetDataLine(dl.data(), c.count, c.start, c.first, c.length, c.lines, c.pixel, c.line, 0x10),
            c.result);
        EXPECT_EQ(dl, c.want);
    }
    EXPECT_EQ(cdcGetDataLine(nullptr, 4, base, 0, 4, 3, 1, 4, 0x10), -2);
    // It adds to what the array holds.
    std::vector<int32_t> dl = {10, 10, 10, 10};
    // Row 0 is marked, clear, marked, clear, so the tens become 11, 9, 11, 9. A caller that wants
    // a fresh sum must clear the array first.
    EXPECT_EQ(cdcGetDataLine(dl.data(), 4, base, 0, 4, 1, 1, 4, 0x10), 1);
    EXPECT_EQ(dl, (std::vector<int32_t>{11, 9, 11, 9}));
}

TEST(IdCardSizeTable, KindsAndErrors) {
    // Kinds 1 and 3 return the fixed card size and ignore the sizes passed in. Kinds 0 and 2
    // return the caller's sizes, refuse a side below 1.0 with -4, and turn a border below 0.04
    // into 0: 0.039 becomes 0.0 while 0.04 is kept. Other kinds give -2.
    struct Case {
        int kind;
        double dl, ds, bl, bs;
        int result;
        double l, s, ol, os;
    } cases[] = {
        {1, 0, 0, 0, 0, 1, 3.14, 1.89, 0.32, 0.32},       {3, 5, 5, 1, 1, 1, 3.14, 1.89, 0.32, 0.32},
        {0, 3.5, 2.0, 0.2, 0.04, 1, 3.5, 2.0, 0.2, 0.04}, {2, 1.0, 1.0, 0.039, 0.5, 1, 1.0, 1.0, 0.0, 0.5},
        {0, 0.99, 2.0, 0.2, 0.2, -4, 0, 0, 0, 0},         {2, 2.0, 0.5, 0.2, 0.2, -4, 0, 0, 0, 0},
        {4, 2.0, 2.0, 0.2, 0.2, -2, 0, 0, 0, 0},          {-1, 2.0, 2.0, 0.2, 0.2, -2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The trace number packs the kind and the long side: kind 3 with 5 inches reads 350.
        SCOPED_TRACE(c.kind * 100 + c.dl * 10);
        int count = 0;
        double l = 0, s = 0, ol = 0, os = 0;
        EXPECT_EQ(cdcGetLFSDocSize(c.kind, &count, &l, &s, &ol, &os, c.dl, c.ds, c.bl, c.bs), c.result);
        if (c.result != 1) continue;
        EXPECT_EQ(count, 1);
        EXPECT_DOUBLE_EQ(l, c.l);
        EXPECT_DOUBLE_EQ(s, c.s);
        EXPECT_DOUBLE_EQ(ol, c.ol);
        EXPECT_DOUBLE_EQ(os, c.os);
    }
    double v = 0;
    // The count is the optional output; a null size or border pointer is refused with -2.
    EXPECT_EQ(cdcGetLFSDocSize(1, nullptr, &v, &v, &v, &v, 0, 0, 0, 0), 1);
    EXPECT_EQ(cdcGetLFSDocSize(1, nullptr, &v, nullptr, &v, &v, 0, 0, 0, 0), -2);
    EXPECT_EQ(cdcGetLFSDocSize(1, nullptr, &v, &v, &v, nullptr, 0, 0, 0, 0), -2);
}

// Fails the first allocation, then the second, and so on, until a run makes fewer allocations than
// the number chosen to fail. That last run met no failure, so it must find the card, and it ends
// the loop.
TEST_F(IdCard, EveryFailedWorkingAllocation) {
    for (bool rear : {false, true}) {
        SCOPED_TRACE(rear ? "rear" : "front");
        const CardPage p = RenderCard(rear, 270, 200, true);
        int failures = 0;
        for (int failAt = 1;; ++failAt) {
            nAllocations = 0, nLive = 0, nFailAt = failAt;
            const Found f = Detect(p, 1);
            // Failing is switched off before the checks, so that nothing after the call can be hit
            // by it.
            nFailAt = 0;
            // Each block taken before the failure must have been released, on the failing paths as
            // well as in the final complete run.
            EXPECT_EQ(nLive, 0) << failAt;
            if (nAllocations < failAt) {
                EXPECT_EQ(f.result, 1);
                EXPECT_EQ(f.doc, 1);
                break;
            }
            ++failures;
            EXPECT_EQ(f.result, -9) << failAt;
            EXPECT_EQ(f.type, 0);
            ExpectWhole(f, p.width, p.height);
        }
        // Without this the test would also pass if the counting did not take effect, since the
        // loop would then end in its first round.
        EXPECT_GT(failures, 5);
    }
}

TEST_F(IdCard, RandomLayoutsAndContent) {
    std::mt19937 rng(40);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        // About one round in four draws a resolution of 40 to 60, on both sides of the lower limit
        // of 50.
        const int dpi = pick(0, 3) == 0 ? pick(40, 60) : pick(90, 320);
        const bool tall = pick(0, 1) != 0;
        // Sides of 2.90 to 4.20 and 1.70 to 3.00 inches reach beyond both ends of the size window,
        // so rounds fall inside and outside it. The smallest side is 40 * 170 / 100 = 68 pixels,
        // which keeps the upper bounds w / 3 and h / 3 below at 1 or more.
        const int wl = dpi * pick(290, 420) / 100, ws = dpi * pick(170, 300) / 100;
        const int w = tall ? ws : wl, h = tall ? wl : ws;
        const int bytes = pick(0, 1) ? 3 : 4, seq = pick(0, 6), stride = w * bytes + pick(0, 9);
        std::vector<uint8_t> px(size_t(stride) * h);
        // Random blocks of colour on random paper.
        for (auto& b : px) b = static_cast<uint8_t>(pick(180, 255));
        for (int k = pick(0, 30); k > 0; --k) {
            const int x0 = pick(0, w - 1), y0 = pick(0, h - 1), bw = pick(1, w / 3), bh = pick(1, h / 3);
            const uint8_t c[3] = {static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255)),
                                  static_cast<uint8_t>(pick(0, 255))};
            // Blocks are cut off at the right and bottom edges of the page. Only the first three
            // bytes of a pixel are painted, so a fourth byte keeps its random value.
            for (int y = y0; y < std::min(h, y0 + bh); ++y)
                for (int x = x0; x < std::min(w, x0 + bw); ++x)
                    for (int ch = 0; ch < 3; ++ch) px[size_t(y) * stride + size_t(x) * bytes + ch] = c[ch];
        }
        if (pick(0, 1)) cdcSetIDCardBackground(1, pick(0, 255));
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " dpi " + std::to_string(dpi) + " bytes " +
                     std::to_string(bytes) + " order " + std::to_string(seq));
        const Found f = Detect(px.data(), bytes, seq, w, h, stride, dpi, pick(0, 1));
        cdcResetIDCardBackground();
        // The order of these branches follows the order of the checks: a bad channel order gives
        // 106 even when the resolution is also too low.
        if (seq == 0 || seq > 5) {
            EXPECT_EQ(f.result, 106);
        } else if (dpi < 50) {
            EXPECT_EQ(f.result, -4);
        } else if (seq == 5 && bytes == 3) {
            // Order 5 does not fit in 3 bytes, but a page outside the size window may be turned
            // away with 106 before that matters, so both codes are accepted.
            EXPECT_TRUE(f.result == -2 || f.result == 106) << f.result;
        } else {
            EXPECT_TRUE(f.result == 1 || f.result == 106) << f.result;
        }
        if (f.doc == 0) {
            ExpectWhole(f, w, h);
        } else {
            // Only the extent is checked, as the origin may be negative when the border option is
            // on.
            EXPECT_GT(f.w, 0);
            EXPECT_GT(f.h, 0);
        }
    }
}

TEST_F(IdCard, WorkingImagesAreDumpedOnlyWithImageDumpsOn) {
    const CardPage p = RenderCard(true, 0, 200, false);
    const char* names[] = {"LMCDC_LFS_ScaledImageRGB.tif",
                           "LMCDC_LFS_ScaledImageLum.tif",
                           "LMCDC_LFS_ScaledImageChr.tif",
                           "LMCDC_LFS_edge.tif",
                           "LMCDC_LFS_Red.tif",
                           "LMCDC_LFS_Blk.tif",
                           "LMCDC_LFS_BlkOut.tif"};
    {
        TempDir dir;
        {
            // Level 5 without the dump flag must leave no TIFF behind. The inner block ends the
            // debug setting before the directory is listed, while the directory itself still
            // exists.
            ScopedDebugWord off(5, dir.path().c_str());
            EXPECT_EQ(Detect(p, 0).type, 2);
        }
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(e.path().extension(), ".tif") << e.path();
    }
    TempDir dir;
    {
        ScopedDebugWord on(kDebugImageDump | 5, dir.path().c_str());
        EXPECT_EQ(Detect(p, 0).type, 2);
    }
    int64_t w = 0, h = 0;
    // The 200 dpi page is halved to the 100 dpi working scale, and the dumps must have exactly
    // that size.
    ASSERT_EQ(cdcGetResizeInfo(p.width, p.height, 0, &w, &h, nullptr, 2.0f, 2.0f), 1);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const TiffImage back = ReadTiff(dir.file(name));
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.width, static_cast<uint32_t>(w));
        EXPECT_EQ(back.height, static_cast<uint32_t>(h));
        EXPECT_EQ(back.samples, std::string(name).find("RGB") != std::string::npos ? 3 : 1);
        EXPECT_FLOAT_EQ(back.xRes, 100.f);
    }
}

// Calls the front and rear checks directly with blank planes and zero counts, so even the
// arguments that are accepted lead to no card. The outputs start at -1, which proves that each
// call writes them, also when it refuses.
TEST(IdCardChecks, RefusedArgumentsLeaveNoCardAndTheWholeImage) {
    const int W = 340, H = 200;
    const std::vector<uint8_t> plane(size_t(W) * H, 0);
    // One array serves as all four count inputs. W + H entries cover either direction of the
    // image.
    const std::vector<int32_t> counts(W + H, 0);
    struct Case {
        const char* name;
        bool nullEdge, nullCount;
        // u is the working resolution and sizeX the card's long side in working pixels, 3.14 * 100
        // = 314. At 100 dpi the lower limit of 0.8 inch is 80 pixels, so 79 is refused.
        int w, u, sizeX, border, result;
    } cases[] = {
        {"null edge map", true, false, W, 100, 314, 36, -2},
        {"null counts", false, true, W, 100, 314, 36, -2},
        {"no width", false, false, 0, 100, 314, 36, -2},
        {"u below 50", false, false, W, 49, 314, 36, -4},
        {"card below 0.8 in", false, false, W, 100, 79, 36, -4},
        {"negative border", false, false, W, 100, 314, -1, -4},
        {"examined", false, false, W, 100, 314, 36, 1},
    };
    using Check = decltype(&cdcCheckTaiwanIDCardFront);
    for (Check check : {&cdcCheckTaiwanIDCardFront, &cdcCheckTaiwanIDCardRear})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            int32_t card = -1, x = -1, y = -1, sx = -1, sy = -1;
            const int32_t* n = c.nullCount ? nullptr : counts.data();
            EXPECT_EQ(
                check(1, c.w, H, W, c.u, plane.data(), 3.14, 1.89, 0.32, 0.32,
                      c.nullEdge ? nullptr : plane.data(), n, counts.data(), counts.data(), counts.data(),
                      0x40, 0x10, 4, c.sizeX, 189, c.border, 36, &card, &x, &y, &sx, &sy),
                c.result);
            EXPECT_EQ(card, 0);
            EXPECT_EQ(x, 0);
            EXPECT_EQ(y, 0);
            EXPECT_EQ(sx, c.w);
            EXPECT_EQ(sy, H);
        }
    int32_t v = 0;
    // The null pointer stands in the place of the width output, which is required here.
    EXPECT_EQ(cdcCheckTaiwanIDCardRear(1, W, H, W, 100, plane.data(), 3.14, 1.89, 0.32, 0.32, plane.data(),
                                       counts.data(), counts.data(), counts.data(), counts.data(), 0x40, 0x10,
                                       4, 314, 189, 36, 36, &v, &v, &v, nullptr, &v),
              -2);
}

}  // namespace

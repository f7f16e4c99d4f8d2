// The second punch-hole path on generated pages with punch holes (round holes 17 and 25 working pixels
// across, rectangles, at 100 and 300 dpi), on drawn seeds that must pass or fail its tests, and its repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "core/Memory.h"
#include "punchhole/FPHRMain.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rows are packed without padding: pixel (x, y) starts at byte (y * w + x) * channels, which the
// index arithmetic in the tests relies on.
struct Page {
    int32_t w, h, channels, dpi;
    Bytes pixels;
};

// The backing is 0 and the paper 230, so holes fall below the tests' dark limit of 130 and paper
// stays above it. The case's own words follow the shared ones.
Page Generated(const std::vector<std::string>& words, int32_t dpi, bool colour,
               const std::string& size = "4.5x4.5") {
    std::vector<std::string> keywords = {"size=" + size,
                                         "dpi=" + std::to_string(dpi),
                                         colour ? "mode=rgb8" : "mode=gray8",
                                         "background=0",
                                         "paper=230",
                                         "doc=" + size,
                                         "offset=0x0"};
    keywords.insert(keywords.end(), words.begin(), words.end());
    auto page = synth::Page::FromKeywords(keywords);
    Page p{int32_t(page->geometry().width), int32_t(page->geometry().height), colour ? 3 : 1, dpi, {}};
    p.pixels.resize(page->BytesPerRow() * size_t(p.h));
    EXPECT_TRUE(page->ReadRows(uint32_t(p.h), p.pixels.data()));
    return p;
}

// Takes a pixel index, not a byte index. The colour weights 10, 19 and 3 add up to 32, so the
// shift by 5 keeps grays exact: 230 on all three channels gives 7360 >> 5 = 230.
int32_t Level(const Page& p, const Bytes& pixels, int64_t i) {
    const uint8_t* q = pixels.data() + i * p.channels;
    return p.channels == 1 ? q[0] : (10 * q[0] + 19 * q[1] + 3 * q[2]) >> 5;
}

// A resolution of 0 stands for the page's own dpi, so this helper cannot pass a real 0; the
// refusal test calls FPHRMain directly for that. The output buffer belongs to the caller, hence
// the copy and the release. It is read at the size of the source.
Bytes Fphr(const Page& p, uint32_t seed = 7, int32_t xRes = 0, int32_t yRes = 0) {
    uint8_t* out = nullptr;
    EXPECT_EQ(FPHRMainSeeded(p.pixels.data(), p.w, p.h, xRes ? xRes : p.dpi, yRes ? yRes : p.dpi,
                             p.channels == 1 ? 2 : 4, 0, &out, seed),
              0);
    Bytes result(out, out + p.pixels.size());
    FreeMemory(out);
    return result;
}

// Sizes in the case names are working pixels at 100 dpi: 4.17 mm is 16.4 pixels, touching 17, and
// at 300 dpi the 49 source pixels come to the same size. The last two cases must keep their holes,
// one for its size and one for its distance from the edge.
TEST(FphrPages, HolesOfTheKnownSizesArePaintedOver) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int32_t dpi;
        bool colour, repaired;
        const char* size = "4.5x4.5";
    } cases[] = {
        {"round, 17 across", {"holes=3", "holesize=4.17mm"}, 100, false, true},
        {"round, 25 across, top edge", {"holes=2", "holesize=6.25mm", "holeedge=t"}, 100, false, true},
        {"rectangles, right edge",
         {"holes=2", "holeshape=square", "holesize=5x4mm", "holeedge=r"},
         100,
         false,
         true},
        {"round, 17 across, colour at 300 dpi", {"holes=2", "holesize=4.17mm"}, 300, true, true},
        {"round, 25 across, bottom edge at 200 dpi",
         {"holes=2", "holesize=6.25mm", "holeedge=b"},
         200,
         false,
         true},
        {"rectangles at 200 dpi",
         {"holes=2", "holeshape=square", "holesize=6x5mm", "holeedge=t"},
         200,
         false,
         true},
        {"round, too large for every shape", {"holes=2", "holesize=9.5mm"}, 100, false, false},
        {"round, beyond the edge band",
         {"holes=2", "holesize=4.17mm", "holeinset=25mm"},
         100,
         false,
         false,
         "4.5x6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = Generated(c.words, c.dpi, c.colour, c.size);
        const Bytes out = Fphr(page);
        const int64_t n = int64_t(page.w) * page.h;
        int64_t darkBefore = 0, darkAfter = 0, changedFar = 0;
        // Repaints reach at most four working pixels beyond a hole (a box centred a pixel off, and its
        // border).
        const int32_t reach = 4 * c.dpi / 100 + 2;
        // Marks each pixel within reach of a dark one, in a square. The reach is in source pixels:
        // 6 at 100 dpi, 10 at 200 and 14 at 300.
        std::vector<int32_t> nearDark(size_t(n), 0);
        for (int64_t i = 0; i < n; ++i) {
            if (Level(page, page.pixels, i) >= 130) continue;
            ++darkBefore;
            const int32_t x = int32_t(i % page.w), y = int32_t(i / page.w);
            for (int32_t dy = -reach; dy <= reach; ++dy)
                for (int32_t dx = -reach; dx <= reach; ++dx)
                    if (x + dx >= 0 && x + dx < page.w && y + dy >= 0 && y + dy < page.h)
                        nearDark[size_t((y + dy) * page.w + x + dx)] = 1;
        }
        for (int64_t i = 0; i < n; ++i) {
            const int32_t after = Level(page, out, i);
            darkAfter += after < 130;
            const bool changed =
                std::memcmp(out.data() + i * page.channels, page.pixels.data() + i * page.channels,
                            size_t(page.channels)) != 0;
            if (!changed) continue;
            changedFar += nearDark[size_t(i)] == 0;
            // The paint carries noise of up to 5 levels around the paper's 230; the sixth level is
            // slack.
            EXPECT_NEAR(after, 230, 6) << "painted pixel " << i % page.w << "," << i / page.w;
        }
        // Without this, a page generated without holes would pass the repaired cases, as 0 dark
        // pixels before and after look like success.
        ASSERT_GT(darkBefore, 0);
        EXPECT_EQ(changedFar, 0);
        EXPECT_EQ(darkAfter, c.repaired ? 0 : darkBefore);
    }
}

// A paper page of w × h at 100 dpi with dark boxes.
struct Drawn {
    // At 100 dpi one source pixel is one working pixel, so the sizes drawn in the seed tests are
    // the sizes the detector measures.
    Drawn(int32_t width, int32_t height) : page{width, height, 1, 100, Bytes(size_t(width * height), 230)} {}
    // Both corners are included, so Box(20, 40, 39, 53) is 20 × 14. Nothing is clipped: a box must
    // lie within the page or the write leaves the buffer.
    void Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t level = 20) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) page.pixels[size_t(y * page.w + x)] = level;
    }
    // With a whole-number centre the width is twice the whole part of r, plus 1: r = 8.2 gives 17
    // pixels, 10.3 gives 21 and 12.3 gives 25.
    void Disc(double cx, double cy, double r) {
        for (int32_t y = 0; y < page.h; ++y)
            for (int32_t x = 0; x < page.w; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    page.pixels[size_t(y * page.w + x)] = 20;
    }
    // A dark box with a light pixel on every second row and fourth column: 1/8 light, and every seed that
    // passes the cross test sees the whole box.
    void Lattice(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t rowStep = 2,
                 int32_t columnStep = 4) {
        // The box must be dark first, since the loops only punch light pixels into it. For 24 × 34
        // that is 17 rows of 6, 102 of 816 pixels, which leaves a fill of 0.875.
        Box(x0, y0, x1, y1);
        for (int32_t y = y0; y <= y1; y += rowStep)
            for (int32_t x = x0; x <= x1; x += columnStep) page.pixels[size_t(y * page.w + x)] = 230;
    }
    // One pixel below 130 is enough for false, so a partly repainted box counts as not painted.
    bool Painted(const Bytes& out, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                if (out[size_t(y * page.w + x)] < 130) return false;
        return true;
    }
    Page page;
};

// Cases come in near pairs that differ in one property, so a failure points at one rule. The two
// 16 × 16 lattices, for instance, both have 32 light pixels of 256, but spread over 4 columns in
// one and 8 in the other; only the first is painted.
TEST(FphrSeeds, ExtentsAndFills) {
    struct Case {
        const char* name;
        void (*draw)(Drawn&);
        bool painted;
    } cases[] = {
        {"solid 20 x 14 rectangle", [](Drawn& d) { d.Box(20, 40, 39, 53); }, true},
        {"disc 17 across", [](Drawn& d) { d.Disc(40, 60, 8.2); }, true},
        {"disc 25 across", [](Drawn& d) { d.Disc(40, 60, 12.3); }, true},
        {"disc 21 across: no size fits", [](Drawn& d) { d.Disc(40, 60, 10.3); }, false},
        {"hollow rectangle",
         [](Drawn& d) {
             d.Box(20, 40, 49, 69);
             d.Box(24, 44, 45, 65, 230);
         },
         false},
        {"rectangle 62 wide", [](Drawn& d) { d.Box(5, 30, 66, 50); }, false},
        {"bar 10 high: the seed's cross does not fit", [](Drawn& d) { d.Box(20, 40, 50, 49); }, false},
        {"rectangle with a dark surround line",
         [](Drawn& d) {
             // The line at row 38 leaves one light row, 39, between itself and the box that starts
             // at row 40.
             d.Box(20, 40, 39, 59);
             for (int32_t x = 10; x <= 50; ++x) d.page.pixels[size_t(38 * d.page.w + x)] = 20;
         },
         false},
        {"rectangle on the page edge", [](Drawn& d) { d.Box(0, 40, 19, 59); }, false},
        {"rectangle in the middle of the page", [](Drawn& d) { d.Box(140, 140, 159, 159); }, false},
        {"rectangle 24 x 34, fill 0.875", [](Drawn& d) { d.Lattice(20, 40, 43, 73); }, true},
        {"rectangle 40 x 34, fill 0.875", [](Drawn& d) { d.Lattice(20, 40, 59, 73); }, false},
        {"square 16 x 16, fill 0.875", [](Drawn& d) { d.Lattice(20, 40, 35, 55); }, true},
        {"square 16 x 16 with light pixels in every second column: more than 3 light columns at every seed",
         [](Drawn& d) { d.Lattice(20, 40, 35, 55, 4, 2); }, false},
        {"square 18 x 18, fill 0.875: no size fits", [](Drawn& d) { d.Lattice(20, 40, 37, 57); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn d(300, 300);
        c.draw(d);
        const Bytes out = Fphr(d.page);
        int64_t dark = 0;
        for (uint8_t v : out) dark += v < 130;
        if (c.painted) {
            EXPECT_EQ(dark, 0);
        } else {
            // A rejected shape must leave the whole page byte for byte as it was, light pixels
            // included, which is stricter than counting dark ones.
            EXPECT_EQ(out, d.page.pixels);
        }
    }
}

TEST(FphrSeeds, TwoHundredBlobsKeepTheListsInBounds) {
    // 200 squares of 14 pixels in the edge bands, each a rectangle: the first 100 are painted over.
    Drawn d(700, 400);
    std::vector<std::pair<int32_t, int32_t>> blobs;
    // A row holds 34 squares (x0 from 8 to 668), so six rows would give 204; the size check stops
    // at 200. Steps of 20 leave 6 light pixels between neighbours, which keeps each square a blob
    // of its own.
    for (int32_t y0 : {8, 30, 50, 335, 355, 375})
        for (int32_t x0 = 8; x0 + 14 < 700 && blobs.size() < 200; x0 += 20) blobs.push_back({x0, y0});
    ASSERT_EQ(blobs.size(), 200u);
    for (const auto& b : blobs) d.Box(b.first, b.second, b.first + 13, b.second + 13);
    const Bytes out = Fphr(d.page);
    int32_t painted = 0;
    for (const auto& b : blobs) painted += d.Painted(out, b.first, b.second, b.first + 13, b.second + 13);
    // The unpainted half stays dark, so the count shows both that the limit holds and that the
    // squares beyond it are left alone.
    EXPECT_EQ(painted, 100);
}

TEST(FphrSeeds, UnequalResolutionsReadInsideTheSource) {
    // xRes 300, yRes 150: a 900 × 450 source is a 300 × 300 working page; a 60 × 30 block is 20 × 20 there.
    Page p{900, 450, 1, 300, Bytes(900 * 450, 230)};
    // x is divided by 3 and y by 1.5, which puts this block at columns 30 to 49 and rows 100 to
    // 119, near the left edge. With the two scales swapped it would measure 40 × 10.
    for (int32_t y = 150; y < 180; ++y)
        for (int32_t x = 90; x < 150; ++x) p.pixels[size_t(y * 900 + x)] = 20;
    // The second block lies near the bottom edge, at about working row 267, so rows far down the
    // source are read as well.
    for (int32_t y = 400; y < 430; ++y)
        for (int32_t x = 600; x < 660; ++x) p.pixels[size_t(y * 900 + x)] = 20;
    const Bytes out = Fphr(p, 3, 300, 150);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_GE(out[i], 130) << i % 900 << "," << i / 900;
}

TEST(FphrSeeds, OneSeedGivesTheSameBytes) {
    const Page page = Generated({"holes=3", "holesize=6.25mm"}, 100, true);
    const Bytes a = Fphr(page, 11), b = Fphr(page, 11), c = Fphr(page, 12);
    EXPECT_EQ(a, b);
    // Another seed must change the noise; equal results here would mean that the seed is ignored.
    EXPECT_NE(a, c);
    // The noise spans mean − 5 to mean + 5.
    std::vector<int> seen(256, 0);
    // Only repainted bytes count. The noise has 11 possible values, and asking for 8 leaves room
    // for a few that a seed does not draw.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != page.pixels[i]) seen[a[i]] = 1;
    EXPECT_GE(std::count(seen.begin(), seen.end(), 1), 8);
}

TEST(FphrSeeds, OneBitComesBackCopied) {
    // A row of 301 bits takes 38 bytes, the last with 3 spare bits. The comparison below covers
    // these too, so the copy must be of whole bytes.
    Bytes bits(size_t((301 + 7) / 8) * 300);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 37);
    uint8_t* out = nullptr;
    ASSERT_EQ(FPHRMainSeeded(bits.data(), 301, 300, 100, 100, 1, 0, &out, 1), 0);
    EXPECT_EQ(Bytes(out, out + bits.size()), bits);
    FreeMemory(out);
    // Refused descriptions.
    EXPECT_EQ(FPHRMain(bits.data(), 301, 300, 0, 100, 2, 0, &out), -1);
    EXPECT_EQ(FPHRMain(nullptr, 301, 300, 100, 100, 2, 0, &out), -1);
    EXPECT_EQ(FPHRMain(bits.data(), 301, 300, 100, 100, 2, 0, nullptr), -1);
}

TEST(FphrRepair, DominantFrameColour) {
    // A 20 × 20 gray picture: the frame of the box (5..14) has 60 % level 200 and 40 % level 100.
    Bytes gray(400, 200);
    // Columns 5 to 7 hold 14 of the 36 pixels on the outline of 5..14, the other 22 are 200. An
    // average would be about 161 and miss the tolerance of 5, so the test tells the most frequent
    // level from the mean.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            if (x < 8) gray[size_t(y * 20 + x)] = 100;
    FPHRImage image{gray.data(), 20, 20, 8};
    ASSERT_EQ(FPHRHoleRepairSeeded(8, 8, 11, 11, image, 5), 0);
    for (int32_t y = 8; y <= 11; ++y)
        for (int32_t x = 8; x <= 11; ++x) EXPECT_NEAR(gray[size_t(y * 20 + x)], 200, 5);
    // Colour: the same noise on all three channels.
    Bytes rgb(20 * 20 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 50;
        rgb[i + 1] = 120;
        rgb[i + 2] = 250;
    }
    FPHRImage colour{rgb.data(), 20, 20, 24};
    ASSERT_EQ(FPHRHoleRepair(2, 2, 9, 9, colour), 0);
    for (int32_t y = 2; y <= 9; ++y) {
        const uint8_t* p = rgb.data() + (y * 20 + 5) * 3;
        // The frame is 50, 120, 250 throughout, so equal noise on the channels keeps the
        // differences at 70 and 200. The third channel has just 5 levels of headroom, hence the
        // cap at 255.
        EXPECT_EQ(p[1] - p[0], 70);
        EXPECT_EQ(p[2], std::min(255, p[0] + 200));
    }
    // 10 × 20 pixels of 16 bits take the same 400 bytes as the gray picture, so the description
    // fits its buffer and only the depth is left to refuse.
    FPHRImage deep{gray.data(), 10, 20, 16};
    EXPECT_EQ(FPHRHoleRepair(1, 1, 2, 2, deep), -1);
    // A box over the whole picture has no frame.
    EXPECT_EQ(FPHRHoleRepair(0, 0, 19, 19, image), -1);
}

// Corners are inclusive and only the outline is drawn, so (2, 2) and (3, 2) stay black. Of the box
// from (4, 4) to (9, 9) just two pixels of its top side lie inside the picture; the rest must be
// dropped and not wrap into another row.
TEST(FphrRepair, RectangleOutline) {
    // A 6 × 5 picture; the box (1, 1)–(4, 3) and one reaching past the right edge.
    Bytes rgb(6 * 5 * 3, 0);
    const uint8_t colour[3] = {9, 8, 7};
    FPHRDrawRectangle(rgb.data(), 6, 5, 1, 1, 4, 3, colour);
    FPHRDrawRectangle(rgb.data(), 6, 5, 4, 4, 9, 9, colour);
    const char* want[5] = {"......", ".####.", ".#..#.", ".####.", "....##"};
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const uint8_t* p = rgb.data() + (y * 6 + x) * 3;
            const bool painted = want[y][x] == '#';
            // The parentheses around the conditional are needed: the macro would otherwise split
            // its arguments at the commas inside the braces.
            EXPECT_EQ(Bytes(p, p + 3), (painted ? Bytes{9, 8, 7} : Bytes{0, 0, 0})) << x << "," << y;
        }
    }
}

}  // namespace

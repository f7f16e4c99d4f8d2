// The punch-hole workers on drawn pages: detection lists one box per truth hole, of its kind, around its
// centre and of its grown size; removal fills the holes from the paper and leaves the rest of the page;
// detection then repair equals removal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "HolePage.h"
#include "core/Memory.h"
#include "punchhole/PHRPunchHole.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct PageCase {
    const char* name;
    int32_t width, height;
    uint16_t dpi;
    uint8_t mode;  // 2, 4, 8, 16
    uint8_t paper, backing;
    double rim;  // light backings: the dark ring's width
    std::vector<TruthHole> holes;
    bool textInBand = false;
};

int32_t Channels(uint8_t mode) {
    return mode == 2 ? 1 : (mode == 4 ? 3 : 4);
}

double Mm(double mm, uint16_t dpi) {
    return mm * dpi / 25.4;
}

std::vector<PageCase> Pages() {
    std::vector<PageCase> pages;
    for (uint16_t dpi : {200, 300}) {
        const double d = Mm(6, dpi), m = dpi / 200.0;
        const int32_t w = int32_t(800 * m), h = int32_t(1000 * m);
        const double x = Mm(12, dpi);
        pages.push_back({"round pair, gray, dark",
                         w,
                         h,
                         dpi,
                         2,
                         235,
                         20,
                         0,
                         {{HoleShape::Round, x, h / 2.0 - Mm(40, dpi), d, d, false},
                          {HoleShape::Round, x, h / 2.0 + Mm(40, dpi), d, d, false}}});
        pages.push_back({"round four, colour, light with a rim",
                         w,
                         h,
                         dpi,
                         4,
                         240,
                         230,
                         2.5 * m,
                         {{HoleShape::Round, x, 200 * m, d, d, false},
                          {HoleShape::Round, x, 400 * m, d, d, false},
                          {HoleShape::Round, x, 600 * m, d, d, false},
                          {HoleShape::Round, x, 800 * m, d, d, false}}});
        pages.push_back({"top slots and a double punch, RGBX, dark",
                         w,
                         h,
                         dpi,
                         8,
                         220,
                         20,
                         0,
                         {{HoleShape::Slot, 250 * m, 55 * m, 100 * m, 44 * m, false},
                          {HoleShape::Slot, 550 * m, 55 * m, 100 * m, 44 * m, false},
                          {HoleShape::Double, x, 500 * m, d, 0.85 * d, false}}});
    }
    // Squares in a row of six along the bottom edge, XRGB, on either backing.
    PageCase squares{
        "six squares along the bottom, XRGB, light with a rim", 800, 1000, 200, 16, 235, 230, 2.5, {}};
    for (int i = 0; i < 6; ++i)
        squares.holes.push_back({HoleShape::Square, 100 + 120.0 * i, 930, 44, 44, false});
    pages.push_back(squares);
    PageCase darkSquares = squares;
    darkSquares.name = "six squares along the bottom, XRGB, dark";
    darkSquares.backing = 20;
    darkSquares.rim = 0;
    pages.push_back(darkSquares);
    // Two, three and four squares of 6 mm, too few for a row, each found on its own.
    for (uint16_t dpi : {200, 300}) {
        const double d = Mm(6, dpi), m = dpi / 200.0, inset = Mm(12, dpi);
        const int32_t w = int32_t(800 * m), h = int32_t(1000 * m);
        PageCase pair{"square pair on the left, gray, dark", w, h, dpi, 2, 235, 20, 0, {}};
        for (double y : {h / 2.0 - Mm(40, dpi), h / 2.0 + Mm(40, dpi)})
            pair.holes.push_back({HoleShape::Square, inset, y, d, d, false});
        pages.push_back(pair);
        PageCase three{
            "three squares on the right, colour, light with a rim", w, h, dpi, 4, 240, 230, 2.5 * m, {}};
        for (double y : {h / 2.0 - Mm(40, dpi), h / 2.0, h / 2.0 + Mm(40, dpi)})
            three.holes.push_back({HoleShape::Square, w - inset, y, d, d, false});
        pages.push_back(three);
        PageCase four{
            "four squares along the top, gray, light with a rim", w, h, dpi, 2, 235, 230, 2.5 * m, {}};
        for (int i = 0; i < 4; ++i)
            four.holes.push_back({HoleShape::Square, w * (i + 1) / 5.0, inset, d, d, false});
        pages.push_back(four);
    }
    PageCase none{"no holes, text in the margin band", 800, 1000, 200, 2, 235, 20, 0, {}, true};
    pages.push_back(none);
    return pages;
}

HolePage Draw(const PageCase& c) {
    HolePage page(c.width, c.height, Channels(c.mode), c.paper, c.backing);
    if (c.rim > 0) page.Rim(c.rim, 110);
    for (const TruthHole& t : c.holes) page.Add(t);
    if (c.textInBand) {
        // Words of dark strokes along the left and top margins.
        for (int32_t k = 0; k < 12; ++k) page.Block(30 + 50 * k, 40, 30 + 50 * k + 35, 52, 30);
        for (int32_t k = 0; k < 10; ++k) page.Block(20, 200 + 60 * k, 110, 212 + 60 * k, 40);
    }
    return page;
}

// The full-resolution box a truth hole must get: its (rim-ringed) outline grown by the margin.
struct Expected {
    double cx, cy, w, h;
};

Expected ExpectedBox(const PageCase& c, const TruthHole& t) {
    const double grow = 2 * (PHRGrowthMargin(c.dpi, PHRBackingIsLight(c.backing)) + c.rim);
    if (t.shape == HoleShape::Double) {
        const double ox = t.across ? t.h : 0, oy = t.across ? 0 : t.h;
        return {t.cx, t.cy, t.w + ox + grow, t.w + oy + grow};
    }
    return {t.cx, t.cy, t.w + grow, t.h + grow};
}

class DetectedList {
  public:
    ~DetectedList() {
        FreeMemory(list.pSquareHole);
        FreeMemory(list.pCircleHole);
        FreeMemory(list.pEllipseHole);
        FreeMemory(list.pDoublePunchHole);
    }
    PunchHoleList list{};
};

// Checks one box per truth hole, of its kind, and nothing else.
void CheckDetection(const PageCase& c, const PunchHoleList& list) {
    size_t found = 0;
    for (const TruthHole& t : c.holes) {
        const Expected e = ExpectedBox(c, t);
        const HoleBox* boxes = t.shape == HoleShape::Round    ? list.pCircleHole
                               : t.shape == HoleShape::Square ? list.pSquareHole
                                                              : list.pEllipseHole;
        const int32_t n = t.shape == HoleShape::Round    ? list.nCircleHole
                          : t.shape == HoleShape::Square ? list.nSquareHole
                                                         : list.nEllipseHole;
        std::vector<HoleBox> candidates(boxes, boxes + (t.shape == HoleShape::Double ? 0 : n));
        for (int32_t i = 0; t.shape == HoleShape::Double && i < list.nDoublePunchHole; ++i) {
            const DoubleHoleBox& p = list.pDoublePunchHole[i];
            candidates.push_back({std::min(p.left1, p.left2), std::min(p.top1, p.top2),
                                  std::max(p.right1, p.right2), std::max(p.bottom1, p.bottom2)});
        }
        int hits = 0;
        for (const HoleBox& b : candidates) {
            if (b.left > e.cx || b.right < e.cx || b.top > e.cy || b.bottom < e.cy) continue;
            ++hits;
            EXPECT_NEAR(b.right - b.left + 1, e.w, 3) << "hole at " << t.cx << "," << t.cy;
            EXPECT_NEAR(b.bottom - b.top + 1, e.h, 3) << "hole at " << t.cx << "," << t.cy;
        }
        EXPECT_EQ(hits, 1) << "hole at " << t.cx << "," << t.cy;
        found += size_t(hits);
    }
    EXPECT_EQ(size_t(list.nSquareHole + list.nCircleHole + list.nEllipseHole + list.nDoublePunchHole),
              c.holes.size());
    EXPECT_EQ(found, c.holes.size());
}

TEST(PunchHoleWorkers, PagesOfEveryKind) {
    for (const PageCase& c : Pages()) {
        SCOPED_TRACE(c.name + std::string(" at ") + std::to_string(c.dpi));
        const HolePage page = Draw(c);
        const Bytes source = page.Render();
        const uint8_t bg = c.backing;
        DetectedList detected;
        ASSERT_EQ(PHRPunchHoleDetection(source.data(), c.width, c.height, c.dpi, c.mode, bg, bg, bg, 50,
                                        &detected.list),
                  0);
        CheckDetection(c, detected.list);

        uint8_t* removed = nullptr;
        ASSERT_EQ(
            PHRPunchHoleRemoval(source.data(), c.width, c.height, c.dpi, c.mode, bg, bg, bg, 50, &removed),
            0);
        ASSERT_NE(removed, nullptr);
        const Bytes out(removed, removed + source.size());
        FreeMemory(removed);
        const int32_t channels = Channels(c.mode);
        const double margin = PHRGrowthMargin(c.dpi, PHRBackingIsLight(bg)) + c.rim + 3;
        int64_t far = 0;
        const std::vector<uint8_t> zones = page.Zones(margin);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const size_t at = (size_t(y) * size_t(c.width) + size_t(x)) * size_t(channels);
                const uint8_t zone = zones[size_t(y) * size_t(c.width) + size_t(x)];
                if (zone == 1) {
                    // Every colour byte (not the pad of modes 8 and 16).
                    const int32_t first = c.mode == 16 ? 1 : 0, colours = channels == 1 ? 1 : 3;
                    bool off = false;
                    for (int32_t k = first; k < first + colours; ++k)
                        off |= std::abs(int(out[at + size_t(k)]) - int(c.paper)) > 25;
                    far += off ? 1 : 0;
                } else if (zone == 0) {
                    ASSERT_EQ(std::memcmp(&out[at], &source[at], size_t(channels)), 0)
                        << "changed at " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(far, 0);
        if (c.holes.empty()) {
            EXPECT_EQ(out, source);
        }

        // Detection then repair gives the removal's page, and the repair releases the arrays.
        uint8_t* repaired = nullptr;
        ASSERT_EQ(PHRPunchHoleRepair(source.data(), c.width, c.height, c.dpi, c.mode, bg, bg, bg, 50,
                                     &detected.list, &repaired),
                  0);
        EXPECT_EQ(Bytes(repaired, repaired + source.size()), out);
        FreeMemory(repaired);
        EXPECT_EQ(detected.list.pCircleHole, nullptr);
    }
}

TEST(PunchHoleWorkers, WorkingCopyAt200Dpi) {
    // One sheet (2.5 × 3 in, gray on a dark backing) at 100, 200 and 300 dpi: detection looks at a 200-dpi
    // copy (twice the source at 100 dpi, two thirds at 300), so its band is 0.75 in at every resolution. A
    // 6 mm hole centred 0.45 in from the left edge is found where it lies; one centred 0.7 in from it reaches
    // past the band and is left.
    for (uint16_t dpi : {100, 200, 300}) {
        SCOPED_TRACE(dpi);
        PageCase c{"",
                   int32_t(2.5 * dpi),
                   3 * dpi,
                   dpi,
                   2,
                   235,
                   20,
                   0,
                   {{HoleShape::Round, 0.45 * dpi, 1.0 * dpi, Mm(6, dpi), Mm(6, dpi), false}}};
        HolePage page = Draw(c);
        page.Add({HoleShape::Round, 0.7 * dpi, 2.0 * dpi, Mm(6, dpi), Mm(6, dpi), false});
        const Bytes source = page.Render();
        DetectedList detected;
        ASSERT_EQ(
            PHRPunchHoleDetection(source.data(), c.width, c.height, dpi, 2, 20, 20, 20, 50, &detected.list),
            0);
        CheckDetection(c, detected.list);
    }
}

// A sheet smaller than the page, skewed on its backing: the sheet is found by its edges (centre, angle,
// size), and round holes centred 12 mm inside its left edge, over 25 mm from the page's, are found and
// filled; the backing around the sheet and the paper beyond the holes' margins keep every pixel. Backings:
// dark; light within a few levels of the paper (the caller saying only "light", as the backend does), with
// the holes' dark rims, bare, with noise on paper and backing, and with the shadow the sheet's edges cast.
struct SheetOnBacking {
    const char* name;
    double degrees;
    uint8_t paper, backing, luma;  // luma: the backing level the caller gives
    double rim;                    // the holes' dark ring, pixels
    int noise;                     // levels either way, on every pixel
    int shadow;                    // levels darker at the sheet's edge, fading over 4 pixels outside it
};

TEST(PunchHoleWorkers, HolesMeasuredFromTheSheetsEdges) {
    const uint16_t dpi = 200;
    const int32_t w = 1400, h = 1800;
    const SheetOnBacking backings[] = {
        {"dark", -2, 235, 20, 20, 0, 0, 0},
        {"dark", 0, 235, 20, 20, 0, 0, 0},
        {"dark", 1.5, 235, 20, 20, 0, 0, 0},
        {"light 10 under the paper, rims", -2, 240, 230, 255, 2.4, 0, 0},
        {"light 6 over the paper, rims", 1.5, 230, 236, 255, 2.4, 0, 0},
        {"light 10 under the paper, noise", 0, 240, 230, 230, 2.4, 2, 0},
        {"light 6 under the paper, shadowed edges", -1, 238, 232, 255, 2.4, 1, 40}};
    // One sheet; a failed assertion ends only its own row.
    auto check = [&](const SheetOnBacking& b) {
        const double a = -b.degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
        const double cx = 700, cy = 900, sw = Mm(148, dpi), sh = Mm(210, dpi);
        auto toPage = [&](double u, double v, double* x, double* y) {
            *x = cx + (u - sw / 2) * c - (v - sh / 2) * s;
            *y = cy + (u - sw / 2) * s + (v - sh / 2) * c;
        };
        PageCase k{"", w, h, dpi, 2, b.paper, b.backing, b.rim, {}};
        for (double v : {sh / 2 - Mm(40, dpi), sh / 2 + Mm(40, dpi)}) {
            double x = 0, y = 0;
            toPage(Mm(12, dpi), v, &x, &y);
            k.holes.push_back({HoleShape::Round, x, y, Mm(6, dpi), Mm(6, dpi), false});
        }
        const HolePage page = Draw(k);
        Bytes source = page.Render();
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t& p = source[size_t(y) * w + x];
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double u = dx * c + dy * s + sw / 2, v = -dx * s + dy * c + sh / 2;
                // The backing outside the sheet, its shadow within 4 pixels of the sheet's edge.
                const double out = std::max(std::max(-u, u - sw), std::max(-v, v - sh));
                if (out > 0) p = uint8_t(std::lround(b.backing - b.shadow * std::max(0.0, 1 - out / 4)));
                const int n = int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) % 7) - 3;
                p = uint8_t(std::min(255, std::max(0, p + n * b.noise / 3)));
            }
        }
        const PHRSheetFrame frame = PHRFindSheet(source.data(), w, h, b.luma);
        ASSERT_FALSE(frame.window);
        EXPECT_NEAR(frame.cx, cx, 2);
        EXPECT_NEAR(frame.cy, cy, 2);
        EXPECT_NEAR(frame.angle, a, 0.002);
        EXPECT_NEAR(frame.w, sw, 3);
        EXPECT_NEAR(frame.h, sh, 3);

        const uint8_t l = b.luma;
        DetectedList detected;
        ASSERT_EQ(PHRPunchHoleDetection(source.data(), w, h, dpi, 2, l, l, l, 50, &detected.list), 0);
        CheckDetection(k, detected.list);
        uint8_t* removed = nullptr;
        ASSERT_EQ(PHRPunchHoleRemoval(source.data(), w, h, dpi, 2, l, l, l, 50, &removed), 0);
        const Bytes out(removed, removed + source.size());
        FreeMemory(removed);
        const std::vector<uint8_t> zones = page.Zones(PHRGrowthMargin(dpi, PHRBackingIsLight(l)) + b.rim + 3);
        int64_t far = 0, changed = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (zones[i] == 1) far += std::abs(int(out[i]) - b.paper) > 25 ? 1 : 0;
            if (zones[i] == 0) changed += out[i] != source[i] ? 1 : 0;
        }
        EXPECT_EQ(far, 0);
        EXPECT_EQ(changed, 0);
    };
    for (const SheetOnBacking& b : backings) {
        SCOPED_TRACE(std::string(b.name) + ", " + std::to_string(b.degrees) + " degrees");
        check(b);
    }
}

// An A4 sheet turned 2 degrees either way about the middle of an A4 window on the dark backing, and on a
// light one 10 levels under the paper: two of its corners lie outside the window, each edge shows on one
// end of its range only. The sheet is found by the visible parts of its edges, and its three left holes (at 0
// and 108 mm either way of the edge's middle, 12 mm in) are found, the lowest or highest more than 0.75 in
// from the window's edge.
TEST(PunchHoleWorkers, SkewedSheetRunningPastTheWindow) {
    const uint16_t dpi = 200;
    const double sw = Mm(210, dpi), sh = Mm(297, dpi);
    const int32_t w = int32_t(sw), h = int32_t(sh);
    // Paper, backing, the level the caller gives, the holes' rim (pixels).
    struct Backing {
        uint8_t paper, backing, luma;
        double rim;
    };
    for (const auto& [degrees, b] : {std::pair<double, Backing>{2.0, {235, 20, 20, 0}},
                                     std::pair<double, Backing>{-2.0, {235, 20, 20, 0}},
                                     std::pair<double, Backing>{2.0, {240, 230, 255, 2.4}}}) {
        SCOPED_TRACE(std::to_string(degrees) + " degrees, backing " + std::to_string(b.backing));
        const double a = -degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
        const double cx = w / 2.0, cy = h / 2.0;
        PageCase k{"", w, h, dpi, 2, b.paper, b.backing, b.rim, {}};
        for (double v : {sh / 2 - Mm(108, dpi), sh / 2, sh / 2 + Mm(108, dpi)}) {
            const double u = Mm(12, dpi) - sw / 2, dv = v - sh / 2;
            k.holes.push_back(
                {HoleShape::Round, cx + u * c - dv * s, cy + u * s + dv * c, Mm(6, dpi), Mm(6, dpi), false});
        }
        Bytes source = Draw(k).Render();
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double u = dx * c + dy * s + sw / 2, v = -dx * s + dy * c + sh / 2;
                if (u < 0 || v < 0 || u >= sw || v >= sh) source[size_t(y) * w + x] = b.backing;
            }
        }
        const PHRSheetFrame frame = PHRFindSheet(source.data(), w, h, b.luma);
        ASSERT_FALSE(frame.window);
        EXPECT_NEAR(frame.angle, a, 0.002);
        EXPECT_NEAR(frame.w, sw, 3);
        EXPECT_NEAR(frame.h, sh, 3);
        DetectedList detected;
        const uint8_t l = b.luma;
        ASSERT_EQ(PHRPunchHoleDetection(source.data(), w, h, dpi, 2, l, l, l, 50, &detected.list), 0);
        CheckDetection(k, detected.list);
    }
}

// A page that fills the window keeps the window's frame, also when dark content reaches the window's edge
// (a block along part of the left edge is no sheet's edge), and on a light backing when a ruled frame
// inside the page could pass for a sheet's edges.
TEST(PunchHoleWorkers, FullPagesKeepTheWindowsFrame) {
    HolePage plain(800, 1000, 1, 235, 20);
    EXPECT_TRUE(PHRFindSheet(plain.Render().data(), 800, 1000, 20).window);
    EXPECT_TRUE(PHRFindSheet(plain.Render().data(), 800, 1000, 255).window);
    HolePage block(800, 1000, 1, 235, 20);
    block.Block(0, 300, 120, 700, 20);
    EXPECT_TRUE(PHRFindSheet(block.Render().data(), 800, 1000, 20).window);
    EXPECT_TRUE(PHRFindSheet(block.Render().data(), 800, 1000, 255).window);
    HolePage ruled(800, 1000, 1, 240, 230);
    for (const int32_t d : {100, 101, 102}) {
        ruled.Block(d, d, 800 - d, d, 30), ruled.Block(d, 1000 - d, 800 - d, 1000 - d, 30);
        ruled.Block(d, d, d, 1000 - d, 30), ruled.Block(800 - d, d, 800 - d, 1000 - d, 30);
    }
    EXPECT_TRUE(PHRFindSheet(ruled.Render().data(), 800, 1000, 255).window);
}

}  // namespace

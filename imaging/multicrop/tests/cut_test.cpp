// The cutting routines: the cut as it lies, the straightened cut with its fill, the page straightened into
// its background, the background changed around a document, and the quarter and half turns.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "multicrop/MCDChangebackground.h"
#include "multicrop/MCDCropOnly.h"
#include "multicrop/MCDDeskew.h"
#include "multicrop/MCDDeskewOnly.h"
#include "multicrop/MCDTurn.h"

namespace {

TEST(MCDCropOnly, RectanglesByPixelSize) {
    // A 5 x 4 page whose pixel (x, y) holds 10 y + x in each of its bytes.
    const struct {
        const char* what;
        int pixelSize;
        int left, top, right, bottom;
        std::vector<unsigned char> expected;
    } cases[] = {
        {"gray 2 x 2 inside", 1, 1, 1, 3, 3, {11, 12, 21, 22}},
        {"gray whole last row", 1, 0, 3, 5, 4, {30, 31, 32, 33, 34}},
        {"colour one column", 3, 4, 0, 5, 2, {4, 4, 4, 14, 14, 14}},
        {"right at left copies nothing", 1, 2, 0, 2, 4, {0, 0, 0, 0}},
        {"bottom above top copies nothing", 3, 0, 3, 2, 1, {0, 0, 0, 0}},
        {"pixel size 4 copies nothing", 4, 0, 0, 1, 1, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const int bpp = c.pixelSize == 3 ? 3 : 1;
        std::vector<unsigned char> page(5 * 4 * bpp);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int k = 0; k < bpp; ++k)
                    page[(y * 5 + x) * bpp + k] = static_cast<unsigned char>(10 * y + x);
        std::vector<unsigned char> out(c.expected.size(), 0);
        EXPECT_EQ(
            MCDCropOnly(page.data(), 5, 4, c.left, c.top, c.right, c.bottom, 1, out.data(), 0, c.pixelSize),
            0);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

// A W x H page of `bpp` bytes a pixel whose pixel (x, y) holds 10 y + x + 40 k in byte k.
std::vector<unsigned char> Numbered(int W, int H, int bpp) {
    std::vector<unsigned char> page(size_t(W * H * bpp));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < bpp; ++k)
                page[size_t((y * W + x) * bpp + k)] = static_cast<unsigned char>(10 * y + x + 40 * k);
    return page;
}

NIDATA Block(uint8_t scan, uint16_t out) {
    NIDATA ni{};
    ni.InImage.ScanMode = scan;
    ni.OutImage.OutMode = out;
    return ni;
}

TEST(MCDDeskew, StraightCutsAndTheirFill) {
    // A 6 x 5 page: every base pixel must keep its right and lower neighbour on the page.
    constexpr int F = 200;  // gray fill; colour fill 201, 202, 203
    const struct {
        const char* what;
        uint8_t scan;
        uint16_t out;
        int channels, left, top, right, bottom;
        std::vector<int> expected;
    } cases[] = {
        {"inside: an exact copy", 2, 2, 1, 1, 1, 4, 3, {11, 12, 13, 21, 22, 23}},
        {"last column and row are fill", 2, 2, 1, 4, 3, 6, 5, {34, F, F, F}},
        {"off the page to the left and top", 2, 2, 1, -1, -1, 1, 1, {F, F, F, 0}},
        {"colour keeps its byte order", 4, 4, 3, 2, 0, 3, 1, {2, 42, 82}},
        {"colour fill", 4, 4, 3, 5, 0, 6, 1, {201, 202, 203}},
        {"output mode with bit 7 writes nothing", 4, 0x84, 3, 0, 0, 1, 1, {0, 0, 0}},
        {"gray page ignores the colour fill", 2, 2, 3, 5, 4, 6, 5, {F}},
    };
    for (const auto& c : cases) {
        const int bpp = c.scan == 4 ? 3 : 1;
        const std::vector<unsigned char> page = Numbered(6, 5, bpp);
        NIDATA ni = Block(c.scan, c.out);
        std::vector<unsigned char> out(c.expected.size(), 0);
        EXPECT_EQ(MCDDeskew(page.data(), 6, 5, c.left, c.top, c.right, 0.0, c.bottom, 1, out.data(), 0,
                            c.channels, 201, 202, 203, F, &ni),
                  0);
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.expected) << c.what;
    }
    // Output mode 0 takes the scan mode.
    NIDATA ni = Block(2, 0);
    const std::vector<unsigned char> page = Numbered(6, 5, 1);
    unsigned char one = 0;
    MCDDeskew(page.data(), 6, 5, 0, 0, 1, 0.0, 1, 1, &one, 0, 1, 0, 0, 0, 0, &ni);
    EXPECT_EQ(ni.OutImage.OutMode, 2);
}

// A rectangle drawn turned by the angle comes out of the straightened cut as a flat rectangle: the sign
// of the turn and the frame are those of the lists (x right, y down).
TEST(MCDDeskew, TurnedRectangleComesOutStraight) {
    for (double degrees : {-12.0, -3.0, 4.0, 15.0}) {
        const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
        const int W = 160, H = 140, x0 = 50, y0 = 30, x1 = 110, y1 = 70;
        std::vector<unsigned char> page(size_t(W * H), 10);
        for (int sy = 0; sy < H; ++sy)
            for (int sx = 0; sx < W; ++sx) {
                const double x = sx * c + sy * s, y = -sx * s + sy * c;  // the frame point of (sx, sy)
                if (x >= x0 && x < x1 && y >= y0 && y < y1) page[size_t(sy * W + sx)] = 240;
            }
        NIDATA ni = Block(2, 2);
        // One frame pixel of margin all round: background there, paper inside.
        const int w = x1 - x0 + 4, h = y1 - y0 + 4;
        std::vector<unsigned char> out(size_t(w * h), 0);
        MCDDeskew(page.data(), W, H, x0 - 2, y0 - 2, x1 + 2, a, y1 + 2, 1, out.data(), 0, 1, 0, 0, 0, 0, &ni);
        int paper = 0, border = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char v = out[size_t(y * w + x)];
                if (x >= 3 && x < w - 3 && y >= 3 && y < h - 3) paper += v > 200;
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) border += v < 50;
            }
        EXPECT_EQ(paper, (w - 6) * (h - 6)) << degrees << " degrees";
        EXPECT_EQ(border, 2 * (w + h) - 4) << degrees << " degrees";
    }
}

TEST(MCDDeskewOnly, PageTurnedIntoItsBackground) {
    // Only points that land on the page are written: the corners of the box keep the background.
    const int W = 40, H = 30;
    const std::vector<unsigned char> page(size_t(W * H), 100);
    const double a = 10 * M_PI / 180.0;
    const int w = int(39 * std::cos(a) + 29 * std::sin(a)), h = int(29 * std::cos(a) + 39 * std::sin(a));
    std::vector<unsigned char> out(size_t(w * h), 7);
    NIDATA ni = Block(2, 2);
    // The down values' smallest is -39 sin a: the walk starts that far up.
    const int shiftY = int(-39 * std::sin(a));
    EXPECT_EQ(MCDDeskewOnly(page.data(), W, H, 0, 0, w, a, h, out.data(), 1, 0, shiftY, &ni), 0);
    int background = 0, written = 0;
    for (unsigned char v : out) (v == 7 ? background : written) += 1;
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[size_t(w * h - 1)], 7);
    EXPECT_EQ(out[size_t((h / 2) * w + w / 2)], 100);
    // The page's area, less its last row and column, within the turned box's edge pixels.
    EXPECT_NEAR(written, (W - 1) * (H - 1), 2 * (w + h));
    EXPECT_GT(background, 0);
}

TEST(MCDChangeBackground, StraightRectangleCopiedExactly) {
    // Angle 0: the walk covers columns left to right - 2 and rows top to bottom - 2, the 2 x 2 block
    // adds one of each, so source columns left to right - 1 and rows top to bottom - 1 come back.
    for (int bpp : {1, 3}) {
        const std::vector<unsigned char> page = Numbered(8, 6, bpp);
        std::vector<unsigned char> out(page.size(), 255);
        EXPECT_EQ(MCDChangeBackground(page.data(), 8, 6, 2, 1, 6, 0.0, 4, 1, out.data(), 0, bpp), 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 3;
                for (int k = 0; k < bpp; ++k) {
                    const size_t at = size_t((y * 8 + x) * bpp + k);
                    EXPECT_EQ(out[at], inside ? page[at] : 255) << "bpp " << bpp << " at " << x << "," << y;
                }
            }
    }
}

// Turned images against a turn made another way: a transpose then a flip of rows (left) or of columns
// (right), and two flips (half).
TEST(MCDTurnImage, QuarterAndHalfTurns) {
    const int W = 7, H = 4;
    for (int bpp : {1, 3}) {
        const std::vector<unsigned char> page = Numbered(W, H, bpp);
        auto at = [&](int x, int y, int k) { return page[size_t((y * W + x) * bpp + k)]; };
        const struct {
            MCDTurnKind kind;
            uint64_t w, h;
        } cases[] = {{MCDTurnKind::QuarterLeft, H, W},
                     {MCDTurnKind::QuarterRight, H, W},
                     {MCDTurnKind::Half, W, H},
                     {MCDTurnKind::None, W, H}};
        for (const auto& c : cases) {
            std::vector<unsigned char> out(page.size(), 0);
            uint64_t w = 0, h = 0;
            MCDTurnImage(page.data(), W, H, bpp, c.kind, out.data(), &w, &h);
            ASSERT_EQ(w, c.w);
            ASSERT_EQ(h, c.h);
            int bad = 0;
            for (int y = 0; y < int(h); ++y)
                for (int x = 0; x < int(w); ++x)
                    for (int k = 0; k < bpp; ++k) {
                        // transposed (x, y) shows (y, x); left flips its rows, right its columns
                        const unsigned char want = c.kind == MCDTurnKind::QuarterLeft ? at(W - 1 - y, x, k)
                                                   : c.kind == MCDTurnKind::QuarterRight
                                                       ? at(y, int(w) - 1 - x, k)
                                                   : c.kind == MCDTurnKind::Half ? at(W - 1 - x, H - 1 - y, k)
                                                                                 : at(x, y, k);
                        bad += out[size_t((y * int(w) + x) * bpp + k)] != want;
                    }
            EXPECT_EQ(bad, 0) << "turn " << int(c.kind) << " bpp " << bpp;
        }
    }
    // 300 x 200: the left turn's top-left is the source's top-right, the right turn's its bottom-left.
    std::vector<unsigned char> big(300 * 200, 0), out(300 * 200, 0);
    big[299] = 1;
    big[199 * 300] = 2;
    uint64_t w = 0, h = 0;
    MCDTurnImage(big.data(), 300, 200, 1, MCDTurnKind::QuarterLeft, out.data(), &w, &h);
    EXPECT_EQ(w * 1000 + h, 200u * 1000 + 300);
    EXPECT_EQ(out[0], 1);
    MCDTurnImage(big.data(), 300, 200, 1, MCDTurnKind::QuarterRight, out.data(), &w, &h);
    EXPECT_EQ(out[0], 2);
}

}  // namespace

// The form-line module's facilities on hand-made images: block copies, edge cuts, white-line tests,
// character bounds, shifts, rescaling, shear slant correction and its inverse, matrix inversion; and the
// ones that do nothing.
#include "formline/FormFacilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "FormlineBitmap.h"

namespace {

using namespace dsline;
using formline_test::Bitmap;

// Counts pixel by pixel up to m_nWidth rather than popcounting whole bytes, so padding bits at the
// end of a row don't count. It reads buffer rows directly, as a total doesn't depend on row order.
// Only meaningful for 1-bit images.
int Ink(const MDIB& img) {
    int n = 0;
    for (int y = 0; y < img.m_nHeight; ++y)
        for (int x = 0; x < img.m_nWidth; ++x) n += (img.m_lpLine[y][x >> 3] & mask1[x & 7]) != 0;
    return n;
}

// Takes y as a frame row and lets FrameRow turn it into a buffer row. Checks that index m_lpLine
// directly use buffer rows instead, so the two numberings must not be mixed.
bool At(const MDIB& img, int x, int y) {
    return (img.m_lpLine[FrameRow(img.m_nHeight, y)][x >> 3] & mask1[x & 7]) != 0;
}

// Fills the full line length, padding included. The value is per byte, so in a 24-bit image all
// three channels of a pixel get it: 255 gives white, 0 black.
MDIB Filled(int w, int h, int bits, BYTE value) {
    MDIB img;
    img.Init(w, h, bits, 300);
    for (int r = 0; r < h; ++r) std::fill(img.m_lpLine[r], img.m_lpLine[r] + img.m_nLineLength, value);
    return img;
}

struct Case {
    const char* name;
    std::function<void()> check;
};

// The cases share one test but build their own images, so their order doesn't matter. EXPECT
// checks let the rest run after a failure, which SCOPED_TRACE then labels with the case name.
TEST(FormFacilities, ComputeAsDescribed) {
    const std::vector<Case> cases = {
        {"CopyBlock ORs ink in 1 bit, copies bytes in 8, refuses 16",
         [] {
             // The four leftmost pixels of 0xF0 land on columns 2 to 5 as 0x3C, and ORing that
             // with the 0x01 already there gives 0x3D. The same columns of 0x0F are white, so 0x80
             // stays.
             std::vector<BYTE> src = {0xF0, 0x0F}, dst = {0x01, 0x80};
             EXPECT_EQ(CopyBlock(src.data(), 0, 0, 1, 2, dst.data(), 2, 0, 1, 2, 4, 2, 1), 0);
             EXPECT_EQ(dst, (std::vector<BYTE>{0x3D, 0x80}));
             // Starts at column 1 of the source, so the value 2 goes to row 1, column 0 of the
             // destination. The 4 below it would need row 2 of a two-row block and is dropped.
             std::vector<BYTE> g = {1, 2, 3, 4}, d(4, 9);
             EXPECT_EQ(CopyBlock(g.data(), 1, 0, 2, 2, d.data(), 0, 1, 2, 2, 1, 2, 8), 0);
             EXPECT_EQ(d, (std::vector<BYTE>{9, 9, 2, 9})) << "the second row falls off the destination";
             EXPECT_EQ(CopyBlock(g.data(), 0, 0, 2, 2, d.data(), 0, 0, 2, 2, 1, 1, 16), -1);
         }},
        {"CopyImageBlock and CopyImage take frame rows",
         [] {
             Bitmap b(16, 8);
             b.Fill(3, 1, 1, 1);
             Bitmap to(8, 8);
             // The pixel at (3, 1) lies one right and one down from the source corner (2, 0), so
             // it must arrive at (4 + 1, 5 + 1) = (5, 6).
             EXPECT_EQ(CopyImageBlock(b.img, 2, 0, to.img, 4, 5, 4, 3), 0);
             EXPECT_TRUE(to.At(5, 6));
             EXPECT_EQ(Ink(to.img), 1);
             MDIB cut;
             EXPECT_EQ(CopyImage(b.img, 2, 1, 3, 2, cut), 0);
             EXPECT_EQ(cut.m_nWidth, 3);
             EXPECT_EQ(cut.m_nHeight, 2);
             EXPECT_TRUE(At(cut, 1, 0));
             MDIB gray = Filled(4, 4, 8, 255);
             EXPECT_EQ(CopyImageBlock(b.img, 0, 0, gray, 0, 0, 2, 2), -1) << "depths differ";
         }},
        {"byte-aligned copies",
         [] {
             Bitmap b(32, 4);
             b.Fill(8, 2, 8, 1);
             MDIB out;
             // A start column of 3 isn't on a byte boundary, and this function refuses it.
             // CopyImageByteAllign below rounds the columns instead.
             EXPECT_EQ(CopyBinaryBlockByteAllign(b.img, 3, 0, 8, 4, out), -1);
             EXPECT_EQ(CopyBinaryBlockByteAllign(b.img, 8, 0, 16, 4, out), 0);
             EXPECT_EQ(out.m_nWidth, 16);
             EXPECT_EQ(Ink(out), 8);
             EXPECT_TRUE(At(out, 0, 2) && At(out, 7, 2) && !At(out, 8, 2));
             // 5 .. 15 rounds to 8 .. 16.
             EXPECT_EQ(CopyImageByteAllign(b.img, 5, 0, 10, 4, out), 0);
             EXPECT_EQ(out.m_nWidth, 8);
             EXPECT_EQ(Ink(out), 8);
         }},
        {"edge cuts: each side of a straight edge, on 1, 8 and 24 bits",
         [] {
             Bitmap b(16, 16);
             b.Fill(0, 0, 16, 16);
             // The two points define a line, not a segment: they span only columns 0 to 4, yet all
             // 16 columns are cut.
             EXPECT_EQ(CutImageTop(b.img.m_lpBuf, b.img.m_nLineLength, 16, {0, 8}, {4, 8}, 1), 0);
             EXPECT_EQ(Ink(b.img), 16 * 8) << "rows 0 .. 7 whitened, the edge row stays";
             EXPECT_TRUE(b.At(3, 8) && !b.At(3, 7));
             // The cuts whiten the image in place, so it is inked again before the next side is
             // tried.
             b.Fill(0, 0, 16, 16);
             EXPECT_EQ(CutImageBottom(b.img.m_lpBuf, b.img.m_nLineLength, 16, {0, 8}, {15, 8}, 1), 0);
             EXPECT_EQ(Ink(b.img), 16 * 9);
             b.Fill(0, 0, 16, 16);
             // The edge x = y: left of it goes.
             EXPECT_EQ(CutImageLeft(b.img.m_lpBuf, b.img.m_nLineLength, 16, {0, 0}, {15, 15}, 1), 0);
             // Row y keeps columns y to 15, the edge pixel included: 16 + 15 + ... + 1 = 136
             // pixels.
             EXPECT_EQ(Ink(b.img), 16 * 17 / 2);
             EXPECT_TRUE(b.At(5, 5) && !b.At(4, 5) && b.At(6, 5));
             b.Fill(0, 0, 16, 16);
             EXPECT_EQ(CutImageRight(b.img.m_lpBuf, b.img.m_nLineLength, 16, {4, 0}, {4, 15}, 1), 0);
             EXPECT_EQ(Ink(b.img), 5 * 16);
             // A vertical edge gives no single row per column for a top cut, and a horizontal one
             // no single column per row for a left cut. Both are refused.
             EXPECT_EQ(CutImageTop(b.img.m_lpBuf, b.img.m_nLineLength, 16, {4, 0}, {4, 15}, 1), -1);
             EXPECT_EQ(CutImageLeft(b.img.m_lpBuf, b.img.m_nLineLength, 16, {0, 3}, {9, 3}, 1), -1);
             // Both start black, so a cut shows up as 255, which is white at these depths, where
             // in a 1-bit image it clears bits.
             MDIB gray = Filled(8, 4, 8, 0), colour = Filled(8, 4, 24, 0);
             EXPECT_EQ(CutImageRight(gray.m_lpBuf, gray.m_nLineLength, 4, {2, 0}, {2, 3}, 8), 0);
             EXPECT_EQ(gray.m_lpLine[0][2], 0);
             EXPECT_EQ(gray.m_lpLine[0][3], 255);
             EXPECT_EQ(CutImageTop(colour.m_lpBuf, colour.m_nLineLength, 4, {0, 2}, {7, 2}, 24), 0);
             EXPECT_EQ(colour.m_lpLine[3][5 * 3 + 2], 255) << "frame row 0 is the last buffer row";
             EXPECT_EQ(colour.m_lpLine[1][0], 0);
             EXPECT_EQ(CutImageTop(gray.m_lpBuf, gray.m_nLineLength, 4, {0, 2}, {7, 2}, 16), -1);
         }},
        {"CutImage: the quadrilateral's box, white outside its edges",
         [] {
             Bitmap b(40, 40);
             b.Fill(0, 0, 40, 40);
             MDIB out;
             // A diamond of corners (20, 30) (30, 20) (10, 20) (20, 10): TopL, TopR, BtmL, BtmR.
             EXPECT_EQ(CutImage(b.img, {10, 20}, {20, 30}, {20, 10}, {30, 20}, out), 0);
             // Both ends of the box count: columns 10 to 30 make 21, and rows likewise. Output
             // coordinates are relative to the box corner, so the diamond's centre (20, 20) is
             // read at (10, 10).
             EXPECT_EQ(out.m_nWidth, 21);
             EXPECT_EQ(out.m_nHeight, 21);
             EXPECT_TRUE(At(out, 10, 10)) << "centre";
             EXPECT_FALSE(At(out, 0, 0) || At(out, 20, 0) || At(out, 0, 20) || At(out, 20, 20)) << "corners";
             EXPECT_TRUE(At(out, 10, 0) && At(out, 0, 10) && At(out, 20, 10) && At(out, 10, 20)) << "tips";
             EXPECT_EQ(CutImage(b.img, {50, 50}, {60, 50}, {50, 45}, {60, 45}, out), -1) << "off the image";
         }},
        {"white-line tests on every depth",
         [] {
             Bitmap b(20, 20);
             b.Fill(7, 9, 1, 1);
             // This line has slope 1, y = x + 2, and so meets the only ink at x = 7. Its last
             // points lie below the 20 rows, which is allowed.
             EXPECT_FALSE(AllHorWhite(b.img, {0, 2}, {19, 21}));
             EXPECT_TRUE(AllHorWhite(b.img, {0, 3}, {19, 3}));
             EXPECT_FALSE(AllVerWhite(b.img, {7, 0}, {7, 19}));
             EXPECT_TRUE(AllVerWhite(b.img, {8, 0}, {8, 19}));
             EXPECT_FALSE(AllWhite(b.img, {5, 7}, {9, 11})) << "diagonal through (7, 9)";
             EXPECT_TRUE(AllWhite(b.img, {5, 8}, {9, 12}));
             EXPECT_TRUE(AllWhite(b.img, {-5, -5}, {-1, -9})) << "off the image is white";
             MDIB gray = Filled(10, 10, 8, 255), colour = Filled(10, 10, 24, 255);
             // A value of 127 is dark under the default threshold but counts as white when 127 is
             // passed, so a pixel equal to the threshold is white.
             gray.m_lpLine[FrameRow(10, 4)][6] = 127;
             EXPECT_FALSE(GrayAllWhite(gray, {0, 4}, {9, 4}));
             EXPECT_TRUE(GrayAllWhite(gray, {0, 4}, {9, 4}, 127));
             // Only the middle byte of pixel 5 is dark. The check with last argument 1 sees it,
             // the one with 0 doesn't.
             colour.m_lpLine[FrameRow(10, 2)][3 * 5 + 1] = 10;
             EXPECT_FALSE(ColorAllWhite(colour, {5, 0}, {5, 9}, 1));
             EXPECT_TRUE(ColorAllWhite(colour, {5, 0}, {5, 9}, 0));
             EXPECT_FALSE(AllWhite(gray, {0, 0}, {1, 1})) << "AllWhite reads 1-bit images only";
         }},
        {"GetCharBound pushes each edge out onto white, by at most a third",
         [] {
             Bitmap b(40, 40);
             b.Fill(10, 10, 10, 10);
             // The top corners carry the larger y here, so the box grows towards larger y at the
             // top and smaller y at the bottom. Its side is 18 - 11 = 7, a third of which allows 2
             // pixels, just enough to step from 18 past the last inked row 19 to 20.
             POINT tl{11, 18}, tr{18, 18}, bl{11, 11}, br{18, 11};
             EXPECT_EQ(GetCharBound(b.img, tl, tr, bl, br), 0);
             EXPECT_EQ(tl.y, 20);
             EXPECT_EQ(tr.y, 20);
             EXPECT_EQ(bl.y, 9);
             EXPECT_EQ(tl.x, 9);
             EXPECT_EQ(tr.x, 20);
             // A box of 4 moves by at most one pixel.
             POINT a{12, 16}, c{16, 16}, d{12, 12}, e{16, 12};
             GetCharBound(b.img, a, c, d, e);
             // Row 17 is still inked: the limit of 4 / 3 = 1 pixel stops the edge before it
             // reaches white.
             EXPECT_EQ(a.y, 17);
         }},
        {"ShiftImage by rows and bits",
         [] {
             Bitmap b(16, 8), to(16, 8);
             b.img.m_lpLine[1][0] = 0x20;  // column 2, buffer row 1
             // Three rows and five columns on, the pixel moves from row 1, column 2 to row 4,
             // column 7.
             EXPECT_EQ(ShiftImage(b.img.m_lpBuf, 16, 8, b.img.m_nLineLength, to.img.m_lpBuf, 3, 5), 0);
             EXPECT_EQ(Ink(to.img), 1);
             EXPECT_NE(to.img.m_lpLine[4][0] & mask1[7], 0);
             // A shift by the full height leaves nothing, and the zero count also shows that the
             // destination is overwritten: it still held the pixel from the previous call.
             EXPECT_EQ(ShiftImage(b.img.m_lpBuf, 16, 8, b.img.m_nLineLength, to.img.m_lpBuf, 8, 0), 0);
             EXPECT_EQ(Ink(to.img), 0);
         }},
        {"ZoomY ORs merged rows, zoom rescales both ways",
         [] {
             Bitmap b(8, 4);
             b.img.m_lpLine[1][0] = 0x80;
             MDIB half;
             // Rows 0 and 1 merge into row 0, so the ink of row 1 survives. Stretched to 8 rows,
             // the same row becomes rows 2 and 3, hence two pixels.
             EXPECT_EQ(ZoomY(b.img, half, 2), 0);
             EXPECT_EQ(half.m_lpLine[0][0], 0x80);
             EXPECT_EQ(half.m_lpLine[1][0], 0);
             MDIB twice;
             EXPECT_EQ(ZoomY(b.img, twice, 8), 0);
             EXPECT_EQ(Ink(twice), 2);
             EXPECT_NE(twice.m_lpLine[2][0] & 0x80, 0);
             Bitmap big(16, 8);
             // Halving both ways takes row 5 to row 2 and column 3 to column 1.
             big.img.m_lpLine[5][0] = 0x10;  // column 3
             MDIB small;
             EXPECT_EQ(zoom(big.img, small, 8, 4), 0);
             EXPECT_EQ(small.m_nWidth, 8);
             EXPECT_EQ(Ink(small), 1);
             EXPECT_NE(small.m_lpLine[2][0] & mask1[1], 0);
             MDIB gray = Filled(4, 4, 8, 255);
             EXPECT_EQ(ZoomY(gray, half, 2), -1);
         }},
        {"slant correction levels a slanted line, GetOrgCord maps back",
         [] {
             Bitmap b(50, 30);
             // Draws one pixel per column, stepping from row 10 at the left to row 15 at x = 49,
             // as 4.9 rounds to 5.
             for (int x = 0; x < 50; ++x) b.Fill(x, 10 + static_cast<int>(std::floor(0.1 * x + 0.5)), 1, 1);
             MDIB level;
             EXPECT_EQ(BinaryImageSlantCorrection(b.img, level, 0.1), 0);
             // The columns move by up to 0.1 * 50 = 5 rows, so the height grows from 30 to 35.
             // Column 0 moves down 5 rows and column 49 none, which puts the whole line on row 15.
             EXPECT_EQ(level.m_nHeight, 35);
             int onRow = 0;
             for (int x = 0; x < 50; ++x) onRow += At(level, x, 15);
             EXPECT_EQ(onRow, 50);
             EXPECT_EQ(Ink(level), 50);
             RECT r{0, 15, 49, 15};
             // Undoes the shift at each end and adds the origin (100, 200): the left end gives 15
             // - 5 + 200 = 210, the right end 15 + 200 = 215. The level rectangle thus becomes the
             // box around the slanted line.
             GetOrgCord(100, 200, 50, 35, 0.1, r);
             EXPECT_EQ(r.left, 100);
             EXPECT_EQ(r.right, 149);
             EXPECT_EQ(r.top, 210);
             EXPECT_EQ(r.bottom, 215);
             MDIB copy = b.img;
             // The overload without an output image replaces its argument. The height grows by the
             // slope's magnitude, so a negative slope also gives 35.
             EXPECT_EQ(BinaryImageSlantCorrection(copy, -0.1), 0);
             EXPECT_EQ(copy.m_nHeight, 35);
         }},
        {"Inv with full pivoting; singular matrices",
         [] {
             double a[4] = {4, 7, 2, 6};
             // Inv returns 1 on success and 0 for a singular matrix, unlike the 0 and -1 of the
             // other functions. The determinant is 24 - 14 = 10, so the inverse is {6, -7, -2, 4}
             // / 10.
             EXPECT_EQ(Inv(a, 2), 1);
             const double want[4] = {0.6, -0.7, -0.2, 0.4};
             for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], want[k], 1e-12);
             // A zero on the diagonal needs the pivot search.
             const double m[9] = {0, 2, 1, 1, 0, 3, 4, 1, 0};
             double inv[9];
             // Inv overwrites its input, so it works on a copy and m stays available for the
             // product, which must be the identity.
             std::copy(m, m + 9, inv);
             EXPECT_EQ(Inv(inv, 3), 1);
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 3; ++j) {
                     double s = 0;
                     for (int k = 0; k < 3; ++k) s += m[i * 3 + k] * inv[k * 3 + j];
                     EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
                 }
             // The second row is twice the first, so the determinant is 4 - 4 = 0.
             double s[4] = {1, 2, 2, 4};
             EXPECT_EQ(Inv(s, 2), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The source is fully inked and the projection preset to 7, so any copying or counting would show
// in the destination's ink or in the array. The calls still report 0.
TEST(FormFacilities, EmptyOnesDoNothing) {
    Bitmap b(16, 4), to(16, 4);
    b.Fill(0, 0, 16, 4);
    int projection[4] = {7, 7, 7, 7};
    EXPECT_EQ(Rotate(b.img, to.img, 1), 0);
    EXPECT_EQ(BlockCopyBi0(b.img.m_lpBuf, 0, 0, 4, to.img.m_lpBuf, 0, 0, 4, 16, 4), 0);
    EXPECT_EQ(BlockCopyBi(b.img.m_lpBuf, 0, 0, 4, to.img.m_lpBuf, 0, 0, 4, 16, 4), 0);
    EXPECT_EQ(StoreProject(b.img.m_lpBuf, 4, 4, projection, 4), 0);
    EXPECT_EQ(Ink(to.img), 0);
    EXPECT_EQ(projection[3], 7);
}

}  // namespace

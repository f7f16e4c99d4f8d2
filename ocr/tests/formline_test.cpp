// The form-line module's pieces on hand-made images: pixel and geometry helpers, the run graph, the
// detector's strips, chains, grouping, selection and line-table operations, and its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FormlineBitmap.h"
#include "formline/ConnLink.h"
#include "formline/FormHelpers.h"
#include "formline/RawLine.h"

namespace {

using namespace dsline;

using formline_test::Bitmap;
using formline_test::Detector;

// Builds a run with inclusive ends whose outer and inner bounds coincide, with edge gray 255 and
// gray 0: the same values GrayValleys expects from GetColumnRunLength for a black run in a 1-bit
// column.
LineValley Run(int x, int s, int e) {
    return LineValley{x, s, e, s, e, 255, 0};
}

// ---- helpers ----

TEST(FormHelpers, SetLineOnEveryDepth) {
    struct Case {
        int bits;
        BOOL hor;
        // The meaning of x and y depends on hor. With TRUE, x is the pixel column and the run
        // covers frame rows y to y + len - 1; with FALSE, x is the frame row and y the first
        // column.
        int x, y, len;
        int result;
    };
    const int W = 40, H = 20;
    // The end of the run is checked strictly against the frame: rows 17..19 are refused because 17
    // + 3 equals H = 20, while 16 + 3 = 19 passes. A bad position gives -1, an unsupported depth
    // -100.
    const Case cases[] = {
        {1, TRUE, 10, 5, 3, 0},    {1, TRUE, 10, 17, 3, -1},  {1, TRUE, 10, 16, 3, 0},
        {1, FALSE, 4, 30, 5, 0},   {1, FALSE, 4, 60, 4, -1},  {1, FALSE, 20, 1, 2, -1},
        {8, TRUE, 3, 2, 4, 0},     {8, FALSE, 7, 10, 6, 0},   {24, TRUE, 5, 1, 2, 0},
        {24, FALSE, 2, 36, 4, -1}, {16, TRUE, 1, 1, 1, -100}, {1, TRUE, -1, 1, 1, -1},
    };
    for (const Case& c : cases) {
        MDIB img;
        // The 16-bit case never initialises the MDIB, because the first half of the condition
        // short-circuits. It uses a plain buffer of two bytes per pixel instead.
        ASSERT_TRUE(c.bits == 16 || img.Init(W, H, c.bits, 300));
        if (c.bits == 16) {
            std::vector<BYTE> buf(W * 2 * H);
            EXPECT_EQ(SetLine(buf.data(), W * 2, H, c.x, c.y, c.len, c.hor, 16, 0), -100);
            continue;
        }
        // A 1-bit run is painted by clearing bits, so that image has to start as all ones to make
        // the change visible; the deeper images start at 0 and are painted brighter.
        const int fill = c.bits == 1 ? 0xFF : 0x00;
        std::fill(img.m_lpBuf, img.m_lpBuf + img.m_nLineLength * H, static_cast<BYTE>(fill));
        // The snapshot covers whole lines, padding included, so a refused call is shown to have
        // written nothing at all, not merely no visible pixel.
        const std::vector<BYTE> before(img.m_lpBuf, img.m_lpBuf + img.m_nLineLength * H);
        EXPECT_EQ(SetLine(img.m_lpBuf, img.m_nLineLength, H, c.x, c.y, c.len, c.hor, c.bits, 200), c.result)
            << c.bits << " " << c.x << "," << c.y;
        int changed = 0;
        for (int row = 0; row < H; ++row) {
            for (int px = 0; px < W; ++px) {
                // SetLine counts in frame rows while m_lpLine is indexed by image row, so each row
                // is converted before it is compared with the run.
                const int fy = FrameRow(H, row);
                const bool inRun = c.hor ? (px == c.x && fy >= c.y && fy < c.y + c.len)
                                         : (fy == c.x && px >= c.y && px < c.y + c.len);
                const bool expect = c.result == 0 && inRun;
                bool now;
                if (c.bits == 1) {
                    now = (img.m_lpLine[row][px >> 3] & mask1[px & 7]) == 0;
                } else if (c.bits == 8) {
                    now = img.m_lpLine[row][px] == 200;
                } else {
                    // The call passes 200, yet a painted 24-bit pixel is expected to hold 255 in
                    // each of its three bytes; the 8-bit image is the one that stores the passed
                    // value.
                    const BYTE* p = img.m_lpLine[row] + 3 * px;
                    now = p[0] == 255 && p[1] == 255 && p[2] == 255;
                }
                EXPECT_EQ(now, expect) << c.bits << " px " << px << " row " << row;
                changed += now ? 1 : 0;
            }
        }
        // Pixels inside the run were matched one by one above; the total also proves that the
        // expected run lies wholly within the image, since a clipped run would count fewer than
        // len.
        EXPECT_EQ(changed, c.result == 0 ? c.len : 0);
        if (c.result != 0) {
            EXPECT_TRUE(std::equal(before.begin(), before.end(), img.m_lpBuf));
        }
    }
}

TEST(FormHelpers, ExHorLineAndExVerLine) {
    Bitmap b(200, 120);
    b.Fill(0, 50, 200, 1);                                        // a solid frame row 50
    EXPECT_EQ(ExHorLine(b.img, 10, 50, 10 + 20, 50 + 5, 1), -1);  // steeper than 1 in 5
    // The result counts the black positions met along the line, here 50 for columns 10 to 60, and
    // swapping the end points does not change it. A result of 0 means a valid line with no black
    // under it, -1 a line that was refused.
    EXPECT_EQ(ExHorLine(b.img, 10, 50, 60, 50, 1), 50);
    EXPECT_EQ(ExHorLine(b.img, 60, 50, 10, 50, 1), 50);
    EXPECT_EQ(ExHorLine(b.img, 10, 51, 60, 51, 1), 0);
    EXPECT_EQ(ExHorLine(b.img, 10, 51, 60, 51, 3), 50);  // the row beside counts with a wide line
    // Row 1 is inside the 120-row image but still too near the border to be examined, hence -1
    // rather than 0. Column 1 is refused by ExVerLine in the same way at the end of this test.
    EXPECT_EQ(ExHorLine(b.img, 10, 1, 60, 1, 1), -1);
    EXPECT_EQ(ExHorLine(b.img, 10, 50, 250, 50, 1), -1);
    // A line rising one row every 10 columns meets row 50 in one stretch only.
    EXPECT_EQ(ExHorLine(b.img, 10, 47, 60, 52, 1), 10);

    // Width 3: a row whose only black pixel is at x - 1 counts, for every x position within a byte.
    for (int x = 8; x < 16; ++x) {
        // At x = 8 the black pixel is the last bit of byte 0 while the line itself runs in byte 1,
        // so the look to the left has to cross a byte boundary. The other positions stay within
        // one byte.
        Bitmap v(40, 60);
        for (int y = 10; y < 30; ++y) v.Fill(x - 1, y, 1, 1);
        // The last row is a whole step down the line, where the line has moved one column right.
        EXPECT_EQ(ExVerLine(v.img, x, 10, x, 29, 3), 19) << x;
        EXPECT_EQ(ExVerLine(v.img, x, 10, x, 29, 1), 0) << x;
    }
    Bitmap s(40, 60);
    // The digital line from column 10 to 12 over 60 rows steps every 29 rows.
    for (int y = 0; y < 60; ++y) s.Fill(10 + y / 29, y, 1, 1);
    // y / 29 puts rows 0..28 in column 10, rows 29..57 in column 11 and rows 58 and 59 in column
    // 12. The count reaches 60 only if the traced line steps at exactly the same rows.
    EXPECT_EQ(ExVerLine(s.img, 10, 0, 12, 59, 1), 60);
    EXPECT_EQ(ExVerLine(s.img, 10, 0, 30, 59, 1), -1);  // too shallow
    EXPECT_EQ(ExVerLine(s.img, 1, 0, 1, 59, 1), -1);
}

TEST(FormHelpers, AnglesDistancesMedians) {
    struct AngleCase {
        POINT a, b;
        double angle;
    };
    // Y grows downwards, so a second point below the first gives a negative angle. Straight left
    // is -pi and not +pi, which matters when angles are compared, and two equal points give 0
    // instead of an error.
    const AngleCase angles[] = {
        {{0, 0}, {10, 0}, 0},
        {{0, 0}, {0, 10}, -kHalfPi},
        {{0, 10}, {0, 0}, kHalfPi},
        {{10, 0}, {0, 0}, -kPi},
        {{0, 0}, {10, 10}, -0.785398163397448},
        {{3, 3}, {3, 3}, 0},
        {{10, 10}, {0, 0}, kPi - 0.785398163397448},
        {{10, 0}, {0, 10}, 0.785398163397448 - kPi},
    };
    for (const AngleCase& c : angles) {
        EXPECT_NEAR(GetAngle(c.a, c.b), c.angle, 1e-9)
            << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
        EXPECT_DOUBLE_EQ(GetAngle(static_cast<int>(c.a.x), static_cast<int>(c.a.y), static_cast<int>(c.b.x),
                                  static_cast<int>(c.b.y)),
                         GetAngle(c.a, c.b));
    }
    struct DistCase {
        POINT a, b;
        int d;
    };
    // The integer overload yields whole pixels: the square root of 2 comes out as 1 and that of 5
    // as 2. The double overload tested below keeps its fraction.
    const DistCase dists[] = {{{0, 0}, {3, 4}, 5},
                              {{0, 0}, {1, 1}, 1},
                              {{5, 5}, {5, 5}, 0},
                              {{0, 0}, {-6, 8}, 10},
                              {{0, 0}, {1, 2}, 2}};
    for (const DistCase& c : dists) EXPECT_EQ(GetDistance(c.a, c.b), c.d);
    EXPECT_DOUBLE_EQ(GetDistance(0.0, 0.0, 3.0, 4.0), 5.0);
    // With three points the result is the distance from the first point to the line through the
    // other two. The third check gives 10 / sqrt(2) = 7.07, reported as 7.
    EXPECT_EQ(GetDistance(POINT{5, 7}, POINT{0, 0}, POINT{10, 0}), 7);
    EXPECT_EQ(GetDistance(POINT{5, 7}, POINT{1, 0}, POINT{1, 10}), 4);
    EXPECT_EQ(GetDistance(POINT{0, 10}, POINT{0, 0}, POINT{10, 10}), 7);

    struct MidCase {
        std::vector<int> v;
        int mid;
    };
    // For an even count the upper of the two middle values is taken, with no averaging: 1, 2, 3, 4
    // gives the element at index 4 / 2 = 2, which is 3. The input need not be sorted.
    const MidCase mids[] = {
        {{5, 1, 3, 3}, 3}, {{1, 2, 3, 4}, 3}, {{7}, 7}, {{9, 1, 5}, 5}, {{2, 2, 2, 1}, 2}};
    for (const MidCase& c : mids) {
        EXPECT_EQ(GetMidValue(c.v.data(), static_cast<int>(c.v.size())), c.mid);
        std::vector<double> d(c.v.begin(), c.v.end());
        EXPECT_DOUBLE_EQ(GetMidValue(d.data(), static_cast<int>(d.size())), c.mid);
    }
    // The two diagonals meet at (5, 5). Parallel lines have no crossing and are reported through x
    // = -1, so a caller has to test x before using the point.
    EXPECT_EQ(GetCrossPoint(POINT{0, 0}, POINT{10, 10}, POINT{0, 10}, POINT{10, 0}).x, 5);
    EXPECT_EQ(GetCrossPoint(POINT{0, 0}, POINT{10, 0}, POINT{0, 5}, POINT{10, 5}).x, -1);
}

// Row-pointer image for the character cutter (rows top-down as the caller gives them).
struct Rows {
    int w, h;
    std::vector<BYTE> bits;
    // These pointers lead into bits, so bits must not be resized after construction, and a copied
    // Rows would still point into the original's buffer.
    std::vector<LPBYTE> rows;
    // Rows are packed to whole bytes without further padding: a width of 200 takes 25 bytes per
    // row. The buffer starts zeroed, which means blank, because Fill marks black by setting bits.
    Rows(int width, int height)
        : w(width), h(height), bits(static_cast<size_t>((width + 7) / 8 * height)), rows(height) {
        for (int y = 0; y < h; ++y) rows[y] = &bits[static_cast<size_t>(y * ((w + 7) / 8))];
    }
    // There is no bounds check; the rectangle has to lie inside w by h.
    void Fill(int x0, int y0, int ww, int hh) {
        for (int y = y0; y < y0 + hh; ++y)
            for (int x = x0; x < x0 + ww; ++x) rows[y][x >> 3] |= mask1[x & 7];
    }
    // The region only borrows the row pointers, so the Rows object has to outlive every use of
    // what is returned.
    RECOGREGION Region() {
        RECOGREGION r;
        r.nWidth = w;
        r.nHeight = h;
        r.lpLine = rows.data();
        r.nNormLineWidth = 38;
        return r;
    }
};

TEST(FormHelpers, CharCutPiecesSpecksAndDashes) {
    {
        Rows r(200, 40);
        r.Fill(20, 5, 12, 30);
        r.Fill(37, 8, 10, 27);  // 5 blank columns after the first letter
        r.Fill(48, 20, 1, 1);   // a speck one blank column after the second letter, within its rows
        RECOGREGION g = r.Region();
        ASSERT_EQ(HCharCut(g, RECT{0, 0, 200, 40}), ERR_NONE);
        ASSERT_EQ(g.nCharNum, 2);
        // Start columns and rows are inclusive, end ones exclusive: the letter filled at 20 with
        // width 12 ends at 32, and rows 5 to 34 give 35. The blank count of the next piece is then
        // 37 - 32 = 5.
        EXPECT_EQ(g.pCharInfo[0].nSCol, 20);
        EXPECT_EQ(g.pCharInfo[0].nECol, 32);
        EXPECT_EQ(g.pCharInfo[0].nSRow, 5);
        EXPECT_EQ(g.pCharInfo[0].nERow, 35);
        EXPECT_EQ(g.pCharInfo[1].nSCol, 37);
        EXPECT_EQ(g.pCharInfo[1].nBlank, 5);
        // The second letter ends at 47, column 47 is blank and the speck sits in column 48, so the
        // merged piece ends at 49 and is 49 - 37 = 12 wide.
        EXPECT_EQ(g.pCharInfo[1].nECol, 49);  // the speck folded in
        EXPECT_EQ(g.pCharInfo[1].nWidth, 12);
    }
    // A short dash left of the text: dropped beyond T1 (38) blank columns, kept within them.
    for (const int gap : {45, 20}) {
        Rows r(300, 40);
        // The dash covers columns 5..10, so the first letter starts at 11 + gap. With a gap of 45
        // the dash goes and the first piece starts at 56; with 20 it stays as a piece of its own
        // starting at 5.
        r.Fill(5, 18, 6, 2);
        r.Fill(11 + gap, 5, 12, 30);
        r.Fill(11 + gap + 16, 5, 12, 30);
        RECOGREGION g = r.Region();
        ASSERT_EQ(HCharCut(g, RECT{0, 0, 300, 40}), ERR_NONE);
        EXPECT_EQ(g.nCharNum, gap > 38 ? 2 : 3) << gap;
        EXPECT_EQ(g.pCharInfo[0].nSCol, gap > 38 ? 11 + gap : 5) << gap;
    }
    {
        // The same cut along the other axis: pieces follow each other down the rows and nBlank
        // counts blank rows, 37 - (20 + 12) = 5. The column bounds are tightened for each piece
        // separately.
        Rows r(40, 200);
        r.Fill(5, 20, 30, 12);
        r.Fill(8, 37, 27, 10);
        RECOGREGION g = r.Region();
        ASSERT_EQ(VCharCut(g, RECT{0, 0, 40, 200}), ERR_NONE);
        ASSERT_EQ(g.nCharNum, 2);
        EXPECT_EQ(g.pCharInfo[1].nSRow, 37);
        EXPECT_EQ(g.pCharInfo[1].nBlank, 5);
        EXPECT_EQ(g.pCharInfo[1].nSCol, 8);
        EXPECT_EQ(g.pCharInfo[1].nECol, 35);
    }
    // A blank area is a success with zero pieces, so ERR_NONE alone does not mean that pCharInfo
    // holds an entry; nCharNum has to be checked as well.
    Rows empty(50, 20);
    RECOGREGION g = empty.Region();
    EXPECT_EQ(HCharCut(g, RECT{0, 0, 50, 20}), ERR_NONE);
    EXPECT_EQ(g.nCharNum, 0);
}

// ---- run graph ----

struct Graph {
    ConnLink link;
    explicit Graph(int columns) {
        link.m_IsHorConn = 1;
        EXPECT_TRUE(link.Initialize(RECT{0, 0, columns - 1, 1000}));
    }
    // Appends one scan line; the tests call it with rising x. Nodes are handed out in sequence, so
    // run i of the scan line is node first + i. For an empty list the returned index is not a run
    // of this scan line but the next node to be handed out.
    int Add(int x, const std::vector<std::pair<int, int>>& runs) {
        std::vector<LineValley> v;
        for (auto [s, e] : runs) v.push_back(Run(x, s, e));
        const int first = link.m_pEmptHead;
        link.AddNewCol(v.data(), static_cast<int>(v.size()), x);
        return first;  // node of the scan line's first run
    }
};

TEST(ConnLink, LinksAndPaths) {
    Graph g(10);
    // Runs in neighbouring scan lines are linked only if they share a position: 10..20 and 20..25
    // share position 20, whereas 20..25 and 26..30 are merely adjacent and stay apart.
    const int a = g.Add(0, {{10, 20}});
    const int b = g.Add(1, {{20, 25}});  // overlaps a by one position
    const int c = g.Add(2, {{26, 30}});  // touches b only diagonally
    EXPECT_EQ(g.link.m_pNode[a].nRtTotal, 1);
    EXPECT_EQ(g.link.m_pNode[a].pRight, b);
    EXPECT_EQ(g.link.m_pNode[b].nLtTotal, 1);
    EXPECT_EQ(g.link.m_pNode[b].nRtTotal, 0);
    EXPECT_EQ(g.link.m_pNode[c].nLtTotal, 0);
    EXPECT_TRUE(g.link.IsConnected(a, b));
    EXPECT_TRUE(g.link.IsConnected(b, a));
    EXPECT_FALSE(g.link.IsConnected(a, c));

    const int t = g.Add(4, {{0, 5}, {10, 12}, {20, 22}, {40, 45}});
    const int big = g.Add(5, {{3, 21}});  // one run over three
    EXPECT_EQ(g.link.m_pNode[big].nLtTotal, 3);
    EXPECT_EQ(g.link.m_pNode[big].pLeft, t);
    EXPECT_EQ(g.link.m_pNode[t].nRtTotal, 1);
    EXPECT_EQ(g.link.m_pNode[t + 3].nRtTotal, 0);
    // Two runs of one scan line joined through the next are not "connected" (same scan line).
    EXPECT_FALSE(g.link.IsConnected(t, t + 1));
    EXPECT_TRUE(g.link.IsConnected(t + 2, big));
}

TEST(ConnLink, EmptyScanLineBlocksEveryPath) {
    Graph g(6);
    const int a = g.Add(0, {{10, 20}});
    g.Add(1, {{10, 20}});
    g.Add(2, {});
    g.Add(3, {{10, 20}});
    const int d = g.Add(4, {{10, 20}});
    EXPECT_FALSE(g.link.IsConnected(a, d));
    EXPECT_FALSE(g.link.IsConnected(d, a));
    int width = 0, gap = 0;
    // A gap is reported even though the path fails: the return value 0 says not connected, and gap
    // counts the one empty scan line between the two runs, here searched from right to left.
    EXPECT_EQ(g.link.IsConnected2(d, a, width, gap), 0);
    EXPECT_EQ(gap, 1);
}

TEST(ConnLink, StrokeWidthAndGapOfABrokenRule) {
    // Left stroke columns 10..14, right stroke 20..29 (5 empty columns), both 3 wide; a 9-high bump at 24.
    Graph g(40);
    // Keeps the node of each column's run; the empty columns 15..19 stay at -1 and must not be
    // used as path ends.
    std::vector<int> first(40, -1);
    for (int x = 10; x <= 29; ++x) {
        if (x >= 15 && x < 20) {
            g.Add(x, {});
            continue;
        }
        first[x] = g.Add(x, {{x == 24 ? 96 : 100, x == 24 ? 104 : 102}});
    }
    int width = 0, gap = 0;
    // The width reported is the largest run height met on the way, so the single bump 96..104 at
    // column 24 raises it from 3 to 9. The break of five columns sets the gap and makes the result
    // 0.
    EXPECT_EQ(g.link.IsLeftConnected2(first[29], first[10], width, gap), 0);
    EXPECT_EQ(gap, 5);
    EXPECT_EQ(width, 9);
    EXPECT_EQ(g.link.IsConnected2(first[10], first[29], width, gap), 0);
    EXPECT_EQ(gap, 5);
    // Both outputs are written afresh on each call: the gap of 5 left by the previous call has to
    // drop to 0 on this unbroken stretch.
    EXPECT_EQ(g.link.IsConnected2(first[20], first[29], width, gap), 1);
    EXPECT_EQ(gap, 0);
    EXPECT_EQ(g.link.IsLeftConnected2(first[14], first[10], width, gap), 1);
    EXPECT_EQ(width, 3);
    // The target lies to the right of the start, so a search to the left cannot reach it. It fails
    // with gap 0, which shows that a zero gap alone does not mean connected.
    EXPECT_EQ(g.link.IsLeftConnected2(first[10], first[14], width, gap), 0);
    EXPECT_EQ(gap, 0);
}

TEST(ConnLink, ComponentsAndNodeStore) {
    Graph empty(5);
    EXPECT_EQ(empty.link.GetAllConnComps(), -1);

    Graph g(6000);
    const int single = g.Add(0, {{40, 44}});
    ConnComp cc{};
    ASSERT_EQ(g.link.GetConnComp(cc, single), 0);
    // The pixel count leaves out the run the search starts from, so a lone run of five pixels
    // counts 0, while its bounding box, with inclusive edges, still covers it.
    EXPECT_EQ(cc.nPixelsNum, 0);
    EXPECT_EQ(cc.rcBound.left, 0);
    EXPECT_EQ(cc.rcBound.right, 0);
    EXPECT_EQ(cc.rcBound.top, 40);
    EXPECT_EQ(cc.rcBound.bottom, 44);
    // 5005 more runs: the store grows past its first block without disturbing earlier scan lines.
    for (int x = 2; x < 5007; ++x) g.Add(x, {{10, 12}});
    EXPECT_GE(g.link.m_nMaxNodes, 10000);
    EXPECT_EQ(g.link.m_pEmptHead, 5006);
    for (int x = 2; x < 5007; ++x) {
        const int n = g.link.m_pColHead[x];
        ASSERT_EQ(n, x - 1);
        ASSERT_EQ(g.link.NodeX(n), x);
        ASSERT_EQ(g.link.m_pNode[n].pUnder, -1);
        if (x > 2) {
            ASSERT_EQ(g.link.m_pNode[n].pLeft, n - 1);
        }
    }
    ASSERT_EQ(g.link.GetAllConnComps(), 0);
    ASSERT_EQ(g.link.m_nTotalConnComps, 2);
    EXPECT_EQ(g.link.m_pConnComp[1].nInitialNode, 1);
    EXPECT_EQ(g.link.m_pConnComp[1].rcBound.right, 5006);
    // The component has 5005 runs of three pixels, and its initial run is not counted, hence 5004.
    EXPECT_EQ(g.link.m_pConnComp[1].nPixelsNum, 3 * 5004);
    EXPECT_TRUE(g.link.IsConnected(1, 5005));
}

TEST(ConnLink, WideFrontierGrowsInsteadOfOverflowing) {
    // 4500 runs in scan line 1, all under one run of scan line 0 and over one run of scan line 2.
    Graph g(4);
    const int a = g.Add(0, {{0, 20000}});
    std::vector<std::pair<int, int>> many;
    // Single-position runs at the even positions 0 to 8998: no two touch one another, yet each
    // overlaps the long runs 0..20000 on both sides. Any search from one long run to the other
    // therefore has 4500 candidates to hold at once.
    for (int i = 0; i < 4500; ++i) many.push_back({2 * i, 2 * i});
    g.Add(1, many);
    const int c = g.Add(2, {{0, 20000}});
    EXPECT_EQ(g.link.m_pNode[c].nLtTotal, 4500);
    EXPECT_TRUE(g.link.IsConnected(a, c));
    EXPECT_TRUE(g.link.IsConnected(c, a));
    int width = 0, gap = 0;
    EXPECT_EQ(g.link.IsConnected2(a, c, width, gap), 1);
    // The long end runs count towards the width, and with inclusive ends 0..20000 is 20001
    // positions.
    EXPECT_EQ(width, 20001);
}

// ---- detector ----

TEST(RawLine, OneRuleGivesOneChainGroupAndLine) {
    Bitmap b(1200, 300);
    b.Fill(100, 150, 1000, 2);
    auto d = Detector(true);
    ASSERT_EQ(d->Detect(b.img, RECT{5, 5, 1197, 297}), 0);
    EXPECT_EQ(d->m_nChain, 1);
    EXPECT_EQ(d->m_nChains, 1);
    ASSERT_EQ(d->m_nLine, 1);
    const FORMLINE& l = d->m_pLine[0];
    EXPECT_DOUBLE_EQ(l.Width, 2);
    EXPECT_NEAR(l.Angle, 0, 1e-9);
    // End points are inclusive pixel positions: 1000 columns from 100 end at 1099. The integer y
    // is the upper row 150 of the two, while fYofLine gives the true centre between rows 150 and
    // 151.
    EXPECT_EQ(l.StPnt.x, 100);
    EXPECT_EQ(l.EdPnt.x, 1099);
    EXPECT_EQ(l.StPnt.y, 150);
    EXPECT_EQ(l.EdPnt.y, 150);
    EXPECT_EQ(l.nIndex, 0);
    EXPECT_GT(l.Q, 0.8);
    EXPECT_NEAR(d->fYofLine(l, 600), 150.5, 1e-6);

    // The same rule turned a quarter: the vertical detector finds it with its top end first.
    Bitmap v(300, 1200);
    v.Fill(150, 100, 2, 1000);
    auto dv = Detector(false);
    ASSERT_EQ(dv->Detect(v.img, RECT{5, 5, 297, 1197}), 0);
    ASSERT_EQ(dv->m_nLine, 1);
    EXPECT_EQ(dv->m_pLine[0].StPnt.y, 100);
    EXPECT_EQ(dv->m_pLine[0].EdPnt.y, 1099);
    EXPECT_EQ(dv->m_pLine[0].StPnt.x, 150);
    // From the top end to the bottom end y grows, and by GetAngle's convention that is -pi/2, the
    // value the slant filter test uses as upright.
    EXPECT_NEAR(dv->m_pLine[0].Angle, -kHalfPi, 1e-9);
}

TEST(RawLine, LinesEndAtASlantedCrossingRule) {
    // A 3 px rule from 100 to 699 along meets, at one end, a 3 px rule 2 degrees off square that ends
    // on it (a table's corner). Its chain runs on up the crossing rule's staircase, whose columns lie
    // beyond the rule's end; the line still ends where the rule's own runs end.
    struct Case {
        bool horizontal;
        double slope;  // of the crossing rule: along per line across
        bool atEnd;    // crossing rule at the far end, else at the start
        bool up;       // crossing rule goes on to larger positions across
    };
    const double t2 = std::tan(2 * kPi / 180);
    // In each case the sign of the slope and the up flag are paired so that the crossing rule
    // leans away from the 600 px rule, which is what tempts the chain to run past the rule's end.
    for (const Case& c :
         {Case{true, t2, true, true}, Case{true, -t2, true, false}, Case{true, -t2, false, true},
          Case{true, t2, false, false}, Case{false, t2, true, true}, Case{false, -t2, false, true}}) {
        const int along = 900, across = 400, at = c.atEnd ? 699 : 98;
        Bitmap b(c.horizontal ? along : across, c.horizontal ? across : along);
        // Draws in along and across coordinates, so one description serves both detectors; for the
        // vertical one the axes and the extents are swapped.
        const auto fill = [&](int a, int k, int la, int lk) {
            if (c.horizontal)
                b.Fill(a, k, la, lk);
            else
                b.Fill(k, a, lk, la);
        };
        fill(100, 150, 600, 3);
        for (int k = c.up ? 150 : 10; k < (c.up ? 390 : 153); ++k)
            fill(at + static_cast<int>(std::lround((k - 151) * c.slope)), k, 3, 1);
        auto d = Detector(c.horizontal);
        ASSERT_EQ(d->Detect(b.img, c.horizontal ? RECT{5, 5, along - 3, across - 3}
                                                : RECT{5, 5, across - 3, along - 3}),
                  0);
        const FORMLINE* line = nullptr;
        for (int i = 0; i < d->m_nLine; ++i) {
            const FORMLINE& l = d->m_pLine[i];
            if (std::abs((c.horizontal ? l.StPnt.y : l.StPnt.x) - 151) <= 2) line = &l;
        }
        const std::string name = std::string(c.horizontal ? "horizontal" : "vertical") +
                                 (c.atEnd ? " end" : " start") + (c.slope > 0 ? " +" : " -") +
                                 (c.up ? " up" : " down");
        ASSERT_NE(line, nullptr) << name;
        const long s = c.horizontal ? line->StPnt.x : line->StPnt.y,
                   e = c.horizontal ? line->EdPnt.x : line->EdPnt.y;
        // The crossing rule's centre lies at 99 or 700; up its staircase the chain ran 6 to 9 px on.
        EXPECT_NEAR(s, c.atEnd ? 100 : 99, 2) << name;
        EXPECT_NEAR(e, c.atEnd ? 700 : 699, 2) << name;
    }
}

TEST(RawLine, StripsOverlapByTwentyLines) {
    struct Case {
        int rows, strips;
    };
    // Strips start every 400 lines and are up to 420 high, so the count is rows / 400 rounded up:
    // 401 gives 2 and 1000 gives 3. An empty region has no strip and still succeeds.
    for (const Case c : {Case{399, 1}, Case{401, 2}, Case{1000, 3}, Case{0, 0}}) {
        Bitmap b(60, c.rows + 11);
        auto d = Detector(true);
        ASSERT_EQ(d->Detect(b.img, RECT{5, 5, 50, 5 + c.rows}), 0);
        EXPECT_EQ(d->m_nStrip, c.strips) << c.rows;
        ASSERT_EQ(static_cast<int>(d->m_pTree.size()), c.strips);
        for (int i = 0; i < c.strips; ++i) {
            const RECT& r = d->m_pTree[i]->m_rcRange;
            EXPECT_EQ(r.top, 5 + 400 * i);
            EXPECT_EQ(r.bottom, 5 + std::min(420 + 400 * i, c.rows));
        }
    }
    // More than 100 strips: the strip table grows.
    Bitmap tall(24, 41000);
    // Row 40500 lies in strip 40500 / 400 = 101 and below strip 100, which ends at 40420, so the
    // chain belongs to exactly one strip.
    tall.Fill(2, 40500, 20, 2);
    auto d = Detector(true);
    ASSERT_EQ(d->Detect(tall.img, RECT{0, 0, 22, 40990}), 0);
    EXPECT_EQ(d->m_nStrip, 103);
    EXPECT_GE(d->m_nChainStart.size(), 103u);
    EXPECT_EQ(d->InWhichTree(0), 101);
}

TEST(RawLine, ShortChainsAndEmptyPages) {
    struct Case {
        int columns;
        int chains;
    };
    // Three columns are too short to form a chain and five are enough; the limit lies between
    // them.
    for (const Case c : {Case{3, 0}, Case{5, 1}, Case{40, 1}}) {
        Bitmap b(100, 100);
        b.Fill(30, 50, c.columns, 2);
        auto d = Detector(true);
        ASSERT_EQ(d->Detect(b.img, RECT{5, 5, 97, 97}), 0);
        EXPECT_EQ(d->m_nChain, c.chains) << c.columns;
        // No component of 16..128 px: the character size falls back to 40 x 20.
        EXPECT_EQ(d->m_nCharWidth, 40);
        EXPECT_EQ(d->m_nCharHeight, 20);
    }
}

TEST(RawLine, ComponentsOfExactly128PixelsCountInTheLastBin) {
    Bitmap b(2000, 1400);
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 4; ++k) b.Fill(20 + 150 * i, 20 + 300 * k, 129, 129);  // extent 128 both ways
    auto d = Detector(true);
    ASSERT_EQ(d->Detect(b.img, RECT{5, 5, 1997, 1397}), 0);
    // 129 pixels from first to last differ by 128, so the histograms are indexed with 128 itself
    // and need at least 129 entries.
    EXPECT_GT(d->_CharWidth[128] + d->_CharHeight[128], 0);
}

TEST(RawLine, TableOperations) {
    Bitmap b(1200, 600);
    b.Fill(100, 100, 1000, 2);
    b.Fill(300, 300, 400, 3);
    auto d = Detector(true);
    ASSERT_EQ(d->Detect(b.img, RECT{5, 5, 1197, 597}), 0);
    ASSERT_EQ(d->m_nLine, 2);
    EXPECT_LT(d->m_pLine[0].StPnt.y, d->m_pLine[1].StPnt.y);  // sorted by the start row

    // A line lying inside the other only removes the second.
    FORMLINE outer = d->m_pLine[0], inner = outer;
    inner.StPnt.x += 100;
    inner.EdPnt.x -= 100;
    // The second line is overwritten by hand with 200..999, which lies inside 100..1099, so
    // merging has nothing to extend. Afterwards index 1 is past the end of the table, and the
    // repeated call must return -1.
    d->m_pLine[1] = inner;
    ASSERT_EQ(d->MergeLine(0, 1), 0);
    ASSERT_EQ(d->m_nLine, 1);
    EXPECT_EQ(d->m_pLine[0].StPnt.x, outer.StPnt.x);
    EXPECT_EQ(d->m_pLine[0].EdPnt.x, outer.EdPnt.x);
    EXPECT_EQ(d->MergeLine(0, 1), -1);

    // Slant filter: 8 degrees off goes, 6 degrees stays.
    struct Case {
        bool hor;
        double angle;
        bool kept;
    };
    const double deg = kPi / 180;
    // The filter measures the deviation from the detector's own direction, 0 for horizontal and
    // -pi/2 for vertical, and applies it to either side.
    for (const Case c : {Case{true, 8 * deg, false}, Case{true, 6 * deg, true}, Case{true, -8 * deg, false},
                         Case{false, -kHalfPi + 6 * deg, true}, Case{false, -kHalfPi - 8 * deg, false}}) {
        auto t = Detector(c.hor);
        ASSERT_EQ(t->Detect(b.img, RECT{5, 5, 1197, 597}), 0);
        // The page has only horizontal rules, so the vertical detector may leave the table empty.
        // A slot is made before the count and the angle are forced.
        if (t->m_pLine.empty()) t->m_pLine.resize(1);
        t->m_nLine = 1;
        t->m_pLine[0].Angle = c.angle;
        t->DeleteSlantLine(0);
        EXPECT_EQ(t->m_nLine, c.kept ? 1 : 0) << c.angle;
    }
}

TEST(RawLine, DashedAndSeparatedPieces) {
    // 10-pixel dashes with 5-pixel gaps become one group; two pieces 20 px apart stay two.
    Bitmap b(1000, 400);
    // The last dash starts at 685 and ends at 694, the group end expected below.
    for (int x = 100; x < 700; x += 15) b.Fill(x, 100, 10, 2);
    b.Fill(100, 300, 300, 2);
    b.Fill(420, 300, 300, 2);
    auto d = Detector(true);
    ASSERT_EQ(d->Detect(b.img, RECT{5, 5, 997, 397}), 0);
    int dashed = 0, solid = 0;
    for (int i = 0; i < d->m_nChains; ++i) {
        const LINE_CHAINS& g = d->m_pChains[i];
        if (g.fYs == 100) {
            ++dashed;
            EXPECT_EQ(g.xs, 100);
            EXPECT_EQ(g.xe, 694);
        }
        if (g.fYs == 300) ++solid;
    }
    EXPECT_EQ(dashed, 1);
    EXPECT_EQ(solid, 2);
}

TEST(RawLine, GrayValleys) {
    std::vector<LineValley> v(8);
    std::vector<int> s(16);
    {
        // The outer bounds 1 and 5 are the bright shoulders, the inner ones 2 and 4 the dark part
        // between them. The valley's gray is its darkest value, 50, and not the mean.
        const int p[] = {200, 200, 60, 50, 60, 200};
        ASSERT_EQ(RawLine::ValleyDetect(p, 0, 5, v.data(), s.data(), 30, 12), 1);
        EXPECT_EQ(v[0].ys, 1);
        EXPECT_EQ(v[0].ye, 5);
        EXPECT_EQ(v[0].yvs, 2);
        EXPECT_EQ(v[0].yve, 4);
        EXPECT_EQ(v[0].EdgeGray, 200);
        EXPECT_EQ(v[0].gray, 50);
    }
    {
        // The fall from 200 to 150 at the end exceeds the depth of 30 but has no rise after it, so
        // it neither forms a second valley nor moves the end of the first.
        const int p[] = {200, 200, 60, 50, 60, 200, 150};
        ASSERT_EQ(RawLine::ValleyDetect(p, 0, 6, v.data(), s.data(), 30, 12), 1);
        EXPECT_EQ(v[0].ye, 5);
        EXPECT_EQ(v[0].yve, 4);
    }
    {
        const int p[] = {200, 190, 185, 200};  // shallower than the depth
        EXPECT_EQ(RawLine::ValleyDetect(p, 0, 3, v.data(), s.data(), 30, 12), 0);
    }
    // The 1-bit runs of a column: a rule at frame rows 100..102.
    Bitmap b(20, 200);
    b.Fill(0, 100, 20, 3);
    const int n = RawLine::GetColumnRunLength(b.img.m_lpBuf, b.img.m_nLineLength, 200, 7, 0, 199, v.data());
    ASSERT_EQ(n, 1);
    EXPECT_EQ(v[0].ys, 100);
    EXPECT_EQ(v[0].yvs, 100);
    EXPECT_EQ(v[0].ye, 102);
    EXPECT_EQ(v[0].yve, 102);
    EXPECT_EQ(v[0].EdgeGray, 255);
    EXPECT_EQ(v[0].gray, 0);
}

TEST(RawLine, RunSmoothingAndStripBorders) {
    Bitmap b(20, 200);
    b.Fill(3, 10, 1, 31);  // rows 10..40
    b.Fill(3, 45, 1, 26);  // rows 45..70
    // These two runs are 4 rows apart, exactly like the pair in column 3, but only 3 rows long
    // each. They stay separate, so the decision to join depends on the run lengths and not on the
    // gap alone.
    b.Fill(5, 10, 1, 3);
    b.Fill(5, 17, 1, 3);
    std::vector<LineValley> v(8);
    int n = RawLine::GetColumnRunLength(b.img.m_lpBuf, b.img.m_nLineLength, 200, 3, 0, 199, v.data());
    ASSERT_EQ(n, 2);
    RawLine::ColRunLenSmooth(b.img.m_lpBuf, b.img.m_nLineLength, 200, 3, v.data(), n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(v[0].ys, 10);
    EXPECT_EQ(v[0].ye, 70);
    // Smoothing changes the bitmap too: the joined gap is painted black, so later reads of the
    // column see one run. The count n is updated in place.
    for (int y = 41; y <= 44; ++y) EXPECT_TRUE(b.At(3, y));
    n = RawLine::GetColumnRunLength(b.img.m_lpBuf, b.img.m_nLineLength, 200, 5, 0, 199, v.data());
    RawLine::ColRunLenSmooth(b.img.m_lpBuf, b.img.m_nLineLength, 200, 5, v.data(), n);
    EXPECT_EQ(n, 2);

    // A stroke crossing the strip's far border keeps its full extent.
    Bitmap s(40, 600);
    s.Fill(10, 480, 1, 41);  // rows 480..520
    auto d = Detector(true);
    // Detect normally provides the trees; here BuildConnTree is called directly, so the test has
    // to supply one and set its direction first.
    d->m_pTree.push_back(std::make_unique<ConnLink>());
    d->m_pTree[0]->m_IsHorConn = 1;
    ASSERT_EQ(d->BuildConnTree(s.img, RECT{0, 0, 30, 500}), 0);
    const int node = d->m_pTree[0]->m_pColHead[10];
    ASSERT_GE(node, 0);
    // The outer end follows the stroke past the strip to row 520, while the inner end is cut at
    // the strip's border, 500.
    EXPECT_EQ(d->m_pTree[0]->m_pNode[node].v.ye, 520);
    EXPECT_EQ(d->m_pTree[0]->m_pNode[node].v.yve, 500);
    // A right edge equal to the image width of 40 is already out of range and gives -3; an MDIB
    // that was never initialised gives -2.
    EXPECT_EQ(d->BuildConnTree(s.img, RECT{0, 0, 40, 500}), -3);
    MDIB gray16;
    EXPECT_EQ(d->BuildConnTree(gray16, RECT{0, 0, 1, 1}), -2);
}

TEST(RawLine, RandomBitmapsRunClean) {
    // A fixed seed keeps the engine's sequence the same on every run, so a failure can be
    // repeated.
    std::mt19937 rng(48);
    struct Size {
        int w, h;
        double ink;
    };
    for (const Size z : {Size{1, 1, 0.5}, Size{2, 3, 0.5}, Size{9, 700, 0.3}, Size{700, 9, 0.3},
                         Size{333, 257, 0.5}, Size{640, 480, 0.05}, Size{2500, 3500, 0.02}}) {
        Bitmap b(z.w, z.h);
        std::bernoulli_distribution ink(z.ink);
        for (int y = 0; y < z.h; ++y)
            for (int x = 0; x < z.w; ++x)
                if (ink(rng)) b.Fill(x, y, 1, 1);
        // Lines drawn over the noise on the larger pages.
        if (z.w > 300 && z.h > 200) {
            b.Fill(10, z.h / 2, z.w - 20, 3);
            b.Fill(z.w / 3, 10, 2, z.h - 20);
        }
        for (const bool hor : {true, false}) {
            auto d = Detector(hor);
            // On the smallest pages the clamping leaves odd regions: 1 x 1 gives all zeros, and 2
            // x 3 gives left 1 with right 0, an inverted rectangle. Detect has to cope with both.
            const RECT region{std::min(5, z.w - 1), std::min(5, z.h - 1), std::max(z.w - 3, 0),
                              std::max(z.h - 3, 0)};
            const int r = d->Detect(b.img, region);
            EXPECT_TRUE(r == 0 || r == -1) << z.w << "x" << z.h;
            // The table is walked even if Detect returned -1, so m_nLine and m_pLine have to stay
            // consistent on that path as well.
            for (int i = 0; i < d->m_nLine; ++i) {
                const FORMLINE& l = d->m_pLine[i];
                EXPECT_LT(l.Width, 12);
                EXPECT_GE(l.StPnt.x, 0);
                EXPECT_LT(l.EdPnt.x, z.w);
            }
            // The noise on the largest page is thin and the drawn rules nearly cross the whole
            // page, so each detector must find at least one line there. Smaller pages are checked
            // only for staying within bounds.
            if (z.w == 2500 && r == 0) {
                EXPECT_GE(d->m_nLine, 1);
            }
        }
    }
}

}  // namespace

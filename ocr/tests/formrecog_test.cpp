// The recognition-assisted erasure of a line span on hand-made bitmaps: strips by their range across,
// character marks cleared, the thin stretches of the line inside a character, the thin runs between the
// characters, the stretches erased inside a character (whole page and cut image), the mask chosen by the
// rating, and the whole path on glyphs standing on a rule.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FormlineBitmap.h"
#include "formline/FormFacilities.h"

namespace {

using namespace dsline;
using formline_test::Bitmap;

// A 3 px rule on frame rows 150 .. 152 from x = 100 to 1099 with characters above it, each a list of
// solid bars {x, width, height} standing on the rule (rows 153 up); the rule's detector with one InChar
// entry a column.
struct RulePage {
    Bitmap b{1200, 400};
    std::vector<BYTE> inChar = std::vector<BYTE>(1200, 0);
    std::unique_ptr<RawLine> d;
    explicit RulePage(const std::vector<std::vector<int>>& bars) {
        b.Fill(100, 150, 1000, 3);
        for (const std::vector<int>& bar : bars) b.Fill(bar[0], 153, bar[1], bar[2]);
        d = formline_test::DetectHorizontal(b);
        if (d == nullptr || d->m_nLine != 1) return;
        d->InChar = inChar.data();
        d->m_nInChar = 1200;
    }
    ~RulePage() {
        if (d) d->InChar = nullptr;
    }
    // A character box (columns left .. right, rows 150 .. top) marked in InChar.
    void Box(int left, int right, int top) {
        d->m_recogResult[d->m_nRecog++] = dsline::OCR_CHAR{0, RECT{left, 150, right, top}};
        for (int x = left; x <= right; ++x) inChar[static_cast<size_t>(x)] = 1;
    }
    LINESEG Span() const { return LINESEG{0, POINT{100, 151}, POINT{1099, 151}, 0}; }
    bool RuleAt(int x) const { return b.At(x, 150) || b.At(x, 151) || b.At(x, 152); }
};

TEST(RecogErase, StripsByTheirRangeAcross) {
    Bitmap b(200, 900);
    b.Fill(20, 450, 160, 2);
    auto d = formline_test::DetectHorizontal(b);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->m_nCurTree, 2);
    // Strips of rows 5 .. 425, 405 .. 825 and 805 .. 897: each but the last ends 10 rows early.
    for (const auto& [y, strip] : std::vector<std::pair<int, int>>{
             {4, -1}, {5, 0}, {415, 0}, {416, 1}, {815, 1}, {816, 2}, {897, 2}, {898, -1}})
        EXPECT_EQ(d->RunInWhichTree(y), strip) << y;
    auto v = formline_test::Detector(false);
    ASSERT_EQ(v->Detect(b.img, RECT{5, 5, 197, 897}), 0);
    EXPECT_EQ(v->RunInWhichTree(100), 0) << "the vertical detector's strips run across columns";
    EXPECT_EQ(v->RunInWhichTree(198), -1);
}

TEST(RecogErase, DeleteCharClearsTheBoxAlongTheLine) {
    for (const BOOL hor : {TRUE, FALSE}) {
        auto d = formline_test::Detector(hor == TRUE);
        std::vector<BYTE> inChar(100, 1);
        d->InChar = inChar.data();
        d->m_nInChar = 100;
        d->m_recogResult[0] = dsline::OCR_CHAR{0, RECT{10, 40, 20, 95}};
        d->m_nRecog = 1;
        EXPECT_EQ(d->DeleteChar(0), 0);
        const int from = hor ? 10 : 40, to = hor ? 20 : 95;
        for (int k = 0; k < 100; ++k)
            EXPECT_EQ(inChar[static_cast<size_t>(k)], k >= from && k <= to ? 0 : 1) << k;
        EXPECT_EQ(d->DeleteChar(1), 0) << "no such box";
        d->InChar = nullptr;
    }
}

TEST(RecogErase, ThinStretchesInsideEachCharacter) {
    // A character of two stems (one thin stretch of rule between them), a box over the rule alone (no
    // stroke crosses it: the box goes), and a comb of nine stems (eight stretches: too many, the box goes).
    std::vector<std::vector<int>> bars = {{300, 4, 30}, {337, 4, 30}};
    for (int k = 0; k < 9; ++k) bars.push_back({700 + 8 * k, 5, 30});
    RulePage page(bars);
    ASSERT_NE(page.d, nullptr);
    page.Box(300, 340, 183);
    page.Box(500, 540, 160);
    page.Box(700, 768, 183);
    RawLine& d = *page.d;
    EXPECT_EQ(d.ExtractTouchingSeg(page.Span(), 0), 0);
    ASSERT_EQ(d.SegNum[0], 1);
    EXPECT_EQ(d.SegStPnt[0][0].x, 304);
    EXPECT_EQ(d.SegEdPnt[0][0].x, 336);
    EXPECT_NEAR(d.SegStPnt[0][0].y, 151, 1);
    EXPECT_EQ(d.SegNum[1], 0);
    EXPECT_EQ(d.SegNum[2], 0);
    for (int x : {320, 520, 730}) EXPECT_EQ(page.inChar[static_cast<size_t>(x)], x == 320 ? 1 : 0) << x;
    // Without boxes nothing is recorded.
    d.m_nRecog = 0;
    EXPECT_EQ(d.ExtractTouchingSeg(page.Span(), 0), 0);
    EXPECT_EQ(d.SegNum[0], 0);
}

TEST(RecogErase, ThinRunsBetweenTheCharactersGo) {
    RulePage page({{300, 4, 30}, {337, 4, 30}});
    ASSERT_NE(page.d, nullptr);
    page.Box(300, 340, 183);
    EXPECT_EQ(page.d->ErasePixelsBetweenLine(page.b.img, page.Span(), 0), 0);
    for (int x : {150, 299, 341, 900}) EXPECT_FALSE(page.RuleAt(x)) << x;
    for (int x : {301, 320, 339}) EXPECT_TRUE(page.RuleAt(x)) << x;
    EXPECT_TRUE(page.b.At(301, 170) && page.b.At(338, 170));
}

TEST(RecogErase, StretchesInsideACharacterByMask) {
    // Three stems: two stretches in one box.
    for (const unsigned mask : {0u, 1u, 2u, 3u}) {
        RulePage page({{300, 4, 30}, {318, 4, 30}, {337, 4, 30}});
        ASSERT_NE(page.d, nullptr);
        page.Box(300, 340, 183);
        RawLine& d = *page.d;
        ASSERT_EQ(d.ExtractTouchingSeg(page.Span(), 0), 0);
        ASSERT_EQ(d.SegNum[0], 2);
        // The box's image cut out: its origin at (300, 140).
        MDIB cut;
        ASSERT_EQ(CopyImage(page.b.img, 300, 140, 41, 50, cut), 0);
        EXPECT_EQ(d.ErasePixelsInChar(cut, 0, 0, mask, POINT{300, 140}), 0);
        EXPECT_EQ(d.ErasePixelsInChar(page.b.img, 0, 0, mask, POINT{0, 0}), 0);
        const auto cutRule = [&](int x) {
            for (int y = 10; y <= 12; ++y)
                if ((cut.m_lpLine[FrameRow(cut.m_nHeight, y)][x >> 3] & mask1[x & 7]) != 0) return true;
            return false;
        };
        EXPECT_EQ(page.RuleAt(310), (mask & 1) == 0) << mask;
        EXPECT_EQ(page.RuleAt(330), (mask & 2) == 0) << mask;
        EXPECT_EQ(cutRule(10), (mask & 1) == 0) << mask;
        EXPECT_EQ(cutRule(30), (mask & 2) == 0) << mask;
        EXPECT_TRUE(page.RuleAt(302) && page.RuleAt(320) && page.b.At(319, 170)) << "stems stay";
        EXPECT_TRUE(page.RuleAt(500)) << "outside the box";
    }
}

TEST(RecogErase, TheRatingChoosesEveryStretch) {
    RulePage page({{300, 4, 30}, {318, 4, 30}, {337, 4, 30}});
    ASSERT_NE(page.d, nullptr);
    page.Box(300, 340, 183);
    RawLine& d = *page.d;
    ASSERT_EQ(d.ExtractTouchingSeg(page.Span(), 0), 0);
    EXPECT_EQ(RawLine::GetCharConfidence(page.b.img), 0);
    EXPECT_EQ(d.GetEraseMask(page.b.img, page.Span(), 0), 0);
    EXPECT_FALSE(page.RuleAt(310));
    EXPECT_FALSE(page.RuleAt(330));
    EXPECT_TRUE(page.RuleAt(302) && page.RuleAt(339));
}

TEST(RecogErase, GlyphsStandingOnARuleKeepTheirStrokes) {
    // Eight two-stem glyphs on the rule: the marks come from the mask operation, the rule goes between
    // the glyphs and stays between each glyph's stems. Two thin stretches are recorded a glyph: between
    // its stems, and the column one past its ink that the cutter's box ends on.
    std::vector<std::vector<int>> bars;
    std::vector<int> lefts;
    for (int k = 0, x = 150; k < 8; ++k, x += 45) {
        bars.push_back({x, 4, 30});
        bars.push_back({x + 16, 4, 30});
        lefts.push_back(x);
    }
    RulePage page(bars);
    ASSERT_NE(page.d, nullptr);
    for (const int x : lefts) page.b.Fill(x, 180, 20, 3);
    RawLine& d = *page.d;
    EXPECT_EQ(d.EraseWithRecog(page.b.img, page.Span(), 0), 0);
    ASSERT_EQ(d.m_nRecog, 8);
    for (int k = 0; k < 8; ++k) {
        const int x = lefts[static_cast<size_t>(k)];
        ASSERT_EQ(d.SegNum[k], 2) << k;
        EXPECT_EQ(d.SegStPnt[k][0].x, x + 4) << k;
        EXPECT_EQ(d.SegEdPnt[k][0].x, x + 15) << k;
        EXPECT_EQ(d.SegStPnt[k][1].x, x + 20) << k;
        EXPECT_TRUE(page.RuleAt(x + 10)) << x;
        EXPECT_TRUE(page.b.At(x + 1, 170) && page.b.At(x + 17, 170)) << x;
        EXPECT_FALSE(page.RuleAt(x + 32)) << "between glyphs " << x;
    }
    EXPECT_FALSE(page.RuleAt(900));
}

}  // namespace

// Orientation rules: candidates, merging and text lines on drawn pages; the line judge and the
// weighting on given readings; the whole decision on a page read through hand-made layout-0
// dictionaries.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "RotateImage.h"

namespace {

// A white page with its bilevel form.
struct Page {
    MImage gray, bin;
    Page(int w, int h) {
        EXPECT_TRUE(gray.Init(w, h, 8, 300));
        EXPECT_TRUE(bin.Init(w, h, 1, 300));
        for (int y = 0; y < h; ++y)
            std::memset(gray.m_lpLine[y], 255, static_cast<size_t>(gray.m_nLineLength));
    }
    void Ink(int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                gray.m_lpLine[y][x] = 0;
                bin.m_lpLine[y][x >> 3] = static_cast<uint8_t>(bin.m_lpLine[y][x >> 3] | (0x80 >> (x & 7)));
            }
    }
    // An L of 24 x 40 with its corner at the bottom left.
    void L(int x, int y) {
        Ink(x, y, x + 6, y + 40);
        Ink(x, y + 34, x + 24, y + 40);
    }
};

Page Row(int glyphs) {
    Page page(400, 200);
    for (int i = 0; i < glyphs; ++i) page.L(40 + 34 * i, 80);
    return page;
}

ds::OCR_RESULT Reading(uint16_t code, uint16_t d0, uint16_t d1) {
    ds::OCR_RESULT r{};
    r.wCode[0] = code;
    r.nErrDist[0] = d0;
    r.nErrDist[1] = d1;
    return r;
}

TEST(OrientationRules, CandidatesAndTextLines) {
    Page page(600, 500);
    page.L(40, 100);
    page.L(74, 100);
    page.L(108, 100);
    page.Ink(300, 5, 320, 30);     // starts in the top fiftieth
    page.Ink(300, 100, 520, 120);  // wider than a third
    page.Ink(40, 300, 200, 400);   // more than 15,000 pixels
    page.Ink(400, 300, 404, 305);  // neither side above 9
    RotateImage detector;
    std::vector<RECT> candidates;
    detector.CalculateCCN(page.bin, candidates);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].right - candidates[0].left, 24);
    EXPECT_EQ(candidates[0].bottom - candidates[0].top, 40);
    std::vector<std::vector<RECT>> lines;
    detector.GenerateTextLines(page.bin, candidates, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 3u);

    // Overlapping pieces merge into their common box, repeatedly; a touching box does not overlap.
    std::vector<RECT> boxes = {{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 5, 25, 8}, {30, 0, 40, 10}, {3, 3, 3, 9}};
    RotateImage::MergeCharVertical(boxes);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].left, 0);
    EXPECT_EQ(boxes[0].right, 30);
    EXPECT_EQ(boxes[1].left, 30);
}

TEST(OrientationRules, LineJudge) {
    struct Case {
        int down, up, undecided;
        int want;  // 1 upside down, 0 upright, -1 none
    };
    // A down vote: the turned reading at least as confident; an up vote the reverse.
    for (const Case& c : {Case{4, 1, 0, -1}, Case{5, 1, 0, 1}, Case{4, 0, 1, 1}, Case{0, 4, 1, 0},
                          Case{1, 5, 0, 0}, Case{2, 2, 1, -1}, Case{3, 0, 1, -1}, Case{4, 0, 0, -1}}) {
        std::vector<ds::OCR_RESULT> ups, downs;
        for (int i = 0; i < c.down; ++i) {
            ups.push_back(Reading('a', 900, 1000));  // r 0.1
            downs.push_back(Reading('b', 100, 1000));
        }
        for (int i = 0; i < c.up; ++i) {
            ups.push_back(Reading(0x4E2D, 100, 1000));
            downs.push_back(Reading('b', 900, 1000));
        }
        for (int i = 0; i < c.undecided; ++i) {  // both below 0.2: counts as a pair, votes for nobody
            ups.push_back(Reading('a', 950, 1000));
            downs.push_back(Reading('b', 900, 1000));
        }
        RotateImage detector;
        EXPECT_EQ(detector.EvaluateOrientationBySingleLine(ups, downs), c.want)
            << c.down << " down, " << c.up << " up, " << c.undecided << " undecided";
    }
    // No second distance means no confidence; a symbol is not readable.
    RotateImage detector;
    std::vector<ds::OCR_RESULT> ups(5, Reading('a', 900, 1000)), downs(5, Reading('b', 0, 0));
    EXPECT_EQ(detector.EvaluateOrientationBySingleLine(ups, downs), -1);
    downs.assign(5, Reading('#', 100, 1000));
    EXPECT_EQ(detector.EvaluateOrientationBySingleLine(ups, downs), -1);
}

TEST(OrientationRules, Weighting) {
    RotateImage detector;
    int up = 0, down = 0;
    // Letter turned better: 1 for down; ideograph upright better: 2 for up; both far: nothing; turned
    // nearer but not clear: nothing.
    const std::vector<ds::OCR_RESULT> ups = {Reading('a', 900, 1000), Reading(0x4E2D, 100, 1000),
                                             Reading('a', 30000, 40000), Reading('a', 900, 1000)};
    const std::vector<ds::OCR_RESULT> downs = {Reading('b', 100, 1000), Reading('b', 900, 1000),
                                               Reading('b', 30000, 60000), Reading('b', 850, 1000)};
    detector.CaculateOrientationWeight(ups, downs, up, down);
    EXPECT_EQ(up, 2);
    EXPECT_EQ(down, 1);
    // Boxes are kept for clear readings or near ones (below 5,000), of readable codes.
    EXPECT_EQ(detector.m_vecUp.size(), 3u);
    EXPECT_EQ(detector.m_vecDown.size(), 3u);
}

// A layout-0 dictionary (16-bit templates) of two codes: the upright L and the L turned by 180.
std::vector<uint8_t> TwoCodeDictionary(const Page& page, const MImage& turned, uint16_t upright_code,
                                       uint16_t turned_code) {
    RotateImage detector;
    std::vector<RECT> candidates;
    detector.CalculateCCN(page.bin, candidates);
    EXPECT_FALSE(candidates.empty());
    const RECT box = candidates.at(0);
    const long W = page.gray.GetWidth(), H = page.gray.GetHeight();
    const RECT mirrored{W - box.right, H - box.bottom, W - box.left, H - box.top};
    std::vector<uint8_t> block = {0xFF, 0xFE, 0, 0, 0, 0, 1, 0};
    ds::TesseractEngine extractor;
    for (auto [image, r, code] :
         {std::tuple{&page.gray, box, upright_code}, std::tuple{&turned, mirrored, turned_code}}) {
        const long w = r.right - r.left, h = r.bottom - r.top;
        std::vector<uint8_t> pixels(static_cast<size_t>(w * h));
        for (long y = 0; y < h; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y * w)], image->m_lpLine[r.top + y] + r.left,
                        static_cast<size_t>(w));
        uint16_t f[288];
        extractor.Tesseract_ExtractFeature(pixels.data(), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                           f);
        for (uint16_t v : f) {
            block.push_back(static_cast<uint8_t>(v & 0xFF));
            block.push_back(static_cast<uint8_t>(v >> 8));
        }
        block.push_back(static_cast<uint8_t>(code & 0xFF));
        block.push_back(static_cast<uint8_t>(code >> 8));
    }
    return block;
}

TEST(OrientationRules, DecisionsThroughHandMadeDictionaries) {
    const Page page = Row(6);
    MImage turned;
    ASSERT_TRUE(MImage::Rotate180(page.gray, turned));
    struct Case {
        uint16_t upright_code, turned_code;
        int lay_mode, want;
    };
    // Each reading is exact (distance 0), so both sides are equally sure and every pair votes down;
    // readings of 0 and 1 never vote and the page stays as it is.
    for (const Case& c :
         {Case{'a', 'b', 0, 2}, Case{'a', 'b', 1, 3}, Case{'0', '1', 0, 0}, Case{'0', '1', 1, 1}}) {
        const std::vector<uint8_t> block = TwoCodeDictionary(page, turned, c.upright_code, c.turned_code);
        ds::TesseractEngine engine;
        ASSERT_TRUE(engine.Tesseract_Init(0, block.data(), static_cast<uint32_t>(block.size())));
        RotateImage detector;
        EXPECT_EQ(detector.get_image_direction(engine, page.gray, page.bin, c.lay_mode), c.want)
            << char(c.upright_code) << " lay mode " << c.lay_mode;
        ASSERT_EQ(detector.m_vecTextLines.size(), 1u);
        EXPECT_EQ(detector.m_vecTextLines[0].size(), 6u);
        EXPECT_FALSE(detector.m_bRecogAll);
    }
    // The weighting, unlike the line judge, gives ties to the upright side; the component pass can set
    // upside but never clears one set before it.
    {
        const std::vector<uint8_t> block = TwoCodeDictionary(page, turned, 'a', 'b');
        ds::TesseractEngine engine;
        ASSERT_TRUE(engine.Tesseract_Init(0, block.data(), static_cast<uint32_t>(block.size())));
        RotateImage detector;
        detector._gray_engine = &engine;
        std::vector<RECT> candidates;
        detector.CalculateCCN(page.bin, candidates);
        for (bool before : {false, true}) {
            bool upside = before;
            EXPECT_TRUE(detector.Evaluate180OrientationByCCN(page.gray, turned, candidates, upside));
            EXPECT_EQ(upside, before);
            EXPECT_EQ(detector.m_vecUp.size(), 6u);
        }
    }
    // No dictionary: every character refused, the page upright.
    ds::TesseractEngine empty;
    RotateImage detector;
    EXPECT_EQ(detector.get_image_direction(empty, page.gray, page.bin, 0), 0);
    EXPECT_EQ(detector.get_image_direction(empty, page.gray, page.bin, 1), 1);
    // No candidates at all.
    const Page blank(400, 200);
    EXPECT_EQ(detector.get_image_direction(empty, blank.gray, blank.bin, 0), 0);
    EXPECT_EQ(detector.get_image_direction(empty, blank.gray, blank.bin, 1), 1);
}

TEST(OrientationRules, FacilitiesNothingCalls) {
    const Page page = Row(6);
    MImage turned;
    ASSERT_TRUE(MImage::Rotate180(page.gray, turned));
    const std::vector<uint8_t> block = TwoCodeDictionary(page, turned, 'a', 'b');
    ds::TesseractEngine engine;
    ASSERT_TRUE(engine.Tesseract_Init(0, block.data(), static_cast<uint32_t>(block.size())));
    RotateImage detector;
    detector._gray_engine = &engine;
    MImage empty;
    EXPECT_EQ(detector.AutoRotate(empty, 2), -1);
    MImage gray = page.gray;
    EXPECT_EQ(detector.Process(gray), -1);
    EXPECT_EQ(detector.JudgeDirect2017(empty, 1, 0), 0);
    // Every reading here speaks for the half turn: mode 2 turns the page in place.
    ASSERT_EQ(detector.AutoRotate(gray, 2), 2);
    for (int y = 0; y < gray.m_nHeight; ++y)
        ASSERT_EQ(0, std::memcmp(gray.m_lpLine[y], turned.m_lpLine[y], static_cast<size_t>(gray.m_nWidth)));

    // Components in the central 48/50 only, the bounds grown by the kept ones; lines by centre rows.
    Page edge(500, 500);
    edge.L(2, 100);
    edge.L(100, 100);
    edge.L(134, 100);
    std::vector<RECT> candidates;
    RECT bounds{200, 120, 201, 121};
    detector.CalculateCCNEx(edge.bin, candidates, bounds);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(bounds.left, 100);
    EXPECT_EQ(bounds.right, 201);
    EXPECT_EQ(bounds.top, 100);
    std::vector<std::vector<RECT>> lines;
    detector.GenerateTextLinesNew(edge.bin, candidates, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 2u);

    // A 1-bit page reduced by 2: 255 - 63 x (black pixels of the block).
    Page dots(8, 4);
    dots.Ink(0, 0, 2, 2);
    dots.Ink(2, 0, 3, 1);
    MImage small;
    ASSERT_TRUE(RotateImage::ReduceImage(dots.bin, small, 2));
    ASSERT_EQ(small.m_nWidth, 4);
    ASSERT_EQ(small.m_nHeight, 2);
    ASSERT_EQ(small.m_nBitCount, 8);
    EXPECT_EQ(small.m_lpLine[0][0], 255 - 63 * 4);
    EXPECT_EQ(small.m_lpLine[0][1], 255 - 63);
    EXPECT_EQ(small.m_lpLine[1][0], 255);
    EXPECT_FALSE(RotateImage::ReduceImage(dots.bin, small, 0));
}

}  // namespace

// Recognition of layout lines through a scripted recogniser, dash filtering, and the result queries:
// whole text, lines, characters, the text file and the JSON text.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "MainProcess.h"
#include "Pnm.h"

namespace {

// A started engine on a 300 x 200 gray page whose lines the scripted nc.dic answers.
class Recognition : public ::testing::Test {
  protected:
    // The rows tell the scripted recogniser what to answer for a region: left, top, right, bottom,
    // a tab and the text. The page's first 160 rows fall into four strips of 40, answering AB, C,
    // nothing, and 4100 letters. The folder is declared before the engine, so it outlives it.
    EngineFolder folder{
        ScriptedLayer("full"),
        "0,0,300,40\tAB\n0,40,300,80\tC\n0,80,300,120\t\n0,120,300,160\t" + std::string(4100, 'w') + "\n"};
    MainProcess engine;
    void SetUp() override {
        CaptureStdout([&] { ASSERT_EQ(engine.init_engine(folder.path().c_str()), 0); });
        std::vector<unsigned char> page(300 * 200, 230);
        ASSERT_TRUE(engine.set_image(page.data(), 300, 200, 8, 300, 0));
    }
    void TearDown() override { engine.uninit_engine(); }
    // Puts layout lines straight into the engine's list, so no layout pass is needed. They are
    // appended to what is there, and they carry no blocks.
    void Lines(const std::vector<RECT>& rects) {
        for (const RECT& r : rects) engine._line_info.push_back(REGION_INFO{r, 0, {}});
    }
};

TEST_F(Recognition, LinesInReadingOrderWithTheirTextsAndTheFile) {
    // The second line first in the list; a line without text; a degenerate one; a line that overlaps the
    // first by more than half goes after it by left.
    Lines({{0, 45, 300, 75}, {10, 90, 200, 110}, {5, 5, 5, 30}, {150, 4, 290, 36}, {0, 5, 140, 35}});
    // Five rectangles go in and three lines come out: the one without text and the one of zero
    // width are dropped. Of the two in the first strip the right one starts higher, at 4 against
    // 5, so sorting by top alone would put it first.
    ASSERT_EQ(engine.recognize(), 0);
    EXPECT_EQ(engine.get_lines_num(), 3);
    // In memory each line ends in a carriage return and a newline; the file checked below has the
    // newline alone.
    EXPECT_STREQ(engine.get_result(), "AB\r\nAB\r\nC\r\n");
    long l = 0, t = 0, r = 0, b = 0;
    EXPECT_STREQ(engine.get_line_info(0, l, t, r, b), "AB");
    EXPECT_EQ(l, 0);
    EXPECT_STREQ(engine.get_line_info(1, l, t, r, b), "AB");
    EXPECT_EQ(l, 150) << "same row: left to right";
    EXPECT_STREQ(engine.get_line_info(2, l, t, r, b), "C");
    EXPECT_EQ(t, 45);
    // An index past the last line gives null and leaves the coordinates as the previous call set
    // them.
    EXPECT_EQ(engine.get_line_info(3, l, t, r, b), nullptr);
    EXPECT_EQ(t, 45) << "unchanged";
    TempDir dir;
    ASSERT_TRUE(engine.save_ocrfile(dir.file("out.txt").c_str()));
    EXPECT_EQ(ReadFile(dir.file("out.txt")), "AB\nAB\nC\n");
    EXPECT_FALSE(engine.save_ocrfile("/nonexistent/folder/out.txt"));
    // A second recognition visits the same lines again and does not append.
    ASSERT_EQ(engine.recognize(), 0);
    EXPECT_STREQ(engine.get_result(), "AB\r\nAB\r\nC\r\n");
    // Another path recognises nothing.
    engine.set_language(1);
    ASSERT_EQ(engine.recognize(), 0);
    EXPECT_EQ(engine.get_lines_num(), 0);
    EXPECT_STREQ(engine.get_result(), "");
}

TEST_F(Recognition, TwoLinesGiveTheResultAndTheFile) {
    Lines({{0, 40, 300, 80}, {0, 0, 300, 40}});
    ASSERT_EQ(engine.recognize(), 0);
    EXPECT_EQ(std::string(engine.get_result()).size(), 7u);
    EXPECT_STREQ(engine.get_result(), "AB\r\nC\r\n");
    TempDir dir;
    const std::string saved = dir.file("saved.txt"), expected = dir.file("expected.txt");
    ASSERT_TRUE(engine.save_ocrfile(saved.c_str()));
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // cmp opens it.
    std::ofstream(expected, std::ios::binary) << "AB\nC\n";
    // cmp exits with 0 only when the two files agree byte for byte, so a carriage return in the
    // saved file would fail.
    EXPECT_TRUE(std::system(("cmp -s '" + saved + "' '" + expected + "'").c_str()) == 0) << ReadFile(saved);
}

// The 4100 letters lie above the length at which ScriptedCharacters stops getting records: 4095
// letters have them, 4096 do not. The text itself must come back whole, and the counting call
// still succeeds, with 0.
TEST_F(Recognition, LongTextIsKeptWithoutCharacters) {
    Lines({{0, 120, 300, 160}});
    ASSERT_EQ(engine.recognize(), 0);
    ASSERT_EQ(engine.get_lines_num(), 1);
    long l, t, r, b;
    EXPECT_EQ(std::string(engine.get_line_info(0, l, t, r, b)), std::string(4100, 'w'));
    int count = -1;
    EXPECT_TRUE(engine.get_line_info_ex(0, nullptr, count));
    EXPECT_EQ(count, 0);
}

// A stopped engine is no error for the callers: recognize still returns 0 with nothing found, and
// recognize_line gives an empty string, not null. TearDown then stops the engine a second time.
TEST_F(Recognition, NotStartedGivesNoLines) {
    engine.uninit_engine();
    Lines({{0, 0, 300, 40}});
    ASSERT_EQ(engine.recognize(), 0);
    EXPECT_EQ(engine.get_lines_num(), 0);
    EXPECT_STREQ(engine.get_result(), "");
    EXPECT_STREQ(engine.recognize_line(0, 0, 300, 40), "");
}

TEST_F(Recognition, NewPageAndRegionsClearResults) {
    Lines({{0, 0, 300, 40}});
    ASSERT_EQ(engine.recognize(), 0);
    ASSERT_EQ(engine.get_lines_num(), 1);
    // Setting regions drops the recognised lines and the layout lines but leaves the whole text.
    // The next call then has no layout lines to start from and, on a page of one even gray, finds
    // none, hence the 2.
    engine.set_regions(nullptr, 0);
    EXPECT_EQ(engine.get_lines_num(), 0);
    EXPECT_STREQ(engine.get_result(), "AB\r\n") << "the text stays until the next recognition";
    EXPECT_EQ(engine.recognize(), 2) << "no layout lines and none found";
    std::vector<unsigned char> page(16 * 16, 0);
    Lines({{0, 0, 300, 40}});
    ASSERT_EQ(engine.recognize(), 0);
    // A new page clears more than new regions do: the lines, the whole text and the layout lines,
    // whose coordinates belonged to the old page.
    ASSERT_TRUE(engine.set_image(page.data(), 16, 16, 8, 16, 0));
    EXPECT_EQ(engine.get_lines_num(), 0);
    EXPECT_STREQ(engine.get_result(), "");
    EXPECT_TRUE(engine._line_info.empty());
}

// Makes a line whose boxes are 10 wide and 20 high and stand side by side: in "abc" the b lies
// from 10 to 20. The text is a marker that shows whether a function under test rewrote it.
OCR_LINE LineOf(const std::u16string& codes) {
    OCR_LINE line;
    long x = 0;
    for (char16_t c : codes) {
        line.arraychars.push_back(DS_CHAR_INFO{static_cast<uint16_t>(c), RECT{x, 0, x + 10, 20}});
        x += 10;
    }
    line.ocrresult = "unchanged";
    return line;
}

// Lines of glyph-like blocks on a page, read by the scripted recogniser: characters per UTF-16 unit,
// dash filtering on boxes and text, and the texts too long for characters.
class ScriptedCharacters : public ::testing::Test {
  protected:
    static constexpr int kWidth = 400, kRows = 7;
    EngineFolder folder{ScriptedLayer("full"), Answers()};
    MainProcess engine;
    // Answer k covers the strip from 40k to 40k + 40, the same strip in which Blocks(k) lies and
    // which a case with row k hands over; adding a text means raising kRows.
    static std::string Answers() {
        // The third text is a four-byte character and a b. Its literal is split because the b
        // would otherwise be read as a further digit of the last hex escape. The 4095 and 4096
        // letters stand on either side of the length limit for characters.
        const std::vector<std::string> texts = {"A-B",
                                                "中-x",
                                                "\xF0\xA0\x80\x80"
                                                "b",
                                                "Ab c",
                                                std::string(4095, 'w'),
                                                std::string(4096, 'w'),
                                                "中"};
        std::string dic;
        for (size_t k = 0; k < texts.size(); ++k) {
            dic += "0," + std::to_string(40 * k) + "," + std::to_string(kWidth) + "," +
                   std::to_string(40 * k + 40) + "\t" + texts[k] + "\n";
        }
        return dic;
    }
    // Row k: three 24 x 24 blocks from x = 40, 6 apart.
    static std::vector<RECT> Blocks(int k) {
        std::vector<RECT> blocks;
        for (long x = 40; x < 130; x += 30) blocks.push_back(RECT{x, 40L * k + 8, x + 24, 40L * k + 32});
        return blocks;
    }
    void SetUp() override {
        CaptureStdout([&] { ASSERT_EQ(engine.init_engine(folder.path().c_str()), 0); });
        std::vector<unsigned char> page(static_cast<size_t>(kWidth) * 40 * kRows, 230);
        for (int k = 0; k < kRows; ++k) {
            for (const RECT& b : Blocks(k))
                for (long y = b.top; y < b.bottom; ++y)
                    for (long x = b.left; x < b.right; ++x) page[static_cast<size_t>(y * kWidth + x)] = 20;
        }
        ASSERT_TRUE(engine.set_image(page.data(), kWidth, 40 * kRows, 8, kWidth, 0));
    }
    void TearDown() override { engine.uninit_engine(); }
};

TEST_F(ScriptedCharacters, RecordsPerUnitAndFilteredDashes) {
    struct Case {
        int row;
        std::u16string codes;  // of the records, in order
        std::string text;
    };
    // Rows 0 and 1 show the dash filter: kept between Latin letters, dropped beside an ideograph,
    // in records and text alike. Each row has just three blocks, so the number of records follows
    // the text and not the blocks.
    const std::vector<Case> cases = {
        {0, u"A-B", "A-B"},
        {1, u"中x", "中x"},
        {2, u"\U00020000b",
         "\xF0\xA0\x80\x80"
         "b"},  // a surrogate pair: two records
        {3, u"Ab c", "Ab c"},
        {4, std::u16string(4095, u'w'), std::string(4095, 'w')},
        {5, u"", std::string(4096, 'w')},  // no units, no steps: the text stays without characters
        {6, u"中", "中"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        engine._line_info.assign(
            1, REGION_INFO{RECT{0, 40L * c.row, kWidth, 40L * c.row + 40}, 0, Blocks(c.row)});
        ASSERT_EQ(engine.recognize(), 0);
        ASSERT_EQ(engine.get_lines_num(), 1);
        long l, t, r, b;
        EXPECT_EQ(engine.get_line_info(0, l, t, r, b), c.text);
        int count = -1;
        ASSERT_TRUE(engine.get_line_info_ex(0, nullptr, count));
        ASSERT_EQ(static_cast<size_t>(count), c.codes.size());
        // The spare record keeps the buffer from being empty when count is 0: an empty vector may
        // give a null pointer, which would turn the filling call into a counting one.
        std::vector<OCR_CHAR> chars(static_cast<size_t>(count) + 1);
        ASSERT_TRUE(engine.get_line_info_ex(0, chars.data(), count));
        std::u16string codes;
        for (int k = 0; k < count; ++k) {
            codes.push_back(static_cast<char16_t>(chars[static_cast<size_t>(k)].code));
            const OCR_CHAR& ch = chars[static_cast<size_t>(k)];
            // Boxes stay within columns 0 to 399 and may touch but not overlap. For the row of
            // 4095 letters that leaves most boxes without width, which is allowed.
            EXPECT_GE(ch.left, 0);
            EXPECT_LE(ch.right, kWidth - 1);
            if (k > 0) {
                EXPECT_GE(ch.left, chars[static_cast<size_t>(k - 1)].right);
            }
        }
        EXPECT_TRUE(codes == c.codes);
    }
}

TEST_F(ScriptedCharacters, StepsOutsideTheLineAreClamped) {
    // Steps far outside the line and the page give the boxes of steps at the line's ends.
    const RECT line{20, 0, 380, 40};
    const std::vector<RECT> blocks = Blocks(0);
    struct Case {
        std::vector<int> outside, inside;
    };
    // Each pair differs only in the steps beyond the line, which runs from 20 to 380: -500 must
    // act as 20 and 9000 as 380, while 50 is the same in both.
    for (const Case& c : {Case{{-500, 50, 9000}, {20, 50, 380}}, Case{{-1, -1}, {20, 20}},
                          Case{{100000, 100001}, {380, 380}}}) {
        std::vector<DS_CHAR_INFO> got, expected;
        ASSERT_TRUE(engine.estimate_char_pos_mid2lr(std::wstring(c.outside.size(), L'x'), line, blocks,
                                                    c.outside, got));
        ASSERT_TRUE(engine.estimate_char_pos_mid2lr(std::wstring(c.inside.size(), L'x'), line, blocks,
                                                    c.inside, expected));
        ASSERT_EQ(got.size(), c.outside.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].rc.left, expected[k].rc.left) << k;
            EXPECT_EQ(got[k].rc.right, expected[k].rc.right) << k;
            EXPECT_GE(got[k].rc.left, line.left);
            EXPECT_LE(got[k].rc.right, line.right);
        }
    }
    // A line reaching past the page: steps end at its last column.
    std::vector<DS_CHAR_INFO> wide;
    // The step at 880 lies inside the line but beyond the page, whose last column is 399, so the
    // line's own bounds are not enough to clamp it.
    ASSERT_TRUE(engine.estimate_char_pos_mid2lr(L"xy", RECT{300, 0, 900, 40}, blocks, {350, 880}, wide));
    for (const DS_CHAR_INFO& ch : wide) EXPECT_LE(ch.rc.right, kWidth - 1);
    std::vector<DS_CHAR_INFO> none;
    EXPECT_FALSE(engine.estimate_char_pos_mid2lr(L"x", line, {}, {50}, none)) << "no blocks";
    EXPECT_FALSE(engine.estimate_char_pos_mid2lr(L"x", line, blocks, {}, none)) << "no steps";
    EXPECT_TRUE(none.empty());
}

// The three estimations, each with the steps it reads (centres, right edges, left edges), put the boxes
// on their blocks.
TEST_F(ScriptedCharacters, EveryVariantFindsTheBlocks) {
    using Estimate = bool (MainProcess::*)(const std::wstring&, const RECT&, const std::vector<RECT>&,
                                           const std::vector<int>&, std::vector<DS_CHAR_INFO>&) const;
    struct Case {
        const char* name;
        Estimate estimate;
        int step;  // step of block [x, x + 24): x + step
    };
    const std::vector<RECT> blocks = Blocks(0);
    // For the block from 40 to 64 the steps are 52, 64 and 40: each estimate gets the point of the
    // character that it reads.
    for (const Case& c : {Case{"mid2lr", &MainProcess::estimate_char_pos_mid2lr, 12},
                          Case{"right edges", &MainProcess::estimate_char_pos, 24},
                          Case{"left edges", &MainProcess::estimate_char_pos_left2right, 0}}) {
        SCOPED_TRACE(c.name);
        std::vector<int> steps;
        for (const RECT& b : blocks) steps.push_back(static_cast<int>(b.left) + c.step);
        std::vector<DS_CHAR_INFO> chars;
        ASSERT_TRUE((engine.*c.estimate)(L"abc", RECT{20, 0, 380, 40}, blocks, steps, chars));
        ASSERT_EQ(chars.size(), 3u);
        for (size_t k = 0; k < chars.size(); ++k) {
            const RECT& got = chars[k].rc;
            const RECT& want = blocks[k];
            // Width and height of the overlap; either is zero or negative when the boxes are
            // apart, and both are tested before they are multiplied because two negatives would
            // give a positive area.
            const long w = std::min(got.right, want.right) - std::max(got.left, want.left),
                       h = std::min(got.bottom, want.bottom) - std::max(got.top, want.top);
            const double inter = w > 0 && h > 0 ? static_cast<double>(w * h) : 0.0;
            // The sum of both areas; taking the overlap off once leaves the union. A box of the
            // right size but 8 columns off shares 16 x 24 = 384 of a union of 768 and just reaches
            // 0.5.
            const double area = static_cast<double>((got.right - got.left) * (got.bottom - got.top) +
                                                    (want.right - want.left) * (want.bottom - want.top));
            EXPECT_GE(inter / (area - inter), 0.5)
                << k << ": " << got.left << "," << got.top << "," << got.right << "," << got.bottom;
            EXPECT_EQ(chars[k].code, L"abc"[k]);
        }
        std::vector<DS_CHAR_INFO> none;
        EXPECT_FALSE((engine.*c.estimate)(L"abc", RECT{20, 0, 380, 40}, {}, steps, none));
        EXPECT_FALSE((engine.*c.estimate)(L"abc", RECT{20, 0, 380, 40}, blocks, {}, none));
        EXPECT_TRUE(none.empty());
    }
}

// Steps a character off (two in the first letter) as the line recogniser gives them on large type: a
// Latin line of 72 pt at 200 dpi whose ink falls into as many pieces as it has characters puts each box on
// its piece; a line with a piece more, or of ordinary height, keeps the boxes its steps give.
TEST_F(ScriptedCharacters, LargeLatinBoxesTakeThePiecesWhenTheirCountsAgree) {
    constexpr int kHeight = 200;
    const std::vector<RECT> blocks = {{20, 30, 80, 180}, {100, 30, 160, 180}, {180, 30, 240, 180}};
    std::vector<unsigned char> page(static_cast<size_t>(kWidth) * kHeight, 230);
    for (const RECT& b : blocks)
        for (long y = b.top; y < b.bottom; ++y)
            for (long x = b.left; x < b.right; ++x) page[static_cast<size_t>(y * kWidth + x)] = 20;
    ASSERT_TRUE(engine.set_image(page.data(), kWidth, kHeight, 8, kWidth, 0));
    struct Case {
        std::wstring text;
        long lineHeight;
        bool onPieces;
    };
    for (const Case& c : {Case{L"abc", kHeight, true}, Case{L"a bc", kHeight, true},
                          Case{L"ab", kHeight, false}, Case{L"a bc", 120, false}}) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " " + std::to_string(c.lineHeight));
        // The steps are wrong on purpose: for "abc", 30 and 70 both fall in the first piece, from
        // 20 to 80, and 210 in the third, so no step points to the middle one. Shorter texts take
        // the first steps of the list.
        std::vector<int> steps = {30, 70, 210, 215};
        steps.resize(c.text.size());
        std::vector<DS_CHAR_INFO> chars;
        const RECT line{0, 20, kWidth, 20 + c.lineHeight};
        ASSERT_TRUE(engine.estimate_char_pos_mid2lr(c.text, line, blocks, steps, chars));
        ASSERT_EQ(chars.size(), c.text.size());
        // k counts the letters and i all records, because a space has a record but no piece. The
        // order of the boxes is checked for spaces as well.
        size_t k = 0;
        bool all = true;
        for (size_t i = 0; i < chars.size(); ++i) {
            const RECT& rc = chars[i].rc;
            if (i > 0) {
                EXPECT_GE(rc.left, chars[i - 1].rc.right) << i;
            }
            if (chars[i].code == L' ') continue;
            const RECT& b = k < blocks.size() ? blocks[k] : RECT{0, 0, 0, 0};
            all = all && rc.left == b.left && rc.right == b.right && rc.top == b.top && rc.bottom == b.bottom;
            ++k;
        }
        EXPECT_EQ(all, c.onPieces);
    }
}

TEST(FilterInvalidChars, DashesNextToWideCharactersGo) {
    struct Case {
        std::u16string codes;
        std::u16string kept;
        const char* text;
    };
    const std::vector<Case> cases = {
        {u"A-B", u"A-B", "A-B"},
        {u"中-x", u"中x", "中x"},
        {u"-x", u"-x", "-x"},
        {u"-中", u"中", "中"},
        {u"-_", u"", ""},  // the underscore is dash-like too
        {u"--", u"", ""},  // each decided on the original sequence
        {u"x-", u"x-", "x-"},
        {u"中_", u"中", "中"},
        {u"a_-_b", u"a__b", "a__b"},  // only the dash has an underscore beside it
        {u"a\u2015中", u"a中", "a中"},
        {u"a_b", u"a_b", "a_b"},
    };
    for (const Case& c : cases) {
        // LineOf leaves a marker as the text, so a match with c.text shows that the filter rebuilt
        // the text to fit the records it kept.
        OCR_LINE line = LineOf(c.codes);
        EXPECT_TRUE(MainProcess::filter_invalid_chars(line));
        std::u16string kept;
        for (const DS_CHAR_INFO& ch : line.arraychars) kept.push_back(static_cast<char16_t>(ch.code));
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(line.ocrresult, c.text);
    }
    // A line of one character is left as it is: the call returns false, and even a lone dash keeps
    // its record and its text.
    OCR_LINE one = LineOf(u"-");
    EXPECT_FALSE(MainProcess::filter_invalid_chars(one));
    EXPECT_EQ(one.ocrresult, "unchanged");
    EXPECT_EQ(one.arraychars.size(), 1u);
}

TEST(LineCharacters, CountingAndFillingCalls) {
    MainProcess engine;
    OCR_LINE line = LineOf(u"abc");
    engine._ocr_info.push_back(line);
    int count = 0;
    EXPECT_TRUE(engine.get_line_info_ex(0, nullptr, count));
    EXPECT_EQ(count, 3);
    // One record more than the line has. With a count of 2 the third record keeps its 0xFFFF, with
    // 3 the fourth does.
    std::vector<OCR_CHAR> chars(4, OCR_CHAR{-1, -1, -1, -1, 0xFFFF});
    count = 2;
    EXPECT_TRUE(engine.get_line_info_ex(0, chars.data(), count));
    EXPECT_EQ(count, 2) << "unchanged";
    EXPECT_EQ(chars[1].code, 'b');
    EXPECT_EQ(chars[1].left, 10);
    EXPECT_EQ(chars[1].bottom, 20);
    EXPECT_EQ(chars[2].code, 0xFFFF) << "at most char_num records";
    count = 3;
    EXPECT_TRUE(engine.get_line_info_ex(0, chars.data(), count));
    EXPECT_EQ(chars[2].code, 'c');
    EXPECT_EQ(chars[3].code, 0xFFFF);
    count = -4;
    EXPECT_TRUE(engine.get_line_info_ex(0, chars.data(), count));
    count = 9;
    // Only index 0 exists. Either bad index gives false and leaves count at 9, in the counting
    // call as in the filling one.
    EXPECT_FALSE(engine.get_line_info_ex(1, chars.data(), count));
    EXPECT_FALSE(engine.get_line_info_ex(-1, nullptr, count));
    EXPECT_EQ(count, 9);
}

TEST(ResultJson, LinesAndTheBufferRule) {
    MainProcess engine;
    OCR_LINE first;
    first.region = RECT{10, 20, 300, 60};
    first.ocrresult = "Hello 世界";
    OCR_LINE second;
    second.region = RECT{0, 70, 5000000000L, 90};
    second.ocrresult = "x\"y";
    engine._ocr_info = {first, second};
    const std::string json = engine.result_json();
    cJSON* root = cJSON_Parse(json.c_str());
    ASSERT_NE(root, nullptr) << json;
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(root, "result");
    ASSERT_TRUE(cJSON_IsArray(result));
    ASSERT_EQ(cJSON_GetArraySize(result), 2);
    const cJSON* line = cJSON_GetArrayItem(result, 0);
    // In cJSON child is the first member, so this checks that words comes first and not merely
    // that it is there; the same goes for left in position.
    EXPECT_STREQ(line->child->string, "words");
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(line, "words")->valuestring, "Hello 世界");
    const cJSON* position = cJSON_GetObjectItemCaseSensitive(line, "position");
    EXPECT_STREQ(position->child->string, "left");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(position, "bottom")->valuedouble, 60);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(result, 1), "words")->valuestring,
                 "x\"y");
    cJSON_Delete(root);
    EXPECT_NE(json.find("\"right\":\t300"), std::string::npos) << "integers without a fraction: " << json;
    EXPECT_NE(json.find('\n'), std::string::npos) << "formatted";

    const int length = static_cast<int>(json.size());
    struct Case {
        int len;
        int result;
    };
    // The length reported leaves out the closing zero, so the buffer must be larger than it: with
    // 100 bytes of JSON a size of 100 gives 8 and 101 gives 0. In both cases len comes back as
    // 100.
    for (const Case& c : {Case{0, 8}, Case{length - 1, 8}, Case{length, 8}, Case{-1, 8}, Case{length + 1, 0},
                          Case{length + 50, 0}}) {
        std::vector<char> buffer(static_cast<size_t>(length) + 60, '#');
        int len = c.len;
        EXPECT_EQ(MainProcess::copy_json(json, buffer.data(), len), c.result) << c.len;
        EXPECT_EQ(len, length);
        if (c.result == 0) {
            EXPECT_EQ(std::string(buffer.data()), json);
        } else {
            EXPECT_EQ(buffer[0], '#') << "untouched";
        }
    }
}

bool RunTool(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The one-shot JSON of a JPEG page read by jq: the key order, the lines' integer coordinates as the
// started engine reports them for the same file, and the buffer rule.
TEST(OneShot, JsonThroughJq) {
    TempDir dir;
    EngineFolder folder(ScriptedLayer("full"), "0,0,500,100\tAB\n0,100,500,200\t中 x\n");
    PnmImage page{'5', 500, 200, std::vector<uint8_t>(500 * 200, 235)};
    // Two lines of 13 blocks, 24 wide and 8 apart, from 40 to 448; the rows 30 to 60 and 130 to
    // 160 lie in the two strips the scripted answers cover.
    for (long top : {30L, 130L})
        for (long x = 40; x + 24 <= 460; x += 32)
            for (long y = top; y < top + 30; ++y)
                for (long k = x; k < x + 24; ++k) page.data[static_cast<size_t>(y * 500 + k)] = 15;
    const std::string pgm = dir.file("page.pgm"), jpg = dir.file("page.jpg"), json = dir.file("out.json");
    ASSERT_TRUE(WritePnm(pgm, page));
    ASSERT_TRUE(RunTool("cjpeg -quality 95 '" + pgm + "' > '" + jpg + "'"));

    std::string expected;
    // The expected lines come from a started engine reading the same JPEG, in the form the last jq
    // filter prints. It is stopped again before the one-shot call, which is given the folder to
    // start from.
    CaptureStdout([&] {
        ASSERT_EQ(ds_init_engine_ex(folder.path().c_str(), nullptr, nullptr), 0);
        ASSERT_EQ(ds_load_image_file(jpg.c_str(), 1), 0);
        ASSERT_EQ(ds_recognize(), 0);
        for (int i = 0; i < ds_get_lines_num(); ++i) {
            long l = 0, t = 0, r = 0, b = 0;
            const std::string words = ds_get_line_info(i, l, t, r, b);
            expected += words + " " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) +
                        " " + std::to_string(b) + "\n";
        }
        ds_uninit_engine();
    });
    ASSERT_EQ(expected.substr(0, 3), "AB ") << expected;
    ASSERT_NE(expected.find("\n中 x "), std::string::npos) << expected;

    std::vector<char> buffer(8192, '#');
    int len = static_cast<int>(buffer.size());
    CaptureStdout([&] {
        // len goes in as the room in the buffer and comes back as the length of the text.
        ASSERT_EQ(ds_recognize_image_mp(folder.path().c_str(), jpg.c_str(), 0, buffer.data(), len), 0);
    });
    const std::string text(buffer.data());
    ASSERT_EQ(static_cast<size_t>(len), text.size());
    std::ofstream(json, std::ios::binary) << text;
    // -r prints strings without quotes. The filter stands between single quotes for the shell, so
    // it must not contain one.
    auto jq = [&](const std::string& filter) {
        const std::string out = dir.file("jq.txt");
        EXPECT_TRUE(RunTool("jq -r '" + filter + "' '" + json + "' > '" + out + "'")) << filter;
        return ReadFile(out);
    };
    // keys_unsorted keeps the order of the file, where keys would sort the names and hide it.
    EXPECT_EQ(jq("keys_unsorted | join(\",\")"), "result\n");
    EXPECT_EQ(jq(".result[] | keys_unsorted | join(\",\")"), "words,position\nwords,position\n");
    EXPECT_EQ(jq(".result[0].position | keys_unsorted | join(\",\")"), "left,top,right,bottom\n");
    EXPECT_EQ(jq(".result[] | \"\\(.words) \\(.position.left) \\(.position.top) \\(.position.right) "
                 "\\(.position.bottom)\""),
              expected);

    struct Case {
        int len;
        int result;
    };
    // The two sizes on either side of the limit: the text's length alone is refused, one byte more
    // for the closing zero is enough. Both runs report the same length.
    for (const Case& c : {Case{len, 8}, Case{len + 1, 0}}) {
        std::vector<char> exact(static_cast<size_t>(len) + 1, '#');
        int given = c.len;
        CaptureStdout([&] {
            EXPECT_EQ(ds_recognize_image_mp(folder.path().c_str(), jpg.c_str(), 0, exact.data(), given),
                      c.result);
        });
        EXPECT_EQ(given, len);
        EXPECT_EQ(exact[0], c.result == 0 ? '{' : '#') << c.len;
    }
}

TEST(OneShot, StartAndImageFailures) {
    TempDir dir;
    char buffer[64];
    int len = 64;
    // Each call fails for a different reason with its own code: 1 for a relative folder, 101 when
    // the scripted layer refuses, 7 for an image file that is not there.
    std::string out =
        CaptureStdout([&] { EXPECT_EQ(ds_recognize_image_mp("relative/", "x.jpg", 0, buffer, len), 1); });
    EngineFolder refusing(ScriptedLayer("refusing"));
    out = CaptureStdout(
        [&] { EXPECT_EQ(ds_recognize_image_mp(refusing.path().c_str(), "x.jpg", 0, buffer, len), 101); });
    EngineFolder full(ScriptedLayer("full"));
    out = CaptureStdout([&] {
        EXPECT_EQ(ds_recognize_image_mp(full.path().c_str(), dir.file("missing.jpg").c_str(), 0, buffer, len),
                  7);
    });
    // A failed call has no caller left to stop the engine, so after all three the library must no
    // longer be mapped into the process.
    EXPECT_FALSE(Mapped("libpocketengine.so")) << "stopped on every path";
}

}  // namespace

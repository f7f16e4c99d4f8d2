// Line text and unit positions from recognised symbols.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PocketLine.h"

namespace {

TEST(BuildLine, WordsSpacesAndUnits) {
    struct Case {
        const char* name;
        // Each symbol has its text, its left and right ends, and a flag for the start of a word. A
        // set flag puts a space before the symbol, except at the start of the line.
        std::vector<pocket::Symbol> symbols;
        // The right end is exclusive, so the last place a step may take is clip_right - 1.
        int clip_left, clip_right;
        std::string text;
        std::vector<int> steps;
    };
    // A step is the centre of its unit's share of the box. In the first case "a" gives (100 + 110)
    // / 2 = 105, and the space takes the middle of the gap, (120 + 140) / 2 = 130. "fi" splits 0
    // to 20 into two halves with centres 5 and 15. In the clipped case -45 becomes 0 and 310
    // becomes 199. In the overlapping case the gap's middle would be (320 + 180) / 2 = 250, but 主
    // is centred on 205, so the space may not go beyond it.
    const std::vector<Case> cases = {
        {"two words",
         {{"a", 100, 110, true}, {"b", 110, 120, false}, {"c", 140, 150, true}},
         90,
         200,
         "ab c",
         {105, 115, 130, 145}},
        {"Chinese", {{"中", 10, 40, true}, {"文", 40, 70, false}}, 0, 100, "中文", {25, 55}},
        {"two letters in one symbol", {{"fi", 0, 20, true}}, 0, 100, "fi", {5, 15}},
        {"a supplementary character: both units at one place",
         {{"𠀀", 0, 30, true}, {"x", 30, 40, false}},
         0,
         100,
         "𠀀x",
         {15, 15, 35}},
        {"whitespace symbols are no symbols",
         {{" ", 0, 10, true}, {"a", 10, 20, true}, {"\n", 20, 30, true}},
         0,
         100,
         "a",
         {15}},
        {"steps stay inside the clipped rectangle",
         {{"a", -50, -40, true}, {"b", 300, 320, true}},
         0,
         200,
         "a b",
         {0, 130, 199}},
        {"a malformed byte is one question mark", {{"\xFFz", 0, 20, true}}, 0, 100, "?z", {5, 15}},
        {"overlapping boxes do not step back",
         {{"大", 90, 320, true}, {"主", 180, 230, true}},
         0,
         400,
         "大 主",
         {205, 205, 205}},
        {"nothing", {}, 0, 100, "", {}},
    };
    for (const Case& c : cases) {
        std::string text;
        std::vector<int> steps;
        pocket::BuildLine(c.symbols, c.clip_left, c.clip_right, &text, &steps);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(steps, c.steps) << c.name;
    }
}

// A white gray crop with dark blocks.
std::vector<uint8_t> Crop(int width, int height, const std::vector<std::vector<int>>& blocks) {
    // Pixels are stored row by row, one byte each. The blocks are half-open and must lie inside
    // the crop, as the loops write without a bounds check.
    std::vector<uint8_t> crop(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
    for (const std::vector<int>& b : blocks)  // left, top, right, bottom
        for (int y = b[1]; y < b[3]; ++y)
            for (int x = b[0]; x < b[2]; ++x) crop[static_cast<size_t>(y * width + x)] = 20;
    return crop;
}

TEST(InkedColumns, ColumnsAndTheHeightOfOneCharacter) {
    std::vector<std::vector<int>> level, turned;
    // Blocks 10 columns wide with 5 blank ones between them: ink in columns 5 to 14, 20 to 29 and
    // 35 to 44.
    for (int k = 0; k < 3; ++k) level.push_back({5 + 15 * k, 5, 15 + 15 * k, 25});
    // Ten 10 x 20 blocks, each a row lower than the one before: 29 rows of ink over the line, 24 within
    // a window of 80 columns.
    for (int k = 0; k < 10; ++k) turned.push_back({5 + 15 * k, 5 + k, 15 + 15 * k, 25 + k});
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::vector<int>> blocks;
        int ink_height;
        std::vector<int> inked;  // some columns that hold ink
        std::vector<int> blank;  // some that do not
    };
    // The turned line's 24 can be followed by halves: columns 0 to 79 hold the first five blocks,
    // from row 5 to row 28, and columns 80 to 159 the other five, each half spanning 20 + 4 rows.
    // The inked and blank columns are picked at the edges of blocks, where an error of one would
    // show.
    const Case cases[] = {
        {"level line", 60, 30, level, 20, {5, 14, 20, 44}, {0, 4, 15, 19, 45}},
        {"turned line", 160, 80, turned, 24, {5, 140, 149}, {4, 15, 150}},
        {"one pixel", 8, 4, {{3, 2, 4, 3}}, 1, {3}, {2, 4}},
        {"blank", 10, 10, {}, 0, {}, {0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value that no crop can have, so the blank case shows that 0 is really
        // written.
        int height = -1;
        const std::vector<bool> inked =
            pocket::InkedColumns(Crop(c.width, c.height, c.blocks), c.width, c.height, &height);
        ASSERT_EQ(inked.size(), static_cast<size_t>(c.width));
        EXPECT_EQ(height, c.ink_height);
        for (int x : c.inked) EXPECT_TRUE(inked[static_cast<size_t>(x)]) << x;
        for (int x : c.blank) EXPECT_FALSE(inked[static_cast<size_t>(x)]) << x;
    }
}

TEST(InkRuns, RunsOfInkedColumnsInPageX) {
    using Runs = std::vector<std::pair<int, int>>;
    // The second argument is the page column of the crop's first one and is added to both ends.
    // Columns 1 and 2 become 101 to 103 with the end exclusive, and a run still open at the last
    // column is closed there.
    EXPECT_EQ(pocket::InkRuns({false, true, true, false, true}, 100), (Runs{{101, 103}, {104, 105}}));
    EXPECT_EQ(pocket::InkRuns({true, false, false}, 0), (Runs{{0, 1}}));
    EXPECT_EQ(pocket::InkRuns({false, false}, 7), Runs{});
}

TEST(FitToInk, SymbolsTakeTheInkNearestTheirBoxes) {
    using Runs = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        Runs runs;
        std::vector<pocket::Symbol> symbols;
        int spare, ideograph;
        std::vector<std::pair<int, int>> fitted;
    };
    // A symbol may take several runs, and its box then spans them: 好 gets 55 to 70 and 73 to 105
    // as 55 to 105. Overlap alone does not decide. The box of "i", 561 to 578, lies almost wholly
    // on the run 562 to 579, yet that run has to go to "u" so that "i" gets 585 to 589 and "c" the
    // run after it. The speck at 24 must not widen either of its neighbours.
    const std::vector<Case> cases = {
        {"ideographs whose boxes lie half a character right; the middle one has two parts",
         {{0, 50}, {55, 70}, {73, 105}, {110, 160}},
         {{"中", 25, 80, true}, {"好", 80, 130, false}, {"文", 135, 160, false}},
         20,
         50,
         {{0, 50}, {55, 105}, {110, 160}}},
        {"letters snap to their own runs",
         {{10, 22}, {25, 31}, {35, 50}},
         {{"a", 8, 20, true}, {"i", 22, 30, false}, {"m", 33, 52, false}},
         10,
         40,
         {{10, 22}, {25, 31}, {35, 50}}},
        {"a speck between two letters stays unclaimed",
         {{0, 10}, {24, 25}, {40, 50}},
         {{"a", 0, 11, true}, {"b", 39, 50, false}},
         5,
         40,
         {{0, 10}, {40, 50}}},
        {"a letter with a gap takes both parts",
         {{0, 4}, {6, 12}, {20, 30}},
         {{"n", 0, 12, true}, {"o", 20, 30, false}},
         5,
         40,
         {{0, 12}, {20, 30}}},
        {"two touching letters in one run: one takes it, the other keeps its box",
         {{0, 20}},
         {{"t", 0, 10, true}, {"y", 8, 20, false}},
         5,
         40,
         {{0, 10}, {0, 20}}},
        {"boxes a letter off: the narrow letter still takes its own run, not the next one's",
         {{537, 555}, {562, 579}, {585, 589}, {595, 611}, {616, 634}},
         {{"q", 537, 555, true},
          {"u", 550, 569, false},
          {"i", 561, 578, false},
          {"c", 585, 611, false},
          {"k", 616, 634, false}},
         18,
         40,
         {{537, 555}, {562, 579}, {585, 589}, {595, 611}, {616, 634}}},
        {"no ink: boxes kept", {}, {{"a", 3, 9, true}}, 5, 40, {{3, 9}}},
    };
    for (const Case& c : cases) {
        // FitToInk changes the boxes in place, so it works on a copy and the case keeps the
        // original texts for the check below.
        std::vector<pocket::Symbol> symbols = c.symbols;
        pocket::FitToInk(c.runs, c.spare, c.ideograph, &symbols);
        std::vector<std::pair<int, int>> fitted;
        for (const pocket::Symbol& s : symbols) fitted.emplace_back(s.left, s.right);
        EXPECT_EQ(fitted, c.fitted) << c.name;
        // Only boxes may move; the texts and their order must come back as they went in.
        for (size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(symbols[i].utf8, c.symbols[i].utf8) << c.name;
    }
}

TEST(FitToInk, TouchingIdeographsClaimTheirOwnParts) {
    using Runs = std::vector<std::pair<int, int>>;
    // A run is cut into equal parts by how many ideographs fit: 284 - 240 = 44 is two of 22, so
    // the cut falls at 262, and 66 gives three parts. A width of 37 is 37 / 22 = 1.68 ideographs,
    // just under the limit, and stays whole. With a size of 0 there is nothing to divide by, so
    // the runs come back unchanged.
    const struct {
        const char* name;
        Runs runs;
        int ideograph;
        Runs split;
    } cases[] = {
        {"two touching ideographs", {{240, 284}, {285, 306}}, 22, {{240, 262}, {262, 284}, {285, 306}}},
        {"three", {{0, 66}}, 22, {{0, 22}, {22, 44}, {44, 66}}},
        {"under 1.7 ideographs stays whole", {{0, 37}}, 22, {{0, 37}}},
        {"no ink height: runs kept", {{0, 90}}, 0, {{0, 90}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pocket::SplitTouchingIdeographs(c.runs, c.ideograph), c.split) << c.name;
    // 能 and 就 touch (8 pt at 200 dpi): whole, 就 would take 子's run and every box after it one off.
    std::vector<pocket::Symbol> symbols = {
        {"能", 240, 263, true}, {"就", 263, 285, false}, {"子", 286, 306, false}};
    // The split has to come before the fit, so that there are as many runs as symbols: 能 takes 240
    // to 262, 就 takes 262 to 284, and 285 to 306 is left for 子.
    pocket::FitToInk(pocket::SplitTouchingIdeographs({{240, 284}, {285, 306}}, 22), 11, 22, &symbols);
    Runs fitted;
    for (const pocket::Symbol& s : symbols) fitted.emplace_back(s.left, s.right);
    EXPECT_EQ(fitted, (Runs{{240, 262}, {262, 284}, {285, 306}}));
}

TEST(FitToInk, Scripts) {
    struct Case {
        const char* utf8;
        bool ideograph, wide;
    };
    // Both ideographs here are wide too, but not the other way round: full-width punctuation and
    // the full-width letter are wide without being ideographs. The dash and the accented letter
    // take several bytes in UTF-8 and are neither, so byte length cannot be the test.
    const Case cases[] = {{"中", true, true},  {"𠀀", true, true},  {"。", false, true}, {"，", false, true},
                          {"Ａ", false, true}, {"é", false, false}, {"—", false, false}, {"a", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(pocket::Ideograph(c.utf8), c.ideograph) << c.utf8;
        EXPECT_EQ(pocket::WideForm(c.utf8), c.wide) << c.utf8;
    }
}

TEST(ChooseLanguage, LeadFirstThenTheMostConfident) {
    struct Case {
        const char* name;
        std::vector<int> confidence;  // per language
        size_t lead;
        size_t chosen;
        std::vector<size_t> read;  // in the order read
    };
    // Reading starts at the lead, wraps round the list and stops at the first confidence that
    // reaches the bar of 70 passed below. From lead 1 with {90, 20, 50} the order is 20, 50, 90,
    // and language 0 is chosen. A lead of 3 among two languages wraps to 3 % 2 = 1. A confidence
    // of -1 stands for no reading and cannot displace the lead.
    const std::vector<Case> cases = {
        {"a confident lead is the only one read", {80, 95}, 0, 0, {0}},
        {"an unsure lead: the other is read and chosen", {40, 90}, 0, 1, {0, 1}},
        {"from the lead on, round the list", {90, 20, 50}, 1, 0, {1, 2, 0}},
        {"nobody confident: the most confident", {30, 60, 50}, 2, 1, {2, 0, 1}},
        {"equal confidence: the first read", {50, 50}, 1, 1, {1, 0}},
        {"no reading at all: the lead stays", {-1, -1}, 1, 1, {1, 0}},
        {"a lead past the list wraps", {10, 90}, 3, 1, {1}},
    };
    for (const Case& c : cases) {
        std::vector<size_t> read;
        // The callback notes each language it is asked for, so the test also sees that a confident
        // lead spares the reading of the others.
        const size_t chosen = pocket::ChooseLanguage(c.confidence.size(), c.lead, 70, [&](size_t k) {
            read.push_back(k);
            return c.confidence[k];
        });
        EXPECT_EQ(chosen, c.chosen) << c.name;
        EXPECT_EQ(read, c.read) << c.name;
    }
    // With no languages there is nothing to wrap the lead by, so it comes back as given.
    EXPECT_EQ(pocket::ChooseLanguage(0, 4, 70, [](size_t) { return 100; }), 4u) << "no language";
}

TEST(SpreadText, EvenlyOverTheRectangle) {
    std::string text;
    std::vector<int> steps;
    // SpreadText makes symbols for a text that has no boxes of its own, and BuildLine turns them
    // into units. The two spaces come out as one, which leaves a, b, space, c and the two units of
    // 𠀀: six steps.
    pocket::BuildLine(pocket::SpreadText("ab  c𠀀", 0, 60), 0, 60, &text, &steps);
    EXPECT_EQ(text, "ab c𠀀");
    ASSERT_EQ(steps.size(), 6u) << "one step per UTF-16 unit";
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i - 1], steps[i]);
    EXPECT_EQ(steps[4], steps[5]);
    for (int s : steps) {
        EXPECT_GE(s, 0);
        EXPECT_LT(s, 60);
    }
}

// Boxes cut at the midpoints of neighbouring steps hold one character's ink each: every cut between
// two inked units lies between their ink, every step on its own span and in reading order.
TEST(CutBetweenInk, MidpointsBetweenTheInk) {
    using Span = pocket::UnitSpan;
    struct Case {
        const char* name;
        std::vector<Span> spans;
        std::vector<int> steps;  // as the line builder gives them: the centres
        int height;
        std::vector<size_t> clean;  // pairs (u, u + 1) whose cut must fall between the ink
    };
    // In the first case the centres 253 and 274 cut at 263, inside the first letter's ink, which
    // ends at 267. The cut must fall from 267 to 272, so a step has to leave its centre: 262 in
    // place of 253 would give (262 + 274) / 2 = 268 and still lie on its own letter.
    const std::vector<Case> cases = {
        {"a narrow letter between two wide ones (centres cut 5 pixels into the wide ones)",
         {{240, 267, true}, {272, 276, true}, {282, 300, true}},
         {253, 274, 291},
         36,
         {0, 1}},
        {"a space, a wide letter, a narrow one: the narrow one's cut stays clean",
         {{212, 225, true}, {225, 240, false}, {240, 267, true}, {272, 276, true}, {282, 300, true}},
         {218, 232, 253, 274, 291},
         36,
         {2, 3}},
        {"letters of one width with even gaps",
         {{0, 20, true}, {24, 44, true}, {48, 68, true}},
         {10, 34, 58},
         36,
         {0, 1}},
        {"two words",
         {{0, 18, true}, {21, 25, true}, {25, 40, false}, {40, 44, true}, {47, 70, true}},
         {9, 23, 32, 42, 58},
         40,
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::vector<int> steps = c.steps;
        pocket::CutBetweenInk(c.spans, c.height, &steps);
        ASSERT_EQ(steps.size(), c.steps.size()) << c.name;
        for (size_t u = 0; u < steps.size(); ++u) {
            // Only inked units are tied to their span; the step of a space may leave its gap to
            // bring a neighbouring cut into place.
            if (c.spans[u].ink) {
                EXPECT_GE(steps[u], c.spans[u].left) << c.name << ", unit " << u;
                EXPECT_LT(steps[u], c.spans[u].right) << c.name << ", unit " << u;
            }
            if (u > 0) {
                EXPECT_LE(steps[u - 1], steps[u]) << c.name << ", unit " << u;
            }
        }
        for (size_t u : c.clean) {
            // Where one side of the pair is a space, the search goes on to the nearest ink. For
            // pair 1 of the last case that is the ink ending at 25 and the ink starting at 40, so
            // the cut may fall anywhere from 25 to 40. A listed pair must therefore have ink on
            // both sides, or the search would leave the list.
            size_t a = u, b = u + 1;
            while (!c.spans[a].ink) --a;
            while (!c.spans[b].ink) ++b;
            const int cut = (steps[u] + steps[u + 1]) / 2;
            // Right ends are exclusive, so a cut equal to the end of one ink or to the start of
            // the next still divides them.
            EXPECT_GE(cut, c.spans[a].right) << c.name << ", cut " << u;
            EXPECT_LE(cut, c.spans[b].left) << c.name << ", cut " << u;
        }
        // The last box reaches its ink end from the last step plus half the height.
        EXPECT_GE(steps.back() + c.height / 2, c.spans.back().right) << c.name;
    }

    // A wide last character: its step moves right of its centre to reach its ink end, the cut stays.
    std::vector<int> wide{20, 72};
    // From the centre, 72 + 20 = 92 falls short of 100, so the last step must reach at least 80.
    // The first step then has to move back as well: with 20 the cut would be (20 + 80) / 2 = 50,
    // beyond 44, and a cut of 44 or less needs a first step of 9 or less.
    pocket::CutBetweenInk({{0, 40, true}, {44, 100, true}}, 40, &wide);
    EXPECT_GE(wide[1] + 20, 100);
    EXPECT_GE((wide[0] + wide[1]) / 2, 40);
    EXPECT_LE((wide[0] + wide[1]) / 2, 44);

    // Both units of a surrogate pair share one span and keep one place.
    std::vector<int> pair{15, 15, 35};
    // Moving one unit of the pair without the other would open a cut inside a single character.
    pocket::CutBetweenInk({{0, 30, true}, {0, 30, true}, {32, 40, true}}, 30, &pair);
    EXPECT_EQ(pair[0], pair[1]);

    // Spans that do not match the steps leave them as they are.
    std::vector<int> kept{5, 9};
    // One span against two steps cannot be matched up unit by unit, so nothing is moved.
    pocket::CutBetweenInk({{0, 4, true}}, 10, &kept);
    EXPECT_EQ(kept, (std::vector<int>{5, 9}));
    std::vector<int> none;
    pocket::CutBetweenInk({}, 10, &none);
    EXPECT_TRUE(none.empty());
}

TEST(BuildLine, SpansOfUnits) {
    std::string text;
    std::vector<int> steps;
    std::vector<pocket::UnitSpan> spans;
    pocket::BuildLine({{"ab", 0, 20, true}, {"c", 30, 40, true}, {"𠀀", 40, 60, false}}, 0, 100, &text,
                      &steps, &spans);
    EXPECT_EQ(text, "ab c𠀀");
    ASSERT_EQ(spans.size(), steps.size());
    // Each row is left, right and ink, one for each UTF-16 unit. "ab" shares its box in halves,
    // the space fills the gap from 20 to 30 without ink, and both units of 𠀀 carry the whole box,
    // 40 to 60.
    const std::vector<std::vector<int>> want = {{0, 10, 1},  {10, 20, 1}, {20, 30, 0},
                                                {30, 40, 1}, {40, 60, 1}, {40, 60, 1}};
    for (size_t u = 0; u < spans.size(); ++u) {
        EXPECT_EQ((std::vector<int>{spans[u].left, spans[u].right, spans[u].ink ? 1 : 0}), want[u]) << u;
    }
}

TEST(ChooseLanguage, IdeographicReadingsWithoutIdeographsCountZero) {
    struct Case {
        const char* name;
        bool ideographic;
        std::vector<pocket::Symbol> symbols;
        int confidence, counted;
    };
    // A confidence is kept if the language is not ideographic or an ideograph is among the
    // symbols; otherwise it counts 0. Without this, a wrong reading at 91 would pass a bar of 70
    // and end ChooseLanguage's search before a Latin language is tried. The -1 must not be raised
    // to 0, since it would then look like a reading.
    const std::vector<Case> cases = {
        {"Latin read by an ideographic language", true, {{"I", 0, 5, true}, {"S", 5, 10, false}}, 91, 0},
        {"Chinese read by it", true, {{"中", 0, 30, true}, {"a", 30, 40, false}}, 88, 88},
        {"Latin with a full-width comma: still no ideograph",
         true,
         {{"a", 0, 5, true}, {"，", 5, 30, false}},
         75,
         0},
        {"Latin read by a Latin language", false, {{"i", 0, 5, true}, {"s", 5, 10, false}}, 91, 91},
        {"no reading stays no reading", true, {}, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pocket::CountedConfidence(c.ideographic, c.symbols, c.confidence), c.counted) << c.name;
    }
    // Decided by the language's name alone. A bare "chi" is not accepted, so a shared beginning is
    // not enough, while "jpn_vert" counts as well as "jpn".
    for (const char* name : {"chi_sim", "chi_tra", "jpn", "jpn_vert"})
        EXPECT_TRUE(pocket::IdeographicLanguage(name));
    for (const char* name : {"eng", "deu", "", "chi"}) EXPECT_FALSE(pocket::IdeographicLanguage(name));
}

}  // namespace

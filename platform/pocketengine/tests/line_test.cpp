// Line text and unit positions from recognised symbols.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PocketLine.h"

namespace {

TEST(BuildLine, WordsSpacesAndUnits) {
    struct Case {
        const char* name;
        std::vector<pocket::Symbol> symbols;
        int clip_left, clip_right;
        std::string text;
        std::vector<int> steps;
    };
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

TEST(SpreadText, EvenlyOverTheRectangle) {
    std::string text;
    std::vector<int> steps;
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

}  // namespace

/*
 * Runs sanei_constrain_value over tables of inputs for each kind of constraint. Each test builds a
 * descriptor by hand, passes a writable copy of the input and compares the status, the adjusted
 * value or the inexact flag. The descriptors start zeroed, so a test sets just the fields its
 * branch reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sanei/sanei_constrain_value.h"

namespace {

// The descriptor keeps only the pointer, so the range must outlive it. The default size describes
// a single word.
SANE_Option_Descriptor RangeOption(const SANE_Range* range, SANE_Int size = sizeof(SANE_Word)) {
    SANE_Option_Descriptor opt{};
    opt.type = SANE_TYPE_INT;
    opt.size = size;
    opt.constraint_type = SANE_CONSTRAINT_RANGE;
    opt.constraint.range = range;
    return opt;
}

struct RangeCase {
    SANE_Range range;
    SANE_Word in;
    SANE_Word out;
    bool inexact;
};

TEST(ConstrainValue, RangeClampsAndQuantises) {
    // The rows cover clamping at both ends, rounding and a step of 0, which only clamps. In the
    // last row the steps count from the minimum: 16 is 11 above 5, which rounds to one step of 10
    // and gives 15.
    const RangeCase cases[] = {
        {{75, 600, 1}, 300, 300, false}, {{75, 600, 1}, 74, 75, true}, {{75, 600, 1}, 601, 600, true},
        {{0, 100, 10}, 44, 40, true},    {{0, 100, 10}, 45, 50, true}, {{0, 95, 10}, 94, 90, true},
        {{-25, 25, 0}, -30, -25, true},  {{-25, 25, 0}, 7, 7, false},  {{5, 35, 10}, 16, 15, true},
    };
    for (const RangeCase& c : cases) {
        SANE_Option_Descriptor opt = RangeOption(&c.range);
        SANE_Word value = c.in;
        SANE_Word info = 0;
        EXPECT_EQ(sanei_constrain_value(&opt, &value, &info), SANE_STATUS_GOOD);
        EXPECT_EQ(value, c.out) << "in " << c.in;
        EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.inexact) << "in " << c.in;
    }
}

TEST(ConstrainValue, RangeAppliesToEveryWordOfAnArray) {
    const SANE_Range range{0, 255, 0};
    std::vector<SANE_Word> table = {-1, 0, 128, 255, 300};
    // The size in bytes is what tells the function how many words to visit, here five.
    SANE_Option_Descriptor opt = RangeOption(&range, static_cast<SANE_Int>(table.size() * sizeof(SANE_Word)));
    SANE_Word info = 0;
    EXPECT_EQ(sanei_constrain_value(&opt, table.data(), &info), SANE_STATUS_GOOD);
    EXPECT_EQ(table, (std::vector<SANE_Word>{0, 0, 128, 255, 255}));
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
}

TEST(ConstrainValue, WordListTakesTheNearestEntry) {
    const SANE_Word list[] = {3, 100, 200, 600};
    SANE_Option_Descriptor opt{};
    opt.type = SANE_TYPE_INT;
    opt.size = sizeof(SANE_Word);
    opt.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    opt.constraint.word_list = list;
    // 149 is 49 away from 100 and 51 from 200, and 151 is the reverse. The leading 3 in the list
    // is its count and not a candidate.
    const SANE_Word cases[][2] = {{100, 100}, {149, 100}, {151, 200}, {10000, 600}, {-5, 100}};
    for (const auto& c : cases) {
        SANE_Word value = c[0];
        EXPECT_EQ(sanei_constrain_value(&opt, &value, nullptr), SANE_STATUS_GOOD);
        EXPECT_EQ(value, c[1]) << "in " << c[0];
    }
}

TEST(ConstrainValue, StringListAcceptsEntriesAndUniqueAbbreviations) {
    const SANE_String_Const list[] = {"Lineart", "Gray", "Color", "Auto Detection", nullptr};
    SANE_Option_Descriptor opt{};
    opt.type = SANE_TYPE_STRING;
    // "Auto Detection" has 14 characters, so 15 bytes just hold it with its terminator when it
    // replaces "auto".
    opt.size = 15;
    opt.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    opt.constraint.string_list = list;
    struct Case {
        const char* in;
        SANE_Status status;
        const char* out;
        bool inexact;
    };
    // A difference in case alone still counts as an adjustment and sets the flag. "Grey" begins no
    // entry, so it is refused with its text and the flag untouched.
    const Case cases[] = {
        {"Gray", SANE_STATUS_GOOD, "Gray", false},  {"gray", SANE_STATUS_GOOD, "Gray", true},
        {"co", SANE_STATUS_GOOD, "Color", true},    {"auto", SANE_STATUS_GOOD, "Auto Detection", true},
        {"Grey", SANE_STATUS_INVAL, "Grey", false}, {"", SANE_STATUS_INVAL, "", false},
    };
    for (const Case& c : cases) {
        char value[15] = {};
        std::strcpy(value, c.in);
        SANE_Word info = 0;
        EXPECT_EQ(sanei_constrain_value(&opt, value, &info), c.status) << c.in;
        EXPECT_STREQ(value, c.out);
        EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.inexact) << c.in;
    }
}

TEST(ConstrainValue, AmbiguousAbbreviationIsRefused) {
    const SANE_String_Const list[] = {"ADF Front", "ADF Back", nullptr};
    SANE_Option_Descriptor opt{};
    opt.type = SANE_TYPE_STRING;
    // "ADF Front" needs exactly 10 bytes, so lack of room cannot be the reason for the refusal:
    // "ADF" begins both entries, and two matches are one too many.
    opt.size = 10;
    opt.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    opt.constraint.string_list = list;
    char value[10] = "ADF";
    EXPECT_EQ(sanei_constrain_value(&opt, value, nullptr), SANE_STATUS_INVAL);
}

TEST(ConstrainValue, BooleanMustBeTrueOrFalse) {
    SANE_Option_Descriptor opt{};
    opt.type = SANE_TYPE_BOOL;
    opt.size = sizeof(SANE_Word);
    // The second column holds the expected status. The constraint type stays at
    // SANE_CONSTRAINT_NONE, the branch where Booleans are checked.
    const SANE_Word cases[][2] = {
        {SANE_TRUE, SANE_STATUS_GOOD}, {SANE_FALSE, SANE_STATUS_GOOD}, {2, SANE_STATUS_INVAL}};
    for (const auto& c : cases) {
        SANE_Word value = c[0];
        EXPECT_EQ(sanei_constrain_value(&opt, &value, nullptr), c[1]) << c[0];
    }
}

}  // namespace

/*
 * Checks the rows that one strip hands to the next: how many are analysed again for a given skew
 * angle, and the copies of a strip's last or top rows kept in an input record. Both copy tests
 * fill a local record, read the kept rows back, then call the same setter with null to release
 * them, so the record ends empty.
 */
#include <gtest/gtest.h>

#include <vector>

#include "crop/CDCCommon.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCInfoSettings.h"

namespace {

TEST(Carry, RowsAnalysedAgainFollowTheAngle) {
    // The expected counts fit n * (0.6 + 0.4 * tan|angle|), rounded: 100 rows at -10 degrees give
    // 100 * (0.6 + 0.0705) = 67.05, so 67, and a single row gives 0.6, so 1.
    struct Case {
        int64_t n;
        double angle;
        int64_t rows;
    } cases[] = {{100, 0, 60}, {100, 45, 100}, {100, -10, 67}, {0, 10, 0}, {1, 0, 1}};
    for (const auto& c : cases) EXPECT_EQ(cdcCarriedRows(c.n, c.angle), c.rows) << c.n << " at " << c.angle;
}

TEST(Carry, LastRowsOfTheStripForTheNextOne) {
    // 2480 pixels wide: at most 620 rows are kept, the strip's last ones.
    const int64_t w = 2480, step = 2484, lines = 700;
    std::vector<uint8_t> strip(static_cast<size_t>(step * lines));
    // The first byte of a row is its number modulo 256 and identifies a kept row: with 620 of 700
    // kept, the first is row 80 and the last, row 699, reads as 187.
    for (int64_t y = 0; y < lines; ++y) strip[static_cast<size_t>(y * step)] = static_cast<uint8_t>(y);
    struct Case {
        int rear, page;
        int64_t lines, kept;
    } cases[] = {{0, 0, 700, 620}, {1, 0, 700, 620}, {0, 0, 300, 300}, {0, 1, 700, 0}};
    for (const auto& c : cases) {
        CDCInputInfo in{};
        in.IsRearSide = c.rear;
        in.IsPageMode = c.page;
        cdcSetTopExImageNext(&in, strip.data(), w, c.lines, step);
        uint8_t* kept = c.rear ? in.pTopExImageBNext : in.pTopExImageANext;
        const int64_t n = c.rear ? in.nTopExImageBNextLines : in.nTopExImageANextLines;
        EXPECT_EQ(n, c.kept) << c.lines;
        EXPECT_EQ(kept == nullptr, c.kept == 0);
        if (kept != nullptr) {
            EXPECT_EQ(kept[0], static_cast<uint8_t>(c.lines - c.kept)) << "the first kept row";
            EXPECT_EQ(kept[(n - 1) * step], static_cast<uint8_t>(c.lines - 1)) << "the strip's last row";
        }
        EXPECT_EQ(c.rear ? in.pTopExImageANext : in.pTopExImageBNext, nullptr)
            << "the other side keeps nothing";
        // A second call replaces the rows; page mode or no strip only releases them.
        cdcSetTopExImageNext(&in, nullptr, w, c.lines, step);
        EXPECT_EQ(c.rear ? in.pTopExImageBNext : in.pTopExImageANext, nullptr);
        EXPECT_EQ(c.rear ? in.nTopExImageBNextLines : in.nTopExImageANextLines, 0);
    }
}

TEST(Carry, TopRowsHandedBackAndDropped) {
    std::vector<uint8_t> rows(40 * 12, 7);
    CDCInputInfo in{};
    cdcSetTopImageNext(&in, rows.data(), 12, 40);
    ASSERT_NE(in.pTopImageANext, nullptr);
    EXPECT_EQ(in.nTopImageANextLines, 12);
    EXPECT_EQ(in.pTopImageANext[40 * 12 - 1], 7);
    cdcSetTopImageNext(&in, nullptr, 0, 40);
    EXPECT_EQ(in.pTopImageANext, nullptr);
    EXPECT_EQ(in.nTopImageANextLines, 0);
    // Makes the next internal allocation fail. The 0 after the call disarms the hook, which would
    // otherwise stay armed for later tests.
    cdcFailInternalAllocation(1);
    cdcSetTopImageNext(&in, rows.data(), 12, 40);
    cdcFailInternalAllocation(0);
    EXPECT_EQ(in.pTopImageANext, nullptr) << "without memory nothing is kept";
    EXPECT_EQ(in.nTopImageANextLines, 0);
}

}  // namespace

// The ways a device delivers both sides of a sheet in one stream: which side a block belongs to,
// when a side and the sheet end, and how many bytes a counted sheet holds.
#include <gtest/gtest.h>

#include "pipeline/SideDelivery.h"

namespace {

// Duplex mode 7: the side changes at every block until one side's page has ended; the other side's
// blocks follow, and the sheet holds both sides' bytes.
TEST(SideDelivery, AlternateBlocksGoOnWithTheOtherSideAfterAPageEnd) {
    struct Case {
        const char* name;
        int blocksBeforeEnd;  // good blocks before the first page end
    } cases[] = {{"the front ends first", 2}, {"the rear ends first", 3}};
    for (const Case& c : cases) {
        reading::AlternateBlocksDelivery d;
        EXPECT_EQ(d.PageBytes(1000), 2000) << "both sides are counted";
        EXPECT_TRUE(d.RearHasPackets());
        d.StartSheet();
        int side = 0;
        for (int i = 0; i < c.blocksBeforeEnd; ++i) {
            EXPECT_EQ(d.Side(), side) << c.name << " block " << i;
            d.AfterBlock();
            side ^= 1;
        }
        const int ended = d.Side();
        EXPECT_FALSE(d.MarkEndsSide()) << c.name << ": the other side is still expected";
        EXPECT_FALSE(d.PageEnded()) << c.name;
        EXPECT_FALSE(d.SidePairDone());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(d.Side(), ended ^ 1) << c.name << ": block " << i << " after the end";
            d.AfterBlock();
        }
        EXPECT_TRUE(d.MarkEndsSide()) << c.name;
        EXPECT_TRUE(d.PageEnded());
        EXPECT_TRUE(d.SidePairDone());
        d.StartSheet();
        EXPECT_EQ(d.Side(), 0) << "a new sheet starts with its front";
        EXPECT_FALSE(d.SidePairDone());
    }
}

// Duplex mode 6: the front part is ended by end of file, the rear part follows and is not counted;
// the sheet is done when both have ended, whether the rear ends by end of page or end of file.
TEST(SideDelivery, EofPartsEndTheSheetWhenBothSidesHaveEnded) {
    reading::EofPartsDelivery d;
    d.StartSheet();
    EXPECT_EQ(d.Side(), 0);
    EXPECT_TRUE(d.CountsPart());
    EXPECT_FALSE(d.PageEnded()) << "the front's end of file leaves the rear to read";
    EXPECT_EQ(d.Side(), 1);
    EXPECT_FALSE(d.CountsPart()) << "the rear's reads are not cut to a count";
    EXPECT_FALSE(d.SidePairDone());
    EXPECT_TRUE(d.PageEnded());
    EXPECT_EQ(d.Side(), 0) << "the next sheet starts with its front";
    EXPECT_TRUE(d.SidePairDone());
}

// Modes 1 to 3 count both sides; mode 3 also the zeros that pad the front's short last unit to a whole
// unit, which the device sends before the rear's last unit.
TEST(SideDelivery, InterleavedSheetsCountBothSidesAndModeThreePadding) {
    struct Case {
        bool fullBlocks;
        uint32_t padUnit;
        int64_t page, bytes;
    } cases[] = {
        {false, 0, 1000, 2000},   // mode 1
        {true, 0, 1000, 2000},    // mode 2
        {true, 300, 1000, 2200},  // mode 3: a front tail of 100 bytes padded by 200
        {true, 250, 1000, 2000},  // mode 3: whole units, nothing padded
    };
    for (const Case& c : cases) {
        const reading::InterleavedDelivery d(c.fullBlocks, c.padUnit);
        EXPECT_EQ(d.PageBytes(c.page), c.bytes) << "unit " << c.padUnit;
        EXPECT_EQ(d.SheetsOf(5), 3u);
    }
}

}  // namespace

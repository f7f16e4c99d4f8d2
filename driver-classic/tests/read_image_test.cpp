// IoObject::ReadImage folds the reads of the two sides of a block into one result.
#include <gtest/gtest.h>

#include "ScriptedIo.h"

namespace {

// The length of `senses` is also the expected number of image reads. The front jam row asks for
// both sides but lists one sense, because the rear must not be read after it.
struct Row {
    const char* name;
    std::vector<std::vector<uint8_t>> senses;  // per read in turn; empty: good
    bool rear;
    bool result;
    uint32_t longStatus;
    uint32_t size;
};

// A device whose image reads answer in turn with the given sense (a check condition) or good.
class TurnIo : public ScriptedIo {
  public:
    explicit TurnIo(std::vector<std::vector<uint8_t>> senses) : senses_(std::move(senses)) {}
    bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override {
        // Only reads whose byte 2 is 0 use up a turn; other commands go straight to the base
        // class.
        if (cdb[0] == classic::kOpRead && cdb[2] == 0) {
            const std::vector<uint8_t> sense =
                turn_ < senses_.size() ? senses_[turn_] : std::vector<uint8_t>{};
            ++turn_;
            // The answer is scripted again before each forwarded read, since front and rear share
            // the same command key. Status 2 is a check condition, and a good read gets an empty
            // sense.
            Script(Key(cdb), {static_cast<uint8_t>(sense.empty() ? 0 : 2), {}, false});
            ScriptSense(sense);
        }
        return ScriptedIo::DoIo(cdb, data, in, out);
    }

  private:
    std::vector<std::vector<uint8_t>> senses_;
    size_t turn_ = 0;
};

TEST(ReadImage, FoldsTheTwoSides) {
    const std::vector<uint8_t> eop100 = FixedSense(0, 0x80, 0x04, 100);
    const std::vector<uint8_t> eop200 = FixedSense(0, 0x80, 0x04, 200);
    const std::vector<uint8_t> eopBig = FixedSense(0, 0x80, 0x04, 5000);
    const std::vector<uint8_t> jam = FixedSense(3, 0x80, 0x01);
    const std::vector<uint8_t> eopMultifeed = FixedSense(0, 0x80, 0x15, 100);
    // The expected size follows the front read: a page end at 100 gives 100, one at 5000 is held
    // to the block of 1000, and a rear page end at 200 after a full front still gives 1000. A jam
    // or a multifeed gives 0.
    const Row rows[] = {
        {"good front", {{}}, false, true, 0, 1000},
        {"front page end", {eop100}, false, false, ZEPH_END_OF_PAGE, 100},
        {"front page end past the block", {eopBig}, false, false, ZEPH_END_OF_PAGE, 1000},
        {"both good", {{}, {}}, true, true, 0, 1000},
        {"page end on both", {eop100, eop100}, true, false, ZEPH_END_OF_PAGE, 100},
        {"page end on the front only", {eop100, {}}, true, false, ZEPH_END_OF_PAGE, 100},
        {"page end on the rear only", {{}, eop200}, true, false, ZEPH_END_OF_PAGE, 1000},
        {"front jam: the rear is not read", {jam}, true, false, ZEPH_PAPER_JAM, 0},
        {"rear jam", {{}, jam}, true, false, ZEPH_PAPER_JAM, 0},
        {"page end with multifeed, no detection",
         {eopMultifeed},
         false,
         false,
         ZEPH_END_OF_PAGE_MULTI_FEED,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TurnIo io(row.senses);
        uint8_t front[1000], rear[1000];
        // A value that no row expects, so a size of 0 proves that ReadImage wrote it.
        uint32_t size = 12345;
        EXPECT_EQ(io.ReadImage(front, row.rear ? rear : nullptr, sizeof front, 0, &size), row.result);
        EXPECT_EQ(io.m_dwLongStatus, row.longStatus);
        EXPECT_EQ(size, row.size);
        size_t reads = 0;
        for (const auto& c : io.commands) reads += c[0] == classic::kOpRead;
        EXPECT_EQ(reads, row.senses.size());
    }
}

}  // namespace

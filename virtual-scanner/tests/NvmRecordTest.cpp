// The virtual scanner's non-volatile record and inquiry texts: scenario statements and answers.
#include <gtest/gtest.h>

#include "HvDevice.h"
#include "NvmRecord.h"
#include "TestHelpers.h"

using namespace vscan;
using namespace vscan::test;

namespace {

// Builds the command block for a host write: the data type goes big-endian into bytes 3 and 4, the
// length into bytes 7 to 10. Type 0x105 with length 6 gives 01 05 and 00 00 00 06. The callers
// pass a payload of exactly that length to Exchange.
Cdb SendCommand(uint16_t type, uint32_t length) {
    Cdb c = Command(hv::kSend);
    PutBE(&c[3], 2, type);
    PutBE(&c[7], 4, length);
    return c;
}

}  // namespace

TEST(NvmRecord, ScenarioSetsMembersBigEndianInTheirVersionsLayout) {
    Scenario v2 = Parse("nvm-version 2\nnvm RollerCount 0x01020304\nnvm PowerSavingTime 15\nnvm SN VS0001\n");
    // The size must be asserted, not just expected, because the lines below index into the record.
    ASSERT_EQ(v2.nvm.size(), 262u);
    EXPECT_EQ(v2.nvm[2], 2);
    // The length field counts the whole record, its own header included.
    EXPECT_EQ(GetBE(&v2.nvm[3], 2), 262u);
    EXPECT_EQ(GetBE(&v2.nvm[78], 4), 0x01020304u);
    EXPECT_EQ(GetBE(&v2.nvm[75], 2), 15u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v2.nvm[51])), "VS0001");

    Scenario v1 = Parse("nvm-version 1\nnvm RollerCount 7\n");
    ASSERT_EQ(v1.nvm.size(), 132u);
    // Version 1 keeps its length in the single byte 3, and RollerCount sits at 77 instead of 78,
    // so offsets cannot be shared between versions.
    EXPECT_EQ(v1.nvm[3], 132);
    EXPECT_EQ(GetBE(&v1.nvm[77], 4), 7u);
}

TEST(NvmRecord, ScenarioErrors) {
    // The last two rows sit one past a limit: 65536 does not fit the two-byte PowerSavingTime, and
    // the SN text has 25 characters.
    struct Case {
        const char* body;
        const char* error;
    } cases[] = {
        {"nvm RollerCount 1\n", "'nvm' needs 'nvm-version' first"},
        {"nvm-version 3\n", "bad non-volatile record version"},
        {"nvm-version 2\nnvm-version 2\n", "'nvm-version' is given once"},
        {"nvm-version 2\nnvm Frobs 1\n", "unknown non-volatile member 'Frobs'"},
        {"nvm-version 1\nnvm PadLife 1\n", "'PadLife' is not in a version-1 record"},
        {"nvm-version 2\nnvm PowerSavingTime 65536\n", "bad value '65536'"},
        {"nvm-version 2\nnvm SN 0123456789012345678901234\n", "'SN' holds at most 24 characters"},
    };
    for (const Case& c : cases) {
        try {
            Parse(c.body);
            // Reached only when Parse accepts the text, which is the failure this row looks for.
            ADD_FAILURE() << c.body;
        } catch (const ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST(NvmRecord, InquiryTextIsZeroTerminated) {
    Scenario s = Parse("inquiry-byte 0x81 FF\ninquiry-text 0x80 ORLIX  # vendor\n");
    // The text fills 0x80 to 0x84, replacing the FF set at 0x81, and its zero falls on 0x85. The
    // blanks and the comment after ORLIX are not part of it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s.inquiry[0x80])), "ORLIX");
    EXPECT_EQ(s.inquiry[0x85], 0);
}

TEST(NvmRecord, DeviceAnswersTheRecordAndKeepsWhatTheHostWrites) {
    Device d("nvm-version 2\nnvm RollerCount 4321\nnvm PowerSavingTime 15\n");
    Response whole = d.hv.Exchange(ReadCommand(kNvmDataType, 262));
    ASSERT_EQ(whole.data.size(), 262u);
    EXPECT_EQ(GetBE(&whole.data[0], 2), kCtrlId);
    EXPECT_EQ(GetBE(&whole.data[78], 4), 4321u);

    // A data type such as 0x105 reads one member instead of the record: four header bytes, then
    // the value, here two bytes wide.
    Response tag = d.hv.Exchange(ReadCommand(0x105, 6));
    ASSERT_EQ(tag.data.size(), 6u);
    EXPECT_EQ(GetBE(&tag.data[4], 2), 15u);

    // Byte 3 is the length of the value, 2, and the value 0x001E is 30. The write must show up at
    // offset 75 of the same record that whole reads return.
    Bytes tagWrite = {0, 0, 1, 2, 0x00, 0x1E};
    Response r = d.hv.Exchange(SendCommand(0x105, 6), tagWrite);
    EXPECT_EQ(r.status[2], hv::kStatusGood);
    EXPECT_EQ(GetBE(&d.hv.NonVolatileRecord()[75], 2), 30u);

    Bytes block(263, 0);
    block[2] = 2;
    PutBE(&block[3], 2, 263);
    // In a written block the members start at 7, in a read one at 5, so RollerCount moves from 78
    // to 80.
    PutBE(&block[7 + 78 - 5], 4, 99);  // RollerCount
    r = d.hv.Exchange(SendCommand(kNvmWriteDataType, 263), block);
    EXPECT_EQ(r.status[2], hv::kStatusGood);
    EXPECT_EQ(GetBE(&d.hv.Exchange(ReadCommand(kNvmDataType, 262)).data[78], 4), 99u);

    // Only the version byte differs from the block just accepted, so the refusal can have no other
    // cause.
    Bytes wrongVersion = block;
    wrongVersion[2] = 1;
    r = d.hv.Exchange(SendCommand(kNvmWriteDataType, 263), wrongVersion);
    EXPECT_EQ(r.status[2], hv::kStatusCheckCondition);
    Response unknownTag = d.hv.Exchange(ReadCommand(0x10C, 8));
    EXPECT_EQ(unknownTag.status[2], hv::kStatusCheckCondition);
}

// Tags 11 and 12 (data types 0x10A, 0x10B) are the reverse and pickup roller counters of a
// version-2 record; a version-1 record has neither.
TEST(NvmRecord, RollerCounterTagsOfVersionTwo) {
    Device d("nvm-version 2\nnvm ReverseRollerCount 700\nnvm PickupRollerCount 800\n");
    // Each offset is the counter's place in the full record, used to check that a write by tag
    // really reaches it.
    const struct {
        uint16_t type;
        size_t offset;
        uint32_t value;
    } cases[] = {{0x10A, 133, 700}, {0x10B, 137, 800}};
    for (const auto& c : cases) {
        Response read = d.hv.Exchange(ReadCommand(c.type, 8));
        EXPECT_EQ(read.status[2], hv::kStatusGood) << c.type;
        EXPECT_EQ(GetBE(&read.data[4], 4), c.value) << c.type;
        // Writing zero resets the counter; the four-byte value makes 8 bytes with the header.
        Response write = d.hv.Exchange(SendCommand(c.type, 8), Bytes{0, 0, 1, 4, 0, 0, 0, 0});
        EXPECT_EQ(write.status[2], hv::kStatusGood) << c.type;
        EXPECT_EQ(GetBE(&d.hv.NonVolatileRecord()[c.offset], 4), 0u) << c.type;
        // Header and transfer length agree on a two-byte value here, so the refusal comes from the
        // counter being four bytes wide.
        EXPECT_EQ(d.hv.Exchange(SendCommand(c.type, 6), Bytes{0, 0, 1, 2, 0, 0}).status[2],
                  hv::kStatusCheckCondition)
            << "a value of another length";
    }
    // The same commands that worked above must fail here for reads and writes alike.
    Device old("nvm-version 1\n");
    for (uint16_t type : {0x10A, 0x10B}) {
        EXPECT_EQ(old.hv.Exchange(ReadCommand(type, 8)).status[2], hv::kStatusCheckCondition) << type;
        EXPECT_EQ(old.hv.Exchange(SendCommand(type, 8), Bytes{0, 0, 1, 4, 0, 0, 0, 0}).status[2],
                  hv::kStatusCheckCondition)
            << type;
    }
}

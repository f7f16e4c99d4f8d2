// The general operation against an in-process virtual scanner: values from the INQUIRY block, the
// generic READ/SEND 0xD2 by qualifier, the button and LCD records, the skew queue, the JPEG tables,
// and what a refused or failed call leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClassicFixtures.h"
#include "ClassicInterface.h"
#include "VscanIo.h"
#include "driver-classic/entries/LibraryState.h"
#include "driver-classic/job/GeneralOperation.h"
#include "driver-classic/job/StatusWords.h"

namespace {

// Runs GeneralOperation against a virtual scanner and checks both sides of each call: the caller's
// buffer and the exchanges in the device's journal. Open initializes the driver, installs the
// device as classic::pIo and stores the INQUIRY block, which decides whether a tag is answered
// from the block, from the device or not at all. Table-driven tests call Open and TearDown for
// each row, so no row sees the device of another. Sends are checked by their journal data and,
// where the library or the device keeps them, by reading them back.
constexpr uint8_t kRead = 1, kSend = 2;
// Element types: kByte takes one byte, kWord two and kDword four. The count given to
// GeneralOperation is in elements, so kDword with count 3 fills 12 bytes.
constexpr uint32_t kByte = 2, kWord = 7, kDword = 8;

// Gives two lower-case digits a byte, the form the scenario's read lines take: {0x01, 0xA1}
// becomes "01a1". The three-character buffer leaves room for snprintf's NUL.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char two[3];
    for (uint8_t b : bytes) {
        snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

class ClassicGeneralOperation : public ::testing::Test {
  protected:
    // The driver is initialized first, so that its reset cannot touch the transport and INQUIRY
    // block installed after it. Scenario lines follow the model line and script the device's
    // answers.
    void Open(const InquiryBlock& inquiry, const std::string& scenario = "") {
        ASSERT_TRUE(InitializeDriver());
        io_ = std::make_unique<VscanIo>("model ModelBI\n" + scenario);
        classic::pIo = io_.get();
        inquiry.Store();
    }
    // Runs by hand at the end of each table row and once more from gtest, so it has to work with
    // nothing open. The library's pointer is cleared before the device it points to is freed.
    void TearDown() override {
        classic::pIo = nullptr;
        io_.reset();
        TerminateDriver();
    }
    // The READ (0x28) or SEND (0x2A) exchanges of a data type in the journal.
    std::vector<vscan::JournalEntry> Exchanges(uint8_t opcode, uint8_t dataType) const {
        // Entries are copied in journal order, so the result stays valid after the device is gone
        // and its index tells the order of the exchanges.
        std::vector<vscan::JournalEntry> found;
        for (const vscan::JournalEntry& e : io_->Device().GetJournal().Entries())
            if (e.cdb[0] == opcode && e.cdb[2] == dataType) found.push_back(e);
        return found;
    }
    static uint16_t Qualifier(const vscan::JournalEntry& e) {
        // The qualifier is big-endian in bytes 4 and 5 of the command: tag 300 is 0x01, 0x2C.
        return static_cast<uint16_t>(e.cdb[4] << 8 | e.cdb[5]);
    }

    // Owns the device; classic::pIo only borrows it.
    std::unique_ptr<VscanIo> io_;
};

}  // namespace

// One row a case of the read table: the INQUIRY block, the device's scripted answers, the call, and
// the bytes the caller's buffer (pre-filled with 0xAA) holds after it.
TEST_F(ClassicGeneralOperation, ReadTable) {
    // The length of expected also sizes the buffer, so it has to equal count x element size, and
    // is empty where the type has no size.
    struct Row {
        const char* name;
        InquiryBlock inquiry;
        std::string scenario;
        uint16_t tag;
        uint32_t type;
        uint16_t count;
        bool result;
        std::vector<uint8_t> expected;
        // Zero in a row that scripts a 0xD2 answer shows that the library did not ask, though the
        // device had a value ready.
        int d2Reads;  // READ 0xD2 exchanges with the tag as qualifier
    };
    const std::string spaces13(13, ' ');
    // Expected values are in little-endian host order: 900 is 0x0384 and is listed as 0x84, 0x03,
    // and the three INQUIRY bytes 00 27 10 become 0x10, 0x27, 0, 0. The first row also sets byte
    // 94, so it shows that the word at 138 wins over the fallback of 120. For tag 21, 0x60 carries
    // 3 in bits 5 and 6.
    const std::vector<Row> rows = {
        {"tag 1 from bytes 138-139",
         InquiryBlock().Word(138, 0x0258).Set(94, {0x04}),
         "",
         1,
         kWord,
         1,
         true,
         {0x58, 0x02},
         0},
        {"tag 1 falls to 120 by byte 94; the next six bytes stay zero",
         InquiryBlock().Set(94, {0x04}),
         "",
         1,
         3,
         4,
         true,
         {120, 0, 0, 0, 0, 0, 0, 0},
         0},
        {"tag 3 from bytes 134-135", InquiryBlock().Word(134, 900), "", 3, kWord, 1, true, {0x84, 0x03}, 0},
        {"tag 6 by byte 128 bit 4", InquiryBlock().Set(128, {0x10}), "", 6, kWord, 1, true, {120, 0}, 0},
        {"tag 8 without the bit", InquiryBlock(), "", 8, kWord, 1, true, {0, 0}, 0},
        {"tag 10 trims the product name",
         InquiryBlock().Text(16, "ABC" + spaces13),
         "",
         10,
         kByte,
         8,
         true,
         {'A', 'B', 'C', 0, 0, 0, 0, 0},
         0},
        {"tag 10 of blanks gives nothing",
         InquiryBlock().Text(16, std::string(16, ' ')),
         "",
         10,
         kByte,
         4,
         true,
         {0, 0, 0, 0},
         0},
        {"tag 10 keeps 15 characters and the NUL",
         InquiryBlock().Text(16, "ABCDEFGHIJKLMNOP"),
         "",
         10,
         kByte,
         17,
         true,
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0, 0},
         0},
        {"tag 11 with 0xFFFF and no general-read bit",
         InquiryBlock().Word(87, 0xFFFF).Set(130, {0, 0x27, 0x10}),
         "read 0xD2 tag=11 00002710\n",
         11,
         kDword,
         1,
         true,
         {0, 0, 0, 0},
         0},
        {"tag 11 below the feeder word: the inquiry's length",
         InquiryBlock().Word(87, 3600).Set(130, {0, 0x27, 0x10}),
         "",
         11,
         kDword,
         1,
         true,
         {0x10, 0x27, 0, 0},
         0},
        {"tag 11 from the device's general read",
         InquiryBlock().Word(87, 0xFFFF).Set(128, {0x08}),
         "read 0xD2 tag=11 00002710\n",
         11,
         kDword,
         1,
         true,
         {0x10, 0x27, 0, 0},
         1},
        {"an unlisted tag through 0xD2 in host-order DWORDs",
         InquiryBlock().Set(128, {0x08}),
         "read 0xD2 tag=119 00000001 00000002 01020304\n",
         119,
         kDword,
         3,
         true,
         {1, 0, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1},
         1},
        {"type 5 swaps each 32-bit half",
         InquiryBlock().Set(128, {0x08}),
         "read 0xD2 tag=120 0102030405060708\n",
         120,
         5,
         1,
         true,
         {4, 3, 2, 1, 8, 7, 6, 5},
         1},
        {"type 15 swaps the 64-bit value",
         InquiryBlock().Set(128, {0x08}),
         "read 0xD2 tag=121 0102030405060708\n",
         121,
         15,
         1,
         true,
         {8, 7, 6, 5, 4, 3, 2, 1},
         1},
        {"an unlisted tag without the bit: zeros, no exchange",
         InquiryBlock(),
         "read 0xD2 tag=119 01020304\n",
         119,
         kDword,
         1,
         true,
         {0, 0, 0, 0},
         0},
        {"a type outside 2-15 asks no byte", InquiryBlock().Set(128, {0x08}), "", 119, 16, 4, true, {}, 0},
        {"tag 50 on an empty queue", InquiryBlock(), "", 50, kWord, 1, true, {0xFF, 0xFF}, 0},
        {"tag 53 by 260-byte records", InquiryBlock().Set(159, {0x10}),
         "read 0x6e " + Hex([] {
             // Two records as the device sends them, with 0x10 and 0x11 in byte 1 to tell them
             // apart. Byte 3 is 4, matching the four data bytes from 6 to 9; 0xEE at byte 10 lies
             // beyond them.
             std::vector<uint8_t> two(520, 0);
             for (size_t r = 0; r < 2; ++r) {
                 uint8_t* p = two.data() + 260 * r;
                 p[0] = 0x01, p[1] = static_cast<uint8_t>(0x10 + r), p[3] = 4, p[6] = 0xA1, p[7] = 0xB2;
                 p[8] = 0xC3, p[9] = 0xD4, p[10] = 0xEE;
             }
             return two;
         }()) +
             "\n",
         53, kByte, 520, true,
         [] {
             // The same records as the caller gets them: the pairs 0-1, 6-7 and 8-9 are swapped,
             // while bytes 3 and 10 stay. The second record is converted from its own start at
             // 260, not as a continuation of the first.
             std::vector<uint8_t> two(520, 0);
             for (size_t r = 0; r < 2; ++r) {
                 uint8_t* p = two.data() + 260 * r;
                 p[0] = static_cast<uint8_t>(0x10 + r), p[1] = 0x01, p[3] = 4, p[6] = 0xB2, p[7] = 0xA1;
                 p[8] = 0xD4, p[9] = 0xC3, p[10] = 0xEE;
             }
             return two;
         }(),
         0},
        {"tag 53 of 300 bytes is refused", InquiryBlock().Set(159, {0x10}), "", 53, kByte, 300, false,
         std::vector<uint8_t>(300, 0), 0},
        {"tag 53 without the LCD bit is refused", InquiryBlock(), "", 53, kByte, 260, false,
         std::vector<uint8_t>(260, 0), 0},
        {"tag 21 the paper alignment", InquiryBlock().Set(156, {0x60}), "", 21, kByte, 1, true, {3}, 0},
        {"tag 30 as 1/0", InquiryBlock().Set(157, {0x20}), "", 30, kByte, 1, true, {1}, 0},
        {"tag 40 byte 158's top bit", InquiryBlock().Set(158, {0x80}), "", 40, kByte, 1, true, {1}, 0},
        {"tag 55 counts its records in bytes",
         InquiryBlock().Set(159, {0x02}),
         "read 0x51 0102030405060708090a0b0c0d0e0f10\n",
         55,
         kByte,
         16,
         true,
         {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11, 0x0d, 0x0e, 0x10, 0x0f},
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open(row.inquiry, row.scenario);
        // The four extra bytes are a guard behind the caller's data; 0xAA also shows up in a data
        // byte the call failed to write.
        std::vector<uint8_t> buffer(row.expected.size() + 4, 0xAA);
        EXPECT_EQ(GeneralOperation(kRead, row.tag, row.type, row.count, buffer.data()), row.result);
        // Refused rows are compared too: both tag 53 refusals expect zeros instead of 0xAA, so the
        // buffer is cleared even when the call gives FALSE.
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end() - 4), row.expected);
        EXPECT_EQ(std::vector<uint8_t>(buffer.end() - 4, buffer.end()), std::vector<uint8_t>(4, 0xAA))
            << "written past count x element size";
        const auto reads = Exchanges(0x28, 0xD2);
        ASSERT_EQ(static_cast<int>(reads.size()), row.d2Reads);
        for (const auto& e : reads) EXPECT_EQ(Qualifier(e), row.tag);
        // Ends this row's driver and device before the next Open builds new ones. A failed ASSERT
        // above skips this call, and gtest's own TearDown then does the work.
        TearDown();
    }
}

// Each skew angle is taken once, oldest first, as the reading thread stored it.
TEST_F(ClassicGeneralOperation, SkewQueueIsTakenOldestFirst) {
    Open(InquiryBlock());
    const uint8_t first[2] = {0x01, 0x02}, second[2] = {0x03, 0x04};
    // Fills the queue directly, in place of the reading thread.
    classic::gScanning.PushSkew(first);
    classic::gScanning.PushSkew(second);
    std::vector<uint8_t> got;
    // Three takes for two angles: the third finds the queue empty and gets 0xFF, 0xFF. The angles
    // keep their byte order although they are asked for as words.
    for (int i = 0; i < 3; ++i) {
        uint8_t angle[2] = {};
        ASSERT_TRUE(GeneralOperation(kRead, 50, kWord, 1, angle));
        got.insert(got.end(), angle, angle + 2);
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFF}));
}

// The button list goes out one 32-byte SEND 0xB3 a button, in order; a record numbered out of place,
// more buttons than INQUIRY byte 92, or a total past the data are refused with 151 / 2005 (the
// buttons before a misnumbered one are sent). What was sent reads back through tag 39.
TEST_F(ClassicGeneralOperation, ButtonSettingsSendAndReadBack) {
    // Builds the caller's list: a 4-byte total in host order, then 33 bytes a button. The total
    // leaves out its own four bytes, so three buttons give 99 in a list of 103 bytes.
    auto list = [](uint32_t n, uint8_t wrongAt) {
        std::vector<uint8_t> data(4 + 33 * n, 0);
        const uint32_t total = 33 * n;
        memcpy(data.data(), &total, 4);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* r = data.data() + 4 + 33 * i;
            // Numbers count from 1. The record at index wrongAt gets 3 instead, so list(3, 1) is
            // numbered 1, 3, 3; 0xFF lies beyond the lists built here and leaves them in order.
            r[0] = static_cast<uint8_t>(i == wrongAt ? 3 : i + 1);
            // Stored in host order, low byte first, so the check on the sent bytes can tell
            // whether the word was swapped.
            const uint16_t word = static_cast<uint16_t>(0x1100 + i);
            memcpy(r + 1, &word, 2);
            r[3] = static_cast<uint8_t>(0x20 + i), r[4] = 0x30, r[5] = 0x40;
        }
        return data;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        uint16_t count;  // bytes given
        bool result;
        size_t sends;
    };
    const auto three = list(3, 0xFF);
    // The misnumbered list fails at its second record, after one send, while the count and total
    // checks refuse before sending. With 102 bytes given, a total of 99 plus 4 is one too many. An
    // empty list is valid and sends nothing.
    const std::vector<Row> rows = {
        {"three buttons", three, static_cast<uint16_t>(three.size()), true, 3},
        {"the second numbered 3", list(3, 1), static_cast<uint16_t>(three.size()), false, 1},
        {"four buttons on a device of three", list(4, 0xFF), static_cast<uint16_t>(list(4, 0xFF).size()),
         false, 0},
        {"a total past the data", three, static_cast<uint16_t>(three.size() - 1), false, 0},
        {"no button", list(0, 0xFF), 4, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open(InquiryBlock().Set(92, {3}));
        // GeneralOperation takes a writable pointer, so each row works on a copy that can be
        // compared with the original afterwards.
        std::vector<uint8_t> data = row.data;
        EXPECT_EQ(GeneralOperation(kSend, 0x4012, kByte, row.count, data.data()), row.result);
        EXPECT_EQ(data, row.data) << "the caller's list changed";
        if (!row.result) {
            EXPECT_EQ(classic::dwStatus, 151u);
            EXPECT_EQ(classic::dwStatusLong, 2005u);
        }
        const auto sends = Exchanges(0x2A, 0xB3);
        ASSERT_EQ(sends.size(), row.sends);
        for (size_t i = 0; i < sends.size(); ++i) {
            // The qualifier counts from 0 while the record number counts from 1: button 1 goes out
            // under qualifier 0.
            EXPECT_EQ(Qualifier(sends[i]), static_cast<uint16_t>(i));
            // The 33-byte record without its leading number.
            ASSERT_EQ(sends[i].data.size(), 32u);
            // The word arrives big-endian: 0x1101 is sent as 0x11, 0x01, and the record's byte 3
            // follows as byte 2.
            EXPECT_EQ(sends[i].data[0], 0x11);
            EXPECT_EQ(sends[i].data[1], static_cast<uint8_t>(i));
            EXPECT_EQ(sends[i].data[2], static_cast<uint8_t>(0x20 + i));
        }
        if (row.result && row.sends == 3) {
            // Offers eight bytes more than the list needs, so the read must find the list's length
            // from the device's buttons and not from the count.
            std::vector<uint8_t> back(three.size() + 8, 0xAA);
            ASSERT_TRUE(
                GeneralOperation(kRead, 39, kByte, static_cast<uint16_t>(three.size() + 8), back.data()));
            EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + three.size()), three);
            EXPECT_EQ(Exchanges(0x28, 0xB3).size(), 3u);
        }
        TearDown();
    }
}

// Sends that refuse or keep: the value tables stop at the counts of their length table and at their
// capacity; an LCD send longer than its record is refused; 0x401B and the generic send convert a
// copy; a generic send reaches the device as big-endian elements with the tag as qualifier.
TEST_F(ClassicGeneralOperation, SendTable) {
    // 0x12 sets the LCD bit 0x10 and also 0x02, so the LCD sends below are refused for their
    // length and not for a missing feature.
    Open(InquiryBlock().Set(159, {0x12}));
    uint8_t counts[16] = {};
    // Announces 2 + 1 = 3 values, which is why only 9, 8 and 7 of the eight sent below are kept.
    // The counts have to go first, since they limit the value table.
    counts[0] = 2, counts[1] = 1;
    ASSERT_TRUE(GeneralOperation(kSend, 0x4003, kByte, 16, counts));
    uint8_t values[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    ASSERT_TRUE(GeneralOperation(kSend, 0x4004, kByte, 8, values));
    uint8_t back[8];
    // With 0xAA underneath, the five zeros after the kept values must have been written by the
    // read.
    memset(back, 0xAA, sizeof back);
    ASSERT_TRUE(GeneralOperation(kRead, 0x4004, kByte, 8, back));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{9, 8, 7, 0, 0, 0, 0, 0}));
    // Counts announcing 16 x 255 values: the table holds its capacity and no more.
    memset(counts, 255, sizeof counts);
    // The counts now add up to 16 x 255 = 4080, so the capacity is what limits the 4096 values
    // offered.
    ASSERT_TRUE(GeneralOperation(kSend, 0x4009, kByte, 16, counts));
    // The read buffer starts at 0xAA, so each 0x5A counted below came out of the table.
    std::vector<uint8_t> many(4096, 0x5A), read(4096, 0xAA);
    ASSERT_TRUE(GeneralOperation(kSend, 0x400A, kByte, 4096, many.data()));
    ASSERT_TRUE(GeneralOperation(kRead, 0x400A, kByte, 4096, read.data()));
    EXPECT_EQ(std::count(read.begin(), read.end(), 0x5A), static_cast<long>(classic::kDhtValueCapacity));

    struct Refused {
        uint16_t tag;
        uint16_t count;
    };
    for (const Refused& r : {Refused{0x4017, 17}, Refused{0x4018, 3}, Refused{0x4019, 261}}) {
        std::vector<uint8_t> data(r.count, 1);
        // Clears the words so that 2005 has to come from this send and not from the one before.
        classic::ClearStatusWords();
        EXPECT_FALSE(GeneralOperation(kSend, r.tag, kByte, r.count, data.data())) << r.tag;
        EXPECT_EQ(classic::dwStatusLong, 2005u) << r.tag;
    }
    EXPECT_TRUE(Exchanges(0x2A, 0x6E).empty());

    std::vector<uint8_t> counters = {0x01, 0x02, 0xA0, 0xA1, 0xB0, 0xB1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Kept to show that the byte swap is done on a copy and not in the caller's buffer.
    const auto given = counters;
    ASSERT_TRUE(GeneralOperation(kSend, 0x401B, kByte, 16, counters.data()));
    EXPECT_EQ(counters, given);
    auto sent = Exchanges(0x2A, 0x50);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].data.begin(), sent[0].data.begin() + 6),
              (std::vector<uint8_t>{0x02, 0x01, 0xA1, 0xA0, 0xB1, 0xB0}));

    const uint32_t words[2] = {0x01020304, 0x0A0B0C0D};
    uint32_t copy[2] = {words[0], words[1]};
    // Tag 300 does not fit in one byte, so both qualifier bytes are put to the test. The words are
    // sent high byte first: 0x01020304 goes out as 1, 2, 3, 4.
    ASSERT_TRUE(GeneralOperation(kSend, 300, kDword, 2, copy));
    EXPECT_EQ(copy[0], words[0]);
    sent = Exchanges(0x2A, 0xD2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Qualifier(sent[0]), 300);
    EXPECT_EQ(sent[0].data, (vscan::Bytes{1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D}));
    // The device keeps it: the general read of the tag gives the values back in host order.
    classic::InquiryData[128] = 0x08;
    uint32_t again[2] = {};
    // Reaches the device only because byte 128 now has 0x08; without that bit an unlisted tag
    // succeeds with zeros and no exchange.
    ASSERT_TRUE(GeneralOperation(kRead, 300, kDword, 2, again));
    EXPECT_EQ(again[0], words[0]);
    EXPECT_EQ(again[1], words[1]);
}

// Operation 3 touches nothing; a failed device transfer is FALSE with the device's status (the
// library never reports zeros as a value it read).
TEST_F(ClassicGeneralOperation, RefusedAndFailedCalls) {
    // Byte 128 enables the general read and byte 92 gives one button, so both reads below get as
    // far as the device, where the scripted sense makes them fail.
    Open(InquiryBlock().Set(128, {0x08}).Set(92, {1}),
         "sense op=0x28 type=0xD2 key=5 asc=0x24\nsense op=0x28 type=0xB3 key=5 asc=0x24\n");
    // Marker values: the long word still being 7007 shows that a call left the status alone.
    classic::SetStatusWords(7, 7007);
    uint32_t value = 0xAAAAAAAA;
    // 3 is neither read nor send, and the call returns before it touches the status, the buffer or
    // the device.
    EXPECT_FALSE(GeneralOperation(3, 1, kWord, 1, &value));
    EXPECT_EQ(classic::dwStatusLong, 7007u);
    EXPECT_EQ(value, 0xAAAAAAAAu);
    EXPECT_TRUE(io_->Device().GetJournal().Entries().empty());

    EXPECT_FALSE(GeneralOperation(kRead, 200, kDword, 1, &value));
    // The buffer is cleared even though the transfer failed, so the zero is no reading; the FALSE
    // result and the new status tell the caller so.
    EXPECT_EQ(value, 0u);
    EXPECT_NE(classic::dwStatusLong, 7007u);
    EXPECT_NE(classic::dwStatusLong, 0u);
    // Room for the 4-byte total and one 33-byte record; list[4] is that record's number.
    uint8_t list[4 + 33];
    EXPECT_FALSE(GeneralOperation(kRead, 39, kByte, sizeof list, list));
    EXPECT_EQ(list[4], 1) << "the list is still built";
}

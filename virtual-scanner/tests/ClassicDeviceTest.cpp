// The classic personality through the device's endpoints: command blocks on bulk out, data and one
// status byte on bulk in, sense data after a check condition, faults from rules, the journal.
#include <gtest/gtest.h>

#include "Scenario.h"
#include "VirtualScanner.h"

using namespace vscan;

namespace {

// Drives a scanner built from scenario text purely through its USB endpoints and checks what comes
// back. Device adds a test's own lines to a common scenario, and Exchanged plays one command
// through its phases, so that most checks are a single line. Commands within a test share one
// device: reservation, pending sense, rule counts, the journal and the non-volatile block carry
// over, and the order of the exchanges matters.
constexpr uint8_t kIn = usb::kEndpointBulkIn, kOut = usb::kEndpointBulkOut;

// The common lines end in a newline, so extra starts on a line of its own and each rule in it
// needs its own newline.
VirtualScanner Device(const std::string& extra = "") {
    return VirtualScanner(
        ParseScenario("model ModelAE\nmedia-check 0000000001\nread 0xa0 01\n" + extra, "t"));
}

// One exchange: the block, the data out, then what bulk in gives (data, then the status byte).
struct Exchange {
    TransferResult command = TransferResult::Done;
    Bytes data;
    Bytes status;
};

// Keeps the order of the phases: block, data out, data in, status. The caller picks the data phase
// by a non-zero in or a non-empty out; with neither, the status is read straight after the block.
Exchange Exchanged(VirtualScanner& v, Bytes cdb, uint32_t in = 0, const Bytes& out = {}) {
    Exchange e;
    TransferOutcome c = v.BulkOut(kOut, cdb.data(), cdb.size());
    e.command = c.result;
    // A block that was not taken has no later phases, so data and status stay empty and the test
    // looks at command.
    if (c.result != TransferResult::Done) return e;
    if (!out.empty()) v.BulkOut(kOut, out.data(), out.size());
    if (in > 0) e.data = v.BulkIn(kIn, in).data;
    TransferOutcome s = v.BulkIn(kIn, 64);
    // Status stays empty unless the read is Done, so a comparison with a one-byte status then
    // fails.
    if (s.result == TransferResult::Done) e.status = s.data;
    return e;
}

// Byte 4 is the allocation length, 22, which matches the in that callers pass.
const Bytes kRequestSense = {0x03, 0, 0, 0, 22, 0, 0, 0, 0, 0};

}  // namespace

TEST(ClassicDevice, AnswersItsCommands) {
    VirtualScanner v = Device();
    ASSERT_NE(v.Classic(), nullptr);
    EXPECT_EQ(v.Hv(), nullptr);
    EXPECT_EQ(Exchanged(v, {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, Bytes{0});
    Exchange header = Exchanged(v, {0x12, 0, 0, 0, 5, 0, 0, 0, 0, 0}, 5);
    // The last byte counts what follows these five: 5 + 160 = 165, the length the next inquiry
    // asks for.
    EXPECT_EQ(header.data, (Bytes{0x06, 0, 2, 2, 160}));
    EXPECT_EQ(header.status, Bytes{0});
    EXPECT_EQ(Exchanged(v, {0x12, 0, 0, 0, 165, 0, 0, 0, 0, 0}, 165).data.size(), 165u);
    EXPECT_EQ(Exchanged(v, {0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, Bytes{0});
    EXPECT_TRUE(v.Classic()->Reserved());
    EXPECT_EQ(Exchanged(v, {0x17, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, Bytes{0});
    EXPECT_FALSE(v.Classic()->Reserved());
    // The five bytes are those of the scenario's media-check line.
    EXPECT_EQ(Exchanged(v, {0x08, 0, 0, 0, 5, 0, 0, 0, 0, 0}, 5).data, (Bytes{0, 0, 0, 0, 1}));
    // Byte 2 selects the data type, 0xA0, which the scenario's read line answers with 01; bytes
    // 6-8 hold the length, 1.
    EXPECT_EQ(Exchanged(v, {0x28, 0, 0xA0, 0, 0x0A, 0x0D, 0, 0, 1, 0}, 1).data, Bytes{1});
    const Bytes window(66, 0x11);
    EXPECT_EQ(Exchanged(v, {0x24, 0, 0, 0, 0, 0, 0, 0, 66, 0}, 0, window).status, Bytes{0});
    EXPECT_EQ(v.Classic()->Window(), window);
    std::vector<JournalEntry> journal = v.GetJournal().Entries();
    // One entry per command, not per transfer: eight exchanges ran above, though several moved
    // data as well.
    ASSERT_EQ(journal.size(), 8u);
    EXPECT_EQ(journal[1].cdbLength, 10);
    // Sequence numbers start at 1, so entry 1 is seq=2, the five-byte inquiry.
    EXPECT_EQ(Journal::Format(journal[1]).substr(0, 30), "seq=2 cdb=12000000050000000000");
    EXPECT_EQ(journal[7].direction, DataDirection::Out);
    EXPECT_EQ(journal[7].length, 66u);
}

TEST(ClassicDevice, CheckConditionLeavesItsSense) {
    // The info value is stored big-endian, so 0x05000000 puts 5 into byte 3 of the sense.
    VirtualScanner v = Device("sense op=0x16 key=3 asc=0x80 ascq=0x01 info=0x05000000\n");
    EXPECT_EQ(Exchanged(v, {0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, Bytes{2});
    Exchange sense = Exchanged(v, kRequestSense, 22);
    ASSERT_EQ(sense.data.size(), 22u);
    EXPECT_EQ(sense.data[0], 0x70);
    EXPECT_EQ(sense.data[2], 3);
    EXPECT_EQ(sense.data[3], 5);  // information, bytes 3-6
    EXPECT_EQ(sense.data[12], 0x80);
    EXPECT_EQ(sense.data[13], 0x01);
    EXPECT_EQ(sense.status, Bytes{0});
    // The sense is reported once; an unknown operation code is an illegal request.
    EXPECT_EQ(Exchanged(v, kRequestSense, 22).data[2], 0);
    EXPECT_EQ(Exchanged(v, {0xC5, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, Bytes{2});
    Exchange illegal = Exchanged(v, kRequestSense, 22);
    // Key 5 with code 0x20 in byte 12 is the standard sense for an invalid operation code.
    EXPECT_EQ(illegal.data[2], 5);
    EXPECT_EQ(illegal.data[12], 0x20);
}

TEST(ClassicDevice, RulesChooseStatusAndUnplug) {
    VirtualScanner v = Device("status op=0x00 nth=1 value=1\nsense op=0x03 key=2\nunplug op=0x16\n");
    EXPECT_EQ(Exchanged(v, {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, Bytes{1});
    // The status rule has nth=1, so the second identical command gets the normal status 0.
    EXPECT_EQ(Exchanged(v, {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, Bytes{0});
    EXPECT_EQ(Exchanged(v, kRequestSense, 22).data[2], 2);  // a sense rule on REQUEST SENSE answers itself
    EXPECT_EQ(Exchanged(v, {0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0}).command, TransferResult::NoDevice);
    EXPECT_TRUE(v.Unplugged());
    // No rule names this operation code; it fails because the unplugging lasts.
    EXPECT_EQ(Exchanged(v, {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}).command, TransferResult::NoDevice);
}

TEST(ClassicDevice, ButtonReportsHaveEightBytes) {
    VirtualScanner v = Device("button-report 0102030405060708\n");
    TransferOutcome report = v.InterruptIn(usb::kEndpointInterruptIn, 8);
    EXPECT_EQ(report.data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // The one report was used up by the first read, so the next poll has nothing to give.
    EXPECT_EQ(v.InterruptIn(usb::kEndpointInterruptIn, 8).result, TransferResult::Nak);
}

TEST(ClassicDevice, BlockOfAnotherLengthStalls) {
    VirtualScanner v = Device();
    // The command blocks of the other tests have ten bytes.
    const Bytes twelve(12, 0);
    EXPECT_EQ(v.BulkOut(kOut, twelve.data(), twelve.size()).result, TransferResult::Stall);
}

// The classic non-volatile block: big-endian members at the classic offsets, read with 0x69 and
// replaced whole by a SEND 0x85 of 128 bytes; another length is an illegal request.
TEST(ClassicDevice, KeepsTheNonVolatileBlock) {
    VirtualScanner v =
        Device("nvm PadScanCount 0x01020304\nnvm RollerCount 70000\nnvm SN AE42\nnvm PreFeed 1\n");
    const Bytes read = {0x28, 0, 0x69, 0, 0, 0, 0, 0, 0x80, 0};
    Bytes block = Exchanged(v, read, 128).data;
    ASSERT_EQ(block.size(), 128u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{1, 2, 3, 4}));
    // 70000 is 0x00011170, stored from offset 73, which is not a multiple of four.
    EXPECT_EQ(Bytes(block.begin() + 73, block.begin() + 77), (Bytes{0, 0x01, 0x11, 0x70}));
    EXPECT_EQ(std::string(block.begin() + 46, block.begin() + 50), "AE42");
    EXPECT_EQ(block[119], 1);
    // One byte is changed so that the read after the SEND can tell the new block from the old one.
    block[0] = 0xEE;
    EXPECT_EQ(Exchanged(v, {0x2A, 0, 0x85, 0, 0, 0x12, 0, 0, 0x80, 0}, 0, block).status, Bytes{0});
    EXPECT_EQ(Exchanged(v, read, 128).data, block);
    const Bytes shorter(100, 0);
    EXPECT_EQ(Exchanged(v, {0x2A, 0, 0x85, 0, 0, 0x12, 0, 0, 100, 0}, 0, shorter).status, Bytes{2});
    // The refused 100 bytes left the stored block as it was, with no partial overwrite.
    EXPECT_EQ(v.Classic()->Nvm(), block);
    // A member name that is not accepted for this model already fails while the scenario is
    // parsed, before there is a device.
    EXPECT_THROW(ParseScenario("model ModelAE\nnvm PowerOnTime 5\n", "t"), ScenarioError);
}

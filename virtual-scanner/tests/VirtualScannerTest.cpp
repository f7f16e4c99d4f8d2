/*
 * Drives a VirtualScanner in process through its control, bulk and interrupt calls, with scenarios
 * written inline as text. A command goes in as a vendor control request; its data then moves over
 * bulk endpoint 0x81 or 0x02 and its status comes back over 0x81, while button reports use
 * interrupt endpoint 0x83. Tests check the outcome of a call (Done, Nak, Stall or NoDevice), and
 * some also the journal. Each test builds its own scanners, but the calls within a test depend on
 * their order, since commands, reads and faults change the device's state.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "VirtualScanner.h"

using namespace vscan;
using namespace vscan::test;

namespace {

SetupPacket Request(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
    SetupPacket s;
    s.bmRequestType = type;
    s.bRequest = request;
    s.wValue = value;
    s.wIndex = index;
    s.wLength = length;
    return s;
}

// The type goes in the high byte of wValue and the index in the low one: string 1 is 0x0301.
// `lang` travels in wIndex and matters for strings. The default length exceeds the descriptors
// read here, so they come back whole.
TransferOutcome GetDescriptor(VirtualScanner& v, uint8_t type, uint8_t index, uint16_t length = 255,
                              uint16_t lang = 0) {
    return v.Control(Request(0x80, 6, static_cast<uint16_t>(type << 8 | index), lang, length), {});
}

// Skips the two header bytes and keeps the low byte of each UTF-16LE unit, which is enough for
// ASCII: {6, 3, 'S', 0, 'N', 0} gives "SN". The check is an EXPECT because a gtest ASSERT cannot
// be used in a function that returns a value.
std::string StringDescriptor(VirtualScanner& v, uint8_t index) {
    TransferOutcome o = GetDescriptor(v, 3, index, 255, 0x0409);
    EXPECT_EQ(o.result, TransferResult::Done);
    std::string s;
    for (size_t i = 2; i + 1 < o.data.size(); i += 2) s.push_back(static_cast<char>(o.data[i]));
    return s;
}

// The same setup packet that Usb::Transact sends through libusb.
TransferOutcome SendCommand(VirtualScanner& v, const Cdb& cdb) {
    return v.Control(Request(0x40, 4, 0, 0, 12), Bytes(cdb.begin(), cdb.end()));
}

// The status message of a command that succeeded: the control id, echoed from the command block,
// then 0.
const Bytes kGood = {kCtrlId >> 8, kCtrlId & 0xFF, 0};

}  // namespace

TEST(VirtualScanner, DescriptorsCarryTheScenarioIdentity) {
    VirtualScanner v(Parse("serial SN0042\nbcd-device 0x0105\n"));
    TransferOutcome dev = GetDescriptor(v, 1, 0);
    ASSERT_EQ(dev.result, TransferResult::Done);
    ASSERT_EQ(dev.data.size(), 18u);
    // Multi-byte descriptor fields are little-endian, unlike the big-endian fields of the command
    // blocks.
    EXPECT_EQ(dev.data[8] | dev.data[9] << 8, v.GetScenario().vendorId);
    EXPECT_EQ(dev.data[10] | dev.data[11] << 8, v.GetScenario().productId);
    EXPECT_EQ(dev.data[12] | dev.data[13] << 8, 0x0105);
    EXPECT_EQ(GetDescriptor(v, 1, 0, 8).data.size(), 8u);  // cut to wLength

    TransferOutcome cfg = GetDescriptor(v, 2, 0);
    ASSERT_EQ(cfg.data.size(), 9u + 9u + 3 * 7u);
    // Compares only the low byte of the total length, which suffices for 9 + 9 + 21 = 39 bytes.
    EXPECT_EQ(cfg.data[2], cfg.data.size());
    EXPECT_EQ(cfg.data[9 + 4], 3);  // bNumEndpoints
    // Address and transfer type of each endpoint: bit 7 of the address means IN, type 2 is bulk
    // and 3 is interrupt.
    const uint8_t expected[3][2] = {{0x81, 2}, {0x02, 2}, {0x83, 3}};
    for (int i = 0; i < 3; ++i) {
        // The endpoint descriptors start at 18, after the configuration and interface descriptors,
        // 7 bytes apart; the third has its address at 18 + 14 + 2 = 34.
        EXPECT_EQ(cfg.data[18 + 7 * i + 2], expected[i][0]);
        EXPECT_EQ(cfg.data[18 + 7 * i + 3], expected[i][1]);
    }
    EXPECT_EQ(v.SysfsDescriptors().size(), 18u + cfg.data.size());

    // String index 0 holds the supported language ids, here just 0x0409, low byte first.
    EXPECT_EQ(GetDescriptor(v, 3, 0).data, (Bytes{4, 3, 0x09, 0x04}));
    EXPECT_EQ(StringDescriptor(v, 1), v.GetScenario().manufacturer);
    EXPECT_EQ(StringDescriptor(v, 2), v.GetScenario().product);
    EXPECT_EQ(StringDescriptor(v, 3), "SN0042");
    // An index past the last string, a language not listed and an unknown descriptor type each
    // stall.
    EXPECT_EQ(GetDescriptor(v, 3, 4, 255, 0x0409).result, TransferResult::Stall);
    EXPECT_EQ(GetDescriptor(v, 3, 1, 255, 0x0407).result, TransferResult::Stall);
    EXPECT_EQ(GetDescriptor(v, 0x0F, 0).result, TransferResult::Stall);
}

TEST(VirtualScanner, WithoutInterruptEndpointOrSerial) {
    VirtualScanner v(Parse("interrupt-endpoint no\n"));
    TransferOutcome cfg = GetDescriptor(v, 2, 0);
    EXPECT_EQ(cfg.data.size(), 9u + 9u + 2 * 7u);
    EXPECT_EQ(cfg.data[9 + 4], 2);
    EXPECT_EQ(GetDescriptor(v, 1, 0).data[16], 0);  // iSerialNumber
    // An endpoint the device does not have stalls; a Nak would tell the caller to keep waiting.
    EXPECT_EQ(v.InterruptIn(0x83, 8).result, TransferResult::Stall);
}

// An empty serial string: the device names descriptor 3 and it holds no character.
TEST(VirtualScanner, EmptySerialString) {
    VirtualScanner v(Parse("serial-string empty\n"));
    EXPECT_EQ(GetDescriptor(v, 1, 0).data[16], 3);  // iSerialNumber
    TransferOutcome serial = GetDescriptor(v, 3, 3, 255, 0x0409);
    EXPECT_EQ(serial.result, TransferResult::Done);
    // Just the header: length 2, type 3. This differs from a device without a serial, whose
    // iSerialNumber is 0.
    EXPECT_EQ(serial.data, (Bytes{2, 3}));
}

TEST(VirtualScanner, StandardStatusAndConfigurationRequests) {
    // Starts unconfigured, so that the change made by SET_CONFIGURATION below can be seen.
    VirtualScanner v(Parse("configuration 0\n"));
    EXPECT_EQ(v.Control(Request(0x80, 0, 0, 0, 2), {}).data, (Bytes{1, 0}));  // self-powered
    EXPECT_EQ(v.Control(Request(0x81, 0, 0, 0, 2), {}).data, (Bytes{0, 0}));
    EXPECT_EQ(v.Control(Request(0x82, 0, 0, 0x81, 2), {}).data, (Bytes{0, 0}));
    // The status of an endpoint that does not exist stalls.
    EXPECT_EQ(v.Control(Request(0x82, 0, 0, 0x85, 2), {}).result, TransferResult::Stall);
    EXPECT_EQ(v.Control(Request(0x80, 8, 0, 0, 1), {}).data, (Bytes{0}));
    EXPECT_EQ(v.Control(Request(0x00, 9, 1, 0, 0), {}).result, TransferResult::Done);
    EXPECT_EQ(v.ActiveConfiguration(), 1);
    EXPECT_EQ(v.Control(Request(0x00, 9, 2, 0, 0), {}).result, TransferResult::Stall);
    EXPECT_EQ(v.Control(Request(0xC0, 5, 0, 0, 12), {}).result, TransferResult::Stall);
}

TEST(VirtualScanner, CommandDataAndStatusTravelAsSeparateMessages) {
    VirtualScanner v(Parse("read 0x60 0000 0102030405\n"));
    EXPECT_FALSE(v.InReady(0x81));
    EXPECT_EQ(v.BulkIn(0x81, 512).result, TransferResult::Nak);

    // The length counts the two control id bytes ahead of the data: 2 + 5 = 7.
    TransferOutcome c = SendCommand(v, ReadCommand(0x60, 7));
    EXPECT_EQ(c.result, TransferResult::Done);
    EXPECT_EQ(c.accepted, 12u);
    EXPECT_TRUE(v.InReady(0x81));
    EXPECT_EQ(v.BulkIn(0x81, 3).data, (Bytes{0x12, 0x34, 1}));
    // A larger transfer ends at the end of the data (a short packet), not in the status.
    EXPECT_EQ(v.BulkIn(0x81, 4096).data, (Bytes{2, 3, 4, 5}));
    EXPECT_EQ(v.BulkIn(0x81, 4096).data, kGood);
    EXPECT_EQ(v.BulkIn(0x81, 4096).result, TransferResult::Nak);

    // A command block of another length is not a command.
    EXPECT_EQ(v.Control(Request(0x40, 4, 0, 0, 11), Bytes(11)).result, TransferResult::Stall);
}

TEST(VirtualScanner, DataOutMayArriveInPieces) {
    VirtualScanner v(Parse(""));
    EXPECT_EQ(v.BulkOut(0x02, Bytes(4).data(), 4).result, TransferResult::Stall);  // nothing expected
    // A send command has its type and length in the same places as a read, so ReadCommand builds
    // both.
    SendCommand(v, ReadCommand(0x93, 20, hv::kSend));
    Bytes block(20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(v.BulkOut(0x02, block.data(), 8).accepted, 8u);
    // The status becomes ready only once all 20 bytes are in: 8 are not enough, 8 + 12 are.
    EXPECT_FALSE(v.InReady(0x81));
    EXPECT_EQ(v.BulkOut(0x02, block.data() + 8, 12).accepted, 12u);
    EXPECT_EQ(v.BulkIn(0x81, 3).data, kGood);
    ASSERT_NE(v.Hv()->LastSent(0x93), nullptr);
    EXPECT_EQ(*v.Hv()->LastSent(0x93), block);
}

TEST(VirtualScanner, StalledEndpointStaysHaltedUntilCleared) {
    VirtualScanner v(Parse("read 0x60 00\nstall cmd=1\n"));
    SendCommand(v, ReadCommand(0x60, 4));
    // A pending stall counts as ready, so a caller that waits for readiness goes on to read and
    // meets it.
    EXPECT_TRUE(v.InReady(0x81));
    EXPECT_EQ(v.BulkIn(0x81, 4).result, TransferResult::Stall);
    EXPECT_EQ(v.Control(Request(0x82, 0, 0, 0x81, 2), {}).data, (Bytes{1, 0}));
    // The halt affects only endpoint 0x81: the next command is still accepted, and its answer can
    // be read after the clear.
    SendCommand(v, ReadCommand(0x60, 4));
    EXPECT_EQ(v.BulkIn(0x81, 4).result, TransferResult::Stall);
    EXPECT_EQ(v.Control(Request(0x02, 1, 0, 0x81, 0), {}).result, TransferResult::Done);  // CLEAR_FEATURE
    // The control id, the scenario's one data byte, and a zero that fills up the 4 bytes asked
    // for.
    EXPECT_EQ(v.BulkIn(0x81, 4).data, (Bytes{0x12, 0x34, 0, 0}));
    EXPECT_EQ(v.GetJournal().Entries()[0].fault, "stall(data)");
    EXPECT_TRUE(v.GetJournal().Entries()[0].data.empty());
    EXPECT_TRUE(v.GetJournal().Entries()[0].status.empty());
}

TEST(VirtualScanner, CommandStallAndDataOutStall) {
    // Without a phase the stall hits the data, which for a send command is the BulkOut. The
    // stalled first command still counts, so cmd=2 is the send, and both are journaled.
    VirtualScanner v(Parse("stall cmd=1 phase=command\nstall cmd=2\n"));
    EXPECT_EQ(SendCommand(v, Command(hv::kReserveUnit)).result, TransferResult::Stall);
    SendCommand(v, ReadCommand(0x85, 4, hv::kSend));
    EXPECT_EQ(v.BulkOut(0x02, Bytes(4).data(), 4).result, TransferResult::Stall);
    auto j = v.GetJournal().Entries();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].fault, "stall(command)");
    EXPECT_EQ(j[1].fault, "stall(data)");
}

TEST(VirtualScanner, UnplugMidTransferEndsEveryTransfer) {
    VirtualScanner v(Parse("read 0 00\nunplug type=0 after=1000\n"));
    int calls = 0;
    v.SetUnplugListener([&calls] { ++calls; });
    SendCommand(v, ReadCommand(0, 65536));
    // The read stops at the 1000th byte and still succeeds; the unplug, and with it the listener
    // call, comes with the next read.
    EXPECT_EQ(v.BulkIn(0x81, 65536).data.size(), 1000u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(v.BulkIn(0x81, 65536).result, TransferResult::NoDevice);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(v.Unplugged());
    // Ready although no report is queued, so that a waiting reader comes and gets NoDevice.
    EXPECT_TRUE(v.InReady(0x83));
    EXPECT_EQ(v.InterruptIn(0x83, 8).result, TransferResult::NoDevice);
    EXPECT_EQ(GetDescriptor(v, 1, 0).result, TransferResult::NoDevice);
    EXPECT_EQ(v.BulkOut(0x02, Bytes(1).data(), 1).result, TransferResult::NoDevice);
    EXPECT_EQ(v.GetJournal().Entries()[0].fault, "unplug(after=1000)");
}

TEST(VirtualScanner, UnplugAtCommandAndDuringDataOut) {
    VirtualScanner atCommand(Parse("unplug cmd=1\n"));
    EXPECT_EQ(SendCommand(atCommand, Command(hv::kReserveUnit)).result, TransferResult::NoDevice);

    // Here the fault is chosen by opcode and not by command count. The first 8 bytes stay below
    // the limit of 10; the next 8 would reach 16, so that transfer fails.
    VirtualScanner duringOut(Parse("unplug op=0xAA after=10\n"));
    SendCommand(duringOut, ReadCommand(0x85, 64, hv::kSend));
    EXPECT_EQ(duringOut.BulkOut(0x02, Bytes(8).data(), 8).accepted, 8u);
    EXPECT_EQ(duringOut.BulkOut(0x02, Bytes(8).data(), 8).result, TransferResult::NoDevice);
    EXPECT_TRUE(duringOut.Unplugged());
}

TEST(VirtualScanner, InterruptReportsAreDeliveredOnceEach) {
    VirtualScanner v(Parse("button-report 0100000000000000\n"));
    EXPECT_TRUE(v.InReady(0x83));
    EXPECT_EQ(v.InterruptIn(0x83, 8).data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(v.InReady(0x83));
    EXPECT_EQ(v.InterruptIn(0x83, 8).result, TransferResult::Nak);
    v.QueueInterruptReport({0, 2, 0, 0, 0, 0, 0, 0});
    // A read shorter than the report returns only its first bytes.
    EXPECT_EQ(v.InterruptIn(0x83, 4).data, (Bytes{0, 2, 0, 0}));
}

TEST(VirtualScanner, DeviceWithoutCommandSetOnlyAnswersStandardRequests) {
    // Calls ParseScenario directly because Parse would put a model line in front, and this device
    // must have no command set.
    VirtualScanner v(ParseScenario("usb-id 0x1209:0x0001\nproduct Other\n", "t"));
    EXPECT_EQ(v.Hv(), nullptr);
    EXPECT_EQ(SendCommand(v, Command(hv::kInquiry)).result, TransferResult::Stall);
    EXPECT_EQ(StringDescriptor(v, 2), "Other");
    EXPECT_EQ(GetDescriptor(v, 3, 1, 255, 0x0409).result, TransferResult::Stall);  // no manufacturer
}

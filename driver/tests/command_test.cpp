/*
 * Runs the USB command layer against a scripted device and checks the bytes exchanged, the return
 * value and the status left behind. A test queues the device's answers, makes one call and then
 * looks at the recorded transfers. The answers must be queued in the order of an exchange: a
 * 12-byte command goes out, data may follow in either direction, and a 3-byte status ends it.
 * Status 2 adds a second exchange that fetches sense data, from which the final status is derived.
 * A derived fixture adds page reads, with one or two sides and multi-feed events.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "FakeUsbPipes.h"
#include "device/CScannerManager.h"
#include "transport/IoObject.h"
#include "transport/UsbIOLibUsb_10.h"

namespace {

constexpr uint16_t kId = 0x1234;

// Fills the block from the front and leaves the rest zero, so a short list stands for a whole
// command.
Bytes Block(std::initializer_list<int> bytes) {
    Bytes block(kCommandBlockSize, 0);
    size_t i = 0;
    for (int b : bytes) block[i++] = static_cast<uint8_t>(b);
    return block;
}

// The sense fields start after four leading bytes: response code at 4, key at 5, the code pair at
// 7 and 8, and a big-endian information value at 9 to 12. An information value of 1000 is stored
// as 00 00 03 E8. The default response 0x70 marks the data as valid.
Bytes Sense(uint8_t key, uint16_t ascAscq, uint32_t info = 0, uint8_t response = 0x70) {
    Bytes sense(kSenseDataSize, 0);
    sense[4] = response;
    sense[5] = key;
    sense[7] = static_cast<uint8_t>(ascAscq >> 8);
    sense[8] = static_cast<uint8_t>(ascAscq);
    for (int i = 0; i < 4; ++i) sense[9 + i] = static_cast<uint8_t>(info >> (24 - 8 * i));
    return sense;
}

// Data of `length` bytes that begins with the control id.
Bytes WithId(size_t length, uint8_t fill = 0x5A) {
    Bytes data(length, fill);
    data[0] = kId >> 8;
    data[1] = kId & 0xFF;
    return data;
}

class CommandLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The id is global and goes into the command blocks, so it must be set before the
        // transport is made; TearDown clears it for other tests.
        CScannerManager::SetCtrlID(kId);
        io_ = MakeScriptedTransport(&script_);
    }
    void TearDown() override { CScannerManager::SetCtrlID(0); }

    // One exchange that ends with a check condition and the sense data `sense`.
    void CheckCondition(const Bytes& sense) {
        // The transport asks for sense data itself after status 2, so the script needs a second
        // exchange: the sense bytes and their own good status. Page data of the first command must
        // be queued before this call.
        script_.Status(kId, 2);
        script_.Data(sense);
        script_.Status(kId, 0);
    }

    // The transport works on this script through a pointer. The script is declared first so that
    // it outlives the transport, and tests reset it by assignment so that its address stays the
    // same.
    FakeUsbScript script_;
    std::unique_ptr<CUsbIO> io_;
};

TEST_F(CommandLayer, BlocksAreBuiltWithTheControlId) {
    const Bytes blocks[] = {
        Bytes(io_->m_byRequestSenseCmd, io_->m_byRequestSenseCmd + 12),
        Bytes(io_->m_byMediaCheckCmd, io_->m_byMediaCheckCmd + 12),
        Bytes(io_->m_byInquiryCmd, io_->m_byInquiryCmd + 12),
        Bytes(io_->m_byReserveUnitCmd, io_->m_byReserveUnitCmd + 12),
        Bytes(io_->m_byReleaseUnitCmd, io_->m_byReleaseUnitCmd + 12),
        Bytes(io_->m_bySetWindowCmd, io_->m_bySetWindowCmd + 12),
        Bytes(io_->m_byReadCmd, io_->m_byReadCmd + 12),
        Bytes(io_->m_bySendCmd, io_->m_bySendCmd + 12),
    };
    // In the order of the blocks above, since the two lists are matched by index.
    const int opcodes[] = {0xE3, 0xE8, 0xE2, 0xE6, 0xE7, 0xE4, 0xA8, 0xAA};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(blocks[i], Block({opcodes[i], 0x12, 0x34})) << i;
    EXPECT_STREQ(io_->m_szPortType, "USB");
    EXPECT_STREQ(io_->m_szPortAddress, "USB");
}

// Each operation's command block and transfers, byte for byte.
TEST_F(CommandLayer, OperationsExchangeExactBytes) {
    uint8_t buffer[512];
    // The size has three different bytes, so a swapped or missing length byte in the command would
    // show.
    std::vector<uint8_t> big(0x10203);
    uint8_t window[80];
    for (int i = 0; i < 80; ++i) window[i] = static_cast<uint8_t>(i);
    using K = Transfer::Kind;
    struct Step {
        K kind;
        uint32_t length;
    };
    // The answers member queues the device's side, call runs the operation, and commands and steps
    // are what must have been recorded. The lambdas refer to the buffers above, which live as long
    // as the table.
    struct Case {
        const char* name;
        std::function<void()> answers;
        std::function<bool()> call;
        std::vector<Bytes> commands;
        std::vector<Step> steps;
    } cases[] = {
        {"ReserveUnit",
         [&] { script_.Status(kId, 0); },
         [&] { return io_->ReserveUnit(5); },
         {Block({0xE6, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 5})},
         {{K::kControlOut, 12}, {K::kBulkIn, 3}}},
        {"ReleaseUnit",
         [&] { script_.Status(kId, 0); },
         [&] { return io_->ReleaseUnit(3); },
         {Block({0xE7, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 3})},
         {{K::kControlOut, 12}, {K::kBulkIn, 3}}},
        {"RequestSense",
         [&] {
             script_.Data(Sense(0, 0));
             script_.Status(kId, 0);
         },
         [&] { return io_->RequestSense(1); },
         {Block({0xE3, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 44, 1})},
         {{K::kControlOut, 12}, {K::kBulkIn, 44}, {K::kBulkIn, 3}}},
        {"SetWindow",
         [&] { script_.Status(kId, 0); },
         [&] { return io_->SetWindow(window, 80); },
         {Block({0xE4, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 80, 0})},
         {{K::kControlOut, 12}, {K::kBulkOut, 80}, {K::kBulkIn, 3}}},
        {"MediaCheck send",
         [&] { script_.Status(kId, 0); },
         [&] { return io_->MediaCheck(buffer, 8, 2); },
         {Block({0xE8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 2, 8, 0})},
         {{K::kControlOut, 12}, {K::kBulkOut, 8}, {K::kBulkIn, 3}}},
        {"MediaCheck read",
         [&] {
             script_.Data(Bytes(6, 0xEE));
             script_.Status(kId, 0);
         },
         [&] { return io_->MediaCheck(buffer, 6, 1); },
         {Block({0xE8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 1, 6, 0})},
         {{K::kControlOut, 12}, {K::kBulkIn, 6}, {K::kBulkIn, 3}}},
        {"Read",
         [&] {
             script_.Data(WithId(36));
             script_.Status(kId, 0);
         },
         [&] { return io_->Read(buffer, 36, 0x60); },
         {Block({0xA8, 0x12, 0x34, 0, 0x60, 0, 0, 0, 0, 0, 36, 0})},
         {{K::kControlOut, 12}, {K::kBulkIn, 36}, {K::kBulkIn, 3}}},
        {"ReadWithControlLink, then Read",
         [&] {
             // The second read checks that control byte 7 isn't kept for later reads. It also
             // shows the layout: type 0x201 in bytes 3 and 4, length 0x10203 in bytes 8 to 10,
             // high bytes first.
             script_.Data(WithId(8));
             script_.Status(kId, 0);
             script_.Data(WithId(big.size()));
             script_.Status(kId, 0);
         },
         [&] {
             return io_->ReadWithControlLink(buffer, 8, 0x6D, 7) && io_->Read(big.data(), 0x10203, 0x201);
         },
         {Block({0xA8, 0x12, 0x34, 0, 0x6D, 0, 0, 0, 0, 0, 8, 7}),
          Block({0xA8, 0x12, 0x34, 0x02, 0x01, 0, 0, 0, 0x01, 0x02, 0x03, 0})},
         {{K::kControlOut, 12},
          {K::kBulkIn, 8},
          {K::kBulkIn, 3},
          {K::kControlOut, 12},
          {K::kBulkIn, 0x10203},
          {K::kBulkIn, 3}}},
        {"Send",
         [&] { script_.Status(kId, 0); },
         [&] { return io_->Send(window, 18, 0x83); },
         {Block({0xAA, 0x12, 0x34, 0, 0x83, 0, 0, 0, 0, 0, 18, 0})},
         {{K::kControlOut, 12}, {K::kBulkOut, 18}, {K::kBulkIn, 3}}},
        {"Inquiry reads the length from the header",
         [&] {
             script_.Data({0x12, 0x34, 7, 0x01, 0x2C});  // 300 bytes in all
             script_.Status(kId, 0);
             // The header makes Inquiry run twice: 5 bytes, then the 300 it announced. The second
             // command carries only the low byte, 300 - 256 = 44, though the transfer asks for all
             // 300.
             Bytes full(300, 0x11);
             full[3] = 0x01;
             full[4] = 0x2C;
             script_.Data(full);
             script_.Status(kId, 0);
         },
         [&] { return io_->Inquiry(buffer, 512); },
         {Block({0xE2, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 5, 0}),
          Block({0xE2, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 44, 0})},
         {{K::kControlOut, 12},
          {K::kBulkIn, 5},
          {K::kBulkIn, 3},
          {K::kControlOut, 12},
          {K::kBulkIn, 300},
          {K::kBulkIn, 3}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_ = FakeUsbScript();
        c.answers();
        EXPECT_TRUE(c.call());
        EXPECT_EQ(io_->m_lLongStatus, 0);
        EXPECT_EQ(script_.Commands(), c.commands);
        // Fatal, so that the loop can't read past the recorded transfers.
        ASSERT_GE(script_.transfers.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(script_.transfers[i].kind, c.steps[i].kind) << i;
            EXPECT_EQ(script_.transfers[i].requested, c.steps[i].length) << i;
        }
    }
    EXPECT_EQ(io_->m_byReadCmd[11], 0);
}

TEST_F(CommandLayer, SentDataIsTheCallersBuffer) {
    uint8_t window[80];
    for (int i = 0; i < 80; ++i) window[i] = static_cast<uint8_t>(3 * i);
    script_.Status(kId, 0);
    ASSERT_TRUE(io_->SetWindow(window, 80));
    ASSERT_EQ(script_.transfers.size(), 3u);
    // Transfer 0 is the command and 2 the status, so 1 is the data phase.
    EXPECT_EQ(script_.transfers[1].data, Bytes(window, window + 80));
}

TEST_F(CommandLayer, ShortInquiryIsRefused) {
    uint8_t buffer[4];
    // Four bytes can't hold the five-byte header, so the call fails before any transfer.
    EXPECT_FALSE(io_->Inquiry(buffer, 4));
    EXPECT_EQ(io_->m_lLongStatus, -2005);
    EXPECT_TRUE(script_.transfers.empty());
}

// Status 2 makes the transport read the sense data; every row of the table gives its status.
TEST_F(CommandLayer, SenseDataMapsToStatus) {
    // A code pair of 0x0000, or 0x0006 in the rows with key 2 and 4, leaves the choice to the key:
    // key 2 gives -2009. Otherwise the pair decides, so 0x8004 gives -2022 even with key 0, and
    // pairs such as 0x8027 give the general -2999.
    struct Case {
        uint8_t key;
        uint16_t ascAscq;
        int32_t status;
    } cases[] = {
        {0, 0x0000, 0},     {1, 0x0000, 0},      {2, 0x0000, -2009}, {2, 0x0006, -2009}, {3, 0x0000, -2003},
        {4, 0x0006, -2003}, {6, 0x0000, -2003},  {9, 0x0000, -2003}, {5, 0x0000, -2005}, {11, 0x0000, -2010},
        {7, 0x0000, 0},     {2, 0x0400, -2999},  {0, 0x1502, -3001}, {0, 0x1504, -2008}, {0, 0x1505, -2036},
        {5, 0x1A00, -2005}, {0, 0x2000, -2005},  {0, 0x2600, -2005}, {0, 0x2601, -2005}, {0, 0x2602, -2005},
        {0, 0x2C02, -2005}, {4, 0x4401, -3003},  {4, 0x4402, -3004}, {4, 0x4403, -2024}, {4, 0x6001, -3005},
        {4, 0x6002, -3006}, {4, 0x6003, -3010},  {4, 0x6200, -2021}, {3, 0x8001, -2013}, {3, 0x8009, -2013},
        {2, 0x8002, -2014}, {2, 0x8003, -2015},  {0, 0x8004, -2022}, {3, 0x8005, -3101}, {2, 0x8007, -3007},
        {3, 0x8015, -3208}, {0, 0x8016, -60000}, {3, 0x801C, -2033}, {3, 0x801D, -3211}, {0, 0x8021, -2039},
        {0, 0x8022, -2038}, {0, 0x8023, -2040},  {0, 0x8024, -2042}, {0, 0x8025, -2044}, {0, 0x8026, -2045},
        {2, 0x9000, -2001}, {2, 0xA001, -2001},  {0, 0x8027, -2999}, {0, 0x0001, -2999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << int(c.key) << " asc/ascq 0x" << std::hex << c.ascAscq);
        script_ = FakeUsbScript();
        // Rows must not inherit a status: key 7 expects 0 right after a row that ended with -2010.
        io_->IoLockStart();
        CheckCondition(Sense(c.key, c.ascAscq));
        EXPECT_EQ(io_->ReserveUnit(0), c.status == 0);
        EXPECT_EQ(io_->m_lLongStatus, c.status);
        std::vector<Bytes> commands = script_.Commands();
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[1], Block({0xE3, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 44, 0}));
    }
}

TEST_F(CommandLayer, InvalidSenseKeepsTheStatus) {
    // Response 0x71 isn't accepted as valid, so code 0x8004, which would give -2022, is ignored
    // and the call succeeds.
    CheckCondition(Sense(2, 0x8004, 0, 0x71));
    EXPECT_TRUE(io_->ReserveUnit(0));
    EXPECT_EQ(io_->m_lLongStatus, 0);
    // An error from before must survive sense data that can't be used.
    io_->m_lLongStatus = -2013;
    script_ = FakeUsbScript();
    script_.Data(Sense(2, 0x8004, 77, 0x05));
    script_.Status(kId, 0);
    EXPECT_FALSE(io_->RequestSense(1));
    EXPECT_EQ(io_->m_lLongStatus, -2013);
    // 0x7F marks valid sense data as 0x70 does, with or without bit 7.
    script_ = FakeUsbScript();
    script_.Data(Sense(2, 0x8003, 0, 0xFF));
    script_.Status(kId, 0);
    EXPECT_FALSE(io_->RequestSense(1));
    EXPECT_EQ(io_->m_lLongStatus, -2015);
}

TEST_F(CommandLayer, RequestSenseAnsweredWithCheckConditionSucceeds) {
    script_.Data(Sense(0, 0));
    // Status 2 here must not trigger another request for sense data, or the requests could go on
    // without end.
    script_.Status(kId, 2);
    EXPECT_TRUE(io_->RequestSense(1));
    EXPECT_EQ(script_.Commands().size(), 1u);
}

// Read data begins with the control id except for data types 0, 0x9A and 0x9B.
TEST_F(CommandLayer, ControlIdInReadData) {
    // Type 0x9C lies just outside the exempt ones, and 0x100 has a low byte of 0, so the whole
    // 16-bit type must be compared. An id that happens to be in exempt data does no harm.
    struct Case {
        uint16_t type;
        bool withId;
        bool ok;
    } cases[] = {
        {0x00, false, true},  {0x9A, false, true},  {0x9B, false, true},   {0x60, true, true},
        {0x60, false, false}, {0x9C, false, false}, {0x100, false, false}, {0x00, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type 0x" << std::hex << c.type << " id " << c.withId);
        script_ = FakeUsbScript();
        io_->m_lLongStatus = 0;
        Bytes data = c.withId ? WithId(36) : Bytes(36, 0x77);
        script_.Data(data);
        script_.Status(kId, 0);
        uint8_t buffer[36];
        EXPECT_EQ(io_->Read(buffer, 36, c.type), c.ok);
        EXPECT_EQ(io_->m_lLongStatus, c.ok ? 0 : -2023);
        if (c.ok) {
            EXPECT_EQ(Bytes(buffer, buffer + 36), data);
        }
    }
    // Inquiry page 0 carries no control id; another page does.
    for (uint8_t page : {0, 1}) {
        script_ = FakeUsbScript();
        // The header announces 5 bytes, so the follow-up read is 5 bytes as well; both exchanges
        // are queued because page 0 uses the two of them.
        script_.Data({0xAB, 0xCD, 1, 0, 5});
        script_.Status(kId, 0);
        script_.Data({0xAB, 0xCD, 1, 0, 5});
        script_.Status(kId, 0);
        uint8_t buffer[16];
        EXPECT_EQ(io_->Inquiry(buffer, 16, page), page == 0);
    }
}

// Every failure of the exchange itself, an unplugged device included, gives -2023.
TEST_F(CommandLayer, TransportFailuresGiveSystemError) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool write;
    } cases[] = {
        {"command refused", [&] { script_.controlResult = LIBUSB_ERROR_PIPE; }, false},
        {"command cut short", [&] { script_.controlAccepted = 8; }, false},
        {"device gone in the data phase",
         [&] {
             // 100 of 256 bytes arrive before the device goes; a partial read still counts as
             // failure.
             script_.in.push_back({Bytes(100, 0), LIBUSB_ERROR_NO_DEVICE});
         },
         false},
        {"data read fails",
         [&] {
             script_.in.push_back({{}, LIBUSB_ERROR_IO});
         },
         false},
        {"data write fails", [&] { script_.bulkOutResult = LIBUSB_ERROR_NO_DEVICE; }, true},
        {"status read fails",
         [&] {
             // The data phase is complete and carries the right id, so only the status phase can
             // cause the failure. The next two rows do the same.
             script_.Data(WithId(256));
             script_.in.push_back({{}, LIBUSB_ERROR_NO_DEVICE});
         },
         false},
        {"status short, then gone",
         [&] {
             script_.Data(WithId(256));
             script_.in.push_back({{0x12, 0x34}, LIBUSB_ERROR_NO_DEVICE});
         },
         false},
        {"status with another control id",
         [&] {
             script_.Data(WithId(256));
             script_.Status(0x1235, 0);
         },
         false},
        {"undefined status", [&] { script_.Status(kId, 5); }, true},
        {"sense read fails after a check condition",
         [&] {
             script_.Status(kId, 2);
             script_.in.push_back({Bytes(10, 0), LIBUSB_ERROR_NO_DEVICE});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_ = FakeUsbScript();
        io_->m_lLongStatus = 0;
        c.setup();
        uint8_t buffer[256] = {};
        bool ok = c.write ? io_->Send(buffer, 16, 0x95) : io_->Read(buffer, 256, 0x60);
        EXPECT_FALSE(ok);
        EXPECT_EQ(io_->m_lLongStatus, -2023);
    }
    // An object made without a device must fail its calls in the same way.
    CUsbIO closed;
    uint8_t buffer[8];
    EXPECT_FALSE(closed.Read(buffer, 8, 0x60));
    EXPECT_EQ(closed.m_lLongStatus, -2023);
    EXPECT_STREQ(closed.m_szPortType, "USB Unlink");
    EXPECT_FALSE(closed.GetButtonStatus(buffer));
}

// A status packet of two bytes ends the exchange; waiting for the third would never end.
TEST_F(CommandLayer, ShortStatusEndsTheExchange) {
    script_.Data(WithId(64));
    // Two bytes with result 0 form a short packet, which ends the transfer. Command, data and one
    // status read without a second try make three transfers in all.
    script_.in.push_back({{0x12, 0x34}, 0});
    uint8_t buffer[64];
    EXPECT_FALSE(io_->Read(buffer, 64, 0x60));
    EXPECT_EQ(io_->m_lLongStatus, -2023);
    ASSERT_EQ(script_.transfers.size(), 3u);
    EXPECT_EQ(script_.transfers[2].requested, 3u);
}

// A slow device answers in pieces and after time-outs; the transport keeps waiting for the rest.
TEST_F(CommandLayer, SlowDeviceIsWaitedFor) {
    Bytes data = WithId(1000);
    // The first two bytes must stay the control id. The rest follow a pattern, so a piece stored
    // at the wrong offset would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = i < 2 ? data[i] : static_cast<uint8_t>(i * 7);
    // Bytes that come along with a time-out count. Only what is left is asked for next: 1000 - 10
    // = 990, the same again after an empty time-out, 990 - 490 = 500, and then the 3 status bytes
    // twice.
    script_.in.push_back({Bytes(data.begin(), data.begin() + 10), LIBUSB_ERROR_TIMEOUT});
    script_.in.push_back({{}, LIBUSB_ERROR_TIMEOUT});
    script_.in.push_back({Bytes(data.begin() + 10, data.begin() + 500), 0});  // a short packet
    script_.in.push_back({Bytes(data.begin() + 500, data.end()), 0});
    script_.in.push_back({{}, LIBUSB_ERROR_TIMEOUT});
    script_.Status(kId, 0);
    uint8_t buffer[1000];
    ASSERT_TRUE(io_->Read(buffer, 1000, 0x61));
    EXPECT_EQ(Bytes(buffer, buffer + 1000), data);
    std::vector<uint32_t> asked;
    for (const Transfer& t : script_.transfers) {
        if (t.kind == Transfer::kBulkIn) {
            asked.push_back(t.requested);
            EXPECT_EQ(t.timeoutMs, kUsbTransferSliceMs);
        }
    }
    EXPECT_EQ(asked, (std::vector<uint32_t>{1000, 990, 990, 500, 3, 3}));
}

TEST_F(CommandLayer, ButtonReport) {
    script_.interrupt.push_back({{1, 2, 3, 4, 5, 6, 7, 8}, 0});
    uint8_t status[7];
    EXPECT_TRUE(io_->GetButtonStatus(status));
    // Eight bytes are read but only seven are handed over, as the caller's buffer has no room for
    // the eighth.
    EXPECT_EQ(Bytes(status, status + 7), (Bytes{1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(script_.transfers.size(), 1u);
    EXPECT_EQ(script_.transfers[0].requested, 8u);
    EXPECT_EQ(script_.transfers[0].timeoutMs, kUsbInterruptTimeoutMs);

    script_ = FakeUsbScript();
    script_.interrupt.push_back({{9, 9, 9}, LIBUSB_ERROR_TIMEOUT});
    // The 0xFF fill shows that a failed report clears the bytes that didn't arrive and keeps the
    // three that did.
    memset(status, 0xFF, sizeof status);
    EXPECT_FALSE(io_->GetButtonStatus(status));
    EXPECT_EQ(Bytes(status, status + 7), (Bytes{9, 9, 9, 0, 0, 0, 0}));
}

class ReadImageTest : public CommandLayer {
  protected:
    // One side's answer: the page data, then either good status or a check condition.
    void Side(uint32_t length, uint16_t ascAscq = 0, uint32_t senseInfo = 0) {
        script_.Data(Bytes(length, 0x42));
        if (ascAscq == 0) {
            script_.Status(kId, 0);
        } else {
            CheckCondition(Sense(0, ascAscq, senseInfo));
        }
    }
    void Window(uint32_t length, bool reportMultiFeedAfterPage) {
        Bytes window(length, 0);
        // A clear bit 0x08 in byte 62 is what asks for a multi-feed to be reported after the page.
        // A window of 62 bytes has no such byte, so it can't ask for that.
        if (length > 62) window[62] = reportMultiFeedAfterPage ? 0 : 0x08;
        script_.Status(kId, 0);
        ASSERT_TRUE(io_->SetWindow(window.data(), length));
    }
};

TEST_F(ReadImageTest, PageEvents) {
    constexpr uint32_t kLength = 4096;
    struct Case {
        const char* name;
        uint32_t window;  // 0: none sent
        bool deferred;
        uint16_t front;  // ASC/ASCQ of the front read, 0: good
        uint32_t frontInfo;
        bool duplex;
        uint16_t rear;
        uint32_t rearInfo;
        bool ok;
        int32_t status;
        // At an end of page this is the front side's sense information capped at the transfer
        // length, so 5000 becomes 4096. It stays 4096 when only the rear side reports end of data.
        // A multi-feed without deferral gives 0, as a jam does; with deferral the page still
        // counts.
        uint32_t size;
    } cases[] = {
        {"good page", 0, false, 0, 0, false, 0, 0, true, 0, kLength},
        {"end of page", 0, false, 0x8004, 1000, false, 0, 0, false, -2022, 1000},
        {"end of page beyond the transfer", 0, false, 0x8004, 5000, false, 0, 0, false, -2022, kLength},
        {"end of data", 0, false, 0x8022, 12, false, 0, 0, false, -2038, 12},
        {"end of scan", 0, false, 0x8026, 0, false, 0, 0, false, -2045, 0},
        {"jam", 0, false, 0x8001, 0, false, 0, 0, false, -2013, 0},
        {"multi-feed, not deferred", 0, false, 0x8005, 0, false, 0, 0, false, -3101, 0},
        {"multi-feed, window of 62 bytes", 62, true, 0x8005, 0, false, 0, 0, false, -3101, 0},
        {"multi-feed, window without the deferral", 80, false, 0x8005, 0, false, 0, 0, false, -3101, 0},
        {"multi-feed, deferred", 80, true, 0x8005, 0, false, 0, 0, false, -3101, kLength},
        {"end of page with multi-feed, deferred", 80, true, 0x8016, 300, false, 0, 0, false, -60000, 300},
        {"end of page with multi-feed, not deferred", 0, false, 0x8016, 300, false, 0, 0, false, -60000, 0},
        {"duplex, both end", 0, false, 0x8004, 700, true, 0x8004, 700, false, -2022, 700},
        {"duplex, only the front ends", 0, false, 0x8004, 700, true, 0, 0, false, -2022, 700},
        {"duplex, rear ends with multi-feed", 80, true, 0, 0, true, 0x8016, 50, false, -60000, kLength},
        {"duplex, rear end of scan is refused", 0, false, 0, 0, true, 0x8026, 0, false, -2045, 0},
        {"duplex, rear end of data", 0, false, 0, 0, true, 0x8022, 10, false, -2038, kLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_ = FakeUsbScript();
        // A new transport for each row drops the window and any stored event of the row before.
        io_ = MakeScriptedTransport(&script_);
        if (c.window != 0) Window(c.window, c.deferred);
        io_->IoLockStart();
        Side(kLength, c.front, c.frontInfo);
        if (c.duplex) Side(kLength, c.rear, c.rearInfo);
        std::vector<uint8_t> front(kLength), rear(kLength);
        // A value no row expects, so a size that was left unwritten would show.
        uint32_t size = 12345;
        bool ok = io_->ReadImage(nullptr, front.data(), c.duplex ? rear.data() : nullptr, kLength, 0, &size);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(io_->m_lLongStatus, c.status);
        EXPECT_EQ(size, c.size);
    }
}

TEST_F(ReadImageTest, SenseCarriesTheImageInformation) {
    Bytes sense = Sense(0, 0x8004, 1000);
    // Copied to byte 19, these are big-endian: width 0x960 = 2400 at 19, height 0xDB0 = 3504 at
    // 23, image size at 27, the two-byte DRI at 31, the value at 33 and the scan mode at 37.
    const uint8_t fields[] = {0,    0,    0x09, 0x60, 0,    0,    0x0D, 0xB0, 0, 0x1F, 0x40,
                              0x00, 0x00, 0x10, 0xAA, 0xBB, 0xCC, 0xDD, 0,    0, 0,    0x05};
    memcpy(sense.data() + 19, fields, sizeof fields);
    script_.Data(Bytes(64, 0));
    CheckCondition(sense);
    uint8_t page[64];
    EXPECT_FALSE(io_->Read(page, 64, 0));
    EXPECT_EQ(io_->dwSenseInfo, 1000u);
    EXPECT_EQ(io_->dwImageWidth, 2400u);
    EXPECT_EQ(io_->dwImageHeight, 3504u);
    EXPECT_EQ(io_->dwImageSize, 0x1F4000u);
    EXPECT_EQ(io_->wImageJPEGDRI, 0x10);
    EXPECT_EQ(io_->m_dwSenseValue33, 0xAABBCCDDu);
    EXPECT_EQ(io_->dwImageScanMode, 5u);
    // A good sense clears them again.
    script_ = FakeUsbScript();
    script_.Data(Bytes(64, 0));
    CheckCondition(Sense(0, 0));
    EXPECT_TRUE(io_->Read(page, 64, 0x9B));
    EXPECT_EQ(io_->dwSenseInfo, 0u);
    EXPECT_EQ(io_->dwImageWidth, 0u);
}

// A multi-feed stored before the first image read fails the next image read once.
TEST_F(ReadImageTest, StoredMultiFeedFailsTheNextImageRead) {
    Window(80, true);
    // Stands for a multi-feed reported outside an image read. With the deferral on, the filter
    // takes it over and clears the status.
    io_->m_lLongStatus = -3101;
    bool handled = false;
    io_->FilterAfterIo(nullptr, nullptr, 0, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(io_->m_lLongStatus, 0);
    uint8_t page[16];
    for (int i = 0; i < 2; ++i) {
        script_.Data(Bytes(16, 0));
        script_.Status(kId, 0);
    }
    // Both exchanges are good on the device's side, so this failure comes from the stored event.
    // That uses it up: the second read succeeds once the status is cleared.
    EXPECT_FALSE(io_->Read(page, 16, 0));
    EXPECT_EQ(io_->m_lLongStatus, -3101);
    io_->m_lLongStatus = 0;
    EXPECT_TRUE(io_->Read(page, 16, 0));
}

}  // namespace

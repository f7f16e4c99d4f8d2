// The non-volatile block over a scripted device: byte order, the write qualifier by feature, what
// each SetNVRAMValue tag sends, refused sizes, TestNVM and PrintOutCount.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ClassicFixtures.h"
#include "ClassicInterface.h"
#include "ScriptedIo.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/DeviceState.h"
#include "orlix_usb_ids.h"

namespace {

// Values that ScriptedIo::Key returns for the block's read and write commands; scripting a reply
// and counting traffic both go by these keys.
constexpr int kNvmRead = 0x2869;
constexpr int kNvmWrite = 0x2A85;

// A device that keeps the block it is sent and answers reads with it; its endorser channel records
// the writes and answers reads with `endorser`.
class NvmDevice : public ScriptedIo {
  public:
    // Does not pass through ScriptedIo::DoIo, so endorser traffic stays apart from `sent`. A read
    // longer than `endorser` copies just the bytes there are and leaves the rest of the caller's
    // buffer as it was. Writes are recorded but not stored, so a later read still gives what the
    // test put in `endorser`.
    bool EndoserDoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override {
        endorserCommands.emplace_back(cdb, cdb + classic::kCdbSize);
        if (out > 0) endorserSent.emplace_back(data, data + out);
        if (in > 0) memcpy(data, endorser.data(), in < endorser.size() ? in : endorser.size());
        return true;
    }
    std::vector<std::vector<uint8_t>> endorserCommands, endorserSent;
    std::vector<uint8_t> endorser = std::vector<uint8_t>(128, 0);
    // Each byte holds its offset plus one, so a value tells where it came from: 74 (0x4A) can only
    // be offset 73. No byte is zero, so a field set to zero stands out.
    NvmDevice() : block(128, 0) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
    }
    bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override {
        // Only 128-byte writes replace the block; the longer brand block passes through without
        // disturbing it.
        if (Key(cdb) == kNvmWrite && out == 128 && keeps) block.assign(data, data + out);
        // The read reply is scripted anew on each call, after the store above, so a read sees the
        // latest write and also any change a test made directly to `block`.
        Script(kNvmRead, {0, block, false});
        return ScriptedIo::DoIo(cdb, data, in, out);
    }
    std::vector<uint8_t> block;
    // When false, a write still gets its normal reply but the block stays as it was, so only
    // reading back shows the loss.
    bool keeps = true;
};

class ClassicNvm : public ::testing::Test {
  protected:
    void SetUp() override {
        HvDrvDeviceInformation usb{};
        usb.LinkType = kLinkTypeUsb;
        usb.Description.Usb.wVID = ORLIX_USB_VENDOR_ID;
        usb.Description.Usb.wPID = 0x0301;
        io.InitializeDevice(&usb);
        classic::pIo = &io;
    }
    // `pIo` points into this fixture and would dangle once `io` is destroyed. The two endorser
    // globals are set by EndorserBlock and would otherwise carry over into later tests.
    void TearDown() override {
        classic::pIo = nullptr;
        classic::bEndorserStatus = 0;
        classic::EndorserInquiryData[42] = 0;
    }
    size_t Writes() const {
        size_t n = 0;
        for (const auto& c : io.commands) n += ScriptedIo::Key(c.data()) == kNvmWrite;
        return n;
    }
    // Bytes 4 and 5 of the newest command, high byte first. At least one command must have been
    // recorded, and the write must be the last one, so check it before anything else is sent.
    uint16_t LastQualifier() const {
        return static_cast<uint16_t>(io.commands.back()[4] << 8 | io.commands.back()[5]);
    }
    NvmDevice io;
};

}  // namespace

TEST_F(ClassicNvm, ReadTurnsNumbersToHostOrder) {
    SelectedModel model("CModelAE");
    NVMDATA n;
    ASSERT_TRUE(ReadNVMData(&n));
    // Copied into locals first because EXPECT_EQ takes its arguments by reference, and fields such
    // as RollerCount, at offset 73, are not aligned for that.
    const uint32_t pad = n.PadScanCount, roller = n.RollerCount;
    const uint16_t powerOff = n.PowerOffTime;
    EXPECT_EQ(pad, 0x01020304u);
    EXPECT_EQ(roller, 0x4A4B4C4Du);  // bytes 73-76, unaligned
    // Offsets 122 and 123 hold 123 and 124, which is 0x7B7C with the high byte first.
    EXPECT_EQ(powerOff, 0x7B7C);
    EXPECT_EQ(n.SN[0], 47);
    const uint8_t printOut[4] = {125, 126, 127, 128};
    EXPECT_EQ(memcmp(&n.PrintOutCount, printOut, 4), 0);  // as stored
    ASSERT_TRUE(WriteNVMData(&n));
    EXPECT_EQ(io.sent.back(), std::vector<uint8_t>(io.block.begin(), io.block.end()));
}

// 2 with feature 8; 0 with feature 19; else the tag's group (WriteNVMData: 0).
TEST_F(ClassicNvm, QualifierFollowsTheFeatures) {
    const classic::Device_Features only19[] = {19, 0};
    const classic::Device_Features only8[] = {8, 0};
    struct Case {
        const classic::Device_Features* list;
        uint16_t write, tag14, tag8;
    } cases[] = {{nullptr, 0, 19, 18}, {only19, 0, 0, 0}, {only8, 2, 2, 2}};
    for (const Case& c : cases) {
        // Gives each row its own number in a failure message: 19, 0 and 202.
        SCOPED_TRACE(c.write * 100 + c.tag14);
        SelectedModel model(c.list);
        NVMDATA n{};
        ASSERT_TRUE(WriteNVMData(&n));
        EXPECT_EQ(LastQualifier(), c.write);
        uint8_t on = 1;
        ASSERT_TRUE(SetNVRAMValue(&on, 1, 14));
        EXPECT_EQ(LastQualifier(), c.tag14);
        uint32_t zero = 0;
        ASSERT_TRUE(SetNVRAMValue(&zero, 4, 8));
        EXPECT_EQ(LastQualifier(), c.tag8);
    }
}

// The bytes each tag changes, whether it reads first, and the sizes that write nothing or are refused.
TEST_F(ClassicNvm, TagsChangeTheirFields) {
    SelectedModel model("CModelAE");
    // Row {8, 4, ...}, for example, reads once, writes once and turns bytes 0 to 3 from 1, 2, 3, 4
    // to zero. Tag 0 sends a zero block without reading first. Tags 11, 12, 17 and 18 succeed with
    // no traffic at all, while the last two rows fail on size before any command goes out.
    struct Case {
        uint16_t tag;
        uint32_t size;
        bool result;
        size_t writes, reads;
        size_t from, to;  // the bytes that differ from the device's block (to exclusive); 0, 0: all zero
    } cases[] = {
        {8, 4, true, 1, 1, 0, 4},      {9, 4, true, 1, 1, 73, 77},    {14, 1, true, 1, 1, 119, 120},
        {15, 1, true, 1, 1, 120, 121}, {1, 16, true, 1, 1, 102, 118}, {0, 0, true, 1, 0, 0, 0},
        {11, 2, true, 0, 0, 0, 0},     {12, 20, true, 0, 0, 0, 0},    {17, 4, true, 0, 0, 0, 0},
        {18, 4, true, 0, 0, 0, 0},     {9, 56, false, 0, 0, 0, 0},    {3, 129, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag * 1000 + c.size);
        io.commands.clear();
        io.sent.clear();
        // A value of zeros, because the device's pattern runs from 1 to 128 and so never contains
        // one. For size 0 the vector is empty and data() may be null.
        std::vector<uint8_t> value(c.size, 0);
        EXPECT_EQ(SetNVRAMValue(value.data(), c.size, c.tag), c.result);
        EXPECT_EQ(Writes(), c.writes);
        size_t reads = 0;
        for (const auto& cmd : io.commands) reads += ScriptedIo::Key(cmd.data()) == kNvmRead;
        EXPECT_EQ(reads, c.reads);
        if (!c.result) {
            uint64_t code = 0;
            GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
            EXPECT_EQ(code, 2005u);
        }
        if (c.writes == 0 || io.sent.empty()) continue;
        const std::vector<uint8_t>& sent = io.sent.back();
        for (size_t i = 0; i < 128; ++i) {
            const bool inside = i >= c.from && i < c.to;
            const uint8_t expected = c.from == c.to ? 0 : (inside ? 0 : io.block[i]);
            if (c.from != c.to && !inside) {
                EXPECT_EQ(sent[i], io.block[i]) << i;
            } else {
                // Reached for bytes inside the row's range, and for all 128 when `from` equals
                // `to`; the expected value is zero in both cases.
                EXPECT_EQ(sent[i], expected) << i;
            }
        }
        // The write replaced the device's block, so the 1 to 128 pattern is put back; otherwise
        // one row's zeros would still be there for the next.
        io.block.assign(128, 0);
        for (size_t i = 0; i < 128; ++i) io.block[i] = static_cast<uint8_t>(i + 1);
    }
}

TEST_F(ClassicNvm, TestNvmRestoresTheBlock) {
    SelectedModel model("CModelAE");
    const std::vector<uint8_t> before = io.block;
    EXPECT_TRUE(TestNVM());
    // The device stores each full write, so equality here means that the last write of TestNVM put
    // the original bytes back.
    EXPECT_EQ(io.block, before);
    io.keeps = false;  // a device that does not store the date words
    EXPECT_FALSE(TestNVM());
    uint64_t code = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, 2999u);
    EXPECT_EQ(io.block, before);
}

TEST_F(ClassicNvm, DeviceGoneAndRandomTags) {
    SelectedModel model("CModelAE");
    NVMDATA n;
    // The fixed seed gives the same calls on every run. Results are ignored: the loop only asks
    // that each tag from 0 to 23 copes with sizes from 0 to 299.
    std::mt19937 random(81);
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> buffer(random() % 300);
        const uint32_t size = random() % 2 ? static_cast<uint32_t>(buffer.size()) : random() % 200;
        // Keeps `size` within the buffer: 50 bytes with a size of 150 grow to 150. It must come
        // before data() is taken, since growing can move the storage.
        if (size > buffer.size()) buffer.resize(size);
        SetNVRAMValue(buffer.data(), size, static_cast<uint16_t>(random() % 24));
    }
    uint64_t code = 0;
    // DoIo refreshes only the read reply, so this one stays in place. Tag 8 reads before it
    // writes; the read still succeeds and the failure comes from the write.
    io.Script(kNvmWrite, {0, {}, true});  // the device goes away
    uint32_t zero = 0;
    EXPECT_FALSE(SetNVRAMValue(&zero, 4, 8));
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, 2023u);
    // With no device object at all the code is 2019, not the 2023 of a device lost during a
    // command.
    classic::pIo = nullptr;
    EXPECT_FALSE(ReadNVMData(&n));
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, 2019u);
}

TEST_F(ClassicNvm, EdgeDataByScanMethod) {
    SelectedModel model("CModelAS");  // feature 18: TEST UNIT READY after the write
    // Both bytes of each word are equal, so a single number per word in the table describes it:
    // 0x0303 appears as 3.
    const EdgeData edges = {0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606};
    struct Case {
        uint8_t method;
        bool result;
        size_t at;  // the first of the two changed words (big-endian)
        uint8_t leading, side;
    } cases[] = {{0, true, 16, 1, 2}, {1, true, 20, 3, 5}, {5, true, 24, 4, 6}, {2, false, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        io.commands.clear();
        io.sent.clear();
        // Taken anew for each row because earlier edges stay in the block: when method 1 runs,
        // bytes 16 to 19 already hold 1, 1, 2, 2.
        const std::vector<uint8_t> before = io.block;
        EXPECT_EQ(SendEdgeData(&edges, c.method), c.result);
        EXPECT_EQ(Writes(), c.result ? 1u : 0u);
        // A refused method sends nothing, so there is no last block or last command to look at.
        if (!c.result) continue;
        std::vector<uint8_t> expected = before;
        expected[c.at] = expected[c.at + 1] = c.leading;
        expected[c.at + 2] = expected[c.at + 3] = c.side;
        EXPECT_EQ(io.sent.back(), expected);
        EXPECT_EQ(io.commands.back()[0], classic::kOpTestUnitReady);
        EXPECT_EQ(io.commands.back()[5], 1);  // TEST UNIT READY with argument 1
    }
}

TEST_F(ClassicNvm, CheckAndInitializeWithTheSerialRecord) {
    SelectedModel model("CModelCM");  // features 56, 63, 64: power defaults 14 / 120, 160-byte brand block
    // The product name is padded to 16 characters; the brand block checked below must carry it
    // without the four trailing spaces, as length 12.
    InquiryBlock().Text(16, "ModelCM Scan    ").Store();
    SerialNumberRecord record{};
    memcpy(record.SN, "SN-0042", 7);
    record.CCDType = 7;
    record.FunctionCode = 9;
    record.dwSize = 55;
    // The block still holds the counting pattern, so from offset 46 it reads 47, 48 and so on
    // instead of the record's serial number.
    EXPECT_FALSE(CheckNVMData(&record));
    uint64_t code = 0;
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, 2999u);
    record.dwSize = 30;  // the sensor type and function code lie beyond it
    const std::vector<uint8_t> before = io.block;
    io.sent.clear();
    ASSERT_TRUE(InitializeNVM(&record));
    // The 128-byte block goes first and the brand block second; the checks below rely on that
    // order.
    ASSERT_EQ(io.sent.size(), 2u);
    const std::vector<uint8_t>& block = io.sent[0];
    ASSERT_EQ(block.size(), 128u);
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 16, block.begin() + 28),
              std::vector<uint8_t>(before.begin() + 16, before.begin() + 28));  // the edges stay
    EXPECT_EQ(std::string(block.begin() + 46, block.begin() + 53), "SN-0042");
    EXPECT_EQ(block[44], 0);   // sensor type beyond the size
    EXPECT_EQ(block[118], 0);  // function code beyond the size
    EXPECT_EQ(block[70] << 8 | block[71], 14);
    EXPECT_EQ(block[122] << 8 | block[123], 120);
    // The OR is zero only if all three bytes are.
    EXPECT_EQ(block[0] | block[73] | block[102], 0);  // counters and names zero
    const std::vector<uint8_t>& brand = io.sent[1];
    ASSERT_EQ(brand.size(), 160u);
    EXPECT_EQ(LastQualifier(), 0xF0);
    EXPECT_EQ(std::string(brand.begin() + 104, brand.begin() + 119), "Calderwynosmere");
    EXPECT_EQ(std::string(brand.begin() + 130, brand.begin() + 142), "ModelCM Scan");
    EXPECT_EQ(brand[142], 0);
    EXPECT_EQ(brand[128] | brand[129] << 8, 12);  // the 160-byte form sends this word as the host holds it
    EXPECT_EQ(brand[96] | brand[97] << 8, ORLIX_USB_VENDOR_ID);  // the device's IDs only with a USB record
    EXPECT_EQ(brand[102] | brand[103] << 8, 15);
    // The last byte is the sum of the 159 before it, modulo 256: a total of 300 would be stored as
    // 44.
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < brand.size(); ++i) sum = static_cast<uint8_t>(sum + brand[i]);
    EXPECT_EQ(brand.back(), sum);
    // Takes the whole 24-byte field, so whatever InitializeNVM put after the seven characters
    // matches as well.
    memcpy(record.SN, block.data() + 46, 24);
    io.block = block;
    EXPECT_TRUE(CheckNVMData(&record));
}

TEST_F(ClassicNvm, CustomerBrandBlockSizeByFeature) {
    struct Case {
        const char* model;
        size_t size;
    } cases[] = {{"CModelCN", 176}, {"CModelCM", 160}, {"CModelAE", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SelectedModel model(c.model);
        io.commands.clear();
        // Large enough for the longest form. A model without the brand block must still report
        // success, with no read sent.
        uint8_t kp[176] = {};
        EXPECT_TRUE(ReadKPNVMData(kp));
        size_t reads = 0;
        for (const auto& cmd : io.commands) {
            if (ScriptedIo::Key(cmd.data()) != kNvmRead) continue;
            ++reads;
            // The requested length is three bytes, high byte first.
            EXPECT_EQ(static_cast<size_t>(cmd[6] << 16 | cmd[7] << 8 | cmd[8]), c.size);
            EXPECT_EQ(cmd[4] << 8 | cmd[5], 0xF0);
        }
        EXPECT_EQ(reads, c.size == 0 ? 0u : 1u);
    }
}

// An endorser that keeps the power-off time gives ReadNVMData its time; with bit 0x20 tag 16 writes
// the endorser's word; InitializeNVM writes its defaults in order.
TEST_F(ClassicNvm, EndorserBlock) {
    SelectedModel model("CModelAE");
    classic::bEndorserStatus = 1;
    classic::EndorserInquiryData[42] = 0x30;
    // 0x012C is 300, high byte first; it must win over the 0x7B7C in the scanner's own block.
    io.endorser[22] = 0x01;
    io.endorser[23] = 0x2C;
    NVMDATA n;
    ASSERT_TRUE(ReadNVMData(&n));
    const uint16_t powerOff = n.PowerOffTime;
    EXPECT_EQ(powerOff, 300);
    uint16_t minutes = 45;
    io.sent.clear();
    ASSERT_TRUE(SetNVRAMValue(&minutes, 2, 16));
    EXPECT_TRUE(io.sent.empty());
    ASSERT_FALSE(io.endorserSent.empty());
    // Four bytes of offset (22), four of length (2), then the value 45 with its high byte first.
    EXPECT_EQ(io.endorserSent.back(), (std::vector<uint8_t>{0, 0, 0, 22, 0, 0, 0, 2, 0, 45}));
    EXPECT_EQ(io.endorserCommands.back()[2], 0xD1);
    EXPECT_EQ(io.endorserCommands.back()[5], 18);
    io.endorserSent.clear();
    SerialNumberRecord record{};
    record.dwSize = 55;
    ASSERT_TRUE(InitializeNVM(&record));
    std::vector<int> offsets;
    // Byte 3 is the low byte of the offset, which is enough as all of them are below 256. The
    // power-off word at 22 comes last, out of numeric order.
    for (const auto& sent : io.endorserSent) offsets.push_back(sent[3]);
    EXPECT_EQ(offsets, (std::vector<int>{10, 14, 18, 42, 44, 46, 80, 104, 106, 108, 22}));
    // The value 0x044AA200 is 72,000,000.
    EXPECT_EQ(io.endorserSent[2], (std::vector<uint8_t>{0, 0, 0, 18, 0, 0, 0, 4, 0x04, 0x4A, 0xA2, 0x00}));
    EXPECT_EQ(io.endorserSent.back(), (std::vector<uint8_t>{0, 0, 0, 22, 0, 0, 0, 2, 0, 240}));
    uint8_t block[128];
    io.endorser[10] = 0x12;
    ASSERT_TRUE(ReadEndorserNVMData(block));
    uint32_t roller;
    memcpy(&roller, block + 10, 4);
    // Byte 10 is the high byte of the stored word and 11 to 13 are still zero, so the result shows
    // conversion to host order; a plain copy on a little-endian host would give 0x12.
    EXPECT_EQ(roller, 0x12000000u);
}

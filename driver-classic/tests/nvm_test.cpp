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

namespace {

constexpr int kNvmRead = 0x2869;
constexpr int kNvmWrite = 0x2A85;

// A device that keeps the block it is sent and answers reads with it.
class NvmDevice : public ScriptedIo {
  public:
    NvmDevice() : block(128, 0) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
    }
    bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override {
        if (Key(cdb) == kNvmWrite && out == 128 && keeps) block.assign(data, data + out);
        Script(kNvmRead, {0, block, false});
        return ScriptedIo::DoIo(cdb, data, in, out);
    }
    std::vector<uint8_t> block;
    bool keeps = true;
};

class ClassicNvm : public ::testing::Test {
  protected:
    void SetUp() override { classic::pIo = &io; }
    void TearDown() override { classic::pIo = nullptr; }
    size_t Writes() const {
        size_t n = 0;
        for (const auto& c : io.commands) n += ScriptedIo::Key(c.data()) == kNvmWrite;
        return n;
    }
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
    const uint32_t pad = n.PadScanCount, roller = n.RollerCount;
    const uint16_t powerOff = n.PowerOffTime;
    EXPECT_EQ(pad, 0x01020304u);
    EXPECT_EQ(roller, 0x4A4B4C4Du);  // bytes 73-76, unaligned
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
                EXPECT_EQ(sent[i], expected) << i;
            }
        }
        io.block.assign(128, 0);
        for (size_t i = 0; i < 128; ++i) io.block[i] = static_cast<uint8_t>(i + 1);
    }
}

TEST_F(ClassicNvm, TestNvmRestoresTheBlock) {
    SelectedModel model("CModelAE");
    const std::vector<uint8_t> before = io.block;
    EXPECT_TRUE(TestNVM());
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
    std::mt19937 random(81);
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> buffer(random() % 300);
        const uint32_t size = random() % 2 ? static_cast<uint32_t>(buffer.size()) : random() % 200;
        if (size > buffer.size()) buffer.resize(size);
        SetNVRAMValue(buffer.data(), size, static_cast<uint16_t>(random() % 24));
    }
    uint64_t code = 0;
    io.Script(kNvmWrite, {0, {}, true});  // the device goes away
    uint32_t zero = 0;
    EXPECT_FALSE(SetNVRAMValue(&zero, 4, 8));
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, 2023u);
    classic::pIo = nullptr;
    EXPECT_FALSE(ReadNVMData(&n));
    GetScannerStatusEx(nullptr, nullptr, nullptr, &code);
    EXPECT_EQ(code, 2019u);
}

// The entries in which the builds differ, against one virtual scanner (each case under its own
// vscan-run): general operation tags, per-field and whole-block NVM, the ability translation and the
// paper sensor. The program is built once per build; each case holds both builds' answers and
// checks the one of the build it was linked for (HvBuild()).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "HVInterface.h"
#include "Journal.h"
#include "LogFolder.h"
#include "VscanJournal.h"
#include "device/BuildRules.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "transport/IoObject.h"

namespace {

using vscan::Bytes;
using vscan::JournalEntry;

constexpr DWORD kCtrl = 0x00013579;
constexpr DWORD kByte = 6;  // element type of one byte
constexpr DWORD kWord = 3;  // element type of two bytes

bool Branch() {
    return std::string(HvBuild().name) == "branch";
}

uint16_t DataTypeOf(const JournalEntry& e) {
    return static_cast<uint16_t>(e.cdb[3] << 8 | e.cdb[4]);
}

// A read or send by data type, as the device's journal shows it.
using Transfer = std::pair<uint8_t, uint16_t>;

// What one call gives in one build.
struct Answer {
    long result;
    Bytes out;  // the caller's buffer afterwards (reads)
    std::vector<Transfer> transfers;
};

class BuildRulesEntries : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        ASSERT_EQ(HVInitializeDriver(kCtrl), 0);
        void* list = nullptr;
        DWORD count = 0;
        ASSERT_EQ(HVGetDeviceList(kCtrl, &list, &count), 0);
        const DEVLISTENTRY* e = static_cast<DEVLIST*>(list)->pFirst;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(HVInitializeDevice(kCtrl, e->pDeviceName, &handle_), 0);
        HVMemFree(kCtrl, list);
        ASSERT_NE(handle_, 0u);
        Mark();
    }
    void TearDown() override {
        if (handle_ != 0) HVTerminateDevice(kCtrl, &handle_);
        HVTerminateDriver(kCtrl);
    }
    void Mark() { mark_ = JournalOf("branch-entries").size(); }
    std::vector<JournalEntry> Since() const {
        std::vector<JournalEntry> all = JournalOf("branch-entries");
        return std::vector<JournalEntry>(all.begin() + static_cast<long>(std::min(mark_, all.size())),
                                         all.end());
    }
    std::vector<Transfer> Transfers() const {
        std::vector<Transfer> out;
        for (const JournalEntry& e : Since())
            if (e.cdb[0] == kOpRead || e.cdb[0] == kOpSend) out.emplace_back(e.cdb[0], DataTypeOf(e));
        return out;
    }
    CScannerManagerScannerItem* Item() const { return pManager->GetTargetScannerItem(handle_); }

    LogFolder folder_{"none.conf", "none.conf"};
    DWORD handle_ = 0;
    size_t mark_ = 0;
};

// The suite's name says the build (CanonicalRules or BranchRules), so that both programs' cases
// have names of their own.
class HV_RULES_SUITE : public BuildRulesEntries {};

Bytes Word(uint16_t v) {
    return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// Each general operation beside the other build's answer: the tags that need data type 0x20F are
// absent in the branch build, the counts and the list it would read or swap past are refused.
TEST_F(HV_RULES_SUITE, GeneralOperationTagsOfEachBuild) {
    struct Case {
        const char* name;
        BYTE operation;
        DWORD tag, type, count;
        Bytes data;  // the caller's bytes of a send; a read's buffer size is count x element
        Answer canonical, branch;
    };
    const Case cases[] = {
        {"tag 32 reads data type 0x20F only in the canonical build",
         1,
         32,
         kByte,
         2,
         {},
         {0, {0x12, 0x34}, {{kOpRead, 0x20F}}},
         {0, {0, 0}, {}}},
        {"tag 22 without byte 96 bit 6", 1, 22, kByte, 2, {}, {0, {0, 0}, {}}, {0, {0, 0}, {}}},
        {"tag 2 (truncate) of 0x8005", 1, 2, kByte, 2, {}, {0, Word(0), {}}, {0, Word(0), {}}},
        {"tag 1 (attach) of 0x8005", 1, 1, kByte, 2, {}, {0, Word(0), {}}, {0, Word(0), {}}},
        {"tag 3 (attach) of 0x0005 at 600 / 300", 1, 3, kByte, 2, {}, {0, Word(10), {}}, {0, Word(10), {}}},
        {"tag 4 (truncate) of 0x0005", 1, 4, kByte, 2, {}, {0, Word(0), {}}, {0, Word(0), {}}},
        {"tag 27 of 300 bytes: no whole record",
         1,
         27,
         kByte,
         300,
         {},
         {0, Bytes(300, 0), {}},
         {0, Bytes(300, 0), {}}},
        {"tag 30 of 5 bytes",
         1,
         30,
         kByte,
         5,
         {},
         {0, {0x11, 4, 3, 2, 1}, {{kOpRead, 0xF0}}},
         {-2005, Bytes(5, 0), {}}},
        {"tag 28: a list of five where one fits",
         1,
         28,
         kByte,
         12,
         {},
         {0, {1, 0x1E, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
         {-2005, Bytes(12, 0), {}}},
        {"send 0x4010 of two bytes", 2, 0x4010, kWord, 1, {1, 0}, {-2005, {}, {}}, {-2005, {}, {}}},
        {"send 0x4015 sends data type 0x20F only in the canonical build",
         2,
         0x4015,
         kByte,
         2,
         {1, 2},
         {0, {}, {{kOpSend, 0x20F}}},
         {0, {}, {}}},
        {"send 0x4011 of one byte", 2, 0x4011, kByte, 1, {0xAB}, {0, {}, {{kOpSend, 0xF0}}}, {-2005, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer& want = Branch() ? c.branch : c.canonical;
        Mark();
        Bytes buffer = c.operation == 1 ? Bytes(c.count * (c.type == kWord ? 2 : 1), 0xEE) : c.data;
        const long result =
            HVGeneralOperation(kCtrl, &handle_, c.operation, c.tag, c.type, c.count, buffer.data());
        EXPECT_EQ(result, want.result);
        if (c.operation == 1) {
            EXPECT_EQ(buffer, want.out);
        }
        EXPECT_EQ(Transfers(), want.transfers);
    }
}

// NVM tag 17 exists only in the canonical build; the branch build refuses it before any transfer.
TEST_F(HV_RULES_SUITE, NvmTag17) {
    uint8_t value[16] = {};
    void* out = value;
    const long result = HVReadNVMData(kCtrl, &handle_, &out, 17, nullptr);
    if (Branch()) {
        EXPECT_EQ(result, -2005);
        EXPECT_EQ(Transfers(), std::vector<Transfer>{});
    } else {
        EXPECT_EQ(result, 0);
        uint32_t v;
        memcpy(&v, value, sizeof v);
        EXPECT_EQ(v, 0x11u);
        EXPECT_EQ(Transfers(), (std::vector<Transfer>{{kOpRead, 0x110}}));
    }
}

// A whole-block read and write of the same record: bytes 155-248 of the device block come back
// as they were in both builds (the branch build leaves the fields past ERPSettingTime in device
// order, the canonical converts them there and back); bytes 249-260 go back only in the canonical
// build, the branch build sends zeros.
TEST_F(HV_RULES_SUITE, WholeNvmBlockRoundTrip) {
    Bytes device(261);
    device[2] = 2;
    device[3] = 0x01;
    device[4] = 0x05;
    for (size_t i = 5; i < device.size(); ++i) device[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t record[512] = {};
    void* out = record;
    ASSERT_EQ(HVReadNVMData(kCtrl, &handle_, &out, 0, nullptr), 0);
    // ADFRollerLife (155-158): host order in the canonical build, untouched in the branch build.
    const Bytes adfRoller(record + 155, record + 159);
    const Bytes asSent(device.begin() + 155, device.begin() + 159);
    EXPECT_EQ(adfRoller, Branch() ? asSent : Bytes(asSent.rbegin(), asSent.rend()));
    // ERPSettingTime (153-154) is converted in both.
    EXPECT_EQ(Bytes(record + 153, record + 155), (Bytes{device[154], device[153]}));
    Mark();
    ASSERT_EQ(HVWriteNVMData(kCtrl, &handle_, 0, 0, record, 1), 0);
    const std::vector<JournalEntry> sent = Since();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(DataTypeOf(sent[0]), 0x85);
    const Bytes& block = sent[0].data;
    ASSERT_EQ(block.size(), 263u);
    // Record byte r travels at block byte r + 2.
    EXPECT_EQ(Bytes(block.begin() + 157, block.begin() + 251),
              Bytes(device.begin() + 155, device.begin() + 249));
    EXPECT_EQ(Bytes(block.begin() + 251, block.end()),
              Branch() ? Bytes(12, 0) : Bytes(device.begin() + 249, device.end()));
}

// Inquiry byte 102 = 0x0B: bit 22 in both builds, bit 25 only in the canonical; Reserved1 bytes 2-3
// (inquiry 123-124) only in the canonical.
TEST_F(HV_RULES_SUITE, AbilityTranslation) {
    void* block = nullptr;
    ASSERT_EQ(HVGetDeviceAbility(kCtrl, &handle_, &block), 0);
    ASSERT_NE(block, nullptr);
    const auto* ability = static_cast<const DEVICEABILITY_VER200*>(block);
    EXPECT_EQ(ability->ScannerCapability2 & 0x3C00000u, Branch() ? 0x400000u : 0x2400000u);
    uint16_t reserved[2];
    memcpy(reserved, ability->Reserved1, sizeof reserved);
    EXPECT_EQ(reserved[0], 0x1234);
    EXPECT_EQ(reserved[1], Branch() ? 0 : 0x5678);
    HVMemFree(kCtrl, block);
}

// Sensor 0 on a flatbed-only device: while a job runs the branch build answers the kept status
// masked with 1, the canonical build 1 first; without a job both answer 1, neither with a transfer.
TEST_F(HV_RULES_SUITE, PaperSensorOfAFlatbedOnlyDevice) {
    long sensor = 0;
    BYTE answer = 9;
    Item()->Job.blAPJobWorking = 1;
    Item()->Job.bLastADFStatus = 2;
    EXPECT_EQ(HVSensorStatus(kCtrl, &handle_, &sensor, &answer, 0), 0);
    EXPECT_EQ(answer, Branch() ? 0 : 1);
    Item()->Job.blAPJobWorking = 0;
    answer = 9;
    EXPECT_EQ(HVSensorStatus(kCtrl, &handle_, &sensor, &answer, 0), 0);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Transfers(), std::vector<Transfer>{});
}

// Random tags, element types and counts, read and sent, each with a buffer of exactly the request's
// bytes: every call answers 0 or a negative status and stays inside its buffer (the sanitizers watch).
TEST_F(HV_RULES_SUITE, RandomGeneralOperationsStayInTheirBuffers) {
    static const uint32_t kElement[] = {0, 0, 1, 2, 4, 8, 1, 2, 4, 1, 1, 2, 4, 8, 4, 8, 0};
    const DWORD counts[] = {0, 1, 2, 3, 5, 8, 9, 12, 16, 17, 28, 260, 300, 520};
    uint32_t seed = 87;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 200; ++round) {
        const BYTE operation = static_cast<BYTE>(1 + next(2));
        const DWORD tag = next(2) == 0 ? next(36) : 0x400A + next(13);
        const DWORD type = next(17);
        const DWORD count = counts[next(sizeof counts / sizeof counts[0])];
        std::vector<uint8_t> buffer(size_t{count} * kElement[type]);
        for (uint8_t& b : buffer) b = static_cast<uint8_t>(next(256));
        // The reinitialisation (0x4014 with first byte 0) restarts the device: not within this table.
        if (operation == 2 && tag == 0x4014 && !buffer.empty()) buffer[0] = 1;
        SCOPED_TRACE(::testing::Message() << "operation " << int{operation} << " tag " << tag << " type "
                                          << type << " count " << count);
        const long result = HVGeneralOperation(kCtrl, &handle_, operation, tag, type, count,
                                               buffer.empty() ? nullptr : buffer.data());
        EXPECT_LE(result, 0);
    }
}

// Overscan with a zero base resolution (inquiry word 16): 0, not a division by zero, in both builds.
TEST_F(HV_RULES_SUITE, OverscanOfAZeroBaseResolution) {
    uint8_t* inquiry = Item()->pScanner->byInquiry;
    inquiry[0x10] = inquiry[0x11] = 0;
    uint16_t value = 0xEEEE;
    EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 1, 3, kByte, 2, &value), 0);
    EXPECT_EQ(value, 0);
}

// The hardware-process setter: the branch build neither logs nor counts the colour-matrix byte, so
// a record with only that byte set turns the processing off there.
TEST_F(HV_RULES_SUITE, HardwareProcessWithOnlyTheColourMatrix) {
    Item()->blASIC = true;
    HWIMAGEPROCPARAMETER_VER200 h{};
    h.Version = 200;
    h.Size = sizeof h;
    h.ColorMatrix = 1;
    const size_t from = folder_.Log().size();
    ASSERT_EQ(HVSetHWProcess(kCtrl, &handle_, &h, 0), 0);
    const std::string log = folder_.Log().substr(from);
    EXPECT_NE(log.find("AP.HWImageProcParam.Descreen"), std::string::npos);
    EXPECT_EQ(log.find("AP.HWImageProcParam.ColorMatrix") != std::string::npos, !Branch());
    EXPECT_NE(log.find(Branch() ? " Turn off HW image process" : " Turn on HW image process"),
              std::string::npos);
}

}  // namespace

// The imprinter through the HV entries against a virtual scanner that has one (each case under its
// own vscan-run): its discovery at device open, its abilities, the blocks its settings send, the
// settings it refuses, and its motor and head around a scan job.
#include <cstring>

#include "ControlServer.h"
#include "DeviceJobFixture.h"
#include "device/CImprinter.h"
#include "hv_scan_entries.h"

namespace {

using device_job::DeviceJob;
using device_job::RecordPiece;
using vscan::Bytes;

constexpr uint16_t kMode = 0x203, kMain = 0x202, kDigits = 0x205, kDate = 0x207, kHead = 0x20C,
                   kMotor = 0x20D;
const std::vector<uint16_t> kImprinterTypes = {0x202, 0x203, 0x204, 0x205, 0x206, 0x207, 0x20C, 0x20D, 0xB2};

std::vector<uint16_t> TypesOf(const std::vector<std::pair<uint16_t, Bytes>>& sends) {
    std::vector<uint16_t> out;
    for (const auto& s : sends) out.push_back(s.first);
    return out;
}

// A four-digit counter from 1 at Y position 100, its ten glyphs one unit wide.
ImprinterParameter Counter() {
    ImprinterParameter p;
    memset(&p, 0, sizeof p);
    p.EnableCounter = 1;
    p.CounterLength = 4;
    p.DigitNumberDirection = 2;
    for (uint8_t i = 0; i < 10; ++i) {
        p.DigitGlyph[i] = static_cast<uint8_t>('0' + i);
        p.DigitWidth[i] = 1;
    }
    p.dwCounterStartValue = 1;
    p.dwCounterYPosition = 100;
    return p;
}

class Imprinter : public DeviceJob {
  protected:
    void SetUp() override {
        DeviceJob::SetUp();
        Open("imprinter", "IM0001");
    }
    long Set(ImprinterParameter p, const uint8_t* multiPages = nullptr) {
        return HVSetImprinterParameter(kCtrl, &handle_, &p, font_, nullptr, dateFont_,
                                       const_cast<uint8_t*>(multiPages));
    }
    uint8_t font_[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    uint8_t dateFont_[12] = {};
};

TEST_F(Imprinter, DeviceOpenFindsTheImprinterAndItsHead) {
    const CImprinter* imprinter = Item()->pImprinter;
    ASSERT_NE(imprinter, nullptr);
    EXPECT_TRUE(imprinter->blPresent);
    EXPECT_TRUE(imprinter->blHeadInstalled);
    uint32_t first;
    memcpy(&first, imprinter->byInfo + 3, sizeof first);
    EXPECT_EQ(first, 256u) << "the information in host order";
}

TEST_F(Imprinter, CounterSendsDateModeDigitsAndMainBlockInOrder) {
    ASSERT_EQ(Set(Counter()), 0);
    const auto sends = Sends(kImprinterTypes);
    ASSERT_EQ(TypesOf(sends), (std::vector<uint16_t>{kDate, kMode, kDigits, kMain}));
    EXPECT_EQ(sends[0].second.size(), 14u);
    EXPECT_EQ(sends[1].second, (Bytes{0, 0, 1, 0, 0, 0, 1, 6}));
    Bytes digits = {0, 0, 1, 0, 0, 0, 49, 2, 0};
    for (uint8_t i = 0; i < 10; ++i) digits.insert(digits.end(), {static_cast<uint8_t>('0' + i), 1});
    digits.insert(digits.end(), font_, font_ + 20);
    EXPECT_EQ(sends[2].second, digits);
    Bytes main(39, 0);
    main[2] = 1;
    main[6] = 39;
    main[10] = 1;
    main[14] = 4;
    main[18] = 100;
    EXPECT_EQ(sends[3].second, main);
    EXPECT_TRUE(Item()->pImprinter->blArmed);
}

TEST_F(Imprinter, NothingEnabledSwitchesTheImprinterOff) {
    ImprinterParameter off;
    memset(&off, 0, sizeof off);
    ASSERT_EQ(Set(off), 0);
    const auto sends = Sends(kImprinterTypes);
    ASSERT_EQ(TypesOf(sends), std::vector<uint16_t>{kMode});
    EXPECT_EQ(sends[0].second, (Bytes{0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_FALSE(Item()->pImprinter->blArmed);
}

// Per-page settings: a date/time part the date type has passes, one it lacks, a feature that is
// off or a part index beyond 7 is refused and leaves the imprinter switched off.
TEST_F(Imprinter, PerPageSettingsAreCheckedAgainstTheFeatures) {
    const struct {
        uint8_t dateType;
        uint8_t setting;
        long result;
    } cases[] = {
        {3, 0x28, 0},      // part 2 of type 3
        {2, 0x28, -2005},  // type 2 has no part 2
        {6, 0x58, 0},      // part 5 of type 6
        {1, 0x78, 0},      // parts 6 and 7 suit every type
        {1, 0x88, -2005},  // part 8 does not exist
        {3, 0x29, -2005},  // bit 0: the print image is off
        {3, 0x2A, 0},      // bit 1: the counter is on
    };
    for (const auto& c : cases) {
        Mark();
        ImprinterParameter p = Counter();
        p.DateTimeType = c.dateType;
        p.EnableMultiPagesSetting = 1;
        p.dwMultiPagesSettingSize = 1;
        EXPECT_EQ(Set(p, &c.setting), c.result) << int(c.dateType) << "/" << std::hex << int(c.setting);
        const auto sends = Sends(kImprinterTypes);
        ASSERT_FALSE(sends.empty());
        if (c.result == 0) {
            EXPECT_EQ(sends[1].first, kMode);
            EXPECT_EQ(sends[1].second, (Bytes{0, 0, 1, 0, 0, 0, 8, c.setting})) << "the per-page block";
            EXPECT_TRUE(Item()->pImprinter->blArmed);
        } else {
            EXPECT_EQ(sends.back().first, kMode);
            EXPECT_EQ(sends.back().second, (Bytes{0, 0, 1, 0, 0, 0, 1, 0})) << "switched off";
            EXPECT_FALSE(Item()->pImprinter->blArmed);
        }
    }
}

TEST_F(Imprinter, RefusedSettingsReturnTheDevicesStatusAndSwitchOff) {
    ASSERT_EQ(vscan::ControlServer::Request(Env("VSCAN_CONTROL"),
                                            "rule imprinter sense type=0x202 nth=1 key=3 asc=0x80 ascq=0x01"),
              "ok");
    EXPECT_EQ(Set(Counter()), -2013) << "the device's paper jam";
    const auto sends = Sends(kImprinterTypes);
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends.back().second, (Bytes{0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_FALSE(Item()->pImprinter->blArmed);
}

TEST_F(Imprinter, AbilityFillsTheCallersBlockInPlace) {
    uint8_t block[121];
    memset(block, 0xEE, sizeof block);
    void* given = block;
    ASSERT_EQ(HVGetImprinterAbility(kCtrl, &handle_, &given), 0);
    EXPECT_EQ(given, static_cast<void*>(block));
    Bytes expected(121, 0);
    expected[0] = 200;
    expected[2] = 121;
    for (size_t i = 0; i < 16; ++i) expected[5 + i] = static_cast<uint8_t>(0x14 + i);  // status 18..33
    for (size_t i = 0; i < 4; ++i) expected[37 + i] = static_cast<uint8_t>(0x10 + i);  // status 14..17
    const uint32_t info[] = {1000, 2000, 3000, 4000};
    memcpy(&expected[45], info, sizeof info);
    EXPECT_EQ(Bytes(block, block + 121), expected);

    void* allocated = nullptr;
    ASSERT_EQ(HVGetImprinterAbility(kCtrl, &handle_, &allocated), 0);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(allocated), static_cast<uint8_t*>(allocated) + 121), expected);
    HVMemFree(kCtrl, allocated);
}

// An armed job: motor (with pre-fire, the head being installed) and head at job start; head off,
// motor stopped with check and the settings sent again at job end.
TEST_F(Imprinter, ArmedJobRunsMotorAndHeadAndResendsTheSettings) {
    ASSERT_EQ(Set(Counter()), 0);
    SCANPARAMETER_VER200 p = HvRasterRequest(256, 300, 0, 1);
    ASSERT_EQ(HVSetParameter(kCtrl, &handle_, &p), 0);
    ASSERT_EQ(HVStartJob(kCtrl, &handle_), 0);
    Mark();
    ASSERT_EQ(Page([&] { return HVStartScan(kCtrl, &handle_, RecordPiece, 0); }), 0);
    auto sends = Sends(kImprinterTypes);
    ASSERT_EQ(TypesOf(sends), (std::vector<uint16_t>{kMotor, kHead}));
    EXPECT_EQ(sends[0].second, (Bytes{0, 0, 1, 0, 0, 0, 8, 1}));
    EXPECT_EQ(sends[1].second, (Bytes{0, 0, 1, 0, 0, 0, 8, 1}));
    Mark();
    EXPECT_EQ(HVStopScan(kCtrl, &handle_, 0), 0);
    EXPECT_EQ(HVStopJob(kCtrl, &handle_), 0);
    sends = Sends(kImprinterTypes);
    ASSERT_EQ(TypesOf(sends), (std::vector<uint16_t>{kHead, kMotor, kDate, kMode, kDigits, kMain}));
    EXPECT_EQ(sends[0].second, (Bytes{0, 0, 1, 0, 0, 0, 8, 0}));
    EXPECT_EQ(sends[1].second, (Bytes{0, 0, 1, 0, 0, 0, 8, 2}));
    EXPECT_EQ(sends[3].second, (Bytes{0, 0, 1, 0, 0, 0, 1, 6})) << "the settings kept";
    EXPECT_FALSE(Item()->pImprinter->blMotorRunning);
}

TEST_F(Imprinter, DeviceCloseSwitchesTheImprinterOff) {
    ASSERT_EQ(Set(Counter()), 0);
    Mark();
    ASSERT_EQ(HVTerminateDevice(kCtrl, &handle_), 0);
    EXPECT_EQ(Item()->pImprinter, nullptr);
    const auto sends = Sends(kImprinterTypes);
    ASSERT_EQ(TypesOf(sends), std::vector<uint16_t>{kMode});
    EXPECT_EQ(sends[0].second, (Bytes{0, 0, 1, 0, 0, 0, 1, 0}));
}

}  // namespace

// The scan control entries and the general operations through the driver's own device list,
// against virtual scanners (each test case under its own vscan-run): what they store, what they
// send (the devices' journals) and what they refuse, also while a job runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ControlServer.h"
#include "GoldenWindow.h"
#include "HVInterface.h"
#include "Journal.h"
#include "VscanJournal.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "entries/hvscan.h"
#include "os/hvos.h"
#include "transport/IoObject.h"

namespace {

using vscan::Bytes;
using vscan::JournalEntry;

constexpr DWORD kCtrl = 0x00011234;
const char* const kAdf = "entries-adf";
const char* const kFlatbed = "entries-flatbed";

// The command block holds the type with its high byte first, so bytes 0x00 and 0x98 at places 3
// and 4 give 0x98.
uint16_t DataTypeOf(const JournalEntry& e) {
    return static_cast<uint16_t>(e.cdb[3] << 8 | e.cdb[4]);
}

// A 300 dpi gray page from the feeder that the feeder scenario's device accepts.
SCANPARAMETER_VER200 GrayRequest() {
    // The golden record supplies everything that is not set here. At one byte per gray pixel, the
    // line length in bytes has to equal the pixel count, so both are 2550 and must change
    // together.
    SCANPARAMETER_VER200 p = GoldenSimplexGrayParameters().Ver200;
    p.PixelNum = 2550;
    p.BytesPerLine = 2550;
    p.byBackgroundLines = 0;
    return p;
}

// Runs each test between one driver start and one driver end. A test calls Open first, because
// Item, Since, Sent and Mark all work on the device, handle and journal position that Open
// records. The driver's state is then read through Item and the device's traffic through the
// journal, so a test can tell a value that was only stored from one that was sent.
class ScanEntries : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no case goes on without its
        // virtual scanners.
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        ASSERT_EQ(HVInitializeDriver(kCtrl), 0);
    }
    void TearDown() override { HVTerminateDriver(kCtrl); }

    // Opens the scenario's device by its serial; the handle, or 0.
    DWORD Open(const char* device) {
        device_ = device;
        // The std::string makes this a comparison of the text and not of two pointers. Any name
        // other than the feeder's selects the flatbed's serial.
        const std::string serial = device == std::string(kAdf) ? "EN0001" : "EN0002";
        void* list = nullptr;
        DWORD count = 0;
        EXPECT_EQ(HVGetDeviceList(kCtrl, &list, &count), 0);
        DWORD handle = 0;
        for (const DEVLISTENTRY* e = static_cast<DEVLIST*>(list)->pFirst; e != nullptr; e = e->pNext) {
            if (serial == e->pSerialNumber) {
                EXPECT_EQ(HVInitializeDevice(kCtrl, e->pDeviceName, &handle), 0);
                // Copied, because the list that owns the text is released after the loop, and the
                // tests that open the device a second time need the name later.
                name_ = e->pDeviceName;
            }
        }
        HVMemFree(kCtrl, list);
        EXPECT_NE(handle, 0u) << serial;
        handle_ = handle;
        // Opening causes traffic of its own. With the mark set behind it, an empty Since() means
        // that the entry under test sent nothing.
        mark_ = JournalOf(device_).size();
        return handle;
    }
    CScannerManagerScannerItem* Item() const { return pManager->GetTargetScannerItem(handle_); }
    std::vector<JournalEntry> Since() const {
        std::vector<JournalEntry> all = JournalOf(device_);
        // The smaller of the two values keeps the start inside the vector if the journal is ever
        // shorter than the mark; the result is then empty.
        return std::vector<JournalEntry>(all.begin() + static_cast<long>(std::min(mark_, all.size())),
                                         all.end());
    }
    void Mark() { mark_ = JournalOf(device_).size(); }
    // The sends of a data type since the mark.
    std::vector<Bytes> Sent(uint16_t type) const {
        std::vector<Bytes> out;
        for (const JournalEntry& e : Since()) {
            // The command is tested before the type, since bytes 3 and 4 are read as a data type
            // for sends only.
            if (e.cdb[0] == kOpSend && DataTypeOf(e) == type) out.push_back(e.data);
        }
        return out;
    }
    // Pretends the job engine runs (the job start has succeeded).
    void RunJob(bool running) { Item()->Job.blAPJobWorking = running ? 1 : 0; }

    std::string device_;
    // The name the driver lists the device under, which is not the scenario name in device_ that
    // finds the journal.
    std::string name_;
    DWORD handle_ = 0;
    // Index of the first journal entry that Since() returns. With a mark of 5 the first five
    // entries are left out.
    size_t mark_ = 0;
};

TEST_F(ScanEntries, EveryEntryRefusesAnUnknownHandle) {
    // A device is opened although its handle is not used, so that the driver has a real item to
    // confuse with the unknown one and there is a journal to check.
    Open(kAdf);
    DWORD unknown = 77;
    long sensor = 0;
    BYTE out = 0;
    SCANPARAMETER_VER200 p = GrayRequest();
    HWIMAGEPROCPARAMETER_VER200 hw{};
    // The version is one that the entry accepts for a known handle, so the refusal comes from the
    // handle and not from the record.
    hw.Version = 200;
    BYTE table[512] = {};
    void* info = nullptr;
    BYTE data[8] = {};
    // The calls run in the order of the rows while the array is filled, and the loop then names a
    // failure by its row. Row 0 is the sensor query, and row 11 passes no handle pointer at all,
    // which gives the same -2019.
    const long results[] = {
        HVSensorStatus(kCtrl, &unknown, &sensor, &out, 0),
        HVSetParameter(kCtrl, &unknown, &p),
        HVSetGamma(kCtrl, &unknown, table, 512, 16, 0, 0),
        HVSetHWProcess(kCtrl, &unknown, &hw, 0),
        HVStartJob(kCtrl, &unknown),
        HVStartScan(kCtrl, &unknown, nullptr, 65536),
        HVStopScan(kCtrl, &unknown, 0),
        HVStopJob(kCtrl, &unknown),
        HVRequestImageInfo(kCtrl, &unknown, &info),
        HVReleasePaper(kCtrl, &unknown, 0, 1, 0),
        HVGeneralOperation(kCtrl, &unknown, 1, 1, 3, 1, data),
        HVGeneralOperation(kCtrl, nullptr, 1, 1, 3, 1, data),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i)
        EXPECT_EQ(results[i], -2019) << "entry " << i;
    EXPECT_TRUE(Since().empty());
}

TEST_F(ScanEntries, ParametersAreStoredAndCheckedOutsideAJob) {
    Open(kAdf);
    SCANPARAMETER_VER200 p = GrayRequest();
    ASSERT_EQ(HVSetParameter(kCtrl, &handle_, &p), 0);
    SCANPARAMETER_UNION stored;
    Item()->pScanner->GetAPScanParameter(&stored);
    // The union may be larger than this record, so only the bytes of the version 200 record are
    // compared.
    EXPECT_EQ(memcmp(&stored, &p, sizeof p), 0);

    // UV+IR is stored as IR+UV (whether the device then accepts it is the check's business).
    SCANPARAMETER_VER200 uvir = p;
    // The stored value differs in two bits: bit 0 is cleared and bit 24 is set, which turns
    // 0x08000007 into 0x09000006.
    uvir.ScanMode = 0x8000007;
    HVSetParameter(kCtrl, &handle_, &uvir);
    Item()->pScanner->GetAPScanParameter(&stored);
    EXPECT_EQ(stored.Ver200.ScanMode, 0x9000006u);

    // A refused version, a refused device mode, no record: -2005; the first leaves the store alone.
    SCANPARAMETER_VER200 old = p;
    old.Version = 100;
    EXPECT_EQ(HVSetParameter(kCtrl, &handle_, &old), -2005);
    Item()->pScanner->GetAPScanParameter(&stored);
    // The refused record was copied from the gray request, so the UV+IR mode still standing here
    // shows that nothing of it was stored.
    EXPECT_EQ(stored.Ver200.ScanMode, 0x9000006u);
    SCANPARAMETER_VER200 fine = p;
    fine.XRes = fine.YRes = 4800;
    EXPECT_EQ(HVSetParameter(kCtrl, &handle_, &fine), -2005);
    EXPECT_EQ(HVSetParameter(kCtrl, &handle_, nullptr), -2005);
}

TEST_F(ScanEntries, WhileAJobRunsOnlyWhatTheJobAlreadyHasIsAccepted) {
    Open(kAdf);
    SCANPARAMETER_VER200 p = GrayRequest();
    ASSERT_EQ(HVSetParameter(kCtrl, &handle_, &p), 0);
    BYTE table[256];
    // A falling table, 255 down to 0, so that it differs from both an identity table and the
    // all-zero table tried later.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(255 - i);
    ASSERT_EQ(HVSetGamma(kCtrl, &handle_, table, 256, 8, 1, 1), 0);
    HWIMAGEPROCPARAMETER_VER200 hw{};
    hw.Version = 200;
    hw.Size = sizeof hw;
    hw.RemoveBG = 1;
    ASSERT_EQ(HVSetHWProcess(kCtrl, &handle_, &hw, 0), 0);

    // The flag goes up only after all three settings are stored, because the entries compare with
    // the stored values from then on.
    RunJob(true);
    // Covers the groups of both heads, one behind the other, so a refused table that reached
    // either head would show.
    const std::vector<uint8_t> store(Item()->pGammaStore, Item()->pGammaStore + 2 * Item()->wGammaGroupSize);
    // The first HVSetGamma call has set this flag. Cleared here, it shows below that even the
    // accepted repeat of the same table does not set it again.
    Item()->blGammaTableChanged = 0;
    SCANPARAMETER_VER200 other = p;
    other.Brightness = 40;
    BYTE otherTable[256] = {};
    HWIMAGEPROCPARAMETER_VER200 otherHw = hw;
    otherHw.Rotate = 1;
    // The calls are made while this array is built, in row order, so every refused call has
    // already happened when the stored state is checked below.
    struct Case {
        const char* what;
        long result;
        long expected;
    } cases[] = {
        {"same parameters", HVSetParameter(kCtrl, &handle_, &p), 0},
        {"other parameters", HVSetParameter(kCtrl, &handle_, &other), -2001},
        {"same gamma", HVSetGamma(kCtrl, &handle_, table, 256, 8, 1, 1), 0},
        {"other gamma", HVSetGamma(kCtrl, &handle_, otherTable, 256, 8, 1, 1), -2001},
        {"same hardware processing", HVSetHWProcess(kCtrl, &handle_, &hw, 0), 0},
        {"same front only", HVSetHWProcess(kCtrl, &handle_, &hw, 1), 0},
        {"other hardware processing", HVSetHWProcess(kCtrl, &handle_, &otherHw, 2), -2001},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

    SCANPARAMETER_UNION stored;
    Item()->pScanner->GetAPScanParameter(&stored);
    EXPECT_EQ(memcmp(&stored, &p, sizeof p), 0);
    EXPECT_EQ(std::vector<uint8_t>(Item()->pGammaStore, Item()->pGammaStore + store.size()), store);
    EXPECT_EQ(Item()->blGammaTableChanged, 0u);
    for (int side = 0; side < 2; ++side) {
        HWIMAGEPROCPARAMETER_UNION h;
        // Sides are counted differently here: the getter takes 0 for the front and 1 for the rear,
        // while HVSetHWProcess takes 0 for both, 1 for the front and 2 for the rear.
        Item()->pScanner->GetAPHWImageProcParm(&h, side);
        EXPECT_EQ(memcmp(&h, &hw, sizeof hw), 0) << side;
    }
    // The refused record asked for a rotation, which would have raised this flag had it been
    // stored.
    EXPECT_FALSE(Item()->pScanner->blImageMayDeform);
    // Parameters while a job runs do not touch the device.
    EXPECT_TRUE(Since().empty());
    // Takes the pretended job back before TearDown ends the driver, as no job was ever started.
    RunJob(false);
}

TEST_F(ScanEntries, GammaTablesAreWidenedAndStoredPerFilterAndHead) {
    Open(kAdf);  // 16-bit tables: 512 bytes, groups of 2048
    CScannerManagerScannerItem* item = Item();
    // A group is four tables of 512 bytes: the gray one, then filters 1 to 3. Head 2 starts at
    // byte 2048, and its filter 3 at 2048 + 3 * 512 = 3584.
    ASSERT_EQ(item->wGammaGroupSize, 2048);
    const uint8_t* store = item->pGammaStore;
    const std::vector<uint8_t> identity(store, store + 512);
    BYTE narrow[256];
    // The product wraps at 256, so entry 37 holds 259 - 256 = 3. Neighbouring entries differ, and
    // a shifted copy would be noticed.
    for (int i = 0; i < 256; ++i) narrow[i] = static_cast<BYTE>(i * 7);

    // Filter 0 with head 0 fills the three filter tables of both heads and leaves the gray tables
    // as they were. With head 2 named, as further down, filter 0 reaches that head's gray table.
    ASSERT_EQ(HVSetGamma(kCtrl, &handle_, narrow, 256, 8, 0, 0), 0);
    EXPECT_EQ(item->blGammaTableChanged, 1u);
    for (int head = 0; head < 2; ++head) {
        const uint8_t* group = store + head * 2048;
        EXPECT_EQ(std::vector<uint8_t>(group, group + 512), identity) << "gray table of head " << head + 1;
        for (int filter = 1; filter <= 3; ++filter) {
            const uint8_t* t = group + filter * 512;
            for (int i = 0; i < 256; ++i) {
                // Widening puts a zero byte before each value. Entry 1 holds 7, so bytes 2 and 3
                // of the stored table are 0 and 7.
                ASSERT_EQ(t[2 * i], 0) << head << "/" << filter << "/" << i;
                ASSERT_EQ(t[2 * i + 1], narrow[i]) << head << "/" << filter << "/" << i;
            }
        }
    }

    // A full-width table for the gray table of head 2 only.
    BYTE wide[512];
    for (int i = 0; i < 512; ++i) wide[i] = static_cast<BYTE>(i / 3);
    ASSERT_EQ(HVSetGamma(kCtrl, &handle_, wide, 512, 16, 0, 2), 0);
    EXPECT_EQ(memcmp(store + 2048, wide, 512), 0);
    EXPECT_EQ(std::vector<uint8_t>(store, store + 512), identity);

    // Each row spoils one argument and keeps the others in range, so the refusal belongs to the
    // reason in its text.
    struct Refusal {
        const char* what;
        BYTE* table;
        int size, filter, head;
    } refusals[] = {
        {"a size that is neither the device's nor 256", wide, 300, 1, 1},
        {"head 3", narrow, 256, 1, 3},
        {"filter 4", narrow, 256, 4, 1},
        {"no table", nullptr, 256, 1, 1},
        {"a negative size", narrow, -1, 1, 1},
    };
    // Two groups of 2048 bytes. One comparison after all the refusals is enough, since a write by
    // any of them would remain visible.
    const std::vector<uint8_t> before(store, store + 4096);
    for (const Refusal& r : refusals)
        EXPECT_EQ(HVSetGamma(kCtrl, &handle_, r.table, r.size, 8, r.filter, r.head), -2005) << r.what;
    EXPECT_EQ(std::vector<uint8_t>(store, store + 4096), before);
}

TEST_F(ScanEntries, EightBitDevicesTakeOnlyTablesOfTheirOwnSize) {
    Open(kFlatbed);
    // Four tables of 256 bytes, one byte per entry.
    ASSERT_EQ(Item()->wGammaGroupSize, 1024);
    BYTE table[512];
    for (int i = 0; i < 512; ++i) table[i] = static_cast<BYTE>(~i);
    // Tables are widened for a 16-bit device, but they are not narrowed for an 8-bit one: 512
    // bytes are refused here.
    EXPECT_EQ(HVSetGamma(kCtrl, &handle_, table, 512, 16, 2, 1), -2005);
    ASSERT_EQ(HVSetGamma(kCtrl, &handle_, table, 256, 8, 2, 1), 0);
    // Filter 2 of head 1 lies behind the gray table and filter 1, at byte 512.
    EXPECT_EQ(memcmp(Item()->pGammaStore + 2 * 256, table, 256), 0);
}

TEST_F(ScanEntries, HardwareProcessingIsStoredPerSideAndFlagged) {
    Open(kAdf);
    CScanner* scanner = Item()->pScanner;
    HWIMAGEPROCPARAMETER_VER200 margins{};
    margins.Version = 200;
    margins.Size = sizeof margins;
    margins.CropDeskewMarginTop = 0xFFFE;
    margins.CropBgPaddingR = 9;
    ASSERT_EQ(HVSetHWProcess(kCtrl, &handle_, &margins, 0), 0);
    EXPECT_TRUE(scanner->blHWImageProcessOn);
    // Margins and padding switch the processing on without marking the image as one that may
    // deform; the rotation below does that.
    EXPECT_FALSE(scanner->blImageMayDeform);
    HWIMAGEPROCPARAMETER_VER200 rotate = margins;
    rotate.Rotate = 2;
    // Side 2 replaces the rear record only, so the front must still hold the plain margins when
    // both are read back.
    ASSERT_EQ(HVSetHWProcess(kCtrl, &handle_, &rotate, 2), 0);
    EXPECT_TRUE(scanner->blImageMayDeform);
    HWIMAGEPROCPARAMETER_UNION front, rear;
    scanner->GetAPHWImageProcParm(&front, 0);
    scanner->GetAPHWImageProcParm(&rear, 1);
    EXPECT_EQ(memcmp(&front, &margins, sizeof margins), 0);
    EXPECT_EQ(memcmp(&rear, &rotate, sizeof rotate), 0);

    HWIMAGEPROCPARAMETER_VER200 old = margins;
    old.Version = 100;
    EXPECT_EQ(HVSetHWProcess(kCtrl, &handle_, &old, 0), -2005);
    EXPECT_EQ(HVSetHWProcess(kCtrl, &handle_, &margins, 3), -2005);
    EXPECT_EQ(HVSetHWProcess(kCtrl, &handle_, &margins, -1), -2005);
    EXPECT_EQ(HVSetHWProcess(kCtrl, &handle_, nullptr, 0), -2005);
    EXPECT_TRUE(Since().empty()) << "the entry talks to no device";
}

TEST_F(ScanEntries, HardwareProcessingNeedsTheDevicesOwnProcessor) {
    Open(kFlatbed);
    HWIMAGEPROCPARAMETER_VER200 hw{};
    hw.Version = 200;
    EXPECT_EQ(HVSetHWProcess(kCtrl, &handle_, &hw, 0), -2005);
    EXPECT_FALSE(Item()->pScanner->blHWImageProcessOn);
}

TEST_F(ScanEntries, JobStartResetsTheJobAndSwitchesTheDeviceProcessingOff) {
    Open(kAdf);
    CScannerManagerScannerItem* item = Item();
    HWIMAGEPROCPARAMETER_VER200 hw{};
    hw.Version = 200;
    hw.AutoColor = 1;
    ASSERT_EQ(HVSetHWProcess(kCtrl, &handle_, &hw, 0), 0);
    // These lines leave marks of an earlier job in the item. Without them the checks after the job
    // start would pass even if it reset nothing.
    item->PageModeWait.MarkFirstSheetPassed();
    item->PageModeWait.Finish();
    item->Job.blSendImage = 1;
    item->byPageBookkeeping[5] = 9;
    Mark();

    ASSERT_EQ(HVStartJob(kCtrl, &handle_), 0);
    EXPECT_FALSE(item->PageModeWait.Armed() || item->PageModeWait.Finished());
    EXPECT_EQ(item->Job.blSendImage, 0u);
    EXPECT_EQ(item->byPageBookkeeping[5], 0);
    // The job table is reset to 0xFF in every byte, unlike the page bookkeeping, which goes back
    // to zero.
    EXPECT_EQ(std::vector<uint8_t>(item->byJobTable, item->byJobTable + kJobTableSize),
              std::vector<uint8_t>(kJobTableSize, 0xFF));
    EXPECT_FALSE(item->pScanner->blHWImageProcessOn);
    EXPECT_FALSE(item->pScanner->blImageMayDeform);
    HWIMAGEPROCPARAMETER_UNION front;
    item->pScanner->GetAPHWImageProcParm(&front, 0);
    EXPECT_EQ(front.Ver200.AutoColor, 0);
    Bytes off(68, 0);
    off[2] = 0x64;
    off[3] = 0x44;
    // Comparing the whole list also fixes the number of sends: a second block of this type would
    // fail the test, as would none.
    EXPECT_EQ(Sent(0x98), std::vector<Bytes>{off});
}

TEST_F(ScanEntries, JobStartOfADeviceWithoutProcessorSendsNothing) {
    Open(kFlatbed);
    EXPECT_EQ(HVStartJob(kCtrl, &handle_), 0);
    EXPECT_TRUE(Since().empty());
}

TEST_F(ScanEntries, PaperSensor) {
    Open(kAdf);  // media check answers status byte 0x05
    long sensor = 0;
    BYTE out = 0xAA;
    ASSERT_EQ(HVSensorStatus(kCtrl, &handle_, &sensor, &out, 0), 0);
    // Item type 0 reduces the status to yes or no, and type 1 hands out the byte itself. Status 5
    // has its lowest bit set and gives 1; status 6, used below, has not and gives 0.
    EXPECT_EQ(out, 1);
    EXPECT_EQ(Item()->Job.bLastADFStatus, 5);
    ASSERT_EQ(HVSensorStatus(kCtrl, &handle_, &sensor, &out, 1), 0);
    EXPECT_EQ(out, 5);
    size_t checks = 0;
    for (const JournalEntry& e : Since()) checks += e.cdb[0] == kOpMediaCheck;
    // Outside a job each call asks the device anew, so two calls make two media checks.
    EXPECT_EQ(checks, 2u);

    // While a job runs the last status answers, without device traffic.
    Item()->Job.bLastADFStatus = 0x06;
    RunJob(true);
    Mark();
    ASSERT_EQ(HVSensorStatus(kCtrl, &handle_, &sensor, &out, 0), 0);
    EXPECT_EQ(out, 0);
    ASSERT_EQ(HVSensorStatus(kCtrl, &handle_, &sensor, &out, 1), 0);
    EXPECT_EQ(out, 6);
    EXPECT_TRUE(Since().empty());
    RunJob(false);

    sensor = 2;  // selection: byte 4 of a 36-byte media check of page 3
    ASSERT_EQ(HVSensorStatus(kCtrl, &handle_, &sensor, &out, 0), 0);
    EXPECT_EQ(out, 5);
    ASSERT_FALSE(Since().empty());
    EXPECT_EQ(Since().back().cdb[0], kOpMediaCheck);
    EXPECT_EQ(Since().back().length, 36u);

    // Sensor 0 knows item types 0 and 1, and sensor 2 only type 0. Sensors 3 and -1 lie outside
    // the range on either side.
    struct Refusal {
        long sensor;
        int itemType;
    } refusals[] = {{0, 2}, {2, 1}, {3, 0}, {-1, 0}};
    for (const Refusal& r : refusals) {
        sensor = r.sensor;
        EXPECT_EQ(HVSensorStatus(kCtrl, &handle_, &sensor, &out, r.itemType), -2005)
            << r.sensor << "/" << r.itemType;
    }
    EXPECT_EQ(HVSensorStatus(kCtrl, &handle_, nullptr, &out, 0), -2005);
}

TEST_F(ScanEntries, AFlatbedAlwaysHasPaperWithoutAsking) {
    Open(kFlatbed);
    long sensor = 0;
    for (int itemType = 0; itemType <= 1; ++itemType) {
        BYTE out = 0;
        ASSERT_EQ(HVSensorStatus(kCtrl, &handle_, &sensor, &out, itemType), 0);
        // On the feeder item type 1 returns the raw status; with no status to read, the flatbed
        // answers 1 to both types.
        EXPECT_EQ(out, 1) << itemType;
    }
    for (const JournalEntry& e : Since()) EXPECT_NE(e.cdb[0], kOpMediaCheck);
}

TEST_F(ScanEntries, ReleasePaperSendsTheEjectBlock) {
    Open(kAdf);
    ASSERT_EQ(HVReleasePaper(kCtrl, &handle_, 0x102, 3, 0x1), 0);
    ASSERT_EQ(HVReleasePaper(kCtrl, &handle_, 1, 3, 0x2), 0);
    // Byte 3 is the low byte of the third argument, so 0x102 gives 2 and 1 gives 1. Byte 4 follows
    // bit 0 of the last argument: 0x1 sets it and 0x2 does not. The 3 appears nowhere in the
    // block.
    EXPECT_EQ(Sent(0x99), (std::vector<Bytes>{{0, 0, 1, 2, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0}}));
}

TEST_F(ScanEntries, CatchingPaperNeedsTheDevicesSupport) {
    Open(kFlatbed);
    EXPECT_EQ(HVReleasePaper(kCtrl, &handle_, 0, 1, 0x1), -2005);
    EXPECT_TRUE(Sent(0x99).empty());
    // The same device accepts the call once bit 0 is clear, so the refusal above was for the
    // catching and not for the release.
    EXPECT_EQ(HVReleasePaper(kCtrl, &handle_, 0, 1, 0), 0);
    EXPECT_EQ(Sent(0x99).size(), 1u);
}

TEST_F(ScanEntries, ImageInformationOfTheLastPage) {
    Open(kAdf);
    // A reference into the driver's own item, so a page can be described without scanning one, and
    // the change further down reaches the driver as well.
    PageDescription& page = Item()->Job.Read.LastPage;
    page = PageDescription{2550, 3300, 2550u * 3300u, 2550, 16, 7};
    // A null pointer asks the driver for a record of its own. It comes from the driver's memory
    // manager and goes back through HVMemFree at the end.
    void* info = nullptr;
    ASSERT_EQ(HVRequestImageInfo(kCtrl, &handle_, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(pMemManager->BlockSize(info), sizeof(IMAGEINFORMATION_VER200));
    const auto* record = static_cast<const IMAGEINFORMATION_VER200*>(info);
    EXPECT_EQ(record->Version, 200);
    EXPECT_EQ(record->Size, 64);
    EXPECT_EQ(record->Width, 2550u);
    EXPECT_EQ(record->Height, 3300u);
    EXPECT_EQ(record->ImageSize, 2550u * 3300u);
    EXPECT_EQ(record->BytesPerLine, 2550u);
    EXPECT_EQ(record->ScanMode, 2u);
    EXPECT_EQ(record->JPEGDRI, 7);

    // The caller's own record is filled in place.
    IMAGEINFORMATION_VER200 mine;
    // The filler shows that the whole record is written: a reserved byte that reads 0 afterwards
    // cannot have been skipped.
    memset(&mine, 0xEE, sizeof mine);
    void* mineRef = &mine;
    page.ScanModeBits = 128;
    ASSERT_EQ(HVRequestImageInfo(kCtrl, &handle_, &mineRef), 0);
    EXPECT_EQ(mineRef, &mine);
    EXPECT_EQ(mine.ScanMode, 4u);
    EXPECT_EQ(mine.Reserved[37], 0);
    EXPECT_EQ(HVRequestImageInfo(kCtrl, &handle_, nullptr), -2005);
    HVMemFree(kCtrl, info);
}

// Only a single known bit selects a mode. No bit, two bits together (3) and a bit above 2048 all
// give 0, which is also the mode of bit 1, so a result of 0 does not tell them apart.
TEST(ScanModeOfModeBits, EveryDeviceModeBit) {
    const struct {
        uint32_t bits, mode;
    } cases[] = {{1, 0},   {2, 1},   {4, 5},    {8, 2},    {16, 2}, {32, 2}, {64, 4},  {128, 4},
                 {256, 4}, {512, 4}, {1024, 6}, {2048, 7}, {0, 0},  {3, 0},  {4096, 0}};
    for (const auto& c : cases) EXPECT_EQ(ScanModeOfModeBits(c.bits), c.mode) << c.bits;
}

TEST_F(ScanEntries, StopScanWithoutAJobOnlyEndsTheDelivery) {
    Open(kAdf);
    EXPECT_EQ(HVStopScan(kCtrl, &handle_, 0), 0);
    EXPECT_EQ(HVStopScan(kCtrl, &handle_, 1), 0);
    EXPECT_EQ(HVStopJob(kCtrl, &handle_), 0);
    EXPECT_FALSE(Item()->blCancelFlag) << "no page was started";
    EXPECT_TRUE(Since().empty());
}

TEST(GeneralElementSize, EveryElementType) {
    // The index is the element type and the value its size in bytes, so type 3 takes 2 bytes and
    // type 6 takes 1. Type 16 and the largest number check that types beyond the table give 0.
    const uint32_t sizes[] = {0, 0, 1, 2, 4, 8, 1, 2, 4, 1, 1, 2, 4, 8, 4, 8, 0};
    for (uint32_t type = 0; type < sizeof sizes / sizeof sizes[0]; ++type)
        EXPECT_EQ(GeneralElementSize(type), sizes[type]) << type;
    EXPECT_EQ(GeneralElementSize(0xFFFFFFFF), 0u);
}

TEST_F(ScanEntries, OverscanLimitsFromTheInquiry) {
    Open(kAdf);  // base 300, optical 600; head mode 0 amount 10, tail mode 1 amount 20, left mode 2, right
                 // mode 3
    const struct {
        DWORD tag;
        // Amounts are scaled from the base to the optical resolution, here by 600 / 300. The
        // amount 10 becomes 20 and the amount 20 becomes 40.
        uint16_t value;
    } cases[] = {{1, 20}, {2, 0}, {3, 40}, {4, 40}, {5, 0}, {6, 0}, {7, 0}, {8, 0}};
    for (const auto& c : cases) {
        uint16_t value = 0xEEEE;
        ASSERT_EQ(HVGeneralOperation(kCtrl, &handle_, 1, c.tag, 3, 1, &value), 0) << c.tag;
        EXPECT_EQ(value, c.value) << "tag " << c.tag;
    }
    // The answers come from what the driver learned when it opened the device, so reading a limit
    // causes no traffic.
    EXPECT_TRUE(Since().empty());
}

TEST_F(ScanEntries, OverscanNeedsTheInquiryGate) {
    Open(kFlatbed);  // every overscan word holds mode 0 amount 10, no gate bit
    for (DWORD tag = 1; tag <= 8; ++tag) {
        uint16_t value = 0xEEEE;
        ASSERT_EQ(HVGeneralOperation(kCtrl, &handle_, 1, tag, 3, 1, &value), 0) << tag;
        // A device without the gate is not refused: the call succeeds and overwrites the filler
        // with 0.
        EXPECT_EQ(value, 0) << tag;
    }
}

TEST_F(ScanEntries, LongPageListWholeAndCut) {
    Open(kAdf);
    LONGPAGELENGTHINDEX list[4];
    memset(list, 0xEE, sizeof list);
    // The count is in elements. Type 6 elements are one byte long, so the size of the array in
    // bytes is the right count.
    ASSERT_EQ(HVGeneralOperation(kCtrl, &handle_, 1, 28, 6, sizeof list, list), 0);
    const LONGPAGELENGTHINDEX expected[3] = {{1, 0x1E, 4000}, {2, 0x3C, 8000}, {3, 0x5A, 0x12345678}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].Description, expected[i].Description) << i;
        EXPECT_EQ(list[i].ResDivideTen, expected[i].ResDivideTen) << i;
        // The lengths are copied first because the record is packed to 6 bytes, and the macro
        // would otherwise bind a reference to a misaligned member.
        const DWORD length = list[i].Length, expectedLength = expected[i].Length;
        EXPECT_EQ(length, expectedLength) << i;
    }
    // The device has three entries, so the fourth record must have been cleared rather than left
    // with the filler.
    const Bytes cleared(sizeof list[3], 0);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&list[3]), reinterpret_cast<uint8_t*>(&list[4])), cleared);

    // A smaller count cuts the list and writes nothing behind it.
    uint8_t cut[16];
    memset(cut, 0xEE, sizeof cut);
    // Nine bytes hold one record of 6 and the first 3 bytes of the next. 4000 is 0x0FA0 and is
    // stored as A0 0F 00 00; of 8000, which is 0x1F40, only the 0x40 still fits.
    ASSERT_EQ(HVGeneralOperation(kCtrl, &handle_, 1, 28, 6, 9, cut), 0);
    EXPECT_EQ(Bytes(cut, cut + 6), (Bytes{1, 0x1E, 0xA0, 0x0F, 0, 0}));
    EXPECT_EQ(Bytes(cut + 6, cut + 9), (Bytes{2, 0x3C, 0x40}));
    EXPECT_EQ(Bytes(cut + 9, cut + 16), Bytes(7, 0xEE));
}

TEST_F(ScanEntries, GeneralOperationsOutsideTheServedTags) {
    Open(kFlatbed);  // no long-page list
    uint8_t buffer[12];
    // Reading a tag that is not served mostly succeeds with a cleared buffer; 29 and 31 are
    // refused instead. For operation 2 the answer also depends on the tag.
    const struct {
        BYTE operation;
        DWORD tag;
        long result;
    } cases[] = {
        {1, 28, 0},     {1, 0, 0},          {1, 19, 0},         {1, 33, 0},     {1, 29, -2005},
        {1, 31, -2005}, {2, 0x400B, -2005}, {2, 0x4015, -2005}, {2, 0x5000, 0},
    };
    for (const auto& c : cases) {
        // Filled again for each row, so the zeros checked below come from this call and not from
        // the one before.
        memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, c.operation, c.tag, 6, 12, buffer), c.result)
            << int(c.operation) << "/" << c.tag;
        if (c.operation == 1 && c.result == 0) {
            EXPECT_EQ(Bytes(buffer, buffer + 12), Bytes(12, 0)) << c.tag;
        }
    }
    // Another operation only answers the recorded status.
    Item()->lStatusLong = -2013;
    EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 3, 1, 6, 12, buffer), -2013);
    // Element type 0 has no size: nothing is cleared.
    memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 1, 1, 0, 12, buffer), 0);
    EXPECT_EQ(Bytes(buffer, buffer + 12), Bytes(12, 0xEE));
    EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 1, 1, 3, 1, nullptr), -2005);
    EXPECT_TRUE(Since().empty());
}

TEST_F(ScanEntries, ReinitialiseOnlyTellsOrReopensTheDevice) {
    Open(kAdf);  // 0x78 bit 0: the device knows the command
    BYTE tell[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(HVGeneralOperation(kCtrl, &handle_, 2, 0x4014, 6, 8, tell), 0);
    // The block is twelve bytes long: four in front, then the caller's eight unchanged.
    EXPECT_EQ(Sent(0xFF), (std::vector<Bytes>{{0, 0, 1, 12, 1, 2, 3, 4, 5, 6, 7, 8}}));

    Mark();
    // The first byte decides: 1 above sent the command, while 2 is answered with success and sends
    // nothing.
    BYTE other[8] = {2};
    EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 2, 0x4014, 6, 8, other), 0);
    EXPECT_TRUE(Since().empty());
    EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 2, 0x4014, 6, 4, tell), -2005) << "fewer than 8 bytes";

    // A second open re-opens: the inquiry again, then the command with the caller's zeros.
    Mark();
    DWORD again = 0;
    ASSERT_EQ(HVInitializeDevice(kCtrl, const_cast<char*>(name_.c_str()), &again), 0);
    // Opening a device that is already open gives back the handle it has, so handles kept by a
    // caller stay usable.
    EXPECT_EQ(again, handle_);
    const std::vector<JournalEntry> reopen = Since();
    ASSERT_FALSE(reopen.empty());
    EXPECT_EQ(reopen.front().cdb[0], kOpInquiry);
    EXPECT_EQ(Sent(0xFF), (std::vector<Bytes>{{0, 0, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST_F(ScanEntries, ASecondOpenReportsAFailedReopen) {
    Open(kAdf);
    // The rule is set after the first open, so it is the second one that meets the stall, on the
    // send of type 0xFF.
    const std::string answer =
        vscan::ControlServer::Request(Env("VSCAN_CONTROL"), std::string("rule ") + kAdf + " stall type=0xFF");
    ASSERT_EQ(answer, "ok");
    DWORD again = 0;
    const long result = HVInitializeDevice(kCtrl, const_cast<char*>(name_.c_str()), &again);
    EXPECT_NE(result, 0);
    // The exact code is left open. What counts is that the caller gets the same status that the
    // item records.
    EXPECT_EQ(result, Item()->lStatusLong);
}

TEST_F(ScanEntries, TellingADeviceWithoutTheCommandFails) {
    Open(kFlatbed);
    BYTE tell[8] = {1};
    EXPECT_EQ(HVGeneralOperation(kCtrl, &handle_, 2, 0x4014, 6, 8, tell), -2005);
    // The refusal is also kept as the item's last status, where a later general operation can
    // report it.
    EXPECT_EQ(Item()->lStatusLong, -2005);
    EXPECT_TRUE(Sent(0xFF).empty());
}

// The page-mode release decision on a record of its own: feature 60, a duplex page-mode job.
}  // namespace

// Whole scan jobs through the HV entries against the virtual scanner's sheet feeder, each test case
// under its own vscan-run: continuous scans from the feeder (one and both sides) and from the
// flatbed, and what the page stop answers after a delivery that a status ended.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HVInterface.h"
#include "HangGuard.h"
#include "SheetFeeder.h"
#include "VscanJournal.h"
#include "device/CScannerManager.h"
#include "entries/hvscan.h"
#include "hv_scan_entries.h"
#include "os/hvos.h"

namespace {

constexpr DWORD kCtrl = 0x00012468;
constexpr uint32_t kPixels = 256;
// The sheets are an inch long at 300 dpi, which is the device read of a continuous scan: every page
// is one read and no read runs past a page's end. The caller asks for pages of up to two inches.
constexpr uint32_t kLines = 300;
constexpr uint32_t kRequestLines = 600;
constexpr uint16_t kContinuous = 0x4;  // batch, to the end of the page, continuous
const auto kPageTimeout = kHangGuard;

// One page as the callback saw it: the image bytes and the status list of its last call.
struct Page {
    std::vector<uint8_t> bytes;
    std::vector<int64_t> codes;
};

// The page callback runs on the driver's delivery thread; the test waits for a page's last call,
// the one with a status list.
struct Recorder {
    std::mutex lock;
    std::condition_variable ended;
    Page page;
    bool done = false;
};
Recorder g_recorder;

long RecordPiece(DWORD, void*, void* data, DWORD size, long, long, STATUSLIST_VER200* list) {
    std::lock_guard<std::mutex> hold(g_recorder.lock);
    if (data != nullptr && size != 0 && size != 0xFFFFFFFF) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        g_recorder.page.bytes.insert(g_recorder.page.bytes.end(), bytes, bytes + size);
    }
    for (int64_t code : list->Status) {
        if (code != 0) g_recorder.page.codes.push_back(code);
    }
    if (!g_recorder.page.codes.empty()) {
        g_recorder.done = true;
        g_recorder.ended.notify_all();
    }
    return 0;
}

// What a job gave: its pages and what HVStopScan answered after each.
struct JobResult {
    std::vector<Page> pages;
    std::vector<long> stops;
};

class ScanJob : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        ASSERT_EQ(HVInitializeDriver(kCtrl), 0);
    }
    void TearDown() override { HVTerminateDriver(kCtrl); }

    // Opens the scenario's device by its serial and sets a continuous 8-bit gray request.
    void Open(const std::string& scenario, const char* serial, uint16_t method) {
        scenario_ = vscan::LoadScenario(std::string(SCAN_JOB_SCENARIOS) + "/" + scenario + ".vscan");
        void* list = nullptr;
        DWORD count = 0;
        ASSERT_EQ(HVGetDeviceList(kCtrl, &list, &count), 0);
        for (const DEVLISTENTRY* e = static_cast<DEVLIST*>(list)->pFirst; e != nullptr; e = e->pNext) {
            if (std::string(serial) == e->pSerialNumber) {
                EXPECT_EQ(HVInitializeDevice(kCtrl, e->pDeviceName, &handle_), 0);
            }
        }
        HVMemFree(kCtrl, list);
        ASSERT_NE(handle_, 0u) << serial;
        SCANPARAMETER_VER200 p = HvRasterRequest(kPixels, kRequestLines, 0, 0);
        p.CtrlMode = kContinuous;
        p.ScanMethod = method;
        ASSERT_EQ(HVSetParameter(kCtrl, &handle_, &p), 0);
        ASSERT_EQ(HVStartJob(kCtrl, &handle_), 0);
    }

    CScannerManagerScannerItem* Item() const { return pManager->GetTargetScannerItem(handle_); }

    // Pages until the job ends, at most `limit`; then the job is stopped.
    JobResult Run(size_t limit) {
        JobResult job;
        for (size_t i = 0; i < limit; ++i) {
            {
                std::lock_guard<std::mutex> hold(g_recorder.lock);
                g_recorder.page = Page{};
                g_recorder.done = false;
            }
            const long started = HVStartScan(kCtrl, &handle_, RecordPiece, 0);
            EXPECT_EQ(started, 0) << "page " << i + 1;
            if (started != 0) break;
            {
                std::unique_lock<std::mutex> hold(g_recorder.lock);
                const bool ended =
                    g_recorder.ended.wait_for(hold, kPageTimeout, [] { return g_recorder.done; });
                EXPECT_TRUE(ended) << "no end of page " << i + 1;
                job.pages.push_back(g_recorder.page);
            }
            if (ShouldWaitForReader()) WaitForReaderEnd();
            job.stops.push_back(HVStopScan(kCtrl, &handle_, 0));
            if (!JobIsRunning(Item())) break;
        }
        HVStopJob(kCtrl, &handle_);
        return job;
    }

    // The reading thread has written its last packet and ended its loop.
    void WaitForReaderEnd() {
        const auto until = std::chrono::steady_clock::now() + kPageTimeout;
        for (;;) {
            const bool finished = Item()->PageModeWait.Finished();
            if (finished) return;
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the reading thread did not end";
            std::this_thread::yield();
        }
    }

    // A page of the scenario as the device sends it.
    std::vector<uint8_t> SheetSide(uint32_t sheet, vscan::Side side) const {
        return vscan::SheetPage(scenario_.feeder, sheet, side, vscan::PageGeometry{kPixels, kRequestLines, 8})
            .All();
    }

    bool waitForReader_ = false;  // each page stop only after the reading thread has ended
    bool ShouldWaitForReader() const { return waitForReader_; }

    vscan::Scenario scenario_;
    DWORD handle_ = 0;
};

const std::vector<int64_t> kEndOfPage = {-2022};

TEST_F(ScanJob, ContinuousFeederScanDeliversEverySheet) {
    Open("job-continuous", "JC0001", 1);
    const JobResult job = Run(6);
    ASSERT_EQ(job.pages.size(), 4u);
    for (uint32_t sheet = 1; sheet <= 4; ++sheet) {
        SCOPED_TRACE(sheet);
        EXPECT_EQ(job.pages[sheet - 1].bytes, SheetSide(sheet, vscan::Side::Front));
        EXPECT_EQ(job.pages[sheet - 1].codes, kEndOfPage);
        EXPECT_EQ(job.stops[sheet - 1], 0);
    }
}

// The flatbed has no feeder: a continuous request scans its one page.
TEST_F(ScanJob, ContinuousFlatbedScanDeliversItsPage) {
    Open("job-continuous-flatbed", "JC0003", 0);
    const JobResult job = Run(3);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].bytes, SheetSide(1, vscan::Side::Front));
    EXPECT_EQ(job.pages[0].codes, kEndOfPage);
    EXPECT_EQ(job.stops, std::vector<long>{0});
}

// Both sides travel together; with one caller buffer each line holds the front line, then the
// rear line of the same place.
TEST_F(ScanJob, ContinuousDuplexDeliversBothSidesLineByLine) {
    Open("job-continuous-duplex", "JC0004", 4);
    const JobResult job = Run(4);
    ASSERT_EQ(job.pages.size(), 2u);
    for (uint32_t sheet = 1; sheet <= 2; ++sheet) {
        SCOPED_TRACE(sheet);
        const std::vector<uint8_t> front = SheetSide(sheet, vscan::Side::Front);
        const std::vector<uint8_t> rear = SheetSide(sheet, vscan::Side::Rear);
        std::vector<uint8_t> lines;
        for (uint32_t y = 0; y < kLines; ++y) {
            lines.insert(lines.end(), front.begin() + y * kPixels, front.begin() + (y + 1) * kPixels);
            lines.insert(lines.end(), rear.begin() + y * kPixels, rear.begin() + (y + 1) * kPixels);
        }
        const Page& page = job.pages[sheet - 1];
        ASSERT_EQ(page.bytes.size(), lines.size());
        EXPECT_TRUE(page.bytes == lines);
        EXPECT_EQ(page.codes, kEndOfPage);
        EXPECT_EQ(job.stops[sheet - 1], 0);
    }
    void* info = nullptr;
    ASSERT_EQ(HVRequestImageInfo(kCtrl, &handle_, &info), 0);
    const auto* record = static_cast<const IMAGEINFORMATION_VER200*>(info);
    EXPECT_EQ(record->Width, 2 * kPixels);
    EXPECT_EQ(record->Height, kLines);
    EXPECT_EQ(record->BytesPerLine, 2 * kPixels);
    HVMemFree(kCtrl, info);
}

// A jam on the second sheet ends that page's delivery with the jam; the page stop answers it also
// when the reading thread has ended before the stop.
TEST_F(ScanJob, PageStopAnswersTheStatusThatEndedTheDelivery) {
    Open("job-continuous-jam", "JC0002", 1);
    waitForReader_ = true;
    const JobResult job = Run(3);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[0].bytes, SheetSide(1, vscan::Side::Front));
    EXPECT_EQ(job.pages[0].codes, kEndOfPage);
    EXPECT_EQ(job.pages[1].codes, (std::vector<int64_t>{-2013}));
    EXPECT_EQ(job.stops, (std::vector<long>{0, -2013}));
}

}  // namespace

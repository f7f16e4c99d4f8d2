// JPEG jobs through the HV entries against the virtual scanner: a caller that asks for JPEG at 200 dpi
// of a model that compresses on the device gets its pages decoded, scaled and encoded again, front and
// back; an encoder that fails ends the page with its status and the next job scans; and a run of such
// jobs leaves no thread and no open file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "FolderEntries.h"
#include "HVInterface.h"
#include "HangGuard.h"
#include "LumetraEdition.h"
#include "PageCollector.h"
#include "device/CScannerManager.h"
#include "entries/hvscan.h"
#include "hv_scan_entries.h"

// Bytes the sanitizer's allocator holds for the process (ASan and TSan builds; null elsewhere).
extern "C" __attribute__((weak)) size_t __sanitizer_get_current_allocated_bytes();

// The edition's crop-and-encode entry, wrapped at link time (--wrap=JpegCrop): the next
// `g_failingStrips` strips handed to it fail as a broken encoder's would.
std::atomic<int> g_failingStrips{0};

extern "C" long __real_JpegCrop(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                                long* plStatus, unsigned long ulJFIFSize, long* plDesStripHeight);
extern "C" long __wrap_JpegCrop(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                                long* plStatus, unsigned long ulJFIFSize, long* plDesStripHeight) {
    int left = g_failingStrips.load();
    while (pSrc != nullptr && pDes == nullptr && left > 0 &&
           !g_failingStrips.compare_exchange_weak(left, left - 1)) {
    }
    if (pSrc != nullptr && pDes == nullptr && left > 0) {
        if (plStatus != nullptr) *plStatus = -1;
        return -1;
    }
    return __real_JpegCrop(pSrc, pDes, pNi, pulDesJFIFSize, plStatus, ulJFIFSize, plDesStripHeight);
}

namespace {

constexpr DWORD kCtrl = 0x0001246A;
constexpr uint32_t kPixels = 200;  // at 200 dpi
constexpr uint32_t kLines = 120;
constexpr uint16_t kAdfFront = 1;
constexpr uint16_t kAdfDuplex = 4;

using pagecollect::Collect;
using pagecollect::g_page;

class JpegJob : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(HVInitializeDriver(kCtrl), 0); }
    void TearDown() override { HVTerminateDriver(kCtrl); }

    void Open() {
        void* list = nullptr;
        DWORD count = 0;
        ASSERT_EQ(HVGetDeviceList(kCtrl, &list, &count), 0);
        for (const DEVLISTENTRY* e = static_cast<DEVLIST*>(list)->pFirst; e != nullptr; e = e->pNext)
            EXPECT_EQ(HVInitializeDevice(kCtrl, e->pDeviceName, &handle_), 0);
        HVMemFree(kCtrl, list);
        ASSERT_NE(handle_, 0u);
    }

    // One job of `pages` pages asking for JPEG gray or colour at 200 dpi; the pages it delivered.
    std::vector<std::vector<uint8_t>> Job(bool colour, uint16_t method, DWORD pages) {
        SCANPARAMETER_VER200 p = HvRasterRequest(kPixels, kLines, colour, pages);
        p.XRes = p.YRes = 200;
        p.Width = kPixels * 3 / 2;
        p.Length = kLines * 3 / 2;
        p.ScanMode = colour ? 0x05000004 : 0x06000002;
        p.Compression = 0x84;
        p.ScanMethod = method;
        std::vector<std::vector<uint8_t>> got;
        statuses_.clear();
        EXPECT_EQ(HVSetParameter(kCtrl, &handle_, &p), 0);
        EXPECT_EQ(HVStartJob(kCtrl, &handle_), 0);
        for (DWORD i = 0; i < pages + 1; ++i) {
            {
                std::lock_guard<std::mutex> hold(g_page.lock);
                g_page.bytes.clear();
                g_page.statuses.clear();
                g_page.done = false;
            }
            if (HVStartScan(kCtrl, &handle_, Collect, 0) != 0) break;
            {
                std::unique_lock<std::mutex> hold(g_page.lock);
                EXPECT_TRUE(g_page.ended.wait_for(hold, kHangGuard, [] { return g_page.done; }))
                    << "page " << i + 1;
                if (!g_page.bytes.empty()) got.push_back(g_page.bytes);
                statuses_.insert(statuses_.end(), g_page.statuses.begin(), g_page.statuses.end());
            }
            HVStopScan(kCtrl, &handle_, 0);
            if (!JobIsRunning(pManager->GetTargetScannerItem(handle_))) break;
        }
        HVStopJob(kCtrl, &handle_);
        return got;
    }

    DWORD handle_ = 0;
    std::vector<int64_t> statuses_;  // what the last job's callbacks reported
};

// The page as the edition decodes it: its size and channels.
struct Decoded {
    uint32_t width = 0, height = 0, bytesPerLine = 0;
};
Decoded Decode(std::vector<uint8_t> stream) {
    NIDATA ni{};
    void* out = nullptr;
    unsigned long size = stream.size();
    long status = 0;
    Decoded d;
    if (JpegDecoder(stream.data(), &out, &ni, &size, &status) == 0)
        d = {ni.InImage.Pixel, ni.InImage.Line, ni.InImage.BytesPerLine};
    FreeMemory(out);
    JpegDecoder(nullptr, nullptr, &ni, nullptr, &status);
    return d;
}

TEST_F(JpegJob, DuplexPagesComeAsJpegOfTheAskedSize) {
    Open();
    const std::vector<std::vector<uint8_t>> pages = Job(true, kAdfDuplex, 4);
    ASSERT_EQ(pages.size(), 4u);
    for (const std::vector<uint8_t>& page : pages) {
        ASSERT_GT(page.size(), 4u);
        EXPECT_EQ(page[0], 0xFF);
        EXPECT_EQ(page[1], 0xD8);
        EXPECT_EQ(page[page.size() - 2], 0xFF);
        EXPECT_EQ(page[page.size() - 1], 0xD9);
        EXPECT_LT(page.size(), kPixels * kLines * 3u) << "compressed";
        const Decoded d = Decode(page);
        EXPECT_EQ(d.width, kPixels);
        EXPECT_EQ(d.height, kLines);
        EXPECT_EQ(d.bytesPerLine, kPixels * 3);
    }
}

// A strip the encoder cannot take ends the page with -2999: no JPEG of it, the control packets after it
// still pass (the page and the job end, nothing hangs); the next job's pages are whole.
TEST_F(JpegJob, AnEncoderFailureEndsThePageAndTheNextJobScans) {
    Open();
    g_failingStrips = 1;
    const std::vector<std::vector<uint8_t>> failed = Job(true, kAdfFront, 1);
    EXPECT_EQ(g_failingStrips, 0);
    EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), -2999), statuses_.end());
    for (const std::vector<uint8_t>& page : failed) EXPECT_EQ(Decode(page).height, 0u) << "no JPEG page";
    const std::vector<std::vector<uint8_t>> next = Job(true, kAdfFront, 1);
    ASSERT_EQ(next.size(), 1u);
    const Decoded d = Decode(next[0]);
    EXPECT_EQ(d.width, kPixels);
    EXPECT_EQ(d.height, kLines);
    EXPECT_EQ(std::find(statuses_.begin(), statuses_.end(), -2999), statuses_.end());
}

// 50 JPEG jobs, gray and colour: threads, open files and (in the sanitizer builds) the heap are as
// after the first two; the leak check at exit of the sanitizer build finds nothing unreachable.
TEST_F(JpegJob, FiftyJobsLeaveNothingBehind) {
    Open();
    // The first jobs start what lives as long as the driver and size the callback's page buffer.
    ASSERT_EQ(Job(false, kAdfFront, 1).size(), 1u);
    ASSERT_EQ(Job(true, kAdfFront, 1).size(), 1u);
    auto heap = [] {
        return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
    };
    const size_t threads = FolderEntries("/proc/self/task"), files = FolderEntries("/proc/self/fd"),
                 bytes = heap();
    for (int job = 0; job < 50; ++job) {
        SCOPED_TRACE(job);
        const std::vector<std::vector<uint8_t>> pages = Job(job % 2 == 1, kAdfFront, 1);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(Decode(pages[0]).height, kLines);
    }
    EXPECT_EQ(FolderEntries("/proc/self/task"), threads);
    EXPECT_EQ(FolderEntries("/proc/self/fd"), files);
    // The heap varies by a few hundred bytes from job to job (the USB layer's transfers); a page's
    // worth per job, or any block per job, adds up to more over 50 jobs.
    EXPECT_LT(heap(), bytes + 16384);
}

}  // namespace

// An IR/UV job through the HV entries against the virtual scanner: the device sends per sheet the normal
// image and the combined one, the caller gets the normal, the IR and the UV image of every sheet.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "HVInterface.h"
#include "HangGuard.h"
#include "PageCollector.h"
#include "SheetFeeder.h"
#include "device/CScannerManager.h"
#include "entries/hvscan.h"
#include "hv_scan_entries.h"

namespace {

// The control ID passed to each HV call of the test; the handle from HVInitializeDevice is only
// used together with it.
constexpr DWORD kCtrl = 0x00012469;
constexpr uint32_t kPixels = 64;
constexpr uint32_t kLines = 40;
constexpr uint32_t kIrUvColour = 0x0A000004;

using pagecollect::Collect;
using pagecollect::g_page;

// Runs the job as a caller would: list and open the device, set the parameters, then one
// HVStartScan and HVStopScan per image until the job stops. The expected images are rebuilt
// afterwards from the same scenario the device was loaded from, so no stored pictures are needed.
TEST(IrUvJob, TwoSheetsGiveNormalIrAndUvImagesInTurn) {
    ASSERT_EQ(HVInitializeDriver(kCtrl), 0);
    const vscan::Scenario scenario = vscan::LoadScenario(std::string(SCAN_JOB_SCENARIOS) + "/job-iruv.vscan");
    void* list = nullptr;
    DWORD count = 0;
    DWORD handle = 0;
    ASSERT_EQ(HVGetDeviceList(kCtrl, &list, &count), 0);
    // Each listed device is opened and the handle of the last one is kept. The names live in the
    // list, so it is freed only after the loop.
    for (const DEVLISTENTRY* e = static_cast<DEVLIST*>(list)->pFirst; e != nullptr; e = e->pNext)
        EXPECT_EQ(HVInitializeDevice(kCtrl, e->pDeviceName, &handle), 0);
    HVMemFree(kCtrl, list);
    ASSERT_NE(handle, 0u);
    SCANPARAMETER_VER200 p = HvRasterRequest(kPixels, kLines, 1, 0);
    p.ScanMode = kIrUvColour;
    ASSERT_EQ(HVSetParameter(kCtrl, &handle, &p), 0);
    ASSERT_EQ(HVStartJob(kCtrl, &handle), 0);
    struct Page {
        std::vector<uint8_t> bytes;
        uint32_t mode = 0, bytesPerLine = 0;
    };
    std::vector<Page> pages;
    // Eight rounds leave room beyond the six expected images, so a job that delivers too many
    // fails the size check below instead of being cut off unnoticed.
    for (int i = 0; i < 8; ++i) {
        {
            // The shared page is emptied before the scan starts; a done flag left from the last
            // image would end the next wait at once.
            std::lock_guard<std::mutex> hold(g_page.lock);
            g_page.bytes.clear();
            g_page.done = false;
        }
        if (HVStartScan(kCtrl, &handle, Collect, 0) != 0) break;
        {
            std::unique_lock<std::mutex> hold(g_page.lock);
            // The predicate also covers a page that finished before the wait began, when the
            // notification has already passed.
            ASSERT_TRUE(g_page.ended.wait_for(hold, kHangGuard, [] { return g_page.done; }))
                << "page " << i + 1;
            pages.push_back({g_page.bytes});
        }
        // The record comes from the driver: the needed fields are copied out before HVMemFree
        // takes it back.
        void* info = nullptr;
        ASSERT_EQ(HVRequestImageInfo(kCtrl, &handle, &info), 0);
        const auto* record = static_cast<const IMAGEINFORMATION_VER200*>(info);
        pages.back().mode = record->ScanMode;
        pages.back().bytesPerLine = record->BytesPerLine;
        HVMemFree(kCtrl, info);
        HVStopScan(kCtrl, &handle, 0);
        if (!JobIsRunning(pManager->GetTargetScannerItem(handle))) break;
    }
    HVStopJob(kCtrl, &handle);
    HVTerminateDriver(kCtrl);
    ASSERT_EQ(pages.size(), 6u);
    for (uint32_t sheet = 1; sheet <= 2; ++sheet) {
        SCOPED_TRACE(sheet);
        const vscan::PageImage normal = vscan::SheetPage(scenario.feeder, sheet, vscan::Side::Front,
                                                         vscan::PageGeometry{kPixels, kLines, 24});
        const std::vector<uint8_t> combined = vscan::PageImage::Combined(normal).All();
        std::vector<uint8_t> ir, uv;
        // A combined pixel has three bytes; 64 x 40 pixels give 2560 bytes for each of the two
        // planes.
        for (size_t i = 0; i + 3 <= combined.size(); i += 3) {
            ir.push_back(combined[i + 1]);
            uv.push_back(combined[i + 2]);
        }
        // Images lie in groups of three per sheet: sheet 2 starts at index 3 * (2 - 1) = 3 and
        // takes pages 3 to 5.
        const Page* three = &pages[3 * (sheet - 1)];
        EXPECT_EQ(three[0].bytes.size(), normal.Size()) << "the normal image";
        EXPECT_TRUE(three[1].bytes == ir) << "the IR image: byte 1 of the combined pixels";
        EXPECT_TRUE(three[2].bytes == uv) << "the UV image: byte 2 of the combined pixels";
        EXPECT_EQ(three[1].bytesPerLine, kPixels);
        EXPECT_EQ(three[1].mode, ScanModeOfModeBits(1024)) << "the IR image's mode bits";
        EXPECT_EQ(three[2].mode, ScanModeOfModeBits(2048)) << "the UV image's mode bits";
        EXPECT_NE(three[1].mode, three[2].mode);
    }
}

}  // namespace

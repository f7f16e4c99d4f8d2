// A test under vscan-run that opens one virtual scanner through the HV entries, follows its journal
// and runs single pages through the page callback.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HVInterface.h"
#include "HangGuard.h"
#include "Journal.h"
#include "VscanJournal.h"
#include "device/CScannerManager.h"
#include "transport/IoObject.h"

namespace device_job {

// What the page callback collected of the last page; the callback runs on the delivery thread.
struct PageRecorder {
    std::mutex lock;
    std::condition_variable ended;
    std::vector<uint8_t> bytes;
    std::vector<int64_t> codes;
    bool done = false;
};
inline PageRecorder g_page;

inline long RecordPiece(DWORD, void*, void* data, DWORD size, long, long, STATUSLIST_VER200* list) {
    std::lock_guard<std::mutex> hold(g_page.lock);
    if (data != nullptr && size != 0 && size != 0xFFFFFFFF) {
        const auto* b = static_cast<const uint8_t*>(data);
        g_page.bytes.insert(g_page.bytes.end(), b, b + size);
    }
    for (int64_t code : list->Status) {
        if (code != 0) g_page.codes.push_back(code);
    }
    if (!g_page.codes.empty()) {
        g_page.done = true;
        g_page.ended.notify_all();
    }
    return 0;
}

inline uint16_t DataTypeOf(const vscan::JournalEntry& e) {
    return static_cast<uint16_t>(e.cdb[3] << 8 | e.cdb[4]);
}

class DeviceJob : public ::testing::Test {
  protected:
    static constexpr DWORD kCtrl = 0x00014242;

    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        ASSERT_EQ(HVInitializeDriver(kCtrl), 0);
    }
    void TearDown() override { HVTerminateDriver(kCtrl); }

    // Opens the device of the scenario `device` whose serial is `serial`.
    void Open(const char* device, const char* serial) {
        device_ = device;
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
        Mark();
    }
    CScannerManagerScannerItem* Item() const { return pManager->GetTargetScannerItem(handle_); }
    void Mark() { mark_ = JournalOf(device_).size(); }
    std::vector<vscan::JournalEntry> Since() const {
        std::vector<vscan::JournalEntry> all = JournalOf(device_);
        return std::vector<vscan::JournalEntry>(all.begin() + static_cast<long>(std::min(mark_, all.size())),
                                                all.end());
    }
    // The data blocks sent since the mark, with their data types, in order; `only` keeps those types.
    std::vector<std::pair<uint16_t, vscan::Bytes>> Sends(const std::vector<uint16_t>& only = {}) const {
        std::vector<std::pair<uint16_t, vscan::Bytes>> out;
        for (const vscan::JournalEntry& e : Since()) {
            if (e.cdb[0] != kOpSend) continue;
            const uint16_t type = DataTypeOf(e);
            if (only.empty() || std::find(only.begin(), only.end(), type) != only.end())
                out.emplace_back(type, e.data);
        }
        return out;
    }
    // Starts a page with `start` (HVStartScan or HVStartRead with the recorder) and waits for its
    // end; the start's result.
    template <typename Start>
    long Page(Start start) {
        {
            std::lock_guard<std::mutex> hold(g_page.lock);
            g_page.bytes.clear();
            g_page.codes.clear();
            g_page.done = false;
        }
        const long started = start();
        if (started != 0) return started;
        std::unique_lock<std::mutex> hold(g_page.lock);
        EXPECT_TRUE(g_page.ended.wait_for(hold, kHangGuard, [] { return g_page.done; })) << "no end of page";
        return 0;
    }

    std::string device_;
    DWORD handle_ = 0;
    size_t mark_ = 0;
};

}  // namespace device_job

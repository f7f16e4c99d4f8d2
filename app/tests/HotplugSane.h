// A SANE that lists given devices and records opens; opens can be made to fail.
#pragma once

#include <QStringList>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "SaneApi.h"

// Serves a device list built from strings it owns and records what the code under test asks of it.
// setDevices fills the strings, then the SANE records that point into them, then the null-ended
// pointer array that getDevices hands out. open logs the name first and decides the result
// afterwards. One lock guards the list and the log; the switches and the counter are atomics, so a
// test can use them while another thread calls in.
class HotplugSane final : public SaneApi {
  public:
    struct Dev {
        std::string name, vendor, model;
    };
    explicit HotplugSane(std::vector<Dev> devs = {}) { setDevices(std::move(devs)); }

    // Replaces the strings and records behind every pointer that an earlier getDevices gave out,
    // so those pointers must not be used after this call.
    void setDevices(std::vector<Dev> devs) {
        std::lock_guard<std::mutex> l(m_lock);
        m_devs = std::move(devs);
        m_records.clear();
        m_list.clear();
        for (const Dev& d : m_devs)
            m_records.push_back(SANE_Device{d.name.c_str(), d.vendor.c_str(), d.model.c_str(), "scanner"});
        // Addresses are taken only once m_records is complete, because a push_back that grows the
        // vector would move the records.
        for (SANE_Device& r : m_records) m_list.push_back(&r);
        // SANE ends a device list with a null pointer, so an empty list is a single null entry.
        m_list.push_back(nullptr);
    }
    QStringList opened() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_opened;
    }

    std::atomic<bool> failOpens{false};
    std::atomic<bool> exited{false};
    std::atomic<int> callsAfterExit{0};

    SANE_Status init(SANE_Int*) override { return SANE_STATUS_GOOD; }
    void exit() override { exited = true; }
    SANE_Status getDevices(const SANE_Device*** list, SANE_Bool) override {
        callsAfterExit += exited ? 1 : 0;
        std::lock_guard<std::mutex> l(m_lock);
        *list = m_list.data();
        return SANE_STATUS_GOOD;
    }
    SANE_Status open(const char* name, SANE_Handle* h) override {
        callsAfterExit += exited ? 1 : 0;
        std::lock_guard<std::mutex> l(m_lock);
        // Logged before the failure check, so refused attempts show up in opened() too.
        m_opened << QString::fromUtf8(name);
        // A refused open leaves *h untouched. A good one derives a non-null handle from the log's
        // size, so each differs: 0x101 if it is the first logged open, 0x102 for the second.
        if (failOpens) return SANE_STATUS_DEVICE_BUSY;
        *h = reinterpret_cast<SANE_Handle>(static_cast<quintptr>(0x100 + m_opened.size()));
        return SANE_STATUS_GOOD;
    }
    SANE_Status start(SANE_Handle) override { return SANE_STATUS_NO_DOCS; }
    SANE_Status getParameters(SANE_Handle, SANE_Parameters*) override { return SANE_STATUS_INVAL; }
    SANE_Status read(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int* len) override {
        *len = 0;
        return SANE_STATUS_EOF;
    }
    void cancel(SANE_Handle) override {}
    const SANE_Option_Descriptor* optionDescriptor(SANE_Handle, SANE_Int) override { return nullptr; }
    SANE_Status controlOption(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) override {
        return SANE_STATUS_UNSUPPORTED;
    }
    const char* strstatus(SANE_Status) override { return "hotplug"; }

  private:
    std::mutex m_lock;  // visible to the thread checker, unlike QMutex
    std::vector<Dev> m_devs;
    std::vector<SANE_Device> m_records;
    std::vector<const SANE_Device*> m_list;
    QStringList m_opened;
};

// A page callback for jobs through the HV entries: it gathers the page's bytes on the driver's delivery
// thread and signals the page's end, the call with a non-zero status, keeping the statuses it gave.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "HVInterface.h"

namespace pagecollect {

struct Delivered {
    std::mutex lock;
    std::condition_variable ended;
    std::vector<uint8_t> bytes;
    std::vector<int64_t> statuses;  // the non-zero ones, in order
    bool done = false;
};
inline Delivered g_page;

inline long Collect(DWORD, void*, void* data, DWORD size, long, long, STATUSLIST_VER200* list) {
    std::lock_guard<std::mutex> hold(g_page.lock);
    if (data != nullptr && size != 0 && size != 0xFFFFFFFF) {
        const auto* b = static_cast<const uint8_t*>(data);
        g_page.bytes.insert(g_page.bytes.end(), b, b + size);
    }
    for (int64_t code : list->Status) {
        if (code != 0) g_page.statuses.push_back(code);
        g_page.done = g_page.done || code != 0;
    }
    if (g_page.done) g_page.ended.notify_all();
    return 0;
}

}  // namespace pagecollect

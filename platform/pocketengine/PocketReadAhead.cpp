// The read-ahead queue: helpers take the first crop nobody reads yet, from the caller's next one on, and
// read it with the lead the caller last published; the caller takes their readings or reads a crop itself.
#include "PocketReadAhead.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace pocket {

size_t ReadersAllowed(size_t most) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp<size_t>(static_cast<size_t>(std::max(cpus, 1)), 1, std::max<size_t>(most, 1));
}

void ReadAhead::Start(size_t helpers, const ReaderMaker& maker) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_helpers.empty()) return;
    _stop = false;
    for (size_t i = 0; i < helpers; ++i) _helpers.emplace_back([this, maker] { Help(maker); });
}

void ReadAhead::Queue(std::vector<Crop> crops, size_t lead) {
    std::lock_guard<std::mutex> lock(_mutex);
    _queue.clear();
    for (Crop& crop : crops) {
        auto entry = std::make_shared<Entry>();
        entry->crop = std::move(crop);
        _queue.push_back(std::move(entry));
    }
    _next = 0;
    _lead = lead;
    _work.notify_all();
}

bool ReadAhead::Take(const Crop& crop, const Reader& own, Readings* readings) {
    std::unique_lock<std::mutex> lock(_mutex);
    size_t i = _next;
    while (i < _queue.size() && !(_queue[i]->crop == crop)) ++i;
    if (i == _queue.size()) {
        _queue.clear();
        _next = 0;
        return false;
    }
    const std::shared_ptr<Entry> entry = _queue[i];
    _next = i + 1;
    if (entry->state == State::kWaiting) {
        entry->state = State::kCaller;
        return false;
    }
    // While a helper reads it, the caller reads a later crop as a helper would.
    while (entry->state != State::kRead) {
        const std::shared_ptr<Entry> later = FirstWaiting();
        if (later) {
            ReadEntry(later, own, &lock);
        } else {
            _read.wait(lock);
        }
    }
    *readings = std::move(entry->readings);
    _queue[i].reset();
    return true;
}

void ReadAhead::SetLead(size_t lead) {
    std::lock_guard<std::mutex> lock(_mutex);
    _lead = lead;
}

void ReadAhead::Stop() {
    std::vector<std::thread> helpers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
        _queue.clear();
        _next = 0;
        helpers.swap(_helpers);
    }
    _work.notify_all();
    for (std::thread& helper : helpers) helper.join();
}

size_t ReadAhead::Helpers() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _helpers.size();
}

std::shared_ptr<ReadAhead::Entry> ReadAhead::FirstWaiting() const {
    for (size_t i = _next; i < _queue.size(); ++i) {
        if (_queue[i] && _queue[i]->state == State::kWaiting) return _queue[i];
    }
    return nullptr;
}

void ReadAhead::ReadEntry(const std::shared_ptr<Entry>& entry, const Reader& reader,
                          std::unique_lock<std::mutex>* lock) {
    entry->state = State::kHelper;
    const size_t lead = _lead;
    lock->unlock();
    // The crop is not changed while it is queued; the entry stays alive while its reader holds it.
    Readings readings = reader(entry->crop, lead);
    lock->lock();
    entry->readings = std::move(readings);
    entry->state = State::kRead;
    _read.notify_all();
}

void ReadAhead::Help(const ReaderMaker& maker) {
    pthread_setname_np(pthread_self(), kHelperName);
    Reader reader;
    {
        static std::mutex making;
        std::lock_guard<std::mutex> one_at_a_time(making);
        reader = maker();
    }
    if (!reader) return;
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        std::shared_ptr<Entry> entry;
        _work.wait(lock, [&] { return _stop || (entry = FirstWaiting()) != nullptr; });
        if (_stop) return;
        ReadEntry(entry, reader, &lock);
    }
}

}  // namespace pocket

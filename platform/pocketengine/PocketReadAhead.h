// Lines read ahead by helper threads, each with recognisers of its own, while the caller reads its lines one
// after another: a helper's readings of a crop stand in for the caller's own, which read the same crop alike.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "PocketLine.h"

namespace pocket {

// A gray crop of a line on its white margin; page x is crop x + shift.
struct Crop {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int shift = 0;
    bool operator==(const Crop& other) const {
        return width == other.width && height == other.height && shift == other.shift &&
               pixels == other.pixels;
    }
};

// One language's reading of a crop: symbols in page x and the mean confidence (-1: no reading).
struct Reading {
    std::vector<Symbol> symbols;
    int confidence = -1;
};

// Readings of a crop by language index and raw-line mode.
using ReadingKey = std::pair<size_t, bool>;
using Readings = std::map<ReadingKey, Reading>;

// The name of the helper threads.
constexpr char kHelperName[] = "pocket-helper";

// Readers the process may run at once: the processors it may use, at most `most`.
size_t ReadersAllowed(size_t most);

class ReadAhead {
  public:
    // Reads a crop as the caller would with `lead` leading, handing back every reading it made; each
    // reader is used by its one helper thread alone.
    using Reader = std::function<Readings(const Crop& crop, size_t lead)>;

    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { Stop(); }

    // Makes a helper's reader on the helper's thread, one helper at a time; an empty reader ends the helper.
    using ReaderMaker = std::function<Reader()>;

    // Starts `helpers` helper threads, each with a reader of its own from `maker`; ignored while helpers
    // run.
    void Start(size_t helpers, const ReaderMaker& maker);
    // Replaces the queue with `crops`, in the order the caller will ask for them.
    void Queue(std::vector<Crop> crops, size_t lead);
    // The caller's next crop: true with the readings a helper made of it; false when the caller reads it
    // itself. While a helper reads it, the caller reads later crops with `own` as a helper would. Queued
    // crops before it are dropped; a crop not queued empties the queue.
    bool Take(const Crop& crop, const Reader& own, Readings* readings);
    // The language that leads the caller's next line, for the helpers' next crops.
    void SetLead(size_t lead);
    // Empties the queue, ends the helpers and drops their readers.
    void Stop();
    size_t Helpers() const;

  private:
    enum class State { kWaiting, kHelper, kCaller, kRead };
    struct Entry {
        Crop crop;
        State state = State::kWaiting;
        Readings readings;
    };
    std::shared_ptr<Entry> FirstWaiting() const;  // from the caller's next entry on
    // Reads a waiting entry with `reader`, the lock released meanwhile.
    void ReadEntry(const std::shared_ptr<Entry>& entry, const Reader& reader,
                   std::unique_lock<std::mutex>* lock);
    void Help(const ReaderMaker& maker);

    mutable std::mutex _mutex;
    std::condition_variable _work;  // a waiting entry or the stop
    std::condition_variable _read;  // an entry read by a helper
    std::vector<std::shared_ptr<Entry>> _queue;
    size_t _next = 0;  // the caller's next entry
    size_t _lead = 0;
    bool _stop = false;
    std::vector<std::thread> _helpers;
};

}  // namespace pocket

// The journal of every command a virtual scanner received, for tests to check.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Bytes.h"

namespace vscan {

enum class DataDirection { None, In, Out };

struct JournalEntry {
    uint64_t seq = 0;  // 1 for the first command since attach
    std::array<uint8_t, 12> cdb{};
    uint8_t cdbLength = 12;  // the command block's bytes: 12 (HV) or 10 (classic)
    DataDirection direction = DataDirection::None;
    uint32_t length = 0;  // data bytes of the data phase
    Bytes data;           // the data phase, cut to kMaxJournalData bytes
    uint64_t digest = 0;  // Digest64 of the whole data phase
    Bytes status;         // status bytes sent (empty: none)
    std::string fault;    // "" or the fault that fired, e.g. "stall(data)"
};

class Journal {
  public:
    static constexpr size_t kMaxJournalData = 4096;

    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Also writes each entry as one line to `path` (0600, replaced if present), flushed at once.
    // From then on the entries and notes live in the file only, so that memory stays flat however
    // long the device runs; Entries() and Notes() read them back from it (earlier ones are not in it).
    bool OpenFile(const std::string& path, std::string* error);

    void Add(JournalEntry entry);
    // Notes a fault that shows after the command was journalled (an unplug mid-transfer).
    void AmendLastFault(const std::string& fault);
    std::vector<JournalEntry> Entries() const;
    // Device events between commands (sheets, pages, stored blocks): lines "note=<text>" in the
    // file, e.g. "note=page-end sheet=1 side=front bytes=8700 hash=<16 hex> mark=eop".
    void Note(const std::string& text);
    std::vector<std::string> Notes() const;
    static std::vector<std::string> ReadNotes(const std::string& path);

    // One line: seq=1 cdb=<24 hex, or 20 for a 10-byte block> dir=in|out|none len=N data=<hex> digest=<16
    // hex> status=<hex> fault=<text>
    static std::string Format(const JournalEntry& e);
    // Parses a line written by Format; false on a malformed line.
    static bool Parse(const std::string& line, JournalEntry* e);
    static std::vector<JournalEntry> ReadFile(const std::string& path);

  private:
    void WriteLine(const std::string& line);

    mutable std::mutex mutex_;
    std::vector<JournalEntry> entries_;  // without a file; with one only the last, for amendments
    std::vector<std::string> notes_;     // without a file
    FILE* file_ = nullptr;
    std::string path_;
};

}  // namespace vscan

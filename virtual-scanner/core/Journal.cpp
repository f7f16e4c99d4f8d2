/*
 * Records commands and device notes, in memory at first and as text lines in a file once one is
 * open. file_ decides which store is used, and the public non-static calls on an entry or note
 * lock mutex_ before they touch either. Format and Parse mirror each other, so entries read back
 * from the file match those written. A change to one needs the same change in the other.
 */
#include "Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vscan {

Journal::~Journal() {
    if (file_) std::fclose(file_);
}

bool Journal::OpenFile(const std::string& path, std::string* error) {
    // The open fails if the last part of the path is a symbolic link. Mode 0600 counts when the
    // file is created; an existing file is emptied and keeps its mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    // A line (up to 8 KiB of data in hex) leaves in one write when it is flushed.
    std::setvbuf(f, nullptr, _IOFBF, 64 << 10);
    // The lock is taken once the new stream is ready, so a failed open leaves the current journal
    // as it was.
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = f;
    path_ = path;
    return true;
}

// The caller must hold mutex_, which cannot be locked twice by one thread. The flush lets Entries
// and Notes find the line when they open the file by path.
void Journal::WriteLine(const std::string& line) {
    if (!file_) return;
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

void Journal::Add(JournalEntry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a file, just the newest entry stays in memory, for AmendLastFault to extend.
    if (file_) entries_.clear();
    entries_.push_back(std::move(entry));
    WriteLine(Format(entries_.back()));
}

void Journal::AmendLastFault(const std::string& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.empty()) return;
    JournalEntry& e = entries_.back();
    // Faults add up with commas: "stall(data)" and then "unplug" give "stall(data),unplug".
    e.fault = e.fault.empty() ? fault : e.fault + "," + fault;
    // The file is append-only: a repeated line with the same seq supersedes the earlier one.
    WriteLine(Format(e));
}

// The text must hold no line break, because ReadNotes takes one line per note.
void Journal::Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_)
        WriteLine("note=" + text);
    else
        notes_.push_back(text);
}

std::vector<std::string> Journal::Notes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reading under the lock keeps another thread from adding a line halfway through.
    return file_ ? ReadNotes(path_) : notes_;
}

std::vector<std::string> Journal::ReadNotes(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("note=", 0) == 0) out.push_back(line.substr(5));
    return out;
}

std::vector<JournalEntry> Journal::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_ ? ReadFile(path_) : entries_;
}

static const char* DirectionName(DataDirection d) {
    return d == DataDirection::In ? "in" : d == DataDirection::Out ? "out" : "none";
}

// Parse splits at white space, so the fault text must contain none. An empty fault is written as
// "-", while empty data leaves a bare "data=", which still counts as a word.
std::string Journal::Format(const JournalEntry& e) {
    char digest[17];
    // Sixteen hex digits and the closing zero fill the 17 bytes.
    std::snprintf(digest, sizeof digest, "%016" PRIx64, e.digest);
    std::string line = "seq=" + std::to_string(e.seq) +
                       " cdb=" + ToHex(e.cdb.data(), std::min<size_t>(e.cdbLength, e.cdb.size())) +
                       " dir=" + DirectionName(e.direction) + " len=" + std::to_string(e.length) +
                       " data=" + ToHex(e.data) + " digest=" + digest + " status=" + ToHex(e.status) +
                       " fault=" + (e.fault.empty() ? "-" : e.fault);
    return line;
}

// The words may come in a different order. The result is built in r, so *e stays unchanged on
// failure.
bool Journal::Parse(const std::string& line, JournalEntry* e) {
    std::istringstream in(line);
    std::string word;
    JournalEntry r;
    int seen = 0;
    while (in >> word) {
        // Splits at the first '=', so a value such as "unplug(after=512)" stays whole.
        size_t eq = word.find('=');
        if (eq == std::string::npos) return false;
        std::string k = word.substr(0, eq), v = word.substr(eq + 1);
        if (k == "seq") {
            auto n = ParseNumber(v);
            if (!n) return false;
            r.seq = *n;
        } else if (k == "cdb") {
            auto b = FromHex(v);
            if (!b || (b->size() != 12 && b->size() != 10)) return false;
            r.cdbLength = static_cast<uint8_t>(b->size());
            std::memcpy(r.cdb.data(), b->data(), b->size());
        } else if (k == "dir") {
            if (v != "in" && v != "out" && v != "none") return false;
            r.direction = v == "in"    ? DataDirection::In
                          : v == "out" ? DataDirection::Out
                                       : DataDirection::None;
        } else if (k == "len") {
            auto n = ParseNumber(v);
            if (!n) return false;
            r.length = *n;
        } else if (k == "data" || k == "status") {
            auto b = FromHex(v);
            if (!b) return false;
            (k == "data" ? r.data : r.status) = *b;
        } else if (k == "digest") {
            char* end = nullptr;
            r.digest = std::strtoull(v.c_str(), &end, 16);
            if (v.size() != 16 || *end) return false;
        } else if (k == "fault") {
            r.fault = v == "-" ? "" : v;
        } else {
            return false;
        }
        ++seen;
    }
    // Format writes eight words; a line cut off before its last word fails here.
    if (seen != 8) return false;
    *e = std::move(r);
    return true;
}

std::vector<JournalEntry> Journal::ReadFile(const std::string& path) {
    std::vector<JournalEntry> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        JournalEntry e;
        // Note lines fail to parse on their unknown key and are skipped, so a note between an
        // entry and its amended copy does not keep the two apart.
        if (!Parse(line, &e)) continue;
        // The later line with the same seq carries the full fault list, so it replaces the earlier
        // one. A file that cannot be opened gives an empty list.
        if (!out.empty() && out.back().seq == e.seq)
            out.back() = std::move(e);
        else
            out.push_back(std::move(e));
    }
    return out;
}

}  // namespace vscan

// What a test under vscan-run reads of its virtual scanners: the environment and the journals.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Journal.h"

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

inline std::string JournalPath(const std::string& device) {
    return Env("VSCAN_JOURNAL_DIR") + "/" + device + ".journal";
}

// Every command the named device received since it was attached.
inline std::vector<vscan::JournalEntry> JournalOf(const std::string& device) {
    return vscan::Journal::ReadFile(JournalPath(device));
}

// The journal's lines in order: "reset" for a device reset, the operation code (two hex digits) of
// each command.
inline std::vector<std::string> JournalEvents(const std::string& device) {
    std::vector<std::string> events;
    std::ifstream in(JournalPath(device));
    std::string line;
    while (std::getline(in, line)) {
        if (line == "note=usb-reset") events.push_back("reset");
        if (line.rfind("seq=", 0) == 0) events.push_back(line.substr(line.find("cdb=") + 4, 2));
    }
    return events;
}

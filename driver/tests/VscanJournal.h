// What a test under vscan-run reads of its virtual scanners: the environment and the journals.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "Journal.h"

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Every command the named device received since it was attached.
inline std::vector<vscan::JournalEntry> JournalOf(const std::string& device) {
    return vscan::Journal::ReadFile(Env("VSCAN_JOURNAL_DIR") + "/" + device + ".journal");
}

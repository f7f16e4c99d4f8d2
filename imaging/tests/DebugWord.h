// Sets the library's debug word and folder for one test and restores them afterwards.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/debug.h"

class ScopedDebugWord {
  public:
    explicit ScopedDebugWord(uint32_t word, const char* folder = nullptr) : saved_(nDebugLevel) {
        memcpy(savedPath_, DebugPath, sizeof savedPath_);
        nDebugLevel = word;
        if (folder != nullptr) SetFixedFolder(folder);
    }
    ~ScopedDebugWord() {
        nDebugLevel = saved_;
        memcpy(DebugPath, savedPath_, sizeof savedPath_);
    }
    ScopedDebugWord(const ScopedDebugWord&) = delete;
    ScopedDebugWord& operator=(const ScopedDebugWord&) = delete;

  private:
    uint32_t saved_;
    char savedPath_[kDebugPathSize];
};

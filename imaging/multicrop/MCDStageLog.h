// Entry, exit and run-time lines of the multi-document routines, at level 2 and the timing level.
#pragma once

#include <cstdint>

#include "core/debug.h"

class MCDStageLog {
  public:
    // Logs "=>In <function> <tag>"; `file` is the routine's source file.
    MCDStageLog(const char* function, const char* tag, const char* file)
        : function_(function), tag_(tag), file_(file) {
        MGetTickCount(&start_);
        MDBG(2, "", "", "\n =>In %s <%s> \n [%s:%d]  \n", function_, tag_, file_, __LINE__);
    }
    // Logs "<=Out" and the milliseconds since the entry line.
    void Out() const {
        MDBG(2, "", "", "\n <=Out %s <%s> \n [%s:%d]  \n", function_, tag_, file_, __LINE__);
        uint64_t end = start_;
        MGetTickCount(&end);
        MDBG(kLevelTiming, "", "", "\n[%s:%d] Time=%ld ms\n", file_, __LINE__,
             static_cast<long>(end - start_));
    }

  private:
    const char* function_;
    const char* tag_;
    const char* file_;
    uint64_t start_ = 0;
};

// The command protocol of a scanner model, free of any transport.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Bytes.h"
#include "Journal.h"

namespace vscan {

using Cdb = std::array<uint8_t, 12>;

// What the device does with a command block as it arrives.
struct CommandPlan {
    uint32_t dataOutLength = 0;              // bytes the host sends next (0: none)
    bool stallCommand = false;               // the command's control transfer stalls
    bool unplugAtCommand = false;            // the device goes away instead of taking the command
    bool stallDataOut = false;               // the data-out phase stalls
    std::optional<uint32_t> unplugAfterOut;  // the device goes away after this many data-out bytes
};

// What the device answers once the command (and its data) is in.
struct Response {
    Bytes data;                             // data-in phase, exactly the length the command asks for
    Bytes status;                           // status phase (3 bytes unless a fault says otherwise)
    bool stallData = false;                 // the data-in phase stalls (no data, no status)
    bool stallStatus = false;               // the status phase stalls
    std::optional<uint32_t> unplugAfterIn;  // the device goes away after this many data-in bytes
};

class Personality {
  public:
    virtual ~Personality() = default;
    // A command block arrived; the plan says whether data follows.
    virtual CommandPlan Begin(const Cdb& cdb) = 0;
    // The data-out phase (empty when the plan had none) is in; the answer.
    virtual Response Finish(const Bytes& dataOut) = 0;
    // A report for the interrupt-in endpoint, if one is pending.
    virtual std::optional<Bytes> NextInterruptReport() = 0;
    virtual void QueueInterruptReport(const Bytes& report) = 0;
    virtual bool InterruptReportPending() const = 0;

    // Begin and Finish in one step, for in-process use.
    Response Exchange(const Cdb& cdb, const Bytes& dataOut = {}) {
        Begin(cdb);
        return Finish(dataOut);
    }
};

}  // namespace vscan

// The command protocol of a scanner model, free of any transport.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Bytes.h"
#include "Journal.h"
#include "RuleSet.h"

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

// Journals one command exchange: the data phase (out when the plan had one, else what came in, none
// when it stalled), the status sent and the faults that fired.
inline void JournalExchange(Journal& journal, uint64_t seq, const Cdb& cdb, uint8_t cdbLength,
                            uint32_t dataOutLength, const Bytes& dataOut, const Response* r,
                            const std::string& fault) {
    JournalEntry e;
    e.seq = seq;
    e.cdb = cdb;
    e.cdbLength = cdbLength;
    const Bytes* data = nullptr;
    if (dataOutLength > 0) {
        e.direction = DataDirection::Out;
        e.length = dataOutLength;
        data = &dataOut;
    } else if (r && !r->data.empty()) {
        e.direction = DataDirection::In;
        e.length = static_cast<uint32_t>(r->data.size());
        if (!r->stallData) data = &r->data;  // a stalled data phase sends nothing
    }
    if (data) {
        e.data.assign(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(data->size(), Journal::kMaxJournalData)));
        e.digest = Digest64(data->data(), data->size());
    }
    if (r && !r->stallStatus) e.status = r->status;
    e.fault = fault;
    journal.Add(std::move(e));
}

// A stall or unplug rule at the data-in or status phase of the answer: sets it in `r` and adds its
// fault. False when the rule is none of these, or took effect when the command arrived.
inline bool ApplyAnswerFault(const Rule& rule, uint32_t dataOutLength, Response& r, std::string& faults) {
    if (rule.kind == FaultKind::Stall) {
        if (rule.phase == Phase::Status) {
            r.stallStatus = true;
        } else if (rule.phase == Phase::Data && !r.data.empty()) {
            r.stallData = true;
        } else {
            return false;
        }
        RuleSet::AddFault(faults, RuleSet::FaultName(rule));
        return true;
    }
    if (rule.kind != FaultKind::Unplug || !rule.unplugAfterData || dataOutLength > 0) return false;
    r.unplugAfterIn = std::min<uint32_t>(rule.unplugAfter, static_cast<uint32_t>(r.data.size()));
    RuleSet::AddFault(faults, "unplug(after=" + std::to_string(*r.unplugAfterIn) + ")");
    return true;
}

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

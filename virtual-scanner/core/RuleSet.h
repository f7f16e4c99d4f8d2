// The scripted rules of a device and the commands they fire on; the personality says what a
// command's sequence number and data type are.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Scenario.h"

namespace vscan {

class RuleSet {
  public:
    explicit RuleSet(const std::vector<Rule>& rules);

    // A rule added while the device runs; its nth= counts from now on.
    void Add(const Rule& rule);
    // The rules that fire on the command (counting it for their nth=). The pointers stay valid.
    std::vector<const Rule*> Match(uint64_t seq, uint8_t opcode, int dataType);

    // The fault's name in the journal.
    static const char* FaultName(const Rule& r);
    static void AddFault(std::string& faults, const std::string& fault);

  private:
    std::deque<Rule> rules_;  // a deque: callers keep pointers into it
    std::vector<uint32_t> matches_;
};

// The rule that makes the next media check (the personality's `opcode`) answer so.
Rule MediaCheckRule(MediaCheckAnswer answer, uint8_t opcode);

}  // namespace vscan

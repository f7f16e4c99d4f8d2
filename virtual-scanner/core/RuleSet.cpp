/*
 * Picks the fault rules that apply to a command and names the faults for the journal. Match tests
 * each rule's selector and counts its hits in matches_, which runs parallel to rules_, so its
 * result depends on the calls before it.
 */
#include "RuleSet.h"

namespace vscan {

RuleSet::RuleSet(const std::vector<Rule>& rules)
    : rules_(rules.begin(), rules.end()), matches_(rules.size(), 0) {}

// Both lists must grow together, as Match uses one index for both.
void RuleSet::Add(const Rule& rule) {
    rules_.push_back(rule);
    matches_.push_back(0);
}

// The pointers lead into rules_, so they must not outlive the set.
std::vector<const Rule*> RuleSet::Match(uint64_t seq, uint8_t opcode, int dataType) {
    std::vector<const Rule*> matched;
    for (size_t i = 0; i < rules_.size(); ++i) {
        const Rule& r = rules_[i];
        const Selector& s = r.selector;
        // A cmd of 0 and a negative opcode or data type match anything.
        if (s.cmd != 0 && s.cmd != seq) continue;
        if (s.opcode >= 0 && s.opcode != opcode) continue;
        if (s.dataType >= 0 && s.dataType != dataType) continue;
        // Counted before nth is tested: with nth 2 the first hit only counts, the second is
        // returned and later ones are not.
        ++matches_[i];
        if (s.nth != 0 && s.nth != matches_[i]) continue;
        matched.push_back(&r);
    }
    return matched;
}

const char* RuleSet::FaultName(const Rule& r) {
    switch (r.kind) {
        case FaultKind::Sense:
            return "sense";
        case FaultKind::Stall:
            return r.phase == Phase::Command ? "stall(command)"
                   : r.phase == Phase::Data  ? "stall(data)"
                                             : "stall(status)";
        case FaultKind::WrongControlId:
            return r.phase == Phase::Data ? "wrong-control-id(data)" : "wrong-control-id(status)";
        case FaultKind::ShortStatus:
            return "short-status";
        case FaultKind::Status:
            return "status";
        case FaultKind::Unplug:
            return "unplug";
    }
    return "?";
}

void RuleSet::AddFault(std::string& faults, const std::string& fault) {
    // "sense" followed by "short-status" gives "sense,short-status".
    faults += faults.empty() ? fault : "," + fault;
}

Rule MediaCheckRule(MediaCheckAnswer answer, uint8_t opcode) {
    Rule r;
    r.selector.opcode = opcode;
    // Fires only on the first command with this opcode.
    r.selector.nth = 1;
    switch (answer) {
        case MediaCheckAnswer::Multifeed:
            r.sense = SenseSpec{0x70, 3, 0x80, 0x05};
            break;
        case MediaCheckAnswer::Skew:
            r.sense = SenseSpec{0x70, 3, 0x80, 0x1C};
            break;
        case MediaCheckAnswer::Cancel:
            r.sense = SenseSpec{0x70, 0x0B, 0, 0};
            break;
        case MediaCheckAnswer::Error:
            // The other answers keep the rule's default kind and fill in its sense.
            r.kind = FaultKind::Status;
            r.statusValue = 5;
            break;
    }
    return r;
}

}  // namespace vscan

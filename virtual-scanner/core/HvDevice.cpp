/*
 * Answers one command block at a time in two steps: Begin picks the matching fault rules and works
 * out how many bytes the host will send, then Finish runs the command and lays the faults over its
 * answer. active_ carries the block, the rules and the plan between the steps, so Finish must
 * follow the Begin of the same command. Execute acts on the operation code and passes reads to
 * ReadData, which asks a chain of sources until one answers. A failure becomes a check condition
 * whose sense waits in pendingSense_ until a request-sense command collects it.
 */
#include "HvDevice.h"

#include <algorithm>
#include <cstdio>

#include "NvmRecord.h"

namespace vscan {

namespace {

// The four length bytes of a read or send can name almost 4 GiB, so this bounds what one command
// makes the device allocate. Exactly 268435456 bytes still passes, because the checks use >.
constexpr uint32_t kMaxDataPhase = 256u << 20;  // longer data phases are refused

SenseSpec IllegalRequest(uint8_t asc) {
    SenseSpec s;
    s.key = 5;
    s.asc = asc;
    return s;
}

const auto FaultName = &RuleSet::FaultName;
const auto AddFault = &RuleSet::AddFault;

}  // namespace

namespace hv {

uint16_t DataType(const Cdb& cdb) {
    return static_cast<uint16_t>(GetBE(&cdb[3], 2));
}

// When this is true, Finish overwrites the first two data bytes with the control id. It applies to
// other commands too: an inquiry for page 1 with byte 3 zero counts as type 1 and gets the id,
// while page 0 does not.
bool EchoesControlId(const Cdb& cdb) {
    uint16_t t = DataType(cdb);
    return t != 0x00 && t != 0x9A && t != 0x9B;
}

uint16_t ControlId(const Cdb& cdb) {
    return static_cast<uint16_t>(GetBE(&cdb[1], 2));
}

// Bytes without a field stay zero, such as 0-3 and the last three, 41-43.
Bytes SenseData(const SenseSpec& s) {
    Bytes b(kSenseLength, 0);
    b[4] = s.responseCode;
    b[5] = s.key;
    b[7] = s.asc;
    b[8] = s.ascq;
    PutBE(&b[9], 4, s.info);
    PutBE(&b[19], 4, s.width);
    PutBE(&b[23], 4, s.height);
    PutBE(&b[27], 4, s.size);
    PutBE(&b[31], 2, s.jpegDri);
    PutBE(&b[33], 4, s.value);
    PutBE(&b[37], 4, s.scanMode);
    return b;
}

}  // namespace hv

// The scenario and journal are held by reference and must outlive the device. nvm_ is a copy, so
// host writes leave the scenario's record as it was.
HvDevice::HvDevice(const Scenario& scenario, Journal& journal)
    : scenario_(scenario), journal_(journal), rules_(scenario.rules), nvm_(scenario.nvm) {
    if (scenario.feeder.sheets > 0 || scenario.feeder.glass)
        feeder_ = std::make_unique<SheetFeeder>(scenario.feeder, journal);
    for (const Bytes& r : scenario.buttonReports) interruptReports_.push_back(r);
}

void HvDevice::AddRule(const Rule& rule) {
    rules_.Add(rule);
}

// ReadData asks these handlers first, ahead of scripted reads and the feeder. A second handler for
// the same type replaces the first.
void HvDevice::SetReadHandler(uint16_t dataType, ReadHandler handler) {
    readHandlers_[dataType] = std::move(handler);
}

void HvDevice::SetSendHandler(uint16_t dataType, SendHandler handler) {
    sendHandlers_[dataType] = std::move(handler);
}

// The pointer leads into sent_, so a later send of the same type changes the block it shows.
const Bytes* HvDevice::LastSent(uint16_t dataType) const {
    auto it = sent_.find(dataType);
    return it == sent_.end() ? nullptr : &it->second;
}

std::optional<Bytes> HvDevice::NextInterruptReport() {
    if (interruptReports_.empty()) return std::nullopt;
    Bytes r = std::move(interruptReports_.front());
    interruptReports_.pop_front();
    return r;
}

void HvDevice::QueueInterruptReport(const Bytes& report) {
    interruptReports_.push_back(report);
}

CommandPlan HvDevice::Begin(const Cdb& cdb) {
    ++seq_;
    // Clears the previous command's rules and plan, so that none of its faults carry over.
    active_ = Active{};
    active_.cdb = cdb;
    active_.rules = rules_.Match(seq_, cdb[0], hv::DataType(cdb));

    CommandPlan& plan = active_.plan;
    switch (cdb[0]) {
        case hv::kSend:
            plan.dataOutLength = GetBE(&cdb[7], 4);
            break;
        case hv::kSetWindow:
            plan.dataOutLength = GetBE(&cdb[8], 3);
            break;
        case hv::kMediaCheck:
            // Value 2 in byte 9 makes this command take data from the host; with other values
            // Execute answers with data instead.
            plan.dataOutLength = cdb[9] == 2 ? cdb[10] : 0;
            break;
        default:
            break;
    }
    // With no data phase, an empty dataOut fails Execute's size check against the length in the
    // block, which gives the illegal-request sense. The three-byte window length tops out at
    // 16777215 and cannot reach this limit.
    if (plan.dataOutLength > kMaxDataPhase) plan.dataOutLength = 0;  // refused in Finish

    std::string faults;
    // Data-phase faults are planned here just for data coming from the host; Finish applies those
    // that hit an answer. The order of the branches matters: an unplug rule that gets to the last
    // one has unplugAfterData set.
    for (const Rule* r : active_.rules) {
        if (r->kind == FaultKind::Stall && r->phase == Phase::Command) {
            plan.stallCommand = true;
            AddFault(faults, FaultName(*r));
        } else if (r->kind == FaultKind::Unplug && !r->unplugAfterData) {
            plan.unplugAtCommand = true;
            AddFault(faults, FaultName(*r));
        } else if (plan.dataOutLength > 0 && r->kind == FaultKind::Stall && r->phase == Phase::Data) {
            plan.stallDataOut = true;
            AddFault(faults, FaultName(*r));
        } else if (plan.dataOutLength > 0 && r->kind == FaultKind::Unplug) {
            // Capped at the data phase: a rule for 5000 bytes on a 512-byte send unplugs after
            // 512.
            plan.unplugAfterOut = std::min(r->unplugAfter, plan.dataOutLength);
            AddFault(faults, "unplug(after=" + std::to_string(*plan.unplugAfterOut) + ")");
        }
    }
    // A command cut short here is journalled without a response. Finish journals on its own, so
    // running it as well would add a second entry with the same seq.
    if (plan.stallCommand || plan.unplugAtCommand || plan.stallDataOut || plan.unplugAfterOut)
        Journalize(cdb, plan, {}, nullptr, faults);
    return plan;
}

// The first source that knows the type wins: handler, script, sent page, imprinter, feeder,
// non-volatile record. The result has exactly the length asked: a shorter answer is padded with
// zeros and a longer one is cut.
Bytes HvDevice::ReadData(const Cdb& cdb, uint32_t length, std::optional<SenseSpec>& sense) {
    Bytes out(length, 0);
    uint16_t type = hv::DataType(cdb);
    auto handler = readHandlers_.find(type);
    if (handler != readHandlers_.end()) {
        sense = handler->second(ReadRequest{type, length, cdb}, out);
        // Restores the length asked for in case the handler resized the buffer. The data goes back
        // even when the handler also returned a sense.
        out.resize(length);
        return out;
    }
    if (const Bytes* scripted = ScriptedRead(type)) {
        std::copy_n(scripted->begin(), std::min<size_t>(length, scripted->size()), out.begin());
        return out;
    }
    // Type 0 means the sent page just while ReserveUnit 3 holds it; otherwise image reads go on to
    // the feeder.
    if (type == 0 && sentPageReserved_) {
        sense = ReadSentPage(out);
        return out;
    }
    if (std::optional<Bytes> answer = ImprinterAnswer(type)) {
        std::copy_n(answer->begin(), std::min<size_t>(length, answer->size()), out.begin());
        return out;
    }
    if (feeder_) {
        if (type == 0) {
            sense = feeder_->Read(out);
            return out;
        }
        if (feeder_->SetupRead(type, out)) return out;
    }
    if (scenario_.nvmVersion != 0) {
        std::optional<Bytes> record;
        if (type == kNvmDataType)
            record = nvm_;
        else
            record = NvmTagAnswer(nvm_, scenario_.nvmVersion, type);
        if (record) {
            std::copy_n(record->begin(), std::min<size_t>(length, record->size()), out.begin());
            return out;
        }
    }
    // No source answered. The zero-filled buffer is still returned along with the sense.
    sense = type == 0 ? sense::NoPaper() : IllegalRequest(0x26);
    return out;
}

const Bytes* HvDevice::ScriptedRead(uint16_t type) {
    auto first = scenario_.reads.find(type);
    if (first == scenario_.reads.end()) return nullptr;
    // Counted per data type, so reads of other types in between do not move a script on. With two
    // later blocks, four reads give the first block, later[0], later[1] and later[1] again.
    const size_t n = readCounts_[type]++;
    auto later = scenario_.laterReads.find(type);
    if (n == 0 || later == scenario_.laterReads.end()) return &first->second;
    return &later->second[std::min(n - 1, later->second.size() - 1)];
}

std::optional<Bytes> HvDevice::ImprinterAnswer(uint16_t type) const {
    // Tests whether the option is set, not its value: a set false still means an imprinter that
    // answers, with 0x01 in status byte 7 instead of 0x03.
    if (!scenario_.imprinter) return std::nullopt;
    if (type == 0x200) {
        Bytes status(71, 0);
        status[7] = static_cast<uint8_t>(*scenario_.imprinter ? 0x03 : 0x01);
        // Bytes 14 to 33 count up from 0x10 to 0x23.
        for (size_t i = 14; i <= 33; ++i) status[i] = static_cast<uint8_t>(0x10 + (i - 14));
        return status;
    }
    if (type == 0x201) {
        Bytes info(74, 0);
        const uint32_t values[] = {256, 1000, 2000, 3000, 4000};
        for (size_t i = 0; i < 5; ++i) PutBE(&info[3 + 4 * i], 4, values[i]);
        return info;
    }
    // An empty answer is not the same as none: the read succeeds with zeros instead of passing to
    // the next source.
    if (type == 0x20B) return Bytes{};
    return std::nullopt;
}

// Hands out the page piece by piece. A 1000-byte page read 600 bytes at a time gives 600 bytes and
// no sense, then 400 bytes, 200 zeros and a mark that carries 400. Reads after that report no
// paper.
std::optional<SenseSpec> HvDevice::ReadSentPage(Bytes& out) {
    if (!sentPage_) return sense::NoPaper();
    const Bytes& page = *sentPage_;
    const size_t valid = std::min(out.size(), page.size() - sentPageRead_);
    std::copy_n(page.begin() + static_cast<std::ptrdiff_t>(sentPageRead_), valid, out.begin());
    sentPageRead_ += valid;
    if (sentPageRead_ < page.size()) return std::nullopt;
    journal_.Note("page-end sent bytes=" + std::to_string(page.size()) + " hash=" + PageHash::Of(page) +
                  " mark=eop");
    // Must come after the note, since page refers to the block that this frees.
    sentPage_.reset();
    return sense::Mark(0x80, 0x04, static_cast<uint32_t>(valid));
}

// Runs the command without regard to most faults. checkCondition stays null on success; on failure
// it points to checkSense_, a member, because Finish uses it after this call ends.
void HvDevice::Execute(const Cdb& cdb, const Bytes& dataOut, Response& r, SenseSpec*& checkCondition) {
    std::optional<SenseSpec> sense;
    switch (cdb[0]) {
        case hv::kRequestSense: {
            // With nothing pending the answer is a default sense. Byte 10 then sets the length: 60
            // gives the 44 sense bytes and 16 zeros. Reading clears the sense, while other
            // successful commands leave it pending.
            r.data = hv::SenseData(pendingSense_ ? *pendingSense_ : SenseSpec{});
            r.data.resize(cdb[10]);
            pendingSense_.reset();
            break;
        }
        case hv::kInquiry: {
            const Bytes* block = &scenario_.inquiry;
            if (cdb[4] != 0) {
                auto page = scenario_.inquiryPages.find(cdb[4]);
                block = page == scenario_.inquiryPages.end() ? nullptr : &page->second;
            }
            // A 300-byte block has the low byte 44, so a request for 44 bytes returns all 300.
            uint32_t length = cdb[10];
            // The allocation length has 8 bits; a block longer than 255 bytes is asked for with the
            // low byte of its length.
            if (block && block->size() > 0xFF && length == (block->size() & 0xFF))
                length = static_cast<uint32_t>(block->size());
            r.data.assign(length, 0);
            if (block)
                std::copy_n(block->begin(), std::min<size_t>(length, block->size()), r.data.begin());
            else
                sense = IllegalRequest(0x24);
            break;
        }
        case hv::kMediaCheck:
            if (cdb[9] != 2) {
                r.data.assign(cdb[10], 0);
                std::copy_n(scenario_.mediaCheck.begin(),
                            std::min(r.data.size(), scenario_.mediaCheck.size()), r.data.begin());
                // Byte 4 bit 0: paper in the feeder.
                if (feeder_ && r.data.size() > 4)
                    r.data[4] =
                        static_cast<uint8_t>((r.data[4] & ~1u) | (feeder_->PaperInFeeder() ? 1u : 0u));
            }
            break;
        case hv::kReserveUnit:
            // A waiting sent page takes precedence over the feeder for value 3. Reserving rewinds
            // it, so a page read in part starts again at its first byte.
            if (cdb[11] == 3 && sentPage_) {
                sentPageReserved_ = true;
                sentPageRead_ = 0;
            } else if (feeder_) {
                sense = feeder_->Reserve(cdb[11]);
            }
            reserved_ = !sense;
            break;
        case hv::kReleaseUnit:
            // Giving back the sent page leaves the feeder alone. A page not read to its end stays
            // and can be reserved again.
            if (sentPageReserved_) {
                sentPageReserved_ = false;
            } else if (feeder_) {
                feeder_->Release();
                // The new rule can act on later commands but not on this one, whose rules were
                // matched in Begin.
                if (auto answer = feeder_->TakeMediaCheckAnswer())
                    rules_.Add(MediaCheckRule(*answer, hv::kMediaCheck));
            }
            reserved_ = false;
            break;
        case hv::kSetWindow:
            // On a length mismatch the previous window stays in force.
            if (dataOut.size() != GetBE(&cdb[8], 3)) {
                sense = IllegalRequest(0x2C);
            } else {
                window_ = dataOut;
                if (feeder_) feeder_->SetWindow(window_);
            }
            break;
        case hv::kRead: {
            uint32_t length = GetBE(&cdb[7], 4);
            // Checked before ReadData, which allocates the full length at once.
            if (length > kMaxDataPhase)
                sense = IllegalRequest(0x26);
            else
                r.data = ReadData(cdb, length, sense);
            break;
        }
        case hv::kSend: {
            uint16_t type = hv::DataType(cdb);
            if (dataOut.size() != GetBE(&cdb[7], 4)) {
                sense = IllegalRequest(0x26);
                break;
            }
            // A send that a scripted sense refuses leaves the device as it was.
            if (std::any_of(active_.rules.begin(), active_.rules.end(),
                            [](const Rule* rule) { return rule->kind == FaultKind::Sense; }))
                break;
            auto handler = sendHandlers_.find(type);
            if (handler != sendHandlers_.end()) {
                sense = handler->second(type, dataOut);
            } else if (scenario_.nvmVersion != 0 &&
                       (type == kNvmWriteDataType || (type >= 0x100 && type <= 0x113))) {
                // Tag types are the tag plus 0xFF, so 0x100 to 0x113 stand for tags 1 to 20. Those
                // without a stored member are refused.
                const bool taken = type == kNvmWriteDataType
                                       ? NvmApplyWrite(nvm_, scenario_.nvmVersion, dataOut)
                                       : NvmApplyTagWrite(nvm_, scenario_.nvmVersion, type, dataOut);
                if (!taken) sense = IllegalRequest(0x26);
            }
            // Kept even when a handler or the record refused the block, so LastSent can show it.
            // The page and the JPEG tables below are taken just from accepted sends.
            sent_[type] = dataOut;
            if (type == 0 && !sense) sentPage_ = dataOut;
            if (type == 0x8B && !sense && feeder_) feeder_->SetJpegTables(dataOut);
            if (!sense) {
                char head[32];
                std::snprintf(head, sizeof head, "stored type=0x%02X len=%zu", type, dataOut.size());
                journal_.Note(std::string(head) + " hash=" + PageHash::Of(dataOut));
            }
            break;
        }
        default:
            sense = IllegalRequest(0x20);
            break;
    }
    if (sense) {
        checkSense_ = *sense;
        checkCondition = &checkSense_;
    }
}

// Applies the faults in rule order after the command has run, so its effects on the device remain
// even when the answer is spoiled.
Response HvDevice::Finish(const Bytes& dataOut) {
    const Cdb cdb = active_.cdb;
    const uint16_t ctrl = hv::ControlId(cdb);
    Response r;
    SenseSpec* checkCondition = nullptr;
    Execute(cdb, dataOut, r, checkCondition);

    // Done before the rules so that a wrong-id fault can overwrite it: id 0x1234 becomes 0xEDCB.
    if (!r.data.empty() && r.data.size() >= 2 && hv::EchoesControlId(cdb)) PutBE(r.data.data(), 2, ctrl);

    std::optional<uint8_t> statusByte;
    bool wrongStatusId = false, shortStatus = false;
    std::string faults;
    for (const Rule* rule : active_.rules) {
        switch (rule->kind) {
            case FaultKind::Sense:
                // Request sense carries the scripted sense as its data. For other commands it
                // replaces any sense from Execute and ends them with a check condition.
                if (cdb[0] == hv::kRequestSense) {
                    r.data = hv::SenseData(rule->sense);
                    r.data.resize(cdb[10]);
                } else {
                    checkSense_ = rule->sense;
                    checkCondition = &checkSense_;
                }
                break;
            case FaultKind::Status:
                statusByte = rule->statusValue;
                break;
            case FaultKind::WrongControlId:
                if (rule->phase == Phase::Status)
                    wrongStatusId = true;
                else if (r.data.size() >= 2)
                    PutBE(r.data.data(), 2, static_cast<uint16_t>(~ctrl));
                break;
            case FaultKind::ShortStatus:
                shortStatus = true;
                break;
            case FaultKind::Stall:
            case FaultKind::Unplug:
                ApplyAnswerFault(*rule, active_.plan.dataOutLength, r, faults);
                // Skips the AddFault below, since the call was given the fault text to fill in
                // itself.
                continue;
        }
        AddFault(faults, FaultName(*rule));
    }

    uint8_t status = hv::kStatusGood;
    if (checkCondition) {
        pendingSense_ = *checkCondition;
        status = hv::kStatusCheckCondition;
    }
    // Replaces the status byte alone; a sense stored just above stays pending.
    if (statusByte) status = *statusByte;
    uint16_t statusId = wrongStatusId ? static_cast<uint16_t>(~ctrl) : ctrl;
    // Id 0x1234 with good status gives 12 34 00. A short status keeps the two id bytes and loses
    // the result.
    r.status = {static_cast<uint8_t>(statusId >> 8), static_cast<uint8_t>(statusId), status};
    if (shortStatus) r.status.resize(2);
    // Comes last because a stalled data phase is followed by no status bytes at all.
    if (r.stallData) r.status.clear();

    Journalize(cdb, active_.plan, dataOut, &r, faults);
    return r;
}

void HvDevice::Journalize(const Cdb& cdb, const CommandPlan& plan, const Bytes& dataOut, const Response* r,
                          const std::string& fault) {
    JournalExchange(journal_, seq_, cdb, static_cast<uint8_t>(cdb.size()), plan.dataOutLength, dataOut, r,
                    fault);
}

}  // namespace vscan

// The HV command protocol: 12-byte command blocks, data, 3-byte status, sense data.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Personality.h"
#include "RuleSet.h"
#include "Scenario.h"
#include "SheetFeeder.h"

namespace vscan {

namespace hv {
constexpr uint8_t kRequestSense = 0xE3;
constexpr uint8_t kInquiry = 0xE2;
constexpr uint8_t kSetWindow = 0xE4;
constexpr uint8_t kReserveUnit = 0xE6;
constexpr uint8_t kReleaseUnit = 0xE7;
constexpr uint8_t kMediaCheck = 0xE8;
constexpr uint8_t kRead = 0xA8;
constexpr uint8_t kSend = 0xAA;
constexpr size_t kSenseLength = 44;
constexpr uint8_t kStatusGood = 0;
constexpr uint8_t kStatusCheckCondition = 2;

// Bytes 3-4 of a command block; data of a command whose value is not 0, 0x9A or 0x9B begins
// with the control id.
uint16_t DataType(const Cdb& cdb);
bool EchoesControlId(const Cdb& cdb);
uint16_t ControlId(const Cdb& cdb);
Bytes SenseData(const SenseSpec& s);
}  // namespace hv

class HvDevice : public Personality {
  public:
    struct ReadRequest {
        uint16_t dataType;
        uint32_t length;
        const Cdb& cdb;
    };
    // Fills `out` (resized to the length asked) for a read of one data type. Returning a
    // sense spec makes the command end with a check condition that reports it.
    using ReadHandler = std::function<std::optional<SenseSpec>(const ReadRequest&, Bytes& out)>;
    using SendHandler = std::function<std::optional<SenseSpec>(uint16_t dataType, const Bytes& data)>;

    HvDevice(const Scenario& scenario, Journal& journal);

    CommandPlan Begin(const Cdb& cdb) override;
    Response Finish(const Bytes& dataOut) override;
    std::optional<Bytes> NextInterruptReport() override;
    void QueueInterruptReport(const Bytes& report) override;
    bool InterruptReportPending() const override { return !interruptReports_.empty(); }

    // Later features (page data, calibration, counters, ...) answer their data types here.
    void SetReadHandler(uint16_t dataType, ReadHandler handler);
    void SetSendHandler(uint16_t dataType, SendHandler handler);

    // A rule added while the device runs; its nth= counts from now on, its cmd= from attach.
    void AddRule(const Rule& rule);

    // Data the host sent: the last block of each data type, the last window.
    const Bytes* LastSent(uint16_t dataType) const;
    const Bytes& Window() const { return window_; }
    bool Reserved() const { return reserved_; }
    uint64_t CommandCount() const { return seq_; }
    const Bytes& NonVolatileRecord() const { return nvm_; }
    // The sheet feeder, when the scenario has sheets.
    const SheetFeeder* Feeder() const { return feeder_.get(); }

  private:
    struct Active {
        Cdb cdb{};
        std::vector<const Rule*> rules;
        CommandPlan plan;
    };

    void Execute(const Cdb& cdb, const Bytes& dataOut, Response& r, SenseSpec*& checkCondition);
    Bytes ReadData(const Cdb& cdb, uint32_t length, std::optional<SenseSpec>& sense);
    const Bytes* ScriptedRead(uint16_t type);
    std::optional<Bytes> ImprinterAnswer(uint16_t type) const;
    std::optional<SenseSpec> ReadSentPage(Bytes& out);
    void Journalize(const Cdb& cdb, const CommandPlan& plan, const Bytes& dataOut, const Response* r,
                    const std::string& fault);

    const Scenario& scenario_;
    Journal& journal_;
    uint64_t seq_ = 0;
    RuleSet rules_;
    Active active_;
    std::optional<SenseSpec> pendingSense_;
    SenseSpec checkSense_;
    bool reserved_ = false;
    Bytes window_;
    std::map<uint16_t, Bytes> sent_;
    std::map<uint16_t, ReadHandler> readHandlers_;
    std::map<uint16_t, SendHandler> sendHandlers_;
    std::deque<Bytes> interruptReports_;
    Bytes nvm_;                              // the non-volatile record, as the host last wrote it
    std::map<uint16_t, size_t> readCounts_;  // scripted reads answered, by data type
    std::optional<Bytes> sentPage_;          // image data the host sent: the next page
    size_t sentPageRead_ = 0;
    bool sentPageReserved_ = false;  // ReserveUnit 3 took the sent page
    std::unique_ptr<SheetFeeder> feeder_;
};

}  // namespace vscan

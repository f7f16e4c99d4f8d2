// The classic command protocol: a 10-byte command block on bulk OUT (bytes 0-9 of a Cdb), data on
// bulk IN or OUT, one status byte on bulk IN (0 good, 2 check condition; rules choose others);
// fixed-format sense data; an 8-byte button report on the interrupt endpoint.
#pragma once

#include <deque>
#include <map>
#include <optional>

#include "Personality.h"
#include "RuleSet.h"
#include "Scenario.h"
#include "SheetFeeder.h"

namespace vscan {

namespace classic {
constexpr size_t kCdbLength = 10;
constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kRequestSense = 0x03;
constexpr uint8_t kMediaCheck = 0x08;
constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kReserveUnit = 0x16;
constexpr uint8_t kReleaseUnit = 0x17;
constexpr uint8_t kScan = 0x1B;
constexpr uint8_t kSetWindow = 0x24;
constexpr uint8_t kRead = 0x28;
constexpr uint8_t kSend = 0x2A;
constexpr uint8_t kObjectPosition = 0x31;
constexpr uint8_t kStatusGood = 0;
constexpr uint8_t kStatusCheckCondition = 2;
constexpr size_t kSenseLength = 32;
constexpr size_t kButtonReportLength = 8;

// Fixed-format sense data: response code, key (byte 2), information (bytes 3-6), additional length,
// ASC/ASCQ (12-13); JPEG width, height (24 bits at 22 and 25) and size (28).
Bytes SenseData(const SenseSpec& s);
// The data type of a READ or SEND (byte 2); -1 for other commands.
int DataType(const Cdb& cdb);
// The page 0 block of a model with nothing set: a scanner of the given strings, `length` bytes.
Bytes DefaultInquiry(uint16_t length, const std::string& vendor, const std::string& product);
// The geometry of a classic SET WINDOW block (8-byte header, 71-byte descriptor): resolutions,
// bytes per line, lines (a duplex window counts both sides), composition and bits, feeder flags.
std::optional<WindowInfo> ParseWindow(const Bytes& block);
// The calibration status block (data type 0x60): width, 2 bytes a sample, sample lines, state,
// flags (bit 0 separate colour tables), targets.
Bytes CalibrationStatus(uint32_t width, uint8_t lines, uint16_t target);
// The service reads' answers: the flash memory's byte at an offset (READ 0x6B reads it in order), the
// raw shading data (READ 0x9A: per line triple three colour lines of kRawPixels bytes, colour c of
// pixel x holding x + 40 c), the pixels per line of the raw-data format (READ 0x99).
uint8_t FlashByte(uint64_t offset);
constexpr uint16_t kRawPixels = 100;
constexpr uint32_t kFlashSize = 0x100000;
}  // namespace classic

class ClassicDevice : public Personality {
  public:
    ClassicDevice(const Scenario& scenario, Journal& journal);

    CommandPlan Begin(const Cdb& cdb) override;
    Response Finish(const Bytes& dataOut) override;
    std::optional<Bytes> NextInterruptReport() override;
    void QueueInterruptReport(const Bytes& report) override;
    bool InterruptReportPending() const override { return !interruptReports_.empty(); }

    void AddRule(const Rule& rule) { rules_.Add(rule); }
    bool Reserved() const { return reserved_; }
    const Bytes& Window() const { return window_; }
    const Bytes& Nvm() const { return nvm_; }
    // The last gamma table sent for a channel (data type 0x81; qualifier 0 red, 1 green, 2 blue).
    const Bytes& Gamma(int channel) const { return gamma_[channel]; }
    // The last SEND of a setting's data type (0xA0 lamp, 0xA2 power saving, 0xA8 clock, 0xA9 power
    // off); null when none came.
    const Bytes* Setting(uint8_t dataType) const;

  private:
    Bytes Answer(const Cdb& cdb, const Bytes& dataOut, std::optional<SenseSpec>& check);
    Bytes Inquiry(const Cdb& cdb) const;
    Bytes Read(const Cdb& cdb, uint32_t length, std::optional<SenseSpec>& check);
    Bytes SetupRead(uint8_t dataType, uint32_t length);
    // The sends a classic device keeps: settings by data type, general values (0xD2) and button
    // settings (0xB3) by qualifier.
    void KeepSend(const Cdb& cdb, const Bytes& dataOut);
    // A READ of 0xD2 or 0xB3: the value sent for the qualifier, else the scenario's tag answer.
    std::optional<Bytes> KeptRead(const Cdb& cdb, uint32_t length) const;
    Bytes ServiceRead(uint8_t dataType, uint32_t length);
    // A contact image sensor takes gray and colour windows of its whole line at 300 or 600 dpi only.
    bool SensorWindow(const WindowInfo& info) const;
    void KeepJpegWindow(const Bytes& block, WindowInfo& info) const;
    // Whole image lines of a contact-image-sensor window laid out as the sensor sends them.
    void SensorLines(Bytes& data) const;
    // Page bytes through the last gamma tables.
    void ApplyGamma(Bytes& data) const;
    void Journalize(const Cdb& cdb, const Bytes& dataOut, const Response* r, const std::string& fault);

    const Scenario& scenario_;
    Journal& journal_;
    RuleSet rules_;
    uint64_t seq_ = 0;
    Cdb cdb_{};
    std::vector<const Rule*> active_;
    CommandPlan plan_;
    std::optional<SenseSpec> pendingSense_;
    bool reserved_ = false;
    Bytes window_;
    Bytes nvm_;  // the classic block, empty when the device keeps none
    std::deque<Bytes> interruptReports_;
    std::unique_ptr<SheetFeeder> feeder_;
    std::optional<WindowInfo> info_;
    uint32_t lampPolls_ = 0;
    std::map<uint8_t, size_t> readCounts_;
    Bytes gamma_[3];
    std::map<uint8_t, Bytes> settings_;
    std::map<uint32_t, Bytes> keyed_;  // data type << 16 | qualifier
    bool lampOff_ = false;
    uint64_t flashOffset_ = 0;  // of consecutive flash reads
    // The window asks a background scan (option byte bit 6): the scan reads the backing behind the
    // paper path, no sheet is picked.
    bool backgroundScan_ = false;
};

}  // namespace vscan

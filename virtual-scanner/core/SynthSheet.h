// Pages of the synthetic page generator as sheets of the virtual scanner: checked when the scenario
// is read, rendered at the window's geometry band by band as the feeder reads them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PageImage.h"
#include "SynthPage.h"

namespace vscan {

// Throws std::invalid_argument ("KEYWORD: reason") when the generator refuses the keywords.
void CheckSynthKeywords(const std::vector<std::string>& keywords);
// R, G, B of the scanner background of the page, as its truth gives it.
std::array<uint8_t, 3> SynthBackground(const std::vector<std::string>& keywords);
// JSON text without the blanks between its tokens: one line.
std::string OneLineJson(const std::string& json);

// The generated page of a sheet side under a window: its resolutions across and down (0: the page's
// own; down 0: as across), pixels, lines (0: the page's own length at the resolution down) and depth (1
// bitonal, 8 and 16 gray, 24 and 48 RGB; another depth as 8-bit gray with one sample per byte of the line).
class SynthSource {
  public:
    SynthSource(std::vector<std::string> keywords, const PageGeometry& window);
    SynthSource(const SynthSource&) = delete;
    SynthSource& operator=(const SynthSource&) = delete;

    const PageGeometry& Geometry() const { return geometry_; }
    // Row y of the page; a row before the band held comes from the rows kept (a page too large to keep
    // renders again from its top).
    const uint8_t* Row(uint32_t y);
    // Whether the page came whole from memory, rendered before in this process.
    bool FromMemory() const { return fromMemory_; }
    // The page's truth, on one line.
    const std::string& Truth() const { return truth_; }

  private:
    void Restart();
    void KeepBand();

    std::vector<std::string> keywords_;
    PageGeometry geometry_;
    synth::Geometry imposed_{};
    std::unique_ptr<synth::Page> page_;
    std::string truth_;
    Bytes band_;
    uint32_t bandY_ = 0, bandRows_ = 0;
    // The whole page, when this process has rendered it before (a twin fed the same sheets); else the
    // rows rendered so far, kept for the next source of the same page.
    std::string key_;
    std::shared_ptr<const Bytes> whole_;
    bool fromMemory_ = false;
    Bytes rendered_;
};

}  // namespace vscan

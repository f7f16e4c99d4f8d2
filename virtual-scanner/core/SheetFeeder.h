// The sheet feeder of a virtual scanner: picks sheets, delivers their pages in the host's read
// blocks at the geometry of the last window, and reports page ends and scripted paper events as
// sense data. Also answers the set-up reads of a job (calibration, background, duplex layout).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "DeviceJpeg.h"
#include "Journal.h"
#include "PageImage.h"
#include "Scenario.h"

namespace vscan {

enum class Side { Front, Rear };

// Window fields the feeder reads.
struct WindowInfo {
    PageGeometry geometry;
    uint16_t scanMethod = 1;  // 1 front, 5 rear, 4 duplex
    bool jpeg = false;        // byte 45: JPEG transfer (3 or 4)
    uint8_t jpegVariant = 0;  // byte 46: the sampling
    bool irUv = false;        // byte 39 has IR/UV bits
    bool combined = false;    // byte 39 is 0x02000400: the combined IR/UV image of the last sheet
    bool oneStream = false;   // the sides come as two pages of one stream whatever the duplex mode
};
std::optional<WindowInfo> ParseWindow(const Bytes& window);

// The sides a scan method delivers, in order.
std::vector<Side> SidesOfMethod(uint16_t scanMethod);

// The page the device sends for side `side` of sheet `number` (1-based) under a window of
// geometry `window`: the sheet's own length when it is shorter.
PageImage SheetPage(const FeederSpec& feeder, uint32_t number, Side side, const PageGeometry& window);
// The page as the device sends it under a window: raw, the combined IR/UV image, or device JPEG
// (`corrupt`: cut to its first quarter).
PageImage DevicePage(const FeederSpec& feeder, const PageImage& raw, const WindowInfo& window,
                     const JpegSetup& jpeg, bool corrupt = false);

namespace sense {
SenseSpec NoPaper();
SenseSpec Mark(uint8_t asc, uint8_t ascq, uint32_t info);
}  // namespace sense

class SheetFeeder {
  public:
    SheetFeeder(const FeederSpec& spec, Journal& journal) : spec_(spec), journal_(journal) {}

    void SetWindow(const Bytes& window) { window_ = window; }
    // A window the personality has decoded itself (the classic window), in place of the HV window.
    void SetWindowInfo(const WindowInfo& info) { info_ = info; }
    // The quantisation tables of device JPEG (data type 0x8B).
    void SetJpegTables(const Bytes& block) { TakeJpegTables(block, &jpeg_); }
    // A tone curve the device applies before it encodes a JPEG page (channel 0 red, 1 green, 2 blue).
    void SetJpegCurve(int channel, const Bytes& curve) { jpeg_.curve[channel] = curve; }
    // ReserveUnit: argument 2 reserves for a job; others pick a sheet when none is in the path.
    std::optional<SenseSpec> Reserve(uint8_t argument);
    // ReleaseUnit: the sheet in the path is ejected unless it waits between two of its pages and is
    // not withdrawn (the classic release with control link 1 withdraws the paper).
    void Release(bool withdraw = false);
    // The scripted media-check answer of the sheet ejected last, once.
    std::optional<MediaCheckAnswer> TakeMediaCheckAnswer() {
        return std::exchange(mediaCheckAnswer_, std::nullopt);
    }
    // A sheet whose normal IR/UV image was read stays for its combined image.
    bool PaperInFeeder() const { return next_ <= spec_.sheets || combinedPending_; }
    // An image read of `out.size()` bytes into `out`, which comes zeroed: bytes past the valid ones stay 0.
    std::optional<SenseSpec> Read(Bytes& out);
    // Set-up reads: calibration status and data, background raster, duplex information, and the
    // description of the last page (data type 0x43).
    bool SetupRead(uint16_t dataType, Bytes& out) const;

  private:
    struct Sheet {
        uint32_t number = 0;
        SheetSpec spec;
        std::vector<Side> sides;
        std::vector<PageImage> pages;
        size_t page = 0;          // the page being read
        uint64_t offset = 0;      // in that page
        uint64_t sheetBytes = 0;  // over all its pages
        PageHash hash;            // of the page being read
        bool jammed = false, aborted = false, multifeedDone = false;
        // Two-buffer duplex: the next read is the rear page's, at rearOffset.
        bool rearTurn = false;
        uint64_t rearOffset = 0;
        PageHash rearHash;
        // Duplex modes 1 to 3 and 7: both pages in one stream, offset and hash per page.
        uint64_t sideOffset[2] = {0, 0};
        PageHash sideHash[2];
        bool sideEnded[2] = {false, false};
        uint64_t streamOffset = 0;  // modes 1 to 3
        int turn = 0;               // mode 7
    };

    // The pages of sheet `number` under the window.
    std::vector<PageImage> PagesOf(uint32_t number, const SheetSpec& spec, const std::vector<Side>& sides,
                                   const WindowInfo& w);
    // eop-carry: the start of the next sheet's page into the rest of a read whose page ended after
    // `taken` bytes; the bytes carried are that page's first ones when it is picked.
    void Carry(const Sheet& s, Bytes& out, uint64_t taken);

    // The sense of a page's end and its journal name.
    struct Mark {
        uint8_t ascq;
        const char* name;
    };

    std::optional<SenseSpec> Pick();
    std::optional<SenseSpec> PickGlass(const WindowInfo& w);
    void EndSheet(const char* how);
    std::optional<SenseSpec> ReadPage(Sheet& s, Bytes& out);
    std::optional<SenseSpec> ReadRear(Sheet& s, Bytes& out);
    bool TwoBuffers(const Sheet& s) const {
        const std::optional<WindowInfo> w = CurrentWindow();
        return spec_.duplexMode == 0 && s.sides.size() == 2 && !(w && w->oneStream);
    }
    bool Interleaved(const Sheet& s) const {
        return spec_.duplexMode >= 1 && spec_.duplexMode <= 3 && s.sides.size() == 2;
    }
    bool AlternateBlocks(const Sheet& s) const { return spec_.duplexMode == 7 && s.sides.size() == 2; }
    std::optional<SenseSpec> ReadUnits(Sheet& s, Bytes& out);
    std::optional<SenseSpec> ReadAlternate(Sheet& s, Bytes& out);
    SenseSpec SidePageEnd(Sheet& s, size_t side, uint32_t delivered, bool multifeed);
    std::optional<SenseSpec> StreamEvent(Sheet& s, uint64_t before, uint32_t read, bool jam);
    uint64_t UnitBytes(const Sheet& s) const;
    Mark PageMark(const Sheet& s, bool last, bool multifeed) const;
    SenseSpec EndPage(Sheet& s, uint32_t delivered, bool multifeed);
    // The scripted events every way of reading honours.
    std::optional<SenseSpec> Interrupted(Sheet& s);
    uint64_t UpToJam(const Sheet& s, uint64_t want, bool* jam) const;
    SenseSpec Jam(Sheet& s, uint32_t delivered);
    bool MultifeedIn(Sheet& s, uint64_t before);
    SenseSpec PageSense(const PageImage& page, uint8_t ascq, uint32_t delivered);
    std::shared_ptr<const PnmImage> File(const std::string& path);
    void Note(const std::string& text) { journal_.Note(text); }

    const FeederSpec& spec_;
    Journal& journal_;
    std::optional<WindowInfo> CurrentWindow() const { return info_ ? info_ : ParseWindow(window_); }

    Bytes window_;
    std::optional<WindowInfo> info_;
    uint32_t next_ = 1;     // the next sheet to pick
    uint64_t carried_ = 0;  // eop-carry: bytes of sheet next_'s page already sent
    std::optional<Sheet> sheet_;
    std::optional<MediaCheckAnswer> mediaCheckAnswer_;
    std::optional<PageGeometry> lastPage_;
    uint64_t lastPageBytes_ = 0;
    JpegSetup jpeg_ = DefaultJpegSetup();
    // IR/UV: the sheet of the last normal image, whose combined image comes next.
    bool combinedPending_ = false;
    uint32_t combinedSheet_ = 0;
    std::map<std::string, std::shared_ptr<const PnmImage>> files_;
};

}  // namespace vscan

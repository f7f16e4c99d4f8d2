// The HV interface's scan parameter record (SCANPARAMETER_VER200) built from the option values at job
// start: geometry in the device's base units and pixels at the scan resolution, overscan as tune words.
#include <cstring>
#include <optional>

#include "ScanGeometry.h"

using scanrecord::ExtraLengthInches;
using scanrecord::Fail;
using scanrecord::JobOverscan;
using scanrecord::OptionHeight;
using scanrecord::PaperLengthDetection;
using scanrecord::RecordColorFilter;
using scanrecord::RecordScanMethod;
using scanrecord::ScanGeometry;
using scanrecord::Succeed;
using scanrecord::TuneWord;

namespace {

// The record's steps in their order: resolution, layout, mode, geometry fields, feeding, options, log.
class HvRecord {
  public:
    // The initialisers rely on the declaration order of the members: s_ and a_ must stand before
    // base_ and flatbed_, which read through them. a_ refers to the scanner's own newAbility, so
    // StartHv has to have filled it before a record is built.
    HvRecord(Halvyne_Scanner* s, color_mode mode)
        : s_(s), mode_(mode), a_(s->newAbility), base_(a_.BaseRes), flatbed_(s->source_mode == HV_NORMAL) {}

    // Returns 0 at the first step that fails, before out is handed to Succeed. The order matters:
    // layout needs the resolution, SetMode clears the record that the later steps fill, and
    // SetOptions stores the control bits SetFeeding gathered.
    int Build(SCANPARAMETER_VER200* out, SANE_Status* status) {
        DBG(3, "=>BuildNewScanParameter()\n");
        const uint32_t maxWidth = flatbed_ ? a_.FlatbedMaxWidth : a_.ADFMaxWidth;
        const uint32_t maxLength = flatbed_ ? a_.FlatbedMaxLength : a_.ADFMaxLength;
        DBG(3, "Max_Width = %u\n", maxWidth);
        DBG(3, "Max_Length = %u\n", maxLength);
        if (!ChooseResolution()) return Fail(status);
        // Built only here because it needs the final resolution, which is why the member is an
        // optional.
        geometry_.emplace(s_, base_, maxWidth, res_);
        if (!LayOut()) return Fail(status);
        if (!SetMode(status)) return 0;
        SetGeometry();
        SetFeeding();
        SetOptions();
        Log();
        DBG(3, "<=BuildNewScanParameter(), ret = %d\n", 1);
        return Succeed(out, p_, status);
    }

  private:
    // The requested resolution, at least the device's least, 300 or 600 with descreening, at most 600.
    bool ChooseResolution() {
        // The larger of request and device minimum wins before the other limits apply. With
        // descreening, 200 becomes 300, while 300 and 400 both become 600; without it, 400 stays
        // and 1200 drops to 600.
        const SANE_Word requested = s_->val[OPT_RESOLUTION].w;
        res_ = static_cast<uint16_t>(requested > a_.MinimumRes ? requested : a_.MinimumRes);
        if (OptionOn(s_, OPT_DESCREEN)) {
            res_ = res_ < 300 ? 300 : 600;
        } else if (res_ > 600) {
            res_ = 600;
        }
        // A zero base would later divide the option height in LayOut, so a device that reports
        // none fails here.
        return base_ != 0 && res_ != 0;
    }

    // Pixels, lines and base-unit sizes of the area with its overscan, and the feed length to detect.
    bool LayOut() {
        // Kept in a member because the same values are needed twice: here they go into the layout,
        // and SetFeeding turns them into tune words.
        overscan_ = JobOverscan(s_);
        e_ = geometry_->Layout(a_.FlatbedMaxWidth, a_.FlatbedMaxLength, a_.ADFMaxWidth, a_.ADFMaxLength,
                               overscan_);
        if (PaperLengthDetection(s_)) {
            const double e = ExtraLengthInches(s_);
            if (e == 0) {
                // Without extra length the limit is one base unit more than the laid out length,
                // so it lies just beyond the area.
                detectFeedLength_ = static_cast<uint32_t>(e_.length + 1);
            } else {
                const double h = OptionHeight(s_, base_);
                // The height goes to inches, gains the extra inches and returns to base units,
                // with fractions cut off. With a base of 600, a height of 6600 and 0.5 inch extra:
                // (11 + 0.5) * 600 = 6900.
                detectFeedLength_ = static_cast<uint32_t>(static_cast<int64_t>((h / base_ + e) * base_));
            }
        }
        // Rejects empty areas and values beyond 32 bits, so the casts of these four sizes in
        // SetMode and SetGeometry lose nothing.
        const auto fits = [](int64_t v) { return v != 0 && v <= UINT32_MAX; };
        return fits(e_.pixels) && fits(e_.lines) && fits(e_.width) && fits(e_.length);
    }

    // Depth, line bytes and scan mode (JPEG when the interface takes it).
    bool SetMode(SANE_Status* status) {
        // Fields that no later step sets stay zero. Since this wipes the whole record, nothing may
        // be stored in p_ before it.
        std::memset(&p_, 0, sizeof p_);
        const bool jpeg = g_bNewApiSupportJpegScan != 0;
        // Both modes ask for 8 bits a pixel, so a thresholded job gets one byte per pixel just
        // like a gray one.
        if (mode_ == HV_THRESHOLDED || mode_ == HV_GRAYSCALE) {
            p_.BitsPerPixel = 8;
            p_.BytesPerLine = static_cast<DWORD>(e_.pixels);
            p_.ScanMode = jpeg ? 0x06000002u : 0x2u;
        } else if (mode_ == HV_TRUECOLOR) {
            // The pixel count alone has passed the 32-bit check, but three bytes for each may
            // still exceed it. A line of 5100 pixels gives 15300 bytes.
            if (e_.pixels * 3 > UINT32_MAX) return Fail(status) != 0;
            p_.BitsPerPixel = 24;
            p_.BytesPerLine = static_cast<DWORD>(e_.pixels * 3);
            p_.ScanMode = jpeg ? 0x05000004u : 0x4u;
        } else {
            DBG(1, "Invalid mode. %d\n", mode_);
            if (status != nullptr) *status = SANE_STATUS_INVAL;
            return false;
        }
        // Hangs on the same flag as the choice of ScanMode above; the two must change together.
        if (jpeg) p_.Compression = 0x84;
        return true;
    }

    void SetGeometry() {
        p_.Version = 200;
        p_.Size = 116;
        p_.BaseRes = static_cast<WORD>(base_);
        p_.Left = geometry_->Left();
        p_.Top = geometry_->Top();
        p_.Width = static_cast<DWORD>(e_.width);
        p_.Length = static_cast<DWORD>(e_.length);
        // One resolution serves both directions.
        p_.XRes = p_.YRes = res_;
        p_.PixelNum = static_cast<DWORD>(e_.pixels);
        p_.LineNum = static_cast<DWORD>(e_.lines);
        p_.ScanMethod = static_cast<WORD>(RecordScanMethod(s_->source_mode));
        p_.Highlight = 0xFF;
        p_.Threshold = 0x80;
        p_.ColorFilter = static_cast<BYTE>(RecordColorFilter(s_));
    }

    // Preview, the device's crop, page-by-page feeding with its cache, the feed length and the overscan.
    void SetFeeding() {
        // For the feeder this bit is set below in any case, so the preview option makes a
        // difference on the flatbed only.
        if (OptionOn(s_, OPT_PREVIEW)) {
            ctrl_ |= 0x1;
            DBG(3, "preview scan\n");
        }
        // The bit stays clear only for a feeder job with crop and deskew switched on; a flatbed
        // job sets it whatever the option says. A plain feeder job thus ends with 0x3, a flatbed
        // job without preview with 0x2.
        if (!(OptionOn(s_, OPT_AUTO_CROP_DESKEW) && !flatbed_)) ctrl_ |= 0x2;
        if (!flatbed_) {
            // Page by page: the driver feeds a further sheet only when the frontend starts its page, so
            // a frontend that stops after its last image leaves the next sheet in the feeder.
            ctrl_ |= 0x1;
            const auto& cache = s_->adv_setting.CacheMode;
            // The setting's mode decides the unit of CacheSize: pages for 1, bytes for 2. With any
            // other mode both fields keep the zeros from SetMode.
            if (cache.Mode == 1) {
                p_.CacheMode = 1;
                p_.CacheSize = cache.PageNumber;
            } else if (cache.Mode == 2) {
                p_.CacheMode = 0;
                // The setting counts in units of 1048576 bytes. 4095 of them still fit into 32
                // bits, while 4096 would wrap around, so larger values give 0.
                p_.CacheSize = cache.MemorySize <= 4095 ? cache.MemorySize * 1048576u : 0;
            }
        }
        p_.DetectFeedLength = detectFeedLength_;
        // Each direction is filled only if the device supports it; otherwise its tune words stay
        // zero.
        if (s_->bSupportVertOverScan) {
            p_.TuneScanLengthTop = TuneWord(overscan_.top, a_.OpticalRes);
            p_.TuneScanLengthBottom = TuneWord(overscan_.bottom, a_.OpticalRes);
        }
        if (s_->bSupportHorzOverScan) {
            p_.TuneScanLengthLeft = TuneWord(overscan_.left, a_.OpticalRes);
            p_.TuneScanLengthRight = TuneWord(overscan_.right, a_.OpticalRes);
        }
    }

    // The extended word of the feeder options, and the control word.
    void SetOptions() {
        DWORD ext = 0;
        // This value contains the 0x20 that length detection sets as well. The bits are combined
        // with OR, so either option or both together give a valid word; ultrasonic with long paper
        // makes 0x428.
        if (OptionIs(s_, OPT_ULTRASONIC, "Enable")) {
            ext |= 0x28;
            DBG(3, "enable ultrasonic\n");
        }
        // The length is zero unless LayOut worked one out, so the bit is never set without a
        // length to go with it.
        if (OptionIs(s_, OPT_ADDITIONAL_LENGTH_DETECTION, "Enable") && detectFeedLength_ != 0) {
            ext |= 0x20;
            DBG(3, "enable paper length detection\n");
        }
        if (OptionOn(s_, OPT_EJECT_TO_OPPOSITE)) ext |= 0x1;
        if (OptionOn(s_, OPT_STOP_EJECT_AFTER_SCAN_LENGTH)) {
            ext |= 0x8000;
            // Already set for the feeder by SetFeeding; here it matters for other jobs.
            ctrl_ |= 0x1;
        }
        if (OptionOn(s_, OPT_LONG_PAPER_SCAN)) ext |= 0x400;
        // Stored last, when both SetFeeding and the options above have added their bits to ctrl_.
        p_.CtrlMode = ctrl_;
        p_.ExtParam0 = ext;
    }

    // Runs after all the setting steps, so it shows the record as it is handed out.
    void Log() const {
        DBG(3, "Version = %u\n", p_.Version);
        DBG(3, "Size = %u\n", p_.Size);
        DBG(3, "BaseRes = %u\n", p_.BaseRes);
        DBG(3, "Left = %u\n", p_.Left);
        DBG(3, "Top = %u\n", p_.Top);
        DBG(3, "Width = %u\n", p_.Width);
        DBG(3, "Length = %u\n", p_.Length);
        DBG(3, "XRes = %u\n", p_.XRes);
        DBG(3, "YRes = %u\n", p_.YRes);
        DBG(3, "PixelNum = %u\n", p_.PixelNum);
        DBG(3, "LineNum = %u\n", p_.LineNum);
        DBG(3, "BytesPerLine = %u\n", p_.BytesPerLine);
        DBG(3, "ScanMode = 0x%X\n", p_.ScanMode);
        DBG(3, "ScanMethod = %u\n", p_.ScanMethod);
        DBG(3, "Compression = 0x%X\n", p_.Compression);
        DBG(3, "BitsPerPixel = %d\n", p_.BitsPerPixel);
        DBG(3, "Highlight = %u\n", p_.Highlight);
        DBG(3, "ColorFilter = %u\n", p_.ColorFilter);
        DBG(3, "CtrlMode = 0x%X\n", p_.CtrlMode);
        DBG(3, "CacheMode = %u\n", p_.CacheMode);
        DBG(3, "CacheSize = %u\n", p_.CacheSize);
        DBG(3, "DetectFeedLength = %u\n", p_.DetectFeedLength);
        DBG(3, "Threshold = %u\n", p_.Threshold);
        DBG(3, "TuneScanLengthTop = %u\n", p_.TuneScanLengthTop);
        DBG(3, "TuneScanLengthBottom = %u\n", p_.TuneScanLengthBottom);
        DBG(3, "TuneScanLengthLeft = %u\n", p_.TuneScanLengthLeft);
        DBG(3, "TuneScanLengthRight = %u\n", p_.TuneScanLengthRight);
        DBG(3, "ExtParam0 = 0x%X\n", p_.ExtParam0);
    }

    Halvyne_Scanner* const s_;
    const color_mode mode_;
    const DEVICEABILITY_VER200& a_;
    const uint32_t base_;
    const bool flatbed_;
    uint16_t res_ = 0;
    std::optional<ScanGeometry> geometry_;
    ScanGeometry::Overscan overscan_{};
    ScanGeometry::Extents e_{};
    // Zero means that no length is to be detected.
    uint32_t detectFeedLength_ = 0;
    // Bits are only ever added, so an object is good for one Build.
    WORD ctrl_ = 0;
    SCANPARAMETER_VER200 p_{};
};

}  // namespace

// Each call works on a fresh HvRecord, so no control bits or lengths carry over from an earlier
// job. Returns 0 for a mode other than thresholded, gray or colour.
int BuildNewScanParameter(Halvyne_Scanner* s, SCANPARAMETER_VER200* out, color_mode mode,
                          SANE_Status* status) {
    return HvRecord(s, mode).Build(out, status);
}

// The classic interface's scan parameter record (SCANPARAMETER) built from the option values at job
// start: geometry in 1/300 inch and pixels at the scan resolution, overscan sent by its own call.
#include <cstring>
#include <optional>

#include "ScanGeometry.h"

using scanrecord::ExtraLengthInches;
using scanrecord::Fail;
using scanrecord::JobOverscan;
using scanrecord::OptionHeight;
using scanrecord::OverscanAmount;
using scanrecord::PaperLengthDetection;
using scanrecord::RecordColorFilter;
using scanrecord::RecordScanMethod;
using scanrecord::ScanGeometry;
using scanrecord::Succeed;

namespace {

// The record's steps in their order: layout, mode, geometry fields, feeding, the overscan calls, log.
class ClassicRecord {
  public:
    // a_ refers into the scanner's own ability_ex and is not a copy, so the scanner must outlive
    // this object.
    ClassicRecord(Halvyne_Scanner* s, color_mode mode)
        : s_(s), mode_(mode), a_(s->ability_ex), flatbed_(s->source_mode == HV_NORMAL) {}

    // The order matters: LayOut fills geometry_, e_ and res_ for SetGeometry, SetMode clears the
    // whole record before any other field is written, and SetFeeding adds bits to the ExtScanParam
    // that SetGeometry assigns. The caller's record is handed only to Succeed at the end, so a
    // failed step leaves it as it was.
    int Build(SCANPARAMETER* out, SANE_Status* status) {
        DBG(3, "=>BuildScanParameter()\n");
        if (!LayOut()) return Fail(status);
        if (!SetMode(status)) return 0;
        SetGeometry();
        SetFeeding();
        SendOverscan();
        Log();
        DBG(3, "<=BuildScanParameter(), ret = %d\n", 1);
        return Succeed(out, p_, status);
    }

  private:
    // Units per inch for the record's positions and sizes; pixels and lines use res_ instead.
    static constexpr uint32_t kBase = 300;

    // The resolution (150 to 600), pixels, lines and sizes of the area with its overscan, and the
    // paper length to detect in 1/1200 inch.
    bool LayOut() {
        // The casts keep each limit within 0 to 65535 even if the ability field is signed.
        const uint32_t maxWidth = static_cast<uint16_t>(flatbed_ ? a_.FlatbedMaxWidth : a_.ADFMaxWidth);
        const uint32_t maxLength = static_cast<uint16_t>(flatbed_ ? a_.FlatbedMaxLength : a_.ADFMaxLength);
        DBG(3, "Max_Width = %u\n", maxWidth);
        DBG(3, "Max_Length = %u\n", maxLength);
        const SANE_Word requested = s_->val[OPT_RESOLUTION].w;
        // The comparison is signed, so zero or a negative option value also ends at 150. For
        // example, 100 becomes 150, 200 stays 200 and 1200 becomes 600.
        res_ = requested > 149 ? requested : 150;
        if (res_ > 600) res_ = 600;
        // Built only here because it needs the limited resolution; SetGeometry dereferences it, so
        // LayOut has to run first.
        geometry_.emplace(s_, kBase, maxWidth, res_);
        // Kept as a member because it is used twice: the layout takes it now and SendOverscan
        // passes it to the driver later.
        overscan_ = JobOverscan(s_);
        e_ = geometry_->Layout(
            static_cast<uint16_t>(a_.FlatbedMaxWidth), static_cast<uint16_t>(a_.FlatbedMaxLength),
            static_cast<uint16_t>(a_.ADFMaxWidth), static_cast<uint16_t>(a_.ADFMaxLength), overscan_);
        // Without detection paperLength_ stays 0, which also keeps SetFeeding from setting the
        // length bit. With it, an 11 inch page gives 11 * 1200 + 1 = 13201 when there is no extra
        // length, and (11 + 0.5) * 1200 = 13800 with half an inch extra, where the added 1 is left
        // out.
        if (PaperLengthDetection(s_)) {
            const double e = ExtraLengthInches(s_);
            const double h = OptionHeight(s_, kBase) / 300.0;
            paperLength_ = e == 0 ? static_cast<uint16_t>(static_cast<int>(h * 1200) + 1)
                                  : static_cast<uint16_t>(static_cast<int>((h + e) * 1200));
        }
        // Width and PixelNum are 16-bit fields; Length and LineNum carry high words.
        return e_.pixels != 0 && e_.lines != 0 && e_.width != 0 && e_.length != 0 &&
               e_.pixels <= UINT16_MAX && e_.width <= UINT16_MAX && e_.lines <= UINT32_MAX &&
               e_.length <= UINT32_MAX;
    }

    bool SetMode(SANE_Status* status) {
        // Each field that no later step sets is sent as zero. Clearing after SetGeometry or
        // SetFeeding would lose their values.
        std::memset(&p_, 0, sizeof p_);
        if (mode_ == HV_THRESHOLDED) {
            p_.ScanMode = 0;
            p_.BitsPerPixel = 1;
        } else if (mode_ == HV_GRAYSCALE) {
            p_.ScanMode = 2;
            p_.BitsPerPixel = 8;
        } else if (mode_ == HV_TRUECOLOR) {
            p_.ScanMode = 4;
            p_.BitsPerPixel = 24;
        } else {
            DBG(1, "Invalid mode. %d\n", mode_);
            // The caller may pass a null status; the 0 that Build returns then is the only sign of
            // the failure.
            if (status != nullptr) *status = SANE_STATUS_INVAL;
            return false;
        }
        return true;
    }

    void SetGeometry() {
        p_.Left = static_cast<uint16_t>(geometry_->Left());
        p_.Top = static_cast<uint16_t>(geometry_->Top());
        p_.Width = static_cast<uint16_t>(e_.width);
        p_.Length = static_cast<uint16_t>(e_.length);
        // The length is split over two 16-bit fields. For example, 70000 (0x11170) gives Length
        // 0x1170 = 4464 and HiWordLength 1. LayOut has refused anything above 32 bits, so no part
        // is lost.
        p_.HiWordLength = static_cast<uint16_t>(static_cast<uint32_t>(e_.length) >> 16);
        p_.PixelNum = static_cast<uint16_t>(e_.pixels);
        p_.LineNum = static_cast<uint16_t>(e_.lines);
        // Split in the same way as the length, since a long page at 600 dpi can pass 65535 lines.
        p_.HiWordLineNum = static_cast<uint16_t>(static_cast<uint32_t>(e_.lines) >> 16);
        p_.XRes = p_.YRes = static_cast<uint16_t>(res_);
        p_.ScanMethod = static_cast<uint8_t>(RecordScanMethod(s_->source_mode));
        p_.ColorFilter = static_cast<uint8_t>(RecordColorFilter(s_));
        p_.HTPatternNo = 1;
        p_.Highlight = 0xFF;
        // Assigned, not combined, so it must come before SetFeeding, which only adds bits: a
        // preview turns 0x9000 into 0xD000.
        p_.ExtScanParam = 0x9000;
        p_.RExposure = p_.GExposure = p_.BExposure = 100;
    }

    // Batch or page by page (preview, no cache), ultrasonic and paper-length detection.
    void SetFeeding() {
        // Batch is the starting point, and byTotalpages stays 0 with it. Either case below
        // switches it off and then has to give the page count.
        p_.EnableBatchScan = 1;
        // A duplex sheet yields two pages, front and rear; the other sources yield one.
        const uint8_t pages = s_->source_mode == HV_ADF_DUPLEX ? 2 : 1;
        if (OptionOn(s_, OPT_PREVIEW)) {
            p_.EnableBatchScan = 0;
            p_.ExtScanParam |= 0x4000;
            p_.byTotalpages = pages;
            DBG(3, "preview scan\n");
        }
        if (OptionIs(s_, OPT_ULTRASONIC, "Enable")) p_.ExtScanParam |= 0x18;
        p_.wPaperLength = static_cast<uint16_t>(paperLength_);
        if (OptionIs(s_, OPT_ADDITIONAL_LENGTH_DETECTION, "Enable") && paperLength_ != 0)
            p_.ExtScanParam |= 0x8;
        // Independent of the preview test: a job without cache is fed page by page even when it is
        // no preview. When both apply, the second assignment repeats the same values.
        if (s_->adv_setting.CacheMode.Mode == 0) {
            p_.EnableBatchScan = 0;
            p_.byTotalpages = pages;
        }
    }

    // Overscan goes to the device by its own call, once per supported side: portion 1 top, 0 bottom,
    // 2 left, 3 right; direction 1 grows (and carries a zero amount), 0 shrinks.
    void SendOverscan() const {
        // Without this call the overscan still counts in the record's sizes, as LayOut has already
        // included it.
        if (g_Lld.TuneScanLength == nullptr) return;
        // Both vertical sides depend on one ability and both horizontal sides on the other, so a
        // device with vertical overscan alone gets two calls, top then bottom.
        const struct {
            bool supported;
            double mm;
            uint8_t portion;
        } sides[] = {{s_->bSupportVertOverScan != 0, overscan_.top, 1},
                     {s_->bSupportVertOverScan != 0, overscan_.bottom, 0},
                     {s_->bSupportHorzOverScan != 0, overscan_.left, 2},
                     {s_->bSupportHorzOverScan != 0, overscan_.right, 3}};
        for (const auto& side : sides) {
            if (!side.supported) continue;
            // The direction carries the sign: -2 mm gives 0, while 2 mm and 0 mm both give 1.
            const uint16_t direction = side.mm < 0 ? 0 : 1;
            const uint16_t amount = static_cast<uint16_t>(OverscanAmount(side.mm, a_.OpticalRes));
            const uint32_t ret = g_Lld.TuneScanLength(direction, amount, side.portion);
            DBG(3, "<=TuneScanLength(%u, %u, %u), ret = %u\n", direction, amount, side.portion, ret);
        }
    }

    // Runs after the other steps so that the trace shows the values as they are handed over, with
    // the bits SetFeeding added.
    void Log() const {
        DBG(3, "Left = %u\n", p_.Left);
        DBG(3, "Top = %u\n", p_.Top);
        DBG(3, "Width = %u\n", p_.Width);
        DBG(3, "Length = %u\n", p_.Length);
        DBG(3, "HiWordLength = %u\n", p_.HiWordLength);
        DBG(3, "PixelNum = %u\n", p_.PixelNum);
        DBG(3, "LineNum = %u\n", p_.LineNum);
        DBG(3, "HiWordLineNum = %u\n", p_.HiWordLineNum);
        DBG(3, "ScanMode = 0x%X\n", p_.ScanMode);
        DBG(3, "ScanMethod = %u\n", p_.ScanMethod);
        DBG(3, "BitsPerPixel = %d\n", p_.BitsPerPixel);
        DBG(3, "HTPatternNo = %u\n", p_.HTPatternNo);
        DBG(3, "Highlight = %u\n", p_.Highlight);
        DBG(3, "ColorFilter = %u\n", p_.ColorFilter);
        DBG(3, "ExtScanParam = 0x%X\n", p_.ExtScanParam);
        DBG(3, "XRes = %u\n", p_.XRes);
        DBG(3, "YRes = %u\n", p_.YRes);
        DBG(3, "byTotalpages = %u\n", p_.byTotalpages);
        DBG(3, "EnableBatchScan = %u\n", p_.EnableBatchScan);
        DBG(3, "wPaperLength = %u\n", p_.wPaperLength);
    }

    Halvyne_Scanner* const s_;
    const color_mode mode_;
    const SCANNERABILITYEX& a_;
    const bool flatbed_;
    // 0 until LayOut has put it within 150 to 600.
    int res_ = 0;
    std::optional<ScanGeometry> geometry_;
    ScanGeometry::Overscan overscan_{};
    // Filled by LayOut, which refuses zero or too large values, so the narrowing casts in
    // SetGeometry lose nothing.
    ScanGeometry::Extents e_{};
    // In 1/1200 inch; 0 means that no paper length is to be detected.
    uint32_t paperLength_ = 0;
    SCANPARAMETER p_{};
};

}  // namespace

int BuildScanParameter(Halvyne_Scanner* s, SCANPARAMETER* out, color_mode mode, SANE_Status* status) {
    // The builder lives for this one call only, so nothing is carried over from one job's record
    // to the next.
    return ClassicRecord(s, mode).Build(out, status);
}

// What the two scan parameter records share: the scan area from the options, its pixel corners at the
// scan resolution and the record's base-unit geometry (millimetres in, base units and pixels out), and
// the small decisions both records take from the options.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "Backend.h"
#include "OptionRules.h"
#include "ScanRecords.h"

namespace scanrecord {

constexpr double kMmPerInch = 25.4;

// The scan area in millimetres, rounded to 0.001.
struct AreaMm {
    double tlx, tly, brx, bry;
};

// What the two record builders share: the area, its pixel corners at the scan resolution and the
// record's base-unit geometry. Everything is computed in 64 bits; a negative extent is an empty area.
class ScanGeometry {
  public:
    struct Overscan {
        double top, bottom, left, right;
    };

    ScanGeometry(Halvyne_Scanner* s, uint32_t base, uint32_t maxWidth, int res)
        : s_(s), base_(base), maxWidth_(maxWidth), res_(res) {
        if (OptionOn(s, OPT_AUTO_CROP_DESKEW)) {
            // The whole device range; the device crops afterwards.
            area_ = {FixedToRounded(s->hw->x_range.min), FixedToRounded(s->hw->y_range.min),
                     FixedToRounded(s->hw->x_range.max), FixedToRounded(s->hw->y_range.max)};
        } else {
            area_ = {OptionMm(s, OPT_TL_X), OptionMm(s, OPT_TL_Y), OptionMm(s, OPT_BR_X),
                     OptionMm(s, OPT_BR_Y)};
        }
    }

    // Record sizes; 0 for an empty or inverted area.
    struct Extents {
        int64_t pixels, lines, width, length;
    };

    // The steps both records share after the area: an "Automatic" source kept inside the source the paper
    // check chose (device sizes in base units), the pixel corners and the overscan.
    Extents Layout(uint32_t flatW, uint32_t flatL, uint32_t adfW, uint32_t adfL, const Overscan& overscan) {
        if (OptionIs(s_, OPT_SOURCE, "Automatic")) ClampAutomatic(flatW, flatL, adfW, adfL);
        ToPixels();
        AddOverscan(overscan);
        return {PixelNum(), LineNum(), Width(), base_ * LineNum() / res_};
    }

    uint32_t Top() const { return static_cast<uint32_t>(static_cast<int>(area_.tly * base_ / kMmPerInch)); }
    // Left offset in base units; centred on the source's maximum width when centre alignment applies.
    uint32_t Left() const {
        if (s_->bCenterAlignment) {
            DBG(3, "center image turn on\n");
            return static_cast<uint32_t>(
                static_cast<int>(std::llabs(static_cast<int64_t>(maxWidth_) - width0_) * 0.5));
        }
        return static_cast<uint32_t>(static_cast<int>(area_.tlx * base_ / kMmPerInch));
    }

  private:
    int64_t PixelNum() const {
        const int64_t extent = brx_ - tlx_;
        if (extent <= 0) return 0;
        const uint8_t boundary = get_pixel_boundary(s_);
        const int64_t bound = boundary == 0 ? 1 : boundary;
        return extent / bound * bound;
    }
    int64_t LineNum() const { return bry_ > tly_ ? bry_ - tly_ : 0; }
    int64_t Width() const { return brx_ > tlx_ ? (brx_ - tlx_) * base_ / res_ : 0; }

    // Extent in base units of two millimetre values, cut as an unsigned whole number.
    uint32_t BaseExtent(double from, double to) const {
        const double v = to * base_ / kMmPerInch - from * base_ / kMmPerInch;
        return v <= 0 ? 0u : static_cast<uint32_t>(v);
    }

    // A length of the device in millimetres, as the option range holds it.
    double DeviceMm(uint32_t length) const {
        return FloatRound(static_cast<int>(length * kMmPerInch / base_ * 65536.0) / 65536.0, 1000);
    }

    void ClampAutomatic(uint32_t flatW, uint32_t flatL, uint32_t adfW, uint32_t adfL) {
        const uint32_t w = BaseExtent(area_.tlx, area_.brx);
        const uint32_t h = BaseExtent(area_.tly, area_.bry);
        auto log = [&] {
            DBG(3, "dwCurrentWidth = %u\n", w);
            DBG(3, "dwCurrentHeight = %u\n", h);
        };
        if (s_->source_mode == HV_NORMAL) {
            if (adfW > flatW && w > flatW) {
                log();
                DBG(3, "dwCurrentWidth > s->newAbility.FlatbedMaxWidth\n");
                area_.tlx = 0;
                area_.brx = DeviceMm(flatW);
            }
            if ((adfL > flatL || OptionOn(s_, OPT_LONG_PAPER_SCAN)) && h > flatL) {
                log();
                DBG(3, "dwCurrentHeight > s->newAbility.FlatbedMaxLength\n");
                area_.tly = 0;
                area_.bry = DeviceMm(flatL);
            }
        } else {
            if (adfW < flatW && w > adfW) {
                log();
                DBG(3, "dwCurrentWidth > s->newAbility.ADFMaxWidth\n");
                area_.tlx = 0;
                area_.brx = DeviceMm(adfW);
            }
            if (adfL < flatL && h > adfL) {
                log();
                DBG(3, "dwCurrentHeight > s->newAbility.ADFMaxLength\n");
                area_.tly = 0;
                area_.bry = DeviceMm(adfL);
            }
        }
    }

    // Pixel corners at the scan resolution, and the width in base units before any overscan.
    void ToPixels() {
        tlx_ = Pixels(area_.tlx);
        tly_ = Pixels(area_.tly);
        brx_ = Pixels(area_.brx);
        bry_ = Pixels(area_.bry);
        width0_ = (brx_ - tlx_) * base_ / res_;
    }

    // Overscan grows the area downwards and to the right.
    void AddOverscan(const Overscan& o) {
        bry_ += Pixels(o.top);
        bry_ += Pixels(o.bottom);
        brx_ += Pixels(o.left);
        brx_ += Pixels(o.right);
    }

    int64_t Pixels(double mm) const { return static_cast<int64_t>(res_ * mm / kMmPerInch); }

    Halvyne_Scanner* s_;
    int64_t base_;
    uint32_t maxWidth_;
    int64_t res_;
    AreaMm area_{};
    int64_t tlx_ = 0, tly_ = 0, brx_ = 0, bry_ = 0, width0_ = 0;
};

// The overscan in millimetres that a job with automatic crop on a feeder asks for; zero otherwise.
ScanGeometry::Overscan JobOverscan(const Halvyne_Scanner* s);
// An overscan amount in optical pixels.
int OverscanAmount(double mm, uint32_t opticalRes);
// The record's tune word: the amount with bit 15 set for growing.
uint16_t TuneWord(double mm, uint32_t opticalRes);
// Record code of a source (0 for a source the record has no code for), logged by name.
int RecordScanMethod(source_mode source);
// The drop-out filter sent to the device: only without advanced drop-out, which the image library does.
int RecordColorFilter(Halvyne_Scanner* s);
// Paper-length detection applies on a feeder without automatic crop while the option is not "Disable".
bool PaperLengthDetection(const Halvyne_Scanner* s);
// A record that cannot be built: 0 with SANE_STATUS_INVAL.
int Fail(SANE_Status* status);
// Additional-length detection length in inches, rounded to 0.001.
double ExtraLengthInches(const Halvyne_Scanner* s);
// Height of the option corners tl-y and br-y (not the clamped area) in units of 1/base inch.
uint32_t OptionHeight(const Halvyne_Scanner* s, uint32_t base);

// The record built: 1 with SANE_STATUS_GOOD.
template <typename Record>
int Succeed(Record* out, const Record& record, SANE_Status* status) {
    *out = record;
    if (status != nullptr) *status = SANE_STATUS_GOOD;
    return 1;
}

}  // namespace scanrecord

// The driver's scan parameter record of either interface, built from the option values at job start.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Backend.h"
#include "OptionRules.h"
#include "ScanRecords.h"

namespace {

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
ScanGeometry::Overscan JobOverscan(const Halvyne_Scanner* s) {
    ScanGeometry::Overscan o{0, 0, 0, 0};
    if (!OptionOn(s, OPT_AUTO_CROP_DESKEW) || s->source_mode == HV_NORMAL) return o;
    const Halvyne_Device* dev = s->hw;
    if (s->bSupportVertOverScan) {
        o.top = FixedToRounded(dev->overscan_top_range.max);
        o.bottom = FixedToRounded(dev->overscan_bottom_range.max);
    }
    if (s->bSupportHorzOverScan) {
        o.left = FixedToRounded(dev->overscan_left_range.max);
        o.right = FixedToRounded(dev->overscan_right_range.max);
    }
    return o;
}

// An overscan amount in optical pixels.
int OverscanAmount(double mm, uint32_t opticalRes) {
    return static_cast<int>(std::fabs(mm) / kMmPerInch * opticalRes);
}

// The record's tune word: the amount with bit 15 set for growing.
uint16_t TuneWord(double mm, uint32_t opticalRes) {
    uint16_t word = static_cast<uint16_t>(OverscanAmount(mm, opticalRes));
    if (mm > 0) word |= 0x8000u;
    return word;
}

// Record code of a source and its log name; code 0 without a name for any other source.
struct ScanMethodName {
    int code;
    const char* name;
};
ScanMethodName ScanMethodOf(source_mode source) {
    switch (source) {
        case HV_NORMAL:
            return {0, "Flatbed"};
        case HV_ADF:
            return {1, "ADF Front"};
        case HV_TRANSPARENT:
            return {2, "Transparence"};
        case HV_ADF_DUPLEX:
            return {4, "ADF Duplex"};
        case HV_ADF_REAR:
            return {5, "ADF Back"};
        default:
            return {0, nullptr};
    }
}
int RecordScanMethod(source_mode source) {
    const ScanMethodName m = ScanMethodOf(source);
    if (m.name != nullptr) DBG(3, "ScanMethod is %s\n", m.name);
    return m.code;
}

// The drop-out filter sent to the device: only without advanced drop-out, which the image library does.
int RecordColorFilter(Halvyne_Scanner* s) {
    if (OptionOn(s, OPT_ADV_COLORDROPOUT)) return 0;
    const int mode = GetColorDropoutMode(s);
    return mode >= HV_DROPOUT_RED && mode <= HV_DROPOUT_BLUE ? mode : 0;
}

// Paper-length detection applies on a feeder without automatic crop while the option is not "Disable".
bool PaperLengthDetection(const Halvyne_Scanner* s) {
    return s->source_mode != HV_NORMAL && !OptionOn(s, OPT_AUTO_CROP_DESKEW) &&
           !OptionIs(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Disable");
}

template <typename Record>
int Succeed(Record* out, const Record& record, SANE_Status* status) {
    *out = record;
    if (status != nullptr) *status = SANE_STATUS_GOOD;
    return 1;
}

int Fail(SANE_Status* status) {
    DBG(3, "<=BuildScanParameter(), ret = %d\n", 0);
    if (status != nullptr) *status = SANE_STATUS_INVAL;
    return 0;
}

// Additional-length detection length in inches, rounded to 0.001.
double ExtraLengthInches(const Halvyne_Scanner* s) {
    return OptionMm(s, OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH);
}

// Height of the option corners tl-y and br-y (not the clamped area) in units of 1/base inch.
uint32_t OptionHeight(const Halvyne_Scanner* s, uint32_t base) {
    const double v = OptionMm(s, OPT_BR_Y) * base / kMmPerInch - OptionMm(s, OPT_TL_Y) * base / kMmPerInch;
    return v <= 0 ? 0u : static_cast<uint32_t>(v);
}

}  // namespace

double FloatRound(double number, int resolution) {
    return std::round(number * resolution) / resolution;
}

double FixedToRounded(SANE_Word value) {
    return FloatRound(value / 65536.0, 1000);
}

int BuildNewScanParameter(Halvyne_Scanner* s, SCANPARAMETER_VER200* out, color_mode mode,
                          SANE_Status* status) {
    DBG(3, "=>BuildNewScanParameter()\n");
    const DEVICEABILITY_VER200& a = s->newAbility;
    const uint32_t base = a.BaseRes;
    const bool flatbed = s->source_mode == HV_NORMAL;
    const uint32_t maxWidth = flatbed ? a.FlatbedMaxWidth : a.ADFMaxWidth;
    const uint32_t maxLength = flatbed ? a.FlatbedMaxLength : a.ADFMaxLength;
    DBG(3, "Max_Width = %u\n", maxWidth);
    DBG(3, "Max_Length = %u\n", maxLength);

    const SANE_Word requested = s->val[OPT_RESOLUTION].w;
    uint16_t res = static_cast<uint16_t>(requested > a.MinimumRes ? requested : a.MinimumRes);
    if (OptionOn(s, OPT_DESCREEN)) {
        res = res < 300 ? 300 : 600;
    } else if (res > 600) {
        res = 600;
    }
    if (base == 0 || res == 0) return Fail(status);

    ScanGeometry g(s, base, maxWidth, res);
    const ScanGeometry::Overscan overscan = JobOverscan(s);
    const auto [pixels, lines, width, length] =
        g.Layout(a.FlatbedMaxWidth, a.FlatbedMaxLength, a.ADFMaxWidth, a.ADFMaxLength, overscan);
    uint32_t detectFeedLength = 0;
    if (PaperLengthDetection(s)) {
        const double e = ExtraLengthInches(s);
        if (e == 0) {
            detectFeedLength = static_cast<uint32_t>(length + 1);
        } else {
            const double h = OptionHeight(s, base);
            detectFeedLength = static_cast<uint32_t>(static_cast<int64_t>((h / base + e) * base));
        }
    }
    if (pixels == 0 || lines == 0 || width == 0 || length == 0 || pixels > UINT32_MAX || lines > UINT32_MAX ||
        width > UINT32_MAX || length > UINT32_MAX) {
        return Fail(status);
    }

    SCANPARAMETER_VER200 p;
    std::memset(&p, 0, sizeof p);
    const bool jpeg = g_bNewApiSupportJpegScan != 0;
    if (mode == HV_THRESHOLDED || mode == HV_GRAYSCALE) {
        p.BitsPerPixel = 8;
        p.BytesPerLine = static_cast<DWORD>(pixels);
        p.ScanMode = jpeg ? 0x06000002u : 0x2u;
    } else if (mode == HV_TRUECOLOR) {
        if (pixels * 3 > UINT32_MAX) return Fail(status);
        p.BitsPerPixel = 24;
        p.BytesPerLine = static_cast<DWORD>(pixels * 3);
        p.ScanMode = jpeg ? 0x05000004u : 0x4u;
    } else {
        DBG(1, "Invalid mode. %d\n", mode);
        if (status != nullptr) *status = SANE_STATUS_INVAL;
        return 0;
    }
    p.Version = 200;
    p.Size = 116;
    p.BaseRes = static_cast<WORD>(base);
    p.Left = g.Left();
    p.Top = g.Top();
    p.Width = static_cast<DWORD>(width);
    p.Length = static_cast<DWORD>(length);
    p.XRes = p.YRes = res;
    p.PixelNum = static_cast<DWORD>(pixels);
    p.LineNum = static_cast<DWORD>(lines);
    p.ScanMethod = static_cast<WORD>(RecordScanMethod(s->source_mode));
    if (jpeg) p.Compression = 0x84;
    p.Highlight = 0xFF;
    p.Threshold = 0x80;
    p.ColorFilter = static_cast<BYTE>(RecordColorFilter(s));

    WORD ctrl = 0;
    if (OptionOn(s, OPT_PREVIEW)) {
        ctrl |= 0x1;
        DBG(3, "preview scan\n");
    }
    if (!(OptionOn(s, OPT_AUTO_CROP_DESKEW) && !flatbed)) ctrl |= 0x2;
    if (!flatbed) {
        // Page by page: the driver feeds a further sheet only when the frontend starts its page, so
        // a frontend that stops after its last image leaves the next sheet in the feeder.
        ctrl |= 0x1;
        const auto& cache = s->adv_setting.CacheMode;
        if (cache.Mode == 1) {
            p.CacheMode = 1;
            p.CacheSize = cache.PageNumber;
        } else if (cache.Mode == 2) {
            p.CacheMode = 0;
            p.CacheSize = cache.MemorySize <= 4095 ? cache.MemorySize * 1048576u : 0;
        }
    }
    p.DetectFeedLength = detectFeedLength;
    if (s->bSupportVertOverScan) {
        p.TuneScanLengthTop = TuneWord(overscan.top, a.OpticalRes);
        p.TuneScanLengthBottom = TuneWord(overscan.bottom, a.OpticalRes);
    }
    if (s->bSupportHorzOverScan) {
        p.TuneScanLengthLeft = TuneWord(overscan.left, a.OpticalRes);
        p.TuneScanLengthRight = TuneWord(overscan.right, a.OpticalRes);
    }
    DWORD ext = 0;
    if (OptionIs(s, OPT_ULTRASONIC, "Enable")) {
        ext |= 0x28;
        DBG(3, "enable ultrasonic\n");
    }
    if (OptionIs(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Enable") && detectFeedLength != 0) {
        ext |= 0x20;
        DBG(3, "enable paper length detection\n");
    }
    if (OptionOn(s, OPT_EJECT_TO_OPPOSITE)) ext |= 0x1;
    if (OptionOn(s, OPT_STOP_EJECT_AFTER_SCAN_LENGTH)) {
        ext |= 0x8000;
        ctrl |= 0x1;
    }
    if (OptionOn(s, OPT_LONG_PAPER_SCAN)) ext |= 0x400;
    p.CtrlMode = ctrl;
    p.ExtParam0 = ext;

    DBG(3, "Version = %u\n", p.Version);
    DBG(3, "Size = %u\n", p.Size);
    DBG(3, "BaseRes = %u\n", p.BaseRes);
    DBG(3, "Left = %u\n", p.Left);
    DBG(3, "Top = %u\n", p.Top);
    DBG(3, "Width = %u\n", p.Width);
    DBG(3, "Length = %u\n", p.Length);
    DBG(3, "XRes = %u\n", p.XRes);
    DBG(3, "YRes = %u\n", p.YRes);
    DBG(3, "PixelNum = %u\n", p.PixelNum);
    DBG(3, "LineNum = %u\n", p.LineNum);
    DBG(3, "BytesPerLine = %u\n", p.BytesPerLine);
    DBG(3, "ScanMode = 0x%X\n", p.ScanMode);
    DBG(3, "ScanMethod = %u\n", p.ScanMethod);
    DBG(3, "Compression = 0x%X\n", p.Compression);
    DBG(3, "BitsPerPixel = %d\n", p.BitsPerPixel);
    DBG(3, "Highlight = %u\n", p.Highlight);
    DBG(3, "ColorFilter = %u\n", p.ColorFilter);
    DBG(3, "CtrlMode = 0x%X\n", p.CtrlMode);
    DBG(3, "CacheMode = %u\n", p.CacheMode);
    DBG(3, "CacheSize = %u\n", p.CacheSize);
    DBG(3, "DetectFeedLength = %u\n", p.DetectFeedLength);
    DBG(3, "Threshold = %u\n", p.Threshold);
    DBG(3, "TuneScanLengthTop = %u\n", p.TuneScanLengthTop);
    DBG(3, "TuneScanLengthBottom = %u\n", p.TuneScanLengthBottom);
    DBG(3, "TuneScanLengthLeft = %u\n", p.TuneScanLengthLeft);
    DBG(3, "TuneScanLengthRight = %u\n", p.TuneScanLengthRight);
    DBG(3, "ExtParam0 = 0x%X\n", p.ExtParam0);
    DBG(3, "<=BuildNewScanParameter(), ret = %d\n", 1);
    return Succeed(out, p, status);
}

int BuildScanParameter(Halvyne_Scanner* s, SCANPARAMETER* out, color_mode mode, SANE_Status* status) {
    DBG(3, "=>BuildScanParameter()\n");
    const SCANNERABILITYEX& a = s->ability_ex;
    constexpr uint32_t base = 300;
    const bool flatbed = s->source_mode == HV_NORMAL;
    const uint32_t maxWidth = static_cast<uint16_t>(flatbed ? a.FlatbedMaxWidth : a.ADFMaxWidth);
    const uint32_t maxLength = static_cast<uint16_t>(flatbed ? a.FlatbedMaxLength : a.ADFMaxLength);
    DBG(3, "Max_Width = %u\n", maxWidth);
    DBG(3, "Max_Length = %u\n", maxLength);

    const SANE_Word requested = s->val[OPT_RESOLUTION].w;
    int res = requested > 149 ? requested : 150;
    if (res > 600) res = 600;

    ScanGeometry g(s, base, maxWidth, res);
    const ScanGeometry::Overscan overscan = JobOverscan(s);
    const auto [pixels, lines, width, length] =
        g.Layout(static_cast<uint16_t>(a.FlatbedMaxWidth), static_cast<uint16_t>(a.FlatbedMaxLength),
                 static_cast<uint16_t>(a.ADFMaxWidth), static_cast<uint16_t>(a.ADFMaxLength), overscan);
    uint32_t paperLength = 0;
    if (PaperLengthDetection(s)) {
        const double e = ExtraLengthInches(s);
        const double h = OptionHeight(s, base) / 300.0;
        paperLength = e == 0 ? static_cast<uint16_t>(static_cast<int>(h * 1200) + 1)
                             : static_cast<uint16_t>(static_cast<int>((h + e) * 1200));
    }
    // Width and PixelNum are 16-bit fields; Length and LineNum carry high words.
    if (pixels == 0 || lines == 0 || width == 0 || length == 0 || pixels > UINT16_MAX || width > UINT16_MAX ||
        lines > UINT32_MAX || length > UINT32_MAX) {
        return Fail(status);
    }

    SCANPARAMETER p;
    std::memset(&p, 0, sizeof p);
    if (mode == HV_THRESHOLDED) {
        p.ScanMode = 0;
        p.BitsPerPixel = 1;
    } else if (mode == HV_GRAYSCALE) {
        p.ScanMode = 2;
        p.BitsPerPixel = 8;
    } else if (mode == HV_TRUECOLOR) {
        p.ScanMode = 4;
        p.BitsPerPixel = 24;
    } else {
        DBG(1, "Invalid mode. %d\n", mode);
        if (status != nullptr) *status = SANE_STATUS_INVAL;
        return 0;
    }
    p.Left = static_cast<uint16_t>(g.Left());
    p.Top = static_cast<uint16_t>(g.Top());
    p.Width = static_cast<uint16_t>(width);
    p.Length = static_cast<uint16_t>(length);
    p.HiWordLength = static_cast<uint16_t>(static_cast<uint32_t>(length) >> 16);
    p.PixelNum = static_cast<uint16_t>(pixels);
    p.LineNum = static_cast<uint16_t>(lines);
    p.HiWordLineNum = static_cast<uint16_t>(static_cast<uint32_t>(lines) >> 16);
    p.XRes = p.YRes = static_cast<uint16_t>(res);
    p.ScanMethod = static_cast<uint8_t>(RecordScanMethod(s->source_mode));
    p.ColorFilter = static_cast<uint8_t>(RecordColorFilter(s));
    p.HTPatternNo = 1;
    p.Highlight = 0xFF;
    p.ExtScanParam = 0x9000;
    p.RExposure = p.GExposure = p.BExposure = 100;
    p.EnableBatchScan = 1;
    const uint8_t pages = s->source_mode == HV_ADF_DUPLEX ? 2 : 1;
    if (OptionOn(s, OPT_PREVIEW)) {
        p.EnableBatchScan = 0;
        p.ExtScanParam |= 0x4000;
        p.byTotalpages = pages;
        DBG(3, "preview scan\n");
    }
    if (OptionIs(s, OPT_ULTRASONIC, "Enable")) p.ExtScanParam |= 0x18;
    p.wPaperLength = paperLength;
    if (OptionIs(s, OPT_ADDITIONAL_LENGTH_DETECTION, "Enable") && paperLength != 0) p.ExtScanParam |= 0x8;
    if (s->adv_setting.CacheMode.Mode == 0) {
        p.EnableBatchScan = 0;
        p.byTotalpages = pages;
    }

    // Overscan goes to the device by its own call, once per supported side: portion 1 top, 0 bottom,
    // 2 left, 3 right; direction 1 grows (and carries a zero amount), 0 shrinks.
    if (g_Lld.TuneScanLength != nullptr) {
        const struct {
            bool supported;
            double mm;
            uint8_t portion;
        } sides[] = {{s->bSupportVertOverScan != 0, overscan.top, 1},
                     {s->bSupportVertOverScan != 0, overscan.bottom, 0},
                     {s->bSupportHorzOverScan != 0, overscan.left, 2},
                     {s->bSupportHorzOverScan != 0, overscan.right, 3}};
        for (const auto& side : sides) {
            if (!side.supported) continue;
            const uint16_t direction = side.mm < 0 ? 0 : 1;
            const uint16_t amount = static_cast<uint16_t>(OverscanAmount(side.mm, a.OpticalRes));
            const uint32_t ret = g_Lld.TuneScanLength(direction, amount, side.portion);
            DBG(3, "<=TuneScanLength(%u, %u, %u), ret = %u\n", direction, amount, side.portion, ret);
        }
    }

    DBG(3, "Left = %u\n", p.Left);
    DBG(3, "Top = %u\n", p.Top);
    DBG(3, "Width = %u\n", p.Width);
    DBG(3, "Length = %u\n", p.Length);
    DBG(3, "HiWordLength = %u\n", p.HiWordLength);
    DBG(3, "PixelNum = %u\n", p.PixelNum);
    DBG(3, "LineNum = %u\n", p.LineNum);
    DBG(3, "HiWordLineNum = %u\n", p.HiWordLineNum);
    DBG(3, "ScanMode = 0x%X\n", p.ScanMode);
    DBG(3, "ScanMethod = %u\n", p.ScanMethod);
    DBG(3, "BitsPerPixel = %d\n", p.BitsPerPixel);
    DBG(3, "HTPatternNo = %u\n", p.HTPatternNo);
    DBG(3, "Highlight = %u\n", p.Highlight);
    DBG(3, "ColorFilter = %u\n", p.ColorFilter);
    DBG(3, "ExtScanParam = 0x%X\n", p.ExtScanParam);
    DBG(3, "XRes = %u\n", p.XRes);
    DBG(3, "YRes = %u\n", p.YRes);
    DBG(3, "byTotalpages = %u\n", p.byTotalpages);
    DBG(3, "EnableBatchScan = %u\n", p.EnableBatchScan);
    DBG(3, "wPaperLength = %u\n", p.wPaperLength);
    DBG(3, "<=BuildScanParameter(), ret = %d\n", 1);
    return Succeed(out, p, status);
}

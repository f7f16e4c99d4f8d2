// The classic interface's scan parameter record (SCANPARAMETER) built from the option values at job
// start: geometry in 1/300 inch and pixels at the scan resolution, overscan sent by its own call.
#include <cstring>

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
    p.wPaperLength = static_cast<uint16_t>(paperLength);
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

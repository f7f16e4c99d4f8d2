// The HV interface's scan parameter record (SCANPARAMETER_VER200) built from the option values at job
// start: geometry in the device's base units and pixels at the scan resolution, overscan as tune words.
#include <cstring>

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

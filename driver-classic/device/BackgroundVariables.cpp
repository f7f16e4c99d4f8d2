// The background chain: one side's device background raster (W pixels at the device's resolution,
// byBackgroundLines lines) to the caller's format and pixel count D: optional colour unpacking (or the
// Tolva sensor's packing and YCC 4:2:2 conversion), the width change from W to D, the format
// conversions of the image chain and the unpacking of colour into planes. Widths in pixels, lengths
// in lines.
#include "driver-classic/device/ImageVariables.h"
#include "driver/log/dbg.h"

namespace classic {

namespace {

// Device JPEG modes as the colour or gray lines they stand for.
uint32_t WorkingMode(uint32_t mode, bool jpegModes) {
    if (mode >= 7 && mode <= (jpegModes ? 9u : 10u)) return 4;
    if (mode >= (jpegModes ? 10u : 11u) && mode <= 11) return 2;
    return mode;
}

// The Tolva sensor's steps: sensor-wide lines to the caller's part in order (stage 31), YCC 4:2:2 to
// colour (stage 29). `w` becomes the width handed on, `format` the data's format.
void TolvaSensorSteps(const CScanner& s, const BackgroundOptions& options, ChainBuilder& chain,
                      ImageRecords& r, uint32_t* w, WorkingFormat* format) {
    const SCANPARAMETER& n = s.NewScanParameter;
    const SCANPARAMETER& c = s.SaveScanParameter;
    const uint32_t callerWidth = uint32_t{c.Width} * n.XRes / 300;
    const auto pack = [&](uint32_t pixelSize, uint32_t pixels) {
        CImageProcess_Parameter_TolvaCisPack& p = r.tolva[0];
        p = CImageProcess_Parameter_TolvaCisPack{};
        p.dwResolution = n.XRes;
        p.dwPixelSize = pixelSize;
        p.dwLeft = uint32_t{c.Left} * c.XRes / 300;
        p.dwPixels = pixels;
        p.blReverse = n.ScanMethod != 5;
        chain.Add(kStageTolvaCisPack, &p);
        *w = pixels;
    };
    const bool ycc = n.ScanMode == 12 && n.BitsPerPixel == 16 && n.CompressionArgument == 0 &&
                     c.ScanMode != 12 && c.BitsPerPixel != 16;
    if (ycc) {
        if (options.colourInputType == 5) pack(1, callerWidth);
        chain.TolvaYccToColour(*w, r.tolvaYcc[0]);
        *format = {4, 24};
    } else if (format->mode == 4 && format->bits == 24 && options.colourInputType == 3) {
        pack(3, options.sensorColourPixels != 0 ? options.sensorColourPixels : callerWidth);
    }
}

}  // namespace

uint32_t CScanner::BackgroundRasterWidth() const {
    const SCANPARAMETER& n = NewScanParameter;
    const uint32_t b = GetPixelBoundaryFWSide(&n);
    if (GetFeature(20)) return n.PixelNum / b * b;
    return uint32_t{InquiryWord(85)} * n.XRes / 300 / b * b;
}

void CScanner::BuildBackgroundChain(const BackgroundOptions& options) {
    const SCANPARAMETER& n = NewScanParameter;
    const SCANPARAMETER& c = SaveScanParameter;
    ImageRecords& r = BackgroundRecords;
    ChainBuilder chain(*this, BackgroundProcessStages, &dwBackgroundProcessCount, r);
    uint32_t w = BackgroundRasterWidth();
    const uint32_t d = c.PixelNum;
    WorkingFormat format{WorkingMode(n.ScanMode, options.jpegModes), n.BitsPerPixel};
    bool packing = false;
    if (options.colourPacking && (InquiryData[94] & 0x40) && n.ScanMode == 4 && n.BitsPerPixel == 24) {
        r.pack.Pixel = w;
        chain.Add(kStageQX417ColorPack, &r.pack);
        packing = true;
    }
    if (options.softwareGamma && GetFeature(44) && (n.ScanMode == 2 || n.ScanMode == 4)) {
        BackgroundGamma(r.gamma, w, 1);
        chain.Add(kStageSWGamma, &r.gamma);
    }
    if (options.tolvaSensor) TolvaSensorSteps(*this, options, chain, r, &w, &format);
    if (w != d) {
        r.scale = CImageProcess_Parameter_Scale{};
        r.scale.dwSrcWidth = w;
        r.scale.dwSrcLength = r.scale.dwDestLength = n.byBackgroundLines;
        r.scale.dwDestWidth = d;
        r.scale.dwBitsPerPixel = n.ScanMode <= 1 ? 1 : ScaleBits(format.mode);
        chain.Add(kStageNearestScale, &r.scale);
    }
    chain.SetWorkingFormat(format);
    ConvertOptions convert;
    const uint32_t callerMode = WorkingMode(c.ScanMode, false);
    convert.callerMode = static_cast<int>(callerMode);
    chain.Convert(convert);
    if (packing && chain.Count() == 1) {
        dwBackgroundProcessCount = 0;
    } else if (callerMode == 4 && c.BitsPerPixel == 24) {
        r.unpack.Pixel = d;
        chain.Add(kStageBackgroundColorUnpack, &r.unpack);
    }
    DbgPrintf(1, "Background Page Image Process Count = %i", dwBackgroundProcessCount);
}

void CScanner::BackgroundGamma(CImageProcess_Parameter_SWGamma& g, uint32_t pixels, int first) const {
    const SCANPARAMETER& n = NewScanParameter;
    g = CImageProcess_Parameter_SWGamma{};
    g.dwBytePerPixel = n.ScanMode == 2 ? 1 : 3;
    g.dwPixelPerLine = pixels;
    // Gray with a colour filter takes that channel's table; everything else the three tables.
    const bool filtered = n.ScanMode == 2 && n.ColorFilter >= 1 && n.ColorFilter <= 3;
    for (int i = 0; i < (filtered ? 1 : 3); ++i) {
        const int slot = first + (filtered ? n.ColorFilter - 1 : i);
        for (int k = 0; k < 256; ++k)
            g.GammaTable[i][k] = pGammaTables != nullptr ? pGammaTables[slot][k] : static_cast<uint8_t>(k);
    }
}

void CScanner::InitializeBackgroundVariables() {
    BuildBackgroundChain(BackgroundOptions{});
}

}  // namespace classic

// The background chain: one side's device background raster (W pixels at the device's resolution,
// byBackgroundLines lines) to the caller's format and pixel count D: optional colour unpacking, the
// width change from W to D, the format conversions of the image chain and the unpacking of colour
// into planes. Widths in pixels, lengths in lines.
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
    const uint32_t w = BackgroundRasterWidth();
    const uint32_t d = c.PixelNum;
    const uint32_t mode = WorkingMode(n.ScanMode, options.jpegModes);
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
    if (w != d) {
        r.scale = CImageProcess_Parameter_Scale{};
        r.scale.dwSrcWidth = w;
        r.scale.dwSrcLength = r.scale.dwDestLength = n.byBackgroundLines;
        r.scale.dwDestWidth = d;
        r.scale.dwBitsPerPixel = n.ScanMode <= 1 ? 1 : ScaleBits(mode);
        chain.Add(kStageNearestScale, &r.scale);
    }
    chain.SetWorkingFormat({mode, n.BitsPerPixel});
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

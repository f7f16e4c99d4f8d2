// Colour drop-out and colour keep: a chosen colour (a hue window of +-DropTolerance degrees around the drop
// colour, or a dominant channel) turns to the background or is the only colour kept; the rest becomes gray
// (luma Y = (3 p0 + 6 p1 + p2) / 10 through the background-level table) or black and white.
#include <algorithm>
#include <cstring>

#include "colour/Colour.h"
#include "core/Convert.h"
#include "core/InputAsGray.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"
#include "grayquality/GrayQuality.h"
#include "threshold/DynamicThreshold.h"

namespace {

constexpr uint32_t kLevel = 1;
constexpr const char* kFile = "AdvColorDrop";

// Value below which a pixel is dark writing, never the drop colour: two fifths of the drop colour's value,
// at most 40 (the keep workers' dark text). Navy (20, 20, 60) and blue-black (25, 25, 35) pens have values
// 23 and 14.
int WritingValue(int dropValue) {
    return std::min(40, dropValue * 2 / 5);
}

// The drop colour's hue window and the pass-through case of a pure primary with tolerance 0.
class DropColour {
  public:
    DropColour(int r, int g, int b, int tolerance) : t_(tolerance) {
        const HSV d = RGBToHSV(r, g, b);
        hd_ = d.h;
        sd_ = d.s;
        writing_ = WritingValue(d.v);
        lo_ = hd_ - t_;
        hi_ = hd_ + t_;
        if (hd_ < t_) lo_ += 360, hi_ += 360;
        if (d.s == 100 && d.v == 100 && t_ == 0) own_ = hd_ == 0 ? 0 : hd_ == 120 ? 1 : hd_ == 240 ? 2 : -1;
    }
    bool InWindow(int h) const {
        if (h < t_) h += 360;
        return lo_ <= h && h <= hi_;
    }
    // Byte of the pixel written unchanged, or -1.
    int OwnByte() const { return own_; }
    int saturation() const { return sd_; }
    // In the window, coloured, and not dark writing.
    bool Drops(const HSV& c) const { return InWindow(c.h) && c.s > 20 && c.v >= writing_; }

  private:
    int t_;
    int hd_ = 0, sd_ = 0, lo_ = 0, hi_ = 0, writing_ = 0;
    int own_ = -1;
};

// Pixel layout of the source rows.
struct SourceLayout {
    uint32_t bytesPerPixel;
    uint32_t first;   // offset of p0 inside a pixel
    uint32_t pixels;  // pixels a row holds
    uint32_t stride;
};

SourceLayout Layout(const NIINIMAGE& in) {
    SourceLayout l;
    l.bytesPerPixel = in.BitsPerPixel == 24 ? 3 : 4;
    l.first = l.bytesPerPixel == 4 && (in.ScanMode & 0x10) != 0 ? 1 : 0;
    l.pixels = in.BytesPerLine / l.bytesPerPixel;
    l.stride = in.BytesPerLine;
    return l;
}

int Luma(const uint8_t* p) {
    return (3 * p[0] + 6 * p[1] + p[2]) / 10;
}

// Value and saturation under which a pixel is gray writing whatever its channel lead: pencil (90, 90, 95)
// with the scanner's colour noise reaches a blue lead of 16 and a value of 42; the dark red form (120, 0, 0)
// has saturation 100.
constexpr int kGrayWritingValue = 60;
constexpr int kGrayWritingSaturation = 25;

// A named channel (1, 2, 3; above 3 acts as 3) that exceeds both others by more than `threshold` and is
// not writing: dark (below a pure primary's writing value; a navy pen has a blue lead of 40 levels), or
// dark and nearly gray (pencil).
bool ChannelDominates(const uint8_t* p, int filter, int threshold) {
    const int c = std::min(filter, 3) - 1;
    if (p[c] * 100 / 255 < WritingValue(100)) return false;
    const HSV hsv = RGBToHSV(p[0], p[1], p[2]);
    if (hsv.v < kGrayWritingValue && hsv.s < kGrayWritingSaturation) return false;
    for (int o = 0; o < 3; ++o)
        if (o != c && p[c] - p[o] <= threshold) return false;
    return true;
}

// Walks the rows of `lines` output rows of `width` bytes: `convert` gives each pixel's byte, row ends past
// the source are 255.
template <typename Convert>
void MapRows(const uint8_t* src, uint8_t* out, const SourceLayout& l, uint32_t lines, uint64_t width,
             Convert convert) {
    const uint64_t used = std::min<uint64_t>(width, l.pixels);
    for (uint64_t y = 0; y < lines; ++y) {
        const uint8_t* row = src + y * l.stride + l.first;
        uint8_t* o = out + y * width;
        for (uint64_t x = 0; x < used; ++x) o[x] = convert(row + x * l.bytesPerPixel);
        if (used < width) std::memset(o + used, 255, width - used);
    }
}

long GrayWorker(const uint8_t* src, uint8_t* dst, NIDATA* pNi, bool keep, const char* name) {
    const NIGRAYSETTING& g = pNi->OutImage.Gray;
    MDBG(kLevel, "", "", "[%s:%d] %s In: : OutMode=%ld, ColorFilter=%d, BackgoundLevel=%d", kFile, __LINE__,
         name, static_cast<long>(pNi->OutImage.OutMode), g.ColorFilter, g.BackgroundLevel);
    uint8_t level[256];
    for (int i = 0; i < 256; ++i)
        level[i] = static_cast<uint8_t>(i < g.BackgroundLevel ? i * 255 / g.BackgroundLevel : 255);
    const SourceLayout l = Layout(pNi->InImage);
    const uint32_t lines = pNi->OutImage.ImageHeight;
    const uint64_t width = pNi->InImage.Pixel;
    if (g.ColorFilter == 0) {
        MapRows(src, dst, l, lines, width, [&](const uint8_t* p) { return level[Luma(p)]; });
    } else if (g.ColorFilter != 4) {
        MDBG(kLevel, "", "", "[%s:%d] %s In: DropThreshold=%d, ", kFile, __LINE__, name, g.DropThreshold);
        MapRows(src, dst, l, lines, width, [&](const uint8_t* p) -> uint8_t {
            return ChannelDominates(p, g.ColorFilter, g.DropThreshold) ? 255 : level[Luma(p)];
        });
    } else {
        MDBG(kLevel, "", "", "[%s:%d] %s In: RDropValue=%d, GDropValue=%d, BDropValue=%d, DropTolerance=%d",
             kFile, __LINE__, name, g.RDropValue, g.GDropValue, g.BDropValue, g.DropTolerance);
        const DropColour d(g.RDropValue, g.GDropValue, g.BDropValue, g.DropTolerance);
        const uint8_t background = g.BackgroundColor;
        MapRows(src, dst, l, lines, width, [&](const uint8_t* p) -> uint8_t {
            if (d.OwnByte() >= 0) return p[d.OwnByte()];
            const HSV c = RGBToHSV(p[0], p[1], p[2]);
            if (keep)
                return d.InWindow(c.h) || (c.v < 40 && c.s < 40) || c.v < 20 ? level[Luma(p)] : background;
            // Only a coloured pixel is dropped: a neutral one has hue 0 and would fall in a red window.
            return d.Drops(c) && !(d.saturation() < 5 && c.v < 60) ? background : level[Luma(p)];
        });
    }
    MDBG(kLevel, "", "", "[%s:%d] %s Out, return=%d", kFile, __LINE__, name, 0);
    return 0;
}

long BWWorker(const uint8_t* src, uint8_t* dst, NIDATA* pNi, bool keep, const char* name) {
    const NIBWSETTING& bw = pNi->OutImage.BW;
    MDBG(kLevel, "", "", "[%s:%d] %s In: OutMode=%d, ColorFilter=%d, BackgroundLevel=%d", kFile, __LINE__,
         name, pNi->OutImage.OutMode, bw.ColorFilter, pNi->OutImage.Gray.BackgroundLevel);
    const uint64_t width = uint64_t{bw.BytesPerLine} * 8;
    const uint32_t lines = pNi->OutImage.ImageHeight;
    const uint64_t bytes = width * lines;
    if (bytes == 0) {
        MDBG(kLevel, "", "", "[%s:%d] %s Out, return=%d", kFile, __LINE__, name, 0);
        return 0;
    }
    auto* map = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
    if (map == nullptr) return ERR_LOWMEMORY;
    const SourceLayout l = Layout(pNi->InImage);
    const int bwThreshold = bw.BWThreshold;
    uint8_t threshold = bw.BWThreshold;
    if (bw.ColorFilter == 0) {
        MDBG(kLevel, "", "", "[%s:%d] %s : BWThreshold=%d", kFile, __LINE__, name, bw.BWThreshold);
        MapRows(src, map, l, lines, width,
                [&](const uint8_t* p) -> uint8_t { return Luma(p) < bwThreshold ? 0 : 255; });
    } else if (bw.ColorFilter != 4) {
        // What the channel does not drop is thresholded by its luma, as the gray output is: the named
        // channel alone would whiten gray writing whose channel is lighter than its luma.
        MapRows(src, map, l, lines, width, [&](const uint8_t* p) -> uint8_t {
            return ChannelDominates(p, bw.ColorFilter, bw.DropThreshold) || Luma(p) >= bwThreshold ? 255 : 0;
        });
    } else {
        MDBG(kLevel, "", "",
             "[%s:%d] %s : RDropValue=%ld, GDropValue=%ld, BDropValue=%d, DropTolerance=%d, BWThreshold=%d",
             kFile, __LINE__, name, static_cast<long>(bw.RDropValue), static_cast<long>(bw.GDropValue),
             bw.BDropValue, bw.DropTolerance, bw.BWThreshold);
        const DropColour d(bw.RDropValue, bw.GDropValue, bw.BDropValue, bw.DropTolerance);
        const int bright = bwThreshold * 100 / 255;
        threshold = static_cast<uint8_t>(bright);
        MapRows(src, map, l, lines, width, [&](const uint8_t* p) -> uint8_t {
            if (d.OwnByte() >= 0) return p[d.OwnByte()];
            const HSV c = RGBToHSV(p[0], p[1], p[2]);
            // Only a coloured pixel is kept by its hue: white paper has hue 0 as well.
            if (keep) return (d.InWindow(c.h) && c.s > 20) || (c.v < 40 && c.s < 40) || c.v < 20 ? 0 : 255;
            return d.Drops(c) || c.v > bright ? 255 : 0;
        });
    }
    const long result =
        Gray2BW(dst, map, lines, static_cast<long>(width), bw.BytesPerLine, threshold, bw.BackgroundColor);
    FreeMemory(map);
    MDBG(kLevel, "", "", "[%s:%d] %s Out, return=%ld", kFile, __LINE__, name, result);
    return result;
}

// The gray settings taken from the black-and-white ones for the dynamic-threshold branch, restored when the
// owner leaves; the mode and drop values can be given back earlier.
class GrayFromBW {
  public:
    explicit GrayFromBW(NIOUTIMAGE& out) : gray_(out.Gray), saved_(out.Gray) {
        const NIBWSETTING& bw = out.BW;
        gray_.Mode = 0;
        gray_.ColorFilter = bw.ColorFilter;
        gray_.DropThreshold = bw.DropThreshold;
        gray_.RDropValue = bw.RDropValue;
        gray_.GDropValue = bw.GDropValue;
        gray_.BDropValue = bw.BDropValue;
        gray_.DropTolerance = bw.DropTolerance;
        gray_.BackgroundLevel = 255;
        gray_.BackgroundColor = 255;
    }
    void RestoreModeAndDrop() {
        gray_.Mode = saved_.Mode;
        gray_.RDropValue = saved_.RDropValue;
        gray_.GDropValue = saved_.GDropValue;
        gray_.BDropValue = saved_.BDropValue;
        gray_.DropTolerance = saved_.DropTolerance;
    }
    ~GrayFromBW() { gray_ = saved_; }
    GrayFromBW(const GrayFromBW&) = delete;
    GrayFromBW& operator=(const GrayFromBW&) = delete;

  private:
    NIGRAYSETTING& gray_;
    NIGRAYSETTING saved_;
};

using PixelWorker = long (*)(const uint8_t*, uint8_t*, NIDATA*);

// Black and white through gray, document rendering and the dynamic threshold.
long DynamicBranch(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* status, PixelWorker worker) {
    NIDATA& ni = *pNi;
    const uint64_t bytes = uint64_t{ni.InImage.Pixel} * ni.InImage.Line;
    auto* work = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
    if (work == nullptr) return ERR_LOWMEMORY;
    ni.OutImage.ImageWidth = ni.InImage.Pixel;
    ni.OutImage.ImageHeight = ni.InImage.Line;
    long result = 0;
    {
        GrayFromBW gray(ni.OutImage);
        result = ni.OutImage.BW.AdvDrop == 1 ? worker(src, work, pNi) : Color2Gray(work, src, pNi);
        if (result == 0) {
            MDBG_IMG(0, work, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, ni.OutImage.ImageWidth, 2,
                     ni.InImage.XRes, ni.InImage.YRes, "dropgray_out.tif");
            InputAsGray asGray(ni.InImage, ni.InImage.Pixel);
            result = GrayDocument(work, work, pNi, 0, 100, 100, 100);
            MDBG_IMG(0, work, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, ni.OutImage.ImageWidth, 2,
                     ni.InImage.XRes, ni.InImage.YRes, "dropdoc_out.tif");
            gray.RestoreModeAndDrop();
            if (result == 0) result = DoScanEye(dst, work, pNi, ni.InImage.Line, status, 0);
        }
    }
    FreeMemory(work);
    return result;
}

long RunAdvColor(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus, bool keep) {
    const char* name = keep ? "DoAdvColorKeep" : "DoAdvColorDrop";
    if (pNi == nullptr) {
        if (plStatus != nullptr) *plStatus = SS_BADARGUMENT;
        return ERR_BADVALUE;
    }
    NIDATA& ni = *pNi;
    NIINIMAGE& in = ni.InImage;
    MDBG(kLevel, "", "",
         "[%s:%d] %s In: ScanMode=%ld, BitsPerPixel=%ld, BytesPerLine=%ld, ImageWidth=%ld, ImageHeight=%d",
         kFile, __LINE__, name, static_cast<long>(in.ScanMode), static_cast<long>(in.BitsPerPixel),
         static_cast<long>(in.BytesPerLine), static_cast<long>(ni.OutImage.ImageWidth),
         ni.OutImage.ImageHeight);
    if (dst == nullptr) {
        if (plStatus != nullptr) *plStatus = ERR_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    const PixelWorker grayWorker = keep ? KeepOnGray : DropOutGray;
    const PixelWorker bwWorker = keep ? KeepOnBW : DropOutBW;
    long status = 0;
    long result = 0;
    const uint16_t outMode = ni.OutImage.OutMode;
    if ((outMode & 2) != 0) {
        ni.OutImage.ImageWidth = in.Pixel;
        ni.OutImage.ImageHeight = in.Line;
        result = ni.OutImage.Gray.AdvDrop == 1 ? grayWorker(src, dst, pNi) : Color2Gray(dst, src, pNi);
        if (result == 0 && !keep) {
            InputAsGray asGray(in, ni.OutImage.ImageWidth);
            if (ni.OutImage.Gray.Mode == 0) {
                result = GrayDocument(dst, dst, pNi, 0, 100, 100, 100);
            } else if (ni.OutImage.Gray.Mode == 1) {
                if (PhotoGray(dst, dst, in.Pixel, in.Line) != 0) result = ERR_ILLEGALDATA;
            }
        }
    } else if ((outMode & 1) != 0) {
        if (ni.OutImage.BW.Mode == 1) {
            result = DynamicBranch(src, dst, pNi, &status, grayWorker);
        } else {
            // The threshold's default row length, written back.
            if (ni.OutImage.BW.BytesPerLine == 0)
                ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(in.Pixel / 8);
            ni.OutImage.ImageWidth = uint32_t{ni.OutImage.BW.BytesPerLine} * 8;
            ni.OutImage.ImageHeight = in.Line;
            result = bwWorker(src, dst, pNi);
        }
    }
    if (result == ERR_LOWMEMORY) {
        status = ERR_LOWMEMORY;
    } else if (result == ERR_MODULEFAIL) {
        status = SS_THRESHOLDFAIL;
    } else {
        status = 0;
    }
    if (plStatus != nullptr) *plStatus = status;
    MDBG(kLevel, "", "", "[%s:%d] %s Out, return=%ld, pStatus=%ld", kFile, __LINE__, name, result, status);
    return result;
}

}  // namespace

HSV RGBToHSV(int r, int g, int b) {
    int mx, mn, h;
    if (g < r && g < b && r < b) {
        mx = b, mn = g, h = 240 + 60 * (r - g) / (b - g);
    } else if (g < r && g < b) {
        mx = r, mn = g, h = 360 + 60 * (g - b) / (r - g);
    } else if (g < r) {
        mx = r, mn = b, h = 60 * (g - b) / (r - b);
    } else if (b < r) {
        mx = g, mn = b, h = 120 + 60 * (b - r) / (g - b);
    } else if (b < g) {
        mx = g, mn = r, h = 120 + 60 * (b - r) / (g - r);
    } else if (b == r) {
        return {0, 0, r * 100 / 255};
    } else {
        mx = b, mn = r, h = 240 + 60 * (r - g) / (b - r);
    }
    return {h, (mx - mn) * 100 / mx, mx * 100 / 255};
}

long DropOutGray(const uint8_t* src, uint8_t* dst, NIDATA* pNi) {
    return GrayWorker(src, dst, pNi, false, __func__);
}

long KeepOnGray(const uint8_t* src, uint8_t* dst, NIDATA* pNi) {
    return GrayWorker(src, dst, pNi, true, __func__);
}

long DropOutBW(const uint8_t* src, uint8_t* dst, NIDATA* pNi) {
    return BWWorker(src, dst, pNi, false, __func__);
}

long KeepOnBW(const uint8_t* src, uint8_t* dst, NIDATA* pNi) {
    return BWWorker(src, dst, pNi, true, __func__);
}

long DoAdvColorDrop(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus) {
    return RunAdvColor(src, dst, pNi, plStatus, false);
}

long DoAdvColorKeep(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus) {
    return RunAdvColor(src, dst, pNi, plStatus, true);
}

// The region-classifying threshold: the page is padded by half a block, reduced to a thumbnail, split into
// background, flat areas and content on the half grid, and every pixel is classified against its region's
// level and a local mean; one working block serves the whole call.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/Config.h"
#include "core/Convert.h"
#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "core/dump.h"
#include "threshold/ScanEye2.h"

namespace {

// Separates ink from paper by giving parts of the page their own levels where one level would not
// do. The resolution picks block, margin and reduction factor; these fix the geometry, which fixes
// the offsets inside a single allocation. Paper detection can end the call early for a blank page,
// and the edge maps can select one level for the whole page. Otherwise background separation,
// region levels and pixel classification run in that order, because the last step reuses memory of
// the earlier ones. NIDATA holds the enlarged page size meanwhile, and CallState takes that back.
constexpr uint32_t kLevel = 1;
constexpr int kSettingSensitivity = 40;
constexpr uint64_t kFullLayoutLimit = 0x3200000;
constexpr uint32_t kRegionPath = 0x80000000u;
constexpr uint32_t kOneLevelPath = 0x80000001u;
constexpr int kFlatColorLeast = 100;
constexpr const char* kName = "DoScanEye2";

// A variable so that ScanEye2SetFullLayoutLimit can replace it; the default is 52,428,800 bytes.
uint64_t gFullLayoutLimit = kFullLayoutLimit;

// Rounds up to a multiple of 8: 13 becomes 16 and 16 stays. The uint32_t table given to
// ClassifyPixels starts at such an offset.
uint64_t Align8(uint64_t v) {
    return (v + 7) & ~uint64_t{7};
}

// Log line with the run of '#' the frame's notices carry.
__attribute__((format(printf, 2, 3))) void Notice(int line, const char* format, ...) {
    // vsnprintf cuts a longer message to 255 characters plus the terminator.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    MDBG(kLevel, "", "", "%d:[%s:%d] ####################### %s\n", 0, kName, line, text);
}
// A macro, so that __LINE__ is the line of the caller and not one inside Notice.
#define NOTICE(...) Notice(__LINE__, __VA_ARGS__)

// Restores what the call changed in NIDATA and owns the working block.
class CallState {
  public:
    // Has to be built before anything changes BackgroundColor, because the value present now is
    // the one put back.
    CallState(NIDATA* ni, long* status)
        : ni_(*ni), status_(status), background_(ni->InImage.BackgroundColor) {}
    // Also covers the error returns. The padded_ flag keeps the margins from being subtracted
    // twice after an explicit Unpad. Changes to the BW settings and OutImage stay with the caller.
    ~CallState() {
        ni_.InImage.BackgroundColor = background_;
        if (padded_) Unpad();
        FreeMemory(block_);
    }
    CallState(const CallState&) = delete;
    CallState& operator=(const CallState&) = delete;

    // Margin 8 turns 2480 pixels into 2496. One margin is remembered, so Pad must not be called
    // again before Unpad.
    void Pad(int margin) {
        margin_ = static_cast<uint32_t>(margin);
        ni_.InImage.Pixel += 2 * margin_;
        ni_.InImage.Line += 2 * margin_;
        padded_ = true;
    }
    void Unpad() {
        ni_.InImage.Pixel -= 2 * margin_;
        ni_.InImage.Line -= 2 * margin_;
        padded_ = false;
    }
    long Fail(long result, long status) {
        if (status_ != nullptr) *status_ = status;
        return result;
    }
    void SetStatus(long status) {
        if (status_ != nullptr) *status_ = status;
    }
    // Keeps one pointer for the destructor to free, so call it once per object; null comes back to
    // the caller to check.
    uint8_t* Allocate(uint64_t size) {
        block_ = static_cast<uint8_t*>(AllocateMemory(nullptr, size, kAllocZeroFill));
        return block_;
    }
    uint8_t entryBackground() const { return background_; }

  private:
    NIDATA& ni_;
    long* status_;
    uint8_t background_;
    uint8_t* block_ = nullptr;
    uint32_t margin_ = 0;
    bool padded_ = false;
};

void DumpResult(const uint8_t* dst, const NIDATA& ni) {
    const long w = static_cast<long>(ni.OutImage.ImageWidth);
    MDBG_IMG(0, dst, w, static_cast<long>(ni.OutImage.ImageHeight), (w + 7) / 8, 1, ni.InImage.XRes,
             ni.InImage.YRes, "dynamic_bw.tif");
}

void LogAreas(const uint8_t* block, const ScanEye2Layout& l, uint64_t regionLimit) {
    auto at = [&](uint64_t offset, bool present) -> const void* {
        return present ? block + offset : nullptr;
    };
    const bool r = l.regionAreas;
    NOTICE("pBuffer: %p", static_cast<const void*>(block));
    NOTICE("pRegion(pBuffer end): %p", at(l.region, true));
    NOTICE("pThumbnail(pRegion end): %p", at(l.thumbnail, true));
    NOTICE("pEdge33(pThumbnail end): %p", at(l.edge33, true));
    NOTICE("pGrayOut/pEdge55(pEdge33 end): %p", at(l.grayOut, true));
    NOTICE("pLong(pGrayOut end): %p", at(l.longArea, true));
    NOTICE("pFlat: %p", at(l.flat, true));
    NOTICE("pBlood: %p", at(l.blood, r));
    NOTICE("pText(pBlood end): %p", at(l.text, r));
    NOTICE("pBlank(pText end): %p", at(l.blank, r));
    NOTICE("pLine(pBlank end): %p", at(l.line, r));
    NOTICE("pBlank line(pLine end): %p", at(l.blankLine, r));
    NOTICE("Histogram pBlood number:%d, start address(pBine end):%p", static_cast<int>(regionLimit),
           at(l.histogram, r));
    NOTICE("end pointer: %p", at(l.totalSize, true));
}

// Copies rows `from` of a plane into rows first .. first + count - 1.
void CopyRows(uint8_t* plane, uint64_t rowBytes, uint64_t first, uint64_t count, uint64_t from) {
    for (uint64_t k = 0; k < count; ++k)
        std::memcpy(plane + (first + k) * rowBytes, plane + from * rowBytes, rowBytes);
}

// An area wholly off the page collapses to an empty one: left 120 and right 130 on a width of 100
// both become 100.
PaperArea ClampToPage(const PaperArea& a, int64_t w, int64_t h) {
    PaperArea c;
    c.left = std::clamp<int64_t>(a.left, 0, w);
    c.right = std::clamp<int64_t>(a.right, 0, w);
    c.top = std::clamp<int64_t>(a.top, 0, h);
    c.bottom = std::clamp<int64_t>(a.bottom, 0, h);
    return c;
}

}  // namespace

// Expects the page size without margins, as `src` is the unpadded input; DoScanEye2 therefore
// calls Unpad first.
void PackBlankPaper(uint8_t* dst, const uint8_t* src, NIDATA* pNi) {
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    const NIBWSETTING& bw = ni.OutImage.BW;
    if ((ni.OutImage.OutMode & 1) == 0) {
        ni.OutImage.ImageWidth = in.Pixel;
        return;
    }
    if (in.ScanMode == LM_MODE_RGB) {
        Color2BW(dst, src, in.Line, in.BytesPerLine, bw.BytesPerLine, 128, 0, 0);
    } else if (in.ScanMode == LM_MODE_GRAY) {
        Gray2BW(dst, src, in.Line, in.BytesPerLine, bw.BytesPerLine, 128, in.BackgroundColor);
    }
    ni.OutImage.ImageWidth = uint32_t{bw.BytesPerLine} * 8;
}

// The values are block size, margin and factor, with the margin half the block in each row. 300
// dpi gives 16, 8 and 3.
ScanEye2Band ScanEye2BandOf(uint16_t xRes) {
    if (xRes < 200) return {8, 4, 1};
    if (xRes < 250) return {12, 6, 2};
    if (xRes < 350) return {16, 8, 3};
    if (xRes < 450) return {18, 9, 3};
    if (xRes < 750) return {20, 10, 4};
    return {20, 10, 6};
}

// The margin is not divided by the factor, so the thumbnail has as many margin pixels as the full
// page; the half grid has none. For 2480 x 3508 at 300 dpi: padded 2496 x 3524, thumbnail 842 x
// 1185, half grid 413 x 585, 241605 cells and a region limit of 1887.
ScanEye2Geometry ScanEye2GeometryOf(uint64_t w0, uint64_t h0, const ScanEye2Band& band) {
    ScanEye2Geometry g{};
    const uint64_t m = static_cast<uint64_t>(band.margin);
    const uint64_t f = static_cast<uint64_t>(band.factor);
    g.w0 = w0;
    g.h0 = h0;
    g.width = w0 + 2 * m;
    g.height = h0 + 2 * m;
    g.thumbWidth = w0 / f + 2 * m;
    g.thumbHeight = h0 / f + 2 * m;
    g.halfWidth = (w0 / f) / 2;
    g.halfHeight = (h0 / f) / 2 + 1;
    g.halfCells = g.halfHeight * g.halfWidth;
    g.regionLimit = g.halfCells / 128;
    g.blockSize = band.blockSize;
    g.margin = band.margin;
    g.factor = band.factor;
    return g;
}

void ScanEye2SetFullLayoutLimit(uint64_t bytes) {
    gFullLayoutLimit = bytes == 0 ? kFullLayoutLimit : bytes;
}

bool ScanEye2LayoutOf(ScanEye2Geometry* g, uint64_t fullLimit, ScanEye2Layout* l) {
    // Page sizes below 2^32 each keep every product below within 64 bits.
    const uint64_t w = g->width, h = g->height, m = static_cast<uint64_t>(g->margin);
    const uint64_t wh = w * h;
    const uint64_t page = g->w0 * g->h0;
    const uint64_t s = (g->thumbWidth + 1) * (g->thumbHeight + 1);
    *l = ScanEye2Layout{};
    l->baseSize = wh + page + 2 * s + std::max(page, 4 * s);
    // The full layout adds a 4-byte entry for each padded pixel. For 2480 x 3508 at 300 dpi the
    // base is 28,195,180 bytes and the total 63,378,796, above the default limit, so the strip
    // layout replaces it with 28,678,390.
    l->totalSize = l->baseSize + 4 * wh;
    if (l->totalSize > fullLimit) {
        l->totalSize = l->baseSize + std::max(2 * g->halfCells, 4 * w * (2 * m + 21));
        l->stripLayout = true;
    }
    // The histograms take 1024 bytes a region; 8 bytes of slack align the records.
    l->regionSize =
        8 * (g->halfWidth + 2) + 8 * g->halfCells + 44 * (g->halfCells / 8) + 1024 * (g->halfCells / 128) + 8;
    // Without room for the region records the limit drops to 0, and DoScanEye2 then relies on
    // FlatColor. The 2480 x 3508 page ends up here: its records need 5,197,256 bytes. As this
    // changes `g`, read regionLimit after the call, not before.
    if (l->baseSize + l->regionSize > l->totalSize) {
        g->regionLimit = 0;
        l->totalSize += 84 * w;
    }
    l->region = wh;
    l->thumbnail = wh + s;
    l->edge33 = wh + 2 * s;
    l->grayOut = wh + 4 * s;
    // The area before this one serves twice, first for the second edge map of 2 * s bytes and
    // later for the full-size gray result, so it takes the larger of the two.
    l->longArea = Align8(l->grayOut + std::max(2 * s, wh));
    // The strips need at least 2 margin + 21 table rows, or a small page would never finish.
    l->totalSize =
        std::max(l->totalSize, l->longArea + 4 * w * (2 * m + 21) + 2 * g->halfCells + g->halfWidth);
    // Placed at the very end: two half-grid maps, levels and then background, plus one spare
    // half-grid row.
    l->flat = l->totalSize - 2 * g->halfCells - g->halfWidth;
    // The region records lie over the start of the table area. That works because RegionThresholds
    // has finished before ClassifyPixels writes its table there.
    if (g->regionLimit > 0) {
        l->blood = l->longArea;
        l->text = l->blood + 8 * g->halfCells;
        l->blank = l->text + 32 * (g->halfCells / 8);
        // 44 bytes a record from the start of `text`: 32 for `text` and 12 for `blank`.
        l->line = l->text + 44 * (g->halfCells / 8);
        l->blankLine = l->line + 4 * (g->halfWidth + 2);
        l->histogram = l->blankLine + 4 * (g->halfWidth + 2);
        l->regionAreas = true;
    }
    return l->totalSize < kMaxBlockSize;
}

long GraySubArea2BW(uint8_t* dst, const uint8_t* src, long length, long inbytes, long outbytes, int threshold,
                    int bgLevel, const PaperArea* /*pPaper*/, long border) {
    MDBG(kLevel, "", "", "%s in: length=%d, inbytes=%d, outbytes=%d, threshold=%d, BackgroundColor=%d\n",
         "GraySubArea2BW", static_cast<int>(length), static_cast<int>(inbytes), static_cast<int>(outbytes),
         threshold, bgLevel);
    // Takes whole input bytes that also fit the output row. With 20 pixels and 4 output bytes, 2
    // bytes are written, pixels 16 to 19 are dropped and the other 2 bytes keep their content.
    const long bytes = inbytes < 8 * outbytes ? inbytes / 8 : outbytes;
    const long rowIn = inbytes + 2 * border;
    for (long y = 0; y < length; ++y) {
        // Skips the top and left margin: with border 8 and 2480 pixels, row 0 starts at 8 * 2496 +
        // 8 = 19976. Border 0 reads a plane without margins.
        const uint8_t* row = src + (y + border) * rowIn + border;
        uint8_t* out = dst + y * outbytes;
        for (long i = 0; i < bytes; ++i) {
            uint8_t byte = 0;
            for (int b = 0; b < 8; ++b) {
                const int v = row[8 * i + b];
                // For byte values the top bit is set exactly from 128 up, so both forms agree. A
                // set bit means light, and the leftmost pixel goes to the highest bit.
                const bool white = threshold == 128 ? (v & 0x80) != 0 : v >= threshold;
                byte = static_cast<uint8_t>(byte | (white ? 0x80 >> b : 0));
            }
            out[i] = byte;
        }
    }
    MDBG(kLevel, "", "", "%s Out: Success\n", "GraySubArea2BW");
    return 0;
}

long DoScanEye2(uint8_t* dst, const uint8_t* src, NIDATA* pNi, uint32_t /*lines*/, long* plStatus,
                int reserved) {
    NIDATA& ni = *pNi;
    NIINIMAGE& in = ni.InImage;
    NIBWSETTING& bw = ni.OutImage.BW;
    MDBG(kLevel, "", "", "%d:[%s:%d] DoScanEye2 In\n", 0, kName, __LINE__);
    DumpThresholdInput(src, in);
    MDBG(kLevel, "", "",
         "%d:[%s:%d] ScanMode=%d, BitsPerPixel=%d, BytesPerLine=%d, ImageWidth=%d, ImageHeight=%d, "
         "Background=%d, XRes=%d\n",
         0, kName, __LINE__, in.ScanMode, in.BitsPerPixel, static_cast<int>(in.BytesPerLine),
         static_cast<int>(in.Pixel), static_cast<int>(in.Line), in.BackgroundColor, in.XRes);
    bkmax = 0;
    CallState call(pNi, plStatus);

    const ScanEye2Band band = ScanEye2BandOf(in.XRes);
    // Tested before Pad, so the real size counts: at 300 dpi a side under 16 pixels is refused.
    if (in.Pixel < static_cast<uint32_t>(band.blockSize) || in.Line < static_cast<uint32_t>(band.blockSize)) {
        NOTICE("image too small");
        return call.Fail(ERR_ILLEGALDATA, SS_ILLEGALDATA);
    }
    ScanEye2Geometry g = ScanEye2GeometryOf(in.Pixel, in.Line, band);
    const int m = g.margin;
    const int f = g.factor;
    // Computed in 64 bits because the 32-bit additions in Pad would wrap around.
    if (uint64_t{in.Pixel} + 2 * m > UINT32_MAX || uint64_t{in.Line} + 2 * m > UINT32_MAX) {
        NOTICE("failure to allocate memory");
        return call.Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    }
    call.Pad(m);
    // Unlike in DoScanEye, a looked-up threshold stays local and is not written back to the
    // settings.
    int t = bw.DyThreshold;
    if (t == 0) {
        uint64_t sensitivity = 0;
        GetProductSetting(nullptr, nullptr, kSettingSensitivity, &sensitivity);
        t = static_cast<uint8_t>(sensitivity);
    }
    g_nDyThreshold = t;
    g_nHalfDyThreshold = t >> 1;
    // Uses g.w0 because in.Pixel already includes the margins: 2480 pixels give 310 bytes, the
    // padded 2496 would give 312.
    if (bw.BytesPerLine == 0) bw.BytesPerLine = static_cast<uint16_t>(g.w0 / 8);

    ScanEye2Layout l;
    const bool expressible = ScanEye2LayoutOf(&g, gFullLayoutLimit, &l);
    MDBG(kLevel, "", "", "%d:[%s:%d] $$$$$$$$$$$$$$$$$$$$$$$ free memory : %u Bytes\n", 0, kName, __LINE__,
         static_cast<unsigned>(kFullLayoutLimit));
    MDBG(kLevel, "", "", "%d:[%s:%d] $$$$$$$$$$$$$$$$$$$$$$$ memory allocated : %llu Bytes\n", 0, kName,
         __LINE__, static_cast<unsigned long long>(l.totalSize));
    uint8_t* block = expressible ? call.Allocate(l.totalSize) : nullptr;
    if (block == nullptr) {
        NOTICE("failure to allocate memory");
        return call.Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    }
    if (l.flat < l.edge33 || l.totalSize < l.longArea) {
        NOTICE("pointer over write!!");
        return call.Fail(ERR_MODULEFAIL, SS_THRESHOLDFAIL);
    }
    // A last check that the histograms end before the flat maps. If they do not, the call goes on
    // without regions instead of failing.
    if (l.regionAreas && l.histogram + 1024 * g.regionLimit > l.flat) {
        NOTICE("memory calculate incorrect");
        l.regionAreas = false;
        g.regionLimit = 0;
    }
    LogAreas(block, l, g.regionLimit);
    uint8_t* buffer = block;
    uint8_t* region = block + l.region;
    uint8_t* thumbnail = block + l.thumbnail;
    uint8_t* edge33 = block + l.edge33;
    uint8_t* grayOut = block + l.grayOut;
    uint8_t* flat = block + l.flat;
    uint8_t* levelMap = flat;
    uint8_t* backgroundMap = flat + g.halfCells;

    PaperArea area{};
    PageStats stats{};
    const long edge = DetectPaperEdge(src, flat, pNi, static_cast<int64_t>(g.w0), static_cast<int64_t>(g.h0),
                                      f, &area, m, stats.peaks, stats.valleys);
    const int64_t w0 = static_cast<int64_t>(g.w0);
    const int64_t h0 = static_cast<int64_t>(g.h0);
    if (edge == SS_BLANKPAGE) {
        call.Unpad();
        ni.OutImage.ImageHeight = in.Line;
        PackBlankPaper(dst, src, pNi);
        // Put back after packing, since PackBlankPaper reads the colour that is current during the
        // call.
        in.BackgroundColor = call.entryBackground();
        DumpResult(dst, ni);
        MDBG(kLevel, "", "", "%d:[%s:%d] DoScanEye2 out - blank paper\n\n", 0, kName, __LINE__);
        return 0;
    }
    if (edge != 0) return edge;
    // The samples fill (rows - 1) half-grid rows; the backing plane is aligned to the half grid.
    const uint64_t planeCells = g.halfWidth * (g.halfHeight - 1);
    // Moves the second plane up by one half-grid row so that it starts at halfCells. Source and
    // target overlap, hence memmove.
    std::memmove(backgroundMap, flat + planeCells, planeCells);
    area = ClampToPage(area, w0, h0);

    uint32_t processmethod = BuildGrayWork(buffer, src, thumbnail, pNi, g, area, &stats);
    stats.absBlack = std::min(stats.absBlack, stats.valleys[9]);
    const uint64_t w = g.width;
    // Repeats the first and last page rows into the top and bottom margins of both planes. It has
    // to follow BuildGrayWork, which fills them, and precede BuildEdgeMaps, which reads the
    // thumbnail.
    CopyRows(buffer, w, 0, static_cast<uint64_t>(m), static_cast<uint64_t>(m));
    CopyRows(buffer, w, g.height - m, static_cast<uint64_t>(m), g.height - m - 1);
    CopyRows(thumbnail, g.thumbWidth, 0, static_cast<uint64_t>(m), static_cast<uint64_t>(m));
    CopyRows(thumbnail, g.thumbWidth, g.thumbHeight - m, static_cast<uint64_t>(m), g.thumbHeight - m - 1);
    g_nHalfDyThreshold = g_nDyThreshold >> 1;
    g_nDoubleDyThreshold = 2 * g_nDyThreshold;
    // Page coordinates become thumbnail ones by dividing and then adding the margin: 300 at factor
    // 3 and margin 8 gives 108. The half-grid rectangle for FlatColor has no margin and gives 50.
    const CellRect thumbRect{area.left / f + m, area.top / f + m, area.right / f + m, area.bottom / f + m};

    std::memset(edge33, 0, 2 * g.thumbWidth * g.thumbHeight);
    std::memset(grayOut, 0, 2 * g.thumbWidth * g.thumbHeight);
    const EdgeResult edges =
        BuildEdgeMaps(thumbnail, edge33, grayOut, g.thumbWidth, g.thumbHeight, thumbRect, t, stats.valleys);
    if (edges.oneLevel) processmethod = kOneLevelPath;

    // One level for the page needs both the chosen path and more than 20 in markLevel33; otherwise
    // the regional steps run after all.
    if (processmethod == kOneLevelPath && edges.markLevel33 > 20) {
        call.Unpad();
        ni.OutImage.ImageHeight = in.Line;
        // Raises the level a little when the peak lies clearly above it: threshold 40, level 90
        // and peak 140 give 130 < 140, so 95.
        if (g_nDyThreshold + stats.absBlack < stats.peaks[1]) stats.absBlack += 5;
        MDBG(kLevel, "", "", "%d:[%s:%d] GraySubArea2BW,  absBlack=%d, BackgroundColor=%d\n", 0, kName,
             __LINE__, stats.absBlack, in.BackgroundColor);
        if ((ni.OutImage.OutMode & 1) != 0) {
            if (GraySubArea2BW(dst, buffer, in.Line, in.Pixel, bw.BytesPerLine, stats.absBlack,
                               in.BackgroundColor, &area, m) != 0)
                call.SetStatus(SS_THRESHOLDFAIL);
            ni.OutImage.ImageWidth = uint32_t{bw.BytesPerLine} * 8;
        } else {
            ni.OutImage.ImageWidth = in.Pixel;
        }
    } else {
        const int tg = g_nDyThreshold;
        const int th = g_nHalfDyThreshold;
        // A negative `reserved` skips background and region analysis and gives the whole region
        // map 255.
        if (reserved < 0) {
            std::memset(region, 255, g.thumbWidth * g.thumbHeight);
        } else {
            SeparateBackground(levelMap, backgroundMap, thumbnail, g, stats, in.BackgroundColor, tg, th);
            MDBG(kLevel, "", "", "%d:[%s:%d] Background Separation, absBlack=%d\n", 0, kName, __LINE__,
                 stats.absBlack);
            bool flatColor = true;
            if (l.regionAreas && g.regionLimit > 0) {
                FilterLevelMap(levelMap, grayOut, g.halfWidth, g.halfHeight);
                MDBG(kLevel, "", "", "%d:[%s:%d] pBlood\n", 0, kName, __LINE__);
                const RegionAreas areas{block + l.blood, block + l.text,      block + l.blank,
                                        block + l.line,  block + l.blankLine, block + l.histogram,
                                        g.regionLimit,   g.halfCells / 8};
                // A false result leaves flatColor set, so FlatColor takes over as the fallback,
                // just as it does when there are no region areas.
                flatColor = !RegionThresholds(levelMap, backgroundMap, region, g, areas, tg, th,
                                              g_nDoubleDyThreshold);
            }
            if (flatColor) {
                const FlatColorInput fc{levelMap,
                                        backgroundMap,
                                        grayOut,
                                        region,
                                        edge33,
                                        in.BackgroundColor,
                                        CellRect{(area.left / f) >> 1, (area.top / f) >> 1,
                                                 (area.right / f) >> 1, (area.bottom / f) >> 1},
                                        stats.valleys};
                int budget = 0;
                if (FlatColor(fc, g, tg, th, &budget) != 0) {
                    NOTICE("failure to allocate memory");
                    return call.Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
                }
                // A remaining budget of 100 or less counts as a failed recursion even though
                // FlatColor returned 0, and is reported as low memory.
                if (budget <= kFlatColorLeast) {
                    NOTICE("failure on Recursive function - FlatColor");
                    return call.Fail(ERR_LOWMEMORY, SS_LOWMEMORY);
                }
            }
        }
        if (f < 4) MarkNeighbourDirections(edge33, grayOut, g.thumbWidth, g.thumbHeight);
        // The table may run to the end of the block, across the region records and the flat maps,
        // so neither can be read after this call.
        ClassifyPixels(buffer, region, edge33, grayOut, reinterpret_cast<uint32_t*>(block + l.longArea),
                       l.totalSize - l.longArea, g, area, g_nDyThreshold);
        call.Unpad();
        MDBG(kLevel, "", "", "%d:[%s:%d] process gray result (std dev occupied)\n", 0, kName, __LINE__);
        ni.OutImage.ImageHeight = in.Line;
        // Keeps the cut within 65 to 128: a mean of 40 becomes 65 and 200 becomes 128.
        const int absBlack2 = std::clamp<int>(stats.meanOut, 65, 128);
        if ((ni.OutImage.OutMode & 1) != 0) {
            if (GraySubArea2BW(dst, grayOut, in.Line, in.Pixel, bw.BytesPerLine, absBlack2,
                               in.BackgroundColor, &area, 0) != 0)
                call.SetStatus(SS_THRESHOLDFAIL);
            ni.OutImage.ImageWidth = uint32_t{bw.BytesPerLine} * 8;
        } else {
            ni.OutImage.ImageWidth = in.Pixel;
        }
    }
    in.BackgroundColor = call.entryBackground();
    DumpResult(dst, ni);
    MDBG(kLevel, "", "", "%d:[%s:%d] DoScanEye2 out \n", 0, kName, __LINE__);
    return 0;
}

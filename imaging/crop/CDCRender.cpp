// Output rendering: every output pixel of the window (column k, row i of the deskewed frame) is read
// from the source at X = c*k - s*i, Y = s*k + c*i in 1/2048 pixel (c, s = 2048 cos/sin of the negated
// angle), bilinear with 7-bit weights. Rows -n..-1 are the carried rows, 0..H-1 the strip, H..H+m-1 the
// next rows. The mask marks 0 outside, 128 background-like, 255 document. Each window row's pixels whose
// source point lies outside the rows and columns form the ends of the row: they are filled as runs, so the
// time goes with the source's pixels, not with the margins around them.
#include "crop/CDCRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/BGPColorDetection.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCEdgeProcessing.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCResizeImage.h"

namespace {

// Shared by the output turn and the document-rectangle test, so both take their cosines and sines
// from the same slightly truncated factor.
constexpr double kDegToRad = 0.01745329;

// Logs the size cut to 32 bits and hands back the error code, so a caller can report and return a
// failed allocation in one statement.
int NoMemory(uint64_t size) {
    MDBG(0x80000001, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", LM_HERE,
         static_cast<unsigned>(size));
    return kCdcNoMemory;
}

// Floor and ceiling of p / d for d > 0.
int64_t FloorDiv(int64_t p, int64_t d) {
    // C++ division truncates towards zero, so a negative p is negated, rounded up and negated
    // back: -5 / 2 gives -((5 + 1) / 2) = -3, where plain division would give -2.
    return p >= 0 ? p / d : -((-p + d - 1) / d);
}

int64_t CeilDiv(int64_t p, int64_t d) {
    // Ceiling is the mirrored floor: 5 / 2 becomes -FloorDiv(-5, 2) = 3.
    return -FloorDiv(-p, d);
}

// The steps j in [0, count) with lo <= a + b * j < hi: one run [first, last), empty when first == last.
void RunWithin(int64_t a, int64_t b, int64_t lo, int64_t hi, int64_t count, int64_t* first, int64_t* last) {
    // With b == 0 the value never moves, so the whole range stands unless a itself lies outside
    // [lo, hi).
    int64_t f = 0, l = count;
    if (b > 0) {
        // For a rising value both ends are the first step reaching a bound. With a = -5, b = 2, lo
        // = 0, hi = 6 the run is [3, 6): step 3 gives 1, step 5 gives 5 and step 6 gives 7.
        f = CeilDiv(lo - a, b);
        l = CeilDiv(hi - a, b);
    } else if (b < 0) {
        // For a falling value the run starts at the first step strictly below hi and ends at the
        // first step below lo, hence floor plus one. With a = 9, b = -2, lo = 0, hi = 6 the run is
        // [2, 5), holding the values 5, 3 and 1.
        f = FloorDiv(a - hi, -b) + 1;
        l = FloorDiv(a - lo, -b) + 1;
    } else if (a < lo || a >= hi) {
        l = 0;
    }
    *first = std::clamp<int64_t>(f, 0, count);
    *last = std::clamp<int64_t>(l, *first, count);
}

// The fill as one output pixel: the bytes it sets (a 4-byte pixel whose fourth byte shares a colour's
// index keeps one byte as it was).
struct FillPixel {
    // Indexed by byte position within the output pixel, not by colour; the channel order is
    // already applied when put() is called.
    uint8_t value[4] = {0, 0, 0, 0};
    bool set[4] = {false, false, false, false};
    int ch = 1;
    // True when each of the pixel's ch bytes is set. Only then may a run be block-copied, since a
    // copy would also overwrite a byte that has to keep its old value.
    bool whole() const { return set[0] && (ch == 1 || (set[1] && set[2] && (ch == 3 || set[3]))); }
    void put(int index, uint8_t v) {
        value[index] = v;
        set[index] = true;
    }
    // Writes only the set bytes and leaves the others in d untouched.
    void to(uint8_t* d) const {
        for (int b = 0; b < ch; ++b)
            if (set[b]) d[b] = value[b];
    }
};

// `count` output pixels from `d`, `step` bytes apart, given the fill.
void FillPixels(uint8_t* d, int64_t count, int64_t step, const FillPixel& px) {
    if (count <= 0) return;
    px.to(d);
    // Runs down a column (step is then a whole output line) and pixels with an unset byte are
    // written one at a time.
    if (step != px.ch || !px.whole()) {
        for (int64_t j = 1; j < count; ++j) px.to(d + j * step);
        return;
    }
    // A contiguous run doubles what is already written.
    const int64_t total = count * px.ch;
    // The source and target of a copy never overlap because at most `done` bytes are taken. Five
    // 3-byte pixels, 15 bytes in all, need copies of 3, 6 and 3 bytes.
    for (int64_t done = px.ch; done < total; done *= 2)
        std::memcpy(d + done, d, static_cast<size_t>(std::min(done, total - done)));
}

uint8_t GrayOf(int r, int g, int b) {
    // Adding 0.5 before the cast rounds to nearest: (200, 100, 50) gives 124.2, stored as 124.
    const int v = static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Where window step dk of window row di lands in the turned output, and how far one step moves the output
// and mask bytes.
struct Placement {
    int rot;
    int64_t outW, outH, ch, dbpl, maskStep;
    // For quarter turns window steps run along output rows instead of columns. With a 100 x 200
    // output, window point (0, 0) lands at (99, 0) for 90, (99, 199) for 180 and (0, 199) for 270.
    void place(int64_t dk, int64_t di, int64_t* ox, int64_t* oy) const {
        *ox = dk;
        *oy = di;
        if (rot == 90) {
            *ox = outW - 1 - di;
            *oy = dk;
        } else if (rot == 180) {
            *ox = outW - 1 - dk;
            *oy = outH - 1 - di;
        } else if (rot == 270) {
            *ox = di;
            *oy = outH - 1 - dk;
        }
    }
    // The signed distance must agree with place(): rot 180 walks a line backwards, rot 90 walks
    // down and rot 270 walks up. The row loop relies on this, since it places only its first
    // pixel.
    int64_t stepBytes() const { return rot == 0 ? ch : (rot == 180 ? -ch : (rot == 90 ? dbpl : -dbpl)); }
    // The same four directions for the mask, which has one byte per pixel and its own line step.
    int64_t maskStepBytes() const {
        return rot == 0 ? 1 : (rot == 180 ? -1 : (rot == 90 ? maskStep : -maskStep));
    }
};

// Draws one side of one page and is meant for a single run(). It keeps a reference to the caller's
// arguments, so these must outlive it, and its scratch blocks live as long as the object.
class Renderer {
  public:
    Renderer(const CDCRenderArgs& a, bool bgSwitch)
        : a_(a),
          rear_(a.pIn->IsRearSide != 0),
          bgSwitch_(bgSwitch),
          rows_(0, "pSrcLine"),
          localCal_(0, "pCalLOI"),
          localMap_(0, "pPOIPos"),
          tmp_(0, "pTmpDstImage"),
          clamp_(0, "pnRGBMem"),
          comp_(0, "pnBgPixelComp") {}

    int run();

  private:
    int checks();
    int buildRows();
    int buildMaps();
    void chooseFill();
    void prepareSwitch();
    int extraRows(bool* stop);
    int lumAt(int64_t row, int64_t col) const;
    bool backgroundLike(int64_t row, int64_t col) const;
    bool drawn(int64_t x0, int64_t y0) const;
    FillPixel fillPixel() const;
    void walk(uint8_t* out);
    struct Steps;
    template <int kSch, int kCh, bool kCal, bool kMask, bool kSwitch>
    int64_t inside(const Steps& w, int64_t count, int64_t X, int64_t Y, int64_t at, int64_t maskAt,
                   const FillPixel& px) const;
    using InsideFn = int64_t (Renderer::*)(const Steps&, int64_t, int64_t, int64_t, int64_t, int64_t,
                                           const FillPixel&) const;
    template <int kSch, int kCh, bool kSwitch>
    static InsideFn pick(bool cal, bool mask);
    int noise(uint8_t* out, int result);
    void finish();
    // Raises the failure flag of the side being drawn; run() clears the same flag once the output
    // is complete.
    void fail() { (rear_ ? a_.pInfo->IsFailedB : a_.pInfo->IsFailedA) = 1; }

    const CDCRenderArgs& a_;
    bool rear_;
    bool bgSwitch_;
    // Source width, strip height, carried rows, next rows, and the end of the readable rows. Row r
    // is readable for -n_ <= r < R_ and is found at rows_.p[r + n_].
    int64_t W_ = 0, H_ = 0, n_ = 0, m_ = 0, R_ = 0;
    bool hasNext_ = false;
    // Byte offsets of the colours within a pixel, in R, G, B order, with the fourth byte last.
    // They stay 0 when both images are grey, as run() then skips the lookup.
    int srcIdx_[4] = {0, 0, 0, 0}, dstIdx_[4] = {0, 0, 0, 0};
    CdcBlock<const uint8_t*> rows_;
    CdcBlock<uint8_t> localCal_;
    CdcBlock<uint16_t> localMap_;
    CdcBlock<uint8_t> tmp_;
    CdcBlock<int> clamp_;
    CdcBlock<int32_t> comp_;
    const uint16_t* map_ = nullptr;  // valid for columns -pad .. W + pad - 1
    int64_t mapPad_ = 0;
    // Calibration codes: calRow_ is indexed by source row and read only for calRowLo_ <= row <
    // calRowHi_, calCol_ by column after map_. A null calRow_ turns the attenuation off for the
    // whole page.
    const uint8_t* calRow_ = nullptr;
    const uint8_t* calCol_ = nullptr;
    int64_t calRowLo_ = 0, calRowHi_ = 0;
    // R, G, B whatever the output's byte order; fillPixel() applies dstIdx_.
    uint8_t fill_[3] = {0, 0, 0};
    bool noiseArmed_ = false;
    // Points at the mask held by the output structure, so it is not freed here. Null when no mask
    // was wanted or its allocation failed.
    uint8_t* mask_ = nullptr;
    // Pixels given the fill by walk()'s row loop, both at the row ends and through the background
    // switch; noise() reads it to see whether there is something to recolour.
    int64_t outside_ = 0;
    bool darkBg_ = false;
    int bgVal_ = 0, bgDiff_ = 0;
    // Background switch.
    bool linePair_ = false;
    // The two background lines of the side, indexed by source column; a pixel near either one
    // counts as background.
    const int32_t* bgLine_ = nullptr;
    const int32_t* bgLineCopy_ = nullptr;
    // Probe spacing, probes per side, the two vote limits, and the factors from source pixels to
    // samples in 1/2048.
    int64_t t_ = 0, r_ = 0, q95_ = 0, q85_ = 0, kx_ = 2048, ky_ = 2048;
    // Factors from source pixels to the ROI map in 1/4096; they are truncated, where kx_ and ky_
    // are rounded.
    int64_t gx_ = 4096, gy_ = 4096;
    // Sample rows that have edge data. From this row on drawn() compares pixels with the
    // background lines instead.
    int64_t Hs_ = 0;
    double docC_ = 2048;
    int64_t docS_ = 0;
};

// Runs before anything is allocated or changed, so a refusal leaves the output and its old mask as
// they were.
int Renderer::checks() {
    const CDCInfo& info = *a_.pInfo;
    const CDCOutputInfo& out = *a_.pOut;
    if (info.IsNoOutput) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No output image.\n", LM_HERE);
        return -102;
    }
    if (a_.lSrcWidth < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    if (out.OutWidth < 1 || out.OutHeight < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! No output image.\n", LM_HERE);
        return -7;
    }
    // The output step must be positive, as the fill and the turn both measure distances by it.
    if (a_.lDstBytesPerLine <= 0 || a_.pDst == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Bad output image.\n", LM_HERE);
        return kCdcWrongParam;
    }
    return kCdcOk;
}

// Builds one pointer per row so that the row loop can cross from carried rows to strip to next
// rows without a test. All three buffers are read with the strip's bytes per line.
int Renderer::buildRows() {
    const CDCInputInfo& in = *a_.pIn;
    const uint8_t* carried = rear_ ? in.pTopExImageB : in.pTopExImageA;
    const uint8_t* next = rear_ ? in.pTopImageBNext : in.pTopImageANext;
    n_ = std::max<int64_t>(0, rear_ ? in.nTopExImageBLines : in.nTopExImageALines);
    m_ = std::max<int64_t>(0, rear_ ? in.nTopImageBNextLines : in.nTopImageANextLines);
    hasNext_ = m_ > 0 && next != nullptr;
    R_ = H_ + m_;
    // The extra entry serves the lower neighbour of the last row. With 2 carried, 100 strip and 3
    // next rows there are 106 entries: row -2 is entry 0, row 102 is entry 104, and entry 105
    // repeats a real row.
    const uint64_t count = static_cast<uint64_t>(n_ + H_ + m_ + 1);
    if (!rows_.allocate(count)) return NoMemory(count * sizeof(const uint8_t*));
    const int64_t bpl = a_.lSrcBytesPerLine;
    const uint8_t* first = H_ > 0 ? a_.pSrc : nullptr;
    const uint8_t* last = H_ > 0 ? a_.pSrc + (H_ - 1) * bpl : nullptr;
    // Carried rows without a buffer repeat the strip's first row, and next rows without one repeat
    // its last, so the border blends with real pixels.
    for (int64_t r = 0; r < n_; ++r) rows_.p[r] = carried != nullptr ? carried + r * bpl : first;
    for (int64_t r = 0; r < H_; ++r) rows_.p[n_ + r] = a_.pSrc + r * bpl;
    for (int64_t r = 0; r < m_; ++r) rows_.p[n_ + H_ + r] = next != nullptr ? next + r * bpl : last;
    // Rows that have no buffer of their own take the nearest row that has one.
    const uint8_t* seen = nullptr;
    // The forward pass carries the last real row downwards; entries ahead of the first real row
    // remain null here.
    for (uint64_t r = 0; r + 1 < count; ++r) {
        if (rows_.p[r] != nullptr)
            seen = rows_.p[r];
        else
            rows_.p[r] = seen;
    }
    rows_.p[count - 1] = seen;
    // The backward pass fills those leading entries from the row below. The index is tested before
    // it is decremented, which lets the unsigned counter stop at 0.
    for (uint64_t r = count - 1; r-- > 0;)
        if (rows_.p[r] == nullptr) rows_.p[r] = rows_.p[r + 1];
    if (seen == nullptr) R_ = -n_;  // nothing to read: every pixel is outside
    return kCdcOk;
}

// Selects the calibration codes and the column map. It needs W_ and H_, and must come before
// extraRows(), which hands map_ to the resampling.
int Renderer::buildMaps() {
    const CDCInputInfo& in = *a_.pIn;
    const CDCDocInfo& doc = *a_.pDoc;
    // Margin of the local map on both sides, at least 8 columns. It gives the right-hand neighbour
    // of the last column a valid entry.
    const int64_t pad = std::max<int64_t>(8, in.XResolution);
    if (in.pbyCalLOIRow != nullptr && in.pbyCalLOICol != nullptr) {
        calRow_ = in.pbyCalLOIRow;
        calCol_ = in.pbyCalLOICol;
        // The row codes reach up over the carried rows but stop at the strip's end, so the next
        // rows are not attenuated.
        calRowLo_ = -in.nTopExLines;
        calRowHi_ = H_;
    } else {
        const uint64_t size = static_cast<uint64_t>(W_ + 2 * pad);
        if (!localCal_.allocate(size)) return NoMemory(size);
        calRow_ = nullptr;  // all codes 0: no attenuation
    }
    // A page counts as straight below half a degree, if its height is unknown or within half an
    // inch of the strip's. At 300 dpi a difference of up to 149 rows passes. The caller's column
    // map is then left aside.
    const bool straight = std::fabs(doc.dDocAngle) < 0.5 &&
                          (doc.nDocHeight <= 0 || std::llabs(H_ - doc.nDocHeight) <
                                                      static_cast<int64_t>(0.5 * in.YResolution + 0.5));
    if (straight || in.pnPOIPos == nullptr) {
        const uint64_t size = static_cast<uint64_t>(W_ + 2 * pad);
        if (!localMap_.allocate(size)) return NoMemory(size * sizeof(uint16_t));
        // An identity map with both ends repeated. With W_ = 2480 and pad = 300, map_[-300] to
        // map_[0] give 0 and map_[2479] to map_[2779] give 2479. Entries are 16 bits wide, so the
        // last column must not exceed 65535.
        for (int64_t i = 0; i < W_ + 2 * pad; ++i)
            localMap_.p[i] = static_cast<uint16_t>(std::clamp<int64_t>(i - pad, 0, W_ - 1));
        map_ = localMap_.p + pad;
        mapPad_ = pad;
    } else {
        map_ = in.pnPOIPos;
        // The caller's map has no known margin, so the calibration's column lookup is clamped to
        // the image itself.
        mapPad_ = 0;
    }
    return kCdcOk;
}

// Settles the fill and the background values from the settings. It must precede extraRows() and
// walk(), which read bgVal_ and bgDiff_.
void Renderer::chooseFill() {
    const CDCBackgroundInfo& bg = *a_.pBg;
    const CDCInfo& info = *a_.pInfo;
    fill_[0] = bg.PaddedColorR;
    fill_[1] = bg.PaddedColorG;
    fill_[2] = bg.PaddedColorB;
    // A grey output takes the colour's luminance, so later code may use fill_[0] alone.
    if (a_.nDstChannels == 1) fill_[0] = fill_[1] = fill_[2] = GrayOf(fill_[0], fill_[1], fill_[2]);
    const int getBg = rear_ ? bg.DoGetBackgroundB : bg.DoGetBackgroundA;
    // With pad mode 0 a background found on this side replaces the padded colour by its grey
    // level.
    if (bg.DoPadColor == 0 && getBg) {
        const uint8_t v =
            static_cast<uint8_t>(std::clamp(rear_ ? bg.BackgroundValB : bg.BackgroundValA, 0, 255));
        fill_[0] = fill_[1] = fill_[2] = v;
    }
    const int e = info.DoErodeDarkBorder;
    // Pad mode 2 asks for the document's own background colour with noise. Without the background
    // switch, erode modes 1, 2 and 5 keep the plain fill instead.
    noiseArmed_ = bg.DoPadColor == 2 && (bgSwitch_ || (e != 1 && e != 2 && e != 5));
    bgVal_ = rear_ ? bg.BackgroundValB : bg.BackgroundValA;
    bgDiff_ = rear_ ? bg.BackgroundLumDiffB : bg.BackgroundLumDiffA;
    // Only a found background of 64 or darker lets the mask say 128; otherwise the drawn pixels
    // are all marked 255.
    darkBg_ = getBg && bgVal_ <= 64;
}

// Derives the constants drawn() needs for each pixel. It has to run before extraRows(), which
// depends on the lines and updates Hs_.
void Renderer::prepareSwitch() {
    const CDCBackgroundInfo& bg = *a_.pBg;
    const CDCInfo& info = *a_.pInfo;
    const CDCDocInfo& doc = *a_.pDoc;
    const double xr = a_.pIn->XResolution;
    // At 300 dpi the probes are 2 pixels apart with 15 on each side; the limits are 14 for one
    // side and 26 for both sides plus the pixel itself, out of 31.
    t_ = static_cast<int64_t>(0.006 * xr + 0.5);
    r_ = static_cast<int64_t>(0.05 * xr + 0.5);
    q95_ = static_cast<int64_t>(0.95 * static_cast<double>(r_) + 0.5);
    q85_ = static_cast<int64_t>(0.85 * static_cast<double>(2 * r_ + 1) + 0.5);
    // Scales are source pixels per sample, so the reciprocal is stored: a scale of 3 gives 683
    // here and 1365 for gx_. A scale of 0 is treated as 1, which also avoids the division by zero.
    kx_ = info.fSampleScaleX == 0 ? 2048 : static_cast<int64_t>(2048.0 / info.fSampleScaleX + 0.5);
    ky_ = info.fSampleScaleY == 0 ? 2048 : static_cast<int64_t>(2048.0 / info.fSampleScaleY + 0.5);
    gx_ = info.fSampleScaleX == 0 ? 4096 : static_cast<int64_t>(4096.0f / info.fSampleScaleX);
    gy_ = info.fSampleScaleY == 0 ? 4096 : static_cast<int64_t>(4096.0f / info.fSampleScaleY);
    bgLine_ = rear_ ? bg.pBgLineB : bg.pBgLineA;
    bgLineCopy_ = rear_ ? bg.pBgLineCopyB : bg.pBgLineCopyA;
    // The line-pair test needs both background lines and a usable edge image. If one is missing,
    // or a carrier sheet is in use, drawn() falls back on the document's rectangle.
    linePair_ = cdcIsCarrierSheet() == 0 && (rear_ ? bg.IsLinePairB : bg.IsLinePairA) && bgLine_ != nullptr &&
                bgLineCopy_ != nullptr && info.pEdgeOrigin != nullptr && info.SampleHeight >= 1 &&
                info.SampleWidth >= 1 && info.EdgeWidthStep >= info.SampleWidth;
    Hs_ = info.SampleHeight;
    // This uses the document's angle, not the output angle of walk(), because it turns source
    // points into the document's own axes.
    docC_ = 2048.0 * std::cos(-kDegToRad * doc.dDocAngle);
    docS_ = static_cast<int64_t>(2048.0 * std::sin(-kDegToRad * doc.dDocAngle));
}

// The next rows' sample and edge rows below the strip's. 1, or the failure of the size query, the
// resampling or the edge step (the drawing goes on without the rows); *stop when the region-edge step
// failed, which ends the call without drawing.
int Renderer::extraRows(bool* stop) {
    CDCInfo& info = *a_.pInfo;
    const CDCBackgroundInfo& bg = *a_.pBg;
    const CDCInputInfo& in = *a_.pIn;
    *stop = false;
    int64_t w = 0, h = 0, off = 0;
    int r = cdcGetResizeInfo(W_, m_, 0, &w, &h, &off, info.fSampleScaleX, info.fSampleScaleY);
    // No more rows are made than the sample buffers still have room for.
    const int64_t e = r < 1 ? 0 : std::min(info.SmpHeightExtra, h);
    if (r < 1 || e < 1 || info.pSmpImageOrg == nullptr || info.pSmpImageLum == nullptr)
        return r < 1 ? r : kCdcOk;
    const int32_t* comp = rear_ ? bg.pBgPixelCompB : bg.pBgPixelCompA;
    if (comp == nullptr) {
        // Failing to get this block also ends the call, unlike a failed resampling, which only
        // costs the extra rows.
        if (!comp_.allocate(static_cast<uint64_t>(W_))) {
            *stop = true;
            return NoMemory(static_cast<uint64_t>(W_) * sizeof(int32_t));
        }
        comp = comp_.p;
    }
    const int64_t S = info.SampleWidthStep, ES = info.EdgeWidthStep, H0 = info.SampleHeight;
    CDCResizeInputs ri{};
    ri.pStrip = rear_ ? in.pTopImageBNext : in.pTopImageANext;
    ri.pnMap = map_;
    // The new rows are appended directly below the strip's, so the sample and edge images continue
    // without a gap.
    ri.pOrg = info.pSmpImageOrg + H0 * S;
    ri.pLum = info.pSmpImageLum + H0 * S;
    ri.fx = info.fSampleScaleX;
    ri.fy = info.fSampleScaleY;
    ri.pnPixelComp = comp;
    ri.IsLinePair = 1;
    ri.pnBgLine = bgLine_;
    ri.pnSmpLine = info.pnSmpLineBg;
    ri.pnBgLineCom = bgLineCopy_;
    ri.pnSmpLineCom = info.pnSmpLineComBg;
    ri.nWBCbStep = rear_ ? bg.backgroundWBCbStepB : bg.backgroundWBCbStepA;
    ri.nWBCrStep = rear_ ? bg.backgroundWBCrStepB : bg.backgroundWBCrStepA;
    ri.nBits = a_.lDepth;
    ri.nBytes = a_.nChannels;
    ri.nChannelSeq = a_.lSrcChannelSeq;
    ri.nSrcWidth = W_;
    ri.nStripHeight = m_;
    ri.nSrcStep = a_.lSrcBytesPerLine;
    ri.nDstWidth = info.SampleWidth;
    ri.nDstHeight = e;
    ri.nDstStep = S;
    ri.nDpi = static_cast<int>(info.SampleResolution);
    r = cdcResizeFromTwoInputs(ri);
    if (r < 1) return r;
    // The edge image has its own line step but the same row numbers as the samples. The caller has
    // checked through linePair_ that it is not null.
    uint8_t* edge = info.pEdgeOrigin + H0 * ES;
    const uint8_t* lum = ri.pLum;
    const int horizontal = rear_ ? bg.DoDetectHorizontalB : bg.DoDetectHorizontalA;
    // The edge step for vertical edges is enough when neither horizontal edges nor the background
    // luminance are asked for.
    if (horizontal == 0 && bg.DoUseBackgroundLum == 0) {
        MDBG(0x80000005, "", "", "[%s:%d] %s cdcGetDocEdgesV\n", LM_HERE);
        r = cdcGetDocEdgesV(lum, info.SampleWidth, e, S, edge, info.SampleWidth, e, ES,
                            rear_ ? bg.DoGetBackgroundB : bg.DoGetBackgroundA, bgVal_, bgDiff_, 1);
    } else {
        MDBG(0x80000005, "", "", "[%s:%d] %s cdcGetDocEdges\n", LM_HERE);
        CDCDocEdgesArgs edges{};
        edges.DoUseBackgroundLum = bg.DoUseBackgroundLum;
        edges.DoDetectHorizontal = horizontal;
        edges.nSideConsistent = rear_ ? bg.DoDetectSideDiffB : bg.DoDetectSideDiffA;
        edges.nSideBand = 0;
        edges.src = lum;
        edges.nSrcWidth = info.SampleWidth;
        edges.nSrcHeight = e;
        edges.nSrcStep = S;
        edges.dst = edge;
        edges.W = info.SampleWidth;
        edges.H = e;
        edges.nDstStep = ES;
        edges.IsBgFound = rear_ ? bg.DoGetBackgroundB : bg.DoGetBackgroundA;
        edges.BackgroundVal = bgVal_;
        edges.BackgroundLumDiff = bgDiff_;
        edges.BackgroundLumVDiff = rear_ ? bg.BackgroundLumVDiffB : bg.BackgroundLumVDiffA;
        edges.BackgroundValL = rear_ ? bg.BackgroundValLB : bg.BackgroundValLA;
        edges.BackgroundValR = rear_ ? bg.BackgroundValRB : bg.BackgroundValRA;
        edges.IsLinePair = 1;
        edges.pnSmpLineBg = info.pnSmpLineBg;
        edges.pnSmpLineComBg = info.pnSmpLineComBg;
        r = cdcGetDocEdges(edges);
    }
    if (r < 1) return r;
    if (bg.doGetBackgroundRegionEdge) {
        const double R = static_cast<double>(info.SampleResolution);
        const int wide = static_cast<int>(0.5 * R), narrow = static_cast<int>(0.08 * R);
        // Works in place, with the edge rows as both input and output. The windows scale with the
        // sample resolution: at 100 they are 50 and 8.
        r = cdcGetDocBGRegionEdgesOnly(wide, narrow, wide, narrow, info.SampleWidth, e, 0.7, 0.7, edge, ES,
                                       edge, ES);
        if (r < 1) {
            *stop = true;
            return r;
        }
    }
    // The counts move only after each step succeeded, so a failure leaves the rows unannounced and
    // drawn() uses the source pixels for them. The sum of both counts stays the same, and with it
    // the lower bound of the ROI map.
    info.SampleHeight += e;
    info.SmpHeightExtra -= e;
    Hs_ = info.SampleHeight;
    return kCdcOk;
}

// Luminance of one source pixel in integers; row may be negative for carried rows. The weights add
// up to 2047, so white (255, 255, 255) comes out as 254.
int Renderer::lumAt(int64_t row, int64_t col) const {
    const uint8_t* p = rows_.p[row + n_] + col * a_.nChannels;
    if (a_.nChannels == 1) return p[0];
    return (612 * p[srcIdx_[0]] + 1202 * p[srcIdx_[1]] + 233 * p[srcIdx_[2]]) >> 11;
}

bool Renderer::backgroundLike(int64_t row, int64_t x) const {
    // Clamping lets probes run past the sides, where they read the edge column again. The mapped
    // column also indexes the background lines, so pixel and line refer to the same source column.
    const int64_t c = map_[std::clamp<int64_t>(x, 0, W_ - 1)];
    const int v = lumAt(row, c);
    // The limit is exclusive: with a line value of 40 and a difference of 12, luminances 29 to 51
    // match.
    return std::abs(v - bgLine_[c]) < bgDiff_ || std::abs(v - bgLineCopy_[c]) < bgDiff_;
}

// Decides whether source pixel (x, v) is shown or gets the fill. The ROI map decides where it is
// switched on and v is within the strip's height; otherwise the line pair does, or failing that
// the document's rectangle.
bool Renderer::drawn(int64_t x, int64_t v) const {
    if (!bgSwitch_) return true;
    const CDCInfo& info = *a_.pInfo;
    if (v >= a_.lSrcHeight || !info.IsSwitchBackgroundOn || info.pROIOrigin == nullptr ||
        info.ROIWidthStep < 1) {
        if (!linePair_) {
            const CDCDocInfo& doc = *a_.pDoc;
            const int64_t dx = x - doc.nDocOriginX, dy = v - doc.nDocOriginY;
            // Turns the offset from the document's origin into its own axes, in 1/2048 pixel. At
            // angle 0 an offset of (10, 5) gives U = 20480 and V = 10240, that is column 10 and
            // row 5.
            const int64_t U =
                static_cast<int64_t>(static_cast<double>(dx) * docC_ + static_cast<double>(dy * docS_));
            const int64_t V =
                static_cast<int64_t>(static_cast<double>(dy) * docC_ - static_cast<double>(dx * docS_));
            return U >= 0 && (U >> 11) < doc.nDocWidth && V >= 0 && (V >> 11) < doc.nDocHeight;
        }
        // Sample rows start at nScaleOriginPos for strip row 0, so carried rows land above it.
        // Points off the sample image are filled.
        const int64_t sy = info.nScaleOriginPos + ((v * ky_) >> 11), sx = (x * kx_) >> 11;
        if (sy < 0 || sx < 0 || sx >= info.SampleWidth) return false;
        // An edge value of 0 means background-like. Rows past the edge data are judged by the
        // pixel itself.
        const bool bgLike =
            sy >= Hs_ ? backgroundLike(v, x) : info.pEdgeOrigin[sy * info.EdgeWidthStep + sx] == 0;
        // A pixel that differs from the background is shown at once; only background-like ones pay
        // for the probes.
        if (!bgLike) return true;
        int64_t R = 0, L = 0;
        if (r_ * t_ >= t_) {
            for (int64_t k = 1; k <= r_; ++k) {
                // Each probe adds 0 or 1, so R and L count the background-like pixels to the right
                // and left.
                R += backgroundLike(v, x + k * t_);
                L += backgroundLike(v, x - k * t_);
            }
        }
        // The pixel counts itself. It is left out when either side is almost wholly background or
        // both together are mostly so; a light spot inside the document, with content on both
        // sides, is kept.
        const int64_t T = R + L + 1;
        return !(L >= q95_ || T >= q85_ || R >= q95_);
    }
    // Here the rows count from the first carried row, unlike the edge image above, hence v + n_.
    const int64_t col = (x * gx_) >> 12, row = ((v + n_) * gy_) >> 12;
    // The map has a 16-sample frame around the sample rows.
    if (col < -16 || col >= info.SampleWidth + 16 || row < -16 ||
        row >= info.SampleHeight + info.SmpHeightExtra + 16)
        return false;
    return info.pROIOrigin[row * info.ROIWidthStep + col] != 0;
}

// What the row loop reads, held apart from the members: the output stores may alias any member, which
// would then be read again for every pixel.
struct Renderer::Steps {
    const uint8_t* const* rows;
    const uint16_t* map;
    const uint8_t* calRow;
    const uint8_t* calCol;
    uint8_t* out;
    uint8_t* mask;
    int64_t n, R, W, mapPad, calLo, calHi;
    int64_t c, s;                      // the source step of one window step, 1/2048 pixel
    int64_t stepBytes, maskStepBytes;  // the output and mask step of one window step
    int sch, ch;
    int src[3], dst[4];
    bool darkBg;
    int bgVal, bgDiff;
};

// `count` window steps of one row whose source points lie inside, from (X, Y) and output byte `at`:
// bilinear pixels, the calibration line's attenuation (kCal), the mask byte (kMask) and, with the
// background switch (kSwitch), the fill where the switch leaves a pixel undrawn. kSch and kCh fix the
// source and output channels (0: those of `w`). Answers the steps filled.
template <int kSch, int kCh, bool kCal, bool kMask, bool kSwitch>
int64_t Renderer::inside(const Steps& w, int64_t count, int64_t X, int64_t Y, int64_t at, int64_t maskAt,
                         const FillPixel& px) const {
    // Fixed template channels become constants, so the common grey and RGB loops lose their
    // channel tests; 0 falls back on the runtime value.
    const int sch = kSch != 0 ? kSch : w.sch, ch = kCh != 0 ? kCh : w.ch;
    const uint8_t* const* rows = w.rows;
    const uint16_t* map = w.map;
    const uint8_t *calRow = w.calRow, *calCol = w.calCol;
    uint8_t* const out = w.out;
    uint8_t* const mask = w.mask;
    const int64_t n = w.n, R = w.R, W = w.W, mapPad = w.mapPad, calLo = w.calLo, calHi = w.calHi;
    const int64_t c = w.c, s = w.s, stepBytes = w.stepBytes, maskStepBytes = w.maskStepBytes;
    const int src0 = w.src[0], src1 = w.src[1], src2 = w.src[2];
    const int dst0 = w.dst[0], dst1 = w.dst[1], dst2 = w.dst[2], dst3 = w.dst[3];
    const bool darkBg = w.darkBg;
    const int bgVal = w.bgVal, bgDiff = w.bgDiff;
    int64_t filled = 0;
    for (int64_t k = 0; k < count; ++k, X += c, Y += s, at += stepBytes, maskAt += maskStepBytes) {
        uint8_t* d = out + at;
        // The right shift rounds down for negative Y too, so carried rows resolve properly: Y =
        // -100 gives row -1.
        const int64_t x0 = X >> 11, y0 = Y >> 11;
        if (kSwitch && !drawn(x0, y0)) {
            px.to(d);
            // The mask byte is not written: it stays 0 from the zeroed allocation, which marks the
            // pixel as outside.
            ++filled;
            continue;
        }
        // The 7-bit fraction: X = 5000 gives column 2 and 312 - 256 = 56, or 56/128 of the way to
        // column 3. The result is within 0..127 for negative positions as well.
        const int64_t fx = (X >> 4) - 128 * x0, fy = (Y >> 4) - 128 * y0;
        const uint8_t* r0 = rows[y0 + n];
        // For the last readable row this is the extra entry buildRows() added.
        const uint8_t* r1 = rows[y0 + 1 + n];
        const int64_t ca = map[x0] * sch, cb = map[x0 + 1] * sch;
        auto interp = [&](int idx) {
            // The four weights add up to 128 * 128 = 16384, so the shift by 14 restores the pixel
            // range. When both fractions are 0 the source value comes back exactly.
            return static_cast<int>(((r1[ca + idx] * (128 - fx) + r1[cb + idx] * fx) * fy +
                                     (r0[ca + idx] * (128 - fx) + r0[cb + idx] * fx) * (128 - fy)) >>
                                    14);
        };
        int v0, v1, v2;
        if (sch == 1) {
            v0 = v1 = v2 = interp(0);
        } else {
            v0 = interp(src0);
            v1 = interp(src1);
            v2 = interp(src2);
        }
        // Captures by reference, so it gives the luminance of the moment: before attenuation when
        // used for the amount to subtract, after it when used for the mask.
        auto lum = [&]() { return sch == 1 ? v0 : (612 * v0 + 1202 * v1 + 233 * v2) >> 11; };
        if (kCal) {
            // Calibration codes belong to the nearest pixel, so half a pixel is added and the
            // result is clamped back into the rows and columns that exist.
            const int64_t rr = std::clamp<int64_t>((Y + 1024) >> 11, -n, R - 1);
            const int64_t cx = std::clamp<int64_t>((X + 1024) >> 11, -mapPad, W - 1 + mapPad);
            const int rc = rr >= calLo && rr < calHi ? calRow[rr] : 0;
            const int qc = calCol[map[cx]];
            // A zero code in either direction means no attenuation, and so does a shift of 8 or
            // more.
            if (rc != 0 && qc != 0) {
                int sh = 8;
                // A row code below 128 uses the column's shift alone; from 128 on it weakens the
                // effect. With qc = 3, rc = 1 shifts by 3 and turns 200 into 175, while rc = 130
                // shifts by 5 and gives 194.
                if (rc < 128)
                    sh = qc;
                else if (qc < 8)
                    sh = qc + (rc - 128);
                if (sh < 8) {
                    if (sch == 1) {
                        v0 -= v0 >> sh;
                        v1 = v2 = v0;
                    } else {
                        // The same amount, taken from the luminance, comes off each colour, so the
                        // differences between colours survive except where one reaches 0.
                        const int dd = lum() >> sh;
                        v0 = std::max(0, v0 - dd);
                        v1 = std::max(0, v1 - dd);
                        v2 = std::max(0, v2 - dd);
                    }
                }
            }
        }
        if (ch == 1) {
            d[0] = static_cast<uint8_t>(v0);
        } else {
            d[dst0] = static_cast<uint8_t>(v0);
            d[dst1] = static_cast<uint8_t>(v1);
            d[dst2] = static_cast<uint8_t>(v2);
            // Written after the colours, in the same order as fillPixel(), so drawn and filled
            // pixels agree if the fourth index coincides with a colour's.
            if (ch == 4) d[dst3] = 0;
        }
        if (kMask) mask[maskAt] = darkBg && std::abs(lum() - bgVal) < bgDiff ? 128 : 255;
    }
    return filled;
}

// Turns the two runtime flags into one of four instantiations, so that the pixel loop carries no
// tests for them.
template <int kSch, int kCh, bool kSwitch>
Renderer::InsideFn Renderer::pick(bool cal, bool mask) {
    if (cal)
        return mask ? &Renderer::inside<kSch, kCh, true, true, kSwitch>
                    : &Renderer::inside<kSch, kCh, true, false, kSwitch>;
    return mask ? &Renderer::inside<kSch, kCh, false, true, kSwitch>
                : &Renderer::inside<kSch, kCh, false, false, kSwitch>;
}

// The fill colour as one output pixel (the fourth byte 0).
FillPixel Renderer::fillPixel() const {
    FillPixel px;
    px.ch = a_.nDstChannels;
    if (px.ch == 1) {
        px.put(0, fill_[0]);
    } else {
        // The colours go through the output's byte order here, once, and not for each filled
        // pixel.
        for (int c = 0; c < 3; ++c) px.put(dstIdx_[c], fill_[c]);
    }
    if (px.ch == 4) px.put(dstIdx_[3], 0);
    return px;
}

// Steps through the window row by row in the unturned frame and writes in the turned output. It
// needs the rows, maps, fill and mask to be ready.
void Renderer::walk(uint8_t* out) {
    const CDCOutputInfo& o = *a_.pOut;
    const int rot = o.nOutRotate;
    const bool turned = rot == 90 || rot == 270;
    // The window's own size: a quarter turn swaps the output's width and height.
    const int64_t Wd = turned ? o.OutHeight : o.OutWidth, Hd = turned ? o.OutWidth : o.OutHeight;
    const int64_t kEnd = std::min(o.CropPosX_End, o.CropPosX_Beg + Wd);
    const int64_t iEnd = std::min(o.CropPosY_End, o.CropPosY_Beg + Hd);
    const int ch = a_.nDstChannels, sch = a_.nChannels;
    const int64_t dbpl = a_.lDstBytesPerLine;
    const FillPixel px = fillPixel();
    // Parts of the output the window does not reach keep the fill.
    if (kEnd - o.CropPosX_Beg < Wd || iEnd - o.CropPosY_Beg < Hd) {
        for (int64_t y = 0; y < o.OutHeight; ++y) FillPixels(out + y * dbpl, o.OutWidth, ch, px);
    }
    const double theta = rear_ ? o.dOutAngleB : o.dOutAngleA;
    // Truncated to integers: one degree gives c = 2047 and s = -35. Zero degrees gives exactly
    // 2048 and 0, so an unturned page is copied without blending.
    const int64_t c = static_cast<int64_t>(2048.0 * std::cos(-kDegToRad * theta));
    const int64_t s = static_cast<int64_t>(2048.0 * std::sin(-kDegToRad * theta));
    int64_t outside = 0;
    // The source point of the window's first pixel. Going down a row adds (-s, c) and going along
    // it adds (c, s), so no multiplication is needed per pixel.
    int64_t rowX = c * o.CropPosX_Beg - s * o.CropPosY_Beg;
    int64_t rowY = s * o.CropPosX_Beg + c * o.CropPosY_Beg;
    const int64_t count = std::max<int64_t>(0, kEnd - o.CropPosX_Beg);
    const int64_t maskStep = o.nOutMaskROIStep;
    const Placement at0{rot, o.OutWidth, o.OutHeight, ch, dbpl, maskStep};
    const int64_t stepBytes = at0.stepBytes(), maskStepBytes = at0.maskStepBytes();
    const Steps steps{rows_.p,
                      map_,
                      calRow_,
                      calCol_,
                      out,
                      mask_,
                      n_,
                      R_,
                      W_,
                      mapPad_,
                      calRowLo_,
                      calRowHi_,
                      c,
                      s,
                      stepBytes,
                      maskStepBytes,
                      sch,
                      ch,
                      {srcIdx_[0], srcIdx_[1], srcIdx_[2]},
                      {dstIdx_[0], dstIdx_[1], dstIdx_[2], dstIdx_[3]},
                      darkBg_,
                      bgVal_,
                      bgDiff_};
    // The row loop for this page's channels, calibration, mask and background switch, chosen once.
    const bool cal = calRow_ != nullptr, masked = mask_ != nullptr;
    // The specialised loops exist only for RGB and grey without the switch; other combinations
    // take the general one.
    const InsideFn rowLoop = bgSwitch_             ? pick<0, 0, true>(cal, masked)
                             : sch == 3 && ch == 3 ? pick<3, 3, false>(cal, masked)
                             : sch == 1 && ch == 1 ? pick<1, 1, false>(cal, masked)
                                                   : pick<0, 0, false>(cal, masked);
    // The steps [j0, j1) of window row di filled.
    auto fillSteps = [&](int64_t j0, int64_t j1, int64_t di) {
        if (j1 <= j0) return;
        int64_t ox = 0, oy = 0;
        // FillPixels() wants the lowest address. When the output runs backwards that is the last
        // step: for rot 180 and steps 0 to 4 in a width of 100, the run starts at column 95.
        at0.place(stepBytes > 0 ? j0 : j1 - 1, di, &ox, &oy);
        FillPixels(out + oy * dbpl + ox * ch, j1 - j0, std::abs(stepBytes), px);
        outside += j1 - j0;
    };
    for (int64_t i = o.CropPosY_Beg; i < iEnd; ++i, rowX -= s, rowY += c) {
        const int64_t di = i - o.CropPosY_Beg;
        // The steps whose source point is inside: 0 <= X < 2048 W and -2048 n <= Y < 2048 R.
        int64_t xFirst = 0, xLast = 0, yFirst = 0, yLast = 0;
        RunWithin(rowX, c, 0, W_ * 2048, count, &xFirst, &xLast);
        RunWithin(rowY, s, -n_ * 2048, R_ * 2048, count, &yFirst, &yLast);
        // Both conditions give one run each, so their overlap is also one run. If they do not
        // meet, last equals first and the two fills below still cover the row exactly once.
        const int64_t first = std::max(xFirst, yFirst), last = std::max(first, std::min(xLast, yLast));
        fillSteps(0, first, di);
        fillSteps(last, count, di);
        const int64_t X = rowX + c * first, Y = rowY + s * first;
        // The row's first inside pixel placed once; the turn's increments walk the rest.
        int64_t ox = 0, oy = 0;
        // For an empty run this place may lie off the output; it is then not touched, as the loop
        // makes no step.
        at0.place(first, di, &ox, &oy);
        const int64_t at = oy * dbpl + ox * ch, maskAt = oy * maskStep + ox;
        outside += (this->*rowLoop)(steps, last - first, X, Y, at, maskAt, px);
    }
    // The rows add up in a local first, and the member is updated once.
    outside_ += outside;
}

// Finds the document's background colour in the finished output and redraws the outside pixels
// with it plus noise. It must follow walk(), which supplies the picture, the mask and outside_,
// and precede the copy from the scratch image.
int Renderer::noise(uint8_t* out, int result) {
    const CDCOutputInfo& o = *a_.pOut;
    // Without the switch a page with no outside pixels skips the detection; with it the detection
    // still runs, because the colour is also reported through pBg.
    if (!noiseArmed_ || (!bgSwitch_ && outside_ == 0)) return result;
    BGP_DETECTPARAM param;
    std::memset(&param, 0, sizeof param);
    param.lMode = 3;
    BGP_COLORINFO colour;
    std::memset(&colour, 0, sizeof colour);
    int32_t count = 0;
    BGPDetectionCoreArgs detect{};
    detect.pParam = &param;
    detect.plColorCount = &count;
    detect.MaxColorCount = 1;
    detect.pColorInfo = &colour;
    detect.pSrc = out;
    detect.lBitsPerChannel = 8;
    detect.lChannels = a_.nDstChannels;
    detect.lChannelSeq = static_cast<uint32_t>(a_.lDstChannelSeq);
    detect.lWidth = static_cast<int32_t>(o.OutWidth);
    detect.lHeight = static_cast<int32_t>(o.OutHeight);
    detect.lBytesPerLine = static_cast<int32_t>(a_.lDstBytesPerLine);
    detect.lXResolution = a_.pIn->XResolution;
    detect.lYResolution = a_.pIn->YResolution;
    detect.DetectResolution = 100;
    detect.lHasForegroundMask = 1;
    detect.pForegroundMask = mask_;
    detect.lForegroundBytesPerLine = mask_ != nullptr ? static_cast<int32_t>(o.nOutMaskROIStep) : 0;
    detect.lDetectForegroundOnly = 0;
    detect.pMaskROI = nullptr;
    detect.lROIBytesPerLine = 0;
    const int32_t r = LMBGPColorDetection(detect);
    // A failed detection is only a warning: the plain fill remains and the caller's result is
    // passed on.
    if (r == 2 || r < 1 || count < 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Warning!! - Detect document background failed!\n", LM_HERE);
        return result;
    }
    CDCBackgroundInfo& bg = *a_.pBg;
    bg.IsDocBgColorFound = 1;
    bg.DocBgColorR = static_cast<uint8_t>(std::clamp(colour.lRGB[0], 0, 255));
    bg.DocBgColorG = static_cast<uint8_t>(std::clamp(colour.lRGB[1], 0, 255));
    bg.DocBgColorB = static_cast<uint8_t>(std::clamp(colour.lRGB[2], 0, 255));
    // The colour is recorded by now, so this ends the work when there is nothing to recolour or no
    // mask to tell where.
    if (outside_ == 0 || (bgSwitch_ && mask_ == nullptr)) return r;
    const uint64_t size = 288;
    if (!clamp_.allocate(size)) return NoMemory(size * sizeof(int));
    // A lookup with 16 entries of margin on each side: cl[-16] to cl[0] give 0 and cl[255] to
    // cl[271] give 255. The noise needs just 6 of them for a non-negative cdcRand(): 250 + 6 reads
    // cl[256], which is 255.
    for (int i = 0; i < 288; ++i) clamp_.p[i] = std::clamp(i - 16, 0, 255);
    const int* cl = clamp_.p + 16;
    const int C[3] = {bg.DocBgColorR, bg.DocBgColorG, bg.DocBgColorB};
    const int g = GrayOf(C[0], C[1], C[2]);
    const int ch = a_.nDstChannels;
    for (int64_t y = 0; y < o.OutHeight; ++y)
        for (int64_t x = 0; x < o.OutWidth; ++x) {
            // Only pixels marked 0 are redrawn, so background-like document pixels (128) keep
            // their contents. Without a mask nothing changes.
            if (mask_ == nullptr || mask_[y * o.nOutMaskROIStep + x] != 0) continue;
            uint8_t* d = out + y * a_.lDstBytesPerLine + x * ch;
            if (ch == 1) {
                d[0] = static_cast<uint8_t>(cl[g + cdcRand() % 13 - 6]);
            } else {
                // Each colour draws its own offset, so the noise varies in hue as well as
                // brightness. A fourth byte stays as it is.
                for (int cc = 0; cc < 3; ++cc)
                    d[dstIdx_[cc]] = static_cast<uint8_t>(cl[C[cc] + cdcRand() % 13 - 6]);
            }
        }
    return r;
}

// Moves the recorded bottom positions up by the next rows. It may run only once per call, since a
// second run would subtract them again; if buildRows() has not run, hasNext_ is false and nothing
// moves.
void Renderer::finish() {
    if (hasNext_) {
        CDCInfo& info = *a_.pInfo;
        (rear_ ? info.nLastImageBottomLeftPosB : info.nLastImageBottomLeftPosA) -= m_;
        (rear_ ? info.nLastImageBottomPosB : info.nLastImageBottomPosA) -= m_;
    }
}

// Fixes the order of the steps. From the row set-up on, each way out passes through finish() once,
// also on failure.
int Renderer::run() {
    int result = checks();
    if (result != kCdcOk) {
        fail();
        return result;
    }
    const bool gray = a_.nChannels == 1 && a_.nDstChannels == 1;
    if (!gray) {
        result = cdcGetRGBChannelSequence(a_.nChannels, a_.lSrcChannelSeq, srcIdx_);
        if (result == kCdcOk) result = cdcGetRGBChannelSequence(a_.nDstChannels, a_.lDstChannelSeq, dstIdx_);
        // Grey and colour cannot be mixed: the row loop does not convert between them.
        if (result == kCdcOk && (a_.nChannels == 1) != (a_.nDstChannels == 1)) result = kCdcWrongParam;
        if (result != kCdcOk) {
            fail();
            return result;
        }
    }
    W_ = a_.lSrcWidth;
    // A missing strip is treated as zero rows, so the page may still be drawn from carried or next
    // rows.
    H_ = a_.pSrc == nullptr || a_.lSrcHeight < 1 ? 0 : a_.lSrcHeight;
    CDCOutputInfo& o = *a_.pOut;
    uint8_t* out = a_.pDst;
    // Drawing in place would overwrite source rows that later pixels still have to read, so the
    // picture is built in a scratch image with the same line step.
    if (a_.pDst == a_.pSrc) {
        const uint64_t size = static_cast<uint64_t>(a_.lDstBytesPerLine) * static_cast<uint64_t>(o.OutHeight);
        if (!tmp_.allocate(size)) result = NoMemory(size);
        out = tmp_.p;
    }
    // The output structure owns the mask between calls. The old one is released and its step
    // cleared first, so a failing run does not leave a stale mask behind.
    if (o.pbyOutMaskROI != nullptr) {
        FreeMemoryInternal(o.pbyOutMaskROI);
        o.pbyOutMaskROI = nullptr;
    }
    o.nOutMaskROIStep = 0;
    if (result == kCdcOk) result = buildRows();
    if (result == kCdcOk) result = buildMaps();
    if (result != kCdcOk) {
        fail();
        finish();
        return result;
    }
    chooseFill();
    if (bgSwitch_) prepareSwitch();
    // Only a stop ends the call. Any other failure costs just the extra sample rows, and drawing
    // goes on with a warning.
    if (bgSwitch_ && linePair_ && hasNext_) {
        bool stop = false;
        const int r = extraRows(&stop);
        if (stop) {
            fail();
            finish();
            return r;
        }
        if (r < 1)
            MDBG(0x80000001, "", "",
                 "[%s:%d] %s Warning!! - Can't get the line pairs background info of bottom image.\n",
                 LM_HERE);
    }
    if (a_.pBg->DoPadColor == 2 || a_.pInfo->doDetectDocCutCorners) {
        const uint64_t size = static_cast<uint64_t>(o.OutWidth) * static_cast<uint64_t>(o.OutHeight);
        // Zeroed memory already means outside, so the fills need not write the mask.
        mask_ = static_cast<uint8_t*>(cdcAllocateZeroed(size, 1));
        if (mask_ == nullptr) {
            MDBG(0x80000001, "", "",
                 "[%s:%d] %s Warning!! - CDCOut.pbyOutMaskROI Memory allocated failed. AllocatedSize=%u\n",
                 LM_HERE, static_cast<unsigned>(size));
        } else {
            // From here the mask belongs to the output structure, one byte per pixel with no
            // padding between lines.
            o.pbyOutMaskROI = mask_;
            o.nOutMaskROIStep = o.OutWidth;
        }
    }
    walk(out);
    result = noise(out, kCdcOk);
    // A failure here also leaves the caller's image unwritten if the picture was built in the
    // scratch image.
    if (result < 1) {
        fail();
        finish();
        return result;
    }
    if (out != a_.pDst) {
        // Copies only the pixels, capped at the line step, so padding bytes at the end of the
        // caller's lines are kept.
        const size_t row =
            static_cast<size_t>(std::min<int64_t>(a_.nDstChannels * o.OutWidth, a_.lDstBytesPerLine));
        for (int64_t y = 0; y < o.OutHeight; ++y)
            std::memcpy(a_.pDst + y * a_.lDstBytesPerLine, out + y * a_.lDstBytesPerLine, row);
    }
    (rear_ ? a_.pInfo->IsFailedB : a_.pInfo->IsFailedA) = 0;
    MDBG(0x80000003, "", "", "[%s:%d] %s nLastImageBottomLeftPos=%d, nLastImageBottomPos=%d\n", LM_HERE,
         static_cast<int>(rear_ ? a_.pInfo->nLastImageBottomLeftPosB : a_.pInfo->nLastImageBottomLeftPosA),
         static_cast<int>(rear_ ? a_.pInfo->nLastImageBottomPosB : a_.pInfo->nLastImageBottomPosA));
    // Comes after the log line, which therefore shows the positions before they are moved.
    finish();
    return result;
}

int Render(const CDCRenderArgs& a, bool bgSwitch) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In\n", LM_HERE);
    int result = kCdcWrongParam;
    if (a.pBg != nullptr && a.pIn != nullptr && a.pInfo != nullptr && a.pDoc != nullptr &&
        a.pOut != nullptr) {
        // The renderer reads these structures in its constructor, so the null tests must come
        // first. When one is missing the failure flag is not set, because pInfo itself may be the
        // null one.
        Renderer r(a, bgSwitch);
        result = r.run();
    }
    MDBG(0x80000003, "", "", "[%s:%d] %s MSGOut: %d\n", LM_HERE, result);
    return result;
}

}  // namespace

// Shows each pixel whose source point lies within the rows and columns.
int cdcGetOutputImage(const CDCRenderArgs& a) {
    return Render(a, false);
}

// Also replaces source pixels judged to be background by the fill, at the cost of a decision in
// drawn() for each inside pixel.
int cdcGetOutputImageWithBgSwitch(const CDCRenderArgs& a) {
    return Render(a, true);
}

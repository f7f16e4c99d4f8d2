// The punch-hole workers: detection on a gray working copy at 200 dpi (Sobel edge energy above the page's
// background energy, closed in the 150-pixel margin band, traced into contours and classified), boxes mapped
// back to the full resolution ((v·s) >> 10, s = resolution·1024 / 200; round boxes on a dark backing first
// narrowed to the hole by 2 working pixels a side) and grown by 1.2 mm (light backing) or 0.5 mm (dark), then
// filled from the page around them.
#include <cmath>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "punchhole/PHRPunchHole.h"
#include "toolkit/ikPixels.h"
#include "toolkit/ikToolkit.h"

namespace {

// Takes a page from argument checks to repaired pixels or a list of hole boxes. Removal and
// detection both drive HoleDetection::Run and then HoleResult::MapToFull; repair starts from boxes
// that are already at full resolution and goes straight to RepairInto. The steps of Run hand data
// on through member buffers, so their order is fixed: gray copy, sheet, edge energy, mask,
// contours, dark regions, classification. The hole lists point into memory owned by HoleResult,
// which must outlive their use. Failures travel up as return codes, and destructors free the
// working memory.
constexpr uint32_t kLevel = 0x80000001;
// 150 working pixels at 200 dpi are 0.75 inch, about 19 mm.
constexpr int32_t kBand = 150;
constexpr int32_t kNoMemory = -4001;
constexpr int32_t kBadArgument = -4003;
constexpr int32_t kIllegalData = -4005;
// Working pixels between a hole's outline and the box the fits give on a dark backing.
constexpr int32_t kDarkRingInset = 2;

#define PHR_LOG(...) MDBGAt(kLevel, "PHRMain", __LINE__, __VA_ARGS__)

// Bytes per pixel of colour mode 2, 4, 8 or 16 (the toolkit's layout codes); 0 for any other mode.
int32_t BytesPerPixel(uint8_t mode) {
    IKLayout layout{};
    return ikLayoutOf(mode, &layout) ? layout.bytes : 0;
}

// The weights add up to 32, so shifting by 5 restores the range 0 to 255: white stays 255 and pure
// red gives 2550 >> 5 = 79.
uint8_t Luma(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((10 * r + 19 * g + 3 * b) >> 5);
}

void LogParameters(const char* start, int32_t width, int32_t height, uint16_t resolution, uint8_t mode,
                   uint8_t r, uint8_t g, uint8_t b, int32_t sensitivity) {
    PHR_LOG("%s", start);
    PHR_LOG("ImageWidth = %d", width);
    PHR_LOG("ImageHeight = %d", height);
    PHR_LOG("Resolution = %d", resolution);
    PHR_LOG("SrcColorMode = %d", mode);
    PHR_LOG("BGColorR = %d", r);
    PHR_LOG("BGColorG = %d", g);
    PHR_LOG("BGColorB = %d", b);
    PHR_LOG("SensitiveLevel = %d", sensitivity);
}

// The holes of one page at working resolution, in the classifier's four lists of 128 entries.
class HoleResult {
  public:
    // The object owns block_ and must not be copied, or two destructors would free the same
    // memory.
    ~HoleResult() { FreeMemory(block_); }

    // Carves the four lists out of one zero-filled block, three box arrays followed by the double
    // punches. Call it once per object, because a second call would lose the first block.
    bool Allocate() {
        block_ = static_cast<uint8_t*>(AllocateMemory(
            nullptr, 3 * kPHRMaxHoles * sizeof(HoleCandidate) + kPHRMaxHoles * sizeof(DoubleHoleCandidate),
            kAllocZeroFill));
        if (block_ == nullptr) return false;
        auto* boxes = reinterpret_cast<HoleCandidate*>(block_);
        lists = PHRHoleLists{boxes,
                             0,
                             boxes + kPHRMaxHoles,
                             0,
                             reinterpret_cast<DoubleHoleCandidate*>(boxes + 3 * kPHRMaxHoles),
                             0,
                             boxes + 2 * kPHRMaxHoles,
                             0};
        return true;
    }

    // Maps every box to full resolution and grows it by g. On a dark backing the mask is the paper and the
    // round fits lay their 3-pixel rings on it just outside the hole, 2 working pixels out on every side:
    // that is taken off first. A square's frame lies on the edge of the hole itself. Boxes found on a sheet
    // smaller than the window or skewed in it are moved to the window by their centres; a square or a slot
    // grows to hold its turned outline.
    void MapToFull(uint16_t resolution, bool light, const PHRSheetFrame& frame) {
        // Fixed-point scale: at 300 dpi s is 1536, and coordinate 100 becomes 153600 >> 10 = 150.
        const int64_t s = int64_t{resolution} * 1024 / 200;
        const int32_t g = PHRGrowthMargin(resolution, light);
        int32_t inset = 0;
        bool turns = false;
        // Reads inset and turns by reference, so both must be set for a list before its boxes are
        // mapped. The result is not clipped and may reach past the page edge.
        auto map = [&](int32_t& l, int32_t& t, int32_t& r, int32_t& b) {
            l += inset, t += inset, r -= inset, b -= inset;
            if (frame.window) {
                l = static_cast<int32_t>(((l * s) >> 10) - g);
                t = static_cast<int32_t>(((t * s) >> 10) - g);
                r = static_cast<int32_t>(((r * s) >> 10) + g);
                b = static_cast<int32_t>(((b * s) >> 10) + g);
                return;
            }
            const double f = resolution / 200.0, c = std::fabs(std::cos(frame.angle)),
                         n = turns ? std::fabs(std::sin(frame.angle)) : 0;
            const double hw = (r - l + 1) / 2.0, hh = (b - t + 1) / 2.0;
            double x = 0, y = 0;
            // The + 1 turns inclusive pixel indices into outer edges: pixels 10 to 19 have their
            // centre at 15.
            frame.ToWindow((l + r + 1) / 2.0, (t + b + 1) / 2.0, &x, &y);
            // Half extents of the upright box around a turned rectangle: half sizes 20 and 10
            // turned by 90 degrees become 10 and 20. Round holes keep theirs, as turning does not
            // change them.
            const double rx = (turns ? hw * c + hh * n : hw) * f, ry = (turns ? hw * n + hh * c : hh) * f;
            l = static_cast<int32_t>(std::floor(x * f - rx)) - g;
            t = static_cast<int32_t>(std::floor(y * f - ry)) - g;
            // Rounding goes outwards so that no part of the hole is cut off, and - 1 returns to an
            // inclusive index: an edge at 60.0 means last pixel 59.
            r = static_cast<int32_t>(std::ceil(x * f + rx)) - 1 + g;
            b = static_cast<int32_t>(std::ceil(y * f + ry)) - 1 + g;
        };
        for (HoleCandidate* list : {lists.circles, lists.squares, lists.ellipses}) {
            const int32_t count = list == lists.circles
                                      ? lists.nCircles
                                      : (list == lists.squares ? lists.nSquares : lists.nEllipses);
            inset = light || list == lists.squares ? 0 : kDarkRingInset;
            turns = list != lists.circles;
            for (int32_t i = 0; i < count; ++i) map(list[i].left, list[i].top, list[i].right, list[i].bottom);
        }
        inset = light ? 0 : kDarkRingInset;
        turns = false;
        for (int32_t i = 0; i < lists.nDoubles; ++i) {
            DoubleHoleCandidate& d = lists.doubles[i];
            map(d.left1, d.top1, d.right1, d.bottom1);
            map(d.left2, d.top2, d.right2, d.bottom2);
        }
    }

    PHRHoleLists lists{};

  private:
    uint8_t* block_ = nullptr;
};

// Detection of one page: working copy, hole mask, contours, classification.
class HoleDetection {
  public:
    // Keeps the source pointer without copying, so the pixels must stay valid until Run returns.
    HoleDetection(const uint8_t* src, int32_t width, int32_t height, uint16_t resolution, uint8_t mode,
                  uint8_t lb, int32_t sensitivity)
        : src_(src),
          width_(width),
          height_(height),
          resolution_(resolution),
          mode_(mode),
          lb_(lb),
          sensitivity_(sensitivity < 0 ? 0 : (sensitivity > 100 ? 100 : sensitivity)) {}

    ~HoleDetection() { Release(); }

    bool Light() const { return PHRBackingIsLight(lb_); }
    const PHRSheetFrame& Frame() const { return frame_; }

    // Runs every step; 0 with the holes in `result` (working resolution), or a failure code.
    int32_t Run(HoleResult* result) {
        // Rounds down, with the product in 64 bits: 2480 pixels at 300 dpi become 1653. Callers
        // must have refused resolution 0, the divisor.
        w_ = static_cast<int32_t>(uint64_t(uint32_t(width_)) * 200 / resolution_);
        h_ = static_cast<int32_t>(uint64_t(uint32_t(height_)) * 200 / resolution_);
        PHR_LOG("Preprocess start.");
        if (w_ <= 0 || h_ <= 0) {
            // Nothing to look at: no holes.
            PHR_LOG("Preprocess end");
            return result->Allocate() ? 0 : NoMemory();
        }
        // The order matters: OnTheSheet may replace gray_, w_ and h_, and AllocateMaps sizes its
        // buffers from the new values.
        if (!MakeWorkingGray() || !OnTheSheet() || !AllocateMaps()) return NoMemory();
        EdgeEnergy();
        if (ikErodeBitPlaneMargins(dark_, w_, h_, 2, 2, 255, nullptr, kBand, h_ - kBand, kBand, w_ - kBand) !=
            0)
            return NoMemory();
        BuildHoleMask(BackgroundEnergy());
        // Dilating before eroding closes small gaps in the edges; the other way round, thin edges
        // would be lost.
        if (ikDilateBitPlaneMargins(mask_, w_, h_, 1, 1, 1, nullptr, kBand, h_ - kBand, kBand, w_ - kBand) !=
                0 ||
            ikErodeBitPlaneMargins(mask_, w_, h_, 1, 1, 1, nullptr, kBand, h_ - kBand, kBand, w_ - kBand) !=
                0)
            return NoMemory();
        // Not needed once the mask exists. The pointers are cleared because Release frees them as
        // well.
        FreeMemory(energy_), energy_ = nullptr;
        FreeMemory(histogram_), histogram_ = nullptr;
        PHR_LOG("Preprocess end");
        const int64_t traced = SCInitContourSet(&contours_, int64_t{w_} * h_, 1024, 1024);
        if (traced != 0) return static_cast<int32_t>(traced);
        // A trace or classification without memory fails the call (a page left with its holes is no success).
        if (SCTraceContoursFiltered(mask_, w_, h_, false, &contours_, 70, 600, 20, 120, 20, 120, 20, 120, 20,
                                    120, 0, h_, 0, w_, kBand, h_ - kBand, kBand, w_ - kBand) == kNoMemory)
            return NoMemory();
        FilterContours(kSCOuter);
        FilterContours(kSCInner);
        // Must follow the contour filter, which has erased the outlines of kept contours from
        // dark_; those pixels now belong to no dark region and keep their mask bits.
        if (Light()) {
            const int32_t r = ClearBandRegions();
            if (r != 0) {
                PHR_LOG("FloodFill fail.");
                return r;
            }
        }
        PHR_LOG("Create buffer start.");
        // The templates are built for the final w_, because their offsets contain the row width of
        // the mask.
        if (!result->Allocate() || PHRBuildHoleTemplates(&templates_, w_) != 0) return NoMemory();
        PHR_LOG("Create buffer end.");
        PHR_LOG("Hole detection start.");
        if (PHRDetectHoles(gray_, mask_, w_, h_, lb_, sensitivity_, kBand, h_ - kBand, kBand, w_ - kBand,
                           &contours_, &templates_, &result->lists) != 0)
            return NoMemory();
        const PHRHoleLists& l = result->lists;
        if (l.nSquares > 0) PHR_LOG("Detected %d SquareHole.", l.nSquares);
        if (l.nCircles > 0) PHR_LOG("Detected %d CircleHole.", l.nCircles);
        if (l.nEllipses > 0) PHR_LOG("Detected %d EllipseHole.", l.nEllipses);
        if (l.nDoubles > 0) PHR_LOG("Detected %d DoublePunchHole.", l.nDoubles);
        PHR_LOG("Hole detection end.");
        // Gives the working buffers back before the full-size repair. frame_ and lb_ are not
        // touched, so Light and Frame still answer for MapToFull.
        Release();
        return 0;
    }

  private:
    int32_t NoMemory() {
        PHR_LOG("Error! Allocate memory fail.");
        return kNoMemory;
    }

    uint64_t Pixels() const { return uint64_t(w_) * uint64_t(h_); }

    bool MakeWorkingGray() {
        // Colour pages are reduced first and turned gray afterwards, so the conversion handles
        // working pixels alone. The last layout choice stands for mode 16, since the entry points
        // refuse modes without a layout.
        if (mode_ == 2) return ikResizeNearest(src_, width_, height_, kIKGray, w_, h_, kIKGray, &gray_) == 0;
        const int32_t layout = mode_ == 4 ? kIKRGB : (mode_ == 8 ? kIKRGBX : kIKXRGB);
        if (ikResizeNearest(src_, width_, height_, layout, w_, h_, kIKRGB, &rgb_) != 0) return false;
        return ikRGBToGray(rgb_, w_, h_, &gray_) == 0;
    }

    // The working copy of the sheet when it is smaller than the window or skewed in it: the band is measured
    // from the sheet's edges.
    bool OnTheSheet() {
        frame_ = PHRFindSheet(gray_, w_, h_, lb_);
        if (frame_.window) return true;
        auto* sheet =
            static_cast<uint8_t*>(AllocateMemory(nullptr, uint64_t(frame_.w) * uint64_t(frame_.h), 0));
        if (sheet == nullptr) return false;
        PHRSheetGray(gray_, w_, h_, frame_, sheet);
        // The old copy is freed after PHRSheetGray has read it. Pointer and size change together,
        // because later steps index gray_ by w_.
        FreeMemory(gray_);
        gray_ = sheet;
        w_ = frame_.w, h_ = frame_.h;
        return true;
    }

    bool AllocateMaps() {
        dark_ = static_cast<uint8_t*>(AllocateMemory(nullptr, Pixels(), kAllocZeroFill));
        mask_ = static_cast<uint8_t*>(AllocateMemory(nullptr, Pixels(), kAllocZeroFill));
        if (dark_ == nullptr || mask_ == nullptr || ikInitRegionMap(&regions_, w_, h_) != 0) return false;
        energy_ = static_cast<int32_t*>(AllocateMemory(nullptr, Pixels() * 4, kAllocZeroFill));
        // One counter per possible energy: a Sobel sum reaches at most 4 · 255 = 1020 either way,
        // and 2 · 1020² = 2080800 is below 0x200000 = 2097152.
        histogram_ = static_cast<int32_t*>(AllocateMemory(nullptr, 0x200000u * 4, kAllocZeroFill));
        return energy_ != nullptr && histogram_ != nullptr;
    }

    // Sobel energy gx² + gy² of every pixel off the outermost rows and columns; dark pixels (≤ 119) marked.
    void EdgeEnergy() {
        // Border pixels lack a full 3 × 3 neighbourhood. They keep energy 0 from the zero fill,
        // stay out of the histogram and are not marked dark.
        for (int32_t y = 1; y + 1 < h_; ++y) {
            const uint8_t* up = gray_ + int64_t{y - 1} * w_;
            const uint8_t* row = up + w_;
            const uint8_t* down = row + w_;
            for (int32_t x = 1; x + 1 < w_; ++x) {
                const int32_t gx =
                    (up[x + 1] + 2 * row[x + 1] + down[x + 1]) - (up[x - 1] + 2 * row[x - 1] + down[x - 1]);
                const int32_t gy =
                    (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
                const int32_t e = gx * gx + gy * gy;
                energy_[int64_t{y} * w_ + x] = e;
                ++histogram_[e];
                if (row[x] <= 119) dark_[int64_t{y} * w_ + x] = 255;
            }
        }
    }

    // The histogram's mode, the lowest value on a tie; 0 when nothing was counted.
    int32_t BackgroundEnergy() const {
        int32_t mode = 0, best = 0;
        for (int32_t e = 0; e < 0x200000; ++e)
            if (histogram_[e] > best) best = histogram_[e], mode = e;
        return mode;
    }

    void BuildHoleMask(int32_t m) {
        for (uint64_t i = 0; i < Pixels(); ++i) {
            // The threshold is relative to the page's usual energy m. With m = 0, a straight
            // vertical step of 18 gray levels gives (4 · 18)² = 5184 and counts as an edge; a step
            // of 17 gives 4624 and does not.
            const bool edge = energy_[i] - m > 5000;
            if (edge || (!Light() && gray_[i] > 100)) mask_[i] = 1;
        }
    }

    void FilterContours(uint8_t kind) {
        SCContour* records = kind == kSCOuter ? contours_.outer : contours_.inner;
        // A reference, so the loop sees the count drop when SCRemoveContour takes a record out.
        // The index then stays put, as another record is expected in its place.
        const int64_t& count = kind == kSCOuter ? contours_.outerCount : contours_.innerCount;
        for (int64_t i = 0; i < count;) {
            const SCContour& c = records[i];
            if (PHRMeetsInterior(c.left, c.top, c.right, c.bottom, w_, h_) || PHRRejectContour(c)) {
                SCRemoveContour(kind, i, nullptr, &contours_);
                continue;
            }
            // Cuts the outline of a kept contour out of the dark map, together with the pixel to
            // its right. The column test keeps that second pixel from landing in the next row.
            for (int64_t k = 0; k < c.pointCount; ++k) {
                const int64_t at = int64_t{c.points[k].y} * w_ + c.points[k].x;
                dark_[at] = 0;
                if (c.points[k].x + 1 < w_) dark_[at + 1] = 0;
            }
            ++i;
        }
    }

    // Dark regions lying wholly in one band are not holes: they leave the hole mask.
    int32_t ClearBandRegions() {
        const int32_t r = ikLabelRegions(dark_, w_, h_, 255, &regions_);
        if (r != 0) return r;
        for (int32_t n = 1; n <= regions_.secondCount; ++n) {
            const IKRegion& g = regions_.secondList[n];
            // A region that does not fit within a single band is left alone, so dark areas of the
            // page body keep their mask pixels. Clearing goes by label, since a bounding box can
            // also hold pixels of other regions.
            if (!(g.right <= kBand || g.left >= w_ - kBand || g.bottom <= kBand || g.top >= h_ - kBand))
                continue;
            for (int32_t y = g.top; y <= g.bottom; ++y)
                for (int32_t x = g.left; x <= g.right; ++x)
                    if (regions_.labels[int64_t{y} * w_ + x] == n) mask_[int64_t{y} * w_ + x] = 0;
        }
        return 0;
    }

    // Called at the end of Run and again by the destructor; clearing the pointers keeps a block
    // from being freed twice.
    void Release() {
        for (void* block :
             {static_cast<void*>(rgb_), static_cast<void*>(gray_), static_cast<void*>(dark_),
              static_cast<void*>(mask_), static_cast<void*>(energy_), static_cast<void*>(histogram_)})
            FreeMemory(block);
        rgb_ = gray_ = dark_ = mask_ = nullptr;
        energy_ = histogram_ = nullptr;
        ikFreeRegionMap(&regions_);
        SCFreeContourSet(&contours_);
        PHRFreeHoleTemplates(&templates_);
    }

    const uint8_t* src_;
    int32_t width_, height_;
    uint16_t resolution_;
    uint8_t mode_, lb_;
    int32_t sensitivity_;
    // Size of the working buffers: the page at 200 dpi, or the sheet once OnTheSheet has replaced
    // it.
    int32_t w_ = 0, h_ = 0;
    uint8_t* rgb_ = nullptr;
    uint8_t* gray_ = nullptr;
    uint8_t* dark_ = nullptr;
    uint8_t* mask_ = nullptr;
    int32_t* energy_ = nullptr;
    int32_t* histogram_ = nullptr;
    IKRegionMap regions_{};
    SCContourSet contours_{};
    HoleTemplateTable templates_{};
    PHRSheetFrame frame_{};
};

// The output of removal and repair: the caller's buffer (or the source itself) or one allocated here.
class RepairOutput {
  public:
    RepairOutput(const uint8_t* src, uint64_t bytes, uint8_t** ppDes)
        : src_(src), bytes_(bytes), ppDes_(ppDes) {}

    // Three cases: a null *ppDes gets a new buffer, a caller's buffer receives a copy of the
    // source, and a buffer that is the source itself is repaired in place, without a memcpy onto
    // itself.
    bool Obtain() {
        if (*ppDes_ == nullptr) {
            *ppDes_ = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes_, 0));
            if (*ppDes_ == nullptr) return false;
            allocated_ = true;
        }
        if (*ppDes_ != src_) std::memcpy(*ppDes_, src_, bytes_);
        return true;
    }

    // A repair that failed: an output allocated here goes back.
    void Abandon() {
        // A caller's buffer stays with the caller, in whatever state the repair left it.
        if (!allocated_) return;
        FreeMemory(*ppDes_);
        *ppDes_ = nullptr;
    }

  private:
    const uint8_t* src_;
    uint64_t bytes_;
    uint8_t** ppDes_;
    bool allocated_ = false;
};

// Puts the page into the output and repairs it there. Rows are taken as unpadded, and the boxes
// must already be at full resolution.
int32_t RepairInto(const uint8_t* src, int32_t width, int32_t height, uint16_t resolution, uint8_t mode,
                   uint8_t lb, const PHRHoleLists& l, uint8_t** ppDes) {
    RepairOutput output(src, uint64_t(width) * uint64_t(height) * uint64_t(BytesPerPixel(mode)), ppDes);
    if (!output.Obtain()) {
        PHR_LOG("Error! Allocate memory fail.");
        return kNoMemory;
    }
    if (PHRRepairHoles(*ppDes, width, height, resolution, mode, lb, l.circles, l.nCircles, l.squares,
                       l.nSquares, l.doubles, l.nDoubles, l.ellipses, l.nEllipses) != 0) {
        output.Abandon();
        return kNoMemory;
    }
    return 0;
}

// Protects later arithmetic: a negative size would become a huge unsigned one, and Run divides by
// the resolution.
bool BadImage(const uint8_t* src, int32_t width, int32_t height, uint16_t resolution) {
    return src == nullptr || width <= 0 || height <= 0 || resolution == 0;
}

}  // namespace

// 100 is still dark, 101 is light. BuildHoleMask applies the same limit to gray pixels on a dark
// backing.
bool PHRBackingIsLight(uint8_t backgroundLuma) {
    return backgroundLuma > 100;
}

// True when the box reaches the page area inside the four bands. On a 1653 × 2338 page a box with
// columns 140 to 180 and rows 500 to 540 does, since 180 > 150; one ending at column 150 does not.
bool PHRMeetsInterior(int64_t left, int64_t top, int64_t right, int64_t bottom, int32_t w, int32_t h) {
    return left < w - kBand && right > kBand && top < h - kBand && bottom > kBand;
}

// Truncates to whole pixels but gives at least 3: 300 dpi yields 14 on a light and 5 on a dark
// backing, while 100 dpi on dark comes to 1 and is raised to 3.
int32_t PHRGrowthMargin(uint16_t resolution, bool light) {
    const auto g = static_cast<int32_t>(resolution * (light ? 1.2 : 0.5) / 25.4);
    return g <= 2 ? 3 : g;
}

// Rejects shapes over four times longer than wide, then outlines that double back on themselves. A
// point is close when four steps along the contour moved it at most 2 pixels both ways. Of 200
// points, 19 close ones reject (209000 > 204800) and 18 do not.
bool PHRRejectContour(const SCContour& c) {
    if (c.width > 4 * c.height || c.height > 4 * c.width) return true;
    int64_t close = 0;
    for (int64_t i = 4; i < c.pointCount; ++i) {
        const int32_t dx = c.points[i].x - c.points[i - 4].x, dy = c.points[i].y - c.points[i - 4].y;
        if (dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2) ++close;
    }
    return close * 11000 > c.pointCount * 1024;
}

// Detects, maps the boxes to full resolution, then repairs. r starts as the bad-argument code, so
// refused input drops through to the closing log line. *ppDes may be null, a separate buffer or
// the source itself.
int32_t PHRPunchHoleRemoval(const uint8_t* src, int32_t width, int32_t height, uint16_t resolution,
                            uint8_t mode, uint8_t bgR, uint8_t bgG, uint8_t bgB, int32_t sensitivity,
                            uint8_t** ppDes) {
    LogParameters("Punch Hole Removel start.", width, height, resolution, mode, bgR, bgG, bgB, sensitivity);
    if (BytesPerPixel(mode) == 0) {
        PHR_LOG("Error! Bad value of source image color mode.");
        return kBadArgument;
    }
    int32_t r = kBadArgument;
    if (!BadImage(src, width, height, resolution) && ppDes != nullptr) {
        const uint8_t lb = Luma(bgR, bgG, bgB);
        HoleDetection detection(src, width, height, resolution, mode, lb, sensitivity);
        HoleResult holes;
        r = detection.Run(&holes);
        if (r == 0) {
            holes.MapToFull(resolution, detection.Light(), detection.Frame());
            PHR_LOG("Hole repair start.");
            r = RepairInto(src, width, height, resolution, mode, lb, holes.lists, ppDes);
            if (r == 0) PHR_LOG("Hole repair end.");
        }
    }
    PHR_LOG("Punch Hole Removal End.");
    return r;
}

// Fills the list with boxes at full resolution, in arrays that then belong to the caller. Earlier
// contents are overwritten, not freed, and a failed detection leaves the list untouched.
int32_t PHRPunchHoleDetection(const uint8_t* src, int32_t width, int32_t height, uint16_t resolution,
                              uint8_t mode, uint8_t bgR, uint8_t bgG, uint8_t bgB, int32_t sensitivity,
                              PunchHoleList* list) {
    LogParameters("Punch Hole Detection start.", width, height, resolution, mode, bgR, bgG, bgB, sensitivity);
    if (BytesPerPixel(mode) == 0) {
        PHR_LOG("Error! Bad value of source image color mode.");
        return kBadArgument;
    }
    int32_t r = kBadArgument;
    if (!BadImage(src, width, height, resolution) && list != nullptr) {
        HoleDetection detection(src, width, height, resolution, mode, Luma(bgR, bgG, bgB), sensitivity);
        HoleResult holes;
        r = detection.Run(&holes);
        if (r == 0) {
            holes.MapToFull(resolution, detection.Light(), detection.Frame());
            PHR_LOG("Hole repair change start.");
            *list = PunchHoleList{};
            // Sized for the classifier's 128 entries: 2048 / 128 = 16 bytes for four coordinates,
            // and 4096 / 128 = 32 for the eight of a double punch.
            list->pSquareHole = static_cast<HoleBox*>(AllocateMemory(nullptr, 2048, 0));
            list->pCircleHole = static_cast<HoleBox*>(AllocateMemory(nullptr, 2048, 0));
            list->pEllipseHole = static_cast<HoleBox*>(AllocateMemory(nullptr, 2048, 0));
            list->pDoublePunchHole = static_cast<DoubleHoleBox*>(AllocateMemory(nullptr, 4096, 0));
            if (list->pSquareHole == nullptr || list->pCircleHole == nullptr ||
                list->pEllipseHole == nullptr || list->pDoublePunchHole == nullptr) {
                PHR_LOG("Error! Allocate memory fail.");
                r = kNoMemory;
            } else {
                const PHRHoleLists& l = holes.lists;
                auto copy = [](HoleBox* to, const HoleCandidate* from, int32_t n) {
                    for (int32_t i = 0; i < n; ++i)
                        to[i] = HoleBox{from[i].left, from[i].top, from[i].right, from[i].bottom};
                };
                copy(list->pSquareHole, l.squares, l.nSquares);
                copy(list->pCircleHole, l.circles, l.nCircles);
                copy(list->pEllipseHole, l.ellipses, l.nEllipses);
                for (int32_t i = 0; i < l.nDoubles; ++i) {
                    const DoubleHoleCandidate& d = l.doubles[i];
                    list->pDoublePunchHole[i] = DoubleHoleBox{d.left1, d.top1, d.right1, d.bottom1,
                                                              d.left2, d.top2, d.right2, d.bottom2};
                }
                list->nSquareHole = l.nSquares;
                list->nCircleHole = l.nCircles;
                list->nEllipseHole = l.nEllipses;
                list->nDoublePunchHole = l.nDoubles;
                PHR_LOG("Hole repair change end.");
            }
        }
    }
    PHR_LOG("Punch Hole Detection End.");
    return r;
}

// Uses the given boxes as they are, without mapping or growing them, which suits those from
// PHRPunchHoleDetection. Sensitivity is just logged. Success frees the list's arrays and clears
// it; on failure the list stays unchanged with the caller.
int32_t PHRPunchHoleRepair(const uint8_t* src, int32_t width, int32_t height, uint16_t resolution,
                           uint8_t mode, uint8_t bgR, uint8_t bgG, uint8_t bgB, int32_t sensitivity,
                           PunchHoleList* list, uint8_t** ppDes) {
    LogParameters("Punch Hole Detection start.", width, height, resolution, mode, bgR, bgG, bgB, sensitivity);
    if (list == nullptr) return kBadArgument;
    // Keeps the copies below inside HoleResult's lists, which hold kPHRMaxHoles entries.
    auto countOk = [](int32_t n) { return n >= 0 && n <= kPHRMaxHoles; };
    if (list->pSquareHole == nullptr || list->pCircleHole == nullptr || list->pEllipseHole == nullptr ||
        list->pDoublePunchHole == nullptr || !countOk(list->nSquareHole) || !countOk(list->nCircleHole) ||
        !countOk(list->nEllipseHole) || !countOk(list->nDoublePunchHole)) {
        PHR_LOG("Error! Box Buffer is NULL.");
        return kIllegalData;
    }
    if (BytesPerPixel(mode) == 0) {
        PHR_LOG("Error! Bad value of source image color mode.");
        return kBadArgument;
    }
    if (BadImage(src, width, height, resolution) || ppDes == nullptr) return kBadArgument;
    HoleResult holes;
    if (!holes.Allocate()) {
        PHR_LOG("Error! Allocate memory fail.");
        return kNoMemory;
    }
    PHRHoleLists& l = holes.lists;
    auto copy = [](HoleCandidate* to, const HoleBox* from, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            to[i] = HoleCandidate{from[i].left, from[i].top, from[i].right, from[i].bottom, 0};
    };
    // The assignment inside the call stores the count in l and passes it on as the number of boxes
    // to copy.
    copy(l.squares, list->pSquareHole, l.nSquares = list->nSquareHole);
    copy(l.circles, list->pCircleHole, l.nCircles = list->nCircleHole);
    copy(l.ellipses, list->pEllipseHole, l.nEllipses = list->nEllipseHole);
    l.nDoubles = list->nDoublePunchHole;
    for (int32_t i = 0; i < l.nDoubles; ++i) {
        const DoubleHoleBox& d = list->pDoublePunchHole[i];
        l.doubles[i] = DoubleHoleCandidate{d.left1, d.top1,   d.right1,  d.bottom1, d.left2,
                                           d.top2,  d.right2, d.bottom2, 0};
    }
    const int32_t r = RepairInto(src, width, height, resolution, mode, Luma(bgR, bgG, bgB), l, ppDes);
    if (r != 0) return r;
    PHR_LOG("Punch Hole Detection End.");
    // Reached on success alone. The arrays must come from AllocateMemory, as those of
    // PHRPunchHoleDetection do.
    FreeMemory(list->pSquareHole);
    FreeMemory(list->pCircleHole);
    FreeMemory(list->pEllipseHole);
    FreeMemory(list->pDoublePunchHole);
    *list = PunchHoleList{};
    return 0;
}

// The book-scan worker: checks of the colour and processing modes, a gray working copy of at most 100 dpi
// (scale-up factor s = resolution·1024 / 100, 10 fraction bits), the binding line, the page mask (edge
// pixels by a brightness-scaled Sobel threshold, the second page's side of the line), the shadow removal into
// the output at the source's size or into an intermediate, and the dewarping of both pages into a new block.
#include <cstring>

#include "bookscan/BSCBookScan.h"
#include "contour/SCSketchContour.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "toolkit/ikPixels.h"

namespace {

constexpr uint32_t kLevel = 0x80000001;
// Used when a stage is finished or passed over; kLevel carries the start, the end, errors and
// nearly all warnings.
constexpr uint32_t kLevelProgress = 0x80000003;
// At or below this resolution the working copy keeps the source's size, so w_ × h_ equals width_ ×
// height_.
constexpr int32_t kWorkingResolution = 100;
constexpr const char* kNoMemory = "Error! Allocate memory fail.";

// A macro rather than a function, so that __LINE__ is the line of the message itself.
#define BSC_LOG(level, ...) MDBGAt(level, "BSCBookScanCorrection", __LINE__, __VA_ARGS__)

using Conversion = int32_t (*)(uint8_t*, int32_t, int32_t, uint8_t**);

// The toolkit conversion from one layout to another; null for a gray source, equal layouts or unknown codes.
Conversion ConversionOf(int32_t from, int32_t to) {
    struct Row {
        int32_t from, to;
        Conversion convert;
    };
    // There is no row from gray and none for equal layouts, so callers deal with those cases first
    // or test the result for null.
    static constexpr Row kRows[] = {
        {kIKRGB, kIKGray, ikRGBToGray},   {kIKRGB, kIKRGBX, ikRGBToRGBX}, {kIKRGB, kIKXRGB, ikRGBToXRGB},
        {kIKRGBX, kIKGray, ikRGBXToGray}, {kIKRGBX, kIKRGB, ikRGBXToRGB}, {kIKRGBX, kIKXRGB, ikRGBXToXRGB},
        {kIKXRGB, kIKGray, ikXRGBToGray}, {kIKXRGB, kIKRGB, ikXRGBToRGB}, {kIKXRGB, kIKRGBX, ikXRGBToRGBX},
    };
    for (const Row& row : kRows) {
        if (row.from == from && row.to == to) return row.convert;
    }
    return nullptr;
}

// The 0 for an unknown layout doubles as the validity test in CheckModes; the size computations
// after it rely on a non-zero value.
int32_t BytesOf(int32_t layout) {
    IKLayout lay{};
    return ikLayoutOf(layout, &lay) ? lay.bytes : 0;
}

// One run of the worker; the destructor is the clean-up.
class BookScanRun {
  public:
    // Dewarping reads the caller's source unless RemoveShadow redirects it to the intermediate.
    BookScanRun(uint8_t* src, int32_t width, int32_t height, int32_t srcMode, int32_t desMode,
                int32_t resolution, uint32_t mode, uint8_t** des, uint32_t* outWidth, uint32_t* outHeight)
        : src_(src),
          width_(width),
          height_(height),
          srcMode_(srcMode),
          desMode_(desMode),
          resolution_(resolution),
          mode_(mode),
          des_(des),
          outWidth_(outWidth),
          outHeight_(outHeight),
          dewarpSource_(src),
          dewarpLayout_(srcMode) {}

    // Runs on every way out of Run, so the steps return on failure without freeing the members
    // themselves. Blocks given up early are set to null, which keeps them from being freed twice
    // here.
    ~BookScanRun() {
        // work_ is the caller's own block when a gray source needed no reduction, and must not be
        // freed then.
        if (work_ != src_) FreeMemory(work_);
        FreeMemory(regions_);
        FreeMemory(page_);
        FreeMemory(gain_);
        FreeMemory(inter_);
        BSC_LOG(kLevel, "Book Scan Correction end.");
    }

    // The order matters: the line is found on the working image, the page mask needs the line, and
    // both corrections need the mask. Shadow removal comes first so that dewarping can read its
    // result.
    int32_t Run() {
        BSC_LOG(kLevel, "Book Scan Correction start.");
        if (int32_t r = CheckModes(); r != 0) return r;
        if (int32_t r = BuildWorkingImage(); r != 0) return r;
        if (BSCDetectBindingLine(work_, w_, h_, &line_) != 0) {
            BSC_LOG(kLevel, "Error! Can not detect the binding line.");
            // A missing line is not a failure: the caller gets the uncorrected picture and the
            // result of delivering it.
            return DeliverSource();
        }
        if (int32_t r = BuildPageMask(); r != 0) return r;
        const bool dewarp = (mode_ & kBSCModeDewarp) != 0;
        if ((mode_ & kBSCModeShadowRemoval) != 0) {
            if (int32_t r = RemoveShadow(dewarp); r != 0 || !dewarp) return r;
        } else {
            BSC_LOG(kLevelProgress, "Checked! Shadow removal done.");
        }
        return Dewarp();
    }

  private:
    // Comes before the first allocation. Mode bits other than the two known ones are ignored as
    // long as one of those is set.
    int32_t CheckModes() const {
        if (BytesOf(srcMode_) == 0) {
            BSC_LOG(kLevel, "Warning! Not support source image color mode: %d.", srcMode_);
            return kIKBadArgument;
        }
        if (BytesOf(desMode_) == 0) {
            BSC_LOG(kLevel, "Warning! Not support destination image color mode: %d.", desMode_);
            return kIKBadArgument;
        }
        if ((mode_ & (kBSCModeShadowRemoval | kBSCModeDewarp)) == 0) {
            BSC_LOG(kLevel, "Warning! Without assigning any Book Scan Correction processing mode.");
            return kIKBadArgument;
        }
        return 0;
    }

    int32_t BuildWorkingImage() {
        if (resolution_ > kWorkingResolution) {
            // The product is taken in 64 bits and the quotient truncated: 2480 × 3508 at 300 dpi
            // becomes 826 × 1169.
            w_ = static_cast<int32_t>(int64_t{width_} * kWorkingResolution / resolution_);
            h_ = static_cast<int32_t>(int64_t{height_} * kWorkingResolution / resolution_);
            // Truncation can reach zero: a width of 2 at 300 dpi gives 200 / 300 = 0, and no
            // working image could be built.
            if (w_ < 1 || h_ < 1) {
                BSC_LOG(kLevel, "Warning! Image too small for resolution %d.", resolution_);
                return kIKBadArgument;
            }
            const int32_t r = ikResizeBilinear(src_, width_, height_, srcMode_, w_, h_, kIKGray, &work_);
            if (r == kIKNoMemory) BSC_LOG(kLevel, "%s", kNoMemory);
            return r;
        }
        // A resolution of zero or less also ends up here, so the division above never sees it.
        w_ = width_;
        h_ = height_;
        if (srcMode_ == kIKGray) {
            // Shared, not copied. The clean-up and RemoveShadow compare work_ with src_ before
            // freeing for this reason.
            work_ = src_;
            return 0;
        }
        // The gray case has left already; the table has no row for it and the result is called
        // without a null test.
        const int32_t r = ConversionOf(srcMode_, kIKGray)(src_, width_, height_, &work_);
        if (r == kIKNoMemory) BSC_LOG(kLevel, "%s", kNoMemory);
        return r;
    }

    // Each factor is widened before multiplying: 30000 × 30000 pixels of 3 bytes are 2,700,000,000
    // bytes, more than an int32_t holds.
    uint64_t OutputBytes() const {
        return uint64_t(width_) * uint64_t(height_) * uint64_t(BytesOf(desMode_));
    }

    // *des_ as the output: a new block when it holds null. Null when the allocation fails.
    uint8_t* ProvideOutput() {
        // A block supplied by the caller is used as it is, so it must hold OutputBytes() bytes.
        if (*des_ == nullptr) *des_ = static_cast<uint8_t*>(AllocateMemory(nullptr, OutputBytes(), 0));
        if (*des_ == nullptr) BSC_LOG(kLevel, "%s", kNoMemory);
        return *des_;
    }

    int32_t DeliverSource() {
        *outWidth_ = static_cast<uint32_t>(width_);
        *outHeight_ = static_cast<uint32_t>(height_);
        // The caller works in place, so the source already is the output.
        if (*des_ == src_) return 0;
        // Only the plain copy in Fill needs a block beforehand; with different layouts a null
        // *des_ goes on to the conversion, as work_ does in BuildWorkingImage.
        if (srcMode_ == desMode_ && ProvideOutput() == nullptr) return kIKNoMemory;
        return Fill(des_, desMode_);
    }

    int32_t BuildPageMask() {
        const uint64_t n = uint64_t(w_) * uint64_t(h_);
        // Zero-filled because BSCMarkEdges writes edge pixels alone and MarkSecondPage ORs its bit
        // into what is there.
        page_ = static_cast<uint8_t*>(AllocateMemory(nullptr, n, kAllocZeroFill));
        regions_ = static_cast<uint8_t*>(AllocateMemory(nullptr, n, 0));
        if (page_ == nullptr || regions_ == nullptr) {
            BSC_LOG(kLevel, "%s", kNoMemory);
            return kIKNoMemory;
        }
        // Must precede MarkSecondPage: it assigns whole bytes and would wipe the second page's bit
        // from edge pixels.
        BSCMarkEdges(work_, w_, h_, page_);
        MarkSecondPage();
        BSC_LOG(kLevelProgress, "Checked! Preprocess done.");
        return 0;
    }

    // Walks along the binding and marks what lies right of the line (steep) or below it (flat).
    // The line's own pixel stays with the first page.
    void MarkSecondPage() {
        const int32_t n = line_.steep ? h_ : w_;
        const int32_t across = line_.steep ? w_ : h_;
        for (int32_t i = 0; i < n; ++i) {
            int32_t at = BSCLineCoordinate(line_, i);
            // Where the line leaves the image the row still gets a side: with 800 columns, -5
            // becomes 0 and marks 1 to 799, while 900 becomes 799 and marks nothing.
            at = at < 0 ? 0 : (at > across - 1 ? across - 1 : at);
            for (int32_t v = at + 1; v < across; ++v) {
                page_[line_.steep ? int64_t{i} * w_ + v : int64_t{v} * w_ + i] |= kBSCSecondPage;
            }
        }
    }

    // Into the output, or with dewarping into an intermediate (gray, or R, G, B for any colour output).
    int32_t RemoveShadow(bool dewarp) {
        if (int32_t r = BSCBuildRegionMask(page_, w_, h_, regions_); r != 0) {
            BSC_LOG(kLevel, "%s", kNoMemory);
            return r;
        }
        // Only Dewarp reads the page mask after this point.
        if (!dewarp) Release(&page_);
        if (int32_t r = BSCBuildGainMap(work_, w_, h_, regions_, line_, &gain_); r != 0) return r;
        if (!dewarp) {
            if (work_ != src_) Release(&work_);
            Release(&regions_);
        }
        const int32_t layout = dewarp ? (desMode_ == kIKGray ? kIKGray : kIKRGB) : desMode_;
        // Checked before the output is allocated, so a refused pair leaves no new block in *des_.
        if (srcMode_ == kIKGray && layout != kIKGray) return RefusePair();
        // The intermediate belongs to this object and is freed by the destructor; the block in
        // *des_ goes to the caller.
        uint8_t** target = dewarp ? &inter_ : des_;
        if (*target == nullptr) {
            *target = static_cast<uint8_t*>(
                AllocateMemory(nullptr, uint64_t(width_) * uint64_t(height_) * BytesOf(layout), 0));
            if (*target == nullptr) {
                BSC_LOG(kLevel, "%s", kNoMemory);
                return kIKNoMemory;
            }
        }
        // The target must hold the full-size picture first, because the gain is applied to it in
        // place.
        if (int32_t r = Fill(target, layout); r != 0) return r;
        if (int32_t r = BSCApplyWorkingGain(*target, width_, height_, layout, gain_, w_, h_, line_.steep);
            r != 0)
            return r;
        FreeMemory(gain_);
        gain_ = nullptr;
        BSC_LOG(kLevelProgress, "Checked! Shadow removal done.");
        if (dewarp) {
            // inter_ has to live until dewarping is over, so it is left to the destructor.
            dewarpSource_ = inter_;
            dewarpLayout_ = layout;
            return 0;
        }
        *outWidth_ = static_cast<uint32_t>(width_);
        *outHeight_ = static_cast<uint32_t>(height_);
        // Logged without dewarping too, so a successful run reports the same stages in either
        // mode.
        BSC_LOG(kLevelProgress, "Checked! Dewarping done.");
        return 0;
    }

    // Working data the rest of the run no longer reads, freed before the full-size blocks are taken.
    static void Release(uint8_t** block) {
        FreeMemory(*block);
        *block = nullptr;
    }

    int32_t RefusePair() const {
        BSC_LOG(kLevel, "Error! Not support input value of SrcColorMode:%d and DesColorMode:%d.", srcMode_,
                desMode_);
        return kIKBadArgument;
    }

    // *target from the source in `layout` (the toolkit's out-pointer rule). 0, -4001 or -4003.
    int32_t Fill(uint8_t** target, int32_t layout) {
        if (layout == srcMode_) {
            // memcpy must not be given overlapping blocks, and an in-place call has nothing to
            // copy.
            if (*target != src_)
                std::memcpy(*target, src_, uint64_t(width_) * uint64_t(height_) * BytesOf(layout));
            return 0;
        }
        const Conversion convert = ConversionOf(srcMode_, layout);
        if (convert == nullptr) return RefusePair();
        const int32_t r = convert(src_, width_, height_, target);
        if (r == kIKNoMemory) BSC_LOG(kLevel, "%s", kNoMemory);
        return r;
    }

    int32_t Dewarp() {
        // Such a pair would leave the pages black, since BSCWarpPageMesh writes nothing for it.
        if (dewarpLayout_ == kIKGray && desMode_ != kIKGray) return RefusePair();
        // regions_ is reused as scratch space for the contour tracing, whatever shadow removal
        // left in it. page_ keeps both bits, as the meshes are built from it below.
        for (int64_t i = 0, n = int64_t{w_} * h_; i < n; ++i) regions_[i] = page_[i] & kBSCEdge;
        SCContourSet set{};
        if (int64_t r = SCInitContourSet(&set, int64_t{w_} * h_, 1024, 1024); r != 0)
            return static_cast<int32_t>(r);
        if (int64_t r = SCTraceContours(regions_, w_, h_, true, &set); r != 0) {
            // Once initialised, the set is not covered by the destructor and must be freed on each
            // way out.
            SCFreeContourSet(&set);
            return static_cast<int32_t>(r);
        }
        int32_t angles[2] = {0, 0};
        if (BSCEstimatePageAngles(w_, h_, line_, set, angles) != 0) {
            BSC_LOG(0x80000002, "Warnning! Can not get page angle.");
            // Unknown angles do not stop the run; both pages are then treated as unrotated.
            angles[0] = angles[1] = 0;
        }
        BSCPageMesh meshes[2];
        int32_t widths[2], heights[2];
        BSCBuildPageMeshes(w_, h_, page_, set, line_, angles, meshes, widths, heights);
        SCFreeContourSet(&set);
        // A page without a usable frame comes back with size 0, and one such page is enough to
        // give up dewarping for both.
        if (widths[0] <= 0 || widths[1] <= 0 || heights[0] <= 0 || heights[1] <= 0) return DeliverUnwarped();
        // The test on size is needed: at 50 dpi the working copy is not reduced, yet the factor
        // would be 512 / 1024 and halve the meshes.
        if (w_ != width_ || h_ != height_) ScaleUp(meshes, widths, heights);
        // Sets *des_ to null and stores a new block there, so a block the caller passed in is not
        // written to.
        const int32_t r = BSCDewarpPages(dewarpSource_, width_, height_, dewarpLayout_, line_.steep, meshes,
                                         widths, heights, desMode_, des_, outWidth_, outHeight_);
        if (r == 0) BSC_LOG(kLevelProgress, "Checked! Dewarping done.");
        return r;
    }

    // Sizes and mesh points take the same factor, so each box still fits its mesh. At 250 dpi s is
    // 2560, and a coordinate of 101 becomes 258560 >> 10 = 252.
    void ScaleUp(BSCPageMesh* meshes, int32_t* widths, int32_t* heights) const {
        const int64_t s = int64_t{resolution_} * 1024 / kWorkingResolution;
        auto up = [s](int32_t& v) { v = static_cast<int32_t>((s * v) >> 10); };
        for (int32_t k = 0; k < 2; ++k) {
            up(widths[k]);
            up(heights[k]);
            for (auto& column : meshes[k].p) {
                for (BSCPoint& p : column) {
                    up(p.x);
                    up(p.y);
                }
            }
        }
    }

    // No usable page: the dewarping source in the destination layout at its own size, in a new block.
    int32_t DeliverUnwarped() {
        BSC_LOG(kLevel, "Warning! No usable page for dewarping.");
        *des_ = static_cast<uint8_t*>(AllocateMemory(nullptr, OutputBytes(), 0));
        if (*des_ == nullptr) {
            BSC_LOG(kLevel, "%s", kNoMemory);
            return kIKNoMemory;
        }
        if (dewarpLayout_ == desMode_) {
            // This may be the intermediate, in which case the shadow removal is kept in the
            // result.
            std::memcpy(*des_, dewarpSource_, OutputBytes());
        } else {
            // Equal layouts are handled above and gray to colour was refused at the start of
            // Dewarp, so a conversion exists for the remaining pairs of the table.
            const int32_t r = ConversionOf(dewarpLayout_, desMode_)(dewarpSource_, width_, height_, des_);
            if (r != 0) return r;
        }
        *outWidth_ = static_cast<uint32_t>(width_);
        *outHeight_ = static_cast<uint32_t>(height_);
        return 0;
    }

    uint8_t* src_;
    int32_t width_, height_, srcMode_, desMode_, resolution_;
    uint32_t mode_;
    uint8_t** des_;
    uint32_t* outWidth_;
    uint32_t* outHeight_;
    // Size of the working image, shared by work_, page_, regions_ and gain_; the intermediate and
    // the undistorted output use width_ × height_.
    int32_t w_ = 0, h_ = 0;
    uint8_t* work_ = nullptr;
    uint8_t* page_ = nullptr;
    uint8_t* regions_ = nullptr;
    int32_t* gain_ = nullptr;
    uint8_t* inter_ = nullptr;
    // Points at src_ or inter_ and is not freed through this member.
    uint8_t* dewarpSource_ = nullptr;
    int32_t dewarpLayout_ = 0;
    IKLine line_{};
};

}  // namespace

void BSCMarkEdges(const uint8_t* image, int32_t w, int32_t h, uint8_t* mask) {
    // The outermost pixels lack a full 3 × 3 neighbourhood; an image under 3 pixels in either
    // direction gets no edges.
    for (int32_t y = 1; y < h - 1; ++y) {
        const uint8_t* a = image + int64_t{y - 1} * w;
        const uint8_t* m = a + w;
        const uint8_t* b = m + w;
        for (int32_t x = 1; x < w - 1; ++x) {
            const int64_t gx = (a[x + 1] + b[x + 1] + 2 * m[x + 1]) - (a[x - 1] + b[x - 1] + 2 * m[x - 1]);
            const int64_t gy = (b[x - 1] + b[x + 1] + 2 * b[x]) - (a[x - 1] + a[x + 1] + 2 * a[x]);
            // For a pixel of 200, t is 54 + 10 = 64 and the limit 8192: a vertical edge with a
            // step of 23 gives gx = 92 and 8464, which passes, while 22 gives 7744. For a black
            // pixel the limit is 200, so a step of 4 (256) is enough.
            const int64_t t = ((m[x] * 70) >> 8) + 10;
            if (gx * gx + gy * gy > 2 * t * t) mask[int64_t{y} * w + x] = kBSCEdge;
        }
    }
}

int32_t BSCBookScanCorrection(uint8_t* src, int32_t width, int32_t height, int32_t srcMode, int32_t desMode,
                              int32_t resolution, uint32_t processingMode, uint8_t** des, uint32_t* outWidth,
                              uint32_t* outHeight) {
    // The temporary is destroyed at the end of this statement, after Run has produced its result,
    // so the clean-up cannot change the returned code.
    return BookScanRun(src, width, height, srcMode, desMode, resolution, processingMode, des, outWidth,
                       outHeight)
        .Run();
}

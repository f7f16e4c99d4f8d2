// Boundary following: outlines of the bright regions of the eroded mark (label-image pixels: analysis
// pixels shifted by the cut-off margins and a one-pixel frame), kept above a minimum length, boxed,
// filtered, measured into gray-image pixels, then fused, filtered and clamped there. Millimetres become
// pixels as trunc(resolution x mm / 25.4) at the gray image's resolution; angles are radians.
#include "multicrop/MCDBoundaryFollowingAlgorithm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "multicrop/MCDDetectEdgePartition.h"
#include "multicrop/MCDOwnership.h"
#include "multicrop/MCDStageLog.h"

namespace {

// Finds documents on a scanned page by walking the outlines of bright regions and turning each
// outline into a box. Run drives fixed stages over shared parallel lists in MCDDocumentLists,
// where slot k describes one document and n_ counts the live slots. Tracing writes labels into the
// label image, Boxes reads them back, and the stages after that drop or merge slots. Measure is
// the turning point: box rules before it work in label pixels, those after it in gray-image
// pixels, so stages cannot be moved across it freely.
constexpr int kMaxRegions = 254;
// Labels are one byte and run from 1 to 254, which leaves 255 for an unlabelled pixel; a larger
// kMaxRegions would make a region's label equal to this one.
constexpr unsigned char kNoLabel = 255;

// Neighbours clockwise on screen (y down) from the west.
constexpr int kDx[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

int Pixels(double mm, int resolution) {
    return static_cast<int>(resolution * mm / 25.4);
}

// Gives the index of a unit step in the neighbour tables, such as 3 for (1, -1), or -1 when the
// offset is no neighbour, as for (0, 0).
int DirectionOf(int dx, int dy) {
    for (int d = 0; d < 8; ++d)
        if (kDx[d] == dx && kDy[d] == dy) return d;
    return -1;
}

struct Point {
    double x, y;
};

// x' = x cos(phi) + y sin(phi), y' = -x sin(phi) + y cos(phi), each truncated.
void Rotate(double phi, int* x, int* y) {
    const double c = std::cos(phi), s = std::sin(phi);
    // Both results come from the old pair before either is stored; writing x first would feed the
    // turned x into y.
    const double nx = *x * c + *y * s, ny = -*x * s + *y * c;
    *x = static_cast<int>(nx);
    *y = static_cast<int>(ny);
}

// Serves a single run: n_, modeValue_ and axisBox_ get their start values at construction and Run
// does not reset them. It holds references to the input and the lists, so both must outlive it.
class BoundaryFollowing {
  public:
    BoundaryFollowing(const MCDBoundaryInput& in, MCDDocumentLists* docs)
        : in_(in), d_(*docs), w_(in.label_width), h_(in.label_height) {}

    int Run(int* area_num) {
        if (!SetUp()) return Fail();
        Trace();
        FreeMemory(contour_);
        // Cleared because a later stage may still end in Fail, which frees contour_ again.
        contour_ = nullptr;
        if (n_ == 0) return NoneFound();
        if (!Boxes()) return Fail();
        DropContainedBoxes();
        // The measure lists are sized after the contained boxes have gone; the stages that follow
        // need no more slots than this.
        if (!d_.AllocateMeasures(static_cast<uint64_t>(n_))) return Fail();
        DropBorderSlivers();
        DetectOnlySizeRule();
        SingleDocumentRules();
        Measure();
        DropEmptyRanges();
        FusePieces();
        DropContainedRanges();
        AdjustCrop();
        DropSmall();
        Clamp();
        if (n_ == 0) return NoneFound();
        *area_num = n_;
        if (in_.memory_size != nullptr) *in_.memory_size -= 4 * n_;
        log_.Out();
        MDBG(2, "", "", "\n[%s]\n", "Boundary out");
        return kMCDBoundaryFound;
    }

  private:
    bool SingleMode() const { return (in_.IsSingleDoc & 0xFF) != 0 || modeValue_ == 2; }

    int Fail() {
        FreeMemory(contour_);
        d_.Free();
        return kMCDBoundaryNoMemory;
    }

    int NoneFound() {
        d_.Free();
        MDBG(2, "", "", "\n [%s:%d] \n %s \n ", __FILE_NAME__, __LINE__, "Didn't find out any doc!:");
        return kMCDBoundaryNone;
    }

    // Adds to the caller's running total and raises the peak when the total passes it. Either
    // counter may be null, but without the total the peak is not touched either.
    void Count(int64_t bytes) {
        if (in_.memory_size == nullptr) return;
        *in_.memory_size += bytes;
        if (in_.max_memory_size != nullptr && *in_.memory_size > *in_.max_memory_size)
            *in_.max_memory_size = *in_.memory_size;
    }

    // Stage 1: contour list, empty labels, minimum outline length.
    bool SetUp() {
        MDBG(2, "", "", "\n[%s]\n", "Boundary in");
        uint64_t steps = 0, bytes = 0;
        // The step limit is twelve times width plus height: a 400 x 600 label image allows 12000
        // steps and takes (12000 + 10) * 4 = 48040 bytes. The ten spare entries matter because the
        // start pixel is listed besides one pixel per step.
        if (!AddSize(w_, h_, &steps) || !MulSize(steps, 12, &steps) || !AddSize(steps, 10, &bytes) ||
            !MulSize(bytes, sizeof(int32_t), &bytes) || steps > INT32_MAX)
            return false;
        stepLimit_ = static_cast<int64_t>(steps);
        contour_ = static_cast<int32_t*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
        if (contour_ == nullptr) return false;
        Count(static_cast<int64_t>(bytes));
        std::memset(in_.label_image, kNoLabel, w_ * h_);
        // The shortest outline kept depends on the mode: 500 steps on a scaled page, five times
        // the resolution on an unscaled one (1500 at 300 dpi), and 30 when a single document is
        // expected, which overrides both.
        minSteps_ = in_.ScaleRatio_X != 1.0 ? 500 : 5 * in_.resolution_X;
        if ((in_.IsSingleDoc & 0xFF) != 0) minSteps_ = 30;
        return true;
    }

    unsigned char Eroded(int64_t x, int64_t y) const {
        // Outside the image counts as background, so a walk along the border turns back by itself
        // and never steps onto a pixel without storage. Coordinates are signed because a neighbour
        // may lie at -1.
        if (x < 0 || y < 0 || x >= static_cast<int64_t>(w_) || y >= static_cast<int64_t>(h_)) return 0;
        return in_.eroded[static_cast<uint64_t>(y) * w_ + static_cast<uint64_t>(x)];
    }

    // Stage 2: every outline that closes after more than minSteps_ steps becomes a region.
    void Trace() {
        for (uint64_t y = 0; y < h_; ++y) {
            if (w_ <= 4) break;
            // x starts at 1 because the test below reads the pixel to the left.
            for (uint64_t x = 1; x + 4 <= w_; ++x) {
                const uint64_t at = y * w_ + x;
                // A start needs a bright pixel with background to its west and no label yet, so an
                // outline already kept is not started again. The right side of a hole can qualify
                // too; a box from there lies inside the outer one and falls to DropContainedBoxes.
                if (n_ >= kMaxRegions || in_.eroded[at] != 255 || in_.eroded[at - 1] != 0 ||
                    in_.label_image[at] != kNoLabel)
                    continue;
                TraceOne(static_cast<int64_t>(x), static_cast<int64_t>(y));
            }
        }
        MDBG(2, "", "", "\n [%s:%d] \n (*area_num): %d\n", __FILE_NAME__, __LINE__, n_);
    }

    void TraceOne(int64_t sx, int64_t sy) {
        // The label becomes final only if the outline is kept. A rejected one leaves n_ alone and
        // its label is used again, so region k has label k + 1 without gaps.
        const unsigned char label = static_cast<unsigned char>(n_ + 1);
        int64_t contourLength = 0;
        auto visit = [&](int64_t x, int64_t y) {
            const uint64_t at = static_cast<uint64_t>(y) * w_ + static_cast<uint64_t>(x);
            // Only newly labelled pixels enter the list. A pixel passed twice, or one that belongs
            // to another outline, is skipped, so undoing a rejected walk cannot erase an earlier
            // region.
            if (in_.label_image[at] != kNoLabel) return;
            in_.label_image[at] = label;
            contour_[contourLength++] = static_cast<int32_t>(at);
        };
        visit(sx, sy);
        int64_t cx = sx, cy = sy;
        // The walk needs a neighbour known to be background to turn from, and Trace has just
        // checked the west one.
        int back = 0;  // west of the start pixel
        int64_t steps = 0;
        bool closed = false;
        while (steps < stepLimit_) {
            int found = -1;
            // Turns clockwise from the background neighbour, so the first bright pixel met is the
            // next one on the outline.
            for (int i = 0; i < 8; ++i) {
                const int d = (back + i) % 8;
                if (Eroded(cx + kDx[d], cy + kDy[d]) == 255) {
                    found = d;
                    break;
                }
            }
            // A lone pixel has no bright neighbour; the walk stays open and its label is wiped
            // below.
            if (found < 0) break;
            // The neighbour tested just before the found one is background and becomes the next
            // turning point. If the find is east (4), that is the old pixel's north-east (3),
            // which seen from the new pixel is north (2).
            const int64_t bx = cx + kDx[(found + 7) % 8], by = cy + kDy[(found + 7) % 8];
            cx += kDx[found];
            cy += kDy[found];
            ++steps;
            if (cx == sx && cy == sy) {
                closed = true;
                break;
            }
            visit(cx, cy);
            back = DirectionOf(static_cast<int>(bx - cx), static_cast<int>(by - cy));
            if (back < 0) break;
        }
        // Walks cut short by the step limit are thrown away, as are closed ones of exactly
        // minSteps_ steps.
        if (closed && steps > minSteps_ && steps < stepLimit_) {
            startX_[n_] = static_cast<int>(sx);
            startY_[n_] = static_cast<int>(sy);
            labels_[n_] = label;
            ++n_;
            return;
        }
        // Returns the pixels to unlabelled, so that a rejected outline leaves no trace for Boxes
        // or for later starts.
        for (int64_t i = 0; i < contourLength; ++i) in_.label_image[contour_[i]] = kNoLabel;
    }

    // Stage 4: each region's box from its labelled outline pixels.
    bool Boxes() {
        if (!d_.AllocateBoxes(static_cast<uint64_t>(n_))) return false;
        bool seen[kMaxRegions] = {};
        for (int k = 0; k < n_; ++k) d_.area_color[k] = labels_[k];
        for (uint64_t y = 0; y < h_; ++y)
            for (uint64_t x = 0; x < w_; ++x) {
                const unsigned char v = in_.label_image[y * w_ + x];
                if (v == kNoLabel || v == 0 || v > n_) continue;
                // Label and slot differ by one only while no slot has been removed, so the boxes
                // must be built before the first Remove. From then on area_color links a slot to
                // its label.
                const int k = v - 1;
                if (!seen[k]) {
                    seen[k] = true;
                    // The start pixel seeds the box, since the new slot's own values mean nothing
                    // before the first minimum and maximum.
                    d_.min_x[k] = d_.max_x[k] = startX_[k];
                    d_.min_y[k] = d_.max_y[k] = startY_[k];
                }
                d_.min_x[k] = std::min(d_.min_x[k], static_cast<int>(x));
                d_.max_x[k] = std::max(d_.max_x[k], static_cast<int>(x));
                d_.min_y[k] = std::min(d_.min_y[k], static_cast<int>(y));
                d_.max_y[k] = std::max(d_.max_y[k], static_cast<int>(y));
            }
        return true;
    }

    // After a removal, index k may hold a document not looked at yet. Loops that go upwards
    // therefore call Remove(k--), which makes them test the same index again.
    void Remove(int k) {
        d_.Remove(k, n_);
        --n_;
    }

    // The pixels of document `from` belong to document `into` from now on.
    void Unite(int from, int into) {
        // Works on labels rather than slots, so it must come before Remove, while area_color[from]
        // still names the document that goes. Without an owner map there is nothing to redirect.
        if (d_.owners != nullptr) d_.owners->Alias(d_.area_color[from], d_.area_color[into]);
    }

    // Stages 5 and 12: boxes (lo, hi) inside one another within a pixel; the inner one goes.
    void DropContained(int* lox, int* loy, int* hix, int* hiy, const char* message) {
        for (int k = 1; k < n_; ++k)
            for (int j = 0; j < k; ++j) {
                // One pixel of slack on each side lets a box of 10 to 50 hold one of 9 to 51. Of
                // two equal boxes the earlier stays, because this test comes first.
                if (hix[j] + 1 >= hix[k] && hiy[j] + 1 >= hiy[k] && lox[k] >= lox[j] - 1 &&
                    loy[k] >= loy[j] - 1) {
                    Unite(k, j);
                    Remove(k);
                } else if (hix[k] >= hix[j] - 1 && hiy[k] >= hiy[j] - 1 && lox[k] <= lox[j] + 1 &&
                           loy[k] <= loy[j] + 1) {
                    Unite(j, k);
                    Remove(j);
                } else {
                    continue;
                }
                j = -1;  // the same k again
                // Removing the last slot leaves k equal to n_, and comparing on would read a slot
                // no longer in use.
                if (k >= n_) break;
            }
        MDBG(2, "", "", "\n [%s:%d] \n %s \n (*area_num): %d\n", __FILE_NAME__, __LINE__, message, n_);
    }

    void DropContainedBoxes() {
        DropContained(d_.min_x, d_.min_y, d_.max_x, d_.max_y, "Find doc cantain to another 1 :");
    }
    void DropContainedRanges() {
        DropContained(d_.str_x, d_.str_y, d_.end_x, d_.end_y, "Find doc cantain to another 2 :");
    }

    // Brightest analysis pixel of the line through (x, y) label pixels.
    int AnalysisAt(int x, int y) const {
        // The label image lacks the cut-off margin but has a frame pixel in front: with a margin
        // of 5, label x 1 is analysis x 5. Positions outside the analysis image read as 0, which
        // counts as dark.
        const int64_t ax = x + static_cast<int64_t>(in_.left_reduce_px) - 1;
        const int64_t ay = y + static_cast<int64_t>(in_.up_reduce_px) - 1;
        if (ax < 0 || ay < 0 || ax >= static_cast<int64_t>(in_.scale_Width) ||
            ay >= static_cast<int64_t>(in_.scale_Height))
            return 0;
        return in_.scale_image[static_cast<uint64_t>(ay) * in_.scale_Width + static_cast<uint64_t>(ax)];
    }

    // Stage 6: regions in a 7-mm border band with no analysis pixel above 40 on their middle lines.
    void DropBorderSlivers() {
        // The band is converted to gray pixels and then to label scale: at 300 dpi and a ratio of
        // 3, 7 mm gives 82.7 / 3, cut to 27.
        const int dx = static_cast<int>(in_.resolution_X * 7 / 25.4 / in_.ScaleRatio_X);
        const int dy = static_cast<int>(in_.resolution_Y * 7 / 25.4 / in_.ScaleRatio_Y);
        const int farX = static_cast<int>(w_) - 1 - dx, farY = static_cast<int>(h_) - 1 - dy;
        for (int k = 0; k < n_; ++k) {
            const int x0 = d_.min_x[k], x1 = d_.max_x[k], y0 = d_.min_y[k], y1 = d_.max_y[k];
            // The whole box must lie in one band. A document that merely starts at the border and
            // reaches inwards is never tested for brightness.
            const bool band = (x0 < dx && x1 < dx) || (x0 > farX && x1 > farX) || (y0 < dy && y1 < dy) ||
                              (y0 > farY && y1 > farY);
            if (!band) continue;
            bool bright = false;
            for (int x = x0; x < x1 && !bright; ++x) bright = AnalysisAt(x, (y0 + y1) / 2) > 40;
            for (int y = y0; y < y1 && !bright; ++y) bright = AnalysisAt((x0 + x1) / 2, y) > 40;
            if (!bright) Remove(k--);
        }
    }

    // Stage 7: beside a card-sized document, specks of at most 26 label pixels go.
    void DetectOnlySizeRule() {
        if (in_.option != 20) return;
        bool card = false;
        for (int k = 0; k < n_; ++k) {
            const int w = std::abs(d_.max_x[k] - d_.min_x[k]), h = std::abs(d_.max_y[k] - d_.min_y[k]);
            const int perimeter = 2 * (w + h);
            // Either orientation passes: one side must exceed 307 and the other 181, with neither
            // above 865. 250 x 320 has a perimeter of 1140 and counts; 190 x 290 fails because no
            // side exceeds 307.
            card = card || (w <= 865 && h <= 865 && perimeter > 976 && perimeter <= 3227 && w > 181 &&
                            (h > 307 || (w > 307 && h > 181)));
        }
        if (!card) return;
        for (int k = 0; k < n_; ++k)
            if (std::abs(d_.max_x[k] - d_.min_x[k]) <= 26 && std::abs(d_.max_y[k] - d_.min_y[k]) <= 26)
                Remove(k--);
    }

    struct Box {
        int x0, y0, x1, y1;
        int Perimeter() const { return 2 * (std::abs(y1 - y0) + std::abs(x1 - x0)); }
        Box Union(const Box& o) const {
            return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
        }
    };
    Box BoxOf(int k) const { return {d_.min_x[k], d_.min_y[k], d_.max_x[k], d_.max_y[k]}; }
    void SetBox(int k, const Box& b) {
        d_.min_x[k] = b.x0;
        d_.min_y[k] = b.y0;
        d_.max_x[k] = b.x1;
        d_.max_y[k] = b.y1;
    }

    // Stage 8: one document in single-document mode (the joint box, or the card-sized one).
    void SingleDocumentRules() {
        if ((in_.IsSingleDoc & 0xFF) == 0) {
            if (n_ == 1) modeValue_ = 2;
            return;
        }
        modeValue_ = 1;
        if (in_.IsIDCard == 0) {
            // The angles must be compared before the boxes are joined, since afterwards only the
            // union is left. The result goes with the later measure as axisBox_.
            axisBox_ = n_ > 1 && AnglesDisagree();
            Box b = BoxOf(0);
            for (int k = 1; k < n_; ++k) b = b.Union(BoxOf(k));
            SetBox(0, b);
            n_ = 1;
            return;
        }
        if (n_ <= 1) return;
        // Regions with a side over 866 label pixels cannot be the card and go first, so that they
        // do not swell the joint box.
        for (int k = 0; k < n_; ++k)
            if (std::abs(d_.max_x[k] - d_.min_x[k]) > 866 || std::abs(d_.max_y[k] - d_.min_y[k]) > 866)
                Remove(k--);
        if (n_ <= 1) return;
        // Two sides of 866 still allow a perimeter of 3464, so the first box may be over the limit
        // and the second then becomes the start. Slot 1 exists because at least two boxes are left
        // here.
        const int first = BoxOf(0).Perimeter() <= 3228 ? 0 : 1;
        Box b = BoxOf(first);
        const int reference = b.Perimeter();
        for (int j = first; j < n_; ++j) {
            // A box joins as long as the union stays card-sized. Otherwise it replaces the current
            // box only if its perimeter is larger than that of the starting box.
            const Box joint = b.Union(BoxOf(j));
            if (joint.Perimeter() <= 3228)
                b = joint;
            else if (reference < BoxOf(j).Perimeter())
                b = BoxOf(j);
        }
        SetBox(0, b);
        n_ = 1;
    }

    // Documents at angles more than kAnglesAgree apart, each measured alone (a failed measure does not
    // count): their union is no rectangle of theirs. Pieces of one document lie at one angle.
    bool AnglesDisagree() {
        constexpr double kAnglesAgree = 0.01;
        double lo = 0, hi = 0;
        bool any = false;
        for (int k = 0; k < n_; ++k) {
            const Box b = BoxOf(k);
            const bool measured = MCDDetectEdgePartition(in_, &d_, k, 0) == 0;
            // The box is put back whatever the measure left in the slot, because the union that
            // follows needs label pixels.
            SetBox(k, b);
            if (!measured) continue;
            lo = any ? std::min(lo, d_.theta[k]) : d_.theta[k];
            hi = any ? std::max(hi, d_.theta[k]) : d_.theta[k];
            any = true;
        }
        // With fewer than two successful measures lo equals hi, so the documents count as
        // agreeing. Angles of 0.002 and 0.009 differ by 0.007 and agree as well; 0.002 and 0.015
        // do not.
        return hi - lo > kAnglesAgree;
    }

    // Stage 9: each document measured; its top-left-most corner into slot 0.
    // Several documents: each is measured with the pixels nearer another document's outline read as
    // background, so that a close neighbour's edge never counts as its own.
    void Measure() {
        // The input is const, so the owner map is attached to a local copy. The map itself is held
        // by the lists, where Unite still finds it when pieces are joined later.
        MCDBoundaryInput alone = in_;
        d_.owners.reset();
        if (modeValue_ == 0 && n_ > 1) {
            // Without memory for the map each document is measured on the whole page, as before.
            try {
                d_.owners = std::make_shared<MCDOwnership>(
                    in_.label_image, in_.label_width, in_.label_height, d_.area_color, n_, in_.ScaleRatio_X,
                    in_.ScaleRatio_Y, in_.left_reduce_px, in_.up_reduce_px);
            } catch (const std::bad_alloc&) {
                MDBG(2, "", "", "\n [%s:%d] \n %s \n", __FILE_NAME__, __LINE__,
                     "No memory for the owner map");
            }
            alone.owners = d_.owners.get();
        }
        for (int i = 0; i < n_; ++i) {
            MCDDetectEdgePartition(alone, &d_, i, modeValue_, axisBox_);
            double* px = d_.point_x + 4 * i;
            double* py = d_.point_y + 4 * i;
            int best = 0;
            // The corner nearest the page's top left has the smallest x + y. The sums are compared
            // without their fractions, so 150.8 and 150.2 tie and the lower index stays.
            for (int c = 1; c < 4; ++c)
                if (static_cast<int64_t>(px[c] + py[c]) < static_cast<int64_t>(px[best] + py[best])) best = c;
            std::swap(px[0], px[best]);
            std::swap(py[0], py[best]);
            px[0] = std::trunc(px[0]);
            py[0] = std::trunc(py[0]);
        }
    }

    // Stage 10.
    void DropEmptyRanges() {
        // A range whose start lies past its end holds no pixels; it must go before the pair rules
        // compute extents and gaps from it.
        for (int k = 0; k < n_; ++k)
            if (d_.str_x[k] > d_.end_x[k] || d_.str_y[k] > d_.end_y[k]) Remove(k--);
    }

    // Extents and gap of an aligned pair along one axis (`s`, `e` the range lists of that axis).
    struct Pair {
        bool columns;  // aligned columns: one above the other
        int first;     // the upper (left) document
        int second;
        int gap, span, largest;  // along; largest extent across
    };

    bool Aligned(int j, int k, const int* s, const int* e, int tolerance, double angleTolerance) const {
        return std::abs(s[j] - s[k]) <= tolerance && std::abs(e[j] - e[k]) <= tolerance &&
               std::fabs(d_.theta[j] - d_.theta[k]) < angleTolerance;
    }

    // Orders the two documents along the axis before measuring them: ranges 340 to 500 and 100 to
    // 300 give a gap of 40 and a span of 400, whichever index is lower. Overlapping ranges give a
    // negative gap.
    Pair PairAlong(int j, int k, bool columns) const {
        const int* sa = columns ? d_.str_y : d_.str_x;  // along
        const int* ea = columns ? d_.end_y : d_.end_x;
        const int* sc = columns ? d_.str_x : d_.str_y;  // across
        const int* ec = columns ? d_.end_x : d_.end_y;
        Pair p{columns, j, k, 0, 0, 0};
        if (sa[k] < sa[j]) std::swap(p.first, p.second);
        p.gap = sa[p.second] - ea[p.first];
        p.span = ea[p.second] - sa[p.first];
        p.largest = std::max(std::abs(ec[j] - sc[j]), std::abs(ec[k] - sc[k]));
        return p;
    }

    // Decides by size whether two aligned ranges are parts of one card, even with a wide gap
    // between them. Either both are strips of fitting widths at a fitting distance, or the area
    // they cover together has card proportions.
    bool CardPieces(const Pair& p) const {
        const int resAlong = p.columns ? in_.resolution_Y : in_.resolution_X;
        const int resAcross = p.columns ? in_.resolution_X : in_.resolution_Y;
        const int* sa = p.columns ? d_.str_y : d_.str_x;
        const int* ea = p.columns ? d_.end_y : d_.end_x;
        const int* sc = p.columns ? d_.str_x : d_.str_y;
        const int* ec = p.columns ? d_.end_x : d_.end_y;
        auto within = [](double v, double lo, double hi) { return v > lo && v < hi; };
        auto across = [&](int k) {
            return within(std::abs(ec[k] - sc[k]), Pixels(82, resAcross), Pixels(88, resAcross));
        };
        auto along = [&](int k, double lo, double hi) {
            return within(std::abs(ea[k] - sa[k]), Pixels(lo, resAlong), Pixels(hi, resAlong));
        };
        const int a = p.first, b = p.second;
        // At 300 dpi the gap must lie strictly between 112 and 183 pixels, and one strip must be
        // the narrow one and the other the broad one, in either order.
        const bool strips =
            across(a) && across(b) && within(p.gap, Pixels(9.5, resAlong), Pixels(15.5, resAlong)) &&
            ((along(a, 2, 8) && along(b, 33.5, 39.5)) || (along(b, 2, 8) && along(a, 33.5, 39.5)));
        auto mm = [](double mmValue, int res) { return res * mmValue / 25.4; };
        const double s = p.span, m = p.largest;
        // The floor of 1.0 keeps a zero extent from dividing by zero. At 300 dpi, a span of 1050
        // and a width of 640 give a ratio of 1.64 and pass as tall.
        const double ratio = std::max(s, m) / std::max(1.0, std::min(s, m));
        const bool tall = within(ratio, 1.3, 1.75) && within(s, mm(78, resAlong), mm(102, resAlong)) &&
                          within(m, mm(46, resAcross), mm(65, resAcross));
        const bool wide =
            within(s, mm(46, resAlong), mm(65, resAlong)) && within(m, mm(78, resAcross), mm(102, resAcross));
        return strips || tall || wide;
    }

    // Documents fuse when their starts and ends line up on one axis and they either nearly touch
    // along the other or look like parts of a card. With several documents at 300 dpi, lining up
    // means within 47 + 1 = 48 pixels.
    bool Fusible(int j, int k, double distance) const {
        const bool single = SingleMode();
        const int tx = single ? static_cast<int>(in_.xsize) : Pixels(4, in_.resolution_X) + 1;
        const int ty = single ? static_cast<int>(in_.ysize) : Pixels(4, in_.resolution_Y) + 1;
        const double angleTolerance = single ? 45.0 : 0.022;
        bool columns = Aligned(j, k, d_.str_x, d_.end_x, tx, angleTolerance);
        if (!columns && !Aligned(j, k, d_.str_y, d_.end_y, ty, angleTolerance)) return false;
        if (single) return true;
        const int* sa = columns ? d_.str_y : d_.str_x;
        const int* ea = columns ? d_.end_y : d_.end_x;
        const int limit = Pixels(distance, columns ? in_.resolution_Y : in_.resolution_X);
        // Tests both orders, since j may lie on either side of k. With a limit of 35 pixels, an
        // end at 500 and a start at 520 fuse; the comparison is strict, so a limit of 0 never
        // passes.
        if (std::abs(ea[j] - sa[k]) < limit || std::abs(ea[k] - sa[j]) < limit) return true;
        return CardPieces(PairAlong(j, k, columns));
    }

    void RotatePoints(int i, double phi, bool range) {
        if (range) {
            Rotate(phi, &d_.str_x[i], &d_.str_y[i]);
            Rotate(phi, &d_.end_x[i], &d_.end_y[i]);
        } else {
            Rotate(phi, &d_.min_x[i], &d_.min_y[i]);
            Rotate(phi, &d_.max_x[i], &d_.max_y[i]);
        }
    }

    void Fuse(int j, int k) {
        bool jKeepsAngle = d_.theta[j] != 0.0;
        if (SingleMode()) {
            const int64_t areaK =
                int64_t{std::abs(d_.end_x[k] - d_.str_x[k])} * std::abs(d_.end_y[k] - d_.str_y[k]);
            const int64_t areaJ =
                int64_t{std::abs(d_.end_x[j] - d_.str_x[j])} * std::abs(d_.end_y[j] - d_.str_y[j]);
            jKeepsAngle = areaK < areaJ;
        }
        if (jKeepsAngle) {
            // Each range is in its document's own turned frame, so k's is turned on by the
            // difference before the two can be compared: from 0.005 to 0.02 it turns by 0.015.
            const double phi = d_.theta[j] - d_.theta[k];
            RotatePoints(k, phi, true);
            RotatePoints(j, phi, false);
        } else {
            const double phi = d_.theta[k] - d_.theta[j];
            RotatePoints(j, phi, true);
            RotatePoints(j, phi, false);
            // The joined range is now in k's frame, so j must take over k's angle with it.
            d_.theta[j] = d_.theta[k];
        }
        d_.str_x[j] = std::min(d_.str_x[j], d_.str_x[k]);
        d_.str_y[j] = std::min(d_.str_y[j], d_.str_y[k]);
        d_.min_x[j] = std::min(d_.min_x[j], d_.min_x[k]);
        d_.min_y[j] = std::min(d_.min_y[j], d_.min_y[k]);
        d_.end_x[j] = std::max(d_.end_x[j], d_.end_x[k]);
        d_.end_y[j] = std::max(d_.end_y[j], d_.end_y[k]);
        d_.max_x[j] = std::max(d_.max_x[j], d_.max_x[k]);
        d_.max_y[j] = std::max(d_.max_y[j], d_.max_y[k]);
        Point corners[8];
        for (int c = 0; c < 4; ++c) {
            corners[c] = {d_.point_x[4 * k + c], d_.point_y[4 * k + c]};
            corners[4 + c] = {d_.point_x[4 * j + c], d_.point_y[4 * j + c]};
        }
        int best = 0;
        // Corners of both pieces compete for slot 0 by the same rule as in Measure, so the joined
        // document again starts at its top-left-most corner.
        for (int c = 1; c < 8; ++c)
            if (static_cast<int64_t>(corners[c].x + corners[c].y) <
                static_cast<int64_t>(corners[best].x + corners[best].y))
                best = c;
        d_.point_x[4 * j] = corners[best].x;
        d_.point_y[4 * j] = corners[best].y;
        Unite(k, j);
        Remove(k);
    }

    // Stage 11: pieces of one document fused into the first of them.
    void FusePieces() {
        const double given = in_.between_two_doc_dist_mm;
        if (given == 0.0 || n_ < 2) return;
        // A setting of 3.0 mm allows a gap of 1.9 mm, while one below 1.1 is used as given. At
        // exactly 1.1 nothing remains, and only the card rule can still fuse.
        const double distance = given >= 1.1 ? given - 1.1 : given;
        // Repeats until a whole pass fuses nothing, because a grown document may now reach one
        // that was compared earlier. It ends because each fusion takes one document away.
        for (bool fused = true; fused && n_ >= 2;) {
            fused = false;
            for (int k = 1; k < n_; ++k)
                for (int j = 0; j < k; ++j)
                    if (Fusible(j, k, distance)) {
                        Fuse(j, k);
                        fused = true;
                        // The removed slot may now hold the next document, so the outer loop has
                        // to visit this index again.
                        --k;
                    }
        }
    }

    // Stage 13: the caller's crop adjustments, kept inside the gray image seen in the document's frame.
    void AdjustCrop() {
        if (in_.AdjCrop_Top == 0 && in_.AdjCrop_Bottom == 0 && in_.AdjCrop_Left == 0 &&
            in_.AdjCrop_Right == 0)
            return;
        const int mx = Pixels(10, in_.resolution_X), my = Pixels(10, in_.resolution_Y);
        for (int k = 0; k < n_; ++k) {
            const int sx = d_.str_x[k] - in_.AdjCrop_Left, sy = d_.str_y[k] - in_.AdjCrop_Top;
            const int ex = d_.end_x[k] + in_.AdjCrop_Right, ey = d_.end_y[k] + in_.AdjCrop_Bottom;
            // Negative adjustments tighten the crop. If they would leave 10 mm or less either way,
            // the document keeps its range unadjusted.
            if (ex - sx <= mx || ey - sy <= my) continue;
            // The limits enclose the page's four corners turned into the document's frame. At an
            // angle of 0.1, a 1000 x 800 page spans x from 0 to 1074 and y from -99 to 796, so
            // negative coordinates are valid here. Starting at 0 keeps each lower limit at or
            // below its upper one, as std::clamp requires.
            int lox = 0, hix = 0, loy = 0, hiy = 0;
            const double corners[4][2] = {{0, 0},
                                          {double(in_.xsize), 0},
                                          {double(in_.xsize), double(in_.ysize)},
                                          {0, double(in_.ysize)}};
            const double c = std::cos(d_.theta[k]), s = std::sin(d_.theta[k]);
            for (const auto& p : corners) {
                const int x = static_cast<int>(p[0] * c + p[1] * s),
                          y = static_cast<int>(-p[0] * s + p[1] * c);
                lox = std::min(lox, x);
                hix = std::max(hix, x);
                loy = std::min(loy, y);
                hiy = std::max(hiy, y);
            }
            d_.str_x[k] = std::clamp(sx, lox, hix);
            d_.end_x[k] = std::clamp(ex, lox, hix);
            d_.str_y[k] = std::clamp(sy, loy, hiy);
            d_.end_y[k] = std::clamp(ey, loy, hiy);
        }
    }

    // Stage 14: ranges of 10 mm or less either way go.
    void DropSmall() {
        // At 300 dpi 10 mm is 118.1, cut to 118: a range 118 pixels wide goes, one of 119 stays.
        const int mx = Pixels(10, in_.resolution_X), my = Pixels(10, in_.resolution_Y);
        for (int k = 0; k < n_; ++k)
            if (d_.end_x[k] - d_.str_x[k] <= mx || d_.end_y[k] - d_.str_y[k] <= my) Remove(k--);
    }

    // Stage 15: boxes inside the gray image. A turned document's box first reaches a corner of its rectangle
    // that lies more than a pixel outside it: over the glass edge the box tightened on the gray page stops at
    // the test area's margin, though the document goes on to the page edge.
    void Clamp() {
        const int lastX = static_cast<int>(in_.xsize) - 1, lastY = static_cast<int>(in_.ysize) - 1;
        for (int k = 0; k < n_; ++k) {
            // An angle of zero skips the corners altogether and leaves only the limits of the
            // page.
            for (int c = 0; c < 4 && d_.theta[k] != 0.0; ++c) {
                const int x = static_cast<int>(std::floor(d_.point_x[4 * k + c])),
                          y = static_cast<int>(std::floor(d_.point_y[4 * k + c]));
                // With min_x 100, a corner at 99.4 floors to 99 and changes nothing, while one at
                // 98.9 floors to 98 and moves the edge there.
                if (x < d_.min_x[k] - 1) d_.min_x[k] = x;
                if (x > d_.max_x[k] + 1) d_.max_x[k] = x;
                if (y < d_.min_y[k] - 1) d_.min_y[k] = y;
                if (y > d_.max_y[k] + 1) d_.max_y[k] = y;
            }
            // The page limits come last because the corners taken over above may lie outside the
            // gray image.
            d_.min_x[k] = std::max(d_.min_x[k], 0);
            d_.min_y[k] = std::max(d_.min_y[k], 0);
            d_.max_x[k] = std::min(d_.max_x[k], lastX);
            d_.max_y[k] = std::min(d_.max_y[k], lastY);
        }
    }

    const MCDBoundaryInput& in_;
    MCDDocumentLists& d_;
    uint64_t w_, h_;
    MCDStageLog log_{"MCDBoundaryFollowingAlgorithm", "MCDBFA", __FILE_NAME__};
    int32_t* contour_ = nullptr;
    int64_t stepLimit_ = 0;
    int64_t minSteps_ = 0;
    // Live slots in the lists; entries from n_ on are leftovers and must not be read.
    int n_ = 0;
    // Stays 0 while several documents are handled, 1 when the caller asks for a single document,
    // and 2 when just one region was left anyway. Measure passes it on and builds the owner map
    // only for 0.
    int modeValue_ = 0;
    bool axisBox_ = false;
    // Filled in tracing order and not shifted by Remove, so these three arrays match the slots
    // only until Boxes has run.
    int startX_[kMaxRegions] = {};
    int startY_[kMaxRegions] = {};
    unsigned char labels_[kMaxRegions] = {};
};

}  // namespace

// area_num is written only when kMCDBoundaryFound is returned. In the other outcomes the lists
// have been freed, and the caller must go by the return value.
int MCDBoundaryFollowingAlgorithm(const MCDBoundaryInput& in, MCDDocumentLists* docs, int* area_num) {
    BoundaryFollowing following(in, docs);
    return following.Run(area_num);
}

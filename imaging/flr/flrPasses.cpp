/*
 * Walks the image for ink, labels one connected object at a time and decides which of its pixels
 * are form lines. flr_WholeImagePass settles small and thin objects directly and measures the
 * others at their first angle, after which Mixed picks a treatment and answers with a Next value.
 * flr_WholeObjectPass repeats that decision at the object's other angles, and
 * flr_PartialObjectPass splits what is left into parts and judges them one by one. Progress lives
 * in the pixels, which go from ink to a label to a final mark, and in recoloured against count.
 * Projections, extents and angles[0] must belong to the same angle whenever a decision is made.
 */
#include "flr/flrPasses.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/debug.h"
#include "flr/flrCandidates.h"
#include "flr/flrDecisions.h"
#include "flr/flrObjectSkew.h"
#include "framework/gxFill.h"
#include "framework/gxGeometry.h"
#include "framework/gxPools.h"
#include "framework/gxSlant.h"

namespace {

// The four label bits together, 1 + 2 + 4 + 8, so one recolouring can address leftovers of any
// depth of the partial pass.
constexpr uint8_t kLabelMask = 15;
constexpr uint8_t kMarkMask = 112;
// Indexed by depth in flr_PartialObjectPass: depth 1 is started with label 2 and the recursion at
// depth 2 uses 4. Each depth needs its own label, otherwise its scan could not tell pending pixels
// from those already filled.
constexpr uint8_t kLabels[] = {1, 2, 4, 8};

// Scan goes on to the next ink pixel, and Closing first sends the leftovers through the partial
// pass and the final recolouring. NextAngle lets flr_WholeObjectPass try another angle, while Done
// ends its loop.
enum class Next { Scan, Closing, NextAngle, Done };
// WholeImage is the first decision at the object's main angle and may itself start
// flr_WholeObjectPass. WholeObject marks decisions made from inside that pass; they answer with
// NextAngle or Done instead, which keeps the two from calling each other without end.
enum class Variant { WholeImage, WholeObject, Partial };

// Rounded to the nearest pixel: at 300 dpi 10 mm is 118 and 4 mm is 47. The horizontal resolution
// is used for both directions.
int32_t Mm(const GX_IMAGE* image, double mm) {
    return static_cast<int32_t>(image->xRes * mm / 25.4 + 0.5);
}

void LogError(int line, int status) {
    MDBG(1, "", "", "\n[%s:%d]\n Return ERROR = %d\n", __FILE_NAME__, line, status);
}

// Leaves o->recoloured as it was, so a caller that needs the object to count as finished must set
// that field itself.
void Retire(GX_IMAGE* image, const FLR_OBJECT* o, uint8_t label) {
    flr_RecolourBox(image, o->left, o->right, o->top, o->bottom, label, kFlrKept);
}

void RetireRest(GX_IMAGE* image, const FLR_OBJECT* o, uint8_t label) {
    if (o->recoloured < o->count) Retire(image, o, label);
}

// A buffer that cannot be read counts as having no peak, which makes the threshold tests below
// treat it as empty.
int32_t Max(const GX_BUF* b) {
    int status = 0;
    const int32_t v = gx_BufMax(b, &status);
    return status == GX_SUCCESS ? v : 0;
}

// Projection, extents, working copies, border flags of the object at the angle.
int Measure(FLR_PASS* pass, FLR_OBJECT* o, int32_t angle, uint8_t label) {
    // The smoothed copies are not made here: flr_FilterProjections has to follow before filtHor,
    // filtVer or the candidate maps are used.
    int status = flr_ObjectSlantProjection(pass->image, o, angle, label, 3);
    if (status != GX_SUCCESS) return status;
    flr_ProjectedExtent(o, 1, angle);
    flr_ProjectedExtent(o, 2, angle);
    return GX_SUCCESS;
}

// Drops the candidate runs of the kind that the coverage test rejects.
void FilterCoverage(FLR_PASS* pass, FLR_OBJECT* o, int kind, uint8_t label) {
    int32_t start = 0, end = -1;
    FLR_CANDIDATE_MAP* map = kind == 1 ? &o->mapHor : &o->mapVer;
    const GX_BUF* offsets = kind == 1 ? &o->rowOffsets : &o->colOffsets;
    // A reference into the object, so each rejected run lowers the count that the callers read
    // afterwards.
    int32_t& count =
        kind == 1 ? o->iNumOfCandidateLines_ProjectToHorAxis : o->iNumOfCandidateLines_ProjectToVerAxis;
    for (;;) {
        // The search resumes just behind the previous run; a negative start means there is none
        // left.
        flr_NextCandidateRun(o, end + 1, &start, &end, kind);
        if (start < 0) break;
        // The test reads its angle from slot 0, so that slot must hold the angle the projections
        // were measured at. flr_WholeObjectPass and flr_PartialObjectPass put it there beforehand.
        if (flr_CandidateCoverage(pass->image, o, start, end, o->angles[0], label, offsets, kind, pass->p) ==
            0) {
            flr_FillCandidateRange(map, start, end, 0);
            --count;
        }
    }
}

// Both edges of a thin object fitted; true when they are straight and stay close at both ends.
bool FittedThinLine(FLR_PASS* pass, const FLR_OBJECT* o, uint8_t label, bool horizontal) {
    GX_POINT a[kFlrMaxEdgePoints], b[kFlrMaxEdgePoints];
    int32_t na = 0, nb = 0;
    const GX_IMAGE* im = pass->image;
    flr_SampleEdgePoints(im->pixels, im->bytesPerLine, o->left, o->right, o->top, o->bottom, label,
                         kFlrMaxEdgePoints, a, &na, horizontal ? kFlrSideTop : kFlrSideRight);
    flr_SampleEdgePoints(im->pixels, im->bytesPerLine, o->left, o->right, o->top, o->bottom, label,
                         kFlrMaxEdgePoints, b, &nb, horizontal ? kFlrSideBottom : kFlrSideLeft);
    double la[3], lb[3];
    int64_t qa = 0, qb = 0;
    const int direction = horizontal ? 2 : 1;
    // These fits use the whole set of points, without the trials of flr_FitEdgeLine, so a bump on
    // either edge lowers the quality and can fail the test just below.
    if (gx_FitLine(a, na, &la[0], &la[1], &la[2], direction, &qa) != 0 ||
        gx_FitLine(b, nb, &lb[0], &lb[1], &lb[2], direction, &qb) != 0)
        return false;
    if (qa <= 79 || qb <= 79) return false;
    // Solve for the coordinate across the line at both ends of the box.
    const double ca = horizontal ? la[1] : la[0], cb = horizontal ? lb[1] : lb[0];
    if (ca == 0 || cb == 0) return false;
    const int32_t thin = pass->p->iThinLimit;
    const int32_t ends[2] = {horizontal ? o->left : o->top, horizontal ? o->right : o->bottom};
    for (int32_t at : ends) {
        // Solves a*x + b*y + c = 0 for the coordinate across the line. For a horizontal line with
        // a = 0, b = 1, c = -100 the edge is at y = 100; with c = -103 on the other edge the
        // distance is 3, which has to be below iThinLimit at both ends.
        const double ua = -((horizontal ? la[0] : la[1]) * at + la[2]) / ca;
        const double ub = -((horizontal ? lb[0] : lb[1]) * at + lb[2]) / cb;
        // Written as a negated comparison so that a result that is not a number is rejected too.
        if (!(std::abs(ua - ub) < thin)) return false;
    }
    return true;
}

int Thin(FLR_PASS* pass, FLR_OBJECT* o, int32_t seedX, int32_t seedY, uint8_t label, int orientation,
         bool record) {
    o->classCode = orientation == 1 ? kFlrClassHorizontal : kFlrClassVertical;
    // Without `record` the line list is withheld, so decisions made at a further angle do not hand
    // it on. Pixels the line pass leaves labelled are retired right after it.
    const int status =
        flr_ThinLineObjectPass(pass->image, pass->work, pass->p, seedX, seedY, o, label,
                               record ? pass->lines : nullptr, &pass->bufs, orientation, pass->options);
    if (status != GX_SUCCESS) return status;
    RetireRest(pass->image, o, label);
    return GX_SUCCESS;
}

// A failed allocation ends the pass; any other failure of a step only skips it.
bool OutOfMemory(int status) {
    return status == GX_ERR_MEMORY;
}

// Measures every candidate run of the kind into segments of that orientation.
int SegmentRuns(FLR_PASS* pass, FLR_OBJECT* o, uint8_t label, int orientation) {
    return flr_ProcessCandidateRuns(pass->image, o, pass->work, pass->p, pass->options, label, orientation);
}

// Candidates of both projections marked above the thresholds, their runs counted.
int MarkBoth(FLR_OBJECT* o, int32_t horThreshold, int32_t verThreshold) {
    // A failure other than memory is passed over here, and the run counts taken below then decide
    // whether the projection is of any use.
    int status = flr_MarkCandidates(&o->filtHor, &o->mapHor, horThreshold, 1, 1);
    if (OutOfMemory(status)) return status;
    status = flr_MarkCandidates(&o->filtVer, &o->mapVer, verThreshold, 1, 1);
    if (OutOfMemory(status)) return status;
    flr_CountCandidateRuns(o, 1);
    flr_CountCandidateRuns(o, 2);
    return GX_SUCCESS;
}

// Segments of the horizontal candidates (when wanted) and the vertical ones.
int SegmentBoth(FLR_PASS* pass, FLR_OBJECT* o, uint8_t label, bool wantH, bool wantV) {
    int status = GX_SUCCESS;
    // A horizontal line piles up its pixels in one bin of the projection to the vertical axis,
    // which is why that count goes with orientation 1 and the other with orientation 2.
    if (o->iNumOfCandidateLines_ProjectToVerAxis > 0 && wantH) status = SegmentRuns(pass, o, label, 1);
    if (status == GX_SUCCESS && o->iNumOfCandidateLines_ProjectToHorAxis > 0 && wantV)
        status = SegmentRuns(pass, o, label, 2);
    return status;
}

// Horizontal-line carrier (orientation 1) or vertical-line carrier (2).
int Carrier(FLR_PASS* pass, FLR_OBJECT* o, int32_t seedX, int32_t seedY, uint8_t label, int orientation,
            Variant variant, Next* next) {
    const bool horizontal = orientation == 1;
    const int kind = horizontal ? 2 : 1;
    const int other = horizontal ? 1 : 2;
    FLR_PARAMS* p = pass->p;
    GX_BUF* filtered = horizontal ? &o->filtVer : &o->filtHor;
    FLR_CANDIDATE_MAP* map = horizontal ? &o->mapVer : &o->mapHor;
    const int32_t top = Max(filtered);
    // The threshold follows the highest peak: for a peak of 500, bins are marked against 400 for
    // horizontal lines and 450 for vertical ones.
    int status = flr_MarkCandidates(filtered, map, top * (horizontal ? 8 : 9) / 10, 1, 1);
    if (OutOfMemory(status)) return status;
    if (status != GX_SUCCESS) {
        *next = variant == Variant::WholeImage ? Next::Closing : Next::NextAngle;
        return GX_SUCCESS;
    }
    flr_CountCandidateRuns(o, kind);
    // Must come before the count is read, because rejected runs are taken off it and the branches
    // below depend on the exact number.
    FilterCoverage(pass, o, kind, label);
    const int32_t count =
        horizontal ? o->iNumOfCandidateLines_ProjectToVerAxis : o->iNumOfCandidateLines_ProjectToHorAxis;
    const uint8_t bit = horizontal ? kFlrKindHorizontal : kFlrKindVertical;
    if (count == 0) {
        if (variant == Variant::WholeImage) {
            // The main angle showed no line, so the object's other angles get their turn. Carrier
            // is then entered with WholeObject and leaves through NextAngle when it finds nothing
            // either.
            status = flr_WholeObjectPass(pass, seedX, seedY, o, label);
            RetireRest(pass->image, o, label);
            *next = Next::Scan;
            return status;
        }
        *next = Next::NextAngle;
        return GX_SUCCESS;
    }
    if (count == 1) {
        if ((pass->options->lineKinds & bit) != 0) {
            status = flr_SweepFreeStretches(pass->image, o, pass->work, p, pass->options, label, &pass->runs,
                                            &pass->gaps, orientation);
            // These two statuses only mean that no stretch was removed; anything else ends the
            // pass.
            if (status != GX_SUCCESS && status != GX_ERR_NOT_FOUND && status != GX_ERR_UNSUITABLE)
                return status;
            const int32_t along = horizontal ? o->extentX : o->extentY;
            const int32_t across = horizontal ? o->extentY : o->extentX;
            // Recorded for the main angle only, and just when the object is below both size
            // limits, length along the line and width across it.
            if (variant == Variant::WholeImage && pass->lines != nullptr && along < p->iLineRecordMaxLen &&
                across < p->iLineRecordMaxWidth) {
                FLR_LINE* l = flr_AddLine(GX_POOL_FLR, pass->lines, 2, 100, &status);
                if (l == nullptr) return status;
                l->angle = o->angles[0];
                l->recoloured = o->recoloured;
                l->seedX = seedX, l->seedY = seedY;
                l->left = o->left, l->right = o->right, l->top = o->top, l->bottom = o->bottom;
            }
            // One success at a further angle is enough. The function returns before the rest is
            // retired, so pixels still labelled are left to the caller of flr_WholeObjectPass.
            if (variant != Variant::WholeImage && o->recoloured > 0) {
                *next = Next::Done;
                return GX_SUCCESS;
            }
            RetireRest(pass->image, o, label);
        } else {
            Retire(pass->image, o, label);
        }
        *next = variant == Variant::WholeImage ? Next::Scan : Next::NextAngle;
        return GX_SUCCESS;
    }
    // Such a count is written to the log and not returned as an error, so the scan of the image
    // goes on with the next object.
    if (count > 3) {
        MDBG(1, "", "",
             horizontal ? "\n[%s:%d]\n flr_s_Object.iNumOfCandidateLines_ProjectToVerAxis  = %d\n "
                        : "\n[%s:%d]\n flr_s_Object.iNumOfCandidateLines_ProjectToHorAxis = %d\n ",
             __FILE_NAME__, __LINE__, count);
        LogError(__LINE__, kFlrUnhandledCount);
        *next = variant == Variant::WholeImage ? Next::Scan : Next::NextAngle;
        return GX_SUCCESS;
    }
    flr_CandidateGaps(o, kind);
    const int32_t largest = horizontal ? o->maxGapVer : o->maxGapHor;
    // At a further angle the limit is a millimetre rounded down plus one pixel, 12 at 300 dpi,
    // instead of the configured line gap.
    const int32_t limit =
        variant == Variant::WholeImage ? p->iMaxLineGap : static_cast<int32_t>(pass->image->xRes / 25.4) + 1;
    int bandStatus = 0;
    const int32_t acrossSize = horizontal ? o->projVer.iDataNumber : o->projHor.iDataNumber;
    // Has to run before the comparison and the sweep, since both work on the runs and gaps listed
    // here.
    status = flr_ListRunsAndGaps(o, acrossSize, &pass->runs, &pass->gaps, orientation);
    if (OutOfMemory(status)) return status;
    // Two or three candidates are dropped as lines when they stand too close together or when
    // flr_CompareGapBands returns 1. The cheap gap test comes first and saves the pixel counting.
    if (largest < limit ||
        flr_CompareGapBands(o, pass->image, &pass->runs, &pass->gaps, label, orientation, &bandStatus) == 1) {
        if (variant == Variant::WholeImage) {
            Retire(pass->image, o, label);
            *next = Next::Scan;
        } else {
            *next = Next::NextAngle;
        }
        return GX_SUCCESS;
    }
    status = flr_SweepFreeStretches(pass->image, o, pass->work, p, pass->options, label, &pass->runs,
                                    &pass->gaps, orientation);
    if (status != GX_SUCCESS && status != GX_ERR_NOT_FOUND && status != GX_ERR_UNSUITABLE) return status;
    // flr_WholeImagePass looks at the mode once the decision is made: if it is still 1 the partial
    // pass is skipped, and the later step with mode 2 opens it again.
    pass->work->mode = 1;
    status =
        flr_ProcessIntervals(pass->image, o, pass->work, p, pass->options, label, &pass->runs, orientation);
    if (OutOfMemory(status)) return status;
    if (o->recoloured > 0) {
        p->iObjectExtent = horizontal ? o->extentX : o->extentY;
        const GX_BUF* raw = horizontal ? &o->projHor : &o->projVer;
        FLR_CANDIDATE_MAP* crossMap = horizontal ? &o->mapHor : &o->mapVer;
        // Looks for strokes across the lines that were just removed. One that joins two lines is
        // about as long as the gap between them, so the threshold is the largest gap less a small
        // allowance, applied to the raw projection instead of the smoothed one.
        status = flr_MarkCandidates(raw, crossMap, largest - flr_Tenths(pass->image->xRes, 10, false), 1, 1);
        if (OutOfMemory(status)) return status;
        if (status == GX_SUCCESS) {
            flr_CountCandidateRuns(o, other);
            pass->work->mode = 2;
            if ((status = SegmentRuns(pass, o, label, horizontal ? 2 : 1)) != GX_SUCCESS) return status;
        }
        *next = variant == Variant::WholeImage ? Next::Closing : Next::Done;
        return GX_SUCCESS;
    }
    // Nothing was removed at the main angle, so the other angles are tried before the leftovers
    // are closed.
    if (variant == Variant::WholeImage) {
        status = flr_WholeObjectPass(pass, seedX, seedY, o, label);
        *next = Next::Closing;
        return status;
    }
    *next = Next::NextAngle;
    return GX_SUCCESS;
}

// The decision tree over one object measured at one angle.
int Mixed(FLR_PASS* pass, FLR_OBJECT* o, int32_t seedX, int32_t seedY, uint8_t label, Variant variant,
          Next* next) {
    FLR_PARAMS* p = pass->p;
    GX_IMAGE* image = pass->image;
    const bool whole = variant == Variant::WholeImage;
    const int32_t s = o->extentX, u = o->extentY;
    const int32_t rawHor = Max(&o->projHor), rawVer = Max(&o->projVer);
    // At most one orientation is tested. A low horizontal projection points to a horizontal line
    // and takes precedence; vertical is considered only if that projection reaches the limit. When
    // the edge fit fails, the loop ends and the extents decide below.
    for (bool horizontal : {true, false}) {
        if ((horizontal && rawHor < p->iThinLimit) ||
            (!horizontal && rawHor >= p->iThinLimit && rawVer < p->iThinLimit)) {
            if (FittedThinLine(pass, o, label, horizontal)) {
                const int status = Thin(pass, o, seedX, seedY, label, horizontal ? 1 : 2, whole);
                *next = whole ? Next::Scan : (o->recoloured > 0 ? Next::Done : Next::NextAngle);
                return status;
            }
            break;
        }
    }
    // Second chance for thin objects, judged by the de-skewed extents instead of the peaks. The
    // vertical case is tried first; an object too short along its line is retired, not treated as
    // one.
    for (bool vertical : {true, false}) {
        const int32_t across = vertical ? s : u, along = vertical ? u : s;
        if (across >= p->iThinLimit) continue;
        if (along < p->iShortLine) {
            Retire(image, o, label);
            *next = whole ? Next::Closing : Next::NextAngle;
            return GX_SUCCESS;
        }
        const int status = Thin(pass, o, seedX, seedY, label, vertical ? 2 : 1, whole);
        *next = whole ? Next::Closing : (o->recoloured > 0 ? Next::Done : Next::NextAngle);
        return status;
    }
    const int32_t mm10 = Mm(image, 10), mm4 = Mm(image, 4);
    if (s > p->iLen8mm && u < mm10) {
        o->classCode = kFlrClassHorizontalCarrier;
        // flr_PartialObjectPass reads this bit and then skips its thin-part branch for the pieces
        // of such an object.
        o->flags |= 2;
        return Carrier(pass, o, seedX, seedY, label, 1, variant, next);
    }
    if (s >= mm10 || u <= p->iLen8mm) {
        const int32_t fv = Max(&o->filtVer), fh = Max(&o->filtHor);
        // Lines in both directions need one smoothed peak of at least 10 mm and the other of at
        // least 4 mm, whichever way round. At a further angle this is open only to objects classed
        // as kFlrClassWhole.
        if (!((fv >= mm10 && fh >= mm4) || (fv >= mm4 && fh >= mm10)) ||
            (variant == Variant::WholeObject && o->classCode != kFlrClassWhole)) {
            *next = whole ? Next::Closing : Next::NextAngle;
            return GX_SUCCESS;
        }
        if (whole) o->classCode = kFlrClassBoth;
        // Peaks up to 40 mm use a fixed 4 mm, longer ones a tenth of the peak. At 300 dpi a
        // horizontal peak of 400 gives 47 and a threshold of 42, a peak of 1000 gives 100 and a
        // threshold of 90; the vertical projection takes eight tenths, so 80.
        auto base = [mm4, image](int32_t top) { return top <= Mm(image, 40) ? mm4 : top / 10; };
        int status = MarkBoth(o, base(fh) * 9 / 10, base(fv) * 8 / 10);
        if (status != GX_SUCCESS) return status;
        if (o->iNumOfCandidateLines_ProjectToHorAxis < 2 || o->iNumOfCandidateLines_ProjectToVerAxis < 2) {
            *next = whole ? Next::Closing : Next::NextAngle;
            return GX_SUCCESS;
        }
        if (flr_IsDensePattern(o, p) == 1) {
            Retire(image, o, label);
            // Retire does not touch the count, so it is set here; the callers then see an object
            // without leftovers and do not process it again.
            o->recoloured = o->count;
            *next = whole ? Next::Scan : Next::Done;
            return GX_SUCCESS;
        }
        // Comes after the density test, which therefore sees the candidates before the coverage
        // test thins them out.
        FilterCoverage(pass, o, 1, label);
        FilterCoverage(pass, o, 2, label);
        // At the main angle both directions are segmented whatever the options ask for; further
        // angles are limited to the wanted kinds.
        const bool wantH = whole || (pass->options->lineKinds & kFlrKindHorizontal) != 0;
        const bool wantV = whole || (pass->options->lineKinds & kFlrKindVertical) != 0;
        status = SegmentBoth(pass, o, label, wantH, wantV);
        *next = whole ? Next::Closing : (o->recoloured > 0 ? Next::Done : Next::NextAngle);
        return status;
    }
    o->classCode = kFlrClassVerticalCarrier;
    o->flags |= 2;
    return Carrier(pass, o, seedX, seedY, label, 2, variant, next);
}

// Maxima start below any real size and minima at 80. While the maxima are still -1, the thinness
// test in flr_PartialObjectPass passes only a part at most 1 wide across the line.
void ResetExtremes(FLR_PARAMS* p) {
    p->iMaxMainUpper = -1, p->iMinMainLower = 80, p->iMaxSecondUpper = -1, p->iMinSecondLower = 80;
}

// Candidate angles of the object from its edges; the first becomes its angle.
void Angles(FLR_PASS* pass, FLR_OBJECT* o, uint8_t label) {
    double samples[kFlrAngleListMin];
    int32_t n = 0;
    flr_EstimateSkewAngles(pass->image->pixels, pass->image->bytesPerLine, pass->image->height,
                           pass->image->xRes, o, label, samples, kFlrAngleListMin, &n);
    // If the estimate adds no samples, n is still 0 and the object gets the single angle 0. Only
    // slot 0 is normalised here; the other slots are normalised by the passes that use them.
    flr_DominantAngles(samples, n, o->angles, &o->angleCount);
    o->angles[0] = gx_NormalizeAngle(o->angles[0]);
}

// Labels the object at the seed; its box, count and thickness.
int Label(FLR_PASS* pass, FLR_OBJECT* o, int32_t x, int32_t y, uint8_t label) {
    GX_REGION r{};
    const int status =
        gx_FillByValue(GX_POOL_FLR, pass->image, x, y, label, &r, &pass->bufs.bufs[0], &pass->bufs.bufs[1]);
    if (status != GX_SUCCESS) return status;
    o->left = r.left, o->right = r.right, o->top = r.top, o->bottom = r.bottom;
    o->count = r.count, o->width = r.width, o->height = r.height;
    // The shorter side of the box is a first, upright figure; flr_WholeObjectPass lowers it when
    // an angle shows the object to be thinner.
    o->thickness = std::min(r.width, r.height);
    return GX_SUCCESS;
}

}  // namespace

// Returns 1 when the space inside the widest gap is mostly blank in one of two bands or differs
// clearly between them, otherwise 0. It also returns 0, with GX_ERR_UNSUITABLE, if there are no
// runs or no gap between them.
int flr_CompareGapBands(const FLR_OBJECT* o, const GX_IMAGE* image, const GX_NODELIST* runs,
                        const GX_NODELIST* gaps, uint8_t mask, int orientation, int* status) {
    *status = GX_SUCCESS;
    if (runs->head == nullptr) {
        *status = GX_ERR_UNSUITABLE;
        return 0;
    }
    const GX_NODE* widest = nullptr;
    for (const GX_NODE* g = gaps->head; g != nullptr; g = g->next) {
        if (g->x <= runs->head->y || g->y >= runs->tail->x) continue;  // only between runs
        // Nodes hold start and end in x and y; of equally wide gaps the first stays chosen.
        if (widest == nullptr || g->y - g->x > widest->y - widest->x) widest = g;
    }
    if (widest == nullptr) {
        *status = GX_ERR_UNSUITABLE;
        return 0;
    }
    const int32_t b = widest->x, c = widest->y;
    const bool horizontal = orientation == 1;
    const int32_t alongSize = horizontal ? o->width : o->height;
    const GX_BUF& sb = horizontal ? o->colOffsets : o->rowOffsets;
    const auto* shifts = static_cast<const int32_t*>(sb.cpBuf);
    auto profile = [&](int32_t from, int32_t to) {
        std::vector<int32_t> out(size_t(std::max(alongSize, 0)), 0);
        for (int32_t a = 0; a < alongSize; ++a) {
            const int32_t shift = shifts != nullptr && a < sb.iDataNumber ? shifts[a] : 0;
            for (int32_t across = from; across <= to; ++across) {
                // The bands are given in de-skewed bins, so the shift of each row or column is
                // taken off to get back to the pixel. Positions that fall outside the image are
                // skipped and count as blank.
                const int32_t x = horizontal ? o->left + a : o->left + across - shift;
                const int32_t y = horizontal ? o->top + across - shift : o->top + a;
                if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
                out[size_t(a)] += (image->pixels[size_t(y) * image->bytesPerLine + x] & mask) != 0;
            }
        }
        return out;
    };
    // The second and fourth fifths of the gap, clear of the lines and of the middle: for a gap
    // from 100 to 200 the bands are 120 to 140 and 160 to 180.
    const std::vector<int32_t> p1 = profile((c + 4 * b) / 5, (3 * b + 2 * c) / 5);
    const std::vector<int32_t> p2 = profile((3 * c + 2 * b) / 5, (b + 4 * c) / 5);
    if (p1.size() != p2.size()) {
        *status = GX_ERR_ARGUMENT;
        return 0;
    }
    const auto n = static_cast<int32_t>(p1.size());
    const int32_t z1 = int32_t(std::count(p1.begin(), p1.end(), 0)),
                  z2 = int32_t(std::count(p2.begin(), p2.end(), 0));
    if (2 * z1 > n || 2 * z2 > n) return 1;
    const int32_t top = std::max(n > 0 ? *std::max_element(p1.begin(), p1.end()) : 0,
                                 n > 0 ? *std::max_element(p2.begin(), p2.end()) : 0);
    int32_t differ = 0;
    // A position differs when the two counts are apart by at least half the highest count. That
    // maximum cannot be 0 here, as blank bands have already returned 1 above.
    for (int32_t k = 0; k < n; ++k) differ += 2 * std::abs(p1[size_t(k)] - p2[size_t(k)]) >= top;
    // More than a quarter must differ: of 400 positions 101 give 1, while 100 give 0.
    return 4 * differ > n ? 1 : 0;
}

int flr_WholeObjectPass(FLR_PASS* pass, int32_t seedX, int32_t seedY, FLR_OBJECT* o, uint8_t label) {
    memset(o->histogram, 0, sizeof o->histogram);
    ResetExtremes(pass->p);
    if (o->angleCount < 2) return GX_SUCCESS;
    // Slot 0 is left out because the caller has already measured the object at that angle. An
    // object with a single angle therefore ends this pass without a decision.
    for (int32_t k = 1; k < o->angleCount; ++k) {
        const int32_t angle = gx_NormalizeAngle(o->angles[k]);
        o->angles[k] = angle;
        pass->work->angle = angle;
        pass->work->mode = 0;
        int status = Measure(pass, o, angle, label);
        if (OutOfMemory(status)) return status;
        if (status != GX_SUCCESS) continue;
        const int32_t margin = pass->p->iWholeObjMargin;
        if (o->classCode == kFlrClassHorizontal) {
            // Skips angles at which the object looks clearly thicker than known so far. With
            // thickness 20 and margin 5 an extent of 26 is skipped, 25 is accepted, and 18 also
            // lowers the thickness to 18 for the angles that follow.
            if (o->thickness + margin < o->extentY) continue;
            o->thickness = std::min(o->thickness, o->extentY);
        } else if (o->classCode == kFlrClassVertical) {
            if (o->thickness + margin < o->extentX) continue;
            o->thickness = std::min(o->thickness, o->extentX);
        } else if (o->classCode == kFlrClassWhole) {
            if (o->thickness + margin < o->extentX && o->thickness + margin < o->extentY) continue;
            o->thickness = std::min({o->thickness, o->extentX, o->extentY});
        }
        if ((status = flr_FilterProjections(pass->image, o, &pass->bufs)) != GX_SUCCESS) return status;
        const int32_t saved = o->angles[0];
        // Slot 0 is borrowed because the decision code reads its angle there. It is put back
        // before the result is checked, so an early return does not leave it changed.
        o->angles[0] = angle;
        Next next = Next::NextAngle;
        const int result = Mixed(pass, o, seedX, seedY, label, Variant::WholeObject, &next);
        o->angles[0] = saved;
        if (result != GX_SUCCESS) return result;
        if (next == Next::Done || o->recoloured > 0) return GX_SUCCESS;
    }
    return GX_SUCCESS;
}

int flr_PartialObjectPass(FLR_PASS* pass, int32_t left, int32_t right, int32_t top, int32_t bottom,
                          uint8_t value, uint8_t label, FLR_OBJECT* object, int depth) {
    MDBG(1, "", "", "\n[%s:%d]\n", __FILE_NAME__, __LINE__);
    GX_IMAGE* image = pass->image;
    FLR_PARAMS* p = pass->p;
    const int32_t speck = static_cast<int32_t>(image->xRes / 25.4) + 1;
    FLR_OBJECT part;
    flr_InitObject(&part, pass->key, GX_MODE_POOL);
    for (int32_t y = top; y <= bottom; ++y) {
        for (int32_t x = left; x <= right; ++x) {
            if (image->pixels[size_t(y) * image->bytesPerLine + x] != value) continue;
            // The limit is shared by all objects and depths of the pass. Reaching it is not an
            // error: pixels not yet split keep their label and fall to the closing recolouring in
            // flr_WholeImagePass.
            if (pass->parts >= p->iMaxPartCount) return GX_SUCCESS;
            flr_ResetObject(&part);
            int status = Label(pass, &part, x, y, label);
            if (status != GX_SUCCESS) return status;
            ++pass->parts;
            if (part.width < speck && part.height < speck) {
                const int32_t cx = (part.left + part.right) / 2, cy = (part.top + part.bottom) / 2;
                // With kept pixels close by, the speck is not settled here and keeps its label for
                // the closing step. Otherwise it takes the prevailing mark around it, or kFlrKept
                // when that is white.
                if (flr_HasMarkNearby(image, cx, cy, p->iSpeckRadiusMm, 1, kFlrKept, 1) == 0) {
                    int mark = flr_DominantNeighbourMark(image, &part, label, kMarkMask);
                    if (mark == kFlrWhite) mark = kFlrKept;
                    flr_RecolourBox(image, part.left, part.right, part.top, part.bottom, label,
                                    uint8_t(mark));
                    object->recoloured += part.count;
                }
                if (object->recoloured >= object->count) return GX_SUCCESS;
                continue;
            }
            // The box grows by one pixel on each side, held inside the image, after the speck test
            // has used the true size. Width and height have to follow, because later steps rely on
            // them.
            part.left = std::max(part.left - 1, 0), part.top = std::max(part.top - 1, 0);
            part.right = std::min(part.right + 1, image->width - 1);
            part.bottom = std::min(part.bottom + 1, image->height - 1);
            part.width = part.right - part.left + 1, part.height = part.bottom - part.top + 1;
            part.angleCount = 0;
            // Angles already used higher up are left out: depth 1 starts at slot 1 and depth 2 at
            // slot 2. If none remain, the angle loop is not entered and the part is retired below.
            for (int32_t k = depth; k < object->angleCount; ++k)
                part.angles[part.angleCount++] = object->angles[k];
            const bool carrier = (object->flags & 2) != 0;
            const int32_t mm4 = Mm(image, 4), mm10 = Mm(image, 10);
            for (int32_t k = 0; k < part.angleCount && part.recoloured == 0; ++k) {
                const int32_t angle = gx_NormalizeAngle(part.angles[k]);
                pass->work->angle = angle;
                pass->work->mode = 0;
                status = Measure(pass, &part, angle, label);
                if (OutOfMemory(status)) return status;
                if (status != GX_SUCCESS) continue;
                if ((status = flr_FilterProjections(image, &part, &pass->bufs)) != GX_SUCCESS) return status;
                const int32_t sx = part.extentX, uy = part.extentY;
                const int32_t fv = Max(&part.filtVer), fh = Max(&part.filtHor);
                // Overwriting slot 0 does no harm to the loop, as it was read at k = 0 and later
                // rounds read their own slots.
                part.angles[0] = angle;
                bool thinAcross = false;
                int lineOrientation = 0;
                // Under about 1 mm across and over 4 mm along, so the two conditions cannot both
                // hold. Pieces of a carrier object are excluded.
                if (!carrier && sx < speck && uy > mm4) thinAcross = true, lineOrientation = 2;
                if (!carrier && uy < speck && sx > mm4) thinAcross = true, lineOrientation = 1;
                if (thinAcross) {
                    FLR_BAND b1{}, b2{};
                    flr_InitBand(&b1, pass->key, GX_MODE_POOL);
                    flr_InitBand(&b2, pass->key, GX_MODE_POOL);
                    const int crossed = flr_ObjectEndsCrossed(image, &part, pass->work, p, label, &b1, &b2,
                                                              lineOrientation, &status);
                    if (status != GX_SUCCESS) return status;
                    if (crossed == 1) {
                        const bool wanted = (pass->options->lineKinds & lineOrientation) != 0;
                        const int32_t length = lineOrientation == 1 ? sx : uy;
                        // A negative minLength switches the length test off; otherwise the limit
                        // is converted for the angle before the comparison.
                        const bool longEnough =
                            pass->options->minLength < 0 ||
                            length >= flr_ProjectedLength(pass->options->minLength, angle);
                        flr_RecolourBox(image, part.left, part.right, part.top, part.bottom, label,
                                        wanted && longEnough ? kFlrLineRemoved : kFlrLineKept);
                        part.recoloured = part.count;
                        // The loop condition sees the part as recoloured and stops, so no further
                        // angle is tried.
                        continue;
                    }
                }
                if ((fv >= mm10 && fh >= mm4) || (fv >= mm4 && fh >= mm10)) {
                    auto base = [mm4, image](int32_t t) { return t <= Mm(image, 40) ? mm4 : t / 10; };
                    if ((status = MarkBoth(&part, base(fh) * 9 / 10, base(fv) * 8 / 10)) != GX_SUCCESS ||
                        (status = SegmentBoth(pass, &part, label, true, true)) != GX_SUCCESS)
                        return status;
                    continue;
                }
                for (int kind : {1, 2}) {
                    const GX_BUF* peaks = kind == 1 ? &part.projVer : &part.projHor;
                    const int32_t across = kind == 1 ? uy : sx;
                    // Thinness is measured against what the pass has recorded so far in the
                    // extremes. Either the second maximum, if itself below the 2 mm limit, covers
                    // the part, or the main maximum plus 2 pixels does.
                    const bool thinEnough =
                        (p->iMaxSecondUpper < p->iLen2mmRound && across <= p->iMaxSecondUpper) ||
                        across <= p->iMaxMainUpper + 2;
                    if (flr_HasEndPeaks(image->xRes, &part.projHor, &part.projVer, &part, p, kind) == 1 &&
                        thinEnough &&
                        flr_IsConcentrated(peaks, static_cast<int32_t>(1.6 * image->xRes / 25.4) + 1) == 1) {
                        const uint8_t bit = kind == 1 ? kFlrKindHorizontal : kFlrKindVertical;
                        // Even a wanted line is removed only if its ends touch pixels already
                        // removed; a free-standing one is marked as a kept line.
                        const bool removed = (pass->options->lineKinds & bit) != 0 &&
                                             flr_EndsTouchRemoved(image, &part, kind) == 1;
                        flr_RecolourBox(image, part.left, part.right, part.top, part.bottom, label,
                                        removed ? kFlrLineRemoved : kFlrLineKept);
                        part.recoloured = part.count;
                        break;
                    }
                }
            }
            if (part.recoloured == 0) {
                Retire(image, &part, label);
            } else if (part.recoloured < part.count) {
                // Only a part recoloured in some places is split again, at most down to depth 2
                // and only while the object has an unused angle. The inner call looks for this
                // depth's label and refills with the next one.
                if (depth + 1 <= 2 && object->angleCount > depth + 1) {
                    status = flr_PartialObjectPass(pass, part.left, part.right, part.top, part.bottom, label,
                                                   kLabels[depth + 1], object, depth + 1);
                    if (status != GX_SUCCESS) return status;
                } else if (depth == 1) {
                    Retire(image, &part, label);
                    part.recoloured = part.count;
                }
            }
            // Capped at the size of the part, so one part cannot make the object look more
            // finished than it is.
            object->recoloured += std::min(part.recoloured, part.count);
            if (object->recoloured >= object->count) return GX_SUCCESS;
        }
    }
    return GX_SUCCESS;
}

int flr_WholeImagePass(GX_IMAGE* image, FLR_PARAMS* p, const FLR_OPTIONS* options, FLR_LINE_LIST* lines) {
    const uint64_t key = GX_KEY(flr_WholeImagePass);
    auto* work =
        static_cast<FLR_SEGMENT_WORK*>(GX_ALLOC(GX_POOL_FLR, nullptr, sizeof(FLR_SEGMENT_WORK), 0, key));
    auto* o = static_cast<FLR_OBJECT*>(GX_ALLOC(GX_POOL_FLR, nullptr, sizeof(FLR_OBJECT), 0, key));
    if (work == nullptr || o == nullptr) {
        LogError(__LINE__, GX_ERR_MEMORY);
        return gx_FreeOwnerRet(GX_POOL_FLR, GX_ERR_MEMORY, key);
    }
    flr_InitSegmentWork(work, key, GX_MODE_POOL);
    flr_InitObject(o, key, GX_MODE_POOL);
    FLR_PASS pass{image, p, options, lines, work, {}, {}, {}, 0, key};
    flr_InitWorkBufs(&pass.bufs, key, GX_MODE_POOL);
    gx_InitNodeList(&pass.runs, key, GX_MODE_POOL);
    gx_InitNodeList(&pass.gaps, key, GX_MODE_POOL);
    // Everything allocated by the pass carries the same key, so each exit gives it back with one
    // call by owner.
    auto fail = [key](int line, int status) {
        LogError(line, status);
        return gx_FreeOwnerRet(GX_POOL_FLR, status, key);
    };
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->width; ++x) {
            // Labels and marks differ from kFlrInk, so an object already filled is not started
            // again from its other pixels.
            if (image->pixels[size_t(y) * image->bytesPerLine + x] != kFlrInk) continue;
            flr_ResetObject(o);
            int status = Label(&pass, o, x, y, kFlrObject);
            if (status != GX_SUCCESS) return fail(__LINE__, status);
            if (o->width < p->iSmallObjWidth && o->height < p->iSmallObjHeight) {
                Retire(image, o, kFlrObject);
                continue;
            }
            if (o->width < p->iThinLimit || o->height < p->iThinLimit) {
                // If both sides are under the limit, the object is treated as vertical because the
                // width is tested first.
                const bool vertical = o->width < p->iThinLimit;
                if ((vertical ? o->height : o->width) < p->iShortLine) {
                    Retire(image, o, kFlrObject);
                } else if ((status = Thin(&pass, o, x, y, kFlrObject, vertical ? 2 : 1, true)) !=
                           GX_SUCCESS) {
                    return fail(__LINE__, status);
                }
                continue;
            }
            Angles(&pass, o, kFlrObject);
            work->angle = o->angles[0];
            work->mode = 0;
            status = Measure(&pass, o, o->angles[0], kFlrObject);
            if (OutOfMemory(status)) return fail(__LINE__, status);
            if (status != GX_SUCCESS) continue;
            Next next = Next::Closing;
            // At its own angle the object is thicker both ways than the shorter side of its box by
            // more than the margin, so this angle does not fit it. The other angles are tried and
            // the rest is retired.
            if (p->iWholeObjMargin + o->thickness < o->extentX &&
                p->iWholeObjMargin + o->thickness < o->extentY) {
                o->classCode = kFlrClassWhole;
                if ((status = flr_WholeObjectPass(&pass, x, y, o, kFlrObject)) != GX_SUCCESS)
                    return fail(__LINE__, status);
                RetireRest(image, o, kFlrObject);
                continue;
            }
            ResetExtremes(p);
            if ((status = flr_FilterProjections(image, o, &pass.bufs)) != GX_SUCCESS)
                return fail(__LINE__, status);
            if ((status = Mixed(&pass, o, x, y, kFlrObject, Variant::WholeImage, &next)) != GX_SUCCESS)
                return fail(__LINE__, status);
            if (next != Next::Closing) continue;
            // The leftovers are split with label 2 from depth 1, so the parts begin with the
            // object's second angle.
            if (o->recoloured < o->count && work->mode != 1) {
                status =
                    flr_PartialObjectPass(&pass, o->left, o->right, o->top, o->bottom, kFlrObject, 2, o, 1);
                if (status != GX_SUCCESS) return fail(__LINE__, status);
            }
            // Sweeps up whatever still carries a label bit, such as specks left alone or parts
            // beyond the limit, so that it ends as kept.
            if (o->recoloured < o->count)
                flr_RecolourBox(image, o->left, o->right, o->top, o->bottom, kLabelMask, kFlrKept);
        }
    }
    MDBG(1, "", "", "\n[%s:%d]\n Return GX_SUCCESS!\n", __FILE_NAME__, __LINE__);
    return gx_FreeOwnerRet(GX_POOL_FLR, GX_SUCCESS, key);
}

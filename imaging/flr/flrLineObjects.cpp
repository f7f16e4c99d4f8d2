/*
 * Decides whether one connected object, or stretches of it, is a ruled line and recolours its
 * pixels as removed, kept line or kept ink. flr_ThinLineObjectPass measures the skew, projects the
 * object along it, then fills a thin object whole or hands a single candidate run on.
 * flr_SweepFreeStretches treats objects with candidate runs already counted, looking for stretches
 * where the runs are solid and the space between them is empty. Both depend on the object's
 * projections and offset tables, so flr_ObjectSlantProjection must have filled these first.
 * Intervals are inclusive at both ends throughout.
 */
#include "flr/flrLineObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "flr/flrCandidates.h"
#include "flr/flrObjectSkew.h"
#include "framework/gxFill.h"
#include "framework/gxPools.h"
#include "framework/gxSignal.h"
#include "framework/gxSlant.h"

namespace {

// The object in its de-skewed frame: (along, across) to image pixels.
struct Frame {
    // The image and the object are borrowed, and so is the offset table, so a frame is good only
    // until the object is projected again.
    const GX_IMAGE* image;
    const FLR_OBJECT* o;
    int orientation;
    const int32_t* shifts;
    int32_t shiftCount;
    int32_t alongSize;
    int32_t acrossSize;
    Frame(const GX_IMAGE* im, const FLR_OBJECT* obj, int orient) : image(im), o(obj), orientation(orient) {
        // Orientation 1 runs along x and is levelled by one shift per column; orientation 2 runs
        // along y with one shift per row.
        const GX_BUF& b = orient == 1 ? obj->colOffsets : obj->rowOffsets;
        shifts = static_cast<const int32_t*>(b.cpBuf);
        // Without a table the count is 0, and Shift then returns 0 everywhere.
        shiftCount = shifts != nullptr ? b.iDataNumber : 0;
        alongSize = orient == 1 ? obj->width : obj->height;
        // Taken from the projection's length and not from the box, because levelling a skewed
        // object can change how many positions it covers across.
        acrossSize = orient == 1 ? obj->projVer.iDataNumber : obj->projHor.iDataNumber;
    }
    int32_t Shift(int32_t along) const { return along >= 0 && along < shiftCount ? shifts[along] : 0; }
    // The pixel, or null outside the image.
    uint8_t* At(int32_t along, int32_t across) const {
        // The shift is subtracted to get from the levelled frame back to the image. In orientation
        // 1 with left 100, top 50 and a shift of 3 at along 10, across 8 is the pixel (110, 55).
        const int32_t x = orientation == 1 ? o->left + along : o->left + across - Shift(along);
        const int32_t y = orientation == 1 ? o->top + across - Shift(along) : o->top + along;
        // Only the image bounds are checked. A position may lie outside the object's box and on
        // other ink, so callers test the pixel's value as well.
        if (x < 0 || y < 0 || x >= image->width || y >= image->height) return nullptr;
        return image->pixels + size_t(y) * image->bytesPerLine + x;
    }
};

int Append(GX_NODELIST* list, int32_t a, int32_t b) {
    int status = GX_SUCCESS;
    GX_NODE* n = gx_AddNode(GX_POOL_FLR, list, 2, 10, &status);
    if (n == nullptr) return status;
    // x holds the first position of the interval and y the last.
    n->x = a;
    n->y = b;
    return GX_SUCCESS;
}

// Stretches along the frame's line `across` not carrying the value, at least `minimum` long.
int CollectFree(const Frame& f, int32_t across, uint8_t value, int32_t minimum, GX_NODELIST* out) {
    int32_t start = -1;
    // Runs one step past the end so that a stretch still open there gets closed.
    for (int32_t a = 0; a <= f.alongSize; ++a) {
        const uint8_t* px = a < f.alongSize ? f.At(a, across) : nullptr;
        // Positions outside the image count as free.
        const bool free = a < f.alongSize && (px == nullptr || *px != value);
        if (free && start < 0) start = a;
        if (!free && start >= 0) {
            const bool atEnd = a == f.alongSize;
            // A stretch that runs to the end of the object must be longer than the minimum, while
            // one closed by ink may equal it. With a minimum of 50, exactly 50 free positions pass
            // only in the second case.
            if ((atEnd && a - start > minimum) || (!atEnd && a - start >= minimum)) {
                const int status = Append(out, start, a - 1);
                if (status != GX_SUCCESS) return status;
            }
            start = -1;
        }
    }
    return GX_SUCCESS;
}

// Sampling lines across for the runs' layout (starts s, ends e, frame edges 0 and acrossSize - 1).
int SamplePositions(const GX_NODELIST* runs, int32_t acrossSize, int32_t out[2]) {
    std::vector<GX_NODE> r;
    for (const GX_NODE* n = runs->head; n != nullptr; n = n->next) r.push_back(*n);
    // The sweep takes this result as nothing to do and not as a failure.
    if (r.empty()) return GX_ERR_NOT_FOUND;
    const int32_t near = 0, far = acrossSize - 1;
    const int32_t s1 = r[0].x, e1 = r[0].y;
    if (r.size() == 1) {
        // One run: both samples go into the wider side, at its thirds. For acrossSize 31 and a run
        // of 5 to 9, the far side is wider and gives 16 and 23. Equal sides use the near one.
        if (s1 - near < far - e1) {
            out[0] = (far + 2 * e1) / 3, out[1] = (2 * far + e1) / 3;
        } else {
            out[0] = (s1 + 2 * near) / 3, out[1] = (2 * s1 + near) / 3;
        }
        return GX_SUCCESS;
    }
    const int32_t s2 = r[1].x;
    if (r.size() == 3) {
        // Three runs: one sample in each gap, nearer to the outer run than to the middle one. Runs
        // 0-2, 12-14 and 24-26 give 5 and 20.
        out[0] = (2 * e1 + s2) / 3, out[1] = (2 * r[2].x + r[1].y) / 3;
        return GX_SUCCESS;
    }
    if (r.size() == 4) {
        const int32_t g12 = s2 - e1, g23 = r[2].x - r[1].y, g34 = r[3].x - r[2].y;
        // Four runs are told apart by their narrowest gap. If it is the middle one, the first two
        // gaps are sampled; if it is an outer one, both samples go into the first gap.
        if (g23 < g12 && g23 < g34) {
            out[0] = (2 * e1 + s2) / 3, out[1] = (2 * r[2].x + r[1].y) / 3;
            return GX_SUCCESS;
        }
        if ((g12 < g23 && g12 < g34) || (g34 < g23 && g34 < g12)) {
            out[0] = (2 * e1 + s2) / 3, out[1] = (e1 + 2 * s2) / 3;
            return GX_SUCCESS;
        }
        // No single gap is the narrowest, for instance when all are equal, so no sampling lines
        // are chosen.
        return GX_ERR_NOT_FOUND;
    }
    // Two runs, or five and more: both samples at the thirds of the first gap. A run ending at 4
    // and one starting at 13 give 7 and 10.
    out[0] = (2 * e1 + s2) / 3, out[1] = (e1 + 2 * s2) / 3;
    return GX_SUCCESS;
}

// Keeps the intervals where every run is covered along its rows.
int KeepCovered(const Frame& f, uint8_t mask, const GX_NODELIST* candidates, const GX_NODELIST* runs,
                GX_NODELIST* out) {
    int64_t partly = 0;
    for (const GX_NODE* iv = candidates->head; iv != nullptr; iv = iv->next) {
        const int32_t w = iv->y - iv->x + 1;
        // A row is full at 80 percent of the interval, or at all but 8 pixels for intervals under
        // 40: a width of 100 needs 80 and a width of 20 needs 12.
        const int32_t full = std::min(w - 8, 8 * w / 10), part = std::min(w - 8, 4 * w / 10);
        bool rejected = false;
        for (const GX_NODE* run = runs->head; run != nullptr && !rejected; run = run->next) {
            int32_t fullRows = 0;
            const int32_t height = run->y - run->x + 1;
            for (int32_t across = run->x; across <= run->y; ++across) {
                int32_t n = 0;
                for (int32_t a = iv->x; a <= iv->y; ++a) {
                    const uint8_t* px = f.At(a, across);
                    // Pixels outside the image count as uncovered.
                    n += px != nullptr && (*px & mask) != 0;
                }
                if (n >= full) {
                    ++fullRows;
                } else if (n >= part) {
                    ++partly;
                }
            }
            // A run with half its rows full passes at once. A run one row high passes as well,
            // since its half is 0.
            rejected = fullRows < height / 2 && (fullRows == 0 || partly + fullRows < height / 2);
        }
        if (!rejected) {
            const int status = Append(out, iv->x, iv->y);
            if (status != GX_SUCCESS) return status;
        }
    }
    return GX_SUCCESS;
}

// Narrows the intervals to the stretches where every gap holds no pixel of the value.
int NarrowToFree(const Frame& f, const GX_NODELIST* gaps, GX_NODELIST* intervals, uint8_t value,
                 uint64_t owner) {
    // Tells the caller that no candidate was left to narrow, which it turns into success.
    if (intervals->head == nullptr) return GX_ERR_NOT_FOUND;
    // At least one counter is requested, so an object without length doesn't ask for an empty
    // block. The block is released with the caller's key.
    auto* counters = static_cast<int16_t*>(
        GX_ALLOC(GX_POOL_FLR, nullptr, uint32_t(std::max(f.alongSize, 1)) * 2, 0, owner));
    if (counters == nullptr) return GX_ERR_MEMORY;
    for (const GX_NODE* gap = gaps->head; gap != nullptr; gap = gap->next) {
        // Positions outside the intervals hold -1 and those inside start at 0. Only those still 0
        // after the count survive, so the list can only shrink or split from one gap to the next.
        for (int32_t a = 0; a < f.alongSize; ++a) counters[a] = -1;
        for (const GX_NODE* iv = intervals->head; iv != nullptr; iv = iv->next)
            for (int32_t a = std::max(iv->x, 0); a <= std::min(iv->y, f.alongSize - 1); ++a) counters[a] = 0;
        // The first and last row of the gap are left out, so ragged edges of the neighbouring runs
        // don't spoil it. A gap of 10 to 14 checks rows 11 to 13; one of two rows checks nothing.
        for (int32_t across = gap->x + 1; across <= gap->y - 1; ++across) {
            for (const GX_NODE* iv = intervals->head; iv != nullptr; iv = iv->next) {
                for (int32_t a = std::max(iv->x, 0); a <= std::min(iv->y, f.alongSize - 1); ++a) {
                    const uint8_t* px = f.At(a, across);
                    // The count stops at the type's maximum, since wrapping round could bring it
                    // back to 0 and pass the position as free.
                    if (px != nullptr && *px == value && counters[a] < INT16_MAX) ++counters[a];
                }
            }
        }
        // The list is rebuilt from the counters after each gap, and the next gap starts from the
        // narrowed intervals.
        const int status = flr_ZeroStretches(intervals, 0, counters, f.alongSize);
        if (status != GX_SUCCESS) return status;
    }
    return GX_SUCCESS;
}

}  // namespace

void flr_InitWorkBufs(FLR_WORKBUFS* set, uint64_t owner, int32_t mode) {
    // Pointers are overwritten without a release, so this is for sets that hold no blocks yet.
    for (GX_BUF& b : set->bufs) b = GX_BUF{nullptr, 0, 0, owner, mode};
    set->owner = owner;
}

int flr_ObjectSlantProjection(const GX_IMAGE* image, FLR_OBJECT* o, int32_t angle, uint8_t value, int which) {
    const GX_REGION rect{o->left, o->right, o->top, o->bottom, o->count, o->width, o->height};
    // The projection allocates into these buffers, so all four must name a known kind of memory
    // before any is touched.
    for (const GX_BUF* b : {&o->projHor, &o->projVer, &o->rowOffsets, &o->colOffsets})
        if (b->mode != GX_MODE_POOL && b->mode != GX_MODE_HEAP) return GX_ERR_UNSUITABLE;
    return gx_SlantProjection(GX_POOL_FLR, image, &rect, angle, value, 1, &o->projHor, &o->rowOffsets,
                              &o->projVer, &o->colOffsets, which);
}

// Filters copies of both projections in place, which leaves the raw ones unchanged, and then sets
// the border flags. Buffers 2 to 6 are scratch here, while 0 and 1 serve the fills, so one set can
// do for both.
int flr_FilterProjections(const GX_IMAGE* image, FLR_OBJECT* o, FLR_WORKBUFS* bufs) {
    for (int kind : {1, 2}) {
        int status = flr_CopyProjection(o, kind);
        if (status != GX_SUCCESS) return status;
        GX_BUF* copy = kind == 1 ? &o->filtHor : &o->filtVer;
        // An empty projection has nothing to filter.
        if (copy->iDataNumber > 0) {
            status = gx_BlockFilter(GX_POOL_FLR, copy, 6, 62, &bufs->bufs[2], &bufs->bufs[3], &bufs->bufs[4],
                                    &bufs->bufs[5], &bufs->bufs[6]);
            if (status != GX_SUCCESS) return status;
        }
    }
    return flr_SetBorderFlags(image, o);
}

// Handles an object as a single line. Under 1 mm across, it is filled whole with one mark chosen
// by its length; a thicker one goes on only if its filtered projection shows exactly one candidate
// run. Short, narrow objects are then recorded for the later grouping of lines.
int flr_ThinLineObjectPass(GX_IMAGE* image, FLR_SEGMENT_WORK* work, FLR_PARAMS* p, int32_t seedX,
                           int32_t seedY, FLR_OBJECT* o, uint8_t lineValue, FLR_LINE_LIST* lines,
                           FLR_WORKBUFS* bufs, int orientation, const FLR_OPTIONS* options) {
    const bool selected =
        (options->lineKinds & (orientation == 1 ? kFlrKindHorizontal : kFlrKindVertical)) != 0;
    // A line of an orientation that wasn't asked for still gets a line mark, so it stays apart
    // from ordinary ink.
    const uint8_t mark = selected ? kFlrLineRemoved : kFlrLineKept;
    o->recoloured = 0;
    double samples[kFlrAngleListMin];
    int32_t sampleCount = 0;
    flr_EstimateSkewAngles(image->pixels, image->bytesPerLine, image->height, image->xRes, o, lineValue,
                           samples, kFlrAngleListMin, &sampleCount);
    flr_DominantAngles(samples, sampleCount, o->angles, &o->angleCount);
    const int32_t angle = gx_NormalizeAngle(o->angles[0]);
    o->angles[0] = angle;
    work->angle = angle;
    // A negative option means no limit was given, and 8 mm applies. The length is projected at the
    // skew angle because it is compared with extents measured along the axes.
    const int32_t minimum =
        flr_ProjectedLength(options->minLength >= 0 ? options->minLength : p->iLen8mm, angle);
    work->mode = 0;
    // Both projections are needed, since both extents are measured below.
    int status = flr_ObjectSlantProjection(image, o, angle, lineValue, 3);
    if (status != GX_SUCCESS) return status;
    flr_ProjectedExtent(o, 1, angle);
    flr_ProjectedExtent(o, 2, angle);
    const bool vertical = orientation == 2;
    if ((vertical && o->extentX < p->iLen1mm) || (!vertical && o->extentY < p->iLen1mm)) {
        const int32_t along = vertical ? o->extentY : o->extentX;
        GX_REGION region{};
        // The object must be longer than the minimum to count as a line; at exactly the minimum it
        // becomes kept ink.
        status = gx_FillByValue(GX_POOL_FLR, image, seedX, seedY, minimum < along ? mark : kFlrKept, &region,
                                &bufs->bufs[0], &bufs->bufs[1]);
        if (status != GX_SUCCESS) return status;
        // Counts the filled pixels whichever mark was used, so it is also set for objects turned
        // into kept ink.
        o->recoloured = region.count;
    } else {
        memset(o->histogram, 0, sizeof o->histogram);
        // The parameters are shared from object to object, so these four start afresh here; values
        // from an earlier object would mix in otherwise.
        p->iMaxMainUpper = -1, p->iMinMainLower = 80, p->iMaxSecondUpper = -1, p->iMinSecondLower = 80;
        status = flr_FilterProjections(image, o, bufs);
        if (status != GX_SUCCESS) return status;
        // 8 mm in pixels, rounded: 94 at 300 dpi.
        const int32_t threshold = static_cast<int32_t>(8 * image->xRes / 25.4 + 0.5);
        const int kind = vertical ? 1 : 2;
        status = flr_MarkCandidates(vertical ? &o->filtHor : &o->filtVer, vertical ? &o->mapHor : &o->mapVer,
                                    threshold, 1, 1);
        // Apart from running out of memory, a failure here means the object offers no candidates.
        // It is left as it is and not recorded.
        if (status != GX_SUCCESS) return status == GX_ERR_MEMORY ? status : GX_SUCCESS;
        flr_CountCandidateRuns(o, kind);
        const int32_t runs =
            vertical ? o->iNumOfCandidateLines_ProjectToHorAxis : o->iNumOfCandidateLines_ProjectToVerAxis;
        // With no run or several, the object is not a single line; it keeps its pixels and gets no
        // record.
        if (runs != 1) return GX_SUCCESS;
        work->mode = 1;
        status = flr_ProcessCandidateRuns(image, o, work, p, options, lineValue, orientation);
        if (status != GX_SUCCESS) return status;
    }
    const int32_t along = vertical ? o->extentY : o->extentX;
    const int32_t across = vertical ? o->extentX : o->extentY;
    // Only lines short and narrow enough are recorded. A null list switches recording off.
    if (lines != nullptr && along < p->iLineRecordMaxLen && across < p->iLineRecordMaxWidth) {
        FLR_LINE* l = flr_AddLine(GX_POOL_FLR, lines, 2, 100, &status);
        if (l == nullptr) return status;
        l->angle = angle;
        // Together with the seed, this is what flr_RestoreRangeLines needs: a zero count skips the
        // line, and the seed is where its fill starts.
        l->recoloured = o->recoloured;
        l->seedX = seedX, l->seedY = seedY;
        l->left = o->left, l->right = o->right, l->top = o->top, l->bottom = o->bottom;
    }
    return GX_SUCCESS;
}

// Lists the candidate runs across the object and the gaps before, between and after them, clearing
// both lists first. With acrossSize 30, runs 5-7 and 15-18 give the gaps 0-4, 8-14 and 19-29.
int flr_ListRunsAndGaps(const FLR_OBJECT* o, int32_t acrossSize, GX_NODELIST* runs, GX_NODELIST* gaps,
                        int orientation) {
    gx_ClearNodeList(runs);
    gx_ClearNodeList(gaps);
    const int kind = orientation == 1 ? 2 : 1;
    const int32_t count = orientation == 1 ? o->iNumOfCandidateLines_ProjectToVerAxis
                                           : o->iNumOfCandidateLines_ProjectToHorAxis;
    // In orientation 2 empty lists are a success; the sweep then stops quietly because
    // SamplePositions finds no run.
    if (count == 0) return orientation == 1 ? GX_ERR_NOT_FOUND : GX_SUCCESS;
    int32_t start = 0, end = -1;
    int status = GX_SUCCESS;
    for (int32_t k = 0; k < count; ++k) {
        // The search resumes just after the previous run, and a negative start says that there are
        // no more.
        flr_NextCandidateRun(o, end + 1, &start, &end, kind);
        if (start < 0) break;
        if ((status = Append(runs, start, end)) != GX_SUCCESS) return status;
    }
    if (runs->head == nullptr) return GX_ERR_NOT_FOUND;
    if (orientation == 1 && (runs->head->x > acrossSize - 1 || runs->tail->y < 0)) return GX_ERR_UNSUITABLE;
    if (runs->head->x > 0 && (status = Append(gaps, 0, runs->head->x - 1)) != GX_SUCCESS) return status;
    for (const GX_NODE* r = runs->head; r->next != nullptr; r = r->next)
        if ((status = Append(gaps, r->y + 1, r->next->x - 1)) != GX_SUCCESS) return status;
    if (runs->tail->y < acrossSize - 1 &&
        (status = Append(gaps, runs->tail->y + 1, acrossSize - 1)) != GX_SUCCESS)
        return status;
    return GX_SUCCESS;
}

// Adds the common part of each overlapping pair: 10-50 and 40-90 give 40-50, and sharing a single
// position is enough. The output is not cleared, so callers clear a list before reusing it.
int flr_IntersectIntervals(const GX_NODELIST* a, const GX_NODELIST* b, GX_NODELIST* out) {
    for (const GX_NODE* x = a->head; x != nullptr; x = x->next) {
        for (const GX_NODE* y = b->head; y != nullptr; y = y->next) {
            if (x->y < y->x || y->y < x->x) continue;
            const int status = Append(out, std::max(x->x, y->x), std::min(x->y, y->y));
            if (status != GX_SUCCESS) return status;
        }
    }
    return GX_SUCCESS;
}

// Replaces the list with the stretches of zero counters, moved by base. Negative counters break a
// stretch as positive ones do: 0, 2, 0, 0, -1 with base 10 gives 10-10 and 12-13.
int flr_ZeroStretches(GX_NODELIST* list, int32_t base, const int16_t* counters, int32_t n) {
    gx_ClearNodeList(list);
    for (int32_t i = 0; i < n;) {
        if (counters[i] != 0) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j + 1 < n && counters[j + 1] == 0) ++j;
        const int status = Append(list, base + i, base + j);
        if (status != GX_SUCCESS) return status;
        i = j + 1;
    }
    return GX_SUCCESS;
}

// Judges a stretch by its length together with neighbours up to 3.2 mm away, so a line broken by a
// small gap isn't refused piece by piece. Sets the mark to use, and returns -27 when even the
// joined length is too short.
int flr_CheckStretchLength(int32_t c, int32_t d, const GX_NODELIST* stretches, int32_t angle,
                           const FLR_PARAMS* p, const FLR_OPTIONS* options, uint8_t orientationBit,
                           uint8_t* mark) {
    int32_t start = c, end = d;
    for (const GX_NODE* s = stretches->head; s != nullptr; s = s->next) {
        // Distances are taken from the stretch's own ends and not from the grown ones, so a
        // neighbour of a neighbour counts only if it is itself close enough.
        if (s->x > d && s->x - d <= p->iLen3p2mm) end = std::max(end, s->y);
        if (s->y < c && c - s->y <= p->iLen3p2mm) start = std::min(start, s->x);
    }
    const int32_t minimum =
        flr_ProjectedLength(options->minLength >= 0 ? options->minLength : p->iLen8mm, angle);
    if (end - start + 1 < minimum) {
        *mark = kFlrKept;
        return -27;
    }
    *mark = (options->lineKinds & orientationBit) != 0 ? kFlrLineRemoved : kFlrLineKept;
    return GX_SUCCESS;
}

int flr_SweepFreeStretches(GX_IMAGE* image, FLR_OBJECT* o, const FLR_SEGMENT_WORK* work, const FLR_PARAMS* p,
                           const FLR_OPTIONS* options, uint8_t value, GX_NODELIST* runs, GX_NODELIST* gaps,
                           int orientation) {
    const uint64_t key = GX_KEY(flr_SweepFreeStretches);
    const Frame f(image, o, orientation);
    // Nothing is filed under the local key yet, so a plain return is enough. The runs and gaps
    // lists belong to the caller.
    int status = flr_ListRunsAndGaps(o, f.acrossSize, runs, gaps, orientation);
    if (status != GX_SUCCESS) return status;
    GX_NODELIST s1, s2, c;
    for (GX_NODELIST* l : {&s1, &s2, &c}) gx_InitNodeList(l, key, GX_MODE_POOL);
    int32_t at[2];
    if (SamplePositions(runs, f.acrossSize, at) != GX_SUCCESS)
        return gx_FreeOwnerRet(GX_POOL_FLR, GX_SUCCESS, key);
    // An option below 8 mm, -1 included, has no effect on this first selection.
    const int32_t minimum = std::max(p->iLen8mm, options->minLength);
    // A stretch must be free on both sampling lines, so ink that crosses just one of them still
    // splits it.
    if ((status = CollectFree(f, at[0], value, minimum, &s1)) != GX_SUCCESS ||
        (status = CollectFree(f, at[1], value, minimum, &s2)) != GX_SUCCESS ||
        (status = flr_IntersectIntervals(&s1, &s2, &c)) != GX_SUCCESS)
        return gx_FreeOwnerRet(GX_POOL_FLR, status, key);
    gx_ClearNodeList(&s1);
    // From here s1 holds the stretches where the runs are solid, and s2 then takes over as the
    // working list.
    if ((status = KeepCovered(f, value, &c, runs, &s1)) != GX_SUCCESS)
        return gx_FreeOwnerRet(GX_POOL_FLR, status, key);
    gx_ClearNodeList(&s2);
    if ((status = flr_IntersectIntervals(&c, &s1, &s2)) != GX_SUCCESS)
        return gx_FreeOwnerRet(GX_POOL_FLR, status, key);
    status = NarrowToFree(f, gaps, &s2, value, key);
    // No stretch left is a normal outcome and ends the sweep without a change.
    if (status != GX_SUCCESS)
        return gx_FreeOwnerRet(GX_POOL_FLR, status == GX_ERR_NOT_FOUND ? 0 : status, key);
    const uint8_t bit = orientation == 1 ? kFlrKindHorizontal : kFlrKindVertical;
    for (const GX_NODE* s = s2.head; s != nullptr; s = s->next) {
        uint8_t mark = kFlrKept;
        // The whole list is passed because the neighbours of a stretch count towards its length. A
        // stretch that is too short keeps its pixels.
        if (flr_CheckStretchLength(s->x, s->y, &s2, work->angle, p, options, bit, &mark) != GX_SUCCESS)
            continue;
        for (int32_t a = s->x; a <= s->y; ++a) {
            for (int32_t across = 0; across < f.acrossSize; ++across) {
                uint8_t* px = f.At(a, across);
                // Only pixels that still carry the object's value are changed, so marks set
                // earlier and other ink in the frame stay.
                if (px != nullptr && *px == value) {
                    *px = mark;
                    ++o->recoloured;
                }
            }
        }
    }
    return gx_FreeOwnerRet(GX_POOL_FLR, GX_SUCCESS, key);
}

/*
 * Turns a 1-bit page into an 8-bit image of marks, lets the whole-image pass mark and record
 * lines, and then gives back short lines that belong to dense regular patterns. Recorded lines
 * flow into groups of touching lines, groups into frames with a direction and a box, and frames
 * into ranges of pulses that decide which lines are restored. Each stage reads what the one before
 * it stored, so their order is fixed. The lists, frames and work image are filed under one key in
 * flr_RemoveFormLines, which releases them together on success and on failure.
 */
#include "flr/flrDriver.h"

#include <algorithm>
#include <vector>

#include "core/Memory.h"
#include "core/debug.h"
#include "flr/flrCandidates.h"
#include "flr/flrLineObjects.h"
#include "flr/flrPasses.h"
#include "flr/flrSegments.h"
#include "framework/gxDebug.h"
#include "framework/gxFill.h"
#include "framework/gxGeometry.h"
#include "framework/gxImage.h"
#include "framework/gxPools.h"
#include "framework/gxSignal.h"
#include "framework/gxSlant.h"

namespace {

// The request checked and the page unpacked into an 8-bit work image of marks under `owner`.
int UnpackRequest(const uint8_t* src, int32_t width, int32_t height, uint32_t bytesPerLine,
                  uint16_t resolution, void** pDes, uint16_t* outBytesPerLine, int lineType,
                  int16_t minLength300, uint64_t owner, GX_IMAGE* work) {
    // Nothing is written through pDes or outBytesPerLine here, so a rejected request leaves the
    // caller's variables as they were.
    if (src == nullptr || pDes == nullptr || outBytesPerLine == nullptr) return GX_ERR_ARGUMENT;
    if (lineType < kFlrHorizontal || lineType > kFlrBoth || minLength300 < -1) return GX_ERR_ARGUMENT;
    if (width <= 0 || height <= 0 || resolution == 0) return GX_ERR_ARGUMENT;
    // Rounded up to whole bytes: a width of 17 needs 3.
    const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
    // The row length is handed back in 16 bits, so both the source row and the packed result row
    // must fit in 65535.
    if (bytesPerLine < rowBytes || bytesPerLine > 65535 || rowBytes > 65535) return GX_ERR_ARGUMENT;
    // Holds the pixel count to 2147483640 at most, so it still fits a signed 32-bit integer. The
    // product is formed in 64 bits because it could wrap in 32.
    if (uint64_t(width) * uint64_t(height) * 2 > 0xFFFFFFF0u) return GX_ERR_ARGUMENT;
    GX_IMAGE source{};
    // The view borrows the caller's buffer; the cast is there because GX_IMAGE has a single pixel
    // pointer type for reading and writing.
    source.pixels = const_cast<uint8_t*>(src);
    source.width = width;
    source.height = height;
    source.xRes = resolution;
    source.yRes = resolution;
    source.bits = 1;
    source.bytesPerLine = static_cast<int32_t>(bytesPerLine);
    source.owner = GX_OWNER_UNTRACKED;
    source.mode = 0;
    *work = GX_IMAGE{};
    work->owner = owner;
    work->mode = GX_MODE_POOL;
    const int status = gx_UnpackBits(GX_POOL_FLR, &source, work, width, 1);
    // Set on the work image because the later stages convert their millimetre limits to pixels
    // with its xRes.
    work->xRes = work->yRes = resolution;
    return status;
}

// Marks 0 to 32 packed black into the destination (allocated when null), rows of (width + 7) / 8 bytes.
int PackResult(const GX_IMAGE* work, void** pDes, uint16_t* outBytesPerLine, uint64_t owner) {
    const uint64_t rowBytes = (uint64_t(work->width) + 7) / 8;
    const uint64_t size = rowBytes * uint64_t(work->height);
    // Remembered before the allocation, since afterwards a block of ours and one of the caller's
    // look alike.
    const bool own = *pDes == nullptr;
    if (own) {
        *pDes = AllocateMemory(nullptr, size, 0);
        if (*pDes == nullptr) return GX_ERR_MEMORY;
    }
    const int status = gx_PackBits(GX_POOL_FLR, work->pixels, work->width, work->height,
                                   uint32_t(work->width), uint32_t(rowBytes), 0, 32, *pDes, size, 2, owner);
    // Only a block allocated here is freed and its pointer reset; a caller's block stays with the
    // caller even when packing fails.
    if (status != GX_SUCCESS && own) {
        FreeMemory(*pDes);
        *pDes = nullptr;
    }
    // The cast loses nothing, as UnpackRequest has already refused rows above 65535 bytes. The
    // length is written on success only.
    if (status == GX_SUCCESS) *outBytesPerLine = static_cast<uint16_t>(rowBytes);
    return status;
}

// Frames whose direction is near vertical are profiled along y.
bool AlongY(int32_t direction) {
    // Angles are thousandths of a degree, so 90000 is vertical. Both bounds are inclusive: 44999
    // and 135000 are profiled along x.
    return direction >= 45000 && direction <= 134999;
}

// A line's box as the segment between two corners chosen by the angle.
void Corners(const FLR_LINE& l, bool falling, GX_POINT* a, GX_POINT* b) {
    *a = falling ? GX_POINT{l.left, l.top} : GX_POINT{l.left, l.bottom};
    *b = falling ? GX_POINT{l.right, l.bottom} : GX_POINT{l.right, l.top};
}

int AddCopy(FLR_LINE_GROUP* group, const FLR_LINE& line) {
    int status = GX_SUCCESS;
    FLR_LINE* copy = flr_AddLine(GX_POOL_FLR, &group->lines, 2, 100, &status);
    if (copy == nullptr) return status;
    *copy = line;
    // The assignment also copied the link of the source list; left in place, a walk of the group
    // would run on into that list.
    copy->next = nullptr;
    return GX_SUCCESS;
}

}  // namespace

// Compares each pair of lines once and joins those whose diagonals overlap, merging two groups
// when a pair links them. The result is the connected sets of lines; a line that overlaps no other
// gets no group and so can't be restored later.
int flr_GroupLines(const FLR_LINE_LIST* lines, FLR_LIST_HEAD* groups) {
    // The pair test grows with the square of the count, 11175 pairs for 150 lines. Above that no
    // groups are made, the later stages have nothing to walk, and the recorded lines keep their
    // marks.
    if (lines->count > 150) return GX_SUCCESS;
    std::vector<const FLR_LINE*> all;
    for (const FLR_LINE* l = lines->head; l != nullptr; l = l->next) all.push_back(l);
    const size_t n = all.size();
    std::vector<FLR_LINE_GROUP*> member(n, nullptr);
    std::vector<FLR_LINE_GROUP*> spare;
    int status = GX_SUCCESS;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            // The null test matters: two lines without a group also compare equal, but still have
            // to be tested.
            if (member[i] != nullptr && member[i] == member[j]) continue;
            // Line i alone picks the diagonal and the axis for both lines, so the two segments are
            // compared on the same terms.
            const int32_t angle = all[i]->angle;
            const bool falling = angle >= 45000 && angle <= 89999;
            const int axis = falling ? 2 : 1;
            GX_POINT p, q, r, s;
            Corners(*all[i], falling, &p, &q);
            Corners(*all[j], falling, &r, &s);
            // A result other than 1 leaves the pair apart.
            if (flr_SegmentsOverlap(p, q, r, s, axis, axis, nullptr) != 1) continue;
            if (member[i] == nullptr && member[j] == nullptr) {
                FLR_LINE_GROUP* g = nullptr;
                if (!spare.empty()) {
                    // A group set aside after a merge is emptied before it is reused.
                    g = spare.back();
                    spare.pop_back();
                    flr_ClearLineList(&g->lines);
                    // A spare group was unlinked when it was merged away, so it is hung back on
                    // the tail by hand; flr_AppendGroup does this for new ones.
                    if (groups->last != nullptr) {
                        static_cast<FLR_LINE_GROUP*>(groups->last)->next = g;
                    } else {
                        groups->first = g;
                    }
                    groups->last = g;
                } else {
                    if ((status = flr_AppendGroup(groups)) != GX_SUCCESS) return status;
                    g = static_cast<FLR_LINE_GROUP*>(groups->last);
                }
                if ((status = AddCopy(g, *all[i])) != GX_SUCCESS ||
                    (status = AddCopy(g, *all[j])) != GX_SUCCESS)
                    return status;
                member[i] = member[j] = g;
            } else if (member[i] == nullptr || member[j] == nullptr) {
                // Just one of the two has a group, and the other line is copied into it.
                const size_t lone = member[i] == nullptr ? i : j;
                FLR_LINE_GROUP* g = member[i] != nullptr ? member[i] : member[j];
                if ((status = AddCopy(g, *all[lone])) != GX_SUCCESS) return status;
                member[lone] = g;
            } else {
                FLR_LINE_GROUP* keep = member[i];
                FLR_LINE_GROUP* gone = member[j];
                // The group with more lines survives. With 2 lines in i's group and 5 in j's, the
                // swap keeps j's; at equal counts the next test keeps j's as well.
                if (gone->lines.count > keep->lines.count) std::swap(keep, gone);
                if (gone->lines.count == keep->lines.count) {
                    keep = member[j];
                    gone = member[i];
                }
                if ((status = flr_MergeLineLists(&keep->lines, &gone->lines)) != GX_SUCCESS) return status;
                // Taken off the list so that no frame is built for it, but held in spare for the
                // next new group.
                flr_UnlinkGroup(groups, gone);
                spare.push_back(gone);
                // Each line of the absorbed group must point to the survivor, or later pairs would
                // be compared with, and added to, a group that is off the list.
                for (FLR_LINE_GROUP*& m : member)
                    if (m == gone) m = keep;
            }
        }
    }
    return GX_SUCCESS;
}

// Gives each group a frame holding its own copies of the lines, a direction taken from their
// median angle, and a box that reaches past the lines on both sides so that neighbouring marks
// enter the profile.
int flr_BuildGroupFrames(const GX_IMAGE* image, const FLR_LIST_HEAD* groups, FLR_LIST_HEAD* frames) {
    for (auto* g = static_cast<const FLR_LINE_GROUP*>(groups->first); g != nullptr; g = g->next) {
        std::vector<int32_t> angles;
        for (const FLR_LINE* l = g->lines.head; l != nullptr; l = l->next) angles.push_back(l->angle);
        if (angles.empty()) continue;
        std::sort(angles.begin(), angles.end());
        // The median keeps one odd angle from turning the frame; with four lines it is the third
        // smallest. Adding 450000 is a quarter turn plus two half turns, which keeps slightly
        // negative angles positive: 0 gives 90000, 90000 gives 0 and -5000 gives 85000. The frame
        // direction is thus at right angles to the lines.
        const int32_t direction = (angles[angles.size() / 2] + 450000) % 180000;
        FLR_GROUP_FRAME* f = flr_AppendGroupFrame(frames);
        if (f == nullptr) return GX_ERR_MEMORY;
        f->direction = direction;
        // The array must hold lines.count entries before the loop below fills it by index.
        if (flr_ResizeLineCopies(f, g->lines.count, frames->owner, GX_MODE_POOL) == nullptr)
            return GX_ERR_MEMORY;
        int32_t k = 0;
        bool first = true;
        for (const FLR_LINE* l = g->lines.head; l != nullptr; l = l->next, ++k) {
            f->lines[k] = *l;
            f->lines[k].next = nullptr;
            const GX_POINT corners[4] = {
                {l->left, l->top}, {l->right, l->top}, {l->left, l->bottom}, {l->right, l->bottom}};
            for (const GX_POINT& c : corners) {
                // Each corner is moved 16 units along the direction and 16 the opposite way, so
                // the box grows at both ends.
                for (int32_t turn : {0, 180000}) {
                    GX_POINT moved{};
                    gx_ProjectPoint(&c, &moved, 16, direction + turn, image->xRes);
                    // The first moved point starts both extremes, so the box doesn't depend on
                    // what a fresh frame contains.
                    if (first) {
                        f->minX = f->maxX = moved.x;
                        f->minY = f->maxY = moved.y;
                        first = false;
                    }
                    f->minX = std::min(f->minX, moved.x), f->maxX = std::max(f->maxX, moved.x);
                    f->minY = std::min(f->minY, moved.y), f->maxY = std::max(f->maxY, moved.y);
                }
            }
        }
        // Moved corners can fall off the page. The bounds are inclusive, and clamping leaves a box
        // of at least one pixel inside the image.
        f->minX = std::clamp(f->minX, 0, image->width - 1),
        f->maxX = std::clamp(f->maxX, 0, image->width - 1);
        f->minY = std::clamp(f->minY, 0, image->height - 1),
        f->maxY = std::clamp(f->maxY, 0, image->height - 1);
    }
    return GX_SUCCESS;
}

// Scans the profile once for runs at or above a threshold, chains runs of suitable width that lie
// close together, and reports a chain once it has enough pulses. Positions are inclusive indexes
// into the profile.
int flr_FindPulseRanges(const int32_t* profile, int32_t n, int32_t minWidth, int32_t maxWidth, int32_t maxGap,
                        int32_t minPulses, FLR_POINT_LIST* ranges) {
    int64_t sum = 0, positive = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (profile[i] > 0) {
            sum += profile[i];
            ++positive;
        }
    }
    // Covers an empty profile, whose pointer may be null, and keeps the division below from
    // dividing by zero.
    if (positive == 0) return GX_SUCCESS;
    // Two fifths of the mean of the positive values: 10, 20 and 30 give 2 * 60 / (5 * 3) = 8.
    // Zeros are left out so that blank stretches don't pull it down.
    const int64_t threshold = 2 * sum / (5 * positive);
    bool open = false;
    int32_t first = 0, last = 0, pulses = 0;
    FLR_RANGE* range = nullptr;
    for (int32_t i = 0; i < n;) {
        if (profile[i] < threshold) {
            ++i;
            continue;
        }
        const int32_t s = i;
        while (i < n && profile[i] >= threshold) ++i;
        const int32_t e = i - 1, width = e - s + 1;
        // A run that is too wide ends the chain, so pulses on its two sides are never counted
        // together.
        if (width > maxWidth) {
            open = false;
            continue;
        }
        // A run that is too narrow is passed over without ending the chain; its width simply
        // counts as part of the gap.
        if (width < minWidth) continue;
        // The gap counts the positions between two pulses: last 10 and s 26 give 15.
        if (open && s - last - 1 <= maxGap) {
            last = e;
            ++pulses;
        } else {
            open = true;
            first = s, last = e, pulses = 1;
            // The new chain must open its own entry; otherwise it would stretch the range of the
            // previous one.
            range = nullptr;
        }
        // The range is added when the count is first reached, dated back to the chain's first
        // pulse, and then only its end moves. With minPulses 20, the twentieth pulse creates it
        // and the twenty-first extends it.
        if (pulses >= minPulses) {
            if (range == nullptr) {
                int status = GX_SUCCESS;
                range = flr_AddPoint(ranges, 2, 5, &status);
                if (range == nullptr) return status;
                range->first = first;
            }
            range->last = last;
        }
    }
    return GX_SUCCESS;
}

// Projects the marks of each frame's box along its direction, filters the profile and stores the
// pulse ranges in the frame, together with the offsets flr_RestoreRangeLines needs to find a
// line's place in that profile.
int flr_FindGroupRanges(const GX_IMAGE* image, FLR_LIST_HEAD* frames) {
    // The offsets and ranges stay with the frames, so everything here is filed under the frames' key.
    const uint64_t key = frames->owner;
    FLR_WORKBUFS bufs;
    flr_InitWorkBufs(&bufs, key, GX_MODE_POOL);
    for (auto* f = static_cast<FLR_GROUP_FRAME*>(frames->first); f != nullptr; f = f->next) {
        const GX_REGION rect{
            f->minX, f->maxX, f->minY, f->maxY, 0, f->maxX - f->minX + 1, f->maxY - f->minY + 1};
        GX_BUF profile{nullptr, 0, 0, key, GX_MODE_POOL};
        // Set before the projection fills the buffer, so that the offsets outlive this call and go
        // with the frames.
        f->offsets.owner = key;
        f->offsets.mode = GX_MODE_POOL;
        const bool alongY = AlongY(f->direction);
        // Lines already marked as removed are projected too, since they are the very pulses looked
        // for. A near vertical direction gives a profile by y with an offset per column; otherwise
        // it runs by x with an offset per row.
        int status = alongY ? gx_SlantProjection(GX_POOL_FLR, image, &rect, f->direction,
                                                 kFlrKept | kFlrLineKept | kFlrLineRemoved, 1, nullptr,
                                                 nullptr, &profile, &f->offsets, 2)
                            : gx_SlantProjection(GX_POOL_FLR, image, &rect, f->direction,
                                                 kFlrKept | kFlrLineKept | kFlrLineRemoved, 1, &profile,
                                                 &f->offsets, nullptr, nullptr, 1);
        if (status != GX_SUCCESS) return status;
        if (profile.iDataNumber > 0) {
            status = gx_BlockFilter(GX_POOL_FLR, &profile, 6, 62, &bufs.bufs[2], &bufs.bufs[3], &bufs.bufs[4],
                                    &bufs.bufs[5], &bufs.bufs[6]);
            if (status != GX_SUCCESS) return status;
        }
        const int32_t res = image->xRes;
        // An inch is 254 tenths of a millimetre, so pulses are 0.1 to 1.5 mm wide and at most 1.5
        // mm apart. At 300 dpi the integer divisions give 1, 17 and 17 pixels, and 20 pulses are
        // needed.
        status = flr_FindPulseRanges(static_cast<const int32_t*>(profile.cpBuf), profile.iDataNumber,
                                     res / 254, 15 * res / 254, 15 * res / 254, 20, &f->ranges);
        if (status != GX_SUCCESS) return status;
    }
    return GX_SUCCESS;
}

// Finds each recoloured line's position in its frame's profile and, if that lies in a pulse range,
// turns the line back into kept ink from its seed pixel.
int flr_RestoreRangeLines(GX_IMAGE* image, const FLR_LIST_HEAD* frames) {
    const uint64_t key = GX_KEY(flr_RestoreRangeLines);
    FLR_WORKBUFS bufs;
    flr_InitWorkBufs(&bufs, key, GX_MODE_POOL);
    for (auto* f = static_cast<const FLR_GROUP_FRAME*>(frames->first); f != nullptr; f = f->next) {
        if (f->ranges.head == nullptr || f->lineCount == 0) continue;
        const bool alongY = AlongY(f->direction);
        const auto* offsets = static_cast<const int32_t*>(f->offsets.cpBuf);
        for (int32_t k = 0; k < f->lineCount; ++k) {
            const FLR_LINE& l = f->lines[k];
            // A line whose pixels were never recoloured has nothing to restore.
            if (l.recoloured == 0) continue;
            // The offsets are indexed by the coordinate the profile doesn't run along. A seed
            // outside the table gets no shift.
            const int32_t other = alongY ? l.seedX - f->minX : l.seedY - f->minY;
            const int32_t shift =
                offsets != nullptr && other >= 0 && other < f->offsets.iDataNumber ? offsets[other] : 0;
            const int32_t position = (alongY ? l.seedY - f->minY : l.seedX - f->minX) + shift;
            for (const FLR_RANGE* r = f->ranges.head; r != nullptr; r = r->next) {
                // Two pixels of slack on both sides: a range of 40 to 90 takes positions 38 to 92.
                if (position < r->first - 2 || position > r->last + 2) continue;
                GX_REGION region{};
                // Two fills are used because kFlrKept is itself in the first mask and couldn't
                // tell visited pixels from unvisited ones. Marks connected to the seed are
                // restored along with the line.
                if (gx_FillByMask(GX_POOL_FLR, image, l.seedX, l.seedY,
                                  kFlrKept | kFlrLineKept | kFlrLineRemoved, kFlrObject, &region,
                                  &bufs.bufs[0], &bufs.bufs[1]) == GX_SUCCESS)
                    gx_FillByMask(GX_POOL_FLR, image, l.seedX, l.seedY, kFlrObject, kFlrKept, &region,
                                  &bufs.bufs[0], &bufs.bufs[1]);
                // One matching range is enough; the line is already kept ink.
                break;
            }
        }
    }
    // Releases the fill buffers only; the frames are filed under the caller's key.
    return gx_FreeOwnerRet(GX_POOL_FLR, GX_SUCCESS, key);
}

int flr_RemoveFormLines(const uint8_t* src, int32_t width, int32_t height, uint32_t bytesPerLine,
                        uint16_t resolution, void** pDes, uint16_t* outBytesPerLine, int lineType,
                        int16_t minLength300) {
    gx_InitAngleConstants();
    const uint64_t key = GX_KEY(flr_RemoveFormLines);

    // Driver kinds 1 horizontal, 2 vertical, 3 both are the option bits themselves.
    FLR_OPTIONS options{
        static_cast<uint8_t>(lineType),
        minLength300 == -1 ? -1 : static_cast<int32_t>(int64_t{minLength300} * resolution / 300)};
    FLR_PARAMS params = flr_MakeParams(resolution);
    FLR_LINE_LIST* lines =
        static_cast<FLR_LINE_LIST*>(GX_ALLOC(GX_POOL_FLR, nullptr, sizeof(FLR_LINE_LIST), 0, key));
    if (lines == nullptr) return gx_FreeOwnerRet(GX_POOL_FLR, GX_ERR_MEMORY, key);
    flr_InitLineList(lines, key, GX_MODE_POOL);
    FLR_LIST_HEAD groups, frames;
    flr_InitListHead(&groups, key, GX_MODE_POOL);
    flr_InitListHead(&frames, key, GX_MODE_POOL);

    GX_IMAGE work{};
    // The options and parameters above come from unchecked arguments, so this check has to precede
    // the passes that use them.
    int status = UnpackRequest(src, width, height, bytesPerLine, resolution, pDes, outBytesPerLine, lineType,
                               minLength300, key, &work);
    if (status != GX_SUCCESS) return gx_FreeOwnerRet(GX_POOL_FLR, status, key);

    status = flr_WholeImagePass(&work, &params, &options, lines);
    if (status == GX_SUCCESS) status = flr_GroupLines(lines, &groups);
    if (status == GX_SUCCESS) status = flr_BuildGroupFrames(&work, &groups, &frames);
    if (status == GX_SUCCESS) status = flr_FindGroupRanges(&work, &frames);
    if (status == GX_SUCCESS) status = flr_RestoreRangeLines(&work, &frames);
    // Leaves before packing, so a failed pass neither allocates nor touches the destination.
    if (status != GX_SUCCESS) return gx_FreeOwnerRet(GX_POOL_FLR, status, key);

    // The result view only with image dumps on: the page's marks are kept in the debug folder.
    if ((nDebugLevel & kDebugImageDump) != 0) {
        void* view = nullptr;
        gx_DumpMarkedView(1, GX_POOL_FLR, work.pixels, &view, width, height, resolution, kFlrLineRemoved, 255,
                          500, 1, "_Result.tif", key);
    }

    // Must come before the release, which takes the work pixels with it. The packed block isn't
    // filed under the key and outlives the call.
    status = PackResult(&work, pDes, outBytesPerLine, key);
    return gx_FreeOwnerRet(GX_POOL_FLR, status, key);
}

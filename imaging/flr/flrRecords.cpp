/*
 * Prepares the working records of form-line removal and manages the storage behind its lists.
 * Lengths and options are first converted to pixels for the page's resolution, and object records
 * are set up once and then reset for reuse. Line and point lists share one chunked scheme: entries
 * fill an array inside the list first, then chained blocks, while next links keep them in
 * insertion order. A list must be initialised before anything is added, because adding checks its
 * ready mark. Each record carries an owner and a mode, and the mode selects pool or heap when
 * storage grows.
 */
#include "flr/flrRecords.h"

#include <cstring>
#include <initializer_list>

#include "core/Memory.h"
#include "framework/gxPools.h"

// Converts tenths of a millimetre to pixels, with 254 tenths to the inch. The product is taken in
// 64 bits so it cannot overflow before the division. Adding 127, half the divisor, rounds to
// nearest for non-negative input: at 300 dpi a length of 20 gives 6000 / 254 = 23 truncated, but
// 6127 / 254 = 24 rounded.
int32_t flr_Tenths(int32_t resolution, int32_t tenthsOfMm, bool round) {
    return static_cast<int32_t>((int64_t{resolution} * tenthsOfMm + (round ? 127 : 0)) / 254);
}

FLR_PARAMS flr_MakeParams(int32_t resolution) {
    auto mm = [resolution](int32_t tenths) { return flr_Tenths(resolution, tenths, false); };
    auto mmRound = [resolution](int32_t tenths) { return flr_Tenths(resolution, tenths, true); };
    FLR_PARAMS p{};
    p.iSmallObjWidth = mm(140);
    p.iSmallObjHeight = mm(140);
    p.iWholeObjMargin = mm(15);
    p.iLen2mmA = mm(20);
    p.iLen2mmB = mm(20);
    p.iMaxLineGap = mm(20);
    p.iLen1mm = mmRound(10);
    // One and a half times the rounded millimetre, with halves going up: 12 pixels give 37 / 2 =
    // 18, and 11 give 34 / 2 = 17.
    p.iThinLimit = (3 * p.iLen1mm + 1) / 2;
    p.iThinLimitPlus2 = p.iThinLimit + 2;
    p.iPercent80 = 80;
    p.iLen2mmRound = mmRound(20);
    p.iShortLine = mm(40);
    p.iLen8mm = mm(80);
    p.iLen1mmB = mmRound(10);
    p.iCount20 = 20;
    p.iLen3p2mm = mmRound(32);
    p.iAngle3200 = 3200;
    p.iAngle3600 = 3600;
    p.iPercent86 = 86;
    p.iPercent90 = 90;
    p.iPercent92 = 92;
    p.iZero = 0;
    p.iSpeckRadiusMm = 2;
    p.iMaxPartCount = 3000;
    p.iLen3mm = mm(30);
    p.iMaxMainUpper = -1;
    p.iMinMainLower = 80;
    p.iMaxSecondUpper = -1;
    p.iMinSecondLower = 80;
    p.iLineRecordMaxLen = mm(320);
    p.iLineRecordMaxWidth = mm(36);
    return p;
}

FLR_OPTIONS flr_MakeOptions(int lineKinds, int16_t length300, int32_t resolution) {
    FLR_OPTIONS o{};
    // The result is a bit mask: kind 1 sets both bits, kinds 2 and 3 set one each, and any other
    // value leaves no bit set.
    o.lineKinds = static_cast<uint8_t>(lineKinds == 1 ? 3 : lineKinds == 2 ? 1 : lineKinds == 3 ? 2 : 0);
    // Lengths arrive in pixels at 300 dpi and are rescaled, so 150 becomes 100 at 200 dpi. The
    // value -1 is a marker and must pass through unscaled; at 200 dpi the division would turn it
    // into 0.
    o.minLength = length300 == -1 ? -1 : static_cast<int32_t>(int64_t{length300} * resolution / 300);
    return o;
}

// Returns an object to its empty state between uses. Buffers only have their element count set to
// zero; their storage, owner and mode stay, so the record can be filled again without a new
// set-up.
void flr_ResetObject(FLR_OBJECT* o) {
    o->left = o->right = o->top = o->bottom = 0;
    o->count = o->width = o->height = 0;
    o->classCode = 0;
    o->thickness = 65536;
    o->recoloured = 0;
    o->borderFlags = 0;
    o->flags = 0;
    memset(o->angles, 0, sizeof o->angles);
    o->angleCount = 0;
    o->iNumOfCandidateLines_ProjectToHorAxis = o->iNumOfCandidateLines_ProjectToVerAxis = 0;
    o->strongHor = o->strongVer = 0;
    o->maxGapHor = o->minGapHor = o->maxGapVer = o->minGapVer = 0;
    o->extentX = o->extentY = 0;
    memset(o->histogram, 0, sizeof o->histogram);
    for (GX_BUF* b :
         {&o->projHor, &o->projVer, &o->filtHor, &o->filtVer, &o->rowOffsets, &o->colOffsets,
          &o->mapHor.gx_s_Buf, &o->mapVer.gx_s_Buf, &o->spare[0], &o->spare[1], &o->spare[2], &o->spare[3]})
        b->iDataNumber = 0;
}

// Overwrites the whole record, including whatever its buffers pointed to, so it belongs on a fresh
// record; use the reset for one already in use.
void flr_InitObject(FLR_OBJECT* o, uint64_t owner, int32_t mode) {
    memset(static_cast<void*>(o), 0, sizeof *o);
    for (GX_BUF* b :
         {&o->projHor, &o->projVer, &o->filtHor, &o->filtVer, &o->rowOffsets, &o->colOffsets,
          &o->mapHor.gx_s_Buf, &o->mapVer.gx_s_Buf, &o->spare[0], &o->spare[1], &o->spare[2], &o->spare[3]}) {
        // Every buffer gets its own copy of owner and mode, which the reset below leaves alone.
        b->owner = owner;
        b->mode = mode;
    }
    o->owner = owner;
    o->mode = mode;
    // Still needed after the zero fill, because the empty state has a non-zero thickness.
    flr_ResetObject(o);
}

void flr_InitListHead(FLR_LIST_HEAD* head, uint64_t owner, int32_t mode) {
    head->first = head->last = nullptr;
    head->owner = owner;
    head->mode = mode;
}

namespace {

template <typename List>
void InitChunked(List* list, uint64_t owner, int32_t mode) {
    memset(static_cast<void*>(list), 0, sizeof *list);
    // The first chunk points into the list itself, so an initialised list must stay at its
    // address: a bytewise copy would still refer to the original's inline array.
    list->first.entries = list->entries;
    list->first.capacity = List::kInline;
    list->current = &list->first;
    list->ready = 1;
    list->owner = owner;
    list->mode = mode;
}

void SetStatus(int* status, int value) {
    if (status != nullptr) *status = value;
}

void* Allocate(int pool, uint64_t owner, int32_t mode, uint64_t bytes) {
    // The pool call takes a 32-bit size, so larger requests are refused here before the cast could
    // cut them down to a small block.
    if (bytes > 0xFFFFFFF0ull) return nullptr;
    return mode == GX_MODE_POOL ? GX_ALLOC(pool, nullptr, static_cast<uint32_t>(bytes), kAllocZeroFill, owner)
                                : AllocateMemory(nullptr, bytes, kAllocZeroFill);
}

// The caller must have checked that the chunk has room, since no bound is tested here.
template <typename List, typename Entry>
Entry* TakeEntry(List* list, FLR_CHUNK* chunk) {
    Entry* e = static_cast<Entry*>(chunk->entries) + chunk->used++;
    // A chunk reused after clearing still holds old entries, and a stale next link would tie the
    // new tail to them.
    memset(static_cast<void*>(e), 0, sizeof *e);
    if (list->tail != nullptr) {
        list->tail->next = e;
    } else {
        list->head = e;
    }
    list->tail = e;
    ++list->count;
    return e;
}

// The growth rule of the structure manager over a form-line list.
template <typename Entry, typename List>
Entry* AddEntry(int pool, List* list, int32_t size, int* status) {
    if (list == nullptr || list->ready != 1) {
        SetStatus(status, GX_ERR_STATE);
        return nullptr;
    }
    FLR_CHUNK* chunk = list->current;
    while (chunk->used >= chunk->capacity && chunk->next != nullptr) chunk = chunk->next;
    // Remembering the chunk reached spares later calls from walking over the full ones again.
    list->current = chunk;
    if (chunk->used < chunk->capacity) {
        SetStatus(status, GX_SUCCESS);
        return TakeEntry<List, Entry>(list, chunk);
    }
    // Size and mode matter only once a new chunk is needed, so a bad growth value goes unnoticed
    // while there is still room.
    if (size <= 0) {
        SetStatus(status, GX_ERR_ARGUMENT);
        return nullptr;
    }
    if (list->mode != GX_MODE_POOL && list->mode != GX_MODE_HEAP) {
        SetStatus(status, GX_ERR_UNSUITABLE);
        return nullptr;
    }
    auto* fresh = static_cast<FLR_CHUNK*>(Allocate(pool, list->owner, list->mode, sizeof(FLR_CHUNK)));
    if (fresh == nullptr) {
        SetStatus(status, GX_ERR_MEMORY);
        return nullptr;
    }
    // The chunk is linked before its entries exist. If that second allocation fails, it stays in
    // the chain with capacity 0, and a later call finds it full and chains another one behind it.
    chunk->next = fresh;
    list->current = fresh;
    fresh->entries = Allocate(pool, list->owner, list->mode, uint64_t(size) * sizeof(Entry));
    if (fresh->entries == nullptr) {
        SetStatus(status, GX_ERR_MEMORY);
        return nullptr;
    }
    fresh->capacity = static_cast<uint32_t>(size);
    SetStatus(status, GX_SUCCESS);
    return TakeEntry<List, Entry>(list, fresh);
}

}  // namespace

void flr_InitLineList(FLR_LINE_LIST* list, uint64_t owner, int32_t mode) {
    InitChunked(list, owner, mode);
}

void flr_InitPointList(FLR_POINT_LIST* list, uint64_t owner, int32_t mode) {
    InitChunked(list, owner, mode);
}

// Selector 2 fixes the growth at 100 lines and ignores the growth argument; any other selector
// uses the argument as the size of the next chunk.
FLR_LINE* flr_AddLine(int pool, FLR_LINE_LIST* list, int selector, int32_t growth, int* status) {
    return AddEntry<FLR_LINE>(pool, list, selector == 2 ? 100 : growth, status);
}

FLR_RANGE* flr_AddPoint(FLR_POINT_LIST* list, int selector, int32_t growth, int* status) {
    return AddEntry<FLR_RANGE>(GX_POOL_FLR, list, selector == 2 ? 5 : growth, status);
}

// Empties the list but keeps its chunks. Going back to the first chunk lets later additions refill
// the whole chain before allocating, and entry pointers handed out earlier will then refer to
// reused slots.
void flr_ClearLineList(FLR_LINE_LIST* list) {
    list->head = list->tail = nullptr;
    list->count = 0;
    for (FLR_CHUNK* c = &list->first; c != nullptr; c = c->next) c->used = 0;
    list->current = &list->first;
}

// Appends copies of the source lines in order. The lists must be distinct, as the loop would
// otherwise keep meeting the lines it has just added. On failure the target keeps the lines copied
// so far.
int flr_MergeLineLists(FLR_LINE_LIST* target, const FLR_LINE_LIST* source) {
    int status = GX_SUCCESS;
    for (const FLR_LINE* s = source->head; s != nullptr; s = s->next) {
        FLR_LINE* t = flr_AddLine(GX_POOL_FLR, target, 2, 100, &status);
        if (t == nullptr) return status;
        // The structure copy also overwrites the link, which would lead the target's chain into
        // the source list, so the target's own link is saved and put back.
        FLR_LINE* next = t->next;
        *t = *s;
        t->next = next;
    }
    return GX_SUCCESS;
}

int flr_AppendGroup(FLR_LIST_HEAD* head) {
    auto* g = static_cast<FLR_LINE_GROUP*>(
        GX_ALLOC(GX_POOL_FLR, nullptr, sizeof(FLR_LINE_GROUP), kAllocZeroFill, head->owner));
    if (g == nullptr) return GX_ERR_MEMORY;
    flr_InitLineList(&g->lines, head->owner, head->mode);
    if (head->last != nullptr) {
        static_cast<FLR_LINE_GROUP*>(head->last)->next = g;
    } else {
        head->first = g;
    }
    head->last = g;
    return GX_SUCCESS;
}

// Takes a group off the list without freeing it, so the caller still holds it. A group that is not
// on the list, or a null one, gives GX_ERR_UNSUITABLE and changes nothing.
int flr_UnlinkGroup(FLR_LIST_HEAD* head, FLR_LINE_GROUP* group) {
    FLR_LINE_GROUP* before = nullptr;
    auto* g = static_cast<FLR_LINE_GROUP*>(head->first);
    while (g != nullptr && g != group) {
        before = g;
        g = g->next;
    }
    if (g == nullptr) return GX_ERR_UNSUITABLE;
    if (before == nullptr) {
        head->first = g->next;
    } else {
        before->next = g->next;
    }
    // Removing the tail moves last back one group; for a sole group that is null, matching the
    // null first.
    if (head->last == g) head->last = before;
    g->next = nullptr;
    return GX_SUCCESS;
}

// Links the frame in only after it is fully set up; when allocation fails the list is unchanged
// and null is returned.
FLR_GROUP_FRAME* flr_AppendGroupFrame(FLR_LIST_HEAD* head) {
    auto* f = static_cast<FLR_GROUP_FRAME*>(
        head->mode == GX_MODE_POOL
            ? GX_ALLOC(GX_POOL_FLR, nullptr, sizeof(FLR_GROUP_FRAME), kAllocZeroFill, head->owner)
            : AllocateMemory(nullptr, sizeof(FLR_GROUP_FRAME), kAllocZeroFill));
    if (f == nullptr) return nullptr;
    flr_InitPointList(&f->ranges, head->owner, GX_MODE_POOL);
    f->offsets.owner = head->owner;
    f->offsets.mode = head->mode;
    if (head->last != nullptr) {
        static_cast<FLR_GROUP_FRAME*>(head->last)->next = f;
    } else {
        head->first = f;
    }
    head->last = f;
    return f;
}

// Resizes the frame's line array, passing the existing block to the allocator. The mode must be
// the one the block was allocated with, since it also selects how the block is freed. An unknown
// mode returns null and leaves the frame as it was.
FLR_LINE* flr_ResizeLineCopies(FLR_GROUP_FRAME* frame, int32_t count, uint64_t owner, int32_t mode) {
    if (mode != GX_MODE_POOL && mode != GX_MODE_HEAP) return nullptr;
    const uint64_t bytes = uint64_t(count < 0 ? 0 : count) * sizeof(FLR_LINE);
    void* fresh = bytes > 0xFFFFFFF0ull  ? nullptr
                  : mode == GX_MODE_POOL ? GX_ALLOC(GX_POOL_FLR, frame->lines, static_cast<uint32_t>(bytes),
                                                    kAllocZeroFill, owner)
                                         : AllocateMemory(frame->lines, bytes, kAllocZeroFill);
    // A failed resize, including a size over the limit, releases the old array and empties the
    // frame, so null here means the earlier lines are gone too.
    if (fresh == nullptr) {
        if (frame->lines != nullptr) {
            if (mode == GX_MODE_POOL) {
                gx_FreeBlock(GX_POOL_FLR, frame->lines);
            } else {
                FreeMemory(frame->lines);
            }
        }
        frame->lines = nullptr;
        frame->lineCount = 0;
        return nullptr;
    }
    frame->lines = static_cast<FLR_LINE*>(fresh);
    frame->lineCount = count;
    return frame->lines;
}

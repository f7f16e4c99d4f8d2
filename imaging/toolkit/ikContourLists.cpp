// The toolkit's contour lists: a memory pool of large blocks, a tracer that files the outer (kind 1) and hole
// (kind 5) contours of a mask as records of two doubly linked lists, and the records' removal, boxes and
// drawing. Points are pixels of the mask, x right and y down; directions 0 up-left to 7 left, clockwise.
#include <cstring>

#include "core/Memory.h"
#include "core/MooreFollow.h"
#include "toolkit/ikToolkit.h"

namespace {

// Traces the object pixels of a byte mask into contours and keeps the result in one caller-held
// IKContourLists. A trace marks a work mask with a one-pixel border, sizes one shared point
// buffer, then scans for contour starts; a walk writes its points straight into that buffer and a
// pooled record refers to them. The state is initialised first, may be traced repeatedly, and is
// freed last. A new trace empties the lists, the pool and the point count, so records of an
// earlier trace must not be used after it.
constexpr int32_t kDefaultPoolBlock = 26214400;
constexpr int32_t kListsPoolBlock = 131072;
constexpr uint8_t kObject = 1;
constexpr uint8_t kTraced = 2;

void Append(IKPool* pool, IKPoolBlock* block) {
    if (pool->tail != nullptr) {
        pool->tail->next = block;
    } else {
        pool->head = block;
    }
    pool->tail = block;
}

// A block record with `bytes` of storage, neither zero-filled; null when either allocation fails.
IKPoolBlock* NewBlock(int32_t bytes) {
    auto* block = static_cast<IKPoolBlock*>(AllocateMemory(nullptr, sizeof(IKPoolBlock), 0));
    auto* data = static_cast<uint8_t*>(AllocateMemory(nullptr, uint64_t(bytes > 0 ? bytes : 0), 0));
    // A null data pointer is a failure only when bytes were asked for; an empty block is valid.
    if (block == nullptr || (data == nullptr && bytes > 0)) {
        FreeMemory(block);
        FreeMemory(data);
        return nullptr;
    }
    *block = IKPoolBlock{data, 0, bytes, 0, nullptr};
    return block;
}

// Advances the cursor without a check, so the caller must have tested Fits or made the block at
// least this large. Offsets are not rounded: alignment follows from the sizes served before.
uint8_t* Serve(IKPoolBlock* block, int32_t size) {
    uint8_t* p = block->data + block->used;
    block->used += size;
    ++block->live;
    return p;
}

bool Fits(const IKPoolBlock* block, int32_t size) {
    // The comparison is strict, so a request that would fill the block exactly is refused: with
    // 131000 of 131072 bytes used, 71 more fit and 72 do not.
    return int64_t(block->used) + size < block->capacity;
}

// The walk of ikFollowContour over a flag mask by linear index: examined pixels get the traced flag.
class FlagWalker {
  public:
    FlagWalker(int64_t start, uint8_t* flags, int32_t rowLength, const int32_t* offsets, IKPoint* out)
        : start_(start), flags_(flags), rowLength_(rowLength), offsets_(offsets), out_(out) {}

    int64_t Start() const { return start_; }
    bool Object(int64_t at, int32_t d, bool onStart) const {
        uint8_t& f = flags_[at + offsets_[d]];
        // Background pixels get the flag too, which later keeps Scan from starting a hole on them.
        if (!onStart) f |= kTraced;
        return (f & kObject) != 0;
    }
    int64_t Step(int64_t at, int32_t d) const { return at + offsets_[d]; }
    int64_t Write(int64_t at) {
        out_[written_++] = IKPoint{int32_t(at % rowLength_), int32_t(at / rowLength_)};
        return 0;
    }
    int32_t written() const { return written_; }

  private:
    int64_t start_;
    uint8_t* flags_;
    int32_t rowLength_;
    const int32_t* offsets_;
    IKPoint* out_;
    int32_t written_ = 0;
};

IKContourList& ListOf(IKContourLists* lists, uint8_t kind) {
    // Every kind other than 1 lands in the hole list.
    return kind == 1 ? lists->outer : lists->holes;
}

// One trace of a mask into a state: work mask marked, point buffer sized, lists reset, contours filed.
class ListTracer {
  public:
    ListTracer(const uint8_t* mask, int32_t width, int32_t height, uint8_t bits, IKContourLists* state)
        : mask_(mask), w_(width), h_(height), bits_(bits), s_(state), stride_(int64_t(width) + 2) {}

    int32_t Run() {
        if (!PrepareWorkMask()) return kIKNoMemory;
        const int64_t marked = Mark();
        if (!PreparePoints(marked)) return kIKNoMemory;
        s_->pointsUsed = 0;
        s_->outer = IKContourList{};
        s_->holes = IKContourList{};
        // The records live in the pool, so it may be emptied only together with the lists above.
        // Its blocks are kept and served again.
        ikPoolReset(&s_->pool);
        ikNeighbourOffsets(int32_t(stride_), offsets_);
        if (!Scan()) return kIKNoMemory;
        // Takes the border off in the shared buffer, which the records see through their pointers.
        // For a mask 4 wide the stride is 6, so pixel (0, 0) sits at index 7, is written as (1, 1)
        // and ends as (0, 0).
        for (int32_t i = 0; i < s_->pointsUsed; ++i) {
            --s_->points[i].x;
            --s_->points[i].y;
        }
        return kIKOk;
    }

  private:
    bool PrepareWorkMask() {
        const int64_t bytes = stride_ * (int64_t(h_) + 2);
        // Only the area has to suffice, as the stride comes from the new mask: a 12 × 10 buffer of
        // 120 bytes also serves a 5 × 13 mask, which needs 7 × 15 = 105.
        if (s_->workMask != nullptr && int64_t(s_->workMaskWidth) * s_->workMaskHeight >= bytes) {
            std::memset(s_->workMask, 0, size_t(bytes));
            return true;
        }
        FreeMemory(s_->workMask);
        // Cleared before the allocation, so that a failure leaves no size behind for a buffer that
        // is gone.
        s_->workMaskWidth = s_->workMaskHeight = 0;
        s_->workMask = static_cast<uint8_t*>(AllocateMemory(nullptr, uint64_t(bytes), kAllocZeroFill));
        if (s_->workMask == nullptr) return false;
        s_->workMaskWidth = int32_t(stride_);
        s_->workMaskHeight = h_ + 2;
        return true;
    }

    int64_t Mark() {
        int64_t marked = 0;
        for (int64_t y = 0; y < h_; ++y) {
            for (int64_t x = 0; x < w_; ++x) {
                const uint8_t v = mask_[y * w_ + x];
                // With bits set, one common bit is enough: for bits 4, value 6 is object and 3 is
                // not. With bits 0 the zero bytes are the object.
                if (bits_ != 0 ? (v & bits_) != 0 : v == 0) {
                    s_->workMask[(y + 1) * stride_ + x + 1] = kObject;
                    ++marked;
                }
            }
        }
        return marked;
    }

    bool PreparePoints(int64_t marked) {
        // More than one point per object pixel, since a walk can pass a pixel repeatedly and also
        // writes its closing point.
        const int64_t room = 4 * marked;
        if (room <= s_->pointCapacity) return true;
        FreeMemory(s_->points);
        s_->pointCapacity = 0;
        s_->points = static_cast<IKPoint*>(AllocateMemory(nullptr, uint64_t(room) * sizeof(IKPoint), 0));
        if (s_->points == nullptr) return false;
        s_->pointCapacity = int32_t(room);
        return true;
    }

    bool Scan() {
        uint8_t* m = s_->workMask;
        for (int64_t y = 1; y <= h_; ++y) {
            for (int64_t x = 1; x <= w_; ++x) {
                const int64_t i = y * stride_ + x;
                if ((m[i] & kObject) == 0) continue;
                // An outer contour starts at an unflagged object pixel with no object above it,
                // and direction 1 is that upper neighbour. Pixels flagged by an earlier walk do
                // not start another one here.
                if ((m[i] & kTraced) == 0 && (m[i - stride_] & kObject) == 0 && !File(x, y, 1, 1))
                    return false;
                // Tested after the outer walk, whose flags it must see, but not instead of it: one
                // pixel can start both contours. Direction 5 is the pixel below, which must be
                // unflagged background.
                if ((m[i + stride_] & (kObject | kTraced)) == 0 && !File(x, y, 5, 5)) return false;
            }
        }
        return true;
    }

    bool File(int64_t x, int64_t y, int32_t direction, uint8_t kind) {
        IKPoint* at = s_->points + s_->pointsUsed;
        const int32_t count =
            ikFollowContour(int32_t(x), int32_t(y), direction, s_->workMask, int32_t(stride_), offsets_, at);
        if (count <= 0) return true;
        if (ikAppendContourRecord(at, count, kind, s_) != kIKOk) return false;
        // The closing point lies beyond count, so the next contour overwrites it.
        s_->pointsUsed += count;
        return true;
    }

    const uint8_t* mask_;
    int32_t w_, h_;
    uint8_t bits_;
    IKContourLists* s_;
    int64_t stride_;
    int32_t offsets_[8] = {};
};

}  // namespace

// Drops head and tail without freeing them, so it suits a new pool or one just emptied by
// ikPoolFree.
void ikPoolInit(IKPool* pool, int32_t blockSize) {
    pool->head = pool->tail = nullptr;
    pool->blockSize = blockSize > 0 ? blockSize : kDefaultPoolBlock;
}

// Frees no block, but ends the life of everything served from them.
void ikPoolReset(IKPool* pool) {
    for (IKPoolBlock* b = pool->head; b != nullptr; b = b->next) {
        b->used = 0;
        b->live = 0;
        if (b->data == nullptr) b->capacity = 0;
    }
}

// Finds the block by address and lowers its live count. Space comes back only when the count
// reaches 0: of three records in a block, releasing two leaves the cursor alone, and the third
// rewinds it to the start. Addresses outside the used part of the blocks are ignored.
void ikPoolRelease(IKPool* pool, const void* pointer) {
    if (pointer == nullptr) return;
    const auto* p = static_cast<const uint8_t*>(pointer);
    for (IKPoolBlock* b = pool->head; b != nullptr; b = b->next) {
        if (b->live > 0 && b->data != nullptr && b->data <= p && p < b->data + b->used) {
            if (--b->live == 0) b->used = 0;
            return;
        }
    }
}

void* ikPoolAlloc(IKPool* pool, int32_t size) {
    if (pool->tail != nullptr && Fits(pool->tail, size)) return Serve(pool->tail, size);
    for (IKPoolBlock* b = pool->head; b != nullptr && b != pool->tail; b = b->next) {
        if (Fits(b, size)) return Serve(b, size);
    }
    // A request above blockSize gets a block of exactly its own size, served without asking Fits.
    IKPoolBlock* block = NewBlock(size > pool->blockSize ? size : pool->blockSize);
    if (block == nullptr) return nullptr;
    Append(pool, block);
    return Serve(block, size);
}

int32_t ikPoolAddBlock(IKPool* pool, int32_t size) {
    IKPoolBlock* block = NewBlock(size);
    if (block == nullptr) return kIKNoMemory;
    // As the new tail, this block is the first one ikPoolAlloc tries.
    Append(pool, block);
    return kIKOk;
}

// Leaves head and tail pointing at freed blocks, so the pool must be initialised again before
// further use.
void ikPoolFree(IKPool* pool) {
    for (IKPoolBlock* b = pool->head; b != nullptr;) {
        IKPoolBlock* next = b->next;
        FreeMemory(b->data);
        FreeMemory(b);
        b = next;
    }
}

// Overwrites the state without freeing what it held. The sizes only reserve room: a trace replaces
// either buffer when it is too small.
int32_t ikInitContourLists(IKContourLists* state, int32_t pointCapacity, int32_t width, int32_t height) {
    *state = IKContourLists{};
    if (pointCapacity > 0) {
        state->points =
            static_cast<IKPoint*>(AllocateMemory(nullptr, uint64_t(pointCapacity) * sizeof(IKPoint), 0));
        if (state->points == nullptr) return kIKNoMemory;
        state->pointCapacity = pointCapacity;
    }
    if (int64_t(width) * height > 0) {
        const uint64_t bytes = uint64_t(int64_t(width) + 2) * uint64_t(int64_t(height) + 2);
        // Not zero-filled, because PrepareWorkMask clears the part it uses.
        state->workMask = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
        if (state->workMask == nullptr) {
            FreeMemory(state->points);
            *state = IKContourLists{};
            return kIKNoMemory;
        }
        state->workMaskWidth = width + 2;
        state->workMaskHeight = height + 2;
    }
    ikPoolInit(&state->pool, kListsPoolBlock);
    return kIKOk;
}

int32_t ikFreeContourLists(IKContourLists* state) {
    FreeMemory(state->points);
    FreeMemory(state->workMask);
    ikPoolFree(&state->pool);
    *state = IKContourLists{};
    return kIKOk;
}

int32_t ikTraceContours(const uint8_t* mask, int32_t width, int32_t height, uint8_t bits,
                        IKContourLists* state) {
    return ListTracer(mask, width, height, bits, state).Run();
}

int32_t ikFollowContour(int32_t x, int32_t y, int32_t startDirection, uint8_t* flags, int32_t rowLength,
                        const int32_t* offsets, IKPoint* out) {
    FlagWalker walker(int64_t(y) * rowLength + x, flags, rowLength, offsets, out);
    // The mask keeps the direction within the eight entries of offsets.
    const int64_t r = MooreFollow(walker, startDirection & 7);
    // The closing return to the start pixel is written but not counted.
    return r == 1 ? walker.written() - 1 : 1;
}

// Stores the pointer, not the points, so they must outlive the record. Pool memory is not cleared:
// the box fields mean nothing until ikContourRecordBounds has set them.
int32_t ikAppendContourRecord(IKPoint* points, int32_t count, int32_t kind, IKContourLists* state) {
    auto* record = static_cast<IKContourRecord*>(ikPoolAlloc(&state->pool, int32_t(sizeof(IKContourRecord))));
    if (record == nullptr) return kIKNoMemory;
    IKContourList& list = ListOf(state, uint8_t(kind & 0xFF));
    record->older = list.newest;
    record->newer = nullptr;
    if (list.newest != nullptr) {
        list.newest->newer = record;
    } else {
        list.oldest = record;
    }
    list.newest = record;
    ++list.count;
    record->points = points;
    record->pointCount = count;
    record->kind = uint8_t(kind & 0xFF);
    return kIKOk;
}

// The record must be linked in the list its kind selects, or that list's ends and count go wrong.
// Its points stay in the shared buffer.
void ikRemoveContourRecord(IKContourRecord* record, IKContourLists* lists) {
    IKContourList& list = ListOf(lists, record->kind);
    if (record->older != nullptr) {
        record->older->newer = record->newer;
    } else {
        list.oldest = record->newer;
    }
    if (record->newer != nullptr) {
        record->newer->older = record->older;
    } else {
        list.newest = record->older;
    }
    --list.count;
    // Comes last because the links are read above, and the record's memory may be served again
    // from here on.
    ikPoolRelease(&lists->pool, record);
}

// Handles the outer list only. Right and bottom are inclusive: x from 2 to 5 gives width 4 and
// centre (2 + 5) >> 1 = 3.
void ikContourRecordBounds(IKContourLists* lists) {
    for (IKContourRecord* r = lists->outer.oldest; r != nullptr; r = r->newer) {
        if (r->pointCount < 1) continue;
        int32_t left = r->points[0].x, right = left, top = r->points[0].y, bottom = top;
        for (int32_t i = 1; i < r->pointCount; ++i) {
            const IKPoint& p = r->points[i];
            if (p.x < left) left = p.x;
            if (p.x > right) right = p.x;
            if (p.y < top) top = p.y;
            if (p.y > bottom) bottom = p.y;
        }
        r->left = left;
        r->top = top;
        r->right = right;
        r->bottom = bottom;
        r->centreX = (left + right) >> 1;
        r->centreY = (top + bottom) >> 1;
        r->width = right - left + 1;
        r->height = bottom - top + 1;
    }
}

void ikDrawContourLists(uint8_t* rgb, int32_t width, int32_t /*height*/, const uint8_t first[3],
                        const uint8_t second[3], const IKContourLists* lists) {
    const IKContourList* order[2] = {&lists->outer, &lists->holes};
    const uint8_t* colours[2] = {first, second};
    for (int k = 0; k < 2; ++k) {
        for (const IKContourRecord* r = order[k]->oldest; r != nullptr; r = r->newer) {
            for (int32_t i = 0; i < r->pointCount; ++i) {
                // Nothing is clipped, so the points must lie inside the picture, whose rows are
                // width × 3 bytes.
                uint8_t* p = rgb + (int64_t(r->points[i].y) * width + r->points[i].x) * 3;
                // OR mixes the colours where contours share a pixel: 255, 0, 0 and 0, 255, 0 give
                // 255, 255, 0.
                for (int c = 0; c < 3; ++c) p[c] |= colours[k][c];
            }
        }
    }
}

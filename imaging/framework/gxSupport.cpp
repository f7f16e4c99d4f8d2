/*
 * Gets memory for the growable and plain output buffers of the gx_ modules from a pool or from
 * AllocateMemory. GrowBuffer and GrowBufferInPool both end in Grow, which keeps a block that is
 * already large enough and re-allocates a smaller one. PlainArray wraps a caller's slot and
 * capacity in a temporary GX_BUF to reach the same path. On failure the caller's pointer and
 * capacity keep their previous values.
 */
#include "framework/gxSupport.h"

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "framework/gxPools.h"

namespace {

// Room a pool block keeps for its link word.
constexpr uint64_t kLargest = kMaxBlockSize - 8;

Growth Grow(int pool, GX_BUF* buffer, uint64_t bytes, uint32_t flags, bool pooled) {
    // The sign test comes first because the cast would turn a capacity of -1 into a huge one. A
    // null block is allocated even for a request of zero bytes.
    if (buffer->capacity >= 0 && uint64_t(buffer->capacity) >= bytes && buffer->cpBuf != nullptr) {
        return Growth::kOk;
    }
    // The capacity is kept in an int32_t, so a larger size could not be recorded.
    if (bytes > kLargest || bytes > uint64_t(INT32_MAX)) return Growth::kMemory;
    void* block = pooled ? GX_ALLOC(pool, buffer->cpBuf, static_cast<uint32_t>(bytes), flags, buffer->owner)
                         : AllocateMemory(buffer->cpBuf, bytes, flags);
    if (block == nullptr) return Growth::kMemory;
    buffer->cpBuf = block;
    buffer->capacity = static_cast<int32_t>(bytes);
    return Growth::kOk;
}

}  // namespace

Growth GrowBuffer(int pool, GX_BUF* buffer, uint64_t bytes, uint32_t flags) {
    // Another mode cannot grow but is accepted while it holds enough: with a capacity of 100, a
    // request for 80 gives kOk and one for 120 kBadMode.
    if (buffer->mode != GX_MODE_POOL && buffer->mode != GX_MODE_HEAP) {
        if (buffer->capacity >= 0 && uint64_t(buffer->capacity) >= bytes && buffer->cpBuf != nullptr) {
            return Growth::kOk;
        }
        return Growth::kBadMode;
    }
    return Grow(pool, buffer, bytes, flags, buffer->mode == GX_MODE_POOL);
}

int GrowthStatus(Growth growth, int badMode) {
    switch (growth) {
        case Growth::kOk:
            return GX_SUCCESS;
        case Growth::kMemory:
            return GX_ERR_MEMORY;
        case Growth::kBadMode:
            break;
    }
    return badMode;
}

Growth GrowBufferInPool(int pool, GX_BUF* buffer, uint64_t bytes, uint32_t flags) {
    return Grow(pool, buffer, bytes, flags, true);
}

void* SlotBlock(int pool, void** slot, uint64_t bytes, uint32_t flags, uint64_t owner) {
    // The size counts for an empty slot only; the caller must know that a block already there is
    // large enough.
    if (*slot != nullptr) return *slot;
    if (bytes > kLargest) return nullptr;
    void* block = owner == GX_OWNER_UNTRACKED
                      ? AllocateMemory(nullptr, bytes, flags)
                      : GX_ALLOC(pool, nullptr, static_cast<uint32_t>(bytes), flags, owner);
    *slot = block;
    return block;
}

bool AreaBytes(int64_t width, int64_t height, uint64_t* bytes) {
    if (width < 0 || height < 0) return false;
    return MulSize(uint64_t(width), uint64_t(height), bytes) && *bytes <= kLargest;
}

int PlainArray(int pool, void** slot, int32_t* capacity, int mode, uint64_t bytes, uint64_t owner,
               uint64_t scratchKey, int shortStatus, void** out) {
    *out = nullptr;
    switch (mode) {
        case 1: {
            if (slot == nullptr || capacity == nullptr) return GX_ERR_ARGUMENT;
            // A block that is already large enough comes back with its old contents, since the
            // zero fill is passed to the allocation alone.
            GX_BUF buffer{*slot, *capacity, 0, owner, GX_MODE_POOL};
            if (GrowBufferInPool(pool, &buffer, bytes, kAllocZeroFill) != Growth::kOk) return GX_ERR_MEMORY;
            *slot = buffer.cpBuf;
            *capacity = buffer.capacity;
            *out = buffer.cpBuf;
            return GX_SUCCESS;
        }
        case 2:
        case 4:
            if (slot == nullptr || capacity == nullptr || *slot == nullptr) return GX_ERR_ARGUMENT;
            if (*capacity < 0 || uint64_t(*capacity) < bytes) return shortStatus;
            *out = *slot;
            return GX_SUCCESS;
        case 8:
            // Slot and capacity are not touched in this mode and may be null; the block is reached
            // through *out and released by its scratch key.
            if (bytes > kLargest) return GX_ERR_MEMORY;
            *out = GX_ALLOC(pool, nullptr, static_cast<uint32_t>(bytes), kAllocZeroFill, scratchKey);
            return *out != nullptr ? GX_SUCCESS : GX_ERR_MEMORY;
        default:
            return GX_ERR_ARGUMENT;
    }
}

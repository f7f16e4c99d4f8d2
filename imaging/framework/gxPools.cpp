/*
 * Files heap blocks in numbered pools so that work memory can be released in bulk. A pool is a
 * list of threads, a thread holds a list of owner keys, and a key holds a chain of blocks;
 * gx_Alloc files a block under the calling thread and key, and gx_FreeBlock or gx_FreeOwner takes
 * it out again. One mutex per pool guards these lists. Built on this are the buffer and image
 * copies and a free list of equal-sized elements, whose memory comes from pool blocks of the
 * calling thread and whose own links are not locked.
 */
#include "framework/gxPools.h"

#include <malloc.h>
#include <pthread.h>

#include <cstring>
#include <mutex>

#include "core/ImageSize.h"
#include "core/Memory.h"

namespace {

// A block is one link word (the owner's next older block) followed by the payload.
struct BlockHead {
    BlockHead* next;
};

// Largest payload: the block with its link word must fit the allocator's limit.
constexpr uint64_t kMaxPayload = kMaxBlockSize - sizeof(BlockHead);

struct OwnerEntry {
    uint64_t key;
    // New blocks are pushed here at the front, so the chain runs from newest to oldest.
    BlockHead* newest;
    OwnerEntry* next;
};

// Blocks are filed per thread first, so two threads that use the same key do not release each
// other's blocks.
struct ThreadEntry {
    uint64_t thread;
    OwnerEntry* owners;
    ThreadEntry* next;
};

// Guarded by the mutex of the same index. The helpers below take no lock themselves; a caller that
// touches a live list must hold it, and just once, since std::mutex is not recursive.
ThreadEntry* pools[GX_POOL_COUNT] = {};
std::mutex poolLocks[GX_POOL_COUNT];

bool ValidPool(int pool) {
    return pool >= 0 && pool < GX_POOL_COUNT;
}

uint64_t ThisThread() {
    return static_cast<uint64_t>(pthread_self());
}

// Valid for reading only on a payload that gx_Alloc filed in a pool; an untracked block has no
// link word in front of it.
BlockHead* HeadOf(void* payload) {
    return static_cast<BlockHead*>(payload) - 1;
}

void* PayloadOf(BlockHead* head) {
    return head + 1;
}

// Threads are told apart by their pthread id. POSIX may give a new thread the id of an ended one,
// which then finds the entry that one left here.
ThreadEntry* FindThread(int pool, uint64_t thread) {
    for (ThreadEntry* t = pools[pool]; t != nullptr; t = t->next) {
        if (t->thread == thread) return t;
    }
    return nullptr;
}

OwnerEntry* FindOwner(ThreadEntry* thread, uint64_t key) {
    for (OwnerEntry* o = thread->owners; o != nullptr; o = o->next) {
        if (o->key == key) return o;
    }
    return nullptr;
}

void FreeChain(BlockHead* block) {
    while (block != nullptr) {
        // Read before the free, because the link word is part of the block.
        BlockHead* next = block->next;
        FreeMemory(block);
        block = next;
    }
}

void FreeOwnerEntry(OwnerEntry* owner) {
    FreeChain(owner->newest);
    // Entries come from AllocateMemoryInternal and go back through its counterpart, while the
    // blocks they list use FreeMemory.
    FreeMemoryInternal(owner);
}

void FreeThreadEntry(ThreadEntry* thread) {
    OwnerEntry* owner = thread->owners;
    while (owner != nullptr) {
        OwnerEntry* next = owner->next;
        FreeOwnerEntry(owner);
        owner = next;
    }
    FreeMemoryInternal(thread);
}

void FreeThreadList(ThreadEntry* thread) {
    while (thread != nullptr) {
        ThreadEntry* next = thread->next;
        FreeThreadEntry(thread);
        thread = next;
    }
}

// The owner entry of (calling thread, key), created when missing; null when memory fails.
OwnerEntry* OwnerFor(int pool, uint64_t key) {
    const uint64_t self = ThisThread();
    ThreadEntry* thread = FindThread(pool, self);
    if (thread == nullptr) {
        thread =
            static_cast<ThreadEntry*>(AllocateMemoryInternal(nullptr, sizeof(ThreadEntry), kAllocZeroFill));
        if (thread == nullptr) return nullptr;
        // The entry stays in the pool even if creating the owner entry below fails; an entry
        // without owners is valid.
        thread->thread = self;
        thread->next = pools[pool];
        pools[pool] = thread;
    }
    OwnerEntry* owner = FindOwner(thread, key);
    if (owner == nullptr) {
        owner = static_cast<OwnerEntry*>(AllocateMemoryInternal(nullptr, sizeof(OwnerEntry), kAllocZeroFill));
        if (owner == nullptr) return nullptr;
        owner->key = key;
        owner->next = thread->owners;
        thread->owners = owner;
    }
    return owner;
}

// Replaces `from` by `to` in the owner's chain; false when `from` is not in it.
bool ReplaceInChain(OwnerEntry* owner, const BlockHead* from, BlockHead* to) {
    if (owner->newest == from) {
        owner->newest = to;
        return true;
    }
    for (BlockHead* b = owner->newest; b != nullptr; b = b->next) {
        // The link is compared before it is followed: `from` may already be released by the
        // re-allocation, so only its address is used and its memory is not read.
        if (b->next == from) {
            b->next = to;
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// Counted per thread, so one thread does not see the failures of another.
thread_local uint32_t tFailedAllocations = 0;

void* Failed() {
    ++tFailedAllocations;
    return nullptr;
}

}  // namespace

uint32_t gx_FailedAllocations() {
    return tFailedAllocations;
}

void* gx_Alloc(int pool, void* old, uint32_t size, uint32_t flags, uint64_t owner, int /*line*/,
               const char* /*file*/) {
    // Untracked blocks get no link word and join no chain, so neither gx_FreeOwner nor
    // gx_FreeBlock releases them; the pool index is not looked at.
    if (owner == GX_OWNER_UNTRACKED) {
        void* p = AllocateMemory(old, size, flags);
        return p != nullptr ? p : Failed();
    }
    if (!ValidPool(pool)) return nullptr;
    std::lock_guard<std::mutex> lock(poolLocks[pool]);
    BlockHead* oldHead = old != nullptr ? HeadOf(old) : nullptr;
    // Saved now, since the old head cannot be read once the re-allocation has moved the block.
    BlockHead* const oldLink = oldHead != nullptr ? oldHead->next : nullptr;
    // The sum is formed in 64 bits: with an 8-byte link word, size 0xFFFFFFFF gives 0x100000007
    // instead of wrapping to 7.
    auto* block = static_cast<BlockHead*>(AllocateMemory(oldHead, uint64_t{size} + sizeof(BlockHead), flags));
    if (block == nullptr) return Failed();
    // A block that stayed in place is still in its chain, so no owner entry is looked up and it
    // remains under the key it was filed with, whatever `owner` says.
    if (oldHead != nullptr && block == oldHead) {
        block->next = oldLink;
        return old;
    }
    OwnerEntry* entry = OwnerFor(pool, owner);
    if (entry == nullptr) {
        // The old block, if any, is gone with the re-allocation; its chain must not keep it.
        FreeMemory(block);
        return Failed();
    }
    if (oldHead != nullptr) {
        block->next = oldLink;
        // A moved block takes the place of the old one, so the chain keeps its order and length.
        if (ReplaceInChain(entry, oldHead, block)) return PayloadOf(block);
    }
    block->next = entry->newest;
    entry->newest = block;
    return PayloadOf(block);
}

// Searches every owner key of the calling thread, but no other thread. A null pointer, a block of
// another thread or an unknown one is left alone, and the result is still GX_SUCCESS.
int gx_FreeBlock(int pool, void* payload) {
    if (!ValidPool(pool) || payload == nullptr) return GX_SUCCESS;
    std::lock_guard<std::mutex> lock(poolLocks[pool]);
    ThreadEntry* thread = FindThread(pool, ThisThread());
    if (thread == nullptr) return GX_SUCCESS;
    // The block's link word is read only once the block is known to be in a chain: a block that is not
    // a pool block has no link word.
    BlockHead* head = HeadOf(payload);
    for (OwnerEntry* o = thread->owners; o != nullptr; o = o->next) {
        // `link` points at the word that leads to the block, so the first block of a chain and a
        // later one are unhooked in the same way.
        BlockHead** link = &o->newest;
        while (*link != nullptr && *link != head) link = &(*link)->next;
        if (*link == nullptr) continue;
        *link = head->next;
        FreeMemory(head);
        return GX_SUCCESS;
    }
    return GX_SUCCESS;
}

// GX_OWNER_ALL drops the blocks of all threads in the pool, GX_OWNER_THREAD all those of the
// calling thread, and another key just that key's blocks in the calling thread. An unknown key is
// no error.
int gx_FreeOwner(int pool, uint64_t owner) {
    if (!ValidPool(pool)) return GX_SUCCESS;
    std::unique_lock<std::mutex> lock(poolLocks[pool]);
    if (owner == GX_OWNER_ALL) {
        ThreadEntry* all = pools[pool];
        pools[pool] = nullptr;
        // Once detached, the list can no longer be reached through the pool, so it is freed
        // without making other threads wait.
        lock.unlock();
        FreeThreadList(all);
        return GX_SUCCESS;
    }
    const uint64_t self = ThisThread();
    for (ThreadEntry** link = &pools[pool]; *link != nullptr; link = &(*link)->next) {
        ThreadEntry* thread = *link;
        if (thread->thread != self) continue;
        if (owner == GX_OWNER_THREAD) {
            *link = thread->next;
            lock.unlock();
            FreeThreadEntry(thread);
            return GX_SUCCESS;
        }
        for (OwnerEntry** o = &thread->owners; *o != nullptr; o = &(*o)->next) {
            if ((*o)->key != owner) continue;
            OwnerEntry* entry = *o;
            *o = entry->next;
            // The thread entry stays in the pool, even when this was its last owner.
            lock.unlock();
            FreeOwnerEntry(entry);
            return GX_SUCCESS;
        }
        return GX_SUCCESS;
    }
    return GX_SUCCESS;
}

// Lets a function release its work memory and return its result in one statement. gx_FreeOwner
// returns GX_SUCCESS on every path, so `status` comes back unchanged.
int gx_FreeOwnerRet(int pool, int status, uint64_t owner) {
    const int freed = gx_FreeOwner(pool, owner);
    return freed != GX_SUCCESS ? freed : status;
}

int gx_FreeAllPools() {
    // Each pool is locked on its own, so a thread still allocating can refill a pool that was
    // already emptied.
    for (int pool = 0; pool < GX_POOL_COUNT; ++pool) gx_FreeOwner(pool, GX_OWNER_ALL);
    return GX_SUCCESS;
}

// The heap may round a request up, so the figure can exceed the size asked for; null gives 0.
int gx_UsableSize(const void* block) {
    return static_cast<int>(malloc_usable_size(const_cast<void*>(block)));
}

// Walks the chains under the lock, so the cost grows with the number of blocks. GX_OWNER_ALL
// counts all threads, GX_OWNER_THREAD all keys of the calling thread.
int gx_CountBlocks(int pool, uint64_t owner) {
    if (!ValidPool(pool)) return 0;
    std::lock_guard<std::mutex> lock(poolLocks[pool]);
    const uint64_t self = ThisThread();
    int count = 0;
    for (ThreadEntry* t = pools[pool]; t != nullptr; t = t->next) {
        if (owner != GX_OWNER_ALL && t->thread != self) continue;
        for (OwnerEntry* o = t->owners; o != nullptr; o = o->next) {
            if (owner != GX_OWNER_ALL && owner != GX_OWNER_THREAD && o->key != owner) continue;
            for (BlockHead* b = o->newest; b != nullptr; b = b->next) ++count;
        }
    }
    return count;
}

// Tests for thread entries, not blocks: after gx_FreeBlock has released the last block the entries
// remain, so this is false while gx_CountBlocks gives 0.
bool gx_PoolEmpty(int pool) {
    if (!ValidPool(pool)) return true;
    std::lock_guard<std::mutex> lock(poolLocks[pool]);
    return pools[pool] == nullptr;
}

// Mode 1 makes a new buffer and overwrites *destination without releasing what it held; mode 2
// re-allocates the buffer found there. After a failed allocation *destination is null. In mode 2
// `source` must not lie in the old buffer, because it is read after the re-allocation.
int gx_CopyToBuffer(int pool, const void* source, uint32_t length, void** destination, int mode,
                    uint64_t owner) {
    if (destination == nullptr || (mode != 1 && mode != 2)) return GX_ERR_ARGUMENT;
    void* old = mode == 2 ? *destination : nullptr;
    void* buffer = owner == GX_OWNER_UNTRACKED ? AllocateMemory(old, length, kAllocZeroFill)
                                               : GX_ALLOC(pool, old, length, kAllocZeroFill, owner);
    *destination = buffer;
    if (buffer == nullptr) return GX_ERR_MEMORY;
    if (source != nullptr && length > 0) memcpy(buffer, source, length);
    return GX_SUCCESS;
}

// The target keeps its own mode and owner, which decide how its block is allocated. Its old
// `pixels` must be null or come from that same allocator, as it is re-allocated. The header fields
// are copied before the size check, so they change even when GX_ERR_ARGUMENT is returned.
int gx_CopyImage(int pool, const GX_IMAGE* source, GX_IMAGE* target) {
    if (source == nullptr || target == nullptr) return GX_ERR_ARGUMENT;
    target->width = source->width;
    target->height = source->height;
    target->xRes = source->xRes;
    target->yRes = source->yRes;
    target->bits = source->bits;
    target->bytesPerLine = source->bytesPerLine;
    uint64_t size = 0;
    // Negative values are refused before the casts, which would turn -1 into 4294967295. The limit
    // also keeps the size within what the pool call can take.
    if (source->height < 0 || source->bytesPerLine < 0 ||
        !MulSize(uint32_t(source->height), uint32_t(source->bytesPerLine), &size) || size > kMaxPayload) {
        return GX_ERR_ARGUMENT;
    }
    void* block = target->mode == GX_MODE_POOL
                      ? GX_ALLOC(pool, target->pixels, static_cast<uint32_t>(size), 0, target->owner)
                      : AllocateMemory(target->pixels, size, 0);
    target->pixels = static_cast<uint8_t*>(block);
    if (block == nullptr) return GX_ERR_MEMORY;
    if (size > 0) memcpy(block, source->pixels, size);
    return GX_SUCCESS;
}

namespace {

// Every element starts with its links in the list's one sequence.
struct ElementHead {
    ElementHead* prev;
    ElementHead* next;
};

struct ChunkHead {
    uint32_t count;
    ChunkHead* next;
};

// Rounds the payload up to 8 bytes so that the next element's links stay aligned. With 16 bytes of
// links, elementSize 20 becomes 24 and the stride 40.
uint64_t Stride(const GX_FREELIST* list) {
    return sizeof(ElementHead) + ((uint64_t{list->elementSize} + 7) & ~uint64_t{7});
}

ElementHead* ElementOf(void* payload) {
    return static_cast<ElementHead*>(payload) - 1;
}

void* PayloadOf(ElementHead* element) {
    return element + 1;
}

// The link word lies inside the caller's payload and chains the elements of one take; it is
// separate from the prev and next links in front of the payload. Call it only when linkOffset is
// not negative.
void*& LinkWord(const GX_FREELIST* list, void* payload) {
    return *reinterpret_cast<void**>(static_cast<uint8_t*>(payload) + list->linkOffset);
}

// Links the `n` elements at `first` into one sequence and behind the list's tail.
void AppendElements(GX_FREELIST* list, uint8_t* first, uint32_t n) {
    const uint64_t stride = Stride(list);
    for (uint32_t i = 0; i < n; ++i) {
        auto* element = reinterpret_cast<ElementHead*>(first + i * stride);
        auto* tail = static_cast<ElementHead*>(list->tail);
        element->prev = tail;
        element->next = nullptr;
        if (tail != nullptr) {
            tail->next = element;
        } else {
            list->head = element;
        }
        list->tail = element;
        // Elements in use stand before the cursor and free ones run from it to the tail. A null
        // cursor means none was free, so the first new element becomes the start of the free part.
        if (list->cursor == nullptr) list->cursor = element;
    }
    list->capacity += n;
}

// Leaves the element's own links and the cursor as they are; the caller must insert the element
// again.
void Unlink(GX_FREELIST* list, ElementHead* element) {
    if (element->prev != nullptr) {
        element->prev->next = element->next;
    } else {
        list->head = element->next;
    }
    if (element->next != nullptr) {
        element->next->prev = element->prev;
    } else {
        list->tail = element->prev;
    }
}

// Inserts `element` after `at` (null: at the tail).
void InsertAfter(GX_FREELIST* list, ElementHead* at, ElementHead* element) {
    ElementHead* before = at != nullptr ? at : static_cast<ElementHead*>(list->tail);
    element->prev = before;
    element->next = before != nullptr ? before->next : nullptr;
    if (element->next != nullptr) {
        element->next->prev = element;
    } else {
        list->tail = element;
    }
    if (before != nullptr) {
        before->next = element;
    } else {
        list->head = element;
    }
}

}  // namespace

// An offset of -1 means no link word; otherwise the whole pointer must fit in the element. With
// 8-byte pointers and elementSize 16, offset 8 is accepted and 12 is refused. Null is returned for
// a bad offset, an oversized request or failed memory.
GX_FREELIST* gx_CreateFreeList(int pool, uint32_t n, uint32_t elementSize, int32_t linkOffset) {
    if (linkOffset < -1 || (linkOffset >= 0 && uint64_t(linkOffset) + sizeof(void*) > elementSize)) {
        return nullptr;
    }
    // Stride needs the element size before the list exists, so a local copy stands in and later
    // becomes the header.
    GX_FREELIST probe{0, 0, elementSize, linkOffset, nullptr, nullptr, nullptr, nullptr};
    uint64_t size = 0;
    if (!MulSize(n, Stride(&probe), &size) || !AddSize(size, sizeof(GX_FREELIST), &size) ||
        size > kMaxPayload) {
        return nullptr;
    }
    auto* list = static_cast<GX_FREELIST*>(
        GX_ALLOC(pool, nullptr, static_cast<uint32_t>(size), kAllocZeroFill, GX_OWNER_THREAD));
    if (list == nullptr) return nullptr;
    *list = probe;
    // The first `n` elements share the header's block, so they are not in the chunk list and go
    // when the header is freed.
    AppendElements(list, reinterpret_cast<uint8_t*>(list + 1), n);
    return list;
}

int gx_GrowFreeList(int pool, GX_FREELIST* list, uint32_t n) {
    if (list == nullptr) return GX_ERR_ARGUMENT;
    uint64_t size = 0;
    if (!MulSize(n, Stride(list), &size) || !AddSize(size, sizeof(ChunkHead), &size) || size > kMaxPayload) {
        return GX_ERR_MEMORY;
    }
    auto* chunk = static_cast<ChunkHead*>(
        GX_ALLOC(pool, nullptr, static_cast<uint32_t>(size), kAllocZeroFill, GX_OWNER_THREAD));
    if (chunk == nullptr) return GX_ERR_MEMORY;
    chunk->count = n;
    // Chunks are chained only so that gx_DestroyFreeList can find them; their elements join the
    // one sequence shared with the header's block.
    chunk->next = static_cast<ChunkHead*>(list->chunks);
    list->chunks = chunk;
    AppendElements(list, reinterpret_cast<uint8_t*>(chunk + 1), n);
    return GX_SUCCESS;
}

// Takes `count` elements from the cursor on and returns the first payload, the rest being reached
// through the link words. They may lie in different chunks. Only fresh chunks are zero-filled: a
// reused element still holds its former contents apart from the link word.
void* gx_TakeElements(int pool, GX_FREELIST* list, uint32_t count, uint32_t step, uint32_t* taken) {
    if (taken != nullptr) *taken = 0;
    if (list == nullptr) return nullptr;
    // Without a link word the caller could not find a second element, so just one is handed out.
    if (list->linkOffset == -1) count = 1;
    if (count == 0) return nullptr;
    const uint32_t free = list->capacity - list->inUse;
    if (free < count) {
        // Grows by the larger of step and shortfall. With capacity 10, 8 in use and count 5, 2 are
        // free and 3 are missing: step 20 adds 20 elements, step 1 adds 3.
        const uint32_t shortfall = count - free;
        if (gx_GrowFreeList(pool, list, step > shortfall ? step : shortfall) != GX_SUCCESS) return nullptr;
    }
    auto* element = static_cast<ElementHead*>(list->cursor);
    void* first = PayloadOf(element);
    for (uint32_t i = 0; i < count; ++i) {
        void* payload = PayloadOf(element);
        element = element->next;
        if (list->linkOffset >= 0) LinkWord(list, payload) = i + 1 < count ? PayloadOf(element) : nullptr;
    }
    list->inUse += count;
    // Null marks a full list, which AppendElements and gx_ReleaseElements rely on to set a new
    // start of the free part.
    list->cursor = list->inUse == list->capacity ? nullptr : element;
    if (taken != nullptr) *taken = count;
    return first;
}

// Gives back `count` chained elements, or with -1 the chain up to its null link. With a count of 3
// on a chain of 5, the first three are released. Without a link word only a count of 1 is
// accepted.
int gx_ReleaseElements(GX_FREELIST* list, void* first, int32_t count, uint32_t* released) {
    if (released != nullptr) *released = 0;
    if (list == nullptr || first == nullptr || count == 0 || count < -1) return GX_ERR_ARGUMENT;
    if (list->linkOffset == -1 && count != 1) return GX_ERR_ARGUMENT;
    // Walk the chain first: a chain shorter than `count` changes nothing.
    uint32_t n = 0;
    if (list->linkOffset == -1) {
        n = 1;
    } else {
        for (void* p = first; p != nullptr && (count == -1 || n < uint32_t(count)); p = LinkWord(list, p))
            ++n;
        if (count != -1 && n < uint32_t(count)) return GX_ERR_ARGUMENT;
    }
    // inUse is unsigned, so releasing more than is in use would wrap it.
    if (n > list->inUse) return GX_ERR_ARGUMENT;
    void* payload = first;
    for (uint32_t i = 0; i < n; ++i) {
        void* next = list->linkOffset >= 0 ? LinkWord(list, payload) : nullptr;
        ElementHead* element = ElementOf(payload);
        // The cursor element is free already. Unlinking it and inserting it behind itself would
        // make it its own neighbour and break the sequence.
        if (element == list->cursor) {
            payload = next;
            continue;
        }
        Unlink(list, element);
        if (list->cursor != nullptr) {
            // Placed right behind the cursor, so the free part stays in one piece. Releasing A and
            // then B with the cursor at C gives C, B, A, which is also the order of the next
            // takes.
            InsertAfter(list, static_cast<ElementHead*>(list->cursor), element);
        } else {
            InsertAfter(list, nullptr, element);
            list->cursor = element;
        }
        --list->inUse;
        payload = next;
    }
    if (released != nullptr) *released = n;
    return GX_SUCCESS;
}

// Must run on the thread that created and grew the list, because gx_FreeBlock searches only the
// calling thread's blocks. Elements still in use become invalid.
int gx_DestroyFreeList(int pool, GX_FREELIST* list) {
    if (list == nullptr) return GX_SUCCESS;
    auto* chunk = static_cast<ChunkHead*>(list->chunks);
    while (chunk != nullptr) {
        ChunkHead* next = chunk->next;
        gx_FreeBlock(pool, chunk);
        chunk = next;
    }
    // The header goes last, since it holds the start of the chunk list.
    gx_FreeBlock(pool, list);
    return GX_SUCCESS;
}

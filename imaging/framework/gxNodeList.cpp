/*
 * Hands out zeroed nodes that form one linked sequence while living in chunks that are not moved,
 * so a node's address holds until its chunk is released. gx_InitNodeList has to run first;
 * gx_AddNode then fills the current chunk, goes on to kept chunks and allocates a new one when
 * those are full. Clearing keeps the chunks for the next fill, and releasing hands them back by
 * the list's mode.
 */
#include "framework/gxNodeList.h"

#include <cstring>

#include "core/Memory.h"
#include "framework/gxPools.h"

namespace {

constexpr uint32_t kInlineNodes = 10;

void* Allocate(int pool, const GX_NODELIST* list, uint64_t bytes) {
    // The pool call takes a 32-bit size, so a larger request fails here before the cast could cut
    // it short.
    if (bytes > 0xFFFFFFF0ull) return nullptr;
    return list->mode == GX_MODE_POOL
               ? GX_ALLOC(pool, nullptr, static_cast<uint32_t>(bytes), kAllocZeroFill, list->owner)
               : AllocateMemory(nullptr, bytes, kAllocZeroFill);
}

void Release(int pool, const GX_NODELIST* list, void* block) {
    if (list->mode == GX_MODE_POOL) {
        gx_FreeBlock(pool, block);
    } else {
        FreeMemory(block);
    }
}

GX_NODE* Take(GX_NODELIST* list, GX_NODECHUNK* chunk) {
    GX_NODE* node = &chunk->nodes[chunk->used++];
    *node = GX_NODE{0, 0, nullptr};
    if (list->tail != nullptr) {
        list->tail->next = node;
    } else {
        list->head = node;
    }
    list->tail = node;
    ++list->count;
    return node;
}

void SetStatus(int* status, int value) {
    if (status != nullptr) *status = value;
}

}  // namespace

void gx_InitNodeList(GX_NODELIST* list, uint64_t owner, int32_t mode) {
    memset(static_cast<void*>(list), 0, sizeof *list);
    // The first chunk points into the list itself, so an initialised list must not be copied by
    // assignment: the copy would fill the original's nodes.
    list->first.nodes = list->inlineNodes;
    list->first.capacity = kInlineNodes;
    list->current = &list->first;
    list->ready = 1;
    list->owner = owner;
    list->mode = mode;
}

GX_NODE* gx_AddNode(int pool, GX_NODELIST* list, int selector, int32_t growth, int* status) {
    if (list == nullptr || list->ready != 1) {
        SetStatus(status, GX_ERR_STATE);
        return nullptr;
    }
    // After a clear, the chunks behind `current` are empty and get refilled before anything is
    // allocated.
    GX_NODECHUNK* chunk = list->current;
    while (chunk->used >= chunk->capacity && chunk->next != nullptr) chunk = chunk->next;
    list->current = chunk;
    if (chunk->used < chunk->capacity) {
        SetStatus(status, GX_SUCCESS);
        return Take(list, chunk);
    }
    // Growth and mode are checked just when a chunk is needed: with selector 1 and growth 0 the
    // first ten nodes succeed and the eleventh gives GX_ERR_ARGUMENT.
    const int32_t size = selector == 2 ? int32_t(kInlineNodes) : growth;
    if (size <= 0) {
        SetStatus(status, GX_ERR_ARGUMENT);
        return nullptr;
    }
    if (list->mode != GX_MODE_POOL && list->mode != GX_MODE_HEAP) {
        SetStatus(status, GX_ERR_UNSUITABLE);
        return nullptr;
    }
    auto* fresh = static_cast<GX_NODECHUNK*>(Allocate(pool, list, sizeof(GX_NODECHUNK)));
    if (fresh == nullptr) {
        SetStatus(status, GX_ERR_MEMORY);
        return nullptr;
    }
    fresh->nodes = static_cast<GX_NODE*>(Allocate(pool, list, uint64_t(size) * sizeof(GX_NODE)));
    if (fresh->nodes == nullptr) {
        Release(pool, list, fresh);
        SetStatus(status, GX_ERR_MEMORY);
        return nullptr;
    }
    fresh->capacity = uint32_t(size);
    // Linked only after both allocations worked, so a failure leaves the chain as it was.
    chunk->next = fresh;
    list->current = fresh;
    SetStatus(status, GX_SUCCESS);
    return Take(list, fresh);
}

void gx_ClearNodeList(GX_NODELIST* list) {
    list->head = list->tail = nullptr;
    list->count = 0;
    list->ready = 1;
    for (GX_NODECHUNK* c = &list->first; c != nullptr; c = c->next) {
        memset(static_cast<void*>(c->nodes), 0, c->capacity * sizeof(GX_NODE));
        c->used = 0;
    }
    list->current = &list->first;
}

void gx_FreeNodeChunks(int pool, GX_NODELIST* list) {
    GX_NODECHUNK* chunk = list->first.next;
    list->first.next = nullptr;
    while (chunk != nullptr) {
        GX_NODECHUNK* next = chunk->next;
        Release(pool, list, chunk->nodes);
        Release(pool, list, chunk);
        chunk = next;
    }
}

void gx_ReinitNodeList(int pool, GX_NODELIST* list, uint64_t owner, int32_t mode) {
    // Must come first: the release reads the mode and the chunk chain that gx_InitNodeList wipes.
    gx_FreeNodeChunks(pool, list);
    gx_InitNodeList(list, owner, mode);
}

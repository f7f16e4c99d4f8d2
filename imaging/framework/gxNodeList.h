// Image framework: chunked node lists. A list holds its first ten nodes inline; further chunks are
// added on demand, chained, and kept when the list is cleared.
#pragma once

#include <cstdint>

#include "framework/gxTypes.h"

struct GX_NODECHUNK {
    GX_NODE* nodes;
    uint32_t capacity;
    uint32_t used;
    GX_NODECHUNK* next;
};

struct GX_NODELIST {
    GX_NODE inlineNodes[10];
    GX_NODE* head;
    GX_NODE* tail;
    GX_NODECHUNK first;
    GX_NODECHUNK* current;
    int32_t count;
    uint32_t ready;
    uint64_t owner;
    int32_t mode;  // extra chunks: 1 pool under `owner`, 2 AllocateMemory
};

void gx_InitNodeList(GX_NODELIST* list, uint64_t owner, int32_t mode);
// A new zeroed node at the tail, or null with *status (when given) -3 (not initialised), -4 (growth
// count not positive), -11 (unknown mode), -2. Selector 2 grows by 10 nodes, any other by `growth`.
GX_NODE* gx_AddNode(int pool, GX_NODELIST* list, int selector, int32_t growth, int* status);
// Empties the list; its chunks are zeroed and kept.
void gx_ClearNodeList(GX_NODELIST* list);
// Releases the extra chunks through the list's mode.
void gx_FreeNodeChunks(int pool, GX_NODELIST* list);
void gx_ReinitNodeList(int pool, GX_NODELIST* list, uint64_t owner, int32_t mode);

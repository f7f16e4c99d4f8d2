/*
 * Keeps finished page images in a doubly linked list, in the order they were appended, with one
 * head and one count shared by all callers without a lock. A successful append passes the image to
 * the list; a failed one leaves it with the caller. Taking or unlinking a node frees nothing, so
 * whoever removes it must release both image and node.
 */
#include "threshold/MultiStreamList.h"

#include "core/Memory.h"

namespace {
MultiStreamNode* gHead = nullptr;
int gCount = 0;
}  // namespace

bool msAppendNode(uint8_t* data, uint32_t width, uint32_t lines, uint32_t bytesPerLine, uint8_t streamType,
                  uint64_t codedSize) {
    auto* node = static_cast<MultiStreamNode*>(
        AllocateMemoryInternal(nullptr, sizeof(MultiStreamNode), kAllocZeroFill));
    if (node == nullptr) return false;
    *node = {data, width, lines, bytesPerLine, streamType, codedSize, nullptr, nullptr};
    MultiStreamNode* tail = gHead;
    while (tail != nullptr && tail->next != nullptr) tail = tail->next;
    if (tail == nullptr) {
        gHead = node;
    } else {
        tail->next = node;
        node->prev = tail;
    }
    ++gCount;
    return true;
}

MultiStreamNode* msTakeFirstNode() {
    MultiStreamNode* node = gHead;
    if (node != nullptr) msUnlinkNode(node);
    return node;
}

MultiStreamNode* msFindNode(uint16_t mode) {
    // Mode 0 matches the oldest node; the node found stays linked.
    for (MultiStreamNode* node = gHead; node != nullptr; node = node->next)
        if (mode == 0 || (node->streamType & mode) != 0) return node;
    return nullptr;
}

void msUnlinkNode(MultiStreamNode* node) {
    if (node->prev != nullptr) node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    if (gHead == node) gHead = node->next;
    // Cleared so a detached node keeps no pointers into the list.
    node->next = node->prev = nullptr;
    --gCount;
}

int msNodeCount() {
    return gCount;
}

void msFreeMultiStreamList() {
    while (MultiStreamNode* node = msTakeFirstNode()) {
        FreeMemory(node->data);
        FreeMemoryInternal(node);
    }
}

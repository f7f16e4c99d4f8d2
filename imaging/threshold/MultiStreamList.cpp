#include "threshold/MultiStreamList.h"

#include "Memory.h"

namespace {
MultiStreamNode* gHead = nullptr;
int gCount = 0;
}  // namespace

bool msAppendNode(uint8_t* data, uint32_t width, uint32_t lines, uint32_t bytesPerLine, uint8_t streamType) {
    auto* node = static_cast<MultiStreamNode*>(
        AllocateMemoryInternal(nullptr, sizeof(MultiStreamNode), kAllocZeroFill));
    if (node == nullptr) return false;
    *node = {data, width, lines, bytesPerLine, streamType, nullptr, nullptr};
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
    if (node == nullptr) return nullptr;
    gHead = node->next;
    if (gHead != nullptr) gHead->prev = nullptr;
    node->next = nullptr;
    --gCount;
    return node;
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

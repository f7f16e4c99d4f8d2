// Multistream output: the list of copies held for GetMultipleImage, process-wide.
#pragma once

#include <cstdint>

enum MultiStreamType : uint8_t { kStreamBW = 1, kStreamGray = 2 };

struct MultiStreamNode {
    uint8_t* data;  // from AllocateMemory
    uint32_t width;
    uint32_t lines;
    uint32_t bytesPerLine;
    uint8_t streamType;
    MultiStreamNode* next;
    MultiStreamNode* prev;
};

// Appends a copy; the list owns `data` from then on. False when no node can be allocated.
bool msAppendNode(uint8_t* data, uint32_t width, uint32_t lines, uint32_t bytesPerLine, uint8_t streamType);
// Unlinks the first node; the caller owns it and its data. Null when the list is empty.
MultiStreamNode* msTakeFirstNode();
int msNodeCount();
// Releases every node and its image; the list is empty afterwards.
void msFreeMultiStreamList();

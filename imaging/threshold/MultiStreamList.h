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
    uint64_t codedSize;  // bytes of a G4-coded stream, 0 for a plain one
    MultiStreamNode* next;
    MultiStreamNode* prev;
};

// Appends a copy; the list owns `data` from then on. False when no node can be allocated.
bool msAppendNode(uint8_t* data, uint32_t width, uint32_t lines, uint32_t bytesPerLine, uint8_t streamType,
                  uint64_t codedSize = 0);
// Unlinks the first node; the caller owns it and its data. Null when the list is empty.
MultiStreamNode* msTakeFirstNode();
// The first node whose type shares a bit with `mode` (0: the head), left in the list; null when none.
MultiStreamNode* msFindNode(uint16_t mode);
// Unlinks a node of the list; the caller owns it and its data.
void msUnlinkNode(MultiStreamNode* node);
int msNodeCount();
// Releases every node and its image; the list is empty afterwards.
void msFreeMultiStreamList();

// What the crop pass and the two-side merge share: the per-model keys of "Lumetra.ini" they keep for the
// process, the engine's busy hold, the model numbers of the block, lengths in 300-dpi units and the
// switches and margins they derive from the block's edge settings.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// The per-model keys; a key a model lacks keeps the value before it. `resetKey` and `adaptiveKey` name
// the two keys whose names differ between the roads.
class ModelKeys {
  public:
    ModelKeys(const char* resetKey, const char* adaptiveKey)
        : resetKey_(resetKey), adaptiveKey_(adaptiveKey) {}
    void Read(const char* model);

    int reset = 0, adaptive = 0, cornersT[2] = {0, 0}, cornersB[2] = {0, 0}, keepShadow = 0, switchBg = 0;
    int pageMode = 0, useLum = 0, useChr = 1, fillBad = 1;
    int extra[4] = {0, 0, 0, 0};  // top, left, right, bottom
    int shadow[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    int edge[4] = {0, 0, 0, 0};
    int supportIdBorder = 0;
    int steps[5] = {0, 0, 0, 0, 0};
    int csNotTopAligned = 0;
    int badAdaptive[2] = {0, 0}, badThr[2] = {0, 0}, sideRange[2] = {0, 0};
    bool carrierTypeKnown = false;

  private:
    const char* resetKey_;
    const char* adaptiveKey_;
};

// Holds the crop engine for the length of a pass, so that no exit leaves it busy.
class EngineHold {
  public:
    EngineHold();
    ~EngineHold();
    EngineHold(const EngineHold&) = delete;
    EngineHold& operator=(const EngineHold&) = delete;
};

// The number of four hexadecimal digits (other characters count as 0).
uint16_t Hex4(const char* p);
// v pixels at `res` dpi in 300-dpi pixels, rounded half away from zero; 0 when the resolution is 0.
int64_t To300(int v, int res);

// The engine's padding, dark-border and document-type switches of OutImage.EdgeCleanup.
struct EdgeSwitches {
    int padColor = 1, erode = 0, docType = 0;
};
EdgeSwitches EdgeSwitchesOf(uint8_t edgeCleanup, const ModelKeys& keys);

// Extra crop (the key plus AdjCrop) and edge fill (Edge, else the keys) in 300-dpi units: top, bottom,
// left, right.
void CropMargins(const NIDATA& ni, const ModelKeys& keys, int64_t extra[4], int64_t fill[4]);

// The five background steps and each side's bad-pixel settings handed to the engine.
void ApplyEngineSettings(const ModelKeys& keys);

// The shape model of the contour shape analysis: character shape templates of five script classes, filed
// by class and hole count, and one match log per class. Descriptors are 10000 * |X_k| / |X_0| of a
// 128-sample centroid-distance signature; signatures are scaled to a largest sample of 128; angle profiles
// are 127 units per 4 pi radians; ratios are width / height * 10000.
#pragma once

#include <cstdint>

constexpr int kAOShapeClasses = 5;
constexpr int kAOShapeLists = 12;
constexpr int kAOShapeLogCapacity = 20;
constexpr int kAOShapeTemplateCount = 730;

enum AOShapeClassIndex { kAOHan = 0, kAOKana = 1, kAOHangul = 2, kAOLatin = 3, kAODigit = 4 };

struct AOShapeTemplate {
    char szLabel[16];
    uint32_t iCodePoint;
    int32_t iHoles;
    int32_t aiDescriptor[16];
    double dSumSquares;
    double dResidualLimit;
    uint32_t iL1Limit;
    int32_t iRatioLow, iRatioHigh;
    uint8_t abSignature[128];
    int8_t acProfile[64];
    int32_t iProfileLimit;
    uint8_t bOrientation;  // 1: reference angle clockwise from up; 0: from down
};

struct AOShapeClass {
    const AOShapeTemplate* pLists[kAOShapeLists];
    int32_t aiCounts[kAOShapeLists];
    int32_t iLogCount;
    int32_t iConsumed;
    int32_t aiCodePoints[kAOShapeLogCapacity];
    char aszLabels[kAOShapeLogCapacity][16];
    int32_t aiAngles[kAOShapeLogCapacity];
};

// The process-wide model (templates constant, logs written by the analysis of the current run).
extern AOShapeClass AOShapeModel[kAOShapeClasses];

// Zeroes every class's log count, consumed count and logs; the template lists stay.
void AOClearShapeHits();

// Records of one orientation run and the driver's steps: block grid, block preparation, binarisation,
// contour tracing, text-line direction, the recognition pass and the vote decision. Angles are whole
// degrees 0..359 (-1 undecided); work-image pixels are 0..599, x to the right, y downward.
#pragma once

#include <cstdint>

constexpr int kAOWorkSide = 600;
constexpr int kAOWorkPixels = kAOWorkSide * kAOWorkSide;
constexpr int kAOPointCapacity = 360000;
constexpr int kAOContourCapacity = 1000;
constexpr int kAOCandidateCapacity = 1000;
constexpr int kAOResampleCapacity = 19602;
constexpr int kAOLineProfileLength = 1200;

struct AOPList {
    void* pItems;
    int32_t iCount;
    int32_t iCapacity;
};

struct AOPoint {
    int32_t x;
    int32_t y;
};

struct AOContour {
    AOPoint* pPoints;
    int32_t iPointCount;
    int32_t iMinX, iMaxX, iMinY, iMaxY;
    int32_t iCenterX, iCenterY;
    int32_t iWidth, iHeight;
};

struct AOGlyphCandidate {
    const AOContour* pContour;
    int32_t iHoles;
    int32_t iWidth, iHeight;
    int32_t iMinX, iMaxX, iMinY, iMaxY;
    int32_t iCenterX, iCenterY;
};

struct AOShapeEntry {
    const AOContour* pOuter;
    int32_t iHoles;
};

struct AOPBlock {
    int32_t iLeft, iTop, iRight, iBottom;
    int32_t iCenterX, iCenterY;
    int32_t iStatus;
    int32_t iSeam;
    int32_t iBandLow, iBandHigh;
    int32_t aiHistogram[256];
};
static_assert(sizeof(AOPBlock) == 266 * sizeof(int32_t), "block record of 266 int32");

struct AOContourTemplate;

struct AOPWorkState {
    const uint8_t* pSrc;
    int32_t iWidth, iHeight, iBytesPerLine, iXRes, iPixelCode, iStep;
    int32_t iSearchLeft, iSearchTop, iSearchRight, iSearchBottom;
    int32_t iExcludeLeft, iExcludeTop, iExcludeRight, iExcludeBottom;
    int32_t iPixelsPerMm, iPixelsPer15Mm, iVoteThreshold;
    AOPList* pPointStore;
    AOPList* pOuterContours;
    AOPList* pInnerContours;
    uint8_t* pVisited;
    const int32_t* piNeighbourOffsets;
    uint8_t* pBlockImage;
    int32_t iLineAngle;
    AOGlyphCandidate* pCandidates;
    int32_t* piReserved;
    int32_t* piLineValues;
    int32_t* piLineProfile;
    int32_t iLineProfileLength;
    const AOContourTemplate* pTemplates;
    int32_t *piWorkX, *piWorkY, *piRotX, *piRotY;
    AOShapeEntry* pShapeEntries;
    int32_t* piVotes;
    double* pdAODegree;
    int32_t* piDecided;
    int32_t iReserved;
    int32_t iPass;
    AOPBlock* pBlocks;
    int32_t iBlockCount;
    int32_t iBlockIndex;
    int32_t iBandLow, iBandHigh;
    uint8_t bInvert;
};

// Row stride of the page: bytes per line when it holds a packed row, else the packed row.
int32_t AORowStride(int32_t pixelCode, int32_t width, int32_t bytesPerLine);

int64_t AOPProc(const uint8_t* pSrc, int32_t iWidth, int32_t iHeight, int32_t iXRes, int32_t iPixelCode,
                int32_t iBytesPerLine, int32_t iReserved, int32_t iMode, int32_t iSearchLeft,
                int32_t iSearchTop, int32_t iSearchRight, int32_t iSearchBottom, int32_t iExcludeLeft,
                int32_t iExcludeTop, int32_t iExcludeRight, int32_t iExcludeBottom, double* pdAODegree);

// The driver's search area (mode bit 2, else the page) and excluded area (mode bit 4, else 0, 0, 0, 0),
// as left, top, right, bottom in page pixels.
void AOClampAreas(int32_t mode, int32_t w, int32_t h, const int32_t* search, const int32_t* exclude,
                  int32_t* outSearch, int32_t* outExclude);

int32_t AODecideAngle(const int32_t* piVotes, int32_t* piAngle);
// Whether the votes within 5 degrees of the angle are at least `iTimes` times those round each other
// quarter turn of it (kAOAlone: no other quarter holds a vote), and lead them by 60 votes or more: the
// template and shape stages and the end of a run decide only then.
constexpr int32_t kAOLeadTimes = 2;
constexpr int32_t kAOAlone = 0;
bool AOQuarterDominates(const int32_t* piVotes, int32_t iAngle, int32_t iTimes = kAOLeadTimes);

int32_t AOBuildBlockGrid(int32_t iWidth, int32_t iHeight, int32_t iXRes, int32_t sl, int32_t st, int32_t sr,
                         int32_t sb, int32_t el, int32_t et, int32_t er, int32_t eb, int32_t* piStep,
                         AOPBlock** ppBlocks, int32_t* piCount);
int32_t AOBuildOverlappedBlockGrid(int32_t iWidth, int32_t iHeight, int32_t iXRes, int32_t sl, int32_t st,
                                   int32_t sr, int32_t sb, int32_t el, int32_t et, int32_t er, int32_t eb,
                                   int32_t* piStep, AOPBlock** ppBlocks, int32_t* piCount);
int32_t AOPrepareBlock(const uint8_t* pSrc, int32_t iWidth, int32_t iHeight, int32_t iPixelCode,
                       int32_t iBytesPerLine, int32_t iStep, const AOPBlock& box, int32_t* aiHistogram,
                       int32_t* piBandLow, int32_t* piBandHigh);
int32_t AOSmoothHistogram(int32_t* bins);

int32_t AOBinarizeBlock(const uint8_t* pSrc, int32_t iWidth, int32_t iHeight, int32_t iPixelCode,
                        int32_t iBytesPerLine, int32_t iStep, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, uint8_t* pImage, int32_t bandLow, int32_t bandHigh,
                        const int32_t* aiHistogram, uint8_t bInvert);

// Area filter of the tracer in page pixels; null traces every contour.
struct AOTraceArea {
    int32_t blockLeft, blockTop, step;
    int32_t sl, st, sr, sb, el, et, er, eb;
};
int32_t AOTraceBlockContours(const uint8_t* pImage, uint8_t* pVisited, const int32_t* piOffsets,
                             AOPList* pPoints, AOPList* pOuter, AOPList* pInner);
int32_t AOTraceBlockContoursInArea(const uint8_t* pImage, uint8_t* pVisited, const int32_t* piOffsets,
                                   AOPList* pPoints, AOPList* pOuter, AOPList* pInner,
                                   const AOTraceArea& area);
// Points written, or 0 when the contour would not fit in the free part of the store.
int32_t AOTraceContour(int32_t x0, int32_t y0, const uint8_t* pImage, int32_t d0, const int32_t* piOffsets,
                       uint8_t* pVisited, AOPList* pPoints);
void AOGetContourBox(const AOPoint* points, int32_t count, AOContour* box);

int32_t AOEstimateLineAngle(const AOGlyphCandidate* c, int32_t n, int32_t* values, int32_t* profile,
                            int32_t profileLength, int32_t* piLineAngle);

// One block through tracing, the template stage and the shape stage: 0 when it settled the angle, -4005
// when it did not, -4001 when an allocation failed.
int32_t AORecognizeBlock(AOPWorkState* ws);

// A record of eleven values, ordered by AOPartitionRecords on its eighth (v[7]) and ninth (v[8]).
struct AOElevenValues {
    int32_t v[11];
};
// Orders the iCount records of pItems (AOElevenValues) in six groups by the ninth value n against the
// eighth e: 48 < n < 180 with n >= e, 48 < n < 180 with n < e, 16 < n <= 48, 180 <= n <= 384, n > 384, the
// rest with n > 0; records with n <= 0 stay behind them and iCount becomes the number placed. Each record
// found is swapped with the first one not yet placed. Returns 0. Nothing in the module calls it.
int32_t AOPartitionRecords(AOPList* list);

extern const int32_t kAONeighbourOffsets[8];

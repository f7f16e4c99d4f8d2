// Punch-hole removal: detection on a 200-dpi gray working copy (hole mask, contours in the 150-pixel margin
// band, shape fits) and repair of the found boxes from the page around them. Boxes are inclusive; scores and
// weights in 1/1024.
#pragma once

#include <cstdint>

#include "Lumetra.h"
#include "contour/SCSketchContour.h"

struct HoleCandidate {
    int32_t left, top, right, bottom, score;
};

struct DoubleHoleCandidate {
    int32_t left1, top1, right1, bottom1, left2, top2, right2, bottom2, score;
};

// Every result list holds at most this many entries; further holes are dropped with a log line.
constexpr int32_t kPHRMaxHoles = 128;

// Templates of one diameter k: ring and disc, whole and the four halves, as offsets dy·w + dx (whole, upper
// and left anchored at the box's top-left, lower and right at its bottom-right) and as points.
enum PHRTemplateKind {
    kRingWhole,
    kRingUpper,
    kRingLower,
    kRingLeft,
    kRingRight,
    kDiscWhole,
    kDiscUpper,
    kDiscLower,
    kDiscLeft,
    kDiscRight,
    kTemplateKinds
};

struct HoleTemplate {
    const int32_t* offsets;
    const int32_t* points;  // dx, dy pairs
    int32_t count;
};

struct HoleTemplateTable {
    HoleTemplate entry[91][kTemplateKinds];
    int32_t* offsetBuffer;
    int32_t* pointBuffer;
};

constexpr int32_t kPHRMinDiameter = 20;
constexpr int32_t kPHRMaxDiameter = 90;

// Builds the table for working rows of w bytes: 0 or -4001. PHRFreeHoleTemplates releases it.
int32_t PHRBuildHoleTemplates(HoleTemplateTable* table, int32_t w);
void PHRFreeHoleTemplates(HoleTemplateTable* table);

// Shape fits and checks on the hole mask M (bit 0) and the gray image G, both w × h.
struct PHRImage {
    uint8_t* mask;
    const uint8_t* gray;
    int32_t w, h;
    const HoleTemplateTable* table;
};

int32_t PHRSquareScore(const HoleCandidate& box, const PHRImage& im, int32_t wFrame, int32_t wInner);
int32_t PHRFitSquare(const HoleCandidate& contour, const PHRImage& im, int32_t wFrame, int32_t wInner,
                     HoleCandidate* out);
int32_t PHRCircleScore(int32_t x, int32_t y, int32_t d, const PHRImage& im, int32_t ringMin, int32_t innerMax,
                       int32_t wRing, int32_t wInner);
int32_t PHRFitCircle(const HoleCandidate& contour, int32_t dMin, int32_t dMax, const PHRImage& im,
                     int32_t wRing, int32_t wInner, HoleCandidate* out);
int32_t PHRDoubleScore(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t d, const PHRImage& im,
                       int32_t wOutline, int32_t wInner);
int32_t PHRFitDoublePunch(const HoleCandidate& contour, const PHRImage& im, int32_t wOutline, int32_t wInner,
                          DoubleHoleCandidate* out);
int32_t PHRCapScore(int32_t x, int32_t y, int32_t d, int32_t capKind, const PHRImage& im, int32_t wRing,
                    int32_t wInner);
int32_t PHRSlotScore(const HoleCandidate& box, const PHRImage& im, int32_t wOutline, int32_t wInner);
int32_t PHRFitEllipse(const HoleCandidate& contour, const PHRImage& im, int32_t wOutline, int32_t wInner,
                      HoleCandidate* out);
bool PHRCheckSquare(const HoleCandidate& box);
bool PHRCheckCircle(const HoleCandidate& box, const PHRImage& im);
bool PHRCheckDoublePunch(const DoubleHoleCandidate& pair, const PHRImage& im);
bool PHRCheckEllipse(const HoleCandidate& box, const PHRImage& im);

// The four result lists of the classifier.
struct PHRHoleLists {
    HoleCandidate* circles;
    int32_t nCircles;
    HoleCandidate* squares;
    int32_t nSquares;
    DoubleHoleCandidate* doubles;
    int32_t nDoubles;
    HoleCandidate* ellipses;
    int32_t nEllipses;
};

// Appends to a list of kPHRMaxHoles entries; false (and a log line) when it is full.
bool PHRAppendHole(HoleCandidate* list, int32_t* count, const HoleCandidate& hole);
bool PHRAppendDouble(DoubleHoleCandidate* list, int32_t* count, const DoubleHoleCandidate& hole);

// Rows of equal, evenly spaced boxes along a page edge (alongColumns: down the left or right edge).
bool PHRCheckHoleRow(int32_t w, int32_t h, bool alongColumns, HoleCandidate* row, int32_t* count);

// The choice for a single contour from its ellipse, double-punch and circle scores against the acceptance
// threshold T: the first kind whose score is above 0, at least T and at least the other two, and whose check
// passes (checks are made only for kinds whose scores qualify). 0 none, 1 ellipse, 2 double punch, 3 circle.
enum PHRSingleKind { kPHRNone, kPHREllipse, kPHRDouble, kPHRCircle };
template <typename CheckE, typename CheckD, typename CheckC>
PHRSingleKind PHRPickSingle(int32_t E, int32_t D, int32_t C, int32_t T, CheckE checkE, CheckD checkD,
                            CheckC checkC) {
    auto wins = [T](int32_t v, int32_t a, int32_t b) { return v > 0 && v >= T && v >= a && v >= b; };
    if (wins(E, D, C) && checkE()) return kPHREllipse;
    if (wins(D, E, C) && checkD()) return kPHRDouble;
    if (wins(C, E, D) && checkC()) return kPHRCircle;
    return kPHRNone;
}

// Classifies the traced contours into the four lists: 0, or -4001 (no holes) when its scratch is missing.
int32_t PHRDetectHoles(const uint8_t* gray, uint8_t* mask, int32_t w, int32_t h, uint8_t backgroundLuma,
                       int32_t sensitivity, int32_t top, int32_t bottom, int32_t left, int32_t right,
                       const SCContourSet* contours, const HoleTemplateTable* table, PHRHoleLists* lists);

// Fills the (full-resolution, grown) holes from the page around them: 0, or -4001 without a change.
int16_t PHRRepairHoles(uint8_t* image, int32_t width, int32_t height, uint16_t resolution, uint8_t colourMode,
                       uint8_t backgroundLuma, const HoleCandidate* circles, int32_t nCircles,
                       const HoleCandidate* squares, int32_t nSquares, const DoubleHoleCandidate* doubles,
                       int32_t nDoubles, const HoleCandidate* ellipses, int32_t nEllipses);

// Where detection looks: the sheet in the window's working copy (200 dpi). Its centre (window working
// pixels), angle (radians; positive turns the sheet's x axis towards the window's rows down) and size
// (working pixels). The window's own frame when the sheet fills the window upright or cannot be told from
// its backing.
struct PHRSheetFrame {
    double cx = 0, cy = 0, angle = 0;
    int32_t w = 0, h = 0;
    bool window = true;
    static PHRSheetFrame Window(int32_t w, int32_t h);
    // A point of the sheet's frame (working pixels from its top-left corner) in the window's.
    void ToWindow(double u, double v, double* x, double* y) const;
};
PHRSheetFrame PHRFindSheet(const uint8_t* gray, int32_t w, int32_t h, uint8_t backgroundLuma);
// The sheet's working copy (frame.w × frame.h), bilinear from the window's working copy (w × h).
void PHRSheetGray(const uint8_t* gray, int32_t w, int32_t h, const PHRSheetFrame& frame, uint8_t* out);

int32_t PHRPunchHoleRemoval(const uint8_t* src, int32_t width, int32_t height, uint16_t resolution,
                            uint8_t colourMode, uint8_t bgR, uint8_t bgG, uint8_t bgB, int32_t sensitivity,
                            uint8_t** ppDes);
int32_t PHRPunchHoleDetection(const uint8_t* src, int32_t width, int32_t height, uint16_t resolution,
                              uint8_t colourMode, uint8_t bgR, uint8_t bgG, uint8_t bgB, int32_t sensitivity,
                              PunchHoleList* list);
int32_t PHRPunchHoleRepair(const uint8_t* src, int32_t width, int32_t height, uint16_t resolution,
                           uint8_t colourMode, uint8_t bgR, uint8_t bgG, uint8_t bgB, int32_t sensitivity,
                           PunchHoleList* list, uint8_t** ppDes);

// Detection's rules: a light backing has a luma above 100; a box meets the interior (outside the 150-pixel
// band of a w × h working image) when all four strict tests hold; the growth margin in full-resolution
// pixels.
bool PHRBackingIsLight(uint8_t backgroundLuma);
bool PHRMeetsInterior(int64_t left, int64_t top, int64_t right, int64_t bottom, int32_t w, int32_t h);
int32_t PHRGrowthMargin(uint16_t resolution, bool light);

// Helpers without a caller in the workers: mask bits over a box (mask rows of w bytes); outlines painted on a
// 3-byte picture of w × h (ring points, a frame 3 pixels wide, cap points with straight sides, two rings
// outside each other's disc); whether more than half of a contour's points end a straight three-point run.
void PHRSetMaskBits(uint8_t* mask, int32_t w, const HoleCandidate& box, uint8_t bits);
void PHRClearMaskBits(uint8_t* mask, int32_t w, const HoleCandidate& box, uint8_t bits);
void PHRDrawCircle(uint8_t* picture, int32_t w, int32_t h, const HoleCandidate& box,
                   const HoleTemplateTable& table, int32_t r, int32_t g, int32_t b);
void PHRDrawSquare(uint8_t* picture, int32_t w, int32_t h, const HoleCandidate& box, int32_t r, int32_t g,
                   int32_t b);
void PHRDrawEllipse(uint8_t* picture, int32_t w, int32_t h, const HoleCandidate& box,
                    const HoleTemplateTable& table, int32_t r, int32_t g, int32_t b);
void PHRDrawDoublePunch(uint8_t* picture, int32_t w, int32_t h, const DoubleHoleCandidate& pair,
                        const HoleTemplateTable& table, int32_t r, int32_t g, int32_t b);
bool PHRIsStraightContour(const SCContour& contour);

// The contour filter of detection: too elongated, or too many points close to their fourth predecessor.
bool PHRRejectContour(const SCContour& contour);

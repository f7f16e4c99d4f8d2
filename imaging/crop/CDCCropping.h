// Crop-and-deskew engine: border cropping on the working image; the shadow bands along a border.
#pragma once

#include <cstdint>

// Result when a border casts no shadow to measure.
constexpr int kCdcNoShadow = 105;

// A top or bottom shadow probe: the luminance map, the listed columns with their skew, the thresholds.
struct CDCShadowTBArgs {
    int direction{};
    int* width{};
    const uint8_t* lum{};
    int64_t W{};
    int64_t H{};
    int64_t stride{};
    int m{};
    int j{};
    const int* columns{};
    const int* skew{};
    int use{};
    int back{};
    int ahead{};
    int lead{};
    int stopFlat{};
    int minRun{};
    int maxRun{};
    int strongSum{};
    int weakSum{};
    int step{};
    int bigStep{};
    int smallStep{};
};
int cdcDetectShadowTB(const CDCShadowTBArgs& args);

// Width (<= 0, in working pixels) of the shadow inward from the top (direction +1) or bottom (-1)
// border line through (x, j + skew[x]) of the m listed columns.
int cdcDetectShadowTB(int direction, int* width, const uint8_t* lum, int64_t W, int64_t H, int64_t stride,
                      int m, int j, const int* columns, const int* skew, int use, int back, int ahead,
                      int lead, int stopFlat, int minRun, int maxRun, int strongSum, int weakSum, int step,
                      int bigStep, int smallStep);

// A left or right shadow probe: the luminance map, the listed rows with their skew, the thresholds.
struct CDCShadowLRArgs {
    int direction{};
    int mode{};
    int* width{};
    const uint8_t* lum{};
    int64_t W{};
    int64_t H{};
    int64_t stride{};
    int m{};
    int c{};
    const int* rows{};
    const int* skew{};
    int back{};
    int use{};
    int ahead{};
    int lead{};
    int run{};
    int darkRun{};
    int weakSum{};
    int step{};
    int bigStep{};
};
int cdcDetectShadowLR(const CDCShadowLRArgs& args);

// The same for the left (+1) or right (-1) border through (c - skew[y], y) of the m listed rows; mode 0
// for a side border, 1 for a corner probe.
int cdcDetectShadowLR(int direction, int mode, int* width, const uint8_t* lum, int64_t W, int64_t H,
                      int64_t stride, int m, int c, const int* rows, const int* skew, int back, int use,
                      int ahead, int lead, int run, int darkRun, int weakSum, int step, int bigStep);

struct CDCInfo;

// Marks of the rotated document's outline that lie on the image frame, one entry per column (top,
// bottom) or row (left, right). 1, -2 or -10.
int cdcCompensateRotatedBorder(const uint8_t* map, int64_t W, int64_t H, int64_t stride, int* top, int* left,
                               double angle, int* right, int* bottom, int depth, int gap, int minRun);

// One side border's sweep (cdcCroppingLeft and cdcCroppingRight): the working image of pInfo, where the
// border and its shadow go, the angle with its tangent, and the sweep's bands and thresholds.
struct CDCSideCropArgs {
    uint8_t mask{}, mask2{};
    CDCInfo* pInfo{};
    int* found{};
    int* shadow{};
    int noShadow{};
    double angle{}, tan{};
    float angleThr{};
    double endGap{}, guard{}, fill{};
    const int* comp{};
    int bits{}, listRoom{}, bandWidth{}, bandMin{}, frameCols{}, n{}, shadowRows{}, colCorr{}, colThr{};
    int ahead{}, lead{}, run{}, darkRun{}, weakSum{}, step{}, bigStep{};
};
// The left (right false) or right border of the record.
int cdcCroppingSide(const CDCSideCropArgs& args, bool right);

// The left and right borders of the working image of pInfo. 1, 105 (no shadow), -2, -9 or the
// detector's failure.
int cdcCroppingLeft(uint8_t mask, uint8_t mask2, CDCInfo* pInfo, int* found, int* shadow, int noShadow,
                    double angle, double tan, float angleThr, double endGap, double guard, double fill,
                    const int* comp, int bits, int listRoom, int bandWidth, int bandMin, int frameCols, int n,
                    int shadowRows, int colCorr, int colThr, int ahead, int lead, int run, int darkRun,
                    int weakSum, int step, int bigStep);
int cdcCroppingRight(uint8_t mask, uint8_t mask2, CDCInfo* pInfo, int* found, int* shadow, int noShadow,
                     double angle, double tan, float angleThr, double endGap, double guard, double fill,
                     const int* comp, int bits, int listRoom, int bandWidth, int bandMin, int frameCols,
                     int n, int shadowRows, int colCorr, int colThr, int ahead, int lead, int run,
                     int darkRun, int weakSum, int step, int bigStep);

// The top or bottom border's sweep (cdcCroppingTop: preScan and D0; cdcCroppingBottom: endGap and
// guard): the working image of pInfo, where the border and its shadows go, the sweep's thresholds.
struct CDCTopBottomCropArgs {
    uint8_t mask{};
    CDCInfo* pInfo{};
    int* found{};
    int* shadow{};
    int preScan{}, noBorderShadow{};
    double cos{}, tan{};
    int noCornerShadow{}, corner{}, horizontal{}, sideDetect{}, sidesAgree{}, centreExcl{}, e{};
    const int* comp{};
    int bits{}, listRoom{}, frameRows{}, D0{}, shadowCols{}, n{}, rowCorr{}, Vt{}, Cw{}, Hs{}, h2{}, Ir{},
        Jd{};
    int profDepth{}, sideLead{}, borderLead{}, Tt{}, Cm{}, Nlo{}, Nhi{}, q1{}, q2{}, q3{}, strongSum{};
    int weakSum{}, step{}, bigStep{}, smallStep{};
    double endGap{}, guard{};
};
// The top (bottom false) or bottom border of the record.
int cdcCroppingTopBottom(const CDCTopBottomCropArgs& args, bool bottom);

// The top and bottom borders, with the corners along them moving the side borders out.
int cdcCroppingTop(uint8_t mask, CDCInfo* pInfo, int* found, int* shadow, int preScan, int noBorderShadow,
                   double cos, double tan, int noCornerShadow, int corner, int horizontal, int sideDetect,
                   int sidesAgree, int centreExcl, int e, const int* comp, int bits, int listRoom,
                   int frameRows, int D0, int shadowCols, int n, int rowCorr, int Vt, int Cw, int Hs, int h2,
                   int Ir, int Jd, int profDepth, int sideLead, int borderLead, int Tt, int Cm, int Nlo,
                   int Nhi, int q1, int q2, int q3, int strongSum, int weakSum, int step, int bigStep,
                   int smallStep);
int cdcCroppingBottom(uint8_t mask, CDCInfo* pInfo, int* found, int* shadow, int noBorderShadow,
                      int noCornerShadow, double cos, double tan, double endGap, double guard, int corner,
                      int horizontal, int sideDetect, int sidesAgree, int centreExcl, int e, const int* comp,
                      int bits, int listRoom, int frameRows, int shadowCols, int n, int rowCorr, int Vt,
                      int Cw, int Hs, int h2, int Ir, int Jd, int profDepth, int sideLead, int borderLead,
                      int Tt, int Cm, int Nlo, int Nhi, int q1, int q2, int q3, int strongSum, int weakSum,
                      int step, int bigStep, int smallStep);

// Moves the left and right borders out to the ends of the bottom edge (carrier-sheet path). 1 or -9.
int cdcDetectBottomCorner(uint8_t mask, CDCInfo* pInfo, int* found, const uint8_t* map, int64_t W, int64_t H,
                          double tan, int64_t stride, int bits, int halfHeight, int runLength);

// Background outside the four border lines in the region-of-interest map: 1, 2 (too small), -2, -9.
int cdcSetROIBorders(uint8_t mask, uint8_t fill, const uint8_t* map, int64_t mapStride, uint8_t* roi,
                     int64_t roiStride, double tan, double band, int64_t W, int64_t H, int R,
                     const int* found, const int* X, const int* Y);
// Grows the background through edge-free areas, then fills shadow bands: 1, 2 (too small), -9.
int cdcFillROIBorders(uint8_t mask, uint8_t fill, const uint8_t* lum, int64_t lumStride, const uint8_t* map,
                      int64_t mapStride, double band, uint8_t* roi, int64_t roiStride, int64_t W, int64_t H,
                      int R, int shadowSwitch, int lumLimit, int top, int left, int right, int bottom);

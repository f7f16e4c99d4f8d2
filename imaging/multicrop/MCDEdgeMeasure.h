// The measurement of one found document on its own edges, shared by its four stages: edge points and
// side fits, the skew decision, corners and range, the refined angle.
//
// Signs: a side's angle is atan(-slope) in image pixels (y down), so a document turned counter-clockwise
// on screen by a (synth-page's `angle`) gives side angles and a decided angle of +a. The corner stage
// negates it: from there on, and in `theta` as handed out, the document's angle is -a (radians; the entry
// hands out -a in degrees), and its rectangle lies in the frame X = x cos t + y sin t,
// Y = y cos t - x sin t of t = theta, which `MCDDeskew` samples back with the same t.
#pragma once

#include <cstdint>
#include <vector>

#include "multicrop/MCDBoundaryFollowingAlgorithm.h"

namespace mcd {

constexpr double kVerticalSlope = 1000.0;
// Above this measured level a dark backing's thresholds follow the level (level + 20) instead of the
// fixed ones, which would count the backing itself as document.
constexpr int kDarkLevel = 40;

struct EdgePoint {
    int x = 0, y = 0;
};

// A rectangle in the turned frame, its sides inclusive.
struct SideRect {
    int strX = 0, strY = 0, endX = 0, endY = 0;
};

// What one call knows of its document; index i of the lists is `serial`.
struct EdgeMeasure {
    EdgeMeasure(const MCDBoundaryInput& input, MCDDocumentLists* lists, int serial, int mode);

    const MCDBoundaryInput& in;
    MCDDocumentLists* d;
    int i;
    int modeValue;         // 1 or 2: single-document mode
    bool axisBox = false;  // documents at disagreeing angles united: the axis-parallel box, no refinement
    int resX, resY;        // for the millimetre lengths: 600 after the 300-dpi step
    int W, H;              // gray image
    double sx, sy, left, top, right, bottom;
    int lo = 0, hi = 50;  // background window of the gray image
    bool darkBacking = true;
    int wx0 = 0, wx1 = 0, wy0 = 0, wy1 = 0;  // the box in label pixels, as found
    EdgePoint pt[4], pt2[4];                 // analysis pixels, then gray pixels
    int edgeWidth[12] = {};
    double slope[4] = {}, intercept[4] = {}, fitted[4] = {}, error[4] = {}, theta[4] = {}, multi[4] = {};
    int flagRight[4] = {};
    // Per side: the stretch sampled (`flag_pt`), whether its positions run down the rows, the samples fitted.
    int flagPt[4] = {};
    bool byRows[4] = {};
    int samples[4] = {};
    bool usable = false;
    int angleMaybeWrong = 0;

    int ownLabel = 0;  // the label of the document's outline
    // Gray value at (x, y), which the caller keeps inside the image; the background level on another
    // document's pixels.
    int P(int64_t x, int64_t y) const {
        return in.owners != nullptr && Foreign(x, y) ? in.background_level : in.gray_image[y * W + x];
    }
    bool Foreign(int64_t x, int64_t y) const;
    bool InImage(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < W && y < H; }
    // In the background window and at most 36 brighter than the neighbour (qx, qy).
    bool Background(int64_t x, int64_t y, int64_t qx, int64_t qy) const;
};

// Edge points, side fits, edge points in gray pixels, side angles and corner products; false when an edge
// point is missing (the range is then marked empty).
bool MeasureSides(EdgeMeasure& m);
// The document's angle and final side lines, or the axis-parallel box.
void DecideSkew(EdgeMeasure& m);
// Corners, box in gray pixels, angle sign, rectangle in the turned frame, published side lines.
void FindCorners(EdgeMeasure& m);
// The angle and rectangle searched again on the gray image, and written back.
void RefineSkew(EdgeMeasure& m);
// The search's sampling step over a window [from, to], and the rows (or columns) it visits there: half
// steps over the first ten after the first, one and a half steps between, half steps at the end.
int SampleGap(int from, int to);
std::vector<int> SampleSchedule(int from, int to, int gap);

// What the border corrections of a searched rectangle read: the edge thresholds D and U, the searched
// angle a (radians, the search's frame), each side's outermost sample (left, right, top, bottom; gray
// pixels before rotation) and the old rectangle.
struct BorderInput {
    int D = 40, U = 0;
    double angle = 0;
    EdgePoint extreme[4];
    SideRect old;
};
// Below 0.006 rad: protrusions and border contact (single-document mode only), then the reduce-margin
// arbitration, applied to *ori.
void CorrectBorders(const EdgeMeasure& m, const BorderInput& b, SideRect* ori);

}  // namespace mcd

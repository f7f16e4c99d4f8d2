// Book-scan correction: the binding line of an open book on a gray working copy of at most 100 dpi, the
// paper's gain map (10-bit fixed point, 1024 = unchanged) built there, enlarged and smoothed along the
// binding, and applied to the full-resolution image. Images are packed rows in the toolkit's layouts.
#pragma once

#include <cstdint>

#include "toolkit/ikToolkit.h"

constexpr uint32_t kBSCModeShadowRemoval = 1;
constexpr uint32_t kBSCModeDewarp = 2;

// Page mask bits: edge pixel; second page's side of the binding.
constexpr uint8_t kBSCEdge = 0x80;
constexpr uint8_t kBSCVisited = 0x40;
constexpr uint8_t kBSCSecondPage = 0x01;

constexpr int32_t kBSCNoLine = -1;

// The worker: 0, -4001, -4003 or a step's failure code. *des receives the output as the caller's contract
// says (a block stored there is released with FreeMemory); the output size goes to *outWidth, *outHeight.
int32_t BSCBookScanCorrection(uint8_t* src, int32_t width, int32_t height, int32_t srcMode, int32_t desMode,
                              int32_t resolution, uint32_t processingMode, uint8_t** des, uint32_t* outWidth,
                              uint32_t* outHeight);

// Edge pixels of a gray image into the zero-filled mask (kBSCEdge): Sobel energy above 2·t², t growing with
// the pixel's own brightness (t = p·70 / 256 + 10); border pixels are never edges.
void BSCMarkEdges(const uint8_t* image, int32_t w, int32_t h, uint8_t* mask);

// 0 with the line written, or kBSCNoLine (line unchanged).
int32_t BSCDetectBindingLine(const uint8_t* image, int32_t w, int32_t h, IKLine* line);

// ORs (set non-zero) or clears `bits` on the image border and on the binding line's pixels, drawn connected.
void BSCMarkBorderAndLine(uint8_t* mask, int32_t w, int32_t h, const IKLine& line, uint8_t bits, int32_t set);
// The binding line's column in row y (steep) or row in column x (flat), truncated toward zero.
int32_t BSCLineCoordinate(const IKLine& line, int32_t at);

// Region mask from the page mask: edges closed by one pixel, then the page side added. 0 or -4001.
int32_t BSCBuildRegionMask(const uint8_t* pageMask, int32_t w, int32_t h, uint8_t* regionMask);
// *map null: allocated (w·h int32) and stored. 0 or -4001.
int32_t BSCBuildGainMap(const uint8_t* image, int32_t w, int32_t h, uint8_t* regionMask, const IKLine& line,
                        int32_t** map);
// Bilinear enlargement of a w × h map to width × height into a new block stored in *out. 0 or -4001.
int32_t BSCEnlargeGainMap(const int32_t* map, int32_t w, int32_t h, int32_t width, int32_t height,
                          int32_t** out);
// 17-tap weighted mean along the binding (columns when steep). 0 or -4001.
int32_t BSCSmoothAlongBinding(int32_t* map, int32_t width, int32_t height, uint8_t steep);
// In place on layout 2, 4, 8 or 16; any other layout leaves the image unchanged. Always 0.
int32_t BSCApplyGain(uint8_t* image, int32_t width, int32_t height, int32_t layout, const int32_t* gain);
// The w × h working map enlarged, smoothed and applied in place row by row: the bytes of the three steps
// above in turn, with 18 rows of full-size gains in memory instead of two full-size maps. 0 or -4001.
int32_t BSCApplyWorkingGain(uint8_t* image, int32_t width, int32_t height, int32_t layout, const int32_t* map,
                            int32_t w, int32_t h, uint8_t steep);

struct SCContourSet;

struct BSCPoint {
    int32_t x, y;
};
// 17 × 17 points p[i][j]; as handed to dewarping, i runs along the output page's x and j along its y.
struct BSCPageMesh {
    BSCPoint p[17][17];
};

// Text angles of both pages in whole degrees (−45 … 44), page 0 first. 0 or -4001 (angles 0 then).
int32_t BSCEstimatePageAngles(int32_t w, int32_t h, const IKLine& line, const SCContourSet& set,
                              int32_t* angles);
// Meshes and page sizes in working coordinates. Always 0; a page whose frame makes the binding horizontal
// gets width and height 0.
int32_t BSCBuildPageMeshes(int32_t w, int32_t h, const uint8_t* pageMask, const SCContourSet& set,
                           const IKLine& line, const int32_t* angles, BSCPageMesh* meshes, int32_t* widths,
                           int32_t* heights);
// Both pages upright, side by side (steep) or stacked, into a new zero-filled block stored in *des. 0 or
// -4001.
int32_t BSCDewarpPages(const uint8_t* src, int32_t width, int32_t height, int32_t srcLayout, uint8_t steep,
                       const BSCPageMesh* meshes, const int32_t* widths, const int32_t* heights,
                       int32_t outLayout, uint8_t** des, uint32_t* outWidth, uint32_t* outHeight);
// Fills the box at (boxX, boxY) of the output through the mesh; a gray source with a colour output writes
// nothing.
void BSCWarpPageMesh(const uint8_t* src, int32_t width, int32_t height, int32_t srcLayout, int32_t boxWidth,
                     int32_t boxHeight, int32_t boxX, int32_t boxY, const BSCPageMesh& mesh, int32_t outWidth,
                     int32_t outHeight, int32_t outLayout, uint8_t* out);

// Spare geometry without a caller in the worker (points and meshes in pixels).
// The number of points within `tolerance` pixels of the best line through two of them, written into line.
int32_t BSCBestLineThroughPoints(const BSCPoint* points, int32_t n, int32_t tolerance, IKLine* line);
// 0 on the line; steep: 3 on the side of (−1024, 0), else 4; flat: 1 on the side of (0, −1024), else 2.
int32_t BSCPointSide(int32_t x, int32_t y, const IKLine& line);
// The mesh's grid lines into a packed 3-byte-per-pixel image.
void BSCDrawMesh(uint8_t* image, int32_t width, int32_t height, const BSCPageMesh& mesh, uint8_t byte0,
                 uint8_t byte1, uint8_t byte2);
// table[x] = y of the quadratic Bézier curve through the three control points, x = 0 … x2.
void BSCQuadraticCurveTable(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t* table);
// One page's mesh between cubic top and bottom edges, the outer side on x = 0.
void BSCBuildCurvedMesh(int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1, int32_t bx0, int32_t by0,
                        int32_t bx1, int32_t by1, int32_t height, BSCPageMesh* mesh);

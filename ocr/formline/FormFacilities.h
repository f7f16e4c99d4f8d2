// Facilities of the form-line module that no operation of the engine reaches: block copies, edge cuts,
// white-line tests, character bounds, shifts, 1-bit rescaling, shear slant correction and its inverse, and
// matrix inversion. Coordinates are in the form frame (column x, frame row y = buffer row h - 1 - y)
// unless buffer order is said; pixel types 1 (set bit = ink), 8 (255 white) and 24 bit. Every block is
// clipped to the buffers it touches.
#pragma once

#include "FormRecords.h"
#include "MDIB.h"

namespace dsline {

// A w x h block between raw buffers of one type (rows in buffer order, heights given for the bounds):
// 1 bit ORs the source's ink into the destination, 8 and 24 bit copy bytes. 0, -1 for another type.
int CopyBlock(const BYTE* src, int xs, int ys, int srcRowLen, int srcHeight, BYTE* dst, int xd, int yd,
              int dstRowLen, int dstHeight, int w, int h, int type);
// The block of frame rows ys .. ys + h - 1, columns xs .. xs + w - 1 to the same-sized block at (xd, yd);
// -1 when the depths differ.
int CopyImageBlock(const MDIB& src, int xs, int ys, MDIB& dst, int xd, int yd, int w, int h);
// dst becomes a w x h image of src's depth (300 dpi) holding that block; -1 when it cannot be made.
int CopyImage(const MDIB& src, int xs, int ys, int w, int h, MDIB& dst);
// Byte-wise copy of a 1-bit block into a new w x h image; xs and w multiples of 8, else -1.
int CopyBinaryBlockByteAllign(const MDIB& src, int xs, int ys, int w, int h, MDIB& dst);
// The same with the block's left and right edges rounded to the nearest multiple of 8.
int CopyImageByteAllign(const MDIB& src, int xs, int ys, int w, int h, MDIB& dst);

// Whitens every pixel on one side of the straight edge through a and b, column by column (Top: smaller
// frame y, Bottom: larger) or row by row (Left: smaller x, Right: larger); the edge's own pixels stay.
// -1 when the edge has no extent in the stepping direction or the type is not 1, 8 or 24.
int CutImageTop(BYTE* p, int wb, int h, POINT a, POINT b, int type);
int CutImageBottom(BYTE* p, int wb, int h, POINT a, POINT b, int type);
int CutImageLeft(BYTE* p, int wb, int h, POINT a, POINT b, int type);
int CutImageRight(BYTE* p, int wb, int h, POINT a, POINT b, int type);
// The bounding box of the quadrilateral (clamped to the image) copied into dst, everything outside its four
// edges white; -1 when the box is empty.
int CutImage(const MDIB& src, POINT TopL, POINT TopR, POINT BtmL, POINT BtmR, MDIB& dst);

// TRUE when the digital line from a to b holds no ink: stepping along x (AllHorWhite), along y
// (AllVerWhite) or along the longer axis (AllWhite) of a 1-bit image; of an 8-bit image (ink below gray);
// of one channel of a 24-bit image. Pixels off the image are white.
BOOL AllHorWhite(const MDIB& image, POINT a, POINT b);
BOOL AllVerWhite(const MDIB& image, POINT a, POINT b);
BOOL AllWhite(const MDIB& image, POINT a, POINT b);
BOOL GrayAllWhite(const MDIB& image, POINT a, POINT b, BYTE gray = 128);
BOOL ColorAllWhite(const MDIB& image, POINT a, POINT b, int channel, BYTE gray = 128);

// Each edge of the quadrilateral pushed outward a pixel at a time until it lies on white, by at most a
// third of the box height (top, bottom) or width (left, right). 0.
int GetCharBound(const MDIB& image, POINT& TopL, POINT& TopR, POINT& BtmL, POINT& BtmR);

// dst(x, r) = src(x - ColShift, r - RowShift) of a 1-bit image of w x h pixels, rows wb bytes apart in
// buffer order; white where the source is off the image. 0, -1 for bad sizes.
int ShiftImage(const BYTE* src, int w, int h, int wb, BYTE* dst, int RowShift, int ColShift);

// 1-bit rescaling: every destination row (column) the OR of the source rows (columns) it covers, the
// nearest source row when enlarging. 0, -1 for another depth or a bad size.
int ZoomY(const MDIB& src, MDIB& dst, int height);
int zoom(const MDIB& src, MDIB& dst, int width, int height);
// Does nothing; 0.
int Rotate(const MDIB& src, MDIB& dst, int option);
// Do nothing; 0.
int BlockCopyBi0(const BYTE* src, int xs, int ys, int srcRowLen, BYTE* dst, int xd, int yd, int dstRowLen,
                 int w, int h);
int BlockCopyBi(const BYTE* src, int xs, int ys, int srcRowLen, BYTE* dst, int xd, int yd, int dstRowLen,
                int w, int h);
int StoreProject(const BYTE* p, int wb, int h, int* projection, int n);

// Shear slant correction of a 1-bit image whose level lines rise by `tangent` per column: frame row y of
// column x goes to y - round(x tangent) + lift, lift = max(0, round((width - 1) tangent)), and the height
// grows by |round((width - 1) tangent)|. 0, -1 for another depth or no memory. The one-argument
// form corrects the image in place.
int BinaryImageSlantCorrection(const MDIB& src, MDIB& dst, double tangent);
int BinaryImageSlantCorrection(MDIB& image, double tangent);
// A frame rectangle {left, min y, right, max y} of an image corrected as above (width, height, tangent)
// mapped back to the uncorrected image and moved by the offsets: the bounding box of its four corners.
void GetOrgCord(int xOffset, int yOffset, int width, int height, double tangent, RECT& rect);

// Inverts the n x n matrix (row-major) in place by Gauss-Jordan elimination with full pivoting; 0 when
// singular (the largest pivot p has p + 1 == 1), else 1.
int Inv(double* a, int n);

}  // namespace dsline

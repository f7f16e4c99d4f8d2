// The image toolkit: numeric and histogram helpers, pixel layouts, resizing, mask morphology and region
// labelling. Images are packed rows, top row first, no gap between rows; the toolkit logs nothing and keeps
// no state. Results are 0 or the library's codes (-4001 memory, -4003 bad argument).
#pragma once

#include <cstdint>

// Pixel layout codes: bytes per pixel and channel order.
constexpr int32_t kIKGray = 2;   // 1 byte
constexpr int32_t kIKRGB = 4;    // R, G, B
constexpr int32_t kIKRGBX = 8;   // R, G, B, pad
constexpr int32_t kIKXRGB = 16;  // pad, R, G, B

constexpr int32_t kIKOk = 0;
constexpr int32_t kIKNoMemory = -4001;
constexpr int32_t kIKBadArgument = -4003;

// The line a·x + b·y + c = 0; steep is 1 when |a| >= |b|.
struct IKLine {
    int32_t a;
    int32_t b;
    int32_t c;
    uint8_t steep;
};

// Sign word (non-zero: negative) and 15 limbs of 15 bits, most significant first.
struct IKBigInt {
    int32_t sign;
    uint32_t limb[15];
};

struct IKRegion {
    int32_t label;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t width;
    int32_t height;
    int32_t pixelCount;
    int32_t seedX;
    int32_t seedY;
};

// Owned by the caller; the operations own what it points to. ikLabelRegions fills the second list
// (records 1 to secondCount) and the label image.
struct IKRegionMap {
    IKRegion* firstList;
    int32_t firstCount;
    int32_t firstCapacity;
    IKRegion* secondList;
    int32_t secondCount;
    int32_t secondCapacity;
    int32_t* labels;
    int32_t width;
    int32_t height;
};

// The plane perspective X = (c0·x + c1·y + c2) / d, Y = (c3·x + c4·y + c5) / d, d = c6·x + c7·y + c8; c8 = 1.
struct IKPerspective {
    double c[9];
};

// Numeric and geometric helpers (no allocation).
int32_t ikSolveLinearSystem(double* matrix, double* rhs, int32_t n);
void ikLineThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, IKLine* line);
void ikHistogramPeaks(const int32_t* histogram, int32_t* peaks, int32_t* peakCount, int32_t* highest);
int32_t ikValleyLeft(const int32_t* histogram, int32_t peak);
int32_t ikValleyRight(const int32_t* histogram, int32_t peak);
int32_t ikHistogramArgMax(const int32_t* histogram);
void ikHistogramRange(const int32_t* histogram, int32_t* first, int32_t* last);
uint32_t ikGcd(uint32_t a, uint32_t b);
int32_t ikPointInTriangle(int32_t px, int32_t py, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx,
                          int32_t cy);
int32_t ikParabolaThroughPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                                double* a, double* b, double* c);
int32_t ikDirectionOfOffset(int32_t dx, int32_t dy);
void ikNeighbourOffsets(int32_t rowLength, int32_t* offsets);
int32_t ikBigToInt(const IKBigInt* value);
int32_t ikBigCompareMag(const IKBigInt* a, const IKBigInt* b);
int32_t ikBigCompare(const IKBigInt* a, const IKBigInt* b);

// Layout conversions. out null or *out == src: in place; *out null: allocated and stored in *out.
int32_t ikRGBToGray(uint8_t* src, int32_t width, int32_t height, uint8_t** out);
int32_t ikRGBToXRGB(uint8_t* src, int32_t width, int32_t height, uint8_t** out);
int32_t ikRGBToRGBX(uint8_t* src, int32_t width, int32_t height, uint8_t** out);
int32_t ikXRGBToGray(uint8_t* src, int32_t width, int32_t height, uint8_t** out);
int32_t ikXRGBToRGB(uint8_t* src, int32_t width, int32_t height, uint8_t** out);
int32_t ikXRGBToRGBX(uint8_t* src, int32_t width, int32_t height, uint8_t** out);
int32_t ikRGBXToGray(uint8_t* src, int32_t width, int32_t height, uint8_t** out);
int32_t ikRGBXToRGB(uint8_t* src, int32_t width, int32_t height, uint8_t** out);
int32_t ikRGBXToXRGB(uint8_t* src, int32_t width, int32_t height, uint8_t** out);

// Resizes with a layout change; out must not be null, *out null allocates (zero-filled).
int32_t ikResizeNearest(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcLayout,
                        int32_t dstWidth, int32_t dstHeight, int32_t dstLayout, uint8_t** out);
int32_t ikResizeBilinear(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcLayout,
                         int32_t dstWidth, int32_t dstHeight, int32_t dstLayout, uint8_t** out);

// 256-bin histograms.
void ikSmoothHistogram(int32_t* histogram, int32_t passes);
int32_t ikPlotHistogram(const int32_t* histogram, const char* dumpName);

// Fills the pixels whose mask byte is non-zero from the nearest valid pixels of their row and column.
int32_t ikFillMaskedPixels(uint8_t* image, const uint8_t* mask, int32_t width, int32_t height,
                           int32_t layout);

// Mask morphology over a (2·rx + 1) × (2·ry + 1) window on the pixels carrying any of `bits`.
int32_t ikErodeBitPlane(uint8_t* mask, int32_t width, int32_t height, int32_t rx, int32_t ry, uint8_t bits,
                        uint8_t** out);
int32_t ikDilateBitPlane(uint8_t* mask, int32_t width, int32_t height, int32_t rx, int32_t ry, uint8_t bits,
                         uint8_t** out);
// Only the pixels of the bands act: rows below topRows and after bottomAfter, columns below leftColumns and
// after rightAfter.
int32_t ikErodeBitPlaneMargins(uint8_t* mask, int32_t width, int32_t height, int32_t rx, int32_t ry,
                               uint8_t bits, uint8_t** out, int32_t topRows, int32_t bottomAfter,
                               int32_t leftColumns, int32_t rightAfter);
int32_t ikDilateBitPlaneMargins(uint8_t* mask, int32_t width, int32_t height, int32_t rx, int32_t ry,
                                uint8_t bits, uint8_t** out, int32_t topRows, int32_t bottomAfter,
                                int32_t leftColumns, int32_t rightAfter);

// Region labelling: 8-connected groups of pixels equal to `value`, numbered by the raster order of their
// first pixel.
int32_t ikInitRegionMap(IKRegionMap* map, int32_t width, int32_t height);
void ikFreeRegionMap(IKRegionMap* map);
int32_t ikLabelRegions(const uint8_t* mask, int32_t width, int32_t height, uint8_t value, IKRegionMap* map);
// Run-based labelling: regions of set pixels ((pixel & bits) != 0) into the first list when flags has bit 0,
// of clear pixels into the second when it has 0x10000000 or 0x40000000; records hold label, left, top,
// width, height and pixel count (8-connected for both kinds).
int32_t ikLabelRunRegions(const uint8_t* mask, int32_t width, int32_t height, uint32_t flags, uint8_t bits,
                          IKRegionMap* map);

// The perspective carrying (x_i, y_i) onto (X_i, Y_i); always 0. Coordinates below 46,341 in magnitude.
int32_t ikPerspectiveFromPoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                int32_t x3, int32_t y3, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1,
                                int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, IKPerspective* out);
// (x, y) carried through t, in doubles.
void ikPerspectiveApply(const IKPerspective& t, double x, double y, double* X, double* Y);
// The gray (2) or RGB (4) image resampled so that source point s_i lands on target point t_i, over the box of
// the target points; *outImage from AllocateMemory. -4002 for another layout, -4001 without memory.
int32_t ikWarpPerspective(const uint8_t* image, int32_t width, int32_t height, int32_t layout, int32_t sx0,
                          int32_t sy0, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t sx3,
                          int32_t sy3, int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1, int32_t tx2,
                          int32_t ty2, int32_t tx3, int32_t ty3, uint8_t** outImage, int32_t* outWidth,
                          int32_t* outHeight);

// Exact integers (sign word 0 or 0x7FFF). A null r stores the result over the first operand. Products and
// left shifts keep 225 bits; division truncates toward zero, and a zero divisor gives quotient 0 and
// remainder a.
void ikBigFromInt(int32_t v, IKBigInt* out);
void ikBigCopy(const IKBigInt* src, IKBigInt* dst);
void ikBigAdd(IKBigInt* a, const IKBigInt* b, IKBigInt* r);
void ikBigSub(IKBigInt* a, const IKBigInt* b, IKBigInt* r);
void ikBigMul(IKBigInt* a, const IKBigInt* b, IKBigInt* r);
void ikBigDivMod(const IKBigInt* a, const IKBigInt* b, IKBigInt* q, IKBigInt* rem);
void ikBigDiv(IKBigInt* a, const IKBigInt* b, IKBigInt* r);
void ikBigMod(IKBigInt* a, const IKBigInt* b, IKBigInt* r);
void ikBigShiftLeft(IKBigInt* a, int32_t n, IKBigInt* r);
void ikBigShiftRight(IKBigInt* a, int32_t n, IKBigInt* r);
void ikBigAddInt(IKBigInt* a, int32_t v, IKBigInt* r);
void ikBigSubInt(IKBigInt* a, int32_t v, IKBigInt* r);
void ikBigMulInt(IKBigInt* a, int32_t v, IKBigInt* r);
void ikBigDivInt(IKBigInt* a, int32_t v, IKBigInt* r);
void ikBigIntSub(int32_t v, const IKBigInt* a, IKBigInt* r);
void ikBigIntDiv(int32_t v, const IKBigInt* a, IKBigInt* r);
int32_t ikBigModInt(const IKBigInt* a, int32_t v);
int32_t ikBigCompareInt(const IKBigInt* a, int32_t v);
int32_t ikBigCompareMagInt(const IKBigInt* a, int32_t v);
void ikBigDet3(const IKBigInt* m00, const IKBigInt* m01, const IKBigInt* m02, const IKBigInt* m10,
               const IKBigInt* m11, const IKBigInt* m12, const IKBigInt* m20, const IKBigInt* m21,
               const IKBigInt* m22, IKBigInt* r);
void ikBigDet4(const IKBigInt* m00, const IKBigInt* m01, const IKBigInt* m02, const IKBigInt* m03,
               const IKBigInt* m10, const IKBigInt* m11, const IKBigInt* m12, const IKBigInt* m13,
               const IKBigInt* m20, const IKBigInt* m21, const IKBigInt* m22, const IKBigInt* m23,
               const IKBigInt* m30, const IKBigInt* m31, const IKBigInt* m32, const IKBigInt* m33,
               IKBigInt* r);
// Decimal text into at least 70 bytes; a negative zero gives "0".
void ikBigToDecimal(const IKBigInt* a, char* text);

// Element types of ikSmoothImage: 1 to 4 signed integers of 8 to 64 bits (0x10000000 added: unsigned), 5 and
// 6 floating point of 32 and 64 bits. `passes` of the 3 × 3 binomial kernel; the out-pointer rule, where *out
// null also leaves the source at the result of the last even pass. -4003 for another type, a null source,
// sides below 2 or negative passes.
int32_t ikSmoothImage(void* src, int32_t width, int32_t height, int32_t passes, int32_t elementType,
                      uint8_t** out);

// Quarter turns counter-clockwise (left) and clockwise (right), and the half turn, from one pixel layout to
// another (2, 4, 8, 16; a gray source only to gray). out null: in place, needing equal layouts; *out null:
// allocated; else *out is a distinct buffer of the turned size. 0, -4003, -4001.
int32_t ikRotateLeft(uint8_t* src, int32_t width, int32_t height, int32_t fromLayout, int32_t toLayout,
                     uint8_t** out);
int32_t ikRotate180(uint8_t* src, int32_t width, int32_t height, int32_t fromLayout, int32_t toLayout,
                    uint8_t** out);
int32_t ikRotateRight(uint8_t* src, int32_t width, int32_t height, int32_t fromLayout, int32_t toLayout,
                      uint8_t** out);

// Range masks: `bit` OR-ed into the mask byte of every pixel within the inclusive bounds. mask null: the
// source's own bytes; *mask null: a new zero-filled mask; else the mask as it is. 0 or -4001.
int32_t ikMaskRGBBox(uint8_t* rgb, int32_t width, int32_t height, uint8_t low0, uint8_t high0, uint8_t low1,
                     uint8_t high1, uint8_t low2, uint8_t high2, uint8_t bit, uint8_t** mask);
int32_t ikMaskLumaRange(uint8_t* rgb, int32_t width, int32_t height, uint8_t low, uint8_t high, uint8_t bit,
                        uint8_t** mask);
int32_t ikMaskGrayRange(uint8_t* gray, int32_t width, int32_t height, uint8_t low, uint8_t high, uint8_t bit,
                        uint8_t** mask);
// 1-bit rows (pixel k in bit 7 − k % 8 of byte k / 8) to one byte per pixel and back; polarity non-zero: a
// set bit is 255. The out-pointer rule, in place included.
int32_t ikBitsToBytes(uint8_t* bits, int32_t width, int32_t height, int32_t bytesPerRow, int32_t polarity,
                      uint8_t** out);
int32_t ikBytesToBits(uint8_t* bytes, int32_t width, int32_t height, int32_t polarity, uint8_t** out);
// The source quadrilateral S1 S2 S4 S3 onto T1 T2 T4 T3 of *dst (rows of dstWidth pixels); kind 2 gray or
// 4 RGB, else -4002.
int32_t ikWarpQuadToQuad(const uint8_t* src, int32_t width, int32_t height, int32_t kind, int32_t unused,
                         int32_t s1x, int32_t s1y, int32_t s2x, int32_t s2y, int32_t s3x, int32_t s3y,
                         int32_t s4x, int32_t s4y, int32_t t1x, int32_t t1y, int32_t t2x, int32_t t2y,
                         int32_t t3x, int32_t t3y, int32_t t4x, int32_t t4y, uint8_t** dst, int32_t dstWidth);

// A memory pool of blocks; allocations are served from the first block with room (strictly less than its
// capacity after the request), unaligned.
struct IKPoolBlock {
    uint8_t* data;
    int32_t used;
    int32_t capacity;
    int32_t live;  // allocations not yet released
    IKPoolBlock* next;
};

struct IKPool {
    IKPoolBlock* head;
    IKPoolBlock* tail;
    int32_t blockSize;  // of new blocks, at least the request
};

struct IKPoint {
    int32_t x;
    int32_t y;
};

// A filed contour; the box fields are set by ikContourRecordBounds.
struct IKContourRecord {
    IKPoint* points;
    int32_t pointCount;
    uint8_t kind;  // 1 outer, 5 hole
    int32_t left, top, right, bottom, centreX, centreY, width, height;
    IKContourRecord* older;
    IKContourRecord* newer;
};

struct IKContourList {
    IKContourRecord* oldest;
    IKContourRecord* newest;
    int32_t count;
};

// The tracer's state, owned by the caller.
struct IKContourLists {
    IKPoint* points;
    int32_t pointsUsed;
    int32_t pointCapacity;
    IKContourList outer;
    IKContourList holes;
    uint8_t* workMask;  // the marked pixels with a one-pixel frame
    int32_t workMaskWidth;
    int32_t workMaskHeight;
    IKPool pool;
};

void ikPoolInit(IKPool* pool, int32_t blockSize);
void ikPoolReset(IKPool* pool);
void ikPoolRelease(IKPool* pool, const void* pointer);
void* ikPoolAlloc(IKPool* pool, int32_t size);
int32_t ikPoolAddBlock(IKPool* pool, int32_t size);
void ikPoolFree(IKPool* pool);
int32_t ikInitContourLists(IKContourLists* state, int32_t pointCapacity, int32_t width, int32_t height);
int32_t ikFreeContourLists(IKContourLists* state);
// Files the outer and hole contours of the pixels with (pixel & bits) != 0 (bits 0: the pixels equal to 0).
int32_t ikTraceContours(const uint8_t* mask, int32_t width, int32_t height, uint8_t bits,
                        IKContourLists* state);
// Follows one contour in a flag mask (bit 0 object) whose frame is clear, setting bit 1 on the pixels it
// examines; the point count without the closing return.
int32_t ikFollowContour(int32_t x, int32_t y, int32_t startDirection, uint8_t* flags, int32_t rowLength,
                        const int32_t* offsets, IKPoint* out);
int32_t ikAppendContourRecord(IKPoint* points, int32_t count, int32_t kind, IKContourLists* state);
void ikRemoveContourRecord(IKContourRecord* record, IKContourLists* lists);
void ikContourRecordBounds(IKContourLists* lists);
void ikDrawContourLists(uint8_t* rgb, int32_t width, int32_t height, const uint8_t first[3],
                        const uint8_t second[3], const IKContourLists* lists);

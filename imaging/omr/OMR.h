// Optical-mark sheet correction: the template file, the printed-mark search, the cell resampler and the
// correction that straightens a scanned sheet onto its template. Coordinates are pixels, y downward.
#pragma once

#include <cstdint>

struct OMRPoint {
    int32_t x;
    int32_t y;
};

struct OMRPickPoint {
    int32_t x0, y0, x1, y1;
    int32_t x, y;
    int32_t number;
    OMRPickPoint* next;
};

// A mark (range box, centre unused, `child` its first pos node) or a pos node (box and centre, `child` null).
// The marks found on a sheet are chained under a head node's `child`.
struct OMRMarkNode {
    int32_t x0, y0, x1, y1;
    int32_t centreX, centreY;
    OMRMarkNode* next;
    OMRMarkNode* child;
};

// A labelled dark area of the work image: parent label, pixel count and box.
struct OMRComponent {
    int32_t parent;
    int32_t count;
    int64_t minX, minY, maxX, maxY;
};

constexpr int32_t kOMRTemplateFailed = -1;
constexpr int32_t kOMRTemplateFile = -4008;
// Template files larger than this are refused as unreadable.
constexpr uint64_t kOMRTemplateMaxBytes = 1u << 20;
// A value holds at most this many characters between its quotes.
constexpr int32_t kOMRValueMax = 38;
// Grid lists hold at most this many lines.
constexpr int32_t kOMRMaxLines = 500;

// Template file (plain heap lists; the sort array from AllocateMemory).
long OMRReadTemplate(const char* path, int32_t* width, int32_t* height, OMRMarkNode** markHead,
                     OMRMarkNode** markTail, OMRPickPoint** pickHead, OMRPickPoint** pickTail,
                     OMRPoint** sortPoints, int32_t* sortCount, int32_t* smallestNumber);
long OMRWriteTemplate(const char* path, int32_t width, int32_t height, OMRMarkNode* marks,
                      OMRPickPoint* picks, const OMRPoint* sortPoints, int32_t sortCount);
void OMRFreeMarks(OMRMarkNode* marks);
void OMRFreePickPoints(OMRPickPoint* picks);

// Mark search.
long OMRMakeWorkImage(const uint8_t* source, int32_t width, int32_t height, int32_t bytesPerLine,
                      int32_t samplesPerPixel, int32_t direction, int32_t half, uint8_t* work, int32_t* dw,
                      int32_t* dh, uint8_t* threshold);
int32_t OMRFindMarks(uint8_t* work, int32_t* labelRow, OMRComponent* records, int32_t dw, int32_t dh,
                     uint8_t threshold, int32_t half, OMRMarkNode* head, int32_t minimumSize);
// Labels pixels below `darkLimit`; `capacity` records (labels 1 to capacity − 1). Returns the next free
// label.
int32_t OMRLabelComponents(const uint8_t* image, OMRComponent* records, int32_t capacity, int32_t* labelRow,
                           int32_t dh, int32_t dw, int32_t shift, int32_t darkLimit);
int32_t OMRFilterMarksByArea(OMRComponent* records, int32_t count, int32_t minimum);
void OMRBinarizeMax(uint8_t* image, uint8_t* second, int32_t width, int32_t height, int32_t k,
                    uint8_t threshold);
// Records that fit the scratch of a dw × dh work image.
int64_t OMRRecordCapacity(int32_t dw, int32_t dh);

// Cell resampling: the source quadrilateral tl, tr, bl, br onto the output rectangle TL, TR, BL, BR.
long OMRWarpCell(const uint8_t* source, int32_t width, int32_t height, int32_t layout, int32_t unused,
                 const OMRPoint& tl, const OMRPoint& tr, const OMRPoint& bl, const OMRPoint& br,
                 const OMRPoint& TL, const OMRPoint& TR, const OMRPoint& BL, const OMRPoint& BR,
                 uint8_t** output, int32_t outWidth, int32_t outHeight);
long OMRWarpCellFloat(const uint8_t* source, int32_t width, int32_t height, int32_t layout, int32_t unused,
                      const OMRPoint& tl, const OMRPoint& tr, const OMRPoint& bl, const OMRPoint& br,
                      const OMRPoint& TL, const OMRPoint& TR, const OMRPoint& BL, const OMRPoint& BR,
                      uint8_t** output, int32_t outWidth, int32_t outHeight);

// Sheet correction and its geometric steps.
int32_t OMRFindCornerMarks(const OMRMarkNode* head, OMRPoint* points, int32_t capacity, int32_t flags);
long OMRMapPoints(const OMRPoint* target, const OMRPoint* source, const double* xs, const double* ys,
                  double* mappedXs, double* mappedYs, int32_t n);
int32_t OMRBuildGrid(int32_t fullWidth, int32_t fullHeight, const OMRMarkNode* marks, const double* mappedXs,
                     const double* mappedYs, int32_t n, OMRPoint** sortPoints, const int32_t* sortCount,
                     OMRPoint** grid, int32_t* gridCount);
long OMRCorrect(const uint8_t* source, int32_t resolution, int32_t direction, int32_t width, int32_t height,
                int32_t bytesPerLine, uint8_t** output, int32_t* fullWidth, int32_t* fullHeight,
                const char* path, long* status);

// The module's log line: "%d:[%s:%d] " head with 0, the file name and the line, at level 1.
void OMRLog(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Shared steps of the camera-picture module: working blocks, the working scale, angles, turned extents,
// the reduced gray copy and line projections. Pixels as in CropDeskewForCamera.h; angles in degrees
// normalised once into [0, 360) before they become radians.
#pragma once

#include <cstdint>
#include <vector>

#include "include/Lumetra.h"

namespace cdfc {

// Log lines carry the unit name in the file place.
constexpr const char* kUnit = "CropDeskewForCamera";
#define CDFC_HERE ::cdfc::kUnit, __LINE__

// A zero-filled block of the library allocator, released when it goes.
class Block {
  public:
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { Reset(); }
    // False when the size overflows or memory runs out; an empty request takes one byte.
    bool Allocate(uint64_t count, uint64_t size = 1);
    void Reset();
    uint8_t* get() const { return p_; }
    int32_t* ints() const { return reinterpret_cast<int32_t*>(p_); }
    uint64_t bytes() const { return n_; }
    void Clear();
    void Fill(uint8_t v);
    // Hands the block over to the caller.
    uint8_t* Release();

  private:
    uint8_t* p_ = nullptr;
    uint64_t n_ = 0;
};

// min(iW, iH) / divisor, 1 below 1, 10 above 20.
int ScaleRatioOf(int w, int h, int divisor);
// Degrees normalised once (360 or more: -360; negative: +360) and turned into radians.
double Radians(double degrees);

// The extent of a w x h picture turned by -angle: corners (0, 0), (w-1, 0), (0, h-1), (w-1, h-1) or of
// the given box, truncated; plusOne adds 1 to both sizes.
struct Extent {
    int32_t W = 0, H = 0, minX = 0, minY = 0;
};
Extent TurnedExtent(double left, double top, double right, double bottom, double angle, bool plusOne);
// The largest W x H over the offsets (degrees) added to baseDegrees.
uint64_t LargestTurnedArea(int w, int h, double baseDegrees, const std::vector<double>& offsets, bool plusOne,
                           int32_t* maxW, int32_t* maxH);

// The w x h gray working copy of the W x H picture (InImage.BitsPerPixel 8 or 24), with the colour copy
// kept when `colour` is given (24 bits only). Logs failures with `name`; 0 or the result to return.
struct ReduceDumps {
    const char* scaled;  // the colour copy
    const char* gray;
};
long ReduceToGray(const uint8_t* src, int W, int H, uint16_t usR, int w, int h, NIDATA* p, const char* name,
                  const ReduceDumps& dumps, Block& gray, Block* colour);

// Black (at most 128) and white (255) counts of the rows and white counts of the columns of a w x h
// picture, in blocks with room for maxRows rows and maxCols columns.
class Projections {
  public:
    bool Allocate(int maxRows, int maxCols);
    void Count(const uint8_t* img, int w, int h);
    int32_t* rowBlack() const { return rowBlack_.ints(); }
    int32_t* rowWhite() const { return rowWhite_.ints(); }
    int32_t* colWhite() const { return colWhite_.ints(); }

  private:
    Block rowBlack_, rowWhite_, colWhite_;
    int maxRows_ = 0, maxCols_ = 0;
};
// Largest v[i] over first < i < last (strict), 0 when empty.
int32_t BandMax(const int32_t* v, int first, int last);
// Black (at most 128) counts of the rows of a w x h picture taken only between each row's first and last
// white (255) pixel, so that a black desk round the page and the black fill of a turn do not count; 0 for
// a row without white.
void PageRowBlack(const uint8_t* img, int w, int h, int32_t* out);

// Step 6 to 8 of the second entry: the area round the busiest row and column (of the middle halves) of the
// white counts of the full two-level picture; under 100 working pixels either way it is the whole.
struct Area {
    int top = 0, bottom = 0, left = 0, right = 0;
};
Area FindArea(const int32_t* rowWhite, const int32_t* colWhite, int w, int h);

// The second entry's skew score over its tries (smaller is better): band widths kept from try to try,
// the darkest row V of the middle band, the best limit and offset.
class SkewScore {
  public:
    // One try's black counts S of its H2 rows: its D (darkest middle row), W5, W6, W7 and limit.
    int Try(const int32_t* S, int H2, int32_t* D, int* w5, int* w6, int* w7);
    // Whether the try at offset z (degrees) with this limit becomes the best.
    bool Consider(double z, int limit);
    int32_t bandWidth[6] = {};
    int V = 0;
    int bestLimit = 1000000;
    double bestZ = 0;

  private:
    void BandWidths(const int32_t* S, int H2, int32_t D);
};

void LogLowMemory(const char* name, int line);
void Dump(const void* px, int w, int h, int bytesPerLine, int mode, uint16_t usR, const char* file);

}  // namespace cdfc

// Pixel operations on engine images: crop, colour to gray, gray to bilevel, bilevel to gray and
// quarter turns. A null destination means in place (through a temporary copy).
#pragma once

#include "MDIB.h"

struct tagRECT {
    long left;
    long top;
    long right;
    long bottom;
};

class MImage : public MDIB {
  public:
    bool Crop(MImage* dst, const tagRECT& rect);
    bool CropImage(MImage* dst, long left, long top, long right, long bottom);
    bool TrueColorToGray(MImage* dst, int method);
    bool GrayToBinary(MImage* dst, int method);
    bool BinToGray(MImage* dst);
    // 1 quarter turn clockwise, 2 half turn, 3 quarter turn anticlockwise.
    bool Rotate(MImage* dst, unsigned option, double angle);
    static bool RotateClockWise(const MImage& src, MImage& dst);
    static bool Rotate180(const MImage& src, MImage& dst);
    static bool RotateAntiClockWise(const MImage& src, MImage& dst);

  private:
    bool CropTo(MImage* dst, long left, long top, long right, long bottom, int resolution);
};

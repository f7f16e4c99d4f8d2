// One global Otsu threshold over the levelled gray copy (binarisation method 7).
#pragma once

#include "LevelledGray.h"

class MOtsu : public ds::LevelledGray {
  public:
    // Every pixel below the threshold black, the others white; true.
    bool Binarize() override;
    // Index of the largest between-class variance; index 128 is the first best.
    static int Otsu(const uint64_t* histogram);
};

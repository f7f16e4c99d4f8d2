// Local mean and deviation thresholds over the levelled gray copy (binarisation method 3).
#pragma once

#include "LevelledGray.h"

class MNiblackBinary : public ds::LevelledGray {
  public:
    // Sets the bits of pixels below their window's threshold; true.
    bool Binarize() override;

    float m_Factor = 0.2f;

  private:
    uint8_t WindowThreshold(int64_t sum, int64_t squares, int64_t n) const;
};

// Gray page to bilevel page with thresholds per 8 x 8 block (binarisation method 6).
#pragma once

#include <cstdint>

class MBlockBinary {
  public:
    MBlockBinary() = default;
    void SetGrayImgBuf(int width, int height, uint8_t** lines);
    void SetBzImgBuf(int width, int height, uint8_t** lines);
    // Writes every destination row (set bit = black); true.
    bool Binarize();

  private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    uint8_t** m_lpGrayLine = nullptr;
    uint8_t** m_lpBzLine = nullptr;
};

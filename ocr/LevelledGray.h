// Gray copy levelled towards its background, shared by the Otsu (7) and Niblack (3) binarisers.
#pragma once

#include <cstdint>
#include <vector>

namespace ds {

// Gray copy with rows padded to 4 bytes.
class GrayCopy {
  public:
    void Set(int width, int height, uint8_t* const* lines);
    void Free();
    uint8_t** Rows() { return rows_.empty() ? nullptr : rows_.data(); }

  private:
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t*> rows_;
};

// Background levelling: pixels brighter than the returned threshold (at least 128) take the background
// level.
uint8_t LevelBackground(uint8_t** rows, int width, int height);

// Sets (black) or clears bit x of a 1-bit row.
void SetBit(uint8_t* row, int x, bool black);

class LevelledGray {
  public:
    virtual ~LevelledGray() { FreeBuff(); }
    // Copies the gray rows; the destination rows are the caller's.
    void SetGrayImgBuf(int width, int height, uint8_t** lines);
    void SetBzImgBuf(int width, int height, uint8_t** lines);
    // Levels the copy and sets m_Threshold; false without both row tables.
    bool SetThreshold();
    void FreeBuff();
    virtual bool Binarize() = 0;

    uint8_t m_Threshold = 255;
    int m_nWidth = 0;
    int m_nHeight = 0;
    uint8_t** m_lpGrayLine = nullptr;
    uint8_t** m_lpBzLine = nullptr;

  private:
    GrayCopy m_lpGrayBuf;
};

}  // namespace ds

// Sauvola thresholds refined by an estimated background surface (binarisation method 8).
#pragma once

#include <cstdint>
#include <vector>

class MSauvolaBinary {
  public:
    void SetGrayImgBuf(int width, int height, uint8_t** lines);
    void SetBzImgBuf(int width, int height, uint8_t** lines);
    void SetParams(int window, double k_, double p1_, double p2_, double q_);
    // Writes every destination bit; false for an empty page.
    bool Binarize();

    // Sum of the integral image (W + 1 columns) over rows y0 < y <= y1 and columns x0 < x <= x1.
    static int64_t BoxIntegral(const std::vector<int64_t>& integral, int width, int x0, int y0, int x1,
                               int y1);
    // The same with the box clamped to the image.
    static int64_t BoxIntegralEx(const std::vector<int64_t>& integral, int width, int height, int x0, int y0,
                                 int x1, int y1);

    int m_nWidth = 0;
    int m_nHeight = 0;
    uint8_t** m_lpGrayLine = nullptr;
    uint8_t** m_lpBzLine = nullptr;
    uint8_t* m_lpGrayBuf = nullptr;
    int w = 40;
    double k = 0.2;
    double p1 = 0.5;
    double p2 = 0.8;
    double q = 0.7;
};

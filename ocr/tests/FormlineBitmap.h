// Hand-made 1-bit pages for the form-line tests and detectors set up as the form model sets them up.
#pragma once

#include <memory>

#include "MDIB.h"
#include "formline/FormHelpers.h"
#include "formline/RawLine.h"

namespace formline_test {

// A blank 1-bit image with rectangles of ink given in the form frame (y counted upward).
struct Bitmap {
    MDIB img;
    Bitmap(int w, int h) { img.Init(w, h, 1, 300); }
    void Fill(int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            dsline::SetHorLineToBlack(img.m_lpBuf, img.m_nLineLength, img.m_nHeight, x0, y, w);
    }
    bool At(int x, int y) const {
        return (img.m_lpLine[dsline::FrameRow(img.m_nHeight, y)][x >> 3] & dsline::mask1[x & 7]) != 0;
    }
};

inline std::unique_ptr<dsline::RawLine> Detector(bool horizontal) {
    auto d = std::make_unique<dsline::RawLine>();
    d->SetDetectParams(horizontal ? dsline::TRUE : dsline::FALSE, dsline::FixedFormParameters());
    return d;
}

// The horizontal detector over the bitmap's region {5, 5, width - 3, height - 3}; none when Detect fails.
inline std::unique_ptr<dsline::RawLine> DetectHorizontal(Bitmap& b) {
    auto d = Detector(true);
    if (d->Detect(b.img, RECT{5, 5, b.img.m_nWidth - 3, b.img.m_nHeight - 3}) != 0) return nullptr;
    return d;
}

}  // namespace formline_test

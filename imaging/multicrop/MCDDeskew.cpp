// A document's rectangle in the turned frame (page pixels, end exclusive) sampled bilinearly from the page
// into a packed buffer; outside points take the fill colour.
#include "multicrop/MCDDeskew.h"

#include "multicrop/MCDRotation.h"
#include "multicrop/MCDStageLog.h"

// Works backwards from the output: each pixel of the packed buffer is mapped to a fixed-point page
// position, then sampled or filled. The position is computed afresh at the start of each row and
// advanced by a constant step within it, so rounding errors do not build up from row to row. The
// destination must hold (right - left) x (bottom - top) pixels of `step` bytes.
int MCDDeskew(const unsigned char* source, uint64_t width, uint64_t height, int left, int top, int right,
              double angle, int bottom, int /*count*/, unsigned char* destination, int /*index*/,
              int channels, int fillRed, int fillGreen, int fillBlue, int fillGray, NIDATA* pNi) {
    const MCDStageLog log(__func__, "MCDDeskew", __FILE_NAME__);
    const mcd::Rotation r(angle);
    const mcd::Layout layout(pNi, channels);
    const unsigned char rgb[3] = {static_cast<unsigned char>(fillRed), static_cast<unsigned char>(fillGreen),
                                  static_cast<unsigned char>(fillBlue)};
    const unsigned char gray = static_cast<unsigned char>(fillGray);
    const int64_t step = layout.colour ? layout.outStep : 1;
    const int64_t n = int64_t{right} - left;
    for (int64_t y = top; y < bottom; ++y) {
        int64_t X = 0, Y = 0;
        r.At(left, y, &X, &Y);
        for (int64_t x = left; x < right; ++x) {
            unsigned char* out = destination + ((y - top) * n + (x - left)) * step;
            if (mcd::Inside(X >> mcd::kShift, Y >> mcd::kShift, width, height))
                mcd::Sample(source, width, layout, X, Y, out);
            else
                mcd::Fill(layout, rgb, gray, out);
            // With r.zero set the position moves by exactly one whole pixel and stays in its page
            // row.
            X += r.zero ? mcd::kOne : r.C;
            Y += r.zero ? 0 : r.S;
        }
    }
    log.Out();
    return 0;
}

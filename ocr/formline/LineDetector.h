// Frame-line removal driver: the form lines and cells of a bilevel page, and the page with its frame lines
// erased. Lines and cells are handed out in the top-down frame.
#pragma once

#include <vector>

#include "FormRecords.h"

namespace dsline {

// A frame line as handed out: FORMLINE's fields, bSlant as a bool, points top-down.
struct DS_FORMLINE {
    int nIndex;
    int nStyle;
    POINT StPnt;
    POINT EdPnt;
    double Angle;
    double Width;
    double Q;
    bool bSlant;
    int nUseType;
};

class LineDetector {
  public:
    // lpLine: Height rows of a 1-bit page of Width pixels (set bit = ink), top row first, each at least the
    // 1-bit row length. With eraseline the rows are overwritten with the erased page. 256 for the list-form
    // layout, else 0; fAngle receives the page slant (0 when detection failed).
    int DetectFrameLines(LPBYTE* lpLine, int& Width, int& Height, float& fAngle, bool eraseline);

    static bool sort_horline_by_cy(const DS_FORMLINE& a, const DS_FORMLINE& b);
    static bool sort_verline_by_cx(const DS_FORMLINE& a, const DS_FORMLINE& b);
    static void conver_horline_format(DS_FORMLINE& dst, const FORMLINE& src, int img_height);
    static void conver_verline_format(DS_FORMLINE& dst, const FORMLINE& src, int img_height);
    static void conver_point_format(POINT& dst, const POINT& src, int img_height);

    std::vector<DS_FORMLINE> _horlines;
    std::vector<DS_FORMLINE> _verlines;
    std::vector<RECT> _formcells;
};

}  // namespace dsline

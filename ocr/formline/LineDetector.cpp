/*
 * Runs a DSForm over a page and hands its frame lines and cells on in top-down coordinates. Each
 * call empties the three result vectors first and refills them only when both DetectFrame and
 * GetFormCells return 0. Horizontal lines end up sorted by y and vertical ones by x, in both cases
 * by the converted start point. The slant and the list-form verdict come from the same form
 * object, whose image is copied back into the caller's rows before FreeMem is called.
 */
#include "LineDetector.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "DSForm.h"

namespace dsline {

bool LineDetector::sort_horline_by_cy(const DS_FORMLINE& a, const DS_FORMLINE& b) {
    return a.StPnt.y < b.StPnt.y;
}

bool LineDetector::sort_verline_by_cx(const DS_FORMLINE& a, const DS_FORMLINE& b) {
    return a.StPnt.x < b.StPnt.x;
}

void LineDetector::conver_point_format(POINT& dst, const POINT& src, int img_height) {
    dst = POINT{src.x, img_height - 1 - src.y};
}

// The initializer copies the points unflipped; the two conversions after it replace them with
// top-down ones.
void LineDetector::conver_horline_format(DS_FORMLINE& dst, const FORMLINE& src, int img_height) {
    dst = DS_FORMLINE{src.nIndex, src.nStyle, src.StPnt,       src.EdPnt,   src.Angle,
                      src.Width,  src.Q,      src.bSlant != 0, src.nUseType};
    conver_point_format(dst.StPnt, src.StPnt, img_height);
    conver_point_format(dst.EdPnt, src.EdPnt, img_height);
}

// Flipping y reverses which end is on top, so the ends are swapped as well: with img_height 1000,
// a line from y 100 to y 800 comes out as 199 to 899.
void LineDetector::conver_verline_format(DS_FORMLINE& dst, const FORMLINE& src, int img_height) {
    conver_horline_format(dst, src, img_height);
    // The top end first.
    conver_point_format(dst.StPnt, src.EdPnt, img_height);
    conver_point_format(dst.EdPnt, src.StPnt, img_height);
}

int LineDetector::DetectFrameLines(LPBYTE* lpLine, int& Width, int& Height, float& fAngle, bool eraseline) {
    _horlines.clear();
    _verlines.clear();
    _formcells.clear();
    if (lpLine == nullptr) return 0;
    std::unique_ptr<DSForm> form(new (std::nothrow) DSForm());
    // Without a working copy nothing is detected and the page stays as it came.
    if (!form || form->SetImageInfo(lpLine, Width, Height) != 0) return 0;
    form->m_rcFormRgn = RECT{5, 5, Width - 3, Height - 3};
    fAngle = 0;
    bool listForm = false;
    if (form->DetectFrame() == 0 && form->GetFormCells() == 0) {
        for (int i = 0; i < form->m_HorLine.m_nLine; ++i) {
            DS_FORMLINE l{};
            conver_horline_format(l, form->m_HorLine.m_pLine[static_cast<size_t>(i)], Height);
            _horlines.push_back(l);
        }
        std::sort(_horlines.begin(), _horlines.end(), sort_horline_by_cy);
        for (int i = 0; i < form->m_VerLine.m_nLine; ++i) {
            DS_FORMLINE l{};
            conver_verline_format(l, form->m_VerLine.m_pLine[static_cast<size_t>(i)], Height);
            _verlines.push_back(l);
        }
        std::sort(_verlines.begin(), _verlines.end(), sort_verline_by_cx);
        if (eraseline) form->EraseFrameLine();
        fAngle = static_cast<float>(form->m_dSlantAngle);
        int shortCells = 0, tallCells = 0;
        for (const FORMCELL& cell : form->m_pCell) {
            if (cell.pVertex.size() >= 3) {
                // Corners 0 and 2 lie opposite each other in a four-cornered cell, so dh is its
                // height; a negative difference counts in neither class.
                const long dh = cell.pVertex[2].y - cell.pVertex[0].y;
                shortCells += dh >= 71 && dh <= 99 ? 1 : 0;
                tallCells += dh >= 901 && dh <= 1099 ? 1 : 0;
            }
            // The box starts inverted so that the first corner sets all four sides; right and
            // bottom hold the largest corner coordinates themselves, not one past them.
            RECT box{65535, 65535, 0, 0};
            for (const POINT& v : cell.pVertex) {
                POINT p{0, 0};
                conver_point_format(p, v, Height);
                box = RECT{std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x),
                           std::max(box.bottom, p.y)};
            }
            _formcells.push_back(box);
        }
        listForm = shortCells >= 7 && shortCells <= 10 && tallCells >= 8 && tallCells <= 10;
    }
    // This also runs after a failed detection, when the rows receive the form's image as it then
    // stands.
    if (eraseline)
        for (int cy = 0; cy < Height; ++cy)
            std::memcpy(lpLine[cy], form->m_FormImg.m_lpLine[cy],
                        static_cast<size_t>(form->m_FormImg.m_nLineLength));
    form->FreeMem();
    return listForm ? 256 : 0;
}

}  // namespace dsline

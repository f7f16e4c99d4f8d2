// Form-model facilities that no operation reaches: the corners of the cell lines, the long free
// segments with the vertical segments at their ends, a cell image's rectangle in page coordinates and the
// ink bounds of an image. Form frame: column x, frame row y counted upward; angles in radians.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "DSForm.h"
#include "FormFacilities.h"
#include "FormHelpers.h"

namespace dsline {

namespace {

// Finds where the form's lines cross, picks out its long free line segments and relates cell
// images to page coordinates. The segment search collects candidates, notes which vertical segment
// stands at each end of a horizontal one, sorts them and then joins touching pieces. Joining
// writes new end points into the shared m_pLineSeg, so the form model itself changes and not just
// the returned lists.
constexpr double kDeg1 = 0.017453292519444445;

bool Same(const POINT& a, const POINT& b) {
    return a.x == b.x && a.y == b.y;
}

// Two segments running the same way.
bool OneWay(const LINESEG& a, const LINESEG& b) {
    // The dot product of the two directions is positive only when they differ by less than a
    // quarter turn, so a piece that doubles back from the joint fails.
    return (a.EdPnt.x - a.StPnt.x) * (b.EdPnt.x - b.StPnt.x) +
               (a.EdPnt.y - a.StPnt.y) * (b.EdPnt.y - b.StPnt.y) >
           0;
}

// An end point of segment s within `reach` pixels of p.
bool EndNear(const LINESEG& s, const POINT& p, int reach) {
    return GetDistance(s.StPnt, p) <= reach || GetDistance(s.EdPnt, p) <= reach;
}

}  // namespace

// Crosses each horizontal line of use type 1 with each such vertical one and keeps the points
// GetCrossPoint accepts with a result of 0. Rejected pairs leave no gap, so a corner's index does
// not tell which lines made it.
int DSForm::GetCorner() {
    FreeCorner();
    const int nH = m_HorLine.m_nLine, nV = m_VerLine.m_nLine;
    try {
        // With room reserved for every possible pair, the push_back calls below, which lie outside
        // the try block, never have to allocate.
        m_pCorner.reserve(static_cast<size_t>(nH) * static_cast<size_t>(nV));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < nH; ++i) {
        const FORMLINE& h = m_HorLine.m_pLine[static_cast<size_t>(i)];
        if (h.nUseType != 1) continue;
        for (int j = 0; j < nV; ++j) {
            const FORMLINE& v = m_VerLine.m_pLine[static_cast<size_t>(j)];
            POINT cross{0, 0};
            if (v.nUseType == 1 && GetCrossPoint(h, v, cross, m_param_nTDistance) == 0)
                m_pCorner.push_back(cross);
        }
    }
    m_pCorner.shrink_to_fit();
    m_nCorner = static_cast<int>(m_pCorner.size());
    return 0;
}

int DSForm::FreeCorner() {
    std::vector<POINT>().swap(m_pCorner);
    m_nCorner = 0;
    return 0;
}

int DSForm::GetSpecialFormCells() {
    if (!m_bCellExtracted) return -1;
    std::vector<HORSEG> hor;
    std::vector<int> ver;
    int nHor = 0, nVer = 0;
    GetFreeLineSeg(hor, nHor, ver, nVer);
    return 0;
}

int DSForm::GetFreeLineSeg(std::vector<HORSEG>& hor, int& nHor, std::vector<int>& ver, int& nVer) {
    hor.clear();
    ver.clear();
    const int nH = m_HorLine.m_nLine;
    const auto seg = [&](int s) -> LINESEG& { return m_pLineSeg[static_cast<size_t>(s)]; };
    const auto lineOf = [&](int s) -> const FORMLINE& {
        const int n = seg(s).nIndex;
        return n < nH ? m_HorLine.m_pLine[static_cast<size_t>(n)]
                      : m_VerLine.m_pLine[static_cast<size_t>(n - nH)];
    };
    for (int s = 0; s < m_nLineSeg; ++s) {
        const int length = GetDistance(seg(s).StPnt, seg(s).EdPnt);
        if (m_pSegFlag[static_cast<size_t>(s)] == 1 || length <= 19) continue;
        const double angle = lineOf(s).Angle;
        if (seg(s).nIndex < nH) {
            if (std::fabs(angle - m_dSlantAngle) < kDeg1 && length >= 3 * m_HorLine.m_nCharWidth)
                hor.push_back(HORSEG{s, 0, -1, -1});
        } else if (std::fabs(angle - (m_dSlantAngle - kHalfPi)) < kDeg1 &&
                   length >= m_VerLine.m_nCharHeight) {
            ver.push_back(s);
        }
    }
    // Vertical segments with an end at one end of a horizontal one and reaching beyond its ordinate.
    const auto attached = [&](int v, const POINT& end) {
        const LINESEG& V = seg(v);
        const POINT& near = GetDistance(V.StPnt, end) <= GetDistance(V.EdPnt, end) ? V.StPnt : V.EdPnt;
        const POINT& far = &near == &V.StPnt ? V.EdPnt : V.StPnt;
        return GetDistance(near, end) <= 4 && std::labs(far.y - end.y) > 10;
    };
    const auto attach = [&](HORSEG& h) {
        h.nLtVerSeg = h.nRtVerSeg = -1;
        for (int v : ver) {
            if (h.nLtVerSeg < 0 && attached(v, seg(h.nIndex).StPnt)) h.nLtVerSeg = v;
            if (h.nRtVerSeg < 0 && attached(v, seg(h.nIndex).EdPnt)) h.nRtVerSeg = v;
        }
        h.nVerSegNum = (h.nLtVerSeg >= 0 ? 1 : 0) + (h.nRtVerSeg >= 0 ? 1 : 0);
    };
    for (HORSEG& h : hor) attach(h);
    // Segments with more verticals attached come first, then those running left to right; other
    // ties keep their segment order. The counts must already have been set by attach.
    std::stable_sort(hor.begin(), hor.end(), [&](const HORSEG& a, const HORSEG& b) {
        if (a.nVerSegNum != b.nVerSegNum) return a.nVerSegNum > b.nVerSegNum;
        const bool ra = seg(a.nIndex).StPnt.x <= seg(a.nIndex).EdPnt.x,
                   rb = seg(b.nIndex).StPnt.x <= seg(b.nIndex).EdPnt.x;
        return ra && !rb;
    });
    // Pieces of one line meeting end to start (and running the same way), no end of the other
    // direction's segments near the meeting.
    const auto freeMeeting = [&](const POINT& p, bool horizontal) {
        if (horizontal)
            return std::none_of(ver.begin(), ver.end(), [&](int v) { return EndNear(seg(v), p, 30); });
        return std::none_of(hor.begin(), hor.end(),
                            [&](const HORSEG& h) { return EndNear(seg(h.nIndex), p, 30); });
    };
    for (size_t a = 0; a < hor.size(); ++a)
        for (size_t b = 0; b < hor.size(); ++b) {
            LINESEG &A = seg(hor[a].nIndex), &B = seg(hor[b].nIndex);
            if (a == b || A.nIndex != B.nIndex || !Same(A.EdPnt, B.StPnt) || !OneWay(A, B) ||
                !freeMeeting(A.EdPnt, true))
                continue;
            A.EdPnt = B.EdPnt;
            // A keeps its left vertical and takes over the right one of B, whose end is now its
            // own.
            hor[a].nRtVerSeg = hor[b].nRtVerSeg;
            hor[a].nVerSegNum = (hor[a].nLtVerSeg >= 0 ? 1 : 0) + (hor[a].nRtVerSeg >= 0 ? 1 : 0);
            hor.erase(hor.begin() + static_cast<long>(b));
            // Keeps a on the same element after an earlier one is erased. Then b wraps to 0 on the
            // loop's ++, because the new end may meet a piece already passed: 0-40, 40-90 and
            // 90-150 join into 0-150.
            if (b < a) --a;
            b = static_cast<size_t>(-1);
        }
    // Runs after the horizontal pass, so horizontal joints already closed there no longer count as
    // ends near a meeting.
    for (size_t u = 0; u < ver.size(); ++u)
        for (size_t v = 0; v < ver.size(); ++v) {
            LINESEG &U = seg(ver[u]), &V = seg(ver[v]);
            if (u == v || U.nIndex != V.nIndex || !Same(U.EdPnt, V.StPnt) || !OneWay(U, V) ||
                !freeMeeting(U.EdPnt, false))
                continue;
            U.EdPnt = V.EdPnt;
            // Horizontal segments attached to the absorbed piece are pointed at the surviving one
            // while ver[v] can still be read.
            for (HORSEG& h : hor) {
                if (h.nLtVerSeg == ver[v]) h.nLtVerSeg = ver[u];
                if (h.nRtVerSeg == ver[v]) h.nRtVerSeg = ver[u];
            }
            ver.erase(ver.begin() + static_cast<long>(v));
            if (v < u) --u;
            v = static_cast<size_t>(-1);
        }
    nHor = static_cast<int>(hor.size());
    nVer = static_cast<int>(ver.size());
    return 0;
}

// The bounds to convert are rebuilt from the cell's own box and image size through GetOrgCord,
// which undoes the slant shear. With an invalid cell number rect stays as it was.
int DSForm::ConvertCharBound(RECT& rect, int cell) const {
    if (cell < 0 || cell >= m_nCell || static_cast<size_t>(cell) >= m_pCell.size()) return -1;
    const FORMCELL& c = m_pCell[static_cast<size_t>(cell)];
    const RECT box = GetCellRect(c);
    GetOrgCord(static_cast<int>(box.left), static_cast<int>(box.top), c.Image.m_nWidth, c.Image.m_nHeight,
               std::tan(m_dSlantAngle), rect);
    return 0;
}

// Columns are found to the byte, rows to the pixel. In an image 100 wide with ink only in bytes 2
// to 4, left is 16 and right is 40; ink in the last byte gives right 99. An empty, blank or
// non-1-bit image yields its full rectangle.
int DSForm::GetBound(const MDIB& image, RECT& rect) {
    rect = RECT{0, 0, image.m_nWidth - 1L, image.m_nHeight - 1L};
    if (image.IsEmpty() || image.m_nBitCount != 1) return 0;
    const int bytes = (image.m_nWidth + 7) / 8;
    int first = -1, last = -1, low = -1, high = -1;
    for (int y = 0; y < image.m_nHeight; ++y) {
        const BYTE* row = image.m_lpLine[FrameRow(image.m_nHeight, y)];
        for (int b = 0; b < bytes; ++b) {
            if (row[b] == 0) continue;
            first = first < 0 ? b : std::min(first, b);
            last = std::max(last, b);
            low = low < 0 ? y : low;
            high = y;
        }
    }
    if (first < 0) return 0;
    rect = RECT{8L * first, low, std::min(image.m_nWidth - 1L, 8L * (last + 1)), high};
    return 0;
}

}  // namespace dsline

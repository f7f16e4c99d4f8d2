// Cells of a form: the frame lines cut into pieces between their crossings, nearby crossings joined, and
// the closed cells traced through the pieces by always taking the smallest turn.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "DSForm.h"
#include "FormHelpers.h"

namespace dsline {

namespace {

// Exact equality is enough to recognise a shared joint, because GetLineSegs gives all points of
// one group the very same mean.
bool Same(const POINT& a, const POINT& b) {
    return a.x == b.x && a.y == b.y;
}

// A point of the segment building: its carrying line (-1 none) and whether a cluster took it.
struct SegPoint {
    POINT p;
    // Set to -1 when the crossing is cut off beyond a line end: the point still counts in grouping
    // but yields no piece.
    int line;
    bool claimed;
};

}  // namespace

// Horizontal lines come first, so an index below m_HorLine.m_nLine means a horizontal line and the
// rest, less that count, index m_VerLine. LINESEG::nIndex follows this order, so it must not
// change. Returns the number of lines, or -1 with the list emptied when memory runs out.
int DSForm::GetFormLine(std::vector<FORMLINE>& lines) const {
    try {
        lines.assign(m_HorLine.m_pLine.begin(), m_HorLine.m_pLine.begin() + m_HorLine.m_nLine);
        lines.insert(lines.end(), m_VerLine.m_pLine.begin(), m_VerLine.m_pLine.begin() + m_VerLine.m_nLine);
    } catch (const std::bad_alloc&) {
        lines.clear();
        return -1;
    }
    return static_cast<int>(lines.size());
}

// Brings the difference into [-pi, pi) with one correction, which is enough for angles in that
// same range. From 3pi/4 to -3pi/4 the raw difference is -3pi/2, which becomes a turn of pi/2. An
// exact reversal comes out as -pi, the smallest turn there is.
double DSForm::GetSegTurnAngle(const LINESEG& Second, const LINESEG& First) {
    double d = Second.Angle - First.Angle;
    if (d < -kPi)
        d += kTwoPi;
    else if (d >= kPi)
        d -= kTwoPi;
    return d;
}

// Adds up the turns at all joints; a simple closed loop gives -2pi or +2pi, and the negative sum
// is the clockwise one. An empty path is not clockwise.
BOOL DSForm::IsClockwise(const std::vector<int>& path) const {
    if (path.empty()) return FALSE;
    const auto seg = [&](size_t i) { return m_pLineSeg[static_cast<size_t>(path[i])]; };
    double sum = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i) sum += GetSegTurnAngle(seg(i + 1), seg(i));
    // The turn from the last piece back into the first; without it a rectangle would sum to -3pi/2
    // instead of -2pi.
    sum += GetSegTurnAngle(seg(0), seg(path.size() - 1));
    return sum < 0 ? TRUE : FALSE;
}

// Smallest rectangle touching the vertices, right and bottom included in it. A cell without
// vertices gives an inverted rectangle, left above right.
RECT DSForm::GetCellRect(const FORMCELL& cell) {
    RECT r{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
    for (const POINT& p : cell.pVertex) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

int DSForm::FreeLineSegs() {
    m_pLineSeg.clear();
    m_pSegFlag.clear();
    m_nLineSeg = 0;
    return 0;
}

// m_nCell also numbers the next cell found, so it goes back to 0 together with the list.
int DSForm::FreeCells() {
    m_pCell.clear();
    m_nCell = 0;
    return 0;
}

// Works in four steps: crossings of all line pairs, line ends, grouping of near points, then a
// walk along each line that emits its pieces. Returns 0, -1 when memory runs out or no piece
// results, and -2 when only the flags could not be had; no pieces remain after a failure.
int DSForm::GetLineSegs(int nTDistance) {
    FreeLineSegs();
    std::vector<FORMLINE> lines;
    if (GetFormLine(lines) < 0) return -1;
    if (!m_bGetSlantAngle) GetAverSlantAngle();
    const int n = static_cast<int>(lines.size()), nH = m_HorLine.m_nLine;
    // Position of a point in the main direction of its line: x for a horizontal line, y for a
    // vertical one.
    const auto along = [nH](int line, const POINT& p) { return line < nH ? p.x : p.y; };
    const auto length = [&](int k) {
        return GetDistance(lines[static_cast<size_t>(k)].StPnt, lines[static_cast<size_t>(k)].EdPnt);
    };
    std::vector<SegPoint> pts;
    try {
        // This is the upper bound: each of the n(n-1)/2 pairs adds two points and each line two
        // ends. For 4 lines that is 12 + 8 = 20 = 4 + 16.
        pts.reserve(static_cast<size_t>(n) + static_cast<size_t>(n) * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                POINT cross{0, 0};
                // Short lines get a smaller reach: with nTDistance 30 and lengths 60 and 400 the
                // tolerance is min(30, 12, 80) = 12.
                const int tol = std::min(nTDistance, std::min(length(i) / 5, length(j) / 5));
                if (GetCrossPoint(lines[static_cast<size_t>(i)], lines[static_cast<size_t>(j)], cross, tol) !=
                    0)
                    continue;
                // Stored once for each of the two lines, so that both are cut here.
                pts.push_back(SegPoint{cross, i, false});
                pts.push_back(SegPoint{cross, j, false});
            }
        // Fixes the number of crossings, since the loop below appends line ends to the same list
        // and those must not be matched as crossings.
        const size_t C = pts.size();
        // A line end close to a crossing is cut there; otherwise the end is a point of its own.
        for (int k = 0; k < n; ++k) {
            const int T = std::min(nTDistance, length(k) / 5);
            for (const bool start : {true, false}) {
                const POINT end =
                    start ? lines[static_cast<size_t>(k)].StPnt : lines[static_cast<size_t>(k)].EdPnt;
                int nearest = -1, best = 0;
                for (size_t q = 0; q < C; ++q) {
                    const int dist = GetDistance(pts[q].p, end);
                    if (dist < T && (nearest < 0 || dist < best)) nearest = static_cast<int>(q), best = dist;
                }
                if (nearest < 0) {
                    pts.push_back(SegPoint{end, k, false});
                    continue;
                }
                // Crossings of this line lying beyond the chosen one are detached, so no stub
                // sticks out past the corner. With a start at x = 100 and crossings at 95 and 104
                // on the same row, 104 is nearer and the one at 95 is dropped.
                const long cut = along(k, pts[static_cast<size_t>(nearest)].p);
                for (size_t q = 0; q < C; ++q)
                    if (pts[q].line == k && (start ? along(k, pts[q].p) < cut : along(k, pts[q].p) > cut))
                        pts[q].line = -1;
            }
        }
        // Points within 10 px of every member of a group take the group's mean.
        for (size_t m = 0; m + 1 < pts.size(); ++m) {
            if (pts[m].claimed) continue;
            std::vector<size_t> group{m};
            for (size_t q = m + 1; q < pts.size(); ++q) {
                if (pts[q].claimed) continue;
                bool close = true;
                // Comparing with every member stops a chain of points from drifting: of x = 0, 8
                // and 16 on one row, the first two join, while 16 is too far from 0 and stays out.
                for (const size_t g : group) close = close && GetDistance(pts[g].p, pts[q].p) <= 10;
                if (close) group.push_back(q);
            }
            long sx = 0, sy = 0;
            for (const size_t g : group) sx += pts[g].p.x, sy += pts[g].p.y;
            const long cnt = static_cast<long>(group.size());
            // All members receive one identical point, which the exact comparisons in the cell
            // search need; each keeps its own line. The mean is cut to whole pixels, so 100 and
            // 105 give 102.
            for (const size_t g : group) pts[g] = SegPoint{POINT{sx / cnt, sy / cnt}, pts[g].line, true};
        }
        m_pLineSeg.reserve(100);
        for (int j = 0; j < n; ++j) {
            const FORMLINE& L = lines[static_cast<size_t>(j)];
            std::vector<POINT> gathered;
            for (const SegPoint& sp : pts)
                if (sp.line == j) gathered.push_back(sp.p);
            // P is only where the walk sets out. The line's start is not emitted unless it is
            // itself among the gathered points.
            POINT P = L.StPnt;
            for (const POINT& g : gathered)
                if (along(j, g) < along(j, P)) P = g;
            // Walk from P, always to the nearest point not yet taken.
            std::vector<POINT> order;
            std::vector<bool> taken(gathered.size());
            for (size_t t = 0; t < gathered.size(); ++t) {
                int next = -1, best = 0;
                for (size_t q = 0; q < gathered.size(); ++q) {
                    if (taken[q]) continue;
                    const int dist = GetDistance(P, gathered[q]);
                    if (next < 0 || dist < best) next = static_cast<int>(q), best = dist;
                }
                taken[static_cast<size_t>(next)] = true;
                P = gathered[static_cast<size_t>(next)];
                order.push_back(P);
            }
            // Direction of the reversed piece, kept in the same range as the forward one: -0.1
            // gives -3.24, which wraps to about 3.04.
            double back = L.Angle - kPi;
            if (back < -kPi) back += kTwoPi;
            for (size_t t = 0; t + 1 < order.size(); ++t) {
                // Points merged into one group coincide and would give a piece of no length.
                if (Same(order[t], order[t + 1])) continue;
                // Each forward piece has an even index and its reverse the next odd one, and the
                // pieces of a line stand together. SpanEnd and EraseFrameLine step by 2 on the
                // strength of this.
                m_pLineSeg.push_back(LINESEG{j, order[t], order[t + 1], L.Angle});
                m_pLineSeg.push_back(LINESEG{j, order[t + 1], order[t], back});
            }
        }
        if (m_pLineSeg.empty()) return -1;
        m_pLineSeg.shrink_to_fit();
        m_nLineSeg = static_cast<int>(m_pLineSeg.size());
    } catch (const std::bad_alloc&) {
        FreeLineSegs();
        return -1;
    }
    try {
        m_pSegFlag.assign(m_pLineSeg.size(), 0);
    } catch (const std::bad_alloc&) {
        // Pieces and flags are indexed alike, so neither list is kept without the other.
        FreeLineSegs();
        return -2;
    }
    return 0;
}

// Walks from the start piece, taking the smallest turn at each joint and backing out of dead ends.
// Returns 0 with the cell filled, 1 for a loop that is not clockwise, and -1 for no loop or one
// too small. Pieces of an accepted cell stay flagged 1, so a directed piece bounds one cell at
// most.
int DSForm::SearchFormCell(int nStartSeg, FORMCELL& cell) {
    if (nStartSeg < 0 || nStartSeg >= m_nLineSeg) return -1;
    const auto seg = [&](int i) -> const LINESEG& { return m_pLineSeg[static_cast<size_t>(i)]; };
    std::vector<int> path{nStartSeg};
    m_pSegFlag[static_cast<size_t>(nStartSeg)] = 1;
    for (;;) {
        const LINESEG T = seg(path.back());
        int best = -1;
        double bestTurn = kTwoPi;
        bool backedOut = false;
        for (int s = 0; s < m_nLineSeg && !backedOut; ++s) {
            // A candidate must be free, start where the path ends, and not lead straight back; the
            // reverse piece would otherwise win with its turn of -pi.
            if (m_pSegFlag[static_cast<size_t>(s)] != 0 || !Same(seg(s).StPnt, T.EdPnt) ||
                Same(seg(s).EdPnt, T.StPnt))
                continue;
            // Closed on itself away from the start: the loop is released, the piece into it is dead.
            size_t l = 1;
            while (path.size() >= 2 && l < path.size() && !Same(seg(s).EdPnt, seg(path[l]).StPnt)) ++l;
            // With a path a, b, c, d and a candidate ending at the start of c, l is 2: c and d
            // become free, b is dead, and the search goes on from a. Index 0 is left out because
            // reaching its start is the wanted closure.
            if (path.size() >= 2 && l < path.size()) {
                for (size_t q = l; q < path.size(); ++q) m_pSegFlag[static_cast<size_t>(path[q])] = 0;
                m_pSegFlag[static_cast<size_t>(path[l - 1])] = 2;
                path.resize(l - 1);
                backedOut = true;
                continue;
            }
            const double turn = GetSegTurnAngle(seg(s), T);
            // The smallest turn is the sharpest clockwise one, which keeps the path on the nearest
            // enclosed area. On equal turns the lower index wins.
            if (turn < bestTurn) best = s, bestTurn = turn;
        }
        if (backedOut) {
            if (path.empty()) return -1;
            continue;
        }
        // Nothing leads on from here: the piece is ruled out for later searches too, and its
        // predecessor tries its next best turn.
        if (best < 0) {
            m_pSegFlag[static_cast<size_t>(path.back())] = 2;
            path.pop_back();
            if (path.empty()) return -1;
            continue;
        }
        path.push_back(best);
        m_pSegFlag[static_cast<size_t>(best)] = 1;
        if (Same(seg(best).EdPnt, seg(path.front()).StPnt)) break;
    }
    // The pieces are set free again because a later start may still use them in a clockwise cell.
    if (!IsClockwise(path)) {
        for (const int s : path) m_pSegFlag[static_cast<size_t>(s)] = 0;
        return 1;
    }
    long x0 = LONG_MAX, y0 = LONG_MAX, x1 = LONG_MIN, y1 = LONG_MIN;
    for (const int s : path) {
        const POINT& p = seg(s).StPnt;
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    const long W = x1 - x0, H = y1 - y0, cw = m_HorLine.m_nCharWidth, ch = m_HorLine.m_nCharHeight;
    // For a character of 30 by 40 a cell must exceed 20 by 30, and a side no longer than the
    // character needs length in the other: 25 by 60 is refused, 25 by 90 passes. A refused path
    // stays flagged, and its lines are not marked below.
    if (!(W > cw - 10 && H > ch - 10 && (W > cw || H >= 2 * ch) && (H > ch || W >= 3 * cw))) return -1;
    const int nH = m_HorLine.m_nLine;
    for (const int s : path) {
        // Use type 1 marks a line that bounds a cell; EraseFrameLine and SpanEnd go by it.
        const int line = seg(s).nIndex;
        if (line < nH)
            m_HorLine.m_pLine[static_cast<size_t>(line)].nUseType = 1;
        else
            m_VerLine.m_pLine[static_cast<size_t>(line - nH)].nUseType = 1;
    }
    // Corners: where the carrying line changes along the path.
    const size_t k = path.size();
    // Adding k before subtracting 1 lets piece 0 be compared with the last piece without going
    // below zero.
    const auto turns = [&](size_t i) { return seg(path[i]).nIndex != seg(path[(i + k - 1) % k]).nIndex; };
    // The trace may have begun in the middle of a side, so collecting starts at the first real
    // corner; the pieces before it belong to the side that ends the path.
    size_t p = 0;
    while (p < k && !turns(p)) ++p;
    std::vector<POINT> vertices;
    for (size_t i = p; i < k && vertices.size() < 20; ++i)
        if (i == p || turns(i)) vertices.push_back(seg(path[i]).StPnt);
    if (!vertices.empty()) {
        size_t first = 0;
        // The vertex with the smallest x + y goes first; the rotation keeps the order around the
        // cell.
        for (size_t i = 1; i < vertices.size(); ++i)
            if (vertices[i].x + vertices[i].y < vertices[first].x + vertices[first].y) first = i;
        std::rotate(vertices.begin(), vertices.begin() + static_cast<long>(first), vertices.end());
    }
    // The count is taken before the move empties the vector.
    cell.nTotalVertex = static_cast<int>(vertices.size());
    cell.pVertex = std::move(vertices);
    cell.nInsideCell = 0;
    cell.IndexInCell.clear();
    return 0;
}

// Tries each free piece as a start, in index order. Once it has succeeded, further calls return 0
// at once; after a failure there are no cells and the call can be repeated.
int DSForm::GetFormCells() {
    if (m_bCellExtracted) return 0;
    FreeCells();
    if (!m_bGetSlantAngle) GetAverSlantAngle();
    if (GetLineSegs(m_param_nTDistance) != 0) {
        FreeCells();
        return -1;
    }
    try {
        m_pCell.reserve(10);
        for (int i = 0; i < m_nLineSeg; ++i) {
            if (m_pSegFlag[static_cast<size_t>(i)] != 0) continue;
            FORMCELL cell;
            if (SearchFormCell(i, cell) != 0) continue;
            // Only accepted cells advance m_nCell, so nIndex equals the position in m_pCell.
            cell.nIndex = m_nCell;
            m_pCell.push_back(std::move(cell));
            ++m_nCell;
        }
    } catch (const std::bad_alloc&) {
        FreeCells();
        return -1;
    }
    m_bCellExtracted = TRUE;
    return 0;
}

// The crossing lines are scanned anew after each extension, because a longer span can reach lines
// that were too far away before.
POINT DSForm::SpanEnd(int& i, bool h) const {
    const LINESEG first = m_pLineSeg[static_cast<size_t>(i)];
    const RawLine& other = h ? m_VerLine : m_HorLine;
    const POINT S = first.StPnt;
    POINT E = first.EdPnt;
    for (;;) {
        for (int k = 0; k < other.m_nLine; ++k) {
            const FORMLINE& V = other.m_pLine[static_cast<size_t>(k)];
            if (V.nUseType != 1) continue;
            const long mid = h ? (V.StPnt.x + V.EdPnt.x) / 2 : (V.StPnt.y + V.EdPnt.y) / 2;
            if (mid < (h ? S.x : S.y)) continue;
            // Ends the scan at the first cell line more than 50 px past the span, which presumes
            // that the other detector's lines stand in rising order of position.
            if (mid > (h ? E.x : E.y) + 50) break;
            const POINT C = GetCrossPoint(S, E, V.StPnt, V.EdPnt);
            const long c = h ? C.y : C.x, lo = h ? V.StPnt.y : V.StPnt.x, hi = h ? V.EdPnt.y : V.EdPnt.x;
            // The crossing must lie on the other line, with 15 px allowed at either end: one from
            // 100 to 300 accepts 85 to 315.
            if (lo - 15 <= c && c <= hi + 15) return E;
        }
        if (i + 2 >= m_nLineSeg || m_pLineSeg[static_cast<size_t>(i) + 2].nIndex != first.nIndex) return E;
        i += 2;
        E = m_pLineSeg[static_cast<size_t>(i)].EdPnt;
    }
}

int DSForm::EraseFrameLine() {
    if (m_bLineErased) return -1;
    std::vector<BYTE> columns, rows;
    try {
        columns.assign(static_cast<size_t>(std::max(m_FormImg.m_nWidth, 0)), 0);
        rows.assign(static_cast<size_t>(std::max(m_FormImg.m_nHeight, 0)), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The detectors borrow these local tables, one entry per image column and one per row, for the
    // time of the erasure.
    m_HorLine.InChar = columns.data();
    m_HorLine.m_nInChar = static_cast<int>(columns.size());
    m_VerLine.InChar = rows.data();
    m_VerLine.m_nInChar = static_cast<int>(rows.size());
    // Without pieces there are no spans to go by, so each detector erases its lines itself.
    if (m_nLineSeg == 0) {
        m_HorLine.EraseLine(m_FormImg);
        m_VerLine.EraseLine(m_FormImg);
    } else {
        const int nH = m_HorLine.m_nLine;
        // Ordered so that the direction flag is the index: 0 vertical, 1 horizontal.
        const std::vector<char> continued[2] = {ContinuedLines(false), ContinuedLines(true)};
        for (int i = 0; i < m_nLineSeg; i += 2) {
            const LINESEG seg = m_pLineSeg[static_cast<size_t>(i)];
            const bool h = seg.nIndex < nH;
            RawLine& det = h ? m_HorLine : m_VerLine;
            const int n = h ? seg.nIndex : seg.nIndex - nH;
            const FORMLINE& L = det.m_pLine[static_cast<size_t>(n)];
            // A free line only when long and good (horizontal: measured from the segment's start) or when
            // it continues the course of a line that is taken; a cell line along its forward pieces.
            bool take = false;
            if (L.nUseType == 0)
                take = (L.Q >= 0.92 && (h ? L.EdPnt.x - seg.StPnt.x : L.EdPnt.y - L.StPnt.y) > 199) ||
                       continued[h ? 1 : 0][static_cast<size_t>(n)] != 0;
            else if (L.nUseType == 1)
                take = h ? seg.StPnt.x <= seg.EdPnt.x : seg.StPnt.y <= seg.EdPnt.y;
            if (!take) continue;
            // Moves i to the last piece of the span, so the loop goes on behind it; seg is a copy
            // and still holds the span's start.
            const POINT E = SpanEnd(i, h);
            det.EraseLineSeg(m_FormImg, LINESEG{seg.nIndex, seg.StPnt, E, seg.Angle}, n, TRUE);
        }
    }
    m_bLineErased = TRUE;
    // The tables end with this call, so the detectors must not keep pointers to them.
    m_HorLine.InChar = m_VerLine.InChar = nullptr;
    m_HorLine.m_nInChar = m_VerLine.m_nInChar = 0;
    return 0;
}

}  // namespace dsline

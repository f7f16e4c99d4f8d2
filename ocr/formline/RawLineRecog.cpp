// Recognition-assisted erasure of a line span (no operation calls it): character boxes along the span,
// the thin stretches of the line inside each box, erasure of the thin runs between the characters, and
// inside a character the stretches chosen by the rating of the erased character image. Scan-line frame:
// x is the position along the line (column of a horizontal line, frame row of a vertical one), y the
// position across; stretches are stored in image coordinates (column, frame row).
#include <algorithm>
#include <cmath>
#include <vector>

#include "FormFacilities.h"
#include "RawLine.h"

namespace dsline {

namespace {

// Treats the line differently under characters and between them. ExtractTouchingSeg scans a span,
// records the thin stretches of each recognised box in SegNum, SegStPnt and SegEdPnt, and
// withdraws the InChar marks of boxes it rejects. ErasePixelsBetweenLine then removes thin runs
// where no mark is left, which is why EraseWithRecog masks first, extracts second and erases last.
// GetEraseMask tries combinations of the recorded stretches on a cut-out of the character through
// ErasePixelsInChar, so it needs an extraction for the same line beforehand.
constexpr int kStretches = 7;
// Number of SegNum entries cleared by each extraction; the later passes over the recorded
// stretches stop at this box count too.
constexpr int kTrackedBoxes = 500;

}  // namespace

int RawLine::GetCharConfidence(const MDIB&) {
    return 0;
}

// Finds the tree whose range across the line holds y, or -1. Each tree but the last gives up its
// final 10 positions, so where neighbours overlap the later one answers: a tree covering 0 to 109
// is used only up to 99.
int RawLine::RunInWhichTree(int y) const {
    const int last = std::min(m_nCurTree, static_cast<int>(m_pTree.size()) - 1);
    for (int t = 0; t <= last; ++t) {
        if (!m_pTree[static_cast<size_t>(t)]) continue;
        const RECT& r = m_pTree[static_cast<size_t>(t)]->m_rcRange;
        const long lo = m_bIsHorLine ? r.top : r.left;
        const long hi = (m_bIsHorLine ? r.bottom : r.right) - (t == last ? 0 : 10);
        if (y >= lo && y <= hi) return t;
    }
    return -1;
}

// Returns the index of the run covering y in column x, or -1. Columns are counted from the tree's
// m_nLeft, and the runs of one column are linked through pUnder.
int RawLine::RunAt(int t, int x, int y) const {
    if (t < 0 || t >= static_cast<int>(m_pTree.size()) || !m_pTree[static_cast<size_t>(t)]) return -1;
    const ConnLink& g = *m_pTree[static_cast<size_t>(t)];
    const int c = x - g.m_nLeft;
    if (c < 0 || c >= static_cast<int>(g.m_pColHead.size())) return -1;
    for (int n = g.m_pColHead[static_cast<size_t>(c)]; n >= 0 && static_cast<size_t>(n) < g.m_pNode.size();
         n = g.m_pNode[static_cast<size_t>(n)].pUnder) {
        const LineValley& v = g.m_pNode[static_cast<size_t>(n)].v;
        if (v.ys <= y && y <= v.ye) return n;
    }
    return -1;
}

// Clears the marks over the box, both ends included, so later passes see its positions as space
// between characters. The box itself stays in m_recogResult.
int RawLine::DeleteChar(int box) {
    if (box < 0 || box >= m_nRecog || InChar == nullptr) return 0;
    const RECT& b = m_recogResult[box].rcBlock;
    const long from = m_bIsHorLine ? b.left : b.top, to = m_bIsHorLine ? b.right : b.bottom;
    for (long p = std::max(0L, from); p <= to && p < m_nInChar; ++p) InChar[p] = 0;
    return 0;
}

int RawLine::ExtractTouchingSeg(const LINESEG& seg, int nLine) {
    // Cleared before the early return, so counts from an earlier line cannot survive a call that
    // finds nothing to do.
    std::fill(SegNum, SegNum + kTrackedBoxes, 0);
    if (m_nRecog == 0 || nLine < 0 || nLine >= m_nLine) return 0;
    const FORMLINE L = m_pLine[static_cast<size_t>(nLine)];
    const int T = GetEraseThreshold(L.Width);
    const long s0 = m_bIsHorLine ? seg.StPnt.x : seg.StPnt.y, s1 = m_bIsHorLine ? seg.EdPnt.x : seg.EdPnt.y;
    const auto along = [&](int k, long& from, long& to) {
        const RECT& b = m_recogResult[k].rcBlock;
        from = m_bIsHorLine ? b.left : b.top;
        to = m_bIsHorLine ? b.right : b.bottom;
    };
    int box = -1, widest = 0;
    bool open = false;
    POINT start{0, 0}, last{0, 0};
    const auto endStretch = [&]() {
        if (!open) return;
        open = false;
        SegStPnt[box][SegNum[box]] = start;
        SegEdPnt[box][SegNum[box]] = last;
        // Seven stretches are the limit. An eighth is stored at index 7 before this test, so each
        // box needs eight places; the box then loses its count and its marks.
        if (++SegNum[box] > kStretches) {
            SegNum[box] = 0;
            DeleteChar(box);
        }
    };
    const auto leaveBox = [&]() {
        endStretch();
        // No stroke thicker than the line crosses it here: no character.
        if (L.Width + 4 >= widest) {
            // For width 3 a box needs a run of at least 8 to be kept. A box where only thin runs
            // were met has widest 0 and is dropped as well.
            SegNum[box] = 0;
            DeleteChar(box);
        }
        box = -1;
    };
    // The upper end is excluded, and taking min and max lets the segment run in either direction.
    for (long x = std::min(s0, s1); x < std::max(s0, s1); ++x) {
        const bool marked = InChar != nullptr && x >= 0 && x < m_nInChar && InChar[x] != 0;
        long from = 0, to = 0;
        if (box >= 0) along(box, from, to);
        // After leaving a box the same position goes on to the search below, so a box that follows
        // directly starts without losing a position.
        if (box >= 0 && (!marked || x < from || x > to)) leaveBox();
        if (!marked) continue;
        if (box < 0) {
            for (int k = 0; k < m_nRecog && box < 0; ++k) {
                along(k, from, to);
                if (from <= x && x <= to) box = k;
            }
            if (box < 0) continue;
            SegNum[box] = 0;
            widest = 0;
        }
        const int y = static_cast<int>(fYofLine(L, static_cast<double>(x)));
        const int t = RunInWhichTree(y);
        if (t < 0) break;
        const int n = RunAt(t, static_cast<int>(x), y);
        if (n < 0) {
            // A break in the line ends the stretch but not the box, so one box can collect several
            // stretches.
            endStretch();
            continue;
        }
        const LineValley& v = m_pTree[static_cast<size_t>(t)]->m_pNode[static_cast<size_t>(n)].v;
        const int thickness = v.ye - v.ys + 1;
        if (thickness <= T) {
            if (!open) start = POINT{x, y};
            open = true;
            last = POINT{x, y};
        } else {
            // Only runs above the threshold count towards widest, and each one splits the thin
            // stretch it interrupts.
            widest = std::max(widest, thickness);
            endStretch();
        }
    }
    if (box >= 0) leaveBox();
    // The scan stored (along, across) pairs; a vertical line needs them swapped to become column
    // and row. This waits until the scan is over because endStretch writes in scan order.
    if (!m_bIsHorLine)
        for (int k = 0; k < std::min(m_nRecog, kTrackedBoxes); ++k)
            for (int j = 0; j < SegNum[k]; ++j) {
                std::swap(SegStPnt[k][j].x, SegStPnt[k][j].y);
                std::swap(SegEdPnt[k][j].x, SegEdPnt[k][j].y);
            }
    return 0;
}

int RawLine::ErasePixelsBetweenLine(MDIB& image, const LINESEG& seg, int nLine) {
    if (nLine < 0 || nLine >= m_nLine) return 0;
    const FORMLINE L = m_pLine[static_cast<size_t>(nLine)];
    if (L.nIndex < 0 || L.nIndex >= m_nChains) return 0;
    const int T = GetEraseThreshold(L.Width);
    const long start = m_bIsHorLine ? seg.StPnt.x : seg.StPnt.y,
               end = m_bIsHorLine ? seg.EdPnt.x : seg.EdPnt.y;
    const LINE_CHAINS& G = Group(L.nIndex);
    for (int c = G.pHead, guard = 0; c >= 0 && c < m_nChain && guard <= m_nChain; ++guard) {
        const LINE_CHAIN& C = Chain(c);
        if (C.xs > end) break;
        if (C.xs > start - 5)
            ForEachRun(c, [&](const ConnNode& N) {
                const int x = ValleyX(N.v);
                const bool marked = InChar != nullptr && x >= 0 && x < m_nInChar && InChar[x] != 0;
                // The limit is one more than the erase threshold: for width 3 unmarked runs of up
                // to 5 go.
                if (!marked && N.v.ye - N.v.ys + 1 <= T + 1) Paint(image, x, N.v.ys, N.v.ye, N.v.EdgeGray);
            });
        if (c == G.pTail) break;
        c = C.pRight;
    }
    return 0;
}

// Bit j of Mask selects stretch j of the box. OffSet is the position of the image's origin within
// the full image, so the same stretches serve a cut-out and, with a zero offset, the full image.
int RawLine::ErasePixelsInChar(MDIB& image, int nLine, int box, unsigned Mask, POINT OffSet) {
    if (nLine < 0 || nLine >= m_nLine || box < 0 || box >= std::min(m_nRecog, kTrackedBoxes)) return 0;
    const FORMLINE L = m_pLine[static_cast<size_t>(nLine)];
    const int T = GetEraseThreshold(L.Width);
    const long offAlong = m_bIsHorLine ? OffSet.x : OffSet.y, offAcross = m_bIsHorLine ? OffSet.y : OffSet.x;
    const long extentAlong = m_bIsHorLine ? image.m_nWidth : image.m_nHeight;
    const long extentAcross = m_bIsHorLine ? image.m_nHeight : image.m_nWidth;
    for (int j = 0; j < SegNum[box]; ++j) {
        if ((Mask & (1u << j)) == 0) continue;
        const POINT& a = SegStPnt[box][j];
        const POINT& b = SegEdPnt[box][j];
        const long from = m_bIsHorLine ? a.x : a.y, to = m_bIsHorLine ? b.x : b.y;
        for (long x = from; x <= to; ++x) {
            const int y = static_cast<int>(fYofLine(L, static_cast<double>(x)));
            const int t = RunInWhichTree(y);
            if (t < 0) break;
            const ConnLink& g = *m_pTree[static_cast<size_t>(t)];
            const int c = static_cast<int>(x) - g.m_nLeft;
            // Positions outside the tree's columns or the image are skipped, not treated as the
            // end, since a cut-out may hold just part of a stretch.
            if (c < 0 || c >= static_cast<int>(g.m_pColHead.size()) || x - offAlong < 0 ||
                x - offAlong >= extentAlong)
                continue;
            for (int n = g.m_pColHead[static_cast<size_t>(c)];
                 n >= 0 && static_cast<size_t>(n) < g.m_pNode.size();
                 n = g.m_pNode[static_cast<size_t>(n)].pUnder) {
                const LineValley& v = g.m_pNode[static_cast<size_t>(n)].v;
                // Takes runs up to 2 positions off the course: with y = 50 a run starting at 52 is
                // included and one starting at 53 is not. The thickness limit holds for horizontal
                // lines only.
                if (y < v.ys - 2 || y > v.ye + 2 || (m_bIsHorLine && v.ye - v.ys + 1 > T)) continue;
                // The run is moved into the image's own coordinates and cut to its extent; a run
                // wholly outside leaves lo above hi and paints nothing.
                const long lo = std::max(0L, v.ys - offAcross),
                           hi = std::min(extentAcross - 1, v.ye - offAcross);
                for (long p = lo; p <= hi; ++p) {
                    const long col = m_bIsHorLine ? x - offAlong : p, row = m_bIsHorLine ? p : x - offAlong;
                    BYTE* px = image.m_lpLine[FrameRow(image.m_nHeight, static_cast<int>(row))];
                    // One-bit images have the pixel's bit cleared and eight-bit images take the
                    // run's edge gray; other depths are left unchanged.
                    if (image.m_nBitCount == 1)
                        px[col >> 3] = static_cast<BYTE>(px[col >> 3] & ~mask1[col & 7]);
                    else if (image.m_nBitCount == 8)
                        px[col] = v.EdgeGray;
                }
            }
        }
    }
    return 0;
}

// Tries every subset of a box's stretches on the cut-out, then applies the best one to the full
// image. Three stretches mean 8 trials, seven mean 128.
int RawLine::GetEraseMask(MDIB& image, const LINESEG&, int nLine) {
    for (int k = 0; k < std::min(m_nRecog, kTrackedBoxes); ++k) {
        const int count = std::min(SegNum[k], kStretches);
        if (count == 0) continue;
        const RECT& r = m_recogResult[k].rcBlock;
        POINT TopL{r.left, r.top}, TopR{r.right, r.top}, BtmL{r.left, r.bottom}, BtmR{r.right, r.bottom};
        GetCharBound(image, TopL, TopR, BtmL, BtmR);
        MDIB character;
        // All stretches are selected to begin with, and that choice stands if the character cannot
        // be cut out.
        unsigned best = (1u << count) - 1;
        if (CutImage(image, TopL, TopR, BtmL, BtmR, character) == 0) {
            // The smallest corner coordinates, held at 0 or above, serve as the offset from
            // full-image positions to the cut-out.
            const POINT origin{std::max(0L, std::min({TopL.x, TopR.x, BtmL.x, BtmR.x})),
                               std::max(0L, std::min({TopL.y, TopR.y, BtmL.y, BtmR.y}))};
            int bestRating = 0;
            bool rated = false;
            for (unsigned mask = 0; mask < (1u << count); ++mask) {
                MDIB trial = character;
                ErasePixelsInChar(trial, nLine, k, mask, origin);
                const int rating = GetCharConfidence(trial);
                // The first mask is taken whatever its rating, so the starting values of best and
                // bestRating do not compete. Equal ratings go to the mask with the larger _lut
                // entry, and if that is equal too the earlier mask stays.
                if (!rated || rating > bestRating || (rating == bestRating && _lut[mask] > _lut[best])) {
                    best = mask;
                    bestRating = rating;
                    rated = true;
                }
            }
        }
        ErasePixelsInChar(image, nLine, k, best, POINT{0, 0});
    }
    return 0;
}

// Clips the span to the image and uses the clipped ends in every step, so masking, extraction and
// erasure cover the same positions.
int RawLine::EraseWithRecog(MDIB& image, const LINESEG& seg, int nLine) {
    if (nLine < 0 || nLine >= m_nLine || image.IsEmpty()) return 0;
    const FORMLINE L = m_pLine[static_cast<size_t>(nLine)];
    const auto clip = [&](POINT p) {
        return POINT{std::clamp(p.x, 0L, static_cast<long>(image.m_nWidth - 1)),
                     std::clamp(p.y, 0L, static_cast<long>(image.m_nHeight - 1))};
    };
    const LINESEG S{seg.nIndex, clip(seg.StPnt), clip(seg.EdPnt), seg.Angle};
    const int W = static_cast<int>(L.Width);
    int low = 0, high = 0;
    if (m_bIsHorLine && std::fabs(L.Angle) <= kDeg10) {
        // Only type 3 goes without a mask, whereas EraseLineSeg masks just types 0 and 2. A line
        // outside the angle tolerance is not masked at all here.
        if (GetHorLineOverLapType(image, S.StPnt, S.EdPnt, W, low, high) != 3)
            HorLineMask(image, S.StPnt, S.EdPnt, low, high, W);
    } else if (!m_bIsHorLine && std::fabs(L.Angle + kHalfPi) <= kDeg5) {
        if (GetVerLineOverLapType(image, S.StPnt, S.EdPnt, W, low, high) != 3)
            VerLineMask(image, S.StPnt, S.EdPnt, low, high, W);
    }
    // Must come before the erasure: it takes back the marks of rejected boxes, whose thin runs the
    // next call can then remove.
    ExtractTouchingSeg(S, nLine);
    ErasePixelsBetweenLine(image, S, nLine);
    return 0;
}

}  // namespace dsline

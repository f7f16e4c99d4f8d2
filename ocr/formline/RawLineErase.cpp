// Erasure of detected lines: run by run along the line's chains, keeping the runs where a stroke crosses
// the line and, beside characters, the thin runs that belong to a character.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "FormHelpers.h"
#include "RawLine.h"

namespace dsline {

// Removes a detected line by repainting the runs of its chains, with a length limit taken from the
// line's width to tell the line from strokes crossing it. EraseLineSeg works out how characters
// overlap a span and passes that type to EraseChain, while EraseLine passes the plain type 1. For
// types 0 and 2 EraseChain reads the InChar marks, which must be set beforehand, and uses
// RuleEdges, RuleSides and Border to judge doubtful runs. Both callers finish by whitening the
// line's ends; EraseCompleteLine walks the chains itself and also whitens gaps.
int RawLine::GetEraseThreshold(double LineWidth) {
    // The fraction is dropped before the choice, so every width from 2 up to just under 4 gives 4.
    switch (static_cast<int>(LineWidth)) {
        case 0:
            return 2;
        case 1:
            return 3;
        case 2:
        case 3:
            return 4;
        case 4:
            return 5;
        default:
            // Width 6 gives int(7.8 + 0.5) = 8 and width 10 gives int(13 + 0.5) = 13.
            return static_cast<int>(1.3 * LineWidth + 0.5);
    }
}

// Both from and to are included, hence the length to - from + 1; a range with to below from draws
// nothing. x runs along the line and the range across it, whichever way the line lies.
void RawLine::Paint(MDIB& image, int x, int from, int to, BYTE Gray) const {
    if (to < from) return;
    SetLine(image.m_lpBuf, image.m_nLineLength, image.m_nHeight, x, from, to - from + 1, m_bIsHorLine,
            image.m_nBitCount, Gray);
}

// Starts without measured rows on each call. A caller erasing several chains of one line under the
// same marks avoids repeated measuring by using the other overload.
int RawLine::EraseChain(MDIB& image, int nChain, int nLine, int nCompleteFlag, int OverLapType) {
    std::optional<RuleRows> rows;
    return EraseChain(image, nChain, nLine, nCompleteFlag, OverLapType, rows);
}

// Walks from head to tail and paints the runs judged to be line with their own edge gray. A
// nonzero nCompleteFlag overrides OverLapType; otherwise 3 is the lenient type, 0 and 2 spare
// characters, and other values erase every thin run. rows is filled at first need and then reused,
// so it must not be carried over to another line or to changed marks. A negative chain returns 1;
// other bad indices and a normal end return 0.
int RawLine::EraseChain(MDIB& image, int nChain, int nLine, int nCompleteFlag, int OverLapType,
                        std::optional<RuleRows>& rows) {
    if (nChain < 0) return 1;
    if (nChain >= m_nChain || nLine < 0 || nLine >= m_nLine) return 0;
    ConnLink* g = TreeOf(nChain);
    if (g == nullptr) return 0;
    const FORMLINE L = m_pLine[static_cast<size_t>(nLine)];
    const LINE_CHAIN C = Chain(nChain);
    const double W = L.Width;
    const int T = GetEraseThreshold(W), d = static_cast<int>(W + 0.5);
    const int extent = m_bIsHorLine ? image.m_nWidth : image.m_nHeight;
    const bool sided = nCompleteFlag == 0 && (OverLapType == 0 || OverLapType == 2);
    std::vector<BYTE> sides;
    // For a vertical line sides stays empty, and a marked run is judged by its length against d
    // instead.
    if (m_bIsHorLine && sided) {
        if (!rows) rows = RuleEdges(L, T);
        sides = RuleSides(nChain, L, T, *rows);
    }
    int n = C.pHead;
    for (int k = 0; k < C.Len && n >= 0 && static_cast<size_t>(n) < g->m_pNode.size(); ++k) {
        const ConnNode N = g->m_pNode[static_cast<size_t>(n)];
        const int x = ValleyX(N.v);
        if (x >= extent) break;
        const int len = N.v.ye - N.v.ys + 1;
        const bool thin = len <= T;
        if (nCompleteFlag != 0) {
            // Only an end without a neighbouring chain is free. Within 14 positions of it just the
            // thin runs go, at their own size; elsewhere a run is widened to the line's course.
            const bool nearFreeEnd = (C.pLeft < 0 && x - C.xs <= 14) || (C.pRight < 0 && C.xe - x <= 14);
            if (nearFreeEnd) {
                if (thin) Paint(image, x, N.v.ys, N.v.ye, N.v.EdgeGray);
            } else if (len < 3 * d) {
                // With y = 50 and W = 4 the course spans 47 to 53, so a run covering 49 to 51 is
                // painted from 47 to 53.
                const double y = fYofLine(L, x);
                Paint(image, x, std::min(N.v.ys, static_cast<int>(y - W / 2 - 1)),
                      std::max(N.v.ye, static_cast<int>(y + W / 2 + 1)), N.v.EdgeGray);
            }
        } else {
            bool erase = false;
            if (OverLapType == 3) {
                // For width 3 the threshold is 4, so runs of up to 8 go.
                erase = len <= T + 4;
            } else if (OverLapType == 0 || OverLapType == 2) {
                const bool marked = InChar != nullptr && x >= 0 && x < m_nInChar && InChar[x] != 0;
                // k relies on RuleSides having visited the runs in this same order; a missing
                // entry counts as touching neither side.
                const BYTE side = static_cast<size_t>(k) < sides.size() ? sides[static_cast<size_t>(k)] : 0;
                if (!thin || (side & kBar) != 0) {
                    // Strokes across the line and bars lying on it stay.
                } else if (!marked) {
                    erase = true;
                } else if (m_bIsHorLine ? side == 0 : len <= d) {
                    // Nothing but the rule, between two legs of a character.
                    erase = true;
                } else {
                    // Kept when strokes are met on both sides inside the character's span, or when the
                    // run reaches beyond the line's rows on the characters' side.
                    const double y = fYofLine(L, x);
                    // Type 0 expects the character at larger positions across the line, type 2 at
                    // smaller ones. With y = 100.2 and W = 3, a type 0 run ending at 102 passes
                    // floor(101.7) = 101 and stays.
                    const bool beyond = OverLapType == 0 ? N.v.ye > static_cast<int>(std::floor(y + W / 2))
                                                         : N.v.ys < static_cast<int>(std::ceil(y - W / 2));
                    // One side without a stroke is enough to erase; the run stays only if both
                    // searches return 1.
                    erase = !beyond &&
                            (GetLeftBorder(nChain, n, y, W) == -1 || GetRightBorder(nChain, n, y, W) == -1);
                }
            } else {
                erase = thin;
            }
            if (erase) Paint(image, x, N.v.ys, N.v.ye, N.v.EdgeGray);
        }
        if (n == C.pTail) break;
        n = N.pRight;
    }
    return 0;
}

// The edges are offsets from the course, not image rows, so one pair serves every position of a
// slanted line. Without a valid chain group, or with fewer than kRuleSamples usable runs, they
// come from the width alone: width 3 gives -1 and 1.
RawLine::RuleRows RawLine::RuleEdges(const FORMLINE& L, int threshold) {
    // The median edges about the line's course of its thin runs outside characters, over the whole line.
    const RuleRows byWidth{-L.Width / 2 + 0.5, L.Width / 2 - 0.5};
    std::vector<double> tops, bottoms;
    if (L.nIndex < 0 || L.nIndex >= m_nChains) return byWidth;
    const LINE_CHAINS& G = Group(L.nIndex);
    // guard allows at most m_nChain + 1 steps, so chain links that form a loop without reaching
    // pTail still end.
    for (int c = G.pHead, guard = 0; c >= 0 && c < m_nChain && guard <= m_nChain; ++guard) {
        ForEachRun(c, [&](const ConnNode& N) {
            const int x = ValleyX(N.v);
            const bool marked = InChar != nullptr && x >= 0 && x < m_nInChar && InChar[x] != 0;
            if (N.v.ye - N.v.ys + 1 > threshold || marked) return;
            const double y = fYofLine(L, x);
            tops.push_back(N.v.ys - y), bottoms.push_back(N.v.ye - y);
        });
        if (c == G.pTail) break;
        c = Chain(c).pRight;
    }
    if (tops.size() < static_cast<size_t>(kRuleSamples)) return byWidth;
    const auto median = [](std::vector<double>& v) {
        // Sorts only as far as the middle needs, and takes the upper of the two middle values for
        // an even count. The vector is left reordered, which does no harm because tops and bottoms
        // are not paired again.
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return RuleRows{median(tops), median(bottoms)};
}

// Gives one byte per run: kBelow if it starts before the rule's first row, kAbove if it ends after
// the last, or both. A run longer than threshold gets 0, which also breaks a bar in two.
std::vector<BYTE> RawLine::RuleSides(int nChain, const FORMLINE& L, int threshold, const RuleRows& rows) {
    const double top = rows.top, bottom = rows.bottom;
    // A run passes an edge by more than the rows' rounding along a slant.
    const double slack = 0.75;
    std::vector<BYTE> out;
    ForEachRun(nChain, [&](const ConnNode& N) {
        const double y = fYofLine(L, ValleyX(N.v));
        // With rows -1 and 1 and the course at 100.4 the limits are 98.65 and 102.15, so a run
        // starting at 98 gets kBelow and one starting at 99 does not.
        out.push_back(N.v.ye - N.v.ys + 1 > threshold
                          ? 0
                          : static_cast<BYTE>((N.v.ys < y + top - slack ? kBelow : 0) |
                                              (N.v.ye > y + bottom + slack ? kAbove : 0)));
    });
    // A bar: a stretch of runs passing the same edge, longer than a slant step's rounding.
    for (const BYTE side : {kBelow, kAbove})
        for (size_t k = 0; k < out.size();) {
            size_t e = k;
            while (e < out.size() && (out[e] & side) != 0) ++e;
            // kBar is added to the side bits instead of replacing them, so the second pass still
            // finds its own. EraseChain keeps every run of a bar, marked or not.
            if (e - k >= static_cast<size_t>(kBarLength))
                for (size_t i = k; i < e; ++i) out[i] |= kBar;
            k = e > k ? e : k + 1;
        }
    return out;
}

// Follows neighbouring runs to one side and returns 1 on meeting a run thick enough for a stroke;
// reaching the end of the marked span or of the runs gives -1.
int RawLine::Border(int nChain, int pNode, double y, double LineWidth, bool left) {
    ConnLink* g = TreeOf(nChain);
    if (g == nullptr || pNode < 0 || static_cast<size_t>(pNode) >= g->m_pNode.size()) return -1;
    const int x = g->NodeX(pNode);
    const long lo = m_bIsHorLine ? m_rcBoundRange.left : m_rcBoundRange.top,
               hi = m_bIsHorLine ? m_rcBoundRange.right : m_rcBoundRange.bottom;
    // The start must lie on a mark of exactly 1, whereas EraseChain accepts any nonzero mark; the
    // far edge of the bound range is excluded.
    if (x < lo || x >= hi || InChar == nullptr || x < 0 || x >= m_nInChar || InChar[x] != 1) return -1;
    // The character span's end (exclusive) on this side.
    int xs = x;
    if (left) {
        while (xs >= 0 && InChar[xs] == 1) --xs;
    } else {
        while (xs < m_nInChar && InChar[xs] == 1) ++xs;
    }
    // Width 2 gives 3.5, so a run of 4 counts as a stroke here although the erase threshold of 4
    // calls it thin. The start run is tested too, so beginning on such a run returns 1 at once.
    const double thick = std::max(LineWidth + 1.5, 3.0);
    for (int cur = pNode;;) {
        const ConnNode& N = g->m_pNode[static_cast<size_t>(cur)];
        if (N.v.ye - N.v.ys + 1 >= thick) return 1;
        const int cx = ValleyX(N.v);
        if (left ? cx <= xs : cx >= xs) return -1;
        const int total = left ? N.nLtTotal : N.nRtTotal, first = left ? N.pLeft : N.pRight;
        if (first <= 0 || total <= 0) return -1;
        // A lone neighbour is followed wherever it lies across the line; y matters only at a fork.
        int next = first;
        if (total > 1) {
            // The neighbour on the line's course, else the run after the last neighbour.
            next = -1;
            int q = first, last = first;
            for (int i = 0; i < total && q >= 0; ++i) {
                const ConnNode& Q = g->m_pNode[static_cast<size_t>(q)];
                if (Q.v.ys <= y && y <= Q.v.ye) {
                    next = q;
                    break;
                }
                last = q;
                q = Q.pUnder;
            }
            if (next < 0) next = g->m_pNode[static_cast<size_t>(last)].pUnder;
            if (next < 0) return -1;
        }
        cur = next;
    }
}

int RawLine::GetLeftBorder(int nChain, int pNode, double y, double LineWidth) {
    return Border(nChain, pNode, y, LineWidth, true);
}

int RawLine::GetRightBorder(int nChain, int pNode, double y, double LineWidth) {
    return Border(nChain, pNode, y, LineWidth, false);
}

// Whitens W positions outward from each end, the end itself included, over W + 2 rows: width 4 at
// row 50 paints 47 to 52. StPnt must be the lower end along the line, and the limits here apply
// only along the line.
int RawLine::ErasePixelsInLineSeg(MDIB& image, const LINESEG& seg, int LineWidth) {
    const int W = LineWidth;
    const int extent = m_bIsHorLine ? image.m_nWidth : image.m_nHeight;
    const auto a = [this](const POINT& p) { return static_cast<int>(m_bIsHorLine ? p.x : p.y); };
    const auto c = [this](const POINT& p) { return static_cast<int>(m_bIsHorLine ? p.y : p.x); };
    for (int x = std::max(0, a(seg.StPnt) - W); x <= a(seg.StPnt); ++x)
        Paint(image, x, c(seg.StPnt) - W / 2 - 1, c(seg.StPnt) - W / 2 + W, 255);
    for (int x = a(seg.EdPnt); x <= std::min(extent - 1, a(seg.EdPnt) + W); ++x)
        Paint(image, x, c(seg.EdPnt) - W / 2 - 1, c(seg.EdPnt) - W / 2 + W, 255);
    return 0;
}

// A chain that qualifies is handled over its whole length, not cut at the span's ends.
int RawLine::EraseLineSeg(MDIB& image, const LINESEG& seg, int nLine, BOOL bCut) {
    if (nLine < 0 || nLine >= m_nLine || image.IsEmpty()) return 0;
    const FORMLINE L = m_pLine[static_cast<size_t>(nLine)];
    const auto clip = [&](POINT p) {
        // std::clamp needs an upper bound no lower than 0, so the width and height must be at
        // least 1 here.
        return POINT{std::clamp(p.x, 0L, static_cast<long>(image.m_nWidth - 1)),
                     std::clamp(p.y, 0L, static_cast<long>(image.m_nHeight - 1))};
    };
    const POINT S = clip(seg.StPnt), E = clip(seg.EdPnt);
    const int W = static_cast<int>(L.Width);
    // Type 1 stands if the line's angle is beyond kDeg10 from level, or beyond kDeg5 from -kHalfPi
    // for a vertical line.
    int type = 1, low = 0, high = 0;
    if (m_bIsHorLine && std::fabs(L.Angle) <= kDeg10)
        type = GetHorLineOverLapType(image, S, E, W, low, high);
    else if (!m_bIsHorLine && std::fabs(L.Angle + kHalfPi) <= kDeg5)
        type = GetVerLineOverLapType(image, S, E, W, low, high);
    // Masking precedes the chain walk because types 0 and 2 consult the marks. Without bCut they
    // fall back to 1, while type 3 is kept either way.
    if (bCut && (type == 0 || type == 2)) {
        if (m_bIsHorLine)
            HorLineMask(image, S, E, low, high, W);
        else
            VerLineMask(image, S, E, low, high, W);
    } else if (type != 3) {
        type = 1;
    }
    const long sa = m_bIsHorLine ? S.x : S.y, ea = m_bIsHorLine ? E.x : E.y;
    if (L.nIndex >= 0 && L.nIndex < m_nChains) {
        // The rule's rows depend on this span's marks, the same for all its chains.
        std::optional<RuleRows> rows;
        const LINE_CHAINS& G = Group(L.nIndex);
        for (int c = G.pHead, guard = 0; c >= 0 && c < m_nChain && guard <= m_nChain; ++guard) {
            const LINE_CHAIN& C = Chain(c);
            // Stopping here relies on the chains being linked in ascending order along the line.
            if (C.xs > ea) break;
            // For a span starting at 100, a chain ending at 105 is left alone and one ending at
            // 106 is processed.
            if (C.xe > sa + 5) EraseChain(image, c, nLine, 0, type, rows);
            if (c == G.pTail) break;
            c = C.pRight;
        }
    }
    ErasePixelsInLineSeg(image, LINESEG{seg.nIndex, S, E, seg.Angle}, W);
    return 0;
}

// Type 1 removes thin runs under characters too, since it does not read the marks. A line without
// a valid chain group still has its ends whitened.
int RawLine::EraseLine(MDIB& image) {
    for (int i = 0; i < m_nLine; ++i) {
        const FORMLINE L = m_pLine[static_cast<size_t>(i)];
        if (L.nUseType == 0 || L.nStyle == 3) continue;
        if (L.nIndex >= 0 && L.nIndex < m_nChains) {
            const LINE_CHAINS& G = Group(L.nIndex);
            for (int c = G.pHead, guard = 0; c >= 0 && c < m_nChain && guard <= m_nChain; ++guard) {
                EraseChain(image, c, i, 0, 1);
                if (c == G.pTail) break;
                c = Chain(c).pRight;
            }
        }
        ErasePixelsInLineSeg(image, LINESEG{L.nIndex, L.StPnt, L.EdPnt, L.Angle}, static_cast<int>(L.Width));
    }
    return 0;
}

// Also accepts a line not in use if its Q is at least 0.92 and its longer extent at least 200. A
// chain without a tree ends the whole call with -1, and what was erased before stays erased.
int RawLine::EraseCompleteLine(MDIB& image) {
    for (int i = 0; i < m_nLine; ++i) {
        const FORMLINE L = m_pLine[static_cast<size_t>(i)];
        const long span = std::max(L.EdPnt.y - L.StPnt.y, L.EdPnt.x - L.StPnt.x);
        if (L.nStyle == 3 || !(L.nUseType != 0 || (L.Q >= 0.92 && span > 199))) continue;
        if (L.nIndex < 0 || L.nIndex >= m_nChains) continue;
        const double W = L.Width;
        // x is the next position not yet handled. It carries over from chain to chain, so gaps
        // between chains are whitened like those between runs.
        int x = static_cast<int>(m_bIsHorLine ? L.StPnt.x : L.StPnt.y);
        const LINE_CHAINS& G = Group(L.nIndex);
        for (int c = G.pHead, guard = 0; c >= 0 && c < m_nChain && guard <= m_nChain; ++guard) {
            ConnLink* g = TreeOf(c);
            if (g == nullptr) return -1;
            const LINE_CHAIN& C = Chain(c);
            int n = C.pHead;
            for (int k = 0; k < C.Len && n >= 0 && static_cast<size_t>(n) < g->m_pNode.size(); ++k) {
                const ConnNode N = g->m_pNode[static_cast<size_t>(n)];
                const int rx = ValleyX(N.v);
                // The gap before the run, white along the line's course.
                for (; x < rx; ++x) {
                    const double y = fYofLine(L, x);
                    Paint(image, x, static_cast<int>(y - W / 2), static_cast<int>(y + W / 2), 255);
                }
                // An unmarked run is painted whatever its length; a marked one stays from three
                // line widths up, 12 rows for width 4.
                if (!ValleyMarked(N.v) || N.v.yve - N.v.yvs + 1 < 3 * W) {
                    const double y = fYofLine(L, rx);
                    Paint(image, rx, std::min(N.v.yvs, static_cast<int>(y - W / 2 - 1)),
                          std::max(N.v.yve, static_cast<int>(y + W / 2 + 1)), N.v.EdgeGray);
                }
                // x never moves back, so a run at an earlier position does not reopen what was
                // already passed.
                x = std::max(x, rx + 1);
                if (n == C.pTail) break;
                n = N.pRight;
            }
            if (c == G.pTail) break;
            c = C.pRight;
        }
    }
    return 0;
}

}  // namespace dsline

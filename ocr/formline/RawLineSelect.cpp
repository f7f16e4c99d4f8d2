// Line selection: groups that are thin, long, straight and not made of character strokes become the
// detector's line table, which is then filtered by direction, cleared of nested pieces and sorted.
#include <algorithm>
#include <cmath>
#include <vector>

#include "FormHelpers.h"
#include "RawLine.h"

namespace dsline {

namespace {
constexpr double kDeg30 = 0.5235987755833333;
constexpr double kDeg1_5 = 0.02617993877916667;
constexpr double kQuarterPi = 0.785398163375;
}  // namespace

// Scores a group and stores r, Angle and Q in it. Q multiplies straightness, a penalty for breaks
// and the share of the length that is covered by ink. The guard counters end the walk even if the
// pRight links form a loop.
double RawLine::ChainsQuality(LINE_CHAINS& G) {
    const double len = G.xe - G.xs + 1;
    double sum_num = 0, sum_r = 0, weight = 0, gap = 0;
    int segs = 0;
    for (int c = G.pHead, guard = 0; c >= 0 && guard <= m_nChain; ++guard) {
        const LINE_CHAIN& C = Chain(c);
        sum_num += C.Num + 2;
        sum_r += C.Len * C.r;
        weight += C.Len;
        if (c == G.pTail || C.pRight < 0) break;
        const LINE_CHAIN& N = Chain(C.pRight);
        // d is the number of scan lines between the two chains: an end at 15 and a start at 21
        // leave 5.
        const int d = N.xs - C.xe - 1;
        int width = 0, gap2 = 0;
        // For a zero answer the group has a break. If the width there is at least twice the
        // group's, all of d is lost; otherwise only gap2 is, and the rest counts as covered: d =
        // 10 and gap2 = 4 add 4 to gap and 6 to sum_num.
        if (IsConnected2(c, C.pRight, width, gap2) == 0) {
            ++segs;
            if (width >= 2 * G.Width) {
                gap += d;
            } else {
                gap += gap2;
                sum_num += d - gap2;
            }
        } else if (width < 2 * G.Width) {
            sum_num += d;
        }
        c = C.pRight;
    }
    // The penalty uses the mean break: over a length of 100, two breaks totalling 40 average 20
    // and give sqrt(0.8), about 0.89.
    const double fgap = segs > 0 ? std::sqrt(std::max(0.0, 1 - (gap / segs) / len)) : 1;

    G.r = 1;
    ConnLink* g = G.pHead >= 0 ? TreeOf(G.pHead) : nullptr;
    if (g != nullptr && G.Num > 0) {
        // The correlation is taken on axes turned by 45 degrees, x + y and y - x. On the plain
        // axes a perfectly level line has no spread in y and its correlation would be undefined;
        // here it comes out as 1.
        const double mu = (G.SumX + G.SumY) / G.Num, mv = (G.SumY - G.SumX) / G.Num;
        double suu = 0, svv = 0, suv = 0;
        for (int c = G.pHead, guard = 0; c >= 0 && guard <= m_nChain; c = Chain(c).pRight, ++guard) {
            const LINE_CHAIN& C = Chain(c);
            int r = C.pHead;
            for (int k = 0; k < C.Len && g->InUse(r); ++k) {
                const ConnNode& N = g->m_pNode[static_cast<size_t>(r)];
                if (!ValleyMarked(N.v)) {
                    const int x = ValleyX(N.v), cy = (N.v.yvs + N.v.yve) / 2;
                    const double u = x + cy - mu, v = cy - x - mv;
                    suu += u * u;
                    svv += v * v;
                    suv += u * v;
                }
                if (r == C.pTail) break;
                r = N.pRight;
            }
        }
        const double root = std::sqrt(suu * svv);
        // With almost no spread, as for a single point, r keeps the 1 set above.
        if (root >= 1e-8) G.r = std::fabs(suv) / root;
    }
    G.Angle = GetAngle(G.xs, G.fYs, G.xe, G.fYe);
    if (std::fabs(G.Angle) < kDeg30)
        G.Q = (weight > 0 ? sum_r / weight : 0) * G.r * G.r * fgap;
    else
        G.Q = fgap;
    // More breaks raise the exponent, so missing ink weighs more: a coverage of 0.81 gives about
    // 0.95 at 0.25 and 0.9 at 0.5. Coverage can exceed 1, because each chain adds 2 to sum_num.
    const double p = segs == 0 ? 0.25 : segs <= 2 ? 0.333 : 0.5;
    const double span = len - gap;
    G.Q *= span > 0 ? std::pow(std::max(0.0, sum_num / span), p) : 0;
    return G.Q;
}

namespace {
inline bool Ink(const MDIB& img, bool hor, int x, int p) {
    // Scan line x, position p: a column and a frame row (horizontal lines) or a frame row and a column.
    return BlackPixel(img, hor ? x : p, hor ? p : x);
}
}  // namespace

// Looks at each scan line for ink in a centre band and in two side bands. BB counts lines with ink
// in both, as upright strokes leave, and WW counts lines with ink in neither. Ink in the centre
// alone, the mark of a ruled line, adds nothing.
int RawLine::IsFormedByStroke(const MDIB& image, LINE_CHAINS G) {
    const bool hor = m_bIsHorLine != FALSE;
    const int extent = hor ? image.m_nHeight : image.m_nWidth;
    const double W = G.Width;
    const auto clampPos = [extent](int v) { return std::clamp(v, 0, extent - 1); };
    int BB = 0, WW = 0;
    for (int x = G.xs; x <= G.xe; ++x) {
        const int c = static_cast<int>(fYofChains(G, x));
        int proj = 0, proj2 = 0;
        // With c = 50 and W = 4 the side bands are positions 37 to 41 and 59 to 63, and the centre
        // band is 45 to 54. The limits are cut at the page edge, where a band may shrink to
        // nothing.
        if (c - W - 5 >= 0) {
            const int lo = std::max(static_cast<int>(c - W - 10), -1), hi = static_cast<int>(c - W - 5);
            for (int p = lo + 1; p <= hi; ++p) proj += Ink(image, hor, x, p) ? 1 : 0;
        }
        for (int p = clampPos(static_cast<int>(c + W + 5)); p < clampPos(static_cast<int>(c + W + 10)); ++p)
            proj += Ink(image, hor, x, p) ? 1 : 0;
        const int b0 = std::max(0, static_cast<int>(c - (W + 5) / 2));
        const int b1 = std::min(extent - 1, static_cast<int>(c + (W + 5) / 2));
        for (int p = b0; p <= b1; ++p) proj2 += Ink(image, hor, x, p) ? 1 : 0;
        if (proj > 0 && proj2 > 0) ++BB;
        if (proj == 0 && proj2 == 0) ++WW;
    }
    // For xe - xs = 100 the threshold is 200, which 40 empty lines and 40 lines of the BB kind
    // just reach (120 + 80).
    return 3 * WW + 2 * BB >= 2 * (G.xe - G.xs) ? 1 : 0;
}

// TRUE makes SelectLines drop the group. A group with more than 2 * L pixels, about five character
// sizes, is accepted at once: with a character width of 20, L is 50 and the limit 100.
BOOL RawLine::IsStroke(const MDIB& image, LINE_CHAINS G) {
    const int L = (5 * (m_bIsHorLine ? m_nCharWidth : m_nCharHeight)) / 2;
    if (G.Num > 2 * L) return FALSE;
    if (G.Num < 0.9 * (G.xe - G.xs) && IsFormedByStroke(image, G) != 0) return TRUE;
    ConnLink* g = G.pHead >= 0 ? TreeOf(G.pHead) : nullptr;
    if (g == nullptr) return FALSE;
    // A character standing on a rule is judged apart from the rule.
    const int t = InWhichTree(G.pHead);
    std::vector<BYTE> rules, flags;
    // m_nChainStart[t] is where the chains of tree t end and those of the next begin; tree 0
    // starts at chain 0.
    if (!RuleRunFlags(*g, t == 0 ? 0 : m_nChainStart[static_cast<size_t>(t) - 1],
                      m_nChainStart[static_cast<size_t>(t)], G.pHead, rules))
        return FALSE;
    for (int c = G.pHead, guard = 0; c >= 0 && guard <= m_nChain; c = Chain(c).pRight, ++guard) {
        const LINE_CHAIN& C = Chain(c);
        if (C.Num > 9) {
            ConnComp cc{};
            // GetConnComp takes the flags as a writable buffer, so each chain starts from a fresh
            // copy of the rule flags.
            flags = rules;
            if (g->GetConnComp(cc, C.pHead, flags.data()) != 0) return FALSE;
            const long w = cc.rcBound.right + 1 - cc.rcBound.left, h = cc.rcBound.bottom + 1 - cc.rcBound.top;
            if (w > 80 || h > 80) return FALSE;
            // A component is taken for a character when it is 16 to 80 wide, less than three times
            // as wide as high and more than 15% filled: a 30 by 20 box needs over 90 pixels.
            if (w > 15 && w < 3 * h && cc.nPixelsNum > 0.15 * static_cast<double>(w * h)) return TRUE;
        }
        if (c == G.pTail) break;
    }
    return FALSE;
}

// The width and length tests come before ChainsQuality and IsStroke, which walk chains and pixels.
// Returns -1 when there are no groups or a line cannot be appended.
int RawLine::SelectLines(const MDIB& image, int MinLen, double Q, int MaxWidth) {
    if (m_nChains <= 0) return -1;
    if (m_pLine.empty()) {
        FORMLINE none{};
        if (!AppendLine(none)) return -1;
        m_nLine = 0;
    }
    for (int i = 0; i < m_nChains; ++i) {
        LINE_CHAINS& G = Group(i);
        if (!(G.Width < MaxWidth)) continue;
        // The length must exceed both MinLen and ten widths: with MinLen 30, a group of width 4
        // must be longer than 40.
        if (!(G.xe - G.xs > std::max<double>(MinLen, 10 * G.Width))) continue;
        if (!(ChainsQuality(G) > Q)) continue;
        if (IsStroke(image, G)) continue;
        FORMLINE L{};
        L.nIndex = i;
        ChainsToFORMLINE(L, G);
        if (!AppendLine(L)) return -1;
    }
    const bool hor = m_bIsHorLine != FALSE;
    for (int i = 0; i < m_nLine;) {
        const double A = m_pLine[static_cast<size_t>(i)].Angle;
        const double off = hor ? std::min(std::fabs(A), std::fabs(A + kPi))
                               : std::min(std::fabs(A + kHalfPi), std::fabs(A - kHalfPi));
        // Lines more than 45 degrees off the detector's direction go. The index stays after a
        // removal, because the next line has moved into that place.
        if (off > kQuarterPi)
            RemoveLine(i);
        else
            ++i;
    }
    const auto a = [hor](const POINT& p) { return hor ? p.x : p.y; };
    const auto c = [hor](const POINT& p) { return hor ? p.y : p.x; };
    const auto near = [hor](double d, double T) { return hor ? d < T : d <= T; };
    for (int nFirst = 0; nFirst < m_nLine - 1; ++nFirst) {
        for (int nSecond = nFirst + 1; nSecond < m_nLine;) {
            const FORMLINE S = m_pLine[static_cast<size_t>(nFirst)];
            const FORMLINE R = m_pLine[static_cast<size_t>(nSecond)];
            if (std::fabs(S.Angle - R.Angle) > kDeg1_5) {
                ++nSecond;
                continue;
            }
            // s to e is the stretch that both lines cover. Spans 100-400 and 396-700 share only
            // 396 to 400, which is too short to compare.
            const long s = std::max(a(S.StPnt), a(R.StPnt)), e = std::min(a(S.EdPnt), a(R.EdPnt));
            if (s > e - 5) {
                ++nSecond;
                continue;
            }
            const double T = hor ? 0.5 * std::max(S.Width, R.Width) + 3 : std::max(S.Width, R.Width) + 3;
            // The inner line may stick out by up to 2 pixels at either end, and both its ends must
            // lie within T of the outer line.
            const auto contains = [&](const FORMLINE& outer, const FORMLINE& inner) {
                return a(outer.StPnt) < a(inner.StPnt) + 3 && a(outer.EdPnt) > a(inner.EdPnt) - 3 &&
                       near(std::fabs(fYofLine(outer, a(inner.StPnt)) - c(inner.StPnt)), T) &&
                       near(std::fabs(fYofLine(outer, a(inner.EdPnt)) - c(inner.EdPnt)), T);
            };
            int keep = -1;
            if (contains(S, R))
                keep = nFirst;
            else if (contains(R, S))
                keep = nSecond;
            if (keep > 0) {
                // The longer line takes the first slot before the second is removed. The scan then
                // restarts, since the line now in nFirst may match lines already passed over.
                if (keep != nFirst) m_pLine[static_cast<size_t>(nFirst)] = R;
                RemoveLine(nSecond);
                nSecond = nFirst + 1;
                continue;
            }
            bool join;
            // Partly overlapping lines must agree at both ends of the shared stretch. For S over
            // 100-400 and R over 350-700, R's start is compared with S at 350, then S's end with R
            // at 400.
            if (a(S.StPnt) == s) {
                if (std::fabs(fYofLine(R, s) - c(S.StPnt)) >= T) {
                    ++nSecond;
                    continue;
                }
                join = std::fabs(fYofLine(S, e) - c(R.EdPnt)) < T;
            } else {
                if (std::fabs(fYofLine(S, s) - c(R.StPnt)) >= T) {
                    ++nSecond;
                    continue;
                }
                join = std::fabs(fYofLine(R, e) - c(S.EdPnt)) < T;
            }
            if (join) {
                MergeLine(nFirst, nSecond);
                nSecond = nFirst + 1;
                continue;
            }
            ++nSecond;
        }
    }
    // Selection sort across: each pass takes the first of the smallest, so equal keys keep their order.
    for (int i = 0; i < m_nLine; ++i) {
        int best = i;
        for (int k = i + 1; k < m_nLine; ++k)
            if (c(m_pLine[static_cast<size_t>(k)].StPnt) < c(m_pLine[static_cast<size_t>(best)].StPnt))
                best = k;
        if (best != i) {
            const FORMLINE t = m_pLine[static_cast<size_t>(best)];
            // Shifting the lines between i and best by one place keeps their order; a plain swap
            // could carry line i past others with an equal key.
            std::copy_backward(m_pLine.begin() + i, m_pLine.begin() + best, m_pLine.begin() + best + 1);
            m_pLine[static_cast<size_t>(i)] = t;
        }
    }
    return 0;
}

}  // namespace dsline

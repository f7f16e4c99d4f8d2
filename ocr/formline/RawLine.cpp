// Raw line detector: strip driver, chains and their statistics, character size, line-table operations
// and the fit helpers.
#include "RawLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "FormHelpers.h"

namespace dsline {

namespace {
// Neighbouring strips share 20 scan lines, because each one reaches that far past the start of the
// next.
constexpr int kStripStep = 400;
constexpr int kStripOverlap = 20;
constexpr int kChainFirst = 5000, kChainGrow = 3000;
constexpr int kGroupGrow = 1000;
constexpr int kLineGrow = 50;
constexpr double kDeg7 = 0.12217304763611113;

// Makes index used valid. The table's size is its capacity and the count lives in a separate
// member, so one step of growth suffices for callers that add one entry at a time. On false the
// table is unchanged.
template <typename T>
bool Grow(std::vector<T>& table, int used, int first, int step) {
    if (static_cast<size_t>(used) < table.size()) return true;
    try {
        table.resize(table.empty() ? static_cast<size_t>(first) : table.size() + static_cast<size_t>(step));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Value at x of the least-squares line through the summed points. Points (0,1) and (2,5) give Num
// 2, sums 2, 6, 4 and 10, D = -4, and at x = 1 the result (-8 - 4) / -4 = 3. When D vanishes, as
// with points sharing one x, the slope is undefined and the mean y is returned; with Num 0 it is
// SumY undivided.
double Fit(int Num, double SumX, double SumY, double SumXX, double SumXY, double x) {
    const double D = SumX * SumX - Num * SumXX;
    if (std::fabs(D) > 1e-8) return ((SumX * SumY - Num * SumXY) * x + (SumX * SumXY - SumXX * SumY)) / D;
    return Num != 0 ? SumY / Num : SumY;
}
}  // namespace

RawLine::RawLine()
    : TouchType(0),
      m_nRecog(0),
      EraseMask(0),
      m_nChar(0),
      m_nCharWidth(0),
      m_nCharHeight(0),
      m_bIsHorLine(TRUE),
      m_bIgnoreTouching(FALSE),
      m_rcBoundRange{0, 0, 0, 0},
      m_nLine(0),
      InChar(nullptr),
      m_nInChar(0),
      m_Param{},
      m_nChain(0),
      m_nChains(0),
      m_nStrip(1),
      m_nOldChain(0),
      m_nChainStart(100, 0),
      m_nCurTree(0) {
    std::memset(_CharWidth, 0, sizeof(_CharWidth));
    std::memset(_CharHeight, 0, sizeof(_CharHeight));
    std::memset(m_recogResult, 0, sizeof(m_recogResult));
    std::memset(SegStPnt, 0, sizeof(SegStPnt));
    std::memset(SegEdPnt, 0, sizeof(SegEdPnt));
    std::memset(SegNum, 0, sizeof(SegNum));
    std::memset(m_recogChar, 0, sizeof(m_recogChar));
    std::memset(_x, 0, sizeof(_x));
    for (int v = 0; v < 256; ++v) _lut[v] = kBitCount[v];
}

RawLine::~RawLine() {
    FreeMem();
}

int RawLine::SetDetectParams(BOOL bIsHorLine, const PARAMETER& param) {
    m_bIsHorLine = bIsHorLine;
    m_Param = param;
    return 0;
}

// Swapping with empty vectors gives the storage back, which clear() would keep. The character size
// must return to 0 too, since GetAverCharWidth does nothing once a width is set. Direction and
// parameters survive, so one SetDetectParams call serves several detections.
int RawLine::FreeMem() {
    m_pTree.clear();
    m_nCurTree = 0;
    std::vector<FORMLINE>().swap(m_pLine);
    std::vector<LINE_CHAINS>().swap(m_pChains);
    std::vector<LINE_CHAIN>().swap(m_pChain);
    m_nLine = m_nChains = m_nChain = m_nOldChain = 0;
    std::fill(m_nChainStart.begin(), m_nChainStart.end(), 0);
    std::memset(_CharWidth, 0, sizeof(_CharWidth));
    std::memset(_CharHeight, 0, sizeof(_CharHeight));
    m_nCharWidth = m_nCharHeight = 0;
    return 0;
}

// Handles the strips in order, each with its own run graph, while chains, groups and size
// histograms accumulate over all of them. The graphs are kept afterwards because a chain's pHead
// and pTail are node numbers in the graph of its own strip. Returns -1 as soon as a graph or its
// chains cannot be built.
int RawLine::DetectStrips(MDIB& image, const std::vector<RECT>& strips) {
    const int n = static_cast<int>(strips.size());
    try {
        m_pTree.resize(static_cast<size_t>(n));
        if (m_nChainStart.size() < static_cast<size_t>(n)) m_nChainStart.resize(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        try {
            m_pTree[static_cast<size_t>(i)] = std::make_unique<ConnLink>();
        } catch (const std::bad_alloc&) {
            return -1;
        }
        m_pTree[static_cast<size_t>(i)]->m_IsHorConn = m_bIsHorLine ? 1 : 0;
        m_nCurTree = i;
        if (BuildConnTree(image, strips[static_cast<size_t>(i)]) != 0) return -1;
        if (CalTree() != 0) return -1;
        // Despite the name this is the end of strip i: one past its last chain. It is stored
        // before MergeChains so that InWhichTree can already place the strip's new chains.
        m_nChainStart[static_cast<size_t>(i)] = m_nChain;
        MergeChains();
        const int lengthParam = m_bIsHorLine ? m_Param.MinHorLineLength : m_Param.MinVerLineLength;
        // The character size is measured only when no minimum length is given for the current
        // direction.
        if (lengthParam == 0) GetAverCharWidth(i == n - 1 ? TRUE : FALSE);
        // Moves on only after merging and measuring; until then m_nOldChain marks the first chain
        // of the current strip, which CalTree and GetAverCharWidth rely on.
        m_nOldChain = m_nChain;
    }
    // Given lengths take precedence over measured sizes, each for its own dimension.
    if (m_Param.MinHorLineLength != 0) m_nCharWidth = m_Param.MinHorLineLength;
    if (m_Param.MinVerLineLength != 0) m_nCharHeight = m_Param.MinVerLineLength;
    return 0;
}

// Cuts the range across the line direction: rows for horizontal lines, columns for vertical ones.
// An extent of 1000 makes 3 strips, 0-420, 400-820 and 800-1000. An empty range makes none, and
// selection then runs without chains.
int RawLine::Detect(MDIB& image, RECT range) {
    FreeMem();
    m_rcBoundRange = range;
    const long E = m_bIsHorLine ? range.bottom - range.top : range.right - range.left;
    const long n = E > 0 ? (E + kStripStep - 1) / kStripStep : 0;
    m_nStrip = static_cast<int>(n);
    std::vector<RECT> strips;
    for (long i = 0; i < n; ++i) {
        const long lo = kStripStep * i, hi = std::min(kStripStep + kStripOverlap + kStripStep * i, E);
        if (m_bIsHorLine)
            strips.push_back(RECT{range.left, range.top + lo, range.right, range.top + hi});
        else
            strips.push_back(RECT{range.left + lo, range.top, range.left + hi, range.bottom});
    }
    if (DetectStrips(image, strips) != 0) return -1;
    // The larger character dimension counts here whatever the direction, whereas the overload with
    // a strip count takes the width for horizontal and the height for vertical lines.
    SelectLines(image, std::max(m_nCharWidth, m_nCharHeight) + 5, 0.8, m_Param.MaxLineWidth);
    return 0;
}

int RawLine::Detect(MDIB& image, RECT range, int nStrip) {
    if (nStrip <= 0) return -1;
    const int n = std::min(nStrip, 100);
    m_nStrip = n;
    FreeMem();
    m_rcBoundRange = range;
    const long W = range.right - range.left, H = range.bottom - range.top;
    // Rounded up so that n steps span the whole extent: 1000 rows in 3 strips give d = 334, where
    // 333 would leave a row over.
    const long d = m_bIsHorLine ? (H + n - 1) / n : (W + n - 1) / n;
    std::vector<RECT> strips;
    for (long i = 0; i < n; ++i) {
        if (m_bIsHorLine)
            strips.push_back(RECT{range.left, range.top + i * d, range.right,
                                  range.top + std::min(i * d + d + 20, H - 1)});
        else
            strips.push_back(RECT{range.left + i * d, range.top, range.left + std::min(i * d + d + 20, W - 1),
                                  range.bottom});
    }
    if (DetectStrips(image, strips) != 0) return -1;
    SelectLines(image, (m_bIsHorLine ? m_nCharWidth : m_nCharHeight) + 5, 0.8, m_Param.MaxLineWidth);
    return 0;
}

// Builds one graph for the whole range instead of strips and drops all earlier lines, chains and
// trees. The returned graph stays owned by m_pTree and is valid until the next FreeMem, which
// every detection calls.
ConnLink* RawLine::GetAllConnComps(MDIB& image, RECT range) {
    FreeMem();
    try {
        m_pTree.resize(1);
        m_pTree[0] = std::make_unique<ConnLink>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m_pTree[0]->m_IsHorConn = 1;
    m_nCurTree = 0;
    const BOOL hor = m_bIsHorLine;
    m_bIsHorLine = TRUE;
    const int built = BuildConnTree(image, range);
    // Restored before the result is tested, so that a failed build does not leave the detector
    // switched to horizontal.
    m_bIsHorLine = hor;
    if (built != 0 || m_pTree[0]->GetAllConnComps() != 0) return nullptr;
    return m_pTree[0].get();
}

// Growing may move the table, so references to chains do not outlive an append; hold indexes
// instead. The same goes for groups and lines.
bool RawLine::AppendChain(const LINE_CHAIN& c) {
    if (!Grow(m_pChain, m_nChain, kChainFirst, kChainGrow)) return false;
    m_pChain[static_cast<size_t>(m_nChain++)] = c;
    return true;
}

bool RawLine::AppendGroup(const LINE_CHAINS& g) {
    if (!Grow(m_pChains, m_nChains, kGroupGrow, kGroupGrow)) return false;
    m_pChains[static_cast<size_t>(m_nChains++)] = g;
    return true;
}

bool RawLine::AppendLine(const FORMLINE& l) {
    if (!Grow(m_pLine, m_nLine, kLineGrow, kLineGrow)) return false;
    m_pLine[static_cast<size_t>(m_nLine++)] = l;
    return true;
}

// Closes the gap by moving later lines down one place, so their order stays but their indexes
// change. Needs 0 <= i < m_nLine; the vector itself keeps its size.
void RawLine::RemoveLine(int i) {
    std::copy(m_pLine.begin() + i + 1, m_pLine.begin() + m_nLine, m_pLine.begin() + i);
    --m_nLine;
}

// Splits the strip's run graph into chains, paths without branches. From each unmarked run it
// steps right as long as the run has a single right neighbour whose single left neighbour is that
// run. Runs of a chain that is then filtered out stay marked and start no other chain.
int RawLine::CalTree() {
    ConnLink& g = Tree();
    std::vector<BYTE> marks;
    try {
        marks.assign(static_cast<size_t>(std::max(g.m_pEmptHead, 0)), 0);
        if (m_pChain.empty()) m_pChain.resize(kChainFirst);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const auto node = [&g](int n) -> ConnNode& { return g.m_pNode[static_cast<size_t>(n)]; };
    for (int k = 0; k < g.m_nDepth; ++k) {
        for (int p = g.m_pColHead[static_cast<size_t>(k)]; p >= 0; p = node(p).pUnder) {
            if (marks[static_cast<size_t>(p)] != 0) continue;
            marks[static_cast<size_t>(p)] = 1;
            int cur = p, len = 1, endDegree = 0;
            bool stopped = false;
            while (node(cur).nRtTotal == 1) {
                const int q = node(cur).pRight;
                const ConnNode& Q = node(q);
                if (Q.v.yve - Q.v.yvs > 99 && (Q.v.yvs == g.m_rcRange.left || Q.v.yve == g.m_rcRange.right)) {
                    stopped = true;
                    break;
                }
                if (Q.nLtTotal != 1 || Q.pLeft != cur) {
                    stopped = true;
                    break;
                }
                marks[static_cast<size_t>(q)] = 1;
                ++len;
                cur = q;
            }
            // Counts what the chain meets at its right end: 0 for a free end, 1 when the walk was
            // stopped, otherwise the number of branches.
            endDegree = stopped ? 1 : node(cur).nRtTotal;
            if (m_Param.FilterSmallDSCC) {
                // With the filter on, chains of up to 3 runs are dropped, and those of 4 or 5
                // survive only when neither end touches another run. Longer ones pass whatever
                // they touch.
                if (len <= 3) continue;
                if (len <= 5 && !(node(p).nLtTotal <= 0 && endDegree <= 0)) continue;
                if (len == 1 && node(p).nRtTotal != 1) continue;
            }
            LINE_CHAIN c{};
            c.pHead = p;
            c.pTail = cur;
            c.pLeft = c.pRight = -1;
            c.Len = len;
            if (!AppendChain(c)) return -1;
        }
    }
    // Only this strip's chains are measured: the node numbers of older ones belong to other graphs
    // and would be misread in the current one.
    for (int i = m_nOldChain; i < m_nChain; ++i)
        if (ChainStatics(Chain(i)) != 0) return -1;
    return 0;
}

// Measures a chain in three passes: a rough mean width, a line fit without runs much thicker than
// that, then width and straightness with a tighter limit. The end runs stay out of the last two
// passes. X is the position along the line, YS and YE the run's extent across it.
int RawLine::ChainStatics(LINE_CHAIN& C) {
    ConnLink& g = Tree();
    const int Len = C.Len;
    std::vector<int> fresh;
    int* w5 = _x;
    // Five arrays of Len entries share one block. The member buffer serves chains of up to 5000
    // runs; longer ones get a temporary block.
    if (Len > 5000) {
        try {
            fresh.resize(static_cast<size_t>(Len) * 5);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        w5 = fresh.data();
    }
    int* X = w5;
    int* YS = w5 + Len;
    int* YE = w5 + 2 * Len;
    int* W = w5 + 3 * Len;
    int* NODE = w5 + 4 * Len;
    double averWidth = 0;
    int nBelow = 0;
    int n = C.pHead;
    for (int j = 0; j < Len && n >= 0; ++j) {
        const ConnNode& N = g.m_pNode[static_cast<size_t>(n)];
        // The position must be read through ValleyX, because a marked run carries flag bits in the
        // top of x.
        X[j] = ValleyX(N.v);
        YS[j] = N.v.yvs;
        YE[j] = N.v.yve;
        W[j] = YE[j] - YS[j] + 1;
        NODE[j] = n;
        if (W[j] < m_Param.MaxLineWidth) {
            averWidth += W[j];
            ++nBelow;
        }
        n = N.pRight;
    }
    // Only runs thinner than MaxLineWidth enter this mean; if there are none, a width of 3 is
    // assumed.
    averWidth = nBelow > 0 && Len >= 1 ? averWidth / nBelow : 3;

    C.Num = 0;
    C.SumX = C.SumY = C.SumXX = C.SumXY = 0;
    double thick = 0;
    for (int j = 1; j < Len - 1; ++j) {
        // With a mean of 4, runs of 9 or more are left out, so that crossings and touching letters
        // do not pull the line aside.
        if (W[j] > 2 * averWidth) continue;
        ++C.Num;
        C.SumX += X[j];
        C.SumXX += static_cast<double>(X[j]) * X[j];
        C.SumY += 0.5 * YS[j] + 0.5 * YE[j];
        C.SumXY += 0.5 * X[j] * static_cast<double>(YS[j]) + 0.5 * X[j] * static_cast<double>(YE[j]);
        thick += W[j];
    }
    C.xs = X[0];
    C.xe = X[Len - 1];
    // The end heights are read off the fitted line, so the sums must be complete by now.
    C.fYs = static_cast<int>(fYofChain(C, C.xs));
    C.fYe = static_cast<int>(fYofChain(C, C.xe));
    double mu = 0, mv = 0;
    if (C.Num > 0) {
        averWidth = thick / C.Num;
        // Means of x + y and y - x, axes turned by 45 degrees. Against plain axes a level line has
        // no spread in y and so no usable correlation; on the turned axes both coordinates vary
        // equally and r comes out as 1.
        mu = (C.SumY + C.SumX) / C.Num;
        mv = (C.SumY - C.SumX) / C.Num;
    }
    MarkValley(g.m_pNode[static_cast<size_t>(NODE[0])].v);
    MarkValley(g.m_pNode[static_cast<size_t>(NODE[Len - 1])].v);

    thick = 0;
    int counted = 0;
    double suu = 0, svv = 0, suv = 0, err = 0;
    for (int j = 1; j < Len - 1; ++j) {
        // Tighter than the first limit and based on the mean of the fitted runs: with a mean of 4,
        // runs of 7 or more are marked and ignored.
        if (W[j] > 1.5 * averWidth) {
            MarkValley(g.m_pNode[static_cast<size_t>(NODE[j])].v);
            continue;
        }
        thick += W[j];
        ++counted;
        const int c = (YS[j] + YE[j]) / 2;
        const double u = X[j] + c - mu, v = c - X[j] - mv;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        if (Len < 50) err += std::fabs(c - fYofChain(C, X[j]));
    }
    // A chain under 50 runs whose centres stray more than 1.5 pixels on average gets -2 in place
    // of the -1 for no neighbour. With 38 counted runs the limit is a total deviation of 57.
    if (err > 1.5 * counted) C.pLeft = C.pRight = -2;
    C.Width = counted > 0 && Len >= 3 ? thick / counted : averWidth;
    // Too few runs, or no spread along one turned axis, say nothing about straightness, so r is
    // set to 1. The zero test also protects the division below.
    if (Len < 9 || suu < 1e-7 || svv < 1e-7)
        C.r = 1;
    else
        C.r = std::fabs(suv) / std::sqrt(suu * svv);
    // The runs cut a sloping line obliquely; the cosine turns their length into the thickness
    // square to the line. A width of 10 at 30 degrees becomes about 8.7. Thin or short chains keep
    // the raw value.
    if (Len >= 9 && C.Width >= 8) C.Width *= std::cos(GetAngle(C.xs, C.fYs, C.xe, C.fYe));
    return 0;
}

// Flags the runs that belong to rules rather than characters, one byte per node. Groups count when
// their head chain lies in firstChain .. endChain - 1, differs from skipHead and the group spans
// more than 128. False means an empty graph or no memory, and the flags are then not to be used.
bool RawLine::RuleRunFlags(const ConnLink& g, int firstChain, int endChain, int skipHead,
                           std::vector<BYTE>& flags) const {
    if (g.m_pEmptHead <= 0) return false;
    try {
        flags.assign(static_cast<size_t>(g.m_pEmptHead), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Runs across the scan lines longer than a character: rules of the other direction.
    for (int n = 0; n < g.m_pEmptHead; ++n) {
        const LineValley& v = g.m_pNode[static_cast<size_t>(n)].v;
        if (v.ye - v.ys > 128) flags[static_cast<size_t>(n)] = 1;
    }
    for (int k = 0; k < m_nChains; ++k) {
        const LINE_CHAINS& G = m_pChains[static_cast<size_t>(k)];
        if (G.pHead < firstChain || G.pHead >= endChain || G.pHead == skipHead || G.xe - G.xs <= 128)
            continue;
        const int thin = GetEraseThreshold(G.Width);
        // The guard ends the walk after at most m_nChain + 1 chains, even if the links form a
        // loop.
        for (int c = G.pHead, guard = 0; c >= 0 && guard <= m_nChain; ++guard) {
            const LINE_CHAIN& C = m_pChain[static_cast<size_t>(c)];
            for (int n = C.pHead; g.InUse(n);) {
                const LineValley& v = g.m_pNode[static_cast<size_t>(n)].v;
                // Only runs up to the erase threshold are flagged; a thicker one may hold ink of a
                // character standing on the rule and stays available for measuring.
                if (v.ye - v.ys + 1 <= thin) flags[static_cast<size_t>(n)] = 1;
                if (n == C.pTail) break;
                n = g.m_pNode[static_cast<size_t>(n)].pRight;
            }
            if (c == G.pTail) break;
            c = C.pRight;
        }
    }
    return true;
}

// Estimates the character size from the bounding boxes of connected components. The histograms
// grow from strip to strip until a clear peak allows a decision or the last strip forces one; once
// the width is set, later calls return at once.
int RawLine::GetAverCharWidth(BOOL bLastStrip) {
    if (m_nCharWidth > 0) return 0;
    ConnLink& g = Tree();
    std::vector<BYTE> flags;
    if (RuleRunFlags(g, m_nOldChain, m_nChain, -1, flags)) {
        // Characters standing on a rule are measured apart from it: the rule's own runs are left out.
        for (int i = 0; i < g.m_pEmptHead; ++i) {
            if (flags[static_cast<size_t>(i)] != 0) continue;
            ConnComp cc{};
            if (g.GetConnComp(cc, i, flags.data()) != 0) break;
            const long w = cc.rcBound.right - cc.rcBound.left, h = cc.rcBound.bottom - cc.rcBound.top;
            // Sizes of 16 to 128 are counted; larger components are skipped altogether, smaller
            // dimensions one by one.
            if (w > 128 || h > 128) continue;
            if (w > 15) ++_CharWidth[w];
            if (h > 15) ++_CharHeight[h];
        }
    }
    // Collects up to five local maxima with at least 10 entries, from size 125 downward, and
    // returns the highest. Counts of 12, 20 and 15 at sizes 30, 29 and 28 yield the single peak
    // 29: the scan climbs from 30 to 29, then runs down the far slope. Without a peak the result
    // is 125.
    const auto peaks = [](const int* H, int P[5], int& count) {
        int MaxP = 125;
        count = 0;
        int j = 125;
        while (j > 15 && count < 5) {
            if (H[j] < 10) {
                --j;
                continue;
            }
            while (H[j] < H[j - 1] && j > 15) --j;
            P[count++] = j;
            if (H[j] > H[MaxP]) MaxP = j;
            while (H[j - 1] <= H[j] && j > 15) --j;
        }
        return MaxP;
    };
    int PW[5], PH[5], nW = 0, nH = 0;
    const int MaxW = peaks(_CharWidth, PW, nW);
    const int MaxH = peaks(_CharHeight, PH, nH);
    // Before the third strip, or while either peak has fewer than 16 entries, the size stays open
    // and the next strip adds its counts.
    if (m_nCurTree < 2 || _CharWidth[MaxW] < 16 || _CharHeight[MaxH] < 16) {
        if (!bLastStrip) return 0;
        const auto around = [](const int* H, int m) {
            int s = 0;
            for (int k = m - 2; k <= m + 2; ++k) s += H[k];
            return s;
        };
        // On the last strip a weaker peak suffices if the five sizes around it hold at least 31
        // components; otherwise 40 by 20 is assumed.
        if (around(_CharWidth, MaxW) < 31 || around(_CharHeight, MaxH) < 31) {
            m_nCharWidth = 40;
            m_nCharHeight = 20;
        } else {
            m_nCharWidth = MaxW;
            m_nCharHeight = MaxH;
        }
        return 0;
    }
    // Peaks are stored from large to small, so this picks the largest size with more than a third
    // of the top count. With 12 entries at 40 and 30 at 22 it returns 40, since 12 > 10.
    const auto first = [](const int* H, const int* P, int count, int Max) {
        for (int k = 0; k < count; ++k)
            if (H[P[k]] > H[Max] / 3) return P[k];
        return Max;
    };
    m_nCharWidth = first(_CharWidth, PW, nW, MaxW);
    m_nCharHeight = first(_CharHeight, PH, nH, MaxH);
    return 0;
}

// Finds the first strip whose stored chain end lies above the index: with ends 120 and 300, chain
// 150 belongs to strip 1. Strips without chains repeat the previous end and are passed over, and
// the zeros of unused entries never match. -1 when no strip holds the chain.
int RawLine::InWhichTree(int chain) const {
    if (chain < m_nChainStart[0]) return 0;
    for (size_t t = 1; t < m_nChainStart.size(); ++t)
        if (m_nChainStart[t] > chain) return static_cast<int>(t);
    return -1;
}

ConnLink* RawLine::TreeOf(int chain) {
    const int t = InWhichTree(chain);
    if (t < 0 || static_cast<size_t>(t) >= m_pTree.size()) return nullptr;
    return m_pTree[static_cast<size_t>(t)].get();
}

double RawLine::fYofChain(const LINE_CHAIN& c, double x) const {
    return Fit(c.Num, c.SumX, c.SumY, c.SumXX, c.SumXY, x);
}

double RawLine::fYofChains(const LINE_CHAINS& g, double x) const {
    return Fit(g.Num, g.SumX, g.SumY, g.SumXX, g.SumXY, x);
}

// Position across the line at t along it. A line with a group uses the group's fit; otherwise the
// end points are interpolated: (10,100)-(110,120) gives 110 at t = 60. Equal end positions return
// the start's value, avoiding a division by zero.
double RawLine::fYofLine(const FORMLINE& L, double t) const {
    if (L.nIndex >= 0 && L.nIndex < m_nChains) return fYofChains(m_pChains[static_cast<size_t>(L.nIndex)], t);
    const double sa = static_cast<double>(m_bIsHorLine ? L.StPnt.x : L.StPnt.y);
    const double sc = static_cast<double>(m_bIsHorLine ? L.StPnt.y : L.StPnt.x);
    const double ea = static_cast<double>(m_bIsHorLine ? L.EdPnt.x : L.EdPnt.y);
    const double ec = static_cast<double>(m_bIsHorLine ? L.EdPnt.y : L.EdPnt.x);
    if (sa == ea) return sc;
    return sc + (ec - sc) * (t - sa) / (ea - sa);
}

// Walks inward from one end of a chain to the first run no thicker than twice the chain's width
// and returns its position. With width 4 and runs of 20, 11 and 8 from the head, the third one
// counts. Without such a run, or without the strip's graph, the chain's own end is returned.
int RawLine::EndOfLine(int chain, bool head) const {
    const LINE_CHAIN& C = m_pChain[static_cast<size_t>(chain)];
    const int t = InWhichTree(chain);
    const int fallback = head ? C.xs : C.xe;
    if (t < 0 || static_cast<size_t>(t) >= m_pTree.size() || !m_pTree[static_cast<size_t>(t)])
        return fallback;
    const ConnLink& g = *m_pTree[static_cast<size_t>(t)];
    // A run whose core is cut by the strip's border across has its extent beyond it in ys..ye.
    const long lo = m_bIsHorLine ? g.m_rcRange.top : g.m_rcRange.left,
               hi = m_bIsHorLine ? g.m_rcRange.bottom : g.m_rcRange.right;
    int n = head ? C.pHead : C.pTail;
    for (int k = 0; k < C.Len && n >= 0 && static_cast<size_t>(n) < g.m_pNode.size(); ++k) {
        const ConnNode& N = g.m_pNode[static_cast<size_t>(n)];
        const bool cut = N.v.yvs <= lo || N.v.yve >= hi;
        const int w = cut ? std::max(N.v.ye - N.v.ys, N.v.yve - N.v.yvs) + 1 : N.v.yve - N.v.yvs + 1;
        if (w <= 2 * C.Width) return ValleyX(N.v);
        n = head ? N.pRight : N.pLeft;
    }
    return fallback;
}

// Fills end points, angle, width and quality from a group. nIndex and bSlant are not touched, so a
// new line needs them set by the caller, and a merged one keeps its link to the group.
int RawLine::ChainsToFORMLINE(FORMLINE& L, const LINE_CHAINS& G) const {
    // The line ends at the outermost runs of line thickness of its end chains: runs more than twice as
    // thick at a chain's end belong to what it ran into (a crossing rule's staircase, a letter).
    int xs = G.xs, xe = G.xe, ys = G.fYs, ye = G.fYe;
    if (G.pHead >= 0 && G.pTail >= 0 && G.pHead < m_nChain && G.pTail < m_nChain) {
        // The clamps let an end move only inward. If the trimmed ends meet or cross, the group's
        // own ends are kept.
        const int s = std::max(G.xs, EndOfLine(G.pHead, true)), e = std::min(G.xe, EndOfLine(G.pTail, false));
        if (s < e) {
            xs = s, xe = e;
            ys = static_cast<int>(fYofChains(G, xs));
            ye = static_cast<int>(fYofChains(G, xe));
        }
    }
    if (m_bIsHorLine) {
        L.StPnt = POINT{xs, ys};
        L.EdPnt = POINT{xe, ye};
    } else {
        // For vertical lines the position along the line is the frame's y, hence the swapped
        // coordinates.
        L.StPnt = POINT{ys, xs};
        L.EdPnt = POINT{ye, xe};
    }
    L.Angle = GetAngle(L.StPnt, L.EdPnt);
    L.Width = G.Width;
    L.Q = G.Q;
    L.nStyle = 0;
    L.nUseType = 0;
    return 0;
}

// Joins line nSecond into nFirst and removes nSecond. If nSecond comes first in the table, the
// joined line moves down to nFirst - 1, so indexes held by the caller need adjusting.
int RawLine::MergeLine(int nFirst, int nSecond) {
    if (nFirst < 0 || nSecond < 0 || nFirst >= m_nLine || nSecond >= m_nLine) return -1;
    FORMLINE& L1 = m_pLine[static_cast<size_t>(nFirst)];
    const FORMLINE L2 = m_pLine[static_cast<size_t>(nSecond)];
    const auto a = [this](const POINT& p) { return m_bIsHorLine ? p.x : p.y; };
    // s .. e is the overlap along the line; a line that equals it lies within the other. For 10-50
    // and 20-40 the overlap is 20-40, so the second adds nothing. With equal extents the second
    // replaces the first.
    const long e = std::min(a(L1.EdPnt), a(L2.EdPnt)), s = std::max(a(L1.StPnt), a(L2.StPnt));
    if (a(L1.EdPnt) == e && a(L1.StPnt) == s) {
        L1 = L2;
    } else if (a(L2.EdPnt) == e && a(L2.StPnt) == s) {
        // L2 lies within L1.
    } else if (L1.nIndex >= 0 && L1.nIndex < m_nChains && L2.nIndex >= 0 && L2.nIndex < m_nChains) {
        int g = L1.nIndex;
        // Appending the second group's chains updates the first group, from which the line's ends
        // and angle are then worked out anew.
        AddChain(g, m_pChains[static_cast<size_t>(L2.nIndex)].pHead);
        ChainsToFORMLINE(L1, m_pChains[static_cast<size_t>(L1.nIndex)]);
    } else {
        // Lines without a group keep the outer end points of both.
        if (a(L2.StPnt) < a(L1.StPnt)) L1.StPnt = L2.StPnt;
        if (a(L2.EdPnt) > a(L1.EdPnt)) L1.EdPnt = L2.EdPnt;
        L1.Angle = GetAngle(L1.StPnt, L1.EdPnt);
    }
    RemoveLine(nSecond);
    return 0;
}

// Drops lines more than 7 degrees off the page slant. For vertical lines the test expects an Angle
// near SlantAngle - kHalfPi. At a slant of 0.02 a horizontal line at 0.15 goes, one at 0.14 stays.
int RawLine::DeleteSlantLine(double SlantAngle) {
    for (int i = 0; i < m_nLine;) {
        const double A = m_pLine[static_cast<size_t>(i)].Angle;
        const double d = m_bIsHorLine ? A - SlantAngle : A + kHalfPi - SlantAngle;
        // The index stands still after a removal, because the next line has moved into place i.
        if (std::fabs(d) > kDeg7)
            RemoveLine(i);
        else
            ++i;
    }
    return 0;
}

}  // namespace dsline

// Chain grouping: line candidates grown from the longest chains outward, adding on each side the chain
// that continues the group's fitted line best when the gap is bridged or short.
#include <algorithm>
#include <cmath>
#include <new>

#include "RawLine.h"

namespace dsline {

namespace {
// Grows line candidates in the current strip by linking chains end to end into groups. The strip's
// chains are bucketed by head, tail and length, then free ones become seeds from longest to
// shortest; each seed is extended to the right until nothing more fits, then to the left. An
// extension walks outward from the group's end, ranks nearby chains by deviation from the fitted
// line plus gap, and links the first acceptable one. A group holds only fit sums, extent and its
// end chains; the chains between are reached through pLeft and pRight, where -1 on both sides
// means free and -2 a seed kept alone.
constexpr double kFar = 1.7e308;
// Marks an empty candidate slot. It lies below kFar, so a chain rated kFar can never displace an
// empty slot, and the test against 1e99 recognises slots that were never filled.
constexpr double kNone = 1e100;
}  // namespace

namespace {
// Buckets of the strip's chains by a key; entries are pushed at the front of their bucket.
template <typename Key>
void Bucket(int first, int end, int buckets, const Key& key, std::vector<INTCHAIN>& table,
            std::vector<int>& index) {
    // index holds the first table entry of each bucket and pNext the following one, both counted
    // from `first`, not as chain numbers. With first = 5 and chains 5 and 7 in bucket 3, table[0]
    // = {5, -1}, table[2] = {7, 0} and index[3] = 2, so the walk yields 7, then 5.
    index.assign(static_cast<size_t>(std::max(buckets, 1)), -1);
    table.assign(static_cast<size_t>(std::max(end - first, 0)), INTCHAIN{-1, -1});
    for (int c = first; c < end; ++c) {
        const int b = key(c);
        // A chain whose key falls outside the buckets stays in no list, so searches through this
        // table don't meet it.
        if (b < 0 || b >= buckets) continue;
        table[static_cast<size_t>(c - first)] = INTCHAIN{c, index[static_cast<size_t>(b)]};
        index[static_cast<size_t>(b)] = c - first;
    }
}
}  // namespace

// Buckets the chains added since m_nOldChain by the scan line of their first run, counted from the
// graph's leftmost one. Merge computes its bucket number the same way, so the two must change
// together.
int RawLine::SortChainHead(std::vector<INTCHAIN>& table, std::vector<int>& index) {
    ConnLink& g = Tree();
    Bucket(
        m_nOldChain, m_nChain, g.m_nDepth, [&](int c) { return g.NodeX(Chain(c).pHead) - g.GetLeftMostX(); },
        table, index);
    return 0;
}

// The counterpart for growing leftwards: there a chain is met at its last run, the end that faces
// the group.
int RawLine::SortChainTail(std::vector<INTCHAIN>& table, std::vector<int>& index) {
    ConnLink& g = Tree();
    Bucket(
        m_nOldChain, m_nChain, g.m_nDepth, [&](int c) { return g.NodeX(Chain(c).pTail) - g.GetLeftMostX(); },
        table, index);
    return 0;
}

// Lengths run from 0 to MaxLen inclusive, hence the extra bucket; a longer chain is left out and
// cannot become a seed.
int RawLine::SortChainLen(int MaxLen, std::vector<INTCHAIN>& table, std::vector<int>& index) {
    Bucket(
        m_nOldChain, m_nChain, std::max(MaxLen, 0) + 1, [&](int c) { return Chain(c).xe - Chain(c).xs + 1; },
        table, index);
    return 0;
}
// Builds the groups of the current strip and appends them after those already in the table.
// Returns -1 when memory runs out, in which case groups appended so far remain.
int RawLine::MergeChains() {
    ConnLink& g = Tree();
    std::vector<INTCHAIN> heads, tails, lens;
    std::vector<int> headIndex, tailIndex, lenIndex;
    const int G0 = m_nChains;
    try {
        SortChainHead(heads, headIndex);
        SortChainTail(tails, tailIndex);
        SortChainLen(g.m_nDepth, lens, lenIndex);
        if (m_pChains.empty()) m_pChains.resize(1000);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Long chains go first because their fitted line is the most reliable to extend; shorter ones
    // are then absorbed as continuations before their own turn as seeds comes.
    for (int len = g.m_nDepth; len >= 0; --len) {
        for (int e = lenIndex[static_cast<size_t>(len)]; e >= 0; e = lens[static_cast<size_t>(e)].pNext) {
            const int j = lens[static_cast<size_t>(e)].n;
            // Skips chains already linked or kept alone, and those whose Num is under half their
            // length: with Len 41, Num must be at least 20.
            if (!IsFree(j) || Chain(j).Num < Chain(j).Len / 2) continue;
            LINE_CHAINS S{};
            InitChains(S, Chain(j), j);
            if (!AppendGroup(S)) return -1;
            int seed = m_nChains - 1;
            // Every accepted chain widens the group; a merge that did not stops the side.
            for (int before = Group(seed).xe;
                 RightMerge(heads, headIndex, seed) == 0 && Group(seed).xe != before;)
                before = Group(seed).xe;
            for (int before = Group(seed).xs;
                 LeftMerge(tails, tailIndex, seed) == 0 && Group(seed).xs != before;)
                before = Group(seed).xs;
            // The seed is still free, so neither side gained a chain. A short one (xs 10, xe 39
            // gives 29) loses its group, which is the last entry, and stays free for a later seed
            // to absorb. A longer one keeps its group, and -2 stops it from being taken as free
            // again.
            if (IsFree(j)) {
                if (Chain(j).xe - Chain(j).xs < 30)
                    --m_nChains;
                else
                    Chain(j).pLeft = Chain(j).pRight = -2;
            }
        }
    }
    const RECT& R = g.m_rcRange;
    // Positions along a scan line are rows for horizontal lines and columns for vertical ones, so
    // the strip's bounds across the lines are chosen to match fYs and fYe.
    const long nearBound = m_bIsHorLine ? R.top : R.left, farBound = m_bIsHorLine ? R.bottom : R.right;
    const long rangeFar = m_bIsHorLine ? m_rcBoundRange.bottom : m_rcBoundRange.right;
    for (int i = G0; i < m_nChains;) {
        const LINE_CHAINS& G = Group(i);
        // Drops a group lying wholly within 10 positions of the strip's near bound, except in the
        // first strip. The index is not advanced after a deletion, because the next group has
        // moved into this place.
        if (m_nCurTree > 0 && G.fYs < nearBound + 10 && G.fYe < nearBound + 10) {
            DeleteChains(i);
            continue;
        }
        // The same at the far bound, except in the last strip or where the strip ends within 20
        // positions of the whole range: with farBound 500 and rangeFar 510 the group stays.
        if (m_nCurTree < m_nStrip - 1 && G.fYs > farBound - 10 && G.fYe > farBound - 10 &&
            farBound < rangeFar - 20) {
            DeleteChains(i);
            continue;
        }
        ++i;
    }
    return 0;
}

// Tries to add one chain on one side of the group: collects the three nearest candidates, then
// links the first that passes the width, deviation and gap tests. Returns -1 when none does.
int RawLine::Merge(const std::vector<INTCHAIN>& table, const std::vector<int>& index, int& SeedChains,
                   bool right) {
    ConnLink& g = Tree();
    // A copy, so the fit and extent used for the tests stay fixed throughout the search.
    const LINE_CHAINS S = Group(SeedChains);
    const int firstX = g.m_nLeft, lastX = g.m_nLeft + g.m_nDepth - 1;
    // Search reach: the character width when growing left and it is known, otherwise twice the
    // group's length held to 40 .. 80. A group 15 long looks 40 scan lines ahead, one 100 long
    // looks 80.
    const int T = !right && m_nCharWidth > 0 ? m_nCharWidth : std::clamp(2 * (S.xe - S.xs + 1), 40, 80);
    const int from = right ? S.xe + 1 : S.xs - 1;
    const int to = right ? std::min(S.xe + T, lastX) : std::max(S.xs - T, firstX);
    if (right ? from > to : from < to) return -1;
    const int step = right ? 1 : -1;
    // The three smallest distances in ascending order, with their chains in J; a better candidate
    // shifts the others down.
    double D[3] = {kNone, kNone, kNone};
    int J[3] = {-1, -1, -1};
    for (int x = from; right ? x <= to : x >= to; x += step) {
        const int b = x - g.GetLeftMostX();
        if (b >= 0 && b < static_cast<int>(index.size())) {
            for (int e = index[static_cast<size_t>(b)]; e >= 0; e = table[static_cast<size_t>(e)].pNext) {
                const int j = table[static_cast<size_t>(e)].n;
                if (!IsFree(j)) continue;
                const LINE_CHAIN& C = Chain(j);
                // Compares the chain's near end with the group's line at that scan line. This
                // cheap test spares the run-by-run distance for chains 15 or more positions off;
                // the negated form also rejects a NaN.
                const double off = right ? C.fYs - fYofChains(S, C.xs) : C.fYe - fYofChains(S, C.xe);
                if (!(std::fabs(off) < 15)) continue;
                const double d = ChainDistance(SeedChains, j, D[2]);
                if (d < D[0]) {
                    D[2] = D[1], J[2] = J[1];
                    D[1] = D[0], J[1] = J[0];
                    D[0] = d, J[0] = j;
                } else if (d < D[1]) {
                    D[2] = D[1], J[2] = J[1];
                    D[1] = d, J[1] = j;
                } else if (d < D[2]) {
                    D[2] = d, J[2] = j;
                }
            }
        }
        // The distance includes the gap, which grows with each step, so the walk stops once the
        // step count exceeds the third-best distance. Until three candidates are found that is
        // 1e100 and the walk runs to its end.
        const int next = right ? x + 1 - S.xe : S.xs - x + 1;
        if (next > D[2]) break;
    }
    for (int k = 0; k < 3; ++k) {
        if (D[k] > 1e99) return -1;
        const LINE_CHAIN& C = Chain(J[k]);
        if (C.Width > 8 && C.Width > 2 * S.Width) continue;
        const int gap = right ? C.xs - S.xe - 1 : S.xs - C.xe - 1;
        // Taking the gap off the distance leaves the mean squared deviation, halved on the right
        // side, and the root turns it back into positions. The clamp keeps rounding from giving
        // the root a negative argument.
        const double MErr =
            right ? std::sqrt(std::max(0.0, (D[k] - gap) * 0.5)) : std::sqrt(std::max(0.0, D[k] - gap));
        const bool close = C.Len > 19 ? MErr < 1.5 * S.Width : MErr < std::max(S.Width, 3.0);
        if (!close) continue;
        int MaxWidth = -1;
        const int pix = PixelsBetween(S, C, MaxWidth);
        // Accepts a gap that is bridged but for one scan line, nearly empty and at most 14 long,
        // crossed by thin runs with at most 14 lines missing, or crossed by thick ones and at most
        // 7 long. For example, gap 20 with 8 thin runs leaves 12 missing and passes.
        const bool accept = gap - pix <= 1 || (pix <= 1 && gap <= 14) ||
                            (MaxWidth >= 0 && MaxWidth < 2 * S.Width && gap - pix <= 14) ||
                            (MaxWidth >= 2 * S.Width && gap <= 7);
        if (accept) return AddChain(SeedChains, J[k]);
    }
    return -1;
}

int RawLine::RightMerge(const std::vector<INTCHAIN>& table, const std::vector<int>& index, int& SeedChains) {
    return Merge(table, index, SeedChains, true);
}

int RawLine::LeftMerge(const std::vector<INTCHAIN>& table, const std::vector<int>& index, int& SeedChains) {
    return Merge(table, index, SeedChains, false);
}

// Mean squared deviation of G2's unmarked runs from G1's fitted line, plus the gap between the
// groups. Deviations 1, 2 and 1 across a gap of 3 give 6 / 3 + 3 = 5. Groups that overlap along x,
// or a G2 without unmarked runs, rate kFar.
double RawLine::ChainDistance(const LINE_CHAINS& G1, const LINE_CHAINS& G2, double Max) {
    if (G2.pHead < 0 || G2.pTail < 0) return kFar;
    ConnLink* g = TreeOf(G2.pHead);
    if (g == nullptr) return kFar;
    const double Len2 = G2.xe - G2.xs + 1;
    int gap;
    bool leftwards;
    if (G2.xe < G1.xs) {
        gap = G1.xs - G2.xe - 1;
        leftwards = true;
    } else if (G2.xs > G1.xe) {
        gap = G2.xs - G1.xe - 1;
        leftwards = false;
    } else {
        return kFar;
    }
    double D = 0;
    int count = 0;
    // The walk starts at the end of G2 facing G1 and moves away from it, through the runs of a
    // chain and then on to the next chain.
    int c = leftwards ? G2.pTail : G2.pHead;
    while (c >= 0) {
        const LINE_CHAIN& C = Chain(c);
        int r = leftwards ? C.pTail : C.pHead;
        const int stop = leftwards ? C.pHead : C.pTail;
        while (g->InUse(r)) {
            const ConnNode& N = g->m_pNode[static_cast<size_t>(r)];
            if (!ValleyMarked(N.v)) {
                const double d = (N.v.yvs + N.v.yve) / 2 - fYofChains(G1, ValleyX(N.v));
                D += d * d;
                // A chain has at most one run per scan line, so dividing by G2's length cannot
                // overstate the mean: past this sum the result would exceed Max anyway.
                if (D > Len2 * Max) return kFar;
                ++count;
            }
            if (r == stop) break;
            r = leftwards ? N.pLeft : N.pRight;
        }
        if (c == (leftwards ? G2.pHead : G2.pTail)) break;
        c = leftwards ? C.pLeft : C.pRight;
    }
    if (count == 0) return kFar;
    return D / count + gap;
}

double RawLine::ChainDistance(int nChains, int nChain, double Max) {
    // An unlinked chain, free or kept alone, is rated as a temporary group of one; a linked one is
    // rated with its whole group.
    if (IsFree(nChain) || (Chain(nChain).pLeft == -2 && Chain(nChain).pRight == -2)) {
        LINE_CHAINS one{};
        InitChains(one, Chain(nChain), nChain);
        return ChainDistance(Group(nChains), one, Max);
    }
    const int g = InWhichChains(nChain);
    if (g < 0) return kFar;
    return ChainDistance(Group(nChains), Group(g), Max);
}

// Counts the runs near G's extrapolated line in the gap between G and C, and gives the widest in
// MaxWidth, or -1 when there are none. These are runs, not pixels, and a scan line with two runs
// in the band counts twice. When G and C overlap, MaxWidth is left as passed in.
int RawLine::PixelsBetween(const LINE_CHAINS& G, const LINE_CHAIN& C, int& MaxWidth) {
    int from, to;
    if (G.xe < C.xs) {
        from = G.xe + 1, to = C.xs - 1;
    } else if (C.xe < G.xs) {
        from = C.xe + 1, to = G.xs - 1;
    } else {
        return 0;
    }
    MaxWidth = -1;
    ConnLink& g = Tree();
    const int w = std::min(static_cast<int>(G.Width), 4);
    int count = 0;
    for (int x = from; x <= to; ++x) {
        const int k = x - g.m_nLeft;
        if (k < 0 || k >= g.m_nDepth) continue;
        const double c = fYofChains(G, x);
        for (int r = g.m_pColHead[static_cast<size_t>(k)]; r >= 0;
             r = g.m_pNode[static_cast<size_t>(r)].pUnder) {
            const LineValley& v = g.m_pNode[static_cast<size_t>(r)].v;
            // The runs of a scan line are linked in order of position, so the first one beyond the
            // band ends the search.
            if (v.yvs > c + w) break;
            if (v.yve >= c - w) {
                ++count;
                MaxWidth = std::max(MaxWidth, v.yve - v.yvs + 1);
            }
        }
    }
    return count;
}

// Stricter than counting: TRUE only if each scan line of the gap has a run touching the band of
// G's width either side of its line. Directly adjacent pieces have no gap lines and give TRUE;
// overlapping ones give FALSE.
BOOL RawLine::IsBlackTrack(const LINE_CHAINS& G, const LINE_CHAIN& C) {
    int from, to;
    if (G.xe < C.xs) {
        from = G.xe + 1, to = C.xs - 1;
    } else if (C.xe < G.xs) {
        from = C.xe + 1, to = G.xs - 1;
    } else {
        return FALSE;
    }
    ConnLink& g = Tree();
    const int W = static_cast<int>(G.Width);
    for (int x = from; x <= to; ++x) {
        const int k = x - g.m_nLeft;
        if (k < 0 || k >= g.m_nDepth) return FALSE;
        const double c = fYofChains(G, x);
        int r = g.m_pColHead[static_cast<size_t>(k)];
        if (r < 0) return FALSE;
        while (r >= 0 && g.m_pNode[static_cast<size_t>(r)].v.yve < static_cast<int>(c - W)) {
            if (g.m_pNode[static_cast<size_t>(r)].v.yvs > static_cast<int>(c + W)) return FALSE;
            r = g.m_pNode[static_cast<size_t>(r)].pUnder;
        }
        if (r < 0 || g.m_pNode[static_cast<size_t>(r)].v.yvs > static_cast<int>(c + W)) return FALSE;
    }
    return TRUE;
}

// Makes a group of the single chain c from its sums. The chain's own links stay untouched, so it
// still counts as free until a merge links it.
int RawLine::InitChains(LINE_CHAINS& G, const LINE_CHAIN& C, int c) {
    G.SumX = C.SumX;
    G.SumY = C.SumY;
    G.SumXX = C.SumXX;
    G.SumXY = C.SumXY;
    G.Num = C.Num;
    G.Width = C.Width;
    G.r = C.r;
    G.xs = C.xs;
    G.xe = C.xe;
    G.fYs = C.fYs;
    G.fYe = C.fYe;
    G.pHead = G.pTail = c;
    G.Q = 1.0;
    return 0;
}

// Joins G2 to whichever end of G1 it extends, links the facing end chains both ways and refits G1.
// Returns -1, changing nothing, if G2 lies within G1's extent.
int RawLine::MergeChains(LINE_CHAINS& G1, LINE_CHAINS& G2) {
    if (G1.xe < G2.xe) {
        // Refuses a pair already linked in the opposite order, which would close the chain list
        // into a loop.
        if (Chain(G1.pTail).pLeft == G2.pHead || Chain(G2.pHead).pRight == G1.pTail) return -1;
        Chain(G1.pTail).pRight = G2.pHead;
        Chain(G2.pHead).pLeft = G1.pTail;
        G1.pTail = G2.pTail;
        G1.xe = G2.xe;
    } else if (G2.xs < G1.xs) {
        if (Chain(G1.pHead).pRight == G2.pTail || Chain(G2.pTail).pLeft == G1.pHead) return -1;
        Chain(G2.pTail).pRight = G1.pHead;
        Chain(G1.pHead).pLeft = G2.pTail;
        G1.pHead = G2.pHead;
        G1.xs = G2.xs;
    } else {
        return -1;
    }
    // The fit's sums are additive, so the joined line follows without rereading the runs.
    G1.SumX += G2.SumX;
    G1.SumY += G2.SumY;
    G1.SumXX += G2.SumXX;
    G1.SumXY += G2.SumXY;
    const int num = G1.Num + G2.Num;
    // Average weighted by Num, so it must come before G1.Num is replaced: 30 at width 2 and 10 at
    // width 4 give 2.5.
    if (num > 0) G1.Width = (G1.Num * G1.Width + G2.Num * G2.Width) / num;
    G1.Num = num;
    // The end positions are taken from the joined fit and so must follow the new sums and extent;
    // the cast drops the fraction.
    G1.fYs = static_cast<int>(fYofChains(G1, G1.xs));
    G1.fYe = static_cast<int>(fYofChains(G1, G1.xe));
    return 0;
}

// Adds an unlinked chain by itself, or the whole group of a chain that is linked on one side. A
// chain linked on both sides is refused with -1, and one whose group is not found gives -2. A
// result of 0 does not tell whether the merge took place, which is why MergeChains compares the
// group's extent.
int RawLine::AddChain(int& nChains, int nChain) {
    if (nChains < 0 || nChains >= m_nChains || nChain < 0 || nChain >= m_nChain) return -1;
    const LINE_CHAIN& C = Chain(nChain);
    if (C.pLeft < 0 && C.pRight < 0) {
        LINE_CHAINS one{};
        InitChains(one, C, nChain);
        MergeChains(Group(nChains), one);
        return 0;
    }
    if (C.pLeft >= 0 && C.pRight >= 0) return -1;
    const int g = InWhichChains(nChain);
    if (g < 0) return -2;
    MergeChains(Group(nChains), Group(g));
    return 0;
}

// Follows the links to both ends of the list and looks for the group with exactly that head and
// tail. The step limit ends the walk even if the links form a loop.
int RawLine::InWhichChains(int c) const {
    if (c < 0 || c >= m_nChain) return -1;
    const auto& chain = [this](int i) -> const LINE_CHAIN& { return m_pChain[static_cast<size_t>(i)]; };
    if (chain(c).pLeft == -1 && chain(c).pRight == -1) return -1;
    int head = c, tail = c;
    for (int guard = 0; chain(head).pLeft >= 0 && guard < m_nChain; ++guard) head = chain(head).pLeft;
    for (int guard = 0; chain(tail).pRight >= 0 && guard < m_nChain; ++guard) tail = chain(tail).pRight;
    for (int g = 0; g < m_nChains; ++g)
        if (m_pChains[static_cast<size_t>(g)].pHead == head &&
            m_pChains[static_cast<size_t>(g)].pTail == tail)
            return g;
    return -1;
}

// Closes the hole by moving later groups down one place, which keeps their order but shifts their
// indices. The links of the deleted group's chains stay set, so those chains don't become free
// again.
int RawLine::DeleteChains(int group) {
    if (group < 0 || group >= m_nChains) return -1;
    std::copy(m_pChains.begin() + group + 1, m_pChains.begin() + m_nChains, m_pChains.begin() + group);
    --m_nChains;
    return 0;
}

BOOL RawLine::IsConnected(int c1, int c2) {
    ConnLink* g = TreeOf(c1);
    if (g == nullptr) return FALSE;
    const LINE_CHAIN &C1 = Chain(c1), &C2 = Chain(c2);
    // Tests the ends that face each other: C1's head with C2's tail when C1 reaches C2's start or
    // beyond, otherwise C1's tail with C2's head. Run numbers refer to the graph of c1's strip, so
    // both chains must belong to it.
    return C1.xe >= C2.xs ? g->IsConnected(C1.pHead, C2.pTail) : g->IsConnected(C1.pTail, C2.pHead);
}

int RawLine::IsConnected2(int c1, int c2, int& width, int& gap) {
    ConnLink* g = TreeOf(c1);
    if (g == nullptr) return 0;
    const LINE_CHAIN &C1 = Chain(c1), &C2 = Chain(c2);
    return C1.xe >= C2.xs ? g->IsConnected2(C1.pHead, C2.pTail, width, gap)
                          : g->IsConnected2(C1.pTail, C2.pHead, width, gap);
}

// Number of separate pieces in a group: one, plus one for each neighbouring pair of chains the run
// graph does not connect. Three chains with one break give 2; an invalid group gives 0.
int RawLine::GetChainsSegNum(int group) {
    if (group < 0 || group >= m_nChains) return 0;
    const LINE_CHAINS& G = Group(group);
    int count = 0;
    for (int c = G.pHead; c >= 0 && c != G.pTail; c = Chain(c).pRight) {
        if (Chain(c).pRight < 0) break;
        int width = 0, gap = 0;
        if (IsConnected2(c, Chain(c).pRight, width, gap) == 0) ++count;
    }
    return 1 + count;
}

// Measures how far the runs spread across the line beyond each end of chain c. Returns 1, leaving
// both heights unset, when the chain has no graph.
int RawLine::ChainEdge(int c, int& nLHeight, int& nRHeight) {
    ConnLink* g = TreeOf(c);
    if (g == nullptr) return 1;
    const auto node = [g](int n) -> const ConnNode& { return g->m_pNode[static_cast<size_t>(n)]; };
    const auto edge = [&](int end, bool right) {
        int bottom = node(end).v.ye;
        for (int n = end;;) {
            const int total = right ? node(n).nRtTotal : node(n).nLtTotal;
            // The lower side follows the last neighbour of each run, reached from the first by
            // total - 1 steps down the scan line. It ends at a run with no neighbour or with 20 or
            // more.
            if (total <= 0 || total >= 20) break;
            int last = right ? node(n).pRight : node(n).pLeft;
            for (int k = 1; k < total; ++k) last = node(last).pUnder;
            n = last;
            bottom = std::max(bottom, node(n).v.ye);
        }
        int top = node(end).v.ys;
        int n = end;
        // The upper side follows the first neighbour instead, for at most 20 scan lines.
        for (int k = 0; k < 20; ++k) {
            const int next = right ? node(n).pRight : node(n).pLeft;
            if (next < 0) break;
            n = next;
            top = std::min(top, node(n).v.ys);
        }
        // Both bounds are inclusive: top 98 and bottom 105 give a height of 8.
        return bottom - top + 1;
    };
    nRHeight = edge(Chain(c).pTail, true);
    nLHeight = edge(Chain(c).pHead, false);
    return 0;
}

}  // namespace dsline

// Run graph of one strip: node store with an index-linked free list, neighbour links by first node and
// count, monotone path tests and depth-first components.
#include "ConnLink.h"

#include <algorithm>
#include <climits>
#include <new>

namespace dsline {

namespace {
// The node store and the component list grow in steps of these blocks. kFrontier is only a first
// reservation, so a wider frontier costs a reallocation and nothing else.
constexpr int kNodeBlock = 5000;
constexpr int kFrontier = 4000;
constexpr int kCompBlock = 1000;
}  // namespace

// The orientation starts at -1, which Initialize refuses, so m_IsHorConn has to be set in between.
// m_nLeftMostX starts at the coordinate mask so that std::min in AddNewCol can lower it.
ConnLink::ConnLink()
    : m_IsHorConn(-1),
      m_rcRange{0, 0, 0, 0},
      m_nDepth(0),
      m_nTotalConnComps(0),
      m_pEmptHead(-1),
      m_nMaxNodes(0),
      m_nLeftMostX(kValleyXMask),
      m_nLeft(0) {
    _n1.reserve(kFrontier);
    _n2.reserve(kFrontier);
}

// Swapping with empty temporaries gives the memory back, which clear() would not do. m_IsHorConn
// is left alone, so Initialize can call this first and still read the orientation.
void ConnLink::FreeMem() {
    std::vector<ConnNode>().swap(m_pNode);
    std::vector<int>().swap(m_pColHead);
    std::vector<ConnComp>().swap(m_pConnComp);
    std::vector<BYTE>().swap(m_pFlag);
    std::vector<int>().swap(m_pStack);
    m_nTotalConnComps = 0;
    m_nMaxNodes = 0;
    m_nDepth = 0;
    m_pEmptHead = -1;
}

// The old graph is released before the checks, so a refused call also leaves no nodes behind. Both
// ends of the range count: with m_IsHorConn 1, left 10 and right 19 give m_nDepth 10 and m_nLeft
// 10.
BOOL ConnLink::Initialize(RECT range) {
    FreeMem();
    if (range.bottom < range.top || range.right < range.left || m_IsHorConn == -1) return FALSE;
    m_rcRange = range;
    if (m_IsHorConn == 1) {
        m_nDepth = static_cast<int>(range.right - range.left + 1);
        m_nLeft = static_cast<int>(range.left);
    } else {
        m_nDepth = static_cast<int>(range.bottom - range.top + 1);
        m_nLeft = static_cast<int>(range.top);
    }
    try {
        // A head of -2 marks a scan line that was not added yet, -1 one that was added without
        // runs or has lost them. Readers treat both as an empty list.
        m_pColHead.assign(static_cast<size_t>(m_nDepth), -2);
    } catch (const std::bad_alloc&) {
        m_nDepth = 0;
        return FALSE;
    }
    return AllocNewNodes();
}

// Appends a block behind the nodes still free, so indices are handed out in ascending order as
// long as no node is returned. The resize may move the store, so no ConnNode reference may be held
// across this call.
BOOL ConnLink::AllocNewNodes() {
    const int first = m_nMaxNodes;
    try {
        m_pNode.resize(static_cast<size_t>(first) + kNodeBlock);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    for (int i = 0; i < kNodeBlock; ++i) {
        ConnNode& n = m_pNode[static_cast<size_t>(first + i)];
        // Free nodes are chained in index order through pUnder and pAbove. The second block covers
        // 5000 to 9999, with -1 at both ends until it is hooked to the older list.
        n = ConnNode{0, -1, 0, -1, i + 1 < kNodeBlock ? first + i + 1 : -1, i > 0 ? first + i - 1 : -1, {}};
    }
    if (m_pEmptHead < 0) {
        m_pEmptHead = first;
    } else {
        // When CopyValley asks for the block, the head is itself the last free node and this walk
        // ends at once.
        int last = m_pEmptHead;
        while (m_pNode[static_cast<size_t>(last)].pUnder >= 0)
            last = m_pNode[static_cast<size_t>(last)].pUnder;
        m_pNode[static_cast<size_t>(last)].pUnder = first;
        m_pNode[static_cast<size_t>(first)].pAbove = last;
    }
    m_nMaxNodes += kNodeBlock;
    return TRUE;
}

// Takes count nodes from the front of the free list. They are already chained through pUnder, so
// the taken stretch becomes the scan line's run list without relinking; the runs in v must be
// sorted along the scan line, because MakeConn sweeps them in that order. The caller has to note
// m_pEmptHead beforehand, as it is the first node taken.
int ConnLink::CopyValley(const LineValley* v, int count) {
    if (count <= 0 || m_pEmptHead < 0) return -1;
    const int start = m_pEmptHead;
    int last = -1;
    for (int i = 0; i < count; ++i) {
        const int n = m_pEmptHead;
        // The store grows while the last free node is still unused, so the free list does not run
        // empty here and m_pEmptHead stays a valid index. With the head at 4999, the new block
        // makes 5000 its successor before 4999 is filled.
        if (m_pNode[static_cast<size_t>(n)].pUnder < 0 && !AllocNewNodes()) {
            // The scan line is left without runs: every node taken goes back to the free list.
            m_pEmptHead = start;
            m_pNode[static_cast<size_t>(start)].pAbove = -1;
            return -1;
        }
        // The reference is taken only after a possible AllocNewNodes, which may have moved the
        // nodes.
        ConnNode& node = m_pNode[static_cast<size_t>(n)];
        node.v = v[i];
        node.nLtTotal = node.nRtTotal = 0;
        node.pLeft = node.pRight = -1;
        last = n;
        m_pEmptHead = node.pUnder;
    }
    // Cuts the chain in two: the scan line ends at its last run, and the free list begins at the
    // new head.
    m_pNode[static_cast<size_t>(last)].pUnder = -1;
    m_pNode[static_cast<size_t>(m_pEmptHead)].pAbove = -1;
    return 0;
}

int ConnLink::AddNewCol(const LineValley* v, int valleys, int nColNum) {
    const int c = nColNum - m_nLeft;
    if (c < 0 || c >= m_nDepth) return -1;
    if (valleys <= 0) {
        m_pColHead[static_cast<size_t>(c)] = -1;
        return 0;
    }
    m_nLeftMostX = std::min(m_nLeftMostX, nColNum);
    // The head is stored before the copy because the copy starts at m_pEmptHead and moves it on.
    // If the copy fails, the entry is reset to -1.
    m_pColHead[static_cast<size_t>(c)] = m_pEmptHead;
    if (CopyValley(v, valleys) != 0) {
        m_pColHead[static_cast<size_t>(c)] = -1;
        return -1;
    }
    // Scan lines may arrive in any order, so the new one is linked to both neighbours and both
    // neighbours are linked back to it. MakeConn returns without effect for an index outside the
    // strip or a scan line without runs.
    MakeLeftConn(c);
    MakeRightConn(c - 1);
    MakeRightConn(c);
    MakeLeftConn(c + 1);
    return 0;
}

int ConnLink::MakeLeftConn(int c) {
    return MakeConn(c, true);
}

int ConnLink::MakeRightConn(int c) {
    return MakeConn(c, false);
}

// Links of scan line c to the overlapping runs of scan line c - 1 (left) or c + 1: a merge sweep of the
// two sorted run lists. A node without overlap keeps its earlier link.
int ConnLink::MakeConn(int c, bool left) {
    // The neighbours of a run are consecutive in the other list, which is why a first index and a
    // count describe them all. Returns -1 for an index outside the strip and -2 for a scan line
    // without runs.
    if (c < 0 || c >= m_nDepth) return -1;
    int p = m_pColHead[static_cast<size_t>(c)];
    if (p < 0) return -2;
    const auto total = [left](ConnNode& n) -> int& { return left ? n.nLtTotal : n.nRtTotal; };
    const auto link = [left](ConnNode& n) -> int& { return left ? n.pLeft : n.pRight; };
    // The outermost scan line has nothing beyond it, so its links on that side are cleared.
    if (c == (left ? 0 : m_nDepth - 1)) {
        for (; p >= 0; p = m_pNode[static_cast<size_t>(p)].pUnder) {
            total(m_pNode[static_cast<size_t>(p)]) = 0;
            link(m_pNode[static_cast<size_t>(p)]) = -1;
        }
        return 0;
    }
    int q = m_pColHead[static_cast<size_t>(left ? c - 1 : c + 1)];
    for (; p >= 0; p = m_pNode[static_cast<size_t>(p)].pUnder) {
        ConnNode& P = m_pNode[static_cast<size_t>(p)];
        bool first = true;
        while (q >= 0) {
            const ConnNode& Q = m_pNode[static_cast<size_t>(q)];
            // This neighbour ends before the run begins, and later runs begin further on still, so
            // it can be dropped for good.
            if (Q.v.yve < P.v.yvs) {
                q = Q.pUnder;
                continue;
            }
            // A link needs a shared ordinate; runs 0-4 and 5-9 touch only diagonally and stay
            // unlinked.
            if (P.v.yve >= Q.v.yvs) {
                if (first) {
                    total(P) = 0;
                    link(P) = q;
                    first = false;
                }
                ++total(P);
            }
            // A neighbour reaching the end of this run is kept for the next one, which it may
            // overlap too. With runs 0-4 and 6-9 against a neighbour 3-7, both runs get it as
            // their link.
            if (Q.v.yve >= P.v.yve) break;
            q = Q.pUnder;
        }
    }
    return 0;
}

// Comparing with the last entry is enough to avoid duplicates: from is in list order, so a
// neighbour shared by two runs comes up twice in succession. Neighbours a,b of one run and b,c of
// the next give a,b,c.
bool ConnLink::NextFrontier(const std::vector<int>& from, std::vector<int>& to, bool left) const {
    to.clear();
    for (int n : from) {
        const ConnNode& N = m_pNode[static_cast<size_t>(n)];
        int m = left ? N.pLeft : N.pRight;
        const int total = left ? N.nLtTotal : N.nRtTotal;
        for (int k = 0; k < total && m >= 0; ++k, m = m_pNode[static_cast<size_t>(m)].pUnder)
            if (to.empty() || to.back() != m) to.push_back(m);
    }
    return !to.empty();
}

// Moves a frontier of reachable runs one scan line at a time from A and looks for B once its scan
// line is reached; from 10 to 7 that takes three steps. A path that has to turn back is not found,
// and B must lie strictly on the left.
BOOL ConnLink::IsLeftConnected(int A, int B) {
    if (!InUse(A) || !InUse(B)) return FALSE;
    const int x1 = NodeX(A), x2 = NodeX(B);
    if (x2 >= x1) return FALSE;
    _n1.assign(1, A);
    for (int k = x1;;) {
        if (!NextFrontier(_n1, _n2, true)) return FALSE;
        if (--k <= x2) return std::find(_n2.begin(), _n2.end(), B) != _n2.end() ? TRUE : FALSE;
        _n1.swap(_n2);
    }
}

// Mirror of IsLeftConnected: the counter rises, and B must lie strictly on the right.
BOOL ConnLink::IsRightConnected(int A, int B) {
    if (!InUse(A) || !InUse(B)) return FALSE;
    const int x1 = NodeX(A), x2 = NodeX(B);
    if (x1 >= x2) return FALSE;
    _n1.assign(1, A);
    for (int k = x1;;) {
        if (!NextFrontier(_n1, _n2, false)) return FALSE;
        if (++k >= x2) return std::find(_n2.begin(), _n2.end(), B) != _n2.end() ? TRUE : FALSE;
        _n1.swap(_n2);
    }
}

// The path is also tried from the other end, so a chain linked in just one direction still counts.
// Two runs of the same scan line give FALSE, even if they meet elsewhere.
BOOL ConnLink::IsConnected(int A, int B) {
    if (!InUse(A) || !InUse(B)) return FALSE;
    const int x1 = NodeX(A), x2 = NodeX(B);
    if (x1 < x2) return IsRightConnected(A, B) || IsLeftConnected(B, A) ? TRUE : FALSE;
    if (x1 > x2) return IsLeftConnected(A, B) || IsRightConnected(B, A) ? TRUE : FALSE;
    return FALSE;
}

// Phase 1 advances from A toward B; if it breaks off, phase 2 advances from B toward A. Returns 1
// only when phase 1 arrives at B. Otherwise gap ends as the number of scan lines left between the
// two tips, and width is the largest extent across the path, at least 1. If B is not on the
// requested side, the result is 0 with width 1 and gap 0.
int ConnLink::Connected2(int A, int B, int& width, int& gap, bool left) {
    const int s = left ? 1 : -1;  // distance toward B along phase 1 is s * (x - x2)
    const int x1 = NodeX(A), x2 = NodeX(B);
    width = 1;
    gap = s * (x1 - x2);
    if (gap <= 0) {
        gap = 0;
        return 0;
    }
    const auto extent = [this](const std::vector<int>& f, int& top, int& bottom) {
        top = INT_MAX;
        bottom = INT_MIN;
        for (int n : f) {
            top = std::min(top, m_pNode[static_cast<size_t>(n)].v.ys);
            bottom = std::max(bottom, m_pNode[static_cast<size_t>(n)].v.ye);
        }
    };
    int top = 0, bottom = 0;
    _n1.assign(1, A);
    for (;;) {
        for (int n : _n1) gap = std::min(gap, s * (NodeX(n) - x2));
        extent(_n1, top, bottom);
        if (s * (NodeX(_n1[0]) - x2) <= 0) {
            if (std::find(_n1.begin(), _n1.end(), B) != _n1.end()) return 1;
            break;
        }
        // An extent counts only once the path has moved on, so the frontier at which a phase
        // breaks off does not raise width.
        if (!NextFrontier(_n1, _n2, left)) break;
        width = std::max(width, bottom - top + 1);
        _n1.swap(_n2);
    }
    // First scan line that phase 1 failed to reach. Going left from 20 to 10 and stopping at 14,
    // gap is 4 and a is 13; if phase 2 then gets to 12, gap becomes 1. When phase 1 came to B's
    // scan line but missed B, a lies past B and there is nothing left to bridge.
    const int a = x2 + s * (gap - 1);
    if (s * (a - x2) < 0) return 0;
    _n1.assign(1, B);
    for (;;) {
        for (int n : _n1) gap = std::min(gap, s * (a - NodeX(n)));
        extent(_n1, top, bottom);
        if (!NextFrontier(_n1, _n2, !left)) return 0;
        width = std::max(width, bottom - top + 1);
        if (s * (NodeX(_n2[0]) - a) > 0) return 0;
        _n1.swap(_n2);
    }
}

int ConnLink::IsLeftConnected2(int A, int B, int& width, int& gap) {
    if (!InUse(A) || !InUse(B)) return 0;
    return Connected2(A, B, width, gap, true);
}

int ConnLink::IsRightConnected2(int A, int B, int& width, int& gap) {
    if (!InUse(A) || !InUse(B)) return 0;
    return Connected2(A, B, width, gap, false);
}

// For an invalid index or two runs of one scan line, width and gap are not written, so callers
// must not read them unless they set them first.
int ConnLink::IsConnected2(int A, int B, int& width, int& gap) {
    if (!InUse(A) || !InUse(B)) return 0;
    const int x1 = NodeX(A), x2 = NodeX(B);
    if (x1 < x2) return IsRightConnected2(A, B, width, gap);
    if (x1 > x2) return IsLeftConnected2(A, B, width, gap);
    return 0;
}

// Left and right of the bounds hold the scan-line coordinate, top and bottom the run's extent,
// whichever way the strip lies. The flag is set on pushing, so a node enters the stack only once.
void ConnLink::Visit(ConnComp& cc, int n, BYTE* flags, int& sp) {
    const ConnNode& N = m_pNode[static_cast<size_t>(n)];
    const long x = ValleyX(N.v);
    cc.rcBound.left = std::min(cc.rcBound.left, x);
    cc.rcBound.right = std::max(cc.rcBound.right, x);
    cc.rcBound.top = std::min(cc.rcBound.top, static_cast<long>(N.v.yvs));
    cc.rcBound.bottom = std::max(cc.rcBound.bottom, static_cast<long>(N.v.yve));
    cc.nPixelsNum += N.v.ye - N.v.ys + 1;
    flags[n] = 1;
    m_pStack[static_cast<size_t>(sp++)] = n;
}

// flags needs one byte for each index below m_pEmptHead, and nodes already marked are passed over.
// That lets GetAllConnComps share one array between calls. Returns -1 when the stack cannot grow.
int ConnLink::GetConnComp(ConnComp& cc, int initial, BYTE* flags) {
    const ConnNode& I = m_pNode[static_cast<size_t>(initial)];
    const long x = ValleyX(I.v);
    cc = ConnComp{initial, 0, TRUE, -1, RECT{x, I.v.yvs, x, I.v.yve}};
    try {
        // A node is pushed at most once, so one slot per index below m_pEmptHead is enough.
        if (m_pStack.size() < static_cast<size_t>(m_pEmptHead))
            m_pStack.resize(static_cast<size_t>(m_pEmptHead));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int sp = 0;
    flags[initial] = 1;
    m_pStack[static_cast<size_t>(sp++)] = initial;
    // The top node stays on the stack until neither side has an unmarked neighbour; only then does
    // the search fall back to the node before it.
    while (sp > 0) {
        const ConnNode& T = m_pNode[static_cast<size_t>(m_pStack[static_cast<size_t>(sp - 1)])];
        int next = -1;
        for (int side = 0; side < 2 && next < 0; ++side) {
            int m = side == 0 ? T.pLeft : T.pRight;
            const int total = side == 0 ? T.nLtTotal : T.nRtTotal;
            for (int k = 0; k < total && m >= 0; ++k, m = m_pNode[static_cast<size_t>(m)].pUnder) {
                if (flags[m] == 0) {
                    next = m;
                    break;
                }
            }
        }
        if (next >= 0)
            Visit(cc, next, flags, sp);
        else
            --sp;
    }
    return 0;
}

int ConnLink::GetConnComp(ConnComp& cc, int initial) {
    if (!InUse(initial)) return -1;
    std::vector<BYTE> flags;
    try {
        flags.assign(static_cast<size_t>(m_pEmptHead), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return GetConnComp(cc, initial, flags.data());
}

// Grows the component again from its initial node, so the list follows the present links and not
// those at the time cc was filled. The initial node comes first, the rest by ascending index;
// failure gives an empty list and count 0.
std::vector<int> ConnLink::GetConnComp(const ConnComp& cc, int& count) {
    std::vector<int> nodes;
    count = 0;
    if (!InUse(cc.nInitialNode)) return nodes;
    try {
        std::vector<BYTE> flags(static_cast<size_t>(m_pEmptHead), 0);
        ConnComp grown{};
        if (GetConnComp(grown, cc.nInitialNode, flags.data()) != 0) return nodes;
        nodes.push_back(cc.nInitialNode);
        for (int i = 0; i < m_pEmptHead; ++i)
            if (flags[static_cast<size_t>(i)] != 0 && i != cc.nInitialNode) nodes.push_back(i);
    } catch (const std::bad_alloc&) {
        nodes.clear();
    }
    count = static_cast<int>(nodes.size());
    return nodes;
}

// Each index not yet marked seeds a new component. Every index below m_pEmptHead is taken as a run
// in use, which holds while no node has been returned to the free list. The total is set last and
// stays 0 on failure.
int ConnLink::GetAllConnComps() {
    if (m_pEmptHead <= 0) return -1;
    m_pConnComp.clear();
    m_nTotalConnComps = 0;
    try {
        m_pFlag.assign(static_cast<size_t>(m_pEmptHead), 0);
        m_pConnComp.reserve(kCompBlock);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < m_pEmptHead; ++i) {
        if (m_pFlag[static_cast<size_t>(i)] != 0) continue;
        ConnComp cc{};
        if (GetConnComp(cc, i, m_pFlag.data()) != 0) return -2;
        try {
            if (m_pConnComp.size() == m_pConnComp.capacity())
                m_pConnComp.reserve(m_pConnComp.size() + kCompBlock);
            m_pConnComp.push_back(cc);
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    m_nTotalConnComps = static_cast<int>(m_pConnComp.size());
    m_pConnComp.shrink_to_fit();
    return 0;
}

// Neighbours whose single link was n inherit its links on the far side, so a chain L-n-R becomes
// L-R. Neighbours with more links keep theirs.
int ConnLink::RemoveNode(int n) {
    if (n < 0 || n >= m_nMaxNodes) return -1;
    ConnNode& N = m_pNode[static_cast<size_t>(n)];
    int m = N.pLeft;
    for (int k = 0; k < N.nLtTotal && m >= 0; ++k, m = m_pNode[static_cast<size_t>(m)].pUnder) {
        ConnNode& L = m_pNode[static_cast<size_t>(m)];
        if (L.pRight == n && L.nRtTotal == 1) {
            L.nRtTotal = N.nRtTotal;
            L.pRight = N.pRight;
        }
    }
    m = N.pRight;
    for (int k = 0; k < N.nRtTotal && m >= 0; ++k, m = m_pNode[static_cast<size_t>(m)].pUnder) {
        ConnNode& R = m_pNode[static_cast<size_t>(m)];
        if (R.pLeft == n && R.nLtTotal == 1) {
            R.nLtTotal = N.nLtTotal;
            R.pLeft = N.pLeft;
        }
    }
    // The run list has to be closed around n before pUnder and pAbove are reused for the free list
    // below.
    if (N.pAbove >= 0) m_pNode[static_cast<size_t>(N.pAbove)].pUnder = N.pUnder;
    if (N.pUnder >= 0) m_pNode[static_cast<size_t>(N.pUnder)].pAbove = N.pAbove;
    const int c = NodeX(n) - m_nLeft;
    if (c >= 0 && c < m_nDepth && m_pColHead[static_cast<size_t>(c)] == n)
        m_pColHead[static_cast<size_t>(c)] = N.pUnder >= 0 ? N.pUnder : -1;
    N.nLtTotal = N.nRtTotal = 0;
    N.pLeft = N.pRight = -1;
    N.pAbove = -1;
    // The freed node becomes the new head and is the next one handed out.
    N.pUnder = m_pEmptHead;
    if (m_pEmptHead >= 0) m_pNode[static_cast<size_t>(m_pEmptHead)].pAbove = n;
    m_pEmptHead = n;
    return 0;
}

// c is an index, not a coordinate. The loop ends because RemoveNode moves the head on, which
// requires the runs to carry the coordinate m_nLeft + c.
int ConnLink::RemoveCol(int c) {
    if (c < 0 || c >= m_nDepth) return -1;
    while (m_pColHead[static_cast<size_t>(c)] >= 0) RemoveNode(m_pColHead[static_cast<size_t>(c)]);
    m_pColHead[static_cast<size_t>(c)] = -1;
    return 0;
}

// Returns -2 for an index outside the strip and -1 for a scan line without runs, so a caller can
// tell them apart.
int ConnLink::GetColTail(int c) const {
    if (c < 0 || c >= m_nDepth) return -2;
    int p = m_pColHead[static_cast<size_t>(c)];
    if (p < 0) return -1;
    while (m_pNode[static_cast<size_t>(p)].pUnder >= 0) p = m_pNode[static_cast<size_t>(p)].pUnder;
    return p;
}

}  // namespace dsline

// Blocks of the layout analyser: extraction, character sizes, attributes, scores, neighbour links and
// their scoring.
#include "Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CCNAnalyzer.h"

namespace dslay {

namespace {

// Turns connected components of a page region into blocks, sorts the blocks into kinds by size,
// and links each text-like block to its nearest neighbour in four directions, then prunes the weak
// links. All steps share _blks, and links are positions in that vector, so removing or reordering
// blocks invalidates them. Sizes must be estimated before attributes are set, attributes before
// links are made, and links before they are scored. Directions are 0 left, 1 up, 2 right and 3
// down.
constexpr float kNoLink = 2147483647.0f;

// Shared edges count as inside, so a rectangle contains itself; the ownership step in GetCNNCScore
// therefore makes a graphic at least its own owner.
bool Contain(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

long BlockSize(const RECT& r) {
    return std::max(r.right - r.left, r.bottom - r.top);
}

// These kinds mark pieces below the character size in SetBlockAttr: 7 in both directions, 8 too
// narrow, 9 too flat.
bool SmallKind(uint8_t attr) {
    return attr == 7 || attr == 8 || attr == 9;
}

}  // namespace

bool DSRect::IntersectRect(const RECT& a, const RECT& b) {
    SetRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom));
    if (IsRectEmpty()) {
        SetRectEmpty();
        return false;
    }
    return true;
}

// Empty inputs get no special treatment: joining 0,0,0,0 with 10,10,20,20 gives 0,0,20,20, so
// start from a real rectangle, not an empty one.
void DSRect::UnionRect(const RECT& a, const RECT& b) {
    SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom));
}

int Opposite(int direction) {
    return (direction + 2) % 4;
}

// Gap from p to its neighbour q on the given side; negative when the two overlap along that axis.
long GetSep(int direction, const RECT& p, const RECT& q) {
    switch (direction) {
        case 0:
            return p.left - q.right;
        case 1:
            return p.top - q.bottom;
        case 2:
            return q.left - p.right;
        default:
            return q.top - p.bottom;
    }
}

// Misalignment across the link direction: the smallest of the differences between starts, ends and
// centres, so sharing one edge is enough. Rows 10-30 beside rows 14-30 give 0, because the bottoms
// agree.
long GetOffset(int direction, const RECT& p, const RECT& q) {
    long a1, b1, a2, b2;
    if (direction == 1 || direction == 3) {
        a1 = p.left, b1 = p.right, a2 = q.left, b2 = q.right;
    } else {
        a1 = p.top, b1 = p.bottom, a2 = q.top, b2 = q.bottom;
    }
    return std::min({std::labs(a1 - a2), std::labs(b1 - b2), std::labs((a1 + b1) / 2 - (a2 + b2) / 2)});
}

// At equal coordinates a start (type 0) sorts before an end (type 1). LinkNeighbors depends on
// this: a block ending at 50 is not found from one starting at 50, so the gaps it stores are
// positive.
bool SimpleCompare(const CSort& a, const CSort& b) {
    if (a.nValue != b.nValue) return a.nValue < b.nValue;
    if (a.nType != b.nType) return a.nType < b.nType;
    return a.nIndex < b.nIndex;
}

bool Layout::GetCCNS(uint8_t* const* rows, int, int, const RECT& region) {
    if (rows == nullptr) return false;
    std::vector<BlockConnect> components;
    LabelComponents(rows, region, components);
    _blks.clear();
    _blks.reserve(components.size());
    for (const BlockConnect& c : components) {
        ET_BLOCK_INFO b{};
        b.rc = c.rc;
        b.nPixel = c.nPixel;
        b.nAttr = c.nAttr;
        // Specks are marked 7 and removed below with any component already labelled 7: 3 x 5 goes,
        // 4 x 4 stays.
        if (b.rc.Width() * b.rc.Height() <= 15) b.nAttr = 7;
        b.confidence = 0;
        for (ET_NEIGHBOR_INFO& n : b.neighbor) n = ET_NEIGHBOR_INFO{-1, -1, -1, 0.0};
        _blks.push_back(b);
    }
    DeleteBlocks(7);
    return true;
}

// Keeps the order of the remaining blocks but shifts their positions, so links and sort keys made
// earlier no longer match.
void Layout::DeleteBlocks(int attr) {
    std::vector<ET_BLOCK_INFO> kept;
    kept.reserve(_blks.size());
    for (const ET_BLOCK_INFO& b : _blks) {
        if (b.nAttr != attr) kept.push_back(b);
    }
    _blks.swap(kept);
}

// Takes the smallest and largest block size, by longer side, as the character range. Sizes of 250
// and above are ignored as too big for text; if no block is below that, the previous range stays.
bool Layout::EstimageCharParams() {
    long maxSize = 0;
    for (const ET_BLOCK_INFO& b : _blks) maxSize = std::max(maxSize, BlockSize(b.rc));
    std::vector<int32_t> hist(static_cast<size_t>(maxSize + 1), 0);
    for (const ET_BLOCK_INFO& b : _blks) ++hist[static_cast<size_t>(BlockSize(b.rc))];
    const long limit = std::min(maxSize + 1, 250L);
    long lo = -1, hi = -1;
    for (long s = 0; s < limit; ++s) {
        if (hist[static_cast<size_t>(s)] > 0) {
            if (lo < 0) lo = s;
            hi = s;
        }
    }
    if (lo >= 0) {
        _min_char_size = static_cast<int32_t>(lo);
        _max_char_size = static_cast<int32_t>(hi);
    }
    if (_min_char_size == _max_char_size) {
        _ave_char_size = _min_char_size;
        _array_char_size.assign(1, _min_char_size);
        return true;
    }
    // The histogram's trend marks are not used by any later step.
    _array_char_size.resize(static_cast<size_t>(maxSize + 1), 0);
    return true;
}

void Layout::SetBloackAttrEx(ET_BLOCK_INFO& b) const {
    SetBlockAttr(b);
    const long w = b.rc.Width(), h = b.rc.Height(), mx = _max_char_size;
    // A large block with under a fifth of its area inked becomes kind 0. With a maximum size of
    // 40, a 100 x 50 block needs 1000 pixels to remain kind 1.
    if (b.nAttr == 1 && w * h > mx * mx && b.nPixel < w * h / 5) b.nAttr = 0;
}

// The order of tests matters, as each assumes the earlier ones failed. With sizes 5 to 20 the
// limit is 30: 31 x 12 is kind 1, 31 x 5 kind 2, 4 x 4 kind 7, 19 x 6 kind 9, 6 x 19 kind 8 and 7
// x 7 kind 6.
void Layout::SetBlockAttr(ET_BLOCK_INFO& b) const {
    const long w = b.rc.Width(), h = b.rc.Height(), mn = _min_char_size, mx = _max_char_size;
    if (w > mx * 3 / 2 || h > mx * 3 / 2) {
        // The comparisons with mn come first so that the division only runs when both sides exceed
        // the minimum size.
        b.nAttr = (w > mn && h > mn && std::max(w, h) / std::min(w, h) < 50) ? 1 : 2;
    } else if (mx == mn) {
        b.nAttr = 6;
    } else if (w < mn && h < mn) {
        b.nAttr = 7;
    } else if (h < mn || (h < mn + 2 && 3 * h < w)) {
        b.nAttr = 9;
    } else if (w < mn || (w < mn + 2 && 3 * w < h)) {
        b.nAttr = 8;
    } else {
        b.nAttr = 6;
    }
}

bool Layout::EstimateCharAttr() {
    for (ET_BLOCK_INFO& b : _blks) SetBloackAttrEx(b);
    return true;
}

// Multiplies closeness to a known character size by squareness. For a single size 20, a 15 x 18
// block is off by 0.25 and 0.1; the smaller gives a fit of 0.9, the shape gives 0.883, and the
// result is about 0.795, stored as confidence 79.
float Layout::GetBlockScore(long w, long h) const {
    float fit = 0.0f;
    if (!_array_char_size.empty()) {
        // If the list holds only zeros these stay huge and the fit becomes 0.
        float mw = 10000000.0f, mh = 10000000.0f;
        for (int32_t s : _array_char_size) {
            if (s == 0) continue;  // an infinite quotient never lowers them
            mw = std::min(mw, static_cast<float>(std::labs(w - s)) / static_cast<float>(s));
            mh = std::min(mh, static_cast<float>(std::labs(h - s)) / static_cast<float>(s));
        }
        const float a = std::min(mw, mh);
        fit = a > 1.0f ? 0.0f : 1.0f - a;
    }
    const long lo = std::min(w, h), hi = std::max(w, h);
    if (hi <= 0) return 0.0f;
    return (static_cast<float>(lo) / static_cast<float>(hi) * 0.7f + 0.3f) * fit;
}

void Layout::GetBlocksScore() {
    for (ET_BLOCK_INFO& b : _blks) {
        b.confidence = static_cast<int32_t>(GetBlockScore(b.rc.Width(), b.rc.Height()) * 100.0f);
    }
}

void Layout::MakeKeys(std::vector<CSort>& hor, std::vector<CSort>& ver) const {
    hor.clear();
    ver.clear();
    for (size_t i = 0; i < _blks.size(); ++i) {
        const ET_BLOCK_INFO& b = _blks[i];
        // Kinds 0 to 3 get no keys, so they neither receive links nor become anyone's neighbour.
        if (b.nAttr <= 3) continue;
        const int32_t k = static_cast<int32_t>(i);
        hor.push_back(CSort{k, static_cast<int32_t>(b.rc.left), 0});
        hor.push_back(CSort{k, static_cast<int32_t>(b.rc.right), 1});
        ver.push_back(CSort{k, static_cast<int32_t>(b.rc.top), 0});
        ver.push_back(CSort{k, static_cast<int32_t>(b.rc.bottom), 1});
    }
    std::sort(hor.begin(), hor.end(), SimpleCompare);
    std::sort(ver.begin(), ver.end(), SimpleCompare);
}

// Because the keys are sorted, the first overlapping block met is the nearest one. A start key
// searches backwards for an end, an end key forwards for a start. The two searches are
// independent, so links need not be mutual, and a slot with no match keeps its old content.
void Layout::LinkNeighbors(const std::vector<CSort>& hor, const std::vector<CSort>& ver) {
    // Axis 0 walks left and right edges (vertical overlap), axis 1 top and bottom edges.
    for (int axis = 0; axis < 2; ++axis) {
        const std::vector<CSort>& keys = axis == 0 ? hor : ver;
        const int back = axis == 0 ? 0 : 1, fwd = axis == 0 ? 2 : 3;
        auto overlaps = [&](const RECT& a, const RECT& b) {
            return axis == 0 ? (a.top <= b.bottom && a.bottom >= b.top)
                             : (a.left <= b.right && a.right >= b.left);
        };
        auto start = [&](const RECT& r) { return axis == 0 ? r.left : r.top; };
        auto end = [&](const RECT& r) { return axis == 0 ? r.right : r.bottom; };
        for (size_t p = 0; p < keys.size(); ++p) {
            const CSort& key = keys[p];
            ET_BLOCK_INFO& self = _blks[static_cast<size_t>(key.nIndex)];
            if (key.nType == 0) {
                for (size_t q = p; q-- > 0;) {
                    if (keys[q].nType != 1 || keys[q].nIndex == key.nIndex) continue;
                    const ET_BLOCK_INFO& a = _blks[static_cast<size_t>(keys[q].nIndex)];
                    if (!overlaps(a.rc, self.rc)) continue;
                    self.neighbor[back].nIndex = keys[q].nIndex;
                    self.neighbor[back].nSep = static_cast<int32_t>(start(self.rc) - end(a.rc));
                    break;
                }
            } else {
                for (size_t q = p + 1; q < keys.size(); ++q) {
                    if (keys[q].nType != 0 || keys[q].nIndex == key.nIndex) continue;
                    const ET_BLOCK_INFO& b = _blks[static_cast<size_t>(keys[q].nIndex)];
                    if (!overlaps(self.rc, b.rc)) continue;
                    self.neighbor[fwd].nIndex = keys[q].nIndex;
                    self.neighbor[fwd].nSep = static_cast<int32_t>(start(b.rc) - end(self.rc));
                    break;
                }
            }
        }
    }
}

void Layout::ResetLinks() {
    for (ET_BLOCK_INFO& b : _blks) {
        for (ET_NEIGHBOR_INFO& n : b.neighbor) {
            n.nIndex = -1;
            n.nSep = -1;
            n.nOffset = -1;
        }
    }
}

// With bMerge the blocks are merged and the links cleared, because deletion shifts positions; a
// second call without it is needed to get links for scoring. That call also refreshes sizes first,
// then the confidences that depend on them.
bool Layout::GetNearNeighbor(bool bMerge) {
    std::vector<CSort> hor, ver;
    MakeKeys(hor, ver);
    LinkNeighbors(hor, ver);
    if (bMerge) {
        if (!DeleteLine()) return false;
        MergePass(hor, ver);
        DeleteBlocks(0);
        ResetLinks();
        return true;
    }
    return EstimageCharParams() && (GetBlocksScore(), true);
}

void Layout::CheckNeighbor() {
    for (ET_BLOCK_INFO& b : _blks) {
        for (ET_NEIGHBOR_INFO& n : b.neighbor) {
            if (n.nIndex < -1) n.nIndex = -1;
        }
    }
}

bool Layout::GetCNNCScore() {
    const size_t n = _blks.size();
    // Text inside a graphic links only to text inside the same graphic.
    std::vector<int32_t> owner(n, -1);
    for (size_t g = 0; g < n; ++g) {
        if (_blks[g].nAttr != 1 && _blks[g].nAttr != 3) continue;
        for (size_t j = 0; j < n; ++j) {
            if (!Contain(_blks[g].rc, _blks[j].rc)) continue;
            const int32_t o = owner[j];
            // A containing graphic replaces the current owner, so nested graphics resolve to the
            // outermost one whatever their order.
            if (o < 0 || Contain(_blks[g].rc, _blks[static_cast<size_t>(o)].rc)) {
                owner[j] = static_cast<int32_t>(g);
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        for (ET_NEIGHBOR_INFO& l : _blks[i].neighbor) {
            if (l.nIndex >= 0 && owner[static_cast<size_t>(l.nIndex)] != owner[i]) l.nIndex = -1;
        }
    }
    // Text height is what matters for a sideways link and width for a vertical one; small pieces
    // use their longer side, since their short side says little about character size.
    auto acrossSize = [](const ET_BLOCK_INFO& b, int dir) {
        if (SmallKind(b.nAttr)) return BlockSize(b.rc);
        return (dir == 0 || dir == 2) ? b.rc.Height() : b.rc.Width();
    };
    for (size_t i = 0; i < n; ++i) {
        ET_BLOCK_INFO& b = _blks[i];
        int best = -1;
        for (int d = 0; d < 4; ++d) {
            ET_NEIGHBOR_INFO& l = b.neighbor[d];
            if (l.nIndex < 0) {
                l.fNNCS = kNoLink;
                continue;
            }
            const ET_BLOCK_INFO& nb = _blks[static_cast<size_t>(l.nIndex)];
            l.nOffset = static_cast<int32_t>(GetOffset(d, b.rc, nb.rc));
            const long s1 = acrossSize(b, d), s2 = acrossSize(nb, d);
            const long s = std::min(s1, s2), S = std::max(s1, s2);
            // A is the length that gaps are measured against. Heights 20 and 24 give 22; with
            // offset 2 and gap 6 the score is (2 + 12 + 4) / 22, about 0.82, and lower is better.
            long A = s < _min_char_size ? _min_char_size : (s + S) / 2;
            if (SmallKind(b.nAttr) && SmallKind(nb.nAttr) && std::labs(b.rc.Width() - nb.rc.Width()) <= 1 &&
                std::labs(b.rc.Height() - nb.rc.Height()) <= 1) {
                const bool flat = b.rc.Width() > 3 * b.rc.Height(), thin = b.rc.Height() > 3 * b.rc.Width();
                const bool horizontal = d == 0 || d == 2;
                // Matching small marks may lie further apart, most of all flat ones side by side
                // or thin ones stacked, as in a dashed line.
                A = ((flat && horizontal) || (thin && !horizontal)) ? A * 150 / 100 : A * 120 / 100;
            }
            A = std::max(A, 1L);
            l.fNNCS = static_cast<float>(l.nOffset + 2 * l.nSep + S - s) / static_cast<float>(A);
            // Such a link scores above 2, so if it is still the best of the four, the check below
            // clears every link of the block.
            if (A < l.nSep) l.nIndex = -1;
            if (best < 0 || l.fNNCS < b.neighbor[best].fNNCS) best = d;
        }
        if (best < 0) continue;
        const double bestScore = b.neighbor[best].fNNCS;
        if (bestScore > 2.0) {
            for (ET_NEIGHBOR_INFO& l : b.neighbor) l.nIndex = -1;
            continue;
        }
        const int o = Opposite(best);
        bool third = false;
        for (int d = 0; d < 4; ++d) {
            if (d != best && d != o && b.neighbor[d].nIndex >= 0 &&
                b.neighbor[d].fNNCS < b.neighbor[o].fNNCS) {
                third = true;
            }
        }
        // A side link better than the opposite one loosens both ratio limits. With best 0.4 and
        // side 0.7, the side link survives when the opposite scores 0.9 (ratio 1.75, limit 2) but
        // is cut when it scores 0.6 (limit 0, score above 0.5).
        const double t1 = third ? 2.0 : 0.0, t2 = third ? 4.0 : 3.0;
        for (int d = 0; d < 4; ++d) {
            ET_NEIGHBOR_INFO& l = b.neighbor[d];
            if (d == best || l.nIndex < 0) continue;
            const double score = l.fNNCS;
            // Avoids dividing by a best score of 0; a positive score then exceeds any ratio limit.
            const double ratio = bestScore > 0.0 ? score / bestScore : (score > 0.0 ? INFINITY : 0.0);
            const bool cut = d == o ? ((ratio > t2 && score > 1.0) || score > 3.0)
                                    : ((ratio > t1 && score > 0.5) || score > 1.5);
            if (cut) l.nIndex = -1;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        for (int d = 0; d < 4; ++d) {
            ET_NEIGHBOR_INFO& l = _blks[i].neighbor[d];
            // Drops a link when the neighbour has none left in the opposite direction; it need not
            // point back to this same block. The pass works in place, so a link dropped early
            // counts as missing for later blocks.
            if (l.nIndex >= 0 && _blks[static_cast<size_t>(l.nIndex)].neighbor[Opposite(d)].nIndex < 0) {
                l.nIndex = -1;
            }
        }
    }
    return true;
}

}  // namespace dslay

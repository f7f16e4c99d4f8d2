// Block merging, rule lines from strokes, candidate lines and the text lines of the analyser.
#include <algorithm>
#include <cstdlib>

#include "Layout.h"

namespace dslay {

namespace {

// MergePass stops collecting at this number, and AxisMergeBlocks then refuses the list because it
// may have been cut short.
constexpr int kMaxCandidates = 100;
// A line with 1999 blocks still takes one more, so MergeSingleBlock fills a line up to 2000.
constexpr int32_t kLineRoom = 1999;

DSRect Union(const RECT& a, const RECT& b) {
    DSRect u;
    u.UnionRect(a, b);
    return u;
}

// Whole-number ratio of the long side to the short one: 101 x 2 gives 50 and 102 x 2 gives 51, so
// only the second passes a test for more than 50. A side of 0 yields 0, which keeps a box without
// thickness from passing as a rule line.
long Aspect(long a, long b) {
    const long lo = std::min(a, b), hi = std::max(a, b);
    return lo == 0 ? 0 : hi / lo;
}

}  // namespace

// The search covers the counted part of blks, cut to the vector's real size, so a count that is
// too high cannot run past the end.
bool InCandLine(const DS_CAND_LINE& line, int32_t k) {
    const auto end = line.blks.begin() + std::min<long>(line.nCount, static_cast<long>(line.blks.size()));
    return std::find(line.blks.begin(), end, k) != end;
}

// The first class whose running average lies less than 3 from the size wins, even if a later one
// is closer. An average of 20 accepts 18 to 22; -1 tells the caller to open a new class.
int WhichClass(const std::vector<DS_CHAR_CLASS_INFO>& classes, long size) {
    for (size_t i = 0; i < classes.size(); ++i) {
        const long average = classes[i].nCount == 0 ? 0 : classes[i].nTotal / classes[i].nCount;
        if (average - 3 < size && size < average + 3) return static_cast<int>(i);
    }
    return -1;
}

// Returns the position of n, old or new. Keeping duplicates out is what lets the growing walk in
// ClusterAllNeighbors come to an end when links form a circle.
size_t AddIndexArray(std::vector<int32_t>& list, int32_t n) {
    const auto it = std::find(list.begin(), list.end(), n);
    if (it != list.end()) return static_cast<size_t>(it - list.begin());
    list.push_back(n);
    return list.size() - 1;
}

// Takes out every copy of n and keeps the order of the rest; a value that is not there changes
// nothing.
void RemoveIndexArray(std::vector<int32_t>& list, int32_t n) {
    list.erase(std::remove(list.begin(), list.end(), n), list.end());
}

// Each step works on the _blks left by the one before, so the order is fixed, and the first
// failure ends the run with that step's number. The result is in _vecTextLines, which MergeLine
// fills at the end.
int Layout::AutoLayout(uint8_t* const* rows, int width, int height, const RECT& region) {
    if (!GetCCNS(rows, width, height, region)) return 1;
    if (!EstimageCharParams()) return 2;
    if (!EstimateCharAttr()) return 3;
    if (!MergeBlocks()) return 4;
    // Links are positions in _blks, so they can be sought only after MergeBlocks has finished
    // removing entries.
    if (!GetNearNeighbor(true)) return 5;
    if (!GetNearNeighbor(false)) return 6;
    CheckNeighbor();
    if (!GetCNNCScore()) return 7;
    if (!MergeLine()) return 8;
    return 0;
}

// An exception from any of the passes, such as a failed allocation, becomes false and so code 4 in
// AutoLayout. The character sizes are estimated again because merging changed the boxes they rest
// on, and the scores follow that new estimate.
bool Layout::MergeBlocks() {
    try {
        if (!MergeBlock1() || !MergeBlock2() || !EstimageCharParams()) return false;
        GetBlocksScore();
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// C joins R: R takes their union and C's pixels, C is marked for deletion.
void Absorb(ET_BLOCK_INFO& R, ET_BLOCK_INFO& C, const DSRect& u) {
    R.rc = u;
    R.nPixel += C.nPixel;
    // Zero is not above 3, so MergeBlockPairs passes over C for the rest of the pass.
    C.nAttr = 0;
}

}  // namespace

// Passes until no pair merges: each block of attribute above 3 against the later blocks (sorted by
// top) until `past(R, C)`; `step(R, C)` merges C into R or not, and may end R's pass.
template <typename Past, typename Step>
void Layout::MergeBlockPairs(Past past, Step step) {
    // Another pass is needed because a block that grew may now reach one it was compared with
    // before. Each repeated pass has used up at least one block, so the loop ends.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t r = 0; r < _blks.size(); ++r) {
            if (_blks[r].nAttr <= 3) continue;
            for (size_t c = r + 1; c < _blks.size(); ++c) {
                ET_BLOCK_INFO& R = _blks[r];
                ET_BLOCK_INFO& C = _blks[c];
                // Breaking here is valid because later blocks start no higher than C. The order
                // survives merging: C.rc.top is not less than R.rc.top, so the union keeps R's
                // top. The test reads R anew each time, since R's bottom may have moved down.
                if (past(R, C)) break;
                if (C.nAttr <= 3) continue;
                const MergeStep done = step(R, C);
                if (done == MergeStep::Kept) continue;
                merged = true;
                if (done == MergeStep::MergedStop) break;
            }
        }
        // Removal waits for the end of the pass, as it would shift the positions that r and c
        // stand for.
        if (merged) DeleteBlocks(0);
    }
}

// Joins boxes that overlap or lie one pixel apart sideways, as long as the result still fits a
// character. A right edge of 10 meets a left edge of 11 but not one of 12.
bool Layout::MergeBlock1() {
    MergeBlockPairs([](const ET_BLOCK_INFO& R, const ET_BLOCK_INFO& C) { return C.rc.top >= R.rc.bottom; },
                    [this](ET_BLOCK_INFO& R, ET_BLOCK_INFO& C) {
                        if (!(R.rc.right + 1 >= C.rc.left && C.rc.right + 1 >= R.rc.left &&
                              C.rc.top <= R.rc.bottom + 1 && C.rc.bottom + 1 >= R.rc.top)) {
                            return MergeStep::Kept;
                        }
                        const DSRect u = Union(R.rc, C.rc);
                        // Both sides of the union are held to _max_char_size, so touching
                        // characters are not chained into a whole word.
                        if (u.Width() > _max_char_size || u.Height() > _max_char_size) return MergeStep::Kept;
                        Absorb(R, C, u);
                        SetBloackAttrEx(R);
                        return MergeStep::Merged;
                    });
    return true;
}

// The second, looser pass: boxes may be up to 2 pixels apart, but unlike MergeBlock1 it weighs the
// size or the score of the result.
bool Layout::MergeBlock2() {
    MergeBlockPairs(
        [](const ET_BLOCK_INFO& R, const ET_BLOCK_INFO& C) { return C.rc.top > R.rc.bottom + 2; },
        [this](ET_BLOCK_INFO& R, ET_BLOCK_INFO& C) {
            if (C.rc.left > R.rc.right + 2 || C.rc.right + 2 < R.rc.left || C.rc.bottom + 2 < R.rc.top)
                return MergeStep::Kept;
            const bool xOverlap = C.rc.left < R.rc.right && R.rc.left < C.rc.right;
            const bool yOverlap = C.rc.top < R.rc.bottom && R.rc.top < C.rc.bottom;
            // Boxes that are near each other only across a corner stay apart. 0..10 by 0..10 and
            // 11..15 by 11..15 are within 2 pixels but share no row or column range.
            if (!xOverlap && !yOverlap) return MergeStep::Kept;
            const DSRect u = Union(R.rc, C.rc);
            bool merge;
            // True when the boxes overlap or touch in both directions. Spans 0..10 and 6..14 have
            // widths 10 + 8 against a union of 14; spans 0..10 and 12..20 have 18 against 20 and
            // go to the stricter test.
            if (R.rc.Width() + C.rc.Width() >= u.Width() && R.rc.Height() + C.rc.Height() >= u.Height()) {
                merge = true;
            } else {
                // With an average of 20, two blocks of at most 10 on each side join without
                // further question. If any side is longer, the union has to score above 0.9.
                const long half = _ave_char_size / 2;
                const bool large = R.rc.Width() > half || R.rc.Height() > half || C.rc.Width() > half ||
                                   C.rc.Height() > half;
                merge = !large || GetBlockScore(u.Width(), u.Height()) > 0.9f;
            }
            if (!merge) return MergeStep::Kept;
            Absorb(R, C, u);
            SetBlockAttr(R);
            // Ends R's turn once a side exceeds one and a half times the largest character. With a
            // maximum of 40, a side of 60 goes on and 61 stops.
            const bool tooLarge =
                R.rc.Width() * 2 > _max_char_size * 3 || R.rc.Height() * 2 > _max_char_size * 3;
            return tooLarge ? MergeStep::MergedStop : MergeStep::Merged;
        });
    return true;
}

// Follows the links in one direction from block, growing rect and noting each piece in indices. It
// stops at a missing link, a block of another kind or a gap above _min_char_size. The blocks
// themselves are not changed, so the caller can still reject the chain.
void Layout::MergeShortLine(int direction, int attr, DSRect& rect, int32_t block, size_t& count,
                            std::vector<int32_t>& indices) const {
    int32_t cur = block;
    for (;;) {
        const int32_t next = _blks[static_cast<size_t>(cur)].neighbor[direction].nIndex;
        if (next < 0 || static_cast<size_t>(next) >= _blks.size()) return;
        const ET_BLOCK_INFO& nb = _blks[static_cast<size_t>(next)];
        // The gap is measured from the grown rect, not from the last piece. The count is bounded
        // by the number of blocks, which ends the walk if links run in a circle.
        if (!(nb.nAttr == 7 || nb.nAttr == attr) || GetSep(direction, rect, nb.rc) > _min_char_size ||
            count >= _blks.size()) {
            return;
        }
        rect.UnionRect(rect, nb.rc);
        indices.push_back(next);
        ++count;
        cur = next;
    }
}

// Turns chains of stroke pieces into single rule lines. Pieces are only marked 0 and stay in
// place, because links and the loop index still refer to positions in _blks.
bool Layout::DeleteLine() {
    for (size_t i = 0; i < _blks.size(); ++i) {
        const uint8_t attr = _blks[i].nAttr;
        if (attr != 8 && attr != 9) continue;
        DSRect rect = _blks[i].rc;
        std::vector<int32_t> chain;
        size_t count = 0;
        // Attribute 8 is followed up and down, 9 left and right. The second call continues with
        // the rect and count of the first, so both arms form one chain.
        const int first = attr == 8 ? 1 : 0, second = attr == 8 ? 3 : 2;
        MergeShortLine(first, attr, rect, static_cast<int32_t>(i), count, chain);
        MergeShortLine(second, attr, rect, static_cast<int32_t>(i), count, chain);
        // A chain that is not long and thin enough leaves its blocks as they were, since rect and
        // chain are local.
        if (Aspect(rect.Width(), rect.Height()) > 50) {
            _blks[i].rc = rect;
            _blks[i].nAttr = 2;
            for (int32_t k : chain) {
                // A circle of links can bring the starting block into its own chain, and without
                // this test its new attribute 2 would be wiped.
                if (static_cast<size_t>(k) != i) _blks[static_cast<size_t>(k)].nAttr = 0;
            }
        }
    }
    return true;
}

void Layout::MergePass(const std::vector<CSort>& hor, const std::vector<CSort>& ver) {
    std::vector<uint8_t> done(_blks.size(), 0);
    const long ave = _ave_char_size;
    // Axis 0: left and right candidates; axis 1: those above and below.
    for (int axis = 0; axis < 2; ++axis) {
        const std::vector<CSort>& keys = axis == 0 ? hor : ver;
        const int back = axis == 0 ? 0 : 1, fwd = axis == 0 ? 2 : 3;
        auto overlaps = [&](const RECT& a, const RECT& b) {
            return axis == 0 ? (a.top <= b.bottom && a.bottom >= b.top)
                             : (a.left <= b.right && a.right >= b.left);
        };
        for (size_t p = 0; p < keys.size(); ++p) {
            const int32_t bi = keys[p].nIndex;
            if (done[static_cast<size_t>(bi)]) continue;
            // A copy of the box before any merge. The forward search still measures from it after
            // the backward merge may have widened the block.
            const DSRect R = _blks[static_cast<size_t>(bi)].rc;
            if (_blks[static_cast<size_t>(bi)].nAttr == 6 &&
                _blks[static_cast<size_t>(bi)].confidence >= 60) {
                const long backGap = _blks[static_cast<size_t>(bi)].neighbor[back].nSep;
                if (backGap <= ave) {
                    std::vector<int32_t> found;
                    // Starts just before p and runs down to 0; at p = 0 the body is not entered.
                    for (size_t q = p; q-- > 0 && found.size() < kMaxCandidates;) {
                        if (keys[q].nType != 1) continue;
                        const ET_BLOCK_INFO& c = _blks[static_cast<size_t>(keys[q].nIndex)];
                        if (c.nAttr == 0) continue;
                        // A candidate either names this block as its own neighbour within the
                        // average character size, or overlaps it across the axis and lies no
                        // farther away than the block's nearest neighbour on that side.
                        if ((c.neighbor[fwd].nIndex == bi && c.neighbor[fwd].nSep <= ave) ||
                            (overlaps(c.rc, R) && GetSep(fwd, c.rc, R) <= backGap)) {
                            found.push_back(keys[q].nIndex);
                        }
                    }
                    const int n = static_cast<int>(found.size());
                    // The direction passed is the one leading from a candidate to this block,
                    // hence fwd for candidates behind it and back for those ahead.
                    axis == 0 ? HorMergeBlocks(n, fwd, found, bi) : VerMergeBlocks(n, fwd, found, bi);
                }
                const long fwdGap = _blks[static_cast<size_t>(bi)].neighbor[fwd].nSep;
                if (fwdGap <= ave) {
                    std::vector<int32_t> found;
                    for (size_t q = p + 1; q < keys.size() && found.size() < kMaxCandidates; ++q) {
                        if (keys[q].nType != 0) continue;
                        const ET_BLOCK_INFO& c = _blks[static_cast<size_t>(keys[q].nIndex)];
                        if (c.nAttr == 0) continue;
                        if ((c.neighbor[back].nIndex == bi && c.neighbor[back].nSep <= ave) ||
                            (overlaps(c.rc, R) && GetSep(back, c.rc, R) <= fwdGap)) {
                            found.push_back(keys[q].nIndex);
                        }
                    }
                    const int n = static_cast<int>(found.size());
                    axis == 0 ? HorMergeBlocks(n, back, found, bi) : VerMergeBlocks(n, back, found, bi);
                }
            }
            done[static_cast<size_t>(bi)] = 1;
        }
    }
}

bool Layout::HorMergeBlocks(int cN, int nb, const std::vector<int32_t>& list, int32_t block) {
    return AxisMergeBlocks(false, cN, nb, list, block);
}

bool Layout::VerMergeBlocks(int cN, int nb, const std::vector<int32_t>& list, int32_t block) {
    return AxisMergeBlocks(true, cN, nb, list, block);
}

// Horizontal merges compare heights and reach above or below; vertical ones widths and reach sideways.
bool Layout::AxisMergeBlocks(bool vertical, int cN, int nb, const std::vector<int32_t>& list, int32_t block) {
    // With no candidate there is nothing to join, and a full list may lack some, so a union built
    // from it could be wrong.
    if (cN == 0 || cN == kMaxCandidates) return true;
    ET_BLOCK_INFO& B = _blks[static_cast<size_t>(block)];
    ET_BLOCK_INFO& C0 = _blks[static_cast<size_t>(list[0])];
    const int far = Opposite(nb);
    // The extent at right angles to the merge direction, so one body serves both axes.
    auto across = [vertical](const DSRect& r) { return vertical ? r.Width() : r.Height(); };
    if (cN == 1) {
        // A lone candidate must be very close, of similar extent and shifted by at most 3 pixels
        // before its union is scored. With _min_char_size 12 the gap has to be below 6 and the
        // extents less than 12 apart.
        if (!(C0.neighbor[nb].nSep < _min_char_size / 2 &&
              std::labs(across(C0.rc) - across(B.rc)) < _min_char_size && GetOffset(nb, C0.rc, B.rc) <= 3)) {
            return true;
        }
        const DSRect u = Union(C0.rc, B.rc);
        if (GetBlockScore(u.Width(), u.Height()) >= 0.7f) {
            B.rc = u;
            SetBloackAttrEx(B);
            C0.nAttr = 0;
            // The block now ends where the candidate ended, so it takes over the candidate's
            // onward link.
            B.neighbor[far] = C0.neighbor[far];
        }
        return true;
    }
    DSRect u = C0.rc;
    bool whole = true;
    for (int k = 0; k < cN; ++k) {
        const ET_BLOCK_INFO& c = _blks[static_cast<size_t>(list[static_cast<size_t>(k)])];
        u.UnionRect(u, c.rc);
        if (std::labs(_ave_char_size - across(c.rc)) > _min_char_size) whole = false;
    }
    // If every candidate is about as large as an average character, they are taken as characters
    // of their own and left alone.
    if (whole) return true;
    if (vertical) {
        // The stacked pieces may reach beyond the block only if their joint extent is close to the
        // block's: up to 9 pixels of difference for widths, and less than half of _min_char_size
        // for heights.
        if ((u.left < B.rc.left || u.right > B.rc.right) && std::labs(u.Width() - B.rc.Width()) > 9)
            return true;
    } else if ((u.top < B.rc.top || u.bottom > B.rc.bottom) &&
               std::labs(u.Height() - B.rc.Height()) >= _min_char_size / 2) {
        return true;
    }
    if (GetBlockScore(u.Width(), u.Height()) > 0.6f) {
        // Here the pieces join each other and not the block. The first one takes the union and the
        // pixels, the others are marked 0, and the block's link is pointed at the survivor.
        C0.rc = u;
        SetBloackAttrEx(C0);
        B.neighbor[far].nIndex = list[0];
        for (int k = 1; k < cN; ++k) {
            ET_BLOCK_INFO& c = _blks[static_cast<size_t>(list[static_cast<size_t>(k)])];
            C0.nPixel += c.nPixel;
            c.nAttr = 0;
        }
    }
    return true;
}

// Builds the lines and copies them to _vecTextLines, then adds each block that no line took as a
// line of its own. The flag arrays must match _blks in size before BlocksToLine indexes them.
bool Layout::MergeLine() {
    _array_hor_flag.assign(_blks.size(), 0);
    _array_ver_flag.assign(_blks.size(), 0);
    const bool built = BlocksToLine();
    _score = 0;
    _vecTextLines.clear();
    for (const DS_CAND_LINE& line : _hor_candlines) {
        // The sum is cut to a whole number after every line: two lines of 2.7 give 2 and then 4,
        // not 5.
        _score = static_cast<int32_t>(_score + line.confidence);
        TextLineInfo t{line.rc,
                       static_cast<uint8_t>(GetCandLineAttr(line.rc.Width(), line.rc.Height(), 4)),
                       {},
                       line.confidence};
        for (int32_t k = 0; k < line.nCount && k < static_cast<int32_t>(line.blks.size()); ++k) {
            t.vecBlock.push_back(_blks[static_cast<size_t>(line.blks[static_cast<size_t>(k)])].rc);
        }
        _vecTextLines.push_back(std::move(t));
    }
    for (size_t i = 0; i < _blks.size(); ++i) {
        if (_array_hor_flag[i] || _array_ver_flag[i]) continue;
        const ET_BLOCK_INFO& b = _blks[i];
        // Drops leftover blocks at most 9 wide whose sides differ by more than 15 to 1. A 2 x 40
        // stroke has ratio 20 and goes, 2 x 30 has 15 and stays.
        if (b.rc.Width() > 9 || Aspect(b.rc.Width(), b.rc.Height()) <= 15) {
            _vecTextLines.push_back(TextLineInfo{b.rc, b.nAttr, {b.rc}, 0.0});
        }
    }
    // The rectangles have been copied by now. After this the indices kept in _hor_candlines refer
    // to nothing.
    _blks.clear();
    return built;
}

// Single blocks are taken in twice. Those of the first round count in the score that
// ProcessConfusedLine computes; those of the second join after scoring, and the confidence is not
// worked out again.
bool Layout::BlocksToLine() {
    if (!GenerateCandLines()) return false;
    MergeSingleBlock();
    ProcessConfusedLine();
    MergeSingleBlock();
    return true;
}

bool Layout::GenerateCandLines() {
    for (size_t i = 0; i < _blks.size(); ++i) {
        if (_array_hor_flag[i]) continue;
        std::vector<int32_t> list;
        // False means one oversized block was cut out of the links and the list emptied, so the
        // same seed is tried once more on the changed links. If that fails too, the list is empty
        // and no line is made.
        if (!ClusterAllNeighbors(static_cast<int32_t>(i), list, false)) {
            ClusterAllNeighbors(static_cast<int32_t>(i), list, false);
        }
        if (list.size() >= 2) AddCandLine(_hor_candlines, list);
    }
    return true;
}

// Collects what can be reached from the seed through the links, then sorts the sizes into classes
// to keep a block of much larger size from dragging foreign characters into a line. The seed stays
// in the list whenever the result is true.
bool Layout::ClusterAllNeighbors(int32_t seed, std::vector<int32_t>& list, bool vertical) {
    const int d1 = vertical ? 1 : 0, d2 = vertical ? 3 : 2;
    list.push_back(seed);
    // The list grows while it is walked, so the loop goes by index and reads the size each time.
    for (size_t k = 0; k < list.size(); ++k) {
        const ET_BLOCK_INFO& b = _blks[static_cast<size_t>(list[k])];
        for (int d : {d1, d2}) {
            if (b.neighbor[d].nIndex >= 0) AddIndexArray(list, b.neighbor[d].nIndex);
        }
    }
    if (list.size() == 1) return true;
    std::vector<DS_CHAR_CLASS_INFO> classes;
    std::vector<int> member(list.size());
    for (size_t k = 0; k < list.size(); ++k) {
        const long size = BlockSizeOf(list[k]);
        const int c = WhichClass(classes, size);
        if (c >= 0) {
            classes[static_cast<size_t>(c)].nTotal += static_cast<int32_t>(size);
            ++classes[static_cast<size_t>(c)].nCount;
            member[k] = c;
        } else {
            classes.push_back(DS_CHAR_CLASS_INFO{static_cast<int32_t>(size), 1});
            member[k] = static_cast<int>(classes.size()) - 1;
        }
    }
    // A class is created with one member, so the division is never by zero.
    auto average = [&](size_t c) { return classes[c].nTotal / classes[c].nCount; };
    size_t dominant = 0, large = 0;
    for (size_t c = 1; c < classes.size(); ++c) {
        if (classes[c].nCount > classes[dominant].nCount) dominant = c;
        if (average(c) > average(large)) large = c;
    }
    // Nothing is removed unless the largest class averages more than twice the most frequent one.
    // With a frequent size of 20, a class at 40 is tolerated and one at 41 is not.
    if (dominant == large || average(large) <= 2 * average(dominant)) return true;
    std::vector<int32_t> drop;
    // The seed itself is oversized: only blocks of its class stay, and the others remain free for
    // a later seed.
    if (member[0] == static_cast<int>(large)) {
        for (size_t k = 1; k < list.size(); ++k) {
            if (member[k] != static_cast<int>(large)) drop.push_back(list[k]);
        }
    } else if (classes[large].nCount == 1) {
        int32_t m = -1;
        for (size_t k = 0; k < list.size(); ++k) {
            if (member[k] == static_cast<int>(large)) m = list[k];
        }
        ET_BLOCK_INFO& mb = _blks[static_cast<size_t>(m)];
        // Cuts the block out on both sides. A neighbour's link is cleared here only if it points
        // back, so a link to some other block is kept; the loop below clears what else in the list
        // points to it.
        for (int d : {d1, d2}) {
            const int32_t other = mb.neighbor[d].nIndex;
            if (other >= 0 && _blks[static_cast<size_t>(other)].neighbor[Opposite(d)].nIndex == m) {
                _blks[static_cast<size_t>(other)].neighbor[Opposite(d)].nIndex = -1;
            }
            mb.neighbor[d].nIndex = -1;
        }
        for (size_t k = 0; k < list.size(); ++k) {
            if (list[k] == m) continue;
            for (int d : {d1, d2}) {
                ET_NEIGHBOR_INFO& l = _blks[static_cast<size_t>(list[k])].neighbor[d];
                if (l.nIndex == m) l.nIndex = -1;
            }
        }
        list.clear();
        return false;
    } else {
        for (size_t k = 0; k < list.size(); ++k) {
            if (member[k] == static_cast<int>(large)) drop.push_back(list[k]);
        }
    }
    // Removal comes last because member runs parallel to list, and erasing earlier would shift the
    // two against each other.
    for (int32_t d : drop) RemoveIndexArray(list, d);
    return true;
}

// Starts from the first block and not from an empty rectangle, so the list must not be empty.
DSRect Layout::CalcBoundRect(const std::vector<int32_t>& list) const {
    DSRect r = _blks[static_cast<size_t>(list[0])].rc;
    for (int32_t k : list) r.UnionRect(r, _blks[static_cast<size_t>(k)].rc);
    return r;
}

int Layout::AddCandLine(std::vector<DS_CAND_LINE>& lines, const std::vector<int32_t>& list) {
    DS_CAND_LINE line{};
    line.rc = CalcBoundRect(list);
    line.nCount = static_cast<int32_t>(list.size());
    line.blks = list;
    // Marks the line as unscored; GetLineScore skips a line with any other value.
    line.confidence = -1.0;
    for (int32_t k : list) _array_hor_flag[static_cast<size_t>(k)] = 1;
    lines.push_back(std::move(line));
    return 0;
}

// Gives each free block to the lines it touches or overlaps. The walk does not stop at a hit, so a
// block meeting two lines is listed in both, and a line widened by one block may reach the next.
void Layout::MergeSingleBlock() {
    for (size_t j = 0; j < _blks.size(); ++j) {
        if (_array_hor_flag[j] || _array_ver_flag[j]) continue;
        const DSRect& b = _blks[j].rc;
        for (DS_CAND_LINE& line : _hor_candlines) {
            const bool meets = b.left <= line.rc.right && line.rc.left <= b.right &&
                               b.top <= line.rc.bottom && line.rc.top <= b.bottom;
            if (!meets) continue;
            const DSRect u = Union(line.rc, b);
            if (u.Height() - line.rc.Height() > 2) continue;
            line.rc = u;
            if (line.nCount <= kLineRoom) {
                // Brings the vector to the counted length, so the new index lands exactly at
                // position nCount.
                line.blks.resize(static_cast<size_t>(line.nCount));
                line.blks.push_back(static_cast<int32_t>(j));
                ++line.nCount;
                _array_hor_flag[j] = 1;
            }
        }
    }
}

bool Layout::ProcessConfusedLine() {
    for (DS_CAND_LINE& line : _hor_candlines) GetLineScore(line, false);
    // The flags are rebuilt from the lines as they stand, so they agree with the block lists
    // before single blocks are sought again.
    std::fill(_array_hor_flag.begin(), _array_hor_flag.end(), 0);
    std::fill(_array_ver_flag.begin(), _array_ver_flag.end(), 0);
    for (const DS_CAND_LINE& line : _hor_candlines) {
        for (int32_t k = 0; k < line.nCount && k < static_cast<int32_t>(line.blks.size()); ++k) {
            _array_hor_flag[static_cast<size_t>(line.blks[static_cast<size_t>(k)])] = 1;
        }
    }
    return true;
}

// Scores a line once. Long lines of evenly placed, confident blocks score high; wide gaps and
// offsets lower the score.
void Layout::GetLineScore(DS_CAND_LINE& line, bool vertical) const {
    if (line.confidence != -1.0 || line.nCount <= 0) return;
    const int d1 = vertical ? 1 : 0, d2 = vertical ? 3 : 2;
    long nBlocks = 0, nSize = 0, nConf = 0, nSep = 0, nOffset = 0, nLinks = 0;
    float fNNCS = 0.0f;
    for (int32_t k = 0; k < line.nCount && k < static_cast<int32_t>(line.blks.size()); ++k) {
        const ET_BLOCK_INFO& b = _blks[static_cast<size_t>(line.blks[static_cast<size_t>(k)])];
        ++nBlocks;
        nSize += std::max(b.rc.Width(), b.rc.Height());
        nConf += b.confidence;
        for (int d : {d1, d2}) {
            const ET_NEIGHBOR_INFO& l = b.neighbor[d];
            // Links that leave the line do not count. Two blocks linked to each other count twice,
            // once from each end, which the division by nLinks evens out.
            if (l.nIndex < 0 || !InCandLine(line, l.nIndex)) continue;
            nSep += l.nSep;
            nOffset += l.nOffset;
            fNNCS += static_cast<float>(l.fNNCS);
            ++nLinks;
        }
    }
    const long w = line.rc.Width(), h = line.rc.Height();
    const long lo = std::min(w, h), hi = std::max(w, h);
    float ratio = 0.0f;
    // A line thinner than the smallest character would get an inflated ratio, so a block size
    // replaces its thickness. For 200 x 4 with sizes adding up to 60 over 4 links, 60 / 4 = 15 and
    // the ratio is about 13.3 instead of 50.
    if (lo >= _min_char_size && lo > 0) {
        ratio = static_cast<float>(hi) / static_cast<float>(lo);
    } else if (nLinks > 0 && nSize / nLinks > 0) {
        ratio = static_cast<float>(hi) / static_cast<float>(nSize / nLinks);
    }
    const float averSize = static_cast<float>(nSize) / static_cast<float>(nBlocks);
    float averSep = 0.0f, averOff = 0.0f, tdSize = 0.0f;
    if (nLinks > 0 && averSize > 0.0f) {
        // Dividing by the block size makes gaps and offsets comparable between small and large
        // print.
        averSep = static_cast<float>(nSep) / static_cast<float>(nLinks) / averSize;
        averOff = static_cast<float>(nOffset) / static_cast<float>(nLinks) / averSize;
        tdSize = fNNCS / static_cast<float>(nLinks);
    }
    line.nRatio = ratio;
    line.nAverSize = averSize;
    line.nAverSep = averSep;
    line.nAverOff = averOff;
    line.nTDSize = tdSize;
    line.confidence =
        ratio - averSep - averOff + static_cast<float>(nConf) / static_cast<float>(nBlocks) / 100.0f;
}

// Classes a line by width nS1 and height nS2; the first matching test decides. With _min_char_size
// 10 and _ave_char_size 20, 30 x 8 gives 7, since 8 is below 10 and 30 below 32. 40 x 8 gives 6
// for its low height, 30 x 20 gives 6 for its short width, and 60 x 20 gets def.
int Layout::GetCandLineAttr(long nS1, long nS2, int def) const {
    const long mn = _min_char_size;
    if (Aspect(nS1, nS2) > 50) return 2;
    if (nS2 < mn / 2 || nS1 < mn / 2 || ((nS2 < mn || nS1 < mn) && nS1 < 4 * nS2)) return 7;
    if (nS2 < _ave_char_size / 2 || nS1 < 2 * nS2) return 6;
    return def;
}

}  // namespace dslay

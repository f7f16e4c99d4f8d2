// Single-pass labelling over runs: one label per column of the bound for the row above.
#include "CCNAnalyzer.h"

#include <algorithm>
#include <cstring>

namespace {

// The highest bit of a byte is its leftmost pixel: column 10 is tested as row[1] & 0x20.
inline bool Ink(const uint8_t* row, long x) {
    return (row[x >> 3] & (0x80u >> (x & 7))) != 0;
}

// The first column from x on (up to end) whose pixel is `ink`; whole bytes of the other kind are passed
// over at once.
inline long RunEnd(const uint8_t* row, long x, long end, bool ink) {
    const uint8_t other = ink ? 0x00 : 0xFF;
    while (x < end) {
        // A byte is skipped only when x stands on its first column and all eight columns lie
        // before end, so the result never passes end. Other columns are tested one at a time.
        if ((x & 7) == 0 && x + 8 <= end && row[x >> 3] == other) {
            x += 8;
        } else if (Ink(row, x) != ink) {
            ++x;
        } else {
            break;
        }
    }
    return x;
}

}  // namespace

// Labels are indices into m_vecBlock. Merged components therefore stay in the list, marked
// BLOCK_SMALL, until the caller removes them; erasing one here would shift the labels still in
// use.
void LabelComponents(uint8_t* const* rows, const RECT& bound, std::vector<BlockConnect>& m_vecBlock) {
    const long left = bound.left, right = bound.right;
    if (right > left && bound.bottom > bound.top) {
        // label[x - left]: component of the run covering column x in the row above, or -1.
        std::vector<int32_t> label(static_cast<size_t>(right - left), -1);
        auto at = [&](long x) -> int32_t& { return label[static_cast<size_t>(x - left)]; };
        // Columns [from, to) without a run (-1: every byte set).
        const auto clear = [&](long from, long to) {
            // The test also keeps at(from) from being evaluated for an empty range at the right
            // edge, where it would index past the vector.
            if (to > from) std::memset(&at(from), 0xFF, static_cast<size_t>(to - from) * sizeof(int32_t));
        };
        for (long y = bound.top; y < bound.bottom; ++y) {
            const uint8_t* row = rows[y];
            // Labels before column e already belong to this row, those from e on still to the row
            // above.
            long e = left;
            long x = left;
            while (x < right) {
                x = RunEnd(row, x, right, true);
                if (x == right) break;
                const long x0 = x;
                x = RunEnd(row, x, right, false);
                const long x1 = x;
                int32_t owner = -1;
                // One extra column on each side makes diagonal contact count: a run over columns 4
                // to 6 looks at 3 to 7. Runs are at least one column apart, so x0 - 1 still holds
                // the row above.
                for (long c = std::max(left, x0 - 1); c <= std::min(right - 1, x1); ++c) {
                    const int32_t k = at(c);
                    if (k < 0 || k == owner) continue;
                    if (owner < 0) {
                        // The first component touched takes the run, and its pixels are added just
                        // this once.
                        owner = k;
                        BlockConnect& a = m_vecBlock[static_cast<size_t>(k)];
                        a.rc.left = std::min(a.rc.left, x0);
                        a.rc.right = std::max(a.rc.right, x1);
                        a.rc.bottom = y + 1;
                        a.nPixel += static_cast<int32_t>(x1 - x0);
                        continue;
                    }
                    // The lower index survives. With owner 2 and k 0, component 2 is folded into
                    // 0, and the run's pixels come along in its count.
                    const int32_t s = std::min(owner, k), d = std::max(owner, k);
                    BlockConnect& sb = m_vecBlock[static_cast<size_t>(s)];
                    BlockConnect& db = m_vecBlock[static_cast<size_t>(d)];
                    sb.rc.left = std::min(sb.rc.left, db.rc.left);
                    sb.rc.right = std::max(sb.rc.right, db.rc.right);
                    sb.rc.top = std::min(sb.rc.top, db.rc.top);
                    sb.rc.bottom = y + 1;
                    sb.nPixel += db.nPixel;
                    db.nAttr = BLOCK_SMALL;
                    // D lies within S's columns now: relabel there (this row's runs and the row above).
                    for (long r = std::max(left, sb.rc.left); r < std::min(right, sb.rc.right); ++r) {
                        if (at(r) == d) at(r) = s;
                    }
                    owner = s;
                }
                if (owner < 0) {
                    // The index is taken before push_back, so it is the position of the new entry.
                    owner = static_cast<int32_t>(m_vecBlock.size());
                    m_vecBlock.push_back(BlockConnect{RECT{x0, y, x1, y + 1}, static_cast<int32_t>(x1 - x0),
                                                      BLOCK_UNKNOW, static_cast<int32_t>(x0),
                                                      static_cast<int32_t>(y)});
                }
                // Clearing waits until the run has been matched, because the matching reads the
                // old labels from x0 - 1 on.
                clear(e, x0);
                // The end is formed from x1 - 1, since at(x1) would be out of range for a run that
                // reaches the right edge.
                std::fill(&at(x0), &at(x1 - 1) + 1, owner);
                e = x1;
                // The column at x1 is already known to be blank, or is the right edge.
                ++x;
            }
            clear(e, right);
        }
    }
}

// Accepts only one-bit rows and ignores the three unnamed numbers. An empty bound adds no
// component and still returns true.
bool CCCNAnalyzer::Analyse(uint8_t* const* rows, int, int, int bitcount, const RECT& bound) {
    if (bitcount != 1 || rows == nullptr) return false;
    LabelComponents(rows, bound, m_vecBlock);
    RemoveBlock(BLOCK_SMALL);
    return true;
}

void CCCNAnalyzer::RemoveBlock(int attr) {
    std::vector<BlockConnect> kept;
    kept.reserve(m_vecBlock.size());
    for (const BlockConnect& b : m_vecBlock) {
        // The size test applies whatever the attribute, so a line one pixel high is dropped
        // however long it is.
        if (b.nAttr != attr && b.rc.right - b.rc.left >= 2 && b.rc.bottom - b.rc.top >= 2) kept.push_back(b);
    }
    // Survivors keep their order but move to new positions, so labels given out during the pass no
    // longer match.
    m_vecBlock.swap(kept);
}

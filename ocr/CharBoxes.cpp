// Character boxes from the recogniser's steps: midpoints between steps, snapped to component edges,
// then tightened against the ink of the bilevel page.
#include <algorithm>
#include <cstdlib>

#include "CCNAnalyzer.h"
#include "LayoutScale.h"
#include "MainProcess.h"

namespace {

// Punctuation narrower than its line height. estimate_char_pos_mid2lr moves the left edge of these
// in by h / 5, and estimate_char_pos_left2right gives them a width of h / 3.
bool NarrowedOnLeft(wchar_t c) {
    static const wchar_t kSet[] = {0x3001, 0x3002, 0xFF08, 0xFF09, 0xFF0C, L'<', L',',
                                   L'-',   L'.',   0x201C, 0x201D, L'(',   L')', L':',
                                   L'>',   0x300A, 0x300B, 0x3014, 0x3015};
    return std::find(std::begin(kSet), std::end(kSet), c) != std::end(kSet);
}

}  // namespace

// Appends to rects, so entries already there stay. The line is cut to the page before the
// analysis, and an empty page adds nothing. The result is true in either case, so it tells the
// caller nothing about what was found.
bool MainProcess::get_possible_segpos(const RECT& rect, std::vector<RECT>& rects) const {
    if (_image_bin.IsEmpty()) return true;
    const RECT bound{std::max(0L, rect.left), std::max(0L, rect.top),
                     std::min<long>(_image_bin.GetWidth(), rect.right),
                     std::min<long>(_image_bin.GetHeight(), rect.bottom)};
    CCCNAnalyzer analyser;
    analyser.Analyse(_image_bin.m_lpLine, _image_bin.GetWidth(), _image_bin.GetHeight(), 1, bound);
    for (const BlockConnect& c : analyser.m_vecBlock) {
        // Right and bottom are exclusive, so this keeps pieces at least 5 wide and 10 high.
        // Specks, dots and flat strokes give no snapping edges.
        if (c.rc.right - c.rc.left > 4 && c.rc.bottom - c.rc.top > 9) rects.push_back(c.rc);
    }
    return true;
}

// Shrinks each box to the union of the components whose centres lie in it. Runs late in
// finish_char_pos, when the boxes have been kept apart, so that a component counts for one
// character.
void MainProcess::fit_boxes_to_glyphs(const RECT& line, std::vector<RECT>& boxes) const {
    if (_image_bin.IsEmpty() || boxes.empty()) return;
    const RECT bound{std::max(0L, line.left), std::max(0L, line.top),
                     std::min<long>(_image_bin.GetWidth(), line.right),
                     std::min<long>(_image_bin.GetHeight(), line.bottom)};
    if (bound.right <= bound.left || bound.bottom <= bound.top) return;
    CCCNAnalyzer analyser;
    analyser.Analyse(_image_bin.m_lpLine, _image_bin.GetWidth(), _image_bin.GetHeight(), 1, bound);
    for (RECT& box : boxes) {
        RECT ink{0, 0, 0, 0};
        bool any = false;
        for (const BlockConnect& c : analyser.m_vecBlock) {
            // The centre decides ownership: a component that straddles two adjoining boxes goes to
            // the one holding its midpoint, not to both.
            const long cx = (c.rc.left + c.rc.right) / 2, cy = (c.rc.top + c.rc.bottom) / 2;
            if (cx < box.left || cx >= box.right || cy < box.top || cy >= box.bottom) continue;
            ink = any ? RECT{std::min(ink.left, c.rc.left), std::min(ink.top, c.rc.top),
                             std::max(ink.right, c.rc.right), std::max(ink.bottom, c.rc.bottom)}
                      : c.rc;
            any = true;
        }
        // A space, or a character whose ink has its centre elsewhere, keeps the box it came with.
        if (!any) continue;
        // Sideways the box can only shrink, so neighbours stay apart; top and bottom follow the
        // ink even outside the box. Box 100..130 with ink 95..128 becomes 100..128.
        box = RECT{std::max(ink.left, box.left), ink.top, std::min(ink.right, box.right), ink.bottom};
    }
}

// Replaces the boxes by whole pieces of ink when there are exactly as many pieces as characters
// that are not spaces. It is all or nothing: each check returns before the first box is written,
// so a mismatch leaves the earlier estimate in force.
void MainProcess::boxes_from_pieces(const std::wstring& text, const RECT& line,
                                    std::vector<RECT>& boxes) const {
    // Ordinary type keeps the boxes of its steps: its letters touch and JPEG specks break the count.
    if (_image_bin.IsEmpty() || boxes.size() != text.size() ||
        line.bottom - line.top <= LayoutScale::kLargestSize)
        return;
    size_t letters = 0;
    for (wchar_t c : text) {
        if (c >= 0x2E80) return;  // ideographs and full-width forms have pieces of their own
        letters += c != L' ';
    }
    const RECT bound{std::max(0L, line.left), std::max(0L, line.top),
                     std::min<long>(_image_bin.GetWidth(), line.right),
                     std::min<long>(_image_bin.GetHeight(), line.bottom)};
    if (letters == 0 || bound.right <= bound.left || bound.bottom <= bound.top) return;
    CCCNAnalyzer analyser;
    analyser.Analyse(_image_bin.m_lpLine, _image_bin.GetWidth(), _image_bin.GetHeight(), 1, bound);
    std::vector<RECT> pieces;
    for (const BlockConnect& c : analyser.m_vecBlock) pieces.push_back(c.rc);
    // With the pieces in order of their left edges, a new one need only be compared with the last
    // merged piece, whose left edge is never to the right of its own.
    std::sort(pieces.begin(), pieces.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
    // Components sharing most of the narrower one's columns are one piece: an i with its dot, a colon; a y
    // and the stop under its tail are two.
    std::vector<RECT> merged;
    for (const RECT& r : pieces) {
        // Negative when a gap separates the two, which can never pass the test below. A stem
        // 10..14 and its dot 10..14 share 4 of 4 columns and merge; a y at 20..40 and a stop at
        // 38..43 share 2 of 5 and stay apart.
        const long shared = merged.empty() ? 0 : std::min(r.right, merged.back().right) - r.left;
        const long narrower =
            merged.empty() ? 0 : std::min(r.right - r.left, merged.back().right - merged.back().left);
        if (!merged.empty() && 2 * shared > narrower) {
            RECT& m = merged.back();
            m = RECT{m.left, std::min(m.top, r.top), std::max(m.right, r.right),
                     std::max(m.bottom, r.bottom)};
        } else {
            merged.push_back(r);
        }
    }
    // Touching letters give too few pieces and broken ones too many. Past this line k cannot run
    // beyond merged, since each character other than a space takes one piece.
    if (merged.size() != letters) return;
    // A space lies in the gap between the pieces around it.
    size_t k = 0;
    long last = bound.left;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L' ') {
            boxes[i] = merged[k++];
        } else {
            // A trailing space reaches to the end of the line. The maximum with last keeps the
            // width from going negative where pieces overlap. Of two spaces in a gap 50..70 the
            // first gets 50..70 and the second the empty 70..70.
            const long right = std::max(last, k < merged.size() ? merged[k].left : bound.right);
            boxes[i] = RECT{last, boxes[i].top, right, boxes[i].bottom};
        }
        last = std::max(last, boxes[i].right);
    }
}

namespace {

// ASCII digits only. The callers cap their width at 0.6 of the line height, as digits are narrower
// than ideographs.
bool Digit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Right snap: the right edge in [b.left, b.right) nearest b.right, below `limit` away (first on ties).
void SnapRight(const std::vector<RECT>& er, RECT& b, long limit) {
    const RECT* best = nullptr;
    for (const RECT& e : er) {
        // Edges at or beyond b.right are passed over, so the snap only narrows. With b at 100..140
        // and limit 8, edges 125, 134 and 140 give 134: 125 is too far and 140 is not below the
        // right edge.
        if (e.right < b.left || e.right >= b.right || std::labs(b.right - e.right) >= limit) continue;
        if (!best || std::labs(b.right - e.right) < std::labs(b.right - best->right)) best = &e;
    }
    // An edge equal to b.left would leave a box without width.
    if (best && best->right != b.left) b.right = best->right;
}

// Wide box: its right edge back to the largest right edge in [min(left + h, wb - 1), right].
bool NarrowWide(const std::vector<RECT>& er, RECT& b, long h, long wb) {
    // True means that the box was wide, not that it was changed; estimate_char_pos_left2right runs
    // its own search only on false.
    if (!(static_cast<double>(b.right - b.left) > 0.8 * static_cast<double>(h))) return false;
    // For h = 40 and a box 100..160 the limit is 140, so of the edges 138, 150 and 158 the last is
    // taken. A box between 0.8 h and h wide normally has its limit beyond its right edge and stays
    // as it is.
    const long lim = std::min(b.left + h, wb - 1);
    long found = 0;
    for (const RECT& e : er) {
        // er is sorted by right edge, so the last match is the largest.
        if (e.right >= lim && e.right <= b.right) found = e.right;
    }
    if (found != 0) b.right = found;
    return true;
}

// Left snap: the left edge of a rectangle spanning b.left nearest it, below `limit` away.
void SnapLeft(const std::vector<RECT>& el, RECT& b, long limit) {
    const RECT* best = nullptr;
    for (const RECT& e : el) {
        // The rectangle must reach across b.left, meaning that the estimate cut through a piece of
        // ink. The edge therefore moves left or not at all; an overlap with the previous box that
        // this causes is removed in adjust_left.
        if (!(e.left <= b.left && b.left <= e.right) || std::labs(b.left - e.left) >= limit) continue;
        if (!best || std::labs(b.left - e.left) < std::labs(b.left - best->left)) best = &e;
    }
    if (best) b.left = best->left;
}

}  // namespace

// Shared first step of the three estimators. On success edges holds at least one clamped step and
// two non-empty edge lists, which the callers rely on when they read the first and last elements
// without a check. On false the estimators return before adding any character.
bool MainProcess::prepare_char_pos(const std::wstring& text, const RECT& rect,
                                   const std::vector<RECT>& blocks, const std::vector<int>& raw_steps,
                                   CharEdges& edges) const {
    if (blocks.empty() || raw_steps.empty() || _image_bin.IsEmpty()) return false;
    const long wb = _image_bin.GetWidth();
    // Text and steps may differ in length; the surplus of either is dropped, and the callers cut
    // the text to the same n.
    const size_t n = std::min(text.size(), raw_steps.size());
    if (n == 0) return false;
    // Steps outside the line or the page are clamped to both.
    const long lo = std::max(rect.left, 0L), hi = std::min(rect.right, wb - 1);
    // The line lies wholly beside the page, and there is no range to clamp the steps to.
    if (hi < lo) return false;
    edges.width = wb;
    edges.steps.resize(n);
    for (size_t i = 0; i < n; ++i)
        edges.steps[i] = std::min(std::max(static_cast<long>(raw_steps[i]), lo), hi);
    get_possible_segpos(rect, edges.el);
    // The caller's blocks join the components found here. Both lists hold the same rectangles, el
    // in order of left edges and er of right edges; the searches that keep their last match as the
    // largest depend on that order.
    edges.el.insert(edges.el.end(), blocks.begin(), blocks.end());
    edges.er = edges.el;
    std::sort(edges.el.begin(), edges.el.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
    std::sort(edges.er.begin(), edges.er.end(),
              [](const RECT& a, const RECT& b) { return a.right < b.right; });
    return true;
}

// Common last step of the estimators; text must have at least as many characters as there are
// boxes. The order matters: top and bottom come first because the box height then bounds the width
// in the next three steps, and boxes_from_pieces comes last because it overrides the rest when its
// count fits.
void MainProcess::finish_char_pos(const std::wstring& text, const RECT& line, const std::vector<RECT>& el,
                                  const std::vector<RECT>& er, std::vector<RECT>& boxes,
                                  std::vector<DS_CHAR_INFO>& chars) const {
    adjust_top_bottom(boxes);
    adjust_right(er, boxes);
    adjust_left(el, boxes);
    adjust_char_pos(boxes);
    fit_boxes_to_glyphs(line, boxes);
    boxes_from_pieces(text, line, boxes);
    for (size_t i = 0; i < boxes.size(); ++i)
        chars.push_back(DS_CHAR_INFO{static_cast<uint16_t>(text[i]), boxes[i]});
}

// Treats the steps as character centres, with box edges halfway between neighbours: steps 100, 140
// and 180 give the middle character 120..160. The outer edges lie half a line height beyond the
// first and last step, limited by the outermost known edges and the page.
bool MainProcess::estimate_char_pos_mid2lr(const std::wstring& text, const RECT& rect,
                                           const std::vector<RECT>& blocks, const std::vector<int>& raw_steps,
                                           std::vector<DS_CHAR_INFO>& chars) const {
    CharEdges edges;
    if (!prepare_char_pos(text, rect, blocks, raw_steps, edges)) return false;
    const std::vector<long>& s = edges.steps;
    const size_t n = s.size();
    const long wb = edges.width, h = rect.bottom - rect.top;
    const long first_left = std::max(s[0] - h / 2, std::max(edges.el.front().left, 0L));
    const long last_right = std::min({wb - 1, edges.er.back().right, s[n - 1] + h / 2});
    std::vector<RECT> boxes(n);
    for (size_t i = 0; i < n; ++i) {
        RECT b{i == 0 ? first_left : (s[i - 1] + s[i]) / 2, rect.top,
               i + 1 == n ? last_right : (s[i] + s[i + 1]) / 2, rect.bottom};
        const wchar_t c = text[i];
        // Skipped when the box is no wider than h / 5, since the shift would then empty it.
        if (NarrowedOnLeft(c) && b.left + h / 5 < b.right) b.left += h / 5;
        if (Digit(c)) b.right = std::min(b.right, b.left + static_cast<long>(0.6 * h));
        // The last box has no neighbour to be cut from, and its right edge is already held to the
        // largest edge in er.
        if (i + 1 < n) SnapRight(edges.er, b, static_cast<long>(0.2 * h));
        NarrowWide(edges.er, b, h, wb);
        // 0x4E00 is a single long horizontal stroke, so the estimate may fall far inside it; the
        // snap may then go back by up to 0.9 h instead of 0.2 h.
        if (i > 0) SnapLeft(edges.el, b, static_cast<long>((c == 0x4E00 ? 0.9 : 0.2) * h));
        boxes[i] = b;
    }
    finish_char_pos(text.substr(0, n), rect, edges.el, edges.er, boxes, chars);
    return true;
}

// Treats the steps as right edges, so a box runs from the previous step to its own. The first box
// starts at most one line height before its step, and the last gets two pixels more, within the
// page.
bool MainProcess::estimate_char_pos(const std::wstring& text, const RECT& rect,
                                    const std::vector<RECT>& blocks, const std::vector<int>& raw_steps,
                                    std::vector<DS_CHAR_INFO>& chars) const {
    CharEdges edges;
    if (!prepare_char_pos(text, rect, blocks, raw_steps, edges)) return false;
    const std::vector<long>& s = edges.steps;
    const size_t n = s.size();
    const long wb = edges.width, h = rect.bottom - rect.top;
    const long first_left = std::max(s[0] - h, std::max(edges.el.front().left, 0L));
    const long last_right = std::min(wb - 1, s[n - 1] + 2);
    // The steps are right edges; boxes are made from the last character to the first.
    std::vector<RECT> boxes(n);
    for (size_t i = n; i-- > 0;) {
        RECT b{i == 0 ? first_left : s[i - 1], rect.top, i + 1 == n ? last_right : s[i], rect.bottom};
        if (i > 0) {
            const RECT* best = nullptr;
            for (const RECT& e : edges.el) {
                // The left edge moves only to the right here, to the nearest edge less than 10
                // pixels on, which drops the blank strip after the previous character.
                if (e.left <= b.left || e.left >= b.right || e.left - b.left >= 10) continue;
                if (!best || e.left - b.left < best->left - b.left) best = &e;
            }
            if (best) b.left = best->left;
        }
        // Too wide for one character: look for a left edge that brings the width near h. For h =
        // 40 and a box 100..160, a is 120 and half is 140; edges 112, 118 and 130 give 118, and if
        // only 130 is there it is taken by the second search.
        if (static_cast<double>(b.right - b.left) > 0.8 * static_cast<double>(h)) {
            const long a = std::max(b.right - h, 0L), half = std::max(b.right - h / 2, 0L);
            long largest = -1;
            for (const RECT& e : edges.el) {
                if (e.left >= b.left && e.left <= a) largest = e.left;
            }
            if (largest >= 0) {
                b.left = largest;
            } else {
                // When the box is narrower than h, a lies left of b.left, so this search may also
                // widen the box; adjust_left separates it from its predecessor again.
                const auto first = std::find_if(edges.el.begin(), edges.el.end(),
                                                [&](const RECT& e) { return e.left >= a && e.left <= half; });
                if (first != edges.el.end() && first->left != 0) b.left = first->left;
            }
        }
        if (i + 1 < n) {
            const RECT* best = nullptr;
            for (const RECT& e : edges.er) {
                // Unlike SnapRight this may move the edge either way, but only to a rectangle that
                // overlaps the box.
                if (!(e.left < b.right && e.right > b.left) || std::labs(e.right - b.right) >= 10) continue;
                if (!best || std::labs(e.right - b.right) < std::labs(best->right - b.right)) best = &e;
            }
            if (best) b.right = best->right;
        }
        boxes[i] = b;
    }
    finish_char_pos(text.substr(0, n), rect, edges.el, edges.er, boxes, chars);
    return true;
}

// Treats the steps as left edges. A box ends at the next step or one line height on, whichever
// comes first, so a wide gap after a character does not become part of it.
bool MainProcess::estimate_char_pos_left2right(const std::wstring& text, const RECT& rect,
                                               const std::vector<RECT>& blocks,
                                               const std::vector<int>& raw_steps,
                                               std::vector<DS_CHAR_INFO>& chars) const {
    CharEdges edges;
    if (!prepare_char_pos(text, rect, blocks, raw_steps, edges)) return false;
    const std::vector<long>& s = edges.steps;
    const size_t n = s.size();
    const long wb = edges.width, h = rect.bottom - rect.top;
    const long first_left = std::max(s[0] - 4, 0L);
    const long last_right = std::min({wb - 1, edges.er.back().right, s[n - 1] + h});
    // The steps are left edges.
    std::vector<RECT> boxes(n);
    for (size_t i = 0; i < n; ++i) {
        RECT b{i == 0 ? first_left : s[i], rect.top, 0, rect.bottom};
        b.right = i + 1 == n ? last_right : std::min(b.left + h, s[i + 1]);
        const wchar_t c = text[i];
        if (NarrowedOnLeft(c)) b.right = b.left + h / 3;
        if (Digit(c)) b.right = std::min(b.right, b.left + static_cast<long>(0.6 * h));
        if (i + 1 < n) SnapRight(edges.er, b, static_cast<long>(0.5 * h));
        // For a box that is not wide, a rectangle ending between h / 2 and h from the left sets
        // the right edge, even beyond the next step. With h = 40 and a box 100..125 the range is
        // 120..140, and a rectangle ending at 133 gives 100..133. The search follows el, so the
        // leftmost such rectangle wins.
        if (!NarrowWide(edges.er, b, h, wb)) {
            const long from = std::min(b.left + h / 2, wb - 1), to = std::min(b.left + h, wb - 1);
            const auto first = std::find_if(edges.el.begin(), edges.el.end(),
                                            [&](const RECT& e) { return e.right >= from && e.right <= to; });
            if (first != edges.el.end() && first->right != 0) b.right = first->right;
        }
        if (i > 0) SnapLeft(edges.el, b, static_cast<long>((c == 0x4E00 ? 0.9 : 0.5) * h));
        boxes[i] = b;
    }
    finish_char_pos(text.substr(0, n), rect, edges.el, edges.er, boxes, chars);
    return true;
}

namespace {

// Black pixels of row y in [x0, x1) or of column x in [y0, y1), inside the image.
long RowInk(const MImage& bin, long y, long x0, long x1) {
    // Rows off the image count as blank. adjust_top_bottom needs this, because it starts its
    // search at the exclusive bottom, which can equal the image height.
    if (y < 0 || y >= bin.GetHeight()) return 0;
    long n = 0;
    for (long x = std::max(0L, x0); x < std::min<long>(x1, bin.GetWidth()); ++x)
        n += (bin.m_lpLine[y][x >> 3] >> (7 - (x & 7))) & 1;
    return n;
}

// The leftmost pixel of a byte is its highest bit: column 10 is in byte 1, shifted down by 5.
long ColumnInk(const MImage& bin, long x, long y0, long y1) {
    if (x < 0 || x >= bin.GetWidth()) return 0;
    long n = 0;
    for (long y = std::max(0L, y0); y < std::min<long>(y1, bin.GetHeight()); ++y)
        n += (bin.m_lpLine[y][x >> 3] >> (7 - (x & 7))) & 1;
    return n;
}

}  // namespace

// Moves top and bottom to the ink within the box's columns. A box with no ink keeps both.
bool MainProcess::adjust_top_bottom(std::vector<RECT>& boxes) const {
    const long hb = _image_bin.GetHeight();
    for (RECT& b : boxes) {
        for (long y = b.top; y < b.bottom; ++y) {
            // Two pixels are asked for at the top, so a single speck above the character does not
            // hold the edge up; at the bottom one is enough.
            if (RowInk(_image_bin, y, b.left, b.right) >= 2) {
                b.top = y;
                break;
            }
        }
        for (long y = b.bottom; y > b.top; --y) {
            if (RowInk(_image_bin, y, b.left, b.right) >= 1) {
                // Bottom is exclusive, so this leaves two rows below the last ink row: ink ending
                // in row 50 gives 53, within the page.
                b.bottom = std::min(y + 3, hb - 1);
                break;
            }
        }
    }
    return true;
}

// Widens boxes to the farthest right edge that lies short of both the next box and a square's
// width. With left 100, height 40, right 120 and the next box at 136, edges 128, 135 and 138 give
// 135.
bool MainProcess::adjust_right(const std::vector<RECT>& er, std::vector<RECT>& boxes) const {
    const long wb = _image_bin.GetWidth();
    for (size_t i = 0; i < boxes.size(); ++i) {
        RECT& b = boxes[i];
        const long lim =
            std::min(b.left + (b.bottom - b.top), i + 1 < boxes.size() ? boxes[i + 1].left : wb - 1);
        long best = -1;
        for (const RECT& e : er) {
            if (e.right > b.right && e.right < lim && (best < 0 || e.right - b.right > best - b.right))
                best = e.right;
        }
        if (best >= 0 && best != b.left) b.right = best;
    }
    return true;
}

// First pushes left edges out of the preceding boxes, then looks for a better left edge for each
// box. Right edges are not touched, so a predecessor's right is a fixed bound throughout.
bool MainProcess::adjust_left(const std::vector<RECT>& el, std::vector<RECT>& boxes) const {
    for (size_t i = 1; i < boxes.size(); ++i) {
        if (boxes[i].left < boxes[i - 1].right) boxes[i].left = boxes[i - 1].right;
    }
    for (size_t i = 1; i < boxes.size(); ++i) {
        RECT& b = boxes[i];
        const long L = b.left, rr = b.right, hh = b.bottom - b.top;
        // A box may grow left up to its predecessor, but not beyond the width of its height. With
        // the predecessor ending at 100, L = 120, rr = 135 and hh = 40, edges 104 and 112 give
        // 104.
        const long lo = std::max(boxes[i - 1].right, rr - hh);
        long best = -1;
        for (const RECT& e : el) {
            if (e.left > lo && e.left < L && (best < 0 || L - e.left > L - best)) best = e.left;
        }
        if (best >= 0) {
            b.left = best;
            continue;
        }
        // Nothing to widen to, so only a box wider than 0.9 of its height goes on, to be narrowed.
        if (!(static_cast<double>(rr - L) > 0.9 * hh)) continue;
        const long a = std::max(rr - hh, 0L);
        long last = 0;
        for (const RECT& e : el) {
            // The largest left edge that still leaves the box at least as wide as high; el is
            // sorted, so the last match is it. Zero stands for none found.
            if (e.left >= L && e.left <= a) last = e.left;
        }
        if (last != 0) {
            b.left = last;
            continue;
        }
        const long bb = std::max(rr - hh / 2, 0L);
        const auto first =
            std::find_if(el.begin(), el.end(), [&](const RECT& e) { return e.left >= a && e.left <= bb; });
        if (first != el.end() && first->left != 0) {
            b.left = first->left;
            continue;
        }
        // Last resort without an edge to go by: a box 100..200 of height 40 becomes 160..200. Low
        // boxes, such as those of dashes, are left alone.
        if (rr - L > 2 * hh && hh > 15) b.left = std::max(rr - hh, 0L);
    }
    // The search between a and b may reach left of the predecessor: keep the boxes apart.
    for (size_t i = 1; i < boxes.size(); ++i) {
        if (boxes[i].left < boxes[i - 1].right) boxes[i].left = boxes[i - 1].right;
    }
    if (!boxes.empty()) {
        RECT& b = boxes[0];
        // The first box has no predecessor, so only its height bounds the growth. When it is
        // already wider than high, lo equals its left edge and no edge can match.
        const long lo = std::min(std::max(b.right - (b.bottom - b.top), 0L), b.left);
        long best = -1;
        for (const RECT& e : el) {
            if (e.left > lo && e.left < b.left && (best < 0 || b.left - e.left > b.left - best))
                best = e.left;
        }
        if (best >= 0) b.left = best;
    }
    return true;
}

// Works on the pixels themselves rather than on rectangle edges. The last box is left out because
// the search to the right is bounded by the next box.
bool MainProcess::adjust_char_pos(std::vector<RECT>& boxes) const {
    for (size_t i = 0; i + 1 < boxes.size(); ++i) {
        // Both searches use the extents from before this step, so moving the left edge does not
        // shift the limit for the right one.
        const RECT start = boxes[i];
        for (long x = start.left; x < start.right; ++x) {
            if (ColumnInk(_image_bin, x, start.top, start.bottom) >= 1) {
                boxes[i].left = x;
                break;
            }
        }
        const long lim =
            std::min(start.left + static_cast<long>(1.2 * static_cast<double>(start.bottom - start.top)),
                     boxes[i + 1].left);
        if (start.right >= lim) continue;
        for (long x = start.right; x < lim; ++x) {
            // Grows the box through ink that continues past its right edge, up to the first column
            // with at most one black pixel. If there is none before the limit, the right edge
            // stays.
            if (ColumnInk(_image_bin, x, start.top, start.bottom) <= 1) {
                boxes[i].right = x;
                break;
            }
        }
    }
    return true;
}

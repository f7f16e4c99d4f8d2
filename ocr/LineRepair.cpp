// Repair of the analyser's lines: joining pieces of one line, absorbing punctuation and small pieces,
// rebuilding lines from rows, dropping contained lines and refitting bottom edges.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "MainProcess.h"

namespace {

// Zero width marks a line as merged away. The passes below set right to left instead of erasing,
// which keeps indexes and references valid until Compact runs at their end.
bool Removed(const RECT& r) {
    return r.left == r.right;
}

// Equal edges count as inside, so two identical rectangles contain each other; callers that drop
// contained lines must skip those already dropped or both would go.
bool Contains(const RECT& t, const RECT& s) {
    return t.left <= s.left && t.top <= s.top && s.right <= t.right && s.bottom <= t.bottom;
}

// Difference of the edges without the extra 1 that overlap_ratio adds for inclusive rows.
int32_t Height32(const RECT& r) {
    return static_cast<int32_t>(r.bottom - r.top);
}

void Compact(std::vector<REGION_INFO>& lines) {
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [](const REGION_INFO& l) { return Removed(l.region); }),
        lines.end());
}

bool ByLeft(const RECT& a, const RECT& b) {
    return a.left < b.left;
}

bool LineByLeft(const REGION_INFO& a, const REGION_INFO& b) {
    return a.region.left < b.region.left;
}

bool LineByTop(const REGION_INFO& a, const REGION_INFO& b) {
    return a.region.top < b.region.top;
}

// Starts from an inverted rectangle that the first member replaces. An empty list would return it
// inverted, so the caller rules that out first.
RECT Bound(const std::vector<RECT>& rects, long width, long height) {
    RECT r{width, height, 0, 0};
    for (const RECT& p : rects) {
        r.left = std::min(r.left, p.left);
        r.top = std::min(r.top, p.top);
        r.right = std::max(r.right, p.right);
        r.bottom = std::max(r.bottom, p.bottom);
    }
    return r;
}

// Two pieces of one row: the overlap covers most of the shorter one (a word without ascenders or
// descenders beside a piece with both) and over half of the taller one (not a row grown over a slant).
bool OneRow(const REGION_INFO& a, const REGION_INFO& b) {
    const long ov = std::min(a.region.bottom, b.region.bottom) - std::max(a.region.top, b.region.top);
    const int32_t shorter = std::min(Height32(a.region), Height32(b.region));
    const int32_t taller = std::max(Height32(a.region), Height32(b.region));
    if (ov <= 0 || shorter <= 0) return false;
    // Heights 20 and 30 with 20 rows in common pass (limits 13 and 16.5); heights 20 and 40 with
    // the same overlap fail, as 20 is below 22.
    return static_cast<double>(ov) >= 0.65 * shorter && static_cast<double>(ov) >= 0.55 * taller;
}

// A flat piece (a stroke such as 一 or 二, the top of 高, a dash) at most half as tall as a piece of its
// row, most of it within that piece's height and no further from it than that height: one row, though it
// covers little of the row's height.
bool InsideRowBand(const REGION_INFO& a, const REGION_INFO& b, int32_t gap) {
    const bool a_flat = Height32(a.region) <= Height32(b.region);
    const RECT& flat = a_flat ? a.region : b.region;
    const RECT& tall = a_flat ? b.region : a.region;
    const long ov = std::min(flat.bottom, tall.bottom) - std::max(flat.top, tall.top);
    // A dash 10 high beside a piece 60 high needs at least 6.5 common rows and a gap of at most
    // 60.
    return 2 * Height32(flat) <= Height32(tall) && static_cast<double>(ov) >= 0.65 * Height32(flat) &&
           gap <= Height32(tall);
}

struct Gutter {
    long left, right;  // the first blank column and the first column with ink after it
};

// Rows among pieces (sorted here by top): a piece starts a new row unless it shares half of its height (or of
// the row's last piece) with that piece. The two dots of a colon beside a word are one row with it.
int DistinctRows(std::vector<RECT>& pieces) {
    std::sort(pieces.begin(), pieces.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
    int rows = 0;
    const RECT* last = nullptr;
    for (const RECT& p : pieces) {
        const bool new_row = !last || MainProcess::overlap_ratio(*last, p) < 0.5f;
        rows += new_row;
        // The piece reaching lowest stands for the row. With a word on rows 0 to 40 and dots at 10
        // to 15 and 30 to 35, both dots are compared with the word; moving on to the first dot
        // would make the second a new row.
        if (new_row || p.bottom > last->bottom) last = &p;
    }
    return rows;
}

// Column gutters of the page: runs of at least 50 columns that no piece of body height covers, with
// pieces on both sides on at least two distinct rows. Taller pieces (a title across the columns) do not
// count.
std::vector<Gutter> ColumnGutters(const std::vector<REGION_INFO>& pieces, double* body_height = nullptr) {
    // Heights weighted by width: the height of most of the page's line length.
    std::vector<std::pair<int32_t, long>> heights;
    long length = 0;
    for (const REGION_INFO& p : pieces) {
        // Lines marked as removed are skipped, and so is a negative left edge, because left is
        // used as an index into cover below.
        if (p.region.right <= p.region.left || p.region.left < 0) continue;
        heights.emplace_back(Height32(p.region), p.region.right - p.region.left + 1);
        length += heights.back().second;
    }
    // With fewer than 4 pieces no gutter is reported and body_height is not written, so the
    // caller's starting value stands.
    if (heights.size() < 4) return {};
    std::sort(heights.begin(), heights.end());
    double tallest = 0;
    long run = 0;
    for (const auto& [h, w] : heights) {
        run += w;
        // The weighted median: heights 20, 30 and 90 with widths 100, 500 and 300 reach half of
        // 900 at height 30. The limit becomes 45, and the piece of height 90 is left out of the
        // body.
        if (2 * run >= length) {
            tallest = 1.5 * h;
            if (body_height) *body_height = tallest;
            break;
        }
    }
    std::vector<const REGION_INFO*> body;
    long x_end = 0;
    for (const REGION_INFO& p : pieces) {
        if (p.region.right <= p.region.left || p.region.left < 0 || Height32(p.region) > tallest) continue;
        body.push_back(&p);
        x_end = std::max(x_end, p.region.right + 1);
    }
    // One entry more than the columns, because a piece ending in the last column writes its
    // decrement at x_end.
    std::vector<int> cover(static_cast<size_t>(x_end) + 1, 0);
    for (const REGION_INFO* p : body) {
        // Marks where coverage starts and where it has ended; the running sum in depth is then the
        // number of pieces over a column, without visiting each column of each piece.
        ++cover[static_cast<size_t>(p->region.left)];
        --cover[static_cast<size_t>(p->region.right + 1)];
    }
    std::vector<Gutter> gutters;
    int depth = 0;
    // Stays negative until the first ink has ended, so the left margin does not count as a gutter.
    long blank_from = -1;
    for (long x = 0; x < x_end; ++x) {
        const bool was_blank = depth == 0;
        depth += cover[static_cast<size_t>(x)];
        if (depth == 0 && !was_blank) blank_from = x;
        // Goes on only at the first inked column after a wide enough blank run: ink up to column
        // 299 and again from 360 gives the gutter 300 to 360, 60 columns wide.
        if (depth == 0 || !was_blank || blank_from < 0 || x - blank_from < 50) continue;
        const Gutter g{blank_from, x};
        // Pieces right of the gap with a piece of their row left of it; punctuation (under a third of the
        // tallest body height: the dots of full-width colons at the ends of a column's rows) makes no column.
        std::vector<RECT> beside;
        for (const REGION_INFO* r : body) {
            if (r->region.left < g.right || 3 * Height32(r->region) < tallest) continue;
            if (std::any_of(body.begin(), body.end(), [&](const REGION_INFO* l) {
                    return l->region.right < g.left &&
                           MainProcess::overlap_ratio(l->region, r->region) >= 0.5f;
                }))
                beside.push_back(r->region);
        }
        // A wide gap in one single row, such as between a label and its value, does not make a
        // column.
        if (DistinctRows(beside) >= 2) gutters.push_back(g);
    }
    return gutters;
}

// The order of the arguments matters: l is the piece on the left and n the one on the right. A
// piece that itself reaches into the gutter is not across it.
bool AcrossGutter(const std::vector<Gutter>& gutters, const RECT& l, const RECT& n) {
    return std::any_of(gutters.begin(), gutters.end(),
                       [&](const Gutter& g) { return l.right < g.left && n.left >= g.right; });
}

// The fitted top runs through the middle of the tall blocks' tops and the refitted bottom through
// the descenders: the line is widened to hold the ink of its blocks of at most 1.5 row heights (the
// height a third of the way down the sorted heights, as the rebuilt lines measure a row), so that a
// block joining two rows does not widen it.
void KeepBlocksInside(REGION_INFO& line, long height) {
    if (line.arr_blks.empty()) return;
    std::vector<long> heights;
    for (const RECT& r : line.arr_blks) heights.push_back(r.bottom - r.top);
    std::sort(heights.begin(), heights.end(), std::greater<long>());
    // Sorted heights 80, 40, 38, 36, 30, 20 give index 2, so the row height is 38 and the limit
    // 57: the block of 80 does not widen the line.
    const double limit = 1.5 * static_cast<double>(heights[heights.size() / 3]);
    for (const RECT& r : line.arr_blks) {
        if (static_cast<double>(r.bottom - r.top) > limit) continue;
        // The region can grow here but not shrink, and the parts of a block beyond the page are
        // cut off.
        line.region.top = std::min(line.region.top, std::max(0L, r.top));
        line.region.bottom = std::max(line.region.bottom, std::min(height - 1, r.bottom));
    }
}

// The bottom edge refitted from the taller blocks of a line of more than 5 blocks.
void RefitBottom(REGION_INFO& l, long H) {
    const int32_t lh = Height32(l.region);
    if (l.arr_blks.size() <= 5 || lh <= 9) return;
    std::vector<RECT> blocks;
    std::vector<float> heights;
    for (const RECT& r : l.arr_blks) {
        // Blocks under half the line height, such as commas and dots, would pull the fitted edges
        // towards themselves.
        if (r.bottom - r.top >= lh / 2) {
            blocks.push_back(r);
            heights.push_back(static_cast<float>(r.bottom - r.top + 1));
        }
    }
    if (blocks.size() < 3) return;
    float a[3], b[3];
    if (!MainProcess::least_square_line3(blocks, a, b, 3)) return;
    const float x0 = static_cast<float>(static_cast<int32_t>(l.region.left));
    const float x1 = static_cast<float>(static_cast<int32_t>(l.region.right));
    // The mean distance between the fitted edges at both ends of the line, plus 2.5. The offset of
    // 3 passed above has already moved each edge outwards, adding 6.
    const float fitted =
        ((a[1] * x0 + b[1]) - (a[0] * x0 + b[0]) + (a[1] * x1 + b[1]) - (a[0] * x1 + b[0])) * 0.5f + 2.5f;
    std::sort(heights.begin(), heights.end(), std::greater<float>());
    const float med = heights[heights.size() / 2];
    // The median block height limits the fitted one, so badly fitted edges cannot make the line
    // taller than its typical block suggests.
    const float hh = std::min(fitted, med);
    const float half = (hh + 2.5f) * 0.5f;
    const float c0 = a[2] * x0, c1 = a[2] * x1;
    // The band is laid evenly around the fitted centre line. Level blocks from 100 to 130 give
    // fitted 38.5, median 31 and half 16.75 around 115, so the edges are 98 and 131; with extra =
    // 3 the bottom becomes 134.
    const long bottomL = static_cast<long>(b[2] + half + c0), bottomR = static_cast<long>(b[2] + half + c1);
    const long topL = static_cast<long>(b[2] - half + c0), topR = static_cast<long>(b[2] - half + c1);
    const long extra = ((bottomL - topL) / 10 + (bottomR - topR) / 10) / 2;
    // The lower end of a slanted line decides. The top is not touched, and the new bottom may lie
    // above the old one, which is why keep_blocks_inside has to run after this.
    l.region.bottom = std::min(H - 1, std::max(bottomL, bottomR) + extra);
}

}  // namespace

// A rectangle taller than the body limit gives false even when it spans a gutter, so a title over
// several columns is not taken for a wrong join. With too few pieces for gutters the answer is
// also false.
bool MainProcess::crosses_gutter_at_body_height(const std::vector<REGION_INFO>& lines, const RECT& r) {
    double body = 0;
    const std::vector<Gutter> gutters = ColumnGutters(lines, &body);
    return static_cast<double>(r.bottom - r.top) <= body &&
           std::any_of(gutters.begin(), gutters.end(),
                       [&](const Gutter& g) { return r.left < g.left && r.right >= g.right; });
}

// Measured against the taller piece, unlike overlap_ratio, which uses the shorter: rows 0 to 10
// beside rows 0 to 40 give 0.25 here and 1 there. Swapping the two would change which pieces may
// join.
double MainProcess::ver_over_lap(const REGION_INFO& a, const REGION_INFO& b) {
    const long ov = std::min(a.region.bottom, b.region.bottom) - std::max(a.region.top, b.region.top);
    if (ov <= 0) return 0.0;
    const int32_t h = std::max(Height32(a.region), Height32(b.region));
    return static_cast<double>(ov) / static_cast<double>(h);
}

float MainProcess::overlap_ratio(const RECT& a, const RECT& b) {
    const long ov = std::max(0L, std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1);
    const long h = std::min(a.bottom - a.top + 1, b.bottom - b.top + 1);
    // Only an inverted rectangle gets here, since equal edges still count as one row.
    if (h <= 0) return 0.0f;
    return static_cast<float>(ov) / static_cast<float>(h);
}

bool MainProcess::merge_neighbor() {
    // Sorted by left edge, so the candidates after i start at or right of line i.
    std::sort(_line_info.begin(), _line_info.end(), LineByLeft);
    // Measured once, before any join: the pieces grow during the loop, and gutters taken from
    // joined lines would differ from those of the original pieces.
    const std::vector<Gutter> gutters = ColumnGutters(_line_info);
    // A join widens the line and can bring further pieces within reach, so passes repeat until one
    // changes nothing. Each join removes a line, which bounds the number of passes.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < _line_info.size(); ++i) {
            REGION_INFO& l = _line_info[i];
            if (Removed(l.region)) continue;
            size_t best = _line_info.size();
            int32_t best_d = 0;
            bool best_band = false;
            for (size_t j = i + 1; j < _line_info.size(); ++j) {
                const REGION_INFO& n = _line_info[j];
                if (Removed(n.region)) continue;
                // The absolute value makes a deep horizontal overlap count as distance too, while
                // gap is 0 for it. Flat pieces are ranked by gap, the others by d.
                const int32_t d = std::abs(static_cast<int32_t>(n.region.left - l.region.right));
                const int32_t gap = static_cast<int32_t>(std::max(0L, n.region.left - l.region.right));
                const bool band = !OneRow(l, n) && InsideRowBand(l, n, gap);
                if (!band && !OneRow(l, n)) continue;
                if (AcrossGutter(gutters, l.region, n.region)) continue;
                const int32_t dist = band ? gap : d;
                if (best == _line_info.size() || dist < best_d) best = j, best_d = dist, best_band = band;
            }
            if (best == _line_info.size()) continue;
            if (!(best_band || best_d < 50 || best_d < 3 * Height32(l.region))) continue;
            REGION_INFO& n = _line_info[best];
            // The region grows by the blocks of the joined piece, not by its own rectangle, so
            // margins added to that piece earlier are not carried over.
            for (const RECT& r : n.arr_blks) {
                l.arr_blks.push_back(r);
                l.region = RECT{std::min(l.region.left, r.left), std::min(l.region.top, r.top),
                                std::max(l.region.right, r.right), std::max(l.region.bottom, r.bottom)};
            }
            n.arr_blks.clear();
            n.region = RECT{0, 0, 0, 0};
            merged = true;
        }
    }
    // Joined pieces are recognised by their empty block list, so a line that arrived without
    // blocks is erased here as well.
    _line_info.erase(std::remove_if(_line_info.begin(), _line_info.end(),
                                    [](const REGION_INFO& l) { return l.arr_blks.empty(); }),
                     _line_info.end());
    resize_lines(_image, _line_info, 50);
    return true;
}

// Gives small pieces, at most 100 pixels each way, to a line whose left end they precede. The
// piece must lie within the line's height and end before the line's right edge.
void MainProcess::resize_left_pos() {
    const std::vector<Gutter> gutters = ColumnGutters(_line_info);
    for (size_t i = 0; i < _line_info.size(); ++i) {
        const RECT s = _line_info[i].region;
        if (Removed(s) || s.right - s.left > 100 || s.bottom - s.top > 100) continue;
        for (size_t k = 0; k < _line_info.size(); ++k) {
            REGION_INFO& t = _line_info[k];
            if (k == i || Removed(t.region)) continue;
            if (overlap_ratio(s, t.region) < 0.05f || AcrossGutter(gutters, s, t.region)) continue;
            const long th = t.region.bottom - t.region.top;
            long reach = std::max(0L, t.region.left - 4 * th);
            if (s.bottom - s.top <= 9 && s.right - s.left <= 9) reach = std::max(0L, t.region.left - th);
            if (reach <= s.left && t.region.top <= s.top && s.right < t.region.right &&
                t.region.bottom > s.bottom) {
                _line_info[i].region.right = _line_info[i].region.left;
                t.region.left = std::min(t.region.left, s.left);
                // The piece enters as one block, its whole rectangle, and the sort restores the
                // order from left to right.
                t.arr_blks.insert(t.arr_blks.begin(), s);
                std::sort(t.arr_blks.begin(), t.arr_blks.end(), ByLeft);
            }
        }
    }
    Compact(_line_info);
}

// The counterpart for the right end, with a reach of two line heights and no special case for
// specks.
void MainProcess::resize_right_pos() {
    const long w = _image_bin.GetWidth();
    const std::vector<Gutter> gutters = ColumnGutters(_line_info);
    for (size_t i = 0; i < _line_info.size(); ++i) {
        const RECT s = _line_info[i].region;
        if (Removed(s) || s.right - s.left > 100 || s.bottom - s.top > 100) continue;
        for (size_t k = 0; k < _line_info.size(); ++k) {
            REGION_INFO& t = _line_info[k];
            if (k == i || Removed(t.region)) continue;
            // Here the line is on the left and the piece on the right, so the arguments are
            // swapped compared with resize_left_pos.
            if (overlap_ratio(s, t.region) < 0.05f || AcrossGutter(gutters, t.region, s)) continue;
            const long th = t.region.bottom - t.region.top;
            // The piece may end up to 4 rows below the line. The line's bottom is not moved for
            // it; only its right edge and its blocks change.
            if (s.left >= t.region.left && t.region.top <= s.top &&
                s.right < std::min(w - 1, t.region.right + 2 * th) && s.bottom < t.region.bottom + 5) {
                _line_info[i].region.right = _line_info[i].region.left;
                t.region.right = std::max(t.region.right, s.right);
                t.arr_blks.push_back(s);
                std::sort(t.arr_blks.begin(), t.arr_blks.end(), ByLeft);
            }
        }
    }
    Compact(_line_info);
}

// Builds the lines anew: adjust_lines groups the pieces by row, the blocks of a group are pooled,
// and each pool becomes one line whose top and bottom come from fitted edges or, with too few
// blocks, from a plain box.
bool MainProcess::merger_near_lines() {
    const long W = _image_bin.GetWidth(), H = _image_bin.GetHeight();
    std::vector<std::vector<REGION_INFO>> groups;
    adjust_lines(_image_bin, _line_info, groups, 50);
    std::vector<REGION_INFO> rebuilt;
    for (const std::vector<REGION_INFO>& group : groups) {
        std::vector<RECT> p;
        for (const REGION_INFO& l : group) p.insert(p.end(), l.arr_blks.begin(), l.arr_blks.end());
        if (p.empty()) continue;
        // The plain box gets 5 percent of its height as margin left and right, 2 pixels for a
        // height of 40. Boxes under 10 high are dropped, and those over 400 need large_type_line
        // to agree.
        auto boxed = [&]() {
            RECT r = Bound(p, W, H);
            const int32_t h = static_cast<int32_t>(r.bottom - r.top);
            const long m = static_cast<long>(h * 0.05);
            r = RECT{std::max(0L, r.left - m), std::max(0L, r.top), std::min(W - 1, r.right + m),
                     std::min(H - 1, r.bottom)};
            if (h >= 10 && (h <= 400 || large_type_line(r, p))) rebuilt.push_back(REGION_INFO{r, 0, p});
        };
        if (p.size() < 5) {
            boxed();
            continue;
        }
        std::vector<long> heights;
        for (const RECT& r : p) heights.push_back(r.bottom - r.top + 1);
        std::sort(heights.begin(), heights.end(), std::greater<long>());
        // The height a third of the way down the falling order passes over a few oversized blocks
        // and is not lowered by the many small ones. The minimum is 15.
        const long row = std::max(15L, heights[heights.size() / 3]);
        std::vector<RECT> tall;
        for (const RECT& r : p) {
            // For a row of 40 only blocks over 32 high take part, so low letters and punctuation
            // do not shift the edges.
            if (static_cast<double>(r.bottom - r.top) > 0.8 * static_cast<double>(row)) tall.push_back(r);
        }
        if (tall.size() < 3) {
            boxed();
            continue;
        }
        float a[2] = {0, 0}, b[2] = {0, 0};
        least_square_line(tall, a, b, 0);
        std::sort(p.begin(), p.end(), ByLeft);
        const long x0 = p.front().left;
        long x1 = 0;
        // The blocks are sorted by left edge, so the first gives x0, but the last need not reach
        // furthest right.
        for (const RECT& r : p) x1 = std::max(x1, r.right);
        const long m = static_cast<long>(static_cast<double>(row) * 0.05);
        const float fx0 = static_cast<float>(x0), fx1 = static_cast<float>(x1);
        RECT r;
        r.left = std::max(0L, x0 - m);
        r.right = std::min(W - 1, x1 + m);
        // The higher end of the top edge and the lower end of the bottom edge are used, so an
        // upright rectangle holds a slanted line: a slope of 0.01 over 1000 columns adds 10 rows
        // to each.
        r.top = std::max(
            0L, std::min(static_cast<long>(a[0] * fx1 + b[0]), static_cast<long>(a[0] * fx0 + b[0])));
        r.bottom = std::min(
            H - 1, std::max(static_cast<long>(a[1] * fx0 + b[1]), static_cast<long>(a[1] * fx1 + b[1])));
        if (row <= 400 || large_type_line(r, p)) rebuilt.push_back(REGION_INFO{r, 0, p});
    }
    _line_info.clear();
    // Contained lines are dropped before the margins are added, so the widening below cannot cause
    // a line to be swallowed by its neighbour.
    resize_lines(_image, rebuilt, 50);
    for (REGION_INFO& l : rebuilt) {
        const int32_t h = static_cast<int32_t>(l.region.bottom - l.region.top);
        const int32_t w = static_cast<int32_t>(l.region.right - l.region.left);
        // Integer division: a line is dropped from four times as tall as wide. Zero width counts
        // as 0, which avoids dividing by it.
        if ((w == 0 ? 0 : h / w) > 3) continue;
        // A tenth of the height goes to each side, a twentieth above and a fifth below: height 40
        // adds 4, 2 and 8 pixels.
        const double x = h * 0.05;
        l.region.left = std::max(0L, l.region.left - static_cast<long>(2 * x));
        l.region.right = std::min(W - 1, l.region.right + static_cast<long>(2 * x));
        l.region.top = std::max(0L, l.region.top - static_cast<long>(x));
        l.region.bottom = std::min(H - 1, l.region.bottom + static_cast<long>(4 * x));
        _line_info.push_back(l);
    }
    return true;
}

// Sorts the caller's lines and replaces the contents of groups; with no lines it returns false and
// leaves groups as they were.
bool MainProcess::adjust_lines(const MImage& image, std::vector<REGION_INFO>& lines,
                               std::vector<std::vector<REGION_INFO>>& groups, int dist_th) {
    if (lines.empty()) return false;
    std::sort(lines.begin(), lines.end(), LineByTop);
    std::sort(lines.begin(), lines.end(), LineByLeft);
    groups.assign(1, std::vector<REGION_INFO>{lines[0]});
    for (size_t i = 1; i < lines.size(); ++i) {
        const REGION_INFO& l = lines[i];
        size_t best = 0;
        double best_lap = -1.0;
        for (size_t g = 0; g < groups.size(); ++g) {
            // The piece is compared with the first and the latest member of the group, so a group
            // that drifts up or down along a slant can still be matched at either end.
            const double lap =
                std::max(ver_over_lap(l, groups[g].front()), ver_over_lap(l, groups[g].back()));
            // The small margin lets the earlier group win a tie, whatever the rounding.
            if (lap > best_lap + 0.001) best = g, best_lap = lap;
        }
        // A gap is negative when the piece starts before the last member ends, and this passes.
        // The overlap is measured against the taller one, so low pieces often start a group of
        // their own and are left to filter_lines.
        if (best_lap > 0.65 && l.region.left - groups[best].back().region.right < dist_th) {
            groups[best].push_back(l);
        } else {
            groups.push_back(std::vector<REGION_INFO>{l});
        }
    }
    for (std::vector<REGION_INFO>& g : groups) std::sort(g.begin(), g.end(), LineByLeft);
    filter_lines(image, groups, dist_th);
    for (std::vector<REGION_INFO>& g : groups) std::sort(g.begin(), g.end(), LineByLeft);
    // Groups run from top to bottom by their leftmost line. Empty groups sort first, and the tests
    // come before a[0] is read.
    std::sort(groups.begin(), groups.end(),
              [](const std::vector<REGION_INFO>& a, const std::vector<REGION_INFO>& b) {
                  if (a.empty()) return !b.empty();
                  if (b.empty()) return false;
                  return a[0].region.top < b[0].region.top;
              });
    return true;
}

// Keeps groups of more than 4 blocks, dissolves the others and offers each of their lines to the
// groups again, now from both sides and not only by order of left edge.
bool MainProcess::filter_lines(const MImage&, std::vector<std::vector<REGION_INFO>>& groups, int dist_th) {
    std::vector<std::vector<REGION_INFO>> staying;
    std::vector<REGION_INFO> singles;
    for (std::vector<REGION_INFO>& g : groups) {
        size_t blocks = 0;
        for (const REGION_INFO& l : g) blocks += l.arr_blks.size();
        if (blocks > 4) {
            staying.push_back(std::move(g));
        } else {
            singles.insert(singles.end(), g.begin(), g.end());
        }
    }
    groups.swap(staying);
    auto joins = [&](const REGION_INFO& s, const REGION_INFO& f) {
        // Negative when the two overlap horizontally, whichever lies on the left.
        const int32_t gap = static_cast<int32_t>(std::max(s.region.left, f.region.left) -
                                                 std::min(s.region.right, f.region.right));
        // Two low pieces must be closer than dist_th alone allows: heights 12 and 10 with dist_th
        // 50 permit gaps below 22.
        return ver_over_lap(s, f) > 0.65 && gap < std::min(dist_th, Height32(f.region) + Height32(s.region));
    };
    for (const REGION_INFO& s : singles) {
        bool taken = false;
        for (std::vector<REGION_INFO>& g : groups) {
            // front and back need a non-empty group. Those that stay hold more than 4 blocks and
            // so at least one line, and the ones added below start with one.
            if (joins(s, g.front()) || joins(s, g.back())) {
                g.push_back(s);
                std::sort(g.begin(), g.end(), LineByLeft);
                taken = true;
                break;
            }
        }
        // The new group is open to the singles that follow, so loose pieces can still find each
        // other.
        if (!taken) groups.push_back(std::vector<REGION_INFO>{s});
    }
    return true;
}

// Drops lines of at most 50 by 50 pixels that lie inside another line; their blocks go with them.
// Of two identical small lines the first goes and the second stays, because removed lines no
// longer count as containers.
int MainProcess::merge_contain_line() {
    for (size_t i = 0; i < _line_info.size(); ++i) {
        const RECT s = _line_info[i].region;
        if (Removed(s) || s.right - s.left > 50 || s.bottom - s.top > 50) continue;
        for (size_t k = 0; k < _line_info.size(); ++k) {
            if (k != i && !Removed(_line_info[k].region) && Contains(_line_info[k].region, s)) {
                _line_info[i].region.right = _line_info[i].region.left;
                break;
            }
        }
    }
    Compact(_line_info);
    return 0;
}

void MainProcess::merge_last_pun() {
    for (size_t i = 0; i < _line_info.size(); ++i) {
        const RECT s = _line_info[i].region;
        if (Removed(s) || s.right - s.left > 50 || s.bottom - s.top > 50) continue;
        for (size_t k = 0; k < _line_info.size(); ++k) {
            RECT& t = _line_info[k].region;
            if (k == i || Removed(t)) continue;
            // A mark at the right end must begin in the lower half, end at most 10 rows below, be
            // no further away than its own height and no wider than half the line's. For a line on
            // rows 100 to 140 ending at 500, a comma at 505, 6 wide on rows 132 to 144, passes.
            if (s.top >= (t.top + t.bottom) / 2 && t.bottom + 10 >= s.bottom &&
                Height32(s) >= std::labs(s.left - t.right) && s.right - s.left <= Height32(t) / 2) {
                // Only the rectangle grows: the block list of the line does not receive the mark.
                t.right = std::max(t.right, s.right);
                _line_info[i].region.right = _line_info[i].region.left;
                break;
            }
        }
    }
    Compact(_line_info);
}

void MainProcess::merge_first_pun() {
    for (size_t i = 0; i < _line_info.size(); ++i) {
        const RECT s = _line_info[i].region;
        if (Removed(s) || s.right - s.left > 100 || s.bottom - s.top > 100) continue;
        for (size_t k = 0; k < _line_info.size(); ++k) {
            RECT& t = _line_info[k].region;
            if (k == i || Removed(t)) continue;
            // Both the distance to the line's left edge and the width of the piece are limited to
            // 1.5 line heights, 60 pixels for a height of 40. Unlike at the right end, the piece
            // may sit anywhere in the height, up to 10 rows beyond it.
            const double x = Height32(t) * 1.5;
            if (s.top >= std::max(0L, t.top - 10) && t.bottom + 10 >= s.bottom &&
                static_cast<double>(std::labs(t.left - s.right)) <= x &&
                static_cast<double>(s.right - s.left) <= x) {
                t.left = std::min(t.left, s.left);
                _line_info[i].region.right = _line_info[i].region.left;
                break;
            }
        }
    }
    Compact(_line_info);
}

// Drops each line that lies inside another, whatever its size; the image and the number are not
// used.
bool MainProcess::resize_lines(const MImage&, std::vector<REGION_INFO>& lines, int) {
    std::vector<char> dropped(lines.size(), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t k = 0; k < lines.size(); ++k) {
            // Skipping dropped lines keeps one of several identical ones. Nothing is lost by it,
            // since whatever contains a dropped container also contains the lines within it.
            if (k == i || dropped[k]) continue;
            if (Contains(lines[k].region, lines[i].region)) {
                dropped[i] = 1;
                break;
            }
        }
    }
    std::vector<REGION_INFO> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!dropped[i]) kept.push_back(std::move(lines[i]));
    }
    lines.swap(kept);
    return true;
}

// The order matters: the refit can lift a bottom edge above some of its blocks, and the second
// step widens the line to hold them again.
void MainProcess::resize_layout_regions() {
    const long H = _image_bin.GetHeight();
    for (REGION_INFO& l : _line_info) RefitBottom(l, H);
    keep_blocks_inside();
}

// Works on the present regions and blocks and can be repeated without further effect, since a line
// that already holds its blocks is not changed.
void MainProcess::keep_blocks_inside() {
    const long H = _image_bin.GetHeight();
    for (REGION_INFO& l : _line_info) KeepBlocksInside(l, H);
}

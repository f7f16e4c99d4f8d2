// Line text and unit positions from recognised symbols; positions are page x in pixels.
#include "PocketLine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace pocket {

namespace {

// Code points of UTF-8 text; a malformed byte reads as '?'.
std::vector<uint32_t> CodePoints(const std::string& text) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Continuation bytes the lead byte calls for; 9 marks a byte from 0x80 to 0xBF, which
        // cannot start a character.
        size_t follow = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 9;
        uint32_t c = follow == 0   ? lead
                     : follow == 1 ? (lead & 0x1Fu)
                     : follow == 2 ? (lead & 0x0Fu)
                                   : (lead & 0x07u);
        // The length test comes before the loop, so a sequence cut off at the end of the text is
        // not read past it.
        bool ok = follow != 9 && lead < 0xF8 && text.size() - i - 1 >= follow;
        for (size_t k = 1; ok && k <= follow; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            ok = (byte & 0xC0) == 0x80;
            c = (c << 6) | (byte & 0x3Fu);
        }
        // A bad sequence gives up one byte, not its whole length, so what follows is still read:
        // E4 41 42 becomes "?AB". Surrogate values and those above 0x10FFFF are refused as well.
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back('?');
            ++i;
        } else {
            out.push_back(c);
            i += follow + 1;
        }
    }
    return out;
}

// The reverse of CodePoints, whose output it is given: U+4E2D becomes E4 B8 AD. It does no range
// check of its own.
void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

// Turns symbols into UTF-8 text plus one step per UTF-16 unit, so steps can be fewer than the
// bytes of text. The spans run parallel to the steps and tell what stretch each unit covers;
// CutBetweenInk relies on that pairing. Steps are clamped to the clip range, spans are not. spans
// may be null.
void BuildLine(const std::vector<Symbol>& symbols, int clip_left, int clip_right, std::string* text,
               std::vector<int>* steps, std::vector<UnitSpan>* spans) {
    text->clear();
    steps->clear();
    std::vector<UnitSpan> covered;
    // clip_right is exclusive. high is kept at low or above because std::clamp needs ordered
    // bounds, even for an empty range.
    const int low = clip_left, high = std::max(clip_left, clip_right - 1);
    auto place = [&](long x) {
        steps->push_back(static_cast<int>(std::clamp(x, static_cast<long>(low), static_cast<long>(high))));
    };
    bool first = true;
    long previous_right = 0;
    for (const Symbol& symbol : symbols) {
        std::vector<uint32_t> points = CodePoints(symbol.utf8);
        // White space inside a symbol is dropped, so a space in the text comes from word_start
        // alone. A symbol with nothing else is skipped and leaves previous_right as it was.
        points.erase(
            std::remove_if(points.begin(), points.end(),
                           [](uint32_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }),
            points.end());
        if (points.empty()) continue;
        const long left = symbol.left, right = std::max(symbol.right, symbol.left);
        const long n = static_cast<long>(points.size());
        if (!first && symbol.word_start) {
            // Mid-gap, but between the neighbours' centres where the boxes overlap.
            const long next = left + (right - left) / (2 * n);
            text->push_back(' ');
            // With boxes ending at 40 and starting at 50 the space goes to 45. If a box 0 to 100
            // is followed by one at 20 to 40, the middle 60 is pulled back to 30; the inner min
            // keeps the lower bound from passing the upper.
            place(std::clamp((previous_right + left) / 2, std::min(static_cast<long>(steps->back()), next),
                             next));
            // Where the boxes overlap this span is reversed, left greater than right;
            // CutBetweenInk accepts that for a space.
            covered.push_back(UnitSpan{static_cast<int>(previous_right), static_cast<int>(left), false});
        }
        for (long i = 0; i < n; ++i) {
            // Several characters in one box share it evenly: three in 100 to 160 get the centres
            // 110, 130 and 150 and the shares 100 to 120, 120 to 140 and 140 to 160.
            const long x = left + ((2 * i + 1) * (right - left)) / (2 * n);
            const UnitSpan share{static_cast<int>(left + (i * (right - left)) / n),
                                 static_cast<int>(left + ((i + 1) * (right - left)) / n), true};
            AppendUtf8(points[static_cast<size_t>(i)], text);
            place(x);
            covered.push_back(share);
            // A character above 0xFFFF takes two UTF-16 units, so its step and span are entered
            // twice.
            if (points[static_cast<size_t>(i)] > 0xFFFF) {
                place(x);
                covered.push_back(share);
            }
        }
        previous_right = right;
        first = false;
    }
    // Reading order: a box that starts left of the one before does not step back.
    for (size_t i = 1; i < steps->size(); ++i) (*steps)[i] = std::max((*steps)[i], (*steps)[i - 1]);
    if (spans) spans->swap(covered);
}

namespace {

// Distance of x from [lo, hi]; a reversed interval (overlapping ink) is the point between its ends.
long OutsideBy(long x, long lo, long hi) {
    if (lo > hi) lo = hi = (lo + hi) / 2;
    return x < lo ? lo - x : x > hi ? x - hi : 0;
}

// The positions a step may take in its span, at most kMostPlaces of them, evenly spread.
std::vector<long> Places(long lo, long hi, long centre) {
    // The cap bounds the work in CutBetweenInk, which tries the places of neighbouring units
    // against each other: at most 161 x 161 pairs with the centre added.
    constexpr long kMostPlaces = 160;
    if (lo > hi) std::swap(lo, hi);
    std::vector<long> out;
    const long count = std::min(hi - lo + 1, kMostPlaces);
    for (long k = 0; k < count; ++k) out.push_back(count == 1 ? lo : lo + k * (hi - lo) / (count - 1));
    // Even spreading can miss the present step, so it is added; staying put is then a choice
    // whenever it lies in the span. The list is never empty.
    out.push_back(std::clamp(centre, lo, hi));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

// Moves the steps so that the midpoint between two neighbours falls in the gap between their ink,
// while they stay near where they were and in order. It finds the cheapest whole line by dynamic
// programming: a table of least costs per unit and place, then a walk back from the best end.
// Empty input or spans that do not match the steps in number leave everything unchanged.
void CutBetweenInk(const std::vector<UnitSpan>& all_spans, int height, std::vector<int>* all_steps) {
    if (all_steps->empty() || all_spans.size() != all_steps->size()) return;
    // The two units of a surrogate pair share their span and keep one place: moved as one.
    std::vector<UnitSpan> spans;
    std::vector<int> unit_steps;
    std::vector<size_t> place_of;
    for (size_t u = 0; u < all_spans.size(); ++u) {
        const UnitSpan& sp = all_spans[u];
        const bool tied = u > 0 && sp.ink && all_spans[u - 1].ink && sp.left == all_spans[u - 1].left &&
                          sp.right == all_spans[u - 1].right && (*all_steps)[u] == (*all_steps)[u - 1];
        if (!tied) {
            spans.push_back(sp);
            unit_steps.push_back((*all_steps)[u]);
        }
        // Maps each original unit to its merged entry, so the copy at the end gives both halves of
        // a pair the same step.
        place_of.push_back(spans.size() - 1);
    }
    std::vector<int>* steps = &unit_steps;
    const size_t n = steps->size();
    if (n == 0) return;
    // The ink units nearest each unit: at or before it, and at or after it (-1: none).
    std::vector<long> before(n, -1), after(n, -1);
    // For a letter, a space and a letter, before becomes 0, 0, 2 and after 0, 2, 2, so both cuts
    // around the space refer to the same gap.
    for (size_t u = 0; u < n; ++u) {
        before[u] = spans[u].ink ? static_cast<long>(u) : u > 0 ? before[u - 1] : -1;
    }
    for (size_t u = n; u-- > 0;) {
        after[u] = spans[u].ink ? static_cast<long>(u) : u + 1 < n ? after[u + 1] : -1;
    }
    auto ink = [&](long u) { return spans[static_cast<size_t>(u)]; };
    auto width = [&](long u) { return static_cast<double>(std::max(1, ink(u).right - ink(u).left)); };
    // The cut between u and u + 1 lies between the ink before it and the ink after it, up to 2 pixels
    // from either (a bilevel form may be a column wider). A pixel on the wrong side costs the share of
    // the two characters' widths it takes from one box and gives to the other.
    struct Cut {
        long lo, hi;
        double weight;
    };
    std::vector<Cut> cuts(n, Cut{0, 0, 0.0});
    for (size_t u = 0; u + 1 < n; ++u) {
        const long a = before[u], b = after[u + 1];
        // Without ink on one side the cut keeps weight 0 and costs nothing wherever it falls.
        if (a < 0 || b < 0) continue;
        const long end = ink(a).right, start = ink(b).left;
        // A third of the gap is kept free on both sides, at most 2 pixels: ink ending at 40 and
        // starting at 49 allows cuts from 42 to 47. Overlapping ink keeps 0 and gives a reversed
        // range, which OutsideBy reduces to its middle.
        const long keep = std::clamp((start - end) / 3, 0L, 2L);
        cuts[u] = Cut{end + keep, start - keep, 1.0 / width(a) + 1.0 / width(b)};
    }
    // Ink on the wrong side outweighs any move of a step within its span.
    constexpr double kCut = 1e5;
    const long half = height / 2;
    auto own = [&](size_t u, long s) {
        const double d = static_cast<double>(s - (*steps)[u]);
        // A space moves at a hundredth of the cost of ink: 10 pixels cost 1 instead of 100, so
        // spaces give way first.
        double cost = spans[u].ink ? d * d : 0.01 * d * d;
        // The first and last units have no neighbour to cut against. Their outer edge is taken
        // half a line height from the step, and ink beyond it is charged like ink on the wrong
        // side of a cut.
        if (u == 0 && spans[0].ink)
            cost += kCut / width(0) * static_cast<double>(std::max(0L, s - half - spans[0].left));
        if (u + 1 == n && spans[u].ink)
            cost += kCut / width(static_cast<long>(u)) *
                    static_cast<double>(std::max(0L, spans[u].right - half - s));
        return cost;
    };
    // An ink unit's step stays on its ink; a space's anywhere from the ink before it to the ink after.
    std::vector<std::vector<long>> places(n);
    for (size_t u = 0; u < n; ++u) {
        long lo = spans[u].left, hi = spans[u].right - 1;
        if (!spans[u].ink) {
            lo = std::min(spans[u].left, spans[u].right);
            hi = std::max(spans[u].left, spans[u].right);
            if (u > 0 && before[u - 1] >= 0) lo = std::min(lo, static_cast<long>(ink(before[u - 1]).left));
            if (u + 1 < n && after[u + 1] >= 0)
                hi = std::max(hi, static_cast<long>(ink(after[u + 1]).right - 1));
        }
        // An ink span of no width has hi below lo; the max leaves it the single place lo.
        places[u] = Places(lo, std::max(lo, hi), (*steps)[u]);
    }
    const double kNone = std::numeric_limits<double>::infinity();
    // cost[u][k] is the least cost of units 0 to u with unit u at places[u][k]; from[u][k] is the
    // index of the place unit u - 1 had in that solution.
    std::vector<std::vector<double>> cost(n);
    std::vector<std::vector<size_t>> from(n);
    cost[0].resize(places[0].size());
    for (size_t k = 0; k < places[0].size(); ++k) cost[0][k] = own(0, places[0][k]);
    for (size_t u = 1; u < n; ++u) {
        cost[u].assign(places[u].size(), kNone);
        from[u].assign(places[u].size(), 0);
        const Cut& cut = cuts[u - 1];
        for (size_t k = 0; k < places[u].size(); ++k) {
            const long t = places[u][k];
            for (size_t j = 0; j < places[u - 1].size(); ++j) {
                const long s = places[u - 1][j];
                // Steps may be equal but not run backwards, and a place that could not be reached
                // leads nowhere.
                if (cost[u - 1][j] == kNone || s > t) continue;
                // The cut is the midpoint of the two steps: 10 and 31 cut at 20, which is 2 pixels
                // outside a range of 22 to 27.
                const double c =
                    cost[u - 1][j] +
                    kCut * cut.weight * static_cast<double>(OutsideBy((s + t) / 2, cut.lo, cut.hi));
                if (c < cost[u][k]) cost[u][k] = c, from[u][k] = j;
            }
            // The unit's own cost does not depend on the place before it, so it is added once,
            // after the best predecessor is known.
            if (cost[u][k] != kNone) cost[u][k] += own(u, t);
        }
    }
    const auto best = std::min_element(cost[n - 1].begin(), cost[n - 1].end());
    // Spans that leave no ordered choice keep the steps as they are.
    if (best == cost[n - 1].end() || *best == kNone) return;
    size_t k = static_cast<size_t>(best - cost[n - 1].begin());
    // Goes back from the cheapest end. The steps are overwritten only now because own measures
    // moves from their old values.
    for (size_t u = n; u-- > 0;) {
        (*steps)[u] = static_cast<int>(places[u][k]);
        if (u > 0) k = from[u][k];
    }
    for (size_t u = 0; u < all_steps->size(); ++u) (*all_steps)[u] = unit_steps[place_of[u]];
}

// Marks the columns that hold a pixel darker than 128 and estimates the height of the ink. The
// crop must hold width x height gray bytes without row padding; ink_height becomes 0 when there is
// no ink.
std::vector<bool> InkedColumns(const std::vector<uint8_t>& crop, int width, int height, int* ink_height) {
    std::vector<bool> inked(static_cast<size_t>(std::max(0, width)), false);
    std::vector<int> first(inked.size(), -1), last(inked.size(), -1);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &crop[static_cast<size_t>(y) * static_cast<size_t>(width)];
        for (int x = 0; x < width; ++x) {
            if (row[x] >= 128) continue;
            const size_t k = static_cast<size_t>(x);
            inked[k] = true;
            if (first[k] < 0) first[k] = y;
            last[k] = y;
        }
    }
    std::vector<int> extents;
    const int window = std::max(1, height);
    // Height is measured in windows as wide as the line is high, so a line that climbs across the
    // crop does not count as taller. The window is at least 1, or the loop would not advance.
    for (int x0 = 0; x0 < width; x0 += window) {
        int lo = -1, hi = -1;
        for (int x = x0; x < std::min(width, x0 + window); ++x) {
            const size_t k = static_cast<size_t>(x);
            if (first[k] < 0) continue;
            lo = lo < 0 ? first[k] : std::min(lo, first[k]);
            hi = std::max(hi, last[k]);
        }
        if (lo >= 0) extents.push_back(hi - lo + 1);
    }
    *ink_height = 0;
    if (!extents.empty()) {
        // The median keeps one odd window from deciding: 20, 22 and 60 give 22. Of two values the
        // larger is taken, and blank windows were not counted.
        std::nth_element(extents.begin(), extents.begin() + static_cast<long>(extents.size() / 2),
                         extents.end());
        *ink_height = extents[extents.size() / 2];
    }
    return inked;
}

// Runs are half-open and shifted by origin: columns 0 1 1 0 1 with origin 100 give 101 to 103 and
// 104 to 105.
std::vector<std::pair<int, int>> InkRuns(const std::vector<bool>& inked, int origin) {
    std::vector<std::pair<int, int>> runs;
    for (size_t i = 0; i < inked.size();) {
        if (!inked[i]) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < inked.size() && inked[i]) ++i;
        runs.emplace_back(origin + static_cast<int>(start), origin + static_cast<int>(i));
    }
    return runs;
}

// Judges the first character by its leading bytes: U+3400 to U+3FFF, U+4000 to U+9FFF, and
// whatever starts with F0, which takes in emoji too.
bool Ideograph(const std::string& utf8) {
    if (utf8.size() < 3) return false;
    const auto lead = static_cast<unsigned char>(utf8[0]), next = static_cast<unsigned char>(utf8[1]);
    return (lead == 0xE3 && next >= 0x90) || (lead >= 0xE4 && lead <= 0xE9) || lead == 0xF0;
}

// Adds the rest of lead byte E3, U+3000 to U+33FF with the kana, and U+FF00 to U+FF7F with the
// full-width forms.
bool WideForm(const std::string& utf8) {
    if (utf8.size() < 3) return false;
    const auto lead = static_cast<unsigned char>(utf8[0]), next = static_cast<unsigned char>(utf8[1]);
    return Ideograph(utf8) || lead == 0xE3 || (lead == 0xEF && next >= 0xBC && next <= 0xBD);
}

// A run at least 1.7 ideographs wide is cut into the nearest whole number of even parts. With an
// ideograph of 40, a run of 67 stays whole, 68 gives two of 34, and 130 gives 43, 43 and 44. An
// ideograph size of 0 or less splits nothing.
std::vector<std::pair<int, int>> SplitTouchingIdeographs(const std::vector<std::pair<int, int>>& runs,
                                                         int ideograph) {
    std::vector<std::pair<int, int>> out;
    for (const auto& [left, right] : runs) {
        const int w = right - left;
        const int parts = ideograph > 0 && 10 * w >= 17 * ideograph ? (w + ideograph / 2) / ideograph : 1;
        for (int p = 0; p < parts; ++p) out.emplace_back(left + w * p / parts, left + w * (p + 1) / parts);
    }
    return out;
}

// Assigns the symbols, in order, to consecutive ink runs at the least total cost and replaces
// their boxes by the extent of those runs. Runs must go from left to right in the same coordinates
// as the symbols. A symbol left without a run keeps its box.
void FitToInk(const std::vector<std::pair<int, int>>& runs, int spare, int ideograph,
              std::vector<Symbol>* symbols) {
    // A symbol spans at most this many runs (an ideograph of several parts, a letter with a gap).
    constexpr size_t kMostRuns = 12;
    // A recognised symbol without ink is rare: it costs as much as eight unclaimed runs' spare.
    constexpr long kNoRun = 8;
    const size_t k_count = symbols->size(), m_count = runs.size();
    if (k_count == 0 || m_count == 0) return;
    constexpr long kNone = -1;
    const size_t width = m_count + 1;
    // cost[k][j]: the first k symbols placed on runs before j; from[k][j]: where the last step came from
    // (-1 start, -2 a run skipped, -3 a symbol without runs, else the first run the symbol took).
    std::vector<long> cost((k_count + 1) * width, kNone), from((k_count + 1) * width, -1);
    auto at = [width](std::vector<long>& v, size_t k, size_t j) -> long& { return v[k * width + j]; };
    // Keeps the cheaper way into a cell and, between equals, the one offered first. Since -1 means
    // not reached, costs must not be negative, so spare must be 0 or more.
    auto offer = [&](size_t k, size_t j, long value, long origin) {
        long& c = at(cost, k, j);
        if (c == kNone || value < c) {
            c = value;
            at(from, k, j) = origin;
        }
    };
    at(cost, 0, 0) = 0;
    // Offers go to a later run or a later symbol, so in this order a cell is final by the time it
    // is read.
    for (size_t k = 0; k <= k_count; ++k) {
        for (size_t j = 0; j <= m_count; ++j) {
            const long here = at(cost, k, j);
            if (here == kNone) continue;
            if (j < m_count) offer(k, j + 1, here + (runs[j].second - runs[j].first) + spare, -2);
            if (k == k_count) continue;
            const Symbol& s = (*symbols)[k];
            const bool wide = Ideograph(s.utf8);
            offer(k + 1, j, here + kNoRun * spare, -3);
            for (size_t b = j; b < m_count && b < j + kMostRuns; ++b) {
                // Cost of symbol k on runs j to b: the mean shift of its edges, plus three times
                // the misfit in width for an ideograph. Runs 100 to 118 and 122 to 140 for a box
                // of 98 to 141 and size 40 cost 1 + 0; the first run alone would cost 12 + 66 and
                // leave the second to be skipped.
                const long edges = (std::labs(static_cast<long>(runs[j].first) - s.left) +
                                    std::labs(static_cast<long>(runs[b].second) - s.right)) /
                                   2;
                const long size = wide ? 3 * std::labs(runs[b].second - runs[j].first - ideograph) : 0;
                offer(k + 1, b + 1, here + edges + size, static_cast<long>(j));
            }
        }
    }
    // Walks back from the cell where all symbols and runs are used up. Runs before the first
    // symbol's were skipped, so the walk can stop at k = 0.
    for (size_t k = k_count, j = m_count; k > 0;) {
        const long origin = at(from, k, j);
        if (origin == -2) {
            --j;
            continue;
        }
        --k;
        if (origin == -3) continue;
        Symbol& s = (*symbols)[k];
        s.left = runs[static_cast<size_t>(origin)].first;
        // j is still one past the symbol's last run here; it moves to the first run only
        // afterwards.
        s.right = runs[j - 1].second;
        j = static_cast<size_t>(origin);
    }
}

// Reads from lead onwards and wraps round, 2, 0, 1 for three languages with lead 2, until one is
// accepted; otherwise the most confident wins and ties go to the earlier. The last call of read
// need not be the winner's, so results it leaves behind may belong to another index.
size_t ChooseLanguage(size_t count, size_t lead, int accepted, const std::function<int(size_t)>& read) {
    if (count == 0) return lead;
    lead %= count;
    size_t best = lead;
    // Lower than -1, so a reading that returns -1 still counts as better than none.
    int best_confidence = -2;
    for (size_t n = 0; n < count; ++n) {
        const size_t k = (lead + n) % count;
        const int confidence = read(k);
        if (confidence > best_confidence) {
            best = k;
            best_confidence = confidence;
        }
        if (best_confidence >= accepted) break;
    }
    return best;
}

// Tests how the name begins, so a joined name goes by its first part: "jpn+eng" qualifies,
// "eng+jpn" does not.
bool IdeographicLanguage(const std::string& name) {
    return name.rfind("chi_", 0) == 0 || name.rfind("jpn", 0) == 0;
}

// A positive confidence from an ideographic language counts as 0 unless the symbols include an
// ideograph; kana alone do not suffice. Values of 0 or below pass through unchanged.
int CountedConfidence(bool ideographic, const std::vector<Symbol>& symbols, int confidence) {
    if (!ideographic || confidence <= 0) return confidence;
    const bool chinese =
        std::any_of(symbols.begin(), symbols.end(), [](const Symbol& s) { return Ideograph(s.utf8); });
    return chinese ? confidence : 0;
}

// Gives text without boxes evenly spread ones. A space takes its share of the width but makes no
// symbol; it marks the next one as a word start. "ab c" over 0 to 40 puts a at 0 to 10, b at 10 to
// 20 and c at 30 to 40. Empty text gives no symbols, and the division by n is not reached.
std::vector<Symbol> SpreadText(const std::string& text, int left, int right) {
    const std::vector<uint32_t> points = CodePoints(text);
    std::vector<Symbol> symbols;
    const long n = static_cast<long>(points.size());
    bool word_start = true;
    for (long i = 0; i < n; ++i) {
        const uint32_t c = points[static_cast<size_t>(i)];
        if (c == ' ') {
            word_start = true;
            continue;
        }
        std::string utf8;
        AppendUtf8(c, &utf8);
        const int x0 = static_cast<int>(left + (i * (right - left)) / n);
        const int x1 = static_cast<int>(left + ((i + 1) * (right - left)) / n);
        symbols.push_back(Symbol{utf8, x0, x1, word_start});
        word_start = false;
    }
    return symbols;
}

}  // namespace pocket

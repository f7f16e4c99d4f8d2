// Line text and unit positions from recognised symbols; positions are page x in pixels.
#include "PocketLine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace pocket {

namespace {

// Code points of UTF-8 text; a malformed byte reads as '?'.
std::vector<uint32_t> CodePoints(const std::string& text) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t follow = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 9;
        uint32_t c = follow == 0   ? lead
                     : follow == 1 ? (lead & 0x1Fu)
                     : follow == 2 ? (lead & 0x0Fu)
                                   : (lead & 0x07u);
        bool ok = follow != 9 && lead < 0xF8 && text.size() - i - 1 >= follow;
        for (size_t k = 1; ok && k <= follow; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            ok = (byte & 0xC0) == 0x80;
            c = (c << 6) | (byte & 0x3Fu);
        }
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

void BuildLine(const std::vector<Symbol>& symbols, int clip_left, int clip_right, std::string* text,
               std::vector<int>* steps) {
    text->clear();
    steps->clear();
    const int low = clip_left, high = std::max(clip_left, clip_right - 1);
    auto place = [&](long x) {
        steps->push_back(static_cast<int>(std::clamp(x, static_cast<long>(low), static_cast<long>(high))));
    };
    bool first = true;
    long previous_right = 0;
    for (const Symbol& symbol : symbols) {
        std::vector<uint32_t> points = CodePoints(symbol.utf8);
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
            place(std::clamp((previous_right + left) / 2, std::min(static_cast<long>(steps->back()), next),
                             next));
        }
        for (long i = 0; i < n; ++i) {
            const long x = left + ((2 * i + 1) * (right - left)) / (2 * n);
            AppendUtf8(points[static_cast<size_t>(i)], text);
            place(x);
            if (points[static_cast<size_t>(i)] > 0xFFFF) place(x);
        }
        previous_right = right;
        first = false;
    }
    // Reading order: a box that starts left of the one before does not step back.
    for (size_t i = 1; i < steps->size(); ++i) (*steps)[i] = std::max((*steps)[i], (*steps)[i - 1]);
}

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

bool Ideograph(const std::string& utf8) {
    if (utf8.size() < 3) return false;
    const auto lead = static_cast<unsigned char>(utf8[0]), next = static_cast<unsigned char>(utf8[1]);
    return (lead == 0xE3 && next >= 0x90) || (lead >= 0xE4 && lead <= 0xE9) || lead == 0xF0;
}

bool WideForm(const std::string& utf8) {
    if (utf8.size() < 3) return false;
    const auto lead = static_cast<unsigned char>(utf8[0]), next = static_cast<unsigned char>(utf8[1]);
    return Ideograph(utf8) || lead == 0xE3 || (lead == 0xEF && next >= 0xBC && next <= 0xBD);
}

void FitToInk(const std::vector<std::pair<int, int>>& runs, int spare, int ideograph,
              std::vector<Symbol>* symbols) {
    // A symbol spans at most this many runs (an ideograph of several parts, a letter with a gap).
    constexpr size_t kMostRuns = 12;
    const size_t k_count = symbols->size(), m_count = runs.size();
    if (k_count == 0 || m_count == 0) return;
    constexpr long kNone = -1;
    const size_t width = m_count + 1;
    // cost[k][j]: the first k symbols placed on runs before j; from[k][j]: where the last step came from
    // (-1 start, -2 a run skipped, -3 a symbol without runs, else the first run the symbol took).
    std::vector<long> cost((k_count + 1) * width, kNone), from((k_count + 1) * width, -1);
    auto at = [width](std::vector<long>& v, size_t k, size_t j) -> long& { return v[k * width + j]; };
    auto offer = [&](size_t k, size_t j, long value, long origin) {
        long& c = at(cost, k, j);
        if (c == kNone || value < c) {
            c = value;
            at(from, k, j) = origin;
        }
    };
    at(cost, 0, 0) = 0;
    for (size_t k = 0; k <= k_count; ++k) {
        for (size_t j = 0; j <= m_count; ++j) {
            const long here = at(cost, k, j);
            if (here == kNone) continue;
            if (j < m_count) offer(k, j + 1, here + (runs[j].second - runs[j].first) + spare, -2);
            if (k == k_count) continue;
            const Symbol& s = (*symbols)[k];
            const bool wide = Ideograph(s.utf8);
            offer(k + 1, j, here + spare, -3);
            for (size_t b = j; b < m_count && b < j + kMostRuns; ++b) {
                const long edges = (std::labs(static_cast<long>(runs[j].first) - s.left) +
                                    std::labs(static_cast<long>(runs[b].second) - s.right)) /
                                   2;
                const long size = wide ? 3 * std::labs(runs[b].second - runs[j].first - ideograph) : 0;
                offer(k + 1, b + 1, here + edges + size, static_cast<long>(j));
            }
        }
    }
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
        s.right = runs[j - 1].second;
        j = static_cast<size_t>(origin);
    }
}

size_t ChooseLanguage(size_t count, size_t lead, int accepted, const std::function<int(size_t)>& read) {
    if (count == 0) return lead;
    lead %= count;
    size_t best = lead;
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

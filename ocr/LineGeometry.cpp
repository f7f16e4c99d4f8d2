// Least-squares fits of line edges, the slope of a page's lines and the rows of very large type.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "MainProcess.h"

// Solves the normal equations for y = a x + b. Points (0,0) and (10,1) give d = 100, a = 0.1 and b
// = 0. Returns -1 without points and leaves a and b as they were.
int MainProcess::fit_line(const int32_t* x, const int32_t* y, int n, float& a, float& b) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        // The product is formed in 64 bits, since the square of a large coordinate would overflow
        // 32.
        sxx += static_cast<double>(static_cast<int64_t>(x[i]) * x[i]);
        sxy += static_cast<double>(static_cast<int64_t>(x[i]) * y[i]);
    }
    if (n == 0) return -1;
    const double d = n * sxx - sx * sx;
    // All x are equal (a single point, for instance), so no slope is defined: the fit becomes
    // level at the mean y.
    if (d == 0.0) {
        a = 0.0f;
        b = static_cast<float>(sy) / static_cast<float>(n);
        return 0;
    }
    a = static_cast<float>(static_cast<float>(n * sxy - sx * sy) / d);
    b = static_cast<float>((sy * sxx - sx * sxy) / d);
    return 0;
}

namespace {

// Fits y = a x + b through the rectangles' centres in x and the chosen edge in y.
bool FitEdge(const std::vector<RECT>& rects, int edge, float& a, float& b) {
    std::vector<int32_t> xs, ys;
    xs.reserve(rects.size());
    ys.reserve(rects.size());
    for (const RECT& r : rects) {
        xs.push_back(static_cast<int32_t>((r.left + r.right) / 2));
        ys.push_back(static_cast<int32_t>(edge == 0 ? r.top : edge == 1 ? r.bottom : (r.top + r.bottom) / 2));
    }
    a = 1.0f;
    b = 0.0f;
    return MainProcess::fit_line(xs.data(), ys.data(), static_cast<int>(xs.size()), a, b) == 0;
}

}  // namespace

// Index 0 is the top edge and 1 the bottom edge; a positive offsetY moves the two apart, each by
// that many pixels.
bool MainProcess::least_square_line(const std::vector<RECT>& rects, float a[2], float b[2], int offsetY) {
    if (!FitEdge(rects, 0, a[0], b[0])) return false;
    b[0] -= static_cast<float>(offsetY);
    if (!FitEdge(rects, 1, a[1], b[1])) return false;
    b[1] += static_cast<float>(offsetY);
    return true;
}

// Index 2 is the line through the vertical centres, which the offset does not move.
bool MainProcess::least_square_line3(const std::vector<RECT>& rects, float a[3], float b[3], int offset) {
    return least_square_line(rects, a, b, offset) && FitEdge(rects, 2, a[2], b[2]);
}

// Reorders the caller's lines by falling block count and uses the first three. Each needs more
// than 5 blocks, or the result is 0 with found left false.
double MainProcess::line_slope(std::vector<REGION_INFO>& lines, bool* found) {
    if (found) *found = false;
    std::sort(lines.begin(), lines.end(), [](const REGION_INFO& p, const REGION_INFO& q) {
        return p.arr_blks.size() > q.arr_blks.size();
    });
    std::vector<double> values;
    for (size_t i = 0; i < std::min<size_t>(3, lines.size()); ++i) {
        if (lines[i].arr_blks.size() <= 5) continue;
        float a[2], b[2];
        if (least_square_line(lines[i].arr_blks, a, b, 0)) values.push_back(std::min(a[0], a[1]));
    }
    if (values.size() < 3) return 0.0;
    if (found) *found = true;
    std::sort(values.begin(), values.end());
    // Three values are present here, so index 1 is their median and one badly fitted line does not
    // decide the slope.
    return values[values.size() / 3];
}

// The result is a slope, rows per column, not an angle in degrees. _line_info serves as working
// space: it is emptied when a slope is found and otherwise keeps the merged lines.
double MainProcess::get_skewangle() {
    if (_image.GetWidth() == 0 || _image.GetHeight() == 0) return 0.0;
    _line_info.clear();
    const MImage page = _image_bin;
    dslay::Layout layout;
    layout.AutoLayout(page.m_lpLine, page.GetWidth(), page.GetHeight(),
                      RECT{0, 0, page.GetWidth() - 1L, page.GetHeight() - 1L});
    add_analyser_lines(layout, 250, _line_info);
    merge_neighbor();
    bool found = false;
    const double slope = line_slope(_line_info, &found);
    if (!found) return 0.0;
    _line_info.clear();
    return slope;
}

// Each rectangle adds a triangular weight, 1 at its middle row and nearly 0 at its edges, so the
// rows between text lines stay low even where tall letters come close to each other.
bool MainProcess::get_ccn_projection(const std::vector<RECT>& rects, std::vector<double>& profile,
                                     int nHeight) {
    profile.assign(static_cast<size_t>(std::max(nHeight, 0)), 0.0);
    for (const RECT& r : rects) {
        const long t = r.top, b = r.bottom;
        for (long j = std::max(0L, t); j < std::min<long>(b, nHeight); ++j) {
            profile[static_cast<size_t>(j)] +=
                1.0f - static_cast<float>(std::labs(t + b - 2 * j)) / static_cast<float>(b - t + 1);
        }
    }
    // The median of three reads from the copy, so rows already smoothed do not feed the next ones.
    // Truncation makes a sum below 1 count as 0: one component on its own does not carry a band.
    const std::vector<double> copy = profile;
    for (int j = 1; j + 1 < nHeight; ++j) {
        double v[3] = {std::trunc(copy[static_cast<size_t>(j - 1)]), std::trunc(copy[static_cast<size_t>(j)]),
                       std::trunc(copy[static_cast<size_t>(j + 1)])};
        std::sort(v, v + 3);
        profile[static_cast<size_t>(j)] = v[1];
    }
    return true;
}

int MainProcess::get_text_lines(const std::vector<double>& profile, int nHeight, int nWidth,
                                std::vector<RECT>& bands) {
    int j = 0;
    while (j < nHeight) {
        while (j < nHeight && !(profile[static_cast<size_t>(j)] > 0.5)) ++j;
        if (j >= nHeight) break;
        const int from = j;
        while (j < nHeight && profile[static_cast<size_t>(j)] >= 0.5) ++j;
        if (j >= nHeight) break;
        const int to = j;
        // A band is narrower than its letters. Two components over rows 0 to 200 sum to at least 1
        // on rows 50 to 150, a run of 101 rows, which passes the limit of 90.
        if (to - from >= 90) bands.push_back(RECT{0, from, nWidth - 1L, to});
        j = to + 1;
    }
    return 0;
}

// Appends to lines without clearing it. True means that a band was found, even if no band had the
// two members a line needs.
bool MainProcess::get_lines_rawpos(const std::vector<RECT>& components, std::vector<REGION_INFO>& lines) {
    if (_image_bin.IsEmpty()) return false;
    const int width = _image_bin.GetWidth(), height = _image_bin.GetHeight();
    std::vector<double> profile;
    get_ccn_projection(components, profile, height);
    std::vector<RECT> bands;
    get_text_lines(profile, height, width, bands);
    if (bands.empty()) return false;
    for (const RECT& band : bands) {
        std::vector<RECT> members;
        for (const RECT& c : components) {
            // The ratio is taken against the shorter of the two, so a letter reaching well beyond
            // its narrow band still belongs to it.
            if (overlap_ratio(c, band) > 0.5f) members.push_back(c);
        }
        if (members.size() < 2) continue;
        RECT box = members[0];
        for (const RECT& m : members) {
            box = RECT{std::min(box.left, m.left), std::min(box.top, m.top), std::max(box.right, m.right),
                       std::max(box.bottom, m.bottom)};
        }
        box.top = std::max(0L, box.top - 10);
        box.bottom = std::min(height - 1L, box.bottom + 10);
        box.left = std::max(0L, box.left - 20);
        box.right = std::min(width - 1L, box.right + 20);
        lines.push_back(REGION_INFO{box, 0, members});
    }
    return true;
}

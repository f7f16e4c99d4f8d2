// Layout driver of the engine object: the analyser per region, its lines as layout records, their
// repair and the reading order.
#include <algorithm>
#include <cstring>

#include "CCNAnalyzer.h"
#include "LayoutScale.h"
#include "MainProcess.h"
#include "RotateImage.h"

namespace {

// Lines higher than this need the shape of large type to be kept. The first limit serves the page
// layout, the second run_layout_ex.
constexpr long kLineHeightLimit = 100;
constexpr long kLineHeightLimitEx = 250;

// The region inside the page (right and bottom exclusive); empty when nothing of it is on the page.
RECT ClipToPage(const RECT& r, long width, long height) {
    return RECT{std::max(0L, r.left), std::max(0L, r.top), std::min(width, r.right),
                std::min(height, r.bottom)};
}

}  // namespace

// Appends the analyser's lines, leaving out those too high to be text unless large_type_line
// accepts them, and specks no more than 4 pixels in both directions.
void MainProcess::add_analyser_lines(const dslay::Layout& layout, long height_limit,
                                     std::vector<REGION_INFO>& lines) {
    for (const dslay::TextLineInfo& t : layout._vecTextLines) {
        const long w = t.rc.right - t.rc.left, h = t.rc.bottom - t.rc.top;
        if ((h <= height_limit || large_type_line(t.rc, t.vecBlock)) && (w > 4 || h > 4))
            lines.push_back(REGION_INFO{t.rc, t.iAttribute, t.vecBlock});
    }
}

bool MainProcess::large_type_line(const RECT& line, const std::vector<RECT>& blocks) {
    if (blocks.empty()) return false;
    const long w = line.right - line.left, h = line.bottom - line.top;
    if (w <= 0 || h <= 0 || h > 3 * w) return false;
    std::vector<long> heights;
    std::vector<double> aspects;
    for (const RECT& b : blocks) {
        const long bw = b.right - b.left, bh = b.bottom - b.top;
        if (bw <= 0 || bh <= 0) return false;
        heights.push_back(bh);
        aspects.push_back(static_cast<double>(std::max(bw, bh)) / static_cast<double>(std::min(bw, bh)));
    }
    const size_t mid = heights.size() / 2;
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(mid), heights.end());
    std::nth_element(aspects.begin(), aspects.begin() + static_cast<long>(mid), aspects.end());
    // Glyphs fill the height of their line (the specks of a picture do not) and are no bars or rules.
    return 2.5 * static_cast<double>(heights[mid]) >= static_cast<double>(h) && aspects[mid] <= 4.0;
}

// Finds the lines, repairs them, lets large lines replace those they cover, and returns their
// number. When the page is reduced, _image_bin and _line_info both stay at the reduced scale from
// the layout until the end, where both go back together.
int MainProcess::run_layout() {
    const long width = _image.GetWidth(), height = _image.GetHeight();
    if (width == 0 || height == 0) return 0;
    _line_info.clear();
    const MImage page = _image_bin;
    // Large type is laid out on a reduced page (regions of interest keep the page's own scale).
    _text_size = LayoutScale::CharacterSize(_image_bin);
    const int scale = _roi_regions.empty() && _language == 0 ? LayoutScale::FactorFor(_text_size) : 1;
    MImage full;
    if (_roi_regions.empty()) {
        if (_language != 0) return 0;
        if (scale == 1) {
            auto_layout_region(page, RECT{0, 0, width - 1, height - 1}, _line_info);
        } else {
            // Orientation is found on the page itself; the lines of the reduced page replace its own.
            if (_auto_rotate) auto_layout_region(page, RECT{0, 0, width - 1, height - 1}, _line_info);
            // Taken after the orientation pass, which may have turned _image_bin, so the reduced
            // page is made from the upright one.
            full = _image_bin;
            _image_bin = LayoutScale::Reduce(full, scale);
            dslay::Layout layout;
            layout.AutoLayout(_image_bin.m_lpLine, _image_bin.GetWidth(), _image_bin.GetHeight(),
                              RECT{0, 0, _image_bin.GetWidth() - 1L, _image_bin.GetHeight() - 1L});
            // Clears the lines of the orientation pass before adding its own. The text size is
            // divided by the same factor as the page, as it sets the height limit.
            convert_layout_region(layout, _line_info, _text_size / scale);
        }
    } else {
        collect_region_lines(page, _line_info);
        if (_language != 0) return 0;
    }
    merge_neighbor();
    resize_left_pos();
    resize_right_pos();
    merger_near_lines();
    merge_contain_line();
    merge_last_pun();
    merge_first_pun();
    resize_layout_regions();
    std::vector<REGION_INFO> big;
    if (_roi_regions.empty() && detect_big_lines(big)) {
        // A band of body height across a column gutter is two columns' rows, not one large line.
        big.erase(std::remove_if(big.begin(), big.end(),
                                 [&](const REGION_INFO& b) {
                                     return crosses_gutter_at_body_height(_line_info, b.region);
                                 }),
                  big.end());
        // Large lines go first, and a line found earlier survives only if its overlap_ratio with
        // each of them is at most 0.6; otherwise the same text would be listed twice.
        std::vector<REGION_INFO> kept = big;
        for (const REGION_INFO& line : _line_info) {
            const bool under = std::any_of(big.begin(), big.end(), [&](const REGION_INFO& p) {
                return static_cast<double>(overlap_ratio(line.region, p.region)) > 0.6;
            });
            if (!under) kept.push_back(line);
        }
        _line_info.swap(kept);
    }
    if (scale > 1) {
        // The full page comes back first because its width and height are passed to Enlarge.
        _image_bin = full;
        LayoutScale::Enlarge(_line_info, scale, _image_bin.GetWidth(), _image_bin.GetHeight());
    }
    return static_cast<int>(_line_info.size());
}

// Lays out each region on its own. The lines of a later region are put in front of those found
// before, so found is not in reading order; auto_layout sorts afterwards.
void MainProcess::collect_region_lines(const MImage& page, std::vector<REGION_INFO>& found) {
    const long width = _image.GetWidth(), height = _image.GetHeight();
    for (const RECT& roi : _roi_regions) {
        const RECT region = ClipToPage(roi, width, height);
        if (region.right <= region.left || region.bottom <= region.top) continue;
        std::vector<REGION_INFO> lines;
        if (_language != 0) {
            auto_layout_region_tess(page, region, lines);
            continue;
        }
        auto_layout_region(page, region, lines);
        found.insert(found.begin(), lines.begin(), lines.end());
    }
}

// Drops the previous results, then sorts only when lines were found.
int MainProcess::auto_layout() {
    _ocr_info.clear();
    _line_info.clear();
    const int found = run_layout();
    if (found == 0) return 0;
    sort_reading_order(_line_info);
    return found;
}

// Lays out a caller's bilevel buffer, which becomes _image_bin once its frame lines are erased.
// When it returns early with 0 for bad arguments, angle is left unchanged.
int MainProcess::run_layout_ex(const unsigned char* bin, int width, int height, int bitcount, int line_bytes,
                               double& angle) {
    _line_info.clear();
    if (height <= 0 || bitcount != 1 || width <= 0 || bin == nullptr || line_bytes <= 0) return 0;
    MImage image;
    if (!image.Init(width, height, 1, 300)) return 0;
    // The caller's rows may be padded differently from the image's, so the shorter length is
    // copied; more would run past the end of one of the two rows.
    const size_t row_bytes = static_cast<size_t>(std::min(line_bytes, image.m_nLineLength));
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.m_lpLine[y], bin + static_cast<size_t>(y) * static_cast<size_t>(line_bytes),
                    row_bytes);
    }
    erase_frame_lines(image);
    _image_bin = image;
    dslay::Layout layout;
    layout.AutoLayout(image.m_lpLine, width, height,
                      RECT{0, 0, _image_bin.GetWidth() - 1L, _image_bin.GetHeight() - 1L});
    add_analyser_lines(layout, kLineHeightLimitEx, _line_info);
    merge_neighbor();
    // The slope is taken from a copy, so _line_info reaches the next merge unaffected by
    // line_slope.
    std::vector<REGION_INFO> copy = _line_info;
    angle = line_slope(copy);
    merger_near_lines();
    keep_blocks_inside();
    return static_cast<int>(_line_info.size());
}

// Lays out one region and, for a whole page with _auto_rotate set, first finds the page's
// orientation. If the page has to be turned, the member images are turned as well and the lines
// refer to the turned page.
bool MainProcess::auto_layout_region(const MImage& bin, const RECT& region, std::vector<REGION_INFO>& lines) {
    dslay::Layout layout;
    layout.AutoLayout(bin.m_lpLine, bin.GetWidth(), bin.GetHeight(), region);
    if (!_auto_rotate || !_roi_regions.empty()) return convert_layout_region(layout, lines, _text_size);
    // Orientation: the layout of the page turned a quarter clockwise competes on its score, then the
    // classifier decides between that reading and its half turn.
    MImage quarter;
    MImage::RotateClockWise(bin, quarter);
    dslay::Layout turned;
    turned.AutoLayout(quarter.m_lpLine, quarter.GetWidth(), quarter.GetHeight(),
                      RECT{0, 0, quarter.GetWidth(), quarter.GetHeight()});
    RotateImage detector;
    if (layout._score < turned._score) {
        MImage gray;
        MImage::RotateClockWise(_image_gray, gray);
        _image_direction = detector.get_image_direction(_gray_engine, gray, quarter, 1);
    } else {
        _image_direction = detector.get_image_direction(_gray_engine, _image_gray, bin, 0);
    }
    // Direction 0 means the page is upright, and the first layout can be used as it is.
    if (_image_direction == 0) return convert_layout_region(layout, lines, _text_size);
    const unsigned option = static_cast<unsigned>(_image_direction);
    _turns.Quartered(_image_direction);
    // Colour, gray and bilevel images turn together so that one set of coordinates fits all three.
    // The earlier layouts belong to other orientations, hence the new one below.
    _image.Rotate(nullptr, option, 0.0);
    _image_gray.Rotate(nullptr, option, 0.0);
    _image_bin.Rotate(nullptr, option, 0.0);
    dslay::Layout upright;
    upright.AutoLayout(_image_bin.m_lpLine, _image_bin.GetWidth(), _image_bin.GetHeight(),
                       RECT{0, 0, _image_bin.GetWidth(), _image_bin.GetHeight()});
    return convert_layout_region(upright, lines, _text_size);
}

bool MainProcess::auto_layout_region_tess(const MImage&, const RECT&, std::vector<REGION_INFO>&) {
    return true;
}

// Replaces the contents of lines. The height limit follows the text size once that passes 66: size
// 80 allows 120, while size 60 stays at 100.
bool MainProcess::convert_layout_region(const dslay::Layout& layout, std::vector<REGION_INFO>& lines,
                                        long text_size) {
    lines.clear();
    // Lines of the page's own text size are text, also where their blocks are flat strokes (三, 二).
    add_analyser_lines(layout, std::max(kLineHeightLimit, text_size * 3 / 2), lines);
    return true;
}

// Looks for large lines in the upper third of the page, inside a margin of 20 pixels. Pages up to
// 40 wide or 62 high leave no area to search. Components 50 to 400 high are handed to
// get_lines_rawpos to form lines.
bool MainProcess::detect_big_lines(std::vector<REGION_INFO>& lines) {
    if (_image_bin.IsEmpty()) return false;
    const long right = _image_bin.GetWidth() - 20L, bottom = _image_bin.GetHeight() / 3;
    if (right <= 20 || bottom <= 20) return false;
    CCCNAnalyzer analyser;
    analyser.Analyse(_image_bin.m_lpLine, _image_bin.GetWidth(), _image_bin.GetHeight(), 1,
                     RECT{20, 20, right, bottom});
    std::vector<RECT> kept;
    for (const BlockConnect& c : analyser.m_vecBlock) {
        const long h = c.rc.bottom - c.rc.top;
        if (h >= 50 && h <= 400) kept.push_back(c.rc);
    }
    if (kept.empty()) return false;
    get_lines_rawpos(kept, lines);
    return true;
}

// Two lines are in one row when they overlap by at least half the height of the lower one, and
// then go left to right; otherwise the upper goes first. Rows 100..140 and 115..150 overlap by 26
// of 36, so their left edges decide.
bool MainProcess::sort_text_line(const REGION_INFO& a, const REGION_INFO& b) {
    const float overlap = static_cast<float>(
        std::max(0L, std::min(a.region.bottom, b.region.bottom) - std::max(a.region.top, b.region.top) + 1));
    const float h =
        static_cast<float>(std::min(a.region.bottom - a.region.top + 1, b.region.bottom - b.region.top + 1));
    if (overlap < 0.5f * h) return a.region.top < b.region.top;
    return a.region.left < b.region.left;
}

// The comparison is not transitive: in a slanting chain a line can share a row with its neighbour
// but not with the next, and the order can form a circle. std::sort requires a consistent order;
// this insertion sort ends whatever the comparison answers.
void MainProcess::sort_reading_order(std::vector<REGION_INFO>& lines) {
    for (size_t i = 1; i < lines.size(); ++i) {
        for (size_t j = i; j > 0 && sort_text_line(lines[j], lines[j - 1]); --j)
            std::swap(lines[j], lines[j - 1]);
    }
}

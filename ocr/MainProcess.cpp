// Engine start and stop, page intake (gray and bilevel forms, straightening), regions of interest and
// the rotation of an image file. Angles in radians, positive when a text line rises to the right.
#include "MainProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Dictionary.h"
#include "EngineLog.h"
#include "ImageSize.h"
#include "PageSkew.h"
#include "StringFormat.h"
#include "formline/LineDetector.h"

MainProcess::MainProcess()
    : _init_sucess(false),
      _caffemodellib(nullptr),
      _skew_angle(0.0),
      _language(0),
      _auto_rotate(false),
      _image_direction(0) {}

int MainProcess::start(const char* dll_path, bool second_binding) {
    _language = 0;
    const char* dir = dll_path ? dll_path : "";
    _sys_path = dir;
    // A restart closes the running recogniser first: one opening per binding.
    if (_cnn_engine.bound()) {
        _cnn_engine.pocket_uninit(0);
        _cnn_engine.free_library();
    }
    if (second_binding && !_cnn_engine.load_library(dir)) return 1;
    EngineLog("%s\n", dir);
    if (!_cnn_engine.load_library(dir)) return 100;
    const std::string folder(dir);
    if (_cnn_engine.pocket_init((folder + "nc.param").c_str(), (folder + "nc.bin").c_str(),
                                (folder + "nc.dic").c_str(), 0) != 0) {
        _cnn_engine.free_library();
        return 101;
    }
    // Orientation detection reads characters with the built-in classifier; a second start keeps the
    // dictionary already loaded (the classifier refuses the number in use).
    if (_auto_rotate) _gray_engine.Tesseract_Init(0, ds::BuiltInDictionary(), ds::BuiltInDictionarySize());
    _init_sucess = true;
    return 0;
}

int MainProcess::init_engine(const char* dll_path) {
    return start(dll_path, true);
}

int MainProcess::ds_init_engine_ds(const char* dll_path, const char*, const char*) {
    return start(dll_path, false);
}

void MainProcess::uninit_engine() {
    _cnn_engine.pocket_uninit(0);
    _cnn_engine.free_library();
    if (_auto_rotate) _gray_engine.Tesseract_UnInit(0);
}

void MainProcess::clear_page() {
    _skew_angle = 0.0;
    _turns.Reset(0, 0);
    _ocr_info.clear();
    _line_info.clear();
    _roi_regions.clear();
    _ocr_string.clear();
}

namespace {

// Sets every pixel of the 24-bit image to (g, g, g) from the gray image of the same size.
bool FillFromGray(const MImage& gray, MImage& color) {
    if (!color.Init(gray.m_nWidth, gray.m_nHeight, 24, 300)) return false;
    for (int y = 0; y < gray.m_nHeight; ++y) {
        const uint8_t* g = gray.m_lpLine[y];
        uint8_t* c = color.m_lpLine[y];
        for (int x = 0; x < gray.m_nWidth; ++x, c += 3) c[0] = c[1] = c[2] = g[x];
    }
    return true;
}

}  // namespace

// Gray and bilevel forms of _image (24 or 8 bits); _image becomes 24-bit gray.
bool MainProcess::make_gray_forms() {
    if (_image.IsTrueColor()) {
        if (!_image.TrueColorToGray(&_image_gray, 0)) return false;
    } else if (_image.IsGray()) {
        if (!_image_gray.Copy(_image)) return false;
    } else {
        return false;
    }
    if (!FillFromGray(_image_gray, _image)) return false;
    return _image_gray.GrayToBinary(&_image_bin, 6);
}

void MainProcess::straighten(int imgpro, double threshold) {
    if (imgpro != 1) return;
    const double angle = get_skew_angle2(_image_bin);
    if (std::fabs(angle) <= threshold) return;
    MImage turned;
    if (!rotate_color_image(_image, turned, angle, true)) return;
    _image.Copy(turned);
    _image.TrueColorToGray(&_image_gray, 0);
    _image_gray.GrayToBinary(&_image_bin, 6);
    _skew_angle = angle;
    _turns.Straightened(angle);
}

bool MainProcess::set_image(const unsigned char* buffer, int width, int height, int bitcount, int line_bytes,
                            int imgpro) {
    clear_page();
    _image.Unload();
    _image_gray.Unload();
    _image_bin.Unload();
    size_t row = 0;
    if (!buffer || line_bytes <= 0 || !ds::RowLength(width, height, bitcount, &row, nullptr)) return false;
    if (!_image.Init(width, height, bitcount, 300)) return false;
    _turns.Reset(width, height);
    const size_t take = std::min(static_cast<size_t>(line_bytes), row);
    for (int i = 0; i < height; ++i) {
        std::memcpy(_image.m_lpLine[i], buffer + static_cast<size_t>(i) * static_cast<size_t>(line_bytes),
                    take);
    }
    bool ok;
    if (bitcount == 1) {
        ok = _image_bin.Copy(_image) && _image_bin.BinToGray(&_image_gray) &&
             FillFromGray(_image_gray, _image) && _image_gray.GrayToBinary(&_image_bin, 6);
    } else {
        ok = make_gray_forms();
    }
    if (!ok) {
        _image.Unload();
        return false;
    }
    straighten(imgpro, 0.01);
    erase_page_frame_lines();
    return true;
}

bool MainProcess::load_image(const char* path) {
    _roi_regions.clear();
    _image.Unload();
    if (path) _image.Load(path);
    if (_image.GetWidth() > 0 && _image.GetHeight() > 0 && make_gray_forms()) return true;
    // No page is left behind, not even the gray and bilevel forms of the one before.
    _image.Unload();
    _image_gray.Unload();
    _image_bin.Unload();
    return false;
}

int MainProcess::load_image(const char* path, int imgpro) {
    clear_page();
    if (!load_image(path)) return 1;
    _turns.Reset(_image.GetWidth(), _image.GetHeight());
    straighten(imgpro, 0.02);
    erase_page_frame_lines();
    return 0;
}

bool MainProcess::erase_frame_lines(MImage& bin) {
    if (bin.IsEmpty() || bin.m_nBitCount != 1) return false;
    int width = bin.GetWidth(), height = bin.GetHeight();
    float slant = 0;
    dsline::LineDetector detector;
    detector.DetectFrameLines(bin.m_lpLine, width, height, slant, true);
    // Strokes of large characters the detector takes for lines stay under this.
    constexpr double kRuleLength = 300;
    for (const auto* lines : {&detector._horlines, &detector._verlines})
        for (const dsline::DS_FORMLINE& l : *lines)
            if (std::hypot(double(l.EdPnt.x - l.StPnt.x), double(l.EdPnt.y - l.StPnt.y)) >= kRuleLength)
                return true;
    return false;
}

// The recogniser reads _image, the layout _image_bin: both lose the same pixels. On a page with rules the
// pixels the erasure cleared go from _image_bin and become paper white in _image; a page whose lines are
// all shorter than a rule (strokes of large characters) keeps them on both.
void MainProcess::erase_page_frame_lines() {
    MImage erased;
    if (!erased.Copy(_image_bin) || !erase_frame_lines(erased)) return;
    const MImage before = _image_bin;
    _image_bin = erased;
    if (!_image.IsTrueColor() || _image.m_nWidth != _image_bin.m_nWidth ||
        _image.m_nHeight != _image_bin.m_nHeight)
        return;
    const int W = _image_bin.m_nWidth, H = _image_bin.m_nHeight;
    const auto black = [](const MImage& b, int x, int y) {
        return (b.m_lpLine[y][x >> 3] & (0x80 >> (x & 7))) != 0;
    };
    // A cleared pixel and the paper pixels around it (the rule's gray fringe).
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!black(before, x, y) || black(_image_bin, x, y)) continue;
            for (int v = std::max(0, y - 1); v <= std::min(H - 1, y + 1); ++v)
                for (int u = std::max(0, x - 1); u <= std::min(W - 1, x + 1); ++u) {
                    if (black(_image_bin, u, v)) continue;
                    uint8_t* c = _image.m_lpLine[v] + 3 * u;
                    c[0] = c[1] = c[2] = 255;
                }
        }
}

// The page's own text decides, at every size and width: the word-line chains of CSkewCalculate find no
// angle on large type and on wide turned pages, and their end points turn level pages by a few tenths.
double MainProcess::get_skew_angle2(const MImage& bin) {
    PageSkew skew;
    double angle = 0.0;
    skew.Measure(bin, angle);
    return angle;
}

bool MainProcess::rotate_color_image(const MImage& src, MImage& dst, double angle, bool bilinear) {
    if (src.IsEmpty() || !src.IsTrueColor()) return false;
    const int w = src.m_nWidth, h = src.m_nHeight;
    if (!dst.Init(w, h, 24, 300)) return false;
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const int hx = (w - 1) / 2, hy = (h - 1) / 2;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = dst.m_lpLine[y];
        for (int x = 0; x < w; ++x, out += 3) {
            const double xs = c * (x - cx) + s * (y - cy) + hx + 0.5;
            const double ys = -s * (x - cx) + c * (y - cy) + hy + 0.5;
            out[0] = out[1] = out[2] = 255;
            if (!(xs > -1.0 && ys > -1.0 && xs < w && ys < h)) continue;
            const int x0 = static_cast<int>(xs), y0 = static_cast<int>(ys);
            if (x0 < 0 || y0 < 0 || x0 + 1 > w || y0 + 1 > h) continue;
            const uint8_t* p00 = src.m_lpLine[y0] + 3 * x0;
            if (!bilinear) {
                std::memcpy(out, p00, 3);
                continue;
            }
            const int x1 = x0 + 1 == w ? x0 : x0 + 1;
            const int y1 = y0 + 1 == h ? y0 : y0 + 1;
            // A point in (-1, 0) truncates to 0: it takes the first column's or row's value.
            const double fx = std::max(0.0, xs - x0), fy = std::max(0.0, ys - y0);
            const uint8_t* p10 = src.m_lpLine[y0] + 3 * x1;
            const uint8_t* p01 = src.m_lpLine[y1] + 3 * x0;
            const uint8_t* p11 = src.m_lpLine[y1] + 3 * x1;
            for (int k = 0; k < 3; ++k) {
                double v =
                    ((1 - fx) * p00[k] + fx * p10[k]) * (1 - fy) + ((1 - fx) * p01[k] + fx * p11[k]) * fy;
                if (v > 255) v = 255;
                out[k] = static_cast<uint8_t>(v);
            }
        }
    }
    return true;
}

bool MainProcess::rotate_image(const char* src_path, const char* dst_path, double angle) {
    if (!src_path) return false;
    MImage source;
    source.Load(src_path);
    if (source.GetWidth() == 0 || source.GetHeight() == 0 || source.IsBW()) return false;
    if (source.IsGray()) {
        MImage wide;
        if (!FillFromGray(source, wide)) return false;
        source.Copy(wide);
    }
    MImage turned;
    if (!rotate_color_image(source, turned, angle, true) || !dst_path) return false;
    std::vector<wchar_t> wide(4 * std::strlen(dst_path) + 2, 0);
    if (ds::StringFormat::utf8towchar(wide.data(), dst_path, wide.size()) != 0) return false;
    return turned.SaveEx(wide.data(), 0);
}

void MainProcess::set_region(long left, long top, long right, long bottom) {
    _roi_regions.assign(1, RECT{left, top, right, bottom});
}

void MainProcess::set_regions(const RECT* regions, int n) {
    _roi_regions.clear();
    _line_info.clear();
    _ocr_info.clear();
    if (!regions || n <= 0) return;
    _roi_regions.assign(regions, regions + n);
}

bool MainProcess::get_layoutinfo(int id, long& left, long& top, long& right, long& bottom,
                                 int& attrib) const {
    if (id < 0 || static_cast<size_t>(id) >= _line_info.size()) return false;
    const REGION_INFO& line = _line_info[static_cast<size_t>(id)];
    SplitRect(line.region, left, top, right, bottom);
    attrib = line.attrib;
    return true;
}

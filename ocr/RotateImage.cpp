// Upside-down detection on a bilevel page (set bit black) and its gray form (row 0 at the top). A box
// read in the turned page is mirrored: (W - right, H - bottom, W - left, H - top). Confidence of a
// reading is 1 - d0 / d1 of its two nearest distances.
#include "RotateImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CCNAnalyzer.h"
#include "SkewCalculate.h"

namespace {

inline long Width(const RECT& r) {
    return r.right - r.left;
}
inline long Height(const RECT& r) {
    return r.bottom - r.top;
}
// Sum of the two lengths less the length of their union: positive when they overlap.
inline long Overlap(long a0, long a1, long b0, long b1) {
    return (a1 - a0) + (b1 - b0) - (std::max(a1, b1) - std::min(a0, b0));
}
inline bool InSet(const std::wstring& set, uint16_t code) {
    return set.find(static_cast<wchar_t>(code)) != std::wstring::npos;
}
inline bool Above(double r) {
    return static_cast<float>(r) > 0.2f;
}

}  // namespace

const std::wstring& RotateImage::ExclusionSet() {
    static const std::wstring set = L"016789<>OoSsUuNnIiZzHXxLTPpDd{}()EWMwm\\/";
    return set;
}

bool RotateImage::IsEngDigChar(uint16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool RotateImage::IsChineseChar(uint16_t c) {
    return c >= 0x4E00 && c <= 0x9FA5;
}

double RotateImage::Confidence(const ds::OCR_RESULT& r) {
    if (r.nErrDist[1] == 0) return 0.0;
    return 1.0 - static_cast<double>(r.nErrDist[0]) / static_cast<double>(r.nErrDist[1]);
}

int RotateImage::get_image_direction(ds::TesseractEngine& engine, const MImage& gray, const MImage& bin,
                                     int lay_mode) {
    _gray_engine = &engine;
    MImage turned;
    MImage::Rotate180(gray, turned);
    const bool upside = auto_180_rotate(gray, turned, bin);
    if (upside) return lay_mode == 1 ? 3 : 2;
    return lay_mode == 1 ? 1 : 0;
}

bool RotateImage::auto_180_rotate(const MImage& gray, const MImage& turned, const MImage& bin) {
    std::vector<RECT> candidates;
    CalculateCCN(bin, candidates);
    MergeCharVertical(candidates);
    std::vector<std::vector<RECT>> lines;
    GenerateTextLines(bin, candidates, lines);
    m_vecTextLines = lines;
    bool upside = false;
    bool decided = false;
    if (!m_bRecogAll) decided = Evaluate180OrientationByTextLines(gray, turned, upside);
    if (!decided) Evaluate180OrientationByCCN(gray, turned, candidates, upside);
    m_bRecogAll = false;
    return upside;
}

void RotateImage::GetRecogUpDownRect(std::vector<RECT>& up, std::vector<RECT>& down) const {
    up = m_vecUp;
    down = m_vecDown;
}

void RotateImage::CalculateCCN(const MImage& bin, std::vector<RECT>& candidates) const {
    candidates.clear();
    if (bin.IsEmpty() || !bin.IsBW()) return;
    const long W = bin.GetWidth(), H = bin.GetHeight();
    CCCNAnalyzer analyzer;
    if (!analyzer.Analyse(bin.m_lpLine, bin.GetWidth(), bin.GetHeight(), 1, RECT{0, 0, W, H})) return;
    for (const BlockConnect& b : analyzer.m_vecBlock) {
        const long w = Width(b.rc), h = Height(b.rc);
        if (!(w > 9 || h > 9) || b.rc.top < H / 50 || 3 * w > W || 3 * h > H) continue;
        if (!(w < 3 * h) || h > 5 * w) continue;
        if (w * h < 10 || w * h > 15000) continue;
        candidates.push_back(b.rc);
    }
}

void RotateImage::MergeChar(RECT& into, const RECT& from) {
    into = RECT{std::min(into.left, from.left), std::min(into.top, from.top),
                std::max(into.right, from.right), std::max(into.bottom, from.bottom)};
}

void RotateImage::MergeCharVertical(std::vector<RECT>& boxes) {
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < boxes.size();) {
            if (Width(boxes[i]) <= 0 || Height(boxes[i]) <= 0) {
                boxes.erase(boxes.begin() + static_cast<long>(i));
                continue;
            }
            for (size_t j = i + 1; j < boxes.size();) {
                const RECT& a = boxes[i];
                const RECT& b = boxes[j];
                if (Overlap(a.left, a.right, b.left, b.right) > 0 &&
                    Overlap(a.top, a.bottom, b.top, b.bottom) > 0) {
                    MergeChar(boxes[i], b);
                    boxes.erase(boxes.begin() + static_cast<long>(j));
                    merged = true;
                    j = i + 1;
                    continue;
                }
                ++j;
            }
            ++i;
        }
    }
}

bool RotateImage::IsValidNNC(const RECT& last, const RECT& cand) {
    const long h1 = Height(last), h2 = Height(cand);
    const long t = h1 / 5;
    return std::labs(h1 - h2) < t &&
           cand.left - last.right < static_cast<long>(1.2 * static_cast<double>(h1)) &&
           std::labs((cand.top + cand.bottom) / 2 - (last.top + last.bottom) / 2) < t;
}

void RotateImage::GenerateTextLines(const MImage& bin, const std::vector<RECT>& candidates,
                                    std::vector<std::vector<RECT>>& lines) const {
    lines.clear();
    CSkewCalculate skew;
    std::vector<RECT> bands;
    skew.CalWordLinePos(bin, candidates, bands);
    std::vector<KNNC> chains;
    for (const RECT& band : bands) CSkewCalculate::ChainBand(band, candidates, IsValidNNC, 2, chains);
    std::stable_sort(chains.begin(), chains.end(),
                     [](const KNNC& a, const KNNC& b) { return a.vecNNC.size() > b.vecNNC.size(); });
    for (KNNC& c : chains) lines.push_back(std::move(c.vecNNC));
}

bool RotateImage::etRecoChar(const MImage& page, const RECT& box, ds::OCR_RESULT& result) const {
    const long w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 1 || h <= 1 || w * h > 65535 || !_gray_engine || page.IsEmpty() || !page.IsGray()) return false;
    if (box.left < 0 || box.top < 0 || box.right > page.GetWidth() || box.bottom > page.GetHeight())
        return false;
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h));
    for (long y = 0; y < h; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y * w)], page.m_lpLine[box.top + y] + box.left,
                    static_cast<size_t>(w));
    result = ds::OCR_RESULT{};
    result.rcCharPos = box;
    const int answer = _gray_engine->Tesseract_RecognizeChar(
        pixels.data(), static_cast<uint16_t>(w), static_cast<uint16_t>(h), result.wCode, result.nErrDist, 0);
    return answer == 0;
}

void RotateImage::RecognizeSingleLine(const MImage& gray, const MImage& turned,
                                      const std::vector<RECT>& boxes, const std::wstring& set,
                                      std::vector<ds::OCR_RESULT>& ups,
                                      std::vector<ds::OCR_RESULT>& downs) const {
    ups.clear();
    downs.clear();
    const long W = gray.GetWidth(), H = gray.GetHeight();
    for (const RECT& box : boxes) {
        ds::OCR_RESULT u{}, v{};
        if (!etRecoChar(gray, box, u) || u.wCode[0] == 0 || InSet(set, u.wCode[0])) continue;
        const RECT mirrored{W - box.right, H - box.bottom, W - box.left, H - box.top};
        if (!etRecoChar(turned, mirrored, v) || v.wCode[0] == 0 || InSet(set, v.wCode[0])) continue;
        ups.push_back(u);
        downs.push_back(v);
    }
}

void RotateImage::CaculateOrientationWeight(const std::vector<ds::OCR_RESULT>& ups,
                                            const std::vector<ds::OCR_RESULT>& downs, int& up, int& down) {
    for (size_t i = 0; i < ups.size() && i < downs.size(); ++i) {
        const ds::OCR_RESULT& u = ups[i];
        const ds::OCR_RESULT& v = downs[i];
        if (!(u.nErrDist[0] <= 20000 || v.nErrDist[0] <= 20000)) continue;
        const double ru = Confidence(u), rv = Confidence(v);
        const bool readable_u = IsEngDigChar(u.wCode[0]) || IsChineseChar(u.wCode[0]);
        const bool readable_v = IsEngDigChar(v.wCode[0]) || IsChineseChar(v.wCode[0]);
        if ((Above(ru) || u.nErrDist[0] < 5000) && readable_u) m_vecUp.push_back(u.rcCharPos);
        if ((Above(rv) || v.nErrDist[0] < 5000) && readable_v) m_vecDown.push_back(v.rcCharPos);
        const int weight = IsEngDigChar(u.wCode[0]) ? 1 : 2;
        if (v.nErrDist[0] < u.nErrDist[0]) {
            if (Above(rv)) down += weight;
        } else if (Above(ru)) {
            up += weight;
        }
    }
}

int RotateImage::EvaluateOrientationBySingleLine(const std::vector<ds::OCR_RESULT>& ups,
                                                 const std::vector<ds::OCR_RESULT>& downs) {
    const size_t n = std::min(ups.size(), downs.size());
    if (n < 5) return -1;
    int U = 0, D = 0;
    for (size_t i = 0; i < n; ++i) {
        const ds::OCR_RESULT& u = ups[i];
        const ds::OCR_RESULT& v = downs[i];
        if (InSet(ExclusionSet(), u.wCode[0]) || InSet(ExclusionSet(), v.wCode[0])) continue;
        const double ru = Confidence(u), rv = Confidence(v);
        if (ru - rv <= 0.000001) {
            if ((IsEngDigChar(v.wCode[0]) || IsChineseChar(v.wCode[0])) && Above(rv)) {
                ++D;
                m_vecDown.push_back(v.rcCharPos);
            }
        } else if ((IsEngDigChar(u.wCode[0]) || IsChineseChar(u.wCode[0])) && Above(ru)) {
            ++U;
            m_vecUp.push_back(u.rcCharPos);
        }
    }
    if (D >= 4 && D >= 5 * U) return 1;
    if (U >= 4 && U >= 5 * D) return 0;
    return -1;
}

bool RotateImage::Evaluate180OrientationByTextLines(const MImage& gray, const MImage& turned, bool& upside) {
    m_vecUp.clear();
    m_vecDown.clear();
    int up = 0, down = 0;
    std::vector<ds::OCR_RESULT> ups, downs;
    for (const std::vector<RECT>& line : m_vecTextLines) {
        RecognizeSingleLine(gray, turned, line, ExclusionSet(), ups, downs);
        const int judged = EvaluateOrientationBySingleLine(ups, downs);
        if (judged >= 0) {
            upside = judged == 1;
            return true;
        }
        CaculateOrientationWeight(ups, downs, up, down);
    }
    if (up < down) upside = true;
    return up > 4 || down > 4;
}

bool RotateImage::Evaluate180OrientationByCCN(const MImage& gray, const MImage& turned,
                                              const std::vector<RECT>& candidates, bool& upside) {
    m_vecUp.clear();
    m_vecDown.clear();
    std::vector<ds::OCR_RESULT> ups, downs;
    RecognizeSingleLine(gray, turned, candidates, m_bRecogAll ? std::wstring() : ExclusionSet(), ups, downs);
    int up = 0, down = 0;
    CaculateOrientationWeight(ups, downs, up, down);
    if (up < down) upside = true;
    return true;
}

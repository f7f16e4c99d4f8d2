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
    // For spans 0 to 10 and 6 to 12 this is 10 + 6 - 12 = 4. Spans that only touch give 0 and
    // separated ones give minus their gap, so callers test for more than 0.
    return (a1 - a0) + (b1 - b0) - (std::max(a1, b1) - std::min(a0, b0));
}
inline bool InSet(const std::wstring& set, uint16_t code) {
    return set.find(static_cast<wchar_t>(code)) != std::wstring::npos;
}
inline bool Above(double r) {
    // Compared as float, so a double that rounds to 0.2f does not pass: distances 80 and 100 give
    // about 0.2 and count as not above.
    return static_cast<float>(r) > 0.2f;
}
// Word-line bands of the candidates, as the skew estimate finds them.
std::vector<RECT> Bands(const MImage& bin, const std::vector<RECT>& candidates) {
    std::vector<RECT> bands;
    CSkewCalculate().CalWordLinePos(bin, candidates, bands);
    return bands;
}

}  // namespace

// Characters that say little about which way is up, since many still read as a listed character
// after a half turn, such as 6 and 9 or M and W. A pair of readings is dropped when either one is
// in the set.
const std::wstring& RotateImage::ExclusionSet() {
    static const std::wstring set = L"016789<>OoSsUuNnIiZzHXxLTPpDd{}()EWMwm\\/";
    return set;
}

bool RotateImage::IsEngDigChar(uint16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The basic block of unified ideographs only; kana, hangul and the extension blocks do not count.
bool RotateImage::IsChineseChar(uint16_t c) {
    return c >= 0x4E00 && c <= 0x9FA5;
}

// Distances 3000 and 4000 give 0.25, and two equal distances give 0: the closer the runner-up, the
// less the reading is worth. A zero second distance yields 0 instead of a division by zero.
double RotateImage::Confidence(const ds::OCR_RESULT& r) {
    if (r.nErrDist[1] == 0) return 0.0;
    return 1.0 - static_cast<double>(r.nErrDist[0]) / static_cast<double>(r.nErrDist[1]);
}

// The answer is 0 or 2, or 1 or 3 for lay_mode 1; being upside down adds 2. The page itself is not
// turned.
int RotateImage::get_image_direction(ds::TesseractEngine& engine, const MImage& gray, const MImage& bin,
                                     int lay_mode) {
    // Only the address is kept and etRecoChar uses it on later calls too, so the engine must
    // outlive them or be replaced by another call here.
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
    // m_bRecogAll skips the line stage here and lifts the exclusion set in
    // Evaluate180OrientationByCCN. It serves one call, so it may be cleared only after Decide has
    // read it.
    const bool upside = Decide(gray, turned, bin, std::move(candidates), !m_bRecogAll);
    m_bRecogAll = false;
    return upside;
}

// Takes the candidates by value because merging rewrites them. Text lines are tried first when
// asked for; if they do not settle the question, all merged boxes vote together.
bool RotateImage::Decide(const MImage& gray, const MImage& turned, const MImage& bin,
                         std::vector<RECT> candidates, bool lines_first) {
    MergeCharVertical(candidates);
    GenerateTextLines(bin, candidates, m_vecTextLines);
    bool upside = false;
    bool decided = false;
    if (lines_first) decided = Evaluate180OrientationByTextLines(gray, turned, upside);
    if (!decided) Evaluate180OrientationByCCN(gray, turned, candidates, upside);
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
        // Keeps boxes of character size: one side above 9 pixels, not starting in the top fiftieth
        // of the page, and no side above a third of the page's.
        if (!(w > 9 || h > 9) || b.rc.top < H / 50 || 3 * w > W || 3 * h > H) continue;
        // Width must be below three times the height and height at most five times the width, so
        // 80 by 30 passes while 90 by 30, a likely run of joined letters or a rule, does not.
        if (!(w < 3 * h) || h > 5 * w) continue;
        if (w * h < 10 || w * h > 15000) continue;
        candidates.push_back(b.rc);
    }
}

void RotateImage::MergeChar(RECT& into, const RECT& from) {
    into = RECT{std::min(into.left, from.left), std::min(into.top, from.top),
                std::max(into.right, from.right), std::max(into.bottom, from.bottom)};
}

// Joins boxes that overlap in both directions, despite the name, and repeats until a whole pass
// changes nothing. The outer pass is needed because a box grown late in the list can reach one
// already passed over. Boxes that merely touch stay apart.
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
                    // b refers into the vector, so the union must be taken before the erase moves
                    // the elements behind it.
                    MergeChar(boxes[i], b);
                    boxes.erase(boxes.begin() + static_cast<long>(j));
                    merged = true;
                    // The grown box may now overlap boxes that were compared with its smaller
                    // form, so the comparison starts again right after it.
                    j = i + 1;
                    continue;
                }
                ++j;
            }
            ++i;
        }
    }
}

// Decides whether cand may follow last in a line. For a last box 40 high, t is 8: the candidate
// may be 33 to 47 high, its centre less than 8 rows off and its gap below 48 columns. The gap has
// no lower limit, so overlapping boxes pass. A last box under 5 high makes t zero and nothing can
// follow it.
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
    std::vector<KNNC> chains;
    for (const RECT& band : Bands(bin, candidates))
        CSkewCalculate::ChainBand(band, candidates, IsValidNNC, 2, chains);
    // Longest lines first: Evaluate180OrientationByTextLines stops at the first line it can judge
    // and Auto180Judge2017 takes lines from the front until it has enough. The stable sort keeps
    // equal lines in the order they were chained.
    std::stable_sort(chains.begin(), chains.end(),
                     [](const KNNC& a, const KNNC& b) { return a.vecNNC.size() > b.vecNNC.size(); });
    for (KNNC& c : chains) lines.push_back(std::move(c.vecNNC));
}

// Reads one box of a gray page with the engine; false means no usable reading and the callers skip
// the box. While _gray_engine is null every reading fails, so no votes are cast and the page is
// judged upright.
bool RotateImage::etRecoChar(const MImage& page, const RECT& box, ds::OCR_RESULT& result) const {
    const long w = box.right - box.left, h = box.bottom - box.top;
    // With h at least 2 and the area at most 65535, both sides fit the 16-bit arguments of the
    // engine call below.
    if (w <= 1 || h <= 1 || w * h > 65535 || !_gray_engine || page.IsEmpty() || !page.IsGray()) return false;
    if (box.left < 0 || box.top < 0 || box.right > page.GetWidth() || box.bottom > page.GetHeight())
        return false;
    // The call takes a width and height but no row stride, so the box is copied row by row into a
    // tightly packed buffer.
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

// Reads each box in both positions and keeps it only when both readings are usable. This keeps ups
// and downs parallel: index i is the same glyph in each, which the weighing methods rely on.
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
        // On a page 1000 by 800, the box (100, 50, 130, 90) becomes (870, 710, 900, 750). The
        // turned reading stores this mirrored box, so m_vecDown holds positions on the turned page
        // and m_vecUp positions on the page as given.
        const RECT mirrored{W - box.right, H - box.bottom, W - box.left, H - box.top};
        if (!etRecoChar(turned, mirrored, v) || v.wCode[0] == 0 || InSet(set, v.wCode[0])) continue;
        ups.push_back(u);
        downs.push_back(v);
    }
}

// The upright reading alone sets the weight: a letter or digit counts 1, anything else 2.
void RotateImage::CaculateOrientationWeight(const std::vector<ds::OCR_RESULT>& ups,
                                            const std::vector<ds::OCR_RESULT>& downs, int& up, int& down) {
    for (size_t i = 0; i < ups.size() && i < downs.size(); ++i)
        WeighPair(ups[i], downs[i], IsEngDigChar(ups[i].wCode[0]) ? 1 : 2, up, down);
}

// Gives at most one vote, to the reading with the smaller nearest distance (a tie goes to
// upright), and only if that reading is also confident. Upright distances 6000 and 9000 against
// turned 4000 and 4400 give no vote: the turned one is nearer, but its confidence is only 0.09.
void RotateImage::WeighPair(const ds::OCR_RESULT& u, const ds::OCR_RESULT& v, int weight, int& up,
                            int& down) {
    // When both nearest distances exceed 20000, neither reading resembles a known character and
    // the pair is ignored.
    if (!(u.nErrDist[0] <= 20000 || v.nErrDist[0] <= 20000)) return;
    const double ru = Confidence(u), rv = Confidence(v);
    // The boxes are recorded apart from the vote: a pair can enter both lists, or enter one
    // without voting. A nearest distance below 5000 is enough here even at low confidence.
    if ((Above(ru) || u.nErrDist[0] < 5000) && (IsEngDigChar(u.wCode[0]) || IsChineseChar(u.wCode[0])))
        m_vecUp.push_back(u.rcCharPos);
    if ((Above(rv) || v.nErrDist[0] < 5000) && (IsEngDigChar(v.wCode[0]) || IsChineseChar(v.wCode[0])))
        m_vecDown.push_back(v.rcCharPos);
    if (v.nErrDist[0] < u.nErrDist[0]) {
        if (Above(rv)) down += weight;
    } else if (Above(ru)) {
        up += weight;
    }
}

// Judges one line by confidence rather than distance: 1 upside down, 0 upright, -1 undecided.
// Fewer than five pairs are never judged.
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
        // Confidences within a millionth count as the turned reading, unlike WeighPair, where a
        // tie in distance goes to upright.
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
    // Needs four votes and five times the other side: 5 to 1 settles it, 5 to 2 does not.
    if (D >= 4 && D >= 5 * U) return 1;
    if (U >= 4 && U >= 5 * D) return 0;
    return -1;
}

// The first line that can be judged alone ends the search. Lines that cannot add their weights to
// a running total, which is consulted only after the last line.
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
    // A total of five on either side is enough, however close the other: 5 up against 6 down is
    // decided as upside down.
    return up > 4 || down > 4;
}

// The last resort, so it reports a decision whatever the votes. Clearing the two lists drops the
// boxes of the line stage, leaving only those read here.
bool RotateImage::Evaluate180OrientationByCCN(const MImage& gray, const MImage& turned,
                                              const std::vector<RECT>& candidates, bool& upside) {
    m_vecUp.clear();
    m_vecDown.clear();
    std::vector<ds::OCR_RESULT> ups, downs;
    // With m_bRecogAll the set has no members, so ambiguous characters vote too.
    RecognizeSingleLine(gray, turned, candidates, m_bRecogAll ? std::wstring() : ExclusionSet(), ups, downs);
    int up = 0, down = 0;
    CaculateOrientationWeight(ups, downs, up, down);
    // Raised but never cleared, so on a tie or an upright majority the value passed in stands.
    if (up < down) upside = true;
    return true;
}

int RotateImage::Process(MImage& page) {
    return AutoRotate(page, 3);
}

// An empty page gives -1. In mode 2 the page is turned in place and the result is 2 if it was, 0
// if it stays.
int RotateImage::AutoRotate(MImage& page, int mode) {
    if (page.IsEmpty()) return -1;
    if (mode != 2) return JudgeLayMode(page);
    MImage gray, turned, bin;
    InitImage(page, gray, turned, bin);
    return Auto180Rotate(page, gray, turned, bin) ? 2 : 0;
}

int RotateImage::JudgeLayMode(const MImage&) const {
    return -1;
}

int RotateImage::JudgeDirect(const MImage&, int) const {
    return 0;
}

void RotateImage::EraseBlackRect(MImage&, const RECT&) const {}

// Derives the gray, half-turned and bilevel forms from whichever depth the page has. Boxes found
// in bin are read from gray at the same coordinates, so the two must keep the same size.
int RotateImage::InitImage(const MImage& page, MImage& gray, MImage& turned, MImage& bin) const {
    MImage source = page;
    if (page.IsTrueColor()) {
        source.TrueColorToGray(&gray, 0);
        gray.GrayToBinary(&bin, 6);
    } else if (page.IsGray()) {
        gray.Copy(page);
        gray.GrayToBinary(&bin, 6);
    } else if (page.IsBW()) {
        bin.Copy(page);
        source.BinToGray(&gray);
    }
    MImage::Rotate180(gray, turned);
    return 0;
}

int RotateImage::InitImage2(const MImage& gray, MImage& turned, const MImage&) const {
    MImage::Rotate180(gray, turned);
    return 0;
}

bool RotateImage::Auto180Rotate(MImage& page, const MImage& gray, const MImage& turned, const MImage& bin) {
    std::vector<RECT> candidates;
    CalculateCCN(bin, candidates);
    const bool upside = Decide(gray, turned, bin, std::move(candidates), true);
    // Only the caller's page is turned. gray, turned, bin and the recorded boxes still describe it
    // as it was before.
    if (upside) page.Rotate(nullptr, 2, 0.0);
    return upside;
}

bool RotateImage::Auto180Judge(const MImage&, const MImage& gray, const MImage& turned, const MImage& bin) {
    return auto_180_rotate(gray, turned, bin);
}

// Judges boxes supplied by the caller instead of searching bin for them. The line stage runs even
// with m_bRecogAll set; the flag then affects only the fallback, and is cleared afterwards.
bool RotateImage::Auto180JudgeExForIDCardBack(const MImage&, const MImage& gray, const MImage& turned,
                                              const MImage& bin, std::vector<RECT> candidates) {
    const bool upside = Decide(gray, turned, bin, std::move(candidates), true);
    m_bRecogAll = false;
    return upside;
}

int RotateImage::JudgeDirect2017(MImage& page, int lay_mode, int) {
    if (page.IsEmpty()) return 0;
    // For lay_mode 3 the caller's page is given a quarter turn and keeps it; the judgement is made
    // in that position and returned as 1 for upright or 3 for upside down. A half turn is
    // reported, not carried out.
    if (lay_mode == 3) page.Rotate(nullptr, 1, 0.0);
    MImage gray, turned, bin;
    InitImage(page, gray, turned, bin);
    const bool upside = Auto180Judge2017(gray, turned, bin);
    if (upside) return lay_mode == 3 ? 3 : 2;
    return lay_mode == 1 || lay_mode == 3 ? 1 : 0;
}

bool RotateImage::Auto180Judge2017(const MImage& gray, const MImage& turned, const MImage& bin) {
    std::vector<RECT> candidates;
    CalculateCCN(bin, candidates);
    MergeCharVertical(candidates);
    // Each candidate can cost two engine calls, so a crowded page is cut down to its longest
    // lines, where boxes are most likely to be real characters.
    if (candidates.size() > 200) {
        // FiltCharRc: the members of the longest lines of three or more, until above 100.
        std::vector<std::vector<RECT>> lines;
        GenerateTextLines(bin, candidates, lines);
        std::vector<RECT> kept;
        for (const std::vector<RECT>& line : lines) {
            if (line.size() < 3) continue;
            kept.insert(kept.end(), line.begin(), line.end());
            // Checked after a whole line is added: lines of 40, 35 and 30 give 105 boxes and the
            // rest are left out. If no line has three members nothing is kept, and the page counts
            // as upright.
            if (kept.size() > 100) break;
        }
        candidates.swap(kept);
    }
    bool upside = false;
    Evaluate180Orientation2017(gray, turned, std::move(candidates), upside);
    return upside;
}

bool RotateImage::Evaluate180Orientation2017(const MImage& gray, const MImage& turned,
                                             std::vector<RECT> candidates, bool& upside) {
    // Three candidates or fewer are too few to judge; upside is left as passed in.
    if (gray.IsEmpty() || turned.IsEmpty() || candidates.size() <= 3) return false;
    const auto ratio = [](const RECT& r) {
        const double w = static_cast<double>(Width(r)), h = static_cast<double>(Height(r));
        const double lo = std::min(w, h);
        return lo > 0 ? std::max(w, h) / lo : 1e300;
    };
    // Squarest boxes first, because the voting may stop early: 30 by 40 has ratio 1.33 and goes
    // before 10 by 40 with 4. A box without width or height gets a huge ratio and goes last.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const RECT& a, const RECT& b) { return ratio(a) < ratio(b); });
    // A copy without the angle brackets, which must get through the filter for the card rule in
    // CaculateOrientationWeight2017 to see them.
    std::wstring set = ExclusionSet();
    set.erase(std::remove_if(set.begin(), set.end(), [](wchar_t c) { return c == L'<' || c == L'>'; }),
              set.end());
    const long W = gray.GetWidth(), H = gray.GetHeight();
    // A third of the candidates, but at least 5. With 90 candidates the limit is 30, and 31 votes
    // to 10 end the loop early while 31 to 11 do not.
    const int limit = std::max(static_cast<int>(candidates.size()) / 3, 5);
    m_vecUp.clear();
    m_vecDown.clear();
    int up = 0, down = 0;
    for (const RECT& box : candidates) {
        ds::OCR_RESULT u{}, v{};
        if (!etRecoChar(gray, box, u) || u.wCode[0] == 0 || InSet(set, u.wCode[0])) continue;
        const RECT mirrored{W - 1 - box.right, H - 1 - box.bottom, W - 1 - box.left, H - 1 - box.top};
        if (!etRecoChar(turned, mirrored, v) || v.wCode[0] == 0 || InSet(set, v.wCode[0])) continue;
        CaculateOrientationWeight2017(u, v, up, down);
        if ((up > limit && up > 3 * down) || (down > limit && down > 3 * up)) break;
    }
    upside = up < down;
    return true;
}

void RotateImage::CaculateOrientationWeight2017(const ds::OCR_RESULT& u, const ds::OCR_RESULT& v, int& up,
                                                int& down) {
    if (u.nErrDist[1] == 0 || v.nErrDist[1] == 0) return;
    // An angle bracket turned by 180 degrees becomes the opposite one, so on a card the pair votes
    // for the position in which it reads as '<', whatever the distances.
    if (m_bisCard && u.wCode[0] == '<' && v.wCode[0] == '>') {
        up += 1;
        return;
    }
    if (m_bisCard && u.wCode[0] == '>' && v.wCode[0] == '<') {
        down += 1;
        return;
    }
    // Weight 2 needs an upright reading that is no letter or digit and a turned reading that is a
    // Chinese character; other pairs count 1.
    WeighPair(u, v, IsEngDigChar(u.wCode[0]) || !IsChineseChar(v.wCode[0]) ? 1 : 2, up, down);
}

// Adds to candidates without clearing them and widens bounds from the value passed in, so the
// caller's starting rectangle is part of the union.
void RotateImage::CalculateCCNEx(const MImage& bin, std::vector<RECT>& candidates, RECT& bounds) const {
    if (bin.IsEmpty() || !bin.IsBW()) return;
    const long W = bin.GetWidth(), H = bin.GetHeight();
    CCCNAnalyzer analyzer;
    if (!analyzer.Analyse(bin.m_lpLine, bin.GetWidth(), bin.GetHeight(), 1, RECT{0, 0, W, H})) return;
    for (const BlockConnect& b : analyzer.m_vecBlock) {
        const RECT& r = b.rc;
        const long w = Width(r), h = Height(r);
        // Drops boxes reaching into the outer fiftieth on any side: on a page 1000 by 800 a box
        // must lie within columns 20 to 980 and rows 16 to 784.
        if (r.left < W / 50 || r.top < H / 50 || r.right > W - W / 50 || r.bottom > H - H / 50) continue;
        // The quotient is a whole number, so 10 by 39 gives 3 and passes while 10 by 40 gives 4
        // and does not. Zero width is tested first to avoid dividing by it.
        if (2 * w > W || !(w < 2 * h) || 2 * h > H || (w == 0 ? 0 : h / w) >= 4 || w * h > 15000) continue;
        candidates.push_back(r);
        MergeChar(bounds, r);
    }
}

// Groups by band alone, without the neighbour test of GenerateTextLines: a box joins each band
// that strictly contains its centre row. Members keep the order of candidates, not left to right.
void RotateImage::GenerateTextLinesNew(const MImage& bin, const std::vector<RECT>& candidates,
                                       std::vector<std::vector<RECT>>& lines) const {
    lines.clear();
    for (const RECT& band : Bands(bin, candidates)) {
        std::vector<RECT> line;
        for (const RECT& c : candidates) {
            const long centre = (c.top + c.bottom) / 2;
            if (centre > band.top && centre < band.bottom) line.push_back(c);
        }
        if (line.size() >= 2) lines.push_back(std::move(line));
    }
    std::stable_sort(lines.begin(), lines.end(), [](const std::vector<RECT>& a, const std::vector<RECT>& b) {
        return a.size() > b.size();
    });
}

// Shrinks by averaging squares of factor by factor pixels. A bilevel page comes out as 8-bit gray,
// except at factor 1, where the copy keeps its depth.
bool RotateImage::ReduceImage(const MImage& page, MImage& out, int factor) {
    if (page.IsEmpty() || factor < 1) return false;
    if (factor == 1) return out.Copy(page);
    // Rounded down, so pixels left over at the right and bottom are dropped: 1003 columns at
    // factor 4 give 250, and the last 3 are not read.
    const int w = page.GetWidth() / factor, h = page.GetHeight() / factor;
    const int bytes = page.m_nBitCount == 24 ? 3 : 1;
    if (w < 1 || h < 1 || !out.Init(w, h, page.IsBW() ? 8 : page.m_nBitCount, page.m_nResolutionX))
        return false;
    const int area = factor * factor;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < bytes; ++k) {
                int sum = 0;
                for (int v = 0; v < factor; ++v) {
                    const uint8_t* row = page.m_lpLine[y * factor + v];
                    for (int u = 0; u < factor; ++u) {
                        const int sx = x * factor + u;
                        // On a bilevel page this counts black pixels, the leftmost pixel being the
                        // highest bit of its byte; otherwise it adds up one colour channel.
                        sum += page.IsBW() ? (row[sx >> 3] >> (7 - (sx & 7))) & 1 : row[bytes * sx + k];
                    }
                }
                // Black pixels darken from white in whole steps: at factor 2 each takes off 63, so
                // one black pixel gives 192 and four give 3.
                out.m_lpLine[y][bytes * x + k] =
                    static_cast<uint8_t>(page.IsBW() ? 255 - (255 / area) * sum : sum / area);
            }
        }
    }
    return true;
}

/*
 * Finds the ruled lines of a form on its own copy of the image, using one detector for horizontal
 * and one for vertical lines. SetImageInfo has to succeed first, since DetectFrame refuses to run
 * without parameters. Detection is followed by merging and only then by the slant estimate, so the
 * lengths that weight the average are those of merged lines. Both detectors' line lists are the
 * shared state: merging shortens them, the slant step flags their entries, and ContinuedLines
 * reads them to find pieces of one rule.
 */
#include "DSForm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "FormHelpers.h"

namespace dsline {

namespace {

long Along(const POINT& p, bool horizontal) {
    return horizontal ? p.x : p.y;
}

// Angle difference d below the limit, or below it away from a half turn.
bool Parallel(double d, double limit) {
    // A line at -89 degrees and one at 90 differ by 179, which is 1 from a half turn, so they
    // count as parallel. d must not be negative, or the first test would pass at once.
    return d < limit || std::fabs(d - kPi) < limit;
}

int Length(const FORMLINE& l) {
    return GetDistance(l.StPnt, l.EdPnt);
}

}  // namespace

DSForm::DSForm()
    : m_rcFormRgn{0, 0, 0, 0},
      m_Param{},
      m_dSlantAngle(0),
      m_param_nTDistance(30),
      m_nCell(0),
      m_nLineSeg(0),
      m_nCorner(0),
      m_bParamsSet(FALSE),
      m_bLineDetected(FALSE),
      m_bCellExtracted(FALSE),
      m_bLineErased(FALSE),
      m_bGetSlantAngle(FALSE) {}

DSForm::~DSForm() {
    FreeMem();
}

// Each row of lpLine must hold at least m_nLineLength bytes, the row length of the image just set
// up. The rows are copied, so the caller's buffer is not needed afterwards.
int DSForm::SetImageInfo(LPBYTE* lpLine, int Width, int Height) {
    if (lpLine == nullptr || Width <= 0 || Height <= 0) return -1;
    if (!m_FormImg.Init(Width, Height, 1, 300)) return -1;
    for (int y = 0; y < Height; ++y)
        std::memcpy(m_FormImg.m_lpLine[y], lpLine[y], static_cast<size_t>(m_FormImg.m_nLineLength));
    // Right and bottom are the last valid pixels: a width of 800 gives 799.
    m_rcFormRgn = RECT{0, 0, Width - 1, Height - 1};
    GetParamsFromINIFile();
    m_bParamsSet = TRUE;
    m_HorLine.SetDetectParams(TRUE, m_Param);
    m_VerLine.SetDetectParams(FALSE, m_Param);
    return 0;
}

// Takes the built-in values; no file is read and the result is 0 in every case.
int DSForm::GetParamsFromINIFile() {
    m_Param = FixedFormParameters();
    return 0;
}

int DSForm::DetectFrame() {
    // Dropped before any work, so a failed run leaves GetFrameLineCount at -1.
    m_bLineDetected = FALSE;
    if (!m_bParamsSet) return -1;
    if (m_HorLine.Detect(m_FormImg, m_rcFormRgn) != 0) return -1;
    if (m_VerLine.Detect(m_FormImg, m_rcFormRgn) != 0) return -1;
    // The merge tolerance follows the character size found by the horizontal detector, or is 30 if
    // none was found: a width of 18 and a height of 24 give 24.
    MergeFrameLine(m_HorLine.m_nCharWidth == 0 ? 30
                                               : std::max(m_HorLine.m_nCharWidth, m_HorLine.m_nCharHeight));
    m_dSlantAngle = GetAverSlantAngle();
    m_bGetSlantAngle = TRUE;
    if (!m_Param.bHasSlantLine) {
        m_HorLine.DeleteSlantLine(m_dSlantAngle);
        m_VerLine.DeleteSlantLine(m_dSlantAngle);
    }
    m_bLineDetected = TRUE;
    return 0;
}

// Horizontal lines go first, so their crossings are counted against unmerged vertical lines, while
// the vertical pass already sees merged horizontal ones.
int DSForm::MergeFrameLine(int nTDistance) {
    MergePass(true, nTDistance);
    MergePass(false, nTDistance);
    return 0;
}

// Along a (x for horizontal lines, y for vertical ones): s and e are the inner ends of the two lines,
// s >= e when they overlap, else e - s is the gap between them.
void DSForm::MergePass(bool h, int nTDistance) {
    RawLine& det = h ? m_HorLine : m_VerLine;
    const RawLine& other = h ? m_VerLine : m_HorLine;
    // Overlapping horizontal lines must agree within 2 degrees, vertical ones within 10.
    const double overlapAngle = h ? kDeg2 : kDeg10;
    for (int i = 0; i < det.m_nLine;) {
        // Li is a copy, so the rest of the inner loop compares with the line as it was before a
        // merge; horizontal lines get their new shape considered by the repeat at the end.
        const FORMLINE Li = det.m_pLine[static_cast<size_t>(i)];
        bool merged = false;
        for (int j = i + 1; j < det.m_nLine;) {
            const FORMLINE Lj = det.m_pLine[static_cast<size_t>(j)];
            // Pieces 0-100 and 110-200 give s 100, e 110 and mid 105. Both courses are evaluated
            // at mid and must be within 5 pixels of each other.
            const long s = std::min(Along(Li.EdPnt, h), Along(Lj.EdPnt, h)),
                       e = std::max(Along(Li.StPnt, h), Along(Lj.StPnt, h)), mid = (s + e) / 2;
            const double ci = det.fYofLine(Li, static_cast<double>(mid)),
                         cj = det.fYofLine(Lj, static_cast<double>(mid));
            bool merge = false;
            if (std::fabs(ci - cj) <= 5) {
                const double d = std::fabs(Li.Angle - Lj.Angle);
                // Overlapping lines merge on angle alone. Otherwise the angles must agree within
                // 10 degrees and the facing ends be closer than nTDistance, or the gap be under
                // twice that with ink all along it; for 30, an inked gap of up to 59 passes.
                if (s >= e && Parallel(d, overlapAngle)) {
                    merge = true;
                } else if (((e < s + nTDistance && std::min(GetDistance(Li.StPnt, Lj.EdPnt),
                                                            GetDistance(Lj.StPnt, Li.EdPnt)) < nTDistance) ||
                            (s < e && e < s + 2 * nTDistance && InkAlong(det, Li, s, e))) &&
                           Parallel(d, kDeg10)) {
                    const long c = static_cast<long>((ci + cj) * 0.5);
                    const POINT Mid = h ? POINT{mid, c} : POINT{c, mid};
                    // A single crossing line in the gap does not keep the pieces apart.
                    int crossing = 0;
                    // Counts the other detector's lines that cross near the middle of the gap,
                    // with 3 pixels of slack at its ends. Two or more keep the pieces apart.
                    for (int k = 0; k < other.m_nLine; ++k) {
                        POINT Cross{0, 0};
                        if (GetCrossPoint(Li, other.m_pLine[static_cast<size_t>(k)], Cross, nTDistance) ==
                                0 &&
                            GetDistance(Cross, Mid) < nTDistance / 2 && s - 3 < Along(Cross, h) &&
                            Along(Cross, h) < e + 3)
                            ++crossing;
                    }
                    merge = other.m_nLine == 0 || crossing <= 1;
                }
            }
            if (merge) {
                // j is not advanced, because MergeLine is relied on to take line j out of the list
                // and leave its slot to another line.
                det.MergeLine(i, j);
                merged = true;
            } else {
                ++j;
            }
        }
        // Horizontal lines are examined again after a merge, vertical ones are not.
        if (!(h && merged)) ++i;
    }
}

// Every position strictly between s and e along the line has ink on its course (within a pixel across):
// a letter wider than the gap tolerance crossing the rule, the rule going on under it.
bool DSForm::InkAlong(const RawLine& det, const FORMLINE& L, long s, long e) const {
    const bool h = det.m_bIsHorLine != FALSE;
    for (long a = s + 1; a < e; ++a) {
        const long c = std::lround(det.fYofLine(L, static_cast<double>(a)));
        bool ink = false;
        for (long k = c - 1; k <= c + 1 && !ink; ++k) ink = BlackPixel(m_FormImg, h ? a : k, h ? k : a);
        if (!ink) return false;
    }
    return true;
}

// Returns -1 for lines within 10 degrees of parallel or without an intersection, and -2 when the
// crossing lies too far off an end. In the latter case CrossPnt has already been written.
int DSForm::GetCrossPoint(const FORMLINE& l1, const FORMLINE& l2, POINT& CrossPnt, int nTDistance) const {
    if (Parallel(std::fabs(l1.Angle - l2.Angle), kDeg10)) return -1;
    const auto d = [](long v) { return static_cast<double>(v); };
    double X = 0, Y = 0;
    if (!CrossOfLines(d(l1.StPnt.x), d(l1.StPnt.y), d(l1.EdPnt.x), d(l1.EdPnt.y), d(l2.StPnt.x),
                      d(l2.StPnt.y), d(l2.EdPnt.x), d(l2.EdPnt.y), X, Y))
        return -1;
    CrossPnt = POINT{static_cast<long>(X + 0.5), static_cast<long>(Y + 0.5)};
    // How far the way over the crossing is longer than the line itself.
    const auto beyond = [&](const FORMLINE& l) {
        // On the line the two distances add up to its length and this is 0; past an end each pixel
        // counts twice. For a line from 0 to 100 and a crossing at 120 it is 120 + 20 - 100 = 40,
        // so the limit of 2 * nTDistance allows an overshoot of nTDistance.
        return std::fabs(GetDistance(X, Y, d(l.StPnt.x), d(l.StPnt.y)) +
                         GetDistance(X, Y, d(l.EdPnt.x), d(l.EdPnt.y)) -
                         GetDistance(d(l.StPnt.x), d(l.StPnt.y), d(l.EdPnt.x), d(l.EdPnt.y)));
    };
    if (beyond(l1) > 2.0 * nTDistance || beyond(l2) > 2.0 * nTDistance) return -2;
    return 0;
}

POINT DSForm::GetCrossPoint(POINT StPnt1, POINT EdPnt1, POINT StPnt2, POINT EdPnt2) {
    // The qualifier is needed because the member of the same name hides the free function, and an
    // unqualified call would come back here.
    return dsline::GetCrossPoint(StPnt1, EdPnt1, StPnt2, EdPnt2);
}

void DSForm::FlagSlantLines(double slant) {
    for (int i = 0; i < m_HorLine.m_nLine; ++i) {
        FORMLINE& l = m_HorLine.m_pLine[static_cast<size_t>(i)];
        l.bSlant = std::fabs(l.Angle - slant) > kDeg10 ? TRUE : FALSE;
    }
    for (int i = 0; i < m_VerLine.m_nLine; ++i) {
        FORMLINE& l = m_VerLine.m_pLine[static_cast<size_t>(i)];
        // Vertical lines are expected near -90 degrees: with a slant of 2, one at -88 gives -88 -
        // 2 + 90 = 0. The difference is not folded at a half turn.
        l.bSlant = std::fabs(l.Angle - slant + kHalfPi) > kDeg10 ? TRUE : FALSE;
    }
    m_bGetSlantAngle = TRUE;
}

// Length-weighted mean in two passes: lines within 10 degrees of level give a first mean, then
// those within 5 degrees of it give the result. Lengths 300 at 1 degree and 100 at 3 degrees
// average 1.5. Without horizontal lines it returns 0 and leaves the bSlant flags as they were.
double DSForm::GetAverSlantAngle() {
    m_dSlantAngle = 0;
    if (m_HorLine.m_nLine == 0) {
        m_bGetSlantAngle = TRUE;
        return 0;
    }
    const auto lines = [](const RawLine& det) {
        return std::vector<FORMLINE>(det.m_pLine.begin(), det.m_pLine.begin() + det.m_nLine);
    };
    const std::vector<FORMLINE> hor = lines(m_HorLine), ver = lines(m_VerLine);
    double cnt = 0, sum = 0;
    for (const FORMLINE& l : hor)
        if (std::fabs(l.Angle) < kDeg10) cnt += Length(l), sum += Length(l) * l.Angle;
    const double aver = cnt != 0 ? sum / cnt : 0;
    // These sums collect both directions; vertical angles are turned by 90 degrees first so that
    // they can be averaged with horizontal ones.
    double total = 0, totalSum = 0;
    for (const FORMLINE& l : hor)
        if (std::fabs(l.Angle - aver) < kDeg5) total += Length(l), totalSum += Length(l) * l.Angle;
    if (hor.size() < 20) {
        // The vertical lines join; their first pass decides alone whether a slant is taken.
        cnt = 0, sum = 0;
        for (const FORMLINE& l : ver)
            if (std::fabs(l.Angle + kHalfPi) < kDeg10) cnt += Length(l), sum += Length(l) * l.Angle;
        const double averV = cnt != 0 ? sum / cnt : 0;
        for (const FORMLINE& l : ver)
            if (std::fabs(l.Angle - averV) < kDeg5)
                total += Length(l), totalSum += Length(l) * (l.Angle + kHalfPi);
    }
    if (cnt != 0 && total != 0) m_dSlantAngle = totalSum / total;
    FlagSlantLines(m_dSlantAngle);
    return m_dSlantAngle;
}

// Like GetAverSlantAngle, but lines are selected within 5 degrees of the median angle, which a few
// stray lines hardly move.
double DSForm::GetSlantAngle() {
    m_dSlantAngle = 0;
    if (m_HorLine.m_nLine == 0) {
        m_bGetSlantAngle = TRUE;
        return 0;
    }
    double total = 0, totalSum = 0;
    const auto gather = [&](const RawLine& det, double turn) {
        std::vector<double> angles;
        for (int i = 0; i < det.m_nLine; ++i) angles.push_back(det.m_pLine[static_cast<size_t>(i)].Angle);
        const double median = GetMidValue(angles.data(), static_cast<int>(angles.size()));
        for (int i = 0; i < det.m_nLine; ++i) {
            const FORMLINE& l = det.m_pLine[static_cast<size_t>(i)];
            if (std::fabs(l.Angle - median) < kDeg5)
                total += Length(l), totalSum += Length(l) * (l.Angle + turn);
        }
    };
    gather(m_HorLine, 0);
    // Vertical lines join only when horizontal ones are few, and an empty list is kept away from
    // the median.
    if (m_HorLine.m_nLine < 20 && m_VerLine.m_nLine > 0) gather(m_VerLine, kHalfPi);
    if (total > 0) m_dSlantAngle = totalSum / total;
    FlagSlantLines(m_dSlantAngle);
    return m_dSlantAngle;
}

int DSForm::GetFrameLineCount() const {
    return m_bLineDetected ? m_HorLine.m_nLine + m_VerLine.m_nLine : -1;
}

int DSForm::GetFrameCellCount() const {
    return m_bCellExtracted ? m_nCell : -1;
}

// The image copy and m_bParamsSet are kept; only results and detector data go.
int DSForm::FreeMem() {
    FreeLineSegs();
    FreeCells();
    FreeCorner();
    m_HorLine.FreeMem();
    m_VerLine.FreeMem();
    m_dSlantAngle = 0;
    m_bCellExtracted = m_bLineDetected = m_bLineErased = m_bGetSlantAngle = FALSE;
    return 0;
}

int DSForm::ExtractCellImage() {
    return m_bCellExtracted ? 0 : -1;
}

int DSForm::GetAllFrameLines(FORMLINE*) {
    return 0;
}

int DSForm::GetAllFrameCells(FORMCELL*) {
    return 0;
}

int DSForm::CheckInsideCells() {
    return 0;
}

int DSForm::ReleaseBlockImage() {
    m_pBlockImg.reset();
    std::vector<LPBYTE>().swap(m_pLine);
    return 0;
}

// Marks each line that is not taken itself but shares a course with a taken piece. A piece from 0
// to 250 with Q 0.95 and an aligned one from 300 to 350 with Q 0.5 give 0 and 1, provided the
// second has no nUseType of 1.
std::vector<char> DSForm::ContinuedLines(bool h) const {
    const RawLine& det = h ? m_HorLine : m_VerLine;
    const int n = std::max(det.m_nLine, 0);
    const int nT =
        m_HorLine.m_nCharWidth == 0 ? 30 : std::max(m_HorLine.m_nCharWidth, m_HorLine.m_nCharHeight);
    const auto line = [&](int i) -> const FORMLINE& { return det.m_pLine[static_cast<size_t>(i)]; };
    // A line counts on its use type, or on a Q of at least 0.92 together with a span of 200 or
    // more.
    const auto taken = [&](const FORMLINE& L) {
        return L.nUseType == 1 || (L.Q >= 0.92 && Along(L.EdPnt, h) - Along(L.StPnt, h) > 199);
    };
    // Two pieces of one course: angles within 2 degrees, apart by less than ten character sizes (the words
    // standing on a rule), their ordinates within 2 pixels across the gap.
    const auto joined = [&](const FORMLINE& a, const FORMLINE& b) {
        if (!Parallel(std::fabs(a.Angle - b.Angle), kDeg2)) return false;
        const long s = std::min(Along(a.EdPnt, h), Along(b.EdPnt, h)),
                   e = std::max(Along(a.StPnt, h), Along(b.StPnt, h));
        // Overlapping pieces are not joined directly; with a character size of 30, gaps from 1 to
        // 299 qualify.
        if (e <= s || e - s >= 10L * nT) return false;
        const double mid = 0.5 * static_cast<double>(s + e);
        return std::fabs(det.fYofLine(a, mid) - det.fYofLine(b, mid)) <= 2.0;
    };
    // Each entry points to another line of the same course, and a line pointing to itself is the
    // root that stands for it.
    std::vector<int> course(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) course[static_cast<size_t>(i)] = i;
    const auto root = [&](int i) {
        while (course[static_cast<size_t>(i)] != i) i = course[static_cast<size_t>(i)];
        return i;
    };
    // Joining is transitive: if A meets B and B meets C, all three share a root even when A and C
    // are too far apart to be joined directly.
    for (int i = 0; i < n; ++i)
        for (int k = i + 1; k < n; ++k)
            if (joined(line(i), line(k))) course[static_cast<size_t>(root(k))] = root(i);
    // A course is erased when a piece of it is.
    std::vector<char> anyTaken(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        if (taken(line(i))) anyTaken[static_cast<size_t>(root(i))] = 1;
    std::vector<char> continued(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        continued[static_cast<size_t>(i)] = !taken(line(i)) && anyTaken[static_cast<size_t>(root(i))];
    return continued;
}

}  // namespace dsline

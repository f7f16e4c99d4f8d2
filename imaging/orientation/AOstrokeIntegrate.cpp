// Stroke integration and class typing: rising strokes joined to a vertical partner and falling strokes
// meeting a rising stroke's lower end become code entries (where the joint lies against each stroke's box),
// optionally with the joined box and a vote weight; code lists vote through the 0x62 template. x is the
// row, y the column; a stroke's middle row and column are those of its box.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/Array2D.h"
#include "core/ImageSize.h"
#include "orientation/AOstrokeLog.h"
#include "orientation/AOstrokeTools.h"

using aostroke::LogIn;
using aostroke::LogOut;
using aostroke::Points;

// Turns traced strokes into a list of joint codes and lets such a list vote. OnlyStrokeIntegrate
// and StrokeIntegrate both run an Integrator, which asks FindClassType for a stroke's class and
// partner and writes at most one entry per stroke. For a rising stroke, Joint fixes the meeting
// point and calls AssignCodeOri for both strokes so that their bits combine into one code, which
// CrossTemplate can look for later. This flag is shared by all AssignCodeOri calls and is back at
// 0 when one returns, so calls must not overlap in time.
int32_t g_codeOriNested = 0;

namespace {

constexpr uint8_t kFreeEntry = 0xFF, kEndMeeting = 0xD0, kTemplateCode = 0x62;

int MidRow(const AOStroke& s) {
    return (s.minX + s.maxX) >> 1;
}
int MidCol(const AOStroke& s) {
    return (s.minY + s.maxY) >> 1;
}
// Excludes both limits, whereas Within includes them.
bool Between(int v, int lo, int hi) {
    return v > lo && v < hi;
}
bool Within(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}
// An empty stroke gives 0, so XL and YL read the first slot instead of index -1.
int Last(const AOStroke& s) {
    return std::max(Points(s) - 1, 0);
}
int XL(const AOStroke& s) {
    return s.list_x[Last(s)];
}
int YL(const AOStroke& s) {
    return s.list_y[Last(s)];
}

// A double truncated toward zero into the int range.
int Trunc(double v) {
    // Casting a NaN or an out-of-range double to int is undefined, and a very flat or steep line
    // can cross the frame's borders that far away.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// Mean vertical run lengths of the two halves: sum and number of runs of one column.
struct Runs {
    int sum = 0, runs = 0;
    void Close(int length) {
        sum += length;
        ++runs;
    }
};

// Runs of points first..last; a run still open at `last` is closed only when `last` continues it.
Runs ColumnRuns(const AOStroke& s, int first, int last) {
    // Columns 9, 9, 8, 8, 8, 7 close runs of 2 and 3, and the single 7 at the end is left out: sum
    // 5, runs 2. With a second 7 the last run would count as well, giving sum 7, runs 3.
    Runs r;
    if (last < first) return r;
    int begin = first;
    for (int j = first + 1; j <= last; ++j)
        if (s.list_y[j] != s.list_y[j - 1]) {
            r.Close(j - begin);
            begin = j;
        }
    if (last > first && s.list_y[last] == s.list_y[last - 1]) r.Close(last - begin + 1);
    return r;
}

// Returns 1 with a vertical partner or 3 with a falling one. On 0, *partner is left as it was.
int RisingClass(const AOStroke& s, const AOStroke* strokes, int strokeCount, const AOStroke** partner) {
    const int n = Points(s);
    if (n <= 1) return 0;
    const int half = n >> 1;
    const Runs first = ColumnRuns(s, 0, half), second = ColumnRuns(s, half + 1, n - 1);
    // The mean run per column must be larger in the first half than in the second, so the stroke
    // starts steep and flattens. Cross-multiplying avoids a division; a half without runs makes
    // both products 0 and is refused.
    if (static_cast<int64_t>(second.sum) * first.runs >= static_cast<int64_t>(first.sum) * second.runs)
        return 0;
    // The stroke must end in its leftmost column, so one that hooks back to the right is refused.
    if (YL(s) > s.minY) return 0;
    const AOStroke *v = nullptr, *f = nullptr;
    for (int i = 0; i < strokeCount; ++i) {
        const AOStroke& t = strokes[i];
        if (t.index == s.index || t.ori == 1) continue;
        // A vertical qualifies if its middle column lies strictly inside the stroke's columns and
        // its box starts and ends lower. The first one kept must also end below its own middle
        // row; a later one replaces it only by ending lower and starting further left.
        if (t.ori == 2 && Between(MidCol(t), s.minY, s.maxY) && t.minX > s.minX && t.maxX > s.maxX) {
            if (v == nullptr) {
                if (MidRow(t) < XL(t)) v = &t;
            } else if (XL(t) > XL(*v) && t.list_y[0] < v->list_y[0]) {
                v = &t;
            }
        } else if (t.ori == 8 && f == nullptr && t.minY >= s.maxY && Between(MidRow(t), s.minX, s.maxX)) {
            f = &t;
        }
    }
    if (v != nullptr && f != nullptr) {
        // The gap between the vertical's first row and the stroke's last row is taken relative to
        // the vertical's length: rows 20 and 26 with 30 points give 0.2, which is near. The max
        // keeps the divisor above 0.
        const bool near = std::abs(v->list_x[0] - XL(s)) / static_cast<double>(std::max(v->count, 1)) < 0.3;
        if (v->list_y[0] < f->list_y[0] && near) {
            *partner = v;
            return 1;
        }
        *partner = f;
        return 3;
    }
    if (v != nullptr) {
        *partner = v;
        return 1;
    }
    if (f != nullptr) {
        *partner = f;
        return 3;
    }
    return 0;
}

int FallingClass(const AOStroke& s, const AOStroke* strokes, int strokeCount, const AOStroke** partner) {
    for (int i = 0; i < strokeCount; ++i) {
        const AOStroke& t = strokes[i];
        if (t.index == s.index) continue;
        // The partner must run down and to the left and end exactly one row above and one column
        // to the right of this stroke's last point. The first match in the array wins.
        if (t.list_x[0] < XL(t) && t.list_y[0] > YL(t) && XL(t) + 1 == XL(s) && YL(t) - 1 == YL(s)) {
            *partner = &t;
            return 5;
        }
    }
    return 0;
}

// The code list of one character; `weighted` also stores the joined box and the vote weight.
class Integrator {
  public:
    Integrator(const AOStroke* strokes, int count, AOStrokeCode* codes, int width, int height, bool weighted)
        : strokes_(strokes),
          n_(std::clamp(count, 0, kAOStrokeCapacity)),
          codes_(codes),
          width_(width),
          height_(height),
          weighted_(weighted) {}

    int Run() {
        // The entry after the last one is kept marked as free, here and in Advance, so codes needs
        // room for one record more than there are strokes.
        codes_[0].state = kFreeEntry;
        for (int i = 0; i < n_; ++i) {
            const AOStroke& s = strokes_[i];
            const AOStroke* partner = nullptr;
            // The order of these tests matters: partner is set only once FindClassType has
            // returned 1, and Rejected reads through it.
            if (s.ori == 4 && s.count > 5 && FindClassType(&s, strokes_, n_, &partner) == 1 &&
                TakePStrokeCheck(&s, width_, height_) == 1 && !Rejected(s, *partner)) {
                Joint(s, *partner);
            } else if (s.ori == 8 && s.count > 5 && s.list_x[0] >= (height_ >> 1) &&
                       FindClassType(&s, strokes_, n_, &partner) == 5) {
                // No meeting point is computed for this class, so the coordinates are zeroed and
                // flagged as not valid.
                AOStrokeCode& e = codes_[entries_];
                e.code = kEndMeeting;
                e.x = e.y = 0;
                e.pointValid = 0;
                Advance();
            }
        }
        return entries_;
    }

  private:
    const AOStroke* strokes_;
    int n_;
    AOStrokeCode* codes_;
    int width_, height_;
    bool weighted_;
    int entries_ = 0;

    void Advance() {
        ++entries_;
        codes_[entries_].state = kFreeEntry;
    }

    // A joint is dropped when another stroke suggests a different shape: a falling stroke below s,
    // beside the partner on its left, or level with s and left of the partner's right edge, or a
    // second vertical over the partner's columns.
    bool Rejected(const AOStroke& s, const AOStroke& p) const {
        for (int i = 0; i < n_; ++i) {
            const AOStroke& t = strokes_[i];
            if (t.ori == 8) {
                if (t.minX >= s.maxX &&
                    (Between(MidCol(t), s.minY, s.maxY) || Between(MidCol(s), t.minY, t.maxY)))
                    return true;
                if (p.minY >= t.maxY && Between(MidRow(t), p.minX, p.maxX)) return true;
                if (Within(MidRow(t), s.minX, s.maxX) && MidCol(t) < p.maxY) return true;
            }
            if (t.ori == 2 && t.index != p.index && Within(MidCol(t), p.minY, p.maxY)) return true;
            // This test covers the partner as well, so a vertical that begins within one pixel of
            // the end of s is no joint.
            if (std::abs(t.list_x[0] - XL(s)) <= 1 && std::abs(t.list_y[0] - YL(s)) <= 1) return true;
        }
        return false;
    }

    void Joint(const AOStroke& s, const AOStroke& p) {
        AOStrokeCode& e = codes_[entries_];
        // The row is halfway between the partner's first row and the row where s crosses the
        // partner's first column. If s passes that column at row 20 and the partner starts at row
        // 24, x is 22. The middle row of s stands in when no point of s has that column.
        int x = ((MidRow(s)) + p.list_x[0]) >> 1;
        for (int j = 0; j < Points(s); ++j)
            if (s.list_y[j] == p.list_y[0]) {
                x = (s.list_x[j] + p.list_x[0]) >> 1;
                break;
            }
        e.x = static_cast<uint8_t>(x);
        e.y = p.list_y[0];
        e.code = 0;
        e.pointValid = 1;
        if (weighted_) {
            e.maxX = std::max(s.maxX, p.maxX);
            e.maxY = std::max(s.maxY, p.maxY);
            e.minX = std::min(s.minX, p.minX);
            e.minY = std::min(s.minY, p.minY);
            const int h = e.maxX + 1 - e.minX;
            // The better grade is tested first. With height_ = 40 and a joined box 36 rows high, a
            // left edge at column 3 gives 50, at column 5 gives 40, and at column 7 gives 30.
            e.weight = e.minY <= 3 && h >= height_ - 6 ? 50 : e.minY <= 6 && h >= height_ - 9 ? 40 : 30;
        }
        // code was cleared above, so this call first nests with the entry's state as type. That
        // state is still kFreeEntry, for which CodeBits returns 0, so only the bits of s go in.
        // After that the code is nonzero, and the partner's call below adds its bits without
        // nesting.
        AssignCodeOri(e.x, e.y, s.maxX, s.maxY, s.minX, s.minY, &e, s.ori);
        e.state = 0;
        AssignCodeOri(e.x, e.y, p.maxX, p.maxY, p.minX, p.minY, &e, p.ori);
        Advance();
    }
};

// The bits tell to which sides of the joint the stroke extends; a joint strictly inside the box
// gives both. A rising stroke over rows 10 to 30 with the joint at row 22 gives 0x22, a vertical
// starting at row 24 gives 0x40, and together they make 0x62, the code CrossTemplate looks for.
uint8_t CodeBits(int x, int y, int maxX, int maxY, int minX, int minY, int type) {
    switch (type) {
        case 1:
            return y <= minY ? 0x01 : y >= maxY ? 0x10 : 0x11;
        case 2:
            return x <= minX ? 0x40 : x >= maxX ? 0x04 : 0x44;
        case 4:
            // In a box one row high the row cannot tell the two ends apart, so the column decides.
            if (minX == maxX) return y > minY ? 0x20 : 0x02;
            return x <= minX ? 0x20 : x >= maxX ? 0x02 : 0x22;
        case 8:
            if (minX == maxX) return y > minY ? 0x80 : 0x08;
            return x <= minX ? 0x80 : x >= maxX ? 0x08 : 0x88;
        default:
            return 0;
    }
}

}  // namespace

void AssignCodeOri(int x, int y, int maxX, int maxY, int minX, int minY, AOStrokeCode* entry, int type) {
    LogIn(1, __LINE__, "AssignCodeOri");
    // An entry whose code is still 0 first receives the bits of its own box, with its state as
    // type. The flag stops the nested call from nesting again while the code is still 0.
    if (entry->code == 0 && g_codeOriNested == 0) {
        g_codeOriNested = 1;
        AssignCodeOri(x, y, entry->maxX, entry->maxY, entry->minX, entry->minY, entry, entry->state);
    }
    g_codeOriNested = 0;
    entry->code = static_cast<uint8_t>(entry->code | CodeBits(x, y, maxX, maxY, minX, minY, type));
    LogOut(1, __LINE__, "AssignCodeOri");
}

// *partner is written only when the result is nonzero, so callers should set it beforehand.
// Orientations other than 4 and 8 have no class and give 0.
int FindClassType(const AOStroke* s, const AOStroke* strokes, int strokeCount, const AOStroke** partner) {
    LogIn(2, __LINE__, "FindClassType");
    strokeCount = std::clamp(strokeCount, 0, kAOStrokeCapacity);
    int cls = 0;
    if (s->ori == 4)
        cls = RisingClass(*s, strokes, strokeCount, partner);
    else if (s->ori == 8)
        cls = FallingClass(*s, strokes, strokeCount, partner);
    LogOut(1, __LINE__, "FindClassType");
    return cls;
}

// Extends the stroke through its middle point as a straight line and accepts it if the line leaves
// the frame through the top and left borders. For a 40 by 40 frame, middle point at row 15, column
// 10 and slant -1, the line meets row 0 at column 25 and column 0 at row 25, so the result is 1.
int TakePStrokeCheck(const AOStroke* s, int width, int height) {
    MDBG(2, "", "", "[%s:%d] %s in \n", aostroke::kFile, __LINE__, "TakePStrokeCheck");
    MDBG(2, "", "", "[%s:%d] width=%d, height=%d,list_x=%d,list_y=%d,ori=%d,slant=%f\n", aostroke::kFile,
         __LINE__, width, height, s->list_x[0], s->list_y[0], s->ori, s->slant);
    // k is the change of column per row; a slant of 0 would divide by zero and gets a large value
    // instead.
    const double k = s->slant == 0 ? 1000.0 : 1 / s->slant;
    const int m = std::clamp(s->count / 2, 0, kAOStrokePoints - 1);
    const double px = s->list_x[m], py = s->list_y[m];
    if (MidCol(*s) >= width / 2 || s->ori != 4) return 0;
    const int b = Trunc(py - px * k);
    MDBG(2, "", "", "[%s:%d] nMidSize=%d, x=%d,y=%d,ntmp=%d , slatn=%f \n", aostroke::kFile, __LINE__, m,
         static_cast<int>(px), static_cast<int>(py), b, k);
    int starx = 0;
    // The line misses the top border, so the row where it meets the last column is used instead.
    // With the middle point at row 30, column 15 and slant -1, b is 45 and starx becomes 6, which
    // leads to 0 at the end.
    if (!(b >= 0 && b <= width)) {
        starx = Trunc((width - 1 - py + px * k) / k);
        if (starx < 0 || starx >= height) starx = -1;
    }
    int endy = 0;
    // Row where the line meets column 0. If it lies outside the frame, endy becomes the column
    // reached in the bottom row.
    const int row = Trunc((px * k - py) / k);
    if (!(row >= 0 && row <= height)) {
        endy = Trunc((height - 1) * k + py - px * k);
        if (endy < 0 || endy >= width) {
            MDBG(1, "", "", "[%s:%d] starx=%d, endy=%d in \n", aostroke::kFile, __LINE__, starx, -1);
            return 0;
        }
    }
    MDBG(1, "", "", "[%s:%d] starx=%d, endy=%d in \n", aostroke::kFile, __LINE__, starx, endy);
    return starx == 0 && endy == 0 ? 1 : 0;
}

int CheckOverlap(const AOStroke* a, const AOStroke* b) {
    LogIn(1, __LINE__, "CheckOverlap");
    // Limits are inclusive, so boxes that share a single row and column already overlap.
    const int r =
        a->minX <= b->maxX && b->minX <= a->maxX && a->minY <= b->maxY && b->minY <= a->maxY ? 1 : 0;
    LogOut(1, __LINE__, "CheckOverlap");
    return r;
}

// Adds to votes[bin] at most once per call, with the weight of the first matching entry. Joint
// fills that weight only in the weighted mode used by OnlyStrokeIntegrate.
int CrossTemplate(const AOStrokeCode* codes, int n, int bin, int32_t* votes) {
    LogIn(1, __LINE__, "CrossTemplate");
    int hit = 0;
    for (int i = 0; i < n && !hit; ++i)
        if (codes[i].code == kTemplateCode) {
            votes[bin] += codes[i].weight;
            hit = 1;
        }
    MDBG(2, "", "", "[%s:%d] nHit=%d\n", aostroke::kFile, __LINE__, hit);
    LogOut(1, __LINE__, "CrossTemplate");
    return hit;
}

void OnlyStrokeIntegrate(const AOStroke* strokes, int* strokeCount, AOStrokeCode* codes, int* codeCount,
                         int width, int height) {
    LogIn(1, __LINE__, "OnlyStrokeIntegrate");
    *codeCount = Integrator(strokes, *strokeCount, codes, width, height, true).Run();
    LogOut(1, __LINE__, "OnlyStrokeIntegrate");
}

void StrokeIntegrate(const uint8_t* image, const AOStroke* strokes, int* strokeCount, AOStrokeCode* codes,
                     int* codeCount, int width, int height) {
    LogIn(1, __LINE__, "StrokeIntegrate");
    MDBG(1, "", "", "[%s:%d] width=%d, height=%d \n", aostroke::kFile, __LINE__, width, height);
    uint64_t size = 0;
    char* marks = nullptr;
    // The mark plane serves only the drawing below. If the size is invalid or the allocation
    // fails, the code list is still built and just the drawing is skipped.
    const int made =
        width > 0 && height > 0 && MulSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), &size)
            ? Alloc1D_Char(size, &marks)
            : 0;
    MDBG(1, "", "", "[%s:%d] low memory(value=0)-- value=%d \n", aostroke::kFile, __LINE__, made);
    *codeCount = Integrator(strokes, *strokeCount, codes, width, height, false).Run();
    if (made) {
        DrawStrokeSection(image, reinterpret_cast<const uint8_t*>(marks), width, height, width);
        Free1D_Char(&marks);
    }
    LogOut(1, __LINE__, "StrokeIntegrate");
}

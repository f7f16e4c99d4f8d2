// Photo rendering of gray output: one tone table chosen from an analysis of a size-normalised working
// copy, in one of fifteen cases, applied to the whole page.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Array2D.h"
#include "core/debug.h"
#include "core/dump.h"
#include "grayquality/GrayQuality.h"

namespace {

// Maps a gray page through one 256-entry table that is built from a histogram of a scaled working
// copy. PhotoGray makes that copy, trims its corners and evens out its near-white bands;
// Photo::Analyse then fills the state, and CaseTree picks the raises and stretches that rework the
// table. Table, histogram and peaks live in one PhotoGrayState that the steps change in place, so
// their order matters. Some cases map the page midway and analyse again, and the last FinalColor
// then adds a second table on top of the first.
constexpr const char* kPrefix = "   ";
// Raised before the first dump of a call, so successive pages get different file names, such as
// PGInput_1.tif and PGInput_2.tif.
int nPhotoGrayCalls = 0;

void Dump(const uint8_t* image, uint64_t w, uint64_t h, const char* name) {
    char file[64];
    std::snprintf(file, sizeof(file), "%s_%d.tif", name, nPhotoGrayCalls);
    MDBG_IMG(0, image, static_cast<long>(w), static_cast<long>(h), static_cast<long>(w), 2, 200, 200, file);
}

void LogLevels(const PhotoGrayState& st) {
    MDBG(8, "", kPrefix, "[%s:%d] top=%d,top_highlight=%d,LevelBeg=%d,LevelEnd=%d,OriTopHigh=%d,OriTop=%d\n",
         __FILE_NAME__, __LINE__, st.top, st.top_highlight, st.LevelBeg, st.LevelEnd, st.OriTopHigh,
         st.OriTop);
}

// One call's page, working copy and analysis state.
struct Photo {
    uint8_t* image;  // the page being mapped
    uint64_t nSize;
    // Borrowed: PhotoGray allocates and frees it, and it holds new_w * new_h bytes.
    uint8_t* work;
    uint64_t new_w, new_h, new_size;
    int resolution_option;
    int displacement;
    PhotoGrayState st;

    // Passes the peaks of the analysis along with the current ones. The table and histogram are
    // rewritten in place, so a second call works on what the first one left.
    void Level(int option) {
        auto_level(new_size, st.table, st.nr, st.OriTop, st.OriTopHigh, st.top, st.top_highlight, option,
                   displacement);
    }
    // The shift adds 255 - level to the entries up to level and would wrap on a table already
    // stretched brighter, so the cases raise before they stretch. Level 200 turns entry 0 into 55.
    void Raise(int level, int8_t option) {
        highlight_up(st.table, st.nr, static_cast<uint8_t>(level), option);
    }
    // Needed after a raise, because the histogram has moved. FindMax leaves out 255, so pixels
    // raised to white do not become a peak.
    void Maxima(bool log) {
        FindMax(st.nr, &st.top, &st.top_highlight);
        if (log)
            MDBG(8, "", kPrefix, "[%s:%d] top=%d,top_highlight=%d\n", __FILE_NAME__, __LINE__, st.top,
                 st.top_highlight);
    }
    // The cases read -1 as out of memory, 0 as no text and other values as text.
    int Word(uint8_t level) { return CheckWord(work, new_w, new_h, st.insert_h, level, resolution_option); }
    // Starts the table again from the identity and refills the histogram from the working copy.
    // The pass is 0 for the first analysis and 1 for a later one.
    void Analyse(int pass) {
        Initial(st.table, st.nr, work, new_w, new_h, &st.top, &st.top_highlight, &st.LevelBeg, &st.LevelEnd,
                &st.OriTopHigh, &st.OriTop, &st.insert_h, pass);
        LogLevels(st);
    }
    // Maps the page through the current table, analyses again and sums the histogram.
    void Reanalyse(int64_t* sum, int64_t* total) {
        // The page has to take the current table before Analyse resets it, or the first stretch
        // would be lost.
        FinalColor(image, image, work, st.table, static_cast<int64_t>(nSize), new_size, 0);
        Analyse(1);
        ScaleSum(st.nr, sum, total);
    }
};

int LogMarks(int point, int low, int topMark, int white, bool withPoint) {
    if (withPoint)
        MDBG(8, "", kPrefix, "[%s:%d] MarkLow=%d,MarkTop=%d,WhiteMark=%d,Point=%d\n", __FILE_NAME__, __LINE__,
             low, topMark, white, point);
    else
        MDBG(8, "", kPrefix, "[%s:%d] MarkLow=%d,MarkTop=%d,WhiteMark=%d\n", __FILE_NAME__, __LINE__, low,
             topMark, white);
    // Handing the level back lets Marks log and return in one statement.
    return point;
}

// The case tree over the first analysis: one peak (B), a faint highlight peak (A) or two peaks (C). Each
// case returns its name, or null when a word check ran out of memory.
class CaseTree {
  public:
    // Build it after the first Analyse. Members are initialised in declaration order, so st_ and
    // nr_ must stay declared ahead of the counts and the span read through them.
    explicit CaseTree(Photo& p)
        : p_(p),
          st_(p.st),
          nr_(p.st.nr),
          nT_(nr_[st_.top]),
          nTH_(nr_[st_.top_highlight]),
          span_(int{st_.LevelEnd} - int{st_.LevelBeg}) {}

    const char* Run() {
        if (st_.top == st_.top_highlight) return OnePeak();
        // With 1000 pixels at the main peak, 249 at the highlight peak are faint and 250 make two
        // peaks.
        if (nTH_ < nT_ / 4) return FaintHighlight();
        return TwoPeaks();
    }

  private:
    // Returns the level to raise, or 0 for none. MarkLow_ and MarkTop_ mean something only after
    // this call.
    int Marks(bool withPoint) {
        // MarkOnIt takes the highlight peak before the main peak, the reverse of FindMax.
        const int point = MarkOnIt(st_.nr, &MarkLow_, &MarkTop_, &WhiteMark_, st_.top_highlight, st_.top);
        return LogMarks(point, MarkLow_, MarkTop_, WhiteMark_, withPoint);
    }
    int LoggedWord(uint8_t level) {
        const int word = p_.Word(level);
        MDBG(8, "", kPrefix, "[%s:%d] Return of CheckWord=%d\n", __FILE_NAME__, __LINE__, word);
        return word;
    }
    // Levels after a first stretch with option 1: 2 over a tenth of the total, 1 over 3 %, else 0.
    int OptionAfterReanalysis() {
        p_.Reanalyse(&sum_, &total_);
        // Of 1000 pixels, 120 at levels up to 173 give option 2, 50 give 1, and 30 give 0 because
        // the comparison is strict.
        const int option = 10 * sum_ > total_ ? 2 : 100 * sum_ > 3 * total_ ? 1 : 0;
        MDBG(8, "", kPrefix, "[%s:%d] option=%d\n", __FILE_NAME__, __LINE__, option);
        return option;
    }

    const char* OnePeak() {
        if (nr_[255] > nT_ / 2) return WhitePage();
        // These limits stand when the peak lies too close to an end of the scale for a walk on
        // that side.
        int L = 1;
        int R = 254;
        FindHillEdges(&L, &R);
        MDBG(8, "", kPrefix, "[%s:%d] LeftofHill=%d RightofHill=%d\n", __FILE_NAME__, __LINE__, L, R);
        const int64_t d = span_;
        // A span of 180 makes a hill narrow below 90 levels, and a span of 126 or less makes it
        // narrow whatever its width. A negative span counts as narrow too: d / 2 becomes a huge
        // unsigned number, and for -1 the second test sees 0.
        const bool narrowHill = static_cast<uint64_t>(int64_t{R} - L) < static_cast<uint64_t>(d / 2) ||
                                static_cast<uint64_t>(d + 1) <= 127;
        if (!narrowHill) return WideHill();
        const int point = Marks(true);
        if (point != 0) return MarkedHighlight(point);
        if (10 * nr_[255] > nT_) return WhiteTail();
        return HighlightPeak();
    }

    const char* WhitePage() {
        const int word = p_.Word(st_.top);
        if (word == -1) return nullptr;
        if (word != 0) {
            ScaleSum(st_.nr, &sum_, &total_);
            MDBG(8, "", kPrefix, "[%s:%d] tmp=%d,tmp2=%d\n", __FILE_NAME__, __LINE__, static_cast<int>(sum_),
                 static_cast<int>(total_));
            // No dark levels at all give option 1 here, while OptionAfterReanalysis gives 0 for
            // them. The sums come from the first analysis, as nothing has been mapped yet.
            const int option = sum_ == 0 ? 1 : 10 * sum_ > total_ ? 2 : 100 * sum_ > 3 * total_ ? 1 : 0;
            MDBG(8, "", kPrefix, "[%s:%d] option=%d\n", __FILE_NAME__, __LINE__, option);
            p_.Level(option);
        }
        return "B1";
    }

    // Where the main peak's hill stops falling, or falls under an eighth of the peak, on either side.
    void FindHillEdges(int* L, int* R) const {
        // With a peak at 253 the look-ahead nr_[j + 1] reaches 255, the last entry; a higher peak
        // would read past it.
        if (st_.top <= 253) {
            uint64_t cur = nT_;
            for (int i = st_.top;; ++i) {
                const int j = i + 1;
                // Two higher counts in a row are needed to end the hill, so a single bump is
                // walked over: 500, 520, 480 goes on, 500, 520, 540 stops at the 500.
                if (nr_[j] > cur && nr_[j + 1] > cur) {
                    *R = i;
                    break;
                }
                // Stopping at 254 keeps the look-ahead inside the histogram. For a peak of 800 the
                // other limit is a count under 100.
                if (j == 254 || nr_[j] < nT_ / 8) {
                    *R = j;
                    break;
                }
                // Comparing with the last level passed, not with the peak, is what detects a new
                // rise.
                cur = nr_[j];
            }
        }
        // Mirror of the walk above: it starts from 2 or higher and stops at 1, so nr_[j - 1] does
        // not go below entry 0.
        if (st_.top >= 2) {
            uint64_t cur = nT_;
            for (int i = st_.top;; --i) {
                const int j = i - 1;
                if (nr_[j] > cur && nr_[j - 1] > cur) {
                    *L = i;
                    break;
                }
                if (j == 1 || nr_[j] < nT_ / 8) {
                    *L = j;
                    break;
                }
                cur = nr_[j];
            }
        }
    }

    const char* WideHill() {
        p_.Level(0);
        p_.Reanalyse(&sum_, &total_);
        // The second stretch works on the table reset by Reanalyse; the first is already in the
        // page.
        p_.Level(static_cast<double>(sum_) > 0.03 * static_cast<double>(total_) ? 2 : 0);
        return "B21";
    }

    const char* MarkedHighlight(int point) {
        // When white is strong beside the mark, the raise is softened: 231 becomes 243, so the
        // shift falls from 24 to 12.
        if (nr_[point] < 3 * nr_[255]) point = (point + 255) / 2;
        p_.Raise(point, 0);
        // The word check takes the highlight peak as its level, so it must be found again in the
        // raised histogram first.
        p_.Maxima(false);
        const int word = LoggedWord(st_.top_highlight);
        if (word == -1) return nullptr;
        if (word == 0) return "B221a";
        p_.Level(1);
        // The argument is evaluated first: the page is mapped and analysed again before this
        // stretch starts.
        p_.Level(OptionAfterReanalysis());
        return "B221b";
    }

    const char* WhiteTail() {
        const int word = LoggedWord(st_.top_highlight);
        if (word == -1) return nullptr;
        if (word == 0) {
            p_.Raise(st_.top_highlight, 0);
        } else {
            // Text on a short span of at most 127 levels gets option 1, a longer one option 0.
            const int option = span_ <= 127 ? 1 : 0;
            MDBG(8, "", kPrefix, "[%s:%d] option=%d\n", __FILE_NAME__, __LINE__, option);
            p_.Level(option);
        }
        return "B222A";
    }

    // The highest level at least 10 above the highlight peak, 0 when there is none.
    int PeakAboveHighlight() const {
        int peak = 0;
        uint64_t best = 0;
        for (int i = st_.top_highlight + 10; i <= 254; ++i) {
            // Compares counts, so the fullest level wins, and the lowest of equal ones. Level 255
            // is left out.
            if (nr_[i] > best) {
                best = nr_[i];
                peak = i;
            }
        }
        return peak;
    }

    const char* HighlightPeak() {
        const int peak = PeakAboveHighlight();
        // The counts are unsigned, so the smaller is taken from the larger.
        const uint64_t diff = nr_[peak] > nr_[st_.top_highlight] ? nr_[peak] - nr_[st_.top_highlight]
                                                                 : nr_[st_.top_highlight] - nr_[peak];
        MDBG(8, "", kPrefix, "[%s:%d] diff=%d (%d)\n", __FILE_NAME__, __LINE__, static_cast<int>(diff), peak);
        // In this branch the highlight peak is the main peak. At 1000 pixels there, a second peak
        // passes with 801 and fails with 800. The distance test also rejects the 0 that stands for
        // no peak.
        if (5 * diff<nT_&& static_cast<uint64_t>(int64_t{st_.LevelEnd} + 1 - st_.LevelBeg)> 190 &&
            peak >= st_.top_highlight + 15) {
            p_.Level(0);
            return "B222B1";
        }
        return RaisedHighlight();
    }

    const char* RaisedHighlight() {
        int level = st_.top_highlight;
        // A higher level means a smaller shift: a peak at 190 is raised from 215, by 40 instead of
        // 65.
        if (level <= 200) level += 25;
        p_.Raise(level, 0);
        p_.Maxima(false);
        const int word = p_.Word(st_.top_highlight);
        MDBG(8, "", kPrefix, "[%s:%d] Return of CheckWord=%d,top=%d,top_highlight=%d\n", __FILE_NAME__,
             __LINE__, word, st_.top, st_.top_highlight);
        if (word == -1) return nullptr;
        if (word == 0) return "B222B2";
        p_.Level(1);
        p_.Reanalyse(&sum_, &total_);
        const int64_t dark = DarkInsideMargin();
        MDBG(8, "", kPrefix, "[%s:%d] option before ScaleSum=%d\n", __FILE_NAME__, __LINE__,
             static_cast<int>(dark));
        const double s = static_cast<double>(sum_);
        const double t = static_cast<double>(total_);
        // Below both shares the option is minus the number of dark pixels, so it is 0 only when
        // there are none.
        const int option = s > 0.1 * t ? 2 : s > 0.03 * t ? 1 : static_cast<int>(-dark);
        MDBG(8, "", kPrefix, "[%s:%d] option after ScaleSum=%d\n", __FILE_NAME__, __LINE__, option);
        p_.Level(option);
        return "B222B2";
    }

    // Pixels under 50 inside a 10-pixel margin of the working copy.
    int64_t DarkInsideMargin() const {
        int64_t dark = 0;
        // Adding 10 to y, not subtracting it from the unsigned height, avoids a wrap on small
        // copies; a side of 20 or less counts nothing.
        for (uint64_t y = 10; y + 10 < p_.new_h; ++y)
            for (uint64_t x = 10; x + 10 < p_.new_w; ++x) dark += p_.work[y * p_.new_w + x] < 50 ? 1 : 0;
        return dark;
    }

    const char* FaintHighlight() {
        // A highlight above 199 goes to the marks however few pixels it has; a lower one needs a
        // sixteenth of the main peak and little pure white.
        if ((nr_[255] <= nT_ / 2 && nTH_ >= nT_ / 16) || st_.top_highlight > 199) {
            const int point = Marks(false);
            if (point != 0) {
                p_.Raise(point, 0);
                p_.Maxima(true);
                p_.Level(0);
                return "A21";
            }
            p_.Level(0);
            return "A22";
        }
        // Spans from 158 to 189 get option 0; below 158 the table stays as the analysis left it.
        if (span_ > 189) {
            p_.Level(2);
        } else if (span_ >= 158) {
            p_.Level(0);
        }
        return "A1";
    }

    const char* TwoPeaks() {
        const int point = Marks(false);
        // The difference is taken in int, so a highlight peak below the main peak is negative and
        // passes the first test.
        if (int{st_.top_highlight} - int{st_.top} <= 9 && span_ <= 126) return "C1";
        if (nr_[255] > nT_ / 2) {
            if (span_ > 189) p_.Level(2);
            return "C1";
        }
        if (MarkLow_ == 1) {
            // Option 1 looks for a dip above this level and shifts the table to that dip; without
            // one the table stays as it is.
            p_.Raise(point, 1);
            p_.Maxima(true);
            p_.Level(0);
            return "C2";
        }
        if (MarkTop_ == 1) return RaisedTopMark(point);
        if (span_ > 170 && st_.top_highlight > 200) {
            p_.Raise(st_.top_highlight, 0);
            p_.Maxima(true);
            p_.Level(0);
            return "C4";
        }
        p_.Level(0);
        return "C5";
    }

    const char* RaisedTopMark(int point) {
        p_.Raise(point, 0);
        // Follows the shift of the highlight peak, 150 becoming 185 for a highlight at 220. It
        // must use the peak from before Maxima, and it stands only if FindMax counts nothing below
        // 255.
        st_.top = static_cast<uint8_t>(st_.top + 255 - st_.top_highlight);
        p_.Maxima(true);
        p_.Level(1);
        p_.Reanalyse(&sum_, &total_);
        const int option = static_cast<double>(sum_) > 0.05 * static_cast<double>(total_) ? 2 : 0;
        MDBG(8, "", kPrefix, "[%s:%d] option=%d\n", __FILE_NAME__, __LINE__, option);
        p_.Level(option);
        return "C3";
    }

    Photo& p_;
    PhotoGrayState& st_;
    // Points at the live histogram, which raises and analyses change, unlike the counts and span
    // kept below.
    const uint64_t* nr_;
    const uint64_t nT_;   // pixels at the main peak, at the first analysis
    const uint64_t nTH_;  // pixels at the highlight peak, likewise
    const int span_;
    int MarkLow_ = 0, MarkTop_ = 0, WhiteMark_ = 0;
    int64_t sum_ = 0, total_ = 0;
};
}  // namespace

// A positive factor reduces, a negative one enlarges. At least one side must be nonzero, or the
// division by the longest side fails; PhotoGray returns earlier for empty pages.
PhotoGraySizing PhotoGraySize(uint64_t width, uint64_t height) {
    PhotoGraySizing s;
    const uint64_t longest = width > height ? width : height;
    const uint64_t times = longest / 1000;
    if (times > 0) {
        s.times = static_cast<int>(times);
        s.new_w = width / times;
        s.new_h = height / times;
    } else {
        uint64_t m = 2000 / longest;
        // Rounds up so that the longest side reaches 2000: 800 gives 2, then 3, and a side of
        // 2400.
        if (m * longest < 2000) ++m;
        s.times = -static_cast<int>(m);
        s.new_w = width * m;
        s.new_h = height * m;
    }
    // A side shorter than the factor keeps one line.
    if (s.new_w == 0) s.new_w = 1;
    if (s.new_h == 0) s.new_h = 1;
    return s;
}

// Widths up to 1000 give 0, because the ratio is held at 1 or more. The natural logarithm adds a
// step for each factor of about 1.351, so 1351 gives 0 and 1352 gives 1.
int PhotoGrayDisplacement(uint64_t width) {
    const double ratio = static_cast<double>(width) / 1000.0;
    return static_cast<int>(std::log(ratio > 1.0 ? ratio : 1.0) / 0.301);
}

// Returns 0 on success or for an empty page, and 1 when memory runs out. src and dst may be the
// same buffer.
int PhotoGray(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t lines) {
    uint64_t start = 0;
    MGetTickCount(&start);
    ++nPhotoGrayCalls;
    const uint64_t nSize = uint64_t{width} * lines;
    MDBG(2, "", kPrefix, "Page: %d \n", nPhotoGrayCalls);
    MDBG(2, "", kPrefix, "=>[%s:%d] %s in \n", __FILE_NAME__, __LINE__, "PhotoGray");
    // Each return goes through here, so the closing log line and the time are written on failures
    // too.
    auto finish = [&](int result) {
        MDBG(2, "", kPrefix, "<=[%s:%d] %s out(return value=%d)\n", __FILE_NAME__, __LINE__, "PhotoGray",
             result);
        uint64_t now = 0;
        MGetTickCount(&now);
        MDBG(kLevelTiming, "", kPrefix, "[%s:%d] Time= %ld ms\n", __FILE_NAME__, __LINE__,
             static_cast<long>(now - start));
        return result;
    };
    if (nSize == 0) return finish(0);
    Dump(src, width, lines, "PGInput");
    const PhotoGraySizing size = PhotoGraySize(width, lines);
    Photo p{};
    p.nSize = nSize;
    p.new_w = size.new_w;
    p.new_h = size.new_h;
    p.new_size = p.new_w * p.new_h;
    p.resolution_option = width <= 999 || lines <= 999 ? -1 : 0;
    p.displacement = PhotoGrayDisplacement(width);
    MDBG(10, "", kPrefix, "[%s:%d] resolution_option=%d,times=%d\n", __FILE_NAME__, __LINE__,
         p.resolution_option, static_cast<int>((width > lines ? width : lines) / 1000));
    MDBG(10, "", kPrefix, "[%s:%d] times=%d,new_w=%d,new_h=%d,new_size=%d\n", __FILE_NAME__, __LINE__,
         size.times, static_cast<int>(p.new_w), static_cast<int>(p.new_h), static_cast<int>(p.new_size));
    char* work = nullptr;
    if (Alloc1D_Char(p.new_size, &work) == 0) {
        // Without a working copy the caller still gets the unmapped page.
        if (dst != src) std::memcpy(dst, src, nSize);
        return finish(1);
    }
    p.work = reinterpret_cast<uint8_t*>(work);
    // With two buffers the page is mapped in the output and the input stays as it is.
    if (dst != src) std::memcpy(dst, src, nSize);
    p.image = dst;
    ReduceEnlarge(dst, p.work, width, lines, p.new_w, p.new_h, size.times);
    Dump(p.work, p.new_w, p.new_h, "PGReduceEnlarge");
    // Black corners are tried only when the first cut reports no corner.
    if (CutCorner(p.work, p.st.Corner, p.new_h, p.new_w) == 0)
        CutCornerBlack(p.work, p.st.Corner, p.new_h, p.new_w);
    const uint64_t band = p.new_h / 10;
    for (uint64_t y = 0; y < band; ++y) {
        // Pairs a row with its mirror from the bottom, covering the top and bottom tenth; copies
        // under 10 rows have no band.
        for (uint8_t* row : {p.work + y * p.new_w, p.work + (p.new_h - 1 - y) * p.new_w}) {
            for (uint64_t x = 0; x < p.new_w; ++x)
                if (row[x] >= 250 && row[x] < 255) row[x] = 250;
        }
    }
    // Counts the working copy, so the corner and band changes must come first.
    p.Analyse(0);
    const char* name = CaseTree(p).Run();
    int result = 0;
    // The cases run their word check before mapping the page, so dst still holds the unmapped page
    // here.
    if (name == nullptr) {
        result = 1;
    } else {
        FinalColor(p.image, p.image, p.work, p.st.table, static_cast<int64_t>(nSize), p.new_size, 1);
        MDBG(8, "", kPrefix, "[%s:%d] Case %s\n", __FILE_NAME__, __LINE__, name);
    }
    Dump(dst, width, lines, "PGOutput");
    Free1D_Char(&work);
    return finish(result);
}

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

constexpr const char* kPrefix = "   ";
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
    uint8_t* work;
    uint64_t new_w, new_h, new_size;
    int resolution_option;
    int displacement;
    PhotoGrayState st;

    void Level(int option) {
        auto_level(new_size, st.table, st.nr, st.OriTop, st.OriTopHigh, st.top, st.top_highlight, option,
                   displacement);
    }
    void Raise(int level, int8_t option) {
        highlight_up(st.table, st.nr, static_cast<uint8_t>(level), option);
    }
    void Maxima(bool log) {
        FindMax(st.nr, &st.top, &st.top_highlight);
        if (log)
            MDBG(8, "", kPrefix, "[%s:%d] top=%d,top_highlight=%d\n", __FILE_NAME__, __LINE__, st.top,
                 st.top_highlight);
    }
    int Word(uint8_t level) { return CheckWord(work, new_w, new_h, st.insert_h, level, resolution_option); }
    void Analyse(int pass) {
        Initial(st.table, st.nr, work, new_w, new_h, &st.top, &st.top_highlight, &st.LevelBeg, &st.LevelEnd,
                &st.OriTopHigh, &st.OriTop, &st.insert_h, pass);
        LogLevels(st);
    }
    // Maps the page through the current table, analyses again and sums the histogram.
    void Reanalyse(int64_t* sum, int64_t* total) {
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
    return point;
}

// Runs the case tree; the case name, or null when a word check ran out of memory.
const char* RunCases(Photo& p) {
    PhotoGrayState& st = p.st;
    const uint64_t* nr = st.nr;
    const uint64_t nT = nr[st.top];
    const uint64_t nTH = nr[st.top_highlight];
    const int span = int{st.LevelEnd} - int{st.LevelBeg};
    int MarkLow = 0;
    int MarkTop = 0;
    int WhiteMark = 0;
    int64_t sum = 0;
    int64_t total = 0;
    if (st.top == st.top_highlight) {
        if (nr[255] > nT / 2) {
            const int word = p.Word(st.top);
            if (word == -1) return nullptr;
            if (word != 0) {
                ScaleSum(st.nr, &sum, &total);
                MDBG(8, "", kPrefix, "[%s:%d] tmp=%d,tmp2=%d\n", __FILE_NAME__, __LINE__,
                     static_cast<int>(sum), static_cast<int>(total));
                const int option = sum == 0 ? 1 : 10 * sum > total ? 2 : 100 * sum > 3 * total ? 1 : 0;
                MDBG(8, "", kPrefix, "[%s:%d] option=%d\n", __FILE_NAME__, __LINE__, option);
                p.Level(option);
            }
            return "B1";
        }
        // Hill edges around the main peak.
        int R = 254;
        if (st.top <= 253) {
            uint64_t cur = nT;
            for (int i = st.top;; ++i) {
                const int j = i + 1;
                if (nr[j] > cur && nr[j + 1] > cur) {
                    R = i;
                    break;
                }
                if (j == 254 || nr[j] < nT / 8) {
                    R = j;
                    break;
                }
                cur = nr[j];
            }
        }
        int L = 1;
        if (st.top >= 2) {
            uint64_t cur = nT;
            for (int i = st.top;; --i) {
                const int j = i - 1;
                if (nr[j] > cur && nr[j - 1] > cur) {
                    L = i;
                    break;
                }
                if (j == 1 || nr[j] < nT / 8) {
                    L = j;
                    break;
                }
                cur = nr[j];
            }
        }
        MDBG(8, "", kPrefix, "[%s:%d] LeftofHill=%d RightofHill=%d\n", __FILE_NAME__, __LINE__, L, R);
        const int64_t d = span;
        const bool b22 = static_cast<uint64_t>(int64_t{R} - L) < static_cast<uint64_t>(d / 2) ||
                         static_cast<uint64_t>(d + 1) <= 127;
        if (!b22) {
            p.Level(0);
            p.Reanalyse(&sum, &total);
            p.Level(static_cast<double>(sum) > 0.03 * static_cast<double>(total) ? 2 : 0);
            return "B21";
        }
        int point = MarkOnIt(st.nr, &MarkLow, &MarkTop, &WhiteMark, st.top_highlight, st.top);
        LogMarks(point, MarkLow, MarkTop, WhiteMark, true);
        if (point != 0) {
            if (nr[point] < 3 * nr[255]) point = (point + 255) / 2;
            p.Raise(point, 0);
            p.Maxima(false);
            const int word = p.Word(st.top_highlight);
            MDBG(8, "", kPrefix, "[%s:%d] Return of CheckWord=%d\n", __FILE_NAME__, __LINE__, word);
            if (word == -1) return nullptr;
            if (word == 0) return "B221a";
            p.Level(1);
            p.Reanalyse(&sum, &total);
            const int option = 10 * sum > total ? 2 : 100 * sum > 3 * total ? 1 : 0;
            MDBG(8, "", kPrefix, "[%s:%d] option=%d\n", __FILE_NAME__, __LINE__, option);
            p.Level(option);
            return "B221b";
        }
        if (10 * nr[255] > nT) {
            const int word = p.Word(st.top_highlight);
            MDBG(8, "", kPrefix, "[%s:%d] Return of CheckWord=%d\n", __FILE_NAME__, __LINE__, word);
            if (word == -1) return nullptr;
            if (word == 0) {
                p.Raise(st.top_highlight, 0);
            } else {
                const int option = span <= 127 ? 1 : 0;
                MDBG(8, "", kPrefix, "[%s:%d] option=%d\n", __FILE_NAME__, __LINE__, option);
                p.Level(option);
            }
            return "B222A";
        }
        int peak = 0;
        if (st.top_highlight + 10 <= 254) {
            uint64_t best = 0;
            for (int i = st.top_highlight + 10; i <= 254; ++i) {
                if (nr[i] > best) {
                    best = nr[i];
                    peak = i;
                }
            }
        }
        const uint64_t diff = nr[peak] > nr[st.top_highlight] ? nr[peak] - nr[st.top_highlight]
                                                              : nr[st.top_highlight] - nr[peak];
        MDBG(8, "", kPrefix, "[%s:%d] diff=%d (%d)\n", __FILE_NAME__, __LINE__, static_cast<int>(diff), peak);
        if (5 * diff<nT&& static_cast<uint64_t>(int64_t{st.LevelEnd} + 1 - st.LevelBeg)> 190 &&
            peak >= st.top_highlight + 15) {
            p.Level(0);
            return "B222B1";
        }
        int level = st.top_highlight;
        if (level <= 200) level += 25;
        p.Raise(level, 0);
        p.Maxima(false);
        const int word = p.Word(st.top_highlight);
        MDBG(8, "", kPrefix, "[%s:%d] Return of CheckWord=%d,top=%d,top_highlight=%d\n", __FILE_NAME__,
             __LINE__, word, st.top, st.top_highlight);
        if (word == -1) return nullptr;
        if (word == 0) return "B222B2";
        p.Level(1);
        p.Reanalyse(&sum, &total);
        // Dark pixels inside a 10-pixel margin of the working copy.
        int64_t dark = 0;
        for (uint64_t y = 10; y + 10 < p.new_h; ++y)
            for (uint64_t x = 10; x + 10 < p.new_w; ++x) dark += p.work[y * p.new_w + x] < 50 ? 1 : 0;
        MDBG(8, "", kPrefix, "[%s:%d] option before ScaleSum=%d\n", __FILE_NAME__, __LINE__,
             static_cast<int>(dark));
        const double s = static_cast<double>(sum);
        const double t = static_cast<double>(total);
        const int option = s > 0.1 * t ? 2 : s > 0.03 * t ? 1 : static_cast<int>(-dark);
        MDBG(8, "", kPrefix, "[%s:%d] option after ScaleSum=%d\n", __FILE_NAME__, __LINE__, option);
        p.Level(option);
        return "B222B2";
    }
    if (nTH < nT / 4) {
        if ((nr[255] <= nT / 2 && nTH >= nT / 16) || st.top_highlight > 199) {
            const int point = MarkOnIt(st.nr, &MarkLow, &MarkTop, &WhiteMark, st.top_highlight, st.top);
            LogMarks(point, MarkLow, MarkTop, WhiteMark, false);
            if (point != 0) {
                p.Raise(point, 0);
                p.Maxima(true);
                p.Level(0);
                return "A21";
            }
            p.Level(0);
            return "A22";
        }
        if (span > 189) {
            p.Level(2);
        } else if (span >= 158) {
            p.Level(0);
        }
        return "A1";
    }
    const int point = MarkOnIt(st.nr, &MarkLow, &MarkTop, &WhiteMark, st.top_highlight, st.top);
    LogMarks(point, MarkLow, MarkTop, WhiteMark, false);
    if (int{st.top_highlight} - int{st.top} > 9 || span > 126) {
        if (nr[255] > nT / 2) {
            if (span > 189) p.Level(2);
            return "C1";
        }
        if (MarkLow == 1) {
            p.Raise(point, 1);
            p.Maxima(true);
            p.Level(0);
            return "C2";
        }
        if (MarkTop == 1) {
            p.Raise(point, 0);
            st.top = static_cast<uint8_t>(st.top + 255 - st.top_highlight);
            p.Maxima(true);
            p.Level(1);
            p.Reanalyse(&sum, &total);
            const int option = static_cast<double>(sum) > 0.05 * static_cast<double>(total) ? 2 : 0;
            MDBG(8, "", kPrefix, "[%s:%d] option=%d\n", __FILE_NAME__, __LINE__, option);
            p.Level(option);
            return "C3";
        }
        if (span > 170 && st.top_highlight > 200) {
            p.Raise(st.top_highlight, 0);
            p.Maxima(true);
            p.Level(0);
            return "C4";
        }
        p.Level(0);
        return "C5";
    }
    return "C1";
}

}  // namespace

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

int PhotoGrayDisplacement(uint64_t width) {
    const double ratio = static_cast<double>(width) / 1000.0;
    return static_cast<int>(std::log(ratio > 1.0 ? ratio : 1.0) / 0.301);
}

int PhotoGray(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t lines) {
    uint64_t start = 0;
    MGetTickCount(&start);
    ++nPhotoGrayCalls;
    const uint64_t nSize = uint64_t{width} * lines;
    MDBG(2, "", kPrefix, "Page: %d \n", nPhotoGrayCalls);
    MDBG(2, "", kPrefix, "=>[%s:%d] %s in \n", __FILE_NAME__, __LINE__, "PhotoGray");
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
        if (dst != src) std::memcpy(dst, src, nSize);
        return finish(1);
    }
    p.work = reinterpret_cast<uint8_t*>(work);
    // With two buffers the page is mapped in the output and the input stays as it is.
    if (dst != src) std::memcpy(dst, src, nSize);
    p.image = dst;
    ReduceEnlarge(dst, p.work, width, lines, p.new_w, p.new_h, size.times);
    Dump(p.work, p.new_w, p.new_h, "PGReduceEnlarge");
    if (CutCorner(p.work, p.st.Corner, p.new_h, p.new_w) == 0)
        CutCornerBlack(p.work, p.st.Corner, p.new_h, p.new_w);
    const uint64_t band = p.new_h / 10;
    for (uint64_t y = 0; y < band; ++y) {
        for (uint8_t* row : {p.work + y * p.new_w, p.work + (p.new_h - 1 - y) * p.new_w}) {
            for (uint64_t x = 0; x < p.new_w; ++x)
                if (row[x] >= 250 && row[x] < 255) row[x] = 250;
        }
    }
    p.Analyse(0);
    const char* name = RunCases(p);
    int result = 0;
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

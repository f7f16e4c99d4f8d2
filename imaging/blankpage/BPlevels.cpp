// Histogram stage of the blank-page decision: from the gray histogram of the scaled page it finds the
// paper and background levels (0..255), the valley between them, whether the page is nearly two-level,
// whether the background may be filled, and trims rows of background at the bottom.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "blankpage/BPstages.h"
#include "core/Memory.h"
#include "core/debug.h"

namespace {

constexpr const char* kIndent = "   ";

struct Peak {
    int level = 0;
    int num = 0;
};

struct Peaks {
    int hist[256] = {};
    Peak first, second, third;
    int backgroundPeak = 255;
    int spikeCount = 0;  // the last spike's count before it was cut
    // The two largest spikes, with their counts before the cut.
    Peak spikes[2];
    int maxValue = 0;
};

void Histogram(const BlankPage& bp, int* hist) {
    const int64_t n = int64_t{bp.W} * bp.H;
    for (int64_t i = 0; i < n; ++i) ++hist[bp.page[i]];
}

bool TwoLevel(const BlankPage& bp, const int* hist) {
    const int64_t nSize = int64_t{bp.W} * bp.H;
    // The ends of the scale only, and white on most of the page: bright paper (235 to 252, its noise
    // clipped at 255 on a tenth of it) is gray paper, not a page already reduced to two levels.
    int64_t extreme = int64_t{hist[0]} + hist[1] + hist[2];
    for (int i = 253; i <= 255; ++i) extreme += hist[i];
    MDBG(6, "", kIndent, "[%s:%d] NumberOfExtreme = %ld\n", BP_MAIN, static_cast<long>(extreme));
    return static_cast<double>(extreme) > 0.8 * static_cast<double>(nSize) ||
           (nSize < 2 * int64_t{hist[255]} && hist[254] > 9);
}

// Three quarters of the page's frame at the level.
bool FrameHolds(const BlankPage& bp, int level) {
    int64_t frame = 0, at = 0;
    for (int y = 0; y < bp.H; ++y) {
        const unsigned char* row = bp.page + int64_t{y} * bp.W;
        const int step = y == 0 || y == bp.H - 1 ? 1 : std::max(1, bp.W - 1);
        for (int x = 0; x < bp.W; x += step) {
            ++frame;
            at += row[x] == level ? 1 : 0;
        }
    }
    return 4 * at >= 3 * frame;
}

// Clips the dark bin, removes single-bin spikes and smooths; then counts the peaks.
void AnalysePeaks(BlankPage& bp, Peaks& p) {
    int* h = p.hist;
    if (h[0] - h[1] > 20000) h[0] = h[1] > 0 ? h[1] - 1 : 0;
    p.backgroundPeak = 255;
    h[255] = h[254];
    for (int i = 1; i <= 254; ++i) {
        if (h[i] - h[i - 1] > 20000 && h[i] - h[i + 1] > 20000) {
            p.backgroundPeak = i;
            p.spikeCount = h[i];
            if (h[i] > p.spikes[1].num) p.spikes[1] = {i, h[i]};
            if (p.spikes[1].num > p.spikes[0].num) std::swap(p.spikes[0], p.spikes[1]);
            h[i] = (h[i - 1] + h[i + 1]) / 2;
        }
    }
    MDBG(6, "", kIndent, "[%s:%d] BackgroundPeak = %d\n", BP_MAIN, p.backgroundPeak);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 2; i <= 252; ++i) h[i] = (h[i - 2] + h[i - 1] + h[i] + h[i + 1] + h[i + 2]) / 5;
    }
    p.maxValue = h[1];
    bp.nMaxHistIndex = 1;
    for (int i = 2; i <= 253; ++i) {
        if (h[i] > p.maxValue) {
            p.maxValue = h[i];
            bp.nMaxHistIndex = i;
        }
    }
    bool valleyFound = false;
    for (int i = 2; i <= 253; ++i) {
        if (h[i - 1] > h[i - 2] && h[i] >= h[i - 1] && h[i] > h[i + 1] && h[i + 1] > h[i + 2] && h[i] > 100) {
            ++bp.numOfPeak;
            if (bp.numOfPeak == 1) p.first = {i, h[i]};
            if (bp.numOfPeak == 2) p.second = {i, h[i]};
            if (bp.numOfPeak == 3) p.third = {i, h[i]};
        }
        if (bp.numOfPeak == 1 && !valleyFound && h[i - 2] >= h[i - 1] && h[i - 1] >= h[i] &&
            h[i] <= h[i + 1] && h[i + 1] <= h[i + 2]) {
            bp.valleyLevel = i;
            valleyFound = true;
        }
    }
    if (h[1] > h[0] && h[1] > h[2] && h[1] > 100) {
        ++bp.numOfPeak;
        if (bp.numOfPeak == 2) {
            p.second = p.first;
            p.first = {1, h[1]};
            bp.valleyLevel = 0;
        } else if (bp.numOfPeak == 3) {
            p.third = p.second;
            p.second = p.first;
            p.first = {1, h[1]};
            bp.valleyLevel = 0;
        }
    }
}

// Three peaks: a weak second peak gives way to the third, and peaks on the background side merge.
void MergePeaks(BlankPage& bp, Peaks& p) {
    if (bp.numOfPeak != 3) return;
    if (bp.bgc == 0 && p.second.num < p.third.num && p.third.num - p.second.num > (p.third.num >> 1) &&
        p.second.num <= 299) {
        bp.valleyLevel = (p.second.level + p.third.level) >> 1;
        p.second = p.third;
    }
    const bool dark = bp.bgc == 0 && ((p.second.level <= 39 && p.first.level <= 39 && p.second.num != 0 &&
                                       std::abs(p.first.num - p.second.num) / p.second.num > 5) ||
                                      (p.second.level <= 19 && p.first.level <= 19));
    const bool light = bp.bgc == 255 && p.second.level > 128 && p.first.level > 128;
    if (!dark && !light) return;
    const int formerSecond = p.second.level;
    if (p.first.num <= p.second.num) p.first = p.second;
    bp.valleyLevel = formerSecond + 20;
    p.second = p.third;
    bp.numOfPeak = 2;
}

// Rows at the bottom whose mean is the background spike are cut, with the first row that differs and
// the one above it.
void TrimBottom(BlankPage& bp, int backgroundPeak) {
    for (int r = bp.H - 1; r >= 0; --r) {
        const unsigned char* row = bp.page + int64_t{r} * bp.W;
        int64_t sum = 0;
        for (int x = 0; x < bp.W; ++x) sum += row[x];
        if (static_cast<int>(sum / bp.W) == backgroundPeak) continue;
        if (r != bp.H - 1) bp.H = r - 1;
        return;
    }
}

// Which of the two levels is the paper, from a column of the middle of the page.
int ColumnScan(BlankPage& bp, Peaks& p) {
    if (bp.H < 3) return 1;
    auto* marks =
        static_cast<unsigned char*>(AllocateMemory(nullptr, static_cast<uint64_t>(bp.H), kAllocZeroFill));
    if (marks == nullptr) return ERR_LOWMEMORY;
    const int x = bp.W / 2 + 10;
    if (bp.valleyLevel == 0) bp.valleyLevel = (p.second.level + p.first.level) >> 1;
    MDBG(6, "", kIndent, "[%s:%d] ValleyLevel = %d\n", BP_MAIN, bp.valleyLevel);
    if (bp.valleyLevel <= 34 && p.first.level <= 19) {
        bp.valleyLevel = (p.second.level + p.first.level) >> 1;
        MDBG(6, "", kIndent, "[%s:%d] ValleyLevel = %d\n", BP_MAIN, bp.valleyLevel);
    }
    const int v = bp.valleyLevel;
    int dark = 0, light = 0, transitions = 0, crossings = 0;
    for (int y = 0; y < bp.H; ++y) {
        const unsigned char* row = bp.page + int64_t{y} * bp.W;
        marks[y] = row[x] < v ? 1 : 2;
        if (marks[y] == 1) {
            ++dark;
        } else {
            ++light;
        }
        if (y == 0) continue;
        if (marks[y] != marks[y - 1]) ++transitions;
        const int now = row[x + 10];
        const int above = row[x + 10 - bp.W];
        if ((now > v && above < v) || (now < v && above > v)) ++crossings;
    }
    const int H = bp.H;
    auto ends = [&](unsigned char m) {
        return marks[0] == m && marks[1] == m && marks[2] == m && marks[H - 3] == m && marks[H - 2] == m &&
               marks[H - 1] == m;
    };
    bool brighter = false;
    int fill = 0;
    if (!bp.isAfterGrayQuality && ends(1)) {
        brighter = (transitions == 2 && light > 20 && crossings == 2) ||
                   (p.first.level <= 49 && bp.bgc == 0) || (p.first.level > 140 && bp.bgc == 255);
        fill = brighter ? 0 : 1;
    } else if (!bp.isAfterGrayQuality && ends(2)) {
        if (transitions == 2 && dark > 20 && crossings == 2) {
            brighter = false;
        } else if (p.first.level <= 140 || bp.bgc != 255) {
            brighter = true;
            fill = 1;
        } else {
            brighter = dark <= 19 && dark < light;
        }
    } else {
        brighter = dark <= light;
    }
    FreeMemory(marks);
    bp.paperLevel = brighter ? p.second.level : p.first.level;
    bp.backLevel = brighter ? p.first.level : p.second.level;
    bp.fillRequest = fill;
    bp.numOfPeak = 2;
    bp.compareLevel = p.second.level;
    bp.darkBackground = bp.backLevel <= 127;
    MDBG(6, "", kIndent, "[%s:%d] PaperLevel = %d\n", BP_MAIN, bp.paperLevel);
    MDBG(6, "", kIndent, "[%s:%d] BackLevel = %d\n", BP_MAIN, bp.backLevel);
    MDBG(6, "", kIndent, "[%s:%d] ValleyLevel = %d\n", BP_MAIN, bp.valleyLevel);
    return 0;
}

}  // namespace

int BPFindLevels(BlankPage& bp) {
    MDBG(1, "", kIndent, "[%s:%d] in , nSize= %d\n", BP_MAIN, static_cast<int>(int64_t{bp.W} * bp.H));
    Peaks p;
    const int64_t cells = int64_t{bp.W} * bp.H;
    Histogram(bp, p.hist);
    bp.isAfterGrayQuality = TwoLevel(bp, p.hist);
    MDBG(6, "", kIndent, "[%s:%d] IsAfterGrayQualityImage = %d\n", BP_MAIN, bp.isAfterGrayQuality ? 1 : 0);
    if (bp.isAfterGrayQuality) {
        bp.valleyLevel = bp.bgc >= 128 ? 250 : 20;
        MDBG(kLevelTiming, "", "", "Peak = %ld\t\n", 2L);
        p.first = {0, 0};
        p.second = {255, 0};
        bp.nMaxHistIndex = 0;
        bp.firstPeakLevel = 0;
        return ColumnScan(bp, p);
    }
    AnalysePeaks(bp, p);
    // Nothing left but spikes: a sheet without noise on a backing without noise is two, the paper and the
    // backing, together over most of the page and each over an eighth of it at least; the backing (the
    // darker on a dark-backing scanner, the lighter on a light-backing one) holds three quarters of the
    // page's frame.
    const Peak& s0 = p.spikes[0];
    const Peak& s1 = p.spikes[1];
    const int backing = bp.bgc >= 128 ? std::max(s0.level, s1.level) : std::min(s0.level, s1.level);
    if (p.first.level == 0 && bp.numOfPeak == 0 && int64_t{s1.num} * 8 > cells &&
        (int64_t{s0.num} + s1.num) * 4 > cells * 3 && FrameHolds(bp, backing)) {
        p.first = s0.level < s1.level ? s0 : s1;
        p.second = s0.level < s1.level ? s1 : s0;
        p.hist[s0.level] = s0.num;
        p.hist[s1.level] = s1.num;
        p.maxValue = s0.num;
        bp.nMaxHistIndex = s0.level;
        bp.numOfPeak = 2;
        p.backgroundPeak = 255;
    }
    // Nothing left but a spike over most of the page: paper without noise, the one peak.
    if (p.first.level == 0 && bp.numOfPeak == 0) {
        if (p.backgroundPeak == 255 || int64_t{p.spikeCount} * 2 <= int64_t{bp.W} * bp.H) return ERR_UNKNOWN;
        p.first = {p.backgroundPeak, p.spikeCount};
        p.hist[p.backgroundPeak] = p.spikeCount;
        p.maxValue = p.spikeCount;
        bp.nMaxHistIndex = p.backgroundPeak;
        bp.numOfPeak = 1;
        p.backgroundPeak = 255;
    }
    MergePeaks(bp, p);
    MDBG(1, "", kIndent,
         "[%s:%d] FirstPeakLevel=%d, SecondPeakLevel=%d, ThirdPeakLevel=%d, FirstPeakNum=%d, "
         "SecondPeakNum=%d, "
         "ThirdPeakNum=%d, ValleyLevel=%d, nMaxHistValue=%d, nMaxHistIndex=%d, NumOfPeak=%d\n",
         BP_MAIN, p.first.level, p.second.level, p.third.level, p.first.num, p.second.num, p.third.num,
         bp.valleyLevel, p.maxValue, bp.nMaxHistIndex, bp.numOfPeak);
    bp.paperLevel = bp.numOfPeak == 1 ? p.first.level : 0;
    // A spike at the one peak's level is the paper itself (noise-free paper beside a level or two of the
    // device's), not backing below a shorter sheet: its rows hold the foot of the page.
    const bool paperSpike = bp.numOfPeak == 1 && std::abs(p.first.level - p.backgroundPeak) <= 2;
    if (p.backgroundPeak != 255 && !paperSpike) TrimBottom(bp, p.backgroundPeak);
    MDBG(1, "", kIndent, "[%s:%d] new_height = %d\n", BP_MAIN, bp.H);
    if (bp.H < 1) return ERR_UNKNOWN;
    if (p.hist[0] > (p.maxValue >> 1)) {
        ++bp.numOfPeak;
        p.second.level = p.first.level;
        p.backgroundPeak = 0;
        bp.valleyLevel = 0;
        p.first.level = 0;
    }
    MDBG(kLevelTiming, "", "", "Peak = %ld\t\n", static_cast<long>(bp.numOfPeak));
    bp.firstPeakLevel = p.first.level;
    if (bp.numOfPeak == 2) {
        const int r = ColumnScan(bp, p);
        bp.firstPeakLevel = p.first.level;
        return r;
    }
    // A spike over three quarters of the page is noise-free paper of the backing's level (a sheet on a
    // backing of its own level); the one peak is on it. Backing around a smaller sheet covers less.
    const bool spikePaper = p.backgroundPeak != 255 && int64_t{p.spikeCount} * 4 > cells * 3;
    if (bp.numOfPeak == 1 && spikePaper) bp.paperLevel = p.backgroundPeak;
    if (bp.numOfPeak == 1 && !spikePaper && p.backgroundPeak != 255 &&
        std::abs(p.first.level - p.backgroundPeak) > 20) {
        bp.paperLevel = p.first.level;
        bp.backLevel = p.backgroundPeak;
        if (p.backgroundPeak < p.first.level) {
            bp.valleyLevel = p.backgroundPeak + 1;
            bp.compareLevel = bp.paperLevel;
            bp.firstPeakLevel = p.backgroundPeak;
        } else {
            bp.valleyLevel = p.backgroundPeak - 1;
            bp.compareLevel = p.backgroundPeak;
        }
        bp.fillRequest = 0;
        bp.darkBackground = bp.backLevel <= 127;
        MDBG(6, "", kIndent, "[%s:%d] PaperLevel = %d\n", BP_MAIN, bp.paperLevel);
        MDBG(6, "", kIndent, "[%s:%d] BackLevel = %d\n", BP_MAIN, bp.backLevel);
        MDBG(6, "", kIndent, "[%s:%d] ValleyLevel = %d\n", BP_MAIN, bp.valleyLevel);
        return 0;
    }
    bp.compareLevel = p.second.level;
    bp.fillRequest = 1;
    return 0;
}

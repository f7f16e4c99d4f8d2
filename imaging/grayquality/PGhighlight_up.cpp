// Highlight raising: the table shifted so that a level maps to white, and the histogram rebuilt.
#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {

constexpr const char* kPrefix = "      ";

void Shift(uint8_t* table, int level) {
    for (int i = 0; i < 256; ++i)
        table[i] = i <= level ? static_cast<uint8_t>(table[i] + 255 - level) : static_cast<uint8_t>(255);
}

// Slope class of a count over the dip threshold; a count equal to it is class 0.
int DipClass(const uint64_t* nr, int i, uint64_t threshold) {
    if (i <= 172) return 0;
    const uint64_t v = nr[i];
    const uint64_t p = nr[i - 1];
    const uint64_t n = i == 255 ? nr[255] : nr[i + 1];
    if (v <= threshold) return 0;
    if (v >= p && v >= n) return 2;
    if (v > p && v < n) return 1;
    if (v < p && v > n) return -1;
    return -2;
}

// The lowest dip above `level`: a valley between five falling and five rising positions; -1 if none.
int FindDip(const uint64_t* nr, int level) {
    int cls[256];
    const uint64_t threshold = nr[level] / 100;
    for (int i = 0; i < 256; ++i) cls[i] = DipClass(nr, i, threshold);
    auto at = [&cls](int k) { return cls[k > 255 ? 255 : k]; };
    for (int j = level + 1; j < 256; ++j) {
        if (cls[j] != -2) continue;
        bool dip = true;
        for (int d = 1; d <= 5 && dip; ++d) dip = j - d >= 0 && at(j - d) == -1 && at(j + d) == 1;
        if (dip) return j;
    }
    return -1;
}

}  // namespace

void highlight_up(uint8_t* table, uint64_t* nr, uint8_t level, int8_t option) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    MDBG(6, "", kPrefix, "[%s:%d] table[128]=%d\n%28snr[128]=%d\n%28stop_highlight=%d\n%28soption=%d\n",
         __FILE_NAME__, __LINE__, table[128], kPrefix, static_cast<int>(nr[128]), kPrefix, level, kPrefix,
         option);
    int rebuild = level;
    if (option == 0) {
        Shift(table, level);
    } else if (option == 1) {
        const int dip = FindDip(nr, level);
        if (dip >= 0) {
            Shift(table, dip);
            rebuild = dip;
        } else {
            rebuild = 255;
        }
    }
    int32_t count[256];
    for (int i = 0; i < 256; ++i) count[i] = static_cast<int32_t>(nr[i]);
    for (int i = 0; i < 256; ++i) nr[i] = 0;
    for (int i = 0; i < rebuild; ++i) nr[table[i]] = static_cast<uint64_t>(static_cast<int64_t>(count[i]));
    int32_t rest = 0;
    for (int i = rebuild; i < 256; ++i) rest += count[i];
    nr[255] = static_cast<uint64_t>(static_cast<int64_t>(rest));
    MDBG(9, "", kPrefix, "[%s:%d] table[128]=%d\n%29snr[128]=%d\n", __FILE_NAME__, __LINE__, table[128],
         kPrefix, static_cast<int>(nr[128]));
    MDBG(3, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
}

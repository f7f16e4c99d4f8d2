// Analysis of the photo working copy: the bottom band, the histogram and the six tone levels.
#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {

constexpr const char* kPrefix = "      ";

// Rows from the bottom that are uniform in the value of the last bytes; 0 when those bytes differ.
bool BottomBand(const uint8_t* image, uint64_t w, uint64_t h, uint64_t* insert_h) {
    const uint64_t n = w * h;
    // The samples reach back to n - 15, which needs at least 15 pixels. Both false returns leave
    // insert_h as the caller set it.
    if (n < 15) return false;
    const uint8_t b = image[n - 12];
    if (image[n - 10] != b || image[n - 13] != b || image[n - 14] != b || image[n - 15] != b) return false;
    uint64_t rows = 0;
    // The samples only propose a value: rows stays 0 if the last row is not uniform in it, and
    // reaches h on a page of one value.
    while (rows < h) {
        const uint8_t* row = image + (h - 1 - rows) * w;
        bool uniform = true;
        for (uint64_t x = 0; x < w && uniform; ++x) uniform = row[x] == b;
        if (!uniform) break;
        ++rows;
    }
    *insert_h = rows;
    return true;
}

}  // namespace

// Whitens the bottom band, counts the levels, picks the tone levels from the raw counts and only
// then smooths nr. LevelBeg, LevelEnd, top_highlight and, for option 0, insert_h are read before
// they are written, so the caller must initialise them.
void Initial(uint8_t* table, uint64_t* nr, uint8_t* image, uint64_t w, uint64_t h, uint8_t* top,
             uint8_t* top_highlight, uint8_t* LevelBeg, uint8_t* LevelEnd, uint8_t* OriTopHigh,
             uint8_t* OriTop, uint64_t* insert_h, int option) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    const uint64_t n = w * h;
    MDBG(6, "", kPrefix, "[%s:%d] _input[128]=%d\n%23sw=%ld\n%23sh=%ld\n%23soption=%d\n", __FILE_NAME__,
         __LINE__, n > 128 ? image[128] : 0, kPrefix, static_cast<long>(w), kPrefix, static_cast<long>(h),
         kPrefix, option);
    if (option == 0) {
        BottomBand(image, w, h, insert_h);
        uint64_t shifts[4] = {};
        uint8_t mainColor = 0;
        uint8_t markedColor = 0;
        CheckEdge(image, h, w, &shifts[0], &shifts[1], &shifts[2], &shifts[3], &mainColor, &markedColor);
        MDBG(9, "", kPrefix,
             "[%s:%d] "
             "ShiftPixelTop=%d,ShiftPixelDown=%d,ShiftPixelLeft=%d,\n%20s\t\tShiftPixelRight=%d,MainColor=%d,"
             "MarkedColor=%d\n",
             __FILE_NAME__, __LINE__, 0, 0, 0, kPrefix, 0, mainColor, markedColor);
        // The clamp keeps h - band from wrapping. With w = 100, h = 50 and a band of 3, filling
        // starts at pixel 4700 of 5000.
        const uint64_t band = *insert_h < h ? *insert_h : h;
        for (uint64_t i = (h - band) * w; i < n; ++i) image[i] = 255;
    }
    for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v);
    for (int v = 0; v < 256; ++v) nr[v] = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t p = image[i];
        // Pure black and pure white stay out, so the whitened band adds nothing and the levels
        // below come from 1 to 254.
        if (p != 0 && p != 255) ++nr[p];
    }
    uint64_t most = 0;
    uint64_t mostHigh = 0;
    for (int v = 0; v < 256; ++v) {
        if (nr[v] > 0) {
            // These tests run before top_highlight is updated for v, so they compare v with the
            // highlight found at lower levels, or with the caller's starting value.
            if (*LevelBeg >= v && *top_highlight >= v) *LevelBeg = static_cast<uint8_t>(v);
            if (*LevelEnd <= v && *top_highlight <= v) *LevelEnd = static_cast<uint8_t>(v);
            // The strict comparison keeps the lowest of equally full levels.
            if (nr[v] > most) {
                most = nr[v];
                *top = static_cast<uint8_t>(v);
                *OriTop = static_cast<uint8_t>(v);
            }
        }
        if (v > 173 && nr[v] > mostHigh) {
            mostHigh = nr[v];
            *top_highlight = static_cast<uint8_t>(v);
            *OriTopHigh = static_cast<uint8_t>(v);
        }
    }
    // 255 and 0 cannot come from the scan, since those bins are empty, so here they mean that no
    // level was found and the full range is used.
    if (*LevelBeg == 255) *LevelBeg = 0;
    if (*LevelEnd == 0) *LevelEnd = 255;
    MDBG(9, "", kPrefix, "[%s:%d] LevelBeg=%d,LevelEnd=%d\n", __FILE_NAME__, __LINE__, *LevelBeg, *LevelEnd);
    // With nr[1] = 100, the empty bin becomes 50 and the average below makes it 75.
    if (nr[0] == 0) nr[0] = nr[1] >> 1;
    nr[0] = (nr[0] + nr[1]) >> 1;
    // Smoothing is in place and upward: nr[k - 1] is already smoothed, nr[k + 1] is still raw.
    // Neighbours 40 and 20 fill an empty bin with 30, which then becomes 25. Stopping at 254 keeps
    // k + 1 inside the table.
    for (int k = 1; k < 255; ++k) {
        if (nr[k] == 0) nr[k] = (nr[k - 1] + nr[k + 1]) >> 1;
        nr[k] = (nr[k] + nr[k + 1]) >> 1;
    }
    if (nr[255] == 0) nr[255] = nr[254] >> 1;
    MDBG(9, "", kPrefix,
         "[%s:%d] "
         "talbe[128]=%d\n%24snr[128]=%d\n%24stop=%d\n%20s\ttop_highlight=%d\n%24sLevelBeg=%d\n%24sLevelEnd="
         "%d\n%24sOriTopHigh=%d\n%20s\tOriTop=%d\n%24sinsert_h=%d\n",
         __FILE_NAME__, __LINE__, table[128], kPrefix, static_cast<int>(nr[128]), kPrefix, *top, kPrefix,
         *top_highlight, kPrefix, *LevelBeg, kPrefix, *LevelEnd, kPrefix, *OriTopHigh, kPrefix, *OriTop,
         kPrefix, static_cast<int>(*insert_h));
    MDBG(3, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
}

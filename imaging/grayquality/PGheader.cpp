// Histogram maxima and sums of the photo analysis, and the final table lookup.
#include "core/debug.h"
#include "grayquality/GrayQuality.h"

namespace {
// Finds the two peaks of a 256-level histogram, sums its dark part and its whole, and maps bytes
// through a table. The photo cases call these between raises, stretches and analyses, and the
// results go to the caller's variables.
constexpr const char* kPrefix = "      ";
}  // namespace

void FindMax(const uint64_t* nr, uint8_t* top, uint8_t* top_highlight) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    uint64_t best = 0;
    uint64_t bestHigh = 0;
    // Stops before 255, so white is no peak. Without counts in range the outputs keep their old
    // values.
    for (int v = 0; v < 255; ++v) {
        // The strict comparison gives the lowest level on ties.
        if (nr[v] > best) {
            best = nr[v];
            *top = static_cast<uint8_t>(v);
        }
        if (v >= 174 && nr[v] > bestHigh) {
            bestHigh = nr[v];
            *top_highlight = static_cast<uint8_t>(v);
        }
    }
    MDBG(9, "", kPrefix, "[%s:%d] *top=%d\n%23s*top_highlight=%d\n", __FILE_NAME__, __LINE__, *top, kPrefix,
         *top_highlight);
    MDBG(3, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
}

void ScaleSum(const uint64_t* nr, int64_t* sum, int64_t* total) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    uint32_t low = 0;
    uint32_t all = 0;
    for (int v = 0; v < 256; ++v) {
        // Counts are cut to 32 bits, so the sums wrap beyond that.
        const auto count = static_cast<uint32_t>(nr[v]);
        all += count;
        if (v <= 173) low += count;
    }
    *sum = static_cast<int32_t>(low);
    *total = static_cast<int32_t>(all);
    MDBG(9, "", kPrefix, "[%s:%d] *tmp =%d\n%23s*tmp2 =%d\n", __FILE_NAME__, __LINE__, static_cast<int>(*sum),
         kPrefix, static_cast<int>(*total));
    MDBG(3, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
}

void FinalColor(uint8_t* target, const uint8_t* source, const uint8_t* work, const uint8_t* table,
                int64_t size, uint64_t new_size, int option) {
    MDBG(3, "", kPrefix, "->[%s:%d] %s in\n", LM_HERE);
    MDBG(9, "", kPrefix, "[%s:%d] work=%p, new_size=%ld, option=%d\n", __FILE_NAME__, __LINE__,
         static_cast<const void*>(work), static_cast<long>(new_size), option);
    // Each byte depends on itself alone, so target may be source.
    for (int64_t i = 0; i < size; ++i) target[i] = table[source[i]];
    MDBG(2, "", kPrefix, "<-[%s:%d] %s out\n", LM_HERE);
}

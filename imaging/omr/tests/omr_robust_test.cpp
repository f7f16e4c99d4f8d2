// The correction with allocation k failing, for every k, and on random sheets, sizes and templates: every
// answer is a code, a failed call holds no output, a memory failure answers -4001/-1012.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "FailingAllocations.h"
#include "OMRSheet.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "omr/OMR.h"

namespace {

// Repeats one correction with the first, the second and each later allocation failing, until a run
// gets through with none left to fail. The small sheet keeps each run short.
TEST(OMRRobust, EveryFailedAllocation) {
    SheetSpec spec;
    spec.widthMm = 60;
    spec.heightMm = 45;
    spec.cols = 3;
    spec.rows = 2;
    spec.marks = 2;
    for (const int32_t channels : {1, 3}) {
        spec.channels = channels;
        const Sheet sheet(spec);
        TempDir dir;
        ASSERT_EQ(sheet.WriteTemplate(dir.file("t")), 0);
        // Padded rows take the packed copy too.
        const int32_t bpl = sheet.width * channels + 5;
        // The 5 spare bytes at the end of each line stay 0; the copy below fills just the pixels.
        std::vector<uint8_t> padded(size_t(bpl) * sheet.height);
        for (int32_t y = 0; y < sheet.height; ++y)
            std::copy_n(sheet.pixels.data() + size_t(y) * sheet.width * channels,
                        size_t(sheet.width) * channels, padded.data() + size_t(y) * bpl);
        int memoryFailures = 0;
        // The loop has no upper bound; the break below ends it.
        for (int k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << "channels " << channels << " allocation " << k);
            nFailAt = k;
            // The counter has to start at 0 for each run, so that k counts from the first
            // allocation of this call.
            nAllocations = 0;
            uint8_t* out = nullptr;
            int32_t fw = 0, fh = 0;
            long status = 1;
            const long r = OMRCorrect(padded.data(), 200, 0, sheet.width, sheet.height, bpl, &out, &fw, &fh,
                                      dir.file("t").c_str(), &status);
            // Switched off before the checks, so that nothing they do can be made to fail.
            nFailAt = 0;
            if (k == 1) {
                EXPECT_EQ(r, -4001);  // the template text
            }
            if (r == -4001) {
                ++memoryFailures;
                EXPECT_EQ(status, -1012);
            }
            // A failed run must leave no output to free. A run can also succeed although
            // allocation k failed; it then goes on to the check of the counter.
            if (r != 0) {
                EXPECT_EQ(out, nullptr);
                continue;
            }
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(fw, sheet.width);
            FreeMemory(out);
            // With 20 allocations in a run, for example, k = 21 is the first that hits none, and
            // the loop ends there.
            if (k > nAllocations) break;  // nothing failed: every allocation has been tried
        }
        // Guards against a loop that ends early without having failed anything much.
        EXPECT_GE(memoryFailures, 6);
    }
}

TEST(OMRRobust, RandomSheetsSizesAndTemplates) {
    std::mt19937 rng(19111);
    TempDir dir;
    const std::string path = dir.file("t");
    for (int run = 0; run < 40; ++run) {
        std::uniform_int_distribution<int32_t> size(1, 120), coordinate(-40, 160), channels(1, 3);
        // The line length is packed in every third run and has 1 or 2 spare bytes in the others.
        const int32_t w = size(rng), h = size(rng), ch = channels(rng), bpl = w * ch + (run % 3);
        std::vector<uint8_t> sheet(size_t(bpl) * h);
        std::uniform_int_distribution<int> byte(0, 255), coin(0, 3);
        // A quarter of the bytes are random and the rest split evenly between 20 and 240, so dark
        // and light areas meet the threshold as well as noise.
        for (uint8_t& b : sheet) b = coin(rng) == 0 ? uint8_t(byte(rng)) : (coin(rng) < 2 ? 20 : 240);
        // Between 4 and 10 points, many of them outside the sheet, as coordinates run from -40 to
        // 160.
        std::vector<OMRPoint> sort(size_t(4 + run % 7));
        for (OMRPoint& p : sort) p = OMRPoint{coordinate(rng), coordinate(rng)};
        std::vector<OMRMarkNode> pos(sort.size());
        for (size_t i = 1; i < pos.size(); ++i) pos[i - 1].next = &pos[i];
        OMRMarkNode range{0, 0, 1, 1, 0, 0, nullptr, pos.data()};
        // The full width runs from -19 to 100, so some templates carry a zero or negative size.
        // The writer accepts them, which leaves the refusal to the correction.
        ASSERT_EQ(OMRWriteTemplate(path.c_str(), size(rng) - 20, size(rng), &range, nullptr, sort.data(),
                                   int32_t(sort.size())),
                  0);
        uint8_t* out = nullptr;
        int32_t fw = 0, fh = 0;
        long status = 0;
        const long r = OMRCorrect(sheet.data(), run % 2 ? 300 : 150, 0, w, h, bpl, &out, &fw, &fh,
                                  path.c_str(), &status);
        // A positive answer would be neither success nor an error code.
        EXPECT_LE(r, 0);
        if (r == 0) {
            EXPECT_NE(out, nullptr);
            FreeMemory(out);
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
}

}  // namespace

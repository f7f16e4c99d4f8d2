// Background detection and processing under failing working allocations and on random pages: every failure
// reported as no memory, nothing left allocated, and random sizes, strides and channel orders clean under
// the sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "colour/BGPBackground.h"
#include "colour/BGPColorDetection.h"
#include "core/Memory.h"

#define FAILING_ALLOCATIONS_INTERNAL
#include "FailingAllocations.h"

namespace {

// A colour page of two papers with dark strokes.
std::vector<uint8_t> Page(int w, int h, int channels, int stride, std::mt19937& rng) {
    // Bytes beyond w * channels in each row stay zero, so a stride wider than the pixels leaves
    // padding that differs from the paper.
    std::vector<uint8_t> page(size_t(stride) * h, 0);
    std::uniform_int_distribution<int> noise(-4, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &page[size_t(y) * stride + size_t(x) * channels];
            // Ink falls on diagonal bands of 9 by 13 cells, three pixels wide in each: at y = 0 it
            // covers x = 0 to 2, then x = 63 to 65, where x / 9 reaches 7.
            const bool ink = (x / 9 + y / 13) % 7 == 0 && (x % 9) < 3;
            // The paper changes at h / 2. A one-channel page uses only the first value of each
            // triple, and a fourth channel repeats the first value with its own noise.
            const int base[3] = {y < h / 2 ? 245 : 215, y < h / 2 ? 238 : 228, y < h / 2 ? 196 : 250};
            for (int c = 0; c < channels; ++c)
                p[c] = static_cast<uint8_t>(ink ? 20 : std::clamp(base[c % 3] + noise(rng), 0, 255));
        }
    return page;
}

// Initialised by position in both tests, so reordering the fields would silently change the cases.
// Process passes them on in a different order.
struct BackgroundCall {
    long mode, removeAll, perf, bits, order;
};

long Process(const std::vector<uint8_t>& page, const BackgroundCall& c, int w, int h, int stride, void** dst,
             long* status) {
    // Only the page geometry and the BackgroundCall fields vary between calls; the remaining
    // arguments are fixed here for both tests.
    return bgpBackgroundProcess(page.data(), dst, c.bits, c.order, w, h, stride, 200, 200, 0, c.mode,
                                c.removeAll, 1, 0, c.perf, 140, 100, 10, 10, 255, 255, 255, status);
}

TEST(BackgroundRobust, EveryFailedWorkingAllocation) {
    std::mt19937 rng(5);
    const int w = 260, h = 240;
    const std::vector<uint8_t> page = Page(w, h, 3, w * 3, rng);
    const BackgroundCall cases[] = {{0, 0, 1, 24, 1}, {1, 0, 1, 24, 1}, {1, 1, 2, 24, 1}, {1, 2, 1, 24, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.removeAll);
        int failures = 0;
        // Fails the first allocation, then the second, and so on until a run finishes without
        // reaching the chosen one. A call that makes 7 allocations fails for 1 to 7 and ends the
        // loop at 8, since 7 < 8.
        for (int failAt = 1;; ++failAt) {
            nAllocations = 0, nLive = 0, nFailAt = failAt;
            std::vector<uint8_t> out(page.size(), 0);
            // The output buffer is supplied by the test, so nLive must be back at 0 even after a
            // successful call.
            void* dst = out.data();
            long status = 0;
            const long r = Process(page, c, w, h, w * 3, &dst, &status);
            EXPECT_EQ(nLive, 0) << failAt;
            if (nAllocations < failAt) {
                EXPECT_EQ(r, 0);
                break;
            }
            ++failures;
            EXPECT_EQ(r, -4001) << failAt;
            EXPECT_EQ(status, -1012) << failAt;
        }
        // Without a minimum, allocations that bypass the counter would end the loop on its first
        // pass and the test would prove nothing.
        EXPECT_GE(failures, 5);
    }
    // The detection core and its entry.
    int failures = 0;
    for (int failAt = 1;; ++failAt) {
        nAllocations = 0, nLive = 0, nFailAt = failAt;
        std::vector<BGP_COLOR> colours(16);
        // Starting count at -1 shows that the call itself writes the 0 expected after a failure.
        int64_t count = -1, status = 0;
        const int64_t r = bgpColorDetection(&count, 16, colours.data(), page.data(), 24, 1, w, h, w * 3, 100,
                                            100, 0, 100, 0, 0, 1, 140, 10, 0, 1, nullptr, 0, &status);
        EXPECT_EQ(nLive, 0) << failAt;
        if (nAllocations < failAt) {
            EXPECT_EQ(r, 0);
            EXPECT_GE(count, 1);
            break;
        }
        ++failures;
        EXPECT_EQ(r, -4001) << failAt;
        EXPECT_EQ(status, -1012) << failAt;
        EXPECT_EQ(count, 0);
    }
    EXPECT_GE(failures, 5);
    // The counter is shared by the tests, so the failure point is cleared before leaving.
    nFailAt = 0;
}

TEST(BackgroundRobust, RandomSizesStridesAndChannelOrders) {
    std::mt19937 rng(11);
    nFailAt = 0;
    for (int round = 0; round < 24; ++round) {
        const int channels = round % 3 == 0 ? 1 : round % 3 == 1 ? 3 : 4;
        const long order = channels == 1 ? 0 : static_cast<long>(rng() % 6);
        const int w = 200 + static_cast<int>(rng() % 180), h = 200 + static_cast<int>(rng() % 180);
        // Up to 8 spare bytes per row, so rows need not start on an aligned address.
        const int stride = w * channels + static_cast<int>(rng() % 9);
        SCOPED_TRACE(testing::Message() << w << "x" << h << " stride " << stride << " channels " << channels
                                        << " order " << order);
        const std::vector<uint8_t> page = Page(w, h, channels, stride, rng);
        const BackgroundCall c{static_cast<long>(rng() % 2), 0, 1 + static_cast<long>(rng() % 2),
                               8L * channels, order};
        // Built in a second step because removeAll depends on the mode already drawn: it is 0 to 2
        // for mode 1 and stays 0 for mode 0.
        const BackgroundCall call{c.mode, c.mode == 1 ? static_cast<long>(rng() % 3) : 0, c.perf, c.bits,
                                  c.order};
        nLive = 0;
        // A null destination makes the call provide the buffer, which this test must release with
        // FreeMemory. The nLive check comes before that release, so the returned buffer is
        // expected not to count as live.
        void* dst = nullptr;
        long status = 0;
        const long r = Process(page, call, w, h, stride, &dst, &status);
        EXPECT_EQ(r, 0) << status;
        EXPECT_EQ(nLive, 0);
        EXPECT_NE(dst, nullptr);
        FreeMemory(dst);
        std::vector<BGP_COLOR> colours(16);
        int64_t count = -1, dstatus = 0;
        EXPECT_EQ(
            bgpColorDetection(&count, 16, colours.data(), page.data(), 8 * channels, order, w, h, stride, 200,
                              200, 0, 100, static_cast<int64_t>(rng() % 6), static_cast<int64_t>(rng() % 2),
                              1, 140, 10, 20, static_cast<int64_t>(rng() % 3), nullptr, 0, &dstatus),
            0);
        EXPECT_EQ(nLive, 0);
    }
}

}  // namespace

// The crop fuzz entry over hand-made seeds, their damaged forms and random inputs: nothing traps, and the
// seeds reach a finished page.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CropEntryFuzz.h"

namespace {

long One(const std::vector<uint8_t>& bytes) {
    return CropEntryFuzzOne(bytes.data(), bytes.size());
}

// A 259 x 239 gray page at 100 dpi, background 20, paper 230 turned by 3 degrees; block bytes follow.
std::vector<uint8_t> Seed(uint8_t entry, uint8_t edgeCleanup) {
    return {entry, 0, 199, 179, 0, 20, 230, 158, 64, 64, 200, 200,
            // model, feeder front, 100 x 100 dpi, page 1, background 0, crop, deskew, edge bits
            1, 1, 2 | 2 << 3, 0, 0, 0x11, 1, edgeCleanup,
            // margins, crop adjustment, fill colours, then the detect-only record count
            5, 5, 5, 5, 0, 0, 0, 0, 255, 255, 255, 255, 1};
}

TEST(CropFuzzReplay, SeedsFinishTheirPage) {
    struct SeedCase {
        const char* name;
        uint8_t entry, edgeCleanup;
    };
    const SeedCase cases[] = {{"DeskewCrop", 0, 0},
                              {"DeskewCropCont and GetDeskewCropContImage", 1, 0},
                              {"EdgeCleanup", 2, 1},
                              {"SwitchBackground", 3, 0},
                              {"DeskewCropOnlyDetectAngle", 4, 0}};
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(One(Seed(c.entry, c.edgeCleanup)), 0);
    }
}

// Inputs the fuzzer found faults with, replayed as they were.
TEST(CropFuzzReplay, InputsThatOnceFailed) {
    const std::vector<uint8_t> cases[] = {
        // DeskewCropCont of a 115 px wide colour page at 50 x 200 dpi: the background is found only in a
        // partial window of 45 columns, and the page's preprocessing reads the compensation line across it.
        {0xf7, 0x21, 0xff, 0x72, 0x2d, 0xff, 0x01, 0x2d, 0x78, 0x70, 0x20, 0xf7, 0xf7, 0xf7, 0x21, 0x21,
         0x11},
    };
    // The entry traps on a broken invariant and the sanitizers on a stray read; the call itself is refused.
    for (const auto& bytes : cases) EXPECT_LT(One(bytes), 0);
    // DeskewCrop of a 76 x 60 gray page, paper 44 on black, on the multi-document road: the background mark's
    // neighbour offsets once overflowed; the page is finished.
    EXPECT_EQ(One({0x00, 0x10, 0x00, 0x01, 0x00, 0x2c, 0x5f}), 0);
}

// A broken invariant traps inside the entry; besides, damaged seeds both finish pages and get refused.
TEST(CropFuzzReplay, DamagedSeedsAndRandomInputs) {
    std::mt19937 random(35);
    int finished = 0, refused = 0;
    auto run = [&](const std::vector<uint8_t>& bytes) {
        const long r = One(bytes);
        finished += r == 0;
        refused += r < 0;
    };
    for (uint8_t entry = 0; entry < 6; ++entry) {
        const std::vector<uint8_t> seed = Seed(entry, 1);
        for (size_t at = 0; at < seed.size(); ++at) {
            std::vector<uint8_t> damaged = seed;
            damaged[at] = static_cast<uint8_t>(random());
            run(damaged);
        }
        for (size_t cut = 0; cut < seed.size(); cut += 5)
            run(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    for (int k = 0; k < 150; ++k) {
        std::vector<uint8_t> bytes(random() % 80);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        run(bytes);
    }
    EXPECT_GT(finished, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace

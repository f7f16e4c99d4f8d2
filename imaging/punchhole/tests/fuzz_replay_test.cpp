// The repair fuzz entry over hand-made seeds and random inputs: nothing traps, and the seeds repair.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PunchHoleListFuzz.h"

namespace {

long One(const std::vector<uint8_t>& bytes) {
    return PunchHoleListFuzzOne(bytes.data(), bytes.size());
}

TEST(PunchHoleFuzzReplay, SeedsRepair) {
    // Gray and colour pages of 200 × 100 at 200 dpi (pick 150: 50 + 150), counts 0 and 1 in each list.
    for (uint8_t colour : {0, 1}) {
        std::vector<uint8_t> seed = {colour, 199, 0, 99, 0, 150, 0};
        seed.resize(seed.size() + 200 * 100 * (colour ? 3 : 1), 128);
        for (uint8_t n : {0, 1, 0, 1}) {
            seed.push_back(n);
            seed.push_back(0);
        }
        EXPECT_EQ(One(seed), 0) << int(colour);
    }
}

TEST(PunchHoleFuzzReplay, RandomInputs) {
    std::mt19937 gen(41);
    int repaired = 0, refused = 0;
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> bytes(size_t(gen() % 4000));
        for (uint8_t& b : bytes) b = uint8_t(gen());

        (One(bytes) == 0 ? repaired : refused)++;
    }
    EXPECT_GT(repaired, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace

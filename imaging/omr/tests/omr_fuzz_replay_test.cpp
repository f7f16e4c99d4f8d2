// The template reader's fuzz entry over the writer's seeds and their random mutations: nothing traps, the
// seeds read.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "OMRTemplateFuzz.h"

namespace {

TEST(OMRTemplateFuzzReplay, SeedsReadAndMutationsStayClean) {
    const std::vector<std::string> seeds = OMRTemplateFuzzSeeds();
    ASSERT_EQ(seeds.size(), 12u);
    for (const std::string& s : seeds)
        EXPECT_EQ(OMRTemplateFuzzOne(reinterpret_cast<const unsigned char*>(s.data()), s.size()), 0) << s;
    // The fixed seed makes each run replay the same 300 mutated texts.
    std::mt19937 rng(19110);
    int failed = 0;
    for (int i = 0; i < 300; ++i) {
        std::string s = seeds[rng() % seeds.size()];
        // An erase can empty the text; the loop then stops before rng() % s.size() would divide by
        // zero.
        for (int k = 0, n = 1 + int(rng() % 6); k < n && !s.empty(); ++k) {
            const size_t at = rng() % s.size();
            switch (rng() % 3) {
                case 0:
                    // The literal holds 18 characters, so the index reaches its last one, the
                    // minus sign, and no further.
                    s[at] = "\"{},:xy0123456789-"[rng() % 18];
                    break;
                case 1:
                    s.erase(at, 1 + rng() % 40);
                    break;
                default:
                    s.insert(at, std::string(1 + rng() % 50, "\"1a "[rng() % 4]));
            }
        }
        failed += OMRTemplateFuzzOne(reinterpret_cast<const unsigned char*>(s.data()), s.size()) != 0;
    }
    // At least one mutated text must be refused, or the loop above would have tried nothing but
    // readable templates.
    EXPECT_GT(failed, 0);
}

}  // namespace

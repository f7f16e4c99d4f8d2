// Replays the fuzz entry's seed corpus: every seed runs clean under the sanitizers and gets the
// load and EXIF results it was made for.
#include <gtest/gtest.h>

#include "FuzzSeeds.h"
#include "JPGCommon.h"
#include "JpegFuzz.h"
#include "TempDir.h"

using namespace jpegtest;

TEST(FuzzSeeds, ReplayWithTheirExpectedResults) {
    TempDir dir;
    const std::vector<Seed> seeds = MakeSeedCorpus(dir.path().string());
    ASSERT_FALSE(seeds.empty()) << "cjpeg did not run";
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const JpegFuzzResult r = JpegFuzzOne(seed.bytes.data(), seed.bytes.size());
        EXPECT_EQ(r.load, seed.load);
        EXPECT_EQ(r.exif, seed.exif);
        if (seed.load >= 0) {
            EXPECT_GE(r.info, 0);
            // Cut entropy data ends the page early, reported as damaged data; all others decode.
            EXPECT_EQ(r.decode, seed.name == "short-entropy" ? JPGMsg_DamagedData : JPGMsg_Ok);
        }
        EXPECT_EQ(LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size()), 0);
    }
}

// Replays the fuzz entry's seed corpus: every seed runs clean under the sanitizers and gets the
// load and EXIF results it was made for.
#include <gtest/gtest.h>

#include <string>

#include "FuzzSeeds.h"
#include "JpegCropFuzz.h"
#include "JpegFuzz.h"
#include "TempDir.h"
#include "jpeg/JPGCommon.h"
#include "jpeg/JPGLMJpegCrop.h"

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

// The crop layer's entry over the same seeds: strips stored, handed out and cropped whole, with no crop
// id left taken.
TEST(FuzzSeeds, CropEntryLeavesNoIdTaken) {
    TempDir dir;
    const std::vector<Seed> seeds = MakeSeedCorpus(dir.path().string());
    ASSERT_FALSE(seeds.empty()) << "cjpeg did not run";
    int stored = 0;
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const JpegCropFuzzResult r = JpegCropFuzzOne(seed.bytes.data(), seed.bytes.size());
        if (r.input == 0) {
            EXPECT_NE(r.output, ERR_LOWMEMORY);
        }
        stored += r.input == 0 ? 1 : 0;
        for (int id = 1; id <= kJpgMaxCropId; ++id) EXPECT_FALSE(jpgCropIdBusy(id)) << id;
    }
    EXPECT_GT(stored, 0);
}

// Inputs the fuzzer once stopped on (fuzz/found/), replayed as they were.
TEST(FuzzFindings, CropEntryReplays) {
    struct FoundCase {
        const char* file;
        JpegCropFuzzResult expected;
    };
    const FoundCase cases[] = {
        // A 37 x 29 colour page at 57568 dpi: its margins make an 11551 x 11543 output, almost all fill.
        {"crop-timeout-9fdcac0a9c4d8897cfb08561782d32cfeb19fd92", {ERR_NOTSUPPORT, 0, 0}},
    };
    for (const FoundCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = ReadFile(std::string(JPEG_FUZZ_FOUND) + c.file);
        ASSERT_FALSE(bytes.empty());
        const JpegCropFuzzResult r =
            JpegCropFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(r.input, c.expected.input);
        EXPECT_EQ(r.output, c.expected.output);
        EXPECT_EQ(r.whole, c.expected.whole);
        for (int id = 1; id <= kJpgMaxCropId; ++id) EXPECT_FALSE(jpgCropIdBusy(id)) << id;
    }
}

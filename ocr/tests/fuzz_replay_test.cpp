// The fuzz entries over generated seeds and their damaged forms: nothing crashes, and good seeds are
// taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFileFuzz.h"
#include "ModelFuzz.h"
#include "OcrTestPages.h"
#include "TempDir.h"

namespace {

// Gives cut and flipped copies, never the seed itself. The steps grow with the seed so the count
// stays bounded: 4000 bytes give 40 cuts (every 101 bytes, the first one empty) and 60 flips
// (every 67). The added 1 keeps the step above zero for short seeds, without which the loops would
// not end.
std::vector<std::string> Damaged(const std::string& seed) {
    std::vector<std::string> out;
    for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 40) out.push_back(seed.substr(0, cut));
    for (size_t at = 0; at < seed.size(); at += 1 + seed.size() / 60) {
        std::string flipped = seed;
        // XOR with a non-zero value changes the byte whatever it was, so each copy differs from
        // the seed in exactly one place.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
        out.push_back(flipped);
    }
    return out;
}

int Model(const std::string& text) {
    return PocketModelFuzzOne(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(FuzzReplay, ModelFiles) {
    const std::vector<std::string> seeds = {ReadFile(ORLIX_OCR_STAGE "nc.param"),
                                            ReadFile(ORLIX_OCR_STAGE "nc.bin"), "OrlixScan\n扫描\n",
                                            "0,0,100,50\tleft\n-5,3,9,40\t中文\n"};
    EXPECT_EQ(Model(seeds[0]), 1);
    EXPECT_EQ(Model(seeds[1]), 1) << "a version mark, not a word (it has a space)";
    EXPECT_EQ(Model(seeds[2]), 1) << "words, not answer lines";
    EXPECT_EQ(Model(seeds[3]), 1);
    for (const std::string& seed : seeds) {
        // The result is ignored because a damaged text may still be accepted; the call only has to
        // return.
        for (const std::string& damaged : Damaged(seed)) Model(damaged);
    }
}

int Image(const std::string& bytes) {
    return ImageFileFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(FuzzReplay, ImageFiles) {
    TempDir dir;
    std::vector<std::string> seeds;
    for (const char* mode : {"gray8", "rgb8"}) {
        const std::string pnm = dir.file(std::string(mode) + ".pnm"), jpg = pnm + ".jpg";
        ASSERT_TRUE(
            SynthPage(std::string("dpi=50 size=2x1 doc=1.8x0.8 text=latin lines=2 mode=") + mode, pnm));
        ASSERT_TRUE(RunTool("cjpeg '" + pnm + "' > '" + jpg + "'"));
        seeds.push_back(ReadFile(jpg));
    }
    for (const std::string& seed : seeds) {
        EXPECT_EQ(Image(seed), 0);
        int refused = 0;
        // A flipped byte in the compressed data can still decode, so the test asks for at least
        // one refusal, not for all.
        for (const std::string& damaged : Damaged(seed)) refused += Image(damaged) != 0;
        EXPECT_GT(refused, 0);
    }
}

// Inputs the fuzzer once stopped on (fuzz/found/), replayed as they were.
TEST(FuzzReplay, FoundImageFiles) {
    struct FoundCase {
        const char* file;
        int load;
    };
    const FoundCase cases[] = {
        // A 37 x 29 colour page whose straightening samples points just left of the first column.
        {"ocr-crash-b5e634c715630633796182d4ad2bfd544f9f7fec", 0},
    };
    for (const FoundCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = ReadFile(std::string(OCR_FUZZ_FOUND) + c.file);
        // An empty read would replay nothing of the found input, so the test stops here.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(Image(bytes), c.load);
    }
}

}  // namespace

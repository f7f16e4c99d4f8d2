// The whole-job fuzz entry on the inputs kept as its seeds, one test each: device-JPEG answer
// sequences after which a page read once waited for a thread that had already gone.
// Each run must return (a wait that never ends is caught by the test's time-out).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "FolderEntries.h"
#include "JobAnswersFuzz.h"
#include "TempDir.h"

namespace {

std::vector<std::string> SeedFiles() {
    return FolderFileNames(CLASSIC_JOB_ANSWER_SEEDS);
}

std::vector<uint8_t> Contents(const std::string& name) {
    const std::string bytes = ReadFile(std::string(CLASSIC_JOB_ANSWER_SEEDS) + "/" + name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// Without a change to the virtual scanner's answers a job reads every side of its sheets.
TEST(ClassicJobAnswersReplay, AnUnchangedDeviceScansEverySide) {
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        int pages;
    } cases[] = {
        {"ModelAE gray, one sheet", {0, 0, 0}, 1},
        {"ModelAE gray duplex, two sheets", {0, 1, 1}, 4},
        {"ModelAE device JPEG gray", {1, 0, 0}, 1},
        {"ModelAE device JPEG colour duplex", {4, 1, 0}, 2},
        {"ModelBI colour, interleaved duplex", {5, 1, 0}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassicJobAnswersFuzzOne(c.input.data(), c.input.size()), c.pages) << c.what;
}

TEST(ClassicJobAnswersReplay, TheSeedsAreThere) {
    EXPECT_GE(SeedFiles().size(), 2u) << CLASSIC_JOB_ANSWER_SEEDS;
}

class ClassicJobAnswerSeed : public ::testing::TestWithParam<std::string> {};

// The seed's job starts and the run returns.
TEST_P(ClassicJobAnswerSeed, Ends) {
    const std::vector<uint8_t> input = Contents(GetParam());
    EXPECT_GE(ClassicJobAnswersFuzzOne(input.data(), input.size()), 0) << "no job started";
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClassicJobAnswerSeed, ::testing::ValuesIn(SeedFiles()),
                         [](const ::testing::TestParamInfo<std::string>& seed) {
                             std::string name = seed.param;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

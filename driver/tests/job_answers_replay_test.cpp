// The whole-job fuzz entry on the inputs kept as its seeds, one test each: device-JPEG answer
// sequences after which a page end or the job's stop once waited for a thread that had already gone.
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
    return FolderFileNames(HV_JOB_ANSWER_SEEDS);
}

std::vector<uint8_t> Contents(const std::string& name) {
    const std::string bytes = ReadFile(std::string(HV_JOB_ANSWER_SEEDS) + "/" + name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// Without a change to the working device's answers a job scans its sheet (the device's media check
// then finds the feeder empty).
TEST(HvJobAnswersReplay, AWorkingDeviceScansASheet) {
    struct Case {
        const char* what;
        uint8_t choice[4];
        int pages;
    } cases[] = {
        {"gray", {3, 7, 0x00, 0x00}, 1},
        {"colour, three sheets asked for", {3, 7, 0x01, 0x02}, 1},
        {"gray continuous", {3, 7, 0x10, 0x00}, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> input(4 + 265 + 64 * 1024, 0);  // good answers all through the job
        std::copy(c.choice, c.choice + 4, input.begin());
        EXPECT_EQ(HvJobAnswersFuzzOne(input.data(), input.size()), c.pages) << c.what;
    }
}

TEST(HvJobAnswersReplay, TheSeedsAreThere) {
    EXPECT_GE(SeedFiles().size(), 10u) << HV_JOB_ANSWER_SEEDS;
}

class HvJobAnswerSeed : public ::testing::TestWithParam<std::string> {};

// The seed's job starts and the run returns.
TEST_P(HvJobAnswerSeed, Ends) {
    const std::vector<uint8_t> input = Contents(GetParam());
    EXPECT_GE(HvJobAnswersFuzzOne(input.data(), input.size()), 0) << "no job started";
}

INSTANTIATE_TEST_SUITE_P(Seeds, HvJobAnswerSeed, ::testing::ValuesIn(SeedFiles()),
                         [](const ::testing::TestParamInfo<std::string>& seed) {
                             std::string name = seed.param;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

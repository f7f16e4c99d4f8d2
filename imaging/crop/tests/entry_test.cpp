/*
 * Checks the engine's process-wide state: the run flag that admits one caller at a time, the
 * per-side settings and the default background, plus the stateless lookup of channel order. Most
 * tests store a value through one cdc call and read it back through another, looking for clamping,
 * masking and what a reset clears. The fixture resets the engine before and after its tests and
 * points the debug log at a temporary directory, so waits and warnings can be counted from the log
 * text. The start-value test stays outside the fixture because any earlier reset would clear the
 * black steps it expects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "DebugWord.h"
#include "Eventually.h"
#include "PlantedFile.h"
#include "TempDir.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCInfoSettings.h"

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs first and without a reset: the start values of the process.
TEST(EntryStart, BlackStepsHoldUntilTheFirstReset) {
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(cdcGetBgSteps(side).nBlackLumDiffStep, 12);
        EXPECT_EQ(cdcGetBgSteps(side).nBlackLumVDiffStep, 16);
        EXPECT_EQ(cdcGetBgSteps(side).nLumDiffStep, 0);
    }
    // A first argument of 0 only queries, so these two calls read the defaults without changing
    // them.
    EXPECT_EQ(cdcDefaultBackgroundLumDiff(0, 0, 0), 18);
    EXPECT_EQ(cdcDefaultBackgroundColor(0, 0, 0, 0, nullptr), 255);
}

// Ends the run in its destructor as well, so a test that stops while holding the engine does not
// leave the next cdcRun waiting. Tests that already ended their run therefore reach cdcEndRun once
// more.
class Entry : public ::testing::Test {
  protected:
    Entry() : word_(0x80000003, dir_.path().c_str()) { cdcResetCDC(); }
    ~Entry() override {
        cdcResetCDC();
        cdcEndRun();
    }
    std::string Log() { return ReadFile(dir_.file("DebugLog.Log")); }

    // Must stay declared before word_: the debug word is built from this directory's path, and
    // reverse destruction drops the word before the directory.
    TempDir dir_;
    ScopedDebugWord word_;
};

TEST_F(Entry, SecondRunWaitsOnceAndPassesOnlyAfterEndRun) {
    cdcRun();
    std::atomic<bool> passed{false};
    std::thread second([&] {
        cdcRun();
        passed = true;
    });
    // The second caller has found the flag held and waits.
    EXPECT_TRUE(Eventually([this] { return Count(Log(), "Waiting...") == 1; }));
    EXPECT_FALSE(passed.load()) << "the second caller passed while the flag was held";
    // The release comes from this thread, and so does the later one for the run the joined thread
    // took: the hold belongs to the engine, not to the thread that called cdcRun.
    cdcEndRun();
    second.join();
    EXPECT_TRUE(passed.load());
    EXPECT_TRUE(cdcIsRunning()) << "the second caller holds the engine";
    cdcEndRun();
    EXPECT_FALSE(cdcIsRunning());
    // Still one line after the whole wait, so waiting is logged once per blocked call and not on
    // each retry.
    EXPECT_EQ(Count(Log(), "Waiting..."), 1u);
}

TEST_F(Entry, ManyThreadsNeverHoldTheEngineTogether) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::thread threads[4];
    for (auto& t : threads) {
        t = std::thread([&] {
            for (int i = 0; i < 50; ++i) {
                cdcRun();
                // fetch_add returns the count before the increment, so anything but 0 means
                // another thread is between cdcRun and cdcEndRun.
                if (inside.fetch_add(1) != 0) ++overlaps;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                // The count must drop before cdcEndRun; the other way round, the next thread could
                // enter first and be counted as an overlap.
                inside.fetch_sub(1);
                cdcEndRun();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(Entry, OneShotModesStoreZeroOrOne) {
    cdcSetPageMode(7);
    cdcSetSwitchBgMode(-1);
    EXPECT_EQ(cdcGetPageMode(), 1);
    EXPECT_EQ(cdcGetSwitchBgMode(), 1);
    cdcResetCDC();
    EXPECT_EQ(cdcGetPageMode(), 0);
    EXPECT_EQ(cdcGetSwitchBgMode(), 0);
}

TEST_F(Entry, BadPixelSettingsPerSideLowByte) {
    // Side 5 lands in side 1, mode 3 is stored as 1, and threshold 0x1FF keeps its low byte, 0xFF.
    cdcSetBadPixelsSettings(5, 3, 0x1FF);
    cdcSetBadPixelsSettings(0, 0, 7);
    EXPECT_EQ(cdcGetBadPixelsAdaptiveMode(1), 1);
    EXPECT_EQ(cdcGetBadPixelsRegionThr(1), 0xFF);
    EXPECT_EQ(cdcGetBadPixelsAdaptiveMode(0), 0);
    EXPECT_EQ(cdcGetBadPixelsRegionThr(0), 7);
    cdcResetCDC();
    EXPECT_EQ(cdcGetBadPixelsAdaptiveMode(1), 0);
    EXPECT_EQ(cdcGetBadPixelsRegionThr(1), 0);
}

// The inputs, the steps expected back and the number of warnings, one for each step that was cut.
struct ClampCase {
    int lum, lumV, black, blackV, chr;
    CDCBgSteps stored;
    size_t warnings;
};

class Clamp : public Entry, public ::testing::WithParamInterface<ClampCase> {};

// Side 3 is stored as side 1. The limits are 16 for both lum steps, 48 for both black steps and 12
// for chr; a value exactly at its limit passes without a warning. In the last row 20, -49 and 100
// become 16, -48 and 48, giving three warnings.
TEST_P(Clamp, StepsKeepTheirSignAtTheLimit) {
    const ClampCase& c = GetParam();
    cdcAdjustBgSettings(3, c.lum, c.lumV, c.black, c.blackV, c.chr);
    const CDCBgSteps& s = cdcGetBgSteps(1);
    EXPECT_EQ(s.nLumDiffStep, c.stored.nLumDiffStep);
    EXPECT_EQ(s.nLumVDiffStep, c.stored.nLumVDiffStep);
    EXPECT_EQ(s.nBlackLumDiffStep, c.stored.nBlackLumDiffStep);
    EXPECT_EQ(s.nBlackLumVDiffStep, c.stored.nBlackLumVDiffStep);
    EXPECT_EQ(s.nChrDiffStep, c.stored.nChrDiffStep);
    EXPECT_EQ(cdcGetBgSteps(0).nLumDiffStep, 0) << "the front is untouched";
    EXPECT_EQ(Count(Log(), "is too big"), c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Steps, Clamp,
                         ::testing::Values(ClampCase{17, 0, 0, 0, 0, {16, 0, 0, 0, 0}, 1},
                                           ClampCase{-17, 0, 0, 0, 0, {-16, 0, 0, 0, 0}, 1},
                                           ClampCase{0, 0, 0, 0, 12, {0, 0, 0, 0, 12}, 0},
                                           ClampCase{0, 0, 0, 0, -13, {0, 0, 0, 0, -12}, 1},
                                           ClampCase{16, -16, 48, -48, -12, {16, -16, 48, -48, -12}, 0},
                                           ClampCase{0, 20, -49, 100, 0, {0, 16, -48, 48, 0}, 3}));

TEST_F(Entry, ClampWarningPrintsThePositiveLimit) {
    cdcAdjustBgSettings(0, -17, 0, 0, 0, 0);
    EXPECT_NE(Log().find("Warning!!nLumDiffStep is too big. Set with the maximum vlaue=16"),
              std::string::npos);
}

struct LumDiffCase {
    int set, depth, diff;
    int expected;  // -1: unchanged
};

// At depth 8 a diff of 5 rises to 8, 300 drops to 255 and 0 selects 18; at depth 4 the ceiling is
// 15, so 30 becomes 15. Set 0 or depth 0 changes nothing.
TEST_F(Entry, DefaultBackgroundLumDiff) {
    const LumDiffCase cases[] = {
        {1, 8, 5, 8},   {1, 8, 0, 18}, {1, 8, 300, 255}, {1, 8, 40, 40},
        {1, 0, 30, -1}, {0, 8, 3, -1}, {1, 4, 30, 15},
    };
    for (const auto& c : cases) {
        // Starts every case from 33, so an unchanged value can be told from one left by the case
        // before.
        cdcDefaultBackgroundLumDiff(1, 8, 33);
        const int got = cdcDefaultBackgroundLumDiff(c.set, c.depth, c.diff);
        EXPECT_EQ(got, c.expected < 0 ? 33 : c.expected) << c.set << "," << c.depth << "," << c.diff;
        EXPECT_EQ(cdcDefaultBackgroundLumDiff(0, 0, 0), got);
    }
    // A diff of 0 puts back 18, the value the process started with.
    cdcDefaultBackgroundLumDiff(1, 8, 0);
}

TEST_F(Entry, DefaultBackgroundColor) {
    int enable = -1;
    EXPECT_EQ(cdcDefaultBackgroundColor(1, 8, 1, -3, nullptr), 0);
    EXPECT_EQ(cdcDefaultBackgroundColor(0, 0, 0, 0, &enable), 0);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(cdcDefaultBackgroundColor(1, 8, 0, 300, &enable), 255);
    EXPECT_EQ(enable, 0);
    // Takes depth, enable and colour without the set flag, and writes the same state that
    // cdcDefaultBackgroundColor reads.
    LMCDCSetDefaultBackgroundColor(8, 1, 100);
    EXPECT_EQ(cdcDefaultBackgroundColor(1, 0, 1, 50, &enable), 100) << "depth 0 leaves the colour";
    EXPECT_EQ(enable, 1);
    // Restores the starting colour, 255, for whatever runs later in the process.
    cdcDefaultBackgroundColor(1, 8, 0, 255, nullptr);
}

struct SeqCase {
    int channels, code, result;
    int index[4];
};

// A refused pair returns -2 and leaves the array alone. Code 5 is accepted for one or four
// channels but refused for three.
TEST_F(Entry, ChannelSequence) {
    const SeqCase cases[] = {
        {1, 0, 1, {0, -1, -1, -1}},   {1, 5, 1, {0, -1, -1, -1}},    {3, 0, 1, {0, 1, 2, 0}},
        {3, 1, 1, {0, 1, 2, 0}},      {3, 2, 1, {0, 1, 2, 3}},       {3, 3, 1, {2, 1, 0, 0}},
        {3, 4, 1, {2, 1, 0, 3}},      {4, 4, 1, {2, 1, 0, 3}},       {4, 5, 1, {1, 2, 3, 0}},
        {4, 0, 1, {0, 1, 2, 0}},      {3, 5, -2, {-1, -1, -1, -1}},  {2, 0, -2, {-1, -1, -1, -1}},
        {3, 6, -2, {-1, -1, -1, -1}}, {3, -1, -2, {-1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        // The -1 fill exposes entries that were not written: one channel sets only index[0], while
        // three channels with code 0 also set the fourth entry to 0.
        int index[4] = {-1, -1, -1, -1};
        EXPECT_EQ(cdcGetRGBChannelSequence(c.channels, c.code, index), c.result)
            << c.channels << "/" << c.code;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(index[i], c.index[i]) << c.channels << "/" << c.code << " [" << i << "]";
    }
    EXPECT_EQ(cdcGetRGBChannelSequence(3, 0, nullptr), -2);
    EXPECT_NE(Log().find("Error!! Wrong parameters."), std::string::npos);
}

TEST_F(Entry, IDCardBackgroundIsReadAsOnePairWhileAStripWritesIt) {
    // The ID-card detector reads the value outside the engine's run (edge clean-up) while a strip of
    // another page sets it: a reader sees a value that was set, never a flag of one call and the value
    // of another.
    std::atomic<bool> stop{false}, started{false};
    std::thread writer([&] {
        for (int k = 0; !stop.load(); ++k) {
            cdcSetIDCardBackground(k & 1, 200);
            started = true;
        }
    });
    while (!started.load()) std::this_thread::yield();
    int torn = 0;
    for (int i = 0; i < 2000000; ++i) {
        // Reset on each pass, because the getter writes nothing when no value is known; a stale
        // 200 would otherwise look like a torn pair.
        int v = -1;
        const int found = cdcGetIDCardBackground(&v);
        if (!((found == 1 && v == 200) || (found == 0 && v == -1))) ++torn;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
    cdcResetIDCardBackground();
}

TEST_F(Entry, ResetClearsEngineWideValues) {
    cdcSetIDCardBackground(1, 77);
    cdcSetWBSteps(3, -4);
    int v = 0;
    EXPECT_EQ(cdcGetIDCardBackground(&v), 1);
    EXPECT_EQ(v, 77);
    // Makes the black steps non-zero first, so the zeros read below come from the reset.
    cdcAdjustBgSettings(0, 5, 5, 5, 5, 5);
    cdcResetCDC();
    v = -1;
    EXPECT_EQ(cdcGetIDCardBackground(&v), 0);
    EXPECT_EQ(v, -1) << "no value is written while none is known";
    // Starting from 9 shows that the getter really writes the zeros.
    int cb = 9, cr = 9;
    cdcGetWBSteps(&cb, &cr);
    EXPECT_EQ(cb, 0);
    EXPECT_EQ(cr, 0);
    EXPECT_EQ(cdcGetBgSteps(0).nBlackLumDiffStep, 0) << "the black steps last until the first reset";
    EXPECT_EQ(cdcGetBgSteps(0).nLumDiffStep, 0);
}

}  // namespace

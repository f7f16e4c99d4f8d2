/*
 * Checks the debug output helpers: timers, dump paths, TIFF dumps, plots and logs. The Dumps
 * fixture directs the debug folder to a temporary directory, so a test calls a helper and then
 * reads the written file back from there. Plots are caught in memory by a handler that the test
 * installs and afterwards removes. Several cases also check that a symbolic link at the output
 * name is not written through.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "framework/gxDebug.h"
#include "framework/gxPools.h"

namespace {

constexpr uint64_t kKey = 0x1102;

class Dumps : public ::testing::Test {
  protected:
    // Blocks left under a key would otherwise count in the gx_CountBlocks checks of a later test.
    void TearDown() override { gx_FreeAllPools(); }
    TempDir dir_;
    // Must stay declared after dir_: members are initialized in order, and this one takes its
    // folder from dir_.
    ScopedDebugWord word_{1, (dir_.path().string() + "/").c_str()};
};

TEST_F(Dumps, TimerSlots) {
    // The result is ignored because the slot may hold an earlier reading; the call sets the one
    // that the next line is measured against.
    gx_TimerExceeded(1, 5000);
    EXPECT_EQ(gx_TimerExceeded(1, 5000), 0) << "two calls in quick succession";
    gx_TimerExceeded(0, 20);
    const clock_t start = clock();
    // clock() measures processor time, so the wait has to keep the processor busy; sleeping would
    // hardly advance it.
    while (clock() - start < CLOCKS_PER_SEC / 10) {
    }
    EXPECT_EQ(gx_TimerExceeded(0, 20), 1) << "100 ms of processor time passed";
    EXPECT_EQ(gx_TimerExceeded(1, 5000), 0) << "slot 1 kept its own reading";
    // Slots outside 0 and 1 report 0 even with a limit of 0.
    for (int slot : {-1, 2, 3, 4}) EXPECT_EQ(gx_TimerExceeded(slot, 0), 0) << slot;
}

TEST_F(Dumps, PathsByKind) {
    const std::string folder = DebugPath;
    char buffer[kGxPathSize] = "untouched";
    // Kinds 4 and 8 put the number in front, padded to four digits; kinds 1 and 2 ignore it.
    EXPECT_EQ(std::string(gx_DumpPath(buffer, 4, 7, "view.tif")), folder + "0007_view.tif");
    EXPECT_EQ(std::string(gx_DumpPath(buffer, 8, 12, "v")), folder + "0012_v");
    EXPECT_EQ(std::string(gx_DumpPath(buffer, 1, 7, "plain")), folder + "plain");
    EXPECT_EQ(std::string(gx_DumpPath(buffer, 2, 7, "under")), folder + "_under");
    EXPECT_EQ(std::string(gx_DumpPath(buffer, 3, 7, "other")), folder + "_under") << "another kind leaves it";
}

TEST_F(Dumps, MarkedViewIsAnOwnEightBitTiff) {
    const uint8_t source[] = {64, 128, 0, 200, 64, 10};
    void* view = nullptr;
    EXPECT_EQ(gx_DumpMarkedView(0, GX_POOL_FLR, source, &view, 3, 2, 300, 64, 255, 500, 2, "v.tif", kKey),
              GX_ERR_NOT_FOUND);
    ASSERT_EQ(gx_DumpMarkedView(1, GX_POOL_FLR, source, &view, 3, 2, 300, 64, 255, 500, 2, "v.tif", kKey), 0);
    const auto* bytes = static_cast<const uint8_t*>(view);
    // Pixels equal to 64 are marked with 255 and the others are divided by 2: 128 becomes 64, 200
    // becomes 100 and 10 becomes 5.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{255, 64, 0, 100, 255, 5}));
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, kKey), 1) << "the view stays under the caller's key";

    const std::string path = dir_.file("0000_v.tif");
    std::string report;
    ASSERT_TRUE(TiffinfoAccepts(path, &report)) << report;
    EXPECT_NE(report.find("Bits/Sample: 8"), std::string::npos) << report;
    EXPECT_NE(report.find("Samples/Pixel: 1"), std::string::npos) << report;
    EXPECT_NE(report.find("Resolution: 300, 300"), std::string::npos) << report;
    const TiffImage back = ReadTiff(path);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[1], (std::vector<uint8_t>{100, 255, 5}));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The dump must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A symbolic link at the dump's name is not followed.
    const std::string target = dir_.file("elsewhere");
    ASSERT_EQ(symlink(target.c_str(), dir_.file("0000_link.tif").c_str()), 0);
    // The dump still reports success; what counts is that the link's target is not created.
    ASSERT_EQ(gx_DumpMarkedView(1, GX_POOL_FLR, source, &view, 3, 2, 300, 64, 255, 500, 2, "link.tif", kKey),
              0);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Dumps, ImagesAndHandlers) {
    // Twelve pixels of one bit need two bytes per row, for three rows.
    std::vector<uint8_t> bits(2 * 3, 0xF0);
    GX_IMAGE page{bits.data(), 12, 3, 200, 100, 1, 2, 0, 0, {}};
    ASSERT_EQ(gx_DumpImage(&page, 1, 0, "page.tif"), 0);
    const TiffImage back = ReadTiff(dir_.file("page.tif"));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.width, 12u);
    EXPECT_EQ(back.bits, 1);
    EXPECT_FLOAT_EQ(back.xRes, 200.f);
    EXPECT_FLOAT_EQ(back.yRes, 100.f);
    page.bits = 4;
    // A depth of 4 bits is passed over quietly: status 0, but no file.
    ASSERT_EQ(gx_DumpImage(&page, 1, 0, "four.tif"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("four.tif")));

    // Static storage lets the lambda use these without capturing them; a lambda with captures
    // would not convert to the plain function pointer of a handler.
    static std::vector<uint8_t> chart;
    static int32_t chartWidth = 0, chartHeight = 0;
    auto capture = [](const void* pixels, int32_t width, int32_t height, int32_t, int32_t, int, int,
                      const char*) -> int {
        // Copied during the call, so the checks do not depend on how long the plot's own pixels
        // live.
        chart.assign(static_cast<const uint8_t*>(pixels),
                     static_cast<const uint8_t*>(pixels) + width * height);
        chartWidth = width;
        chartHeight = height;
        return 0;
    };
    EXPECT_EQ(gx_SetPlotDumpHandler(capture), capture);
    const int32_t values[] = {1, 3, 2, 4};
    // Width from the count, height from the largest value, no grid, the value range 0 .. height - 1.
    ASSERT_EQ(
        gx_PlotValues(1, GX_POOL_AO, 0, 0, 0x4 | 0x20, 0, 0, 0, 128, values, 4, 0, 3, 0x4, 0, 0, 0x8, "p"),
        0);
    ASSERT_EQ(chartWidth, 4);
    ASSERT_EQ(chartHeight, 4);
    for (int32_t x = 0; x < 4; ++x) {
        int black = 0;
        for (int32_t y = 0; y < 4; ++y) black += chart[y * 4 + x] == 0;
        // Column x has as many black pixels as its value: the 3 at x = 1 fills rows 1 to 3 of the
        // four.
        EXPECT_EQ(black, values[x]) << x;
        EXPECT_EQ(chart[3 * 4 + x], 0) << "bars stand on the bottom row";
    }
    EXPECT_EQ(gx_PlotValues(0, GX_POOL_AO, 4, 4, 0, 0, 0, 0, 128, values, 4, 0, 3, 0, 0, 3, 0, "p"),
              GX_ERR_DISABLED);
    // Here the flag word is 0, so the width of 0 is refused and not taken from the count as above.
    EXPECT_EQ(gx_PlotValues(1, GX_POOL_AO, 0, 4, 0, 0, 0, 0, 128, values, 4, 0, 3, 0, 0, 3, 0, "p"),
              GX_ERR_UNSUITABLE);
    // A null handler restores the default one, which also keeps the static chart from being
    // written by later plots.
    EXPECT_EQ(gx_SetPlotDumpHandler(nullptr), gx_DefaultPlotHandler);
    EXPECT_TRUE(gx_PoolEmpty(GX_POOL_AO) || gx_CountBlocks(GX_POOL_AO, GX_OWNER_THREAD) == 0);
    EXPECT_EQ(gx_DebugStub0(), 0);
    EXPECT_EQ(gx_DebugStub3(), -3);
}

TEST_F(Dumps, LogsAndTimerLog) {
    ASSERT_EQ(gx_Log("gx.log", "FLR", 1, "%d objects", 12), 0);
    // gx_Log leaves the line open and the 0 suppresses the prefix, so this text continues the same
    // line and ends it.
    ASSERT_EQ(gx_LogLine("gx.log", "FLR", 0, " %s", "done"), 0);
    ASSERT_EQ(gx_LogWideLine(L"gx.log", L"AO", 1, L"%ls %d", L"wide", 3), 0);
    const std::string long_(400, 'x');
    ASSERT_EQ(gx_LogLine("gx.log", "T", 0, "%s", long_.c_str()), 0);
    const std::string text = ReadFile(dir_.file("gx.log"));
    // The 400 characters of the last entry are cut to 255, and the line end is still written.
    EXPECT_EQ(text, "[FLR_y] 12 objects done\n[AO_y] wide 3\n" + std::string(255, 'x') + "\n");

    ASSERT_EQ(symlink(dir_.file("target").c_str(), dir_.file("linked.log").c_str()), 0);
    // Unlike an image dump, a log behind a symbolic link fails with a status.
    EXPECT_EQ(gx_LogLine("linked.log", "T", 0, "x"), GX_ERR_FILE);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("target")));

    GX_TIMERPAIR pair{};
    EXPECT_EQ(gx_TimerLog(0, &pair, 1, "times.log", "load"), GX_ERR_NOT_FOUND);
    EXPECT_EQ(gx_TimerLog(1, &pair, 3, "times.log", "load"), GX_ERR_ARGUMENT);
    ASSERT_EQ(gx_TimerLog(1, &pair, 1, "times.log", "load"), 0);
    ASSERT_EQ(gx_TimerLog(1, &pair, 8, "times.log", "load"), 0);
    // Fixed readings make the printed duration independent of the run: a difference of 2500000
    // appears as 2.500.
    pair.start = 0;
    pair.stop = 2500000;
    ASSERT_EQ(gx_TimerLog(1, &pair, 4, "times.log", nullptr), 0);
    const std::string times = ReadFile(dir_.file("times.log"));
    EXPECT_EQ(times.substr(0, 5), "load ");
    EXPECT_NE(times.find("\n2.500\n"), std::string::npos) << times;
}

}  // namespace

// The blank-page decision: its stages on crafted scaled pages, both roads on generated pages, and the
// entry point BlankPageDetection.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BWPages.h"
#include "GrayPages.h"
#include "blankpage/BPblankmain.h"
#include "blankpage/BPstages.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

NIDATA GrayBlock(const GrayPage& p, uint8_t threshold) {
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = static_cast<uint32_t>(p.width);
    ni.InImage.Line = static_cast<uint32_t>(p.height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(p.width);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(p.dpi);
    ni.InImage.BackgroundColor = 255;
    ni.OutImage.BlankThreshold = threshold;
    return ni;
}

int Decide(const GrayPage& p, double thr = 50) {
    const NIDATA ni = GrayBlock(p, static_cast<uint8_t>(thr));
    return blank_page2(p.pixels.data(), p.width, p.width, p.height, p.dpi, 8, thr, &ni);
}

struct PageCase {
    const char* name;
    int dpi;
    double sigma;
    int shade;
    int content;  // 0 none, 1 a word, 2 a signature stroke, 3 a page number, 4 a stamp
    int blank;
};

class AnalysisRoad : public ::testing::TestWithParam<PageCase> {};

TEST_P(AnalysisRoad, TellsBlankFromContent) {
    const PageCase& c = GetParam();
    GrayPage p = Paper(148, 210, c.dpi, 238, c.sigma, c.shade, 7);
    if (c.content == 1) Word(&p, 40, 60, 6, 40);
    if (c.content == 2) p.Mark(50, 120, 45, 1, 60);
    if (c.content == 3) Word(&p, 70, 195, 2, 50);
    if (c.content == 4) {
        p.Mark(90, 150, 25, 2, 120);
        p.Mark(90, 165, 25, 2, 120);
        p.Mark(90, 150, 2, 17, 120);
        p.Mark(113, 150, 2, 17, 120);
    }
    EXPECT_EQ(Decide(p), c.blank);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AnalysisRoad,
    ::testing::Values(PageCase{"blank200_s1", 200, 1, 0, 0, 1}, PageCase{"blank300_s3", 300, 3, 0, 0, 1},
                      PageCase{"blank200_shaded", 200, 2, 10, 0, 1}, PageCase{"word200", 200, 2, 0, 1, 0},
                      PageCase{"word300", 300, 2, 0, 1, 0}, PageCase{"signature200", 200, 2, 0, 2, 0},
                      PageCase{"page_number300", 300, 2, 0, 3, 0}, PageCase{"stamp200", 200, 2, 0, 4, 0}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(BlankPage, ResolutionAndSizeChecks) {
    GrayPage p = Paper(100, 100, 50, 238, 2, 0, 1);
    NIDATA ni = GrayBlock(p, 50);
    EXPECT_EQ(blank_page2(p.pixels.data(), p.width, p.width, p.height, 49, 8, 50, &ni),
              ERR_ILLEGALINPUTBUFFER);
    EXPECT_NE(blank_page2(p.pixels.data(), p.width, p.width, p.height, 50, 8, 50, &ni),
              ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(blank_page2(p.pixels.data(), p.width, 0, p.height, 200, 8, 50, &ni), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(blank_page2(p.pixels.data(), p.width, p.width, 0, 200, 8, 50, &ni), ERR_ILLEGALINPUTBUFFER);
}

// A page of one level throughout holds nothing: blank, not a failure. Two flat halves (spikes over half the
// page each, nothing else) are still no histogram.
TEST(BlankPage, FlatPagesAreBlank) {
    for (int level : {128, 200, 236}) EXPECT_EQ(Decide(Paper(148, 210, 200, level, 0, 0, 1)), 1) << level;
    GrayPage p = Paper(148, 210, 200, 128, 0, 0, 1);
    for (int y = 0; y < p.height; ++y) {
        for (int x = p.width / 2; x < p.width; ++x) p.at(x, y) = 100;
    }
    EXPECT_EQ(Decide(p), ERR_UNKNOWN);
}

TEST(BlankPage, PagesTooSmallToAnalyseAreKept) {
    // 200 dpi: scale 4, 160 pixels give 40 columns.
    GrayPage p = Paper(160 * 25.4 / 200, 100, 200, 238, 1, 0, 1);
    ASSERT_EQ(p.width, 160);
    EXPECT_EQ(Decide(p), 0);
}

TEST(BlankPage, OneBitPagesAreJudgedByTheirPointCount) {
    const BWPage white = WhitePage(1600, 2200);
    BWPage text = TextPage(1600, 2200, 3);
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_BW;
    ni.InImage.BitsPerPixel = 1;
    ni.InImage.Pixel = 1600;
    ni.InImage.Line = 2200;
    ni.InImage.BytesPerLine = 200;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    EXPECT_EQ(blank_page2(white.bytes.data(), 200, 1600, 2200, 200, 1, 50, &ni), 1);
    EXPECT_EQ(blank_page2(text.bytes.data(), 200, 1600, 2200, 200, 1, 50, &ni), 0);
}

// Reference-size road, small pages: the minority pixels against 2 * thr percent of the page.
TEST(ReferenceRoad, SmallPagesByTheirMinorityPixels) {
    struct Row {
        int width, height, blackPixels;
        double thr;
        int blank;
    } rows[] = {{100, 50, 2500, 1.0, 1}, {100, 50, 2500, 0, 0}, {100, 50, 0, 0, 1},   {100, 50, 5000, 0, 1},
                {100, 50, 50, 0.5, 1},   {100, 50, 51, 0.5, 0}, {199, 200, 10, 0, 0}, {300, 99, 10, 0, 0}};
    for (const Row& r : rows) {
        std::vector<uint8_t> page(size_t(r.width) * r.height, 255);
        std::fill(page.begin(), page.begin() + r.blackPixels, 0);
        NIDATA ni{};
        ni.InImage.ScanMode = LM_MODE_GRAY;
        ni.OutImage.RefBlankSize = 100000;
        EXPECT_EQ(blank_page2(page.data(), r.width, r.width, r.height, 200, 8, r.thr, &ni), r.blank)
            << r.width << "x" << r.height << " " << r.blackPixels << " thr " << r.thr;
    }
}

TEST(ReferenceRoad, LargerPagesByTheirG4Size) {
    // 200 x 100 white: E = 202; a page of exactly 100 rows and 200 pixels is not small.
    std::vector<uint8_t> white(200 * 100, 255);
    std::vector<uint8_t> rgb(200 * 100 * 3, 255);
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_GRAY;
    for (uint32_t ref : {202u, 203u}) {
        ni.OutImage.RefBlankSize = ref;
        const int blank = ref > 202 ? 1 : 0;
        EXPECT_EQ(blank_page2(white.data(), 200, 200, 100, 200, 8, 0, &ni), blank);
        ni.InImage.ScanMode = LM_MODE_RGB;
        EXPECT_EQ(blank_page2(rgb.data(), 600, 200, 100, 200, 24, 0, &ni), blank);
        ni.InImage.ScanMode = LM_MODE_RGBX;
        std::vector<uint8_t> rgbx(200 * 100 * 4, 255);
        EXPECT_EQ(blank_page2(rgbx.data(), 800, 200, 100, 200, 32, 0, &ni), blank);
        ni.InImage.ScanMode = LM_MODE_GRAY;
    }
    // An unmapped mode cannot be read by the small-page test.
    ni.OutImage.RefBlankSize = 1000;
    EXPECT_EQ(blank_page2(white.data(), 100, 100, 50, 200, 3, 0, &ni), 3);
}

TEST(Tuning, ParametersByThresholdAndResolution) {
    NIDATA ni{};
    struct Row {
        double thr;
        int step, edge, floor;
        int64_t area;
    } rows[] = {{0, 50, 30, 1, 900 * 900 / 900},
                {1, 50, 30, 1, 900},
                {100, 1, 8, 0, 0},
                {30, 35, 25, 1, static_cast<int64_t>(810000 * (0.001111111 - 29 * 3.065134e-5))},
                {31, 34, 24, 0, 0},
                {80, 10, 8, 0, 0},
                {99, 0, 8, 0, 0},
                {101, 0, 8, 0, 0},
                {102, -1, 8, 0, 0}};
    for (const Row& r : rows) {
        ni.InImage.XRes = 300;
        const BPTuning t = BPTuningOf(r.thr, 300, 900, 900, &ni);
        EXPECT_EQ(t.stepThreshold, r.step) << r.thr;
        EXPECT_EQ(t.edgeThreshold, r.edge) << r.thr;
        EXPECT_EQ(t.densityFloor, r.floor) << r.thr;
        EXPECT_EQ(t.areaTH, r.area) << r.thr;
    }
    struct Res {
        int dpi, factor, capacity, scale;
    } res[] = {{50, 1000, 3000, 1},   {99, 1000, 3000, 1},   {300, 1000, 3000, 6},  {301, 2500, 3000, 6},
               {450, 2500, 3000, 9},  {451, 4000, 3000, 9},  {599, 4000, 3000, 11}, {600, 4000, 5000, 12},
               {601, 9800, 3000, 12}, {900, 9800, 3000, 18}, {901, 17000, 3000, 18}};
    for (const Res& r : res) {
        ni.InImage.XRes = static_cast<uint16_t>(r.dpi);
        const BPTuning t = BPTuningOf(50, r.dpi, 3000, 3000, &ni);
        EXPECT_EQ(t.densityFactor, r.factor) << r.dpi;
        EXPECT_EQ(t.capacity, r.capacity) << r.dpi;
        EXPECT_EQ(t.scale, r.scale) << r.dpi;
    }
}

// A scaled page held for the stages.
struct Scaled {
    std::vector<uint8_t> pixels;
    BlankPage bp;
    std::vector<int32_t> points = std::vector<int32_t>(size_t{kPointRecords} * kPointFields);

    Scaled(int w, int h, uint8_t level) : pixels(size_t(w) * h, level) {
        bp.W = w;
        bp.H = h;
        bp.capacity = 3000;
        bp.stepThreshold = 50;
        bp.bgc = 255;
        bp.thr = 50;
        bp.points = reinterpret_cast<int32_t(*)[kPointFields]>(points.data());
        bp.fillRequest = 1;
    }
    ~Scaled() {
        FreeMemory(bp.pointMap);
        FreeMemory(bp.levelMap);
    }
    uint8_t& at(int x, int y) { return pixels[size_t(y) * bp.W + x]; }
    int Levels() {
        bp.page = pixels.data();
        return BPFindLevels(bp);
    }
    int Points() {
        bp.page = pixels.data();
        return BPCollectPoints(bp);
    }
};

TEST(Levels, BottomTrimCutsTheFirstDifferentRowAndTheOneAbove) {
    // Rows 0..59 and the last two at the spike level 180, the rest paper around 226.
    Scaled s(400, 120, 226);
    for (int y = 60; y < 118; ++y) {
        for (int x = 0; x < 400; ++x)
            s.at(x, y) = static_cast<uint8_t>(220 + (x * 7 + y) % 13 / 2 + (x % 7) / 3);
    }
    for (int y = 0; y < 120; ++y) {
        if (y < 60 || y >= 118) {
            for (int x = 0; x < 400; ++x) s.at(x, y) = 180;
        }
    }
    ASSERT_EQ(s.Levels(), 0);
    EXPECT_EQ(s.bp.H, 116);
    EXPECT_EQ(s.bp.backLevel, 180);
    EXPECT_EQ(s.bp.valleyLevel, 181);
    EXPECT_EQ(s.bp.fillRequest, 0);
}

TEST(Levels, OneBitPagesTakeTheTwoLevelStart) {
    for (int bgc : {0, 255}) {
        Scaled s(100, 100, 255);
        s.bp.bgc = bgc;
        for (int y = 40; y < 60; ++y) s.at(50, y) = 0;
        ASSERT_EQ(s.Levels(), 0);
        EXPECT_TRUE(s.bp.isAfterGrayQuality);
        EXPECT_EQ(s.bp.valleyLevel, bgc == 0 ? 127 : 250);
        EXPECT_EQ(s.bp.paperLevel, 255);
        EXPECT_EQ(s.bp.backLevel, 0);
        EXPECT_EQ(s.bp.numOfPeak, 2);
    }
}

TEST(Points, StepThresholdIsExclusive) {
    for (int step : {50, 51}) {
        Scaled s(100, 100, 150);
        s.at(50, 50) = static_cast<uint8_t>(150 + step);
        ASSERT_EQ(s.Points(), 0);
        EXPECT_EQ(s.bp.numInfo > 0, step == 51) << step;
    }
}

TEST(Points, ZeroAndWhiteNeighboursGiveNoPointsUnlessTwoLevel) {
    for (bool twoLevel : {false, true}) {
        Scaled s(100, 100, 150);
        s.bp.isAfterGrayQuality = twoLevel;
        s.at(50, 50) = 255;
        ASSERT_EQ(s.Points(), 0);
        // Two-level: the left and upper neighbours see the step once, the pixel itself both ways.
        EXPECT_EQ(s.bp.numInfo, twoLevel ? 4 : 0);
    }
}

TEST(Points, LevelMapByTheHistogramMode) {
    struct Row {
        int index;
        bool made;
        uint8_t dark[5];  // levels of 0, 30, 43, 44, 60
    } rows[] = {{10, true, {0, 0, 0, 255, 255}}, {11, true, {0, 255, 255, 255, 255}}, {60, false, {}}};
    const uint8_t values[5] = {0, 30, 43, 44, 60};
    for (const Row& r : rows) {
        Scaled s(100, 100, 200);
        for (int i = 0; i < 5; ++i) s.at(10 + i, 10) = values[i];
        s.bp.nMaxHistIndex = r.index;
        ASSERT_EQ(s.Points(), 0);
        EXPECT_EQ(s.bp.levelMapMade, r.made) << r.index;
        if (!r.made) continue;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(s.bp.levelMap[10 * 100 + 10 + i], r.dark[i]) << r.index << " " << i;
    }
}

// A scaled page of 400 x 400 at 50 dpi (scale 1: the source is the scaled page) with prepared points.
struct PreparedPoints {
    Scaled s{400, 400, 238};
    int n = 0;

    explicit PreparedPoints(int numOfPeak) {
        s.bp.pointMap = static_cast<unsigned char*>(AllocateMemory(nullptr, 400 * 400, 0));
        std::memset(s.bp.pointMap, 255, 400 * 400);
        s.bp.page = s.pixels.data();
        s.bp.margin = 16;
        s.bp.numOfPeak = numOfPeak;
        s.bp.paperLevel = 238;
    }
    // `count` points in rows of 5 from (x, y), marked on the point map.
    void Together(int x, int y, int count) {
        for (int i = 0; i < count; ++i, ++n) {
            s.bp.points[n][1] = x + i % 5;
            s.bp.points[n][2] = y + i / 5;
            s.bp.pointMap[(y + i / 5) * 400 + x + i % 5] = 0;
        }
    }
    // `count` points 40 apart from (30, 300), each its own cluster.
    void Apart(int count) {
        for (int i = 0; i < count; ++i, ++n) {
            s.bp.points[n][1] = 30 + 40 * (i % 8);
            s.bp.points[n][2] = 300 + 40 * (i / 8);
        }
    }
    int Run(int counted = -1) {
        s.bp.numInfo = counted >= 0 ? counted : n;
        NIDATA ni{};
        ni.InImage.XRes = 50;
        const BPTuning t = BPTuningOf(50, 50, 400, 400, &ni);
        std::vector<BPCluster> clusters(kPointRecords);
        const BPSource src{s.pixels.data(), s.pixels.size(), 400, 400, 1};
        return BPVerdict(s.bp, clusters.data(), t, src, 50);
    }
};

// The verdict from prepared points: `together` points in one place, the others far apart.
int Verdict(int together, int apart, int numOfPeak, int counted = -1) {
    PreparedPoints p(numOfPeak);
    p.Together(100, 100, together);
    p.Apart(apart);
    return p.Run(counted);
}

TEST(Verdict, CountsAndClusters) {
    // 14 points are blank before clustering; 15 go to the clusters, where a largest cluster of 14 is blank
    // and one of 15 goes to the content tests; with nothing found there NumOfPeak 4 keeps the page and 3
    // drops it.
    EXPECT_EQ(Verdict(14, 0, 4), 1);
    EXPECT_EQ(Verdict(15, 0, 4), 0);
    EXPECT_EQ(Verdict(15, 0, 3), 1);
    EXPECT_EQ(Verdict(14, 2, 4), 1);
    EXPECT_EQ(Verdict(0, 15, 4), 1);
    // More points counted than the capacity of 3000: not blank.
    EXPECT_EQ(Verdict(14, 0, 3, 3001), 0);
}

// Every cluster after the largest is tested, the last one too: a page whose only mark lies under its last
// cluster (the largest lies on bare paper) is not blank, on the source road and on the level-map road.
TEST(Verdict, MarkUnderTheLastClusterKeepsThePage) {
    struct Row {
        const char* road;
        bool levelMap;
        bool mark;
        int blank;
    } rows[] = {{"source", false, false, 1},
                {"source", false, true, 0},
                {"level map", true, false, 1},
                {"level map", true, true, 0}};
    for (const Row& r : rows) {
        PreparedPoints p(3);
        p.Together(100, 100, 30);
        p.Together(250, 100, 20);
        if (r.levelMap) {
            p.s.bp.levelMap = static_cast<unsigned char*>(AllocateMemory(nullptr, 400 * 400, 0));
            std::memset(p.s.bp.levelMap, 255, 400 * 400);
            p.s.bp.levelMapMade = true;
            p.s.bp.levelCount = p.n;
        }
        // A checkerboard of 2-pixel squares over the last cluster's box.
        unsigned char* plane = r.levelMap ? p.s.bp.levelMap : p.s.pixels.data();
        for (int y = 96; r.mark && y < 112; ++y) {
            for (int x = 246; x < 262; ++x) plane[y * 400 + x] = ((x / 2 + y / 2) % 2) != 0 ? 0 : 238;
        }
        EXPECT_EQ(p.Run(), r.blank) << r.road << (r.mark ? " marked" : " bare");
    }
}

}  // namespace

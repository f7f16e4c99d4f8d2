// Generated spreads through the export as an outside caller loads it (the C client), and the binding line
// the worker finds on their working copies: the gutter's paper evened out, text kept, size, layout and
// source unchanged; the dumps of a corrected page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BookPage.h"
#include "DebugWord.h"
#include "Pnm.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "bookscan/BSCBookScan.h"
#include "bookscan_client.h"
#include "contour/SCSketchContour.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

struct SpreadCase {
    int32_t dpi;
    bool vertical, colour;
    bool curl = false;
};

const SpreadCase kSpreads[] = {{150, true, false},  {150, false, true}, {300, true, true},
                               {300, false, false}, {150, true, true},  {300, false, true}};
// Curled up a quarter inch at the binding over an inch beside it.
const SpreadCase kCurled[] = {{150, true, false, true}, {300, false, true, true}, {300, true, false, true}};

// For example, {150, true, false, true} becomes "150 dpi v 8 curled", which labels the failures of
// that case.
std::string Name(const SpreadCase& c) {
    return std::to_string(c.dpi) + (c.vertical ? " dpi v " : " dpi h ") + (c.colour ? "24" : "8") +
           (c.curl ? " curled" : "");
}

// The shading is 60 levels deep at the fold and the pages are not turned. At 150 dpi a curled page
// rises 37 pixels at the binding and lies flat again 150 pixels away from it.
BookSpread Spread(const SpreadCase& c) {
    return MakeSpread(c.dpi, c.vertical, c.colour, 60, 0, 0, c.curl ? c.dpi / 4 : 0, c.curl ? c.dpi : 0);
}

std::vector<SpreadCase> AllSpreads() {
    std::vector<SpreadCase> all(std::begin(kSpreads), std::end(kSpreads));
    all.insert(all.end(), std::begin(kCurled), std::end(kCurled));
    return all;
}

// The 100-dpi gray working copy of a spread and the binding line found on it.
struct WorkingCopy {
    // A vertical spread of 750 × 525 pixels at 150 dpi becomes 500 × 350. The detection runs only
    // after the resize has succeeded, and a failure of either leaves found false.
    WorkingCopy(const BookSpread& s, const SpreadCase& c)
        : w(s.width * 100 / c.dpi), h(s.height * 100 / c.dpi) {
        found = ikResizeBilinear(s.pixels.data(), s.width, s.height, c.colour ? kIKRGB : kIKGray, w, h,
                                 kIKGray, &gray) == 0 &&
                BSCDetectBindingLine(gray, w, h, &line) == 0;
    }
    ~WorkingCopy() { FreeMemory(gray); }
    // The struct owns gray, and a copy would free the same block twice.
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;
    int32_t w, h;
    uint8_t* gray = nullptr;
    IKLine line{};
    bool found = false;
};

// Sends the flat and the curled spreads through the C client and measures the same gutter pixels
// before and after, since GutterBand takes its mask from the generated truth and not from the
// images.
TEST(BookScanSpreads, TheExportEvensOutTheGutterAndKeepsTheText) {
    for (const SpreadCase& c : AllSpreads()) {
        SCOPED_TRACE(Name(c));
        BookSpread s = Spread(c);
        std::vector<uint8_t> source = s.pixels;
        BscClientCall call{};
        ASSERT_EQ(bsc_client_call(LUMETRA_LIBRARY_PATH, s.pixels.data(), unsigned(s.width),
                                  unsigned(s.height), c.colour ? 24 : 8, c.dpi, &call),
                  0);
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(call.status, 0);
        EXPECT_EQ(call.width, unsigned(s.width));
        EXPECT_EQ(call.height, unsigned(s.height));
        EXPECT_TRUE(call.sourceUnchanged);
        ASSERT_NE(call.out, nullptr);
        const GutterBand band(s);
        const GutterFigures before = band.Measure(source.data()), after = band.Measure(call.out);
        // On average the paper must come at least twice as close to its unshaded level, and its
        // mean to within 8 levels of it. That level is 230 in gray and (10·230 + 19·222 + 3·210)
        // >> 5 = 223 in colour.
        EXPECT_LE(after.deviation, before.deviation / 2) << before.deviation;
        EXPECT_NEAR(after.mean, band.FlatPaper(), 8.0) << before.mean;
        for (const BookSpread::Line& line : s.lines) {
            const double was = band.Contrast(line, source.data());
            // Contrast gives 0 for a line without both ink and paper inside the band, where there
            // is nothing to compare.
            if (was <= 0) continue;
            EXPECT_GE(band.Contrast(line, call.out), 0.9 * was) << "line at " << line.from;
        }
        // The client made this copy with malloc, so it goes back through free and not through
        // FreeMemory.
        std::free(call.out);
    }
}

// The worker's own blocks (the output among them) stay within three times the page at their peak, as the
// library's allocator counts them: colour at any resolution, gray from 150 dpi (below, the working map of
// 4 bytes a pixel nears the page's own size).
TEST(BookScanSpreads, ThePeakOfTheWorkersBlocksStaysWithinThreePages) {
    std::vector<SpreadCase> cases(std::begin(kSpreads), std::end(kSpreads));
    cases.push_back({100, true, true});
    cases.push_back({120, false, true});
    cases.push_back({75, false, true});
    for (const SpreadCase& c : cases) {
        SCOPED_TRACE(Name(c));
        BookSpread s = Spread(c);
        const std::vector<uint8_t> source = s.pixels;
        const int32_t layout = c.colour ? kIKRGB : kIKGray;
        uint8_t* out = nullptr;
        uint32_t width = 0, height = 0;
        uint32_t peak = 0;
        {
            ScopedDebugWord word(kDebugMemoryAccounting);
            MemoryUsage_Reset();
            ASSERT_EQ(BSCBookScanCorrection(s.pixels.data(), s.width, s.height, layout, layout, c.dpi,
                                            kBSCModeShadowRemoval, &out, &width, &height),
                      0);
            // The peak is read before the output is freed and the count reset, so that it still
            // covers the call above.
            peak = MemoryUsage_Max();
            FreeMemory(out);
            MemoryUsage_Reset();
        }
        // The block is already freed here; the pointer is only compared with null.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(s.pixels, source);
        EXPECT_LE(uint64_t{peak}, 3 * s.pixels.size()) << "page " << s.pixels.size() << " bytes";
        // Without this lower bound a peak of 0, with nothing counted, would pass the limit above.
        EXPECT_GE(uint64_t{peak}, s.pixels.size());  // the output is counted
    }
}

// A spread from synth-page (text pages, a gutter of 60 levels over an inch, flat and curled) with its ink and
// shade masks: the paper in the band is what F.shade.pgm says, and the export evens it out.
TEST(BookScanSpreads, ASynthPageSpreadIsEvenedOutAgainstItsShadeMask) {
    for (const char* curl : {"", " curl=0.25,1"}) {
        SCOPED_TRACE(curl);
        TempDir dir;
        const std::string page = dir.file("spread.pgm");
        const std::string command =
            std::string(SYNTH_PAGE) +
            " dpi=150 size=5x3.5 book=v doc=2.5x3.5 offset=0x0 paper=230 text=latin lines=14"
            " font=DejaVuSans:9 margin=0.3 gutter=1,60" +
            curl + " --out " + page;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        PnmImage image, ink, shade;
        ASSERT_TRUE(ReadPnm(page, &image) && ReadPnm(dir.file("spread.ink.pgm"), &ink) &&
                    ReadPnm(dir.file("spread.shade.pgm"), &shade));
        std::FILE* f = std::fopen((page + ".json").c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string truth(1 << 20, '\0');
        truth.resize(std::fread(truth.data(), 1, truth.size(), f));
        std::fclose(f);
        // The searched text is nine characters long, so the first coordinate begins at line + 9;
        // stod stops at the character after the number.
        const size_t line = truth.find("\"line\":[[");
        ASSERT_NE(line, std::string::npos);
        // The fields bytes, vertical and paper keep their defaults 1, true and 230, which match
        // the gray page, book=v and paper=230 of the command.
        BookSpread s;
        s.width = int32_t(image.width);
        s.height = int32_t(image.height);
        s.binding = int32_t(std::lround(std::stod(truth.substr(line + 9))));
        s.band = 150;
        s.pixels = image.data;
        s.ink.resize(ink.data.size());
        s.shade.resize(shade.data.size());
        for (size_t i = 0; i < ink.data.size(); ++i) s.ink[i] = ink.data[i] > 0;
        for (size_t i = 0; i < shade.data.size(); ++i) s.shade[i] = float(shade.data[i]) / 255;
        // The page is 5 inches wide at 150 dpi, 750 pixels, and folds in the middle.
        ASSERT_EQ(s.binding, 375);
        // The deviation of the gutter's paper as the shade mask has it.
        const GutterBand band(s);
        // Averages the loss the mask predicts over the same pixels that Measure uses: with flat
        // paper at 230, a factor of 0.8 costs 46 levels.
        double shaded = 0;
        int64_t count = 0;
        for (int32_t y = 0; y < s.height; ++y) {
            for (int32_t x = 0; x < s.width; ++x) {
                if (!band.Paper(x, y)) continue;
                shaded += band.FlatPaper() * (1 - s.shade[size_t(y) * s.width + x]);
                ++count;
            }
        }
        shaded /= double(std::max<int64_t>(count, 1));
        std::vector<uint8_t> source = s.pixels;
        BscClientCall call{};
        ASSERT_EQ(bsc_client_call(LUMETRA_LIBRARY_PATH, s.pixels.data(), unsigned(s.width),
                                  unsigned(s.height), 8, 150, &call),
                  0);
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(call.status, 0);
        EXPECT_TRUE(call.sourceUnchanged);
        ASSERT_NE(call.out, nullptr);
        const GutterFigures before = band.Measure(source.data()), after = band.Measure(call.out);
        // The prediction must be deep enough for halving it to mean something, and the page must
        // agree with it to within one level before the result is judged by it.
        EXPECT_GT(shaded, 10.0);
        EXPECT_NEAR(before.deviation, shaded, 1.0);
        EXPECT_LE(after.deviation, shaded / 2);
        EXPECT_NEAR(after.mean, band.FlatPaper(), 8.0) << before.mean;
        std::free(call.out);
    }
}

TEST(BookScanSpreads, TheBindingLineLiesOnTheFold) {
    for (const SpreadCase& c : AllSpreads()) {
        SCOPED_TRACE(Name(c));
        BookSpread s = Spread(c);
        const WorkingCopy work(s, c);
        ASSERT_TRUE(work.found);
        EXPECT_EQ(work.line.steep, c.vertical ? 1 : 0);
        const IKLine& line = work.line;
        const int32_t w = work.w, h = work.h;
        // The fold comes to 250 on the working copy at both resolutions: 375 · 100 / 150 and 750 ·
        // 100 / 300.
        const double truth = s.binding * 100.0 / c.dpi;
        const int32_t last = (c.vertical ? h : w) - 1;
        // Checking both ends of the line bounds its tilt as well; a slanted line could still cross
        // the fold halfway.
        EXPECT_NEAR(BSCLineCoordinate(line, 0), truth, 2.0);
        EXPECT_NEAR(BSCLineCoordinate(line, last), truth, 2.0);
    }
}

TEST(BookScanSpreads, DumpsTheSourceAndTheCorrectedPage) {
    BookSpread s = MakeSpread(150, true, true, 60);
    NIDATA ni{};
    ni.InImage.Pixel = uint32_t(s.width);
    ni.InImage.Line = uint32_t(s.height);
    ni.InImage.ScanMode = LM_MODE_RGB;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.BytesPerLine = uint32_t(s.width * 3);
    ni.InImage.XRes = ni.InImage.YRes = 150;
    // The directory is declared before the debug word and so is destroyed after it, which keeps it
    // in place as long as dumps can be written.
    TempDir dir;
    ScopedDebugWord dumps(kDebugImageDump | 1, dir.path().c_str());
    void* out = nullptr;
    long status = 77;
    ASSERT_EQ(BookScanCorrection(s.pixels.data(), &out, &ni, nullptr, &status), 0);
    for (const char* name : {"LMBookScanCorrection_pSrc.tif", "LMBookScanCorrection_pDes.tif"}) {
        SCOPED_TRACE(name);
        const std::string command = std::string(TIFFINFO_PROGRAM) + " " + dir.file(name) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const TiffImage image = ReadTiff(dir.file(name));
        ASSERT_TRUE(image.ok);
        ASSERT_EQ(image.rows.size(), size_t(s.height));
        const uint8_t* expected = std::string(name).find("pDes") != std::string::npos
                                      ? static_cast<const uint8_t*>(out)
                                      : s.pixels.data();
        // The dumped source is compared with the page and the dumped result with out. One inner
        // row is checked, where a shifted start or swapped channels would show; row 7 begins 7 ·
        // 750 · 3 = 15750 bytes in.
        EXPECT_TRUE(
            std::equal(image.rows[7].begin(), image.rows[7].end(), expected + size_t(7) * s.width * 3));
    }
    FreeMemory(out);
}

TEST(BookScanSpreads, DewarpingSetsBothPagesSideBySide) {
    for (const SpreadCase& c : kSpreads) {
        for (const uint32_t processing : {kBSCModeShadowRemoval | kBSCModeDewarp, kBSCModeDewarp}) {
            SCOPED_TRACE(Name(c) + (processing == kBSCModeDewarp ? ", dewarping alone" : ""));
            BookSpread s = MakeSpread(c.dpi, c.vertical, c.colour, 60);
            uint8_t* out = nullptr;
            uint32_t ow = 0, oh = 0;
            // Colour goes out with four bytes per pixel while gray stays at one, so the checks
            // below step by the output's own pixel size.
            const int32_t mode = c.colour ? kIKRGB : kIKGray, des = c.colour ? kIKRGBX : kIKGray;
            ASSERT_EQ(BSCBookScanCorrection(s.pixels.data(), s.width, s.height, mode, des, c.dpi, processing,
                                            &out, &ow, &oh),
                      0);
            ASSERT_NE(out, nullptr);
            // The pages' paper and text fill the boxes.
            const size_t bytes = des == kIKRGBX ? 4 : 1, n = size_t(ow) * oh;
            size_t paper = 0, ink = 0;
            for (size_t i = 0; i < n; ++i) {
                // The limits also suit pages whose shadow is kept: at the fold, paper of 230
                // darkens to 170 and the red of ink from 30 to 22. Zero is not counted as ink, so
                // unfilled areas cannot pass for text.
                paper += out[i * bytes] > 150 ? 1 : 0;
                ink += out[i * bytes] > 0 && out[i * bytes] < 128 ? 1 : 0;
            }
            EXPECT_GT(paper, n / 2);
            EXPECT_GT(ink, n / 100);
            // Each page spans its text from the outer side to the binding, and the text's extent along it.
            int32_t first = s.height + s.width, last = 0, outer = s.binding;
            for (const BookSpread::Line& line : s.lines) {
                first = std::min(first, line.from);
                last = std::max(last, line.to);
                outer = std::min(outer, line.lo);
            }
            // At 150 dpi the text starts 37 pixels from the outer side and its lines span 37 to
            // 451, so a vertical book should come out near 2 · (375 − 37) = 676 by 415 pixels.
            const double across = 2.0 * (s.binding - outer), along = last - first + 1;
            EXPECT_NEAR(c.vertical ? ow : oh, across, 0.02 * across);
            EXPECT_NEAR(c.vertical ? oh : ow, along, 0.02 * along);
            if (des == kIKRGBX) {
                for (size_t i = 0; i < size_t(ow) * oh; ++i) ASSERT_EQ(out[4 * i + 3], 0) << i;
            }
            FreeMemory(out);
        }
    }
}

// Leptonica's skew of a region of a PGM file, in degrees (counter-clockwise as seen positive).
bool LeptSkew(const std::string& pnm, int32_t x, int32_t y, int32_t w, int32_t h, double* angle) {
    const std::string region =
        std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h);
    FILE* pipe = popen(
        (std::string(LEPT_SKEW_PROGRAM) + " --region " + region + " " + pnm + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return false;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // pclose stands first so that the pipe is closed whatever fgets returned. Success needs exit
    // status 0, a line of output and a number after "angle=".
    return pclose(pipe) == 0 && read && std::sscanf(line, "angle=%lf", angle) == 1;
}

TEST(BookScanSpreads, TurnedPagesComeOutUpright) {
    const SpreadCase cases[] = {{150, true, false}, {300, true, true}, {150, false, true}};
    for (const SpreadCase& c : cases) {
        SCOPED_TRACE(Name(c));
        // The pages are turned by different amounts in opposite directions, so swapped pages or a
        // wrong sign would show.
        BookSpread s = MakeSpread(c.dpi, c.vertical, c.colour, 60, 2.0, -3.0);
        const int32_t mode = c.colour ? kIKRGB : kIKGray;
        const WorkingCopy work(s, c);
        ASSERT_TRUE(work.found);
        EXPECT_EQ(work.line.steep, c.vertical ? 1 : 0);
        // The page angles on the working copy's edge contours.
        std::vector<uint8_t> edges(size_t(work.w) * work.h, 0);
        // Goes step by step to the page angles: mark the edges, trace their contours, then
        // estimate from the contours and the binding line. Each step needs the result of the one
        // before, and the set is freed once the angles are out.
        BSCMarkEdges(work.gray, work.w, work.h, edges.data());
        SCContourSet set{};
        ASSERT_EQ(SCInitContourSet(&set, int64_t{work.w} * work.h, 1024, 1024), 0);
        ASSERT_EQ(SCTraceContours(edges.data(), work.w, work.h, true, &set), 0);
        // The start value 99 lies outside both accepted ranges, so an angle that is not written
        // fails the test.
        int32_t angles[2] = {99, 99};
        EXPECT_EQ(BSCEstimatePageAngles(work.w, work.h, work.line, set, angles), 0);
        SCFreeContourSet(&set);
        EXPECT_NEAR(angles[0], 2.0, 1.0);
        EXPECT_NEAR(angles[1], -3.0, 1.0);
        uint8_t* out = nullptr;
        uint32_t ow = 0, oh = 0;
        // The output is gray for colour sources too, so that it can be written as a one-channel
        // PGM.
        ASSERT_EQ(BSCBookScanCorrection(s.pixels.data(), s.width, s.height, mode, kIKGray, c.dpi, 3, &out,
                                        &ow, &oh),
                  0);
        // Text lines run across the binding: a horizontal book's output is transposed for the skew.
        TempDir dir;
        PnmImage image;
        image.kind = '5';
        image.width = c.vertical ? ow : oh;
        image.height = c.vertical ? oh : ow;
        image.data.resize(size_t(ow) * oh);
        for (uint32_t y = 0; y < oh; ++y) {
            for (uint32_t x = 0; x < ow; ++x) {
                // Pixel (x, y) of a horizontal book goes to row x, column y, which sets its pages
                // side by side instead of one above the other. Transposing flips the sign of a
                // skew, which the check of the absolute value ignores.
                image.data[c.vertical ? size_t(y) * ow + x : size_t(x) * oh + y] = out[size_t(y) * ow + x];
            }
        }
        FreeMemory(out);
        ASSERT_TRUE(WritePnm(dir.file("out.pgm"), image));
        for (int32_t page = 0; page < 2; ++page) {
            SCOPED_TRACE(page);
            double skew = 99;
            // Each half of the width holds one page; with an odd width the last column is left
            // out.
            const int32_t rw = int32_t(image.width) / 2, rh = int32_t(image.height), x = page * rw, y = 0;
            ASSERT_TRUE(LeptSkew(dir.file("out.pgm"), x, y, rw, rh, &skew));
            EXPECT_LE(std::abs(skew), 0.5);
        }
    }
}

}  // namespace

// Every stage over random widths, page lengths and block cuts: whole output sizes, and the same bytes
// however the page is cut where the stage promises it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "StageRun.h"
#include "stages/StageParameters.h"

namespace {

// One generated case. `record` and `lineBytes` go to RunStage as they are, `expected` is worked
// out from the drawn parameters rather than from a run, and the two flags say how far the cut run
// is held to the whole run. With both flags false, only the size of the whole run's output is
// checked.
struct Page {
    Bytes record;
    uint32_t lineBytes = 0;  // input bytes per line
    uint32_t unit = 1;       // blocks are cut in multiples of this many lines
    uint64_t expected = 0;   // output bytes of the whole page
    // When set, the cut run has to give the whole run's bytes exactly. It starts true, so a case
    // that can't promise this has to clear it.
    bool splitIndependent = true;
    bool sizeIndependent = false;  // the page's output size does not depend on the cut
    Bytes page;                    // the input, when the case makes its own
};

using Make = std::function<Page(std::mt19937&, uint32_t lines)>;

// Both ends are included, so Pick(rng, 0, 1) is a coin toss, and `lo` may not exceed `hi`. The
// standard leaves the distribution's algorithm to the library, so the same seed can draw other
// pages under another standard library.
uint32_t Pick(std::mt19937& rng, uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
}

// A stage that turns every input line of `in` bytes into `out` bytes.
Page PerLine(uint32_t lines, Bytes record, uint32_t in, uint64_t out) {
    // `lines` counts the input lines that yield output, so a case whose stage drops lines passes
    // fewer than the page holds. The flags keep their defaults: a case built here claims split
    // independence unless it clears the flag afterwards.
    Page s;
    s.record = std::move(record);
    s.lineBytes = in;
    s.expected = out * lines;
    return s;
}

CImageProcess_Parameter_Scale RandomScale(std::mt19937& rng, bool oneBit) {
    // Both lengths and the rate fields stay zero; the caller sets whichever of them its way of
    // scaling needs.
    CImageProcess_Parameter_Scale p{};
    p.dwSrcWidth = Pick(rng, 1, 200);
    p.dwDestWidth = Pick(rng, 1, 200);
    // One bit stands last so that lowering the top index from 2 to 1 leaves it out.
    const uint32_t bits[] = {8, 24, 1};
    p.dwBitsPerPixel = bits[Pick(rng, 0, oneBit ? 2 : 1)];
    return p;
}

// Rounds up to whole bytes: 13 one-bit pixels take (13 + 7) / 8 = 2 bytes, and 3 pixels of 24 bits
// take 79 / 8 = 9. The product is formed in 64 bits.
uint64_t LineBytes(uint32_t pixels, uint32_t bits) {
    return (uint64_t{pixels} * bits + 7) / 8;
}

// A page of exactly its source length: exactly dwDestLength lines come out, however it is cut.
Page Scaled(std::mt19937& rng, uint32_t lines, bool nearest) {
    // `nearest` also decides whether one-bit pages may be drawn, so the bilinear cases get 8 and
    // 24 bits only.
    CImageProcess_Parameter_Scale p = RandomScale(rng, nearest);
    // An empty page still declares a source length of 1, so the record holds no zero length. The
    // output expected for it is nothing, not dwDestLength lines.
    p.dwSrcLength = std::max(lines, 1u);
    // Bilinear cases start at two destination lines, nearest ones at one.
    p.dwDestLength = Pick(rng, nearest ? 1 : 2, 80);
    Page s;
    s.record = RecordBytes(p);
    s.lineBytes = static_cast<uint32_t>(LineBytes(p.dwSrcWidth, p.dwBitsPerPixel));
    s.expected = lines == 0 ? 0 : p.dwDestLength * LineBytes(p.dwDestWidth, p.dwBitsPerPixel);
    // The bytes may change with the cut but the size may not, so the cut run is still checked for
    // its full number of lines.
    s.splitIndependent = false;
    s.sizeIndependent = true;
    return s;
}

Page ByRate(std::mt19937& rng, uint32_t lines, bool nearest) {
    CImageProcess_Parameter_Scale p = RandomScale(rng, nearest);
    // With the fraction in use, element 0 over element 1 is the number of output lines per input
    // line, and the source and destination lengths stay zero.
    p.blYRateFraction = 1;
    p.dwYRateFraction[0] = Pick(rng, 1, 4);
    p.dwYRateFraction[1] = Pick(rng, 1, 4);
    Page s;
    s.record = RecordBytes(p);
    s.lineBytes = static_cast<uint32_t>(LineBytes(p.dwSrcWidth, p.dwBitsPerPixel));
    // The order of the operations matters. 7 lines at 3/2 give 21 / 2 = 10 lines, while dividing
    // first would give 9. The division comes before the multiplication by the line's bytes, so a
    // fraction of a line adds nothing to the size.
    s.expected = uint64_t{lines} * p.dwYRateFraction[0] / p.dwYRateFraction[1] *
                 LineBytes(p.dwDestWidth, p.dwBitsPerPixel);
    // Unlike in Scaled, sizeIndependent stays false too: the cut run only has to initialize and
    // finish without an error.
    s.splitIndependent = false;
    return s;
}

CImageProcess_Parameter_T5YCCToC24 YccToColor(std::mt19937& rng, uint32_t pixel) {
    CImageProcess_Parameter_T5YCCToC24 p{};
    p.Pixel = pixel;
    p.fYCCRPart = 0.299;
    p.fYCCGPart = 0.587;
    p.fYCCBPart = 0.114;
    p.blApplyGamma = static_cast<uint8_t>(Pick(rng, 0, 1));
    // The tables are filled whether or not blApplyGamma is set, so the number of draws doesn't
    // depend on the flag.
    for (auto& table : p.GammaTable)
        for (uint8_t& v : table) v = static_cast<uint8_t>(rng());
    return p;
}

// `name` only labels failures, while `id` picks the stage. One stage may stand under several names
// when different input allows different promises, as G8ToErrorDiffusion does for flat and for
// random pages.
struct RandomCase {
    const char* name;
    uint32_t id;
    Make make;
};

// The makers draw from one generator shared by the whole test, so a new case, another order or an
// extra draw changes the random values of everything that runs after it.
std::vector<RandomCase> Cases() {
    std::vector<RandomCase> cases = {
        {"C24ToC48", kStageC24ToC48,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = Pick(rng, 1, 300);
             return PerLine(lines, RecordBytes(CImageProcess_Parameter_Pixel{w}), 3 * w, 6 * w);
         }},
        {"G8ToG16", kStageG8ToG16,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = Pick(rng, 1, 300);
             return PerLine(lines, RecordBytes(CImageProcess_Parameter_Pixel{w}), w, 2 * w);
         }},
        {"C24ToG8", kStageC24ToG8,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = Pick(rng, 1, 300);
             // These weights add up to 1.1, so a pixel of 255 in all three channels weighs 280.5,
             // more than a byte holds.
             CImageProcess_Parameter_ColorToGray p{w, 0.3, 0.6, 0.2, static_cast<uint8_t>(Pick(rng, 0, 3))};
             return PerLine(lines, RecordBytes(p), 3 * w, w);
         }},
        {"C24ToG16", kStageC24ToG16,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = Pick(rng, 1, 300);
             CImageProcess_Parameter_ColorToGray p{w, 0.212671, 0.71516, 0.072169, 0};
             return PerLine(lines, RecordBytes(p), 3 * w, 2 * w);
         }},
        {"G8ToLineart", kStageG8ToLineart,
         [](std::mt19937& rng, uint32_t lines) {
             // Whole groups of 8 pixels make each line end on a byte border: 24 pixels give
             // exactly 3 bytes.
             const uint32_t w = 8 * Pick(rng, 1, 40);
             return PerLine(lines,
                            RecordBytes(CImageProcess_Parameter_G8ToLineart{w, static_cast<uint8_t>(rng())}),
                            w, w / 8);
         }},
        {"G8ToHalftone", kStageG8ToHalftone,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = 8 * Pick(rng, 1, 40);
             CImageProcess_Parameter_G8ToHalftone p{};
             p.Pixel = w;
             p.bTableIndex = static_cast<uint8_t>(Pick(rng, 0, 20));
             return PerLine(lines, RecordBytes(p), w, w / 8);
         }},
        {"G8ToHalftone odd width", kStageG8ToHalftone,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = Pick(rng, 1, 100);
             CImageProcess_Parameter_G8ToHalftone p{};
             p.Pixel = w;
             Page s = PerLine(lines, RecordBytes(p), w, 0);
             // Here the size is that of one run of bits through all lines, not of lines padded to
             // bytes: 13 pixels by 5 lines are 65 bits, so 8 bytes. The per-line size given to
             // PerLine is 0 because this replaces it.
             s.expected = static_cast<uint64_t>(w) * lines / 8;
             s.splitIndependent = false;
             return s;
         }},
        {"G8ToErrorDiffusion flat", kStageG8ToErrorDiffusion,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = 8 * Pick(rng, 1, 40);
             Page s = PerLine(lines, RecordBytes(CImageProcess_Parameter_Pixel{w}), w, w / 8);
             // One grey value over the whole page, for which the output must not depend on the
             // cut. With 0 lines the page stays empty, and the test then makes an equally empty
             // one.
             s.page.assign(static_cast<size_t>(w) * lines, static_cast<uint8_t>(rng()));
             return s;
         }},
        {"G8ToErrorDiffusion", kStageG8ToErrorDiffusion,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = 8 * Pick(rng, 1, 40);
             Page s = PerLine(lines, RecordBytes(CImageProcess_Parameter_Pixel{w}), w, w / 8);
             // On a random page the bytes may depend on the cut, so only the whole run's size is
             // compared.
             s.splitIndependent = false;
             return s;
         }},
        {"SWGamma", kStageSWGamma,
         [](std::mt19937& rng, uint32_t lines) {
             CImageProcess_Parameter_SWGamma p{};
             p.dwBytePerPixel = Pick(rng, 1, 3);
             p.dwPixelPerLine = Pick(rng, 1, 200);
             for (auto& table : p.GammaTable)
                 for (uint8_t& v : table) v = static_cast<uint8_t>(rng());
             const uint32_t line = p.dwBytePerPixel * p.dwPixelPerLine;
             return PerLine(lines, RecordBytes(p), line, line);
         }},
        {"NearestScale", kStageNearestScale,
         [](std::mt19937& rng, uint32_t lines) { return Scaled(rng, lines, true); }},
        {"BiLinearScale", kStageBiLinearScale,
         [](std::mt19937& rng, uint32_t lines) { return Scaled(rng, lines, false); }},
        {"NearestScale by rate", kStageNearestScale,
         [](std::mt19937& rng, uint32_t lines) { return ByRate(rng, lines, true); }},
        {"BiLinearScale by rate", kStageBiLinearScale,
         [](std::mt19937& rng, uint32_t lines) { return ByRate(rng, lines, false); }},
        {"HighQualityScaleUp", kStageHighQualityScaleUp,
         [](std::mt19937& rng, uint32_t lines) {
             CImageProcess_Parameter_Scale p{};
             // Whole factors from 1 to 4, `f` across and `g` down. Each input line becomes `g`
             // lines: a source width of 10 at 24 bits with f = 3 and g = 2 reads 30 bytes and
             // gives 30 * 3 * 2 = 180. The size follows the lines really fed in, not dwSrcLength.
             const uint32_t f = Pick(rng, 1, 4), g = Pick(rng, 1, 4);
             p.dwSrcWidth = Pick(rng, 1, 100);
             p.dwDestWidth = p.dwSrcWidth * f;
             p.dwSrcLength = Pick(rng, 1, 50);
             p.dwDestLength = p.dwSrcLength * g;
             p.dwBitsPerPixel = Pick(rng, 0, 1) ? 24 : 8;
             const uint32_t bpp = p.dwBitsPerPixel / 8;
             return PerLine(lines, RecordBytes(p), p.dwSrcWidth * bpp, uint64_t{p.dwDestWidth} * bpp * g);
         }},
        {"T5YCCToC24", kStageT5YCCToC24,
         [](std::mt19937& rng, uint32_t lines) {
             // An input line holds two rows of pixels in groups of 6 bytes for 2x2 pixels, hence
             // the even width. With w = 4, 12 bytes come in and two rows of 12 bytes go out.
             const uint32_t w = 2 * Pick(rng, 1, 100);
             return PerLine(lines, RecordBytes(YccToColor(rng, w)), 3 * w, 6 * w);
         }},
        {"TolvaYCC422ToC24", kStageTolvaYCC422ToC24,
         [](std::mt19937& rng, uint32_t lines) {
             // Pixel counts groups of 4 input bytes here, each giving 6 bytes of output, so `w`
             // may be odd.
             const uint32_t w = Pick(rng, 1, 200);
             return PerLine(lines, RecordBytes(YccToColor(rng, w)), 4 * w, 6 * w);
         }},
        {"TolvaYCC422ToTrueGray", kStageTolvaYCC422ToTrueGray,
         [](std::mt19937& rng, uint32_t lines) {
             CImageProcess_Parameter_TolvaYCC422ToTrueGray p{};
             p.Pixel = Pick(rng, 1, 200);
             p.blApplyGamma = static_cast<uint8_t>(Pick(rng, 0, 1));
             for (uint8_t& v : p.GammaTable) v = static_cast<uint8_t>(rng());
             return PerLine(lines, RecordBytes(p), 4 * p.Pixel, 2 * p.Pixel);
         }},
        {"C24ToT5YCC", kStageC24ToT5YCC,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = 2 * Pick(rng, 1, 100);
             // The stage takes lines in pairs, so an odd last line is left out of the expected
             // size just as the test leaves it out of the page: 7 lines count as 6.
             Page s = PerLine(lines / 2 * 2,
                              RecordBytes(CImageProcess_Parameter_C24ToT5YCC{w, 0.299, 0.587, 0.114}), 3 * w,
                              3 * w / 2);
             // Blocks must hold whole pairs of lines.
             s.unit = 2;
             return s;
         }},
        {"CutImage", kStageCutImage,
         [](std::mt19937& rng, uint32_t lines) {
             CImageProcess_Parameter_CutImage p{};
             p.blColor = static_cast<uint8_t>(Pick(rng, 0, 1));
             p.blDelayCutTop = static_cast<uint8_t>(Pick(rng, 0, 1));
             p.Pixel = Pick(rng, 1, 200);
             p.dwCutLeft = Pick(rng, 0, p.Pixel - 1);
             // The right cut is drawn from what the left one leaves, so at least one pixel
             // remains: of 10 pixels with 7 cut on the left, at most 2 go on the right.
             p.dwCutRight = Pick(rng, 0, p.Pixel - 1 - p.dwCutLeft);
             p.dwCutTop = Pick(rng, 0, 12);
             const uint32_t unit = p.blColor ? 3 : 1;
             const uint32_t kept = (p.Pixel - p.dwCutLeft - p.dwCutRight) * unit;
             // The comparison keeps the unsigned subtraction from wrapping when the cut is taller
             // than the page. The size expected is the same with blDelayCutTop on or off.
             return PerLine(lines > p.dwCutTop ? lines - p.dwCutTop : 0, RecordBytes(p), p.Pixel * unit,
                            kept);
         }},
        {"LineDifference", kStageLineDifference,
         [](std::mt19937& rng, uint32_t lines) {
             // Draws inside braces are evaluated from left to right, which plain function
             // arguments don't guarantee, so the fields get their values in a fixed order.
             CImageProcess_Parameter_LineDifference p{Pick(rng, 1, 100),
                                                      {Pick(rng, 0, 9), Pick(rng, 0, 9), Pick(rng, 0, 9)}};
             // The largest of the three skips sets how many lines are lost: skips of 2, 0 and 5 on
             // 12 lines leave 7.
             const uint32_t most = std::max({p.dwSkipLines[0], p.dwSkipLines[1], p.dwSkipLines[2]});
             return PerLine(lines > most ? lines - most : 0, RecordBytes(p), 3 * p.Pixel, 3 * p.Pixel);
         }},
        {"HorizontalMirror", kStageHorizontalMirror,
         [](std::mt19937& rng, uint32_t lines) {
             CImageProcess_Parameter_HorizontalMirror p{Pick(rng, 1, 200), Pick(rng, 1, 6)};
             const uint32_t line = p.dwPixelPerLine * p.dwBytePerPixel;
             return PerLine(lines, RecordBytes(p), line, line);
         }},
        {"LeftRightPadding", kStageLeftRightPadding,
         [](std::mt19937& rng, uint32_t lines) {
             CImageProcess_Parameter_LeftRightPadding p{Pick(rng, 1, 300), Pick(rng, 0, 40), Pick(rng, 0, 40),
                                                        static_cast<uint8_t>(rng())};
             return PerLine(lines, RecordBytes(p), p.dwSourceBytesPerLine,
                            p.dwSourceBytesPerLine + p.dwLeftPaddingBytes + p.dwRightPaddingBytes);
         }},
        {"ModifyWidth", kStageModifyWidth,
         [](std::mt19937& rng, uint32_t lines) {
             // The target width is drawn apart from the source width, so lines get cut, padded or,
             // at 0, dropped altogether.
             CImageProcess_Parameter_ModifyWidth p{Pick(rng, 1, 300), Pick(rng, 0, 300),
                                                   static_cast<uint8_t>(rng())};
             return PerLine(lines, RecordBytes(p), p.dwSrcBytesPerLine, p.dwDstBytesPerLine);
         }},
        {"QX417ColorPack", kStageQX417ColorPack,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = Pick(rng, 1, 200);
             return PerLine(lines, RecordBytes(CImageProcess_Parameter_Pixel{w}), 3 * w, 3 * w);
         }},
        {"BackgroundColorUnpack", kStageBackgroundColorUnpack,
         [](std::mt19937& rng, uint32_t lines) {
             const uint32_t w = Pick(rng, 1, 200);
             return PerLine(lines, RecordBytes(CImageProcess_Parameter_Pixel{w}), 3 * w, 3 * w);
         }},
        {"TolvaCisPack", kStageTolvaCisPack,
         [](std::mt19937& rng, uint32_t lines) {
             CImageProcess_Parameter_TolvaCisPack p{};
             p.dwResolution = Pick(rng, 0, 1) ? 600 : 300;
             // The limits keep an input line at 5160 * 12 = 61920 or 2580 * 25 = 64500 bytes at
             // most.
             p.dwPixelSize = Pick(rng, 1, p.dwResolution == 600 ? 12 : 25);
             const uint32_t raw = (p.dwResolution == 600 ? 5160 : 2580);
             p.dwLeft = Pick(rng, 0, raw);
             // The window stays inside the raw line. When dwLeft equals `raw`, it is empty and so
             // is the output expected.
             p.dwPixels = Pick(rng, 0, raw - p.dwLeft);
             p.blReverse = static_cast<uint8_t>(Pick(rng, 0, 1));
             return PerLine(lines, RecordBytes(p), raw * p.dwPixelSize, uint64_t{p.dwPixels} * p.dwPixelSize);
         }},
        {"ModelCIRgbCisPack", kStageModelCIRgbCisPack,
         [](std::mt19937& rng, uint32_t lines) {
             CImageProcess_Parameter_ModelCIRgbCisPack p{};
             p.dwPixelsPerSection = Pick(rng, 1, 300);
             p.dwBytesPerPixel = Pick(rng, 1, 3);
             // Neither value is tied to the section size, so the window may reach past the 4 *
             // dwPixelsPerSection pixels of a line. The output is still expected to hold dwPixels
             // pixels per line.
             p.dwLeft = Pick(rng, 0, 1300);
             p.dwPixels = Pick(rng, 0, 1300);
             p.blReverse = static_cast<uint8_t>(Pick(rng, 0, 1));
             p.blNotReorderSection = static_cast<uint8_t>(Pick(rng, 0, 1));
             p.blNotCutUnUsedPixels = static_cast<uint8_t>(Pick(rng, 0, 1));
             for (uint8_t* cut :
                  {&p.bCutSection0Left, &p.bCutSection0Right, &p.bCutSection1Left, &p.bCutSection1Right,
                   &p.bCutSection2Left, &p.bCutSection2Right, &p.bCutSection3Left, &p.bCutSection3Right})
                 *cut = static_cast<uint8_t>(rng());
             // The entries are drawn one by one, so a section may appear twice and another not at
             // all.
             for (uint8_t& s : p.bSectionOrder) s = static_cast<uint8_t>(Pick(rng, 0, 3));
             return PerLine(lines, RecordBytes(p), 4 * p.dwPixelsPerSection * p.dwBytesPerPixel,
                            uint64_t{p.dwPixels} * p.dwBytesPerPixel);
         }},
    };
    return cases;
}

// Runs each case 30 times, once with the page in one piece and once in random blocks, and compares
// as much as the case's flags allow.
TEST(StageRandom, EveryStageOverRandomPagesAndCuts) {
    // A fixed seed lets a failing round come back on the next run.
    std::mt19937 rng(20261217);
    for (const RandomCase& c : Cases()) {
        for (int round = 0; round < 30; ++round) {
            const uint32_t lines = Pick(rng, 0, 40);
            Page s = c.make(rng, lines);
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round) + " lines " +
                         std::to_string(lines) + " line bytes " + std::to_string(s.lineBytes));
            // The page is shortened to whole units: 7 lines with a unit of 2 make 3 units and 6
            // lines.
            const uint32_t units = lines / s.unit;
            const uint32_t pageLines = units * s.unit;
            if (s.page.empty()) s.page = RandomBytes(rng, static_cast<size_t>(pageLines) * s.lineBytes);
            std::vector<uint32_t> blocks = RandomBlocks(rng, units);
            // The cut is drawn in units and then turned into lines, so no block splits a unit.
            for (uint32_t& b : blocks) b *= s.unit;
            const StageResult whole = RunStage(c.id, s.record, s.page, s.lineBytes);
            const StageResult cut = RunStage(c.id, s.record, s.page, s.lineBytes, blocks);
            // A failure here ends the whole test and not just the round, since the comparisons
            // below mean nothing without both runs.
            ASSERT_TRUE(whole.initialized && cut.initialized) << whole.error;
            ASSERT_EQ(cut.error, 0);
            EXPECT_EQ(whole.output.size(), s.expected);
            if (s.splitIndependent || s.sizeIndependent) {
                EXPECT_EQ(cut.output.size(), s.expected);
            }
            if (s.splitIndependent) {
                EXPECT_EQ(cut.output, whole.output);
            }
        }
    }
}

}  // namespace

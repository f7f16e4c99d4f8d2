// Whole pages through ds_recognize: the lines found against the truth line boxes, their text against
// the truth beside tesseract's lines on the same page, and the reading order of one-column pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "EngineTestSupport.h"
#include "OcrTestPages.h"
#include "PageMatch.h"
#include "ReadingSupport.h"
#include "StringFormat.h"

namespace {

using pages::Box;
using pages::FoundLine;
using pages::Glyph;
using pages::IoU;
using pages::Matched;

// The fields must agree with the keywords: mode=gray8 goes with input 8 and mode=rgb8 with 24,
// which the test asserts, and columns=2 with columns 2, since only one-column pages are held to a
// reading order.
struct PageCase {
    const char* name;
    std::string keywords;
    bool chinese;
    int columns;
    int input;  // 8 or 24: caller rows; 0: JPEG file
};

TEST(PageLayoutCheck, LinesFoundReadAndOrdered) {
    const std::string common = "dpi=300 offset=0x0 margin=0.4 ";
    const std::vector<PageCase> pages = {
        {"Latin one column 11 pt, title, gray rows",
         common + "size=5x3.2 doc=5x3.2 text=latin font=DejaVuSans:11 title=1 lines=8 mode=gray8", false, 1,
         8},
        {"Latin one column 20 pt, JPEG",
         common + "size=6x3 doc=6x3 text=latin font=DejaVuSans:20 lines=5 mode=gray8 seed=4", false, 1, 0},
        {"Latin one column 9 pt, colour rows",
         common + "size=6x3 doc=6x3 text=latin font=DejaVuSans:9 lines=12 mode=rgb8 seed=23", false, 1, 24},
        {"Chinese one column 22 pt, JPEG",
         common + "size=6x3 doc=6x3 text=chinese font=WenQuanYiZenHei:22 lines=4 mode=gray8 seed=22", true, 1,
         0},
        {"Chinese one column 12 pt, gray rows",
         common + "size=5x3 doc=5x3 text=chinese font=WenQuanYiZenHei:12 lines=6 mode=gray8 seed=3", true, 1,
         8},
        {"Chinese one column 16 pt, colour rows",
         common + "size=5x3 doc=5x3 text=chinese font=WenQuanYiZenHei:16 lines=5 mode=rgb8 seed=8", true, 1,
         24},
        {"Chinese two columns 10 pt, JPEG",
         common +
             "size=6x3 doc=6x3 text=chinese font=WenQuanYiZenHei:10 columns=2 lines=14 mode=gray8 seed=6",
         true, 2, 0},
        {"Latin two columns 14 pt, colour rows",
         common + "size=6x4 doc=6x4 text=latin font=DejaVuSans:14 columns=2 lines=14 mode=rgb8 seed=334",
         false, 2, 24},
        {"Latin two columns 20 pt, JPEG",
         common + "size=6x4 doc=6x4 text=latin font=DejaVuSans:20 columns=2 lines=14 mode=gray8 seed=316",
         false, 2, 0},
        {"Chinese two columns 20 pt, title, gray rows",
         common +
             "size=6x4 doc=6x4 text=chinese font=WenQuanYiZenHei:20 columns=2 title=1 lines=14 mode=gray8 "
             "seed=317",
         true, 2, 8},
    };
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    for (const PageCase& c : pages) {
        SCOPED_TRACE(c.name);
        const std::string pnm = dir.file("page.pnm");
        std::vector<reading::Line> truth;
        const PnmImage image = reading::RenderPage(c.keywords, pnm, &truth);
        ASSERT_GT(image.width, 0);
        ASSERT_GE(truth.size(), 3u);
        std::string page_file = pnm;
        // The path chosen here also goes to tesseract below, so with a JPEG both readers work from
        // the same compressed picture, and with caller rows tesseract reads the uncompressed page
        // they were copied from.
        if (c.input == 0) {
            page_file = dir.file("page.jpg");
            ASSERT_TRUE(RunTool("cjpeg -quality 90 '" + pnm + "' > '" + page_file + "'"));
            ASSERT_EQ(ds_load_image_file(page_file.c_str(), 0), 0);
        } else {
            PnmImage rows_of = image;
            ASSERT_EQ(image.kind == '6' ? 24 : 8, c.input);
            // Rows are padded to a multiple of four and then by four bytes more, so the stride is
            // greater than the row in every case: 1501 bytes round up to 1504 and become 1508. An
            // intake that worked out the stride from the width would shear the page.
            const long line_bytes = (image.RowBytes() + 3) / 4 * 4 + 4;
            const std::vector<unsigned char> rows = CallerRows(rows_of, line_bytes);
            ASSERT_EQ(
                ds_set_image_data(rows.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                  c.input, static_cast<int>(line_bytes), 0),
                0);
        }
        ASSERT_EQ(ds_recognize(), 0);
        std::vector<FoundLine> ours;
        std::vector<std::vector<OCR_CHAR>> chars;
        for (int i = 0; i < ds_get_lines_num(); ++i) {
            long l = 0, t = 0, r = 0, b = 0;
            const char* text = ds_get_line_info(i, l, t, r, b);
            ASSERT_NE(text, nullptr);
            ours.push_back(FoundLine{{double(l), double(t), double(r), double(b)}, text});
            // Count, then fill; a smaller count writes only that many.
            int count = -1;
            // A null buffer asks for the number of characters only; the -1 must be overwritten.
            ASSERT_TRUE(ds_get_line_info_ex(i, nullptr, count));
            // A character takes at least as many UTF-8 bytes as wide units, so the byte length
            // plus one is room enough, and the zero fill ends the string.
            std::vector<wchar_t> units(std::string(text).size() + 1, 0);
            ds::StringFormat::utf8towchar(units.data(), text, units.size());
            EXPECT_EQ(static_cast<size_t>(count), std::wstring(units.data()).size()) << text;
            // One record more than the line has, marked with a code that must survive: a fill that
            // ran one too far would overwrite it.
            std::vector<OCR_CHAR> filled(static_cast<size_t>(count) + 1, OCR_CHAR{-7, -7, -7, -7, 0xBEEF});
            ASSERT_TRUE(ds_get_line_info_ex(i, filled.data(), count));
            EXPECT_EQ(filled.back().code, 0xBEEF);
            // With five characters, part has five records and the call may write four, so the
            // fifth keeps its mark. A line of one character has no smaller count that still fills
            // something.
            if (count > 1) {
                std::vector<OCR_CHAR> part(static_cast<size_t>(count), OCR_CHAR{-7, -7, -7, -7, 0xBEEF});
                int fewer = count - 1;
                ASSERT_TRUE(ds_get_line_info_ex(i, part.data(), fewer));
                EXPECT_EQ(part.back().code, 0xBEEF);
                EXPECT_EQ(part[0].code, filled[0].code);
            }
            // Without the marker, chars[k] holds just the characters of ours[k]; the loops below
            // rely on the two lists running in step.
            filled.pop_back();
            chars.push_back(filled);
        }
        const std::string tsv = dir.file("tess");
        // Tesseract adds .tsv to the output base itself. Page segmentation mode 3 makes it find
        // the lines on its own, as the engine has to, which keeps the comparison even.
        ASSERT_TRUE(RunTool("tesseract '" + page_file + "' '" + tsv +
                            "' -l chi_sim+eng --psm 3 tsv > /dev/null 2>&1"));
        const std::vector<FoundLine> theirs = pages::TesseractLines(ReadFile(tsv + ".tsv"));
        const Matched m = pages::Match(truth, ours, c.chinese), t = pages::Match(truth, theirs, c.chinese);
        std::printf(
            "%s: %zu truth lines; ours %zu lines, recall %.1f %%, error rate %.2f %%; tesseract %zu lines, "
            "recall %.1f %%, error rate %.2f %%\n",
            c.name, truth.size(), ours.size(), 100 * m.recall, m.error_rate, theirs.size(), 100 * t.recall,
            t.error_rate);
        const std::string listing = pages::Listing(ours, m);
        // Recall has a fixed floor, while the error rate is measured against tesseract's: if that
        // is 1.5 %, ours may reach 3.5 %.
        EXPECT_GE(m.recall, 0.95) << listing;
        EXPECT_LE(m.error_rate, t.error_rate + 2.0) << listing;

        // Character boxes against the glyphs of the matched truth line, in reading order within a line.
        const std::vector<std::vector<Glyph>> glyphs = pages::TruthGlyphs(ReadFile(pnm + ".json"));
        // glyphs is indexed by truth line, so found line k is compared with glyphs[m.truth_of[k]];
        // a negative truth_of marks a line without a match.
        size_t boxes = 0, good = 0;
        for (size_t k = 0; k < ours.size(); ++k) {
            for (size_t j = 0; j < chars[k].size(); ++j) {
                const OCR_CHAR& ch = chars[k][j];
                // Neighbouring boxes may touch but not overlap. This stands before the skip below,
                // so it holds for spaces and for unmatched lines too.
                if (j > 0) {
                    EXPECT_GE(ch.left, chars[k][j - 1].right) << ours[k].text;
                }
                if (ch.code == ' ' || ch.code == 0x3000 || m.truth_of[k] < 0) continue;
                ++boxes;
                const Box ours_box{double(ch.left), double(ch.top), double(ch.right), double(ch.bottom)};
                double best = 0.0;
                // The same letter may occur several times in a line, so the best overlap among
                // glyphs of the same code counts. A misread character finds no glyph of its code
                // at that place, keeps 0 or a poor overlap and counts as a miss.
                for (const Glyph& g : glyphs[static_cast<size_t>(m.truth_of[k])]) {
                    if (g.code == ch.code) best = std::max(best, IoU(ours_box, g.box));
                }
                if (best >= 0.5) ++good;
            }
        }
        // Without boxes the share is 0, which fails the 0.9 bound instead of dividing by zero.
        const double share = boxes == 0 ? 0.0 : static_cast<double>(good) / static_cast<double>(boxes);
        // A matched line holds its glyphs' ink from the ascenders to the descenders (an i's dot or a
        // comma's tail apart: the layout's blocks and joined marks do not always reach them).
        size_t inked = 0, held = 0;
        for (size_t k = 0; k < ours.size(); ++k) {
            if (m.truth_of[k] < 0) continue;
            for (const Glyph& g : glyphs[static_cast<size_t>(m.truth_of[k])]) {
                ++inked;
                // One pixel of slack at either edge: a glyph from 100 to 130 is held by a line
                // from 101 to 129. The comparison adds 1 or 0.
                held += ours[k].box.y0 <= g.box.y0 + 1 && ours[k].box.y1 >= g.box.y1 - 1;
            }
        }
        std::printf("%s: %zu of %zu glyphs inside their line vertically\n", c.name, held, inked);
        EXPECT_GE(static_cast<double>(held), 0.95 * static_cast<double>(inked));
        std::printf("%s: %zu character boxes, %.1f %% at IoU >= 0.5 with their glyph\n", c.name, boxes,
                    100 * share);
        EXPECT_GE(share, 0.9);
        // The matched truth numbers must rise strictly, with unmatched lines passed over: 0, 1,
        // -1, 2 is in order, 0, 2, 1 is not, and neither is 0, 1, 1, where two found lines share a
        // truth line.
        if (c.columns == 1) {
            int last = -1;
            for (int k : m.truth_of) {
                if (k < 0) continue;
                EXPECT_GT(k, last) << "out of order\n" << listing;
                last = k;
            }
        }
    }
    ds_uninit_engine();
}

// Pages turned by ImageMagick: the skew export's slope against the turn's tangent.
TEST(PageLayoutCheck, SkewOfTurnedPages) {
    // No engine is started here: the layout pass is run on the page alone, without
    // ds_init_engine_ex.
    TempDir dir;
    const std::string pnm = dir.file("page.pgm");
    reading::RenderPage(
        "dpi=300 offset=0x0 margin=0.4 size=6x4 doc=6x4 text=latin font=DejaVuSans:11 lines=10 "
        "mode=gray8 seed=12",
        pnm, nullptr);
    // Both signs are tried, so a slope with its sign reversed fails. Even the smallest turn tells:
    // the tangent of 1 degree is 0.0175, further from zero than the tolerance of 0.01.
    for (double degrees : {1.0, -1.0, 3.0, -3.0}) {
        SCOPED_TRACE(degrees);
        const std::string turned = dir.file("turned.pgm");
        // ImageMagick turns clockwise for positive angles: the text falls to the right, a positive slope.
        ASSERT_TRUE(RunTool("convert '" + pnm + "' -background white -rotate " + std::to_string(degrees) +
                            " -depth 8 '" + turned + "'"));
        PnmImage image;
        ASSERT_TRUE(ReadPnm(turned, &image));
        ASSERT_EQ(image.kind, '5');
        const std::vector<unsigned char> rows = CallerRows(image, image.width);
        // The last argument is 0 here, where PagesStraightenedAtIntake passes 1: a page levelled
        // at intake would leave no slope to measure.
        ASSERT_EQ(ds_set_image_data(rows.data(), static_cast<int>(image.width),
                                    static_cast<int>(image.height), 8, static_cast<int>(image.width), 0),
                  0);
        ASSERT_GT(ds_run_layout(), 0);
        // The export is a slope, not an angle, hence the tangent: a turn of 3 degrees should give
        // about 0.0524.
        const double slope = ds_get_skewangle(), truth = std::tan(degrees * M_PI / 180.0);
        long l = 0, t = 0, r = 0, b = 0;
        int attrib = 0;
        EXPECT_FALSE(ds_get_layoutinfo(0, l, t, r, b, attrib)) << "a found slope empties the layout lines";
        std::printf("turned %+.0f degrees: slope %.4f, truth %.4f\n", degrees, slope, truth);
        EXPECT_NEAR(slope, truth, 0.01);
    }
}

}  // namespace

namespace {

using reading::ReadPage;
using reading::SetGrayPage;

// The turned page also stays at out, where the slight case below picks it up for its JPEG. When
// the command fails the image comes back unfilled, which the width checks in the loops below
// catch.
PnmImage Turned(const std::string& page, double degrees, const std::string& out) {
    PnmImage image;
    // ImageMagick turns clockwise for positive angles: the text then falls to the right.
    if (RunTool("convert '" + page + "' -background white -rotate " + std::to_string(degrees) +
                " -depth 8 '" + out + "'"))
        ReadPnm(out, &image);
    return image;
}

}  // namespace

// Turned pages measured and straightened at intake (a narrow page: the word-line bands of a wide one
// merge beyond about 1.5 degrees): the angle against the turn, the text read from the
// straightened page against the upright page's.
TEST(PageLayoutCheck, PagesStraightenedAtIntake) {
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    const std::string pnm = dir.file("page.pgm");
    std::vector<reading::Line> truth;
    reading::RenderPage(
        "dpi=300 offset=0x0 margin=0.3 size=2x5 doc=2x5 text=latin font=DejaVuSans:11 lines=14 mode=gray8 "
        "seed=5",
        pnm, &truth);
    std::string all;
    for (const reading::Line& l : truth) all += l.text + "\n";
    PnmImage upright;
    ASSERT_TRUE(ReadPnm(pnm, &upright));
    // The upright page goes through the same straightening intake, and its angle must be exactly 0
    // and not merely small: a page under the threshold is left unturned.
    ASSERT_EQ(SetGrayPage(upright, 1), 0);
    EXPECT_EQ(ds_get_skew_angle(), 0.0);
    // The reader's own mistakes on this type are in base already, so the bound in the loop, base
    // plus one point, measures only what the turn and the straightening cost.
    const double base = reading::ErrorRate(all, ReadPage(), false);
    std::printf("upright: error rate %.2f %%\n", base);
    for (double degrees : {1.0, -1.5, 2.0, -3.0, 4.0, -5.0}) {
        SCOPED_TRACE(degrees);
        const PnmImage image = Turned(pnm, degrees, dir.file("turned.pgm"));
        ASSERT_GT(image.width, 0);
        ASSERT_EQ(SetGrayPage(image, 1), 0);
        // The engine's angle has the opposite sign to ImageMagick's and is in radians: a clockwise
        // turn of 2 degrees should be measured as about -0.0349.
        const double angle = ds_get_skew_angle(), want = -degrees * M_PI / 180.0;
        const double rate = reading::ErrorRate(all, ReadPage(), false);
        std::printf("turned %+.1f degrees: measured %+.3f degrees, error rate %.2f %%\n", degrees,
                    angle * 180.0 / M_PI, rate);
        EXPECT_NEAR(angle, want, 0.3 * M_PI / 180.0);
        EXPECT_LE(rate, base + 1.0);
    }

    // 0.015 rad lies between the two intake thresholds: caller rows are straightened, a file is not.
    const PnmImage slight = Turned(pnm, 0.015 * 180.0 / M_PI, dir.file("slight.pgm"));
    ASSERT_EQ(SetGrayPage(slight, 1), 0);
    EXPECT_NEAR(ds_get_skew_angle(), -0.015, 0.004);
    const std::string jpeg = dir.file("slight.jpg");
    ASSERT_TRUE(RunTool("cjpeg -quality 95 '" + dir.file("slight.pgm") + "' > '" + jpeg + "'"));
    ASSERT_EQ(ds_load_image_file(jpeg.c_str(), 1), 0);
    EXPECT_EQ(ds_get_skew_angle(), 0.0);

    // Large type is measured from its own characters. Chinese at 48 pt: the boxes of its glyphs' parts
    // end at different heights, and the fit through them leaned this page by 0.8 degree.
    struct Large {
        const char* keywords;
        double degrees;  // clockwise, as ImageMagick turns
        // In degrees, and tighter than the 0.3 degree of the loop above: a lean of 0.8 degree lies
        // far outside 0.15.
        double tolerance;
    };
    const Large larges[] = {
        {"dpi=300 offset=0x0 margin=0.4 size=6x4 doc=6x4 text=latin font=DejaVuSans:36 lines=3 mode=gray8 "
         "seed=7",
         3.0, 0.1},
        {"dpi=300 offset=0x0 margin=0.4 size=6x3.4 doc=6x3.4 text=chinese font=WenQuanYiZenHei:48 lines=3 "
         "mode=gray8 seed=64",
         3.0, 0.15},
    };
    for (const Large& l : larges) {
        SCOPED_TRACE(l.keywords);
        const std::string large = dir.file("large.pgm");
        reading::RenderPage(l.keywords, large, nullptr);
        const PnmImage big = Turned(large, l.degrees, dir.file("large-turned.pgm"));
        ASSERT_GT(big.width, 0);
        ASSERT_EQ(SetGrayPage(big, 1), 0);
        EXPECT_NEAR(ds_get_skew_angle() * 180.0 / M_PI, -l.degrees, l.tolerance);
    }
    ds_uninit_engine();
}

namespace {

// Character boxes of an upright page and of one turned by 2 degrees, read through the interface: in the
// engine's straightened page, on its glyphs (the truth's glyphs taken into that page), and back on the
// caller's glyphs when mapped with ds_get_skew_angle as the application maps them.
TEST(PageLayoutCheck, CharacterBoxesInTheStraightenedPage) {
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    for (const double degrees : {0.0, 2.0}) {
        SCOPED_TRACE(degrees);
        const std::string pnm = dir.file("page.pgm");
        // The renderer turns this page itself, so the glyph boxes in its JSON follow the turn,
        // which those of a page turned afterwards by ImageMagick would not. The sheet is 0.4 inch
        // wider and higher than the document, leaving 0.2 inch on each side for the turned
        // corners.
        const PnmImage image = reading::RenderPage(
            "dpi=300 size=5.4x3.4 doc=5x3 offset=0.2x0.2 margin=0.4 background=255 angle=" +
                std::to_string(degrees) + " text=latin font=DejaVuSans:12 lines=6 mode=gray8 seed=21",
            pnm, nullptr);
        ASSERT_GT(image.width, 0);
        ASSERT_EQ(reading::SetGrayPage(image, 1), 0);
        ASSERT_EQ(ds_recognize(), 0);
        const double angle = ds_get_skew_angle();
        // A level page must give exactly 0. For the turned one the size of the angle is checked
        // and not its sign; a wrong sign would show in the mapped boxes below.
        if (degrees == 0.0)
            EXPECT_EQ(angle, 0.0);
        else
            EXPECT_NEAR(std::fabs(angle), degrees * M_PI / 180.0, 0.1 * M_PI / 180.0);
        std::vector<pages::CharBox> handed, mapped;
        for (int i = 0; i < ds_get_lines_num(); ++i) {
            int count = 0;
            ASSERT_TRUE(ds_get_line_info_ex(i, nullptr, count));
            std::vector<OCR_CHAR> chars(static_cast<size_t>(count));
            ASSERT_TRUE(ds_get_line_info_ex(i, chars.data(), count));
            for (const OCR_CHAR& c : chars) {
                handed.push_back(
                    {c.code, {double(c.left), double(c.top), double(c.right), double(c.bottom)}});
                const OCR_CHAR m = pages::OnCallerPage(c, angle, image.width, image.height);
                mapped.push_back(
                    {m.code, {double(m.left), double(m.top), double(m.right), double(m.bottom)}});
            }
        }
        const std::vector<std::vector<Glyph>> glyphs = pages::TruthGlyphs(ReadFile(pnm + ".json"));
        // The truth is copied before it is carried into the straightened page, because the
        // untouched glyphs are needed for the two comparisons on the caller's page.
        std::vector<std::vector<Glyph>> straightened = glyphs;
        for (std::vector<Glyph>& line : straightened)
            for (Glyph& g : line) g.box = pages::OnStraightenedPage(g.box, angle, image.width, image.height);
        size_t counted = 0;
        const double inEngine = pages::GlyphShare(handed, straightened, &counted),
                     onCaller = pages::GlyphShare(mapped, glyphs),
                     asHanded = pages::GlyphShare(handed, glyphs);
        std::printf(
            "turned %.0f degrees: %zu boxes, %.1f %% on the straightened page's glyphs, %.1f %% on the "
            "caller's once mapped, %.1f %% on the caller's as handed out\n",
            degrees, counted, 100 * inEngine, 100 * onCaller, 100 * asHanded);
        ASSERT_GT(counted, 100u);
        EXPECT_GE(inEngine, 0.9);
        EXPECT_GE(onCaller, 0.9);
        // On the level page the two pages coincide and the unmapped boxes fit as well, so only the
        // turned one can show that the mapping is needed.
        if (degrees != 0.0) {
            EXPECT_LT(asHanded, 0.5) << "the boxes are in the engine's page, not the caller's";
        }
    }
    ds_uninit_engine();
}

}  // namespace

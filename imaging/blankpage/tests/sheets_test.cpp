// The blank-page decision on generated sheets as a feeder hands them over, at the backend's default
// threshold: a sheet with something a person reads is never blank, the blank sheets a scanner sees are.
// Each row is a sheet that the decision once judged wrongly, or that a rule too eager to find blanks would,
// named for what it needed.
#include <gtest/gtest.h>

#include <string>

#include "BlankSheets.h"

namespace {

struct SheetCase {
    const char* name;
    int dpi;
    bool colour;
    const char* size;
    const char* keywords;
    bool blank;
};

class GeneratedSheets : public ::testing::TestWithParam<SheetCase> {};

TEST_P(GeneratedSheets, ContentKeptBlanksFound) {
    const SheetCase& c = GetParam();
    blanksheets::Sheet s;
    s.dpi = c.dpi;
    s.colour = c.colour;
    s.blank = c.blank;
    s.keywords = c.keywords;
    ASSERT_EQ(blanksheets::Render(&s, c.size), "");
    EXPECT_EQ(blanksheets::Decide(s, 50), c.blank) << c.keywords;
}

INSTANTIATE_TEST_SUITE_P(
    Feeder, GeneratedSheets,
    ::testing::Values(
        // Rows of source samples at 241 or more no longer hide text on bright paper with its noise.
        SheetCase{"two_lines_paper_236_noise_3", 300, false, "a5",
                  "doc=a5 offset=0x0 paper=236 papernoise=3 text=latin lines=2 seed=5", false},
        SheetCase{"stamp_paper_236_noise_3", 200, false, "a5",
                  "doc=a5 offset=0x0 paper=236 papernoise=3 stamp=1 seed=819", false},
        // A pencil line gives few points spread thin: its stroke keeps the page.
        SheetCase{"pencil_colour_paper_200", 200, true, "a5",
                  "doc=a5 offset=0x0 paper=200 papernoise=2 pencil=1 pencildepth=60 seed=684", false},
        // Small clusters of a small page at 600 dpi: the stroke, and the density unrounded.
        SheetCase{"two_lines_600_small_page", 600, false, "3x4",
                  "doc=3x4 offset=0x0 paper=200 papernoise=4 text=latin lines=2 seed=185", false},
        // Paper without noise is one spike of the histogram, the paper itself.
        SheetCase{"two_lines_paper_245_noise_0", 200, false, "a5",
                  "doc=a5 offset=0x0 paper=245 papernoise=0 text=latin lines=2 seed=736", false},
        SheetCase{"plain_paper_220_noise_0", 200, true, "a5",
                  "doc=a5 offset=0x0 paper=220 papernoise=0 seed=23", true},
        // A page number 8 mm above the foot lies inside 4 % of the long side.
        SheetCase{
            "number_near_the_foot", 200, false, "a5",
            "doc=a5 offset=0x0 paper=250 papernoise=4 text=latin lines=0 number=4 margin=0.3 ink=40 seed=178",
            false},
        // Bright paper is gray paper, judged by its clusters, not by its point count alone.
        SheetCase{"specks_paper_245", 200, false, "a5",
                  "doc=a5 offset=0x0 paper=245 papernoise=2 specks=40 seed=678", true},
        // Punch holes show the backing, dark or light.
        SheetCase{"holes_dark_backing", 200, false, "a5",
                  "doc=a5 offset=0x0 paper=220 papernoise=1 holes=2 background=20 seed=749", true},
        SheetCase{"holes_dark_backing_colour", 200, true, "a5",
                  "doc=a5 offset=0x0 paper=236 papernoise=1 holes=2 background=20 seed=810", true},
        SheetCase{"holes_light_backing", 200, false, "a5",
                  "doc=a5 offset=0x0 paper=200 papernoise=0 holes=3 background=250 seed=247", true},
        SheetCase{
            "all_blank_kinds", 200, false, "a5",
            "doc=a5 offset=0x0 paper=220 papernoise=2 texture=3 bleed=14 specks=40 holes=2 background=20 "
            "rim=lb,3mm,ramp seed=590",
            true},
        // Noise-free paper, which the level stage cuts out as a spike, under many points: a photo, a form or
        // gray waves is content, not bare paper texture (on the backing or filling the sheet).
        SheetCase{"photo_and_text_on_backing", 200, false, "8.5x11.7",
                  "background=30 doc=a4 offset=0.07x0.2 photo=1x1,6x4 text=latin lines=10 seed=16", false},
        SheetCase{"photo_and_text_colour", 200, true, "a5",
                  "doc=a5 offset=0x0 paper=235 photo=0.6x0.6,4x3 text=latin lines=10 seed=16", false},
        SheetCase{"form_and_three_lines", 200, false, "a5",
                  "doc=a5 offset=0x0 paper=235 form=table formcolor=red text=latin lines=3 seed=16", false},
        SheetCase{"gray_waves", 200, false, "a5", "doc=a5 offset=0x0 paper=235 sines=0.5x0.5,4x6 seed=16",
                  false},
        // At 600 dpi: specks that bleed-through and texture join into one trace are no stroke, and a punch
        // hole is paper in the darkest map too.
        SheetCase{"specks_on_bleed_through_600", 600, false, "a5",
                  "doc=a5 offset=0x0 paper=250 papernoise=2 texture=3 bleed=14 specks=40 seed=553", true},
        SheetCase{
            "all_blank_kinds_colour_600", 600, true, "a5",
            "doc=a5 offset=0x0 paper=236 papernoise=3 texture=3 bleed=14 specks=40 holes=2 background=20 "
            "rim=lb,3mm,ramp seed=158",
            true},
        // A soft photo filling the sheet gives no point at all: its paper is not flat (one where the fill
        // took the photo's darker part for a dark backing, one on a light-backing scanner).
        SheetCase{"soft_photo_filling_the_sheet", 200, false, "a5",
                  "doc=a5 offset=0x0 photo=page papernoise=2 seed=7", false},
        SheetCase{"soft_photo_filling_the_sheet_colour", 300, true, "a5",
                  "doc=a5 offset=0x0 photo=page papernoise=2 seed=5", false},
        SheetCase{"soft_photo_partly_filled_as_backing", 200, false, "a5",
                  "doc=a5 offset=0x0 photo=page papernoise=2 seed=2", false},
        SheetCase{"soft_photo_light_backing", 200, false, "a5",
                  "background=250 doc=a5 offset=0x0 photo=page papernoise=2 seed=1", false},
        // Colours of one gray level, and a photo of little contrast on noise-free paper.
        SheetCase{"soft_photo_of_one_gray_level", 300, true, "a5",
                  "doc=a5 offset=0x0 paper=200 papernoise=3 photo=page seed=458", false},
        SheetCase{"soft_photo_low_contrast", 300, false, "a4",
                  "doc=a4 offset=0x0 paper=245 papernoise=0 photo=page seed=842", false},
        // A blank A5 sheet on an A4 window stays blank whatever the backing: the filled backing, its border
        // and a light backing the fill left are not the paper.
        SheetCase{"a5_sheet_on_dark_backing", 200, false, "8.5x11.7",
                  "background=30 doc=a5 offset=1.2x2.5 angle=-0.5 papernoise=2 seed=18", true},
        SheetCase{"a5_sheet_on_dark_backing_texture_colour", 200, true, "8.5x11.7",
                  "background=30 doc=a5 offset=1.2x2.5 angle=-0.5 paper=236 papernoise=2 texture=3 seed=32",
                  true},
        SheetCase{"a5_sheet_on_light_backing_filled", 200, false, "8.5x11.7",
                  "background=250 doc=a5 offset=1.2x2.5 angle=-0.5 paper=200 papernoise=1 seed=71", true},
        SheetCase{"a5_sheet_on_light_backing_left", 200, true, "8.5x11.7",
                  "background=250 doc=a5 offset=1.2x2.5 angle=-0.5 paper=236 papernoise=0 seed=100", true},
        // The sheet's border, rim and punch holes lie on the backing of the window, not at the page's edge:
        // holes are found from the sheet's border, the backing the fill left gives no points, and no stroke
        // runs along the sheet's border.
        SheetCase{"a5_sheet_holes_on_dark_backing", 200, false, "8.5x11.7",
                  "background=20 doc=a5 offset=1.2x2.5 angle=-0.5 paper=220 papernoise=1 holes=2 seed=749",
                  true},
        SheetCase{"a5_sheet_bleed_on_dark_backing", 200, false, "8.5x11.7",
                  "background=20 doc=a5 offset=1.2x2.5 angle=-0.5 paper=220 papernoise=2 bleed=14 seed=5",
                  true},
        SheetCase{
            "a5_sheet_rim_on_light_backing", 200, false, "8.5x11.7",
            "background=250 doc=a5 offset=1.2x2.5 angle=-0.5 paper=236 papernoise=3 rim=lrtb,3mm,dark seed=3",
            true},
        SheetCase{"a5_sheet_all_blank_kinds_dark_backing", 200, true, "8.5x11.7",
                  "background=20 doc=a5 offset=1.2x2.5 angle=-0.5 paper=245 papernoise=1 texture=3 bleed=14 "
                  "specks=40 holes=2 rim=lb,3mm,ramp seed=251",
                  true},
        SheetCase{"a5_sheet_all_blank_kinds_light_backing", 200, true, "8.5x11.7",
                  "background=250 doc=a5 offset=1.2x2.5 angle=-0.5 paper=220 papernoise=2 texture=3 bleed=14 "
                  "specks=40 holes=2 rim=lb,3mm,ramp seed=590",
                  true},
        // What lies near that border is still read: a page number 8 mm above the sheet's foot, a pencil line.
        SheetCase{"a5_sheet_number_on_dark_backing", 200, false, "8.5x11.7",
                  "background=20 doc=a5 offset=1.2x2.5 angle=-0.5 paper=250 papernoise=4 text=latin lines=0 "
                  "number=4 margin=0.3 ink=40 seed=178",
                  false},
        SheetCase{
            "a5_sheet_pencil_on_light_backing", 200, true, "8.5x11.7",
            "background=250 doc=a5 offset=1.2x2.5 angle=-0.5 paper=200 papernoise=2 pencil=1 pencildepth=60 "
            "seed=684",
            false},
        // Noise-free paper of the backing's own level is one spike over most of the page: the paper, not a
        // backing to fill around the stamp.
        SheetCase{"a5_sheet_stamp_on_paper_of_the_backing_level", 200, true, "8.5x11.7",
                  "background=250 doc=a5 offset=1.2x2.5 angle=-0.5 paper=250 papernoise=0 stamp=1 seed=857",
                  false},
        // Neither a dark edge nor bleed-through is a stroke.
        SheetCase{"dark_edge", 200, false, "a5",
                  "doc=a5 offset=0x0 paper=236 papernoise=3 rim=lrtb,3mm,dark seed=3", true},
        SheetCase{"bleed_through", 200, false, "a5",
                  "doc=a5 offset=0x0 paper=236 papernoise=3 bleed=14 seed=4", true}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace

// Orientation through the engine as a caller uses it: auto-rotate set before the start, pages turned by
// quarter and half turns handed in as rows, ds_get_image_direction and the text read from the righted
// page against the upright page's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "EngineTestSupport.h"
#include "OcrTestPages.h"
#include "ReadingSupport.h"

namespace {

using reading::ReadPage;
using reading::SetGrayPage;

// The keywords describe the page to draw; chinese is handed to the error rate together with the
// two texts.
struct OrientationPage {
    const char* name;
    std::string keywords;
    bool chinese;
};

TEST(OrientationCheck, TurnedPagesAreRighted) {
    // The trailing space matters, as each page appends its own keywords directly.
    const std::string common = "dpi=300 offset=0x0 margin=0.3 mode=gray8 ";
    const std::vector<OrientationPage> pages = {
        {"Latin 12 pt", common + "size=4x3 doc=4x3 text=latin font=DejaVuSans:12 lines=7 seed=41", false},
        {"Latin 10 pt", common + "size=4x3 doc=4x3 text=latin font=DejaVuSans:10 lines=9 seed=42", false},
        {"Chinese 14 pt",
         common + "size=5x3.5 doc=5x3.5 text=chinese font=WenQuanYiZenHei:14 lines=8 seed=43", true},
        {"Chinese 12 pt", common + "size=4x3 doc=4x3 text=chinese font=WenQuanYiZenHei:12 lines=7 seed=44",
         true},
    };
    // ImageMagick turns clockwise; the option that rights the page turns it back.
    struct Turn {
        int degrees;
        int option;
    };
    // The option equals the clockwise quarter turns still missing from a full circle: (360 - 90) /
    // 90 = 3 for a page turned by 90, and 1 for 270.
    const std::vector<Turn> turns = {{90, 3}, {180, 2}, {270, 1}};
    ds_set_auto_rotate(true);
    CaptureStdout([] { ASSERT_EQ(ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr), 0); });
    TempDir dir;
    for (const OrientationPage& p : pages) {
        SCOPED_TRACE(p.name);
        const std::string pnm = dir.file("page.pgm");
        std::vector<reading::Line> truth;
        const PnmImage upright = reading::RenderPage(p.keywords, pnm, &truth);
        // A page with hardly any text would make the error rates below meaningless.
        ASSERT_GE(truth.size(), 5u);
        std::string all;
        for (const reading::Line& l : truth) all += l.text + "\n";
        ASSERT_EQ(SetGrayPage(upright, 1), 0);
        // The upright page's own error rate is the yardstick, so misreadings that have nothing to
        // do with turning do not count against the turned pages.
        const double base = reading::ErrorRate(all, ReadPage(), p.chinese);
        EXPECT_EQ(ds_get_image_direction(), 0);
        std::printf("%s upright: direction %d, error rate %.2f %%\n", p.name, ds_get_image_direction(), base);
        for (const Turn& t : turns) {
            SCOPED_TRACE(t.degrees);
            const std::string turned = dir.file("turned.pgm");
            // The rendered file itself is turned, not drawn anew, so the text stays the same as in
            // truth. Quarter turns swap width and height, which is why the size is read back from
            // the new file.
            ASSERT_TRUE(RunTool("convert '" + pnm + "' -rotate " + std::to_string(t.degrees) + " -depth 8 '" +
                                turned + "'"));
            PnmImage image;
            ASSERT_TRUE(ReadPnm(turned, &image));
            // ReadPage and the direction getter take no page argument and refer to the page set
            // last, so this has to come before both.
            ASSERT_EQ(SetGrayPage(image, 1), 0);
            const double rate = reading::ErrorRate(all, ReadPage(), p.chinese);
            std::printf("%s turned %d: skew %.4f rad, direction %d (want %d), error rate %.2f %%\n", p.name,
                        t.degrees, ds_get_skew_angle(), ds_get_image_direction(), t.option, rate);
            EXPECT_EQ(ds_get_image_direction(), t.option);
            // The margin is one percentage point: with 0.50 % upright, a turned page may reach
            // 1.50 %.
            EXPECT_LE(rate, base + 1.0);
        }
    }
    ds_uninit_engine();
    // The setting is global to the process, so it is switched off again for whatever runs next.
    ds_set_auto_rotate(false);
}

}  // namespace

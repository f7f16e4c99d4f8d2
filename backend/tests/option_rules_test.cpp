// Option rules that python3-sane cannot reach on the virtual scanner: the busy rule, long paper,
// halftones, the flatbed, and the derived settings kept in adv_setting.
#include <gtest/gtest.h>

#include "TestHandle.h"

namespace {

// Lengths of the test device in fixed-point millimetres (x 65536, rounded to whole numbers): feeder 2480 x
// 4200, flatbed 2550 x 3508 in 1/300 inch.
constexpr SANE_Word kFeederWidth = 13760812;    // 8.2667 inch = 209.97333 mm
// The product is 355.6 x 65536 = 23304601.6, kept as 23304602. The tests compare for equality, so
// a length rounded the other way would fail them.
constexpr SANE_Word kFeederLength = 23304602;   // 14 inch = 355.6 mm
constexpr SANE_Word kFlatbedWidth = 14149222;   // 8.5 inch = 215.9 mm
constexpr SANE_Word kFlatbedLength = 19464891;  // 11.6933 inch = 297.01067 mm
constexpr SANE_Word k200Inch = 332922880;       // 5080 mm
constexpr SANE_Word k100Inch = 166461440;       // 2540 mm
constexpr SANE_Word k50Inch = 83230720;         // 1270 mm

// While `scanning` is set, a set is answered with GOOD and dropped, and the other calls made here
// get DEVICE_BUSY. Once the flag is cleared, the same kinds of call go through the usual checks of
// option, action and value.
TEST(OptionRules, WhileScanningSetsAreIgnoredAndReadsAreBusy) {
    TestHandle h(true);
    h.Open();
    h.s->scanning = SANE_TRUE;
    char text[32] = "Lineart";
    // Starts at 99 so that the 0 expected below proves that an ignored set still writes the info
    // word.
    SANE_Int info = 99;
    EXPECT_EQ(ControlOption(h.s, OPT_MODE, SANE_ACTION_SET_VALUE, text, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(info, 0);
    // Both the derived mode and the option's own string are checked, since a set that got halfway
    // would change just one of them.
    EXPECT_EQ(h.s->c_mode, HV_TRUECOLOR);
    EXPECT_STREQ(h.s->val[OPT_MODE].s, "Color");
    SANE_Word word = 0;
    EXPECT_EQ(ControlOption(h.s, OPT_RESOLUTION, SANE_ACTION_GET_VALUE, &word, nullptr),
              SANE_STATUS_DEVICE_BUSY);
    EXPECT_EQ(ControlOption(h.s, OPT_RESOLUTION, SANE_ACTION_SET_AUTO, nullptr, nullptr),
              SANE_STATUS_DEVICE_BUSY);
    // Action 7 is refused with INVAL in the table below once the scan is over. Busy here therefore
    // shows that the scanning test comes before the check of the action.
    EXPECT_EQ(ControlOption(h.s, 200, 7, nullptr, nullptr), SANE_STATUS_DEVICE_BUSY);
    h.s->scanning = SANE_FALSE;

    const struct {
        SANE_Int option;
        int action;
        SANE_Status status;
    } rows[] = {
        {NUM_OPTIONS, SANE_ACTION_GET_VALUE, SANE_STATUS_INVAL},
        {NUM_OPTIONS, SANE_ACTION_SET_VALUE, SANE_STATUS_INVAL},
        {-1, SANE_ACTION_SET_VALUE, SANE_STATUS_INVAL},
        {OPT_AUTO_ORIENTATION_MODE, SANE_ACTION_GET_VALUE, SANE_STATUS_INVAL},  // inactive
        {OPT_RESOLUTION, SANE_ACTION_SET_AUTO, SANE_STATUS_GOOD},
        {OPT_RESOLUTION, 7, SANE_STATUS_INVAL},  // no such action
        {OPT_RESOLUTION, -1, SANE_STATUS_INVAL},
        {OPT_MODE_GROUP, SANE_ACTION_GET_VALUE, SANE_STATUS_GOOD},
        {OPT_MODE_GROUP, SANE_ACTION_SET_VALUE, SANE_STATUS_INVAL},
        {OPT_RESOLUTION, SANE_ACTION_GET_VALUE, SANE_STATUS_GOOD},
    };
    // All rows share `word`, and the last one reads the resolution, so the check after the loop
    // sees 300. A row added behind it that writes `word` would break that check.
    for (const auto& r : rows) {
        EXPECT_EQ(ControlOption(h.s, r.option, r.action, &word, nullptr), r.status)
            << "option " << r.option << " action " << r.action;
    }
    EXPECT_EQ(word, 300);
    // Reading needs somewhere to put the value, so a null pointer is refused even for a valid,
    // active option.
    EXPECT_EQ(ControlOption(h.s, OPT_RESOLUTION, SANE_ACTION_GET_VALUE, nullptr, nullptr), SANE_STATUS_INVAL);
}

// A number outside its range or off its step is no error: the set returns GOOD, stores the nearest
// allowed value, writes it back into the caller's variable and reports SANE_INFO_INEXACT.
// Resolution is a plain integer, while brightness, contrast and the scan area are fixed point, so
// 101 % is given as 101 * 65536.
TEST(OptionRules, ValuesOutsideTheConstraintAreFittedAndHandedBack) {
    TestHandle h(true);
    h.Open();
    const struct {
        int option;
        SANE_Word given, kept;
    } rows[] = {
        {OPT_RESOLUTION, 601, 600},
        {OPT_RESOLUTION, 74, 75},
        {OPT_BRIGHTNESS, 101 * 65536, 100 * 65536},
        {OPT_BRIGHTNESS, -101 * 65536, -100 * 65536},
        {OPT_BRIGHTNESS, 3303014, 50 * 65536},  // 50.4 % to the step of 1 %
        {OPT_CONTRAST, 101 * 65536, 100 * 65536},
        {OPT_CONTRAST, -101 * 65536, -100 * 65536},
        {OPT_TL_X, 14149877, kFeederWidth},      // 215.91 mm
        {OPT_TL_X, -655, 0},                     // -0.01 mm
        {OPT_BR_X, kFeederWidth, kFeederWidth},  // the range's own maximum is kept as it is
        {OPT_RESOLUTION, 300, 300},
    };
    for (const auto& r : rows) {
        // A copy is passed because the call overwrites it with the fitted value, and the row's
        // `given` is still needed for the comparison below.
        SANE_Word word = r.given;
        SANE_Int info = 0;
        ASSERT_EQ(ControlOption(h.s, r.option, SANE_ACTION_SET_VALUE, &word, &info), SANE_STATUS_GOOD);
        EXPECT_EQ(h.s->val[r.option].w, r.kept) << "option " << r.option << " = " << r.given;
        EXPECT_EQ(word, r.kept) << "option " << r.option << " = " << r.given;
        // Only the INEXACT bit is compared, as a set may also report that options or parameters
        // have to be reloaded.
        EXPECT_EQ(info & SANE_INFO_INEXACT, r.given == r.kept ? 0 : SANE_INFO_INEXACT)
            << "option " << r.option << " = " << r.given;
    }
    SANE_Word table[256];
    // An identity table with one entry above 255 and one below 0. Each bad entry is clamped by
    // itself, in the caller's table and in the stored one.
    for (int k = 0; k < 256; ++k) table[k] = k;
    table[3] = 256;
    table[4] = -1;
    SANE_Int info = 0;
    ASSERT_EQ(ControlOption(h.s, OPT_GAMMA_VECTOR_G, SANE_ACTION_SET_VALUE, table, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(info & SANE_INFO_INEXACT, SANE_INFO_INEXACT);
    EXPECT_EQ(table[3], 255);
    EXPECT_EQ(table[4], 0);
    // The green table is stored at index 2 of gamma_table; index 0 holds the table of
    // OPT_GAMMA_VECTOR, as DerivedSettings shows.
    EXPECT_EQ(h.s->gamma_table[2][3], 255);
    EXPECT_EQ(h.s->gamma_table[2][4], 0);
    // A neighbour that was in range passes through unchanged.
    EXPECT_EQ(h.s->gamma_table[2][5], 5);
}

// A value the constraint cannot fit (a bool other than 0 or 1, a name not in the list) is refused and the
// option keeps its value.
TEST(OptionRules, ValuesTheConstraintRefusesLeaveTheOption) {
    TestHandle h(true);
    h.Open();
    // The option is put in a known state first, so that a refused 2 or -1 that was stored anyway,
    // or turned into false, shows up after the loop.
    h.Set(OPT_CENTER_ALIGNMENT, SANE_TRUE);
    const struct {
        int option;
        SANE_Word word;
        const char* text;  // a string option's value, else the word is given
    } rows[] = {
        {OPT_CENTER_ALIGNMENT, 2, nullptr},
        {OPT_CENTER_ALIGNMENT, -1, nullptr},
        {OPT_MODE, 0, "Sepia"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.option);
        SANE_Word word = r.word;
        char text[64] = {};
        // At most 63 characters are copied into a zeroed buffer of 64, so the text always ends in
        // a zero byte.
        if (r.text != nullptr) std::strncpy(text, r.text, sizeof text - 1);
        void* value = r.text != nullptr ? static_cast<void*>(text) : static_cast<void*>(&word);
        SANE_Int info = 0;
        EXPECT_EQ(ControlOption(h.s, r.option, SANE_ACTION_SET_VALUE, value, &info), SANE_STATUS_INVAL);
        EXPECT_EQ(info, 0);
        // A refused value is not written back, unlike a fitted one.
        EXPECT_EQ(word, r.word);
    }
    EXPECT_EQ(h.s->val[OPT_CENTER_ALIGNMENT].w, SANE_TRUE);
    // The derived field is checked next to the option value, because a refusal must leave both
    // alone.
    EXPECT_EQ(h.s->bCenterAlignment, 1);
    EXPECT_STREQ(h.s->val[OPT_MODE].s, "Color");
}

// Tables a frontend set are the job's curve until the options are built anew: a session opened after it
// starts from the default curve again.
TEST(OptionRules, TablesSetInAnEarlierSessionNoLongerApply) {
    SANE_Word table[256];
    for (int k = 0; k < 256; ++k) table[k] = 255 - k;
    // The two options raise different flags, one for the single table and one for the colour
    // tables, so each gets its own run.
    for (const int option : {OPT_GAMMA_VECTOR, OPT_GAMMA_VECTOR_R}) {
        SCOPED_TRACE(option);
        TestHandle h(true);
        h.Open();
        ASSERT_EQ(ControlOption(h.s, option, SANE_ACTION_SET_VALUE, table, nullptr), SANE_STATUS_GOOD);
        // The flags are globals, not fields of the handle, so they outlive the session that set
        // them unless something resets them. Which of the two is raised depends on the option,
        // hence the "or".
        EXPECT_EQ(g_bAPSetGamma || g_bAPSetRGBGamma, 1);
        // The first handle is still open here, so the flags are cleared by setting up the second
        // session and not by closing the first.
        TestHandle next(true);
        next.Open();
        EXPECT_EQ(g_bAPSetGamma, 0);
        EXPECT_EQ(g_bAPSetRGBGamma, 0);
    }
}

// The entry used is the one with the lowest resolution that is not below the chosen one, and its
// line count divided by its own resolution gives the length. At 400 dpi that is the 600 dpi entry:
// 30000 / 600 = 50 inches, or 1270 mm. At 100 dpi it is the 200 dpi entry: 40000 / 200 = 200
// inches.
TEST(OptionRules, LongPaperTakesTheTableEntryForTheResolution) {
    // 40000 lines at 200 dpi, 30000 at 300 and 600 dpi: 200, 100 and 50 inches
    LONGPAGELENGTHINDEX table[] = {{0, 20, 40000}, {0, 30, 30000}, {0, 60, 30000}};
    const struct {
        int res;
        SANE_Word max;
    } rows[] = {{400, k50Inch}, {100, k200Inch}, {300, k100Inch}, {200, k200Inch}, {600, k50Inch}};
    for (const auto& r : rows) {
        TestHandle h(true);
        h.s->bSupportLongPageScan = 1;
        // The count has to match the three entries copied below, and both are in place before
        // Open, which sets up the session's options.
        h.s->newAbility.LongPageLengthIndex = 3;
        h.s->pLongPageIndex = static_cast<LONGPAGELENGTHINDEX*>(std::calloc(1, sizeof table));
        std::memcpy(h.s->pLongPageIndex, table, sizeof table);
        h.Open();
        h.Set(OPT_RESOLUTION, r.res);
        // In SANE's info word 2 asks the frontend to reload the options and 4 to reload the
        // parameters. Long paper changes the range of the lengths as well as the page size, so
        // both are due.
        EXPECT_EQ(h.Set(OPT_LONG_PAPER_SCAN, SANE_TRUE) & 6, 6);
        EXPECT_EQ(h.s->hw->y_range.max, r.max) << r.res;
        // The bottom edge follows the new maximum; the user need not raise it after switching long
        // paper on.
        EXPECT_EQ(h.s->val[OPT_BR_Y].w, r.max);
        EXPECT_EQ(h.s->bEnableLongPage, 1);
        // The resolution re-reads the table while long paper is on.
        EXPECT_EQ(h.Set(OPT_RESOLUTION, 600), 6);
        EXPECT_EQ(h.s->hw->y_range.max, k50Inch);
        // Switching off brings back the feeder's normal maximum and pulls the bottom edge, which
        // stood at 50 inches, down to 14 inches with it.
        h.Set(OPT_LONG_PAPER_SCAN, SANE_FALSE);
        EXPECT_EQ(h.s->hw->y_range.max, kFeederLength);
        EXPECT_EQ(h.s->val[OPT_BR_Y].w, kFeederLength);
        EXPECT_EQ(h.s->bEnableLongPage, 0);
    }
    // The classic interface has one length in 1/300 inch.
    TestHandle c(false);
    c.s->bSupportLongPageScan = 1;
    // 30000 / 300 = 100 inches, with no dependence on the chosen resolution.
    c.s->dwLongPageLength = 30000;
    c.Open();
    c.Set(OPT_LONG_PAPER_SCAN, SANE_TRUE);
    EXPECT_EQ(c.s->hw->y_range.max, k100Inch);
}

// The chosen name decides the stored method number and whether the method has a value to set.
// Halftone 5 and Halftone 7 both give method 6, while Halftone 2 gives 3.
TEST(OptionRules, BinarizationMethodsAndTheirValue) {
    TestHandle h(true);
    // Raised before Open so that the names up to Halftone 7 used below are on offer.
    h.s->newAbility.HalftoneNum = 8;
    h.Open();
    h.Set(OPT_MODE, "Lineart");
    const struct {
        const char* name;
        uint8_t method;
        bool valueSettable;
    } rows[] = {{"Halftone 7", 6, false}, {"Halftone 5", 6, false},      {"Halftone 2", 3, false},
                {"Diffusion", 7, false},  {"Fixed Processing", 1, true}, {"Dynamic Threshold", 0, true}};
    // The order of the rows matters: Dynamic Threshold comes last and is still selected when the
    // value is set after the loop.
    for (const auto& r : rows) {
        h.Set(OPT_BINARIZATION, r.name);
        EXPECT_EQ(h.s->adv_setting.BW.Binarization, r.method) << r.name;
        EXPECT_EQ((h.s->opt[OPT_BINARIZATION_SETTING_1].cap & SANE_CAP_SOFT_SELECT) != 0, r.valueSettable)
            << r.name;
    }
    // One option serves two methods. With Dynamic Threshold its value goes to Sensitivity, with
    // Fixed Processing to Threshold.
    h.Set(OPT_BINARIZATION_SETTING_1, 7);
    EXPECT_EQ(h.s->adv_setting.BW.Sensitivity, 7);
    h.Set(OPT_BINARIZATION, "Fixed Processing");
    // Changing the method does not carry the 7 over; the threshold stands at 128 until it is set.
    EXPECT_EQ(h.s->adv_setting.BW.Threshold, 128);
    h.Set(OPT_BINARIZATION_SETTING_1, 200);
    EXPECT_EQ(h.s->adv_setting.BW.Threshold, 200);
    // Setting the threshold to 200 leaves the sensitivity of the other method as it was.
    EXPECT_EQ(h.s->adv_setting.BW.Sensitivity, 7);
}

// The source decides the largest scan area and which options can be set. An edge beyond the new
// maximum is lowered to it, while an edge within it stays, even when the range grows.
TEST(OptionRules, FlatbedLowersTheAreaAndLocksFeederOptions) {
    TestHandle h(true);
    h.Open();
    EXPECT_EQ(h.s->val[OPT_BR_X].w, kFeederWidth);
    EXPECT_EQ(h.s->val[OPT_BR_Y].w, kFeederLength);
    EXPECT_EQ(h.Set(OPT_SOURCE, "Flatbed"), 6);
    EXPECT_EQ(h.s->hw->x_range.max, kFlatbedWidth);
    EXPECT_EQ(h.s->hw->y_range.max, kFlatbedLength);
    EXPECT_EQ(h.s->val[OPT_BR_Y].w, kFlatbedLength);
    EXPECT_EQ(h.s->val[OPT_BR_X].w, kFeederWidth);  // the flatbed is wider
    for (int option : {OPT_CACHE_MODE, OPT_CACHE_MODE_SETTING_1, OPT_CACHE_MODE_SETTING_2,
                       OPT_CENTER_ALIGNMENT, OPT_LONG_PAPER_SCAN, OPT_AUTO_SCAN_SOURCE_SETTING}) {
        EXPECT_EQ(h.s->opt[option].cap & SANE_CAP_SOFT_SELECT, 0) << option;
    }
    // Automatic may use either source, so each range takes the larger value: the width of the
    // flatbed, 215.9 mm, and the length of the feeder, 355.6 mm.
    h.Set(OPT_SOURCE, "Automatic");
    EXPECT_EQ(h.s->hw->x_range.max, kFlatbedWidth);
    EXPECT_EQ(h.s->hw->y_range.max, kFeederLength);
    EXPECT_NE(h.s->opt[OPT_AUTO_SCAN_SOURCE_SETTING].cap & SANE_CAP_SOFT_SELECT, 0);
    EXPECT_NE(h.s->opt[OPT_CENTER_ALIGNMENT].cap & SANE_CAP_SOFT_SELECT, 0);
    // Memory size with the default on keeps the value locked.
    EXPECT_EQ(h.s->opt[OPT_CACHE_MODE_SETTING_2].cap & SANE_CAP_SOFT_SELECT, 0);
    // This width is only within range while the flatbed's maximum applies, so it has to be set
    // before the source goes back to the feeder.
    h.Set(OPT_BR_X, kFlatbedWidth);
    h.Set(OPT_SOURCE, "ADF Front");
    EXPECT_EQ(h.s->hw->x_range.max, kFeederWidth);
    EXPECT_EQ(h.s->val[OPT_BR_X].w, kFeederWidth);  // lowered to the feeder's width
}

// One handle is used throughout and later steps build on earlier ones, so the order of the sets is
// part of the test.
TEST(OptionRules, DerivedSettings) {
    TestHandle h(true);
    h.Open();
    EXPECT_EQ(match_color_mode(h.s->hw, "Infrared"), HV_GRAYSCALE);
    EXPECT_EQ(match_color_mode(h.s->hw, "Lineart"), HV_THRESHOLDED);

    h.Set(OPT_SPLIT_IMAGE, "Vertical");
    EXPECT_EQ(h.s->adv_setting.SplitImage, HV_SPLIT_IMAGE_VERTICAL);
    h.Set(OPT_MULTISTREAM_LIST, "Color + BW");
    EXPECT_EQ(h.s->adv_setting.MultistreamListMode, HV_MULTISTREAM_Color_BW);
    // Leaving colour drops the "Color + BW" choice, so a list that suits gray has to be chosen
    // after the mode, as is done next.
    h.Set(OPT_MODE, "Gray");
    EXPECT_EQ(h.s->adv_setting.MultistreamListMode, HV_MULTISTREAM_NONE);
    EXPECT_EQ(h.s->adv_setting.MultistreamColorType, 1);
    h.Set(OPT_MULTISTREAM_LIST, "Gray + BW");
    EXPECT_EQ(h.s->adv_setting.MultistreamListMode, HV_MULTISTREAM_Gray_BW);
    h.Set(OPT_GRAY_TYPE, "Normal");
    EXPECT_EQ(h.s->adv_setting.Gray.GrayQuality, 2);
    h.Set(OPT_BG_PROCESS, "Smooth");
    h.Set(OPT_BG_PROCESS_SENSITIVITY, 3);
    h.Set(OPT_BG_PROCESS_SETTING, "Moire");
    // The three background fields are checked after all three sets, so a set that overwrote its
    // neighbour would be noticed.
    EXPECT_EQ(h.s->adv_setting.BackgroundProcess.BGProcess, HV_BG_PROCESS_MODE_SMOOTH);
    EXPECT_EQ(h.s->adv_setting.BackgroundProcess.Sensitivity, 3);
    EXPECT_EQ(h.s->adv_setting.BackgroundProcess.Mode, 1);
    h.Set(OPT_CENTER_ALIGNMENT, SANE_FALSE);
    EXPECT_EQ(h.s->bCenterAlignment, 0);
    // The flags are shared by all sessions in the process. They are zeroed here so that the values
    // checked below can only come from the set that follows.
    g_bAPSetGamma = g_bAPSetRGBGamma = 0;
    SANE_Word table[256];
    for (int i = 0; i < 256; ++i) table[i] = 255 - i;
    EXPECT_EQ(ControlOption(h.s, OPT_GAMMA_VECTOR, SANE_ACTION_SET_VALUE, table, nullptr), SANE_STATUS_GOOD);
    // The table is inverted, so entry 0 must read 255; an untouched identity table would read 0.
    EXPECT_EQ(h.s->gamma_table[0][0], 255);
    EXPECT_EQ(g_bAPSetGamma, 1);
    EXPECT_EQ(g_bAPSetRGBGamma, 0);

    // Automatic colour per side, by source and the automatic source setting.
    const struct {
        const char* source;
        const char* autoSetting;
        int front, back;
    } sides[] = {{"ADF Front", "ADF Duplex", 1, 0},
                 {"ADF Duplex", "ADF Duplex", 1, 1},
                 {"Flatbed", "ADF Duplex", 1, 0},
                 {"Automatic", "ADF Duplex", 1, 1},
                 {"Automatic", "ADF Front", 1, 0}};
    // The mode is set once, before the loop. Each change of source must then work out the two
    // sides again by itself.
    h.Set(OPT_MODE, "Auto Detection");
    for (const auto& r : sides) {
        h.Set(OPT_SOURCE, r.source);
        // The automatic source setting is locked while the flatbed is chosen, so it is set only
        // with the source it belongs to. In the other rows `autoSetting` just appears in the
        // messages.
        if (std::strcmp(r.source, "Automatic") == 0) h.Set(OPT_AUTO_SCAN_SOURCE_SETTING, r.autoSetting);
        EXPECT_EQ(h.s->adv_setting.FrontAutoColorDetection, r.front) << r.source << " " << r.autoSetting;
        EXPECT_EQ(h.s->adv_setting.BackAutoColorDetection, r.back) << r.source << " " << r.autoSetting;
    }
    h.Set(OPT_MODE, "Color");
    EXPECT_EQ(h.s->adv_setting.FrontAutoColorDetection + h.s->adv_setting.BackAutoColorDetection, 0);
}

}  // namespace

// The decisions before the scan parameter records (source, multistream, pixel boundary, drop-out)
// and sane_get_parameters. Expected values are worked out by hand from the device of TestHandle.
#include <gtest/gtest.h>

#include <vector>

#include "ScanRecordFakes.h"
#include "ScanRecords.h"
#include "ScanRoad.h"
#include "TestHandle.h"

namespace {

// Paper counts as present on an HV driver when the sensor call returns 0 and the byte is exactly
// 1, so 0 and 3 both fall back to the flatbed, and so does the error -2023. A classic driver needs
// a result of 1 and byte 3. Duplex comes out only when the setting asks for it and
// g_bSupportDuplex is 1; with the flag at 0 the same setting gives HV_ADF.
TEST(ScanDecisions, AutomaticSourceFollowsThePaperCheck) {
    g_Lld.HVSensorStatus = FakeSensorStatus;
    g_Lld.GetADFStatus = FakeAdfStatus;
    const struct {
        bool hv;
        long sensorResult;
        CL_BOOL adfResult;
        BYTE byte;
        const char* autoSetting;
        int duplex;
        source_mode expected;
    } rows[] = {
        {true, 0, 0, 1, "ADF Duplex", 1, HV_ADF_DUPLEX},  {true, 0, 0, 1, "ADF Front", 1, HV_ADF},
        {true, 0, 0, 1, "ADF Duplex", 0, HV_ADF},         {true, 0, 0, 0, "ADF Duplex", 1, HV_NORMAL},
        {true, 0, 0, 3, "ADF Duplex", 1, HV_NORMAL},      {true, -2023, 0, 1, "ADF Duplex", 1, HV_NORMAL},
        {false, 0, 1, 3, "ADF Duplex", 1, HV_ADF_DUPLEX}, {false, 0, 1, 2, "ADF Front", 1, HV_NORMAL},
        {false, 0, 0, 1, "ADF Front", 1, HV_NORMAL},
    };
    for (const auto& r : rows) {
        // A new handle for each row, because the source option and its automatic setting are
        // stored in it.
        TestHandle h(r.hv);
        h.Open();
        h.Set(OPT_SOURCE, "Automatic");
        h.Set(OPT_AUTO_SCAN_SOURCE_SETTING, r.autoSetting);
        g_bSupportDuplex = r.duplex;
        gSensorResult = r.sensorResult;
        gAdfResult = r.adfResult;
        gSensorByte = r.byte;
        EXPECT_EQ(GetActualSourceMode(h.s), r.expected)
            << (r.hv ? "HV" : "classic") << " byte " << int(r.byte) << " " << r.autoSetting;
    }
    // Other sources are kept as they are, and a flatbed never centres.
    TestHandle h(true);
    h.Open();
    // HV_ADF_REAR is not the automatic source, so no sensor is asked and the mode comes back
    // unchanged. Centring is 1 here without being set in the test, so the 0 below is due to the
    // flatbed alone.
    h.s->source_mode = HV_ADF_REAR;
    EXPECT_EQ(GetActualSourceMode(h.s), HV_ADF_REAR);
    EXPECT_EQ(GetActualCenterAlignmentMode(h.s), 1);
    h.s->source_mode = HV_NORMAL;
    EXPECT_EQ(GetActualCenterAlignmentMode(h.s), 0);
    // The entry table is global, so the fakes are taken out again before another test can reach
    // them.
    g_Lld.HVSensorStatus = nullptr;
    g_Lld.GetADFStatus = nullptr;
}

// An HV driver without the sensor entry has no paper check: the entry of a classic driver that
// was bound before (and may be unloaded by now) is never called in its place.
TEST(ScanDecisions, AnHvDriverWithoutTheSensorEntryAsksNoOtherInterface) {
    // Static, because a lambda that becomes a plain function pointer cannot capture a local. The
    // reset below keeps the count right when the test is repeated in one process.
    static int adfCalls = 0;
    adfCalls = 0;
    g_Lld.HVSensorStatus = nullptr;
    g_Lld.GetADFStatus = [](uint8_t* status) -> CL_BOOL {
        ++adfCalls;
        *status = 3;
        // Result 1 with byte 3 is what a classic driver reports for loaded paper. A wrong call
        // would therefore turn the expected HV_NORMAL into HV_ADF_DUPLEX as well as raise the
        // count.
        return 1;
    };
    TestHandle h(true);
    h.Open();
    h.Set(OPT_SOURCE, "Automatic");
    h.Set(OPT_AUTO_SCAN_SOURCE_SETTING, "ADF Duplex");
    g_bSupportDuplex = 1;
    EXPECT_EQ(GetActualSourceMode(h.s), HV_NORMAL);
    EXPECT_EQ(adfCalls, 0);
    g_Lld.GetADFStatus = nullptr;
}

// Each front bit has its rear bit one place higher, and duplex is the two together. Automatic
// detection with list 2 gives 0x14 in front, 0x28 at the rear and 0x3C for both. A list adds
// streams to the one of the mode: gray with list 1 is 0x04 + 0x01, colour with list 4 is 0x10 +
// 0x04 + 0x01. An unknown mode gives 0.
TEST(ScanDecisions, MultistreamMaskByModeListAndSide) {
    const struct {
        color_mode mode;
        uint8_t list;
        uint8_t front, rear, duplex;
    } rows[] = {
        {HV_THRESHOLDED, 0, 0x01, 0x02, 0x03}, {HV_GRAYSCALE, 0, 0x04, 0x08, 0x0C},
        {HV_GRAYSCALE, 1, 0x05, 0x0A, 0x0F},   {HV_TRUECOLOR, 0, 0x10, 0x20, 0x30},
        {HV_TRUECOLOR, 1, 0x10, 0x20, 0x30},   {HV_AUTO_DETECTION, 2, 0x14, 0x28, 0x3C},
        {HV_TRUECOLOR, 3, 0x11, 0x22, 0x33},   {HV_TRUECOLOR, 4, 0x15, 0x2A, 0x3F},
        {HV_COLOR_MODE_LAST, 0, 0, 0, 0},
    };
    // One handle serves all rows, so the mask must be built anew on each call. If bits were only
    // added, the last row would still show the 0x3F of the row before.
    TestHandle h(true);
    h.Open();
    for (const auto& r : rows) {
        h.s->c_mode = r.mode;
        h.s->adv_setting.MultistreamListMode = r.list;
        const struct {
            source_mode source;
            uint8_t mask;
        } sides[] = {{HV_NORMAL, r.front},
                     {HV_TRANSPARENT, r.front},
                     {HV_ADF, r.front},
                     {HV_ADF_REAR, r.rear},
                     {HV_ADF_DUPLEX, r.duplex}};
        for (const auto& side : sides) {
            h.s->source_mode = side.source;
            InitMultiStreamInternalMode(h.s);
            EXPECT_EQ(h.s->adv_setting.MultistreamInternal, side.mask)
                << "mode " << r.mode << " list " << int(r.list) << " source " << side.source;
        }
    }
}

// A mask other than 0 decides before c_mode does: true colour with mask 0x0F takes the gray
// multiple 4, and gray with mask 0x20 takes the colour multiple 16. The device mode follows the
// mask too, so true colour with mask 0 still yields HV_GRAYSCALE. The mask must be set before
// GetIPColorMode is asked.
TEST(ScanDecisions, PixelBoundaryAndDeviceColourMode) {
    TestHandle h(true);
    h.Open();
    h.s->newAbility.GrayPixelBound = 4;
    h.s->newAbility.ColorPixelBound = 16;
    const struct {
        color_mode mode;
        uint8_t mask;
        uint8_t boundary;
        color_mode device;
    } rows[] = {
        {HV_GRAYSCALE, 0, 4, HV_GRAYSCALE},     {HV_THRESHOLDED, 0, 32, HV_GRAYSCALE},
        {HV_TRUECOLOR, 0, 16, HV_GRAYSCALE},    {HV_THRESHOLDED, 0x03, 4, HV_GRAYSCALE},
        {HV_TRUECOLOR, 0x0F, 4, HV_GRAYSCALE},  {HV_GRAYSCALE, 0x20, 16, HV_TRUECOLOR},
        {HV_GRAYSCALE, 0x40, 16, HV_GRAYSCALE}, {HV_GRAYSCALE, 0x80, 16, HV_GRAYSCALE},
    };
    for (const auto& r : rows) {
        h.s->c_mode = r.mode;
        h.s->adv_setting.MultistreamInternal = r.mask;
        EXPECT_EQ(get_pixel_boundary(h.s), r.boundary) << "mode " << r.mode << " mask " << int(r.mask);
        EXPECT_EQ(GetIPColorMode(h.s), r.device) << "mode " << r.mode << " mask " << int(r.mask);
    }
    // With the flag off the multiple comes from ability_ex. It is set to 2 so that it differs from
    // the 4 still held in newAbility.
    g_bNewHvApi = 0;
    h.s->ability_ex.GrayPixelBound = 2;
    h.s->c_mode = HV_GRAYSCALE;
    h.s->adv_setting.MultistreamInternal = 0;
    EXPECT_EQ(get_pixel_boundary(h.s), 2);
}

TEST(ScanDecisions, DropoutModeIsTheListIndex) {
    TestHandle h(true);
    h.Open();
    h.Set(OPT_MODE, "Gray");
    const char* names[] = {"No color dropout", "Red", "Green", "Blue"};
    for (int i = 0; i < 4; ++i) {
        h.Set(OPT_COLORDROPOUT, names[i]);
        EXPECT_EQ(GetColorDropoutMode(h.s), i) << names[i];
    }
    // The option string is on the heap, so the old one is freed and the new one made with strdup.
    // Writing it directly brings in a name outside the list, which must give the LAST value and no
    // index.
    std::free(h.s->val[OPT_COLORDROPOUT].s);
    h.s->val[OPT_COLORDROPOUT].s = strdup("Purple");
    EXPECT_EQ(GetColorDropoutMode(h.s), HV_DROPOUT_MODE_LAST);
}

TEST(GetParameters, PackedLinesByMode) {
    const struct {
        const char* mode;
        SANE_Word brX;
        uint8_t lineartBound;
        SANE_Frame format;
        int depth, pixels, bytesPerLine;
    } rows[] = {
        // 1700 pixels at 300 dpi (143.934 mm) cut to a multiple of 32
        {"Lineart", 655 * 14405, 32, SANE_FRAME_GRAY, 1, 1696, 212},
        // black and white is scanned gray: a lineart multiple of 1 leaves the gray multiple of 32
        {"Lineart", 655 * 14405, 1, SANE_FRAME_GRAY, 1, 1696, 212},
        {"Gray", 655 * 14405, 32, SANE_FRAME_GRAY, 8, 1696, 1696},
        {"Color", 655 * 14405, 32, SANE_FRAME_RGB, 8, 1696, 3 * 1696},
        {"Auto Detection", 655 * 14405, 32, SANE_FRAME_RGB, 8, 1696, 3 * 1696},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        TestHandle h(true);
        // The two Lineart rows differ only in this multiple, yet both expect 1696 = 53 * 32
        // pixels. At 1 bit that is 1696 / 8 = 212 bytes.
        h.s->newAbility.LineartPixelBound = r.lineartBound;
        h.s->newAbility.GrayPixelBound = h.s->newAbility.ColorPixelBound = 32;
        h.Open();
        h.Set(OPT_MODE, r.mode);
        h.Set(OPT_TL_Y, kMm10);  // 118 lines at 300 dpi
        h.Set(OPT_BR_X, r.brX);
        h.Set(OPT_BR_Y, kMm149_918);
        SANE_Parameters p{};
        ASSERT_EQ(GetParameters(h.s, &p), SANE_STATUS_GOOD);
        EXPECT_EQ(+p.format, r.format);
        EXPECT_EQ(+p.depth, r.depth);
        EXPECT_EQ(p.pixels_per_line, r.pixels);
        EXPECT_EQ(p.bytes_per_line, r.bytesPerLine);
        EXPECT_EQ(+p.lines, 1770 - 118);
        EXPECT_EQ(p.last_frame, SANE_TRUE);
        EXPECT_EQ(h.s->avdimen.xres, 300);
        // The result is kept in the handle as well as copied to the caller.
        EXPECT_EQ(h.s->params.bytes_per_line, r.bytesPerLine);
    }
}

// While scanning is set, params_after_ip is handed out untouched. Once it is cleared the values
// are worked out again, so 77 and 231 give way to 0 for the inverted area. That area still returns
// GOOD, whereas the scan records refuse it.
TEST(GetParameters, ScanKeepsTheProcessedPageAndBadAreasHaveNoPixels) {
    TestHandle h(true);
    h.Open();
    h.s->scanning = SANE_TRUE;
    h.s->params_after_ip.pixels_per_line = 77;
    h.s->params_after_ip.bytes_per_line = 231;
    SANE_Parameters p{};
    ASSERT_EQ(GetParameters(h.s, &p), SANE_STATUS_GOOD);
    EXPECT_EQ(p.pixels_per_line, 77);
    EXPECT_EQ(p.bytes_per_line, 231);
    h.s->scanning = SANE_FALSE;
    h.Set(OPT_TL_X, kMm199_89);
    h.Set(OPT_BR_X, kMm10);
    // A null result pointer is accepted; the values are then read from the handle. A null handle
    // is an error, as is an unknown colour mode.
    ASSERT_EQ(GetParameters(h.s, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(h.s->params_after_ip.pixels_per_line, 0);
    EXPECT_EQ(h.s->params_after_ip.bytes_per_line, 0);
    h.s->c_mode = HV_COLOR_MODE_LAST;
    EXPECT_EQ(GetParameters(h.s, &p), SANE_STATUS_INVAL);
    EXPECT_EQ(GetParameters(nullptr, &p), SANE_STATUS_INVAL);
}

}  // namespace

// The option says how much data a blank page may hold; the library's threshold says how sensitive it is.
TEST(ScanDecisions, BlankThresholdRunsAgainstTheOption) {
    // The threshold is 100 minus the option, with the option first held to 0..100: 70 gives 30, -5
    // counts as 0 and gives 100, 130 counts as 100 and gives 0.
    const struct {
        SANE_Word option;
        int library;
    } cases[] = {{0, 100}, {1, 99}, {50, 50}, {70, 30}, {100, 0}, {-5, 100}, {130, 0}};
    for (const auto& c : cases) EXPECT_EQ(BlankThresholdOf(c.option), c.library) << c.option;
}

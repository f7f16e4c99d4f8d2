// The continuous step's checks, flag word, edge-fill rule and result mapping; the output geometry, the
// region-of-interest borders and the dark-border cut on small made-up records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "PlantedFile.h"
#include "TempDir.h"
#include "crop/CDCCommon.h"
#include "crop/CDCCropDeskew.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCCropDeskewContLib.h"
#include "crop/CDCCropping.h"
#include "crop/CDCInfoSettings.h"
#include "crop/CDCReadData.h"

namespace {

// A valid call; each row of the check table breaks one argument.
struct Call {
    // A 3 x 3 in colour strip at 100 dpi, evenly at level 200, with 900 bytes per line and no
    // padding.
    std::vector<uint8_t> px = std::vector<uint8_t>(300 * 300 * 3, 200);
    // Points into this record's own pixels, so a Call is changed in place and not copied: a copy
    // would go on reading the first record's buffer.
    const uint8_t* src = px.data();
    int rear = 0, firstDoc = 1, crop = 1, deskew = 1, keepShadow = 0, switchBg = 0, padded = 1, fillBad = 0;
    int64_t bits = 24, seq = 0, width = 300, height = 300, bpl = 900, xres = 100, yres = 100;
    // The outputs start at 77, so a test can tell a written 0 from a target that was never
    // touched.
    int64_t bad = 77, request = 77, dstW = 77, dstH = 77, status = 77;
    float angle = 77;
    bool nullRequest = false, nullWidth = false, nullStatus = false;
    // Runs the step on the fields between cdcRun and cdcEndRun, with the page mode argument set.
    // The null switches replace a target by a null pointer and leave the field itself at 77.
    long run() {
        cdcRun();
        const long r = cdcCropDeskewCont(
            0, 0, src, rear, 1, 0, firstDoc, crop, 0, 0, 0, 0, deskew, 0, keepShadow, switchBg, padded,
            fillBad, 0, 0, 1, 0, 0, 1, 1, bits, seq, width, height, bpl, xres, yres, 0, 300, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, &bad, &angle, nullRequest ? nullptr : &request,
            nullWidth ? nullptr : &dstW, &dstH, nullStatus ? nullptr : &status);
        cdcEndRun();
        return r;
    }
};

class ContStep : public ::testing::Test {
  protected:
    // The debug word writes its log into the temporary directory, so dir_ must be declared before
    // word_: members are built in that order and destroyed in reverse. The destructor's reset runs
    // before either goes, while the log still has a directory.
    ContStep() : word_(0x80000003, dir_.path().c_str()) { cdcResetCDC(); }
    ~ContStep() override { cdcResetCDC(); }
    std::string Log() { return ReadFile(dir_.file("DebugLog.Log")); }
    TempDir dir_;
    ScopedDebugWord word_;
};

TEST_F(ContStep, ArgumentChecksInOrderWithTheirCodes) {
    struct Row {
        const char* what;
        std::function<void(Call&)> breakIt;
        long ret;
        int64_t status;
        bool logged;
    };
    // The early rows break one argument each and fix its codes. The last three break two at once,
    // and the code returned shows which check comes first: flags, then the bit format, then the
    // sizes, then the channel code.
    const Row rows[] = {
        {"null request target", [](Call& c) { c.nullRequest = true; }, -4003, -1013, true},
        {"null source", [](Call& c) { c.src = nullptr; }, -4003, -1013, true},
        {"null width target", [](Call& c) { c.nullWidth = true; }, -4003, -1013, true},
        {"rear side 2", [](Call& c) { c.rear = 2; }, -4003, -1007, true},
        {"cropping -1 (unsigned)", [](Call& c) { c.crop = -1; }, -4003, -1007, true},
        {"padded colour 3", [](Call& c) { c.padded = 3; }, -4003, -1007, true},
        {"first doc 2", [](Call& c) { c.firstDoc = 2; }, -4003, -1007, true},
        {"16 bits", [](Call& c) { c.bits = 16; }, -4002, -1006, true},
        {"height 0", [](Call& c) { c.height = 0; }, -4003, -1007, true},
        {"bytes per line short by one", [](Call& c) { c.bpl = 899; }, -4003, -1007, true},
        {"y resolution 0", [](Call& c) { c.yres = 0; }, -4003, -1007, true},
        {"channel code 6", [](Call& c) { c.seq = 6; }, -4002, -1006, false},
        {"flag before format: rear 2 and 16 bits",
         [](Call& c) {
             c.rear = 2;
             c.bits = 16;
         },
         -4003, -1007, true},
        {"format before sizes: 16 bits and height 0",
         [](Call& c) {
             c.bits = 16;
             c.height = 0;
         },
         -4002, -1006, true},
        {"sizes before channel code",
         [](Call& c) {
             c.height = 0;
             c.seq = 6;
         },
         -4003, -1007, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The log grows from row to row, so only the text added after this point belongs to the
        // present call.
        const size_t before = Log().size();
        Call c;
        row.breakIt(c);
        // Both one-shot modes are switched on beforehand, so that the zeros read afterwards show
        // that a rejected call clears them too.
        cdcSetPageMode(1);
        cdcSetSwitchBgMode(1);
        EXPECT_EQ(c.run(), row.ret);
        EXPECT_EQ(c.status, row.status);
        const std::string log = Log().substr(before);
        EXPECT_EQ(log.find("Error!! Wrong parameters.") != std::string::npos, row.logged);
        EXPECT_EQ(log.find("cdcCheckSeries"), std::string::npos) << "the driver was called";
        EXPECT_EQ(cdcGetPageMode(), 0);
        EXPECT_EQ(cdcGetSwitchBgMode(), 0);
        EXPECT_EQ(c.dstH, 0) << "outputs written after a failed check";
        // The row with the null request target has nowhere to write, and its field still holds 77.
        if (!c.nullRequest) {
            EXPECT_EQ(c.request, 0);
        }
        EXPECT_EQ(c.angle, 0.0f);
        EXPECT_EQ(cdcDstWidth(), 0);
    }
}

// The status target is the one whose absence suppresses everything else: the other outputs keep
// their 77, no exit line is logged and the one-shot mode is not used up, whereas a null request or
// width target still gets the full exit handling.
TEST_F(ContStep, WithoutAStatusTargetNothingIsWrittenNorCleared) {
    Call c;
    c.nullStatus = true;
    const size_t before = Log().size();
    cdcSetPageMode(1);
    EXPECT_EQ(c.run(), -4003);
    EXPECT_EQ(c.dstW, 77);
    EXPECT_EQ(c.request, 77);
    EXPECT_EQ(Log().find("MSGOut", before), std::string::npos) << "no exit line";
    EXPECT_EQ(cdcGetPageMode(), 1) << "the one-shot mode stays";
}

// The even strip holds no edges. The output is then the full 300 x 300 input, and the caller sees
// plain success.
TEST_F(ContStep, APageWithoutADocumentIsTheWholeStripWithStatusZero) {
    Call c;
    cdcSetPageMode(1);
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.dstW, 300);
    EXPECT_EQ(c.dstH, 300);
    EXPECT_EQ(c.request, 0);
    EXPECT_EQ(cdcDstWidth(), 300);
    EXPECT_EQ(cdcGetPageMode(), 0);
    EXPECT_NE(Log().find("MSGOut: 0"), std::string::npos);
}

TEST(ContFlags, FlagWordsOfTheSwitches) {
    // The flag word also takes in the one-shot modes, which are shared engine state, so both are
    // cleared before the table and again at the end.
    cdcSetPageMode(0);
    cdcSetSwitchBgMode(0);
    struct Row {
        int crop, within, deskew, erode;
        int64_t flags;
    };
    // Cropping sets 0x1, deskewing 0x2 and the crop within the image 0x800000, all on top of a
    // constant 0x10000000. Erode values 1, 3, 4 and 5 share 0x1000, and the last three add a
    // further bit: 3 gives 0x1000 | 0x8000, hence 0x10009003. Values 2 and 6 add nothing.
    const Row rows[] = {
        {1, 1, 1, 0, 0x10000003},  // crop within image is dropped with deskewing
        {1, 1, 0, 0, 0x10800001}, {1, 0, 1, 2, 0x10000003}, {1, 0, 1, 1, 0x10001003},
        {1, 0, 1, 3, 0x10009003}, {1, 0, 1, 4, 0x10401003}, {1, 0, 1, 5, 0x30001003},
        {0, 1, 0, 6, 0x10000000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.erode);
        EXPECT_EQ(cdcContFlags(r.crop, r.within, r.deskew, 0, 0, 0, 0, 0, 0, r.erode, 0, 0, 0, 0), r.flags);
    }
    // The ten switches left out of the table are set together. Each adds one bit of its own, so
    // two of them sharing a bit would make the word too small.
    EXPECT_EQ(cdcContFlags(0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1),
              0x10000000 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x4000 | 0x10000 | 0x100000 | 0x200000 | 0x100);
    cdcSetPageMode(1);
    cdcSetSwitchBgMode(1);
    // With every argument at 0 the two modes alone contribute 0x8 and 0x10, the same bits that two
    // of the switches set, so either source is enough.
    EXPECT_EQ(cdcContFlags(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0x10000018) << "one-shot modes";
    cdcSetPageMode(0);
    cdcSetSwitchBgMode(0);
    EXPECT_EQ(cdcDocTypeOf(2), 0);
    EXPECT_EQ(cdcDocTypeOf(1), 1);
    EXPECT_EQ(cdcDocTypeOf(3), 3);
    EXPECT_EQ(cdcDocTypeOf(5), 1);
}

TEST(ContFlags, EdgeFillGivesWayToACropIntoTheDocument) {
    // The limit is 0.06 in * 300 = 18 pixels. The crops of 10 and 8 reach it together and the fill
    // drops by 6 to 14, while 10 and 7 make 17 and leave it at 20. A fill of 9 would drop to 3 and
    // is held at 6.
    EXPECT_EQ(cdcAdjustEdgeFill(20, -10, -8, 0.06, 300), 14);
    EXPECT_EQ(cdcAdjustEdgeFill(20, -10, -7, 0.06, 300), 20);
    EXPECT_EQ(cdcAdjustEdgeFill(20, -6, -6, 0.04, 300), 14) << "left and right reach at 12";
    EXPECT_EQ(cdcAdjustEdgeFill(6, -30, 0, 0.06, 300), 6) << "a fill not above 6 stays";
    EXPECT_EQ(cdcAdjustEdgeFill(9, -30, 0, 0.06, 300), 6) << "never below 6";
}

TEST(ContFlags, ResultMapping) {
    struct Row {
        int result;
        long ret;
        int64_t status;
        bool reset;
    };
    // In this table the negative results ask for a reset of the engine and the others do not.
    // Result 2 is the one success with a status of its own. -1, -101 and -102 have no special code
    // and share the general -4000 with -1007.
    const Row rows[] = {{2, 0, -1024, false},     {1, 0, 0, false},           {0, 0, 0, false},
                        {102, 0, 0, false},       {-2, -4003, -1007, true},   {-3, -4004, -1015, true},
                        {-4, -4002, -1014, true}, {-9, -4001, -1012, true},   {-10, -4003, -1013, true},
                        {-1, -4000, -1007, true}, {-101, -4000, -1007, true}, {-102, -4000, -1007, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.result);
        // Starts at 7, a value no row expects, so a target that was left unwritten would be
        // noticed.
        long ret = 7;
        int64_t status = 7;
        EXPECT_EQ(cdcMapResult(r.result, &ret, &status), r.reset);
        EXPECT_EQ(ret, r.ret);
        EXPECT_EQ(status, r.status);
    }
}

// Records of one analysed side, border points in input pixels.
struct Geometry {
    // The records are zeroed, so the skew angle, margin and carried rows are 0 until a test sets
    // them.
    CDCInputInfo in{};
    CDCInfo info{};
    CDCDocInfo doc{};
    CDCOutputInfo out{};
    int w = 0, h = 0;
    // Puts the top and bottom points at the middle column and the side points at the middle row.
    // With angle 0 the four border lines then enclose exactly the given box. Cropping and
    // deskewing are both on, at 300 dpi.
    Geometry(int x0, int y0, int x1, int y1) {
        in.XResolution = in.YResolution = 300;
        in.IsFirstStrip = 1;
        info.DoCrop = info.DoDeskew = 1;
        info.nBorderPos_T_X = (x0 + x1) / 2;
        info.nBorderPos_T_Y = y0;
        info.nBorderPos_B_X = (x0 + x1) / 2;
        info.nBorderPos_B_Y = y1;
        info.nBorderPos_L_X = x0;
        info.nBorderPos_L_Y = (y0 + y1) / 2;
        info.nBorderPos_R_X = x1;
        info.nBorderPos_R_Y = (y0 + y1) / 2;
    }
    int run(int rotation, int sw, int sh) {
        return cdcGetOutputImageSize(0, &in, &info, &doc, &out, rotation, sw, sh, &w, &h);
    }
};

TEST(OutputGeometry, RotationSteps) {
    // Angles reduce modulo 360 before the 45-degree steps: 405 steps as 45 does.
    const int cases[][2] = {{-90, 270}, {405, 90}, {225, 270}, {44, 0},  {45, 90}, {134, 90},
                            {135, 180}, {315, 0},  {-45, 0},   {359, 0}, {720, 0}};
    for (const auto& c : cases) EXPECT_EQ(cdcOutRotation(c[0]), c[1]) << c[0];
}

TEST(OutputGeometry, WindowsOfTheSwitches) {
    {
        SCOPED_TRACE("a quarter turn swaps the sides");
        // The box is 3000 x 2000. Only the output size is swapped by the turn; the origin stays in
        // the coordinates of the input.
        Geometry g(100, 200, 3100, 2200);
        EXPECT_EQ(g.run(90, 3300, 2500), 1);
        EXPECT_EQ(g.w, 2000);
        EXPECT_EQ(g.h, 3000);
        EXPECT_EQ(g.doc.nDocOriginX, 100);
        EXPECT_EQ(g.doc.nDocOriginY, 200);
    }
    {
        SCOPED_TRACE("crop without deskew: a small angle becomes 0");
        Geometry g(100, 200, 1100, 1700);
        g.info.DoDeskew = 0;
        // An angle this small is treated as none, both in the analysis record and in the output
        // record, so the crop window equals the upright box.
        g.info.dSkewAngleA = 0.03;
        EXPECT_EQ(g.run(0, 1300, 2000), 1);
        EXPECT_EQ(g.info.dSkewAngleA, 0.0);
        EXPECT_EQ(g.out.dOutAngleA, 0.0);
        EXPECT_EQ(g.out.CropPosX_Beg, 100);
        EXPECT_EQ(g.out.CropPosX_End, 1100);
        EXPECT_EQ(g.out.CropPosY_Beg, 200);
        EXPECT_EQ(g.out.CropPosY_End, 1700);
    }
    {
        SCOPED_TRACE("crop within the image clamps a skewed window");
        // The left border is only 10 pixels from the image edge. At 3 degrees it leans about 39
        // pixels over half the 1500 rows (750 * tan 3), so without the clamp the window would
        // begin left of column 0.
        Geometry g(10, 200, 1100, 1700);
        g.info.DoDeskew = 0;
        g.info.nDoCropWithinImage = 1;
        g.info.dSkewAngleA = 3;
        EXPECT_EQ(g.run(0, 1300, 2000), 1);
        EXPECT_EQ(g.out.CropPosX_Beg, 0);
        EXPECT_GE(g.out.CropPosY_Beg, 0);
    }
    {
        SCOPED_TRACE("a document 0.79 in wide takes the no-edge path");
        // 337 - 100 = 237 pixels is just below the minimum of 0.8 in, or 240 at 300 dpi. The
        // borders and the angle are then given up and the output is the whole strip with its 40
        // carried rows above: 2000 + 40 rows, starting at -40. The result 102 still counts as
        // success for the caller.
        Geometry g(100, 100, 337, 1000);
        g.info.dSkewAngleA = 2;
        g.in.nTopImageHeight = 40;
        EXPECT_EQ(g.run(0, 1300, 2000), 102);
        EXPECT_EQ(g.w, 1300);
        EXPECT_EQ(g.h, 2040);
        EXPECT_EQ(g.out.CropPosY_Beg, -40);
        EXPECT_EQ(g.info.IsFailedA, 1);
        EXPECT_EQ(g.info.dSkewAngleA, 0.0);
        Geometry g2(100, 100, 340, 1000);
        EXPECT_EQ(g2.run(0, 1300, 2000), 1) << "240 px passes";
    }
    {
        SCOPED_TRACE("neither switch: the strip and its carried rows");
        Geometry g(100, 200, 1100, 1700);
        g.info.DoCrop = g.info.DoDeskew = 0;
        // Carried rows lie above row 0 of the strip, hence the negative start of the window.
        g.in.nTopImageHeight = 30;
        EXPECT_EQ(g.run(0, 1300, 2000), 1);
        EXPECT_EQ(g.w, 1300);
        EXPECT_EQ(g.h, 2030);
        EXPECT_EQ(g.out.CropPosY_Beg, -30);
    }
    for (bool noEdge : {false, true}) {
        SCOPED_TRACE(noEdge ? "margin on the no-edge path" : "margin 0.04 in");
        Geometry g(100, 200, 1100, 1700);
        // 0.04 in at 300 dpi is 12 pixels on each side, so both dimensions grow by 24. On the
        // no-edge path the margin goes round the whole strip, and the window begins at -12.
        g.info.dOutMarginA = 0.04;
        g.info.IsFailedA = noEdge;
        g.run(0, 1300, 2000);
        const int64_t x0 = noEdge ? 0 : 100, x1 = noEdge ? 1300 : 1100, y0 = noEdge ? 0 : 200,
                      y1 = noEdge ? 2000 : 1700;
        EXPECT_EQ(g.out.CropPosX_Beg, x0 - 12);
        EXPECT_EQ(g.out.CropPosX_End, x1 + 12);
        EXPECT_EQ(g.out.CropPosY_Beg, y0 - 12);
        EXPECT_EQ(g.out.CropPosY_End, y1 + 12);
        EXPECT_EQ(g.w, x1 - x0 + 24);
        EXPECT_EQ(g.h, y1 - y0 + 24);
    }
}

TEST(OutputGeometry, CarrierSheetRearTakesTheFrontsSize) {
    // Instance 1 as the carrier-sheet code drives it: a 1000 x 1500 front, a 900 x 1300 rear.
    cdcResetCDC();
    // Selected before the records are fetched, so that the pointers below belong to instance 1.
    cdcSelectInstance(1);
    CDCInputInfo* in = cdcGetInputInfo();
    CDCInfo* info = cdcGetCDCInfo();
    const CDCOutputInfo* out = cdcGetOutputInfo();
    // Copies the border points of a made-up box into the engine's own records, which the
    // carrier-sheet function works on. It also switches deskewing on, so a case that needs it off
    // must clear it after this call.
    auto place = [&](int x0, int y0, int x1, int y1) {
        const Geometry g(x0, y0, x1, y1);
        in->XResolution = in->YResolution = 300;
        in->IsFirstStrip = 1;
        info->DoCrop = info->DoDeskew = 1;
        info->DoCropReferFront = 1;
        info->nBorderPos_T_X = g.info.nBorderPos_T_X;
        info->nBorderPos_T_Y = g.info.nBorderPos_T_Y;
        info->nBorderPos_B_X = g.info.nBorderPos_B_X;
        info->nBorderPos_B_Y = g.info.nBorderPos_B_Y;
        info->nBorderPos_L_X = g.info.nBorderPos_L_X;
        info->nBorderPos_L_Y = g.info.nBorderPos_L_Y;
        info->nBorderPos_R_X = g.info.nBorderPos_R_X;
        info->nBorderPos_R_Y = g.info.nBorderPos_R_Y;
    };
    int w = 0, h = 0;
    in->IsRearSide = 0;
    place(100, 200, 1100, 1700);
    // The rotation of 90 is passed but has no effect with the first argument true: the size stays
    // 1000 x 1500. That size is kept for the rear, along with the fact that it is upright.
    EXPECT_EQ(cdcGetCSOutputImageSize(true, 1300, 2000, 0, 90, &w, &h), 1);
    EXPECT_EQ(out->nOutRotate, 0) << "no rotation asked";
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 1500);
    EXPECT_EQ(out->nCSFrontOutWidth, 1000);
    EXPECT_EQ(out->nCSFrontOutHeight, 1500);
    EXPECT_EQ(out->IsCSFrontUpright, 1);
    EXPECT_EQ(out->nFrontOutWidth, 0) << "the page path's kept size is not the carrier sheet's";

    struct Row {
        const char* what;
        int terminate, rotation, w, h;
    } rows[] = {
        {"the rear takes the front's size", 0, 0, 1000, 1500},
        {"turned a quarter: the kept size turns too", 0, 90, 1500, 1000},
        {"after the terminate state its own size", 1, 0, 900, 1300},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        in->IsRearSide = 1;
        // In the terminate state the kept front size is ignored, and the rear gives its own 1050 -
        // 150 = 900 by 1550 - 250 = 1300.
        info->nCSTerminateState = r.terminate;
        place(150, 250, 1050, 1550);
        // Cleared so that a size left from the previous row cannot pass as this row's result.
        w = h = 0;
        EXPECT_EQ(cdcGetCSOutputImageSize(false, 1300, 2000, 0, r.rotation, &w, &h), 1);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(h, r.h);
        EXPECT_EQ(out->OutWidth, r.w);
        EXPECT_EQ(out->OutHeight, r.h);
        const bool turned = r.rotation == 90;
        // The window is measured on the input and does not turn with the output: for the quarter
        // turn it is 1000 wide and 1500 high while the output is 1500 x 1000.
        EXPECT_EQ(out->CropPosX_End - out->CropPosX_Beg, turned ? r.h : r.w) << "the window's end follows";
        EXPECT_EQ(out->CropPosY_End - out->CropPosY_Beg, turned ? r.w : r.h);
    }

    SCOPED_TRACE("crop within the image for the call only");
    in->IsRearSide = 0;
    place(10, 200, 1100, 1700);
    // Has to follow place, which sets this switch to 1. With deskewing on there would be no skewed
    // window to clamp, as the flag for staying within the image only counts without deskewing.
    info->DoDeskew = 0;
    info->nDoCropWithinImage = 0;
    info->dSkewAngleB = 0;
    info->dSkewAngleA = 3;
    // The fourth argument asks for the clamp. It must act on this call alone, so the field set to
    // 0 above has to be 0 again afterwards.
    EXPECT_EQ(cdcGetCSOutputImageSize(false, 1300, 2000, 1, 0, &w, &h), 1);
    EXPECT_EQ(out->CropPosX_Beg, 0) << "clamped";
    EXPECT_EQ(info->nDoCropWithinImage, 0) << "restored";
    cdcResetCDC();
}

// A W x H map and region mask of one byte per pixel.
struct RoiImage {
    int64_t W, H;
    std::vector<uint8_t> edge, roi, lum;
    // The edge map starts without marks and the luminance at paper level 200. In the region mask
    // 0xFF is kept and 0 is background.
    RoiImage(int64_t w, int64_t h) : W(w), H(h), edge(w * h, 0), roi(w * h, 0xFF), lum(w * h, 200) {}
    void mark(int64_t x, int64_t y) { edge[y * W + x] = 0x80; }
    uint8_t at(int64_t x, int64_t y) const { return roi[y * W + x]; }
    // Grows the background from the zeros already in the mask. R is the resolution and top the
    // shadow width at the upper side; the other three widths are 0.
    int fill(int R, int top) {
        return cdcFillROIBorders(0xF0, 0, lum.data(), W, edge.data(), W, 0.02, roi.data(), W, W, H, R, 1, 60,
                                 top, 0, 0, 0);
    }
};

TEST(RoiBorders, SmallResolutionWidthsAndGaps) {
    RoiImage small(40, 40);
    const int found[4] = {1, 1, 1, 1}, X[4] = {20, 5, 35, 20}, Y[4] = {5, 20, 20, 35};
    // The arrays run top, left, right, bottom. All four sides count as found here, so only the
    // resolution of 49 can keep the mask untouched.
    EXPECT_EQ(cdcSetROIBorders(0xF0, 0, small.edge.data(), 40, small.roi.data(), 40, 0, 0.02, 40, 40, 49,
                               found, X, Y),
              2);
    EXPECT_EQ(small.fill(49, 0), 2);
    EXPECT_EQ(small.at(0, 0), 0xFF) << "disabled below 50 dpi";

    // Shadow widths: a dark band under a background row.
    for (int width : {-1, -5}) {
        SCOPED_TRACE(width);
        RoiImage im(30, 30);
        for (int64_t x = 0; x < 30; ++x) {
            im.roi[x] = 0;
            // The mark in row 1 holds back the normal growth from row 0, so rows filled below it
            // come from the shadow width alone.
            im.mark(x, 1);  // the document's edge stops the growth
            for (int64_t y = 0; y < 10; ++y) im.lum[y * 30 + x] = 40;
        }
        EXPECT_EQ(im.fill(100, width), 1);
        int filled = 0;
        // Counting starts at row 1 because row 0 was background from the beginning. A width of -5
        // gives 4 filled rows and -1 gives none, one less than the width in both cases.
        for (int64_t y = 1; y < 30; ++y) filled += im.at(15, y) == 0;
        EXPECT_EQ(im.at(15, 20), 0xFF);
        EXPECT_EQ(filled, width == -1 ? 0 : 4);
    }

    // A closed box with a one-pixel gap in its wall keeps its inside.
    RoiImage box(60, 60);
    for (int64_t i = 10; i < 50; ++i) {
        box.mark(i, 10);
        box.mark(i, 49);
        box.mark(10, i);
        // Leaves out the single pixel (49, 30) of the right wall. The point (55, 30) beside it
        // must still turn to background and the inside must not, so the growth goes round the box
        // but not through the gap.
        if (i != 30) box.mark(49, i);
    }
    for (int64_t x = 0; x < 60; ++x) box.roi[x] = 0;  // background along the top row
    EXPECT_EQ(box.fill(100, 0), 1);
    EXPECT_EQ(box.at(5, 30), 0) << "the outside became background";
    EXPECT_EQ(box.at(30, 30), 0xFF) << "flooded through a one-pixel gap";
    EXPECT_EQ(box.at(55, 30), 0);
}

TEST(RoiBorders, DrawingClearsOutsideTheFoundSidesOnly) {
    RoiImage im(60, 60);
    // Only the top and left edges are marked; the box has no right or bottom wall in the edge map.
    for (int64_t i = 10; i < 50; ++i) {
        im.mark(i, 10);
        im.mark(10, i);
    }
    const int X[4] = {30, 10, 49, 30}, Y[4] = {10, 30, 30, 49};
    const int leftOnly[4] = {0, 1, 0, 0};
    // Uses the left point alone, so the walk from the image border clears each row up to the mark
    // in column 10. Rows above 10 meet no mark at all and are cleared across their full width.
    EXPECT_EQ(cdcSetROIBorders(0xF0, 0, im.edge.data(), 60, im.roi.data(), 60, 0, 0.02, 60, 60, 100, leftOnly,
                               X, Y),
              1);
    EXPECT_EQ(im.at(5, 30), 0) << "left of the left";
    EXPECT_EQ(im.at(8, 30), 0) << "up to the mark";
    EXPECT_EQ(im.at(11, 30), 0xFF) << "the document";
    EXPECT_EQ(im.at(55, 30), 0xFF) << "right not found, not drawn";
    EXPECT_EQ(im.at(30, 5), 0) << "a row above the document holds no edge: all background";
    // Drawn again with the top: the walk stops at the edge though the left side filled it already.
    const int both[4] = {1, 1, 0, 0};
    EXPECT_EQ(
        cdcSetROIBorders(0xF0, 0, im.edge.data(), 60, im.roi.data(), 60, 0, 0.02, 60, 60, 100, both, X, Y),
        1);
    EXPECT_EQ(im.at(30, 9), 0) << "above the top edge";
    EXPECT_EQ(im.at(30, 30), 0xFF) << "the document";
}

// A working image for the dark-border cut: light paper, dark where asked.
struct CutImage {
    // info keeps a pointer into img, so the two must stay together and a CutImage is not to be
    // copied. One pixel is 0.01 in at the 100 dpi set below.
    CDCInfo info{};
    std::vector<uint8_t> img;
    CutImage(int64_t W, int64_t H) : img(W * H, 220) {
        info.SampleWidth = W;
        info.SampleHeight = H;
        info.SampleWidthStep = W;
        info.SampleResolution = 100;
        info.pSmpImageOrg = img.data();
    }
    void dark(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) img[y * info.SampleWidth + x] = 30;
    }
    // Places the border points at the middle of each side. They are plain records and need no
    // matching edge in the image.
    void doc(int l, int t, int r, int b) {
        info.nBorderPos_T_X = info.nBorderPos_B_X = (l + r) / 2;
        info.nBorderPos_T_Y = t;
        info.nBorderPos_B_Y = b;
        info.nBorderPos_L_X = l;
        info.nBorderPos_R_X = r;
        info.nBorderPos_L_Y = info.nBorderPos_R_Y = (t + b) / 2;
    }
    // Asks for the top side only, with a maximum cut of 12.
    int top() {
        int cut[4] = {-1, -1, -1, -1};
        const int flags[4] = {1, 0, 0, 0};
        // A result other than 1 becomes a large negative number, for example -2 turns into -98,
        // which cannot be mistaken for a cut between 0 and 12.
        const int r = cdcCutDarkBorder(1, &info, flags, cut, 12, 0.0);
        return r == 1 ? cut[0] : -100 - r;
    }
};

TEST(DarkBorderCut, TopBandCases) {
    {
        CutImage im(700, 700);
        im.doc(50, 100, 650, 600);
        // The dark rows begin 8 below the border point. A cut must start from darkness at the
        // border itself, so it stays 0.
        im.dark(0, 108, 700, 130);  // dark deeper in the band, beyond the closing's reach: row a is light
        EXPECT_EQ(im.top(), 0);
    }
    {
        CutImage im(700, 700);
        im.doc(50, 100, 650, 600);
        im.dark(0, 100, 700, 130);
        EXPECT_EQ(im.top(), 12) << "dark to the band's end: the maximum cut";
    }
    {
        CutImage im(700, 700);
        im.doc(50, 100, 650, 600);
        // Five dark rows from the border on lead to a cut of 6, one row more than the dark band,
        // so the cut ends on light paper.
        im.dark(0, 100, 700, 105);  // rows 0..4 of the band
        EXPECT_EQ(im.top(), 2 + 3 + 1);
    }
    {
        CutImage im(700, 700);
        im.doc(50, 100, 650, 600);  // the band starts 5 rows above the image: unsampled cells are dark
        // Set after doc, so only the top point moves. Rows -5 to -1 have no pixels and count as
        // dark, five rows as in the case before, and give the same cut.
        im.info.nBorderPos_T_Y = -5;
        EXPECT_EQ(im.top(), 2 + 3 + 1);
    }
    {
        // A dark run of 100 columns: a run long enough for 499-wide documents (0.7 in), not for 500 (1.5 in).
        for (int width : {499, 500}) {
            SCOPED_TRACE(width);
            CutImage im(700, 700);
            im.doc(100, 100, 100 + width, 600);
            // At 100 dpi the two limits are 70 and 150 columns, and the run of 100 lies between
            // them: enough for a document 499 wide, too short for 500.
            im.dark(300, 100, 400, 130);
            EXPECT_EQ(im.top(), width == 499 ? 12 : 0);
        }
    }
    {
        // 70 columns at 100 dpi are 0.7 in. With a first argument of 0 the call ends early with 2
        // and the null flags do no harm; with 1 the same null flags are an error.
        CutImage im(70, 700);
        int cut[4];
        EXPECT_EQ(cdcCutDarkBorder(0, &im.info, nullptr, cut, 12, 0.0), 2) << "under 0.8 in";
        EXPECT_EQ(cdcCutDarkBorder(1, &im.info, nullptr, cut, 12, 0.0), -2);
    }
    {
        CutImage im(700, 700);
        im.doc(50, 100, 650, 600);
        // Starts at -1 to show that sides not asked for are set to a cut of 0 rather than left
        // alone.
        int cut[4] = {-1, -1, -1, -1};
        const int none[4] = {0, 0, 0, 0};
        EXPECT_EQ(cdcCutDarkBorder(1, &im.info, none, cut, 12, 0.0), 1);
        for (int v : cut) EXPECT_EQ(v, 0);
    }
}

}  // namespace

namespace {

// A working image whose edge map outlines one rectangle, with the rough box around it.
struct Outline {
    // W and H are declared first and have their values when the constructor body computes the row
    // step from them.
    int64_t W = 300, H = 300;
    std::vector<uint8_t> edge, lum;
    std::vector<int> comp;
    CDCInfo info{};
    // Draws the rectangle with marks of 0x80 on a map that has 16 spare columns and rows on every
    // side. The scale is 1, so border positions in input pixels equal working pixels and can be
    // compared with the coordinates given here.
    Outline(int x0, int y0, int x1, int y1)
        : edge((300 + 32) * (300 + 32), 0), lum(300 * 300, 200), comp(2 * (300 + 300), 0) {
        const int64_t step = W + 32;
        info.SampleWidth = W;
        info.SampleHeight = H;
        info.SampleResolution = 100;
        info.SampleWidthStep = W;
        info.EdgeWidthStep = step;
        info.pEdge = edge.data();
        // Skips 16 rows and 16 columns, so index 0 is image pixel (0, 0) and reads up to 16 pixels
        // outside the image stay within the buffer. The row step is therefore 332, not 300.
        info.pEdgeOrigin = edge.data() + 16 * step + 16;
        info.pSmpImageLum = lum.data();
        info.fSampleScaleX = info.fSampleScaleY = 1;
        for (int x = x0; x <= x1; ++x)
            info.pEdgeOrigin[y0 * step + x] = info.pEdgeOrigin[y1 * step + x] = 0x80;
        for (int y = y0; y <= y1; ++y)
            info.pEdgeOrigin[y * step + x0] = info.pEdgeOrigin[y * step + x1] = 0x80;
        info.nDocPos_Left = x0;
        info.nDocPos_Top = y0;
        // The right and bottom of the rough box lie one past the last mark: an outline ending at
        // 240 gives 241. That is what tells a rejected border from a found one.
        info.nDocPos_Right = x1 + 1;
        info.nDocPos_Bottom = y1 + 1;
    }
    // Left and right share one signature and are called through the same pointer. found points to
    // the flag of this one side, not to the array of four.
    int side(bool right, int* found) {
        int shadow = 0;
        auto fn = right ? cdcCroppingRight : cdcCroppingLeft;
        // The page core's values for a strip under 7 in: column threshold 102.
        return fn(0xF0, 0, &info, found, &shadow, 1, 0, 0, 0.1f, 0, 0.3, 0.6, comp.data() + W, 12,
                  2 * 30 + 300, 4, 288, 3, 8, 24, 0, 102, 8, 2, 4, 4, 18, 16, 40);
    }
    // Takes the whole array of four flags, in the order top, left, right, bottom. The two
    // functions have different argument lists and need separate calls.
    int topBottom(bool bottom, int* found) {
        int shadow[4] = {};
        if (!bottom)
            return cdcCroppingTop(0xF0, &info, found, shadow, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 4, comp.data(),
                                  12, 2 * 30 + 300, 3, 100, 8, 8, 0, 128, 16, 15, 24, 230, 8, 8, 2, 5, 4, 12,
                                  5, 15, 4, 6, 4, 10, 18, 16, 40, 3);
        return cdcCroppingBottom(0xF0, &info, found, shadow, 1, 1, 1, 0, 0, 0.3, 0, 1, 0, 0, 0, 4,
                                 comp.data(), 12, 2 * 30 + 300, 3, 8, 8, 0, 128, 16, 15, 24, 230, 8, 8, 2, 5,
                                 4, 12, 5, 15, 4, 6, 4, 10, 18, 16, 40, 3);
    }
};

TEST(BorderCropping, SidesPlacedAndCloseSidesRejected) {
    {
        // The left border is placed before the right one and the top before the bottom, since the
        // second of a pair is checked against the first for its distance.
        Outline o(60, 40, 240, 260);
        int found[4] = {};
        EXPECT_EQ(o.side(false, &found[1]), 1);
        EXPECT_EQ(found[1], 1);
        EXPECT_EQ(o.info.nBorderPos_L_X, 60);
        EXPECT_EQ(o.side(true, &found[2]), 1);
        EXPECT_EQ(found[2], 1);
        EXPECT_EQ(o.info.nBorderPos_R_X, 240);
        EXPECT_EQ(o.topBottom(false, found), 1);
        EXPECT_EQ(found[0], 1);
        EXPECT_EQ(o.info.nBorderPos_T_Y, 40);
        EXPECT_EQ(o.topBottom(true, found), 1);
        EXPECT_EQ(found[3], 1);
        EXPECT_EQ(o.info.nBorderPos_B_Y, 260);
    }
    {
        SCOPED_TRACE("right border within 0.8 in of the left one");
        // The sides are 50 pixels apart, under the minimum of 80 at 100 dpi. The function still
        // returns 1; the rejection shows only in the cleared flag and in the position 151 from the
        // rough box.
        Outline o(100, 40, 150, 260);
        int found[4] = {};
        o.side(false, &found[1]);
        EXPECT_EQ(o.side(true, &found[2]), 1);
        EXPECT_EQ(found[2], 0);
        EXPECT_EQ(o.info.nBorderPos_R_X, o.info.nDocPos_Right) << "the rough box";
    }
    {
        SCOPED_TRACE("bottom border within 0.8 in of the top one");
        // The same distance of 50 rows, now between top and bottom, so the bottom falls back to
        // row 151.
        Outline o(40, 100, 260, 150);
        int found[4] = {};
        o.topBottom(false, found);
        EXPECT_EQ(o.topBottom(true, found), 1);
        EXPECT_EQ(found[3], 0);
        EXPECT_EQ(o.info.nBorderPos_B_Y, o.info.nDocPos_Bottom);
    }
    {
        SCOPED_TRACE("a document reaching over the left edge: marks down the first columns");
        // Column 0 is a border without background beside it. The marks four columns wide along the
        // document's height let it count as found at position 0.
        Outline o(0, 40, 240, 260);
        for (int y = 40; y <= 260; ++y)
            for (int x = 0; x < 4; ++x) o.info.pEdgeOrigin[y * o.info.EdgeWidthStep + x] = 0x80;
        int found = 0;
        EXPECT_EQ(o.side(false, &found), 1);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(o.info.nBorderPos_L_X, 0);
    }
    {
        SCOPED_TRACE("wrong parameters");
        Outline o(60, 40, 240, 260);
        int found[4] = {}, shadow[4] = {};
        // The two calls differ in two numbers only, and each goes just over one limit: a history
        // of 129 with a window of 8, then a history of 24 with a window of 65.
        EXPECT_EQ(cdcCroppingTop(0xF0, &o.info, found, shadow, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 4, o.comp.data(),
                                 12, 360, 3, 100, 8, 8, 0, 256, 16, 31, 129, 461, 8, 8, 2, 5, 4, 12, 5, 15, 4,
                                 6, 4, 10, 18, 16, 40, 3),
                  -2)
            << "a history above 128";
        EXPECT_EQ(cdcCroppingTop(0xF0, &o.info, found, shadow, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 4, o.comp.data(),
                                 12, 360, 3, 100, 8, 65, 0, 256, 16, 31, 24, 461, 8, 8, 2, 5, 4, 12, 5, 15, 4,
                                 6, 4, 10, 18, 16, 40, 3),
                  -2)
            << "a window above 64";
    }
}

TEST(BorderCropping, CompensationOfARotatedDocumentOnTheFrame) {
    Outline o(60, 40, 240, 260);
    std::vector<int> top(300), left(300), right(300), bottom(300);
    // The rectangle does not touch the frame, so this first call meets no run on the border at all
    // and must still succeed.
    EXPECT_EQ(cdcCompensateRotatedBorder(o.info.pEdgeOrigin, 300, 300, o.info.EdgeWidthStep, top.data(),
                                         left.data(), 0.09, right.data(), bottom.data(), 3, 10, 60),
              1);
    // A run of 100 marks along the first row, then one of exactly the minimum run.
    for (int x = 20; x < 120; ++x) o.info.pEdgeOrigin[x] = 0x80;
    // Columns 200 to 259 make 60 marks, equal to the minimum run passed as the last argument. The
    // first run, 20 to 119, has 100.
    for (int x = 200; x < 260; ++x) o.info.pEdgeOrigin[x] = 0x80;
    EXPECT_EQ(cdcCompensateRotatedBorder(o.info.pEdgeOrigin, 300, 300, o.info.EdgeWidthStep, top.data(),
                                         left.data(), 0.09, right.data(), bottom.data(), 3, 10, 60),
              1);
    for (int v : top) EXPECT_EQ(v, 0) << "below 0.1 degree the arrays stay zero";
    // Above the small-angle limit a run's length is stored at one of its ends. The run of 60
    // leaves no entry, so a run must be longer than the minimum.
    EXPECT_EQ(cdcCompensateRotatedBorder(o.info.pEdgeOrigin, 300, 300, o.info.EdgeWidthStep, top.data(),
                                         left.data(), 2.0, right.data(), bottom.data(), 3, 10, 60),
              1);
    EXPECT_EQ(top[20], 100) << "the run's start for a positive angle";
    EXPECT_EQ(top[200], 0) << "a run of exactly the minimum does not count";
    EXPECT_EQ(cdcCompensateRotatedBorder(o.info.pEdgeOrigin, 300, 300, o.info.EdgeWidthStep, top.data(),
                                         left.data(), -2.0, right.data(), bottom.data(), 3, 10, 60),
              1);
    EXPECT_EQ(top[119], 100) << "the run's end for a negative angle";
    // A null array gives -10 and the 50-column width below gives -2, so the two kinds of bad
    // argument can be told apart.
    EXPECT_EQ(cdcCompensateRotatedBorder(o.info.pEdgeOrigin, 300, 300, o.info.EdgeWidthStep, nullptr,
                                         left.data(), 2.0, right.data(), bottom.data(), 3, 10, 60),
              -10);
    EXPECT_EQ(cdcCompensateRotatedBorder(o.info.pEdgeOrigin, 50, 300, o.info.EdgeWidthStep, top.data(),
                                         left.data(), 2.0, right.data(), bottom.data(), 3, 10, 60),
              -2);
}

TEST(BottomCorner, LinesRequestedBelowTheStrip) {
    CDCInfo info{};
    info.nBorderPos_B_X = 500;
    info.nBorderPos_B_Y = 990;  // 10 rows above the strip's end
    info.nBorderPos_L_X = 100;
    info.nBorderPos_L_Y = 500;
    info.nBorderPos_R_X = 900;
    info.nBorderPos_R_Y = 500;
    int req = -1;
    // The request starts at -1, so the 0 expected here shows that the function writes its target
    // even when it asks for nothing.
    cdcFindBottomCorner(&info, &req, 1000, 1000, 1.4);
    EXPECT_EQ(req, 0) << "below 1.5 degrees";
    cdcFindBottomCorner(&info, &req, 1000, 1000, 3.0);
    // The bottom line through (525, 999) meets the side line through (90, 500) at the lower corner.
    const double d = std::tan(-0.01745329 * 3.0), m = -1 / d;
    // Solves y = 999 + d * (x - 525) and y = 500 + m * (x - 90), two lines at right angles because
    // m = -1 / d. With d about -0.0524 and m about 19.08 they meet near x = 117, y = 1020.4.
    const double x = (500 - 999 + 525 * d - 90 * m) / (d - m), y = 999 + d * (x - 525);
    EXPECT_GT(y, 1000);
    // The fraction is cut off before the 2 spare lines are added: 1020 - 1000 + 2 = 22 lines.
    EXPECT_EQ(req, static_cast<int>(y) - 1000 + 2);
}

}  // namespace

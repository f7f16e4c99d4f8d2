// The special-paper entry points: Merge2Side's checks, the switches it derives from the block and the keys,
// its busy flag and the rear image; ContFormPaper's side, its resets and the disable-cutting key.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "IniFixture.h"
#include "contform/CFPContFormPaper.h"
#include "crop/CDCCropDeskewCont.h"
#include "entries/Interface_Special.h"
#include "include/Lumetra.h"
#include "orientation/AOMain.h"

namespace {

// The block is zeroed first, so a field not set here reads as 0 in the calls. It describes an
// 8-bit gray page of 200 by 300 pixels with 200 bytes per line, which is 60000 bytes and matches
// the fixture's page_; a test that changes the geometry must bring its own buffer, as Strip does.
NIDATA Block(uint8_t scanType, uint8_t rotate, uint8_t merge) {
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    // Eight characters are copied without the literal's terminator. The first four come back as
    // wPID 0x0A1B and the last four as wVID 0x04C5, and the whole string names the section in the
    // ini files written below.
    std::memcpy(ni.Model, "0A1B04C5", 8);
    ni.InImage.ScanType = scanType;
    ni.InImage.ScanMode = LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = 200;
    ni.InImage.Line = 300;
    ni.InImage.BytesPerLine = 200;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.InImage.CurPages = 2;
    ni.InImage.BackgroundColor = 30;
    ni.OutImage.Rotate = rotate;
    ni.OutImage.Merge2Side = merge;
    ni.OutImage.AutoCrop = 0x01;
    return ni;
}

class SpecialEntries : public ::testing::Test {
  protected:
    // The strips taken by ContFormPaper are held per side outside the fixture, so a side left open
    // would still be there for the next test.
    ~SpecialEntries() override {
        cfpReset(0, nullptr);
        cfpReset(1, nullptr);
    }
    // Passes the same page as front and rear, or a null rear when asked. The merged image is freed
    // at once, because the tests look at the return value, status_ and the recorded merge
    // arguments, not at pixels.
    long Merge(NIDATA* ni, bool rear = true) {
        out_ = nullptr;
        // 1 is none of the statuses expected below, so a match shows that the call wrote the
        // value.
        status_ = 1;
        const long r = Merge2Side(page_.data(), &out_, ni, rear ? page_.data() : nullptr, &status_);
        if (out_ != nullptr) FreeMemory(out_);
        return r;
    }
    IniFixture ini_;
    std::vector<uint8_t> page_ = std::vector<uint8_t>(200 * 300, 200);
    void* out_ = nullptr;
    long status_ = 0;
};

// The rows start from a merge request and spoil one condition, so the code and status pair can be
// put down to that condition.
TEST_F(SpecialEntries, Merge2SideRefusals) {
    // With block false, a null block pointer is passed and ni goes unused; rear false does the
    // same for the rear image.
    struct Case {
        const char* name;
        NIDATA ni;
        bool block, rear;
        long ret, status;
    };
    // Block fixes the scan mode to gray, so the mode has to be overwritten on a named copy.
    NIDATA lineArt = Block(2, 0, 1);
    lineArt.InImage.ScanMode = 1;
    const Case cases[] = {
        {"no block", Block(2, 0, 1), false, true, -4003, -1013},
        {"Merge2Side 0", Block(2, 0, 0), true, true, -4002, -1007},
        {"one side only", Block(1, 0, 1), true, true, -4002, -1007},
        {"deskew without both sides", Block(3, 1, 1), true, true, -4002, -1007},
        {"line art", lineArt, true, true, -4003, -1006},
        {"no rear image", Block(2, 0, 1), true, false, -4007, -1018},
    };
    // The case is copied because Merge takes a pointer to a block it may change, while the table
    // is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Merge(c.block ? &c.ni : nullptr, c.rear), c.ret);
        EXPECT_EQ(status_, c.status);
        EXPECT_FALSE(cdcIsRunning());  // the busy flag is released
    }
    // Merge supplies both the front page and the destination pointer, so a null for either needs a
    // direct call. Both give the same code as a missing rear image.
    NIDATA ni = Block(2, 0, 1);
    out_ = nullptr;
    EXPECT_EQ(Merge2Side(nullptr, &out_, &ni, page_.data(), &status_), -4007);
    EXPECT_EQ(status_, -1018);
    EXPECT_EQ(Merge2Side(page_.data(), nullptr, &ni, page_.data(), &status_), -4007);
    EXPECT_FALSE(cdcIsRunning());
}

// Runs the entry and then reads the arguments it handed to the merge step. Rows that differ in one
// bit isolate that bit: going from 0x01 to 0x21 moves the 270 degrees of Rotate 4 from
// nRotateAngle to nFrontRotateAngle, and 0x81 stacks the sides with both turned by 180, while 0xC1
// drops those turns and sets nFrontVerticalNoFlip.
TEST_F(SpecialEntries, Merge2SideSwitchesFromTheBlock) {
    // The first three numbers are input; those from rotateAngle on are the expected arguments, in
    // the order in which they are compared.
    struct Case {
        const char* name;
        uint8_t rotate, merge, background;
        int rotateAngle, front, rear, get, deskew, vertical, noFlip, enableBg, bg;
    };
    const Case cases[] = {
        {"Rotate 4", 4, 0x01, 30, 270, 0, 0, 1, 1, 0, 0, 0, 0},
        {"Rotate 4 to the front", 4, 0x21, 30, 0, 270, 0, 1, 1, 0, 0, 0, 0},
        {"Rotate 3, rear preset 180", 3, 0x07, 30, 90, 0, 180, 1, 1, 0, 0, 0, 0},
        {"no turn, stacked", 0, 0x81, 30, 0, 180, 180, 0, 0, 1, 0, 0, 0},
        {"Rotate 5, stacked, not flipped", 5, 0xC1, 30, 360, 0, 0, 1, 1, 1, 1, 0, 0},
        {"background 24: off", 1, 0x01, 24, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"background 23: on", 1, 0x01, 23, 0, 0, 0, 0, 1, 0, 0, 1, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = Block(2, c.rotate, c.merge);
        // The limit lies between 23 and 24: 24 and the usual 30 leave the background colour off
        // and pass 0, while 23 switches it on and is passed for both sides.
        ni.InImage.BackgroundColor = c.background;
        Merge(&ni);
        const M2SMergeArgs& a = IntLastMergeArgs();
        EXPECT_EQ(a.nRotateAngle, c.rotateAngle);
        EXPECT_EQ(a.nFrontRotateAngle, c.front);
        EXPECT_EQ(a.nRearRotateAngle, c.rear);
        EXPECT_EQ(a.nGetRotateAngle, c.get);
        EXPECT_EQ(a.nDoDeskew, c.deskew);
        EXPECT_EQ(a.nDoVerticalMerge, c.vertical);
        EXPECT_EQ(a.nFrontVerticalNoFlip, c.noFlip);
        EXPECT_EQ(a.nEnableBGColor, c.enableBg);
        EXPECT_EQ(a.nBGColorA, c.bg);
        EXPECT_EQ(a.nBGColorB, c.bg);
        EXPECT_EQ(a.wPID, 0x0A1B);
        EXPECT_EQ(a.wVID, 0x04C5);
        EXPECT_EQ(a.nIsPageMode, 1);
        // The rear pointer arrives unchanged, so the merge step works on the caller's own buffer,
        // which must stay valid during the call.
        EXPECT_EQ(a.pSrcB, page_.data());
    }
}

TEST_F(SpecialEntries, Merge2SideExtraCropAddsTheKeyToTheBlock) {
    // The section name must equal the block's Model.
    ini_.WriteLibraryIni("[0A1B04C5]\nExtraAdjCrop_Top=10\nCSNotTopAlignedDoc=1\n");
    NIDATA ni = Block(2, 1, 1);
    ni.InImage.CurPages = 1;  // a first pair reads the keys
    // The block's -5 enters the sum as -7.5, which becomes -8, so 10 - 8 gives 2. Rounding toward
    // zero would give 3, so the value pins the rounding as well as the sum.
    ni.OutImage.AdjCrop.Top = -5;
    Merge(&ni);
    const M2SMergeArgs& a = IntLastMergeArgs();
    EXPECT_EQ(a.lExtraCrop[0], 2);  // 10 + (-7.5 rounded half away from zero)
    EXPECT_EQ(a.nIsNotTopAlignedDoc, 1);
}

// The orientation hook: each side's answer in turn (1/128 degree; a negative one or a failure is no angle).
std::vector<std::pair<long, long>> gHookAnswers;  // (result, angle)
// Serves both as the index of the next answer and as the number of calls that a case compares.
size_t gHookCalls = 0;
// Has the signature of DetectAngleFunc and ignores the image and the geometry; its answer depends
// on the call order alone.
long HookInTurn(const uint8_t*, long* angle, long, long, long, long, long, long*, long*, long, long, long,
                long, long, long) {
    // A call beyond the list repeats the last answer, so one call too many shows up as a wrong
    // count and not as a read past the end. The list must hold at least one answer, since size() -
    // 1 of an empty list wraps around.
    const auto answer = gHookAnswers[std::min(gHookCalls++, gHookAnswers.size() - 1)];
    *angle = answer.second;
    return answer.first;
}

// An answer is cut to whole degrees, reduced to one turn and negated. For example 450 * 128 + 5 is
// 57605, a little over 450 degrees, which leaves 90 and is passed on as -90. With bit 0x20 the
// hook is asked a second time, for the rear, even when the front has failed.
TEST_F(SpecialEntries, Merge2SideAnglesFromTheOrientationHook) {
    struct Case {
        const char* name;
        uint8_t rotate, merge;
        std::vector<std::pair<long, long>> answers;
        size_t calls;
        int rotateAngle, front, rear, get, deskew;
    };
    const Case cases[] = {
        {"Rotate 2: the front's angle", 2, 0x01, {{0, 90 * 128}}, 1, -90, 0, 0, 1, 1},
        {"Rotate 6: detection only", 6, 0x01, {{0, 450 * 128 + 5}}, 1, -90, 0, 0, 1, 0},
        {"to the front, then the rear", 2, 0x21, {{0, 180 * 128}, {0, 270 * 128}}, 2, 0, -180, -270, 1, 1},
        {"the front fails, the rear is tried", 2, 0x21, {{-1, 90 * 128}, {0, 90 * 128}}, 2, 0, 0, -90, 1, 1},
        {"a negative angle is none", 2, 0x01, {{0, -128}}, 1, 0, 0, 0, 0, 1},
        {"a failing rear keeps the preset", 2, 0x23, {{0, 0}, {-3, 0}}, 2, 0, 0, 90, 1, 1},
    };
    // The hook is a global pointer; it is put back after the loop so that other tests don't reach
    // HookInTurn.
    const DetectAngleFunc saved = g_pfnDetectAngle;
    g_pfnDetectAngle = HookInTurn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gHookAnswers = c.answers;
        // Without this reset a case would begin in the middle of its answers and count the calls
        // of the case before.
        gHookCalls = 0;
        NIDATA ni = Block(2, c.rotate, c.merge);
        Merge(&ni);
        const M2SMergeArgs& a = IntLastMergeArgs();
        EXPECT_EQ(gHookCalls, c.calls);
        EXPECT_EQ(a.nRotateAngle, c.rotateAngle);
        EXPECT_EQ(a.nFrontRotateAngle, c.front);
        EXPECT_EQ(a.nRearRotateAngle, c.rear);
        EXPECT_EQ(a.nGetRotateAngle, c.get);
        EXPECT_EQ(a.nDoDeskew, c.deskew);
    }
    g_pfnDetectAngle = saved;
}

// A first strip of 1.5 in of a 9-in form on one side.
void Strip(NIDATA& ni, std::vector<uint8_t>& rows, void** des, long* status) {
    // At the block's 200 dpi, 1800 pixels are 9 inches and 300 lines are 1.5 inches. The caller
    // owns rows, so the same buffer can be passed again after Strip returns.
    ni.InImage.Pixel = 1800;
    ni.InImage.BytesPerLine = 1800;
    ni.InImage.Line = 300;
    rows.assign(size_t(1800) * 300, 200);
    // A non-null start value shows that the call itself cleared the pointer.
    void* got = reinterpret_cast<void*>(7);
    EXPECT_EQ(ContFormPaper(rows.data(), des, &ni, &got, status, 0, 11, 22, 0, 0), 0);
    EXPECT_EQ(got, nullptr);
}

// cfpCheckImage tells whether a side holds a strip. Both sides are filled in turn, and after a
// reset the test looks at the other side too, so a reset that reached too far would fail.
TEST_F(SpecialEntries, ContFormPaperSidesAndResets) {
    std::vector<uint8_t> rows;
    void* des = nullptr;
    long status = 1;
    NIDATA ni = Block(2, 0, 0);
    ni.InImage.CurPages = 4;  // both sides: an even page is the rear
    Strip(ni, rows, &des, &status);
    EXPECT_EQ(des, nullptr);
    EXPECT_EQ(cfpCheckImage(1), 1);
    EXPECT_EQ(cfpCheckImage(0), 0);
    ni.InImage.ScanType = 1;
    Strip(ni, rows, &des, nullptr);  // no status pointer
    EXPECT_EQ(cfpCheckImage(0), 1);
    // No source and no destination: the side of the block is reset.
    ni.InImage.ScanType = 3;
    // ScanType 3 picks side 1, as ScanType 2 with an even page did, so the strip on side 0 must
    // survive.
    EXPECT_EQ(ContFormPaper(nullptr, nullptr, &ni, nullptr, &status, 0, 11, 22, 0, 0), 0);
    EXPECT_EQ(cfpCheckImage(1), 0);
    EXPECT_EQ(cfpCheckImage(0), 1);
    // A source without a destination does nothing.
    ni.InImage.ScanType = 1;
    EXPECT_EQ(ContFormPaper(rows.data(), nullptr, &ni, nullptr, &status, 0, 11, 22, 0, 0), 0);
    EXPECT_EQ(cfpCheckImage(0), 1);
    // A compressed source is refused.
    ni.InImage.ScanMode = LM_MODE_GRAY | 0x80;
    // The refusal uses the same code and status as Merge2Side does for a block it can't merge.
    EXPECT_EQ(ContFormPaper(rows.data(), &des, &ni, nullptr, &status, 0, 11, 22, 0, 0), -4002);
    EXPECT_EQ(status, -1007);
    // No block: both sides reset.
    ni.InImage.ScanType = 3;
    // The compressed flag has to come off again, or Strip's own call would be refused.
    ni.InImage.ScanMode = LM_MODE_GRAY;
    // Side 1 was reset above; it gets a new strip so that both sides have something to lose in the
    // reset without a block.
    Strip(ni, rows, &des, &status);
    EXPECT_EQ(ContFormPaper(nullptr, nullptr, nullptr, nullptr, &status, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cfpCheckImage(0), 0);
    EXPECT_EQ(cfpCheckImage(1), 0);
}

TEST_F(SpecialEntries, ContFormPaperReadsDisableCuttingWhenASideStarts) {
    std::vector<uint8_t> rows;
    void* des = nullptr;
    long status = 1;
    NIDATA ni = Block(1, 0, 0);
    ini_.WriteLibraryIni("[0A1B04C5]\nCFPDisableCutting=1\n");
    Strip(ni, rows, &des, &status);
    EXPECT_EQ(IntContFormDisableCutting(0), 1);
    // Read once per run: a changed key counts from the side's next run.
    ini_.WriteLibraryIni("[0A1B04C5]\nCFPDisableCutting=0\n");
    Strip(ni, rows, &des, &status);
    EXPECT_EQ(IntContFormDisableCutting(0), 1);
    // Ends the run of side 0, so the next strip counts as a start and reads the key again.
    cfpReset(0, nullptr);
    Strip(ni, rows, &des, &status);
    EXPECT_EQ(IntContFormDisableCutting(0), 0);
    // No strip went to side 1, so the key read for side 0 must not show there.
    EXPECT_EQ(IntContFormDisableCutting(1), 0);
}

}  // namespace

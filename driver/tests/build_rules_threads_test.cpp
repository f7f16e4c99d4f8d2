// The reading thread's page-end media check and the small job and model rules in which the builds
// differ, against a scripted sheet feeder and model objects. The program is built once per build;
// each case holds both builds' results and checks the one of the build it was linked for.
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "CallerSideFixture.h"
#include "LogFolder.h"
#include "ReadingThreadFixture.h"
#include "device/BuildRules.h"
#include "device/models/ModelClasses.h"
#include "job/ScanJob.h"
#include "log/dbg.h"

namespace {

bool Branch() {
    return std::string(HvBuild().name) == "branch";
}

// The reading thread with the driver log on, unbuffered, in the test's folder.
class HV_RULES_SUITE : public ReadingThreadTest {
  protected:
    void SetUp() override {
        InitializeDbgWith(nullptr, nullptr);
        ReadingThreadTest::SetUp();
    }
    void TearDown() override {
        ReadingThreadTest::TearDown();
        TerminateDbg();
    }
    std::string Log() const { return folder_.Log(); }
    // The reasons the reading thread gave for ending the job, from the log's first on.
    std::string Reasons(size_t from) const {
        const std::string log = Log();
        std::string reasons;
        const std::string mark = "Do End Job , Reason=";
        for (size_t at = log.find(mark, from); at != std::string::npos; at = log.find(mark, at + 1)) {
            if (!reasons.empty()) reasons += "; ";
            reasons += log.substr(at + mark.size(), log.find_first_of("\r\n", at) - at - mark.size());
        }
        return reasons;
    }

    LogFolder folder_{"none.conf", "none.conf"};
};

// A failed page-end media check after the first of three sheets: handled at that page's end in the
// branch build (the ADF status not refreshed, so a check without paper news ends the job), carried
// to the next page in the canonical build; a failing release names the branch's reason.
TEST_F(HV_RULES_SUITE, PageEndMediaCheck) {
    const uint32_t kStop = 0x20;  // multiple feed: an error
    struct Result {
        const char* tokens;
        const char* reasons;
    };
    struct Case {
        const char* name;
        uint32_t extParam0;
        ScriptedSheet first;
        Result canonical, branch;
    } cases[] = {
        // clang-format off
        {"multiple feed as a message", 0, MediaAfter(Sheet(kPage, 1), -ZEPH_MULTI_FEED),
         {"D I P3 S D[-3101] D I P3 S D I P3 S!", "No paper in ADF"},
         {"D I P3 S(0,-3101)!", "No paper in ADF"}},
        {"multiple feed as an error", kStop, MediaAfter(Sheet(kPage, 2), -ZEPH_MULTI_FEED),
         {"D I P3 S E(-3101) P3 S!", ""},
         {"D I P3 S(-3101,0)!", "Have Error (After Release/MediaCheck)"}},
        {"skew as an error", 0, MediaAfter(Sheet(kPage, 3), -ZEPH_SKEW_ERROR),
         {"D I P3 S E(-2033) P3 S!", ""},
         {"D I P3 S(-2033,0)!", "Have Error (After Release/MediaCheck)"}},
        {"cancel key", 0, MediaAfter(Sheet(kPage, 4), -ZEPH_READ_ABORT),
         {"D I P3 S E(-2010) P3 S!", ""},
         {"D I P3 E(-2010)! S!", "(User/IoError) Cancel"}},
        {"another error is only logged", 0, MediaAfter(Sheet(kPage, 5), -ZEPH_SYSTEM_ERROR),
         {"D I P3 S E(-2023) P3 S!", ""},
         {"D I P3 S!", "No paper in ADF"}},
        {"a good check with paper left", 0, Sheet(kPage, 6),
         {"D I P3 S D I P3 S D I P3 S!", "No paper in ADF"},
         {"D I P3 S D I P3 S D I P3 S!", "No paper in ADF"}},
        {"a failing release", 0, ReleaseRefused(Sheet(kPage, 7), -ZEPH_REGISTER_RW_FAILED),
         {"D I P3 S(-2011,0)!", "Have Error (After Release)"},
         {"D I P3 S(-2011,0)!", "Have Error (After Release/MediaCheck)"}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result& want = Branch() ? c.branch : c.canonical;
        const size_t logFrom = Log().size();
        Renew();
        Model({}, c.extParam0);
        Feed({c.first, Sheet(kPage, 20), Sheet(kPage, 21)});
        Start();
        const std::vector<Packet> packets = ReadJob();
        EXPECT_EQ(Tokens(packets), want.tokens);
        EXPECT_EQ(Reasons(logFrom), want.reasons);
        if (Branch() && c.first.mediaCode != 0) {
            EXPECT_NE(Log().find("IOThread: Get error in Media Check\r\n", logFrom), std::string::npos);
            EXPECT_EQ(Log().find("push error to next page", logFrom), std::string::npos);
        }
    }
}

// The hardware image-processing block: byte 39 carries the caller's colour-matrix byte only in the
// canonical build; bytes 34 to 38 are the same in both.
TEST_F(HV_RULES_SUITE, HardwareProcessBlock) {
    HWIMAGEPROCPARAMETER_VER200 h{};
    h.CropBgPaddingR = 1;
    h.CropBgPaddingG = 2;
    h.CropBgPaddingB = 3;
    h.EraseVerticalLine = 4;
    h.Descreen = 5;
    h.ColorMatrix = 6;
    uint8_t block[kHWBlockSize];
    memset(block, 0xEE, sizeof block);
    BuildHWBlock(h, 1, block);
    EXPECT_EQ(std::vector<uint8_t>(block + 34, block + 40),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, static_cast<uint8_t>(Branch() ? 0 : 6)}));
}

// The transfer size of a top byte 4 mode at 1200 dpi: the model's setting in the branch build,
// 524288 in the canonical; at 600 dpi the setting in both.
TEST_F(HV_RULES_SUITE, TransferSizeAt1200) {
    const Device_Features none[] = {0};
    CScanner scanner(none);
    scanner.dwTransferSize = 1 << 20;
    SCANPARAMETER_VER200& p = scanner.NewScanParameter.Ver200;
    p.ScanMode = 0x4000002;
    p.BitsPerPixel = 8;
    p.XRes = 1200;
    EXPECT_EQ(scanner.GetTransferSize(), Branch() ? 1u << 20 : 524288u);
    p.XRes = 600;
    EXPECT_EQ(scanner.GetTransferSize(), 1u << 20);
}

// CModelAA's resolutions: the branch build has no 1200-dpi step.
TEST_F(HV_RULES_SUITE, ModelAAResolutions) {
    struct Case {
        uint16_t xres;
        uint16_t canonical[2], branch[2];
    } cases[] = {
        {1200, {1200, 1200}, {600, 600}}, {800, {1200, 1200}, {600, 600}}, {250, {300, 300}, {300, 300}},
        {150, {300, 200}, {300, 200}},    {300, {300, 300}, {300, 300}},   {600, {600, 600}, {600, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xres);
        std::unique_ptr<CScanner> s(CModelAA::Create());
        for (int i = 0x46; i <= 0x4B; ++i) s->byInquiry[i] = 8;
        for (int i = 0x70; i <= 0x77; ++i) s->byInquiry[i] = 1;
        SCANPARAMETER_UNION ap{};
        SCANPARAMETER_VER200& a = ap.Ver200;
        a.Version = 200;
        a.Size = 116;
        a.XRes = a.YRes = c.xres;
        a.Width = 2550;
        a.Length = 3300;
        a.PixelNum = 2550u * c.xres / 300;
        a.LineNum = 3300u * c.xres / 300;
        a.ScanMode = 2;
        a.BitsPerPixel = 8;
        a.BytesPerLine = a.PixelNum;
        a.ScanMethod = 1;
        s->SetAPScanParameter(&ap);
        s->InitializeNewScanParameter();
        SCANPARAMETER_UNION dev;
        s->GetNewScanParameter(&dev);
        const uint16_t* want = Branch() ? c.branch : c.canonical;
        EXPECT_EQ(dev.Ver200.XRes, want[0]);
        EXPECT_EQ(dev.Ver200.YRes, want[1]);
    }
}

#define HV_RULES_CAT2(a, b) a##b
#define HV_RULES_CAT(a, b) HV_RULES_CAT2(a, b)
#define HV_RULES_DELIVERY HV_RULES_CAT(HV_RULES_SUITE, Delivery)

class HV_RULES_DELIVERY : public callertest::CallerSide {};

// A fixed-length compressed page (top byte 4, CtrlMode bit 1) that the device ends after 8 of 16
// lines while the hardware processing may change the page's size (crop and deskew on): the branch
// build reports the caller's 16 lines, the canonical build the 8 delivered.
TEST_F(HV_RULES_DELIVERY, PaddedPageLineCountWithCropDeskew) {
    for (const bool mayChangeSize : {false, true}) {
        SCOPED_TRACE(mayChangeSize);
        Reset();
        Configure({2, 8, 16, 16, 0, false});
        SCANPARAMETER_UNION p;
        scanner.GetAPScanParameter(&p);
        p.Ver200.ScanMode = 0x4000002;
        scanner.SetAPScanParameter(&p);
        scanner.blImageMayDeform = mayChangeSize;
        item->Job.blVariableLength = 1;  // as the job start makes every compressed page
        const std::vector<uint8_t> strips = {0x11, 0x12, 0x13, 0x14, 0x21, 0x22};
        callertest::WriteData(Pipe(), strips.data(), static_cast<uint32_t>(strips.size()), 0, true);
        callertest::WriteInfo(Pipe(), 16, 8, 16, kModeGray8);
        callertest::WriteControl(Pipe(), kPacketPageEnd);
        callertest::WriteControl(Pipe(), kPacketSheetEnd);
        DeliverPage();
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back().lines, mayChangeSize && !Branch() ? 8 : 16);
    }
}

}  // namespace

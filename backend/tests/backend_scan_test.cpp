// Batches through the backend's SANE entry points from scripted drivers of both interfaces.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Backend.h"
#include "EntryPoints.h"
#include "JobGamma.h"
#include "PageDouble.h"
#include "ScanRoad.h"
#include "TempDir.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ExpectedPage(int sheet, size_t bytes) {
    static const std::vector<uint8_t> curve = DefaultJobCurve();
    std::vector<uint8_t> page(bytes);
    for (size_t i = 0; i < bytes; ++i) page[i] = curve[PageDoubleByte(sheet, i)];
    return page;
}

template <typename T>
T Symbol(const char* name) {
    void* symbol = dlsym(g_hDLL, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<T>(symbol);
}

class BackendScan : public testing::Test {
  protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        std::ofstream(config_.file("DeviceList_orlix.conf")) << "ModelPT 3F4A 0201\n";
        SetBackendTestPaths({config_.path().string()}, {libraries_.path().string()});
        fs::create_symlink(LUMETRA_LIBRARY, libraries_.file("libLumetra.so_x64_1.0_orlix"));
        ASSERT_EQ(OrlixAdvInit(nullptr), SANE_STATUS_GOOD);
    }
    void TearDown() override {
        if (h_ != nullptr) OrlixAdvClose(h_);
        OrlixAdvExit();
    }
    // Opens the scanner driven by `driver` for small pages from the front of the feeder in `mode`.
    void Open(const char* driver, const char* mode) {
        fs::create_symlink(driver, libraries_.file("ModelPT_x64.so.1.0"));
        ASSERT_EQ(OrlixAdvOpen(nullptr, &h_), SANE_STATUS_GOOD);
        SetString(OPT_SOURCE, "ADF Front");
        SetMode(mode);
        SetWord(OPT_RESOLUTION, 75);
        SetWord(OPT_BR_X, SANE_FIX(30));
        SetWord(OPT_BR_Y, SANE_FIX(20));
    }
    void SetString(int option, const char* text) {
        std::string value(text);
        ASSERT_EQ(OrlixAdvControlOption(h_, option, SANE_ACTION_SET_VALUE, value.data(), nullptr),
                  SANE_STATUS_GOOD)
            << option;
    }
    // The mode; gray pages are compared with the device's byte for byte, so they are rendered "Normal".
    void SetMode(const char* mode) {
        SetString(OPT_MODE, mode);
        if (std::string(mode) == "Gray") SetString(OPT_GRAY_TYPE, "Normal");
    }
    void SetWord(int option, SANE_Word word) {
        ASSERT_EQ(OrlixAdvControlOption(h_, option, SANE_ACTION_SET_VALUE, &word, nullptr), SANE_STATUS_GOOD)
            << option;
    }
    // One image as the frontend reads it: whole in the first read, then the end of data.
    std::vector<uint8_t> ReadImage() {
        SANE_Parameters p{};
        EXPECT_EQ(OrlixAdvGetParameters(h_, &p), SANE_STATUS_GOOD);
        const size_t bytes = static_cast<size_t>(p.bytes_per_line) * p.lines;
        std::vector<uint8_t> image(bytes + 64);
        SANE_Int length = -1;
        EXPECT_EQ(OrlixAdvRead(h_, image.data(), static_cast<SANE_Int>(image.size()), &length),
                  SANE_STATUS_GOOD);
        EXPECT_EQ(static_cast<size_t>(length), bytes);
        SANE_Int more = -1;
        EXPECT_EQ(OrlixAdvRead(h_, image.data() + bytes, 64, &more), SANE_STATUS_EOF);
        EXPECT_EQ(more, 0);
        image.resize(bytes);
        return image;
    }
    std::string Journal() { return Symbol<const char* (*)()>("PageDoubleJournal")(); }
    // The driver journal so far, checked to end with the given calls.
    std::string ExpectJournalEndsWith(const std::string& ending) {
        const std::string journal = Journal();
        EXPECT_EQ(journal.substr(journal.size() - std::min(journal.size(), ending.size())), ending)
            << journal;
        return journal;
    }
    void Script(std::vector<PageDoubleSheet> sheets, int warmups = 0) {
        Symbol<void (*)(const PageDoubleSheet*, int, int, int)>("PageDoubleScript")(
            sheets.data(), static_cast<int>(sheets.size()), warmups, 3);
    }
    SCANPARAMETER_VER200 DriverParameter() {
        SCANPARAMETER_VER200 p{};
        Symbol<void (*)(SCANPARAMETER_VER200*)>("PageDoubleParameter")(&p);
        return p;
    }
    // The page of `sheet` as the frontend must see it.
    void ExpectPage(int sheet, const std::vector<uint8_t>& image, unsigned bitsPerPixel) {
        const SCANPARAMETER_VER200 p = DriverParameter();
        ASSERT_EQ(p.BitsPerPixel, bitsPerPixel);
        SANE_Parameters sp{};
        ASSERT_EQ(OrlixAdvGetParameters(h_, &sp), SANE_STATUS_GOOD);
        EXPECT_EQ(sp.format, bitsPerPixel == 24 ? SANE_FRAME_RGB : SANE_FRAME_GRAY);
        EXPECT_EQ(sp.depth, 8);
        EXPECT_EQ(static_cast<DWORD>(sp.pixels_per_line), p.PixelNum);
        EXPECT_EQ(static_cast<DWORD>(sp.lines), p.LineNum);
        ASSERT_EQ(static_cast<DWORD>(sp.bytes_per_line), p.BytesPerLine);
        EXPECT_TRUE(image == ExpectedPage(sheet, image.size())) << "sheet " << sheet;
    }
    TempDir home_;
    TempDir config_;
    TempDir libraries_;
    SANE_Handle h_ = nullptr;
};

TEST_F(BackendScan, GrayAndColourBatchesArriveAfterTheJobGammaAndEndOnTheEmptyFeeder) {
    struct Case {
        const char* mode;
        unsigned bits;
        int warmups;
    };
    const Case cases[] = {{"Gray", 8, 2}, {"Color", 24, 0}};
    Open(PAGE_DOUBLE, "Gray");
    int sheet = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetMode(c.mode);
        // An empty feeder reported beside the end of page is only logged: the page is good.
        Script({{kSheetNormal, 0}, {kSheetErrorWithEnd, -2015}, {kSheetNormal, 0}}, c.warmups);
        for (int page = 0; page < 3; ++page) {
            ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD) << "page " << page;
            ExpectPage(sheet++, ReadImage(), c.bits);
        }
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        SANE_Int length = -1;
        SANE_Byte byte = 0;
        EXPECT_EQ(OrlixAdvRead(h_, &byte, 1, &length), SANE_STATUS_CANCELLED);
        OrlixAdvCancel(h_);
        std::string job = "StartJob;Sensor;";
        for (int i = 0; i < c.warmups; ++i) job += "SetParameter=-2009;";
        // The device gets identity tables; the backend applies the job's own.
        job += "SetParameter;SetGamma1/256/8/0;SetGamma2/256/8/0;SetGamma3/256/8/0;";
        job += "StartScan;StopScan0;Sensor;StartScan;StopScan0;Sensor;StartScan;StopScan0;Sensor;StopJob;";
        EXPECT_EQ(Journal(), job);
        for (int channel = 1; channel <= 3; ++channel) {
            const uint8_t* table = Symbol<const uint8_t* (*)(int)>("PageDoubleGamma")(channel);
            ASSERT_NE(table, nullptr);
            for (int k = 0; k < 256; ++k) ASSERT_EQ(table[k], k) << "channel " << channel;
        }
    }
}

// The page a start hands over takes its block along and leaves memory once read: a batch holds one page at a
// time, and an ended job none.
TEST_F(BackendScan, ABatchHoldsOnePageAtATimeAndNoneOnceTheJobEnds) {
    Open(PAGE_DOUBLE, "Color");
    const auto* s = static_cast<const Halvyne_Scanner*>(h_);
    Script({{kSheetNormal, 0}, {kSheetNormal, 0}, {kSheetNormal, 0}});
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        EXPECT_EQ(s->driver_buffer.pBuffer, nullptr);
        ASSERT_NE(s->ip_buffer.pBuffer, nullptr);
        ExpectPage(page, ReadImage(), 24);
        EXPECT_EQ(s->ip_buffer.pBuffer, nullptr);
    }
    EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
    EXPECT_EQ(s->driver_buffer.pBuffer, nullptr);
    EXPECT_EQ(s->ip_buffer.pBuffer, nullptr);
    // A job cancelled in the middle of its image leaves nothing either.
    Script({{kSheetNormal, 0}});
    ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
    SANE_Byte byte = 0;
    SANE_Int length = 0;
    ASSERT_EQ(OrlixAdvRead(h_, &byte, 1, &length), SANE_STATUS_GOOD);
    OrlixAdvCancel(h_);
    EXPECT_EQ(OrlixAdvRead(h_, &byte, 1, &length), SANE_STATUS_CANCELLED);
    EXPECT_EQ(s->driver_buffer.pBuffer, nullptr);
    EXPECT_EQ(s->ip_buffer.pBuffer, nullptr);
}

TEST_F(BackendScan, FailuresMidBatchEndTheDriverJobWithTheirStatus) {
    struct Case {
        const char* what;
        PageDoubleSheet sheet;
        int standard;        // what every frontend gets
        int code;            // what a frontend that asked for device codes gets
        const char* ending;  // the driver calls after the second page start
        // The fault came beside the end of a whole page: the page is served and the next start fails.
        bool kept = false;
        const char* ultrasonic = "Disable";
    };
    const Case cases[] = {
        {"multiple feed",
         {kSheetErrorInList, -3101},
         SANE_STATUS_JAMMED,
         -3101,
         "StartScan;StopScan0;StopJob;"},
        {"multiple feed beside the end of page",
         {kSheetErrorWithEnd, -3101},
         SANE_STATUS_JAMMED,
         -3101,
         "StartScan;StopScan0;StopJob;",
         true},
        {"multiple feed as an error beside the end of page",
         {kSheetErrorWithEnd, -3101},
         SANE_STATUS_JAMMED,
         -3101,
         "StartScan;StopScan0;StopJob;",
         true,
         "Enable"},
        {"paper jam beside the end of page",
         {kSheetErrorWithEnd, -2013},
         SANE_STATUS_JAMMED,
         SANE_STATUS_JAMMED,
         "StartScan;StopScan0;StopJob;",
         true},
        {"paper jam",
         {kSheetErrorInList, -2025},
         SANE_STATUS_JAMMED,
         SANE_STATUS_JAMMED,
         "StartScan;StopScan0;StopJob;"},
        {"unplugged", {kSheetStartFails, -2023}, SANE_STATUS_IO_ERROR, -2023, "StartScan=-2023;StopJob;"},
        {"hardware error",
         {kSheetErrorInList, -2999},
         SANE_STATUS_IO_ERROR,
         -2999,
         "StartScan;StopScan0;StopJob;"},
    };
    Open(PAGE_DOUBLE, "Gray");
    int sheet = 0;
    for (bool codes : {false, true}) {
        SetWord(OPT_DEVICE_STATUS_CODES, codes);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (codes ? ", device codes" : ""));
            SetString(OPT_ULTRASONIC, c.ultrasonic);
            Script({{kSheetNormal, 0}, c.sheet, {kSheetNormal, 0}});
            ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
            ExpectPage(sheet++, ReadImage(), 8);
            if (c.kept) {
                ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
                ExpectPage(sheet, ReadImage(), 8);
            }
            EXPECT_EQ(OrlixAdvStart(h_), codes ? c.code : c.standard);
            if (c.sheet.kind != kSheetStartFails) ++sheet;
            const std::string failed = ExpectJournalEndsWith(c.ending);
            // The driver's code and text stay readable.
            char kept[kDeviceStatusSize] = {};
            ASSERT_EQ(OrlixAdvControlOption(h_, OPT_LAST_DEVICE_STATUS, SANE_ACTION_GET_VALUE, kept, nullptr),
                      SANE_STATUS_GOOD);
            EXPECT_EQ(std::string(kept).substr(0, std::to_string(c.sheet.code).size() + 1),
                      std::to_string(c.sheet.code) + " ");
            SANE_Int length = -1;
            SANE_Byte byte = 0;
            EXPECT_EQ(OrlixAdvRead(h_, &byte, 1, &length), SANE_STATUS_CANCELLED);
            OrlixAdvCancel(h_);
            EXPECT_EQ(Journal(), failed) << "cancel after the end of the job";
            // The next start begins a new job with the sheet left in the feeder.
            ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
            ExpectPage(sheet++, ReadImage(), 8);
            EXPECT_EQ(Journal().substr(failed.size(), 9), "StartJob;");
            EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
            OrlixAdvCancel(h_);
        }
    }
}

// A page stop that reports a multiple feed: taken as a message (ultrasonic detection off) it came with the
// closing packet of a page delivered whole, which the frontend gets, and the next start ends the batch with
// the jam before another sheet is fed; taken as an error, or another code, the page fails with it.
TEST_F(BackendScan, AStopReportingAMultipleFeedAsAMessageKeepsThePage) {
    struct Case {
        const char* what;
        const char* ultrasonic;
        long code;
        int status;  // of the start of the page whose stop reports the code
    };
    const Case cases[] = {
        {"multiple feed as a message", "Disable", -3101, SANE_STATUS_GOOD},
        {"multiple feed as an error", "Enable", -3101, SANE_STATUS_JAMMED},
        {"another code", "Disable", -2011, SANE_STATUS_IO_ERROR},
    };
    Open(PAGE_DOUBLE, "Gray");
    int sheet = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetString(OPT_ULTRASONIC, c.ultrasonic);
        Script({{kSheetNormal, 0}, {kSheetStopAnswers, c.code}, {kSheetNormal, 0}});
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        ExpectPage(sheet++, ReadImage(), 8);
        EXPECT_EQ(OrlixAdvStart(h_), c.status);
        if (c.status == SANE_STATUS_GOOD) {
            ExpectPage(sheet, ReadImage(), 8);
            EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_JAMMED);
        }
        ++sheet;
        ExpectJournalEndsWith("StartScan;StopScan0=" + std::to_string(c.code) + ";StopJob;");
        OrlixAdvCancel(h_);
        // The next start begins a new job with the sheet left in the feeder.
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        ExpectPage(sheet++, ReadImage(), 8);
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        OrlixAdvCancel(h_);
    }
}

// Duplex: a fault beside the end of a front page is answered once the rear of its sheet is served, before
// another sheet is fed; beside the end of a rear page, at the next start.
TEST_F(BackendScan, AFaultBesideTheEndOfADuplexPageEndsTheBatchAfterItsSheet) {
    Open(PAGE_DOUBLE, "Gray");
    SetString(OPT_SOURCE, "ADF Duplex");
    int page = 0;
    for (int faulty : {2, 3}) {
        SCOPED_TRACE(faulty == 2 ? "front" : "rear");
        std::vector<PageDoubleSheet> feeder(6, PageDoubleSheet{kSheetNormal, 0});
        feeder[faulty] = {kSheetErrorWithEnd, -3101};
        Script(feeder);
        for (int n = 0; n < 4; ++n) {
            ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD) << "page " << n;
            ExpectPage(page++, ReadImage(), 8);
        }
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_JAMMED);
        ExpectJournalEndsWith("StartScan;StopScan0;StopJob;");
        OrlixAdvCancel(h_);
        // The next job scans the sheet left in the feeder.
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        ExpectPage(page++, ReadImage(), 8);
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        ExpectPage(page++, ReadImage(), 8);
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        OrlixAdvCancel(h_);
    }
}

// A sheet the device flags blank sends no image: blank-page removal skips it, otherwise it is a white page;
// a frontend that asked for device codes gets the code, as before.
TEST_F(BackendScan, ASheetTheDeviceFlagsBlankTakesTheBlankPageRoad) {
    struct Case {
        bool removal, codes;
        int second;  // the second start
    };
    const Case cases[] = {
        {false, false, SANE_STATUS_GOOD}, {true, false, SANE_STATUS_GOOD}, {false, true, -2039}};
    Open(PAGE_DOUBLE, "Gray");
    int sheet = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.removal ? "removal" : "no removal") + (c.codes ? ", device codes" : ""));
        SetWord(OPT_DEVICE_STATUS_CODES, c.codes);
        SetWord(OPT_BLANKPAGE_REMOVAL, c.removal);
        Script({{kSheetNormal, 0}, {kSheetErrorInList, -2039}, {kSheetNormal, 0}});
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        ExpectPage(sheet++, ReadImage(), 8);
        ++sheet;  // the flagged sheet
        ASSERT_EQ(OrlixAdvStart(h_), c.second);
        if (c.second != SANE_STATUS_GOOD) {
            OrlixAdvCancel(h_);
            ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        } else if (!c.removal) {
            const std::vector<uint8_t> white = ReadImage();
            ASSERT_FALSE(white.empty());
            EXPECT_EQ(std::count(white.begin(), white.end(), 0xFF), static_cast<long>(white.size()));
            ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        }
        ExpectPage(sheet++, ReadImage(), 8);
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        OrlixAdvCancel(h_);
    }
}

TEST_F(BackendScan, EmptyFeederEndsTheJobBeforeAnyBuffer) {
    Open(PAGE_DOUBLE, "Color");
    Script({});
    EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
    EXPECT_EQ(Journal(), "StartJob;Sensor;StopJob;");
    EXPECT_EQ(static_cast<Halvyne_Scanner*>(h_)->driver_buffer.pBuffer, nullptr);
}

TEST_F(BackendScan, CancelInTheMiddleOfAnImageEndsTheJob) {
    Open(PAGE_DOUBLE, "Color");
    Script({{kSheetNormal, 0}, {kSheetNormal, 0}});
    ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
    SANE_Byte part[100];
    SANE_Int length = 0;
    ASSERT_EQ(OrlixAdvRead(h_, part, sizeof part, &length), SANE_STATUS_GOOD);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(std::vector<uint8_t>(part, part + 100), ExpectedPage(0, 100));
    const std::string before = Journal();
    OrlixAdvCancel(h_);
    // The cancel only asks; the next call ends the job.
    EXPECT_EQ(Journal(), before);
    EXPECT_EQ(OrlixAdvRead(h_, part, sizeof part, &length), SANE_STATUS_CANCELLED);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Journal(),
              "StartJob;Sensor;SetParameter;SetGamma1/256/8/0;SetGamma2/256/8/0;SetGamma3/256/8/0;"
              "StartScan;StopScan0;StopJob;");
    // The rest of the batch comes in a new job.
    ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
    ExpectPage(1, ReadImage(), 24);
    EXPECT_NE(Journal().find("StopJob;StartJob;Sensor;SetParameter;"), std::string::npos) << Journal();
}

SANE_Handle gCancelled = nullptr;
void CancelOnSignal(int) {
    OrlixAdvCancel(gCancelled);
}

// A cancel while the start waits for a page that does not come, from another thread or from a signal
// handler on the waiting thread: the start answers CANCELLED, the page is cancelled in the driver, and the
// next job scans.
TEST_F(BackendScan, ACancelDuringTheWaitForAPageEndsTheStartAndTheNextJobScans) {
    enum class From { Thread, Handler };
    struct sigaction action {};
    action.sa_handler = CancelOnSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR2, &action, &old), 0);
    Open(PAGE_DOUBLE, "Color");
    gCancelled = h_;
    int sheet = 0;
    for (From from : {From::Thread, From::Handler}) {
        SCOPED_TRACE(from == From::Thread ? "thread" : "handler");
        Script({{kSheetStalls, 0}, {kSheetNormal, 0}});
        StatusCode status = SANE_STATUS_GOOD;
        std::thread start([&] { status = OrlixAdvStart(h_); });
        // The start is past its first steps once the page has begun.
        while (Journal().find("Stalled;") == std::string::npos) std::this_thread::yield();
        if (from == From::Thread) {
            OrlixAdvCancel(h_);
        } else {
            ASSERT_EQ(pthread_kill(start.native_handle(), SIGUSR2), 0);
        }
        start.join();
        EXPECT_EQ(status, SANE_STATUS_CANCELLED);
        const std::string journal = Journal();
        EXPECT_EQ(journal.substr(journal.find("Stalled;")), "Stalled;StopScan1;StopJob;") << journal;
        SANE_Int length = -1;
        SANE_Byte byte = 0;
        EXPECT_EQ(OrlixAdvRead(h_, &byte, 1, &length), SANE_STATUS_CANCELLED);
        ++sheet;
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        ExpectPage(sheet++, ReadImage(), 24);
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        OrlixAdvCancel(h_);
    }
    sigaction(SIGUSR2, &old, nullptr);
}

TEST_F(BackendScan, AStartWhileTheImageIsReadIsBusyAndTheImageStaysAsItIs) {
    Open(PAGE_DOUBLE, "Gray");
    Script({{kSheetNormal, 0}, {kSheetNormal, 0}});
    ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
    SANE_Parameters p{};
    ASSERT_EQ(OrlixAdvGetParameters(h_, &p), SANE_STATUS_GOOD);
    const size_t bytes = static_cast<size_t>(p.bytes_per_line) * p.lines;
    std::vector<uint8_t> image(bytes);
    SANE_Int length = 0;
    ASSERT_EQ(OrlixAdvRead(h_, image.data(), 100, &length), SANE_STATUS_GOOD);
    ASSERT_EQ(length, 100);
    const std::string journal = Journal();
    EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_DEVICE_BUSY);
    EXPECT_EQ(Journal(), journal) << "the start reached the driver";
    // The rest of the first page, then the second page as usual.
    ASSERT_EQ(OrlixAdvRead(h_, image.data() + 100, static_cast<SANE_Int>(bytes), &length), SANE_STATUS_GOOD);
    EXPECT_EQ(static_cast<size_t>(length), bytes - 100);
    EXPECT_EQ(OrlixAdvRead(h_, image.data(), 1, &length), SANE_STATUS_EOF);
    ExpectPage(0, image, 8);
    ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
    ExpectPage(1, ReadImage(), 8);
    EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
    OrlixAdvCancel(h_);
}

TEST_F(BackendScan, ClassicDriverPagesArriveThroughReadCalls) {
    struct Case {
        bool deviceCrop;  // the page length is known only to the device
        const char* read;
    };
    const Case cases[] = {{false, "ReadScan;"}, {true, "ReadScanEx;"}};
    Open(CLASSIC_SCAN_DOUBLE, "Gray");
    SetWord(OPT_RESOLUTION, 150);  // the classic interface scans at 150 dpi or more
    int sheet = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        SetWord(OPT_AUTO_CROP_DESKEW, c.deviceCrop ? SANE_TRUE : SANE_FALSE);
        Symbol<void (*)(int)>("ClassicScanDoubleScript")(2);
        for (int page = 0; page < 2; ++page) {
            ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
            const std::vector<uint8_t> image = ReadImage();
            SCANPARAMETER p{};
            Symbol<void (*)(SCANPARAMETER*)>("ClassicScanDoubleParameter")(&p);
            ASSERT_EQ(p.BitsPerPixel, 8);
            const size_t lines = c.deviceCrop ? p.LineNum / 2 : p.LineNum;
            std::vector<uint8_t> expected = ExpectedPage(sheet++, size_t{p.PixelNum} * lines);
            if (c.deviceCrop) {
                // With the classic interface the device has no crop ability of its own, so the
                // backend also crops and straightens the page the device ended, before the job's table.
                std::vector<uint8_t> raw(expected.size());
                for (size_t i = 0; i < raw.size(); ++i) raw[i] = PageDoubleByte(sheet - 1, i);
                BUFFER buffer{raw.data(), static_cast<uint32_t>(raw.size()), raw.data(),
                              static_cast<uint32_t>(raw.size())};
                Image_Info info{p.PixelNum, static_cast<uint32_t>(lines), p.PixelNum, 8, 150};
                ASSERT_EQ(CropDeskewPage(static_cast<Halvyne_Scanner*>(h_), &buffer, &info),
                          SANE_STATUS_GOOD);
                ASSERT_LT(info.Height, lines) << "the pattern page is cut";
                raw.resize(size_t{info.BytesPerLine} * info.Height);
                const std::vector<uint8_t> curve = DefaultJobCurve();
                for (uint8_t& v : raw) v = curve[v];
                expected = raw;
            }
            EXPECT_EQ(image.size(), expected.size());
            EXPECT_TRUE(image == expected) << "page " << page;
        }
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        OrlixAdvCancel(h_);
        const std::string page = std::string("StartScan;") + c.read + "StopScan;";
        EXPECT_EQ(std::string(Symbol<const char* (*)()>("ClassicScanDoubleJournal")()),
                  "StartScanJob;SetScanParameter;SetGammaTable1/256;SetGammaTable2/256;SetGammaTable3/256;" +
                      page + page + "EndScanJob;");
    }
}

TEST_F(BackendScan, CompressedPagesInTwoDeliveriesAreDecodedAndStacked) {
    // The device sends each page as two JPEG streams, the first ending in an end of file.
    setenv("PAGE_DOUBLE_JPEG", "1", 1);
    const struct {
        const char* mode;
        unsigned bits;
    } cases[] = {{"Gray", 8}, {"Color", 24}};
    Open(PAGE_DOUBLE, "Gray");
    unsetenv("PAGE_DOUBLE_JPEG");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SetMode(c.mode);
        Script({{kSheetNormal, 0}});
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        const std::vector<uint8_t> image = ReadImage();
        // What the image library makes of the two streams, after the job's table.
        std::vector<uint8_t> decoded;
        size_t size = 0;
        for (int i = 0;
             const uint8_t* stream = Symbol<const uint8_t* (*)(int, size_t*)>("PageDoubleStream")(i, &size);
             ++i) {
            NIDATA ni{};
            void* out = nullptr;
            long status = 0;
            unsigned long bytes = size;
            ASSERT_EQ(g_Lm.JpegDecoder(const_cast<uint8_t*>(stream), &out, &ni, &bytes, &status), 0);
            const size_t n = size_t{ni.InImage.BytesPerLine} * ni.InImage.Line;
            decoded.insert(decoded.end(), static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + n);
            g_Lm.FreeMemory(out);
        }
        const SCANPARAMETER_VER200 p = DriverParameter();
        ASSERT_EQ(p.BitsPerPixel, c.bits);
        SANE_Parameters sp{};
        ASSERT_EQ(OrlixAdvGetParameters(h_, &sp), SANE_STATUS_GOOD);
        EXPECT_EQ(static_cast<DWORD>(sp.lines), p.LineNum);
        EXPECT_EQ(static_cast<DWORD>(sp.pixels_per_line), p.PixelNum);
        ASSERT_EQ(decoded.size(), image.size());
        const std::vector<uint8_t> curve = DefaultJobCurve();
        for (uint8_t& b : decoded) b = curve[b];
        EXPECT_TRUE(image == decoded);
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        OrlixAdvCancel(h_);
        EXPECT_NE(Journal().find("StartScan;StopScan0;StartScan(rest);StopScan0;Sensor;StopJob;"),
                  std::string::npos)
            << Journal();
    }
}

TEST_F(BackendScan, DeviceSideCropAndRotationAreAskedOfTheDeviceAndNotRepeated) {
    setenv("PAGE_DOUBLE_HW", "1", 1);
    Open(PAGE_DOUBLE, "Gray");
    unsetenv("PAGE_DOUBLE_HW");
    SetWord(OPT_AUTO_CROP_DESKEW, SANE_TRUE);
    SetWord(OPT_AUTO_CROP_DESKEW_ADJ_TOP, SANE_FIX(-2));
    SetWord(OPT_AUTO_CROP_DESKEW_ADJ_LEFT, SANE_FIX(3));
    SetString(OPT_ROTATION, "90");
    Script({{kSheetNormal, 0}});
    // The device rotates: the page arrives as the device delivered it.
    ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
    ExpectPage(0, ReadImage(), 8);
    EXPECT_NE(Journal().find("SetGamma3/256/8/0;SetHWProcess0;StartScan;"), std::string::npos) << Journal();
    // Fields of the packed record are compared as values (+).
    HWIMAGEPROCPARAMETER_VER200 hw{};
    Symbol<void (*)(HWIMAGEPROCPARAMETER_VER200*)>("PageDoubleHwProcess")(&hw);
    ASSERT_EQ(DriverParameter().XRes, 75u);
    EXPECT_EQ(+hw.Version, 200);
    EXPECT_EQ(+hw.Size, 132);
    EXPECT_EQ(+hw.CropDeskew, 3);
    EXPECT_EQ(+hw.Rotate, 1);
    // Margins in pixels at the scan resolution, cut to whole pixels; bit 15 marks a negative one:
    // -2 mm = 5.9 pixels at 75 dpi, 3 mm = 8.86 pixels.
    EXPECT_EQ(+hw.CropDeskewMarginTop, 0x8000 | 5);
    EXPECT_EQ(+hw.CropDeskewMarginLeft, 8);
    EXPECT_EQ(+hw.CropDeskewMarginBottom, 0);
    EXPECT_EQ(+hw.AutoOrientation, 0);
}

TEST_F(BackendScan, RotationWithoutTheDeviceIsDoneInSoftware) {
    struct Case {
        const char* mode;
        unsigned bits;
        const char* angle;
    };
    const Case cases[] = {{"Gray", 8, "90"}, {"Gray", 8, "180"}, {"Color", 24, "270"}};
    Open(PAGE_DOUBLE, "Gray");
    int sheet = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        SetMode(c.mode);
        SetString(OPT_ROTATION, c.angle);
        Script({{kSheetNormal, 0}});
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        const std::vector<uint8_t> image = ReadImage();
        const SCANPARAMETER_VER200 p = DriverParameter();
        ASSERT_EQ(p.BitsPerPixel, c.bits);
        const long w = p.PixelNum, h = p.LineNum, bpp = c.bits / 8;
        const bool quarter = std::string(c.angle) != "180";
        SANE_Parameters sp{};
        ASSERT_EQ(OrlixAdvGetParameters(h_, &sp), SANE_STATUS_GOOD);
        EXPECT_EQ(sp.pixels_per_line, quarter ? h : w);
        EXPECT_EQ(sp.lines, quarter ? w : h);
        EXPECT_EQ(sp.bytes_per_line, sp.pixels_per_line * bpp);
        const std::vector<uint8_t> page = ExpectedPage(sheet++, size_t(w * h * bpp));
        ASSERT_EQ(image.size(), page.size());
        long wrong = 0;
        for (long r = 0; r < h; ++r) {
            for (long col = 0; col < w; ++col) {
                // Where device pixel (r, col) lands.
                long line = r, column = col;
                if (std::string(c.angle) == "90") line = col, column = h - 1 - r;
                if (std::string(c.angle) == "180") line = h - 1 - r, column = w - 1 - col;
                if (std::string(c.angle) == "270") line = w - 1 - col, column = r;
                for (long k = 0; k < bpp; ++k) {
                    wrong += image[size_t((line * sp.pixels_per_line + column) * bpp + k)] !=
                             page[size_t((r * w + col) * bpp + k)];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        OrlixAdvCancel(h_);
    }
}

// Descreening scans at 300 dpi, blurs, reduces to the request and sharpens.
TEST_F(BackendScan, DescreenAt200DpiReducesTheScanToTheRequest) {
    for (const char* mode : {"Gray", "Color"}) {
        SCOPED_TRACE(mode);
        if (h_ == nullptr) Open(PAGE_DOUBLE, mode);
        SetMode(mode);
        SetWord(OPT_RESOLUTION, 200);
        SetWord(OPT_DESCREEN, SANE_TRUE);
        Script({{kSheetNormal, 0}});
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        const SCANPARAMETER_VER200 p = DriverParameter();
        EXPECT_EQ(p.XRes, 300u);
        SANE_Parameters sp{};
        ASSERT_EQ(OrlixAdvGetParameters(h_, &sp), SANE_STATUS_GOOD);
        EXPECT_EQ(sp.pixels_per_line, static_cast<SANE_Int>(200 * p.PixelNum / 300));
        EXPECT_EQ(sp.lines, static_cast<SANE_Int>(200 * p.LineNum / 300));
        EXPECT_EQ(sp.bytes_per_line, sp.pixels_per_line * static_cast<SANE_Int>(p.BitsPerPixel / 8));
        EXPECT_EQ(ReadImage().size(), size_t(sp.bytes_per_line) * sp.lines);
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        OrlixAdvCancel(h_);
    }
}

TEST_F(BackendScan, FlatbedAndPreviewGiveOneImagePerJob) {
    struct Case {
        const char* source;
        bool preview;
        const char* job;
    };
    const Case cases[] = {
        // The flatbed has no paper sensor to ask.
        {"Flatbed", false,
         "StartJob;SetParameter;SetGamma1/256/8/0;SetGamma2/256/8/0;SetGamma3/256/8/0;"
         "StartScan;StopScan0;StopJob;"},
        {"ADF Front", true,
         "StartJob;Sensor;SetParameter;SetGamma1/256/8/0;SetGamma2/256/8/0;SetGamma3/256/8/0;"
         "StartScan;StopScan0;StopJob;"},
    };
    Open(PAGE_DOUBLE, "Gray");
    // With the driver's codes (the project's application) the flatbed gives one page per job.
    SetWord(OPT_DEVICE_STATUS_CODES, SANE_TRUE);
    int sheet = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        SetString(OPT_SOURCE, c.source);
        SetWord(OPT_PREVIEW, c.preview ? SANE_TRUE : SANE_FALSE);
        Script({{kSheetNormal, 0}, {kSheetNormal, 0}});
        ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD);
        ExpectPage(sheet++, ReadImage(), 8);
        EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        OrlixAdvCancel(h_);
        EXPECT_EQ(Journal(), c.job);
    }
}

// A SANE frontend asks for more flatbed pages with a cancel between them or with a further start: each
// page is a job of its own. With the driver's codes (the project's application) the flatbed's job has its
// one page and a further start without a cancel ends the batch.
TEST_F(BackendScan, FlatbedPagesWithOrWithoutACancelBetweenAreEachScanned) {
    Open(PAGE_DOUBLE, "Gray");
    SetString(OPT_SOURCE, "Flatbed");
    int sheet = 0;
    for (const bool codes : {true, false}) {
        SCOPED_TRACE(codes ? "driver's codes, a cancel between" : "further starts");
        SetWord(OPT_DEVICE_STATUS_CODES, codes ? SANE_TRUE : SANE_FALSE);
        Script({{kSheetNormal, 0}, {kSheetNormal, 0}, {kSheetNormal, 0}});
        for (int page = 0; page < 3; ++page) {
            ASSERT_EQ(OrlixAdvStart(h_), SANE_STATUS_GOOD) << "page " << page;
            ExpectPage(sheet++, ReadImage(), 8);
            if (codes && page < 2) OrlixAdvCancel(h_);
        }
        if (codes) {
            EXPECT_EQ(OrlixAdvStart(h_), SANE_STATUS_NO_DOCS);
        } else {
            // The job of the last page ends at the cancel.
            OrlixAdvCancel(h_);
            SetWord(OPT_DEVICE_STATUS_CODES, SANE_FALSE);
        }
        const std::string job =
            "StartJob;SetParameter;SetGamma1/256/8/0;SetGamma2/256/8/0;SetGamma3/256/8/0;"
            "StartScan;StopScan0;StopJob;";
        EXPECT_EQ(Journal(), job + job + job);
    }
}

}  // namespace

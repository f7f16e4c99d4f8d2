// The reading thread of a job against a scripted sheet feeder: the packet stream it writes into the
// read pipe, the device commands it gives, and the page-mode hand-shake with the caller side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SheetDevice.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/Background.h"
#include "job/ScanJob.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "pipeline/BackgroundRaster.h"
#include "pipeline/CExtPipe.h"
#include "pipeline/CImageProcess.h"
#include "pipeline/JobThreads.h"
#include "pipeline/PipePacket.h"

namespace {

constexpr uint32_t kPixels = 64;  // one byte a pixel: a line is 64 bytes
constexpr uint32_t kLines = 20;   // a full page is 1280 bytes
constexpr uint32_t kPage = kPixels * kLines;
constexpr uint32_t kBlock = 512;  // the device read size the plan works out

std::vector<uint8_t> Image(uint32_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

struct Packet {
    PipePacketHeader header;
    std::vector<uint8_t> payload;
};

// One token per packet: D data (a run of plain data packets is one D), D[m] data with message m,
// E(s) a data packet without payload, I image information, P<type>[m] page end, S(s,m) sheet end,
// "!" when it finishes the job.
std::string Tokens(const std::vector<Packet>& packets) {
    std::ostringstream out;
    bool inData = false;
    for (const Packet& p : packets) {
        const PipePacketHeader& h = p.header;
        const bool plain = h.dwType == kPacketImageData && h.dwSize != 0 && h.lMessageStatusLong == 0;
        if (plain && inData) continue;
        inData = plain;
        if (out.tellp() > 0) out << ' ';
        switch (h.dwType) {
            case kPacketImageData:
                if (h.dwSize == 0) {
                    out << "E(" << h.lStatusLong << ")";
                } else {
                    out << "D";
                    if (h.lMessageStatusLong != 0) out << "[" << h.lMessageStatusLong << "]";
                }
                break;
            case kPacketImageInfo:
                out << "I";
                break;
            case kPacketSheetEnd:
                out << "S";
                if (h.lStatusLong != 0 || h.lMessageStatusLong != 0)
                    out << "(" << h.lStatusLong << "," << h.lMessageStatusLong << ")";
                break;
            default:
                out << "P" << h.dwType;
                if (h.lMessageStatusLong != 0) out << "[" << h.lMessageStatusLong << "]";
                break;
        }
        if (h.blJobFinished) out << "!";
    }
    return out.str();
}

// The image bytes of each page, as the page ends cut them.
std::vector<std::vector<uint8_t>> Pages(const std::vector<Packet>& packets) {
    std::vector<std::vector<uint8_t>> pages(1);
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData) {
            pages.back().insert(pages.back().end(), p.payload.begin(), p.payload.end());
        } else if (p.header.dwType >= kPacketPageEndEOF && p.header.dwType <= kPacketPageEnd) {
            pages.emplace_back();
        }
    }
    pages.pop_back();
    return pages;
}

// The headerless rear bytes beside the data packets, read from `rear` and cut by the page ends.
std::vector<std::vector<uint8_t>> RearPages(const std::vector<Packet>& packets, CExtPipe* rear) {
    std::vector<std::vector<uint8_t>> pages(1);
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData && p.header.dwSize != 0) {
            std::vector<uint8_t> bytes(p.header.dwSize);
            if (!rear->Read(p.header.dwSize, bytes.data())) ADD_FAILURE() << "rear pipe failed";
            pages.back().insert(pages.back().end(), bytes.begin(), bytes.end());
        } else if (p.header.dwType == kPacketPageEnd) {
            pages.emplace_back();
        }
    }
    return pages;
}

// A job record as the job start leaves it for a simplex 300 dpi gray ADF job.
class ReadingThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CreateScannerItemLocks(&item_);
        for (int32_t& key : item_.lBackground) key = -1;
        gamma_.assign(2 * 1024, 0x80);
        item_.pGammaStore = gamma_.data();
        item_.wGammaGroupSize = 1024;
        device_.reset(new SheetDevice(&item_));
        item_.pIoObject = device_.get();
    }
    // A fresh record and device for the next case of a table.
    void Renew() {
        TearDown();
        item_ = CScannerManagerScannerItem{};
        SetUp();
    }
    void TearDown() override {
        JoinPipelineThreads(&item_);
        FreePipelineResources(&item_);
        DoClearBackground(&item_);
        DestroyScannerItemLocks(&item_);
    }

    void Model(std::vector<Device_Features> features, uint32_t extParam0 = 0, uint16_t ctrlMode = 0,
               uint32_t jobPages = 0) {
        features.push_back(0);
        scanner_.reset(new CScanner(features.data()));
        scanner_->dwTransferSize = kBlock * 3;  // 8 bits a pixel: a third of it
        SCANPARAMETER_VER200& d = scanner_->NewScanParameter.Ver200;
        d.XRes = d.YRes = 300;
        d.PixelNum = kPixels;
        d.LineNum = kLines;
        d.BytesPerLine = kPixels;
        d.BitsPerPixel = 8;
        d.ScanMode = 2;
        d.ScanMethod = 1;
        d.CtrlMode = ctrlMode;
        d.JobPages = jobPages;
        d.ExtParam0 = extParam0;
        scanner_->APScanParameter = scanner_->NewScanParameter;
        item_.pScanner = scanner_.get();
        ScanJobRecord& job = item_.Job;
        job.DeviceScanParameter = scanner_->NewScanParameter;
        job.bLastADFStatus = 1;
        job.blContinueScanInMultiFeed = (extParam0 & 0x30) == 0;
        job.blContinueScanInSkewError = (extParam0 & 0x1C0) == 0x40;
    }

    // A duplex job in transfer mode 0: front and rear of each read in two buffers.
    void TwoBufferDuplex(uint16_t ctrlMode) {
        Model({}, 0, ctrlMode);
        scanner_->NewScanParameter.Ver200.ScanMethod = 4;
        scanner_->APScanParameter.Ver200.ScanMethod = 4;
        item_.Job.DeviceScanParameter = scanner_->NewScanParameter;
        item_.Job.blDuplex = 1;
    }

    void Feed(std::vector<ScriptedSheet> sheets) {
        device_->sheets = sheets;
        images_.clear();
        for (const ScriptedSheet& s : sheets) images_.push_back(s.image);
    }

    void Start(uint32_t block = kBlock) {
        ASSERT_TRUE(StartPipelineThreads(&item_)) << item_.lStatusLong;
        ASSERT_NE(item_.Job.Pipes.Slot[kReadPipe], nullptr);
        ASSERT_EQ(item_.Job.Plan.dwDefaultIOSize, block);
    }

    // Packets up to and including the next sheet end.
    std::vector<Packet> ReadSheet() {
        std::vector<Packet> packets;
        CExtPipe* pipe = item_.Job.Pipes.Slot[kReadPipe];
        for (;;) {
            Packet p{};
            if (!ReadPipePacketHeader(pipe, &p.header)) break;
            p.payload.resize(p.header.dwSize);
            if (!ReadPipePacketPayload(pipe, p.header, p.payload.data(), p.payload.size())) break;
            packets.push_back(p);
            if (p.header.dwType == kPacketSheetEnd) break;
        }
        return packets;
    }

    // Every packet up to the sheet end that finishes the job.
    std::vector<Packet> ReadJob() {
        std::vector<Packet> all;
        for (int sheet = 0; sheet < 20; ++sheet) {
            std::vector<Packet> packets = ReadSheet();
            all.insert(all.end(), packets.begin(), packets.end());
            if (packets.empty() || packets.back().header.blJobFinished) break;
        }
        JoinPipelineThreads(&item_);
        return all;
    }

    // Waits up to 5 s for the reading thread to wait between pages.
    bool WaitForWaiting() {
        for (int i = 0; i < 500; ++i) {
            if (item_.PageModeWait.Waiting()) return true;
            usleep(10000);
        }
        return false;
    }

    CScannerManagerScannerItem item_{};
    std::unique_ptr<SheetDevice> device_;
    std::unique_ptr<CScanner> scanner_;
    std::vector<uint8_t> gamma_;
    std::vector<std::vector<uint8_t>> images_;
};

ScriptedSheet Sheet(uint32_t size, uint32_t seed) {
    ScriptedSheet s;
    s.image = Image(size, seed);
    return s;
}

ScriptedSheet With(ScriptedSheet s, int64_t at, int32_t code, bool data = false) {
    s.eventAt = at;
    s.eventCode = code;
    s.eventData = data;
    return s;
}

ScriptedSheet Cancelled(ScriptedSheet s, int64_t at) {
    s.eventAt = at;
    s.eventCancel = true;
    return s;
}

ScriptedSheet Ending(ScriptedSheet s, int32_t code) {
    s.endCode = code;
    return s;
}

ScriptedSheet ReleaseRefused(ScriptedSheet s, int32_t code) {
    s.releaseCode = code;
    return s;
}

ScriptedSheet MediaAfter(ScriptedSheet s, int32_t code) {
    s.mediaCode = code;
    return s;
}

}  // namespace

TEST_F(ReadingThreadTest, SheetsBecomePacketStreams) {
    const int32_t kStop = 0x20;          // multiple feed: stop (not continued)
    const int32_t kSkewContinue = 0x40;  // skew: continue with a message
    struct Case {
        const char* name;
        std::vector<Device_Features> features;
        uint32_t extParam0;
        uint32_t jobPages;
        std::vector<ScriptedSheet> sheets;
        const char* tokens;
        std::vector<size_t> pageSizes;  // of the pages the packets carry
    } cases[] = {
        // One row a case, as the fields are listed.
        // clang-format off
        {"three sheets until the feeder is empty", {}, 0, 0,
         {Sheet(kPage, 1), Sheet(kPage, 2), Sheet(kPage, 3)},
         "D I P3 S D I P3 S D I P3 S!", {kPage, kPage, kPage}},
        {"short page ends at the device's mark", {}, 0, 0, {Sheet(15 * kPixels, 4)}, "D I P3 S!", {15 * kPixels}},
        {"page limit of two", {}, 0, 2, {Sheet(kPage, 5), Sheet(kPage, 6), Sheet(kPage, 7)},
         "D I P3 S D I P3 S!", {kPage, kPage}},
        {"blank sheet", {}, 0, 0, {Sheet(kPage, 8), Ending(Sheet(0, 9), HVSTATUS_BLANK_PAPER), Sheet(kPage, 10)},
         "D I P3 S E(0) I P3[-2039] S D I P3 S!", {kPage, 0, kPage}},
        {"multiple feed continued", {}, 0, 0,
         {Sheet(kPage, 11), With(Sheet(kPage, 12), kBlock, -ZEPH_MULTI_FEED, true)},
         "D I P3 S D D[-3101] D I P3 S!", {kPage, kPage}},
        {"multiple feed stops the job", {}, kStop, 0,
         {Sheet(kPage, 13), With(Sheet(kPage, 14), kBlock, -ZEPH_MULTI_FEED), Sheet(kPage, 15)},
         "D I P3 S D E(-3101) P3 S(-3101,0)!", {kPage, kBlock}},
        {"multiple feed forwarded to the release", {34}, kStop, 0,
         {With(Sheet(kPage, 16), kBlock, -ZEPH_MULTI_FEED), Sheet(kPage, 17)},
         "D E(0) I P3 S(-3101,0)!", {kBlock}},
        {"multiple feed found by the media check, continued", {}, 0, 0,
         {MediaAfter(Sheet(kPage, 18), -ZEPH_MULTI_FEED), Sheet(kPage, 19)},
         "D I P3 S D[-3101] D I P3 S!", {kPage, kPage}},
        {"multiple feed found by the media check stops", {}, kStop, 0,
         {MediaAfter(Sheet(kPage, 20), -ZEPH_MULTI_FEED), Sheet(kPage, 21)},
         "D I P3 S E(-3101) P3 S!", {kPage, 0}},
        {"multiple feed at the release, continued", {}, 0, 0,
         {ReleaseRefused(Sheet(kPage, 32), -ZEPH_MULTI_FEED), Sheet(kPage, 33)},
         "D I P3 S(0,-3101) D I P3 S!", {kPage, kPage}},
        {"skew at the release stops the job", {}, 0, 0,
         {ReleaseRefused(Sheet(kPage, 34), -ZEPH_SKEW_ERROR), Sheet(kPage, 35)}, "D I P3 S(-2033,0)!", {kPage}},
        {"skew continued with a message", {}, kSkewContinue, 0,
         {With(Sheet(kPage, 22), kBlock, -ZEPH_SKEW_ERROR, true)},
         "D D[-2033] D I P3 S(0,-2033)!", {kPage}},
        {"skew stops the job", {}, 0, 0, {With(Sheet(kPage, 23), kBlock, -ZEPH_SKEW_ERROR), Sheet(kPage, 24)},
         "D E(-2033) P3 S(-2033,0)!", {kBlock}},
        {"cancel reads the page to its end", {}, 0, 0, {Cancelled(Sheet(kPage, 25), kBlock), Sheet(kPage, 26)},
         "D I P3 E(-2010)! S!", {kPage}},
        {"cancel stops at once with feature 61", {61}, 0, 0,
         {Cancelled(Sheet(kPage, 27), kBlock), Sheet(kPage, 28)}, "D E(-2010)! P3 S!", {2 * kBlock}},
        {"I/O error", {}, 0, 0, {With(Sheet(kPage, 29), kBlock, -ZEPH_REGISTER_RW_FAILED), Sheet(kPage, 30)},
         "D E(-2011) P3 S(-2011,0)!", {kBlock}},
        {"cancel key on the device", {}, 0, 0, {With(Sheet(kPage, 31), kBlock, -ZEPH_READ_ABORT)},
         "D E(-2010) E(-2010)! P3 S(-2010,0)!", {kBlock}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        Model(c.features, c.extParam0, 0, c.jobPages);
        Feed(c.sheets);
        Start();
        const std::vector<Packet> packets = ReadJob();
        EXPECT_EQ(Tokens(packets), c.tokens);
        const std::vector<std::vector<uint8_t>> pages = Pages(packets);
        ASSERT_EQ(pages.size(), c.pageSizes.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            ASSERT_EQ(pages[i].size(), c.pageSizes[i]) << "page " << i;
            EXPECT_TRUE(std::equal(pages[i].begin(), pages[i].end(), images_[i].begin())) << "page " << i;
        }
        for (const Packet& p : packets) {
            EXPECT_EQ(p.header.bADFStatus & 0xFE, 0) << "paper status byte";
            if (p.header.dwType == kPacketImageInfo) {
                EXPECT_EQ(p.header.dwSize, sizeof(PipeImageInformation));
            }
        }
        EXPECT_TRUE(item_.PageModeWait.Finished());
    }
}

TEST_F(ReadingThreadTest, LastDataPacketOfPageIsMarkedAndPaperStatusTravels) {
    Model({});
    Feed({Sheet(kPage, 40), Sheet(kPage, 41)});
    Start();
    const std::vector<Packet> packets = ReadJob();
    ASSERT_EQ(Tokens(packets), "D I P3 S D I P3 S!");
    std::vector<uint8_t> lastFlags, paper;
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData) lastFlags.push_back(p.header.blLastImagePacket);
        if (p.header.dwType == kPacketSheetEnd) paper.push_back(p.header.bADFStatus);
    }
    EXPECT_EQ(lastFlags, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1}));
    // Paper in the feeder after the first sheet; none after the last.
    EXPECT_EQ(paper, (std::vector<uint8_t>{1, 0}));
    // The device saw the set-up, then per sheet reserve, three reads, release and media check.
    const std::vector<std::string> sheet = {"reserve 0", "read 512",  "read 512",
                                            "read 256",  "release 0", "media"};
    std::vector<std::string> want = sheet;
    want.insert(want.end(),
                {"window", "reserve 0", "read 512", "read 512", "read 256", "release 0", "media"});
    EXPECT_EQ(device_->log, want);
    // Gamma on both sheets: three tables each.
    size_t gammaBlocks = 0;
    for (const auto& s : device_->sent) gammaBlocks += s.type == 0x81;
    EXPECT_EQ(gammaBlocks, 6u);
}

TEST_F(ReadingThreadTest, EndOfPageRemainderOpensTheNextPage) {
    Model({});
    item_.Job.blT5EOPStyleEnabled = 1;
    ScriptedSheet first = Sheet(15 * kPixels, 50);  // 512 + 448: 64 bytes of the next sheet follow the mark
    first.carryIntoNext = true;
    Feed({first, Sheet(kPage, 51)});
    Start();
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "D I P3 S D I P3 S!");
    const std::vector<std::vector<uint8_t>> pages = Pages(packets);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], images_[0]);
    EXPECT_EQ(pages[1], images_[1]);
    // The carried bytes are the next page's first packet, before its first device read.
    size_t firstOfSecond = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].header.dwType == kPacketSheetEnd) {
            firstOfSecond = i + 1;
            break;
        }
    }
    ASSERT_LT(firstOfSecond, packets.size());
    EXPECT_EQ(packets[firstOfSecond].header.dwSize, kBlock - 448);
    // The second page asks only for what the carry left: 1280 - 64 = 512 + 512 + 192.
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "read 192"), 1);
}

TEST_F(ReadingThreadTest, FailedSetUpStillClosesTheJob) {
    Model({});
    device_->answers.erase(0x60);  // the calibration status cannot be read
    Feed({Sheet(kPage, 60)});
    Start();
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "E(-2011) P3 S!");
    EXPECT_EQ(device_->log, (std::vector<std::string>{"release 0"}));
    // A padder that waits for the background is let go.
    EXPECT_TRUE(item_.BackgroundComplete.IsSet());
    EXPECT_TRUE(item_.PageModeWait.Finished());
}

TEST_F(ReadingThreadTest, PageModeWaitsForTheCallerBeforeLaterSheets) {
    struct Case {
        const char* name;
        bool cancel;
        const char* second;  // what follows the first sheet after the release
    } cases[] = {
        {"next page started", false, "D I P3 S!"},
        {"cancelled while waiting", true, "S!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        Model({60}, 0, /*page mode*/ 0x1);
        Feed({Sheet(kPage, 70), Sheet(kPage, 71)});
        Start();
        EXPECT_EQ(Tokens(ReadSheet()), "D I P3 S");
        ASSERT_TRUE(WaitForWaiting());
        // Nothing more while the caller has not started the next page.
        usleep(50000);
        EXPECT_EQ(item_.Job.Pipes.Slot[kReadPipe]->DataSize(), 0);
        EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "reserve 0"), 1);
        if (c.cancel) {
            EnterHvCriticalSection(&item_.csPipeline);
            item_.blCancelFlag = true;
            LeaveHvCriticalSection(&item_.csPipeline);
        }
        ReleasePageModeWait(&item_);
        EXPECT_FALSE(item_.PageModeWait.Woken()) << "the release side clears the woken mark";
        EXPECT_EQ(Tokens(ReadSheet()), c.second);
        JoinPipelineThreads(&item_);
        EXPECT_TRUE(item_.PageModeWait.Finished());
        // A release after the job ended returns at once.
        ReleasePageModeWait(&item_);
    }
}

TEST_F(ReadingThreadTest, JobEndReleasesAWaitingThread) {
    Model({60}, 0, 0x1);
    Feed({Sheet(kPage, 80), Sheet(kPage, 81)});
    Start();
    EXPECT_EQ(Tokens(ReadSheet()), "D I P3 S");
    ASSERT_TRUE(WaitForWaiting());
    JoinPipelineThreads(&item_);
    EXPECT_FALSE(IsValidHvThread(&item_.Job.hIOThread));
    EXPECT_EQ(Tokens(ReadSheet()), "S!");
}

// A release that comes while the thread still reads its sheet is kept for its wait: the next sheet
// follows without a second release.
TEST_F(ReadingThreadTest, PageModeKeepsAReleaseGivenBeforeTheWait) {
    Model({60}, 0, /*page mode*/ 0x1);
    ScriptedSheet held = Sheet(kPage, 110);
    held.eventAt = kBlock;  // the first sheet is read on only once the release has been given
    held.eventHold = true;
    Feed({held, Sheet(kPage, 111)});
    Start();
    ReleasePageModeWait(&item_);
    EXPECT_EQ(Tokens(ReadJob()), "D I P3 S D I P3 S!");
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "reserve 0"), 2);
}

// The caller ends a page-mode job while the sheet it started is still read (feature 61 stops a
// cancelled read at once): a job end without cancel reads that sheet to its end and ends at the next
// wait, a cancel stops it; no further sheet is fed either way.
TEST_F(ReadingThreadTest, JobEndInPageModeFinishesTheSheetInThePath) {
    const std::vector<std::string> first = {"reserve 0", "read 512",  "read 512",
                                            "read 256",  "release 0", "media"};
    struct Case {
        const char* name;
        bool cancel;
        std::vector<std::string> after;  // the device commands after the first sheet
    } cases[] = {
        {"job end",
         false,
         {"window", "reserve 0", "read 512", "read 512", "read 256", "release 0", "media", "release 2"}},
        {"cancel, then job end",
         true,
         {"window", "reserve 0", "read 512", "read 512", "release 1", "release 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        Model({60, 61}, 0, /*page mode*/ 0x1);
        ScriptedSheet held = Sheet(kPage, 101);
        held.eventAt = kBlock;  // the second read of the second sheet waits for the caller side
        held.eventHold = true;
        Feed({Sheet(kPage, 100), held, Sheet(kPage, 102)});
        Start();
        EXPECT_EQ(Tokens(ReadSheet()), "D I P3 S");
        ReleasePageModeWait(&item_);  // the caller starts the second page
        if (c.cancel) {
            EnterHvCriticalSection(&item_.csPipeline);
            item_.blCancelFlag = true;
            LeaveHvCriticalSection(&item_.csPipeline);
        }
        EXPECT_EQ(EndJob(&item_), 1);
        EXPECT_FALSE(IsValidHvThread(&item_.Job.hIOThread));
        std::vector<std::string> want = first;
        want.insert(want.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(device_->log, want);
    }
}

TEST_F(ReadingThreadTest, ReleaseWithoutPageModeReturnsAtOnce) {
    Model({});
    Feed({Sheet(kPage, 90)});
    Start();
    const auto before = std::chrono::steady_clock::now();
    ReleasePageModeWait(&item_);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(Tokens(ReadJob()), "D I P3 S!");
}

TEST_F(ReadingThreadTest, PlansNeedingMissingThreadsAreRefused) {
    struct Case {
        const char* name;
        void (*set)(ScanJobRecord&);
    } cases[] = {
        {"front stage chain", [](ScanJobRecord& j) { j.pImageProcessObj = new CImageProcess(); }},
        {"JPEG re-encoding", [](ScanJobRecord& j) { j.blJpegRecompress = 1; }},
        {"IR/UV splitting", [](ScanJobRecord& j) { j.blIRUV = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model({});
        c.set(item_.Job);
        EXPECT_FALSE(StartPipelineThreads(&item_));
        EXPECT_EQ(item_.lStatusLong, -ZEPH_PARAMETER_CHECK_ERROR);
        EXPECT_FALSE(IsValidHvThread(&item_.Job.hIOThread));
        JoinPipelineThreads(&item_);
        FreePipelineResources(&item_);
        EXPECT_EQ(item_.Job.Pipes.PipeCreated[0], nullptr);
        EXPECT_EQ(item_.Job.Buffers.pAllocBuffer, nullptr);
        delete item_.Job.pImageProcessObj;
        item_.Job = ScanJobRecord{};
    }
}

TEST_F(ReadingThreadTest, TwoBufferDuplexSendsRearBytesWithoutHeaders) {
    TwoBufferDuplex(0);
    ScriptedSheet first = Sheet(kPage, 100), second = Sheet(15 * kPixels, 101);
    first.rearImage = Image(kPage, 102);
    second.rearImage = Image(15 * kPixels, 103);
    Feed({first, second});
    Start();
    CExtPipe* rearPipe = item_.Job.Pipes.Slot[kReadPipeRear];
    ASSERT_NE(rearPipe, nullptr);
    std::vector<Packet> front;
    for (int sheet = 0; sheet < 2; ++sheet) {
        for (const Packet& p : ReadSheet()) front.push_back(p);
    }
    const std::vector<std::vector<uint8_t>> rear = RearPages(front, rearPipe);
    JoinPipelineThreads(&item_);
    EXPECT_EQ(Tokens(front), "D I P3 S D I P3 S!");
    EXPECT_EQ(rearPipe->DataSize(), 0) << "nothing but the announced bytes";
    ASSERT_EQ(rear.size(), 3u);
    EXPECT_EQ(rear[0], first.rearImage);
    EXPECT_EQ(rear[1], second.rearImage);
    const std::vector<std::vector<uint8_t>> pages = Pages(front);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1], images_[1]);
}

TEST_F(ReadingThreadTest, ContinuousScanSpansPagesInOneReadLoop) {
    Model({}, 0, /*continuous*/ 0x4);
    item_.Job.blContinuousScan = 1;
    // Each read block runs past the page's mark into the next sheet's first bytes.
    ScriptedSheet a = Sheet(kPage, 110), b = Sheet(kPage, 111), c = Sheet(kPage, 112);
    a.carryIntoNext = b.carryIntoNext = true;
    Feed({a, b, c});
    Start(3 * kBlock);
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "D I P3 D I P3 D I P3 S!");
    const std::vector<std::vector<uint8_t>> pages = Pages(packets);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(pages[i], images_[i]) << "page " << i;
    // One reservation and one release for the whole scan; a media check at every mark.
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "reserve 0"), 1);
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "release 0"), 1);
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "media"), 3);
}

// With features 11 and 15 the unit is released at every mark of a continuous scan, and before the
// next sheet is reserved the device gets the job's window again.
TEST_F(ReadingThreadTest, ContinuousScanSendsTheJobWindowBeforeEachLaterSheet) {
    Model({11, 15}, 0, /*continuous*/ 0x4);
    item_.Job.blContinuousScan = 1;
    for (size_t i = 0; i < kJobWindowSize; ++i) item_.Job.byJobWindow[i] = static_cast<uint8_t>(i * 7 + 1);
    ScriptedSheet a = Sheet(kPage, 120), b = Sheet(kPage, 121), c = Sheet(kPage, 122);
    a.carryIntoNext = b.carryIntoNext = true;
    Feed({a, b, c});
    Start();  // feature 11: the transfer size is not cut to an inch
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "D I P3 D I P3 D I P3 S!");
    const std::vector<uint8_t> window(item_.Job.byJobWindow, item_.Job.byJobWindow + kJobWindowSize);
    EXPECT_EQ(device_->windows, (std::vector<std::vector<uint8_t>>{window, window}));
    // At each of the first two marks: release, media check, the window, the reservation.
    const std::vector<std::string> mark = {"release 0", "media", "window", "reserve 0"};
    size_t found = 0;
    for (size_t i = 0; i + mark.size() <= device_->log.size(); ++i) {
        if (std::equal(mark.begin(), mark.end(), device_->log.begin() + static_cast<long>(i))) ++found;
    }
    EXPECT_EQ(found, 2u);
}

// A continuous duplex scan in two buffers: the bytes after a mark open the next page on both sides,
// and the rear pipe holds exactly the bytes the front data packets announce.
TEST_F(ReadingThreadTest, ContinuousTwoBufferScanCarriesBothSidesIntoTheNextPage) {
    TwoBufferDuplex(/*continuous*/ 0x4);
    item_.Job.blContinuousScan = item_.Job.blTransferDuplexTwoSide = 1;
    ScriptedSheet a = Sheet(kPage, 130), b = Sheet(kPage, 131);
    a.rearImage = Image(kPage, 132);
    b.rearImage = Image(kPage, 133);
    a.carryIntoNext = true;  // reads of 1536 bytes: 256 bytes of sheet b follow the first mark
    const std::vector<std::vector<uint8_t>> rearImages = {a.rearImage, b.rearImage};
    Feed({a, b});
    Start(3 * kBlock);
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "D I P3 D I P3 S!");
    CExtPipe* rearPipe = item_.Job.Pipes.Slot[kReadPipeRear];
    ASSERT_NE(rearPipe, nullptr);
    uint64_t announced = 0;
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData) announced += p.header.dwSize;
    }
    ASSERT_EQ(static_cast<uint64_t>(rearPipe->DataSize()), announced);
    const std::vector<std::vector<uint8_t>> rear = RearPages(packets, rearPipe);
    ASSERT_EQ(rear.size(), 3u);
    EXPECT_EQ(rear[0], rearImages[0]);
    EXPECT_EQ(rear[1], rearImages[1]);
    const std::vector<std::vector<uint8_t>> pages = Pages(packets);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], images_[0]);
    EXPECT_EQ(pages[1], images_[1]);
}

// The job start against virtual scanners through libusb, each test case under its own vscan-run:
// the commands it sends (the devices' journals), the window, the checks that stop it and the job
// record each path leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GoldenWindow.h"
#include "Journal.h"
#include "VirtualScannerRecord.h"
#include "VscanJournal.h"
#include "device/CScannerManager.h"
#include "device/models/ModelClasses.h"
#include "job/ScanJob.h"
#include "os/hvobj.h"
#include "pipeline/JobThreads.h"
#include "stages/CImageProcess.h"
#include "stages/StageParameters.h"
#include "transport/UsbIOLibUsb_10.h"

namespace {

using vscan::Bytes;
using vscan::JournalEntry;

// One command as the test reads it: opcode and, for reads and sends, the data type.
struct Command {
    uint8_t opcode;
    // Stays 0 for commands other than read and send, so that they compare equal by opcode alone.
    uint16_t dataType;
    bool operator==(const Command& o) const { return opcode == o.opcode && dataType == o.dataType; }
};

// Lets a failed comparison print readable commands. The opcode is cast to int because a uint8_t
// would print as a character, and the stream is put back to decimal for whatever follows.
std::ostream& operator<<(std::ostream& os, const Command& c) {
    return os << std::hex << "0x" << int(c.opcode) << "/0x" << c.dataType << std::dec;
}

// The data type is read from bytes 3 and 4 of the command block, high byte first: 0x00 and 0xA0
// give 0xA0.
Command CommandOf(const JournalEntry& e) {
    const bool typed = e.cdb[0] == kOpRead || e.cdb[0] == kOpSend;
    return Command{e.cdb[0], typed ? static_cast<uint16_t>(e.cdb[3] << 8 | e.cdb[4]) : uint16_t{0}};
}

const Command kReserve{kOpReserveUnit, 0};
const Command kMedia{kOpMediaCheck, 0};
const Command kLampRead{kOpRead, 0xA0};
// Shares data type 0xA0 with the lamp read; only the opcode tells the two apart.
const Command kLampOn{kOpSend, 0xA0};
const Command kWindow{kOpSetWindow, 0};
const Command kHWBlock{kOpSend, 0x98};
const Command kDuplexInfo{kOpRead, 0xB2};
const Command kSense{kOpRequestSense, 0};

// The pipeline seam: records the chains it is asked for and what the thread start answers.
struct FakePipeline {
    // Static, because the pipeline record takes plain functions with no object behind them. The
    // values therefore outlive a test and SetUp has to reset them.
    static std::vector<std::vector<uint32_t>> chains;
    static bool startThreads;
    static int threadStarts;
    static int32_t chainError;  // nonzero: the chain is refused with it
    // Notes the stage ids of the requested chain before it answers, so a refused chain is logged
    // too. A refusal goes back through the status and a null pointer, as
    // RefusedChainStopsTheJobWithItsCode expects.
    static CImageProcess* Create(uint32_t count, const CImageProcess_InitializeParameter* chain,
                                 int32_t* status) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < count; ++i) ids.push_back(chain[i].dwStageId);
        chains.push_back(ids);
        if (chainError != 0) {
            *status = chainError;
            return nullptr;
        }
        return reinterpret_cast<CImageProcess*>(&chains);  // a marker; the test clears the slots
    }
    static bool Start(CScannerManagerScannerItem* item) {
        ++threadStarts;
        // The failing start sets the item's status itself; StartJob is then expected to leave that
        // code for the caller.
        if (!startThreads) item->lStatusLong = -ZEPH_SYSTEM_ERROR;
        return startThreads;
    }
};
std::vector<std::vector<uint32_t>> FakePipeline::chains;
bool FakePipeline::startThreads = true;
int FakePipeline::threadStarts = 0;
int32_t FakePipeline::chainError = 0;
// Has no source of quantisation tables. Jobs without device JPEG do not need one, while a device
// JPEG job stops for the lack of it.
const ScanJobPipeline kPipeline{nullptr, FakePipeline::Create, FakePipeline::Start};

// Quantisation tables for device JPEG: records its arguments and fills both tables.
struct QuantRequest {
    int sizeClass, channels, sampling;
    uint32_t pixels, lines;
};
std::vector<QuantRequest> g_quantRequests;
// Gives the two tables different fill values, so a test can see that each landed in its own half
// of the item's table buffer and that they were not swapped.
int FakeQuantTables(int sizeClass, int channels, int sampling, uint32_t pixels, uint32_t lines, uint8_t* luma,
                    uint8_t* chroma) {
    g_quantRequests.push_back({sizeClass, channels, sampling, pixels, lines});
    memset(luma, 0x11, 64);
    memset(chroma, 0x22, 64);
    return 1;
}
// Differs from kPipeline only in supplying the tables; a test installs it over the one from SetUp
// before it starts the job.
const ScanJobPipeline kJpegPipeline{FakeQuantTables, FakePipeline::Create, FakePipeline::Start};

// Holds one scanner item and drives StartJob on it directly. A test opens a virtual device,
// changes the item or the model if it needs to, starts the job, and then compares the device's
// journal and the job record with what that path should leave.
class JobStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Env("VSCAN_CONTROL").empty()) << "not running under vscan-run";
        CScannerManager::SetCtrlID(kGoldenSimplexCtrlId);
        SetScanJobPipeline(&kPipeline);
        FakePipeline::chains.clear();
        FakePipeline::startThreads = true;
        FakePipeline::threadStarts = 0;
        FakePipeline::chainError = 0;
        g_quantRequests.clear();
    }
    // Takes the fake pipeline out again and frees what Open created. After Close both pointers are
    // null, which delete accepts.
    void TearDown() override {
        SetScanJobPipeline(nullptr);
        CScannerManager::SetCtrlID(0);
        delete item_.pScanner;
        delete item_.pIoObject;
    }

    // Opens the device with the registered model and the caller's 300 dpi gray request.
    void Open(const char* serial, const char* device, uint16_t method = 1) {
        device_ = device;
        HvDrvDeviceInformation record = VirtualScannerRecord(serial);
        item_.pIoObject = CUsbIO::Create(&record);
        ASSERT_NE(item_.pIoObject, nullptr);
        auto* scanner = new CModelAC_DPI200with300X200();
        item_.pScanner = scanner;
        item_.dGrayWeight[0] = 0.299;
        item_.dGrayWeight[1] = 0.587;
        item_.dGrayWeight[2] = 0.114;
        uint8_t inquiry[512] = {};
        // 265 bytes are read into a zeroed buffer of 512, so anything the model reads behind the
        // answer is 0.
        ASSERT_TRUE(item_.pIoObject->Inquiry(inquiry, 265));
        ASSERT_TRUE(scanner->SetInquiryData(inquiry));
        SCANPARAMETER_UNION ap = GoldenSimplexGrayParameters();
        // 2550 pixels are 8.5 inches at 300 dpi. The width is deliberately not aligned: the device
        // is asked for 2552, and the 2 extra pixels make the cut stage necessary.
        ap.Ver200.PixelNum = 2550;
        ap.Ver200.BytesPerLine = 2550;
        ap.Ver200.byBackgroundLines = 0;
        ap.Ver200.ScanMethod = method;
        scanner->SetAPScanParameter(&ap);
        // Taken last, so that the inquiry and whatever else opening sent stay out of the commands
        // a test compares.
        opened_ = JournalOf(device_).size();
    }

    // Journal entries from position `from` on. The position is clamped to the journal's size, so
    // one past the end gives an empty list and not an invalid iterator.
    std::vector<JournalEntry> Since(size_t from) const {
        std::vector<JournalEntry> all = JournalOf(device_);
        return std::vector<JournalEntry>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                         all.end());
    }
    std::vector<Command> Commands(size_t from) const {
        std::vector<Command> commands;
        for (const JournalEntry& e : Since(from)) commands.push_back(CommandOf(e));
        return commands;
    }

    // Drops the opened device and the job record, for the next row of a table.
    void Close() {
        // A fresh record also drops the marker pointers of the fake chains, which must not be
        // released as real objects.
        item_.Job = ScanJobRecord{};
        delete item_.pScanner;
        delete item_.pIoObject;
        item_.pScanner = nullptr;
        item_.pIoObject = nullptr;
    }

    // What a stopped start has in common: the status of its cause, and neither the scanning nor
    // the job flag left set, so the item does not look busy.
    void ExpectStopped(int32_t status) {
        EXPECT_EQ(item_.lStatusLong, status);
        EXPECT_EQ(item_.Job.blThreadScanning, 0u);
        EXPECT_EQ(item_.Job.blAPJobWorking, 0u);
    }

    CScannerManagerScannerItem item_{};
    std::string device_;
    // Length of the journal when Open finished; commands from this index on belong to the job
    // start.
    size_t opened_ = 0;
};

}  // namespace

// The plain path, against which the other tests show their differences: reserve, media check, lamp
// read, window, then chain and threads.
TEST_F(JobStartTest, SimplexGrayJobSendsReserveMediaLampAndWindow) {
    Open("JS0001", "js-ready");
    ASSERT_EQ(StartJob(&item_), 1);
    EXPECT_EQ(item_.lStatusLong, 0);
    EXPECT_EQ(item_.Job.blThreadScanning, 1u);
    EXPECT_EQ(item_.Job.blAPJobWorking, 1u);
    EXPECT_EQ(item_.Job.bLastADFStatus, 1);
    EXPECT_EQ(item_.Job.blDuplex, 0u);
    EXPECT_EQ(item_.Job.blContinueScanInMultiFeed, 0u);

    const std::vector<JournalEntry> sent = Since(opened_);
    EXPECT_EQ(Commands(opened_), (std::vector<Command>{kReserve, kMedia, kLampRead, kWindow}));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].cdb[11], 2) << "reserve with control byte 2";
    // The whole window is compared byte for byte with the golden one, although the caller's
    // request was for 2550 pixels: alignment to 2552 has to happen before the window is built.
    EXPECT_EQ(sent[3].data, Bytes(GoldenSimplexGrayWindow()));
    EXPECT_EQ(Bytes(item_.Job.byJobWindow, item_.Job.byJobWindow + kJobWindowSize), sent[3].data)
        << "the window is kept for the reading thread";
    // The golden parameters without Open's changes are what the device should be asked for, so the
    // caller's own width must not show up here.
    SCANPARAMETER_UNION expected = GoldenSimplexGrayParameters();
    EXPECT_EQ(memcmp(&item_.Job.DeviceScanParameter, &expected, sizeof expected), 0);
    // The right cut of the 2 aligned pixels is the only stage; the threads start last.
    EXPECT_EQ(FakePipeline::chains, (std::vector<std::vector<uint32_t>>{{kStageCutImage}}));
    EXPECT_EQ(FakePipeline::threadStarts, 1);

    // A second start in the same job changes nothing.
    const size_t after = JournalOf(device_).size();
    // The start answers 1 again for a running job, but sends no command and starts no second set
    // of threads.
    EXPECT_EQ(StartJob(&item_), 1);
    EXPECT_EQ(JournalOf(device_).size(), after);
    EXPECT_EQ(FakePipeline::threadStarts, 1);
    // The marker is no CImageProcess, so its slot is emptied before anything can treat it as one.
    item_.Job.pImageProcessObj = nullptr;
}

// What a previous job left in the record is reset: page counters, statuses, the end-of-file
// carry-over of the page delivery and the JPEG flags.
TEST_F(JobStartTest, JobCountersAndStatusStartAtZero) {
    // Each field gets a nonzero value before the start, so a reset that leaves one out shows up.
    Open("JS0001", "js-ready");
    ScanJobRecord& job = item_.Job;
    job.bDuplexNextADFStatus = 1;
    job.dwScanningPage = 5;
    job.dwEOFPageCount = 3;
    item_.dwAPEndingPage = 2;
    item_.lMessageStatusLong = -ZEPH_MULTI_FEED;
    job.Read.blEOFCarry = true;
    job.Read.dwEOFCarryLines = 100;
    job.Read.dwEOFLastLines = 40;
    job.blEOFReceived = job.blJpegRecompress = job.blJpegDecode = 1;
    ASSERT_EQ(StartJob(&item_), 1);
    EXPECT_EQ(job.bDuplexNextADFStatus, 0);
    EXPECT_EQ(job.dwScanningPage, 0u);
    EXPECT_EQ(job.dwEOFPageCount, 0u);
    EXPECT_EQ(item_.dwAPEndingPage, 0u);
    EXPECT_EQ(item_.lStatusLong, 0);
    EXPECT_EQ(item_.lMessageStatusLong, 0);
    EXPECT_FALSE(job.Read.blEOFCarry);
    EXPECT_EQ(job.Read.dwEOFCarryLines, 0u);
    EXPECT_EQ(job.Read.dwEOFLastLines, 0u);
    EXPECT_EQ(job.blEOFReceived, 0u);
    EXPECT_EQ(job.blJpegRecompress, 0u);
    EXPECT_EQ(job.blJpegDecode, 0u) << "a gray raw job decodes nothing";
    item_.Job.pImageProcessObj = nullptr;
}

// The chain list is empty as well: the feeder is checked before any stage is set up.
TEST_F(JobStartTest, EmptyFeederStopsBeforeTheWindow) {
    Open("JS0002", "js-empty");
    EXPECT_EQ(StartJob(&item_), 0);
    ExpectStopped(-ZEPH_NO_PAPER_IN_ADF);
    EXPECT_EQ(item_.Job.bLastADFStatus, 0);
    EXPECT_EQ(Commands(opened_), (std::vector<Command>{kReserve, kMedia}));
    EXPECT_TRUE(FakePipeline::chains.empty());
}

// Uses the same empty device as the test before. The feeder status is still 1, because a flatbed
// job never asks the feeder and counts the sheet as present.
TEST_F(JobStartTest, FlatbedJobSkipsTheMediaCheck) {
    Open("JS0002", "js-empty", 0);
    EXPECT_EQ(StartJob(&item_), 1);
    EXPECT_EQ(item_.Job.bLastADFStatus, 1);
    EXPECT_EQ(Commands(opened_), (std::vector<Command>{kReserve, kLampRead, kWindow}));
    item_.Job.pImageProcessObj = nullptr;
}

// A lamp that is still warming up ends the start after the lamp read: no window goes out and no
// lamp command is sent.
TEST_F(JobStartTest, LampWarmingUp) {
    Open("JS0003", "js-warm");
    EXPECT_EQ(StartJob(&item_), 0);
    ExpectStopped(-ZEPH_SCANNER_WARM_UP);
    EXPECT_EQ(Commands(opened_), (std::vector<Command>{kReserve, kMedia, kLampRead}));
}

// Switching the lamp on does not rescue this start: the command goes out, yet StartJob returns 0
// with the lamp-off status and sends no window.
TEST_F(JobStartTest, LampOffIsSwitchedOnWhenTheHostMay) {
    Open("JS0004", "js-lamp-host");
    EXPECT_EQ(StartJob(&item_), 0);
    ExpectStopped(HVSTATUS_LAMP_OFF);
    const std::vector<JournalEntry> sent = Since(opened_);
    EXPECT_EQ(Commands(opened_), (std::vector<Command>{kReserve, kMedia, kLampRead, kLampOn}));
    ASSERT_EQ(sent.size(), 4u);
    ASSERT_EQ(sent[3].data.size(), 5u);
    // Only the last three of the five bytes are compared; the first two are left open.
    EXPECT_EQ(Bytes(sent[3].data.begin() + 2, sent[3].data.end()), (Bytes{1, 5, 1}));
}

// The same lamp state on a device that does not let the host switch it: the status is equal, but
// the journal ends with the read.
TEST_F(JobStartTest, LampOffWithoutHostSwitch) {
    Open("JS0005", "js-lamp-off");
    EXPECT_EQ(StartJob(&item_), 0);
    ExpectStopped(HVSTATUS_LAMP_OFF);
    EXPECT_EQ(Commands(opened_), (std::vector<Command>{kReserve, kMedia, kLampRead}));
}

// Two starts on one device: the first is refused at the reserve, the second gets through to the
// window and is refused there. Both times a request sense follows the refused command, and the
// status comes from the I/O object.
TEST_F(JobStartTest, RefusedReserveAndRefusedWindowStopTheJob) {
    Open("JS0008", "js-refuse");
    EXPECT_EQ(StartJob(&item_), 0);
    EXPECT_NE(item_.lStatusLong, 0);
    ExpectStopped(item_.pIoObject->m_lLongStatus);
    EXPECT_EQ(Commands(opened_), (std::vector<Command>{kReserve, kSense}));

    // A new mark, since opened_ would also count the commands of the first start.
    const size_t before = JournalOf(device_).size();
    EXPECT_EQ(StartJob(&item_), 0);
    EXPECT_NE(item_.lStatusLong, 0);
    ExpectStopped(item_.pIoObject->m_lLongStatus);
    EXPECT_EQ(Commands(before), (std::vector<Command>{kReserve, kMedia, kLampRead, kWindow, kSense}));
    // Empty even after the second start, so the chain is requested only once the device has
    // accepted the window.
    EXPECT_TRUE(FakePipeline::chains.empty());
}

TEST_F(JobStartTest, ThreadStartFailureKeepsTheChainsInTheRecord) {
    Open("JS0001", "js-ready");
    FakePipeline::startThreads = false;
    EXPECT_EQ(StartJob(&item_), 0);
    ExpectStopped(-ZEPH_SYSTEM_ERROR);
    // A failed thread start does not release the chain: StartJob returns 0 and the pointer is
    // still in the record.
    EXPECT_NE(item_.Job.pImageProcessObj, nullptr);
    item_.Job.pImageProcessObj = nullptr;
}

// The driver's own pipeline builds the chain and puts the image-processing thread between the
// reading thread and the read pipe; the job end stops both and releases the chain.
TEST_F(JobStartTest, InstalledPipelineBuildsTheChainAndStartsTheImageThread) {
    Open("JS0001", "js-ready");
    // Replaces the fake pipeline from SetUp, so this test creates real stages, pipes and threads.
    InstallScanJobPipeline();
    ASSERT_EQ(StartJob(&item_), 1) << item_.lStatusLong;
    ASSERT_NE(item_.Job.pImageProcessObj, nullptr);
    EXPECT_EQ(item_.Job.pImageProcessObj->dwStageCount, 1u);
    EXPECT_EQ(item_.Job.Plan.dwPlanNumber, 1u);
    EXPECT_TRUE(IsValidHvThread(&item_.Job.hImageProcessThread));
    EXPECT_TRUE(IsValidHvThread(&item_.Job.hIOThread));
    const PipelinePipes& pipes = item_.Job.Pipes;
    // Slots are names for pipes, and two slots can hold the same one. The image thread reads from
    // the pipe the reading thread fills and writes to the one that is read for the caller; the two
    // must differ, or the thread would take in its own output.
    EXPECT_EQ(pipes.Slot[kImageInputPipe], pipes.Slot[kIOPipe]);
    EXPECT_EQ(pipes.Slot[kImageOutputPipe], pipes.Slot[kReadPipe]);
    EXPECT_NE(pipes.Slot[kReadPipe], pipes.Slot[kIOPipe]);
    // Here the chain is a real object, so EndJob has to release it and the test does not clear the
    // slot by hand.
    EndJob(&item_);
    EXPECT_FALSE(IsValidHvThread(&item_.Job.hImageProcessThread));
    EXPECT_FALSE(IsValidHvThread(&item_.Job.hIOThread));
    EXPECT_EQ(item_.Job.pImageProcessObj, nullptr);
    EXPECT_EQ(item_.Job.Pipes.PipeCreated[0], nullptr);
}

// The two sides get different settings, so each must have its own hardware block, front before
// rear. Both follow the window, and the duplex information is read after them.
TEST_F(JobStartTest, DuplexDeMultiplexedWithTwoHardwareBlocks) {
    Open("JS0006", "js-duplex", 4);
    HWIMAGEPROCPARAMETER_UNION front{}, rear{};
    front.Ver200.CropDeskew = 3;
    front.Ver200.CropDeskewMarginTop = 0x8005;
    rear.Ver200.CropDeskew = 3;
    rear.Ver200.Rotate = 2;
    // Side 1 is the front and side 2 the rear; the next test uses 0 to set both at once.
    item_.pScanner->SetAPHWImageProcParm(&front, 1);
    item_.pScanner->SetAPHWImageProcParm(&rear, 2);
    item_.pScanner->blHWImageProcessOn = true;
    ASSERT_EQ(StartJob(&item_), 1);
    const std::vector<JournalEntry> sent = Since(opened_);
    EXPECT_EQ(Commands(opened_),
              (std::vector<Command>{kReserve, kMedia, kLampRead, kWindow, kHWBlock, kHWBlock, kDuplexInfo}));
    ASSERT_EQ(sent.size(), 7u);
    // The blocks are entries 4 and 5 of the journal, and byte 4 of each holds its side counted
    // from 0.
    for (size_t side : {0u, 1u}) {
        const Bytes& block = sent[4 + side].data;
        ASSERT_EQ(block.size(), 68u);
        EXPECT_EQ(block[2], 0x64);
        // 0x44 is 68, the same as the block size checked above.
        EXPECT_EQ(block[3], 0x44);
        EXPECT_EQ(block[4], side);
        EXPECT_EQ(block[16], 3) << "CropDeskew";
    }
    // The front margin 0x8005 is sent high byte first: 0x80 in byte 21, 0x05 in byte 22.
    EXPECT_EQ(sent[4].data[21], 0x80);
    EXPECT_EQ(sent[4].data[22], 0x05);
    EXPECT_EQ(sent[5].data[25], 2) << "Rotate";
    EXPECT_EQ(sent[3].data[43], 0);
    EXPECT_EQ(sent[3].data[44], 4);
    EXPECT_EQ(item_.Job.DuplexModeThisJob, 1u);
    EXPECT_EQ(item_.Job.blDuplex, 1u);
    EXPECT_EQ(item_.Job.blDeMuxDuplex, 1u);
    EXPECT_EQ(item_.Job.blEOFDuplexMode, 0u);
    // 16 lines of 2552 bytes, so 40832: the aligned width counts here, not the caller's 2550.
    EXPECT_EQ(item_.Job.dwDeDuplexInterlaceSize, 16u * 2552u);
    EXPECT_EQ(FakePipeline::chains.size(), 2u) << "front and rear chains";
    item_.Job.pImageProcessObj = item_.Job.pImageProcessRearObj = nullptr;
}

// The record keeps the reported mode 9, but none of the flags for a special duplex mode is set.
// One call with side 0 gives both sides equal settings, and then a single hardware block is
// enough.
TEST_F(JobStartTest, DuplexModeAbove7ActsAsMode0AndSameRecordsSendOneBlock) {
    Open("JS0007", "js-duplex9", 4);
    HWIMAGEPROCPARAMETER_UNION both{};
    both.Ver200.AutoColor = 1;
    item_.pScanner->SetAPHWImageProcParm(&both, 0);
    item_.pScanner->blHWImageProcessOn = true;
    ASSERT_EQ(StartJob(&item_), 1);
    EXPECT_EQ(Commands(opened_),
              (std::vector<Command>{kReserve, kMedia, kLampRead, kWindow, kHWBlock, kDuplexInfo}));
    EXPECT_EQ(item_.Job.DuplexModeThisJob, 9u);
    EXPECT_EQ(item_.Job.blDuplex, 1u);
    EXPECT_EQ(item_.Job.blDeMuxDuplex, 0u);
    EXPECT_EQ(item_.Job.blEOFDuplexMode, 0u);
    EXPECT_EQ(item_.Job.blAlternateDuplexMode, 0u);
    item_.Job.pImageProcessObj = item_.Job.pImageProcessRearObj = nullptr;
}

// The version is 0 after opening and 2 after the start, so the record must have been read in
// between. The read comes after the reserve and before the media check.
TEST_F(JobStartTest, NonVolatileRecordIsReadAgainAtJobStart) {
    Open("JS0009", "js-nvm");
    ASSERT_EQ(item_.pScanner->GetNVMVersion(), 0);
    ASSERT_EQ(StartJob(&item_), 1);
    const std::vector<Command> commands = Commands(opened_);
    // Reserve, at least one read and the three closing commands make five; the number of reads is
    // left open.
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ(commands.front(), kReserve);
    EXPECT_EQ(commands[1].opcode, kOpRead);
    EXPECT_EQ(commands[1].dataType, 0x69);
    EXPECT_EQ(std::vector<Command>(commands.end() - 3, commands.end()),
              (std::vector<Command>{kMedia, kLampRead, kWindow}));
    EXPECT_EQ(item_.pScanner->GetNVMVersion(), 2);
    item_.Job.pImageProcessObj = nullptr;
}

// An image waiting to be sent goes out right after the reserve, its information block first. The
// feeder of this device is empty, yet the job starts, because the media check is left out and the
// feeder status set to 1.
TEST_F(JobStartTest, PendingHostImageIsSentAndReleasedWithoutMediaCheck) {
    Open("JS0002", "js-empty");
    item_.Job.blSendImage = 1;
    // Byte 3 gives the length of the information block: 36 here, and 36 bytes are sent.
    item_.Job.bySendImageInfo[3] = 36;
    item_.Job.bySendImageInfo[10] = 0x5A;
    // Allocated with new[] and handed over to the job, which must leave the pointer null and the
    // length 0; the test does not free it.
    item_.Job.pSendImageData = new uint8_t[300];
    memset(item_.Job.pSendImageData, 0xC3, 300);
    item_.Job.dwSendImageLength = 300;
    ASSERT_EQ(StartJob(&item_), 1);
    const std::vector<JournalEntry> sent = Since(opened_);
    EXPECT_EQ(Commands(opened_),
              (std::vector<Command>{kReserve, {kOpSend, 0x9A}, {kOpSend, 0}, kLampRead, kWindow}));
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1].data.size(), 36u);
    EXPECT_EQ(sent[1].data[10], 0x5A);
    EXPECT_EQ(sent[2].data, Bytes(300, 0xC3));
    EXPECT_EQ(item_.Job.pSendImageData, nullptr);
    EXPECT_EQ(item_.Job.dwSendImageLength, 0u);
    EXPECT_EQ(item_.Job.bLastADFStatus, 1);
    item_.Job.pImageProcessObj = nullptr;
}

TEST_F(JobStartTest, DeviceJpegGrayTakesQuantisationTablesAndDecodesForTheCaller) {
    Open("JS0001", "js-ready");
    // Changes the model's copy of the inquiry after opening, not the device, which turns on device
    // JPEG for this job.
    item_.pScanner->byInquiry[0x33] = 0x01;
    SetScanJobPipeline(&kJpegPipeline);
    ASSERT_EQ(StartJob(&item_), 1);
    ASSERT_EQ(g_quantRequests.size(), 1u);
    EXPECT_EQ(g_quantRequests[0].sizeClass, 3);
    EXPECT_EQ(g_quantRequests[0].channels, 1);
    EXPECT_EQ(g_quantRequests[0].sampling, 0);
    // The tables are requested for the aligned width of 2552, not for the 2550 pixels of the
    // caller; 3300 lines are 11 inches at 300 dpi.
    EXPECT_EQ(g_quantRequests[0].pixels, 2552u);
    EXPECT_EQ(g_quantRequests[0].lines, 3300u);
    EXPECT_EQ(item_.byJpegTables[0], 0x11);
    // The buffer holds the luma table in its first 64 bytes and the chroma table behind it.
    EXPECT_EQ(item_.byJpegTables[64], 0x22);
    EXPECT_EQ(item_.Job.blScanJpegModes, 1u);
    EXPECT_EQ(item_.Job.blJpegDecodeOnly, 1u);
    EXPECT_EQ(item_.Job.blJpegDecode, 1u) << "the cut stage needs decoded lines";
    EXPECT_EQ(item_.Job.blJpegRecompress, 0u);
    const std::vector<JournalEntry> sent = Since(opened_);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].data[45], 4);
    EXPECT_EQ(sent[3].data[46], 4);
    EXPECT_EQ(sent[3].data[47], 0x84);
    item_.Job.pImageProcessObj = nullptr;
}

// The same job with the pipeline from SetUp, which has no table source. The failure shows only
// after the lamp read, but before the device gets a window.
TEST_F(JobStartTest, DeviceJpegWithoutQuantisationTablesFailsBeforeTheWindow) {
    Open("JS0001", "js-ready");
    item_.pScanner->byInquiry[0x33] = 0x01;
    EXPECT_EQ(StartJob(&item_), 0);
    ExpectStopped(-ZEPH_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(Commands(opened_), (std::vector<Command>{kReserve, kMedia, kLampRead}));
}

// Each row opens the device anew and sets the two parameter fields directly. With ExtParam0 0x10
// the mode becomes 6 and both duplex flags are set; with CtrlMode 0x4 the start fails, though the
// record still shows mode 4.
TEST_F(JobStartTest, DuplexMode4) {
    struct Row {
        uint32_t extParam0;
        uint16_t ctrlMode;
        int result;
        uint32_t mode;
        uint32_t duplex, eof;
    };
    // Multiple-feed stop on both sides turns mode 4 into mode 6; a continuous scan cannot use mode 4.
    for (const Row& r : {Row{0, 0x2, 1, 4, 0, 0}, Row{0x10, 0x2, 1, 6, 1, 1}, Row{0, 0x4, 0, 4, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "ExtParam0 " << r.extParam0 << " CtrlMode " << r.ctrlMode);
        Open("JS0010", "js-duplex4", 4);
        item_.pScanner->APScanParameter.Ver200.ExtParam0 = r.extParam0;
        item_.pScanner->APScanParameter.Ver200.CtrlMode = r.ctrlMode;
        item_.pScanner->SetDuplexMultiFeedStyle(0);
        EXPECT_EQ(StartJob(&item_), r.result);
        EXPECT_EQ(item_.Job.DuplexModeThisJob, r.mode);
        EXPECT_EQ(item_.Job.blDuplex, r.duplex);
        EXPECT_EQ(item_.Job.blEOFDuplexMode, r.eof);
        if (r.result == 0) ExpectStopped(-ZEPH_PARAMETER_CHECK_ERROR);
        // Open overwrites the item's pointers, so each row has to free its device and model before
        // the next one.
        Close();
    }
}

// A refused media check or lamp read stops the job with the device's status (not as an empty feeder).
TEST_F(JobStartTest, RefusedMediaCheckAndLampReadTakeTheDeviceStatus) {
    struct Row {
        const char* serial;
        const char* device;
        std::vector<Command> commands;
    } rows[] = {{"JS0012", "js-media-refuse", {kReserve, kMedia, kSense}},
                {"JS0011", "js-lamp-refuse", {kReserve, kMedia, kLampRead, kSense}}};
    // Both devices accept the reserve and refuse a later command, so the request sense must come
    // directly after the refused one and nothing may follow it.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.device);
        Open(r.serial, r.device);
        EXPECT_EQ(StartJob(&item_), 0);
        EXPECT_NE(item_.lStatusLong, 0);
        EXPECT_NE(item_.lStatusLong, -ZEPH_NO_PAPER_IN_ADF);
        ExpectStopped(item_.pIoObject->m_lLongStatus);
        EXPECT_EQ(Commands(opened_), r.commands);
        Close();
    }
}

// The code given by the chain's creation must arrive unchanged in the item's status. The threads
// are not started, and the slot stays null, so there is no marker to clear.
TEST_F(JobStartTest, RefusedChainStopsTheJobWithItsCode) {
    Open("JS0001", "js-ready");
    FakePipeline::chainError = -ZEPH_ALLOCATE_MEMORY_FAILED;
    EXPECT_EQ(StartJob(&item_), 0);
    ExpectStopped(-ZEPH_ALLOCATE_MEMORY_FAILED);
    EXPECT_EQ(item_.Job.pImageProcessObj, nullptr);
    EXPECT_EQ(FakePipeline::threadStarts, 0);
}

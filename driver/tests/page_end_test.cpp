#include <gtest/gtest.h>

#include <vector>

#include "CallerSideFixture.h"
#include "os/hvos.h"

using namespace callertest;

namespace {

class PageEnd : public CallerSide {};

// The page end takes what the delivery left up to the sheet end, and the sheet's outcome decides
// the job.
TEST_F(PageEnd, ConsumesToSheetEndAndTakesItsOutcome) {
    struct Case {
        const char* name;
        uint32_t deliveredBlocks;  // of 500 bytes before the caller stopped; 8 is the whole page
        int32_t dataStatus, sheetStatus, sheetMessage;
        bool finished;
        uint8_t adf;
        uint32_t jobPages;
        int wantResult;
        int32_t wantStatus, wantMessage;
        bool wantThreadScanning, wantJobWorking, wantHasMessage;
    };
    const Case cases[] = {
        {"page done, paper left", 8, 0, 0, 0, false, 1, 0, 1, 0, 0, true, true, false},
        {"caller stopped after 3 blocks", 3, 0, 0, 0, false, 1, 0, 1, 0, 0, true, true, false},
        {"multi-feed message, job goes on", 8, 0, 0, -3101, false, 1, 0, 1, 0, -3101, true, true, true},
        {"sheet status", 8, 0, -2013, 0, true, 1, 0, 0, -2013, 0, false, false, false},
        {"status in the data", 2, -2010, 0, 0, true, 1, 0, 0, -2010, 0, false, false, false},
        {"feeder empty", 8, 0, 0, 0, false, 0, 0, 1, 0, 0, true, false, false},
        {"job finished", 8, 0, 0, 0, true, 0, 0, 1, 0, 0, false, false, false},
        {"page limit reached", 8, 0, 0, 0, false, 1, 1, 1, 0, 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Configure({2, 8, 100, 40, 500, false});
        SCANPARAMETER_UNION p;
        scanner.GetAPScanParameter(&p);
        p.Ver200.JobPages = c.jobPages;
        scanner.SetAPScanParameter(&p);
        recorder.answer = [&](size_t call) { return call + 1 == c.deliveredBlocks ? 1 : 0; };
        const std::vector<uint8_t> page = PageBytes(format.PageSize(), 6);
        if (c.dataStatus != 0) {
            WriteData(Pipe(), page.data(), 1000);
            WriteControl(Pipe(), kPacketImageData, c.dataStatus);
            WriteData(Pipe(), page.data(), 1000);  // what follows the error is not the caller's
            WriteControl(Pipe(), kPacketPageEnd);
        } else {
            WritePageData(Pipe(), page, 700, 100, 100);
        }
        WriteControl(Pipe(), kPacketSheetEnd, c.sheetStatus, c.sheetMessage, c.finished, c.adf);
        DeliverPage();

        EXPECT_EQ(EndPage(item), c.wantResult);
        EXPECT_EQ(item->lStatusLong, c.wantStatus);
        EXPECT_EQ(item->lMessageStatusLong, c.wantMessage);
        EXPECT_EQ(item->Job.blThreadScanning, c.wantThreadScanning ? 1u : 0u);
        EXPECT_EQ(item->Job.blAPJobWorking, c.wantJobWorking ? 1u : 0u);
        EXPECT_EQ(item->Job.Read.blStopScanHasMessage, c.wantHasMessage ? 1u : 0u);
        EXPECT_EQ(item->dwAPEndingPage, 1u);
        EXPECT_EQ(Pipe()->DataSize(), 0);
    }
}

// Sheets follow one another: each page end stops at its own sheet end.
TEST_F(PageEnd, ThreeSheetsInOneStream) {
    Configure({2, 8, 100, 20, 0, false});
    std::vector<std::vector<uint8_t>> pages;
    for (uint32_t s = 0; s < 3; ++s) {
        pages.push_back(PageBytes(format.PageSize(), 20 + s));
        WritePageData(Pipe(), pages.back(), 900, 100, 100);
        WriteControl(Pipe(), kPacketSheetEnd, 0, 0, s == 2, s == 2 ? 0 : 1);
    }
    for (uint32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        recorder.calls.clear();
        item->Job.dwScanningPage = s + 1;
        DeliverPage();
        EXPECT_EQ(Delivered(), pages[s]);
        EXPECT_EQ(EndPage(item), 1);
        EXPECT_EQ(item->Job.blAPJobWorking, s == 2 ? 0u : 1u);
    }
    EXPECT_EQ(Pipe()->DataSize(), 0);
    EXPECT_TRUE(item->Job.Read.blJobFinishedSeen);
}

class JobEnd : public CallerSide {
  protected:
    // What a job start that failed after its layout leaves: pipes, buffers and a stage chain.
    void LaidOutJob() {
        Configure({2, 8, 100, 40, 0, false});
        PipelineBuffers& b = item->Job.Buffers;
        b.pAllocBuffer = new uint8_t[16 * 4096];
        b.pIOBuffer = b.pAllocBuffer;
        b.pJPEGDecodeBuffer = new uint8_t[4096];
        item->Job.pImageProcessObj = new CImageProcess();
        item->Job.blThreadScanning = item->Job.blAPJobWorking = 0;
    }

    void ExpectReleased() {
        const ScanJobRecord& job = item->Job;
        EXPECT_EQ(io.released, std::vector<uint8_t>{2});
        EXPECT_EQ(io.lockEnds, 1);
        EXPECT_EQ(io.finishes, 1);
        EXPECT_EQ(job.Pipes.PipeCreated[0], nullptr);
        EXPECT_EQ(job.Pipes.Slot[kReadPipe], nullptr);
        EXPECT_EQ(job.Buffers.pAPBuffer, nullptr);
        EXPECT_EQ(job.Buffers.pAllocBuffer, nullptr);
        EXPECT_EQ(job.pImageProcessObj, nullptr);
        EXPECT_EQ(job.blThreadScanning, 0u);
        EXPECT_EQ(job.blAPJobWorking, 0u);
        EXPECT_EQ(job.dwScanningPage, 0u);
        EXPECT_FALSE(item->blCancelFlag);
        EXPECT_FALSE(item->PageModeWait.Finished());
        EXPECT_FALSE(job.Read.blEOFCarry);
        EXPECT_EQ(job.hAPReadThread, 0u);
    }
};

// Each failure point of the job start leaves a different part made; the job end frees it all
// (ASan reports what it does not) and releases the unit.
TEST_F(JobEnd, AfterFailedJobStart) {
    struct Case {
        const char* name;
        bool pipes, buffers, chain;
    };
    const Case cases[] = {
        {"before any layout", false, false, false},
        {"chain only", false, false, true},
        {"buffers, no pipes", false, true, true},
        {"pipes and buffers", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        LaidOutJob();
        if (!c.pipes) DeletePipelinePipes(&item->Job.Pipes);
        if (!c.buffers) FreePipelineBuffers(&item->Job.Buffers);
        if (!c.chain) {
            delete item->Job.pImageProcessObj;
            item->Job.pImageProcessObj = nullptr;
        }
        EXPECT_EQ(EndJob(item), 1);
        ExpectReleased();
    }
}

TEST_F(JobEnd, AfterFinishedJob) {
    Configure({2, 8, 100, 40, 0, false});
    const std::vector<uint8_t> page = PageBytes(format.PageSize(), 8);
    WritePageData(Pipe(), page, 1000, 100, 100);
    WriteControl(Pipe(), kPacketSheetEnd, 0, 0, true, 0);
    DeliverPage();
    ASSERT_EQ(EndPage(item), 1);
    ASSERT_EQ(item->Job.blAPJobWorking, 0u);
    EXPECT_EQ(EndJob(item), 1);
    ExpectReleased();
    EXPECT_EQ(item->Job.Read.LastPage.Height, 40u);  // still there for the image information
}

// A stage thread that was started waits on its input pipe; the job end's job-end packet lets it go.
TEST_F(JobEnd, ReleasesAWaitingStageWhenNoReadingThreadRuns) {
    Configure({2, 8, 100, 40, 0, false});
    CExtPipe* input = new CExtPipe(2, kNoHardLimit, 0, 1 << 20);
    item->Job.Pipes.PipeCreated[1] = input;
    item->Job.Pipes.Slot[kImageInputPipe] = input;
    auto stage = [](void* argument) -> void* {
        auto* pipe = static_cast<CExtPipe*>(argument);
        PipePacketHeader h;
        while (ReadPipePacketHeader(pipe, &h)) {
            pipe->Read(h.dwSize, nullptr);
            if (h.dwType == kPacketSheetEnd && h.blJobFinished) break;
        }
        return nullptr;
    };
    ASSERT_TRUE(CreateHvThread(&item->Job.hImageProcessThread, stage, input, nullptr));
    EXPECT_EQ(EndJob(item), 1);
    EXPECT_EQ(item->Job.hImageProcessThread, 0u);
    ExpectReleased();
}

// The caller ends the job while the reading thread still scans: the job end cancels it, takes what
// it still sends up to its job end, and joins it.
TEST_F(JobEnd, StopsAReadingThreadStillScanning) {
    Configure({2, 8, 100, 40, 0, false});
    auto reading = [](void* argument) -> void* {
        auto* it = static_cast<CScannerManagerScannerItem*>(argument);
        CExtPipe* pipe = it->Job.Pipes.Slot[kIOPipe];
        const std::vector<uint8_t> block(4096, 7);
        for (;;) {
            {
                HvCriticalSectionLock lock(&it->csPipeline);
                if (it->blCancelFlag) break;
            }
            WriteData(pipe, block.data(), static_cast<uint32_t>(block.size()));
        }
        WriteControl(pipe, kPacketImageData, -2010);
        WriteControl(pipe, kPacketPageEnd);
        WriteControl(pipe, kPacketSheetEnd, 0, 0, true, 0);
        it->PageModeWait.Finish();
        return nullptr;
    };
    ASSERT_TRUE(CreateHvThread(&item->Job.hIOThread, reading, item, nullptr));
    EXPECT_EQ(EndJob(item), 1);
    EXPECT_EQ(item->Job.hIOThread, 0u);
    ExpectReleased();
}

}  // namespace

namespace {

// Two-buffer duplex: the rear bytes travel headerless beside the front packets; the rear page of
// the sheet is delivered after the front page from what came in meanwhile, and a front-side
// multiple feed is reported on the rear page.
TEST_F(PageEnd, DuplexSheetWithHeaderlessRear) {
    struct Case {
        const char* name;
        uint32_t style;
        int32_t sheetStatus;
        int wantFrontResult, wantRearResult;
        int32_t wantStatus;
    };
    const Case cases[] = {
        {"plain sheet", 1, 0, 1, 1, 0},
        {"multi-feed forwarded to the rear page", 1, -3101, 1, 0, -3101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Configure({2, 8, 100, 30, 0, false}, 4);
        ScanJobRecord& job = item->Job;
        job.blDuplex = 1;
        scanner.dwDuplexMultiFeedStyle = c.style;
        CExtPipe* rear = new CExtPipe(2, kNoHardLimit, 0, 8 << 20);
        job.Pipes.PipeCreated[1] = rear;
        job.Pipes.Slot[kIOPipeRear] = job.Pipes.Slot[kReadPipeRear] = rear;
        const std::vector<uint8_t> front = PageBytes(format.PageSize(), 31);
        const std::vector<uint8_t> back = PageBytes(format.PageSize(), 32);
        for (size_t at = 0; at < front.size(); at += 800) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(800, front.size() - at));
            WriteData(Pipe(), front.data() + at, n);
            ASSERT_TRUE(rear->Write(n, back.data() + at));
        }
        WriteInfo(Pipe(), 100, 30, 100, kModeGray8);
        WriteControl(Pipe(), kPacketPageEnd);
        WriteControl(Pipe(), kPacketSheetEnd, c.sheetStatus, 0, c.sheetStatus != 0, 1);

        DeliverPage();
        EXPECT_EQ(Delivered(), front);
        EXPECT_EQ(EndPage(item), c.wantFrontResult);
        EXPECT_EQ(job.Read.blScanFromMemory, 1u);
        EXPECT_EQ(item->lStatusLong, 0);
        EXPECT_EQ(job.blAPJobWorking, 1u);

        recorder.calls.clear();
        job.dwScanningPage = 2;
        DeliverPage();
        EXPECT_EQ(Delivered(), back);
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(Codes(recorder.calls.back().list), std::vector<int64_t>{-2022});
        EXPECT_EQ(EndPage(item), c.wantRearResult);
        EXPECT_EQ(item->lStatusLong, c.wantStatus);
        EXPECT_EQ(job.Read.blScanFromMemory, 0u);
        EXPECT_EQ(Pipe()->DataSize(), 0);
        EXPECT_EQ(rear->DataSize(), 0);
    }
}

}  // namespace

namespace {

// A cancelled page does not stop at the sheet end of its sheet: it takes the stream up to the
// reading thread's job end, so that nothing of the job is left behind.
TEST_F(PageEnd, CancelledPageReadsToJobEnd) {
    Configure({2, 8, 100, 20, 500, false});
    const std::vector<uint8_t> page = PageBytes(format.PageSize(), 12);
    WritePageData(Pipe(), page, 600, 100, 100);
    WriteControl(Pipe(), kPacketSheetEnd);
    WriteData(Pipe(), page.data(), 1000);
    WriteControl(Pipe(), kPacketImageData, -2010);
    WriteControl(Pipe(), kPacketPageEnd);
    WriteControl(Pipe(), kPacketSheetEnd, 0, 0, true, 1);
    recorder.answer = [](size_t) { return 2; };  // cancel the job
    DeliverPage();
    ASSERT_EQ(recorder.calls.size(), 1u);
    ASSERT_TRUE(item->blCancelFlag);
    EXPECT_EQ(EndPage(item), 0);
    EXPECT_EQ(item->lStatusLong, -2010);
    EXPECT_EQ(item->Job.blThreadScanning, 0u);
    EXPECT_EQ(item->Job.blAPJobWorking, 0u);
    EXPECT_TRUE(item->Job.Read.blJobFinishedSeen);
    EXPECT_EQ(Pipe()->DataSize(), 0);
}

}  // namespace

// The steps that frame the caller's pages: page start, page end and job end.
#include <cstdio>
#include <cstring>

#include "device/CImprinter.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "pipeline/JobThreads.h"
#include "pipeline/PageRead.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipePacket.h"
#include "stages/CImageProcess.h"
#include "transport/IoObject.h"

namespace {

// Statuses and messages carry the code negated, so comparisons use this form.
constexpr int32_t kMultiFeed = -ZEPH_MULTI_FEED;

bool Cancelled(CScannerManagerScannerItem* item) {
    HvCriticalSectionLock lock(&item->csPipeline);
    return item->blCancelFlag;
}

bool TwoSided(const ScanJobRecord& job) {
    return job.blDuplex != 0;
}

// In this flow pages are counted by dwEOFPageCount in place of dwScanningPage.
bool EOFFlow(const ScanJobRecord& job) {
    return job.blEOFReceived || job.blEOFDuplexMode;
}

// When true, the rear pipe has headers and sheet ends of its own. Otherwise it holds bare bytes,
// whose amounts are known from the front's data packets.
bool PerSidePackets(const ScanJobRecord& job) {
    return job.blEOFDuplexMode || job.blAlternateDuplexMode;
}

// Can be null for a pipe the job does not have, which NextHeader and Discard allow for.
CExtPipe* Slot(CScannerManagerScannerItem* item, PipelineSlot slot) {
    return item->Job.Pipes.Slot[slot];
}

// The next header the caller side has to take from `pipe`: a sheet end the buffer reader kept
// comes first. False when the pipe is missing or failed.
bool NextHeader(CScannerManagerScannerItem* item, CExtPipe* pipe, PipePacketHeader* h) {
    PageReadState& r = item->Job.Read;
    // The kept packet was already taken from the front pipe, so it precedes whatever is still in
    // there. The flag is cleared so that it is delivered once.
    if (r.blHeldSheetEnd && pipe == Slot(item, kReadPipe)) {
        r.blHeldSheetEnd = false;
        *h = r.HeldSheetEnd;
    } else if (pipe == nullptr || !ReadPipePacketHeader(pipe, h)) {
        return false;
    }
    DbgPrintf(1, " Get Packet type=%u adf=%u size=%u effective=%u status=%d message=%d finished=%u last=%u",
              h->dwType, h->bADFStatus, h->dwSize, h->dwEffectiveSize, h->lStatusLong, h->lMessageStatusLong,
              h->blJobFinished, h->blLastImagePacket);
    // Tells EndJob that the job's last packet has been taken; without it EndJob would wait in the
    // pipe for a second one.
    if (h->dwType == kPacketSheetEnd && h->blJobFinished) r.blJobFinishedSeen = true;
    return true;
}

void Discard(CExtPipe* pipe, uint32_t size) {
    if (pipe != nullptr && size != 0) pipe->Read(size, nullptr);
}

// Headers and payloads up to a sheet end; with `finishedOnly` up to the one that ends the job.
// `rearToo` discards the payload bytes of every data packet from the headerless rear pipe as well.
bool DrainToSheetEnd(CScannerManagerScannerItem* item, CExtPipe* pipe, CExtPipe* rear, bool finishedOnly,
                     PipePacketHeader* last) {
    // Ends with a matching sheet end or with a pipe that fails; in the latter case `last` is left
    // untouched.
    for (;;) {
        PipePacketHeader h;
        if (!NextHeader(item, pipe, &h)) return false;
        Discard(pipe, h.dwSize);
        // The rear pipe holds as many bytes as each front data packet, so both are emptied in step
        // and stay aligned.
        if (rear != nullptr && h.dwType == kPacketImageData) Discard(rear, h.dwSize);
        if (h.dwType == kPacketSheetEnd && (!finishedOnly || h.blJobFinished)) {
            if (last != nullptr) *last = h;
            return true;
        }
    }
}

// Run has already raised dwEOFPageCount for this page, so the number stored includes it.
void SetEndingPage(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    HvCriticalSectionLock lock(&item->csPipeline);
    if (job.blEOFDuplexMode) {
        item->dwAPEndingPage = job.dwEOFPageCount;
        DbgPrintf(1, "  In EOF flow ending page (%d)", job.dwEOFPageCount);
    } else {
        item->dwAPEndingPage = EOFFlow(job) ? job.dwEOFPageCount : job.dwScanningPage;
    }
}

void FillDumpName(CScannerManagerScannerItem* item, char* out, size_t size, const char* side,
                  const char* suffix) {
    char prefix[sizeof item->DeviceInformation.szSerialNumber + 1];
    FilterSerialForFileName(item->DeviceInformation.szSerialNumber, prefix, sizeof prefix);
    // The page number counts from 1 in at least three digits: dwScanningPage 4 on the front gives
    // "-APRawFront005.raw" after the filtered serial number.
    snprintf(out, size, "%s-APRaw%s%03u.%s", prefix, side, item->Job.dwScanningPage + 1, suffix);
}

// Ends one page of the caller. A front page reads its pipe up to the sheet end and may leave an
// outcome in Read for the rear; the rear page, recognised by blScanFromMemory, picks it up.
// DecideJobEnd then settles whether the job goes on, unless the rear page of the sheet is still to
// come.
class PageEnd {
  public:
    // The cancel flag is taken once, so all steps of this page end decide alike even if a cancel
    // arrives meanwhile.
    explicit PageEnd(CScannerManagerScannerItem* item)
        : item_(item), job_(item->Job), read_(item->Job.Read), cancelled_(Cancelled(item)) {}

    int Run() {
        DbgPrintf(1, "=>EndPage");
        int ret = 1;
        // Here the page ends without its sheet being finished, so no pipe is read; bit 0 of the
        // last ADF status, a cancel or an error decides about the job.
        if (job_.blContinuousScan || (read_.blEOFCarry && !cancelled_ && item_->lStatusLong == 0)) {
            if ((job_.bLastADFStatus & 1) == 0 || cancelled_ || item_->lStatusLong != 0)
                job_.blAPJobWorking = 0;
        } else {
            // Raised before the page is read to its end, because SetEndingPage and DecideJobEnd
            // compare with the new value.
            if (EOFFlow(job_)) ++job_.dwEOFPageCount;
            // Set by ForwardToRear at the end of the front page, so this is the rear page of the
            // same sheet.
            if (read_.blScanFromMemory) {
                ret = RearPage();
            } else if (job_.blThreadScanning) {
                ret = FrontPage();
                // The rear page of a sheet whose sides have packets of their own is still in its pipe.
                rearFollows_ =
                    TwoSided(job_) && PerSidePackets(job_) && !cancelled_ && item_->lStatusLong == 0;
            }
            // With a rear page still in its pipe the decision waits for that page's end.
            if (!rearFollows_) DecideJobEnd();
        }
        DbgPrintf(1, "<=EndPage Ret=%d", ret);
        return ret;
    }

  private:
    // Returns 0 when the front page forwarded its multiple feed as a status, and 1 when it came as
    // a message or not at all. A rear with packets of its own takes the result from those.
    int RearPage() {
        DbgPrintf(1, "  EndPage rear page.");
        DbgPrintf(1, "  EndPage withdraw rear image data in pipe.");
        ReadScanWithdrawBuffer(item_);
        // Cleared at once, so that the next page is taken as a front page whichever way this one
        // ends.
        read_.blScanFromMemory = 0;
        // The front's sheet end was read a page earlier; its ADF status was kept until now so that
        // it governs after both sides are delivered.
        job_.bLastADFStatus = job_.bDuplexNextADFStatus;
        // The rear has a sheet end of its own that must be taken. ReadToSheetEnd leaves
        // blThreadScanning set after the front page for this test.
        if (PerSidePackets(job_) && job_.blThreadScanning) {
            SetEndingPage(item_);
            return ReadToSheetEnd(Slot(item_, kReadPipeRear), nullptr);
        }
        if (cancelled_) {
            const bool forwardStatus =
                read_.blStopScanForwardDuplexCode && !read_.blStopScanForwardDuplexMessage;
            // With more paper reported, the reading goes on after the cancel. Everything up to the
            // job's end is discarded, and its statuses are cleared as results of the cancel.
            if ((job_.bLastADFStatus & 1) != 0 && !forwardStatus) {
                DbgPrintf(1, "  Cancel in (rear) Page wait release unit.");
                DrainToSheetEnd(item_, Slot(item_, kReadPipe), Slot(item_, kReadPipeRear), true, &last_);
                haveLast_ = true;
                item_->lStatusLong = item_->lMessageStatusLong = 0;
                job_.blThreadScanning = 0;
            }
            return 1;
        }
        // The front page left nothing to report, so the rear page ends well.
        if (!read_.blStopScanForwardDuplexCode) return 1;
        if (read_.blStopScanForwardDuplexMessage) {
            DbgPrintf(1, "  forward message(%d) in rear Page.", read_.dwStopScanForwardDuplexCodeLong);
            read_.blStopScanHasMessage = 1;
            item_->lMessageStatusLong = read_.dwStopScanForwardDuplexCodeLong;
            return 1;
        }
        DbgPrintf(1, "  forward status(%d) in rear Page.", read_.dwStopScanForwardDuplexCodeLong);
        // The front page was reported as good; the status it held back makes this page fail.
        item_->lStatusLong = read_.dwStopScanForwardDuplexCodeLong;
        return 0;
    }

    int FrontPage() {
        DbgPrintf(1, "  EndPage withdraw image data in pipe.");
        ReadScanWithdrawBuffer(item_);
        DbgPrintf(1, "  EndPage wait release unit packet.");
        SetEndingPage(item_);
        CExtPipe* rear = nullptr;
        // The bare rear bytes are thrown away when no rear page will read them: both sides were
        // delivered together, or the job was cancelled. In page-by-page duplex they must stay for
        // the next page.
        if (TwoSided(job_) && !PerSidePackets(job_) && (job_.blTransferDuplexTwoSide || cancelled_))
            rear = Slot(item_, kReadPipeRear);
        int ret = ReadToSheetEnd(Slot(item_, kReadPipe), rear);
        // Only in page-by-page duplex does a rear page follow that can take over the front's
        // outcome.
        if (TwoSided(job_) && !job_.blTransferDuplexTwoSide && !cancelled_) ret = ForwardToRear(ret);
        return ret;
    }

    // Step through the packets of the page's side up to its sheet end and take its outcome.
    int ReadToSheetEnd(CExtPipe* pipe, CExtPipe* rear) {
        int ret = 1;
        // Holds when the rear bytes remain in their pipe for the next page and have to be counted.
        const bool countRear = TwoSided(job_) && !job_.blTransferDuplexTwoSide && !cancelled_;
        for (;;) {
            PipePacketHeader h;
            // Without a pipe no sheet end can arrive, so the page fails and the job counts as no
            // longer scanning.
            if (!NextHeader(item_, pipe, &h)) {
                DbgPrintf(1, "  EndPage pipe failed");
                item_->lStatusLong = -ZEPH_SYSTEM_ERROR;
                job_.blThreadScanning = 0;
                return 0;
            }
            if (h.dwType == kPacketImageData) {
                // The error is noted but the loop goes on, because the pipe must be left just
                // behind the sheet end for the next page.
                if (h.lStatusLong != 0) {
                    DbgPrintf(1, "  EndPage ImagePacket before ReleaseUnit packet get status %d.",
                              h.lStatusLong);
                    item_->lStatusLong = h.lStatusLong;
                    ret = 0;
                } else if (h.lMessageStatusLong != 0) {
                    DbgPrintf(1, "  EndPage: ImagePacket before ReleaseUnit packet get message %d.",
                              h.lMessageStatusLong);
                    item_->lMessageStatusLong = h.lMessageStatusLong;
                }
                // Each front packet has as many bytes waiting in the rear pipe; the sum tells the
                // rear page how much is there.
                if (countRear && pipe == Slot(item_, kReadPipe)) read_.Machine.dwRearBytes += h.dwSize;
                Discard(rear, h.dwSize);
            } else if (h.dwType >= kPacketPageEndEOF && h.dwType <= kPacketPageEnd) {
                // A page end taken here never reaches the normal page reading, so its count is
                // lowered in its place.
                pipe->DecreasePageCount();
            }
            Discard(pipe, h.dwSize);
            if (h.dwType != kPacketSheetEnd) continue;
            // After a cancel or an error no rear page will be read, so its packets are removed up
            // to their own sheet end. A multiple feed with style 1 or 2 is excepted, as
            // ForwardToRear still lets the rear page be read.
            if (PerSidePackets(job_) && pipe == Slot(item_, kReadPipe) &&
                (cancelled_ || h.lStatusLong != 0)) {
                const uint32_t style = item_->pScanner->GetDuplexMultiFeedStyle();
                if (h.lStatusLong == kMultiFeed && (style == 1 || style == 2)) {
                    DbgPrintf(1, "  EOF duplex mode + forward multi-feed to rear, don't clear rear pipe.");
                } else {
                    if (cancelled_) DbgPrintf(1, "  Cancel in (front) Page.");
                    DrainToSheetEnd(item_, Slot(item_, kReadPipeRear), nullptr, false, nullptr);
                }
            }
            // After a cancel, sheet ends of intermediate sheets are passed over until the one that
            // finishes the job.
            if (!cancelled_ || h.blJobFinished) {
                last_ = h;
                haveLast_ = true;
                break;
            }
        }
        // The sheet end is looked at last, so its status or message replaces one noted from a data
        // packet.
        if (last_.lStatusLong != 0) {
            DbgPrintf(1, "  EndPage release unit packet get status %d.", last_.lStatusLong);
            item_->lStatusLong = last_.lStatusLong;
            ret = 0;
        } else if (last_.lMessageStatusLong != 0) {
            DbgPrintf(1, "  EndPage release unit packet get message %d.", last_.lMessageStatusLong);
            item_->lMessageStatusLong = last_.lMessageStatusLong;
        }
        const bool rearToRead =
            PerSidePackets(job_) && pipe == Slot(item_, kReadPipe) && !cancelled_ && item_->lStatusLong == 0;
        // The front's sheet end may already say that the job is finished while the rear is unread.
        // Clearing blThreadScanning then would make RearPage skip the rear pipe.
        if (!rearToRead) job_.blThreadScanning = !last_.blJobFinished;
        // Duplex is left to ForwardToRear, which decides by style which side shows the message.
        if (last_.lMessageStatusLong == kMultiFeed && !TwoSided(job_)) {
            DbgPrintf(1, "  simplex multi-feed (message)");
            read_.blStopScanHasMessage = 1;
        }
        return ret;
    }

    // RearPage reads these three fields: as a message the rear page still ends with 1, as a status
    // it ends with 0.
    void ForwardMultiFeed(bool isMessage) {
        read_.blStopScanForwardDuplexCode = 1;
        read_.blStopScanForwardDuplexMessage = isMessage;
        read_.dwStopScanForwardDuplexCodeLong = kMultiFeed;
    }

    // The rear page of the sheet follows: carry the front's outcome to it.
    int ForwardToRear(int ret) {
        const uint32_t style = item_->pScanner->GetDuplexMultiFeedStyle();
        const int32_t status = item_->lStatusLong;
        // Style 1 moves the failure to the rear page: this page returns 1 and the rear one returns
        // 0.
        if (status == kMultiFeed && style == 1) {
            DbgPrintf(1, "  duplex multi-feed: forward to rear page. (status)");
            read_.blScanFromMemory = 1;
            ForwardMultiFeed(false);
            // The forward carries the status to the rear page, which is read first.
            item_->lStatusLong = 0;
            // The scanning flag is raised again because the error path cleared or reset it, and
            // RearPage needs it to read the rear's own packets.
            if (PerSidePackets(job_)) {
                item_->lMessageStatusLong = kMultiFeed;
                job_.blThreadScanning = 1;
            }
            return 1;
        }
        // Style 2 marks both sides: the front page gets the multiple feed as a message, the rear
        // page as its status.
        if (status == kMultiFeed && style == 2) {
            DbgPrintf(1, "  duplex multi-feed: set both page. (status)");
            read_.blScanFromMemory = 1;
            ForwardMultiFeed(false);
            job_.bDuplexNextADFStatus = last_.bADFStatus;
            DbgPrintf(1, "  set front page error as message. (status)");
            item_->lStatusLong = 0;
            item_->lMessageStatusLong = kMultiFeed;
            read_.blStopScanHasMessage = 1;
            job_.blThreadScanning = 1;
            // With this setting the unit is released now, before the rear page is read. EndJob
            // tests the same bits and then leaves out its own release.
            if ((job_.DeviceScanParameter.Ver200.ExtParam0 & 0x30) == 0x10) {
                item_->pIoObject->ReleaseUnit(2);
                item_->pIoObject->IoLockEnd();
            }
            return 1;
        }
        // Any other error, or a multiple feed with another style, fails the front page and ends
        // the job; blScanFromMemory stays 0, so no rear page follows.
        if (status != 0) {
            job_.blAPJobWorking = 0;
            return 0;
        }
        // The good case: the next page is the rear, and the ADF status waits for it in
        // bDuplexNextADFStatus.
        read_.blScanFromMemory = 1;
        job_.bDuplexNextADFStatus = last_.bADFStatus;
        // For a multiple feed that did not stop the scan, style 0 shows the message on the front
        // page alone, style 2 on both, and any other style on the rear alone.
        if (last_.lMessageStatusLong == kMultiFeed) {
            if (style == 2) {
                DbgPrintf(1, "  duplex multi-feed: forward to rear page. (message)");
                read_.blStopScanHasMessage = 1;
            } else if (style != 0) {
                DbgPrintf(1,
                          "  duplex multi-feed: forward to rear page. (message) Reset front page message.");
                read_.blStopScanHasMessage = 0;
            } else {
                read_.blStopScanHasMessage = 1;
            }
            if (style != 0) ForwardMultiFeed(true);
        }
        return ret;
    }

    void DecideJobEnd() {
        // In page-by-page duplex the ADF status comes from the job record, where RearPage put it;
        // otherwise the sheet end just read is the newest source.
        const bool lastGoverns = haveLast_ && (!TwoSided(job_) || job_.blTransferDuplexTwoSide || cancelled_);
        const uint8_t adf = lastGoverns ? last_.bADFStatus : job_.bLastADFStatus;
        // Bit 0 clear means that the job does not go on, whatever page count the caller asked for.
        if ((adf & 1) == 0 || cancelled_ || item_->lStatusLong != 0) job_.blAPJobWorking = 0;
        SCANPARAMETER_UNION caller;
        item_->pScanner->GetAPScanParameter(&caller);
        const uint32_t pages = EOFFlow(job_) ? job_.dwEOFPageCount : job_.dwScanningPage;
        const uint32_t callerPages = caller.Ver200.JobPages;
        const uint32_t devicePages = job_.DeviceScanParameter.Ver200.JobPages;
        // A limit of 0 sets no end. With JobPages 10 the job ends at the page that brings the
        // counter to 10, whether the caller or the device record holds the limit.
        if ((callerPages != 0 && pages == callerPages) || (devicePages != 0 && pages == devicePages))
            job_.blAPJobWorking = 0;
    }

    CScannerManagerScannerItem* item_;
    ScanJobRecord& job_;
    PageReadState& read_;
    const bool cancelled_;
    PipePacketHeader last_{};
    bool haveLast_ = false;
    bool rearFollows_ = false;
};

bool IOThreadFinished(CScannerManagerScannerItem* item) {
    return item->PageModeWait.Finished();
}

// Lets every started middle stage leave its read: a job-end packet into the pipe it reads.
void ReleaseConsumers(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    const PipePacketHeader end = [] {
        PipePacketHeader h = MakePipePacket(kPacketSheetEnd);
        h.blJobFinished = 1;
        return h;
    }();
    // Pairs each stage with its front input. The JPEG encoder reads the decoder's output when
    // there is no stage chain, so its pipe depends on pImageProcessObj, which must still exist
    // here.
    const struct {
        const HvThread* thread;
        PipelineSlot input;
    } consumers[] = {
        {&job.hDeDuplexThread, kIOPipe},
        {&job.hDeIRUVThread, kIOPipe},
        {&job.hJpegDecodeThread, kIOPipe},
        {&job.hImageProcessThread, kImageInputPipe},
        {&job.hJpegEncodeThread, job.pImageProcessObj != nullptr ? kImageOutputPipe : kJPEGDecodeOutputPipe},
    };
    for (const auto& c : consumers) {
        CExtPipe* pipe = Slot(item, c.input);
        // A stage that was not started has nobody to take the packet, so its pipe gets none.
        if (IsValidHvThread(c.thread) && pipe != nullptr) WritePipePacket(pipe, end, nullptr);
    }
}

// Called after the threads are joined, because it deletes the stage objects and frees the pipeline
// they work with. The item itself stays for the next job.
void FreeJob(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    FreePipelineResources(item);
    delete job.pImageProcessObj;
    delete job.pImageProcessRearObj;
    delete job.pImageProcessIRUVObj;
    // Null pointers keep a later job from taking these for a stage chain or deleting them twice.
    job.pImageProcessObj = job.pImageProcessRearObj = job.pImageProcessIRUVObj = nullptr;
    job.dwScanningPage = job.dwEOFPageCount = 0;
    {
        HvCriticalSectionLock lock(&item->csPipeline);
        // Cleared so that the next job does not begin as cancelled.
        item->blCancelFlag = false;
    }
    item->PageModeWait.ClearMarks();
    PageReadState& r = job.Read;
    // The last page's description and the message mark are saved across the reset, so they can
    // still be asked for after the job has ended.
    const PageDescription lastPage = r.LastPage;
    const uint32_t hasMessage = r.blStopScanHasMessage;
    r = PageReadState{};
    r.LastPage = lastPage;
    r.blStopScanHasMessage = hasMessage;
}

}  // namespace

int StartPage(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    PageReadState& r = job.Read;
    DbgPrintf(1, "=>StartPage()");
    // Cleared for every page, even where the rest of the start is skipped.
    r.blDeliveryError = false;
    if (job.blContinuousScan) {
        DbgPrintf(1, "Start Page Do nothing in continous mode");
    } else if (r.blScanFromMemory) {
        // The forwarded multiple feed and a cancel that came since the front page are left alone
        // here, as RearPage still needs them.
        DbgPrintf(1, "StartPage rear page do nothing");
        ResetRearPageReadState(item);
    } else {
        DbgPrintf(1, " StartPage (1) Reset variable");
        ResetFrontPageReadState(item);
        // A new sheet begins, so what the last front page left for its rear page must not reach
        // this one.
        r.blStopScanForwardDuplexCode = 0;
        r.blStopScanHasMessage = 0;
        HvCriticalSectionLock lock(&item->csPipeline);
        item->blCancelFlag = false;
    }
    if (gdwDebugLevel > 2) {
        SCANPARAMETER_UNION caller;
        item->pScanner->GetAPScanParameter(&caller);
        // The top byte holds the format: 0x03000004 gives 3 and thus "jpg", while a mode with top
        // byte 0 gives "raw".
        const uint32_t format = caller.Ver200.ScanMode >> 24;
        const char* suffix = format >= 3 && format <= 6 ? "jpg" : "raw";
        FillDumpName(item, r.szAPRawFileNameFront, sizeof r.szAPRawFileNameFront, "Front", suffix);
        FillDumpName(item, r.szAPRawFileNameRear, sizeof r.szAPRawFileNameRear, "Rear", suffix);
        // Removes a dump left under the same name, so that data of an earlier job is not mixed
        // with this page's.
        DeleteDebugRawFile(r.szAPRawFileNameFront);
        if (job.blTransferDuplexTwoSide) DeleteDebugRawFile(r.szAPRawFileNameRear);
    }
    DbgPrintf(1, "<=StartPage() ret=%d", 1);
    return 1;
}

int EndPage(CScannerManagerScannerItem* item) {
    return PageEnd(item).Run();
}

// Stops the producers first, then empties and closes the caller's pipes, joins the threads, frees
// the job and at last releases the paper path. Each step relies on the one before: a join with
// full pipes could wait forever, and freeing before the join would take objects from running
// threads.
int EndJob(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    DbgPrintf(1, "=>EndJob()");
    int ret = 1;
    const bool cancelled = Cancelled(item);
    const bool reading = IsValidHvThread(&job.hIOThread) && !IOThreadFinished(item);
    // With the reading thread gone nobody sends the stages a job end any more, and the joins below
    // would wait for them.
    if (!reading) ReleaseConsumers(item);
    // The rear is emptied along with the front where its bytes have no headers, or where both
    // sides are delivered together.
    CExtPipe* rear =
        job.blTransferDuplexTwoSide || (job.blDuplex && !job.blEOFDuplexMode && !job.blAlternateDuplexMode)
            ? Slot(item, kReadPipeRear)
            : nullptr;
    // In a continuous scan no page end has taken the sheet's outcome yet, so the next sheet end
    // supplies the status of the job.
    if (reading && job.blContinuousScan && !job.Read.blJobFinishedSeen) {
        DbgPrintf(1, "  EndJob continuous scan withdraw image data in pipe.");
        ReadScanWithdrawBuffer(item);
        PipePacketHeader last{};
        // If this sheet end also finishes the job, NextHeader sets blJobFinishedSeen and the block
        // below is skipped.
        if (DrainToSheetEnd(item, Slot(item, kReadPipe), rear, false, &last)) {
            item->lStatusLong = last.lStatusLong;
            if (last.lStatusLong != 0) ret = 0;
        }
        job.blThreadScanning = 0;
    }
    if (reading && !job.Read.blJobFinishedSeen) {
        // The job ends before the reading thread has: a page-mode thread finishes the sheet in the
        // path and ends at its wait, any other is stopped; what it still sends is taken.
        if (cancelled || !EndJobAtPageWait(item)) {
            {
                HvCriticalSectionLock lock(&item->csPipeline);
                // Set before the page wait is released, so that the thread finds the cancel when
                // it wakes.
                item->blCancelFlag = true;
            }
            ReleasePageModeWait(item);
        }
        ReadScanWithdrawBuffer(item);
        DbgPrintf(1, "  EndJob stop the reading thread");
        // Takes everything up to the job's end, so that no writer stays blocked on a full pipe.
        DrainToSheetEnd(item, Slot(item, kReadPipe), rear, true, nullptr);
    }
    // The caller's side reads nothing more: a stage that still writes to it stops waiting for room.
    for (PipelineSlot slot : {kReadPipe, kReadPipeRear}) {
        if (CExtPipe* pipe = Slot(item, slot)) pipe->CloseReader();
    }
    // From here on no thread touches the job, which FreeJob needs.
    JoinPipelineThreads(item);
    JoinHvThread(&job.hAPReadThread);
    FreeJob(item);
    // FreeJob leaves DeviceScanParameter alone, so it can still be read here.
    const SCANPARAMETER_VER200& device = job.DeviceScanParameter.Ver200;
    // A failing imprinter makes the result 0, but the unit is released all the same.
    if (item->pImprinter != nullptr && !item->pImprinter->EndForJob(device.ScanMethod, device.ExtParam0)) {
        RecordTransportStatus(item);
        ret = 0;
    }
    // A front-side multiple feed with stop-and-eject released the unit at the front page's end.
    const bool released = (job.DeviceScanParameter.Ver200.ExtParam0 & 0x30) == 0x10 && job.blDuplex &&
                          !job.blTransferDuplexTwoSide && !cancelled && item->lStatusLong == kMultiFeed;
    IoObject* io = item->pIoObject;
    if (io != nullptr) {
        // After a stop-and-eject, ForwardToRear has already done both calls for this sheet; they
        // are not repeated.
        if (!released) {
            io->ReleaseUnit(2);
            io->IoLockEnd();
        }
        // Follows in either case, once the unit is released.
        io->FinishReadImage();
    }
    job.blThreadScanning = job.blAPJobWorking = 0;
    DbgPrintf(1, "<=EndJob() ret=%d", ret);
    return ret;
}

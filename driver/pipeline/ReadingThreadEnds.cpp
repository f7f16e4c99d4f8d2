// The reading thread's page and sheet ends: end-of-page and end-of-file packets, the marks of a
// continuous scan, release and media check after a sheet, the end-of-job decision, the page-mode
// wait for the caller and the closing packets after an exception.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/BuildRules.h"
#include "job/Background.h"
#include "job/Calibration.h"
#include "job/GammaTables.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "pipeline/BackgroundRaster.h"
#include "pipeline/ReadingThread.h"
#include "pipes/CExtPipe.h"
#include "transport/IoObject.h"

namespace reading {

// Takes a sheet from its last bytes to the next sheet or the end of the job. A mark or an end of
// file writes the remaining data first and the page-end packets after it; the delivery object says
// which side they belong to and whether more is expected. EndOfSheet then decides on the job's
// end, releases the unit, checks the media and writes the closing packets, in that order, since
// each step may still set the flags (endJob_, sheetFailed_, multifeed_, skew_) that the next one
// reads. Exception closes the pipes on its own path, without those steps.
void ReadingThread::WritePageEndOfSide(uint32_t type, int32_t message) {
    uncountedBytes_[delivery_->Side()] = 0;
    WriteImageInformation(SidePipe());
    WritePageEnd(SidePipe(), type, message);
    pageClosed_[delivery_->Side()] = true;
    pageData_ = false;
}

// A blank sheet, or a multiple feed that stops a one-sided job: the page it ends says so itself, so
// that a page the feed cut short never reaches the caller as a whole page.
int32_t ReadingThread::PageEndMessage() const {
    if (blank_) return HVSTATUS_BLANK_PAPER;
    if (multifeed_ && !job_.blContinueScanInMultiFeed && !job_.blDuplex) return -ZEPH_MULTI_FEED;
    return 0;
}

void ReadingThread::EndOfPage() {
    DbgPrintf(1, "IOThread: Get EOP/EOS size=%d", static_cast<int>(effective_));
    effective_ = WholeLines(effective_);
    // Asked before the write because the answer travels in the data packet. It marks the side as
    // ended but leaves Side() alone, so the packets below still belong to the side that ended.
    const bool last = delivery_->MarkEndsSide();
    WriteData(SidePipe(), target_, StoredBytes(), effective_, last, DumpsRear());
    if (delivery_->TwoBuffers()) WriteHeaderless(rear_, effective_);
    if (!job_.blContinuousScan) {
        // The session type is used only where the rear has no packets of its own; with two packet
        // pipes an end of session still closes each side with a plain page end.
        const uint32_t type = eos_ && !RearHasPackets() ? kPacketPageEndSession : kPacketPageEnd;
        WritePageEndOfSide(type, PageEndMessage());
        // Must follow the page-end packets: PageEnded may switch Side(), which WritePageEndOfSide
        // uses to pick the byte count and the closed flag.
        if (delivery_->PageEnded()) {
            expected_ = 0;
        } else if (Counted() && effective_ < block_) {
            // The rest of this block was never the ended side's: it stays expected of the other side.
            expected_ += block_ - effective_;
        }
    }
    // With a block of 1000 bytes of which 600 are effective, the shift is 600 and the size 400.
    // The min keeps the size at 0 when effective_ exceeds block_.
    if (job_.blT5EOPStyleEnabled) {
        carrySize_ = block_ - std::min(effective_, block_);
        carryShift_ = effective_;
        DbgPrintf(1, "IOThread: T5 EOP Mark=> Shift from %d size %d", static_cast<int>(carryShift_),
                  static_cast<int>(carrySize_));
    }
    // Runs last, since it still needs effective_ to find where the next page starts in the block.
    // It also writes the page end that the branch above leaves out for continuous scans.
    if (job_.blContinuousScan) ContinuousMark();
}

void ReadingThread::EndOfFile() {
    // Taken before PageEnded moves on to the next part; the dump's new name needs the side that
    // has just ended.
    const bool rearPart = delivery_->SidesEndAtEof() && delivery_->Side() == 1;
    DbgPrintf(1, rearPart ? "IOThread: Get EOF(R) size=%d" : "IOThread: Get EOF(F) size=%d",
              static_cast<int>(effective_));
    effective_ = WholeLines(effective_);
    if (delivery_->SidesEndAtEof())
        DbgPrintf(1, rearPart ? "IOThread: EOF duplex write data to (Rear) pipe."
                              : "IOThread: EOF duplex write data to (Front) pipe.");
    WriteData(SidePipe(), target_, StoredBytes(), effective_, true, DumpsRear());
    if (delivery_->TwoBuffers()) WriteHeaderless(rear_, effective_);
    WritePageEndOfSide(kPacketPageEndEOF, 0);
    // The new name contains Part(), so the rename has to come before CountPart or PageEnded
    // changes that number.
    if (Dumping()) RenameEofDump(rearPart);
    if (!delivery_->SidesEndAtEof()) {
        delivery_->CountPart();
        // A page whose bytes are not counted has nothing to say how it goes on after its end of file:
        // a further read could feed the next sheet into it, so the sheet's reading ends here.
        if (!job_.blContinuousScan && !Counted()) expected_ = 0;
    } else if (delivery_->PageEnded()) {
        expected_ = 0;
    } else {
        // The rear part follows in the same stream; its bytes are not counted.
        expected_ = kNotCounted;
    }
    effective_ = 0;
}

// Gives the dump of an ended part a name with its sheet and part: the front of sheet 2, ended as
// part 0, becomes the serial followed by "-IORawFront002_EOF000.raw". Both paths are szSavePath
// plus a bare file name, so the dump stays in its directory.
void ReadingThread::RenameEofDump(bool rearPart) {
    char serial[128];
    FilterSerialForFileName(item_->DeviceInformation.szDeviceSerial, serial, sizeof serial);
    char from[kDbgPathSize * 2], to[kDbgPathSize * 2], name[kDbgPathSize];
    const char* current = rearPart ? dumpRear_ : dumpFront_;
    snprintf(name, sizeof name, rearPart ? "%s-IORawRear%03u_EOF%03u.raw" : "%s-IORawFront%03u_EOF%03u.raw",
             serial, sheet_, delivery_->Part());
    snprintf(from, sizeof from, "%s%s", szSavePath, current);
    snprintf(to, sizeof to, "%s%s", szSavePath, name);
    rename(from, to);
}

// A page mark inside a continuous scan: the next page follows in the same read loop.
void ReadingThread::ContinuousMark() {
    // The release here has its counterpart in the ReserveUnit at the end, under the same two
    // features; the window, calibration and matrix steps lie between them.
    if (Feature(kFeatureUncappedAdfRead) || Feature(kFeatureReleaseUnitPerPage)) {
        if (!io_->ReleaseUnit(0)) {
            stage_ = kStageContinuous;
            Throw();
        }
    }
    if (eop_) {
        DbgPrintf(1, "IOThread: Continuous scan media check ");
        uint8_t media[5] = {};
        // The array starts zeroed and only its last byte is used, as the ADF status. A multiple
        // feed or skew that the job accepts becomes a message and the scan goes on; any other
        // failure throws.
        const bool ok = io_->MediaCheck(media, sizeof media, 0);
        // Builds that handle a failed check at once keep the status of the page before it.
        if (ok || !HvBuild().mediaCheckAtPageEnd) job_.Io.bIOThreadADFStatus = media[4];
        if (!ok) {
            const int32_t code = io_->m_lLongStatus;
            if (code == -ZEPH_MULTI_FEED && job_.blContinueScanInMultiFeed) {
                DbgPrintf(1, "IOThread: Continuous scan get multi feed and continue");
                job_.dwIoThreadMessageLong = code;
                job_.Io.bIOThreadADFStatus = media[4];
            } else if (code == -ZEPH_SKEW_ERROR && job_.blContinueScanInSkewError) {
                DbgPrintf(1, "IOThread: Continuous scan get skew error and continue");
                job_.dwIoThreadMessageLong = code;
                job_.Io.bIOThreadADFStatus = media[4];
            } else {
                Throw();
            }
        }
    }
    WriteImageInformation(frontPipe_);
    WritePageEnd(frontPipe_, eos_ ? kPacketPageEndSession : kPacketPageEnd);
    pageClosed_[0] = true;
    // The rest of the block opens the next page; after the last sheet there is none.
    if ((job_.Io.bIOThreadADFStatus & 0x1) == 0) return;
    // With a block of 1000 and 600 effective bytes, the 400 bytes from offset 600 go out as the
    // start of the next page. That page is then open, so its closed flag is cleared again and
    // ClosingPackets will end it if no mark does.
    if (!fullBlock_ && block_ > effective_) {
        WriteData(frontPipe_, target_ + effective_, block_ - effective_, block_ - effective_, false);
        if (delivery_->TwoBuffers()) WriteHeaderless(rear_ + effective_, block_ - effective_);
        pageClosed_[0] = false;
    }
    DbgPrintf(1, "IOThread: Continuous scan in EOP/EOS Wait Pipe");
    if (frontPipe_ != nullptr) frontPipe_->WaitToLowUsage();
    // Each page of a continuous scan counts as a sheet, though all of them pass through one read
    // loop.
    ++sheet_;
    NameDumps();
    if (Feature(kFeatureUncappedAdfRead) || Feature(kFeatureReleaseUnitPerPage)) {
        if (Feature(kFeatureContinuousResendWindow)) {
            DbgPrintf(1, "IOThread: continuous scan simulate Set Window");
            if (!io_->SetWindow(lastWindow_.byRaw, kWindowSize)) Throw();
        }
        if (Feature(kFeatureContinuousResendWindow) && Feature(kFeatureCalibrateBeforeScan) &&
            !DoCalibration(item_, &deviceUnion_))
            Throw();
        if (Feature(kFeatureContinuousResendWindow) &&
            ((dev_.ScanMode & 0xFFFFFF) == 6 || Feature(kFeatureYccMatrixAllModes)) &&
            !DoSendYCCMatrix(item_))
            Throw();
        DbgPrintf(1, "IOThread: Reserve Unit");
        if (!io_->ReserveUnit(0)) Throw();
    }
}

// The first matching test wins, so with eos_ set neither a cancel nor the page limit is looked at.
// A failed read leaves reason_ alone because EndOfSheet sets it for every failed sheet. A
// pageLimit_ of 0 means no limit.
bool ReadingThread::DecideEndOfJob() {
    if (eos_) {
        reason_ = "EOS scan next without media check";
        return false;
    }
    if (!adf_) {
        reason_ = "Not ADF mode";
        return true;
    }
    if (multifeed_ && !job_.blContinueScanInMultiFeed) {
        reason_ = "Stop for Multi feed";
        sheetFailed_ = true;
        return true;
    }
    if (readFailed_) {
        sheetFailed_ = true;
        return true;
    }
    if (cancelled_) {
        reason_ = "(User/IoError) Cancel";
        return true;
    }
    if (pageLimit_ != 0 && sheet_ == pageLimit_) {
        reason_ = "till max scan count";
        return true;
    }
    if (!job_.blContinuousScan) return false;
    reason_ = "Continuous scan end job";
    return true;
}

uint8_t ReadingThread::ReleaseLink() const {
    if (job_.blStartedByStartRead) return 3;
    if (scanner_->GetFeature(kFeatureCancelAtPageEnd)) return cancelled_ || hwCancel_ ? 1 : 0;
    return 0;
}

// Needs endJob_ decided beforehand: a unit that would stay reserved is still released when the job
// ends. In duplex mode 5, for example, sheet 1 keeps the unit and sheet 2 releases it. A failure
// is only recorded here; EndOfSheet turns it into the end of the job.
void ReadingThread::ReleaseAfterSheet() {
    const bool releasedAtMarks =
        job_.blContinuousScan && Feature(kFeatureUncappedAdfRead) && Feature(kFeatureReleaseUnitPerPage);
    if ((releasedAtMarks || delivery_->KeepsUnitAfter(sheet_)) && !endJob_) return;
    const uint8_t link = ReleaseLink();
    DbgPrintf(1, "IOThread: Release unit Control link = %d", link);
    if (io_->ReleaseUnit(link)) return;
    const int32_t code = io_->m_lLongStatus;
    if (code == -ZEPH_MULTI_FEED || code == -ZEPH_SKEW_ERROR) {
        const bool multiFeed = code == -ZEPH_MULTI_FEED;
        DbgPrintf(
            1, multiFeed ? "IOThread: Get multi feed in Release unit" : "IOThread: Get skew in Release unit");
        // An error kept as a message does not fail the sheet; EndOfSheet picks the message up
        // later with TakeMessage.
        if (KeepAsMessage(code)) return;
        (multiFeed ? multifeed_ : skew_) = true;
    }
    sheetFailed_ = true;
    failCode_ = code;
}

// Sets a default status before any check. After an end of session it is 1, so that EndOfSheet does
// not end the job for lack of paper; a front sheet of a pair keeps the old value, as its rear
// follows unchecked; otherwise it is 0 until the media check reports paper.
void ReadingThread::CheckPaper() {
    if (eos_) {
        job_.Io.bIOThreadADFStatus = 1;
    } else if (!FrontSheetOfPair()) {
        job_.Io.bIOThreadADFStatus = 0;
    }
    const bool check = Feature(kFeatureMediaCheckPerPage) || (!endJob_ && !eos_ && !FrontSheetOfPair());
    if (!check) return;
    uint8_t media[5] = {};
    const bool ok = io_->MediaCheck(media, sizeof media, 0);
    if (HvBuild().mediaCheckAtPageEnd) {
        if (ok) {
            job_.Io.bIOThreadADFStatus = media[4];
        } else {
            MediaCheckFailedAtPageEnd(io_->m_lLongStatus);
        }
        return;
    }
    job_.Io.bIOThreadADFStatus = media[4];
    if (!ok) {
        DbgPrintf(1, "IOThread: Get error in Media Check and push error to next page.");
        // A nonzero value marks an error as waiting, so a failure that left no code gets a system
        // error instead. EndOfSheet skips its paper test while one is waiting.
        pendingMedia_ = io_->m_lLongStatus != 0 ? io_->m_lLongStatus : -ZEPH_SYSTEM_ERROR;
    }
}

// A failed page-end media check taken up at this page's end; the ADF status keeps its value.
void ReadingThread::MediaCheckFailedAtPageEnd(int32_t code) {
    DbgPrintf(1, "IOThread: Get error in Media Check");
    if (code == -ZEPH_MULTI_FEED || code == -ZEPH_SKEW_ERROR) {
        const bool multiFeed = code == -ZEPH_MULTI_FEED;
        if (!multiFeed) DbgPrintf(1, "IOThread: Get skew in Media Check");
        if (KeepAsMessage(code)) return;
        (multiFeed ? multifeed_ : skew_) = true;
        sheetFailed_ = true;
        failCode_ = code;
    } else if (code == -ZEPH_READ_ABORT) {
        DbgPrintf(1, "IOThread: *user press HW cancel");
        reason_ = "(User/IoError) Cancel";
        // DecideEndOfJob has already run for this sheet, so the end of the job is set here
        // directly; cancelled_ makes ClosingPackets report the abort.
        cancelled_ = true;
        endJob_ = true;
    }
}

// The order matters to the reader of the pipe: error, then the end of a page still open, then the
// sheet end. A page already closed gets no second page end.
void ReadingThread::ClosingPackets(CExtPipe* pipe, int side, int32_t status, int32_t message) {
    if (cancelled_ && !ioError_) WriteError(pipe, -ZEPH_READ_ABORT, endJob_);
    if (!pageClosed_[side]) WritePageEnd(pipe, kPacketPageEnd);
    PipePacketHeader end = Packet(kPacketSheetEnd);
    end.lStatusLong = status;
    end.lMessageStatusLong = message;
    end.blJobFinished = endJob_;
    Write(pipe, end, nullptr);
}

bool ReadingThread::EndOfSheet() {
    endJob_ = DecideEndOfJob();
    // A front sheet of a pair released before its page end leaves the feeder: a read for its rear
    // would feed the next sheet in its place, so the job ends with it.
    if (FrontSheetOfPair() && !pageClosed_[0] && !endJob_) {
        reason_ = "front sheet ended before its page end";
        endJob_ = true;
    }
    ReleaseAfterSheet();
    CheckPaper();
    if (sheetFailed_) {
        reason_ = HvBuild().mediaCheckAtPageEnd ? "Have Error (After Release/MediaCheck)"
                                                : "Have Error (After Release)";
        endJob_ = true;
    } else if (!endJob_ && pendingMedia_ == 0 && (job_.Io.bIOThreadADFStatus & 0x1) == 0) {
        reason_ = "No paper in ADF";
        endJob_ = true;
    }
    if (endJob_) DbgPrintf(1, "IOTHREAD: Do End Job , Reason=%s", reason_);
    // Taken only after the release and the media check, since both can leave a message.
    int32_t message = TakeMessage();
    int32_t status = 0;
    if (sheetFailed_) {
        // Multiple feed outranks skew, and skew outranks the stored code. A failed sheet reports
        // through status, an accepted feed error through message with status 0.
        status = multifeed_ && !job_.blContinueScanInMultiFeed ? -ZEPH_MULTI_FEED
                 : skew_ && !job_.blContinueScanInSkewError    ? -ZEPH_SKEW_ERROR
                                                               : NonZero(failCode_);
    } else if (multifeed_ && job_.blContinueScanInMultiFeed) {
        message = -ZEPH_MULTI_FEED;
    } else if (skew_ && job_.blContinueScanInSkewError) {
        message = -ZEPH_SKEW_ERROR;
    }
    ClosingPackets(frontPipe_, 0, status, message);
    if (RearHasPackets()) ClosingPackets(rearPipe_, 1, status, message);
    if (endJob_) return false;
    return !WaitsForCaller() || WaitForCaller();
}

// In duplex (method 4) the wait comes only after the rear sheet of a pair, so the caller is not
// asked between the two sides.
bool ReadingThread::WaitsForCaller() {
    if (!pageMode_ || !Feature(kFeaturePageMode)) return false;
    if (!item_->PageModeWait.PassFirstSheet()) return false;
    const uint32_t method = dev_.ScanMethod;
    return method == 1 || method == 5 || (method == 4 && !FrontSheetOfPair());
}

// Page mode: the next sheet starts when the caller starts the next page; false when the job
// was cancelled (or ended) meanwhile.
bool ReadingThread::WaitForCaller() {
    DbgPrintf(1, "IOTHREAD: waiting for StartScan");
    const bool ending = item_->PageModeWait.Wait();
    // A cancel can arrive during the wait, so it is tested afterwards. The sheet's closing packets
    // did not finish the job, hence the extra sheet end from EndCancelled.
    if (!ending && !CancelRequested()) return true;
    return EndCancelled();
}

void ReadingThread::WriteJobFinished() {
    PipePacketHeader end = MakePipePacket(kPacketSheetEnd);
    end.blJobFinished = 1;
    Write(frontPipe_, end, nullptr);
    if (RearHasPackets()) Write(rearPipe_, end, nullptr);
}

bool ReadingThread::EndCancelled() {
    DbgPrintf(1, "IOTHREAD: Do End Job , Reason=(User/IoError) Cancel");
    WriteJobFinished();
    return false;
}

bool ReadingThread::EndWithoutImage() {
    DbgPrintf(1, "IOTHREAD: Do End Job , Reason=no callback");
    io_->ReleaseUnit(3);
    WriteJobFinished();
    return false;
}

// Fields are big-endian at fixed offsets, the last one ending at byte 25: bytes 00 00 09 F6 at
// offset 4 give a width of 2550. A failed read leaves LastPage as it was.
void ReadingThread::ReadPageDescription() {
    uint8_t block[kPageDescriptionSize] = {};
    if (!io_->Read(block, sizeof block, kDataTypePageDescription)) {
        DbgPrintf(1, "IOTHREAD: page description not read");
        return;
    }
    PipeImageInformation& page = job_.Io.LastPage;
    page.Width = ReadBE32(block + 4);
    page.Height = ReadBE32(block + 8);
    page.ImageSize = ReadBE32(block + 12);
    page.JpegRestartInterval = ReadBE16(block + 16);
    page.BytesPerLine = ReadBE32(block + 18);
    page.ScanModeBits = ReadBE32(block + 22);
}

void ReadingThread::Exception() {
    DbgPrintf(1, "IOTHREAD: Get Exception stage %d", stage_);
    // Fixed before the release below, so a release that fails cannot replace the status reported
    // to the pipes.
    const int32_t status = cancelled_ ? -ZEPH_READ_ABORT : NonZero(failCode_);
    DbgPrintf(1, "IOTHREAD: Get Exception stage Scanning Withdraw paper");
    if (job_.blStartedByStartRead) {
        if (io_->ReleaseUnit(3)) ReadPageDescription();
    } else {
        io_->ReleaseUnit(0);
    }
    CExtPipe* pipes[2] = {frontPipe_, RearHasPackets() ? rearPipe_ : nullptr};
    for (CExtPipe* pipe : pipes) {
        if (pipe == nullptr) continue;
        WriteError(pipe, status);
        // Written whether or not a page is open, unlike in ClosingPackets. The event is set only
        // after both pipes have their final packets.
        WritePageEnd(pipe, kPacketPageEnd);
        PipePacketHeader end = Packet(kPacketSheetEnd);
        end.blJobFinished = 1;
        Write(pipe, end, nullptr);
    }
    SetBackgroundEvent(item_);
}

void ReadingThread::Finish() {
    item_->PageModeWait.Finish();
}

}  // namespace reading

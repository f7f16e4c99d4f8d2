// The reading thread: sets the job up on the device (window, calibration, YCC matrix, gamma), then
// per sheet reserves the unit, starts the scan, reads the image in blocks of dwDefaultIOSize bytes
// into the I/O pipe(s) as packets, recognises page end, multifeed, skew, jam and cancel, releases
// the unit and checks the feeder. Every sheet ends with an end-of-sheet packet; the last one ends the job.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/JobSteps.h"
#include "driver-classic/job/StoredSettings.h"
#include "driver-classic/pipeline/BackgroundRaster.h"
#include "driver-classic/pipeline/IoPacket.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver-classic/pipeline/SettingsSend.h"
#include "driver-classic/transport/IoObject.h"
#include "driver/log/dbg.h"
#include "driver/pipes/CExtPipe.h"
#include "driver/pipes/PipeEnds.h"

namespace classic {

namespace {

constexpr uint8_t kDataTypeSkew = 0xAD;
constexpr uint8_t kDataTypeJpegTables = 0x8B;
constexpr uint16_t kJpegTablesQualifier = 0x0D0A;
// The remaining bytes of a JPEG page: never counted down, the page ends at the device's end of page.
constexpr uint64_t kJpegRemaining = 1234567;

// A failure at a stage leaves the normal flow (0 job set-up, 1 page set-up, 2 reading, 3 release).
struct IOThreadStage {
    int stage;
};

class ReadingThread {
  public:
    ReadingThread() : n_(gNewScanParameter), io_(*pIo) {}
    void Run();

  private:
    void Settings();
    void JobSetup();
    bool SendWindow();
    // At log level above 2: the dump files of page page_, emptied.
    void NameRawDumps();
    // SEND 0x95 and 0x96: the scan-length tuning of portions 0 and 1, with portions 3 and 2 when the
    // device takes two words.
    void SendScanLengthTuning();
    // One pass of the sheet loop; true when the job goes on.
    bool Sheet();
    // Before a further sheet is fed: false when the caller ended or cancelled the job without asking
    // for a page of it (the job's last packet is then written and nothing is fed).
    bool SheetAskedFor();
    void BlockLoop();
    void EndOfPage(uint32_t e, uint32_t b);
    // Continuous delivery: the feeder is asked, the page ends and the stream goes on.
    void ContinuousPageEnd(uint32_t e, uint32_t b);
    bool EndOfSheet();
    void Failure();
    void ImagePacket(uint32_t offset, uint32_t size, uint32_t effective, bool last);
    // Device JPEG: the tables sent to (or read from) the device, and the page's information packet.
    void JpegTables();
    void JpegInfoPacket();
    void ErrorPacket();
    void EndOfPagePacket();
    void EndOfSheetPacket(bool endOfJob, bool good);
    // The command object's MICR record of the page and its characters.
    void MicrPacket();
    void PendingMessage(uint32_t s, uint32_t l) {
        message_ = s;
        messageLong_ = l;
    }
    void ReadSkewAngle(const char* line);
    // A multifeed or skew that the release or the media check at a sheet's end (`where`) reports: a
    // pending message when the job goes on after it, else the sheet fails with it. False for any other
    // long status, which the caller judges.
    bool SheetEndReport(const char* where, bool* good);
    bool Feature(Device_Features f) const { return ModelHas(f); }
    // The sheet in the path has sent image: a block of this side (or the front of the failed one), or its
    // earlier side of the same SCAN.
    bool SheetUnderway() const {
        return bytesRead_ != 0 || io_.blRearReadFailed || (oneSidePerScan_ && page_ % 2 == 0);
    }
    // The codes of a failed block or sheet: a multifeed or skew the job does not go on after, else
    // the command object's status.
    void FailureCodes(IoPacketHeader& h) const;

    const SCANPARAMETER n_;
    IoObject& io_;
    CExtPipe* pipe_ = gPipes.io.get();
    CExtPipe* rearPipe_ = gPipes.ioRear.get();
    uint8_t adf_ = bLastADFStatus;
    uint32_t message_ = 0, messageLong_ = 0;
    // Per-job settings.
    uint32_t bytesPerLine_ = 0;
    bool adfScan_ = false, preview_ = false, twoPipes_ = false, sheetCounting_ = false;
    bool oneSidePerScan_ = false, releaseAfterEachSide_ = false, forwardMultifeed_ = false;
    uint32_t maxPages_ = 0;
    uint8_t window_[kWindowBlockSize] = {};
    bool startSecond_ = false;
    // Per sheet.
    int stage_ = 0;
    uint32_t page_ = 0;
    uint64_t remaining_ = 0;
    uint64_t bytesRead_ = 0, lastPageBytes_ = 0;
    bool endOfPageSeen_ = false, multifeed_ = false, skew_ = false;
    bool blockFailed_ = false, cancelled_ = false, ioErrorCancel_ = false;
    bool micr_ = false;
    // At log level above 2: the page's raw dumps, every image payload appended.
    char rawFront_[32] = {}, rawRear_[32] = {};
    // The end-of-page style of feature 23: the bytes after the page's end in its last block.
    uint32_t leftover_ = 0, leftoverOffset_ = 0;
    uint8_t tables_[128] = {};
    bool imprinter_ = false;
};

void ReadingThread::Settings() {
    bytesPerLine_ = uint32_t{n_.BitsPerPixel} * n_.PixelNum / 8;
    adfScan_ = n_.ScanMethod == 1 || n_.ScanMethod == 4 || n_.ScanMethod == 5;
    preview_ = (n_.ExtScanParam & 0x4000) != 0;
    forwardMultifeed_ = !gJob.blContinuousScan && Feature(35);
    if (n_.ScanMethod == 4 || n_.ScanMethod == 13) {
        const uint32_t d = gJob.DuplexModeThisJob;
        twoPipes_ = d == 0;
        sheetCounting_ = d <= 3;
        oneSidePerScan_ = d == 4 || d == 5;
        releaseAfterEachSide_ = d == 4;
    }
    maxPages_ = n_.byTotalpages;
    if (sheetCounting_ && maxPages_ != 0) maxPages_ = (maxPages_ + 1) / 2;
}

bool ReadingThread::SendWindow() {
    DbgPrintf(1, "Dump Window Descriptor");
    DbgDump(1, window_, sizeof window_);
    DbgPrintf(1, "IOThread:Set Window");
    return io_.SetWindow(window_, sizeof window_);
}

void ReadingThread::JobSetup() {
    if (adfScan_ && Feature(14) && n_.byBackgroundLines != 0) {
        DbgPrintf(1, "IOThread: ScanBackground");
        gBackground.ScanBackgroundToBuffer(io_, gSaveScanParameter, n_, bGammaTable);
    }
    imprinter_ = SendImprinterSetup(io_);
    memset(window_, 0, sizeof window_);
    HV_WindowDescription descriptor;
    pScanner->GetWindowDescriptor(&descriptor);
    memcpy(window_ + kWindowHeaderSize, descriptor.bytes, kWindowDescriptorSize);
    WriteBE16(window_ + 6, kWindowDescriptorSize);
    const bool same = blHadSendScanParameter && memcmp(&n_, &gFirmwareScanParameter, sizeof n_) == 0 &&
                      (InquiryData[50] & 0x02) && !Feature(16);
    if (!same) {
        if (!SendWindow()) throw IOThreadStage{0};
        blHadSendScanParameter = true;
        gFirmwareScanParameter = n_;
        blHadSendGammaTable = false;
    }
    if (adfScan_ && (InquiryData[94] & 0x04)) SendScanLengthTuning();
    if (gJob.blScanJpegModes) JpegTables();
    if (!Feature(43) && !DoCalibration(&n_)) throw IOThreadStage{0};
    if ((n_.ScanMode == 6 || Feature(17)) && !DoSendYCCMatrix()) throw IOThreadStage{0};
    if (!blHadSendGammaTable || blGammaTableChanged || !(InquiryData[50] & 0x04)) {
        DbgPrintf(1, "IOThread:Send Gamma");
        if (!DoSendGammaTable()) throw IOThreadStage{0};
        blHadSendGammaTable = true;
        blGammaTableChanged = false;
    }
    if (adfScan_ && (InquiryData[94] & 0x02)) {
        uint8_t zero = 0;
        if (!io_.Send(&zero, 1, 0x97, wStripColor)) throw IOThreadStage{0};
    }
    if (!SendConvolutionFilter(io_) || !SendConcernAreas(io_, n_, adfScan_)) throw IOThreadStage{0};
    if (adfScan_ && !Feature(14) && n_.byBackgroundLines != 0) {
        DbgPrintf(1, "IOThread: ReadBackground");
        gBackground.GetBackgroundToBuffer(io_, gSaveScanParameter, n_, bGammaTable);
    }
    if (adfScan_) {
        DbgPrintf(1, "IOThread: Counting Padding Values");
        gBackground.CountingPaddingValues(gSaveScanParameter, n_, bGammaTable, bPaddingValues);
        if ((InquiryData[158] & 0x01) && n_.ScanMethod == 4) {
            uint8_t front[3];
            memcpy(front, bPaddingValues, 3);
            memcpy(bPaddingValues, bPaddingValues + 3, 3);
            memcpy(bPaddingValues + 3, front, 3);
        }
    }
    gBackground.Complete();
}

void ReadingThread::SendScanLengthTuning() {
    const bool twoWords = (InquiryData[128] & 0x10) != 0;
    for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t q = p == 0 ? 3 : 2;
        uint8_t data[4];
        WriteBE16(data, wTuneScanLength[p]);
        WriteBE16(data + 2, wTuneScanLength[q]);
        uint16_t qualifier = wTuneScanDirection[p] & 1;
        if (twoWords) qualifier |= ((wTuneScanDirection[p] ^ wTuneScanDirection[q]) & 1) << 1;
        DbgPrintf(1, "IOThread: Tune scan length %d: %d (direction %d)", p, wTuneScanLength[p], qualifier);
        if (!io_.Send(data, twoWords ? 4 : 2, p == 0 ? 0x95 : 0x96, qualifier)) throw IOThreadStage{0};
    }
}

void ReadingThread::JpegTables() {
    if (n_.CompressionArgument == 0x80) {
        memcpy(tables_, bDQT_Y, 64);
        memcpy(tables_ + 64, bDQT_C, 64);
        if (!io_.Send(tables_, sizeof tables_, kDataTypeJpegTables, kJpegTablesQualifier))
            throw IOThreadStage{0};
    } else if (!io_.Read(tables_, sizeof tables_, kDataTypeJpegTables, 0)) {
        throw IOThreadStage{0};
    }
}

void ReadingThread::JpegInfoPacket() {
    uint8_t info[12 + sizeof tables_];
    const uint32_t values[3] = {io_.dwJpegWidth, io_.dwJpegHeight, io_.dwJpegSize};
    memcpy(info, values, sizeof values);
    memcpy(info + 12, tables_, sizeof tables_);
    IoPacketHeader h = MakeIoPacket(kPacketJpegInfo, adf_);
    h.size = h.effectiveSize = sizeof info;
    WriteIoPacket(pipe_, h, info);
}

void ReadingThread::ImagePacket(uint32_t offset, uint32_t size, uint32_t effective, bool last) {
    IoPacketHeader h = MakeIoPacket(kPacketImage, adf_);
    h.size = size;
    h.effectiveSize = effective;
    h.bLastBlock = last ? 1 : 0;
    h.dwMessageStatus = message_;
    h.dwMessageStatusLong = messageLong_;
    message_ = messageLong_ = 0;
    WriteIoPacket(pipe_, h, gPipes.pIOBuffer[0] + offset);
    if (twoPipes_ && size != 0) rearPipe_->Write(size, gPipes.pIOBuffer[1] + offset);
    if (gdwDebugLevel > 2 && size != 0 && rawFront_[0] != 0) {
        AppendDebugRawFile(rawFront_, gPipes.pIOBuffer[0] + offset, size);
        if (twoPipes_) AppendDebugRawFile(rawRear_, gPipes.pIOBuffer[1] + offset, size);
    }
}

void ReadingThread::FailureCodes(IoPacketHeader& h) const {
    if (multifeed_ && !gJob.blContinueScanInMultiFeed) {
        h.dwStatus = HV_MULTI_FEED;
        h.dwStatusLong = ZEPH_MULTI_FEED;
    } else if (skew_ && !gJob.blContinueScanInSkewError) {
        h.dwStatus = HV_SKEW_ERROR;
        h.dwStatusLong = ZEPH_SKEW_ERROR;
    } else {
        h.dwStatus = io_.GetStatus();
        h.dwStatusLong = io_.m_dwLongStatus;
    }
}

void ReadingThread::ErrorPacket() {
    IoPacketHeader h = MakeIoPacket(kPacketImage, adf_);
    FailureCodes(h);
    WriteIoPacket(pipe_, h, nullptr);
    DbgPrintf(1, "IOThread: get error %d (Endorser error=%d)", h.dwStatus, io_.IsEndorserError());
}

void ReadingThread::EndOfPagePacket() {
    const IoPacketHeader h = MakeIoPacket(kPacketEndOfPage, adf_);
    pipe_->WriteCountingPage(sizeof h, reinterpret_cast<const unsigned char*>(&h));
}

void ReadingThread::EndOfSheetPacket(bool endOfJob, bool good) {
    IoPacketHeader h = MakeIoPacket(kPacketEndOfSheet, adf_);
    h.bEndOfJob = endOfJob ? 1 : 0;
    h.dwMessageStatus = message_;
    h.dwMessageStatusLong = messageLong_;
    message_ = messageLong_ = 0;
    if (!good) {
        FailureCodes(h);
    } else if (multifeed_ && gJob.blContinueScanInMultiFeed) {
        h.dwMessageStatus = HV_MULTI_FEED;
        h.dwMessageStatusLong = ZEPH_MULTI_FEED;
    } else if (skew_ && gJob.blContinueScanInSkewError) {
        h.dwMessageStatus = HV_SKEW_ERROR;
        h.dwMessageStatusLong = ZEPH_SKEW_ERROR;
    }
    WriteIoPacket(pipe_, h, nullptr);
}

void ReadingThread::MicrPacket() {
    uint8_t payload[sizeof(T_MICR_DATA) + kMicrCharacters] = {};
    T_MICR_DATA record;
    memset(&record, 0, sizeof record);
    record.pMicrData = payload + sizeof record;
    io_.GetMicrData(&record);
    // The pointer means nothing to the reader of the pipe.
    record.pMicrData = nullptr;
    memcpy(payload, &record, sizeof record);
    IoPacketHeader h = MakeIoPacket(kPacketMicr, adf_);
    h.size = h.effectiveSize = sizeof payload;
    WriteIoPacket(pipe_, h, payload);
}

void ReadingThread::EndOfPage(uint32_t e, uint32_t b) {
    // The device's count of valid bytes never reaches past the block.
    e = std::min(e, b);
    bytesRead_ += e;
    DbgPrintf(1, "IOThread: Get EOP size=%d", e);
    uint32_t trimmed = e;
    if (bytesPerLine_ != 0) {
        if (n_.ScanMode == 6 || n_.ScanMode == 12)
            trimmed -= e % (2 * bytesPerLine_);
        else if (n_.ScanMode <= 4)
            trimmed -= e % bytesPerLine_;
    }
    // Mode 3 pads the first side's short last unit: the bytes after the valid ones hold the second's.
    const bool padded = gJob.dwDeDuplexInterlaceSize != 0 && gJob.DuplexModeThisJob == 3;
    ImagePacket(0, padded ? std::max(b, trimmed) : trimmed, trimmed, true);
    if (gJob.blContinuousScan) {
        ContinuousPageEnd(e, b);
        return;
    }
    if (gJob.blScanJpegModes) JpegInfoPacket();
    EndOfPagePacket();
    remaining_ = 0;
    endOfPageSeen_ = true;
    if (gJob.blT5EOPStyleEnabled) {
        // The rest of the block starts the next page, written at the next pass of the sheet loop.
        leftoverOffset_ = e;
        leftover_ = b - e;
        DbgPrintf(1, "IOThread: T5 EOP Mark=> Shift from %d size %d", leftoverOffset_, leftover_);
    }
}

void ReadingThread::ContinuousPageEnd(uint32_t e, uint32_t b) {
    DbgPrintf(1, "IOThread: Continuous scan media check ");
    if (!io_.MediaCheck(0, 1, &adf_)) {
        const uint32_t code = io_.m_dwLongStatus;
        if (code == ZEPH_MULTI_FEED && gJob.blContinueScanInMultiFeed) {
            DbgPrintf(1, "IOThread: Continuous scan get multi feed and continue");
            io_.m_dwLongStatus = 0;
            PendingMessage(HV_MULTI_FEED, ZEPH_MULTI_FEED);
        } else if (code == ZEPH_SKEW_ERROR && gJob.blContinueScanInSkewError) {
            DbgPrintf(1, "IOThread: Continuous scan get skew error and continue");
            io_.m_dwLongStatus = 0;
            PendingMessage(HV_SKEW_ERROR, ZEPH_SKEW_ERROR);
        } else {
            throw IOThreadStage{stage_};
        }
    }
    ReadSkewAngle("IOThread: Continuous scan Get skew angle");
    if (micr_) MicrPacket();
    EndOfPagePacket();
    // The rest of the block starts the next page, unless the model drops the data after the mark.
    if (!Feature(38) && e < b) ImagePacket(e, b - e, b - e, false);
    endOfPageSeen_ = false;
    if (adf_ & 1) {
        DbgPrintf(1, "IOThread: Continuous scan in EOP Wait Pipe");
        if (pipe_->IsHighUsage()) pipe_->WaitToLowUsage();
        ++page_;
        NameRawDumps();
    }
}

bool ReadingThread::SheetEndReport(const char* where, bool* good) {
    const struct {
        uint32_t shortCode, longCode;
        const char* name;
        bool goesOn;
        bool* flag;
    } reports[] = {
        {HV_MULTI_FEED, ZEPH_MULTI_FEED, "multi feed", gJob.blContinueScanInMultiFeed, &multifeed_},
        {HV_SKEW_ERROR, ZEPH_SKEW_ERROR, "skew", gJob.blContinueScanInSkewError, &skew_}};
    for (const auto& r : reports) {
        if (io_.m_dwLongStatus != r.longCode) continue;
        DbgPrintf(1, "IOThread: Get %s in %s", r.name, where);
        if (r.goesOn) {
            PendingMessage(r.shortCode, r.longCode);
            DbgPrintf(1, "IOThread: set %s message", r.name);
        } else {
            DbgPrintf(1, "IOThread: treat %s as error", r.name);
            *r.flag = true;
            *good = false;
        }
        return true;
    }
    return false;
}

void ReadingThread::ReadSkewAngle(const char* line) {
    if (!(InquiryData[157] & 0x08)) return;
    DbgPrintf(1, "%s", line);
    uint8_t angle[2] = {0xFF, 0xFF};
    if (io_.Read(angle, 2, kDataTypeSkew, 4, 0))
        gScanning.PushSkew(angle);
    else
        DbgPrintf(1, "IOThread: read skew angle error");
}

void ReadingThread::BlockLoop() {
    const bool mfContinue = gJob.blContinueScanInMultiFeed;
    for (;;) {
        uint32_t b = gJob.dwDefaultIOSize;
        if (!gJob.blUnlimitScanLength && !gJob.blContinuousScan && !gJob.blScanJpegModes) {
            if (b > remaining_) b = static_cast<uint32_t>(remaining_);
            remaining_ -= b;
        }
        DbgPrintf(1, "IOThread: Read image %d Bytes remain %lld bytes", b,
                  static_cast<long long>(remaining_));
        uint32_t e = 0;
        const bool ok =
            io_.ReadImage(gPipes.pIOBuffer[0], twoPipes_ ? gPipes.pIOBuffer[1] : nullptr, b, 0, &e);
        blockFailed_ = false;
        if (ok) {
            // The padding of mode 3 in a page's last block is not among its valid bytes.
            const uint32_t pad = remaining_ == 0 ? std::min(b, gJob.dwDeDuplexPadding) : 0;
            ImagePacket(0, b, b - pad, remaining_ == 0);
            DbgPrintf(1, "IOThread: get image OK");
            bytesRead_ += b;
        } else {
            switch (io_.m_dwLongStatus) {
                case ZEPH_END_OF_PAGE:
                case ZEPH_INTERNAL_SOP:
                    DbgPrintf(1, "IOThread: Set EOP for get EOP");
                    io_.m_dwLongStatus = 0;
                    EndOfPage(e, b);
                    break;
                case ZEPH_END_OF_PAGE_MULTI_FEED:
                    DbgPrintf(1, "IOThread: Get EOP with multi feed in read image");
                    if (mfContinue) {
                        io_.m_dwLongStatus = 0;
                        if (forwardMultifeed_) {
                            multifeed_ = true;
                        } else {
                            PendingMessage(HV_MULTI_FEED, ZEPH_MULTI_FEED);
                            DbgPrintf(1, "IOThread: set multi feed message");
                        }
                        EndOfPage(e, b);
                    } else {
                        multifeed_ = true;
                        if (forwardMultifeed_) {
                            EndOfPage(e, b);
                        } else {
                            ErrorPacket();
                            blockFailed_ = true;
                        }
                    }
                    break;
                case ZEPH_MULTI_FEED:
                    DbgPrintf(1, "IOThread: Get multi feed in read image");
                    if (mfContinue) {
                        io_.m_dwLongStatus = 0;
                        if (forwardMultifeed_)
                            multifeed_ = true;
                        else
                            PendingMessage(HV_MULTI_FEED, ZEPH_MULTI_FEED);
                        // The padding of mode 3 in a page's last block is not among its valid bytes.
                        const uint32_t pad = remaining_ == 0 ? std::min(b, gJob.dwDeDuplexPadding) : 0;
                        ImagePacket(0, b, b - pad, remaining_ == 0);
                        bytesRead_ += b;
                    } else if (forwardMultifeed_) {
                        multifeed_ = true;
                        EndOfPage(0, b);
                    } else {
                        multifeed_ = true;
                        ErrorPacket();
                        blockFailed_ = true;
                    }
                    break;
                case ZEPH_SKEW_ERROR:
                    DbgPrintf(1, "IOThread: Get skew error in read image");
                    if (gJob.blContinueScanInSkewError) {
                        io_.m_dwLongStatus = 0;
                        PendingMessage(HV_SKEW_ERROR, ZEPH_SKEW_ERROR);
                        // The padding of mode 3 in a page's last block is not among its valid bytes.
                        const uint32_t pad = remaining_ == 0 ? std::min(b, gJob.dwDeDuplexPadding) : 0;
                        ImagePacket(0, b, b - pad, remaining_ == 0);
                        bytesRead_ += b;
                    } else {
                        skew_ = true;
                        ErrorPacket();
                        blockFailed_ = true;
                    }
                    break;
                default:
                    // An empty feeder after the feeder reported paper and the sheet's scan started, or once
                    // the sheet has sent image: the sheet is lost in the path, a jam.
                    if (io_.m_dwLongStatus == ZEPH_NO_PAPER_IN_ADF && ((adf_ & 1) != 0 || SheetUnderway())) {
                        DbgPrintf(1, "IOThread: no paper inside a page: the sheet is lost, jam");
                        io_.m_dwLongStatus = ZEPH_PAPER_JAM;
                    }
                    ErrorPacket();
                    blockFailed_ = true;
            }
        }
        // The end of the block loop.
        if (gJob.blContinuousScan && !blockFailed_ && (adf_ & 1) == 0) {
            DbgPrintf(1, "IOThread: Continuous scan no paper");
            return;
        }
        // With the endorser on (feature 47) a cancelled page is read to its end.
        const bool readToEnd = Feature(47) && bEndorserStatus != 0;
        if (gScanning.CancelRequested()) {
            DbgPrintf(1, "IOThread: Remaining size=%lld *User Cancel", static_cast<long long>(remaining_));
            cancelled_ = true;
            if (!(readToEnd && remaining_ != 0 && !endOfPageSeen_ && !blockFailed_)) return;
            continue;
        }
        if (remaining_ == 0 || endOfPageSeen_) {
            DbgPrintf(1, "IOThread: Remaining size=0");
            return;
        }
        if (blockFailed_) {
            // Once: a device that aborts again ends the page.
            if (io_.m_dwLongStatus == ZEPH_READ_ABORT && readToEnd && !gScanning.CancelRequested()) {
                DbgPrintf(1, "IOThread: *user press HW cancel and need read full image size");
                gScanning.SetCancel(true);
                io_.m_dwLongStatus = 0;
                blockFailed_ = false;
                cancelled_ = true;
                ioErrorCancel_ = false;
                DbgPrintf(1, "IOThread: Remaining size=%lld *IoErrorCancel",
                          static_cast<long long>(remaining_));
                continue;
            }
            if (io_.m_dwLongStatus == ZEPH_READ_ABORT) {
                DbgPrintf(1, "IOThread: *user press HW cancel");
            } else {
                DbgPrintf(1, "IOThread: *IoErrorCancel");
                ioErrorCancel_ = true;
            }
            cancelled_ = true;
            DbgPrintf(1, "IOThread: Remaining size=%lld *IoErrorCancel", static_cast<long long>(remaining_));
            return;
        }
        uint32_t ending = gScanning.TakeEndingPage();
        if (ending != 0) {
            if (sheetCounting_) ending = (ending + 1) / 2;
            if (ending == page_) {
                DbgPrintf(1, "IOThread: AP end current scanning page (page %d)", page_);
                return;
            }
        }
    }
}

bool ReadingThread::EndOfSheet() {
    bool good = !blockFailed_;
    const char* reason = nullptr;
    char errorReason[48];
    bool endsJob = true;
    const bool batch = n_.EnableBatchScan != 0 || (oneSidePerScan_ && page_ != 2);
    if (!adfScan_) {
        reason = "Not ADF mode";
    } else if (multifeed_ && !gJob.blContinueScanInMultiFeed) {
        reason = "Stop for Multi feed";
        good = false;
    } else if (blockFailed_) {
        snprintf(errorReason, sizeof errorReason, "Have Error (Endorser error=%d)", io_.IsEndorserError());
        reason = errorReason;
    } else if (cancelled_) {
        reason = "(User/IoError) Cancel";
    } else if (batch && preview_ && (!(n_.ScanMethod == 4 || n_.ScanMethod == 13) || page_ % 2 == 0)) {
        reason = "preview mode";
    } else if (batch && maxPages_ != 0 && page_ == maxPages_) {
        reason = "till max scan count";
    } else if (batch && gJob.blContinuousScan) {
        reason = "Continuous scan end job";
    } else if (batch) {
        endsJob = false;
    } else {
        reason = "single page mode";
    }
    const bool keepReserved = !endsJob && oneSidePerScan_ && !releaseAfterEachSide_ && page_ % 2 == 1;
    if (!keepReserved) {
        stage_ = 3;
        uint8_t link = preview_ ? 1 : 0;
        if (Feature(41)) {
            link = 0;
        } else if (blockFailed_ && io_.IsEndorserError()) {
            link = pScanner->GetEndorserErrorCancelLevel();
            DbgPrintf(1, "get endorser cancel level %d", link);
        } else if (gScanning.CancelRequested() && Feature(48) && !ioErrorCancel_ && bEndorserStatus != 0) {
            link = 3;
        } else if (cancelled_ && !ioErrorCancel_) {
            link = 1;
        }
        DbgPrintf(1, "IOThread: Release unit Control link = %d", link);
        if (!io_.ReleaseUnit(link)) {
            if (!SheetEndReport("Release unit", &good)) good = false;
            if (!good) endsJob = true;
        }
    }
    const bool keepAdf = oneSidePerScan_ && page_ % 2 == 1;
    if (!keepAdf) {
        adf_ = 0;
        if (Feature(22) || !endsJob) {
            if (!io_.MediaCheck(0, 1, &adf_)) {
                DbgPrintf(1, "IOThread: Get error in Media Check");
                // Other failures of the check are ignored.
                SheetEndReport("Media Check", &good);
                adf_ = 0;
            }
        }
    }
    ReadSkewAngle("IOThread: Get skew angle");
    if (!good) {
        reason = "Have Error (After Release/MediaCheck)";
        endsJob = true;
    } else if (!endsJob && (adf_ & 1) == 0) {
        reason = "No paper in ADF";
        endsJob = true;
    }
    if (endsJob) DbgPrintf(1, "IOTHREAD: Do End Job , Reason=%s", reason);
    if (cancelled_ && !ioErrorCancel_) {
        IoPacketHeader h = MakeIoPacket(kPacketImage, adf_);
        h.dwStatus = HV_READ_ABORT;
        h.dwStatusLong = ZEPH_READ_ABORT;
        h.bEndOfJob = endsJob ? 1 : 0;
        WriteIoPacket(pipe_, h, nullptr);
    }
    if (!endOfPageSeen_) EndOfPagePacket();
    if (micr_ && !cancelled_ && good) MicrPacket();
    EndOfSheetPacket(endsJob, good);
    return !endsJob;
}

void ReadingThread::NameRawDumps() {
    if (gdwDebugLevel <= 2) return;
    snprintf(rawFront_, sizeof rawFront_, "IORawFront%03u.raw", page_);
    snprintf(rawRear_, sizeof rawRear_, "IORawRear%03u.raw", page_);
    DeleteDebugRawFile(rawFront_);
    if (twoPipes_) DeleteDebugRawFile(rawRear_);
}

bool ReadingThread::SheetAskedFor() {
    // A job of a known page count reads ahead to its last page.
    if (maxPages_ != 0 && page_ <= maxPages_) return true;
    // The caller's first page of this sheet: both sides are pages of their own when the rear is held.
    const bool twoPagesEach = sheetCounting_ && gJob.blDuplex && !gJob.blTransferDuplexTwoSide;
    const uint32_t callerPage = twoPagesEach ? 2 * page_ - 1 : page_;
    DbgPrintf(1, "IOThread: Wait for the caller's page %u", callerPage);
    if (gScanning.WaitForPage(callerPage)) return true;
    DbgPrintf(1, "IOTHREAD: Do End Job , Reason=no page asked for");
    IoPacketHeader end = MakeIoPacket(kPacketEndOfSheet, adf_);
    end.bEndOfJob = 1;
    WriteIoPacket(pipe_, end, nullptr);
    return false;
}

bool ReadingThread::Sheet() {
    ++page_;
    NameRawDumps();
    DbgPrintf(1, "IOThread: Wait Pipe");
    if (pipe_->IsHighUsage()) pipe_->WaitToLowUsage();
    stage_ = 1;
    if (!(oneSidePerScan_ && page_ % 2 == 0)) {
        if (page_ > 1 && !gJob.blContinuousScan && !SheetAskedFor()) return false;
        if (Feature(16) && page_ > 1 && !SendWindow()) throw IOThreadStage{1};
        if (Feature(16) && Feature(11) && page_ > 1 && !Feature(43) && !DoCalibration(&n_))
            throw IOThreadStage{1};
        if (Feature(16) && (n_.ScanMode == 6 || Feature(17)) && !DoSendYCCMatrix()) throw IOThreadStage{1};
        micr_ = io_.IsMicrReady() && bEnableMicr != 0;
        DbgPrintf(1, "IOThread: Reserve Unit");
        if (!io_.ReserveUnit()) throw IOThreadStage{1};
        DbgPrintf(1, "IOThread: Start Scan");
        if (!io_.StartScan(pScanner->GetQualityMode(), startSecond_)) throw IOThreadStage{1};
    }
    remaining_ = gJob.blScanJpegModes                ? kJpegRemaining
                 : oneSidePerScan_ && page_ % 2 == 0 ? lastPageBytes_
                                                     : gJob.i64FullImageSize;
    bytesRead_ = 0;
    if (gJob.blT5EOPStyleEnabled && leftover_ != 0) {
        DbgPrintf(1, "IOThread: T5 EOP Mark=> put last result in first block , from shift %d size %d",
                  leftoverOffset_, leftover_);
        const uint32_t carried = static_cast<uint32_t>(std::min<uint64_t>(leftover_, remaining_));
        remaining_ -= carried;
        bytesRead_ = carried;
        DbgPrintf(1, "IOThread: Remain %lld bytes", static_cast<long long>(remaining_));
        ImagePacket(leftoverOffset_, carried, carried, false);
    }
    leftover_ = leftoverOffset_ = 0;
    endOfPageSeen_ = multifeed_ = skew_ = false;
    blockFailed_ = cancelled_ = ioErrorCancel_ = false;
    stage_ = 2;
    BlockLoop();
    lastPageBytes_ = bytesRead_;
    return EndOfSheet();
}

void ReadingThread::Failure() {
    DbgPrintf(1, "IOTHREAD: Get Exception stage %d", stage_);
    DbgPrintf(1, "IOTHREAD: Get Exception stage Scanning Withdraw paper");
    io_.ReleaseUnit(1);
    IoPacketHeader h = MakeIoPacket(kPacketImage, adf_);
    if (gScanning.CancelRequested()) {
        h.dwStatus = HV_READ_ABORT;
        h.dwStatusLong = ZEPH_READ_ABORT;
    } else {
        h.dwStatus = io_.GetStatus();
        h.dwStatusLong = io_.m_dwLongStatus;
        if (h.dwStatusLong == 0) {
            h.dwStatus = HV_SYSTEM_ERROR;
            h.dwStatusLong = ZEPH_SYSTEM_ERROR;
        }
    }
    WriteIoPacket(pipe_, h, nullptr);
    gBackground.Complete();
    EndOfPagePacket();
    IoPacketHeader end = MakeIoPacket(kPacketEndOfSheet, adf_);
    end.bEndOfJob = 1;
    WriteIoPacket(pipe_, end, nullptr);
}

void ReadingThread::Run() {
    try {
        Settings();
        startSecond_ = Feature(25) && (maxPages_ != 0 || n_.EnableBatchScan == 0) ? true : preview_;
        stage_ = 0;
        JobSetup();
        while (Sheet()) {
        }
    } catch (const IOThreadStage&) {
        Failure();
    }
    if (imprinter_) SwitchImprinterOff(io_);
}

}  // namespace

void* IOThread(void*) {
    DbgNewThread(GetCurrentHvThreadId());
    {
        const PipeEnds ends({}, {gPipes.io.get(), gPipes.ioRear.get()});
        ReadingThread().Run();
    }
    DbgDelThread(GetCurrentHvThreadId());
    return nullptr;
}

}  // namespace classic

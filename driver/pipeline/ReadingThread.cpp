// The reading thread's job set-up, sheet loop and reads; the entry of the thread.
#include "pipeline/ReadingThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "job/Background.h"
#include "job/Calibration.h"
#include "job/GammaTables.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "pipeline/BackgroundRaster.h"
#include "pipeline/JobThreads.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipeEnds.h"
#include "transport/IoObject.h"

namespace reading {

namespace {

// The result, kept in adf_, decides whether set-up sends scan length tuning, takes the background
// and counts padding values.
bool IsAdf(uint32_t method) {
    return method == 1 || method == 4 || method == 5;
}

// The format is the top byte of the scan mode: 0x05000003 gives 5, and the low 24 bits are left
// for WholeLines to test.
uint32_t TransferFormat(uint32_t scanMode) {
    return scanMode >> 24;
}

// Narrower than the test behind raw_, which excludes 3 to 7: format 7 is neither raw nor one whose
// JPEG tables are exchanged.
bool IsJpegFormat(uint32_t format) {
    return format >= 3 && format <= 6;
}

}  // namespace

// Keeps references and pointers into the item, so the item must outlive this object. The delivery,
// buffers, pipes and device parameters stay unset until SetUp.
ReadingThread::ReadingThread(CScannerManagerScannerItem* item)
    : item_(item), job_(item->Job), io_(item->pIoObject), scanner_(item->pScanner) {}

// Runs set-up, then one Sheet call per device sheet until endJob_ is set or Sheet returns false. A
// failing step anywhere below unwinds to here by exception, and after either handler Finish still
// runs, so the normal and the failed end share one exit path.
void ReadingThread::Run() {
    DbgNewThread(GetCurrentHvThreadId());
    try {
        SetUp();
        while (!endJob_) {
            if (!Sheet()) break;
        }
    } catch (const IOThreadStageError&) {
        Exception();
    } catch (const std::bad_alloc&) {
        DbgPrintf(1, "IOThread: memory allocation failed");
        // No device status belongs to this failure, so the code is set by hand before Exception
        // runs.
        failCode_ = -ZEPH_ALLOCATE_MEMORY_FAILED;
        Exception();
    }
    Finish();
    DbgDelThread(GetCurrentHvThreadId());
}

// Ends the current step by unwinding to Run. A failCode_ set earlier is kept; the device's last
// status is taken only when there is none.
void ReadingThread::Throw() {
    if (failCode_ == 0) failCode_ = io_->m_lLongStatus;
    throw IOThreadStageError{};
}

// Prepares everything the sheet loop relies on. The order matters: the device parameters come
// first, the delivery is built from them, and the page limits and target buffer are then asked of
// the delivery. Only after that do the tables, calibration and gamma go to the device.
void ReadingThread::SetUp() {
    stage_ = kStageJobSetUp;
    memcpy(lastWindow_.byRaw, job_.byJobWindow, kWindowSize);
    job_.dwIoThreadMessageLong = 0;
    job_.Io.bIOThreadADFStatus = job_.bLastADFStatus;
    SCANPARAMETER_UNION device{};
    scanner_->GetNewScanParameter(&device);
    dev_ = device.Ver200;
    deviceUnion_ = device;
    inquiry_ = scanner_->Inquiry();
    format_ = TransferFormat(dev_.ScanMode);
    // The product is formed in 64 bits so that a wide line cannot overflow before the division. 24
    // bits by 2550 pixels gives 61200 bits, or 7650 bytes; a partial last byte is dropped.
    lineBytes_ = static_cast<uint32_t>(uint64_t{dev_.BitsPerPixel} * dev_.PixelNum / 8);
    delivery_ =
        MakeSideDelivery(dev_.ScanMethod, scanner_->GetDuplexMode(), scanner_, job_.dwDeDuplexInterlaceSize);
    fullBlock_ = delivery_->FullBlocks();
    // Only raw formats have a page size that can be worked out beforehand; for formats 3 to 7 the
    // length is known when the device marks the end.
    raw_ = format_ < 3 || format_ > 7;
    deformed_ = scanner_->blImageMayDeform;
    adf_ = IsAdf(dev_.ScanMethod);
    pageMode_ = (dev_.CtrlMode & 0x1) != 0;
    pageLimit_ = delivery_->SheetsOf(dev_.JobPages);
    forwardMultiFeed_ = !job_.blContinuousScan && Feature(kFeatureForwardMultiFeed);
    front_ = job_.Buffers.pIOBuffer;
    rear_ = job_.Buffers.pIOBufferRear;
    target_ = delivery_->ReadsIntoRear() ? rear_ : front_;
    // Must follow the creation of delivery_, which UncountedPageLimit asks for the bytes of a
    // page.
    uncountedLimit_ = UncountedPageLimit();
    frontPipe_ = job_.Pipes.Slot[kIOPipe];
    rearPipe_ = job_.Pipes.Slot[kIOPipeRear];
    const bool jpeg = IsJpegFormat(format_);
    // The background is skipped without a feeder, without background lines, or when the format is
    // JPEG on a device with the device JPEG feature. Where it is allowed, the feature tested below
    // picks one of two moments: here, or after calibration and gamma.
    const bool backgroundAllowed =
        adf_ && dev_.byBackgroundLines != 0 && (!Feature(kFeatureDeviceJpeg) || !jpeg);
    if (backgroundAllowed && Feature(kFeatureBackgroundBeforeWindow)) {
        DbgPrintf(1, "IOThread: ScanBackground");
        ScanBackgroundToBuffer(item_);
    }
    if (adf_ && (inquiry_[91] & 0x3) != 0) SendScanLengthTuning();
    if (jpeg) ExchangeJpegTables();
    if (!Feature(kFeatureNoCalibration) && !DoCalibration(item_, &deviceUnion_)) Throw();
    if ((format_ == 1 || format_ == 2 || Feature(kFeatureYccMatrixAllModes)) && !DoSendYCCMatrix(item_))
        Throw();
    DbgPrintf(1, "IOThread:Send Gamma");
    if (!DoSendGammaTable(item_)) Throw();
    if (backgroundAllowed && !Feature(kFeatureBackgroundBeforeWindow)) {
        DbgPrintf(1, "IOThread: ReadBackground");
        GetBackgroundToBuffer(item_);
    }
    if (adf_) {
        DbgPrintf(1, "IOThread: Counting Padding Values");
        CountingPaddingValues(item_);
    }
    if (pageMode_ && Feature(kFeaturePageMode)) SetFirstSheetPassed();
}

void ReadingThread::SetFirstSheetPassed() {
    item_->PageModeWait.MarkFirstSheetPassed();
}

// Two 10-byte blocks: bottom and right lengths, then top and left.
void ReadingThread::SendScanLengthTuning() {
    // Bit 0 of the capability enables the first length of each pair and bit 1 the second; a
    // disabled length stays zero in the block.
    const uint8_t capability = inquiry_[91];
    const uint16_t pairs[2][2] = {{dev_.TuneScanLengthBottom, dev_.TuneScanLengthRight},
                                  {dev_.TuneScanLengthTop, dev_.TuneScanLengthLeft}};
    const uint16_t types[2] = {kDataTypeTuneBottomRight, kDataTypeTuneTopLeft};
    for (int i = 0; i < 2; ++i) {
        uint8_t block[10] = {0, 0, 1, 10};
        const uint16_t first = pairs[i][0], second = pairs[i][1];
        uint16_t flags = 0;
        // The top bit of a length travels apart from its 15-bit value. With both capabilities,
        // 0x8014 and 0x0005 give the values 20 and 5 and flags 3: bit 0 is the first length's top
        // bit, and bit 1 says that the second's differs from it. 0x8014 and 0x8005 give flags 1.
        if ((capability & 0x1) != 0) {
            flags |= first >> 15;
            WriteBE16(block + 6, first & 0x7FFF);
        }
        if ((capability & 0x2) != 0) {
            if ((first >> 15) != (second >> 15)) flags |= 0x2;
            WriteBE16(block + 8, second & 0x7FFF);
        }
        WriteBE16(block + 4, flags);
        if (!io_->Send(block, sizeof block, types[i])) Throw();
    }
}

void ReadingThread::ExchangeJpegTables() {
    uint8_t block[kJpegTablesBlock] = {};
    // With compression 0x84 the job's own tables go to the device; otherwise the device's tables
    // are read. Either way the 128 bytes after the 4-byte header end up in jpegTables_, so the
    // image information packet describes the tables in use.
    if (dev_.Compression == 0x84) {
        block[2] = 1;
        block[3] = 0x84;
        memcpy(block + 4, item_->byJpegTables, 128);
        if (!io_->Send(block, sizeof block, kDataTypeJpegTables)) Throw();
    } else if (!io_->Read(block, sizeof block, kDataTypeJpegTables)) {
        Throw();
    }
    memcpy(jpegTables_, block + 4, sizeof jpegTables_);
}

// Stamps each header with the feeder status known at this moment, so a status change reaches the
// reader with the next packet.
PipePacketHeader ReadingThread::Packet(uint32_t type) {
    PipePacketHeader header = MakePipePacket(type);
    header.bADFStatus = job_.Io.bIOThreadADFStatus;
    return header;
}

// Reading clears the message, so a multi feed or skew kept for later goes out with one packet and
// is not repeated on the next.
int32_t ReadingThread::TakeMessage() {
    const int32_t message = job_.dwIoThreadMessageLong;
    job_.dwIoThreadMessageLong = 0;
    return message;
}

void ReadingThread::Write(CExtPipe* pipe, const PipePacketHeader& header, const void* payload) {
    // A job may lack one of the IO pipes; a packet for a missing pipe is dropped here, so callers
    // need not test for it.
    if (pipe != nullptr) WritePipePacket(pipe, header, payload);
}

// size is the number of bytes that follow the header, effective the number of them that count as
// valid. The pending message, if there is one, is taken along.
void ReadingThread::WriteData(CExtPipe* pipe, const uint8_t* data, uint32_t size, uint32_t effective,
                              bool last, bool rearDump) {
    PipePacketHeader header = Packet(kPacketImageData);
    header.dwSize = size;
    header.dwEffectiveSize = effective;
    header.blLastImagePacket = last;
    header.lMessageStatusLong = TakeMessage();
    Write(pipe, header, data);
    Dump(rearDump ? dumpRear_ : dumpFront_, data, size);
}

// Rear bytes that travel without a header beside each front data packet.
void ReadingThread::WriteHeaderless(const uint8_t* data, uint32_t size) {
    // GoodRead passes the same block size here as in the front packet's dwSize, which is the only
    // header that goes with these bytes.
    if (rearPipe_ != nullptr && size != 0) rearPipe_->Write(size, data);
    Dump(dumpRear_, data, size);
}

void ReadingThread::WriteError(CExtPipe* pipe, int32_t status, bool jobFinished) {
    PipePacketHeader header = MakePipeErrorPacket(status, job_.Io.bIOThreadADFStatus);
    header.blJobFinished = jobFinished;
    Write(pipe, header, nullptr);
}

void ReadingThread::WriteImageInformation(CExtPipe* pipe) {
    PipeImageInformation info{};
    info.Width = io_->dwImageWidth;
    info.Height = io_->dwImageHeight;
    info.ImageSize = io_->dwImageSize;
    info.JpegRestartInterval = io_->wImageJPEGDRI;
    info.BytesPerLine = io_->m_dwSenseValue33;
    info.ScanModeBits = io_->dwImageScanMode;
    // The 128 table bytes are split in two: the first 64 are the luma table, the rest the chroma
    // table.
    memcpy(info.LumaTable, jpegTables_, 64);
    memcpy(info.ChromaTable, jpegTables_ + 64, 64);
    PipePacketHeader header = Packet(kPacketImageInfo);
    header.dwSize = sizeof info;
    Write(pipe, header, &info);
}

void ReadingThread::WritePageEnd(CExtPipe* pipe, uint32_t type, int32_t message) {
    PipePacketHeader header = Packet(type);
    header.lMessageStatusLong = message;
    // Counted as it becomes readable: the reader's decrease must not come first and be lost.
    if (pipe != nullptr) WritePipePacketCountingPage(pipe, header, nullptr);
}

// The pipes that also get the closing packets of a sheet.
bool ReadingThread::RearHasPackets() const {
    // delivery_ is empty until SetUp has made it, so a caller that runs after an early failure
    // gets false.
    return delivery_ != nullptr && delivery_->RearHasPackets();
}

void ReadingThread::Dump(const char* name, const uint8_t* data, uint32_t size) {
    // The names are empty until NameDumps has run with dumping on, hence the test for an empty
    // name.
    if (Dumping() && name[0] != '\0' && data != nullptr && size != 0) AppendDebugRawFile(name, data, size);
}

void ReadingThread::NameDumps() {
    if (!Dumping()) return;
    char serial[128];
    FilterSerialForFileName(item_->DeviceInformation.szDeviceSerial, serial, sizeof serial);
    // In formats 8 to 10 the even sheets get their own file suffix, matching the different window
    // that SendSheetWindow sends for them.
    const bool iruv = format_ >= 8 && format_ <= 10 && sheet_ % 2 == 0;
    snprintf(dumpFront_, sizeof dumpFront_, iruv ? "%s-IORawFront%03u_IRUV.raw" : "%s-IORawFront%03u.raw",
             serial, sheet_);
    snprintf(dumpRear_, sizeof dumpRear_, iruv ? "%s-IORawRear%03u_IRUV.raw" : "%s-IORawRear%03u.raw", serial,
             sheet_);
    // Dump appends block by block, so a file left from an earlier job with the same serial and
    // sheet number has to go first.
    DeleteDebugRawFile(dumpFront_);
    DeleteDebugRawFile(dumpRear_);
}

// Clears what belongs to one sheet. pendingMedia_ and the carry are left alone on purpose: both
// come from the end of the previous sheet and are used up later in Sheet.
void ReadingThread::ResetSheet() {
    uncountedBytes_[0] = uncountedBytes_[1] = 0;
    eop_ = eof_ = eos_ = blank_ = multifeed_ = skew_ = false;
    cancelled_ = hwCancel_ = ioError_ = readFailed_ = sheetFailed_ = false;
    pageClosed_[0] = pageClosed_[1] = false;
    pageData_ = false;
    delivery_->StartSheet();
    reason_ = "?";
}

// A multiple feed or skew reported outside a read: with the job set to continue past it, kept
// as the next message (true); else logged as the sheet's error.
bool ReadingThread::KeepAsMessage(int32_t code) {
    // Any code other than multi feed is treated as skew, so callers must pass only these two.
    const bool multiFeed = code == -ZEPH_MULTI_FEED;
    if (multiFeed ? job_.blContinueScanInMultiFeed : job_.blContinueScanInSkewError) {
        DbgPrintf(1, multiFeed ? "IOThread: set multi feed message" : "IOThread: set skew message");
        job_.dwIoThreadMessageLong = code;
        return true;
    }
    DbgPrintf(1, multiFeed ? "IOThread: treat multi feed as error" : "IOThread: treat skew as error");
    return false;
}

void ReadingThread::HandlePendingMedia() {
    const int32_t code = pendingMedia_;
    // Cleared before it is acted on, so that one media check result is handled once, whichever way
    // this method leaves.
    pendingMedia_ = 0;
    if (code == 0) return;
    DbgPrintf(1, "IOThread: Get error in Media Check");
    if (code == -ZEPH_MULTI_FEED || code == -ZEPH_SKEW_ERROR) {
        if (code == -ZEPH_SKEW_ERROR) DbgPrintf(1, "IOThread: Get skew in Media Check");
        if (KeepAsMessage(code)) return;
    } else if (code == -ZEPH_READ_ABORT) {
        DbgPrintf(1, "IOThread: *user press HW cancel");
        reason_ = "(User/IoError) Cancel";
        cancelled_ = true;
    } else {
        DbgPrintf(1, "IOThread: error = %ld", static_cast<long>(code));
    }
    // Throws directly rather than through Throw, because the code comes from the earlier media
    // check and must replace whatever failCode_ holds.
    failCode_ = code;
    throw IOThreadStageError{};
}

void ReadingThread::SendSheetWindow() {
    HV_WindowDataSet_VER2 window;
    memset(&window, 0, sizeof window);
    scanner_->GetWindowDescriptor(item_, &window);
    DbgPrintf(1, "Dump Window Descriptor");
    DbgDump(1, window.byRaw, kWindowSize);
    if (Feature(kFeatureIrUvImageType) && format_ >= 8 && format_ <= 10) {
        // Even sheets get a fixed 4-byte value at offset 39; odd sheets keep theirs and gain two
        // bits in its first byte, so 0x00000500 becomes 0x03000500.
        if (sheet_ % 2 == 0) {
            WriteBE32(window.byRaw + 39, 0x02000400);
        } else {
            WriteBE32(window.byRaw + 39, ReadBE32(window.byRaw + 39) | 0x03000000);
        }
    }
    DbgPrintf(1, "IOThread:Set Window");
    if (!io_->SetWindow(window.byRaw, kWindowSize)) Throw();
    // Recorded only after the device has accepted the window, so a refused one never replaces the
    // last good copy.
    lastWindow_ = window;
}

void ReadingThread::ReserveUnit() {
    if (job_.blStartedByStartRead) {
        DbgPrintf(1, "IOThread: Reserve Unit(3)");
        if (!io_->ReserveUnit(3)) Throw();
    } else {
        DbgPrintf(1, "IOThread: Reserve Unit(0)");
        if (!io_->ReserveUnit(0)) Throw();
    }
}

// One device sheet; false when the thread is to end without the end-of-sheet steps.
bool ReadingThread::Sheet() {
    stage_ = kStageSheetSetUp;
    // The reset comes before the pending media check, which may set cancelled_ and reason_ and
    // then throw; the other order would wipe them.
    ResetSheet();
    HandlePendingMedia();
    // Sheets count from 1. A pending media error throws before this step, so it leaves the number
    // of the previous sheet in force.
    ++sheet_;
    NameDumps();
    DbgPrintf(1, "IOThread: Wait Pipe");
    // Holds back the next feed while the reader is behind, so that raw data does not pile up in
    // the pipe.
    if (frontPipe_ != nullptr && frontPipe_->IsHighUsage()) frontPipe_->WaitToLowUsage();
    // The rear sheet of alternate-sheet duplex skips this whole block: no window, gamma or new
    // reservation is sent for it.
    if (!RearSheet()) {
        // Set-up has already sent tuning and gamma for the first sheet. From the second on they
        // are repeated, except where the inquiry bits in byte 88 leave them out: 0x08 drops the
        // window, 0x10 the gamma, and either one drops the calibration.
        if (sheet_ >= 2) {
            if ((inquiry_[88] & 0x08) == 0) SendSheetWindow();
            if (adf_ && (inquiry_[91] & 0x3) != 0) SendScanLengthTuning();
            if ((inquiry_[88] & 0x10) == 0) {
                DbgPrintf(1, "IOThread:Send Gamma");
                if (!DoSendGammaTable(item_)) Throw();
                if (Feature(kFeatureCalibrateBeforeScan) && !Feature(kFeatureNoCalibration) &&
                    (inquiry_[88] & 0x08) == 0 && !DoCalibration(item_, &deviceUnion_))
                    Throw();
            }
        }
        // A job cancelled meanwhile feeds no further sheet.
        if (CancelRequested()) return EndCancelled();
        ReserveUnit();
        if (job_.blNoCallback) return EndWithoutImage();
    }
    // A non-zero marker, so the tests for expected_ being 0 do not take an uncounted page for a
    // finished one.
    expected_ = kNotCounted;
    if (raw_ && !deformed_ && !RearSheet()) {
        expected_ = delivery_->PageBytes(job_.Plan.i64FullImageSize);
    }
    // Has to come after expected_ is set, because the carried bytes are subtracted from it, and
    // before ReadLoop, whose first read overwrites the buffer they lie in.
    if (job_.blT5EOPStyleEnabled && carrySize_ != 0) WriteCarry();
    stage_ = kStageReading;
    ReadLoop();
    return EndOfSheet();
}

// The bytes after the last end-of-page mark open the next page.
void ReadingThread::WriteCarry() {
    DbgPrintf(1, "IOThread: T5 EOP Mark=> put last result in first block , from shift %d size %d",
              static_cast<int>(carryShift_), static_cast<int>(carrySize_));
    // The carried bytes are part of the new page: with 1,000,000 expected and 20,000 carried,
    // 980,000 remain to be read. If nothing remains, this packet is already marked as the last.
    expected_ -= carrySize_;
    DbgPrintf(1, "IOThread: Remain %lld bytes", static_cast<long long>(expected_));
    WriteData(frontPipe_, target_ + carryShift_, carrySize_, carrySize_, expected_ <= 0);
    if (delivery_->TwoBuffers()) WriteHeaderless(rear_ + carryShift_, carrySize_);
    carrySize_ = carryShift_ = 0;
}

// Reads are cut to the bytes still expected only on a page whose size is known: never on the rear
// sheet of alternate-sheet duplex, which is not counted.
bool ReadingThread::Counted() const {
    return !job_.blContinuousScan && raw_ && !deformed_ && !RearSheet() && delivery_->CountsPart();
}

// The pipe of the side a block or page end belongs to.
CExtPipe* ReadingThread::SidePipe() const {
    return delivery_->Side() == 0 ? frontPipe_ : rearPipe_;
}

bool ReadingThread::DumpsRear() const {
    return delivery_->Side() == 1;
}

// Rounds a page's last block down to whole lines where lines are what the device sends.
uint32_t ReadingThread::WholeLines(uint32_t size) const {
    // With 300-byte lines a block of 1000 bytes becomes 900. The test on lineBytes_ also guards
    // the division.
    if (raw_ && (dev_.ScanMode & 0xFFFFFF) < 6 && !deformed_ && lineBytes_ != 0)
        return size / lineBytes_ * lineBytes_;
    return size;
}

uint32_t ReadingThread::StoredBytes() const {
    const int64_t padding = delivery_->PaddingBytes(job_.Plan.i64FullImageSize);
    // Padding is added only to a block that has valid bytes, and the sum never exceeds the block
    // read: 60,000 valid and 10,000 padding in a 65,536-byte block give 65,536.
    if (effective_ == 0 || padding <= 0) return effective_;
    return static_cast<uint32_t>(std::min<int64_t>(block_, int64_t{effective_} + padding));
}

// Classifies a refused read; false when it stays a failure.
bool ReadingThread::Classify(int32_t code) {
    // A true result makes ReadLoop clear the device status and go on by the flags set here.
    // goodRead_ is set only where the block still holds image data to pass on, as for a multi feed
    // or skew the job continues past.
    switch (code) {
        case HVSTATUS_BLANK_PAPER:
            DbgPrintf(1, "IOThread: Set BlankPaper as EOP");
            eop_ = blank_ = true;
            return true;
        case -ZEPH_MULTI_FEED:
            DbgPrintf(1, "IOThread: Get multi feed in read image");
            if (job_.blContinueScanInMultiFeed) {
                // Two ways to report a multi feed without stopping: the flag leaves it to the
                // sheet's end, the message goes out with the next data packet.
                if (forwardMultiFeed_) {
                    DbgPrintf(1, "IOThread: Foward multifeed to release uit");
                    multifeed_ = true;
                } else {
                    DbgPrintf(1, "IOThread: set multi feed message");
                    job_.dwIoThreadMessageLong = -ZEPH_MULTI_FEED;
                }
                goodRead_ = true;
                return true;
            }
            if (forwardMultiFeed_) {
                DbgPrintf(1, "IOThread: Foward multifeed status and virtual set EOP");
                // The job does not continue past this one, so the page is closed at once and
                // nothing in the block counts as valid.
                effective_ = 0;
                multifeed_ = eop_ = true;
                return true;
            }
            return false;
        case HVSTATUS_EOP_MULTI_FEED:
            DbgPrintf(1, "IOThread: Get EOP with multi feed in read image");
            // Set before the decision so that, if the read stays a failure, ReadLoop reports a
            // plain multi feed instead of this combined status.
            multifeed_ = true;
            if (job_.blContinueScanInMultiFeed) {
                if (forwardMultiFeed_) {
                    DbgPrintf(1, "IOThread: Foward multifeed to release uit");
                } else {
                    job_.dwIoThreadMessageLong = -ZEPH_MULTI_FEED;
                    DbgPrintf(1, "IOThread: set multi feed message");
                }
                eop_ = true;
                return true;
            }
            if (forwardMultiFeed_) {
                DbgPrintf(1, "IOThread: Foward multifeed status and virtual set EOP");
                eop_ = true;
                return true;
            }
            return false;
        case HVSTATUS_END_OF_SCAN:
            DbgPrintf(1, "IOThread: Set EOS for get EOS");
            eos_ = true;
            return true;
        case -ZEPH_SKEW_ERROR:
            DbgPrintf(1, "IOThread: Get skew error in read image");
            skew_ = true;
            if (job_.blContinueScanInSkewError) {
                job_.dwIoThreadMessageLong = -ZEPH_SKEW_ERROR;
                DbgPrintf(1, "IOThread: set skew error message");
                goodRead_ = true;
                return true;
            }
            return false;
        case -ZEPH_END_OF_PAGE:
            DbgPrintf(1, "IOThread: Set EOP for get EOP");
            eop_ = true;
            return true;
        case HVSTATUS_END_OF_DATA:
            DbgPrintf(1, "IOThread: Set EOF for get EOF");
            eof_ = true;
            if (delivery_->EofEndsData()) {
                // Read by the page end on the caller's thread.
                HvCriticalSectionLock lock(&item_->csPipeline);
                job_.blEOFReceived = 1;
            }
            return true;
        default:
            return false;
    }
}

int32_t ReadingThread::FailureOfRead(int32_t code) const {
    // pageData_ tells the two meanings apart: before any block has come, an empty feeder is
    // reported as it is.
    if (code == -ZEPH_NO_PAPER_IN_ADF && pageData_) {
        DbgPrintf(1, "IOThread: no paper inside a page: the sheet is lost, jam");
        return -ZEPH_PAPER_JAM;
    }
    return code;
}

void ReadingThread::GoodRead() {
    // With full blocks the device says how much is valid; otherwise the whole block counts.
    const uint32_t effective = fullBlock_ ? effective_ : block_;
    WriteData(SidePipe(), target_, block_, effective, expected_ == 0, DumpsRear());
    if (delivery_->TwoBuffers()) WriteHeaderless(rear_, block_);
    // Data after a page end belongs to a new page, so this side needs another page-end packet.
    pageClosed_[delivery_->Side()] = false;
    pageData_ = true;
    delivery_->AfterBlock();
    if (delivery_->LogsEachBlock()) DbgPrintf(1, "IOThread: get image OK");
}

// A page whose bytes are not counted (device JPEG, a page the device may reshape, the rear sheet of
// alternate-sheet duplex) ends only at the device's mark. One that brings twice the window's raw
// bytes, or the pipes' ceiling where the window has no length, is not ended by the device: the read
// stops there, so that no pipe or page buffer grows without bound.
uint64_t ReadingThread::UncountedPageLimit() const {
    // The plan's hard limit for the pipes wins over the built-in ceiling of 128 MB. The ceiling
    // also serves where the window gives no usable page size.
    const uint64_t ceiling = job_.Plan.i64PipeDiskModeHardLimit != 0 ? job_.Plan.i64PipeDiskModeHardLimit
                                                                     : uint64_t{kUncountedPageCeiling};
    if (job_.blUnlimitScanLength || job_.blContinuousScan || job_.Plan.i64FullImageSize <= 0) return ceiling;
    // For a page of 30,000,000 raw bytes the limit is 60,000,000.
    return 2 * static_cast<uint64_t>(delivery_->PageBytes(job_.Plan.i64FullImageSize));
}

bool ReadingThread::PageTooLong(uint32_t bytes) {
    if (Counted() || job_.blContinuousScan) return false;
    uint64_t& brought = uncountedBytes_[delivery_->Side()];
    // Adds the size of the block read, not the valid part, and each side has its own total.
    // Reaching the limit exactly is still allowed; one byte more stops the page.
    brought += bytes;
    if (brought <= uncountedLimit_) return false;
    DbgPrintf(1, "IOThread: page of more than %llu bytes without an end",
              static_cast<unsigned long long>(uncountedLimit_));
    return true;
}

bool ReadingThread::CancelRequested() {
    // The flag is shared with other threads and is read under the pipeline lock.
    HvCriticalSectionLock lock(&item_->csPipeline);
    return item_->blCancelFlag;
}

uint32_t ReadingThread::EndingSheet(uint32_t pages) const {
    // Pages are first turned into sheets by the delivery, then grouped by format, rounding up: in
    // format 10 three make one, so 4 gives 2; in formats 8 and 9 two make one, so 3 gives 2.
    pages = delivery_->SheetsOf(pages);
    if (format_ == 10) {
        pages = (pages + 2) / 3;
    } else if (format_ == 8 || format_ == 9) {
        pages = (pages + 1) / 2;
    }
    return pages;
}

// True when the read loop stops after this round.
bool ReadingThread::StopAfterRound() {
    // A cancel normally waits until nothing more is expected, so the page is complete; with the
    // cancel feature it stops after the current block.
    if (CancelRequested() && (expected_ == 0 || Feature(kFeatureCancelAtPageEnd))) {
        DbgPrintf(1, "IOThread: Remaining size=%lld *User Cancel", static_cast<long long>(expected_));
        cancelled_ = true;
        return true;
    }
    if (job_.blContinuousScan && (job_.Io.bIOThreadADFStatus & 0x1) == 0) {
        DbgPrintf(1, "IOThread: Continuous scan no paper");
        return true;
    }
    if (expected_ == 0) {
        DbgPrintf(1, "IOThread: Remaining size=0");
        return true;
    }
    if (readFailed_) {
        if (failCode_ == -ZEPH_READ_ABORT) {
            DbgPrintf(1, "IOThread: *user press HW cancel");
            hwCancel_ = true;
        } else {
            DbgPrintf(1, "IOThread: *IoErrorCancel");
            ioError_ = true;
        }
        DbgPrintf(1, "IOThread: Remaining size=%lld *IoErrorCancel", static_cast<long long>(expected_));
        cancelled_ = true;
        return true;
    }
    uint32_t ending;
    {
        // Reading and clearing share one lock, so a page set by another thread between the two
        // steps cannot be wiped.
        HvCriticalSectionLock lock(&item_->csPipeline);
        ending = item_->dwAPEndingPage;
        item_->dwAPEndingPage = 0;
    }
    if (ending != 0 && EndingSheet(ending) == sheet_ && delivery_->SidePairDone()) {
        DbgPrintf(1, "IOThread: AP end current scanning page (page %d)", static_cast<int>(ending));
        return true;
    }
    return false;
}

// Each round sizes a block, reads it, sorts the result into page end, file end, failure or data,
// and then asks StopAfterRound whether to go on. The flags cleared at the top describe one read
// only; readFailed_ and multifeed_ last for the sheet.
void ReadingThread::ReadLoop() {
    for (;;) {
        eop_ = eof_ = eos_ = blank_ = goodRead_ = false;
        block_ = job_.Plan.dwDefaultIOSize;
        if (Counted()) {
            if (expected_ <= 0) {
                expected_ = 0;
                DbgPrintf(1, "IOThread: Remaining size=0");
                return;
            }
            // The last block is cut to what is left: 150,000 bytes in blocks of 65,536 are read as
            // 65,536, 65,536 and 18,928. The count drops before the read, so GoodRead sees 0 on
            // the last block and marks it so.
            block_ = static_cast<uint32_t>(std::min<int64_t>(block_, expected_));
            expected_ -= block_;
        }
        DbgPrintf(1, "IOThread: Read image %d Bytes remain %lld bytes", static_cast<int>(block_),
                  static_cast<long long>(expected_));
        uint32_t effective = 0;
        uint8_t* rear = delivery_->TwoBuffers() ? rear_ : nullptr;
        const bool ok = io_->ReadImage(nullptr, target_, rear, block_, kDataTypeImage, &effective);
        // Keeps later sizes inside the block even if the device reports more.
        effective_ = std::min(effective, block_);
        bool good = ok;
        if (!ok) {
            const int32_t code = io_->m_lLongStatus;
            if (Classify(code)) {
                // A classified status is an event, not an error. Left in place, it could be picked
                // up by a later Throw as the cause of a different failure.
                io_->m_lLongStatus = 0;
                good = goodRead_;
            } else {
                readFailed_ = true;
                failCode_ = FailureOfRead(code);
            }
        }
        // Marks are tested before data, since a read that ends a page is closed by EndOfPage,
        // which takes over its last bytes.
        if (eop_ || eos_) {
            EndOfPage();
        } else if (eof_) {
            EndOfFile();
        } else if (readFailed_) {
            // The combined end-of-page multi feed is reported under the plain multi feed code.
            WriteError(SidePipe(), multifeed_ ? -ZEPH_MULTI_FEED : failCode_);
        } else if (good && PageTooLong(block_)) {
            // Treated like a failed read from here on, so StopAfterRound leaves the loop.
            readFailed_ = true;
            failCode_ = -ZEPH_ALLOCATE_MEMORY_FAILED;
            WriteError(SidePipe(), failCode_);
        } else if (good) {
            GoodRead();
        }
        if (StopAfterRound()) return;
    }
}

}  // namespace reading

// Entry point of the thread; item is the scanner item, passed untyped. The inner block makes sure
// that the reading thread object and then the pipe ends are destroyed before ExitHvThread is
// called, as code after that call cannot be relied on to run.
void* IOThread(void* item) {
    {
        CExtPipe* const* slot = static_cast<CScannerManagerScannerItem*>(item)->Job.Pipes.Slot;
        const PipeEnds ends({}, {slot[kIOPipe], slot[kIOPipeRear]});
        reading::ReadingThread thread(static_cast<CScannerManagerScannerItem*>(item));
        thread.Run();
    }
    ExitHvThread();
}

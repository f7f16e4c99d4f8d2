// The reading thread of a scan job: the per-job device set-up, then one loop per device sheet that
// moves raw blocks from the device into the IO pipes as packets and closes every page and sheet.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/Background.h"
#include "job/Calibration.h"
#include "job/GammaTables.h"
#include "job/ScanJob.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "pipeline/BackgroundRaster.h"
#include "pipeline/CExtPipe.h"
#include "pipeline/JobThreads.h"
#include "pipeline/PipePacket.h"
#include "transport/IoObject.h"

namespace {

// Stands in expected_ for a page whose size is not known in advance. It must not be zero, because
// StopAfterRound takes an expected_ of zero as the end of the page.
constexpr int64_t kNotCounted = 1234567;
constexpr uint16_t kDataTypeTuneBottomRight = 0x95;
constexpr uint16_t kDataTypeTuneTopLeft = 0x96;
constexpr uint16_t kDataTypeJpegTables = 0x8B;
constexpr uint16_t kDataTypePageDescription = 0x43;
constexpr uint32_t kJpegTablesBlock = 132;
constexpr uint32_t kPageDescriptionSize = 36;

// The stage is logged as a number by Exception and steers nothing, so renumbering the values
// changes the meaning of the log lines.
enum IOThreadStage { kStageJobSetUp = 0, kStageSheetSetUp = 1, kStageReading = 2, kStageContinuous = 3 };

// What a failing device step throws; the stage in force travels in the thread.
struct IOThreadStageError {};

// How the device delivers the sides of a sheet.
enum class Delivery {
    Simplex,
    Interleaved,      // duplex modes 1 to 3: both sides in one stream, split downstream
    AlternateSheets,  // modes 4 and 5: odd sheets front, even sheets rear
    EofParts,         // mode 6: the sides one after the other, each ended by end of file
    AlternateBlocks,  // mode 7: the side changes with every block
    TwoBuffers,       // any other mode: front and rear data of each read in two buffers
};

// The duplex mode counts only for scan method 4. Method 1 with mode 6 is Simplex, while method 4
// with mode 6 is EofParts and with mode 0 falls to TwoBuffers.
Delivery DeliveryOf(uint32_t method, uint32_t mode) {
    if (method != 4) return Delivery::Simplex;
    switch (mode) {
        case 1:
        case 2:
        case 3:
            return Delivery::Interleaved;
        case 4:
        case 5:
            return Delivery::AlternateSheets;
        case 6:
            return Delivery::EofParts;
        case 7:
            return Delivery::AlternateBlocks;
        default:
            return Delivery::TwoBuffers;
    }
}

bool IsAdf(uint32_t method) {
    return method == 1 || method == 4 || method == 5;
}

// The transfer format sits in the top byte of the scan mode, and the low 24 bits are tested
// separately elsewhere. A scan mode of 0x03000006 gives format 3.
uint32_t TransferFormat(uint32_t scanMode) {
    return scanMode >> 24;
}

// Format 7 is neither JPEG here nor raw in SetUp, so it gets no table exchange and its pages are
// not counted.
bool IsJpegFormat(uint32_t format) {
    return format >= 3 && format <= 6;
}

// One object serves one job on one thread. SetUp derives the job constants, then Run calls Sheet
// until the job ends; Sheet prepares the device, ReadLoop turns blocks into packets, and
// EndOfSheet releases the unit and closes the sheet. The private flags need no lock, but page-mode
// flags are touched under mutexPageMode, and the cancel flag, the ending page and the EOF flag
// under csPipeline. A failing device step throws, and Exception then closes the pipes.
class ReadingThread {
  public:
    // job_ is a reference into the item, so writes to it reach the shared record, and the item has
    // to outlive this object.
    explicit ReadingThread(CScannerManagerScannerItem* item)
        : item_(item), job_(item->Job), io_(item->pIoObject), scanner_(item->pScanner) {}

    // Both the normal path and the two caught exceptions lead to Finish. A new failure path must
    // throw one of these two types if the pipes are to get their closing packets.
    void Run() {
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
            // An allocation failure leaves no device status behind, so the code is set here before
            // Exception reports it.
            failCode_ = -ZEPH_ALLOCATE_MEMORY_FAILED;
            Exception();
        }
        Finish();
        DbgDelThread(GetCurrentHvThreadId());
    }

  private:
    // Set-up ---------------------------------------------------------------------------------

    bool Feature(DeviceFeature n) { return scanner_->GetFeature(n); }

    // A code already in failCode_ wins over the last device status, so a caller can set a more
    // precise reason first. If both are zero, Exception reports a system error instead.
    void Throw() {
        if (failCode_ == 0) failCode_ = io_->m_lLongStatus;
        throw IOThreadStageError{};
    }

    // The derived values come first because the device exchanges below depend on them.
    // Calibration, matrix and gamma then run in that order, and the first sheet reuses all of it:
    // Sheet resends window, tuning and gamma from the second sheet on.
    void SetUp() {
        stage_ = kStageJobSetUp;
        // Seeds lastWindow_ so that a continuous scan, which may resend the window at a page mark
        // before SendSheetWindow has ever run, has a valid one to send.
        memcpy(lastWindow_.byRaw, job_.byJobWindow, kWindowSize);
        // A message left here would go out with the first data packet, since WriteData takes
        // whatever is waiting.
        job_.dwIoThreadMessageLong = 0;
        // Packets sent before the first media check carry this value, and a continuous scan stops
        // after a round if its lowest bit is clear.
        job_.Io.bIOThreadADFStatus = job_.bLastADFStatus;
        SCANPARAMETER_UNION device{};
        scanner_->GetNewScanParameter(&device);
        dev_ = device.Ver200;
        deviceUnion_ = device;
        inquiry_ = scanner_->Inquiry();
        format_ = TransferFormat(dev_.ScanMode);
        // The product is formed in 64 bits so that a wide line cannot overflow before the
        // division. With 24 bits and 2550 pixels a line has 61200 / 8 = 7650 bytes.
        lineBytes_ = static_cast<uint32_t>(uint64_t{dev_.BitsPerPixel} * dev_.PixelNum / 8);
        delivery_ = DeliveryOf(dev_.ScanMethod, scanner_->GetDuplexMode());
        // Decides whether a packet reports the count the device returned or the block size asked
        // for. Interleaved modes 2 and 3 report the returned count, mode 1 does not, Simplex
        // depends on the feature, and the other deliveries report the block size.
        fullBlock_ = delivery_ == Delivery::Interleaved
                         ? scanner_->GetDuplexMode() != 1
                         : delivery_ == Delivery::Simplex && Feature(kFeatureSimplexFullBlocks);
        // Formats 0 to 2 and those from 8 up are raw. Page sizes are counted down for raw formats
        // only, as a compressed page has no size known beforehand.
        raw_ = format_ < 3 || format_ > 7;
        deformed_ = scanner_->blImageMayDeform;
        adf_ = IsAdf(dev_.ScanMethod);
        pageMode_ = (dev_.CtrlMode & 0x1) != 0;
        const bool perSide = delivery_ != Delivery::Simplex && delivery_ != Delivery::AlternateSheets;
        // Turns a page limit into a sheet limit, rounding up where one device sheet yields both
        // sides: 5 pages become (5 + 1) / 2 = 3 sheets. In Simplex and alternate-sheet delivery
        // each side is its own device sheet, so 5 stays 5. Zero stays zero and means no limit.
        pageLimit_ = perSide && dev_.JobPages != 0 ? (dev_.JobPages + 1) / 2 : dev_.JobPages;
        forwardMultiFeed_ = !job_.blContinuousScan && Feature(kFeatureForwardMultiFeed);
        front_ = job_.Buffers.pIOBuffer;
        rear_ = job_.Buffers.pIOBufferRear;
        // These two methods read into the rear buffer although the delivery is Simplex. Their
        // packets still go to the front pipe, because SidePipe looks at the delivery and not at
        // the buffer.
        if (delivery_ == Delivery::Simplex && (dev_.ScanMethod == 5 || dev_.ScanMethod == 12)) {
            target_ = rear_;
        } else {
            target_ = front_;
        }
        frontPipe_ = job_.Pipes.Slot[kIOPipe];
        rearPipe_ = job_.Pipes.Slot[kIOPipeRear];
        const bool jpeg = IsJpegFormat(format_);
        // Background lines need a feeder, a non-zero line count and, on a device with the JPEG
        // feature, a format other than JPEG. Format 4 on such a device gets none; format 1 does.
        // The feature below decides whether this happens before the tables and calibration or
        // after the gamma table.
        const bool backgroundAllowed =
            adf_ && dev_.byBackgroundLines != 0 && (!Feature(kFeatureDeviceJpeg) || !jpeg);
        if (backgroundAllowed && Feature(kFeatureBackgroundBeforeWindow)) {
            DbgPrintf(1, "IOThread: ScanBackground");
            ScanBackgroundToBuffer(item_);
        }
        if (adf_ && (inquiry_[91] & 0x3) != 0) SendScanLengthTuning();
        if (jpeg) ExchangeJpegTables();
        // The parameter union is kept as a member because the same calibration call may be
        // repeated for later sheets and at continuous page marks.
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
        // With the flag set this early, WaitsForCaller finds it set after the first sheet and
        // waits there already. Were it clear, the first call would merely set it and let the next
        // sheet start.
        if (pageMode_ && Feature(kFeaturePageMode)) SetFirstSheetPassed();
    }

    void SetFirstSheetPassed() {
        LockHvMutex(&item_->mutexPageMode);
        job_.blFirstSheetPassed = true;
        UnlockHvMutex(&item_->mutexPageMode);
    }

    // Two 10-byte blocks: bottom and right lengths, then top and left.
    void SendScanLengthTuning() {
        // The low two capability bits tell which value of a pair the device takes: bit 0 the
        // first, bit 1 the second. A value that is not supported stays zero in the block, though
        // the block is still sent.
        const uint8_t capability = inquiry_[91];
        const uint16_t pairs[2][2] = {{dev_.TuneScanLengthBottom, dev_.TuneScanLengthRight},
                                      {dev_.TuneScanLengthTop, dev_.TuneScanLengthLeft}};
        const uint16_t types[2] = {kDataTypeTuneBottomRight, kDataTypeTuneTopLeft};
        for (int i = 0; i < 2; ++i) {
            uint8_t block[10] = {0, 0, 1, 10};
            const uint16_t first = pairs[i][0], second = pairs[i][1];
            uint16_t flags = 0;
            // Each length keeps its direction in the top bit and its amount in the low 15 bits.
            // Both are split here, so 0x8005 sends the amount 5 and sets flag bit 0.
            if ((capability & 0x1) != 0) {
                flags |= first >> 15;
                WriteBE16(block + 6, first & 0x7FFF);
            }
            if ((capability & 0x2) != 0) {
                // The second flag is relative: it says that the top bits of the pair differ, not
                // what the second one is. With 0x8005 and 0x0003 the flags are 3; with 0x8005 and
                // 0x8003 they are 1.
                if ((first >> 15) != (second >> 15)) flags |= 0x2;
                WriteBE16(block + 8, second & 0x7FFF);
            }
            WriteBE16(block + 4, flags);
            if (!io_->Send(block, sizeof block, types[i])) Throw();
        }
    }

    // Compression 0x84 sends the caller's tables to the device, and other values read the device's
    // own. Either way the 128 bytes after the 4-byte header end up in jpegTables_, from where
    // WriteImageInformation passes them on as two halves of 64.
    void ExchangeJpegTables() {
        uint8_t block[kJpegTablesBlock] = {};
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

    // Packets ------------------------------------------------------------------------------------

    PipePacketHeader Packet(uint32_t type) {
        PipePacketHeader header = MakePipePacket(type);
        header.bADFStatus = job_.Io.bIOThreadADFStatus;
        return header;
    }

    // Reading also clears, so a message travels with one packet and is not repeated. Whatever no
    // data packet has taken by the end of the sheet goes into the sheet-end packet.
    int32_t TakeMessage() {
        const int32_t message = job_.dwIoThreadMessageLong;
        job_.dwIoThreadMessageLong = 0;
        return message;
    }

    // A pipe may be absent for a job, and packets for it are dropped here so that callers need not
    // test.
    void Write(CExtPipe* pipe, const PipePacketHeader& header, const void* payload) {
        if (pipe != nullptr) WritePipePacket(pipe, header, payload);
    }

    // size is the number of payload bytes, while effective says how many of them count as image
    // data. A packet of size 0 is still written, since its last-packet flag matters. rearDump
    // affects nothing but the choice of debug file.
    void WriteData(CExtPipe* pipe, const uint8_t* data, uint32_t size, uint32_t effective, bool last,
                   bool rearDump = false) {
        PipePacketHeader header = Packet(kPacketImageData);
        header.dwSize = size;
        header.dwEffectiveSize = effective;
        header.blLastImagePacket = last;
        header.lMessageStatusLong = TakeMessage();
        Write(pipe, header, data);
        Dump(rearDump ? dumpRear_ : dumpFront_, data, size);
    }

    // Rear bytes that travel without a header beside each front data packet.
    void WriteHeaderless(const uint8_t* data, uint32_t size) {
        // Each caller first writes a front packet of the same size, which is the one place where
        // the length of these rear bytes is stated. The two calls have to stay paired and in this
        // order of sizes.
        if (rearPipe_ != nullptr && size != 0) rearPipe_->Write(size, data);
        Dump(dumpRear_, data, size);
    }

    void WriteError(CExtPipe* pipe, int32_t status, bool jobFinished = false) {
        PipePacketHeader header = MakePipeErrorPacket(status, job_.Io.bIOThreadADFStatus);
        header.blJobFinished = jobFinished;
        Write(pipe, header, nullptr);
    }

    // The values are those the device object holds at the moment the page ends, so this has to be
    // called before another read or window changes them. For a job without JPEG the tables are all
    // zero.
    void WriteImageInformation(CExtPipe* pipe) {
        PipeImageInformation info{};
        info.Width = io_->dwImageWidth;
        info.Height = io_->dwImageHeight;
        info.ImageSize = io_->dwImageSize;
        info.JpegRestartInterval = io_->wImageJPEGDRI;
        info.BytesPerLine = io_->m_dwSenseValue33;
        info.ScanModeBits = io_->dwImageScanMode;
        memcpy(info.LumaTable, jpegTables_, 64);
        memcpy(info.ChromaTable, jpegTables_ + 64, 64);
        PipePacketHeader header = Packet(kPacketImageInfo);
        header.dwSize = sizeof info;
        Write(pipe, header, &info);
    }

    // The page count of the pipe rises with each page-end packet, so sending a second one for the
    // same page would put the count out of step.
    void WritePageEnd(CExtPipe* pipe, uint32_t type, int32_t message = 0) {
        PipePacketHeader header = Packet(type);
        header.lMessageStatusLong = message;
        Write(pipe, header, nullptr);
        if (pipe != nullptr) pipe->IncreasePageCount();
    }

    // The pipes that also get the closing packets of a sheet.
    bool RearHasPackets() const {
        // In TwoBuffers delivery the rear pipe carries bare bytes without headers, and a packet
        // header written there would be taken into the image stream. Hence it is left out.
        return delivery_ == Delivery::EofParts || delivery_ == Delivery::AlternateBlocks;
    }

    // Debug dumps ----------------------------------------------------------------------------------

    bool Dumping() const { return gdwDebugLevel > 2; }

    void Dump(const char* name, const uint8_t* data, uint32_t size) {
        if (Dumping() && name[0] != '\0' && data != nullptr && size != 0)
            AppendDebugRawFile(name, data, size);
    }

    void NameDumps() {
        if (!Dumping()) return;
        char serial[128];
        FilterSerialForFileName(item_->DeviceInformation.szDeviceSerial, serial, sizeof serial);
        // For formats 8 to 10 two sheets in a row belong together, and the even one gets the
        // marked file name.
        const bool iruv = format_ >= 8 && format_ <= 10 && sheet_ % 2 == 0;
        snprintf(dumpFront_, sizeof dumpFront_, iruv ? "%s-IORawFront%03u_IRUV.raw" : "%s-IORawFront%03u.raw",
                 serial, sheet_);
        snprintf(dumpRear_, sizeof dumpRear_, iruv ? "%s-IORawRear%03u_IRUV.raw" : "%s-IORawRear%03u.raw",
                 serial, sheet_);
        // Dump appends, so a file of the same name from an earlier job would otherwise grow
        // instead of being replaced.
        DeleteDebugRawFile(dumpFront_);
        DeleteDebugRawFile(dumpRear_);
    }

    // Sheets -------------------------------------------------------------------------------------

    bool RearSheet() const { return delivery_ == Delivery::AlternateSheets && sheet_ % 2 == 0; }
    bool FrontSheetOfPair() const { return delivery_ == Delivery::AlternateSheets && sheet_ % 2 == 1; }

    // Clears what belongs to one sheet. pendingMedia_, failCode_ and the carry are left alone on
    // purpose of their use: they hand something from one sheet to the next or to Exception.
    void ResetSheet() {
        eop_ = eof_ = eos_ = blank_ = multifeed_ = skew_ = false;
        cancelled_ = hwCancel_ = ioError_ = readFailed_ = sheetFailed_ = pageClosed_ = false;
        part_ = 0;
        sideEnded_[0] = sideEnded_[1] = false;
        side_ = 0;
        reason_ = "?";
    }

    // A multiple feed or skew reported outside a read: with the job set to continue past it, kept
    // as the next message (true); else logged as the sheet's error.
    bool KeepAsMessage(int32_t code) {
        // Whatever is not a multiple feed is handled as skew, so callers have to make sure that
        // the code is one of the two before they call.
        const bool multiFeed = code == -ZEPH_MULTI_FEED;
        if (multiFeed ? job_.blContinueScanInMultiFeed : job_.blContinueScanInSkewError) {
            DbgPrintf(1, multiFeed ? "IOThread: set multi feed message" : "IOThread: set skew message");
            job_.dwIoThreadMessageLong = code;
            return true;
        }
        DbgPrintf(1, multiFeed ? "IOThread: treat multi feed as error" : "IOThread: treat skew as error");
        return false;
    }

    // Raises the error that CheckPaper stored after the sheet before, which has been closed
    // normally by then. It has to run after ResetSheet, which would wipe the cancelled_ and
    // reason_ set here; cancelled_ makes Exception report a read abort.
    void HandlePendingMedia() {
        const int32_t code = pendingMedia_;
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
        failCode_ = code;
        throw IOThreadStageError{};
    }

    void SendSheetWindow() {
        HV_WindowDataSet_VER2 window;
        memset(&window, 0, sizeof window);
        scanner_->GetWindowDescriptor(item_, &window);
        DbgPrintf(1, "Dump Window Descriptor");
        DbgDump(1, window.byRaw, kWindowSize);
        // For these formats the window alternates between sheets: even sheets have the four bytes
        // at offset 39 replaced, odd sheets keep theirs with two more bits set.
        if (Feature(kFeatureIrUvImageType) && format_ >= 8 && format_ <= 10) {
            if (sheet_ % 2 == 0) {
                WriteBE32(window.byRaw + 39, 0x02000400);
            } else {
                WriteBE32(window.byRaw + 39, ReadBE32(window.byRaw + 39) | 0x03000000);
            }
        }
        DbgPrintf(1, "IOThread:Set Window");
        if (!io_->SetWindow(window.byRaw, kWindowSize)) Throw();
        // Stored after the device has accepted the window, so a resend at a continuous page mark
        // repeats one that is known to work.
        lastWindow_ = window;
    }

    // The value used here has a counterpart in ReleaseLink, which returns 3 under the same flag.
    // Change the two together.
    void ReserveUnit() {
        if (job_.blStartedByStartRead) {
            DbgPrintf(1, "IOThread: Reserve Unit(3)");
            // This check fails without a device call, so the code is set directly; Throw alone
            // would report the last device status.
            if (item_->pImageBackFunc == nullptr) {
                failCode_ = -ZEPH_PARAMETER_CHECK_ERROR;
                throw IOThreadStageError{};
            }
            if (!io_->ReserveUnit(3)) Throw();
        } else {
            DbgPrintf(1, "IOThread: Reserve Unit(0)");
            if (!io_->ReserveUnit(0)) Throw();
        }
    }

    // One device sheet; false when the thread is to end without the end-of-sheet steps.
    bool Sheet() {
        stage_ = kStageSheetSetUp;
        ResetSheet();
        HandlePendingMedia();
        ++sheet_;
        NameDumps();
        DbgPrintf(1, "IOThread: Wait Pipe");
        // Holds back the next sheet while the reader of the front pipe is behind, which bounds the
        // data queued in it. The wait comes before the unit is reserved.
        if (frontPipe_ != nullptr && frontPipe_->IsHighUsage()) frontPipe_->WaitToLowUsage();
        if (!RearSheet()) {
            if (sheet_ >= 2) {
                // Two bits of this inquiry byte switch off the resending of the window and of the
                // gamma table. Recalibration sits inside the gamma branch and also tests the
                // window bit, so it needs both bits clear.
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
            ReserveUnit();
        }
        // A known raw page starts with its full size. Interleaved delivery doubles it, as one
        // stream holds both sides: 1,000,000 becomes 2,000,000. TwoBuffers does not, because each
        // read fills two buffers with a block each and counts it once.
        expected_ = kNotCounted;
        if (raw_ && !deformed_ && !RearSheet()) {
            expected_ = job_.Plan.i64FullImageSize;
            if (delivery_ == Delivery::Interleaved) expected_ *= 2;
        }
        // The carried bytes still lie in the read buffers, so they have to go out before ReadLoop
        // overwrites them, and after expected_ has been set, since they are subtracted from it.
        if (job_.blT5EOPStyleEnabled && carrySize_ != 0) WriteCarry();
        stage_ = kStageReading;
        ReadLoop();
        return EndOfSheet();
    }

    // The bytes after the last end-of-page mark open the next page.
    void WriteCarry() {
        DbgPrintf(1, "IOThread: T5 EOP Mark=> put last result in first block , from shift %d size %d",
                  static_cast<int>(carryShift_), static_cast<int>(carrySize_));
        // The carried bytes are part of the new page: with 1,000,000 expected and 40,000 carried,
        // 960,000 remain to be read. If the carry covers the whole page, the packet is marked as
        // the last one and ReadLoop returns without a read.
        expected_ -= carrySize_;
        DbgPrintf(1, "IOThread: Remain %lld bytes", static_cast<long long>(expected_));
        WriteData(frontPipe_, target_ + carryShift_, carrySize_, carrySize_, expected_ <= 0);
        if (delivery_ == Delivery::TwoBuffers) WriteHeaderless(rear_ + carryShift_, carrySize_);
        carrySize_ = carryShift_ = 0;
    }

    // Reading ------------------------------------------------------------------------------------

    // Reads are cut to the bytes still expected only on a page whose size is known: never on the rear
    // sheet of alternate-sheet duplex, which is not counted.
    bool Counted() const {
        // A continuous scan runs through many pages in one loop, so a count for one page would
        // stop it too early. In mode 6 the front part is counted and the rear part is read until
        // the device reports its end.
        return !job_.blContinuousScan && raw_ && !deformed_ && !RearSheet() &&
               (delivery_ != Delivery::EofParts || part_ % 2 == 0);
    }

    // The pipe of the side a block or page end belongs to.
    CExtPipe* SidePipe() const {
        // part_ and side_ pick the pipe only in the two deliveries that send packets to both. The
        // rear sheet of alternate-sheet duplex uses the front pipe like any other sheet.
        if (delivery_ == Delivery::EofParts) return part_ % 2 == 0 ? frontPipe_ : rearPipe_;
        if (delivery_ == Delivery::AlternateBlocks) return side_ == 0 ? frontPipe_ : rearPipe_;
        return frontPipe_;
    }

    bool DumpsRear() const {
        return (delivery_ == Delivery::EofParts && part_ % 2 == 1) ||
               (delivery_ == Delivery::AlternateBlocks && side_ == 1);
    }

    // Rounds a page's last block down to whole lines where lines are what the device sends.
    uint32_t WholeLines(uint32_t size) const {
        // With lines of 7650 bytes a last block of 20000 becomes 2 * 7650 = 15300. Compressed or
        // deformed images are left as they are, and so is a job whose line length came out as
        // zero, which would otherwise divide by zero.
        if (raw_ && (dev_.ScanMode & 0xFFFFFF) < 6 && !deformed_ && lineBytes_ != 0)
            return size / lineBytes_ * lineBytes_;
        return size;
    }

    // Classifies a refused read; false when it stays a failure.
    bool Classify(int32_t code) {
        // A true result makes ReadLoop clear the device status and act on the flags set here; a
        // false one turns the code into failCode_. Some cases set a flag and still return false,
        // because the error packet and EndOfSheet use it to choose the status they report.
        switch (code) {
            case HVSTATUS_BLANK_PAPER:
                DbgPrintf(1, "IOThread: Set BlankPaper as EOP");
                // A blank sheet ends like a normal page, and blank_ adds the blank-paper status to
                // its page-end packet.
                eop_ = blank_ = true;
                return true;
            case -ZEPH_MULTI_FEED:
                DbgPrintf(1, "IOThread: Get multi feed in read image");
                if (job_.blContinueScanInMultiFeed) {
                    // With forwarding, the multiple feed is remembered in multifeed_ and reported
                    // in the sheet-end packet. Without it, the code goes out as the message of the
                    // next data packet.
                    if (forwardMultiFeed_) {
                        DbgPrintf(1, "IOThread: Foward multifeed to release uit");
                        multifeed_ = true;
                    } else {
                        DbgPrintf(1, "IOThread: set multi feed message");
                        job_.dwIoThreadMessageLong = -ZEPH_MULTI_FEED;
                    }
                    // ReadImage has returned false although the block is usable; this flag makes
                    // ReadLoop write it like any good block.
                    goodRead_ = true;
                    return true;
                }
                if (forwardMultiFeed_) {
                    DbgPrintf(1, "IOThread: Foward multifeed status and virtual set EOP");
                    // The data of this read is dropped and the page closes with an empty last
                    // packet. This works because ReadLoop fills effective_ before it calls
                    // Classify. DecideEndOfJob then stops a feeder job for the multiple feed.
                    effective_ = 0;
                    multifeed_ = eop_ = true;
                    return true;
                }
                return false;
            case HVSTATUS_EOP_MULTI_FEED:
                DbgPrintf(1, "IOThread: Get EOP with multi feed in read image");
                // Set before the cases are told apart: even when the code stays a failure,
                // ReadLoop then reports it to the pipe as a plain multiple feed. Unlike the case
                // above, effective_ is kept, so the end of the page is not lost.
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
                // DecideEndOfJob still sees this flag after the loop and goes on to the next sheet
                // without a media check.
                eos_ = true;
                return true;
            case -ZEPH_SKEW_ERROR:
                DbgPrintf(1, "IOThread: Get skew error in read image");
                // Kept even if the job stops, so that EndOfSheet can give the sheet the skew
                // status.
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
                if (delivery_ == Delivery::Simplex) {
                    // Read by the page end on the caller's thread.
                    HvCriticalSectionLock lock(&item_->csPipeline);
                    job_.blEOFReceived = 1;
                }
                return true;
            default:
                return false;
        }
    }

    void WritePageEndOfSide(uint32_t type, int32_t message) {
        // The image information has to precede the page end that closes the page it describes.
        // pageClosed_ then keeps ClosingPackets from adding a second page end.
        WriteImageInformation(SidePipe());
        WritePageEnd(SidePipe(), type, message);
        pageClosed_ = true;
    }

    void EndOfPage() {
        DbgPrintf(1, "IOThread: Get EOP/EOS size=%d", static_cast<int>(effective_));
        // The rounding comes before both the packet and the carry, so the two agree on where this
        // page stops.
        effective_ = WholeLines(effective_);
        const bool sides = RearHasPackets();
        if (delivery_ == Delivery::AlternateBlocks) {
            sideEnded_[side_] = true;
            WriteData(SidePipe(), target_, effective_, effective_, sideEnded_[0] && sideEnded_[1],
                      DumpsRear());
        } else {
            WriteData(SidePipe(), target_, effective_, effective_, true, DumpsRear());
            // The front size is used for the rear bytes as well, since both buffers were filled by
            // the same read.
            if (delivery_ == Delivery::TwoBuffers) WriteHeaderless(rear_, effective_);
        }
        if (!job_.blContinuousScan) {
            // Where both sides have their own packets, end of scan is not announced in the page
            // end, because it would appear on one side's pipe alone.
            const uint32_t type = eos_ && !sides ? kPacketPageEndSession : kPacketPageEnd;
            WritePageEndOfSide(type, blank_ ? HVSTATUS_BLANK_PAPER : 0);
            if (delivery_ == Delivery::EofParts) {
                sideEnded_[part_ % 2] = true;
                ++part_;
            }
            if (!sides || (sideEnded_[0] && sideEnded_[1])) {
                // Zero is what makes StopAfterRound leave the loop, also for a page that was not
                // counted. With two sides it is set once both have ended, so the end of the first
                // side does not cut off the second.
                expected_ = 0;
                if (delivery_ == Delivery::EofParts) part_ = 0;
            }
        }
        if (job_.blT5EOPStyleEnabled) {
            // What follows the mark belongs to the next page. With a block of 65536 and 40000
            // effective bytes, 25536 bytes from offset 40000 are kept and WriteCarry sends them at
            // the start of the next sheet. The minimum keeps the unsigned difference from
            // wrapping.
            carrySize_ = block_ - std::min(effective_, block_);
            carryShift_ = effective_;
            DbgPrintf(1, "IOThread: T5 EOP Mark=> Shift from %d size %d", static_cast<int>(carryShift_),
                      static_cast<int>(carrySize_));
        }
        if (job_.blContinuousScan) ContinuousMark();
    }

    void EndOfFile() {
        const bool rearPart = delivery_ == Delivery::EofParts && part_ % 2 == 1;
        DbgPrintf(1, rearPart ? "IOThread: Get EOF(R) size=%d" : "IOThread: Get EOF(F) size=%d",
                  static_cast<int>(effective_));
        // Rounded as at a page mark, so a partial last line does not reach the pipe.
        effective_ = WholeLines(effective_);
        if (delivery_ == Delivery::EofParts)
            DbgPrintf(1, rearPart ? "IOThread: EOF duplex write data to (Rear) pipe."
                                  : "IOThread: EOF duplex write data to (Front) pipe.");
        WriteData(SidePipe(), target_, effective_, effective_, true, DumpsRear());
        if (delivery_ == Delivery::TwoBuffers) WriteHeaderless(rear_, effective_);
        // expected_ is left as it is, unlike at a page mark. If bytes are still expected, the loop
        // reads on, in mode 6 with the part for the other side.
        WritePageEndOfSide(kPacketPageEndEOF, 0);
        if (Dumping()) RenameEofDump(rearPart);
        // Raised last, because the pipe, the dump choice and the new file name above all depend on
        // the old part number.
        ++part_;
        effective_ = 0;
    }

    void RenameEofDump(bool rearPart) {
        char serial[128];
        FilterSerialForFileName(item_->DeviceInformation.szDeviceSerial, serial, sizeof serial);
        char from[kDbgPathSize * 2], to[kDbgPathSize * 2], name[kDbgPathSize];
        const char* current = rearPart ? dumpRear_ : dumpFront_;
        // The finished part moves to a name with its part number, which leaves the current name
        // free for the data of the next part of the same sheet.
        snprintf(name, sizeof name,
                 rearPart ? "%s-IORawRear%03u_EOF%03u.raw" : "%s-IORawFront%03u_EOF%03u.raw", serial, sheet_,
                 part_);
        snprintf(from, sizeof from, "%s%s", szSavePath, current);
        snprintf(to, sizeof to, "%s%s", szSavePath, name);
        rename(from, to);
    }

    void GoodRead() {
        // The whole block is written either way; the difference is in the effective size. If 65536
        // bytes were asked for and 50000 came, the packet says 50000 with fullBlock_ and 65536
        // without.
        const uint32_t effective = fullBlock_ ? effective_ : block_;
        // ReadLoop subtracts the block before it reads, so zero here means that this was the last
        // counted block of the page.
        WriteData(SidePipe(), target_, block_, effective, expected_ == 0, DumpsRear());
        if (delivery_ == Delivery::TwoBuffers) WriteHeaderless(rear_, block_);
        if (delivery_ == Delivery::AlternateBlocks) {
            if (!sideEnded_[0] && !sideEnded_[1]) side_ ^= 1;
        } else {
            DbgPrintf(1, "IOThread: get image OK");
        }
        // Data after a page end opens a page again, which then needs a page end of its own.
        pageClosed_ = false;
    }

    bool CancelRequested() {
        // Takes csPipeline itself, so it is called without that lock held.
        HvCriticalSectionLock lock(&item_->csPipeline);
        return item_->blCancelFlag;
    }

    uint32_t EndingSheet(uint32_t pages) const {
        // The caller counts pages, the thread counts device sheets, and each step rounds up. In
        // two-sided delivery page 7 lies on sheet 4; with format 10, where three sheets count as
        // one here, 4 becomes (4 + 2) / 3 = 2.
        if (delivery_ != Delivery::Simplex && delivery_ != Delivery::AlternateSheets) pages = (pages + 1) / 2;
        if (format_ == 10) {
            pages = (pages + 2) / 3;
        } else if (format_ == 8 || format_ == 9) {
            pages = (pages + 1) / 2;
        }
        return pages;
    }

    // True when the read loop stops after this round.
    bool StopAfterRound() {
        // The order of the tests matters. A cancel comes first, but without the feature it waits
        // until nothing more is expected, so the page is finished before the job stops.
        if (CancelRequested() && (expected_ == 0 || Feature(kFeatureCancelAtPageEnd))) {
            DbgPrintf(1, "IOThread: Remaining size=%lld *User Cancel", static_cast<long long>(expected_));
            cancelled_ = true;
            return true;
        }
        // The status was last updated at a page mark, or comes from the job start if no mark has
        // been seen yet.
        if (job_.blContinuousScan && (job_.Io.bIOThreadADFStatus & 0x1) == 0) {
            DbgPrintf(1, "IOThread: Continuous scan no paper");
            return true;
        }
        // Tested before a failed read, so an error on the last counted block ends the loop without
        // marking a cancel. readFailed_ stays set for DecideEndOfJob.
        if (expected_ == 0) {
            DbgPrintf(1, "IOThread: Remaining size=0");
            return true;
        }
        if (readFailed_) {
            // Both outcomes count as cancelled. ioError_ sets them apart later: after it
            // ClosingPackets adds no read-abort error.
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
            HvCriticalSectionLock lock(&item_->csPipeline);
            // Read and cleared under one lock, so a number stored by another holder of the lock
            // between the two steps cannot be wiped unread.
            ending = item_->dwAPEndingPage;
            item_->dwAPEndingPage = 0;
        }
        if (ending != 0 && EndingSheet(ending) == sheet_) {
            // With both sides in separate pipes, the sheet may end only between pairs, or the rear
            // pipe would lack its page.
            const bool sidePairDone = delivery_ == Delivery::EofParts ? part_ % 2 == 0
                                      : delivery_ == Delivery::AlternateBlocks
                                          ? sideEnded_[0] && sideEnded_[1]
                                          : true;
            if (sidePairDone) {
                DbgPrintf(1, "IOThread: AP end current scanning page (page %d)", static_cast<int>(ending));
                return true;
            }
        }
        return false;
    }

    void ReadLoop() {
        for (;;) {
            // These flags describe one read. multifeed_, skew_ and readFailed_ are left alone,
            // since the end of the sheet needs them.
            eop_ = eof_ = eos_ = blank_ = goodRead_ = false;
            block_ = job_.Plan.dwDefaultIOSize;
            if (Counted()) {
                // Reached without a read when the carried bytes already made up the whole page.
                if (expected_ <= 0) {
                    expected_ = 0;
                    DbgPrintf(1, "IOThread: Remaining size=0");
                    return;
                }
                // With a default of 65536 and 100000 bytes expected, the first read takes 65536
                // and leaves 34464, and the second takes exactly those and leaves 0. Subtracting
                // before the read lets GoodRead mark the final packet.
                block_ = static_cast<uint32_t>(std::min<int64_t>(block_, expected_));
                expected_ -= block_;
            }
            DbgPrintf(1, "IOThread: Read image %d Bytes remain %lld bytes", static_cast<int>(block_),
                      static_cast<long long>(expected_));
            uint32_t effective = 0;
            uint8_t* rear = delivery_ == Delivery::TwoBuffers ? rear_ : nullptr;
            const bool ok = io_->ReadImage(nullptr, target_, rear, block_, kDataTypeImage, &effective);
            // The buffers hold block_ bytes of this read, so a larger count from the device must
            // not reach the packet sizes.
            effective_ = std::min(effective, block_);
            bool good = ok;
            if (!ok) {
                const int32_t code = io_->m_lLongStatus;
                if (Classify(code)) {
                    // Clears a status that has been dealt with; otherwise a later Throw could
                    // report it as the cause of another failure.
                    io_->m_lLongStatus = 0;
                    good = goodRead_;
                } else {
                    readFailed_ = true;
                    failCode_ = code;
                }
            }
            // A page or scan mark comes before end of file, and both before the plain cases, so
            // one round closes at most one kind of end. A failed read writes an error packet and
            // no data.
            if (eop_ || eos_) {
                EndOfPage();
            } else if (eof_) {
                EndOfFile();
            } else if (readFailed_) {
                WriteError(SidePipe(), multifeed_ ? -ZEPH_MULTI_FEED : failCode_);
            } else if (good) {
                GoodRead();
            }
            if (StopAfterRound()) return;
        }
    }

    // A page mark inside a continuous scan: the next page follows in the same read loop.
    void ContinuousMark() {
        // On these devices the unit is given back at each page mark and reserved again at the end
        // of this method. A job that stops in between returns early and does not reserve again.
        if (Feature(kFeatureUncappedAdfRead) || Feature(kFeatureReleaseUnitPerPage)) {
            if (!io_->ReleaseUnit(0)) {
                stage_ = kStageContinuous;
                Throw();
            }
        }
        if (eop_) {
            DbgPrintf(1, "IOThread: Continuous scan media check ");
            uint8_t media[5] = {};
            const bool ok = io_->MediaCheck(media, sizeof media, 0);
            // Asked before the page-end packet is built, so that the packet already tells whether
            // more paper follows. Multiple feed and skew go on as messages if the job allows it;
            // other errors end the job.
            job_.Io.bIOThreadADFStatus = media[4];
            if (!ok) {
                const int32_t code = io_->m_lLongStatus;
                if (code == -ZEPH_MULTI_FEED && job_.blContinueScanInMultiFeed) {
                    DbgPrintf(1, "IOThread: Continuous scan get multi feed and continue");
                    job_.dwIoThreadMessageLong = code;
                } else if (code == -ZEPH_SKEW_ERROR && job_.blContinueScanInSkewError) {
                    DbgPrintf(1, "IOThread: Continuous scan get skew error and continue");
                    job_.dwIoThreadMessageLong = code;
                } else {
                    Throw();
                }
            }
        }
        WriteImageInformation(frontPipe_);
        WritePageEnd(frontPipe_, eos_ ? kPacketPageEndSession : kPacketPageEnd);
        pageClosed_ = true;
        // The rest of the block opens the next page; after the last sheet there is none.
        if ((job_.Io.bIOThreadADFStatus & 0x1) == 0) return;
        // With a block of 65536 and a mark after 40000 bytes, the remaining 25536 start the next
        // page. If the device reports real counts through fullBlock_, there is nothing behind the
        // mark to pass on.
        if (!fullBlock_ && block_ > effective_) {
            WriteData(frontPipe_, target_ + effective_, block_ - effective_, block_ - effective_, false);
            if (delivery_ == Delivery::TwoBuffers) WriteHeaderless(rear_ + effective_, block_ - effective_);
            // The next page now has data and needs closing, even if the scan stops right after
            // this.
            pageClosed_ = false;
        }
        DbgPrintf(1, "IOThread: Continuous scan in EOP/EOS Wait Pipe");
        if (frontPipe_ != nullptr) frontPipe_->WaitToLowUsage();
        // The sheet number goes on inside the loop, since Sheet is not entered again; the
        // ending-page test and the dump names depend on it.
        ++sheet_;
        NameDumps();
        if (Feature(kFeatureUncappedAdfRead) || Feature(kFeatureReleaseUnitPerPage)) {
            // The settings go out again in the order window, calibration, matrix, and before the
            // unit is reserved for the next page.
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

    // End of a sheet -------------------------------------------------------------------------------

    bool DecideEndOfJob() {
        // End of scan is tested before everything else and keeps the job going. After that a
        // refused multiple feed comes before a failed read, so it gets its own reason in the log.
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
        // A continuous job has handled its pages inside one read loop, so leaving that loop
        // normally ends the job.
        if (!job_.blContinuousScan) return false;
        reason_ = "Continuous scan end job";
        return true;
    }

    uint8_t ReleaseLink() const {
        // Matches the value given to ReserveUnit for such jobs. For others, 1 tells a device with
        // the cancel feature that the sheet was cancelled, and 0 is the plain release.
        if (job_.blStartedByStartRead) return 3;
        if (scanner_->GetFeature(kFeatureCancelAtPageEnd)) return cancelled_ || hwCancel_ ? 1 : 0;
        return 0;
    }

    void ReleaseAfterSheet() {
        const bool releasedAtMarks =
            job_.blContinuousScan && Feature(kFeatureUncappedAdfRead) && Feature(kFeatureReleaseUnitPerPage);
        const bool frontOfPair = scanner_->GetDuplexMode() == 5 && FrontSheetOfPair();
        // The unit stays reserved between the two sheets of a mode 5 pair and where page marks
        // have handled it. When the job ends it is released in every case, which is why
        // DecideEndOfJob has to run first.
        if ((releasedAtMarks || frontOfPair) && !endJob_) return;
        const uint8_t link = ReleaseLink();
        DbgPrintf(1, "IOThread: Release unit Control link = %d", link);
        if (io_->ReleaseUnit(link)) return;
        const int32_t code = io_->m_lLongStatus;
        if (code == -ZEPH_MULTI_FEED || code == -ZEPH_SKEW_ERROR) {
            const bool multiFeed = code == -ZEPH_MULTI_FEED;
            DbgPrintf(1, multiFeed ? "IOThread: Get multi feed in Release unit"
                                   : "IOThread: Get skew in Release unit");
            if (KeepAsMessage(code)) return;
            (multiFeed ? multifeed_ : skew_) = true;
        }
        sheetFailed_ = true;
        failCode_ = code;
    }

    void CheckPaper() {
        // After end of scan the next sheet is taken as present without asking. The front sheet of
        // a pair leaves the status as it was, as its rear sheet needs no new paper. Otherwise it
        // is 0 until the device answers.
        if (eos_) {
            job_.Io.bIOThreadADFStatus = 1;
        } else if (!FrontSheetOfPair()) {
            job_.Io.bIOThreadADFStatus = 0;
        }
        const bool check = Feature(kFeatureMediaCheckPerPage) || (!endJob_ && !eos_ && !FrontSheetOfPair());
        if (!check) return;
        uint8_t media[5] = {};
        const bool ok = io_->MediaCheck(media, sizeof media, 0);
        job_.Io.bIOThreadADFStatus = media[4];
        if (!ok) {
            DbgPrintf(1, "IOThread: Get error in Media Check and push error to next page.");
            // A failed check without a code would look like no error at all, so it becomes a
            // system error. A non-zero value also keeps EndOfSheet from ending the job for lack of
            // paper, and HandlePendingMedia raises it on the next sheet.
            pendingMedia_ = io_->m_lLongStatus != 0 ? io_->m_lLongStatus : -ZEPH_SYSTEM_ERROR;
        }
    }

    void ClosingPackets(CExtPipe* pipe, int32_t status, int32_t message) {
        // After an I/O error the pipe already has its error packet from ReadLoop, so none is added
        // here. The order is fixed: error, then the page end if one is missing, then the sheet
        // end.
        if (cancelled_ && !ioError_) WriteError(pipe, -ZEPH_READ_ABORT, endJob_);
        // Needed when a counted page ran out of expected bytes without a mark from the device.
        if (!pageClosed_) WritePageEnd(pipe, kPacketPageEnd);
        PipePacketHeader end = Packet(kPacketSheetEnd);
        end.lStatusLong = status;
        end.lMessageStatusLong = message;
        end.blJobFinished = endJob_;
        Write(pipe, end, nullptr);
    }

    bool EndOfSheet() {
        // The order matters: the release depends on endJob_ and can fail the sheet, the paper
        // check depends on both, and the packets are written last because they carry the final
        // endJob_.
        endJob_ = DecideEndOfJob();
        ReleaseAfterSheet();
        CheckPaper();
        if (sheetFailed_) {
            reason_ = "Have Error (After Release)";
            endJob_ = true;
        } else if (!endJob_ && pendingMedia_ == 0 && (job_.Io.bIOThreadADFStatus & 0x1) == 0) {
            reason_ = "No paper in ADF";
            endJob_ = true;
        }
        if (endJob_) DbgPrintf(1, "IOTHREAD: Do End Job , Reason=%s", reason_);
        // Taken after the release, which may itself have left a message.
        int32_t message = TakeMessage();
        int32_t status = 0;
        if (sheetFailed_) {
            // A failure reports one status, with multiple feed before skew before the stored code.
            // If the sheet did not fail, the same two conditions travel as a message with status
            // 0.
            status = multifeed_ && !job_.blContinueScanInMultiFeed ? -ZEPH_MULTI_FEED
                     : skew_ && !job_.blContinueScanInSkewError    ? -ZEPH_SKEW_ERROR
                                                                   : NonZero(failCode_);
        } else if (multifeed_ && job_.blContinueScanInMultiFeed) {
            message = -ZEPH_MULTI_FEED;
        } else if (skew_ && job_.blContinueScanInSkewError) {
            message = -ZEPH_SKEW_ERROR;
        }
        ClosingPackets(frontPipe_, status, message);
        if (RearHasPackets()) ClosingPackets(rearPipe_, status, message);
        if (endJob_) return false;
        return !WaitsForCaller() || WaitForCaller();
    }

    static int32_t NonZero(int32_t code) { return code != 0 ? code : -ZEPH_SYSTEM_ERROR; }

    bool WaitsForCaller() {
        if (!pageMode_ || !Feature(kFeaturePageMode)) return false;
        // Reads the old value and sets the flag in one locked step, so another thread under the
        // same mutex sees either the state before or after.
        LockHvMutex(&item_->mutexPageMode);
        const bool passed = job_.blFirstSheetPassed;
        job_.blFirstSheetPassed = true;
        UnlockHvMutex(&item_->mutexPageMode);
        if (!passed) return false;
        const uint32_t method = dev_.ScanMethod;
        // In alternate-sheet duplex the thread does not pause between front and rear, as the two
        // sheets make up one page turn for the caller.
        return method == 1 || method == 5 || (method == 4 && !FrontSheetOfPair());
    }

    // Page mode: the next sheet starts when the caller starts the next page; false when the job
    // was cancelled (or ended) meanwhile.
    bool WaitForCaller() {
        DbgPrintf(1, "IOTHREAD: waiting for StartScan");
        LockHvMutex(&item_->mutexPageMode);
        job_.blIOThreadWaiting = true;
        // The condition is tested in a loop because a wait may return without either flag being
        // set. The wait releases the mutex, which lets the caller change them.
        while (!job_.Io.blReleased && !job_.Io.blJobEnding)
            WaitHvCondition(&item_->condPageMode, &item_->mutexPageMode);
        // The release is used up here, so each one lets a single sheet start.
        job_.Io.blReleased = false;
        job_.blIOThreadWaiting = false;
        job_.blIOThreadWoken = true;
        const bool ending = job_.Io.blJobEnding;
        UnlockHvMutex(&item_->mutexPageMode);
        // The cancel flag has its own lock and is read after mutexPageMode is released, so the two
        // locks are not nested here.
        if (!ending && !CancelRequested()) return true;
        DbgPrintf(1, "IOTHREAD: Do End Job , Reason=(User/IoError) Cancel");
        // The closing packets of the sheet went out before the wait and said that the job goes on.
        // One more sheet end with the finished flag corrects that for the reader.
        PipePacketHeader end = MakePipePacket(kPacketSheetEnd);
        end.blJobFinished = 1;
        Write(frontPipe_, end, nullptr);
        if (RearHasPackets()) Write(rearPipe_, end, nullptr);
        return false;
    }

    // Exceptions ---------------------------------------------------------------------------------

    void ReadPageDescription() {
        uint8_t block[kPageDescriptionSize] = {};
        if (!io_->Read(block, sizeof block, kDataTypePageDescription)) {
            DbgPrintf(1, "IOTHREAD: page description not read");
            // On failure the last page record keeps the values it had.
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

    void Exception() {
        DbgPrintf(1, "IOTHREAD: Get Exception stage %d", stage_);
        // A cancel outranks the stored code, and a missing code becomes a system error, so the
        // reader never gets status 0 for an ended job.
        const int32_t status = cancelled_ ? -ZEPH_READ_ABORT : NonZero(failCode_);
        DbgPrintf(1, "IOTHREAD: Get Exception stage Scanning Withdraw paper");
        if (job_.blStartedByStartRead) {
            // The page description is read only if the unit was released. A failed release is not
            // reported, since the job is ending with an error already.
            if (io_->ReleaseUnit(3)) ReadPageDescription();
        } else {
            io_->ReleaseUnit(0);
        }
        CExtPipe* pipes[2] = {frontPipe_, RearHasPackets() ? rearPipe_ : nullptr};
        // Each pipe that takes packets gets error, page end and a sheet end with the finished
        // flag, so its reader sees a complete sequence whatever stage failed.
        for (CExtPipe* pipe : pipes) {
            if (pipe == nullptr) continue;
            WriteError(pipe, status);
            WritePageEnd(pipe, kPacketPageEnd);
            PipePacketHeader end = Packet(kPacketSheetEnd);
            end.blJobFinished = 1;
            Write(pipe, end, nullptr);
        }
        // Set-up may have thrown before either background step ran, so the event is set here
        // independent of the stage.
        SetBackgroundEvent(item_);
    }

    // Runs after the last packet, on the normal path and after an exception alike, so the flag
    // also means that nothing more will be written to the pipes.
    void Finish() {
        LockHvMutex(&item_->mutexPageMode);
        job_.blIOThreadFinished = true;
        UnlockHvMutex(&item_->mutexPageMode);
    }

    CScannerManagerScannerItem* item_;
    ScanJobRecord& job_;
    IoObject* io_;
    CScanner* scanner_;
    SCANPARAMETER_VER200 dev_{};
    SCANPARAMETER_UNION deviceUnion_{};
    // Points into data held by the scanner object and is not freed here.
    const uint8_t* inquiry_ = nullptr;
    uint32_t format_ = 0;
    uint32_t lineBytes_ = 0;
    Delivery delivery_ = Delivery::Simplex;
    bool fullBlock_ = false, raw_ = true, deformed_ = false, adf_ = false, pageMode_ = false;
    bool forwardMultiFeed_ = false;
    uint32_t pageLimit_ = 0;
    // The buffers belong to the job. target_ is one of the other two and receives the main data of
    // each read.
    uint8_t *front_ = nullptr, *rear_ = nullptr, *target_ = nullptr;
    CExtPipe *frontPipe_ = nullptr, *rearPipe_ = nullptr;
    uint8_t jpegTables_[128] = {};
    HV_WindowDataSet_VER2 lastWindow_{};  // the job start's, then each sheet's
    char dumpFront_[kDbgPathSize] = "";
    char dumpRear_[kDbgPathSize] = "";

    int stage_ = kStageJobSetUp;
    // Counted from 1 once the first sheet begins; in a continuous scan it also rises at page
    // marks.
    uint32_t sheet_ = 0;
    // In mode 6 an even part is the front and an odd one the rear. In other deliveries it numbers
    // the pieces ended by end of file.
    uint32_t part_ = 0;
    int side_ = 0;
    bool sideEnded_[2] = {};
    // Bytes still to come for the page, or kNotCounted. It is signed so that a carry larger than
    // the page gives a negative value instead of wrapping.
    int64_t expected_ = 0;
    uint32_t block_ = 0;
    // Bytes of the last read that count, at most block_ and cut to whole lines at the end of a
    // page.
    uint32_t effective_ = 0;
    bool eop_ = false, eof_ = false, eos_ = false, blank_ = false, goodRead_ = false;
    bool multifeed_ = false, skew_ = false;
    bool cancelled_ = false, hwCancel_ = false, ioError_ = false;
    bool readFailed_ = false, sheetFailed_ = false, pageClosed_ = false;
    bool endJob_ = false;
    const char* reason_ = "?";
    int32_t pendingMedia_ = 0;
    // Not cleared between sheets; a read failure overwrites it, while Throw fills it only if it is
    // still zero.
    int32_t failCode_ = 0;
    // Offset and length of the bytes behind the last page mark, valid until the next read into the
    // same buffers.
    uint32_t carryShift_ = 0, carrySize_ = 0;
};

}  // namespace

void* IOThread(void* item) {
    {
        // The inner block ends the life of the object before ExitHvThread, so its clean-up does
        // not depend on how the thread exit treats the stack.
        ReadingThread thread(static_cast<CScannerManagerScannerItem*>(item));
        thread.Run();
    }
    ExitHvThread();
}

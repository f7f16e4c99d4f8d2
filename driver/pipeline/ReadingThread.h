// The reading thread of a scan job: the per-job device set-up, then one loop per device sheet that
// moves raw blocks from the device into the IO pipes as packets and closes every page and sheet.
// Set-up and the sheet loop live in ReadingThread.cpp, the page and sheet ends in ReadingThreadEnds.cpp;
// what differs between the ways a device delivers the sides of a sheet is in SideDelivery.h.
#pragma once

#include <cstdint>
#include <memory>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/ScanJob.h"
#include "log/dbg.h"
#include "pipeline/SideDelivery.h"
#include "pipes/PipePacket.h"

class CExtPipe;
class IoObject;

namespace reading {

constexpr int64_t kNotCounted = 1234567;
// The bytes an uncounted page may bring when neither the window nor the plan bounds it.
constexpr uint64_t kUncountedPageCeiling = 0x8000000;
constexpr uint16_t kDataTypeTuneBottomRight = 0x95;
constexpr uint16_t kDataTypeTuneTopLeft = 0x96;
constexpr uint16_t kDataTypeJpegTables = 0x8B;
constexpr uint16_t kDataTypePageDescription = 0x43;
constexpr uint32_t kJpegTablesBlock = 132;
constexpr uint32_t kPageDescriptionSize = 36;

enum IOThreadStage { kStageJobSetUp = 0, kStageSheetSetUp = 1, kStageReading = 2, kStageContinuous = 3 };

// What a failing device step throws; the stage in force travels in the thread.
struct IOThreadStageError {};

class ReadingThread {
  public:
    explicit ReadingThread(CScannerManagerScannerItem* item);

    void Run();

  private:
    // Set-up (ReadingThread.cpp).
    bool Feature(DeviceFeature n) { return scanner_->GetFeature(n); }
    void Throw();
    void SetUp();
    void SetFirstSheetPassed();
    void SendScanLengthTuning();
    void ExchangeJpegTables();

    // Packets (ReadingThread.cpp).
    PipePacketHeader Packet(uint32_t type);
    int32_t TakeMessage();
    void Write(CExtPipe* pipe, const PipePacketHeader& header, const void* payload);
    void WriteData(CExtPipe* pipe, const uint8_t* data, uint32_t size, uint32_t effective, bool last,
                   bool rearDump = false);
    void WriteHeaderless(const uint8_t* data, uint32_t size);
    void WriteError(CExtPipe* pipe, int32_t status, bool jobFinished = false);
    void WriteImageInformation(CExtPipe* pipe);
    void WritePageEnd(CExtPipe* pipe, uint32_t type, int32_t message = 0);
    bool RearHasPackets() const;

    // Debug dumps (ReadingThread.cpp).
    bool Dumping() const { return gdwDebugLevel > 2; }
    void Dump(const char* name, const uint8_t* data, uint32_t size);
    void NameDumps();

    // Sheets and reading (ReadingThread.cpp).
    bool RearSheet() const { return delivery_->RearSheet(sheet_); }
    bool FrontSheetOfPair() const { return delivery_->FrontSheetOfPair(sheet_); }
    void ResetSheet();
    bool KeepAsMessage(int32_t code);
    void MediaCheckFailedAtPageEnd(int32_t code);
    void HandlePendingMedia();
    void SendSheetWindow();
    void ReserveUnit();
    bool Sheet();
    void WriteCarry();
    bool Counted() const;
    CExtPipe* SidePipe() const;
    bool DumpsRear() const;
    uint32_t WholeLines(uint32_t size) const;
    // The bytes of a page's last block to pass on: the valid ones and the padding the device sends
    // among them (duplex mode 3), which the splitter skips.
    uint32_t StoredBytes() const;
    bool Classify(int32_t code);
    // The status a refused read stands for: an empty feeder after image data of the sheet's page is
    // the loss of that sheet, a jam.
    int32_t FailureOfRead(int32_t code) const;
    void GoodRead();
    uint64_t UncountedPageLimit() const;
    bool PageTooLong(uint32_t bytes);
    bool CancelRequested();
    uint32_t EndingSheet(uint32_t pages) const;
    bool StopAfterRound();
    void ReadLoop();

    // Page and sheet ends (ReadingThreadEnds.cpp).
    void WritePageEndOfSide(uint32_t type, int32_t message);
    int32_t PageEndMessage() const;
    void EndOfPage();
    void EndOfFile();
    void RenameEofDump(bool rearPart);
    void ContinuousMark();
    bool DecideEndOfJob();
    uint8_t ReleaseLink() const;
    void ReleaseAfterSheet();
    void CheckPaper();
    void ClosingPackets(CExtPipe* pipe, int side, int32_t status, int32_t message);
    bool EndOfSheet();
    static int32_t NonZero(int32_t code) { return code != 0 ? code : -ZEPH_SYSTEM_ERROR; }
    bool WaitsForCaller();
    bool WaitForCaller();
    // A send-and-read job without a callback: the reservation is released and the job ends unread.
    bool EndWithoutImage();
    // A cancel before the next sheet is fed: the job ends there.
    bool EndCancelled();
    // A sheet end that finishes the job, on every pipe that carries packets.
    void WriteJobFinished();
    void ReadPageDescription();
    void Exception();
    void Finish();

    CScannerManagerScannerItem* item_;
    ScanJobRecord& job_;
    IoObject* io_;
    CScanner* scanner_;
    SCANPARAMETER_VER200 dev_{};
    SCANPARAMETER_UNION deviceUnion_{};
    const uint8_t* inquiry_ = nullptr;
    uint32_t format_ = 0;
    uint32_t lineBytes_ = 0;
    std::unique_ptr<SideDelivery> delivery_;  // made by the set-up
    bool fullBlock_ = false, raw_ = true, deformed_ = false, adf_ = false, pageMode_ = false;
    bool forwardMultiFeed_ = false;
    uint32_t pageLimit_ = 0;
    uint8_t *front_ = nullptr, *rear_ = nullptr, *target_ = nullptr;
    CExtPipe *frontPipe_ = nullptr, *rearPipe_ = nullptr;
    uint8_t jpegTables_[128] = {};
    HV_WindowDataSet_VER2 lastWindow_{};  // the job start's, then each sheet's
    char dumpFront_[kDbgPathSize] = "";
    char dumpRear_[kDbgPathSize] = "";

    int stage_ = kStageJobSetUp;
    uint32_t sheet_ = 0;
    int64_t expected_ = 0;
    uint32_t block_ = 0;
    uint32_t effective_ = 0;
    bool eop_ = false, eof_ = false, eos_ = false, blank_ = false, goodRead_ = false;
    bool multifeed_ = false, skew_ = false;
    bool cancelled_ = false, hwCancel_ = false, ioError_ = false;
    bool readFailed_ = false, sheetFailed_ = false;
    // The current page of each side has its page-end packet.
    bool pageClosed_[2] = {false, false};
    // Image data of the sheet's current page has come.
    bool pageData_ = false;
    bool endJob_ = false;
    const char* reason_ = "?";
    int32_t pendingMedia_ = 0;
    int32_t failCode_ = 0;
    uint32_t carryShift_ = 0, carrySize_ = 0;
    // Bytes each side's page has brought so far where the page is not counted, and their bound.
    uint64_t uncountedBytes_[2] = {0, 0};
    uint64_t uncountedLimit_ = 0;
};

}  // namespace reading

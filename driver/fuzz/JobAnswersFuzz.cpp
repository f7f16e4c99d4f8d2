/*
 * Drives one scan job through the HV entries while the fuzz input plays the USB device. The input
 * is split into job choices, an inquiry mask and an answer stream; AnswerPipes serves the last two
 * beneath a CUsbIO, which is listed with the manager and then opened by name. Pages arrive through
 * a callback on another thread, so the job loop and the callback meet in one shared PageWatch,
 * reset before each scan starts and waited on before it is stopped.
 */
#include "JobAnswersFuzz.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "AnswerPipes.h"
#include "HVInterface.h"
#include "device/CDeviceDescription.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "hv_scan_entries.h"
#include "log/dbg.h"
#include "transport/UsbIOLibUsb_10.h"

namespace {

constexpr DWORD kCtrl = 0x00015A5A;

// The inquiry of a duplex feeder that takes raw and device JPEG, with host-set JPEG tables and no
// non-volatile record.
void WorkingInquiry(uint8_t* q) {
    memset(q, 0, kAnswerInquirySize);
    q[2] = 2;
    q[3] = kAnswerInquirySize >> 8;
    q[4] = kAnswerInquirySize & 0xFF;
    const uint8_t at10[] = {0x01, 0x2c, 0, 0, 0, 0, 0, 0, 0, 0x09, 0xf6, 0, 0x10, 0x68};
    memcpy(q + 0x10, at10, sizeof at10);
    q[0x33] = 0x01;
    q[0x34] = 0xFF;
    q[0x35] = 0xFF;
    const uint8_t at36[] = {0x00, 0x14, 0x00, 0x30, 0x02, 0x58};
    memcpy(q + 0x36, at36, sizeof at36);
    const uint8_t at3a[] = {0x02, 0x58, 0x02, 0x58, 0x02, 0x58};
    // Writes 0x3A and 0x3B a second time with the values the previous block gave them, so a change
    // to either byte belongs in both arrays.
    memcpy(q + 0x3A, at3a, sizeof at3a);
    q[0x47] = 0x08;
    q[0x59] = 0x0a;
    q[0x5D] = 0x08;
}

// What the page callback saw of the page in work; the callback runs on the delivery thread.
class PageWatch {
  public:
    void Reset(long cancelAfter) {
        std::lock_guard<std::mutex> hold(lock_);
        bytes_ = 0;
        ended_ = false;
        cancelAfter_ = cancelAfter;
    }
    long Piece(const void* data, DWORD size, const STATUSLIST_VER200* list) {
        std::lock_guard<std::mutex> hold(lock_);
        if (data != nullptr && size != 0 && size != 0xFFFFFFFFu) {
            // The volatile read keeps the compiler from dropping the access, so a piece shorter
            // than its stated size can fault here.
            volatile uint8_t last = static_cast<const uint8_t*>(data)[size - 1];  // the piece is readable
            (void)last;
            bytes_ += size;
        }
        if (list != nullptr) {
            for (int64_t code : list->Status)
                if (code != 0) ended_ = true;
        }
        long answer = 0;
        // With cancelAfter_ 64, two pieces of 40 bytes bring bytes_ to 80 and the second is
        // answered 2; setting ended_ makes that answer come at most once per Reset.
        if (cancelAfter_ != 0 && bytes_ >= cancelAfter_ && !ended_) {
            answer = 2;
            ended_ = true;
        }
        if (ended_) endedSignal_.notify_all();
        return answer;
    }
    void WaitEnd() {
        std::unique_lock<std::mutex> hold(lock_);
        // The predicate covers an end signalled before the wait began.
        endedSignal_.wait(hold, [this] { return ended_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable endedSignal_;
    long bytes_ = 0;
    long cancelAfter_ = 0;
    bool ended_ = false;
};

PageWatch page;

long PageCallback(DWORD, void*, void* data, DWORD size, long, long, STATUSLIST_VER200* list) {
    return page.Piece(data, size, list);
}

bool DriverStarted() {
    DbgSetConfigurationPath("/nonexistent/Debug.conf");
    return HVInitializeDriver(kCtrl) == 0;
}

// The request of the job choice bytes.
SCANPARAMETER_VER200 Request(const uint8_t* choice) {
    const int colour = choice[2] & 1;
    // Low bits all set give the largest raster, 8 * 32 = 256 pixels by 64 lines; all clear give 8
    // by 1.
    SCANPARAMETER_VER200 p = HvRasterRequest(8u * (1 + (choice[0] & 31)), 1 + (choice[1] & 63), colour,
                                             (choice[2] >> 1) & 3);
    if (choice[2] & 0x08) p.ScanMethod = 4;
    if (choice[2] & 0x10) p.CtrlMode = 0x6;
    // Comes after the duplex line, so with both bits set ScanMethod ends as 0.
    if (choice[2] & 0x20) p.ScanMethod = 0;
    if (choice[2] & 0x40) {
        p.ScanMode = colour ? 0x05000004 : 0x06000002;
        p.Compression = 0x84;
    }
    // A flatbed does not scan continuously.
    if (p.ScanMethod == 0 && (p.CtrlMode & 0x4) != 0) p.CtrlMode = 0x2;
    return p;
}

// The pages of one job on the open device; the number that ended, -1 when the job did not start.
int RunJob(DWORD* handle, const uint8_t* choice) {
    SCANPARAMETER_VER200 p = Request(choice);
    if (HVSetParameter(kCtrl, handle, &p) != 0 || HVStartJob(kCtrl, handle) != 0) return -1;
    int pages = 0;
    const bool cancels = (choice[3] & 0x10) != 0;
    for (int sheet = 0; sheet <= (choice[3] & 3); ++sheet) {
        // Must precede HVStartScan: a later reset could wipe an end the callback has already
        // reported, and WaitEnd would then block for good.
        page.Reset(cancels ? 64 : 0);
        if (HVStartScan(kCtrl, handle, PageCallback, 0x1000) != 0) break;
        page.WaitEnd();
        ++pages;
        IMAGEINFORMATION_VER200 info;
        void* infoRef = &info;
        HVRequestImageInfo(kCtrl, handle, &infoRef);
        if (HVStopScan(kCtrl, handle, cancels ? 1 : 0) != 0) break;
    }
    HVStopJob(kCtrl, handle);
    return pages;
}

}  // namespace

int HvJobAnswersFuzzOne(const uint8_t* data, size_t size) {
    // The static starts the driver once per process; a failed start is remembered and makes later
    // calls return -1 too.
    static const bool started = DriverStarted();
    constexpr size_t kChoice = 4;
    if (!started || size < kChoice + kAnswerInquirySize) return -1;
    uint8_t inquiry[kAnswerInquirySize];
    WorkingInquiry(inquiry);
    for (size_t i = 0; i < kAnswerInquirySize; ++i) inquiry[i] ^= data[kChoice + i];
    const uint8_t* choice = data;
    const uint8_t duplexMode = (choice[3] >> 5) != 0 ? choice[3] >> 5 : 4;

    pManager->DeleteAllItem();
    auto* io = new CUsbIO();
    // AnswerPipes copies the inquiry but only points into the stream, so data has to outlive the
    // device.
    io->AttachDevice(std::make_unique<AnswerPipes>(CScannerManager::GetCtrlID(), inquiry,
                                                   data + kChoice + kAnswerInquirySize,
                                                   size - kChoice - kAnswerInquirySize, duplexMode),
                     false);
    CScanner* scanner = DeviceConfigurationArray[0].Create();
    HvDrvDeviceInformation record{};
    record.LinkType = kLinkTypeUsb;
    record.Description = DeviceConfigurationArray[0].Description;
    CScannerManagerScannerItem* item = pManager->AddListedItem(io, scanner, &record);
    // On null the transport and the scanner still belong to this function; otherwise they are left
    // to the manager's item.
    if (item == nullptr) {
        delete io;
        delete scanner;
        return -1;
    }
    char name[sizeof item->DeviceInformation.szDeviceName];
    memcpy(name, item->DeviceInformation.szDeviceName, sizeof name);
    int pages = -1;
    DWORD handle = 0;
    if (HVInitializeDevice(kCtrl, name, &handle) == 0) {
        void* ability = nullptr;
        if (HVGetDeviceAbility(kCtrl, &handle, &ability) == 0) HVMemFree(kCtrl, ability);
        HVDeviceStatus(kCtrl, &handle);
        pages = RunJob(&handle, choice);
        HVTerminateDevice(kCtrl, &handle);
    }
    pManager->DeleteAllItem();
    return pages;
}

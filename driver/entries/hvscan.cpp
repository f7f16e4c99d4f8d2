// The HV entries around a scan job and its pages.
#include "entries/hvscan.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "device/BuildRules.h"
#include "device/CLLDMemoryManager.h"
#include "device/CScanner.h"
#include "device/InquiryReader.h"
#include "entries/hvapi.h"
#include "job/GammaTables.h"
#include "job/ScanEngine.h"
#include "job/ScanJob.h"
#include "job/ScanParameterLog.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "pipeline/JobThreads.h"
#include "transport/IoObject.h"

namespace {

// Serves the caller's side of a scan job: its settings, its start and stop, its pages and the
// description of the last page. HVStartJob just resets state and has to come before
// HVSetHWProcess, whose settings it clears; the first HVStartScan starts the job through StartJob.
// Each started page has its own APReadThread, joined by HVStopScan or the next HVStartScan. In
// page mode a separate reading thread can wait between pages, and DecidePageModeRelease says when
// it may go on. During a job, settings equal to the stored ones are accepted and different ones
// refused as busy.
constexpr uint16_t kDataTypeHWImageProcess = 0x98;
constexpr uint32_t kUVIRAsIR = 0x8000007;
constexpr uint32_t kIRUV = 0x9000006;

const uint8_t* InquiryOf(const CScannerManagerScannerItem* item) {
    return item->pScanner->Inquiry();
}

// The caller's record dumped as far as it says it reaches, never past the record.
void DumpRecord(const void* record, WORD size, size_t recordSize) {
    // The smaller of the two sizes wins: for a record of 300 bytes, a Size of 1000 dumps 300 and a
    // Size of 40 dumps 40.
    DbgDump(1, record, static_cast<uint32_t>(std::min<size_t>(size, recordSize)));
}

// A caller's record of the supported version copied into its union.
template <typename Union, typename Record>
bool TransToUnion(Union* out, const Record* in) {
    if (in->Version != kRecordVersion) {
        DbgPrintf(1, "Not support version = %d", in->Version);
        return false;
    }
    // The full union is copied whatever the record's Size says, so the caller has to pass a record
    // of full length.
    memcpy(out->byRaw, in, sizeof out->byRaw);
    return true;
}

void LogHWProcess(const HWIMAGEPROCPARAMETER_VER200& h) {
    DbgPrintf(1, "======= Union version = %i =======", h.Version);
    const struct {
        const char* name;
        long value;
    } members[] = {
        {"AutoColor", h.AutoColor},
        {"BlurLevel", h.BlurLevel},
        {"SharpenLevel", h.SharpenLevel},
        {"RemoveBG", h.RemoveBG},
        {"BlankDetect", h.BlankDetect},
        {"Hori_MagSwitch", h.Hori_MagSwitch},
        {"Ver_MagSwitch", h.Ver_MagSwitch},
        {"WatermarkSwitch", h.WatermarkSwitch},
        {"ImageMode", h.ImageMode},
        {"AutoOrientation", h.AutoOrientation},
        {"CropDeskew", h.CropDeskew},
        {"CropDeskewMarginBottom", static_cast<int16_t>(h.CropDeskewMarginBottom)},
        {"CropDeskewMarginRight", static_cast<int16_t>(h.CropDeskewMarginRight)},
        {"CropDeskewMarginTop", static_cast<int16_t>(h.CropDeskewMarginTop)},
        {"CropDeskewMarginLeft", static_cast<int16_t>(h.CropDeskewMarginLeft)},
        {"Rotate", h.Rotate},
        {"ImageWidthResize", static_cast<long>(h.ImageWidthResize)},
        {"ImageHeightResize", static_cast<long>(h.ImageHeightResize)},
        {"CropBgPaddingR", h.CropBgPaddingR},
        {"CropBgPaddingG", h.CropBgPaddingG},
        {"CropBgPaddingB", h.CropBgPaddingB},
        {"EraseVerticalLine", h.EraseVerticalLine},
        {"Descreen", h.Descreen},
        {"ColorMatrix", h.ColorMatrix},
    };
    // ColorMatrix has to stay the last member of the table, because a build without it leaves it
    // out by counting one less.
    const size_t logged = HvBuild().hwProcessColorMatrix ? std::size(members) : std::size(members) - 1;
    for (size_t i = 0; i < logged; ++i)
        DbgPrintf(1, "AP.HWImageProcParam.%-23s= %li", members[i].name, members[i].value);
}

// Margins and padding colours are left out of the test. The answer picks the log text in
// HVSetHWProcess and nothing else, so a new switch has to be added here to be reported as on.
bool HWProcessTurnsOn(const HWIMAGEPROCPARAMETER_VER200& h) {
    return h.AutoColor || h.BlurLevel || h.SharpenLevel || h.RemoveBG || h.BlankDetect || h.Hori_MagSwitch ||
           h.Ver_MagSwitch || h.WatermarkSwitch || h.ImageMode || h.AutoOrientation || h.CropDeskew ||
           h.Rotate || h.ImageWidthResize || h.ImageHeightResize || h.EraseVerticalLine || h.Descreen ||
           (HvBuild().hwProcessColorMatrix && h.ColorMatrix);
}

// A true answer ends up in blImageMayDeform, which makes HVStartScan treat the page as one of
// variable length.
bool HWProcessMayDeform(const HWIMAGEPROCPARAMETER_VER200& h) {
    return h.AutoColor || h.AutoOrientation || h.CropDeskew || h.Rotate || h.ImageWidthResize ||
           h.ImageHeightResize;
}

// The delivery thread of the page, stopped and joined; safe when none runs.
void StopDelivery(CScannerManagerScannerItem* item) {
    // The request has to be up before the join, which waits for the thread to leave. It is taken
    // back once the thread is gone, ready for the next page.
    item->DeliveryStopRequest.Set(true);
    JoinHvThread(&item->Job.hAPReadThread);
    item->DeliveryStopRequest.Set(false);
}

// A page-mode job whose last page was stopped and that met no error: its reading thread reads on
// only to its next wait for a page.
bool BetweenPageModePages(CScannerManagerScannerItem* item) {
    const ScanJobRecord& job = item->Job;
    // A valid delivery thread handle means the last page has not been stopped yet, so the job is
    // not between pages.
    if (item->lStatusLong != 0 || !item->PageModeWait.WaitsForPages() || IsValidHvThread(&job.hAPReadThread))
        return false;
    // The flag is read under csPipeline. A cancelled job gets false here, which sends HVStopJob
    // through HVStopScan instead.
    HvCriticalSectionLock lock(&item->csPipeline);
    return !item->blCancelFlag;
}

}  // namespace

bool JobIsRunning(const CScannerManagerScannerItem* item) {
    return item->Job.blAPJobWorking != 0;
}

// Maps a single mode bit to a scan mode number. Several bits share one mode: 8, 16 and 32 give 2,
// and 128 gives 4. The value is not taken apart, so 0 or a combination such as 3 falls to the
// default, which logs it and gives 0, the same answer as for bit 1.
uint32_t ScanModeOfModeBits(uint32_t modeBits) {
    switch (modeBits) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 5;
        case 8:
        case 16:
        case 32:
            return 2;
        case 64:
        case 128:
        case 256:
        case 512:
            return 4;
        case 1024:
            return 6;
        case 2048:
            return 7;
        default:
            DbgPrintf(1, " FW return unknow mode =0x%08X", modeBits);
            return 0;
    }
}

// Says whether the waiting reading thread may go on for the page about to start. HVStartScan has
// to ask before it raises dwScanningPage, because the parity test at the end counts the pages
// started so far.
PageModeRelease DecidePageModeRelease(CScannerManagerScannerItem* item, const SCANPARAMETER_VER200& caller) {
    const ScanJobRecord& job = item->Job;
    // While the delivery still finishes a page cut by an end of file, the reader stays where it is.
    if (!PageMode(item, caller) || !Armed(item) || job.Read.blEOFCarry) return PageModeRelease::None;
    const bool duplex = caller.ScanMethod == 4;
    // Either of two marks is enough for an end of file; the second one is added under the lock
    // below.
    bool endOfFile = job.blEOFDuplexMode != 0;
    {
        HvCriticalSectionLock lock(&item->csPipeline);  // the reading thread marks the end of feed
        endOfFile = endOfFile || job.blEOFReceived != 0;
    }
    if (endOfFile) {
        // The second page of a duplex sheet needs no new feed.
        if (duplex && job.dwEOFPageCount % 2 == 1) return PageModeRelease::None;
        return PageModeRelease::AfterEndOfFile;
    }
    // When the second page of a duplex sheet is about to start the count is 1, so nothing is
    // released. Before the third page it is 2, and the next sheet may be read.
    if (duplex && job.dwScanningPage % 2 == 1) return PageModeRelease::None;
    return PageModeRelease::NextPage;
}

// Puts a table in device format into its slot of pGammaStore. Filter 0 together with head 0 stands
// for filters 1 to 3, while with head 1 or 2 it names slot 0 itself. A table equal to the stored
// one succeeds even during a job and marks no change.
long IntenalSetGamma(CScannerManagerScannerItem* item, const uint8_t* table, uint32_t size, int bits,
                     int filter, int head) {
    DbgPrintf(1, "=> IntenalSetGamma");
    DbgPrintf(1, " Size=%d   bits=%d   Filter=%d   head=%d", static_cast<int>(size), bits, filter, head);
    long result = 0;
    const uint32_t group = item->wGammaGroupSize;
    if (head < 0 || head > 2) {
        DbgPrintf(1, "Illegal head =%d", head);
        result = -ZEPH_PARAMETER_CHECK_ERROR;
    } else if (filter < 0 || filter > 3) {
        DbgPrintf(1, "Illegal Filter =%d", filter);
        result = -ZEPH_PARAMETER_CHECK_ERROR;
    } else if (item->pGammaStore == nullptr || size == 0 || size * 4 != group) {
        // A group holds four tables, for filters 0 to 3. A size that is not a quarter of the group
        // would put the slots in the wrong places.
        result = -ZEPH_PARAMETER_CHECK_ERROR;
    } else if (head == 0) {
        const int first = filter != 0 ? filter : 1;
        const int last = filter != 0 ? filter : 3;
        // Head 0 means both heads. The inner calls use head 1 or 2, so the recursion goes one
        // level deep. The first error ends both loops, and slots written before it keep their new
        // tables.
        for (int h = 1; h <= 2 && result == 0; ++h) {
            for (int f = first; f <= last && result == 0; ++f)
                result = IntenalSetGamma(item, table, size, bits, f, h);
        }
    } else {
        // With size 256 and group 1024, filter 2 of head 2 lies at 512 + 1024 = 1536.
        uint8_t* stored = item->pGammaStore + size_t{size} * static_cast<size_t>(filter) +
                          static_cast<size_t>(head - 1) * group;
        if (memcmp(stored, table, size) != 0) {
            if (JobIsRunning(item)) {
                DbgPrintf(1, "WARNING: GammaTable set different value in job");
                result = -ZEPH_SCANNER_BUSY;
            } else {
                memcpy(stored, table, size);
                item->blGammaTableChanged = 1;
            }
        }
    }
    DbgPrintf(1, "<= IntenalSetGamma");
    return result;
}

extern "C" {

HV_API long HVSetParameter(DWORD /*ctrlId*/, DWORD* handle, SCANPARAMETER_VER200* parameters) {
    EntryLog log("HVSetParameter", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (parameters == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    const bool running = JobIsRunning(item);
    std::optional<IoBracket> bracket;
    // During a job the call just compares settings and exchanges nothing with the device, so it
    // opens no bracket. Otherwise the optional keeps the bracket open until the function returns.
    if (!running) {
        bracket.emplace(item);
        if (!bracket->Started()) return log.result = LastStatusOf(item);
    }
    DbgPrintf(1, "======= User set parameter version = %i =======", parameters->Version);
    DumpRecord(parameters, parameters->Size, sizeof *parameters);
    SCANPARAMETER_UNION p;
    if (!TransToUnion(&p, parameters)) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    // Replaced before the comparison and the storing, so that a caller who repeats 0x8000007
    // during a job is compared in the same form, 0x9000006.
    if (p.Ver200.ScanMode == kUVIRAsIR) {
        p.Ver200.ScanMode = kIRUV;
        DbgPrintf(1, " Set UV+IR as IR+UV !!");
    }
    DbgPrintf(1, "======= Union version = %i =======", p.Ver200.Version);
    LogScanParameterMembers("AP.ScanParameter.", p.Ver200, true);
    if (running) {
        SCANPARAMETER_UNION stored;
        item->pScanner->GetAPScanParameter(&stored);
        // The comparison covers all raw bytes, so a repeat has to be exact, including bytes the
        // caller left unset.
        if (memcmp(stored.byRaw, p.byRaw, sizeof p.byRaw) == 0) {
            DbgPrintf(1, "AP transfer same scan parameter, we bypass it");
            return log.result = 0;
        }
        DbgPrintf(
            1,
            "WARNING: AP transfer different scan parameter, we afread it will make error in the next steps.");
        return log.result = -ZEPH_SCANNER_BUSY;
    }
    // Stored before the check because CheckScanParameter is given just the item and works from
    // what it holds.
    item->pScanner->SetAPScanParameter(&p);
    if (!CheckScanParameter(item)) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    return log.result = 0;
}

HV_API long HVSetGamma(DWORD /*ctrlId*/, DWORD* handle, BYTE* table, int size, int bits, int filter,
                       int head) {
    EntryLog log("HVSetGamma", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    DbgPrintf(1, " Size=%d   bits=%d   Filter=%d   head=%d", size, bits, filter, head);
    // The high half of inquiry byte 0x78 selects the table format: 0x1F gives 16-bit tables, 0x2F
    // gives 8-bit ones.
    const bool wide = (InquiryOf(item)[0x78] >> 4) == 1;
    const uint32_t deviceSize = wide ? kWideGammaSize : kNarrowGammaSize;
    // Refused before the cast, which would turn -1 into 4294967295.
    if (size < 0) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    // The nothrow form gives a null pointer when memory runs out, so the caller gets an error code
    // and no exception leaves the C entry.
    std::unique_ptr<uint8_t[]> converted(new (std::nothrow) uint8_t[deviceSize]);
    if (!converted) return log.result = -ZEPH_ALLOCATE_MEMORY_FAILED;
    const int32_t fit = ToDeviceGammaTable(table, static_cast<uint32_t>(size), wide, converted.get());
    if (fit != 0) return log.result = fit;
    DbgPrintf(1, " Transform *** Size=%d   bits=%d   Filter=%d   head=%d", static_cast<int>(deviceSize),
              wide ? 16 : 8, filter, head);
    // The device's size and width go on in place of the caller's, since the slots of the store are
    // laid out for the device's table size.
    return log.result = IntenalSetGamma(item, converted.get(), deviceSize, wide ? 16 : 8, filter, head);
}

HV_API long HVSetHWProcess(DWORD /*ctrlId*/, DWORD* handle, HWIMAGEPROCPARAMETER_VER200* block, int side) {
    EntryLog log("HVSetHWProcess", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    DbgPrintf(1, " Side=%d", side);
    // Side 0 stands for both sides, 1 and 2 for a single one. A scanner without blASIC refuses the
    // call.
    if (side < 0 || side > 2 || !item->blASIC || block == nullptr)
        return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    DbgPrintf(1, "======= User set HW process parameter version = %i =======", block->Version);
    DumpRecord(block, block->Size, sizeof *block);
    HWIMAGEPROCPARAMETER_UNION h;
    if (!TransToUnion(&h, block)) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    LogHWProcess(h.Ver200);
    CScanner* scanner = item->pScanner;
    if (JobIsRunning(item)) {
        bool same = true;
        for (int index = 0; index < 2; ++index) {
            // Side 1 is compared with index 0 and side 2 with index 1; for side 0 both stored
            // blocks have to match.
            if (side != 0 && side != index + 1) continue;
            HWIMAGEPROCPARAMETER_UNION stored;
            scanner->GetAPHWImageProcParm(&stored, index);
            same = same && memcmp(stored.byRaw, h.byRaw, sizeof h.byRaw) == 0;
        }
        if (same) {
            DbgPrintf(1, "AP transfer same HW image process parameter, we bypass it");
            return log.result = 0;
        }
        DbgPrintf(
            1,
            "WARNING: AP transfer different HW image process parameter, we afread it will make error in the "
            "next steps.");
        return log.result = -ZEPH_SCANNER_BUSY;
    }
    DbgPrintf(1, HWProcessTurnsOn(h.Ver200) ? " Turn on HW image process" : " Turn off HW image process");
    // Set for a block of zeros as well; HVStartJob puts it back to false.
    scanner->blHWImageProcessOn = true;
    scanner->SetAPHWImageProcParm(&h, side);
    // The mark is just raised here: a later block without such members leaves it set until
    // HVStartJob clears it.
    if (HWProcessMayDeform(h.Ver200)) {
        DbgPrintf(1, " May cause image deformed");
        scanner->blImageMayDeform = true;
    }
    return log.result = 0;
}

HV_API long HVStartJob(DWORD /*ctrlId*/, DWORD* handle) {
    DbgPrintf(1, "=>HVStartJob -------> HDevice = %d", handle != nullptr ? static_cast<int>(*handle) : -1);
    long result = 0;
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) {
        result = -ZEPH_NOT_FOUND_SCANNER;
    } else {
        ScanJobRecord& job = item->Job;
        // Page marks and tables of the previous job are dropped here, so this entry belongs before
        // the first page of a job and not between its pages.
        item->PageModeWait.ClearMarks();
        memset(item->byPageBookkeeping, 0, sizeof item->byPageBookkeeping);
        item->dwPageBookkeepingWord = 0;
        memset(item->byJobTable, 0xFF, sizeof item->byJobTable);
        job.blSendImage = 0;
        job.blStartedByStartRead = false;
        job.blNoCallback = false;
        // Without blASIC the entry succeeds with no exchange with the device.
        if (item->blASIC) {
            CScanner* scanner = item->pScanner;
            memset(&scanner->APHWImageProcParam[0], 0, sizeof scanner->APHWImageProcParam[0]);
            scanner->blHWImageProcessOn = false;
            scanner->blImageMayDeform = false;
            // The host's switches are already cleared when this block goes out, so they are off
            // even if the sending fails.
            uint8_t off[kHWBlockSize] = {0, 0, 0x64, 0x44};
            IoBracket bracket(item);
            if (!bracket.Started()) {
                result = LastStatusOf(item);
            } else if (!item->pIoObject->Send(off, sizeof off, kDataTypeHWImageProcess)) {
                RecordTransportStatus(item);
                result = LastStatusOf(item);
            }
        }
    }
    DbgPrintf(1, "<=HVStartJob out = %i", static_cast<int>(result));
    return result;
}

HV_API long HVStartScan(DWORD ctrlId, DWORD* handle, ImageBackFunc callback, long blockSize) {
    EntryLog log("HVStartScan", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    ScanJobRecord& job = item->Job;
    DbgPrintf(1, " block size = %d", static_cast<int>(blockSize));
    SCANPARAMETER_UNION stored;
    item->pScanner->GetAPScanParameter(&stored);
    const SCANPARAMETER_VER200& caller = stored.Ver200;
    // A page whose delivery was never stopped is stopped before the next one starts.
    StopDelivery(item);
    // A size of zero or less is stored as 0. When the block size is fixed, the caller's value is
    // ignored.
    if (!item->blBlockSizeFixed)
        item->dwDeliveryBlockSize = blockSize > 0 ? static_cast<uint32_t>(blockSize) : 0;
    // Changed after StopDelivery, so that the former page's thread cannot run with the new page's
    // callback.
    item->pImageBackFunc = callback;
    item->dwCallbackCtrlID = ctrlId;
    item->pCallbackHandle = handle;
    // The top byte of ScanMode: 0x9000006 gives 9, which lies outside 1 to 7 and leaves the
    // decision to the other two conditions.
    const uint32_t transfer = caller.ScanMode >> 24;
    job.blVariableLength =
        (caller.CtrlMode & 0x2) == 0 || (transfer >= 1 && transfer <= 7) || item->pScanner->blImageMayDeform;
    // Both kinds of release do the same and differ in their log line. The step comes before the
    // page count is raised, on which the decision depends.
    switch (DecidePageModeRelease(item, caller)) {
        case PageModeRelease::AfterEndOfFile:
            DbgPrintf(1, " (EOF)Page mode set event to let IOThread continue scan.");
            ReleasePageModeWait(item);
            break;
        case PageModeRelease::NextPage:
            DbgPrintf(1, " Page mode set event to let IOThread continue scan.");
            ReleasePageModeWait(item);
            break;
        case PageModeRelease::None:
            break;
    }
    // The first page starts the job and later ones find it running. After a failed start EndJob
    // cleans up, and the cleared counts let the next attempt begin with the right page parity.
    if (!JobIsRunning(item) && !StartJob(item)) {
        EndJob(item);
        job.dwScanningPage = job.dwEOFPageCount = 0;
        return log.result = LastStatusOf(item);
    }
    StartPage(item);
    ++job.dwScanningPage;
    DbgPrintf(1, " Start scan page %d", static_cast<int>(job.dwScanningPage));
    DbgPrintf(1, "Create AP read thread");
    item->DeliveryStopRequest.Set(false);
    unsigned long threadId = 0;
    if (!CreateHvThread(&job.hAPReadThread, APReadThread, item, &threadId)) {
        // Puts the handle into its invalid form, so that the next StopDelivery has no thread to
        // wait for.
        InitialInvalidHvThread(&job.hAPReadThread);
        return log.result = -ZEPH_SYSTEM_ERROR;
    }
    return log.result = 0;
}

HV_API long HVStopScan(DWORD /*ctrlId*/, DWORD* handle, long control) {
    EntryLog log("HVStopScan", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    ScanJobRecord& job = item->Job;
    DbgPrintf(1, " Ctrl = %ld", control);
    if (control == 1) DoCancel(item);
    StopDelivery(item);
    // The status that ended the page's delivery, as recorded then: the page and job end may clear it.
    const long deliveryStatus = job.Read.blDeliveryError ? LastStatusOf(item) : 0;
    // Read and cleared after the join, when the delivery thread can no longer set it.
    job.Read.blDeliveryError = false;
    // Cleared ahead of EndPage, so that a message found at the end belongs to this stop.
    job.Read.blStopScanHasMessage = 0;
    // The delivery is stopped even without a running job, and the error that ended it is still
    // returned.
    if (!JobIsRunning(item)) {
        DbgPrintf(1, " not in scanning state do nothing");
        return log.result = deliveryStatus;
    }
    // EndPage and EndJob give 0 for a failure, the reverse of the entries, where 0 is success.
    bool failed = EndPage(item) == 0;
    DbgPrintf(1, "  %d page end", static_cast<int>(job.dwScanningPage));
    // Asked again because the job may have ended with the page. EndJob runs just in that case;
    // otherwise the job stays open for the next page.
    if (!JobIsRunning(item)) {
        DbgPrintf(1, "Do End Job ");
        if (EndJob(item) == 0) failed = true;
    }
    // A failure of the page or job end outranks the status that ended the delivery.
    if (failed || job.Read.blStopScanHasMessage) return log.result = LastStatusOf(item);
    return log.result = deliveryStatus;
}

HV_API long HVStopJob(DWORD ctrlId, DWORD* handle) {
    DbgPrintf(1, "=>HVStopJob -------> HDevice = %d", handle != nullptr ? static_cast<int>(*handle) : -1);
    long result = 0;
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) {
        result = -ZEPH_NOT_FOUND_SCANNER;
    } else if (JobIsRunning(item)) {
        DbgPrintf(1, "HVStopJob have job stop");
        if (BetweenPageModePages(item)) {
            // Nothing is cancelled: the job end lets the sheet in the path be read to its end.
            DbgPrintf(1, "HVStopJob end job at the next page");
            result = EndJob(item) != 0 ? 0 : LastStatusOf(item);
        } else {
            // A job that already holds an error is not cancelled. HVStopScan is called with 0
            // because the cancel, where one is needed, has been done here.
            if (item->lStatusLong == 0) DoCancel(item);
            result = HVStopScan(ctrlId, handle, 0);
        }
    }
    // Runs even when no job was found, and a failure here replaces the result of the stop.
    if (item != nullptr && !StopImprinterForJob(item)) result = LastStatusOf(item);
    DbgPrintf(1, "<=HVStopJob out = %i", static_cast<int>(result));
    return result;
}

HV_API long HVRequestImageInfo(DWORD /*ctrlId*/, DWORD* handle, void** info) {
    EntryLog log("HVRequestImageInfo", handle);
    CScannerManagerScannerItem* item = ItemOfHandle(handle);
    if (item == nullptr) return log.result = -ZEPH_NOT_FOUND_SCANNER;
    if (info == nullptr) return log.result = -ZEPH_PARAMETER_CHECK_ERROR;
    // A null *info gets a new block from pMemManager. A block the caller brings must have room for
    // the whole record.
    if (*info == nullptr) {
        *info = pMemManager != nullptr ? pMemManager->NewMem(sizeof(IMAGEINFORMATION_VER200)) : nullptr;
        if (*info == nullptr) return log.result = -ZEPH_ALLOCATE_MEMORY_FAILED;
    }
    // This is the host's own description of the last page, so no bracket is opened for the device.
    const PageDescription& page = item->Job.Read.LastPage;
    IMAGEINFORMATION_VER200 record;
    // Members not set below reach the caller as 0 instead of leftover stack contents.
    memset(&record, 0, sizeof record);
    record.Version = kRecordVersion;
    record.Size = sizeof record;
    record.Width = page.Width;
    record.Height = page.Height;
    record.ImageSize = page.ImageSize;
    record.BytesPerLine = page.BytesPerLine;
    record.ScanMode = ScanModeOfModeBits(page.ScanModeBits);
    record.JPEGDRI = page.JpegRestartInterval;
    memcpy(*info, &record, sizeof record);
    DbgPrintf(1, "======= version = %i =======", record.Version);
    DbgPrintf(1, "ImageInformation.Size        = %i", record.Size);
    DbgPrintf(1, "ImageInformation.Width       = %i", static_cast<int>(record.Width));
    DbgPrintf(1, "ImageInformation.Height      = %i", static_cast<int>(record.Height));
    DbgPrintf(1, "ImageInformation.ImageSize   = %i", static_cast<int>(record.ImageSize));
    DbgPrintf(1, "ImageInformation.BytesPerLine= %i", static_cast<int>(record.BytesPerLine));
    DbgPrintf(1, "ImageInformation.ScanMode    = %i", static_cast<int>(record.ScanMode));
    DbgPrintf(1, "ImageInformation.JPEGDRI     = %i", record.JPEGDRI);
    return log.result = 0;
}

}  // extern "C"

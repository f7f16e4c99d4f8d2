// The exported scan job functions: the job bracket, the parameters and gamma tables, the batch
// limits, the page bracket, page reading and cancel.
#include <cstddef>
#include <cstring>

#include "ClassicInterface.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/entries/ClassicApi.h"
#include "driver-classic/entries/DeviceCall.h"
#include "driver-classic/entries/LibraryState.h"
#include "driver-classic/job/JobSteps.h"
#include "driver-classic/job/StatusWords.h"
#include "driver-classic/pipeline/BackgroundRaster.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/log/dbg.h"

using namespace classic;

namespace {

// Upper limits that SetBatchScanParameter applies: 536,870,912 for the cache size and 32 for the
// reference pages.
constexpr uint32_t kLargestCache = 0x20000000;
constexpr uint32_t kLargestReference = 32;

void LogScanParameter(const SCANPARAMETER& p) {
    DbgPrintf(1, "AP.ScanParameter.Left = %i", p.Left);
    DbgPrintf(1, "AP.ScanParameter.Top = %i", p.Top);
    DbgPrintf(1, "AP.ScanParameter.Width = %i", p.Width);
    DbgPrintf(1, "AP.ScanParameter.Length = %i", p.Length);
    DbgPrintf(1, "AP.ScanParameter.PixelNum = %i", p.PixelNum);
    DbgPrintf(1, "AP.ScanParameter.LineNum = %i", p.LineNum);
    DbgPrintf(1, "AP.ScanParameter.ScanMode = %i", p.ScanMode);
    DbgPrintf(1, "AP.ScanParameter.ScanMethod = %i", p.ScanMethod);
    DbgPrintf(1, "AP.ScanParameter.BitPerPixel = %i", p.BitsPerPixel);
    DbgPrintf(1, "AP.ScanParameter.ExtScanParam = 0x%X", p.ExtScanParam);
    DbgPrintf(1, "AP.ScanParameter.XRes = %i", p.XRes);
    DbgPrintf(1, "AP.ScanParameter.YRes = %i", p.YRes);
    DbgPrintf(1, "AP.ScanParameter.byTotalpages = %i", p.byTotalpages);
    DbgPrintf(1, "AP.ScanParameter.ExtScanParam2 = 0x%0X", p.ExtScanParam2);
    DbgPrintf(1, "AP.ScanParameter.EnableBatchScan = %i", p.EnableBatchScan);
}

void LogBatch(const char* who, const BatchScanParameter& b) {
    DbgPrintf(1, " %s.dwReferencePageCount=%d", who, b.dwReferencePageCount);
    DbgPrintf(1, " %s.dwMaximumCachePage=%d", who, b.dwMaximumCachePage);
    DbgPrintf(1, " %s.dwMaximumCacheSize=%d", who, b.dwMaximumCacheSize);
    DbgPrintf(1, " %s.dwMaximumCacheSizeHighDWORD=%d", who, b.dwMaximumCacheSizeHighDWORD);
}

}  // namespace

CLASSIC_API CL_BOOL StartScanJob(void) {
    DbgPrintf(1, "=>StartScanJob");
    // Only resets the state of a new job. The job itself is opened by StartJob, from the first
    // StartScan or from GetBackgroundRaster.
    blHadSendScanParameter = false;
    blHadSendGammaTable = false;
    memset(&gFirmwareScanParameter, 0, sizeof gFirmwareScanParameter);
    gScanning.ClearSkew();
    DbgPrintf(1, "<=StartScanJob out = %i", 1);
    return 1;
}

CLASSIC_API CL_BOOL SetScanParameter(SCANPARAMETER* p) {
    DbgPrintf(1, "=> SetScanParameter");
    bool result = true;
    // While a job is open the new values are not taken over: they are only compared with the
    // stored ones and logged, and the call succeeds.
    if (blAPJobWorking) {
        LogScanParameter(*p);
        if (memcmp(p, &gSaveScanParameter, sizeof *p) == 0)
            DbgPrintf(1, "AP transfer same scan parameter, we bypass it");
        else
            DbgPrintf(1,
                      "WARNING: AP transfer different scan parameter, we afread it will make error in the "
                      "next steps.");
    } else if (pIo == nullptr) {
        SetStatusWords(HV_SCANNER_NOT_CONNECTED, ZEPH_NOT_FOUND_SCANNER);
        result = false;
    } else {
        // The light check runs only once the lock has been obtained. If either fails, the status
        // words come from the device object and the parameters are neither stored nor checked.
        result = pIo->IoLockStart() && DoLightCheck(*pIo);
        if (!result) {
            SetStatusWordsFrom(*pIo);
        } else {
            LogScanParameter(*p);
            memcpy(&gSaveScanParameter, p, sizeof *p);
            // CheckScanParameter returns null for an acceptable set and otherwise the reason,
            // which goes to the log only. The caller sees the general parameter error.
            if (const char* reason = CheckScanParameter(*p)) {
                DbgPrintf(1, "Check Scan Parameter error = %s", reason);
                SetStatusWords(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
                result = false;
            }
        }
        pIo->IoLockEnd();
    }
    DbgPrintf(1, "<= SetScanParameter ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL SetGammaTable(uint8_t* table, uint8_t colour, uint16_t /*size*/) {
    if (colour == 0 || colour == 0x10) {
        // Colour 0 stands for 1 to 3 and 0x10 for 0x11 to 0x13. The call goes one level deep, as
        // none of these values is itself a group.
        for (uint8_t k = 1; k <= 3; ++k) SetGammaTable(table, static_cast<uint8_t>(colour + k), 256);
        return 1;
    }
    const bool front = colour >= 1 && colour <= 3, rear = colour >= 0x11 && colour <= 0x13;
    if (!front && !rear) {
        DbgPrintf(1, "Illegal color =0x%x", colour);
        return 1;
    }
    // Front colours use tables 1 to 3, rear colours tables 5 to 7: 0x12 gives 2 + 4 = 6.
    const int index = front ? colour : (colour & 0x0F) + 4;
    if (blAPJobWorking) {
        if (memcmp(bGammaTable[index], table, kGammaTableSize) != 0)
            DbgPrintf(1, "WARNING: GammaTable set different value in job");
        return 1;
    }
    // Equal tables don't raise the changed flag. During a job even a different table is only
    // logged, so the tables stay fixed from the job's start to its end.
    if (memcmp(bGammaTable[index], table, kGammaTableSize) != 0) {
        blGammaTableChanged = true;
        memcpy(bGammaTable[index], table, kGammaTableSize);
        // A changed front table is also copied to the rear one: colour 2 writes tables 2 and 6. A
        // caller who wants different rear curves must therefore set them after the front ones.
        if (front) memcpy(bGammaTable[index + 4], table, kGammaTableSize);
    }
    return 1;
}

// Keeps the high byte of each little-endian 16-bit entry (byte 2i + 1 of entry i).
CLASSIC_API CL_BOOL SetGamma16BitTable(uint16_t* table, int colour) {
    DbgPrintf(1, "=> SetGamma16BitTable");
    const auto* bytes = reinterpret_cast<const uint8_t*>(table);
    // A local table is enough, because SetGammaTable compares and copies it before returning. An
    // entry 0xAB12 contributes 0xAB.
    uint8_t high[kGammaTableSize];
    for (int i = 0; i < kGammaTableSize; ++i) high[i] = bytes[2 * i + 1];
    const CL_BOOL result = SetGammaTable(high, static_cast<uint8_t>(colour), kGammaTableSize);
    DbgPrintf(1, "<= SetGamma16BitTable ret=%d", result);
    return result;
}

// The strip colour the reading thread sends; kept while a job is open.
CLASSIC_API CL_BOOL SwitchStrip(uint16_t colour) {
    DbgPrintf(1, "=> SwitchStrip colour=%d", colour);
    if (!blAPJobWorking)
        wStripColor = colour;
    else if (colour != wStripColor)
        DbgPrintf(1, "WARNING: AP set different switch Color");
    DbgPrintf(1, "<= SwitchStrip ret=%d", 1);
    return 1;
}

CLASSIC_API CL_BOOL SetSpeedMode(uint8_t mode) {
    DbgPrintf(1, "=> SetSpeedMode mode=%d", mode);
    // Without a selected scanner the mode is dropped, not kept for later, and the call still
    // returns 1.
    if (pScanner != nullptr) pScanner->SetQualityMode(mode != 0);
    DbgPrintf(1, "<= SetSpeedMode ret=%d", 1);
    return 1;
}

// Scan-length tuning of portion 0 to 3, sent by the reading thread; kept while a job is open.
CLASSIC_API uint32_t TuneScanLength(uint16_t direction, uint16_t line, uint8_t portion) {
    DbgPrintf(1, "=> TuneScanLength direction=%d line=%d portion=%d", direction, line, portion);
    // Guards the index into both four-element arrays. Portions from 4 up are ignored, and the
    // return value is 1 all the same.
    if (portion < 4) {
        if (!blAPJobWorking) {
            wTuneScanLength[portion] = line;
            wTuneScanDirection[portion] = direction;
        } else if (wTuneScanLength[portion] != line && wTuneScanDirection[portion] != direction) {
            DbgPrintf(1, "WARNING: AP set different value in job processing");
        }
    }
    DbgPrintf(1, "<= TuneScanLength ret=%d", 1);
    return 1;
}

// SEND 0x99: byte 0 the mode's low nibble, byte 1 bit 0 its bit 4.
CLASSIC_API CL_BOOL DoEjectPaperAfterScan(uint8_t mode) {
    DbgPrintf(1, "=> DoEjectPaperAfterScan mode=%d", mode);
    // Mode 0x1F is sent as 0F 01 and mode 0x10 as 00 01; bits 5 to 7 of the mode are dropped.
    uint8_t data[4] = {static_cast<uint8_t>(mode & 0x0F), static_cast<uint8_t>((mode >> 4) & 1), 0, 0};
    const bool result = RunOnDevice([&data](IoObject& io) { return io.Send(data, sizeof data, 0x99, 0); });
    DbgPrintf(1, "<= DoEjectPaperAfterScan ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL SetBatchScanParameter(BatchScanParameter* b) {
    if (b != nullptr) {
        LogBatch("User", *b);
        memcpy(&gBatchScanParameter, b, sizeof *b);
    } else {
        // A null pointer resets all batch limits to 0.
        memset(&gBatchScanParameter, 0, sizeof gBatchScanParameter);
    }
    BatchScanParameter& d = gBatchScanParameter;
    // The limits are applied to the driver's copy, so the caller's structure stays unchanged and
    // only the log shows the values in force. The high DWORD is cleared so that the low one alone
    // is the cache size, within the limit.
    if (d.dwMaximumCacheSize > kLargestCache) d.dwMaximumCacheSize = kLargestCache;
    d.dwMaximumCacheSizeHighDWORD = 0;
    if (d.dwReferencePageCount > kLargestReference) d.dwReferencePageCount = kLargestReference;
    LogBatch("Driver", d);
    return 1;
}

CLASSIC_API CL_BOOL StartScan(void) {
    DbgPrintf(1, "=> StartScan");
    DbgPrintf(1, "Thread Scanning=%d APjobWorking=%d", gPipes.threadStarted, blAPJobWorking);
    bool result = true;
    if (pIo == nullptr || pScanner == nullptr) {
        SetStatusWords(HV_SCANNER_NOT_CONNECTED, ZEPH_NOT_FOUND_SCANNER);
        result = false;
    } else if (!blAPJobWorking && !StartJob()) {
        // Reached when StartJob failed. EndJob cleans up and may set status words of its own, so
        // the ones that tell why the start failed are saved and put back.
        const uint32_t s = dwStatus, l = dwStatusLong;
        EndJob();
        SetStatusWords(s, l);
        result = false;
    } else {
        // StartJob is skipped if a job is already open, so the pages of one job share it and each
        // further StartScan only begins a page. The page number is raised after the page has been
        // started.
        StartPage();
        gScanning.SetPage(gScanning.Page() + 1);
        DbgPrintf(1, " Start scan pge %d", gScanning.Page());
    }
    DbgPrintf(1, "<= StartScan ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL StopScan(void) {
    DbgPrintf(1, "=> StopScan");
    // Cleared here and tested at the end, so that only a message raised during this call turns the
    // result into a failure.
    blStopScanHasMessage = false;
    bool result = true;
    if (!blAPJobWorking) {
        DbgPrintf(1, " not in scanning state do nothing");
    } else {
        // EndPage decides whether the job goes on, and shows it by blAPJobWorking. If the flag is
        // still set, the job stays open for the next StartScan; if not, EndJob finishes it here.
        result = EndPage();
        DbgPrintf(1, "  %d page end", gScanning.Page());
        if (!blAPJobWorking) {
            DbgPrintf(1, "Do End Job ");
            const uint32_t s = dwStatus, l = dwStatusLong;
            const bool ended = EndJob();
            // The first failure counts: if the page end failed, its saved status words are
            // restored over those of EndJob. Otherwise the result of EndJob is returned.
            if (result)
                result = ended;
            else
                SetStatusWords(s, l);
        }
    }
    if (blStopScanHasMessage) result = false;
    DbgPrintf(1, "<= StopScan ret=%d", result);
    return result;
}

CLASSIC_API void DoCancel(void) {
    DbgPrintf(1, "=> DoCancel");
    // Only passes the request on. Closing the page and the job is still up to StopScan or
    // EndScanJob.
    gScanning.Cancel();
}

CLASSIC_API CL_BOOL EndScanJob(void) {
    DbgPrintf(1, "=>EndScanJob");
    bool result = true;
    if (blAPJobWorking) {
        DbgPrintf(1, "EndScanJob have job stop");
        // Cancels only if no error is recorded yet. After an error the job is wound up without a
        // cancel request.
        if (dwStatusLong == 0) DoCancel();
        result = StopScan();
        // A job the page end kept open (more paper) ends here.
        if (blAPJobWorking) result = EndJob() && result;
    }
    DbgPrintf(1, "<=EndScanJob out = %i", result);
    return result;
}

CLASSIC_API CL_BOOL GetEOPStatus(uint8_t* status) {
    // The return value is the end-of-page state itself, not success or failure, so 0 simply means
    // that the page goes on. A null pointer is allowed.
    const bool eop = gRead.blEndOfPage;
    if (status != nullptr) *status = eop ? 1 : 0;
    return eop;
}

CLASSIC_API CL_BOOL GetBackgroundRaster(uint8_t* buffer, uint32_t size) {
    DbgPrintf(1, "=> GetBackgroundRaster");
    CL_BOOL result = 1;
    // Opens a job if there is none and leaves it open, so the next StartScan continues with it.
    if (!blAPJobWorking && !StartJob()) result = 0;
    if (result) gBackground.CopyOut(buffer, size, gRead.blScanFromMemory);
    DbgPrintf(1, "<= GetBackgroundRaster Ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL GetMicrData(T_MICR_DATA* record) {
    if (record == nullptr) return 1;
    // The caller's buffer pointer is saved first, and the record is copied only up to that field,
    // so the driver's own pointer never reaches the caller. The buffer must have room for
    // kMicrCharacters characters.
    uint8_t* characters = record->pMicrData;
    memcpy(record, &PageMicrData, offsetof(T_MICR_DATA, pMicrData));
    // A caller without a character buffer gets the record alone.
    if (characters != nullptr) memcpy(characters, bMicrDataBuffer, kMicrCharacters);
    DbgPrintf(1, "GetMicrData : T_MICR_DATA->RecordNo = %d", static_cast<int>(record->RecordNo));
    DbgPrintf(1, "GetMicrData : T_MICR_DATA->FontType = %d", static_cast<int>(record->FontType));
    return 1;
}

CLASSIC_API CL_BOOL GetADFStatus(uint8_t* status) {
    DbgPrintf(1, "=> GetADFStatus");
    // During a job no media check is sent; the caller gets the last known state.
    if (blAPJobWorking) {
        DbgPrintf(1, " Job is working, return last status= %x", bLastADFStatus);
        *status = bLastADFStatus;
        return 1;
    }
    // Reset before the check, so a failed command does not report the state of an earlier call.
    bLastADFStatus = 0;
    const bool result = RunOnDevice([](IoObject& io) { return io.MediaCheck(0, 1, &bLastADFStatus); });
    *status = bLastADFStatus;
    DbgPrintf(1, " media check return status= %x", bLastADFStatus);
    DbgPrintf(1, "<= GetADFStatus ret=%d", result);
    return result;
}

CLASSIC_API CL_BOOL ReadScanEx2(IO_STATUS2* s) {
    DbgPrintf(1, "ReadScanEx2: IOStatus2.dwSize=%d", s->dwSize);
    return ReadPage(s);
}

CLASSIC_API CL_BOOL ReadScan(uint8_t* /*unused*/, uint8_t* buffer, uint32_t count) {
    // Wraps the plain arguments in the larger record. The byte counts that come back in it are
    // dropped, so this caller learns only whether the read succeeded.
    IO_STATUS2 s;
    memset(&s, 0, sizeof s);
    s.dwSize = 87;
    s.pBuffer = buffer;
    s.dwBufferSize = count;
    return ReadScanEx2(&s);
}

CLASSIC_API CL_BOOL ReadScanEx(IO_STATUS* io) {
    // The whole buffer is filled before reading, so pBuffer must hold dwRequestedBytes bytes even
    // if less image data arrives.
    memset(io->pBuffer, 0xAA, io->dwRequestedBytes);
    IO_STATUS2 s;
    memset(&s, 0, sizeof s);
    s.dwSize = 87;
    s.pBuffer = io->pBuffer;
    s.dwBufferSize = io->dwRequestedBytes;
    s.dwFlags = gJob.blContinuousScan ? 0 : 0x10000000;
    const bool result = ReadScanEx2(&s);
    // Continuous delivery: the bytes placed, without a zero-filled tail.
    io->dwEffectiveBytes = gJob.blContinuousScan ? s.dwReturnSize : s.dwEffectiveSize;
    // Bytes per line: 24 bits by 2550 pixels give 7650. At 1 bit the division gives 318, dropping
    // the fraction. The zero test below covers parameters that were never set, and the line count
    // leaves out a partial last line: 76,600 / 7650 gives 10.
    const uint32_t line = uint32_t{gSaveScanParameter.BitsPerPixel} * gSaveScanParameter.PixelNum / 8;
    io->dwEffectiveLines = line == 0 ? 0 : io->dwEffectiveBytes / line;
    return result;
}

// The job start (device parameters, duplex and delivery modes, block and pipe sizes in bytes, the
// reading thread), the page start and end on the caller's side, and the job end.
#include <algorithm>
#include <cstring>
#include <new>

#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Nvm.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/JobSteps.h"
#include "driver-classic/job/StatusWords.h"
#include "driver-classic/job/StoredSettings.h"
#include "driver-classic/pipeline/BackgroundRaster.h"
#include "driver-classic/pipeline/ChainDump.h"
#include "driver-classic/pipeline/ClassicImageProcess.h"
#include "driver-classic/pipeline/IoPacket.h"
#include "driver-classic/pipeline/JfifWriter.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver-classic/transport/IoObject.h"
#include "driver/log/dbg.h"
#include "driver/pipes/CExtPipe.h"
#include "driver/pipes/PipeEnds.h"

namespace classic {

JobPipes gPipes;
ReadSide gRead;

namespace {

constexpr uint8_t kDataTypeNvmRead = 0x69;
constexpr uint64_t kDefaultHardLimit = 0x8000000;
constexpr uint64_t kLargestCache = 0x20000000;
constexpr uint64_t kOneMiB = 0x100000;
constexpr uint64_t kUnlimitedPage = 0x400000;
constexpr int64_t kLargestPage = 150000000000LL;
constexpr uint32_t kHeader = sizeof(IoPacketHeader);
// A continuous job's pipes hold this many lines per dpi (14 inches of the page).
constexpr uint32_t kContinuousLines = 14;

bool IsAdf(uint8_t method) {
    return method == 1 || method == 4 || method == 5;
}

bool Fail(uint32_t shortCode, uint32_t longCode) {
    DbgPrintf(1, "Get error code=%d", longCode);
    SetStatusWords(shortCode, longCode);
    return false;
}

bool FailIo() {
    DbgPrintf(1, "Get error code=%d", pIo->m_dwLongStatus);
    SetStatusWordsFrom(*pIo);
    return false;
}

// The build without the JPEG part has no decoding thread for a model that asks it.
bool NoJpegPart() {
    DbgPrintf(1, "StartJob: device JPEG decoding is not part of this build");
    return Fail(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
}

uint32_t Lines(const SCANPARAMETER& p) {
    return uint32_t{p.HiWordLineNum} << 16 | p.LineNum;
}

// Step 8: the quantisation tables of device JPEG, by resolution, components and sampling.
bool JpegTables() {
    const SCANPARAMETER& n = gNewScanParameter;
    const uint32_t x = n.XRes;
    const int level = x <= 100 ? 2 : x <= 300 ? 3 : x <= 500 ? 5 : x <= 600 ? 8 : 2;
    const int components = n.BitsPerPixel < 16 ? 1 : 3;
    const int sampling = n.ScanMode == 7 ? 3 : n.ScanMode == 8 ? 1 : 0;
    const int r = HVJFIFGetQuantTb(level, components, sampling, n.PixelNum, n.LineNum, bDQT_Y, bDQT_C);
    if (r == 1) return true;
    DbgPrintf(1, "HVJFIF Get Quantization Table return = %i", r);
    return Fail(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
}

// Step 10: the duplex decision.
bool DecideDuplex() {
    const SCANPARAMETER& n = gNewScanParameter;
    JobSettings& j = gJob;
    if (n.ScanMethod != 4 && n.ScanMethod != 13) return true;
    j.DuplexModeThisJob = pScanner->GetDuplexMode(&n);
    if (j.blScanJpegModes && j.blContinuousScan)
        return Fail(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
    switch (j.DuplexModeThisJob) {
        case 0:
            j.blDuplex = true;
            break;
        case 1:
        case 2:
        case 3: {
            // One interleaved stream that the processing thread splits into the two sides.
            j.blDuplex = true;
            uint8_t inLines = 0;
            uint32_t interlace = 0;
            pScanner->GetDeMuxDuplexInformation(&inLines, &interlace);
            const uint32_t bytesPerLine = uint32_t{n.BitsPerPixel} * n.PixelNum / 8;
            j.dwDeDuplexInterlaceSize = inLines != 0 ? interlace * bytesPerLine : interlace;
            if (j.dwDeDuplexInterlaceSize == 0)
                return Fail(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
            break;
        }
        case 4:
        case 5:
            if (j.blContinuousScan) return Fail(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
            break;
        default:
            break;
    }
    j.blTransferDuplexTwoSide = (j.blContinuousScan || (n.ExtScanParam & 0x0800)) && !ModelHas(45);
    // Duplex in a simplex flow gives the sides as two pages: they cannot come in one read (the check
    // refuses the caller's bit so; a model's derivation may set it too).
    if (j.blTransferDuplexTwoSide && (j.DuplexModeThisJob == 4 || j.DuplexModeThisJob == 5)) {
        DbgPrintf(1, "Device Duplex mode in simplex flow --> Can not transfer both side in duplex mode");
        return Fail(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
    }
    return true;
}

// Step 12: block sizes.
void DecideSizes(uint32_t m) {
    const SCANPARAMETER& n = gNewScanParameter;
    const SCANPARAMETER& c = gSaveScanParameter;
    JobSettings& j = gJob;
    j.dwNewBytesPerLine = uint32_t{n.BitsPerPixel} * n.PixelNum / 8;
    j.dwBytesPerLine = uint32_t{c.BitsPerPixel} * c.PixelNum / 8;
    j.dwPipeMemoryUsageDivider = j.blDuplex ? 4 : 2;
    uint64_t limit = gBatchScanParameter.dwMaximumCacheSize;
    if (limit == 0 || limit > kLargestCache)
        limit = kDefaultHardLimit;
    else if (j.blDuplex)
        limit /= 2;
    j.i64PipeDiskModeHardLimit = limit;
    j.dwBatchScanCachePageLow = 2;
    const uint32_t reference = gBatchScanParameter.dwReferencePageCount;
    j.dwBatchScanCachePageHigh = reference >= 4 && reference <= 32 ? reference : 4;
    j.i64BatchScanDisableThreshold = limit > kOneMiB ? limit - kOneMiB : limit;
    DbgPrintf(1, " BatchScan - PipeMemoryUsageDivider = %d", j.dwPipeMemoryUsageDivider);
    DbgPrintf(1, " BatchScan - PipeDiskModeHardLimit = %d", static_cast<int>(j.i64PipeDiskModeHardLimit));
    DbgPrintf(1, " BatchScan - BatchScanPageRange = %d ~ %d ", j.dwBatchScanCachePageLow,
              j.dwBatchScanCachePageHigh);
    DbgPrintf(1, " BatchScan - BatchScanDisableThreshold = %d",
              static_cast<int>(j.i64BatchScanDisableThreshold));
    if (j.blUnlimitScanLength)
        j.i64FullImageSize = kUnlimitedPage;
    else if (j.blContinuousScan)
        j.i64FullImageSize = uint64_t{n.YRes} * kContinuousLines * j.dwNewBytesPerLine;
    else
        j.i64FullImageSize = uint64_t{Lines(n)} * j.dwNewBytesPerLine;
    // An interleaved duplex stream carries both sides, in mode 3 with the first side's last unit padded.
    if (j.dwDeDuplexInterlaceSize != 0 && !j.blUnlimitScanLength) {
        const uint64_t tail = j.i64FullImageSize % j.dwDeDuplexInterlaceSize;
        j.dwDeDuplexPadding = j.DuplexModeThisJob == 3 && tail != 0
                                  ? static_cast<uint32_t>(j.dwDeDuplexInterlaceSize - tail)
                                  : 0;
        j.i64FullImageSize = 2 * j.i64FullImageSize + j.dwDeDuplexPadding;
    }
    uint32_t s = pScanner->GetTransferSize();
    j.dwMinTransferSize = n.ScanMode == 6
                              ? GetLCM(GetLCM(pScanner->GetLineBoundary(), 2), m) * j.dwNewBytesPerLine
                          : j.blScanJpegModes ? 1
                                              : GetLCM(pScanner->GetLineBoundary(), m) * j.dwNewBytesPerLine;
    // Interleaved duplex reads whole pairs of units, so that mode 3's gap lies in a page's last block.
    const uint32_t interlace = j.dwDeDuplexInterlaceSize;
    const uint32_t lines = m * j.dwNewBytesPerLine;
    if (interlace != 0 && j.DuplexModeThisJob == 3 && (n.ScanMethod == 4 || n.ScanMethod == 13)) {
        const uint32_t pair = ModelHas(50) ? 2 * interlace : GetLCM(2 * interlace, lines);
        j.dwDefaultIOSize = pair < s ? s / pair * pair : pair;
    } else {
        if (interlace != 0) j.dwMinTransferSize = GetLCM(GetLCM(interlace, j.dwMinTransferSize) * 2, lines);
        const uint32_t minimum = std::max<uint32_t>(j.dwMinTransferSize, 1);
        j.dwDefaultIOSize = s < minimum ? minimum : s / minimum * minimum;
    }
    if (interlace != 0 && s < 2 * interlace) s = 2 * interlace;
    if (!j.blScanJpegModes && s < j.dwDefaultIOSize) s = j.dwDefaultIOSize;
    if (j.blScanJpegModes && s == 0) s = j.dwDefaultIOSize;
    j.dwScanBufferSize = s;
}

void ResetReadSide() {
    gRead = ReadSide{};
    gRead.pFrontPipe = gPipes.pReadPipe;
    if (gJob.blTransferDuplexTwoSide) gRead.pRearPipe = gPipes.pReadPipeRear;
    gRead.bADFStatus = bLastADFStatus;
}

// Reads headers from the read pipe, discarding payloads, until an end-of-sheet packet (with the end of
// job flag when `untilJobEnd`); returns it.
IoPacketHeader DrainToSheetEnd(bool untilJobEnd, bool rearToo, bool* gotStatus, bool* gotMessage) {
    IoPacketHeader h = MakeIoPacket(kPacketEndOfSheet, 0);
    for (;;) {
        if (!ReadIoPacketHeader(gPipes.pReadPipe, &h)) {
            h = MakeIoPacket(kPacketEndOfSheet, 0);
            h.bEndOfJob = 1;
            h.dwStatus = HV_SYSTEM_ERROR;
            h.dwStatusLong = ZEPH_SYSTEM_ERROR;
            return h;
        }
        if (h.type == kPacketEndOfPage) gPipes.pReadPipe->DecreasePageCount();
        if (h.type == kPacketImage) {
            if (h.dwStatusLong != 0) {
                DbgPrintf(1, "  EndPage ImagePacket before ReleaseUnit packet get status %d.",
                          h.dwStatusLong);
                SetStatusWords(h.dwStatus, h.dwStatusLong);
                *gotStatus = true;
            } else if (h.dwMessageStatusLong != 0) {
                DbgPrintf(1, "  EndPage: ImagePacket before ReleaseUnit packet get message %d.",
                          h.dwMessageStatusLong);
                dwMessageStatus = h.dwMessageStatus;
                dwMessageStatusLong = h.dwMessageStatusLong;
                *gotMessage = true;
            }
            if (gJob.blDuplex && !rearToo) gRead.dwRearBytes += h.size;
        }
        if (h.type == kPacketMicr) {
            ReadMicrPacket(gPipes.pReadPipe, h.size);
        } else if (h.size != 0) {
            gPipes.pReadPipe->Read(h.size, nullptr);
            if (rearToo && gPipes.pReadPipeRear != nullptr && h.type == kPacketImage)
                gPipes.pReadPipeRear->Read(h.size, nullptr);
        }
        if (h.type == kPacketEndOfSheet && (!untilJobEnd || h.bEndOfJob)) return h;
    }
}

bool PageLimitReached() {
    const uint32_t page = gScanning.Page();
    const uint32_t total = gSaveScanParameter.byTotalpages != 0 ? gSaveScanParameter.byTotalpages
                                                                : gNewScanParameter.byTotalpages;
    if (total != 0 && page == total) return true;
    if (gSaveScanParameter.EnableBatchScan == 0)
        return page == (gSaveScanParameter.ScanMethod == 4 ? 2u : 1u);
    return false;
}

// One stage chain per side that has one (the rear only in duplex).
bool BuildChains() {
    gPipes.chain[0].reset();
    gPipes.chain[1].reset();
    const bool duplex = gNewScanParameter.ScanMethod == 4 || gNewScanParameter.ScanMethod == 13;
    for (uint32_t side = 0; side < (duplex ? 2u : 1u); ++side) {
        uint32_t count = 0;
        CImageProcess_InitializeParameter* stages = nullptr;
        pScanner->GetImageProcessVariable(side, &count, &stages);
        DbgPrintf(1, side == 0 ? "Front Page Image Process Count = %i" : "Rear Page Image Process Count = %i",
                  count);
        if (count == 0) continue;
        DumpImageProcessVariables(1, count, stages);
        auto chain = std::make_unique<ImageProcess>(ChainStageTable());
        if (!chain->Initialize(count, stages)) return Fail(chain->dwStatus, chain->dwStatusLong);
        gPipes.chain[side] = std::move(chain);
    }
    return true;
}

}  // namespace

void JoinJobThreads() {
    // A reading thread that waits for the caller's next page ends instead.
    gScanning.SetJoining(true);
    if (gPipes.threadStarted) JoinHvThread(&gPipes.threadIO);
    if (gPipes.jpegStarted) JoinHvThread(&gPipes.threadJpeg);
    if (gPipes.processStarted) JoinHvThread(&gPipes.threadProcess);
    if (gPipes.wrapStarted) JoinHvThread(&gPipes.threadWrap);
    gPipes.threadStarted = gPipes.processStarted = gPipes.jpegStarted = gPipes.wrapStarted = false;
}

bool ComputePipeSizes(const SCANPARAMETER& caller, PipeSizes* out) {
    const JobSettings& j = gJob;
    const int64_t f = static_cast<int64_t>(j.i64FullImageSize);
    const int64_t c =
        j.blUnlimitScanLength || j.blContinuousScan ? f : int64_t{Lines(caller)} * j.dwBytesPerLine;
    const int64_t s = std::max<uint32_t>(j.dwScanBufferSize, 1);
    if (!j.blUnlimitScanLength && !j.blContinuousScan && c > kLargestPage) return false;
    out->ioMinimum = f <= kLargestPage ? f + kHeader * (f / s) + 676 : kLargestPage;
    out->heldRear = f <= kLargestPage ? c + c / 2 : kLargestPage;
    if (caller.EnableBatchScan == 0 || j.blUnlimitScanLength) {
        out->ioMaximum = std::max(out->ioMinimum, out->heldRear);
    } else {
        out->ioMaximum = int64_t{j.dwBatchScanCachePageHigh} * out->ioMinimum;
        DbgPrintf(1, " BatchScan - BatchScanCachePage = %d", j.dwBatchScanCachePageHigh);
        if (out->ioMaximum > static_cast<int64_t>(j.i64BatchScanDisableThreshold))
            out->ioMaximum = std::max(out->ioMinimum, static_cast<int64_t>(j.i64BatchScanDisableThreshold));
    }
    out->readMinimum = 12 * s + 12 * kHeader;
    out->readMaximum = 20 * s + 20 * kHeader;
    return true;
}

namespace {

// The job start's steps in their order; a step that fails has set the status words.
class JobStart {
  public:
    bool Run() {
        return OpenDevice() && DeriveParameter() && ResetJobState() && DecideDelivery() && DecideLayout() &&
               AllocateIoPipes() && AllocateReadPipe() && AllocateProcessPipes() && StartThreads();
    }

  private:
    // The read lock, the stored block, the paper in the feeder and the lamp.
    bool OpenDevice() {
        if (!pIo->PrepareReadImage() || !pIo->IoLockStart()) return FailIo();
        if (ModelHas(30)) {
            NVMDATA nvm;
            if (!pIo->Read(reinterpret_cast<uint8_t*>(&nvm), sizeof nvm, kDataTypeNvmRead, 0))
                return FailIo();
            SwapNvmFields(&nvm);
            pScanner->SetNvmData(&nvm);
        }
        if (IsAdf(gSaveScanParameter.ScanMethod)) {
            if (!pIo->MediaCheck(0, 1, &bLastADFStatus)) return FailIo();
            if ((bLastADFStatus & 1) == 0) return Fail(HV_SCSI_NO_PAPER, ZEPH_NO_PAPER_IN_ADF);
        }
        if (!DoLightCheck(*pIo)) return FailIo();
        return true;
    }

    // The device's parameter from the caller's, by the model's rules.
    bool DeriveParameter() {
        // No model rule runs on a parameter the check refuses (one the caller never set, of depth 0).
        if (const char* reason = CheckScanParameter(gSaveScanParameter)) {
            DbgPrintf(1, "StartJob: Check Scan Parameter error = %s", reason);
            return Fail(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
        }
        pScanner->pGammaTables = bGammaTable;
        pScanner->SetScanParameter(&gSaveScanParameter);
        pScanner->GetNewScanParameter(&gNewScanParameter);
        const SCANPARAMETER& n = gNewScanParameter;
        DbgPrintf(1, "IO.ScanParameter.PixelNum = %i", n.PixelNum);
        DbgPrintf(1, "IO.ScanParameter.LineNum = %i", n.LineNum);
        DbgPrintf(1, "IO.ScanParameter.ScanMode = %i", n.ScanMode);
        DbgPrintf(1, "IO.ScanParameter.ScanMethod = %i", n.ScanMethod);
        return true;
    }

    // The page counter, the status words and the job-wide settings from the device's parameter.
    bool ResetJobState() {
        const SCANPARAMETER& n = gNewScanParameter;
        gScanning.SetPage(0);
        gScanning.SetJoining(false);
        gScanning.TakeEndingPage();
        ClearStatusWords();
        JobSettings& j = gJob;
        j = JobSettings{};
        j.blContinuousScan = (n.ExtScanParam & 0x2000) != 0;
        j.blContinueScanInMultiFeed = (n.ExtScanParam & 0x0400) != 0;
        j.blContinueScanInSkewError = (n.ExtScanParam2 & 0x08000000) != 0;
        j.blUnlimitScanLength = n.LineNum == 0xFFFF && n.HiWordLineNum == 0xFFFF;
        j.blScanJpegModes = n.ScanMode >= 7 && n.ScanMode <= 11;
        j.blT5EOPStyleEnabled = pScanner->IsT5EOPStyle();
        return true;
    }

    // The JPEG delivery, duplex and the rear-only delivery.
    bool DecideDelivery() {
        JobSettings& j = gJob;
        // Device JPEG decoded on the host (feature 66 with inquiry byte 129 bit 3: configuration 16);
        // feature 67: the pages go out as JFIF files (configuration 32); other JPEG jobs hand the
        // device's stream to the caller as it comes.
        decodeJpeg_ = j.blScanJpegModes && ModelHas(66) && (InquiryData[129] & 0x08);
        wrapJpeg_ = j.blScanJpegModes && ModelHas(67);
        if (decodeJpeg_ && !wrapJpeg_ && gJpegBandDecoder == nullptr) return NoJpegPart();
        if (j.blScanJpegModes && !JpegTables()) return false;
        if (!DecideDuplex()) return false;
        const uint8_t callerMethod = gSaveScanParameter.ScanMethod;
        const uint8_t deviceMethod = gNewScanParameter.ScanMethod;
        j.blScanRearByDuplex =
            (deviceMethod == 4 && callerMethod == 5) || (deviceMethod == 13 && callerMethod == 12);
        // The rear alone comes beside the front in one read, whose front is dropped; without two-side
        // transfer no read would ever deliver it.
        if (j.blScanRearByDuplex && !j.blTransferDuplexTwoSide) {
            DbgPrintf(1, "StartJob: rear-only delivery needs two-side transfer");
            return Fail(HV_PARAMETER_CHECK_ERROR, ZEPH_PARAMETER_CHECK_ERROR);
        }
        return true;
    }

    // The chains, a pipe layout for them, and the block and pipe sizes.
    bool DecideLayout() {
        if (!BuildChains()) return false;
        // The second image-processing thread has no layout beside a chain, the JPEG decoding or duplex.
        if (wrapJpeg_ && (gPipes.chain[0] != nullptr || gPipes.chain[1] != nullptr || gJob.blDuplex ||
                          (ModelHas(66) && (InquiryData[129] & 0x08)))) {
            DbgPrintf(1, "memory allocation failed : %s", "no pipe layout for this job");
            return Fail(HV_SCSI_MEMORY_NOT_ENOUGH, ZEPH_ALLOCATE_MEMORY_FAILED);
        }
        DecideSizes(boundary_);
        if (!ComputePipeSizes(gSaveScanParameter, &sizes_))
            return Fail(HV_SCSI_MEMORY_NOT_ENOUGH, ZEPH_ALLOCATE_MEMORY_FAILED);
        return true;
    }

    static std::unique_ptr<CExtPipe> NewPipe(long long low, long long high) {
        return std::make_unique<CExtPipe>(gJob.dwPipeMemoryUsageDivider, gJob.i64PipeDiskModeHardLimit, low,
                                          high);
    }

    // The reading thread's blocks and its front (and held rear) pipe.
    bool AllocateIoPipes() {
        const JobSettings& j = gJob;
        try {
            gPipes.work.assign(16ull * j.dwScanBufferSize, 0);
            DbgPrintf(1, "Allocate buffer size=%d", 16 * j.dwScanBufferSize);
            gPipes.pIOBuffer[0] = gPipes.work.data();
            gPipes.pIOBuffer[1] = gPipes.work.data() + 4ull * j.dwScanBufferSize;
            DbgPrintf(1, "  Allocate Front IO pipe (size: %lld-%lld) ",
                      static_cast<long long>(sizes_.ioMinimum), static_cast<long long>(sizes_.ioMaximum));
            gPipes.io = NewPipe(sizes_.ioMinimum, sizes_.ioMaximum);
            if (j.blDuplex && j.DuplexModeThisJob == 0) {
                DbgPrintf(1, "  Allocate Rear IO pipe (size: %lld-%lld) ",
                          static_cast<long long>(sizes_.heldRear), static_cast<long long>(sizes_.heldRear));
                gPipes.ioRear = NewPipe(sizes_.heldRear, sizes_.heldRear);
            }
        } catch (const std::bad_alloc& e) {
            const bool diskFull = strncmp(e.what(), "DISK_FULL", 9) == 0;
            DbgPrintf(1, "memory allocation failed : %s", e.what());
            if (diskFull) {
                DbgPrintf(1, "Maybe Disk full for allocation");
                return Fail(HV_DISK_FULL, HV_DISK_FULL);
            }
            return Fail(HV_SCSI_MEMORY_NOT_ENOUGH, ZEPH_ALLOCATE_MEMORY_FAILED);
        }
        gPipes.pReadPipe = gPipes.io.get();
        gPipes.pReadPipeRear = gPipes.ioRear.get();
        return true;
    }

    // The decoded lines (or the files) of the whole job's pages.
    bool AllocateReadPipe() {
        if (!decodeJpeg_ && !wrapJpeg_) return true;
        try {
            const long long high = std::max(sizes_.heldRear, sizes_.ioMaximum);
            auto& pipe = wrapJpeg_ ? gPipes.wrap : gPipes.jpeg;
            DbgPrintf(1, "  Allocate Front Read pipe (size: %lld-%lld) ",
                      static_cast<long long>(sizes_.heldRear), high);
            pipe = NewPipe(sizes_.heldRear, high);
            gPipes.pReadPipe = pipe.get();
        } catch (const std::bad_alloc&) {
            return Fail(HV_SCSI_MEMORY_NOT_ENOUGH, ZEPH_ALLOCATE_MEMORY_FAILED);
        }
        return true;
    }

    // The processing thread's pipes, for a chain, a de-interlace or a padded page.
    bool AllocateProcessPipes() {
        const JobSettings& j = gJob;
        // The processing thread also ends a page the device pads to its line boundary at the caller's lines.
        const bool padded = pScanner->dwPaddingLines != 0 && !j.blUnlimitScanLength && !j.blContinuousScan;
        if (wrapJpeg_ || (gPipes.chain[0] == nullptr && gPipes.chain[1] == nullptr &&
                          j.dwDeDuplexInterlaceSize == 0 && !padded))
            return true;
        try {
            const long long high = std::max(sizes_.heldRear, sizes_.ioMaximum);
            gPipes.proc = NewPipe(sizes_.heldRear, high);
            if (j.blDuplex) gPipes.procRear = NewPipe(sizes_.heldRear, sizes_.heldRear);
        } catch (const std::bad_alloc&) {
            return Fail(HV_SCSI_MEMORY_NOT_ENOUGH, ZEPH_ALLOCATE_MEMORY_FAILED);
        }
        gPipes.pReadPipe = gPipes.proc.get();
        if (j.blDuplex) gPipes.pReadPipeRear = gPipes.procRear.get();
        return true;
    }

    // The continuous job's read side, the background raster and the threads, the reading one first
    // after the ones that take its output.
    bool StartThreads() {
        if (gJob.blContinuousScan) {
            // The read side is reset once for the whole job.
            DbgPrintf(1, "Continuous scan reset variables");
            ResetReadSide();
            gRead.dwStage = 3;
            gScanning.SetCancel(false);
        }
        gBackground.ResetJob();
        if (gBatchScanParameter.dwMaximumCachePage != 0)
            gPipes.io->SetMaximumPageCount(gBatchScanParameter.dwMaximumCachePage);
        unsigned long id = 0;
        if (gPipes.wrap != nullptr) {
            DbgPrintf(1, "Create ImageProcess2 thread");
            if (!CreateHvThread(&gPipes.threadWrap, ImageProcess2Thread, nullptr, &id))
                return Fail(HV_SYSTEM_ERROR, ZEPH_SYSTEM_ERROR);
            gPipes.wrapStarted = true;
        }
        if (gPipes.jpeg != nullptr) {
            if (!CreateHvThread(&gPipes.threadJpeg, JPEGDecodeThread, nullptr, &id))
                return Fail(HV_SYSTEM_ERROR, ZEPH_SYSTEM_ERROR);
            gPipes.jpegStarted = true;
        }
        DbgPrintf(1, "Create IO thread");
        if (!CreateHvThread(&gPipes.threadIO, IOThread, nullptr, &id))
            return Fail(HV_SYSTEM_ERROR, ZEPH_SYSTEM_ERROR);
        gPipes.threadStarted = true;
        if (gPipes.proc != nullptr) {
            DbgPrintf(1, "Create ImageProcesing thread");
            if (!CreateHvThread(&gPipes.threadProcess, ImageProcesingThread, nullptr, &id))
                return Fail(HV_SYSTEM_ERROR, ZEPH_SYSTEM_ERROR);
            gPipes.processStarted = true;
        }
        return true;
    }

    const uint32_t boundary_ = Boundary(InquiryData[150]);
    bool decodeJpeg_ = false;
    bool wrapJpeg_ = false;
    PipeSizes sizes_;
};

}  // namespace

bool StartJob() {
    DbgPrintf(1, "=>StartJob()");
    bool result = true;
    if (!gPipes.threadStarted) result = JobStart().Run();
    if (result) blAPJobWorking = true;
    DbgPrintf(1, "<=StartJob() ret=%d", result);
    return result;
}

void StartPage() {
    if (gJob.blContinuousScan) {
        DbgPrintf(1, "Start Page Do nothing in continous mode");
        return;
    }
    if (gRead.blScanFromMemory) {
        DbgPrintf(1, "StartPage rear page do nothing");
        gRead.dwStage = 4;
        gRead.blEndOfPage = false;
        gRead.bADFStatus = bLastADFStatus;
        gRead.blHasMessage = false;
        return;
    }
    DbgPrintf(1, " StartPage (1) Reset variable");
    ResetReadSide();
    gScanning.SetCancel(false);
}

bool EndPage() {
    DbgPrintf(1, "=>EndPage");
    bool result = true;
    bool cancelled = gScanning.CancelRequested();
    if (gJob.blContinuousScan) {
        if ((bLastADFStatus & 1) == 0 || cancelled || dwStatus != 0) blAPJobWorking = false;
        DbgPrintf(1, "<=EndPage Ret=%d", result);
        return result;
    }
    if (gRead.blScanFromMemory) {
        DbgPrintf(1, "  EndPage rear page.");
        ReadScanWithdrawBuffer();
        gRead.blScanFromMemory = false;
        bLastADFStatus = gRead.bDuplexNextADFStatus;
        if (gRead.blStopScanForwardDuplexCode && !cancelled) {
            DbgPrintf(1, "  forward message(%d) in rear Page.", gRead.dwStopScanForwardDuplexCode);
            dwMessageStatus = gRead.dwStopScanForwardDuplexCode;
            dwMessageStatusLong = gRead.dwStopScanForwardDuplexCodeLong;
            blStopScanHasMessage = true;
        }
        gRead.blStopScanForwardDuplexCode = false;
        if ((bLastADFStatus & 1) == 0 || cancelled || dwStatus != 0) blAPJobWorking = false;
    } else if (gPipes.threadStarted && gRead.pFrontPipe != nullptr) {
        ReadScanWithdrawBuffer();
        DbgPrintf(1, "  EndPage wait release unit packet.");
        gScanning.PublishEndingPage(gScanning.Page());
        bool gotStatus = false, gotMessage = false;
        cancelled = gScanning.CancelRequested();
        const bool twoSide = gJob.blTransferDuplexTwoSide;
        const bool rearToo = gJob.blDuplex && (cancelled || twoSide);
        const IoPacketHeader end = DrainToSheetEnd(cancelled, rearToo, &gotStatus, &gotMessage);
        if (end.dwStatusLong != 0) {
            DbgPrintf(1, "  EndPage release unit packet get status %d.", end.dwStatusLong);
            SetStatusWords(end.dwStatus, end.dwStatusLong);
            gotStatus = true;
        } else if (end.dwMessageStatusLong != 0) {
            dwMessageStatus = end.dwMessageStatus;
            dwMessageStatusLong = end.dwMessageStatusLong;
            gotMessage = true;
        }
        if (gotStatus) result = false;
        if (end.bEndOfJob) {
            // The job's threads have ended: join them now so that nothing of them outlives the job.
            JoinJobThreads();
        }
        if (gotMessage && !gJob.blDuplex &&
            (dwMessageStatus == HV_MULTI_FEED || dwMessageStatus == HV_SKEW_ERROR))
            blStopScanHasMessage = true;
        if (!gJob.blDuplex || twoSide || cancelled) {
            bLastADFStatus = end.bADFStatus;
            // A sheet that ended the job leaves no reading thread to fill the next page.
            if ((end.bADFStatus & 1) == 0 || cancelled || dwStatus != 0 || end.bEndOfJob)
                blAPJobWorking = false;
        } else if (dwStatus != 0) {
            blAPJobWorking = false;
        } else {
            gRead.blScanFromMemory = true;
            gRead.bDuplexNextADFStatus = end.bADFStatus;
            if (gotMessage && dwMessageStatus == HV_SKEW_ERROR) {
                // The skew is the sheet's: it is raised on the rear page, the front's is cleared.
                DbgPrintf(1, "  duplex skew: forward to rear page. (message) Reset front page message.");
                gRead.blStopScanForwardDuplexCode = true;
                gRead.dwStopScanForwardDuplexCode = HV_SKEW_ERROR;
                gRead.dwStopScanForwardDuplexCodeLong = ZEPH_SKEW_ERROR;
                dwMessageStatus = dwMessageStatusLong = 0;
            } else if (gotMessage) {
                blStopScanHasMessage = true;
            }
        }
    } else {
        blAPJobWorking = false;
    }
    if (PageLimitReached()) blAPJobWorking = false;
    DbgPrintf(1, "<=EndPage Ret=%d", result);
    return result;
}

bool EndJob() {
    DbgPrintf(1, "=>EndJob() ");
    if (gPipes.threadStarted) {
        // The caller ends a job whose sheet is still running: cancel it and wait for its last packet.
        gScanning.SetCancel(true);
        bool gotStatus = false, gotMessage = false;
        const IoPacketHeader end = DrainToSheetEnd(true, true, &gotStatus, &gotMessage);
        (void)end;
        // The caller's side reads nothing more: a thread that still writes to it stops waiting for room.
        for (CExtPipe* pipe : {gPipes.pReadPipe, gPipes.pReadPipeRear})
            if (pipe != nullptr) pipe->CloseReader();
        JoinJobThreads();
    } else if (gPipes.wrapStarted || gPipes.jpegStarted || gPipes.processStarted) {
        // No reading thread came: the threads after it are woken by a job's end in the I/O pipe, which
        // each forwards to the next.
        IoPacketHeader end = MakeIoPacket(kPacketEndOfSheet, 0);
        end.bEndOfJob = 1;
        WriteIoPacket(gPipes.io.get(), end, nullptr);
        JoinJobThreads();
    }
    gPipes.proc.reset();
    gPipes.procRear.reset();
    gPipes.jpeg.reset();
    gPipes.wrap.reset();
    gPipes.chain[0].reset();
    gPipes.chain[1].reset();
    gPipes.work.clear();
    gPipes.work.shrink_to_fit();
    gPipes.pIOBuffer[0] = gPipes.pIOBuffer[1] = nullptr;
    gPipes.pReadPipe = gPipes.pReadPipeRear = nullptr;
    gPipes.io.reset();
    gPipes.ioRear.reset();
    gRead = ReadSide{};
    gScanning.SetPage(0);
    gScanning.SetCancel(false);
    blAPJobWorking = false;
    pIo->IoLockEnd();
    const bool result = pIo->FinishReadImage();
    if (!result) SetStatusWordsFrom(*pIo);
    DbgPrintf(1, "<=EndJob() ret=%d", result);
    return result;
}

}  // namespace classic

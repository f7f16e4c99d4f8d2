// The device side of the job's pipeline: plan, buffers, pipes and thread start at job start, the
// release of the page-mode wait, and the join and release at job end.

#include <cstring>
#include <new>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/Background.h"
#include "job/ScanJob.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "pipeline/BackgroundRaster.h"
#include "pipeline/JobThreads.h"
#include "pipeline/JpegThreads.h"
#include "pipeline/PageRead.h"
#include "pipeline/PipelinePlan.h"
#include "pipeline/Splitters.h"
#include "pipes/CExtPipe.h"
#include "stages/CImageProcess.h"
#include "stages/HVJFIFWriter.h"

namespace {

PipelineScanParameter PlanParameter(const SCANPARAMETER_VER200& p) {
    PipelineScanParameter out{};
    out.BitsPerPixel = p.BitsPerPixel;
    out.PixelNum = p.PixelNum;
    out.LineNum = p.LineNum;
    out.BytesPerLine = p.BytesPerLine;
    out.XRes = p.XRes;
    out.YRes = p.YRes;
    out.ScanMode = p.ScanMode;
    out.ScanMethod = static_cast<uint8_t>(p.ScanMethod);
    out.CtrlMode = static_cast<uint8_t>(p.CtrlMode);
    return out;
}

// Gathers the plan's input once: flags and device geometry from the job record, the caller's
// geometry and cache settings from the scanner. StartPipelineThreads passes the same input to
// sizing, buffers and pipes, so these steps work from one set of values.
PipelinePlanInput PlanInput(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    CScanner* scanner = item->pScanner;
    SCANPARAMETER_UNION caller{};
    scanner->GetAPScanParameter(&caller);
    PipelinePlanInput in{};
    in.blFrontChain = job.pImageProcessObj != nullptr;
    in.blDeMuxDuplex = job.blDeMuxDuplex != 0;
    in.blDuplex = job.blDuplex != 0;
    in.blTransferDuplexTwoSide = job.blTransferDuplexTwoSide != 0;
    in.blIRUV = job.blIRUV != 0;
    in.blJpegDecode = job.blJpegDecode != 0;
    in.blJpegRecompress = job.blJpegRecompress != 0;
    in.blJpegDecodeOnly = job.blJpegDecodeOnly != 0;
    in.blContinuousScan = job.blContinuousScan != 0;
    in.blUnlimitScanLength = job.blUnlimitScanLength != 0;
    in.Device = PlanParameter(job.DeviceScanParameter.Ver200);
    in.Caller = PlanParameter(caller.Ver200);
    in.CacheMode = caller.Ver200.CacheMode;
    in.CacheSize = caller.Ver200.CacheSize;
    // A delivery block size the caller did not fix must not shape the plan, so it goes in as 0.
    in.dwAPReadSize = item->blBlockSizeFixed ? item->dwDeliveryBlockSize : 0;
    in.dwTransferSize = scanner->GetTransferSize();
    in.dwLineBoundary = scanner->GetLineBoundary();
    in.dwJPEGSizeBoundary = scanner->GetJPEGSizeBoundary();
    in.dwDuplexMode = scanner->GetDuplexMode();
    in.dwDeDuplexInterlaceSize = job.dwDeDuplexInterlaceSize;
    in.blFeature48 = scanner->GetFeature(kFeatureDoubleRearBuffer);
    in.blFeature65 = scanner->GetFeature(kFeatureDeviceJpeg);
    return in;
}

// A JPEG plan decodes device JPEG; it encodes again unless the caller takes raw lines.
bool RunsJpegDecode(const ScanJobRecord& job) {
    return job.blJpegRecompress || job.blJpegDecode || job.blJpegDecodeOnly;
}

// Needs both the flag and a duplex mode of 1 to 3: with mode 0 or 4 no splitter thread starts even
// if blDeMuxDuplex is set.
bool RunsDuplexSplitter(const ScanJobRecord& job, uint32_t duplexMode) {
    return job.blDeMuxDuplex && duplexMode >= 1 && duplexMode <= 3;
}

// blJpegDecodeOnly overrides the other two flags: with it set, RunsJpegDecode is true and this is
// false, so the job decodes and does not encode.
bool RunsJpegEncode(const ScanJobRecord& job) {
    return (job.blJpegRecompress || job.blJpegDecode) && !job.blJpegDecodeOnly;
}

bool Fail(CScannerManagerScannerItem* item, int32_t status) {
    item->lStatusLong = status;
    return false;
}

// Decides from the device record, while PageMode below asks the caller's; it also wants scan
// method 1, 4 or 5.
bool WaitsForPages(CScannerManagerScannerItem* item) {
    const SCANPARAMETER_VER200& d = item->Job.DeviceScanParameter.Ver200;
    if ((d.CtrlMode & 0x1) == 0 || !item->pScanner->GetFeature(kFeaturePageMode)) return false;
    return d.ScanMethod == 1 || d.ScanMethod == 4 || d.ScanMethod == 5;
}

int QuantTables(int sizeClass, int channels, int sampling, uint32_t pixels, uint32_t lines, uint8_t* luma,
                uint8_t* chroma) {
    return HVJFIFGetQuantTb(sizeClass, channels, sampling, static_cast<int>(pixels), static_cast<int>(lines),
                            luma, chroma);
}

// Builds a stage chain and hands its ownership to the caller. On failure the object is deleted,
// null is returned and *status holds the reason; on success *status is left as it was.
CImageProcess* CreateChain(uint32_t count, const CImageProcess_InitializeParameter* chain, int32_t* status) {
    CImageProcess* process = new (std::nothrow) CImageProcess();
    if (process == nullptr) {
        *status = -ZEPH_ALLOCATE_MEMORY_FAILED;
        return nullptr;
    }
    bool ok;
    // The nothrow new covers only the object itself. Allocations inside Initialize can still
    // throw, and the catch turns bad_alloc into an error code.
    try {
        ok = process->Initialize(count, chain);
    } catch (const std::bad_alloc&) {
        process->lError = -ZEPH_ALLOCATE_MEMORY_FAILED;
        ok = false;
    }
    // lError lives in the object, so it is copied out before the delete; a chain that fails with
    // lError 0 is reported as a parameter error.
    if (!ok) {
        *status = process->lError != 0 ? process->lError : -ZEPH_PARAMETER_CHECK_ERROR;
        delete process;
        return nullptr;
    }
    return process;
}

const ScanJobPipeline kPipeline{QuantTables, CreateChain, StartPipelineThreads};

}  // namespace

// Sizes the plan, then allocates buffers, creates pipes, resets the wait and read state, and
// starts the threads the job calls for. It stops at the first failure with the status in
// lStatusLong and does not stop threads already started: their handles stay in the job for
// JoinPipelineThreads, as pipes and buffers do for FreePipelineResources.
bool StartPipelineThreads(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    const PipelinePlanInput in = PlanInput(item);
    int32_t status = 0;
    if (!ComputePipelinePlanSizes(in, &job.Plan, &status)) return Fail(item, status);
    if (!AllocatePipelineBuffers(in, job.Plan, &job.Buffers, &status)) return Fail(item, status);
    if (!CreatePipelinePipes(job.Plan, in.CacheMode, in.CacheSize, &job.Pipes, &status))
        return Fail(item, status);
    // Has to follow pipe creation, because the reset copies the pipe pointers from the slots into
    // the read cursor.
    if (job.blContinuousScan) ResetContinuousReadState(item);
    ResetBackgroundEvent(item);

    // Settled before the IO thread exists, so this job's page mode is in place when that thread
    // first runs.
    item->PageModeWait.Reset(WaitsForPages(item));

    // A failed creation leaves the handle marked invalid, since all six handles are later passed
    // to JoinHvThread whether or not their thread was started.
    if (RunsJpegEncode(job) && !CreateHvThread(&job.hJpegEncodeThread, JpegEncodeThread, item, nullptr)) {
        InitialInvalidHvThread(&job.hJpegEncodeThread);
        return Fail(item, -ZEPH_SYSTEM_ERROR);
    }
    if (job.pImageProcessObj != nullptr &&
        !CreateHvThread(&job.hImageProcessThread, ImageProcesingThread, item, nullptr)) {
        InitialInvalidHvThread(&job.hImageProcessThread);
        return Fail(item, -ZEPH_SYSTEM_ERROR);
    }
    if (job.blIRUV && !CreateHvThread(&job.hDeIRUVThread, DeIRUVThread, item, nullptr)) {
        InitialInvalidHvThread(&job.hDeIRUVThread);
        return Fail(item, -ZEPH_SYSTEM_ERROR);
    }
    if (RunsDuplexSplitter(job, in.dwDuplexMode) &&
        !CreateHvThread(&job.hDeDuplexThread, DeDuplexThread, item, nullptr)) {
        InitialInvalidHvThread(&job.hDeDuplexThread);
        return Fail(item, -ZEPH_SYSTEM_ERROR);
    }
    if (RunsJpegDecode(job) && !CreateHvThread(&job.hJpegDecodeThread, JpegDecodeThread, item, nullptr)) {
        InitialInvalidHvThread(&job.hJpegDecodeThread);
        return Fail(item, -ZEPH_SYSTEM_ERROR);
    }
    DbgPrintf(1, "Create IO thread");
    // The IO thread starts last, when the stage threads of this job already exist.
    // EndJobAtPageWait and ReleasePageModeWait later test this handle and pass the answer on to
    // the page wait.
    if (!CreateHvThread(&job.hIOThread, IOThread, item, nullptr)) {
        InitialInvalidHvThread(&job.hIOThread);
        return Fail(item, -ZEPH_SYSTEM_ERROR);
    }
    return true;
}

bool EndJobAtPageWait(CScannerManagerScannerItem* item) {
    return item->PageModeWait.EndJob(IsValidHvThread(&item->Job.hIOThread));
}

void JoinPipelineThreads(CScannerManagerScannerItem* item) {
    // A reading thread that waits for a next page that will not come ends the job instead.
    EndJobAtPageWait(item);
    ScanJobRecord& job = item->Job;
    HvThread* threads[] = {&job.hJpegEncodeThread, &job.hImageProcessThread, &job.hJpegDecodeThread,
                           &job.hDeIRUVThread,     &job.hDeDuplexThread,     &job.hIOThread};
    for (HvThread* thread : threads) JoinHvThread(thread);
}

// Call it after JoinPipelineThreads: a stage thread still running would lose the pipes and buffers
// it works on.
void FreePipelineResources(CScannerManagerScannerItem* item) {
    DeletePipelinePipes(&item->Job.Pipes);
    FreePipelineBuffers(&item->Job.Buffers);
}

void ReleasePageModeWait(CScannerManagerScannerItem* item) {
    item->PageModeWait.Release(IsValidHvThread(&item->Job.hIOThread));
}

void InstallScanJobPipeline() {
    SetScanJobPipeline(&kPipeline);
}

bool PageMode(const CScannerManagerScannerItem* item, const SCANPARAMETER_VER200& caller) {
    return (caller.CtrlMode & 0x1) != 0 && item->pScanner->GetFeature(kFeaturePageMode);
}

// The reading thread has passed its first sheet: from now on it waits between pages.
bool Armed(CScannerManagerScannerItem* item) {
    return item->PageModeWait.Armed();
}

// Marks the job cancelled if a page is being scanned, then wakes an IO thread that waits between
// pages. The flag is set first so that the woken thread can see it; with dwScanningPage 0 only the
// wait is released.
void DoCancel(CScannerManagerScannerItem* item) {
    DbgPrintf(1, "=> DoCancel");
    {
        HvCriticalSectionLock lock(&item->csPipeline);
        if (item->Job.dwScanningPage != 0) item->blCancelFlag = true;
    }
    SCANPARAMETER_UNION caller;
    item->pScanner->GetAPScanParameter(&caller);
    if (PageMode(item, caller.Ver200) && Armed(item)) {
        DbgPrintf(1, " Page mode set event to let IOThread continue scan.");
        ReleasePageModeWait(item);
    }
    DbgPrintf(1, "<= DoCancel ");
}

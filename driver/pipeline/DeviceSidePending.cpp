// Stand-ins for the device-side steps and the cancel step that the job end and the page delivery
// call, until their own sources are part of this branch. This file goes when they are.
#include "CScannerManager.h"
#include "JobThreads.h"
#include "PageRead.h"
#include "PipelinePlan.h"
#include "hvos.h"

void JoinPipelineThreads(CScannerManagerScannerItem* item) {
    ScanJobRecord& job = item->Job;
    HvThread* threads[] = {&job.hIOThread,         &job.hDeIRUVThread,     &job.hDeDuplexThread,
                           &job.hJpegDecodeThread, &job.hJpegEncodeThread, &job.hImageProcessThread,
                           &job.hAPReadThread};
    for (HvThread* thread : threads) {
        if (!IsValidHvThread(thread)) continue;
        WaitHvThread(thread);
        DestroyHvThread(thread);
    }
}

void FreePipelineResources(CScannerManagerScannerItem* item) {
    DeletePipelinePipes(&item->Job.Pipes);
    FreePipelineBuffers(&item->Job.Buffers);
}

void ReleasePageModeWait(CScannerManagerScannerItem*) {}

void DoCancel(CScannerManagerScannerItem* item) {
    HvCriticalSectionLock lock(&item->csPipeline);
    if (item->Job.dwScanningPage != 0) item->blCancelFlag = true;
}

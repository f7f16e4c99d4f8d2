// Link-only stand-ins for the job threads and the page and job steps, until their sources land.
// Nothing here scans: a job start fails (no pipeline is installed), so only EndJob is reached.
#include "CScannerManager.h"
#include "JobThreads.h"
#include "hvobj.h"

void ReleasePageModeWait(CScannerManagerScannerItem*) {}

void* APReadThread(void*) {
    return nullptr;
}

int StartPage(CScannerManagerScannerItem*) {
    return 1;
}

int EndPage(CScannerManagerScannerItem* item) {
    item->Job.blAPJobWorking = 0;
    item->lStatusLong = -ZEPH_SYSTEM_ERROR;
    return 0;
}

int EndJob(CScannerManagerScannerItem* item) {
    item->Job.blThreadScanning = item->Job.blAPJobWorking = 0;
    return 1;
}

// Stand-in for the cancel step of the scan entries until they are part of this branch.
#include "CScannerManager.h"
#include "JobThreads.h"
#include "PageRead.h"
#include "PipelinePlan.h"
#include "hvos.h"

void DoCancel(CScannerManagerScannerItem* item) {
    HvCriticalSectionLock lock(&item->csPipeline);
    if (item->Job.dwScanningPage != 0) item->blCancelFlag = true;
}

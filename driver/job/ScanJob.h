// The job start: its pipeline hooks and its steps.
#pragma once

#include <cstdint>

#include "HVInterface.h"
#include "device/ScanJobRecord.h"
#include "os/hvos.h"

struct CScannerManagerScannerItem;
struct CImageProcess_InitializeParameter;
class CImageProcess;

// What the job start needs of the pipeline: the JPEG quantisation tables of device JPEG, a stage
// engine per chain, and the buffers, pipes and threads of the job. Null members fail the job start
// at that point.
struct ScanJobPipeline {
    // 1 when both 64-byte tables were filled.
    int (*GetQuantTables)(int sizeClass, int channels, int sampling, uint32_t pixels, uint32_t lines,
                          uint8_t* luma, uint8_t* chroma);
    // A stage engine initialised with the chain; null with the chain's error in *status.
    CImageProcess* (*CreateChain)(uint32_t count, const CImageProcess_InitializeParameter* chain,
                                  int32_t* status);
    // Lays out buffers and pipes and starts the threads; false with item->lStatusLong set.
    bool (*StartThreads)(CScannerManagerScannerItem* item);
};
void SetScanJobPipeline(const ScanJobPipeline* pipeline);

// The job's first step: 1 when the job runs (or already ran); 0 with lStatusLong set, the job flags
// 0 and whatever it made kept in the job record for EndJob.
int StartJob(CScannerManagerScannerItem* item);

// The 68-byte hardware image-processing block the job start sends for one side (data type 0x98).
constexpr uint32_t kHWBlockSize = 68;
void BuildHWBlock(const HWIMAGEPROCPARAMETER_VER200& h, uint8_t side, uint8_t* b);
// 1 when the lamp is ready; else 0 with lStatusLong set.
int DoLightCheck(CScannerManagerScannerItem* item);

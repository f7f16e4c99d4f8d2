// What the pipeline plan of a scan job works out, and the pipes and buffers the job start lays out.
#pragma once

#include <cstdint>

class CExtPipe;

// Everything the plan works out before anything is allocated.
struct PipelinePlanSizes {
    uint32_t dwPlanNumber;
    uint32_t dwPipeMemoryUsageDivider;
    uint64_t i64PipeDiskModeHardLimit;
    int64_t i64BatchScanDisableThreshold;
    uint32_t dwBatchScanCachePageLow;
    uint32_t dwBatchScanCachePageHigh;
    int64_t i64FullImageSize;
    int64_t APPageSize;         // A
    int64_t RearPageSize;       // R
    uint32_t dwScanBufferSize;  // T after the growth of the IO size
    uint32_t dwMinTransferSize;
    uint32_t dwDefaultIOSize;
    int64_t APBufferSize;  // what the caller-side buffer gets first
    uint32_t dwAPReadSize;
    bool blAPReadSizeReduced;
    int64_t BMIN, BMAX, SMIN, SMAX;
};

// The links of the pipeline. Several links can share one pipe.
enum PipelineSlot : int {
    kIOPipe,
    kIOPipeRear,
    kDeDuplexOutputPipe,
    kDeDuplexOutputPipeRear,
    kDeIRUVOutputPipe,
    kDeIRUVOutputPipeIR,
    kDeIRUVOutputPipeUV,
    kJPEGDecodeOutputPipe,
    kJPEGDecodeOutputPipeRear,
    kImageInputPipe,
    kImageInputPipeRear,
    kImageOutputPipe,
    kImageOutputPipeRear,
    kJPEGEncodeOutputPipe,
    kJPEGEncodeOutputPipeRear,
    kReadPipe,
    kReadPipeRear,
    kPipelineSlotCount
};

constexpr int kMaxPipesPerJob = 8;

struct PipelinePipes {
    CExtPipe* Slot[kPipelineSlotCount];
    CExtPipe* PipeCreated[kMaxPipesPerJob];  // every distinct pipe, null after the last
    int64_t PipeMinimum[kMaxPipesPerJob];    // the sizes each pipe was created with
    int64_t PipeMaximum[kMaxPipesPerJob];
};

// The job's buffers: the work area of 16 T (reading slot at 0, rear slot at 4 T, image slot at 8 T),
// the caller-side buffer, and the JPEG and IR/UV buffers of the plans that run those threads.
struct PipelineBuffers {
    uint8_t* pAllocBuffer;
    uint8_t* pIOBuffer;
    uint8_t* pIOBufferRear;
    uint8_t* pImageBuffer;
    uint8_t* pIRUVBufferAlloc;
    uint8_t* pIRUVBuffer[3];
    uint8_t* pJPEGDecodeBuffer;  // T bytes
    uint8_t* pJPEGEncodeBuffer;  // 2 T bytes
    uint8_t* pAPBuffer;
    uint32_t dwAPReadSize;  // 0: the caller-side buffer holds the whole page
    bool blAPReadSizeReduced;
};

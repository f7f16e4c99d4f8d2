// The pipeline plan of a scan job: which threads run, the sizes of the device read, the work and
// caller-side buffers and the pipes, and the pipes themselves with the links they serve.
#pragma once

#include <cstdint>

#include "records/PipelineRecords.h"

class CExtPipe;
struct CImageProcess_InitializeParameter;

// The fields of a scan parameter record that the plan reads.
struct PipelineScanParameter {
    uint32_t BitsPerPixel;
    uint32_t PixelNum;
    uint32_t LineNum;
    uint32_t BytesPerLine;
    uint16_t XRes;
    uint16_t YRes;
    uint32_t ScanMode;  // high byte: transfer format
    uint8_t ScanMethod;
    uint8_t CtrlMode;
};

// What the plan reads from the job: its flags, the device and caller parameters and the model's
// answers. Filled by job start from the scanner item and the model object.
struct PipelinePlanInput {
    bool blFrontChain;  // a front stage chain exists
    bool blDeMuxDuplex;
    bool blDuplex;
    bool blTransferDuplexTwoSide;
    bool blIRUV;
    bool blJpegDecode;
    bool blJpegRecompress;
    bool blJpegDecodeOnly;
    bool blContinuousScan;
    bool blUnlimitScanLength;
    PipelineScanParameter Device;
    PipelineScanParameter Caller;
    uint32_t CacheMode;
    uint32_t CacheSize;
    uint32_t dwAPReadSize;        // the caller's block size, 0 = none
    uint32_t dwTransferSize;      // CScanner::GetTransferSize
    uint32_t dwLineBoundary;      // CScanner::GetLineBoundary
    uint32_t dwJPEGSizeBoundary;  // CScanner::GetJPEGSizeBoundary
    uint32_t dwDuplexMode;        // CScanner::GetDuplexMode
    uint32_t dwDeDuplexInterlaceSize;
    bool blFeature48;
    bool blFeature65;
};

// Allocation used for the buffers (the system allocator by default; tests make it fail).
typedef uint8_t* (*PipelineAllocator)(uint64_t size);

// Steps 1 to 9 of the plan: cache limits, page sizes, transfer and IO sizes, the caller-side buffer
// size, the size limit and the pipe sizes. 1 on success; 0 with *status -2006 (page too large) or
// -2005 (a flag set without a plan, or sizes that cannot be worked with).
int ComputePipelinePlanSizes(const PipelinePlanInput& input, PipelinePlanSizes* sizes,
                             int32_t* status = nullptr);

// True when the plan number has a row in the plan table.
bool IsKnownPipelinePlan(uint32_t plan);

// Creates the pipes of the plan and fills the slots; with CacheMode 1 the IO pipe holds at most
// CacheSize pages. 1 on success; 0 with *status -2006 when a pipe cannot be had (all pipes made so
// far are deleted again).
int CreatePipelinePipes(const PipelinePlanSizes& sizes, uint32_t cacheMode, uint32_t cacheSize,
                        PipelinePipes* pipes, int32_t* status);
void DeletePipelinePipes(PipelinePipes* pipes);

// Allocates the buffers the plan sized. When the caller-side buffer cannot be had, its read size
// falls back to the IO size (a multiple of the caller's line, and of 16 for device JPEG with model
// feature 65, unless the caller's format is 1 to 7) and it is tried once more. 1 on success; 0 with
// *status -2006 (whatever was allocated is freed again).
int AllocatePipelineBuffers(const PipelinePlanInput& input, const PipelinePlanSizes& sizes,
                            PipelineBuffers* buffers, int32_t* status, PipelineAllocator allocate = nullptr);
void FreePipelineBuffers(PipelineBuffers* buffers);

// Logs a stage chain before it is built: "ImageProcess Stage %d : %s" with the stage's display name
// ("?" for an unknown id), then the parameters of the stages whose block is the pixel-count block.
void DumpImageProcessVariables(uint32_t level, uint32_t count,
                               const CImageProcess_InitializeParameter* stages);

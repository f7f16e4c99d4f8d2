// The plan input of an A4 300 dpi colour page in batch scanning with 256 KiB transfers and a stage
// chain, whose pipe sizes the pipe tests and the pipe benchmark use.
#pragma once

#include "pipeline/PipelinePlan.h"

inline PipelinePlanInput A4PlanInput() {
    PipelinePlanInput in{};
    in.Device.BitsPerPixel = 24;
    in.Device.PixelNum = 2480;
    in.Device.LineNum = 3508;
    in.Device.BytesPerLine = 2480 * 3;
    in.Device.XRes = in.Device.YRes = 300;
    in.Device.ScanMethod = 1;
    in.Caller = in.Device;
    in.dwTransferSize = 0x40000;
    in.dwLineBoundary = 1;
    in.dwJPEGSizeBoundary = 512;
    in.blFrontChain = true;
    return in;
}

// Device-side state of a scan job that the reading thread keeps between its sheets and shares with
// the job start, the page-mode release and the background event.
#pragma once

#include <cstdint>

#include "driver/records/PipePacketRecords.h"

struct IoThreadState {
    uint8_t bIOThreadADFStatus;  // paper status every packet carries; reading thread only
    // The last background build failed; its rasters are zero and the next job reads again.
    bool blBackgroundHaveError;
    // The page description the device reports when a job started through the read entry ends.
    PipeImageInformation LastPage;
};

// Crop-and-deskew engine: the process-wide state of its two instances and the busy flag.
#pragma once

#include <cstdint>

struct CdcBackgroundSteps {
    int32_t luminance;
    int32_t luminanceV;
    int32_t blackLuminance;
    int32_t blackLuminanceV;
    int32_t chroma;
};

struct CdcBadPixelSettings {
    int32_t adaptiveMode;
    int32_t regionThreshold;
};

// One instance of the engine (page or carrier sheet); sides are 0 front, 1 rear.
struct CdcInstanceState {
    bool pageMode;      // one-shot: the whole page is handed in at once
    bool switchBgMode;  // one-shot: background switching
    CdcBackgroundSteps background[2];
    CdcBadPixelSettings badPixels[2];
};

enum CdcInstance { kCdcPage = 0, kCdcCarrierSheet = 1 };
extern CdcInstanceState cdcInstances[2];

// Waits while another crop pass holds the engine, then holds it.
void cdcRun();
void cdcEndRun();
bool cdcIsRunning();

void cdcResetCDC();

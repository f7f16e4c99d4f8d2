/* The scanning entries of an HV driver library as a client binds them (dlsym only), and the raster
 * request of a simple scan. Shared by the C clients in the tests and the benchmarks. */
#ifndef HV_SCAN_ENTRIES_H
#define HV_SCAN_ENTRIES_H

#include <dlfcn.h>
#include <string.h>

#include "HVInterface.h"

#ifdef __cplusplus
extern "C" {
#endif

struct HvScanEntries {
    __typeof__(&HVInitializeDriver) initializeDriver;
    __typeof__(&HVTerminateDriver) terminateDriver;
    __typeof__(&HVGetDeviceList) getDeviceList;
    __typeof__(&HVInitializeDevice) initializeDevice;
    __typeof__(&HVTerminateDevice) terminateDevice;
    __typeof__(&HVMemFree) memFree;
    __typeof__(&HVSetParameter) setParameter;
    __typeof__(&HVStartJob) startJob;
    __typeof__(&HVStartScan) startScan;
    __typeof__(&HVStopScan) stopScan;
    __typeof__(&HVStopJob) stopJob;
    __typeof__(&HVRequestImageInfo) requestImageInfo;
};

/* Binds every entry of `library`; the name of the first missing one, or NULL when all are there. */
static inline const char* HvBindScanEntries(void* library, struct HvScanEntries* e) {
#define HV_BIND(field, name)               \
    do {                                   \
        void* f_ = dlsym(library, name);   \
        if (f_ == NULL) return name;       \
        memcpy(&e->field, &f_, sizeof f_); \
    } while (0)
    HV_BIND(initializeDriver, "HVInitializeDriver");
    HV_BIND(terminateDriver, "HVTerminateDriver");
    HV_BIND(getDeviceList, "HVGetDeviceList");
    HV_BIND(initializeDevice, "HVInitializeDevice");
    HV_BIND(terminateDevice, "HVTerminateDevice");
    HV_BIND(memFree, "HVMemFree");
    HV_BIND(setParameter, "HVSetParameter");
    HV_BIND(startJob, "HVStartJob");
    HV_BIND(startScan, "HVStartScan");
    HV_BIND(stopScan, "HVStopScan");
    HV_BIND(stopJob, "HVStopJob");
    HV_BIND(requestImageInfo, "HVRequestImageInfo");
#undef HV_BIND
    return NULL;
}

/* A raw 300 dpi feeder scan of pixels x lines, 8-bit gray or 24-bit colour, fixed length, of
 * `pages` pages per job (0: as long as the feeder has paper). */
static inline SCANPARAMETER_VER200 HvRasterRequest(DWORD pixels, DWORD lines, int colour, DWORD pages) {
    SCANPARAMETER_VER200 p;
    memset(&p, 0, sizeof p);
    p.Version = 200;
    p.Size = sizeof p;
    p.BaseRes = 300;
    p.Width = pixels;
    p.Length = lines;
    p.XRes = p.YRes = 300;
    p.PixelNum = pixels;
    p.LineNum = lines;
    p.BitsPerPixel = colour ? 24 : 8;
    p.BytesPerLine = pixels * (colour ? 3 : 1);
    p.ScanMode = colour ? 4 : 2;
    p.ScanMethod = 1;
    p.SpeedMode = 1;
    p.Highlight = 255;
    p.CtrlMode = 0x2; /* batch, fixed length */
    p.Threshold = 128;
    p.JobPages = pages;
    return p;
}

#ifdef __cplusplus
}
#endif

#endif

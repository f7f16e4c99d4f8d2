#include "crop/CDCCropDeskewCont.h"

#include <unistd.h>

#include <atomic>

#include "crop/CDCCropDeskewContLib.h"
#include "debug.h"

namespace {
std::atomic_flag gBusy = ATOMIC_FLAG_INIT;
std::atomic<bool> gBusyView{false};  // what cdcIsRunning reports

int gPageMode = 0;
int gSwitchBgMode = 0;
int gBadPixelsAdaptiveMode[2] = {};
uint8_t gBadPixelsSetRegionThr[2] = {};

int gInstance = 0;
CDCBackgroundInfo gBg[2];
CDCInputInfo gIn[2];
CDCInfo gInfo[2];
CDCDocInfo gDoc[2];
CDCOutputInfo gOut[2];

int gIDCardBgFound = 0;
int gIDCardBgValue = 0;
int gCurWBCbStep = 0;
int gCurWBCrStep = 0;
}  // namespace

void cdcRun() {
    if (gBusy.test_and_set(std::memory_order_acquire)) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Waiting...\n", LM_HERE);
        while (gBusy.test_and_set(std::memory_order_acquire)) usleep(10);
    }
    gBusyView.store(true);
}

void cdcEndRun() {
    gBusyView.store(false);
    gBusy.clear(std::memory_order_release);
}

bool cdcIsRunning() {
    return gBusyView.load();
}

void cdcSetPageMode(int mode) {
    gPageMode = mode != 0;
}
int cdcGetPageMode() {
    return gPageMode;
}
void cdcSetSwitchBgMode(int mode) {
    gSwitchBgMode = mode != 0;
}
int cdcGetSwitchBgMode() {
    return gSwitchBgMode;
}

void cdcStoreBadPixelsSettings(int side, int adaptive, int thr) {
    const int s = side != 0;
    gBadPixelsAdaptiveMode[s] = adaptive != 0;
    gBadPixelsSetRegionThr[s] = static_cast<uint8_t>(thr & 0xFF);
}

void cdcSetBadPixelsSettings(int nIsRearSide, int nAdaptiveMode, int nRegionThr) {
    cdcStoreBadPixelsSettings(nIsRearSide, nAdaptiveMode, nRegionThr);
}

int cdcGetBadPixelsAdaptiveMode(int side) {
    return gBadPixelsAdaptiveMode[side != 0];
}
uint8_t cdcGetBadPixelsRegionThr(int side) {
    return gBadPixelsSetRegionThr[side != 0];
}

void cdcAdjustBgSettings(int nIsRearSide, int nLumDiffStep, int nLumVDiffStep, int nBlackLumDiffStep,
                         int nBlackLumVDiffStep, int nChrDiffStep) {
    LMCDCAdjustBgSettings(nIsRearSide != 0, nLumDiffStep, nLumVDiffStep, nBlackLumDiffStep,
                          nBlackLumVDiffStep, nChrDiffStep);
}

void cdcResetCDC() {
    MDBG(0x80000002, "", "", "[%s:%d] %s In\n", LM_HERE);
    LMResetCDC();
    cdcResetIDCardBackground();
    cdcResetWBSteps();
    cdcStoreBadPixelsSettings(0, 0, 0);
    cdcStoreBadPixelsSettings(1, 0, 0);
    gPageMode = 0;
    gSwitchBgMode = 0;
    cdcAdjustBgSettings(0, 0, 0, 0, 0, 0);
    cdcAdjustBgSettings(1, 0, 0, 0, 0, 0);
    MDBG(0x80000002, "", "", "[%s:%d] %s Out\n", LM_HERE);
}

void cdcSelectInstance(int instance) {
    gInstance = instance != 0;
}
int cdcSelectedInstance() {
    return gInstance;
}
CDCBackgroundInfo* cdcGetBackgroundInfo() {
    return &gBg[gInstance];
}
CDCInputInfo* cdcGetInputInfo() {
    return &gIn[gInstance];
}
CDCInfo* cdcGetCDCInfo() {
    return &gInfo[gInstance];
}
CDCDocInfo* cdcGetDocInfo() {
    return &gDoc[gInstance];
}
CDCOutputInfo* cdcGetOutputInfo() {
    return &gOut[gInstance];
}

int cdcGetIDCardBackground(int* out) {
    if (out != nullptr && gIDCardBgFound) *out = gIDCardBgValue;
    return gIDCardBgFound;
}
void cdcSetIDCardBackground(int flag, int value) {
    gIDCardBgFound = flag != 0;
    gIDCardBgValue = flag != 0 ? value : 0;
}
void cdcResetIDCardBackground() {
    gIDCardBgFound = 0;
    gIDCardBgValue = 0;
}
void cdcGetWBSteps(int* cb, int* cr) {
    if (cb != nullptr) *cb = gCurWBCbStep;
    if (cr != nullptr) *cr = gCurWBCrStep;
}
void cdcSetWBSteps(int cb, int cr) {
    gCurWBCbStep = cb;
    gCurWBCrStep = cr;
}
void cdcResetWBSteps() {
    gCurWBCbStep = 0;
    gCurWBCrStep = 0;
}

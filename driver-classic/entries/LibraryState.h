// The library-wide state that InitializeDriver creates and TerminateDriver releases, and the device
// the entries talk to.
#pragma once

#include <cstdint>

#include "ClassicInterface.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/StoredSettings.h"
#include "driver/os/hvos.h"

namespace classic {

extern bool gblCalibration_AlreadySendCmdToFW;
extern bool gblCalibration_Success;
extern HvCondition condBackgroundComplete;
extern HvMutex mutexBackgroundVars;

// Resets the state (steps 2 to 6 of InitializeDriver) and destroys the synchronisation objects.
void ResetLibraryState();
void DestroyLibrarySync();

// The JPEG part of a build: the edition's wrapper. A build without it starts and ends nothing.
bool StartJpegPart();
void EndJpegPart();

}  // namespace classic

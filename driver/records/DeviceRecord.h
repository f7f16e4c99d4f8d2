// The device part of a driver's per-device record: what its device list and open code carry,
// whichever driver it is. A driver's record derives from it and adds its own device state and its
// job record; nothing here belongs to a scan job.
#pragma once

#include <cstdint>

// Each driver's own transport and model classes.
class IoObject;
class CScanner;

struct DeviceRecord {
    IoObject* pIoObject;
    CScanner* pScanner;
    bool blOpened;
    int32_t lStatusLong;         // the last status
    int32_t lMessageStatusLong;  // the last message status
};

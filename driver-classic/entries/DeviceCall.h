// The bracket of an entry that talks to the device: IoLockStart, the steps, IoLockEnd; a failing step
// leaves the I/O object's status in the status words, exhausted memory 152 / 2006, no device 129 / 2019.
#pragma once

#include <new>

#include "driver-classic/job/StatusWords.h"
#include "driver-classic/transport/IoObject.h"

namespace classic {

extern IoObject* pIo;

template <typename Steps>
bool RunOnDevice(Steps steps) {
    if (pIo == nullptr) {
        SetStatusWords(HV_SCANNER_NOT_CONNECTED, ZEPH_NOT_FOUND_SCANNER);
        return false;
    }
    bool ok = false;
    try {
        ok = pIo->IoLockStart() && steps(*pIo);
        if (!ok) SetStatusWordsFrom(*pIo);
    } catch (const std::bad_alloc&) {
        SetStatusWords(HV_ALLOCATE_MEMORY_FAILED, ZEPH_ALLOCATE_MEMORY_FAILED);
    }
    pIo->IoLockEnd();
    return ok;
}

}  // namespace classic

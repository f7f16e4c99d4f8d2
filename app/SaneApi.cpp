/*
 * Forwards the SaneApi interface to the SANE C library under one process-wide mutex. Callers reach
 * it through sane(), which follows a replaceable pointer, while saneLibrary() stays with the
 * library itself. The lock spans a single call, so calls of another thread can come between two
 * steps of a longer sequence.
 */
#include "SaneApi.h"

#include <QMutex>
#include <cstring>

namespace {

// Not recursive: code that already holds it must use the sane_ functions directly, as going
// through LockedSane again would deadlock.
QMutex saneLock;

// The scan loop tells device events apart by the driver's own codes: the backend passes them through
// once its option "device-status-codes" is on. A backend without the option keeps its statuses.
void askForDeviceCodes(SANE_Handle handle) {
    // Option 0 holds the option count, so names are searched from 1; a null descriptor marks the
    // end.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (d == nullptr) return;
        if (d->name == nullptr || std::strcmp(d->name, "device-status-codes") != 0) continue;
        if (d->type == SANE_TYPE_BOOL && SANE_OPTION_IS_SETTABLE(d->cap)) {
            SANE_Bool on = SANE_TRUE;
            // The status is dropped: a backend that refuses still leaves the device open and
            // usable with its ordinary statuses.
            sane_control_option(handle, i, SANE_ACTION_SET_VALUE, &on, nullptr);
        }
        return;
    }
}

class LockedSane final : public SaneApi {
  public:
    SANE_Status init(SANE_Int* version) override {
        QMutexLocker l(&saneLock);
        return sane_init(version, nullptr);
    }
    void exit() override {
        QMutexLocker l(&saneLock);
        sane_exit();
    }
    SANE_Status getDevices(const SANE_Device*** list, SANE_Bool localOnly) override {
        QMutexLocker l(&saneLock);
        return sane_get_devices(list, localOnly);
    }
    SANE_Status open(const char* name, SANE_Handle* handle) override {
        QMutexLocker l(&saneLock);
        const SANE_Status status = sane_open(name, handle);
        // Runs under the lock taken above, and only once sane_open has filled in the handle.
        if (status == SANE_STATUS_GOOD) askForDeviceCodes(*handle);
        return status;
    }
    SANE_Status start(SANE_Handle handle) override {
        QMutexLocker l(&saneLock);
        return sane_start(handle);
    }
    SANE_Status getParameters(SANE_Handle handle, SANE_Parameters* p) override {
        QMutexLocker l(&saneLock);
        return sane_get_parameters(handle, p);
    }
    // The lock is held while the backend waits for data, so a cancel from another thread gets
    // through only between two reads.
    SANE_Status read(SANE_Handle handle, SANE_Byte* buf, SANE_Int maxLen, SANE_Int* len) override {
        QMutexLocker l(&saneLock);
        return sane_read(handle, buf, maxLen, len);
    }
    void cancel(SANE_Handle handle) override {
        QMutexLocker l(&saneLock);
        sane_cancel(handle);
    }
    // The descriptor stays the backend's property. The lock covers fetching the pointer, not the
    // caller's later use of it.
    const SANE_Option_Descriptor* optionDescriptor(SANE_Handle handle, SANE_Int option) override {
        QMutexLocker l(&saneLock);
        return sane_get_option_descriptor(handle, option);
    }
    SANE_Status controlOption(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                              SANE_Int* info) override {
        QMutexLocker l(&saneLock);
        return sane_control_option(handle, option, action, value, info);
    }
    const char* strstatus(SANE_Status status) override {
        QMutexLocker l(&saneLock);
        return sane_strstatus(status);
    }
};

LockedSane lockedSane;
SaneApi* current = &lockedSane;

}  // namespace

SaneApi& sane() {
    return *current;
}

SaneApi& saneLibrary() {
    return lockedSane;
}

void setSaneApiForTest(SaneApi* api) {
    current = api ? api : &lockedSane;
}

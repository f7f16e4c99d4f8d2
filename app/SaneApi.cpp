#include "SaneApi.h"

#include <QMutex>

namespace {

QMutex saneLock;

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
        return sane_open(name, handle);
    }
    SANE_Status start(SANE_Handle handle) override {
        QMutexLocker l(&saneLock);
        return sane_start(handle);
    }
    SANE_Status getParameters(SANE_Handle handle, SANE_Parameters* p) override {
        QMutexLocker l(&saneLock);
        return sane_get_parameters(handle, p);
    }
    SANE_Status read(SANE_Handle handle, SANE_Byte* buf, SANE_Int maxLen, SANE_Int* len) override {
        QMutexLocker l(&saneLock);
        return sane_read(handle, buf, maxLen, len);
    }
    void cancel(SANE_Handle handle) override {
        QMutexLocker l(&saneLock);
        sane_cancel(handle);
    }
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

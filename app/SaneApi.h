// The SANE calls of the application. Every call of every thread goes through one lock, since the
// SANE library is not required to serve two threads at once.
#pragma once

#include <sane/sane.h>

class SaneApi {
  public:
    virtual ~SaneApi() = default;
    virtual SANE_Status init(SANE_Int* version) = 0;
    virtual void exit() = 0;
    virtual SANE_Status getDevices(const SANE_Device*** list, SANE_Bool localOnly) = 0;
    virtual SANE_Status open(const char* name, SANE_Handle* handle) = 0;
    virtual SANE_Status start(SANE_Handle handle) = 0;
    virtual SANE_Status getParameters(SANE_Handle handle, SANE_Parameters* p) = 0;
    virtual SANE_Status read(SANE_Handle handle, SANE_Byte* buf, SANE_Int maxLen, SANE_Int* len) = 0;
    virtual void cancel(SANE_Handle handle) = 0;
    virtual const SANE_Option_Descriptor* optionDescriptor(SANE_Handle handle, SANE_Int option) = 0;
    virtual SANE_Status controlOption(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                      SANE_Int* info) = 0;
    virtual const char* strstatus(SANE_Status status) = 0;
};

// The process's SANE interface: the SANE library under the lock, or what a test installed.
SaneApi& sane();
// The SANE library itself, under the lock.
SaneApi& saneLibrary();
// Test seam: replaces the interface (nullptr restores the SANE library). Not thread-safe; call
// before the worker threads start.
void setSaneApiForTest(SaneApi* api);

/* The exported SANE entry points, under the backend's names and the plain SANE names. Written in C: a
   SANE_Status here may hold any int code, which the frontend receives unchanged. */
#include "EntryPoints.h"

/* Default visibility keeps the symbol in the library's dynamic table even when the rest is built
   with hidden visibility; without it a frontend's dlsym could not find the function. */
#define EXPORT __attribute__((visibility("default")))

/* The callback goes no further than this function, so OrlixAdvInit has no means of asking the
   frontend for a password. */
EXPORT SANE_Status sane_orlix_adv_init(SANE_Int* version_code, SANE_Auth_Callback authorize) {
    (void)authorize; /* not used */
    return (SANE_Status)OrlixAdvInit(version_code);
}
/* Ends the session for all handles at once, since OrlixAdvExit closes the open ones itself before
   the driver; no handle or device list may be used after it. */
EXPORT void sane_orlix_adv_exit(void) {
    OrlixAdvExit();
}
EXPORT SANE_Status sane_orlix_adv_get_devices(const SANE_Device*** device_list, SANE_Bool local_only) {
    (void)local_only; /* ignored */
    /* The pointer is stored only on SANE_STATUS_GOOD; after any other status *device_list is what
       the caller had before. The list belongs to the backend, which frees it in OrlixAdvExit. */
    return (SANE_Status)OrlixAdvGetDevices(device_list);
}
EXPORT SANE_Status sane_orlix_adv_open(SANE_String_Const devicename, SANE_Handle* handle) {
    return (SANE_Status)OrlixAdvOpen(devicename, handle);
}
EXPORT void sane_orlix_adv_close(SANE_Handle handle) {
    OrlixAdvClose(handle);
}
EXPORT const SANE_Option_Descriptor* sane_orlix_adv_get_option_descriptor(SANE_Handle handle,
                                                                          SANE_Int option) {
    return OrlixAdvGetOptionDescriptor(handle, option);
}
EXPORT SANE_Status sane_orlix_adv_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                 void* value, SANE_Int* info) {
    return (SANE_Status)OrlixAdvControlOption(handle, option, (int)action, value, info);
}
EXPORT SANE_Status sane_orlix_adv_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
    return (SANE_Status)OrlixAdvGetParameters(handle, params);
}
EXPORT SANE_Status sane_orlix_adv_start(SANE_Handle handle) {
    return (SANE_Status)OrlixAdvStart(handle);
}
EXPORT SANE_Status sane_orlix_adv_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length,
                                       SANE_Int* length) {
    return (SANE_Status)OrlixAdvRead(handle, data, max_length, length);
}
/* SANE lets a frontend cancel from a signal handler, so this function only forwards: a lock, an
   allocation or a debug line added here could hang such a caller. */
EXPORT void sane_orlix_adv_cancel(SANE_Handle handle) {
    OrlixAdvCancel(handle);
}
EXPORT SANE_Status sane_orlix_adv_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
    return (SANE_Status)OrlixAdvSetIoMode(handle, non_blocking);
}
EXPORT SANE_Status sane_orlix_adv_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
    return (SANE_Status)OrlixAdvGetSelectFd(handle, fd);
}

/* The plain names call the prefixed ones, not the other way round. A loader such as the SANE dll
   backend has its own sane_init in the process, and a prefixed function that called sane_init
   could be bound to that one and recurse. The prefixed names are distinct, so both sets reach the
   same backend state. */
EXPORT SANE_Status sane_init(SANE_Int* version_code, SANE_Auth_Callback authorize) {
    return sane_orlix_adv_init(version_code, authorize);
}
EXPORT void sane_exit(void) {
    sane_orlix_adv_exit();
}
EXPORT SANE_Status sane_get_devices(const SANE_Device*** device_list, SANE_Bool local_only) {
    return sane_orlix_adv_get_devices(device_list, local_only);
}
EXPORT SANE_Status sane_open(SANE_String_Const devicename, SANE_Handle* handle) {
    return sane_orlix_adv_open(devicename, handle);
}
EXPORT void sane_close(SANE_Handle handle) {
    sane_orlix_adv_close(handle);
}
EXPORT const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
    return sane_orlix_adv_get_option_descriptor(handle, option);
}
EXPORT SANE_Status sane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                       SANE_Int* info) {
    return sane_orlix_adv_control_option(handle, option, action, value, info);
}
EXPORT SANE_Status sane_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
    return sane_orlix_adv_get_parameters(handle, params);
}
EXPORT SANE_Status sane_start(SANE_Handle handle) {
    return sane_orlix_adv_start(handle);
}
EXPORT SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length, SANE_Int* length) {
    return sane_orlix_adv_read(handle, data, max_length, length);
}
EXPORT void sane_cancel(SANE_Handle handle) {
    sane_orlix_adv_cancel(handle);
}
EXPORT SANE_Status sane_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
    return sane_orlix_adv_set_io_mode(handle, non_blocking);
}
EXPORT SANE_Status sane_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
    return sane_orlix_adv_get_select_fd(handle, fd);
}

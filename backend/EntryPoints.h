/* The backend's operations behind the exported SANE entry points. Statuses are int: a driver code
   without a SANE counterpart passes through unchanged. */
#ifndef ORLIX_ENTRY_POINTS_H
#define ORLIX_ENTRY_POINTS_H

#include <sane/sane.h>

#ifdef __cplusplus
extern "C" {
#endif

int OrlixAdvInit(SANE_Int* version_code);
void OrlixAdvExit(void);
int OrlixAdvGetDevices(const SANE_Device*** device_list);
int OrlixAdvOpen(SANE_String_Const devicename, SANE_Handle* handle);
void OrlixAdvClose(SANE_Handle handle);
const SANE_Option_Descriptor* OrlixAdvGetOptionDescriptor(SANE_Handle handle, SANE_Int option);
int OrlixAdvControlOption(SANE_Handle handle, SANE_Int option, int action, void* value, SANE_Int* info);
int OrlixAdvGetParameters(SANE_Handle handle, SANE_Parameters* params);
int OrlixAdvStart(SANE_Handle handle);
int OrlixAdvRead(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length, SANE_Int* length);
void OrlixAdvCancel(SANE_Handle handle);
int OrlixAdvSetIoMode(SANE_Handle handle, SANE_Bool non_blocking);
int OrlixAdvGetSelectFd(SANE_Handle handle, SANE_Int* fd);

#ifdef __cplusplus
}
#endif

#endif

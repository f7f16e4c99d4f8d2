// The driver log: its configuration file, the module state and the logging functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CDbgPrint;

constexpr size_t kDbgPathSize = 256;
constexpr size_t kDbgConfTokenMax = 255;
constexpr size_t kDbgConfLineMax = 1023;

extern uint32_t gdwDebugLevel;
extern char szSavePath[kDbgPathSize];
extern char szLogFile[kDbgPathSize];
extern CDbgPrint* pDbg;
extern bool blDebugInitialized;
// USB reset settings: not 0 resets the build's devices before use; the pause after each reset in
// microseconds (0: 3 seconds). Set by the starts that read the reset configuration.
extern uint32_t dwResetUSB;
extern uint32_t dwResetUSBTimeout;

// What the configuration file sets.
struct DebugConfiguration {
    uint32_t dwDebugLevel = 0;
    char szSavePath[kDbgPathSize] = "/tmp/DrvLog/";  // always ends in "/"
    int32_t nBufferedLog = 1;
    int32_t nLLDScanRealRaw = 0;
};

// Reads the configuration file into `conf`. False, with `conf` at its defaults, when the file is
// missing, unreadable, not trusted (not a regular file, owner other than the user or root, writable
// by group or others, in a folder others may write to, or a link), or beyond the limits (a line over 1023
// characters, a key or value over 255, a SavePath that with "HVDrv.txt" does not fit 256 bytes).
bool ReadDebugConfiguration(DebugConfiguration* conf);

// The longest pause after a USB reset that the configuration may set: one minute.
constexpr uint32_t kUsbResetPauseMostUs = 60u * 1000u * 1000u;

// What the USB reset configuration file sets.
struct UsbResetConfiguration {
    uint32_t dwResetUSB = 0;
    uint32_t dwResetUSBTimeout = 0;
};

// Reads the first of the two reset configuration files that can be opened, under the checks and
// limits of ReadDebugConfiguration; a key without a value or with a value that is not a decimal
// number keeps what it had, and so does a ResetUSBTimeout beyond kUsbResetPauseMostUs (logged). False, with `conf` at its defaults, when neither is there or the one read
// is refused.
bool ReadUsbResetConfiguration(UsbResetConfiguration* conf);
// The reset settings of the lines of an open stream (the checks of the file aside); false, with
// `conf` at its defaults, when a line, key or value is beyond the limits.
bool ParseUsbResetConfiguration(FILE* file, UsbResetConfiguration* conf);
// Sets dwResetUSB and dwResetUSBTimeout from the reset configuration (its defaults when unread).
void ApplyUsbResetConfiguration();

// The decimal value of `key` in the configuration file (the last line naming it wins); false, with
// `value` unchanged, when the file is missing, refused or holds no such line with a number.
bool ReadDebugConfigurationNumber(const char* key, uint32_t* value);

void InitializeDbg(void* unused);
// The log start: reads the configuration, names the log file, runs `beforeWriter` (may be null),
// creates the writer and runs `banner` (may be null). Once until TerminateDbg.
void InitializeDbgWith(void (*beforeWriter)(), void (*banner)());
void TerminateDbg();
int DbgPrintf(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DbgDump(uint32_t level, const void* data, uint32_t size);
void DbgNewThread(unsigned long threadId);
void DbgDelThread(unsigned long threadId);
void DumpSystemEnvironmentToLog();
double MyGetTickCount();

// Dump files in szSavePath; a name with a path separator, "." or ".." is refused.
void DeleteDebugRawFile(const char* name);
void AppendDebugRawFile(const char* name, const void* data, uint32_t length);
// Deletes the dump file and writes `length` bytes of `data` as its content (nothing when 0).
void ReplaceDebugRawFile(const char* name, const void* data, uint32_t length);

// Copies the characters of `serial` that may enter a file name ([A-Za-z0-9._-]) into `out`.
void FilterSerialForFileName(const char* serial, char* out, size_t outSize);

// Internal: the configuration file that ReadDebugConfiguration reads (null: the built-in path).
void DbgSetConfigurationPath(const char* path);
// Internal: the two files that ReadUsbResetConfiguration reads (null: the built-in paths).
void DbgSetResetConfigurationPaths(const char* first, const char* second);

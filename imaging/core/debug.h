// Library diagnostics: the debug word and folder, the line logger and the clock (dumps: dump.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "safe-file/SafeFile.h"

// Fills the "[%s:%d] %s " head of a log line: source file, line, function.
#define LM_HERE __FILE_NAME__, __LINE__, __func__

// Bits of the debug word.
constexpr uint32_t kDebugLevelMask = 0x0FFFFFFF;
constexpr uint32_t kDebugUpload = 0x10000000;
constexpr uint32_t kDebugMemoryAccounting = 0x20000000;
constexpr uint32_t kDebugImageDump = 0x40000000;
constexpr uint32_t kDebugTimeStamped = 0x80000000;

// Level of the entry and exit lines of the exported functions; timing lines.
constexpr uint32_t kLevelInOut = 0x80000001;
constexpr uint32_t kLevelTiming = 0x80000000;

constexpr int kDebugPathSize = 512;

extern uint32_t nDebugLevel;
extern char DebugPath[kDebugPathSize];

// Writes one message to `logName` in DebugPath ("" is "DebugLog.Log"). `prefix` goes before the message.
void MDBG(uint32_t level, const char* logName, const char* prefix, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// One line "[module:line] text" into the default log.
void MDBGAt(uint32_t level, const char* module, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Milliseconds of the monotonic clock; leaves *ms untouched while the debug word is 0.
void MGetTickCount(uint64_t* ms);

// The file `name` inside DebugPath.
std::string DebugFilePath(const char* name);

// Opens a log or dump file for writing as OpenOwnFile does, never in a folder that others may write
// to. Returns -1 when refused.
int OpenDebugFile(const std::string& path, OwnFileMode mode);

// Creates the last level of a debug folder, mode 0700; an existing folder is no error.
bool MakeDebugFolder(const char* folder);

void DebugVarInitilize(uint32_t debugWord, const char* folder);
void SetFixedFolder(const char* folder);

// The user's home folder, or "" (also for the superuser). `buffer` holds kDebugPathSize bytes.
void GetHomeDirectory(char* buffer);

// Copies "1.2.63.0" into `buffer`; returns the characters written.
int GetVersionText(int length, char* buffer);

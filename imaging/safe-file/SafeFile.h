// Opening configuration, log and dump files: never through a symbolic link, never blocking on a FIFO
// or a device, and only files that the checks on the open descriptor accept. Built once (target
// lumetra_safe_file) for the image library, its JPEG-only edition and the HV driver core.
#pragma once

#include <cstdint>

// What became of an open; every value but kOpened comes with -1.
enum class SafeOpen {
    kOpened,
    kMissing,
    kLink,
    kNotRegular,
    kForeignOwner,
    kWritableByOthers,
    kHardLinked,
    kTooLarge,
    kFailed
};

// The reason as a short text for a log line.
const char* SafeOpenText(SafeOpen status);

// Opens a configuration file for reading: a regular file of this user or of root that neither its
// group nor others may write. The At form takes `name` relative to the open folder `dirFd`.
int OpenConfigFile(const char* path, SafeOpen* status);
int OpenConfigFileAt(int dirFd, const char* name, SafeOpen* status);

// Opens a log or dump file for writing. A missing file is created 0600; an existing one is taken
// only when it is a regular file of this user with no other name. kAppend writes at the end,
// kReplace empties it first.
enum class OwnFileMode { kAppend, kReplace };
int OpenOwnFile(const char* path, OwnFileMode mode, SafeOpen* status);

// Opens a file that a caller named as input for reading: the path as given, a regular file (never a FIFO,
// a device or a folder, and never blocking) of at most `maxSize` bytes, whose size goes to *size.
int OpenInputFile(const char* path, uint64_t maxSize, uint64_t* size, SafeOpen* status);

// Reads exactly `length` bytes; false on a failed or short read.
bool ReadAll(int fd, void* data, uint64_t length);

// Writes all `length` bytes; false on a failed or short write.
bool WriteAll(int fd, const void* data, uint64_t length);

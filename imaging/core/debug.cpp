/*
 * Writes printf-style diagnostic lines to log files, filtered by a debug word, and supplies the
 * debug folder, clock, home folder and version text. MDBG is the centre: it filters by level,
 * looks the log name up in a table, then opens, appends to and closes the file for each message,
 * so no handle stays open between calls. The debug word, folder, name table and home cache are
 * shared by the whole process. The word starts at 0, which mutes logging until it is set, normally
 * through DebugVarInitilize.
 */
#include "core/debug.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "safe-file/SafeFile.h"

uint32_t nDebugLevel = 0;
char DebugPath[kDebugPathSize] = {0};

namespace {

#ifdef ORLIX_JPEG_EDITION
// The drivers' JPEG-only edition: a log file of its own, no time stamps (it is built without dump.cpp).
constexpr bool kJpegEdition = true;
#else
constexpr bool kJpegEdition = false;
#endif
constexpr const char* kDefaultLogName = kJpegEdition ? "LMJPGDebugLog.Log" : "DebugLog.Log";
// The edition tries this often to open its log before it drops a message.
constexpr int kLogOpenAttempts = kJpegEdition ? 1024 : 1;
constexpr const char* kVersion = "1, 2, 63, 0";
// 256 MiB; a larger log is emptied at its first use in a process.
constexpr off_t kLogRestartSize = 0x10000000;

// Log names used in this process, in order of first use; the restart check and the
// "Start time" line happen once per name.
class LogNames {
  public:
    static constexpr int kSlots = 50;
    // Lookup copies names without a length check of its own; MDBG turns longer ones away first.
    static constexpr size_t kNameMax = 50;

    // Returns false when the table is full and the name is not in it.
    bool Lookup(const char* name, bool* isNew) {
        *isNew = false;
        // Runs of messages to the same log skip the search.
        if (numName_ > 0 && strcmp(names_[preIndex_], name) == 0) return true;
        for (int i = 0; i < numName_; ++i) {
            if (strcmp(names_[i], name) == 0) {
                preIndex_ = i;
                return true;
            }
        }
        if (numName_ == kSlots) return false;
        memcpy(names_[numName_], name, strlen(name) + 1);
        preIndex_ = numName_++;
        *isNew = true;
        return true;
    }

  private:
    char names_[kSlots][kNameMax + 1] = {};
    int numName_ = 0;
    int preIndex_ = 0;
};

LogNames gLogNames;
char gHomeCache[kDebugPathSize] = {0};

// Either the level part is high enough or both sides have the time-stamp bit. Word 0x80000000
// passes level 0x80000001 by the second rule, although its level part 0 is below 1.
bool LevelPasses(uint32_t level) {
    if ((nDebugLevel & kDebugLevelMask) >= (level & kDebugLevelMask)) return true;
    return (level & kDebugTimeStamped) && (nDebugLevel & kDebugTimeStamped);
}

uint64_t MonotonicMs(bool* ok) {
    timespec ts{};
    *ok = clock_gettime(CLOCK_MONOTONIC, &ts) == 0;
    if (!*ok) return 0;
    // 2 s and 345678901 ns give 2345.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void StartLog(FILE* file) {
    struct stat st {};
    if (fstat(fileno(file), &st) == 0 && st.st_size > kLogRestartSize) {
        // The stream appends, so after the cut the next write lands at the new end, offset 0.
        if (ftruncate(fileno(file), 0) != 0) return;
        fputs("Delete the previous log data.\n", file);
    }
    time_t now = time(nullptr);
    tm local{};
    char stamp[64] = "";
    if (localtime_r(&now, &local) != nullptr) asctime_r(&local, stamp);
    fprintf(file, "\nStart time:\t%s\n", stamp);
}

}  // namespace

void MDBG(uint32_t level, const char* logName, const char* prefix, const char* format, ...) {
    if (nDebugLevel == 0) return;
    if (logName == nullptr) logName = "";
    if (strlen(logName) > LogNames::kNameMax) return;
    // Filtered before the lookup, so a suppressed message uses up no slot in the name table.
    if (!LevelPasses(level)) return;

    const char* name = logName[0] != '\0' ? logName : kDefaultLogName;
    bool isNew = false;
    if (!gLogNames.Lookup(name, &isNew)) return;

    int fd = -1;
    for (int attempt = 0; attempt < kLogOpenAttempts && fd < 0; ++attempt)
        fd = OpenDebugFile(DebugFilePath(name), OwnFileMode::kAppend);
    if (fd < 0) return;
    FILE* file = fdopen(fd, "a");
    if (file == nullptr) {
        // Without a stream the descriptor is still owned here; otherwise fclose below closes both.
        close(fd);
        return;
    }
    if (isNew) StartLog(file);
    if (!kJpegEdition && (level & kDebugTimeStamped)) {
        bool ok = false;
        fprintf(file, "%11lu => ", static_cast<unsigned long>(MonotonicMs(&ok)));
    }
    if (prefix != nullptr) fputs(prefix, file);
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fclose(file);
}

void MDBGAt(uint32_t level, const char* module, int line, const char* format, ...) {
    if (nDebugLevel == 0) return;
    char text[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut. The result is then passed on as a "%s" argument, so
    // percent signs in it are not read as a format again.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    MDBG(level, "", "", "[%s:%d] %s\n", module, line, text);
}

std::string DebugFilePath(const char* name) {
    // An empty DebugPath gives the bare name, which is relative to the working directory.
    std::string path(DebugPath);
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

int OpenDebugFile(const std::string& path, OwnFileMode mode) {
    struct stat folder {};
    // The sticky bit makes no difference: a folder of mode 1777 is refused. So is one that cannot
    // be examined.
    if (stat(FolderOf(path).c_str(), &folder) != 0 || (folder.st_mode & S_IWOTH)) return -1;
    SafeOpen status = SafeOpen::kOpened;
    return OpenOwnFile(path.c_str(), mode, &status);
}

bool MakeDebugFolder(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return false;
    if (mkdir(folder, 0700) == 0) return true;
    struct stat st {};
    // EEXIST is also what mkdir reports when a plain file has that name, hence the directory test.
    // A missing parent gives false.
    return errno == EEXIST && stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

void MGetTickCount(uint64_t* ms) {
    if (nDebugLevel == 0 || ms == nullptr) return;
    bool ok = false;
    *ms = MonotonicMs(&ok);
}

void DebugVarInitilize(uint32_t debugWord, const char* folder) {
    nDebugLevel = debugWord;
    if (!kJpegEdition) SetFixedFolder(folder);
}

// Null keeps the present folder. If the resulting path is empty or does not exist, the working
// directory replaces it.
void SetFixedFolder(const char* folder) {
    if (folder != nullptr) snprintf(DebugPath, sizeof DebugPath, "%s", folder);
    struct stat st {};
    if (DebugPath[0] == '\0' || stat(DebugPath, &st) != 0) {
        if (getcwd(DebugPath, sizeof DebugPath) == nullptr) DebugPath[0] = '\0';
    }
}

void GetHomeDirectory(char* buffer) {
    if (buffer == nullptr) return;
    // Emptied first, so that each early return below leaves "". Only a successful lookup is
    // cached.
    buffer[0] = '\0';
    if (gHomeCache[0] == '\0') {
        if (getuid() == 0) return;
        passwd entry{};
        passwd* found = nullptr;
        char scratch[4096];
        if (getpwuid_r(getuid(), &entry, scratch, sizeof scratch, &found) != 0 || found == nullptr) return;
        snprintf(gHomeCache, sizeof gHomeCache, "%s", found->pw_dir);
    }
    memcpy(buffer, gHomeCache, strlen(gHomeCache) + 1);
}

// Drops the spaces and turns commas into points. The text has 8 characters, so a length of 9 is
// needed to keep a terminating zero; a length of 4 yields "1.2." with none.
int GetVersionText(int length, char* buffer) {
    if (buffer == nullptr || length <= 0) return 0;
    memset(buffer, 0, static_cast<size_t>(length));
    int written = 0;
    for (const char* p = kVersion; *p != '\0' && written < length; ++p) {
        if (*p == ' ') continue;
        buffer[written++] = *p == ',' ? '.' : *p;
    }
    return written;
}

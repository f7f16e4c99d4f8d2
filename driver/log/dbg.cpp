/*
 * Loads the debug and USB reset settings from key-value files, sets up the log writer shared by
 * the process, and offers functions to print, dump bytes and keep raw files beside the log.
 * InitializeDbgWith turns the debug configuration into the global level, save path and log path,
 * then creates pDbg. DbgPrintf tests the level and hands the line to pDbg, or appends it to
 * szLogFile itself while there is no writer. Both kinds of settings pass through the same folder
 * check and parser. TerminateDbg removes the writer and allows another initialization.
 */
#include "driver/log/dbg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "SafeFile.h"
#include "driver/log/DbgPrint.h"
#include "driver/os/hvos.h"

#ifndef ORLIX_DEBUG_CONF
#error "ORLIX_DEBUG_CONF must name the debug configuration file"
#endif
#if !defined(ORLIX_HVLLD_CONF) || !defined(ORLIX_HVLLD_CONF_FALLBACK)
#error "ORLIX_HVLLD_CONF and ORLIX_HVLLD_CONF_FALLBACK must name the USB reset configuration files"
#endif

uint32_t gdwDebugLevel = 0;
char szSavePath[kDbgPathSize] = "/tmp/DrvLog/";
char szLogFile[kDbgPathSize] = "";
CDbgPrint* pDbg = nullptr;
bool blDebugInitialized = false;
uint32_t dwResetUSB = 0;
uint32_t dwResetUSBTimeout = 0;

namespace {

constexpr char kLogFileName[] = "HVDrv.txt";

// The files' paths, made on first use, so that a setter run by a library's constructor never meets
// an unmade string.
std::string& ConfigurationPath() {
    static std::string path = ORLIX_DEBUG_CONF;
    return path;
}

std::string* ResetConfigurationPaths() {
    static std::string paths[2] = {ORLIX_HVLLD_CONF, ORLIX_HVLLD_CONF_FALLBACK};
    return paths;
}

// Whether the file is there to be opened (the fallback is read only when the first cannot be). Never
// waits: a FIFO is opened without a writer, and the trusted open refuses it before anything is read.
bool FileCanBeOpened(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Opens the configuration file when its folder is the user's or root's and others may not write
// to it, and the file passes the checks of OpenConfigFileAt; -1 otherwise. A file that is there but
// refused is noted in the log.
int OpenTrustedFile(const std::string& path) {
    // Splits at the last slash: "/a/b.conf" gives "/a" and "b.conf", "/b.conf" gives "/", and a
    // bare name is looked up in ".".
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The file is opened relative to this descriptor, so the folder that is checked is also the
    // one that is used, even if its path is renamed in between.
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return -1;
    struct stat st;
    SafeOpen status = SafeOpen::kFailed;
    int fd = -1;
    if (fstat(dirFd, &st) == 0 && (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & S_IWOTH) == 0) {
        fd = OpenConfigFileAt(dirFd, name.c_str(), &status);
    } else {
        DbgPrintf(1, "Debug configuration %s ignored: its folder is not trusted", path.c_str());
    }
    close(dirFd);
    if (fd < 0 && status != SafeOpen::kMissing && status != SafeOpen::kFailed) {
        DbgPrintf(1, "Debug configuration %s ignored: %s", path.c_str(), SafeOpenText(status));
    }
    return fd;
}

// The next blank-separated token of a line, as "%s" reads it.
bool NextToken(const char*& p, std::string* token) {
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) ++p;
    token->assign(start, static_cast<size_t>(p - start));
    return !token->empty();
}

// Reads the lines of a key-value file, giving each key with its value to `apply`; a line without a
// value is skipped. False when a line, key or value is beyond the limits.
template <typename Apply>
bool ParseKeyValues(FILE* file, Apply apply) {
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    bool ok = true;
    // Earlier lines have already been applied when a later one breaks a limit, so callers collect
    // into a local and copy it only on true. Text after the second token is ignored, and a
    // repeated key is applied again.
    while (ok && (length = getline(&line, &capacity, file)) >= 0) {
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        ok = static_cast<size_t>(length) <= kDbgConfLineMax;
        std::string key, value;
        const char* p = line;
        if (ok && NextToken(p, &key)) {
            ok = key.size() <= kDbgConfTokenMax;
            if (ok && NextToken(p, &value)) {
                ok = value.size() <= kDbgConfTokenMax;
                if (ok) apply(key, value);
            }
        }
    }
    free(line);
    return ok;
}

// Reads a trusted key-value file; false when it is not there, not trusted or beyond the limits.
template <typename Apply>
bool ReadKeyValueFile(const std::string& path, Apply apply) {
    int fd = OpenTrustedFile(path);
    if (fd < 0) return false;
    // A successful fdopen takes over the descriptor and fclose closes it; only after a failure
    // must it be closed here.
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    bool ok = ParseKeyValues(file, apply);
    fclose(file);
    return ok;
}

// Numbers are read leniently: "12x" gives 12 and "x" gives 0. A value ends at the first blank, so
// a save path cannot contain one. Other keys are ignored, which leaves room for those that
// ReadDebugConfigurationNumber looks up.
void ApplyDebugKey(const std::string& key, const std::string& value, DebugConfiguration* conf) {
    if (key == "DebugLevel") {
        conf->dwDebugLevel = static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 10));
    } else if (key == "SavePath") {
        snprintf(conf->szSavePath, sizeof conf->szSavePath, "%s", value.c_str());
    } else if (key == "BufferedLog") {
        conf->nBufferedLog = static_cast<int32_t>(strtol(value.c_str(), nullptr, 10));
    } else if (key == "LLDScanRealRaw") {
        conf->nLLDScanRealRaw = static_cast<int32_t>(strtol(value.c_str(), nullptr, 10));
    }
}

// Ends the save path in "/"; false when it then leaves no room for the log file name.
bool FinishSavePath(DebugConfiguration* conf) {
    size_t pathLength = strlen(conf->szSavePath);
    bool slash = pathLength > 0 && conf->szSavePath[pathLength - 1] == '/';
    // One byte is kept for the NUL: "/tmp/logs" needs 9 + 1 + 9 = 19 characters, so the buffer
    // must hold at least 20. A path that ApplyDebugKey had to cut fills the buffer and is
    // therefore refused here.
    if (pathLength + (slash ? 0 : 1) + strlen(kLogFileName) >= kDbgPathSize) return false;
    if (!slash) {
        conf->szSavePath[pathLength] = '/';
        conf->szSavePath[pathLength + 1] = '\0';
    }
    return true;
}

// A decimal number of the whole text; false for anything else.
bool ParseDecimal(const std::string& text, uint32_t* value) {
    // strtoul alone would accept leading blanks and signs and turn "-1" into a huge number, so the
    // first character must be a digit. "10ms" fails the end test and 4294967296 the range. `value`
    // is untouched on false.
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long number = strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || number > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// Raw file names are joined to szSavePath, so a name has to be an entry directly in that folder;
// "a/b" and ".." are refused.
bool IsPlainFileName(const char* name) {
    return name != nullptr && name[0] != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

}  // namespace

void DbgSetConfigurationPath(const char* path) {
    ConfigurationPath() = path != nullptr ? path : ORLIX_DEBUG_CONF;
}

void DbgSetResetConfigurationPaths(const char* first, const char* second) {
    std::string* paths = ResetConfigurationPaths();
    paths[0] = first != nullptr ? first : ORLIX_HVLLD_CONF;
    paths[1] = second != nullptr ? second : ORLIX_HVLLD_CONF_FALLBACK;
}

// The defaults stay in place unless the whole file parses and the save path fits, so a half-read
// configuration is not handed out.
bool ReadDebugConfiguration(DebugConfiguration* conf) {
    *conf = DebugConfiguration();
    DebugConfiguration read;
    bool ok = ReadKeyValueFile(
        ConfigurationPath(),
        [&read](const std::string& key, const std::string& value) { ApplyDebugKey(key, value, &read); });
    ok = ok && FinishSavePath(&read);
    if (ok) *conf = read;
    return ok;
}

// Reads the file anew at each call. The last valid number given for the key wins, and `value` is
// written only on true.
bool ReadDebugConfigurationNumber(const char* key, uint32_t* value) {
    bool found = false;
    uint32_t read = 0;
    const bool ok = ReadKeyValueFile(ConfigurationPath(), [&](const std::string& k, const std::string& v) {
        if (k == key && ParseDecimal(v, &read)) found = true;
    });
    if (ok && found) *value = read;
    return ok && found;
}

namespace {

void ApplyResetKey(const std::string& key, const std::string& value, UsbResetConfiguration* conf) {
    if (key == "ResetUSB") ParseDecimal(value, &conf->dwResetUSB);
    if (key != "ResetUSBTimeout") return;
    uint32_t pause = conf->dwResetUSBTimeout;
    if (!ParseDecimal(value, &pause)) return;
    // Too long a pause is refused rather than shortened, so the value set before stays.
    if (pause > kUsbResetPauseMostUs) {
        DbgPrintf(1, "ResetUSBTimeout %u refused: a pause after a reset is at most %u microseconds", pause,
                  kUsbResetPauseMostUs);
        return;
    }
    conf->dwResetUSBTimeout = pause;
}

}  // namespace

bool ParseUsbResetConfiguration(FILE* file, UsbResetConfiguration* conf) {
    *conf = UsbResetConfiguration();
    UsbResetConfiguration read;
    const bool ok = ParseKeyValues(file, [&read](const std::string& key, const std::string& value) {
        ApplyResetKey(key, value, &read);
    });
    if (ok) *conf = read;
    return ok;
}

bool ReadUsbResetConfiguration(UsbResetConfiguration* conf) {
    *conf = UsbResetConfiguration();
    const std::string* paths = ResetConfigurationPaths();
    for (const std::string& path : {paths[0], paths[1]}) {
        // The first path that can be opened decides: if that file is then refused or breaks a
        // limit, the defaults remain and the second path is not tried.
        if (!FileCanBeOpened(path)) continue;
        UsbResetConfiguration read;
        bool ok = ReadKeyValueFile(path, [&read](const std::string& key, const std::string& value) {
            ApplyResetKey(key, value, &read);
        });
        if (ok) *conf = read;
        return ok;
    }
    return false;
}

void ApplyUsbResetConfiguration() {
    UsbResetConfiguration conf;
    ReadUsbResetConfiguration(&conf);
    dwResetUSB = conf.dwResetUSB;
    dwResetUSBTimeout = conf.dwResetUSBTimeout;
}

void InitializeDbg(void*) {
    InitializeDbgWith(nullptr, DumpSystemEnvironmentToLog);
}

// Level, save path and log path are set before beforeWriter runs, so that hook can already print;
// pDbg is still null then and DbgPrintf appends straight to szLogFile. The banner runs after the
// attempt to create the writer. Further calls return at once until TerminateDbg clears the flag.
void InitializeDbgWith(void (*beforeWriter)(), void (*banner)()) {
    if (blDebugInitialized) return;
    DebugConfiguration conf;
    ReadDebugConfiguration(&conf);
    gdwDebugLevel = conf.dwDebugLevel;
    snprintf(szSavePath, sizeof szSavePath, "%s", conf.szSavePath);
    size_t pathLength = strnlen(szSavePath, sizeof szSavePath);
    szLogFile[0] = '\0';
    if (pathLength + sizeof kLogFileName <= sizeof szLogFile) {  // checked when the file was read
        memcpy(szLogFile, szSavePath, pathLength);
        memcpy(szLogFile + pathLength, kLogFileName, sizeof kLogFileName);
    }
    if (beforeWriter != nullptr) beforeWriter();
    uint32_t mode = conf.nBufferedLog != 0 ? kDbgModeTimePrefix | kDbgModeThreadPrefix | kDbgModeBuffered
                                           : kDbgModeTimePrefix | kDbgModeThreadPrefix;
    pDbg = CDbgPrint::Create(szLogFile, mode, gdwDebugLevel);
    if (banner != nullptr) banner();
    blDebugInitialized = true;
}

// Deleting the writer empties a buffered log into the file and joins its thread, so no other
// thread may be printing at this time. The level and szLogFile stay, and later DbgPrintf calls
// append directly.
void TerminateDbg() {
    delete pDbg;
    pDbg = nullptr;
    blDebugInitialized = false;
}

int DbgPrintf(uint32_t level, const char* format, ...) {
    if (level > gdwDebugLevel) return 0;
    va_list args;
    va_start(args, format);
    int result = 0;
    if (pDbg != nullptr) {
        // The writer keeps the level it was created with. After gdwDebugLevel is raised, a line
        // can pass the test above and still be dropped there, while lowering it works at once.
        result = pDbg->ThreadvPrintf(GetCurrentHvThreadId(), level, format, args);
    } else if (szLogFile[0] != '\0') {
        SafeOpen status;
        int fd = OpenOwnFile(szLogFile, OwnFileMode::kAppend, &status);
        if (fd >= 0) {
            // Lines written this way have no prefixes and end in a line feed alone, which counts
            // in the result: "abc" returns 4.
            result = vdprintf(fd, format, args);
            if (result >= 0 && write(fd, "\n", 1) == 1) ++result;
            close(fd);
        }
    }
    va_end(args);
    return result < 0 ? 0 : result;
}

void DbgDump(uint32_t level, const void* data, uint32_t size) {
    if (level > gdwDebugLevel || size == 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t offset = 0; offset < size; offset += 16) {
        // Room for an offset text of 8 characters, three for each of 16 bytes, and the NUL. A dump
        // of 20 bytes gives two rows, at 0000 and 0010, the second with 4 bytes.
        char row[8 + 16 * 3 + 1];
        int length = snprintf(row, sizeof row, "%04x : ", offset);
        for (uint32_t i = offset; i < size && i < offset + 16; ++i) {
            length += snprintf(row + length, sizeof row - static_cast<size_t>(length), "%02x ", bytes[i]);
        }
        DbgPrintf(level, "%s", row);
    }
}

// Without a writer nothing is recorded, so a thread registered before initialization has no column
// in the writer made later.
void DbgNewThread(unsigned long threadId) {
    if (pDbg != nullptr) pDbg->NewThreadColumn(threadId);
}

void DbgDelThread(unsigned long threadId) {
    if (pDbg != nullptr) pDbg->DeleteThreadColumn(threadId);
}

void DumpSystemEnvironmentToLog() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    struct utsname system;
    if (uname(&system) != 0) {
        system.sysname[0] = '\0';
        system.release[0] = '\0';
    }
    DbgPrintf(1, "============Debug Start============");
    DbgPrintf(1, "Date: %d/%d/%d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour, local.tm_min, local.tm_sec);
    DbgPrintf(1, "Process ID: %x", static_cast<unsigned>(GetCurrentHvProcessId()));
    DbgPrintf(1, "%s: Version %s", system.sysname, system.release);
}

// On POSIX systems clock() counts the processor time of the whole process in millionths of a
// second, so 2500000 gives 2500.0 milliseconds. The log's time prefix therefore hardly moves while
// the process sleeps.
double MyGetTickCount() {
    return static_cast<double>(clock()) * 1000.0 / 1000000.0;
}

void DeleteDebugRawFile(const char* name) {
    if (!IsPlainFileName(name)) return;
    std::string path = std::string(szSavePath) + name;
    unlink(path.c_str());
}

void AppendDebugRawFile(const char* name, const void* data, uint32_t length) {
    if (!IsPlainFileName(name)) return;
    std::string path = std::string(szSavePath) + name;
    DbgWriteFile(path.c_str(), data, length, true);
}

// Removes the old file and then appends to a new one; length 0 only removes. The debug level plays
// no part here.
void ReplaceDebugRawFile(const char* name, const void* data, uint32_t length) {
    DeleteDebugRawFile(name);
    if (length != 0) AppendDebugRawFile(name, data, length);
}

// Drops what is not an ASCII letter, a digit, '.', '_' or '-': "AB 12/3" gives "AB123", or "AB1"
// with outSize 4, as one place is kept for the NUL. A null serial gives an empty string. Different
// serials can give the same text, such as "A/1" and "A1".
void FilterSerialForFileName(const char* serial, char* out, size_t outSize) {
    if (outSize == 0) return;
    size_t n = 0;
    for (const char* p = serial; p != nullptr && *p != '\0' && n + 1 < outSize; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
        if (allowed) out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
}

/*
 * Sends one block of diagnostic data as a single HTTP POST over a TCP socket and logs what comes
 * back. Novaq_UploadData is the way in: it checks its arguments, the debug word and the settings,
 * in that order, builds the whole request in one block and hands it to NovaqSend, which resolves,
 * connects, sends and receives. The settings are read afresh for each upload, so the only state
 * kept here between calls is the settings path override. Callers get no result; failures show up
 * in the debug log alone.
 */
#include "core/NovaqManager.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "core/debug.h"
#include "safe-file/SafeFile.h"

namespace {

// Level 1 plus the time-stamp bit: these lines pass when the level part of the debug word is at
// least 1, or when the word has the time-stamp bit.
constexpr uint32_t kLevel = 0x80000001;
// Includes the terminating zero, so at most 1023 bytes of an answer are kept.
constexpr size_t kReceiveSize = 1024;
constexpr int kReceiveAttempts = 5;
constexpr size_t kSettingsMax = 4096;

// Two arguments in one, for the "[%s:%d]" head; the line number is that of the place where the
// macro is used.
#define NOVAQ_HERE "NovaqManager", __LINE__

// Empty means the file under the home folder.
std::string gSettingsPath;

// An empty result means that there is no home folder to look in; ReadUploadSettings then stops
// before it opens anything.
std::string SettingsPath() {
    if (!gSettingsPath.empty()) return gSettingsPath;
    char home[kDebugPathSize];
    GetHomeDirectory(home);
    if (home[0] == '\0') return "";
    return std::string(home) + "/.config/orlix/debug-upload.conf";
}

// Uppercase digits fail too. The token is written into a header line as it stands, so this check
// also keeps spaces and line ends out of that line.
bool ValidToken(const std::string& token) {
    if (token.size() != 64) return false;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Dropping "\r" lets files with CRLF line ends parse. Blank text must return early, because substr
// would throw on npos.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A socket whose connect, send and receive end after `ms`; -1 when the connect fails (errno kept).
int ConnectWithin(const addrinfo* address, int ms) {
    const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) return -1;
    // Non-blocking for the connect only: it then returns at once with EINPROGRESS, and poll can
    // bound the wait.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(fd, address->ai_addr, address->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = poll(&p, 1, ms);
        int error = 0;
        socklen_t size = sizeof error;
        // A poll that times out sets no errno, so one is supplied for the caller's log line.
        if (rc == 0) {
            error = ETIMEDOUT;
        } else if (rc > 0) {
            // A writable socket may still have failed to connect; SO_ERROR holds the real outcome.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        } else {
            error = errno;
        }
        rc = error == 0 ? 0 : -1;
        errno = error;
    }
    if (rc < 0) {
        // close may overwrite errno, which the caller logs.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // Back to blocking mode, since the two time-outs below act only on blocking calls. They hold
    // for each call, not for the whole exchange: 1500 ms becomes 1 s and 500000 µs.
    fcntl(fd, F_SETFL, flags);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

}  // namespace

void NovaqUseSettingsFile(const char* path) {
    gSettingsPath = path != nullptr ? path : "";
}

// Parses into a local copy and assigns *settings only on success, so a refused file leaves the
// caller's values alone. Unknown keys are skipped, a repeated key takes its last accepted value,
// and a missing port or timeout keeps its default.
bool ReadUploadSettings(UploadSettings* settings) {
    const std::string path = SettingsPath();
    if (path.empty()) {
        MDBG(kLevel, "", "", "[%s:%d] no upload settings\n", NOVAQ_HERE);
        return false;
    }
    SafeOpen why = SafeOpen::kFailed;
    const int fd = OpenConfigFile(path.c_str(), &why);
    if (fd < 0) {
        MDBG(kLevel, "", "", "[%s:%d] no upload settings: %s\n", NOVAQ_HERE, SafeOpenText(why));
        return false;
    }
    struct stat st {};
    // Checked on the open descriptor, not the path, so the answer concerns the very file that is
    // read next. Mode 0600 passes; 0640 fails on the group read bit.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        MDBG(kLevel, "", "", "[%s:%d] upload settings refused: not this user's alone\n", NOVAQ_HERE);
        return false;
    }
    char text[kSettingsMax + 1] = {};
    // One read only: text beyond the first 4096 bytes is not looked at.
    const ssize_t n = read(fd, text, kSettingsMax);
    close(fd);
    if (n <= 0) return false;
    UploadSettings s;
    const std::string all(text, static_cast<size_t>(n));
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        const std::string line = Trim(all.substr(at, end - at));
        at = end + 1;
        // The split is at the first "=", so a value may contain more of them.
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (key == "host") {
            s.host = value;
        } else if (key == "port") {
            const long port = std::strtol(value.c_str(), nullptr, 10);
            // Text that is no number gives 0 from strtol and, like 65536, leaves the port as it
            // was.
            if (port > 0 && port < 65536) s.port = static_cast<uint16_t>(port);
        } else if (key == "token") {
            s.token = value;
        } else if (key == "timeout") {
            const double seconds = std::strtod(value.c_str(), nullptr);
            // Rounding up keeps a tiny value from becoming 0, which as a socket time-out would
            // mean no limit: 0.0004 s gives 1 ms, 2.5 s gives 2500 ms.
            if (seconds > 0 && seconds <= 600) s.timeoutMs = static_cast<int>(std::ceil(seconds * 1000));
        }
    }
    if (s.host.empty() || !ValidToken(s.token)) {
        MDBG(kLevel, "", "", "[%s:%d] upload settings without host or token\n", NOVAQ_HERE);
        return false;
    }
    *settings = s;
    return true;
}

// Other characters are dropped, not replaced: "a b/c.log" becomes "abc.log". The result can be
// empty but never longer than the input.
void NovaqSanitizeName(const char* text, char* out) {
    size_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-')
            out[n++] = c;
    }
    out[n] = '\0';
}

void NovaqSend(const UploadSettings& settings, const char* request, size_t length, char* receive,
               size_t receiveSize) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(settings.port);
    if (getaddrinfo(settings.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        MDBG(kLevel, "", "", "[%s:%d] socket failed: %d\n", NOVAQ_HERE, errno);
        return;
    }
    // Only the first resolved address is tried.
    const int fd = ConnectWithin(found, settings.timeoutMs);
    freeaddrinfo(found);
    if (fd < 0) {
        MDBG(kLevel, "", "", "[%s:%d] connect failed: %d\n", NOVAQ_HERE, errno);
        return;
    }
    size_t sent = 0;
    while (sent < length) {
        // send may take just part of the data, so the loop goes on from what was accepted.
        // MSG_NOSIGNAL turns a connection closed by the peer into an error here instead of a
        // SIGPIPE that could end the process.
        const ssize_t n = send(fd, request + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            MDBG(kLevel, "", "", "[%s:%d] send failed: %d\n", NOVAQ_HERE, errno);
            close(fd);
            return;
        }
        sent += static_cast<size_t>(n);
    }
    MDBG(kLevel, "", "", "[%s:%d] bytes sent: %d\n", NOVAQ_HERE, static_cast<int>(sent));
    for (int attempt = 0; attempt < kReceiveAttempts; ++attempt) {
        const ssize_t n = recv(fd, receive, receiveSize - 1, 0);
        if (n > 0) {
            receive[n] = '\0';
            MDBG(kLevel, "", "", "[%s:%d] bytes received: %d\n", NOVAQ_HERE, static_cast<int>(n));
            MDBG(kLevel, "", "", "[%s:%d] response: %s\n\n", NOVAQ_HERE, receive);
            break;
        }
        // A closed connection (n is 0) sets no errno, so 0 is logged rather than a stale value.
        const int error = n < 0 ? errno : 0;
        MDBG(kLevel, "", "", "[%s:%d] recv failed: %d (%d)\n", NOVAQ_HERE, error, attempt);
        // Only an interrupted receive is tried again: a closed connection or a time-out ends it.
        if (n == 0 || error != EINTR) break;
    }
    close(fd);
}

void Novaq_UploadData(const void* data, long length, const char* logType, const char* fileName) {
    MDBG(kLevel, "", "", "[%s:%d] %s In\n", NOVAQ_HERE, __func__);
    if (length < 0 || (data == nullptr && length > 0) || logType == nullptr || fileName == nullptr) {
        MDBG(kLevel, "", "", "[%s:%d] input check failed\n", NOVAQ_HERE);
        return;
    }
    UploadSettings settings;
    // The debug bit is tested first, so the settings file is not even opened while uploads are
    // off.
    if ((nDebugLevel & kDebugUpload) == 0 || !ReadUploadSettings(&settings)) {
        MDBG(kLevel, "", "", "[%s:%d] %s Out\n", NOVAQ_HERE, __func__);
        return;
    }
    const size_t logLength = strlen(logType), fileLength = strlen(fileName);
    // One block holds both cleaned names and the receive buffer. Cleaning only shortens, so the
    // original lengths suffice: for "ab" and "c.txt" the names start at 0 and 3, the buffer at 9,
    // in 1033 bytes.
    const uint64_t names = logLength + 1 + fileLength + 1;
    auto* nameBlock = static_cast<char*>(AllocateMemory(nullptr, names + kReceiveSize, kAllocZeroFill));
    if (nameBlock == nullptr) {
        MDBG(kLevel, "", "", "[%s:%d] allocation failed\n", NOVAQ_HERE);
        return;
    }
    char* cleanLog = nameBlock;
    char* cleanFile = cleanLog + logLength + 1;
    char* receive = cleanFile + fileLength + 1;
    NovaqSanitizeName(logType, cleanLog);
    NovaqSanitizeName(fileName, cleanFile);
    const std::string head =
        std::string("POST /debug/uploadlog?logtype=") + cleanLog + "&filename=" + cleanFile +
        " HTTP/1.1\r\nHost: " + settings.host + ":" + std::to_string(settings.port) +
        "\r\nAuthorization: Bearer " + settings.token +
        "\r\nUser-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10.12; rv:53.0) Gecko/20100101 "
        "Firefox/53.0\r\nContent-Type: text/plain\r\nContent-length: " +
        std::to_string(length) + "\r\n\r\n";
    // Head and body lie back to back without a terminating zero; Content-length counts the body
    // alone.
    const uint64_t requestLength = head.size() + static_cast<uint64_t>(length);
    auto* work = static_cast<char*>(AllocateMemory(nullptr, requestLength, 0));
    if (work == nullptr) {
        FreeMemory(nameBlock);
        MDBG(kLevel, "", "", "[%s:%d] allocation failed\n", NOVAQ_HERE);
        return;
    }
    memcpy(work, head.data(), head.size());
    // A null data pointer is accepted with length 0, so memcpy must not see it.
    if (length > 0) memcpy(work + head.size(), data, static_cast<size_t>(length));
    MDBG(kLevel, "", "", "[%s:%d] pSend = %p, nSend = %d, nMax = %d, pRecv = %p, nRecv = %d\n", NOVAQ_HERE,
         static_cast<void*>(work), static_cast<int>(requestLength), static_cast<int>(requestLength),
         static_cast<void*>(receive), static_cast<int>(kReceiveSize));
    MDBG(kLevel, "", "", "[%s:%d] before: szLog = %s, szFile = %s\n", NOVAQ_HERE, logType, fileName);
    MDBG(kLevel, "", "", "[%s:%d] pLog = %p, strLog = %s, nLog = %d, pFile = %p, strFile = %s, nFile = %d\n",
         NOVAQ_HERE, static_cast<void*>(cleanLog), cleanLog, static_cast<int>(logLength + 1),
         static_cast<void*>(cleanFile), cleanFile, static_cast<int>(fileLength + 1));
    NovaqSend(settings, work, static_cast<size_t>(requestLength), receive, kReceiveSize);
    FreeMemory(nameBlock);
    FreeMemory(work);
    MDBG(kLevel, "", "", "[%s:%d] %s Out\n", NOVAQ_HERE, __func__);
}

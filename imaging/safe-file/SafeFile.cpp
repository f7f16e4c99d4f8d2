/*
 * Opens files first and then judges the open descriptor, not the path. Each opener hands the
 * result of open or openat to Accept, which turns errno into a status or runs Inspect under a
 * FileRule, then makes the descriptor blocking or closes it. ReadAll and WriteAll work on such a
 * blocking descriptor and loop over partial transfers. The caller owns a returned descriptor;
 * after -1 there is nothing to close.
 */
#include "SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// O_NONBLOCK keeps the open of a FIFO from waiting for its other end; Accept clears it once the
// file has passed.
constexpr int kSafeFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Who may own an accepted file and what else it must be.
struct FileRule {
    bool rootMayOwn;
    bool othersMayNotWrite;
    bool singleName;
};
constexpr FileRule kConfigRule{true, true, false};
// Root ownership does not help here unless the process itself runs as root; the mode bits are not
// looked at.
constexpr FileRule kOwnRule{false, false, true};

SafeOpen OpenFailure(int error) {
    if (error == ENOENT || error == ENOTDIR) return SafeOpen::kMissing;
    if (error == ELOOP) return SafeOpen::kLink;
    if (error == ENXIO) return SafeOpen::kNotRegular;  // a FIFO without a reader, opened to write
    return SafeOpen::kFailed;
}

SafeOpen Inspect(int fd, const FileRule& rule) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return SafeOpen::kFailed;
    if (!S_ISREG(st.st_mode)) return SafeOpen::kNotRegular;
    if (st.st_uid != geteuid() && !(rule.rootMayOwn && st.st_uid == 0)) return SafeOpen::kForeignOwner;
    if (rule.othersMayNotWrite && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return SafeOpen::kWritableByOthers;
    if (rule.singleName && st.st_nlink != 1) return SafeOpen::kHardLinked;
    return SafeOpen::kOpened;
}

// Checks the file just opened (or reports why the open failed) and makes it blocking again,
// keeping the status flags `keep`. The descriptor is closed when it is refused.
int Accept(int fd, const FileRule* rule, int keep, SafeOpen* status) {
    // errno has to be read before another call can change it.
    if (fd < 0) {
        *status = OpenFailure(errno);
        return -1;
    }
    *status = rule != nullptr ? Inspect(fd, *rule) : SafeOpen::kOpened;
    // F_SETFL replaces the status flags as a whole, so O_NONBLOCK goes and O_APPEND stays only if
    // `keep` names it. O_CLOEXEC is a descriptor flag and is not touched.
    if (*status == SafeOpen::kOpened && fcntl(fd, F_SETFL, keep) != 0) *status = SafeOpen::kFailed;
    if (*status == SafeOpen::kOpened) return fd;
    close(fd);
    return -1;
}

}  // namespace

const char* SafeOpenText(SafeOpen status) {
    switch (status) {
        case SafeOpen::kOpened:
            return "opened";
        case SafeOpen::kMissing:
            return "no such file";
        case SafeOpen::kLink:
            return "a symbolic link";
        case SafeOpen::kNotRegular:
            return "not a regular file";
        case SafeOpen::kForeignOwner:
            return "owned by another user";
        case SafeOpen::kWritableByOthers:
            return "writable by group or others";
        case SafeOpen::kHardLinked:
            return "has more than one name";
        case SafeOpen::kTooLarge:
            return "too large";
        case SafeOpen::kFailed:
            break;
    }
    return "cannot be opened";
}

int OpenConfigFile(const char* path, SafeOpen* status) {
    return OpenConfigFileAt(AT_FDCWD, path, status);
}

int OpenConfigFileAt(int dirFd, const char* name, SafeOpen* status) {
    return Accept(openat(dirFd, name, O_RDONLY | kSafeFlags), &kConfigRule, 0, status);
}

int OpenOwnFile(const char* path, OwnFileMode mode, SafeOpen* status) {
    const int keep = mode == OwnFileMode::kAppend ? O_APPEND : 0;
    // A file made here is ours; one that was there already must pass the checks.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | keep | kSafeFlags, 0600);
    // O_EXCL reports a symbolic link as EEXIST too, so a link reaches the second open, where
    // O_NOFOLLOW turns it into kLink.
    if (fd >= 0 || errno != EEXIST) return Accept(fd, nullptr, keep, status);
    fd = Accept(open(path, O_WRONLY | keep | kSafeFlags), &kOwnRule, keep, status);
    // Emptying waits until the checks have passed; O_TRUNC in the open would wipe a file that is
    // then refused.
    if (fd >= 0 && mode == OwnFileMode::kReplace && ftruncate(fd, 0) != 0) {
        close(fd);
        *status = SafeOpen::kFailed;
        return -1;
    }
    return fd;
}

int OpenInputFile(const char* path, uint64_t maxSize, uint64_t* size, SafeOpen* status) {
    // O_NOFOLLOW is left out, so a symbolic link is followed to its target, and the null rule
    // skips the owner and link checks.
    const int fd = Accept(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK), nullptr, 0, status);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *status = SafeOpen::kFailed;
    } else if (!S_ISREG(st.st_mode)) {
        *status = SafeOpen::kNotRegular;
    } else if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxSize) {
        *status = SafeOpen::kTooLarge;
    } else {
        *size = static_cast<uint64_t>(st.st_size);
        return fd;
    }
    close(fd);
    return -1;
}

bool ReadAll(int fd, void* data, uint64_t length) {
    auto* p = static_cast<unsigned char*>(data);
    while (length > 0) {
        const ssize_t n = read(fd, p, length);
        // A signal arrived before any byte moved, so the same request is repeated.
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended early; the bytes read so far stay in `data`.
        if (n <= 0) return false;
        p += n;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, uint64_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

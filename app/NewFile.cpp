/*
 * Writes bitmaps and byte strings to disk so that a failed write leaves no half-filled file under
 * the target name. saveBitmap creates the file exclusively, lets FreeImage write through callbacks
 * on the descriptor and unlinks the file again when a step fails. replace fills a temporary
 * neighbour instead and renames it over the name once it is whole. FdOutput carries the descriptor
 * and the first write error through the callbacks, whose return values have no room for an errno.
 */
#include "NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace {

// A file descriptor as FreeImage's output; the first failed call's errno is kept.
class FdOutput {
  public:
    // Reads errno at once, so no call that could change it may come between the open that yields
    // `fd` and this constructor.
    explicit FdOutput(int fd) : m_fd(fd) {
        if (m_fd < 0) m_error = errno;
    }
    ~FdOutput() { close(); }
    bool isOpen() const { return m_fd >= 0; }
    int error() const { return m_error; }
    // Closes the file; a failed close (a full disk on some file systems) is an error too.
    bool close() {
        // Clearing the descriptor makes a second call a no-op: the destructor's close after the
        // explicit one in saveBitmap changes nothing.
        if (m_fd >= 0 && ::close(m_fd) != 0 && m_error == 0) m_error = errno;
        m_fd = -1;
        return m_error == 0;
    }
    bool save(FREE_IMAGE_FORMAT fif, FIBITMAP* bmp, int flags) {
        // FreeImage's JPEG writer leaks its output state when a write fails: JPEG pages are coded
        // in memory and written here.
        if (fif == FIF_JPEG) return saveThroughMemory(fif, bmp, flags);
        FreeImageIO io{};
        io.read_proc = &FdOutput::read;
        io.write_proc = &FdOutput::write;
        io.seek_proc = &FdOutput::seek;
        io.tell_proc = &FdOutput::tell;
        const bool saved = FreeImage_SaveToHandle(fif, bmp, &io, this, flags) != 0;
        // FreeImage gives no errno. EIO stands in when it fails without a failed write, so that
        // error() isn't 0 after a failure.
        if (!saved && m_error == 0) m_error = EIO;
        // An error recorded by the write callback overrules a success that FreeImage reports.
        return saved && m_error == 0;
    }

  private:
    bool saveThroughMemory(FREE_IMAGE_FORMAT fif, FIBITMAP* bmp, int flags) {
        FIMEMORY* mem = FreeImage_OpenMemory();
        BYTE* bytes = nullptr;
        DWORD size = 0;
        const bool coded = mem && FreeImage_SaveToMemory(fif, bmp, mem, flags) &&
                           FreeImage_AcquireMemory(mem, &bytes, &size);
        // The count needs no check: a short write leaves its cause in m_error, which the return
        // below tests.
        if (coded) write(bytes, 1, size, this);
        if (mem) FreeImage_CloseMemory(mem);
        if (!coded && m_error == 0) m_error = ENOMEM;
        return coded && m_error == 0;
    }
    static FdOutput* self(fi_handle h) { return static_cast<FdOutput*>(h); }
    static unsigned DLL_CALLCONV write(void* buf, unsigned size, unsigned count, fi_handle h) {
        FdOutput* out = self(h);
        const size_t total = static_cast<size_t>(size) * count;
        size_t done = 0;
        // A partial write goes on with the rest: if 60 of 100 bytes are taken, the next call
        // offers 40. A result of 0 counts as a full disk, and once an error is recorded later
        // callbacks write nothing.
        while (done < total && out->m_error == 0) {
            const ssize_t n = ::write(out->m_fd, static_cast<const char*>(buf) + done, total - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                out->m_error = n < 0 ? errno : ENOSPC;
        }
        // Counts whole items as fwrite does: 10 bytes of 4-byte items give 2.
        return size ? static_cast<unsigned>(done / size) : 0;
    }
    static unsigned DLL_CALLCONV read(void* buf, unsigned size, unsigned count, fi_handle h) {
        const ssize_t n = ::read(self(h)->m_fd, buf, static_cast<size_t>(size) * count);
        return n > 0 && size ? static_cast<unsigned>(static_cast<size_t>(n) / size) : 0;
    }
    static int DLL_CALLCONV seek(fi_handle h, long offset, int origin) {
        // FreeImage expects fseek's convention, 0 for success, while lseek returns the new offset.
        return ::lseek(self(h)->m_fd, offset, origin) < 0 ? -1 : 0;
    }
    static long DLL_CALLCONV tell(fi_handle h) {
        return static_cast<long>(::lseek(self(h)->m_fd, 0, SEEK_CUR));
    }

    int m_fd = -1;
    int m_error = 0;
};

}  // namespace

namespace NewFile {

int create(const char* path) {
    return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

void removeLeftover(const char* path) {
    struct stat st {};
    // lstat looks at the name itself, so a link fails the S_ISREG test instead of passing for its
    // target.
    if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1)
        ::unlink(path);
}

bool saveBitmap(FREE_IMAGE_FORMAT fif, FIBITMAP* bitmap, const char* path, int flags, int* error) {
    FdOutput out(create(path));
    // Taken before close() clears the descriptor: a file that was already there and made create()
    // fail must not be unlinked below.
    const bool opened = out.isOpen();
    const bool saved = opened && bitmap && out.save(fif, bitmap, flags);
    const bool closed = out.close();
    // EINVAL remains for the one failure without an errno: the file opened but `bitmap` was null.
    if (error) *error = out.error() != 0 ? out.error() : (saved ? 0 : EINVAL);
    if (!saved || !closed) {
        if (opened) ::unlink(path);
        return false;
    }
    return true;
}

bool replace(const char* path, const char* bytes, size_t size) {
    // mkostemp fills in the six X in place. The shared folder keeps both names on one file system,
    // which rename needs.
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close comes first in the test, so the descriptor is released after a short write too. A
    // `size` of 0 skips the loop and gives an empty file.
    const bool written = ::close(fd) == 0 && done == size;
    if (!written || ::rename(temp.c_str(), path) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace NewFile

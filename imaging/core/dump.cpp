/*
 * Writes debug pictures and raw bytes into the debug folder when the debug word asks for them. The
 * image calls test the level by its low 16 bits, create the subfolders the file name asks for and
 * hand the pixels to SaveTiffImage; the row-table call first packs its rows into one block. The
 * raw call compares the whole level and writes the bytes as they are. Nothing is reported back, so
 * a dump that fails leaves the caller's flow unchanged.
 */
#include "core/dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/Array2D.h"
#include "core/ImageSize.h"
#include "core/debug.h"
#include "core/tiff.h"
#include "safe-file/SafeFile.h"

namespace {

// The upper half of `level` is masked off: 0x80000005 counts as 5 and passes when the low half of
// the debug word is 5 or more.
bool DumpLevelPasses(uint32_t level) {
    return (nDebugLevel & kDebugImageDump) && (level & 0xFFFF) <= (nDebugLevel & 0xFFFF);
}

// An open folder of this user that neither group nor others may write, reached without a link; -1 else.
int OwnFolderAt(int parent, const std::string& name) {
    if (name.empty() || name == "." || name == "..") return -1;
    // EEXIST is accepted so that a folder from an earlier dump is reused; the checks after the
    // open decide whether it will do.
    if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH)))
        return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// The subfolders that `fileName` names inside DebugPath ("Sketch/7.tif" makes "Sketch"), each 0700 and
// never followed through a link. False when one cannot be made or the name leaves the folder.
bool MakeDumpSubfolders(const char* fileName) {
    const std::string name(fileName);
    if (name.find('/') == std::string::npos) return true;
    if (name[0] == '/') return false;
    // An empty DebugPath means the current folder. From here each folder is opened relative to the
    // descriptor of the one before, which is closed after the attempt.
    int fd = open(DebugPath[0] != '\0' ? DebugPath : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t from = 0;
    for (size_t slash = name.find('/'); fd >= 0 && slash != std::string::npos; slash = name.find('/', from)) {
        const int next = OwnFolderAt(fd, name.substr(from, slash - from));
        close(fd);
        fd = next;
        from = slash + 1;
    }
    const std::string leaf = name.substr(from);
    if (fd >= 0) close(fd);
    // The descriptor is already closed here; its number still tells whether the whole walk
    // succeeded.
    return fd >= 0 && !leaf.empty() && leaf != "." && leaf != "..";
}

}  // namespace

bool ImageDumpsOn(uint32_t level) {
    return DumpLevelPasses(level);
}

void MDBG_IMG(uint32_t level, const void* pixels, long width, long height, long bytesPerLine, long colorMode,
              long xRes, long yRes, const char* fileName) {
    if (width <= 0 || height <= 0 || bytesPerLine <= 0 || pixels == nullptr || !DumpLevelPasses(level))
        return;
    if (fileName == nullptr || fileName[0] == '\0' || !MakeDumpSubfolders(fileName)) return;
    long bits;
    long samples;
    switch (colorMode) {
        case 1:
            bits = 1, samples = 1;
            break;
        case 2:
            bits = 8, samples = 1;
            break;
        case 4:
            bits = 24, samples = 3;
            break;
        default:
            return;
    }
    SaveTiffImage(pixels, width, height, bytesPerLine, bits, samples, xRes, yRes,
                  DebugFilePath(fileName).c_str());
}

void MDBG_IMG2D(uint32_t level, unsigned char* const* rows, long width, long height, long bytesPerRow,
                long colorMode, long xRes, long yRes, const char* fileName) {
    // Testing the level before the copy spares a switched-off dump the allocation.
    if (!DumpLevelPasses(level) || rows == nullptr || height <= 0 || bytesPerRow <= 0) return;
    uint64_t size = 0;
    if (!MulSize(static_cast<uint64_t>(height), static_cast<uint64_t>(bytesPerRow), &size)) return;
    unsigned char* block = nullptr;
    if (!Alloc1D_UChar(size, &block)) return;
    // The table's rows may lie apart in memory, while MDBG_IMG needs them at one fixed stride.
    for (long r = 0; r < height; ++r) {
        memcpy(block + static_cast<uint64_t>(r) * static_cast<uint64_t>(bytesPerRow), rows[r],
               static_cast<size_t>(bytesPerRow));
    }
    MDBG_IMG(level, block, width, height, bytesPerRow, colorMode, xRes, yRes, fileName);
    Free1D_UChar(&block);
}

void MDBG_RAWLv(uint32_t level, const void* data, uint64_t length, const char* fileName) {
    if (nDebugLevel == 0 || fileName == nullptr || fileName[0] == '\0' || data == nullptr || length == 0)
        return;
    if (!(nDebugLevel & kDebugImageDump) || (nDebugLevel & kDebugLevelMask) < level) return;
    const int fd = OpenDebugFile(DebugFilePath(fileName), OwnFileMode::kReplace);
    if (fd < 0) return;
    WriteAll(fd, data, length);
    close(fd);
}

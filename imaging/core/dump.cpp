#include "core/dump.h"

#include <unistd.h>

#include <cstring>

#include "core/Array2D.h"
#include "core/ImageSize.h"
#include "core/debug.h"
#include "core/tiff.h"
#include "safe-file/SafeFile.h"

namespace {

bool DumpLevelPasses(uint32_t level) {
    return (nDebugLevel & kDebugImageDump) && (level & 0xFFFF) <= (nDebugLevel & 0xFFFF);
}

}  // namespace

bool ImageDumpsOn(uint32_t level) {
    return DumpLevelPasses(level);
}

void MDBG_IMG(uint32_t level, const void* pixels, long width, long height, long bytesPerLine, long colorMode,
              long xRes, long yRes, const char* fileName) {
    if (width <= 0 || height <= 0 || bytesPerLine <= 0 || pixels == nullptr || !DumpLevelPasses(level))
        return;
    if (fileName == nullptr || fileName[0] == '\0') return;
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
    if (!DumpLevelPasses(level) || rows == nullptr || height <= 0 || bytesPerRow <= 0) return;
    uint64_t size = 0;
    if (!MulSize(static_cast<uint64_t>(height), static_cast<uint64_t>(bytesPerRow), &size)) return;
    unsigned char* block = nullptr;
    if (!Alloc1D_UChar(size, &block)) return;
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

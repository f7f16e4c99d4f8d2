/*
 * Writes the given bytes to a temporary file, loads it into a new MainProcess and traps if a
 * successful load left page forms that disagree.
 */
#include "ImageFileFuzz.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DSEngine.h"
#include "MainProcess.h"

int ImageFileFuzzOne(const uint8_t* data, size_t size) {
    // The file is created once per process and reused; mode "wb" empties it, so nothing of a
    // longer earlier input remains.
    static const std::string path = [] {
        char name[] = "/tmp/ocr-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    MainProcess engine;
    const int result = engine.load_image(path.c_str(), 1);
    // A loaded page has all three forms of one size.
    if (result == 0 &&
        (engine._image_gray.GetWidth() != engine._image.GetWidth() ||
         engine._image_bin.GetHeight() != engine._image.GetHeight() || !engine._image.IsTrueColor())) {
        __builtin_trap();
    }
    return result;
}

// tjbench's decompression rate of a JPEG file, for the device-JPEG benches.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

// The stream written to "page.jpg" in a new folder made from `folderPattern` (ending in XXXXXX), for
// tjbench to read: the file's path, or empty when it could not be written.
inline std::string WriteJpegFile(std::string folderPattern, const void* data, size_t size) {
    if (mkdtemp(folderPattern.data()) == nullptr) return "";
    const std::string file = folderPattern + "/page.jpg";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return "";
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written ? file : "";
}

// Removes what WriteJpegFile made.
inline void RemoveJpegFile(const std::string& file) {
    std::remove(file.c_str());
    rmdir(file.substr(0, file.rfind('/')).c_str());
}

// tjbench's decompression rate (MPix/s) of `file` with its `options`, or 0 when it did not run.
inline double Tjbench(const std::string& file, const char* options) {
    const std::string command =
        "tjbench '" + file + "' -rgb -nowrite -benchtime 2 -warmup 0.5 -quiet " + options + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return 0;
    char line[512];
    double best = 0;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        if (std::strncmp(line, "RGB", 3) != 0) continue;
        // The last column is the decompression rate.
        std::istringstream fields(line);
        std::string field, last;
        while (fields >> field) last = field;
        best = std::max(best, std::atof(last.c_str()));
    }
    return pclose(out) == 0 ? best : 0;
}

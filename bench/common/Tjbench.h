// tjbench's decompression rate of a JPEG file, for the device-JPEG benches.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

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

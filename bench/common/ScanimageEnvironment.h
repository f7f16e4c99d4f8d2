// The environment of a scanimage run for a benchmark: this process's own without SANE's configuration,
// library path and preloads, then sane_timing.so in front of any preload given (vscan-run's), the
// stack's configuration folder and library folder, and the file sane_timing.so appends its frames to.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

inline std::vector<std::string> ScanimageEnvironment(const std::string& timingLibrary,
                                                     const std::string& timingFile,
                                                     const std::string& configDir,
                                                     const std::string& libraryDir) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("SANE_CONFIG_DIR=", 0) != 0 && entry.rfind("LD_LIBRARY_PATH=", 0) != 0 &&
            entry.rfind("LD_PRELOAD=", 0) != 0)
            env.push_back(entry);
    }
    const char* preload = std::getenv("LD_PRELOAD");
    env.push_back("LD_PRELOAD=" + timingLibrary + (preload != nullptr ? std::string(":") + preload : ""));
    env.push_back("SANE_CONFIG_DIR=" + configDir);
    if (!libraryDir.empty()) env.push_back("LD_LIBRARY_PATH=" + libraryDir);
    env.push_back("ORLIX_SANE_TIMING=" + timingFile);
    return env;
}

// Null-terminated pointers into `strings`, for posix_spawn.
inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

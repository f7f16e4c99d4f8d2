// The cores a benchmark runs on: a list such as "0,1" or "4-5" from an environment variable (0 and 1 when
// unset), as a CPU set, and every thread of another process moved onto them.
#pragma once

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdlib>
#include <sstream>
#include <string>

inline std::string BenchCores(const char* variable) {
    const char* cores = std::getenv(variable);
    return cores != nullptr && *cores != '\0' ? cores : "0,1";
}

inline cpu_set_t BenchCoreSet(const std::string& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::istringstream list(cores);
    for (std::string part; std::getline(list, part, ',');) {
        const size_t dash = part.find('-');
        const int first = std::atoi(part.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
        for (int c = first; c <= last; ++c) CPU_SET(c, &set);
    }
    return set;
}

// Every thread of process `pid` onto `set`; false when any could not be moved.
inline bool PinProcess(pid_t pid, const cpu_set_t& set) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (d == nullptr) return false;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        ok = sched_setaffinity(std::atoi(e->d_name), sizeof set, &set) == 0 && ok;
    }
    closedir(d);
    return ok;
}

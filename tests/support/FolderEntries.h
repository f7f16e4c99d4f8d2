// The entries of a folder: their number (with "." and ".."), such as /proc/self/task or /proc/self/fd for
// the threads and descriptors of the process, and the sorted names of its files that do not start with a
// dot (a seed folder's inputs); 0 or none when it cannot be read.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

inline size_t FolderEntries(const char* folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder)) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

inline std::vector<std::string> FolderFileNames(const char* folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

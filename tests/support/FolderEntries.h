// The number of entries of a folder (with "." and ".."), such as /proc/self/task or /proc/self/fd for
// the threads and descriptors of the process; 0 when it cannot be read.
#pragma once

#include <dirent.h>

#include <cstddef>

inline size_t FolderEntries(const char* folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder)) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// What a test leaves under a file name before the code under test opens it: a FIFO, a link, or a
// file with the wrong owner or mode.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "TempDir.h"

enum class Planted { kFifo, kSymlink, kHardLink, kForeignOwner, kGroupWritable, kOtherWritable };

struct PlantedCase {
    const char* name;
    Planted kind;
};

inline bool PlantNeedsRoot(Planted kind) {
    return kind == Planted::kForeignOwner;
}

// What a log or dump writer finds under its file name and must leave alone.
inline const PlantedCase kNotOursToWrite[] = {
    {"Fifo", Planted::kFifo},
    {"Symlink", Planted::kSymlink},
    {"HardLink", Planted::kHardLink},
    {"ForeignOwner", Planted::kForeignOwner},
};

inline std::string PlantedCaseName(const ::testing::TestParamInfo<PlantedCase>& info) {
    return info.param.name;
}

// A link's target: the path with ".target" appended.
inline std::string PlantedTarget(const std::string& path) {
    return path + ".target";
}

// Lays out `kind` at `path`. Files hold `text` (a link's target holds it); a FIFO has no reader.
// False when the file system refused.
inline bool Plant(Planted kind, const std::string& path, const std::string& text) {
    if (kind == Planted::kFifo) return mkfifo(path.c_str(), 0600) == 0;
    const bool linked = kind == Planted::kSymlink || kind == Planted::kHardLink;
    const std::string file = linked ? PlantedTarget(path) : path;
    FILE* f = fopen(file.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (fclose(f) != 0 || !written || chmod(file.c_str(), 0600) != 0) return false;
    switch (kind) {
        case Planted::kSymlink:
            return symlink(file.c_str(), path.c_str()) == 0;
        case Planted::kHardLink:
            return link(file.c_str(), path.c_str()) == 0;
        case Planted::kForeignOwner:
            return chown(path.c_str(), 65534, 65534) == 0;
        case Planted::kGroupWritable:
            return chmod(path.c_str(), 0620) == 0;
        case Planted::kOtherWritable:
            return chmod(path.c_str(), 0602) == 0;
        case Planted::kFifo:
            break;
    }
    return true;
}

// True when the planted thing is as it was laid out: still a FIFO, or `text` unchanged in the file
// (the link's target).
inline bool PlantedIntact(Planted kind, const std::string& path, const std::string& text) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (kind == Planted::kFifo) return S_ISFIFO(st.st_mode);
    const bool linked = kind == Planted::kSymlink || kind == Planted::kHardLink;
    return ReadFile(linked ? PlantedTarget(path) : path) == text;
}

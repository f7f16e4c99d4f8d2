/*
 * Keeps the folders a test chose and hands them to the backend as null-terminated arrays of C
 * strings. The strings are owned here and the arrays only point into them, so each new choice
 * rebuilds both. Until a test chooses, both arrays hold just the closing null.
 */
#include "TestPaths.h"

#include "HalvyneRecords.h"

namespace {
std::vector<std::string> gConfig;
std::vector<std::string> gLibraries;
std::vector<const char*> gConfigPointers = {nullptr};
std::vector<const char*> gLibraryPointers = {nullptr};
BackendPaths gPaths = {gConfigPointers.data(), gLibraryPointers.data()};

void Point(const std::vector<std::string>& dirs, std::vector<const char*>* out) {
    out->clear();
    for (const std::string& d : dirs) out->push_back(d.c_str());
    out->push_back(nullptr);
}
}  // namespace

void SetBackendTestPaths(const std::vector<std::string>& configDirs,
                         const std::vector<std::string>& libraryDirs) {
    gConfig = configDirs;
    gLibraries = libraryDirs;
    for (std::vector<std::string>* d : {&gConfig, &gLibraries}) {
        for (std::string& dir : *d) {
            if (dir.empty() || dir.back() != '/') dir += '/';
        }
    }
    // Pointers are taken only now, because adding a slash can move a string's buffer.
    Point(gConfig, &gConfigPointers);
    Point(gLibraries, &gLibraryPointers);
    // Filling the arrays can move them too, so the record is made anew.
    gPaths = {gConfigPointers.data(), gLibraryPointers.data()};
}

const BackendPaths& GetBackendPaths() {
    return gPaths;
}

// A library folder and a working directory of their own for one test, with "Lumetra.ini" files in them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "core/Config.h"

class IniFixture {
  public:
    IniFixture() {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) std::abort();
        savedCwd_ = cwd;
        SetLibraryPathCache(library_.path().c_str());
        if (chdir(work_.path().c_str()) != 0) std::abort();
    }
    ~IniFixture() {
        if (chdir(savedCwd_.c_str()) != 0) std::abort();
        SetLibraryPathCache(nullptr);  // look the real folder up again
    }
    IniFixture(const IniFixture&) = delete;
    IniFixture& operator=(const IniFixture&) = delete;

    // Writes the file beside the "library" (or in the working directory) with the given mode.
    std::string WriteLibraryIni(const std::string& text) { return Write(library_, text, 0644); }
    std::string WriteWorkingIni(const std::string& text, mode_t mode = 0644) {
        return Write(work_, text, mode);
    }

    const TempDir& library() const { return library_; }
    const TempDir& work() const { return work_; }

  private:
    static std::string Write(const TempDir& dir, const std::string& text, mode_t mode) {
        const std::string path = dir.file(kIniFileName);
        std::ofstream(path, std::ios::binary) << text;
        if (chmod(path.c_str(), mode) != 0) std::abort();
        return path;
    }

    TempDir library_;
    TempDir work_;
    std::string savedCwd_;
};

// A private folder for a test of the driver log: the debug configuration there (level 1, unbuffered,
// the log in the folder) and the two USB reset configuration files named there, all taken back when
// the folder goes.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "TempDir.h"
#include "driver/log/dbg.h"

class LogFolder {
  public:
    LogFolder(const char* firstReset, const char* secondReset) {
        chmod(dir_.path().c_str(), 0700);
        Write("Debug.conf", "DebugLevel 1\nBufferedLog 0\nSavePath " + dir_.path().string() + "\n");
        DbgSetConfigurationPath(File("Debug.conf").c_str());
        DbgSetResetConfigurationPaths(File(firstReset).c_str(), File(secondReset).c_str());
    }
    ~LogFolder() {
        dwResetUSB = dwResetUSBTimeout = 0;
        DbgSetConfigurationPath(nullptr);
        DbgSetResetConfigurationPaths(nullptr, nullptr);
    }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    std::string File(const std::string& name) const { return dir_.file(name); }
    // A file of the folder, readable by its owner alone (as the log's reader wants it).
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(File(name)) << text;
        chmod(File(name).c_str(), 0600);
    }
    std::string Log() const { return ReadFile(File("HVDrv.txt")); }

  private:
    TempDir dir_;
};

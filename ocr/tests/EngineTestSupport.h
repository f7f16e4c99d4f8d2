// Helpers of the engine tests: engine folders made from the staged or scripted line recognisers, the
// standard output of a call, and what the process has mapped.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "TempDir.h"

// A folder holding a line recogniser build (or none) and its three model files.
struct EngineFolder {
    TempDir dir;

    // layer: a libpocketengine.so to copy in, or "" for none.
    explicit EngineFolder(const std::string& layer, const std::string& answers = "",
                          const std::string& param = "") {
        if (!layer.empty()) std::filesystem::copy_file(layer, dir.file("libpocketengine.so"));
        Write("nc.param", param.empty() ? DefaultParam() : param);
        Write("nc.bin", "POCKETENGINE-MODEL 1\n");
        Write("nc.dic", answers);
    }
    static std::string DefaultParam() {
        return "languages=chi_sim+eng\ntessdata=" TESSDATA_DIR "\npsm=7\nmargin=10\n";
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }
    std::string path() const { return dir.path().string() + "/"; }
};

inline std::string ScriptedLayer(const std::string& variant) {
    return std::string(POCKET_SCRIPTED_DIR) + "/" + variant + "/libpocketengine.so";
}

// What was written to the descriptor `out` (1 or 2) while f runs.
inline std::string CaptureOutput(int out, const std::function<void()>& f) {
    std::fflush(stdout);
    std::fflush(stderr);
    char name[] = "/tmp/ocr-output-XXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(out);
    dup2(fd, out);
    f();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved, out);
    close(saved);
    close(fd);
    const std::string text = ReadFile(name);
    unlink(name);
    return text;
}

// Standard output written while f runs.
inline std::string CaptureStdout(const std::function<void()>& f) {
    return CaptureOutput(1, f);
}

// The engine's log (standard error) written while f runs.
inline std::string CaptureLog(const std::function<void()>& f) {
    return CaptureOutput(2, f);
}

// True when a mapping of the process names a file whose path contains `part`.
inline bool Mapped(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

// Runs a reference script of Debian's python3 on bytes the test writes and returns the bytes it writes
// (empty when it did not run).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"

using Bytes = std::vector<uint8_t>;

template <typename T>
void AppendValue(Bytes* b, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b->insert(b->end(), p, p + sizeof(T));
}

inline Bytes RunPythonReference(const char* python, const char* script, const std::string& mode,
                                const Bytes& in) {
    TempDir dir;
    FILE* f = std::fopen(dir.file("in.bin").c_str(), "wb");
    if (f == nullptr) return {};
    std::fwrite(in.data(), 1, in.size(), f);
    std::fclose(f);
    const std::string command = std::string(python) + " " + script + " " + mode + " '" + dir.file("in.bin") +
                                "' '" + dir.file("out.bin") + "'";
    if (std::system(command.c_str()) != 0) return {};
    const std::string out = ReadFile(dir.file("out.bin"));
    return Bytes(out.begin(), out.end());
}

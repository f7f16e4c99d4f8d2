// Page files for the outside tools of a benchmark: writing 8-bit PGM and PPM, reading either back as RGB or
// as one byte a pixel, and the "ms=T" line a peer script prints.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Writes 8-bit pixels of 1 (PGM) or 3 (PPM) channels.
inline void WritePnm(const std::vector<uint8_t>& px, int w, int h, int channels, const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    f << (channels == 3 ? "P6\n" : "P5\n") << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

inline void WritePpm(const std::vector<uint8_t>& rgb, int w, int h, const std::string& path) {
    WritePnm(rgb, w, h, 3, path);
}

// An 8-bit PGM or PPM as it is (channels 1 or 3 in *channels when given).
inline std::vector<uint8_t> ReadPnmRaw(const std::string& path, int* channels = nullptr) {
    std::ifstream f(path, std::ios::binary);
    // Header fields, skipping comment lines.
    auto field = [&f]() {
        std::string t;
        while (f >> t && t[0] == '#') f.ignore(1 << 20, '\n');
        return t;
    };
    const std::string magic = field();
    const int w = std::stoi(field()), h = std::stoi(field());
    field();
    f.get();
    const int n = magic == "P6" ? 3 : 1;
    if (channels != nullptr) *channels = n;
    std::vector<uint8_t> raw(size_t(w) * h * n);
    f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    return raw;
}

// An 8-bit PGM or PPM as RGB.
inline std::vector<uint8_t> ReadPnm(const std::string& path) {
    int channels = 0;
    std::vector<uint8_t> raw = ReadPnmRaw(path, &channels);
    if (channels == 3) return raw;
    std::vector<uint8_t> rgb(raw.size() * 3);
    for (size_t i = 0; i < raw.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = raw[i];
    return rgb;
}

// "ms=T" from a peer's output file (the last such line; 0 when there is none).
inline double PeerMillis(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    double ms = 0;
    while (std::getline(f, line))
        if (line.rfind("ms=", 0) == 0) ms = std::stod(line.substr(3));
    return ms;
}

// "TAG ms=T" lines of a peer's output, by tag.
inline std::map<std::string, double> PeerTagMillis(const std::string& output) {
    std::map<std::string, double> ms;
    std::istringstream lines(output);
    std::string tag, value;
    while (lines >> tag >> value)
        if (value.rfind("ms=", 0) == 0) ms[tag] = std::stod(value.substr(3));
    return ms;
}

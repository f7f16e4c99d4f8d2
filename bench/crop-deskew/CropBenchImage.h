// Pages, outside tools and figures shared by the crop benches.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SynthPage.h"

namespace cropbench {

struct Image {
    int64_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> px;
};

inline bool WritePnm(const std::string& path, const Image& im) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P%d\n%lld %lld\n255\n", im.channels == 3 ? 6 : 5, static_cast<long long>(im.width),
                 static_cast<long long>(im.height));
    const bool ok = std::fwrite(im.px.data(), 1, im.px.size(), f) == im.px.size();
    return std::fclose(f) == 0 && ok;
}

// A generated page's rows in memory.
inline bool Render(const std::vector<std::string>& keywords, Image* im) {
    auto page = synth::Page::FromKeywords(keywords);
    if (!page) return false;
    const auto& g = page->geometry();
    im->width = g.width;
    im->height = g.height;
    im->channels = g.mode == synth::Mode::Rgb8 ? 3 : 1;
    im->px.resize(static_cast<size_t>(im->width * im->height * im->channels));
    return page->ReadRows(static_cast<uint32_t>(im->height), im->px.data());
}

// A binary 8-bit PGM or PPM page.
inline bool ReadPnm(const std::string& path, Image* im) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int type = 0, maxval = 0;
    long long w = 0, h = 0;
    bool ok = std::fscanf(f, "P%d %lld %lld %d", &type, &w, &h, &maxval) == 4 && std::fgetc(f) != EOF &&
              (type == 5 || type == 6) && maxval == 255 && w > 0 && h > 0;
    if (ok) {
        im->width = w;
        im->height = h;
        im->channels = type == 6 ? 3 : 1;
        im->px.resize(static_cast<size_t>(w * h * im->channels));
        ok = std::fread(im->px.data(), 1, im->px.size(), f) == im->px.size();
    }
    std::fclose(f);
    return ok;
}

// Mean seconds of `runs` calls of f; NaN when a call fails.
template <class F>
double SecondsPerRun(int runs, F f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < runs; ++k)
        if (!f()) return NAN;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

// What a command line prints; false when it cannot start or fails.
inline bool Output(const std::string& command, std::string* out) {
    out->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
    return pclose(pipe) == 0;
}

// The skew angle lept-skew (`leptSkew`, the tool's path) finds on a PNM page.
inline bool LeptAngle(const char* leptSkew, const std::string& pnm, double* angle) {
    std::string out;
    return Output(std::string(leptSkew) + " " + pnm + " 2>/dev/null", &out) &&
           std::sscanf(out.c_str(), "angle=%lf", angle) == 1;
}

// The value at `share` (0 to 1) of the sorted values; NaN for none.
inline double At(std::vector<double> v, double share) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(share * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace cropbench

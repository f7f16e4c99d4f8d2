// A whole page into a PNM file (P4, P5 or P6; maxval 255 or 65535) and its truth beside it.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "SynthPage.h"

namespace synth {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

std::string Header(const Geometry& g) {
    switch (g.mode) {
        case Mode::Bitonal:
            return "P4\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n";
        case Mode::Gray8:
        case Mode::Gray16:
        case Mode::Rgb8:
        case Mode::Rgb16:
            break;
    }
    bool gray = g.mode == Mode::Gray8 || g.mode == Mode::Gray16;
    bool deep = g.mode == Mode::Gray16 || g.mode == Mode::Rgb16;
    return std::string(gray ? "P5\n" : "P6\n") + std::to_string(g.width) + " " + std::to_string(g.height) +
           (deep ? "\n65535\n" : "\n255\n");
}

void WriteAll(const std::string& path, const std::function<bool(FILE*)>& write) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) throw std::runtime_error(path + ": cannot be opened for writing");
    bool ok = write(f.get());
    if (std::fflush(f.get()) != 0 || !ok) throw std::runtime_error(path + ": write failed");
}

}  // namespace

void WritePage(Page& page, const std::string& pnmPath, const std::string& truthPath) {
    WriteAll(pnmPath, [&](FILE* f) {
        std::string head = Header(page.geometry());
        if (std::fwrite(head.data(), 1, head.size(), f) != head.size()) return false;
        const uint32_t rows = 64;
        std::vector<uint8_t> buf(page.BytesPerRow() * rows);
        while (page.RowsLeft() > 0) {
            uint32_t n = std::min(rows, page.RowsLeft());
            page.ReadRows(n, buf.data());
            size_t bytes = page.BytesPerRow() * n;
            if (std::fwrite(buf.data(), 1, bytes, f) != bytes) return false;
        }
        return true;
    });
    std::string truth = page.TruthJson();
    WriteAll(truthPath,
             [&](FILE* f) { return std::fwrite(truth.data(), 1, truth.size(), f) == truth.size(); });
}

}  // namespace synth

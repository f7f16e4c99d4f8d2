// A whole page into a PNM file (P4, P5 or P6; maxval 255 or 65535), its masks (8-bit PGM, 255 = the
// whole pixel) and its truth beside it.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "SynthPage.h"

namespace synth {

namespace {

// Streams a page to disk in bands of up to 64 rows, feeding the image, the optional ink, form and
// rule masks and the optional shade mask from the same read, so their rows stay in step. The mask
// files are opened before the first row is read and closed, with a check, after the last. The
// truth text goes out at the end, once the mask names are added to it. A failed open or a short
// write of rows throws with the path, and files already created stay on disk.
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
    // Only the four byte-sample modes get here: Rgb16, for one, gives P6 with 65535. P4 above
    // returns early because that format has no maxval line.
    bool gray = g.mode == Mode::Gray8 || g.mode == Mode::Gray16;
    bool deep = g.mode == Mode::Gray16 || g.mode == Mode::Rgb16;
    return std::string(gray ? "P5\n" : "P6\n") + std::to_string(g.width) + " " + std::to_string(g.height) +
           (deep ? "\n65535\n" : "\n255\n");
}

// The callback returns false, or throws itself, when a write fails; either way the closer shuts
// the file as the stack unwinds.
void WriteAll(const std::string& path, const std::function<bool(FILE*)>& write) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) throw std::runtime_error(path + ": cannot be opened for writing");
    bool ok = write(f.get());
    // The flush comes first so buffered bytes that cannot be stored are noticed here; the closer
    // drops the result of fclose.
    if (std::fflush(f.get()) != 0 || !ok) throw std::runtime_error(path + ": write failed");
}

}  // namespace

// Expects a page with no rows read yet: the header promises g.height rows, but the loop writes
// just what RowsLeft still reports.
void WritePage(Page& page, const std::string& pnmPath, const std::string& truthPath) {
    const Geometry& g = page.geometry();
    const bool masks = page.HasMasks();
    // Masks beside the page: F.pnm -> F.ink.pgm, F.form.pgm, F.rule.pgm.
    std::string stem = pnmPath;
    size_t dot = stem.find_last_of('.');
    // A dot counts as an extension only with no slash after it: "out/p.pnm" becomes "out/p", while
    // "out.d/p" stays whole.
    if (dot != std::string::npos && stem.find('/', dot) == std::string::npos) stem.resize(dot);
    // This order must match the first three mask buffers passed to ReadRows, as files and buffers
    // are paired by index.
    const char* kinds[3] = {"ink", "form", "rule"};
    std::vector<std::string> maskPaths;
    std::vector<std::unique_ptr<FILE, FileCloser>> maskFiles;
    if (masks) {
        for (const char* kind : kinds) {
            maskPaths.push_back(stem + "." + kind + ".pgm");
            maskFiles.emplace_back(std::fopen(maskPaths.back().c_str(), "wb"));
            if (!maskFiles.back())
                throw std::runtime_error(maskPaths.back() + ": cannot be opened for writing");
            std::string head = "P5\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n255\n";
            std::fwrite(head.data(), 1, head.size(), maskFiles.back().get());
        }
    }
    // A book's shade mask: F.shade.pgm.
    const std::string shadePath = stem + ".shade.pgm";
    std::unique_ptr<FILE, FileCloser> shadeFile;
    if (page.HasShade()) {
        shadeFile.reset(std::fopen(shadePath.c_str(), "wb"));
        if (!shadeFile) throw std::runtime_error(shadePath + ": cannot be opened for writing");
        std::string head = "P5\n" + std::to_string(g.width) + " " + std::to_string(g.height) + "\n255\n";
        std::fwrite(head.data(), 1, head.size(), shadeFile.get());
    }
    WriteAll(pnmPath, [&](FILE* f) {
        std::string head = Header(g);
        if (std::fwrite(head.data(), 1, head.size(), f) != head.size()) return false;
        const uint32_t rows = 64;
        std::vector<uint8_t> buf(page.BytesPerRow() * rows);
        std::vector<uint8_t> mask[4];
        // All four masks get room even if none is written, because ReadRows is handed every
        // pointer.
        for (auto& m : mask) m.resize(size_t(g.width) * rows);
        while (page.RowsLeft() > 0) {
            // The last band may be shorter: 150 rows go out as 64, 64 and 22, and the writes below
            // use n, not the buffer's size.
            uint32_t n = std::min(rows, page.RowsLeft());
            page.ReadRows(n, buf.data(), mask[0].data(), mask[1].data(), mask[2].data(), mask[3].data());
            if (shadeFile &&
                std::fwrite(mask[3].data(), 1, size_t(g.width) * n, shadeFile.get()) != size_t(g.width) * n)
                throw std::runtime_error(shadePath + ": write failed");
            if (masks) {
                for (int m = 0; m < 3; ++m) {
                    size_t bytes = size_t(g.width) * n;
                    if (std::fwrite(mask[m].data(), 1, bytes, maskFiles[size_t(m)].get()) != bytes) {
                        throw std::runtime_error(maskPaths[size_t(m)] + ": write failed");
                    }
                }
            }
            size_t bytes = page.BytesPerRow() * n;
            if (std::fwrite(buf.data(), 1, bytes, f) != bytes) return false;
        }
        return true;
    });
    for (size_t m = 0; m < maskFiles.size(); ++m) {
        // Release hands over the pointer so the closer cannot close it a second time; fclose
        // flushes, so its result shows a late write error.
        if (std::fclose(maskFiles[m].release()) != 0)
            throw std::runtime_error(maskPaths[m] + ": write failed");
    }
    if (shadeFile && std::fclose(shadeFile.release()) != 0)
        throw std::runtime_error(shadePath + ": write failed");
    std::string truth = page.TruthJson();
    if (masks) {
        // The masks' file names (beside the page) join the truth as its last field.
        size_t end = truth.rfind('}');
        std::string names = ",\"masks\":{";
        for (size_t m = 0; m < 3; ++m) {
            // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, which keeps the
            // whole name.
            std::string base = maskPaths[m].substr(maskPaths[m].find_last_of('/') + 1);
            names += std::string(m ? "," : "") + "\"" + kinds[m] + "\":\"" + base + "\"";
        }
        truth.insert(end, names + "}");
    }
    if (page.HasShade()) {
        // Searched afresh, since the insert above moved the closing brace; the last one is still
        // the outer object's, so shade_mask lands after masks.
        const size_t end = truth.rfind('}');
        truth.insert(end, ",\"shade_mask\":\"" + shadePath.substr(shadePath.find_last_of('/') + 1) + "\"");
    }
    WriteAll(truthPath,
             [&](FILE* f) { return std::fwrite(truth.data(), 1, truth.size(), f) == truth.size(); });
}

}  // namespace synth

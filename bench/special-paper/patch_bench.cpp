// Patch-code reading on degraded generated sheets (every label at 200 and 300 dpi, gray and colour, with
// heavy noise, a coarse JPEG, 2 and -4 degrees of skew, low contrast and gamma, a half turn with skew, and
// bars of 0.08 in, past the reader's narrow-bar limit):
// the share read as the truth's type and ms per page for PatchCode, and for the connected-component decoder
// of the tests (ImageMagick -connected-components 8, bars by their size, the pattern table), in one run. No
// Debian program reads patch codes, so the decoder of the tests is the outside measure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "include/Lumetra.h"

namespace {

// One rendered page with its truth. The same px go to PatchCode from memory and, through the PNM
// file at path, to the decoder, so both read identical samples. Rows are stride bytes apart and
// are written out as they stand, which fits PNM only while stride is width times the channel
// count.
struct Sheet {
    std::string path;
    int label, dpi;
    uint32_t width, height, stride;
    bool colour;
    std::vector<uint8_t> px;
};

Sheet Render(int label, int dpi, bool colour, const std::string& fault, const std::string& path) {
    // The seed depends on label and dpi alone, so the seven faults of one pair share it: label 3
    // at 200 dpi gives 293 each time.
    std::vector<std::string> k = {"size=8.5x11",
                                  "dpi=" + std::to_string(dpi),
                                  colour ? "mode=rgb8" : "mode=gray8",
                                  "background=20",
                                  "doc=8.3x10.8",
                                  "offset=0.1x0.1",
                                  "paper=235",
                                  "patch=" + std::to_string(label),
                                  "seed=" + std::to_string(label * 31 + dpi)};
    // Splits the fault at its spaces into separate keywords. For the last word find returns npos,
    // which min cuts back to the size, and at then passes the size and ends the loop: "noise=30
    // papernoise=25" gives the ranges 0 to 8 and 9 to 22.
    for (size_t at = 0; at < fault.size();) {
        const size_t end = std::min(fault.find(' ', at), fault.size());
        k.push_back(fault.substr(at, end - at));
        at = end + 1;
    }
    auto page = synth::Page::FromKeywords(k);
    Sheet s{path,
            label,
            dpi,
            page->geometry().width,
            page->geometry().height,
            static_cast<uint32_t>(page->BytesPerRow()),
            colour,
            {}};
    s.px.resize(size_t{s.stride} * s.height);
    page->ReadRows(s.height, s.px.data());
    std::ofstream out(path, std::ios::binary);
    out << (colour ? "P6\n" : "P5\n") << s.width << ' ' << s.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(s.px.data()), static_cast<std::streamsize>(s.px.size()));
    return s;
}

// Returns the status PatchCode writes, which main compares with the label. It starts at 0, so a
// call that leaves it alone counts as not read.
long ReadOurs(const Sheet& s) {
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = s.colour ? LM_MODE_RGB : LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = s.colour ? 24 : 8;
    ni.InImage.Pixel = s.width;
    ni.InImage.Line = s.height;
    ni.InImage.BytesPerLine = s.stride;
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(s.dpi);
    long status = 0;
    PatchCode(const_cast<uint8_t*>(s.px.data()), nullptr, &ni, nullptr, &status);
    return status;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values (the third of four), and an empty list gives 0, which main tests before it
// divides.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
    const std::string folder = std::filesystem::temp_directory_path() / "special_paper_patch_bench";
    std::filesystem::create_directories(folder);
    const char* const faults[] = {
        "noise=30 papernoise=25", "jpeg=15",      "angle=2", "angle=-4", "contrast=0.5 gamma=1.8",
        "turn=180 angle=1.5",     "patchbar=0.08"};
    std::vector<Sheet> sheets;
    std::ofstream list(folder + "/pages.txt");
    // Ten labels, two resolutions and seven faults make 140 sheets. Odd labels are colour and even
    // ones gray, so no label is tried in both modes, and the file extension has to follow the same
    // parity as the header Render writes.
    for (int label = 1; label <= 10; ++label) {
        for (int dpi : {200, 300}) {
            for (const char* fault : faults) {
                const std::string path =
                    folder + "/sheet" + std::to_string(sheets.size()) + (label % 2 ? ".ppm" : ".pgm");
                sheets.push_back(Render(label, dpi, label % 2 == 1, fault, path));
                list << path << ' ' << sheets.back().width << ' ' << dpi << '\n';
                sheets.back().px.shrink_to_fit();
            }
        }
    }
    // Flushes the list to disk before the decoder opens it.
    list.close();
    int ours = 0;
    std::vector<double> oursMs;
    for (const Sheet& s : sheets) {
        // Rendering and file writing are already done, so the time covers filling NIDATA and the
        // PatchCode call only.
        const auto t0 = std::chrono::steady_clock::now();
        const long status = ReadOurs(s);
        oursMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // A sheet counts as read only when the status is -1024 minus its label, so label 3 needs
        // -1027.
        ours += status == -1024 - s.label ? 1 : 0;
    }
    const std::string command = std::string(DEBIAN_PYTHON3) + " " + DECODER + " " + folder + "/pages.txt";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    int theirs = 0, lines = 0;
    std::vector<double> theirMs;
    char line[8192];
    // The bound on lines keeps the index into sheets valid however much the decoder prints. A
    // failed popen gives a null pipe, which skips the loop and leaves lines at 0.
    while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr &&
           lines < static_cast<int>(sheets.size())) {
        int label = -1;
        double ms = 0;
        const char* l = std::strstr(line, "\"label\": ");
        const char* m = std::strstr(line, "\"ms\": ");
        // The offsets 9 and 6 are the lengths of the two search strings. Output without both
        // numbers is skipped without advancing lines, so the n-th usable line is scored against
        // the n-th sheet and the decoder must answer in list order.
        if (l == nullptr || m == nullptr || std::sscanf(l + 9, "%d", &label) != 1 ||
            std::sscanf(m + 6, "%lf", &ms) != 1)
            continue;
        theirs += label == sheets[static_cast<size_t>(lines)].label ? 1 : 0;
        theirMs.push_back(ms);
        ++lines;
    }
    // Both shares are taken over all sheets, so a page the decoder gave no line for lowers its
    // percentage.
    const double n = static_cast<double>(sheets.size());
    std::printf("patch-code read on %zu degraded sheets (letter, 200 and 300 dpi, gray and colour)\n",
                sheets.size());
    std::printf("PatchCode:                 read %d (%.1f %%), median %.2f ms per page\n", ours,
                100 * ours / n, Median(oursMs));
    std::printf("connected-component decoder: read %d (%.1f %%) of %d pages, median %.2f ms per page\n",
                theirs, 100 * theirs / n, lines, Median(theirMs));
    if (Median(oursMs) > 0)
        std::printf("time ratio (decoder / PatchCode): %.1f\n", Median(theirMs) / Median(oursMs));
    std::filesystem::remove_all(folder);
    // The exit status tells only whether the decoder answered for each sheet; the share read does
    // not affect it.
    return lines == static_cast<int>(sheets.size()) ? 0 : 1;
}

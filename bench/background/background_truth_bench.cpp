// Background smoothing on generated 4 x 4 in pages of textured paper with text and a photo (gray at 200 dpi,
// colour at 300 dpi, three textures each) beside Leptonica's pixBackgroundNormSimple and OpenCV's
// dilate-and-median flattening, in one run: the mean change of the photo and of the text's ink (goal: at
// most 2 levels), the paper's deviation before and after, and ms a page with the time ratio to each peer.
// Ours at every sensitivity, with and without hatch removal, as the backend asks for smoothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BackgroundTruthPages.h"
#include "BenchCommand.h"
#include "PnmFiles.h"

namespace {

using namespace backgroundtruth;
using Clock = std::chrono::steady_clock;

struct Figures {
    std::vector<double> photo, text, paper, ms;
    void Add(const Change& d, double deviation, double t) {
        photo.push_back(d.photo), text.push_back(d.text), paper.push_back(deviation), ms.push_back(t);
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double Largest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// A peer's output on the page, back in the page's channels.
std::vector<uint8_t> Peer(const std::string& command, const Page& p, const std::string& folder, double* ms) {
    const std::string in = folder + "/page.pnm", out = folder + "/out.pnm", log = folder + "/ms.txt";
    WritePnm(p.px, p.w, p.h, p.channels, in);
    RunCommand(command + " " + in + " " + out + " > " + log);
    *ms = PeerMillis(log);
    const std::vector<uint8_t> rgb = ReadPnm(out);
    if (p.channels == 3) return rgb;
    std::vector<uint8_t> gray(rgb.size() / 3);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = rgb[3 * i];
    return gray;
}

void Row(const char* name, const Figures& f) {
    std::printf("%-28s %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f\n", name, Median(f.photo), Largest(f.photo),
                Median(f.text), Largest(f.text), Median(f.paper), Median(f.ms));
}

}  // namespace

int main() {
    if (std::strlen(OPENCV_PYTHON) == 0) {
        std::fprintf(stderr, "the OpenCV interpreter is missing\n");
        return 1;
    }
    const std::string folder = std::filesystem::temp_directory_path() / "background-truth-bench";
    std::filesystem::create_directories(folder);
    struct Kind {
        const char* mode;
        int dpi;
        const char* paper;
    };
    const Kind kinds[] = {{"gray8", 200, "215"}, {"rgb8", 300, "240,230,200"}};
    Figures ours[5][2], lept, cv;
    std::vector<double> before;
    int pages = 0;
    for (const Kind& k : kinds)
        for (int texture : {3, 6, 9}) {
            const Page p = Render(k.mode, k.dpi, k.paper, texture);
            if (p.w == 0) {
                std::fprintf(stderr, "the generator refused a page\n");
                return 1;
            }
            ++pages;
            before.push_back(PaperDeviation(p, p.px));
            for (int s = 0; s <= 4; ++s)
                for (int hatch = 0; hatch < 2; ++hatch) {
                    const auto t0 = Clock::now();
                    const std::vector<uint8_t> out = Smooth(p, s, hatch != 0);
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    if (out.empty()) {
                        std::fprintf(stderr, "BackgroundProcess failed at sensitivity %d\n", s);
                        return 1;
                    }
                    ours[s][hatch].Add(Measure(p, out), PaperDeviation(p, out), ms);
                }
            double ms = 0;
            std::vector<uint8_t> out = Peer(LEPT_NORM, p, folder, &ms);
            lept.Add(Measure(p, out), PaperDeviation(p, out), ms);
            out = Peer(std::string(OPENCV_PYTHON) + " " + FLATTEN_PEER, p, folder, &ms);
            cv.Add(Measure(p, out), PaperDeviation(p, out), ms);
        }
    std::filesystem::remove_all(folder);
    std::printf(
        "background smoothing on %d generated 4 x 4 in pages of textured paper (gray 215 at 200 dpi, "
        "cream at 300 dpi; textures 3, 6, 9), paper deviation as scanned %.2f (median)\n",
        pages, Median(before));
    std::printf("%-28s %9s %9s %9s %9s %9s %9s\n", "mean change (levels)", "photo med", "photo max",
                "text med", "text max", "paper sd", "ms/page");
    for (int s = 0; s <= 4; ++s)
        for (int hatch = 0; hatch < 2; ++hatch) {
            char name[64];
            std::snprintf(name, sizeof name, "ours sensitivity %d %s", s, hatch ? "0x31" : "0x30");
            Row(name, ours[s][hatch]);
        }
    Row("Leptonica BackgroundNorm", lept);
    Row("OpenCV dilate+median", cv);
    const double ms = Median(ours[3][0].ms);
    std::printf("time ratio (ours at sensitivity 3, 0x30): to Leptonica %.2f, to OpenCV %.2f\n",
                ms / std::max(Median(lept.ms), 1e-9), ms / std::max(Median(cv.ms), 1e-9));
    return 0;
}

// The colour drop-out on generated 3 x 3 in forms with truth masks beside OpenCV's HSV threshold drop, in one
// run: red, green and blue forms at three or four lightnesses, black, blue-black, navy and pencil ink, 200
// and 300 dpi, gray and black-and-white output, AdvColorDrop and both roads of AdvColorDrop2. Share of form
// pixels removed and of ink pixels kept (median and worst page), pages meeting 95 % / 97 %, the blue-black
// and navy ink kept under the blue filter, and ms a page with the time ratio to OpenCV.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "DropTruthPages.h"
#include "PnmFiles.h"

namespace {

using namespace droptruth;
using Clock = std::chrono::steady_clock;

struct FormColour {
    const char* name;
    int filter;  // 1 red, 2 green, 3 blue
    Rgb rgb;
};

const FormColour kForms[] = {
    {"red dark", 1, {170, 30, 30}},    {"red mid", 1, {225, 70, 60}},   {"red light", 1, {245, 160, 150}},
    {"green dark", 2, {30, 120, 50}},  {"green mid", 2, {60, 170, 80}}, {"green light", 2, {150, 215, 150}},
    {"blue dark", 3, {30, 70, 170}},   {"blue mid", 3, {60, 110, 210}}, {"blue light", 3, {80, 140, 230}},
    {"blue pale", 3, {150, 185, 240}},
};
const Rgb kInks[] = {kBlack, kBlueBlack, kNavy, kPencil};
const char* const kFamilies[] = {"", "red", "green", "blue"};

// One method and output over every page.
struct Tally {
    std::vector<double> removed, kept, ms, blueInk;
    int met = 0;
    void Add(const Score& s, double t, bool blueDarkInk) {
        removed.push_back(s.removed), kept.push_back(s.kept), ms.push_back(t);
        if (blueDarkInk) blueInk.push_back(s.kept);
        met += s.removed >= 0.95 && s.kept >= 0.97;
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double Worst(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// OpenCV's drop on one page: the gray output and its ms (conversion and drop alone).
double OpenCv(const Page& p, int filter, const std::string& folder, std::vector<uint8_t>* gray) {
    const std::string in = folder + "/form.ppm", out = folder + "/out.pgm", log = folder + "/ms.txt";
    WritePpm(p.rgb, p.w, p.h, in);
    RunCommand(std::string(OPENCV_PYTHON) + " " + HSV_PEER + " " + kFamilies[filter] + " " + in + " " + out +
               " > " + log);
    *gray = ReadPnmRaw(out);
    return PeerMillis(log);
}

}  // namespace

int main() {
    if (std::string(OPENCV_PYTHON).empty()) {
        std::fprintf(stderr, "the OpenCV interpreter is missing\n");
        return 1;
    }
    const std::string folder = std::filesystem::temp_directory_path() / "colour_drop_truth_bench";
    std::filesystem::create_directories(folder);
    const char* names[4] = {"AdvColorDrop", "AdvColorDrop2 fast", "AdvColorDrop2 quality", "OpenCV HSV"};
    const Road roads[3] = {Road::Channel, Road::Fast, Road::Quality};
    Tally tally[4][2];
    int pages = 0, index = 0;
    for (const FormColour& f : kForms)
        for (const Rgb& ink : kInks)
            for (int dpi : {200, 300}) {
                const Page p = Render(f.rgb, ink, dpi, index++ % 2 == 1);
                if (p.w == 0) {
                    std::fprintf(stderr, "%s: the generator refused the page\n", f.name);
                    return 1;
                }
                ++pages;
                const bool blueDark = f.filter == 3 && (&ink == &kInks[1] || &ink == &kInks[2]);
                for (int k = 0; k < 3; ++k)
                    for (Out o : {Out::Gray, Out::BW}) {
                        const auto t0 = Clock::now();
                        const std::vector<uint8_t> out = Drop(p, roads[k], o, f.filter);
                        const double ms =
                            std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                        if (out.empty()) {
                            std::fprintf(stderr, "%s: %s failed\n", f.name, names[k]);
                            return 1;
                        }
                        const Score sc = Measure(p, out, o);
                        tally[k][o == Out::BW].Add(sc, ms, blueDark);
                        if (sc.removed < 0.95 || sc.kept < 0.97)
                            std::printf("short: %s %s, ink %d,%d,%d, %d dpi: %s removed %.4f kept %.4f\n",
                                        f.name, o == Out::BW ? "bw" : "gray", ink.r, ink.g, ink.b, dpi,
                                        names[k], sc.removed, sc.kept);
                    }
                std::vector<uint8_t> gray;
                const double ms = OpenCv(p, f.filter, folder, &gray);
                tally[3][0].Add(Measure(p, gray, Out::Gray), ms, blueDark);
                for (uint8_t& v : gray) v = v < 128 ? 0 : 255;
                tally[3][1].Add(Measure(p, gray, Out::BW), ms, blueDark);
            }
    std::filesystem::remove_all(folder);
    std::printf(
        "%d generated forms of 3 x 3 in (10 form colours, 4 inks, 200 and 300 dpi; goal: 0.95 removed "
        "with 0.97 kept)\n",
        pages);
    std::printf("%-22s %-5s %9s %9s %9s %9s %9s %12s %9s\n", "", "out", "rm med", "rm worst", "kept med",
                "kept worst", "pages met", "blue ink min", "ms/page");
    for (int k = 0; k < 4; ++k)
        for (int o = 0; o < 2; ++o) {
            const Tally& t = tally[k][o];
            std::printf("%-22s %-5s %9.4f %9.4f %9.4f %9.4f %5d/%-3d %12.4f %9.2f\n", names[k],
                        o ? "bw" : "gray", Median(t.removed), Worst(t.removed), Median(t.kept), Worst(t.kept),
                        t.met, pages, Worst(t.blueInk), Median(t.ms));
        }
    const double cv = Median(tally[3][0].ms);
    std::printf("time ratio to OpenCV (gray): AdvColorDrop %.2f, fast %.2f, quality %.2f\n",
                Median(tally[0][0].ms) / cv, Median(tally[1][0].ms) / cv, Median(tally[2][0].ms) / cv);
    return 0;
}

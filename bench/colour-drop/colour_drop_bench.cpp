// The automatic colour drop-out against ImageMagick's colour replacement on 40 synthetic A4 forms at 300 dpi:
// rules and boxes of 2 pixels and light tints in a colour of the family's table (a stamp disk on red forms),
// black text, black handwriting and blue or black ink. Share of form pixels white (245 or more) and of ink
// pixels dark (below 128): median and the level 95 % of the pages reach; ms per page.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "colour/AcdInternal.h"
#include "colour/AutoColorDropout.h"
#include "core/Memory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 2480, kH = 3508;
constexpr int kPages = 40;

struct Form {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(kW) * kH * 3);
    std::vector<uint8_t> kind = std::vector<uint8_t>(size_t(kW) * kH);  // 0 paper, 1 form, 2 ink
    int family = 1;
    // Colour and label are written together, so the truth follows the picture. The last writer
    // wins: a form pixel crossed by ink is judged as ink. Points outside the page are dropped.
    void Put(int x, int y, const uint8_t* c, uint8_t k) {
        if (x < 0 || y < 0 || x >= kW || y >= kH) return;
        uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
        p[0] = c[0], p[1] = c[1], p[2] = c[2];
        kind[size_t(y) * kW + x] = k;
    }
    void Rect(int x0, int y0, int w, int h, const uint8_t* c, uint8_t k) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) Put(x, y, c, k);
    }
};

Form MakeForm(int index, std::mt19937& rng) {
    Form f;
    // Families 1, 2, 3 take turns with the index, and the rule colour is one of five entries in
    // that family's table.
    f.family = 1 + index % 3;
    const uint8_t* c = AcdFixedTable(kAcdRed + f.family - 1)[rng() % 5];
    const int paper = 236 + int(rng() % 16);
    std::uniform_int_distribution<int> noise(-3, 3);
    // The noise goes on before anything is drawn, so rules, tints and ink keep their exact
    // colours. Paper of 236..251 plus or minus 3 stays within 233..254.
    for (size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = uint8_t(std::clamp(paper + noise(rng), 0, 255));
    // A quarter of the way from the paper to the rule colour: paper 240 and a channel of 200 give
    // 230.
    const uint8_t tint[3] = {uint8_t(paper + (c[0] - paper) / 4), uint8_t(paper + (c[1] - paper) / 4),
                             uint8_t(paper + (c[2] - paper) / 4)};
    const int rows = 20 + int(rng() % 20), cols = 3 + int(rng() % 4);
    // Integer division: 20 rows give cells 145 pixels high and 39 rows give 74, so the grid may
    // end a little short of the margin.
    const int top = 300, left = 200, cellH = (kH - 600) / rows, cellW = (kW - 400) / cols;
    // The tints come before the rules, because a tint drawn later would cover the rules at its
    // edges.
    for (int r = 1; r < rows; r += 4) f.Rect(left, top + r * cellH, cols * cellW, cellH, tint, 1);
    // The 2 extra pixels reach under the last vertical rule and close the lower right corner.
    for (int r = 0; r <= rows; ++r) f.Rect(left, top + r * cellH, cols * cellW + 2, 2, c, 1);
    for (int k = 0; k <= cols; ++k) f.Rect(left + k * cellW, top, 2, rows * cellH, c, 1);
    if (f.family == 1) {  // a stamp disk
        const uint8_t stamp[3] = {200, 30, 40};
        // The disk reaches down to y = 400 and so overlaps the grid that starts at 300. It counts
        // as form and is drawn before the ink, so strokes crossing it keep their ink label.
        for (int y = -150; y <= 150; ++y)
            for (int x = -150; x <= 150; ++x)
                if (x * x + y * y <= 150 * 150) f.Put(kW - 500 + x, 250 + y, stamp, 1);
    }
    const uint8_t black[3] = {15, 15, 15}, blue[3] = {20, 30, 120};
    // Family 3 gets black ink on every page; the other two get blue on even indices. Index 0 is
    // blue, while index 2 is family 3 and therefore black.
    const uint8_t* ink = f.family != 3 && index % 2 == 0 ? blue : black;
    // Strokes fill the middle third of the cell height. Every third row is black even on pages
    // with blue ink, so such pages test both.
    for (int r = 0; r < rows; ++r)  // text strokes in the cells
        for (int x = left + 20; x < left + cols * cellW - 40; x += 14 + int(rng() % 8))
            f.Rect(x, top + r * cellH + cellH / 3, 4, cellH / 3, r % 3 == 0 ? black : ink, 2);
    for (int s = 0; s < 6; ++s) {  // handwriting polylines
        const double base = 600 + s * 450.0, phase = double(rng() % 628) / 100;
        for (int x = 300; x < kW - 300; ++x) {
            // The two waves move the line by at most 40 pixels around its base, so all six lines
            // stay on the page.
            const int y = int(base + 25 * std::sin(x / 18.0 + phase) + 15 * std::sin(x / 140.0));
            f.Rect(x, y, 1, 5, black, 2);
        }
    }
    return f;
}

struct Score {
    double removed, kept;
};
// Paper pixels count in neither share. With 1000 form pixels of which 960 reach 245, removed is
// 0.96. Each form has rules and ink, so neither divisor is zero.
Score Judge(const Form& f, const uint8_t* gray) {
    uint64_t form = 0, white = 0, ink = 0, dark = 0;
    for (size_t i = 0; i < f.kind.size(); ++i) {
        if (f.kind[i] == 1) ++form, white += gray[i] >= 245;
        if (f.kind[i] == 2) ++ink, dark += gray[i] < 128;
    }
    return {double(white) / double(form), double(dark) / double(ink)};
}

// The out buffer has to hold kW * kH bytes. Only the call itself is timed, on pixels already in
// memory, and a nonzero result ends the program.
double Ours(const Form& f, int speed, std::vector<uint8_t>* out) {
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_RGB;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = kW;
    ni.InImage.Line = kH;
    ni.InImage.BytesPerLine = kW * 3;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = 2;
    ni.OutImage.Gray.DropThreshold = 10;
    uint8_t* dst = out->data();
    uint32_t w = 0, h = 0;
    long status = 0;
    const auto t0 = Clock::now();
    const long r =
        AutoColorDropout(f.rgb.data(), kW, kH, 300, f.family, speed, nullptr, &dst, &w, &h, &ni, &status);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (r != 0) {
        std::fprintf(stderr, "AutoColorDropout gave %ld\n", r);
        std::exit(1);
    }
    return ms;
}

double Outside(const Form& f, const std::string& folder, std::vector<uint8_t>* out) {
    const std::string in = folder + "/form.ppm", res = folder + "/out.pgm";
    {
        std::ofstream o(in, std::ios::binary);
        o << "P6\n" << kW << " " << kH << "\n255\n";
        o.write(reinterpret_cast<const char*>(f.rgb.data()), std::streamsize(f.rgb.size()));
    }
    // ImageMagick applies settings to the operators that follow, so the fuzz and the fill colour
    // must precede the replacements. Each -opaque handles one colour, hence one per table entry;
    // the quotes keep the shell from interpreting the parentheses.
    std::string cmd = std::string(IMAGEMAGICK_CONVERT) + " " + in + " -fuzz 25% -fill white";
    const uint8_t(*table)[3] = AcdFixedTable(kAcdRed + f.family - 1);
    for (int i = 0; i < 5; ++i)
        cmd += " -opaque 'rgb(" + std::to_string(table[i][0]) + "," + std::to_string(table[i][1]) + "," +
               std::to_string(table[i][2]) + ")'";
    // Gray at 8 bits yields one byte per pixel, the layout that Judge expects.
    cmd += " -colorspace Gray -depth 8 " + res;
    // This time includes starting the process and reading and writing the files, which the
    // in-memory time from Ours doesn't; keep that in mind when reading the ratios.
    const auto t0 = Clock::now();
    RunCommand(cmd);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::ifstream r(res, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    r >> magic >> w >> h >> maxval;
    r.get();
    r.read(reinterpret_cast<char*>(out->data()), std::streamsize(out->size()));
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For 40 pages this is index 20, the upper of the two middle values. The list must not be
    // empty.
    return v[v.size() / 2];
}
// The level that 95 % of the pages reach or exceed.
double P95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Shares are better when higher, so the level is taken from the low end: for 40 pages 0.05 *
    // 39 = 1.95 is cut to 1, the second smallest, which 39 pages reach.
    return v[size_t(std::floor(0.05 * double(v.size() - 1)))];
}

}  // namespace

int main() {
    const std::string folder = std::filesystem::temp_directory_path() / "colour_drop_bench";
    std::filesystem::create_directories(folder);
    std::mt19937 rng(41);
    const char* names[3] = {"ours fast", "ours quality", "ImageMagick -opaque"};
    std::vector<double> removed[3], kept[3], ms[3];
    std::vector<uint8_t> out(size_t(kW) * kH);
    for (int i = 0; i < kPages; ++i) {
        const Form f = MakeForm(i, rng);
        for (int k = 0; k < 3; ++k) {
            // All three methods write to the same buffer, so each result must be judged before the
            // next one runs.
            ms[k].push_back(k < 2 ? Ours(f, k == 0 ? 2 : 0, &out) : Outside(f, folder, &out));
            const Score s = Judge(f, out.data());
            removed[k].push_back(s.removed);
            kept[k].push_back(s.kept);
        }
    }
    std::filesystem::remove_all(folder);
    std::printf("%d forms of %d x %d at 300 dpi (goal: at least 0.95 removed with at least 0.97 kept)\n",
                kPages, kW, kH);
    std::printf("%-22s %14s %14s %14s %14s %10s\n", "", "removed med", "removed P95", "kept med", "kept P95",
                "ms/page");
    for (int k = 0; k < 3; ++k)
        std::printf("%-22s %14.4f %14.4f %14.4f %14.4f %10.1f\n", names[k], Median(removed[k]),
                    P95(removed[k]), Median(kept[k]), P95(kept[k]), Median(ms[k]));
    // Below 1 means that the drop-out is faster than ImageMagick.
    std::printf("time ratio fast / ImageMagick %.3f, quality / ImageMagick %.3f\n",
                Median(ms[0]) / Median(ms[2]), Median(ms[1]) / Median(ms[2]));
    return 0;
}

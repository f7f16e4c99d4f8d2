// Background smoothing on 30 synthetic A4 pages at 200 dpi (noisy and shaded papers, text, a photo block)
// beside Leptonica's pixBackgroundNormSimple and unpaper, and the background colour detection on 10 pages of
// three known papers beside OpenCV kmeans (K = 3, Lab), all in the same run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "PnmFiles.h"
#include "colour/BGPBackground.h"
#include "colour/BGPColorDetection.h"
#include "core/Memory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1654, kH = 2339;  // A4 at 200 dpi

// Pixels are interleaved 8-bit RGB in rows of kW * 3 bytes without padding. The content mask has
// one byte per pixel and must be set along with the pixels, since Background and Measure take text
// and photo from it alone.
struct Page {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(kW) * kH * 3);
    std::vector<uint8_t> content = std::vector<uint8_t>(size_t(kW) * kH, 0);
    // Clamping matters because noise can leave the byte range: 250 + 6 would wrap to 0 and put a
    // black dot on the paper. The coordinates are not checked.
    void Set(int x, int y, int r, int g, int b) {
        uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
        p[0] = uint8_t(std::clamp(r, 0, 255)), p[1] = uint8_t(std::clamp(g, 0, 255)),
        p[2] = uint8_t(std::clamp(b, 0, 255));
    }
};

// The index picks one of five papers in turn, and every fifth page (index 4, 9, ...) is also
// shaded. All pages draw from the caller's generator, so a page depends on those made before it.
Page MakePage(int index, std::mt19937& rng) {
    static const int kPapers[5][3] = {
        {250, 242, 195}, {215, 228, 250}, {232, 232, 232}, {250, 226, 226}, {244, 240, 228}};
    const int* paper = kPapers[index % 5];
    const bool shaded = index % 5 == 4;
    std::uniform_int_distribution<int> noise(-6, 6);
    Page p;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Darkens evenly down the page in integer steps: 0 at the top, -12 at row 1000, -29 on
            // the last row.
            const int shade = shaded ? -30 * y / kH : 0;
            p.Set(x, y, paper[0] + shade + noise(rng), paper[1] + shade + noise(rng),
                  paper[2] + shade + noise(rng));
        }
    // Lines start 44 rows apart and strokes are 16 to 23 high, so at least 21 rows of paper stay
    // between them. Strokes are 2 to 4 wide and start 10 to 15 apart, which leaves background
    // between them even after the 2-pixel margin.
    for (int y = 200; y < kH - 700; y += 44)
        for (int x = 160; x < kW - 160; x += 10 + int(rng() % 6)) {
            const int w = 2 + int(rng() % 3), h = 16 + int(rng() % 8);
            for (int yy = y; yy < y + h; ++yy)
                for (int xx = x; xx < x + w; ++xx) {
                    p.Set(xx, yy, 20, 20, 25);
                    p.content[size_t(yy) * kW + xx] = 1;
                }
        }
    // The photo starts at row 1739, below the last text line, which starts at row 1608. Red rises
    // from 40 to 214 across, green falls from 200 to 67 downwards and blue repeats along the
    // diagonals, so a smoother that takes it for paper changes many pixels.
    for (int y = kH - 600; y < kH - 200; ++y)
        for (int x = 200; x < 900; ++x) {
            p.Set(x, y, 40 + (x - 200) / 4, 200 - (y - kH + 600) / 3, 90 + (x + y) % 80);
            p.content[size_t(y) * kW + x] = 1;
        }
    return p;
}

// Background: pixels more than 2 pixels from content.
std::vector<uint8_t> Background(const Page& p) {
    std::vector<uint8_t> near(p.content.size(), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (p.content[size_t(y) * kW + x] != 0)
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        if (xx >= 0 && yy >= 0 && xx < kW && yy < kH) near[size_t(yy) * kW + xx] = 1;
                    }
    // Turns the widened content mask into its opposite. Pixels in the margin end up neither
    // background nor content, and Measure skips them.
    for (uint8_t& v : near) v = v == 0 ? 1 : 0;
    return near;
}

// The deviation is in gray levels over the background, and changed is a fraction from 0 to 1 of
// the content pixels.
struct Score {
    double deviation = 0, changed = 0, ms = 0;
};

// The output must have the page's size and three channels. Deviation is taken around the output's
// own mean, so moving the whole paper to another level costs nothing; only unevenness counts. The
// page needs at least one background and one content pixel, as both counts are divisors.
Score Measure(const Page& p, const std::vector<uint8_t>& back, const std::vector<uint8_t>& out, double ms) {
    double sum = 0, sq = 0;
    long n = 0, ink = 0, moved = 0;
    for (size_t i = 0; i < back.size(); ++i) {
        const double l = (out[3 * i] + out[3 * i + 1] + out[3 * i + 2]) / 3.0;
        if (back[i] != 0) {
            sum += l, sq += l * l, ++n;
        } else if (p.content[i] != 0) {
            ++ink;
            const double l0 = (p.rgb[3 * i] + p.rgb[3 * i + 1] + p.rgb[3 * i + 2]) / 3.0;
            // A text stroke of 20, 20, 25 has the level 21.7, so it counts as changed above 29.7
            // or below 13.7.
            moved += std::abs(l - l0) > 8 ? 1 : 0;
        }
    }
    const double mean = sum / double(n);
    // Rounding can bring the variance of a flat background slightly below zero, and the square
    // root would then give NaN.
    return {std::sqrt(std::max(0.0, sq / double(n) - mean * mean)), double(moved) / double(ink), ms};
}

// Sorts its own copy, so the caller's order stays. An even count takes the upper middle value: the
// 16th smallest of 30.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Millis(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Converts sRGB in 0 to 255 to CIE Lab for the D65 white, by way of linear light and XYZ. A gray
// of 250 gives L of about 98.3 with a and b near 0.
void Lab(const double rgb[3], double lab[3]) {
    double lin[3];
    for (int c = 0; c < 3; ++c) {
        const double v = rgb[c] / 255.0;
        lin[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    const double xyz[3] = {(0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]) / 0.95047,
                           0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2],
                           (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]) / 1.08883};
    double f[3];
    // The linear piece replaces the cube root near black; both give about 0.207 at the limit, so
    // there is no jump.
    for (int c = 0; c < 3; ++c) f[c] = xyz[c] > 0.008856 ? std::cbrt(xyz[c]) : 7.787 * xyz[c] + 16.0 / 116;
    lab[0] = 116 * f[1] - 16, lab[1] = 500 * (f[0] - f[1]), lab[2] = 200 * (f[1] - f[2]);
}

// The plain Euclidean distance in Lab (CIE 1976).
double DeltaE(const double a[3], const double b[3]) {
    double la[3], lb[3];
    Lab(a, la);
    Lab(b, lb);
    return std::sqrt((la[0] - lb[0]) * (la[0] - lb[0]) + (la[1] - lb[1]) * (la[1] - lb[1]) +
                     (la[2] - lb[2]) * (la[2] - lb[2]));
}

// The share is compared directly with the true shares, which are in percent.
struct Found {
    double rgb[3];
    double share;
};

// Worst colour error and worst area error of found colours against the truth (each truth colour takes the
// nearest found one).
void Errors(const std::vector<Found>& found, const double truth[3][3], const double shares[3], double* de,
            double* area) {
    *de = 0, *area = 0;
    // A found colour may serve several truth colours, and surplus found colours cost nothing. With
    // nothing found, the colour error stays at 1e9 and the area error is the largest true share.
    for (int t = 0; t < 3; ++t) {
        double best = 1e9, share = 0;
        for (const Found& f : found) {
            const double d = DeltaE(f.rgb, truth[t]);
            if (d < best) best = d, share = f.share;
        }
        *de = std::max(*de, best);
        *area = std::max(*area, std::abs(share - shares[t]));
    }
}

}  // namespace

int main() {
    if (std::strlen(UNPAPER) == 0 || std::strlen(OPENCV_PYTHON) == 0) {
        std::fprintf(stderr, "unpaper or the OpenCV interpreter is missing\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "background-bench";
    std::filesystem::create_directories(folder);
    // The fixed seed repeats the same pages on each run. The detection pages continue this
    // sequence, so changing the smoothing pages changes their noise too.
    std::mt19937 rng(39);
    std::vector<double> d0, dOurs, dLept, dUnpaper, cOurs, cLept, cUnpaper, mOurs, mLept, mUnpaper;
    for (int i = 0; i < 30; ++i) {
        const Page p = MakePage(i, rng);
        const std::vector<uint8_t> back = Background(p);
        d0.push_back(Measure(p, back, p.rgb, 0).deviation);
        // Ours: "Smooth" at sensitivity 3 as the backend asks for it.
        void* dst = nullptr;
        long status = 0;
        const auto t0 = Clock::now();
        const long r = bgpBackgroundProcess(p.rgb.data(), &dst, 24, 1, kW, kH, kW * 3, 200, 200, 0, 0, 0, 0,
                                            1, 0, 80, 100, 14, 13, 255, 255, 255, &status);
        const auto t1 = Clock::now();
        if (r != 0 || dst == nullptr) {
            std::fprintf(stderr, "page %d: %ld / %ld\n", i, r, status);
            return 1;
        }
        // Copies the result as unpadded rows of the page's size before the library's buffer is
        // released.
        std::vector<uint8_t> ours(static_cast<uint8_t*>(dst), static_cast<uint8_t*>(dst) + p.rgb.size());
        FreeMemory(dst);
        Score s = Measure(p, back, ours, Millis(t0, t1));
        dOurs.push_back(s.deviation), cOurs.push_back(s.changed), mOurs.push_back(s.ms);
        const std::string in = (folder / "page.ppm").string(), out = (folder / "out.pnm").string();
        const std::string log = (folder / "peer.txt").string();
        // Both peers read this file, and the next page overwrites it along with their outputs.
        WritePpm(p.rgb, kW, kH, in);
        RunCommand(std::string(LEPT_NORM) + " " + in + " " + out + " > " + log);
        s = Measure(p, back, ReadPnm(out), PeerMillis(log));
        dLept.push_back(s.deviation), cLept.push_back(s.changed), mLept.push_back(s.ms);
        const std::string unpapered = (folder / "unpaper.ppm").string();
        const auto u0 = Clock::now();
        // The switched-off steps could move or mask parts of the page, while Measure compares
        // pixels at the same position.
        RunCommand(std::string(UNPAPER) + " -q --overwrite --no-deskew --no-border-scan --no-mask-scan " +
                   in + " " + unpapered + " 2> /dev/null");
        const auto u1 = Clock::now();
        s = Measure(p, back, ReadPnm(unpapered), Millis(u0, u1));
        dUnpaper.push_back(s.deviation), cUnpaper.push_back(s.changed), mUnpaper.push_back(s.ms);
    }
    std::printf("background smoothing, 30 A4 pages at 200 dpi (noise +-6, five papers, text and a photo):\n");
    std::printf("  background deviation (median) as scanned %.2f\n", Median(d0));
    std::printf("  ours %.2f, content pixels changed %.4f, %.0f ms a page\n", Median(dOurs), Median(cOurs),
                Median(mOurs));
    std::printf(
        "  Leptonica pixBackgroundNormSimple %.2f, content pixels changed %.4f, %.0f ms a page (the call)\n",
        Median(dLept), Median(cLept), Median(mLept));
    std::printf("  unpaper %.2f, content pixels changed %.4f, %.0f ms a page (the process, files included)\n",
                Median(dUnpaper), Median(cUnpaper), Median(mUnpaper));
    // These are ratios of medians, not medians of ratios, and the small floor avoids a division by
    // zero. Unpaper gets no time ratio because its time covers a whole process.
    std::printf(
        "  deviation ratio ours / Leptonica %.3f, ours / unpaper %.3f; time ratio ours / Leptonica %.2f\n",
        Median(dOurs) / std::max(Median(dLept), 1e-9), Median(dOurs) / std::max(Median(dUnpaper), 1e-9),
        Median(mOurs) / std::max(Median(mLept), 1e-9));

    // Detection: three papers in bands of known shares.
    std::vector<double> deOurs, deK, aOurs, aK, msOurs, msK;
    for (int i = 0; i < 10; ++i) {
        const double truth[3][3] = {{250, 250, 250}, {250, 240, 190}, {200, 220, 250}};
        // The shares add up to 100 on each page: 50, 30, 20 on the first and 41, 34.5, 24.5 on the
        // last.
        const double shares[3] = {50.0 - i, 30 + i / 2.0, 20 + i / 2.0};
        Page p;
        std::uniform_int_distribution<int> noise(-4, 4);
        // Both band heights round down and the last band takes the rest: 1169, 701 and 469 rows on
        // the first page, within 0.1 percentage points of the true shares.
        const int y1 = int(kH * shares[0] / 100), y2 = y1 + int(kH * shares[1] / 100);
        for (int y = 0; y < kH; ++y) {
            const double* c = y < y1 ? truth[0] : y < y2 ? truth[1] : truth[2];
            // With noise of 4 the brightest value is 254, so nothing is clamped and each band's
            // mean stays at its true colour.
            for (int x = 0; x < kW; ++x)
                p.Set(x, y, int(c[0]) + noise(rng), int(c[1]) + noise(rng), int(c[2]) + noise(rng));
        }
        BGP_DETECTPARAM param;
        std::memset(&param, 0, sizeof(param));
        param.lMode = 3;
        // The array's size must match the 16 passed to the call below.
        BGP_COLORINFO colours[16];
        int32_t count = 0;
        const auto t0 = Clock::now();
        LMBGPColorDetection(&param, &count, 16, colours, p.rgb.data(), 8, 3, 1, kW, kH, kW * 3, 200, 200, 100,
                            0, nullptr, 0, 0, nullptr, 0);
        const auto t1 = Clock::now();
        std::vector<Found> ours;
        for (int k = 0; k < count; ++k)
            ours.push_back(
                {{double(colours[k].lRGB[0]), double(colours[k].lRGB[1]), double(colours[k].lRGB[2])},
                 double(colours[k].lRegionSizeRatio)});
        double de = 0, area = 0;
        Errors(ours, truth, shares, &de, &area);
        deOurs.push_back(de), aOurs.push_back(area), msOurs.push_back(Millis(t0, t1));
        const std::string in = (folder / "three.ppm").string(), log = (folder / "kmeans.txt").string();
        WritePpm(p.rgb, kW, kH, in);
        RunCommand(std::string(OPENCV_PYTHON) + " " + KMEANS_PEER + " " + in + " 2 > " + log);
        std::vector<Found> theirs;
        std::ifstream f(log);
        std::string line;
        while (std::getline(f, line)) {
            Found k{};
            // The log also holds the peer's time, so only lines that give four numbers are taken
            // as colours.
            if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &k.rgb[0], &k.rgb[1], &k.rgb[2], &k.share) == 4)
                theirs.push_back(k);
        }
        Errors(theirs, truth, shares, &de, &area);
        deK.push_back(de), aK.push_back(area), msK.push_back(PeerMillis(log));
    }
    std::printf("background colour detection, 10 A4 pages at 200 dpi of three papers (noise +-4):\n");
    std::printf("  ours: worst delta E median %.2f, worst area error median %.2f %%, %.0f ms a page\n",
                Median(deOurs), Median(aOurs), Median(msOurs));
    std::printf(
        "  OpenCV kmeans K = 3 in Lab on the 100 dpi samples: worst delta E median %.2f, worst area error "
        "median %.2f %%, %.0f ms a page (conversion and clustering)\n",
        Median(deK), Median(aK), Median(msK));
    std::filesystem::remove_all(folder);
    return 0;
}

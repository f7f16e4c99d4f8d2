// Camera pictures through both entry functions and an OpenCV recipe on 60 generated pictures (A4 and A5
// pages of Latin text on a textured desk under a vignette, gray and colour, shorter sides 1200 to 4000 px,
// skews of 2 to 8 whole degrees both ways, turned 0, 90, 180, 270 degrees, the page's long side 80 % or
// 95 % of the picture's): corner error in picture pixels (the result's corners mapped back through the
// turn the log gives, each truth corner to the nearest), IoU of the truth page with the result, the
// residual skew of the result by Leptonica, the share upright by Tesseract (our entries only: the recipe does
// not orient), and ms per picture with the ratio to the recipe's time in the same run. Our times include
// the log that gives the turn.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CameraPicture.h"
#include "DebugWord.h"
#include "Pnm.h"
#include "core/Memory.h"

namespace {

struct Figures {
    std::vector<double> corner, iou, skew;
    int upright = 0, oriented = 0, failed = 0, pictures = 0;
    double ms = 0;
};

// Median and P95 (lowHigh: P5, for figures where higher is better).
std::string Stat(std::vector<double> v, bool lowHigh = false) {
    if (v.empty()) return "none";
    std::sort(v.begin(), v.end());
    char text[96];
    if (lowHigh) {
        snprintf(text, sizeof text, "median %.3f P5 %.3f", v[v.size() / 2], v[v.size() * 5 / 100]);
        return text;
    }
    snprintf(text, sizeof text, "median %.3f P95 %.3f", v[v.size() / 2],
             v[std::min(v.size() - 1, v.size() * 95 / 100)]);
    return text;
}

// Each truth corner's distance to the nearest of the found corners.
void CornerErrors(const CameraPicture& p, const std::array<std::array<double, 2>, 4>& found, Figures* f) {
    for (const auto& t : p.corners) {
        double best = 1e18;
        for (const auto& c : found) best = std::min(best, std::hypot(c[0] - t[0], c[1] - t[1]));
        f->corner.push_back(best);
    }
}

std::vector<CameraCase> Cases() {
    const int sides[5] = {1200, 1600, 2400, 3200, 4000};
    std::vector<CameraCase> cases;
    for (int i = 0; i < 60; ++i) {
        const int magnitude = 2 + (i * 5) % 7;  // 2 to 8
        CameraCase c{i % 2 == 0 ? "a5" : "a4",
                     (i / 2) % 2 == 1,
                     sides[(i / 4) % 5],
                     double((i % 3 == 0 ? -1 : 1) * magnitude),
                     90 * ((i / 3) % 4),
                     uint32_t(100 + i),
                     (i / 20) % 2 == 0 ? 0.95 : 0.8};
        cases.push_back(c);
    }
    return cases;
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "camera-crop-bench";
    std::filesystem::create_directories(dir);
    const std::vector<CameraCase> cases = Cases();
    // near: skews within the second entry's 4.8 degrees; byFill: pages filling 95 % and 80 % of the long side
    Figures ours[2], near[2], byFill[2][2], recipe;
    std::ofstream osdList((dir / "osd.txt").string());
    std::vector<int> osdEntry;
    for (size_t i = 0; i < cases.size(); ++i) {
        const CameraCase& c = cases[i];
        const CameraPicture p = RenderCamera(c);
        const std::string picture = (dir / ("picture" + std::to_string(i) + ".pnm")).string();
        if (!WritePnm(picture, {c.colour ? '6' : '5', p.w, p.h, p.px})) return 1;
        for (int entry = 1; entry <= 2; ++entry) {
            Figures& f = ours[entry - 1];
            ++f.pictures;
            NIDATA ni{};
            ni.InImage.BitsPerPixel = c.colour ? 24 : 8;
            ni.InImage.ScanMode = c.colour ? LM_MODE_RGB : LM_MODE_GRAY;
            ni.OutImage.AutoCrop = 1;
            uint8_t* out = nullptr;
            uint32_t ow = 0, oh = 0;
            std::filesystem::remove(dir / "DebugLog.Log");
            const auto t0 = std::chrono::steady_clock::now();
            long r;
            {
                ScopedDebugWord word(1, dir.c_str());
                r = (entry == 1 ? CropDeskewForCameraFindArea : CropDeskewForCameraFindArea2)(
                    p.px.data(), p.w, p.h, uint16_t(p.dpi), &out, &ow, &oh, &ni);
            }
            f.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::ifstream in(dir / "DebugLog.Log");
            std::stringstream log;
            log << in.rdbuf();
            const ResultFrame frame = r == 0 ? FrameOf(log.str(), entry, p, out, ow, oh) : ResultFrame{};
            if (r != 0 || !frame.found) {
                ++f.failed;
                FreeMemory(out);
                continue;
            }
            std::vector<std::array<double, 2>> quad;
            for (const auto& k : p.corners) quad.push_back(frame.ToResult(k[0], k[1]));
            const std::array<std::array<double, 2>, 4> found = {frame.ToPicture(0, 0), frame.ToPicture(ow, 0),
                                                                frame.ToPicture(ow, oh),
                                                                frame.ToPicture(0, oh)};
            const std::string result =
                (dir / ("ours" + std::to_string(i) + "_" + std::to_string(entry) + ".pnm")).string();
            WritePnm(result, {c.colour ? '6' : '5', long(ow), long(oh),
                              std::vector<uint8_t>(out, out + size_t(ow) * oh * p.bytes)});
            FreeMemory(out);
            const double skew = std::fabs(LeptSkew(LEPT_SKEW_PROGRAM, result));
            for (Figures* g : {&f, std::fabs(c.skew) <= 4.8 ? &near[entry - 1] : nullptr,
                               &byFill[entry - 1][c.fill > 0.9 ? 0 : 1]}) {
                if (g == nullptr) continue;
                CornerErrors(p, found, g);
                g->iou.push_back(QuadRectIoU(quad, ow, oh));
                g->skew.push_back(skew);
            }
            osdList << result << "\n";
            osdEntry.push_back(entry);
        }
    }
    osdList.close();
    // Tesseract's orientation of all our results in one run; their files go afterwards.
    if (std::string(TESSERACT).empty()) return 1;
    FILE* t = popen(
        (std::string(TESSERACT) + " " + (dir / "osd.txt").string() + " - --psm 0 2>/dev/null").c_str(), "r");
    std::string osd;
    char buf[512];
    while (t != nullptr && fgets(buf, sizeof buf, t) != nullptr) osd += buf;
    if (t != nullptr) pclose(t);
    size_t at = 0;
    for (int entry : osdEntry) {
        at = osd.find("Orientation in degrees: ", at);
        if (at == std::string::npos) break;
        at += 24;
        ++ours[entry - 1].oriented;
        if (std::atoi(osd.c_str() + at) == 0) ++ours[entry - 1].upright;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("ours", 0) == 0) std::filesystem::remove(e.path());

    // The recipe on the same pictures.
    std::ofstream list((dir / "opencv.txt").string());
    for (size_t i = 0; i < cases.size(); ++i)
        list << (dir / ("picture" + std::to_string(i) + ".pnm")).string() << " "
             << (dir / ("opencv" + std::to_string(i) + ".pnm")).string() << "\n";
    list.close();
    FILE* o = popen(
        (std::string(DEBIAN_PYTHON3) + " " + OPENCV_RECIPE + " " + (dir / "opencv.txt").string()).c_str(),
        "r");
    for (size_t i = 0; o != nullptr && i < cases.size() && fgets(buf, sizeof buf, o) != nullptr; ++i) {
        const CameraPicture p = RenderCamera(cases[i]);
        double ms = 0, v[8];
        const int n = sscanf(buf, "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &ms, v, v + 1, v + 2, v + 3, v + 4,
                             v + 5, v + 6, v + 7);
        recipe.ms += ms;
        ++recipe.pictures;
        if (n != 9) {
            ++recipe.failed;
            continue;
        }
        const std::array<std::array<double, 2>, 4> found = {
            {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, {v[6], v[7]}}};
        CornerErrors(p, found, &recipe);
        // IoU of the truth against the found quad, turned so that its top side lies along x and taken as
        // the box from its top-left to its bottom-right corner (the recipe's quads are near rectangles).
        std::vector<std::array<double, 2>> truth;
        for (const auto& k : p.corners) truth.push_back({k[0], k[1]});
        const double a = std::atan2(v[3] - v[1], v[2] - v[0]), cs = std::cos(a), sn = std::sin(a);
        auto turn = [&](double x, double y) {
            return std::array<double, 2>{(x - v[0]) * cs + (y - v[1]) * sn,
                                         -(x - v[0]) * sn + (y - v[1]) * cs};
        };
        std::vector<std::array<double, 2>> tq;
        for (const auto& k : truth) tq.push_back(turn(k[0], k[1]));
        const auto br = turn(v[4], v[5]);
        recipe.iou.push_back(QuadRectIoU(tq, br[0], br[1]));
        recipe.skew.push_back(
            std::fabs(LeptSkew(LEPT_SKEW_PROGRAM, (dir / ("opencv" + std::to_string(i) + ".pnm")).string())));
    }
    if (o != nullptr) pclose(o);
    std::filesystem::remove_all(dir);

    printf("camera-crop: %zu pictures\n", cases.size());
    const char* names[2] = {"FindArea", "FindArea2"};
    for (int e = 0; e < 2; ++e) {
        const Figures& f = ours[e];
        printf(
            "%-10s corner error (px) %s; IoU %s; residual skew (deg) %s; upright %d of %d; failed %d; %.1f "
            "ms a "
            "picture, %.2f x the recipe\n",
            names[e], Stat(f.corner).c_str(), Stat(f.iou, true).c_str(), Stat(f.skew).c_str(), f.upright,
            f.oriented, f.failed, f.ms / f.pictures, recipe.ms > 0 ? f.ms / recipe.ms : 0.0);
        printf("%-10s skews within 4.8 degrees: corner error %s; IoU %s; residual skew %s\n", "",
               Stat(near[e].corner).c_str(), Stat(near[e].iou, true).c_str(), Stat(near[e].skew).c_str());
        for (int k = 0; k < 2; ++k)
            printf("%-10s page %s of the long side: corner error %s; IoU %s; residual skew %s\n", "",
                   k == 0 ? "95 %" : "80 %", Stat(byFill[e][k].corner).c_str(),
                   Stat(byFill[e][k].iou, true).c_str(), Stat(byFill[e][k].skew).c_str());
    }
    printf(
        "%-10s corner error (px) %s; IoU %s; residual skew (deg) %s; no quadrilateral %d of %d (figures over "
        "the rest); %.1f ms a "
        "picture\n",
        "OpenCV", Stat(recipe.corner).c_str(), Stat(recipe.iou, true).c_str(), Stat(recipe.skew).c_str(),
        recipe.failed, recipe.pictures, recipe.ms / std::max(recipe.pictures, 1));
    return 0;
}

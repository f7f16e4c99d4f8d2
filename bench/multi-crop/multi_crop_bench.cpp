// The multi-document crop (MultiCropDeskew, detection only, each document on its own) on generated glass
// pages: 1, 2, 4 and 6 documents (small photos and cards, one to a cell of a 3 x 2 grid on a 7 x 5 inch
// glass) at 150, 300 and 600 dpi, straight and turned by +10 and -10 degrees, gray and colour, on a dark lid.
// Per tool: the documents found (a box whose IoU with a truth box exceeds 0.5), the mean IoU of those, the
// mean and largest edge error in page pixels (the four sides of a found box against the truth box), ms per
// page and the time ratio to ours; then the angle error (degrees, against the truth's angle negated, which
// is how ours hands it out) and the corner error (page pixels, the document's top-left-most corner), median
// and P95. The other tools: an OpenCV recipe (Otsu, findContours RETR_EXTERNAL, boundingRect and
// minAreaRect of the contours above one square inch, corners by boxPoints), timed on the page in memory,
// and ImageMagick's -connected-components 8 (boxes only: the box's corner, no angle), timed per run.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CropBenchImage.h"
#include "SynthPage.h"
#include "multicrop/MultiCropDeskew.h"

namespace {

using cropbench::Image;
using cropbench::Output;
using cropbench::WritePnm;
using Box = std::array<double, 4>;  // x0, y0, x1, y1

// A document's top-left-most corner and its angle handed out as ours does (counter-clockwise negated).
struct Corner {
    double x, y, angle;
};

struct Page {
    std::string name;
    int dpi;
    Image image;
    std::vector<Box> truth;
    std::vector<Corner> corners;
};

std::vector<Corner> TruthCorners(const std::string& json) {
    std::vector<Corner> out;
    for (size_t at = json.find("\"size_in\":"); at != std::string::npos;
         at = json.find("\"size_in\":", at + 1)) {
        double a = 0, c[8];
        const size_t angle = json.find("\"angle\":", at), corners = json.find("\"corners\":[[", at);
        if (angle == std::string::npos || corners == std::string::npos ||
            std::sscanf(json.c_str() + angle + 8, "%lf", &a) != 1 ||
            std::sscanf(json.c_str() + corners + 12, "%lf,%lf],[%lf,%lf],[%lf,%lf],[%lf,%lf", &c[0], &c[1],
                        &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 8)
            break;
        int k0 = 0;
        for (int k = 1; k < 4; ++k)
            if (c[2 * k] + c[2 * k + 1] < c[2 * k0] + c[2 * k0 + 1]) k0 = k;
        out.push_back({c[2 * k0], c[2 * k0 + 1], -a});
    }
    return out;
}

std::vector<Box> TruthBoxes(const std::string& json) {
    std::vector<Box> out;
    for (size_t at = json.find("\"centre\":"); at != std::string::npos;
         at = json.find("\"centre\":", at + 1)) {
        Box b{};
        const size_t box = json.find("\"box\":[", at);
        if (box == std::string::npos ||
            std::sscanf(json.c_str() + box + 7, "%lf,%lf,%lf,%lf", &b[0], &b[1], &b[2], &b[3]) != 4)
            break;
        out.push_back(b);
    }
    return out;
}

std::vector<Page> Pages() {
    const char* sizes[6] = {"1.8x1.2", "1.5x1.8", "1.7x1.3", "1.4x1.4", "1.8x1.1", "1.6x1.5"};
    const char* places[6] = {"0.3x0.4", "2.65x0.4", "5.0x0.4", "0.3x2.9", "2.65x2.9", "5.0x2.9"};
    std::vector<Page> pages;
    for (int dpi : {150, 300, 600})
        for (int n : {1, 2, 4, 6})
            for (const char* angle : {"0", "10", "-10"})
                for (bool colour : {false, true}) {
                    std::string docs = "doc=", at = "at=";
                    for (int i = 0; i < n; ++i) {
                        docs += std::string(i ? "," : "") + sizes[i];
                        at += std::string(i ? "," : "") + places[i];
                    }
                    const std::vector<std::string> k = {"dpi=" + std::to_string(dpi),
                                                        "size=7x5",
                                                        std::string("mode=") + (colour ? "rgb8" : "gray8"),
                                                        "background=20",
                                                        "noise=2",
                                                        "paper=235",
                                                        docs,
                                                        at,
                                                        std::string("angle=") + angle,
                                                        "text=latin",
                                                        "lines=3",
                                                        "seed=" + std::to_string(dpi + n)};
                    Page p;
                    p.name = std::to_string(dpi) + "dpi_" + std::to_string(n) + "docs_" + angle + "deg_" +
                             (colour ? "colour" : "gray");
                    p.dpi = dpi;
                    auto page = synth::Page::FromKeywords(k);
                    p.truth = TruthBoxes(page->TruthJson());
                    p.corners = TruthCorners(page->TruthJson());
                    if (!cropbench::Render(k, &p.image)) return {};
                    pages.push_back(std::move(p));
                }
    return pages;
}

struct Figures {
    int found = 0, truth = 0, extra = 0, pages = 0;
    double iou = 0, edge = 0, worstEdge = 0, ms = 0;
    std::vector<double> angleErrors, cornerErrors;
};

// Each truth document against the found corner nearest its own, within a quarter inch: the corner error,
// and the angle error where `angles`.
void ScoreCorners(const Page& p, const std::vector<Corner>& found, bool angles, Figures* f) {
    for (const Corner& t : p.corners) {
        const Corner* best = nullptr;
        double d = p.dpi / 4.0;
        for (const Corner& c : found)
            if (std::hypot(c.x - t.x, c.y - t.y) < d) best = &c, d = std::hypot(c.x - t.x, c.y - t.y);
        if (best == nullptr) continue;
        f->cornerErrors.push_back(d);
        if (angles) f->angleErrors.push_back(std::abs(best->angle - t.angle));
    }
}

// Median and P95 of `v` ("-" when empty).
std::string Spread(std::vector<double> v) {
    if (v.empty()) return "-";
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "median %.3f P95 %.3f", v[v.size() / 2],
                  v[std::min(v.size() - 1, size_t(std::ceil(0.95 * double(v.size()))) - 1)]);
    return text;
}

double IoU(const Box& a, const Box& b) {
    const double w = std::min(a[2], b[2]) - std::max(a[0], b[0]),
                 h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    if (w <= 0 || h <= 0) return 0;
    const double inter = w * h;
    return inter / ((a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter);
}

void Score(const Page& p, const std::vector<Box>& found, Figures* f) {
    f->truth += int(p.truth.size());
    ++f->pages;
    std::vector<bool> used(found.size(), false);
    for (const Box& t : p.truth) {
        size_t best = found.size();
        double bestIoU = 0.5;
        for (size_t i = 0; i < found.size(); ++i)
            if (!used[i] && IoU(t, found[i]) > bestIoU) best = i, bestIoU = IoU(t, found[i]);
        if (best == found.size()) continue;
        used[best] = true;
        ++f->found;
        f->iou += bestIoU;
        for (int s = 0; s < 4; ++s) {
            const double e = std::abs(found[best][size_t(s)] - t[size_t(s)]);
            f->edge += e / 4;
            f->worstEdge = std::max(f->worstEdge, e);
        }
    }
    for (bool u : used) f->extra += u ? 0 : 1;
}

void Print(const char* tool, const Figures& f, double oursMs) {
    std::printf(
        "%-8s found %3d of %3d  extra %3d  IoU %.4f  edge error mean %5.2f px, largest %5.1f px  "
        "%8.2f ms/page  time ratio %.2f\n",
        tool, f.found, f.truth, f.extra, f.found ? f.iou / f.found : 0.0, f.found ? f.edge / f.found : 0.0,
        f.worstEdge, f.ms / f.pages, f.ms / oursMs);
    std::printf("%-8s angle error (deg) %s; corner error (px, %zu corners) %s\n", "",
                Spread(f.angleErrors).c_str(), f.cornerErrors.size(), Spread(f.cornerErrors).c_str());
}

std::vector<Box> Ours(const Page& p, double* ms, std::vector<Corner>* corners) {
    NIDATA ni{};
    ni.InImage.ScanMode = p.image.channels == 3 ? 4 : 2;
    MultiCropPage page;
    page.pSrc = p.image.px.data();
    page.xsize = uint64_t(p.image.width);
    page.ysize = uint64_t(p.image.height);
    page.mode = ni.InImage.ScanMode;
    page.resolution_X = page.resolution_Y = uint16_t(p.dpi);
    page.option = 20;
    page.IsAutoCrop = 0x81;
    page.pNi = &ni;
    MultiCropOutput out;
    const auto t0 = std::chrono::steady_clock::now();
    const int result = MultiCropDeskew(page, MCDFill{}, &out);
    *ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::vector<Box> boxes;
    for (int i = 0; result == 0 && i < out.OutNumber; ++i) {
        const double x = double(out.pInXpoint[i]), y = double(out.pInYpoint[i]);
        // The page given back whole is no document.
        if (out.pOutWidth[i] == page.xsize && out.pOutHeight[i] == page.ysize) continue;
        corners->push_back({x, y, i < out.angleCount ? double(out.pAngle[i]) : 0.0});
        // A straightened document's box: its upright size about its turned centre.
        const double a = corners->back().angle * M_PI / 180, w = double(out.pOutWidth[i]),
                     h = double(out.pOutHeight[i]);
        const double cx = x + (w * std::cos(a) - h * std::sin(a)) / 2,
                     cy = y + (w * std::sin(a) + h * std::cos(a)) / 2;
        const double bw = w * std::abs(std::cos(a)) + h * std::abs(std::sin(a)),
                     bh = w * std::abs(std::sin(a)) + h * std::abs(std::cos(a));
        boxes.push_back({cx - bw / 2, cy - bh / 2, cx + bw / 2, cy + bh / 2});
    }
    out.Free();
    return boxes;
}

}  // namespace

int main() {
    const std::vector<Page> pages = Pages();
    if (pages.empty()) return 1;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "multi-crop-bench";
    std::filesystem::create_directories(dir);
    Figures ours, opencv, magick, oursAt[3];
    std::ostringstream list;
    for (const Page& p : pages) {
        std::vector<Corner> corners;
        const std::vector<Box> found = Ours(p, &ours.ms, &corners);
        Score(p, found, &ours);
        ScoreCorners(p, corners, true, &ours);
        Score(p, found, &oursAt[p.dpi == 150 ? 0 : p.dpi == 300 ? 1 : 2]);
        const std::string file = (dir / (p.name + ".pnm")).string();
        if (!WritePnm(file, p.image)) return 1;
        list << file << " " << p.dpi << "\n";
        // ImageMagick: the components above one square inch but the background, their boxes.
        std::string cc;
        const std::string cmd = std::string(IMAGEMAGICK_CONVERT) + " " + file +
                                " -colorspace gray -threshold 50% -define connected-components:verbose=true"
                                " -define connected-components:area-threshold=" +
                                std::to_string(p.dpi * p.dpi) + " -connected-components 8 null: 2>&1";
        const auto t0 = std::chrono::steady_clock::now();
        if (!Output(cmd, &cc)) continue;
        magick.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::istringstream lines(cc);
        std::string line;
        std::vector<Box> boxes;
        std::vector<Corner> boxCorners;
        while (std::getline(lines, line)) {
            int id = 0, w = 0, h = 0, x = 0, y = 0;
            if (std::sscanf(line.c_str(), " %d: %dx%d+%d+%d", &id, &w, &h, &x, &y) != 5 ||
                line.find("gray(255)") == std::string::npos)
                continue;
            boxes.push_back({double(x), double(y), double(x + w), double(y + h)});
            boxCorners.push_back({double(x), double(y), 0});
        }
        Score(p, boxes, &magick);
        ScoreCorners(p, boxCorners, false, &magick);
    }
    const std::string listPath = (dir / "pages.txt").string();
    if (FILE* f = std::fopen(listPath.c_str(), "w")) {
        std::fputs(list.str().c_str(), f);
        std::fclose(f);
    }
    std::string cv;
    const bool haveCv = Output(std::string(DEBIAN_PYTHON3) + " " + OPENCV_RECIPE + " " + listPath, &cv);
    if (haveCv) {
        std::istringstream lines(cv);
        std::string line;
        for (const Page& p : pages) {
            if (!std::getline(lines, line)) break;
            std::istringstream in(line);
            double ms = 0, x, y, w, h, cx, cy, a;
            in >> ms;
            std::vector<Box> boxes;
            std::vector<Corner> corners;
            while (in >> x >> y >> w >> h >> cx >> cy >> a) {
                boxes.push_back({x, y, x + w, y + h});
                corners.push_back({cx, cy, a});
            }
            opencv.ms += ms;
            Score(p, boxes, &opencv);
            ScoreCorners(p, corners, true, &opencv);
        }
    }
    std::filesystem::remove_all(dir);
    std::printf(
        "%zu glass pages (7 x 5 in; 1, 2, 4, 6 documents; 150, 300, 600 dpi; 0, +10, -10 degrees; gray "
        "and colour)\n",
        pages.size());
    Print("ours", ours, ours.ms);
    for (int k = 0; k < 3; ++k)
        std::printf("  at %d dpi: found %d of %d, edge error mean %.2f px, largest %.1f px\n",
                    k == 0   ? 150
                    : k == 1 ? 300
                             : 600,
                    oursAt[k].found, oursAt[k].truth,
                    oursAt[k].found ? oursAt[k].edge / oursAt[k].found : 0.0, oursAt[k].worstEdge);
    if (haveCv) Print("OpenCV", opencv, ours.ms);
    if (magick.pages > 0) Print("IM", magick, ours.ms);
    return 0;
}

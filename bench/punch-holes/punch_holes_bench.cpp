// Punch-hole removal (PHRPunchHoleDetection and PHRPunchHoleRemoval) on generated pages, in five groups:
// round holes of known centre and radius at 200 and 300 dpi on white, gray and colour paper over a light
// backing (with the dark rim it shows) and a dark one, and pages without holes but with text, a logo and a
// stamp in the margin band; two to four 6 mm square holes; slots; A4 sheets turned 2 degrees in an A4 window
// (two corners past it); A5 and A6 sheets skewed in an A4 window; on either backing. Per group and tool:
// holes found (a found box or circle holding a truth centre), false holes (holding none), residual pixels in
// true holes (each of its shape, turned with its sheet) more than 25 levels from the paper (halfway to a
// light backing nearer the paper), ms per page and the time ratio to ours, and for ours the error of the box
// sides against the hole with its rim grown by the margin; the tools: an OpenCV recipe (HoughCircles and
// round band components, cv2.inpaint) and unpaper's black filter kept to the band (its interior excluded),
// which finds no holes of its own (only the residue counts).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CropBenchImage.h"
#include "SynthPage.h"
#include "core/Memory.h"
#include "punchhole/PHRPunchHole.h"

namespace {

using cropbench::Image;
using cropbench::Output;
using cropbench::ReadPnm;
using cropbench::WritePnm;

struct Hole {
    double x, y, r;
    double rim = 0;       // the dark ring around it on a light backing, pixels
    char shape = 'r';     // round, square or slot
    double w = 0, h = 0;  // upright size, pixels
    double angle = 0;     // its sheet's angle, radians, counter-clockwise on screen
};

struct Page {
    std::string group;
    std::string name;
    int dpi;
    int paper;  // gray level of the paper
    uint8_t backing;
    Image image;
    std::vector<Hole> holes;
};

// The holes of the truth: groups of shape, centre, size, box, document box, rim; the document's angle.
std::vector<Hole> TruthHoles(const std::string& json) {
    std::vector<Hole> out;
    double degrees = 0;
    const size_t angle = json.find("\"angle\":", json.find("\"documents\":"));
    if (angle != std::string::npos) std::sscanf(json.c_str() + angle + 8, "%lf", &degrees);
    size_t at = json.find("\"holes\":[");
    if (at == std::string::npos) return out;
    at += 9;
    while (json.compare(at, 1, "{") == 0) {
        double x, y, w, h, rim;
        char shape[8] = {};
        const size_t kind = json.find("\"shape\":\"", at);
        const size_t centre = json.find("\"centre\":[", at);
        const size_t size = json.find("\"size\":[", at);
        const size_t ring = json.find("\"rim\":", at);
        if (std::sscanf(json.c_str() + kind + 9, "%7[a-z]", shape) != 1 ||
            std::sscanf(json.c_str() + centre + 10, "%lf,%lf", &x, &y) != 2 ||
            std::sscanf(json.c_str() + size + 8, "%lf,%lf", &w, &h) != 2 ||
            std::sscanf(json.c_str() + ring + 6, "%lf", &rim) != 1)
            break;
        out.push_back({x, y, std::min(w, h) / 2, rim,
                       std::string(shape) == "square" ? 's' : (std::string(shape) == "slot" ? 'l' : 'r'), w,
                       h, degrees * M_PI / 180});
        at = json.find('}', ring) + 1;
        if (json.compare(at, 1, ",") == 0) ++at;
    }
    return out;
}

// The page of the keywords with its truth holes; false when it cannot be rendered.
bool Add(const std::vector<std::string>& keywords, Page* p) {
    auto page = synth::Page::FromKeywords(keywords);
    p->holes = TruthHoles(page->TruthJson());
    return cropbench::Render(keywords, &p->image);
}

std::vector<Page> Pages() {
    std::vector<Page> pages;
    const char* papers[][3] = {
        {"white", "245", "245"}, {"gray", "200", "200"}, {"colour", "250,235,200", "236"}};
    for (int dpi : {200, 300}) {
        for (const auto& paper : papers) {
            for (int light = 0; light < 2; ++light) {
                for (int negatives = 0; negatives < 2; ++negatives) {
                    std::vector<std::string> k = {
                        "dpi=" + std::to_string(dpi),
                        "size=6x8",
                        std::string("mode=") + (paper[0][0] == 'c' ? "rgb8" : "gray8"),
                        light ? "background=230" : "background=20",
                        "doc=6x8",
                        "offset=0x0",
                        std::string("paper=") + paper[1],
                        "seed=" + std::to_string(dpi + light)};
                    if (negatives) {
                        for (const char* w : {"text=latin", "margin=0.2", "lines=30", "logo=1", "stamp=1"})
                            k.push_back(w);
                    } else {
                        for (const char* w : {"holes=4", "holepitch=1.6"}) k.push_back(w);
                        if (light) k.push_back("holerim=0.3mm,110");
                    }
                    Page p;
                    p.group = "round";
                    p.name = std::string(paper[0]) + (light ? " light " : " dark ") + std::to_string(dpi) +
                             (negatives ? " negatives" : " holes");
                    p.dpi = dpi;
                    p.paper = std::stoi(paper[2]);
                    p.backing = light ? 230 : 20;
                    if (Add(k, &p)) pages.push_back(std::move(p));
                }
            }
        }
    }
    // Squares and slots on A4 sheets filling the window, and small sheets in an A4 window, at 200 and 300 dpi
    // on either backing, gray paper 240 (on the light backing 10 levels over it, ringed by the dark rim).
    const std::string kRim = "holerim=0.3mm,110";
    for (int dpi : {200, 300}) {
        for (int light = 0; light < 2; ++light) {
            const std::string backing = light ? "background=230" : "background=20";
            const std::string full = "size=210mmx297mm doc=210mmx297mm offset=0x0";
            auto add = [&](const std::string& group, const std::string& name, const std::string& place,
                           const std::string& holes) {
                std::vector<std::string> k = {"dpi=" + std::to_string(dpi), backing, "paper=240",
                                              "seed=" + std::to_string(dpi + light + int(pages.size()))};
                std::istringstream words(place + " " + holes + (light ? " " + kRim : ""));
                for (std::string w; words >> w;) k.push_back(w);
                Page p;
                p.group = group;
                p.name = name + (light ? " light " : " dark ") + std::to_string(dpi);
                p.dpi = dpi;
                p.paper = 240;
                p.backing = light ? 230 : 20;
                if (Add(k, &p)) pages.push_back(std::move(p));
            };
            for (int n : {2, 3, 4})
                add("square", std::to_string(n) + " squares", full,
                    "holes=" + std::to_string(n) + " holeshape=square holesize=6mm" +
                        (n == 4 ? " holeedge=r" : ""));
            add("slot", "2 slots along the top", full,
                "holes=2 holeshape=slot holesize=12x5.5mm holeedge=t holeinset=8mm");
            add("slot", "3 slots on the left", full, "holes=3 holeshape=slot holesize=5.5x12mm");
            add("small sheet", "A5 in A4, round", "size=210mmx297mm doc=148mmx210mm offset=1.2x2.2 angle=1",
                "holes=2");
            add("small sheet", "A5 in A4, squares",
                "size=210mmx297mm doc=148mmx210mm offset=1.5x2.0 angle=-1.5",
                "holes=2 holeshape=square holesize=6mm holeedge=r");
            add("skewed A4", "A4 turned 2 degrees, 3 round", full + " angle=2", "holes=3 holesize=8mm");
            add("skewed A4", "A4 turned -2 degrees, 4 round right", full + " angle=-2",
                "holes=4 holesize=5mm holeedge=r");
            add("small sheet", "A6 in A4, round top",
                "size=210mmx297mm doc=105mmx148mm offset=2.5x3.5 angle=0.5", "holes=2 holeedge=t");
        }
    }
    return pages;
}

struct Figures {
    int found = 0, truth = 0, falseHoles = 0;
    int64_t residual = 0;
    double ms = 0;
    int pages = 0;
    // Box sides against the hole's diameter grown by the margin on both sides (ours only), dark and light
    // backing.
    int sized[2] = {};
    double sizeError[2] = {}, sizeErrorMax[2] = {};
};

// Whether an image point lies more than half a pixel inside the hole's outline (turned with its sheet).
bool Inside(const Hole& h, double x, double y) {
    const double dx = x - h.x, dy = y - h.y, c = std::cos(h.angle), s = std::sin(h.angle);
    const double u = std::fabs(dx * c - dy * s), v = std::fabs(dx * s + dy * c);
    if (h.shape == 's') return u < h.w / 2 - 0.5 && v < h.h / 2 - 0.5;
    if (h.shape == 'l') {
        const double r = std::min(h.w, h.h) / 2;
        return std::hypot(std::max(0.0, u - (h.w / 2 - r)), std::max(0.0, v - (h.h / 2 - r))) < r - 0.5;
    }
    return std::hypot(dx, dy) < h.r - 0.5;
}

// Pixels inside true holes more than 25 levels from the paper (any channel; colour pages 45), or on gray
// paper less than 50 levels from the backing more than half the way to it.
int64_t Residual(const Page& p, const uint8_t* px) {
    int64_t n = 0;
    const int64_t c = p.image.channels;
    // Gray paper a few levels from a light backing: halfway to the backing's level.
    const int limit = c == 3 ? 45 : std::min(25, std::max(3, std::abs(p.paper - p.backing) / 2));
    for (const Hole& h : p.holes) {
        const double reach = std::hypot(h.w, h.h) / 2 + 1;
        const int64_t y0 = std::max<int64_t>(0, int64_t(h.y - reach)),
                      y1 = std::min<int64_t>(p.image.height - 1, int64_t(h.y + reach));
        const int64_t x0 = std::max<int64_t>(0, int64_t(h.x - reach)),
                      x1 = std::min<int64_t>(p.image.width - 1, int64_t(h.x + reach));
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x) {
                if (!Inside(h, x + 0.5, y + 0.5)) continue;
                const uint8_t* v = px + (y * p.image.width + x) * c;
                bool far = false;
                for (int64_t k = 0; k < c; ++k) far |= std::abs(int(v[k]) - p.paper) > limit;
                n += far ? 1 : 0;
            }
    }
    return n;
}

// Found boxes (x0, y0, x1, y1, inclusive) against the truth; with grow ≥ 0 the sides of the box holding a
// hole against its diameter and rim grown by `grow` on both sides.
void Score(const Page& p, const std::vector<std::array<double, 4>>& boxes, Figures* f, double grow = -1) {
    f->truth += int(p.holes.size());
    for (const Hole& h : p.holes) {
        for (const auto& b : boxes)
            if (b[0] <= h.x && h.x <= b[2] && b[1] <= h.y && h.y <= b[3]) {
                ++f->found;
                for (int across = 0; across < 2; ++across) {
                    if (grow < 0) break;
                    const double side = across ? b[2] - b[0] + 1 : b[3] - b[1] + 1;
                    const double e = std::fabs(side - (across ? h.w : h.h) - 2 * (h.rim + grow));
                    const int light = PHRBackingIsLight(p.backing) ? 1 : 0;
                    f->sizeError[light] += e;
                    f->sizeErrorMax[light] = std::max(f->sizeErrorMax[light], e);
                    ++f->sized[light];
                }
                break;
            }
    }
    for (const auto& b : boxes) {
        bool any = false;
        for (const Hole& h : p.holes) any |= b[0] <= h.x && h.x <= b[2] && b[1] <= h.y && h.y <= b[3];
        f->falseHoles += any ? 0 : 1;
    }
}

double Ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void Print(const char* tool, const Figures& f, double oursMs) {
    std::printf("%-34s found %3d of %3d  false %3d  residual %7lld px  %8.1f ms/page  time ratio %.2f", tool,
                f.found, f.truth, f.falseHoles, static_cast<long long>(f.residual), f.ms / f.pages,
                f.ms / oursMs);
    for (int light = 0; light < 2; ++light)
        if (f.sized[light] > 0)
            std::printf("  box side error %s mean %.1f max %.1f px", light ? "light" : "dark",
                        f.sizeError[light] / f.sized[light], f.sizeErrorMax[light]);
    std::printf("\n");
}

}  // namespace

int main() {
    const std::vector<Page> pages = Pages();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "punch-holes-bench";
    std::filesystem::create_directories(dir);
    // Per group, in the order the pages bring them.
    std::vector<std::string> groups;
    for (const Page& p : pages)
        if (std::find(groups.begin(), groups.end(), p.group) == groups.end()) groups.push_back(p.group);
    std::map<std::string, Figures> ours, opencv, unpaper;
    std::ostringstream list;
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        const auto w = int32_t(p.image.width), h = int32_t(p.image.height);
        const uint8_t mode = p.image.channels == 3 ? 4 : 2;
        PunchHoleList found{};
        if (PHRPunchHoleDetection(p.image.px.data(), w, h, uint16_t(p.dpi), mode, p.backing, p.backing,
                                  p.backing, 50, &found) != 0)
            return 1;
        std::vector<std::array<double, 4>> boxes;
        for (const HoleBox* b = found.pCircleHole; b < found.pCircleHole + found.nCircleHole; ++b)
            boxes.push_back({double(b->left), double(b->top), double(b->right), double(b->bottom)});
        for (const HoleBox* b = found.pEllipseHole; b < found.pEllipseHole + found.nEllipseHole; ++b)
            boxes.push_back({double(b->left), double(b->top), double(b->right), double(b->bottom)});
        for (const HoleBox* b = found.pSquareHole; b < found.pSquareHole + found.nSquareHole; ++b)
            boxes.push_back({double(b->left), double(b->top), double(b->right), double(b->bottom)});
        boxes.resize(boxes.size() + size_t(found.nDoublePunchHole), {-1, -1, -1, -1});
        Score(p, boxes, &ours[p.group], PHRGrowthMargin(uint16_t(p.dpi), PHRBackingIsLight(p.backing)));
        for (void* a : {static_cast<void*>(found.pSquareHole), static_cast<void*>(found.pCircleHole),
                        static_cast<void*>(found.pEllipseHole), static_cast<void*>(found.pDoublePunchHole)})
            FreeMemory(a);
        const auto t0 = std::chrono::steady_clock::now();
        uint8_t* out = nullptr;
        if (PHRPunchHoleRemoval(p.image.px.data(), w, h, uint16_t(p.dpi), mode, p.backing, p.backing,
                                p.backing, 50, &out) != 0)
            return 1;
        Figures& o = ours[p.group];
        o.ms += Ms(t0);
        ++o.pages;
        o.residual += Residual(p, out);
        FreeMemory(out);

        const std::string in = (dir / ("page" + std::to_string(i) + (mode == 4 ? ".ppm" : ".pgm"))).string();
        WritePnm(in, p.image);
        list << in << " " << in << ".cv" << (mode == 4 ? ".ppm" : ".pgm") << " " << p.dpi << " " << p.paper
             << "\n";
        // unpaper's black filter on the band only: the interior excluded, every other filter off.
        const int band = p.dpi * 3 / 4;
        const std::string up = in + ".unpaper" + (mode == 4 ? ".ppm" : ".pgm");
        const std::string command =
            std::string(UNPAPER) +
            " --overwrite --no-deskew --no-mask-scan --no-mask-center --no-border-scan "
            "--no-border-align --no-noisefilter --no-blurfilter --no-grayfilter -bx " +
            std::to_string(band) + "," + std::to_string(band) + "," + std::to_string(w - band) + "," +
            std::to_string(h - band) + " " + in + " " + up + " >/dev/null 2>&1";
        const auto t1 = std::chrono::steady_clock::now();
        std::string ignored;
        Image cleaned;
        if (Output(command, &ignored) && ReadPnm(up, &cleaned)) {
            Figures& u = unpaper[p.group];
            u.ms += Ms(t1);
            ++u.pages;
            u.truth += int(p.holes.size());
            u.residual += Residual(p, cleaned.px.data());
        }
    }
    const std::string listPath = (dir / "pages.txt").string();
    if (FILE* f = std::fopen(listPath.c_str(), "w")) {
        std::fputs(list.str().c_str(), f);
        std::fclose(f);
    }
    std::string cv;
    if (Output(std::string(DEBIAN_PYTHON3) + " " + OPENCV_RECIPE + " " + listPath, &cv)) {
        std::istringstream lines(cv);
        std::string line;
        for (size_t i = 0; i < pages.size() && std::getline(lines, line); ++i) {
            std::istringstream words(line);
            std::string word;
            int n = 0;
            double ms = 0;
            words >> word >> n >> word >> ms;
            std::vector<std::array<double, 4>> boxes;
            double x, y, r;
            char comma;
            while (words >> x >> comma >> y >> comma >> r) boxes.push_back({x - r, y - r, x + r, y + r});
            Figures& c = opencv[pages[i].group];
            Score(pages[i], boxes, &c);
            c.ms += ms;
            ++c.pages;
            Image repaired;
            const std::string in =
                (dir / ("page" + std::to_string(i) + (pages[i].image.channels == 3 ? ".ppm" : ".pgm")))
                    .string();
            if (ReadPnm(in + ".cv" + (pages[i].image.channels == 3 ? ".ppm" : ".pgm"), &repaired))
                c.residual += Residual(pages[i], repaired.px.data());
        }
    }
    for (const std::string& g : groups) {
        const Figures& o = ours[g];
        std::printf("%s: %d pages, %d true holes\n", g.c_str(), o.pages, o.truth);
        Print("libLumetra PHRPunchHoleRemoval", o, o.ms);
        if (opencv[g].pages > 0) Print("OpenCV HoughCircles + inpaint", opencv[g], o.ms);
        if (unpaper[g].pages > 0) Print("unpaper black filter in the band", unpaper[g], o.ms);
    }
    std::filesystem::remove_all(dir);
    return 0;
}

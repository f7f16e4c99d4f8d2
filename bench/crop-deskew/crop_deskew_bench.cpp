// The crop engine's skew angle and crop against Leptonica's and ImageMagick's: 200 generated pages (angles
// uniform in +-10 degrees, 200 and 300 dpi, gray and colour, backgrounds 20, 200 and 230), each after a
// cjpeg -quality 75 / djpeg round trip; median and P95 of |angle error| of cdcGetSkewedAngle after background
// detection and cdcPreprocessing (the 100-dpi estimate), of the continuous step cdcCropDeskewCont in page
// mode (the angle the crop uses), of lept-skew and of -deskew 40% on the same decoded pages, and of the
// estimation alone on a perfect outline at each page's angle; the pages the step misses by more than 0.15
// degrees; |size error| and corner error against the truth (px at 300 dpi, scaled at 200) of the step's
// window, of Leptonica's angle with the box of the paper's pixels (turned by that angle), and of -deskew 40%
// -trim (size only); how far each side of the step's window lies outside the paper's edge; seconds per A4 300
// dpi colour page of DeskewCrop, lept-skew and -deskew 40% -trim. An argument sets the number of pages.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "CropBenchImage.h"
#include "CropBlock.h"
#include "SynthPage.h"
#include "core/Memory.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCFindBoundary.h"
#include "crop/CDCGetBackground.h"
#include "crop/CDCGetSkewedAngle.h"
#include "crop/CDCInfoSettings.h"
#include "include/Lumetra.h"

namespace {

using cropbench::At;
using cropbench::Image;
using cropbench::Output;
using cropbench::ReadPnm;
using cropbench::WritePnm;

bool LeptAngle(const std::string& pnm, double* angle) {
    return cropbench::LeptAngle(LEPT_SKEW, pnm, angle);
}

constexpr int kDefaultPages = 200;

// The tool's standard output; false when it does not end with status 0.
// Background from the lines above the document, then preprocessing and the skew angle, as a strip of the
// first document of a job goes through the engine. False when a step fails.
bool EngineAngle(Image& im, int dpi, bool colour, double* angle) {
    const int64_t w = im.width, h = im.height, ch = im.channels, step = w * ch;
    uint8_t* px = im.px.data();
    const int64_t wanted = dpi / 4;
    std::vector<uint8_t> sample(static_cast<size_t>(step * wanted));
    int lines = 0;
    if (cdcGetBackground(px, sample.data(), w, h, 8, static_cast<int>(ch), 0, step, dpi, dpi, wanted, step,
                         18, &lines, nullptr) != 1)
        return false;
    CDCBackgroundInfo bg{};
    CDCInputInfo in{};
    CDCInfo info{};
    const int pad[3] = {0, 0, 0};
    bool ok = cdcFindBackgroundColor(&bg, &in, 1, 0, 1, colour, 1, 0, px, sample.data(), 8,
                                     static_cast<int>(ch), 0, w, step, w, step, lines, dpi, dpi, 0, pad) == 1;
    if (ok) {
        bg.DoUseBackgroundLum = 1;
        bg.DoUseBackgroundChr = colour;
        in.XResolution = in.YResolution = dpi;
        in.IsFirstStrip = 1;
        in.IsPageMode = 1;
        int words[2] = {0, -1};
        ok = cdcPreprocessing(words, &bg, &in, &info, 0, 0, 0.06, px, 8, static_cast<int>(ch), 0, w, h,
                              step) == 1 &&
             cdcGetSkewedAngle(0xF0, &info, 5, angle, 2, 3, 0.1f, 108) == 1;
    }
    cdcDeleteInputInfo(&in);
    cdcDeleteCDCInfo(&info);
    for (int32_t** p : {&bg.pBgPixelCompA, &bg.pBgLineA})
        if (*p != nullptr) FreeMemoryInternal(*p);
    return ok;
}

// The continuous step on the whole page in page mode, as the library's interface runs it.
bool StepAngle(const Image& im, int dpi, float* angle) {
    int64_t bad = 0, request = 0, w = 0, h = 0, status = 1;
    cdcResetCDC();
    cdcSetPageMode(1);
    cdcRun();
    const long r = cdcCropDeskewCont(0, 0, im.px.data(), 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1,
                                     0, 0, 1, 1, 8 * im.channels, 0, im.width, im.height,
                                     im.width * im.channels, dpi, dpi, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 255, 255, 255, &bad, angle, &request, &w, &h, &status);
    cdcEndRun();
    return r == 0 && status == 0;
}

struct Pt {
    double x, y;
};

// The first document's corners TL, TR, BR, BL.
std::vector<Pt> TruthCorners(const std::string& truth) {
    std::smatch m;
    const std::string num = "\\s*(-?[0-9.]+)\\s*";
    const std::string pt = "\\[" + num + "," + num + "\\]";
    const std::regex re("\"corners\"\\s*:\\s*\\[\\s*" + pt + "\\s*,\\s*" + pt + "\\s*,\\s*" + pt +
                        "\\s*,\\s*" + pt);
    std::vector<Pt> out;
    if (!std::regex_search(truth, m, re)) return out;
    for (int i = 0; i < 4; ++i) out.push_back({std::stod(m[1 + 2 * i]), std::stod(m[2 + 2 * i])});
    return out;
}

// The output window's corners TL, TR, BR, BL in page pixels after the last step.
std::vector<Pt> WindowCorners() {
    const CDCOutputInfo* o = cdcGetOutputInfo();
    const double th = -0.01745329 * cdcGetCDCInfo()->dSkewAngleA, s = std::sin(th), c = std::cos(th);
    const double xs[4] = {static_cast<double>(o->CropPosX_Beg), static_cast<double>(o->CropPosX_End),
                          static_cast<double>(o->CropPosX_End), static_cast<double>(o->CropPosX_Beg)};
    const double ys[4] = {static_cast<double>(o->CropPosY_Beg), static_cast<double>(o->CropPosY_Beg),
                          static_cast<double>(o->CropPosY_End), static_cast<double>(o->CropPosY_End)};
    std::vector<Pt> out;
    for (int i = 0; i < 4; ++i) out.push_back({c * xs[i] - s * ys[i], s * xs[i] + c * ys[i]});
    return out;
}

// The skew estimation alone on a perfect 100-dpi outline of the document (two pixels thick, as a
// luminance step marks it): the estimator's own error at the page's angle, apart from the image.
bool IdealOutlineAngle(double wIn, double hIn, double cxIn, double cyIn, double pageWIn, double pageHIn,
                       double angle, double* measured) {
    const int64_t W = static_cast<int64_t>(pageWIn * 100), H = static_cast<int64_t>(pageHIn * 100),
                  frame = 16;
    const int64_t step = W + 2 * frame;
    std::vector<uint8_t> map(static_cast<size_t>(step * (H + 2 * frame)), 0);
    uint8_t* origin = map.data() + frame * step + frame;
    const double r = angle * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
    const double cx = cxIn * 100, cy = cyIn * 100, hw = wIn * 50, hh = hIn * 50;
    int64_t top = H, left = W, right = 0, bottom = 0;
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
            // The pixel centre in the document's frame (counter-clockwise turn on screen: y down).
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = c * dx - s * dy, v = s * dx + c * dy;
            const double inside = std::min(hw - std::abs(u), hh - std::abs(v));
            if (inside < -1 || inside >= 1) continue;
            origin[y * step + x] = 0x40;
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
            left = std::min(left, x);
            right = std::max(right, x + 1);
        }
    CDCInfo info{};
    info.SampleWidth = W;
    info.SampleHeight = H;
    info.SampleResolution = 100;
    info.EdgeWidthStep = step;
    info.pEdge = map.data();
    info.pEdgeOrigin = origin;
    info.nDocPos_Top = static_cast<int>(top);
    info.nDocPos_Left = static_cast<int>(left);
    info.nDocPos_Right = static_cast<int>(right);
    info.nDocPos_Bottom = static_cast<int>(bottom);
    // The page core's minimum support for a document under 6 in.
    return cdcGetSkewedAngle(0xF0, &info, 5, measured, 2, 3, 0.1f, 72) == 1;
}

// How far each side of the output window lies outside the paper's edge (left, top, right, bottom), in
// page pixels, measured in the window's own deskewed frame.
std::vector<double> SideOffsets(const std::vector<Pt>& truth) {
    const CDCOutputInfo* o = cdcGetOutputInfo();
    const double th = -0.01745329 * cdcGetCDCInfo()->dSkewAngleA, s = std::sin(th), c = std::cos(th);
    std::vector<Pt> t;
    for (const Pt& q : truth) t.push_back({c * q.x + s * q.y, c * q.y - s * q.x});
    return {(t[0].x + t[3].x) / 2 - static_cast<double>(o->CropPosX_Beg),
            (t[0].y + t[1].y) / 2 - static_cast<double>(o->CropPosY_Beg),
            static_cast<double>(o->CropPosX_End) - (t[1].x + t[2].x) / 2,
            static_cast<double>(o->CropPosY_End) - (t[2].y + t[3].y) / 2};
}

// Size of -deskew 40% -trim's output.
bool MagickTrim(const std::string& pnm, double* w, double* h) {
    std::string out;
    return Output(std::string(IMAGEMAGICK_CONVERT) + " " + pnm +
                      " -deskew 40% -trim -format '%w %h' info: 2>/dev/null",
                  &out) &&
           std::sscanf(out.c_str(), "%lf %lf", w, h) == 2;
}

// The box, turned by `angle` (counter-clockwise on screen) about the page's centre, of the pixels whose
// luminance lies three quarters of the way from `background` to `paper` or beyond, with their right and
// lower neighbours: its size and its corners TL, TR, BR, BL in page pixels.
void ForegroundBox(const Image& im, double angle, int background, int paper, double* w, double* h,
                   std::vector<Pt>* corners) {
    const double r = angle * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
    const double cx = im.width / 2.0, cy = im.height / 2.0, cut = background + 0.75 * (paper - background);
    auto lumAt = [&](int64_t x, int64_t y) {
        const uint8_t* p = &im.px[static_cast<size_t>((y * im.width + x) * im.channels)];
        return im.channels == 3 ? 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] : p[0];
    };
    // A pixel with its right and lower neighbours past the cut: single noisy pixels do not count.
    auto paperLike = [&](int64_t x, int64_t y) {
        return x + 1 < im.width && y + 1 < im.height && (lumAt(x, y) - cut) * (paper - background) > 0 &&
               (lumAt(x + 1, y) - cut) * (paper - background) > 0 &&
               (lumAt(x, y + 1) - cut) * (paper - background) > 0;
    };
    double u0 = 1e9, u1 = -1e9, v0 = 1e9, v1 = -1e9;
    for (int64_t y = 0; y < im.height; ++y)
        for (int64_t x = 0; x < im.width; ++x) {
            if (!paperLike(x, y)) continue;
            // The pixel's square in the upright frame: u right, v down along the document.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = c * dx - s * dy, v = s * dx + c * dy;
            u0 = std::min(u0, u - 0.5);
            u1 = std::max(u1, u + 0.5);
            v0 = std::min(v0, v - 0.5);
            v1 = std::max(v1, v + 0.5);
        }
    *w = u1 - u0;
    *h = v1 - v0;
    corners->clear();
    for (const Pt& q : {Pt{u0, v0}, Pt{u1, v0}, Pt{u1, v1}, Pt{u0, v1}})
        corners->push_back({cx + c * q.x + s * q.y, cy - s * q.x + c * q.y});
}

bool MagickAngle(const std::string& pnm, double* angle) {
    std::string out;
    return Output(std::string(IMAGEMAGICK_CONVERT) + " " + pnm +
                      " -deskew 40% -format %[deskew:angle] info: 2>/dev/null",
                  &out) &&
           std::sscanf(out.c_str(), "%lf", angle) == 1;
}

// |error| per page of one measure; failed pages kept apart.
struct Errors {
    const char* name;
    std::vector<double> all, within7;  // within7: pages with |truth| <= 7 degrees
    int failed = 0;
    void Add(bool ok, double measured, double truth) {
        if (!ok) {
            ++failed;
            return;
        }
        all.push_back(std::abs(measured - truth));
        if (std::abs(truth) <= 7.0) within7.push_back(all.back());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int kPages = argc > 1 ? std::atoi(argv[1]) : kDefaultPages;
    if (*IMAGEMAGICK_CONVERT == 0 || *CJPEG == 0 || *DJPEG == 0) {
        std::fprintf(stderr, "convert, cjpeg or djpeg missing\n");
        return 1;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "crop-deskew-bench";
    std::filesystem::create_directories(dir);
    std::mt19937 gen(33);
    // |size error| (both sides) and corner error, px at 300 dpi.
    std::vector<double> sizeStep, cornerStep, sizeLept, cornerLept, sizeMagick;
    std::vector<double> sides[4];  // working pixels outside the paper's edge at 300 dpi
    std::vector<std::string> misses;
    const int backgrounds[3] = {20, 200, 230};
    Errors ideal{"ideal outline (estimator)", {}, {}};
    Errors ours{"cdcGetSkewedAngle", {}, {}}, step{"cdcCropDeskewCont", {}, {}},
        lept{"lept-skew (Leptonica)", {}, {}}, magick{"ImageMagick -deskew 40%", {}, {}};
    for (int i = 0; i < kPages; ++i) {
        // Angles to a hundredth of a degree, uniform in -10 .. 10; every combination of dpi, colour and
        // background each 12 pages.
        const double truth = std::round(-1000.0 + 2000.0 * (gen() / 4294967296.0)) / 100.0;
        const int dpi = i % 2 ? 200 : 300;
        const bool colour = (i / 2) % 2 == 1;
        const int background = backgrounds[i % 3];
        char angle[32];
        std::snprintf(angle, sizeof angle, "angle=%.2f", truth);
        auto page = synth::Page::FromKeywords(
            {"dpi=" + std::to_string(dpi), "size=5x6.5", std::string("mode=") + (colour ? "rgb8" : "gray8"),
             "background=" + std::to_string(background), "noise=3",
             std::string("paper=") + (background > 100 ? "252" : "235"), "doc=3.5x4.5", "offset=0.75x1",
             angle, "text=latin", "lines=10", "marks=1", "seed=" + std::to_string(i + 1)});
        const auto& g = page->geometry();
        Image im;
        im.width = g.width;
        im.height = g.height;
        im.channels = g.mode == synth::Mode::Rgb8 ? 3 : 1;
        im.px.resize(static_cast<size_t>(im.width * im.height * im.channels));
        const std::string base = (dir / ("p" + std::to_string(i))).string();
        if (!page->ReadRows(static_cast<uint32_t>(im.height), im.px.data()) || !WritePnm(base + ".pnm", im)) {
            std::fprintf(stderr, "page %d: cannot render or write\n", i);
            return 1;
        }
        RunCommand(std::string(CJPEG) + " -quality 75 -outfile " + base + ".jpg " + base + ".pnm");
        RunCommand(std::string(DJPEG) + " -pnm -outfile " + base + ".rt.pnm " + base + ".jpg");
        Image rt;
        if (!ReadPnm(base + ".rt.pnm", &rt) || rt.width != im.width || rt.height != im.height ||
            rt.channels != im.channels) {
            std::fprintf(stderr, "page %d: the round trip does not read back\n", i);
            return 1;
        }
        double a = NAN, l = NAN, m = NAN;
        float st = NAN;
        const bool okS = StepAngle(rt, dpi, &st);
        step.Add(okS, st, truth);
        const std::vector<Pt> t = TruthCorners(page->TruthJson());
        const double docW = 3.5 * dpi, docH = 4.5 * dpi, to300 = 300.0 / dpi;
        if (okS && t.size() == 4) {
            const CDCOutputInfo* o = cdcGetOutputInfo();
            sizeStep.push_back(std::abs(static_cast<double>(o->CropPosX_End - o->CropPosX_Beg) - docW) *
                               to300);
            sizeStep.push_back(std::abs(static_cast<double>(o->CropPosY_End - o->CropPosY_Beg) - docH) *
                               to300);
            const std::vector<Pt> w = WindowCorners();
            for (size_t k = 0; k < 4; ++k)
                cornerStep.push_back(std::hypot(w[k].x - t[k].x, w[k].y - t[k].y) * to300);
            if (dpi == 300) {
                const std::vector<double> off = SideOffsets(t);
                for (int k = 0; k < 4; ++k) sides[k].push_back(off[static_cast<size_t>(k)]);
            }
        }
        const bool okA = EngineAngle(rt, dpi, colour, &a);
        const bool okL = LeptAngle(base + ".rt.pnm", &l);
        const bool okM = MagickAngle(base + ".rt.pnm", &m);
        if (okL && t.size() == 4) {
            double bw = 0, bh = 0;
            std::vector<Pt> box;
            ForegroundBox(rt, l, background, background > 100 ? 252 : 235, &bw, &bh, &box);
            sizeLept.push_back(std::abs(bw - docW) * to300);
            sizeLept.push_back(std::abs(bh - docH) * to300);
            for (size_t k = 0; k < 4; ++k)
                cornerLept.push_back(std::hypot(box[k].x - t[k].x, box[k].y - t[k].y) * to300);
        }
        double mw = 0, mh = 0;
        if (MagickTrim(base + ".rt.pnm", &mw, &mh)) {
            sizeMagick.push_back(std::abs(mw - docW) * to300);
            sizeMagick.push_back(std::abs(mh - docH) * to300);
        }
        double id = NAN;
        const bool okI = IdealOutlineAngle(3.5, 4.5, 0.75 + 1.75, 1 + 2.25, 5, 6.5, truth, &id);
        ideal.Add(okI, id, truth);
        if (okS && std::abs(st - truth) > 0.15) {
            char line[160];
            std::snprintf(line, sizeof line, "page %3d: %+6.2f deg, step %+6.2f, ideal outline %+6.2f", i,
                          truth, static_cast<double>(st), okI ? id : NAN);
            misses.push_back(line);
        }
        ours.Add(okA, a, truth);
        lept.Add(okL, l, truth);
        magick.Add(okM, m, truth);
        std::printf(
            "page %3d: %+6.2f deg %d dpi %s bg %3d: ours %+8.3f  step %+8.3f  lept-skew %+8.3f  -deskew "
            "%+8.3f\n",
            i, truth, dpi, colour ? "colour" : "gray  ", background, okA ? a : NAN,
            okS ? static_cast<double>(st) : NAN, okL ? l : NAN, okM ? m : NAN);
        std::fflush(stdout);
        for (const char* ext : {".pnm", ".jpg", ".rt.pnm"}) std::filesystem::remove(base + ext);
    }
    std::printf(
        "\n|angle error| in degrees on %d pages after a JPEG q75 round trip (median / P95; failed):\n",
        kPages);
    for (const Errors* e : {&ideal, &ours, &step, &lept, &magick})
        std::printf("  %-26s all %.3f / %.3f; |angle| <= 7 (%zu pages) %.3f / %.3f; failed %d\n", e->name,
                    At(e->all, 0.5), At(e->all, 0.95), e->within7.size(), At(e->within7, 0.5),
                    At(e->within7, 0.95), e->failed);
    std::printf("pages over 0.15 degrees (%zu), with the estimator on a perfect outline at the same angle:\n",
                misses.size());
    for (const std::string& m : misses) std::printf("  %s\n", m.c_str());
    std::printf(
        "window sides outside the paper's edge at 300 dpi, px (median): left %.2f, top %.2f, right %.2f, "
        "bottom %.2f\n",
        At(sides[0], 0.5), At(sides[1], 0.5), At(sides[2], 0.5), At(sides[3], 0.5));
    std::printf("|size error| and corner error against the truth, px at 300 dpi (median / P95):\n");
    std::printf("  %-44s size %.1f / %.1f, corners %.1f / %.1f\n", "cdcCropDeskewCont window",
                At(sizeStep, 0.5), At(sizeStep, 0.95), At(cornerStep, 0.5), At(cornerStep, 0.95));
    std::printf("  %-44s size %.1f / %.1f, corners %.1f / %.1f\n", "lept-skew angle + foreground box",
                At(sizeLept, 0.5), At(sizeLept, 0.95), At(cornerLept, 0.5), At(cornerLept, 0.95));
    std::printf("  %-44s size %.1f / %.1f (%zu sides)\n", "ImageMagick -deskew 40% -trim",
                At(sizeMagick, 0.5), At(sizeMagick, 0.95), sizeMagick.size());

    // Seconds per analysis of an A4 300 dpi colour page.
    auto a4 = synth::Page::FromKeywords({"dpi=300", "size=9.5x13", "mode=rgb8", "background=200", "noise=3",
                                         "paper=252", "doc=a4", "offset=0.6x0.6", "angle=3", "text=latin",
                                         "lines=30", "seed=9"});
    Image big;
    big.width = a4->geometry().width;
    big.height = a4->geometry().height;
    big.channels = 3;
    big.px.resize(static_cast<size_t>(big.width * big.height * 3));
    if (!a4->ReadRows(static_cast<uint32_t>(big.height), big.px.data())) return 1;
    const std::string a4pnm = (dir / "a4.pnm").string(), a4out = (dir / "a4-out.pnm").string();
    if (!WritePnm(a4pnm, big)) return 1;
    const int runs = 3;
    auto deskewCrop = [&] {
        NIDATA ni = CropBlock(big.width, big.height, 300, 4, 24);
        void* dst = nullptr;
        DeskewCropDocInfo info{};
        long status = 0;
        const long r = DeskewCrop(big.px.data(), &dst, &ni, &info, &status);
        if (dst != nullptr) FreeMemory(dst);
        return r == 0;
    };
    const double cropSec = cropbench::SecondsPerRun(runs, deskewCrop);
    double la = 0;
    const double leptSec = cropbench::SecondsPerRun(runs, [&] { return LeptAngle(a4pnm, &la); });
    std::string ignored;
    const double magickSec = cropbench::SecondsPerRun(runs, [&] {
        return Output(std::string(IMAGEMAGICK_CONVERT) + " " + a4pnm + " -deskew 40% -trim +repage " + a4out +
                          " 2>/dev/null",
                      &ignored);
    });
    std::printf(
        "A4 300 dpi colour page (%lld x %lld), seconds per page in one run: DeskewCrop %.3f; lept-skew "
        "(angle "
        "only, a process) %.3f; ImageMagick -deskew 40%% -trim (a process) %.3f; ratios DeskewCrop / "
        "lept-skew %.2f, DeskewCrop / ImageMagick %.2f\n",
        static_cast<long long>(big.width), static_cast<long long>(big.height), cropSec, leptSec, magickSec,
        cropSec / leptSec, cropSec / magickSec);
    std::filesystem::remove(a4pnm);
    std::filesystem::remove(a4out);
    return 0;
}

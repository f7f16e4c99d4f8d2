// Page orientation on generated pages against generated truth: the orientation hook DetectAngle (Quick
// mode), Tesseract's orientation detection (osd, in process, the "Rotate:" of tesseract --psm 0) and
// Leptonica's pixOrientDetect with makeOrientDecision (the lept-orient harness, times in process), on the
// same pages: right, wrong and undecided per kind of page, and milliseconds per page with the ratios.
//
// Pages (default 400, then 60 of the CJK set): Latin and Chinese text pages of 8 to 14 pt, one- and two-line
// pages, form pages with text, photo pages and blank pages; 200, 300 and 600 dpi; gray, colour and 1 bit;
// turned 0, 90, 180 and 270 degrees counter-clockwise on screen, skewed -3 to 3 degrees. A text page turned T
// has the truth (360 - T) mod 360: the counter-clockwise turn that rights it, as AODegree counts (Tesseract's
// "Rotate:" and Leptonica's turn are clockwise: T). A photo or blank page is right when left as it is
// (undecided or 0) and wrong when turned. The CJK set: Japanese (kana with Han) and Korean pages in WenQuanYi
// Zen Hei and Chinese pages in AR PL UMing, 10 to 16 pt, in the same cycles of resolution, depth, turn and
// skew. On the Chinese pages (WenQuanYi Zen Hei and AR PL UMing) also the stroke-based AOChineseProc through
// the block helper of the tests (600-pixel blocks, outer contours, skew 0 handed over): its answer is the
// largest of its four bins, undecided when all are 0. The shape stage's own figures per kind: matches logged
// a page, and of them those at another angle than the truth (any angle but 0 on a photo or blank page).
//   orientation_bench [PAGES] [--cjk N] [--mode M] [--keep DIR] [--list] [--only KIND] [--ours]
//       PAGES pages; --mode the AOMode of DetectAngle (default 0, Quick; 1 Full text, 6 Complexity); --keep
//       leaves the page files in DIR; --list prints each page's truth and answers; --only runs the pages of
//       one kind; --ours leaves out Tesseract and Leptonica; --cjk N pages of the CJK set (default 60)
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AOChinesePage.h"
#include "AOSynthPage.h"
#include "orientation/AOMain.h"
#include "orientation/shape/AOShapeModel.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Page {
    std::string kind, keywords, file;
    int answers[3] = {};  // DetectAngle, Tesseract, Leptonica
    double leptMs = 0;
    int truth = 0;  // counter-clockwise degrees that right it; -1 for a page that must stay as it is
    int matches = 0, wrongMatches = 0;  // shape matches of the run, and those at another angle
    long dpi = 300, bits = 8, w = 0, h = 0, bytes = 0;
    std::vector<uint8_t> px;  // 1 bit: set bit = white, as the scanner's pages
};

struct Tally {
    int right = 0, wrong = 0, undecided = 0, matches = 0, wrongMatches = 0;
    double ms = 0;
};

// The i-th page of the set: the kinds repeat every 20 pages, the other values in cycles of other lengths.
Page Describe(int i) {
    static const char* const kKinds[20] = {
        "latin", "latin", "latin",   "latin",   "latin",    "latin",    "latin", "latin", "latin", "latin",
        "latin", "latin", "chinese", "chinese", "one-line", "two-line", "form",  "photo", "blank", "latin"};
    static const long kDpi[3] = {200, 300, 600};
    static const char* const kMode[3] = {"gray8", "rgb8", "bitonal"};
    static const char* const kSkew[7] = {"0", "3", "-3", "1.5", "-1.5", "2.2", "-0.7"};
    Page p;
    p.kind = kKinds[i % 20];
    p.dpi = kDpi[i % 3];
    const char* mode = kMode[(i / 3) % 3];
    const int turn = 90 * ((i / 9) % 4 + i / 36) % 360;
    const int points = 8 + (i * 5) % 7;
    const bool serif = (i / 2) % 2 == 1;
    const std::string latinFont =
        std::string(serif ? "DejaVuSerif:" : "DejaVuSans:") + std::to_string(points);
    std::string k = "dpi=" + std::to_string(p.dpi) + " size=" + (p.dpi == 600 ? "4x5" : "a5") +
                    " background=20 paper=235 noise=2 mode=" + mode + " seed=" + std::to_string(i + 1) +
                    " offset=0x0 doc=" + (p.dpi == 600 ? "4x5" : "a5") + " angle=" + kSkew[i % 7] +
                    " turn=" + std::to_string(turn);
    if (p.kind == "latin")
        k += " text=latin lines=14 font=" + latinFont;
    else if (p.kind == "chinese")
        k += " text=chinese lines=12 font=WenQuanYiZenHei:" + std::to_string(points + 2);
    else if (p.kind == "one-line")
        k += " text=latin lines=1 font=" + latinFont;
    else if (p.kind == "two-line")
        k += " text=latin lines=2 font=" + latinFont;
    else if (p.kind == "form")
        k += " text=latin lines=8 form=table font=" + latinFont;
    else if (p.kind == "photo")
        k += " photo=page";
    p.keywords = k;
    p.truth = p.kind == "photo" || p.kind == "blank" ? -1 : (360 - turn) % 360;
    return p;
}

// The j-th page of the CJK set: the main set's page j + 7 with CJK text of 10 to 16 pt.
Page DescribeCjk(int j) {
    static const char* const kKinds[3] = {"japanese", "korean", "zh-uming"};
    Page p = Describe(j + 7);
    p.kind = kKinds[j % 3];
    const size_t at = p.keywords.find(" turn=");
    const int turn = std::atoi(p.keywords.c_str() + at + 6);
    std::string k = p.keywords.substr(0, p.keywords.find(' ', at + 1));
    const std::string points = std::to_string(10 + (j * 5) % 7);
    if (p.kind == "zh-uming")
        k += " text=chinese lines=12 font=AR_PL_UMing_CN:" + points;
    else
        k += " text=" + p.kind + " lines=12 font=WenQuanYiZenHei:" + points;
    p.keywords = k;
    p.truth = (360 - turn) % 360;
    return p;
}

// The shape matches that the last run logged, and those at another angle than the page's truth.
void CountShapeMatches(Page& p) {
    for (const AOShapeClass& k : AOShapeModel)
        for (int i = 0; i < k.iLogCount; ++i) {
            const int truth = p.truth < 0 ? 0 : p.truth, d = std::abs(k.aiAngles[i] - truth) % 360;
            ++p.matches;
            if (std::min(d, 360 - d) > 10) ++p.wrongMatches;
        }
}

void Render(Page& p) {
    AOScannedPage s = AORenderPage(p.keywords);
    p.w = s.w, p.h = s.h, p.bytes = s.bytes, p.bits = s.bits;
    p.px.swap(s.px);
}

// 8-bit gray (or the colour rows) for Tesseract and the page file; 1-bit pages widened, white 255.
std::vector<uint8_t> Samples(const Page& p) {
    if (p.bits != 1) return p.px;
    std::vector<uint8_t> out(static_cast<size_t>(p.w) * p.h);
    for (long y = 0; y < p.h; ++y)
        for (long x = 0; x < p.w; ++x)
            out[y * p.w + x] = (p.px[y * p.bytes + x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    return out;
}

bool WritePnm(const Page& p, const std::vector<uint8_t>& samples) {
    FILE* f = fopen(p.file.c_str(), "wb");
    if (f == nullptr) return false;
    fprintf(f, "%s\n%ld %ld\n255\n", p.bits == 24 ? "P6" : "P5", p.w, p.h);
    const bool ok = fwrite(samples.data(), 1, samples.size(), f) == samples.size();
    return fclose(f) == 0 && ok;
}

void Count(Tally& t, const Page& p, int answer, double ms) {
    t.ms += ms;
    t.matches += p.matches, t.wrongMatches += p.wrongMatches;
    if (p.truth < 0)
        (answer <= 0 ? t.right : t.wrong)++;
    else if (answer < 0)
        t.undecided++;
    else
        (answer == p.truth ? t.right : t.wrong)++;
}

// Leptonica's answer on the page file, from the lept-orient harness (its time in process); the file goes
// unless it is kept.
bool Leptonica(Page& p, bool removeFile) {
    FILE* pipe = popen((std::string(LEPT_ORIENT) + " " + p.file).c_str(), "r");
    if (pipe == nullptr) return false;
    char line[4096];
    int rotate = -1;
    const bool read =
        fgets(line, sizeof line, pipe) != nullptr && std::strstr(line, " rotate=") != nullptr &&
        std::sscanf(std::strstr(line, " rotate="), " rotate=%d ms=%lf", &rotate, &p.leptMs) == 2;
    if (pclose(pipe) != 0 || !read) {
        std::fprintf(stderr, "lept-orient gave no answer on %s\n", p.file.c_str());
        return false;
    }
    // Leptonica's clockwise turn, as a counter-clockwise one.
    p.answers[2] = rotate < 0 ? -1 : (360 - rotate) % 360;
    if (removeFile) std::filesystem::remove(p.file);
    return true;
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 400;
    std::string keep;
    bool list = false;
    long aoMode = 0;
    std::string only;
    bool oursOnly = false;
    int cjk = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = argv[++i];
        else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
            aoMode = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--ours") == 0)
            oursOnly = true;
        else if (std::strcmp(argv[i], "--cjk") == 0 && i + 1 < argc)
            cjk = std::atoi(argv[++i]);
        else
            pages = std::atoi(argv[i]);
    }
    if (pages <= 0) {
        std::fprintf(stderr,
                     "usage: orientation_bench [PAGES] [--cjk N] [--mode M] [--keep DIR] [--list] [--only "
                     "KIND] [--ours]\n");
        return 2;
    }
    char scratch[] = "/tmp/orientation-bench-XXXXXX";
    const std::string dir = keep.empty() ? std::string(mkdtemp(scratch)) : keep;
    std::filesystem::create_directories(dir);

    tesseract::TessBaseAPI tess;
    if (tess.Init(nullptr, "osd") != 0) {
        std::fprintf(stderr, "tesseract: no osd.traineddata (tesseract-ocr-osd)\n");
        return 1;
    }
    tess.SetPageSegMode(tesseract::PSM_OSD_ONLY);

    std::vector<std::string> order;
    std::map<std::string, Tally> ours, theirs, lept, stroke;
    std::map<std::string, int> counts;
    std::vector<Page> set;
    for (int i = 0; i < pages + cjk; ++i) {
        Page p = i < pages ? Describe(i) : DescribeCjk(i - pages);
        if (!only.empty() && p.kind != only) continue;
        Render(p);
        if (counts[p.kind]++ == 0) order.push_back(p.kind);
        long angle = -1;
        const auto a = Clock::now();
        const long r = DetectAngle(p.px.data(), &angle, p.bits, p.w, p.h, p.bytes, p.dpi, nullptr, nullptr, 0,
                                   aoMode, 0, 0, 0, 0);
        const auto b = Clock::now();
        const int degrees = r != 0 || angle < 0 ? -1 : static_cast<int>(angle / 128);
        if (aoMode == 0) CountShapeMatches(p);
        Count(ours[p.kind], p, degrees, Ms(a, b));
        p.answers[0] = degrees;
        if (p.kind == "chinese" || p.kind == "zh-uming") {
            AOScannedPage s;
            s.px.swap(p.px);
            s.w = p.w, s.h = p.h, s.bytes = p.bytes, s.bits = p.bits;
            int32_t bins[360] = {};
            const auto e = Clock::now();
            AOChineseOnPage(s, 0, bins);
            const auto g = Clock::now();
            p.px.swap(s.px);
            int best = -1;
            for (int bin : {0, 90, 180, 270})
                if (bins[bin] > 0 && (best < 0 || bins[bin] > bins[best])) best = bin;
            Count(stroke[p.kind], p, best, Ms(e, g));
        }

        if (oursOnly) {
            p.px.clear();
            set.push_back(std::move(p));
            continue;
        }
        const std::vector<uint8_t> samples = Samples(p);
        const int channels = p.bits == 24 ? 3 : 1;
        tess.SetImage(samples.data(), static_cast<int>(p.w), static_cast<int>(p.h), channels,
                      static_cast<int>(p.w * channels));
        tess.SetSourceResolution(static_cast<int>(p.dpi));
        int orientDeg = 0;
        float orientConf = 0, scriptConf = 0;
        const char* script = nullptr;
        const auto c = Clock::now();
        const bool found = tess.DetectOrientationScript(&orientDeg, &orientConf, &script, &scriptConf);
        const auto d = Clock::now();
        // tesseract --psm 0 prints "Orientation in degrees: D" and "Rotate: (360 - D) mod 360", the clockwise
        // turn that rights the page; D is the counter-clockwise one, as AODegree.
        p.answers[1] = found ? orientDeg % 360 : -1;
        Count(theirs[p.kind], p, p.answers[1], Ms(c, d));

        p.file = dir + "/page" + std::to_string(i) + ".pnm";
        if (!WritePnm(p, samples)) {
            std::fprintf(stderr, "cannot write %s\n", p.file.c_str());
            return 1;
        }
        if (!Leptonica(p, keep.empty())) return 1;
        Count(lept[p.kind], p, p.answers[2], p.leptMs);
        p.px.clear();
        p.px.shrink_to_fit();
        set.push_back(std::move(p));
    }
    tess.End();
    if (keep.empty()) std::filesystem::remove_all(dir);
    if (list)
        for (size_t i = 0; i < set.size(); ++i)
            std::printf("page %zu truth %d: ours %d, tesseract %d, leptonica %d  %s\n", i, set[i].truth,
                        set[i].answers[0], set[i].answers[1], set[i].answers[2], set[i].keywords.c_str());

    std::printf(
        "%d pages, DetectAngle in AOMode %ld; right / wrong / undecided per kind (photo and blank: right "
        "= left as they are)\n",
        static_cast<int>(set.size()), aoMode);
    std::printf("%-9s %5s | %-17s | %-17s | %-17s | %s\n", "kind", "pages", "DetectAngle", "Tesseract OSD",
                "Leptonica", "shape matches a page, wrong-angle");
    Tally all[3], text[3];
    for (const std::string& kind : order) {
        const Tally* t[3] = {&ours[kind], &theirs[kind], &lept[kind]};
        std::printf("%-9s %5d", kind.c_str(), counts[kind]);
        for (int k = 0; k < 3; ++k) {
            std::printf(" | %5d %5d %5d", t[k]->right, t[k]->wrong, t[k]->undecided);
            const bool textKind =
                kind != "one-line" && kind != "two-line" && kind != "photo" && kind != "blank";
            for (Tally* sum : {&all[k], textKind ? &text[k] : nullptr}) {
                if (sum == nullptr) continue;
                sum->right += t[k]->right, sum->wrong += t[k]->wrong, sum->undecided += t[k]->undecided;
                sum->ms += t[k]->ms;
            }
        }
        const Tally& o = ours[kind];
        std::printf(" | %6.1f %6.1f\n", double(o.matches) / counts[kind],
                    double(o.wrongMatches) / counts[kind]);
    }
    int textPages = 0;
    for (const std::string& kind : order)
        if (kind != "one-line" && kind != "two-line" && kind != "photo" && kind != "blank")
            textPages += counts[kind];
    const char* names[3] = {"DetectAngle", "Tesseract OSD", "Leptonica"};
    for (int k = 0; k < 3; ++k)
        std::printf("%-14s text pages right %.1f %% (Latin %d of %d), %.1f ms a page\n", names[k],
                    textPages ? 100.0 * text[k].right / textPages : 0.0,
                    k == 0   ? ours["latin"].right
                    : k == 1 ? theirs["latin"].right
                             : lept["latin"].right,
                    counts["latin"], all[k].ms / set.size());
    std::printf("time ratio DetectAngle / Tesseract OSD %.3f, DetectAngle / Leptonica %.3f\n",
                all[1].ms > 0 ? all[0].ms / all[1].ms : 0.0, all[2].ms > 0 ? all[0].ms / all[2].ms : 0.0);
    std::printf(
        "Chinese pages: right / wrong / undecided and ms a page\n%-9s %5s | %-24s | %-24s | %-24s | %s\n",
        "kind", "pages", "AOChineseProc", "DetectAngle", "Tesseract OSD", "Leptonica");
    Tally zh[4];
    for (const char* kind : {"chinese", "zh-uming"}) {
        const int n = counts[kind];
        if (n == 0) continue;
        const Tally* t[4] = {&stroke[kind], &ours[kind], &theirs[kind], &lept[kind]};
        std::printf("%-9s %5d", kind, n);
        for (int k = 0; k < 4; ++k) {
            std::printf(" | %5d %5d %5d %7.1f", t[k]->right, t[k]->wrong, t[k]->undecided, t[k]->ms / n);
            zh[k].ms += t[k]->ms;
        }
        std::printf("\n");
    }
    std::printf("time ratio AOChineseProc / DetectAngle %.3f, / Tesseract OSD %.3f, / Leptonica %.3f\n",
                zh[1].ms > 0 ? zh[0].ms / zh[1].ms : 0.0, zh[2].ms > 0 ? zh[0].ms / zh[2].ms : 0.0,
                zh[3].ms > 0 ? zh[0].ms / zh[3].ms : 0.0);
    return 0;
}

// ID-card recognition (cdcTaiwanIDCard) on generated cards: front and rear, four orientations, 200 and 300
// dpi, with and without the clear border, each with background and paper noise and its own margins (0.05 to
// 0.2 in per side). Recognition rate (card found with the right side), rectangle error (the four edges
// against the truth, median / P95 px) and seconds per card; beside it ImageMagick's -trim box (-fuzz 25%)
// on the same cards, its edge error and seconds per card as a process.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "CropBenchImage.h"
#include "SynthPage.h"
#include "crop/CDCIDCard.h"

namespace {

using cropbench::At;
using cropbench::Image;
using cropbench::Output;
using cropbench::WritePnm;

// Left, top, right and bottom in page pixels. The right and bottom are compared with position plus
// size, so a detected x of 40 and w of 600 is held against x1 as 640.
struct Box {
    double x0, y0, x1, y1;
};

// Bounding box of the truth's card corners.
bool CardBox(const std::string& truth, Box* b) {
    // Each number is one capture group that allows a sign, a fraction, an exponent and blanks
    // around it, so the four points give eight groups in the order x, y, x, y.
    const std::string num = "\\s*(-?[0-9.eE+-]+)\\s*";
    const std::string pt = "\\[" + num + "," + num + "\\]";
    const std::regex re("\"card_corners\"\\s*:\\s*\\[\\s*" + pt + "\\s*,\\s*" + pt + "\\s*,\\s*" + pt +
                        "\\s*,\\s*" + pt);
    std::smatch m;
    // Without a match *b stays untouched and false travels through Make to main, which ends the
    // run.
    if (!std::regex_search(truth, m, re)) return false;
    *b = {1e9, 1e9, -1e9, -1e9};
    // The box starts inside out, so the first corner sets all four edges and later ones only widen
    // it. Corners (10,20), (110,22), (108,80), (8,78) give 8, 20, 110, 80, whatever corner comes
    // first, so turned cards need no case of their own.
    for (int i = 0; i < 4; ++i) {
        // Group 0 is the whole match, so corner i sits in groups 1 + 2i and 2 + 2i; the last
        // corner reads 7 and 8.
        const double x = std::stod(m[1 + 2 * i]), y = std::stod(m[2 + 2 * i]);
        b->x0 = std::min(b->x0, x), b->y0 = std::min(b->y0, y);
        b->x1 = std::max(b->x1, x), b->y1 = std::max(b->y1, y);
    }
    return true;
}

// A rendered page and the card's true box in that page's own pixels.
struct Card {
    Image image;
    Box truth{};
};

// Builds a page just large enough for the card and four random margins, renders it and reads the
// true box back from the page. The generator is shared by reference, so the margins depend on the
// order of calls: adding or moving a card changes the margins of those after it.
bool Make(bool rear, int turn, int dpi, bool border, std::mt19937& rng, int seed, Card* c) {
    std::uniform_real_distribution<double> margin(0.05, 0.2);
    // The declarators are evaluated from left to right, which fixes the draws as left, top, right,
    // bottom. A border adds 0.1 in on each side, so the card grows from 3.14 x 1.89 to 3.34 x 2.09
    // in.
    const double rim = border ? 0.1 : 0.0, l = margin(rng), t = margin(rng), r = margin(rng), b = margin(rng);
    double w = 3.14 + 2 * rim, h = 1.89 + 2 * rim;
    // A quarter turn swaps the card's extents only; the margins belong to the sides of the page
    // and stay as drawn.
    if (turn == 90 || turn == 270) std::swap(w, h);
    char size[64], offset[64];
    std::snprintf(size, sizeof size, "size=%.4fx%.4f", w + l + r, h + t + b);
    std::snprintf(offset, sizeof offset, "offset=%.4fx%.4f", l, t);
    std::string card = std::string("card=id,") + (rear ? "rear" : "front") + "," + std::to_string(turn);
    if (border) card += ",border";
    auto page = synth::Page::FromKeywords({"dpi=" + std::to_string(dpi), size, "mode=rgb8", "background=20",
                                           "noise=3", "papernoise=2", "paper=235,228,200", card, offset,
                                           "seed=" + std::to_string(seed)});
    if (!page) return false;
    const auto& g = page->geometry();
    // The image takes its size from the page's geometry instead of multiplying inches by dpi
    // again, so rounding cannot make the buffer disagree with the rows read.
    c->image.width = g.width;
    c->image.height = g.height;
    c->image.channels = 3;
    c->image.px.resize(static_cast<size_t>(g.width * g.height * 3));
    // The rows are read first, and the truth is parsed only when that worked.
    return page->ReadRows(static_cast<uint32_t>(g.height), c->image.px.data()) &&
           CardBox(page->TruthJson(), &c->truth);
}

// Adds four separate errors per card, so the median and P95 run over edges, not over cards.
void EdgeErrors(const Box& t, double x0, double y0, double x1, double y1, std::vector<double>* out) {
    out->push_back(std::fabs(x0 - t.x0));
    out->push_back(std::fabs(y0 - t.y0));
    out->push_back(std::fabs(x1 - t.x1));
    out->push_back(std::fabs(y1 - t.y1));
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "idcard-bench";
    std::filesystem::create_directories(dir);
    // A fixed seed gives the same margins on each run with the same standard library.
    std::mt19937 rng(40);
    std::vector<double> ours, trim;
    int cards = 0, recognised = 0, failedTrim = 0;
    double seconds = 0, trimSeconds = 0;
    // 4 seeds x 2 sides x 4 turns x 2 resolutions x 2 border settings make 128 cards.
    for (int seed = 1; seed <= 4; ++seed)
        for (bool rear : {false, true})
            for (int turn : {0, 90, 180, 270})
                for (int dpi : {200, 300})
                    for (bool border : {false, true}) {
                        Card c;
                        if (!Make(rear, turn, dpi, border, rng, seed, &c)) {
                            std::fprintf(stderr, "cannot render a card\n");
                            return 1;
                        }
                        ++cards;
                        int32_t doc = 0, type = 0, x = 0, y = 0, w = 0, h = 0;
                        // The clock covers the recognition call alone; rendering is already done.
                        const auto t0 = std::chrono::steady_clock::now();
                        const int r = cdcTaiwanIDCard(c.image.px.data(), 3, 1, c.image.width, c.image.height,
                                                      c.image.width * 3, dpi, dpi, border ? 1 : 0, &doc,
                                                      &type, &x, &y, &w, &h);
                        seconds +=
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                        // The side must be right as well: type 2 is expected for a rear and 1 for
                        // a front, so a card found with the wrong side counts as missed and adds
                        // no edge errors.
                        const bool ok = r == 1 && doc == 1 && type == (rear ? 2 : 1);
                        if (ok) {
                            ++recognised;
                            EdgeErrors(c.truth, x, y, x + w, y + h, &ours);
                        } else {
                            std::printf("missed: %s turn %d, %d dpi%s, seed %d: result %d, doc %d, type %d\n",
                                        rear ? "rear" : "front", turn, dpi, border ? ", border" : "", seed, r,
                                        doc, type);
                        }
                        // An empty command path skips only the comparison; our own figures for the
                        // card are already recorded.
                        if (*IMAGEMAGICK_CONVERT == 0) continue;
                        const std::string in = (dir / "card.ppm").string();
                        std::string geometry;
                        // This clock starts before the page is written, so ImageMagick's time
                        // includes writing the file, starting the process and reading the page.
                        const auto t1 = std::chrono::steady_clock::now();
                        const bool got =
                            WritePnm(in, c.image) &&
                            Output(std::string(IMAGEMAGICK_CONVERT) + " " + in +
                                       " -fuzz 25% -trim -format \"%w %h %X %Y\" info: 2>/dev/null",
                                   &geometry);
                        trimSeconds +=
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
                        int tw = 0, th = 0, tx = 0, ty = 0;
                        // All four numbers are needed for a box. A failed trim adds no errors, but
                        // its time stays in the sum, which is later divided by all cards.
                        if (!got || std::sscanf(geometry.c_str(), "%d %d %d %d", &tw, &th, &tx, &ty) != 4) {
                            ++failedTrim;
                            continue;
                        }
                        EdgeErrors(c.truth, tx, ty, tx + tw, ty + th, &trim);
                    }
    std::printf(
        "\n%d cards: recognised %d (%.1f %%); edge error over %zu edges (median / P95 px): %.1f / %.1f; "
        "seconds per card %.4f\n",
        cards, recognised, 100.0 * recognised / cards, ours.size(), At(ours, 0.5), At(ours, 0.95),
        seconds / cards);
    // Both times are sums over the same cards, so their ratio needs no division by the count.
    if (*IMAGEMAGICK_CONVERT != 0)
        std::printf(
            "ImageMagick -fuzz 25%% -trim box: edge error %.1f / %.1f px over %zu edges (%d failed), "
            "seconds per card as a process %.4f; time ratio ours / ImageMagick %.3f\n",
            At(trim, 0.5), At(trim, 0.95), trim.size(), failedTrim, trimSeconds / cards,
            seconds / trimSeconds);
    std::filesystem::remove_all(dir);
    // The exit status rests on recognition alone; edge errors and failed trims are only reported.
    return recognised == cards ? 0 : 1;
}

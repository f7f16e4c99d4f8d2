// The turn found at intake (ds_set_image_data / ds_load_image_file with straightening) on the pages of
// the page-table sweep, each drawn with many seeds: the skew error in degrees against the turn the page
// should get (0 below the straightening threshold), per script and type size: pages more than 0.1 degree
// off, level pages turned, median, P95 and largest error, and the pages off listed.
// Arguments: --seeds=N (5 by default) and words that every page's keywords must hold (for example
// `font=WenQuanYiZenHei:48`), to run a part of the sweep.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PageTable.h"

namespace {

struct Group {
    std::vector<double> errors;  // degrees
    size_t off = 0, level = 0, level_turned = 0;
};

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

void Print(const char* name, const Group& g) {
    std::printf(
        "%-16s %4zu pages, %3zu more than 0.1 deg off, %3zu of %3zu level pages turned; error median %.3f, "
        "P95 %.3f, largest %.3f deg\n",
        name, g.errors.size(), g.off, g.level_turned, g.level, Quantile(g.errors, 0.5),
        Quantile(g.errors, 0.95),
        g.errors.empty() ? 0.0 : *std::max_element(g.errors.begin(), g.errors.end()));
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 5;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--seeds=", 0) == 0) {
            seeds = std::max(1, std::atoi(arg.c_str() + 8));
        } else {
            wanted.push_back(arg);
        }
    }
    if (ds_init_engine_ex(ORLIX_OCR_STAGE, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "the engine did not start from %s\n", ORLIX_OCR_STAGE);
        return 1;
    }
    TempDir dir;
    std::map<std::pair<bool, int>, Group> groups;
    Group latin, chinese;
    const std::vector<table::Row> rows = table::Sweep();
    for (size_t r = 0; r < rows.size(); ++r) {
        const table::Row& row = rows[r];
        for (int k = 0; k < seeds; ++k) {
            // Seed 501 + r is the table bench's own page.
            const int seed = 501 + static_cast<int>(r) + 1000 * k;
            const std::string keywords = table::Keywords(row, seed);
            if (!std::all_of(wanted.begin(), wanted.end(),
                             [&](const std::string& w) { return keywords.find(w) != std::string::npos; }))
                continue;
            std::vector<reading::Line> truth;
            const table::Page page = table::TakeRow(row, seed, dir, &truth);
            // Large type on a narrow page may leave no line of text: nothing to measure.
            if (!page.failure.empty()) continue;
            const double error = std::fabs(page.turn - page.want) * 180.0 / table::kPi;
            for (Group* g : {&groups[{row.chinese, row.points}], row.chinese ? &chinese : &latin}) {
                g->errors.push_back(error);
                g->off += error > 0.1;
                g->level += page.want == 0.0;
                g->level_turned += page.want == 0.0 && page.turn != 0.0;
            }
            if (error > 0.1 || (page.want == 0.0 && page.turn != 0.0))
                std::printf("off: %s\n  turn %+.3f (truth %+.3f) degrees\n", keywords.c_str(),
                            page.turn * 180.0 / table::kPi, page.want * 180.0 / table::kPi);
            std::fflush(stdout);
        }
    }
    ds_uninit_engine();
    for (const auto& [key, g] : groups) {
        char name[32];
        std::snprintf(name, sizeof name, "%s %d pt", key.first ? "Chinese" : "Latin", key.second);
        Print(name, g);
    }
    Print("Latin", latin);
    Print("Chinese", chinese);
    return 0;
}

// synth-page KEYWORDS... [--dpi N] [--ydpi N] [--size S] [--mode M] --out F.pnm [--truth F.json]
//            [--template F]
// Renders a synthetic page (keywords of SynthPage.h) into a PNM file and writes its truth.
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "OmrTemplateFile.h"
#include "SynthPage.h"

// Turns the command line into a list of keywords and up to three paths, then builds the page and
// writes its files. Options that describe the page lose their dashes and join the keywords in
// command-line order, so "--dpi 300" becomes "dpi=300". A missing value, an unknown option, no
// --out, or a std::invalid_argument from the page or the template exits with 2, and other
// exceptions with 1.
int main(int argc, char** argv) {
    std::vector<std::string> keywords;
    std::string out, truth, omrTemplate;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool valued = arg == "--dpi" || arg == "--ydpi" || arg == "--size" || arg == "--mode" ||
                      arg == "--out" || arg == "--truth" || arg == "--template";
        if (valued && i + 1 >= argc) {
            std::fprintf(stderr, "synth-page: %s needs a value\n", arg.c_str());
            return 2;
        }
        if (arg == "--out") {
            out = argv[++i];
        } else if (arg == "--truth") {
            truth = argv[++i];
        } else if (arg == "--template") {
            omrTemplate = argv[++i];
        } else if (valued) {
            keywords.push_back(arg.substr(2) + "=" + argv[++i]);
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "synth-page: unknown option %s\n", arg.c_str());
            return 2;
        } else {
            keywords.push_back(arg);
        }
    }
    if (out.empty()) {
        std::fprintf(stderr,
                     "usage: synth-page KEYWORDS... [--dpi N] [--ydpi N] [--size S] [--mode M] --out F.pnm "
                     "[--truth F.json] [--template F]\n");
        return 2;
    }
    // With --out p.pnm and no --truth, the truth goes to p.pnm.json.
    if (truth.empty()) truth = out + ".json";
    try {
        auto page = synth::Page::FromKeywords(keywords);
        // The template comes before the page, so a page without an answer sheet ends here and
        // WritePage is not reached.
        if (!omrTemplate.empty()) WriteOmrTemplate(*page, omrTemplate);
        synth::WritePage(*page, out, truth);
    } catch (const std::invalid_argument& e) {
        // std::invalid_argument derives from std::exception, so its handler has to stand first to
        // keep exit code 2.
        std::fprintf(stderr, "synth-page: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "synth-page: %s\n", e.what());
        return 1;
    }
    return 0;
}

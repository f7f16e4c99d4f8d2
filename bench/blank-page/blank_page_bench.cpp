// 400 generated A5 sheets at 200 and 300 dpi, gray and colour: 200 blank of the kinds a feeder produces
// (paper noise, texture, bleed-through, dust specks, punch holes on dark and light backing, a dark edge, all
// together) and 200 with content (a line, two lines, a page number, a signature, a stamp, a faint pencil
// line, a photo with text, a form, a soft photo filling the sheet), paper 200 to 250, noise 0 to 4. The
// blank-page decision at its default threshold (content pages dropped, blanks found) against ImageMagick's
// deviation and ink-coverage rules on the same sheets, each with the most lenient cut that drops no content
// page, and the time per page. Then G4 coding of the gray 200 dpi sheets thresholded at 128 against libtiff's
// G4 coder (pages per second) and tiffcp -c g4 (bytes).
//   blank_page_bench                    the benchmark
//   blank_page_bench --sweep N [T]      N random sheets of every kind at 200, 300 and 600 dpi, A4 and A5,
//                                       gray and colour, and A5 sheets on an A4 window on a dark and a
//                                       light backing at 200 and 300 dpi, threshold T (default 50): the
//                                       wrong verdicts
//   blank_page_bench --one DPI gray|colour SIZE KEYWORDS...   one sheet's verdict
//   blank_page_bench --pnm FILE DPI     the verdict on a page file
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BlankSheets.h"
#include "blankpage/BPstatistics.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

using Clock = std::chrono::steady_clock;

using blanksheets::Sheet;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool WritePnm(const Sheet& s, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    fprintf(f, "%s\n%u %u\n255\n", s.colour ? "P6" : "P5", s.width, s.height);
    const bool ok = fwrite(s.pixels.data(), 1, s.pixels.size(), f) == s.pixels.size();
    return fclose(f) == 0 && ok;
}

std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

std::vector<uint8_t> Threshold(const Sheet& p, uint32_t* rowBytes) {
    *rowBytes = static_cast<uint32_t>((p.width + 7) / 8);
    std::vector<uint8_t> bw(size_t(*rowBytes) * p.height, 0);
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            if (p.pixels[size_t(y) * p.width + x] >= 128)
                bw[size_t(y) * *rowBytes + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return bw;
}

// libtiff's G4 coder on the same rows (1 = white, so photometric min-is-black); returns the strip bytes.
uint64_t LibtiffG4(const std::vector<uint8_t>& bw, uint32_t width, uint32_t height, uint32_t rowBytes,
                   const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return 0;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(bw.data()), tmsize_t(rowBytes) * height);
    TIFFClose(tif);
    return std::filesystem::file_size(path);
}

uint64_t StripBytes(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return 0;
    uint64_t* counts = nullptr;
    uint64_t n = 0;
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1) {
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) n += counts[s];
    }
    TIFFClose(tif);
    return n;
}

// Renders the sheets on up to six threads, in their order.
bool RenderAll(std::vector<Sheet>& sheets, const std::vector<std::string>& sizes) {
    std::mutex lock;
    size_t next = 0;
    bool ok = true;
    auto work = [&] {
        for (;;) {
            size_t i;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (next == sheets.size() || !ok) return;
                i = next++;
            }
            const std::string error = blanksheets::Render(&sheets[i], sizes[i]);
            if (!error.empty()) {
                std::lock_guard<std::mutex> hold(lock);
                fprintf(stderr, "%s\n", error.c_str());
                ok = false;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    return ok;
}

const int kPapers[] = {200, 220, 236, 245, 250};

Sheet Draw(const blanksheets::Kind& kind, int dpi, bool colour, const std::string& size, std::mt19937& gen,
           uint32_t seed) {
    Sheet s;
    s.dpi = dpi;
    s.colour = colour;
    s.blank = kind.blank;
    s.what = kind.name;
    const int paper = kPapers[gen() % 5];
    s.keywords = blanksheets::PaperKeywords(size, paper, int(gen() % 5), seed) + " " + kind.keywords;
    return s;
}

constexpr const char* kWindow = "8.5x11.7";

// The sheet's keywords for an A5 sheet on the A4 window at 1.2 x 2.5 in, turned by -0.5 degrees, on the
// backing's level.
std::string OnWindow(const std::string& keywords, int backing) {
    std::string out = "background=" + std::to_string(backing);
    size_t at = 0;
    while (at < keywords.size()) {
        const size_t end = keywords.find(' ', at);
        const std::string word = keywords.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (word.rfind("offset=", 0) == 0) {
            out += " offset=1.2x2.5 angle=-0.5";
        } else if (!word.empty() && word.rfind("background=", 0) != 0) {
            out += " " + word;
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

int Sweep(int perKind, int threshold) {
    std::vector<const blanksheets::Kind*> kinds;
    for (const auto& k : blanksheets::BlankKinds()) kinds.push_back(&k);
    for (const auto& k : blanksheets::ContentKinds()) kinds.push_back(&k);
    std::mt19937 gen(60);
    int wrong = 0, total = 0;
    // Renders the sheets and prints each wrong verdict; false when a sheet is not rendered.
    auto judge = [&](std::vector<Sheet>& sheets, const std::vector<std::string>& sizes,
                     const std::string& where) {
        if (!RenderAll(sheets, sizes)) return false;
        for (const Sheet& s : sheets) {
            ++total;
            if (blanksheets::Decide(s, threshold) == s.blank) continue;
            ++wrong;
            printf("%s %s: %d dpi %s %s %s\n", s.blank ? "KEPT" : "DROPPED", s.what.c_str(), s.dpi,
                   s.colour ? "colour" : "gray", where.c_str(), s.keywords.c_str());
        }
        fflush(stdout);
        return true;
    };
    for (int dpi : {200, 300, 600}) {
        for (const char* size : {"a5", "a4"}) {
            std::vector<Sheet> sheets;
            std::vector<std::string> sizes;
            for (const auto* k : kinds) {
                for (int n = 0; n < perKind; ++n) {
                    sheets.push_back(Draw(*k, dpi, gen() % 2 == 1, size, gen, uint32_t(gen() % 1000)));
                    sizes.push_back(size);
                }
            }
            if (!judge(sheets, sizes, size)) return 1;
        }
    }
    // A5 sheets on an A4 window, turned a little, on a dark and on a light backing (the kind's own backing
    // gives way to the window's).
    for (int dpi : {200, 300}) {
        for (int backing : {20, 250}) {
            std::vector<Sheet> sheets;
            std::vector<std::string> sizes;
            for (const auto* k : kinds) {
                for (int n = 0; n < perKind; ++n) {
                    Sheet s = Draw(*k, dpi, gen() % 2 == 1, "a5", gen, uint32_t(gen() % 1000));
                    s.keywords = OnWindow(s.keywords, backing);
                    sheets.push_back(s);
                    sizes.push_back(kWindow);
                }
            }
            if (!judge(sheets, sizes, "A5 on the A4 window")) return 1;
        }
    }
    printf("%d wrong of %d\n", wrong, total);
    return 0;
}

int One(int argc, char** argv) {
    Sheet s;
    s.dpi = atoi(argv[2]);
    s.colour = std::string(argv[3]) != "gray";
    for (int i = 5; i < argc; ++i) s.keywords += std::string(argv[i]) + " ";
    s.blank = true;
    std::string error = blanksheets::Render(&s, argv[4]);
    if (!error.empty()) {
        s.blank = false;
        error = blanksheets::Render(&s, argv[4]);
    }
    if (!error.empty()) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const bool blank = blanksheets::Decide(s, 50);
    printf("truth %s, verdict %s\n", s.blank ? "blank" : "content", blank ? "blank" : "not blank");
    return 0;
}

// The verdict on a binary PGM or PPM (maxval 255) at the given resolution.
int Pnm(const char* path, int dpi) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) return 1;
    char kind[3] = {};
    unsigned w = 0, h = 0, maxval = 0;
    Sheet s;
    s.dpi = dpi;
    const bool ok = fscanf(f, "%2s %u %u %u", kind, &w, &h, &maxval) == 4 && fgetc(f) != EOF && maxval == 255;
    s.colour = std::string(kind) == "P6";
    s.width = w;
    s.height = h;
    s.pixels.resize(size_t(w) * h * (s.colour ? 3 : 1));
    const bool read = ok && fread(s.pixels.data(), 1, s.pixels.size(), f) == s.pixels.size();
    fclose(f);
    if (!read) return 1;
    printf("%s\n", blanksheets::Decide(s, 50) ? "blank" : "not blank");
    return 0;
}

struct RuleResult {
    double cut = 0;
    int found = 0;
};

// The most lenient cut of a score (blank below it) that drops no content page, and the blanks under it.
RuleResult BestCut(const std::vector<Sheet>& sheets, const std::vector<double>& score) {
    RuleResult r{1e300, 0};
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (!sheets[i].blank) r.cut = std::min(r.cut, score[i]);
    }
    for (size_t i = 0; i < sheets.size(); ++i) r.found += sheets[i].blank && score[i] < r.cut ? 1 : 0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    TIFFSetWarningHandler(nullptr);
    if (argc >= 3 && std::string(argv[1]) == "--sweep")
        return Sweep(atoi(argv[2]), argc > 3 ? atoi(argv[3]) : 50);
    if (argc >= 6 && std::string(argv[1]) == "--one") return One(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--pnm") return Pnm(argv[2], atoi(argv[3]));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("blank-page-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 gen(2027);
    std::vector<Sheet> sheets;
    std::vector<std::string> sizes;
    const auto& blanks = blanksheets::BlankKinds();
    const auto& contents = blanksheets::ContentKinds();
    for (int i = 0; i < 400; ++i) {
        const bool blank = i % 2 == 0;
        const auto& kind = blank ? blanks[(i / 2) % blanks.size()] : contents[(i / 2) % contents.size()];
        // Both resolutions and both modes for every kind.
        const int dpi = (i / 2 / 8) % 2 == 0 ? 200 : 300;
        const bool colour = (i / 2 / 16) % 2 == 1;
        sheets.push_back(Draw(kind, dpi, colour, "a5", gen, uint32_t(i + 1)));
        sizes.push_back("a5");
    }
    if (!RenderAll(sheets, sizes)) return 1;

    int blankCount = 0, ourFound = 0, ourDropped = 0;
    std::vector<int> droppedKinds(contents.size(), 0), missedKinds(blanks.size(), 0);
    const auto t0 = Clock::now();
    std::vector<bool> verdicts;
    for (const Sheet& s : sheets) verdicts.push_back(blanksheets::Decide(s, 50));
    const double ourMs = Ms(t0, Clock::now()) / double(sheets.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
        const Sheet& s = sheets[i];
        blankCount += s.blank ? 1 : 0;
        if (s.blank && verdicts[i]) ++ourFound;
        for (size_t k = 0; k < contents.size(); ++k) {
            if (!s.blank && verdicts[i] && s.what == contents[k].name) ++droppedKinds[k];
        }
        for (size_t k = 0; k < blanks.size(); ++k) {
            if (s.blank && !verdicts[i] && s.what == blanks[k].name) ++missedKinds[k];
        }
        if (!s.blank && verdicts[i]) ++ourDropped;
    }

    // ImageMagick on the same sheets: the deviation of the gray page and its ink coverage (the share of
    // pixels under 50 %).
    std::vector<double> deviation(sheets.size()), coverage(sheets.size());
    double imMs = 0;
    const std::string file = (dir / "sheet.pnm").string();
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (!WritePnm(sheets[i], file)) return 1;
        const auto a = Clock::now();
        deviation[i] = std::atof(Run(std::string(IMAGEMAGICK_CONVERT) + " " + file +
                                     " -colorspace gray -format '%[fx:standard_deviation]' info:")
                                     .c_str());
        imMs += Ms(a, Clock::now());
        coverage[i] = 1 - std::atof(Run(std::string(IMAGEMAGICK_CONVERT) + " " + file +
                                        " -colorspace gray -threshold 50% -format '%[fx:mean]' info:")
                                        .c_str());
    }
    imMs /= double(sheets.size());
    const RuleResult dev = BestCut(sheets, deviation), ink = BestCut(sheets, coverage);

    printf("blank-page decision, 400 A5 sheets at 200 and 300 dpi, gray and colour (%d blank):\n",
           blankCount);
    printf(
        "  ours (threshold 50): %d content pages dropped (goal 0), %d of %d blanks found (%.1f %%, goal 98 "
        "%%), "
        "%.1f ms per page\n",
        ourDropped, ourFound, blankCount, 100.0 * ourFound / blankCount, ourMs);
    printf("  content pages dropped by kind:");
    for (size_t k = 0; k < contents.size(); ++k) printf(" %s %d", contents[k].name, droppedKinds[k]);
    printf("\n  blanks kept by kind:");
    for (size_t k = 0; k < blanks.size(); ++k) printf(" %s %d", blanks[k].name, missedKinds[k]);
    printf("\n");
    printf(
        "  ImageMagick deviation, cut %.5f (no content page dropped): %d of %d blanks found (%.1f %%), "
        "%.1f ms per page (a convert process per page); time ratio ours / ImageMagick %.3f\n",
        dev.cut, dev.found, blankCount, 100.0 * dev.found / blankCount, imMs, ourMs / imMs);
    printf(
        "  ImageMagick ink coverage under 50 %%, cut %.6f (no content page dropped): %d of %d blanks found "
        "(%.1f %%)\n",
        ink.cut, ink.found, blankCount, 100.0 * ink.found / blankCount);

    // G4 on the gray 200 dpi sheets.
    std::vector<const Sheet*> grays;
    for (const Sheet& s : sheets) {
        if (!s.colour && s.dpi == 200) grays.push_back(&s);
    }
    double oursG4 = 0, tiffG4 = 0;
    uint64_t oursBytes = 0, tiffcpBytes = 0, libtiffBytes = 0;
    int mismatchedSizes = 0;
    for (const Sheet* sp : grays) {
        const Sheet& p = *sp;
        uint32_t rowBytes = 0;
        const std::vector<uint8_t> bw = Threshold(p, &rowBytes);
        const auto a = Clock::now();
        unsigned char* stream = nullptr;
        uint64_t n = 0, bits = 0;
        if (G4EncodePage(bw.data(), p.height, rowBytes, &stream, &n, &bits) != 0) return 1;
        oursG4 += Ms(a, Clock::now());
        FreeMemory(stream);
        oursBytes += n;
        const std::string g4 = (dir / "lib.tif").string();
        const auto b = Clock::now();
        libtiffBytes += LibtiffG4(bw, p.width, p.height, rowBytes, g4);
        tiffG4 += Ms(b, Clock::now());
        // tiffcp -c g4 of the uncompressed page.
        const std::string plain = (dir / "plain.tif").string(), packed = (dir / "packed.tif").string();
        TIFF* tif = TIFFOpen(plain.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.height);
        TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(bw.data()), tmsize_t(rowBytes) * p.height);
        TIFFClose(tif);
        Run(std::string(TIFFCP) + " -c g4 -r " + std::to_string(p.height) + " " + plain + " " + packed +
            " 2>&1");
        const uint64_t cp = StripBytes(packed);
        tiffcpBytes += cp;
        if (cp == 0) ++mismatchedSizes;
    }

    printf("G4 coding of the %zu gray 200 dpi sheets thresholded at 128:\n", grays.size());
    printf("  ours %.1f pages/s, libtiff TIFFWriteEncodedStrip %.1f pages/s (with its file writing)\n",
           1000.0 * double(grays.size()) / oursG4, 1000.0 * double(grays.size()) / tiffG4);
    printf(
        "  bytes: ours %llu, tiffcp -c g4 strips %llu (ratio %.4f), libtiff files %llu; %d tiffcp failures\n",
        static_cast<unsigned long long>(oursBytes), static_cast<unsigned long long>(tiffcpBytes),
        double(oursBytes) / double(tiffcpBytes), static_cast<unsigned long long>(libtiffBytes),
        mismatchedSizes);
    std::filesystem::remove_all(dir);
    return 0;
}

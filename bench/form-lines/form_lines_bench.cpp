// Form-line removal on 12 generated A4 forms at 300 dpi (tables of rules 1 to 8 px with text in and across
// the cells, slant 0 to 2 degrees, and ruled writing areas): seconds per page (median and P95) and the share
// of rule pixels removed and of text pixels kept (median), for the library's FormLinesRemoval and OpenCV's
// morphological line removal (opening with 14 mm kernels, subtracted from the page). Then AutoResolution
// against ImageMagick's -resize on A4 colour pages.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// PBM (P4) or PGM (P5) body after its header.
bool ReadPnm(const std::string& path, char kind, int* w, int* h, Bytes* data) {
    // Reads a plain header of magic, width and height, without comment lines. False means the
    // wrong kind, a missing file or a body that is too short.
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    f >> magic;
    if (magic != std::string("P") + kind) return false;
    f >> *w >> *h;
    // Only P5 carries a maximum value; reading one from a P4 file would eat into its pixels.
    if (kind == '5') {
        int maxval = 0;
        f >> maxval;
    }
    // Exactly one whitespace byte parts the header from the body. Skipping more could swallow
    // pixel bytes that look like blanks.
    f.get();
    // P4 rows are padded to whole bytes, so a width of 2480 takes 310 bytes and 2481 takes 311.
    const size_t size = kind == '4' ? size_t((*w + 7) / 8) * size_t(*h) : size_t(*w) * size_t(*h);
    data->resize(size);
    f.read(reinterpret_cast<char*>(data->data()), std::streamsize(size));
    return bool(f);
}

// One generated page with its two truth masks. The masks hold one byte per pixel, set from 128 up,
// and are indexed with the page's w and h, so they must have the page's size.
struct Form {
    std::string pbm;
    int w = 0, h = 0;
    Bytes bits;  // library polarity: set bit white
    Bytes rule, ink;
};

// The leftmost pixel is the highest bit of its byte: x = 10 is byte 1, shifted right by 5. A clear
// bit is black, so PBM data must be inverted before it comes here.
bool Black(const Bytes& bits, int w, int x, int y) {
    return (bits[size_t(y) * size_t((w + 7) / 8) + size_t(x / 8)] >> (7 - x % 8) & 1) == 0;
}

// Shares from 0 to 1.
struct Score {
    double removed, kept;
    double missedNearInk;  // share of the rule pixels left black that lie within 8 px of ink
};

// Whether an ink pixel (ink mask, not rule) lies within `reach` pixels along the row or the column.
bool NearInk(const Form& f, int x, int y, int reach) {
    // The search is a cross, not a square: a reach of 8 looks at 17 positions along the row and 17
    // along the column, so ink that is only diagonal to the pixel is not seen.
    for (int d = -reach; d <= reach; ++d) {
        const int xs[2] = {x + d, x}, ys[2] = {y, y + d};
        for (int k = 0; k < 2; ++k) {
            if (xs[k] < 0 || xs[k] >= f.w || ys[k] < 0 || ys[k] >= f.h) continue;
            const size_t i = size_t(ys[k]) * size_t(f.w) + size_t(xs[k]);
            if (f.ink[i] >= 128 && f.rule[i] < 128) return true;
        }
    }
    return false;
}

// Classes each black input pixel by the masks and checks whether it is still black in the output.
// Pixels set in both masks, where text crosses a rule, count neither as rule nor as text, and
// neither do black pixels set in no mask. Black added on white is not counted.
Score Measure(const Form& f, const Bytes& out) {
    uint64_t lines = 0, gone = 0, text = 0, kept = 0, nearInk = 0;
    for (int y = 0; y < f.h; ++y) {
        for (int x = 0; x < f.w; ++x) {
            if (!Black(f.bits, f.w, x, y)) continue;
            const size_t i = size_t(y) * size_t(f.w) + size_t(x);
            if (f.rule[i] >= 128 && f.ink[i] < 128) {
                ++lines;
                if (!Black(out, f.w, x, y)) {
                    ++gone;
                } else if (NearInk(f, x, y, 8)) {
                    ++nearInk;
                }
            } else if (f.ink[i] >= 128 && f.rule[i] < 128) {
                ++text;
                kept += Black(out, f.w, x, y) ? 1 : 0;
            }
        }
    }
    // The floor of 1 keeps empty classes from dividing by zero: a page without rule pixels scores
    // 0 removed, and one with no rule pixel left scores 0 near ink.
    return {double(gone) / double(std::max<uint64_t>(lines, 1)),
            double(kept) / double(std::max<uint64_t>(text, 1)),
            double(nearInk) / double(std::max<uint64_t>(lines - gone, 1))};
}

// Works on a copy, as sorting the caller's vector would break its match with the forms.
double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    // Picks the nearest rank without interpolation. With 12 values, 0.5 gives index 6 and 0.95
    // gives index 10, the second largest; with 5 values, 0.95 gives the largest.
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void Report(const char* name, const std::vector<double>& seconds, const std::vector<Score>& scores) {
    std::vector<double> removed, kept;
    // The two medians are taken apart from each other, so they may come from different forms.
    for (const Score& s : scores) removed.push_back(s.removed), kept.push_back(s.kept);
    std::printf("%-26s  %8.3f s median  %8.3f s P95   rule pixels removed %.4f   text pixels kept %.4f\n",
                name, Quantile(seconds, 0.5), Quantile(seconds, 0.95), Quantile(removed, 0.5),
                Quantile(kept, 0.5));
}

// The library's export on one page.
Bytes ByExport(const Form& f, double* seconds) {
    // Braces zero the whole structure, so fields not set below are 0.
    NIDATA ni{};
    ni.InImage.Pixel = uint32_t(f.w);
    ni.InImage.Line = uint32_t(f.h);
    ni.InImage.BytesPerLine = uint32_t((f.w + 7) / 8);
    ni.InImage.BitsPerPixel = 1;
    ni.InImage.ScanMode = LM_MODE_BW;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.InImage.CurPages = 1;
    ni.OutImage.FormLineRemoval.byteLineTypeBeRemoved = 1;
    ni.OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi = -1;
    void* des = nullptr;
    long status = 0;
    const auto t0 = Clock::now();
    // The cast only meets the parameter's type. The same bits serve Measure afterwards as the
    // record of which pixels were black.
    const long r = FormLinesRemoval(const_cast<uint8_t*>(f.bits.data()), &des, &ni, nullptr, &status);
    *seconds = Seconds(t0, Clock::now());
    // The page starts white, so a failed call scores as everything erased: all rule pixels removed
    // and no text kept.
    Bytes out(f.bits.size(), 0xFF);
    // Copies as many bytes as the input has, which takes the output to have the input's size and
    // row length. The copy must come before the buffer is freed.
    if (r == 0 && des != nullptr) std::memcpy(out.data(), des, out.size());
    FreeMemory(des);
    return out;
}

// Appends chunk by chunk, so lines longer than the buffer come back whole. The command's exit
// status is not passed on; a failed start gives an empty string.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
    pclose(pipe);
    return out;
}

void FormBench(const std::filesystem::path& dir) {
    // Forms are built in this order, so kinds[k] describes forms[k] in the report; a skipped entry
    // would shift the labels.
    struct Kind {
        int rule;
        const char* extra;
    } kinds[] = {
        {1, "form=table slant=0"},   {2, "form=table slant=0.5"},    {3, "form=table slant=1"},
        {4, "form=table slant=1.5"}, {6, "form=table slant=2"},      {8, "form=table slant=0.3"},
        {2, "form=table slant=0"},   {3, "form=table slant=0.7"},    {5, "form=table slant=1.2"},
        {7, "form=table slant=0"},   {2, "form=writing scribble=3"}, {3, "form=writing slant=1 scribble=2"},
    };
    std::vector<Form> forms;
    int seed = 1;
    for (const Kind& k : kinds) {
        Form f;
        f.pbm = (dir / ("form" + std::to_string(seed) + ".pbm")).string();
        // Drops the four characters of ".pbm", because the masks lie beside the page as
        // stem.rule.pgm and stem.ink.pgm.
        const std::string stem = f.pbm.substr(0, f.pbm.size() - 4);
        RunCommand(std::string(SYNTH_PAGE) +
                   " dpi=300 size=a4 doc=a4 offset=0x0 paper=255 formrows=12 formcols=4 " +
                   "text=latin lines=30 rule=" + std::to_string(k.rule) + "px " + k.extra +
                   " seed=" + std::to_string(seed) + " mode=bitonal --out " + f.pbm + " >/dev/null 2>&1");
        ++seed;
        Bytes raw;
        int mw = 0, mh = 0;
        // A failed render is noticed here, when the page or one of its masks cannot be read.
        if (!ReadPnm(f.pbm, '4', &f.w, &f.h, &raw) || !ReadPnm(stem + ".rule.pgm", '5', &mw, &mh, &f.rule) ||
            !ReadPnm(stem + ".ink.pgm", '5', &mw, &mh, &f.ink)) {
            std::fprintf(stderr, "cannot read %s\n", f.pbm.c_str());
            std::exit(1);
        }
        f.bits.resize(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) f.bits[i] = uint8_t(~raw[i]);  // PBM: set bit black
        forms.push_back(std::move(f));
    }
    std::vector<double> tExport, tPeer;
    std::vector<Score> sExport, sPeer;
    std::string peerArgs;
    for (const Form& f : forms) {
        double s = 0;
        // The call is an argument of Measure, so it has finished and set s before the next line
        // stores the time.
        sExport.push_back(Measure(f, ByExport(f, &s)));
        tExport.push_back(s);
        // Input and output paths go to the peer in pairs, in form order, for a single process.
        peerArgs += " " + f.pbm + " " + f.pbm + ".cv.pbm";
    }
    // 14 mm at 300 dpi in pixels, with the 25.4 mm of an inch scaled by ten to stay in integers:
    // 42000 / 254 gives 165.
    const int kernel = 14 * 300 * 10 / 254;
    const std::string times =
        Capture(std::string(OPENCV_PYTHON) + " " + OPENCV_PEER + " " + std::to_string(kernel) + peerArgs);
    std::istringstream lines(times);
    for (const Form& f : forms) {
        double s = 0;
        // The peer's times are matched to the forms by order alone, so it must print one number
        // per form and nothing else. A number that is missing leaves 0.
        lines >> s;
        tPeer.push_back(s);
        Bytes raw;
        int w = 0, h = 0;
        if (!ReadPnm(f.pbm + ".cv.pbm", '4', &w, &h, &raw)) {
            std::fprintf(stderr, "OpenCV peer gave no page for %s\n", f.pbm.c_str());
            std::exit(1);
        }
        // Back to set bit white, the polarity Black expects.
        for (uint8_t& b : raw) b = uint8_t(~b);
        sPeer.push_back(Measure(f, raw));
    }
    std::printf(
        "Form-line removal per form (rule pixels removed / text pixels kept / share of the rule "
        "pixels left within 8 px of ink along their row or column):\n");
    for (size_t k = 0; k < forms.size(); ++k) {
        std::printf("  rule %dpx %-34s export %.4f / %.4f / %.2f\n", kinds[k].rule, kinds[k].extra,
                    sExport[k].removed, sExport[k].kept, sExport[k].missedNearInk);
    }
    std::printf("Form-line removal, %zu A4 forms at 300 dpi (2480 x 3508):\n", forms.size());
    Report("FormLinesRemoval (export)", tExport, sExport);
    Report("OpenCV opening 14 mm", tPeer, sPeer);
}

// Times both sides in the same five rounds on one page. Ours works from memory, while
// ImageMagick's time holds a whole process, as its report line says.
void ResolutionBench(const std::filesystem::path& dir) {
    const std::string ppm = (dir / "colour.ppm").string();
    RunCommand(std::string(SYNTH_PAGE) +
               " dpi=300 size=a4 doc=a4 offset=0x0 text=latin lines=30 photo=20x30,100x80 " +
               "mode=rgb8 --out " + ppm + " >/dev/null 2>&1");
    std::ifstream f(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    // The header is read here because ReadPnm covers only the bitonal and gray forms.
    f >> magic >> w >> h >> maxval;
    f.get();
    Bytes rgb(size_t(w) * size_t(h) * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    // One check after the body covers a missing file, another format and a short body, since a
    // failed stream stays failed.
    if (magic != "P6" || !f) {
        std::fprintf(stderr, "no colour page\n");
        std::exit(1);
    }
    std::vector<double> ours, peer;
    for (int round = 0; round < 5; ++round) {
        // A fresh structure and a null output pointer each round keep one call's results out of
        // the next.
        NIDATA ni{};
        ni.InImage.Pixel = uint32_t(w);
        ni.InImage.Line = uint32_t(h);
        ni.InImage.BitsPerPixel = 24;
        ni.InImage.ScanMode = LM_MODE_RGB;
        ni.InImage.BytesPerLine = uint32_t(w * 3);
        ni.InImage.XRes = ni.InImage.YRes = 300;
        ni.InImage.CurPages = 1;
        ni.OutImage.OutMode = LM_MODE_RGB;
        void* des = nullptr;
        long status = 0;
        const auto t0 = Clock::now();
        AutoResolution(rgb.data(), &des, &ni, nullptr, &status);
        // The time is taken before the buffer is freed, so only the call counts.
        ours.push_back(Seconds(t0, Clock::now()));
        FreeMemory(des);
        const auto t1 = Clock::now();
        // 66.6667% takes 300 dpi to 200, a width of 2480 to 1653. Each round overwrites the same
        // output file.
        RunCommand(std::string(IMAGEMAGICK_CONVERT) + " " + ppm + " -filter Triangle -resize 66.6667% " +
                   ppm + ".small.ppm");
        peer.push_back(Seconds(t1, Clock::now()));
    }
    std::printf("AutoResolution, A4 colour page at 300 dpi (%d x %d), 5 rounds:\n", w, h);
    std::printf("%-26s  %8.3f s median  %8.3f s P95\n", "AutoResolution", Quantile(ours, 0.5),
                Quantile(ours, 0.95));
    std::printf("%-26s  %8.3f s median  %8.3f s P95   (process start, file read and write included)\n",
                "ImageMagick -resize", Quantile(peer, 0.5), Quantile(peer, 0.95));
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "form-lines-bench";
    std::filesystem::create_directories(dir);
    FormBench(dir);
    ResolutionBench(dir);
    // Reached only when both benches finish; their error exits end the process earlier and leave
    // the pages on disk.
    std::filesystem::remove_all(dir);
    return 0;
}

// The JPEG crop layer against ImageMagick on synthetic pages (dark background, a white document at a
// known box): the window error of the edge finder (median and P95 over 30 pages, the worst edge of each
// page in pixels) against `convert -fuzz 15% -trim`; seconds per A4 300 dpi gray page handed in as
// 128-line JFIF strips and cut strip by strip, against `djpeg | convert -fuzz 15% -trim | cjpeg`; and the
// peak resident memory of a 44-inch page, ours against ImageMagick's (GNU time -v).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "JpegTestSupport.h"
#include "RatioReporter.h"
#include "SynthPage.h"
#include "core/Memory.h"
#include "include/Lumetra.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGLMJpegCrop.h"

namespace {

using jpegtest::Bytes;
using jpegtest::Image;

// Scratch folder for the files exchanged with the outside programs. main sets it before the first
// page is encoded or trimmed; the child run of the memory measurement gets its folder as an
// argument instead.
std::string g_folder;

// Render and MagickWindow compute right and bottom as the start plus the size, so these lie one
// past the last pixel of the document.
struct Box {
    int left, top, right, bottom;
};

// A gray page of `dpi` with a document of w x h inches at (x, y) inches; the box in pixels.
Image Render(int dpi, double pageW, double pageH, double x, double y, double w, double h, int seed,
             Box* box) {
    char size[64], doc[64], offset[64], dpiWord[32], seedWord[32];
    snprintf(size, sizeof size, "size=%.4fx%.4f", pageW, pageH);
    snprintf(doc, sizeof doc, "doc=%.4fx%.4f", w, h);
    snprintf(offset, sizeof offset, "offset=%.4fx%.4f", x, y);
    snprintf(dpiWord, sizeof dpiWord, "dpi=%d", dpi);
    snprintf(seedWord, sizeof seedWord, "seed=%d", seed);
    auto page = synth::Page::FromKeywords(
        {dpiWord, size, "background=20", "noise=3", "paper=235", doc, offset, "text=latin", seedWord});
    // The picture takes its size from the page that was generated and not from inches times dpi,
    // so the buffer fits whatever rounding the generator used.
    const synth::Geometry& g = page->geometry();
    Image image{static_cast<int>(g.width), static_cast<int>(g.height), 1, {}};
    image.pixels.resize(page->BytesPerRow() * g.height);
    page->ReadRows(g.height, image.pixels.data());
    // The truth is worked out from the inches and not measured in the picture: x = 0.15 and w =
    // 8.27 at 200 dpi give a left edge of 30 and a right edge of 1684. Callers that do not need
    // the box pass null.
    if (box != nullptr) {
        *box = {static_cast<int>(std::lround(x * dpi)), static_cast<int>(std::lround(y * dpi)),
                static_cast<int>(std::lround((x + w) * dpi)), static_cast<int>(std::lround((y + h) * dpi))};
    }
    return image;
}

// 128-line JFIF strips of a page, with its resolution in the JFIF segment.
std::vector<Bytes> Strips(const Image& page, int dpi) {
    std::vector<Bytes> strips;
    // The last strip holds the rows that are left: 3507 rows make 27 full strips and one of 51.
    // Each strip is a complete JPEG of its own.
    for (int y = 0; y < page.height; y += 128) {
        Bytes s = jpegtest::Cjpeg(jpegtest::Rows(page, y, std::min(128, page.height - y)), {"-quality", "85"},
                                  g_folder);
        // The resolution is patched into the finished file, so it has to come after the encoding.
        jpegtest::SetDensity(&s, dpi);
        strips.push_back(std::move(s));
    }
    return strips;
}

// The window that the edge finder gives a raw page.
Box OurWindow(const Image& page, int dpi) {
    // Registers the raw page under a fresh image id and asks for one cut strip. The strip is
    // thrown away; the call is made for the window that it leaves in the record.
    uint8_t id = 0;
    long status = 0;
    jpgLMAssignedImageId(&id, &status);
    jpgLMSetInput(&id, 0, 0, 0, 0, 0, 0, page.pixels.data(), 0, 8, 0, page.width, page.height, page.width,
                  dpi, dpi, &status);
    JpgCropRecord* r = jpgCropRecordOf(id);
    void* out = nullptr;
    unsigned long size = 0;
    long lines = 0, w = 0, h = 0, bpl = 0;
    JPGHVJpegCropStrip(1, 1, 0, r, 0, 0, 0, &out, &size, 0, &lines, &w, &h, &bpl, &status);
    FreeMemory(out);
    // The edges are copied before jpgLMReset is called for the id, so the result does not depend
    // on the record after that.
    const Box box{r->left, r->top, r->right, r->bottom};
    jpgLMReset(&id, 0);
    return box;
}

// The box that ImageMagick's trim finds.
Box MagickWindow(const Image& page) {
    const std::string in = g_folder + "/trim.pgm", out = g_folder + "/trim.txt";
    jpegtest::WritePnm(in, page);
    // The format %@ makes ImageMagick print the box that trim would keep, as WxH+X+Y, without
    // writing a picture. The text 1654x2338+30+30 becomes the box 30, 30, 1684, 2368.
    jpegtest::RunProgram({"convert", in, "-fuzz", "15%", "-format", "%@", "info:"}, out);
    FILE* f = fopen(out.c_str(), "r");
    int w = 0, h = 0, x = 0, y = 0;
    if (f != nullptr) {
        // If the output does not parse, all four numbers go back to 0. The page then stays in the
        // statistics with a large error and is not dropped.
        if (fscanf(f, "%dx%d+%d+%d", &w, &h, &x, &y) != 4) w = h = x = y = 0;
        fclose(f);
    }
    return {x, y, x + w, y + h};
}

// Edges that are off by 1, 0, 3 and 2 pixels give 3. The sign is lost, so cutting into the
// document counts the same as leaving background around it.
int WorstEdge(const Box& a, const Box& truth) {
    return std::max({std::abs(a.left - truth.left), std::abs(a.top - truth.top),
                     std::abs(a.right - truth.right), std::abs(a.bottom - truth.bottom)});
}

// Nearest rank: for 30 values, 0.5 gives index 14 and 0.95 gives ceil(28.5) - 1 = 28. It needs p
// above 0 and at least one value.
double Percentile(std::vector<int> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t at = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(at, v.size() - 1)];
}

void WindowErrors() {
    std::vector<int> ours, magick;
    for (int k = 0; k < 30; ++k) {
        // Resolution, paper size and the two offsets repeat after 3, 2, 7 and 5 pages. These
        // periods share no factor, so no two of the 30 pages have the same combination. For k = 1
        // it is 300 dpi and 5.83 x 8.27 inches at (0.20, 0.19).
        const int dpi = k % 3 == 0 ? 200 : (k % 3 == 1 ? 300 : 400);
        const bool a4 = k % 2 == 0;
        const double w = a4 ? 8.27 : 5.83, h = a4 ? 11.69 : 8.27;
        const double x = 0.15 + 0.05 * (k % 7), y = 0.15 + 0.04 * (k % 5);
        Box truth{};
        // The page is 0.9 inch larger than the document both ways. With x up to 0.45 and y up to
        // 0.31, background remains on all four sides, so there is an edge to find on each.
        const Image page = Render(dpi, w + 0.9, h + 0.9, x, y, w, h, k + 1, &truth);
        ours.push_back(WorstEdge(OurWindow(page, dpi), truth));
        magick.push_back(WorstEdge(MagickWindow(page), truth));
    }
    printf(
        "window error over 30 pages (worst edge, pixels): ours median %.0f, P95 %.0f; "
        "ImageMagick -fuzz 15%% -trim median %.0f, P95 %.0f\n",
        Percentile(ours, 0.5), Percentile(ours, 0.95), Percentile(magick, 0.5), Percentile(magick, 0.95));
}

// The timed functions take no input of their own, so main prepares the page here before the run:
// as strips for JpegCrop and as one file for the pipeline. The encoding thus stays out of both
// times.
std::vector<Bytes> g_a4;
std::string g_a4File;

// One page through JpegCrop: strips in, cut strip by strip, JFIF out. The output lines.
long CropPage(const std::vector<Bytes>& strips, int dpi, int width) {
    // One NIDATA goes through all the calls for a page. It gives the width and the resolution but
    // no number of lines.
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.CurPages = 1;
    ni.InImage.ScanMode = 0x80 | LM_MODE_GRAY;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    ni.OutImage.OutMode = LM_MODE_GRAY;
    ni.OutImage.AutoCrop = 1;
    ni.OutImage.Gray.Compression = 2;
    ni.OutImage.Gray.JPEGQuality = 0x1B;
    long status = 0;
    for (const Bytes& s : strips) {
        // Feeding phase: input without an output pointer, in page order. A nonzero return ends the
        // page with -1.
        if (JpegCrop(const_cast<uint8_t*>(s.data()), nullptr, &ni, nullptr, &status, s.size(), nullptr) != 0)
            return -1;
    }
    long total = 0;
    do {
        void* out = nullptr;
        unsigned long size = 0;
        long lines = 0;
        // Fetching phase: no input, one output strip per call, repeated while the status says that
        // more are waiting. The caller owns each strip and frees it, so the output does not pile
        // up in memory.
        if (JpegCrop(nullptr, &out, &ni, &size, &status, 0, &lines) != 0) return -1;
        FreeMemory(out);
        total += lines;
    } while (status == SS_MORESTRIPS);
    return total;
}

void Ours(benchmark::State& state) {
    for (auto _ : state) {
        // Below 1 covers both the -1 of a failed call and a crop that delivered no lines.
        if (CropPage(g_a4, 300, 2480) < 1) state.SkipWithError("crop failed");
    }
}

void Magick(benchmark::State& state) {
    // Three programs joined by pipes, so the time includes starting them and reading the file. The
    // +repage drops the offset that trim remembers, so the cropped picture stands on its own
    // canvas.
    const std::string command = "djpeg '" + g_a4File +
                                "' | convert - -fuzz 15% -trim +repage pnm:- | cjpeg -quality 85 > '" +
                                g_folder + "/trimmed.jpg'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("pipeline failed");
    }
}

// Peak resident kilobytes of a command under GNU time -v, or -1.
long PeakKilobytes(const std::vector<std::string>& argv) {
    const std::string report = g_folder + "/time.txt";
    std::string command = std::string(GNU_TIME_PROGRAM) + " -v -o '" + report + "'";
    for (const std::string& a : argv) command += " '" + a + "'";
    command += " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    FILE* f = fopen(report.c_str(), "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f) != nullptr) {
        const char* key = strstr(line, "Maximum resident set size (kbytes):");
        if (key != nullptr) kb = atol(key + strlen("Maximum resident set size (kbytes):"));
    }
    fclose(f);
    return kb;
}

// The child run of the memory measurement: crops the strips in FOLDER (strip-0000.jpg ...).
int CropFolder(const std::string& folder, int width) {
    std::vector<Bytes> strips;
    for (int k = 0;; ++k) {
        char name[32];
        snprintf(name, sizeof name, "/strip-%04d.jpg", k);
        // Numbering starts at 0 and the first missing name ends the list, so the strips must be
        // written without gaps.
        if (access((folder + name).c_str(), R_OK) != 0) break;
        strips.push_back(jpegtest::ReadBytes(folder + name));
    }
    return CropPage(strips, 300, width) > 0 ? 0 : 1;
}

void PeakMemory(const char* self) {
    Box truth{};
    // 44 inches at 300 dpi are 13,200 rows, which make 104 strips. The child run assumes the same
    // 300 dpi.
    const Image page = Render(300, 8.5, 44, 0.3, 0.4, 8.0, 43.0, 44, &truth);
    const std::vector<Bytes> strips = Strips(page, 300);
    for (size_t k = 0; k < strips.size(); ++k) {
        char name[32];
        snprintf(name, sizeof name, "/strip-%04zu.jpg", k);
        jpegtest::WriteBytes(g_folder + name, strips[k]);
    }
    const Bytes whole = jpegtest::Cjpeg(page, {"-quality", "85"}, g_folder);
    const std::string wholeFile = g_folder + "/long.jpg";
    jpegtest::WriteBytes(wholeFile, whole);
    // Starts this same program again with the arguments that main recognises as the child run. The
    // width goes along because CropPage needs it and the child does not read it from the strips.
    const long ours = PeakKilobytes({self, "--crop-folder", g_folder, std::to_string(page.width)});
    const long magick =
        PeakKilobytes({"convert", wholeFile, "-fuzz", "15%", "-trim", g_folder + "/long-out.jpg"});
    printf("peak memory of a 44-inch page (%dx%d gray): ours %ld KiB, ImageMagick %ld KiB\n", page.width,
           page.height, ours, magick);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come first: the child has to crop and leave without making a scratch folder or running
    // the benchmarks.
    if (argc == 4 && std::string(argv[1]) == "--crop-folder") return CropFolder(argv[2], atoi(argv[3]));
    // A writable array, since mkdtemp replaces the X characters in place with the name that it
    // created.
    char folder[] = "/tmp/jpeg-crop-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    g_folder = folder;
    WindowErrors();
    const Image a4 = Render(300, 8.27, 11.69, 0.4, 0.5, 5.83, 8.27, 7, nullptr);
    g_a4 = Strips(a4, 300);
    g_a4File = g_folder + "/a4.jpg";
    jpegtest::WriteBytes(g_a4File, jpegtest::Cjpeg(a4, {"-quality", "85"}, g_folder));
    for (benchmark::internal::Benchmark* b : {benchmark::RegisterBenchmark("ours/strip-by-strip", Ours),
                                              benchmark::RegisterBenchmark("imagemagick/pipeline", Magick)}) {
        b->Unit(benchmark::kMillisecond)
            ->Repetitions(3)
            ->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The benchmarks are registered in milliseconds, so dividing by 1000 gives seconds.
    printf("seconds per A4 300 dpi page: ours %.3f, djpeg | convert -trim | cjpeg %.3f\n",
           reporter.Time("ours/strip-by-strip") / 1000, reporter.Time("imagemagick/pipeline") / 1000);
    PeakMemory(argv[0]);
    benchmark::Shutdown();
    // Comes last, because the benchmarks and PeakMemory still read and write files in the folder.
    std::system(("rm -rf '" + g_folder + "'").c_str());
    return 0;
}

// Pages per second of a generated A4 300 dpi page (2480 x 3508) through the driver's C24ToG8,
// BiLinearScale (to 200 dpi), CutImage + BiLinearScale and G8ToErrorDiffusion stages (blocks of 64
// lines), and through the backend's AlterImageResolution (to 200 dpi) and diffusion (DoHalftone),
// against the outside tools in the same run: vips colourspace b-w and vips resize --kernel linear (in
// this process, on one thread and on its thread pool, and as commands), ImageMagick -resize (default
// filter and Triangle) and pamditherbw -fs. The commands run on one thread and include process start
// and PNM read and write; each has a copy command of the same tool beside it to tell that part. Ratios
// are the tool's time over ours (above 1: ours is faster), from the fastest of three repetitions.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "ContactSensor.h"
#include "PixelOps.h"
#include "Pnm.h"
#include "RatioReporter.h"
#include "StageBench.h"
#include "driver-classic/pipeline/ClassicImageProcess.h"

namespace {

using namespace stagebench;

const char* const kKeywords =
    "dpi=300 size=a4 background=20 doc=a4 offset=0.1x0.1 angle=1.5 marks=1 text=latin lines=40 "
    "photo=1x6,3x2.5 sines=4.5x6,3x2.5 seed=4";

struct Pages {
    Bytes colour;  // 24 bits
    Bytes gray;    // 8 bits
    std::string dir, ppm, pgm;
};
Pages* g_pages = nullptr;

// The colour page as the classic contact-image sensor sends it at 300 dpi: whole sensor lines of four
// interleaved sections with dead pixels, in the default section order.
struct SensorPage {
    vscan::SensorLayout layout;
    Bytes lines;
    Bytes output;  // of the classic chain's last run
};
SensorPage* g_sensor = nullptr;

void MakeSensorPage(SensorPage* s) {
    s->layout = vscan::SensorLayoutOf(vscan::Bytes(165, 0), 300);
    const uint32_t sensor = s->layout.sensorPixels, usable = s->layout.PagePixels();
    s->lines.assign(size_t{sensor} * 3 * kSrcH, 0);
    Bytes line(size_t{usable} * 3, 0);
    for (uint32_t y = 0; y < kSrcH; ++y) {
        std::memcpy(line.data(), g_pages->colour.data() + size_t{y} * kSrcW * 3, size_t{kSrcW} * 3);
        vscan::SensorLine(s->layout, 3, false, line.data(), s->lines.data() + size_t{y} * sensor * 3);
    }
}

// The classic chain of a contact-image-sensor colour job asked at 200 dpi: the sensor's sections
// packed back (ModelCIRgbCisPack), then 2480 to 1653 pixels (BiLinearScale), on the classic table.
void ContactSensorChain(benchmark::State& state) {
    CImageProcess_Parameter_ModelCIRgbCisPack pack{};
    pack.dwPixelsPerSection = g_sensor->layout.Section();
    pack.dwBytesPerPixel = 3;
    pack.dwPixels = kSrcW;
    std::memcpy(&pack.bCutSection0Left, g_sensor->layout.dead, 8);
    std::memcpy(pack.bSectionOrder, g_sensor->layout.order, 4);
    CImageProcess_Parameter_Scale scale = BilinearTo200(24);
    const std::vector<CImageProcess_InitializeParameter> entries = {{kStageModelCIRgbCisPack, &pack},
                                                                    {kStageBiLinearScale, &scale}};
    const size_t block = size_t{g_sensor->layout.sensorPixels} * 3 * kBlockLines;
    for (auto _ : state) {
        classic::ImageProcess chain;
        if (!chain.Initialize(static_cast<uint32_t>(entries.size()), entries.data())) {
            state.SkipWithError("classic chain refused");
            break;
        }
        g_sensor->output.clear();
        for (size_t at = 0; at < g_sensor->lines.size(); at += block) {
            const size_t n = std::min(block, g_sensor->lines.size() - at);
            uint8_t* out = nullptr;
            uint32_t size = 0;
            if (!chain.Process(g_sensor->lines.data() + at, static_cast<uint32_t>(n), &out, &size)) {
                state.SkipWithError("classic chain failed");
                break;
            }
            g_sensor->output.insert(g_sensor->output.end(), out, out + size);
        }
    }
}

void C24ToG8(benchmark::State& state) {
    CImageProcess_Parameter_ColorToGray r{kSrcW, 0.212671, 0.71516, 0.072169, 0};
    for (auto _ : state) {
        if (!RunChain({{kStageC24ToG8, &r}}, g_pages->colour, size_t{kSrcW} * 3, nullptr))
            state.SkipWithError("C24ToG8 failed");
    }
}

void BiLinearScale(benchmark::State& state) {
    for (auto _ : state) {
        if (!Bilinear(g_pages->colour, 24, nullptr)) state.SkipWithError("BiLinearScale failed");
    }
}

// The chain a job with a cut and a scale would run: two pixels cut at the right, then 2478 to 1653 pixels.
void CutAndScale(benchmark::State& state) {
    CImageProcess_Parameter_CutImage cut{1, 0, kSrcW, 0, 2, 0};
    CImageProcess_Parameter_Scale scale = BilinearTo200(24);
    scale.dwSrcWidth = kSrcW - 2;
    for (auto _ : state) {
        if (!RunChain({{kStageCutImage, &cut}, {kStageBiLinearScale, &scale}}, g_pages->colour,
                      size_t{kSrcW} * 3, nullptr))
            state.SkipWithError("CutImage + BiLinearScale failed");
    }
}

void G8ToErrorDiffusion(benchmark::State& state) {
    CImageProcess_Parameter_Pixel r{kSrcW};
    for (auto _ : state) {
        if (!RunChain({{kStageG8ToErrorDiffusion, &r}}, g_pages->gray, kSrcW, nullptr))
            state.SkipWithError("G8ToErrorDiffusion failed");
    }
}

void AlterResolution(benchmark::State& state) {
    Bytes work;
    for (auto _ : state) {
        if (!AlterTo200(g_pages->colour, 24, &work)) state.SkipWithError("AlterImageResolution failed");
        benchmark::DoNotOptimize(work.data());
    }
}

// The backend diffuses in place: each page starts from a fresh copy, outside the timing.
void BackendDiffusion(benchmark::State& state) {
    Bytes image(g_pages->gray.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data(), g_pages->gray.data(), image.size());
        state.ResumeTiming();
        Image_Info info{kSrcW, kSrcH, kSrcW, 8, 300};
        if (DoHalftone(image.data(), 16, &info) != 0) state.SkipWithError("DoHalftone failed");
        benchmark::DoNotOptimize(image.data());
    }
}

// vips on the colour page in memory, with `threads` workers (0: its pool); the result is written to
// memory so that it is computed.
void VipsBlackWhite(benchmark::State& state, int threads) {
    vips_concurrency_set(threads);
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(g_pages->colour.data(), g_pages->colour.size(), kSrcW,
                                                   kSrcH, 3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        if (in == nullptr || vips_colourspace(in, &out, VIPS_INTERPRETATION_B_W, nullptr) != 0) {
            state.SkipWithError(vips_error_buffer());
            if (in != nullptr) g_object_unref(in);
            break;
        }
        size_t size = 0;
        g_free(vips_image_write_to_memory(out, &size));
        g_object_unref(out);
        g_object_unref(in);
    }
}

void VipsResize(benchmark::State& state, int threads) {
    vips_concurrency_set(threads);
    for (auto _ : state) {
        if (!VipsLinear(g_pages->colour, nullptr)) {
            state.SkipWithError("vips resize failed");
            break;
        }
    }
}

void Command(benchmark::State& state, const std::string& command) {
    for (auto _ : state) RunCommand(command);
}

std::string Out(const char* name) {
    return g_pages->dir + "/" + name;
}

struct Bench {
    std::string name;
    std::function<void(benchmark::State&)> run;
    bool command;
};

// The benchmarks; a command whose tool was not found is left out, named in `missing`.
std::vector<Bench> Benches(std::vector<std::string>* missing) {
    const std::string vips = VIPS, convert = IMAGEMAGICK_CONVERT, dither = PAMDITHERBW, pam = PAMTOPNM;
    const std::string ppm = g_pages->ppm, pgm = g_pages->pgm;
    const std::string scale = std::to_string(double(kDstW) / kSrcW) + " --vscale " +
                              std::to_string(double(kDstH) / kSrcH) + " --kernel linear";
    const std::string geometry = std::to_string(kDstW) + "x" + std::to_string(kDstH) + "!";
    std::vector<Bench> all = {
        {"driver/C24ToG8", C24ToG8, false},
        {"driver/BiLinearScale", BiLinearScale, false},
        {"driver/CutImage+BiLinearScale", CutAndScale, false},
        {"driver/G8ToErrorDiffusion", G8ToErrorDiffusion, false},
        {"classic/ContactSensorChain", ContactSensorChain, false},
        {"backend/AlterImageResolution", AlterResolution, false},
        {"backend/DoHalftone-diffusion", BackendDiffusion, false},
        {"vips/colourspace-b-w/1-thread", [](benchmark::State& s) { VipsBlackWhite(s, 1); }, false},
        {"vips/colourspace-b-w/pool", [](benchmark::State& s) { VipsBlackWhite(s, 0); }, false},
        {"vips/resize-linear/1-thread", [](benchmark::State& s) { VipsResize(s, 1); }, false},
        {"vips/resize-linear/pool", [](benchmark::State& s) { VipsResize(s, 0); }, false},
    };
    auto command = [&](const std::string& tool, const char* name, const std::string& line) {
        if (tool.empty())
            missing->push_back(name);
        else
            all.push_back({name, [line](benchmark::State& s) { Command(s, line); }, true});
    };
    const std::string vips1 = vips + " --vips-concurrency=1 ";
    command(vips, "vips/colourspace-b-w/command",
            vips1 + "colourspace " + ppm + " " + Out("bw.pgm") + " b-w");
    command(vips, "vips/resize-linear/command",
            vips1 + "resize " + ppm + " " + Out("vips.ppm") + " " + scale);
    command(vips, "vips/copy/command", vips1 + "copy " + ppm + " " + Out("copy.ppm"));
    const std::string convert1 = convert + " -limit thread 1 " + ppm;
    command(convert, "imagemagick/resize/command", convert1 + " -resize " + geometry + " " + Out("im.ppm"));
    command(convert, "imagemagick/resize-triangle/command",
            convert1 + " -filter Triangle -resize " + geometry + " " + Out("im.ppm"));
    command(convert, "imagemagick/copy/command", convert1 + " " + Out("copy.ppm"));
    command(dither, "netpbm/pamditherbw-fs/command", dither + " -quiet -fs " + pgm + " > " + Out("fs.pbm"));
    command(pam, "netpbm/pamtopnm/command", pam + " -quiet " + pgm + " > " + Out("copy.pgm"));
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = Start(argv[0], "stages-bench");
    if (folder.empty()) return 1;
    Pages pages;
    pages.dir = folder;
    pages.ppm = pages.dir + "/page.ppm";
    pages.pgm = pages.dir + "/page.pgm";
    pages.colour = Render(kKeywords, 300, kSrcW, kSrcH, synth::Mode::Rgb8);
    pages.gray = Render(kKeywords, 300, kSrcW, kSrcH, synth::Mode::Gray8);
    if (!WritePnm(pages.ppm, PnmImage{'6', kSrcW, kSrcH, pages.colour}) ||
        !WritePnm(pages.pgm, PnmImage{'5', kSrcW, kSrcH, pages.gray})) {
        std::fprintf(stderr, "cannot write the pages into %s\n", folder.c_str());
        return 1;
    }
    g_pages = &pages;
    SensorPage sensor;
    MakeSensorPage(&sensor);
    g_sensor = &sensor;

    // The machine may be shared: the ratios use the fastest of three repetitions.
    std::vector<std::string> missing;
    const std::vector<Bench> benches = Benches(&missing);
    for (const std::string& name : missing) std::printf("left out, its tool is missing: %s\n", name.c_str());
    for (const Bench& b : benches) {
        benchmark::internal::Benchmark* r = benchmark::RegisterBenchmark(b.name.c_str(), b.run);
        r->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3)
            ->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly(true);
        if (b.command) r->Iterations(2);
    }
    benchmark::Initialize(&argc, argv);
    std::printf("A4 300 dpi page %ux%u from the generator (%s); to 200 dpi: %ux%u\n", kSrcW, kSrcH, kKeywords,
                kDstW, kDstH);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto line = [&](const char* what, const std::string& name, const std::string& against,
                    const std::string& baseline = "") {
        const double ours = reporter.Time(against), tool = reporter.Time(name);
        if (ours <= 0 || tool <= 0) return;
        std::printf("  %-38s %9.2f ms %7.2f pages/s   ratio %6.2f", what, tool, 1000 / tool, tool / ours);
        const double copy = baseline.empty() ? 0 : reporter.Time(baseline);
        if (copy > 0) std::printf("   less its copy (%.1f ms): %.2f", copy, (tool - copy) / ours);
        std::printf("\n");
    };
    auto ours = [&](const std::string& name) {
        const double t = reporter.Time(name);
        if (t > 0) std::printf("%-40s %9.2f ms %7.2f pages/s\n", name.c_str(), t, 1000 / t);
    };
    std::printf("\nFastest of three repetitions; ratios: the tool's time over ours\n");
    ours("driver/C24ToG8");
    line("vips colourspace b-w, 1 thread", "vips/colourspace-b-w/1-thread", "driver/C24ToG8");
    line("vips colourspace b-w, thread pool", "vips/colourspace-b-w/pool", "driver/C24ToG8");
    line("vips colourspace b-w, command", "vips/colourspace-b-w/command", "driver/C24ToG8",
         "vips/copy/command");
    for (const char* scaler : {"driver/BiLinearScale", "backend/AlterImageResolution"}) {
        ours(scaler);
        line("vips resize linear, 1 thread", "vips/resize-linear/1-thread", scaler);
        line("vips resize linear, thread pool", "vips/resize-linear/pool", scaler);
        line("vips resize linear, command", "vips/resize-linear/command", scaler, "vips/copy/command");
        line("ImageMagick -resize, command", "imagemagick/resize/command", scaler,
             "imagemagick/copy/command");
        line("ImageMagick Triangle -resize, command", "imagemagick/resize-triangle/command", scaler,
             "imagemagick/copy/command");
    }
    // The classic contact-image-sensor chain (packing and scale): MPix/s of the sensor page, its time
    // against ImageMagick's resize of the same page, and PSNR against that resize.
    ours("classic/ContactSensorChain");
    if (const double t = reporter.Time("classic/ContactSensorChain"); t > 0)
        std::printf("  %.1f MPix/s of the page\n", double(kSrcW) * kSrcH / 1e6 / (t / 1000));
    line("ImageMagick -resize, command", "imagemagick/resize/command", "classic/ContactSensorChain",
         "imagemagick/copy/command");
    {
        RunCommand(std::string(IMAGEMAGICK_CONVERT) + " " + g_pages->ppm + " -resize " +
                   std::to_string(kDstW) + "x" + std::to_string(kDstH) + "! " + Out("im-classic.ppm"));
        PnmImage read;
        const Bytes im = ReadPnm(Out("im-classic.ppm"), &read) ? read.data : Bytes{};
        if (!im.empty() && im.size() == sensor.output.size())
            std::printf("  PSNR against ImageMagick -resize: %.2f dB\n", Psnr(sensor.output, im));
        else
            std::printf("  PSNR against ImageMagick -resize: no comparable page (%zu and %zu bytes)\n",
                        sensor.output.size(), im.size());
    }
    ours("driver/CutImage+BiLinearScale");
    if (reporter.Time("driver/BiLinearScale") > 0 && reporter.Time("driver/CutImage+BiLinearScale") > 0)
        std::printf("  time over BiLinearScale alone: %.2f\n",
                    reporter.Time("driver/CutImage+BiLinearScale") / reporter.Time("driver/BiLinearScale"));
    for (const char* diffusion : {"driver/G8ToErrorDiffusion", "backend/DoHalftone-diffusion"}) {
        ours(diffusion);
        line("pamditherbw -fs, command", "netpbm/pamditherbw-fs/command", diffusion,
             "netpbm/pamtopnm/command");
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    vips_shutdown();
    return missing.empty() ? 0 : 1;
}

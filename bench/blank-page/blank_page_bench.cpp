// 200 A5 pages at 200 dpi from synth-page, half blank (paper 225 to 250, noise, shading, JPEG round trips),
// half with little content (a word, a signature, a page number, a pencil line, a stamp, text lines).
// Blank-page decision at threshold 50 against the ImageMagick deviation of the half-size gray page, with the
// cut that drops no content page; G4 coding of the pages thresholded at 128 against libtiff's G4 coder
// (pages per second) and tiffcp -c g4 (bytes).
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "blankpage/BPstatistics.h"
#include "core/Memory.h"
#include "include/Lumetra.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Page {
    std::string path;
    bool blank;
    std::string what;
    int width = 0, height = 0;
    std::vector<uint8_t> gray;
};

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool ReadPgm(Page* p) {
    FILE* f = fopen(p->path.c_str(), "rb");
    if (f == nullptr) return false;
    int maxval = 0;
    const bool ok = fscanf(f, "P5 %d %d %d", &p->width, &p->height, &maxval) == 3 && fgetc(f) != EOF;
    p->gray.resize(size_t(p->width) * size_t(p->height));
    const bool read = ok && fread(p->gray.data(), 1, p->gray.size(), f) == p->gray.size();
    fclose(f);
    return read && maxval == 255;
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

std::vector<uint8_t> Threshold(const Page& p, uint32_t* rowBytes) {
    *rowBytes = static_cast<uint32_t>((p.width + 7) / 8);
    std::vector<uint8_t> bw(size_t(*rowBytes) * p.height, 0);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.gray[size_t(y) * p.width + x] >= 128) bw[size_t(y) * *rowBytes + x / 8] |= 0x80 >> (x % 8);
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

}  // namespace

int main() {
    TIFFSetWarningHandler(nullptr);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "blank-page-bench";
    std::filesystem::create_directories(dir);
    const char* contents[] = {"text=latin lines=1 margin=2.5 ink=40",
                              "signature=1",
                              "text=latin lines=0 number=4 ink=40",
                              "pencil=1",
                              "stamp=1",
                              "text=latin lines=6 ink=40"};
    std::mt19937 gen(2027);
    std::vector<Page> pages;
    for (int i = 0; i < 200; ++i) {
        Page p;
        p.blank = i % 2 == 0;
        const int paper = 225 + int(gen() % 26);
        std::string kw = "background=20 doc=148mmx210mm offset=0x0 paper=" + std::to_string(paper) +
                         " papernoise=" + std::to_string(1 + gen() % 3) + " seed=" + std::to_string(i + 1);
        if (gen() % 3 == 0)
            kw += " shade=" + std::to_string(paper - 4) + "," + std::to_string(std::min(255, paper + 4));
        if (gen() % 4 == 0) kw += " jpeg=75";
        p.what = p.blank ? "blank" : contents[(i / 2) % 6];
        if (!p.blank) kw += std::string(" ") + contents[(i / 2) % 6];
        p.path = (dir / ("p" + std::to_string(i) + ".pgm")).string();
        const std::string cmd = std::string(SYNTH_PAGE) + " " + kw +
                                " --dpi 200 --size a5 --mode gray8 --out " + p.path + " --truth " + p.path +
                                ".json >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0 || !ReadPgm(&p)) {
            fprintf(stderr, "synth-page failed: %s\n", cmd.c_str());
            return 1;
        }
        pages.push_back(std::move(p));
    }

    // Ours, threshold 50.
    int ourMisses = 0, ourDropped = 0;
    std::vector<int> droppedKinds(6, 0);
    const auto t0 = Clock::now();
    for (size_t i = 0; i < pages.size(); ++i) {
        Page& p = pages[i];
        NIDATA ni{};
        ni.InImage.ScanMode = LM_MODE_GRAY;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.Pixel = uint32_t(p.width);
        ni.InImage.Line = uint32_t(p.height);
        ni.InImage.BytesPerLine = uint32_t(p.width);
        ni.InImage.XRes = ni.InImage.YRes = 200;
        ni.InImage.BackgroundColor = 0;
        ni.OutImage.BlankThreshold = 50;
        long status = 0;
        BlankPageDetection(p.gray.data(), nullptr, &ni, nullptr, &status);
        const bool blank = status == SS_BLANKPAGE;
        if (p.blank && !blank) ++ourMisses;
        if (!p.blank && blank) {
            ++ourDropped;
            ++droppedKinds[(i / 2) % 6];
        }
    }
    const double ourMs = Ms(t0, Clock::now()) / double(pages.size());

    // ImageMagick: the deviation of the half-size gray page; the cut is the lowest deviation of a content
    // page.
    std::vector<double> sd(pages.size());
    const auto t1 = Clock::now();
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string out = Run(std::string(IMAGEMAGICK_CONVERT) + " " + pages[i].path +
                                    " -colorspace gray -resize 50% -format '%[fx:standard_deviation]' info:");
        sd[i] = std::atof(out.c_str());
    }
    const double imMs = Ms(t1, Clock::now()) / double(pages.size());
    double cut = 1e9;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i].blank) cut = std::min(cut, sd[i]);
    }
    int imFound = 0, blanks = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i].blank) continue;
        ++blanks;
        if (sd[i] < cut) ++imFound;
    }

    // G4.
    double oursG4 = 0, tiffG4 = 0;
    uint64_t oursBytes = 0, tiffcpBytes = 0, libtiffBytes = 0;
    int mismatchedSizes = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        uint32_t rowBytes = 0;
        const std::vector<uint8_t> bw = Threshold(p, &rowBytes);
        const auto a = Clock::now();
        unsigned char* stream = nullptr;
        uint64_t n = 0, bits = 0;
        if (G4EncodePage(bw.data(), uint32_t(p.height), rowBytes, &stream, &n, &bits) != 0) return 1;
        oursG4 += Ms(a, Clock::now());
        FreeMemory(stream);
        oursBytes += n;
        const std::string g4 = (dir / "lib.tif").string();
        const auto b = Clock::now();
        libtiffBytes += LibtiffG4(bw, uint32_t(p.width), uint32_t(p.height), rowBytes, g4);
        tiffG4 += Ms(b, Clock::now());
        // tiffcp -c g4 of the uncompressed page.
        const std::string plain = (dir / "plain.tif").string(), packed = (dir / "packed.tif").string();
        TIFF* tif = TIFFOpen(plain.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
        TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(bw.data()), tmsize_t(rowBytes) * p.height);
        TIFFClose(tif);
        Run(std::string(TIFFCP) + " -c g4 -r " + std::to_string(p.height) + " " + plain + " " + packed +
            " 2>&1");
        const uint64_t cp = StripBytes(packed);
        tiffcpBytes += cp;
        if (cp == 0) ++mismatchedSizes;
    }

    printf("blank-page decision, 200 A5 pages at 200 dpi (%d blank):\n", blanks);
    printf(
        "  ours (threshold 50): %d of %d blanks found (%.1f %%), %d content pages dropped, %.1f ms per "
        "page\n",
        blanks - ourMisses, blanks, 100.0 * (blanks - ourMisses) / blanks, ourDropped, ourMs);
    printf("  content pages dropped by kind:");
    for (int k = 0; k < 6; ++k) printf(" [%s] %d", contents[k], droppedKinds[k]);
    printf("\n");
    printf(
        "  ImageMagick deviation cut %.5f (no content page dropped): %d of %d blanks found (%.1f %%), "
        "%.1f ms per page (a convert process per page)\n",
        cut, imFound, blanks, 100.0 * imFound / blanks, imMs);
    printf("G4 coding of the pages thresholded at 128:\n");
    printf("  ours %.1f pages/s, libtiff TIFFWriteEncodedStrip %.1f pages/s (with its file writing)\n",
           1000.0 * double(pages.size()) / oursG4, 1000.0 * double(pages.size()) / tiffG4);
    printf(
        "  bytes: ours %llu, tiffcp -c g4 strips %llu (ratio %.4f), libtiff files %llu; %d tiffcp failures\n",
        static_cast<unsigned long long>(oursBytes), static_cast<unsigned long long>(tiffcpBytes),
        double(oursBytes) / double(tiffcpBytes), static_cast<unsigned long long>(libtiffBytes),
        mismatchedSizes);
    std::filesystem::remove_all(dir);
    return 0;
}

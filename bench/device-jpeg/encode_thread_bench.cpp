// The JPEG encode thread's output for an A4 300 dpi page (2480 x 3508) against cjpeg at the same
// quality and sampling: the thread runs between hand-fed pipes as in a job (the caller's JPEG modes,
// strips of 128 lines, 1 MiB packets); cjpeg gets the same page as a PPM or PGM at -quality 72 (the
// thread's quality byte, low nibble 10) with the sampling the thread's stream has, and once more with the
// thread's own quantisation tables (-qtables, unscaled), which leaves the codecs' other differences.
// Reported: bytes and PSNR against the page (both decoded by libjpeg-turbo, accurate DCT, fancy
// upsampling), and their ratio and difference. Times are one run each (cjpeg's include its start and its
// files).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "EncodeThreadRig.h"
#include "JpegPage.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Mode {
    const char* name;
    uint32_t scanMode;
    int channels;
};

constexpr Mode kModes[] = {
    {"colour (mode 0x05000004)", 0x05000004, 3},
    {"colour (mode 0x03000004)", 0x03000004, 3},
    {"gray", 0x06000002, 1},
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The luma sampling of a stream's frame, as h x v.
std::string LumaSampling(const Bytes& stream) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), stream.size());
    jpeg_read_header(&d, TRUE);
    const std::string sampling =
        std::to_string(d.comp_info[0].h_samp_factor) + "x" + std::to_string(d.comp_info[0].v_samp_factor);
    jpeg_destroy_decompress(&d);
    return sampling;
}

Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

// The 8-bit quantisation tables of a stream's DQT segments as cjpeg's -qtables text: natural order,
// one table after the other; empty when there are none.
std::string QuantTables(const Bytes& stream) {
    static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::string text;
    for (size_t at = 2; at + 4 <= stream.size() && stream[at] == 0xFF && stream[at + 1] != 0xDA;) {
        const size_t length = static_cast<size_t>(stream[at + 2] << 8 | stream[at + 3]);
        if (stream[at + 1] == 0xDB) {
            for (size_t t = at + 4; t + 65 <= at + 2 + length && (stream[t] >> 4) == 0; t += 65) {
                int natural[64];
                for (int k = 0; k < 64; ++k) natural[kZigzag[k]] = stream[t + 1 + static_cast<size_t>(k)];
                for (int k = 0; k < 64; ++k) text += std::to_string(natural[k]) + (k % 8 == 7 ? "\n" : " ");
            }
        }
        at += 2 + length;
    }
    return text;
}

struct Encoded {
    size_t bytes;
    double psnr, seconds;
};

// cjpeg over the page file with `options`.
Encoded Cjpeg(const std::string& options, const std::string& pnm, const std::string& jpg, const Bytes& page,
              int channels) {
    const auto start = std::chrono::steady_clock::now();
    RunCommand("cjpeg " + options + " -outfile '" + jpg + "' '" + pnm + "'");
    const double seconds = Seconds(start);
    const Bytes stream = ReadFile(jpg);
    std::remove(jpg.c_str());
    return {stream.size(), StreamPsnr(stream, page, channels), seconds};
}

// The encode thread's stream of one page of `mode`.
Bytes EncodeThread(const Bytes& page, const Mode& mode) {
    const uint32_t row = kJpegPageWidth * static_cast<uint32_t>(mode.channels);
    encoderig::EncodeThreadRig rig(mode.scanMode, kJpegPageWidth, false, 1u << 20);
    if (!rig.Start() || !rig.FeedPage(page, row, 128, true)) return {};
    return encoderig::EncodeThreadRig::Data(encoderig::EncodeThreadRig::Sheet(rig.Out()));
}

}  // namespace

int main() {
    char folder[] = "/tmp/encode-thread-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    std::printf(
        "A4 300 dpi page %dx%d; cjpeg with the thread's sampling, at -quality 72 and with the thread's "
        "tables\n",
        kJpegPageWidth, kJpegPageHeight);
    int status = 0;
    for (const Mode& mode : kModes) {
        const Bytes page = RenderJpegPage(mode.channels);
        auto start = std::chrono::steady_clock::now();
        const Bytes ours = EncodeThread(page, mode);
        const double oursTime = Seconds(start);
        if (ours.size() < 4 || ours[0] != 0xFF || ours[1] != 0xD8) {
            std::printf("%s: the encode thread gave no JPEG stream\n", mode.name);
            status = 1;
            continue;
        }
        const std::string sampling = LumaSampling(ours);
        const double oursPsnr = StreamPsnr(ours, page, mode.channels);
        const std::string pnm = std::string(folder) + (mode.channels == 3 ? "/page.ppm" : "/page.pgm");
        const std::string jpg = std::string(folder) + "/cjpeg.jpg";
        if (FILE* f = std::fopen(pnm.c_str(), "wb")) {
            std::fprintf(f, "P%d\n%d %d\n255\n", mode.channels == 3 ? 6 : 5, kJpegPageWidth, kJpegPageHeight);
            std::fwrite(page.data(), 1, page.size(), f);
            std::fclose(f);
        }
        const std::string sample = mode.channels == 3 ? " -sample " + sampling : std::string();
        const std::string tables = std::string(folder) + "/tables.txt";
        if (FILE* f = std::fopen(tables.c_str(), "w")) {
            std::fputs(QuantTables(ours).c_str(), f);
            std::fclose(f);
        }
        const Encoded same = Cjpeg("-quality 72" + sample, pnm, jpg, page, mode.channels);
        const Encoded own = Cjpeg("-quality 50 -baseline -qtables '" + tables + "' -qslots 0,1,1" + sample,
                                  pnm, jpg, page, mode.channels);
        std::printf("%-26s sampling %s: encode thread %9zu bytes, %.2f dB, %.3f s\n", mode.name,
                    sampling.c_str(), ours.size(), oursPsnr, oursTime);
        for (const auto& [what, c] :
             {std::make_pair("cjpeg -quality 72", same), std::make_pair("cjpeg, its tables", own)}) {
            std::printf(
                "  %-18s %9zu bytes, %.2f dB, %.3f s; thread's size over cjpeg's %.3f, PSNR %+.2f dB\n", what,
                c.bytes, c.psnr, c.seconds, static_cast<double>(ours.size()) / static_cast<double>(c.bytes),
                oursPsnr - c.psnr);
        }
        std::remove(pnm.c_str());
        std::remove(tables.c_str());
    }
    rmdir(folder);
    return status;
}

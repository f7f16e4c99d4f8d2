// What the stage benchmarks share: generated A4 pages at 300 and 200 dpi, the driver's stage engine over a
// page in blocks of lines, the backend's resolution conversion, vips' linear resize of a page in memory, and
// PSNR.
#pragma once

#include <vips/vips.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Resolution.h"
#include "SynthPage.h"
#include "stages/CImageProcess.h"

namespace stagebench {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSrcW = 2480, kSrcH = 3508;  // A4 at 300 dpi
constexpr uint32_t kDstW = 1653, kDstH = 2338;  // at 200 dpi, as AlterImageResolution sizes it
constexpr uint32_t kBlockLines = 64;            // lines per block fed to the stage engine

inline std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The page of `keywords` rendered at `dpi` into width x height pixels.
inline Bytes Render(const std::string& keywords, double dpi, uint32_t width, uint32_t height,
                    synth::Mode mode) {
    std::unique_ptr<synth::Page> page =
        synth::Page::FromKeywords(Words(keywords), synth::Geometry{dpi, width, height, mode});
    Bytes pixels(page->BytesPerRow() * height);
    page->ReadRows(height, pixels.data());
    return pixels;
}

// Runs a chain of the driver's stages over `input` in blocks of kBlockLines lines; the blocks' outputs
// are gathered in `output` unless it is null. False when a stage fails.
inline bool RunChain(std::vector<CImageProcess_InitializeParameter> entries, const Bytes& input,
                     size_t lineBytes, Bytes* output) {
    CImageProcess chain;
    if (!chain.Initialize(static_cast<unsigned>(entries.size()), entries.data())) return false;
    if (output != nullptr) output->clear();
    const size_t block = lineBytes * kBlockLines;
    for (size_t at = 0; at < input.size(); at += block) {
        const size_t n = std::min(block, input.size() - at);
        unsigned char* out = nullptr;
        unsigned int size = 0;
        if (!chain.Process(const_cast<uint8_t*>(input.data() + at), static_cast<unsigned>(n), &out, &size))
            return false;
        if (output != nullptr) output->insert(output->end(), out, out + size);
    }
    return true;
}

// BiLinearScale of a page of `bits` bits a pixel from 300 to 200 dpi.
inline CImageProcess_Parameter_Scale BilinearTo200(uint32_t bits) {
    return CImageProcess_Parameter_Scale{kSrcW, kSrcH, kDstW, kDstH, {0, 0}, bits, 0};
}

inline bool Bilinear(const Bytes& page, uint32_t bits, Bytes* output) {
    CImageProcess_Parameter_Scale r = BilinearTo200(bits);
    return RunChain({{kStageBiLinearScale, &r}}, page, size_t{kSrcW} * bits / 8, output);
}

// The backend's conversion of a 300 dpi page to 200 dpi into `work` (which holds the source's size).
inline bool AlterTo200(const Bytes& page, uint32_t bits, Bytes* work) {
    work->resize(page.size());
    Image_Info info{kSrcW, kSrcH, kSrcW * bits / 8, static_cast<uint16_t>(bits), 300};
    if (AlterImageResolution(page.data(), work->data(), &info, 200) != SANE_STATUS_GOOD ||
        info.Width != kDstW || info.Height != kDstH)
        return false;
    work->resize(size_t{info.BytesPerLine} * info.Height);
    return true;
}

// vips' resize with the linear kernel of a colour page in memory to 200 dpi; the result goes to
// `output` unless it is null. False with vips' message on stderr.
inline bool VipsLinear(const Bytes& page, Bytes* output) {
    VipsImage* in = vips_image_new_from_memory(page.data(), page.size(), kSrcW, kSrcH, 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    bool done = in != nullptr && vips_resize(in, &out, double(kDstW) / kSrcW, "vscale", double(kDstH) / kSrcH,
                                             "kernel", VIPS_KERNEL_LINEAR, nullptr) == 0;
    size_t size = 0;
    void* pixels = done ? vips_image_write_to_memory(out, &size) : nullptr;
    done = pixels != nullptr && out->Xsize == int(kDstW) && out->Ysize == int(kDstH);
    if (done && output != nullptr)
        output->assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
    if (!done) fprintf(stderr, "vips resize: %s\n", vips_error_buffer());
    g_free(pixels);
    if (out != nullptr) g_object_unref(out);
    if (in != nullptr) g_object_unref(in);
    return done;
}

// Starts vips without its operation cache and makes a fresh folder /tmp/NAME-XXXXXX for the files of
// the outside tools; its path, or "" with the reason on stderr.
inline std::string Start(const char* argv0, const std::string& name) {
    if (VIPS_INIT(argv0) != 0) {
        fprintf(stderr, "vips: %s\n", vips_error_buffer());
        return "";
    }
    vips_cache_set_max(0);
    std::string folder = "/tmp/" + name + "-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return "";
    }
    return folder;
}

// PSNR in dB of two images of the same size.
inline double Psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

}  // namespace stagebench

// Runs library steps on page files for the checks against outside code:
//   kernel RADIUS                    the smooth kernel's taps (1/4096), one row a line
//   blur IN.pgm OUT.pgm RADIUS       LMFBlur_8u_C1, smooth kernel, strength 100
//   ycbcr IN.ppm OUT.ppm             fConvertRGBToYCbCr_8u_C3, order R, G, B
//   autothreshold IN.pgm DPI FLAG LEVEL   prints "result found threshold"
//   multistream IN.ppm DPI PLAIN.pbm CODED.g4   the black-and-white stream plain and G4-coded (Compression 2)
//   drop IN.ppm DPI gray|bw|g4 ADVDROP FILTER OUT [R,G,B ...]   AdvColorDrop2 (given colours for filter 4,
//   the
//                                    terminator added); OUT is a PGM, a PBM or the G4 data; prints the result
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Pnm.h"
#include "colour/BGP.h"
#include "filter/FFilter.h"
#include "include/Lumetra.h"

namespace {

// Returns the exit code 2 so that main can end with it directly; a failed load, library step or
// write exits with 1 instead.
int Usage() {
    std::fprintf(stderr, "usage: colour-tool kernel|blur|ycbcr|autothreshold|multistream|drop ...\n");
    return 2;
}

// kind is the PNM digit of the file: '5' for a gray page, '6' for a colour page. A readable file
// of another kind is refused like an unreadable one, so callers can rely on the sample layout they
// asked for.
bool Load(const char* path, char kind, PnmImage* image) {
    if (!ReadPnm(path, image) || image->kind != kind) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    return true;
}

// The block of a 24-bit page.
NIDATA PageBlock(const PnmImage& page, int dpi) {
    // Zeroes the whole block, so a field that neither this function nor its caller sets goes to
    // the library as 0.
    NIDATA ni{};
    ni.InImage.ScanMode = LM_MODE_RGB;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = static_cast<uint32_t>(page.width);
    ni.InImage.Line = static_cast<uint32_t>(page.height);
    // Rows are packed without padding: a page 100 samples wide has 300 bytes a line.
    ni.InImage.BytesPerLine = static_cast<uint32_t>(page.width * 3);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    return ni;
}

// The black-and-white stream of one MultiStream call, fetched.
bool Stream(const PnmImage& page, int dpi, uint8_t compression, std::vector<uint8_t>* out, uint32_t* width) {
    NIDATA ni = PageBlock(page, dpi);
    // The same block serves three calls, told apart by OutMode: 3 for the run itself, then 1 to
    // fetch the black-and-white image and 2 for the gray one.
    ni.OutImage.OutMode = 3;
    ni.OutImage.BW.Mode = 1;
    ni.OutImage.BW.Compression = compression;
    ni.OutImage.Gray.BackgroundLevel = 230;
    long status = 0;
    if (MultiStream(const_cast<uint8_t*>(page.data.data()), nullptr, &ni, nullptr, &status) != 0 ||
        status != 2)
        return false;
    ni.OutImage.OutMode = 1;
    void* block = nullptr;
    if (GetMultipleImage(nullptr, &block, &ni, nullptr, &status) != 0) return false;
    // The coded length is split over three bytes. High 1, median 2 and low 3 give 65536 + 512 + 3
    // = 66051 bytes.
    const uint64_t coded = (uint64_t{ni.OutImage.BW.G4SizeHighByte} << 16) |
                           (uint64_t{ni.OutImage.BW.G4SizeMedianByte} << 8) | ni.OutImage.BW.G4SizeLowByte;
    // A plain stream has no coded length, so its size comes from the output dimensions. The
    // division rounds down, so the result is exact for widths that are a multiple of 8: 1704
    // samples make 213 bytes a row.
    const uint64_t bytes =
        compression != 0 ? coded : uint64_t{ni.OutImage.ImageWidth / 8} * ni.OutImage.ImageHeight;
    // The bytes are copied out here because the block is freed just below.
    out->assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + bytes);
    *width = ni.OutImage.ImageWidth;
    FreeMemory(block);
    // The gray image is fetched only to be thrown away; the stream counts as good when this second
    // fetch also succeeds and leaves status at 0. block is cleared first so that a failed fetch
    // cannot leave the freed pointer to be freed again.
    ni.OutImage.OutMode = 2;
    block = nullptr;
    const long gray = GetMultipleImage(nullptr, &block, &ni, nullptr, &status);
    FreeMemory(block);
    return gray == 0 && status == 0;
}

// One AdvColorDrop2 call on a copy of the page; the output in *out (G4 data for "g4").
long Drop(const PnmImage& page, int dpi, const std::string& kind, int adv, int filter,
          const std::vector<uint8_t>& colours, PnmImage* out, std::vector<uint8_t>* coded) {
    NIDATA ni = PageBlock(page, dpi);
    // Any kind other than "gray" takes the black-and-white group, and only "g4" among those turns
    // on compression.
    const bool gray = kind == "gray";
    ni.OutImage.OutMode = gray ? 2 : 1;
    auto& group = ni.OutImage;
    (gray ? group.Gray.AdvDrop : group.BW.AdvDrop) = static_cast<uint8_t>(adv);
    (gray ? group.Gray.ColorFilter : group.BW.ColorFilter) = static_cast<uint8_t>(filter);
    // These levels go into both groups whatever the kind, while AdvDrop and ColorFilter are set
    // just in the group in use and stay 0 in the other.
    group.Gray.DropThreshold = group.BW.DropThreshold = 10;
    group.Gray.BackgroundLevel = 247;
    group.Gray.BackgroundColor = group.BW.BackgroundColor = 255;
    group.BW.Compression = kind == "g4" ? 2 : 0;
    void* dst = nullptr;
    long status = 0;
    const long r = AdvColorDrop2(const_cast<uint8_t*>(page.data.data()), &dst, &ni,
                                 const_cast<uint8_t*>(colours.data()), &status);
    // On failure out and coded keep what the caller put in them, and dst is not read.
    if (r != 0) return r;
    const auto* bytes = static_cast<const uint8_t*>(dst);
    out->width = ni.OutImage.ImageWidth;
    out->height = ni.OutImage.ImageHeight;
    // G4 data has no fixed row size, so its length is put together from the three size bytes, as
    // in Stream. out gets just the dimensions here; its kind and data are not set.
    if (kind == "g4") {
        const uint64_t size = (uint64_t{ni.OutImage.BW.G4SizeHighByte} << 16) |
                              (uint64_t{ni.OutImage.BW.G4SizeMedianByte} << 8) | ni.OutImage.BW.G4SizeLowByte;
        coded->assign(bytes, bytes + size);
    } else {
        out->kind = gray ? '5' : '4';
        // Gray rows are taken as one byte a sample with no padding; black-and-white rows use the
        // line size found in the block after the call.
        const uint64_t row = gray ? out->width : uint64_t{ni.OutImage.BW.BytesPerLine};
        out->data.assign(bytes, bytes + row * out->height);
        // PBM has 1 = black; the library has 1 = white.
        if (!gray)
            for (auto& b : out->data) b = static_cast<uint8_t>(~b);
    }
    FreeMemory(dst);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Three arguments are enough for kernel alone. The other modes test their own count, and a
    // wrong count or an unknown mode falls through to the usage text at the end.
    if (argc < 3) return Usage();
    const std::string mode = argv[1];
    if (mode == "kernel") {
        // 225 taps hold a square kernel of at most 15 x 15.
        int32_t k[225], w = 0, h = 0, n = 0;
        // The last argument, 12, is the scale of the taps in bits: 2^12 = 4096. This function
        // returns 1 for success, as do the blur and the colour conversion, whereas MultiStream and
        // AdvColorDrop2 return 0.
        if (fGetFixedFilter(k, &w, &h, &n, 2, std::atoi(argv[2]), 12) != 1) return 1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) std::printf("%d%c", k[y * w + x], x + 1 < w ? ' ' : '\n');
        }
        return 0;
    }
    if (mode == "blur" && argc == 5) {
        PnmImage in;
        if (!Load(argv[2], '5', &in)) return 1;
        // Copying the input gives the output its kind, its dimensions and a buffer of the right
        // size before the library writes the samples.
        PnmImage out = in;
        const int w = static_cast<int>(in.width), h = static_cast<int>(in.height);
        if (LMFBlur_8u_C1(in.data.data(), out.data.data(), 0, 8, 1, w, h, w, w, 2, std::atoi(argv[4]), 100) !=
            1)
            return 1;
        return WritePnm(argv[3], out) ? 0 : 1;
    }
    if (mode == "ycbcr" && argc == 4) {
        PnmImage in;
        if (!Load(argv[2], '6', &in)) return 1;
        PnmImage out = in;
        const int w = static_cast<int>(in.width), h = static_cast<int>(in.height);
        if (fConvertRGBToYCbCr_8u_C3(in.data.data(), out.data.data(), 1, 8, 3, w, h, 3 * w, 3 * w, 16) != 1)
            return 1;
        return WritePnm(argv[3], out) ? 0 : 1;
    }
    if (mode == "autothreshold" && argc == 6) {
        PnmImage in;
        if (!Load(argv[2], '5', &in)) return 1;
        const int dpi = std::atoi(argv[3]);
        // Starting at -1 makes it visible in the printed line when the library has not written a
        // value.
        int32_t found = -1, threshold = -1;
        const int32_t r =
            LMBGPAutoThreshold(in.data.data(), 8, 1, 0, static_cast<int32_t>(in.width),
                               static_cast<int32_t>(in.height), static_cast<int32_t>(in.width), dpi, dpi,
                               std::atoi(argv[4]), std::atoi(argv[5]), &found, &threshold);
        std::printf("%d %d %d\n", r, found, threshold);
        // The exit code is 0 even when r reports an error, since the printed line is itself the
        // outcome to compare.
        return 0;
    }
    if (mode == "multistream" && argc == 6) {
        PnmImage in;
        if (!Load(argv[2], '6', &in)) return 1;
        const int dpi = std::atoi(argv[3]);
        std::vector<uint8_t> plain, coded;
        uint32_t width = 0, codedWidth = 0;
        // The page is run twice, differing only in compression, so that the plain and the coded
        // output show the same image; differing widths end the run before a file is written.
        if (!Stream(in, dpi, 0, &plain, &width) || !Stream(in, dpi, 2, &coded, &codedWidth) ||
            width != codedWidth)
            return 1;
        PnmImage bits;
        bits.kind = '4';
        bits.width = width;
        // Stream hands back only the width, so the height is taken from the input page.
        bits.height = in.height;
        bits.data = plain;
        // PBM has 1 = black; the stream has 1 = white.
        for (auto& b : bits.data) b = static_cast<uint8_t>(~b);
        if (!WritePnm(argv[4], bits)) return 1;
        FILE* f = std::fopen(argv[5], "wb");
        if (f == nullptr) return 1;
        const bool ok = std::fwrite(coded.data(), 1, coded.size(), f) == coded.size();
        std::fclose(f);
        return ok ? 0 : 1;
    }
    if (mode == "drop" && argc >= 8) {
        PnmImage in;
        if (!Load(argv[2], '6', &in)) return 1;
        std::vector<uint8_t> colours;
        for (int i = 8; i < argc; ++i) {
            int r = 0, g = 0, b = 0;
            // Three numbers are required: "250,240" yields two and ends in the usage text. The
            // casts below keep the low eight bits, so 256 would become 0.
            if (std::sscanf(argv[i], "%d,%d,%d", &r, &g, &b) != 3) return Usage();
            colours.insert(colours.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
        }
        // Added for whichever filter is chosen, so the list passed on is never empty.
        colours.insert(colours.end(), {255, 255, 255});
        PnmImage out;
        std::vector<uint8_t> coded;
        const long r = Drop(in, std::atoi(argv[3]), argv[4], int(std::strtol(argv[5], nullptr, 0)),
                            std::atoi(argv[6]), colours, &out, &coded);
        std::printf("%ld %ld %ld\n", r, out.width, out.height);
        // A refused call is a valid outcome for the comparison, so its code is printed and the
        // tool exits with 0 without writing OUT.
        if (r != 0) return 0;
        // Only the g4 kind fills coded, so an empty vector means that out holds a PGM or PBM
        // image.
        if (coded.empty()) return WritePnm(argv[7], out) ? 0 : 1;
        FILE* f = std::fopen(argv[7], "wb");
        if (f == nullptr) return 1;
        const bool ok = std::fwrite(coded.data(), 1, coded.size(), f) == coded.size();
        std::fclose(f);
        return ok ? 0 : 1;
    }
    return Usage();
}

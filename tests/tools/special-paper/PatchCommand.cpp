// special-paper patch: reads the patch code of PNM pages with PatchCode, or draws patch-code sheets into PNM
// files; a JSON line per page or sheet. 1-bit PNM (a set bit black) is turned to the library's 1-bit (a set
// bit white) and back.
//   special-paper patch read [--dpi N] FILE.pnm...
//   special-paper patch draw TYPE,WxH,DPI,BITS,OUT.pnm...   TYPE a code -1034..-1025, a label 1..10 or T
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "Lumetra.h"
#include "Pnm.h"

namespace {

NIDATA PatchBlock(char kind, long width, long height, long dpi) {
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.InImage.ScanMode = kind == '4' ? LM_MODE_BW : kind == '5' ? LM_MODE_GRAY : LM_MODE_RGB;
    ni.InImage.BitsPerPixel = kind == '4' ? 1 : kind == '5' ? 8 : 24;
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(dpi);
    ni.InImage.CurPages = 1;
    return ni;
}

void Invert(std::vector<uint8_t>& bytes) {
    for (auto& b : bytes) b = static_cast<uint8_t>(~b);
}

// A type code from a code, a label number or T (label 5); 0 for anything else.
long ParseType(const std::string& text) {
    if (text == "T") return PATCH_CODE_5;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return 0;
    if (v >= 1 && v <= 10) return -1024 - v;
    return v >= PATCH_CODE_10 && v <= PATCH_CODE_1 ? v : 0;
}

long Label(long type) {
    return type >= PATCH_CODE_10 && type <= PATCH_CODE_1 ? -1024 - type : 0;
}

int Read(int argc, char** argv) {
    long dpi = 200;
    int files = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc) {
            dpi = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        PnmImage image;
        if (!ReadPnm(argv[i], &image)) {
            std::fprintf(stderr, "special-paper patch: cannot read %s\n", argv[i]);
            return 1;
        }
        if (image.kind == '4') Invert(image.data);
        NIDATA ni = PatchBlock(image.kind, image.width, image.height, dpi);
        long status = 1;
        const long ret = PatchCode(image.data.data(), nullptr, &ni, nullptr, &status);
        std::printf("{\"file\":\"%s\",\"ret\":%ld,\"status\":%ld,\"label\":%ld}\n", argv[i], ret, status,
                    Label(status));
        ++files;
    }
    return files > 0 ? 0 : 2;
}

// One TYPE,WxH,DPI,BITS,OUT sheet.
bool Draw(const std::string& spec) {
    char type[16] = {}, out[4096] = {};
    long width = 0, height = 0, dpi = 0, bits = 0;
    if (std::sscanf(spec.c_str(), "%15[^,],%ldx%ld,%ld,%ld,%4095s", type, &width, &height, &dpi, &bits,
                    out) != 6 ||
        (bits != 1 && bits != 8 && bits != 24) || width <= 0 || height <= 0 || width > 1000000 ||
        height > 1000000) {
        std::fprintf(stderr, "special-paper patch draw: bad sheet %s (TYPE,WxH,DPI,BITS,OUT)\n",
                     spec.c_str());
        return false;
    }
    long code = ParseType(type);
    const char kind = bits == 1 ? '4' : bits == 8 ? '5' : '6';
    NIDATA ni = PatchBlock(kind, width, height, dpi);
    void* sheet = nullptr;
    long status = 1;
    const long ret = PatchCode(nullptr, &sheet, &ni, &code, &status);
    std::printf("{\"file\":\"%s\",\"type\":%ld,\"ret\":%ld,\"status\":%ld,\"width\":%ld,\"height\":%ld}\n",
                out, code, ret, status, width, height);
    if (ret != 0 || sheet == nullptr) return ret == 0;
    PnmImage image;
    image.kind = kind;
    image.width = width;
    image.height = height;
    const auto* bytes = static_cast<const uint8_t*>(sheet);
    image.data.assign(bytes, bytes + image.RowBytes() * height);
    FreeMemory(sheet);
    if (kind == '4') Invert(image.data);
    return WritePnm(out, image);
}

}  // namespace

int PatchCommand(int argc, char** argv) {
    if (argc >= 1 && std::strcmp(argv[0], "read") == 0) return Read(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[0], "draw") == 0) {
        for (int i = 1; i < argc; ++i)
            if (!Draw(argv[i])) return 1;
        return 0;
    }
    std::fprintf(stderr,
                 "usage: special-paper patch read [--dpi N] FILE.pnm... | draw TYPE,WxH,DPI,BITS,OUT...\n");
    return 2;
}

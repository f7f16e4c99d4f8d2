// vscan-page: the bytes a virtual scanner sends for one page of its scenario.
//
//   vscan-page [--pnm] [--rear] [--dpi N] [--ydpi N] SCENARIO SHEET PIXELS LINES BITS_PER_PIXEL > page
//   vscan-page [--pnm] [--dpi N] [--ydpi N] --glass SCENARIO PIXELS LINES BITS_PER_PIXEL > page
//
// SHEET counts from 1; PIXELS, LINES and BITS_PER_PIXEL are the window's, --dpi its resolution across
// and --ydpi down (default: as across); a synthetic page is rendered at them (without --dpi, at the
// page's own). The page is the raw data of the
// page (shorter when the sheet is), or with --pnm a PGM/PPM/PBM file of it.
//
//   --jpeg 2x2|2x1|1x1|gray [--tables HEX]   the page's device JPEG of that sampling as a complete JFIF
//                                 file (the bare form sends its entropy-coded data), with the quantisation
//                                 tables of a data type 0x8B block (HEX: the 132 bytes as the host sent
//                                 them; default Annex K)
//   --curve HEX                   with --jpeg: the 256-byte tone curve the device applies to every
//                                 channel before it encodes
//   --combined                    the combined IR/UV image of the page (BITS_PER_PIXEL 24)
//
//   vscan-page --hash < bytes     the hash of the bytes as the journal's notes write it (16 hex digits)
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "DeviceJpeg.h"
#include "Scenario.h"
#include "SheetFeeder.h"

namespace {

int Usage() {
    std::fputs(
        "usage: vscan-page [--pnm] [--rear] [--dpi N] [--ydpi N] [--jpeg 2x2|2x1|1x1|gray [--tables HEX] "
        "[--curve HEX]] "
        "[--combined] SCENARIO SHEET PIXELS LINES BITS_PER_PIXEL\n"
        "       vscan-page [--pnm] [--dpi N] [--ydpi N] --glass SCENARIO PIXELS LINES BITS_PER_PIXEL\n"
        "       vscan-page --hash < bytes\n",
        stderr);
    return 2;
}

// The journal's hash of standard input.
int HashInput() {
    vscan::PageHash hash;
    std::vector<uint8_t> buffer(1 << 20);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) hash.Add(buffer.data(), n);
    if (std::ferror(stdin)) {
        std::perror("vscan-page");
        return 1;
    }
    std::printf("%s\n", hash.Text().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--hash") == 0) return HashInput();
    bool pnm = false, rear = false, glass = false;
    uint32_t dpi = 0, ydpi = 0;
    std::vector<std::string> args;
    vscan::WindowInfo how;
    vscan::JpegSetup jpeg = vscan::DefaultJpegSetup();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pnm") == 0) {
            pnm = true;
        } else if (std::strcmp(argv[i], "--combined") == 0) {
            how.combined = true;
        } else if (std::strcmp(argv[i], "--jpeg") == 0 && i + 1 < argc) {
            const std::string s = argv[++i];
            const char* kinds[] = {"2x2", "2x1", "1x1", "gray"};
            how.jpeg = true;
            how.jpegVariant = 0;
            for (uint8_t k = 0; k < 4; ++k)
                if (s == kinds[k]) how.jpegVariant = static_cast<uint8_t>(k + 1);
            if (how.jpegVariant == 0) return Usage();
        } else if ((std::strcmp(argv[i], "--tables") == 0 || std::strcmp(argv[i], "--curve") == 0) &&
                   i + 1 < argc) {
            const bool tables = std::strcmp(argv[i], "--tables") == 0;
            const std::string hex = argv[++i];
            vscan::Bytes block;
            for (size_t k = 0; k + 1 < hex.size(); k += 2)
                block.push_back(static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
            if (tables && !vscan::TakeJpegTables(block, &jpeg)) return Usage();
            if (!tables && block.size() != 256) return Usage();
            if (!tables)
                for (vscan::Bytes& curve : jpeg.curve) curve = block;
        } else if (std::strcmp(argv[i], "--rear") == 0) {
            rear = true;
        } else if (std::strcmp(argv[i], "--glass") == 0) {
            glass = true;
        } else if ((std::strcmp(argv[i], "--dpi") == 0 || std::strcmp(argv[i], "--ydpi") == 0) &&
                   i + 1 < argc) {
            const bool across = argv[i][2] == 'd';
            auto n = vscan::ParseNumber(argv[++i], 0xFFFF);
            if (!n || *n == 0) return Usage();
            (across ? dpi : ydpi) = *n;
        } else {
            args.emplace_back(argv[i]);
        }
    }
    // The glass is sheet 0.
    if (glass && args.size() == 4) args.insert(args.begin() + 1, "0");
    if (args.size() != 5 || (glass && rear)) return Usage();
    try {
        vscan::Scenario scenario = vscan::LoadScenario(args[0]);
        auto sheet = vscan::ParseNumber(args[1]);
        auto pixels = vscan::ParseNumber(args[2]);
        auto lines = vscan::ParseNumber(args[3]);
        auto bits = vscan::ParseNumber(args[4], 64);
        if (!sheet || !pixels || !lines || !bits || (*sheet == 0) != glass || *pixels == 0 || *bits == 0)
            return Usage();
        if (glass && !scenario.feeder.glass) {
            std::fprintf(stderr, "vscan-page: %s has no glass\n", args[0].c_str());
            return 1;
        }
        if (*sheet > scenario.feeder.sheets) {
            std::fprintf(stderr, "vscan-page: %s has %u sheet(s)\n", args[0].c_str(), scenario.feeder.sheets);
            return 1;
        }
        vscan::PageGeometry window{*pixels, *lines, *bits, static_cast<double>(dpi),
                                   static_cast<double>(ydpi)};
        if (!window.Valid()) {
            std::fprintf(stderr, "vscan-page: no page of %u pixels at %u bits\n", *pixels, *bits);
            return 1;
        }
        const vscan::Side side = rear ? vscan::Side::Rear : vscan::Side::Front;
        scenario.feeder.jpeg = vscan::JpegForm::Jfif;
        vscan::PageImage page = vscan::DevicePage(
            scenario.feeder, vscan::SheetPage(scenario.feeder, *sheet, side, window), how, jpeg);
        if (pnm && !page.IsEncoded()) {
            std::string head = vscan::PnmHeader(page.Geometry());
            if (head.empty()) {
                std::fprintf(stderr, "vscan-page: no PNM form for %u bits per pixel\n", *bits);
                return 1;
            }
            std::fwrite(head.data(), 1, head.size(), stdout);
        }
        // In slices: a page may be large.
        constexpr uint64_t kSlice = 1 << 20;
        std::vector<uint8_t> buffer;
        for (uint64_t at = 0; at < page.Size(); at += kSlice) {
            buffer.resize(static_cast<size_t>(std::min(kSlice, page.Size() - at)));
            page.Fill(at, buffer.data(), buffer.size());
            if (std::fwrite(buffer.data(), 1, buffer.size(), stdout) != buffer.size()) {
                std::perror("vscan-page");
                return 1;
            }
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vscan-page: %s\n", e.what());
        return 1;
    }
}

// cut: a PNM web of continuous form paper handed to ContFormPaper strip by strip, as a scanner delivers
// it; each page cut from it is written as DIR/pageN.pnm with a JSON line.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "SpecialPaper.h"

namespace special {

namespace {

// The strip heights: "N[,N...]" cycled, or "random:A-B" drawn from the seed.
class Strips {
  public:
    // The prefix picks the mode. "random:100-300" sets low_ to 100 and high_ to 300 and leaves
    // fixed_ empty, which is how Next() tells the modes apart. atol gives 0 for text without a
    // number, so such a bound or item fails the tests for a positive height.
    bool Parse(const std::string& text, unsigned seed) {
        random_.seed(seed);
        if (text.rfind("random:", 0) == 0) {
            const std::string range = text.substr(7);
            const size_t dash = range.find('-');
            if (dash == std::string::npos) return false;
            low_ = std::atol(range.substr(0, dash).c_str());
            high_ = std::atol(range.substr(dash + 1).c_str());
            return low_ > 0 && high_ >= low_;
        }
        std::stringstream in(text);
        std::string item;
        while (std::getline(in, item, ',')) {
            const long n = std::atol(item.c_str());
            if (n <= 0) return false;
            fixed_.push_back(n);
        }
        return !fixed_.empty();
    }
    // Needs a Parse() that returned true, since the distribution requires low_ <= high_. A list
    // wraps around: "100,50" gives 100, 50, 100 and so on.
    long Next() {
        if (fixed_.empty()) return std::uniform_int_distribution<long>(low_, high_)(random_);
        return fixed_[next_++ % fixed_.size()];
    }

  private:
    std::vector<long> fixed_;
    size_t next_ = 0;
    long low_ = 0, high_ = 0;
    std::mt19937 random_;
};

// What stays the same over all calls for one web, plus the running page count that numbers the
// files from 1.
struct Cut {
    std::string dir;
    float length, top, bottom;
    long holes;
    int pages = 0;
};

// One ContFormPaper call; a page is written and reported. False when the call failed.
bool Call(Cut& cut, const PnmImage& web, NIDATA& ni, const uint8_t* src, long rows, long finished,
          long fedRows, bool* page) {
    // The block is shared by all calls, so the height of the web that BlockOf put here is replaced
    // by that of the strip.
    ni.InImage.Line = uint32_t(rows);
    void* des = nullptr;
    void* got = nullptr;
    long status = 0;
    const long ret = ContFormPaper(const_cast<uint8_t*>(src), &des, &ni, &got, &status, finished, cut.length,
                                   cut.holes, cut.top, cut.bottom);
    *page = got != nullptr && des != nullptr;
    if (*page) {
        // OutputOf copies the pixels, so the page no longer depends on des when it is freed below.
        const PnmImage out = OutputOf(des, web.kind, ni);
        const std::string file = cut.dir + "/page" + std::to_string(++cut.pages) + ".pnm";
        const bool written = WritePnm(file, out);
        JsonLine({{"page", std::to_string(cut.pages)},
                  {"file", Quoted(file)},
                  {"width", std::to_string(out.width)},
                  {"height", std::to_string(out.height)},
                  {"rows_fed", std::to_string(fedRows)},
                  {"ret", std::to_string(ret)},
                  {"status", std::to_string(status)}});
        if (!written) std::fprintf(stderr, "special-paper: cannot write %s\n", file.c_str());
    }
    // Done before the return code is looked at, so a failed call that still handed out memory does
    // not leak it.
    if (des != nullptr) FreeMemory(des);
    if (ret != 0) {
        JsonLine({{"error", Quoted("ContFormPaper")},
                  {"ret", std::to_string(ret)},
                  {"status", std::to_string(status)},
                  {"rows_fed", std::to_string(fedRows)}});
        return false;
    }
    return true;
}

int CutWeb(const Options& o) {
    PnmImage web;
    // Bitmaps (kind '4') are turned away because BlockOf describes only 8-bit gray and 24-bit
    // colour.
    if (!ReadPnm(o.Text("in"), &web) || (web.kind != '5' && web.kind != '6')) {
        std::fprintf(stderr, "special-paper: %s is not an 8-bit PGM or PPM\n", o.Text("in").c_str());
        return 1;
    }
    const int dpi = int(o.Number("dpi", 0)), ydpi = int(o.Number("ydpi", dpi));
    Cut cut{o.Text("out-dir", "."), float(o.Number("length", 0)), float(o.Number("top", 0)),
            float(o.Number("bottom", 0)), long(o.Number("holes", 0))};
    Strips strips;
    if (dpi <= 0 || ydpi <= 0 || !strips.Parse(o.Text("strips", "256"), unsigned(o.Number("seed", 1)))) {
        std::fprintf(stderr, "special-paper: give --dpi and --strips N[,N...] or random:A-B\n");
        return 2;
    }
    NIDATA ni = BlockOf(web, dpi, ydpi);
    ni.InImage.ScanType = o.Text("side", "front") == "rear" ? 3 : 1;
    ni.OutImage.AutoCrop = o.Number("crop", 1) != 0 ? 1 : 0;
    const size_t stride = size_t(web.RowBytes());
    bool page = false;
    for (long y = 0; y < web.height;) {
        // The last strip is cut to what is left: 1000 rows in strips of 256 go in as 256, 256, 256
        // and 232, and only the 232 call has last set.
        const long rows = std::min(strips.Next(), web.height - y);
        const bool last = y + rows == web.height;
        if (!Call(cut, web, ni, web.data.data() + size_t(y) * stride, rows, last, y + rows, &page)) return 1;
        y += rows;
    }
    // The pages still held, one a call.
    while (page) {
        // No source and no rows, with the finished flag set. The loop is entered only if the last
        // strip's call gave a page, and it ends at the first call that gives none.
        if (!Call(cut, web, ni, nullptr, 0, 1, web.height, &page)) return 1;
    }
    JsonLine({{"pages", std::to_string(cut.pages)}, {"rows", std::to_string(web.height)}});
    return 0;
}

}  // namespace

// Expands to a static whose initialiser registers the command, so the table is filled before main
// looks it up.
SPECIAL_PAPER_COMMAND(
    "cut", CutWeb,
    "--in WEB.pnm --out-dir DIR --dpi N [--ydpi N] --length IN --holes N [--top IN] [--bottom IN] "
    "[--crop 0|1] [--side front|rear] [--strips N[,N...]|random:A-B] [--seed N]");

}  // namespace special

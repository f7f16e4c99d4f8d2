// merge: the front and rear PNM images of a folded document in a carrier sheet merged by Merge2Side into
// one image, written with a JSON line.
#include <cstdio>

#include "SpecialPaper.h"

namespace special {

namespace {

int MergePair(const Options& o) {
    PnmImage front, rear;
    if (!ReadPnm(o.Text("front"), &front) || !ReadPnm(o.Text("rear"), &rear) || front.kind == '4' ||
        front.kind != rear.kind || front.width != rear.width || front.height != rear.height) {
        std::fprintf(stderr, "special-paper: --front and --rear must be 8-bit PNM images of one size\n");
        return 1;
    }
    const int dpi = int(o.Number("dpi", 0));
    if (dpi <= 0 || !o.Has("out")) {
        std::fprintf(stderr, "special-paper: give --dpi and --out\n");
        return 2;
    }
    NIDATA ni = BlockOf(front, dpi, int(o.Number("ydpi", dpi)));
    ni.InImage.ScanType = 2;
    ni.InImage.CurPages = 2;
    ni.OutImage.Merge2Side = uint8_t(o.Number("merge", 0x09));
    ni.OutImage.Rotate = uint8_t(o.Number("rotate", 1));
    ni.OutImage.AutoCrop = uint8_t(o.Number("autocrop", 1));
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG =
        ni.OutImage.Color.BackgroundColorB = 255;
    void* des = nullptr;
    long status = 0;
    const long ret = Merge2Side(front.data.data(), &des, &ni, rear.data.data(), &status);
    bool written = false;
    if (ret == 0 && des != nullptr) {
        written = WritePnm(o.Text("out"), OutputOf(des, front.kind, ni));
    }
    if (des != nullptr) FreeMemory(des);
    JsonLine({{"file", written ? Quoted(o.Text("out")) : "null"},
              {"width", std::to_string(ni.OutImage.ImageWidth)},
              {"height", std::to_string(ni.OutImage.ImageHeight)},
              {"ret", std::to_string(ret)},
              {"status", std::to_string(status)}});
    return ret == 0 && written ? 0 : 1;
}

}  // namespace

SPECIAL_PAPER_COMMAND(
    "merge", MergePair,
    "--front F.pnm --rear R.pnm --out OUT.pnm --dpi N [--ydpi N] [--merge BITS] [--rotate N] "
    "[--autocrop BITS]");

}  // namespace special

// merge: the front and rear PNM images of a folded document in a carrier sheet merged into one image by
// Merge2Side, or by the continuous road (DeskewCropCont and GetDeskewCropContImage on the front, then the
// rear, in merge mode), written with a JSON line.
#include <cstdio>
#include <string>

#include "SpecialPaper.h"

namespace special {

namespace {

// The continuous road: the front waits (-1003), the rear's read gives the merged image.
long ContinuousRoad(PnmImage& front, PnmImage& rear, NIDATA& ni, void** des, long* status) {
    // The order matters: the front must go through both calls before the rear, and CurPages tells
    // the library which side it gets, 1 or 2.
    PnmImage* sides[2] = {&front, &rear};
    for (int side = 0; side < 2; ++side) {
        ni.InImage.CurPages = uint16_t(side + 1);
        DeskewCropDocInfo info{};
        long request = 0;
        void* out = nullptr;
        long r = DeskewCropCont(sides[side]->data.data(), &out, &ni, &info, status, &request);
        // The image is asked for only after the first call returned 0. A nonzero code from either
        // call ends the road and goes back to MergePair as its result.
        if (r == 0) r = GetDeskewCropContImage(sides[side]->data.data(), &out, &ni, nullptr, status, 0);
        if (r != 0) return r;
        // Only the rear's image goes to the caller, which then owns it. Memory handed out for the
        // front is released here.
        if (side == 1)
            *des = out;
        else if (out != nullptr)
            FreeMemory(out);
    }
    return 0;
}

int MergePair(const Options& o) {
    PnmImage front, rear;
    // Testing only the front for kind '4' is enough, because the kinds must be equal. The sizes
    // must match because one block, built from the front, describes both sides.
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
    const std::string road = o.Text("road", "merge2side");
    if (road != "merge2side" && road != "continuous") {
        std::fprintf(stderr, "special-paper: --road is merge2side or continuous\n");
        return 2;
    }
    NIDATA ni = BlockOf(front, dpi, int(o.Number("ydpi", dpi)));
    ni.InImage.ScanType = 2;
    // Merge2Side gets this value as it stands, while ContinuousRoad overwrites it for each side.
    ni.InImage.CurPages = 2;
    ni.OutImage.Merge2Side = uint8_t(o.Number("merge", 0x09));
    ni.OutImage.Rotate = uint8_t(o.Number("rotate", 1));
    ni.OutImage.AutoCrop = uint8_t(o.Number("autocrop", 1));
    // Gray and colour backgrounds are both set to white, so the same code serves either kind of
    // image.
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG =
        ni.OutImage.Color.BackgroundColorB = 255;
    void* des = nullptr;
    long status = 0;
    const long ret = road == "continuous"
                         ? ContinuousRoad(front, rear, ni, &des, &status)
                         : Merge2Side(front.data.data(), &des, &ni, rear.data.data(), &status);
    bool written = false;
    // The size of the merged image is read from the block, so OutputOf may run only after a call
    // that succeeded. It copies the pixels before they are freed below.
    if (ret == 0 && des != nullptr) {
        written = WritePnm(o.Text("out"), OutputOf(des, front.kind, ni));
    }
    if (des != nullptr) FreeMemory(des);
    // Printed for failed calls too, with file as a bare null instead of a quoted path.
    JsonLine({{"file", written ? Quoted(o.Text("out")) : "null"},
              {"width", std::to_string(ni.OutImage.ImageWidth)},
              {"height", std::to_string(ni.OutImage.ImageHeight)},
              {"road", Quoted(road)},
              {"ret", std::to_string(ret)},
              {"status", std::to_string(status)}});
    // A call that returns 0 without an image, or whose file cannot be written, still exits with 1.
    return ret == 0 && written ? 0 : 1;
}

}  // namespace

SPECIAL_PAPER_COMMAND(
    "merge", MergePair,
    "--front F.pnm --rear R.pnm --out OUT.pnm --dpi N [--ydpi N] [--merge BITS] [--rotate N] "
    "[--autocrop BITS] [--road merge2side|continuous]");

}  // namespace special

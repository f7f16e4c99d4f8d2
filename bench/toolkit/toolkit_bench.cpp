// Region labelling (ikLabelRegions), mask morphology (ikErodeBitPlane, ikDilateBitPlane) and contour tracing
// (SCTraceContours, ikTraceContours) of a 2480 × 3508 mask (a generated A4 page at 300 dpi, thresholded)
// against OpenCV's connectedComponentsWithStats, erode and dilate, and findContours: whether the outputs are
// identical as in the unit tests, ms for each and the time ratio.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CropBenchImage.h"
#include "PnmFiles.h"
#include "contour/SCSketchContour.h"
#include "core/Memory.h"
#include "toolkit/ikToolkit.h"

namespace {

using cropbench::Image;
using PointSet = std::set<std::pair<int32_t, int32_t>>;

// Calls f three times and returns the shortest time in milliseconds. The callable must stand being
// repeated, and what the caller compares afterwards is the state left by the last call.
template <typename F>
double FastestMs(F f) {
    double best = INFINITY;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Reads in binary mode; a file that cannot be opened gives an empty vector, which the size checks
// in main turn into a mismatch.
std::vector<char> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

// Reads 32-bit integers in the machine's byte order: the number of contours, then for each its
// point count and its x, y pairs. The values 1, 2, 5, 7, 6, 7 are one contour with the points
// (5,7) and (6,7). Sets drop the starting point and direction, which may differ between tracers,
// while the multiset still counts contours with equal points separately. The lengths are not
// checked, so the file must be complete.
std::multiset<PointSet> ReadOuter(const std::string& path) {
    const std::vector<char> bytes = ReadFile(path);
    size_t at = 0;
    auto next = [&] {
        int32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    };
    std::multiset<PointSet> out;
    for (int32_t n = next(); n > 0; --n) {
        PointSet p;
        for (int32_t k = next(); k > 0; --k) {
            // The two declarators are evaluated from left to right, so x is taken from the file
            // before y.
            const int32_t x = next(), y = next();
            p.insert({x, y});
        }
        out.insert(p);
    }
    return out;
}

// The ratio is the peer's time over ours, so a value above 1 means ours is faster: 2 ms against 5
// ms prints 2.50.
void Row(const char* what, double ours, double theirs, bool identical, const std::string& note = "") {
    std::printf("%-22s %10.1f %10.1f %9.2f  %s%s\n", what, ours, theirs, theirs / ours,
                identical ? "identical" : "DIFFERENT", note.c_str());
}

}  // namespace

int main() {
    // The process id in the name keeps runs at the same time from sharing a folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("toolkit_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Image page;
    if (!cropbench::Render({"size=8.26667x11.69333", "dpi=300", "mode=gray8", "background=255", "paper=240",
                            "doc=8.26667x11.69333", "offset=0x0", "text=latin", "lines=60", "title=1",
                            "photo=1x1,3x2.5", "specks=400", "form=table", "formbox=0.8x6,6.5x4"},
                           &page))
        return 1;
    const int32_t w = int32_t(page.width), h = int32_t(page.height);
    // Dark pixels are objects; the outermost rows and columns stay clear (the contour sets' tracer clears
    // them).
    Image mask{w, h, 1, std::vector<uint8_t>(page.px.size(), 0)};
    // The loops leave out the first and last row and column, which keep the zeros the mask was
    // created with. A page pixel of 127 becomes 255 and one of 128 stays 0.
    for (int32_t y = 1; y + 1 < h; ++y)
        for (int32_t x = 1; x + 1 < w; ++x)
            mask.px[size_t(y) * size_t(w) + size_t(x)] =
                page.px[size_t(y) * size_t(w) + size_t(x)] < 128 ? 255 : 0;
    const std::string maskPath = (dir / "mask.pgm").string();
    cropbench::WritePnm(maskPath, mask);
    const int32_t r = 2;
    std::string peer;
    // This one call does all the peer's work. Its results are read back from files in the folder
    // further down, and its standard output holds the times. The mask file must therefore be
    // written first.
    if (!cropbench::Output(std::string(DEBIAN_PYTHON3) + " " + OPENCV_PEER + " '" + maskPath + "' " +
                               std::to_string(r) + " '" + dir.string() + "'",
                           &peer)) {
        std::fprintf(stderr, "OpenCV peer failed\n");
        return 1;
    }
    // Looking up a tag that is missing from this map inserts 0, so an unreported time prints as 0
    // and does not stop the run.
    std::map<std::string, double> peerMs = PeerTagMillis(peer);

    std::printf("mask %d x %d, %s\n", w, h, "objects are the page's pixels below 128");
    std::printf("%-22s %10s %10s %9s  %s\n", "operation", "ours ms", "OpenCV ms", "OpenCV/ours", "outputs");

    IKRegionMap map{};
    const double labelMs = FastestMs([&] { ikLabelRegions(mask.px.data(), w, h, 255, &map); });
    const std::vector<char> labels = ReadFile((dir / "labels.bin").string());
    // The length is checked first, so the comparison does not read past a short file. It compares
    // the label values themselves, so the regions must be numbered in the same order and not just
    // cover the same pixels.
    const bool sameLabels = labels.size() == size_t(w) * size_t(h) * 4 &&
                            std::memcmp(labels.data(), map.labels, labels.size()) == 0;
    const std::vector<char> stats = ReadFile((dir / "stats.bin").string());
    // A record is five 32-bit integers, 20 bytes. The region list is used from index 1 and the
    // file starts at 0, so region 3 is compared with the bytes from offset 40.
    bool sameStats = stats.size() == size_t(map.secondCount) * 20;
    for (int32_t k = 1; sameStats && k <= map.secondCount; ++k) {
        const IKRegion& g = map.secondList[k];
        const int32_t ours[5] = {g.left, g.top, g.width, g.height, g.pixelCount};
        sameStats = std::memcmp(ours, stats.data() + (k - 1) * 20, 20) == 0;
    }
    Row("labelling", labelMs, peerMs["labels"], sameLabels && sameStats,
        " (" + std::to_string(map.secondCount) + " regions)");
    // Comes after the row is printed, because that still reads the region count from the map.
    ikFreeRegionMap(&map);

    // The radius r = 2 on both axes gives the 5 x 5 window named in the rows, from 2 * 2 + 1.
    for (bool dilate : {false, true}) {
        std::vector<uint8_t> out(mask.px.size());
        const double oursMs = FastestMs([&] {
            // The functions take the address of the output pointer, so each run gets a new local
            // copy that points at the start of the buffer.
            uint8_t* o = out.data();
            if (dilate) {
                ikDilateBitPlane(mask.px.data(), w, h, r, r, 0xFF, &o);
            } else {
                ikErodeBitPlane(mask.px.data(), w, h, r, r, 0xFF, &o);
            }
        });
        Image theirs;
        cropbench::ReadPnm((dir / (dilate ? "dilated.pgm" : "eroded.pgm")).string(), &theirs);
        Row(dilate ? "dilation 5 x 5" : "erosion 5 x 5", oursMs, peerMs[dilate ? "dilate" : "erode"],
            theirs.px == out);
    }

    const std::multiset<PointSet> theirs = ReadOuter((dir / "outer.bin").string());
    SCContourSet set{};
    SCInitContourSet(&set, int64_t(w) * h, 1024, 1024);
    // The tracer may write to its input, so it gets a copy and the mask stays unchanged for
    // ikTraceContours. As the border is already clear, clearing it again does not alter the image
    // between runs.
    std::vector<uint8_t> traced = mask.px;
    const double setMs = FastestMs([&] {
        // Each run starts from an emptied set, so the contours compared below come from a single
        // trace. The clearing is part of the measured time.
        SCClearContourSet(&set);
        SCTraceContours(traced.data(), w, h, true, &set);
    });
    // Converted to the same form as the peer's contours, so neither the order of the contours nor
    // that of their points affects the result.
    std::multiset<PointSet> ours;
    for (int64_t k = 0; k < set.outerCount; ++k) {
        PointSet p;
        for (int64_t j = 0; j < set.outer[k].pointCount; ++j)
            p.insert({set.outer[k].points[j].x, set.outer[k].points[j].y});
        ours.insert(p);
    }
    Row("contours (sets)", setMs, peerMs["contours"], ours == theirs,
        " (" + std::to_string(set.outerCount) + " outer)");
    SCFreeContourSet(&set);

    IKContourLists lists{};
    ikInitContourLists(&lists, 0, w, h);
    const double listMs = FastestMs([&] { ikTraceContours(mask.px.data(), w, h, 0xFF, &lists); });
    std::multiset<PointSet> listed;
    // These contours form a linked list, walked from the oldest record through the newer links.
    // The order does not matter to the multiset.
    for (const IKContourRecord* c = lists.outer.oldest; c != nullptr; c = c->newer) {
        PointSet p;
        for (int32_t j = 0; j < c->pointCount; ++j) p.insert({c->points[j].x, c->points[j].y});
        listed.insert(p);
    }
    // Measured against the same peer time as the row for the contour sets, since the peer traces
    // the contours once for both.
    Row("contours (lists)", listMs, peerMs["contours"], listed == theirs,
        " (" + std::to_string(lists.outer.count) + " outer)");
    ikFreeContourLists(&lists);
    std::filesystem::remove_all(dir);
    return 0;
}

// Generated answer sheets, turned and distorted by known homographies with OpenCV, straightened through
// the export of the loaded library: the template's size, every cell as drawn, the marks where the
// template puts them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Lumetra.h"
#include "OMRSheet.h"
#include "Pnm.h"
#include "TempDir.h"
#include "toolkit/tests/PythonReference.h"

namespace {

using OMRCorrectionProc = long (*)(void*, void**, NIDATA*, void*, long*);
using FreeMemoryProc = long (*)(void*);

// Loads the built library and calls it through its exported names, as a program using it would.
// The static helpers hand whole batches of sheets to the Python script, so that it starts once per
// batch.
class OMRSheetTest : public testing::Test {
  protected:
    void SetUp() override {
        lib_ = dlopen(LUMETRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        // A failed load ends SetUp here, and the test body is then skipped.
        ASSERT_NE(lib_, nullptr) << dlerror();
        correct_ = reinterpret_cast<OMRCorrectionProc>(dlsym(lib_, "OMRCorrection"));
        free_ = reinterpret_cast<FreeMemoryProc>(dlsym(lib_, "FreeMemory"));
        ASSERT_NE(correct_, nullptr);
        ASSERT_NE(free_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no handle to close.
        if (lib_ != nullptr) dlclose(lib_);
    }

    // Each sheet carried through its homography with noise of sigma 3, in one run of the script.
    static std::vector<std::vector<uint8_t>> Distort(const std::vector<Sheet>& sheets,
                                                     const std::vector<std::vector<double>>& h) {
        // The input is one record after another: width, height, channels and a number counted from
        // 1 as 32-bit integers, then the homography and the noise level as doubles, then the
        // pixels. The script has to read the same layout.
        Bytes in;
        for (size_t i = 0; i < sheets.size(); ++i) {
            const Sheet& sheet = sheets[i];
            for (int32_t v : {sheet.width, sheet.height, sheet.channels, int32_t(i + 1)}) AppendValue(&in, v);
            for (double v : h[i]) AppendValue(&in, v);
            AppendValue(&in, 3.0);
            in.insert(in.end(), sheet.pixels.begin(), sheet.pixels.end());
        }
        const Bytes out = RunPythonReference(DEBIAN_PYTHON3, OMR_SHEET_SCRIPT, "warp", in);
        std::vector<std::vector<uint8_t>> scans;
        size_t at = 0;
        for (const Sheet& sheet : sheets) {
            // Output that is too short yields fewer scans than sheets, which the caller detects by
            // comparing the counts.
            if (at + sheet.pixels.size() > out.size()) break;
            scans.emplace_back(out.begin() + long(at), out.begin() + long(at + sheet.pixels.size()));
            at += sheet.pixels.size();
        }
        return scans;
    }

    // Per sheet, the distances of its sort points to the nearest dark component of its corrected image.
    static std::vector<double> MarkErrors(const std::vector<Sheet>& sheets,
                                          const std::vector<std::vector<uint8_t>>& images) {
        // Same scheme as in Distort, but with the number of sort points in the fourth place and
        // the points before the pixels. images needs one entry for each sheet.
        Bytes in;
        for (size_t i = 0; i < sheets.size(); ++i) {
            const Sheet& sheet = sheets[i];
            for (int32_t v : {sheet.width, sheet.height, sheet.channels, int32_t(sheet.sort.size())})
                AppendValue(&in, v);
            for (const OMRPoint& p : sheet.sort) {
                AppendValue(&in, p.x);
                AppendValue(&in, p.y);
            }
            in.insert(in.end(), images[i].begin(), images[i].end());
        }
        const Bytes out = RunPythonReference(DEBIAN_PYTHON3, OMR_SHEET_SCRIPT, "marks", in);
        // One 8-byte double per sort point, with the sheets following each other in order. If the
        // script gave nothing, the list is empty and the caller has to notice.
        std::vector<double> d(out.size() / 8);
        if (!d.empty()) std::memcpy(d.data(), out.data(), d.size() * 8);
        return d;
    }

    // OMRCorrection on a packed scan of the template's size; the output (freed by the caller) or null.
    void* Correct(std::vector<uint8_t>& scan, int32_t width, int32_t height, int32_t channels, int32_t dpi,
                  const std::string& path, NIDATA* ni) {
        *ni = NIDATA{};
        ni->InImage.ScanMode = channels == 1 ? LM_MODE_GRAY : LM_MODE_RGB;
        ni->InImage.BitsPerPixel = uint8_t(8 * channels);
        ni->InImage.Pixel = uint32_t(width);
        ni->InImage.Line = uint32_t(height);
        // Packed lines: a colour scan 700 pixels wide has 2100 bytes per line.
        ni->InImage.BytesPerLine = uint32_t(width * channels);
        ni->InImage.XRes = ni->InImage.YRes = uint16_t(dpi);
        void* out = nullptr;
        // The export has to overwrite this with 0; a status it left alone would fail the check.
        long status = 77;
        // A wrong answer is recorded without leaving the function, so the pointer returned may be
        // null and callers test it.
        EXPECT_EQ(correct_(scan.data(), &out, ni, const_cast<char*>(path.c_str()), &status), 0);
        EXPECT_EQ(status, 0);
        return out;
    }

    // Every cell reads filled or empty as drawn: its mean level inside its template box against `mid`.
    static void ExpectCellsRead(const uint8_t* image, int32_t width, int32_t channels,
                                const std::vector<SheetBox>& cells, double mid) {
        // The boxes include their last row and column and must lie inside the image, whose lines
        // are taken as packed.
        for (size_t i = 0; i < cells.size(); ++i) {
            const SheetBox& b = cells[i];
            double sum = 0;
            for (int32_t y = b.y0; y <= b.y1; ++y)
                for (int32_t x = b.x0; x <= b.x1; ++x)
                    for (int32_t k = 0; k < channels; ++k)
                        sum += image[(size_t(y) * width + x) * channels + k];
            // The sum runs over all channels, so the divisor counts them too. A box from 10 to 19
            // each way in colour has 10 x 10 x 3 = 300 values.
            const double mean = sum / (double(b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1) * channels);
            // Filled means darker than mid; a mean equal to mid reads as empty.
            EXPECT_EQ(mean < mid, b.filled) << "cell " << i << " mean " << mean;
        }
    }

    void* lib_ = nullptr;
    // Both pointers are set in SetUp and lead into the library, so they are valid until TearDown
    // closes it.
    OMRCorrectionProc correct_ = nullptr;
    FreeMemoryProc free_ = nullptr;
};

// degrees, keystone, dx and dy are passed to SheetHomography and say how the sheet lies on its
// scan.
struct SheetCase {
    const char* name;
    int32_t dpi, channels;
    double degrees, keystone, dx, dy;
};

// Works in stages: draw all sheets, distort them in one run of the script, correct each through
// the library, then measure the marks of all of them in a second run.
TEST_F(OMRSheetTest, TurnedAndDistortedSheetsComeBackOnTheirTemplate) {
    const SheetCase cases[] = {
        {"gray 200 dpi, -3 degrees, 2 % keystone", 200, 1, -3.0, 0.02, 4, -3},
        {"colour 200 dpi, +3 degrees", 200, 3, 3.0, 0.0, -5, 6},
        {"gray 300 dpi, +2 degrees, -2 % keystone", 300, 1, 2.0, -0.02, 7, 2},
        {"colour 300 dpi, -1.5 degrees, 1 % keystone", 300, 3, -1.5, 0.01, -3, -8},
    };
    std::vector<Sheet> sheets;
    std::vector<std::vector<double>> homographies;
    for (const SheetCase& c : cases) {
        SheetSpec spec;
        spec.dpi = c.dpi;
        spec.channels = c.channels;
        // The size before the sheet is added gives the seeds 1 to 4, so each sheet is drawn from
        // its own seed.
        spec.seed = uint32_t(sheets.size() + 1);
        sheets.emplace_back(spec);
        homographies.push_back(
            SheetHomography(sheets.back().width, sheets.back().height, c.degrees, c.keystone, c.dx, c.dy));
    }
    const std::vector<std::vector<uint8_t>> scans = Distort(sheets, homographies);
    // The loop below indexes scans by sheet, so a short batch has to end the test here.
    ASSERT_EQ(scans.size(), sheets.size()) << "the distortion did not run";
    TempDir dir;
    const std::string path = dir.file("sheet.omr");
    std::vector<std::vector<uint8_t>> corrected;
    for (size_t n = 0; n < sheets.size(); ++n) {
        const SheetCase& c = cases[n];
        const Sheet& sheet = sheets[n];
        SCOPED_TRACE(c.name);
        // The path is shared, and each sheet replaces the template of the one before.
        ASSERT_EQ(sheet.WriteTemplate(path), 0);
        std::vector<uint8_t> scan = scans[n];
        NIDATA ni{};
        void* out = Correct(scan, sheet.width, sheet.height, c.channels, c.dpi, path, &ni);
        ASSERT_NE(out, nullptr);
        // Copied into plain variables because the check macros take references, which cannot bind
        // to the fields of a packed record.
        const uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight;  // packed record
        const int outMode = ni.OutImage.OutMode;
        EXPECT_EQ(width, uint32_t(sheet.width));
        EXPECT_EQ(height, uint32_t(sheet.height));
        // Gray comes back as mode 2, colour as mode 4.
        EXPECT_EQ(outMode, c.channels == 1 ? 2 : 4);
        const auto* image = static_cast<const uint8_t*>(out);
        ExpectCellsRead(image, sheet.width, c.channels, sheet.cells, (sheet.paper + sheet.ink) / 2.0);
        // The pixels are copied out before the library's buffer is freed, as the marks are
        // measured after the loop.
        corrected.emplace_back(image, image + sheet.pixels.size());
        // Memory from the library goes back through its own export.
        free_(out);
    }
    const std::vector<double> errors = MarkErrors(sheets, corrected);
    size_t at = 0;
    for (size_t n = 0; n < sheets.size(); ++n) {
        SCOPED_TRACE(cases[n].name);
        // The errors of all sheets form one list, and at runs on from sheet to sheet. The length
        // is checked before each sheet's share is read.
        ASSERT_LE(at + sheets[n].sort.size(), errors.size()) << "the mark measurement did not run";
        for (size_t i = 0; i < sheets[n].sort.size(); ++i, ++at) EXPECT_LE(errors[at], 2.0) << "mark " << i;
    }
}

// A sheet from synth-page (a document turned on a scanner page, with noise) and the template its --template
// wrote: straightened onto the template, every cell reads as the page's truth says.
TEST_F(OMRSheetTest, AGeneratedPageGoesThroughItsOwnTemplate) {
    TempDir dir;
    const std::string page = dir.file("sheet.pgm"), templ = dir.file("sheet.omr");
    // The document of 90 x 70 mm lies 5 mm inside a page of 100 x 80 mm, so the scan is larger
    // than the template. The grid of 6 x 5 gives the 30 cells expected below.
    const std::string command =
        std::string(SYNTH_PAGE) +
        " dpi=200 size=100x80mm background=235 doc=90x70mm offset=5x5mm angle=1.5 paper=235"
        " ink=25 noise=3 omr=6x5 omrmarks=6 filled=0.4 seed=7 --template " +
        templ + " --out " + page;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    PnmImage scan;
    ASSERT_TRUE(ReadPnm(page, &scan));
    ASSERT_EQ(scan.kind, '5');
    const std::string truthPath = page + ".json";
    // The script is sent the path of the truth file, not its contents.
    const Bytes cells = RunPythonReference(DEBIAN_PYTHON3, OMR_SHEET_SCRIPT, "truth",
                                           Bytes(truthPath.begin(), truthPath.end()));
    // The first four bytes hold the number of cells, which is read from v[0] below.
    ASSERT_GE(cells.size(), 4u) << "the truth was not read";
    std::vector<int32_t> v(cells.size() / 4);
    std::memcpy(v.data(), cells.data(), v.size() * 4);
    // Five values follow for each cell, the four box edges and the filled flag, so 30 cells make
    // 151 values.
    ASSERT_EQ(v.size(), size_t(1 + 5 * v[0]));
    std::vector<SheetBox> boxes;
    for (int32_t i = 0; i < v[0]; ++i) {
        const int32_t* c = &v[size_t(1 + 5 * i)];
        boxes.push_back({c[0], c[1], c[2], c[3], c[4] != 0});
    }
    ASSERT_EQ(boxes.size(), 30u);
    NIDATA ni{};
    void* out = Correct(scan.data, int32_t(scan.width), int32_t(scan.height), 1, 200, templ, &ni);
    ASSERT_NE(out, nullptr);
    const uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight;  // packed record
    // The output has the size of the document, not of the page: 90 mm at 200 dpi is 708.66,
    // rounded to 709, and 70 mm gives 551.
    EXPECT_EQ(width, uint32_t(std::lround(90 / 25.4 * 200)));
    EXPECT_EQ(height, uint32_t(std::lround(70 / 25.4 * 200)));
    // The width serves as the line length when the cells are read, so a wrong one would put every
    // box in the wrong place. The level between paper and ink is 130.
    if (width == uint32_t(std::lround(90 / 25.4 * 200)))
        ExpectCellsRead(static_cast<const uint8_t*>(out), int32_t(width), 1, boxes, (235 + 25) / 2.0);
    free_(out);
}

}  // namespace

// The flatbed road of the library's crop entry points against outside tools: DeskewCrop's documents against
// OpenCV's count and bounding boxes, detection records when the caller has too little room and when no
// document is found, option 4 without the orientation hook, the crop's image dumps read by tiffinfo, and
// the joint box of united documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "FlatbedRoad.h"
#include "Pnm.h"
#include "ScriptedHook.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "core/Memory.h"
#include "orientation/AOMain.h"

namespace {

struct Rect {
    int x, y, w, h;
};

// OpenCV's documents of the page written as `file`: Otsu, external contours above one square inch, their
// boundingRect.
std::vector<Rect> OpenCv(const std::string& file, int dpi) {
    const std::string cmd =
        std::string(PYTHON3) + " " + GLASS_OPENCV + " " + file + " " + std::to_string(dpi);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::vector<Rect> rects;
    Rect r{};
    while (pipe && std::fscanf(pipe.get(), "%d %d %d %d", &r.x, &r.y, &r.w, &r.h) == 4) rects.push_back(r);
    return rects;
}

struct OpenCvCase {
    const char* what;
    std::vector<std::string> keywords;
};

void PrintTo(const OpenCvCase& c, std::ostream* os) {
    *os << c.what;
}

const OpenCvCase kOpenCv[] = {
    {"card and A6, gray, 150 dpi, lid 20",
     {"size=8.8x7", "dpi=150", "background=20", "doc=3.37x2.13,4.13x5.83", "at=0.4x0.5,4.3x0.7"}},
    {"card, photo and A6, colour, 150 dpi, lid 60",
     {"size=9x7.5", "dpi=150", "mode=rgb8", "background=60", "doc=3.37x2.13,3.5x2.5,4.13x5.83",
      "at=0.4x0.4,0.5x3.3,4.4x0.8", "photo=0.2x0.2,1.5x1.2"}},
    {"four cards, gray, 300 dpi, lid 60",
     {"size=8.2x5.6", "dpi=300", "background=60", "doc=3.37x2.13,3.37x2.13,3.37x2.13,3.37x2.13",
      "at=0.3x0.3,4.4x0.4,0.4x3.2,4.5x3.1"}},
    {"two cards, colour, 600 dpi, lid 20",
     {"size=4x5", "dpi=600", "mode=rgb8", "background=20", "doc=3.37x2.13,3x2", "at=0.3x0.25,0.5x2.7"}},
};

class FlatbedAgainstOpenCv : public ::testing::TestWithParam<OpenCvCase> {};

// DeskewCrop with AutoCrop 0x81 and no turn (option 2): as many documents as OpenCV finds, each the page at
// one of OpenCV's bounding boxes within 2 px (size, and the offset at which it equals the page).
TEST_P(FlatbedAgainstOpenCv, DocumentsAtItsBoundingBoxes) {
    const OpenCvCase& c = GetParam();
    std::vector<std::string> keywords = c.keywords;
    keywords.insert(keywords.end(), {"noise=2", "paper=235", "text=latin", "lines=4", "seed=69"});
    const GlassPage g = RenderGlass(keywords);
    TempDir dir;
    const std::string file = dir.file("glass.pnm");
    ASSERT_TRUE(WriteGlassKind(file, g, g.w, g.h, g.px));
    const std::vector<Rect> theirs = OpenCv(file, g.dpi);
    ASSERT_EQ(theirs.size(), g.boxes.size()) << "OpenCV's count on the generated page";
    std::vector<long> statuses;
    const std::vector<CutDocument> cuts = CropAll(g, 0x81, 0, &statuses);
    ASSERT_EQ(cuts.size(), theirs.size());
    std::vector<long> expected;
    for (size_t i = cuts.size(); i > 0; --i) expected.push_back(long(i) - 1);
    expected.insert(expected.end(), {-4005, -1009});
    EXPECT_EQ(statuses, expected);
    std::vector<bool> taken(theirs.size(), false);
    for (size_t i = 0; i < cuts.size(); ++i) {
        const CutDocument& cut = cuts[i];
        bool matched = false;
        for (size_t k = 0; k < theirs.size() && !matched; ++k) {
            const Rect& r = theirs[k];
            if (taken[k] || std::abs(long(cut.w) - r.w) > 2 || std::abs(long(cut.h) - r.h) > 2) continue;
            if (OnPage(g, cut, r.x, r.y, 2)) matched = taken[k] = true;
        }
        std::string rects;
        for (const Rect& r : theirs)
            rects += " " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                     std::to_string(r.h);
        EXPECT_TRUE(matched) << c.what << ": document " << i << " " << cut.w << "x" << cut.h
                             << " is no OpenCV box within 2 px; OpenCV:" << rects;
    }
}

std::string CaseName(const ::testing::TestParamInfo<OpenCvCase>& info) {
    return "page" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Pages, FlatbedAgainstOpenCv, ::testing::ValuesIn(kOpenCv), CaseName);

// Detection only: five documents with room for three records give three and -1023, and nothing stays held;
// an empty glass gives one record of the whole page.
TEST(FlatbedDetectionRecords, FiveDocumentsRoomForThreeAndAnEmptyGlass) {
    const GlassPage five =
        RenderGlass({"size=8x5", "dpi=100", "background=20", "noise=2", "doc=2x1.5,2x1.5,2x1.5,2x1.5,2x1.5",
                     "at=0.3x0.3,2.8x0.3,5.5x0.4,0.4x2.6,3x2.7"});
    const GlassPage empty = RenderGlass({"size=3x2", "dpi=100", "background=20", "noise=2"});
    const struct {
        const char* what;
        const GlassPage& g;
        long room, status, made;
    } cases[] = {{"five, room for three", five, 3, -1023, 3},
                 {"five, room for five", five, 5, 5, 5},
                 {"empty glass", empty, 2, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = MemoryUsage_Current();
        NIDATA ni = c.g.Block();
        ni.OutImage.AutoCrop = 0x81;
        std::vector<DetectAngleResult> records(size_t(c.room) + 1, DetectAngleResult{7, 7, 7, 7, 7, 7});
        records[0].DocIndex = 0;
        void* des = records.data();
        long status = 0, max = c.room;
        ASSERT_EQ(
            DeskewCropOnlyDetectAngle(const_cast<unsigned char*>(c.g.px.data()), &des, &ni, &max, &status),
            0);
        EXPECT_EQ(status, c.status);
        for (long i = 0; i < c.made; ++i) {
            const DetectAngleResult& r = records[size_t(i)];
            EXPECT_EQ(r.DocIndex, i);
            EXPECT_EQ(r.Angle, 0) << i;
            if (c.g.boxes.empty()) {
                EXPECT_EQ(r.Width, int64_t(c.g.w));
                EXPECT_EQ(r.Height, int64_t(c.g.h));
                EXPECT_EQ(r.StartX, 0);
                EXPECT_EQ(r.StartY, 0);
                continue;
            }
            const TruthBox& b = c.g.boxes[size_t(i)];
            EXPECT_NEAR(double(r.Width), b.x1 - b.x0, 3) << i;
            EXPECT_NEAR(double(r.StartX), b.x0, 2) << i;
            EXPECT_NEAR(double(r.StartY), b.y0, 2) << i;
        }
        for (size_t i = size_t(c.made); i < records.size(); ++i)
            EXPECT_EQ(records[i].DocIndex, 7) << "record " << i << " written";
        void* out = nullptr;
        EXPECT_EQ(GetMultipleImage(nullptr, &out, &ni, nullptr, &status), -4005);
        EXPECT_EQ(status, -1009);
        EXPECT_EQ(MemoryUsage_Current(), before);
    }
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Rotate 2 (option 4) without the orientation hook: the documents as Rotate 1 (option 0) cuts them, and the
// warning once per document in the debug log.
TEST(FlatbedNoHook, DocumentsUnchangedAndTheWarningLogged) {
    const GlassPage g = RenderGlass({"size=7x4.5", "dpi=100", "background=20", "noise=2", "doc=3x2.5,2.5x3",
                                     "at=0.4x0.5,3.8x0.6", "text=latin", "title=1", "turn=90"});
    std::vector<long> statuses;
    const std::vector<CutDocument> straight = CropAll(g, 0x81, 1, &statuses);
    ASSERT_EQ(straight.size(), 2u);
    TempDir dir;
    const DetectAngleFunc saved = g_pfnDetectAngle;
    std::vector<CutDocument> four;
    {
        ScopedDebugWord word(1, dir.path().c_str());
        g_pfnDetectAngle = nullptr;
        four = CropAll(g, 0x81, 2, &statuses);
        g_pfnDetectAngle = saved;
    }
    ASSERT_EQ(four.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(four[i].w, straight[i].w) << i;
        EXPECT_EQ(four[i].h, straight[i].h) << i;
        EXPECT_TRUE(four[i].px == straight[i].px) << "document " << i << " changed";
    }
    EXPECT_EQ(Count(ReadFile(dir.file("DebugLog.Log")),
                    "Warning! Not found DetectAngle(). Not support AutoOrientation."),
              2u);
}

// With image dumps on, the crop's dumps of a colour page above 600 dpi and of a gray page at 100 dpi:
// each named dump written, at its size, and read by tiffinfo without a complaint.
TEST(FlatbedDumps, TiffinfoReadsEveryDump) {
    const struct {
        const char* what;
        std::vector<std::string> keywords;
        std::vector<std::string> dumps;
    } cases[] = {
        {"colour at 610 dpi",
         {"size=3x2.4", "dpi=610", "mode=rgb8", "background=20", "doc=2x1.5", "at=0.4x0.4"},
         {"MCD_in_raw_image.tif", "MCD_color_image_300dpi.tif", "MCD_gray_image_300dpi.tif",
          "MCD_label_image.tif", "MCD_out_0.tif"}},
        {"gray at 100 dpi, two documents",
         {"size=6x3", "dpi=100", "background=20", "doc=2x1.5,2x1.5", "at=0.4x0.4,3.2x0.6"},
         {"MCD_in_raw_image.tif", "MCD_gray_image.tif", "MCD_label_image.tif", "MCD_out_0.tif",
          "MCD_out_1.tif"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GlassPage g = RenderGlass(c.keywords);
        TempDir dir;
        std::vector<long> statuses;
        {
            ScopedDebugWord word(kDebugImageDump | 1, dir.path().c_str());
            CropAll(g, 0x81, 0, &statuses);
        }
        const long outs = long(std::count_if(c.dumps.begin(), c.dumps.end(), [](const std::string& n) {
            return n.rfind("MCD_out_", 0) == 0;
        }));
        ASSERT_EQ(statuses.front(), outs - 1) << "a document each";
        for (const std::string& name : c.dumps) {
            std::string report;
            EXPECT_TRUE(TiffinfoAccepts(dir.file(name), &report)) << name << ": " << report;
            const TiffImage t = ReadTiff(dir.file(name));
            EXPECT_TRUE(t.ok) << name;
            if (name == "MCD_in_raw_image.tif") {
                EXPECT_EQ(t.width, g.w);
                EXPECT_EQ(t.height, g.h);
                EXPECT_EQ(t.samples, g.bpp);
            }
            if (name == "MCD_gray_image_300dpi.tif") {
                EXPECT_EQ(t.width, uint32_t(std::ceil(g.w / (g.dpi / 300.0))));
                EXPECT_EQ(t.samples, 1);
            }
        }
    }
}

// A cut written as a PNM page of the glass page's kind.
std::string WriteCut(const TempDir& dir, const char* name, const GlassPage& g, uint64_t w, uint64_t h,
                     const std::vector<unsigned char>& px) {
    const std::string file = dir.file(name);
    return WriteGlassKind(file, g, w, h, px) ? file : std::string();
}

// Whether the page in `turned` is the page in `source` turned by numpy.rot90(source, k).
bool Rot90Of(const std::string& source, const std::string& turned, int k) {
    const std::string cmd =
        std::string(PYTHON3) + " " + ROT90_CHECK + " " + source + " " + turned + " " + std::to_string(k);
    return std::system(cmd.c_str()) == 0;
}

// Rotate 3, 4 and 5 with AutoCrop 0x81 (options 9, 13, 17) turn each document cut as Rotate 0 cuts it, with
// AutoCrop 0 (options 11, 15, 19, one document) the whole page: a quarter left, a quarter right, a half, as
// numpy.rot90 turns them.
TEST(FlatbedTurns, AsNumpyRot90Turns) {
    const GlassPage g = RenderGlass({"size=5x3.2", "dpi=100", "mode=rgb8", "background=20", "noise=2",
                                     "doc=2x1.5,1.8x2.2", "at=0.3x0.4,2.8x0.5", "text=latin"});
    std::vector<long> statuses;
    const std::vector<CutDocument> straight = CropAll(g, 0x81, 0, &statuses);
    ASSERT_EQ(straight.size(), 2u);
    TempDir dir;
    const std::string page = WriteCut(dir, "page.pnm", g, g.w, g.h, g.px);
    for (int rotate : {3, 4, 5}) {
        const int k = rotate == 3 ? 1 : rotate == 4 ? -1 : 2;
        for (int autoCrop : {0x81, 0}) {
            const std::vector<CutDocument> turned = CropAll(g, autoCrop, rotate, &statuses);
            ASSERT_EQ(turned.size(), autoCrop != 0 ? 2u : 1u) << "Rotate " << rotate;
            for (size_t i = 0; i < turned.size(); ++i) {
                const std::string source =
                    autoCrop == 0 ? page
                                  : WriteCut(dir, "doc.pnm", g, straight[i].w, straight[i].h, straight[i].px);
                const std::string out =
                    WriteCut(dir, "turned.pnm", g, turned[i].w, turned[i].h, turned[i].px);
                EXPECT_TRUE(Rot90Of(source, out, k))
                    << "Rotate " << rotate << ", AutoCrop " << autoCrop << ", document " << i;
            }
        }
    }
}

using FlatbedHooked = Hooked;

// Option 4 at 300 dpi: a card (1011 x 639 pixels, below 1200 x 900) is asked in orientation mode 6, a
// document of 4.1 x 2.5 inches (1230 pixels across) in the block's mode.
TEST_F(FlatbedHooked, CardSizedDocumentsAskedInModeSix) {
    const GlassPage g = RenderGlass({"size=8.4x3.2", "dpi=300", "background=20", "noise=2",
                                     "doc=3.37x2.13,4.1x2.5", "at=0.3x0.3,4x0.5", "text=latin"});
    gScriptedOrientation = 0;
    gModes.clear();
    NIDATA ni = g.Block();
    ni.OutImage.AutoCrop = 0x81;
    ni.OutImage.Rotate = 2;
    ni.OutImage.AO.AOMode = 3;
    void* out = nullptr;
    long status = 0;
    ASSERT_EQ(DeskewCrop(const_cast<unsigned char*>(g.px.data()), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(gModes, (std::vector<long>{6, 3}));
    FreeMemory(out);
    out = nullptr;
    ASSERT_EQ(GetMultipleImage(nullptr, &out, &ni, nullptr, &status), 0);
    FreeMemory(out);
}

// Option 6 (Rotate 2, AutoCrop 0) on one skewed document, the hook asked and answering -1 or 0: the page
// straightened only, as option 3 (Rotate 1) gives it.
TEST_F(FlatbedHooked, OneSkewedDocumentNotTurnedByNoOrientation) {
    const GlassPage g = RenderGlass({"size=4x3", "dpi=100", "background=20", "noise=2", "doc=2.5x1.8",
                                     "at=0.6x0.5", "angle=4", "text=latin"});
    std::vector<long> statuses;
    const std::vector<CutDocument> straightened = CropAll(g, 0, 1, &statuses);
    ASSERT_EQ(straightened.size(), 1u);
    ASSERT_NE(straightened[0].w, g.w) << "the page was straightened into its turned box";
    for (long answer : {-1L, 0L}) {
        gScriptedOrientation = answer;
        gModes.clear();
        const std::vector<CutDocument> turned = CropAll(g, 0, 2, &statuses);
        EXPECT_EQ(gModes.size(), 1u) << "hook answer " << answer;
        ASSERT_EQ(turned.size(), 1u);
        EXPECT_EQ(turned[0].w, straightened[0].w);
        EXPECT_EQ(turned[0].h, straightened[0].h);
        EXPECT_TRUE(turned[0].px == straightened[0].px) << "hook answer " << answer;
    }
}

// The part of a document's rectangle (corners TL, TR, BR, BL) on a w x h page: the box of the polygon the
// page's four sides clip from it.
TruthBox VisibleBox(const TruthDoc& d, double w, double h) {
    std::vector<std::array<double, 2>> poly;
    for (int k = 0; k < 4; ++k) poly.push_back({d.cx[k], d.cy[k]});
    // Each side keeps the points p with sign * (p[axis] - at) <= 0.
    const struct {
        int axis;
        double at, sign;
    } sides[] = {{0, 0, -1}, {0, w, 1}, {1, 0, -1}, {1, h, 1}};
    for (const auto& s : sides) {
        std::vector<std::array<double, 2>> kept;
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto& a = poly[i];
            const auto& b = poly[(i + 1) % poly.size()];
            const double da = s.sign * (a[s.axis] - s.at), db = s.sign * (b[s.axis] - s.at);
            if (da <= 0) kept.push_back(a);
            if ((da < 0) != (db < 0) && da != db) {
                const double t = da / (da - db);
                kept.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
            }
        }
        poly = kept;
    }
    TruthBox box{w, h, 0, 0};
    for (const auto& p : poly)
        box = {std::min(box.x0, p[0]), std::min(box.y0, p[1]), std::max(box.x1, p[0]),
               std::max(box.y1, p[1])};
    return box;
}

// A turned document lying over the glass edge, cut as it lies (option 2): the page over the box of its part
// on the page, nothing of it lost but a corner's tip (its box tightened on the gray page stopped at the test
// area's margin, 6 px in at 100 dpi) and at most 3 px of the lid taken in either way.
TEST(FlatbedOverTheEdge, TurnedDocumentCutFromThePageEdge) {
    const struct {
        const char* dpi;
        const char* offset;
        const char* angle;
    } cases[] = {{"100", "-0.2x-0.1", "5"}, {"100", "0.5x-0.2", "-5"}, {"100", "2.8x2.3", "5"},
                 {"300", "-0.2x-0.1", "3"}, {"300", "2.8x2.3", "-4"},  {"150", "-0.3x0.6", "-6"}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.dpi) + " dpi at " + c.offset + " turned " + c.angle;
        const GlassPage g = RenderGlass({"size=5x4", std::string("dpi=") + c.dpi, "doc=2.5x2",
                                         std::string("offset=") + c.offset, std::string("angle=") + c.angle,
                                         "text=latin", "background=20", "noise=2", "paper=235"});
        std::vector<long> statuses;
        const std::vector<CutDocument> cuts = CropAll(g, 0x81, 0, &statuses);
        ASSERT_EQ(cuts.size(), 1u) << what;
        const TruthBox b = VisibleBox(g.docs[0], double(g.w), double(g.h));
        const CutDocument& cut = cuts[0];
        long at[2] = {-1, -1};
        for (long y = std::lround(b.y0) - 3; y <= std::lround(b.y0) + 3 && at[0] < 0; ++y)
            for (long x = std::lround(b.x0) - 3; x <= std::lround(b.x0) + 3 && at[0] < 0; ++x)
                if (OnPage(g, cut, double(x), double(y), 0)) at[0] = x, at[1] = y;
        ASSERT_GE(at[0], 0) << what << ": not the page within 3 px of its part's box";
        // Nothing of the part lost but a corner's tip (within 2 px), at most 3 px of the lid taken in.
        EXPECT_LE(double(at[0]), b.x0 + 2) << what;
        EXPECT_LE(double(at[1]), b.y0 + 2) << what;
        EXPECT_GE(double(at[0] + long(cut.w)), b.x1 - 2) << what;
        EXPECT_GE(double(at[1] + long(cut.h)), b.y1 - 2) << what;
        EXPECT_LE(double(cut.w), b.x1 - b.x0 + 3) << what;
        EXPECT_LE(double(cut.h), b.y1 - b.y0 + 3) << what;
    }
}

// AutoCrop 0x21 (the backend's single document): the joint box, cut as it lies (Rotate 0) or unturned where
// the united documents lie at other angles (Rotate 1, the backend's), is the truth union within 2 px each
// way and equals the page there (every document's pixels inside it); a turned document split by a dark band
// across it (pieces at one angle) still comes out straightened.
TEST(FlatbedJointBox, UnitedDocuments) {
    const struct {
        const char* what;
        std::vector<std::string> keywords;
        int rotate;
        bool straightened;
    } cases[] = {
        {"a photo alone, gray, 600 dpi",
         {"size=4.6x3.4", "dpi=600", "doc=3.37x2.13", "at=0.6x0.6", "angle=3", "photo=page"},
         0,
         false},
        {"a card and a photo, 600 dpi",
         {"size=5.6x4.6", "dpi=600", "doc=3.37x2.13,2.5x2", "at=0.4x0.3,2.8x2.3", "angle=0,3",
          "photo=0.2x0.2,1.2x1", "text=latin"},
         0,
         false},
        {"a straight card beside a photo turned 3 degrees, 150 dpi",
         {"size=8.5x11.7", "dpi=150", "doc=3.37x2.13,4x6", "at=0.5x0.5,4.2x0.6", "angle=0,3", "photo=page"},
         1,
         false},
        {"a card turned 3 degrees beside a straight photo, 150 dpi",
         {"size=8.5x11.7", "dpi=150", "doc=3.37x2.13,4x6", "at=0.5x0.5,4.2x0.6", "angle=3,0", "photo=page"},
         1,
         false},
        {"an A6 turned 3 degrees split by a dark band, 150 dpi",
         {"size=7x8", "dpi=150", "doc=4.13x5.83", "at=1.3x1", "angle=3", "text=latin", "tintband=2.5,0.4,10"},
         1,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> keywords = c.keywords;
        keywords.insert(keywords.end(), {"background=20", "noise=2", "paper=235", "seed=70"});
        const GlassPage g = RenderGlass(keywords);
        TruthBox u = g.boxes[0];
        for (const TruthBox& b : g.boxes)
            u = {std::min(u.x0, b.x0), std::min(u.y0, b.y0), std::max(u.x1, b.x1), std::max(u.y1, b.y1)};
        std::vector<long> statuses;
        const std::vector<CutDocument> cuts = CropAll(g, 0x21, c.rotate, &statuses);
        ASSERT_EQ(cuts.size(), 1u);
        if (c.straightened) {
            EXPECT_NEAR(double(cuts[0].w), g.docs[0].w, 3);
            EXPECT_NEAR(double(cuts[0].h), g.docs[0].h, 3);
            EXPECT_NEAR(cuts[0].angle, -g.docs[0].angle, 0.2);
            continue;
        }
        EXPECT_NEAR(double(cuts[0].w), u.x1 - u.x0, 2);
        EXPECT_NEAR(double(cuts[0].h), u.y1 - u.y0, 2);
        EXPECT_TRUE(OnPage(g, cuts[0], u.x0, u.y0, 2)) << "not the page at the union's corner";
    }
}

}  // namespace

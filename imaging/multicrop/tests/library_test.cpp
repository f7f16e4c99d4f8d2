// The flatbed roads of the library's crop entry points: generated glass pages through DeskewCrop and
// GetMultipleImage against their truth, the detection records, the background switch and the held set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FlatbedRoad.h"
#include "core/Memory.h"

namespace {

struct GlassCase {
    const char* what;
    std::vector<std::string> keywords;
    bool wholePage;  // the page comes back as it is
};

void PrintTo(const GlassCase& c, std::ostream* os) {
    *os << c.what;
}

const GlassCase kGlass[] = {
    {"one A6 on a dark lid",
     {"size=5x6.6", "dpi=100", "background=20", "doc=4.13x5.83", "at=0.6x0.5"},
     false},
    {"two documents side by side",
     {"size=7x4", "dpi=100", "background=20", "doc=2.5x3,3x2", "at=0.4x0.5,3.5x1.2", "text=latin"},
     false},
    {"three documents, colour",
     {"size=8x5", "dpi=100", "mode=rgb8", "background=20", "doc=3.37x2.13,2x3,2.4x1.6",
      "at=0.3x0.3,4x0.4,0.5x3", "text=latin", "photo=0.2x0.2,1x1"},
     false},
    {"turned documents",
     {"size=8x5", "dpi=100", "background=20", "doc=2.5x2,2.5x2", "at=0.6x0.8,4.5x1.5", "angle=6,-9"},
     false},
    {"touching the left and top edge",
     {"size=5x4", "dpi=100", "background=20", "doc=2.5x2", "offset=-0.2x-0.1"},
     false},
    {"darker gray lid",
     {"size=6x4", "dpi=100", "background=60", "doc=2x2.5,2x2.5", "at=0.5x0.5,3.2x0.9"},
     false},
    {"light lid", {"size=5x4", "dpi=100", "background=200", "doc=2x2", "at=0.6x0.6"}, true},
};

class FlatbedGlass : public ::testing::TestWithParam<GlassCase> {};

// Each document found whole (its truth box, clipped to the page, within 3 px) and equal to the page there;
// DeskewCrop's status counts down the documents left, then nothing is held.
TEST_P(FlatbedGlass, EachDocumentFoundWhole) {
    const GlassCase& c = GetParam();
    std::vector<std::string> keywords = c.keywords;
    keywords.insert(keywords.end(), {"noise=2", "paper=235"});
    const GlassPage g = RenderGlass(keywords);
    std::vector<long> statuses;
    const std::vector<CutDocument> docs = CropAll(g, 0x81, 0, &statuses);
    const size_t n = c.wholePage ? 1 : g.boxes.size();
    ASSERT_EQ(docs.size(), n);
    std::vector<long> expected;
    for (size_t i = n; i > 0; --i) expected.push_back(long(i) - 1);
    expected.insert(expected.end(), {-4005, -1009});
    EXPECT_EQ(statuses, expected);
    for (size_t i = 0; i < n; ++i) {
        const std::string what = std::string(c.what) + ", document " + std::to_string(i);
        if (c.wholePage) {
            EXPECT_EQ(docs[i].angle, 0.0f) << what;
            EXPECT_EQ(docs[i].w, g.w);
            EXPECT_EQ(docs[i].h, g.h);
            EXPECT_TRUE(docs[i].px == g.px) << what;
            continue;
        }
        // The angle handed out is the counter-clockwise one negated; at 100 dpi the search over the
        // document's own edges settles within 0.5 degrees.
        EXPECT_NEAR(docs[i].angle, -g.docs[i].angle, 0.5) << what;
        // Cut as it lies (no turn asked), a document over the page edge from the page edge on.
        const TruthBox& b = g.boxes[i];
        const double x0 = std::max(b.x0, 0.0), y0 = std::max(b.y0, 0.0), x1 = std::min(b.x1, double(g.w)),
                     y1 = std::min(b.y1, double(g.h));
        EXPECT_NEAR(double(docs[i].w), x1 - x0, 6) << what;
        EXPECT_NEAR(double(docs[i].h), y1 - y0, 6) << what;
        EXPECT_TRUE(OnPage(g, docs[i], x0, y0, 3)) << what << ": not the page at its box";
    }
}

std::string CaseName(const ::testing::TestParamInfo<GlassCase>& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, FlatbedGlass, ::testing::ValuesIn(kGlass), CaseName);

const std::vector<std::string> kThree = {
    "size=8x5", "dpi=100", "background=20", "noise=2", "doc=2x1.5,2x1.5,2.5x2", "at=0.3x0.3,4x0.4,0.5x2.5"};

// Detection only: one record a document {i, w, h, x, y, 0}; room for two of three gives -1023.
TEST(FlatbedDetection, RecordsAndTooLittleRoom) {
    const GlassPage g = RenderGlass(kThree);
    ASSERT_EQ(g.boxes.size(), 3u);
    for (long room : {5L, 2L}) {
        NIDATA ni = g.Block();
        ni.OutImage.AutoCrop = 0x81;
        std::vector<DetectAngleResult> records(size_t(room), DetectAngleResult{7, 7, 7, 7, 7, 7});
        records[0].DocIndex = 0;
        void* des = records.data();
        long status = 0, max = room;
        ASSERT_EQ(
            DeskewCropOnlyDetectAngle(const_cast<unsigned char*>(g.px.data()), &des, &ni, &max, &status), 0);
        EXPECT_EQ(status, room == 5 ? 3 : -1023);
        const long made = std::min(room, 3L);
        for (long i = 0; i < made; ++i) {
            const TruthBox& b = g.boxes[size_t(i)];
            const DetectAngleResult& r = records[size_t(i)];
            EXPECT_EQ(r.DocIndex, i);
            EXPECT_NEAR(double(r.Width), b.x1 - b.x0, 6) << i;
            EXPECT_NEAR(double(r.Height), b.y1 - b.y0, 6) << i;
            EXPECT_NEAR(double(r.StartX), b.x0, 3) << i;
            EXPECT_NEAR(double(r.StartY), b.y0, 3) << i;
            EXPECT_EQ(r.Angle, 0) << i;
        }
        for (long i = made; i < room; ++i)
            EXPECT_EQ(records[size_t(i)].DocIndex, 7) << "record " << i << " written";
    }
}

// Turned documents: each extra record of DeskewCrop and GetMultipleImage holds the angle of the document's
// detection record (which carries it times 128), within what detection's own background mark (a threshold
// of its own) moves the outline.
TEST(FlatbedDetection, ExtraRecordAngleIsTheDetectionAngle) {
    const GlassPage g = RenderGlass({"size=8x5", "dpi=100", "background=20", "noise=2", "doc=2.5x2,2.5x2",
                                     "at=0.6x0.8,4.5x1.5", "angle=6,-9"});
    std::vector<long> statuses;
    const std::vector<CutDocument> docs = CropAll(g, 0x81, 0, &statuses);
    ASSERT_EQ(docs.size(), 2u);
    NIDATA ni = g.Block();
    ni.OutImage.AutoCrop = 0x81;
    std::vector<DetectAngleResult> records(4);
    void* des = records.data();
    long status = 0, max = 4;
    ASSERT_EQ(DeskewCropOnlyDetectAngle(const_cast<unsigned char*>(g.px.data()), &des, &ni, &max, &status),
              0);
    ASSERT_EQ(status, 2);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(double(records[i].Angle) / 128, double(docs[i].angle), 0.1) << i;
        EXPECT_NEAR(docs[i].angle, -g.docs[i].angle, 0.5) << i;
    }
}

// The background switch: the page with 255 around the documents, the others counted in the status. With
// AutoCrop 0 (the backend's) the documents count as one, their joint box.
TEST(FlatbedSwitchBackground, WhiteAroundTheDocuments) {
    const GlassPage g = RenderGlass(kThree);
    const TruthBox joint{0.3 * 100, 0.3 * 100, 6 * 100, 4.5 * 100};
    for (int autoCrop : {0x81, 0}) {
        SCOPED_TRACE("AutoCrop " + std::to_string(autoCrop));
        NIDATA ni = g.Block();
        ni.OutImage.AutoCrop = uint8_t(autoCrop);
        ni.OutImage.Gray.BackgroundColor = 255;
        void* out = nullptr;
        long status = 0;
        const uint32_t before = MemoryUsage_Current();
        ASSERT_EQ(SwitchBackground(const_cast<unsigned char*>(g.px.data()), &out, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, autoCrop == 0 ? 0 : 2);
        const uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight;
        ASSERT_EQ(width, g.w);
        ASSERT_EQ(height, g.h);
        const std::vector<TruthBox> boxes = autoCrop == 0 ? std::vector<TruthBox>{joint} : g.boxes;
        const unsigned char* p = static_cast<unsigned char*>(out);
        int wrong = 0;
        for (uint64_t y = 0; y < g.h; ++y)
            for (uint64_t x = 0; x < g.w; ++x) {
                bool grown = false, shrunk = false;
                for (const TruthBox& b : boxes) {
                    grown |= x + 1 > b.x0 - 2 && x < b.x1 + 2 && y + 1 > b.y0 - 2 && y < b.y1 + 2;
                    shrunk |= x >= b.x0 + 2 && x + 1 <= b.x1 - 2 && y >= b.y0 + 2 && y + 1 <= b.y1 - 2;
                }
                if (!grown) wrong += p[y * g.w + x] != 255;
                if (shrunk) wrong += p[y * g.w + x] != g.At(x, y, 0);
            }
        EXPECT_EQ(wrong, 0);
        FreeMemory(out);
        EXPECT_EQ(MemoryUsage_Current(), before);
    }
}

// A caller that stops fetching half way: the next crop starts from an empty set and nothing stays held.
TEST(FlatbedHeldSet, FetchStoppedHalfWayThenANewCrop) {
    const GlassPage g = RenderGlass(kThree);
    const uint32_t before = MemoryUsage_Current();
    NIDATA ni = g.Block();
    ni.OutImage.AutoCrop = 0x81;
    void* out = nullptr;
    long status = 0;
    ASSERT_EQ(DeskewCrop(const_cast<unsigned char*>(g.px.data()), &out, &ni, nullptr, &status), 0);
    ASSERT_EQ(status, 2);
    ASSERT_EQ(GetMultipleImage(nullptr, &out, &ni, nullptr, &status), 0);
    ASSERT_EQ(status, 1);
    std::vector<long> statuses;
    const std::vector<CutDocument> again = CropAll(g, 0x81, 0, &statuses);
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(statuses, (std::vector<long>{2, 1, 0, -4005, -1009}));
    FreeMemory(out);
    EXPECT_EQ(MemoryUsage_Current(), before);
}

}  // namespace

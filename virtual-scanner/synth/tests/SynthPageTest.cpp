// The synthetic page generator in-process: keyword errors, reproducible bytes whatever the read size,
// modes, the document's coverage and place, the sensor's faults and the truth that follows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SynthPage.h"
#include "SynthTestHelpers.h"

namespace {

using synth_test::JsonNumber;
using synth_test::JsonNumbers;
using synth_test::Keywords;
using synth_test::Render;

TEST(SynthKeywords, ErrorsNameTheKeyword) {
    const struct {
        const char* word;
        const char* name;
    } cases[] = {
        {"dpi=0", "dpi"},
        {"dpi=abc", "dpi"},
        {"size=3", "size"},
        {"size=0x4", "size"},
        {"mode=cmyk", "mode"},
        {"seed=1.5", "seed"},
        {"bogus=1", "bogus"},
        {"noequals", "noequals"},
        {"background=300", "background"},
        {"background=1,2", "background"},
        {"angle=50", "angle"},
        {"markcolor=1,2", "markcolor"},
        {"stripe=1", "stripe"},
        {"doc=a7", "doc"},
        {"offset=1", "offset"},
        {"tail=-1", "tail"},
        {"gap=0.5,-1", "gap"},
        {"marks=2", "marks"},
        {"side=left", "side"},
        {"block=1x1,2x2", "block"},
        {"block=1x1,0x2,5", "block"},
        {"stuck=10qx", "stuck"},
        {"card=passport", "card"},
        {"card=id,45", "card"},
        {"card=id,border,sideways", "card"},
        {"card=laminated", "card"},
        {"card=laminated,0x2", "card"},
        {"card=none,rear", "card"},
        {"laminate=0", "laminate"},
        {"ydpi=0", "ydpi"},
        {"ydpi=4", "ydpi"},  // 300 dpi across: more than 64 times apart
        {"holes=41", "holes"},
        {"holes=5", "holes"},  // more than 4 only in a row with a pitch
        {"holes=1", "holes"},
        {"holeshape=star", "holeshape"},
        {"holesize=0", "holesize"},
        {"holeedge=x", "holeedge"},
        {"holepitch=0", "holepitch"},
        {"holerim=1mm", "holerim"},
        {"contform=2,11", "contform"},
        {"contform=0,11,22", "contform"},
        {"contform=2,11,22,0.5", "contform"},
        {"leadin=-1", "leadin"},
    };
    for (const auto& c : cases) {
        try {
            synth::Page::FromKeywords({"doc=a5", c.word});
            ADD_FAILURE() << c.word << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string(c.name) + ": ", 0), 0u)
                << c.word << ": " << e.what();
        }
    }
}

TEST(SynthKeywords, UnitsAndNamedSizes) {
    const struct {
        const char* size;
        uint32_t width, height;
    } cases[] = {
        {"a4", 2480, 3508},        {"a5", 1748, 2480},      {"letter", 2550, 3300}, {"4x6", 1200, 1800},
        {"210x297mm", 2480, 3508}, {"600x900px", 600, 900}, {"2.5x3in", 750, 900},
    };
    for (const auto& c : cases) {
        auto page = synth::Page::FromKeywords({"dpi=300", std::string("size=") + c.size});
        EXPECT_EQ(page->geometry().width, c.width) << c.size;
        EXPECT_EQ(page->geometry().height, c.height) << c.size;
    }
}

const Keywords kBusy = {"dpi=100",
                        "size=5x7",
                        "mode=rgb8",
                        "background=20,30,40",
                        "noise=4",
                        "doc=3x2,2x2",
                        "angle=7,-3",
                        "offset=0.8x0.5",
                        "gap=0.3",
                        "paper=235,230,220",
                        "marks=1",
                        "markcolor=255,0,0",
                        "block=0.5x0.5,1x0.3,0,0,128",
                        "stripe=4,0.2",
                        "stuck=10px,320px",
                        "tail=0.4",
                        "bands=0.1",
                        "seed=9"};

TEST(SynthPage, SameKeywordsSameBytesWhateverTheReadSize) {
    auto first = Render(kBusy, 64);
    EXPECT_EQ(first, Render(kBusy, 64));
    for (uint32_t chunk : {1u, 7u, 63u, 65u, 700u}) EXPECT_EQ(first, Render(kBusy, chunk)) << chunk;
    Keywords other = kBusy;
    other.back() = "seed=10";
    EXPECT_NE(first, Render(other));
}

// Pages with text rendered in several threads at once give the bytes they give alone.
TEST(SynthPage, ThreadsGiveTheSameBytes) {
    const Keywords latin = {"dpi=100", "doc=a5", "angle=3", "text=latin", "title=1", "form=writing"};
    const Keywords chinese = {"dpi=100", "doc=a5", "angle=-2", "text=chinese", "mode=rgb8", "ink=0,0,120"};
    auto alone = std::vector<std::vector<uint8_t>>{Render(latin), Render(chinese)};
    std::vector<std::vector<uint8_t>> together(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < together.size(); ++i) {
        threads.emplace_back([&, i] { together[i] = Render(i % 2 ? chinese : latin, 17); });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i], alone[i % 2]) << i;
}

TEST(SynthPage, ReadPastTheEndFails) {
    auto page = synth::Page::FromKeywords({"size=100x10px"});
    std::vector<uint8_t> buf(page->BytesPerRow() * 11);
    EXPECT_FALSE(page->ReadRows(11, buf.data()));
    EXPECT_EQ(page->RowsLeft(), 10u);
    EXPECT_TRUE(page->ReadRows(10, buf.data()));
    EXPECT_EQ(page->RowsLeft(), 0u);
    EXPECT_FALSE(page->ReadRows(1, buf.data()));
}

TEST(SynthPage, ModesPackTheSameLevels) {
    // Background 20 left, paper 235 right of x = 50: a document over the right half, no edges in the rows
    // read.
    const Keywords k = {"size=100x4px", "dpi=100", "doc=2x2", "offset=0.5x-1", "background=20", "paper=235"};
    const struct {
        const char* mode;
        size_t bytesPerRow;
    } cases[] = {{"bitonal", 13}, {"gray8", 100}, {"gray16", 200}, {"rgb8", 300}, {"rgb16", 600}};
    for (const auto& c : cases) {
        Keywords withMode = k;
        withMode.push_back(std::string("mode=") + c.mode);
        auto page = synth::Page::FromKeywords(withMode);
        ASSERT_EQ(page->BytesPerRow(), c.bytesPerRow) << c.mode;
        auto bytes = Render(*page, 4);
        std::string mode = c.mode;
        for (uint32_t x : {10u, 90u}) {
            bool paper = x >= 50;
            if (mode == "bitonal") {
                EXPECT_EQ((bytes[x / 8] >> (7 - x % 8)) & 1, paper ? 0 : 1) << x;
            } else if (mode == "gray8" || mode == "rgb8") {
                EXPECT_EQ(bytes[x * (mode == "rgb8" ? 3 : 1)], paper ? 235 : 20) << mode << x;
            } else {
                size_t at = x * (mode == "rgb16" ? 6 : 2);
                EXPECT_EQ(bytes[at] * 256 + bytes[at + 1], (paper ? 235 : 20) * 257) << mode << x;
            }
        }
    }
}

// The paper's share of every pixel adds up to the document's area, whatever the angle.
TEST(SynthPage, EdgeCoverageAddsUpToTheArea) {
    for (const char* angle : {"angle=0", "angle=0.7", "angle=-3.5", "angle=9.5", "angle=33"}) {
        auto bytes = Render({"dpi=50", "size=6x8", "mode=gray16", "background=0", "paper=255", "doc=3.3x4.1",
                             "offset=1.2x1.7", angle});
        double sum = 0;
        for (size_t i = 0; i < bytes.size(); i += 2) sum += (bytes[i] * 256 + bytes[i + 1]) / 65535.0;
        EXPECT_NEAR(sum, 3.3 * 50 * 4.1 * 50, 0.5) << angle;
    }
    // Cut corners take four triangles away.
    auto cut = Render({"dpi=100", "size=7x11", "mode=gray16", "background=0", "paper=255", "doc=5.5x10",
                       "offset=0.7x0.5", "cut=0.4", "angle=3"});
    double cutSum = 0;
    for (size_t i = 0; i < cut.size(); i += 2) cutSum += (cut[i] * 256 + cut[i + 1]) / 65535.0;
    EXPECT_NEAR(cutSum, 550 * 1000 - 4 * 40 * 40 / 2.0, 2);
    // Punch holes take their disks away: three of 3 mm radius.
    const double r = 3 / 25.4 * 100;
    for (const char* angle : {"angle=0", "angle=5"}) {
        auto page =
            synth::Page::FromKeywords({"dpi=100", "size=7x11", "mode=gray16", "background=0", "paper=255",
                                       "doc=5.5x10", "offset=0.7x0.5", "holes=3", angle});
        // Per hole: centre, size, box, document box, rim.
        auto holes = JsonNumbers(page->TruthJson(), "holes");
        ASSERT_EQ(holes.size(), 3 * 13u);
        EXPECT_NEAR(holes[2], 2 * r, 1e-3);
        auto bytes = Render(*page, 64);
        double sum = 0;
        for (size_t i = 0; i < bytes.size(); i += 2) sum += (bytes[i] * 256 + bytes[i + 1]) / 65535.0;
        EXPECT_NEAR(sum, 550 * 1000 - 3 * M_PI * r * r, 2) << angle;
        // A hole's centre shows the background.
        size_t centre = (size_t(holes[1]) * 700 + size_t(holes[0])) * 2;
        EXPECT_EQ(bytes[centre] * 256 + bytes[centre + 1], 0) << angle;
    }
}

TEST(SynthPage, PunchHolesOfEveryShape) {
    // At 100 dpi on a black backing under white paper: each hole's box in the truth, the backing at its
    // centre, its area taken from the paper; a rim of level 100 around round holes.
    struct Case {
        std::vector<std::string> words;
        const char* shape;
        size_t count;
        double w, h, area;  // pixels
    } cases[] = {
        {{"holes=2", "holeshape=square", "holesize=10x5mm", "holeedge=t", "holeinset=8mm"},
         "square",
         2,
         1000 / 25.4,
         500 / 25.4,
         1000 * 500 / 25.4 / 25.4},
        {{"holes=2", "holeshape=slot", "holesize=12x5mm", "holeedge=b"},
         "slot",
         2,
         1200 / 25.4,
         500 / 25.4,
         (700 * 500 + M_PI * 250 * 250) / 25.4 / 25.4},
        {{"holes=2", "holeshape=double", "holesize=6x12mm", "holeedge=r"},
         "double",
         2,
         600 / 25.4,
         1.85 * 600 / 25.4,
         0},
        {{"holes=20", "holesize=4mm", "holepitch=8.5mm", "holeinset=6mm"},
         "round",
         20,
         400 / 25.4,
         400 / 25.4,
         M_PI * 200 * 200 / 25.4 / 25.4},
    };
    for (const Case& c : cases) {
        Keywords k = {"dpi=100",   "size=7x11", "mode=gray8", "background=0",
                      "paper=255", "doc=7x11",  "offset=0x0"};
        k.insert(k.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(c.shape);
        auto page = synth::Page::FromKeywords(k);
        const std::string truth = page->TruthJson();
        EXPECT_NE(truth.find(std::string("\"shape\":\"") + c.shape + "\""), std::string::npos);
        const auto holes = JsonNumbers(truth, "holes");
        ASSERT_EQ(holes.size(), 13 * c.count);
        const auto bytes = Render(*page, 64);
        double taken = 0;
        for (uint8_t v : bytes) taken += (255 - v) / 255.0;
        for (size_t i = 0; i < c.count; ++i) {
            const double* h = &holes[13 * i];
            EXPECT_NEAR(h[2], c.w, 1e-3);
            EXPECT_NEAR(h[3], c.h, 1e-3);
            EXPECT_NEAR(h[6] - h[4], c.w, 1e-3);  // the box
            EXPECT_EQ(bytes[size_t(h[1]) * 700 + size_t(h[0] + (c.shape == std::string("double") ? 0 : 0))],
                      0);
            EXPECT_GE(h[4], 0);
            EXPECT_LE(h[6], 700);
        }
        if (c.area > 0) {
            EXPECT_NEAR(taken, double(c.count) * c.area, double(c.count) * (2 + 0.01 * c.area));
        }
    }
    // Rows run along the edge at the pitch, centred on it; the rim rings each hole.
    auto row =
        synth::Page::FromKeywords({"dpi=100", "size=7x11", "mode=gray8", "background=0", "paper=255",
                                   "doc=7x11", "offset=0x0", "holes=5", "holepitch=1", "holerim=2px,100"});
    const auto holes = JsonNumbers(row->TruthJson(), "holes");
    ASSERT_EQ(holes.size(), 65u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(holes[13 * i + 1], 550 + (double(i) - 2) * 100, 1e-3);
        EXPECT_NEAR(holes[13 * i + 12], 2, 1e-9);
    }
    const auto bytes = Render(*row, 64);
    const double r = 300 / 25.4;
    EXPECT_EQ(bytes[550 * 700 + size_t(holes[0] + r + 1)], 100);  // inside the rim
    EXPECT_EQ(bytes[550 * 700 + size_t(holes[0] + r + 4)], 255);  // beyond it
}

TEST(SynthPage, TruthCornersFollowAngleAndSide) {
    const Keywords front = {"dpi=100", "size=6x8", "doc=2x3", "offset=1x1", "angle=30"};
    auto page = synth::Page::FromKeywords(front);
    auto corners = JsonNumbers(page->TruthJson(), "corners");
    ASSERT_EQ(corners.size(), 8u);
    // Centre (200, 250); the top-left corner (-100, -150) from it turned 30 degrees counter-clockwise on
    // screen.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    EXPECT_NEAR(corners[0], 200 - 100 * c - 150 * s, 1e-3);
    EXPECT_NEAR(corners[1], 250 + 100 * s - 150 * c, 1e-3);
    // The top edge goes up to the right: the top-right corner lies higher than the top-left one.
    EXPECT_LT(corners[3], corners[1]);

    Keywords rear = front;
    rear.push_back("side=rear");
    std::string truth = synth::Page::FromKeywords(rear)->TruthJson();
    EXPECT_NEAR(JsonNumber(truth, "angle"), -30, 1e-9);
    auto centre = JsonNumbers(truth, "centre");
    EXPECT_NEAR(centre[0], 600 - 200, 1e-9);
    EXPECT_NEAR(centre[1], 250, 1e-9);
}

TEST(SynthPage, GapsPerDocumentTheLastRepeated) {
    struct Row {
        const char* gap;
        double first, second;  // inches above the second and the third document
    } rows[] = {{"gap=0.5,2", 0.5, 2.0}, {"gap=1.25", 1.25, 1.25}, {"gap=0.5,1,3", 0.5, 1.0}};
    for (const Row& r : rows) {
        auto page =
            synth::Page::FromKeywords({"dpi=100", "size=5x14", "doc=2x3,2x2,2x1", "offset=1x0.5", r.gap});
        const std::string truth = page->TruthJson();
        // Each document's box [x0, y0, x1, y1], in order.
        std::vector<double> top, bottom;
        for (size_t at = truth.find("\"centre\":"); at != std::string::npos;
             at = truth.find("\"centre\":", at + 1)) {
            const std::vector<double> b = JsonNumbers(truth.substr(truth.find("\"box\":", at)), "box");
            ASSERT_EQ(b.size(), 4u);
            top.push_back(b[1]);
            bottom.push_back(b[3]);
        }
        ASSERT_EQ(top.size(), 3u) << r.gap;
        EXPECT_NEAR(top[1] - bottom[0], 100 * r.first, 1e-6) << r.gap;
        EXPECT_NEAR(top[2] - bottom[1], 100 * r.second, 1e-6) << r.gap;
    }
}

// at= puts each upright box's top-left where it says; documents past the list stack below the one before.
TEST(SynthPage, DocumentsAtTheirPlaces) {
    auto page = synth::Page::FromKeywords(
        {"dpi=100", "size=8x8", "doc=2x3,2x2,2x1", "at=4.5x0.5,0.5x1.25", "gap=0.75", "background=20"});
    const std::string truth = page->TruthJson();
    std::vector<std::vector<double>> boxes;
    for (size_t at = truth.find("\"centre\":"); at != std::string::npos;
         at = truth.find("\"centre\":", at + 1))
        boxes.push_back(JsonNumbers(truth.substr(truth.find("\"box\":", at)), "box"));
    ASSERT_EQ(boxes.size(), 3u);
    const double expected[3][2] = {{450, 50}, {50, 125}, {50, 125 + 200 + 75}};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(boxes[i].size(), 4u);
        EXPECT_NEAR(boxes[i][0], expected[i][0], 1e-6) << "document " << i;
        EXPECT_NEAR(boxes[i][1], expected[i][1], 1e-6) << "document " << i;
    }
    EXPECT_THROW(synth::Page::FromKeywords({"doc=2x2", "at=1"}), std::invalid_argument);
}

// A clear carrier sheet shows what lies under it: the backing with 4 % haze, side rims with 12 %, the foot
// open; the header is printed as on an opaque sheet. Gray levels at 100 dpi, the sheet 3.5 x 5.8 in at
// 0.5 x 0.4 in.
TEST(SynthPage, ClearCarrierSheetShowsTheBacking) {
    struct Case {
        const char* background;
        double x, y;  // inches on the page
        int clear, opaque;
    } cases[] = {
        {"background=20", 2.2, 3.5, 29, 140},   // body
        {"background=60", 2.2, 3.5, 68, 140},   // body over a lighter backing
        {"background=20", 0.51, 3.5, 48, 140},  // left rim
        {"background=20", 3.99, 3.5, 48, 140},  // right rim
        {"background=20", 2.2, 6.19, 29, 140},  // the last row: no rim at the foot
        {"background=20", 2.2, 6.3, 20, 20},    // below the sheet
        {"background=20", 0.6, 0.6, 50, 50},    // header
    };
    for (const char* kind : {"carrier=t6,clear", "carrier=t6"})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kind << " " << c.background << " at " << c.x << ", " << c.y);
            auto page = synth::Page::FromKeywords(
                {"dpi=100", "size=4.5x6.8", "mode=gray8", c.background, kind, "offset=0.5x0.4"});
            const auto bytes = Render(*page, 64);
            const size_t w = page->geometry().width;
            const int got = bytes[size_t(c.y * 100) * w + size_t(c.x * 100)];
            EXPECT_NEAR(got, std::strstr(kind, "clear") ? c.clear : c.opaque, 1);
        }
}

TEST(SynthPage, ImposedGeometryScalesTheDescription) {
    const Keywords k = {"dpi=300", "size=a4", "doc=a5", "offset=1x1", "angle=2", "mode=gray8"};
    auto own = synth::Page::FromKeywords(k);
    auto window = synth::Page::FromKeywords(k, {150, 900, 1000, synth::Mode::Rgb16});
    EXPECT_EQ(window->geometry().width, 900u);
    EXPECT_EQ(window->BytesPerRow(), 900u * 6);
    auto a = JsonNumbers(own->TruthJson(), "corners");
    auto b = JsonNumbers(window->TruthJson(), "corners");
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(b[i], a[i] / 2, 1e-3) << i;
}

// Across at dpi, rows at ydpi: the page's length, a block's rows and a corner mark land where their inches
// say at each resolution, in the pixels, the ink mask and the truth, with the keywords or imposed.
TEST(SynthPage, RowsFollowTheResolutionDown) {
    const struct {
        double xdpi, ydpi;
    } cases[] = {{300, 300}, {300, 200}, {600, 300}, {200, 300}, {100, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.xdpi)) + "x" + std::to_string(int(c.ydpi)));
        // The document from (0.2, 0.25) in; a black block 0.25 in high from 1.253 in; the top-left mark
        // at (0.45, 0.5) in, 0.1 in across; a tail of 0.1 in.
        const Keywords k = {"dpi=" + std::to_string(c.xdpi),
                            "ydpi=" + std::to_string(c.ydpi),
                            "size=2x2.5",
                            "doc=1.6x2",
                            "offset=0.2x0.25",
                            "paper=255",
                            "marks=1",
                            "block=0.3x1.003,1x0.25,0",
                            "tail=0.1",
                            "taillevel=90"};
        auto page = synth::Page::FromKeywords(k);
        const uint32_t w = page->geometry().width, h = page->geometry().height;
        EXPECT_EQ(w, uint32_t(std::lround(2 * c.xdpi)));
        ASSERT_EQ(h, uint32_t(std::lround(2.5 * c.ydpi)));
        EXPECT_EQ(page->geometry().ydpi, c.ydpi);
        const std::string truth = page->TruthJson();
        EXPECT_EQ(JsonNumber(truth, "dpi"), c.xdpi);
        EXPECT_EQ(JsonNumber(truth, "ydpi"), c.ydpi);
        EXPECT_EQ(JsonNumber(truth, "height"), h);
        EXPECT_EQ(JsonNumber(truth, "tail_top"), h - std::lround(0.1 * c.ydpi));
        EXPECT_NEAR(JsonNumbers(truth, "size")[1], 2 * c.ydpi, 1e-3);
        auto corners = JsonNumbers(truth, "corners");
        ASSERT_EQ(corners.size(), 8u);
        EXPECT_NEAR(corners[0], 0.2 * c.xdpi, 1e-3);
        EXPECT_NEAR(corners[1], 0.25 * c.ydpi, 1e-3);
        EXPECT_NEAR(corners[5], 2.25 * c.ydpi, 1e-3);
        auto block = JsonNumbers(truth, "blocks");  // box, doc_box, colour
        ASSERT_EQ(block.size(), 11u);
        EXPECT_NEAR(block[1], 1.253 * c.ydpi, 1e-3);
        EXPECT_NEAR(block[3], 1.503 * c.ydpi, 1e-3);
        auto marks = JsonNumbers(truth, "marks");
        ASSERT_EQ(marks.size(), 8u);
        EXPECT_NEAR(marks[0], 0.45 * c.xdpi, 1e-3);
        EXPECT_NEAR(marks[1], 0.5 * c.ydpi, 1e-3);

        std::vector<uint8_t> bytes(size_t(w) * h), ink(size_t(w) * h);
        ASSERT_TRUE(page->ReadRows(h, bytes.data(), ink.data(), nullptr, nullptr));
        EXPECT_EQ(bytes, Render(*synth::Page::FromKeywords(k), 1));
        EXPECT_EQ(bytes, Render(*synth::Page::FromKeywords(k, page->geometry()), 64));
        auto dark = [&](uint32_t x, uint32_t y) { return (255.0 - bytes[size_t(y) * w + x]) / 255; };
        // The block down its middle column: as many rows as its height, its middle where it is.
        const auto column = uint32_t(c.xdpi);
        double sum = 0, moment = 0;
        for (auto y = uint32_t(0.3 * c.ydpi); y < uint32_t(1.8 * c.ydpi); ++y) {
            sum += dark(column, y);
            moment += dark(column, y) * (y + 0.5);
        }
        EXPECT_NEAR(sum, 0.25 * c.ydpi, 0.01 * c.ydpi);
        EXPECT_NEAR(moment / sum, 1.378 * c.ydpi, 0.1);
        // The mark: its ink where the truth says, its area in pixels at both resolutions.
        double mass = 0, mx = 0, my = 0, inked = 0;
        for (auto y = uint32_t(0.4 * c.ydpi); y < uint32_t(0.6 * c.ydpi); ++y) {
            for (auto x = uint32_t(0.35 * c.xdpi); x < uint32_t(0.55 * c.xdpi); ++x) {
                mass += dark(x, y);
                mx += dark(x, y) * (x + 0.5);
                my += dark(x, y) * (y + 0.5);
                inked += ink[size_t(y) * w + x] / 255.0;
            }
        }
        const double area = M_PI * 0.05 * 0.05 * c.xdpi * c.ydpi;
        EXPECT_NEAR(mass, area, 0.03 * area);
        EXPECT_NEAR(inked, area, 0.03 * area);
        EXPECT_NEAR(mx / mass, marks[0], 0.1);
        EXPECT_NEAR(my / mass, marks[1], 0.1);
        for (uint32_t y : {h - uint32_t(std::lround(0.1 * c.ydpi)), h - 1})
            EXPECT_EQ(bytes[size_t(y) * w + 5], 90);
    }
    // A height in pixels counts at the resolution down.
    auto px = synth::Page::FromKeywords({"dpi=300", "ydpi=200", "size=600x400px"});
    EXPECT_EQ(px->geometry().width, 600u);
    EXPECT_EQ(px->geometry().height, 400u);
}

// The background's noise keeps its deviation when rows are averaged down.
TEST(SynthPage, BackgroundNoiseAtTheOutputRows) {
    for (const char* ydpi : {"ydpi=300", "ydpi=200", "ydpi=100"}) {
        auto page = synth::Page::FromKeywords({"dpi=300", ydpi, "size=2x1", "background=128", "noise=8"});
        auto bytes = Render(*page, 64);
        double sum = 0, squares = 0;
        for (uint8_t v : bytes) {
            sum += v;
            squares += double(v) * v;
        }
        const double mean = sum / double(bytes.size());
        EXPECT_NEAR(mean, 128, 0.3) << ydpi;
        EXPECT_NEAR(std::sqrt(squares / double(bytes.size()) - mean * mean), 8, 0.3) << ydpi;
    }
}

// A camera's backdrop: the texture varies smoothly with its deviation where the background shows and
// leaves the document alone; the vignette keeps 1 - DEPTH of the light at the corners, all of it in the
// centre; the truth names both.
TEST(SynthPage, BackdropTextureAndVignette) {
    const Keywords k = {"dpi=100", "size=600x400px", "background=120", "bgtexture=10,0.5",
                        "doc=2x1", "offset=2x1.5",   "paper=235"};
    auto page = synth::Page::FromKeywords(k);
    const std::string truth = page->TruthJson();
    EXPECT_EQ(JsonNumbers(truth, "texture"), (std::vector<double>{10, 0.5}));
    const auto px = Render(*page, 64);
    double sum = 0, squares = 0, step = 0;
    int n = 0, steps = 0;
    for (uint32_t y = 0; y < 400; ++y) {
        for (uint32_t x = 0; x < 600; ++x) {
            const bool doc = x >= 195 && x < 405 && y >= 145 && y < 255;
            if (doc) {
                if (x >= 205 && x < 395 && y >= 155 && y < 245) {
                    EXPECT_EQ(px[y * 600 + x], 235) << x << "," << y;
                }
                continue;
            }
            sum += px[y * 600 + x];
            squares += double(px[y * 600 + x]) * px[y * 600 + x];
            ++n;
            if (x > 0 && !(x - 1 >= 195 && x - 1 < 405 && y >= 145 && y < 255)) {
                step += std::abs(int(px[y * 600 + x]) - int(px[y * 600 + x - 1]));
                ++steps;
            }
        }
    }
    const double mean = sum / n, deviation = std::sqrt(squares / n - mean * mean);
    EXPECT_NEAR(mean, 120, 4);
    EXPECT_GT(deviation, 5);
    EXPECT_LT(deviation, 15);
    EXPECT_LT(step / steps, 1.0);  // smooth: neighbours differ by less than a level on average

    const auto v = Render({"dpi=100", "size=201x101px", "background=200", "vignette=0.25"}, 64);
    EXPECT_EQ(v[50 * 201 + 100], 200);
    EXPECT_NEAR(v[0], 150, 1);
    EXPECT_NEAR(v[100 * 201 + 200], 150, 1);
    EXPECT_NEAR(v[50 * 201 + 0], 200 * (1 - 0.25 * 100.0 * 100.0 / (100.5 * 100.5 + 50.5 * 50.5)), 1);
    EXPECT_THROW(synth::Page::FromKeywords({"vignette=1.5"}), std::invalid_argument);
    EXPECT_THROW(synth::Page::FromKeywords({"bgtexture=5"}), std::invalid_argument);
}

TEST(SynthPage, SensorFaultsWhereTheTruthSays) {
    const Keywords k = {"dpi=100",         "size=4x3",        "background=30",  "stripe=1,0.2",
                        "stripelevel=250", "stuck=2.5,350px", "stucklevel=200", "tail=0.5",
                        "taillevel=90",    "bands=0.3",       "bandlevel=5"};
    auto page = synth::Page::FromKeywords(k);
    std::string truth = page->TruthJson();
    EXPECT_EQ(JsonNumbers(truth, "stripe"), (std::vector<double>{100, 120}));
    EXPECT_EQ(JsonNumbers(truth, "stuck"), (std::vector<double>{250, 350}));
    EXPECT_EQ(JsonNumbers(truth, "left_band"), (std::vector<double>{0, 30}));
    EXPECT_EQ(JsonNumbers(truth, "right_band"), (std::vector<double>{370, 400}));
    EXPECT_EQ(JsonNumber(truth, "tail_top"), 250);
    auto bytes = Render(*page, 64);
    auto at = [&](uint32_t x, uint32_t y) { return int(bytes[size_t(y) * 400 + x]); };
    for (uint32_t y : {0u, 249u}) {
        EXPECT_EQ(at(29, y), 5);
        EXPECT_EQ(at(30, y), 30);
        EXPECT_EQ(at(99, y), 30);
        EXPECT_EQ(at(100, y), 250);
        EXPECT_EQ(at(119, y), 250);
        EXPECT_EQ(at(120, y), 30);
        EXPECT_EQ(at(250, y), 200);
        EXPECT_EQ(at(350, y), 200);
        EXPECT_EQ(at(370, y), 5);
    }
    for (uint32_t x : {0u, 110u, 250u}) EXPECT_EQ(at(x, 250), 90);
}

TEST(SynthPage, BlankOnlyWithoutInk) {
    const struct {
        Keywords k;
        bool blank;
    } cases[] = {
        {{"doc=none"}, true},
        {{"doc=a5"}, true},
        {{"doc=a5", "marks=1"}, false},
        {{"doc=a5", "text=latin"}, false},
        {{"doc=none", "text=latin"}, true},
        {{"doc=a5", "text=chinese", "lines=0"}, true},
        {{"doc=a5", "number=7"}, false},
        {{"doc=a5", "text=none", "title=1"}, false},
        {{"doc=a5", "texture=6", "papernoise=3", "specks=50", "holes=2", "shade=240,220"}, true},
        {{"doc=a5", "photo=1x1,2x2"}, false},
        {{"doc=a5", "sines=1x1,2x2"}, false},
        {{"doc=a5", "pencil=1"}, false},
        {{"doc=a5", "pencil=1", "pencildepth=60"}, false},
        {{"doc=a5", "bleed=20", "rim=lrtb,3mm,dark", "holes=2"}, true},
        {{"doc=a5", "hatch=0.1", "tintband=1,0.5,220"}, true},
        {{"doc=a5", "photo=page"}, false},
    };
    for (const auto& c : cases) {
        std::string truth = synth::Page::FromKeywords(c.k)->TruthJson();
        EXPECT_NE(truth.find(c.blank ? "\"blank\":true" : "\"blank\":false"), std::string::npos)
            << c.k.back();
    }
}

// Bleed-through darkens the paper by its depth at most, only inside its box; a pencil depth puts the line
// that many levels under the paper.
TEST(SynthPage, BleedAndPencilDepthAsTheTruthSays) {
    const struct {
        Keywords k;
        const char* key;
        double darkest, slack;
    } cases[] = {
        {{"dpi=100", "size=a5", "mode=gray16", "doc=a5", "offset=0x0", "paper=230", "bleed=20"},
         "bleed",
         210,
         0.01},
        {{"dpi=300", "size=3x4", "mode=gray16", "doc=3x4", "offset=0x0", "paper=230", "pencil=1",
          "pencildepth=60"},
         "drawings",
         170,
         8},
    };
    for (const auto& c : cases) {
        auto page = synth::Page::FromKeywords(c.k);
        const auto numbers = JsonNumbers(page->TruthJson(), c.key);
        ASSERT_GE(numbers.size(), 5u) << c.key;
        const double* box = c.key == std::string("bleed") ? &numbers[1] : &numbers[0];
        const uint32_t w = page->geometry().width, h = page->geometry().height;
        const auto bytes = Render(*page, 64);
        double darkest = 255, outside = 255, outsideLightest = 0;
        for (size_t i = 0; i < bytes.size() / 2; ++i) {
            const double level = (bytes[2 * i] * 256 + bytes[2 * i + 1]) / 257.0;
            const double x = double(i % w), y = double(i / w);
            if (x + 1 >= w || y + 1 >= h)
                continue;  // the document's last column and row are partly background
            const bool in = x + 1 >= box[0] && x <= box[2] && y + 1 >= box[1] && y <= box[3];
            if (in) {
                darkest = std::min(darkest, level);
            } else {
                outside = std::min(outside, level);
                outsideLightest = std::max(outsideLightest, level);
            }
        }
        EXPECT_GE(darkest, c.darkest - 0.5) << c.key;
        EXPECT_LE(darkest, c.darkest + c.slack) << c.key;
        EXPECT_NEAR(outside, 230, 0.01) << c.key;
        EXPECT_NEAR(outsideLightest, 230, 0.01) << c.key;
    }
}

TEST(SynthPage, ColourOnlyInColourModesWithColour) {
    const struct {
        Keywords k;
        bool colour;
    } cases[] = {
        {{"mode=rgb8", "doc=a5", "paper=235"}, false},
        {{"mode=rgb8", "doc=a5", "paper=235,220,200"}, true},
        {{"mode=gray8", "doc=a5", "paper=235,220,200"}, false},
        {{"mode=rgb16", "doc=a5", "marks=1", "markcolor=0,0,255"}, true},
        {{"mode=rgb8", "doc=none", "paper=235,220,200"}, false},
        {{"mode=rgb8", "doc=a5", "text=latin", "ink=0,0,128"}, true},
        {{"mode=rgb8", "doc=a5", "photo=1x1,2x2"}, true},
        {{"mode=rgb8", "doc=a5", "sines=1x1,2x2", "texture=5"}, false},
    };
    for (const auto& c : cases) {
        std::string truth = synth::Page::FromKeywords(c.k)->TruthJson();
        EXPECT_NE(truth.find(c.colour ? "\"colour\":true" : "\"colour\":false"), std::string::npos)
            << c.k.back();
    }
}

// The sines block's pixels follow the waves of its truth; a textured, specked blank page stays near the
// paper.
TEST(SynthPage, SinesAndPaperAsTheTruthSays) {
    auto page =
        synth::Page::FromKeywords({"dpi=100", "size=4x4", "mode=gray16", "doc=4x4", "offset=0x0",
                                   "sines=1x1,2x2", "texture=3", "papernoise=1", "specks=30", "seed=4"});
    std::string truth = page->TruthJson();
    auto waves = JsonNumbers(truth, "waves");  // amplitude, fu, fv, phase for each wave
    ASSERT_EQ(waves.size(), 12u);
    auto bytes = Render(*page, 64);
    auto level = [&](uint32_t x, uint32_t y) {
        size_t at = (size_t(y) * 400 + x) * 2;
        return (bytes[at] * 256 + bytes[at + 1]) / 257.0;
    };
    for (uint32_t y = 101; y < 299; y += 13) {
        for (uint32_t x = 101; x < 299; x += 17) {
            double expected = 128;
            for (size_t w = 0; w < 12; w += 4) {
                expected += waves[w] *
                            std::sin(2 * M_PI * (waves[w + 1] * (x + 0.5) + waves[w + 2] * (y + 0.5)) / 100 +
                                     waves[w + 3]);
            }
            // The truth gives the waves to 4 decimals: a few hundredths of a level.
            EXPECT_NEAR(level(x, y), expected, 0.1) << x << "," << y;
        }
    }
    auto specks = JsonNumbers(truth, "specks");
    EXPECT_EQ(specks.size(), 90u);
    double darkest = 255, lightest = 0;
    for (uint32_t y = 0; y < 400; ++y) {
        for (uint32_t x = 0; x < 400; ++x) {
            if (x >= 99 && x < 301 && y >= 99 && y < 301) continue;
            bool nearSpeck = false;
            for (size_t k = 0; k < specks.size(); k += 3) {
                nearSpeck =
                    nearSpeck || std::hypot(x + 0.5 - specks[k], y + 0.5 - specks[k + 1]) < specks[k + 2] + 1;
            }
            if (nearSpeck) continue;
            darkest = std::min(darkest, level(x, y));
            lightest = std::max(lightest, level(x, y));
        }
    }
    // Paper 235, texture and noise of deviations 3 and 1: well inside +-20 levels, not flat.
    EXPECT_GT(darkest, 215);
    EXPECT_LT(lightest, 255);
    EXPECT_GT(lightest - darkest, 6);
}

// Rims, shadows, cut corners and line pairs where the truth says, at 100 dpi on an upright document.
TEST(SynthPage, EdgesAsTheTruthSays) {
    auto page = synth::Page::FromKeywords(
        {"dpi=100", "size=6x8", "mode=gray16", "background=200", "paper=240", "doc=4x6", "offset=1x1",
         "rim=t,0.1,dark", "rimlevel=50", "rim=l,0.2,torn", "rim=r,0.3,ramp", "shadow=b,0.2,100", "cut=0.3",
         "linepairs=0.5", "pairgap=4", "seed=3"});
    std::string truth = page->TruthJson();
    auto bytes = Render(*page, 64);
    auto at = [&](uint32_t x, uint32_t y) {
        size_t i = (size_t(y) * 600 + x) * 2;
        return (bytes[i] * 256 + bytes[i + 1]) / 257.0;
    };
    EXPECT_EQ(JsonNumbers(truth, "line_pairs"), (std::vector<double>{50, 54}));
    EXPECT_NEAR(at(50, 50), 5, 0.01);
    EXPECT_NEAR(at(54, 50), 5, 0.01);
    EXPECT_NEAR(at(52, 50), 200, 0.01);
    auto rims = JsonNumbers(truth, "rims");  // depth of left, top, right, bottom
    ASSERT_EQ(rims.size(), 4u);
    EXPECT_NEAR(rims[1], 10, 1e-9);
    EXPECT_NEAR(rims[2], 30, 1e-9);
    EXPECT_EQ(rims[3], 0);
    // Dark top rim: rows 100 to 109 are the rim level, row 110 paper.
    EXPECT_NEAR(at(300, 105), 50, 0.01);
    EXPECT_NEAR(at(300, 110), 240, 0.01);
    // Ramp on the right: rim level at the edge, paper 30 px inside.
    EXPECT_NEAR(at(499, 300), 50 + 190 * 0.5 / 30, 0.01);
    EXPECT_NEAR(at(485, 300), 50 + 190 * 14.5 / 30, 0.01);
    EXPECT_NEAR(at(460, 300), 240, 0.01);
    // Torn left side: in every row the paper starts no deeper than the truth's depth, and somewhere that
    // deep.
    double deepest = 0;
    for (uint32_t y = 140; y < 660; ++y) {
        uint32_t x = 100;
        while (x < 130 && at(x, y) < 220) ++x;
        EXPECT_LE(x - 100, rims[0] + 1) << y;
        deepest = std::max(deepest, double(x - 100));
    }
    EXPECT_GT(rims[0], 2);
    EXPECT_LE(rims[0], 20);
    EXPECT_NEAR(deepest, rims[0], 1.5);
    // Bottom shadow: 100 levels off right under the edge, half of it 10 px down, none 20 px down.
    EXPECT_NEAR(at(300, 700), 200 - 100 * (1 - 0.5 / 20), 0.01);
    EXPECT_NEAR(at(300, 709), 200 - 100 * (1 - 9.5 / 20), 0.01);
    EXPECT_NEAR(at(300, 721), 200, 0.01);
    // Cut corners show the background.
    EXPECT_NEAR(at(495, 104), 200, 0.01);
    EXPECT_NEAR(JsonNumber(truth, "cut"), 30, 1e-9);
}

// Every ink pixel of the hand-made marks lies in a drawing's box, and every box holds ink.
TEST(SynthPage, DrawingBoxesHoldTheirInk) {
    auto page =
        synth::Page::FromKeywords({"dpi=100", "size=7x9", "mode=rgb8", "doc=a5", "offset=0.5x0.4", "angle=4",
                                   "scribble=3", "signature=1", "pencil=1", "stamp=1", "logo=1"});
    ASSERT_TRUE(page->HasMasks());
    auto boxes = JsonNumbers(page->TruthJson(), "drawings");  // box then doc_box of each
    ASSERT_EQ(boxes.size(), 7u * 8);
    const uint32_t w = page->geometry().width, h = page->geometry().height;
    std::vector<uint8_t> rgb(page->BytesPerRow() * h), ink(size_t(w) * h);
    ASSERT_TRUE(page->ReadRows(h, rgb.data(), ink.data(), nullptr, nullptr));
    std::vector<int> inked(7, 0);
    size_t stray = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            if (ink[size_t(y) * w + x] == 0) continue;
            bool inside = false;
            for (size_t k = 0; k < 7; ++k) {
                const double* b = &boxes[8 * k];
                if (x + 1 >= b[0] && x <= b[2] && y + 1 >= b[1] && y <= b[3]) {
                    inside = true;
                    ++inked[k];
                }
            }
            stray += !inside;
        }
    }
    EXPECT_EQ(stray, 0u);
    for (size_t k = 0; k < 7; ++k) EXPECT_GT(inked[k], 0) << k;
}

// A photo page and a tinted band take the whole document's width, whatever its size.
TEST(SynthPage, PageWideBlocksFollowTheDocument) {
    std::string truth = synth::Page::FromKeywords(
                            {"dpi=100", "doc=4x6", "offset=1x1", "photo=page", "tintband=2,0.5,200,210,250"})
                            ->TruthJson();
    EXPECT_EQ(JsonNumbers(truth, "photos"), (std::vector<double>{100, 100, 500, 700, 0, 0, 400, 600}));
    EXPECT_EQ(JsonNumbers(truth, "blocks"),
              (std::vector<double>{100, 300, 500, 350, 0, 200, 400, 250, 200, 210, 250}));
}

TEST(SynthPage, ShadeRunsBetweenItsLevels) {
    auto bytes = Render({"dpi=10", "size=1x10", "mode=gray16", "doc=1x10", "offset=0x0", "shade=240,200"});
    for (uint32_t y : {0u, 37u, 99u}) {
        double level = (bytes[size_t(y) * 20 + 8] * 256 + bytes[size_t(y) * 20 + 9]) / 257.0;
        EXPECT_NEAR(level, 240 - 40 * (y + 0.5) / 100, 0.01) << y;
    }
}

TEST(SynthPage, ToneChangeOnLevelsAndTruth) {
    const struct {
        const char* background;
        const char* tone;
        int level;
    } cases[] = {
        {"background=64", "gamma=2", 128},      // 255 sqrt(64 / 255) = 127.75
        {"background=100", "contrast=2", 73},   // 127.5 + 2 (100 - 127.5) = 72.5
        {"background=200", "contrast=2", 255},  // clipped
        {"background=30", "gamma=0.5", 4},      // 255 (30 / 255)^2 = 3.53
    };
    for (const auto& c : cases) {
        auto page = synth::Page::FromKeywords({"size=8x2px", c.background, c.tone});
        auto bytes = Render(*page, 2);
        EXPECT_EQ(int(bytes[5]), c.level) << c.tone;
        auto toned = JsonNumbers(page->TruthJson(), "background_level");
        ASSERT_EQ(toned.size(), 3u);
        EXPECT_NEAR(toned[0], c.level, 0.5) << c.tone;
    }
}

}  // namespace

// A title too wide for a narrow document is set smaller: its ink box lies within the text area (the
// margins of 0.4 in on a 3.6-inch document, 40 to 320 px in the document at 100 dpi).
TEST(SynthPage, TitleWithinANarrowDocument) {
    const struct {
        const char* script;
        const char* font;
    } cases[] = {{"text=latin", "font=DejaVuSans:28"}, {"text=chinese", "font=WenQuanYiZenHei:40"}};
    for (const auto& [script, font] : cases) {
        const std::string truth =
            synth::Page::FromKeywords({"dpi=100", "size=4x3", "doc=3.6x2.6", "offset=0.2x0.2", "margin=0.4",
                                       script, font, "title=1", "lines=1"})
                ->TruthJson();
        const size_t lines = truth.find("\"lines\":");
        ASSERT_NE(lines, std::string::npos) << script;
        const std::vector<double> box = JsonNumbers(truth.substr(lines), "doc_box");
        ASSERT_EQ(box.size(), 4u) << script;
        EXPECT_GE(box[0], 39.0) << script;
        EXPECT_LE(box[2], 321.0) << script;
        EXPECT_GT(box[2] - box[0], 200.0) << script << ": the title fills most of the width";
    }
}

// A page number or a title without text lines is drawn alone, and a line of words=N holds N words at most:
// the truth's lines say so and the page holds ink in their boxes.
TEST(SynthPage, NumberTitleAndWordsDrawWhatTheySay) {
    const struct {
        Keywords k;
        size_t lines;
        const char* first;  // the first line's text, or "" for any
        int maxSpaces;
    } cases[] = {
        {{"number=7"}, 1, "7", 0},
        {{"text=none", "number=12"}, 1, "12", 0},
        {{"title=1"}, 1, "", 2},
        {{"text=latin", "lines=3", "words=1"}, 3, "", 0},
        {{"text=latin", "lines=2", "words=2"}, 2, "", 1},
    };
    for (const auto& c : cases) {
        Keywords k = {"dpi=100", "size=4x5", "doc=4x5", "offset=0x0", "paper=240", "mode=gray8"};
        k.insert(k.end(), c.k.begin(), c.k.end());
        const auto page = synth::Page::FromKeywords(k);
        const std::string truth = page->TruthJson();
        std::vector<std::string> texts;
        const std::string opens = "{\"text\":\"";
        for (size_t at = truth.find(opens); at != std::string::npos; at = truth.find(opens, at + 1)) {
            const size_t from = at + opens.size();
            texts.push_back(truth.substr(from, truth.find('"', from) - from));
        }
        ASSERT_EQ(texts.size(), c.lines) << k.back() << ": " << truth;
        if (*c.first != '\0') {
            EXPECT_EQ(texts[0], c.first) << k.back();
        }
        for (const std::string& t : texts)
            EXPECT_LE(std::count(t.begin(), t.end(), ' '), c.maxSpaces) << k.back() << ": " << t;
        std::vector<uint8_t> rows(page->BytesPerRow() * page->geometry().height);
        ASSERT_TRUE(page->ReadRows(page->geometry().height, rows.data()));
        EXPECT_LT(*std::min_element(rows.begin(), rows.end()), 100) << k.back() << ": no ink drawn";
    }
}

// A continuous form web: the truth's rows and columns and the pixels at them (100 dpi, 3-in pages with 6
// holes 0.5 in apart, a 2-in web centred on a 3-in page from 0.4 in down).
TEST(SynthPage, ContinuousFormWebAndItsTruth) {
    const Keywords k = {"dpi=100",    "size=3x7",      "contform=2,3,6,2",
                        "leadin=0.4", "background=20", "paper=235"};
    auto page = synth::Page::FromKeywords(k);
    const std::string truth = page->TruthJson();
    EXPECT_NE(truth.find("\"boundary_rows\":[40,340,640]"), std::string::npos) << truth;
    EXPECT_NE(truth.find("\"paper_columns\":[50,250]"), std::string::npos) << truth;
    EXPECT_NE(truth.find("\"hole_centres\":[[75,65],[225,65],[75,115]"), std::string::npos) << truth;
    const auto bytes = Render(k);
    auto at = [&](int x, int y) { return int(bytes[size_t(y) * 300 + size_t(x)]); };
    EXPECT_EQ(at(10, 100), 20);    // beside the web
    EXPECT_EQ(at(150, 100), 235);  // paper
    EXPECT_EQ(at(150, 30), 20);    // the lead-in
    EXPECT_EQ(at(75, 65), 20);     // a hole shows the background
    EXPECT_EQ(at(75, 90), 235);    // between two holes
    EXPECT_EQ(at(52, 340), 220);   // a dash of the perforation, 15 levels under the paper
    EXPECT_EQ(at(58, 340), 235);   // the gap after it
    EXPECT_EQ(at(150, 650), 20);   // below the web
}

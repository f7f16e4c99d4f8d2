// Cards on generated pages: an ID card's bands where the truth says, front and rear, turned four ways,
// with and without its clear border; a laminated card's size and rim; the same bytes however read.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "SynthPage.h"
#include "SynthTestHelpers.h"

namespace {

using synth_test::JsonNumber;
using synth_test::JsonNumbers;
using synth_test::Keywords;
using synth_test::Render;

constexpr double kPaper = 235, kBackground = 20, kRimLevel = 160;

struct Pt {
    double x, y;
};

struct Band {
    std::array<double, 3> colour;
    std::array<Pt, 4> corners;  // TL, TR, BR, BL of the upright band
};

// An RGB page at 100 dpi with its truth.
struct RgbPage {
    std::string truth;
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    std::array<double, 3> At(Pt p) const {
        size_t i = (size_t(std::floor(p.y)) * width + size_t(std::floor(p.x))) * 3;
        return {double(bytes[i]), double(bytes[i + 1]), double(bytes[i + 2])};
    }
};

RgbPage Make(Keywords k) {
    k.insert(k.begin(), {"dpi=100", "size=5x5", "mode=rgb8", "background=20", "paper=235"});
    auto page = synth::Page::FromKeywords(k);
    RgbPage p;
    p.truth = page->TruthJson();
    p.width = page->geometry().width;
    p.bytes = Render(*page, 64);
    return p;
}

// The string after "KEY": at the first place it stands after `from`.
std::string JsonString(const std::string& json, const std::string& key, size_t from) {
    size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos) return "(missing)";
    size_t open = json.find_first_not_of(' ', at + key.size() + 3);
    if (json[open] != '"') return json.substr(open, 4);
    return json.substr(open + 1, json.find('"', open + 1) - open - 1);
}

// Each band's numbers: colour (3), corners (8), box (4), doc_box (4).
std::vector<Band> BandsOf(const std::string& truth) {
    auto n = JsonNumbers(truth, "bands");
    EXPECT_EQ(n.size() % 19, 0u);
    std::vector<Band> bands;
    for (size_t i = 0; i + 19 <= n.size(); i += 19) {
        Band b;
        b.colour = {n[i], n[i + 1], n[i + 2]};
        for (size_t c = 0; c < 4; ++c) b.corners[c] = {n[i + 3 + 2 * c], n[i + 4 + 2 * c]};
        bands.push_back(b);
    }
    return bands;
}

// The point at fractions (a, b) across and down a quadrilateral of corners TL, TR, BR, BL.
Pt Within(const std::array<Pt, 4>& q, double a, double b) {
    Pt top{q[0].x + a * (q[1].x - q[0].x), q[0].y + a * (q[1].y - q[0].y)};
    Pt bottom{q[3].x + a * (q[2].x - q[3].x), q[3].y + a * (q[2].y - q[3].y)};
    return {top.x + b * (bottom.x - top.x), top.y + b * (bottom.y - top.y)};
}

Pt Centre(const std::array<Pt, 4>& q) {
    return Within(q, 0.5, 0.5);
}

// True when p lies inside the quadrilateral grown by `margin` pixels.
bool Inside(const std::array<Pt, 4>& q, Pt p, double margin) {
    Pt c = Centre(q);
    for (size_t i = 0; i < 4; ++i) {
        Pt a = q[i], b = q[(i + 1) % 4];
        double len = std::hypot(b.x - a.x, b.y - a.y);
        double side = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / len;
        double inner = ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / len;
        if (side * (inner > 0 ? 1 : -1) < -margin) return false;
    }
    return true;
}

void ExpectColour(const RgbPage& page, Pt p, const std::array<double, 3>& want, const std::string& what) {
    auto got = page.At(p);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], want[c], 3) << what << " at " << p.x << "," << p.y << " channel " << c;
    }
}

TEST(SynthCard, BandsWhereTheTruthSaysInEveryOrientation) {
    struct Case {
        const char* side;
        int turn;
        bool border;
        double angle;
    };
    std::vector<Case> cases;
    for (const char* side : {"front", "rear"}) {
        for (int turn : {0, 90, 180, 270}) {
            for (bool border : {false, true}) cases.push_back({side, turn, border, 0});
        }
    }
    cases.push_back({"front", 90, true, 3.5});
    cases.push_back({"rear", 180, false, -6});
    // Quadrant of the card's last band (front: the foot band, rear: the green strip) about the card's
    // centre: lower right when upright, turned counter-clockwise with the card.
    const std::array<std::array<int, 2>, 4> quadrant = {{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}};
    for (const auto& c : cases) {
        std::string card =
            std::string("card=id,") + c.side + "," + std::to_string(c.turn) + (c.border ? ",border" : "");
        std::string what = card + " angle " + std::to_string(c.angle);
        RgbPage page = Make({card, "offset=0.6x0.7", "angle=" + std::to_string(c.angle)});
        size_t at = page.truth.find("\"card\":");
        ASSERT_NE(at, std::string::npos) << what;
        EXPECT_EQ(JsonString(page.truth, "kind", at), "id") << what;
        EXPECT_EQ(JsonString(page.truth, "side", at), c.side) << what;
        EXPECT_EQ(JsonNumber(page.truth, "orientation", at), c.turn) << what;
        auto bands = BandsOf(page.truth);
        ASSERT_EQ(bands.size(), std::string(c.side) == "front" ? 4u : 2u) << what;
        // Inside every band its colour; just outside it paper, unless another band lies there.
        for (size_t b = 0; b < bands.size(); ++b) {
            const auto& q = bands[b].corners;
            for (Pt f : {Pt{0.5, 0.5}, Pt{0.25, 0.25}, Pt{0.75, 0.25}, Pt{0.75, 0.75}, Pt{0.25, 0.75}}) {
                ExpectColour(page, Within(q, f.x, f.y), bands[b].colour, what + " band " + std::to_string(b));
            }
            Pt centre = Centre(q);
            for (size_t s = 0; s < 4; ++s) {
                Pt mid{(q[s].x + q[(s + 1) % 4].x) / 2, (q[s].y + q[(s + 1) % 4].y) / 2};
                double len = std::hypot(mid.x - centre.x, mid.y - centre.y);
                Pt out{mid.x + 2.5 * (mid.x - centre.x) / len, mid.y + 2.5 * (mid.y - centre.y) / len};
                bool other = false;
                for (const auto& o : bands) other = other || Inside(o.corners, out, 1.5);
                if (!other)
                    ExpectColour(page, out, {kPaper, kPaper, kPaper},
                                 what + " outside band " + std::to_string(b));
            }
        }
        // Touching bands of one colour (the front's head and side blocks) leave no seam where they meet.
        if (std::string(c.side) == "front") {
            const auto& head = bands[0].corners;
            for (double f : {0.3, 0.5, 0.7}) {
                Pt p = Within(head, f, 1.0);
                ExpectColour(page, p, bands[0].colour, what + " where head and side blocks meet");
            }
        }
        // The card turns with its orientation: portrait at 90 and 270, the last band in its quadrant.
        auto size = JsonNumbers(page.truth, "size");
        ASSERT_EQ(size.size(), 2u);
        EXPECT_EQ(size[0] < size[1], c.turn == 90 || c.turn == 270) << what;
        auto docCentre = JsonNumbers(page.truth, "centre");
        Pt last = Centre(bands.back().corners);
        const auto& want = quadrant[size_t(c.turn / 90)];
        EXPECT_EQ(last.x > docCentre[0] ? 1 : -1, want[0]) << what;
        EXPECT_EQ(last.y > docCentre[1] ? 1 : -1, want[1]) << what;
        EXPECT_EQ(JsonString(page.truth, "blank", 0), "fals") << what;
    }
}

// With its border the card grows 0.1 in on every side, the rim at the rim level round the print; without
// it the print reaches the card's edge.
TEST(SynthCard, BorderIsThereOrNot) {
    for (bool border : {false, true}) {
        RgbPage page = Make({std::string("card=id,front") + (border ? ",border" : ""), "offset=1x1"});
        double rim = border ? 10 : 0;
        auto size = JsonNumbers(page.truth, "size");
        EXPECT_EQ(size, (std::vector<double>{314 + 2 * rim, 189 + 2 * rim})) << border;
        EXPECT_EQ(JsonNumber(page.truth, "rim"), rim) << border;
        EXPECT_EQ(JsonNumbers(page.truth, "print_corners"),
                  (std::vector<double>{100 + rim, 100 + rim, 414 + rim, 100 + rim, 414 + rim, 289 + rim,
                                       100 + rim, 289 + rim}))
            << border;
        double right = 100 + size[0], bottom = 100 + size[1];
        const std::array<double, 3> edge = border ? std::array<double, 3>{kRimLevel, kRimLevel, kRimLevel}
                                                  : std::array<double, 3>{kPaper, kPaper, kPaper};
        // Middle of each side, 5 px inside, then 12 px inside (paper with or without the rim).
        for (auto [x, y, dx, dy] : {std::array<double, 4>{100, 200, 1, 0},
                                    {right, 200, -1, 0},
                                    {300, 100, 0, 1},
                                    {300, bottom, 0, -1}}) {
            std::string what = std::string(border ? "border" : "no border") + " side at " +
                               std::to_string(x) + "," + std::to_string(y);
            ExpectColour(page, {x + 5.5 * dx, y + 5.5 * dy}, edge, what);
            ExpectColour(page, {x + 12.5 * dx, y + 12.5 * dy}, {kPaper, kPaper, kPaper}, what);
            ExpectColour(page, {x - 2.5 * dx, y - 2.5 * dy}, {kBackground, kBackground, kBackground}, what);
        }
    }
}

TEST(SynthCard, LaminatedSizeAndRim) {
    const struct {
        Keywords words;
        double width, height, rim;  // the document in pixels as it lies
        double level;
    } cases[] = {
        {{"card=laminated,4x2.5"}, 400, 250, 10, kRimLevel},
        {{"laminate=0.25", "laminatelevel=90", "card=laminated,4x2.5"}, 400, 250, 25, 90},
        {{"card=laminated,3x2,90", "laminate=6mm"}, 200, 300, 600 / 25.4, kRimLevel},
        {{"card=laminated,90x60mm,180"}, 9000 / 25.4, 6000 / 25.4, 10, kRimLevel},
    };
    for (const auto& c : cases) {
        Keywords words = c.words;
        words.push_back("offset=0.5x0.5");
        RgbPage page = Make(words);
        std::string what = words.front() + " " + words[1];
        auto size = JsonNumbers(page.truth, "size");
        ASSERT_EQ(size.size(), 2u) << what;
        EXPECT_NEAR(size[0], c.width, 1e-3) << what;
        EXPECT_NEAR(size[1], c.height, 1e-3) << what;
        EXPECT_NEAR(JsonNumber(page.truth, "rim"), c.rim, 1e-3) << what;
        size_t at = page.truth.find("\"card\":");
        EXPECT_EQ(JsonString(page.truth, "kind", at), "laminated") << what;
        EXPECT_EQ(JsonString(page.truth, "side", at), "null") << what;
        EXPECT_TRUE(BandsOf(page.truth).empty()) << what;
        EXPECT_EQ(JsonString(page.truth, "blank", 0), "true") << what;
        const std::array<double, 3> rim{c.level, c.level, c.level}, paper{kPaper, kPaper, kPaper};
        double x0 = 50, y0 = 50, x1 = 50 + c.width, y1 = 50 + c.height, mx = (x0 + x1) / 2,
               my = (y0 + y1) / 2;
        for (auto [x, y, dx, dy] :
             {std::array<double, 4>{x0, my, 1, 0}, {x1, my, -1, 0}, {mx, y0, 0, 1}, {mx, y1, 0, -1}}) {
            ExpectColour(page, {x + c.rim / 2 * dx, y + c.rim / 2 * dy}, rim, what + " rim");
            ExpectColour(page, {x + (c.rim + 2) * dx, y + (c.rim + 2) * dy}, paper, what + " inside the rim");
            ExpectColour(page, {x - 2.5 * dx, y - 2.5 * dy}, {kBackground, kBackground, kBackground}, what);
        }
    }
    EXPECT_THROW(synth::Page::FromKeywords({"card=laminated,2x1", "laminate=0.5"}), std::invalid_argument);
}

TEST(SynthCard, SameBytesWhateverTheReadSize) {
    const Keywords card = {"dpi=100",  "size=5x5", "mode=rgb8", "card=id,rear,90,border",
                           "angle=-3", "noise=3"};
    auto first = Render(card, 64);
    EXPECT_EQ(first, Render(card, 64));
    for (uint32_t chunk : {1u, 13u, 100u}) EXPECT_EQ(first, Render(card, chunk)) << chunk;
    Keywords front = card;
    front[3] = "card=id,front,90,border";
    EXPECT_NE(first, Render(front));
}

}  // namespace

// Documents lying close on the glass, through DeskewCrop and GetMultipleImage: each document rendered
// alone with its own paper colour and content and laid onto the backing, so that every pixel of a cut
// shows whose it is. Each cut holds no pixel of another document, has its document's size within 2 px
// at 300 dpi and its angle within 0.1 degree; documents aligned closer than the distance rule come out
// as one; a light backing gives the page back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "FlatbedRoad.h"
#include "GlassLayout.h"

namespace {

constexpr int kDpi = 300;

struct GlassDoc {
    PlacedDoc at;
    std::array<int, 3> paper;
    std::vector<std::string> content;
};

struct NeighbourCase {
    const char* what;
    int backing;
    uint8_t code;  // InImage.BackgroundColor
    std::vector<GlassDoc> docs;
    // Documents the distance rule unites (aligned and closer than 11.6 mm): their count and the size of
    // their one image; 0: every document is its own.
    int united;
};

void PrintTo(const NeighbourCase& c, std::ostream* os) {
    *os << c.what;
}

std::string Inches(double v) {
    std::ostringstream s;
    s.precision(6);
    s << std::fixed << v;
    return s.str();
}

// The documents moved so that the glass's edges lie 0.3 in off them (a document within the 2-mm margins
// of the analysis is cut from the page edge on), and the glass's size.
std::vector<GlassDoc> Framed(std::vector<GlassDoc> docs, double* w, double* h) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const GlassDoc& d : docs)
        for (const Pt& p : CornersOf(d.at)) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    for (GlassDoc& d : docs) d.at.x += 0.3 - x0, d.at.y += 0.3 - y0;
    *w = x1 - x0 + 0.6;
    *h = y1 - y0 + 0.6;
    return docs;
}

std::vector<std::string> PageKeywords(const NeighbourCase& c, double w, double h) {
    return {"size=" + Inches(w) + "x" + Inches(h), "dpi=" + std::to_string(kDpi), "mode=rgb8",
            "background=" + std::to_string(c.backing), "noise=2"};
}

// The backing, then each document rendered alone and laid over it where it differs from the backing;
// *docs: where they lie.
GlassPage Compose(const NeighbourCase& c, std::vector<GlassDoc>* docs) {
    double w = 0, h = 0;
    *docs = Framed(c.docs, &w, &h);
    GlassPage glass = RenderGlass(PageKeywords(c, w, h));
    const std::vector<unsigned char> backing = glass.px;
    for (const GlassDoc& d : *docs) {
        std::vector<std::string> k = PageKeywords(c, w, h);
        k.push_back("doc=" + Inches(d.at.w) + "x" + Inches(d.at.h));
        k.push_back("at=" + Inches(d.at.x) + "x" + Inches(d.at.y));
        k.push_back("angle=" + Inches(d.at.angle));
        k.push_back("paper=" + std::to_string(d.paper[0]) + "," + std::to_string(d.paper[1]) + "," +
                    std::to_string(d.paper[2]));
        k.insert(k.end(), d.content.begin(), d.content.end());
        const GlassPage one = RenderGlass(k);
        for (size_t i = 0; i < glass.px.size(); ++i)
            if (one.px[i] != backing[i]) glass.px[i] = one.px[i];
    }
    return glass;
}

bool Near(const unsigned char* px, const std::array<int, 3>& colour, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(px[k]) - colour[size_t(k)]) > tolerance) return false;
    return true;
}

// Pixels of the cut within 6 levels of each document's paper.
std::vector<int64_t> PaperCounts(const CutDocument& cut, const NeighbourCase& c) {
    std::vector<int64_t> counts(c.docs.size(), 0);
    for (uint64_t p = 0; p < cut.w * cut.h; ++p)
        for (size_t k = 0; k < c.docs.size(); ++k)
            if (Near(&cut.px[p * 3], c.docs[k].paper, 6)) ++counts[k];
    return counts;
}

class Neighbours : public ::testing::TestWithParam<NeighbourCase> {};

TEST_P(Neighbours, EachDocumentAloneAndWhole) {
    const NeighbourCase& c = GetParam();
    std::vector<GlassDoc> docs;
    const GlassPage g = Compose(c, &docs);
    std::vector<long> statuses;
    const std::vector<CutDocument> cuts = CropAll(g, 0x81, 1, &statuses, c.code);
    ASSERT_FALSE(cuts.empty());
    if (c.backing > 150) {
        ASSERT_EQ(cuts.size(), 1u) << "no dark backing: the page comes back whole";
        EXPECT_EQ(cuts[0].w, g.w);
        EXPECT_EQ(cuts[0].h, g.h);
        return;
    }
    const size_t expected = c.united > 0 ? c.docs.size() - size_t(c.united) + 1 : c.docs.size();
    ASSERT_EQ(cuts.size(), expected);
    std::vector<bool> taken(c.docs.size(), false);
    for (size_t i = 0; i < cuts.size(); ++i) {
        const CutDocument& cut = cuts[i];
        SCOPED_TRACE("cut " + std::to_string(i) + " " + std::to_string(cut.w) + "x" + std::to_string(cut.h) +
                     " at " + std::to_string(cut.angle));
        // Whose paper fills the cut, and none of any other document's in it.
        const std::vector<int64_t> counts = PaperCounts(cut, c);
        const size_t own = size_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
        if (c.united > 0 && int(own) < c.united) {
            // The united documents (upright, one above the other): each one's paper, their joint size.
            for (int k = 0; k < c.united; ++k) EXPECT_GT(counts[size_t(k)], 0) << "document " << k;
            const PlacedDoc &first = docs[0].at, &last = docs[size_t(c.united) - 1].at;
            EXPECT_NEAR(double(cut.w), first.w * kDpi, 2.0);
            EXPECT_NEAR(double(cut.h), (last.y + last.h - first.y) * kDpi, 2.0);
            continue;
        }
        for (size_t k = 0; k < counts.size(); ++k) {
            if (k == own) continue;
            EXPECT_EQ(counts[k], 0) << "pixels of document " << k << " in document " << own;
        }
        ASSERT_FALSE(taken[own]) << "document " << own << " cut twice";
        taken[own] = true;
        const PlacedDoc& t = docs[own].at;
        EXPECT_NEAR(double(cut.w), t.w * kDpi, 2.0) << "document " << own;
        EXPECT_NEAR(double(cut.h), t.h * kDpi, 2.0) << "document " << own;
        EXPECT_NEAR(-cut.angle, t.angle, 0.1) << "document " << own;
    }
}

// Cut as they lie (the axis-parallel box of each): the box of a turned document reaches over its close
// neighbour's corner, whose pixels take the fill.
TEST_P(Neighbours, EachBoxAloneAndWhole) {
    const NeighbourCase& c = GetParam();
    if (c.backing > 150 || c.united > 0) return;
    std::vector<GlassDoc> docs;
    const GlassPage g = Compose(c, &docs);
    std::vector<long> statuses;
    const std::vector<CutDocument> cuts = CropAll(g, 0x81, 0, &statuses, c.code);
    ASSERT_EQ(cuts.size(), c.docs.size());
    for (size_t i = 0; i < cuts.size(); ++i) {
        const CutDocument& cut = cuts[i];
        SCOPED_TRACE("cut " + std::to_string(i) + " " + std::to_string(cut.w) + "x" + std::to_string(cut.h));
        const std::vector<int64_t> counts = PaperCounts(cut, c);
        const size_t own = size_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
        for (size_t k = 0; k < counts.size(); ++k) {
            if (k == own) continue;
            EXPECT_EQ(counts[k], 0) << "pixels of document " << k << " in document " << own;
        }
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const Pt& p : CornersOf(docs[own].at)) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        // The box of every pixel the document touches, within one analysis pixel and two page pixels.
        EXPECT_NEAR(double(cut.w), (x1 - x0) * kDpi, kDpi / 100 + 2) << "document " << own;
        EXPECT_NEAR(double(cut.h), (y1 - y0) * kDpi, kDpi / 100 + 2) << "document " << own;
    }
}

// Two documents beside each other, b moved along x (or y) to `mm` from a.
std::vector<GlassDoc> Pair(GlassDoc a, GlassDoc b, double mm, bool alongX) {
    b.at = PlaceAt(a.at, b.at, mm / 25.4, alongX);
    return {a, b};
}

const std::array<int, 3> kWhite{235, 235, 235}, kRose{235, 190, 190}, kMint{190, 235, 190},
    kSky{190, 200, 240}, kSand{240, 225, 160}, kLilac{215, 190, 235};
const std::vector<std::string> kText{"text=latin", "lines=6"};

// A photo over the document but for a rim of paper.
std::vector<std::string> Photo(double w, double h) {
    return {"photo=0.12x0.12," + Inches(w - 0.24) + "x" + Inches(h - 0.24)};
}

GlassDoc Card(double x, double y, double angle, std::array<int, 3> paper) {
    return {{x, y, 3.37, 2.13, angle}, paper, kText};
}

const NeighbourCase kCases[] = {
    {"corners 1 mm apart", 20, 0, Pair(Card(0.3, 0.4, 12, kWhite), Card(0.3, 0.8, -10, kRose), 1, true), 0},
    {"corners 4 mm apart", 20, 0, Pair(Card(0.3, 0.4, 12, kWhite), Card(0.3, 0.8, -10, kRose), 4, true), 0},
    {"turned cards 1 mm one above the other", 20, 0,
     Pair(Card(0.4, 0.4, 3, kWhite), Card(0.4, 0.4, -2, kMint), 1, false), 0},
    {"a dark photo 16 mm from a receipt", 20, 0,
     Pair({{0.4, 0.4, 2.4, 6.2, 1.5}, kWhite, {"text=latin", "lines=30", "font=DejaVuSans:8", "margin=0.15"}},
          {{0.4, 0.6, 4, 6, -2}, kSky, Photo(4, 6)}, 16, true),
     0},
    {"four on a dark gray backing, 12 mm and more",
     45,
     45,
     {Card(0.3, 0.3, 0, kWhite),
      Card(4.35, 0.4, 8, kRose),
      Card(0.35, 3.55, -20, kMint),
      {{4.75, 3.3, 2.5, 2.8, 20}, kSky, Photo(2.5, 2.8)}},
     0},
    {"six cards, 7 mm and more",
     20,
     0,
     {Card(0.3, 0.3, 4, kWhite), Card(4.6, 0.4, -4, kRose), Card(0.4, 3.3, 15, kMint),
      Card(4.5, 3.3, -15, kSky), Card(0.3, 6.4, -1, kSand), Card(4.6, 6.4, 1, kLilac)},
     0},
    {"aligned cards 4 mm one above the other", 20, 0,
     Pair(Card(0.4, 0.4, 0, kWhite), Card(0.4, 0.4, 0, kMint), 4, false), 2},
    {"a card on a light backing", 200, 0, {Card(0.6, 0.6, 5, kWhite)}, 0},
};

std::string CaseName(const ::testing::TestParamInfo<NeighbourCase>& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Glass, Neighbours, ::testing::ValuesIn(kCases), CaseName);

}  // namespace

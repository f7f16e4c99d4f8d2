// The built-in character classifier: feature steps, dictionary loading and refusals, the five-slot
// search on hand-made blocks, and the embedded dictionary on glyphs of a font it was not built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Dictionary.h"
#include "TempDir.h"
#include "TesseractEngine.h"

namespace {

// Size in bytes of the projection matrix: 120 outputs by 288 feature values at two bytes each,
// 69,120 in all. The table offset in LoadingAndRefusals builds on it.
constexpr size_t kShortMatrix = 120 * 288 * 2;

// A layout-2 block with a zero matrix (every query projects to 0), 8-bit templates and one cluster.
struct Layout2Block {
    // Each pair is a character code and its leading values. Build fills up to 120 with zeros and
    // ignores any values past that, so only the listed ones add to a distance.
    std::vector<std::pair<uint16_t, std::vector<int8_t>>> templates;
    // Writes the parts back to back: eight header bytes, matrix, templates with their codes,
    // cluster count, centres, table index, template numbers. Tesseract_Init refuses a block one
    // byte too long or too short, and LoadingAndRefusals patches bytes at fixed offsets, so any
    // change of order or size here must be carried over there.
    std::vector<uint8_t> Build(int clusters = 1) const {
        std::vector<uint8_t> b;
        // Low byte first: 0xFEFF is stored as FF FE.
        auto put16 = [&b](uint16_t v) {
            b.push_back(static_cast<uint8_t>(v & 0xFF));
            b.push_back(static_cast<uint8_t>(v >> 8));
        };
        put16(0xFEFF);
        put16(2);
        put16(static_cast<uint16_t>(templates.size()));
        // The fourth header word selects the template width; a 1 here asks for 16-bit templates,
        // which layout 2 refuses.
        put16(0);
        b.resize(b.size() + kShortMatrix, 0);
        for (const auto& [code, values] : templates) {
            for (int i = 0; i < 120; ++i)
                b.push_back(static_cast<uint8_t>(i < static_cast<int>(values.size()) ? values[i] : 0));
            put16(code);
        }
        put16(static_cast<uint16_t>(clusters));
        // The centres are zero like the projected query, so each cluster lies at distance 0 from
        // it.
        b.resize(b.size() + 120 * static_cast<size_t>(clusters), 0);
        put16(0);
        // Cluster c owns the template numbers from index entry c - 1 up to, but not including,
        // entry c. With three templates and two clusters the index reads 0, 3, 3: the first
        // cluster owns all three and the second is empty.
        for (int c = 1; c <= clusters; ++c) put16(static_cast<uint16_t>(templates.size()));
        for (size_t t = 0; t < templates.size(); ++t) put16(static_cast<uint16_t>(t));
        return b;
    }
};

// Template with n values of v: squared distance n v^2 from the zero query.
std::vector<int8_t> Values(int n, int v) {
    // Keep v within -128 to 127 for the cast and n within 120, the length Build writes. Values(4,
    // 10) lies at 4 x 100 = 400.
    return std::vector<int8_t>(static_cast<size_t>(n), static_cast<int8_t>(v));
}

// Paper of the given level with a black rectangle over the middle half of each side: at 40 x 40
// the ink covers rows and columns 10 to 29. The divisions round down, so at height 3 the ink takes
// rows 0 and 1 and touches the top edge.
std::vector<uint8_t> Glyph(int w, int h, uint8_t level = 255) {
    std::vector<uint8_t> g(static_cast<size_t>(w * h), level);
    for (int y = h / 4; y < 3 * h / 4; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x) g[static_cast<size_t>(y * w + x)] = 0;
    return g;
}

TEST(Classifier, SizeAdjustmentAndNormalisation) {
    struct Case {
        int w, h, ow, oh;
    };
    for (const Case& c : {Case{14, 10, 53, 37}, Case{30, 30, 30, 30}, Case{100, 20, 50, 10},
                          Case{19, 5, 55, 13}, Case{25, 29, 49, 57}, Case{149, 3, 75, 2}}) {
        std::vector<uint8_t> g = Glyph(c.w, c.h);
        // The zoomed rows lie 100 bytes apart whatever width comes back in ow, hence a full 100 x
        // 100 buffer.
        std::vector<uint8_t> work(100 * 100);
        int ow = 0, oh = 0;
        ds::feature::zoomImage(g.data(), c.w, c.h, work.data(), ow, oh);
        EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h;
        if (c.w == 30) {
            // A 30 x 30 glyph must pass through unchanged. The rows are compared one by one
            // because they start 100 bytes apart in work but 30 apart in g.
            for (int y = 0; y < 30; ++y)
                EXPECT_EQ(
                    0, std::memcmp(&work[static_cast<size_t>(y * 100)], &g[static_cast<size_t>(y * 30)], 30));
        }
        // The filler 7 is neither ink nor paper, so the last row and column can read 255 only if
        // normalSize or blurImage writes them.
        std::vector<uint8_t> normal(48 * 48, 7);
        ds::feature::normalSize(work.data(), ow, oh, normal.data());
        ds::feature::blurImage(normal.data());
        for (int i = 0; i < 48; ++i) {
            EXPECT_EQ(normal[static_cast<size_t>(47 * 48 + i)], 255) << c.w << "x" << c.h;
            EXPECT_EQ(normal[static_cast<size_t>(i * 48 + 47)], 255) << c.w << "x" << c.h;
        }
    }
}

TEST(Classifier, FeatureOfSmallAndInkedGlyphs) {
    ds::TesseractEngine engine;
    uint16_t f[288];
    // With 7 in each value beforehand, the zeros expected for the one-pixel-high glyph have to be
    // written by the call.
    std::fill_n(f, 288, 7);
    std::vector<uint8_t> thin(40, 0);
    engine.Tesseract_ExtractFeature(thin.data(), 40, 1, f);
    for (uint16_t v : f) ASSERT_EQ(v, 0);
    std::vector<uint8_t> box = Glyph(40, 40);
    engine.Tesseract_ExtractFeature(box.data(), 40, 40, f);
    int nonzero = 0;
    for (uint16_t v : f) nonzero += v != 0;
    EXPECT_GT(nonzero, 20);
    // Compress must give the largest r with r^5 <= q^2, where q is v / 10000 rounded down. The
    // bounds are checked in 64-bit integers, so no rounding enters. For 2,430,000 q is 243 and q^2
    // is 59,049, exactly 9^5, so a root that came out slightly low would give 8 and fail.
    for (uint32_t v : {0u, 9999u, 10000u, 320000u, 330000u, 2430000u, 1000000000u}) {
        const uint32_t q = v / 10000u;
        const uint16_t r = ds::LBPFeatureExtractor::Compress(v);
        const auto p5 = [](uint64_t x) { return x * x * x * x * x; };
        EXPECT_LE(p5(r), uint64_t(q) * q) << v;
        EXPECT_GT(p5(r + 1u), uint64_t(q) * q) << v;
    }
    // q is 32 and 32^2 = 1024 = 4^5, an exact power.
    EXPECT_EQ(ds::LBPFeatureExtractor::Compress(320000), 4);
}

// Each refusal starts from a fresh copy of one valid block and changes a single thing, so the
// cause of a failure is plain. The refusals run before the successful load because a loaded number
// is refused whatever the data.
TEST(Classifier, LoadingAndRefusals) {
    Layout2Block spec;
    spec.templates = {{'a', Values(1, 10)}, {'b', Values(2, 10)}};
    const std::vector<uint8_t> block = spec.Build();
    ds::TesseractEngine engine;
    EXPECT_FALSE(engine.Tesseract_Init(0, nullptr, 0));
    std::vector<uint8_t> longer = block;
    longer.push_back(0);
    EXPECT_FALSE(engine.Tesseract_Init(0, longer.data(), static_cast<uint32_t>(longer.size())));
    EXPECT_FALSE(engine.Tesseract_Init(0, block.data(), static_cast<uint32_t>(block.size() - 1)));
    std::vector<uint8_t> mark = block;
    // The mark's low byte comes first, so the header now reads 0xFEFE.
    mark[0] = 0xFE;
    EXPECT_FALSE(engine.Tesseract_Init(0, mark.data(), static_cast<uint32_t>(mark.size())));
    EXPECT_EQ(engine.m_ocrHeader.ocrFlag, 0xFEFE);  // copied before the check
    // tableIndex[1] beyond n, a template number beyond n, 16-bit templates in layout 2.
    const size_t table = 8 + kShortMatrix + 2 * 122 + 2 + 120;
    std::vector<uint8_t> beyond = block;
    beyond[table + 2] = 3;
    EXPECT_FALSE(engine.Tesseract_Init(0, beyond.data(), static_cast<uint32_t>(beyond.size())));
    std::vector<uint8_t> node = block;
    // The second template number becomes 2, while two templates allow only 0 and 1.
    node[table + 4 + 2] = 2;
    EXPECT_FALSE(engine.Tesseract_Init(0, node.data(), static_cast<uint32_t>(node.size())));
    std::vector<uint8_t> wide = block;
    wide[6] = 1;
    EXPECT_FALSE(engine.Tesseract_Init(0, wide.data(), static_cast<uint32_t>(wide.size())));
    EXPECT_EQ(engine.DictionaryCount(), 0u);

    EXPECT_TRUE(engine.Tesseract_Init(0, block.data(), static_cast<uint32_t>(block.size())));
    EXPECT_FALSE(engine.Tesseract_Init(0, block.data(), static_cast<uint32_t>(block.size())));
    EXPECT_EQ(engine.DictionaryCount(), 1u);

    uint16_t codes[10], dists[10];
    // The filler shows which slots a call writes: for the one-pixel-wide glyph slot 0 gets 0 and
    // 255, and slot 1 keeps 0x1234.
    std::fill_n(codes, 10, 0x1234);
    std::fill_n(dists, 10, 0x1234);
    std::vector<uint8_t> thin(40, 0);
    EXPECT_EQ(engine.Tesseract_RecognizeChar(thin.data(), 1, 40, codes, dists, 0), -2);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(dists[0], 255);
    EXPECT_EQ(codes[1], 0x1234);
    EXPECT_EQ(engine.DictionaryCount(), 1u);
    std::vector<uint8_t> g = Glyph(20, 20);
    EXPECT_EQ(engine.Tesseract_RecognizeChar(nullptr, 20, 20, codes, dists, 0), -1);
    // The last argument picks the dictionary. Number 1 was not loaded, which gives the same -2 as
    // a glyph that is too thin; null pixels give -1.
    EXPECT_EQ(engine.Tesseract_RecognizeChar(g.data(), 20, 20, codes, dists, 1), -2);
    engine.Tesseract_UnInit(0);
    EXPECT_EQ(engine.DictionaryCount(), 0u);
    EXPECT_EQ(engine.Tesseract_RecognizeChar(g.data(), 20, 20, codes, dists, 0), -2);
}

TEST(Classifier, FiveNearestDistinctCodesSaturated) {
    // Squared distances from the zero query: a 100 then 50, b 400, c 1600, d 70,736, e 6400 and f 10,000
    // push d out of the fifth slot.
    Layout2Block spec;
    std::vector<int8_t> far = Values(100, 26);
    far.resize(104, 0);
    for (int i = 100; i < 104; ++i) far[static_cast<size_t>(i)] = 28;  // 67,600 + 4 x 784 = 70,736
    // The second 'a' is nearer at 25 + 25 = 50 and must replace the first one's 100 instead of
    // taking another slot.
    spec.templates = {{'a', Values(1, 10)},  {'b', Values(4, 10)}, {'a', {5, 5}},
                      {'c', Values(16, 10)}, {'d', far},           {'e', Values(64, 10)},
                      {'f', Values(100, 10)}};
    const std::vector<uint8_t> block = spec.Build();
    ds::TesseractEngine engine;
    ASSERT_TRUE(engine.Tesseract_Init(0, block.data(), static_cast<uint32_t>(block.size())));
    uint16_t codes[10], dists[10];
    std::fill_n(codes, 10, 0x4321);
    std::fill_n(dists, 10, 0x4321);
    std::vector<uint8_t> g = Glyph(30, 30);
    ASSERT_EQ(engine.Tesseract_RecognizeChar(g.data(), 30, 30, codes, dists, 0), 0);
    // Ranking on a wrapped distance would show here: d at 5,200 would land between c and e and
    // drive out f.
    const std::vector<uint16_t> want_codes{'a', 'b', 'c', 'e', 'f'}, want_dists{50, 400, 1600, 6400, 10000};
    EXPECT_EQ(std::vector<uint16_t>(codes, codes + 5), want_codes);
    EXPECT_EQ(std::vector<uint16_t>(dists, dists + 5), want_dists);
    EXPECT_EQ(codes[5], 0x4321);  // slots 5 to 9 untouched

    // Only two codes: unfilled slots read 0xFFFF; 70,736 saturates rather than wrapping to 5,200.
    Layout2Block two;
    // The farther template comes first, so 'a' has to move ahead of a slot already filled.
    two.templates = {{'d', far}, {'a', Values(1, 10)}};
    const std::vector<uint8_t> small = two.Build();
    ds::TesseractEngine other;
    ASSERT_TRUE(other.Tesseract_Init(0, small.data(), static_cast<uint32_t>(small.size())));
    g = Glyph(30, 30);
    ASSERT_EQ(other.Tesseract_RecognizeChar(g.data(), 30, 30, codes, dists, 0), 0);
    EXPECT_EQ(codes[0], 'a');
    EXPECT_EQ(dists[0], 100);
    // The saturated distance equals that of an unfilled slot, so only the code tells them apart.
    EXPECT_EQ(codes[1], 'd');
    EXPECT_EQ(dists[1], 0xFFFF);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(codes[i], 0xFFFF);
        EXPECT_EQ(dists[i], 0xFFFF);
    }
}

// Parallel lists: index i gives one glyph's pixels, its width and height, and its true code.
struct GlyphSet {
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<std::pair<int, int>> sizes;
    std::vector<uint16_t> codes;
};

// Runs the generator script, then reads back its two files. They are named after the set, so two
// sets can share a directory.
GlyphSet Render(const std::string& font, const std::string& set, int sample, const std::string& dir) {
    const std::string glyphs = dir + "/" + set + ".bin", codes = dir + "/" + set + ".txt";
    const std::string command = std::string(PYTHON3) + " " + DICTGEN_SCRIPT + " glyphs --font " + font +
                                " --set " + set + " --sample " + std::to_string(sample) + " --out " + glyphs +
                                " --codes " + codes;
    GlyphSet out;
    // A failed run returns an empty set, which the caller's size assertions catch.
    if (std::system(command.c_str()) != 0) return out;
    std::ifstream in(glyphs, std::ios::binary);
    uint8_t head[4];
    while (in.read(reinterpret_cast<char*>(head), 4)) {
        // Width and height are 16-bit, low byte first: 2C 01 reads as 300. One byte per pixel
        // follows.
        const int w = head[0] | head[1] << 8, h = head[2] | head[3] << 8;
        std::vector<uint8_t> p(static_cast<size_t>(w * h));
        in.read(reinterpret_cast<char*>(p.data()), static_cast<std::streamsize>(p.size()));
        out.pixels.push_back(std::move(p));
        out.sizes.emplace_back(w, h);
    }
    std::ifstream list(codes);
    for (int c; list >> c;) out.codes.push_back(static_cast<uint16_t>(c));
    return out;
}

// Share of glyphs whose five codes hold the truth; checks distinct codes and ascending distances.
double TopFive(ds::TesseractEngine& engine, const GlyphSet& set) {
    int hits = 0;
    for (size_t i = 0; i < set.codes.size(); ++i) {
        // Working on a copy keeps the rendered set as it was, whatever the call does to its
        // buffer.
        std::vector<uint8_t> p = set.pixels[i];
        uint16_t codes[10], dists[10];
        EXPECT_EQ(engine.Tesseract_RecognizeChar(p.data(), static_cast<uint16_t>(set.sizes[i].first),
                                                 static_cast<uint16_t>(set.sizes[i].second), codes, dists, 0),
                  0);
        // Two unfilled slots would both read 0xFFFF and fail this as well.
        EXPECT_EQ(std::set<uint16_t>(codes, codes + 5).size(), 5u);
        for (int k = 1; k < 5; ++k) EXPECT_LE(dists[k - 1], dists[k]);
        hits += std::find(codes, codes + 5, set.codes[i]) != codes + 5;
    }
    // An empty set scores 0 instead of dividing by zero.
    return set.codes.empty() ? 0.0 : static_cast<double>(hits) / static_cast<double>(set.codes.size());
}

TEST(Classifier, BuiltInDictionaryOnAHeldOutFont) {
    ds::TesseractEngine engine;
    ASSERT_TRUE(engine.Tesseract_Init(0, ds::BuiltInDictionary(), ds::BuiltInDictionarySize()));
    EXPECT_FALSE(engine.Tesseract_Init(0, ds::BuiltInDictionary(), ds::BuiltInDictionarySize()));
    EXPECT_FALSE(engine.Tesseract_Init(1, ds::BuiltInDictionary(), ds::BuiltInDictionarySize() + 1));
    EXPECT_EQ(engine.DictionaryCount(), 1u);
    TempDir dir;
    const std::string font = "/usr/share/fonts/truetype/arphic/uming.ttc";
    const GlyphSet latin = Render(font, "latin", 0, dir.path().string());
    const GlyphSet ideographs = Render(font, "ideographs", 500, dir.path().string());
    // 62 is ten digits and 52 letters. The assertion also stops the test before any rate is taken
    // from an empty set.
    ASSERT_EQ(latin.codes.size(), 2 * 62u);
    ASSERT_EQ(ideographs.codes.size(), 2 * 500u);
    const double latin_rate = TopFive(engine, latin), ideograph_rate = TopFive(engine, ideographs);
    std::printf("top five hold the truth: digits and letters %.3f, ideographs %.3f\n", latin_rate,
                ideograph_rate);
    // Of 124 glyphs at least 118 must hit, since 117 / 124 is 0.944.
    EXPECT_GE(latin_rate, 0.95);
    EXPECT_GE(ideograph_rate, 0.70);
}

// Two runs of the generator give the same bytes. The peer build's run is the second one when its file
// equals ours; a peer file that differs (built from other sources) or none makes the second run here.
TEST(Classifier, GeneratorIsReproducible) {
    TempDir dir;
    std::string again = PEER_DICTIONARY;
    // The empty check comes first, so cmp never runs without a path. A nonzero exit from cmp, for
    // a difference or an unreadable file, leads to a rebuild.
    if (again.empty() || std::system(("cmp -s " + again + " " + DSENGINE_DICTIONARY).c_str()) != 0) {
        again = dir.path().string() + "/again.bin";
        const std::string command = std::string(PYTHON3) + " " + DICTGEN_SCRIPT + " build --helper " +
                                    DICTGEN_FEATURES + " --out " + again + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_EQ(std::system(("cmp " + again + " " + DSENGINE_DICTIONARY).c_str()), 0);
    } else {
        std::printf("the peer build's dictionary %s is the second run\n", again.c_str());
    }
    // Opened at the end, so tellg gives the file size, which ties the file to the embedded bytes.
    std::ifstream in(again, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<uint32_t>(in.tellg()), ds::BuiltInDictionarySize());
}

}  // namespace

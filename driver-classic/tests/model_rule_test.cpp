// The model classes' own rules: the drop-out-colour gamma shaping by class, mode and colour, and the
// scan-parameter rules as one table of class, request and inquiry against device parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ClassicFixtures.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver-classic/device/models/SpecialGamma.h"

using classic::CModel;
using classic::FactoryOf;

namespace {

std::unique_ptr<CModel> Make(const char* name) {
    return std::unique_ptr<CModel>(static_cast<CModel*>(FactoryOf(name)()));
}

struct Table {
    uint8_t v[256];
    static Table Identity() {
        Table t{};
        for (int i = 0; i < 256; ++i) t.v[i] = static_cast<uint8_t>(i);
        return t;
    }
};

SCANPARAMETER Caller(uint8_t mode, uint8_t filter) {
    SCANPARAMETER p{};
    p.ScanMode = mode;
    p.BitsPerPixel = mode == 4 ? 24 : mode == 2 ? 8 : 1;
    p.ColorFilter = filter;
    return p;
}

}  // namespace

// The curve on the identity table: stretch to the highlight, brightness that saturates before it,
// the exponent in single precision; the curve indexes the table it is composed with.
TEST(ClassicSpecialGamma, CurvesOnTheIdentityTable) {
    struct Row {
        double gamma;
        int brightness, highlight;
        std::initializer_list<std::pair<int, int>> entries;
        int saturatedFrom;  // first entry of 255 with every later one 255
    } rows[] = {
        {1.0, 31, 105, {{0, 31}, {52, 157}, {92, 254}}, 93},
        {1.0, 0, 120, {{0, 0}, {60, 127}, {119, 252}}, 120},
        {1.1, 10, 59, {{0, 13}, {1, 18}, {56, 252}}, 57},
        {1.0, 0, 255, {{0, 0}, {128, 128}, {254, 254}}, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.brightness) + "/" + std::to_string(row.highlight));
        const Table source = Table::Identity();
        Table out{};
        classic::MakeSpecialGamma(source.v, out.v, row.gamma, row.brightness, 0, row.highlight, 0);
        for (const auto& [at, value] : row.entries) EXPECT_EQ(out.v[at], value) << "entry " << at;
        for (int j = row.saturatedFrom; j < 256; ++j) EXPECT_EQ(out.v[j], 255) << "entry " << j;
        EXPECT_LT(out.v[row.saturatedFrom - 1], 255);
        // Composed with a reversed table: dest[j] = source[curve[j]].
        Table reversed{};
        for (int i = 0; i < 256; ++i) reversed.v[i] = static_cast<uint8_t>(255 - i);
        Table composed{};
        classic::MakeSpecialGamma(reversed.v, composed.v, row.gamma, row.brightness, 0, row.highlight, 0);
        for (int j = 0; j < 256; ++j) EXPECT_EQ(composed.v[j], 255 - out.v[j]) << "entry " << j;
    }
    // Out-of-range parameters never index outside the table.
    const Table source = Table::Identity();
    Table out{};
    classic::MakeSpecialGamma(source.v, out.v, 1.0, -300, 200, 0, -5);
    classic::MakeSpecialGamma(source.v, out.v, 0.0, 300, 0, 300, 0);
    EXPECT_EQ(out.v[0], 255);
}

// The hook by class, caller mode and drop-out colour: only the classes that replace it shape, only
// monochrome scans with a drop-out colour, each with its cell.
TEST(ClassicSpecialGamma, ShapingByClassModeAndColour) {
    struct Row {
        const char* name;
        uint8_t mode, filter;
        int brightness, highlight;  // highlight 0: the table is sent as it is
        double gamma;
    } rows[] = {
        {"CModelBP", 2, 1, 31, 105, 1.0}, {"CModelBU", 2, 2, 21, 71, 1.0},  {"CModelCD", 0, 3, 0, 255, 1.0},
        {"CModelCC", 0, 1, 47, 255, 1.0}, {"CModelCC", 1, 2, 13, 127, 1.0}, {"CModelBS", 1, 2, 15, 83, 1.1},
        {"CModelBS", 2, 2, 17, 73, 1.1},  {"CModelBT", 0, 1, 0, 0, 1.0},    {"CModelBX", 0, 2, 10, 100, 1.0},
        {"ModelCF", 2, 2, 35, 60, 1.1},   {"CModelBW", 1, 3, 0, 120, 1.0},  {"CModelBW", 2, 3, 20, 60, 1.0},
        {"CModelBV", 0, 3, 10, 103, 1.0}, {"CModelBV", 2, 1, 20, 207, 1.0}, {"CModelBY", 0, 2, 20, 60, 1.1},
        {"CModelCA", 1, 3, 68, 225, 1.0}, {"CModelCA", 2, 1, 17, 111, 1.0}, {"CModelCB", 2, 2, 10, 59, 1.1},
        {"ModelBR", 0, 1, 0, 0, 1.0},     {"ModelBR", 2, 3, 3, 52, 1.0},    {"CModelBP", 4, 1, 0, 0, 1.0},
        {"CModelCA", 2, 0, 0, 0, 1.0},    {"CModelCB", 2, 4, 0, 0, 1.0},    {"CModelBY", 3, 1, 0, 0, 1.0},
        {"CModelAK", 2, 1, 0, 0, 1.0},    {"CModelBI", 2, 1, 0, 0, 1.0},    {"CModelAE", 2, 2, 0, 0, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " mode " + std::to_string(row.mode) + " filter " +
                     std::to_string(row.filter));
        auto model = Make(row.name);
        const SCANPARAMETER caller = Caller(row.mode, row.filter);
        Table table{};
        for (int i = 0; i < 256; ++i) table.v[i] = static_cast<uint8_t>(i / 2 + 64);
        const Table before = table;
        model->AdjustSendingGammaTable(table.v, 1, &caller);
        Table expected = before;
        if (row.highlight != 0)
            classic::MakeSpecialGamma(before.v, expected.v, row.gamma, row.brightness, 0, row.highlight, 0);
        EXPECT_EQ(memcmp(table.v, expected.v, 256), 0);
        const classic::SpecialGammaEntry* e = classic::SpecialGammaOf(model->Class(), caller);
        ASSERT_EQ(e != nullptr, row.highlight != 0);
        if (e != nullptr) {
            EXPECT_EQ(e->iBrightness, row.brightness);
            EXPECT_EQ(e->iHighlight, row.highlight);
            EXPECT_EQ(e->fGamma, row.gamma);
        }
    }
    // The classes that shape are exactly those that replace the hook: every one shapes gray with a
    // drop-out colour.
    for (size_t i = 0; i < classic::kModelClassCount; ++i) {
        const classic::ModelClass& m = classic::kModelClasses[i];
        SCOPED_TRACE(m.szName);
        const bool hook = (m.dwOperations & classic::kOpAdjustSendingGammaTable) != 0;
        EXPECT_EQ(classic::SpecialGammaOf(m, Caller(2, 1)) != nullptr, hook);
        EXPECT_EQ(classic::SpecialGammaOf(m, Caller(4, 1)), nullptr);
    }
}

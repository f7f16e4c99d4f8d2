// The sheet feeder through the HV personality: sheets read in the host's blocks, page ends and
// paper events as sense data, the set-up reads of a job and the journal notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "HeapInUse.h"
#include "HvDevice.h"
#include "PageImage.h"
#include "SheetFeeder.h"
#include "SynthSheet.h"
#include "TempDir.h"
#include "TestHelpers.h"

using namespace vscan;
using namespace vscan::test;

namespace {

constexpr uint8_t kGoodStatus = hv::kStatusGood;
constexpr uint8_t kCheck = hv::kStatusCheckCondition;

// What one command answered: status byte and, after a check condition, the sense fields.
struct Answer {
    uint8_t status = kGoodStatus;
    uint8_t key = 0;
    uint16_t ascAscq = 0;
    uint32_t info = 0;
    bool operator==(const Answer& o) const {
        return status == o.status && key == o.key && ascAscq == o.ascAscq && info == o.info;
    }
};

std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{status " << int(a.status) << " key " << int(a.key) << " asc/ascq 0x" << std::hex
              << a.ascAscq << std::dec << " info " << a.info << "}";
}

const Answer kGood{};
Answer Sense(uint8_t key, uint16_t ascAscq, uint32_t info) {
    return {kCheck, key, ascAscq, info};
}

// Runs a command and, after a check condition, the request sense the host follows it with.
Answer Ask(HvDevice& hv, const Cdb& cdb, const Bytes& out = {}, Bytes* data = nullptr) {
    Response r = hv.Exchange(cdb, out);
    if (data) *data = r.data;
    Answer a;
    a.status = r.status.at(2);
    if (a.status == kCheck) {
        Bytes s = hv.Exchange(SenseCommand()).data;
        a.key = s[5];
        a.ascAscq = static_cast<uint16_t>(GetBE(&s[7], 2));
        a.info = GetBE(&s[9], 4);
    }
    return a;
}

// Reads a page in blocks of `block` bytes until a check condition; the valid bytes and answers.
struct PageRead {
    Bytes bytes;
    std::vector<Answer> answers;
};

PageRead ReadPage(HvDevice& hv, uint32_t block, size_t maxReads = 1000) {
    PageRead p;
    for (size_t i = 0; i < maxReads; ++i) {
        Bytes data;
        Answer a = Ask(hv, ReadCommand(0, block), {}, &data);
        EXPECT_EQ(data.size(), block);  // the data phase is always as long as asked
        p.answers.push_back(a);
        const uint32_t valid = a.status == kGoodStatus ? block : std::min(a.info, block);
        p.bytes.insert(p.bytes.end(), data.begin(), data.begin() + valid);
        if (a.status != kGoodStatus) break;
    }
    return p;
}

Bytes PageOf(const Scenario& s, uint32_t sheet, const PageGeometry& g, Side side = Side::Front) {
    return SheetPage(s.feeder, sheet, side, g).All();
}

uint8_t PaperStatus(HvDevice& hv) {
    Bytes data;
    EXPECT_EQ(Ask(hv, MediaCheckCommand(), {}, &data), kGood);
    return data.at(4);
}

// The message of the scenario error `f` throws ("accepted" when it throws none).
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const ScenarioError& e) {
        return e.what();
    }
    return "accepted";
}

void WritePnm(const std::string& path, const char* magic, uint32_t w, uint32_t h, const Bytes& samples) {
    std::ofstream f(path, std::ios::binary);
    f << magic << "\n# a comment\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
}

}  // namespace

TEST(Scenario, FeederStatements) {
    Scenario s = ParseScenario(R"(model ModelDA
sheets 4
sheet 1 lines=100 front=a.pgm rear=/abs/b.ppm end=eof
sheet 2 multifeed=4096 jam=9000 cancel=10
sheet 3 blank multifeed=end end=eos
duplex-mode 6
background 0x30
calibration 200 12
)",
                               "t");
    EXPECT_EQ(s.feeder.sheets, 4u);
    const SheetSpec one = s.feeder.Sheet(1), two = s.feeder.Sheet(2), three = s.feeder.Sheet(3),
                    four = s.feeder.Sheet(4);
    EXPECT_EQ(one.lines, 100u);
    EXPECT_EQ(one.front, "a.pgm");
    EXPECT_EQ(one.rear, "/abs/b.ppm");
    EXPECT_EQ(one.end, PageEnd::EndOfFile);
    EXPECT_EQ(two.multifeedAt, 4096u);
    EXPECT_EQ(two.jamAt, 9000u);
    EXPECT_EQ(two.cancelAt, 10u);
    EXPECT_FALSE(two.multifeedAtEnd);
    EXPECT_TRUE(three.blank);
    EXPECT_TRUE(three.multifeedAtEnd);
    EXPECT_EQ(three.end, PageEnd::EndOfSession);
    EXPECT_EQ(four.lines, 0u);
    EXPECT_FALSE(four.multifeedAt || four.jamAt || four.cancelAt || four.blank);
    EXPECT_EQ(s.feeder.duplexMode, 6);
    EXPECT_EQ(s.feeder.background, 0x30);
    EXPECT_EQ(s.feeder.calibrationWhite, 200);
    EXPECT_EQ(s.feeder.calibrationLines, 12);

    struct Case {
        const char* text;
        const char* error;
    } bad[] = {
        {"sheet 1 lines=5\n", "test:2: 'sheet' needs 'sheets' first"},
        {"sheets 0\n", "test:2: 'sheets' takes 1 to 100000"},
        {"sheets 100001\n", "test:2: bad sheet count '100001'"},
        {"sheets 2\nsheets 3\n", "test:3: 'sheets' is given once"},
        {"sheets 2\nsheet 3 blank\n", "test:3: bad sheet number '3'"},
        {"sheets 2\nsheet 0 blank\n", "test:3: sheets are counted from 1"},
        {"sheets 2\nsheet 1 lines=0\n", "test:3: a sheet has at least one line"},
        {"sheets 2\nsheet 1 end=eol\n", "test:3: 'end' takes eop, eof or eos"},
        {"sheets 2\nsheet 1 jam=soon\n", "test:3: bad byte offset 'soon'"},
        {"sheets 2\nsheet 1 front=\n", "test:3: 'front=' needs a file name"},
        {"sheets 2\nsheet 1 skew=3\n", "test:3: 'sheet' does not take 'skew'"},
        {"sheets 2\nsheet 1 crumpled\n", "test:3: expected an option of 'sheet', got 'crumpled'"},
        {"sheets 2\nsheet 1 media-check=jam\n",
         "test:3: 'media-check' takes multifeed, skew, cancel or error"},
        {"duplex-mode 8\n", "test:2: bad duplex mode '8'"},
        {"duplex-unit 0\n", "test:2: 'duplex-unit' takes 1 to 65535 lines"},
        {"jpeg lossless\n", "test:2: 'jpeg' takes bare or jfif"},
        {"background 256\n", "test:2: bad background level '256'"},
        {"calibration 200 0\n", "test:2: calibration lines are 1 to 85"},
        {"calibration 200 86\n", "test:2: bad calibration lines '86'"},
    };
    // Parse puts a model line first: line numbers count it.
    for (const Case& c : bad) EXPECT_EQ(ErrorOf([&] { Parse(c.text); }).rfind(c.error, 0), 0u) << c.text;
}

TEST(Scenario, ImageFilesAreFoundBesideTheScenarioAndCheckedWhenLoaded) {
    TempDir dir;
    WritePnm(dir.file("page.pgm"), "P5", 2, 2, {1, 2, 3, 4});
    std::ofstream(dir.file("good.vscan")) << "model ModelDA\nsheets 1\nsheet 1 front=page.pgm\n";
    EXPECT_EQ(LoadScenario(dir.file("good.vscan")).feeder.Sheet(1).front, dir.file("page.pgm"));

    std::ofstream(dir.file("text.pgm")) << "P2\n2 2\n255\n1 2 3 4\n";
    WritePnm(dir.file("short.ppm"), "P6", 4, 4, Bytes(10));
    std::ofstream(dir.file("deep.pgm")) << "P5\n1 1\n65535\nab";
    struct Case {
        const char* file;
        const char* error;
    } cases[] = {
        {"missing.pgm", "cannot open image file"},
        {"text.pgm", "not a binary PGM (P5) or PPM (P6) file"},
        {"short.ppm", "image data cut short"},
        {"deep.pgm", "only 8-bit images"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir.file("bad.vscan")) << "model ModelDA\nsheets 2\nsheet 2 rear=" << c.file << "\n";
        const std::string error = ErrorOf([&] { LoadScenario(dir.file("bad.vscan")); });
        EXPECT_NE(error.find(dir.file("bad.vscan") + ": sheet 2: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(PageImage, GeneratedPagesDifferPerSheetAndSideAndAreNotFlat) {
    const PageGeometry gray{64, 48, 8}, colour{64, 48, 24};
    const Bytes a = PageImage::Generated(2, gray).All();
    ASSERT_EQ(a.size(), 64u * 48u);
    EXPECT_EQ(a, PageImage::Generated(2, gray).All());  // deterministic
    EXPECT_NE(a, PageImage::Generated(3, gray).All());
    EXPECT_GT(std::set<uint8_t>(a.begin(), a.end()).size(), 64u);
    // No two lines alike: a lost or repeated line changes the page.
    for (uint32_t y = 1; y < gray.lines; ++y)
        EXPECT_NE(Bytes(a.begin() + (y - 1) * 64, a.begin() + y * 64),
                  Bytes(a.begin() + y * 64, a.begin() + (y + 1) * 64))
            << "line " << y;

    const PageImage c = PageImage::Generated(2, colour);
    const Bytes all = c.All();
    ASSERT_EQ(all.size(), 64u * 48u * 3u);
    size_t channelsDiffer = 0;
    for (size_t p = 0; p < all.size(); p += 3)
        channelsDiffer += all[p] != all[p + 1] || all[p + 1] != all[p + 2];
    EXPECT_GT(channelsDiffer, all.size() / 6);
    // Pieces of any size give the same bytes as the whole.
    for (uint64_t at : {0ull, 1ull, 191ull, 5000ull}) {
        Bytes piece(1000);
        c.Fill(at, piece.data(), piece.size());
        EXPECT_EQ(piece, Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                               all.begin() + static_cast<std::ptrdiff_t>(at + 1000)));
    }
    Bytes beyond(2);
    EXPECT_THROW(c.Fill(all.size() - 1, beyond.data(), 2), std::out_of_range);
}

// The generated pattern stays as it is, byte for byte, at every depth: pages that tests compare
// with stored hashes and truths come from it.
TEST(PageImage, GeneratedPagesKeepTheirBytes) {
    struct Case {
        uint32_t seed;
        PageGeometry g;
        const char* hash;
    } cases[] = {
        {1, {1237, 67, 1}, "2fc25c931331eb23"},
        {7, {1237, 67, 8}, "dc7bb96fa27022fa"},
        {3, {1237, 67, 16}, "a624e38e8921ea85"},
        {2, {1237, 67, 24}, "d394802c2b181837"},
        {9, {1237, 67, 48}, "4a3ce7737b70cf0f"},
        // a stroke phase near the top of 32 bits, where x * 7 + phase wraps along the line
        {0x33333300u, {333, 50, 24}, "1f3009b0e278b6c3"},
        {0x33333300u, {333, 50, 8}, "4a43e3feb6b64fdc"},
    };
    // FNV-1a 64 of the page: the stored values fix the bytes, whatever hash the journal uses.
    auto fnv1a = [](const Bytes& bytes) {
        uint64_t v = 0xcbf29ce484222325ull;
        for (uint8_t b : bytes) v = (v ^ b) * 0x100000001b3ull;
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
        return std::string(text);
    };
    for (const Case& c : cases)
        EXPECT_EQ(fnv1a(PageImage::Generated(c.seed, c.g).All()), c.hash)
            << "seed " << c.seed << ", " << c.g.bitsPerPixel << " bits";
}

// The hash is XXH64 of the bytes in order (its published values), in any split into blocks, including
// splits inside a 32-byte stripe and blocks added to a copy.
TEST(PageHash, AnySplitGivesTheHashOfTheBytesInOrder) {
    const Bytes abc = {'a', 'b', 'c'};
    Bytes counting(100);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(PageHash::Of({}), "ef46db3751d8e999");
    EXPECT_EQ(PageHash::Of({'a'}), "d24ec4f1a98c6e5b");
    EXPECT_EQ(PageHash::Of(abc), "44bc2cf5ad770999");
    EXPECT_EQ(PageHash::Of(Bytes(counting.begin(), counting.begin() + 32)), "cbf59c5116ff32b4");
    EXPECT_EQ(PageHash::Of(counting), "6ac1e58032166597");

    Bytes bytes(700000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const uint64_t whole = 0xca6f0c8d8d1afd7cull;
    struct Case {
        const char* what;
        std::vector<size_t> blocks;
        size_t copyAfter;  // blocks added before a copy is taken and added to as well
    } cases[] = {
        {"one large block", {700000}, 1},
        {"blocks inside a stripe", {1, 2, 3, 5, 21, 31, 33, 64, 699840}, 4},
        {"small blocks only", {1000, 65535, 3, 40000, 593462}, 2},
        {"large then small", {65536, 10, 300000, 1, 2, 334451}, 3},
        {"many large", {100000, 100000, 100000, 100000, 100000, 100000, 100000}, 4},
    };
    for (const Case& c : cases) {
        PageHash h;
        std::optional<PageHash> copy;
        size_t at = 0, copiedAt = 0;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            h.Add(bytes.data() + at, c.blocks[i]);
            if (copy) copy->Add(bytes.data() + at, c.blocks[i]);
            at += c.blocks[i];
            if (i + 1 == c.copyAfter) copy = h, copiedAt = at;
        }
        ASSERT_EQ(at, bytes.size()) << c.what;
        EXPECT_EQ(h.Value(), whole) << c.what;
        ASSERT_TRUE(copy) << c.what;
        EXPECT_EQ(copy->Value(), whole) << c.what << " (copied after " << copiedAt << " bytes)";
    }
}

TEST(PageImage, FileIsCutOrPaddedWithWhiteAtTheWindowsDepth) {
    TempDir dir;
    // 3 x 2 colour: red, green, blue / black, white, grey
    WritePnm(dir.file("c.ppm"), "P6", 3, 2,
             {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 100, 100, 100});
    WritePnm(dir.file("g.pgm"), "P5", 3, 1, {10, 200, 30});
    auto colour = std::make_shared<const PnmImage>(ReadPnm(dir.file("c.ppm")));
    auto gray = std::make_shared<const PnmImage>(ReadPnm(dir.file("g.pgm")));
    struct Case {
        std::shared_ptr<const PnmImage> file;
        PageGeometry g;
        Bytes expected;
    } cases[] = {
        // cut to 2 pixels, padded to 3 lines
        {colour, {2, 3, 24}, {255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        // luminance, padded to 4 pixels
        {colour, {4, 2, 8}, {76, 150, 28, 255, 0, 255, 100, 255}},
        // one channel given to all three
        {gray, {2, 1, 24}, {10, 10, 10, 200, 200, 200}},
        // dark pixels are set bits, from the most significant one
        {gray, {3, 2, 1}, {0xA0, 0x00}},
        {gray, {3, 1, 16}, {10, 10, 200, 200, 30, 30}},
        // a drop-out colour: gray and bitonal lines are that channel alone
        {colour, {3, 1, 8, 0, 0, 1}, {255, 0, 0}},
        {colour, {3, 1, 8, 0, 0, 3}, {0, 0, 255}},
        {colour, {3, 1, 1, 0, 0, 2}, {0xA0}},
        {gray, {3, 1, 8, 0, 0, 1}, {10, 200, 30}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageImage::FromFile(c.file, c.g).All(), c.expected)
            << c.g.pixels << "x" << c.g.lines << "x" << c.g.bitsPerPixel;
    EXPECT_EQ(PnmHeader({3, 2, 1}), "P4\n3 2\n");
    EXPECT_EQ(PnmHeader({3, 2, 48}), "P6\n3 2\n65535\n");
    EXPECT_EQ(PnmHeader({3, 2, 4}), "");
}

// A sheet given as a file is as long as the file: a longer window's page ends at its last line (as a
// generated sheet's at its own length), a shorter one cuts it, and lines= still limits it; the glass's
// file fills the window; a window of another resolution down than across takes the file's rows at it.
TEST(Feeder, FileSheetEndsAtTheFilesLastLine) {
    TempDir dir;
    WritePnm(dir.file("p.pgm"), "P5", 2, 3, {20, 21, 22, 23, 24, 25});
    std::ofstream(dir.file("s.vscan")) << "model ModelDA\nflatbed 8.5 11.7\nglass p.pgm\nsheets 2\n"
                                          "sheet 1 front=p.pgm\nsheet 2 front=p.pgm lines=2\n";
    const Scenario s = LoadScenario(dir.file("s.vscan"));
    const struct {
        uint32_t sheet, lines;
        Bytes expected;
    } cases[] = {
        {1, 5, {20, 21, 22, 23, 24, 25}},
        {1, 0xFFFFFFFF, {20, 21, 22, 23, 24, 25}},
        {1, 2, {20, 21, 22, 23}},
        {2, 5, {20, 21, 22, 23}},
        {0, 4, {20, 21, 22, 23, 24, 25, 255, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SheetPage(s.feeder, c.sheet, Side::Front, {2, c.lines, 8}).All(), c.expected)
            << "sheet " << c.sheet << ", window of " << c.lines << " lines";
    // A window of 300 dpi across and 200 down (the driver scales across): the file's rows at 300 dpi
    // give two lines for three rows, each the row under it; across one to one.
    WritePnm(dir.file("p.pgm"), "P5", 1, 6, {10, 11, 12, 13, 14, 15});
    const Scenario t = LoadScenario(dir.file("s.vscan"));
    EXPECT_EQ(SheetPage(t.feeder, 1, Side::Front, {1, 0xFFFFFFFF, 8, 300, 200}).All(),
              (Bytes{10, 12, 13, 15}));
    EXPECT_EQ(SheetPage(t.feeder, 1, Side::Front, {1, 0xFFFFFFFF, 8, 200, 200}).All(),
              (Bytes{10, 11, 12, 13, 14, 15}));
}

TEST(Feeder, TheWindowsColourFilterIsThePagesDropOut) {
    struct Case {
        uint8_t byte55;
        uint8_t dropout;
    } cases[] = {{0x00, 0}, {0x02, 1}, {0x05, 2}, {0x26, 3}, {0x08, 0}, {0x0A, 0}};
    for (const Case& c : cases) {
        Bytes w = Window(10, 10);
        w[55] = c.byte55;
        const std::optional<WindowInfo> info = ParseWindow(w);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->geometry.dropout, c.dropout) << int{c.byte55};
    }
}

TEST(Feeder, SheetsArriveInTheHostsBlocksAndEndWithEndOfPage) {
    Device d("media-check 0000000000\nsheets 3\nsheet 2 lines=5\n");
    const PageGeometry gray{40, 10, 8};
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(40, 10)), kGood);
    EXPECT_EQ(PaperStatus(d.hv), 1);

    // The job's reservation picks no sheet; the sheet's does.
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 2)), kGood);
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
    PageRead one = ReadPage(d.hv, 128);
    EXPECT_EQ(one.answers, (std::vector<Answer>{kGood, kGood, kGood, Sense(0, 0x8004, 16)}));
    EXPECT_EQ(one.bytes, PageOf(d.scenario, 1, gray));
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
    EXPECT_EQ(PaperStatus(d.hv), 1);

    // A short sheet ends the page early; a block as long as the rest ends it with that block.
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
    PageRead two = ReadPage(d.hv, 300);
    EXPECT_EQ(two.answers, (std::vector<Answer>{Sense(0, 0x8004, 200)}));
    EXPECT_EQ(two.bytes, PageOf(d.scenario, 2, gray));
    EXPECT_EQ(two.bytes.size(), 200u);
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);

    // A new window applies to the next sheet: colour.
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(10, 4, 0x80)), kGood);
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
    PageRead three = ReadPage(d.hv, 60);
    EXPECT_EQ(three.answers, (std::vector<Answer>{kGood, Sense(0, 0x8004, 60)}));
    EXPECT_EQ(three.bytes, PageOf(d.scenario, 3, {10, 4, 24}));
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);

    // The feeder is empty.
    EXPECT_EQ(PaperStatus(d.hv), 0);
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), Sense(3, 0x8003, 0));
    EXPECT_FALSE(d.hv.Reserved());
    EXPECT_EQ(Ask(d.hv, ReadCommand(0, 64)), Sense(3, 0x8003, 0));
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 2)), kGood);
}

TEST(Feeder, NoSheetIsPickedWithoutAWindowItCanScan) {
    for (const Bytes& window :
         {Bytes{}, Window(0, 10), Window((1u << 20) + 1, 10), Window(1u << 20, 10, 0x200)}) {
        Device d("sheets 1\n");
        if (!window.empty()) {
            ASSERT_EQ(Ask(d.hv, WindowCommand(), window), kGood);
        }
        const bool scannable = window.size() == 96 && GetBE(&window[27], 4) == (1u << 20);
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), scannable ? kGood : Sense(5, 0x2C02, 0));
        EXPECT_EQ(PaperStatus(d.hv), scannable ? 0 : 1);  // a refused sheet stays in the feeder
    }
}

TEST(Feeder, ReadsWithoutReleaseGoOnWithTheNextSheet) {
    Device d("sheets 2\n");
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(8, 2)), kGood);
    // No reservation: the first read picks the sheet; the read after a page end the next one.
    EXPECT_EQ(ReadPage(d.hv, 16).bytes, PageOf(d.scenario, 1, {8, 2, 8}));
    EXPECT_EQ(ReadPage(d.hv, 16).bytes, PageOf(d.scenario, 2, {8, 2, 8}));
    EXPECT_EQ(Ask(d.hv, ReadCommand(0, 16)), Sense(3, 0x8003, 0));
}

TEST(Feeder, DuplexSheetsSendFrontThenRear) {
    struct Case {
        const char* statements;
        uint16_t frontEnd;
    } cases[] = {
        {"sheets 1\n", 0x8004},
        {"sheets 1\nduplex-mode 6\n", 0x8022},
    };
    for (const Case& c : cases) {
        Device d(c.statements);
        const PageGeometry g{16, 3, 8};
        ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(16, 3, 0x10, 4)), kGood);
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        PageRead front = ReadPage(d.hv, 32);
        EXPECT_EQ(front.answers.back(), Sense(0, c.frontEnd, 16)) << c.statements;
        EXPECT_EQ(front.bytes, PageOf(d.scenario, 1, g, Side::Front));
        // Released between its pages (alternate-sheet transfer), the sheet keeps its rear page.
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
        PageRead rear = ReadPage(d.hv, 32);
        EXPECT_EQ(rear.answers.back(), Sense(0, 0x8004, 16));
        EXPECT_EQ(rear.bytes, PageOf(d.scenario, 1, g, Side::Rear));
        EXPECT_NE(front.bytes, rear.bytes);
    }

    // A rear-only scan sends the rear page.
    Device d("sheets 1\n");
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(16, 3, 0x10, 5)), kGood);
    EXPECT_EQ(ReadPage(d.hv, 100).bytes, PageOf(d.scenario, 1, {16, 3, 8}, Side::Rear));
}

// Two-buffer duplex: each front read is followed by a read of the rear page at the same place, and
// both pages end in the same pair of reads.
TEST(Feeder, TwoBufferDuplexReadsBothPagesInTurn) {
    Device d("sheets 2\nduplex-mode 0\n");
    const PageGeometry g{16, 3, 8};  // 48 bytes a page
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(16, 3, 0x10, 4)), kGood);
    Bytes info;
    ASSERT_EQ(Ask(d.hv, ReadCommand(0xB2, 7), {}, &info), kGood);
    EXPECT_EQ(info[4], 0);
    for (uint32_t sheet = 1; sheet <= 2; ++sheet) {
        const Bytes front = PageOf(d.scenario, sheet, g, Side::Front);
        const Bytes rear = PageOf(d.scenario, sheet, g, Side::Rear);
        ASSERT_NE(front, rear);
        const Answer want[] = {kGood, kGood, Sense(0, 0x8004, 16), Sense(0, 0x8004, 16)};
        const Bytes* side[] = {&front, &rear, &front, &rear};
        const size_t at[] = {0, 0, 32, 32};
        for (int i = 0; i < 4; ++i) {
            Bytes data;
            EXPECT_EQ(Ask(d.hv, ReadCommand(0, 32), {}, &data), want[i])
                << "sheet " << sheet << " read " << i;
            const size_t n = i < 2 ? 32 : 16;
            EXPECT_EQ(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)),
                      Bytes(side[i]->begin() + static_cast<std::ptrdiff_t>(at[i]),
                            side[i]->begin() + static_cast<std::ptrdiff_t>(at[i] + n)))
                << "sheet " << sheet << " read " << i;
        }
    }
    EXPECT_EQ(Ask(d.hv, ReadCommand(0, 32)), Sense(3, 0x8003, 0)) << "the feeder is empty";
}

// A sheet's scripted media-check answer: the first media check after that sheet is ejected fails
// so, the next one answers again; a media check before the eject is not touched.
TEST(Feeder, ScriptedMediaCheckAnswerFollowsTheSheetsEject) {
    const struct {
        const char* answer;
        Answer want;
    } cases[] = {
        {"multifeed", Sense(3, 0x8005, 0)},
        {"skew", Sense(3, 0x801C, 0)},
        {"cancel", Sense(0x0B, 0, 0)},
        {"error", Answer{5, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Device d(std::string("sheets 2\nsheet 1 media-check=") + c.answer + "\n");
        ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(40, 10)), kGood);
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        ReadPage(d.hv, 400);
        EXPECT_EQ(Ask(d.hv, MediaCheckCommand()), kGood) << "before the eject";
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
        EXPECT_EQ(Ask(d.hv, MediaCheckCommand()), c.want);
        EXPECT_EQ(PaperStatus(d.hv), 1);
        // The second sheet has no answer of its own.
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        ReadPage(d.hv, 400);
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
        EXPECT_EQ(PaperStatus(d.hv), 0);
    }
}

TEST(Feeder, PaperEventsAreReportedAsSenseData) {
    // A 400-byte page (40 pixels x 10 lines, gray) read in blocks of 100 bytes.
    struct Case {
        const char* options;
        std::vector<Answer> answers;
        size_t validBytes;
    } cases[] = {
        {"multifeed=150", {kGood, Sense(3, 0x8005, 100), kGood, Sense(0, 0x8004, 100)}, 400},
        {"multifeed=399", {kGood, kGood, kGood, Sense(0, 0x8016, 100)}, 400},
        {"multifeed=end", {kGood, kGood, kGood, Sense(0, 0x8016, 100)}, 400},
        {"jam=250", {kGood, kGood, Sense(3, 0x8001, 50), Sense(3, 0x8001, 0)}, 250},
        {"jam=0", {Sense(3, 0x8001, 0)}, 0},
        {"cancel=200", {kGood, kGood, Sense(11, 0, 0), Sense(11, 0, 0)}, 200},
        {"blank", {Sense(0, 0x8021, 0)}, 0},
        {"end=eof", {kGood, kGood, kGood, Sense(0, 0x8022, 100)}, 400},
        {"end=eos", {kGood, kGood, kGood, Sense(0, 0x8026, 100)}, 400},
        {"lines=3", {kGood, Sense(0, 0x8004, 20)}, 120},
    };
    for (const Case& c : cases) {
        Device d(std::string("sheets 2\nsheet 1 ") + c.options + "\n");
        ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(40, 10)), kGood);
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        std::vector<Answer> answers;
        Bytes valid;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            Bytes data;
            answers.push_back(Ask(d.hv, ReadCommand(0, 100), {}, &data));
            const uint32_t n = answers.back().status == kGoodStatus ? 100 : answers.back().info;
            valid.insert(valid.end(), data.begin(), data.begin() + n);
        }
        EXPECT_EQ(answers, c.answers) << c.options;
        const Bytes page = PageOf(d.scenario, 1, {40, 10, 8});
        ASSERT_EQ(valid.size(), c.validBytes) << c.options;
        EXPECT_EQ(valid, Bytes(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(valid.size())))
            << c.options;

        // Whatever happened, the release ejects the sheet and the next one reads cleanly.
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
        EXPECT_EQ(PaperStatus(d.hv), 1) << c.options;
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        EXPECT_EQ(ReadPage(d.hv, 400).bytes, PageOf(d.scenario, 2, {40, 10, 8})) << c.options;
    }
}

// The same events where both sides of a sheet travel in one stream (duplex modes 1 and 3: units of
// one line; 7: the sides take turns at every read, and each side of a blank sheet ends blank). Sides of 64
// bytes (16 pixels x 4 lines) read in blocks of 32; offsets count the stream's bytes of both sides.
TEST(Feeder, PaperEventsAreReportedInEveryDuplexStream) {
    const Answer kEop = Sense(0, 0x8004, 32);
    struct Case {
        const char* options;
        std::vector<Answer> units;      // modes 1 and 3
        std::vector<Answer> alternate;  // mode 7
        const char* how;
    } cases[] = {
        {"multifeed=40",
         {kGood, Sense(3, 0x8005, 32), kGood, kEop},
         {kGood, Sense(3, 0x8005, 32), kEop, kEop},
         "done"},
        {"multifeed=end",
         {kGood, kGood, kGood, Sense(0, 0x8016, 32)},
         {kGood, kGood, kEop, Sense(0, 0x8016, 32)},
         "done"},
        {"jam=40",
         {kGood, Sense(3, 0x8001, 8), Sense(3, 0x8001, 0)},
         {kGood, Sense(3, 0x8001, 8), Sense(3, 0x8001, 0)},
         "jam"},
        {"cancel=64",
         {kGood, kGood, Sense(11, 0, 0), Sense(11, 0, 0)},
         {kGood, kGood, Sense(11, 0, 0), Sense(11, 0, 0)},
         "cancel"},
        {"blank", {Sense(0, 0x8021, 0)}, {Sense(0, 0x8021, 0), Sense(0, 0x8021, 0)}, "done"},
        {"end=eof",
         {kGood, kGood, kGood, Sense(0, 0x8022, 32)},
         {kGood, kGood, kEop, Sense(0, 0x8022, 32)},
         "done"},
        {"end=eos",
         {kGood, kGood, kGood, Sense(0, 0x8026, 32)},
         {kGood, kGood, kEop, Sense(0, 0x8026, 32)},
         "done"},
        {"lines=2", {kGood, kEop}, {kEop, kEop}, "done"},
    };
    for (int mode : {1, 3, 7}) {
        for (const Case& c : cases) {
            const std::string where = std::string(c.options) + " in mode " + std::to_string(mode);
            Device d("sheets 2\nduplex-unit 1\nduplex-mode " + std::to_string(mode) + "\nsheet 1 " +
                     c.options + "\n");
            ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(16, 4, 0x10, 4)), kGood);
            EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
            std::vector<Answer> answers;
            for (size_t i = 0; i < (mode == 7 ? c.alternate : c.units).size(); ++i)
                answers.push_back(Ask(d.hv, ReadCommand(0, 32)));
            EXPECT_EQ(answers, mode == 7 ? c.alternate : c.units) << where;
            EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
            const std::vector<std::string> notes = d.journal.Notes();
            ASSERT_FALSE(notes.empty());
            EXPECT_NE(notes.back().find("sheet-end sheet=1 "), std::string::npos) << where;
            EXPECT_NE(notes.back().find(std::string(" how=") + c.how), std::string::npos)
                << where << ": " << notes.back();

            // The next sheet reads cleanly: its two sides end in four reads.
            EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
            std::vector<Answer> next;
            for (int i = 0; i < 4; ++i) next.push_back(Ask(d.hv, ReadCommand(0, 32)));
            EXPECT_EQ(next, (mode == 7 ? std::vector<Answer>{kGood, kGood, kEop, kEop}
                                       : std::vector<Answer>{kGood, kGood, kGood, kEop}))
                << where;
        }
    }
}

// A blank duplex sheet whose pages are sent one after the other ends each page blank; with two buffers
// the one read ends both.
TEST(Feeder, BlankDuplexSheetsEndEachPageTheyAreSentIn) {
    const Answer kBlank = Sense(0, 0x8021, 0);
    for (int mode : {0, 4, 6}) {
        Device d("sheets 2\nsheet 1 blank\nduplex-mode " + std::to_string(mode) + "\n");
        ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(16, 4, 0x10, 4)), kGood);
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        EXPECT_EQ(Ask(d.hv, ReadCommand(0, 64)), kBlank) << "mode " << mode;
        if (mode != 0) {
            EXPECT_EQ(Ask(d.hv, ReadCommand(0, 64)), kBlank) << "mode " << mode;
        }
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
        const std::vector<std::string> notes = d.journal.Notes();
        EXPECT_EQ(notes.back(), "sheet-end sheet=1 bytes=0 how=done") << "mode " << mode;
        EXPECT_EQ(PaperStatus(d.hv), 1) << "mode " << mode << ": the second sheet is still in the feeder";
    }
}

TEST(Feeder, ScriptedRulesStillFireOnImageReads) {
    Device d("sheets 1\nunplug op=0xA8 type=0 nth=2 after=1000\nsense op=0xA8 type=0 nth=3 key=2\n");
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(100, 100)), kGood);
    const Bytes page = PageOf(d.scenario, 1, {100, 100, 8});
    Response first = d.hv.Exchange(ReadCommand(0, 4096));
    EXPECT_FALSE(first.unplugAfterIn);
    Response second = d.hv.Exchange(ReadCommand(0, 4096));
    ASSERT_EQ(second.unplugAfterIn, 1000u);
    EXPECT_EQ(Bytes(second.data.begin(), second.data.begin() + 1000),
              Bytes(page.begin() + 4096, page.begin() + 4096 + 1000));
    EXPECT_EQ(Ask(d.hv, ReadCommand(0, 10)), Sense(2, 0, 0));
}

TEST(Feeder, SetupReadsGiveCalibrationDataTheHostCanUse) {
    Device d("sheets 1\nbackground 0x31\nduplex-mode 5\n");
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(100, 50, 0x80)), kGood);
    Bytes status;
    ASSERT_EQ(Ask(d.hv, ReadCommand(0x60, 36), {}, &status), kGood);
    const uint32_t width = GetBE(&status[4], 2), bytes = status[6], lines = status[7];
    EXPECT_EQ(width, 100u);
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(lines, 24u);
    EXPECT_EQ(status[8], 0);  // calibration needed
    for (int k = 0; k < 3; ++k) EXPECT_EQ(GetBE(&status[13 + 2 * k], 2), 240u);

    // Gray data: lines x width samples; colour: lines / 3 rows of three interleaved channels.
    // Either way little-endian samples near the white level: a gain of 1.05 to 1.3.
    for (uint16_t type : {0x61, 0x62}) {
        Bytes raw;
        ASSERT_EQ(Ask(d.hv, ReadCommand(type, lines * bytes * width + 5 + 6), {}, &raw), kGood);
        std::set<uint16_t> values;
        for (size_t i = 5; i < 5 + lines * bytes * width; i += 2) {
            const uint16_t v = static_cast<uint16_t>(raw[i] | raw[i + 1] << 8);
            values.insert(v);
            const uint64_t gain = (uint64_t{240} << 22) / v;
            EXPECT_GT(gain, 0x4000u * 105 / 100) << "type " << type << " at " << i;
            EXPECT_LT(gain, 0x4000u * 13 / 10) << "type " << type << " at " << i;
        }
        EXPECT_GT(values.size(), 16u);
        EXPECT_EQ(Bytes(raw.end() - 6, raw.end()), Bytes(6, 0)) << "past the described data";
    }
    Bytes background;
    ASSERT_EQ(Ask(d.hv, ReadCommand(0x9B, 300), {}, &background), kGood);
    EXPECT_EQ(background, Bytes(300, 0x31));
    Bytes duplex;
    ASSERT_EQ(Ask(d.hv, ReadCommand(0xB2, 7), {}, &duplex), kGood);
    EXPECT_EQ(duplex, (Bytes{0x12, 0x34, 0, 0, 5, 0, 0}));

    // The description of the page read last (after a release with control link 3).
    Bytes description;
    ASSERT_EQ(Ask(d.hv, ReadCommand(0x43, 36), {}, &description), kGood);
    EXPECT_EQ(Bytes(description.begin() + 2, description.end()), Bytes(34, 0));
    ASSERT_EQ(ReadPage(d.hv, 15000).bytes.size(), 15000u);
    ASSERT_EQ(Ask(d.hv, ReadCommand(0x43, 36), {}, &description), kGood);
    EXPECT_EQ(GetBE(&description[4], 4), 100u);
    EXPECT_EQ(GetBE(&description[8], 4), 50u);
    EXPECT_EQ(GetBE(&description[12], 4), 15000u);
    EXPECT_EQ(GetBE(&description[18], 4), 300u);

    // Scripted answers take precedence; without sheets nothing is answered.
    Device scripted("sheets 1\nread 0x60 0000 0102\n");
    Bytes own;
    ASSERT_EQ(Ask(scripted.hv, ReadCommand(0x60, 4), {}, &own), kGood);
    EXPECT_EQ(own, (Bytes{0x12, 0x34, 1, 2}));
    Device none("");
    EXPECT_EQ(Ask(none.hv, ReadCommand(0x60, 36)), Sense(5, 0x2600, 0));
}

TEST(Feeder, JournalNotesSheetsPagesAndStoredBlocks) {
    Device d("sheets 2\nsheet 2 jam=10\n");
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(20, 5)), kGood);
    const Bytes gamma = {0, 0, 1, 2, 3, 4, 5, 6};
    ASSERT_EQ(Ask(d.hv, ReadCommand(0x81, static_cast<uint32_t>(gamma.size()), hv::kSend), gamma), kGood);
    EXPECT_EQ(*d.hv.LastSent(0x81), gamma);
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
    const Bytes page = ReadPage(d.hv, 64).bytes;
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
    ReadPage(d.hv, 64);
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);

    const std::string gammaHex = PageHash::Of(gamma), pageHex = PageHash::Of(page);
    EXPECT_EQ(d.journal.Notes(), (std::vector<std::string>{
                                     "stored type=0x81 len=8 hash=" + gammaHex,
                                     "sheet-start sheet=1 pages=1 pixels=20 lines=5 bpp=8",
                                     "page-end sheet=1 side=front bytes=100 hash=" + pageHex + " mark=eop",
                                     "sheet-end sheet=1 bytes=100 how=done",
                                     "sheet-start sheet=2 pages=1 pixels=20 lines=5 bpp=8",
                                     "jam sheet=2 at=10",
                                     "sheet-end sheet=2 bytes=10 how=jam",
                                 }));
}

// With its file open the journal holds no command and no note in memory: a device that scans 200
// sheets uses no more heap after the last one than after the 20th, and the file has them all.
TEST(Feeder, MemoryStaysFlatOverManySheetsWithTheJournalInItsFile) {
    TempDir dir;
    const std::string path = dir.file("s.journal");
    Device d("sheets 200\n");
    std::string error;
    ASSERT_TRUE(d.journal.OpenFile(path, &error)) << error;
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(64, 16)), kGood);
    size_t after20 = 0;
    for (int sheet = 1; sheet <= 200; ++sheet) {
        ASSERT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        ASSERT_EQ(ReadPage(d.hv, 256).bytes.size(), 64u * 16u) << "sheet " << sheet;
        ASSERT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
        if (sheet == 20) after20 = HeapInUse();
    }
    const size_t after200 = HeapInUse();
    EXPECT_LT(after200, after20 + 16 * 1024)
        << "heap grew from " << after20 << " to " << after200 << " bytes";

    const std::vector<std::string> notes = d.journal.Notes();
    EXPECT_EQ(notes, Journal::ReadNotes(path));
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& n) { return n.rfind("page-end sheet=", 0) == 0; }),
              200);
    const std::vector<JournalEntry> entries = d.journal.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().seq, 1u);
    EXPECT_EQ(entries.back().seq, entries.size());
}

// Synthetic sheets: the generator's pages at the window's geometry.

namespace {

constexpr const char* kSynthWords =
    "size=2x1.5 doc=1.2x0.9 offset=0.3x0.2 angle=3.5 marks=1 noise=3 text=latin lines=3 seed=5";

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The generator's page read whole.
Bytes Generated(const std::vector<std::string>& keywords, const synth::Geometry& g) {
    std::unique_ptr<synth::Page> page = synth::Page::FromKeywords(keywords, g);
    Bytes b(page->BytesPerRow() * g.height);
    EXPECT_TRUE(page->ReadRows(g.height, b.data()));
    return b;
}

// A window at dpi across and ydpi down (0: dpi).
Bytes WindowAt(uint16_t dpi, uint32_t pixels, uint32_t lines, uint32_t imageType, uint16_t method = 1,
               uint16_t ydpi = 0) {
    Bytes w = Window(pixels, lines, imageType, method);
    PutBE(&w[23], 2, dpi);
    PutBE(&w[25], 2, ydpi != 0 ? ydpi : dpi);
    return w;
}

}  // namespace

TEST(Scenario, SyntheticPagesAreGivenByTheirKeywordsInQuotes) {
    Scenario s = Parse(R"(sheets 3
sheet 1 front="synth:doc=a5 angle=3.5  seed=2" rear=synth:seed=4 lines=50   # a comment
sheet 2 front="synth:"
sheet 3 front="synth:seed=1" front=page.pgm
)");
    const SheetSpec one = s.feeder.Sheet(1), two = s.feeder.Sheet(2), three = s.feeder.Sheet(3);
    EXPECT_EQ(one.frontSynth, (std::vector<std::string>{"doc=a5", "angle=3.5", "seed=2"}));
    EXPECT_EQ(one.rearSynth, (std::vector<std::string>{"seed=4"}));
    EXPECT_TRUE(one.front.empty() && one.rear.empty());
    EXPECT_EQ(one.lines, 50u);
    EXPECT_EQ(two.frontSynth, std::vector<std::string>{});
    EXPECT_FALSE(two.rearSynth);
    EXPECT_FALSE(three.frontSynth);
    EXPECT_EQ(three.front, "page.pgm");

    struct Case {
        const char* text;
        const char* error;
    } bad[] = {
        {"sheets 1\nsheet 1 front=\"synth:seed=2\n", "test:3: a double quote is not closed"},
        {"sheets 1\nsheet 1 rear=\"synth:wobble=3\"\n", "test:3: 'rear=' synthetic page: wobble"},
        {"sheets 1\nsheet 1 front=\"synth:angle=steep\"\n", "test:3: 'front=' synthetic page: angle"},
        {"manufacturer \"Open\n", "test:2: a double quote is not closed"},
    };
    for (const Case& c : bad)
        EXPECT_EQ(ErrorOf([&] { Parse(c.text); }).rfind(c.error, 0), 0u) << ErrorOf([&] { Parse(c.text); });
}

TEST(Scenario, SyntheticBackgroundsFillTheInquiryAndTheBackgroundRaster) {
    struct Case {
        const char* body;
        std::array<uint8_t, 9> inquiry;  // 0x67 to 0x6F
        uint8_t raster;
    } cases[] = {
        {"sheets 2\n", {}, 200},
        {"sheets 2\nsheet 1 front=\"synth:background=20\" rear=\"synth:background=30,40,50\"\n",
         {20, 20, 20, 30, 40, 50, 20, 20, 20},
         20},
        // The generator's default background; a sheet with a front only gives the rear the same.
        {"sheets 2\nsheet 2 front=synth:seed=3\n", {20, 20, 20, 20, 20, 20, 20, 20, 20}, 20},
        // The first synthetic sheet counts; the raster is the front's gray.
        {"sheets 3\nsheet 3 front=synth:background=9\nsheet 2 front=synth:background=200,100,0\n",
         {200, 100, 0, 200, 100, 0, 200, 100, 0},
         GrayOf(std::array<uint8_t, 3>{200, 100, 0}.data())},
        // Statements of the scenario take precedence.
        {"sheets 1\nsheet 1 front=synth:background=60\nbackground 99\ninquiry-byte 0x6A 01 02 03\n",
         {60, 60, 60, 1, 2, 3, 60, 60, 60},
         99},
        {"sheets 1\ninquiry-byte 0x6D 07\nsheet 1 rear=synth:background=70\n",
         {70, 70, 70, 70, 70, 70, 7, 70, 70},
         70},
    };
    for (const Case& c : cases) {
        Device d(c.body);
        std::array<uint8_t, 9> inquiry{};
        std::copy_n(d.scenario.inquiry.begin() + 0x67, 9, inquiry.begin());
        EXPECT_EQ(inquiry, c.inquiry) << c.body;
        Bytes raster;
        ASSERT_EQ(Ask(d.hv, ReadCommand(0x9B, 16), {}, &raster), kGood);
        EXPECT_EQ(raster, Bytes(16, c.raster)) << c.body;
    }
}

TEST(SynthSheet, PagesAreTheGeneratorsAtTheWindowsGeometryInAnyBlocks) {
    const std::vector<std::string> keywords = Words(kSynthWords);
    struct Mode {
        uint32_t imageType;
        uint32_t bits;
        synth::Mode mode;
    } modes[] = {
        {0x10, 8, synth::Mode::Gray8},   {0x80, 24, synth::Mode::Rgb8},   {0x1, 1, synth::Mode::Bitonal},
        {0x20, 16, synth::Mode::Gray16}, {0x200, 48, synth::Mode::Rgb16},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.bits);
        Device d("sheets 3\nsheet 1 front=\"synth:" + std::string(kSynthWords) +
                 "\"\nsheet 2 front=\"synth:" + kSynthWords + "\"\nsheet 3 front=\"synth:" + kSynthWords +
                 "\"\n");
        // 100 dpi: the 2 x 1.5 in page is 200 x 150 pixels; the window cuts it to 190 x 140.
        ASSERT_EQ(Ask(d.hv, WindowCommand(), WindowAt(100, 190, 140, m.imageType)), kGood);
        const Bytes expected = Generated(keywords, {100, 190, 140, m.mode});
        const PageGeometry g{190, 140, m.bits, 100};
        ASSERT_EQ(expected.size(), g.PageBytes());
        EXPECT_EQ(PageOf(d.scenario, 1, g), expected);

        std::unique_ptr<synth::Page> truthPage = synth::Page::FromKeywords(keywords, {100, 190, 140, m.mode});
        const std::string truth = OneLineJson(truthPage->TruthJson());
        EXPECT_EQ(truth.find('\n'), std::string::npos);
        const uint32_t blocks[] = {997, 4096, static_cast<uint32_t>(expected.size())};
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
            EXPECT_EQ(ReadPage(d.hv, blocks[k]).bytes, expected) << "blocks of " << blocks[k];
            EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
        }
        const std::vector<std::string> notes = d.journal.Notes();
        ASSERT_EQ(notes.size(), 12u);
        for (uint32_t k = 0; k < 3; ++k) {
            const std::string sheet = std::to_string(k + 1);
            EXPECT_EQ(notes[4 * k + 1], "page-truth sheet=" + sheet + " side=front " + truth);
            EXPECT_EQ(notes[4 * k + 2], "page-end sheet=" + sheet +
                                            " side=front bytes=" + std::to_string(expected.size()) +
                                            " hash=" + PageHash::Of(expected) + " mark=eop");
        }
    }
}

TEST(SynthSheet, DuplexSheetsHaveTheTruthOfBothSides) {
    Device d(
        "sheets 1\nsheet 1 front=\"synth:size=2x1.5 doc=1x1 angle=2 seed=3\" rear=\"synth:size=2x1.5 doc=1x1 "
        "angle=2 seed=3 side=rear\"\n");
    ASSERT_EQ(Ask(d.hv, WindowCommand(), WindowAt(50, 100, 75, 0x80, 4)), kGood);
    EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
    const Bytes front = ReadPage(d.hv, 5000).bytes, rear = ReadPage(d.hv, 5000).bytes;
    EXPECT_EQ(front, Generated(Words("size=2x1.5 doc=1x1 angle=2 seed=3"), {50, 100, 75, synth::Mode::Rgb8}));
    EXPECT_EQ(rear, Generated(Words("size=2x1.5 doc=1x1 angle=2 seed=3 side=rear"),
                              {50, 100, 75, synth::Mode::Rgb8}));
    EXPECT_NE(front, rear);
    const std::vector<std::string> notes = d.journal.Notes();
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[1].rfind("page-truth sheet=1 side=front {", 0), 0u) << notes[1];
    EXPECT_EQ(notes[2].rfind("page-truth sheet=1 side=rear {", 0), 0u) << notes[2];
    EXPECT_NE(notes[1].substr(30), notes[2].substr(29));
}

TEST(SynthSheet, AnUnlimitedWindowTakesThePagesOwnLength) {
    struct Case {
        const char* sheet;
        uint16_t dpi;
        uint32_t lines;
    } cases[] = {
        {"sheet 1 front=\"synth:size=2x1.5\"", 100, 150},
        {"sheet 1 front=\"synth:size=2x1.5\"", 300, 450},
        {"sheet 1 front=\"synth:size=2x1.5 dpi=50\"", 0, 75},  // no resolution in the window: the page's
        {"sheet 1 lines=40 front=\"synth:size=2x1.5\"", 100, 40},
    };
    for (const Case& c : cases) {
        Device d(std::string("sheets 1\n") + c.sheet + "\n");
        ASSERT_EQ(Ask(d.hv, WindowCommand(), WindowAt(c.dpi, 64, 0xFFFFFFFF, 0x10)), kGood);
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        EXPECT_EQ(ReadPage(d.hv, 1 << 16).bytes.size(), 64u * c.lines) << c.sheet;
    }
}

// The lines are the generator's rows at the window's resolution down: an unlimited window takes the
// page's length at it, vscan-page's geometry gives the same bytes, the truth says it.
TEST(SynthSheet, LinesAreAtTheWindowsResolutionDown) {
    const std::string words = "size=2x1.5 doc=1x1 offset=0.4x0.3 angle=2 marks=1 seed=3";
    const struct {
        uint16_t dpi, ydpi;
        uint32_t lines;
    } cases[] = {{300, 200, 300}, {100, 50, 75}, {200, 300, 450}, {150, 150, 225}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + "x" + std::to_string(c.ydpi));
        Device d("sheets 1\nsheet 1 front=\"synth:" + words + "\"\n");
        ASSERT_EQ(Ask(d.hv, WindowCommand(), WindowAt(c.dpi, 64, 0xFFFFFFFF, 0x10, 1, c.ydpi)), kGood);
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        const Bytes sent = ReadPage(d.hv, 1 << 16).bytes;
        const Bytes expected =
            Generated(Words(words), {double(c.dpi), 64, c.lines, synth::Mode::Gray8, double(c.ydpi)});
        EXPECT_EQ(sent.size(), 64u * c.lines);
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(PageOf(d.scenario, 1, {64, c.lines, 8, double(c.dpi), double(c.ydpi)}), expected);
        const std::vector<std::string> notes = d.journal.Notes();
        ASSERT_GE(notes.size(), 2u);
        EXPECT_NE(notes[1].find("\"ydpi\":" + std::to_string(c.ydpi) + ","), std::string::npos) << notes[1];
        EXPECT_NE(notes[1].find("\"height\":" + std::to_string(c.lines) + ","), std::string::npos)
            << notes[1];
    }
}

TEST(SynthSheet, ARowBeforeTheBandRendersThePageAgain) {
    const std::vector<std::string> keywords = Words(kSynthWords);
    const Bytes whole = Generated(keywords, {100, 200, 150, synth::Mode::Gray8});
    SynthSource source(keywords, {200, 150, 8, 100});
    for (uint32_t y : {130u, 3u, 131u, 0u, 149u, 64u, 63u}) {
        const uint8_t* row = source.Row(y);
        EXPECT_TRUE(std::equal(row, row + 200, whole.begin() + y * 200)) << "row " << y;
    }
    EXPECT_THROW(source.Row(150), std::out_of_range);
}

// A page rendered whole serves a later source of the same keywords and geometry from memory; a source
// that differs in any of them renders its own page.
TEST(SynthSheet, APageRenderedOnceServesTheSameKeywordsAndGeometryAlone) {
    // A seed of its own: no other case renders these pages.
    const std::string pageWords =
        "size=2x1.5 doc=1.2x0.9 offset=0.3x0.2 angle=3.5 marks=1 noise=3 text=latin lines=3";
    const std::string words = pageWords + " seed=977";
    const auto rows = [](SynthSource& source) {
        const PageGeometry& g = source.Geometry();
        Bytes b;
        for (uint32_t y = 0; y < g.lines; ++y) {
            const uint8_t* row = source.Row(y);
            b.insert(b.end(), row, row + g.LineBytes());
        }
        return b;
    };
    const PageGeometry base{120, 90, 8, 100, 100};
    SynthSource first(Words(words), base);
    EXPECT_FALSE(first.FromMemory());
    const Bytes page = rows(first);
    EXPECT_EQ(page, Generated(Words(words), {100, 120, 90, synth::Mode::Gray8, 100}));
    SynthSource again(Words(words), base);
    EXPECT_TRUE(again.FromMemory());
    EXPECT_EQ(rows(again), page);
    const struct {
        const char* what;
        std::string words;
        PageGeometry window;
        synth::Geometry own;
    } others[] = {
        {"keywords", pageWords + " seed=978", base, {100, 120, 90, synth::Mode::Gray8, 100}},
        {"dpi across", words, {120, 90, 8, 150, 100}, {150, 120, 90, synth::Mode::Gray8, 100}},
        {"dpi down", words, {120, 90, 8, 100, 50}, {100, 120, 90, synth::Mode::Gray8, 50}},
        {"pixels", words, {112, 90, 8, 100, 100}, {100, 112, 90, synth::Mode::Gray8, 100}},
        {"lines", words, {120, 80, 8, 100, 100}, {100, 120, 80, synth::Mode::Gray8, 100}},
        {"16-bit gray", words, {120, 90, 16, 100, 100}, {100, 120, 90, synth::Mode::Gray16, 100}},
        {"colour", words, {120, 90, 24, 100, 100}, {100, 120, 90, synth::Mode::Rgb8, 100}},
        {"bitonal", words, {120, 90, 1, 100, 100}, {100, 120, 90, synth::Mode::Bitonal, 100}},
    };
    for (const auto& o : others) {
        SynthSource source(Words(o.words), o.window);
        EXPECT_FALSE(source.FromMemory()) << o.what;
        EXPECT_EQ(rows(source), Generated(Words(o.words), o.own)) << o.what;
    }
}

TEST(SynthSheet, OneLineJsonDropsOnlyTheBlanksBetweenTokens) {
    EXPECT_EQ(OneLineJson("{ \"a b\" : \"x \\\" y\\\\\" ,\n\t\"c\": [1, 2],\r\n \"d\":\"\\n\"}"),
              "{\"a b\":\"x \\\" y\\\\\",\"c\":[1,2],\"d\":\"\\n\"}");
}

namespace {

// The page-truth notes of the journal for a sheet name ("glass", "1", ...).
int TruthNotes(const Journal& journal, const std::string& sheet) {
    int n = 0;
    for (const std::string& note : journal.Notes())
        n += note.rfind("page-truth sheet=" + sheet + " ", 0) == 0;
    return n;
}

}  // namespace

// The glass answers every flatbed window (scan method 0), needs no sheet and is never used up; feeder
// windows still take the sheets. The inquiry says there is a flatbed of the scenario's size.
TEST(Feeder, GlassUnderEveryFlatbedWindow) {
    Device d(
        "inquiry-byte 0x36 00 14\nflatbed 8.5 11.7\nsheets 1\n"
        "glass \"synth:size=1x1 dpi=16 background=20 doc=0.5x0.5 offset=0.25x0.25\"\n");
    const Bytes& q = d.scenario.inquiry;
    EXPECT_EQ(GetBE(&q[0x12], 3), 2550u);
    EXPECT_EQ(GetBE(&q[0x15], 3), 3510u);
    EXPECT_EQ(GetBE(&q[0x36], 2), 0x94u);  // the scenario's device type with the flatbed bit
    const PageGeometry gray{16, 16, 8};
    Bytes flatbed = Window(16, 16, 0x10, 0);
    PutBE(&flatbed[23], 2, 16);
    PutBE(&flatbed[25], 2, 16);
    ASSERT_EQ(Ask(d.hv, WindowCommand(), flatbed), kGood);
    const Bytes glass = SheetPage(d.scenario.feeder, 0, Side::Front, {16, 16, 8, 16, 16}).All();
    for (int scan = 0; scan < 3; ++scan) {
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReserveUnit, 0)), kGood);
        const PageRead page = ReadPage(d.hv, 64);
        EXPECT_EQ(page.bytes, glass) << "scan " << scan;
        EXPECT_EQ(page.answers.back(), Sense(0, 0x8004, 64)) << "scan " << scan;
        EXPECT_EQ(Ask(d.hv, UnitCommand(hv::kReleaseUnit, 0)), kGood);
    }
    EXPECT_EQ(TruthNotes(d.journal, "glass"), 3);
    // Dark paper on a dark lid: the page is not flat.
    EXPECT_NE(*std::max_element(glass.begin(), glass.end()), *std::min_element(glass.begin(), glass.end()));
    // The feeder's sheet is still there.
    ASSERT_EQ(Ask(d.hv, WindowCommand(), Window(16, 16)), kGood);
    EXPECT_EQ(PaperStatus(d.hv), 1);
    EXPECT_EQ(ReadPage(d.hv, 64).bytes, PageOf(d.scenario, 1, gray));
    EXPECT_EQ(PaperStatus(d.hv), 0);
}

TEST(Scenario, FlatbedAndGlassStatements) {
    const struct {
        const char* body;
        const char* error;  // a part of the message, or nullptr
    } cases[] = {
        {"flatbed 8.5\n", "flatbed"},
        {"flatbed 0 11\n", "flatbed width"},
        {"flatbed 8.5 x\n", "flatbed length"},
        {"glass \"synth:doc=2x2\"\nglass \"synth:doc=2x2\"\n", "'glass' is given once"},
        {"glass \"synth:nosuch=1\"\n", "'glass' synthetic page"},
        {"flatbed 4 5.5\nglass \"synth:size=4x5 doc=2x2\"\n", nullptr},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf([&] { Parse(c.body); });
        if (c.error == nullptr)
            EXPECT_EQ(error, "accepted") << c.body;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.body << ": " << error;
    }
}

// The punch-hole entry points and workers on bad input: each refusal with its result and status, nothing
// written where nothing may be; the log order of a refused colour mode; random sizes and resolutions. The
// entries' results, sizes and dumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DebugWord.h"
#include "HolePage.h"
#include "TempDir.h"
#include "TiffRead.h"
#include "core/Memory.h"
#include "include/Lumetra.h"
#include "punchhole/PHRPunchHole.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives two layers of the punch-hole code: entries that take an NIDATA block, a status and an
// output pointer, and PHR workers that take plain sizes, mode, background and sensitivity. The
// helper builds a block whose row length follows from width and depth, and each test bends it or
// draws a page to suit. A list filled by detection is consumed by repair; where no repair follows,
// the test frees its four arrays. A null output makes the call allocate a block the test must
// free, while an output equal to the source works in place. Log and dump checks read their files
// back while the TempDir still exists.
NIDATA Block(uint32_t w, uint32_t h, uint8_t mode, uint8_t bits, uint16_t dpi) {
    NIDATA ni{};
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.BytesPerLine = w * bits / 8;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.InImage.BackgroundColor = 20;
    ni.OutImage.OutMode = mode;
    return ni;
}

// A detected list of four empty arrays, as detection leaves a page without holes.
class List {
  public:
    // The arrays come from AllocateMemory because the destructor gives them back with FreeMemory.
    // The counts are already 0 here: the initialiser of list runs before this body, although it is
    // declared further down.
    List() {
        list.pSquareHole = static_cast<HoleBox*>(AllocateMemory(nullptr, 2048, kAllocZeroFill));
        list.pCircleHole = static_cast<HoleBox*>(AllocateMemory(nullptr, 2048, kAllocZeroFill));
        list.pEllipseHole = static_cast<HoleBox*>(AllocateMemory(nullptr, 2048, kAllocZeroFill));
        list.pDoublePunchHole = static_cast<DoubleHoleBox*>(AllocateMemory(nullptr, 4096, kAllocZeroFill));
    }
    // Frees whatever the pointers hold at this moment, so a test that takes an array out of the
    // list must put it back before the scope ends, or the block leaks.
    ~List() {
        FreeMemory(list.pSquareHole);
        FreeMemory(list.pCircleHole);
        FreeMemory(list.pEllipseHole);
        FreeMemory(list.pDoublePunchHole);
    }
    // Tests edit and copy this plain struct directly. Copying the whole List instead would make
    // two destructors free the same arrays.
    PunchHoleList list{};
};

enum class Entry { Removal, Detection, Repair };

// One way to spoil a call that would otherwise be valid, with the entry it goes to, the returned
// result and the value then found in the status variable.
struct Refusal {
    const char* name;
    Entry entry;
    // Gets the call's arguments by reference so that one case can replace a pointer as well as
    // edit a field. An array taken out of the list is parked in keep, from where the loop restores
    // it.
    void (*change)(NIDATA& ni, void*& src, void**& des, long*& status, PunchHoleList& list, HoleBox*& keep);
    long result, status;
};

// Every case starts from the same valid gray block and an empty list, so the single change is what
// the entry refuses. The first case expects the status variable to keep its starting 77, because
// the entry has no pointer to write through.
TEST(PunchHoleEntries, Refusals) {
    const Refusal cases[] = {
        {"no status pointer", Entry::Removal,
         [](NIDATA&, void*&, void**&, long*& s, PunchHoleList&, HoleBox*&) { s = nullptr; }, -4003, 77},
        {"no block", Entry::Repair, [](NIDATA&, void*&, void**&, long*&, PunchHoleList&, HoleBox*&) {}, -4003,
         -1013},
        {"no source", Entry::Removal,
         [](NIDATA&, void*& src, void**&, long*&, PunchHoleList&, HoleBox*&) { src = nullptr; }, -4007,
         -1018},
        {"no output pointer", Entry::Detection,
         [](NIDATA&, void*&, void**& des, long*&, PunchHoleList&, HoleBox*&) { des = nullptr; }, -4007,
         -1018},
        {"black and white", Entry::Removal,
         [](NIDATA& ni, void*&, void**&, long*&, PunchHoleList&, HoleBox*&) { ni.InImage.ScanMode = 1; },
         -4003, -1006},
        {"depth 16", Entry::Repair,
         [](NIDATA& ni, void*&, void**&, long*&, PunchHoleList&, HoleBox*&) { ni.InImage.BitsPerPixel = 16; },
         -4003, -1008},
        {"four-byte mode on 24 bits", Entry::Removal,
         [](NIDATA& ni, void*&, void**&, long*&, PunchHoleList&, HoleBox*&) {
             ni.InImage.ScanMode = 8;
             ni.InImage.BitsPerPixel = 24;
         },
         -4003, -1008},
        {"gray mode on 24 bits", Entry::Detection,
         [](NIDATA& ni, void*&, void**&, long*&, PunchHoleList&, HoleBox*&) { ni.InImage.BitsPerPixel = 24; },
         -4003, -1008},
        {"rows with a gap", Entry::Removal,
         [](NIDATA& ni, void*&, void**&, long*&, PunchHoleList&, HoleBox*&) { ni.InImage.BytesPerLine += 4; },
         -4003, -1008},
        {"colour mode 3", Entry::Removal,
         [](NIDATA& ni, void*&, void**&, long*&, PunchHoleList&, HoleBox*&) {
             // Depth and row length move together with the mode: 400 · 24 / 8 = 1200 = 400 · 3.
             // The geometry is consistent, so the status is -1015 for the mode and not the -1008
             // of the depth and row cases.
             ni.InImage.ScanMode = 3;
             ni.InImage.BitsPerPixel = 24;
             ni.InImage.BytesPerLine *= 3;
         },
         -4003, -1015},
        {"resolution 0", Entry::Detection,
         [](NIDATA& ni, void*&, void**&, long*&, PunchHoleList&, HoleBox*&) { ni.InImage.XRes = 0; }, -4003,
         -1015},
        {"repair without a circle array", Entry::Repair,
         [](NIDATA&, void*&, void**&, long*&, PunchHoleList& l, HoleBox*& keep) {
             // The block stays reachable through keep; otherwise nulling the pointer would lose
             // it.
             keep = l.pCircleHole;
             l.pCircleHole = nullptr;
         },
         -4005, -1015},
        {"repair with 129 squares", Entry::Repair,
         [](NIDATA&, void*&, void**&, long*&, PunchHoleList& l, HoleBox*&) { l.nSquareHole = 129; }, -4005,
         -1015},
        {"repair with -1 ellipses", Entry::Repair,
         [](NIDATA&, void*&, void**&, long*&, PunchHoleList& l, HoleBox*&) { l.nEllipseHole = -1; }, -4005,
         -1015},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = Block(400, 400, 2, 8, 200);
        // Three bytes per pixel, so the buffer is large enough for the 24-bit case as well as for
        // gray.
        Bytes page(400 * 400 * 3, 200);
        const Bytes before = page;
        void* src = page.data();
        void* out = nullptr;
        void** des = &out;
        // A value no refusal in the table writes, which shows whether the status was touched.
        long status = 77;
        long* statusPointer = &status;
        List l;
        HoleBox* kept = nullptr;
        // A change function cannot null the block, since it receives it as a reference. This case
        // is therefore picked by its name, and its change does nothing.
        NIDATA* block = std::string(c.name) == "no block" ? nullptr : &ni;
        c.change(ni, src, des, statusPointer, l.list, kept);
        // Taken after the change, so a deliberately bad count or null pointer belongs to the
        // expected state and only what the entry does can make a difference.
        const PunchHoleList listBefore = l.list;
        long r = 0;
        switch (c.entry) {
            case Entry::Removal:
                r = PunchHoleRemoval(src, des, block, nullptr, statusPointer);
                break;
            case Entry::Detection:
                r = PunchHoleDetection(src, des, block, nullptr, statusPointer, &l.list);
                break;
            case Entry::Repair:
                r = PunchHoleRepair(src, des, block, nullptr, statusPointer, &l.list);
                break;
        }
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(page, before);
        // Compares the counts and the four pointers, not the boxes they point to. An entry that
        // freed an array and cleared its pointer would show up here.
        EXPECT_EQ(std::memcmp(&l.list, &listBefore, sizeof listBefore), 0);  // nothing released or written
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 0u);
        // Only the missing-circle case sets kept. It goes back after the comparison, so that the
        // destructor of l frees it.
        if (kept != nullptr) l.list.pCircleHole = kept;
    }
}

// Runs detection followed by repair, then removal on the same page, and requires both routes to
// give identical bytes.
TEST(PunchHoleEntries, ResultsAndSizes) {
    HolePage drawn(600, 700, 1, 230, 20);
    drawn.Add({HoleShape::Round, 94, 200, 47, 47, false});
    drawn.Add({HoleShape::Round, 94, 500, 47, 47, false});
    Bytes page = drawn.Render();
    const Bytes source = page;
    NIDATA ni = Block(600, 700, 2, 8, 200);
    long status = 77;
    // Detection writes the list and no size.
    struct {
        PunchHoleList list{};
    } detected;
    // Detection refuses a null output pointer even though it returns no page, so it is given a
    // valid one.
    void* unused = page.data();
    ASSERT_EQ(PunchHoleDetection(page.data(), &unused, &ni, nullptr, &status, &detected.list), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(detected.list.nCircleHole, 2);
    // Still 0 from Block, so the sizes checked after the repair must have been written by the
    // repair.
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 0u);
    // Repair into a new block consumes the list.
    void* repaired = nullptr;
    ASSERT_EQ(PunchHoleRepair(page.data(), &repaired, &ni, nullptr, &status, &detected.list), 0);
    // The arrays no longer belong to the test, which is why it frees only the repaired page at the
    // end.
    EXPECT_EQ(detected.list.pCircleHole, nullptr);
    EXPECT_EQ(detected.list.nCircleHole, 0);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 600u);
    EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, 700u);
    // Removal in place, as the backend calls it, gives the same page.
    ni.OutImage.ImageWidth = 0;
    // Must come after the repair, because the removal overwrites page, which the repair needs with
    // its holes still in it.
    void* same = page.data();
    ASSERT_EQ(PunchHoleRemoval(page.data(), &same, &ni, nullptr, &status), 0);
    EXPECT_EQ(same, page.data());
    EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 600u);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(repaired), static_cast<uint8_t*>(repaired) + page.size()), page);
    // Without this, two routes that both left the page alone would pass the comparison above.
    EXPECT_NE(page, source);
    FreeMemory(repaired);
}

TEST(PunchHoleEntries, DumpsTheirInputAndOutput) {
    HolePage drawn(300, 400, 1, 230, 20);
    drawn.Add({HoleShape::Round, 94, 200, 47, 47, false});
    Bytes page = drawn.Render();
    // Cuts a packed one-byte-per-pixel page into rows, the form in which ReadTiff returns a
    // picture.
    auto rows = [](const uint8_t* p, size_t w, size_t h) {
        std::vector<Bytes> r;
        for (size_t y = 0; y < h; ++y) r.emplace_back(p + y * w, p + (y + 1) * w);
        return r;
    };
    struct Case {
        Entry entry;
        const char *in, *out;  // out "" when the entry writes none
    } cases[] = {{Entry::Removal, "PunchHole_in.tif", "PunchHole_out.tif"},
                 {Entry::Detection, "PunchHole_in.tif", ""},
                 {Entry::Repair, "PunchHoleRepair_in.tif", "PunchHoleRepair_out.tif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        NIDATA ni = Block(300, 400, 2, 8, 200);
        long status = 77;
        PunchHoleList list{};
        void* out = nullptr;
        // The repair needs a filled list. Detecting before the debug word is set keeps that call's
        // own PunchHole_in.tif out of the directory under test.
        if (c.entry == Entry::Repair) {
            ASSERT_EQ(PunchHoleDetection(page.data(), &out, &ni, nullptr, &status, &list), 0);
        }
        TempDir dir;
        ScopedDebugWord dumps(kDebugImageDump | 1, dir.path().c_str());
        long r = -1;
        switch (c.entry) {
            case Entry::Removal:
                r = PunchHoleRemoval(page.data(), &out, &ni, nullptr, &status);
                break;
            case Entry::Detection:
                r = PunchHoleDetection(page.data(), &out, &ni, nullptr, &status, &list);
                break;
            case Entry::Repair:
                r = PunchHoleRepair(page.data(), &out, &ni, nullptr, &status, &list);
                break;
        }
        ASSERT_EQ(r, 0);
        const TiffImage in = ReadTiff(dir.file(c.in));
        ASSERT_TRUE(in.ok);
        // The page is read after the call, so this also requires the entry to have left its source
        // unchanged. The next case relies on that, as all three share the page.
        EXPECT_EQ(in.rows, rows(page.data(), 300, 400));
        if (*c.out != '\0') {
            const TiffImage written = ReadTiff(dir.file(c.out));
            ASSERT_TRUE(written.ok);
            EXPECT_EQ(written.rows, rows(static_cast<const uint8_t*>(out), 300, 400));
            // The holes must be gone from the output dump; two dumps of the same picture would
            // fail here.
            EXPECT_NE(written.rows, in.rows);
            FreeMemory(out);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.file("PunchHole_out.tif")));
            // Only detection leaves a filled list behind: removal was given none and the repair
            // consumed its own.
            FreeMemory(list.pSquareHole);
            FreeMemory(list.pCircleHole);
            FreeMemory(list.pEllipseHole);
            FreeMemory(list.pDoublePunchHole);
        }
    }
}

// If the log was never created, the stream yields nothing and the result is an empty string, so a
// missing log shows up as a failed comparison in the caller.
std::string LogOf(const TempDir& dir) {
    std::ifstream in(dir.file("DebugLog.Log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The texts after "[PHRMain:N] " in the log, in order.
std::vector<std::string> WorkerLines(const std::string& log) {
    std::vector<std::string> lines;
    // The condition stores the newline's position in end, and the next round starts one past it.
    // Text after the last newline is not returned.
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        const size_t open = log.find("[PHRMain:", at);
        // The tag search may run into a later line or find nothing; both give open ≥ end, and text
        // = end then drops the line. For "[PHRMain:12] Preprocess end" the text begins two
        // characters after the closing bracket.
        const size_t text = open < end ? log.find("] ", open) + 2 : end;
        if (text < end) lines.push_back(log.substr(text, end - text));
    }
    return lines;
}

TEST(PunchHoleWorkers, LogLinesInOrder) {
    HolePage drawn(300, 400, 1, 230, 20);
    drawn.Add({HoleShape::Round, 94, 100, 47, 47, false});
    drawn.Add({HoleShape::Round, 94, 300, 47, 47, false});
    const Bytes page = drawn.Render();
    // These follow the arguments of the calls below one by one: 300, 400, 200, mode 2, background
    // 20 three times and sensitivity 50.
    const std::vector<std::string> parameters = {"ImageWidth = 300", "ImageHeight = 400",  "Resolution = 200",
                                                 "SrcColorMode = 2", "BGColorR = 20",      "BGColorG = 20",
                                                 "BGColorB = 20",    "SensitiveLevel = 50"};
    const std::vector<std::string> detection = {
        "Preprocess start.",     "Preprocess end",         "Create buffer start.", "Create buffer end.",
        "Hole detection start.", "Detected 2 CircleHole.", "Hole detection end."};
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Shared by the cases, whose order matters: detection fills the list and the repair after it
    // consumes it. The repair case expects the same start and end texts as detection, with none of
    // the detection steps between them.
    PunchHoleList list{};
    uint8_t* out = nullptr;
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        std::vector<std::string> lines;
    } cases[] = {
        {"removal", [&] { return PHRPunchHoleRemoval(page.data(), 300, 400, 200, 2, 20, 20, 20, 50, &out); },
         join({{"Punch Hole Removel start."},
               parameters,
               detection,
               {"Hole repair start.", "Hole repair end.", "Punch Hole Removal End."}})},
        {"detection",
         [&] { return PHRPunchHoleDetection(page.data(), 300, 400, 200, 2, 20, 20, 20, 50, &list); },
         join({{"Punch Hole Detection start."},
               parameters,
               detection,
               {"Hole repair change start.", "Hole repair change end.", "Punch Hole Detection End."}})},
        {"repair",
         [&] { return PHRPunchHoleRepair(page.data(), 300, 400, 200, 2, 20, 20, 20, 50, &list, &out); },
         join({{"Punch Hole Detection start."}, parameters, {"Punch Hole Detection End."}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScopedDebugWord word(1, dir.path().c_str());
        ASSERT_EQ(c.call(), 0);
        EXPECT_EQ(WorkerLines(LogOf(dir)), c.lines);
        FreeMemory(out);
        // Keeps the next worker from receiving a freed block as its output, and the next round
        // from freeing it twice.
        out = nullptr;
    }
}

TEST(PunchHoleWorkers, RefusedModesBeforePreprocessing) {
    // Four bytes per pixel, so the buffer covers the page however many channels up to four a mode
    // implies.
    const Bytes page(400 * 400 * 4, 200);
    // Modes 1 and 32 are refused; 2 is the control that proves the searched texts do appear in a
    // successful run.
    for (uint8_t mode : {1, 32, 2}) {
        SCOPED_TRACE(int(mode));
        TempDir dir;
        ScopedDebugWord word(1, dir.path().c_str());
        uint8_t* out = nullptr;
        const int32_t r = PHRPunchHoleRemoval(page.data(), 400, 400, 200, mode, 20, 20, 20, 50, &out);
        const std::string log = LogOf(dir);
        EXPECT_NE(log.find("Punch Hole Removel start."), std::string::npos);
        // The parameters are logged before the mode is judged, so a refused run still records the
        // value that caused it.
        EXPECT_NE(log.find("SrcColorMode = " + std::to_string(mode)), std::string::npos);
        if (mode == 2) {
            EXPECT_EQ(r, 0);
            EXPECT_NE(log.find("Preprocess start."), std::string::npos);
            EXPECT_NE(log.find("Punch Hole Removal End."), std::string::npos);
            FreeMemory(out);
        } else {
            EXPECT_EQ(r, -4003);
            EXPECT_EQ(out, nullptr);
            EXPECT_NE(log.find("Error! Bad value of source image color mode."), std::string::npos);
            EXPECT_EQ(log.find("Preprocess start."), std::string::npos);
            EXPECT_EQ(log.find("Punch Hole Removal End."), std::string::npos);
        }
    }
}

TEST(PunchHoleWorkers, Rules) {
    // The margin is not simply proportional to resolution. On a light backing it grows from 9 to
    // 14 between 200 and 300 dpi, but on a dark one 100 and 200 dpi both give 3.
    struct Margin {
        uint16_t dpi;
        bool light;
        int32_t g;
    } margins[] = {{200, true, 9},  {300, true, 14}, {200, false, 3},
                   {300, false, 5}, {50, true, 3},   {100, false, 3}};
    for (const Margin& m : margins)
        EXPECT_EQ(PHRGrowthMargin(m.dpi, m.light), m.g) << m.dpi << " " << m.light;
    // The limit is exclusive: 100 still counts as dark, 101 is the first light value.
    EXPECT_FALSE(PHRBackingIsLight(100));
    EXPECT_TRUE(PHRBackingIsLight(101));
    // A box reaching column 150 from the left lies in the band; 151 meets the interior.
    EXPECT_FALSE(PHRMeetsInterior(20, 200, 150, 260, 600, 800));
    EXPECT_TRUE(PHRMeetsInterior(20, 200, 151, 260, 600, 800));
    // Reaching column 151 is not enough by itself. The box starts at row 650, the first of the
    // last 150 rows of 800, so it shares no row with the interior.
    EXPECT_FALSE(PHRMeetsInterior(20, 650, 151, 700, 600, 800));  // below the interior
    // A page without holes: an unchanged copy and four empty arrays.
    const Bytes page(500 * 500, 210);
    PunchHoleList list{};
    ASSERT_EQ(PHRPunchHoleDetection(page.data(), 500, 500, 200, 2, 230, 230, 230, 50, &list), 0);
    EXPECT_EQ(list.nSquareHole + list.nCircleHole + list.nEllipseHole + list.nDoublePunchHole, 0);
    // Detection allocates its arrays even when it finds nothing, and the repair below is handed
    // this list as it stands.
    ASSERT_NE(list.pDoublePunchHole, nullptr);
    uint8_t* out = nullptr;
    ASSERT_EQ(PHRPunchHoleRepair(page.data(), 500, 500, 200, 2, 230, 230, 230, 50, &list, &out), 0);
    EXPECT_EQ(Bytes(out, out + page.size()), page);
    FreeMemory(out);
}

TEST(PunchHoleWorkers, RandomSizesAndResolutions) {
    // Pages with holes at 50 to 600 dpi, tiny to a few hundred pixels, every mode: no fault, a page of the
    // same size back.
    std::mt19937 gen(23);
    const uint8_t modes[] = {2, 4, 8, 16};
    for (int i = 0; i < 24; ++i) {
        // 50 + 0..550, so both ends of the range can occur. The fixed seed makes each run draw the
        // same pages.
        const auto dpi = uint16_t(50 + gen() % 551);
        const int32_t w = 1 + int32_t(gen() % 420), h = 1 + int32_t(gen() % 420);
        const uint8_t mode = modes[i % 4];
        const int32_t channels = mode == 2 ? 1 : (mode == 4 ? 3 : 4);
        // Odd rounds draw with 230 while the call always passes 20, so modes 4 and 16 are tried
        // with a background that does not match the page.
        HolePage drawn(w, h, channels, 225, i % 2 ? 230 : 20);
        // Values inside braces are evaluated left to right, so the draws from gen keep a fixed
        // order. Plain function arguments would not guarantee that, and a failing page might not
        // come back elsewhere.
        for (int k = 0; k < 3; ++k)
            drawn.Add({HoleShape(k % 4), double(gen() % uint32_t(w)), double(gen() % uint32_t(h)),
                       10.0 + gen() % 60, 10.0 + gen() % 60, k % 2 == 0});
        const Bytes page = drawn.Render();
        SCOPED_TRACE(testing::Message() << w << "×" << h << " at " << dpi << " mode " << int(mode));
        uint8_t* out = nullptr;
        ASSERT_EQ(PHRPunchHoleRemoval(page.data(), w, h, dpi, mode, 20, 20, 20, int32_t(gen() % 101), &out),
                  0);
        FreeMemory(out);
    }
}

}  // namespace

// FormLinesRemoval as a caller sees it (the built library, loaded at run time): generated forms measured
// against their rule and ink masks, the line types and length, and the argument checks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Pnm.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "flr/flrDriver.h"
#include "framework/gxPools.h"
#include "include/Lumetra.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Entry = long (*)(void*, void**, NIDATA*, void*, long*);
using FreeProc = long (*)(void*);
using DebugProc = long (*)(unsigned int, const char*);

// Holds the loaded library and the exports the tests call. The driver tests further down use the
// code linked into this program instead, so memory returned through these entries goes back
// through the library's own FreeMemory. A missing library or symbol leaves a null pointer, which
// the tests assert on before calling.
struct Library {
    // Declared first because the initialisers below read the handle. RTLD_NOW makes an unresolved
    // function fail here and not in the middle of a test.
    void* handle = dlopen(LUMETRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    Entry flr = handle ? reinterpret_cast<Entry>(dlsym(handle, "FormLinesRemoval")) : nullptr;
    FreeProc release = handle ? reinterpret_cast<FreeProc>(dlsym(handle, "FreeMemory")) : nullptr;
    DebugProc debug = handle ? reinterpret_cast<DebugProc>(dlsym(handle, "SetDebugMode")) : nullptr;
    ~Library() {
        if (handle == nullptr) return;
        // Releases the pools' thread entries.
        if (auto terminate = reinterpret_cast<long (*)()>(dlsym(handle, "TerminateLib"))) terminate();
        // Has to come after TerminateLib, whose code is no longer mapped once the library is
        // closed.
        dlclose(handle);
    }
};

Library& Lib() {
    static Library lib;
    // Loaded at the first use and closed at program exit, so the library's state, such as its dump
    // counter, lasts from one test to the next.
    return lib;
}

// A 1-bit page in library polarity (set bit white), rows of `stride` bytes.
struct Page {
    // The stride must be declared before the bits, whose initialiser reads it. A width of 301 with
    // 3 extra bytes gives rows of 38 + 3 = 41 bytes, all white at first.
    uint32_t w, h, stride;
    Bytes bits;
    Page(uint32_t width, uint32_t height, uint32_t extra = 0)
        : w(width), h(height), stride((width + 7) / 8 + extra), bits(size_t{stride} * height, 0xFF) {}
    bool black(uint32_t x, uint32_t y) const {
        // The leftmost pixel is the top bit: x = 10 lies in byte 1 and is shifted down by 5.
        return (bits[size_t{y} * stride + x / 8] >> (7 - x % 8) & 1) == 0;
    }
    void ink(uint32_t x, uint32_t y) {
        // Pixels outside the page are dropped, so a box may run over the edge without touching the
        // next row's bytes.
        if (x < w && y < h) bits[size_t{y} * stride + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
    }
    void box(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        // The right and bottom ends are excluded: rows 200 to 203 make a rule 3 pixels thick.
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) ink(x, y);
    }
};

NIDATA Block(const Page& p, uint16_t dpi, uint8_t type, int16_t length = 0) {
    NIDATA ni{};
    ni.InImage.Pixel = p.w;
    ni.InImage.Line = p.h;
    ni.InImage.BytesPerLine = p.stride;
    ni.InImage.BitsPerPixel = 1;
    ni.InImage.ScanMode = LM_MODE_BW;
    ni.InImage.XRes = dpi;
    ni.InImage.YRes = dpi;
    ni.InImage.CurPages = 1;
    ni.OutImage.FormLineRemoval.byteLineTypeBeRemoved = type;
    ni.OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi = length;
    return ni;
}

// Runs the export; the result page has packed rows.
long Remove(const Page& in, NIDATA& ni, Page* out, long* status, void* given = nullptr) {
    // Null asks the call to allocate the result; otherwise it writes into the caller's block.
    void* des = given;
    const long r = Lib().flr(const_cast<uint8_t*>(in.bits.data()), &des, &ni, nullptr, status);
    *out = Page(in.w, in.h);
    if (r == 0 && des != nullptr) {
        // The unary plus passes a value, because EXPECT_EQ takes references and a packed or bit
        // field cannot be bound to one.
        EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, out->stride);
        // The copy relies on packed result rows, whatever extra bytes the source rows carried.
        std::memcpy(out->bits.data(), des, out->bits.size());
    }
    // Only a block allocated by the call is released; a given one stays with the caller.
    if (des != nullptr && des != given) Lib().release(des);
    return r;
}

uint32_t CountBlack(const Page& p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    // Ends are excluded as in Page::box, so the same four numbers draw a shape and count it.
    uint32_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) n += p.black(x, y) ? 1 : 0;
    return n;
}

TEST(FormLinesRemoval, LibraryExportsIt) {
    ASSERT_NE(Lib().handle, nullptr) << dlerror();
    ASSERT_NE(Lib().flr, nullptr);
    ASSERT_NE(Lib().release, nullptr);
}

std::string TiffInfo(const std::string& path) {
    std::string text;
    FILE* pipe = popen((std::string(TIFFINFO_PROGRAM) + " " + path + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return text;
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe) != nullptr) text += chunk;
    // A failed run of the program returns an empty text, which makes the caller's searches for
    // image data fail visibly.
    return pclose(pipe) == 0 ? text : std::string();
}

// Kept first: the dump counter of a fresh library starts at 1.
TEST(FormLinesRemoval, DebugDumpsReplaceTheOldNumberedOnes) {
    ASSERT_NE(Lib().flr, nullptr);
    TempDir dir;
    const std::string folder = dir.file("debug");
    // Debug mode is set before the old files are written, since they are opened inside a folder
    // the test does not create itself.
    ASSERT_EQ(Lib().debug(0x40000001, folder.c_str()), 0);
    // Empty files under the names of earlier dumps. The call writes number 1, so number 1 must be
    // replaced, number 2 removed as the next in line, and number 4 left alone.
    for (const char* old : {"FLR_0001_IN.tif", "FLR_0002_IN.tif", "FLR_0004_IN.tif", "FLR_0001_OUT.tif"}) {
        FILE* f = fopen((folder + "/" + old).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    Page in(203, 120);
    in.box(10, 60, 200, 62);
    NIDATA ni = Block(in, 300, 1);
    Page out(1, 1);
    long status = 1;
    const long r = Remove(in, ni, &out, &status);
    // Switched off before the first check of the result, because a failing ASSERT would return and
    // leave dumping on for later tests.
    Lib().debug(0, nullptr);
    ASSERT_EQ(r, 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "/FLR_0002_IN.tif"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/FLR_0004_IN.tif"));
    for (const char* dump : {"FLR_0001_IN.tif", "FLR_0001_OUT.tif"}) {
        SCOPED_TRACE(dump);
        const std::string info = TiffInfo(folder + "/" + dump);
        EXPECT_NE(info.find("Image Width: 203 Image Length: 120"), std::string::npos) << info;
        EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
    }
    // The page held nothing but the rule, so a fully white result shows it was removed to the last
    // pixel.
    EXPECT_EQ(CountBlack(out, 0, 0, 203, 120), 0u);
}

// A 300 dpi page: a horizontal rule 3 px thick, a vertical rule 4 px thick, a stroke crossing the
// horizontal rule, a short 20 mm rule and a 10 mm blob.
Page DrawnForm() {
    // 1203 is not a multiple of 8: the rows take 151 bytes and end in 5 padding bits.
    Page p(1203, 1400);
    p.box(50, 200, 1150, 203);   // horizontal, 93 mm
    p.box(600, 300, 604, 1300);  // vertical, 85 mm
    p.box(300, 170, 306, 240);   // a stroke crossing the horizontal rule
    p.box(100, 900, 336, 902);   // a 20 mm horizontal rule
    p.box(800, 800, 918, 918);   // a 10 mm blob
    return p;
}

TEST(FormLinesRemoval, LineTypesAndLength) {
    ASSERT_NE(Lib().flr, nullptr);
    const Page in = DrawnForm();
    struct Case {
        const char* name;
        uint8_t type;
        int16_t length;
        bool horizontalGone, verticalGone, shortGone;
    } cases[] = {
        {"form lines", 1, 0, true, true, true},      {"horizontal", 2, 0, true, false, true},
        {"vertical", 3, 0, false, true, false},      {"form lines, 30 mm minimum", 1, 354, true, true, false},
        {"form lines, -1", 1, -1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A minimum of 354 pixels is 30 mm at 300 dpi, so the short rule of 236 pixels is kept in
        // that case and goes in the others that select horizontal rules.
        NIDATA ni = Block(in, 300, c.type, c.length);
        Page out(1, 1);
        long status = 1;
        ASSERT_EQ(Remove(in, ni, &out, &status), 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(+ni.OutImage.ImageWidth, in.w);
        EXPECT_EQ(+ni.OutImage.ImageHeight, in.h);
        // Rules away from the crossings.
        EXPECT_EQ(CountBlack(out, 400, 200, 590, 204) == 0, c.horizontalGone);
        // The window is one column wider than the rule and stays clear of its ends. A rule counts
        // as gone only with no black pixel left, and as kept with at least one.
        EXPECT_EQ(CountBlack(out, 600, 400, 605, 1200) == 0, c.verticalGone);
        EXPECT_EQ(CountBlack(out, 100, 900, 337, 903) == 0, c.shortGone);
        // The crossing stroke stays whole, the rule's strip inside it included; the blob too.
        EXPECT_EQ(CountBlack(out, 300, 170, 306, 240), 6u * 70u);
        // The full count proves that a solid area is not eaten into where its edges are as
        // straight as a rule.
        EXPECT_EQ(CountBlack(out, 800, 800, 918, 918), 118u * 118u);
    }
}

TEST(FormLinesRemoval, BlankPageAndCallersBlockComeBackWhole) {
    ASSERT_NE(Lib().flr, nullptr);
    for (uint32_t extra : {0u, 3u}) {
        SCOPED_TRACE(extra);
        Page blank(301, 97, extra);
        // Padding bits and bytes of the source black: the result's padding is white all the same.
        for (size_t y = 0; y < blank.h; ++y) {
            // Byte 37 holds the last 5 of the 301 pixels; 0xF8 leaves those white and makes the 3
            // padding bits black.
            blank.bits[y * blank.stride + 37] = 0xF8;
            for (uint32_t e = 0; e < extra; ++e) blank.bits[y * blank.stride + 38 + e] = 0x00;
        }
        NIDATA ni = Block(blank, 300, 1);
        long status = 1;
        Page out(1, 1);
        // Filled with black, so a byte the call fails to write would show up in the comparison.
        Bytes given(size_t{(301 + 7) / 8} * 97, 0x00);
        ASSERT_EQ(Remove(blank, ni, &out, &status, given.data()), 0);
        EXPECT_EQ(given, Bytes(given.size(), 0xFF));
        // The same page again without a block, which takes the path where the call allocates the
        // result.
        ASSERT_EQ(Remove(blank, ni, &out, &status), 0);
        EXPECT_EQ(out.bits, Bytes(out.bits.size(), 0xFF));
    }
}

TEST(FormLinesRemoval, ArgumentChecks) {
    ASSERT_NE(Lib().flr, nullptr);
    // 64 pixels need exactly 8 bytes a row, so 7 is one too few. 65536 is one more than 16 bits
    // can hold, and the page has nowhere near that many bytes, so the refusal must come before
    // rows are read.
    const Page in(64, 64);
    struct Case {
        const char* name;
        bool nullSource;
        uint8_t mode;
        uint8_t type;
        int16_t length;
        uint32_t stride;
        long result, status;
    } cases[] = {
        {"null source", true, LM_MODE_BW, 1, 0, 8, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"gray", false, LM_MODE_GRAY, 1, 0, 8, ERR_BADVALUE, SS_BITSUNSUPPORTED},
        {"type 0", false, LM_MODE_BW, 0, 0, 8, ERR_ILLEGALDATA, SS_ILLEGALDATA},
        {"type 4", false, LM_MODE_BW, 4, 0, 8, ERR_ILLEGALDATA, SS_ILLEGALDATA},
        {"length -2", false, LM_MODE_BW, 1, -2, 8, ERR_ILLEGALDATA, SS_ILLEGALDATA},
        {"short rows", false, LM_MODE_BW, 1, 0, 7, ERR_ILLEGALDATA, SS_ILLEGALDATA},
        {"rows over 65535", false, LM_MODE_BW, 1, 0, 65536, ERR_ILLEGALDATA, SS_ILLEGALDATA},
        {"JPEG bit", false, LM_MODE_BW | LM_MODE_JPEG, 1, 0, 8, ERR_BADVALUE, SS_BITSUNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = Block(in, 300, c.type, c.length);
        // Mode and stride are overwritten after Block, which fills in a valid 1-bit page; each
        // case thus departs from a good call in one point.
        ni.InImage.ScanMode = c.mode;
        ni.InImage.BytesPerLine = c.stride;
        void* des = nullptr;
        // Starts at 1 so that a status left unwritten is noticed.
        long status = 1;
        EXPECT_EQ(Lib().flr(c.nullSource ? nullptr : const_cast<uint8_t*>(in.bits.data()), &des, &ni, nullptr,
                            &status),
                  c.result);
        EXPECT_EQ(status, c.status);
        if (c.result != 0) {
            // A refused call must not hand out a block, or a caller that stops at the error would
            // lose it.
            EXPECT_EQ(des, nullptr);
        }
        Lib().release(des);
    }
}

// The log of refused calls: a null source leaves with its exit line, a refused line type without one.
TEST(FormLinesRemoval, RefusalsInTheLog) {
    ASSERT_NE(Lib().flr, nullptr);
    TempDir dir;
    const std::string folder = dir.file("debug");
    ASSERT_EQ(Lib().debug(0x40000001, folder.c_str()), 0);
    const Page in(64, 64);
    auto call = [&](bool nullSource, uint8_t type) {
        NIDATA ni = Block(in, 300, type);
        void* des = nullptr;
        long status = 1;
        const long r = Lib().flr(nullSource ? nullptr : const_cast<uint8_t*>(in.bits.data()), &des, &ni,
                                 nullptr, &status);
        Lib().release(des);
        return r;
    };
    // Reads the whole log from its start at each call, so the counts below add up over the calls
    // made so far.
    auto log = [&]() {
        std::string text;
        if (FILE* f = fopen((folder + "/DebugLog.Log").c_str(), "r")) {
            char chunk[256];
            while (fgets(chunk, sizeof chunk, f) != nullptr) text += chunk;
            fclose(f);
        }
        return text;
    };
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(call(true, 1), ERR_ILLEGALINPUTBUFFER);
    // Taken before the second call, so that the lines of the two refusals can be told apart.
    const std::string first = log();
    EXPECT_EQ(count(first, "IN  ===>"), 1u) << first;
    EXPECT_EQ(count(first, "SS_ILLEGALINPUTBUFFER: OUT  <==="), 1u) << first;
    EXPECT_EQ(call(false, 0), ERR_ILLEGALDATA);
    const std::string second = log();
    Lib().debug(0, nullptr);
    // The second call adds an entry line but no exit line: entries go from 1 to 2 while exits stay
    // at the 1 left by the null source.
    EXPECT_EQ(count(second, "IN  ===>"), 2u) << second;
    EXPECT_EQ(count(second, "OUT  <==="), 1u) << second;
}

// Generated forms (tables with text in and across the cells, writing rules under text and handwriting):
// rules of the rule mask turned white, ink of the ink mask kept.
struct Generated {
    Page page{1, 1};
    // One byte per pixel in page order without row padding; Measure takes values from 128 up as
    // set.
    Bytes rule, ink;
};

bool ReadMask(const std::string& path, uint32_t w, uint32_t h, Bytes* mask) {
    PnmImage m;
    // The size must match the page, because Measure uses one index, y * w + x, for the page's
    // pixels and both masks. Kind '5' is a binary PGM.
    if (!ReadPnm(path, &m) || m.kind != '5' || uint32_t(m.width) != w || uint32_t(m.height) != h)
        return false;
    *mask = m.data;
    return true;
}

bool Generate(const TempDir& dir, const std::string& keywords, Generated* g) {
    const std::string out = dir.file("form.pbm");
    // The generator is expected to leave its two masks beside the page, as form.rule.pgm and
    // form.ink.pgm.
    const std::string command = std::string(SYNTH_PAGE) + " " + keywords + " mode=bitonal --out " + out;
    if (std::system(command.c_str()) != 0) return false;
    PnmImage p;
    if (!ReadPnm(out, &p) || p.kind != '4') return false;
    g->page = Page(uint32_t(p.width), uint32_t(p.height));
    // A PBM sets a bit for black and the library sets it for white, so the bytes are inverted.
    // Both have packed rows, hence the same byte index serves for both.
    for (size_t i = 0; i < p.data.size(); ++i) g->page.bits[i] = static_cast<uint8_t>(~p.data[i]);
    return ReadMask(dir.file("form.rule.pgm"), g->page.w, g->page.h, &g->rule) &&
           ReadMask(dir.file("form.ink.pgm"), g->page.w, g->page.h, &g->ink);
}

// A 4 x 5 inch form of 6 x 3 cells with twelve text lines, rules `rule` pixels thick.
std::string FormKeywords(uint16_t dpi, int rule, const char* extra) {
    return "dpi=" + std::to_string(dpi) + " size=4x5 doc=4x5 offset=0x0 paper=255 " +
           "formrows=6 formcols=3 text=latin lines=12 rule=" + std::to_string(rule) + "px " + extra;
}

// Share of rule pixels (rule mask, not ink) turned white, of those more than 1 mm from any text pixel, and of
// ink pixels (ink mask, not rule) kept.
struct Score {
    double removed, removedAwayFromText, kept;
};

Score Measure(const Generated& g, const Page& out, uint16_t dpi) {
    const uint32_t w = g.page.w, h = g.page.h;
    auto isText = [&](uint32_t x, uint32_t y) {
        const size_t i = size_t{y} * w + x;
        // Pixels in both masks, where a letter crosses a rule, count neither as text nor as rule:
        // either outcome is accepted for them.
        return g.page.black(x, y) && g.ink[i] >= 128 && g.rule[i] < 128;
    };
    // Text pixels counted over boxes through a summed table.
    std::vector<uint32_t> sum(size_t{w + 1} * (h + 1), 0);
    // The entry at (x + 1, y + 1) holds the number of text pixels in columns 0 to x and rows 0 to
    // y. The extra zero row and column spare the first row and column a special case.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            sum[size_t{y + 1} * (w + 1) + x + 1] = sum[size_t{y} * (w + 1) + x + 1] +
                                                   sum[size_t{y + 1} * (w + 1) + x] -
                                                   sum[size_t{y} * (w + 1) + x] + (isText(x, y) ? 1 : 0);
    // One millimetre in pixels, rounded down: 300 dpi gives 3000 / 254 = 11, 200 dpi gives 7.
    const auto r = static_cast<uint32_t>(dpi * 10 / 254);
    auto textNear = [&](uint32_t x, uint32_t y) {
        // Clamped by comparing first, since x - r would wrap around in unsigned arithmetic near
        // the left and top edges.
        const uint32_t x0 = x > r ? x - r : 0, y0 = y > r ? y - r : 0;
        const uint32_t x1 = std::min(w, x + r + 1), y1 = std::min(h, y + r + 1);
        // Four lookups give the count in a square of 2r + 1 pixels a side, whatever its size. A
        // partial result may wrap below zero, but unsigned arithmetic brings the final sum back to
        // the true count.
        return sum[size_t{y1} * (w + 1) + x1] - sum[size_t{y0} * (w + 1) + x1] -
                   sum[size_t{y1} * (w + 1) + x0] + sum[size_t{y0} * (w + 1) + x0] !=
               0;
    };
    uint64_t lines = 0, linesGone = 0, away = 0, awayGone = 0, text = 0, textKept = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t{y} * w + x;
            // Only pixels black in the source are judged, so mask values without a printed pixel
            // do not enter the shares.
            if (!g.page.black(x, y)) continue;
            if (g.rule[i] >= 128 && g.ink[i] < 128) {
                const bool gone = !out.black(x, y);
                ++lines;
                linesGone += gone ? 1 : 0;
                // Near text a rule pixel may rightly stay with a letter, so the stricter share is
                // taken over the others only.
                if (!textNear(x, y)) {
                    ++away;
                    awayGone += gone ? 1 : 0;
                }
            } else if (isText(x, y)) {
                ++text;
                textKept += out.black(x, y) ? 1 : 0;
            }
        }
    }
    // Shares of a nearly empty class would say nothing, so each class must have more than 1000
    // pixels.
    EXPECT_GT(lines, 1000u);
    EXPECT_GT(away, 1000u);
    EXPECT_GT(text, 1000u);
    // EXPECT does not stop the test, so the divisor is held at 1 or more for a class that came out
    // empty.
    auto share = [](uint64_t n, uint64_t of) { return double(n) / double(std::max<uint64_t>(of, 1)); };
    return {share(linesGone, lines), share(awayGone, away), share(textKept, text)};
}

TEST(FormLinesRemoval, GeneratedFormsLoseRulesKeepWriting) {
    ASSERT_NE(Lib().flr, nullptr);
    struct Case {
        uint16_t dpi;
        int rule;
        const char* extra;
    } cases[] = {
        {200, 1, "form=table slant=0"},
        {200, 4, "form=table slant=1.5"},
        {300, 2, "form=table slant=0"},
        {300, 8, "form=table slant=2"},
        {300, 3, "form=table slant=0.7"},
        {600, 6, "form=table slant=1"},
        {600, 2, "form=table slant=0"},
        {300, 2, "form=writing scribble=3"},
        {200, 3, "form=writing slant=1 scribble=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, rule " << c.rule << " " << c.extra);
        // A fresh folder for each case, so a generator run that writes nothing cannot pass with
        // the files of the case before.
        TempDir dir;
        Generated g;
        const std::string keywords = FormKeywords(c.dpi, c.rule, c.extra);
        // Prints the keywords on failure, with which the page can be generated again by hand.
        ASSERT_TRUE(Generate(dir, keywords, &g)) << keywords;
        NIDATA ni = Block(g.page, c.dpi, 1);
        Page out(1, 1);
        long status = 1;
        ASSERT_EQ(Remove(g.page, ni, &out, &status), 0);
        const Score score = Measure(g, out, c.dpi);
        std::printf(
            "%u dpi rule %d %s: line pixels removed %.4f (%.4f more than 1 mm from text), text pixels "
            "kept %.4f\n",
            c.dpi, c.rule, c.extra, score.removed, score.removedAwayFromText, score.kept);
        // Required of tables and writing areas alike: at most 3 in 100 text pixels may be lost.
        EXPECT_GE(score.kept, 0.97);
        // Tables: the rule pixels left lie beside letters that touch or cross the rules; a ruled writing
        // area keeps its rules wherever writing lies between them.
        if (std::string(c.extra).find("table") != std::string::npos) {
            EXPECT_GE(score.removedAwayFromText, 0.99);
            EXPECT_GE(score.removed, 0.95);
        }
    }
}

// A page of random sizes, stride and specks with a rule across its middle.
Page RandomPage(std::mt19937& gen, uint32_t maxWidth) {
    // Width and height are drawn in separate statements, which fixes the order of the draws and so
    // the page that belongs to a seed. Both start at 1, so pages of a single pixel column or row
    // can occur.
    const auto w = static_cast<uint32_t>(1 + gen() % maxWidth);
    const auto h = static_cast<uint32_t>(1 + gen() % 300);
    Page in(w, h, static_cast<uint32_t>(gen() % 5));
    // About one byte in four is noise and the rest white. Padding bits and the extra bytes of the
    // stride get noise too, which must not reach the result.
    for (uint8_t& b : in.bits) b = static_cast<uint8_t>(gen() % 4 == 0 ? gen() : 0xFF);
    // The rule runs from edge to edge, two rows thick; very low pages go without one.
    if (h > 20) in.box(0, h / 2, w, h / 2 + 2);
    return in;
}

// The driver itself: random sizes, strides and padding, each call leaving pool 1 without a block.
TEST(FormLinesRemoval, RandomSizesLeaveNoPoolBlock) {
    // A fixed seed repeats the same pages in each run, so a failure can be reproduced.
    std::mt19937 gen(44);
    for (int round = 0; round < 40; ++round) {
        const Page in = RandomPage(gen, 700);
        const uint32_t w = in.w, h = in.h;
        SCOPED_TRACE(testing::Message() << w << " x " << h << ", stride " << in.stride);
        void* des = nullptr;
        uint16_t rowBytes = 0;
        // Kinds 1 to 3 are the valid ones; the length drawn below runs from -1, the lowest
        // accepted value, to 398.
        const int type = 1 + static_cast<int>(gen() % 3);
        ASSERT_EQ(flr_RemoveFormLines(in.bits.data(), int32_t(w), int32_t(h), in.stride, 300, &des, &rowBytes,
                                      type, static_cast<int16_t>(int(gen() % 400) - 1)),
                  0);
        EXPECT_EQ(rowBytes, (w + 7) / 8);
        EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_ALL), 0);
        const auto* out = static_cast<const uint8_t*>(des);
        // Removal only turns pixels white, and padding bits are white.
        for (uint32_t y = 0; y < h; ++y) {
            // Runs to the end of the last byte and not just to w: with 301 pixels, bits 301 to 303
            // are padding and must be white.
            for (uint32_t x = 0; x < rowBytes * 8u; ++x) {
                const bool white = (out[size_t{y} * rowBytes + x / 8] >> (7 - x % 8) & 1) != 0;
                if (x >= w) {
                    ASSERT_TRUE(white);
                } else if (!white) {
                    // A pixel black in the result must have been black in the source, so the
                    // removal never adds ink.
                    ASSERT_TRUE(in.black(x, y));
                }
            }
        }
        FreeMemory(des);
    }
}

// The driver called directly: pool 1 holds no block after each call.
int Driver(const Page& in, uint16_t dpi, int type, int16_t length, Page* out, void* given = nullptr) {
    void* des = given;
    uint16_t rowBytes = 0;
    const int r = flr_RemoveFormLines(in.bits.data(), int32_t(in.w), int32_t(in.h), in.stride, dpi, &des,
                                      &rowBytes, type, length);
    *out = Page(in.w, in.h);
    // The destination is read only after success; a failed call need not have left a block to copy
    // from.
    if (r == 0) {
        EXPECT_EQ(rowBytes, out->stride);
        std::memcpy(out->bits.data(), des, out->bits.size());
    }
    // Counted while the result is still held, which shows that the result itself is not a block of
    // the pool.
    EXPECT_EQ(gx_CountBlocks(GX_POOL_FLR, GX_OWNER_ALL), 0);
    // Unequal only when the driver allocated the block: with a caller's buffer the pointer must
    // come back unchanged.
    if (des != given) FreeMemory(des);
    return r;
}

TEST(FormLinesDriver, LineKindsLengthsAndMarks) {
    const Page in = DrawnForm();
    struct Case {
        const char* name;
        int type;
        int16_t length;
        bool horizontalGone, verticalGone, shortGone;
    } cases[] = {
        {"both", kFlrBoth, -1, true, true, true},
        {"horizontal", kFlrHorizontal, -1, true, false, true},
        {"vertical", kFlrVertical, -1, false, true, false},
        {"both, 30 mm minimum", kFlrBoth, 354, true, true, false},
        {"both, 10 mm minimum", kFlrBoth, 118, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page out(1, 1);
        // At 300 dpi 118 pixels are 10 mm and 354 are 30 mm, so the short rule of 236 pixels
        // passes the first minimum and misses the second.
        ASSERT_EQ(Driver(in, 300, c.type, c.length, &out), 0);
        EXPECT_EQ(CountBlack(out, 400, 200, 590, 204) == 0, c.horizontalGone);
        EXPECT_EQ(CountBlack(out, 600, 400, 605, 1200) == 0, c.verticalGone);
        EXPECT_EQ(CountBlack(out, 100, 900, 337, 903) == 0, c.shortGone);
        // The crossing stroke and the blob stay whole.
        EXPECT_EQ(CountBlack(out, 300, 170, 306, 240), 6u * 70u);
        // Checked for each kind and length, since no choice of lines may cost the blob a pixel.
        EXPECT_EQ(CountBlack(out, 800, 800, 918, 918), 118u * 118u);
    }
}

TEST(FormLinesDriver, BlankPageAndCallersBlockComeBackWhole) {
    for (uint32_t extra : {0u, 3u}) {
        SCOPED_TRACE(extra);
        Page blank(301, 97, extra);
        for (size_t y = 0; y < blank.h; ++y) {
            blank.bits[y * blank.stride + 37] = 0xF8;  // padding bits black
            for (uint32_t e = 0; e < extra; ++e) blank.bits[y * blank.stride + 38 + e] = 0x00;
        }
        // Sized for packed rows of 38 bytes, so writing rows with the source's 41-byte stride
        // would overrun it.
        Bytes given(size_t{blank.h} * ((blank.w + 7) / 8), 0x00);
        Page out(1, 1);
        ASSERT_EQ(Driver(blank, 300, kFlrBoth, -1, &out, given.data()), 0);
        for (uint8_t b : given) ASSERT_EQ(b, 0xFF);
    }
}

TEST(FormLinesDriver, RandomPagesOnlyTurnPixelsWhite) {
    std::mt19937 gen(4404);
    for (int round = 0; round < 25; ++round) {
        Page in = RandomPage(gen, 600);
        const uint32_t w = in.w, h = in.h;
        // A vertical rule over the full height, crossing the horizontal one of RandomPage, so both
        // directions and their crossing meet the noise.
        if (w > 20) in.box(w / 3, 0, w / 3 + 3, h);
        SCOPED_TRACE(testing::Message() << w << " x " << h << ", stride " << in.stride);
        Page out(1, 1);
        ASSERT_EQ(Driver(in, uint16_t(gen() % 2 ? 300 : 200), 1 + int(gen() % 3),
                         int16_t(int(gen() % 400) - 1), &out),
                  0);
        // Driver has already checked GX_POOL_FLR; the work also must leave nothing behind in
        // GX_POOL_AR.
        EXPECT_TRUE(gx_PoolEmpty(GX_POOL_AR) || gx_CountBlocks(GX_POOL_AR, GX_OWNER_ALL) == 0);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (out.black(x, y)) {
                    // Compares against the source through Page::black, which takes each page's own
                    // stride into account.
                    ASSERT_TRUE(in.black(x, y)) << x << "," << y;
                }
    }
}

TEST(FormLinesDriver, GeneratedTablesAtEachResolution) {
    struct Case {
        uint16_t dpi;
        int rule;
        const char* extra;
    } cases[] = {
        {200, 1, "form=table slant=0"}, {300, 2, "form=table slant=0"},      {300, 8, "form=table slant=2"},
        {600, 6, "form=table slant=1"}, {300, 2, "form=writing scribble=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, rule " << c.rule << " " << c.extra);
        TempDir dir;
        Generated g;
        const std::string keywords = FormKeywords(c.dpi, c.rule, c.extra);
        ASSERT_TRUE(Generate(dir, keywords, &g)) << keywords;
        Page out(1, 1);
        // Runs the linked driver on the generated page with both kinds of line and a length of -1,
        // so short cell borders are not held back by a minimum.
        ASSERT_EQ(Driver(g.page, c.dpi, kFlrBoth, -1, &out), 0);
        const Score score = Measure(g, out, c.dpi);
        std::printf("driver, %u dpi rule %d %s: line pixels removed %.4f, text pixels kept %.4f\n", c.dpi,
                    c.rule, c.extra, score.removed, score.kept);
        // Writing and text stay; tables lose their rules.
        EXPECT_GE(score.kept, 0.97);
        // Only tables must lose their rules; for the writing area the share is printed but not
        // required.
        if (std::string(c.extra).find("table") != std::string::npos) {
            EXPECT_GE(score.removed, 0.95);
        }
    }
}

TEST(FormLinesDriver, ResultViewOnlyWithImageDumps) {
    TempDir dir;
    // Level and path are globals of the driver linked into this program, apart from the loaded
    // library's, so they are set directly and saved here for the tests that follow.
    const uint32_t savedLevel = nDebugLevel;
    char savedPath[kDebugPathSize];
    std::memcpy(savedPath, DebugPath, sizeof savedPath);
    // The path ends in a slash because the file name is put straight behind it.
    std::snprintf(DebugPath, sizeof DebugPath, "%s/", dir.path().c_str());
    const std::string view = dir.file("0000__Result.tif");
    Page in(403, 120);
    in.box(10, 60, 400, 63);
    Page out(1, 1);
    nDebugLevel = 1;  // logs, no image dumps
    ASSERT_EQ(Driver(in, 200, kFlrBoth, -1, &out), 0);
    // Logging alone must not write the page's content to disk.
    EXPECT_FALSE(std::filesystem::exists(view));
    // The same page and call again with only the dump bit added, so the file can come from nothing
    // else.
    nDebugLevel = 1 | kDebugImageDump;
    ASSERT_EQ(Driver(in, 200, kFlrBoth, -1, &out), 0);
    // Restored before the file checks, which may leave the test early.
    nDebugLevel = savedLevel;
    std::memcpy(DebugPath, savedPath, sizeof savedPath);
    ASSERT_TRUE(std::filesystem::exists(view));
    struct stat st {};
    ASSERT_EQ(stat(view.c_str(), &st), 0);
    // Readable and writable for the owner only, since the view shows the content of the page.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string info = TiffInfo(view);
    EXPECT_NE(info.find("Image Width: 403 Image Length: 120"), std::string::npos) << info;
    // The view has 8 bits a pixel, unlike the 1-bit source and result.
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 200, 200"), std::string::npos) << info;
    // Writing the view must not change the result: the only rule is gone and the page is white.
    EXPECT_EQ(CountBlack(out, 0, 0, 403, 120), 0u);
}

}  // namespace

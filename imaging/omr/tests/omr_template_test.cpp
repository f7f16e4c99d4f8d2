// The template reader against its writer, the scanner's quirks and hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Memory.h"
#include "omr/OMR.h"

namespace {

// Checks the template reader by writing files into a temporary folder, reading them back and
// comparing what comes out. Read collects one result in a ReadBack, counting list nodes and
// copying the sort points, so the tests hold no library memory. The round-trip test fills its
// files from a Layout through OMRWriteTemplate, while the other two store hand-built text with
// Write. Fields preset to -7 reveal whether the reader touched an out parameter; smallest starts
// at 0 and cannot show that.
struct ReadBack {
    long result = 0;
    int32_t width = -7, height = -7, smallest = 0, count = -7;
    std::vector<OMRPoint> sort;
    int32_t marks = 0, pos = 0, picks = 0;
    bool sortArray = false;
};

// With lists false the four list pointers are passed as null, so the reader has to cope without
// them; the heads then stay null and marks, pos and picks stay 0.
ReadBack Read(const std::string& path, bool lists) {
    ReadBack b;
    OMRMarkNode *mh = nullptr, *mt = nullptr;
    OMRPickPoint *ph = nullptr, *pt = nullptr;
    OMRPoint* sort = nullptr;
    b.result =
        OMRReadTemplate(path.c_str(), &b.width, &b.height, lists ? &mh : nullptr, lists ? &mt : nullptr,
                        lists ? &ph : nullptr, lists ? &pt : nullptr, &sort, &b.count, &b.smallest);
    b.sortArray = sort != nullptr;
    for (int32_t i = 0; sort != nullptr && i < b.count; ++i) b.sort.push_back(sort[i]);
    for (const OMRMarkNode* m = mh; m != nullptr; m = m->next) {
        ++b.marks;
        for (const OMRMarkNode* p = m->child; p != nullptr; p = p->next) ++b.pos;
    }
    for (const OMRPickPoint* p = ph; p != nullptr; p = p->next) ++b.picks;
    OMRFreeMarks(mh);
    OMRFreePickPoints(ph);
    if (sort != nullptr) FreeMemoryInternal(sort);
    return b;
}

// The temporary stream closes at the end of the statement, so the text is complete before a test
// reads it; binary mode keeps line feeds as written, which the quirk cases depend on.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A layout of `marks` marks with `posEach` pos entries, pick points numbered as given, sort points.
struct Layout {
    // marks, pos and picks get their final size before any link is made and must not be resized
    // later, because the nodes point into them; a copied Layout would still link to the original's
    // nodes.
    std::vector<OMRMarkNode> marks;
    std::vector<OMRMarkNode> pos;
    std::vector<OMRPickPoint> picks;
    std::vector<OMRPoint> sort;

    Layout(int32_t markCount, int32_t posEach, const std::vector<int32_t>& numbers, int32_t sortCount)
        : marks(markCount), pos(markCount * posEach), picks(numbers.size()) {
        for (int32_t m = 0; m < markCount; ++m) {
            marks[m] =
                OMRMarkNode{100 * m + 50, 10, 100 * m, 40, 0, 0, nullptr, nullptr};  // x0 > x1: ordered
            // pos is flat: mark m owns posEach entries from m * posEach. With posEach 2, entry 1
            // of mark 1 is pos[3], a box 101, 21 to 109, 29 with centre 105, 25.
            for (int32_t p = 0; p < posEach; ++p) {
                OMRMarkNode& n = pos[m * posEach + p];
                n = OMRMarkNode{100 * m + p,     20 + p, 100 * m + p + 8, 28 + p,
                                100 * m + p + 4, 24 + p, nullptr,         nullptr};
                if (p > 0) pos[m * posEach + p - 1].next = &n;
            }
            if (posEach > 0) marks[m].child = &pos[m * posEach];
            if (m > 0) marks[m - 1].next = &marks[m];
        }
        for (size_t i = 0; i < numbers.size(); ++i) {
            picks[i] = OMRPickPoint{1, 2, 3, 4, 5, 6, numbers[i], nullptr};
            if (i > 0) picks[i - 1].next = &picks[i];
        }
        // Points run (-5, 3), (5, 10), (15, 17), so the first one also carries a minus sign
        // through the file.
        for (int32_t i = 0; i < sortCount; ++i) sort.push_back(OMRPoint{10 * i - 5, 7 * i + 3});
    }
    // data() of an empty vector need not be null, so a layout without marks passes an explicit
    // null.
    OMRMarkNode* markList() { return marks.empty() ? nullptr : marks.data(); }
    OMRPickPoint* pickList() { return picks.empty() ? nullptr : picks.data(); }
};

// Twelve layouts go through one path and each is read twice. As the file is reused, a write also
// has to replace whatever text the previous variant left.
TEST(OMRTemplate, WriterReaderRoundTripForEveryVariant) {
    TempDir dir;
    const std::string path = dir.file("t.txt");
    for (const bool withPicks : {false, true}) {
        for (const bool withMarks : {false, true}) {
            for (const int32_t sortCount : {0, 4, 9}) {
                SCOPED_TRACE(testing::Message()
                             << "picks " << withPicks << " marks " << withMarks << " sort " << sortCount);
                Layout layout(withMarks ? 3 : 0, 2,
                              withPicks ? std::vector<int32_t>{40, 12, 31} : std::vector<int32_t>{},
                              sortCount);
                ASSERT_EQ(OMRWriteTemplate(path.c_str(), 1700, 2200, layout.markList(), layout.pickList(),
                                           layout.sort.data(), sortCount),
                          0);
                for (const bool lists : {false, true}) {
                    const ReadBack b = Read(path, lists);
                    EXPECT_EQ(b.result, 0);
                    EXPECT_EQ(b.width, 1700);
                    EXPECT_EQ(b.height, 2200);
                    // The smallest of 40, 12 and 31 is expected even when no lists are requested,
                    // so it must not depend on the nodes being handed out.
                    EXPECT_EQ(b.smallest, withPicks ? 12 : 0);
                    if (lists) {
                        EXPECT_EQ(b.marks, withMarks ? 3 : 0);
                        EXPECT_EQ(b.pos, withMarks ? 6 : 0);
                        EXPECT_EQ(b.picks, withPicks ? 3 : 0);
                    }
                    // Sort points come back only beside marks; a layout with points and no marks
                    // yields no array.
                    const bool sorted = withMarks && sortCount > 0;
                    EXPECT_EQ(b.sortArray, sorted);
                    ASSERT_EQ(b.sort.size(), sorted ? size_t(sortCount) : 0u);
                    for (size_t i = 0; i < b.sort.size(); ++i) {
                        EXPECT_EQ(b.sort[i].x, layout.sort[i].x);
                        EXPECT_EQ(b.sort[i].y, layout.sort[i].y);
                    }
                }
                if (withMarks) {
                    EXPECT_EQ(layout.marks[0].x0, 0);  // ordered in the caller's nodes
                    EXPECT_EQ(layout.marks[0].x1, 50);
                }
            }
        }
    }
    EXPECT_EQ(OMRWriteTemplate("", 1, 1, nullptr, nullptr, nullptr, 0), kOMRTemplateFile);
    EXPECT_EQ(OMRWriteTemplate(dir.file("no/such/folder").c_str(), 1, 1, nullptr, nullptr, nullptr, 0),
              kOMRTemplateFile);
}

const std::string kSheetHead = "\"full size\":[{\"width\":\"640\",\"height\":\"480\"}],\n";

std::string MarkSection(int32_t marks, int32_t posEach) {
    std::string s = "\"mark\":[\n";
    for (int32_t m = 0; m < marks; ++m) {
        s += "{\"range\":{\"x0\":\"0\",\"y0\":\"0\",\"x1\":\"9\",\"y1\":\"9\"}";
        for (int32_t p = 0; p < posEach; ++p)
            s += ",\n\"pos\":{\"x0\":\"1\",\"y0\":\"1\",\"x1\":\"3\",\"y1\":\"3\",\"centre "
                 "x\":\"2\",\"centre y\":\"2\"}";
        // After a pos object this brace forms }}, between marks and }} with a line feed after the
        // last, the two endings that the quirk cases tell apart.
        s += m + 1 < marks ? "},\n" : "}\n";
    }
    return s + "],\n";
}

// Points run (1, 1), (2, 3), (3, 5), and no comma follows the section, so it has to come last.
std::string SortSection(int32_t points) {
    std::string s = "\"sort\":[";
    for (int32_t i = 0; i < points; ++i)
        s += "{\"x\":\"" + std::to_string(i + 1) + "\",\"y\":\"" + std::to_string(2 * i + 1) + "\"}" +
             (i + 1 < points ? "," : "");
    return s + "]\n";
}

// An expected -7 means the reader must leave that value alone. count applies to successful reads,
// and firstX and firstY only where count is above 0.
struct QuirkCase {
    const char* name;
    std::string text;
    long result;
    int32_t width, height, smallest, count;
    int32_t firstX, firstY;
};

TEST(OMRTemplate, ScannerQuirks) {
    // In the first case width is kept although the read fails at height. The two }} cases show how
    // marks set the room for points: two marks take all six, but when the marks end early five
    // come back. A pick number of 0 does not count as the smallest.
    const std::vector<QuirkCase> cases = {
        {"a space before the colon hides the key", "\"full size\":[{\"width\":\"640\",\"height\" :\"480\"}]",
         -1, 640, -7, 0, 0, 0, 0},
        {"}}, continues with the next mark", kSheetHead + MarkSection(2, 1) + SortSection(6), 0, 640, 480, 0,
         6, 1, 1},
        {"}} followed by a line feed ends the marks",
         kSheetHead +
             "\"mark\":[{\"range\":{\"x0\":\"0\",\"y0\":\"0\",\"x1\":\"9\",\"y1\":\"9\"},\n\"pos\":{\"x0\":"
             "\"1\","
             "\"y0\":\"1\",\"x1\":\"3\",\"y1\":\"3\",\"centre x\":\"2\",\"centre "
             "y\":\"2\"}}\n,{\"range\":{}\n"
             "\"pos\":{}}],\n" +
             SortSection(6),
         0, 640, 480, 0, 5, 1, 1},
        {"signs", kSheetHead + MarkSection(1, 1) + "\"sort\":[{\"x\":\"-12\",\"y\":\" +7\"}]", 0, 640, 480, 0,
         1, -12, 7},
        {"letters read 0", "\"full size\":[{\"width\":\"abc\",\"height\":\"x9\"}]", 0, 0, 0, 0, -7, 0, 0},
        {"pick numbers 40, 0, 25 leave 25",
         "\"pick point\":[{\"x0\":\"0\",\"number\":\"40\"},{\"x0\":\"0\",\"number\":\"0\"},{\"x0\":\"0\","
         "\"number\":\"25\"}]",
         0, -7, -7, 25, -7, 0, 0},
        {"sort without mark", kSheetHead + SortSection(4), 0, 640, 480, 0, -7, 0, 0},
        {"three pos with five sort points", kSheetHead + MarkSection(1, 3) + SortSection(5), 0, 640, 480, 0,
         5, 1, 1},
    };
    TempDir dir;
    const std::string path = dir.file("q.txt");
    for (const QuirkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Write(path, c.text);
        const ReadBack b = Read(path, false);
        EXPECT_EQ(b.result, c.result);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.height, c.height);
        EXPECT_EQ(b.smallest, c.smallest);
        // A failed parse sets count to 0, whatever the case lists.
        EXPECT_EQ(b.count, c.result == 0 ? c.count : 0);
        if (c.result == 0 && c.count > 0) {
            ASSERT_FALSE(b.sort.empty());
            EXPECT_EQ(b.sort[0].x, c.firstX);
            EXPECT_EQ(b.sort[0].y, c.firstY);
        }
    }
}

struct HostileCase {
    const char* name;
    long result;
    int32_t count;  // sort points read
};

TEST(OMRTemplate, HostileFilesAreRefusedWithinTheirBuffers) {
    TempDir dir;
    const std::string file = dir.file("h.txt");
    // Dropping one digit turns the refused 39 characters into the longest accepted value, 38. That
    // number overflows 32 bits, so no width is checked for it.
    const std::string value39(39, '1');
    const std::vector<std::pair<HostileCase, std::string>> texts = {
        {{"a 39-character value", -1, 0}, "\"full size\":[{\"width\":\"" + value39 + "\",\"height\":\"1\"}]"},
        {{"38 characters are still a value", 0, -7},
         "\"full size\":[{\"width\":\"" + value39.substr(1) + "\",\"height\":\"1\"}]"},
        {{"sort points past the array are ignored", 0, 5}, kSheetHead + MarkSection(1, 1) + SortSection(40)},
        {{"no width key", -1, 0}, "\"full size\":[{\"height\":\"1\"}]"},
        {{"a quote missing to the end", -1, 0},
         kSheetHead + MarkSection(1, 1) + "\"sort\":[{\"x\":\"5\",\"y\":\"6"},
        {{"a sort point without y", -1, 0}, kSheetHead + MarkSection(1, 1) + "\"sort\":[{\"x\":\"5\"}]"},
        {{"an empty file", 0, -7}, ""},
    };
    for (const auto& [c, text] : texts) {
        SCOPED_TRACE(c.name);
        Write(file, text);
        for (const bool lists : {false, true}) {
            const ReadBack b = Read(file, lists);
            EXPECT_EQ(b.result, c.result);
            EXPECT_EQ(b.count, c.count);
        }
    }
    const std::string fifo = dir.file("fifo"), big = dir.file("big.txt");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that opened it
    // plainly would hang the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The text starts with a valid size section, so a width still at -7 afterwards shows that the
    // file was refused before parsing.
    Write(big, kSheetHead + std::string(2u << 20, ' '));
    for (const auto& [name, path] :
         std::vector<std::pair<const char*, std::string>>{{"a FIFO", fifo},
                                                          {"a folder", dir.path().string()},
                                                          {"2 MiB", big},
                                                          {"no file", dir.file("none")}}) {
        SCOPED_TRACE(name);
        const ReadBack b = Read(path, true);
        EXPECT_EQ(b.result, kOMRTemplateFile);
        EXPECT_EQ(b.width, -7);
        // A file error leaves count at -7, whereas the refused texts above set it to 0.
        EXPECT_EQ(b.count, -7);
    }
}

}  // namespace

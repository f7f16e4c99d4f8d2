// The built line recognisers, loaded as the engine loads them: the Tesseract build on lines of
// synthetic pages, its refusals of malformed model files, and the scripted build's answers.
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Pnm.h"
#include "TempDir.h"

// Declared by hand, as omp.h is not included; the C linkage has to match the runtime's symbol.
extern "C" int omp_get_thread_limit();

namespace {

using Init = int (*)(const char*, const char*, const char*, int);
using Uninit = void (*)(int);
using Recognize = const char* (*)(const unsigned char*, int, int, int, int, int, int, int, int, const float*,
                                  bool, int);
using Timestep = bool (*)(int*, int);
using ReadAhead = int (*)(const unsigned char*, int, int, int, int, const int*, int, int);

// The entry points are found by name at run time, and dlsym carries no types, so the aliases above
// must match the library's signatures exactly. Pass a Layer by reference: each object closes its
// handle when it is destroyed.
struct Layer {
    void* handle;
    Init init;
    Uninit uninit;
    Recognize recognize;
    Timestep timestep;
    ReadAhead read_ahead;  // the Tesseract build's alone
    // RTLD_NOW resolves the undefined functions at load, so a missing one fails here and not in
    // the middle of a reading. RTLD_LOCAL keeps the exported names out of the global scope; the
    // builds tested here export the same names. A failed load leaves each pointer null.
    explicit Layer(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        init = handle ? reinterpret_cast<Init>(dlsym(handle, "ds_pocket_init")) : nullptr;
        uninit = handle ? reinterpret_cast<Uninit>(dlsym(handle, "ds_pocket_uninit")) : nullptr;
        recognize = handle ? reinterpret_cast<Recognize>(dlsym(handle, "ds_pocket_recognize")) : nullptr;
        timestep = handle ? reinterpret_cast<Timestep>(dlsym(handle, "ds_pocket_get_timestep")) : nullptr;
        read_ahead = handle ? reinterpret_cast<ReadAhead>(dlsym(handle, "ds_pocket_read_ahead")) : nullptr;
    }
    ~Layer() {
        if (handle) dlclose(handle);
    }
    // read_ahead is left out because one build lacks it; the test that needs it asserts it
    // separately.
    bool ok() const { return init && uninit && recognize && timestep; }
};

// Model files in a folder of their own.
struct Models {
    TempDir dir;
    Models(const std::string& param, const std::string& bin, const std::string& dic) {
        // An empty string leaves the file out, which is how the cases without nc.param and nc.bin
        // are made, while nc.dic is always written, if only empty. Each stream is a temporary, so
        // it is flushed and closed at the end of its statement, before Start hands the path on.
        if (!param.empty()) std::ofstream(dir.file("nc.param"), std::ios::binary) << param;
        if (!bin.empty()) std::ofstream(dir.file("nc.bin"), std::ios::binary) << bin;
        std::ofstream(dir.file("nc.dic"), std::ios::binary) << dic;
    }
    // Returns the library's own result, where the tests take 0 as started and anything else as
    // refused. The path strings are temporaries that live until init returns.
    int Start(const Layer& layer, int slot = 0) const {
        return layer.init(dir.file("nc.param").c_str(), dir.file("nc.bin").c_str(),
                          dir.file("nc.dic").c_str(), slot);
    }
};

const std::string kParam = "languages=chi_sim+eng\ntessdata=" TESSDATA_DIR "\n";
const std::string kBin = "POCKETENGINE-MODEL 1\n";

// Counts lead bytes and skips continuation bytes (10xxxxxx). A lead byte of 0xF0 or more begins a
// character beyond the basic plane, which takes a surrogate pair: "𠀀a𠀁" gives 2 + 1 + 2 = 5.
size_t Utf16Units(const std::string& utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

TEST(TesseractLayer, MalformedModelFilesRefuseTheStart) {
    Layer layer(POCKET_STAGED);
    ASSERT_TRUE(layer.ok()) << dlerror();
    struct Case {
        const char* name;
        std::string param, bin, dic;
        int slot;
    };
    // Each case spoils one input and keeps the others good, so a refusal can be put down to that
    // input. In the UTF-8 case 0xC3 calls for a continuation byte and 0x28 is not one.
    const std::vector<Case> cases = {
        {"no nc.param", "", kBin, "", 0},
        {"no nc.bin", kParam, "", "", 0},
        {"wrong version mark", kParam, "POCKETENGINE-MODEL 0\n", "", 0},
        {"unknown setting", kParam + "speed=9\n", kBin, "", 0},
        {"relative data folder", "languages=eng\ntessdata=tessdata/\n", kBin, "", 0},
        {"language that is not installed", "languages=xx\ntessdata=" TESSDATA_DIR "\n", kBin, "", 0},
        {"a word with a space", kParam, kBin, "two words\n", 0},
        {"a word in bad UTF-8", kParam, kBin, "\xC3\x28\n", 0},
        {"slot out of range", kParam, kBin, "", 4},
        {"negative slot", kParam, kBin, "", -1},
    };
    for (const Case& c : cases) {
        // Each case gets a new folder, so that a file left by an earlier case cannot stand in for
        // one that is meant to be absent.
        Models models(c.param, c.bin, c.dic);
        EXPECT_NE(models.Start(layer, c.slot), 0) << c.name;
    }
    // The same layer must still start after all the refusals: a refused start may not leave slot 0
    // taken. This also shows that the shared settings are good, without which the cases above
    // would prove little.
    Models good(kParam, kBin, "OrlixScan\n");
    EXPECT_EQ(good.Start(layer), 0);
    layer.uninit(0);
}

// The box is half-open: left and top are the first inked column and row, right and bottom are one
// past the last. The glyph ranges keep the file's numbers without that added one, so both of their
// ends count as ink.
struct TruthLine {
    std::string text;
    int left, top, right, bottom;
    std::vector<std::pair<double, double>> glyphs;  // ink x ranges of the inked characters
};

// Reads the lines of the first document only. Text that does not parse, or has no lines, gives an
// empty list, since cJSON's lookups and its array loop accept null; RenderPage then reports
// failure. A line that is present must have its text and a box of four numbers.
std::vector<TruthLine> LinesOf(const std::string& truth_path) {
    std::vector<TruthLine> lines;
    cJSON* root = cJSON_Parse(ReadFile(truth_path).c_str());
    const cJSON* docs = cJSON_GetObjectItemCaseSensitive(root, "documents");
    const cJSON* doc = cJSON_GetArrayItem(docs, 0);
    const cJSON* line = nullptr;
    cJSON_ArrayForEach(line, cJSON_GetObjectItemCaseSensitive(doc, "lines")) {
        const cJSON* box = cJSON_GetObjectItemCaseSensitive(line, "box");
        lines.push_back(TruthLine{cJSON_GetObjectItemCaseSensitive(line, "text")->valuestring,
                                  static_cast<int>(cJSON_GetArrayItem(box, 0)->valuedouble),
                                  static_cast<int>(cJSON_GetArrayItem(box, 1)->valuedouble),
                                  static_cast<int>(cJSON_GetArrayItem(box, 2)->valuedouble) + 1,
                                  static_cast<int>(cJSON_GetArrayItem(box, 3)->valuedouble) + 1,
                                  {}});
        const cJSON* c = nullptr;
        cJSON_ArrayForEach(c, cJSON_GetObjectItemCaseSensitive(line, "chars")) {
            const cJSON* b = cJSON_GetObjectItemCaseSensitive(c, "box");
            lines.back().glyphs.emplace_back(cJSON_GetArrayItem(b, 0)->valuedouble,
                                             cJSON_GetArrayItem(b, 2)->valuedouble);
        }
    }
    // The lines hold copies of the strings and numbers, so the tree can be freed before they are
    // returned.
    cJSON_Delete(root);
    return lines;
}

// A synthetic gray page of 5 x 1.3 inches at 300 dpi and its lines.
bool RenderPage(const TempDir& dir, const std::string& keywords, PnmImage* image,
                std::vector<TruthLine>* lines) {
    // The name is the same on every call, so a second page in the same folder overwrites the
    // first. TwoScriptPage can render twice into one folder because each image and its lines are
    // read into memory before the call returns.
    const std::string pnm = dir.file("page.pgm");
    // The generator runs through the shell with its output discarded, and a non-zero status or an
    // unreadable image ends the call with `lines` untouched. The page should come out 5 x 300 =
    // 1500 pixels wide.
    if (std::system((std::string(SYNTH_PAGE) +
                     " dpi=300 size=5x1.3 mode=gray8 doc=5x1.3 offset=0x0 margin=0.3 " + keywords +
                     " --out " + pnm + " > /dev/null 2>&1")
                        .c_str()) != 0 ||
        !ReadPnm(pnm, image)) {
        return false;
    }
    *lines = LinesOf(pnm + ".json");
    // A page without lines counts as a failure; otherwise the loops over its lines would check
    // nothing and the test would pass.
    return !lines->empty();
}

// Linux lists one directory for each thread of the process here, the calling thread among them.
size_t ThreadsOfThisProcess() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        n += entry.is_directory();
    return n;
}

// The program, like the application, starts the OpenMP runtime before any limit can be set: lines are
// read on the calling thread alone, whichever thread calls, and no worker thread is left behind.
TEST(TesseractLayer, LinesAreReadOnTheCallingThreadAlone) {
    // Under a limit of one thread the runtime could not start workers at all, and the counts below
    // would agree whatever the library did.
    ASSERT_GT(omp_get_thread_limit(), 1) << "the runtime started with a limit";
    Layer layer(POCKET_STAGED);
    ASSERT_TRUE(layer.ok()) << dlerror();
    Models models(kParam, kBin, "");
    ASSERT_EQ(models.Start(layer), 0);
    TempDir dir;
    PnmImage image;
    std::vector<TruthLine> lines;
    ASSERT_TRUE(RenderPage(dir, "text=latin font=DejaVuSans:12 lines=3", &image, &lines));
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    const float mean[3] = {116, 118, 118};
    // Both counts are taken on the thread that reads. When that is a new thread it is in both of
    // them, so a difference can only come from threads started or ended during the reading.
    auto readLines = [&](size_t* before, size_t* after) {
        *before = ThreadsOfThisProcess();
        for (const TruthLine& line : lines) {
            EXPECT_STRNE(layer.recognize(image.data.data(), w, h, 8, w, line.left - 6, line.top - 6,
                                         line.right + 6, line.bottom + 6, mean, false, 0),
                         "")
                << line.text;
        }
        *after = ThreadsOfThisProcess();
    };
    size_t before = 0, after = 0;
    readLines(&before, &after);
    EXPECT_EQ(after, before) << "on the main thread";
    std::thread([&] { readLines(&before, &after); }).join();
    EXPECT_EQ(after, before) << "on a thread of its own";
    layer.uninit(0);
}

// A Latin page above a Chinese page of the same width, and the rectangles of their lines taken in turn
// from either (so that the language that leads changes from line to line), with a margin round the ink.
bool TwoScriptPage(const TempDir& dir, PnmImage* page, std::vector<std::vector<int>>* rects) {
    PnmImage latin, chinese;
    std::vector<TruthLine> latin_lines, chinese_lines;
    if (!RenderPage(dir, "text=latin font=DejaVuSans:12 lines=2", &latin, &latin_lines) ||
        !RenderPage(dir, "text=chinese font=WenQuanYiZenHei:14 lines=2", &chinese, &chinese_lines) ||
        latin.width != chinese.width) {
        // The pages are joined by appending rows, which needs rows of equal length.
        return false;
    }
    *page = latin;
    page->height = latin.height + chinese.height;
    page->data.insert(page->data.end(), chinese.data.begin(), chinese.data.end());
    // Chinese rectangles move down by the height of the Latin page: with 390 rows above, a line
    // whose ink starts at row 30 gets the top 390 + 30 - 6 = 414.
    const int below = static_cast<int>(latin.height);
    // Takes one line from each page per round, giving Latin, Chinese, Latin, Chinese for two lines
    // each. If one page has more lines, its remaining ones follow at the end.
    for (size_t i = 0; i < std::max(latin_lines.size(), chinese_lines.size()); ++i) {
        if (i < latin_lines.size()) {
            const TruthLine& l = latin_lines[i];
            rects->push_back({l.left - 6, l.top - 6, l.right + 6, l.bottom + 6});
        }
        if (i < chinese_lines.size()) {
            const TruthLine& l = chinese_lines[i];
            rects->push_back({l.left - 6, below + l.top - 6, l.right + 6, below + l.bottom + 6});
        }
    }
    return true;
}

struct LineRead {
    std::string text;
    std::vector<int> steps;
    // Text and positions both have to agree, so a line read correctly but placed differently still
    // counts as a difference.
    bool operator==(const LineRead& o) const { return text == o.text && steps == o.steps; }
};

// The rectangles read one after another in `order` through `slot`.
std::vector<LineRead> ReadLines(const Layer& layer, const PnmImage& page,
                                const std::vector<std::vector<int>>& rects, const std::vector<size_t>& order,
                                int slot) {
    const float mean[3] = {116, 118, 118};
    const int w = static_cast<int>(page.width), h = static_cast<int>(page.height);
    std::vector<LineRead> read;
    for (size_t i : order) {
        const std::vector<int>& r = rects[i];
        // The returned characters are copied into the line's own string at once, so the comparison
        // later does not depend on how long the library keeps its buffer.
        LineRead line{
            layer.recognize(page.data.data(), w, h, 8, w, r[0], r[1], r[2], r[3], mean, false, slot), {}};
        // The -1 fill lies outside the page, so steps delivered for one reading and refused for
        // the other show up as a difference.
        line.steps.assign(Utf16Units(line.text), -1);
        // The call names neither a slot nor a line, so it has to come straight after the recognize
        // call it belongs to, on the same thread. An empty text has no steps to ask for.
        if (!line.steps.empty()) layer.timestep(line.steps.data(), static_cast<int>(line.steps.size()));
        read.push_back(std::move(line));
    }
    return read;
}

// Threads of the read-ahead's helpers, by their name.
size_t HelperThreads() {
    // The kernel ends the name in comm with a newline, which is therefore part of the comparison.
    // Linux keeps at most 15 characters of a thread name, and this one has 13.
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        n += ReadFile(entry.path().string() + "/comm") == "pocket-helper\n";
    return n;
}

size_t ProcessorsOfThisThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The 0 stands for the calling thread, not the whole process. If the set cannot be read, one
    // processor is assumed.
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? static_cast<size_t>(CPU_COUNT(&set)) : 1;
}

// The calling thread kept to at most `count` of the processors it may use.
void KeepToProcessors(size_t count) {
    cpu_set_t set, kept;
    CPU_ZERO(&set);
    CPU_ZERO(&kept);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    // Takes the lowest-numbered processors from the allowed set: with {2, 5, 7} and a count of 2
    // it keeps {2, 5}. If fewer are allowed, it keeps them all, which is why callers measure the
    // result and do not assume `count`.
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && static_cast<size_t>(n) < count; ++cpu) {
        if (CPU_ISSET(cpu, &set)) CPU_SET(cpu, &kept), ++n;
    }
    // Only the calling thread is narrowed, along with threads it starts later, which inherit the
    // set. A failed assertion here returns from this function alone; the caller goes on.
    ASSERT_EQ(sched_setaffinity(0, sizeof(kept), &kept), 0);
}

// Lines queued for reading ahead read as they read one after another, whichever reader read them first and
// in whatever order they are then asked for; the helpers are bounded by the processors the caller may use
// (kept to two here, or one), and end with their slot.
TEST(TesseractLayer, LinesReadAheadReadAsLinesReadAlone) {
    Layer layer(POCKET_STAGED);
    ASSERT_TRUE(layer.ok()) << dlerror();
    ASSERT_NE(layer.read_ahead, nullptr);
    Models models(kParam, kBin, "");
    TempDir dir;
    PnmImage page;
    std::vector<std::vector<int>> rects;
    ASSERT_TRUE(TwoScriptPage(dir, &page, &rects));
    const int w = static_cast<int>(page.width), h = static_cast<int>(page.height);
    // read_ahead takes the rectangles as one run of integers, four to a rectangle, while `count`
    // is the number of rectangles and not of integers.
    std::vector<int> flat;
    for (const auto& r : rects) flat.insert(flat.end(), r.begin(), r.end());
    const int count = static_cast<int>(rects.size());
    // With four rectangles the orders are 0 1 2 3, then 3 2 1 0, then 0 2. The last leaves queued
    // lines that nobody collects before the next round queues the page again.
    std::vector<size_t> in_order(rects.size()), reversed;
    for (size_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
    reversed.assign(in_order.rbegin(), in_order.rend());
    std::vector<size_t> skipping;  // every other line asked for, the rest never
    for (size_t i = 0; i < in_order.size(); i += 2) skipping.push_back(i);

    // Slot 0 gives the reference readings, one line after another, and slot 1 is the one that
    // lines are queued on, so the two do not share a slot's state.
    ASSERT_EQ(models.Start(layer, 0), 0);
    ASSERT_EQ(models.Start(layer, 1), 0);
    // This machine may widen a thread's processors again at any time: a count is checked where the processors
    // the thread was kept to were still the same after the call that counted them.
    std::thread([&] {
        // `helpers` and `kept` are set in the first round only: the number of helpers is expected
        // to follow from the processors at the first call that queues, and later rounds must not
        // add to it.
        bool started = false, kept = false;
        size_t helpers = 0;
        for (const auto& [name, order] :
             {std::pair<const char*, const std::vector<size_t>*>{"in order", &in_order},
              {"reversed", &reversed},
              {"skipping", &skipping}}) {
            SCOPED_TRACE(name);
            const std::vector<LineRead> alone = ReadLines(layer, page, rects, *order, 0);
            KeepToProcessors(2);
            // Measured and not taken to be 2, since the machine may allow just one processor; the
            // call is then expected to queue nothing.
            const size_t processors = ProcessorsOfThisThread();
            const int queued = layer.read_ahead(page.data.data(), w, h, 8, w, flat.data(), count, 1);
            const bool same = ProcessorsOfThisThread() == processors;
            if (same) {
                EXPECT_EQ(queued, processors > 1 ? count : 0);
            }
            if (!started) {
                started = true;
                kept = same;
                // The caller is itself a reader, hence the one less: two processors give one
                // helper, and eight give min(8, 4) - 1 = 3.
                helpers = std::min<size_t>(processors, 4) - 1;
            }
            const std::vector<LineRead> ahead = ReadLines(layer, page, rects, *order, 1);
            ASSERT_EQ(ahead.size(), alone.size());
            for (size_t i = 0; i < alone.size(); ++i) {
                // Two empty readings would compare equal, so the reference must hold text before
                // the comparison means anything.
                EXPECT_FALSE(alone[i].text.empty()) << "line " << (*order)[i];
                EXPECT_TRUE(ahead[i] == alone[i]) << "line " << (*order)[i] << ": \"" << ahead[i].text
                                                  << "\" read ahead, \"" << alone[i].text << "\" alone";
            }
        }
        // The exact number can be expected only if the processors stayed the same across the first
        // call. Otherwise just the upper bound holds, three helpers beside the caller.
        if (kept) {
            EXPECT_EQ(HelperThreads(), helpers) << "one helper a processor more";
        } else {
            EXPECT_LE(HelperThreads(), 3u) << "four readers at most";
        }
        // Bad arguments give -1, which is distinct from 0, the answer when the call is valid but
        // nothing is queued. Slot 3 is not started anywhere in this test.
        EXPECT_EQ(layer.read_ahead(page.data.data(), w, h, 8, w, nullptr, 1, 1), -1) << "no rectangles";
        EXPECT_EQ(layer.read_ahead(page.data.data(), w, h, 8, w, flat.data(), count, 3), -1) << "not started";

        // A caller that may use one processor reads alone: nothing is queued and no helper is started.
        const size_t before = HelperThreads();
        KeepToProcessors(1);
        // Slot 0 has not queued lines so far, so any helper beyond those counted in `before` would
        // have been started by this call.
        const int queued = layer.read_ahead(page.data.data(), w, h, 8, w, flat.data(), count, 0);
        if (ProcessorsOfThisThread() == 1) {
            EXPECT_EQ(queued, 0);
            EXPECT_EQ(HelperThreads(), before) << "slot 1's alone";
        }
        EXPECT_TRUE(ReadLines(layer, page, rects, in_order, 0) == ReadLines(layer, page, rects, in_order, 1));
    }).join();
    layer.uninit(1);
    layer.uninit(0);
    // Counted straight after the calls, so uninit has to wait for its helpers to end and not
    // merely tell them to stop.
    EXPECT_EQ(HelperThreads(), 0u) << "the helpers end with their slot";
}

TEST(TesseractLayer, LinesOfSyntheticPagesGiveOneStepPerUnitInsideTheRectangle) {
    Layer layer(POCKET_STAGED);
    ASSERT_TRUE(layer.ok()) << dlerror();
    Models models(kParam, kBin, "");
    const float mean[3] = {116, 118, 118};
    std::vector<unsigned char> page(100 * 100, 255);
    // A reading before any start must give an empty string, not a null pointer; the last line of
    // the test asks the same after uninit.
    EXPECT_STREQ(layer.recognize(page.data(), 100, 100, 8, 100, 0, 0, 100, 100, mean, false, 0), "")
        << "not started";
    ASSERT_EQ(models.Start(layer), 0);
    TempDir dir;
    for (const char* keywords :
         {"text=latin font=DejaVuSans:12 lines=3", "text=chinese font=WenQuanYiZenHei:14 lines=3"}) {
        SCOPED_TRACE(keywords);
        PnmImage image;
        std::vector<TruthLine> lines;
        ASSERT_TRUE(RenderPage(dir, keywords, &image, &lines));
        const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
        // Glyphs with a step on their ink whose midpoints with its neighbours' steps leave the ink between
        // them: steps sit on the characters they stand for, and boxes cut at the midpoints hold them.
        size_t glyphs = 0, held = 0;
        for (const TruthLine& line : lines) {
            // A margin round the ink box, as the layout's rectangles have.
            const int l = line.left - 6, t = line.top - 6, r = line.right + 6, b = line.bottom + 6;
            const std::string text =
                layer.recognize(image.data.data(), w, h, 8, w, l, t, r, b, mean, false, 0);
            EXPECT_FALSE(text.empty()) << line.text;
            EXPECT_EQ(text.find('\n'), std::string::npos);
            const size_t units = Utf16Units(text);
            // One element more than needed gives the call with the wrong count room to write in,
            // should it fail to refuse. The right count must still be accepted afterwards, so a
            // refusal may not use up the steps.
            std::vector<int> steps(units + 1, -1);
            EXPECT_FALSE(layer.timestep(steps.data(), static_cast<int>(units + 1))) << "the count must match";
            ASSERT_TRUE(layer.timestep(steps.data(), static_cast<int>(units))) << text;
            for (size_t i = 0; i < units; ++i) {
                // The margin can reach past the page, so the bounds are those of the rectangle cut
                // to the page. The right end is exclusive.
                EXPECT_GE(steps[i], std::max(l, 0)) << text << " unit " << i;
                EXPECT_LT(steps[i], std::min(r, w)) << text << " unit " << i;
                // Equal neighbours are allowed, as both units of a surrogate pair share one place.
                if (i > 0) {
                    EXPECT_GE(steps[i], steps[i - 1]) << "reading order";
                }
            }
            for (const auto& [x0, x1] : line.glyphs) {
                ++glyphs;
                for (size_t i = 0; i < units; ++i) {
                    // The first and last units have no neighbour on one side, so the glyph's own
                    // edge stands in and that side passes.
                    const double before = i == 0 ? x0 : (steps[i - 1] + steps[i]) / 2;
                    const double after = i + 1 == units ? x1 : (steps[i] + steps[i + 1]) / 2;
                    // One pixel of slack is allowed at each end. For ink from 100 to 118 and steps
                    // 90, 109, 128 the cuts are 99 and 118: 109 lies on the ink, 99 <= 101 and 118
                    // >= 117, so the glyph is held. The break counts it once at most.
                    if (steps[i] >= x0 && steps[i] <= x1 && before <= x0 + 1 && after >= x1 - 1) {
                        ++held;
                        break;
                    }
                }
            }
            std::printf("read \"%s\" for \"%s\":", text.c_str(), line.text.c_str());
            for (size_t i = 0; i < units; ++i) std::printf(" %d", steps[i]);
            std::printf("\n");
        }
        // A share is asked for and not every glyph, since a misread or merged character shifts the
        // cuts beside it: of 60 glyphs, 54 must be held.
        EXPECT_GE(static_cast<double>(held), 0.9 * static_cast<double>(glyphs))
            << held << " of " << glyphs << " glyphs";
        std::printf("%zu of %zu glyphs held between the midpoints of their step\n", held, glyphs);
        // Rectangles that are empty or outside the page read nothing and have no steps.
        int step = 0;
        // In turn: right of the page, below it, up to its corner from outside, of no width, and
        // with its sides swapped. The third covers no pixel because its right and bottom ends,
        // both 0, are exclusive.
        for (const std::vector<int>& rect : std::vector<std::vector<int>>{{w, 0, w + 100, 50},
                                                                          {0, h, 100, h + 40},
                                                                          {-100, -100, 0, 0},
                                                                          {10, 10, 10, 50},
                                                                          {60, 50, 20, 80}}) {
            EXPECT_STREQ(layer.recognize(image.data.data(), w, h, 8, w, rect[0], rect[1], rect[2], rect[3],
                                         mean, false, 0),
                         "");
            // An empty reading must also clear the steps; otherwise those of the line read before
            // would be handed out for it.
            EXPECT_FALSE(layer.timestep(&step, 1));
        }
        EXPECT_STREQ(layer.recognize(image.data.data(), w, h, 8, w / 2, 0, 0, w, h, mean, false, 0), "")
            << "a row length shorter than the row";
        EXPECT_STREQ(layer.recognize(image.data.data(), w, h, 16, w, 0, 0, w, h, mean, false, 0), "");
        EXPECT_STREQ(layer.recognize(nullptr, w, h, 8, w, 0, 0, w, h, mean, false, 0), "");
    }
    layer.uninit(0);
    EXPECT_STREQ(layer.recognize(page.data(), 100, 100, 8, 100, 0, 0, 100, 100, mean, false, 0), "");
}

TEST(ScriptedLayer, UnitsOfLatinChineseAndSupplementaryTexts) {
    Layer layer(POCKET_SCRIPTED_DIR "/full/libpocketengine.so");
    ASSERT_TRUE(layer.ok()) << dlerror();
    // For this build nc.dic holds answers, a rectangle and a text parted by a tab, where the other
    // build's holds words. The page below is one even gray, so the texts can only come from this
    // script.
    Models models(kParam, kBin, "0,0,100,100\tLatin text\n100,0,200,100\t中文字\n200,0,300,100\t𠀀a𠀁\n");
    ASSERT_EQ(models.Start(layer), 0);
    std::vector<unsigned char> page(300 * 100 * 3, 200);
    const float mean[3] = {116, 118, 118};
    struct Case {
        int left;
        const char* text;
        size_t units;
    };
    for (const Case& c : {Case{0, "Latin text", 10}, Case{100, "中文字", 3}, Case{200, "𠀀a𠀁", 5}}) {
        // Three bytes a pixel make a row of 300 x 3 = 900 bytes. The rectangle is 10 pixels inside
        // the scripted one on each side, so it touches one answer only.
        EXPECT_STREQ(
            layer.recognize(page.data(), 300, 100, 24, 900, c.left + 10, 10, c.left + 90, 90, mean, false, 0),
            c.text);
        // Sized by the expected count, so the call also checks that the build counts UTF-16 units:
        // "𠀀a𠀁" is three characters but five units.
        std::vector<int> steps(c.units);
        ASSERT_TRUE(layer.timestep(steps.data(), static_cast<int>(c.units)));
        for (int s : steps) {
            EXPECT_GE(s, c.left + 10);
            EXPECT_LT(s, c.left + 90);
        }
    }
    layer.uninit(0);
}

}  // namespace

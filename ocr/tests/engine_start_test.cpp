// The engine as the application reaches it: loaded by file name, its exports, and engine start and stop
// over folders of complete, incomplete, refusing or missing line recognisers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "EngineTestSupport.h"

namespace {

// The engine library opened as the application opens it.
class Engine {
  public:
    // RTLD_NOW resolves the library's undefined symbols while it is being opened, so a missing
    // dependency shows up here and not at a later call. When opening fails, the constructor
    // returns with the function pointers still null, which is why the tests assert handle_ before
    // they call through them.
    Engine() {
        handle_ = dlopen(DSENGINE_STAGED, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        init = Get<decltype(&ds_init_engine)>("ds_init_engine");
        init_ex = Get<decltype(&ds_init_engine_ex)>("ds_init_engine_ex");
        uninit = Get<decltype(&ds_uninit_engine)>("ds_uninit_engine");
        set_image_data = Get<decltype(&ds_set_image_data)>("ds_set_image_data");
        recognize_line = Get<decltype(&ds_recognize_line)>("ds_recognize_line");
        recognize = Get<decltype(&ds_recognize)>("ds_recognize");
        get_result = Get<decltype(&ds_get_result)>("ds_get_result");
    }
    // Unloading makes the pointers bound from this handle invalid, so nothing may call through
    // them once the object is gone. Tests that start the engine stop it with uninit first.
    ~Engine() {
        if (handle_) dlclose(handle_);
    }
    // The callers take F from the header's declarations through decltype, which yields only a type
    // and does not itself require linking the function. A name the library lacks comes back as
    // null, and Get does not report it.
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
    decltype(&ds_init_engine) init = nullptr;
    decltype(&ds_init_engine_ex) init_ex = nullptr;
    decltype(&ds_uninit_engine) uninit = nullptr;
    decltype(&ds_set_image_data) set_image_data = nullptr;
    decltype(&ds_recognize_line) recognize_line = nullptr;
    decltype(&ds_recognize) recognize = nullptr;
    decltype(&ds_get_result) get_result = nullptr;
};

// Runs nm over the library's dynamic symbol table and collects the names. The path stands between
// single quotes, so it must not contain one. If the pipe cannot be opened the set stays empty,
// which fails the comparison in the test.
std::set<std::string> DefinedNames(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[400];
        // A line such as "0000000000001139 T ds_recognize" splits into its three fields and adds
        // ds_recognize. Type A marks absolute symbols, for instance version nodes, which are not
        // callable exports. The widths 63, 7 and 399 leave one byte in each array for the
        // terminator.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3 && std::string(type) != "A") {
            names.insert(name);
        }
    }
    pclose(pipe);
    return names;
}

// The sets are compared for equality, so an additional export fails the test just as a missing one
// does. A new interface function has to be added to the list here as well.
TEST(EngineExports, ExactlyTheInterfaceNamesAreDefined) {
    const std::set<std::string> engine{
        "ds_init_engine",     "ds_init_engine_ex",      "ds_uninit_engine",  "ds_set_language",
        "ds_set_auto_rotate", "ds_get_image_direction", "ds_set_image_data", "ds_set_image",
        "ds_load_image_file", "ds_get_skew_angle",      "ds_set_region",     "ds_set_regions",
        "ds_run_layout",      "ds_auto_layout",         "ds_run_layout_ex",  "ds_get_layoutinfo",
        "ds_get_skewangle",   "ds_recognize",           "ds_get_result",     "ds_get_lines_num",
        "ds_get_line_info",   "ds_get_line_info_ex",    "ds_recognize_line", "ds_save_ocrfile",
        "ds_rotate_image",    "ds_recognize_image_mp"};
    // A set drops duplicates silently, so the count catches a name typed twice in the list above.
    ASSERT_EQ(engine.size(), 26u);
    EXPECT_EQ(DefinedNames(DSENGINE_STAGED), engine);
    const std::set<std::string> layer{"ds_pocket_init", "ds_pocket_uninit", "ds_pocket_recognize",
                                      "ds_pocket_get_timestep", "ds_set_input_size"};
    // The staged layer exports one name more than the scripted "full" layer, hence the two
    // different expectations.
    std::set<std::string> reading_ahead = layer;
    reading_ahead.insert("ds_pocket_read_ahead");
    EXPECT_EQ(DefinedNames(POCKET_STAGED), reading_ahead);
    EXPECT_EQ(DefinedNames(ScriptedLayer("full")), layer);
}

// The ten functions the application binds, through the one header.
TEST(EngineLoad, ApplicationBindsItsTenFunctionsByName) {
    void* lib = dlopen(DSENGINE_STAGED, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = reinterpret_cast<decltype(&ds_init_engine_ex)>(dlsym(lib, "ds_init_engine_ex"));
    auto uninit = reinterpret_cast<decltype(&ds_uninit_engine)>(dlsym(lib, "ds_uninit_engine"));
    auto load = reinterpret_cast<decltype(&ds_load_image_file)>(dlsym(lib, "ds_load_image_file"));
    auto set = reinterpret_cast<decltype(&ds_set_image_data)>(dlsym(lib, "ds_set_image_data"));
    auto recognize = reinterpret_cast<decltype(&ds_recognize)>(dlsym(lib, "ds_recognize"));
    auto result = reinterpret_cast<decltype(&ds_get_result)>(dlsym(lib, "ds_get_result"));
    auto skew = reinterpret_cast<decltype(&ds_get_skew_angle)>(dlsym(lib, "ds_get_skew_angle"));
    auto lines = reinterpret_cast<decltype(&ds_get_lines_num)>(dlsym(lib, "ds_get_lines_num"));
    auto info = reinterpret_cast<decltype(&ds_get_line_info)>(dlsym(lib, "ds_get_line_info"));
    auto info_ex = reinterpret_cast<decltype(&ds_get_line_info_ex)>(dlsym(lib, "ds_get_line_info_ex"));
    // All ten pointers are checked before the first call, because a call through a null one would
    // crash the program instead of failing the test.
    for (void* f :
         {reinterpret_cast<void*>(init), reinterpret_cast<void*>(uninit), reinterpret_cast<void*>(load),
          reinterpret_cast<void*>(set), reinterpret_cast<void*>(recognize), reinterpret_cast<void*>(result),
          reinterpret_cast<void*>(skew), reinterpret_cast<void*>(lines), reinterpret_cast<void*>(info),
          reinterpret_cast<void*>(info_ex)}) {
        ASSERT_NE(f, nullptr);
    }
    // dlsym on a handle also searches the library's dependencies, so a null answer means that none
    // of them exports the name either.
    for (const char* hidden : {"_ZN11MainProcess11init_engineEPKc", "MDIB", "ds_pocket_init"}) {
        EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
    }
    EXPECT_EQ(init(ORLIX_OCR_STAGE, nullptr, nullptr), 0);
    // A page without text lines: the application's calls answer as for an empty page.
    std::vector<unsigned char> page(64 * 40, 255);
    EXPECT_EQ(set(page.data(), 64, 40, 8, 64, 1), 0);
    EXPECT_EQ(skew(), 0.0);
    EXPECT_EQ(recognize(), 2);
    EXPECT_STREQ(result(), "");
    EXPECT_EQ(lines(), 0);
    // The -1 is a marker: l must still hold it after the call fails, which shows the output was
    // not written. The 5 in n does the same for the next call.
    long l = -1, t = -1, r = -1, b = -1;
    EXPECT_EQ(info(0, l, t, r, b), nullptr);
    EXPECT_EQ(l, -1);
    int n = 5;
    EXPECT_FALSE(info_ex(0, nullptr, n));
    EXPECT_EQ(n, 5);
    EXPECT_EQ(load("/nonexistent/page.jpg", 1), 1);
    // The layer must vanish from the process through the stop alone, so the mapping is checked
    // before dlclose.
    uninit();
    EXPECT_FALSE(Mapped("libpocketengine.so"));
    EXPECT_EQ(dlclose(lib), 0);
}

// Made passes the path as EngineFolder gives it. The other values change only the argument handed
// to the engine; the folder is still created for them.
enum class Folder { Made, Relative, Empty, Null, NoSlash, TooLong };

// Both entry points run on each case and report some failures differently. In the table, a
// rejected folder, an absent library or an absent function gives 1 and 100, while a layer that
// binds but does not start gives 101 from both.
struct StartCase {
    const char* name;
    const char* layer;  // scripted variant, "staged" for the real layer, "" for none
    Folder folder;
    const char* param;               // "" for the default
    int result;                      // of ds_init_engine
    int result_ex;                   // of ds_init_engine_ex
    std::vector<const char*> lines;  // expected in the engine's log (%s: the library's path)
};

// An empty name is passed on as an empty path, which gives the case a folder without a layer.
std::string LayerFile(const std::string& layer) {
    if (layer.empty()) return "";
    return layer == "staged" ? std::string(POCKET_STAGED) : ScriptedLayer(layer);
}

TEST(EngineStart, FoldersAndLayers) {
    // The log entries are substrings, so one ending in "Message(" matches whatever error text
    // follows. An empty list leaves the log's wording unchecked, apart from the strsopath test
    // below.
    const std::vector<StartCase> cases = {
        {"complete", "full", Folder::Made, "", 0, 0, {"strsopath %s"}},
        {"complete on Tesseract", "staged", Folder::Made, "", 0, 0, {"strsopath %s"}},
        {"no library", "", Folder::Made, "", 1, 100, {"%s: dlopen () ERROR, Message("}},
        {"lacks ds_set_input_size",
         "no_ds_set_input_size",
         Folder::Made,
         "",
         1,
         100,
         {"strsopath %s", "_pocket_ocrengine_setinput_size = NULL\n",
          "dlsym get interface api address is null ERROR, Message("}},
        {"lacks ds_pocket_init",
         "no_ds_pocket_init",
         Folder::Made,
         "",
         1,
         100,
         {"_pocket_ocrengine_init = NULL\n", "dlsym get interface api address is null ERROR"}},
        {"lacks ds_pocket_uninit",
         "no_ds_pocket_uninit",
         Folder::Made,
         "",
         1,
         100,
         {"_pocket_ocrengine_uninit = NULL\n"}},
        {"lacks ds_pocket_recognize",
         "no_ds_pocket_recognize",
         Folder::Made,
         "",
         1,
         100,
         {"_pocket_ocrengine_recognize = NULL\n"}},
        {"lacks ds_pocket_get_timestep",
         "no_ds_pocket_get_timestep",
         Folder::Made,
         "",
         1,
         100,
         {"_pocket_ocrengine_timestep = NULL\n"}},
        {"refusing init", "refusing", Folder::Made, "", 101, 101, {"strsopath %s"}},
        {"malformed nc.param", "full", Folder::Made, "languages=chi_sim+eng\n", 101, 101, {}},
        {"Tesseract without its data",
         "staged",
         Folder::Made,
         "languages=xx\ntessdata=/nonexistent/\n",
         101,
         101,
         {}},
        {"relative folder", "full", Folder::Relative, "", 1, 100, {}},
        {"empty folder", "full", Folder::Empty, "", 1, 100, {}},
        {"null folder", "full", Folder::Null, "", 1, 100, {}},
        {"folder without a trailing slash", "full", Folder::NoSlash, "", 1, 100, {}},
        {"folder above PATH_MAX", "full", Folder::TooLong, "", 1, 100, {}},
    };
    // One opened engine serves the whole table, so every round has to leave it stopped for the
    // next.
    Engine engine;
    ASSERT_NE(engine.handle_, nullptr) << dlerror();
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFolder folder(LayerFile(c.layer), "", c.param);
        std::string dir = folder.path();
        const char* arg = dir.c_str();
        switch (c.folder) {
            case Folder::Made:
                break;
            case Folder::Relative:
                dir = "ocrlib/";
                break;
            case Folder::Empty:
                dir = "";
                break;
            case Folder::Null:
                arg = nullptr;
                break;
            case Folder::NoSlash:
                // This relies on the path ending in a slash.
                dir.pop_back();
                break;
            case Folder::TooLong:
                // With its two slashes the string is PATH_MAX + 2 characters long, so it exceeds
                // the limit wherever the terminator is counted.
                dir = "/" + std::string(PATH_MAX, 'a') + "/";
                break;
        }
        // Assigning to dir or shortening it may invalidate the pointer taken earlier, so it is
        // fetched again, except where null is the argument under test.
        if (c.folder != Folder::Null) arg = dir.c_str();
        const std::string library = dir + "libpocketengine.so";
        for (bool ex : {false, true}) {
            SCOPED_TRACE(ex ? "ds_init_engine_ex" : "ds_init_engine");
            // No case expects -1, so a call that never stored its answer cannot pass.
            int result = -1;
            std::string printed;
            // The captures are nested so that one call fills both: printed receives standard
            // output and out receives the engine's log.
            const std::string out = CaptureLog([&] {
                printed = CaptureStdout(
                    [&] { result = ex ? engine.init_ex(arg, "user", "serial") : engine.init(arg); });
            });
            EXPECT_EQ(result, ex ? c.result_ex : c.result) << out;
            EXPECT_EQ(printed, "") << "the host's standard output";
            for (const char* line : c.lines) {
                std::string expected = line;
                const size_t at = expected.find("%s");
                if (at != std::string::npos) expected.replace(at, 2, library);
                EXPECT_NE(out.find(expected), std::string::npos)
                    << "missing: " << expected << "\nin: " << out;
            }
            // Only a started engine keeps its layer, and only from the folder it was given.
            EXPECT_EQ(Mapped("libpocketengine.so"), result == 0) << out;
            if (result == 0) {
                // The check above matches only the file name; the full path proves that the layer
                // came from this case's folder and not from another place.
                EXPECT_TRUE(Mapped(library));
            }
            if (c.folder != Folder::Made) {
                // A rejected folder must be turned away before the engine logs a library path.
                EXPECT_EQ(out.find("strsopath"), std::string::npos);
            }
            // The stop also runs after a failed start, where it must be harmless.
            engine.uninit();
            EXPECT_FALSE(Mapped("libpocketengine.so"));
        }
    }
}

// dlopen counts its openings, so a start that repeated it without closing would keep the first
// layer mapped after the switch to the second folder. The last stop meets an engine already
// stopped.
TEST(EngineStart, RestartKeepsOneOpeningAndStopUnloads) {
    Engine engine;
    ASSERT_NE(engine.handle_, nullptr) << dlerror();
    EngineFolder first(ScriptedLayer("full"));
    EngineFolder second(ScriptedLayer("full"));
    CaptureStdout([&] {
        EXPECT_EQ(engine.init(first.path().c_str()), 0);
        EXPECT_EQ(engine.init(first.path().c_str()), 0);
        EXPECT_EQ(engine.init_ex(second.path().c_str(), nullptr, nullptr), 0);
    });
    EXPECT_FALSE(Mapped(first.path() + "libpocketengine.so"));
    EXPECT_TRUE(Mapped(second.path() + "libpocketengine.so"));
    // Loaded locally: its names do not reach the process's global scope.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "ds_pocket_init"), nullptr);
    engine.uninit();
    EXPECT_FALSE(Mapped("libpocketengine.so"));
    engine.uninit();
    EXPECT_FALSE(Mapped("libpocketengine.so"));
}

// A page of 200 x 100 gray pixels whose rectangles answer from the scripted nc.dic.
TEST(EngineRecognizeLine, ScriptedAnswersPerRectangle) {
    Engine engine;
    ASSERT_NE(engine.handle_, nullptr) << dlerror();
    EngineFolder folder(ScriptedLayer("full"),
                        "0,0,100,50\tleft half\n100,0,200,50\t右半\n0,50,200,100\tfoot\n");
    std::vector<unsigned char> page(200 * 100, 200);
    // The page is set before the start and not again afterwards, so it has to survive init_ex for
    // the cases below to answer.
    ASSERT_EQ(engine.set_image_data(page.data(), 200, 100, 8, 200, 0), 0);
    EXPECT_STREQ(engine.recognize_line(0, 0, 100, 50), "") << "not started";
    CaptureStdout([&] { ASSERT_EQ(engine.init_ex(folder.path().c_str(), nullptr, nullptr), 0); });
    // The low 32 bits of 2^40 are zero. Narrowed before clipping, -big..big would collapse to 0..0
    // and lose "foot", while big..big + 10 would become 0..10 and wrongly read "left half".
    const long big = 1L << 40;
    struct Case {
        long l, t, r, b;
        const char* text;
    };
    // The second rectangle lies within a scripted one without equalling it. The one starting at
    // 200 is empty after clipping, since the page's columns end at 199.
    const std::vector<Case> cases = {
        {0, 0, 100, 50, "left half"},
        {110, 10, 190, 40, "右半"},
        {-big, 50, big, 100, "foot"},  // clipped to the page before narrowing
        {-big, -big, 100, 50, "left half"},
        {0, 0, 0, 50, ""},      // empty
        {50, 40, 10, 60, ""},   // right before left
        {200, 0, 300, 50, ""},  // outside
        {0, 100, 200, 150, ""},
        {big, big, big + 10, big + 10, ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(engine.recognize_line(c.l, c.t, c.r, c.b), c.text)
            << c.l << "," << c.t << "," << c.r << "," << c.b;
    }
    // No layout lines yet: recognition finds none.
    EXPECT_EQ(engine.recognize(), 2);
    // The texts read by recognize_line do not show up in get_result.
    EXPECT_STREQ(engine.get_result(), "");
    engine.uninit();
    // After the stop the answer is an empty string again, not null, although the page was set
    // earlier.
    EXPECT_STREQ(engine.recognize_line(0, 0, 100, 50), "");
}

}  // namespace

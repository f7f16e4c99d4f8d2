// Every export with each of its pointer arguments null, as a caller that binds by name can pass them:
// the interface's failure answer, never a crash. Each call runs in a child process of its own on an
// engine with a recognised page (one line, characters), so a crash fails only its own row.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DSEngine.h"
#include "EngineTestSupport.h"

namespace {

// The exports as a C caller declares them: out-parameters are pointers.
struct Exports {
    int (*init)(const char*);
    int (*init_ex)(const char*, const char*, const char*);
    void (*uninit)();
    int (*set_image_data)(const unsigned char*, int, int, int, int, int);
    bool (*set_image)(const unsigned char*, int, int, int, int);
    int (*load_image_file)(const char*, int);
    void (*set_regions)(const RECT*, int);
    int (*run_layout)();
    int (*run_layout_ex)(const unsigned char*, int, int, int, int, double*);
    bool (*get_layoutinfo)(int, long*, long*, long*, long*, int*);
    int (*recognize)();
    int (*get_lines_num)();
    const char* (*get_line_info)(int, long*, long*, long*, long*);
    bool (*get_line_info_ex)(int, OCR_CHAR*, int*);
    bool (*save_ocrfile)(const char*);
    bool (*rotate_image)(const char*, const char*, double);
    int (*recognize_image_mp)(const char*, const char*, int, char*, int*);
};

// F is deduced from the member passed in, so a signature is written just once, in Exports, and the
// cast follows it. dlsym knows no types, so a declaration that differs from the export's real one
// goes unnoticed here.
template <typename F>
void Bind(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
}

// 480 x 120 gray page: one row of eight character-sized blocks.
constexpr int kWidth = 480, kHeight = 120;
// Blocks are 24 wide and 32 high, one every 48 pixels. The last one, k = 7, spans x 376 to 400 and
// so stays inside the 480 pixel row.
std::vector<unsigned char> BlockPage() {
    std::vector<unsigned char> page(kWidth * kHeight, 255);
    for (int k = 0; k < 8; ++k)
        for (int y = 40; y < 72; ++y)
            for (int x = 40 + 48 * k; x < 64 + 48 * k; ++x) page[static_cast<size_t>(y * kWidth + x)] = 0;
    return page;
}

// Built once in the parent before the first fork. Each child reads its own copy of the buffers but
// the same files on disk, so the fixture has to outlive the last child.
struct Fixture {
    EngineFolder folder{ScriptedLayer("full"), "0,0,10000,10000\tABCDEFGH\n"};
    std::string jpeg;
    std::vector<unsigned char> page = BlockPage();
    // A 1-bit page of the same size: 480 / 8 = 60 bytes a row, 7200 bytes in all. kWidth must stay
    // a multiple of 8 for this size and for the stride passed with it.
    std::vector<unsigned char> bits = std::vector<unsigned char>(kWidth / 8 * kHeight, 0);
    Fixture() {
        const std::string pgm = folder.dir.file("page.pgm");
        std::ofstream out(pgm, std::ios::binary);
        // Binary PGM with a maximum of 255 holds one byte per pixel with no row padding, so the
        // page buffer can follow the header as it is.
        out << "P5\n" << kWidth << " " << kHeight << "\n255\n";
        out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
        // Closed here so that the buffered pixels are on disk before cjpeg opens the file.
        out.close();
        jpeg = folder.dir.file("page.jpg");
        // The shell creates the output file even when cjpeg fails or is not installed, so the exit
        // status decides. An empty path tells the test that there is no JPEG.
        if (std::system(("cjpeg -quality 95 '" + pgm + "' > '" + jpeg + "'").c_str()) != 0) jpeg.clear();
    }
};

struct NullCase {
    const char* call;
    // Runs the call in the child on a started engine with a recognised page; true when it answered as
    // the interface says.
    std::function<bool(const Exports&, const Fixture&)> answers;
};

// Exit codes of the child besides 0 (answered as documented); a crash ends it by a signal or with the
// sanitizers' code 1.
constexpr int kOtherAnswer = 3, kNotPrepared = 4;

// The library is loaded and the engine started after the fork, so what one case does to the engine
// cannot reach the next. Preparation failures get their own code, to keep them apart from a wrong
// answer to the null argument.
int RunChild(const NullCase& c, const Fixture& f) {
    // RTLD_NOW resolves the library's function references at load time, so an unresolved one shows
    // up here as kNotPrepared and not in the middle of a case.
    void* lib = dlopen(DSENGINE_STAGED, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return kNotPrepared;
    Exports e{};
    Bind(lib, "ds_init_engine", e.init);
    Bind(lib, "ds_init_engine_ex", e.init_ex);
    Bind(lib, "ds_uninit_engine", e.uninit);
    Bind(lib, "ds_set_image_data", e.set_image_data);
    Bind(lib, "ds_set_image", e.set_image);
    Bind(lib, "ds_load_image_file", e.load_image_file);
    Bind(lib, "ds_set_regions", e.set_regions);
    Bind(lib, "ds_run_layout", e.run_layout);
    Bind(lib, "ds_run_layout_ex", e.run_layout_ex);
    Bind(lib, "ds_get_layoutinfo", e.get_layoutinfo);
    Bind(lib, "ds_recognize", e.recognize);
    Bind(lib, "ds_get_lines_num", e.get_lines_num);
    Bind(lib, "ds_get_line_info", e.get_line_info);
    Bind(lib, "ds_get_line_info_ex", e.get_line_info_ex);
    Bind(lib, "ds_save_ocrfile", e.save_ocrfile);
    Bind(lib, "ds_rotate_image", e.rotate_image);
    Bind(lib, "ds_recognize_image_mp", e.recognize_image_mp);
    // The calls report success in different ways: 0 for the start, the page and recognition, a
    // count of at least 1 for layout and lines.
    if (e.init_ex(f.folder.path().c_str(), "", "") != 0) return kNotPrepared;
    if (e.set_image_data(f.page.data(), kWidth, kHeight, 8, kWidth, 0) != 0) return kNotPrepared;
    if (e.run_layout() < 1 || e.recognize() != 0 || e.get_lines_num() < 1) return kNotPrepared;
    long l = 0, t = 0, r = 0, b = 0;
    int n = 0;
    if (!e.get_line_info(0, &l, &t, &r, &b) || !e.get_line_info_ex(0, nullptr, &n) || n < 1)
        return kNotPrepared;
    const bool ok = c.answers(e, f);
    // Shutting down is part of the row: if the null call left damage that surfaces only here, the
    // child still ends with a crash.
    e.uninit();
    return ok ? 0 : kOtherAnswer;
}

TEST(EngineNullArguments, EveryPointerArgumentNullIsRefused) {
    const Fixture fixture;
    ASSERT_FALSE(fixture.jpeg.empty());
    double angle = 0.0;
    char json[4096];
    // Makes the case for one out-pointer: 0 to 3 null the coordinates in order, 4 the last
    // argument. The inner lambda outlives this call, so it has to capture which by value.
    const auto layoutinfo = [&](int which) {
        return [=](const Exports& e, const Fixture&) mutable {
            long s[4] = {0, 0, 0, 0};
            int a = 0;
            long* p[4] = {&s[0], &s[1], &s[2], &s[3]};
            int* pa = &a;
            // Layout runs again right before the query and must find a region, so that the false
            // expected below cannot come from index 0 being out of range.
            if (e.run_layout() < 1) return false;
            if (which < 4)
                p[which] = nullptr;
            else
                pa = nullptr;
            return !e.get_layoutinfo(0, p[0], p[1], p[2], p[3], pa);
        };
    };
    const auto lineinfo = [&](int which) {
        return [=](const Exports& e, const Fixture&) {
            long s[4] = {0, 0, 0, 0};
            long* p[4] = {&s[0], &s[1], &s[2], &s[3]};
            p[which] = nullptr;
            return e.get_line_info(0, p[0], p[1], p[2], p[3]) == nullptr;
        };
    };
    const std::vector<NullCase> cases = {
        {"ds_init_engine(NULL)", [](const Exports& e, const Fixture&) { return e.init(nullptr) == 1; }},
        {"ds_init_engine_ex(NULL, u, s)",
         [](const Exports& e, const Fixture&) { return e.init_ex(nullptr, "u", "s") == 100; }},
        {"ds_init_engine_ex(dir, NULL, NULL)",
         [](const Exports& e, const Fixture& f) {
             // Null is accepted for the last two arguments, so success is the expected answer. The
             // engine is already running, which makes this a second start.
             return e.init_ex(f.folder.path().c_str(), nullptr, nullptr) == 0;
         }},
        {"ds_set_image_data(NULL, ...)",
         [](const Exports& e, const Fixture&) {
             // The refused page must also displace the one RunChild set: layout then finds
             // nothing, where it found at least one region before.
             return e.set_image_data(nullptr, kWidth, kHeight, 8, kWidth, 1) == 1 && e.run_layout() == 0;
         }},
        {"ds_set_image(NULL, ...)",
         [](const Exports& e, const Fixture&) { return !e.set_image(nullptr, kWidth, kHeight, 8, kWidth); }},
        {"ds_load_image_file(NULL, 1)",
         [](const Exports& e, const Fixture&) {
             // As with the raw rows, the earlier page must not survive the failed load;
             // recognition then answers 2.
             return e.load_image_file(nullptr, 1) == 1 && e.run_layout() == 0 && e.recognize() == 2;
         }},
        {"ds_set_regions(NULL, 3)",
         [](const Exports& e, const Fixture&) {
             // A count of 3 without an array must neither be read nor stop the following layout
             // from finding regions by itself.
             e.set_regions(nullptr, 3);
             return e.run_layout() >= 1;
         }},
        {"ds_run_layout_ex(NULL, ..., &angle)",
         [&](const Exports& e, const Fixture&) {
             // angle is captured by reference, but the call runs in the child and can write only
             // to the child's copy.
             return e.run_layout_ex(nullptr, kWidth, kHeight, 1, kWidth / 8, &angle) == 0;
         }},
        {"ds_run_layout_ex(rows, ..., NULL)",
         [](const Exports& e, const Fixture& f) {
             return e.run_layout_ex(f.bits.data(), kWidth, kHeight, 1, kWidth / 8, nullptr) == 0;
         }},
        {"ds_get_layoutinfo(0, NULL, ...)", layoutinfo(0)},
        {"ds_get_layoutinfo(0, l, NULL, ...)", layoutinfo(1)},
        {"ds_get_layoutinfo(0, l, t, NULL, ...)", layoutinfo(2)},
        {"ds_get_layoutinfo(0, l, t, r, NULL, a)", layoutinfo(3)},
        {"ds_get_layoutinfo(0, l, t, r, b, NULL)", layoutinfo(4)},
        {"ds_get_line_info(0, NULL, ...)", lineinfo(0)},
        {"ds_get_line_info(0, l, NULL, ...)", lineinfo(1)},
        {"ds_get_line_info(0, l, t, NULL, b)", lineinfo(2)},
        {"ds_get_line_info(0, l, t, r, NULL)", lineinfo(3)},
        {"ds_get_line_info_ex(0, NULL, NULL)",
         [](const Exports& e, const Fixture&) { return !e.get_line_info_ex(0, nullptr, nullptr); }},
        {"ds_get_line_info_ex(0, chars, NULL)",
         [](const Exports& e, const Fixture&) {
             std::vector<OCR_CHAR> chars(64);
             return !e.get_line_info_ex(0, chars.data(), nullptr);
         }},
        {"ds_save_ocrfile(NULL)", [](const Exports& e, const Fixture&) { return !e.save_ocrfile(nullptr); }},
        {"ds_rotate_image(NULL, dst, 0.1)",
         [](const Exports& e, const Fixture& f) {
             return !e.rotate_image(nullptr, f.folder.dir.file("out.jpg").c_str(), 0.1);
         }},
        {"ds_rotate_image(src, NULL, 0.1)",
         [](const Exports& e, const Fixture& f) { return !e.rotate_image(f.jpeg.c_str(), nullptr, 0.1); }},
        {"ds_recognize_image_mp(NULL, jpeg, ...)",
         [&](const Exports& e, const Fixture& f) {
             // len goes in as the buffer's capacity.
             int len = sizeof json;
             return e.recognize_image_mp(nullptr, f.jpeg.c_str(), 0, json, &len) == 1;
         }},
        {"ds_recognize_image_mp(dir, NULL, ...)",
         [&](const Exports& e, const Fixture& f) {
             int len = sizeof json;
             return e.recognize_image_mp(f.folder.path().c_str(), nullptr, 0, json, &len) == 7;
         }},
        {"ds_recognize_image_mp(dir, jpeg, 0, NULL, &len)",
         [](const Exports& e, const Fixture& f) {
             int len = 4096;
             // Without a buffer the call still has to report a length. Starting len at 4096 makes
             // the upper bound count: a call that left it untouched would fail the check.
             return e.recognize_image_mp(f.folder.path().c_str(), f.jpeg.c_str(), 0, nullptr, &len) == 8 &&
                    len > 0 && len < 4096;
         }},
        {"ds_recognize_image_mp(dir, jpeg, 0, buffer, NULL)",
         [&](const Exports& e, const Fixture& f) {
             return e.recognize_image_mp(f.folder.path().c_str(), f.jpeg.c_str(), 0, json, nullptr) == 8;
         }},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(c.call);
        // The parent waits for each child before forking the next, so only one runs at a time.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The engine's start diagnostics are not the point here.
            if (!std::freopen("/dev/null", "w", stdout)) _exit(kNotPrepared);
            const int code = RunChild(c, fixture);
            // _exit does not flush stdio buffers, hence the explicit flush.
            std::fflush(stdout);
            // _exit runs no destructors or exit handlers, so the child neither destroys the
            // inherited fixture nor goes on as a second copy of the test runner.
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        ASSERT_NE(WEXITSTATUS(status), kNotPrepared) << "the engine did not recognise the page";
        // Code 3 fails this check and the next one; another nonzero code, such as the sanitizers'
        // 1, fails only the next.
        EXPECT_NE(WEXITSTATUS(status), kOtherAnswer) << "another answer than the interface's";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "crashed (sanitizer report above)";
    }
}

}  // namespace

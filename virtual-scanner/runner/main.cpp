// vscan-run [--scenario FILE]... [--journal-dir DIR] [--verbose] -- COMMAND [ARG]...
// vscan-run --control "REQUEST"
//
// Attaches one virtual scanner per scenario (without --scenario: the default scenario) with umockdev and runs
// COMMAND under umockdev's preload, so that the command's libusb finds and drives the scanners. COMMAND sees:
//   VSCAN_JOURNAL_DIR  folder with NAME.journal, one line per command of each scanner
//   VSCAN_CONTROL      socket for device events (unplug, plug, button, rule: ControlServer.h)
//   VSCAN_DEVICES      NAME=BBB:DDD,... bus and device numbers of the attached scanners
// The exit status is the command's (128 + signal when it was killed); 125 for vscan-run's
// own errors. With --control, sends one request to $VSCAN_CONTROL and prints the answer.

#include <glib-unix.h>
#include <glib.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ControlServer.h"
#include "Runner.h"
#include "Scenario.h"
#include "SynthSuppressions.h"

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    // GLib and umockdev keep process-lifetime allocations, and so do the font libraries of generated
    // pages; our own code is not listed.
    return "leak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libumockdev.so\n" SYNTH_LSAN_SUPPRESSIONS;
}

extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    // GLib and umockdev synchronise with futexes that ThreadSanitizer does not see, and so do the
    // libraries that render generated pages.
    return "race:libgio-2.0.so\nrace:libumockdev.so\n" SYNTH_TSAN_SUPPRESSIONS;
}

namespace {

constexpr int kOwnError = 125;

struct Options {
    std::vector<std::string> scenarios;
    std::string journalDir;
    bool verbose = false;
    std::vector<std::string> command;
    std::string control;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: vscan-run [--scenario FILE]... [--journal-dir DIR] [--verbose] -- COMMAND [ARG]...\n"
                 "       vscan-run --control REQUEST\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            o->command.assign(argv + i + 1, argv + argc);
            return !o->command.empty();
        }
        if ((a == "--scenario" || a == "--journal-dir" || a == "--control") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--scenario")
                o->scenarios.push_back(v);
            else if (a == "--journal-dir")
                o->journalDir = v;
            else
                o->control = v;
        } else if (a == "--verbose") {
            o->verbose = true;
        } else {
            return false;
        }
    }
    return !o->control.empty();
}

std::string MakePrivateDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vscan-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

constexpr const char* kPreload = "libumockdev-preload.so.0";
constexpr const char* kSelfMark = "VSCAN_RUN_GIVEN_PRELOAD";

// The preload chain: the sanitizer runtime first where it must be, then (for the command) the usleep()
// that spares umockdev's preload its timer sleeps (ClientYield.c), then what vscan-run was given, then
// umockdev's preload.
std::string PreloadChain(const char* given, bool withRuntime, bool forCommand) {
    std::string front, rest = given ? given : "";
#ifdef VSCAN_SANITIZER_RUNTIME
    const size_t runtime = rest.find(VSCAN_SANITIZER_RUNTIME);
    if (runtime == std::string::npos && withRuntime) {
        front = std::string(VSCAN_SANITIZER_RUNTIME) + ":";
    } else if (runtime != std::string::npos && forCommand && rest.find(':') > runtime) {
        // A given runtime in front stays there.
        const size_t end = std::min(rest.find(':'), rest.size());
        front = rest.substr(0, end) + ":";
        rest.erase(0, std::min(end + 1, rest.size()));
    }
#else
    (void)withRuntime;
#endif
    if (forCommand) front += std::string(VSCAN_CLIENT_YIELD) + ":";
    return front + (rest.empty() ? "" : rest + ":") + kPreload;
}

// umockdev sends uevents through libudev, which must see the testbed: vscan-run runs itself
// under the preload too.
void ReexecUnderPreload(char** argv) {
    if (std::getenv(kSelfMark)) return;
    const char* given = std::getenv("LD_PRELOAD");
    std::string chain = PreloadChain(given, true, false);
    setenv(kSelfMark, given ? given : "", 1);
    setenv("LD_PRELOAD", chain.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("vscan-run: exec");
}

// The environment of the command.
gchar** CommandEnvironment(const std::string& journalDir, const std::string& control,
                           const std::string& devices) {
    gchar** env = g_get_environ();
    const gchar* given = g_environ_getenv(env, kSelfMark);
    // ASan builds: outside programs may load our libraries, so they get the runtime too. The
    // ThreadSanitizer runtime crashes some outside programs (dash): it is preloaded only when given.
#ifdef VSCAN_PRELOAD_RUNTIME_IN_COMMAND
    std::string chain = PreloadChain(given, true, true);
#else
    std::string chain = PreloadChain(given, false, true);
#endif
    env = g_environ_setenv(env, "LD_PRELOAD", chain.c_str(), TRUE);
    env = g_environ_unsetenv(env, kSelfMark);
    env = g_environ_setenv(env, "VSCAN_JOURNAL_DIR", journalDir.c_str(), TRUE);
    env = g_environ_setenv(env, "VSCAN_CONTROL", control.c_str(), TRUE);
    env = g_environ_setenv(env, "VSCAN_DEVICES", devices.c_str(), TRUE);
#ifdef VSCAN_PRELOAD_RUNTIME_IN_COMMAND
    // Leaks of outside programs are not ours to report.
    env = g_environ_setenv(env, "PYTHONMALLOC", "malloc", FALSE);
    env = g_environ_setenv(env, "LSAN_OPTIONS",
                           "suppressions=" VSCAN_LSAN_SUPPRESSIONS ":print_suppressions=0", FALSE);
#endif
    return env;
}

struct ChildState {
    GMainLoop* loop = nullptr;
    GPid pid = 0;
    int status = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        Usage();
        return kOwnError;
    }
    if (!opt.control.empty()) {
        const char* path = std::getenv("VSCAN_CONTROL");
        if (!path) {
            std::fprintf(stderr, "vscan-run: VSCAN_CONTROL is not set (not running under vscan-run)\n");
            return kOwnError;
        }
        std::string answer = vscan::ControlServer::Request(path, opt.control);
        std::printf("%s\n", answer.c_str());
        return answer == "ok" ? 0 : 1;
    }

    ReexecUnderPreload(argv);

    if (opt.scenarios.empty()) opt.scenarios.push_back(VSCAN_DEFAULT_SCENARIO);
    std::vector<vscan::Scenario> scenarios;
    try {
        for (const std::string& path : opt.scenarios) scenarios.push_back(vscan::LoadScenario(path));
    } catch (const vscan::ScenarioError& e) {
        std::fprintf(stderr, "vscan-run: %s\n", e.what());
        return kOwnError;
    }
    vscan::MakeNamesUnique(scenarios);

    // umockdev copies every URB buffer twice; keeping large blocks on the heap avoids page
    // faults on each transfer. The preload sleeps briefly after each ioctl: a small timer slack,
    // inherited by the command, keeps that sleep short.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_ARENA_MAX, 1);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    const std::string privateDir = MakePrivateDir();
    if (privateDir.empty()) {
        std::perror("vscan-run: temporary folder");
        return kOwnError;
    }
    const bool ownJournalDir = opt.journalDir.empty();
    const std::string journalDir = ownJournalDir ? privateDir + "/journal" : opt.journalDir;
    if (ownJournalDir) ::mkdir(journalDir.c_str(), 0700);
    const std::string controlPath = privateDir + "/control";

    int exitCode = kOwnError;
    {
        vscan::Runner runner(std::move(scenarios), journalDir, opt.verbose);
        std::string error;
        vscan::ControlServer control;
        if (!runner.Start(&error) ||
            !control.Start(
                controlPath, [&runner](const std::string& line) { return runner.Handle(line); }, &error)) {
            std::fprintf(stderr, "vscan-run: %s\n", error.c_str());
        } else {
            gchar** env = CommandEnvironment(journalDir, controlPath, runner.DeviceList());

            std::vector<char*> args;
            for (std::string& a : opt.command) args.push_back(a.data());
            args.push_back(nullptr);
            ChildState child;
            child.loop = g_main_loop_new(nullptr, FALSE);
            GError* gerror = nullptr;
            if (!g_spawn_async(nullptr, args.data(), env,
                               static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                        G_SPAWN_CHILD_INHERITS_STDIN),
                               nullptr, nullptr, &child.pid, &gerror)) {
                std::fprintf(stderr, "vscan-run: %s: %s\n", args[0], gerror->message);
                g_clear_error(&gerror);
            } else {
                g_child_watch_add(
                    child.pid,
                    [](GPid, gint status, gpointer p) {
                        auto* c = static_cast<ChildState*>(p);
                        c->status = status;
                        g_main_loop_quit(c->loop);
                    },
                    &child);
                auto forward = [](gpointer p) -> gboolean {
                    kill(static_cast<ChildState*>(p)->pid, SIGTERM);
                    return G_SOURCE_CONTINUE;
                };
                guint term = g_unix_signal_add(SIGTERM, forward, &child);
                guint intr = g_unix_signal_add(SIGINT, forward, &child);
                g_main_loop_run(child.loop);
                g_source_remove(term);
                g_source_remove(intr);
                g_spawn_close_pid(child.pid);
                exitCode = WIFEXITED(child.status) ? WEXITSTATUS(child.status) : 128 + WTERMSIG(child.status);
            }
            g_main_loop_unref(child.loop);
            g_strfreev(env);
        }
    }
    std::error_code ec;
    if (ownJournalDir)
        std::filesystem::remove_all(privateDir, ec);
    else
        std::filesystem::remove_all(controlPath, ec), std::filesystem::remove(privateDir, ec);
    return exitCode;
}

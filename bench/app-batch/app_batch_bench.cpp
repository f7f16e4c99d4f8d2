// The application's batch against scanimage on the same sheets: twenty A4 300 dpi colour sheets, duplex
// (forty pages), scanned by OrlixScan's main window (offscreen, as its tests run it) into JPEG page files,
// and by scanimage into JPEG files, each from a virtual scanner of its own whose feeder holds the same
// generated sheets (batch-a.vscan and batch-b.vscan). The application, scanimage and the virtual scanner
// (vscan-run, this program's parent) share two cores (BATCH_CORES, default 0,1). Prints both wall times,
// their ratio, the application's peak RSS and its rise over the batch, in pages of 2480 x 3508 x 3 bytes,
// and scanimage's peak RSS.
//
//   app_batch_bench SCANIMAGE
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "AppPaths.h"
#include "BatchSettings.h"
#include "BenchCores.h"
#include "CScan.h"
#include "Devicelist.h"
#include "Globals.h"
#include "OptionPush.h"
#include "SaneApi.h"
#include "scaner.h"

namespace {

constexpr int kSheets = 20, kPages = 2 * kSheets;
constexpr double kPageBytes = 2480.0 * 3508 * 3;
const char* const kModel = "ModelDA";
constexpr int kWaitMs = 10 * 60 * 1000;  // only a hung batch reaches it

std::string Cores() {
    return BenchCores("BATCH_CORES");
}

// A line "Key:   N kB" of this process's /proc status, in KiB.
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// The SANE name of the scenario `name`'s scanner, from VSCAN_DEVICES ("name=BUS:DEV,...").
std::string Device(const std::string& name) {
    const char* attached = std::getenv("VSCAN_DEVICES");
    const std::string devices = attached ? std::string(",") + attached + "," : "";
    const size_t at = devices.find("," + name + "=");
    if (at == std::string::npos) return "";
    const size_t ids = at + name.size() + 2;
    return "orlix_adv:libusb:" + devices.substr(ids, devices.find(',', ids) - ids);
}

// The event loop until `done` holds, sleeping between events as the application's own loop does (a
// timer wakes it to look again); false after kWaitMs.
bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(50);
    while (!done()) {
        if (t.elapsed() > kWaitMs) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

const char* const kOptions[][2] = {
    {"source", "ADF Duplex"}, {"mode", "Color"}, {"resolution", "300"}, {"tl-x", "0"}, {"tl-y", "0"},
    {"br-x", "210"},          {"br-y", "297.02"}};

struct AppRun {
    double seconds = 0;
    long peakKb = 0, beforeKb = 0;
    int pages = 0;
};

// Opens the scanner `wanted` through the device list as a user does, sets the batch's options and scans it.
bool ScanWithTheApplication(const std::string& wanted, AppRun* run) {
    SANE_Int version = 0;
    sane().init(&version);
    Devicelist list;
    if (!WaitUntil([&list] { return list.searchThread()->isFinished(); })) return false;
    QApplication::processEvents();
    auto* rows = list.findChild<QListWidget*>("devicelist");
    if (rows == nullptr) return false;
    // The row whose device is the wanted one.
    int row = -1;
    for (int i = 0; device_list != nullptr && device_list[i] != nullptr; ++i)
        if (wanted == device_list[i]->name) row = i;
    if (row < 0 || row >= rows->count()) {
        std::fprintf(stderr, "the device list shows no %s\n", wanted.c_str());
        return false;
    }
    rows->setCurrentRow(row);
    list.on_select_clicked();
    scaner* main = list.mainWindow();
    if (device.load() == nullptr || main == nullptr) return false;
    for (const auto& option : kOptions)
        if (OptionPush::setOption(device, option[0], option[1]) != SANE_STATUS_GOOD) {
            std::fprintf(stderr, "option %s %s refused\n", option[0], option[1]);
            return false;
        }
    page_to_scan = kPages;
    show_progressui = false;
    bool ended = false;
    QObject::connect(main->scanThread(), &CScan::set_mainWindowEnable, main, [&ended] { ended = true; });
    run->beforeKb = StatusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    main->on_scan_action_triggered();
    const bool done = WaitUntil([&] { return ended && main->pageList()->count() >= kPages; });
    run->seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    run->peakKb = StatusKb("VmHWM");
    run->pages = main->pageList()->count();
    main->shutDown();
    return done;
}

struct ToolRun {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

ToolRun Scanimage(const std::string& scanimage, const std::string& deviceName, const std::string& folder) {
    // scanimage names the scan area's corners -l, -t and its size -x, -y.
    std::vector<std::string> line{"taskset", "-c", Cores(), scanimage, "-d",  deviceName, "-l",
                                  "0",       "-t", "0",     "-x",      "210", "-y",       "297.02"};
    for (const auto& option : kOptions) {
        if (std::string(option[0]).rfind("tl-", 0) == 0 || std::string(option[0]).rfind("br-", 0) == 0)
            continue;
        line.push_back(std::string("--") + option[0]);
        line.push_back(option[1]);
    }
    for (const std::string& a : {std::string("--format=jpeg"), "--batch=" + folder + "/page%03d.jpg",
                                 "--batch-count=" + std::to_string(kPages)})
        line.push_back(a);
    std::vector<char*> argv;
    for (std::string& s : line) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ToolRun r;
    pid_t child = 0;
    QElapsedTimer timer;
    timer.start();
    const int spawned = posix_spawnp(&child, "taskset", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return r;
    r.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakKb = usage.ru_maxrss;
    return r;
}

int Files(const QString& folder, const QString& pattern) {
    return QDir(folder).entryList({pattern}, QDir::Files).size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCANIMAGE\n", argv[0]);
        return 2;
    }
    const std::string scanimage = argv[1];
    const std::string ours = Device("batch-a"), theirs = Device("batch-b");
    if (ours.empty() || theirs.empty()) {
        std::fprintf(stderr, "no virtual scanners batch-a and batch-b (run this under vscan-run)\n");
        return 1;
    }
    // This process before Qt starts its threads, so that they inherit the cores, and the virtual scanner.
    const cpu_set_t cores = BenchCoreSet(Cores());
    if (sched_setaffinity(0, sizeof cores, &cores) != 0 || !PinProcess(getppid(), cores)) {
        std::fprintf(stderr, "cannot move to cores %s\n", Cores().c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    AppPaths::setConfigDirForTest(home.path() + "/config");
    QDir().mkpath(home.path() + "/config");
    const QString pages = home.path() + "/pages", tool = home.path() + "/scanimage";
    QDir().mkpath(pages);
    QDir().mkpath(tool);
    writeBatchSettings(home.path() + "/config/" + kModel + ".ini", kModel, 0, 300, kPages, pages);

    // scanimage first, while this process is small: its peak RSS would count this process's pages
    // from the start of the spawn.
    const ToolRun t = Scanimage(scanimage, theirs, tool.toStdString());
    int appStatus = 0;
    AppRun app;
    {
        QApplication qt(argc, argv);
        if (!ScanWithTheApplication(ours, &app)) appStatus = 1;
    }
    const int appFiles = Files(pages, "scan-*.jpg"), toolFiles = Files(tool, "page*.jpg");
    std::printf(
        "%d A4 300 dpi colour duplex sheets (%d pages) on cores %s, the virtual scanner on the same\n",
        kSheets, kPages, Cores().c_str());
    std::printf(
        "  application: %.2f s, %d pages listed, %d JPEG files; peak RSS %.1f MiB (%.2f pages), "
        "%.2f pages above its RSS before the batch\n",
        app.seconds, app.pages, appFiles, app.peakKb / 1024.0, app.peakKb * 1024.0 / kPageBytes,
        (app.peakKb - app.beforeKb) * 1024.0 / kPageBytes);
    std::printf("  scanimage --format=jpeg: %.2f s, exit %d, %d JPEG files; peak RSS %.1f MiB (%.2f pages)\n",
                t.seconds, t.status, toolFiles, t.peakKb / 1024.0, t.peakKb * 1024.0 / kPageBytes);
    std::printf("  ratio application/scanimage wall time %.3f\n",
                t.seconds > 0 ? app.seconds / t.seconds : 0);
    const bool ok =
        appStatus == 0 && app.pages == kPages && appFiles == kPages && t.status == 0 && toolFiles == kPages;
    return ok ? 0 : 1;
}

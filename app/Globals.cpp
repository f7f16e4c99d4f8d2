/*
 * Holds the state that the windows and the worker threads share, and the three HandOff objects
 * through which one thread wakes another. The simple flags and counters are atomic, while the scan
 * folder is read and written through two functions that take its lock. A HandOff joins a mutex and
 * a condition with a flag: wake sets it and wait consumes it.
 */
#include "Globals.h"

#include <QDir>

#include "AppPaths.h"

std::atomic<SANE_Handle> device{nullptr};
QString current_model;
QString test;
QString ofdpath;
QString m_file_path;
namespace {
QMutex scanFolderLock;
}
QString scanFolder() {
    QMutexLocker locked(&scanFolderLock);
    // The returned copy is made before the lock is released.
    return m_file_path;
}
void setScanFolder(const QString& folder) {
    // One "/" between the parts and at the end, however the folder was written.
    const QString clean = folder.isEmpty() ? folder : QDir::cleanPath(AppPaths::resolveDataPath(folder));
    QMutexLocker locked(&scanFolderLock);
    // With HOME=/home/u, "scans//a" becomes "/home/u/scan-image/scans/a/". An empty folder, or one
    // that resolveDataPath refuses, stays empty and doesn't turn into "/".
    m_file_path = clean.isEmpty() || clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}
std::atomic<int> page_to_scan{0};
std::atomic<bool> show_progressui{true};
std::atomic<bool> is_scanning{false};
std::atomic<bool> cancel_scan{false};
std::atomic<bool> saveimageend{false};
std::atomic<bool> firstImage{false};
std::atomic<int> index_pdf_ofd{0};
unsigned char* data = nullptr;
int totalsize = 0;
SANE_Parameters params{};
std::atomic<int> resolution_cur{0};
std::atomic<bool> mShowmainui{false};
int roller_count_option = 0;
int padscan_count_option = 0;
const SANE_Device** device_list = nullptr;

QString cacheformat = QStringLiteral("cache_#");
char dsk_cache[256] = {};

std::atomic<bool> saveimage_failed{false};
QString saveimage_failure;

QMutex scan_mutex;
QWaitCondition scan_mutex_wait;
QMutex scan_mutex_save;
QWaitCondition scan_mutex_wait_save;
QMutex save_image_mutex;
QWaitCondition save_image_wait;
QMutex mutex_saveas;
QWaitCondition saveas_mutex_wait;

HandOff scanRequest(scan_mutex, scan_mutex_wait);
HandOff pageHandOff(scan_mutex_save, scan_mutex_wait_save);
HandOff exportJob(mutex_saveas, saveas_mutex_wait);

void HandOff::wake() {
    QMutexLocker lock(&m_mutex);
    // Several wakes before the owner waits merge into one: the flag says that there is work, not
    // how much.
    m_pending = true;
    m_cond.wakeAll();
}

void HandOff::wait() {
    while (!m_pending) m_cond.wait(&m_mutex);
    m_pending = false;
}

bool embeddedMode() {
    return !test.isEmpty() && !ofdpath.isEmpty();
}

void parseCommandLine(int argc, char** argv) {
    // argc counts the program name, so 3 means two arguments.
    if (argc == 3) {
        test = QString::fromUtf8(argv[1]);
        ofdpath = QString::fromUtf8(argv[2]);
    } else {
        test.clear();
        ofdpath.clear();
    }
}

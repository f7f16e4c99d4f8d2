#include "CScan.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <new>

#include "AppPaths.h"
#include "Globals.h"
#include "PageDatabase.h"
#include "PageNaming.h"
#include "SaneApi.h"
#include "StoreFailure.h"

namespace {

// Reads that may follow a full page before the backend reports the end of the frame.
constexpr int kMaxDrainReads = 1024;

// A page buffer is tens of megabytes, allocated by one thread and freed by another. glibc raises its
// mapping threshold to the size of each mapped block freed, after which page buffers come from the
// threads' arenas and stay in them once freed; a fixed threshold keeps every page-sized block a
// mapping of its own, returned to the system when it is freed.
constexpr int kPageBlockThreshold = 1 << 20;
void keepPageBuffersOutOfTheArenas() {
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kPageBlockThreshold); });
}

}  // namespace

bool mkMutiDir(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    QString path;
    for (int i = 0; i < parts.size(); ++i) {
        path += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (path.isEmpty()) continue;
        ::mkdir(QFile::encodeName(path).constData(), 0700);
    }
    struct stat st {};
    return ::stat(QFile::encodeName(clean).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

CScan::CScan(QObject* parent) : QThread(parent) {
    keepPageBuffersOutOfTheArenas();
}

CScan::~CScan() {
    stop();
    quit();
    wait();
}

void CScan::stop() {
    // Wake only a running thread, and only once, so that no wake is left pending for a later one.
    if (!m_stop.exchange(true) && isRunning()) scanRequest.wake();
}

void CScan::setfiletype(int index) {
    m_fileType = PageNaming::fileTypeWord(index, embeddedMode());
}

void CScan::run() {
    QMutexLocker lock(&scan_mutex);
    for (;;) {
        is_scanning = false;
        scanRequest.wait();
        is_scanning = true;
        m_pageCount = 0;
        if (m_stop) break;
        runBatch();
    }
    is_scanning = false;
}

void CScan::endRequest() {
    firstImage = false;
    if (!show_progressui) emit set_mainWindowEnable();
}

void CScan::normalEnd() {
    endRequest();
    emit test_progress(false);
}

CScan::End CScan::runBatch() {
    index_pdf_ofd = 0;
    firstImage = true;
    const QString folder = scanFolder();
    const QString linked = AppPaths::linkedDataFolder(folder);
    if (!linked.isEmpty()) {
        emit sign_pageStoreFailed(AppPaths::foreignLinkText(linked));
        endRequest();
        return End::Error;
    }
    AppPaths::ensureBaseDir();
    if (!mkMutiDir(folder) || ::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        emit sign_invalid_path();
        endRequest();
        return End::Error;
    }
    PageDatabase db(AppPaths::databaseFile());
    if (auto last = db.lastRow()) index_pdf_ofd = last->id;
    if (!db.createTable()) {
        emit sign_pageStoreFailed(pageStoreFailureText(db.failureErrno(), AppPaths::databaseFile()));
        endRequest();
        return End::Error;
    }
    emit test_progress(show_progressui);
    const End end = pageLoop();
    if (end == End::Normal)
        normalEnd();
    else
        endRequest();
    // The scan progress is closed first: the document shows its own.
    if (m_pageCount > 0) writeBatchDocument(db, index_pdf_ofd, folder);
    return end;
}

bool CScan::takeCancel() {
    if (!cancel_scan.exchange(false)) return false;
    sane().cancel(m_device);
    return true;
}

CScan::End CScan::pageLoop() {
    for (int i = 0;;) {
        if (page_to_scan > 0 && i >= page_to_scan) {
            sane().cancel(m_device);
            return End::Normal;
        }
        if (!m_device) {
            emit sane_status_io_error();
            return End::Error;
        }
        // A cancel that came while the last page was read or stored feeds no further sheet.
        if (takeCancel()) return End::Normal;
        const SANE_Status status = sane().start(m_device);
        if (takeCancel()) return End::Normal;
        if (status == kBlankSheet) {
            // The backend ended its job at the flagged sheet; the next start feeds the next one.
            sane().cancel(m_device);
            continue;
        }
        DeviceStateAction action{};
        if (deviceStateOf(status, i, action)) {
            QThread::usleep(5000);
            emitDeviceState(action.state, status);
            if (action.cancel) sane().cancel(m_device);
            return End::Error;
        }
        if (status != SANE_STATUS_GOOD) return End::Normal;
        ++i;
        emit sign_scanProgress(i, 1);
        unsigned char* buf = nullptr;
        int size = 0;
        SANE_Parameters p{};
        const Read read = readPage(buf, size, p);
        // A frame without a byte is no page (the end a backend may give after an exact page size).
        if (read == Read::Empty) --i;
        if (read != Read::Page) continue;
        // The last page of the count: the scanner is stopped before the page is stored, so that it
        // does not go on feeding sheets while the page is written.
        const bool last = page_to_scan > 0 && i >= page_to_scan;
        if (last) sane().cancel(m_device);
        QString failure;
        if (!handOver(buf, size, p, failure)) {
            if (!last) sane().cancel(m_device);
            emit sign_pageStoreFailed(failure);
            return End::Error;
        }
        ++m_pageCount;
        emit sign_scanNum(i);
        if (last) return End::Normal;
    }
}

CScan::Read CScan::readPage(unsigned char*& buf, int& size, SANE_Parameters& p) {
    if (sane().getParameters(m_device, &p) != SANE_STATUS_GOOD) return Read::Abandoned;
    const int64_t total = static_cast<int64_t>(p.lines) * static_cast<int64_t>(p.bytes_per_line);
    if (p.lines <= 0 || p.bytes_per_line <= 0 || total > INT_MAX) return Read::Abandoned;
    size = static_cast<int>(total);
    // Zeroed, so that a page that ends early carries no stale memory into its file.
    buf = new (std::nothrow) unsigned char[static_cast<size_t>(size)]();
    if (!buf) return Read::Abandoned;
    // Each read continues where the last one ended, so a backend that answers in pieces fills the
    // page in order; the read stops when the page is full.
    int got = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    while (got < size) {
        SANE_Int len = 0;
        status = sane().read(m_device, buf + got, size - got, &len);
        if (status != SANE_STATUS_GOOD || len <= 0) break;
        got += std::min(len, size - got);
    }
    if ((status != SANE_STATUS_GOOD && status != SANE_STATUS_EOF) || got == 0) {
        delete[] buf;
        buf = nullptr;
        return status == SANE_STATUS_GOOD || status == SANE_STATUS_EOF ? Read::Empty : Read::Abandoned;
    }
    // Take the end of the frame (and anything the backend has beyond the announced size) into
    // scratch, never into the page.
    unsigned char scratch[4096];
    for (int n = 0; got == size && status == SANE_STATUS_GOOD && n < kMaxDrainReads; ++n) {
        SANE_Int len = 0;
        status = sane().read(m_device, scratch, sizeof scratch, &len);
        if (len <= 0) break;
    }
    return Read::Page;
}

bool CScan::handOver(unsigned char* buf, int size, const SANE_Parameters& p, QString& failure) {
    QMutexLocker lock(&save_image_mutex);
    data = buf;
    totalsize = size;
    params = p;
    saveimageend = false;
    pageHandOff.wake();
    while (!saveimageend) save_image_wait.wait(&save_image_mutex);
    failure = saveimage_failure;
    return !saveimage_failed;
}

void CScan::emitDeviceState(DeviceState state, int status) {
    switch (state) {
        case DeviceState::NoDocs:
            emit sane_status_no_docs();
            break;
        case DeviceState::LengthDetection:
            emit sane_length_detection_denied();
            break;
        case DeviceState::Unsupported:
            emit sane_status_unsupported();
            break;
        case DeviceState::Cancelled:
            emit sane_status_cancelled();
            break;
        case DeviceState::DeviceBusy:
            emit sane_status_device_busy();
            break;
        case DeviceState::Inval:
            emit sane_status_inval();
            break;
        case DeviceState::Eof:
            emit sane_status_eof();
            break;
        case DeviceState::Jammed:
            emit sane_status_jammed();
            break;
        case DeviceState::CoverOpen:
            emit sane_status_cover_open();
            break;
        case DeviceState::IoError:
            emit sane_status_io_error();
            break;
        case DeviceState::NoMem:
            emit sane_status_no_mem();
            break;
        case DeviceState::AccessDenied:
            emit sane_status_access_denied();
            break;
        case DeviceState::Failure:
            emit sane_status_error(status);
            break;
    }
}

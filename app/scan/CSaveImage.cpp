/*
 * Waits on its own thread for a page in the shared `data`, `params` and `totalsize`, stores it and
 * reports the outcome. CScan::handOver() fills those globals, wakes pageHandOff and sleeps until
 * run() sets saveimageend, so one page is in flight at a time. storePage() picks the name, writes
 * the temporary file, records the row and then renames the file; a failure at one step ends the
 * sequence and its text travels back in saveimage_failure. The settings are plain members that the
 * thread reads without a lock, so they have to be set while no page is being stored.
 */
#include "CSaveImage.h"

#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <set>

#include "AppPaths.h"
#include "Globals.h"
#include "PageDatabase.h"
#include "StoreFailure.h"
#include "UserLog.h"

CSaveImage::CSaveImage(QObject* parent) : QThread(parent) {}

CSaveImage::~CSaveImage() {
    // Has to come before wait(): run() sleeps in pageHandOff.wait() and has no event loop that
    // quit() could end.
    stop();
    quit();
    wait();
}

void CSaveImage::stop() {
    // Wake only a running thread, and only once, so that no wake is left pending for a later one.
    if (!m_stop.exchange(true) && isRunning()) pageHandOff.wake();
}

void CSaveImage::SetImageConfig(bool, int fileType, int gammaMode, bool blackBorder, int borderWidth,
                                int quality, bool brighten, int resolution) {
    setfiletype(fileType);
    m_gammaMode = gammaMode;
    m_whiteBorder = !blackBorder;
    m_borderWidth = borderWidth;
    // Quality 0 gives 1 << 11 = 2048 and quality 4 gives 1 << 7 = 128; values outside 0 to 4 count
    // as the nearest end.
    m_jpegFlags = 1 << (11 - std::clamp(quality, 0, 4));
    m_brighten = brighten;
    m_resolution = resolution;
}

void CSaveImage::SetFilenameFormat(QString prefix, QString dateFormat, bool dateOn, bool timeOn,
                                   int numberDigits, bool overwrite) {
    m_prefix = PageNaming::isSafeNamePart(prefix) ? prefix : QString();
    m_dateFormat = PageNaming::isSafeNamePart(dateFormat) ? dateFormat : QString();
    // A date format that was turned down above is empty by now, which switches the date off as
    // well.
    m_dateOn = dateOn && !m_dateFormat.isEmpty();
    m_timeOn = timeOn;
    m_numberDigits = numberDigits;
    m_overwrite = overwrite;
}

void CSaveImage::setfiletype(int index) {
    m_fileType = PageNaming::fileTypeWord(index, embeddedMode());
}

int CSaveImage::SaveImageFile_Autormgray(const char* path, int bytesPerLine, int width, int height, int bits,
                                         unsigned char* pixels, int size) {
    UserLog::append(UserLog::kStoredPage, QString::fromUtf8(path));
    PageWriterSettings s;
    s.gammaMode = m_gammaMode;
    s.whiteBorder = m_whiteBorder;
    s.borderWidth = m_borderWidth;
    s.resolution = m_resolution;
    s.jpegFlags = m_jpegFlags;
    // The page buffer is released after this call: a colour page may be coded in it.
    const PageImage page{bytesPerLine, width, height, bits, pixels, size > 0 ? static_cast<size_t>(size) : 0,
                         pixels};
    if (!writePageFile(path, page, s, &m_writeErrno, m_writeTo)) return -1;
    if (bits != 1 && bits != 8) emit sign_scanProgress(-1, 100);
    return 0;
}

bool CSaveImage::writePage(const char* path, const char* writeTo, int& error) {
    // Points into the caller's byte array, so it is set for this one call only and cleared before
    // returning.
    m_writeTo = writeTo;
    // A frame that is not SANE_FRAME_GRAY is written as 24 bits whatever its depth; a gray one
    // keeps the depth the scanner reported.
    const int bits = params.format != SANE_FRAME_GRAY ? 24 : params.depth;
    const bool written = SaveImageFile_Autormgray(path, params.bytes_per_line, params.pixels_per_line,
                                                  params.lines, bits, data, totalsize) == 0;
    m_writeTo = nullptr;
    error = m_writeErrno;
    return written;
}

void CSaveImage::run() {
    QMutexLocker lock(&scan_mutex_save);
    for (;;) {
        pageHandOff.wait();
        computeCorrectionCurves(m_brighten);
        if (m_stop) return;
        saveimageend = false;
        QString failure;
        // A wake without a buffer counts as stored, so it reports no failure.
        const bool stored = !data || storePage(failure);
        // This thread owns the buffer that CScan::readPage() allocated and frees it whether or not
        // storing worked. The null keeps a later wake from freeing it twice.
        delete[] data;
        data = nullptr;
        // handOver() holds this mutex from filling the globals until its wait releases it, so the
        // wakeAll() below cannot come before the scan thread is waiting.
        QMutexLocker report(&save_image_mutex);
        saveimage_failed = !stored;
        saveimage_failure = failure;
        saveimageend = true;
        save_image_wait.wakeAll();
    }
}

QString CSaveImage::pagePath(PageDatabase& db, const QString& folder, const QString& type,
                             PageNaming::Placement& pl) {
    pl = PageNaming::place(m_scanMode, db, m_currentIndex);
    const PageNaming::NameRule rule{m_prefix, m_dateFormat, m_dateOn, m_timeOn, m_numberDigits};
    const QDateTime now = QDateTime::currentDateTime();
    if (m_scanMode != APPEND || !m_overwrite || m_numberDigits < 1)
        return PageNaming::newPageName(rule, folder, type, pl.counter, now, PageNaming::fileExists);
    // Overwriting replaces files left from earlier runs, never the file of a listed page.
    std::set<QString> listed;
    // The filename column holds the full path, as recordRow() passes it, so it can be compared
    // with the names built below.
    for (const PageRow& row : db.allRows()) listed.insert(row.filename);
    const QString plain =
        PageNaming::counterName(folder, PageNaming::pattern(m_prefix, m_dateFormat, m_dateOn, m_timeOn, now),
                                pl.counter, m_numberDigits, type);
    if (!listed.count(plain)) return plain;
    return PageNaming::newPageName(rule, folder, type, pl.counter, now, [&listed](const QString& name) {
        return listed.count(name) > 0 || PageNaming::fileExists(name);
    });
}

bool CSaveImage::recordRow(PageDatabase& db, const PageNaming::Placement& pl, const QString& folder,
                           const QString& path, const QString& type) {
    const int resolution = resolution_cur;
    if (m_scanMode == APPEND) return db.appendRow(folder, path, type, resolution, pl.mark);
    // insertscan() puts the new row ahead of the row whose id is `at`. After position 4, `at` is
    // 5, so rows up to id 4 stay in front.
    const int at = m_scanMode == INSERT_BEFORE ? m_currentIndex : pl.position + 1;
    return db.insertscan(at, folder, path, type, resolution, pl.mark) == 0;
}

bool CSaveImage::storePage(QString& failure) {
    const QString folder = scanFolder();
    const QString linked = AppPaths::linkedDataFolder(folder);
    if (!linked.isEmpty()) {
        failure = AppPaths::foreignLinkText(linked);
        return false;
    }
    AppPaths::ensureBaseDir();
    const QString dbFile = AppPaths::databaseFile();
    PageDatabase db(dbFile);
    if (!db.createTable()) {
        failure = pageStoreFailureText(db.failureErrno(), dbFile);
        return false;
    }
    const QString type = PageNaming::storedTypeWord(m_fileType);
    // Taken before pagePath() hands m_currentIndex to PageNaming::place(), and put back when the
    // file or its row fails, so that a retry starts from the same place.
    const int indexBefore = m_currentIndex;
    PageNaming::Placement pl;
    const QString path = pagePath(db, folder, type, pl);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray part = QFile::encodeName(partName(path));

    int error = 0;
    if (!writePage(file.constData(), part.constData(), error)) {
        m_currentIndex = indexBefore;
        failure = pageStoreFailureText(error, folder);
        return false;
    }
    // The row comes before the rename. If it fails, no row refers to the temporary file, which is
    // therefore removed.
    if (!recordRow(db, pl, folder, path, type)) {
        ::unlink(part.constData());
        m_currentIndex = indexBefore;
        failure = pageStoreFailureText(db.failureErrno(), dbFile);
        return false;
    }
    // The row is kept: the page list finishes the rename at its next start.
    if (::rename(part.constData(), file.constData()) != 0) {
        failure = pageStoreFailureText(errno, folder);
        return false;
    }
    // Emitted once the file has its own name, so a receiver can open `path`. firstImage, set by
    // CScan::runBatch(), is true for the first stored page of a batch only.
    emit scanAPage(pl.position, path, firstImage);
    firstImage = false;
    return true;
}

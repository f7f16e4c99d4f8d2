/*
 * Runs the scan thread and the page store thread together against a fake SANE backend and checks
 * how batches end, which pages and table rows remain, and when the scanner is cancelled. A test
 * gives the fake one status for each sane_start and calls runBatch, which wakes the scan thread
 * and blocks until the batch is over. Slots connected directly to both objects write the outcome
 * into a log guarded by one mutex. Threads, page table and log live on between the batches of one
 * test, so stored pages and row ids add up.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "AppPaths.h"
#include "CSaveImage.h"
#include "CScan.h"
#include "DocumentJob.h"
#include "FakeSane.h"
#include "Globals.h"
#include "HangGuard.h"
#include "PageDatabase.h"
#include "PageLoader.h"
#include "PageNaming.h"
#include "PlantedFile.h"

namespace {

// Signals of one batch, gathered in the scan thread (direct connections).
struct BatchLog {
    // The slots connected in SetUp take this lock for their writes, as they run in the emitting
    // thread while the test thread waits or reads. `ended` is waited on with it too.
    QMutex lock;
    QWaitCondition ended;
    // Only rises. runBatch compares it with the value from before the wake, so an end that comes
    // before the wait begins is still seen.
    int batchesEnded = 0;
    // Device and store states in order of arrival, such as "no_docs" or "error -2005". runBatch
    // does not clear them, so a test that expects states from several batches empties the list
    // itself.
    std::vector<QString> states;
    std::vector<QString> stored;
    // With the progress display off, test_progress(false) comes at the batch start and at a
    // normal end.
    int progressOff = 0;
    // Speaks for the latest batch only, since runBatch sets the count back to 0 before the wake. A
    // batch ended by a device state stays at 1, from its start; a normal end brings it to 2.
    bool normalEnd() const { return progressOff == 2; }
};

// Each test gets its own home folder, fake and threads, but settings such as cancel_scan and
// page_to_scan are globals of the process, so SetUp sets them anew.
class ScanThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // HOME and the configuration folder are redirected before the threads exist, so that the
        // page table and page files of a test land in the temporary folder.
        qputenv("HOME", QFile::encodeName(home.path()));
        AppPaths::setConfigDirForTest(home.path());
        m_file_path = home.path() + "/pages/";
        // 0 means no page limit: a batch then goes on until the backend reports an end such as
        // SANE_STATUS_NO_DOCS.
        page_to_scan = 0;
        show_progressui = false;
        cancel_scan = false;
        saveimage_failed = false;
        setSaneApiForTest(&fake);
        scan = std::make_unique<CScan>();
        save = std::make_unique<CSaveImage>();
        save->SetImageConfig(false, 0, 0, false, 0, 3, false, 200);
        save->SetFilenameFormat("p", "", false, false, 4, false);
        save->setScanMode(APPEND);
        // No device is behind this handle value, so it must reach only the fake's SANE functions.
        scan->setdevice(reinterpret_cast<void*>(0x1));
        scan->setfiletype(0);
        // Builds a slot that records one fixed name. Connected without a receiver object, it runs
        // directly in the emitting thread.
        auto state = [this](const char* name) {
            return [this, name] {
                QMutexLocker l(&log.lock);
                log.states.emplace_back(QString::fromLatin1(name));
            };
        };
        // The connections that name a receiver need this: a signal emitted in a worker thread
        // would otherwise be queued for the test thread, which runs no event loop, and the slot
        // would not run.
        const auto direct = Qt::DirectConnection;
        QObject::connect(scan.get(), &CScan::sane_length_detection_denied, state("length"));
        QObject::connect(scan.get(), &CScan::sane_status_io_error, state("io_error"));
        QObject::connect(scan.get(), &CScan::sane_status_no_docs, state("no_docs"));
        QObject::connect(scan.get(), &CScan::sane_status_jammed, state("jammed"));
        QObject::connect(scan.get(), &CScan::sign_invalid_path, state("invalid_path"));
        QObject::connect(scan.get(), &CScan::sign_pageStoreFailed, state("store_failed"));
        QObject::connect(scan.get(), &CScan::sane_status_error, [this](int status) {
            QMutexLocker l(&log.lock);
            log.states.push_back(QStringLiteral("error %1").arg(status));
        });
        QObject::connect(
            scan.get(), &CScan::test_progress, scan.get(),
            [this](bool show) {
                if (show) return;
                QMutexLocker l(&log.lock);
                ++log.progressOff;
            },
            direct);
        QObject::connect(
            scan.get(), &CScan::set_mainWindowEnable, scan.get(),
            [this] {
                QMutexLocker l(&log.lock);
                ++log.batchesEnded;
                log.ended.wakeAll();
            },
            direct);
        QObject::connect(
            save.get(), &CSaveImage::scanAPage, save.get(),
            [this](int, QString path, bool) {
                QMutexLocker l(&log.lock);
                log.stored.push_back(path);
            },
            direct);
        // The threads start last, when settings and connections stand, so no signal goes
        // unrecorded.
        scan->start();
        save->start();
    }
    void TearDown() override {
        // Walks a copy, because unmount takes entries out of m_mounts. The mounts go before the
        // temporary home is removed, as a mounted folder cannot be deleted.
        for (const QString& dir : QStringList(m_mounts)) unmount(dir);
        // Both threads must be gone while the fake and the log still exist. Left to the
        // destructor, the log would go first, since members are destroyed in reverse order.
        scan.reset();
        save.reset();
        setSaneApiForTest(nullptr);
    }
    // Runs one batch and waits for its end; false when it did not end within the watchdog time.
    bool runBatch() {
        QMutexLocker l(&log.lock);
        // Read before the wake: a quick batch could otherwise raise the counter first, and the
        // wait below would run into the watchdog.
        const int before = log.batchesEnded;
        log.progressOff = 0;
        l.unlock();
        scanRequest.wake();
        l.relock();
        // One deadline covers both waits, so a hang costs kHangGuardMs in total.
        QDeadlineTimer watchdog(kHangGuardMs);
        // The loop takes care of spurious wakeups; the wait releases the lock, so the slots can
        // write meanwhile.
        while (log.batchesEnded == before)
            if (!log.ended.wait(&log.lock, watchdog)) return false;
        // Released before the second wait: the slot for the last test_progress(false) needs the
        // lock, and holding it here would block the scan thread until the watchdog expired.
        l.unlock();
        // The normal end's last signal follows; the thread is idle again once it waits.
        while (is_scanning)
            if (watchdog.hasExpired())
                return false;
            else
                QThread::yieldCurrentThread();
        return true;
    }
    // A 64 KiB tmpfs over `dir`, filled up when `full`; false when not root.
    bool mountSmall(const QString& dir, bool full) {
        if (::geteuid() != 0) return false;
        QDir().mkpath(dir);
        if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            return false;
        // Noted as soon as the mount stands, so TearDown lifts it even when a later step fails.
        m_mounts << dir;
        if (!full) return true;
        QFile filler(dir + "/filler");
        if (!filler.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(4096, 'x');
        // The flush hands each block to the file system, so that lack of space shows here and not
        // in a buffer. 64 KiB hold at most 16 blocks of 4096 bytes; the first short write or
        // failed flush ends the loop.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }
    // `dir` (with the page table in it) made a read-only file system; false when not root.
    bool makeReadOnly(const QString& dir) {
        if (::geteuid() != 0) return false;
        // The mount hides the table that is in the folder, so a copy is kept outside and put into
        // the new file system. QFile::copy does not overwrite, hence the removal of an older copy.
        const QString keep = home.path() + "/db-keep";
        QFile::remove(keep);
        QFile::copy(dir + "/scanimage.db", keep);
        if (!mountSmall(dir, false)) return false;
        QFile::copy(keep, dir + "/scanimage.db");
        // Changes the mounted tmpfs in place. It has to follow the copy, as nothing can be written
        // to the folder afterwards.
        return ::mount(nullptr, QFile::encodeName(dir).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                       nullptr) == 0;
    }
    // The folder as it was under the mount.
    void unmount(const QString& dir) {
        // A folder that is not in the list is left alone, so a test may unmount early and TearDown
        // finds nothing more to do. MNT_DETACH takes the mount out of the tree even while a thread
        // has a file open on it.
        if (m_mounts.removeAll(dir) > 0) ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
    }
    // Gives the id of the last row, which equals the number of rows as long as ids run from 1
    // without gaps; 0 when there is no last row.
    int rowCount() {
        PageDatabase db(AppPaths::databaseFile());
        auto last = db.lastRow();
        return last ? last->id : 0;
    }

    QTemporaryDir home;
    FakeSane fake;
    std::unique_ptr<CScan> scan;
    std::unique_ptr<CSaveImage> save;
    BatchLog log;
    QStringList m_mounts;
};

// Each wake follows closely on the end of the batch before; a lost one shows as a runBatch that
// times out. 200 batches of three good starts make 600 pages and rows.
TEST_F(ScanThreads, TwoHundredBatchesLoseNoWake) {
    for (int b = 0; b < 200; ++b) {
        for (int i = 0; i < 3; ++i) fake.starts.push_back(SANE_STATUS_GOOD);
        fake.starts.push_back(SANE_STATUS_NO_DOCS);
        ASSERT_TRUE(runBatch()) << "batch " << b << " did not end";
        ASSERT_TRUE(log.normalEnd());
    }
    EXPECT_EQ(log.stored.size(), 600u);
    EXPECT_EQ(rowCount(), 600);
    EXPECT_TRUE(log.states.empty());
}

TEST_F(ScanThreads, DeviceStatesEndTheBatchAndKeepStoredPages) {
    // In `starts`, 0 is SANE_STATUS_GOOD. For "a flagged sheet counts no page" with limit 2: page,
    // flagged sheet (first cancel), page, limit reached (second cancel), and the fourth start
    // stays unused. In "only flagged sheets" the two flagged sheets give two cancels;
    // SANE_STATUS_NO_DOCS with no page stored then counts as an empty feeder and gives the third.
    struct Case {
        const char* name;
        std::vector<int> starts;
        int pageLimit;
        const char* state;  // nullptr: normal end
        int cancels;
        size_t pages;
    } cases[] = {
        {"multiple feed", {0, 0, 3101}, 0, "length", 0, 2},
        {"wrong length", {0, -3101}, 0, "length", 0, 1},
        {"unplugged", {0, -2023}, 0, "io_error", 0, 1},
        {"io error", {0, 0, 0, SANE_STATUS_IO_ERROR}, 0, "io_error", 0, 3},
        {"jammed", {0, SANE_STATUS_JAMMED}, 0, "jammed", 1, 1},
        {"empty feeder", {SANE_STATUS_NO_DOCS}, 0, "no_docs", 1, 0},
        {"unmapped driver failure at the first page", {-2005}, 0, "error -2005", 1, 0},
        {"unknown device error after a page", {0, -2999}, 0, "error -2999", 1, 1},
        {"feeder runs out", {0, 0, SANE_STATUS_NO_DOCS}, 0, nullptr, 0, 2},
        {"page limit", {0, 0, 0, 0, 0}, 2, nullptr, 1, 2},
        {"a sheet flagged blank is skipped", {0, -2039, 0, 0, SANE_STATUS_NO_DOCS}, 0, nullptr, 1, 3},
        {"a first sheet flagged blank", {-2039, 0, SANE_STATUS_NO_DOCS}, 0, nullptr, 1, 1},
        {"a flagged sheet counts no page", {0, -2039, 0, 0}, 2, nullptr, 2, 2},
        {"only flagged sheets", {-2039, -2039, SANE_STATUS_NO_DOCS}, 0, "no_docs", 3, 0},
    };
    // The log and the table keep the pages of earlier cases, so a case's own pages are the growth
    // since this count, while rowCount is compared with the running total.
    size_t storedBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces what an earlier case left unused: "page limit" uses two of its five starts.
        fake.starts.assign(c.starts.begin(), c.starts.end());
        fake.cancels = 0;
        page_to_scan = c.pageLimit;
        {
            QMutexLocker l(&log.lock);
            log.states.clear();
        }
        ASSERT_TRUE(runBatch());
        QMutexLocker l(&log.lock);
        if (c.state) {
            ASSERT_EQ(log.states.size(), 1u);
            EXPECT_EQ(log.states[0], c.state);
            EXPECT_FALSE(log.normalEnd());
        } else {
            EXPECT_TRUE(log.states.empty());
            EXPECT_TRUE(log.normalEnd());
        }
        EXPECT_EQ(fake.cancels, c.cancels);
        EXPECT_EQ(log.stored.size() - storedBefore, c.pages);
        storedBefore = log.stored.size();
        l.unlock();
        EXPECT_EQ(rowCount(), static_cast<int>(storedBefore));
        for (const QString& path : log.stored) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
}

TEST_F(ScanThreads, AFailedPageStoreEndsTheBatchWithAMessageAndCancelsTheScan) {
    const QString db = AppPaths::databaseFile();
    // Takes the states out of the log, so that the next check sees only the next batch.
    auto states = [this] {
        QMutexLocker l(&log.lock);
        std::vector<QString> s;
        s.swap(log.states);
        return s;
    };
    const std::vector<QString> storeFailed{"store_failed"};
    // Once the scan thread has its table, the database becomes a folder: the page store thread's
    // connection cannot create the table.
    bool broken = false;
    // Breaks the table at the first sane_start only. By then the scan thread has passed its own
    // table check, so the failure falls to the page store; one page is served, none is stored and
    // the scanner is cancelled once.
    fake.onStart = [&broken, db] {
        if (broken) return;
        broken = true;
        QFile::remove(db);
        QDir().mkdir(db);
    };
    fake.starts.assign({0, 0, SANE_STATUS_NO_DOCS});
    ASSERT_TRUE(runBatch());
    EXPECT_EQ(states(), storeFailed);
    EXPECT_EQ(fake.cancels, 1);
    EXPECT_EQ(fake.pagesServed, 1);
    EXPECT_FALSE(log.normalEnd());
    EXPECT_TRUE(log.stored.empty());
    EXPECT_TRUE(QDir(home.path() + "/pages").entryList(QDir::Files).isEmpty());

    // The scan thread's own table fails now: the batch ends before any sane_start.
    ASSERT_TRUE(runBatch());
    EXPECT_EQ(states(), storeFailed);
    EXPECT_EQ(fake.pagesServed, 1);
    EXPECT_EQ(fake.cancels, 1);

    // Both threads still serve batches once the table can be created.
    ASSERT_TRUE(QDir().rmdir(db));
    // The batch before used no start. With the folder gone the table is created anew, so the one
    // page stored now gets id 1.
    fake.starts.assign({0, SANE_STATUS_NO_DOCS});
    ASSERT_TRUE(runBatch());
    EXPECT_TRUE(states().empty());
    EXPECT_TRUE(log.normalEnd());
    EXPECT_EQ(log.stored.size(), 1u);
    EXPECT_EQ(rowCount(), 1);
}

// A file name that begins with a hyphen would be read as an option by command line programs. The
// page counter runs on over the four batches, hence "0003" in the third and "004" in the fourth;
// the date format '-'yyyy would give a hyphen and the year, and the expected name has neither.
TEST_F(ScanThreads, StoredPageNamesNeverBeginWithAHyphen) {
    struct Case {
        const char* prefix;
        const char* dateFormat;
        int digits;
        const char* name;  // pattern of the page's file name
    } cases[] = {
        {"", "", 0, "^\\d{8}\\.jpg$"},
        {"-rf", "", 0, "^\\d{8}\\.jpg$"},
        {"-x", "", 4, "^0003\\.jpg$"},
        {"", "'-'yyyy", 3, "^004\\.jpg$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The date is switched on only for a case whose format is not empty.
        save->SetFilenameFormat(c.prefix, c.dateFormat, *c.dateFormat != 0, false, c.digits, false);
        fake.starts.assign({0, SANE_STATUS_NO_DOCS});
        const size_t before = log.stored.size();
        ASSERT_TRUE(runBatch());
        ASSERT_EQ(log.stored.size(), before + 1);
        const QString name = QFileInfo(log.stored.back()).fileName();
        EXPECT_TRUE(QRegularExpression(c.name).match(name).hasMatch()) << name.toStdString();
    }
}

TEST_F(ScanThreads, PageLimitStopsTheScannerBeforeItsLastPageIsStored) {
    // Cancels seen as each page is stored; the store follows the scan thread's hand-over.
    std::vector<int> cancelsAtStore;
    QObject::connect(
        save.get(), &CSaveImage::scanAPage, save.get(),
        [this, &cancelsAtStore](int, QString, bool) { cancelsAtStore.push_back(fake.cancels); },
        Qt::DirectConnection);
    fake.starts.assign({0, 0, 0, 0});
    page_to_scan = 2;
    ASSERT_TRUE(runBatch());
    EXPECT_TRUE(log.normalEnd());
    // At the first store the scanner has not been cancelled; at the second, the last allowed by
    // the limit, the cancel has already gone out. The two further starts would show up in
    // pagesServed if the limit did not hold.
    EXPECT_EQ(cancelsAtStore, (std::vector<int>{0, 1}));
    EXPECT_EQ(fake.cancels, 1);
    EXPECT_EQ(fake.pagesServed, 2);
}

TEST_F(ScanThreads, CancelFeedsNoFurtherSheet) {
    struct Case {
        const char* name;
        bool before;   // cancel asked for before the batch
        int atStore;   // cancel asked for while this page (from 1) is stored; 0 never
        int atStart;   // cancel asked for during this sane_start (from 1); 0 never
        int starts;    // sane_start calls
        size_t pages;  // pages stored
    } cases[] = {
        {"before the first sheet", true, 0, 0, 0, 0},
        {"while the first page is stored", false, 1, 0, 1, 1},
        {"while the second page is stored", false, 2, 0, 2, 2},
        // The backend has the sheet once sane_start runs: it is stopped, not read.
        {"during the second start", false, 0, 2, 2, 1},
    };
    int stored = 0;
    // Connected before the hook of each case, and slots run in order of connection, so `stored`
    // already counts the current page when the hook compares it. It is at least 1 there, so an
    // atStore of 0 never matches.
    QObject::connect(
        save.get(), &CSaveImage::scanAPage, save.get(), [&stored](int, QString, bool) { ++stored; },
        Qt::DirectConnection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.starts.assign({0, 0, 0, 0});
        fake.startCalls = fake.cancels = 0;
        stored = 0;
        cancel_scan = c.before;
        const int atStore = c.atStore;
        QMetaObject::Connection hook = QObject::connect(
            save.get(), &CSaveImage::scanAPage, save.get(),
            [&stored, atStore](int, QString, bool) {
                if (stored == atStore) cancel_scan = true;
            },
            Qt::DirectConnection);
        fake.onStart = [this, atStart = c.atStart] {
            // The hook runs before the fake counts the call, hence the + 1. An atStart of 0 never
            // matches.
            if (fake.startCalls + 1 == atStart) cancel_scan = true;
        };
        const size_t before = log.stored.size();
        ASSERT_TRUE(runBatch());
        // Each case adds a hook with its own page number; one left connected would cancel later
        // cases too.
        QObject::disconnect(hook);
        fake.onStart = nullptr;
        // The batch clears the request itself, or the next batch would end before its first sheet.
        EXPECT_FALSE(cancel_scan);
        EXPECT_EQ(fake.startCalls, c.starts);
        EXPECT_EQ(fake.cancels, 1);
        EXPECT_TRUE(log.normalEnd());
        EXPECT_EQ(log.stored.size() - before, c.pages);
    }
}

TEST_F(ScanThreads, AFrameWithoutBytesIsNoPage) {
    // The second frame ends at once, as after a page of exactly the asked size.
    fake.emptyPage = 1;
    // emptyPage counts from 0, so of three good starts the middle one gives no bytes. It leaves no
    // file, no row and no state, and the batch goes on to the third.
    fake.starts.assign({0, 0, 0, SANE_STATUS_NO_DOCS});
    ASSERT_TRUE(runBatch());
    EXPECT_TRUE(log.normalEnd());
    EXPECT_TRUE(log.states.empty());
    EXPECT_EQ(log.stored.size(), 2u);
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(QDir(home.path() + "/pages").entryList(QDir::Files).size(), 2);
}

TEST_F(ScanThreads, PiecewiseReadsFillThePageInOrder) {
    // 7-byte answers; a failing read abandons the second page only.
    fake.readChunk = 7;
    // 13 x 5 gives 65 one-byte samples: nine answers of 7 bytes and one of 2. As 7 does not divide
    // 13, rows begin in the middle of an answer; the second answer already holds the first sample
    // of the second row.
    fake.width = 13;
    fake.lines = 5;
    fake.readFailAtPage = 1;
    fake.starts.assign({0, 0, 0, SANE_STATUS_NO_DOCS});
    save->SetImageConfig(false, 1, 0, false, 0, 3, false, 200);  // TIFF keeps the pixels exactly
    ASSERT_TRUE(runBatch());
    ASSERT_EQ(log.stored.size(), 2u);
    // Page 1, counted from 0, fails while it is read, so the two stored files must hold the pixels
    // of served pages 0 and 2.
    const int servedPage[] = {0, 2};
    for (size_t k = 0; k < 2; ++k) {
        const QImage img = loadPageImage(log.stored[k]);
        ASSERT_EQ(img.width(), 13);
        ASSERT_EQ(img.height(), 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(qRed(img.pixel(x, y)), FakeSane::pixel(servedPage[k], y * 13 + x)) << x << "," << y;
    }
}

TEST_F(ScanThreads, UnwritableFolderIsReported) {
    // Folders cannot be created under /proc, not even by root, so this fails whoever runs the
    // tests.
    m_file_path = "/proc/orlix-no-such/";
    fake.starts.assign({0});
    ASSERT_TRUE(runBatch());
    QMutexLocker l(&log.lock);
    ASSERT_EQ(log.states.size(), 1u);
    EXPECT_EQ(log.states[0], "invalid_path");
    EXPECT_EQ(fake.pagesServed, 0);
}

// ~/scan-image or the scan folder as a link to a folder that is not the user's (here: to none), and a
// relative scan folder whose ".." leave the data folder: the batch stops before its first sheet, with
// words for the first two, and nothing is created through the link.
TEST_F(ScanThreads, LinkedOrEscapingDataFoldersStopTheBatch) {
    QStringList messages;
    QObject::connect(
        scan.get(), &CScan::sign_pageStoreFailed, scan.get(), [&messages](QString m) { messages << m; },
        Qt::DirectConnection);
    const QString nowhere = home.path() + "/nowhere";
    const QString linkedPages = home.path() + "/linked-pages";
    ASSERT_TRUE(QFile::link(nowhere, linkedPages));
    struct FolderCase {
        const char* name;
        std::function<void()> set;
        QString state;
        QString message;
    };
    // The case that links ~/scan-image comes first: once a batch has created that folder, the link
    // could not be made in its place.
    const FolderCase cases[] = {
        {"~/scan-image a link", [&] { ASSERT_TRUE(QFile::link(nowhere, AppPaths::baseDir())); }, "store_failed",
         AppPaths::foreignLinkText(AppPaths::baseDir())},
        {"the scan folder a link", [&] { m_file_path = linkedPages + "/"; }, "store_failed",
         AppPaths::foreignLinkText(linkedPages + "/")},
        {"a relative folder leaving the data folder", [&] { setScanFolder("../../x/"); }, "invalid_path", ""},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        {
            QMutexLocker l(&log.lock);
            log.states.clear();
        }
        c.set();
        fake.starts.assign({0, SANE_STATUS_NO_DOCS});
        fake.startCalls = 0;
        ASSERT_TRUE(runBatch());
        {
            QMutexLocker l(&log.lock);
            EXPECT_EQ(log.states, std::vector<QString>{c.state});
        }
        // The relative folder is reported by its state alone, so an empty message here means that
        // no text was sent.
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(fake.startCalls, 0);
        EXPECT_FALSE(QFileInfo::exists(nowhere)) << "created through the link";
        // Removes the link of the first case. In later cases the path may be a real folder, which
        // QFile::remove does not delete.
        QFile::remove(AppPaths::baseDir());
        m_file_path = home.path() + "/pages/";
    }
}

// A link planted at the batch document's temporary name: the document fails (the main window says so),
// nothing is written through the link, and the pages stay.
TEST_F(ScanThreads, ALinkAtTheBatchDocumentsTemporaryNameFailsTheDocument) {
    std::vector<int> ends;
    QObject::connect(
        scan.get(), &CScan::progress_convert_show, scan.get(),
        [&ends](bool show, int end) {
            // The end code counts only when the display is switched off; calls that show progress
            // are passed over.
            if (!show) ends.push_back(end);
        },
        Qt::DirectConnection);
    PageNaming::NameRule rule;
    rule.prefix = "scan-";
    rule.digits = 4;
    scan->setNameRule(rule);
    scan->setfiletype(2);
    const QString pagesDir = home.path() + "/pages/";
    ASSERT_TRUE(QDir().mkpath(pagesDir));
    // Works out the name the batch will choose, from the same rule and folder with counter 1. This
    // has to happen before the batch, so that the link already waits at that name plus ".part".
    const QString document =
        PageNaming::newPageName(rule, pagesDir, "pdf", 1, QDateTime::currentDateTime(), PageNaming::fileExists);
    const std::string part = (document + ".part").toStdString();
    ASSERT_TRUE(Plant(Planted::kSymlink, part, "another user's file"));
    fake.starts.assign({0, SANE_STATUS_NO_DOCS});
    ASSERT_TRUE(runBatch());
    EXPECT_EQ(ends, std::vector<int>{documentEndCode(JobEnd::Failed)});
    // The link's target keeps its old content, which shows that nothing was written through it.
    EXPECT_EQ(ReadFile(PlantedTarget(part)), "another user's file");
    EXPECT_FALSE(QFileInfo::exists(document));
    EXPECT_EQ(log.stored.size(), 1u);
}

TEST_F(ScanThreads, MissingFolderLevelsAreCreatedPrivate) {
    m_file_path = home.path() + "/a/b/c/";
    fake.starts.assign({0, SANE_STATUS_NO_DOCS});
    ASSERT_TRUE(runBatch());
    EXPECT_EQ(log.stored.size(), 1u);
    // The mask covers Qt's group and other bits. A folder of mode 0700 leaves 0, while 0755 would
    // leave 0x0055. Each level is checked, as the ones in between are created along the way.
    for (const char* level : {"/a", "/a/b", "/a/b/c"})
        EXPECT_EQ(QFile::permissions(home.path() + level) & 0x0077, 0) << level;
    EXPECT_EQ(QFile::permissions(home.path() + "/scan-image") & 0x0077, 0);
}

TEST_F(ScanThreads, APageThatCannotBeStoredStopsTheBatchWithItsCause) {
    QStringList messages;
    QObject::connect(
        scan.get(), &CScan::sign_pageStoreFailed, scan.get(), [&messages](QString m) { messages << m; },
        Qt::DirectConnection);
    const QString pagesDir = home.path() + "/pages/";
    const QString dbDir = home.path() + "/scan-image";
    struct Case {
        const char* name;
        std::function<bool()> breakIt;  // false: skipped (needs root)
        std::function<void()> mendIt;
        QString message;
    } cases[] = {
        {"a page of no page file form",
         [this] {
             // The fake then delivers 16-bit samples, a form the page store refuses; mendIt sets 8
             // bits again for the cases that follow.
             fake.depth = 16;
             return true;
         },
         [this] { fake.depth = 8; }, "图像保存失败：图像格式无法保存（" + pagesDir + "），扫描已停止"},
        {"a full disk under the page folder", [&] { return mountSmall(pagesDir, true); },
         [&] { unmount(pagesDir); }, "图像保存失败：磁盘空间已满（" + pagesDir + "），扫描已停止"},
        {"a read-only page database folder", [&] { return makeReadOnly(dbDir); }, [&] { unmount(dbDir); },
         "图像保存失败：磁盘为只读（" + AppPaths::databaseFile() + "），扫描已停止"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Without root the two mount cases are passed over, and mendIt is not called as nothing
        // was changed.
        if (!c.breakIt()) {
            std::printf("skipped \"%s\": mounting a file system needs root\n", c.name);
            continue;
        }
        // Counted after the fault is in place, so both counts come from the same view of the
        // database folder, mounted over or not.
        const int rowsBefore = rowCount();
        fake.starts.assign({0, 0, 0, SANE_STATUS_NO_DOCS});
        fake.startCalls = fake.cancels = 0;
        const size_t before = log.stored.size();
        ASSERT_TRUE(runBatch());
        // One message, the first page's; no sheet fed after it and nothing left of it.
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_EQ(fake.startCalls, 1);
        EXPECT_EQ(fake.cancels, 1);
        EXPECT_FALSE(log.normalEnd());
        EXPECT_EQ(log.stored.size(), before);
        EXPECT_EQ(rowCount(), rowsBefore);
        // Looks for finished pages and temporary ".part" files, hidden ones included. This must
        // come before mendIt, which lifts the mount and brings back the folder beneath it.
        EXPECT_TRUE(QDir(pagesDir).entryList({"*.jpg", "*.part"}, QDir::Files | QDir::Hidden).isEmpty());
        c.mendIt();
    }
    // The threads serve the next batch once the fault is gone.
    fake.starts.assign({0, SANE_STATUS_NO_DOCS});
    ASSERT_TRUE(runBatch());
    EXPECT_TRUE(log.normalEnd());
    // Exactly one page in the folder also shows that none of the failed batches left a page
    // behind.
    EXPECT_EQ(QDir(pagesDir).entryList({"*.jpg"}, QDir::Files).size(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    // A core application is enough, as no widgets are used, and exec is not called: the test
    // thread blocks in runBatch while the direct slots do the recording.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

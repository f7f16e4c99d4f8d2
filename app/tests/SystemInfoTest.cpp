/*
 * Checks the system information text and the export of the user log. The information functions
 * take a path, so made-up kernel files in a temporary directory give exact expectations, and one
 * last check reads the real machine. The export turns the log's lines round and returns a byte
 * count, which the caller hands back to drop what was exported. The last test runs that pair
 * against a thread that keeps appending, and counts every line afterwards.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "AppPaths.h"
#include "SystemInfo.h"
#include "UserLog.h"

namespace {

// Returns void because gtest's fatal assertions need it; a failure leaves only this helper, not
// the calling test. The file is flushed and closed on return, so it can be read at once.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// The marker tells a file that cannot be opened from an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SystemInfo, SectionsFromTheKernelFiles) {
    QTemporaryDir dir;
    const QString cpu = dir.filePath(QStringLiteral("cpuinfo"));
    // The model of each processor once, in full (colons and spaces inside it kept); other fields left out.
    struct Case {
        // The content to write, not a path.
        const char* file;
        const char* line;
    } cases[] = {
        {"processor\t: 0\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\nmodel\t\t: 79\n\n"
         "processor\t: 1\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\nmodel\t\t: 79\n",
         "CPU信息：Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\n"},
        {"processor\t: 0\nmodel name\t: Chip A\n\nprocessor\t: 1\nmodel name\t: Chip B: rev 2\n",
         "CPU信息：Chip A; Chip B: rev 2\n"},
        {"processor\t: 0\nBogoMIPS\t: 50.00\n", "CPU信息：\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(cpu, c.file);
        EXPECT_EQ(SystemInfo::cpuInfo(cpu), QString::fromUtf8(c.line));
    }
    const QString mem = dir.filePath(QStringLiteral("meminfo"));
    writeFile(mem, "MemTotal:       16318436 kB\nMemFree:         1234567 kB\nMemAvailable:   9 kB\n");
    // Only the label is replaced: the spaces, number and unit stay as the kernel wrote them, and
    // MemAvailable is not taken.
    EXPECT_EQ(SystemInfo::memoryInfo(mem),
              QStringLiteral("内存容量：       16318436 kB\n剩余内存：         1234567 kB\n"));
    // A missing file gives three different results: the label with a newline, the bare label, and
    // nothing. The bare CPU label also differs from a readable file without a model name, which
    // ends in a newline.
    EXPECT_EQ(SystemInfo::osInfo(dir.filePath(QStringLiteral("none"))), QStringLiteral("系统信息：\n"));
    EXPECT_EQ(SystemInfo::cpuInfo(dir.filePath(QStringLiteral("none"))), QStringLiteral("CPU信息："));
    EXPECT_EQ(SystemInfo::memoryInfo(dir.filePath(QStringLiteral("none"))), QString());

    // On this machine: the version text whole, then the processor and memory lines.
    const QString all = SystemInfo::text();
    EXPECT_TRUE(all.startsWith(QStringLiteral("系统信息：") +
                               QString::fromUtf8(readFile(QStringLiteral("/proc/version"))) +
                               QLatin1Char('\n')));
    EXPECT_TRUE(all.contains(QStringLiteral("内存容量：")));
    EXPECT_EQ(all.count(QStringLiteral("剩余内存：")), 1);
}

TEST(LogExport, NewestFirst) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("log"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    struct Case {
        QByteArray log;
        QByteArray exported;
    } cases[] = {{"one\ntwo\nthree\n", "three\ntwo\none\n"},
                 {"one\ntwo\nlast", "last\ntwo\none\n"},
                 {"only\n", "only\n"},
                 {"a\n\nb\n", "b\n\na\n"},
                 {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log.toStdString());
        writeFile(log, c.log);
        // The result counts the bytes read from the log, not those written: "one\ntwo\nlast" gives
        // 12, though its export has 13 because the last line gains a newline.
        EXPECT_EQ(SystemInfo::exportLog(log, out), c.log.size());
        EXPECT_EQ(readFile(out), c.exported);
    }
    EXPECT_EQ(SystemInfo::exportLog(dir.filePath(QStringLiteral("none")), out), -1);
    EXPECT_EQ(SystemInfo::exportLog(log, dir.filePath(QStringLiteral("no/such/dir.txt"))), -1);
}

TEST(LogExport, LinesWrittenMeanwhileAreKept) {
    QTemporaryDir dir;
    AppPaths::setConfigDirForTest(dir.path());
    for (int i = 0; i < 3; ++i) UserLog::append(UserLog::kStoredPage, QStringLiteral("before%1").arg(i));
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        while (!stop) {
            // The number is drawn before the line is appended, so `written` can be one ahead of
            // the file while the thread runs.
            UserLog::append(UserLog::kStoredPage, QStringLiteral("during%1").arg(written.fetch_add(1)));
        }
    });
    while (written < 5) std::this_thread::yield();
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const qint64 taken = SystemInfo::exportUserLog(out);
    ASSERT_GT(taken, 0);
    while (written < 10) std::this_thread::yield();
    // The writer is still running here. Lines appended since the export are not in out.txt, so
    // dropping more than `taken` would lose them.
    SystemInfo::dropExportedUserLog(taken);
    stop = true;
    // After the join the last append is complete and `written` is final.
    writer.join();
    // The two parts run in opposite orders, which does not matter as lines are only counted. A
    // count of 0 means a lost line, 2 one both exported and kept; the newline in the pattern stops
    // "during1" from matching "during10".
    const QByteArray both = readFile(out) + readFile(AppPaths::userLogFile());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(both.count(QStringLiteral("before%1\n").arg(i).toUtf8()), 1) << i;
    for (int i = 0; i < written; ++i)
        EXPECT_EQ(both.count(QStringLiteral("during%1\n").arg(i).toUtf8()), 1) << i;
    AppPaths::setConfigDirForTest(QString());
}

}  // namespace

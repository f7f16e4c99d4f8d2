/*
 * Checks how page files get their names and how a user log line is built, with fixed inputs and no
 * files on disk. The naming half runs from the file type word, through the name pattern and its
 * counter, to a finished path; a predicate passed in answers whether a path is taken. The log half
 * sets LOGNAME before each formatting call that checks the name, because the user name is read
 * from the environment.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "PageNaming.h"
#include "UserLog.h"

namespace {

using namespace PageNaming;

// Indices outside the list, such as 7 and -1, fall back to "jpg", or to "双层ofd" when embedded. The
// stored word is the format of the page image itself: pdf and ofd pages are kept as jpg, 双层ofd
// pages as tif.
TEST(FileTypeWords, NormalAndEmbedded) {
    struct Case {
        int index;
        const char* normal;
        const char* embedded;
        const char* stored;
    } cases[] = {{0, "jpg", "ofd", "jpg"},     {1, "tiff", "ofd", "tiff"},       {2, "pdf", "ofd", "jpg"},
                 {3, "ofd", "ofd", "jpg"},     {4, "双层ofd", "双层ofd", "tif"}, {7, "jpg", "双层ofd", "jpg"},
                 {-1, "jpg", "双层ofd", "jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(fileTypeWord(c.index, false), QString::fromUtf8(c.normal));
        EXPECT_EQ(fileTypeWord(c.index, true), QString::fromUtf8(c.embedded));
        EXPECT_EQ(storedTypeWord(fileTypeWord(c.index, false)), QString::fromUtf8(c.stored));
    }
}

TEST(PageNames, PatternCounterAndClash) {
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(pattern("scan", "", false, false, now), "scan-");
    EXPECT_EQ(pattern("a", "yyyyMMdd", true, true, now), "a-20260304-050607-");
    EXPECT_EQ(pattern("", "", false, false, now), "");
    // The width is a minimum: 12 at width 3 becomes 012, while 12345 at width 4 keeps its five
    // digits.
    EXPECT_EQ(counterName("/f/", "a-20260304-050607-", 12, 3, "jpg"), "/f/a-20260304-050607-012.jpg");
    EXPECT_EQ(counterName("/f/", "scan-", 12345, 4, "jpg"), "/f/scan-12345.jpg");

    // A counter whose name is in use moves on; the name gets no sub-number.
    QSet<QString> taken{"/f/scan-0003.jpg", "/f/scan-0004.jpg", "/f/scan-0006.jpg"};
    auto exists = [&taken](const QString& p) { return taken.contains(p); };
    const NameRule rule{"scan", "", false, false, 4};
    // Counter 3 finds 0003 and 0004 taken and settles on 0005; 6 moves to 0007. Counter 0 starts
    // at 1 although 0000 is free.
    const struct {
        int counter;
        const char* name;
    } counters[] = {
        {2, "/f/scan-0002.jpg"}, {3, "/f/scan-0005.jpg"}, {6, "/f/scan-0007.jpg"}, {0, "/f/scan-0001.jpg"}};
    for (const auto& c : counters)
        EXPECT_EQ(newPageName(rule, "/f/", "jpg", c.counter, now, exists), c.name) << c.counter;
    const NameRule dated{"a", "yyyyMMdd", true, true, 3};
    EXPECT_EQ(newPageName(dated, "/f/", "tif", 12, now, exists), "/f/a-20260304-050607-012.tif");
    // A width of 0 means no counter, so eight random digits make the name unique, and the 5 passed
    // in does not appear.
    const NameRule noCounter{"doc", "", false, false, 0};
    EXPECT_TRUE(QRegularExpression("^/f/doc--\\d{8}\\.jpg$")
                    .match(newPageName(noCounter, "/f/", "jpg", 5, now, exists))
                    .hasMatch());

    const QString random = randomName("/f/", "", "tif", exists);
    EXPECT_TRUE(QRegularExpression("^/f/\\d{8}\\.tif$").match(random).hasMatch()) << random.toStdString();
    const QString prefixed = randomName("/f/", "doc-", "jpg", exists);
    EXPECT_TRUE(QRegularExpression("^/f/doc--\\d{8}\\.jpg$").match(prefixed).hasMatch());
}

TEST(PageNames, PartsThatLeaveTheFolderOrLookLikeAnOptionAreRefused) {
    for (const char* bad : {"../x", "a/b", "..", "yyyy/MM", "-", "-rf", "--x"})
        EXPECT_FALSE(isSafeNamePart(QString::fromUtf8(bad))) << bad;
    for (const char* good : {"scan", "yyyy.MM.dd", "扫描", "", "a-b", "yyyy-MM-dd"})
        EXPECT_TRUE(isSafeNamePart(QString::fromUtf8(good))) << good;
    // A date whose text begins with a hyphen is left out of the pattern.
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The quoted hyphen makes the date "-2026", which would put a hyphen first in the name, so
    // just the time part remains.
    EXPECT_EQ(pattern("", "'-'yyyy", true, true, now), "050607-");
}

TEST(UserLogLine, NameIsCleanedAndTextBounded) {
    qputenv("LOGNAME", "me\n\tx");
    EXPECT_EQ(UserLog::formatEvent(UserLog::kStoredPage, "/p/a.jpg"),
              QByteArray("        用户名:mex       扫描件：/p/a.jpg"));
    qputenv("LOGNAME", "averyverylongname");
    EXPECT_EQ(UserLog::formatEvent(UserLog::kOpenScanner, "M"),
              QByteArray("        用户名:averyverylongname打开扫描仪：M"));
    // A long subject of three-byte characters is cut to 1023 bytes at a character bound.
    const QByteArray line = UserLog::formatEvent(UserLog::kStoredPage, QString(2000, QChar(0x6587)));
    // Three-byte characters mean that a cut at a character bound gives up at most two bytes, hence
    // 1021 to 1023. Half a character would decode to a replacement character and fail the round
    // trip below.
    EXPECT_LE(line.size(), 1023);
    EXPECT_GE(line.size(), 1021);
    EXPECT_EQ(QString::fromUtf8(line).toUtf8(), line);
    qunsetenv("LOGNAME");
}

}  // namespace

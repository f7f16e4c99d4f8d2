/*
 * Chooses the type word, name and list position of a new page. newPageName joins prefix, date and
 * time through pattern, then tries counter or random names until the caller's exists callback
 * reports one free. place reads the page table and supplies position, mark and a starting counter,
 * which newPageName can take, so the table has to be read before the new row goes in.
 */
#include "PageNaming.h"

#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "PageDatabase.h"

namespace PageNaming {

QString fileTypeWord(int index, bool embedded) {
    static const char* const normal[] = {"jpg", "tiff", "pdf", "ofd", "双层ofd"};
    if (index == 4) return QStringLiteral("双层ofd");
    if (embedded) return index >= 0 && index < 4 ? QStringLiteral("ofd") : QStringLiteral("双层ofd");
    return index >= 0 && index < 4 ? QString::fromUtf8(normal[index]) : QStringLiteral("jpg");
}

QString storedTypeWord(const QString& fileType) {
    if (fileType == QLatin1String("pdf") || fileType == QLatin1String("ofd")) return QStringLiteral("jpg");
    if (fileType == QStringLiteral("双层ofd")) return QStringLiteral("tif");
    return fileType;
}

bool isSafeNamePart(const QString& part) {
    return !part.startsWith(QLatin1Char('-')) && !part.contains(QLatin1Char('/')) &&
           !part.contains(QLatin1String("..")) && !part.contains(QChar(0));
}

QString pattern(const QString& prefix, const QString& dateFormat, bool dateOn, bool timeOn,
                const QDateTime& now) {
    QString p;
    if (!prefix.isEmpty()) p += prefix + QLatin1Char('-');
    if (dateOn) {
        const QString date = now.date().toString(dateFormat);
        // A format such as yyyy/MM/dd puts slashes into the date, which would point into other
        // folders; the name then goes on without a date.
        if (isSafeNamePart(date)) p += date + QLatin1Char('-');
    }
    if (timeOn) p += now.time().toString(QStringLiteral("hhmmss")) + QLatin1Char('-');
    return p;
}

// Reseeds the process-wide generator on each call. Within one second only a different seed gives
// different digits, which is why randomName passes its retry number.
QString Rnd8(int seed) {
    std::srand(static_cast<unsigned>(seed + static_cast<int>(std::time(nullptr))));
    QString digits;
    for (int i = 0; i < 8; ++i) digits += QChar(QLatin1Char(static_cast<char>('0' + std::rand() % 10)));
    return digits;
}

bool fileExists(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

QString randomName(const QString& folder, const QString& pat, const QString& type, const Exists& exists) {
    for (int k = 0;; ++k) {
        // The hyphen only follows a pattern, so that the name never begins with one.
        QString candidate = folder + pat + (pat.isEmpty() ? QString() : QStringLiteral("-")) + Rnd8(k) +
                            QLatin1Char('.') + type;
        if (!exists(candidate)) return candidate;
    }
}

// `digits` is a least width: with 4, counter 7 gives "0007" and 12345 stays whole.
QString counterName(const QString& folder, const QString& pat, int counter, int digits, const QString& type) {
    return folder + pat + QStringLiteral("%1").arg(counter, digits, 10, QLatin1Char('0')) + QLatin1Char('.') +
           type;
}

QString newPageName(const NameRule& rule, const QString& folder, const QString& type, int counter,
                    const QDateTime& now, const Exists& exists) {
    const QString pat = pattern(rule.prefix, rule.dateFormat, rule.dateOn, rule.timeOn, now);
    if (rule.digits < 1) return randomName(folder, pat, type, exists);
    // The counter moves on past names in use; the name never gets a sub-number.
    for (int c = std::max(counter, 1);; ++c) {
        // With 0003 and 0004 taken, a counter of 3 ends at 0005.
        const QString name = counterName(folder, pat, c, rule.digits, type);
        if (!exists(name)) return name;
    }
}

Placement place(int mode, PageDatabase& db, int& currentIndex) {
    Placement pl;
    if (mode == APPEND) {
        // An empty table leaves position, mark and counter at 1.
        if (auto last = db.lastRow()) {
            pl.position = last->id + 1;
            pl.mark = last->mark + 1;
        }
        pl.counter = pl.position;
        return pl;
    }
    // An inserted page is named like an appended one: the next counter after the pages there are,
    // so that no name of the list gets a sub-number of another page's name.
    if (auto last = db.lastRow()) pl.counter = last->id + 1;
    // Stepping first makes index 3 look up row 4, whose id and mark the new page takes, right
    // behind row 3.
    if (mode == INSERT_AFTER) ++currentIndex;
    if (auto row = db.rowAt(currentIndex)) {
        if (mode == INSERT_BEFORE) {
            // With index 3 the new page takes position 3 and the index goes to 4, where the old
            // row 3 stands once insertscan has renumbered.
            pl.position = currentIndex;
            ++currentIndex;
        } else {
            pl.position = row->id;
        }
        pl.mark = row->mark;
    }
    return pl;
}

}  // namespace PageNaming

// File-type words, page names and the position of a new page in the page list.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class PageDatabase;

enum SCANMODE { INSERT_BEFORE = 0, INSERT_AFTER = 1, APPEND = 2 };

namespace PageNaming {

// File-type index of the settings → output word ("jpg", "tiff", "pdf", "ofd", "双层ofd").
QString fileTypeWord(int index, bool embedded);
// Output word → the type stored in the table and used as extension ("jpg", "tif", "tiff").
QString storedTypeWord(const QString& fileType);

// A prefix or date is refused when it could leave the page folder or begin the name with "-",
// which programs take for an option.
bool isSafeNamePart(const QString& part);

// Prefix, date and time parts of a page name, each followed by "-".
QString pattern(const QString& prefix, const QString& dateFormat, bool dateOn, bool timeOn,
                const QDateTime& now);

// Eight decimal digits from the C generator seeded with seed + the current time.
QString Rnd8(int seed);

using Exists = std::function<bool(const QString&)>;
bool fileExists(const QString& path);

// folder + pattern + "-" (after a non-empty pattern) + eight random digits + "." + type, the first
// that does not exist.
QString randomName(const QString& folder, const QString& pat, const QString& type, const Exists& exists);
// folder + pattern + counter zero-padded to digits + "." + type.
QString counterName(const QString& folder, const QString& pat, int counter, int digits, const QString& type);

// The naming settings of new pages.
struct NameRule {
    QString prefix;
    QString dateFormat;
    bool dateOn = false;
    bool timeOn = false;
    int digits = 0;  // below 1: eight random digits instead of a counter
};
// A new page's name under the rule: the counter, or the first one above it whose name is free.
QString newPageName(const NameRule& rule, const QString& folder, const QString& type, int counter,
                    const QDateTime& now, const Exists& exists);

struct Placement {
    int position = 1;  // list position p
    int mark = 1;      // page number n
    int counter = 1;   // counter value of the name: the page count with the new page
};
// Position and page number of the next page, from the table, advancing currentIndex as the modes do.
Placement place(int mode, PageDatabase& db, int& currentIndex);

}  // namespace PageNaming

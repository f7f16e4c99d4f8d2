/*
 * Sends libtiff's warnings and errors to the user log in place of the library's own handlers. Both
 * callbacks format their message in toUserLog, which logs each distinct line once per run, so a
 * repeated warning doesn't fill the log.
 */
#include "LibraryMessages.h"

#include <tiffio.h>

#include <QMutex>
#include <QSet>
#include <QString>
#include <cstdarg>
#include <cstdio>

#include "UserLog.h"

namespace LibraryMessages {

namespace {

void toUserLog(const char* kind, const char* module, const char* format, va_list args) {
    // Longer messages are cut to 511 bytes and the terminator.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    const QString line = QStringLiteral("libtiff %1 %2: %3")
                             .arg(QLatin1String(kind), QString::fromUtf8(module ? module : "-"),
                                  QString::fromUtf8(text));
    static QMutex lock;
    static QSet<QString> seen;
    {
        // Guards only the set; the log is written after the lock is released.
        QMutexLocker held(&lock);
        if (seen.contains(line)) return;
        seen.insert(line);
    }
    UserLog::append(kDebugEvent, line);
}

void onWarning(const char* module, const char* format, va_list args) {
    toUserLog("warning", module, format, args);
}

void onError(const char* module, const char* format, va_list args) {
    toUserLog("error", module, format, args);
}

}  // namespace

void install() {
    TIFFSetWarningHandler(onWarning);
    TIFFSetErrorHandler(onError);
}

}  // namespace LibraryMessages

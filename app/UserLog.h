// The user log: one line per event, local time first.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

namespace UserLog {

// The text after the time stamp: "        用户名:" + LOGNAME in ten columns + event + subject, with
// control characters of LOGNAME removed and the text bounded to 1023 bytes.
QByteArray formatEvent(const char* event, const QString& subject);

// Appends the time stamp, the event text and a newline; skipped when the file can't be opened.
void append(const char* event, const QString& subject);

// Held by every writer of the log file and by whoever reads or removes it.
QMutex& fileLock();

// Events.
inline constexpr const char* kOpenScanner = "打开扫描仪：";
inline constexpr const char* kStoredPage = "扫描件：";

}  // namespace UserLog

// The computer's description on the information tab, and the user log export.
#pragma once

#include <QString>

namespace SystemInfo {

// "系统信息：" + the kernel's version text + "\n".
QString osInfo(const QString& versionFile = QStringLiteral("/proc/version"));
// "CPU信息：" + what follows "model name" on each such line + "\n".
QString cpuInfo(const QString& cpuFile = QStringLiteral("/proc/cpuinfo"));
// "内存容量：" and "剩余内存：" lines with the kernel's own values.
QString memoryInfo(const QString& memFile = QStringLiteral("/proc/meminfo"));
QString text();

// Copies the lines of source into target, last line first, each ended by "\n". The bytes of source
// that were copied, or -1 when a file could not be opened.
qint64 exportLog(const QString& source, const QString& target);
// The same on the user log, under the log's lock.
qint64 exportUserLog(const QString& target);
// Removes the first bytes of the user log that an export took; lines written since stay.
void dropExportedUserLog(qint64 bytes);

}  // namespace SystemInfo

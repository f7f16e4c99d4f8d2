/*
 * Builds the computer's description from the kernel's text files and exports the user log with the
 * newest line first. A reader whose file can't be opened returns its bare label or empty text, so
 * text() can join the parts without checks. Export and removal are separate steps: exportUserLog()
 * returns how many bytes of the log it took, and dropExportedUserLog() cuts that many off the
 * front.
 */
#include "SystemInfo.h"

#include <QFile>
#include <QList>
#include <QMutexLocker>
#include <QStringList>

#include "AppPaths.h"
#include "NewFile.h"
#include "UserLog.h"

namespace SystemInfo {

QString osInfo(const QString& versionFile) {
    QFile f(versionFile);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("系统信息：\n");
    return QStringLiteral("系统信息：") + QString::fromUtf8(f.readAll()) + QLatin1Char('\n');
}

QString cpuInfo(const QString& cpuFile) {
    QString out = QStringLiteral("CPU信息：");
    QFile f(cpuFile);
    if (!f.open(QIODevice::ReadOnly)) return out;
    // Each processor repeats its model: each model once, in full, in the order of the file.
    QStringList models;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        // Cutting at the first colon keeps later colons inside the model text; trimming drops the
        // tab before it.
        const int colon = raw.indexOf(':');
        if (colon < 0 || raw.left(colon).trimmed() != "model name") continue;
        const QString model = QString::fromUtf8(raw.mid(colon + 1).trimmed());
        if (!model.isEmpty() && !models.contains(model)) models << model;
    }
    return out + models.join(QStringLiteral("; ")) + QLatin1Char('\n');
}

QString memoryInfo(const QString& memFile) {
    QString out;
    QFile f(memFile);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        // The offsets 9 and 8 used below are the lengths of "MemTotal:" and "MemFree:"; the unit
        // behind the number is kept.
        const int total = line.indexOf("MemTotal:");
        const int free = line.indexOf("MemFree:");
        if (total >= 0)
            out += QStringLiteral("内存容量：") + QString::fromUtf8(line.mid(total + 9)) + QLatin1Char('\n');
        else if (free >= 0)
            out += QStringLiteral("剩余内存：") + QString::fromUtf8(line.mid(free + 8)) + QLatin1Char('\n');
    }
    return out;
}

QString text() {
    return osInfo() + cpuInfo() + memoryInfo();
}

qint64 exportLog(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return -1;
    const QByteArray all = in.readAll();
    QList<QByteArray> lines = all.split('\n');
    // A closing "\n" leaves an empty piece that is no line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    QByteArray out;
    out.reserve(all.size() + 1);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) out += *it + '\n';
    const QByteArray name = QFile::encodeName(target);
    // The size returned is that of the source, not of the output: "a\nb" is 3 bytes but is written
    // as 4, and the count is later used to cut the source.
    return NewFile::replace(name.constData(), out.constData(), static_cast<size_t>(out.size())) ? all.size()
                                                                                                : -1;
}

qint64 exportUserLog(const QString& target) {
    QMutexLocker locked(&UserLog::fileLock());
    return exportLog(AppPaths::userLogFile(), target);
}

void dropExportedUserLog(qint64 bytes) {
    // The lock was free between export and removal, so the log may have grown; whatever follows
    // the copied bytes is written back.
    QMutexLocker locked(&UserLog::fileLock());
    QFile log(AppPaths::userLogFile());
    if (!log.open(QIODevice::ReadOnly)) return;
    const QByteArray rest = log.readAll().mid(static_cast<int>(bytes));
    log.close();
    if (rest.isEmpty()) {
        log.remove();
        return;
    }
    const QByteArray name = QFile::encodeName(log.fileName());
    NewFile::replace(name.constData(), rest.constData(), static_cast<size_t>(rest.size()));
}

}  // namespace SystemInfo

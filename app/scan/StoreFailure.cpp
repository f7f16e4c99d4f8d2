/*
 * Puts an errno into words for the user and foretells the errno a write into a folder would meet,
 * from its permissions, its mount flags and its free space.
 */
#include "StoreFailure.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

QString storeFailureCause(int err, const QString& place) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("磁盘空间已满（%1）").arg(place);
        case EROFS:
            return QStringLiteral("磁盘为只读（%1）").arg(place);
        case EACCES:
        case EPERM:
            return QStringLiteral("没有写入权限（%1）").arg(place);
        case EINVAL:
            return QStringLiteral("图像格式无法保存（%1）").arg(place);
        default:
            return QStringLiteral("%1（%2）").arg(QString::fromLocal8Bit(std::strerror(err)), place);
    }
}

QString pageStoreFailureText(int err, const QString& place) {
    return QStringLiteral("图像保存失败：%1，扫描已停止").arg(storeFailureCause(err, place));
}

int folderWriteErrno(const QString& folder, qint64 needed) {
    const QByteArray name = QFile::encodeName(folder);
    if (::access(name.constData(), W_OK | X_OK) != 0) return errno;
    struct statvfs fs {};
    // A file system that cannot be asked counts as writable; the write itself will tell.
    if (::statvfs(name.constData(), &fs) != 0) return 0;
    if (fs.f_flag & ST_RDONLY) return EROFS;
    // Space open to unprivileged users: 1000 blocks of 4096 bytes give 4096000, so a `needed` of
    // 5000000 yields ENOSPC.
    const auto available = static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
    return available < needed ? ENOSPC : 0;
}

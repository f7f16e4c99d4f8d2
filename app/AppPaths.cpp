/*
 * Works out where the application keeps its settings, log and pages, and refuses data folders that
 * are links into someone else's folder. Paths are put together anew on each call from the
 * environment, the build's constants and two strings in this file, of which configOverride wins
 * when it is not empty. chooseConfigDir may replace either string, so a path taken from configDir
 * before that call can differ from one taken later.
 */
#include "AppPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "AppConfig.h"

namespace {
QString configOverride;
QString builtInConfig = QStringLiteral(ORLIX_APP_CONFIG_DIR);

// Tries mkdir first and looks at the path only when that fails, so a folder that already exists
// counts as success whatever its mode. Only the last level is created; a missing parent makes it
// fail.
bool makeDir(const QString& path, mode_t mode) {
    const QByteArray dir = QFile::encodeName(path);
    if (::mkdir(dir.constData(), mode) == 0) return true;
    struct stat st {};
    return ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writableDir(const QString& path) {
    return QDir().mkpath(path) && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}
}  // namespace

namespace AppPaths {

QString configDir() {
    return configOverride.isEmpty() ? builtInConfig : configOverride;
}

QString userLogFile() {
    return configDir() + QStringLiteral("/USR_LOG.txt");
}

QString baseDir() {
    return qEnvironmentVariable("HOME") + QStringLiteral("/scan-image");
}

QString databaseFile() {
    return baseDir() + QStringLiteral("/scanimage.db");
}

QString resolveDataPath(const QString& stored) {
    if (stored.isEmpty() || QDir::isAbsolutePath(stored)) return stored;
    const QString base = QDir::cleanPath(baseDir());
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + stored);
    // With HOME=/home/u, "a/../b" cleans to /home/u/scan-image/b and passes, while "../x" cleans
    // to /home/u/x and gives an empty result. The "/" in the prefix stops "../scan-image2" from
    // counting as inside.
    if (joined != base && !joined.startsWith(base + QLatin1Char('/'))) return {};
    return baseDir() + QLatin1Char('/') + stored;
}

bool foreignLink(const QString& folder) {
    // lstat on "link/" would follow the link and report its target, so the trailing slashes go
    // first; a lone "/" stays.
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    return ::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid();
}

bool ensureBaseDir() {
    return !foreignLink(baseDir()) && makeDir(baseDir(), 0700) && !foreignLink(baseDir());
}

QString linkedDataFolder(const QString& scanFolder) {
    if (foreignLink(baseDir())) return baseDir();
    return foreignLink(scanFolder) ? scanFolder : QString();
}

QString foreignLinkText(const QString& folder) {
    return QStringLiteral("文件夹 %1 是指向其他用户文件夹的链接，不会写入，扫描已停止").arg(folder);
}

QString helpDocument() {
    return QStringLiteral(ORLIX_HELP_DOCUMENT);
}

QString userConfigDir() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!base.startsWith(QLatin1Char('/'))) base = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
    return base + QStringLiteral("/OrlixScan");
}

QString chooseConfigDir() {
    const QString wanted = configDir();
    if (writableDir(wanted)) return {};
    const QString own = userConfigDir();
    // The parents get the default mode; only the last folder is left for makeDir to create with
    // 0700.
    QDir().mkpath(QFileInfo(own).absolutePath());
    makeDir(own, 0700);
    if (configOverride.isEmpty())
        builtInConfig = own;
    else
        configOverride = own;
    return wanted;
}

void setConfigDirForTest(const QString& dir) {
    configOverride = dir;
    if (dir.isEmpty()) builtInConfig = QStringLiteral(ORLIX_APP_CONFIG_DIR);
}

}  // namespace AppPaths

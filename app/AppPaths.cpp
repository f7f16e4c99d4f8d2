#include "AppPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "AppConfig.h"

namespace {
QString configOverride;
QString builtInConfig = QStringLiteral(ORLIX_APP_CONFIG_DIR);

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
    return baseDir() + QLatin1Char('/') + stored;
}

bool ensureBaseDir() {
    return makeDir(baseDir(), 0700);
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

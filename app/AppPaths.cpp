#include "AppPaths.h"

#include <sys/stat.h>

#include <QDir>

#include "AppConfig.h"

namespace {
QString configOverride;
}

namespace AppPaths {

QString configDir() {
    return configOverride.isEmpty() ? QStringLiteral(ORLIX_APP_CONFIG_DIR) : configOverride;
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

bool ensureBaseDir() {
    const QByteArray dir = QFile::encodeName(baseDir());
    if (::mkdir(dir.constData(), 0700) == 0) return true;
    struct stat st {};
    return ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void setConfigDirForTest(const QString& dir) {
    configOverride = dir;
}

}  // namespace AppPaths

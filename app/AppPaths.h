// Fixed folders of the application; the defaults come from the build configuration.
#pragma once

#include <QString>

namespace AppPaths {

// Folder of the per-model settings files and of the user log.
QString configDir();
// The user log file in the configuration folder.
QString userLogFile();
// HOME + "/scan-image" and the page database in it.
QString baseDir();
QString databaseFile();
// Creates the per-user data folder (mode 0700) when missing; true when it exists afterwards.
bool ensureBaseDir();

// Test seam: points the configuration folder elsewhere (empty restores the built-in one).
void setConfigDirForTest(const QString& dir);

}  // namespace AppPaths

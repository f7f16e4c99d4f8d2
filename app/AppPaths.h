// Fixed folders of the application; the defaults come from the build configuration.
#pragma once

#include <QString>

namespace AppPaths {

// Folder of the per-model settings files and of the user log: the built-in one, or the user's own
// folder once chooseConfigDir found the built-in one not writable.
QString configDir();
// The user log file in the configuration folder.
QString userLogFile();
// HOME + "/scan-image" and the page database in it.
QString baseDir();
QString databaseFile();
// A folder named in a settings file: an absolute one as it stands, a relative one below the data
// folder (never the working folder).
QString resolveDataPath(const QString& stored);
// Creates the per-user data folder (mode 0700) when missing; true when it exists afterwards.
bool ensureBaseDir();
// The help document the build names.
QString helpDocument();

// The built-in configuration folder, created when missing; when it can't be written the user's own
// folder (XDG_CONFIG_HOME or HOME/.config, then "OrlixScan", mode 0700) takes its place. Returns the
// built-in folder's path when it was replaced, else an empty string.
QString chooseConfigDir();
// The user's own configuration folder.
QString userConfigDir();

// Test seam: points the configuration folder elsewhere (empty restores the built-in one).
void setConfigDirForTest(const QString& dir);

}  // namespace AppPaths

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
// folder (never the working folder); empty for a relative one whose ".." leave the data folder.
QString resolveDataPath(const QString& stored);
// True when `folder` is a link to a folder the user does not own (or to no folder): pages are not
// written through it.
bool foreignLink(const QString& folder);
// Creates the per-user data folder (mode 0700) when missing; true when it exists afterwards and is no
// link to another user's folder.
bool ensureBaseDir();
// The data folder or `scanFolder` when it is such a link, else empty.
QString linkedDataFolder(const QString& scanFolder);
// The words that stop a batch whose data or scan folder is such a link.
QString foreignLinkText(const QString& folder);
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

// The edit cache of the shown page: cache file names, the undo and redo histories and the commit of
// the shown file onto the page file.
#pragma once

#include <FreeImage.h>

#include <QString>
#include <QStringList>

// Oldest entry first; the redo list's last entry is the shown file while it is not empty.
extern QStringList undolist;
extern QStringList redolist;

// A cache file name: head, the step number with at least `digits` digits, tail.
struct CachePattern {
    QString head, tail;
    int digits = 0;
    bool valid() const { return !tail.isEmpty(); }
};

// $HOME/orlix_cache.
QString cacheFolder();
// Rebuilds dsk_cache ($HOME/orlix_cache), creates the folder 0700 when missing and returns the
// cache name pattern for the format; invalid for a format without a cache extension.
CachePattern GetCacheFormat(FREE_IMAGE_FORMAT format);
// The first cache name for the format whose file does not exist; empty for an invalid pattern.
QString nextCacheName(FREE_IMAGE_FORMAT format);
// The format of an image file, from its name.
FREE_IMAGE_FORMAT formatOfName(const QString& path);

// Records a step from `from` to the written file `to`.
void recordStep(const QString& from, const QString& to);
// One step back or forward; the name of the file to show, empty when nothing moved.
QString dsk_Undo();
QString dsk_Redo();
void clearHistory();

// Removes a file, a link (never followed) or a whole folder tree; -1 when the path cannot be examined.
int remove_dir(const char* path);
// Moves `from` onto `to`: a rename, or a copy through a temporary file beside `to` and a rename
// where the two lie on different file systems. false leaves `to` as it was.
bool moveOver(const QString& from, const QString& to);

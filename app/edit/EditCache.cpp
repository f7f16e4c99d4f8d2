/*
 * Keeps the undo and redo histories as lists of file names and picks the names for new steps. A
 * writer takes a free name from nextCacheName, writes the file and then calls recordStep, which
 * makes that file the redo list's last entry. dsk_Undo and dsk_Redo only move names between the
 * lists and touch no file. remove_dir and moveOver change the disk but not the lists, so a listed
 * name can outlive its file.
 */
#include "EditCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Globals.h"

QStringList undolist;
QStringList redolist;

QString cacheFolder() {
    return QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/orlix_cache");
}

CachePattern GetCacheFormat(FREE_IMAGE_FORMAT format) {
    const QByteArray folder = QFile::encodeName(cacheFolder());
    qstrncpy(dsk_cache, folder.constData(), sizeof dsk_cache);
    struct stat st;
    if (::stat(folder.constData(), &st) != 0) ::mkdir(folder.constData(), 0700);
    const char* ext = format == FIF_JPEG   ? ".jpg"
                      : format == FIF_BMP  ? ".bmp"
                      : format == FIF_TIFF ? ".tiff"
                                           : nullptr;
    // The run of # sets the number's width and the rest is dropped: "ab##c" gives head "ab" and
    // two digits.
    const int hash = cacheformat.indexOf(QLatin1Char('#'));
    if (!ext || hash < 0) return {};
    CachePattern p;
    p.head = QFile::decodeName(folder) + QLatin1Char('/') + cacheformat.left(hash);
    while (hash + p.digits < cacheformat.size() && cacheformat[hash + p.digits] == QLatin1Char('#'))
        ++p.digits;
    p.tail = QLatin1String(ext);
    return p;
}

QString nextCacheName(FREE_IMAGE_FORMAT format) {
    const CachePattern p = GetCacheFormat(format);
    if (!p.valid()) return {};
    for (qint64 n = 0;; ++n) {
        const QString name = p.head + QStringLiteral("%1").arg(n, p.digits, 10, QLatin1Char('0')) + p.tail;
        struct stat st;
        // lstat counts a dangling link as taken. The search starts at 0 on each call, so gaps are
        // filled first.
        if (::lstat(QFile::encodeName(name).constData(), &st) != 0) return name;
    }
}

FREE_IMAGE_FORMAT formatOfName(const QString& path) {
    return FreeImage_GetFIFFromFilename(QFile::encodeName(path).constData());
}

void recordStep(const QString& from, const QString& to) {
    undolist << from;
    // A new step drops the undone ones. After A to B and B to C the lists are [A, B] and [C]; an
    // undo makes them [A] and [C, B] and shows B.
    redolist.clear();
    redolist << to;
}

QString dsk_Undo() {
    if (undolist.isEmpty()) return {};
    const QString name = undolist.last();
    redolist << name;
    undolist.removeAll(name);
    return name;
}

QString dsk_Redo() {
    // The last entry is the file on show, so a redo needs one more beneath it: [C, B] becomes [C]
    // and C is shown.
    if (redolist.size() < 2) return {};
    const QString last = redolist.last();
    undolist << last;
    redolist.removeAll(last);
    return redolist.isEmpty() ? QString() : redolist.last();
}

void clearHistory() {
    undolist.clear();
    redolist.clear();
}

int remove_dir(const char* path) {
    struct stat st;
    if (::lstat(path, &st) != 0) {
        if (errno == ENOENT) return 0;
        std::perror("get directory stat error");
        return -1;
    }
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        ::unlink(path);
    } else if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(path)) {
            while (const dirent* e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                const QByteArray child = QByteArray(path) + '/' + e->d_name;
                remove_dir(child.constData());
            }
            ::closedir(dir);
        }
        ::rmdir(path);
    } else {
        std::perror("unknow file type!");
    }
    return 0;
}

bool moveOver(const QString& from, const QString& to) {
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    if (::rename(src.constData(), dst.constData()) == 0) return true;
    if (errno != EXDEV) return false;
    const QString temp = to + QStringLiteral(".commit");
    // QFile::copy refuses an existing target, so a leftover temporary file would block the copy.
    QFile::remove(temp);
    if (!QFile::copy(from, temp)) {
        QFile::remove(temp);
        return false;
    }
    if (::rename(QFile::encodeName(temp).constData(), dst.constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    QFile::remove(from);
    return true;
}

/*
 * Sorts the listed pages whose files are missing into gone and away, once the traces of
 * interrupted writes are dealt with. The passes depend on their order: temporary files are first
 * renamed to the pages they belong to, the remaining ones are deleted, and only then is each
 * folder judged by the pages found in it.
 */
#include "KeptPages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <set>

#include "CSaveImage.h"

namespace {

QString folderOf(const QString& file) {
    return QFileInfo(file).absolutePath();
}

// Temporary files of pages and documents left by a kill; nothing else in the folder is touched.
void removeLeftovers(const QString& folder) {
    const QStringList kinds = {"*.jpg.part", "*.tif.part", "*.tiff.part", "*.pdf.part", "*.ofd.part"};
    QDir dir(folder);
    if (!dir.exists()) return;
    for (const QString& name : dir.entryList(kinds, QDir::Files | QDir::Hidden)) dir.remove(name);
}

}  // namespace

KeptPages sortKeptPages(const std::vector<PageRow>& rows, const QString& scanFolder) {
    std::set<QString> folders;
    for (const PageRow& row : rows) {
        const QString part = CSaveImage::partName(row.filename);
        // Must come before removeLeftovers, which would delete the only copy of such a page. An
        // existing page file is never replaced.
        if (!QFileInfo::exists(row.filename) && QFileInfo::exists(part)) QFile::rename(part, row.filename);
        folders.insert(folderOf(row.filename));
    }
    if (!scanFolder.isEmpty()) folders.insert(QDir::cleanPath(scanFolder));
    for (const QString& folder : folders) removeLeftovers(folder);

    // A folder is there when it exists and holds at least one of its pages.
    std::map<QString, bool> there;
    for (const PageRow& row : rows) {
        // A new map entry starts as false, and one existing page is enough to turn it true.
        bool& seen = there[folderOf(row.filename)];
        seen = seen || QFileInfo::exists(row.filename);
    }
    KeptPages kept;
    for (const PageRow& row : rows) {
        if (QFileInfo::exists(row.filename)) continue;
        const QString folder = folderOf(row.filename);
        // If a folder lists two pages and one exists, the other is gone; if neither exists, both
        // are away.
        if (there[folder]) {
            kept.gone.push_back(row.id);
            continue;
        }
        kept.away.push_back(row.id);
        if (!kept.awayFolders.contains(folder)) kept.awayFolders << folder;
    }
    return kept;
}

QString awayPagesText(int pages, const QStringList& folders) {
    return QStringLiteral(
               "页面文件夹 %1 不在（磁盘可能尚未挂载），其中 %2 页暂时无法显示；这些页面已保留，"
               "文件夹恢复后即可重新显示")
        .arg(folders.join(QStringLiteral("、")))
        .arg(pages);
}

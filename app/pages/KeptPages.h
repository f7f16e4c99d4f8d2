// The pages kept in the page table from an earlier run, sorted at start-up by what their files show:
// a page file a kill left under its temporary name is finished, and a folder that is not there (a
// disk not mounted yet) keeps its rows, unlike a file deleted from a folder that is there.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "PageDatabase.h"

struct KeptPages {
    std::vector<int> gone;    // ids whose file was deleted from a folder that is there
    std::vector<int> away;    // ids whose folder is missing or holds none of its pages
    QStringList awayFolders;  // those folders, in the order of their first page
};

// Renames each row's leftover temporary file to the row's name when the file itself is missing,
// removes temporary page and document files no row can take in the rows' folders and in
// `scanFolder`, then sorts the rows.
KeptPages sortKeptPages(const std::vector<PageRow>& rows, const QString& scanFolder);
// The message for the pages of folders that are not there.
QString awayPagesText(int pages, const QStringList& folders);

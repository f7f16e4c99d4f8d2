// The batch documents of the scanning thread: at the end of a "pdf" or "ofd" batch its pages (rows
// above the batch start) become one document in the scan folder, or at the command-line path in
// embedded mode.
#include <QDateTime>
#include <QFileInfo>
#include <vector>

#include "AppPaths.h"
#include "CScan.h"
#include "DocumentJob.h"
#include "ExportNaming.h"
#include "Globals.h"
#include "PageDatabase.h"
#include "PageNaming.h"

void CScan::writeBatchDocument(PageDatabase& db, int start, const QString& folder) {
    const bool pdf = m_fileType == QLatin1String("pdf");
    if (!pdf && m_fileType != QLatin1String("ofd")) return;
    emit progress_convert_show(true, m_pageCount);
    emit progress_convert_opt(tr("准备中…"));
    const int end = pdf ? SaveImageFileAsPdf1(db, start, folder) : SaveImageFileAsofd(db, start, folder);
    // The main window tells where the document went; after an OFD it offers to delete the pages.
    emit progress_convert_show(false, end);
}

int CScan::SaveImageFileAsPdf1(PageDatabase& db, int start, const QString& folder) {
    return batchDocument(true, db, start, folder);
}

int CScan::SaveImageFileAsofd(PageDatabase& db, int start, const QString& folder) {
    return batchDocument(false, db, start, folder);
}

int CScan::batchDocument(bool pdf, PageDatabase& db, int start, const QString& folder) {
    // A cancel pressed before this document belongs to no job.
    m_convertCancel = false;
    // Named by the naming settings of the batch's pages, with the first free counter.
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    const QString path =
        !pdf && embeddedMode()
            ? ofdpath
            : PageNaming::newPageName(m_nameRule, dir, pdf ? QStringLiteral("pdf") : QStringLiteral("ofd"), 1,
                                      QDateTime::currentDateTime(), PageNaming::fileExists);
    emit batch_document(path, start);
    emit progress_convert_opt(tr("正在合成 %1").arg(ExportNaming::lastPart(path)));

    std::vector<JobPage> pages;
    const int count = m_pageCount;
    for (const PageRow& row : db.allRows()) {
        if (row.id <= start) continue;
        const int index = row.id - start;
        pages.push_back(
            {row.filename, row.filename.mid(row.path.size()), index, count - index, row.resolution});
    }
    JobProgress progress;
    progress.before = [this](const JobPage& p) {
        emit progress_convert_index(p.index);
        emit progress_convert_imagename(p.name);
    };
    progress.after = [this](const JobPage&, int, int remain) { emit progress_convert_remaintime(remain); };
    std::unique_ptr<DocumentSink> sink =
        pdf ? makePdfSink(true) : makeOfdSink(OfdPlacement::Batch, 0, AppPaths::configDir());
    const JobEnd end = runDocumentJob(*sink, path, pages, m_convertCancel, progress);
    m_convertCancel = false;
    return documentEndCode(end);
}

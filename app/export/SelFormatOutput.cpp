/*
 * Runs page jobs on a thread of its own, one at a time: it either rotates page files in place or
 * writes the pages into one OFD, TIFF or PDF document. Setters store the request under the mutex
 * of exportJob, and run() waits there, copies the request into a Job and works on that copy.
 * Progress and the end code leave as signals, with progress_convert_show(true) opening each job
 * and progress_convert_show(false) closing it.
 */
#include "SelFormatOutput.h"

#include <FreeImage.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QMutexLocker>
#include <memory>
#include <vector>

#include "AppPaths.h"
#include "DSOcrEngine.h"
#include "DocumentJob.h"
#include "ExportNaming.h"
#include "Globals.h"
#include "NewFile.h"
#include "OcrTextLayer.h"
#include "PageDatabase.h"
#include "PageEdits.h"
#include "PageLoader.h"

namespace {

// Between the pages of a rotate job, so that the thumbnails can follow.
constexpr unsigned long kRotatePauseMicros = 1500;

}  // namespace

// Replaces the file only after the turned page has been written completely, so a failure at any
// step returns false and leaves the old page in place.
bool rotatePageFile(const QString& path, int degrees) {
    const QByteArray file = QFile::encodeName(path);
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(file.constData(), 0);
    // The content decides the format; the file name is asked only if the content is not
    // recognised.
    if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(file.constData());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif)) return false;
    BitmapPtr src(loadPageBitmap(file.constData(), fif, 0));
    if (!src) return false;
    BitmapPtr turned = PageEdits::rotate(src.get(), degrees);
    if (!turned) return false;
    // The temporary file lies beside the page, since rename() replaces a file in one step only
    // within one file system. The process id keeps two processes from sharing the name.
    const QByteArray temp = file + ".rotate-" + QByteArray::number(static_cast<qint64>(::getpid()));
    if (!NewFile::saveBitmap(fif, turned.get(), temp.constData(), 0)) return false;
    if (::rename(temp.constData(), file.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

SelFormatOutput::SelFormatOutput(QObject* parent) : QThread(parent), m_ofdConfigDir(AppPaths::configDir()) {}

SelFormatOutput::~SelFormatOutput() {
    stop();
    quit();
    // stop() does not itself cancel a document, so this can block until the current job has ended.
    wait();
}

// Holds the name of the last document whose path was built; a job that ends before that leaves the
// earlier name.
QString SelFormatOutput::getNameOnly() const {
    QMutexLocker lock(&exportJob.mutex());
    return m_outputName;
}

// Applies to one job: run() clears the flag when it picks the request up, and the next job writes
// a document unless this is called again.
void SelFormatOutput::setRotate(int degrees) {
    QMutexLocker lock(&exportJob.mutex());
    m_angle = degrees;
    m_rotate = true;
}

void SelFormatOutput::setFilename(const QString& base) {
    QMutexLocker lock(&exportJob.mutex());
    m_base = base;
}

void SelFormatOutput::setStyle(int style) {
    QMutexLocker lock(&exportJob.mutex());
    m_style = style;
}

void SelFormatOutput::setDoubleLayerOFD(bool on) {
    QMutexLocker lock(&exportJob.mutex());
    m_doubleLayer = on;
}

void SelFormatOutput::setNameFilter(const QString& filter) {
    QMutexLocker lock(&exportJob.mutex());
    m_filter = filter;
}

// Copies the path from the tool tip and the page number from the text, so the worker never touches
// the list items. Call it on the GUI thread, which owns them.
void SelFormatOutput::setWidgetItem(const QList<QListWidgetItem*>& items) {
    QList<Page> pages;
    for (QListWidgetItem* it : items) pages.append({it->toolTip(), it->text().toInt()});
    QMutexLocker lock(&exportJob.mutex());
    m_pages = pages;
}

void SelFormatOutput::setOfdConfigDirForTest(const QString& dir) {
    QMutexLocker lock(&exportJob.mutex());
    m_ofdConfigDir = dir;
}

void SelFormatOutput::stop() {
    // exchange() lets only the first call wake the thread; later calls, such as the destructor's,
    // do nothing here.
    if (!m_stop.exchange(true) && isRunning()) exportJob.wake();
}

void SelFormatOutput::run() {
    for (;;) {
        Job job;
        {
            QMutexLocker lock(&exportJob.mutex());
            exportJob.wait();
            // Setters called from now on affect the next job only. Clearing the rotate flag under
            // the same lock keeps a setRotate() that arrives later from being lost.
            job = Job{m_rotate, m_angle, m_style, m_doubleLayer, m_base, m_filter, m_pages, m_ofdConfigDir};
            m_rotate = false;
        }
        if (job.rotate) {
            emit progress_convert_show(true, job.pages.size());
            rotateSelectedImage(job);
            emit progress_convert_show(false, 0);
            continue;
        }
        if (m_stop) return;
        // A cancel pressed before this job belongs to no job.
        m_cancel = false;
        emit progress_convert_show(true, job.pages.size());
        emit progress_convert_opt(tr("准备中…"));
        const int end = saveImagesAsOfdOrTiff(job);
        // Stored before the closing signal, so a slot that reacts to it already finds this job's
        // code.
        m_lastEnd = end;
        m_cancel = false;
        emit progress_convert_show(false, end);
    }
}

void SelFormatOutput::rotateSelectedImage(const Job& job) {
    for (int i = 0; i < job.pages.size(); ++i) {
        // The result is not checked: a page that cannot be turned stays as it is and still counts
        // as progress.
        rotatePageFile(job.pages[i].file, job.angle);
        emit progress_convert_index(i + 1);
        QThread::usleep(kRotatePauseMicros);
    }
}

// Returns -2 when the job cannot start: an unknown filter, a text engine that fails to initialise
// or an empty page list. Otherwise the code comes from the outcome of runDocumentJob().
int SelFormatOutput::saveImagesAsOfdOrTiff(const Job& job) {
    std::unique_ptr<DocumentSink> sink;
    QString ext;
    DSOcrEngine engine;
    // Shuts the engine down on every path out of the job.
    struct Shutdown {
        DSOcrEngine& e;
        ~Shutdown() { e.uninit_engine(); }
    } shutdown{engine};
    // The filter is compared with translated text, so setNameFilter() must get the same
    // translation of these strings.
    if (job.filter == tr("ofd多页")) {
        ext = QStringLiteral(".ofd");
        TextLayer text;
        if (job.doubleLayer) {
            if (engine.init_engine(QFile::encodeName(DSOcrEngine::folder()).constData()) != 0) return -2;
            // Captures the local engine by reference, so the callback may be used only while this
            // function runs.
            text = [&engine](_OFD_LAYER* layer, FIBITMAP* page, float W, float H) {
                addOcrTextLayer(engine, layer, page, W, H);
            };
        }
        sink = makeOfdSink(OfdPlacement::Style, job.style, job.ofdConfigDir, text);
    } else if (job.filter == tr("tiff多页")) {
        ext = QStringLiteral(".tiff");
        sink = makeTiffSink();
    } else if (job.filter == tr("pdf多页")) {
        ext = QStringLiteral(".pdf");
        sink = makePdfSink(false);
    } else {
        return -2;
    }
    const QString path = job.base + ext;
    {
        QMutexLocker lock(&exportJob.mutex());
        m_outputName = ExportNaming::lastPart(path);
    }
    emit progress_convert_opt(tr("正在合成 %1").arg(ExportNaming::lastPart(path)));
    if (job.pages.isEmpty()) return -2;

    std::vector<JobPage> pages;
    {
        PageDatabase db(AppPaths::databaseFile());
        for (int i = 0; i < job.pages.size(); ++i) {
            // The database supplies only the resolution; a page without a row stays in the
            // document with resolution 0.
            const auto row = db.rowById(job.pages[i].number);
            // The fourth value counts the pages after this one: the second of 3 pages has index 1
            // and 1 page left.
            pages.push_back({job.pages[i].file, QFileInfo(job.pages[i].file).fileName(), i,
                             job.pages.size() - i - 1, row ? row->resolution : 0});
        }
    }
    JobProgress progress;
    progress.before = [this](const JobPage& p) {
        emit progress_convert_imagename(p.name);
        // The zero-based index equals the number of pages already handled, so the first page
        // reports 0.
        emit progress_convert_index(p.index);
    };
    progress.after = [this](const JobPage&, int position, int remain) {
        emit progress_convert_index(position);
        emit progress_convert_remaintime(remain);
    };
    return documentEndCode(runDocumentJob(*sink, path, pages, m_cancel, progress));
}

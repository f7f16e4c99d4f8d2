// Multi-page documents written page by page (PDF through the PDF kit, OFD through the OFD functions,
// multi-page TIFF through TiffPages), and the page loop that the batch writers and the export thread
// share: cancel test before each page, progress before and after it, no partial file afterwards.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct _OFD_LAYER;
struct FIBITMAP;

class DocumentSink {
  public:
    virtual ~DocumentSink() = default;
    // false: the document cannot be started (folder not writable, kit or OFD start refused).
    virtual bool begin(const QString& path) = 0;
    // false: the page is skipped (missing, or its file cannot be loaded).
    virtual bool addPage(const QString& file, int resolution) = 0;
    // true when the whole file is written.
    virtual bool finish() = 0;
};

// PDF: with jpegOnly every page is loaded as JPEG, else by its file format (BMP, JPEG, TIFF/TARGA).
std::unique_ptr<DocumentSink> makePdfSink(bool jpegOnly);
std::unique_ptr<DocumentSink> makeTiffSink();

// Adds the text layer of one page to its layer before the image: the page bitmap and the page size in
// millimetres.
using TextLayer = std::function<void(_OFD_LAYER* layer, FIBITMAP* page, float widthMm, float heightMm)>;

enum class OfdPlacement {
    Batch,  // batch documents: each page at its real size from its resolution, image read by the writer
    Style,  // export: page area from the style, image bytes handed over
};
// configDir: the folder OFD_Init is given. style as the export settings: 0 real size, else A4 (not used
// by Batch).
std::unique_ptr<DocumentSink> makeOfdSink(OfdPlacement placement, int style, const QString& configDir,
                                          TextLayer textLayer = nullptr);

// Page size in millimetres of a w × h pixel page: style 0 from the resolution, else A4 as the export
// lays it out.
void exportPageSize(int w, int h, int resolution, int style, float& W, float& H);

// The whole file into a new buffer, opened read-only; 0 (buffer untouched) when it cannot be read.
long getBuffer(unsigned char*& buffer, const char* path);

struct JobPage {
    QString file;
    QString name;   // display name
    int index = 0;  // the index the progress shows before the page
    int left = 0;   // pages still to do after this one, for the estimate
    int resolution = 0;
};

struct JobProgress {
    std::function<void(const JobPage&)> before;
    std::function<void(const JobPage&, int position, int remainMicros)> after;  // position from 1
};

enum class JobEnd { Done, Cancelled, Failed, DiskFull };

// Runs the document, written under a temporary name beside `path` and renamed to it once whole: a
// cancel, a kill or a failure leaves no file under `path`. A document without a page, or one not
// written whole, fails; DiskFull when the disk could not hold it.
JobEnd runDocumentJob(DocumentSink& sink, const QString& path, const std::vector<JobPage>& pages,
                      const std::atomic<bool>& cancel, const JobProgress& progress);
// The end code the progress signals carry: 0 written, -1 cancelled, -2 failed, -3 disk full.
inline int documentEndCode(JobEnd end) {
    switch (end) {
        case JobEnd::Done:
            return 0;
        case JobEnd::Cancelled:
            return -1;
        case JobEnd::Failed:
            break;
        case JobEnd::DiskFull:
            return -3;
    }
    return -2;
}

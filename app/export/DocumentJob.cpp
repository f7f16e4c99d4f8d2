/*
 * Turns a list of page files into one PDF, TIFF or OFD document. runDocumentJob drives a sink
 * through begin, addPage for each page and finish, without knowing the format; the sink keeps the
 * open document between these calls. The work goes into a ".part" file, which takes the final name
 * after finish has reported success and at least one page was added. The cancel flag is shared
 * with the caller and is read between pages and once more after finish.
 */
#include "DocumentJob.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <string>

#include "ExportNaming.h"
#include "NewFile.h"
#include "OFD.h"
#include "PDFlib.h"
#include "PageLoader.h"
#include "StoreFailure.h"
#include "TiffPages.h"

namespace {

// Lets the smart pointer unload the bitmap on each early return of addPage.
struct BitmapFree {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapFree>;

// Used when neither the page record nor the image file gives a resolution.
constexpr int kFallbackDpi = 300;

std::string local8(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

// Creating a file in a folder takes both write and search permission on it, hence the two flags.
bool folderWritable(const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    return QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

int64_t nowMicros() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// The content decides first, so a file with a misleading extension is still loaded by its real
// format; the name counts when the content is not recognised.
FREE_IMAGE_FORMAT formatOf(const std::string& path) {
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(path.c_str());
    return fif;
}

// Writes each page by handing the image file to the PDF kit, so no bitmap is decoded here. The
// resolution argument is not used.
class PdfSink : public DocumentSink {
  public:
    explicit PdfSink(bool jpegOnly) : m_jpegOnly(jpegOnly) {}
    bool begin(const QString& path) override {
        m_kit.set_parameter("hypertextencoding", "host");
        return m_kit.begin_document(local8(path), "") != -1;
    }
    bool addPage(const QString& file, int) override {
        const std::string path = local8(file);
        if (::access(path.c_str(), F_OK) != 0) return false;
        // With jpegOnly this type stands whatever the file name says; otherwise the extension
        // chooses it, and other formats are refused.
        std::string type = "jpeg";
        if (!m_jpegOnly) {
            const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(path.c_str());
            if (fif == FIF_BMP)
                type = "bmp";
            else if (fif == FIF_TIFF || fif == FIF_TARGA)
                type = "tiff";
            else if (fif != FIF_JPEG)
                return false;
        }
        // Loaded before the page is begun, so an image that fails leaves no empty page in the
        // document.
        const int image = m_kit.load_image(type, path, "");
        if (image == -1) return false;
        // The 10 x 10 size is a placeholder: "adjustpage" below makes the page fit the placed
        // image.
        m_kit.begin_page_ext(10, 10, "");
        m_kit.fit_image(image, 0, 0, "adjustpage");
        m_kit.close_image(image);
        m_kit.end_page_ext("");
        return true;
    }
    bool finish() override {
        // The result of the writing is asked for separately, after the document has been ended.
        m_kit.end_document("");
        return m_kit.document_written();
    }

  private:
    PDFlib m_kit;
    bool m_jpegOnly;
};

// Each page is written to the file as it is added and leaves memory (TiffPages). JPEG pages are decoded
// with the accurate integer IDCT and smooth upsampling, as djpeg does by default: the fast IDCT's
// errors, kept losslessly, make the LZW strips larger.
class TiffSink : public DocumentSink {
  public:
    bool begin(const QString& path) override { return folderWritable(path) && m_file.open(local8(path)); }
    bool addPage(const QString& file, int) override {
        const std::string path = local8(file);
        if (::access(path.c_str(), F_OK) != 0) return false;
        const FREE_IMAGE_FORMAT fif = formatOf(path);
        Bitmap page(loadPageBitmap(path.c_str(), fif, fif == FIF_JPEG ? JPEG_ACCURATE : 0));
        return page && m_file.add(page.get());
    }
    bool finish() override { return m_file.close(); }

  private:
    TiffPages m_file;
};

// Holds the OFD library's start and the open package, document and latest page. close() gives them
// back, from finish or, when the job stops before finish, from the destructor.
class OfdSink : public DocumentSink {
  public:
    OfdSink(OfdPlacement placement, int style, const QString& configDir, TextLayer textLayer)
        : m_placement(placement),
          m_style(style),
          m_configDir(local8(configDir)),
          m_text(std::move(textLayer)) {}
    ~OfdSink() override { close(); }

    bool begin(const QString& path) override {
        if (!folderWritable(path)) return false;
        // m_inited is still false here, so close() would not undo a failed start; it is undone on
        // the spot.
        if (OFD_Init("", m_configDir.c_str()) != 0) {
            OFD_Destroy();
            return false;
        }
        m_inited = true;
        m_package = OFD_Package_Create(path.toStdWString().c_str());
        m_doc = OFD_Package_AddDocument(m_package);
        // After a false return finish is not called, and the destructor releases whatever was
        // created.
        return m_package && m_doc;
    }
    bool addPage(const QString& file, int resolution) override {
        const std::string path = local8(file);
        if (::access(path.c_str(), F_OK) != 0) return false;
        const FREE_IMAGE_FORMAT fif = formatOf(path);
        int type = 0;
        if (fif == FIF_BMP) type = OFD_IMAGE_BMP;
        if (fif == FIF_JPEG) type = OFD_IMAGE_JPEG;
        if (fif == FIF_TIFF || fif == FIF_TARGA) type = OFD_IMAGE_TIFF;
        // Formats other than BMP, JPEG, TIFF and TARGA are skipped in both placements, although
        // Batch does not pass the type on.
        if (type == 0) return false;
        // The size is all the writer needs unless the page is recognised.
        const bool pixels = static_cast<bool>(m_text);
        // Without a text layer the header is enough and decoding is saved. If the header-only load
        // yields no width, the next lines load the whole page.
        Bitmap page(loadPageBitmap(path.c_str(), fif, pixels ? 0 : FIF_LOAD_NOPIXELS));
        if (page && !pixels && FreeImage_GetWidth(page.get()) == 0)
            page.reset(loadPageBitmap(path.c_str(), fif, 0));
        if (page && !pageSizeAllowed(FreeImage_GetWidth(page.get()), FreeImage_GetHeight(page.get())))
            return false;
        if (!page) return false;
        const int w = static_cast<int>(FreeImage_GetWidth(page.get()));
        const int h = static_cast<int>(FreeImage_GetHeight(page.get()));
        if (w <= 0 || h <= 0) return false;
        unsigned char* bytes = nullptr;
        long length = 0;
        // In Batch the first test fails, so nothing is read and bytes stays null. In Style an
        // unreadable or empty file skips the page before anything is added to the document.
        if (m_placement == OfdPlacement::Style && (length = getBuffer(bytes, path.c_str())) <= 0)
            return false;
        std::unique_ptr<unsigned char[]> owned(bytes);

        if (resolution <= 0) {
            const unsigned dpm = FreeImage_GetDotsPerMeterX(page.get());
            // Dots per metre to dots per inch, rounded: 11811 * 0.0254 + 0.5 = 300.4994, which
            // gives 300.
            resolution = dpm ? static_cast<int>(dpm * 0.0254 + 0.5) : kFallbackDpi;
        }
        // Batch pages keep their real size; the export lays them out by its style.
        float W, H;
        exportPageSize(w, h, resolution, m_placement == OfdPlacement::Batch ? 0 : m_style, W, H);
        m_page = OFD_Document_AddPage(m_doc);
        for (int area = 1; area <= 4; ++area) OFD_Page_SetPageArea(m_page, area, 0, 0, W, H);
        _OFD_LAYER* layer = OFD_Page_AddLayer(m_page);
        if (m_text) m_text(layer, page.get(), W, H);
        _OFD_IMAGEOBJECT* image = OFD_Layer_AddImageObject(layer);
        OFD_PageObject_SetBoundary(image, 0, 0, W, H);
        // An image object is drawn in a unit square; this matrix stretches it to the page size.
        OFD_PageObject_SetCTM(image, W, 0, 0, H, 0, 0);
        if (m_placement == OfdPlacement::Batch) {
            OFD_ImageObject_SetImageFromFile(image, file.toStdWString().c_str());
            return true;
        }
        OFD_ImageObject_SetImageFromBuf(image, owned.get(), static_cast<int>(length), type);
        return true;
    }
    bool finish() override {
        // Saving must come before close(), which destroys the package.
        const bool ok = m_package && OFD_Package_Save(m_package) == 0;
        close();
        return ok;
    }

  private:
    // May run twice, from finish and then from the destructor: the cleared handles and m_inited
    // make the second run do nothing. The library is shut down last, after the objects made with
    // it.
    void close() {
        if (m_package) {
            OFD_Page_Close(m_page);
            OFD_Document_Close(m_doc);
            OFD_Package_Destroy(m_package);
        }
        m_package = nullptr;
        m_doc = nullptr;
        m_page = nullptr;
        if (m_inited) OFD_Destroy();
        m_inited = false;
    }

    OfdPlacement m_placement;
    int m_style;
    std::string m_configDir;
    TextLayer m_text;
    bool m_inited = false;
    _OFD_PACKAGE* m_package = nullptr;
    _OFD_DOCUMENT* m_doc = nullptr;
    _OFD_PAGE* m_page = nullptr;
};

}  // namespace

std::unique_ptr<DocumentSink> makePdfSink(bool jpegOnly) {
    return std::make_unique<PdfSink>(jpegOnly);
}
std::unique_ptr<DocumentSink> makeTiffSink() {
    return std::make_unique<TiffSink>();
}
std::unique_ptr<DocumentSink> makeOfdSink(OfdPlacement placement, int style, const QString& configDir,
                                          TextLayer textLayer) {
    return std::make_unique<OfdSink>(placement, style, configDir, std::move(textLayer));
}

// Style 0 divides by the resolution, so it must be above 0; OfdSink sees to that beforehand. At
// 300 dpi, 2480 x 3508 pixels become about 209.97 x 297.01 mm.
void exportPageSize(int w, int h, int resolution, int style, float& W, float& H) {
    const double dw = w, dh = h;
    if (style == 0) {
        W = static_cast<float>(dw * 25.4 / resolution);
        H = static_cast<float>(dh * 25.4 / resolution);
    } else if (w <= h) {
        // For upright and square pages the side that needs more shrinking is set to its A4 length:
        // 1000 x 1000 gives 4.76 against 3.37, so W is 210 and H becomes 210.
        if (dw / 210 > dh / 297) {
            W = 210;
            H = static_cast<float>(210 * dh / dw);
        } else {
            H = 297;
            W = static_cast<float>(297 * dw / dh);
        }
    } else if (dh / 210 > dw / 297) {
        W = 297;
        H = static_cast<float>(297 * dh / dw);
    } else {
        H = 210;
        W = static_cast<float>(210 * dw / dh);
    }
}

// On success the caller owns the buffer and must free it with delete[]. Empty files and anything
// but a regular file give 0.
long getBuffer(unsigned char*& buffer, const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    long got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        auto* buf = new unsigned char[static_cast<size_t>(st.st_size) + 1];
        // One read may deliver less than was asked for, so reading goes on until the size from
        // fstat is reached; an error or an early end drops the buffer.
        while (got < st.st_size) {
            const ssize_t n = ::read(fd, buf + got, static_cast<size_t>(st.st_size - got));
            if (n <= 0) break;
            got += n;
        }
        if (got == st.st_size) {
            // The extra byte closes the data with a zero and is not counted in the returned
            // length.
            buf[got] = 0;
            buffer = buf;
        } else {
            delete[] buf;
            got = 0;
        }
    }
    ::close(fd);
    return got;
}

namespace {

// Why a document could not be written into the folder of `path`; `pages` tells how much it needed.
JobEnd failureOf(const QString& path, const std::vector<JobPage>& pages) {
    // The size of the source files stands in for the size of the document; a missing page file
    // adds 0.
    qint64 needed = 0;
    for (const JobPage& page : pages) needed += QFileInfo(page.file).size();
    return folderWriteErrno(QFileInfo(path).absolutePath(), needed) == ENOSPC ? JobEnd::DiskFull
                                                                              : JobEnd::Failed;
}

// The document straight into `path`, which is removed unless the document is whole.
JobEnd runDocumentJobInto(DocumentSink& sink, const QString& path, const std::vector<JobPage>& pages,
                          const std::atomic<bool>& cancel, const JobProgress& progress) {
    if (!sink.begin(path)) {
        QFile::remove(path);
        return failureOf(path, pages);
    }
    int added = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const int64_t start = nowMicros();
        // Leaves the loop but not the function: finish must still run so that the sink closes its
        // file before it is removed.
        if (cancel) break;
        const JobPage& page = pages[i];
        if (progress.before) progress.before(page);
        // A skipped page has had its "before" call but gets no "after" call, and does not count as
        // added.
        if (!sink.addPage(page.file, page.resolution)) continue;
        ++added;
        if (progress.after)
            progress.after(page, static_cast<int>(i + 1),
                           ExportNaming::remainingMicros(nowMicros() - start, page.left));
    }
    const bool written = sink.finish();
    // Tested again because a cancel may arrive during the last page or during finish; it wins over
    // a document already written.
    if (cancel) {
        QFile::remove(path);
        return JobEnd::Cancelled;
    }
    // The partial file is removed first, so failureOf examines the folder without it. When no page
    // was added the disk is not blamed.
    if (!written || added == 0) {
        QFile::remove(path);
        return added == 0 ? JobEnd::Failed : failureOf(path, pages);
    }
    return JobEnd::Done;
}

}  // namespace

JobEnd runDocumentJob(DocumentSink& sink, const QString& path, const std::vector<JobPage>& pages,
                      const std::atomic<bool>& cancel, const JobProgress& progress) {
    // Being in the same folder, the file can be renamed without copying. An existing document
    // under `path` stays untouched until the rename replaces it.
    const QString part = path + QStringLiteral(".part");
    // A run that was killed may have left its part file behind.
    NewFile::removeLeftover(QFile::encodeName(part).constData());
    const JobEnd end = runDocumentJobInto(sink, part, pages, cancel, progress);
    if (end != JobEnd::Done) return end;
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0)
        return JobEnd::Done;
    QFile::remove(part);
    return JobEnd::Failed;
}

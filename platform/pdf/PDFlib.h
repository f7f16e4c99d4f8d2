// The PDF kit's object interface the application writes documents through, on libharu: JPEG pages are
// embedded as they are, other pages losslessly (Flate). A page placed with "adjustpage" takes the
// image's size, pixels x 72 / dpi points.
#pragma once

#include <map>
#include <string>

struct _HPDF_Doc_Rec;
struct _HPDF_Dict_Rec;

class PDFlib {
  public:
    PDFlib();
    ~PDFlib();
    PDFlib(const PDFlib&) = delete;
    PDFlib& operator=(const PDFlib&) = delete;

    // Accepted and ignored: the kit keeps file names as given.
    void set_parameter(const std::string& key, const std::string& value);
    // 1, or -1 when the file cannot be created new (a link or a file under its name refuses it) or a
    // document is open.
    int begin_document(const std::string& filename, const std::string& optlist);
    // Writes the file; a document without pages, or one that could not be written whole, leaves no file.
    void end_document(const std::string& optlist);
    // "jpeg", "bmp" or "tiff"; an image handle, or -1 when the file is no image of that type.
    int load_image(const std::string& imagetype, const std::string& filename, const std::string& optlist);
    void close_image(int image);
    void begin_page_ext(double width, double height, const std::string& optlist);
    void end_page_ext(const std::string& optlist);
    // Draws the image with its lower left corner at x, y; "adjustpage" sizes the page to it.
    void fit_image(int image, double x, double y, const std::string& optlist);

    // Pages ended since begin_document.
    int page_count() const { return m_pages; }
    // True when the last end_document wrote its file.
    bool document_written() const { return m_written; }

  private:
    struct Image {
        void* handle;
        double widthPt;
        double heightPt;
    };
    void discard();
    void closeFile();

    _HPDF_Doc_Rec* m_doc = nullptr;
    _HPDF_Dict_Rec* m_page = nullptr;
    std::string m_file;
    int m_fd = -1;  // the created file until end_document
    std::map<int, Image> m_images;
    int m_nextImage = 1;
    int m_pages = 0;
    bool m_written = false;
};

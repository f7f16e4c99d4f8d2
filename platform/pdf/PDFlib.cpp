/*
 * Builds one PDF at a time in memory with libharu and, once it holds a page, saves it when the
 * document ends. The output file is created at the start and its descriptor held until then, so
 * the save goes to that very file. Images are loaded first and kept under integer handles with
 * their size in points; a page is then opened, images are drawn on it by handle, and the page is
 * ended. A non-null m_doc means a document is open and a non-null m_page that a page is; calls out
 * of turn do nothing or return -1.
 */
#include "PDFlib.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <hpdf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kDefaultDpi = 72.0;
constexpr double kMinPagePt = 3.0;
constexpr double kMaxPagePt = 14400.0;

// libharu calls this on an error and carries on when it returns, so failures show up in null
// results and status codes, which the callers below test.
void onHaruError(HPDF_STATUS, HPDF_STATUS, void*) {}

struct BitmapFree {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapFree>;

// Dots per inch the file records (whole dots, as files keep them), else the kit's 72.
double dpiOf(FIBITMAP* bmp) {
    const unsigned dpm = FreeImage_GetDotsPerMeterX(bmp);
    // Rounding undoes the loss in whole dots per metre: 300 dpi is stored as 11811, and 11811 x
    // 0.0254 = 299.9994 gives 300 again. A missing density of 0 falls to the default.
    const double dpi = std::round(dpm * 0.0254);
    return dpi >= 1 ? dpi : kDefaultDpi;
}

// The JFIF density of a JPEG file, read from its APP0 segment.
double jpegDpi(const char* path) {
    unsigned char head[18] = {};
    FILE* f = std::fopen(path, "rb");
    if (!f) return kDefaultDpi;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // The density counts only when APP0 directly follows the two-byte start marker. The five
    // compared bytes include the zero that ends "JFIF"; a file shorter than 18 bytes gets the
    // default.
    if (n < sizeof head || head[2] != 0xFF || head[3] != 0xE0 || std::memcmp(head + 6, "JFIF", 5) != 0)
        return kDefaultDpi;
    // Big-endian horizontal density. The vertical one is not read, so one value scales both sides.
    const int x = (head[14] << 8) | head[15];
    if (x == 0) return kDefaultDpi;
    if (head[13] == 1) return x;
    // Unit 2 is dots per centimetre: 118 becomes 299.72 dpi.
    if (head[13] == 2) return x * 2.54;
    return kDefaultDpi;
}

// Top-down rows without padding: 8-bit gray for gray and two-level pages, else 8-bit RGB.
bool rawRows(FIBITMAP* src, std::vector<HPDF_BYTE>& out, bool& gray) {
    const unsigned bpp = FreeImage_GetBPP(src);
    const FREE_IMAGE_COLOR_TYPE ct = FreeImage_GetColorType(src);
    // A palette with real colours is not gray even at 1 or 8 bits, so it takes the RGB path and
    // keeps its colours.
    gray = FreeImage_GetImageType(src) == FIT_BITMAP && (bpp == 1 || bpp == 8) &&
           (ct == FIC_MINISBLACK || ct == FIC_MINISWHITE);
    Bitmap conv(gray ? FreeImage_ConvertToGreyscale(src) : FreeImage_ConvertTo24Bits(src));
    if (!conv) return false;
    const size_t w = FreeImage_GetWidth(conv.get());
    const size_t h = FreeImage_GetHeight(conv.get());
    const size_t comps = gray ? 1 : 3;
    // Dividing instead of multiplying finds an overflow of w * h * comps before it happens; the
    // zero tests come first because h is a divisor.
    if (w == 0 || h == 0 || w > SIZE_MAX / comps / h) return false;
    out.resize(w * h * comps);
    for (size_t y = 0; y < h; ++y) {
        // FreeImage counts scan lines from the bottom, so output row 0 is line h - 1. Fetching the
        // lines one by one also leaves out their padding.
        const BYTE* line = FreeImage_GetScanLine(conv.get(), static_cast<int>(h - 1 - y));
        HPDF_BYTE* dst = out.data() + y * w * comps;
        if (gray) {
            for (size_t x = 0; x < w; ++x) dst[x] = line[x];
        } else {
            for (size_t x = 0; x < w; ++x) {
                dst[3 * x] = line[3 * x + FI_RGBA_RED];
                dst[3 * x + 1] = line[3 * x + FI_RGBA_GREEN];
                dst[3 * x + 2] = line[3 * x + FI_RGBA_BLUE];
            }
        }
    }
    return true;
}

}  // namespace

PDFlib::PDFlib() = default;

PDFlib::~PDFlib() {
    discard();
}

void PDFlib::closeFile() {
    // A write error may be reported only by close, so a failed close withdraws the success noted
    // by end_document.
    if (m_fd >= 0 && ::close(m_fd) != 0) m_written = false;
    m_fd = -1;
}

void PDFlib::discard() {
    closeFile();
    // The page and image objects belong to the document and go with it, so the pointers to them
    // are dropped here too. m_pages and m_written stay, to be asked for after the end.
    if (m_doc) HPDF_Free(m_doc);
    m_doc = nullptr;
    m_page = nullptr;
    m_images.clear();
}

void PDFlib::set_parameter(const std::string&, const std::string&) {}

int PDFlib::begin_document(const std::string& filename, const std::string&) {
    if (m_doc || filename.empty()) return -1;
    // The file is created now and new, never through a link or over a file already there, so that a
    // folder without write permission is refused here; it is written later through this descriptor.
    m_fd = ::open(filename.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd < 0) return -1;
    m_doc = HPDF_New(onHaruError, nullptr);
    if (!m_doc) {
        // The file was created just above, so it is removed again when no document can be made for
        // it.
        std::remove(filename.c_str());
        closeFile();
        return -1;
    }
    HPDF_SetCompressionMode(m_doc, HPDF_COMP_ALL);
    m_file = filename;
    m_pages = 0;
    m_written = false;
    return 1;
}

void PDFlib::end_document(const std::string&) {
    if (!m_doc) return;
    // A page still open is ended first so that it enters the count tested below.
    if (m_page) end_page_ext("");
    // The kit opens files by name: it is given the created file itself, whatever the name now points to.
    const std::string created = "/proc/self/fd/" + std::to_string(m_fd);
    m_written = m_pages > 0 && HPDF_SaveToFile(m_doc, created.c_str()) == HPDF_OK;
    // The order matters: the save needs the descriptor open, and the close may still clear
    // m_written, which decides whether the file is removed.
    closeFile();
    if (!m_written) std::remove(m_file.c_str());
    discard();
}

int PDFlib::load_image(const std::string& imagetype, const std::string& filename, const std::string&) {
    if (!m_doc) return -1;
    const char* path = filename.c_str();
    HPDF_Image image = nullptr;
    double dpi = kDefaultDpi;
    if (imagetype == "jpeg") {
        if (FreeImage_GetFileType(path, 0) != FIF_JPEG) return -1;
        image = HPDF_LoadJpegImageFromFile(m_doc, path);
        if (image) dpi = jpegDpi(path);
    } else if (imagetype == "bmp" || imagetype == "tiff") {
        const FREE_IMAGE_FORMAT want = imagetype == "bmp" ? FIF_BMP : FIF_TIFF;
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path, 0);
        // The content decides the format, not the file name. A Targa file passes as "tiff", and
        // loading uses the detected format, not the requested one.
        if (fif != want && !(want == FIF_TIFF && fif == FIF_TARGA)) return -1;
        Bitmap bmp(FreeImage_Load(fif, path, 0));
        if (!bmp) return -1;
        std::vector<HPDF_BYTE> rows;
        bool gray = false;
        if (!rawRows(bmp.get(), rows, gray)) return -1;
        image = HPDF_LoadRawImageFromMem(m_doc, rows.data(), FreeImage_GetWidth(bmp.get()),
                                         FreeImage_GetHeight(bmp.get()),
                                         gray ? HPDF_CS_DEVICE_GRAY : HPDF_CS_DEVICE_RGB, 8);
        dpi = dpiOf(bmp.get());
    }
    if (!image) {
        // libharu keeps an error set until it is reset; without this, one bad image would spoil
        // later calls on the document. An unknown image type also ends here.
        HPDF_ResetError(m_doc);
        return -1;
    }
    // Handles keep counting across documents, so an old one does not match a new image. At 300
    // dpi, 2550 pixels become 2550 x 72 / 300 = 612 points.
    const int handle = m_nextImage++;
    m_images[handle] =
        Image{image, HPDF_Image_GetWidth(image) * 72.0 / dpi, HPDF_Image_GetHeight(image) * 72.0 / dpi};
    return handle;
}

void PDFlib::close_image(int image) {
    // Just the handle goes; the image object stays in the document, where drawn pages still refer
    // to it.
    m_images.erase(image);
}

void PDFlib::begin_page_ext(double width, double height, const std::string&) {
    if (!m_doc || m_page) return;
    m_page = HPDF_AddPage(m_doc);
    if (!m_page) return;
    HPDF_Page_SetWidth(m_page, static_cast<HPDF_REAL>(width));
    HPDF_Page_SetHeight(m_page, static_cast<HPDF_REAL>(height));
}

void PDFlib::end_page_ext(const std::string&) {
    if (!m_page) return;
    // libharu has no call to end a page: its content is already in the document, and dropping the
    // pointer lets the next page begin.
    m_page = nullptr;
    ++m_pages;
}

void PDFlib::fit_image(int image, double x, double y, const std::string& optlist) {
    const auto it = m_images.find(image);
    if (!m_page || it == m_images.end()) return;
    const Image& im = it->second;
    double w = im.widthPt, h = im.heightPt;
    if (optlist.find("adjustpage") != std::string::npos) {
        // PDF pages lie between 3 and 14400 points a side: a larger image is scaled down to fit, a
        // smaller page gets the least size.
        const double fit = std::min({1.0, (kMaxPagePt - x) / w, (kMaxPagePt - y) / h});
        // One factor for both sides keeps the proportions: 20000 x 10000 points at 0, 0 gives
        // 0.72, hence 14400 x 7200.
        w *= fit;
        h *= fit;
        HPDF_Page_SetWidth(m_page, static_cast<HPDF_REAL>(std::max(kMinPagePt, x + w)));
        HPDF_Page_SetHeight(m_page, static_cast<HPDF_REAL>(std::max(kMinPagePt, y + h)));
    }
    HPDF_Page_DrawImage(m_page, static_cast<HPDF_Image>(im.handle), static_cast<HPDF_REAL>(x),
                        static_cast<HPDF_REAL>(y), static_cast<HPDF_REAL>(w), static_cast<HPDF_REAL>(h));
}

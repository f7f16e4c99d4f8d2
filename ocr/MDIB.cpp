// Engine page image storage and JPEG file input/output (libjpeg; decoding errors return instead of
// ending the process).
#include "MDIB.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "EngineLog.h"
#include "ImageSize.h"
#include "StringFormat.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

// Starts empty at 300 by 300 resolution; Unload leaves the two resolution fields alone, so they
// outlive the pixels.
MDIB::MDIB()
    : m_lpLine(nullptr),
      m_lpBuf(nullptr),
      m_nWidth(0),
      m_nHeight(0),
      m_nBitCount(0),
      m_nLineLength(0),
      m_nResolutionX(300),
      m_nResolutionY(300) {}

// Pointers are set to null first, then Copy builds this object's own buffer; copying m_lpBuf and
// m_lpLine member by member would leave them pointing into the other image.
MDIB::MDIB(const MDIB& other) : MDIB() {
    Copy(other);
}

MDIB& MDIB::operator=(const MDIB& other) {
    if (this != &other) Copy(other);
    return *this;
}

MDIB::~MDIB() {
    Unload();
}

// Gives a zeroed image of the requested shape, or leaves the object empty and returns false when
// the size is refused or memory runs out.
bool MDIB::Init(int width, int height, int bitcount, int resolution) {
    // Same shape: the buffer and line table are kept, so pointers into them stay valid, and only
    // the pixels are cleared. The resolution argument is not applied on this path.
    if (!IsEmpty() && width == m_nWidth && height == m_nHeight && bitcount == m_nBitCount) {
        std::memset(m_lpBuf, 0, buffer_.size());
        return true;
    }
    Unload();
    size_t row = 0, total = 0;
    if (!ds::RowLength(width, height, bitcount, &row, &total)) return false;
    try {
        buffer_.assign(total, 0);
        lines_.resize(static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        Unload();
        return false;
    }
    for (size_t i = 0; i < lines_.size(); ++i) lines_[i] = buffer_.data() + i * row;
    m_lpBuf = buffer_.data();
    m_lpLine = lines_.data();
    m_nWidth = width;
    m_nHeight = height;
    m_nBitCount = bitcount;
    m_nLineLength = static_cast<int>(row);
    m_nResolutionX = resolution;
    m_nResolutionY = resolution;
    return true;
}

// Swapping with empty vectors gives the memory back, which clear() would not do.
void MDIB::Unload() {
    std::vector<uint8_t*>().swap(lines_);
    std::vector<uint8_t>().swap(buffer_);
    m_lpLine = nullptr;
    m_lpBuf = nullptr;
    m_nWidth = m_nHeight = m_nBitCount = m_nLineLength = 0;
}

bool MDIB::Copy(const MDIB& source) {
    // Without this test Init would zero the very pixels about to be copied.
    if (&source == this) return !IsEmpty();
    if (source.IsEmpty()) {
        Unload();
        return false;
    }
    if (!Init(source.m_nWidth, source.m_nHeight, source.m_nBitCount, source.m_nResolutionX)) return false;
    // Needed after Init, which skips the resolution when it reuses a buffer of the same shape.
    m_nResolutionX = m_nResolutionY = source.m_nResolutionX;
    std::memcpy(m_lpBuf, source.m_lpBuf, buffer_.size());
    return true;
}

namespace {

struct JpegError {
    // Must stay the first member: the callbacks cast libjpeg's pointer to mgr back to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool warned;  // corrupt data or a premature end seen
};

// libjpeg requires that error_exit not return, so this jumps to the setjmp of the running load or
// save, which cleans up.
void JpegErrorExit(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    EngineLog("jpeg: %s\n", message);
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void JpegWarning(j_common_ptr info, int level) {
    // Negative levels are libjpeg's corrupt-data warnings; levels from 0 up are trace messages and
    // are dropped.
    if (level < 0) reinterpret_cast<JpegError*>(info->err)->warned = true;
}

// A path for fopen; false when it is too long.
bool WideToPath(const wchar_t* path, std::string* out) {
    if (!path) return false;
    *out = ds::StringFormat::wstrtostr(path);
    return !out->empty() && out->size() < PATH_MAX;
}

}  // namespace

// Empties the image before anything can fail, so no earlier page survives a failed load. Returns 0
// on success, -1 for a path or open failure, -2 for a decoding or storage failure, -3 for an
// unsupported component count.
int MDIB::Load(const wchar_t* path) {
    Unload();
    std::string utf8;
    if (!WideToPath(path, &utf8)) return -1;
    return LoadUtf8(utf8.c_str());
}

int MDIB::Load(const char* path) {
    if (!path) {
        Unload();
        return -1;
    }
    std::vector<wchar_t> wide(PATH_MAX + 1, 0);
    if (ds::StringFormat::utf8towchar(wide.data(), path, wide.size()) != 0) {
        Unload();
        return -1;
    }
    return Load(wide.data());
}

// No object with a destructor lives between setjmp and a possible longjmp.
int MDIB::LoadUtf8(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return -1;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegErrorExit;
    error.mgr.emit_message = JpegWarning;
    error.warned = false;
    // Later libjpeg errors land here; file keeps its value because it is not changed after setjmp.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        Unload();
        return -2;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // A header cut short reads on over the end mark that the source inserts: not an image.
    if (error.warned) ERREXIT(&info, JERR_NO_IMAGE);
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    if (components != 1 && components != 3) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return -3;
    }
    const int resolution = m_nResolutionX;
    // The limits are tested before the casts to int. One component gives 8 bits per pixel, three
    // give 24.
    if (info.output_width > INT_MAX || info.output_height > INT_MAX ||
        !Init(static_cast<int>(info.output_width), static_cast<int>(info.output_height), components * 8,
              resolution)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return -2;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = m_lpLine[info.output_scanline];
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Damaged pixel data only warns in libjpeg; raising it as an error takes the setjmp branch,
    // which drops the partly decoded image and returns -2.
    if (error.warned) ERREXIT(&info, JERR_INPUT_EOF);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return 0;
}

bool MDIB::SaveEx(const wchar_t* path, uint32_t) {
    if (IsEmpty() || (m_nBitCount != 8 && m_nBitCount != 24)) return false;
    std::string utf8;
    if (!WideToPath(path, &utf8)) return false;
    FILE* file = std::fopen(utf8.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(m_nWidth);
    info.image_height = static_cast<JDIMENSION>(m_nHeight);
    info.input_components = m_nBitCount / 8;
    info.in_color_space = m_nBitCount == 8 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so it is set before them; the quality follows because
    // the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = m_lpLine[info.next_scanline];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Closing flushes the last buffered bytes, so a write failure can still surface here.
    return std::fclose(file) == 0;
}

bool MDIB::Save(const char*, int) {
    return false;
}
bool MDIB::Save(const wchar_t*, int) {
    return false;
}

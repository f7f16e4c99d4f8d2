// A multi-page TIFF file written page by page: each page goes to the file as it is added and leaves
// memory, with the tags and compression of FreeImage's multi-page writer (Group 4 for 1-bit pages, LZW
// for the others) and strips of about 64 KiB.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>

struct tiff;

class TiffPages {
  public:
    // Rows of one LZW strip for rows of `rowBytes` bytes: about 64 KiB, at least 16 rows, at most the page.
    static uint32_t lzwRowsPerStrip(uint64_t rowBytes, uint32_t height);

    TiffPages() = default;
    TiffPages(const TiffPages&) = delete;
    TiffPages& operator=(const TiffPages&) = delete;
    ~TiffPages();

    // Creates (or truncates) the file; false when it cannot be opened.
    bool open(const std::string& path);
    // Writes the bitmap as the next page; false (and no page) for a kind of bitmap that has no TIFF
    // form here or when writing fails.
    bool add(FIBITMAP* page);
    // Closes the file; false when a page could not be written or nothing was.
    bool close();
    int pages() const { return m_pages; }

  private:
    bool writeRows(FIBITMAP* page, uint32_t samples);

    tiff* m_tiff = nullptr;
    int m_pages = 0;
    bool m_failed = false;
};

// Engine page image: 1, 8 or 24 bits per pixel, rows 4-byte aligned, reached through a row table; JPEG
// file input and output.
#pragma once

#include <cstdint>
#include <vector>

class MDIB {
  public:
    MDIB();
    MDIB(const MDIB& other);
    MDIB& operator=(const MDIB& other);
    virtual ~MDIB();

    // Blank image (all bytes zero); false for another depth, a bad size or no memory (image empty).
    bool Init(int width, int height, int bitcount, int resolution);
    void Unload();
    bool Copy(const MDIB& source);

    // 0 loaded, -1 cannot open, -2 decoding error, -3 neither 1 nor 3 components.
    int Load(const wchar_t* path);
    int Load(const char* path);
    // JPEG quality 80 of an 8- or 24-bit image.
    bool SaveEx(const wchar_t* path, uint32_t unused);
    // Writes nothing.
    bool Save(const char* path, int mode);
    bool Save(const wchar_t* path, int mode);

    bool IsEmpty() const { return m_lpLine == nullptr || m_lpBuf == nullptr; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    bool IsTrueColor() const { return m_nBitCount == 24; }
    bool IsGray() const { return m_nBitCount == 8; }
    bool IsBW() const { return m_nBitCount == 1; }

    uint8_t** m_lpLine;
    uint8_t* m_lpBuf;
    int m_nWidth;
    int m_nHeight;
    int m_nBitCount;
    int m_nLineLength;
    int m_nResolutionX;
    int m_nResolutionY;

  private:
    int LoadUtf8(const char* path);
    std::vector<uint8_t*> lines_;
    std::vector<uint8_t> buffer_;
};

// The driver's gateway to its JPEG-only edition of the image library.
#pragma once

#include <cstdint>

class CLumetra {
  public:
    CLumetra() = default;
    ~CLumetra();
    CLumetra(const CLumetra&) = delete;
    CLumetra& operator=(const CLumetra&) = delete;

    // Starts the edition with the log level `editionLevel` and the driver's log folder; false when it
    // does not start.
    bool Initialize(uint32_t editionLevel);
    long Terminate();

    // Forwarding to the edition's codec (no state of the object is used).
    static long Lumetra_JpegDecoder(void* pSrc, void** ppDes, void* pNi, unsigned long* pulSize,
                                    long* plStatus);
    // A strip adds input lines; a null strip finishes and hands back the stream, its size and height;
    // everything null resets.
    static long Lumetra_JpegCrop(void* pSrc, void** ppDes, void* pNi, void* pulDesJFIFSize, long* plStatus,
                                 unsigned long ulJFIFSize, void* plDesStripHeight);
    static long Lumetra_JFreeMemory(void* p);
};

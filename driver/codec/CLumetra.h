// The driver's gateway to its JPEG-only edition of the image library.
#pragma once

class CLumetra {
  public:
    CLumetra() = default;
    ~CLumetra();
    CLumetra(const CLumetra&) = delete;
    CLumetra& operator=(const CLumetra&) = delete;

    // Starts the edition with the driver's debug settings; false when it does not start.
    bool Initialize();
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

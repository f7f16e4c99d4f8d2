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
};

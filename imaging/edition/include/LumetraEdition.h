// The interface of the JPEG-only edition of the image library that every HV driver carries.
// Its functions bear the image library's names; each driver library exports them itself.
#pragma once

#include <cstdint>
#include <mutex>

// The edition declares its own start-up; the image records and codec entry points are the library's.
#ifndef ORLIX_JPEG_EDITION
#define ORLIX_JPEG_EDITION
#endif
#include "Lumetra.h"

#define LUMETRA_EDITION_API __attribute__((visibility("default")))

extern "C" {
LUMETRA_EDITION_API long InitializeLib(void);
LUMETRA_EDITION_API long TerminateLib(void);
LUMETRA_EDITION_API long SetDebugMode(unsigned int level, char* folder);
LUMETRA_EDITION_API long IdentifyProductSetting(char* id, void* dataFile, long* status);
LUMETRA_EDITION_API long GetLumetraVersion(long length, char* buffer);
LUMETRA_EDITION_API long FreeMemory(void* block);
}

// Serialises the codec's image-id claims and releases: the job's JPEG threads call the edition at once.
std::mutex& EditionJpegMutex();
class EditionJpegLock {
  public:
    EditionJpegLock() : lock_(EditionJpegMutex()) {}

  private:
    std::lock_guard<std::mutex> lock_;
};

// Releases every crop id and its input counts; the caller holds EditionJpegLock.
void EditionResetCrops();

// InitializeLib calls not yet matched by TerminateLib.
int EditionInitializeCount();

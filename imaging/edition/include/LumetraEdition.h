// The interface of the JPEG-only edition of the image library that every HV driver carries.
// Its functions bear the image library's names; each driver library exports them itself.
#pragma once

#include <cstdint>

#define LUMETRA_EDITION_API __attribute__((visibility("default")))

extern "C" {
LUMETRA_EDITION_API long InitializeLib(void);
LUMETRA_EDITION_API long TerminateLib(void);
LUMETRA_EDITION_API long SetDebugMode(unsigned int level, char* folder);
LUMETRA_EDITION_API long IdentifyProductSetting(char* id, void* dataFile, long* status);
LUMETRA_EDITION_API long GetLumetraVersion(long length, char* buffer);
LUMETRA_EDITION_API long FreeMemory(void* block);
}

// InitializeLib calls not yet matched by TerminateLib.
int EditionInitializeCount();

// "Lumetra.ini" readers, the library folder, the product-setting table and saved settings.
#pragma once

#include <cstdint>

// Buffer that callers give for text values and paths.
constexpr int kIniPathSize = 260;
constexpr const char* kIniFileName = "Lumetra.ini";
constexpr const char* kIniGlobalSection = "Lumetra";

// Reads `keyName` from `sectionName` (null or "" searches the whole file). `type` is 'i' (int32, *pLength
// becomes 4), 'x' (uint64, *pLength must be 8) or 's' (text of at most *pLength - 1 characters).
// 0 found, -1009 not found, -4003 bad arguments, -4005 no file.
long ReadIniFile(const char* fileName, const char* sectionName, const char* keyName, void* out, int* pLength,
                 char type);

// Per-model lookup: the "ModelSeries" section, the model's own section, then "Lumetra".
// As ReadIniFile, except that null arguments give -4007.
long ReadScannerSettings(const char* fileName, const char* pidVid, const char* keyName, void* out,
                         int* pLength, char type);

// The folder of the library file, ending in "/", cut to bufferSize - 1 characters; its length, or 0.
long GetLibraryPath(long bufferSize, char* buffer);

// Test seam: the folder GetLibraryPath answers from now on ("/" is appended when missing).
void SetLibraryPathCache(const char* folder);

// Product settings by index; index 0 restores the defaults. Always 0.
long GetProductSetting(const char* dataFile, const char* id, long index, void* out);

struct ProductSettingTable {
    uint8_t byteValue[42];
    double realValue[42];
};
void ResetProductSetting(ProductSettingTable* table);

// Saved settings do not exist on this platform: `length` zero bytes, result 0.
long ReadPersistentSetting(const char* modelId, const char* name, void* out, void* reserved, long length);

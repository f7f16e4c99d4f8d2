// The debug upload: diagnostic data of the detect-angle entry point posted over plain HTTP to a
// debug service that the user names in a per-user settings file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the settings file gives: host, port (18080 unless given), bearer token, time-out of the
// connect, the send and each receive.
struct UploadSettings {
    std::string host;
    uint16_t port = 18080;
    std::string token;
    int timeoutMs = 10000;
};

// The settings file: "<home>/.config/orlix/debug-upload.conf", lines "host=", "port=", "token=" (64
// lowercase hexadecimal characters) and "timeout=" (seconds). Taken only when it is a regular file of
// this user that neither group nor others may read or write. False (logged) otherwise.
bool ReadUploadSettings(UploadSettings* settings);
// The tests name another settings file ("" is the user's).
void NovaqUseSettingsFile(const char* path);

// Keeps only A-Z, a-z, 0-9, ".", "_" and "-" of `text`; `out` is zero-terminated and holds at least
// strlen(text) + 1 bytes.
void NovaqSanitizeName(const char* text, char* out);

// Posts one item when the debug word has kDebugUpload and the settings file names a host and holds a
// token; every failure is logged and ends the upload silently.
void Novaq_UploadData(const void* data, long length, const char* logType, const char* fileName);

// The TCP exchange of one request; the answer (at most receiveSize - 1 bytes) is logged.
void NovaqSend(const UploadSettings& settings, const char* request, size_t length, char* receive,
               size_t receiveSize);

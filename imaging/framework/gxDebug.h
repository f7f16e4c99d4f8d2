// Image framework: processor-time timers, text logs and image dumps in the library's debug folder.
#pragma once

#include <cstdint>
#include <cwchar>

#include "framework/gxTypes.h"

// Timer slots 0 and 1. Stores the processor clock in the slot; 1 when it passed the slot's previous
// reading by more than `milliseconds`. Another slot answers 0.
int gx_TimerExceeded(int slot, int64_t milliseconds);

// Dump paths in DebugPath: kind 1 the name, 2 "_" + name, 4 and 8 the index in four digits, "_" and the
// name. Another kind leaves the buffer as it was. `buffer` holds kGxPathSize bytes.
constexpr int kGxPathSize = 256;
char* gx_DumpPath(char* buffer, int kind, int index, const char* name);

using GxDumpHandler = int (*)(const void* pixels, int32_t width, int32_t height, int32_t resolution,
                              int32_t bits, int kind, int index, const char* name);
// Writes 1, 8 or 24-bit pixels as a TIFF file at gx_DumpPath's path. Returns 0.
int gx_DefaultImageHandler(const void* pixels, int32_t width, int32_t height, int32_t resolution,
                           int32_t bits, int kind, int index, const char* name);
// Writes an 8-bit chart as a TIFF file at gx_DumpPath's path. Returns 0.
int gx_DefaultPlotHandler(const void* pixels, int32_t width, int32_t height, int32_t resolution, int32_t bits,
                          int kind, int index, const char* name);
// Installs a handler (null: the default); returns the handler in force.
GxDumpHandler gx_SetImageDumpHandler(GxDumpHandler handler);
GxDumpHandler gx_SetPlotDumpHandler(GxDumpHandler handler);

// Copies the width x height 8-bit source into *destination (gx_CopyToBuffer, copy mode 1 or 2), turns
// `mark` into `replacement` and every other value v into v * scale / 1000, and dumps it (kind 4, index 0).
// -5 unless enable is 1.
int gx_DumpMarkedView(int enable, int pool, const uint8_t* source, void** destination, int32_t width,
                      int32_t height, int32_t resolution, uint8_t mark, uint8_t replacement, int32_t scale,
                      int copyMode, const char* name, uint64_t owner);
// Dumps a work image of 1, 8 or 24 bits at its own resolutions. Returns 0.
int gx_DumpImage(const GX_IMAGE* image, int kind, int index, const char* name);

// Appends one line (at most 255 characters) to `name` in DebugPath, "[tag_y] " first when asked. -15
// when the file cannot be opened.
int gx_Log(const char* name, const char* tag, int withPrefix, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int gx_LogLine(const char* name, const char* tag, int withPrefix, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The same with wide texts, written as UTF-8. -17 when the BIG5 converter cannot be opened, -18 when the
// folder does not convert, -15.
int gx_LogWide(const wchar_t* name, const wchar_t* tag, int withPrefix, const wchar_t* format, ...);
int gx_LogWideLine(const wchar_t* name, const wchar_t* tag, int withPrefix, const wchar_t* format, ...);

struct GX_TIMERPAIR {
    int64_t start;
    int64_t stop;
};
// Mode 1 records the start, 2 the stop, 4 appends the seconds between them to `file` in DebugPath, 8
// records the stop and appends. -5 when not enabled, -4 for another mode.
int gx_TimerLog(int enable, GX_TIMERPAIR* pair, int mode, const char* file, const char* label);

// Bar chart of values[first..last] handed to the plot handler; see the flags in gxDebug.cpp.
int gx_PlotValues(int enable, int pool, int32_t width, int32_t height, int sizeFlags, int32_t gridX,
                  int32_t gridY, int gridFlags, uint8_t gridValue, const int32_t* values, int32_t count,
                  int32_t first, int32_t last, int indexFlags, int32_t lowest, int32_t highest,
                  int valueFlags, const char* name);
int gx_PlotValuesBig5(int enable, int pool, int32_t width, int32_t height, int sizeFlags, int32_t gridX,
                      int32_t gridY, int gridFlags, uint8_t gridValue, const int32_t* values, int32_t count,
                      int32_t first, int32_t last, int indexFlags, int32_t lowest, int32_t highest,
                      int valueFlags, const char* big5Name);

int gx_DebugStub0();
int gx_DebugStub3();

/*
 * Writes debug output into the DebugPath folder: text logs, TIFF dumps of images, timings and bar
 * charts. The log functions pack their arguments into a va_list for LogLine or LogWideLine, which
 * format one bounded line and pass it to AppendToDebugFile. Image dumps take their row layout from
 * DumpLayout and their file name from gx_DumpPath before the TIFF writer runs, while gx_PlotValues
 * draws a chart in memory and hands it to the installed plot handler. The timer slots and the two
 * handlers are shared by the whole process and keep their values between calls.
 */
#include "framework/gxDebug.h"

#include <iconv.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/tiff.h"
#include "framework/gxPools.h"

namespace {

constexpr int kTimerSlots = 2;
// A slot starts at 0, so its first reading is compared with the processor time used since the
// process began.
int64_t timerSlots[kTimerSlots] = {};

// Neither handler is ever null: both start at a default and the setters replace null with it, so
// gx_PlotValues can call plotHandler without a test.
GxDumpHandler imageHandler = gx_DefaultImageHandler;
GxDumpHandler plotHandler = gx_DefaultPlotHandler;

// clock() counts processor time, not elapsed time, so a thread that sleeps adds nothing. The
// conversions in gx_TimerExceeded and gx_TimerLog rely on the POSIX rate of 1000000 ticks per
// second.
int64_t ProcessorClock() {
    return static_cast<int64_t>(clock());
}

// Appends `text` to the file `name` in DebugPath; false when it cannot be opened.
bool AppendToDebugFile(const std::string& name, const std::string& text) {
    const int fd = OpenDebugFile(DebugFilePath(name.c_str()), OwnFileMode::kAppend);
    if (fd < 0) return false;
    // The result is held so that the descriptor is closed whether or not the write succeeded.
    const bool written = WriteAll(fd, text.data(), text.size());
    close(fd);
    return written;
}

// Converts with iconv; false when the converter cannot be had (*opened false) or the text does not convert.
bool Convert(const char* to, const char* from, const void* input, size_t bytes, std::string* out,
             bool* opened) {
    // iconv_open takes the target encoding first and the source second, the same order as this
    // function's parameters.
    iconv_t cd = iconv_open(to, from);
    *opened = cd != reinterpret_cast<iconv_t>(-1);
    if (!*opened) return false;
    // Four output bytes per input byte cover the widest growth used here: 3 ASCII bytes of BIG5
    // become 12 bytes of WCHAR_T, in a buffer of 28. The extra 16 keep the buffer non-empty for an
    // empty text.
    std::vector<char> buffer(bytes * 4 + 16);
    char* in = static_cast<char*>(const_cast<void*>(input));
    char* result = buffer.data();
    size_t inLeft = bytes, outLeft = buffer.size();
    const bool ok = iconv(cd, &in, &inLeft, &result, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    // outLeft is the unused rest of the buffer, so the difference is the length produced. After a
    // failure *out keeps its former content.
    if (ok) out->assign(buffer.data(), buffer.size() - outLeft);
    return ok;
}

// Null gives an empty string, and so does a text that does not convert, because Convert then
// leaves `out` alone.
std::string WideToUtf8(const wchar_t* text) {
    std::string out;
    bool opened = false;
    if (text != nullptr) Convert("UTF-8", "WCHAR_T", text, wcslen(text) * sizeof(wchar_t), &out, &opened);
    return out;
}

// Common body of gx_Log and gx_LogLine. The newline is added after formatting, outside the
// 256-byte array, so cutting a long message cannot remove it.
int LogLine(const char* name, const char* tag, int withPrefix, bool newline, const char* format,
            va_list args) {
    char line[256];
    int used = 0;
    if (withPrefix) used = snprintf(line, sizeof line, "[%s_y] ", tag != nullptr ? tag : "");
    // snprintf returns the length it wanted, not the length it wrote. A tag of 300 characters
    // yields 305, which is cut to 255 so that the next call still has one byte for its terminator.
    if (used < 0 || used >= int(sizeof line)) used = int(sizeof line) - 1;
    vsnprintf(line + used, sizeof line - size_t(used), format, args);
    std::string text(line);
    if (newline) text += '\n';
    return AppendToDebugFile(name != nullptr ? name : "", text) ? GX_SUCCESS : GX_ERR_FILE;
}

int LogWideLine(const wchar_t* name, const wchar_t* tag, int withPrefix, bool newline, const wchar_t* format,
                va_list args) {
    // The folder is checked through the BIG5 converter; the narrow DebugPath is what is opened.
    std::string converted;
    bool opened = false;
    // Separates the two failures: a converter that cannot be opened and a folder name that does
    // not convert. In both cases nothing is logged.
    if (!Convert("WCHAR_T", "BIG5", DebugPath, strnlen(DebugPath, sizeof DebugPath), &converted, &opened)) {
        return opened ? GX_ERR_CONVERSION : GX_ERR_CONVERTER;
    }
    wchar_t line[256];
    int used = 0;
    if (withPrefix) used = swprintf(line, 256, L"[%ls_y] ", tag != nullptr ? tag : L"");
    // Unlike snprintf, swprintf answers a text that does not fit with a negative number. The
    // prefix is then dropped and the message starts at the beginning of the line.
    if (used < 0 || used >= 256) used = 0;
    // A message that does not fit also gives a negative result; the terminator in the last cell
    // keeps WideToUtf8's length scan inside the array.
    if (vswprintf(line + used, 256 - size_t(used), format, args) < 0) line[255] = L'\0';
    std::string text = WideToUtf8(line);
    if (newline) text += '\n';
    return AppendToDebugFile(WideToUtf8(name), text) ? GX_SUCCESS : GX_ERR_FILE;
}

// Row length and samples of a dump of `bits` bits; false for another depth.
bool DumpLayout(int64_t width, int32_t bits, int64_t* rowBytes, int* samples) {
    // 1-bit rows are rounded up to whole bytes, so a width of 10 takes (10 + 7) / 8 = 2 bytes. The
    // other depths are packed without padding. An unsupported depth leaves both results untouched.
    switch (bits) {
        case 1:
            *rowBytes = (width + 7) / 8;
            *samples = 1;
            return true;
        case 8:
            *rowBytes = width;
            *samples = 1;
            return true;
        case 24:
            *rowBytes = 3 * width;
            *samples = 3;
            return true;
        default:
            return false;
    }
}

}  // namespace

int gx_TimerExceeded(int slot, int64_t milliseconds) {
    if (slot < 0 || slot >= kTimerSlots) return 0;
    const int64_t now = ProcessorClock();
    const int64_t previous = timerSlots[slot];
    // The slot is renewed on every call, whatever the answer, so the interval runs from the
    // previous call and not from the last time 1 was returned.
    timerSlots[slot] = now;
    // Milliseconds become clock ticks: a limit of 50 is 50000 ticks, and exactly 50000 still
    // answers 0.
    return now - previous > milliseconds * 1000 ? 1 : 0;
}

// DebugPath and the name are joined without a separator, so DebugPath has to end in one for the
// file to land inside that folder. Paths longer than the buffer are cut by snprintf.
char* gx_DumpPath(char* buffer, int kind, int index, const char* name) {
    if (buffer == nullptr) return buffer;
    const char* n = name != nullptr ? name : "";
    switch (kind) {
        case 1:
            snprintf(buffer, kGxPathSize, "%s%s", DebugPath, n);
            break;
        case 2:
            snprintf(buffer, kGxPathSize, "%s_%s", DebugPath, n);
            break;
        case 4:
        case 8:
            // Index 7 and the name "a.tif" give "0007_a.tif" after the folder.
            snprintf(buffer, kGxPathSize, "%s%04d_%s", DebugPath, index, n);
            break;
        default:
            break;
    }
    return buffer;
}

int gx_DefaultImageHandler(const void* pixels, int32_t width, int32_t height, int32_t resolution,
                           int32_t bits, int kind, int index, const char* name) {
    int64_t rowBytes = 0;
    int samples = 0;
    // An unsupported depth is skipped quietly, so callers can dump without checking the format
    // first.
    if (!DumpLayout(width, bits, &rowBytes, &samples)) return GX_SUCCESS;
    // Zeroed because gx_DumpPath writes nothing for an unknown kind; the path is then an empty
    // string instead of stray bytes.
    char path[kGxPathSize] = {};
    gx_DumpPath(path, kind, index, name);
    SaveTiffImage(pixels, width, height, long(rowBytes), bits, samples, resolution, resolution, path);
    return GX_SUCCESS;
}

int gx_DefaultPlotHandler(const void* pixels, int32_t width, int32_t height, int32_t resolution, int32_t bits,
                          int kind, int index, const char* name) {
    if (bits != 8) return GX_SUCCESS;
    char path[kGxPathSize] = {};
    gx_DumpPath(path, kind, index, name);
    // With one byte per pixel the width also serves as the row length.
    SaveTiffBuffer(pixels, width, height, width, 8, 1, resolution, resolution, path);
    return GX_SUCCESS;
}

// Returns the handler just installed, not the one it replaced, so a caller that wants to restore
// the old one must keep it itself.
GxDumpHandler gx_SetImageDumpHandler(GxDumpHandler handler) {
    imageHandler = handler != nullptr ? handler : gx_DefaultImageHandler;
    return imageHandler;
}

GxDumpHandler gx_SetPlotDumpHandler(GxDumpHandler handler) {
    plotHandler = handler != nullptr ? handler : gx_DefaultPlotHandler;
    return plotHandler;
}

int gx_DumpMarkedView(int enable, int pool, const uint8_t* source, void** destination, int32_t width,
                      int32_t height, int32_t resolution, uint8_t mark, uint8_t replacement, int32_t scale,
                      int copyMode, const char* name, uint64_t owner) {
    if (enable != 1) return GX_ERR_NOT_FOUND;
    // The product is formed in 64 bits, so two large sides cannot wrap past the limit before they
    // are compared with it.
    if (source == nullptr || destination == nullptr || width < 0 || height < 0 ||
        int64_t(width) * height > INT32_MAX) {
        return GX_ERR_ARGUMENT;
    }
    const auto size = static_cast<uint32_t>(int64_t(width) * height);
    // The copy stays in *destination after the return, under the caller's pool and owner; nothing
    // here frees it.
    const int status = gx_CopyToBuffer(pool, source, size, destination, copyMode, owner);
    if (status != GX_SUCCESS) return status;
    auto* view = static_cast<uint8_t*>(*destination);
    for (uint32_t i = 0; i < size; ++i) {
        // The mark is tested on the copied value before scaling, so a pixel that merely scales to
        // the mark's value is not replaced. A scale of 500 halves: 200 becomes 100.
        view[i] = view[i] == mark ? replacement : static_cast<uint8_t>(int64_t(view[i]) * scale / 1000);
    }
    gx_DefaultImageHandler(view, width, height, resolution, 8, 4, 0, name);
    return GX_SUCCESS;
}

int gx_DumpImage(const GX_IMAGE* image, int kind, int index, const char* name) {
    int64_t rowBytes = 0;
    int samples = 0;
    if (image == nullptr || !DumpLayout(image->width, image->bits, &rowBytes, &samples)) return GX_SUCCESS;
    char path[kGxPathSize] = {};
    gx_DumpPath(path, kind, index, name);
    SaveTiffImage(image->pixels, image->width, image->height, long(rowBytes), image->bits, samples,
                  image->xRes, image->yRes, path);
    return GX_SUCCESS;
}

// Leaves the line open, so several calls can build up one line that gx_LogLine ends. The status is
// held so that va_end runs before the return.
int gx_Log(const char* name, const char* tag, int withPrefix, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int status = LogLine(name, tag, withPrefix, false, format, args);
    va_end(args);
    return status;
}

int gx_LogLine(const char* name, const char* tag, int withPrefix, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int status = LogLine(name, tag, withPrefix, true, format, args);
    va_end(args);
    return status;
}

int gx_LogWide(const wchar_t* name, const wchar_t* tag, int withPrefix, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int status = LogWideLine(name, tag, withPrefix, false, format, args);
    va_end(args);
    return status;
}

int gx_LogWideLine(const wchar_t* name, const wchar_t* tag, int withPrefix, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int status = LogWideLine(name, tag, withPrefix, true, format, args);
    va_end(args);
    return status;
}

// Readings must be taken before they are reported: mode 1, then 2, then 4, or mode 1 followed by
// 8. Modes 1 and 2 return at once, while 4 and 8 leave the switch to write the line.
int gx_TimerLog(int enable, GX_TIMERPAIR* pair, int mode, const char* file, const char* label) {
    if (enable == 0) return GX_ERR_NOT_FOUND;
    if (pair == nullptr) return GX_ERR_ARGUMENT;
    switch (mode) {
        case 1:
            pair->start = ProcessorClock();
            return GX_SUCCESS;
        case 2:
            pair->stop = ProcessorClock();
            return GX_SUCCESS;
        case 8:
            pair->stop = ProcessorClock();
            break;
        case 4:
            break;
        default:
            return GX_ERR_ARGUMENT;
    }
    char line[256];
    // Ticks to seconds: a start of 2000000 and a stop of 3500000 print as 1.500.
    const double seconds = double(pair->stop - pair->start) / 1000000;
    if (label != nullptr) {
        snprintf(line, sizeof line, "%s %.3f\n", label, seconds);
    } else {
        snprintf(line, sizeof line, "%.3f\n", seconds);
    }
    if (file != nullptr) AppendToDebugFile(file, line);
    return GX_SUCCESS;
}

int gx_PlotValues(int enable, int pool, int32_t width, int32_t height, int sizeFlags, int32_t gridX,
                  int32_t gridY, int gridFlags, uint8_t gridValue, const int32_t* values, int32_t count,
                  int32_t first, int32_t last, int indexFlags, int32_t lowest, int32_t highest,
                  int valueFlags, const char* name) {
    const uint64_t self = GX_KEY(gx_PlotValues);
    if (enable == 0) return GX_ERR_DISABLED;
    if (values == nullptr || count < 1) return GX_ERR_ARGUMENT;
    // In each flag group the lower bit wins when both are set, and with neither the caller's own
    // number stands.
    if (sizeFlags & 0x1) {
        width = 1001;
    } else if (sizeFlags & 0x4) {
        width = count;
    }
    if (sizeFlags & 0x8) {
        height = 1001;
    } else if (sizeFlags & 0x20) {
        // The height becomes the largest value; if no value is above 0, the size check below
        // refuses the chart.
        height = values[0];
        for (int32_t i = 1; i < count; ++i) height = values[i] > height ? values[i] : height;
    }
    if (width <= 0 || height <= 0 || int64_t(width) * height > INT32_MAX) return GX_ERR_UNSUITABLE;
    if (gridFlags & 0x1) {
        gridX = 100;
    } else if (gridFlags & 0x4) {
        // About ten grid steps: a width of 1001 gives a step of 100, and widths up to 109 use the
        // minimum of 10.
        gridX = width > 109 ? width / 10 : 10;
    }
    if (gridFlags & 0x8) {
        gridY = 100;
    } else if (gridFlags & 0x20) {
        gridY = height > 109 ? height / 10 : 10;
    }
    // With this range the index formula below reduces to i, so column i shows values[i].
    if (indexFlags & 0x5) {
        first = 0;
        last = width - 1;
    }
    // The span then equals the height, so a value is drawn as that many pixels.
    if (valueFlags & 0x28) {
        lowest = 0;
        highest = height - 1;
    }
    const auto size = static_cast<uint32_t>(int64_t(width) * height);
    auto* chart = static_cast<uint8_t*>(GX_ALLOC(pool, nullptr, size, 0x40, self));
    if (chart == nullptr) return gx_FreeOwnerRet(pool, GX_ERR_MEMORY, self);
    memset(chart, 255, size);
    // Row 0 of the chart is its top, so heights counted from the bottom are flipped here.
    auto at = [&](int32_t x, int32_t fromBottom) -> uint8_t& {
        return chart[int64_t(height - 1 - fromBottom) * width + x];
    };
    // The gridX > 0 test keeps a step of 0 from looping forever. Grid lines come before the bars,
    // which therefore cover them.
    for (int32_t x = 0; gridX > 0 && x < width; x += gridX) {
        for (int32_t y = 0; y < height; ++y) at(x, y) = gridValue;
    }
    for (int32_t y = 0; gridY > 0 && y < height; y += gridY) {
        for (int32_t x = 0; x < width; ++x) at(x, y) = gridValue;
    }
    const int64_t span = int64_t(highest) - lowest + 1;
    for (int32_t i = 0; i < width && span > 0; ++i) {
        // Spreads the index range over the columns with rounding: for width 10 and values 0 to 19,
        // column 3 reads (5 + 3 * 20) / 10 = 6. A column whose index falls outside the array gets
        // no bar.
        const int64_t index = first + (width / 2 + int64_t(i) * (int64_t(last) - first + 1)) / width;
        if (index < 0 || index >= count) continue;
        // With limits 0 to 99 and a height of 50, a value of 40 gives 40 * 50 / 100 = 20 pixels.
        // The clamp below keeps values outside the limits within the chart's rows.
        int64_t bar = (int64_t(values[index]) - lowest) * height / span;
        bar = bar < 0 ? 0 : (bar > height ? height : bar);
        for (int32_t y = 0; y < bar; ++y) at(i, y) = 0;
    }
    // The chart is freed right after this call, so a handler that needs the pixels later must copy
    // them.
    plotHandler(chart, width, height, 100, 8, 4, 0, name);
    gx_FreeBlock(pool, chart);
    return gx_FreeOwnerRet(pool, GX_SUCCESS, self);
}

int gx_PlotValuesBig5(int enable, int pool, int32_t width, int32_t height, int sizeFlags, int32_t gridX,
                      int32_t gridY, int gridFlags, uint8_t gridValue, const int32_t* values, int32_t count,
                      int32_t first, int32_t last, int indexFlags, int32_t lowest, int32_t highest,
                      int valueFlags, const char* big5Name) {
    std::string title;
    bool opened = false;
    const char* text = big5Name != nullptr ? big5Name : "";
    // The name is converted before gx_PlotValues looks at `enable`, so a conversion error is
    // reported even when plotting is disabled.
    if (!Convert("UTF-8", "BIG5", text, strlen(text), &title, &opened)) {
        return opened ? GX_ERR_CONVERSION : GX_ERR_CONVERTER;
    }
    return gx_PlotValues(enable, pool, width, height, sizeFlags, gridX, gridY, gridFlags, gridValue, values,
                         count, first, last, indexFlags, lowest, highest, valueFlags, title.c_str());
}

int gx_DebugStub0() {
    return GX_SUCCESS;
}

int gx_DebugStub3() {
    return GX_ERR_STATE;
}
